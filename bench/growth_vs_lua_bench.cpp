// How the time of the data a game grows scales, beside the lua5.4 program on
// the same work in the same run: a map filled with N keys, a list of N
// numbers filled and sorted, an array written element after element, a
// string built by N appends, a grid of N cells cleared ten times, N
// priorities added and drained by delete_min (a binary heap in Lua), N
// inserts at the front of a list (table.insert at 1), N random cells of a
// 1000 x 1000 grid read and written, N stack pushes then pops, N
// instances created (a table of N records in Lua) and the game ended with
// them (ours only); each at N and 10N so that growth shows (10N over N). Ours runs as bytecode through
// the built-ins a game calls, timed around VM_Exec; Lua as a subprocess
// timed around the process. Both sides must compute the same result. Three
// runs of each; min and median are printed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "foundation/memory_manager.h"
#include "game_bench_support.h"
#include "lua_side.h"
#include "runner/engine_wire.h"
#include "runner/game_data_loader.h"
#include "runner/loop/room_switch.h"
#include "value/abi/runtime_error.h"
#include "value/rvalue.h"
#include "value/script_object.h"
#include "vm/code_object.h"
#include "vm/interpreter/vm_context.h"
#include "vm/script.h"
#include "world/code_chunks.h"
#include "world/header_chunk.h"

