// Shared set-up of the built-in variable tests: a loaded game with objects
// and instances in the current room (object_test), the real instance and
// global groups in the registry, and reads and writes by name through the
// registry's ids.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "vm/builtin_variables.h"
#include "vm/builtin_vars/builtin_var_groups.h"
#include "vm/builtin_vars/builtin_var_links.h"
#include "vm/variable_access.h"
#include "runner/object_test_support.h"
#include "value/rvalue.h"
#include "support/values.h"

namespace bvar_test {

using test_support::Real;
using test_support::Str;



inline void Drop(RValue& v) {
    if (RValue_NeedsFree(v)) RValue_Free(&v);
    RValue_SetUndefined(&v);
}

inline std::string TextOf(const RValue& v) {
    const char* t = RValue_StringText(v);
    return t != nullptr ? t : "";
}

class BuiltinVarFixture : public object_test::ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        g_BuiltinVariableLinks = {};
        g_BuiltinVariableInserts = {};
        BuiltinVariables_Reset();
        BuiltinVariables_Install();
        Variable_BuiltIn_Init();
    }
    void TearDown() override {
        Variable_BuiltIn_Free();
        Variable_BuiltIn_SetGroups(nullptr, nullptr);
        g_BuiltinVariableLinks = {};
        g_BuiltinVariableInserts = {};
        BuiltinVariables_Reset();
        ObjectTest::TearDown();
    }

    static int Id(const std::string& name) {
        const int id = Variable_BuiltIn_Find(name.c_str());
        EXPECT_GE(id, 0) << name;
        return id;
    }
    // A read through the registry; the result starts undefined.
    static RValue Get(CInstance* self, const std::string& name, int32_t index = VARIABLE_NO_INDEX) {
        RValue r;
        r.v64 = 0;
        r.flags = 0;
        r.kind = KIND_UNDEFINED;
        EXPECT_TRUE(Variable_GetValue_Direct(self, Id(name), index, &r)) << name;
        return r;
    }
    static double GetNum(CInstance* self, const std::string& name, int32_t index = VARIABLE_NO_INDEX) {
        RValue r = Get(self, name, index);
        EXPECT_EQ(RValue_Kind(r), KIND_REAL) << name;
        const double d = r.val;
        Drop(r);
        return d;
    }
    static std::string GetText(CInstance* self, const std::string& name) {
        RValue r = Get(self, name);
        EXPECT_EQ(RValue_Kind(r), KIND_STRING) << name;
        std::string t = TextOf(r);
        Drop(r);
        return t;
    }
    static bool Set(CInstance* self, const std::string& name, RValue value, int32_t index = VARIABLE_NO_INDEX) {
        const bool ok = Variable_SetValue_Direct(self, Id(name), index, &value);
        Drop(value);
        return ok;
    }
};

}  // namespace bvar_test
