// The surface built-ins, in their registration order inside the graphics
// group.
#pragma once
#include "value/abi/builtin.h"

extern const BuiltinEntry kSurfaceFunctions[];
extern const int kSurfaceFunctionCount;
