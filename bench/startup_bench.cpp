// Start-up costs: reading a large game data file (10,000 objects, 100,000
// strings) through the header scan and the chunk loop, and performing one
// event on 10,000 instances of a started room.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vm/code_object.h"
#include "vm/compiled_code_record.h"
#include "vm/constants.h"
#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "vm/script.h"
#include "value/abi/variable_names.h"
#include "vm/interpreter/vm_context.h"
#include "datafile/game_data_writer.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "game_bench_support.h"
#include "room/room.h"
#include "room/room_table.h"
#include "world/code_chunks.h"
#include "world/event/event.h"
#include "runner/game_data_loader.h"
#include "world/header_chunk.h"
#include "world/object/event_lists.h"
#include "world/object/object.h"
#include "runner/options.h"
#include "runner/room_start.h"

namespace {

// Both benchmarks write a game in memory with the data file writer and load it, so no file on disk
// is read. The load test builds its game once, on the first call and before its timed loop, and
// later calls reuse the same bytes. The step test builds and starts its room on every call, times
// only the event, then puts the global state back.
const std::vector<uint8_t>& LargeGame() {
    static const std::vector<uint8_t> bytes = [] {
        datafile::GameDataWriter w;
        const int create = w.addCode("qnl_Object_Create", "push.i 1\npop.v.i self.n\nexit.i");
        for (int i = 0; i < 100000; ++i) w.addString("string number " + std::to_string(i));
        for (int i = 0; i < 10000; ++i) {
            datafile::GameObject o;
            o.name = "obj_" + std::to_string(i);
            // The parents form a binary tree: objects 1 and 2 have parent 0, and object 9999 has
            // parent 4999. A parent's index is always lower than its child's, so it has already
            // been added.
            o.parent = i > 0 ? (i - 1) / 2 : -1;
            o.events = {{0, 0, create}, {3, 0, create}};
            w.addObject(o);
        }
        datafile::GameRoom r;
        r.name = "room0";
        w.addRoom(r);
        return w.build();
    }();
    return bytes;
}

void BM_LoadGame_10000Objects_100000Strings(benchmark::State& state) {
    Silence();
    const std::vector<uint8_t>& game = LargeGame();
    for (auto _ : state) {
        // Each pass loads a fresh copy because the loader is given a writable pointer. The copy is
        // made with the clock running, so it counts in the result.
        std::vector<uint8_t> block = game;
        const bool ok = HeaderScan(block.data(), block.size()) && LoadGameDataChunks(block.data(), block.size());
        if (!ok) state.SkipWithError("the game did not load");
        benchmark::DoNotOptimize(ok);
        state.PauseTiming();
        // Clearing the loaded game is not timed, and it happens while block is still alive.
        ForgetGame();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(game.size()));
    state.counters["file_bytes"] = static_cast<double>(game.size());
}
BENCHMARK(BM_LoadGame_10000Objects_100000Strings)->Unit(benchmark::kMillisecond);

int64_t s_unitRuns = 0;
void CountingUnit(CInstance*, CInstance*) { ++s_unitRuns; }

// A room of 10,000 instances of a child object whose step event is its
// parent's; the event runs compiled code (arg 0) or bytecode (arg 1).
void BM_PerformStepEvent_10000Instances(benchmark::State& state) {
    Silence();
    const bool bytecode = state.range(0) == 1;
    datafile::GameDataWriter w;
    const int step = w.addCode("qnl_Object_parent_Step_0", "push.i 1\npop.v.i self.n\nexit.i");
    datafile::GameObject parent;
    parent.name = "parent";
    parent.events = {{3, 0, step}};
    const int p = w.addObject(parent);
    datafile::GameObject child;
    child.name = "child";
    // The child lists no events of its own, so its step has to be found through the parent.
    child.parent = p;
    const int c = w.addObject(child);
    datafile::GameRoom r;
    r.name = "room0";
    for (int i = 0; i < 10000; ++i) {
        datafile::RoomInstance inst;
        inst.object = c;
        inst.id = 100001 + i;
        r.instances.push_back(inst);
    }
    w.addRoom(r);
    std::vector<uint8_t> block = w.build();
    // Static, so the table outlives this call.
    static CompiledCodeEntry table[] = {{"step", reinterpret_cast<void (*)()>(&CountingUnit)}};
    if (!StartBenchGame(block, bytecode, table, 1)) {
        state.SkipWithError("the game did not start");
        return;
    }
    // The counter outlives a call, and the library may call this function several times, so it
    // restarts at zero just before the loop.
    s_unitRuns = 0;
    for (auto _ : state) PerformEventAll(EVENT_STEP, 0);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 10000);
    // Only the compiled unit raises the counter, so the bytecode run is not checked. Five
    // iterations must leave 50,000.
    if (!bytecode && s_unitRuns != static_cast<int64_t>(state.iterations()) * 10000) {
        state.SkipWithError("not every instance ran the event");
    }
    ForgetGame();
    RoomStart_SetHeadlessExit(nullptr);
    g_CompiledCodePresent = false;
}
BENCHMARK(BM_PerformStepEvent_10000Instances)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
