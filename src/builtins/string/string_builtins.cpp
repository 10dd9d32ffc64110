#include "builtins/string/string_builtins.h"

#include <locale.h>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <wctype.h>
#include <string>

#include "value/abi/builtin_result.h"
#include "builtins/math/number_builtins.h"
#include "value/abi/runtime_error.h"
#include "foundation/memory_manager.h"
#include "foundation/text_utf8.h"
#include "foundation/user_locale.h"
#include "value/rvalue.h"
#include "value/ref_string_chars.h"
#include "value/rvalue_convert.h"
#include "value/string_positions.h"

namespace {

// The text of argument i by the string getter; a string without text is empty.
const char* Arg(RValue* args, int i) {
    const char* t = ZRGetString(args, i);
    return t != nullptr ? t : "";
}

void SetText(RValue& result, const char* text) { RValue_SetString(&result, text); }

void SetText(RValue& result, const std::string& text) { RValue_SetString(&result, text.c_str()); }

// The next character; a sequence cut short stops at the end.
const char* Next(const char* p) {
    if (*p == '\0') return p;
    const int32_t width = Utf8SequenceLength(static_cast<uint8_t>(*p));
    for (int k = 0; k < width && *p != '\0'; ++k) ++p;
    return p;
}

int32_t Characters(const char* text) {
    int32_t n = 0;
    for (const char* p = text; *p != '\0'; p = Next(p)) ++n;
    return n;
}

// After skipping n characters (none for n <= 0), stopping at the end.
const char* Skip(const char* text, int64_t n) {
    const char* p = text;
    for (int64_t k = 0; k < n && *p != '\0'; ++k) p = Next(p);
    return p;
}

// The text of argument i with the string record it came from, when it is a
// string: positions in it are then found through what the record keeps. Other
// arguments (numbers printed as text) are walked.
struct Text {
    const char* text;
    RefString* record;

