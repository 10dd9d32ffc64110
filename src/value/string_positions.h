// Character positions in the text of a string: the engine's UTF-8 (a
// character's byte length comes from its lead byte alone, foundation/
// text_utf8.h), read up to the first zero byte. The first question walks the
// text once and keeps with the string whether it is all ASCII (character k is
// then byte k) and how many characters it has; after that the character last
// found serves as a starting point, so reading a string character by
// character, forwards or backwards, takes a step or two per character instead
// of a walk from the start.
#pragma once
#include <cstdint>

#include "value/rvalue.h"

static_assert(sizeof(RefString) == 32, "a string record stays in the 32-byte pool");

int32_t StringPositions_CountSlow(RefString* s);
int32_t StringPositions_OffsetSlow(RefString* s, int64_t k);

// The number of characters.
inline int32_t StringPositions_Count(RefString* s) {
    return s->positions.known ? int32_t(s->positions.count) : StringPositions_CountSlow(s);
}
// The byte at which character k (counted from 0) starts; k at or past the
// last character gives the end of the text, k below 0 its start. (Text known
// to be ASCII is answered here, without a call.)
inline int32_t StringPositions_Offset(RefString* s, int64_t k) {
    const StringPositions& p = s->positions;
    if (!p.known || !p.ascii) return StringPositions_OffsetSlow(s, k);
    const int64_t count = p.count;
    return k <= 0 ? 0 : int32_t(k < count ? k : count);
}
// The text's length in bytes up to its first zero (kept from the first walk).
int32_t StringPositions_Bytes(RefString* s);

// Whether the text is all ASCII (walked once, as above, when not known yet);
// and whether that is known already, without a walk.
inline bool StringPositions_Ascii(RefString* s) {
    StringPositions_Count(s);
    return s->positions.ascii != 0;
}
inline bool StringPositions_KnownAscii(const RefString* s) { return s->positions.known && s->positions.ascii; }

// A text just made of ASCII pieces (no zero byte among them) whose
// characters the maker counted: nothing needs to walk it. (Not for the
// shared one-character records, which know theirs already.)
inline void StringPositions_SetAscii(RefString* s, int32_t count) {
    // (field by field: a whole record put together on the stack is written
    // in pieces and read back at once, which stalls the store)
    StringPositions& p = s->positions;
    p.count = uint32_t(count);
    p.known = 1;
    p.hintChar = 0;
    p.ascii = 1;
    p.hintByte = 0;
    p.backward = 0;
}
