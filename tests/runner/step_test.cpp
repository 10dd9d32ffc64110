// One step of the game: the order of its phases, the stop after a phase that
// asks for another room, alarms, motion, creation passes, the image animation
// and the flush of pending instance changes.
#include "world/instance/change_lists.h"
#include "runner/loop_test_support.h"

using namespace loop_test;
using namespace object_test;

namespace {

class StepTest : public LoopTest {};

}  // namespace

// Unit 1 begin step, 2 alarm 0, 3 step, 4 end step, 5 a timeline moment.
TEST_F(StepTest, PhasesRunInTheirFixedOrder) {
    GameTimeline tl;
    tl.name = "tl_a";
    tl.moments = {{0, 5}};
    writer.addTimeline(tl);
    const int a = writer.addObject(
        Obj("A", -1, {{EVENT_STEP, 1, 1}, {EVENT_ALARM, 0, 2}, {EVENT_STEP, 0, 3}, {EVENT_STEP, 2, 4}}));
    writer.addRoom(Room("r0", {At(a, 100001)}));
    ASSERT_TRUE(Start());
    CInstance* inst = Instance_Find(100001);
    ASSERT_NE(inst, nullptr);
    inst->i_timer[0] = 1;
    inst->i_timelineindex = 0;
    inst->i_timelinerunning = true;
    Take();
    Step_SetPhaseObserver(RecordPhase);
    g_DrawEventsEnabled = true;  // the room drawing runs its passes without a device
    DoAStep();
    EXPECT_EQ(TakeUnits(), (std::vector<int>{1, 5, 2, 3, 4}));
    EXPECT_EQ(Phases(), (std::vector<std::string>{"Begin Step", "Network", "Timelines", "Alarms", "Gestures", "Step", "Motion",
                                                  "Other", "Async", "Collisions", "End Step", "Particles", "Draw",
                                                  "Scroll"}));
    EXPECT_EQ(g_StepCounter, 1);
}

// A room change asked for in the step event ends the step after that phase:
// no end step, no drawing, no step count; the tick then enters the room.
TEST_F(StepTest, ARoomChangeEndsTheStepAfterItsPhase) {
    const int a = writer.addObject(Obj("A", -1, {{EVENT_STEP, 0, 3}, {EVENT_STEP, 2, 4}}));
    const int b = writer.addObject(Obj("B", -1, {{EVENT_OTHER, 4, 6}}));
    writer.addRoom(Room("r0", {At(a, 100001)}));
    writer.addRoom(Room("r1", {At(b, 100002)}));
    ASSERT_TRUE(Start());
    Take();
    UnitBody(3) = [](CInstance*, CInstance*) { g_PendingRoomCode = 1; };
    Step_SetPhaseObserver(RecordPhase);
    Tick();
    EXPECT_EQ(Take(), (std::vector<std::pair<int, int32_t>>{{3, 100001}, {6, 100002}}));
    EXPECT_EQ(Phases(), (std::vector<std::string>{"Begin Step", "Network", "Timelines", "Alarms", "Gestures", "Step"}));
    EXPECT_EQ(g_StepCounter, 0);
    EXPECT_EQ(g_CurrentRoomIndex, 1);
    EXPECT_EQ(g_PendingRoomCode, ROOM_NONE);
    EXPECT_EQ(Instance_Find(100001), nullptr);
}

// A step begun with a room change pending runs only up to the begin step.
TEST_F(StepTest, AStepBegunWithARoomChangePendingStopsAfterTheBeginStep) {
    const int a = writer.addObject(Obj("A", -1, {{EVENT_STEP, 1, 1}, {EVENT_STEP, 0, 3}}));
    writer.addRoom(Room("r0", {At(a, 100001)}));
    ASSERT_TRUE(Start());
    Take();
    Step_SetPhaseObserver(RecordPhase);
    g_PendingRoomCode = ROOM_ENDGAME;
    DoAStep();
    // The begin step phase runs, but a pending change gates step events.
    EXPECT_EQ(Phases(), (std::vector<std::string>{"Begin Step"}));
    EXPECT_TRUE(TakeUnits().empty());
}

TEST_F(StepTest, AlarmsCountDownOnlyForObjectsWithThatAlarm) {
    const int a = writer.addObject(Obj("A", -1, {{EVENT_ALARM, 0, 1}, {EVENT_ALARM, 1, 2}, {EVENT_ALARM, 11, 3}}));
    writer.addRoom(Room("r0", {At(a, 100001)}));
    ASSERT_TRUE(Start());
    CInstance* inst = Instance_Find(100001);
    ASSERT_NE(inst, nullptr);
    inst->i_timer[0] = 1;   // fires in the next step
    inst->i_timer[1] = 0;   // becomes -1 without firing
    inst->i_timer[3] = 5;   // no alarm-3 event: unchanged
    inst->i_timer[11] = 2;  // fires in the second step
    Take();
    DoAStep();
    EXPECT_EQ(TakeUnits(), (std::vector<int>{1}));
    EXPECT_EQ(inst->i_timer[0], 0);
    EXPECT_EQ(inst->i_timer[1], -1);
    EXPECT_EQ(inst->i_timer[3], 5);
    EXPECT_EQ(inst->i_timer[11], 1);
    DoAStep();
    EXPECT_EQ(TakeUnits(), (std::vector<int>{3}));
    EXPECT_EQ(inst->i_timer[0], -1);
    EXPECT_EQ(inst->i_timer[11], 0);
    DoAStep();
    EXPECT_TRUE(TakeUnits().empty()) << "an alarm at 0 fires once";
}

