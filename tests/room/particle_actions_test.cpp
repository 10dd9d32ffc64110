// The particle actions: slots made on first use, the shared system, emitter
// slots and their messages, out-of-range slots, and action_effect.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "room/particles/particle_actions.h"
#include "room/particles/particle_effects.h"
#include "room/particles/particle_system.h"
#include "value/code_main.h"
#include "layer_test_support.h"

namespace {

using test_support::Real;

// Runs each action routine through Act with plain numbers, then reads the outcome back through the
// slot lookups, the particle tables and the last error. The system, the slots and the relative
// flag are all global, so SetUp empties the tables and slots before each test, and TearDown puts
// back what a test may have changed.
class ParticleActionTest : public layer_test::LayerTest {
protected:
    void SetUp() override {
        LayerTest::SetUp();
        g_NewRuntime = false;
        Particle_Init();
        ActionParticles_Reset();
    }
    void TearDown() override {
        // Cleared here as well, so a test that stops between setting and clearing the flag cannot
        // shift positions in the next one.
        g_ActionRelative = false;
        Particle_Init();
        LayerTest::TearDown();
    }
    // Calls the routine with the values as reals and with self standing in for other too. The
    // result starts out undefined and must still be so afterwards, so every call also checks that
    // the action returns nothing.
    void Act(void (*routine)(RValue&, CInstance*, CInstance*, int, RValue*), std::vector<double> values,
             CInstance* self = nullptr) {
        std::vector<RValue> args;
        for (double v : values) args.push_back(Real(v));
        RValue r{};
        r.kind = KIND_UNDEFINED;
        routine(r, self, self, static_cast<int>(args.size()), args.data());
        EXPECT_EQ(RValue_Kind(r), KIND_UNDEFINED);
    }
};

TEST_F(ParticleActionTest, TypeSlotsAreMadeOnFirstUseAndForgottenByCreate) {
    // Nothing has been created yet: setting a life on slot 0 must make both the shared system and
    // the type.
    Act(F_ActionPartTypeLife, {0, 20, 40});
    ASSERT_GE(ActionParticles_System(), 0);
    const int32_t type = ActionParticles_TypeSlot(0);
    ASSERT_TRUE(PartTypeExists(type));
    EXPECT_EQ(PartType_Get(type)->lifeMin, 20);
    Act(F_ActionPartTypeCreate, {3, 4, -1, 0.5, 1, 0.1});
    const int32_t three = ActionParticles_TypeSlot(3);
    // Creating slot 3 again retunes the type it already holds: the id stays and the shape goes
    // from 4 to 5.
    Act(F_ActionPartTypeCreate, {3, 5, -1, 0.5, 1, 0.1});
    EXPECT_EQ(ActionParticles_TypeSlot(3), three);
    EXPECT_EQ(PartType_Get(three)->shape, 5);
    // The last value is friction, stored as a negative speed increment: 0.1 becomes -0.1.
    Act(F_ActionPartTypeSpeed, {1, 2, 4, 0, 360, 0.1});
    EXPECT_FLOAT_EQ(PartType_Get(ActionParticles_TypeSlot(1))->speedIncr, -0.1f);
    EXPECT_FLOAT_EQ(PartType_Get(ActionParticles_TypeSlot(1))->dirMax, 360.0f);
    // Type slots 5 and 6 have not been used, so the step and death types both come out as -1.
    Act(F_ActionPartTypeSecondary, {0, 5, 1, 6, 1});
    EXPECT_EQ(PartType_Get(type)->stepType, -1);
    EXPECT_EQ(PartType_Get(type)->deathType, -1);
    Act(F_ActionPartTypeColour, {0, 0, 0xFF, 0xFF00, 1, 0});
    EXPECT_EQ(PartType_Get(type)->colourMode, 5);
    Act(F_ActionPartTypeColour, {0, 1, 0xFF, 0xFF00, 1, 0});
    EXPECT_EQ(PartType_Get(type)->colourMode, 1);
    Act(F_ActionPartSystCreate, {7});
    EXPECT_EQ(ActionParticles_TypeSlot(3), -1);
    EXPECT_TRUE(PartTypeExists(three));  // forgotten, not destroyed
    EXPECT_FLOAT_EQ(PartSystem_Get(ActionParticles_System())->depth, 7.0f);
}

TEST_F(ParticleActionTest, EmittersNeedCreatingFirst) {
    // Emitter slot 0 is in range but empty; unlike a type slot, it is not filled on first use.
    Act(F_ActionPartEmitBurst, {0, 0, 10});
    EXPECT_NE(LastError().find("The particle emitter must first be created."), std::string::npos);
    Act(F_ActionPartTypeLife, {0, 50, 50});
    Act(F_ActionPartEmitCreate, {0, 0, 0, 10, 0, 10});
    const int32_t emitter = ActionParticles_EmitterSlot(0);
    Act(F_ActionPartEmitCreate, {0, 1, 5, 10, 5, 10});
    EXPECT_EQ(ActionParticles_EmitterSlot(0), emitter);
    Act(F_ActionPartEmitBurst, {0, 0, 10});
    EXPECT_EQ(PartParticlesCount(ActionParticles_System()), 10);
    // Streaming only sets the emitter up; the update emits. The ten burst particles live 50 steps,
    // so 10 + 2 = 12.
    Act(F_ActionPartEmitStream, {0, 0, 2});
    PartSystemUpdate(ActionParticles_System());
    EXPECT_EQ(PartParticlesCount(ActionParticles_System()), 12);
    Act(F_ActionPartSystClear, {});
    EXPECT_EQ(PartParticlesCount(ActionParticles_System()), 0);
    Act(F_ActionPartEmitDestroy, {0});
    Act(F_ActionPartEmitBurst, {0, 0, 5});
    EXPECT_NE(LastError().find("The particle emitter must first be created."), std::string::npos);
    Act(F_ActionPartSystDestroy, {});
    EXPECT_EQ(ActionParticles_System(), -1);
}

TEST_F(ParticleActionTest, SlotsOutsideTheTablesAreReported) {
    // The values just outside each end of 0 to 15, and one far beyond.
    for (double slot : {-1.0, 16.0, 1e6}) {
        Act(F_ActionPartTypeLife, {slot, 1, 2});
        EXPECT_NE(LastError().find("between 0 and 15"), std::string::npos) << slot;
        Act(F_ActionPartEmitCreate, {slot, 0, 0, 1, 0, 1});
        EXPECT_NE(LastError().find("between 0 and 15"), std::string::npos) << slot;
        // Here the emitter slot is the second argument; type slot 0 is valid, so the report
        // concerns the emitter.
        Act(F_ActionPartEmitBurst, {0, slot, 1});
        EXPECT_NE(LastError().find("between 0 and 15"), std::string::npos) << slot;
    }
    // No refused call may leave a type behind, not even for the valid type slot 0 in the bursts.
    EXPECT_EQ(PartType_Count(), 0);
}

TEST_F(ParticleActionTest, EffectIsRelativeToSelfWhenTheFlagIsSet) {
    CInstance* self = NewInstance(100001);
    self->i_x = 40;
    self->i_y = 50;
    g_ActionRelative = true;
    // Relative to self at (40, 50), the offsets 1 and 2 give (41, 52). The last argument picks the
    // system, 1 for below and 0 for above, so each effect is the first particle in its own system.
    Act(F_ActionEffect, {6, 1, 2, 1, 0xFF, 1}, self);
    const SParticle& p = PartSystem_Get(Effect_BelowSystem())->particles[0];
    EXPECT_FLOAT_EQ(p.x, 41.0f);
    EXPECT_FLOAT_EQ(p.y, 52.0f);
    g_ActionRelative = false;
    Act(F_ActionEffect, {6, 1, 2, 1, 0xFF, 0}, self);
    EXPECT_FLOAT_EQ(PartSystem_Get(Effect_AboveSystem())->particles[0].x, 1.0f);
}

// A game that destroys systems and types by id (a clean-up loop over small
// ids), or ends, takes the actions' own with them: the actions let go and
// make theirs again, and never fill or retune what the game makes next in
// those slots.
TEST_F(ParticleActionTest, TheActionsLetGoOfDestroyedSystemsAndTypes) {
    Act(F_ActionPartTypeLife, {0, 20, 40});
    Act(F_ActionPartEmitCreate, {0, 0, 0, 10, 0, 10});
    ASSERT_GE(ActionParticles_EmitterSlot(0), 0);
    // Eight ids are enough to cover the one system and one type made above; the emitter goes with
    // its system.
    for (int32_t i = 0; i < 8; ++i) {
        PartSystemDestroy(i);
        PartTypeDestroy(i);
    }
    EXPECT_EQ(ActionParticles_System(), -1);
    EXPECT_EQ(ActionParticles_TypeSlot(0), -1);
    EXPECT_EQ(ActionParticles_EmitterSlot(0), -1);
    // Made before the actions run again, so the game's system and type take the lowest free slots,
    // the very ids the actions held. A remembered id would now hit them.
    const int32_t gameSystem = PartSystemCreate(-1, true);
    const int32_t gameType = PartTypeCreate();
    // A life of 500 is the marker: the action's 20 to 40 would overwrite it if it retuned this
    // type.
    PartTypeSetLife(gameType, 500, 500);
    Act(F_ActionPartTypeLife, {0, 20, 40});
    Act(F_ActionPartEmitCreate, {0, 0, 0, 10, 0, 10});
    Act(F_ActionPartEmitBurst, {0, 0, 10});
    EXPECT_NE(ActionParticles_System(), gameSystem);
    EXPECT_NE(ActionParticles_TypeSlot(0), gameType);
    EXPECT_EQ(PartParticlesCount(gameSystem), 0);
    EXPECT_EQ(PartParticlesCount(ActionParticles_System()), 10);
    EXPECT_EQ(PartType_Get(gameType)->lifeMax, 500);

    // The game's end (or restart) releases the tables: nothing is kept.
    Particle_Init();
    // The slots are not reset separately here, so releasing the tables alone must make the actions
    // forget them.
    EXPECT_EQ(ActionParticles_System(), -1);
    EXPECT_EQ(ActionParticles_TypeSlot(0), -1);
    EXPECT_EQ(ActionParticles_EmitterSlot(0), -1);
}

}  // namespace
