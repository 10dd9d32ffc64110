// The display's refresh and the wait for vertical blanks when a frame is
// presented. The vertical-blank counter follows the clock at the refresh rate
// of the window's screen (60 Hz until the screen's rate is known).
#pragma once
#include <cstdint>

// Refresh rate in Hz; a rate of 0 or less is ignored.
void VBlank_SetRefreshRate(float hz);
float VBlank_GetRefreshRate();
// Re-reads the rate of the screen that shows the window (after it moved).
void VBlank_UpdateFromDisplay();
// Vertical blanks since start-up at the clock's current time.
int32_t VBlank_Counter();
// Waits until n vertical blanks have passed since the end of the last wait,
// sleeping up to the blank (at most 100 s).
void WaitForVBlank(int32_t n);
// Back to the start (tests).
void VBlank_Reset();
