// The engine's clock (microseconds since program start), the frame wait, and the
// frame-timing record kept by the main loop and by every room layer.
#pragma once
#include <cstdint>

struct TimingSource {
    int64_t accumulated;  // sum of the deltas of all updates while not paused
    int64_t last;         // clock time of the last update (or of the reset)
    int64_t paused;       // while non-zero, updates do not accumulate
    double target;        // frames per second; 0 or less follows the clock
    int64_t delta;        // step of the last update
};

// Starts the clock when nothing has asked for the time yet; the clock is
// the process's and is never set back.
void Timing_Init();
// Program start in microseconds since the epoch (also mixed into seeds).
int64_t Timing_StartTime();
// Microseconds since program start, never decreasing.
int64_t Timing_Time();
// Sleeps through the system until shortly before the end of the wait, then
// spins so that it ends on time: the spin lasts the sleep margin, but never
// more than 0.2 ms (a margin of 0 only sleeps). At most 3 seconds.
void Timing_Sleep(int64_t us);
void Timing_Wait(int64_t us);

// Milliseconds of a wait that may be spun ("-sleepmargin"; at most 0.2 ms
// of them are).
int32_t Timing_GetSleepMargin();
void Timing_SetSleepMargin(int32_t ms);

void Timing_Reset(TimingSource* t);
void Timing_SetTargetFPS(TimingSource* t, double fps);
void Timing_Update(TimingSource* t);
double Timing_GetFPS(const TimingSource* t);