    int32_t Characters() const {
        return record != nullptr ? StringPositions_Count(record) : ::Characters(text);
    }
    // Where character n (counted from 0) starts; the end past the last.
    const char* At(int64_t n) const {
        return record != nullptr ? text + StringPositions_Offset(record, n) : Skip(text, n);
    }
};

Text TextArg(RValue* args, int i) {
    const RValue& a = args[i];
    if (RValue_Kind(a) == KIND_STRING && a.pRefString != nullptr && a.pRefString->text != nullptr)
        return {a.pRefString->text, a.pRefString};
    return {Arg(args, i), nullptr};
}

// Appends the decoded character at p, encoded again; returns the next one.
const char* CopyCharacter(std::string* out, const char* p) {
    const uint16_t c = Utf8Decode(&p);
    char bytes[4];
    char* cursor = bytes;
    Utf8Encode(&cursor, c);
    out->append(bytes, static_cast<size_t>(cursor - bytes));
    return p;
}

// Re-encodes the characters from p up to (not including) end. (An ASCII
// character encodes as itself: runs of them go at once.)
void CopyCharacters(std::string* out, const char* p, const char* end) {
    while (p < end && *p != '\0') {
        const char* run = p;
        while (run < end && static_cast<unsigned char>(*run) - 1u < 0x7Fu) ++run;
        if (run != p) {
            out->append(p, static_cast<size_t>(run - p));
            p = run;
            continue;
        }
        p = CopyCharacter(out, p);
    }
}

// Whether the text of an argument is all ASCII: a string's record knows (or
// learns it once); other arguments are looked at.
bool AsciiText(const Text& t) {
    if (t.record != nullptr) return StringPositions_Ascii(t.record);
    for (const char* p = t.text; *p != '\0'; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80) return false;
    return true;
}

// Both texts all ASCII, where a character is a byte: a search is a byte
// search (a sequence of other bytes can decode to an ASCII code, so the
// text searched must be ASCII too).
bool BothAscii(const Text& a, const Text& b) { return AsciiText(a) && AsciiText(b); }

// Marks a string just made of ASCII bytes as `count` ASCII characters, when
// it holds them: a text longer than a string holds (or one there was no
// memory for) was stored as the empty string, and a count claimed for that
// would send position look-ups past its end.
void MarkAscii(RefString* made, int64_t count) {
    if (int64_t(made->length) == count) StringPositions_SetAscii(made, static_cast<int32_t>(count));
}

// The first character of a text searched for, decoded once for the search.
uint16_t FirstCode(const char* find) { return Utf8Decode(&find); }

// Whether `find` (of n characters, the first `first`) matches at p by code
// points, as Utf8CompareN answers; the first characters are compared before
// its call, and an ASCII byte at p is its own code without a decode (most
// places differ there: a search walks a text at a few instructions a
// character instead of a call and two decodes).
bool MatchesAt(const char* p, const char* find, int32_t n, uint16_t first) {
    if (n <= 0) return true;
    const unsigned char b = static_cast<unsigned char>(*p);
    if (b < 0x80) {
        if (b != first) return false;
    } else {
        const char* q = p;
        if (Utf8Decode(&q) != first) return false;
    }
    return first == 0 || n == 1 || Utf8CompareN(p, find, n) == 0;
}

// The first place at or after p where `find` (of n characters) matches by
// code points, or null.
const char* FindFrom(const char* p, const char* find, int32_t n) {
    const uint16_t first = FirstCode(find);
    for (; *p != '\0'; p = Next(p)) {
        if (MatchesAt(p, find, n, first)) return p;
    }
    return nullptr;
}

void Replace(RValue& result, RValue* args, bool all) {
    const char* str = Arg(args, 0);
    const char* sub = Arg(args, 1);
    const char* with = Arg(args, 2);
    if (*str == '\0') {
        SetText(result, "");
        return;
    }
    const int32_t n = Characters(sub);
    if (n == 0) {
        SetText(result, str);
        return;
    }
    std::string out;
    const char* rest = str;
    while (const char* at = FindFrom(rest, sub, n)) {
        CopyCharacters(&out, rest, at);
        out += with;
        rest = Skip(at, n);
        // (past what a string holds the result is empty: no need to build it)
        if (out.size() >= size_t(INT32_MAX)) {
            SetText(result, "");
            return;
        }
        if (!all) break;
    }
    out += rest;
    SetText(result, out);
}

// Keeps the ASCII bytes that pass the filter.
template <typename Keep>
void Filter(RValue& result, RValue* args, Keep keep) {
    std::string out;
    for (const char* p = Arg(args, 0); *p != '\0'; ++p) {
        if (keep(static_cast<unsigned char>(*p))) out += *p;
    }
    SetText(result, out);
}

bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// What a locale makes of the ASCII characters, to map ASCII text a byte at
// a time: each one's upper and lower case, and whether every one stays
// ASCII that way (a Turkish locale's i does not).
struct AsciiCase {
    locale_t locale = nullptr;
    bool closed[2] = {false, false};
    char map[2][128] = {};
};

const AsciiCase& AsciiCaseOf(locale_t locale) {
    thread_local AsciiCase table;
    if (table.locale == locale) return table;
    table.locale = locale;
    for (int upper = 0; upper < 2; ++upper) {
        table.closed[upper] = true;
        for (int c = 0; c < 128; ++c) {
            wint_t w = static_cast<wint_t>(c);
            if (upper != 0 && iswlower_l(w, locale)) w = towupper_l(w, locale);
            else if (upper == 0 && iswupper_l(w, locale)) w = towlower_l(w, locale);
            if (w >= 128) table.closed[upper] = false;
            table.map[upper][c] = static_cast<char>(w & 127);
        }
    }
    return table;
}

void MapCase(RValue& result, RValue* args, bool upper) {
    const Text arg = TextArg(args, 0);
    const char* text = arg.text;
    // The user's locale classifies and maps every 16-bit code point, through
    // a locale object: the process locale, which other threads format
    // numbers by, never changes.
    const locale_t locale = UserLocale();
    const AsciiCase& ascii = AsciiCaseOf(locale);
    if (ascii.closed[upper ? 1 : 0] && AsciiText(arg)) {
        // ASCII text: each byte mapped by the table, into the result at once.
        const size_t n = strlen(text);
        char few[256];
        std::string many;
        char* out = few;
        if (n > sizeof few) {
            many.resize(n);
            out = many.data();
        }
        const char* const map = ascii.map[upper ? 1 : 0];
        for (size_t i = 0; i < n; ++i) out[i] = map[static_cast<unsigned char>(text[i])];
        RValue_SetStringBytes(&result, out, n);
        return;
    }
    std::string out;
    for (const char* p = text; *p != '\0';) {
        uint16_t c = Utf8Decode(&p);
        const wint_t w = static_cast<wint_t>(c);
        if (upper && iswlower_l(w, locale)) {
            c = static_cast<uint16_t>(towupper_l(w, locale));
        } else if (!upper && iswupper_l(w, locale)) {
            c = static_cast<uint16_t>(towlower_l(w, locale));
        }
        char bytes[4];
        char* cursor = bytes;
        Utf8Encode(&cursor, c);
        out.append(bytes, static_cast<size_t>(cursor - bytes));
    }
    SetText(result, out);
}

}  // namespace

