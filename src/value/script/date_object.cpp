// Date objects: the constructor, now, UTC, parse and toISOString. Local time
// is UTC and the clock has whole-second resolution.
#include <cmath>
#include <cstdio>
#include <ctime>

#include "value/garbage_collector.h"
#include "value/rvalue_convert.h"
#include "value/script/builtin_objects.h"
#include "value/script/conversions.h"
#include "value/script/exceptions.h"
#include "value/script/global_functions.h"
#include "value/script/properties.h"
#include "value/script/runtime_state.h"
#include "value/script/string_utf16.h"
#include "value/script_object.h"

namespace {

constexpr double kMsPerDay = 86400000.0;

// For a positive b the result is not negative, unlike std::fmod, which follows the sign of a:
// Mod(-1, 24) is 23. Times before 1970 are negative and rely on this.
double Mod(double a, double b)
{
    const double r = std::fmod(a, b);
    return r < 0 ? r + b : r;
}

double Day(double t) { return std::floor(t / kMsPerDay); }

// Day number of 1 January of y, with 1 January 1970 as 0. The three floors add the leap days in
// between: 2001 gives 365 * 31 + 8 - 1 + 1 = 11323.
double DayFromYear(double y)
{
    return 365 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) + std::floor((y - 1601) / 400);
}

double TimeFromYear(double y) { return kMsPerDay * DayFromYear(y); }

// In doubles: years far beyond any integer type stay defined.
bool InLeapYear(double y)
{
    return (std::fmod(y, 4) == 0 && std::fmod(y, 100) != 0) || std::fmod(y, 400) == 0;
}

// Guesses the year from the average year length, then corrects the guess against the exact year
// starts. For 1 January 1971 (365 days) the guess is 1970, and the second loop moves it to 1971.
double YearFromTime(double t)
{
    double y = std::floor(t / (kMsPerDay * 365.2425)) + 1970;
    while (TimeFromYear(y) > t) --y;
    while (TimeFromYear(y + 1) <= t) ++y;
    return y;
}

