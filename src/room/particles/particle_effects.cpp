// The twelve ready-made effects: two persistent systems (below and above
// everything) and 35 particle types of their own, made on the first effect.
// Lives, speeds and increments scale with the game's speed so that an effect
// lasts about as long in seconds at any frame rate.
#include "room/particles/particle_effects.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "foundation/random.h"
#include "foundation/timing.h"
#include "room/particles/particle_internal.h"
#include "room/particles/particle_system.h"
#include "room/room.h"
#include "vm/builtin_vars/builtin_var_links.h"
#include "world/header_chunk.h"

namespace {

// Turns an effect request into particles. EffectCreate first lets Prepare make whatever systems or
// types are missing, then picks the lower or upper system, works out one speed factor and hands
// over to the recipe for the kind. A recipe sets up its types from s_types and then creates
// particles from them, so one type is retuned again and again rather than made anew. The ids of
// the systems and types are shared state, and the functions at the end clear, report or forget
// them. The shape numbers are positions in the shape list of particle_draw.cpp and must keep its
// order.
enum Shape { kExplosion = 10, kRing = 6, kFlare = 8, kStar = 4, kSpark = 9, kLine = 3, kSnow = 13 };

int32_t s_below = -1, s_above = -1;
bool s_typesMade = false;
// Meaningful only while s_typesMade is true. Before the first effect it holds zeros and after a
// teardown it holds old ids, and either could name one of the game's own types.
int32_t s_types[35];

// Indices into s_types.
constexpr int kExplosionBase = 0;  // main, smoke per size
// Most bases head a run of three, one type per size, so cloud covers 30..32. The explosion takes
// pairs instead (0..5), while rain and snow have a single type for all sizes. The last index, 34,
// fits the 35 entries exactly.
constexpr int kRingBase = 6, kEllipseBase = 9, kFireworkBase = 12, kSmokeBase = 15, kSmokeUpBase = 18;
constexpr int kStarBase = 21, kSparkBase = 24, kFlareBase = 27, kCloudBase = 30, kRain = 33, kSnowType = 34;

// Stretches a life of k steps for the factor f: with f = 0.5, 15 steps become 30. SpeedFactor
// returns more than 0 and at most 1, so the division is sound and a life is not shortened.
int32_t L(double f, double k) { return static_cast<int32_t>(std::nearbyint(k / f)); }

// The factor is 1 up to 30 frames per second and shrinks above that. Speeds and increments are
// multiplied by it and lives divided by it, which keeps the distance covered over a life about the
// same.
double SpeedFactor() {
    double s;
    if (g_NewRuntime) s = std::trunc(Timing_GetFPS(&g_GameTimer));
    else s = g_pCurrentRoom != nullptr ? g_pCurrentRoom->m_speed : 30.0;
    // Without the link the measured rate counts as 0, which fails the test below and gives a
    // factor of 1.
    const auto frames = g_BuiltinVariableLinks.framesLastSecond;
    const double n = frames != nullptr ? frames() : 0.0;
    // When the game falls clearly behind its set speed, the measured rate counts instead. Set to
    // 60 and running at 60 gives 30 / 60 = 0.5; set to 60 but running at 40 gives a ratio of 1.5,
    // so 30 / 40 = 0.75. Both tests against 30 come first and also keep n from being zero in the
    // divisions.
    if (s > 30.0 && n > 30.0) return s / n >= 1.2 ? 30.0 / n : 30.0 / s;
    return 1.0;
}

float F(double v) { return static_cast<float>(v); }

void Prepare() {
    // Each system is checked on its own, so losing one does not replace the other. Higher depths
    // draw first, which puts this one beneath the rest; the negative depth of the other puts it on
    // top.
    if (!PartSystemExists(s_below)) {
        s_below = PartSystemCreate(-1, true);
        PartSystemSetDepth(s_below, g_NewRuntime ? 50.0f : 100000.0f);
    }
    if (!PartSystemExists(s_above)) {
        s_above = PartSystemCreate(-1, true);
        PartSystemSetDepth(s_above, g_NewRuntime ? -15000.0f : -100000.0f);
    }
    if (!s_typesMade) {
        for (int32_t& t : s_types) t = PartTypeCreate();
        s_typesMade = true;
    }
}

// Two layers: 20 coloured particles flying outwards and one black puff (colour 0) that grows twice
// as fast. Size z uses types 2z and 2z + 1, so medium takes 2 and 3.
void Explosion(int32_t ps, int z, double f, int32_t colour, float x, float y) {
    static const float kSize[3] = {0.1f, 0.3f, 0.4f}, kIncr[3] = {0.05f, 0.1f, 0.2f}, kSpeed[3] = {2, 4, 7};
    static const float kSpeedIncr[3] = {-0.1f, -0.18f, -0.2f}, kSmokeIncr[3] = {0.1f, 0.2f, 0.4f};
    static const int kLifeMin[3] = {10, 12, 15}, kLifeMax[3] = {15, 17, 20};
    const int32_t main = s_types[kExplosionBase + 2 * z], smoke = s_types[kExplosionBase + 2 * z + 1];
    PartTypeSetShape(main, kExplosion);
    PartTypeSetSize(main, kSize[z], kSize[z], F(f * kIncr[z]), 0);
    PartTypeSetOrientation(main, 0, 360, 0, 0, false);
    PartTypeSetDirection(main, 0, 360, 0, 0);
    PartTypeSetSpeed(main, F(f * kSpeed[z]), F(f * kSpeed[z]), F(f * kSpeedIncr[z]), 0);
    PartTypeSetAlpha2(main, 0.6f, 0.0f);
    PartTypeSetLife(main, L(f, kLifeMin[z]), L(f, kLifeMax[z]));
    PartParticlesCreateColour(ps, main, colour, 20, x, y);
    PartTypeSetShape(smoke, kExplosion);
    PartTypeSetSize(smoke, kSize[z], kSize[z], F(f * kSmokeIncr[z]), 0);
    PartTypeSetOrientation(smoke, 0, 360, 0, 0, false);
    PartTypeSetAlpha2(smoke, 0.8f, 0.0f);
    // Both limits are the longest life of the main particles, so the puff does not fade out before
    // the last of them.
    PartTypeSetLife(smoke, L(f, kLifeMax[z]), L(f, kLifeMax[z]));
    PartParticlesCreateColour(ps, smoke, 0, 1, x, y);
}

// The size starts at 0 and grows by a fixed step. A large ring at f = 1 grows 0.4 over at least 18
// steps to 7.2; at f = 0.5 it grows 0.2 over 36 steps, again 7.2. The ellipse is the same image at
// half height.
void RingOrEllipse(int32_t ps, int32_t type, bool ellipse, int z, double f, int32_t colour, float x, float y) {
    static const float kRingIncr[3] = {0.15f, 0.25f, 0.4f}, kEllipseIncr[3] = {0.2f, 0.35f, 0.6f};
    static const int kLifeMin[3] = {10, 13, 18}, kLifeMax[3] = {12, 15, 20};
    PartTypeSetShape(type, kRing);
    PartTypeSetAlpha2(type, 1.0f, 0.0f);
    PartTypeSetSize(type, 0, 0, F(f * (ellipse ? kEllipseIncr[z] : kRingIncr[z])), 0);
    if (ellipse) PartTypeSetScale(type, 1.0f, 0.5f);
    PartTypeSetLife(type, L(f, kLifeMin[z]), L(f, kLifeMax[z]));
    PartParticlesCreateColour(ps, type, colour, 1, x, y);
}

void Firework(int32_t ps, int z, double f, int32_t colour, float x, float y) {
    static const float kSpeedMax[3] = {3, 6, 8}, kGravity[3] = {0.1f, 0.15f, 0.17f};
    static const int kLifeMin[3] = {15, 20, 30}, kLifeMax[3] = {25, 30, 40}, kCount[3] = {75, 150, 250};
    const int32_t type = s_types[kFireworkBase + 1];
    PartTypeSetShape(type, kFlare);
    PartTypeSetSize(type, 0.1f, 0.2f, 0, 0);
    PartTypeSetSpeed(type, F(f * 0.5), F(f * kSpeedMax[z]), 0, 0);
    PartTypeSetDirection(type, 0, 360, 0, 0);
    PartTypeSetAlpha2(type, 1.0f, 0.4f);
    PartTypeSetLife(type, L(f, kLifeMin[z]), L(f, kLifeMax[z]));
    // Direction 270 is straight down, so the sparks that leave in all directions sink as they
    // fade.
    PartTypeSetGravity(type, F(f * kGravity[z]), 270);
    PartParticlesCreateColour(ps, type, colour, kCount[z], x, y);
}

void Smoke(int32_t ps, int32_t type, bool up, int z, double f, int32_t colour, float x, float y) {
    static const float kMin[3] = {0.2f, 0.4f, 0.4f}, kMax[3] = {0.4f, 0.7f, 1.0f};
    static const float kUpMin[3] = {3, 5, 6}, kUpMax[3] = {4, 6, 7};
    static const int kLife[3] = {25, 30, 50}, kCount[3] = {6, 11, 16}, kR[3] = {5, 15, 30};
    PartTypeSetShape(type, kExplosion);
    PartTypeSetSize(type, kMin[z], kMax[z], F(f * -0.01), 0);
    PartTypeSetAlpha2(type, 0.4f, 0.0f);
    PartTypeSetLife(type, L(f, kLife[z]), L(f, kLife[z]));
    if (up) {
        PartTypeSetSpeed(type, F(f * kUpMin[z]), F(f * kUpMax[z]), 0, 0);
        PartTypeSetDirection(type, 90, 90, 0, 0);
    }
    // Puffs are created one at a time because each gets its own place in a square reaching r
    // either way. Every puff takes two random draws, x before y; swapping them changes the outcome
    // for a given seed.
    const int r = kR[z];
    for (int k = 0; k < kCount[z]; ++k) {
        const float px = x - r + static_cast<float>(Random_NextInt(2 * r));
        const float py = y - r + static_cast<float>(Random_NextInt(2 * r));
        PartParticlesCreateColour(ps, type, colour, 1, px, py);
    }
}

// Star, spark and flare share one recipe with their own shape.
void Small3(int32_t ps, int32_t type, int shape, int z, double f, int32_t colour, float x, float y) {
    // The three tables belong together: size plus increment times life comes to zero, as in 0.4 -
    // 0.02 * 20 or 1.2 - 0.04 * 30. The particle thus shrinks to nothing just as its life ends, so
    // change one table only with the others.
    static const float kSize[3] = {0.4f, 0.75f, 1.2f}, kIncr[3] = {-0.02f, -0.03f, -0.04f};
    static const int kLife[3] = {20, 25, 30};
    PartTypeSetShape(type, shape);
    // A small star's maximum lies below its minimum: it always starts at 0.4.
    PartTypeSetSize(type, kSize[z], shape == kStar && z == 0 ? 0.3f : kSize[z], F(f * kIncr[z]), 0);
    PartTypeSetOrientation(type, 0, 360, 0, 0, false);
    PartTypeSetLife(type, L(f, kLife[z]), L(f, kLife[z]));
    PartParticlesCreateColour(ps, type, colour, 1, x, y);
}

// Stays at one size and fades in and out again. A built-in shape is 64 pixels across at size 1, so
// a large cloud is 512 wide and, at half height, 256 high.
void Cloud(int32_t ps, int32_t type, int z, double f, int32_t colour, float x, float y) {
    static const float kSize[3] = {2, 4, 8};
    PartTypeSetShape(type, kExplosion);
    PartTypeSetSize(type, kSize[z], kSize[z], 0, 0);
    PartTypeSetScale(type, 1.0f, 0.5f);
    PartTypeSetAlpha3(type, 0.0f, 0.3f, 0.0f);
    PartTypeSetLife(type, L(f, 100), L(f, 100));
    PartParticlesCreateColour(ps, type, colour, 1, x, y);
}

// Without a current room both are 0, which gives rain and snow a life of 0 steps.
void RoomSize(double* w, double* h) {
    *w = g_pCurrentRoom != nullptr ? g_pCurrentRoom->m_width : 0.0;
    *h = g_pCurrentRoom != nullptr ? g_pCurrentRoom->m_height : 0.0;
}

// Rain drops and snow flakes start across the room's width (a little
// beyond it) just above its top, x drawn before y.
void DropsAboveTheRoom(int32_t ps, int32_t type, int count, int32_t colour, double w, double shift) {
    for (int k = 0; k < count; ++k) {
        // The float 1.2f is widened on purpose to keep its single-precision value. In a room 1000
        // wide, a draw of 0.5 lands near 600 for rain and 540 for snow.
        const double px = w * Random_NextReal(1.0) * static_cast<double>(1.2f) + shift;
        const double py = Random_NextReal(20.0) - 30.0;
        PartParticlesCreateColour(ps, type, colour, 1, F(px), F(py));
    }
}

void Rain(int32_t ps, int z, double f, int32_t colour) {
    static const int kCount[3] = {2, 5, 9};
    const int32_t type = s_types[kRain];
    double w, h;
    RoomSize(&w, &h);
    PartTypeSetShape(type, kLine);
    PartTypeSetSize(type, 0.2f, 0.3f, 0, 0);
    // The last argument makes the angle relative: drawing adds the particle's direction, so the
    // line lies along its fall.
    PartTypeSetOrientation(type, 0, 0, 0, 0, true);
    PartTypeSetSpeed(type, F(f * 7), F(f * 7), 0, 0);
    PartTypeSetDirection(type, 260, 260, 0, 0);
    PartTypeSetAlpha1(type, 0.4f);
    // Speed 7f over 0.2h / f steps covers 1.4 room heights whatever f is. With h = 480 and f = 0.5
    // that is 192 steps of 3.5, or 672 pixels.
    const int32_t life = static_cast<int32_t>(std::nearbyint(h * 0.2 / f));
    PartTypeSetLife(type, life, life);
    DropsAboveTheRoom(ps, type, kCount[z], colour, w, 0.0);
}

void Snow(int32_t ps, int z, double f, int32_t colour) {
    static const int kCount[3] = {1, 3, 7};
    const int32_t type = s_types[kSnowType];
    double w, h;
    RoomSize(&w, &h);
    PartTypeSetShape(type, kSnow);
    PartTypeSetSize(type, 0.1f, 0.25f, 0, 0);
    PartTypeSetAlpha1(type, 0.6f);
    PartTypeSetOrientation(type, 0, 360, 0, 0, false);
    PartTypeSetSpeed(type, F(f * 2.5), F(f * 3), 0, 0);
    PartTypeSetDirection(type, 240, 300, 0, 20);
    // At 2.5f to 3f per step this gives a path of 1.25 to 1.5 room heights.
    const int32_t life = static_cast<int32_t>(std::nearbyint(h * 0.5 / f));
    PartTypeSetLife(type, life, life);
    DropsAboveTheRoom(ps, type, kCount[z], colour, w, -60.0);
}

}  // namespace

