// Calling a registered built-in by name, as the tests of the built-in groups
// do.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "value/abi/function_registry.h"
#include "value/rvalue.h"

class CInstance;

namespace registered_call {

// Calls the built-in with the arguments (freed afterwards), `self` as both
// self and other; the result starts undefined and belongs to the caller (free
// it with RValue_Free).
inline RValue Call(const char* name, std::vector<RValue> args, CInstance* self = nullptr) {
    int id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    RValue result{};
    result.kind = KIND_UNDEFINED;
    if (id < 0) return result;
    const char* registered = nullptr;
    BuiltinRoutine routine = nullptr;
    int argc = 0;
    uint8_t flag = 0;
    Function_GetInfo(id, &registered, &routine, &argc, &flag);
    routine(result, self, self, static_cast<int>(args.size()), args.data());
    for (RValue& a : args) RValue_Free(&a);
    return result;
}

}  // namespace registered_call
