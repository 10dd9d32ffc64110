// Calling built-ins the way game code does: by name through the registry,
// with argument values, registering the math and misc groups when the
// registry does not hold them yet.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "builtins/math/math_functions.h"
#include "builtins/misc/misc_functions.h"
#include "value/abi/function_registry.h"
#include "value/rvalue.h"
#include "value/value_test_support.h"

inline void EnsureMathAndMiscBuiltins()
{
    int id;
    if (!Function_Find("irandom_range", &id)) InitMathFunctions();
    if (!Function_Find("alarm_get", &id)) InitMiscFunctions();
}

inline BuiltinRoutine RoutineOf(const char* name)
{
    EnsureMathAndMiscBuiltins();
    int id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    if (id < 0 || id >= the_numb) return nullptr;
    return the_functions[id].routine;
}

// Calls with copies of the arguments (released afterwards) on a result that
// starts as `prepared` (real 0 by default, as bytecode prepares it). The
// caller releases the result.
inline RValue CallWith(const char* name, std::initializer_list<RValue> args, CInstance* self = nullptr,
                       CInstance* other = nullptr, RValue prepared = MakeReal(0))
{
    std::vector<RValue> argv(args);
    RValue result = prepared;
    BuiltinRoutine routine = RoutineOf(name);
    if (routine == nullptr) return result;
    CurrentBuiltinName = name;
    routine(result, self, other, static_cast<int>(argv.size()), argv.data());
    CurrentBuiltinName = nullptr;
    for (RValue& v : argv) Release(v);
    return result;
}

// The result as a real (the test fails when it is another kind).
inline double CallReal(const char* name, std::initializer_list<RValue> args, CInstance* self = nullptr)
{
    RValue r = CallWith(name, args, self);
    EXPECT_EQ(r.kind, uint32_t(KIND_REAL)) << name;
    const double d = r.val;
    Release(r);
    return d;
}

// The result's text (the test fails when it is not a string).
inline std::string CallText(const char* name, std::initializer_list<RValue> args)
{
    RValue r = CallWith(name, args);
    EXPECT_EQ(r.kind, uint32_t(KIND_STRING)) << name;
    std::string text = TextOf(r);
    Release(r);
    return text;
}

inline void CallVoid(const char* name, std::initializer_list<RValue> args, CInstance* self = nullptr,
                     CInstance* other = nullptr)
{
    RValue r = CallWith(name, args, self, other);
    Release(r);
}
