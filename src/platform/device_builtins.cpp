/*
 * Gives game scripts the per-device mouse queries and the virtual keys. Each built-in reads its
 * arguments, asks the input state or the view code, and leaves its answer in result. The mouse
 * side checks the device number first, and coordinates of a device outside the range are 0. The
 * key functions for an existing key turn its handle into a slot and go no further when the handle
 * is illegal. Three tables bind the functions to script names, and the Init functions register
 * them.
 */
#include "platform/device_builtins.h"

#include "graphics/window_module.h"
#include "platform/input_state.h"
#include "platform/virtual_keys.h"
#include "value/abi/builtin.h"
#include "value/abi/runtime_error.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {

// The argument count is left unnamed, so a body cannot check it; the number in each table entry
// has to cover the highest args index the function reads.
#define BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int, RValue* args)

void SetReal(RValue& result, double v) {
    // Freed first, since result may still hold a value with memory of its own, which would leak
    // when overwritten.
    RValue_Free(&result);
    result.val = v;
    result.flags = 0;
    result.kind = KIND_REAL;
}

bool ValidDevice(int device) { return device >= 0 && device < kIOMouseDevices; }

// The rule of mouse_check_button on one device: 1 to 3 that button, -1 any,
// 0 none; a device outside the range holds nothing.
bool CheckButton(int device, int button, bool (*test)(int, int)) {
    // Serves both button 0 and button -1. For a device outside the range it is false, so there 0
    // answers true and -1 answers false.
    auto any = [&] {
        if (!ValidDevice(device)) return false;
        for (int b = 1; b <= kIOMouseButtons; ++b) {
            if (test(b, device)) return true;
        }
        return false;
    };
    if (button == 0) return !any();
    if (button == -1) return any();
    return ValidDevice(device) && test(button, device);
}

BUILTIN(F_MouseRawX) { SetReal(result, DeviceMouseRawX(ZRGetInt32(args, 0))); }
BUILTIN(F_MouseRawY) { SetReal(result, DeviceMouseRawY(ZRGetInt32(args, 0))); }
BUILTIN(F_MouseX) {
    const int device = ZRGetInt32(args, 0);
    // The view code is asked about valid devices only; for the raw functions DeviceMouseRawX and
    // DeviceMouseRawY make this test.
    SetReal(result, ValidDevice(device) ? ViewsMouseX(device) : 0);
}
BUILTIN(F_MouseY) {
    const int device = ZRGetInt32(args, 0);
    SetReal(result, ValidDevice(device) ? ViewsMouseY(device) : 0);
}
BUILTIN(F_CheckButton) {
    SetReal(result, CheckButton(ZRGetInt32(args, 0), ZRGetInt32(args, 1), IO_MouseButtonDown) ? 1.0 : 0.0);
}
BUILTIN(F_CheckButtonPressed) {
    SetReal(result, CheckButton(ZRGetInt32(args, 0), ZRGetInt32(args, 1), IO_MouseButtonPressed) ? 1.0 : 0.0);
}
BUILTIN(F_CheckButtonReleased) {
    SetReal(result, CheckButton(ZRGetInt32(args, 0), ZRGetInt32(args, 1), IO_MouseButtonReleased) ? 1.0 : 0.0);
}

BUILTIN(F_AddVirtualKey) {
    SetReal(result, IO_AddVirtualKey(ZRGetInt32(args, 0), ZRGetInt32(args, 1), ZRGetInt32(args, 2),
                                     ZRGetInt32(args, 3), ZRGetInt32(args, 4)));
}

// The slot of a handle, or -1 after reporting it.
int SlotOf(RValue* args) {
    // Handles count from 1 and slots from 0: handle 1 is slot 0, and kVirtualKeySlots is the last
    // legal handle.
    const int handle = ZRGetInt32(args, 0);
    if (handle < 1 || handle > kVirtualKeySlots) {
        Error_Show_Action("Illegal virtual key handle", false);
        return -1;
    }
    IO_CreateVirtualKeys();
    return handle - 1;
}

BUILTIN(F_DeleteVirtualKey) {
    // Done before the handle is checked, so that result is undefined on the error path too.
    RValue_Free(&result);
    RValue_SetUndefined(&result);
    const int slot = SlotOf(args);
    if (slot >= 0) IO_DeleteVirtualKey(slot);
}
BUILTIN(F_ShowVirtualKey) {
    RValue_Free(&result);
    RValue_SetUndefined(&result);
    const int slot = SlotOf(args);
    if (slot >= 0) VirtualKeys()[slot].flags |= kVirtualKeyShown;
}
BUILTIN(F_HideVirtualKey) {
    RValue_Free(&result);
    RValue_SetUndefined(&result);
    const int slot = SlotOf(args);
    // The complement is computed as an int; the cast cuts it back to a 16-bit mask that clears
    // this one flag and leaves the others.
    if (slot >= 0) VirtualKeys()[slot].flags &= static_cast<uint16_t>(~kVirtualKeyShown);
}

// Two sets of names share the same four functions, so a change to one of them shows under both.
const BuiltinEntry kVirtualKeyFunctions[] = {
    {"Zarn_AddVirtualKey", F_AddVirtualKey, 5},     {"Zarn_DeleteVirtualKey", F_DeleteVirtualKey, 1},
    {"Zarn_ShowVirtualKey", F_ShowVirtualKey, 1},   {"Zarn_HideVirtualKey", F_HideVirtualKey, 1},
    {"virtual_key_add", F_AddVirtualKey, 5},        {"virtual_key_delete", F_DeleteVirtualKey, 1},
    {"virtual_key_show", F_ShowVirtualKey, 1},      {"virtual_key_hide", F_HideVirtualKey, 1},
};

const BuiltinEntry kDeviceMouseZarn[] = {
    {"Zarn_MouseXRaw", F_MouseRawX, 1},
    {"Zarn_MouseYRaw", F_MouseRawY, 1},
    {"Zarn_MouseX", F_MouseX, 1},
    {"Zarn_MouseY", F_MouseY, 1},
    {"Zarn_MouseCheckButton", F_CheckButton, 2},
    {"Zarn_MouseCheckButtonPressed", F_CheckButtonPressed, 2},
    {"Zarn_MouseCheckButtonReleased", F_CheckButtonReleased, 2},
};

const BuiltinEntry kDeviceMouse[] = {
    {"device_mouse_raw_x", F_MouseRawX, 1},
    {"device_mouse_raw_y", F_MouseRawY, 1},
    {"device_mouse_x", F_MouseX, 1},
    {"device_mouse_y", F_MouseY, 1},
    {"device_mouse_check_button", F_CheckButton, 2},
    {"device_mouse_check_button_pressed", F_CheckButtonPressed, 2},
    {"device_mouse_check_button_released", F_CheckButtonReleased, 2},
};

}  // namespace

int DeviceMouseRawX(int device) { return ValidDevice(device) ? IO_GetMouseX(device) : 0; }
int DeviceMouseRawY(int device) { return ValidDevice(device) ? IO_GetMouseY(device) : 0; }

void InitVirtualKeyFunctions() { Function_AddTable(kVirtualKeyFunctions); }
void InitDeviceMouseZarnFunctions() { Function_AddTable(kDeviceMouseZarn); }
void InitDeviceMouseFunctions() { Function_AddTable(kDeviceMouse); }
