// Saved games of a room of 10,000 instances with 8 variables each, 1,000
// runtime tiles, 100 globals and 10 made at run time, and 8 virtual keys:
// game_save_buffer, the load (checked whole, then applied), and a memcpy of
// the same bytes as the floor; and the mouse phase over 10,000 instances
// whose object has mouse enter and leave events.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "builtins/game/saved_game.h"
#include "vm/compiled_code_record.h"
#include "datafile/game_data_writer.h"
#include "foundation/memory_manager.h"
#include "game_bench_support.h"
#include "platform/virtual_keys.h"
#include "room/room.h"
#include "runner/engine_wire.h"
#include "runner/loop/input_events.h"
#include "value/buffer/buffer.h"
#include "value/abi/variable_names.h"
#include "value/buffer/buffer_table.h"
#include "value/script_object.h"
#include "vm/global_saved_game.h"
#include "vm/variable_access.h"
#include "world/instance/instance.h"

namespace {

// The instances fill x = 0 to 639 and then the next y, so 10,000 of them make 15 full rows and 400
// in a sixteenth.
constexpr int kInstances = 10000;
constexpr int kVariables = 8;
constexpr int kGlobals = 100;
constexpr int kTiles = 1000;
constexpr int kRunTimeGlobals = 10;
constexpr int kKeys = 8;

// Turns true only as the last step of StartGame, so a start that fails is tried again by the next
// benchmark.
bool s_started = false;

// The game, started once for every benchmark of this file.
bool StartGame(bool mouseEvents) {
    // Once the game runs, mouseEvents has no effect: the benchmarks share one game, and all of
    // them ask for the events.
    if (s_started) return true;
    // The memory manager's cell pools, as the runner's start-up turns them on.
    MemoryManagerInit();
    Silence();
    datafile::GameDataWriter w;
    for (int v = 0; v < kVariables; ++v) w.instanceVariable("v" + std::to_string(v));
    for (int g = 0; g < kGlobals; ++g) w.globalVariable("g" + std::to_string(g));
    // One body that exits at once serves both mouse events.
    const int unit = w.addCode("qnl_Object_obj_Mouse_10", "exit.i");
    // A 16 x 16 box with its origin at the top left: the mouse tests meet
    // real bounding boxes.
    datafile::GameSprite sprite;
    sprite.name = "box";
    sprite.width = sprite.height = 16;
    // The last pixel covered, not the width: 15 for columns 0 to 15.
    sprite.bboxRight = sprite.bboxBottom = 15;
    sprite.frames = {w.addImage(16, 16, std::vector<uint32_t>(256, 0xFFFFFFFFu))};
    datafile::GameObject o;
    o.name = "obj";
    o.sprite = w.addSprite(sprite);
    if (mouseEvents) o.events = {{6, 10, unit}, {6, 11, unit}};
    const int obj = w.addObject(o);
    datafile::GameRoom r;
    r.name = "room0";
    for (int i = 0; i < kInstances; ++i) {
        datafile::RoomInstance inst;
        inst.object = obj;
        inst.id = 100001 + i;
        // Instance 639 lies at (639, 0) and instance 640 at (0, 1), so the 16-pixel boxes overlap
        // heavily and one mouse point meets many of them.
        inst.x = i % 640;
        inst.y = i / 640;
        r.instances.push_back(inst);
    }
    w.addRoom(r);
    // Static, like the table below, so that the bytes outlive this call: the later benchmarks go
    // on using the game built from them.
    static std::vector<uint8_t> block;
    block = w.build();
    static CompiledCodeEntry table[] = {{"unit", reinterpret_cast<void (*)()>(+[](CInstance*, CInstance*) {})}};
    if (!StartBenchGame(block, false, table, 1)) return false;
    Engine_Wire();
    Variable_Global_PrepareSetFlags();
    for (CInstance* i = g_pCurrentRoom->m_lists.activeFirst; i != nullptr; i = i->m_pNext) {
        // Bounded by the instance's own slot count. Slot v holds v * 1.5, so slot 7 holds 10.5.
        for (uint32_t v = 0; v < i->m_slotCount; ++v) {
            i->m_slots[v].kind = KIND_REAL;
            i->m_slots[v].val = v * 1.5;
        }
    }
    // Addressed by slot number, not by name: slots 0 to 99 each hold their own number.
    for (int g = 0; g < kGlobals; ++g) {
        RValue* slot = Variable_SlotRef(g_pGlobalObject, g);
        slot->kind = KIND_REAL;
        slot->val = g;
    }
    // These names were not declared to the writer, so each slot is found or added by name in the
    // running game.
    for (int g = 0; g < kRunTimeGlobals; ++g) {
        const std::string name = "made" + std::to_string(g);
        *Variable_SlotRef(g_pGlobalObject, Code_Variable_FindOrAddSlot(g_pGlobalObject, name.c_str())) = RValue_Real(g);
    }
    // A grid of 40 columns and 25 rows, 16 pixels apart: tile 41 lies at (16, 16) and the last,
    // 999, at (624, 384).
    for (int t = 0; t < kTiles; ++t) {
        SRoomTile tile{};
        tile.x = static_cast<float>(t % 40 * 16);
        tile.y = static_cast<float>(t / 40 * 16);
        tile.width = tile.height = 16;
        tile.xscale = tile.yscale = tile.alpha = 1.0f;
        tile.visible = true;
        g_pCurrentRoom->AddRuntimeTile(tile);
    }
    for (int k = 0; k < kKeys; ++k) IO_AddVirtualKey(k * 40, 0, 32, 32, 'A' + k);
    s_started = true;
    return true;
}

// The caller owns the returned buffer and must destroy it. Its position is left at the end of the
// save, which the callers read as the save's size.
int32_t SaveOnce() {
    const int32_t index = Buffer_Create(1 << 20, eBuffer_Grow, 1);
    GameSaveToBuffer(index);
    return index;
}

void BM_SavedGame_SaveBuffer_10000Instances(benchmark::State& state) {
    if (!StartGame(true)) {
        state.SkipWithError("the game did not start");
        return;
    }
    const int32_t index = Buffer_Create(1 << 20, eBuffer_Grow, 1);
    IBuffer* b = Buffer_Get(index);
    for (auto _ : state) {
        // Without going back to the start each save would be appended to the one before, and the
        // position read below would no longer be the size of one save.
        b->Seek(eBuffer_SeekStart, 0);
        GameSaveToBuffer(index);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * b->m_Position);
    state.counters["bytes"] = b->m_Position;
    Buffer_Destroy(index);
}
BENCHMARK(BM_SavedGame_SaveBuffer_10000Instances)->Unit(benchmark::kMillisecond);

void BM_SavedGame_LoadBuffer_10000Instances(benchmark::State& state) {
    if (!StartGame(true)) {
        state.SkipWithError("the game did not start");
        return;
    }
    const int32_t index = SaveOnce();
    for (auto _ : state) {
        // The first call only queues the load and the second applies it, so both belong in the
        // timed loop.
        GameLoadFromBuffer(index);
        if (!GameApplyQueuedLoad()) state.SkipWithError("the load failed");
    }
    state.counters["bytes"] = Buffer_Get(index)->m_Position;
    Buffer_Destroy(index);
}
BENCHMARK(BM_SavedGame_LoadBuffer_10000Instances)->Unit(benchmark::kMillisecond);

// The floor: copying the saved game's bytes once.
void BM_SavedGame_MemcpyFloor(benchmark::State& state) {
    if (!StartGame(true)) {
        state.SkipWithError("the game did not start");
        return;
    }
    const int32_t index = SaveOnce();
    IBuffer* b = Buffer_Get(index);
    // Sized by the bytes written, not by the buffer's capacity, and allocated before the loop so
    // that only the copy is timed.
    std::vector<uint8_t> copy(static_cast<size_t>(b->m_Position));
    for (auto _ : state) {
        std::memcpy(copy.data(), b->m_pData, copy.size());
        // Nothing reads the copy, so without these two calls the compiler could drop the memcpy.
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * b->m_Position);
    Buffer_Destroy(index);
}
BENCHMARK(BM_SavedGame_MemcpyFloor)->Unit(benchmark::kMillisecond);

// The mouse moves between two points each step, so that instances enter and
// leave.
void BM_HandleMouse_10000InstancesEnterLeave(benchmark::State& state) {
    if (!StartGame(true)) {
        state.SkipWithError("the game did not start");
        return;
    }
    // Static, so the lambda needs no capture and the hook stays valid after this function returns.
    static int s_x = 0;
    g_MouseRoomPosition = [](int, bool y) { return y ? 5 : s_x; };
    for (auto _ : state) {
        // Goes 5, 300, 5 and so on, with y fixed at 5. No 16-pixel box holds both points, so each
        // move leaves one set of instances and enters another.
        s_x = s_x == 5 ? 300 : 5;
        HandleMouse();
    }
}
BENCHMARK(BM_HandleMouse_10000InstancesEnterLeave)->Unit(benchmark::kMillisecond);

}  // namespace
