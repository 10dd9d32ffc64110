// Small text routines next to the UTF-8 ones: integer text in any base, the
// legacy '#' newline convention of text drawing, environment variables and
// the byte-order query.
#pragma once
#include <cstdint>

// Writes v in the base (2..36, lower-case digits) into out and returns out;
// an empty text for any other base. out must hold 34 bytes.
char* IntToText(int32_t v, char* out, int32_t base);

// Turns each '#' into a carriage return and a backslash followed by '#' into
// '#', in place (the older data format's line break; callers skip it for the
// newer format). Returns the character count.
int32_t HashToNewlineInPlace(char* text);

// A copy (through the memory manager) of the variable's value, or null when
// it is not set.
char* GetEnvironmentVariable(const char* name);

bool IsBigEndian();
