// The menus' navigation intent for this step: back, act (on release or on
// press), previous and next item. Sticks count once per push: the globals
// can_nav_left and can_nav_right disarm while a stick or button keeps
// triggering and re-arm on a step without a trigger.
#include "game/input_keys.h"

using namespace game_input;

namespace {

// The two calls differ only in their second code, and either one being held is enough. The result
// decides which way Tab moves: back with shift, forward without.
bool ShiftHeld(CInstance* self, CInstance* other) {
    return KeyHeld(self, other, GAME_KEY(16, 59)) || KeyHeld(self, other, GAME_KEY(16, 60));
}

// Act: the key list, then every gamepad from the last one down.
RValue& NavigateAct(UnitFrame& unit_frame_, CInstance* self, CInstance* other, RValue& result, bool released) {
    // The frame comes from the calling script, so this helper does not enter one of its own.
    UValue r, i;
    auto key = [&](RValue* k) { return released ? KeyReleased(self, other, k) : KeyPressed(self, other, k); };
    // The same flag picks the edge for keys, bound buttons and the raw code below, so one call
    // never mixes presses with releases.
    CompiledScriptFunction button =
        released ? &qnl_Script_gamepad_button_check_released_2 : &qnl_Script_gamepad_button_check_pressed_2;
    LN(0);
    SetBool(&r, key(GAME_KEY(32, 62)) || (OsTypeIs(self, 4) && key(K<160>())) || key(GAME_KEY(66, 30)) ||
                    key(GAME_KEY(13, 66)) || key(GAME_KEY(90, 54)));
    LN(1);
    // A key that already answered makes the gamepad scan unnecessary. There is no arming flag
    // here, since a press or release edge does not repeat while a button is held.
    if (!Truth(&r) && Gt(GlobalSlot(GV_gamepad_devices), 0)) {
        LN(2);
        for (LastDevice(&i); Ge(&i, 0); StepDown(&i)) {
            LN(3);
            if (ButtonTest(button, self, other, &i, GV_gp_face1_2) || ButtonTest(button, self, other, &i, GV_gp_start_2) ||
                (OsTypeIs(self, 4) &&
                 RawButton(self, other,
                           released ? FN_gamepad_button_check_released : FN_gamepad_button_check_pressed, &i,
                           K<39>()))) {
                LN(5);
                SetReal(&r, 1);
                LN(6);
                break;
            }
            LN(2);
        }
    }
    LN(10);
    return ReturnValue(result, &r);
}

}  // namespace

GAME_SCRIPT(qnl_Script_scr_navigate_back) {
    UNIT_SCRIPT_ENTER(qnl_Script_scr_navigate_back);
    UValue r;
    auto released = [&](RValue* k) { return KeyReleased(self, other, k); };
    LN(0);
    // Tests keys only; no gamepad is polled for going back in this script.
    SetBool(&r, released(GAME_KEY(27, 111)) || (OsTypeIs(self, 4) && released(K<8>())) || released(GAME_KEY(8, 67)));
    LN(9);
    return ReturnValue(result, &r);
}

GAME_SCRIPT(qnl_Script_scr_navigate_act) {
    UNIT_SCRIPT_ENTER(qnl_Script_scr_navigate_act);
    return NavigateAct(unit_frame_, self, other, result, true);
}

GAME_SCRIPT(qnl_Script_scr_navigate_act_pressed) {
    UNIT_SCRIPT_ENTER(qnl_Script_scr_navigate_act_pressed);
    return NavigateAct(unit_frame_, self, other, result, false);
}

