// The misc group's registration table. The order fixes the built-ins' ids.
#include <iterator>

#include "builtins/misc/event_builtins.h"
#include "builtins/misc/misc_builtins.h"
#include "builtins/misc/misc_functions.h"
#include "vm/debug_builtins.h"
#include "value/abi/function_registry.h"
#include "world/running_game.h"

namespace {

// A null routine (the external-call and date names not built yet) keeps its
// row so that every later name keeps its id.
const BuiltinEntry kMiscEvents[] = {
    {"event_inherited", F_EventInherited, 0, 0},
    {"event_perform", F_EventPerform, 2, 0},
    {"event_user", F_EventUser, 1, 0},
    {"event_perform_object", F_EventPerformObject, 3, 0},
};

// Left out under "-steam".
const BuiltinEntry kMiscExternalCalls[] = {
    {"external_define", nullptr, -1, 0},
    {"external_call", nullptr, -1, 0},
    {"external_free", nullptr, 1, 0},
    {"external_define0", nullptr, 3, 0},
    {"external_call0", nullptr, 1, 0},
    {"external_define1", nullptr, 4, 0},
    {"external_call1", nullptr, 2, 0},
    {"external_define2", nullptr, 5, 0},
    {"external_call2", nullptr, 3, 0},
    {"external_define3", nullptr, 6, 0},
    {"external_call3", nullptr, 4, 0},
    {"external_define4", nullptr, 7, 0},
    {"external_call4", nullptr, 5, 0},
    {"external_define5", nullptr, 3, 0},
    {"external_call5", nullptr, 6, 0},
    {"external_define6", nullptr, 3, 0},
    {"external_call6", nullptr, 7, 0},
    {"external_define7", nullptr, 3, 0},
    {"external_call7", nullptr, 8, 0},
    {"external_define8", nullptr, 3, 0},
    {"external_call8", nullptr, 9, 0},
};

const BuiltinEntry kMiscFunctions[] = {
    // Window, debug output, program, alarms, variables and clipboard.
    {"window_handle", F_WindowHandle, 0, 0},
    {"window_device", F_WindowDevice, 0, 0},
    {"show_debug_message", F_ShowDebugMessage, 1, 0},
    {"show_debug_overlay", F_ShowDebugOverlay, 1, 0},
    {"debug_event", F_DebugEvent, 1, 0},
    {"debug_get_callstack", F_DebugGetCallstack, 0, 0},
    {"set_program_priority", F_SetProgramPriority, 1, 0},
    {"set_application_title", F_SetApplicationTitle, 1, 0},
    {"alarm_set", F_AlarmSet, 2, 0},
    {"alarm_get", F_AlarmGet, 1, 0},
    {"variable_global_exists", F_VariableGlobalExists, 1, 0},
    {"variable_global_get", F_VariableGlobalGet, 1, 0},
    {"variable_global_set", F_VariableGlobalSet, 2, 0},
    {"variable_instance_exists", F_VariableInstanceExists, 2, 0},
    {"variable_instance_get", F_VariableInstanceGet, 2, 0},
    {"variable_instance_set", F_VariableInstanceSet, 3, 0},
    {"variable_instance_get_names", F_VariableInstanceGetNames, 1, 0},
    {"clipboard_has_text", F_ClipboardHasText, 0, 0},
    {"clipboard_set_text", F_ClipboardSetText, 1, 0},
    {"clipboard_get_text", F_ClipboardGetText, 0, 0},
    // Dates.
    {"date_current_datetime", nullptr, 0, 0},
    {"date_current_date", nullptr, 0, 0},
    {"date_current_time", nullptr, 0, 0},
    {"date_create_datetime", nullptr, 6, 0},
    {"date_create_date", nullptr, 3, 0},
    {"date_create_time", nullptr, 3, 0},
    {"date_valid_datetime", nullptr, 6, 0},
    {"date_valid_date", nullptr, 3, 0},
    {"date_valid_time", nullptr, 3, 0},
    {"date_inc_year", nullptr, 2, 0},
    {"date_inc_month", nullptr, 2, 0},
    {"date_inc_week", nullptr, 2, 0},
    {"date_inc_day", nullptr, 2, 0},
    {"date_inc_hour", nullptr, 2, 0},
    {"date_inc_minute", nullptr, 2, 0},
    {"date_inc_second", nullptr, 2, 0},
    {"date_get_year", nullptr, 1, 0},
    {"date_get_month", nullptr, 1, 0},
    {"date_get_week", nullptr, 1, 0},
    {"date_get_day", nullptr, 1, 0},
    {"date_get_hour", nullptr, 1, 0},
    {"date_get_minute", nullptr, 1, 0},
    {"date_get_second", nullptr, 1, 0},
    {"date_get_weekday", nullptr, 1, 0},
    {"date_get_day_of_year", nullptr, 1, 0},
    {"date_get_hour_of_year", nullptr, 1, 0},
    {"date_get_minute_of_year", nullptr, 1, 0},
    {"date_get_second_of_year", nullptr, 1, 0},
    {"date_year_span", nullptr, 2, 0},
    {"date_month_span", nullptr, 2, 0},
    {"date_week_span", nullptr, 2, 0},
    {"date_day_span", nullptr, 2, 0},
    {"date_hour_span", nullptr, 2, 0},
    {"date_minute_span", nullptr, 2, 0},
    {"date_second_span", nullptr, 2, 0},
    {"date_compare_datetime", nullptr, 2, 0},
    {"date_compare_date", nullptr, 2, 0},
    {"date_compare_time", nullptr, 2, 0},
    {"date_date_of", nullptr, 1, 0},
    {"date_time_of", nullptr, 1, 0},
    {"date_datetime_string", nullptr, 1, 0},
    {"date_date_string", nullptr, 1, 0},
    {"date_time_string", nullptr, 1, 0},
    {"date_days_in_month", nullptr, 1, 0},
    {"date_days_in_year", nullptr, 1, 0},
    {"date_leap_year", nullptr, 1, 0},
    {"date_is_today", nullptr, 1, 0},
    {"date_set_timezone", nullptr, 1, 0},
    {"date_get_timezone", nullptr, 0, 0},
    // Game speed.
    {"game_set_speed", F_GameSetSpeed, 2, 0},
    {"game_get_speed", F_GameGetSpeed, 2, 0},
};
static_assert(std::size(kMiscEvents) + std::size(kMiscExternalCalls) + std::size(kMiscFunctions) == 96,
              "the misc group has 96 names");

}  // namespace

void InitMiscFunctions()
{
    Function_AddTable(kMiscEvents);
    if (!g_CommandLine.steam) Function_AddTable(kMiscExternalCalls);
    Function_AddTable(kMiscFunctions);
}
