// The collision-event phase inside the step, with the collision tree and
// with the pairwise list walk: once per pair against twice for an object
// colliding with itself, the solid rule, instances destroyed or made by the
// events, pairs that keep colliding while standing still, and no phase in a
// step whose physics world stepped.
#include "loop_test_support.h"
#include "room/collision/collision_events.h"
#include "room/collision/collision_queries.h"
#include "room/collision/collision_tree.h"
#include "room/collision_test_support.h"
#include "runner/options.h"
#include "builtins/instance/instance_commands.h"

using namespace loop_test;
using object_test::UnitBody;

namespace {

class CollisionEventTest : public LoopTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        LoopTest::SetUp();
        Sprite_LinkInstances(g_InstanceLinks);
        Collision_LinkInstances(g_InstanceLinks);
        Collision_LinkBuiltinVariables(g_BuiltinVariableLinks);
    }
    void TearDown() override {
        LoopTest::TearDown();
        CollisionTree_Free();
        CollisionEvents_Free();
        Sprite_FreeAll();
        g_StepRoomPhysicsWorld = nullptr;
    }
    // Loads and starts the game with the tree model of the parameter; every
    // object draws a 16 x 16 box sprite (origin in the middle) unless it
    // has a sprite of its own.
    bool StartGame() {
        if (!LoadGame()) return false;
        g_SwitchHeadless = false;
        g_SwitchNoErrors = true;
        if (GetParam()) g_Options.flags |= OPTION_COLLISION_TREE | OPTION_ROUND_BOXES;
        sprite = collision_test::AddSprite(collision_test::Square(16));
        for (int32_t o = 0; o < g_ObjectSlotCount; ++o)
            if (CObject* object = Object_Get(o); object != nullptr && object->m_spriteIndex < 0) object->m_spriteIndex = sprite;
        if (!Script_Prepare() || !Object_Prepare() || !TimeLine_Prepare()) return false;
        g_EngineFlags.running = true;
        return GameStart();
    }
    static CInstance* I(int32_t id) { return Instance_Find(id); }
    int sprite = -1;
};

TEST_P(CollisionEventTest, APairRunsItsEventsOnceWithTheTreeAndTwicePerInstanceForOneObjectWithout) {
    const int c = writer.addObject(Obj("obj_c", -1, {{EVENT_COLLISION, 0, 1}}));
    writer.addRoom(Room("r0", {At(c, 100001, 100, 100), At(c, 100002, 105, 100)}));
    ASSERT_TRUE(StartGame());
    I(100001)->SetHSpeed(1);
    I(100002)->SetHSpeed(1);
    Take();
    DoAStep();
    const auto first = Take();
    if (GetParam()) {
        // The instance that moved last searches first.
        EXPECT_EQ(first, (std::vector<std::pair<int, int32_t>>{{1, 100002}, {1, 100001}}));
    } else {
        EXPECT_EQ(first, (std::vector<std::pair<int, int32_t>>{{1, 100001}, {1, 100002}, {1, 100002}, {1, 100001}}));
    }
    // Standing still they keep colliding.
    I(100001)->SetHSpeed(0);
    I(100002)->SetHSpeed(0);
    DoAStep();
    EXPECT_EQ(Take().size(), GetParam() ? 2u : 4u);
    DoAStep();
    EXPECT_EQ(Take().size(), GetParam() ? 2u : 4u);
}

TEST_P(CollisionEventTest, TwoObjectsEachRunTheirOwnEventOnce) {
    const int a = writer.addObject(Obj("obj_a", -1, {{EVENT_COLLISION, 1, 2}}));
    const int b = writer.addObject(Obj("obj_b", -1, {{EVENT_COLLISION, 0, 3}}));
    writer.addRoom(Room("r0", {At(a, 100001, 100, 100), At(b, 100002, 110, 100), At(b, 100003, 300, 300)}));
    ASSERT_TRUE(StartGame());
    Take();
    std::vector<int32_t> others;
    UnitBody(2) = [&](CInstance*, CInstance* other) { others.push_back(other->i_id); };
    DoAStep();
    auto runs = TakeUnits();
    std::sort(runs.begin(), runs.end());
    EXPECT_EQ(runs, (std::vector<int>{2, 3}));
    EXPECT_EQ(others, (std::vector<int32_t>{100002}));
}

TEST_P(CollisionEventTest, SolidPairsArePutBackBeforeTheEventsAndAgainWhenStillOverlapping) {
    datafile::GameObject wall = Obj("obj_wall");
    wall.solid = true;
    const int w = writer.addObject(wall);
    const int ball = writer.addObject(Obj("obj_ball", -1, {{EVENT_COLLISION, 0, 4}}));
    writer.addRoom(Room("r0", {At(w, 100001, 200, 100), At(ball, 100002, 176, 100)}));
    ASSERT_TRUE(StartGame());
    CInstance* b = I(100002);
    b->SetHSpeed(10);
    float seen = 0.0f;
    UnitBody(4) = [&](CInstance* self, CInstance*) { seen = self->i_x; };
    Take();
    DoAStep();  // 176 -> 186: boxes 178..193 and 192..207 overlap
    EXPECT_EQ(TakeUnits(), (std::vector<int>{4}));
    EXPECT_EQ(seen, 176.0f);       // put back before the event
    EXPECT_EQ(b->i_x, 176.0f);     // moved by its speed, still overlapping, put back again
    EXPECT_EQ(I(100001)->i_x, 200.0f);
    // An event that turns the ball around lets it leave.
    UnitBody(4) = [&](CInstance* self, CInstance*) { self->SetHSpeed(-10); };
    DoAStep();
    EXPECT_EQ(TakeUnits(), (std::vector<int>{4}));
    EXPECT_EQ(b->i_x, 166.0f);
}

