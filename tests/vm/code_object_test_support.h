// Shared set-up of the code object, script, built-in variable and debug
// built-in tests: a clean engine state per test, a console that keeps what
// was written, and a small stand-in for the runner's rooms, objects and
// instances behind the variable access links.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/profile_sections.h"
#include "vm/builtin_variables.h"
#include "value/abi/call_stack.h"
#include "vm/code_object.h"
#include "vm/compiled_code_record.h"
#include "value/abi/error_report.h"
#include "value/abi/function_registry.h"
#include "world/pending_room.h"
#include "value/abi/runtime_error.h"
#include "vm/script.h"
#include "vm/variable_access.h"
#include "value/abi/variable_names.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "world/code_chunks.h"
#include "runner/game_data_loader.h"
#include "world/header_chunk.h"
#include "world/instance/change_lists.h"
#include "world/instance/instance.h"
#include "world/instance/room_instance_lists.h"
#include "runner/loader_test_util.h"
#include "world/object/event_lists.h"
#include "world/object/object.h"
#include "tools/data_file_reader.h"
#include "value/rvalue.h"
#include "value/script_object.h"
#include "support/values.h"

namespace code_test {

using test_support::Real;
using test_support::Release;
using test_support::Str;
using test_support::Undefined;

using loader_test::CapturedConsole;





inline std::string Text(const RValue& v) {
    const char* t = RValue_StringText(v);
    return t != nullptr ? t : "";
}

// The runner's side of variable access, as the room keeps it: objects loaded
// from a game file, instances in the id table and the room's active list,
// and the step's change lists.
class RunnerWorld {
public:
    RunnerWorld() { g_pCurrentRoomLists = &room; }
    ~RunnerWorld() {
        for (CInstance* c : created) {
            if (c->i_deactivated) {
                RoomList_RemoveDeactivated(&room, c);
            } else {
                RoomList_Unlink(&room, c);
            }
            InstanceIdTable_Remove(c);
            delete c;
        }
        ChangeLists_Free();
        g_pCurrentRoomLists = nullptr;
        Object_FreeEventLists();
        Object_Free();
    }
    // A new instance of the object in the room, with slots dense user
    // variable slots.
    CInstance* add(int32_t id, int32_t object, int32_t slots = 4) {
        const int32_t saved = g_VariInstanceCount;
        g_VariInstanceCount = slots;
        auto* instance = new CInstance(id, object, true, 0, 0);
        g_VariInstanceCount = saved;
        InstanceIdTable_Insert(instance);
        RoomList_InsertByDepth(&room, instance);
        created.push_back(instance);
        return instance;
    }
    // As the flush of the step deactivates an instance.
    void deactivate(CInstance* instance) {
        instance->SetDeactivated(true);
        RoomList_Unlink(&room, instance);
        RoomList_AddDeactivated(&room, instance);
        instance->m_pObject->RemoveInstance(instance);
    }

    RoomInstanceLists room;
    std::vector<CInstance*> created;
};

// Clean process state around each test, with every console captured.
class CodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetState();
        saved_[0] = NullConsole.obj;
        saved_[1] = DebugConsole.obj;
        saved_[2] = ErrorConsole.obj;
        NullConsole.obj = &log;
        DebugConsole.obj = &log;
        ErrorConsole.obj = &log;
        g_SwitchHeadless = true;
    }
    void TearDown() override {
        NullConsole.obj = saved_[0];
        DebugConsole.obj = saved_[1];
        ErrorConsole.obj = saved_[2];
        ResetState();
    }
    static void ResetState() {
        Script_Free();
        GameDataLoader_Reset();
        CodeChunks_Reset();
        Header_Reset();
        Code_Variable_Free();
        Variable_BuiltIn_Free();
        Variable_BuiltIn_SetGroups(nullptr, nullptr);
        Function_Free();
        Code_SetBytecodeRunner(nullptr);
        g_ProfilerLinks = ProfilerLinks{};
        g_ProfilingActive = false;
        Console_ResetSettings();
        g_CompiledCodePresent = false;
        g_ppCallStackAnchor = nullptr;
        g_LaunchedByGame = false;
        g_ErrorAborted = false;
        g_SwitchHeadless = false;
        g_PendingRoomCode = ROOM_NONE;
        g_CodeFormatNew = false;
        g_ScriptObjectRuntime = false;
        g_CodeErrorFlag = false;
        g_pArguments = nullptr;
        g_ArgumentCount = 0;
        Error_SetCaughtMode(false);
        if (g_pGlobalObject != nullptr) FreeObject(g_pGlobalObject);
        g_pGlobalObject = nullptr;
        g_pGlobalScope = nullptr;
    }

    // A compiled-game record over the test's code table, bound as the loader
    // binds it.
    void BindCompiledGame(CompiledCodeEntry* table, int32_t count, CallStackFrame** anchor) {
        auto* record = static_cast<CompiledCodeRecord*>(MM_ALLOC_CLEAR(sizeof(CompiledCodeRecord)));
        record->codeCount = count;
        record->codeTable = table;
        record->callStackAnchor = anchor;
        g_pCompiledCodeRecord = record;
        g_CompiledCodePresent = true;
        g_ppCallStackAnchor = anchor;
        g_CodeCount = count;
    }

    // The header scan and the chunk loop over a game block, as start-up runs
    // them.
    bool Load(std::vector<uint8_t>& bytes) {
        if (!HeaderScan(bytes.data(), bytes.size())) return false;
        return LoadGameDataChunks(bytes.data(), bytes.size());
    }

    // The script chunk of a game block, read by the SCPT reader.
    static bool LoadScripts(std::vector<uint8_t>& bytes) {
        datafile_test::DataFileReader reader(bytes);
        datafile_test::ChunkInfo c = reader.chunk("SCPT");
        return Script_Load(bytes.data() + c.payload, c.size, bytes.data(), bytes.size());
    }

    CapturedConsole log;

private:
    tagIConsole* saved_[3];
};

}  // namespace code_test
