// The engine's one three-way comparison of two values, with the tolerance
// for numbers chosen by the caller, and the precision the data structures
// pass to it.
#pragma once
#include <cmath>
#include <cstdint>

#include "value/rvalue.h"

// -1, 0 or 1. Not a total order: mixed pairs depend on which value is first
// (a real first is the smaller against any non-number, anything else is the
// greater), so callers state the order of their arguments.
int32_t RValue_Compare(const RValue* a, const RValue* b, double epsilon);

// The comparison's rule for two numbers held as reals (kind real or bool):
// equal within the tolerance, and a NaN difference is equal too. In line for
// the searches that compare many numbers.
inline bool RValue_IsRealOrBool(uint32_t kind) { return kind == KIND_REAL || kind == KIND_BOOL; }
inline bool RValue_RealsEqual(double a, double b, double epsilon) { return !(std::fabs(a - b) > epsilon); }

// The data-structure precision (initially 1e-8), stored as an absolute value.
void DsSetPrecision(double x);
// (read at every map look-up: inline)
extern double g_DsPrecision;
inline double DsGetPrecision() { return g_DsPrecision; }
