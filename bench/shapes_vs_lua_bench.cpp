// The shapes of bench/shape_programs.h in the real runner against lua5.4 on
// the same algorithm: each program is the create event's work of a headless
// game (its checksum shown with show_debug_message and read back from the
// debug output), its processor time that of the whole runner process less
// that of the same game with an empty program (start-up). Five runs a side,
// alternating; min and median. Pin the bench to a core (taskset) for
// figures: the children inherit it.
// BM_ShapeProgram runs one program in this process (no start-up), for
// profiling and counting instructions.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "game_bench_support.h"
#include "runner/engine_wire.h"
#include "runner/game_data_loader.h"
#include "shape_programs.h"
#include "value/abi/runtime_error.h"
#include "value/rvalue.h"
#include "value/script_object.h"
#include "vm/builtin_variables.h"
#include "vm/builtin_vars/builtin_var_groups.h"
#include "vm/code_object.h"
#include "vm/interpreter/vm_context.h"
#include "vm/script.h"
#include "world/code_chunks.h"
#include "world/header_chunk.h"
#include "world/instance/instance.h"

namespace {

double ChildrenCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Runs a shell command; its processor time, or a negative time when it failed.
double RunCpu(const std::string& command) {
    const double before = ChildrenCpuSeconds();
    const int status = std::system(command.c_str());
    const double after = ChildrenCpuSeconds();
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return after - before;
}

// The last line of a file that is not empty (the runner's debug output
// begins with its own lines).
std::string LastLine(const std::string& path) {
    std::ifstream in(path);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    return last;
}

// The checksum as Lua prints a whole number.
std::string Whole(const std::string& text) {
    char* end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return "<" + text + ">";
    return std::to_string(std::llround(d));
}

// A game whose one instance's create event shows string(scr_shape()).
void WriteShapeGame(const ShapeProgram& p, const std::string& path) {
    datafile::GameDataWriter w;
    AddShapeScripts(w, p);
    const int create = w.addCode("qnl_Object_obj_shape_Create_0",
                                 "call.i scr_shape(argc=0)\ncall.i string(argc=1)\n"
                                 "call.i show_debug_message(argc=1)\npopz.v\nexit.i");
    datafile::GameObject o;
    o.name = "obj_shape";
    o.events = {{0, 0, create}};
    const int object = w.addObject(o);
    datafile::GameRoom room;
    room.name = "room0";
    datafile::RoomInstance instance;
    instance.object = object;
    instance.id = 100001;
    room.instances = {instance};
    w.addRoom(room);
    w.writeToFile(path);
}

void BM_ShapesVsLua(benchmark::State& state) {
    if (std::system("lua5.4 -v > /dev/null 2>&1") != 0) {
        state.SkipWithError("lua5.4 is not installed (scripts/install-deps.sh)");
        return;
    }
    // RUNNER_SHAPES_DIR keeps the games (shape<N>.ios, empty.ios) there, to
    // profile the runner on them afterwards.
    const char* keep = std::getenv("RUNNER_SHAPES_DIR");
    char dirTemplate[] = "/tmp/shapes_benchXXXXXX";
    if (keep == nullptr && mkdtemp(dirTemplate) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string dir = keep != nullptr ? keep : dirTemplate;
    std::vector<ShapeProgram> programs = ShapePrograms();
    ShapeProgram empty{"empty", {{"scr_shape", "pushi.e 0\nconv.i.v\nret.v"}}, ""};
    const std::string emptyGame = dir + "/empty.ios";
    WriteShapeGame(empty, emptyGame);
    for (size_t i = 0; i < programs.size(); ++i) WriteShapeGame(programs[i], dir + "/shape" + std::to_string(i) + ".ios");
    auto runner = [&](const std::string& game) {
        return RunCpu("env -u DISPLAY HOME='" + dir + "' '" + std::string(RUNNER_PROGRAM) + "' -headless -game '" +
                      game + "' -debugoutput '" + dir + "/out.txt' >/dev/null 2>&1 </dev/null");
    };

    constexpr int kRounds = 5;
    struct Row {
        std::vector<double> ours, lua;
        std::string oursOut, luaOut;
    };
    std::vector<Row> rows(programs.size());
    std::vector<double> start;
    const int rounds = keep != nullptr ? 1 : kRounds;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            std::remove((dir + "/out.txt").c_str());
            start.push_back(runner(emptyGame));
            for (size_t i = 0; i < programs.size(); ++i) {
                const std::string out = dir + "/out.txt";
                std::remove(out.c_str());
                rows[i].ours.push_back(runner(dir + "/shape" + std::to_string(i) + ".ios"));
                rows[i].oursOut = Whole(LastLine(out));
                const std::string lua = dir + "/shape.lua";
                std::ofstream(lua) << programs[i].lua;
                rows[i].lua.push_back(RunCpu("lua5.4 '" + lua + "' > '" + out + "'"));
                rows[i].luaOut = Whole(LastLine(out));
            }
        }
    }
    auto minOf = [](std::vector<double> v) { return *std::min_element(v.begin(), v.end()); };
    auto medianOf = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double startMin = minOf(start);
    std::printf("\nCPU ms, min / median of %d; ours less the empty game's start-up (min %.1f, median %.1f ms)\n"
                "%-22s %17s %17s %13s  %s\n",
                rounds, startMin * 1e3, medianOf(start) * 1e3, "program", "ours", "lua5.4", "ours/lua", "checksum");
    bool same = true;
    for (size_t i = 0; i < programs.size(); ++i) {
        Row& r = rows[i];
        for (double& t : r.ours) t -= startMin;
        const bool ran = minOf(r.lua) >= 0 && minOf(r.ours) > -startMin;
        const bool match = ran && r.oursOut == r.luaOut;
        same = same && match;
        const double oMin = minOf(r.ours), oMed = medianOf(r.ours), lMin = minOf(r.lua), lMed = medianOf(r.lua);
        std::printf("%-22s %8.1f %8.1f %8.1f %8.1f %6.2f %6.2f  %s\n", programs[i].name, oMin * 1e3, oMed * 1e3,
                    lMin * 1e3, lMed * 1e3, ran ? oMin / lMin : 0.0, ran ? oMed / lMed : 0.0,
                    match ? r.oursOut.c_str() : ("MISMATCH ours " + r.oursOut + " lua " + r.luaOut).c_str());
        state.counters[std::string("ratio ") + programs[i].name] = ran ? oMed / lMed : 0.0;
    }
    std::fflush(stdout);
    if (keep == nullptr) std::system(("rm -rf '" + dir + "'").c_str());
    if (!same) state.SkipWithError("ours and Lua computed different checksums");
}
BENCHMARK(BM_ShapesVsLua)->Iterations(1)->Unit(benchmark::kMillisecond);

