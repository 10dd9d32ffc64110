// The misc group's registration table. The order fixes the built-ins' ids.
#include <cstdint>

#include "builtins/misc/event_builtins.h"
#include "builtins/misc/misc_builtins.h"
#include "builtins/misc/misc_functions.h"
#include "vm/debug_builtins.h"
#include "value/abi/function_registry.h"
#include "foundation/console.h"
#include "runner/command_line.h"

namespace {

struct MiscFunctionEntry {
    const char* name;
    BuiltinRoutine routine;  // null: not built yet (see F_MiscNotAvailable)
    int argc;
    uint8_t flag;
    bool externalCall;  // left out under "-steam"
};

// Stands in for the external-call and date built-ins until they are built,
// so that every later name keeps its id. Leaves the result as prepared.
void F_MiscNotAvailable(RValue&, CInstance*, CInstance*, int, RValue*)
{
    DebugConsole->Output("%s is not available\n", CurrentBuiltinName ? CurrentBuiltinName : "<unknown>");
}

const MiscFunctionEntry kMiscFunctions[] = {
    // Events.
    {"event_inherited", F_EventInherited, 0, 0, false},
    {"event_perform", F_EventPerform, 2, 0, false},
    {"event_user", F_EventUser, 1, 0, false},
    {"event_perform_object", F_EventPerformObject, 3, 0, false},
    // External calls (left out under "-steam").
    {"external_define", nullptr, -1, 0, true},
    {"external_call", nullptr, -1, 0, true},
    {"external_free", nullptr, 1, 0, true},
    {"external_define0", nullptr, 3, 0, true},
    {"external_call0", nullptr, 1, 0, true},
    {"external_define1", nullptr, 4, 0, true},
    {"external_call1", nullptr, 2, 0, true},
    {"external_define2", nullptr, 5, 0, true},
    {"external_call2", nullptr, 3, 0, true},
    {"external_define3", nullptr, 6, 0, true},
    {"external_call3", nullptr, 4, 0, true},
    {"external_define4", nullptr, 7, 0, true},
    {"external_call4", nullptr, 5, 0, true},
    {"external_define5", nullptr, 3, 0, true},
    {"external_call5", nullptr, 6, 0, true},
    {"external_define6", nullptr, 3, 0, true},
    {"external_call6", nullptr, 7, 0, true},
    {"external_define7", nullptr, 3, 0, true},
    {"external_call7", nullptr, 8, 0, true},
    {"external_define8", nullptr, 3, 0, true},
    {"external_call8", nullptr, 9, 0, true},
    // Window, debug output, program, alarms, variables and clipboard.
    {"window_handle", F_WindowHandle, 0, 0, false},
    {"window_device", F_WindowDevice, 0, 0, false},
    {"show_debug_message", F_ShowDebugMessage, 1, 0, false},
    {"show_debug_overlay", F_ShowDebugOverlay, 1, 0, false},
    {"debug_event", F_DebugEvent, 1, 0, false},
    {"debug_get_callstack", F_DebugGetCallstack, 0, 0, false},
    {"set_program_priority", F_SetProgramPriority, 1, 0, false},
    {"set_application_title", F_SetApplicationTitle, 1, 0, false},
    {"alarm_set", F_AlarmSet, 2, 0, false},
    {"alarm_get", F_AlarmGet, 1, 0, false},
    {"variable_global_exists", F_VariableGlobalExists, 1, 0, false},
    {"variable_global_get", F_VariableGlobalGet, 1, 0, false},
    {"variable_global_set", F_VariableGlobalSet, 2, 0, false},
    {"variable_instance_exists", F_VariableInstanceExists, 2, 0, false},
    {"variable_instance_get", F_VariableInstanceGet, 2, 0, false},
    {"variable_instance_set", F_VariableInstanceSet, 3, 0, false},
    {"variable_instance_get_names", F_VariableInstanceGetNames, 1, 0, false},
    {"clipboard_has_text", F_ClipboardHasText, 0, 0, false},
    {"clipboard_set_text", F_ClipboardSetText, 1, 0, false},
    {"clipboard_get_text", F_ClipboardGetText, 0, 0, false},
    // Dates.
    {"date_current_datetime", nullptr, 0, 0, false},
    {"date_current_date", nullptr, 0, 0, false},
    {"date_current_time", nullptr, 0, 0, false},
    {"date_create_datetime", nullptr, 6, 0, false},
    {"date_create_date", nullptr, 3, 0, false},
    {"date_create_time", nullptr, 3, 0, false},
    {"date_valid_datetime", nullptr, 6, 0, false},
    {"date_valid_date", nullptr, 3, 0, false},
    {"date_valid_time", nullptr, 3, 0, false},
    {"date_inc_year", nullptr, 2, 0, false},
    {"date_inc_month", nullptr, 2, 0, false},
    {"date_inc_week", nullptr, 2, 0, false},
    {"date_inc_day", nullptr, 2, 0, false},
    {"date_inc_hour", nullptr, 2, 0, false},
    {"date_inc_minute", nullptr, 2, 0, false},
    {"date_inc_second", nullptr, 2, 0, false},
    {"date_get_year", nullptr, 1, 0, false},
    {"date_get_month", nullptr, 1, 0, false},
    {"date_get_week", nullptr, 1, 0, false},
    {"date_get_day", nullptr, 1, 0, false},
    {"date_get_hour", nullptr, 1, 0, false},
    {"date_get_minute", nullptr, 1, 0, false},
    {"date_get_second", nullptr, 1, 0, false},
    {"date_get_weekday", nullptr, 1, 0, false},
    {"date_get_day_of_year", nullptr, 1, 0, false},
    {"date_get_hour_of_year", nullptr, 1, 0, false},
    {"date_get_minute_of_year", nullptr, 1, 0, false},
    {"date_get_second_of_year", nullptr, 1, 0, false},
    {"date_year_span", nullptr, 2, 0, false},
    {"date_month_span", nullptr, 2, 0, false},
    {"date_week_span", nullptr, 2, 0, false},
    {"date_day_span", nullptr, 2, 0, false},
    {"date_hour_span", nullptr, 2, 0, false},
    {"date_minute_span", nullptr, 2, 0, false},
    {"date_second_span", nullptr, 2, 0, false},
    {"date_compare_datetime", nullptr, 2, 0, false},
    {"date_compare_date", nullptr, 2, 0, false},
    {"date_compare_time", nullptr, 2, 0, false},
    {"date_date_of", nullptr, 1, 0, false},
    {"date_time_of", nullptr, 1, 0, false},
    {"date_datetime_string", nullptr, 1, 0, false},
    {"date_date_string", nullptr, 1, 0, false},
    {"date_time_string", nullptr, 1, 0, false},
    {"date_days_in_month", nullptr, 1, 0, false},
    {"date_days_in_year", nullptr, 1, 0, false},
    {"date_leap_year", nullptr, 1, 0, false},
    {"date_is_today", nullptr, 1, 0, false},
    {"date_set_timezone", nullptr, 1, 0, false},
    {"date_get_timezone", nullptr, 0, 0, false},
    // Game speed.
    {"game_set_speed", F_GameSetSpeed, 2, 0, false},
    {"game_get_speed", F_GameGetSpeed, 2, 0, false},
};
static_assert(sizeof(kMiscFunctions) / sizeof(kMiscFunctions[0]) == 96, "the misc group has 96 names");

}  // namespace

void InitMiscFunctions()
{
    for (const MiscFunctionEntry& e : kMiscFunctions) {
        if (e.externalCall && g_CommandLine.steam) continue;
        Function_Add(e.name, e.routine != nullptr ? e.routine : F_MiscNotAvailable, e.argc, e.flag);
    }
}