TEST_P(CollisionEventTest, InstancesDestroyedByAnEarlierPairAreSkipped) {
    const int a = writer.addObject(Obj("obj_a", -1, {{EVENT_COLLISION, 1, 2}}));
    const int b = writer.addObject(Obj("obj_b"));
    writer.addRoom(Room("r0", {At(a, 100001, 100, 100), At(b, 100002, 104, 100), At(b, 100003, 96, 100)}));
    ASSERT_TRUE(StartGame());
    UnitBody(2) = [&](CInstance*, CInstance*) {
        InstanceDestroy(I(100002));
        InstanceDestroy(I(100003));
    };
    Take();
    DoAStep();
    EXPECT_EQ(TakeUnits(), (std::vector<int>{2}));
}

TEST_P(CollisionEventTest, InstancesMadeByACollisionEventWaitForTheNextPhase) {
    const int c = writer.addObject(Obj("obj_c", -1, {{EVENT_COLLISION, 0, 1}}));
    writer.addRoom(Room("r0", {At(c, 100001, 100, 100), At(c, 100002, 105, 100)}));
    ASSERT_TRUE(StartGame());
    int made = 0;
    UnitBody(1) = [&](CInstance* self, CInstance*) {
        if (made++ == 0) InstanceCreate(c, self->i_x, self->i_y);
    };
    Take();
    DoAStep();
    EXPECT_EQ(Take().size(), GetParam() ? 2u : 4u);
    EXPECT_EQ(made, GetParam() ? 2 : 4);
}

TEST_P(CollisionEventTest, NoCollisionPhaseInAStepWhoseWorldStepped) {
    const int c = writer.addObject(Obj("obj_c", -1, {{EVENT_COLLISION, 0, 1}}));
    writer.addRoom(Room("r0", {At(c, 100001, 100, 100), At(c, 100002, 105, 100)}));
    ASSERT_TRUE(StartGame());
    g_StepRoomPhysicsWorld = [](bool) { return true; };
    Take();
    Step_SetPhaseObserver(RecordPhase);
    DoAStep();
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(std::count(Phases().begin(), Phases().end(), std::string("Collisions")), 0);
    EXPECT_EQ(std::count(Phases().begin(), Phases().end(), std::string("Other")), 1);
}

// Only movers are searched: a pair whose event comes through a parent (the
// mover's own parent, or the parent the still object's event names) must
// still be found from the mover's side, and a mover of an object without
// collision events is still found where it went by a later query.
TEST_P(CollisionEventTest, EventsThroughParentsRunWhenOnlyTheChildMoves) {
    // Event on the mover's parent: obj_k1 (parent obj_p1) meets obj_s1.
    const int p1 = writer.addObject(Obj("obj_p1", -1, {{EVENT_COLLISION, 2, 5}}));
    const int k1 = writer.addObject(Obj("obj_k1", p1));
    const int s1 = writer.addObject(Obj("obj_s1"));
    // Event naming the mover's parent: obj_s2's event names obj_p2.
    const int p2 = writer.addObject(Obj("obj_p2"));
    const int k2 = writer.addObject(Obj("obj_k2", p2));
    const int s2 = writer.addObject(Obj("obj_s2", -1, {{EVENT_COLLISION, p2, 6}}));
    const int plain = writer.addObject(Obj("obj_plain"));
    writer.addRoom(Room("r0", {At(s1, 100001, 200, 100), At(k1, 100002, 170, 100), At(s2, 100003, 200, 300),
                               At(k2, 100004, 170, 300), At(plain, 100005, 400, 500)}));
    ASSERT_TRUE(StartGame());
    Take();
    DoAStep();
    EXPECT_TRUE(TakeUnits().empty());
    // 170 -> 185: boxes 177..192 and 192..207 overlap.
    I(100002)->SetHSpeed(15);
    I(100004)->SetHSpeed(15);
    I(100005)->SetHSpeed(10);
    DoAStep();
    auto runs = TakeUnits();
    std::sort(runs.begin(), runs.end());
    EXPECT_EQ(runs, (std::vector<int>{5, 6}));
    EXPECT_EQ(CollisionPoint(nullptr, plain, false, false, nullptr, 415.0f, 500.0f), I(100005));
    EXPECT_EQ(CollisionPoint(nullptr, plain, false, false, nullptr, 395.0f, 500.0f), nullptr);
}

INSTANTIATE_TEST_SUITE_P(TreeAndLists, CollisionEventTest, ::testing::Bool());

class CollisionTreePhaseTest : public CollisionEventTest {};

TEST_P(CollisionTreePhaseTest, WithoutATreeNothingIsRecordedAndPreciseAnimationsStayQueued) {
    const int c = writer.addObject(Obj("obj_c", -1, {{EVENT_COLLISION, 0, 1}}));
    writer.addRoom(Room("r0", {At(c, 100001, 100, 100), At(c, 100002, 105, 100)}));
    ASSERT_TRUE(StartGame());
    Take();
    CollisionTree_Free();
    CollisionEvents();
    EXPECT_TRUE(Take().empty());

    // A still instance with a precise mask of several frames is searched again.
    CollisionTreeBuildFromRoom();
    collision_test::SpriteSpec spec = collision_test::Square(16, collision_test::Kind::Precise);
    spec.frames = 2;
    CInstance* animated = I(100001);
    animated->SetSpriteIndex(collision_test::AddSprite(spec));
    CollisionEvents();
    EXPECT_TRUE(CollisionList_Contains(&g_CollisionToTest, animated));
}

INSTANTIATE_TEST_SUITE_P(Tree, CollisionTreePhaseTest, ::testing::Values(true));

}  // namespace
