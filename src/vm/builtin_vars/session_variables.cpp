// Rows of the global group that follow the room and view rows: mouse and
// keyboard state, the cursor, the score display and its captions, frame
// rates, clocks and the calendar, the running event, the error state, the
// application surface and the font texture page size.
#include <ctime>

#include "vm/builtin_vars/builtin_var_links.h"
#include "vm/builtin_vars/builtin_var_values.h"
#include "value/abi/event_context.h"
#include "value/abi/runtime_error.h"
#include "foundation/text_utf8.h"
#include "foundation/timing.h"
#include "graphics/window_module.h"
#include "platform/input_state.h"

using namespace builtin_vars;

// Connects the session-wide variables to the modules that hold their state: input, score record,
// event context, error state and the entries installed in the links. The font texture page size is
// the one value stored here, outside the unnamed namespace because the header declares it for
// others. Getters replace the result value, setters convert the written value before passing it
// on, and both return true. Links may still be unset, so they are tested at each use and a fixed
// fallback is read instead. The row table at the end ties names to these functions.
int32_t g_FontTexturePageSize = 1024;

namespace {

// As a signed 32-bit number this is negative, so game code reads -17899859 and not 4277067437.
constexpr int32_t kNoApplicationSurface = static_cast<int32_t>(0xFEEEDEADu);

// Null until the owner points the link at its record, so callers test it before use.
GameScoreState* Score() { return g_BuiltinVariableLinks.scoreState; }

bool GetMouseX(CInstance*, int, RValue* result) {
    SetResultReal(result, ViewsMouseX(0));
    return true;
}

bool GetMouseY(CInstance*, int, RValue* result) {
    SetResultReal(result, ViewsMouseY(0));
    return true;
}

bool GetMouseButton(CInstance*, int, RValue* result) {
    SetResultReal(result, IO_GetMouseButton(0));
    return true;
}

// Values other than a button (1 to 3) are ignored by the input module.
bool SetMouseButton(CInstance*, int, RValue* value) {
    // Rounded before the input module judges it: 1.6 asks for button 2, while 0.4 becomes 0 and is
    // ignored.
    IO_SetMouseButton(ValueRounded(value), 0);
    return true;
}

bool GetMouseLastButton(CInstance*, int, RValue* result) {
    SetResultReal(result, IO_GetLastMouseButton(0));
    return true;
}

bool SetMouseLastButton(CInstance*, int, RValue* value) {
    IO_SetLastMouseButton(ValueRounded(value), 0);
    return true;
}

bool GetKeyboardKey(CInstance*, int, RValue* result) {
    SetResultReal(result, IO_GetCurrentKey());
    return true;
}

// Key codes outside 0..255 are ignored by the input module.
bool SetKeyboardKey(CInstance*, int, RValue* value) {
    // Rounding decides at the edge of the range: 255.4 is key 255, but 255.5 becomes 256 and is
    // ignored.
    IO_SetCurrentKey(ValueRounded(value));
    return true;
}

bool GetKeyboardLastKey(CInstance*, int, RValue* result) {
    SetResultReal(result, IO_GetLastKey());
    return true;
}

bool SetKeyboardLastKey(CInstance*, int, RValue* value) {
    IO_SetLastKey(ValueRounded(value));
    return true;
}

bool GetKeyboardLastChar(CInstance*, int, RValue* result) {
    // Enough for one 16-bit code, which takes at most three bytes in UTF-8, plus the terminator.
    char text[4];
    char* end = text;
    // Narrowing to 16 bits is what keeps the encoded text within the buffer; a wider code could
    // need four bytes and leave no room for the terminator.
    const uint16_t c = static_cast<uint16_t>(IO_GetLastChar());
    // Encoding moves end past the bytes written. For code 0 it stays at the start, so the result
    // is an empty text.
    if (c != 0) Utf8Encode(&end, c);
    *end = '\0';
    SetResultString(result, text);
    return true;
}

bool SetKeyboardLastChar(CInstance*, int, RValue* value) {
    // Numbers are ignored here, not converted: writing 65 does not set the letter A.
    if (RValue_Kind(*value) != KIND_STRING) return true;
    const char* text = RValue_StringText(*value);
    if (text == nullptr) return true;
    // One character is decoded, so "abc" sets a. Decoding may advance the local pointer; the
    // written string is untouched.
    IO_SetLastChar(Utf8Decode(&text));
    return true;
}

bool GetKeyboardString(CInstance*, int, RValue* result) {
    SetResultString(result, IO_GetKeyboardString());
    return true;
}

// A string sets the typed text (at most 1024 characters); anything else
// empties it.
bool SetKeyboardString(CInstance*, int, RValue* value) {
    IO_SetKeyboardString(RValue_Kind(*value) == KIND_STRING ? RValue_StringText(*value) : nullptr);
    return true;
}

bool GetCursorSprite(CInstance*, int, RValue* result) {
    // -1 is also the record's start value, so a missing record reads like a fresh one.
    SetResultReal(result, Score() != nullptr ? Score()->cursorSprite : -1);
    return true;
}

bool SetCursorSprite(CInstance*, int, RValue* value) {
    if (Score() != nullptr) Score()->cursorSprite = ValueRounded(value);
    return true;
}

bool GetShowScore(CInstance*, int, RValue* result) {
    // Without a record this reads 1, while the lives and health flags read 0, matching the start
    // state in which only the score is shown.
    SetResultReal(result, Score() == nullptr || Score()->showScore ? 1.0 : 0.0);
    return true;
}

bool SetShowScore(CInstance*, int, RValue* value) {
    if (Score() == nullptr) return true;
    // Only a rounded value above 0 turns it on: 0.6 does, 0.5 rounds to the even 0 and does not,
    // and negative values turn it off.
    Score()->showScore = ValueRounded(value) > 0;
    // Raised even when the score is being hidden. Of the three show flags, only this one touches
    // it.
    Score()->captionSet = true;
    return true;
}

bool GetShowLives(CInstance*, int, RValue* result) {
    SetResultReal(result, Score() != nullptr && Score()->showLives ? 1.0 : 0.0);
    return true;
}

bool SetShowLives(CInstance*, int, RValue* value) {
    if (Score() != nullptr) Score()->showLives = ValueRounded(value) > 0;
    return true;
}

bool GetShowHealth(CInstance*, int, RValue* result) {
    SetResultReal(result, Score() != nullptr && Score()->showHealth ? 1.0 : 0.0);
    return true;
}

bool SetShowHealth(CInstance*, int, RValue* value) {
    if (Score() != nullptr) Score()->showHealth = ValueRounded(value) > 0;
    return true;
}

// The captions share the written string: the old one is released, and a
// value that is not a string leaves the caption as it was.
bool GetCaption(RefString* GameScoreState::*caption, RValue* result) {
    // The member pointer picks the caption, so one function serves all three rows. The result
    // shares the string, and a missing record or null caption reads as an empty string.
    SetResultStringRef(result, Score() != nullptr ? Score()->*caption : nullptr);
    return true;
}

bool SetCaption(RefString* GameScoreState::*caption, RValue* value) {
    // Takes the slot's address because the reference in the record itself is swapped, keeping its
    // count of one held reference per caption.
    if (Score() != nullptr) ReplaceStringRef(&(Score()->*caption), value);
    return true;
}

bool GetCaptionScore(CInstance*, int, RValue* result) { return GetCaption(&GameScoreState::captionScore, result); }
bool SetCaptionScore(CInstance*, int, RValue* value) { return SetCaption(&GameScoreState::captionScore, value); }
bool GetCaptionLives(CInstance*, int, RValue* result) { return GetCaption(&GameScoreState::captionLives, result); }
bool SetCaptionLives(CInstance*, int, RValue* value) { return SetCaption(&GameScoreState::captionLives, value); }
bool GetCaptionHealth(CInstance*, int, RValue* result) { return GetCaption(&GameScoreState::captionHealth, result); }
bool SetCaptionHealth(CInstance*, int, RValue* value) { return SetCaption(&GameScoreState::captionHealth, value); }

bool GetFps(CInstance*, int, RValue* result) {
    const auto frames = g_BuiltinVariableLinks.framesLastSecond;
    // Reads 0 until the main loop has installed its entry.
    SetResultReal(result, frames != nullptr ? frames() : 0);
    return true;
}

bool GetFpsReal(CInstance*, int, RValue* result) {
    const auto rate = g_BuiltinVariableLinks.measuredFrameRate;
    SetResultReal(result, rate != nullptr ? rate() : 0.0f);
    return true;
}

bool GetCurrentTime(CInstance*, int, RValue* result) {
    // The division is done on whole numbers before the conversion, so the fraction is dropped:
    // 1999 gives 1, never 1.999.
    SetResultReal(result, static_cast<double>(Timing_Time() / 1000));
    return true;
}

// The calendar fields of now, in the date functions' time zone.
std::tm Now() {
    // The clock is read anew for each variable, so two reads in a row can straddle a change: a
    // minute of 59 may be followed by a second of 0 from the next hour.
    const std::time_t now = std::time(nullptr);
    std::tm fields{};
    const auto utc = g_BuiltinVariableLinks.dateTimeZoneUtc;
    // An unset entry means local time.
    if (utc != nullptr && utc()) {
        // The _r forms fill the caller's structure, not the static one that gmtime and localtime
        // share.
        gmtime_r(&now, &fields);
    } else {
        localtime_r(&now, &fields);
    }
    return fields;
}

bool GetCurrentYear(CInstance*, int, RValue* result) {
    // tm_year counts from 1900, so 124 is 2024.
    SetResultReal(result, Now().tm_year + 1900);
    return true;
}

bool GetCurrentMonth(CInstance*, int, RValue* result) {
    // tm_mon runs from 0 to 11; January reads as 1. The day of the month already starts at 1 and
    // needs no shift.
    SetResultReal(result, Now().tm_mon + 1);
    return true;
}

bool GetCurrentDay(CInstance*, int, RValue* result) {
    SetResultReal(result, Now().tm_mday);
    return true;
}

bool GetCurrentWeekday(CInstance*, int, RValue* result) {
    // 0 is Sunday and 6 is Saturday.
    SetResultReal(result, Now().tm_wday);
    return true;
}

bool GetCurrentHour(CInstance*, int, RValue* result) {
    SetResultReal(result, Now().tm_hour);
    return true;
}

bool GetCurrentMinute(CInstance*, int, RValue* result) {
    SetResultReal(result, Now().tm_min);
    return true;
}

bool GetCurrentSecond(CInstance*, int, RValue* result) {
    SetResultReal(result, Now().tm_sec);
    return true;
}

bool GetEventType(CInstance*, int, RValue* result) {
    // The context is read at the moment of access and nothing is kept here, so the four event rows
    // follow whatever it holds then.
    SetResultReal(result, g_CurrentEventContext.type);
    return true;
}

bool GetEventNumber(CInstance*, int, RValue* result) {
    SetResultReal(result, g_CurrentEventContext.subtype);
    return true;
}

bool GetEventObject(CInstance*, int, RValue* result) {
    SetResultReal(result, g_CurrentEventContext.object);
    return true;
}

bool GetEventAction(CInstance*, int, RValue* result) {
    SetResultReal(result, g_CurrentEventContext.action);
    return true;
}

bool GetSecureMode(CInstance*, int, RValue* result) {
    // A constant; the row has no setter either.
    SetResultReal(result, 0);
    return true;
}

bool GetErrorOccurred(CInstance*, int, RValue* result) {
    SetResultReal(result, g_ErrorOccurred ? 1.0 : 0.0);
    return true;
}

// Any kind of value counts by its number: the payload of an integer or a
// string is not a real.
bool SetErrorOccurred(CInstance*, int, RValue* value) {
    // Compared without rounding, so exactly 0.5 sets it, though the show flags would round 0.5 to
    // 0. Negative values and NaN clear it.
    g_ErrorOccurred = ValueAsReal(value) >= 0.5;
    return true;
}

bool GetErrorLast(CInstance*, int, RValue* result) {
    // Shares the stored text by reference; a null one reads as an empty string.
    SetResultStringRef(result, Error_GetLastTextRef());
    return true;
}

// The last error text shares the written string; a value that is not a
// string leaves it as it was.
bool SetErrorLast(CInstance*, int, RValue* value) {
    // The kind must be checked before pRefString is read, since only a string value carries a
    // reference there.
    if (RValue_Kind(*value) == KIND_STRING) Error_SetLastTextRef(value->pRefString);
    return true;
}

bool GetApplicationSurface(CInstance*, int, RValue* result) {
    const auto id = g_BuiltinVariableLinks.applicationSurfaceId;
    SetResultReal(result, id != nullptr ? id() : kNoApplicationSurface);
    return true;
}

bool GetFontTexturePageSize(CInstance*, int, RValue* result) {
    SetResultReal(result, g_FontTexturePageSize);
    return true;
}

// Taken as a built-in's argument: a value that is not a number raises the
// argument getter's type error.
bool SetFontTexturePageSize(CInstance*, int, RValue* value) {
    // The value stands in as a one-element argument list, hence index 0. Unlike the other numeric
    // setters, this one does not go through ValueAsReal.
    g_FontTexturePageSize = ZRGetInt32(value, 0);
    return true;
}

}  // namespace

