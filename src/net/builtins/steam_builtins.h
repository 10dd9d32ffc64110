// The steam_* built-in functions.
#pragma once
#include <cstddef>
#include <cstdint>

#include "value/abi/builtin.h"

// The 82 registration rows in their order.
extern const BuiltinEntry kSteamFunctions[];
extern const size_t kSteamFunctionCount;

// Starts Steam (the header's application id, 0 for none, serves when the
// bundle named none) and registers the built-ins, whether Steam starts or not.
void InitSteamFunctions(int32_t headerAppId);
