// Built-in calls from bytecode: results, reports and call stacks the same
// through the threaded loop and the handlers, whether the arguments lie
// 8-byte aligned on the stack or not (a 4-byte entry below them), with fewer
// arguments than the built-in reads, and with the profiler recording.
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "foundation/memory_manager.h"
#include "foundation/profile_sections.h"
#include "value/abi/builtin_direct.h"
#include "vm_both_loops.h"

namespace {

using namespace vm_fast_paths;
using BuiltinCallTest = VMFastPathsTest;

// "héllo wörld", made at run time (a string record of its own, released by
// the calls that take it), into local s.
const std::string kMakeText =
    ".local s\n.local r\npush.s \"h\xC3\xA9llo \"\nconv.s.v\npush.s \"w\xC3\xB6rld\"\nconv.s.v\nadd.v.v\n"
    "pop.v.v local.s\n";

std::string Int(int k) { return "pushi.e " + std::to_string(k) + "\nconv.i.v\n"; }

// Code between a 4-byte entry pushed under it and that entry popped again,
// so that every value the code pushes lies off 8-byte alignment; the code
// leaves its value in local r.
std::string Misaligned(const std::string& code) {
    return "pushi.e 7\n" + code + "popz.i\npush.v local.r\nret.v";
}
std::string Aligned(const std::string& code) { return code + "push.v local.r\nret.v"; }

// string_char_at(s, 2) + string_copy(s, 4, 5) + string(ord(string_char_at(s, 8)))
//   + string(string_length(s))
const std::string kStringWork =
    kMakeText + Int(2) + "push.v local.s\ncall.i string_char_at(argc=2)\n" + Int(5) + Int(4) +
    "push.v local.s\ncall.i string_copy(argc=3)\nadd.v.v\n" + Int(8) +
    "push.v local.s\ncall.i string_char_at(argc=2)\ncall.i ord(argc=1)\ncall.i string(argc=1)\nadd.v.v\n"
    "push.v local.s\ncall.i string_length(argc=1)\ncall.i string(argc=1)\nadd.v.v\npop.v.v local.r\n";

// string_char_at("abc") with a caller's "2" lying right above the argument.
const std::string kTooFew = ".local r\npush.s \"2\"\nconv.s.v\npush.s \"abc\"\nconv.s.v\n"
                            "call.i string_char_at(argc=1)\npop.v.v local.r\npopz.v\n";

// scr_fail(x): string_char_at(x, 1), one frame below the entry.
const char* kFail = "pushi.e 1\nconv.i.v\npushbltn.v argument0\ncall.i string_char_at(argc=2)\nret.v";
std::string CallFail(const std::string& argument) {
    return argument + "call.i scr_fail(argc=1)\npop.v.v local.r\n";
}
const std::string kArray = Int(1) + Int(3) + "call.i array_create(argc=2)\n";

// A program with the text its result must have, or a part its report must
// hold and a part of the call stack that report must hold (the text then one
// the result must not have, where it is given).
struct CallCase {
    Program program;
    std::string text;
    std::string error = "";
    std::string stack = "";
};

// Each case run by both loops (`both`, which expects their outcomes equal).
template <typename Both>
void ExpectCallCases(const std::vector<CallCase>& cases, Both both) {
    for (const CallCase& c : cases) {
        const Outcome o = both(c.program);
        if (c.error.empty()) {
            EXPECT_EQ(o.error, "") << c.program.name;
            EXPECT_EQ(o.text, c.text) << c.program.name;
            continue;
        }
        EXPECT_NE(o.error.find(c.error), std::string::npos) << c.program.name << ": " << o.error;
        EXPECT_NE(o.error.find(c.stack), std::string::npos) << c.program.name << ": " << o.error;
        if (!c.text.empty()) {
            EXPECT_NE(o.text, c.text) << c.program.name;
        }
    }
}

TEST_F(BuiltinCallTest, ResultsReportsAndCallStacksWhereverTheArgumentsLie) {
    const std::vector<CallCase> cases = {
        {{"string built-ins, aligned", Aligned(kStringWork)}, "\xC3\xA9lo w\xC3\xB6" "24611"},
        {{"string built-ins, off alignment", Misaligned(kStringWork)}, "\xC3\xA9lo w\xC3\xB6" "24611"},
        // the built-in reads no further than the call pushed: the missing
        // index is undefined, not the caller's "2" above it (which gives "b")
        {{"too few arguments, aligned", Aligned(kTooFew)}, "b", "string_char_at"},
        {{"too few arguments, off alignment", Misaligned(kTooFew)}, "b", "string_char_at"},
        {{"a failing built-in, aligned", Aligned(".local r\n" + CallFail(kArray)), {{"scr_fail", kFail}}},
         "",
         "string_char_at",
         "called from - string_char_at\ncalled from - qnl_Script_scr_fail\ncalled from - entry"},
        // (a script's frame needs the stack 8-byte aligned: the call from
        // off alignment is the built-in's own)
        {{"a failing built-in, off alignment",
          Misaligned(".local r\n" + Int(1) + kArray + "call.i string_char_at(argc=2)\npop.v.v local.r\n")},
         "",
         "string_char_at",
         "called from - string_char_at\ncalled from - entry"},
    };
    ExpectCallCases(cases, [this](const Program& p) { return Both(p); });
}

// A grid and a stack holding the made string: r = ds_grid_get(g, 1, 1) +
// string(ds_stack_pop(st)) + ds_stack_pop(st) + string(ds_list_size(l)),
// the structures destroyed after (which releases what they still hold).
const std::string kDsWork =
    kMakeText + ".local g\n.local st\n.local l\n" + Int(2) + Int(3) +
    "call.i ds_grid_create(argc=2)\npop.v.v local.g\npush.v local.s\n" + Int(1) + Int(1) +
    "push.v local.g\ncall.i ds_grid_set(argc=4)\npopz.v\ncall.i ds_stack_create(argc=0)\npop.v.v local.st\n" +
    Int(5) + "push.v local.s\npush.v local.st\ncall.i ds_stack_push(argc=3)\npopz.v\n"
    "call.i ds_list_create(argc=0)\npop.v.v local.l\n" +
    Int(1) + Int(1) + "push.v local.g\ncall.i ds_grid_get(argc=3)\n" + "push.v local.st\ncall.i ds_stack_pop(argc=1)\n"
    "call.i string(argc=1)\nadd.v.v\npush.v local.st\ncall.i ds_stack_pop(argc=1)\nadd.v.v\n"
    "push.v local.l\ncall.i ds_list_size(argc=1)\ncall.i string(argc=1)\nadd.v.v\npop.v.v local.r\n"
    "push.v local.g\ncall.i ds_grid_destroy(argc=1)\npopz.v\npush.v local.st\ncall.i ds_stack_destroy(argc=1)\n"
    "popz.v\npush.v local.l\ncall.i ds_list_destroy(argc=1)\npopz.v\n";

// ds_grid_get(99, 0, 0): no such grid.
const std::string kDsMissing = ".local r\n" + Int(0) + Int(0) + Int(99) + "call.i ds_grid_get(argc=3)\npop.v.v local.r\n";

TEST_F(BuiltinCallTest, DataStructureCallsGiveTheSameResultsReportsAndCallStacksWhereverTheArgumentsLie) {
    // (these have short forms, which must leave messages and call stacks to
    // the routine)
    const std::string made = "h\xC3\xA9llo w\xC3\xB6rld";
    const std::string missing = "Data structure with index does not exist.";
    const std::string stack = "called from - ds_grid_get\ncalled from - entry";
    ExpectCallCases({{{"ds built-ins, aligned", Aligned(kDsWork)}, made + "5" + made + "0"},
                     {{"ds built-ins, off alignment", Misaligned(kDsWork)}, made + "5" + made + "0"},
                     {{"no such grid, aligned", Aligned(kDsMissing)}, "", missing, stack},
                     {{"no such grid, off alignment", Misaligned(kDsMissing)}, "", missing, stack}},
                    [this](const Program& p) { return Both(p); });
}

// Map reads at constant keys of a local map, which the loop makes without
// the call: m holds 5 at "n", the made string at "s" and an array at "a";
// r = string(m[? "n"]) + m[? "s"] + m[? "s"] + string(exists "a") +
// string(exists "zz") + string(is_undefined(m[? "zz"])) +
// string(array_length_1d(m[? "a"])) (an array of 3), the map destroyed after.
// `builtin`(m, key) with the value pushed before, when there is one, as its third argument.
std::string MapCall(const char* builtin, const char* key, const std::string& value = "") {
    return value + "push.s \"" + key + "\"\nconv.s.v\npush.v local.m\ncall.i " + builtin + "(argc=" +
           (value.empty() ? "2" : "3") + ")\n";
}
std::string MapAdd(const char* key, const std::string& value) {
    return MapCall("ds_map_add", key, value) + "popz.v\n";
}
const std::string kMapReads =
    kMakeText + ".local m\ncall.i ds_map_create(argc=0)\npop.v.v local.m\n" + MapAdd("n", Int(5)) +
    MapAdd("s", "push.v local.s\n") + MapAdd("a", kArray) + MapCall("ds_map_find_value", "n") +
    "call.i string(argc=1)\n" + MapCall("ds_map_find_value", "s") + "add.v.v\n" + MapCall("ds_map_find_value", "s") +
    "add.v.v\n" + MapCall("ds_map_exists", "a") + "call.i string(argc=1)\nadd.v.v\n" +
    MapCall("ds_map_exists", "zz") + "call.i string(argc=1)\nadd.v.v\n" + MapCall("ds_map_find_value", "zz") +
    "call.i is_undefined(argc=1)\ncall.i string(argc=1)\nadd.v.v\n" + MapCall("ds_map_find_value", "a") +
    "call.i array_length_1d(argc=1)\ncall.i string(argc=1)\nadd.v.v\npop.v.v local.r\n"
    "push.v local.m\ncall.i ds_map_destroy(argc=1)\npopz.v\n";

// Writes at constant keys: m holds 5 at "n" and an array at "a"; r =
// string(replace "n" 7) + string(replace "new" s) + string(set "t" 3) +
// string(set "n" 8) + string(replace "a" 1) (over an array: the call's) +
// string(m[? "n"]) + m[? "new"] + string(m[? "t"]) + string(m[? "a"]) +
// string(ds_map_size(m)), the map destroyed after.
std::string MapWriteAt(const char* key, const std::string& value, const char* builtin) {
    return MapCall(builtin, key, value) + "call.i string(argc=1)\n";
}
const std::string kMapWrites =
    kMakeText + ".local m\ncall.i ds_map_create(argc=0)\npop.v.v local.m\n" + MapAdd("n", Int(5)) + MapAdd("a", kArray) +
    MapWriteAt("n", Int(7), "ds_map_replace") + MapWriteAt("new", "push.v local.s\n", "ds_map_replace") + "add.v.v\n" +
    MapWriteAt("t", Int(3), "ds_map_set") + "add.v.v\n" + MapWriteAt("n", Int(8), "ds_map_set") + "add.v.v\n" +
    MapWriteAt("a", Int(1), "ds_map_replace") + "add.v.v\n" + MapCall("ds_map_find_value", "n") +
    "call.i string(argc=1)\nadd.v.v\n" + MapCall("ds_map_find_value", "new") + "add.v.v\n" +
    MapCall("ds_map_find_value", "t") + "call.i string(argc=1)\nadd.v.v\n" + MapCall("ds_map_find_value", "a") +
    "call.i string(argc=1)\nadd.v.v\npush.v local.m\ncall.i ds_map_size(argc=1)\ncall.i string(argc=1)\nadd.v.v\n"
    "pop.v.v local.r\npush.v local.m\ncall.i ds_map_destroy(argc=1)\npopz.v\n";

TEST_F(BuiltinCallTest, MapReadsAtConstantKeysAnswerAsTheCallWhateverTheMapHolds) {
    const std::string made = "h\xC3\xA9llo w\xC3\xB6rld";
    const std::string missing = "Data structure with index does not exist.";
    // m naming no map, and m a string (which the routine converts and reports)
    const std::string noMap = ".local m\n.local r\n" + Int(99) + "pop.v.v local.m\n" +
                              MapCall("ds_map_find_value", "k") + "pop.v.v local.r\n";
    const std::string textMap = ".local m\n.local r\npush.s \"x\"\nconv.s.v\npop.v.v local.m\n" +
                                MapCall("ds_map_exists", "k") + "pop.v.v local.r\n";
    const std::string written = "10001" "8" + made + "31" "4";
    ExpectCallCases(
        {{{"map reads, aligned", Aligned(kMapReads)}, "5" + made + made + "1013"},
         {{"map reads, off alignment", Misaligned(kMapReads)}, "5" + made + made + "1013"},
         {{"map writes, aligned", Aligned(kMapWrites)}, written},
         {{"map writes, off alignment", Misaligned(kMapWrites)}, written},
         {{"no such map", Aligned(noMap)}, "", missing, "called from - ds_map_find_value\ncalled from - entry"},
         {{"a string for the map", Aligned(textMap)}, "", "ds_map_exists", "called from - ds_map_exists\ncalled from - entry"}},
        [this](const Program& p) { return Both(p); });
    // (the accesses are the loop's own: each constant key before a local map's access)
    const struct {
        std::string program, text;
        int op, fused;
    } fusedCases[] = {{kMapReads, "5" + made + made + "1013", VFO_MAP_AT_KEY, 7},
                      {kMapWrites, written, VFO_MAP_WRITE_AT_KEY, 5}};
    for (const auto& c : fusedCases) {
        int entry = 0;
        LoadProgram({"map accesses", Aligned(c.program)}, &entry);
        EXPECT_EQ(RunOnce(entry, NewSelf(), false).text, c.text);
        const VMPreparedCode* p = VMPrepared_Of(codes.back()->m_pVM);
        ASSERT_NE(p, nullptr);
        int fused = 0;
        for (int32_t i = 0; i < p->count; ++i) fused += p->insns[i].op == c.op ? 1 : 0;
        EXPECT_EQ(fused, c.fused) << c.op;
    }
}

TEST_F(BuiltinCallTest, ExtraArgumentsAreReleasedAndTheResultIsTheBuiltInsWhereverTheArgumentsLie) {
    // abs(-2, s) and ds_list_size(l, s, 7): a built-in reads what it declares,
    // the call releases the rest (a string among them), and the result takes
    // the place of them all.
    const std::string code = kMakeText + ".local l\ncall.i ds_list_create(argc=0)\npop.v.v local.l\npush.v local.s\n" +
                             Num(-2) + "call.i abs(argc=2)\n" + Int(7) +
                             "push.v local.s\npush.v local.l\ncall.i ds_list_size(argc=3)\nadd.v.v\npop.v.v local.r\n"
                             "push.v local.l\ncall.i ds_list_destroy(argc=1)\npopz.v\n";
    for (const std::string& entry : {Aligned(code), Misaligned(code)}) {
        const Outcome o = Both({"extra arguments", entry});
        EXPECT_EQ(o.error, "");
        EXPECT_EQ(o.kind, uint32_t(KIND_REAL));
        EXPECT_EQ(o.value, 2.0);
    }
}

std::vector<std::string> s_sections;

TEST_F(BuiltinCallTest, TheProfilerCountsEveryBuiltInCallWhereverTheArgumentsLie) {
    const ProfilerLinks saved = g_ProfilerLinks;
    g_ProfilerLinks = ProfilerLinks{[](int32_t kind, int32_t i) {
                                        if (kind == kProfileFunction) s_sections.push_back("begin " + std::to_string(i));
                                    },
                                    [] { s_sections.push_back("end"); }};
    const std::string code = kMakeText + Int(3) + "push.v local.s\ncall.i string_char_at(argc=2)\n"
                             "call.i string_length(argc=1)\ncall.i abs(argc=1)\npop.v.v local.r\n";
    for (const std::string& entry : {Aligned(code), Misaligned(code)}) {
        s_sections.clear();
        g_ProfilingActive = true;
        const Outcome o = Both({"profiled", entry});
        g_ProfilingActive = false;
        EXPECT_EQ(o.value, 1) << o.error;
        // (the table is registered when the game loads)
        // (abs has a short form, which a profiled run leaves to the call)
        int length = -1, charAt = -1, abs = -1;
        ASSERT_TRUE(Function_Find("string_length", &length));
        ASSERT_TRUE(Function_Find("string_char_at", &charAt));
        ASSERT_TRUE(Function_Find("abs", &abs));
        const std::vector<std::string> once = {"begin " + std::to_string(charAt), "end",
                                               "begin " + std::to_string(length), "end",
                                               "begin " + std::to_string(abs), "end"};
        std::vector<std::string> twice = once;
        twice.insert(twice.end(), once.begin(), once.end());
        // (code sections open and close around these; only functions are kept)
        std::vector<std::string> calls;
        for (size_t k = 0; k < s_sections.size(); ++k) {
            if (s_sections[k].rfind("begin", 0) == 0) {
                calls.push_back(s_sections[k]);
                if (k + 1 < s_sections.size() && s_sections[k + 1] == "end") calls.push_back("end");
            }
        }
        EXPECT_EQ(calls, twice);
    }
    g_ProfilerLinks = saved;
}

// The entry written leaves its reference on the stack: the map keeps a copy
// of its own, so a run that makes and destroys the map gives back all it took.
TEST_F(BuiltinCallTest, MapWritesAtConstantKeysGiveBackWhatTheyTake) {
    int entry = 0;
    LoadProgram({"map writes", Aligned(kMapWrites)}, &entry);
    CCode* const code = Code(entry);
    CInstance* const self = NewSelf();
    uint64_t before = 0;
    for (int run = 0; run < 2; ++run) {
        // (the first run prepares the code and makes the key constants)
        if (run == 1) before = MemoryManagerTrackedTotal();
        RValue result = vm_test::Real(0);
        VM_ExecWith(code, self, nullptr, &result, nullptr, false);
        EXPECT_EQ(LastError(), "");
        Release(result);
    }
    EXPECT_EQ(MemoryManagerTrackedTotal(), before);
}

TEST_F(BuiltinCallTest, TheProfilerCountsEveryMapAccessAtAConstantKey) {
    const ProfilerLinks saved = g_ProfilerLinks;
    g_ProfilerLinks = ProfilerLinks{[](int32_t kind, int32_t i) {
                                        if (kind == kProfileFunction) s_sections.push_back(std::to_string(i));
                                    },
                                    [] {}};
    const std::string made = "h\xC3\xA9llo w\xC3\xB6rld";
    const struct {
        std::string program, text;
        std::vector<std::pair<const char*, int>> calls;  // each built-in's calls a run
    } cases[] = {
        {kMapReads, "5" + made + made + "1013", {{"ds_map_find_value", 5}, {"ds_map_exists", 2}}},
        {kMapWrites, "10001" "8" + made + "31" "4", {{"ds_map_replace", 3}, {"ds_map_set", 2}}},
    };
    for (const auto& c : cases) {
        // (one code object, prepared and run unprofiled first, so that the
        // profiled run meets the loop's own accesses)
        int entry = 0;
        LoadProgram({"profiled map accesses", Aligned(c.program)}, &entry);
        CCode* const code = Code(entry);
        for (const bool profiled : {false, true}) {
            s_sections.clear();
            g_ProfilingActive = profiled;
            RValue result = vm_test::Real(0);
            VM_ExecWith(code, NewSelf(), nullptr, &result, nullptr, false);
            g_ProfilingActive = false;
            EXPECT_EQ(LastError(), "");
            EXPECT_EQ(Text(result), c.text);
            Release(result);
        }
        for (const auto& [name, count] : c.calls) {
            int id = -1;
            ASSERT_TRUE(Function_Find(name, &id));
            EXPECT_EQ(std::count(s_sections.begin(), s_sections.end(), std::to_string(id)), count) << name;
        }
    }
    g_ProfilerLinks = saved;
}

// A call site keeps its built-in's short form while the table stands: a
// short form set later, and a routine that replaces the built-in (and drops
// its short form), are what the same site calls on its code's next run.
TEST_F(BuiltinCallTest, ACallSiteFollowsTheBuiltInTableWhenItChanges) {
    int entry = 0;
    LoadProgram({"abs", Int(-5) + "call.i abs(argc=1)\nret.v"}, &entry);
    int id = -1;
    ASSERT_TRUE(Function_Find("abs", &id));
    const SFunctionEntry saved = the_functions[id];
    ASSERT_NE(saved.direct, nullptr);
    // (one code object run again and again: its prepared records stay)
    CCode* const code = Code(entry);
    CInstance* const self = NewSelf();
    auto run = [&] {
        RValue result = vm_test::Real(-12345);
        VM_ExecWith(code, self, self, &result, nullptr, false);
        EXPECT_EQ(LastError(), "");
        return result.val;
    };
    EXPECT_EQ(run(), 5);
    EXPECT_EQ(run(), 5);
    ASSERT_NE(VMPrepared_Of(code->m_pVM), nullptr);
    Function_SetDirect("abs", [](uint8_t* args, int) {
        DirectPut(args, 0, RValue_Real(40));
        return true;
    });
    EXPECT_EQ(run(), 40);
    Function_Replace("abs", [](RValue& result, CInstance*, CInstance*, int, RValue*) { result = RValue_Real(41); });
    EXPECT_EQ(run(), 41);
    Function_Replace("abs", saved.routine);
    Function_SetDirect("abs", saved.direct);
    EXPECT_EQ(run(), 5);
}

// A built-in the system refuses memory to (the exception a standard
// container throws) reports it with its call stack, and the code goes on with
// the result as the routine left it; the arguments are released as after any
// call.
TEST_F(BuiltinCallTest, ABuiltInRefusedMemoryReportsItAndTheCodeGoesOn) {
    // r = string_char_at(s, 2) + "|after"
    const std::string code = kMakeText + Int(2) + "push.v local.s\ncall.i string_char_at(argc=2)\n"
                             "push.s \"|after\"\nconv.s.v\nadd.v.v\npop.v.v local.r\n";
    for (const Program& p : {Program{"aligned", Aligned(code)}, Program{"off alignment", Misaligned(code)}}) {
        // (loaded once: a load registers the built-ins again)
        int entry = 0;
        LoadProgram(p, &entry);
        int id = -1;
        ASSERT_TRUE(Function_Find("string_char_at", &id));
        const SFunctionEntry saved = the_functions[id];
        Function_Replace("string_char_at", [](RValue& result, CInstance*, CInstance*, int, RValue*) {
            RValue_SetStringBytes(&result, "partial", 7);
            throw std::bad_alloc();
        });
        for (const bool handlers : {false, true}) {
            const Outcome o = RunOnce(entry, NewSelf(), handlers);
            EXPECT_EQ(o.text, "partial|after") << p.name << handlers;
            EXPECT_NE(o.error.find("Out of memory: string_char_at could not get the memory it needed."),
                      std::string::npos)
                << p.name << handlers << ": " << o.error;
            EXPECT_NE(o.error.find("called from - string_char_at\ncalled from - entry"), std::string::npos)
                << p.name << handlers << ": " << o.error;
        }
        Function_Replace("string_char_at", saved.routine);
        Function_SetDirect("string_char_at", saved.direct);
    }
}

}  // namespace