void EffectPrepare() { Prepare(); }

void EffectCreate(bool below, int32_t kind, int32_t size, int32_t colour, float x, float y) {
    // Runs before the kind is checked, so even an unknown kind leaves the systems and types in
    // place.
    Prepare();
    const int32_t ps = below ? s_below : s_above;
    if (kind < 0 || kind > 11) return;
    const double f = SpeedFactor();
    // Any size but 0 and 2 becomes medium, which keeps z within the three-entry tables of the
    // recipes.
    const int z = size == 0 ? 0 : (size == 2 ? 2 : 1);
    switch (kind) {
        case 0: Explosion(ps, z, f, colour, x, y); break;
        case 1: RingOrEllipse(ps, s_types[kRingBase + z], false, z, f, colour, x, y); break;
        case 2: RingOrEllipse(ps, s_types[kEllipseBase + z], true, z, f, colour, x, y); break;
        case 3: Firework(ps, z, f, colour, x, y); break;
        case 4: Smoke(ps, s_types[kSmokeBase + z], false, z, f, colour, x, y); break;
        case 5: Smoke(ps, s_types[kSmokeUpBase + z], true, z, f, colour, x, y); break;
        case 6: Small3(ps, s_types[kStarBase + z], kStar, z, f, colour, x, y); break;
        case 7: Small3(ps, s_types[kSparkBase + z], kSpark, z, f, colour, x, y); break;
        case 8: Small3(ps, s_types[kFlareBase + z], kFlare, z, f, colour, x, y); break;
        case 9: Cloud(ps, s_types[kCloudBase + z], z, f, colour, x, y); break;
        case 10: Rain(ps, z, f, colour); break;
        case 11: Snow(ps, z, f, colour); break;
        default: break;
    }
}

