// The runtime's UTF-8 reading and writing rules, the UTF-16 text holder that
// string positions count in, and the growable text that methods build
// results in.
#pragma once
#include <cstddef>
#include <cstdint>

#include "value/rvalue.h"

class CInstance;

// Reads one code point of a UTF-8 text ending at end (never beyond it): the
// lead byte decides the length; following bytes are not checked. A byte that
// cannot lead (0x80-0xBF, 0xF8-0xFF) reads as itself. *length gets the bytes
// taken (at least 1 when p < end).
int32_t JS_Utf8Decode(const uint8_t* p, const uint8_t* end, int32_t* length);
// Writes one code point (up to 0x1FFFFF; larger writes nothing); returns the
// byte count (0 to 4).
int32_t JS_Utf8Encode(uint32_t codePoint, char* out);
// The UTF-16 length of a UTF-8 text of the given byte length (the text ends
// at a code point 0 as well).
int32_t JS_Utf16Length(const char* text, int32_t bytes);

// The UTF-16 form of a text: count units in a memory-manager block.
class C_UTF16String : public COwnedObject {
public:
    C_UTF16String() = default;
    // Built from a UTF-8 text of the given byte length.
    C_UTF16String(const char* text, int32_t bytes);
    ~C_UTF16String() override;
    C_UTF16String(const C_UTF16String&) = delete;
    C_UTF16String& operator=(const C_UTF16String&) = delete;

    uint16_t* m_units = nullptr;
    int32_t m_count = 0;
};

// Units [start, start + n) through UTF-16 to UTF-8 as a new string value.
RValue JS_Utf16RangeToString(const uint16_t* units, int32_t start, int32_t n);
// The UTF-16 unit at index of a UTF-8 text; 0 outside the text.
uint16_t JS_Utf16UnitAt(const char* text, int32_t bytes, int32_t index);

// A growable zero-terminated text from the memory manager.
struct StringBuilder {
    char* text = nullptr;
    int32_t capacity = 0;
    int32_t length = 0;
};
void StringBuilderReserve(StringBuilder* b, int32_t bytes);
void StringBuilderAppend(StringBuilder* b, const char* text);
void StringBuilderAppendBytes(StringBuilder* b, const char* text, int32_t n);
void StringBuilderAppendChar(StringBuilder* b, char c);
// Appends the value's text form (as a built-in's string argument prints).
void StringBuilderAppendValue(StringBuilder* b, const RValue* value);
// The builder's text as a new string value; the builder is freed.
RValue StringBuilderToString(StringBuilder* b);
void StringBuilderFree(StringBuilder* b);

// A value's text by ToString, for methods: status, and the counted string
// value in *out (undefined on failure).
int JS_StringOfThis(RValue* out, CInstance* self);
