// The highscore built-ins: the table of ten best scores for game code, its
// drawing, and the settings of the table window (stored only: the window
// shows nothing on this platform).
#pragma once
#include <cstdint>

struct HighscoreWindowSettings {
    int32_t background = -1;
    bool border = true;
    int32_t backColour = 15793151;
    int32_t newColour = 255;
    int32_t otherColour = 0;
    int32_t fontSize = 12;
};
extern HighscoreWindowSettings g_HighscoreWindow;

// The interaction group's highscore rows, in their order.
void InitHighscoreFunctions();
// draw_highscore's rule: names from x1, values ending at x2, rows of
// (y2 - y1) / 10.
void DrawHighscore(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
