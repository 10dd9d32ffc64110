/*
 * Keeps one shared set of light values, which the setters change and GR_GetLights exposes by
 * reference. Define a slot before enabling it, because EnableLight counts the enabled slots by the
 * type they have at that moment.
 */
#include "graphics/lights.h"

#include <cstring>

namespace {

GRLightState MakeInitial()
{
    GRLightState s{};
    s.ambient[3] = 1.0f;
    s.colour[0][0] = 1.0f;
    return s;
}

GRLightState s_lights = MakeInitial();

// Slot -1 becomes (-1 + 8) % 8 = 7.
int Slot(int slot)
{
    // Slots wrap modulo 8, negative ones too.
    return ((slot % GR_LIGHT_SLOTS) + GR_LIGHT_SLOTS) % GR_LIGHT_SLOTS;
}

// The lowest byte goes to the first channel and the top byte is ignored: 0x0000FF gives 1, 0, 0,
// 1. The factor is 1/255.
void ColourFromWord(float out[4], uint32_t c)
{
    out[0] = static_cast<float>(c & 0xFF) * 0.003921569f;
    out[1] = static_cast<float>((c >> 8) & 0xFF) * 0.003921569f;
    out[2] = static_cast<float>((c >> 16) & 0xFF) * 0.003921569f;
    out[3] = 1.0f;
}

}  // namespace

const GRLightState& GR_GetLights() { return s_lights; }
void GR_ResetLights() { s_lights = MakeInitial(); }

void SetAmbientLight(uint32_t colour) { ColourFromWord(s_lights.ambient, colour); }

void DefineDirectionalLight(int slot, uint32_t colour, float dx, float dy, float dz)
{
    int i = Slot(slot);
    ColourFromWord(s_lights.colour[i], colour);
    s_lights.vector[i][0] = dx;
    s_lights.vector[i][1] = dy;
    s_lights.vector[i][2] = dz;
    s_lights.vector[i][3] = 0.0f;
    s_lights.range[i] = 1000000.0f;
    s_lights.type[i] = 0;
}

void DefinePointLight(int slot, uint32_t colour, float x, float y, float z, float range)
{
    int i = Slot(slot);
    ColourFromWord(s_lights.colour[i], colour);
    s_lights.vector[i][0] = x;
    s_lights.vector[i][1] = y;
    s_lights.vector[i][2] = z;
    s_lights.vector[i][3] = 1.0f;
    // The floor keeps the range above zero, even for a NaN argument.
    s_lights.range[i] = range > 0.0f ? range : 0.001f;
    s_lights.type[i] = 1;
}

void EnableLight(int slot, bool on)
{
    int i = Slot(slot);
    if (on) s_lights.enableMask = static_cast<uint8_t>(s_lights.enableMask | (1u << i));
    else s_lights.enableMask = static_cast<uint8_t>(s_lights.enableMask & ~(1u << i));
    int directional = 0, point = 0;
    for (int s = 0; s < GR_LIGHT_SLOTS; ++s) {
        if (!((s_lights.enableMask >> s) & 1)) continue;
        if (s_lights.type[s] == 0) ++directional;
        else if (s_lights.type[s] == 1) ++point;
    }
    // Three directional and two point lights enabled give 3, not 5.
    s_lights.count = directional > point ? directional : point;
}
