/*
 * Creates, reads, shifts, compares and prints date values held as one real number. Reading goes
 * from the value through Date_ToSeconds and Date_BreakDown to calendar fields, from which a small
 * lambda picks a part; creating and shifting go the other way, from fields through BuildTime and
 * Date_FromSeconds. Spans and comparisons work on the numbers directly, without a calendar. The
 * one shared state is the time-zone flag: it affects creating, part reading and printing, while
 * the adding built-ins stay in UTC.
 */
#include "builtins/misc/date_builtins.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <time.h>

#include "value/abi/builtin_result.h"
#include "foundation/user_locale.h"
#include "value/abi/runtime_error.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {

constexpr double kUnixEpochDays = 25569.0;
constexpr double kSecondsPerDay = 86400.0;
// Beyond this many seconds from 1970 the calendar year no longer fits the
// system's field record (about 300 million years).
constexpr double kSecondsLimit = 1e16;
// A value computed to a whole second can land a hair below it; this much
// (well under the half second date values carry) keeps it on its second.
constexpr double kSecondNudge = 1e-6;

// Starts as local time. Atomic so that threads can read it while another sets it; relaxed order is
// enough because the flag announces no other data.
std::atomic<bool> s_utc{false};

// February stands at 28 here; DaysInMonth adds the leap day.
const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// 2024 and 2000 are leap years, 1900 is not: a century year must divide by 400.
bool IsLeap(int64_t year) { return year % 4 == 0 && (year % 400 == 0 || year % 100 != 0); }

int DaysInMonth(int64_t year, int month /* 0..11 */)
{
    // Guards the table index; a month outside 0..11 has 0 days.
    if (month < 0 || month > 11) return 0;
    return month == 1 && IsLeap(year) ? 29 : kMonthDays[month];
}

// Widened before the addition, because tm_year near the top of int would overflow when 1900 is
// added.
int64_t YearOf(const std::tm& t) { return int64_t(t.tm_year) + 1900; }

// Day of the year counted from 1, by the month table.
int64_t DayOfYear(const std::tm& t)
{
    // For 1 March 2024: 1 + 31 + 29 = 61.
    int64_t days = t.tm_mday;
    for (int m = 0; m < t.tm_mon && m < 12; ++m) days += DaysInMonth(YearOf(t), m);
    return days;
}

// Builds a time from fields; the failure value -1 is told apart from the
// last second of 1969 by a field the conversion writes only on success.
bool BuildTime(std::tm* fields, bool utc, time_t* out)
{
    // Both conversions set tm_wday to 0..6 when they succeed, so a -1 that survives marks a
    // failure.
    fields->tm_wday = -1;
    // The conversion also rewrites the fields in place, carrying values outside their range: 32
    // January becomes 1 February. The creating and adding built-ins depend on this carry.
    const time_t t = utc ? timegm(fields) : mktime(fields);
    if (t == static_cast<time_t>(-1) && fields->tm_wday == -1) return false;
    *out = t;
    return true;
}

void SetReal(RValue& result, double d) { Result_SetNumber(result, d); }

