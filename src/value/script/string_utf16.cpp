/*
 * Converts between UTF-8 text and UTF-16 code units, and provides the growing byte buffer in which
 * string results are put together. One lenient decoder drives the length count, the filling of
 * C_UTF16String and the lookup of a single unit; all three stop at a zero code point, so their
 * indexes agree. Ranges of units go back to UTF-8 through the encoder. A StringBuilder keeps its
 * text terminated after each append, and turning it into a string also empties it.
 */
#include "value/script/string_utf16.h"

#include <cstring>

#include "foundation/memory_manager.h"
#include "value/rvalue_convert.h"
#include "value/script/conversions.h"
#include "value/script/runtime_state.h"
#include "value/script/script_values.h"

// Decodes one code point without rejecting malformed input. Stray continuation bytes and leads
// from 0xF8 up come back as their own value with length 1, so a caller's loop always advances
// before end. Continuation bytes are masked but not checked, and a sequence cut off by end uses
// the bytes it has. E2 82 AC gives 2, then 130, then 0x20AC.
int32_t JS_Utf8Decode(const uint8_t* p, const uint8_t* end, int32_t* length)
{
    if (p >= end) {
        *length = 0;
        return 0;
    }
    const uint8_t lead = *p;
    int32_t extra;
    int32_t cp;
    if (lead < 0x80) {
        *length = 1;
        return lead;
    }
    if (lead >= 0xC0 && lead <= 0xDF) {
        extra = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
        extra = 3;
        cp = lead & 0x07;
    } else {
        *length = 1;
        return lead;
    }
    int32_t taken = 1;
    for (int32_t i = 0; i < extra && p + taken < end; ++i, ++taken) cp = (cp << 6) | (p[taken] & 0x3F);
    *length = taken;
    return cp;
}

