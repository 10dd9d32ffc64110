#include "foundation/timing.h"

#include <sys/time.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <limits>

namespace {

std::atomic<int32_t> g_sleepMargin{10};

// The longest stretch before a deadline that is spun rather than slept.
constexpr int64_t kFinalSpinMicros = 200;

int64_t TimeOfDayMicros()
{
    timeval tv;
    gettimeofday(&tv, nullptr);
    return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
}

int64_t MonotonicMicros()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The clock starts once per process, at its first use, and only goes
// forward: a wait, a timeout or a frame count taken on it stays right across
// game loads (a chained game, a game fetched by the development download) and
// changes of the system's time of day.
struct ClockStart {
    int64_t timeOfDay;  // for the seeds
    int64_t monotonic;
};

const ClockStart& Start()
{
    static const ClockStart start{TimeOfDayMicros(), MonotonicMicros()};
    return start;
}

void SystemSleepMicros(int64_t us)
{
    timespec ts{time_t(us / 1000000), long(us % 1000000) * 1000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Frame steps come from game-controlled rates; keep the record's arithmetic
// from overflowing however small the rate is.
int64_t SaturatingAdd(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return r;
}

}  // namespace

void Timing_Init() { (void)Start(); }

int64_t Timing_StartTime() { return Start().timeOfDay; }

int64_t Timing_Time()
{
    // The start is read first: on the clock's first use it is taken now, and
    // a reading taken before it would make the first time negative.
    const int64_t start = Start().monotonic;
    return MonotonicMicros() - start;
}

void Timing_Sleep(int64_t us)
{
    if (us <= 0) return;
    if (us > 3000000) us = 3000000;
    const int64_t t0 = Timing_Time();
    const int64_t deadline = t0 + us;
    // A system sleep may end a little late (timer slack, the scheduler); the
    // last stretch is spun so that the wait ends on time. Only that stretch:
    // a spin through the whole margin kept a core busy at every frame.
    int64_t spin = int64_t(g_sleepMargin.load()) * 1000;
    if (spin > kFinalSpinMicros) spin = kFinalSpinMicros;
    if (spin < 0) spin = 0;  // a negative margin must not oversleep
    int64_t now = t0;
    // Each sleep aims at the start of the spin; should the clock say it is
    // not there yet, the rest is slept again.
    while (deadline - now > spin) {
        SystemSleepMicros(deadline - now - spin);
        const int64_t next = Timing_Time();
        if (next < t0) return;  // the clock went back: the wait is over
        now = next;
    }
    while (now >= t0 && now < deadline) now = Timing_Time();
}

void Timing_Wait(int64_t us) { Timing_Sleep(us); }

int32_t Timing_GetSleepMargin() { return g_sleepMargin; }
void Timing_SetSleepMargin(int32_t ms) { g_sleepMargin = ms; }

void Timing_Reset(TimingSource* t)
{
    t->accumulated = 0;
    t->last = t->target > 0 ? Timing_Time() : 0;
    t->delta = 0;
    t->paused = 0;
}

void Timing_SetTargetFPS(TimingSource* t, double fps)
{
    t->target = fps;
    Timing_Reset(t);
}

void Timing_Update(TimingSource* t)
{
    int64_t now;
    if (t->target > 0) {
        // Exact frame steps; the clock is not read.
        const double step = 1000000.0 / t->target;
        t->delta = step >= 9.0e18 ? std::numeric_limits<int64_t>::max() : int64_t(step);
        now = SaturatingAdd(t->last, t->delta);
    } else {
        now = Timing_Time();
        t->delta = now - t->last;
    }
    if (!t->paused) t->accumulated = SaturatingAdd(t->accumulated, t->delta);
    t->last = now;
}

double Timing_GetFPS(const TimingSource* t)
{
    if (t->target > 0) return t->target;
    if (t->delta > 0) return 1000000.0 / double(t->delta);
    return 30.0;
}
