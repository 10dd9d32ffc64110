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

inline RValue DirectReal(double d)
{
    RValue v;
    v.val = d;
    v.flags = 0;
    v.kind = KIND_REAL;
    return v;
}

// Argument i as a real when it is one (marks aside), as the real getter
// reads it without a call. Such an argument holds nothing to release.
inline bool DirectRealOf(const uint8_t* args, int i, double* out)
{
    const RValue a = DirectArg(args, i);
    if ((a.kind & KIND_MASK) != KIND_REAL) return false;
    *out = a.val;
    return true;
}
