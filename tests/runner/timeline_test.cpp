// Timelines: the moment lookups and edits, the timeline table, the TMLN
// chunk read from a written game (and refused when damaged), and the
// timeline phase of the step.
#include <chrono>
#include <cmath>

#include "runner/engine_wire.h"
#include "value/abi/runtime_error.h"
#include "vm/script.h"
#include "runner/loop_test_support.h"

using namespace loop_test;
using namespace object_test;

namespace {

class TimelineTest : public LoopTest {};

// A timeline with script moments at the steps.
void Fill(CTimeLine& t, std::initializer_list<int32_t> steps) {
    int s = 0;
    for (int32_t step : steps) t.AddMomentScript(step, s++);
}

std::vector<int32_t> Steps(const CTimeLine& t) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < t.GetMomentCount(); ++i) out.push_back(t.GetMomentTime(i));
    return out;
}

}  // namespace

TEST(TimelineMoments, LookupsOnStepsZeroTenTwenty) {
    CTimeLine t;
    Fill(t, {0, 10, 20});
    const std::pair<double, int32_t> atOrAfter[] = {{10, 1}, {10.5, 2}, {25, 3}, {-5, 0}, {0, 0}, {NAN, 3}};
    for (const auto& [position, index] : atOrAfter) EXPECT_EQ(t.FindMomentAtOrAfter(position), index) << position;
    const std::pair<double, int32_t> before[] = {{9.9, 0}, {-1, -1}, {20, 2}, {1000, 2}, {10, 1}, {NAN, -1}};
    for (const auto& [position, index] : before) EXPECT_EQ(t.FindMomentBefore(position), index) << position;
    EXPECT_EQ(t.FindMoment(10), 1);
    EXPECT_EQ(t.FindMoment(11), -1);
    EXPECT_EQ(t.GetMomentTime(7), 0);
    EXPECT_EQ(t.GetEvent(-1), 0u);
    CTimeLine empty;
    EXPECT_EQ(empty.FindMomentAtOrAfter(3), 0);
    EXPECT_EQ(empty.FindMomentBefore(3), -1);
}

// A timeline built moment by moment in order, and cleared from its last
// moment, takes time in proportion to its moments (100,000 added in order
// took 3.2 s when each lookup walked the moments).
TEST(TimelineMoments, ManyMomentsAddedInOrderAndClearedQuickly) {
    constexpr int32_t kMoments = 100000;
    CTimeLine t;
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < kMoments; ++i) t.AddMomentScript(2 * i, 0);
    for (int32_t i = 0; i < kMoments; i += 1000) t.AddMomentScript(2 * i + 1, 1);  // between two
    ASSERT_EQ(t.GetMomentCount(), kMoments + kMoments / 1000);
    EXPECT_EQ(t.FindMoment(2001), 1002);  // after 0, 1, 2, 4, ..., 2000
    EXPECT_EQ(t.FindMomentAtOrAfter(2000.5), 1002);
    EXPECT_EQ(t.FindMomentBefore(2000.5), 1001);
    for (int32_t i = 2 * kMoments; i >= 0; --i) t.ClearMoment(i);
    EXPECT_EQ(t.GetMomentCount(), 0);
    // (far above the time of lookups that halve and moves of whole blocks,
    // under the sanitizers on a loaded machine; far below a walk per lookup)
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST(TimelineMoments, AddSetAndClearMoments) {
    CTimeLine t;
    Fill(t, {0, 10, 20});
    t.AddMomentScript(15, 7);
    EXPECT_EQ(Steps(t), (std::vector<int32_t>{0, 10, 15, 20}));
    EXPECT_EQ(CTimeLine::ScriptOf(t.GetEvent(2)), 7);
    t.AddMomentScript(10, 9);  // the step exists: nothing
    EXPECT_EQ(Steps(t), (std::vector<int32_t>{0, 10, 15, 20}));
    EXPECT_EQ(CTimeLine::ScriptOf(t.GetEvent(1)), 1);
    t.SetMomentScript(10, 9);
    EXPECT_TRUE(CTimeLine::IsScript(t.GetEvent(1)));
    EXPECT_EQ(CTimeLine::ScriptOf(t.GetEvent(1)), 9);
    t.AddMomentScript(-3, 4);
    EXPECT_EQ(Steps(t), (std::vector<int32_t>{-3, 0, 10, 15, 20}));
    t.ClearMoment(10);
    EXPECT_EQ(Steps(t), (std::vector<int32_t>{-3, 0, 15, 20}));
    t.ClearMoment(5);
    t.ClearMoment(99);
    EXPECT_EQ(Steps(t), (std::vector<int32_t>{-3, 0, 15, 20}));
    t.AddMoment(16);  // an empty event
    EXPECT_EQ(Steps(t), (std::vector<int32_t>{-3, 0, 15, 16, 20}));
    EXPECT_FALSE(CTimeLine::IsScript(t.GetEvent(3)));
    EXPECT_NE(CTimeLine::EventOf(t.GetEvent(3)), nullptr);
    t.ClearMoment(16);
    t.Clear();
    EXPECT_EQ(t.GetMomentCount(), 0);
}