namespace {

// The name is both the printed label and the key Make compares. A name that Make does not list
// gets the ds_grid_clear program.
struct Shape {
    const char* name;
    int n;  // the smaller size; the larger is ten times it
};

// for (local.i = 0; local.i < n; ++local.i) { body }
std::string Loop(const std::string& label, int n, const std::string& body, const char* counter = "i") {
    // The counter has to be declared with .local by the caller. The body must leave the stack as
    // it found it, and the label must be unique within one program: "fill" also defines
    // "fill_done", which is why a second loop is called "drain".
    const std::string c = std::string("local.") + counter;
    return "push.i 0\nconv.i.v\npop.v.v " + c + "\n" + label + ":\npush.v " + c + "\npush.i " + std::to_string(n) +
           "\ncmp.i.v lt\nbf " + label + "_done\n" + body + "push.v " + c + "\npush.i 1\nadd.i.v\npop.v.v " + c +
           "\nb " + label + "\n" + label + "_done:\n";
}

// Pushes a constant in the v form, the one in which these programs hand arguments to built-ins and
// store locals.
std::string Int(int v) { return "push.i " + std::to_string(v) + "\nconv.i.v\n"; }

// Result into local.r, the structure destroyed, local.r returned.
std::string KeepDestroyReturn(const char* destroy, const char* local) {
    // Expects the result on top of the stack. It is parked in local.r first, so the structure's id
    // can be pushed for the destroy call; popz then drops what that call returns. Without the
    // destroy, repeated runs would pile up structures in the same game.
    return std::string("pop.v.v local.r\npush.v local.") + local + "\ncall.i " + destroy +
           "(argc=1)\npopz.v\npush.v local.r\nret.v";
}

// The same work twice: assembly that goes into the game file, and a script for the Lua process.
// Both must end in the same printed value, or the row is reported as a mismatch.
struct Program {
    std::string assembly;
    std::string lua;
};

Program Make(const std::string& shape, int n) {
    // In the assembly below, arguments are pushed last one first, so a structure's id comes right
    // before the call. For ds_map_add the order is value, key, map.
    const std::string N = std::to_string(n);
    // The result is the number of keys, n on both sides. Lua has no size call for a hash part, so
    // it counts the keys it had not yet seen.
    if (shape == "ds_map_add") {
        // Keys i + 0.5 keep Lua's table in its hash part, as a map is.
        return {".local m\n.local i\n.local r\ncall.i ds_map_create(argc=0)\npop.v.v local.m\n" +
                    Loop("fill", n,
                         "push.v local.i\npush.v local.i\npush.d 0.5\nadd.d.v\npush.v local.m\n"
                         "call.i ds_map_add(argc=3)\npopz.v\n") +
                    "push.v local.m\ncall.i ds_map_size(argc=1)\n" + KeepDestroyReturn("ds_map_destroy", "m"),
                "local t, c = {}, 0\nfor i = 0, " + N +
                    " - 1 do\n  local k = i + 0.5\n  if t[k] == nil then c = c + 1 end\n  t[k] = i\nend\nprint(c)\n"};
    }
    // Multiplying by 7919 modulo 1000003 gives unsorted input: i = 126 yields 997794 and i = 127
    // wraps round to 5710. The 1 passed to the sort asks for ascending order, as table.sort gives.
    // The middle element is the result; Lua adds 1 to the position because its table starts at 1.
    if (shape == "ds_list_sort") {
        return {".local l\n.local i\n.local r\ncall.i ds_list_create(argc=0)\npop.v.v local.l\n" +
                    Loop("fill", n,
                         "push.v local.i\npush.i 7919\nmul.i.v\npush.i 1000003\nmod.i.v\npush.v local.l\n"
                         "call.i ds_list_add(argc=2)\npopz.v\n") +
                    "push.i 1\nconv.i.v\npush.v local.l\ncall.i ds_list_sort(argc=2)\npopz.v\n" + Int(n / 2) +
                    "push.v local.l\ncall.i ds_list_find_value(argc=2)\n" + KeepDestroyReturn("ds_list_destroy", "l"),
                "local t = {}\nfor i = 0, " + N + " - 1 do\n  t[#t + 1] = (i * 7919) % 1000003\nend\n"
                "table.sort(t)\nprint(t[" + std::to_string(n / 2) + " + 1])\n"};
    }
    // With no equal priorities there are no ties, so two correct queues must drain in the same
    // order. The checksum shows that order: values 1 then 2 give 1 * 31 + 2 = 33, while 2 then 1
    // give 63.
    if (shape == "ds_priority add, delete_min") {
        // Distinct priorities (7919 is invertible modulo the prime), drained
        // into an order-sensitive checksum.
        return {".local p\n.local i\n.local s\n.local r\ncall.i ds_priority_create(argc=0)\npop.v.v local.p\n" +
                    Loop("fill", n,
                         "push.v local.i\npush.i 7919\nmul.i.v\npush.i 1000003\nmod.i.v\npush.v local.i\n"
                         "push.v local.p\ncall.i ds_priority_add(argc=3)\npopz.v\n") +
                    Int(0) + "pop.v.v local.s\n" +
                    Loop("drain", n,
                         "push.v local.s\npush.i 31\nmul.i.v\npush.v local.p\ncall.i ds_priority_delete_min(argc=1)\n"
                         "add.v.v\npush.i 1000003\nmod.i.v\npop.v.v local.s\n") +
                    "push.v local.s\n" + KeepDestroyReturn("ds_priority_destroy", "p"),
                "local h, c = {}, 0\n"
                "local function push(k, v)\n  c = c + 1\n  local i = c\n  h[i] = {k, v}\n"
                "  while i > 1 do\n    local up = i // 2\n    if h[up][1] <= k then break end\n"
                "    h[i], h[up] = h[up], h[i]\n    i = up\n  end\nend\n"
                "local function pop()\n  local top = h[1]\n  h[1] = h[c]\n  h[c] = nil\n  c = c - 1\n  local i = 1\n"
                "  while true do\n    local l, r, m = 2 * i, 2 * i + 1, i\n"
                "    if l <= c and h[l][1] < h[m][1] then m = l end\n"
                "    if r <= c and h[r][1] < h[m][1] then m = r end\n"
                "    if m == i then break end\n    h[i], h[m] = h[m], h[i]\n    i = m\n  end\n  return top[2]\nend\n"
                "for i = 0, " + N + " - 1 do push((i * 7919) % 1000003, i) end\n"
                "local s = 0\nfor i = 0, " + N + " - 1 do s = (s * 31 + pop()) % 1000003 end\nprint(s)\n"};
    }
    // Front inserts leave the list in reverse, so position p holds n - 1 - p. For n = 20000 the
    // position read is 6666 and the value 13333, which an append by mistake would not give.
    if (shape == "ds_list_insert at 0") {
        return {".local l\n.local i\n.local r\ncall.i ds_list_create(argc=0)\npop.v.v local.l\n" +
                    Loop("fill", n, "push.v local.i\n" + Int(0) + "push.v local.l\ncall.i ds_list_insert(argc=3)\npopz.v\n") +
                    Int(n / 3) + "push.v local.l\ncall.i ds_list_find_value(argc=2)\n" +
                    KeepDestroyReturn("ds_list_destroy", "l"),
                "local t = {}\nfor i = 0, " + N + " - 1 do table.insert(t, 1, i) end\nprint(t[" + std::to_string(n / 3) +
                    " + 1])\n"};
    }
    // From q = 1 the first step gives 13448, hence x = 448 and y = 13. The second modulo on y is
    // needed because q can be as large as 1000002, whose thousands are 1000, one past the last
    // row. The result is the last cell touched, which also carries the sums of earlier visits to
    // it. Lua fills its table with zeros first, to match a new grid.
    if (shape == "ds_grid get, set random cells") {
        // A 1000 x 1000 grid; cells picked by a small congruential sequence.
        return {".local g\n.local i\n.local q\n.local x\n.local y\n.local r\n" + Int(1000) + Int(1000) +
                    "call.i ds_grid_create(argc=2)\npop.v.v local.g\n" + Int(1) + "pop.v.v local.q\n" +
                    Loop("touch", n,
                         "push.v local.q\npush.i 1103\nmul.i.v\npush.i 12345\nadd.i.v\npush.i 1000003\nmod.i.v\n"
                         "pop.v.v local.q\npush.v local.q\npush.i 1000\nmod.i.v\npop.v.v local.x\n"
                         "push.v local.q\npush.i 1000\ndiv.i.v\npush.i 1000\nmod.i.v\npop.v.v local.y\n"
                         "push.v local.i\npush.v local.x\npush.v local.y\npush.v local.g\n"
                         "call.i ds_grid_get(argc=3)\nadd.v.v\npush.i 1000003\nmod.i.v\n"
                         "push.v local.x\npush.v local.y\npush.v local.g\ncall.i ds_grid_set(argc=4)\npopz.v\n") +
                    "push.v local.x\npush.v local.y\npush.v local.g\ncall.i ds_grid_get(argc=3)\n" +
                    KeepDestroyReturn("ds_grid_destroy", "g"),
                "local t = {}\nfor k = 0, 999999 do t[k] = 0 end\nlocal q, x, y = 1, 0, 0\n"
                "for i = 0, " + N + " - 1 do\n  q = (q * 1103 + 12345) % 1000003\n  x = q % 1000\n"
                "  y = (q // 1000) % 1000\n  local k = x * 1000 + y\n  t[k] = (t[k] + i) % 1000003\nend\n"
                "print(t[x * 1000 + y])\n"};
    }
    // The checksum depends on last-in, first-out order: for n = 3 the pops 2, 1, 0 give 2, then
    // 63, then 1953. Lua tracks the height in c instead of asking for the table's length at each
    // step.
    if (shape == "ds_stack push, pop") {
        return {".local st\n.local i\n.local s\n.local r\ncall.i ds_stack_create(argc=0)\npop.v.v local.st\n" +
                    Loop("fill", n, "push.v local.i\npush.v local.st\ncall.i ds_stack_push(argc=2)\npopz.v\n") +
                    Int(0) + "pop.v.v local.s\n" +
                    Loop("drain", n,
                         "push.v local.s\npush.i 31\nmul.i.v\npush.v local.st\ncall.i ds_stack_pop(argc=1)\n"
                         "add.v.v\npush.i 1000003\nmod.i.v\npop.v.v local.s\n") +
                    "push.v local.s\n" + KeepDestroyReturn("ds_stack_destroy", "st"),
                "local t, c = {}, 0\nfor i = 0, " + N + " - 1 do c = c + 1; t[c] = i end\n"
                "local s = 0\nfor i = 0, " + N + " - 1 do local v = t[c]; t[c] = nil; c = c - 1; s = (s * 31 + v) % 1000003 end\n"
                "print(s)\n"};
    }
    // The first push is the value and the second, converted to an integer, the index. The array
    // starts out unset and grows by one element per round. The last element, n - 1, is returned;
    // there is no structure to destroy, so KeepDestroyReturn is not used.
    if (shape == "array a[i] = i") {
        return {".local a\n.local i\n" + Loop("fill", n, "push.v local.i\npush.v local.i\nconv.v.i\npop.v.v local.a[]\n") +
                    "push.i " + std::to_string(n - 1) + "\npush.v local.a[]\nret.v",
                "local a = {}\nfor i = 0, " + N + " - 1 do\n  a[i] = i\nend\nprint(a[" + N + " - 1])\n"};
    }
    // Ours returns the whole string while Lua prints its length, so the comparison relies on
    // AsLuaPrints giving a string result in that same form.
    if (shape == "s += \"x\"") {
        return {".local s\n.local i\npush.s \"\"\nconv.s.v\npop.v.v local.s\n" +
                    Loop("fill", n, "push.v local.s\npush.s \"x\"\nconv.s.v\nadd.v.v\npop.v.v local.s\n") +
                    "push.v local.s\nret.v",
                "local s = \"\"\nfor i = 0, " + N + " - 1 do\n  s = s .. \"x\"\nend\nprint(#s)\n"};
    }
    // The instances are left alive on purpose: the caller times GameEnd with them still in the
    // room. A second run in the same game would count the earlier ones too, so these rows need a
    // fresh game each time.
    if (shape == "instance_create_depth") {
        // Object 0 of the game; instance_number of it comes back.
        return {".local i\n" +
                    Loop("make", n,
                         "push.i 0\nconv.i.v\npush.i 0\nconv.i.v\npush.v local.i\npush.v local.i\n"
                         "call.i instance_create_depth(argc=4)\npopz.v\n") +
                    "push.i 0\nconv.i.v\ncall.i instance_number(argc=1)\nret.v",
                "local t = {}\nfor i = 0, " + N +
                    " - 1 do\n  local id = 100001 + i\n  t[id] = {x = i, y = i, depth = 0, id = id}\nend\n"
                    "local c = 0\nfor _ in pairs(t) do c = c + 1 end\nprint(c)\n"};
    }
    // ds_grid_clear: a grid 1000 wide, cleared ten times; its last cell read.
    const int h = n / 1000;
    // For n = 100000 the grid is 1000 by 100. The clears write 0 to 9 in turn, so the last cell
    // must read 9. Sizes have to be multiples of 1000, or the grid would have fewer cells than
    // Lua's table.
    return {".local g\n.local k\n.local r\n" + Int(h) + Int(1000) + "call.i ds_grid_create(argc=2)\npop.v.v local.g\n" +
                Loop("clear", 10, "push.v local.k\npush.v local.g\ncall.i ds_grid_clear(argc=2)\npopz.v\n", "k") +
                Int(h - 1) + Int(999) + "push.v local.g\ncall.i ds_grid_get(argc=3)\n" +
                KeepDestroyReturn("ds_grid_destroy", "g"),
            "local t = {}\nfor k = 0, 9 do\n  for j = 1, " + N + " do t[j] = k end\nend\nprint(t[" + N + "])\n"};
}

// Each entry makes two rows, n and 10n. The instance entry must stay last, because the rows from
// kInstanceShape on are run in games of their own.
const Shape kShapes[] = {
    {"ds_map_add", 100000},  {"ds_list_sort", 100000},  {"array a[i] = i", 100000},
    {"ds_grid_clear", 100000}, {"s += \"x\"", 10000},
    {"ds_priority add, delete_min", 20000}, {"ds_list_insert at 0", 20000},
    {"ds_grid get, set random cells", 100000}, {"ds_stack push, pop", 100000},
    {"instance_create_depth", 10000},
};
// An index into kShapes, to be changed whenever an entry is added before it. The instance rows are
// then 2 * 9 = 18 and 19.
constexpr size_t kInstanceShape = 9;  // its rows are the last two

// Times gather one per run, in seconds; the output texts are overwritten, so the last run's are
// the ones compared.
struct Measured {
    std::vector<double> ours, lua;
    std::string oursOut, luaOut;
};

// An empty list gives 0, which avoids reading through the end iterator.
double Min(std::vector<double> v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
// Takes a copy because it sorts. Of three runs it returns the second; of an even number, the upper
// of the two middle values.
double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs one code entry and returns the seconds spent in VM_Exec alone; turning the result into text
// and freeing it fall outside the clock.
double Run(int code, std::string* out) {
    CCode c(code, 0);
    RValue result = RValue_Real(0);
    // Cleared first, so that an error left by an earlier program is not charged to this one.
    g_ErrorOccurred = false;
    const auto start = std::chrono::steady_clock::now();
    VM_Exec(&c, nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
    const auto end = std::chrono::steady_clock::now();
    *out = g_ErrorOccurred ? "<error>" : AsLuaPrints(result);
    // Freed after the text has been taken from it, since a string result owns memory.
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    return std::chrono::duration<double>(end - start).count();
}

void BM_GrowthVsLua(benchmark::State& state) {
    Silence();
    if (!LuaInstalled()) {
        state.SkipWithError("lua5.4 is not installed (scripts/install-deps.sh)");
        return;
    }
    // The memory manager's pools on, as the runner's start-up has them.
    MemoryManagerInit();
    constexpr int kRuns = 3;
    std::vector<Program> programs;
    std::vector<std::string> labels;
    datafile::GameDataWriter w;
    AddPlainObjectAndRoom(w);
    // Runs parallel to programs and labels: even positions hold size N, the odd one after it 10N.
    // The growth figures below depend on this pairing.
    std::vector<int> codes;
    for (const Shape& s : kShapes) {
        for (int n : {s.n, s.n * 10}) {
            programs.push_back(Make(s.name, n));
            labels.push_back(std::string(s.name) + " " + std::to_string(n));
            codes.push_back(w.addCode("growth_" + std::to_string(codes.size()), programs.back().assembly));
        }
    }
    // Built once and kept unchanged; every start works on its own copy.
    const std::vector<uint8_t> file = w.build();
    const size_t firstInstanceRow = kInstanceShape * 2;
    std::vector<Measured> rows(programs.size());
    // Index 0 is for the smaller instance count, index 1 for the larger.
    std::vector<double> gameEnd[2];
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            for (size_t i = 0; i < programs.size(); ++i) {
                // Each instance count in a game of its own, ended after it.
                const bool instances = i >= firstInstanceRow;
                // Rows 0 to 17 share the game started at row 0, while rows 18 and 19 start one
                // each: three starts per run, nine in all.
                if ((i == 0 || instances) && !StartBytecodeGameFrom(file)) {
                    state.SkipWithError("the game did not start");
                    return;
                }
                rows[i].ours.push_back(Run(codes[i], &rows[i].oursOut));
                if (instances) {
                    // GameEnd is timed apart from the program, so creating the instances and
                    // ending the game with them show as separate figures.
                    const auto start = std::chrono::steady_clock::now();
                    GameEnd();
                    const auto end = std::chrono::steady_clock::now();
                    gameEnd[i - firstInstanceRow].push_back(std::chrono::duration<double>(end - start).count());
                }
                // Row 17 is the last user of the shared game, so it is released there, before row
                // 18 starts another. An instance row releases its own game straight away.
                if (i + 1 == firstInstanceRow || instances) ForgetGame();
                // Lua runs right after ours for the same row, so both meet similar conditions on
                // the machine.
                rows[i].lua.push_back(RunLua(programs[i].lua, &rows[i].luaOut));
            }
        }
    }
    std::printf("\n%-30s %11s %11s %11s %11s %9s %10s %10s  %s\n", "shape N", "ours min", "ours med", "lua min",
                "lua med", "ours/lua", "ours 10N/N", "lua 10N/N", "result");
    bool same = true;
    for (size_t i = 0; i < programs.size(); ++i) {
        const Measured& m = rows[i];
        // A negative Lua time counts as a mismatch even if the texts agree.
        const bool match = Min(m.lua) >= 0 && m.oursOut == m.luaOut;
        same = same && match;
        std::string growthOurs, growthLua;
        // Odd rows hold 10N, so the row before is the same shape at N. Time in proportion to N
        // gives a ratio near 10, quadratic time one near 100.
        if (i % 2 == 1) {
            growthOurs = std::to_string(Median(m.ours) / Median(rows[i - 1].ours)).substr(0, 5);
            growthLua = std::to_string(Median(m.lua) / Median(rows[i - 1].lua)).substr(0, 5);
            state.counters["growth " + labels[i]] = Median(m.ours) / Median(rows[i - 1].ours);
        }
        std::printf("%-30s %9.1fms %9.1fms %9.1fms %9.1fms %9.2f %10s %10s  %s\n", labels[i].c_str(),
                    Min(m.ours) * 1e3, Median(m.ours) * 1e3, Min(m.lua) * 1e3, Median(m.lua) * 1e3,
                    Median(m.lua) > 0 ? Median(m.ours) / Median(m.lua) : 0.0, growthOurs.c_str(), growthLua.c_str(),
                    match ? m.oursOut.c_str() : ("MISMATCH ours " + m.oursOut + " lua " + m.luaOut).c_str());
        // A ratio above 1 means ours took longer; 0 stands in when there is no positive Lua time
        // to divide by.
        state.counters["ratio " + labels[i]] = Median(m.lua) > 0 ? Median(m.ours) / Median(m.lua) : 0.0;
    }
    for (int k = 0; k < 2; ++k) {
        // Cuts off "instance_create_depth" and the space after it, 21 + 1 characters, leaving the
        // count, such as "10000". Renaming the shape means changing this number.
        const std::string label = "game end with " + labels[firstInstanceRow + k].substr(22);
        std::printf("%-30s %9.1fms %9.1fms %11s %11s %9s %10s\n", label.c_str(), Min(gameEnd[k]) * 1e3,
                    Median(gameEnd[k]) * 1e3, "-", "-", "-",
                    k == 1 ? std::to_string(Median(gameEnd[1]) / Median(gameEnd[0])).substr(0, 5).c_str() : "");
    }
    std::fflush(stdout);
    // Reported after the table is printed, so the row that differs can still be read there.
    if (!same) state.SkipWithError("ours and Lua computed different results");
}
// One iteration is enough, as the body repeats its runs itself. The time the library reports
// covers the whole comparison, Lua included; the figures to read are the table and the counters.
BENCHMARK(BM_GrowthVsLua)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