// The creating built-ins: fields under the setting to a date value; a
// conversion the system cannot make is fatal.
void CreateFrom(RValue& result, std::tm fields)
{
    // A negative value lets mktime decide whether daylight saving applies on that date. Left at 0,
    // a summer time would come out an hour off in zones that observe it.
    fields.tm_isdst = -1;
    time_t t;
    if (!BuildTime(&fields, Date_IsUtc(), &t)) {
        RuntimeError("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
        return;
    }
    SetReal(result, Date_FromSeconds(t));
}

// The adding built-ins, always in UTC; -1 when a conversion fails or the
// field would leave its range.
template <typename Field>
void IncField(RValue& result, RValue* args, Field field, int64_t scale)
{
    // Set first, so that each early return below leaves -1 as the answer.
    SetReal(result, -1.0);
    std::tm t;
    if (!Date_BreakDown(ZRGetReal(args, 0), true, &t)) return;
    int* target = field(t);
    // Summed in 64 bits, where even a full 32-bit count times 7 fits; a sum outside int is then
    // refused before the cast.
    const int64_t sum = int64_t(*target) + scale * int64_t(ZRGetInt32(args, 1));
    if (sum < INT_MIN || sum > INT_MAX) return;
    *target = static_cast<int>(sum);
    time_t s;
    // BuildTime carries the changed field into the others: 31 January 2023 plus one month is 31
    // February, which becomes 3 March. In UTC no daylight-saving change can shift the hour.
    if (!BuildTime(&t, true, &s)) return;
    SetReal(result, Date_FromSeconds(s));
}

// The part readers: `read` gives the part of fields read under the setting.
template <typename Read>
void GetPart(RValue& result, RValue* args, double starting, Read read)
{
    // The starting value is the answer for a date that cannot be broken down; callers choose -1 or
    // 0.
    SetReal(result, starting);
    std::tm t;
    if (Date_BreakDown(ZRGetReal(args, 0), Date_IsUtc(), &t)) SetReal(result, read(t));
}

// The absolute difference makes the argument order irrelevant. The half second in both values
// cancels out.
double Span(RValue* args) { return std::fabs(ZRGetReal(args, 0) - ZRGetReal(args, 1)); }

// Equality is exact, with no tolerance. If either side is NaN, both tests fail and the result is
// -1.
double Compare(double a, double b) { return a == b ? 0.0 : (a > b ? 1.0 : -1.0); }

// Truncation is toward zero, so a negative date has a negative fraction: -1.25 gives -0.25.
double Fraction(double d) { return d - std::trunc(d); }

void Format(RValue& result, RValue* args, const char* format)
{
    std::tm t;
    if (!Date_BreakDown(ZRGetReal(args, 0), Date_IsUtc(), &t)) {
        RValue_SetString(&result, "invalid time");
        return;
    }
    char text[1024];
    const size_t n = strftime_l(text, sizeof text, format, &t, UserLocale());
    // strftime_l returns 0 and leaves the buffer contents unspecified when the text does not fit;
    // ending the string at index 0 then yields an empty string.
    text[n < sizeof text ? n : 0] = '\0';
    RValue_SetString(&result, text);
}

bool ValidDate(int64_t year, int64_t month, int64_t day)
{
    // The month is checked before it indexes the table and moves from 1..12 to 0..11. 29 February
    // passes for 2024 and fails for 2023; years before 1970 are refused.
    return year >= 1970 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, int(month - 1));
}

bool ValidTime(int64_t hour, int64_t minute, int64_t second)
{
    // Second 60, a leap second, is refused.
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

}  // namespace

bool Date_IsUtc() { return s_utc.load(std::memory_order_relaxed); }
void Date_SetUtc(bool utc) { s_utc.store(utc, std::memory_order_relaxed); }

// The extra half second puts the value in the middle of its second, so small rounding errors
// either way still floor to the same second. Second 0 becomes about 25569.0000058 and reads back
// as 0.
double Date_FromSeconds(time_t seconds) { return (static_cast<double>(seconds) + 0.5) / kSecondsPerDay + kUnixEpochDays; }

bool Date_ToSeconds(double date, time_t* seconds)
{
    // Near date 45000 neighbouring doubles are about 6e-7 seconds apart, so the nudge outweighs
    // the rounding of a value meant to be a whole second. Floor rather than truncation keeps times
    // before 1970 in their own second: -0.25 goes to -1.
    const double s = std::floor((date - kUnixEpochDays) * kSecondsPerDay + kSecondNudge);
    // Must come before the cast, since converting a double that time_t cannot hold is undefined.
    if (!(s >= -kSecondsLimit && s <= kSecondsLimit)) return false;  // NaN and infinities too
    *seconds = static_cast<time_t>(s);
    return true;
}

bool Date_BreakDown(double date, bool utc, std::tm* fields)
{
    time_t s;
    if (!Date_ToSeconds(date, &s)) return false;
    // The _r forms fill the caller's record instead of a shared static one, so threads do not
    // overwrite each other's fields. They return null when the year does not fit.
    return (utc ? gmtime_r(&s, fields) : localtime_r(&s, fields)) != nullptr;
}

std::tm Date_CurrentTm()
{
    const time_t now = time(nullptr);
    std::tm fields{};
    if (Date_IsUtc()) {
        gmtime_r(&now, &fields);
    } else {
        localtime_r(&now, &fields);
    }
    return fields;
}

void F_DateCurrentDateTime(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The stored value is the same under either time-zone setting; the setting matters once its
    // parts are read.
    SetReal(result, Date_FromSeconds(time(nullptr)));
}

void F_DateCreateDateTime(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    std::tm t{};
    const int32_t year = ZRGetInt32(args, 0);
    // Years below 1900 are raised to 1900 here, while F_DateCreateDate passes them on.
    t.tm_year = (year < 1900 ? 1900 : year) - 1900;
    // Script months start at 1, tm_mon at 0. The subtraction is done in 64 bits because the
    // smallest int32 minus 1 would overflow.
    t.tm_mon = static_cast<int>(int64_t(ZRGetInt32(args, 1)) - 1);
    t.tm_mday = ZRGetInt32(args, 2);
    t.tm_hour = ZRGetInt32(args, 3);
    t.tm_min = ZRGetInt32(args, 4);
    t.tm_sec = ZRGetInt32(args, 5);
    CreateFrom(result, t);
}

