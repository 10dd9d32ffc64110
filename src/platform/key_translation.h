// The window system's keys (physical key positions) to the engine's key
// codes: letters 65-90, digits 48-57, F1-F10 112-121, F11 128, F12 129,
// keypad 0-9 96-105, arrows 37-40, modifiers 160-165 (left/right shift,
// control, alt), 91/92 (right/left command).
#pragma once
#include <cstdint>

// Engine key code for a physical key (an SDL scancode), or -1 for keys the
// engine has no code for (they produce no key events).
int Key_TranslateScancode(int scancode);

// The scancode of a key by its SDL name ("A", "Backspace", "Keypad 7", ...),
// or 0 when unknown. Needs no display.
int Key_ScancodeFromName(const char* name);

// For a key press that types no text: the character the keyboard string is
// given (127 for backspace, which deletes; 0 for every other key, which only
// clears the last character). -1 for keys whose character arrives as text.
int Key_ControlCharacter(int scancode);

// The modifier flags (platform/view_input.h) of SDL's modifier state.
uint32_t Key_ModifierFlags(uint32_t sdlModState);
// True for the physical modifier keys (shift, control, alt, command).
bool Key_IsModifier(int scancode);
