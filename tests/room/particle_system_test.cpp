// The particle engine without drawing: types, creation and its refusals,
// the update step (life, motion, gravity, colour and alpha by age, spawns and
// their bounds), emitters and their regions, systems as layer elements across
// room changes, and the ready-made effects.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/random.h"
#include "room/particles/particle_effects.h"
#include "room/particles/particle_functions.h"
#include "room/particles/particle_internal.h"
#include "room/particles/particle_system.h"
#include "vm/builtin_vars/builtin_var_links.h"
#include "layer_test_support.h"

namespace {

using layer_test::Capture;

class ParticleTest : public layer_test::LayerTest {
protected:
    void SetUp() override {
        LayerTest::SetUp();
        g_NewRuntime = false;
        Particle_Init();
        Random_SetSeed(1234);
    }
    void TearDown() override {
        g_PartRealloc = std::realloc;
        Particle_Init();
        LayerTest::TearDown();
    }
};

int CountOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(ParticleTest, TypesTakeFreeSlotsAndClearKeepsTheBlend) {
    const int32_t a = PartTypeCreate(), b = PartTypeCreate();
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    const SParticleType* t = PartType_Get(a);
    EXPECT_EQ(t->sprite, -1);
    EXPECT_EQ(t->lifeMin, 100);
    EXPECT_FLOAT_EQ(t->gravDir, 270.0f);
    EXPECT_EQ(t->colour[0], 0xFFFFFF);
    PartTypeSetBlend(a, true);
    PartTypeSetColourRGB(a, 1, 2, 3, 4, 5, 6);
    PartTypeSetLife(a, 5, 6);
    PartTypeClear(a);
    EXPECT_TRUE(t->additive);
    EXPECT_EQ(t->colour[5], 6);  // the last three words stay
    EXPECT_EQ(t->colour[0], 0xFFFFFF);
    EXPECT_EQ(t->lifeMin, 100);
    PartTypeDestroy(a);
    EXPECT_FALSE(PartTypeExists(a));
    EXPECT_EQ(PartTypeCreate(), a);
    PartTypeSetAlpha2(b, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(PartType_Get(b)->alpha2, 0.5f);
}

// Types, systems and a system's emitters each take the first empty slot of
// their table. Making many of them (a game that makes one per shot and
// never destroys it) stays linear: the search for the empty slot walked the
// whole table and the table was copied to grow by one, so 300,000 of each
// took about half a minute.
TEST_F(ParticleTest, ManyTypesSystemsAndEmittersTakeTheFirstEmptySlotQuickly) {
    constexpr int32_t kMany = 300000;
    const int32_t emitterHome = PartSystemCreate(-1, true);
    const struct {
        const char* what;
        int32_t (*create)(int32_t home);
        void (*destroy)(int32_t home, int32_t slot);
        int32_t first;  // the slot the first one takes
    } tables[] = {
        {"types", [](int32_t) { return PartTypeCreate(); }, [](int32_t, int32_t t) { PartTypeDestroy(t); }, 0},
        {"systems", [](int32_t) { return PartSystemCreate(-1, true); },
         [](int32_t, int32_t s) { PartSystemDestroy(s); }, 1},
        {"emitters", [](int32_t home) { return PartEmitterCreate(home); },
         [](int32_t home, int32_t e) { PartEmitterDestroy(home, e); }, 0},
    };
    for (const auto& table : tables) {
        const auto start = std::chrono::steady_clock::now();
        for (int32_t k = 0; k < kMany; ++k) ASSERT_EQ(table.create(emitterHome), table.first + k) << table.what;
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // (far above the linear work on a loaded machine and under the
        // sanitizers, far below the quadratic one)
        EXPECT_LT(elapsed, std::chrono::seconds(10))
            << table.what << " " << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";
        // Emptied slots are taken again lowest first, then the table grows.
        const int32_t low = table.first + 7, mid = table.first + kMany / 2, last = table.first + kMany - 1;
        table.destroy(emitterHome, mid);
        table.destroy(emitterHome, last);
        table.destroy(emitterHome, low);
        EXPECT_EQ(table.create(emitterHome), low) << table.what;
        EXPECT_EQ(table.create(emitterHome), mid) << table.what;
        EXPECT_EQ(table.create(emitterHome), last) << table.what;
        EXPECT_EQ(table.create(emitterHome), last + 1) << table.what;
    }
    // Destroying all of them starts the tables again from slot 0.
    PartEmitterDestroyAll(emitterHome);
    EXPECT_EQ(PartEmitterCreate(emitterHome), 0);
    Particle_Init();
    EXPECT_EQ(PartTypeCreate(), 0);
    EXPECT_EQ(PartSystemCreate(-1, true), 0);
}

TEST_F(ParticleTest, CreationNeedsTheSystemAndTheType) {
    Capture console;
    const int32_t s = PartSystemCreate(-1, true);
    const int32_t t = PartTypeCreate();
    PartParticlesCreate(s + 1, t, 3, 0, 0);
    PartParticlesCreate(s, t + 1, 3, 0, 0);
    PartParticlesCreate(s, t, 0, 0, 0);
    PartParticlesCreate(s, t, -5, 0, 0);
    EXPECT_EQ(PartParticlesCount(s), 0);
    EXPECT_NE(console.Text().find("part_particles_create :: particle system does not exist!"), std::string::npos);
    EXPECT_NE(console.Text().find("part_particles_create :: particle type does not exist!"), std::string::npos);
    PartParticlesCreateColour(s, t, 0x123456, 250, 4, 5);
    EXPECT_EQ(PartParticlesCount(s), 250);
    EXPECT_EQ(PartSystem_Get(s)->particles[249].colour, 0x123456);
    EXPECT_FLOAT_EQ(PartSystem_Get(s)->particles[0].x, 4.0f);
    EXPECT_EQ(PartParticlesCount(-1), 0);
}

// Counts whose sum with the live particles leaves 32 bits, and the most
// negative count, are refused with a message; nothing is allocated for them.
TEST_F(ParticleTest, HugeCountsAreRefused) {
    const int32_t s = PartSystemCreate(-1, true);
    const int32_t t = PartTypeCreate();
    PartParticlesCreate(s, t, 10, 0, 0);
    const int32_t e = PartEmitterCreate(s);
    PartEmitterRegion(s, e, 0, 10, 0, 10, 0, 0);
    struct Case {
        const char* what;
        void (*call)(int32_t s, int32_t t, int32_t e);
    } cases[] = {
        {"create INT_MAX", [](int32_t s, int32_t t, int32_t) { PartParticlesCreate(s, t, INT32_MAX, 0, 0); }},
        {"create INT_MIN", [](int32_t s, int32_t t, int32_t) { PartParticlesCreate(s, t, INT32_MIN, 0, 0); }},
        {"colour INT_MAX", [](int32_t s, int32_t t, int32_t) { PartParticlesCreateColour(s, t, 1, INT32_MAX, 0, 0); }},
        {"burst INT_MAX", [](int32_t s, int32_t t, int32_t e) { PartEmitterBurst(s, e, t, INT32_MAX); }},
        {"burst INT_MIN", [](int32_t s, int32_t t, int32_t e) { PartEmitterBurst(s, e, t, INT32_MIN); }},
        {"stream INT_MIN", [](int32_t s, int32_t t, int32_t e) {
             PartEmitterStream(s, e, t, INT32_MIN);
             PartSystemUpdate(s);
             PartEmitterStream(s, e, t, 0);
         }},
    };
    for (const Case& c : cases) {
        Capture console;
        const int32_t before = PartParticlesCount(s);
        c.call(s, t, e);
        EXPECT_LE(PartParticlesCount(s), before) << c.what;
        EXPECT_NE(console.Text().find("too many particles requested"), std::string::npos) << c.what;
    }
}

TEST_F(ParticleTest, AFailedAllocationCreatesNothing) {
    Capture console;
    const int32_t s = PartSystemCreate(-1, true);
    const int32_t t = PartTypeCreate();
    g_PartRealloc = [](void*, size_t) -> void* { return nullptr; };
    PartParticlesCreate(s, t, 1000, 0, 0);
    const int32_t e = PartEmitterCreate(s);
    PartEmitterBurst(s, e, t, 50);
    EXPECT_EQ(PartParticlesCount(s), 0);
    EXPECT_NE(console.Text().find("out of memory"), std::string::npos);
    g_PartRealloc = std::realloc;
    PartParticlesCreate(s, t, 3, 0, 0);
    EXPECT_EQ(PartParticlesCount(s), 3);
}

// A request the memory cannot hold makes nothing, also when the list has
// spare room from earlier particles (it then filled memory bit by bit).
TEST_F(ParticleTest, ARequestTooBigForMemoryIsRefusedWithSpareRoom) {
    const int32_t s = PartSystemCreate(-1, true);
    const int32_t t = PartTypeCreate();
    PartParticlesCreate(s, t, 10, 0, 0);
    ASSERT_GT(PartSystem_Get(s)->particleCapacity, 10);
    // Memory ends at 16 MiB.
    g_PartRealloc = [](void* p, size_t n) -> void* { return n > (16u << 20) ? nullptr : std::realloc(p, n); };
    for (const bool colour : {false, true}) {
        Capture console;
        if (colour) PartParticlesCreateColour(s, t, 0xFF, 50000000, 0, 0);
        else PartParticlesCreate(s, t, 50000000, 0, 0);
        EXPECT_EQ(PartParticlesCount(s), 10) << colour;
    }
    g_PartRealloc = std::realloc;
    PartParticlesCreate(s, t, 1000, 0, 0);
    EXPECT_EQ(PartParticlesCount(s), 1010);
}

TEST_F(ParticleTest, LifeEndsAndZeroLifeDiesAtTheFirstUpdate) {
    const int32_t s = PartSystemCreate(-1, true);
    const int32_t t = PartTypeCreate(), z = PartTypeCreate();
    PartTypeSetLife(t, 3, 3);
    PartTypeSetLife(z, 0, 0);
    PartParticlesCreate(s, t, 4, 0, 0);
    PartParticlesCreate(s, z, 2, 0, 0);
    PartSystemUpdate(s);
    EXPECT_EQ(PartParticlesCount(s), 4);
    PartSystemUpdate(s);
    EXPECT_EQ(PartParticlesCount(s), 4);
    PartSystemUpdate(s);
    EXPECT_EQ(PartParticlesCount(s), 0);
}

// A life drawn at the top of the int range is 2^31 as a float; it must stay
// the longest life, not wrap round to the most negative one.
TEST_F(ParticleTest, TheLongestLivesOutlastTheFirstUpdate) {
    const int32_t s = PartSystemCreate(-1, true);
    const struct {
        int32_t min, max;
    } lives[] = {{INT32_MAX, INT32_MAX}, {INT32_MAX, -5}, {2147483520, INT32_MAX}};
    for (const auto& life : lives) {
        const int32_t t = PartTypeCreate();
        PartTypeSetLife(t, life.min, life.max);
        PartParticlesCreate(s, t, 3, 0, 0);
        PartSystemUpdate(s);
        EXPECT_EQ(PartParticlesCount(s), 3) << life.min << " " << life.max;
        EXPECT_GE(PartSystem_Get(s)->particles[0].life, 2147483520) << life.min << " " << life.max;
        PartParticlesClear(s);
        PartTypeDestroy(t);
    }
}

TEST_F(ParticleTest, GravityFromRestAtTwoSeventyFallsStraightDown) {
    const int32_t s = PartSystemCreate(-1, true);
    const int32_t t = PartTypeCreate();
    PartTypeSetGravity(t, 2.0f, 270.0f);
    PartParticlesCreate(s, t, 1, 10, 20);
    PartSystemUpdate(s);
    const SParticle& p = PartSystem_Get(s)->particles[0];
    EXPECT_NEAR(p.direction, 270.0f, 1e-3);
    EXPECT_NEAR(p.speed, 2.0f, 1e-5);
    EXPECT_NEAR(p.x, 10.0f, 1e-4);
    EXPECT_NEAR(p.y, 22.0f, 1e-4);
}

// The update keeps the cosine and sine of each particle's last motion angle;
// positions, speeds and directions must stay those of computing both every
// step, bit for bit, whatever changes the angle between steps.
TEST_F(ParticleTest, MotionEqualsThePlainFormulaBitForBit) {
    struct Case {
        const char* what;
        float gravity, dirIncr, dirWiggle, speedWiggle;
    };
    const Case cases[] = {
        {"gravity only", 0.05f, 0, 0, 0},
        {"no gravity", 0, 0, 0, 0},
        {"turning", 0.05f, 3.5f, 0, 0},
        {"direction wiggle", 0.05f, 0, 20, 0},
        {"speed wiggle", 0, 0, 0, 0.5f},
        {"turning without gravity", 0, -7, 0, 0},
    };
    constexpr float kDeg = 0.017453292f, kRad = 57.295776f;
    auto tri = [](float w) { return (w > 2.0f ? 4.0f - w : w) - 1.0f; };
    for (const Case& c : cases) {
        Particle_Init();
        const int32_t s = PartSystemCreate(-1, true);
        const int32_t t = PartTypeCreate();
        PartTypeSetSpeed(t, 0.5f, 3, 0, c.speedWiggle);
        PartTypeSetDirection(t, 0, 360, c.dirIncr, c.dirWiggle);
        if (c.gravity != 0) PartTypeSetGravity(t, c.gravity, 250);
        PartParticlesCreate(s, t, 40, 100, 100);
        const SParticleType* pt = PartType_Get(t);
        struct Ref { float x, y, speed, direction; };
        std::vector<Ref> ref;
        for (int i = 0; i < 40; ++i) {
            const SParticle& p = PartSystem_Get(s)->particles[i];
            ref.push_back({p.x, p.y, p.speed, p.direction});
        }
        for (int step = 0; step < 30; ++step) {
            // Half way the gravity turns, which no particle's cache may miss.
            if (step == 15 && c.gravity != 0) PartTypeSetGravity(t, c.gravity, 30);
            PartSystemUpdate(s);
            for (int i = 0; i < 40; ++i) {
                const SParticle& p = PartSystem_Get(s)->particles[i];
                Ref& r = ref[i];
                r.speed = std::fmax(r.speed + pt->speedIncr, 0.0f);
                r.direction += pt->dirIncr;
                if (pt->gravAmount != 0.0f) {
                    const float d = r.direction * kDeg, a = pt->gravDir * kDeg;
                    const float vx = std::cos(d) * r.speed + std::cos(a) * pt->gravAmount;
                    const float vy = -std::sin(d) * r.speed - std::sin(a) * pt->gravAmount;
                    float dir = vx != 0.0f ? 0.0f : (vy > 0.0f ? 270.0f : 90.0f);
                    if (vx != 0.0f) {
                        const float b = static_cast<float>(std::atan2(static_cast<double>(vy), static_cast<double>(vx))) * kRad;
                        dir = b > 0.0f ? 360.0f - b : -b;
                    }
                    r.direction = dir - 360.0f * std::floor(dir / 360.0f);
                    r.speed = std::sqrt(vx * vx + vy * vy);
                }
                const float ws = tri(static_cast<float>((p.age + 4 * p.seed) % 20) * 0.2f);
                const float wd = tri(static_cast<float>((p.age + 3 * p.seed) % 24) / 6.0f);
                const float e = r.speed + ws * pt->speedWiggle;
                const float rad = (r.direction + wd * pt->dirWiggle) * kDeg;
                r.x += std::cos(rad) * e;
                r.y -= std::sin(rad) * e;
                ASSERT_TRUE(p.x == r.x && p.y == r.y && p.speed == r.speed && p.direction == r.direction)
                    << c.what << ": particle " << i << " at step " << step;
            }
        }
    }
}

TEST_F(ParticleTest, SpeedAndSizeStopAtZero) {
    const int32_t s = PartSystemCreate(-1, true);
    const int32_t t = PartTypeCreate();
    PartTypeSetSpeed(t, 1, 1, -3, 0);
    PartTypeSetSize(t, 0.5f, 0.5f, -1, 0);
    PartParticlesCreate(s, t, 1, 0, 0);
    PartSystemUpdate(s);
    EXPECT_EQ(PartSystem_Get(s)->particles[0].speed, 0.0f);
    EXPECT_EQ(PartSystem_Get(s)->particles[0].size, 0.0f);
}

TEST_F(ParticleTest, AlphaAndColourFollowTheAge) {
    const int32_t s = PartSystemCreate(-1, true);
    const int32_t t = PartTypeCreate();
    PartTypeSetLife(t, 10, 10);
    PartTypeSetAlpha3(t, 1.0f, 0.5f, 0.0f);
    PartTypeSetColour3(t, 0x0000FF, 0x00FF00, 0xFF0000);
    PartParticlesCreate(s, t, 1, 0, 0);
    const SParticle* p = &PartSystem_Get(s)->particles[0];
    EXPECT_FLOAT_EQ(p->alpha, 1.0f);
    EXPECT_EQ(p->colour, 0x0000FF);
    for (int i = 0; i < 5; ++i) PartSystemUpdate(s);
    p = &PartSystem_Get(s)->particles[0];
    EXPECT_EQ(p->age, 5);
    EXPECT_FLOAT_EQ(p->alpha, 0.5f);
    EXPECT_EQ(p->colour, 0x00FF00);
    for (int i = 0; i < 4; ++i) PartSystemUpdate(s);
    p = &PartSystem_Get(s)->particles[0];
    EXPECT_NEAR(p->alpha, 0.1f, 1e-5);
    EXPECT_EQ(p->colour & 0xFF, 0);
    EXPECT_GT((p->colour >> 16) & 0xFF, 0xC0);
}

TEST_F(ParticleTest, DeathSpawnsOfTheOwnTypeAndFiniteChainsAreExact) {
    const int32_t s = PartSystemCreate(-1, true);
    const int32_t a = PartTypeCreate(), b = PartTypeCreate(), c = PartTypeCreate();
    // a dies at once and leaves 3 b; each b dies at once and leaves 2 c.
    PartTypeSetLife(a, 1, 1);
    PartTypeSetDeath(a, 3, b);
    PartTypeSetLife(b, 1, 1);
    PartTypeSetDeath(b, 2, c);
    PartTypeSetLife(c, 50, 50);
    PartParticlesCreate(s, a, 2, 0, 0);
    PartSystemUpdate(s);
    EXPECT_EQ(PartParticlesCount(s), 12);
    // Own type: a type with life 5 that leaves one of itself lives on.
    const int32_t own = PartTypeCreate();
    PartTypeSetLife(own, 5, 5);
    PartTypeSetDeath(own, 1, own);
    PartParticlesClear(s);
    PartParticlesCreate(s, own, 1, 0, 0);
    for (int i = 0; i < 12; ++i) PartSystemUpdate(s);
    EXPECT_EQ(PartParticlesCount(s), 1);
}

// Cycles that never end within one pass are cut at a bound, reported once.
TEST_F(ParticleTest, SpawnCyclesAreBoundedPerPass) {
    struct Case {
        const char* what;
        bool death;
    } cases[] = {{"death chain of its own type, life 1", true}, {"step spawns A -> B -> A", false}};
    for (const Case& c : cases) {
        Particle_Init();
        Capture console;
        const int32_t s = PartSystemCreate(-1, true);
        const int32_t a = PartTypeCreate(), b = PartTypeCreate();
        if (c.death) {
            PartTypeSetLife(a, 1, 1);
            PartTypeSetDeath(a, 1, a);
        } else {
            PartTypeSetStep(a, 1, b);
            PartTypeSetStep(b, 1, a);
        }
        PartParticlesCreate(s, a, 1, 0, 0);
        PartSystemUpdate(s);
        // The dying chain has used up its pass and left nothing; the step
        // cycle has stopped at the bound.
        EXPECT_EQ(PartParticlesCount(s), c.death ? 0 : kPartMaxSpawnsPerPass + 1) << c.what;
        PartSystemUpdate(s);
        EXPECT_EQ(CountOf(console.Text(), "spawned in one step"), 1) << c.what;
    }
}

// A step or death type destroyed while particles still spawn it is reported
// once an update, not once for each of the thousand spawning particles.
TEST_F(ParticleTest, ASpawnTypeDestroyedUnderItsSpawnersIsReportedOnceAnUpdate) {
    // Life 2: the first update steps, the second ends every particle.
    const struct {
        const char* what;
        bool step, death;
        int reports;
    } cases[] = {{"step", true, false, 1}, {"death", false, true, 1}, {"both", true, true, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Particle_Init();
        const int32_t s = PartSystemCreate(-1, true);
        const int32_t a = PartTypeCreate(), gone = PartTypeCreate();
        PartTypeSetLife(a, 2, 2);
        if (c.step) PartTypeSetStep(a, 2, gone);
        if (c.death) PartTypeSetDeath(a, 3, gone);
        PartParticlesCreate(s, a, 1000, 0, 0);
        PartTypeDestroy(gone);
        Capture console;
        PartSystemUpdate(s);
        EXPECT_EQ(PartParticlesCount(s), 1000);
        PartSystemUpdate(s);
        EXPECT_EQ(PartParticlesCount(s), 0);
        EXPECT_EQ(CountOf(console.Text(), "particle type does not exist"), c.reports);
    }
}

TEST_F(ParticleTest, StepSpawnOfTheSameTypeIsAnErrorEveryStep) {
    const int32_t s = PartSystemCreate(-1, true);
    const int32_t a = PartTypeCreate();
    PartTypeSetStep(a, 2, a);
    PartParticlesCreate(s, a, 3, 0, 0);
    PartSystemUpdate(s);
    EXPECT_EQ(PartParticlesCount(s), 3);
    EXPECT_NE(LastError().find("a particle cannot spawn another of the same type"), std::string::npos);
}

// Negative step and death numbers spawn one particle with chance 1/-n.
TEST_F(ParticleTest, NegativeNumbersSpawnWithChance) {
    const int32_t s = PartSystemCreate(-1, true);
    const int32_t parent = PartTypeCreate(), child = PartTypeCreate(), dying = PartTypeCreate();
    PartTypeSetLife(child, 1000, 1000);
    PartTypeSetLife(parent, 1000, 1000);
    PartTypeSetStep(parent, -4, child);
    PartParticlesCreate(s, parent, 1, 0, 0);
    for (int i = 0; i < 400; ++i) PartSystemUpdate(s);
    const int32_t stepped = PartParticlesCount(s) - 1;
    EXPECT_GT(stepped, 60);
    EXPECT_LT(stepped, 140);

    PartParticlesClear(s);
    PartTypeSetLife(dying, 1, 1);
    PartTypeSetDeath(dying, -4, child);
    PartParticlesCreate(s, dying, 400, 0, 0);
    PartSystemUpdate(s);
    EXPECT_GT(PartParticlesCount(s), 60);
    EXPECT_LT(PartParticlesCount(s), 140);
    PartParticlesClear(s);
    PartTypeSetDeath(dying, -1, child);
    PartParticlesCreate(s, dying, 10, 0, 0);
    PartSystemUpdate(s);
    EXPECT_EQ(PartParticlesCount(s), 10);
}

TEST_F(ParticleTest, EmitterShapesKeepParticlesInside) {
    const int32_t s = PartSystemCreate(-1, true);
    const int32_t t = PartTypeCreate();
    for (int distr = 0; distr < 3; ++distr) {
        for (int shape = 0; shape < 4; ++shape) {
            PartParticlesClear(s);
            const int32_t e = PartEmitterCreate(s);
            PartEmitterRegion(s, e, 100, 200, 50, 250, shape, distr);
            PartEmitterBurst(s, e, t, 500);
            ASSERT_EQ(PartParticlesCount(s), 500);
            for (int i = 0; i < 500; ++i) {
                const SParticle& p = PartSystem_Get(s)->particles[i];
                const float u = (p.x - 100) / 100, v = (p.y - 50) / 200;
                EXPECT_TRUE(u >= 0 && u <= 1 && v >= 0 && v <= 1) << shape << " " << distr;
                if (shape == 1) { EXPECT_LE((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f), 0.2500001f); }
                if (shape == 2) { EXPECT_LE(std::fabs(u - 0.5f) + std::fabs(v - 0.5f), 0.5000001f); }
                if (shape == 3) { EXPECT_NEAR(u, v, 1e-4); }
            }
            PartEmitterDestroy(s, e);
        }
    }
}

TEST_F(ParticleTest, EmitterIndicesThatNameNothingAreIgnored) {
    const int32_t s = PartSystemCreate(-1, true);
    const int32_t t = PartTypeCreate();
    const int32_t e = PartEmitterCreate(s);
    EXPECT_EQ(e, 0);
    EXPECT_EQ(PartEmitterCreate(s + 7), -1);
    for (int32_t bad : {-1, 1, 1000, INT32_MIN, INT32_MAX}) {
        Capture console;
        EXPECT_FALSE(PartEmitterExists(s, bad));
        PartEmitterRegion(s, bad, 0, 1, 0, 1, 0, 0);
        PartEmitterBurst(s, bad, t, 5);
        PartEmitterClear(s, bad);
        PartEmitterDestroy(s, bad);
        PartEmitterStream(s, bad, t, 5);
        PartSystemUpdate(s);
        EXPECT_EQ(PartParticlesCount(s), 0) << bad;
        EXPECT_NE(console.Text().find("part_emitter_stream :: specified emitter does not exist"), std::string::npos);
    }
    Capture console;
    PartEmitterStream(s + 3, 0, t, 1);
    EXPECT_NE(console.Text().find("part_emitter_stream :: particle system does not exist!"), std::string::npos);
    // A destroyed emitter's slot is reused.
    PartEmitterDestroy(s, e);
    EXPECT_EQ(PartEmitterCreate(s), e);
}

// A burst or stream of a type that does not exist (never made, or destroyed
// while an emitter still streams it) reports once per burst, and takes no
// room for the particles it cannot make.
TEST_F(ParticleTest, BurstsOfATypeThatDoesNotExistReportOnce) {
    const int32_t s = PartSystemCreate(-1, true);
    const int32_t gone = PartTypeCreate();
    PartTypeDestroy(gone);
    const int32_t e = PartEmitterCreate(s);
    PartEmitterRegion(s, e, 0, 10, 0, 10, 1, 1);
    const struct {
        const char* what;
        int32_t type;
        bool stream;
    } cases[] = {{"burst of a destroyed type", gone, false},
                 {"burst of a type never made", 4321, false},
                 {"stream of a destroyed type", gone, true},
                 {"burst of a negative type", -1, false}};
    for (const auto& c : cases) {
        Capture console;
        if (c.stream) {
            PartEmitterStream(s, e, c.type, 50000);
            PartSystemUpdate(s);
            PartEmitterStream(s, e, c.type, 0);
        } else {
            PartEmitterBurst(s, e, c.type, 50000);
        }
        EXPECT_EQ(PartParticlesCount(s), 0) << c.what;
        EXPECT_EQ(PartSystem_Get(s)->particleCapacity, 0) << c.what;
        EXPECT_EQ(CountOf(console.Text(), "particle type does not exist"), 1) << c.what;
    }
}

TEST_F(ParticleTest, StreamsEmitEveryStepAndNegativeNumbersByChance) {
    const int32_t s = PartSystemCreate(-1, true);
    const int32_t t = PartTypeCreate();
    PartTypeSetLife(t, 10000, 10000);
    const int32_t e = PartEmitterCreate(s);
    PartEmitterRegion(s, e, 5, 5, 7, 7, 0, 0);
    PartEmitterStream(s, e, t, 3);
    PartSystemUpdate(s);
    EXPECT_EQ(PartParticlesCount(s), 3);
    // Streamed particles keep their starting state until the next update.
    EXPECT_EQ(PartSystem_Get(s)->particles[2].age, 0);
    PartEmitterStream(s, e, t, -1);
    PartSystemUpdate(s);
    EXPECT_EQ(PartParticlesCount(s), 4);
    PartEmitterStream(s, e, t, -4);
    for (int i = 0; i < 400; ++i) PartSystemUpdate(s);
    EXPECT_GT(PartParticlesCount(s) - 4, 60);
    EXPECT_LT(PartParticlesCount(s) - 4, 140);
}

TEST_F(ParticleTest, ATypeDestroyedUnderLiveParticles) {
    const int32_t s = PartSystemCreate(-1, true);
    const int32_t t = PartTypeCreate();
    PartTypeSetLife(t, 3, 3);
    PartTypeSetSpeed(t, 2, 2, 0, 0);
    PartParticlesCreate(s, t, 5, 1, 1);
    PartTypeDestroy(t);
    PartSystemUpdate(s);
    EXPECT_EQ(PartParticlesCount(s), 5);
    EXPECT_FLOAT_EQ(PartSystem_Get(s)->particles[0].x, 1.0f);  // no motion
    PartSystemUpdate(s);
    PartSystemUpdate(s);
    EXPECT_EQ(PartParticlesCount(s), 0);
}

TEST_F(ParticleTest, SeededGeneratorGivesTheSameParticles) {
    float first[2][3];
    for (int run = 0; run < 2; ++run) {
        Particle_Init();
        Random_SetSeed(77);
        const int32_t s = PartSystemCreate(-1, true);
        const int32_t t = PartTypeCreate();
        PartTypeSetSpeed(t, 1, 5, 0, 0.5f);
        PartTypeSetDirection(t, 0, 360, 0, 10);
        PartParticlesCreate(s, t, 3, 0, 0);
        PartSystemUpdate(s);
        for (int i = 0; i < 3; ++i) first[run][i] = PartSystem_Get(s)->particles[i].x;
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(first[0][i], first[1][i]);
}

// Systems closer in depth than 0.01 each draw once in a sweep.
TEST_F(ParticleTest, NearDepthsDrawEachSystemOnce) {
    const int32_t a = PartSystemCreate(-1, true), b = PartSystemCreate(-1, true), c = PartSystemCreate(-1, true);
    PartSystemSetDepth(a, 5.0f);
    PartSystemSetDepth(b, 4.995f);
    PartSystemSetDepth(c, -3.0f);
    PartSystemAutomaticDraw(c, false);
    const float top = PartSystemMaxDrawDepth();
    EXPECT_FLOAT_EQ(top, 5.0f);
    PartSystemDrawAtDepth(top);
    const uint32_t sweep = PartSystem_Get(a)->drawnInSweep;
    EXPECT_EQ(PartSystem_Get(b)->drawnInSweep, sweep);
    const float next = PartSystemNextDrawDepth(top);
    EXPECT_FLOAT_EQ(next, 4.995f);
    PartSystemDrawAtDepth(next);
    EXPECT_EQ(PartSystemNextDrawDepth(next), -1e9f);
    EXPECT_NE(PartSystem_Get(c)->drawnInSweep, sweep);
}

// The depth-ordered drawing of rooms without layers visits every depth of
// every system once per sweep, highest first. With thousands of systems each
// depth walked every system twice, and a frame took most of a second (for
// 100,000 systems, minutes); the sweep now costs a search per depth. A system
// changed during the sweep (a draw event between two depths may move one) is
// seen at the next depth asked for.
TEST_F(ParticleTest, ASweepOverManySystemsVisitsEachDepthOnceHighestFirst) {
    constexpr int32_t kMany = 100000;
    for (int32_t i = 0; i < kMany; ++i) PartSystemSetDepth(PartSystemCreate(-1, true), static_cast<float>((i * 7919) % kMany));
    const auto start = std::chrono::steady_clock::now();
    int32_t depths = 0;
    float last = 1e30f;
    bool ordered = true;
    for (float d = PartSystemMaxDrawDepth(); d > -1e8f; d = PartSystemNextDrawDepth(d)) {
        ordered = ordered && d < last;
        last = d;
        PartSystemDrawAtDepth(d);
        ++depths;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(ordered);
    EXPECT_EQ(depths, kMany);
    const uint32_t sweep = PartSystem_Get(0)->drawnInSweep;
    int32_t drawn = 0;
    for (int32_t i = 0; i < kMany; ++i) drawn += PartSystem_Get(i)->drawnInSweep == sweep ? 1 : 0;
    EXPECT_EQ(drawn, kMany);
    // (far above the searches on a loaded machine and under the sanitizers,
    // far below the walks)
    EXPECT_LT(elapsed, std::chrono::seconds(10)) << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();

    // Changes between depths of one sweep: a system moved below the depth
    // drawn is met again, one switched off or destroyed is not.
    Particle_Init();
    const int32_t a = PartSystemCreate(-1, true), b = PartSystemCreate(-1, true), c = PartSystemCreate(-1, true);
    PartSystemSetDepth(a, 30.0f);
    PartSystemSetDepth(b, 20.0f);
    PartSystemSetDepth(c, 10.0f);
    float d = PartSystemMaxDrawDepth();
    EXPECT_FLOAT_EQ(d, 30.0f);
    PartSystemDrawAtDepth(d);
    PartSystemSetDepth(b, -5.0f);
    PartSystemAutomaticDraw(c, false);
    const int32_t e = PartSystemCreate(-1, true);
    PartSystemSetDepth(e, 15.0f);
    d = PartSystemNextDrawDepth(d);
    EXPECT_FLOAT_EQ(d, 15.0f);
    PartSystemDrawAtDepth(d);
    d = PartSystemNextDrawDepth(d);
    EXPECT_FLOAT_EQ(d, -5.0f);
    PartSystemDestroy(b);
    PartSystemDrawAtDepth(d);
    EXPECT_EQ(PartSystemNextDrawDepth(d), -1e9f);
    const uint32_t now = PartSystem_Get(a)->drawnInSweep;
    EXPECT_EQ(PartSystem_Get(e)->drawnInSweep, now);
    EXPECT_NE(PartSystem_Get(c)->drawnInSweep, now);
    // A depth too large for 0.01 to count in a float still finds its system.
    PartSystemSetDepth(c, 3.0e7f);
    PartSystemAutomaticDraw(c, true);
    EXPECT_FLOAT_EQ(PartSystemMaxDrawDepth(), 3.0e7f);
    PartSystemDrawAtDepth(3.0e7f);
    EXPECT_NE(PartSystem_Get(c)->drawnInSweep, now);
}

class ParticleLayerTest : public ParticleTest {
protected:
    void SetUp() override {
        ParticleTest::SetUp();
        g_NewRuntime = true;
    }
    CLayer* ElementLayer(int32_t system) {
        CLayer* layer = nullptr;
        CLayerElementBase* e = LayerFindElement(room, PartSystem_Get(system)->elementId, &layer);
        if (e == nullptr) return nullptr;
        EXPECT_EQ(e->m_type, eLayerElementType_ParticleSystem);
        EXPECT_EQ(static_cast<CLayerParticleElement*>(e)->m_systemID, system);
        return layer;
    }
};

TEST_F(ParticleLayerTest, SystemsBecomeElementsAndFollowRoomChanges) {
    CLayer* named = LayerCreate(room, 300, "fx");
    const int32_t plain = PartSystemCreate(-1, true);
    ASSERT_NE(ElementLayer(plain), nullptr);
    EXPECT_EQ(ElementLayer(plain)->m_depth, 0);
    EXPECT_TRUE(ElementLayer(plain)->m_dynamic);
    const int32_t onLayer = PartSystemCreate(named->m_id, true);
    EXPECT_EQ(ElementLayer(onLayer), named);
    EXPECT_FLOAT_EQ(PartSystem_Get(onLayer)->depth, 300.0f);
    EXPECT_EQ(PartSystemGetLayer(onLayer), named->m_id);
    const int32_t temporary = PartSystemCreate(named->m_id, false);
    const int32_t count = PartSystem_Count();
    EXPECT_EQ(PartSystemCreate(named->m_id + 99, true), -1);
    EXPECT_EQ(PartSystem_Count(), count);

    PartSystemSetDepth(plain, -40.0f);
    EXPECT_EQ(ElementLayer(plain)->m_depth, -40);

    // Room end: elements go, the non-persistent system with them.
    PartSystemsRoomEnd();
    EXPECT_FALSE(PartSystemExists(temporary));
    EXPECT_EQ(PartSystem_Get(plain)->elementId, -1);
    EXPECT_EQ(named->m_elementCount, 0);
    // A new room with a layer of that id, and one without.
    Room_SetCurrent(nullptr, -1);
    delete room;
    room = new CRoom();
    Room_SetCurrent(room, 1);
    CLayer* again = LayerCreate(room, 10, "fx2");
    PartSystem_Get(onLayer)->layerId = again->m_id;
    PartSystemsRoomStart();
    EXPECT_EQ(ElementLayer(onLayer), again);
    EXPECT_EQ(ElementLayer(plain)->m_depth, -40);

    // Clearing drops the element until the next room start.
    PartSystemClear(plain);
    EXPECT_EQ(PartSystem_Get(plain)->elementId, -1);
    EXPECT_FLOAT_EQ(PartSystem_Get(plain)->depth, 0.0f);
}

TEST_F(ParticleLayerTest, SetLayerMovesTheElement) {
    CLayer* a = LayerCreate(room, 100, "a");
    const int32_t s = PartSystemCreate(-1, true);
    PartSystemSetLayer(s, a->m_id);
    EXPECT_EQ(ElementLayer(s), a);
    PartSystemSetLayer(s, 12345);  // no such layer: at its depth
    EXPECT_EQ(ElementLayer(s)->m_depth, 0);
    EXPECT_EQ(a->m_elementCount, 0);
}

// A depth with no int (NaN, or beyond the range) puts the system on the
// layer an instance of that depth would take, not at the most negative depth
// in front of everything.
TEST_F(ParticleLayerTest, DepthsWithoutAnIntTakeTheInstanceRule) {
    const int32_t s = PartSystemCreate(-1, true);
    const struct {
        float depth;
        int32_t layerDepth;
    } cases[] = {{std::nanf(""), 0}, {1.0e30f, 0}, {-1.0e30f, 0}, {INFINITY, 0}, {2147483648.0f, 0},
                 {-2147483520.0f, -2147483520}, {12.7f, 12}, {-12.7f, -12}};
    for (const auto& c : cases) {
        PartSystemSetDepth(s, c.depth);
        ASSERT_NE(ElementLayer(s), nullptr) << c.depth;
        EXPECT_EQ(ElementLayer(s)->m_depth, c.layerDepth) << c.depth;
    }
}

// A game that destroys systems and types by id (a clean-up loop over small
// ids) also destroys the effects' own; their slots go to what the game makes
// next, which the next effect must not fill or retune.
TEST_F(ParticleTest, EffectsLetGoOfDestroyedSystemsAndTypes) {
    room->m_speed = 30;
    const struct {
        const char* what;
        bool systems, types;
    } cases[] = {{"systems and types", true, true}, {"systems only", true, false}, {"types only", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Particle_Init();
        EffectCreate(false, 0, 0, 0, 50, 60);
        for (int32_t i = 0; i < 64; ++i) {
            if (c.systems) PartSystemDestroy(i);
            if (c.types) PartTypeDestroy(i);
        }
        std::vector<int32_t> systems, types;
        for (int i = 0; i < 2; ++i) systems.push_back(PartSystemCreate(-1, true));
        for (int i = 0; i < 40; ++i) {
            types.push_back(PartTypeCreate());
            PartTypeSetLife(types.back(), 500, 500);
        }
        EffectCreate(false, 0, 0, 0, 50, 60);
        EffectCreate(true, 3, 2, 0, 0, 0);
        for (int32_t s : systems) {
            EXPECT_EQ(PartParticlesCount(s), 0) << s;
            EXPECT_NE(s, Effect_AboveSystem());
            EXPECT_NE(s, Effect_BelowSystem());
        }
        for (int32_t t : types) EXPECT_EQ(PartType_Get(t)->lifeMax, 500) << t;
        // Kept systems still hold the first explosion.
        EXPECT_EQ(PartParticlesCount(Effect_AboveSystem()), c.systems ? 21 : 42);
        EXPECT_EQ(PartParticlesCount(Effect_BelowSystem()), 250);
    }
    // Destroying one effect type lets go of the other 34 as well.
    Particle_Init();
    EffectCreate(false, 0, 0, 0, 50, 60);
    const int32_t kept = PartTypeCreate();
    PartTypeDestroy(Effect_Type(7));
    EXPECT_EQ(Effect_Type(0), -1);
    int32_t live = 0;
    for (int32_t i = 0; i < PartType_Count(); ++i) live += PartTypeExists(i) ? 1 : 0;
    EXPECT_EQ(live, 1);
    EXPECT_TRUE(PartTypeExists(kept));
}

TEST_F(ParticleTest, EffectsMakeTheirSystemsAndParticles) {
    room->m_speed = 30;
    EffectCreate(false, 0, 0, 0x0000FF, 50, 60);
    const int32_t above = Effect_AboveSystem();
    EXPECT_TRUE(PartSystemExists(Effect_BelowSystem()));
    EXPECT_FLOAT_EQ(PartSystem_Get(above)->depth, -100000.0f);
    EXPECT_FLOAT_EQ(PartSystem_Get(Effect_BelowSystem())->depth, 100000.0f);
    ASSERT_EQ(PartParticlesCount(above), 21);
    EXPECT_EQ(PartSystem_Get(above)->particles[0].colour, 0x0000FF);
    EXPECT_EQ(PartSystem_Get(above)->particles[20].colour, 0);
    EXPECT_EQ(PartType_Count(), 35);

    EffectClear();
    EffectCreate(true, 3, 2, 0xFFFFFF, 0, 0);  // firework large
    EXPECT_EQ(PartParticlesCount(Effect_BelowSystem()), 250);
    EffectCreate(true, 12, 1, 0, 0, 0);
    EffectCreate(true, -1, 1, 0, 0, 0);
    EXPECT_EQ(PartParticlesCount(Effect_BelowSystem()), 250);

    // Star small starts at 0.4; sizes 1, 5 and -1 are medium.
    EffectClear();
    EffectCreate(true, 6, 0, 0, 0, 0);
    EXPECT_FLOAT_EQ(PartSystem_Get(Effect_BelowSystem())->particles[0].size, 0.4f);
    for (int size : {1, 5, -1}) {
        EffectClear();
        EffectCreate(true, 4, size, 0, 0, 0);
        EXPECT_EQ(PartParticlesCount(Effect_BelowSystem()), 11) << size;
    }
    // Rain starts above the room, whatever x and y say.
    room->m_width = 200;
    room->m_height = 100;
    EffectClear();
    EffectCreate(true, 10, 2, 0, 1000, 1000);
    ASSERT_EQ(PartParticlesCount(Effect_BelowSystem()), 9);
    for (int i = 0; i < 9; ++i) {
        const SParticle& p = PartSystem_Get(Effect_BelowSystem())->particles[i];
        EXPECT_GE(p.y, -30.0f);
        EXPECT_LT(p.y, -10.0f);
        EXPECT_LT(p.x, 240.0f);
        EXPECT_EQ(p.life, 20);
    }
    // A destroyed effect system is made again.
    PartSystemDestroy(Effect_BelowSystem());
    EffectCreate(true, 1, 1, 0, 0, 0);
    EXPECT_EQ(PartParticlesCount(Effect_BelowSystem()), 1);
}

TEST_F(ParticleTest, EffectsScaleWithTheGameSpeed) {
    // Room speed 60 at 60 frames a second: f = 0.5, lives double.
    room->m_speed = 60;
    auto saved = g_BuiltinVariableLinks.framesLastSecond;
    struct Case {
        int32_t fps;
        int32_t life;  // ring small: L(10)..L(12)
        float speed;   // explosion small: f x 2
    } cases[] = {{60, 20, 1.0f}, {40, 13, 1.5f}, {30, 10, 2.0f}};
    for (const Case& c : cases) {
        static int32_t fps;
        fps = c.fps;
        g_BuiltinVariableLinks.framesLastSecond = [] { return fps; };
        Particle_Init();
        EffectCreate(true, 1, 0, 0, 0, 0);
        EXPECT_GE(PartSystem_Get(Effect_BelowSystem())->particles[0].life, c.life) << c.fps;
        EffectCreate(true, 0, 0, 0, 0, 0);
        EXPECT_FLOAT_EQ(PartSystem_Get(Effect_BelowSystem())->particles[1].speed, c.speed) << c.fps;
    }
    g_BuiltinVariableLinks.framesLastSecond = saved;
}

}  // namespace

namespace {

using layer_test::Num;
using test_support::Real;
using test_support::Str;

// The built-ins through the registry: layer arguments by name or id, the
// persistence of part_system_create_layer, part_system_layer's result, and
// argument order of part_particles_create.
TEST_F(ParticleLayerTest, BuiltinsReadTheirArgumentsAndLayers) {
    // An older-format group registered by an earlier test has the particle
    // names but not the layer ones; the same rows again only shadow themselves.
    int id;
    if (!Function_Find("part_system_create_layer", &id)) InitParticleFunctions(true);
    CLayer* fx = LayerCreate(room, 20, "Effects");
    EXPECT_EQ(Num("part_system_create_layer", {Str("nothing here")}), -1);
    EXPECT_EQ(PartSystem_Count(), 0);
    const double temporary = Num("part_system_create_layer", {Str("effects")});
    const double kept = Num("part_system_create_layer", {Real(fx->m_id), Real(1)});
    EXPECT_EQ(Num("part_system_get_layer", {Real(kept)}), fx->m_id);
    EXPECT_EQ(Num("part_system_layer", {Real(kept), Str("Effects")}), -1);
    const double type = Num("part_type_create", {});
    RValue r = layer_test::Call("part_type_life", {Real(type), Real(5), Real(5)});
    RValue_Free(&r);
    r = layer_test::Call("part_particles_create", {Real(kept), Real(3), Real(4), Real(type), Real(7)});
    RValue_Free(&r);
    EXPECT_EQ(Num("part_particles_count", {Real(kept)}), 7);
    EXPECT_FLOAT_EQ(PartSystem_Get(static_cast<int32_t>(kept))->particles[0].y, 4.0f);
    EXPECT_EQ(Num("part_type_exists", {Real(type)}), 1);
    PartSystemsRoomEnd();
    EXPECT_EQ(Num("part_system_exists", {Real(temporary)}), 0);
    EXPECT_EQ(Num("part_system_exists", {Real(kept)}), 1);
}

}  // namespace