// Zero-based day on which each month starts in a common year; users add the leap day themselves
// from March (m >= 2) on.
const int kMonthStarts[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

int MonthFromTime(double t)
{
    const double y = YearFromTime(t);
    const double d = Day(t) - DayFromYear(y);
    const int leap = InLeapYear(y) ? 1 : 0;
    // Searching from December down, the first start not after d is the month. Day 59 is 1 March in
    // a common year, but 29 February in a leap year, where March starts at 60.
    for (int m = 11; m >= 1; --m) {
        if (d >= kMonthStarts[m] + (m >= 2 ? leap : 0)) return m;
    }
    return 0;
}

double DateFromTime(double t)
{
    const double y = YearFromTime(t);
    const double d = Day(t) - DayFromYear(y);
    const int m = MonthFromTime(t);
    const int leap = InLeapYear(y) ? 1 : 0;
    return d - (kMonthStarts[m] + (m >= 2 ? leap : 0)) + 1;
}

double MakeTime(double h, double m, double s, double ms)
{
    if (!std::isfinite(h) || !std::isfinite(m) || !std::isfinite(s) || !std::isfinite(ms)) return JS_NaN();
    return std::floor(h) * 3600000.0 + std::floor(m) * 60000.0 + std::floor(s) * 1000.0 + std::floor(ms);
}

// Month and day may lie outside their usual range and carry over: month 14 of 2023 becomes month 2
// (March) of 2024, month -1 is December of the year before, and day 0 is the last day of the
// previous month. The finite test must come first, because mn is cast to int and indexes
// kMonthStarts.
double MakeDay(double y, double m, double d)
{
    if (!std::isfinite(y) || !std::isfinite(m) || !std::isfinite(d)) return JS_NaN();
    const double ym = std::floor(y) + std::floor(std::floor(m) / 12);
    const int mn = static_cast<int>(Mod(std::floor(m), 12));
    const int leap = InLeapYear(ym) ? 1 : 0;
    return DayFromYear(ym) + kMonthStarts[mn] + (mn >= 2 ? leap : 0) + std::floor(d) - 1;
}

double MakeDate(double day, double time)
{
    if (!std::isfinite(day) || !std::isfinite(time)) return JS_NaN();
    return day * kMsPerDay + time;
}

// The limit is 100 million days on either side of 1970; anything beyond it, or not finite, becomes
// NaN.
double TimeClip(double t)
{
    if (!std::isfinite(t) || std::fabs(t) > 8.64e15) return JS_NaN();
    return std::floor(t);
}

double Now() { return static_cast<double>(std::time(nullptr)) * 1000.0; }

// Parses the fixed form YYYY-MM-DDTHH:MM:SS:mmm[+-HH[:MM]].
double Parse(const char* text)
{
    const auto* p = reinterpret_cast<const uint8_t*>(text != nullptr ? text : "");
    const uint8_t* end = p;
    while (*end != 0) ++end;
    auto next = [&]() -> int32_t {
        if (p >= end) return -1;
        int32_t n;
        const int32_t cp = JS_Utf8Decode(p, end, &n);
        p += n;
        return cp;
    };
    // Writes *out only when all count digits were read, so a failed field keeps its default. The
    // position goes back to the offending character, not to the start of the field.
    auto digits = [&](int count, double* out) {
        double v = 0;
        for (int i = 0; i < count; ++i) {
            const uint8_t* save = p;
            const int32_t c = next();
            if (c < '0' || c > '9') {
                p = save;
                return false;
            }
            v = v * 10 + (c - '0');
        }
        *out = v;
        return true;
    };
    auto expect = [&](char c) {
        const uint8_t* save = p;
        if (next() == c) return true;
        p = save;
        return false;
    };
    double year = 1970, month = 1, day = 1, hours = 0, minutes = 0, seconds = 0, ms = 0;
    double zoneSign = 0, zoneHours = 0, zoneMinutes = 0;
    // The chain stops at the first mismatch and later fields keep their defaults: "2020-05" gives
    // midnight on 1 May 2020. A zone is looked for only after the milliseconds.
    if (digits(4, &year) && expect('-') && digits(2, &month) && expect('-') && digits(2, &day) && expect('T') &&
        digits(2, &hours) && expect(':') && digits(2, &minutes) && expect(':') && digits(2, &seconds) &&
        expect(':') && digits(3, &ms)) {
        const uint8_t* save = p;
        const int32_t sign = next();
        if ((sign == '+' || sign == '-') && digits(2, &zoneHours)) {
            zoneSign = sign == '+' ? 1 : -1;
            if (expect(':')) digits(2, &zoneMinutes);
        } else {
            p = save;
        }
    }
    const double t = MakeDate(MakeDay(year, month - 1, day), MakeTime(hours, minutes, seconds, ms));
    // The text gives local time in its zone, so the offset is taken away: 12:00 at +02:00 is 10:00
    // UTC. Without a zone zoneSign is 0 and nothing changes.
    return t - zoneSign * (zoneHours * 3600000.0 + zoneMinutes * 60000.0);
}

// Takes year, zero-based month, day, hours, minutes, seconds and milliseconds; arguments past the
// seventh are ignored. Years 0 to 99 mean 1900 to 1999, so 70 becomes 1970 while 100 stays 100.
double FromParts(int argc, RValue* args, double defaultYear)
{
    double parts[7] = {defaultYear, 0, 1, 0, 0, 0, 0};
    for (int i = 0; i < argc && i < 7; ++i) parts[i] = ZRGetReal(args, i);
    double year = parts[0];
    if (!std::isnan(year)) {
        const double whole = std::trunc(year);
        if (whole >= 0 && whole <= 99) year = 1900 + whole;
    }
    return TimeClip(MakeDate(MakeDay(year, parts[1], parts[2]), MakeTime(parts[3], parts[4], parts[5], parts[6])));
}

// The new object is rooted only while its time is added. It comes back unrooted, so a caller that
// goes on to run more code must root it, as DateCall does.
ZRObjectBase* NewDate(double t)
{
    ZRObjectBase* date = JS_NewObject(g_JS.datePrototype, "Date");
    GCRoots_Push(date);
    AddRealProperty(date, "[[PrimitiveValue]]", t, 0);
    GCRoots_Pop();
    return date;
}

double TimeOfArguments(int argc, RValue* args)
{
    if (argc == 0) return Now();
    if (argc == 1) {
        if (RValue_Kind(args[0]) == KIND_STRING) return Parse(JSV_Text(args[0]));
        return ZRGetReal(args, 0);
    }
    const double t = FromParts(argc, args, 0);
    // Reading the arguments can leave an exception travelling to its handler; the time is then
    // just a placeholder.
    return g_JSUnwinding ? 0 : t;
}

void DateConstruct(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ZRObjectBase* date = NewDate(TimeOfArguments(argc, args));
    JSV_Release(&result);
    result = JSV_Object(date);
}

// Called without new, the constructor yields the date's text instead of the object. The date stays
// rooted during JS_ToString, which can run script code, and result is left untouched if that
// fails.
void DateCall(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ZRObjectBase* date = NewDate(TimeOfArguments(argc, args));
    GCRoots_Push(date);
    RValue text = JSV_Undefined();
    const int status = JS_ToString(&text, JSV_Object(date));
    GCRoots_Pop();
    if (status != JS_OK) return;
    JSV_Release(&result);
    result = text;
}

void DateNow(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    JSV_Release(&result);
    result = JSV_Real(Now());
}

void DateUTC(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const double t = FromParts(argc, args, 0);
    JSV_Release(&result);
    result = JSV_Real(t);
}

void DateParse(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const char* text = argc > 0 ? ZRGetString(args, 0) : "";
    JSV_Release(&result);
    result = JSV_Real(Parse(text));
}

void ToISOString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    ZRObjectBase* obj = JS_Self(self);
    const RValue* v = obj != nullptr ? FindVariableByName(obj, "[[PrimitiveValue]]") : nullptr;
    // A date made from a single number stores it without TimeClip, so NaN or an out-of-range time
    // can arrive here. The test also keeps the year within what the int cast can hold.
    if (v == nullptr || RValue_Kind(*v) != KIND_REAL || !std::isfinite(v->val) || std::fabs(v->val) > 8.64e15) {
        // Without a valid time there is no text to give.
        JS_ThrowRangeError("NoMessage");
        return;
    }
    const double t = v->val;
    char text[1024];
    // Flooring before Mod makes times before 1970 count forwards: t = -1 prints as
    // 1969-12-31T23:59:59.999Z.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", static_cast<int>(YearFromTime(t)),
                  MonthFromTime(t) + 1, static_cast<int>(DateFromTime(t)),
                  static_cast<int>(Mod(std::floor(t / 3600000.0), 24)), static_cast<int>(Mod(std::floor(t / 60000.0), 60)),
                  static_cast<int>(Mod(std::floor(t / 1000.0), 60)), static_cast<int>(Mod(t, 1000)));
    JSV_Release(&result);
    result = JSV_String(text);
}

}  // namespace

