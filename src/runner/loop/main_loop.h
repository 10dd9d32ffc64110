// The main-loop tick: the target frame rate, the wait for the rest of the
// frame, the frames-per-second count, one step between frame begin and frame
// end unless paused, and the pending room code.
#pragma once
#include <cstdint>

struct MainLoopState {
    int64_t now;
    int64_t elapsed;
    int64_t wait;            // microseconds waited this tick
    int32_t targetFps;       // initially 60
    double wallSeconds;      // wall clock of the last tick
    bool frameWait;          // on; the debugger link may turn it off
    int32_t timingMethod;    // 0: vertical-sync pacing allowed
    int32_t swapInterval;    // handed to the view for this frame
    int32_t displayResetCountdown;
    // Frames per second the game's work would allow: one second over the
    // microseconds the last unpaused tick spent after its frame wait
    // (fps_real); 0 before the first.
    float measuredFps;
};
extern MainLoopState g_MainLoop;

// Back to the process-start values.
void MainLoop_Reset();

// The wait of a tick (microseconds) for frame rate F (hasRate false: no
// rate, no wait) after `elapsed` microseconds, and the swap interval: when
// the refresh rate is within 0.1 of a multiple n <= 4 of F the buffer swap
// paces the frame (interval max(default, n), no wait).
int64_t MainLoop_FrameWait(int32_t fps, bool hasRate, int64_t elapsed, float refreshRate, int32_t timingMethod,
                           int32_t defaultSwapInterval, int32_t* swapInterval);

// One tick; returns the target frame rate.
int32_t MainLoopTick();
// fps_real: the frame rate the last tick measured.
float MainLoop_MeasuredFrameRate();
// fps: the frames counted in the last whole wall-clock second.
int32_t MainLoop_FramesLastSecond();

// What the tick does between frame begin and frame end, and the frame
// bracket itself; tests run the tick without a device.
struct MainLoopLinks {
    bool (*startFrame)();
    bool (*endFrame)(bool present);
    void (*wait)(int64_t microseconds);
};
extern MainLoopLinks g_MainLoopLinks;