// One program in this process: loaded as a game's scripts and run through
// the interpreter, the checksum as the label.
void BM_ShapeProgram(benchmark::State& state) {
    Silence();
    const std::vector<ShapeProgram> programs = ShapePrograms();
    const auto i = static_cast<size_t>(state.range(0));
    datafile::GameDataWriter w;
    AddShapeScripts(w, programs[i]);
    const int entry = w.addCode("entry", "call.i scr_shape(argc=0)\nret.v");
    static std::vector<uint8_t> block;
    block = w.build();
    if (g_pGlobalObject != nullptr) FreeObject(g_pGlobalObject);
    g_pGlobalObject = nullptr;
    g_pGlobalScope = nullptr;
    VM_Init();
    Engine_Wire();
    BuiltinVariables_Install();
    Variable_BuiltIn_Init();
    if (!HeaderScan(block.data(), block.size()) || !LoadGameDataChunks(block.data(), block.size()) ||
        !Script_Prepare()) {
        state.SkipWithError("the program did not load");
        return;
    }
    std::string out;
    for (auto _ : state) {
        CCode c(entry, 0);
        RValue result = RValue_Real(0);
        g_ErrorOccurred = false;
        VM_Exec(&c, nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
        out = g_ErrorOccurred ? "<error>" : RValue_Kind(result) == KIND_REAL ? std::to_string(std::llround(result.val))
                                                                              : "<kind>";
        if (RValue_NeedsFree(result)) RValue_Free(&result);
    }
    state.SetLabel(programs[i].name + std::string(" = ") + out);
    ForgetGame();
}
BENCHMARK(BM_ShapeProgram)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

}  // namespace
