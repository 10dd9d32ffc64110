/*
 * Script access to the shared g_GestureSettings. Each setter converts its first argument and
 * stores it, leaving result as it was, and each getter writes the stored value into result as a
 * real. Times are seconds on the script side and whole microseconds in the settings, so they are
 * scaled in both directions, while distances, angles and the speed pass through unscaled.
 * InitGestureFunctions hands the name table to the engine's function registry, and a built-in
 * missing from that table is not registered here.
 */
#include <cmath>
#include <cstdint>

#include "platform/gesture/gesture.h"
#include "value/abi/builtin.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {

// The two instances and the argument count stay unnamed, so a body can use only result and args.
#define BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int, RValue* args)

// The old contents are released first, because overwriting the fields would lose what is needed to
// release them.
void SetReal(RValue& result, double v) {
    RValue_Free(&result);
    result.val = v;
    result.flags = 0;
    result.kind = KIND_REAL;
}

// Seconds to whole microseconds; values past the 64-bit range stop at it.
int64_t Microseconds(double seconds) {
    const double us = seconds * 1000000.0;
    // NaN has to be caught first: it fails both range tests below and would reach the cast, whose
    // result is then undefined.
    if (std::isnan(us)) return 0;
    // The limit lies a little under 2^63 (about 9.223e18), so every value that reaches the cast
    // fits; the cast then drops the fraction, and 0.16 seconds becomes 160000.
    if (us >= 9.2e18) return INT64_MAX;
    if (us <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(us);
}

GestureSettings& S() { return g_GestureSettings; }

BUILTIN(F_DragTime) { (void)result; S().dragTime = Microseconds(ZRGetReal(args, 0)); }
BUILTIN(F_DragDistance) { (void)result; S().dragDistance = ZRGetFloat(args, 0); }
BUILTIN(F_FlickSpeed) { (void)result; S().flickSpeed = ZRGetFloat(args, 0); }
BUILTIN(F_DoubleTapTime) { (void)result; S().doubleTapTime = Microseconds(ZRGetReal(args, 0)); }
BUILTIN(F_DoubleTapDistance) { (void)result; S().doubleTapDistance = ZRGetFloat(args, 0); }
BUILTIN(F_PinchDistance) { (void)result; S().pinchDistance = ZRGetFloat(args, 0); }
BUILTIN(F_PinchAngleTowards) { (void)result; S().pinchAngleTowards = ZRGetFloat(args, 0); }
BUILTIN(F_PinchAngleAway) { (void)result; S().pinchAngleAway = ZRGetFloat(args, 0); }
BUILTIN(F_RotateTime) { (void)result; S().rotateTime = Microseconds(ZRGetReal(args, 0)); }
BUILTIN(F_RotateAngle) { (void)result; S().rotateAngle = ZRGetFloat(args, 0); }
BUILTIN(F_TapCount) { (void)result; S().tapCountMode = ZRGetBool(args, 0); }
// The inverse of the setter's scaling: the default 160000 microseconds reads back as about 0.16.
BUILTIN(F_GetDragTime) { (void)args; SetReal(result, static_cast<double>(S().dragTime) * 0.000001); }
BUILTIN(F_GetDoubleTapTime) { (void)args; SetReal(result, static_cast<double>(S().doubleTapTime) * 0.000001); }
BUILTIN(F_GetRotateTime) { (void)args; SetReal(result, static_cast<double>(S().rotateTime) * 0.000001); }
BUILTIN(F_GetDragDistance) { (void)args; SetReal(result, S().dragDistance); }
BUILTIN(F_GetFlickSpeed) { (void)args; SetReal(result, S().flickSpeed); }
BUILTIN(F_GetDoubleTapDistance) { (void)args; SetReal(result, S().doubleTapDistance); }
BUILTIN(F_GetPinchDistance) { (void)args; SetReal(result, S().pinchDistance); }
BUILTIN(F_GetPinchAngleTowards) { (void)args; SetReal(result, S().pinchAngleTowards); }
BUILTIN(F_GetPinchAngleAway) { (void)args; SetReal(result, S().pinchAngleAway); }
BUILTIN(F_GetRotateAngle) { (void)args; SetReal(result, S().rotateAngle); }
BUILTIN(F_GetTapCount) { (void)args; SetReal(result, S().tapCountMode ? 1.0 : 0.0); }

// The number in each row is the argument count: 1 for the setters, 0 for the getters.
const BuiltinEntry kGestureFunctions[] = {
    {"gesture_drag_time", F_DragTime, 1},
    {"gesture_drag_distance", F_DragDistance, 1},
    {"gesture_flick_speed", F_FlickSpeed, 1},
    {"gesture_double_tap_time", F_DoubleTapTime, 1},
    {"gesture_double_tap_distance", F_DoubleTapDistance, 1},
    {"gesture_pinch_distance", F_PinchDistance, 1},
    {"gesture_pinch_angle_towards", F_PinchAngleTowards, 1},
    {"gesture_pinch_angle_away", F_PinchAngleAway, 1},
    {"gesture_rotate_time", F_RotateTime, 1},
    {"gesture_rotate_angle", F_RotateAngle, 1},
    {"gesture_tap_count", F_TapCount, 1},
    {"gesture_get_drag_time", F_GetDragTime, 0},
    {"gesture_get_double_tap_time", F_GetDoubleTapTime, 0},
    {"gesture_get_rotate_time", F_GetRotateTime, 0},
    {"gesture_get_drag_distance", F_GetDragDistance, 0},
    {"gesture_get_flick_speed", F_GetFlickSpeed, 0},
    {"gesture_get_double_tap_distance", F_GetDoubleTapDistance, 0},
    {"gesture_get_pinch_distance", F_GetPinchDistance, 0},
    {"gesture_get_pinch_angle_towards", F_GetPinchAngleTowards, 0},
    {"gesture_get_pinch_angle_away", F_GetPinchAngleAway, 0},
    {"gesture_get_rotate_angle", F_GetRotateAngle, 0},
    {"gesture_get_tap_count", F_GetTapCount, 0},
};

}  // namespace

void InitGestureFunctions() { Function_AddTable(kGestureFunctions); }
