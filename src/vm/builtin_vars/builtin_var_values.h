// What the getters and setters of the built-in variables share: taking a
// written value as a number, the rounding of integer fields, and filling a
// result. Also the row tables that the two groups register.
#pragma once
#include <cmath>
#include <cstdint>

#include "vm/builtin_variables.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace builtin_vars {

// A real as it is; any other kind through the value-to-real conversion.
inline double ValueAsReal(RValue* v) { return RValue_Kind(*v) == KIND_REAL ? v->val : RValue_ToReal(v); }

// The nearest integer, ties to even; NaN and values beyond the 32-bit range
// as the engine's real-to-integer conversion takes them.
inline int32_t RoundToInt32(double d) { return RealToInt32(std::nearbyint(d)); }
inline int32_t ValueRounded(RValue* v) { return RoundToInt32(ValueAsReal(v)); }
// Narrowed to single precision first, then rounded.
inline int32_t ValueRoundedNarrowed(RValue* v) { return RoundToInt32(static_cast<float>(ValueAsReal(v))); }
inline float ValueAsFloat(RValue* v) { return static_cast<float>(ValueAsReal(v)); }

inline void ReleaseResult(RValue* result) {
    if (RValue_NeedsFree(*result)) RValue_Free(result);
}
inline void SetResultReal(RValue* result, double d) {
    ReleaseResult(result);
    result->val = d;
    result->flags = 0;
    result->kind = KIND_REAL;
}
inline void SetResultUndefined(RValue* result) {
    ReleaseResult(result);
    RValue_SetUndefined(result);
}
// A string value holding a copy of text (null: a string without text).
inline void SetResultString(RValue* result, const char* text) { RValue_SetString(result, text); }
// A string value sharing the reference (null: an empty string).
void SetResultStringRef(RValue* result, RefString* text);

// A new reference to the string of a string value replaces *slot, whose old
// reference is released; any other value leaves it as it is. True when the
// value was a string.
bool ReplaceStringRef(RefString** slot, const RValue* value);

}  // namespace builtin_vars

// The row tables, in registration order.
extern const BuiltinVariableDef g_ArgumentVariableRows[];  // argument_relative .. undefined
extern const int g_ArgumentVariableRowCount;
extern const BuiltinVariableDef g_GameVariableRows[];  // score .. instance_id
extern const int g_GameVariableRowCount;
extern const BuiltinVariableDef g_SessionVariableRows[];  // mouse_x .. font_texture_page_size
extern const int g_SessionVariableRowCount;
extern const BuiltinVariableDef g_InstanceVariableRows[];  // x .. timeline_loop
extern const int g_InstanceVariableRowCount;
extern const BuiltinVariableDef g_InstanceLayerRow;  // layer, registered last

// The value of font_texture_page_size (session rows).
extern int32_t g_FontTexturePageSize;
