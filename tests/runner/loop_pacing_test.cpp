// Frame pacing with the real clock: the tick waits out each frame through the
// sleep-and-spin wait.
#include <algorithm>
#include <cstdint>

#include "foundation/timing.h"
#include "runner/loop_test_support.h"
#include "runner/startup.h"

using namespace loop_test;
using namespace object_test;

namespace {

class LoopPacingTest : public LoopTest {};

TEST_F(LoopPacingTest, ThirtyFramesASecondTakeAThirtiethEachWithTheSleepMargin) {
    writer.addRoom(Room("r0"));
    ASSERT_TRUE(Start());
    const int32_t margin = Timing_GetSleepMargin();
    Timing_SetSleepMargin(10);
    g_MainLoopLinks.wait = Timing_Wait;
    g_MainLoop.timingMethod = 1;  // sleep pacing, no vertical sync
    EnterMainLoop();
    Tick();  // the first frame starts from entering the loop
    constexpr int kFrames = 5;
    // Well under a 60 fps pace would mean no wait. A loaded machine can only
    // make frames late, so the upper bound holds for the quickest of a few
    // measurements, and every one of them keeps the lower bound. Frames are
    // measured between the ends of their waits, as the loop's own clock
    // runs: the work a frame does after its wait is taken off the next wait,
    // so a window that opens after that work sees too short a frame (by
    // 20 ms once an earlier test had wired the engine).
    int64_t quickest = INT64_MAX;
    for (int round = 0; round < 8 && quickest > 33333 + 15000; ++round) {
        const int64_t t0 = g_FrameClock.lastFrameEnd;
        for (int i = 0; i < kFrames; ++i) Tick();
        const int64_t per = (g_FrameClock.lastFrameEnd - t0) / kFrames;
        EXPECT_GE(per, 33333 - 1000);
        quickest = std::min(quickest, per);
    }
    Timing_SetSleepMargin(margin);
    EXPECT_LE(quickest, 33333 + 15000);
}

}  // namespace
