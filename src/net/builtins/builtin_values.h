// Results of the network and Steam built-ins: a real, or a 64-bit integer
// (Steam ids and handles), replacing what the result held.
#pragma once
#include <cstdint>

#include "value/rvalue.h"

inline void SetReal(RValue& result, double value) {
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    result = RValue_Real(value);
}

inline void SetInt64(RValue& result, int64_t value) {
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    result.v64 = value;
    result.flags = 0;
    result.kind = KIND_INT64;
}
