// The engine's one three-way comparison of two values, with the tolerance
// for numbers chosen by the caller, and the precision the data structures
// pass to it.
#pragma once
#include <cstdint>

#include "value/rvalue.h"

// -1, 0 or 1. Not a total order: mixed pairs depend on which value is first
// (a real first is the smaller against any non-number, anything else is the
// greater), so callers state the order of their arguments.
int32_t RValue_Compare(const RValue* a, const RValue* b, double epsilon);

// The data-structure precision (initially 1e-8), stored as an absolute value.
void DsSetPrecision(double x);
// (read at every map look-up: inline)
extern double g_DsPrecision;
inline double DsGetPrecision() { return g_DsPrecision; }