TEST_F(TimelineTest, TheTableAddsFindsAndDeletes) {
    for (int i = 0; i < 4; ++i) writer.addTimeline({"tl_" + std::to_string(i), {{0, 1}}});
    writer.addRoom(Room("r0"));
    ASSERT_TRUE(Start());
    EXPECT_EQ(TimeLine_Count(), 4);
    EXPECT_EQ(TimeLine_Add(), 4);
    EXPECT_STREQ(TimeLine_GetName(4), "__newtimeline4");
    EXPECT_STREQ(TimeLine_GetName(-1), "<undefined>");
    EXPECT_STREQ(TimeLine_GetName(5), "<undefined>");
    EXPECT_EQ(TimeLine_Find("tl_2"), 2);
    EXPECT_TRUE(TimeLine_Delete(1));
    EXPECT_FALSE(TimeLine_Delete(9));
    EXPECT_FALSE(TimeLine_Delete(-1));
    EXPECT_EQ(TimeLine_Find("tl_1"), -1);
    EXPECT_EQ(TimeLine_Find("tl_2"), 1) << "later timelines move down";
    EXPECT_EQ(TimeLine_Count(), 4);
    EXPECT_FALSE(TimeLine_Exists(4));
    EXPECT_EQ(TimeLine_Get(4), nullptr);
}

// Moments from the file run their code with the timeline as event object,
// type 100000 and the step as subtype; a file that lists moments out of order
// gets them in order.
TEST_F(TimelineTest, MomentsFromTheFileRunInStepOrder) {
    writer.addTimeline({"tl_empty", {}});
    writer.addTimeline({"tl_a", {{2, 3}, {0, 1}, {1, -1}, {1, 2}}});
    const int o = writer.addObject(Obj("O"));
    writer.addRoom(Room("r0", {At(o, 100001)}));
    ASSERT_TRUE(Start());
    CTimeLine* t = TimeLine_Get(1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Steps(*t), (std::vector<int32_t>{0, 1, 1, 2}));
    EXPECT_STREQ(TimeLine_GetName(1), "tl_a");
    CInstance* inst = Instance_Find(100001);
    inst->i_timelineindex = 1;
    inst->i_timelinerunning = true;
    inst->i_timelinespeed = 3;
    Take();
    DoAStep();
    ASSERT_EQ(Runs().size(), 3u);
    const int units[] = {1, 2, 3};
    const int32_t steps[] = {0, 1, 2};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Runs()[i].unit, units[i]);
        EXPECT_EQ(Runs()[i].context.type, EVENT_TYPE_TIMELINE);
        EXPECT_EQ(Runs()[i].context.object, 1);
        EXPECT_EQ(Runs()[i].context.subtype, steps[i]);
    }
    EXPECT_FLOAT_EQ(inst->i_timelineposition, 3.0f);
    EXPECT_FLOAT_EQ(inst->i_timelinepositionprevious, 0.0f);
}

// An error inside a moment is reported for its timeline and step; the
// report takes the timeline's name through the program's own wiring.
TEST_F(TimelineTest, AnErrorInAMomentNamesItsTimeline) {
    Engine_Wire();
    writer.addTimeline({"tl_other", {}});
    writer.addTimeline({"tl_boss", {{3, 1}}});
    const int o = writer.addObject(Obj("O"));
    writer.addRoom(Room("r0", {At(o, 100001)}));
    ASSERT_TRUE(Start());
    CInstance* inst = Instance_Find(100001);
    inst->i_timelineindex = 1;
    inst->i_timelinerunning = true;
    inst->i_timelinespeed = 4;
    UnitBody(1) = [](CInstance*, CInstance*) { Error_Show_Action("the boss is missing", false); };
    log.text.clear();
    DoAStep();
    EXPECT_TRUE(log.has("ERROR in\naction number 1\nat time step3\nof time line tl_boss:\n\n\nthe boss is missing"))
        << log.text;
}

