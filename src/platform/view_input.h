// What the game view does with the window's key and mouse events: it writes
// them into the pending input (platform/input_state.h) as they arrive, and
// once per frame rewrites touch point 0 from the mouse. Key codes here are the
// engine's (see platform/key_translation.h for the window system's keys).
#pragma once
#include <cstdint>

// Modifier flags of a modifier change.
constexpr uint32_t kViewModShift = 0x20000;
constexpr uint32_t kViewModControl = 0x40000;
constexpr uint32_t kViewModOption = 0x80000;
constexpr uint32_t kViewModCommand = 0x100000;

// Engine codes of the modifier keys.
constexpr int kKeyShift = 16, kKeyControl = 17, kKeyAlt = 18;
constexpr int kKeyLeftShift = 160, kKeyRightShift = 161;
constexpr int kKeyLeftControl = 162, kKeyRightControl = 163;
constexpr int kKeyLeftAlt = 164, kKeyRightAlt = 165;
constexpr int kKeyLeftCommand = 92, kKeyRightCommand = 91;

// A key went down (the key is passed through the key map). Returns true when
// it was not held before: only such a press types a character.
bool View_KeyDown(int key);
// A key went up.
void View_KeyUp(int key);
// A character typed by a fresh key press (IO_AppendTypedCharacter).
void View_TypeCharacter(uint32_t c);
// A modifier key changed: flags are the modifiers now down, changedKey the
// engine code of the key that changed (0 when unknown) and changedKeyDown
// whether it went down. The generic code follows the flag; the key that
// changed follows its own event, so releasing one of two held shift keys
// releases it even though the shift flag stays set.
void View_ModifiersChanged(uint32_t flags, int changedKey, bool changedKeyDown);

// Synthetic presses (keyboard_key_press and keyboard_key_release); they type
// nothing.
void ShellFakeKeyDown(int key);
void ShellFakeKeyUp(int key);
// Clears keys held, pressed and released of the pending input.
void View_ClearKeys();

// Mouse: button 1 left, 2 right; with control held a left button acts as the
// right one (its release then ends the same button it pressed).
void View_MouseDown(int button, bool controlHeld);
void View_MouseUp(int button);
void View_MouseDragged(int button);
// Whether the button (1 left, 2 right) is down in the pending input.
bool View_MouseButtonDown(int button);
// Wheel: a positive delta turns up, a negative one down.
void View_ScrollWheel(float deltaY);

// Converts a point in window coordinates (origin top left) into the raw mouse
// position in drawable pixels. A view of no size leaves the position as it is.
void View_UpdateMousePos(float x, float y, float boundsWidth, float boundsHeight, int drawableWidth,
                         int drawableHeight);
// One axis of that conversion: a position along a view of `bounds` points in
// drawable pixels, truncated toward zero within the 32-bit range.
int32_t View_RawMouseCoordinate(float position, float bounds, int drawable);

// Once per frame, before the latch: writes touch point 0 from the mouse.
void View_UpdateEvents();