// Does not call Prepare: with no effect made yet, the ids passed on are -1 and nothing is created.
void EffectClear() {
    PartParticlesClear(s_below);
    PartParticlesClear(s_above);
}

int32_t Effect_BelowSystem() { return s_below; }
int32_t Effect_AboveSystem() { return s_above; }
int32_t Effect_Type(int32_t index) { return s_typesMade && index >= 0 && index < 35 ? s_types[index] : -1; }

// Drops the ids without destroying anything. If the systems were still alive, the next Prepare
// would make a second pair beside them.
void Effect_Forget() {
    s_below = s_above = -1;
    s_typesMade = false;
}

// Ids are slots that the next creation takes again: an effect that kept a
// destroyed id would fill, move and retune the game's own system or type.
void Effect_SystemDestroyed(int32_t system) {
    if (system == s_below) s_below = -1;
    if (system == s_above) s_above = -1;
}

void Effect_TypeDestroyed(int32_t type) {
    if (!s_typesMade || std::find(std::begin(s_types), std::end(s_types), type) == std::end(s_types)) return;
    // The next effect makes all 35 again; the rest go now, not left behind.
    s_typesMade = false;
    // The flag is already down, so if one of these calls reports back here it returns at the first
    // test. The type that is being destroyed is left out, since its removal is under way.
    for (int32_t t : s_types) {
        if (t != type) PartTypeDestroy(t);
    }
}
