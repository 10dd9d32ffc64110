// Writing a built-in's result over whatever its caller prepared there.
#pragma once
#include <bit>
#include <cstdint>

#include "value/rvalue.h"

// Drops the result's string, array or owned pointer, then stores a number
// of the kind given (real, bool, int64).
inline void Result_SetNumber(RValue& result, double d, uint32_t kind = KIND_REAL)
{
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    RValue_StorePlain(&result, std::bit_cast<uint64_t>(d), kind);
}

inline void Result_SetInt64(RValue& result, int64_t n)
{
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    RValue_StorePlain(&result, static_cast<uint64_t>(n), KIND_INT64);
}

inline void Result_SetPointer(RValue& result, void* p)
{
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    result.ptr = p;
    result.flags = 0;
    result.kind = KIND_PTR;
}
