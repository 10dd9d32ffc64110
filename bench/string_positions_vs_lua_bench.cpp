// Reading a string by character position, beside lua5.4 on the same
// algorithm: every position of an N-character string read once with
// string_char_at (compared with a letter), ord(string_char_at) (summed) and
// string_copy of 8 (compared with a text), against string.sub and
// string.byte; at N and 10N. Both sides are timed in processor time around
// their loop (ours on this thread around VM_Exec, Lua with os.clock around
// the loop alone). The UTF-8 rows read a text with two 2-byte
// letters in every ten (ours only: Lua's byte functions cannot read it by
// character). Three runs; min and median.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "foundation/memory_manager.h"
#include "game_bench_support.h"
#include "lua_side.h"
#include "value/abi/runtime_error.h"
#include "value/rvalue.h"
#include "vm/code_object.h"
#include "vm/interpreter/vm_context.h"

namespace {

struct Shape {
    const char* name;
    const char* base;  // ten characters, repeated
    std::string body;  // reads position local.i of local.s into local.c
    const char* lua;   // the same in Lua, or null
};

std::string CountIfEqual(const std::string& call, const std::string& text) {
    return call + "push.s \"" + text + "\"\nconv.s.v\ncmp.v.v eq\nbf skip\npush.v local.c\npush.i 1\nadd.i.v\n"
                  "pop.v.v local.c\nskip:\n";
}

const std::string kCharAt = "push.v local.i\npush.v local.s\ncall.i string_char_at(argc=2)\n";
const std::string kCopy8 = "push.i 8\nconv.i.v\npush.v local.i\npush.v local.s\ncall.i string_copy(argc=3)\n";

const Shape kShapes[] = {
    {"string_char_at", "abcdefghij", CountIfEqual(kCharAt, "e"), "if sub(s, i, i) == \"e\" then c = c + 1 end"},
    {"ord(string_char_at)", "abcdefghij",
     kCharAt + "call.i ord(argc=1)\npush.v local.c\nadd.v.v\npop.v.v local.c\n", "c = c + byte(s, i)"},
    {"string_copy 8", "abcdefghij", CountIfEqual(kCopy8, "efghijab"),
     "if sub(s, i, i + 7) == \"efghijab\" then c = c + 1 end"},
    {"UTF-8 string_char_at", "abcd\xC3\xA9" "fghi\xC4\xB5", CountIfEqual(kCharAt, "\xC3\xA9"), nullptr},
    {"UTF-8 string_copy 8", "abcd\xC3\xA9" "fghi\xC4\xB5", CountIfEqual(kCopy8, "\xC3\xA9" "fghi\xC4\xB5" "ab"), nullptr},
};

// local.s := the string; then for (i = 1; i <= n; ++i) body; returns local.c.
std::string Assembly(const Shape& shape, int n) {
    return ".local s\n.local i\n.local c\npush.i " + std::to_string(n / 10) + "\nconv.i.v\npush.s \"" + shape.base +
           "\"\nconv.s.v\ncall.i string_repeat(argc=2)\npop.v.v local.s\npush.i 0\nconv.i.v\npop.v.v local.c\n"
           "push.i 1\nconv.i.v\npop.v.v local.i\nloop:\npush.v local.i\npush.i " + std::to_string(n) +
           "\ncmp.i.v le\nbf done\n" + shape.body + "push.v local.i\npush.i 1\nadd.i.v\npop.v.v local.i\nb loop\n"
           "done:\npush.v local.c\nret.v";
}

std::string Lua(const Shape& shape, int n) {
    return "local s = string.rep(\"" + std::string(shape.base) + "\", " + std::to_string(n / 10) +
           ")\nlocal c = 0\nlocal sub, byte = string.sub, string.byte\nlocal start = os.clock()\nfor i = 1, " +
           std::to_string(n) + " do\n  " + shape.lua + "\nend\nprint(c .. \" \" .. (os.clock() - start))\n";
}

double Min(std::vector<double> v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Our run: processor time of the whole code; making the string (one copy of
// its bytes) is small beside the loop.
double RunOurs(int code, std::string* out) {
    CCode c(code, 0);
    RValue result = RValue_Real(0);
    g_ErrorOccurred = false;
    const double start = ThreadCpuSeconds();
    VM_Exec(&c, nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
    const double end = ThreadCpuSeconds();
    *out = g_ErrorOccurred ? "<error>" : AsLuaPrints(result);
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    return end - start;
}

void BM_StringPositionsVsLua(benchmark::State& state) {
    Silence();
    const bool lua = LuaInstalled();
    MemoryManagerInit();
    constexpr int kRuns = 3;
    constexpr int kN = 100000;
    datafile::GameDataWriter w;
    AddPlainObjectAndRoom(w);
    struct Row {
        std::string label;
        const Shape* shape;
        int n;
        int code;
        std::vector<double> ours, theirs;
        std::string oursOut, luaOut;
    };
    std::vector<Row> rows;
    for (const Shape& s : kShapes) {
        for (int n : {kN, kN * 10}) {
            rows.push_back({std::string(s.name) + " " + std::to_string(n), &s, n,
                            w.addCode("positions_" + std::to_string(rows.size()), Assembly(s, n)), {}, {}, {}, {}});
        }
    }
    const std::vector<uint8_t> file = w.build();
    for (auto _ : state) {
        if (!StartBytecodeGameFrom(file)) {
            state.SkipWithError("the game did not start");
            return;
        }
        for (int run = 0; run < kRuns; ++run) {
            for (Row& r : rows) {
                r.ours.push_back(RunOurs(r.code, &r.oursOut));
                if (lua && r.shape->lua != nullptr) {
                    std::string printed;
                    if (RunLua(Lua(*r.shape, r.n), &printed) >= 0) {
                        const size_t space = printed.find(' ');
                        r.luaOut = printed.substr(0, space);
                        r.theirs.push_back(space == std::string::npos ? 0 : std::stod(printed.substr(space + 1)));
                    }
                }
            }
        }
        ForgetGame();
    }
    std::printf("\n%-30s %11s %11s %11s %11s %9s %10s %10s  %s\n", "shape N", "ours min", "ours med", "lua min",
                "lua med", "ours/lua", "ours 10N/N", "lua 10N/N", "result");
    bool same = true;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        const bool hasLua = !r.theirs.empty();
        const bool match = !hasLua || r.oursOut == r.luaOut;
        same = same && match;
        std::string growthOurs = "", growthLua = "";
        if (i % 2 == 1) {
            growthOurs = std::to_string(Median(r.ours) / Median(rows[i - 1].ours)).substr(0, 5);
            if (hasLua) growthLua = std::to_string(Median(r.theirs) / Median(rows[i - 1].theirs)).substr(0, 5);
            state.counters["growth " + r.label] = Median(r.ours) / Median(rows[i - 1].ours);
        }
        const double ratio = hasLua && Median(r.theirs) > 0 ? Median(r.ours) / Median(r.theirs) : 0.0;
        if (hasLua) state.counters["ratio " + r.label] = ratio;
        std::printf("%-30s %9.1fms %9.1fms %9.1fms %9.1fms %9.2f %10s %10s  %s\n", r.label.c_str(), Min(r.ours) * 1e3,
                    Median(r.ours) * 1e3, Min(r.theirs) * 1e3, Median(r.theirs) * 1e3, ratio, growthOurs.c_str(),
                    growthLua.c_str(),
                    match ? r.oursOut.c_str() : ("MISMATCH ours " + r.oursOut + " lua " + r.luaOut).c_str());
    }
    std::fflush(stdout);
    if (!same) state.SkipWithError("ours and Lua computed different results");
}
BENCHMARK(BM_StringPositionsVsLua)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
