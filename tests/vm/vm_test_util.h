// Shared set-up of the interpreter tests: programs are assembled into a real
// game data file, loaded through the header scan and the chunk loop, and run
// in-process through code objects. Errors are caught as a game launched by
// another game would see them: reported (headless), and the run ends.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "vm/code_object.h"
#include "value/abi/error_report.h"
#include "world/pending_room.h"
#include "value/abi/runtime_error.h"
#include "vm/script.h"
#include "vm/variable_access.h"
#include "vm/interpreter/vm_context.h"
#include "vm/interpreter/vm_handlers.h"
#include "vm/interpreter/vm_variables.h"
#include "datafile/game_data_writer.h"
#include "world/instance/instance.h"
#include "runner/loader_test_util.h"
#include "value/garbage_collector.h"
#include "value/rvalue.h"
#include "value/rvalue_array.h"
#include "value/script_object.h"
#include "value/value_operators.h"
#include "vm/interpreter/vm_exceptions.h"
#include "value/script/exceptions.h"
#include "value/script/runtime_state.h"
#include "support/values.h"

namespace vm_test {

using test_support::Real;
using test_support::Release;
using test_support::Undefined;




inline std::string Text(const RValue& v) {
    const char* t = RValue_Kind(v) == KIND_STRING ? RValue_StringText(v) : nullptr;
    return t != nullptr ? t : "";
}

class VMTest : public loader_test::LoaderTest {
public:
    void SetUp() override {
        LoaderTest::SetUp();
        FreeGlobalObject();
        VM_Init();
        VM_LinkErrorPath(g_ErrorPathLinks);
        VM_LinkScriptRuntime(g_JSLinks);
        VM_LinkExceptions(g_JSExceptionLinks);
        g_GCEnabled = false;
        g_MathEpsilon = 1e-10;
        // (an error an earlier test of the same program left reported)
        g_ErrorOccurred = false;
        g_ErrorAborted = false;
        g_CodeErrorFlag = false;
        poolUsedBefore = VM_StackPoolUsed();
    }
    void TearDown() override {
        codes.clear();
        Script_Free();
        for (ZRObjectBase* o : objects) FreeObject(o);
        objects.clear();
        for (CInstance* i : instances) delete i;
        instances.clear();
        EXPECT_EQ(VM_StackPoolUsed(), poolUsedBefore) << "a run kept its stack";
        EXPECT_EQ(g_pCurrentExecContext, nullptr);
        g_GCEnabled = false;
        g_VMBadRefsIgnore = false;
        Error_SetCaughtMode(false);
        LoaderTest::TearDown();
        FreeGlobalObject();
    }

    // Every game file gets a global object sized for its own variables.
    static void FreeGlobalObject() {
        if (g_pGlobalObject != nullptr) FreeObject(g_pGlobalObject);
        g_pGlobalObject = nullptr;
        g_pGlobalScope = nullptr;
    }

    // Builds and loads the writer's game file.
    void LoadGame(datafile::GameDataWriter& w) {
        FreeGlobalObject();
        bytes = w.build();
        ASSERT_TRUE(Load(bytes)) << log.text;
        ASSERT_TRUE(Script_Prepare());
        g_LaunchedByGame = true;  // errors are reported and return
        g_GCEnabled = collector;  // the header scan set it from the file
    }

    CCode* Code(int index) {
        codes.push_back(std::make_unique<CCode>(index, 0));
        return codes.back().get();
    }

    // An instance of no object, in no room, with 64 user variable slots.
    CInstance* NewSelf() {
        const int32_t saved = g_VariInstanceCount;
        g_VariInstanceCount = 64;
        auto* instance = new CInstance(200000 + static_cast<int32_t>(instances.size()), -1, false, 0, 0);
        g_VariInstanceCount = saved;
        instances.push_back(instance);
        return instance;
    }

    // Runs code `index`; the result starts as the real -12345 so that an
    // untouched result can be told apart.
    RValue Run(int index, CInstance* self = nullptr, CInstance* other = nullptr, int argc = 0,
               RValue* args = nullptr) {
        g_ErrorAborted = false;
        g_ErrorOccurred = false;
        g_CodeErrorFlag = false;
        RValue result = Real(-12345);
        VM_Exec(Code(index), self, other, &result, nullptr, argc, args, nullptr);
        return result;
    }

    // Assembles one code entry into a new game file and runs it.
    RValue RunAsm(const std::string& assembly, CInstance* self = nullptr) {
        datafile::GameDataWriter w;
        const int code = w.addCode("vmtest", assembly);
        LoadGame(w);
        return Run(code, self);
    }

    // The message of the last error shown, or empty when none was.
    std::string LastError() const { return g_ErrorOccurred ? Error_GetLastText() : ""; }
    bool ErrorHas(const std::string& text) const { return LastError().find(text) != std::string::npos; }

    std::vector<uint8_t> bytes;
    std::vector<std::unique_ptr<CCode>> codes;
    std::vector<ZRObjectBase*> objects;
    std::vector<CInstance*> instances;
    int32_t poolUsedBefore = 0;
    bool collector = false;  // run with the garbage collector enabled
};

}  // namespace vm_test
