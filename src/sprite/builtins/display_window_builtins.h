// The display_* and window_* built-ins and the draw-event and vector-sprite
// antialiasing switches: display queries and the setters that change nothing
// on the desktop but ask for a display reset, and the window module's
// operations on the game window (position, size, caption, cursor, mouse).
#pragma once

// The graphics group's first rows (the display and window names and the
// draw-event switch) and its last (the vector-sprite antialiasing).
void InitDisplayWindowFunctions();
void InitVectorAntialiasFunctions();
constexpr int kDisplayWindowFunctionCount = 67;
constexpr int kVectorAntialiasFunctionCount = 3;

// What the built-ins reach above this floor: the draw-event switch of the
// frame loop. Unset: the switch is only kept here.
struct DisplayWindowLinks {
    void (*setDrawEvent)(bool on);
};
extern DisplayWindowLinks g_DisplayWindowLinks;

// The switches these built-ins keep.
bool DisplayWindow_DrawEventEnabled();
bool DisplayWindow_VectorAntialias();
float DisplayWindow_VectorAntialiasLevel();
