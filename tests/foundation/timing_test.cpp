#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>

#include "foundation/timing.h"

namespace {

int64_t WallMicros(void (*fn)(int64_t), int64_t arg)
{
    const auto start = std::chrono::steady_clock::now();
    fn(arg);
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

TEST(Timing, ClockCountsFromProgramStart)
{
    Timing_Init();
    EXPECT_GT(Timing_StartTime(), int64_t(1500000000) * 1000000);
    const int64_t a = Timing_Time();
    EXPECT_GE(a, 0);
    Timing_Sleep(2000);
    EXPECT_GE(Timing_Time() - a, 2000);
}

// Every game load initialises the modules again (a chained game, a game
// fetched by the development download): the clock goes on, so that what was
// timed on it before (a frame wait's blank count) is not left in its future.
TEST(Timing, AnotherInitDoesNotTurnTheClockBack)
{
    Timing_Init();
    const int64_t start = Timing_StartTime();
    Timing_Sleep(2000);
    const int64_t before = Timing_Time();
    ASSERT_GE(before, 2000);
    Timing_Init();
    EXPECT_GE(Timing_Time(), before);
    EXPECT_EQ(Timing_StartTime(), start);
}

TEST(Timing, SleepEndsOnTimeAndClampsToThreeSeconds)
{
    Timing_Init();
    EXPECT_EQ(Timing_GetSleepMargin(), 10);
    EXPECT_LT(WallMicros(Timing_Sleep, 0), 1000);
    EXPECT_LT(WallMicros(Timing_Sleep, -100), 1000);

    struct {
        int64_t request;
        int64_t expected;
    } cases[] = {{16667, 16667}, {8000, 8000}, {5000000, 3000000}};
    for (const auto& c : cases) {
        const int64_t took = WallMicros(Timing_Wait, c.request);
        EXPECT_GE(took, c.expected - 1) << c.request;
        EXPECT_LT(took, c.expected + 200000) << c.request;
    }
}

TEST(Timing, MarginSettingsAllEndOnTime)
{
    Timing_Init();
    for (int32_t margin : {0, 3, 50, -20}) {
        Timing_SetSleepMargin(margin);
        EXPECT_EQ(Timing_GetSleepMargin(), margin);
        const int64_t took = WallMicros(Timing_Sleep, 20000);
        EXPECT_GE(took, 19999) << margin;
        EXPECT_LT(took, 20000 + 150000) << margin;
    }
    Timing_SetSleepMargin(10);
}

namespace {

// Processor time of the calling thread, in microseconds: what a wait costs
// however loaded the machine is (a late wake-up costs nothing).
int64_t ThreadCpuMicros()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

}  // namespace

// A frame's wait sleeps: only its last fraction of a millisecond may be
// spun, whatever the margin (a wait that spun through its 10 ms margin took
// more than half of a core at 60 frames a second).
TEST(Timing, AWaitSpinsAtMostItsLastFractionOfAMillisecond)
{
    Timing_Init();
    for (int32_t margin : {10, 3, 0}) {
        Timing_SetSleepMargin(margin);
        // The least of three waits: a busy machine can charge a sleeper for
        // its wake-ups now and then, a spinning wait pays every time.
        int64_t spent = INT64_MAX;
        for (int attempt = 0; attempt < 3; ++attempt) {
            const int64_t cpu = ThreadCpuMicros();
            const int64_t took = WallMicros(Timing_Wait, 40000);
            spent = std::min(spent, ThreadCpuMicros() - cpu);
            EXPECT_GE(took, 39999) << margin;
        }
        EXPECT_LT(spent, 4000) << "margin " << margin << ": " << spent << " us of processor time in a 40 ms wait";
    }
    Timing_SetSleepMargin(10);
}

TEST(TimingSource, FixedTargetAdvancesByExactSteps)
{
    Timing_Init();
    TimingSource t{};
    Timing_SetTargetFPS(&t, 60);
    const int64_t start = t.last;
    EXPECT_EQ(t.accumulated, 0);
    for (int i = 1; i <= 3; ++i) {
        Timing_Update(&t);
        EXPECT_EQ(t.delta, 16666);
        EXPECT_EQ(t.last, start + 16666 * i);
        EXPECT_EQ(t.accumulated, 16666 * i);
    }
    EXPECT_DOUBLE_EQ(Timing_GetFPS(&t), 60.0);

    t.paused = 1;
    Timing_Update(&t);
    EXPECT_EQ(t.accumulated, 16666 * 3);
    EXPECT_EQ(t.last, start + 16666 * 4);
    EXPECT_EQ(t.delta, 16666);
}

TEST(TimingSource, ZeroTargetFollowsTheClock)
{
    Timing_Init();
    TimingSource t{};
    Timing_SetTargetFPS(&t, 0);
    EXPECT_EQ(t.last, 0);
    EXPECT_DOUBLE_EQ(Timing_GetFPS(&t), 30.0);
    Timing_Update(&t);
    t.last = Timing_Time() - 20000;
    const int64_t before = t.accumulated;
    Timing_Update(&t);
    EXPECT_GE(t.delta, 20000);
    EXPECT_LT(t.delta, 120000);
    EXPECT_EQ(t.accumulated, before + t.delta);

    t.delta = 20000;
    EXPECT_DOUBLE_EQ(Timing_GetFPS(&t), 50.0);

    t.paused = 1;
    const int64_t acc = t.accumulated;
    Timing_Update(&t);
    EXPECT_EQ(t.accumulated, acc);

    Timing_Reset(&t);
    EXPECT_EQ(t.accumulated, 0);
    EXPECT_EQ(t.delta, 0);
    EXPECT_EQ(t.paused, 0);
}

// A rate so small that one step does not fit in 64 bits saturates instead of
// overflowing.
TEST(TimingSource, TinyTargetSaturates)
{
    Timing_Init();
    TimingSource t{};
    Timing_SetTargetFPS(&t, 1e-300);
    Timing_Update(&t);
    Timing_Update(&t);
    EXPECT_EQ(t.delta, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(t.accumulated, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(t.last, std::numeric_limits<int64_t>::max());
}
