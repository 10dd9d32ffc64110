// The platform queries behind the display and GUI built-ins that other
// subsystems call directly (the gesture recogniser, the window module).
#pragma once

// The window's drawable size in pixels.
double GetWindowWidth();
double GetWindowHeight();
// Dots per inch of the screen that shows the main window; 0 without one.
float Display_GetDPIX();
float Display_GetDPIY();
// A window point in GUI coordinates through the current window-to-GUI
// transform, without rounding.
void WindowToGUI(float x, float y, float* gx, float* gy);
