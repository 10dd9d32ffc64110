// Fingers on a touch surface as mouse devices: the first finger down is
// device 0 (it drives the same state as the mouse's left button), further
// fingers take the lowest free device of 1 to 9. Devices 1 to 9 are latched
// into the frame input with the rest of the input.
#pragma once
#include <cstdint>

enum class TouchPhase { Down, Move, Up };

// A finger event; x and y in drawable pixels.
void Touch_Finger(int64_t fingerId, TouchPhase phase, float x, float y);
// The latch of devices 1 to 9 (held, pressed, released, position).
void Touch_LatchDevices();
// Forgets every finger (tests, game end).
void Touch_Reset();
