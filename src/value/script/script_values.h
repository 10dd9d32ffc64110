// Small shared pieces of the script object runtime: the status its
// conversions and calls answer, the property attribute bits, and makers of
// the plain values it passes around.
#pragma once
#include <cstdint>
#include <cstring>

#include "value/rvalue.h"

class ZRObjectBase;

// What every conversion or call that can run script code answers.
enum JSStatus : int {
    JS_OK = 0,
    JS_FAILED = 1,   // cannot convert: the caller raises its own TypeError
    JS_THROWN = 2,   // a script exception is propagating: stop and pass it on
};

// Property attributes in a stored value's flags word.
constexpr uint32_t JS_ENUMERABLE = 1;
constexpr uint32_t JS_CONFIGURABLE = 2;
constexpr uint32_t JS_WRITABLE = 4;
constexpr uint32_t JS_ATTR_ALL = 7;
constexpr uint32_t JS_ATTR_METHOD = 6;  // built-in methods: writable, configurable
constexpr uint32_t JS_ATTR_MASK = 7;

inline RValue JSV_Make(uint32_t kind, int64_t payload = 0, uint32_t flags = 0)
{
    RValue v;
    v.v64 = payload;
    v.flags = flags;
    v.kind = kind;
    return v;
}
inline RValue JSV_Undefined() { return JSV_Make(KIND_UNDEFINED); }
inline RValue JSV_Unset() { return JSV_Make(KIND_UNSET); }
inline RValue JSV_Null() { return JSV_Make(KIND_NULL); }
inline RValue JSV_Real(double d)
{
    RValue v;
    v.val = d;
    v.flags = 0;
    v.kind = KIND_REAL;
    return v;
}
inline RValue JSV_Bool(bool b)
{
    RValue v = JSV_Real(b ? 1.0 : 0.0);
    v.kind = KIND_BOOL;
    return v;
}
inline RValue JSV_Object(ZRObjectBase* obj, uint32_t flags = 0)
{
    RValue v;
    v.pObj = obj;
    v.flags = flags;
    v.kind = KIND_OBJECT;
    return v;
}

// The runtime's NaN: every bit but the sign set.
inline double JS_NaN()
{
    const uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

inline bool JSV_IsObject(const RValue& v) { return RValue_Kind(v) == KIND_OBJECT && v.pObj != nullptr; }
inline bool JSV_IsPresent(const RValue& v) { return RValue_Kind(v) != KIND_UNSET; }

// Releases what the value holds and leaves it undefined.
inline void JSV_Release(RValue* v)
{
    if (RValue_NeedsFree(*v)) RValue_Free(v);
    RValue_SetUndefined(v);
}

// A routine's result: the old payload is released, v moves in.
inline void JSV_SetResult(RValue& result, const RValue& v)
{
    JSV_Release(&result);
    result = v;
}

// Replaces the value: the old payload is released, a counted copy of src
// goes in (flags and kind included).
inline void JSV_Assign(RValue* dst, const RValue& src) { ValueAssign(dst, &src); }

// Argument i, or undefined beyond the count.
inline RValue JSV_Arg(int argc, const RValue* args, int i)
{
    return i < argc && args != nullptr ? args[i] : JSV_Undefined();
}

// A new string value holding a copy of text (null gives the empty string).
inline RValue JSV_String(const char* text)
{
    RValue v = JSV_Undefined();
    RValue_MakeString(&v, text != nullptr ? text : "");
    return v;
}
// A new string value of n bytes of text (which need not end with a zero).
RValue JSV_StringN(const char* text, int32_t n);

// The text of a string value, "" for one without text.
inline const char* JSV_Text(const RValue& v)
{
    const char* t = RValue_Kind(v) == KIND_STRING ? RValue_StringText(v) : nullptr;
    return t != nullptr ? t : "";
}
// Length in bytes of a string value's text.
inline int32_t JSV_TextLength(const RValue& v)
{
    if (RValue_Kind(v) != KIND_STRING || v.pRefString == nullptr || v.pRefString->text == nullptr) return 0;
    return static_cast<int32_t>(std::strlen(v.pRefString->text));
}
