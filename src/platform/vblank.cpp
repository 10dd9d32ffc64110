#include "platform/vblank.h"

#include <cmath>

#include "foundation/timing.h"
#include "platform/shell_window.h"

namespace {

float s_refreshRate = 60.0f;
// The counter is kept as whole blanks counted up to a base time, so that a
// change of rate does not move the blanks already counted.
int64_t s_baseTime = -1;
int64_t s_baseCount = 0;
int32_t s_lastWait = 0;
// No wait for blanks lasts longer than this (microseconds).
constexpr int64_t kLongestWait = 100000000;

int64_t Now() { return Timing_Time(); }

void Rebase(int64_t now) {
    if (s_baseTime < 0) {
        s_baseTime = now;
        s_baseCount = 0;
        return;
    }
    int64_t elapsed = now - s_baseTime;
    if (elapsed > 0) s_baseCount += static_cast<int64_t>(static_cast<double>(elapsed) * s_refreshRate / 1e6);
    s_baseTime = now;
}

}  // namespace

void VBlank_SetRefreshRate(float hz) {
    if (!(hz > 0.0f)) return;
    Rebase(Now());
    s_refreshRate = hz;
}

float VBlank_GetRefreshRate() { return s_refreshRate; }

void VBlank_UpdateFromDisplay() { VBlank_SetRefreshRate(static_cast<float>(Shell_GetDisplayRefreshRate())); }

int32_t VBlank_Counter() {
    int64_t now = Now();
    if (s_baseTime < 0) Rebase(now);
    int64_t elapsed = now - s_baseTime;
    int64_t count = s_baseCount;
    if (elapsed > 0) count += static_cast<int64_t>(static_cast<double>(elapsed) * s_refreshRate / 1e6);
    return static_cast<int32_t>(count);
}

namespace {

// When the counter reaches `count` (the clock it follows makes that known).
int64_t TimeOfBlank(int32_t count) {
    const int64_t now = Now();
    if (s_baseTime < 0) Rebase(now);
    const double ahead = static_cast<double>(count) - static_cast<double>(s_baseCount);
    if (!(ahead > 0.0)) return s_baseTime;
    return s_baseTime + static_cast<int64_t>(std::ceil(ahead * 1e6 / static_cast<double>(s_refreshRate)));
}

}  // namespace

void WaitForVBlank(int32_t n) {
    const int32_t target = s_lastWait + n;
    const int64_t t0 = Now();
    // The blank's time is known, so the wait sleeps up to it (the sleep spins
    // only its last fraction of a millisecond) instead of watching the
    // counter. The bound keeps a wrong rate from holding the frame for long.
    while (VBlank_Counter() < target) {
        const int64_t now = Now();
        const int64_t left = kLongestWait - (now - t0);
        if (left <= 0) break;
        int64_t wait = TimeOfBlank(target) - now;
        if (wait < 1) wait = 1;  // the counter turns within the microsecond
        Timing_Sleep(wait < left ? wait : left);
    }
    s_lastWait = VBlank_Counter();
}

void VBlank_Reset() {
    s_refreshRate = 60.0f;
    s_baseTime = -1;
    s_baseCount = 0;
    s_lastWait = 0;
}
