#include "builtins/misc/misc_builtins.h"

#include <cmath>

#include "value/abi/builtin_result.h"
#include "value/abi/runtime_error.h"
#include "foundation/memory_manager.h"
#include "foundation/timing.h"
#include "platform/clipboard.h"
#include "platform/shell_window.h"
#include "world/header_chunk.h"
#include "world/instance/instance.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {

constexpr int32_t kSpeedFramesPerSecond = 0;
constexpr int32_t kSpeedMicroseconds = 1;

}  // namespace

// Alarms 0 to 11 of the calling instance; other numbers are ignored. Without
// a calling instance there is no alarm to set.
void F_AlarmSet(RValue&, CInstance* self, CInstance*, int, RValue* args)
{
    const int32_t index = ZRGetInt32(args, 0);
    const int32_t steps = ZRGetInt32(args, 1);
    if (CInstance* caller = Instance_OrNull(self)) caller->SetAlarm(index, steps);
}

void F_AlarmGet(RValue& result, CInstance* self, CInstance*, int, RValue* args)
{
    const int32_t index = ZRGetInt32(args, 0);
    CInstance* caller = Instance_OrNull(self);
    Result_SetNumber(result, caller != nullptr ? caller->GetAlarm(index) : -1.0);
}

// The speed is the game timer's target rate, held as a real; 0 hands the
// pace back to the room speed.
void F_GameSetSpeed(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const double value = ZRGetReal(args, 0);
    const int32_t kind = ZRGetInt32(args, 1);
    if (!(value >= 0.0)) {
        Error_Show("game_set_speed() - game time can't run backwards", false);
        return;
    }
    if (value == 0.0) {
        Timing_SetTargetFPS(&g_GameTimer, 0.0);
    } else if (kind == kSpeedFramesPerSecond) {
        Timing_SetTargetFPS(&g_GameTimer, value);
    } else if (kind == kSpeedMicroseconds) {
        Timing_SetTargetFPS(&g_GameTimer, 1000000.0 / value);
    }
}

void F_GameGetSpeed(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int32_t kind = ZRGetInt32(args, 0);
    const double rate = g_GameTimer.target;
    if (!(rate > 0.0)) {
        Result_SetNumber(result, 0.0);
    } else {
        Result_SetNumber(result, kind == kSpeedFramesPerSecond ? rate : 1000000.0 / rate);
    }
}

void F_WindowHandle(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Result_SetPointer(result, ShellGetWindow());
}

void F_WindowDevice(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Result_SetPointer(result, ShellGetGLContext());
}

// The system schedules the process; there is no priority to change.
void F_SetProgramPriority(RValue&, CInstance*, CInstance*, int, RValue*) {}

// The application has no title apart from the window caption.
void F_SetApplicationTitle(RValue&, CInstance*, CInstance*, int, RValue*) {}

void F_ClipboardHasText(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Result_SetNumber(result, Platform_ClipboardHasText() ? 1.0 : 0.0);
}

void F_ClipboardSetText(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = ZRGetString(args, 0);
    Platform_ClipboardSetText(text != nullptr ? text : "");
}

void F_ClipboardGetText(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    char* text = Platform_ClipboardGetText();
    RValue_SetString(&result, text);
    MM_FREE(text);
}
