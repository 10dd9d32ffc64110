/*
 * Brings a game up inside a benchmark process and takes it down again. StartBenchGame first puts a
 * code source in place, either a record of compiled entries or the interpreter, and then scans,
 * loads and starts the data block. ForgetGame releases what that left, so another block can
 * follow. They work on the engine's globals, so one game is current at a time.
 */
#include "game_bench_support.h"

#include <ctime>

#include "datafile/game_data_writer.h"
#include "vm/compiled_code_record.h"
#include "vm/constants.h"
#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "vm/script.h"
#include "value/abi/variable_names.h"
#include "vm/interpreter/vm_context.h"
#include "foundation/memory_manager.h"
#include "foundation/console.h"
#include "room/room.h"
#include "room/room_table.h"
#include "world/code_chunks.h"
#include "runner/game_data_loader.h"
#include "world/header_chunk.h"
#include "value/script_object.h"
#include "world/object/event_lists.h"
#include "world/object/object.h"
#include "runner/options.h"
#include "runner/room_start.h"
#include "runner/engine_wire.h"

namespace {

struct SilentConsole : tagIConsole {
    bool Init() override { return true; }
    void Output(const char*, ...) override {}
};

}  // namespace

void Silence() {
    // Static, because the console slots keep its address after this call returns.
    static SilentConsole silent;
    NullConsole.obj = &silent;
    DebugConsole.obj = &silent;
    ErrorConsole.obj = &silent;
    g_SwitchHeadless = true;
}

void ForgetGame() {
    RoomArray_Free();
    Room_Free();
    Object_FreeEventLists();
    Object_Free();
    Script_Free();
    GameDataLoader_Reset();
    CodeChunks_Reset();
    Header_Reset();
    Code_Variable_Free();
    Function_Free();
    Code_Constant_Free();
    Options_Reset();
}

bool StartBenchGame(std::vector<uint8_t>& block, bool bytecode, CompiledCodeEntry* table, int32_t count) {
    if (!bytecode) {
        // The cleared allocation leaves the fields not set below at zero.
        auto* record = static_cast<CompiledCodeRecord*>(MM_ALLOC_CLEAR(sizeof(CompiledCodeRecord)));
        record->codeCount = count;
        record->codeTable = table;
        g_pCompiledCodeRecord = record;
        g_CompiledCodePresent = true;
    } else {
        VM_Init();
        Engine_Wire();
    }
    // Headless start-up would end the process once the room is entered.
    RoomStart_SetHeadlessExit([] {});
    // Stops at the first failure, so chunks are not loaded after a bad header scan and GameStart
    // needs prepared objects.
    return HeaderScan(block.data(), block.size()) && LoadGameDataChunks(block.data(), block.size()) &&
           Object_Prepare() && GameStart();
}

bool StartBytecodeGameFrom(const std::vector<uint8_t>& file) {
    // Static, since the started game goes on using the block; the next call overwrites it.
    static std::vector<uint8_t> block;
    block = file;
    // Both pointers are cleared so the new start cannot pick up the freed object.
    if (g_pGlobalObject != nullptr) FreeObject(g_pGlobalObject);
    g_pGlobalObject = nullptr;
    g_pGlobalScope = nullptr;
    return StartBenchGame(block, true, nullptr, 0);
}

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void AddPlainObjectAndRoom(datafile::GameDataWriter& w) {
    datafile::GameObject o;
    o.name = "obj";
    w.addObject(o);
    datafile::GameRoom r;
    r.name = "room0";
    w.addRoom(r);
}
