/*
 * Makes the gamepad layer callable from scripts. Each built-in checks its argument count, finds
 * the pad by the index in argument 0, translates a button or axis code where it takes one, and
 * asks the pad. A missing pad reads as 0, false or an empty text, and a setter does nothing for
 * it. InitGamepadFunctions registers the table and starts the layer.
 */
#include "platform/gamepad/gamepad_builtins.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "foundation/console.h"
#include "platform/gamepad/gamepad.h"
#include "platform/gamepad/gamepad_mapping.h"
#include "value/abi/builtin.h"
#include "value/abi/runtime_error.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {

// Each built-in reads exactly `want` arguments. Another count (only malformed
// bytecode makes one) is reported as the camera and layer built-ins report
// it, and the built-in reads none and does nothing.
bool CountIs(int argc, int want) {
    if (argc == want) return true;
    char text[160];
    std::snprintf(text, sizeof text, "%s() - wrong number of arguments",
                  CurrentBuiltinName != nullptr ? CurrentBuiltinName : "gamepad");
    Error_Show_Action(text, false);
    return false;
}

// Makes two functions from one body. The wrapper has the built-in signature and tests the count,
// and the block after the macro becomes the body of the Checked function. That body may therefore
// read its arguments without a test. On a wrong count the result is left as it was.
#define BUILTIN(name, want)                                                        \
    void name##Checked(RValue& result, RValue* args);                              \
    void name(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {    \
        if (CountIs(argc, want)) name##Checked(result, args);                      \
    }                                                                              \
    void name##Checked([[maybe_unused]] RValue& result, [[maybe_unused]] RValue* args)

// The old content is released first, since overwriting a value that owns memory would lose it.
void SetReal(RValue& result, double v) {
    RValue_Free(&result);
    result.val = v;
    result.flags = 0;
    result.kind = KIND_REAL;
}

// An index below 0 or past the table gives null, so each caller tests the pad before using it.
QNGamePad* PadArg(RValue* args) { return Gamepad_Get(ZRGetInt32(args, 0)); }

// A button code of argument 1 as the pad sees it.
int ButtonArg(RValue* args) { return TranslateGamepadButtonM(ZRGetInt32(args, 0), ZRGetInt32(args, 1)); }
// The pad number matters here as well, because the same code can exist on one kind of controller
// and be -1 on another.
int AxisArg(RValue* args) { return TranslateGamepadAxisM(ZRGetInt32(args, 0), ZRGetInt32(args, 1)); }

// Both limits are accepted, so 0 and 1 pass, while 1.01 and NaN do not.
bool InUnitRange(float v) { return !std::isnan(v) && v >= 0.0f && v <= 1.0f; }

BUILTIN(F_GamepadIsSupported, 0) {
    SetReal(result, 1.0);
}
// This is the size of the table, not the number of connected pads: after GamepadInitM it is 4 even
// with nothing plugged in.
BUILTIN(F_GamepadGetDeviceCount, 0) {
    SetReal(result, QNGamePad::msGamePadCount);
}
BUILTIN(F_GamepadIsConnected, 1) {
    QNGamePad* pad = PadArg(args);
    SetReal(result, pad != nullptr && pad->m_connected ? 1.0 : 0.0);
}
// The text is read without asking whether the pad is connected.
BUILTIN(F_GamepadGetDescription, 1) {
    QNGamePad* pad = PadArg(args);
    RValue_SetString(&result, pad != nullptr ? pad->m_deviceId : "");
}
BUILTIN(F_GamepadGetButtonThreshold, 1) {
    QNGamePad* pad = PadArg(args);
    SetReal(result, pad != nullptr ? pad->m_buttonThreshold : 0.0);
}
BUILTIN(F_GamepadSetButtonThreshold, 2) {
    QNGamePad* pad = PadArg(args);
    // A missing pad ends the call before the value is read, so an out-of-range value for it raises
    // no error. For an existing pad such a value is reported, and the old threshold stays.
    if (pad == nullptr) return;
    const float v = ZRGetFloat(args, 1);
    if (!InUnitRange(v)) {
        Error_Show_Action("Button threshold is outside the accepted range", false);
        return;
    }
    pad->m_buttonThreshold = v;
}
BUILTIN(F_GamepadGetAxisDeadzone, 1) {
    QNGamePad* pad = PadArg(args);
    SetReal(result, pad != nullptr ? pad->m_axisDeadZone : 0.0);
}
BUILTIN(F_GamepadSetAxisDeadzone, 2) {
    QNGamePad* pad = PadArg(args);
    if (pad == nullptr) return;
    const float v = ZRGetFloat(args, 1);
    // A dead zone of exactly 1 is accepted. AxisValue has a branch of its own for it.
    if (!InUnitRange(v)) {
        Error_Show_Action("Axis dead zone is outside the accepted range", false);
        return;
    }
    pad->m_axisDeadZone = v;
}
// A pad in the table that is not connected counts 0 buttons, as ButtonCount tests the flag.
BUILTIN(F_GamepadButtonCount, 1) {
    QNGamePad* pad = PadArg(args);
    SetReal(result, pad != nullptr ? pad->ButtonCount() : 0);
}
// An unknown code becomes -1 in ButtonArg, which the pad answers with false, so scripts get 0 and
// no error.
BUILTIN(F_GamepadButtonCheck, 2) {
    QNGamePad* pad = PadArg(args);
    SetReal(result, pad != nullptr && pad->ButtonDown(ButtonArg(args)) ? 1.0 : 0.0);
}
BUILTIN(F_GamepadButtonCheckPressed, 2) {
    QNGamePad* pad = PadArg(args);
    SetReal(result, pad != nullptr && pad->ButtonPressed(ButtonArg(args)) ? 1.0 : 0.0);
}
BUILTIN(F_GamepadButtonCheckReleased, 2) {
    QNGamePad* pad = PadArg(args);
    SetReal(result, pad != nullptr && pad->ButtonReleased(ButtonArg(args)) ? 1.0 : 0.0);
}
// A plain button gives its value without the threshold. An axis used as a button gives its
// deflection after the dead zone.
BUILTIN(F_GamepadButtonValue, 2) {
    QNGamePad* pad = PadArg(args);
    SetReal(result, pad != nullptr ? pad->ButtonValue(ButtonArg(args)) : 0.0);
}
BUILTIN(F_GamepadAxisCount, 1) {
    QNGamePad* pad = PadArg(args);
    SetReal(result, pad != nullptr ? pad->AxisCount() : 0);
}
BUILTIN(F_GamepadAxisValue, 2) {
    QNGamePad* pad = PadArg(args);
    SetReal(result, pad != nullptr ? pad->AxisValue(AxisArg(args)) : 0.0);
}
// The speeds are stored as given, without the range test that the threshold and the dead zone
// have.
BUILTIN(F_GamepadSetVibration, 3) {
    QNGamePad* pad = PadArg(args);
    if (pad != nullptr) pad->SetMotorSpeeds(ZRGetFloat(args, 1), ZRGetFloat(args, 2));
}
BUILTIN(F_GamepadSetColour, 2) {
    QNGamePad* pad = PadArg(args);
    if (pad == nullptr) return;
    // Keeps the low 24 bits and sets the bit above them: 0x12345678 becomes 0x1345678.
    const int colour = (ZRGetInt32(args, 1) & 0xFFFFFF) | 0x1000000;
    DebugConsole->Output("setting pad color to 0x%x\n", static_cast<unsigned>(colour));
    pad->SetColour(colour);
}
BUILTIN(F_GamepadAddMappingFromString, 1) {
    const char* text = ZRGetString(args, 0);
    // Null comes back only for a null text or one with fewer than two commas. A bad field inside a
    // line is reported by the parser itself, and the mapping still counts as made.
    if (SGamepadMapping::CreateFromString(text) == nullptr) {
        ErrorConsole->Output("Unable to parse mapping string - %s\n", text != nullptr ? text : "");
    }
}
BUILTIN(F_GamepadAddMappingFromFile, 1) {
    // The result is the number of mappings added, 0 for a null name or an empty file.
    SetReal(result, SGamepadMapping::CreateFromFile(ZRGetString(args, 0)));
}
BUILTIN(F_GamepadGetHardwareMappings, 0) {
    RValue_SetString(&result, Gamepad_PrintMappings().c_str());
}

// The first number in each row equals the count its BUILTIN line tests, so the two have to change
// together. Both spellings of colour lead to the same function.
const BuiltinEntry kGamepadFunctions[] = {
    {"gamepad_is_supported", F_GamepadIsSupported, 0, 1},
    {"gamepad_get_device_count", F_GamepadGetDeviceCount, 0, 1},
    {"gamepad_is_connected", F_GamepadIsConnected, 1, 1},
    {"gamepad_get_description", F_GamepadGetDescription, 1, 1},
    {"gamepad_get_button_threshold", F_GamepadGetButtonThreshold, 1, 1},
    {"gamepad_set_button_threshold", F_GamepadSetButtonThreshold, 2, 1},
    {"gamepad_get_axis_deadzone", F_GamepadGetAxisDeadzone, 1, 1},
    {"gamepad_set_axis_deadzone", F_GamepadSetAxisDeadzone, 2, 1},
    {"gamepad_button_count", F_GamepadButtonCount, 1, 1},
    {"gamepad_button_check", F_GamepadButtonCheck, 2, 1},
    {"gamepad_button_check_pressed", F_GamepadButtonCheckPressed, 2, 1},
    {"gamepad_button_check_released", F_GamepadButtonCheckReleased, 2, 1},
    {"gamepad_button_value", F_GamepadButtonValue, 2, 1},
    {"gamepad_axis_count", F_GamepadAxisCount, 1, 1},
    {"gamepad_axis_value", F_GamepadAxisValue, 2, 1},
    {"gamepad_set_vibration", F_GamepadSetVibration, 3, 1},
    {"gamepad_set_color", F_GamepadSetColour, 2, 1},
    {"gamepad_set_colour", F_GamepadSetColour, 2, 1},
    {"gamepad_add_hardware_mapping_from_string", F_GamepadAddMappingFromString, 1, 1},
    {"gamepad_add_hardware_mapping_from_file", F_GamepadAddMappingFromFile, 1, 1},
    {"gamepad_get_hardware_mappings", F_GamepadGetHardwareMappings, 0, 1},
};

}  // namespace

// The mappings are loaded before the layer starts, so the database is filled by the time pads are
// first polled.
void InitGamepadFunctions() {
    Function_AddTable(kGamepadFunctions);
    Gamepad_LoadMappings();
    GamepadInitM();
}
