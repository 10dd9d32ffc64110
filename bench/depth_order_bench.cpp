// Instances made at a depth each, as a top-down game sorts them (depth = -y),
// and a step that moves every one of them to a new depth: the room keeps its
// instance list in depth order through both. N and 10N instances, made at
// falling depths (-i) and at scattered ones ((i * 7919) mod 1000003); the
// re-sort gives each instance (depth * 7919) mod 1000003 as the `depth`
// variable's setter does and times it with the flush of pending changes that
// re-inserts them. Each shape runs twice: without layers, and in
// camera-and-layer mode, where every depth is an automatic layer of the room.
// Ours only: the growth (10N over N) is the figure. Three runs; min and median.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "foundation/memory_manager.h"
#include "game_bench_support.h"
#include "runner/loop/room_switch.h"
#include "runner/loop/step.h"
#include "value/abi/runtime_error.h"
#include "value/rvalue.h"
#include "value/script_object.h"
#include "vm/code_object.h"
#include "vm/interpreter/vm_context.h"
#include "room/layers/layer_manager.h"
#include "room/room.h"
#include "world/instance/change_lists.h"
#include "world/instance/instance.h"
#include "world/instance/room_instance_lists.h"

namespace {

std::string Loop(int n, const std::string& body) {
    return "push.i 0\nconv.i.v\npop.v.v local.i\nmake:\npush.v local.i\npush.i " + std::to_string(n) +
           "\ncmp.i.v lt\nbf make_done\n" + body +
           "push.v local.i\npush.i 1\nadd.i.v\npop.v.v local.i\nb make\nmake_done:\n";
}

// instance_create_depth(i, i, depth, object 0), the depth left on the stack
// by `depth`; returns instance_number.
std::string Create(int n, const std::string& depth) {
    return ".local i\n" +
           Loop(n, "push.i 0\nconv.i.v\n" + depth +
                       "push.v local.i\npush.v local.i\ncall.i instance_create_depth(argc=4)\npopz.v\n") +
           "push.i 0\nconv.i.v\ncall.i instance_number(argc=1)\nret.v";
}

const char* const kFalling = "push.v local.i\npush.i -1\nmul.i.v\n";
const char* const kScattered = "push.v local.i\npush.i 7919\nmul.i.v\npush.i 1000003\nmod.i.v\n";

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

double Run(int code) {
    CCode c(code, 0);
    RValue result = RValue_Real(0);
    g_ErrorOccurred = false;
    const auto start = std::chrono::steady_clock::now();
    VM_Exec(&c, nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
    const double t = Seconds(start);
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    return g_ErrorOccurred ? -1.0 : t;
}

// What `depth = (depth * 7919) mod 1000003` in every instance's step does
// (the new depth, the instance's automatic layer, the re-sort queue), then
// the flush that follows the step.
double Resort() {
    const auto start = std::chrono::steady_clock::now();
    for (CInstance* i = g_pCurrentRoomLists->activeFirst; i != nullptr; i = i->m_pNext) {
        i->i_depth = static_cast<float>((static_cast<int64_t>(i->i_depth) * 7919) % 1000003);
        if (i->i_onlayer) LayerInstanceDepthChanged(g_pCurrentRoom, i);
        ChangeList_Add(&g_DepthChangeList, i);
    }
    UpdateActiveLists();
    return Seconds(start);
}

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_DepthOrder(benchmark::State& state) {
    Silence();
    MemoryManagerInit();
    constexpr int kRuns = 3;
    const struct {
        const char* name;
        const char* depth;
    } shapes[] = {{"falling", kFalling}, {"scattered", kScattered}};
    const int sizes[] = {10000, 100000};
    // Also with camera-and-layer mode, where every new depth is an automatic layer.
    std::vector<std::string> labels;
    std::vector<int> creates;
    std::vector<size_t> fileOf;
    std::vector<std::vector<uint8_t>> files;
    for (int layers = 0; layers < 2; ++layers) {
        datafile::GameDataWriter w;
        if (layers != 0) w.header().runtimeMajor = 2;
        AddPlainObjectAndRoom(w);
        int codes = 0;
        for (const auto& s : shapes) {
            for (int n : sizes) {
                labels.push_back(std::string(s.name) + (layers != 0 ? " layers " : " ") + std::to_string(n));
                creates.push_back(w.addCode("depth_" + std::to_string(codes++), Create(n, s.depth)));
                fileOf.push_back(files.size());
            }
        }
        files.push_back(w.build());
    }
    std::vector<std::vector<double>> made(labels.size()), moved(labels.size());
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            for (size_t i = 0; i < labels.size(); ++i) {
                if (!StartBytecodeGameFrom(files[fileOf[i]])) {
                    state.SkipWithError("the game did not start");
                    return;
                }
                made[i].push_back(Run(creates[i]));
                moved[i].push_back(Resort());
                if (made[i].back() < 0) {
                    state.SkipWithError("the game's code failed");
                    return;
                }
                GameEnd();
                ForgetGame();
            }
        }
    }
    std::printf("\n%-24s %12s %12s %10s %12s %12s %10s\n", "depths N", "make min", "make med", "10N/N", "resort min",
                "resort med", "10N/N");
    for (size_t i = 0; i < labels.size(); ++i) {
        std::string g1, g2;
        if (i % 2 == 1) {
            g1 = std::to_string(Median(made[i]) / Median(made[i - 1])).substr(0, 5);
            g2 = std::to_string(Median(moved[i]) / Median(moved[i - 1])).substr(0, 5);
            state.counters["make growth " + labels[i]] = Median(made[i]) / Median(made[i - 1]);
            state.counters["resort growth " + labels[i]] = Median(moved[i]) / Median(moved[i - 1]);
        }
        std::printf("%-24s %10.1fms %10.1fms %10s %10.1fms %10.1fms %10s\n", labels[i].c_str(), Min(made[i]) * 1e3,
                    Median(made[i]) * 1e3, g1.c_str(), Min(moved[i]) * 1e3, Median(moved[i]) * 1e3, g2.c_str());
    }
    std::fflush(stdout);
}
BENCHMARK(BM_DepthOrder)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