void F_StringLength(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Result_SetNumber(result, TextArg(args, 0).Characters());
}

void F_StringByteLength(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // A string's record knows its byte length after one look (a loop over
    // the bytes asks at every byte: no walk of the text each time).
    const Text text = TextArg(args, 0);
    Result_SetNumber(result, text.record != nullptr ? StringPositions_Bytes(text.record) : double(strlen(text.text)));
}

void F_StringPos(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const Text subText = TextArg(args, 0);
    const Text strText = TextArg(args, 1);
    const char* sub = subText.text;
    const char* str = strText.text;
    double position = 0;
    if (*sub != '\0' && *str != '\0') {
        if (BothAscii(subText, strText)) {
            const char* at = std::strstr(str, sub);
            position = at != nullptr ? double(at - str + 1) : 0;
        } else {
            const int32_t n = Characters(sub);
            const uint16_t first = FirstCode(sub);
            int32_t k = 1;
            for (const char* p = str; *p != '\0'; p = Next(p), ++k) {
                if (MatchesAt(p, sub, n, first)) {
                    position = k;
                    break;
                }
            }
        }
    }
    Result_SetNumber(result, position);
}

void F_StringCount(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const Text subText = TextArg(args, 0);
    const Text strText = TextArg(args, 1);
    const char* sub = subText.text;
    const char* str = strText.text;
    int32_t count = 0;
    if (*sub != '\0' && BothAscii(subText, strText)) {
        for (const char* at = std::strstr(str, sub); at != nullptr; at = std::strstr(at + 1, sub)) ++count;
        Result_SetNumber(result, count);
        return;
    }
    const int32_t n = Characters(sub);
    // Occurrences may overlap: the search goes on one character after each.
    for (const char* p = str; *p != '\0';) {
        const char* at = FindFrom(p, sub, n);
        if (at == nullptr) break;
        ++count;
        p = Next(at);
    }
    Result_SetNumber(result, count);
}

void F_StringCopy(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const Text str = TextArg(args, 0);
    const int32_t index = ZRGetInt32(args, 1);
    const int32_t count = ZRGetInt32(args, 2);
    // The characters [index - 1, index - 1 + count), clipped to the text.
    const int64_t first = index > 1 ? int64_t(index) - 1 : 0;
    const char* from = str.At(first);
    const char* to = count > 0 ? str.At(first + count) : from;
    RValue_SetShortString(&result, from, static_cast<size_t>(to - from));
    // (a piece of ASCII text is ASCII, one byte a character)
    RefString* made = result.pRefString;
    if (str.record != nullptr && StringPositions_KnownAscii(str.record) && !RefString_IsSharedChar(made))
        MarkAscii(made, to - from);
}

void F_StringCharAt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_SetCharacterAt(&result, TextArg(args, 0).At(int64_t(ZRGetInt32(args, 1)) - 1));
}

void F_StringOrdAt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const char* at = TextArg(args, 0).At(int64_t(ZRGetInt32(args, 1)) - 1);
    Result_SetNumber(result, *at != '\0' ? Utf8Decode(&at) : -1.0);
}

