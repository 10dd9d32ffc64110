// The keyboard and mouse event phases of the step: the frame's input turned
// into keyboard, key press, key release and mouse events (buttons over
// instances, global buttons, enter and leave, the wheel), and the gesture
// phase's place.
#pragma once
#include <cstdint>

void HandleKeyboard();
void HandleMouse();

void DispatchKeyEvent(int32_t key);
void DispatchKeyPressEvent(int32_t key);
void DispatchKeyReleaseEvent(int32_t key);
void DispatchMouseEvent(int32_t subtype);
// Only instances whose shape contains the mouse position.
void DispatchMouseEventAtPoint(int32_t subtype);
void DispatchMouseEnterLeave();

// The mouse position (device 0, room coordinates) of the running phase.
extern int32_t g_MousePhaseX, g_MousePhaseY;
// Reads the room position of a device; the window module by default.
extern int (*g_MouseRoomPosition)(int device, bool y);

// Under the new runtime the mouse phase first runs the gesture recognisers
// (touch sampling, recognising, the gesture events they queue); null until
// they exist.
extern void (*g_HandleGestures)();