GAME_SCRIPT(qnl_Script_scr_navigate_left) {
    UNIT_SCRIPT_ENTER(qnl_Script_scr_navigate_left);
    UValue l, was, i;
    auto pressed = [&](RValue* k) { return KeyPressed(self, other, k); };
    LN(0);
    // Up, Page Up and Shift+Tab count as previous just like left, so one script serves both
    // horizontal and vertical menus.
    SetBool(&l, pressed(K<37>()) || pressed(GAME_KEY(65, 29)) || pressed(GAME_KEY(100, 148)) || pressed(K<38>()) ||
                    pressed(GAME_KEY(87, 51)) || pressed(GAME_KEY(104, 152)) || pressed(GAME_KEY(33, 92)) ||
                    (pressed(GAME_KEY(9, 61)) && ShiftHeld(self, other)));
    LN(3);
    if (!Truth(&l) && Gt(GlobalSlot(GV_gamepad_devices), 0)) {
        LN(4);
        // Must be copied before the loop, which clears the global. On the first step of a push the
        // flag is 1, so was is 1 and the push counts. On the next step with the stick still held
        // was is 0 and the answer is cancelled below.
        ValueAssign(&was, GlobalSlot(GV_can_nav_left));
        LN(5);
        for (LastDevice(&i); Ge(&i, 0); StepDown(&i)) {
            LN(6);
            auto button = [&](GameSlot b) {
                return ButtonTest(&qnl_Script_gamepad_button_check_pressed_2, self, other, &i, b);
            };
            // Left and up are the negative directions. The compare is strict, so a stick resting
            // at up to 0.4 of its range does not trigger.
            auto back = [&](GameSlot a) { return Lt(Axis(self, other, &i, a), -0.4); };
            // The right stick is read on os_type 1 (OS_MACOSX) only. The loop has no break, so the
            // remaining devices are polled after a hit; repeating the two writes changes nothing.
            if (button(GV_gp_padl_2) || button(GV_gp_shoulderlb_2) || button(GV_gp_shoulderl_2) ||
                back(GV_gp_axislh_2) || (OsTypeIs(self, 1) && (back(GV_gp_axisrh_2) || back(GV_gp_axisrv_2))) ||
                button(GV_gp_padu_2) || back(GV_gp_axislv_2)) {
                LN(9);
                SetReal(&l, 1);
                LN(10);
                SetReal(GlobalSlot(GV_can_nav_left), 0);
            }
            LN(5);
        }
        LN(13);
        if (Truth(&l)) {
            LN(16);
            // A trigger that was already active on the last polled step is dropped, although the
            // loop has just set l to 1.
            if (!Truth(&was)) {
                LN(17);
                SetReal(&l, 0);
            }
        } else {
            LN(14);
            // Re-arming needs a polled step on which no device triggers. A step answered by a key
            // skips this whole block and leaves the flag as it was.
            SetReal(GlobalSlot(GV_can_nav_left), 1);
        }
    }
    LN(20);
    return ReturnValue(result, &l);
}

GAME_SCRIPT(qnl_Script_scr_navigate_right) {
    UNIT_SCRIPT_ENTER(qnl_Script_scr_navigate_right);
    UValue r, was, i;
    LN(0);
    SetReal(&r, 0);
    LN(2);
    // Gamepads come before the keys here, the reverse of scr_navigate_left, so can_nav_right is
    // kept up to date even on steps where a key is pressed.
    if (Gt(GlobalSlot(GV_gamepad_devices), 0)) {
        LN(3);
        // Copied before the loop clears the flag, so the test below knows whether this push is
        // new.
        ValueAssign(&was, GlobalSlot(GV_can_nav_right));
        LN(4);
        for (LastDevice(&i); Ge(&i, 0); StepDown(&i)) {
            LN(5);
            auto button = [&](GameSlot b) {
                return ButtonTest(&qnl_Script_gamepad_button_check_pressed_2, self, other, &i, b);
            };
            // Right and down are the positive directions, with the same strict limit of 0.4 as on
            // the left side.
            auto forward = [&](GameSlot a) { return Gt(Axis(self, other, &i, a), 0.4); };
            if (button(GV_gp_padr_2) || button(GV_gp_shoulderr_2) || button(GV_gp_shoulderrb_2) ||
                forward(GV_gp_axislh_2) ||
                (OsTypeIs(self, 1) && (forward(GV_gp_axisrh_2) || forward(GV_gp_axisrv_2))) ||
                button(GV_gp_padd_2) || forward(GV_gp_axislv_2)) {
                LN(8);
                SetReal(&r, 1);
                LN(9);
                SetReal(GlobalSlot(GV_can_nav_right), 0);
            }
            LN(4);
        }
        LN(15);
        if (Truth(&r)) {
            LN(18);
            if (!Truth(&was)) {
                LN(19);
                SetReal(&r, 0);
            }
        } else {
            LN(16);
            SetReal(GlobalSlot(GV_can_nav_right), 1);
        }
    }
    LN(22);
    // Also reached when a held stick was cancelled above, so a key press still moves on while the
    // stick stays pushed.
    if (!Truth(&r)) {
        auto pressed = [&](RValue* k) { return KeyPressed(self, other, k); };
        LN(23);
        // Tab counts only without shift, the opposite of scr_navigate_left, so one Tab press
        // cannot answer both scripts through that key.
        SetBool(&r, pressed(K<39>()) || pressed(GAME_KEY(68, 32)) || pressed(GAME_KEY(102, 150)) ||
                        pressed(K<40>()) || pressed(GAME_KEY(83, 47)) || pressed(GAME_KEY(98, 146)) ||
                        pressed(GAME_KEY(34, 93)) || (pressed(GAME_KEY(9, 61)) && !ShiftHeld(self, other)));
    }
    LN(27);
    return ReturnValue(result, &r);
}