void F_StringByteAt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const Text text = TextArg(args, 0);
    const char* str = text.text;
    const int64_t length = text.record != nullptr ? StringPositions_Bytes(text.record) : int64_t(strlen(str));
    int64_t index = ZRGetInt32(args, 1);
    double byte = 0;
    if (length > 0) {
        if (index < 1) index = 1;
        if (index > length) index = length;
        byte = static_cast<unsigned char>(str[index - 1]);
    }
    Result_SetNumber(result, byte);
}

void F_StringSetByteAt(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    std::string copy = Arg(args, 0);
    const int32_t index = ZRGetInt32(args, 1);
    const int32_t byte = ZRGetInt32(args, 2);
    if (index < 1 || static_cast<size_t>(index) > copy.size()) {
        Error_Show_Action("string_set_byte_at : index beyond end of string", false);
    } else {
        copy[static_cast<size_t>(index) - 1] = static_cast<char>(byte & 0xFF);
    }
    SetText(result, copy.c_str());  // a zero byte ends the text there
}

void F_StringDelete(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const Text text = TextArg(args, 0);
    const char* str = text.text;
    const int32_t index = ZRGetInt32(args, 1);
    const int32_t count = ZRGetInt32(args, 2);
    const int32_t n = text.Characters();
    if (count < 1 || index < 1 || index > n) {
        SetText(result, str);
        return;
    }
    const int64_t k = count < int64_t(n) - index + 1 ? count : int64_t(n) - index + 1;
    const char* from = text.At(index - 1);
    const char* after = text.At(index - 1 + k);
    if (text.record != nullptr && StringPositions_KnownAscii(text.record)) {
        // (ASCII encodes as itself: the two pieces as they are)
        const TextPiece pieces[] = {{str, static_cast<size_t>(from - str)},
                                    {after, static_cast<size_t>(int64_t(n) - (index - 1 + k))}};
        MarkAscii(RValue_SetStringPieces(&result, pieces, 2), n - k);
        return;
    }
    std::string out(str, static_cast<size_t>(from - str));
    CopyCharacters(&out, after, after + strlen(after));
    SetText(result, out);
}

void F_StringInsert(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const Text sub = TextArg(args, 0);
    const Text text = TextArg(args, 1);
    const char* str = text.text;
    const int32_t index = ZRGetInt32(args, 2);
    // (a position past the last character is the end)
    const char* split = text.At(index < 1 ? 0 : int64_t(index) - 1);
    const TextPiece pieces[] = {{str, static_cast<size_t>(split - str)},
                                {sub.text, std::strlen(sub.text)},
                                {split, std::strlen(split)}};
    RefString* made = RValue_SetStringPieces(&result, pieces, 3);
    if (text.record != nullptr && StringPositions_KnownAscii(text.record) && AsciiText(sub))
        MarkAscii(made, int64_t(pieces[0].n + pieces[1].n + pieces[2].n));
}

void F_StringReplace(RValue& result, CInstance*, CInstance*, int, RValue* args) { Replace(result, args, false); }

void F_StringReplaceAll(RValue& result, CInstance*, CInstance*, int, RValue* args) { Replace(result, args, true); }

void F_StringLower(RValue& result, CInstance*, CInstance*, int, RValue* args) { MapCase(result, args, false); }

void F_StringUpper(RValue& result, CInstance*, CInstance*, int, RValue* args) { MapCase(result, args, true); }

void F_StringRepeat(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const std::string text = Arg(args, 0);
    const int32_t count = ZRGetInt32(args, 1);
    std::string out;
    if (count > 0 && !text.empty()) {
        // A result beyond what a string holds (fewer than INT32_MAX bytes)
        // stays empty, and is not built first only to be thrown away.
        if (text.size() <= static_cast<size_t>(INT32_MAX - 1) / static_cast<size_t>(count)) {
            out.reserve(text.size() * static_cast<size_t>(count));
            for (int32_t k = 0; k < count; ++k) out += text;
        }
    }
    SetText(result, out);
}

void F_StringLetters(RValue& result, CInstance*, CInstance*, int, RValue* args) { Filter(result, args, IsLetter); }

