// One step of a room of 10,000 instances whose object has begin step, step
// and end step events (30,000 instance events a step), drawing off; with the
// frame profiler off, and with it on (every section, code run and built-in
// call timed).
#include <benchmark/benchmark.h>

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
#include "foundation/profile_sections.h"
#include "game_bench_support.h"
#include "net/profiler/profiler.h"
#include "room/room.h"
#include "room/room_table.h"
#include "world/code_chunks.h"
#include "runner/game_data_loader.h"
#include "world/header_chunk.h"
#include "world/instance/instance.h"
#include "runner/loop/step.h"
#include "world/object/event_lists.h"
#include "world/object/object.h"
#include "runner/options.h"
#include "runner/room_start.h"

namespace {

constexpr int kInstances = 10000;
constexpr int kEventsPerInstance = 3;

int64_t s_unitRuns = 0;
// A trivial variable write, as the compiled event does.
void WriteUnit(CInstance* self, CInstance*) {
    self->i_imageindex = 1.0f;
    ++s_unitRuns;
}

// Arg 0: compiled units; arg 1: bytecode (push.i 1 / pop into an instance
// variable). The profiler records every step when `profiled`.
void RunSteps(benchmark::State& state, bool profiled) {
    Silence();
    const bool bytecode = state.range(0) == 1;
    datafile::GameDataWriter w;
    const char* body = "push.i 1\npop.v.i self.n\nexit.i";
    const int begin = w.addCode("qnl_Object_obj_Step_1", body);
    const int step = w.addCode("qnl_Object_obj_Step_0", body);
    const int end = w.addCode("qnl_Object_obj_Step_2", body);
    datafile::GameObject o;
    o.name = "obj";
    o.events = {{3, 1, begin}, {3, 0, step}, {3, 2, end}};
    const int obj = w.addObject(o);
    datafile::GameRoom r;
    r.name = "room0";
    for (int i = 0; i < kInstances; ++i) {
        datafile::RoomInstance inst;
        inst.object = obj;
        inst.id = 100001 + i;
        inst.x = i % 640;
        inst.y = i / 640;
        r.instances.push_back(inst);
    }
    w.addRoom(r);
    std::vector<uint8_t> block = w.build();
    static CompiledCodeEntry table[] = {{"begin", reinterpret_cast<void (*)()>(&WriteUnit)},
                                        {"step", reinterpret_cast<void (*)()>(&WriteUnit)},
                                        {"end", reinterpret_cast<void (*)()>(&WriteUnit)}};
    if (!StartBenchGame(block, bytecode, table, 3)) {
        state.SkipWithError("the game did not start");
        return;
    }
    const bool drawing = g_DrawEventsEnabled;
    g_DrawEventsEnabled = false;
    s_unitRuns = 0;
    if (profiled) {
        // Enabled as a dump file enables it; nothing is written (no interval,
        // no game end).
        ProfilerInit("/dev/null", 0);
        g_ProfilerLinks = ProfilerLinks{ProfilerPush, ProfilerPop};
        for (auto _ : state) {
            ProfilerFrameBegin();
            ProfilerStepBegin();
            DoAStep();
            ProfilerStepEnd();
            ProfilerFrameEnd();
        }
        ProfilerFree();
        g_ProfilerLinks = ProfilerLinks{};
    } else {
        for (auto _ : state) DoAStep();
    }
    const int64_t events = static_cast<int64_t>(state.iterations()) * kInstances * kEventsPerInstance;
    state.SetItemsProcessed(events);
    state.counters["time_per_instance_event"] = benchmark::Counter(
        static_cast<double>(events), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (!bytecode && s_unitRuns != events) state.SkipWithError("not every instance ran its three events");
    g_DrawEventsEnabled = drawing;
    ForgetGame();
    RoomStart_SetHeadlessExit(nullptr);
    g_CompiledCodePresent = false;
}
void BM_DoAStep_10000Instances_3StepEvents(benchmark::State& state) { RunSteps(state, false); }
BENCHMARK(BM_DoAStep_10000Instances_3StepEvents)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
void BM_DoAStep_10000Instances_3StepEvents_Profiled(benchmark::State& state) { RunSteps(state, true); }
BENCHMARK(BM_DoAStep_10000Instances_3StepEvents_Profiled)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
