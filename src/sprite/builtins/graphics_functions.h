// The graphics group of the built-in registry: the display, window,
// drawing, text, sprite, background, tile, surface and skeleton built-ins,
// in the fixed order that gives them their ids.
#pragma once

// Registers the group's 306 names; the same names in every game.
void InitGraphicsFunctions();
// The number of names InitGraphicsFunctions registers.
constexpr int kGraphicsFunctionCount = 306;
