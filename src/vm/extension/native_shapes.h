// The engine's call shapes for native library functions: one direct call
// through the symbol for each signature it supports, so that no description
// of a call is built while the game runs. Arguments are 0 to 4 reals or
// texts in any mix (62 shapes with the two result kinds), or 5 to 16 reals
// (24 shapes).
#pragma once
#include <cstdint>

constexpr int NATIVE_MAX_ARGUMENTS = 16;
// More than this many arguments must all be reals.
constexpr int NATIVE_MAX_MIXED_ARGUMENTS = 4;

// What a native function answered: a double or a text, by the definition.
struct NativeResult {
    double real;
    const char* text;
};

// Calls `symbol` with each argument i taken from texts[i] when bit i of the
// string mask is set, else from reals[i].
using NativeShape = void (*)(void* symbol, const double* reals, const char* const* texts, NativeResult* out);

// The shape of a signature, or null when there is none (a negative or too
// large count, texts among more than four arguments).
NativeShape Native_FindShape(int32_t argCount, uint32_t stringMask, bool stringResult);

// The decimal signature code of a signature of 0 to 4 arguments: r + 10 t0 +
// 100 t1 + ..., r 1 for a real and 2 for a text result, t_i 1 for a real and
// 2 for a text argument; 0 for a signature without a mixed shape. Names the
// shape in messages and tests.
int32_t Native_SignatureCode(int32_t argCount, uint32_t stringMask, bool stringResult);
// The number of distinct shapes (86).
int32_t Native_ShapeCount();
