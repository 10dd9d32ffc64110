// The particle group: part_type_*, part_system_*, part_particles_*,
// part_emitter_* and effect_* built-ins over the particle engine, and the
// group's registration table, whose row order fixes the ids.
#include "room/particles/particle_functions.h"

#include <iterator>

#include "room/layers/layer.h"
#include "room/layers/layer_manager.h"
#include "room/particles/particle_effects.h"
#include "room/particles/particle_system.h"
#include "value/abi/builtin_result.h"
#include "value/abi/function_registry.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {

// Script-facing wrappers: each routine converts its script arguments, passes them to the particle
// engine or the effects, and writes a result only where the script expects one. The tables below
// tie names to routines, and InitParticleFunctions hands them to the function registry in a fixed
// order. No state is kept here; systems, types and emitters are plain numeric ids that travel
// through the calls. The macro leaves the two instance parameters unnamed, so no routine depends
// on the calling instance.
#define ROUTINE(name) void name(RValue& r, CInstance*, CInstance*, int argc, RValue* a)
// These shorthands rely on the array parameter being called a. C++ leaves the evaluation order of
// call arguments open, so routines with several arguments read them into locals first, which fixes
// the order of conversion; at most one is converted inside the call itself.
#define I(k) ZRGetInt32(a, k)
#define R(k) ZRGetFloat(a, k)
#define B(k) ZRGetBool(a, k)

// A layer argument: a name, or else a layer id, in the target room.
CLayer* LayerArg(RValue* a, int k) {
    // A null return means either no target room or no such layer, and both callers have to test
    // for it.
    CRoom* room = LayerGetTargetRoom();
    if (room == nullptr) return nullptr;
    // The kind of the value decides, not its content: the string "3" is looked up as a layer name,
    // the number 3 as an id.
    if (RValue_Kind(a[k]) == KIND_STRING) return LayerFindByName(room, ZRGetString(a, k));
    return LayerFind(room, ZRGetInt32(a, k));
}

