// The gamepad built-in functions.
#pragma once

// Registers the 21 gamepad built-ins, builds the mapping database and starts
// the gamepad layer.
void InitGamepadFunctions();