// An instance created by a step event is skipped by that event's dispatch;
// the later phases of the same step (motion, end step) take it in.
TEST_F(StepTest, AnInstanceMadeDuringTheStepIsSkippedByThatPhaseOnly) {
    const int b = writer.addObject(Obj("B", -1, {{EVENT_STEP, 0, 2}, {EVENT_STEP, 2, 4}}));
    const int a = writer.addObject(Obj("A", -1, {{EVENT_STEP, 0, 1}}));
    writer.addRoom(Room("r0", {At(a, 100001)}));
    ASSERT_TRUE(Start());
    CInstance* made = nullptr;
    UnitBody(1) = [&](CInstance*, CInstance*) {
        if (made != nullptr) return;
        made = g_pCurrentRoom->CreateInstance(b, 10, 20);
        made->i_hspeed = 3;
        made->i_vspeed = -1;
    };
    Take();
    DoAStep();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(TakeUnits(), (std::vector<int>{1, 4}));
    EXPECT_EQ(made->i_x, 13.0f);
    EXPECT_EQ(made->i_y, 19.0f);
    DoAStep();
    EXPECT_EQ(TakeUnits(), (std::vector<int>{2, 1, 4}));
    EXPECT_EQ(made->i_x, 16.0f);
    EXPECT_EQ(made->i_y, 18.0f);
    EXPECT_EQ(made->i_xprevious, 13.0f);
    EXPECT_EQ(made->i_yprevious, 19.0f);
}

// Unit 7 is the animation end event (Other 7).
TEST_F(StepTest, ImageIndexWrapsWithAnAnimationEnd) {
    const int a = writer.addObject(Obj("A", -1, {{EVENT_OTHER, 7, 7}}));
    writer.addRoom(Room("r0", {At(a, 100001)}));
    ASSERT_TRUE(Start());
    CInstance* inst = Instance_Find(100001);
    ASSERT_NE(inst, nullptr);
    g_InstanceLinks.spriteFrameCount = [](int32_t sprite) { return sprite == 0 ? 4 : -1; };
    struct Case {
        int32_t sprite;
        float index, speed, after;
        bool animationEnd;
    };
    const Case cases[] = {
        {0, 3.5f, 1.0f, 0.5f, true},    // 4.5 wraps
        {0, 2.0f, 1.0f, 3.0f, false},
        {0, -0.5f, 0.0f, 3.5f, true},   // below 0 wraps up
        {0, 0.5f, -1.0f, 3.5f, true},
        {-1, 0.0f, 1.0f, 1.0f, true},   // no sprite: no frames, an end every step
        {-1, -0.5f, 0.0f, -0.5f, true},
    };
    for (const Case& c : cases) {
        inst->i_spriteindex = c.sprite;
        inst->i_imageindex = c.index;
        inst->i_imagespeed = c.speed;
        Take();
        AdvanceImageIndex(inst);
        EXPECT_FLOAT_EQ(inst->i_imageindex, c.after) << c.index << " by " << c.speed;
        EXPECT_EQ(TakeUnits(), c.animationEnd ? std::vector<int>{7} : std::vector<int>{}) << c.index;
    }
}

TEST_F(StepTest, PendingDepthAndObjectChangesAreAppliedAfterThePhase) {
    const int a = writer.addObject(Obj("A", -1, {{EVENT_STEP, 0, 1}}));
    const int b = writer.addObject(Obj("B"));
    writer.addRoom(Room("r0", {At(a, 100001), At(a, 100002), At(a, 100003)}));
    ASSERT_TRUE(Start());
    CInstance* first = Instance_Find(100001);
    CInstance* third = Instance_Find(100003);
    UnitBody(1) = [&](CInstance* self, CInstance*) {
        if (self == first) {
            self->i_depth = 10;
            ChangeList_Add(&g_DepthChangeList, self);
        } else if (self == third) {
            self->ChangeObject(b);
        }
    };
    DoAStep();
    std::vector<int32_t> order;
    for (CInstance* i = g_pCurrentRoom->m_lists.activeFirst; i != nullptr; i = i->m_pNext) order.push_back(i->i_id);
    EXPECT_EQ(order, (std::vector<int32_t>{100002, 100003, 100001}));
    EXPECT_EQ(g_DepthChangeList.count, 0);
    EXPECT_EQ(g_ObjectChangeList.count, 0);
    ASSERT_NE(Object_Get(b)->m_instances.m_pFirst, nullptr);
    EXPECT_EQ(Object_Get(b)->m_instances.m_pFirst->m_pItem, third);
    Take();
    DoAStep();
    // The object's own instances, oldest first; the changed one has no step event now.
    EXPECT_EQ(SelvesRun(), (std::vector<int32_t>{100001, 100002}));
}
