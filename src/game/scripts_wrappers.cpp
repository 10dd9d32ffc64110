// The gamepad and keyboard wrappers: the gamepad ones forward to the
// built-ins unchanged; the keyboard ones take a device first and ignore it,
// as the game has exactly one keyboard.
#include "game/unit_form.h"
#include "platform/input_builtins.h"

// argc is never checked, so a caller must supply at least count arguments; further ones are not
// passed on. With count 2 the built-in receives args[0] and args[1], with count 0 it is told of
// none.
#define GAMEPAD_FORWARD(unit, fn, count)          \
    GAME_SCRIPT(unit) {                           \
        UNIT_SCRIPT_ENTER(unit);                  \
        LN(2);                                    \
        return ForwardToBuiltin(self, other, result, fn, count, args); \
    }

GAMEPAD_FORWARD(qnl_Script_gamepad_axis_value_2, FN_gamepad_axis_value, 2)
GAMEPAD_FORWARD(qnl_Script_gamepad_axis_count_2, FN_gamepad_axis_count, 1)
GAMEPAD_FORWARD(qnl_Script_gamepad_button_check_2, FN_gamepad_button_check, 2)
GAMEPAD_FORWARD(qnl_Script_gamepad_button_check_pressed_2, FN_gamepad_button_check_pressed, 2)
GAMEPAD_FORWARD(qnl_Script_gamepad_button_check_released_2, FN_gamepad_button_check_released, 2)
GAMEPAD_FORWARD(qnl_Script_gamepad_button_count_2, FN_gamepad_button_count, 1)
GAMEPAD_FORWARD(qnl_Script_gamepad_get_description_2, FN_gamepad_get_description, 1)
GAMEPAD_FORWARD(qnl_Script_gamepad_get_device_count_2, FN_gamepad_get_device_count, 0)
GAMEPAD_FORWARD(qnl_Script_gamepad_is_supported_2, FN_gamepad_is_supported, 0)
GAMEPAD_FORWARD(qnl_Script_gamepad_is_connected_2, FN_gamepad_is_connected, 1)

GAME_SCRIPT(qnl_Script_gamepad_set_button_threshold_2) {
    UNIT_SCRIPT_ENTER(qnl_Script_gamepad_set_button_threshold_2);
    LN(2);
    // Unlike the forwarding wrappers this one discards the built-in's answer, so the script
    // returns the real 0 that UNIT_SCRIPT_ENTER stored.
    FN_DROP(FN_gamepad_set_button_threshold, args[0], args[1]);
    return result;
}

GAME_SCRIPT(qnl_Script_keyboard_connected_2) {
    UNIT_SCRIPT_ENTER(qnl_Script_keyboard_connected_2);
    LN(4);
    SetReal(&result, 0.0);
    return result;
}

GAME_SCRIPT(qnl_Script_keyboard_get_description_2) {
    UNIT_SCRIPT_ENTER(qnl_Script_keyboard_get_description_2);
    LN(4);
    // Turns the result from the real 0 set on entry into a string, so a caller can join it to
    // other text without converting it.
    SetString(&result, "");
    return result;
}

GAME_SCRIPT(qnl_Script_keyboard_get_id_2) {
    UNIT_SCRIPT_ENTER(qnl_Script_keyboard_get_id_2);
    LN(4);
    SetReal(&result, -1.0);
    return result;
}

GAME_SCRIPT(qnl_Script_keyboard_get_count_2) {
    UNIT_SCRIPT_ENTER(qnl_Script_keyboard_get_count_2);
    LN(4);
    SetReal(&result, 1.0);
    return result;
}

// The key goes to the direct entry as a saturated whole number.
GAME_SCRIPT(qnl_Script_keyboard_check_2) {
    UNIT_SCRIPT_ENTER(qnl_Script_keyboard_check_2);
    LN(4);
    // args[0] is the device and stays unread; the key is args[1], so two arguments must be
    // present. The answer is stored as real 1 or 0, not as a bool kind.
    return ReturnBool(result, KeyboardCheckDirect(NumInt(args[1])));
}

GAME_SCRIPT(qnl_Script_keyboard_check_pressed_2) {
    UNIT_SCRIPT_ENTER(qnl_Script_keyboard_check_pressed_2);
    LN(4);
    // Passing the address of args[1] shifts the array by one: the built-in sees the key as its
    // first argument and never sees the device. The key goes on as the value it is, without the
    // whole-number conversion of keyboard_check_2.
    return ForwardToBuiltin(self, other, result, FN_keyboard_check_pressed, 1, &args[1]);
}

GAME_SCRIPT(qnl_Script_keyboard_check_released_2) {
    UNIT_SCRIPT_ENTER(qnl_Script_keyboard_check_released_2);
    LN(4);
    // The same shift by one as in the pressed check, so the count is 1 although the script itself
    // takes two arguments.
    return ForwardToBuiltin(self, other, result, FN_keyboard_check_released, 1, &args[1]);
}
