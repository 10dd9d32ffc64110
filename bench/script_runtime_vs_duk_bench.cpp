// The script object runtime against the duk program (an ES5 interpreter) on
// the same small programs: property get/put, calls of function values, a
// comparator sort, split and join, a global replace, a JSON round trip of
// about 1 MB, throw and catch, and for-in. Ours run as object-mode bytecode
// through VM_Exec; duk runs a script file the bench writes, timed by the wall
// clock around the process (its start-up included). Both must print the same
// whole number.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "datafile/script_assembly.h"
#include "foundation/memory_manager.h"
#include "game_bench_support.h"
#include "runner/game_data_loader.h"
#include "runner/script_runtime_links.h"
#include "value/abi/runtime_error.h"
#include "value/garbage_collector.h"
#include "value/rvalue.h"
#include "value/script/runtime_state.h"
#include "value/script_object.h"
#include "vm/code_object.h"
#include "vm/interpreter/vm_context.h"
#include "vm/script.h"
#include "world/header_chunk.h"
#include "runner/engine_wire.h"

namespace {

using namespace script_test;

// One program in two forms: the assembly returns its result and the js prints it. The two must be
// changed together, since the results are compared as text. The name also serves as the code
// entry's name and as part of the counter names.
struct Snippet {
    const char* name;
    std::string assembly;
    std::string js;
};

// for (var v = 0; v < limit; v++) body
std::string Loop(const std::string& v, double limit, const std::string& body)
{
    // The labels come from the variable's name (top_i, end_i), so two loops in one snippet need
    // different variables, as with i and k below.
    const std::string top = "top_" + v;
    const std::string end = "end_" + v;
    // The test comes first, so a limit of 0 runs the body no times. The body must leave the stack
    // as it found it, which is why the snippets drop unused call results with popz.v.
    return Num(0) + Store(v) + top + ":\n" + Local(v) + Num(limit) + "cmp.v.v lt\nbf " + end + "\n" + body +
           Local(v) + Num(1) + "add.v.v\n" + Store(v) + "b " + top + "\n" + end + ":\n";
}

// Leaves the global scope on the stack as the `this` value of a call.
std::string This() { return "call.i @@GlobalScope@@(argc=0)\n"; }

std::string CallValue(const std::string& callee, std::initializer_list<std::string> args)
{
    std::string code;
    // Arguments are emitted last to first, then `this`, then the callee. For one argument s that
    // gives the code of s, the scope call, the code of f and call.v with argc=1: the count leaves
    // out both `this` and the callee.
    for (auto it = args.end(); it != args.begin();) code += *--it;
    return code + This() + callee + "call.v (argc=" + std::to_string(args.size()) + ")\n";
}

// Script indices of the functions the snippets call.
constexpr int kIncrement = 0;
// The two indices follow the order of the AddFunction calls in the benchmark, increment first and
// compare second. Swapping those calls without changing these would make the snippets call the
// wrong function.
constexpr int kCompare = 1;

// Builds the pairs of programs. Each does its work in a loop and ends in one whole number that
// depends on all the steps, so a wrong step shows in the result. The text of 20,000 words is
// shared by the split and replace snippets, and its building counts in their times.
std::vector<Snippet> Snippets()
{
    // parts = ["w0", "w1", ..., "w9", "w0", ...] joined by "," (20000 words)
    const std::string words = Call("@@NewArray@@", {}) + Store("parts") +
                              Loop("i", 20000, Method(Local("parts"), "push", {Str("w") + Local("i") + Num(10) +
                                                                                   "mod.v.v\nadd.v.v form 1\n"}) +
                                                   "popz.v\n") +
                              Method(Local("parts"), "join", {Str(",")}) + Store("s");
    // Each word has 2 characters, so s has 20000 * 2 + 19999 commas = 59999. Splitting and joining
    // keeps that length, and 20 rounds give 1199980; replacing each w by ab adds 20000, so 20
    // rounds give 20 * 79999 = 1599980.
    const std::string wordsJs =
        "var parts = []; for (var i = 0; i < 20000; i++) parts.push('w' + (i % 10)); var s = parts.join(',');\n";
    // A member read pushes the key and then the object; a member write pushes the value, the key
    // and then the object. Adds that join a string carry form 1, number adds do not. In
    // throw/catch the body throws on every pass, so the jump to next is not reached and the
    // handler adds the caught value: 0 + 1 + ... + 99999 = 4999950000. In for-in the 100 values
    // sum to 4950, and 5000 rounds give 24750000.
    return {
        {"property get/put",
         Call("@@NewObject@@", {Str("x"), Num(0)}) + Store("o") +
             Loop("i", 2000000, Prop(Local("o"), "x") + Num(1) + "add.v.v\n" + Local("o") + "pop.v.v obj.x\n") +
             Prop(Local("o"), "x") + "ret.v\n",
         "var o = {x: 0}; for (var i = 0; i < 2000000; i++) o.x = o.x + 1; print(o.x);\n"},
        {"callv",
         ScriptRef(kIncrement) + Store("f") + Num(0) + Store("s") +
             Loop("i", 500000, CallValue(Local("f"), {Local("s")}) + Store("s")) + Local("s") + "ret.v\n",
         "var f = function (a) { return a + 1; }; var s = 0; for (var i = 0; i < 500000; i++) s = f(s);\n"
         "print(s);\n"},
        {"comparator sort",
         Call("@@NewArray@@", {}) + Store("a") + Num(1) + Store("x") +
             Loop("i", 100000, Local("x") + Num(75) + "mul.v.v\n" + Num(74) + "add.v.v\n" + Num(65537) +
                                   "mod.v.v\n" + Store("x") + Method(Local("a"), "push", {Local("x")}) + "popz.v\n") +
             Method(Local("a"), "sort", {ScriptRef(kCompare)}) + "popz.v\n" + Num(0) + Local("a") +
             "push.v member.x\n" + Num(50000) + Local("a") + "push.v member.x\nadd.v.v\n" + Num(99999) +
             Local("a") + "push.v member.x\nadd.v.v\nret.v\n",
         "var a = []; var x = 1; for (var i = 0; i < 100000; i++) { x = (x * 75 + 74) % 65537; a.push(x); }\n"
         "a.sort(function (p, q) { return p - q; }); print(a[0] + a[50000] + a[99999]);\n"},
        {"split/join",
         words + Num(0) + Store("n") +
             Loop("k", 20, Local("n") +
                               Prop(Method(Method(Local("s"), "split", {Str(",")}), "join", {Str("-")}), "length") +
                               "add.v.v\n" + Store("n")) +
             Local("n") + "ret.v\n",
         wordsJs + "var n = 0; for (var k = 0; k < 20; k++) n = n + s.split(',').join('-').length; print(n);\n"},
        {"global replace",
         words + New(Global("RegExp"), {Str("w"), Str("g")}) + Store("re") + Num(0) + Store("n") +
             Loop("k", 20, Local("n") + Prop(Method(Local("s"), "replace", {Local("re"), Str("ab")}), "length") +
                               "add.v.v\n" + Store("n")) +
             Local("n") + "ret.v\n",
         wordsJs + "var re = new RegExp('w', 'g'); var n = 0;\n"
                   "for (var k = 0; k < 20; k++) n = n + s.replace(re, 'ab').length; print(n);\n"},
        {"1 MB JSON round trip",
         Call("@@NewArray@@", {}) + Store("items") +
             Loop("i", 20000,
                  Method(Local("items"), "push",
                         {Call("@@NewObject@@", {Str("id"), Local("i"), Str("name"), Str("item") + Local("i") +
                                                                                         "add.v.v form 1\n",
                                                 Str("tags"), Call("@@NewArray@@", {Num(1), Num(2), Num(3)}),
                                                 Str("ok"), "push.b true\nconv.b.v\n"})}) +
                      "popz.v\n") +
             Method(Global("JSON"), "parse", {Method(Global("JSON"), "stringify", {Local("items")})}) + Store("back") +
             Num(0) + Store("sum") + Prop(Local("back"), "length") + Store("count") +
             Loop("j", 20000, Local("sum") + Prop(Local("j") + Local("back") + "push.v member.x\n", "id") +
                                  "add.v.v\n" + Store("sum")) +
             Local("sum") + Local("count") + "add.v.v\nret.v\n",
         "var items = []; for (var i = 0; i < 20000; i++) items.push({id: i, name: 'item' + i, tags: [1, 2, 3], "
         "ok: true});\nvar back = JSON.parse(JSON.stringify(items)); var sum = 0;\n"
         "for (var j = 0; j < 20000; j++) sum += back[j].id; print(sum + back.length);\n"},
        {"throw/catch",
         Num(0) + Store("s") +
             Loop("i", 100000, TryHook("caught", "") + Throw(Local("i")) + TryUnhook() + "b next\ncaught:\n" +
                                   Store("e") + FinishCatch() + TryUnhook() + Local("s") + Local("e") +
                                   "add.v.v\n" + Store("s") + "next:\n") +
             Local("s") + "ret.v\n",
         "var s = 0; for (var i = 0; i < 100000; i++) { try { throw i; } catch (e) { s += e; } } print(s);\n"},
        {"for-in",
         Call("@@NewObject@@", {}) + Store("o") +
             Loop("i", 100, Local("i") + Str("k") + Local("i") + "add.v.v form 1\n" + Local("o") +
                                "pop.v.v member.x\n") +
             Num(0) + Store("s") +
             Loop("r", 5000, Call("@@ForInIterator@@", {Local("o")}) + Store("it") + "next_key:\n" +
                                 Call("@@ForInIteratorGetNext@@", {Local("it")}) + Store("k") +
                                 Call("@@typeof@@", {Local("k")}) + Str("undefined") + "cmp.v.v seq\nbt keys_done\n" +
                                 Local("s") + Local("k") + Local("o") + "push.v member.x\nadd.v.v\n" + Store("s") +
                                 "b next_key\nkeys_done:\n" + Call("@@ForInIteratorDelete@@", {Local("it")}) +
                                 "popz.v\n") +
             Local("s") + "ret.v\n",
         "var o = {}; for (var i = 0; i < 100; i++) o['k' + i] = i; var s = 0;\n"
         "for (var r = 0; r < 5000; r++) { for (var k in o) s += o[k]; } print(s);\n"},
    };
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// A running total over child processes that have ended and been waited for. One run's share is
// therefore the difference between a reading before it starts and one after pclose.
double ChildrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    // User and system time together, with the microseconds scaled to seconds.
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Runs duk on `source`; the wall time, or a negative time when it could not
// run; *cpu gets the process's CPU time. `printed` gets its first output line.
double RunDuk(const std::string& source, const std::string& path, std::string* printed, double* cpu)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return -1;
    std::fputs(source.c_str(), f);
    // Closing flushes the buffered text, so duk finds the whole program in the file.
    std::fclose(f);
    const std::string command = "duk " + path;
    const double cpuBefore = ChildrenCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    // popen goes through a shell, whose start counts in the wall time along with duk's own.
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return -1;
    char line[256] = {0};
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    // Reads the rest of the output to its end, so that duk can neither block on a full pipe nor be
    // cut off by an early close.
    while (std::fgetc(p) != EOF) {
    }
    // pclose waits for the process to end. Only after it do the end time and the children's CPU
    // total cover the whole run.
    const int status = pclose(p);
    const auto end = std::chrono::steady_clock::now();
    *cpu = ChildrenCpuSeconds() - cpuBefore;
    std::remove(path.c_str());
    // On failure *printed keeps its old text, so callers must look at the sign of the returned
    // time before using it. On success the line end is cut off, or the text would never equal
    // ours.
    if (!got || status != 0) return -1;
    *printed = line;
    while (!printed->empty() && (printed->back() == '\n' || printed->back() == '\r')) printed->pop_back();
    return Seconds(start, end);
}

std::string OursAsText(const RValue& r)
{
    // Script prints whole numbers without a decimal point, so the real is rounded and written the
    // same way: 2000000.0 becomes "2000000". Any other kind gives a text that cannot equal a
    // number, so it shows up as a mismatch.
    if (RValue_Kind(r) == KIND_REAL) return std::to_string(std::llround(r.val));
    return "<kind " + std::to_string(RValue_Kind(r)) + ">";
}

// Puts all the snippets into one game as code entries, loads it without starting a room, then runs
// each snippet here and in duk straight after, so that the two sides of a row meet a similar
// machine load. The results are compared only when all have run.
void BM_ScriptRuntimeVsDuk(benchmark::State& state)
{
    Silence();
    // A trial run through the shell, with its output thrown away. The exit status is also nonzero
    // when the shell cannot find duk.
    if (std::system("duk -e 'print(1)' > /dev/null 2>&1") != 0) {
        state.SkipWithError("duk is not installed (scripts/install-deps.sh)");
        return;
    }
    // The memory manager's pools on, as the runner's start-up has them.
    MemoryManagerInit();
    const std::vector<Snippet> snippets = Snippets();
    datafile::GameDataWriter w;
    ObjectMode(w);
    AddFunction(w, "increment", "push.v arg.0\npush.d 1\nconv.d.v\nadd.v.v\nret.v\n", 1);
    // Returns the first argument minus the second, so the sort is ascending. The values sorted are
    // remainders of 65537, from 0 to 65536, and their differences are exact.
    AddFunction(w, "compare", "push.v arg.0\npush.v arg.1\nsub.v.v\nret.v\n", 2);
    // codes[i] is the code entry of snippets[i]; the run below relies on the two lists having the
    // same order.
    std::vector<int> codes;
    for (const Snippet& s : snippets) codes.push_back(w.addCode(s.name, s.assembly));
    std::vector<uint8_t> block = w.build();
    // A global object left by an earlier game is freed and both pointers are cleared before
    // VM_Init, so that nothing goes on using the freed one.
    if (g_pGlobalObject != nullptr) FreeObject(g_pGlobalObject);
    g_pGlobalObject = nullptr;
    g_pGlobalScope = nullptr;
    VM_Init();
    ScriptRuntime_Install();
    Engine_Wire();
    // The steps run in this order, and the first to fail stops the rest.
    if (!HeaderScan(block.data(), block.size()) || !LoadGameDataChunks(block.data(), block.size()) ||
        !Script_Prepare()) {
        state.SkipWithError("the snippets did not load");
        return;
    }
    // Times are in seconds. A negative duk marks a run that failed, in which case dukOut says
    // nothing.
    struct Row {
        double ours, duk, oursCpu, dukCpu;
        std::string oursOut, dukOut;
    };
    // Each pass of the loop overwrites the rows, so the table shows the last pass.
    std::vector<Row> rows(snippets.size());
    // Read only now because the pointer was cleared above. The snippets belong to no instance, so
    // the global object stands in for both instance arguments of VM_Exec.
    CInstance* global = reinterpret_cast<CInstance*>(g_pGlobalObject);
    for (auto _ : state) {
        for (size_t i = 0; i < snippets.size(); ++i) {
            CCode code(codes[i], 0);
            RValue result = RValue_Real(0);
            // Cleared for each snippet, so that an error in one is not reported for the next.
            g_ErrorOccurred = false;
            const double cpuStart = ThreadCpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            VM_Exec(&code, global, global, &result, nullptr, 0, nullptr, nullptr);
            const auto end = std::chrono::steady_clock::now();
            rows[i].oursCpu = ThreadCpuSeconds() - cpuStart;
            rows[i].ours = Seconds(start, end);
            rows[i].oursOut = g_ErrorOccurred ? "<error>" : OursAsText(result);
            // The result is freed once its text is taken and before the collection. Both steps
            // come after the clocks are read, so this clean-up is not in our time, and the next
            // snippet does not start with this one's garbage.
            if (RValue_NeedsFree(result)) RValue_Free(&result);
            GC_Collect();
            // The process id keeps benchmarks running at the same time off each other's file. The
            // snippets can share the name because RunDuk removes the file after each run.
            const std::string path = "/tmp/runner_duk_bench_" + std::to_string(getpid()) + ".js";
            rows[i].duk = RunDuk(snippets[i].js, path, &rows[i].dukOut, &rows[i].dukCpu);
        }
    }
    // Wall times, and CPU times (steadier on a loaded machine).
    std::printf("\n%-22s %10s %10s %9s %10s %10s %9s  %s\n", "snippet", "ours (ms)", "duk (ms)", "ours/duk",
                "ours cpu", "duk cpu", "cpu ratio", "result");
    // One mismatch makes this false for good, but the whole table is still printed before the
    // benchmark is marked as failed.
    bool same = true;
    for (size_t i = 0; i < snippets.size(); ++i) {
        const Row& r = rows[i];
        // The time is tested as well as the text, since a failed run may have left an old text in
        // the row.
        const bool match = r.duk >= 0 && r.oursOut == r.dukOut;
        same = same && match;
        // A ratio below 1 means ours is faster: 0.05 s against 0.1 s prints 50.0, 100.0 and 0.50.
        // A failed or zero duk time prints 0.00 instead of dividing by it. The joined mismatch
        // text is a temporary that lives until the printf call is done.
        std::printf("%-22s %10.1f %10.1f %9.2f %10.1f %10.1f %9.2f  %s\n", snippets[i].name, r.ours * 1e3,
                    r.duk * 1e3, r.duk > 0 ? r.ours / r.duk : 0.0, r.oursCpu * 1e3, r.dukCpu * 1e3,
                    r.dukCpu > 0 ? r.oursCpu / r.dukCpu : 0.0,
                    match ? r.oursOut.c_str() : ("MISMATCH ours " + r.oursOut + " duk " + r.dukOut).c_str());
        // The same ratios as in the table, for the library's own report; there too 0 means that no
        // ratio could be formed.
        state.counters[std::string("ratio ") + snippets[i].name] = r.duk > 0 ? r.ours / r.duk : 0.0;
        state.counters[std::string("cpu ratio ") + snippets[i].name] = r.dukCpu > 0 ? r.oursCpu / r.dukCpu : 0.0;
    }
    // Puts the table out before the benchmark library writes its report line.
    std::fflush(stdout);
    // The rows hold plain text and numbers, so nothing here needs the game any more.
    ForgetGame();
    if (!same) state.SkipWithError("ours and duk computed different results");
}
// One pass is enough, since the snippets loop many times themselves. The time the library reports
// covers ours, duk and the collections together, so the comparison is in the table and the
// counters.
BENCHMARK(BM_ScriptRuntimeVsDuk)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