// Writes one to four bytes without a terminator and returns how many, so out needs room for four.
// Surrogate values are encoded like other three-byte code points; values above 0x1FFFFF write
// nothing and return 0.
int32_t JS_Utf8Encode(uint32_t cp, char* out)
{
    auto* o = reinterpret_cast<uint8_t*>(out);
    if (cp <= 0x7F) {
        o[0] = static_cast<uint8_t>(cp);
        return 1;
    }
    if (cp <= 0x7FF) {
        o[0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
        o[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp <= 0xFFFF) {
        o[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
        o[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
        o[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        return 3;
    }
    if (cp <= 0x1FFFFF) {
        o[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
        o[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
        o[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
        o[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F));
        return 4;
    }
    return 0;
}

// Code points above 0xFFFF count as two units, so the eight bytes of "a", U+20AC and U+1F600 give
// 1 + 1 + 2 = 4. A decoded zero ends the count even before bytes is used up.
int32_t JS_Utf16Length(const char* text, int32_t bytes)
{
    if (text == nullptr) return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* end = p + bytes;
    int32_t count = 0;
    while (p < end) {
        int32_t n;
        const int32_t cp = JS_Utf8Decode(p, end, &n);
        if (cp == 0) break;
        count += cp > 0xFFFF ? 2 : 1;
        p += n;
    }
    return count;
}

C_UTF16String::C_UTF16String(const char* text, int32_t bytes)
{
    // The first pass fixes the array size and the second fills it. Both must decode and stop
    // alike, or m_count would not match the units written.
    m_count = JS_Utf16Length(text, bytes);
    if (m_count == 0) return;
    m_units = static_cast<uint16_t*>(MM_ALLOC_CLEAR(sizeof(uint16_t) * static_cast<uint64_t>(m_count)));
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* end = p + bytes;
    int32_t i = 0;
    while (p < end && i < m_count) {
        int32_t n;
        const int32_t cp = JS_Utf8Decode(p, end, &n);
        if (cp == 0) break;
        if (cp > 0xFFFF) {
            // U+1F600 less 0x10000 is 0xF600, whose upper ten bits 0x3D give 0xD83D. The low half
            // can use cp directly, since 0x10000 has its low ten bits clear: 0x200 gives 0xDE00.
            m_units[i++] = static_cast<uint16_t>(0xD800 | (((cp - 0x10000) >> 10) & 0x3FF));
            if (i < m_count) m_units[i++] = static_cast<uint16_t>(0xDC00 | (cp & 0x3FF));
        } else {
            m_units[i++] = static_cast<uint16_t>(cp);
        }
        p += n;
    }
}

C_UTF16String::~C_UTF16String() { MM_FREE(m_units); }

// The caller must keep start and start + n inside the array, as neither is checked here. A high
// surrogate that is the last unit of the range is encoded alone in three bytes, which the decoder
// above reads back as the same unit.
RValue JS_Utf16RangeToString(const uint16_t* units, int32_t start, int32_t n)
{
    if (n <= 0 || units == nullptr) return JSV_String("");
    char* out = static_cast<char*>(MM_ALLOC_CLEAR(static_cast<uint64_t>(n) * 6 + 1));
    char* o = out;
    const uint16_t* u = units + start;
    for (int32_t i = 0; i < n; ++i) {
        uint32_t cp = u[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 < n) {
                const uint32_t low = u[i + 1];
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // Joins a pair into one code point: D83D DE00 gives 0xF400 + 0x10000 + 0x200 =
                    // 0x1F600. The extra ++i skips the low half.
                    cp = ((cp - 0xD800) << 10) + 0x10000 + (low - 0xDC00);
                    ++i;
                } else {
                    continue;  // a high surrogate before anything else is dropped
                }
            }
        }
        if (cp == 0) break;
        o += JS_Utf8Encode(cp, o);
    }
    *o = '\0';
    RValue v = JSV_String(out);
    MM_FREE(out);
    return v;
}

// Decodes from the start of the text on each call, so the cost grows with index. It returns 0 for
// a negative index or one past the end, and yields the same halves of a pair as C_UTF16String
// stores.
uint16_t JS_Utf16UnitAt(const char* text, int32_t bytes, int32_t index)
{
    if (text == nullptr || index < 0) return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* end = p + bytes;
    int32_t i = 0;
    while (p < end) {
        int32_t n;
        const int32_t cp = JS_Utf8Decode(p, end, &n);
        if (cp == 0) break;
        if (cp > 0xFFFF) {
            if (i == index) return static_cast<uint16_t>(0xD800 | (((cp - 0x10000) >> 10) & 0x3FF));
            if (i + 1 == index) return static_cast<uint16_t>(0xDC00 | (cp & 0x3FF));
            i += 2;
        } else {
            if (i == index) return static_cast<uint16_t>(cp);
            ++i;
        }
        p += n;
    }
    return 0;
}

// ------------------------------------------------------------- builder

void StringBuilderReserve(StringBuilder* b, int32_t n)
{
    // Keeps the buffer if n more bytes and the terminator fit with a byte to spare. Otherwise it
    // grows by half, or further if that is too little: an empty builder asked for 10 gets 11 * 3 /
    // 2 = 16.
    if (n < b->capacity - b->length - 1) return;
    int64_t capacity = b->capacity > 0 ? int64_t(b->capacity) * 3 / 2 : int64_t(n + 1) * 3 / 2;
    if (capacity < int64_t(b->length) + n + 1) capacity = (int64_t(b->length) + n + 1) * 3 / 2;
    if (capacity > INT32_MAX) capacity = INT32_MAX;
    char* text = static_cast<char*>(MM_ALLOC(static_cast<uint64_t>(capacity)));
    if (b->text != nullptr) {
        std::memcpy(text, b->text, static_cast<size_t>(b->length) + 1);
        MM_FREE(b->text);
    } else {
        text[0] = '\0';
    }
    b->text = text;
    b->capacity = static_cast<int32_t>(capacity);
}

// text must not point into the builder's own buffer, because the reserve step may free that buffer
// before the copy.
void StringBuilderAppendBytes(StringBuilder* b, const char* text, int32_t n)
{
    if (text == nullptr || n <= 0) return;
    StringBuilderReserve(b, n);
    std::memcpy(b->text + b->length, text, static_cast<size_t>(n));
    b->length += n;
    b->text[b->length] = '\0';
}

void StringBuilderAppend(StringBuilder* b, const char* text)
{
    if (text == nullptr) return;
    StringBuilderAppendBytes(b, text, static_cast<int32_t>(std::strlen(text)));
}

void StringBuilderAppendChar(StringBuilder* b, char c)
{
    // Grows by half on its own path, starting from 3, so a loop adding single characters does not
    // reallocate for each one.
    if (b->capacity - b->length < 3) {
        int64_t capacity = b->capacity > 0 ? int64_t(b->capacity) * 3 / 2 : 3;
        if (capacity < int64_t(b->length) + 2) capacity = (int64_t(b->length) + 2) * 3 / 2;
        char* text = static_cast<char*>(MM_ALLOC(static_cast<uint64_t>(capacity)));
        if (b->text != nullptr) {
            std::memcpy(text, b->text, static_cast<size_t>(b->length) + 1);
            MM_FREE(b->text);
        }
        b->text = text;
        b->capacity = static_cast<int32_t>(capacity);
    }
    b->text[b->length++] = c;
    b->text[b->length] = '\0';
}

void StringBuilderAppendValue(StringBuilder* b, const RValue* value)
{
    size_t capacity = 256;
    char* text = static_cast<char*>(MM_ALLOC(capacity));
    text[0] = '\0';
    char* cursor = text;
    // The buffer, its capacity and the cursor are passed by address so that the call can replace
    // the buffer. text must therefore be read again afterwards, and it is that pointer which is
    // freed.
    RValue_AppendText(&cursor, &text, &capacity, value);
    StringBuilderAppend(b, text);
    MM_FREE(text);
}

// Uses up the builder: its buffer is freed after the string is made, so no separate
// StringBuilderFree is needed on this path.
RValue StringBuilderToString(StringBuilder* b)
{
    RValue v = JSV_String(b->text != nullptr ? b->text : "");
    StringBuilderFree(b);
    return v;
}

void StringBuilderFree(StringBuilder* b)
{
    MM_FREE(b->text);
    // Clearing the fields leaves an empty builder that can be filled again.
    b->text = nullptr;
    b->capacity = 0;
    b->length = 0;
}

int JS_StringOfThis(RValue* out, CInstance* self)
{
    *out = JSV_Undefined();
    ZRObjectBase* obj = JS_Self(self);
    // Reports the lack of an object as a status and throws nothing itself, with out left
    // undefined; the caller decides what to raise.
    if (obj == nullptr) return JS_FAILED;
    return JS_ToString(out, JSV_Object(obj));
}
