// The arithmetic that compiled game code calls where the kinds of the
// operands were not known when it was compiled. "left" is changed in place by
// the compound forms; the binary forms write into a result that holds
// nothing. Integer arithmetic wraps.
#pragma once
#include <cstdint>

#include "value/rvalue.h"

// Process-wide epsilon of compiled-code equality (math_set_epsilon).
extern double g_MathEpsilon;

RValue* ValueAddAssign(RValue* left, RValue* right);
RValue* ValueSubAssign(RValue* left, RValue* right);
RValue* ValueMulAssign(RValue* left, RValue* right);
RValue* ValueDivAssign(RValue* left, RValue* right);
RValue* ValueIncrement(RValue* v);
RValue* ValueDecrement(RValue* v);
RValue* ValueAddAssignCString(RValue* left, const char* text);
RValue* ValueAddAssignInt(RValue* left, int32_t n);

RValue* ValueAdd(RValue* result, const RValue* left, RValue* right);
RValue* ValueAddInt(RValue* result, const RValue* left, int32_t n);
RValue* ValueSub(RValue* result, const RValue* left, RValue* right);
RValue* ValueSubInt(RValue* result, const RValue* left, int32_t n);
RValue* ValueMulInt(RValue* result, const RValue* left, int32_t n);
RValue* ValueMulReal(RValue* result, const RValue* left, double d);
RValue* ValueDiv(RValue* result, const RValue* left, RValue* right);
RValue* ValueDivReal(RValue* result, const RValue* left, double d);

RValue* ValuePostIncrement(RValue* result, RValue* variable);
RValue* ValuePostDecrement(RValue* result, RValue* variable);

// A real, int32, int64 or bool (whole kind word) within the math epsilon of n.
bool ValueEqualsInt(RValue* v, int32_t n);
