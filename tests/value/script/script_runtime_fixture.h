// A built script runtime for the tests of its standard objects: a global
// object, the runtime's links as start-up installs them, JS_Init, and helpers
// that call methods the way compiled code does (the receiver wrapped by
// ToObject, the method read with [[Get]], the call through JS_CallFunction).
// Uncaught exceptions are reported as the runtime reports them; the test
// reads the report's text instead of the process ending.
#pragma once
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "runner/loader_test_util.h"
#include "runner/script_runtime_links.h"
#include "value/abi/error_report.h"
#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "value/abi/variable_names.h"
#include "value/garbage_collector.h"
#include "value/script/array_object.h"
#include "value/script/conversions.h"
#include "value/script/exceptions.h"
#include "value/script/properties.h"
#include "value/script/runtime_state.h"
#include "value/script/script_values.h"
#include "value/script_object.h"
#include "value/rvalue_convert.h"
#include "value/script/json_object.h"
#include "world/instance/instance_links.h"

namespace script_runtime_test {

inline RValue Str(const char* text) { return JSV_String(text); }
inline RValue Num(double d) { return JSV_Real(d); }

class ScriptRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_[0] = NullConsole.obj;
        saved_[1] = DebugConsole.obj;
        saved_[2] = ErrorConsole.obj;
        NullConsole.obj = &console;
        DebugConsole.obj = &console;
        ErrorConsole.obj = &console;
        g_SwitchHeadless = true;
        g_LaunchedByGame = true;
        g_ErrorOccurred = false;
        g_ErrorAborted = false;
        Code_Variable_Free();
        g_ScriptObjectRuntime = true;
        g_GCEnabled = true;
        g_pGlobalObject = AllocateObject(static_cast<uint32_t>(g_GameInstanceVariableCount), KIND_UNSET, false);
        g_pGlobalScope = g_pGlobalObject;
        Code_Variable_SetGlobalObjectRef(&g_pGlobalObject);
        ScriptRuntime_Install();
        savedConvertLinks_ = g_ValueConvertLinks;
        JS_LinkConversions(g_ValueConvertLinks);
        ScriptRuntime_LinkRuntime(g_JSLinks);
        ScriptRuntime_LinkJson(g_JSJsonLinks);
        ScriptRuntime_LinkInstances(g_InstanceLinks);
        JS_Init();
    }
    void TearDown() override
    {
        for (RValue& v : kept_) JSV_Release(&v);
        kept_.clear();
        JS_ClearException();
        GC_FreeAllObjects();
        g_pGlobalObject = nullptr;
        g_pGlobalScope = nullptr;
        JS_Reset();
        g_GCEnabled = false;
        g_ScriptObjectRuntime = false;
        g_LaunchedByGame = false;
        g_SwitchHeadless = false;
        Code_Variable_Free();
        NullConsole.obj = saved_[0];
        DebugConsole.obj = saved_[1];
        ErrorConsole.obj = saved_[2];
        // The value floor's own tests expect its conversions unlinked.
        g_ValueConvertLinks = savedConvertLinks_;
    }

    // A value the fixture releases at the end of the test.
    RValue Keep(RValue v)
    {
        kept_.push_back(v);
        return v;
    }

    RValue Global(const char* name)
    {
        RValue v = JSV_Unset();
        JS_Get(g_pGlobalObject, &v, name);
        return Keep(v);
    }

    // receiver.name(args...): the receiver as ToObject makes it the this.
    RValue Call(const RValue& receiver, const char* name, std::initializer_list<RValue> args)
    {
        g_ErrorAborted = false;
        g_ErrorOccurred = false;
        RValue thisValue = JSV_Undefined();
        EXPECT_EQ(F_JS_ToObject(&thisValue, receiver), JS_OK) << name;
        RValue method = JSV_Unset();
        JS_Get(thisValue.pObj, &method, name);
        CScriptRef* fn = JS_FunctionOf(method);
        EXPECT_NE(fn, nullptr) << name;
        std::vector<RValue> list(args);
        RValue result = JSV_Undefined();
        if (fn != nullptr) JS_CallFunction(thisValue.pObj, &result, fn, static_cast<int>(list.size()), list.data());
        JSV_Release(&method);
        for (RValue& v : list) JSV_Release(&v);
        return Keep(result);
    }

    // A function held in a property, called with the holder as this.
    RValue CallOn(const char* holder, const char* name, std::initializer_list<RValue> args)
    {
        return Call(Global(holder), name, args);
    }

    // new Constructor(args...) through the construct routine.
    RValue Construct(const char* constructor, std::initializer_list<RValue> args)
    {
        g_ErrorAborted = false;
        g_ErrorOccurred = false;
        CScriptRef* fn = JS_FunctionOf(Global(constructor));
        EXPECT_NE(fn, nullptr);
        std::vector<RValue> list(args);
        RValue result = JSV_Undefined();
        if (fn != nullptr && fn->m_pConstruct != nullptr)
            fn->m_pConstruct(result, JS_AsInstance(fn), nullptr, static_cast<int>(list.size()), list.data());
        for (RValue& v : list) JSV_Release(&v);
        return Keep(result);
    }

    static std::string Text(const RValue& v)
    {
        return RValue_Kind(v) == KIND_STRING ? JSV_Text(v) : "<kind " + std::to_string(RValue_Kind(v)) + ">";
    }
    // The text ToString gives.
    std::string ToText(const RValue& v)
    {
        RValue t = JSV_Undefined();
        if (JS_ToString(&t, v) != JS_OK) return "<no text>";
        std::string s = JSV_Text(t);
        JSV_Release(&t);
        return s;
    }
    // The report of the last uncaught exception, empty when none.
    std::string Uncaught() const { return g_ErrorOccurred ? Error_GetLastText() : ""; }
    bool Threw(const std::string& part) const { return Uncaught().find(part) != std::string::npos; }

    loader_test::CapturedConsole console;

private:
    std::vector<RValue> kept_;
    tagIConsole* saved_[3];
    ValueConvertLinks savedConvertLinks_{};
};

}  // namespace script_runtime_test
