// The offscreen device with the texture table, the drawing built-ins
// registered once per process, and calls of a built-in by name with RValue
// arguments.
#pragma once
#include <string>
#include <vector>

#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "graphics/texture_test_fixture.h"
#include "graphics/window_module.h"
#include "sprite/shapes/draw_builtins.h"
#include "value/rvalue.h"
#include "support/values.h"

using test_support::Ptr;
using test_support::Real;
using test_support::Str;




class ShapeBuiltinsTest : public TextureDeviceTest {
protected:
    void SetUp() override
    {
        static bool registered = false;
        if (!registered) InitDrawFunctions();
        registered = true;
        savedLinks = g_DrawBuiltinLinks;
        Window_ResetHooks();
        WindowSetSize(kWidth, kHeight);
        for (int i = 0; i < WINDOW_VIEW_SLOTS; ++i) ViewDisable(i);
        savedNoErrors = g_SwitchNoErrors;
        g_SwitchNoErrors = true;
        Error_SetLastTextRef(nullptr);
        g_ErrorAborted = false;  // a fatal error of an earlier test silences later ones
        TextureDeviceTest::SetUp();
        SetBlendMode(0);
    }

    void TearDown() override
    {
        TextureDeviceTest::TearDown();
        g_SwitchNoErrors = savedNoErrors;
        g_ErrorAborted = false;
        g_DrawBuiltinLinks = savedLinks;
    }

    // Calls a registered built-in by name as the interpreter does: result
    // undefined before the call, arguments owned (and released) by the caller.
    static RValue Call(const char* name, std::vector<RValue> args, CInstance* self = nullptr)
    {
        int id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << name;
        RValue result{};
        result.kind = KIND_UNDEFINED;
        if (id >= 0) {
            const char* registered = nullptr;
            BuiltinRoutine routine = nullptr;
            int argc = 0;
            uint8_t flag = 0;
            Function_GetInfo(id, &registered, &routine, &argc, &flag);
            EXPECT_TRUE(argc < 0 || argc == static_cast<int>(args.size())) << name << " takes " << argc;
            routine(result, self, nullptr, static_cast<int>(args.size()), args.data());
        }
        for (RValue& a : args)
            if (RValue_NeedsFree(a)) RValue_Free(&a);
        return result;
    }

    static double CallReal(const char* name, std::vector<RValue> args)
    {
        RValue r = Call(name, std::move(args));
        EXPECT_EQ(RValue_Kind(r), static_cast<uint32_t>(KIND_REAL)) << name;
        return r.val;
    }

    static std::string LastError() { return Error_GetLastText(); }

    bool savedNoErrors = false;
    DrawBuiltinLinks savedLinks{};
    DeviceConsoleCapture quiet;
    // The error reports go to the error console.
    struct ErrorCapture {
        ErrorCapture() : saved(ErrorConsole.obj) { ErrorConsole.obj = &capture; }
        ~ErrorCapture() { ErrorConsole.obj = saved; }
        tagIConsole* saved;
        TErrStreamConsole capture;
    } errors;
};