void F_DateCreateDate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    std::tm t{};
    // The hour fields stay 0, so the value is midnight under the current setting. A year before
    // 1900 gives a negative tm_year.
    t.tm_year = static_cast<int>(int64_t(ZRGetInt32(args, 0)) - 1900);
    t.tm_mon = static_cast<int>(int64_t(ZRGetInt32(args, 1)) - 1);
    t.tm_mday = ZRGetInt32(args, 2);
    CreateFrom(result, t);
}

void F_DateCreateTime(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Day 0 of January 1900: the time lands near the value 1, not today.
    std::tm t{};
    t.tm_year = 0;
    t.tm_mon = 0;
    // Day 0 carries back to 31 December 1899, which is date value 1; in UTC, 12:00 gives about
    // 1.5.
    t.tm_mday = 0;
    t.tm_hour = ZRGetInt32(args, 0);
    t.tm_min = ZRGetInt32(args, 1);
    t.tm_sec = ZRGetInt32(args, 2);
    CreateFrom(result, t);
}

void F_DateValidDateTime(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The time arguments are read only when the date part is valid, because && stops at the first
    // false.
    const bool valid = ValidDate(ZRGetInt32(args, 0), ZRGetInt32(args, 1), ZRGetInt32(args, 2)) &&
                       ValidTime(ZRGetInt32(args, 3), ZRGetInt32(args, 4), ZRGetInt32(args, 5));
    SetReal(result, valid ? 1.0 : 0.0);
}

void F_DateValidDate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, ValidDate(ZRGetInt32(args, 0), ZRGetInt32(args, 1), ZRGetInt32(args, 2)) ? 1.0 : 0.0);
}

void F_DateValidTime(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, ValidTime(ZRGetInt32(args, 0), ZRGetInt32(args, 1), ZRGetInt32(args, 2)) ? 1.0 : 0.0);
}

void F_DateIncYear(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // 29 February 2024 plus one year becomes 1 March 2025 through the carry in BuildTime.
    IncField(result, args, [](std::tm& t) { return &t.tm_year; }, 1);
}
void F_DateIncMonth(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // A negative count goes back, and January minus one carries to December of the year before.
    IncField(result, args, [](std::tm& t) { return &t.tm_mon; }, 1);
}
void F_DateIncWeek(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The calendar record has no week field, so weeks are added as seven days apiece.
    IncField(result, args, [](std::tm& t) { return &t.tm_mday; }, 7);
}
void F_DateIncDay(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    IncField(result, args, [](std::tm& t) { return &t.tm_mday; }, 1);
}
void F_DateIncHour(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    IncField(result, args, [](std::tm& t) { return &t.tm_hour; }, 1);
}
void F_DateIncMinute(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    IncField(result, args, [](std::tm& t) { return &t.tm_min; }, 1);
}
void F_DateIncSecond(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    IncField(result, args, [](std::tm& t) { return &t.tm_sec; }, 1);
}

void F_DateGetYear(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GetPart(result, args, -1.0, [](const std::tm& t) { return double(YearOf(t)); });
}
void F_DateGetMonth(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GetPart(result, args, -1.0, [](const std::tm& t) { return double(t.tm_mon + 1); });
}
void F_DateGetWeek(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Whole sevens of days since the start of the year, not a calendar week number: 1 to 6 January
    // give 0, 7 January gives 1, and 31 December gives 52.
    GetPart(result, args, -1.0, [](const std::tm& t) { return YearOf(t) < 0 ? 0.0 : double(DayOfYear(t) / 7); });
}
void F_DateGetDay(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GetPart(result, args, -1.0, [](const std::tm& t) { return double(t.tm_mday); });
}
void F_DateGetHour(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GetPart(result, args, -1.0, [](const std::tm& t) { return double(t.tm_hour); });
}
void F_DateGetMinute(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GetPart(result, args, -1.0, [](const std::tm& t) { return double(t.tm_min); });
}
void F_DateGetSecond(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GetPart(result, args, -1.0, [](const std::tm& t) { return double(t.tm_sec); });
}
void F_DateGetWeekday(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // 0 is Sunday and 6 is Saturday.
    GetPart(result, args, -1.0, [](const std::tm& t) { return double(t.tm_wday); });
}
void F_DateGetDayOfYear(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GetPart(result, args, 0.0, [](const std::tm& t) { return double(DayOfYear(t)); });
}
void F_DateGetHourOfYear(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The day counts from 1, so one is taken off to make the first hour of the year 0. 2 January
    // 05:00 gives 24 + 5 = 29.
    GetPart(result, args, 0.0, [](const std::tm& t) { return double((DayOfYear(t) - 1) * 24 + t.tm_hour); });
}
void F_DateGetMinuteOfYear(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Builds on the hour count: 2 January 05:10 gives 29 * 60 + 10 = 1750.
    GetPart(result, args, 0.0,
            [](const std::tm& t) { return double(((DayOfYear(t) - 1) * 24 + t.tm_hour) * 60 + t.tm_min); });
}
void F_DateGetSecondOfYear(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GetPart(result, args, 0.0, [](const std::tm& t) {
        return double((((DayOfYear(t) - 1) * 24 + t.tm_hour) * 60 + t.tm_min) * 60 + t.tm_sec);
    });
}

