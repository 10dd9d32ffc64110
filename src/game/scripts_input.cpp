// The player's input facts: jetpack, leaving the level, PlayStation-style
// controllers, and how many gamepad slots the game polls.
#include "game/input_keys.h"

using namespace game_input;

GAME_SCRIPT(qnl_Script_scr_input_jetpack) {
    UNIT_SCRIPT_ENTER(qnl_Script_scr_input_jetpack);
    UValue j, i;
    auto pressed = [&](RValue* key) { return KeyPressed(self, other, key); };
    LN(0);
    // The chain stops at the first key that was pressed. Code 160 is tested only on os_type 4,
    // after the general keys before it have failed.
    SetBool(&j, pressed(GAME_KEY(38, 38)) || pressed(GAME_KEY(32, 62)) || pressed(GAME_KEY(66, 30)) ||
                    (OsTypeIs(self, 4) && pressed(K<160>())) || pressed(GAME_KEY(13, 66)) ||
                    pressed(GAME_KEY(104, 152)) || pressed(GAME_KEY(90, 54)) || pressed(GAME_KEY(88, 52)) ||
                    pressed(GAME_KEY(87, 51)));
    LN(2);
    // Gamepads are polled only when no key has answered and the game counts at least one device.
    if (!Truth(&j) && Gt(GlobalSlot(GV_gamepad_devices), 0)) {
        LN(3);
        for (LastDevice(&i); Ge(&i, 0); StepDown(&i)) {
            LN(4);
            auto button = [&](GameSlot binding) {
                // The lambda holds i by reference, so each test reads the device of the current
                // pass. The raw code 39 further down goes around the binding arrays and is tried
                // on os_type 4 only.
                return ButtonTest(&qnl_Script_gamepad_button_check_pressed_2, self, other, &i, binding);
            };
            if (button(GV_gp_padu_2) || button(GV_gp_face3_2) || button(GV_gp_face4_2) || button(GV_gp_face1_2) ||
                button(GV_gp_shoulderl_2) || button(GV_gp_shoulderlb_2) || button(GV_gp_shoulderr_2) ||
                button(GV_gp_shoulderrb_2) ||
                (OsTypeIs(self, 4) && RawButton(self, other, FN_gamepad_button_check_pressed, &i, K<39>()))) {
                LN(8);
                SetReal(&j, 1);
                LN(9);
                // One device is enough, so the lower slots are not polled.
                break;
            }
            LN(3);
        }
    }
    LN(14);
    // j is a boolean when it comes from the keys and the real 1 when it comes from a gamepad, so
    // callers should test its truth and not its kind.
    return ReturnValue(result, &j);
}

GAME_SCRIPT(qnl_Script_scr_input_exit_level) {
    UNIT_SCRIPT_ENTER(qnl_Script_scr_input_exit_level);
    UValue e, i;
    LN(0);
    SetReal(&e, 0);
    LN(2);
    // The order is the reverse of the jetpack's: gamepads first, and the keys only when no device
    // answered. Everything here reacts to a release, so holding a button does not leave the level.
    if (Gt(GlobalSlot(GV_gamepad_devices), 0)) {
        LN(3);
        for (LastDevice(&i); Ge(&i, 0); StepDown(&i)) {
            LN(4);
            if (ButtonTest(&qnl_Script_gamepad_button_check_released_2, self, other, &i, GV_gp_select_2) ||
                ButtonTest(&qnl_Script_gamepad_button_check_released_2, self, other, &i, GV_gp_face2_2)) {
                LN(6);
                SetReal(&e, 1);
                LN(7);
                break;
            }
            LN(3);
        }
    }
    LN(15);
    if (!Truth(&e)) {
        auto released = [&](RValue* key) { return KeyReleased(self, other, key); };
        LN(16);
        SetBool(&e, released(GAME_KEY(27, 111)) || released(GAME_KEY(8, 67)) ||
                        (OsTypeIs(self, 4) && released(K<8>())));
    }
    LN(18);
    return ReturnValue(result, &e);
}

