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

// The number of characters.
int32_t StringPositions_Count(RefString* s);
// The byte at which character k (counted from 0) starts; k at or past the
// last character gives the end of the text, k below 0 its start.
int32_t StringPositions_Offset(RefString* s, int64_t k);
// The text's length in bytes up to its first zero.
int32_t StringPositions_Bytes(RefString* s);