void F_DateYearSpan(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The factor is 1 / 365.25, an average year, so 365 days give about 0.9993 rather than 1.
    SetReal(result, Span(args) * 0.0027378507871321013);
}
void F_DateMonthSpan(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The factor is 12 / 365.25, an average month; 30 days give about 0.986.
    SetReal(result, Span(args) * 0.03285420944558522);
}
// Spans keep their fraction: 10 days are about 1.43 weeks.
void F_DateWeekSpan(RValue& result, CInstance*, CInstance*, int, RValue* args) { SetReal(result, Span(args) / 7.0); }
void F_DateDaySpan(RValue& result, CInstance*, CInstance*, int, RValue* args) { SetReal(result, Span(args)); }
void F_DateHourSpan(RValue& result, CInstance*, CInstance*, int, RValue* args) { SetReal(result, Span(args) * 24.0); }
void F_DateMinuteSpan(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, Span(args) * 1440.0);
}
void F_DateSecondSpan(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, Span(args) * 86400.0);
}

void F_DateCompareDateTime(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, Compare(ZRGetReal(args, 0), ZRGetReal(args, 1)));
}
void F_DateCompareDate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Both sides are reduced to whole days of the date value, which begin at midnight UTC whatever
    // the time-zone setting.
    SetReal(result, Compare(RealToInt32(ZRGetReal(args, 0)), RealToInt32(ZRGetReal(args, 1))));
}
void F_DateCompareTime(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Compares the UTC time of day held in the fractions, whatever the time-zone setting.
    SetReal(result, Compare(Fraction(ZRGetReal(args, 0)), Fraction(ZRGetReal(args, 1))));
}

void F_DateDateOf(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Drops the time of day in UTC: 45000.75 becomes 45000. Under local time this can read as
    // another hour, or as the previous day.
    SetReal(result, std::trunc(ZRGetReal(args, 0)));
}
void F_DateTimeOf(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, Fraction(ZRGetReal(args, 0)));
}

// In strftime, %c is the locale's date and time, %x its date and %X its time.
void F_DateDateTimeString(RValue& result, CInstance*, CInstance*, int, RValue* args) { Format(result, args, "%c"); }
void F_DateDateString(RValue& result, CInstance*, CInstance*, int, RValue* args) { Format(result, args, "%x"); }
void F_DateTimeString(RValue& result, CInstance*, CInstance*, int, RValue* args) { Format(result, args, "%X"); }

void F_DateDaysInMonth(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GetPart(result, args, 0.0, [](const std::tm& t) { return double(DaysInMonth(YearOf(t), t.tm_mon)); });
}
void F_DateDaysInYear(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GetPart(result, args, -1.0, [](const std::tm& t) { return IsLeap(YearOf(t)) ? 366.0 : 365.0; });
}
void F_DateLeapYear(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    GetPart(result, args, -1.0, [](const std::tm& t) { return IsLeap(YearOf(t)) ? 1.0 : 0.0; });
}

void F_DateIsToday(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Both sides are broken down under the same setting, so today means the local day or the UTC
    // day accordingly.
    const std::tm now = Date_CurrentTm();
    GetPart(result, args, 0.0, [&now](const std::tm& t) {
        return YearOf(t) == YearOf(now) && t.tm_mon == now.tm_mon && DayOfYear(t) == DayOfYear(now) ? 1.0 : 0.0;
    });
}

void F_DateSetTimezone(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Any nonzero argument selects UTC. Existing date values keep their number; only their reading
    // changes.
    Date_SetUtc(ZRGetInt32(args, 0) != 0);
    SetReal(result, 0.0);
}

void F_DateGetTimezone(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, Date_IsUtc() ? 1.0 : 0.0);
}
