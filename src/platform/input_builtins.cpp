/*
 * Connects named script functions for keyboard and mouse to the input state. InitInputFunctions
 * puts the tables into the function registry; a call by name then reaches a body that converts its
 * arguments and asks or changes the input layer. Bodies that answer a question write a number to
 * result, while those that only act leave it as the caller passed it. The checks for held, pressed
 * and released share two helpers, which take the test to apply as a function pointer.
 */
#include "platform/input_builtins.h"

#include "value/abi/function_registry.h"
#include "platform/input_state.h"
#include "platform/view_input.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

// Set by device_mouse_dbclick_enable and visible outside this file; InitInputFunctions does not
// touch it, so registering the functions again keeps the last setting.
bool g_MouseDoubleClickEnabled = true;

namespace {

// Frees what result held before overwriting it, since a string or other counted value there would
// otherwise lose its reference without being released.
void SetReal(RValue& result, double v) {
    RValue_Free(&result);
    result.val = v;
    result.flags = 0;
    result.kind = KIND_REAL;
}

// Key 0: no code held; 1: any code held; 2..255: that code; others: false.
bool CheckKey(int key, bool (*test)(int)) {
    // Codes 0 and 1 share one scan, which stops at the first hit. With only code 65 held, key 1
    // gives true and key 0 false; with nothing held it is the other way round. The same holds for
    // the pressed and released tests.
    if (key == 0 || key == 1) {
        bool any = false;
        for (int k = 0; k < kIOKeyCount && !any; ++k) any = test(k);
        return key == 0 ? !any : any;
    }
    // The range is checked before the call, so the test never sees a negative code or one from
    // kIOKeyCount up.
    return key >= 2 && key < kIOKeyCount && test(key);
}

// Button 0: none held; -1: any; 1..3: that button of device 0; others: false.
bool CheckButton(int button, bool (*test)(int, int)) {
    // With button 2 held, -1 gives true and 0 gives false; the scan starts at 1 because 0 is a
    // question here, not a button.
    if (button == 0 || button == -1) {
        bool any = false;
        for (int b = 1; b <= kIOMouseButtons && !any; ++b) any = test(b, 0);
        return button == 0 ? !any : any;
    }
    return test(button, 0);
}

// Only result and args have names, so a body cannot see the calling instances or the argument
// count. The indexes it reads must stay below the count in its table entry: keyboard_set_map reads
// 0 and 1 and is entered with 2.
#define BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int, RValue* args)
#define EMPTY_BUILTIN(name) \
    void name(RValue&, CInstance*, CInstance*, int, RValue*) {}

BUILTIN(F_KeyboardCheck) { SetReal(result, CheckKey(ZRGetInt32(args, 0), IO_KeyDown) ? 1.0 : 0.0); }
BUILTIN(F_KeyboardCheckPressed) { SetReal(result, CheckKey(ZRGetInt32(args, 0), IO_KeyPressed) ? 1.0 : 0.0); }
BUILTIN(F_KeyboardCheckReleased) { SetReal(result, CheckKey(ZRGetInt32(args, 0), IO_KeyReleased) ? 1.0 : 0.0); }
// Goes through the shell's fake key calls instead of changing the key state here; a press is not
// followed by a release unless the script asks for one.
BUILTIN(F_KeyboardKeyPress) {
    (void)result;
    ShellFakeKeyDown(ZRGetInt32(args, 0));
}
BUILTIN(F_KeyboardKeyRelease) {
    (void)result;
    ShellFakeKeyUp(ZRGetInt32(args, 0));
}
BUILTIN(F_KeyboardSetMap) {
    (void)result;
    IO_KeyMapSet(ZRGetInt32(args, 0), ZRGetInt32(args, 1));
}
BUILTIN(F_KeyboardGetMap) { SetReal(result, IO_KeyMapGet(ZRGetInt32(args, 0))); }
BUILTIN(F_KeyboardUnsetMap) {
    (void)result;
    (void)args;
    // Takes no key: the mapping is reset as a whole, not for one code.
    IO_KeyMapReset();
}
BUILTIN(F_KeyboardClear) {
    (void)result;
    IO_KeyClear(ZRGetInt32(args, 0));
}

BUILTIN(F_MouseCheckButton) {
    SetReal(result, CheckButton(ZRGetInt32(args, 0), IO_MouseButtonDown) ? 1.0 : 0.0);
}
BUILTIN(F_MouseCheckButtonPressed) {
    SetReal(result, CheckButton(ZRGetInt32(args, 0), IO_MouseButtonPressed) ? 1.0 : 0.0);
}
BUILTIN(F_MouseCheckButtonReleased) {
    SetReal(result, CheckButton(ZRGetInt32(args, 0), IO_MouseButtonReleased) ? 1.0 : 0.0);
}
BUILTIN(F_MouseClear) {
    (void)result;
    int button = ZRGetInt32(args, 0);
    // As in the checks, -1 stands for all buttons, but here 0 has no meaning of its own and is
    // passed on like any other number.
    if (button == -1) {
        for (int b = 1; b <= kIOMouseButtons; ++b) IO_MouseButtonClear(b, 0);
    } else {
        IO_MouseButtonClear(button, 0);
    }
}
BUILTIN(F_MouseWheelUp) {
    (void)args;
    SetReal(result, IO_MouseWheelUp(0) ? 1.0 : 0.0);
}
BUILTIN(F_MouseWheelDown) {
    (void)args;
    SetReal(result, IO_MouseWheelDown(0) ? 1.0 : 0.0);
}
BUILTIN(F_IoClear) {
    (void)result;
    (void)args;
    IO_Clear();
}
BUILTIN(F_DeviceMouseDbclickEnable) {
    (void)result;
    // Only stores the choice; no check in this file looks at it.
    g_MouseDoubleClickEnabled = ZRGetBool(args, 0);
}

// Registered so that games that call them run; nothing to do here.
EMPTY_BUILTIN(F_Empty)

const BuiltinEntry kChecks[] = {
    {"keyboard_get_numlock", F_Empty, 0},
    {"keyboard_set_numlock", F_Empty, 1},
    {"keyboard_key_press", F_KeyboardKeyPress, 1},
    {"keyboard_key_release", F_KeyboardKeyRelease, 1},
    {"keyboard_set_map", F_KeyboardSetMap, 2},
    {"keyboard_get_map", F_KeyboardGetMap, 1},
    {"keyboard_unset_map", F_KeyboardUnsetMap, 0},
    {"keyboard_check", F_KeyboardCheck, 1},
    {"keyboard_check_pressed", F_KeyboardCheckPressed, 1},
    {"keyboard_check_released", F_KeyboardCheckReleased, 1},
    {"keyboard_check_direct", F_Empty, 1},
    {"mouse_check_button", F_MouseCheckButton, 1},
    {"mouse_check_button_pressed", F_MouseCheckButtonPressed, 1},
    {"mouse_check_button_released", F_MouseCheckButtonReleased, 1},
    {"mouse_wheel_up", F_MouseWheelUp, 0},
    {"mouse_wheel_down", F_MouseWheelDown, 0},
};

// These names, like the joystick ones below, lead to the empty body, which does not write result:
// a script gets back whatever the caller had put there.
const BuiltinEntry kVirtualKeyboard[] = {
    {"keyboard_virtual_show", F_Empty, 4},
    {"keyboard_virtual_hide", F_Empty, 0},
    {"keyboard_virtual_status", F_Empty, 0},
    {"keyboard_virtual_height", F_Empty, 0},
};

const BuiltinEntry kJoystick[] = {
    {"joystick_exists", F_Empty, 1},   {"joystick_direction", F_Empty, 1}, {"joystick_name", F_Empty, 1},
    {"joystick_axes", F_Empty, 1},     {"joystick_buttons", F_Empty, 1},   {"joystick_has_pov", F_Empty, 1},
    {"joystick_xpos", F_Empty, 1},     {"joystick_ypos", F_Empty, 1},      {"joystick_zpos", F_Empty, 1},
    {"joystick_rpos", F_Empty, 1},     {"joystick_upos", F_Empty, 1},      {"joystick_vpos", F_Empty, 1},
    {"joystick_pov", F_Empty, 1},      {"joystick_check_button", F_Empty, 2},
};

const BuiltinEntry kClearing[] = {
    {"keyboard_clear", F_KeyboardClear, 1},
    {"mouse_clear", F_MouseClear, 1},
    {"io_clear", F_IoClear, 0},
    {"io_handle", F_Empty, 0},
    {"device_mouse_dbclick_enable", F_DeviceMouseDbclickEnable, 1},
    {"keyboard_wait", F_Empty, 0},
    {"mouse_wait", F_Empty, 0},
    {"browser_input_capture", F_Empty, 1},
    {"gpio_set", F_Empty, 2},
    {"gpio_clear", F_Empty, 1},
    {"gpio_get", F_Empty, 1},
    {"gpio_set_mode", F_Empty, 2},
    {"F_GPIO_Set_Function", F_Empty, 2},
};

}  // namespace

// The runtime decides between two tables: a new one gets the virtual keyboard names and no
// joystick names, an old one the reverse. The checks and the clearing functions are registered for
// both.
void InitInputFunctions(bool newRuntime) {
    Function_AddTable(kChecks);
    if (newRuntime) {
        Function_AddTable(kVirtualKeyboard);
    } else {
        Function_AddTable(kJoystick);
    }
    Function_AddTable(kClearing);
}

// The C++ way to ask what keyboard_check asks, with the same special codes: 0 is true when nothing
// is held, 1 when anything is.
bool KeyboardCheckDirect(int key) { return CheckKey(key, IO_KeyDown); }
