// The date built-ins of the misc group. A date value is a real number of
// days since 1899-12-30 00:00 UTC (25569 is 1970-01-01 00:00), the time of
// day its fraction; parts are read in local time or in UTC by one
// process-wide setting.
#pragma once
#include <ctime>

struct RValue;
class CInstance;

// The time-zone setting: true once the game chose UTC.
bool Date_IsUtc();
void Date_SetUtc(bool utc);

// Seconds since 1970-01-01 00:00 UTC to a date value, and back (by floor, so
// a date before 1970 reads the second it lies in). ToSeconds is false for a
// value no calendar time has (NaN, infinities, beyond the years the system
// represents).
double Date_FromSeconds(time_t seconds);
bool Date_ToSeconds(double date, time_t* seconds);

// The calendar fields of a date value under the setting (or in UTC); false
// when the system cannot read them.
bool Date_BreakDown(double date, bool utc, std::tm* fields);
// The current calendar time under the setting (the current_* variables).
std::tm Date_CurrentTm();

void F_DateCurrentDateTime(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateCreateDateTime(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateCreateDate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateCreateTime(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateValidDateTime(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateValidDate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateValidTime(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateIncYear(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateIncMonth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateIncWeek(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateIncDay(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateIncHour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateIncMinute(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateIncSecond(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateGetYear(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateGetMonth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateGetWeek(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateGetDay(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateGetHour(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateGetMinute(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateGetSecond(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateGetWeekday(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateGetDayOfYear(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateGetHourOfYear(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateGetMinuteOfYear(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateGetSecondOfYear(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateYearSpan(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateMonthSpan(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateWeekSpan(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateDaySpan(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateHourSpan(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateMinuteSpan(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateSecondSpan(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateCompareDateTime(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateCompareDate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateCompareTime(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateDateOf(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateTimeOf(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateDateTimeString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateDateString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateTimeString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateDaysInMonth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateDaysInYear(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateLeapYear(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateIsToday(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateSetTimezone(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DateGetTimezone(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
