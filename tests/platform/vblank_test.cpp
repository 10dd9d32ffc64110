#include "platform/vblank.h"

#include <gtest/gtest.h>
#include <time.h>

#include "foundation/timing.h"

TEST(VBlank, CounterFollowsTheRefreshRate) {
    VBlank_Reset();
    EXPECT_EQ(VBlank_GetRefreshRate(), 60.0f);
    VBlank_SetRefreshRate(0.0f);
    VBlank_SetRefreshRate(-5.0f);
    EXPECT_EQ(VBlank_GetRefreshRate(), 60.0f) << "no rate is no change";
    VBlank_SetRefreshRate(1000.0f);
    int32_t before = VBlank_Counter();
    int64_t t0 = Timing_Time();
    while (Timing_Time() - t0 < 20000) {
    }
    int32_t after = VBlank_Counter();
    EXPECT_GE(after - before, 19);
    // A change of rate keeps the blanks already counted.
    VBlank_SetRefreshRate(1.0f);
    EXPECT_GE(VBlank_Counter(), after);
}

TEST(VBlank, WaitsForTheBlanksSinceTheLastWait) {
    VBlank_Reset();
    VBlank_SetRefreshRate(200.0f);  // 5 ms a blank
    WaitForVBlank(1);
    int64_t lastEnd = Timing_Time();
    for (int n : {1, 4, 10}) {
        WaitForVBlank(n);
        int64_t end = Timing_Time();
        // n blanks counted from the end of the last wait take at least n - 1
        // whole periods.
        EXPECT_GE(end - lastEnd, (n - 1) * 5000) << n;
        EXPECT_LT(end - lastEnd, 2000000) << n;
        lastEnd = Timing_Time();
    }
    // A frame that is already late does not wait at all.
    int64_t t0 = Timing_Time();
    while (Timing_Time() - t0 < 30000) {
    }
    t0 = Timing_Time();
    WaitForVBlank(2);
    EXPECT_LT(Timing_Time() - t0, 5000) << "a wait for two blanks from now would take at least one period";
}

// The wait sleeps up to the blank, whose time the counter's clock gives,
// instead of watching the counter (which kept a core busy for every frame).
TEST(VBlank, TheWaitSleepsUpToTheBlank) {
    VBlank_Reset();
    VBlank_SetRefreshRate(50.0f);  // 20 ms a blank
    WaitForVBlank(1);
    timespec cpu0{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
    const int32_t before = VBlank_Counter();
    WaitForVBlank(2);
    timespec cpu1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
    EXPECT_GE(VBlank_Counter(), before + 1) << "the wait ended before its blank";
    const int64_t spent = (cpu1.tv_sec - cpu0.tv_sec) * 1000000 + (cpu1.tv_nsec - cpu0.tv_nsec) / 1000;
    // (a wait that watched the counter would spend most of the 20-40 ms; the
    // bound leaves room for a loaded machine and the sanitizer's clock)
    EXPECT_LT(spent, 10000) << spent << " us of processor time to wait for two blanks of 20 ms";
}

// A game load initialises the modules again; the blanks counted so far stay
// counted, so the next frame's wait is for the next blank, not for the time
// the counter would take to catch up with a clock turned back.
TEST(VBlank, TheCountGoesOnAcrossAGameLoad) {
    VBlank_Reset();
    VBlank_SetRefreshRate(1000.0f);
    const int64_t t0 = Timing_Time();
    while (Timing_Time() - t0 < 5000) {
    }
    const int32_t before = VBlank_Counter();
    ASSERT_GE(before, 4);
    Timing_Init();
    EXPECT_GE(VBlank_Counter(), before);
}