void F_StringDigits(RValue& result, CInstance*, CInstance*, int, RValue* args) { Filter(result, args, IsDigit); }

void F_StringLettersDigits(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Filter(result, args, [](unsigned char c) { return IsLetter(c) || IsDigit(c); });
}

void F_StringHashToNewline(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    char* printed = nullptr;
    const char* text;
    if (args[0].kind == KIND_STRING) {
        text = RValue_StringText(args[0]);
        if (text == nullptr) text = "";
    } else {
        printed = ValueToText(&args[0]);
        text = printed;
    }
    std::string out;
    bool escaped = false;
    for (const char* p = text; *p != '\0';) {
        if (*p == '\\') {
            out += '\\';
            escaped = true;
            ++p;
        } else if (*p == '#') {
            out += escaped ? "#" : "\r\n";
            escaped = false;
            ++p;
        } else {
            p = CopyCharacter(&out, p);
            escaped = false;
        }
    }
    MM_FREE(printed);
    SetText(result, out);
}

void F_StringFormat(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    if (args[0].kind == KIND_STRING) {
        RValue copy = args[0];
        // The string itself, with a reference of the result's own.
        if (copy.pRefString != nullptr) ++copy.pRefString->refCount;
        if (RValue_NeedsFree(result)) RValue_Free(&result);
        result = copy;
        return;
    }
    const double x = ZRGetReal(args, 0);
    const int32_t total = ZRGetInt32(args, 1);
    const int32_t dec = ZRGetInt32(args, 2);
    const int64_t d = dec < 0 ? 0 : dec;
    const int64_t w = total >= 0 ? int64_t(total) + d : d;
    // The width holds the decimals, and a double has at most 309 digits
    // before the point: a width within the limit bounds the whole text.
    if (w > kMaxFormattedLength) {
        char message[128];
        snprintf(message, sizeof message, "string_format : the text would be longer than %d characters",
                 kMaxFormattedLength);
        Error_Show_Action(message, false);
        SetText(result, "");
        return;
    }
    const size_t width = static_cast<size_t>(w);
    const int decimals = static_cast<int>(d);
    // printf's "%*.*f": the digits through to_chars, which writes the same
    // text at a fraction of printf's cost, right-aligned in the width. They
    // take at most 309 places before the point, a sign, the point and the
    // decimals.
    const size_t digitsRoom = 312 + static_cast<size_t>(decimals);
    const size_t room = (digitsRoom > width ? digitsRoom : width) + 1;
    char shortText[512];
    std::string longText;
    char* out = shortText;
    if (room > sizeof shortText) {
        longText.resize(room);
        out = longText.data();
    }
    const auto r = std::to_chars(out, out + digitsRoom, x, std::chars_format::fixed, decimals);
    size_t length = r.ec == std::errc() ? static_cast<size_t>(r.ptr - out) : 0;
    if (length == 0) {  // a number always gives at least one character; none is a failure
        SetText(result, "");
        return;
    }
    if (length < width) {
        std::memmove(out + (width - length), out, length);
        std::memset(out, ' ', width - length);
        length = width;
    }
    RValue_SetStringBytes(&result, out, length);
}

void F_Chr(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int32_t code = ZRGetInt32(args, 0);
    char bytes[4] = {0, 0, 0, 0};
    if (code < 128) {
        bytes[0] = static_cast<char>(code & 0x7F);
    } else if (code < 2048) {
        bytes[0] = static_cast<char>(0xC0 | (code >> 6));
        bytes[1] = static_cast<char>(0x80 | (code & 0x3F));
    } else {
        bytes[0] = static_cast<char>(0xE0 | ((code >> 12) & 0x0F));
        bytes[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (code & 0x3F));
    }
    RValue_SetShortString(&result, bytes, strnlen(bytes, sizeof bytes));
}

void F_AnsiChar(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const char byte = static_cast<char>(ZRGetInt32(args, 0) & 0xFF);
    RValue_SetShortString(&result, &byte, byte != 0 ? 1 : 0);
}

void F_Ord(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Result_SetNumber(result, Text_CharacterCodeAt(TextArg(args, 0).text));
}
