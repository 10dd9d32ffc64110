/*
 * Turns SDL scancodes into engine key codes, keyboard string characters and modifier flags. Keys
 * that SDL numbers in runs are computed from the start of their run, and the rest are looked up in
 * a table by linear search. The functions keep no state and do not depend on one another, so they
 * can be called in any order.
 */
#include "platform/key_translation.h"

#include <SDL.h>

#include "platform/view_input.h"

namespace {

// Several scancodes may share a code, as the three enter keys all give 13. The search takes the
// first match and runs after the computed ranges, so a row for a scancode inside such a range has
// no effect.
struct KeyPair {
    SDL_Scancode scancode;
    int code;
};

// Keys that are not letters, digits or function keys.
const KeyPair kKeyTable[] = {
    {SDL_SCANCODE_RETURN, 13},
    {SDL_SCANCODE_RETURN2, 13},
    {SDL_SCANCODE_KP_ENTER, 13},
    {SDL_SCANCODE_TAB, 9},
    {SDL_SCANCODE_SPACE, 32},
    {SDL_SCANCODE_BACKSPACE, 8},
    {SDL_SCANCODE_ESCAPE, 27},
    {SDL_SCANCODE_MINUS, 109},
    {SDL_SCANCODE_EQUALS, 187},
    {SDL_SCANCODE_LEFTBRACKET, 219},
    {SDL_SCANCODE_RIGHTBRACKET, 221},
    {SDL_SCANCODE_BACKSLASH, 220},
    {SDL_SCANCODE_NONUSHASH, 220},
    {SDL_SCANCODE_SEMICOLON, 186},
    {SDL_SCANCODE_APOSTROPHE, 222},
    {SDL_SCANCODE_GRAVE, 192},
    {SDL_SCANCODE_COMMA, 188},
    {SDL_SCANCODE_PERIOD, 190},
    {SDL_SCANCODE_SLASH, 191},
    {SDL_SCANCODE_CAPSLOCK, 20},
    {SDL_SCANCODE_PRINTSCREEN, 44},
    {SDL_SCANCODE_SCROLLLOCK, 145},
    {SDL_SCANCODE_PAUSE, 19},
    {SDL_SCANCODE_INSERT, 45},
    {SDL_SCANCODE_HELP, 45},
    {SDL_SCANCODE_HOME, 36},
    {SDL_SCANCODE_PAGEUP, 33},
    {SDL_SCANCODE_DELETE, 46},
    {SDL_SCANCODE_END, 35},
    {SDL_SCANCODE_PAGEDOWN, 34},
    {SDL_SCANCODE_RIGHT, 39},
    {SDL_SCANCODE_LEFT, 37},
    {SDL_SCANCODE_DOWN, 40},
    {SDL_SCANCODE_UP, 38},
    {SDL_SCANCODE_NUMLOCKCLEAR, 144},
    {SDL_SCANCODE_KP_DIVIDE, 111},
    {SDL_SCANCODE_KP_MULTIPLY, 106},
    {SDL_SCANCODE_KP_MINUS, 109},
    {SDL_SCANCODE_KP_PLUS, 107},
    {SDL_SCANCODE_KP_PERIOD, 110},
    {SDL_SCANCODE_KP_0, 96},
    {SDL_SCANCODE_APPLICATION, 93},
    {SDL_SCANCODE_F11, 128},
    {SDL_SCANCODE_F12, 129},
    {SDL_SCANCODE_LSHIFT, kKeyLeftShift},
    {SDL_SCANCODE_RSHIFT, kKeyRightShift},
    {SDL_SCANCODE_LCTRL, kKeyLeftControl},
    {SDL_SCANCODE_RCTRL, kKeyRightControl},
    {SDL_SCANCODE_LALT, kKeyLeftAlt},
    {SDL_SCANCODE_RALT, kKeyRightAlt},
    {SDL_SCANCODE_LGUI, kKeyLeftCommand},
    {SDL_SCANCODE_RGUI, kKeyRightCommand},
};

}  // namespace

// Letter C is two past A and gives 65 + 2 = 67; keypad 7 is six past keypad 1 and gives 97 + 6 =
// 103.
int Key_TranslateScancode(int scancode) {
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return 65 + (scancode - SDL_SCANCODE_A);
    // SDL orders the digit row 1..9, 0.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) return 49 + (scancode - SDL_SCANCODE_1);
    if (scancode == SDL_SCANCODE_0) return 48;
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10) return 112 + (scancode - SDL_SCANCODE_F1);
    // Keypad 0 comes after 9 in SDL's order but has the code 96, below keypad 1, so the table
    // holds it.
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9) return 97 + (scancode - SDL_SCANCODE_KP_1);
    for (const KeyPair& pair : kKeyTable) {
        if (pair.scancode == scancode) return pair.code;
    }
    return -1;
}

int Key_ScancodeFromName(const char* name) {
    if (name == nullptr) return 0;
    return static_cast<int>(SDL_GetScancodeFromName(name));
}

int Key_ControlCharacter(int scancode) {
    switch (scancode) {
        case SDL_SCANCODE_BACKSPACE:
            return 127;
        case SDL_SCANCODE_SPACE:
            return -1;
        default:
            break;
    }
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_0) return -1;
    if (scancode >= SDL_SCANCODE_MINUS && scancode <= SDL_SCANCODE_SLASH) return -1;
    // Keypad enter lies inside this run but types no text, so it falls through to 0.
    if (scancode >= SDL_SCANCODE_KP_DIVIDE && scancode <= SDL_SCANCODE_KP_PERIOD && scancode != SDL_SCANCODE_KP_ENTER) {
        return -1;
    }
    // The ISO key beside the left shift and the JIS backslash and yen keys
    // type their characters as text.
    if (scancode == SDL_SCANCODE_NONUSBACKSLASH || scancode == SDL_SCANCODE_INTERNATIONAL1 ||
        scancode == SDL_SCANCODE_INTERNATIONAL3) {
        return -1;
    }
    return 0;
}

uint32_t Key_ModifierFlags(uint32_t sdlModState) {
    uint32_t flags = 0;
    // KMOD_SHIFT and its like cover the left and the right key, so either one sets the flag.
    if (sdlModState & KMOD_SHIFT) flags |= kViewModShift;
    if (sdlModState & KMOD_CTRL) flags |= kViewModControl;
    if (sdlModState & KMOD_ALT) flags |= kViewModOption;
    if (sdlModState & KMOD_GUI) flags |= kViewModCommand;
    return flags;
}

bool Key_IsModifier(int scancode) {
    // SDL numbers the eight modifier keys in one run, from left control to right command.
    return scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI;
}
