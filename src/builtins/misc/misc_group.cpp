// The misc group's registration table. The order fixes the built-ins' ids.
#include <iterator>

#include "builtins/misc/date_builtins.h"
#include "builtins/misc/event_builtins.h"
#include "builtins/misc/external_builtins.h"
#include "builtins/misc/misc_builtins.h"
#include "builtins/misc/misc_functions.h"
#include "vm/debug_builtins.h"
#include "value/abi/function_registry.h"
#include "world/running_game.h"

namespace {

// Each row gives the game-code name, the function to run and the argument count; -1 marks a
// variable number, as for external_define. A count must cover the highest index its function
// reads: event_perform_object reads args[0] to args[2], so its row says 3. These four names have a
// table of their own because they come before the external calls in the order but, unlike those,
// are registered whatever the command line says.
const BuiltinEntry kMiscEvents[] = {
    {"event_inherited", F_EventInherited, 0, 0},
    {"event_perform", F_EventPerform, 2, 0},
    {"event_user", F_EventUser, 1, 0},
    {"event_perform_object", F_EventPerformObject, 3, 0},
};

// Left out under "-steam".
const BuiltinEntry kMiscExternalCalls[] = {
    {"external_define", F_ExternalDefine, -1, 0},
    {"external_call", F_ExternalCall, -1, 0},
    {"external_free", F_ExternalFree, 1, 0},
    {"external_define0", F_ExternalDefine0, 3, 0},
    {"external_call0", F_ExternalCall0, 1, 0},
    {"external_define1", F_ExternalDefine1, 4, 0},
    {"external_call1", F_ExternalCall1, 2, 0},
    {"external_define2", F_ExternalDefine2, 5, 0},
    {"external_call2", F_ExternalCall2, 3, 0},
    {"external_define3", F_ExternalDefine3, 6, 0},
    {"external_call3", F_ExternalCall3, 4, 0},
    {"external_define4", F_ExternalDefine4, 7, 0},
    {"external_call4", F_ExternalCall4, 5, 0},
    {"external_define5", F_ExternalDefine5, 3, 0},
    {"external_call5", F_ExternalCall5, 6, 0},
    {"external_define6", F_ExternalDefine6, 3, 0},
    {"external_call6", F_ExternalCall6, 7, 0},
    {"external_define7", F_ExternalDefine7, 3, 0},
    {"external_call7", F_ExternalCall7, 8, 0},
    {"external_define8", F_ExternalDefine8, 3, 0},
    {"external_call8", F_ExternalCall8, 9, 0},
};

// These 71 names are registered under either command line, but their positions depend on the table
// before them. With the external calls, window_handle follows 4 + 21 names and is the group's
// 26th; under "-steam" it is the 5th. A row inserted in the middle moves all rows after it, and
// with them their ids. The three date_current_ names share one function, so nothing in their rows
// tells them apart.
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
    {"date_current_datetime", F_DateCurrentDateTime, 0, 0},
    {"date_current_date", F_DateCurrentDateTime, 0, 0},
    {"date_current_time", F_DateCurrentDateTime, 0, 0},
    {"date_create_datetime", F_DateCreateDateTime, 6, 0},
    {"date_create_date", F_DateCreateDate, 3, 0},
    {"date_create_time", F_DateCreateTime, 3, 0},
    {"date_valid_datetime", F_DateValidDateTime, 6, 0},
    {"date_valid_date", F_DateValidDate, 3, 0},
    {"date_valid_time", F_DateValidTime, 3, 0},
    {"date_inc_year", F_DateIncYear, 2, 0},
    {"date_inc_month", F_DateIncMonth, 2, 0},
    {"date_inc_week", F_DateIncWeek, 2, 0},
    {"date_inc_day", F_DateIncDay, 2, 0},
    {"date_inc_hour", F_DateIncHour, 2, 0},
    {"date_inc_minute", F_DateIncMinute, 2, 0},
    {"date_inc_second", F_DateIncSecond, 2, 0},
    {"date_get_year", F_DateGetYear, 1, 0},
    {"date_get_month", F_DateGetMonth, 1, 0},
    {"date_get_week", F_DateGetWeek, 1, 0},
    {"date_get_day", F_DateGetDay, 1, 0},
    {"date_get_hour", F_DateGetHour, 1, 0},
    {"date_get_minute", F_DateGetMinute, 1, 0},
    {"date_get_second", F_DateGetSecond, 1, 0},
    {"date_get_weekday", F_DateGetWeekday, 1, 0},
    {"date_get_day_of_year", F_DateGetDayOfYear, 1, 0},
    {"date_get_hour_of_year", F_DateGetHourOfYear, 1, 0},
    {"date_get_minute_of_year", F_DateGetMinuteOfYear, 1, 0},
    {"date_get_second_of_year", F_DateGetSecondOfYear, 1, 0},
    {"date_year_span", F_DateYearSpan, 2, 0},
    {"date_month_span", F_DateMonthSpan, 2, 0},
    {"date_week_span", F_DateWeekSpan, 2, 0},
    {"date_day_span", F_DateDaySpan, 2, 0},
    {"date_hour_span", F_DateHourSpan, 2, 0},
    {"date_minute_span", F_DateMinuteSpan, 2, 0},
    {"date_second_span", F_DateSecondSpan, 2, 0},
    {"date_compare_datetime", F_DateCompareDateTime, 2, 0},
    {"date_compare_date", F_DateCompareDate, 2, 0},
    {"date_compare_time", F_DateCompareTime, 2, 0},
    {"date_date_of", F_DateDateOf, 1, 0},
    {"date_time_of", F_DateTimeOf, 1, 0},
    {"date_datetime_string", F_DateDateTimeString, 1, 0},
    {"date_date_string", F_DateDateString, 1, 0},
    {"date_time_string", F_DateTimeString, 1, 0},
    {"date_days_in_month", F_DateDaysInMonth, 1, 0},
    {"date_days_in_year", F_DateDaysInYear, 1, 0},
    {"date_leap_year", F_DateLeapYear, 1, 0},
    {"date_is_today", F_DateIsToday, 1, 0},
    {"date_set_timezone", F_DateSetTimezone, 1, 0},
    {"date_get_timezone", F_DateGetTimezone, 0, 0},
    // Game speed.
    {"game_set_speed", F_GameSetSpeed, 2, 0},
    {"game_get_speed", F_GameGetSpeed, 2, 0},
};
// The sum is 4 + 21 + 71. Only the total is checked: swapping two rows or moving one to another
// table still compiles, although the first changes the order and the second can change which names
// remain under "-steam". A new name needs a new number here.
static_assert(std::size(kMiscEvents) + std::size(kMiscExternalCalls) + std::size(kMiscFunctions) == 96,
              "the misc group has 96 names");

}  // namespace

// The command line has to be read before this runs, because the steam flag is tested at the moment
// of registration and decides both which names exist and where the later ones stand.
void InitMiscFunctions()
{
    // The three calls must keep this order, since the tables together form one sequence: events,
    // external calls, then the rest.
    Function_AddTable(kMiscEvents);
    // Skipping this table drops the 21 external names, which leaves 4 + 71 = 75, and no gap is
    // kept for them: the next table follows the events directly.
    if (!g_CommandLine.steam) Function_AddTable(kMiscExternalCalls);
    Function_AddTable(kMiscFunctions);
}