TEST_F(TimelineTest, ThePhaseFollowsSpeedPositionAndLooping) {
    const int script = writer.addScript("scr_moment", 9);
    writer.addTimeline({"tl", {{0, 1}, {2, 2}, {3, 3}, {4, 4}, {10, 5}}});
    const int o = writer.addObject(Obj("O"));
    writer.addRoom(Room("r0", {At(o, 100001)}));
    ASSERT_TRUE(Start());
    CInstance* inst = Instance_Find(100001);
    inst->i_timelineindex = 0;
    // Not running: no moment, no movement.
    Take();
    DoAStep();
    EXPECT_TRUE(TakeUnits().empty());
    EXPECT_EQ(inst->i_timelineposition, 0.0f);

    inst->i_timelinerunning = true;
    DoAStep();  // speed 1 at 0: the moment at 0, then position 1
    EXPECT_EQ(TakeUnits(), (std::vector<int>{1}));
    EXPECT_EQ(inst->i_timelineposition, 1.0f);

    // Speed 0 and the game moved the position from 2 to 5: moments 2, 3, 4.
    inst->i_timelinespeed = 0;
    inst->i_timelinepositionprevious = 2;
    inst->i_timelineposition = 5;
    DoAStep();
    EXPECT_EQ(TakeUnits(), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(inst->i_timelineposition, 5.0f);

    // Backwards from 4 by 2: the moments at 4 and 3, down to (not with) 2.
    inst->i_timelinespeed = -2;
    inst->i_timelineposition = 4;
    DoAStep();
    EXPECT_EQ(TakeUnits(), (std::vector<int>{4, 3}));
    EXPECT_EQ(inst->i_timelineposition, 2.0f);

    // Looping: past the last moment (10) back to 0; backwards below 0 to 10.
    inst->i_timelineloop = true;
    inst->i_timelinespeed = 1;
    inst->i_timelineposition = 10;
    DoAStep();
    EXPECT_EQ(TakeUnits(), (std::vector<int>{5}));
    EXPECT_EQ(inst->i_timelineposition, 0.0f);
    inst->i_timelinespeed = -1;
    inst->i_timelineposition = 0;
    DoAStep();  // down to (not with) the first moment at or after -1: none
    EXPECT_TRUE(TakeUnits().empty());
    EXPECT_EQ(inst->i_timelineposition, 10.0f);

    // A moment that moves the position keeps its move; a script moment runs
    // the script with the timeline context.
    inst->i_timelineloop = false;
    inst->i_timelinespeed = 1;
    inst->i_timelineposition = 2;
    UnitBody(2) = [](CInstance* self, CInstance*) { self->i_timelineposition = 7; };
    TimeLine_Get(0)->AddMomentScript(7, script);
    DoAStep();
    EXPECT_EQ(TakeUnits(), (std::vector<int>{2}));
    EXPECT_EQ(inst->i_timelineposition, 7.0f);
    DoAStep();
    ASSERT_EQ(Runs().size(), 1u);
    EXPECT_EQ(Runs()[0].unit, 9);
    EXPECT_EQ(Runs()[0].context.type, EVENT_TYPE_TIMELINE);
    EXPECT_EQ(Runs()[0].context.subtype, 7);
    Take();

    // A moment that deletes its own timeline ends the walk safely.
    inst->i_timelineposition = 0;
    inst->i_timelinespeed = 20;
    inst->i_timelineloop = true;
    UnitBody(1) = [](CInstance*, CInstance*) { TimeLine_Delete(0); };
    DoAStep();
    EXPECT_EQ(TakeUnits(), (std::vector<int>{1}));
    EXPECT_EQ(TimeLine_Count(), 0);
    EXPECT_EQ(inst->i_timelineposition, 20.0f);
}

TEST_F(TimelineTest, DamagedTimelineChunksAreRefused) {
    writer.addTimeline({"tl_a", {{0, 1}, {5, 2}}});
    writer.addRoom(Room("r0"));
    const std::vector<uint8_t> good = writer.build();
    // Find the chunk: its payload's count word and the entry offset.
    size_t at = 8;
    while (at + 8 <= good.size() && std::string(good.begin() + at, good.begin() + at + 4) != "TMLN") {
        at += 8 + loader_test::GetU32(good, at + 4);
    }
    ASSERT_LT(at + 8, good.size());
    const size_t payload = at + 8;
    const uint32_t entry = loader_test::GetU32(good, payload + 4);
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    };
    const Case cases[] = {
        {"count beyond the chunk", payload, 0x40000000u},
        {"entry outside the file", payload + 4, 0xFFFFFFF0u},
        {"name outside the file", entry, 0xFFFFFFF0u},
        {"moment count beyond the file", entry + 4, 0x20000000u},
        {"action list outside the file", entry + 12, 0xFFFFFF00u},
    };
    for (const Case& c : cases) {
        bytes = good;
        loader_test::PutU32(bytes, c.at, c.value);
        log.text.clear();
        TimeLine_Free();
        EXPECT_FALSE(LoadBytes()) << c.what;
        EXPECT_TRUE(log.has("TMLN")) << c.what << ": " << log.text;
        EXPECT_EQ(TimeLine_Count(), 0) << c.what;
    }
    // An empty entry leaves its index empty.
    bytes = good;
    loader_test::PutU32(bytes, payload + 4, 0);
    ASSERT_TRUE(LoadBytes());
    EXPECT_EQ(TimeLine_Count(), 1);
    EXPECT_FALSE(TimeLine_Exists(0));
}