ROUTINE(F_PartTypeCreate) { (void)argc; (void)a; Result_SetNumber(r, PartTypeCreate()); }
// Drawing looks types up by id, so a particle still carrying this id is skipped while the slot is
// empty and takes on the look of whatever type fills it next.
ROUTINE(F_PartTypeDestroy) { (void)r; (void)argc; PartTypeDestroy(I(0)); }
// The answer is the number 1 or 0, as in the other exists routines, not a boolean value.
ROUTINE(F_PartTypeExists) { (void)argc; Result_SetNumber(r, PartTypeExists(I(0)) ? 1 : 0); }
ROUTINE(F_PartTypeClear) { (void)r; (void)argc; PartTypeClear(I(0)); }
ROUTINE(F_PartTypeShape) { (void)r; (void)argc; const int32_t t = I(0); PartTypeSetShape(t, I(1)); }
// A sprite that exists takes precedence over the shape when drawing; otherwise the shape is used.
// Stretch matters only together with animate: it spreads the frames over the life, so with 8
// frames, age 15 and life 60 the frame is 15 * 8 / 60 = 2, before the particle's own offset.
ROUTINE(F_PartTypeSprite) {
    (void)r; (void)argc;
    const int32_t t = I(0), sprite = I(1);
    const bool animate = B(2), stretch = B(3), random = B(4);
    PartTypeSetSprite(t, sprite, animate, stretch, random);
}
ROUTINE(F_PartTypeSize) {
    (void)r; (void)argc;
    const int32_t t = I(0);
    const float mn = R(1), mx = R(2), inc = R(3), wig = R(4);
    PartTypeSetSize(t, mn, mx, inc, wig);
}
// The scale multiplies the particle's size on each axis: size 2 with an x scale of 0.5 draws at
// factor 1.
ROUTINE(F_PartTypeScale) { (void)r; (void)argc; const int32_t t = I(0); const float x = R(1), y = R(2); PartTypeSetScale(t, x, y); }
ROUTINE(F_PartTypeLife) { (void)r; (void)argc; const int32_t t = I(0), mn = I(1), mx = I(2); PartTypeSetLife(t, mn, mx); }
ROUTINE(F_PartTypeStep) { (void)r; (void)argc; const int32_t t = I(0), n = I(1), st = I(2); PartTypeSetStep(t, n, st); }
ROUTINE(F_PartTypeDeath) { (void)r; (void)argc; const int32_t t = I(0), n = I(1), dt = I(2); PartTypeSetDeath(t, n, dt); }
ROUTINE(F_PartTypeSpeed) {
    (void)r; (void)argc;
    const int32_t t = I(0);
    const float mn = R(1), mx = R(2), inc = R(3), wig = R(4);
    PartTypeSetSpeed(t, mn, mx, inc, wig);
}
ROUTINE(F_PartTypeDirection) {
    (void)r; (void)argc;
    const int32_t t = I(0);
    const float mn = R(1), mx = R(2), inc = R(3), wig = R(4);
    PartTypeSetDirection(t, mn, mx, inc, wig);
}
// With the last argument true, drawing adds the particle's current direction to its angle, so the
// image turns with its path.
ROUTINE(F_PartTypeOrientation) {
    (void)r; (void)argc;
    const int32_t t = I(0);
    const float mn = R(1), mx = R(2), inc = R(3), wig = R(4);
    const bool rel = B(5);
    PartTypeSetOrientation(t, mn, mx, inc, wig, rel);
}
ROUTINE(F_PartTypeGravity) { (void)r; (void)argc; const int32_t t = I(0); const float g = R(1), d = R(2); PartTypeSetGravity(t, g, d); }
ROUTINE(F_PartTypeColourMix) { (void)r; (void)argc; const int32_t t = I(0), c1 = I(1), c2 = I(2); PartTypeSetColourMix(t, c1, c2); }
ROUTINE(F_PartTypeColourRGB) {
    (void)r; (void)argc;
    int32_t v[7];
    // Index 0 is the type; the other six are a minimum and maximum for red, green and blue in
    // turn. The loop keeps the conversions in script order.
    for (int k = 0; k < 7; ++k) v[k] = I(k);
    PartTypeSetColourRGB(v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
}
ROUTINE(F_PartTypeColourHSV) {
    (void)r; (void)argc;
    int32_t v[7];
    // The same layout as for RGB, with the pairs for hue, saturation and value.
    for (int k = 0; k < 7; ++k) v[k] = I(k);
    PartTypeSetColourHSV(v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
}
ROUTINE(F_PartTypeColour1) { (void)r; (void)argc; const int32_t t = I(0), c = I(1); PartTypeSetColour1(t, c); }
ROUTINE(F_PartTypeColour2) { (void)r; (void)argc; const int32_t t = I(0), c1 = I(1), c2 = I(2); PartTypeSetColour2(t, c1, c2); }
ROUTINE(F_PartTypeColour3) {
    (void)r; (void)argc;
    const int32_t t = I(0), c1 = I(1), c2 = I(2), c3 = I(3);
    PartTypeSetColour3(t, c1, c2, c3);
}
ROUTINE(F_PartTypeAlpha1) { (void)r; (void)argc; const int32_t t = I(0); PartTypeSetAlpha1(t, R(1)); }
ROUTINE(F_PartTypeAlpha2) { (void)r; (void)argc; const int32_t t = I(0); const float a1 = R(1), a2 = R(2); PartTypeSetAlpha2(t, a1, a2); }
ROUTINE(F_PartTypeAlpha3) {
    (void)r; (void)argc;
    const int32_t t = I(0);
    const float a1 = R(1), a2 = R(2), a3 = R(3);
    PartTypeSetAlpha3(t, a1, a2, a3);
}
ROUTINE(F_PartTypeBlend) { (void)r; (void)argc; const int32_t t = I(0); PartTypeSetBlend(t, B(1)); }

// The -1 means no layer, and the system is persistent. The effect systems are made with the same
// arguments.
ROUTINE(F_PartSystemCreate) { (void)argc; (void)a; Result_SetNumber(r, PartSystemCreate(-1, true)); }
ROUTINE(F_PartSystemCreateLayer) {
    CLayer* layer = LayerArg(a, 0);
    // The count is tested before a[1] is read; without a second argument the system is not
    // persistent.
    const bool persistent = argc >= 2 ? B(1) : false;
    // When the layer is not found no system is made and the script receives -1. A layer given by
    // name is passed on as its id.
    Result_SetNumber(r, layer != nullptr ? PartSystemCreate(layer->m_id, persistent) : -1);
}
ROUTINE(F_PartSystemGetLayer) { (void)argc; Result_SetNumber(r, PartSystemGetLayer(I(0))); }
ROUTINE(F_PartSystemLayer) {
    (void)argc;
    CLayer* layer = LayerArg(a, 1);
    const int32_t system = I(0);
    // An unknown layer leaves the system where it is. The result is -1 either way, so a script
    // cannot tell from it whether the move took place.
    if (layer != nullptr) PartSystemSetLayer(system, layer->m_id);
    Result_SetNumber(r, -1);
}
ROUTINE(F_PartSystemDestroy) { (void)r; (void)argc; PartSystemDestroy(I(0)); }
ROUTINE(F_PartSystemExists) { (void)argc; Result_SetNumber(r, PartSystemExists(I(0)) ? 1 : 0); }
ROUTINE(F_PartSystemClear) { (void)r; (void)argc; PartSystemClear(I(0)); }
ROUTINE(F_PartSystemDrawOrder) { (void)r; (void)argc; const int32_t s = I(0); PartSystemDrawOrder(s, B(1)); }
// Higher depths draw first. Depth-ordered drawing passes over a system at -1e9 or below, since
// that value marks the end of its walk.
ROUTINE(F_PartSystemDepth) { (void)r; (void)argc; const int32_t s = I(0); PartSystemSetDepth(s, R(1)); }
ROUTINE(F_PartSystemPosition) { (void)r; (void)argc; const int32_t s = I(0); const float x = R(1), y = R(2); PartSystemPosition(s, x, y); }
ROUTINE(F_PartSystemAutomaticUpdate) { (void)r; (void)argc; const int32_t s = I(0); PartSystemAutomaticUpdate(s, B(1)); }
ROUTINE(F_PartSystemAutomaticDraw) { (void)r; (void)argc; const int32_t s = I(0); PartSystemAutomaticDraw(s, B(1)); }
ROUTINE(F_PartSystemUpdate) { (void)r; (void)argc; PartSystemUpdate(I(0)); }
// Draws at once and does not look at the automatic-draw switch, so a script can turn automatic
// drawing off and draw the system at a moment of its own choosing.
ROUTINE(F_PartSystemDrawit) { (void)r; (void)argc; PartSystemDraw(I(0)); }

// The script gives the position before type and number, the engine takes it last: (s, 100, 50, t,
// 10) becomes PartParticlesCreate(s, t, 10, 100, 50).
ROUTINE(F_PartParticlesCreate) {
    (void)r; (void)argc;
    const int32_t s = I(0);
    const float x = R(1), y = R(2);
    const int32_t t = I(3), n = I(4);
    PartParticlesCreate(s, t, n, x, y);
}
ROUTINE(F_PartParticlesCreateColour) {
    (void)r; (void)argc;
    const int32_t s = I(0);
    const float x = R(1), y = R(2);
    // Colour comes before number here, so the number moves from index 4 in the plain version to
    // index 5.
    const int32_t t = I(3), c = I(4), n = I(5);
    PartParticlesCreateColour(s, t, c, n, x, y);
}
ROUTINE(F_PartParticlesClear) { (void)r; (void)argc; PartParticlesClear(I(0)); }
ROUTINE(F_PartParticlesCount) { (void)argc; Result_SetNumber(r, PartParticlesCount(I(0))); }
ROUTINE(F_PartEmitterCreate) { (void)argc; Result_SetNumber(r, PartEmitterCreate(I(0))); }
ROUTINE(F_PartEmitterDestroy) { (void)r; (void)argc; const int32_t s = I(0); PartEmitterDestroy(s, I(1)); }
ROUTINE(F_PartEmitterDestroyAll) { (void)r; (void)argc; PartEmitterDestroyAll(I(0)); }
// Emitters are addressed by system and emitter together, here and in the other routines that act
// on a single emitter.
ROUTINE(F_PartEmitterExists) { (void)argc; const int32_t s = I(0); Result_SetNumber(r, PartEmitterExists(s, I(1)) ? 1 : 0); }
ROUTINE(F_PartEmitterClear) { (void)r; (void)argc; const int32_t s = I(0); PartEmitterClear(s, I(1)); }
ROUTINE(F_PartEmitterRegion) {
    (void)r; (void)argc;
    const int32_t s = I(0), e = I(1);
    // Both x limits come before both y limits, not corner by corner. Reading them as x, y pairs
    // would mix up the region.
    const float x1 = R(2), x2 = R(3), y1 = R(4), y2 = R(5);
    const int32_t shape = I(6), distr = I(7);
    PartEmitterRegion(s, e, x1, x2, y1, y2, shape, distr);
}
ROUTINE(F_PartEmitterBurst) {
    (void)r; (void)argc;
    const int32_t s = I(0), e = I(1), t = I(2), n = I(3);
    PartEmitterBurst(s, e, t, n);
}
ROUTINE(F_PartEmitterStream) {
    (void)r; (void)argc;
    const int32_t s = I(0), e = I(1), t = I(2), n = I(3);
    PartEmitterStream(s, e, t, n);
}

// Shared by the below and above routines, which differ only in the flag. The position is converted
// for every kind, though rain and snow (10 and 11) ignore it and start above the room.
void Effect(bool below, RValue* a) {
    const int32_t kind = I(0);
    const float x = R(1), y = R(2);
    const int32_t size = I(3), colour = I(4);
    EffectCreate(below, kind, size, colour, x, y);
}
ROUTINE(F_EffectCreateBelow) { (void)r; (void)argc; Effect(true, a); }
ROUTINE(F_EffectCreateAbove) { (void)r; (void)argc; Effect(false, a); }
ROUTINE(F_EffectClear) { (void)r; (void)argc; (void)a; EffectClear(); }

#undef ROUTINE
#undef I
#undef R
#undef B


// The third column is the argument count, one more than the highest index the routine reads, so
// the two must change together. Color and colour rows share one routine, and the names without a
// digit lead to the three-value versions. Since position fixes the id, a row inserted in the
// middle shifts all that follow.
const BuiltinEntry kParticleFunctions[] = {
    // Particle types.
    {"part_type_create", F_PartTypeCreate, 0, 1},
    {"part_type_destroy", F_PartTypeDestroy, 1, 1},
    {"part_type_exists", F_PartTypeExists, 1, 1},
    {"part_type_clear", F_PartTypeClear, 1, 1},
    {"part_type_shape", F_PartTypeShape, 2, 1},
    {"part_type_sprite", F_PartTypeSprite, 5, 1},
    {"part_type_size", F_PartTypeSize, 5, 1},
    {"part_type_scale", F_PartTypeScale, 3, 1},
    {"part_type_life", F_PartTypeLife, 3, 1},
    {"part_type_step", F_PartTypeStep, 3, 1},
    {"part_type_death", F_PartTypeDeath, 3, 1},
    {"part_type_speed", F_PartTypeSpeed, 5, 1},
    {"part_type_direction", F_PartTypeDirection, 5, 1},
    {"part_type_orientation", F_PartTypeOrientation, 6, 1},
    {"part_type_gravity", F_PartTypeGravity, 3, 1},
    {"part_type_color_mix", F_PartTypeColourMix, 3, 1},
    {"part_type_color_rgb", F_PartTypeColourRGB, 7, 1},
    {"part_type_color_hsv", F_PartTypeColourHSV, 7, 1},
    {"part_type_color1", F_PartTypeColour1, 2, 1},
    {"part_type_color2", F_PartTypeColour2, 3, 1},
    {"part_type_color3", F_PartTypeColour3, 4, 1},
    {"part_type_color", F_PartTypeColour3, 4, 1},
    {"part_type_colour_mix", F_PartTypeColourMix, 3, 1},
    {"part_type_colour_rgb", F_PartTypeColourRGB, 7, 1},
    {"part_type_colour_hsv", F_PartTypeColourHSV, 7, 1},
    {"part_type_colour1", F_PartTypeColour1, 2, 1},
    {"part_type_colour2", F_PartTypeColour2, 3, 1},
    {"part_type_colour3", F_PartTypeColour3, 4, 1},
    {"part_type_colour", F_PartTypeColour3, 4, 1},
    {"part_type_alpha1", F_PartTypeAlpha1, 2, 1},
    {"part_type_alpha2", F_PartTypeAlpha2, 3, 1},
    {"part_type_alpha3", F_PartTypeAlpha3, 4, 1},
    {"part_type_alpha", F_PartTypeAlpha3, 4, 1},
    {"part_type_blend", F_PartTypeBlend, 2, 1},
    // Particle systems.
    {"part_system_create", F_PartSystemCreate, 0, 1},
    {"part_system_destroy", F_PartSystemDestroy, 1, 1},
    {"part_system_exists", F_PartSystemExists, 1, 1},
    {"part_system_clear", F_PartSystemClear, 1, 1},
    {"part_system_draw_order", F_PartSystemDrawOrder, 2, 1},
    {"part_system_depth", F_PartSystemDepth, 2, 1},
    {"part_system_position", F_PartSystemPosition, 3, 1},
    {"part_system_automatic_update", F_PartSystemAutomaticUpdate, 2, 1},
    {"part_system_automatic_draw", F_PartSystemAutomaticDraw, 2, 1},
    {"part_system_update", F_PartSystemUpdate, 1, 1},
    {"part_system_drawit", F_PartSystemDrawit, 1, 1},
};

// Registered only for the newer data format.
const BuiltinEntry kParticleLayerFunctions[] = {
    {"part_system_create_layer", F_PartSystemCreateLayer, 2, 1},
    {"part_system_get_layer", F_PartSystemGetLayer, 1, 1},
    {"part_system_layer", F_PartSystemLayer, 2, 1},
};

// Kept apart from the first table so that the layer rows can go between them. With those three
// rows the first entry here is the 49th of the group, without them the 46th.
const BuiltinEntry kParticleEmitterFunctions[] = {
    // Particles and emitters.
    {"part_particles_create", F_PartParticlesCreate, 5, 1},
    {"part_particles_create_color", F_PartParticlesCreateColour, 6, 1},
    {"part_particles_create_colour", F_PartParticlesCreateColour, 6, 1},
    {"part_particles_clear", F_PartParticlesClear, 1, 1},
    {"part_particles_count", F_PartParticlesCount, 1, 1},
    {"part_emitter_create", F_PartEmitterCreate, 1, 1},
    {"part_emitter_destroy", F_PartEmitterDestroy, 2, 1},
    {"part_emitter_destroy_all", F_PartEmitterDestroyAll, 1, 1},
    {"part_emitter_exists", F_PartEmitterExists, 2, 1},
    {"part_emitter_clear", F_PartEmitterClear, 2, 1},
    {"part_emitter_region", F_PartEmitterRegion, 8, 1},
    {"part_emitter_burst", F_PartEmitterBurst, 4, 1},
    {"part_emitter_stream", F_PartEmitterStream, 4, 1},
    // Effects.
    {"effect_create_below", F_EffectCreateBelow, 5, 1},
    {"effect_create_above", F_EffectCreateAbove, 5, 1},
    {"effect_clear", F_EffectClear, 0, 1},
};
// 45 + 3 + 16 rows. Adding or removing a name stops the build until the total is changed here as
// well, a reminder that ids move with the rows.
static_assert(std::size(kParticleFunctions) + std::size(kParticleLayerFunctions) + std::size(kParticleEmitterFunctions) ==
                  64,
              "the particle group has 64 names");

}  // namespace

// The order of the three calls is part of the numbering and must stay. The older format registers
// 61 names, and its scripts find no layer routines.
void InitParticleFunctions(bool newerFormat)
{
    Function_AddTable(kParticleFunctions);
    if (newerFormat) Function_AddTable(kParticleLayerFunctions);
    Function_AddTable(kParticleEmitterFunctions);
}
