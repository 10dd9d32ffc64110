// The value builders every test program uses: a real, a string (the caller
// releases it), undefined, a boolean, a pointer, and releasing a value.
#pragma once
#include <cstdint>

#include "value/rvalue.h"

namespace test_support {

inline RValue Real(double d) { return RValue_Real(d); }

inline RValue Str(const char* text) { return RValue_String(text); }

inline RValue Undefined() {
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.kind = KIND_UNDEFINED;
    return v;
}

inline RValue Bool(double d) {
    RValue v = RValue_Real(d);
    v.kind = KIND_BOOL;
    return v;
}

inline RValue Ptr(int64_t handle) {
    RValue r{};
    r.kind = KIND_PTR;
    r.v64 = handle;
    return r;
}

inline void Release(RValue& v) {
    if (RValue_NeedsFree(v)) RValue_Free(&v);
    RValue_SetUndefined(&v);
}

}  // namespace test_support
