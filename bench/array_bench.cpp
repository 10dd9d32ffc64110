// array_copy and array_equals on 1,000,000 reals against lua5.4: table.move
// of 1,000,000 numbers into a table of that size, and a loop comparing two
// such tables element by element. Lua times its own operations with
// os.clock (its start-up and the filling of its tables are not counted);
// ours are timed around the built-ins' routines with the same CPU clock.
// Both sides fill their destination first, so neither grows while it is
// timed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <time.h>
#include <unistd.h>

#include "builtins/math/array_builtins.h"
#include "value/rvalue.h"
#include "value/rvalue_array.h"

namespace {

constexpr int kCount = 1000000;
constexpr int kRepeats = 20;

// An array of kCount reals at the combined indices 0 .. kCount - 1.
RValue MakeReals(double scale) {
    RValue a;
    a.v64 = 0;
    a.flags = 0;
    a.kind = KIND_UNDEFINED;
    for (int i = kCount - 1; i >= 0; --i) {
        const RValue v = RValue_Real(i * scale);
        RValue_SetIndexed(&a, &v, i);
    }
    return a;
}

RValue Counted(const RValue& v) {
    RValue copy;
    ValueCopy(&copy, &v);
    return copy;
}

// Lua's timings in seconds per operation, {move, compare}; negative when
// lua5.4 could not run.
std::pair<double, double> LuaTimes() {
    const std::string path = "/tmp/runner_array_bench_" + std::to_string(getpid()) + ".lua";
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return {-1, -1};
    std::fprintf(f,
                 "local n, reps = %d, %d\n"
                 "local a, b, c = {}, {}, {}\n"
                 "for i = 1, n do a[i] = (i - 1) * 0.5; b[i] = 0; c[i] = (i - 1) * 0.5 end\n"
                 "local t = os.clock()\n"
                 "for r = 1, reps do table.move(a, 1, n, 1, b) end\n"
                 "local move = (os.clock() - t) / reps\n"
                 "local function equal(x, y)\n"
                 "  if #x ~= #y then return false end\n"
                 "  for i = 1, #x do if x[i] ~= y[i] then return false end end\n"
                 "  return true\n"
                 "end\n"
                 "local same = true\n"
                 "t = os.clock()\n"
                 "for r = 1, reps do same = equal(a, c) and same end\n"
                 "local compare = (os.clock() - t) / reps\n"
                 "print(string.format('%%.9f %%.9f %%s %%s', move, compare, tostring(same), tostring(b[n] == a[n])))\n",
                 kCount, kRepeats);
    std::fclose(f);
    const std::string command = "lua5.4 " + path;
    FILE* p = popen(command.c_str(), "r");
    double move = -1, compare = -1;
    char same[8] = {0}, moved[8] = {0};
    if (p != nullptr) {
        if (std::fscanf(p, "%lf %lf %7s %7s", &move, &compare, same, moved) != 4) move = compare = -1;
        pclose(p);
    }
    std::remove(path.c_str());
    if (std::string(same) != "true" || std::string(moved) != "true") return {-1, -1};
    return {move, compare};
}

// The process's CPU time, the clock that Lua's os.clock reads, so that time
// the machine gives to other processes counts on neither side.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

void BM_ArrayCopyAndEqualsVsLua(benchmark::State& state) {
    if (std::system("lua5.4 -v > /dev/null 2>&1") != 0) {
        state.SkipWithError("lua5.4 is not installed (scripts/install-deps.sh)");
        return;
    }
    RValue src = MakeReals(0.5);
    RValue dest = MakeReals(0.0);
    RValue same = MakeReals(0.5);
    double copyTime = 0, equalsTime = 0;
    bool equal = true;
    for (auto _ : state) {
        double start = CpuSeconds();
        for (int r = 0; r < kRepeats; ++r) {
            RValue args[5] = {Counted(dest), RValue_Real(0), Counted(src), RValue_Real(0), RValue_Real(kCount)};
            RValue result = RValue_Real(0);
            F_ArrayCopy(result, nullptr, nullptr, 5, args);
            RValue_Free(&args[0]);
            RValue_Free(&args[2]);
        }
        copyTime = (CpuSeconds() - start) / kRepeats;
        start = CpuSeconds();
        for (int r = 0; r < kRepeats; ++r) {
            RValue args[2] = {Counted(src), Counted(same)};
            RValue result = RValue_Real(0);
            F_ArrayEquals(result, nullptr, nullptr, 2, args);
            equal = equal && result.val == 1.0;
            RValue_Free(&args[0]);
            RValue_Free(&args[1]);
        }
        equalsTime = (CpuSeconds() - start) / kRepeats;
    }
    const RValue* last = Array_FindElement(&dest, kCount - 1);
    const bool copied = last != nullptr && last->val == (kCount - 1) * 0.5;
    const auto [luaMove, luaCompare] = LuaTimes();
    std::printf("\n%-28s %12s %12s %10s\n", "1,000,000 reals", "ours (ms)", "lua5.4 (ms)", "ours/lua");
    std::printf("%-28s %12.2f %12.2f %10.2f\n", "array_copy / table.move", copyTime * 1e3, luaMove * 1e3,
                luaMove > 0 ? copyTime / luaMove : 0.0);
    std::printf("%-28s %12.2f %12.2f %10.2f\n", "array_equals / compare loop", equalsTime * 1e3, luaCompare * 1e3,
                luaCompare > 0 ? equalsTime / luaCompare : 0.0);
    std::fflush(stdout);
    state.counters["copy ratio"] = luaMove > 0 ? copyTime / luaMove : 0.0;
    state.counters["equals ratio"] = luaCompare > 0 ? equalsTime / luaCompare : 0.0;
    RValue_Free(&src);
    RValue_Free(&dest);
    RValue_Free(&same);
    if (!equal || !copied) state.SkipWithError("array_copy or array_equals gave a wrong answer");
    if (luaMove < 0) state.SkipWithError("lua5.4 did not run the comparison");
}
BENCHMARK(BM_ArrayCopyAndEqualsVsLua)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
