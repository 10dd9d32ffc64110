// The ambient colour and the eight light slots of vertex lighting.
#pragma once
#include <cstdint>

constexpr int GR_LIGHT_SLOTS = 8;

struct GRLightState {
    float ambient[4];
    float colour[GR_LIGHT_SLOTS][4];
    float vector[GR_LIGHT_SLOTS][4];   // direction (w 0) or position (w 1)
    float range[GR_LIGHT_SLOTS];
    int type[GR_LIGHT_SLOTS];          // 0 directional, 1 point
    uint8_t enableMask;
    int count;                         // max(enabled directional, enabled point)
};

const GRLightState& GR_GetLights();
void GR_ResetLights();  // the start-of-run values (tests)

void SetAmbientLight(uint32_t colour);
void DefineDirectionalLight(int slot, uint32_t colour, float dx, float dy, float dz);
void DefinePointLight(int slot, uint32_t colour, float x, float y, float z, float range);
void EnableLight(int slot, bool on);
