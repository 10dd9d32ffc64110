// Object-mode programs for the interpreter tests: a game file with the
// header's object flag, the script runtime built from it, and small builders
// of the assembly that compiled object code consists of (values, property
// reads, method calls through function values, the "@@" hooks).
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "runner/script_runtime_links.h"
#include "value/garbage_collector.h"
#include "value/script/exceptions.h"
#include "value/script/runtime_state.h"
#include "value/script/script_values.h"
#include "datafile/script_assembly.h"
#include "vm_test_util.h"
#include "value/rvalue_convert.h"
#include "value/script/json_object.h"
#include "world/instance/instance_links.h"

namespace script_test {

class ScriptVMTest : public vm_test::VMTest {
public:
    void SetUp() override
    {
        VMTest::SetUp();
        savedConvert = g_ValueConvertLinks;
        savedRuntime = g_JSLinks;
        savedJson = g_JSJsonLinks;
        savedAccessors = g_InstanceLinks.addBuiltinAccessors;
        ScriptRuntime_Install();
        JS_LinkConversions(g_ValueConvertLinks);
        ScriptRuntime_LinkRuntime(g_JSLinks);
        ScriptRuntime_LinkJson(g_JSJsonLinks);
        ScriptRuntime_LinkInstances(g_InstanceLinks);
        collector = true;
    }
    void TearDown() override
    {
        JS_ClearException();
        g_GCEnabled = true;
        GC_FreeAllObjects();
        g_pGlobalObject = nullptr;
        g_pGlobalScope = nullptr;
        JS_Reset();
        // Unlinked again: with the conversions linked, a string argument of
        // a number getter is converted instead of refused, in any later test.
        g_ValueConvertLinks = savedConvert;
        g_JSLinks = savedRuntime;
        g_JSJsonLinks = savedJson;
        g_InstanceLinks.addBuiltinAccessors = savedAccessors;
        VMTest::TearDown();
    }

private:
    ValueConvertLinks savedConvert{};
    JSRuntimeLinks savedRuntime{};
    JSJsonLinks savedJson{};
    decltype(g_InstanceLinks.addBuiltinAccessors) savedAccessors = nullptr;

public:

    // Runs one object-mode code entry with the global object as self.
    RValue RunScript(const std::string& assembly)
    {
        datafile::GameDataWriter w;
        ObjectMode(w);
        const int code = w.addCode("script_test", assembly);
        LoadGame(w);
        return Run(code, AsInstance(g_pGlobalObject), AsInstance(g_pGlobalObject));
    }

    // The text of a string result ("" for other kinds), released.
    static std::string TextOf(RValue& v)
    {
        std::string text = RValue_Kind(v) == KIND_STRING ? JSV_Text(v) : "";
        vm_test::Release(v);
        return text;
    }
};

}  // namespace script_test
