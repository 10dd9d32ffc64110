// The keyboard, mouse, joystick and gpio built-in functions. They read and
// change only the input state of platform/input_state.h.
#pragma once

// Registers them in their order of registration: the numlock, key press, key
// map, keyboard and mouse check and wheel built-ins; then the virtual
// keyboard built-ins (new runtime) or the joystick built-ins (otherwise); then
// the clearing, handling, double-click, wait, browser capture and gpio
// built-ins.
void InitInputFunctions(bool newRuntime);

// The compiled game's direct keyboard test (the rule of keyboard_check).
bool KeyboardCheckDirect(int key);

// device_mouse_dbclick_enable's flag (1 at start).
extern bool g_MouseDoubleClickEnabled;
