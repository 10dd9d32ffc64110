// The signature of every built-in function, and the registry's view of the
// built-in being called (read by the argument getters for their messages).
#pragma once
#include <cstdint>

struct RValue;
class CInstance;

using BuiltinRoutine = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Registered name of the built-in being called; set by the call paths.
extern const char* CurrentBuiltinName;
