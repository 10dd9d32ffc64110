// One-character strings. The 127 strings of one ASCII character (not the
// zero) are made once, with the program, and shared: a built-in that answers
// one such character (string_char_at, chr, string_copy of one character, ...)
// hands out a reference to the shared record instead of making a string.
// The table holds a reference of its own to each, so the count of a shared
// record never falls below 1 while values come and go, and nothing that
// writes a text in place (which it only does to a text no one else holds)
// ever writes into one. Their texts lie in read-only storage.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/text_utf8.h"
#include "value/rvalue.h"

struct AsciiCharTable {
    RefString records[128];
};
extern AsciiCharTable g_AsciiChars;

// The shared record of ASCII character c (1 .. 127).
inline RefString* RefString_AsciiChar(unsigned char c) { return &g_AsciiChars.records[c]; }

// Whether rec is one of the shared records.
inline bool RefString_IsSharedChar(const RefString* rec)
{
    const auto at = reinterpret_cast<uintptr_t>(rec);
    const auto first = reinterpret_cast<uintptr_t>(&g_AsciiChars.records[0]);
    return at - first < sizeof g_AsciiChars.records;
}

// `v` (which holds nothing) := a new reference to the shared record of c.
inline void RValue_MakeAsciiChar(RValue* v, unsigned char c)
{
    RefString* rec = RefString_AsciiChar(c);
    ++rec->refCount;
    v->flags = 0;
    v->kind = KIND_STRING;
    v->pRefString = rec;
}

// RValue_SetStringBytes for the few bytes a built-in made of characters: one
// ASCII character is the shared record's.
inline void RValue_SetShortString(RValue* v, const char* bytes, size_t n)
{
    if (n == 1 && static_cast<unsigned char>(bytes[0]) - 1u < 0x7Fu) {
        if (RValue_NeedsFree(*v)) RValue_Free(v);
        RValue_MakeAsciiChar(v, static_cast<unsigned char>(bytes[0]));
        return;
    }
    RValue_SetStringBytes(v, bytes, n);
}

// `result` := the character of the text that starts at p, as one string
// (decoded and encoded again, as every copy of characters is), or "" at the
// end of the text or where the sequence decodes to 0. Its old payload is
// released.
void RValue_SetOtherCharacterAt(RValue* result, const char* p);  // (not ASCII)
inline void RValue_SetCharacterAt(RValue* result, const char* p)
{
    const auto c = static_cast<unsigned char>(*p);
    if (c - 1u < 0x7Fu) {
        if (RValue_NeedsFree(*result)) RValue_Free(result);
        RValue_MakeAsciiChar(result, c);
        return;
    }
    RValue_SetOtherCharacterAt(result, p);
}

// What ord answers for the string RValue_SetCharacterAt makes from p: the
// character's code, 0 at the end. (Decoding a character's encoding gives
// its code back, for every code: the 0 of a sequence that decodes to it is
// the empty string's ord too.)
inline uint16_t Text_CharacterCodeAt(const char* p)
{
    const auto c = static_cast<unsigned char>(*p);
    return c < 0x80 ? c : Utf8Decode(&p);
}
