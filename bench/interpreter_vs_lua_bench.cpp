// The bytecode interpreter against the lua5.4 program on small programs:
// recursive fib(27) through a script call reading its argument as arg.0, and
// fib(30) reading it through the built-in argument0; a 10-million-iteration
// loop of arithmetic on locals; loops that read and write an instance
// variable of self, a user one and the built-in x (a table field in Lua); a
// string built by 100,000 appends; and a script's arguments read by index. Both sides must compute the same result.
// Each program runs three times on each side, alternating; the minimum and
// the median of the CPU times are printed. Lua runs as a subprocess on a
// script file the bench writes, its CPU time taken from the children's usage
// (its start-up, a millisecond or two, is included); ours is the thread's CPU
// time around VM_Exec.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <string>
#include <vector>

#include "vm/code_object.h"
#include "value/abi/runtime_error.h"
#include "vm/script.h"
#include "vm/interpreter/vm_context.h"
#include "datafile/game_data_writer.h"
#include "game_bench_support.h"
#include "world/code_chunks.h"
#include "runner/game_data_loader.h"
#include "world/header_chunk.h"
#include "world/instance/instance.h"
#include "value/rvalue.h"
#include "value/script_object.h"
#include "runner/engine_wire.h"
#include "vm/builtin_variables.h"
#include "vm/builtin_vars/builtin_var_groups.h"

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

// fib as user code compiles it: the argument read through argument0, the
// constants pushed as short ints.
const char* kFibBuiltinArgScript =
    "pushbltn.v argument0\npushi.e 2\ncmp.i.v lt\nbf rec\npushbltn.v argument0\nret.v\n"
    "rec:\n"
    "pushbltn.v argument0\npushi.e 1\nsub.i.v\ncall.i scr_fibb(argc=1)\n"
    "pushbltn.v argument0\npushi.e 2\nsub.i.v\ncall.i scr_fibb(argc=1)\n"
    "add.v.v\nret.v";

// Sums argument[i mod 3] over three million steps, as user code compiles
// an indexed argument read: the index converted to an int, then the read.
const char* kArgSumScript =
    ".local s\n.local i\n"
    "push.i 0\nconv.i.v\npop.v.v local.s\n"
    "push.i 0\nconv.i.v\npop.v.v local.i\n"
    "loop:\npush.v local.i\npush.i 3000000\ncmp.i.v lt\nbf done\n"
    "push.v local.s\npush.v local.i\npush.i 3\nmod.i.v\nconv.v.i\npush.v self.argument[]\nadd.v.v\n"
    "pop.v.v local.s\n"
    "push.v local.i\npush.i 1\nadd.i.v\npop.v.v local.i\nb loop\n"
    "done:\npush.v local.s\nret.v";

const char* kLuaFib =
    "local function fib(n)\n  if n < 2 then return n end\n  return fib(n - 1) + fib(n - 2)\nend\n";

std::vector<Program> Programs() {
    return {
        {"fib(27) recursive", "push.i 27\nconv.i.v\ncall.i scr_fib(argc=1)\nret.v", false,
         std::string(kLuaFib) + "print(fib(27))\n"},
        {"fib(30) argument0", "pushi.e 30\nconv.i.v\ncall.i scr_fibb(argc=1)\nret.v", false,
         std::string(kLuaFib) + "print(fib(30))\n"},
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
        // x = 0; for (var i = 0; i < 10000000; i++) self.x = self.x + 1; return x;
        // (x is the instance's built-in position)
        {"10M self.x r/w",
         ".local i\n"
         "pushi.e 0\nconv.i.v\npop.v.v self.x\n"
         "pushi.e 0\nconv.i.v\npop.v.v local.i\n"
         "loop:\npush.v local.i\npush.i 10000000\ncmp.i.v lt\nbf done\n"
         "push.v self.x\npushi.e 1\nadd.i.v\npop.v.v self.x\n"
         "push.v local.i\npushi.e 1\nadd.i.v\npop.v.v local.i\nb loop\n"
         "done:\npush.v self.x\nret.v",
         true,
         "local self = {x = 0}\nfor i = 0, 10000000 - 1 do\n  self.x = self.x + 1\nend\nprint(self.x)\n"},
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
        // scr_argsum(1, 2, 3); Lua indexes its arguments as a table
        {"3M argument[] reads",
         "push.i 3\nconv.i.v\npush.i 2\nconv.i.v\npush.i 1\nconv.i.v\ncall.i scr_argsum(argc=3)\nret.v", false,
         "local function sum(...)\n  local a = {...}\n  local s = 0\n  for i = 0, 3000000 - 1 do\n"
         "    s = s + a[i % 3 + 1]\n  end\n  return s\nend\nprint(sum(1, 2, 3))\n"},
    };
}

// CPU seconds of the children waited for so far.

double ChildrenSeconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Runs lua5.4 on `source`; returns its CPU time, or a negative time when it
// could not run. `printed` gets its first output line.
double RunLua(const std::string& source, const std::string& path, std::string* printed) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return -1;
    std::fputs(source.c_str(), f);
    std::fclose(f);
    const std::string command = "exec lua5.4 " + path;
    const double before = ChildrenSeconds();
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return -1;
    char line[256] = {0};
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    while (std::fgetc(p) != EOF) {
    }
    const int status = pclose(p);
    const double after = ChildrenSeconds();
    std::remove(path.c_str());
    if (!got || status != 0) return -1;
    *printed = line;
    while (!printed->empty() && (printed->back() == '\n' || printed->back() == '\r')) printed->pop_back();
    return after - before;
}

// The result as Lua prints it: a whole number, or a string's length.
std::string OursAsText(const RValue& r) {
    if (RValue_Kind(r) == KIND_STRING) {
        const char* t = RValue_StringText(r);
        return std::to_string(t != nullptr ? std::strlen(t) : 0);
    }
    if (RValue_Kind(r) == KIND_REAL) return std::to_string(std::llround(r.val));
    return "<kind " + std::to_string(RValue_Kind(r)) + ">";
}

// The programs loaded as one game; false when they did not load.
bool LoadPrograms(const std::vector<Program>& programs, std::vector<int>* codes) {
    datafile::GameDataWriter w;
    w.declareBuiltinVariable("argument");  // (before the code that names it)
    w.addScript("scr_fib", w.addCode("qnl_Script_scr_fib", kFibScript));
    w.addScript("scr_fibb", w.addCode("qnl_Script_scr_fibb", kFibBuiltinArgScript));
    w.addScript("scr_argsum", w.addCode("qnl_Script_scr_argsum", kArgSumScript));
    w.instanceVariable("n");
    w.declareBuiltinVariable("x");  // the instance's position, not a variable of its own
    for (const Program& p : programs) codes->push_back(w.addCode(p.name, p.assembly));
    static std::vector<uint8_t> block;
    block = w.build();
    if (g_pGlobalObject != nullptr) FreeObject(g_pGlobalObject);
    g_pGlobalObject = nullptr;
    g_pGlobalScope = nullptr;
    VM_Init();
    Engine_Wire();
    // The built-in variables (x, argument0) the programs name.
    BuiltinVariables_Install();
    Variable_BuiltIn_Init();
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
    std::string out = g_ErrorOccurred ? "<error>" : OursAsText(result);
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    return out;
}

void BM_InterpreterVsLua(benchmark::State& state) {
    Silence();
    if (std::system("lua5.4 -v > /dev/null 2>&1") != 0) {
        state.SkipWithError("lua5.4 is not installed (scripts/install-deps.sh)");
        return;
    }
    const std::vector<Program> programs = Programs();
    std::vector<int> codes;
    CInstance* self = LoadForBenchmark(state, programs, &codes);
    if (self == nullptr) return;

    constexpr int kRounds = 3;
    struct Row {
        std::vector<double> ours, lua;
        std::string oursOut, luaOut;
    };
    std::vector<Row> rows(programs.size());
    const std::string path = "/tmp/runner_lua_bench_" + std::to_string(getpid()) + ".lua";
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            for (size_t i = 0; i < programs.size(); ++i) {
                const double start = ThreadCpuSeconds();
                rows[i].oursOut = RunOurs(codes[i], programs[i].needsSelf ? self : nullptr);
                rows[i].ours.push_back(ThreadCpuSeconds() - start);
                rows[i].lua.push_back(RunLua(programs[i].lua, path, &rows[i].luaOut));
            }
        }
    }
    auto minOf = [](std::vector<double> v) { return *std::min_element(v.begin(), v.end()); };
    auto medianOf = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("\nCPU ms, min / median of %d\n%-20s %17s %17s %13s  %s\n", kRounds, "program", "ours", "lua5.4",
                "ours/lua", "result");
    bool same = true;
    for (size_t i = 0; i < programs.size(); ++i) {
        const Row& r = rows[i];
        const bool ran = minOf(r.lua) >= 0;
        const bool match = ran && r.oursOut == r.luaOut;
        same = same && match;
        const double oMin = minOf(r.ours), oMed = medianOf(r.ours), lMin = minOf(r.lua), lMed = medianOf(r.lua);
        std::printf("%-20s %8.1f %8.1f %8.1f %8.1f %6.2f %6.2f  %s\n", programs[i].name, oMin * 1e3, oMed * 1e3,
                    lMin * 1e3, lMed * 1e3, ran ? oMin / lMin : 0.0, ran ? oMed / lMed : 0.0,
                    match ? r.oursOut.c_str() : ("MISMATCH ours " + r.oursOut + " lua " + r.luaOut).c_str());
        state.counters[std::string("ratio ") + programs[i].name] = ran ? oMed / lMed : 0.0;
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
BENCHMARK(BM_InterpreterProgram)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

}  // namespace
