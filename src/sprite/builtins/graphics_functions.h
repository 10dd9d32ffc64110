// The graphics group of the built-in registry: the display, window,
// drawing, text, sprite, background, tile, surface and skeleton built-ins,
// in the fixed order that gives them their ids.
#pragma once
#include "value/abi/builtin.h"

// Registers the group's 306 names; the same names in every game.
void InitGraphicsFunctions();
// The number of names InitGraphicsFunctions registers.
constexpr int kGraphicsFunctionCount = 306;

// The tile built-ins act on the current room, which lives above this floor:
// the rooms fill in their routines, in table order, before registration
// (null rows stay stand-ins).
constexpr int kTileFunctionCount = 35;
extern BuiltinRoutine g_TileBuiltinRoutines[kTileFunctionCount];
