// Destroying half of a room's instances in one step, beside the step before:
// a room of N instances (N and 10N) whose step events count the steps; in the
// third, every other instance destroys itself. The figure is the third step's
// processor time less the second's (the extra cost of the destruction), and
// how it grows from N to 10N. Bytecode events, drawing off; five games of
// each size, min and median.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "foundation/memory_manager.h"
#include "game_bench_support.h"
#include "room/room.h"
#include "runner/loop/room_switch.h"
#include "runner/loop/step.h"
#include "runner/options.h"
#include "world/instance/room_instance_lists.h"

namespace {

// Instances of two objects, one after the other: both count their steps;
// those of "obj_go" destroy themselves in the third.
std::vector<uint8_t> DestroyHalfGame(int n) {
    datafile::GameDataWriter w;
    const std::string count = "push.v self.t\npush.i 1\nadd.i.v\npop.v.v self.t\n";
    int objects[2];
    for (int k = 0; k < 2; ++k) {
        const std::string name = k == 0 ? "obj_keep" : "obj_go";
        const int create = w.addCode("qnl_Object_" + name + "_Create_0", "push.i 0\npop.v.i self.t\nexit.i");
        const int step = w.addCode("qnl_Object_" + name + "_Step_0",
                                   k == 0 ? count + "exit.i"
                                          : count + "push.v self.t\npush.i 3\ncmp.i.v eq\nbf done\n"
                                                    "call.i instance_destroy(argc=0)\npopz.v\ndone:\nexit.i");
        datafile::GameObject o;
        o.name = name;
        o.events = {{0, 0, create}, {3, 0, step}};
        objects[k] = w.addObject(o);
    }
    datafile::GameRoom r;
    r.name = "room0";
    r.width = 1000;
    r.height = 1000;
    for (int i = 0; i < n; ++i) {
        datafile::RoomInstance inst;
        inst.object = objects[i % 2];
        inst.id = 100001 + i;
        inst.x = i % 1000;
        inst.y = (i / 1000) % 1000;
        r.instances.push_back(inst);
    }
    w.addRoom(r);
    return w.build();
}

double Min(std::vector<double> v) { return *std::min_element(v.begin(), v.end()); }
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_DestroyHalfInOneStep(benchmark::State& state) {
    Silence();
    MemoryManagerInit();
    constexpr int kRuns = 5;
    const int sizes[] = {10000, 100000};
    std::vector<double> before[2], destroying[2];
    int left[2] = {0, 0};
    for (auto _ : state) {
        for (int s = 0; s < 2; ++s) {
            const std::vector<uint8_t> file = DestroyHalfGame(sizes[s]);
            for (int run = 0; run < kRuns; ++run) {
                if (!StartBytecodeGameFrom(file)) {
                    state.SkipWithError("the game did not start");
                    return;
                }
                const bool drawing = g_DrawEventsEnabled;
                g_DrawEventsEnabled = false;
                double t[4];
                t[0] = ThreadCpuSeconds();
                for (int k = 1; k <= 3; ++k) {
                    DoAStep();
                    t[k] = ThreadCpuSeconds();
                }
                before[s].push_back(t[2] - t[1]);
                destroying[s].push_back(t[3] - t[2]);
                left[s] = g_pCurrentRoomLists != nullptr ? g_pCurrentRoomLists->activeCount : -1;
                g_DrawEventsEnabled = drawing;
                GameEnd();
                ForgetGame();
            }
        }
    }
    std::printf("\n%-22s %12s %12s %12s %12s %12s %8s\n", "instances", "step before", "destroying", "extra min",
                "extra med", "extra 10N/N", "left");
    double extra[2];
    for (int s = 0; s < 2; ++s) {
        std::vector<double> diff;
        for (size_t k = 0; k < before[s].size(); ++k) diff.push_back(destroying[s][k] - before[s][k]);
        extra[s] = Median(diff);
        std::printf("%-22d %10.2fms %10.2fms %10.2fms %10.2fms %12s %8d\n", sizes[s], Median(before[s]) * 1e3,
                    Median(destroying[s]) * 1e3, Min(diff) * 1e3, extra[s] * 1e3,
                    s == 1 ? std::to_string(extra[1] / extra[0]).substr(0, 5).c_str() : "", left[s]);
        state.counters["extra ms " + std::to_string(sizes[s])] = extra[s] * 1e3;
    }
    state.counters["extra 10N/N"] = extra[1] / extra[0];
    std::fflush(stdout);
    if (left[0] != sizes[0] / 2 || left[1] != sizes[1] / 2) state.SkipWithError("not half of the instances went");
}
BENCHMARK(BM_DestroyHalfInOneStep)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