GAME_SCRIPT(qnl_Script_scr_using_ps_controller) {
    UNIT_SCRIPT_ENTER(qnl_Script_scr_using_ps_controller);
    UValue t, description, upper, count, word;
    RValue* device = args[0];
    LN(0);
    // Each test guards the next: support, then a device other than -1, then a connection, and only
    // then the description. The commas fill description and upper before the count reads them.
    // Upper-casing makes the search ignore case, so "PlayStation Controller" matches, and a
    // description without that word answers false whatever the device is.
    const bool ps = Truth(SC(&t, qnl_Script_gamepad_is_supported_2)) && !EqI(device, -1) &&
                    Truth(SC(&t, qnl_Script_gamepad_is_connected_2, device)) &&
                    (SC(&description, qnl_Script_gamepad_get_description_2, device),
                     FN(&upper, FN_string_upper, &description),
                     Truth(FN(&count, FN_string_count, Str(word, "PLAYSTATION"), &upper)));
    return ReturnBool(result, ps);
}

GAME_SCRIPT(qnl_Script_scr_set_gamepad_count) {
    UNIT_SCRIPT_ENTER(qnl_Script_scr_set_gamepad_count);
    UValue t, last, count;
    LN(0);
    if (Truth(SC(&t, qnl_Script_gamepad_is_supported_2))) {
        LN(1);
        // The last connected index plus one becomes the number of slots to poll, gaps included: a
        // single pad in slot 4 gives 5. With no pad the index is -1 and the count 0.
        SC(&last, qnl_Script_device_gamepad_last);
        ValueAddInt(&count, &last, 1);
        ValueAssign(GlobalSlot(GV_gamepad_devices), &count);
    } else {
        LN(3);
        SetReal(GlobalSlot(GV_gamepad_devices), 0);
    }
    return result;
}

// Scans slots upward until n connected ones were seen, passing over the empty
// slots met on the way, never past slot 32.
GAME_SCRIPT(qnl_Script_device_gamepad_last) {
    UNIT_SCRIPT_ENTER(qnl_Script_device_gamepad_last);
    UValue t, n, last, skipped, i;
    LN(0);
    if (Truth(SC(&t, qnl_Script_gamepad_is_supported_2))) {
        LN(1);
        SC(&n, qnl_Script_gamepad_get_device_count_2);
        LN(2);
        if (Gt(&n, 0)) {
            LN(3);
            SetReal(&last, -1);
            LN(4);
            SetReal(&skipped, 0);
            LN(5);
            SetReal(&i, 0);
            for (;;) {
                {
                    UValue limit;
                    // Each empty slot moves the limit up by one, so the loop ends once i minus
                    // skipped, the connected slots seen, reaches n. With n = 1 and the pad in slot
                    // 2, slots 0 and 1 raise the limit to 3, slot 2 sets last, and i = 3 stops the
                    // loop.
                    ValueAdd(&limit, &n, &skipped);
                    if (UnitCompare(&i, &limit) >= 0) break;
                }
                LN(6);
                if (Truth(SC(&t, qnl_Script_gamepad_is_connected_2, &i))) {
                    LN(9);
                    ValueAssign(&last, &i);
                } else {
                    LN(7);
                    ValueAddAssignInt(&skipped, 1);
                }
                LN(11);
                // Needed when fewer than n pads turn up, because i and the limit would then rise
                // together without end. The test follows the slot's own check, so slot 32 is still
                // examined.
                if (Ge(&i, 32)) {
                    LN(12);
                    break;
                }
                LN(5);
                StepUp(&i);
            }
            LN(15);
            // Still -1 when no examined slot was connected, the same answer as without support or
            // with a device count of 0.
            return ReturnValue(result, &last);
        }
    }
    LN(18);
    SetReal(&result, -1);
    return result;
}
