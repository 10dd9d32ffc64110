// Reading built-in arguments (the ZRGet* getters, which stop with a type
// error naming the built-in), the engine's own conversions of any value, kind
// names and the text form of a value.
#pragma once
#include <cfloat>
#include <cstddef>
#include <cstdint>

#include "value/rvalue.h"

// Argument getters: (arguments, 0-based index). A type error is a run-time
// error; while errors are caught the getter returns its default.
int32_t ZRGetInt32Of(RValue* args, int index);
double ZRGetRealOf(RValue* args, int index);
// (a real, most built-in calls' argument, read in line; every other kind and
// a real outside the 32-bit range through the Of forms)
inline int32_t ZRGetInt32(RValue* args, int index) {
    const RValue& a = args[index];
    if (a.kind == KIND_REAL && a.val > -2147483649.0 && a.val < 2147483648.0) return static_cast<int32_t>(a.val);
    return ZRGetInt32Of(args, index);
}
inline double ZRGetReal(RValue* args, int index) {
    const RValue& a = args[index];
    return a.kind == KIND_REAL ? a.val : ZRGetRealOf(args, index);
}
uint32_t ZRGetUint32(RValue* args, int index);
int64_t ZRGetInt64(RValue* args, int index);
float ZRGetFloatOf(RValue* args, int index);
bool ZRGetBoolOf(RValue* args, int index);
// (a real within float's range read in line, as for ZRGetReal)
inline float ZRGetFloat(RValue* args, int index) {
    const RValue& a = args[index];
    if (a.kind == KIND_REAL && a.val >= -FLT_MAX && a.val <= FLT_MAX) return static_cast<float>(a.val);
    return ZRGetFloatOf(args, index);
}
inline bool ZRGetBool(RValue* args, int index) {
    const RValue& a = args[index];
    return a.kind == KIND_REAL ? a.val > 0.5 : ZRGetBoolOf(args, index);
}
// A string's own text (null when it has no record); other accepted kinds are
// printed into a text that stays valid for the rest of the built-in call.
const char* ZRGetString(RValue* args, int index);
void* ZRGetPointer(RValue* args, int index);
intptr_t ZRGetPointerOrInt(RValue* args, int index);

// Conversions of any value. An array converts through its element [0,0],
// which is made private to the value and created when missing.
double RValue_ToReal(RValue* v);
int32_t RValue_ToInt32(RValue* v);
int64_t RValue_ToInt64(RValue* v);
intptr_t RValue_ToPointer(RValue* v);
bool RValue_ToBool(RValue* v);
// The key of the variable-lookup-by-value tables.
uint32_t RValue_ToHash(const RValue* v);

// Reals to integers, defined for every double: NaN gives 0; values beyond the
// 64-bit range (infinities included) saturate. The 32-bit form keeps the low
// 32 bits of the 64-bit truncation, and saturates to the 32-bit limits where
// the 64-bit one saturates.
int64_t RealToInt64(double d);
int32_t RealToInt32(double d);
// A real narrowed to a float, defined for every double: beyond float's range
// the infinity of its sign.
float RealToFloat(double d);

// "number", "string", "array", ... ("method" for a function object).
const char* RValue_KindName(const RValue* v);

// The bytes RValue_RealText may write: "%.2f" of the largest double has 309
// digits before the point.
constexpr size_t kRealTextBytes = 512;
// A real's text form (a whole number without decimals, any other with two,
// "nan", "inf", "-inf"), zero-terminated in buf of kRealTextBytes: its length.
size_t RValue_RealText(double d, char* buf);

// Appends the value's text form at *cursor of a growable text (*base,
// *capacity bytes, kept zero-terminated), reallocating through the memory
// manager and moving cursor and base when it must grow.
void RValue_AppendText(char** cursor, char** base, size_t* capacity, const RValue* v);

// Links to the script runtime, which installs them when it starts (in either
// mode: its ToNumber serves the getters). An unset link knows nothing: string
// and object arguments are then type errors of the numeric getters, and an
// object prints as nothing.
struct ValueConvertLinks {
    // ToNumber: status 0 success, 1 cannot convert, 2 exception pending; the
    // result is a real.
    int (*toNumber)(RValue* result, RValue* value);
    // Looks up "toString" along the prototype chain and calls it with the
    // object as this when callable; false when nothing was called.
    bool (*objectToString)(ZRObjectBase* obj, RValue* result);
};
extern ValueConvertLinks g_ValueConvertLinks;
