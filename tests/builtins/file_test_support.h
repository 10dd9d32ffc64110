// Calling the file group's built-ins the way game code does (by name through
// the registry, with argument values) in a throw-away save area and game
// directory, and seeing what they report and print.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "builtins/file/encoding_builtins.h"
#include "builtins/file/file_functions.h"
#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "foundation/console.h"
#include "foundation/io/io_test_env.h"
#include "value/rvalue.h"
#include "value/value_test_support.h"

// Registers the file and encoding groups once per process.
inline void EnsureFileBuiltins()
{
    int id;
    if (!Function_Find("file_bin_open", &id)) InitFileFunctions();
    if (!Function_Find("base64_encode", &id)) InitEncodingFunctions();
}

class FileBuiltinTest : public IoTestEnv {
protected:
    void SetUp() override
    {
        IoTestEnv::SetUp();
        EnsureFileBuiltins();
        m_savedDebug = DebugConsole.obj;
        m_savedError = ErrorConsole.obj;
        DebugConsole.obj = &m_debug;
        ErrorConsole.obj = &m_errors;
        m_headless = g_SwitchHeadless;
        m_launched = g_LaunchedByGame;
        g_SwitchHeadless = true;
        g_LaunchedByGame = true;  // a fatal error ends the game, not the process
        g_ErrorAborted = false;
    }

    void TearDown() override
    {
        File_ReleaseAll();
        DebugConsole.obj = m_savedDebug;
        ErrorConsole.obj = m_savedError;
        g_SwitchHeadless = m_headless;
        g_LaunchedByGame = m_launched;
        g_ErrorAborted = false;
        IoTestEnv::TearDown();
    }

    // Calls the built-in with the arguments (released afterwards); the result
    // starts undefined, as compiled code prepares it. The caller releases it.
    RValue Call(const char* name, std::initializer_list<RValue> args = {})
    {
        std::vector<RValue> argv(args);
        int id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        RValue result = MakeKind(KIND_UNDEFINED);
        if (id < 0 || id >= the_numb) return result;
        const char* registered = nullptr;
        BuiltinRoutine routine = nullptr;
        int argc = 0;
        uint8_t flag = 0;
        Function_GetInfo(id, &registered, &routine, &argc, &flag);
        CurrentBuiltinName = registered;
        g_ErrorAborted = false;
        routine(result, nullptr, nullptr, static_cast<int>(argv.size()), argv.data());
        CurrentBuiltinName = nullptr;
        for (RValue& a : argv) Release(a);
        return result;
    }

    // The result as a real; NaN (failing the comparison) when it is none.
    double Real(const char* name, std::initializer_list<RValue> args = {})
    {
        RValue r = Call(name, args);
        const bool isReal = r.kind == KIND_REAL;
        EXPECT_TRUE(isReal) << name << " gave kind " << r.kind;
        const double d = isReal ? r.val : std::nan("");
        Release(r);
        return d;
    }

    // The result as a string's bytes (the test fails when it is none).
    std::string Str(const char* name, std::initializer_list<RValue> args = {})
    {
        RValue r = Call(name, args);
        EXPECT_EQ(r.kind, uint32_t(KIND_STRING)) << name;
        std::string s = r.kind == KIND_STRING ? TextOf(r) : std::string("<not a string>");
        Release(r);
        return s;
    }

    // Calls a built-in that sets no result and checks that it set none.
    void Do(const char* name, std::initializer_list<RValue> args = {})
    {
        RValue r = Call(name, args);
        EXPECT_EQ(r.kind, uint32_t(KIND_UNDEFINED)) << name << " set a result";
        Release(r);
    }

    // Everything reported since the last call, and whether `message` was
    // reported exactly `times` times in it; clears the record.
    std::string TakeErrors()
    {
        std::string text = m_errors.Text();
        ClearStream(m_errors);
        return text;
    }
    std::string TakeConsole()
    {
        std::string text = m_debug.Text();
        ClearStream(m_debug);
        return text;
    }
    // How often the message was reported (each report is one error line).
    static int Count(const std::string& text, const std::string& message)
    {
        int n = 0;
        for (size_t at = text.find(message); at != std::string::npos; at = text.find(message, at + 1)) ++n;
        return n;
    }

    static RValue S(const char* text) { return MakeString(text); }
    static RValue R(double d) { return MakeReal(d); }
    // A string value without text, which the game sees as the empty string.
    static RValue NoText() { return MakeString(nullptr); }

private:
    static void ClearStream(TErrStreamConsole& c)
    {
        c.Clear();
    }

    TErrStreamConsole m_debug;
    TErrStreamConsole m_errors;
    tagIConsole* m_savedDebug = nullptr;
    tagIConsole* m_savedError = nullptr;
    bool m_headless = false;
    bool m_launched = false;
};
