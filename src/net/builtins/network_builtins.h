// The network_* built-in functions over the socket table.
#pragma once
#include <cstddef>

#include "value/abi/builtin.h"

// The registration rows in their order.
extern const BuiltinEntry kNetworkFunctions[];
extern const size_t kNetworkFunctionCount;

// Empties the socket table and registers the built-ins.
void InitNetworkFunctions();