void JS_InstallDate()
{
    ZRObjectBase* prototype = JS_NewObject(g_JS.objectPrototype, "Date");
    g_JS.datePrototype = prototype;
    GCRoots_Push(prototype);
    static const char* const kUnimplemented[] = {
        "toString", "toDateString", "toTimeString", "toLocaleString", "toLocaleDateString", "toLocaleTimeString",
        "valueOf", "getTime", "getFullYear", "getUTCFullYear", "getMonth", "getUTCMonth", "getDate", "getUTCDate",
        "getDay", "getUTCDay", "getHours", "getUTCHours", "getMinutes", "getUTCMinutes", "getSeconds",
        "getUTCSeconds", "getMilliseconds", "getUTCMilliseconds", "getTimezoneOffset", "setTime", "setMilliseconds",
        "setUTCMilliseconds", "setSeconds", "setUTCSeconds", "setMinutes", "setUTCMinutes", "setHours",
        "setUTCHours", "setDate", "setUTCDate", "setMonth", "setUTCMonth", "setFullYear", "setUTCFullYear",
        "toUTCString"};
    for (const char* name : kUnimplemented) JS_AddMethod(prototype, name, JS_Unimplemented, 0, JS_ATTR_METHOD);
    JS_AddMethod(prototype, "toISOString", ToISOString, 0, JS_ATTR_METHOD);
    JS_AddMethod(prototype, "toJSON", JS_Unimplemented, 0, JS_ATTR_METHOD);
    CScriptRef* ctor = MakeNativeFunction(DateCall, 7, false);
    // The two entry points differ: Date() returns text, new Date() returns an object.
    ctor->m_pConstruct = DateConstruct;
    AddObjectProperty(ctor, "now", MakeNativeFunction(DateNow, 0, false), 0);
    AddObjectProperty(ctor, "UTC", MakeNativeFunction(DateUTC, 7, false), 0);
    AddObjectProperty(ctor, "parse", MakeNativeFunction(DateParse, 0, false), 0);
    AddObjectProperty(prototype, "constructor", ctor, 0);
    *JS_InternalSlotForWrite(ctor, 0) = JSV_Object(prototype, JS_ATTR_METHOD);
    AddObjectProperty(g_pGlobalObject, "Date", ctor, 0);
    // The root is dropped only once the constructor, which holds the prototype in slot 0, is on
    // the global object.
    GCRoots_Pop();
}
