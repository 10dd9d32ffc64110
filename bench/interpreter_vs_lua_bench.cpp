// The bytecode interpreter against the lua5.4 program on four small programs:
// recursive fib(27) through a script call, a 10-million-iteration loop of
// arithmetic on locals, a loop that reads and writes an instance variable
// (a table field in Lua), and a string built by 100,000 appends. Both sides
// must compute the same result. Lua runs as a subprocess on a script file the
// bench writes, timed by the wall clock around the process (its start-up, a
// millisecond or two, is included); ours is timed around VM_Exec.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "vm/code_object.h"
#include "value/abi/runtime_error.h"
#include "vm/script.h"
#include "vm/interpreter/vm_context.h"
#include "datafile/game_data_writer.h"
#include "game_bench_support.h"
#include "lua_side.h"
#include "world/code_chunks.h"
#include "runner/game_data_loader.h"
#include "world/header_chunk.h"
#include "world/instance/instance.h"
#include "value/rvalue.h"
#include "value/script_object.h"
#include "runner/engine_wire.h"

namespace {

struct Program {
    const char* name;
    std::string assembly;  // the entry code; scripts are added separately
    bool needsSelf;
    std::string lua;
};

const char* kFibScript =
    "push.v arg.0\npush.i 2\ncmp.i.v lt\nbf rec\npush.v arg.0\nret.v\n"
    "rec:\n"
    "push.v arg.0\npush.i 1\nsub.i.v\ncall.i scr_fib(argc=1)\n"
    "push.v arg.0\npush.i 2\nsub.i.v\ncall.i scr_fib(argc=1)\n"
    "add.v.v\nret.v";

std::vector<Program> Programs() {
    return {
        {"fib(27) recursive", "push.i 27\nconv.i.v\ncall.i scr_fib(argc=1)\nret.v", false,
         "local function fib(n)\n  if n < 2 then return n end\n  return fib(n - 1) + fib(n - 2)\nend\n"
         "print(fib(27))\n"},
        // var s = 0; for (var i = 0; i < 10000000; i++) s = (s + i * 3) % 1000003; return s;
        {"10M arithmetic loop",
         ".local s\n.local i\n"
         "push.i 0\nconv.i.v\npop.v.v local.s\n"
         "push.i 0\nconv.i.v\npop.v.v local.i\n"
         "loop:\npush.v local.i\npush.i 10000000\ncmp.i.v lt\nbf done\n"
         "push.v local.s\npush.v local.i\npush.i 3\nmul.i.v\nadd.v.v\npush.i 1000003\nmod.i.v\npop.v.v local.s\n"
         "push.v local.i\npush.i 1\nadd.i.v\npop.v.v local.i\nb loop\n"
         "done:\npush.v local.s\nret.v",
         false,
         "local s = 0\nfor i = 0, 10000000 - 1 do\n  s = (s + i * 3) % 1000003\nend\nprint(s)\n"},
        // n = 0; for (var i = 0; i < 10000000; i++) n = n + 1; return n;
        {"10M instance var r/w",
         ".local i\n"
         "push.i 0\nconv.i.v\npop.v.v self.n\n"
         "push.i 0\nconv.i.v\npop.v.v local.i\n"
         "loop:\npush.v local.i\npush.i 10000000\ncmp.i.v lt\nbf done\n"
         "push.v self.n\npush.i 1\nadd.i.v\npop.v.v self.n\n"
         "push.v local.i\npush.i 1\nadd.i.v\npop.v.v local.i\nb loop\n"
         "done:\npush.v self.n\nret.v",
         true,
         "local o = {n = 0}\nfor i = 0, 10000000 - 1 do\n  o.n = o.n + 1\nend\nprint(o.n)\n"},
        // var s = ""; for (var i = 0; i < 100000; i++) s = s + "x"; return s;
        {"100k string appends",
         ".local s\n.local i\n"
         "push.s \"\"\nconv.s.v\npop.v.v local.s\n"
         "push.i 0\nconv.i.v\npop.v.v local.i\n"
         "loop:\npush.v local.i\npush.i 100000\ncmp.i.v lt\nbf done\n"
         "push.v local.s\npush.s \"x\"\nconv.s.v\nadd.v.v\npop.v.v local.s\n"
         "push.v local.i\npush.i 1\nadd.i.v\npop.v.v local.i\nb loop\n"
         "done:\npush.v local.s\nret.v",
         false,
         "local s = \"\"\nfor i = 0, 100000 - 1 do\n  s = s .. \"x\"\nend\nprint(#s)\n"},
    };
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// The programs loaded as one game; false when they did not load.
bool LoadPrograms(const std::vector<Program>& programs, std::vector<int>* codes) {
    datafile::GameDataWriter w;
    w.addScript("scr_fib", w.addCode("qnl_Script_scr_fib", kFibScript));
    w.instanceVariable("n");
    for (const Program& p : programs) codes->push_back(w.addCode(p.name, p.assembly));
    static std::vector<uint8_t> block;
    block = w.build();
    if (g_pGlobalObject != nullptr) FreeObject(g_pGlobalObject);
    g_pGlobalObject = nullptr;
    g_pGlobalScope = nullptr;
    VM_Init();
    Engine_Wire();
    return HeaderScan(block.data(), block.size()) && LoadGameDataChunks(block.data(), block.size()) &&
           Script_Prepare();
}

CInstance* MakeSelf() {
    const int32_t savedCount = g_VariInstanceCount;
    g_VariInstanceCount = 64;
    auto* self = new CInstance(200000, -1, false, 0, 0);
    g_VariInstanceCount = savedCount;
    return self;
}

// The programs loaded and an instance for those that need one; null (the
// benchmark skipped) when they did not load.
CInstance* LoadForBenchmark(benchmark::State& state, const std::vector<Program>& programs, std::vector<int>* codes) {
    if (!LoadPrograms(programs, codes)) {
        state.SkipWithError("the programs did not load");
        return nullptr;
    }
    return MakeSelf();
}

// Runs program `code` once; its result as Lua would print it.
std::string RunOurs(int code, CInstance* self) {
    CCode c(code, 0);
    RValue result = RValue_Real(0);
    g_ErrorOccurred = false;
    VM_Exec(&c, self, nullptr, &result, nullptr, 0, nullptr, nullptr);
    std::string out = g_ErrorOccurred ? "<error>" : AsLuaPrints(result);
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    return out;
}

void BM_InterpreterVsLua(benchmark::State& state) {
    Silence();
    if (!LuaInstalled()) {
        state.SkipWithError("lua5.4 is not installed (scripts/install-deps.sh)");
        return;
    }
    const std::vector<Program> programs = Programs();
    std::vector<int> codes;
    CInstance* self = LoadForBenchmark(state, programs, &codes);
    if (self == nullptr) return;

    struct Row {
        double ours, lua;
        std::string oursOut, luaOut;
    };
    std::vector<Row> rows(programs.size());
    for (auto _ : state) {
        for (size_t i = 0; i < programs.size(); ++i) {
            const auto start = std::chrono::steady_clock::now();
            rows[i].oursOut = RunOurs(codes[i], programs[i].needsSelf ? self : nullptr);
            const auto end = std::chrono::steady_clock::now();
            rows[i].ours = Seconds(start, end);
            rows[i].lua = RunLua(programs[i].lua, &rows[i].luaOut);
        }
    }
    std::printf("\n%-24s %12s %12s %10s  %s\n", "program", "ours (ms)", "lua5.4 (ms)", "ours/lua", "result");
    bool same = true;
    for (size_t i = 0; i < programs.size(); ++i) {
        const Row& r = rows[i];
        const bool match = r.lua >= 0 && r.oursOut == r.luaOut;
        same = same && match;
        std::printf("%-24s %12.1f %12.1f %10.2f  %s\n", programs[i].name, r.ours * 1e3, r.lua * 1e3,
                    r.lua > 0 ? r.ours / r.lua : 0.0,
                    match ? r.oursOut.c_str() : ("MISMATCH ours " + r.oursOut + " lua " + r.luaOut).c_str());
        state.counters[std::string("ratio ") + programs[i].name] = r.lua > 0 ? r.ours / r.lua : 0.0;
    }
    std::fflush(stdout);
    delete self;
    ForgetGame();
    if (!same) state.SkipWithError("ours and Lua computed different results");
}
BENCHMARK(BM_InterpreterVsLua)->Iterations(1)->Unit(benchmark::kMillisecond);

// Ours alone, one program a benchmark (argument: its index), for profiling
// and counting instructions without the subprocess.
void BM_InterpreterProgram(benchmark::State& state) {
    Silence();
    const std::vector<Program> programs = Programs();
    std::vector<int> codes;
    CInstance* self = LoadForBenchmark(state, programs, &codes);
    if (self == nullptr) return;
    const auto i = static_cast<size_t>(state.range(0));
    std::string out;
    for (auto _ : state) out = RunOurs(codes[i], programs[i].needsSelf ? self : nullptr);
    state.SetLabel(programs[i].name + std::string(" = ") + out);
    delete self;
    ForgetGame();
}
BENCHMARK(BM_InterpreterProgram)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
