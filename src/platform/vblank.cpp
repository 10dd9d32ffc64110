#include "platform/vblank.h"

#include "foundation/timing.h"
#include "platform/shell_window.h"

namespace {

float s_refreshRate = 60.0f;
// The counter is kept as whole blanks counted up to a base time, so that a
// change of rate does not move the blanks already counted.
int64_t s_baseTime = -1;
int64_t s_baseCount = 0;
int32_t s_lastWait = 0;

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

void WaitForVBlank(int32_t n) {
    int32_t target = s_lastWait + n;
    int64_t t0 = Now();
    int64_t period = s_refreshRate > 0.0f ? static_cast<int64_t>(1000000.0f / s_refreshRate) : 0;
    int32_t d = target - VBlank_Counter();
    if (d >= 2) {
        int64_t sleep = (d - 1) * period - 2000;
        if (sleep > 0) Timing_Sleep(sleep);
    }
    while (VBlank_Counter() < target && Now() - t0 < 100000000) {
    }
    s_lastWait = VBlank_Counter();
}

void VBlank_Reset() {
    s_refreshRate = 60.0f;
    s_baseTime = -1;
    s_baseCount = 0;
    s_lastWait = 0;
}