// Registered in this order right after the view rows, so a new row in the middle shifts the ids of
// all that follow. Rows with a null setter can only be read.
const BuiltinVariableDef g_SessionVariableRows[] = {
    {"mouse_x", GetMouseX, nullptr},
    {"mouse_y", GetMouseY, nullptr},
    {"mouse_button", GetMouseButton, SetMouseButton},
    {"mouse_lastbutton", GetMouseLastButton, SetMouseLastButton},
    {"keyboard_key", GetKeyboardKey, SetKeyboardKey},
    {"keyboard_lastkey", GetKeyboardLastKey, SetKeyboardLastKey},
    {"keyboard_lastchar", GetKeyboardLastChar, SetKeyboardLastChar},
    {"keyboard_string", GetKeyboardString, SetKeyboardString},
    {"cursor_sprite", GetCursorSprite, SetCursorSprite},
    {"show_score", GetShowScore, SetShowScore},
    {"show_lives", GetShowLives, SetShowLives},
    {"show_health", GetShowHealth, SetShowHealth},
    {"caption_score", GetCaptionScore, SetCaptionScore},
    {"caption_lives", GetCaptionLives, SetCaptionLives},
    {"caption_health", GetCaptionHealth, SetCaptionHealth},
    {"fps", GetFps, nullptr},
    {"fps_real", GetFpsReal, nullptr},
    {"current_time", GetCurrentTime, nullptr},
    {"current_year", GetCurrentYear, nullptr},
    {"current_month", GetCurrentMonth, nullptr},
    {"current_day", GetCurrentDay, nullptr},
    {"current_weekday", GetCurrentWeekday, nullptr},
    {"current_hour", GetCurrentHour, nullptr},
    {"current_minute", GetCurrentMinute, nullptr},
    {"current_second", GetCurrentSecond, nullptr},
    {"event_type", GetEventType, nullptr},
    {"event_number", GetEventNumber, nullptr},
    {"event_object", GetEventObject, nullptr},
    {"event_action", GetEventAction, nullptr},
    {"secure_mode", GetSecureMode, nullptr},
    {"error_occurred", GetErrorOccurred, SetErrorOccurred},
    {"error_last", GetErrorLast, SetErrorLast},
    {"application_surface", GetApplicationSurface, nullptr},
    {"font_texture_page_size", GetFontTexturePageSize, SetFontTexturePageSize},
};
// Follows the table by itself when rows change; it has to stand here, where the array's size is
// known.
const int g_SessionVariableRowCount = sizeof(g_SessionVariableRows) / sizeof(g_SessionVariableRows[0]);
