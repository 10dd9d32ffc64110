// What the built-ins' short forms share: their argument entries lie in the
// VM's stack, which may be only 4-byte aligned, so they are read and written
// whole, through copies.
#pragma once
#include <cstdint>

#include "value/rvalue.h"

inline RValue DirectArg(const uint8_t* args, int i)
{
    RValue v;
    __builtin_memcpy(&v, args + 16 * i, sizeof v);
    return v;
}

inline void DirectPut(uint8_t* args, int i, const RValue& v) { __builtin_memcpy(args + 16 * i, &v, sizeof v); }

// Argument i as a real when it is one (marks aside), as the real getter
// reads it without a call. Such an argument holds nothing to release.
inline bool DirectRealOf(const uint8_t* args, int i, double* out)
{
    const RValue a = DirectArg(args, i);
    if ((a.kind & KIND_MASK) != KIND_REAL) return false;
    *out = a.val;
    return true;
}

// Argument i as the routines' 32-bit integer when it is a real in the range
// they convert without a call (truncated as they do it). Such an argument
// holds nothing to release.
inline bool DirectInt32OfReal(double d, int32_t* out)
{
    // (INT32_MIN is also the answer for NaN and every real out of range)
    const int32_t v = Real_TruncToInt32(d);
    if (v == INT32_MIN && !(d > -2147483649.0 && d < 0.0)) return false;
    *out = v;
    return true;
}
inline bool DirectInt32Of(const uint8_t* args, int i, int32_t* out)
{
    double d;
    return DirectRealOf(args, i, &d) && DirectInt32OfReal(d, out);
}
