// Key and button tests shared by the input and menu-navigation scripts. Keys
// are the desktop codes, or Android's when os_type says so (read anew for
// every key); buttons and axes come from the per-device binding arrays.
#pragma once
#include "game/unit_form.h"

// The key constant for this system.
#define GAME_KEY(desktop, android) (OsTypeIs(self, 4) ? K<android>() : K<desktop>())

namespace game_input {

// keyboard_check_pressed_2 / _released_2 / keyboard_check_2 on the one
// keyboard (device -1).
inline bool KeyPressed(CInstance* self, CInstance* other, RValue* key) {
    UValue t;
    return Truth(Sc(&qnl_Script_keyboard_check_pressed_2, self, other, &t, K<-1>(), key));
}
inline bool KeyReleased(CInstance* self, CInstance* other, RValue* key) {
    UValue t;
    return Truth(Sc(&qnl_Script_keyboard_check_released_2, self, other, &t, K<-1>(), key));
}
inline bool KeyHeld(CInstance* self, CInstance* other, RValue* key) {
    UValue t;
    return Truth(Sc(&qnl_Script_keyboard_check_2, self, other, &t, K<-1>(), key));
}

// The wrapper script on (device, element device of the binding array).
inline bool ButtonTest(CompiledScriptFunction test, CInstance* self, CInstance* other, RValue* device,
                       GameSlot binding) {
    UValue element, t;
    ElementRead(element, GlobalSlot(binding), Num(device));
    return Truth(Sc(test, self, other, &t, device, &element));
}

// gamepad_axis_value_2(device, binding[device]) as a number.
inline double Axis(CInstance* self, CInstance* other, RValue* device, GameSlot binding) {
    UValue element, t;
    ElementRead(element, GlobalSlot(binding), Num(device));
    return Num(Sc(&qnl_Script_gamepad_axis_value_2, self, other, &t, device, &element));
}

// The built-in gamepad test of a raw button (Android's extra button).
inline bool RawButton(CInstance* self, CInstance* other, GameFunction fn, RValue* device, RValue* button) {
    UValue t;
    return Truth(Fn(self, other, &t, fn, device, button));
}

// i := gamepad_devices - 1, the start of every downward device loop.
inline void LastDevice(RValue* i) { ValueSubInt(i, GlobalSlot(GV_gamepad_devices), 1); }

}  // namespace game_input
