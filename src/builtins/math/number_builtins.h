// Kind tests, conversions, real functions, argument-list reductions and the
// math epsilon.
#pragma once
#include "value/abi/builtin.h"

struct RValue;

#define NUMBER_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
NUMBER_BUILTIN(F_IsReal);
NUMBER_BUILTIN(F_IsString);
NUMBER_BUILTIN(F_IsArray);
NUMBER_BUILTIN(F_IsPtr);
NUMBER_BUILTIN(F_IsVec3);
NUMBER_BUILTIN(F_IsUndefined);
NUMBER_BUILTIN(F_IsInt32);
NUMBER_BUILTIN(F_IsVec4);
NUMBER_BUILTIN(F_IsMatrix);
NUMBER_BUILTIN(F_IsInt64);
NUMBER_BUILTIN(F_IsBool);
NUMBER_BUILTIN(F_TypeOf);
NUMBER_BUILTIN(F_Abs);
NUMBER_BUILTIN(F_Floor);
NUMBER_BUILTIN(F_Ceil);
NUMBER_BUILTIN(F_Round);
NUMBER_BUILTIN(F_Sign);
NUMBER_BUILTIN(F_Frac);
NUMBER_BUILTIN(F_Sqrt);
NUMBER_BUILTIN(F_Sqr);
NUMBER_BUILTIN(F_Exp);
NUMBER_BUILTIN(F_Ln);
NUMBER_BUILTIN(F_Log2);
NUMBER_BUILTIN(F_Log10);
NUMBER_BUILTIN(F_Power);
NUMBER_BUILTIN(F_LogN);
NUMBER_BUILTIN(F_Clamp);
NUMBER_BUILTIN(F_Lerp);
NUMBER_BUILTIN(F_Min);
NUMBER_BUILTIN(F_Max);
NUMBER_BUILTIN(F_Min3);
NUMBER_BUILTIN(F_Max3);
NUMBER_BUILTIN(F_Mean);
NUMBER_BUILTIN(F_Median);
NUMBER_BUILTIN(F_Real);
NUMBER_BUILTIN(F_Bool);
NUMBER_BUILTIN(F_String);
NUMBER_BUILTIN(F_Int64);
NUMBER_BUILTIN(F_Ptr);
NUMBER_BUILTIN(F_MathSetEpsilon);
NUMBER_BUILTIN(F_MathGetEpsilon);
#undef NUMBER_BUILTIN

// The picks of min and max: whether the later value v replaces the current
// pick c (min takes a later NaN, max keeps the first of equals).
inline bool MinTakes(double c, double v) { return !(c <= v); }
inline bool MaxTakes(double c, double v) { return c < v; }

// max for compiled game code: releases what the result held, then the rule
// of max over the pointed-to values.
RValue* MaxDirect(RValue* result, int argc, RValue** args);
// The printable form of a value (the string rule) as a new text from the
// memory manager; the caller frees it.
char* ValueToText(const RValue* value);
