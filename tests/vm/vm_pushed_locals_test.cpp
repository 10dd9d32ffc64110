// Locals pushed one after the other (a call's arguments) as the threaded
// loop pushes them, against the handlers.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "vm/interpreter/vm_prepared.h"
#include "vm_both_loops.h"

namespace {

using namespace vm_fast_paths;

// A run of locals pushed as a call's arguments (as many as twelve: longer
// than one operation takes), with values in them that are no plain real
// anywhere in the run.
TEST_F(VMFastPathsTest, LocalsPushedAsArgumentsAsTheHandlersPushThem) {
    constexpr int kCount = 12;
    std::string locals;
    for (int k = 0; k < kCount; ++k) locals += ".local l" + std::to_string(k) + "\n";
    // scr_sum: the sum of argument k times k + 1; scr_pick: argument 5, and
    // scr_write: argument 5 written (an array) and returned.
    std::string sum = Num(0);
    for (int k = 0; k < kCount; ++k)
        sum += "pushbltn.v argument" + std::to_string(k) + "\npushi.e " + std::to_string(k + 1) + "\nmul.i.v\nadd.v.v\n";
    const std::vector<std::pair<std::string, std::string>> scripts = {
        {"scr_sum", sum + "ret.v"},
        {"scr_pick", "pushbltn.v argument5\nret.v"},
        {"scr_write", ".local t\npushbltn.v argument5\npop.v.v local.t\n" + Num(77) + SetLocal("l0", 0) +
                          "pushi.e -7\npushi.e 0\npop.v.v stack.local:t[]\npush.v local.t\nret.v"},
    };
    auto run = [&](const std::string& set, const char* callee, const char* push, const std::string& after) {
        std::string code = locals;
        for (int k = 0; k < kCount; ++k) code += SetLocal("l" + std::to_string(k), k + 1);
        // (a value below the arguments, which `after` takes: a push too many
        // or too few would show there)
        code += set + Num(1000);
        for (int k = kCount - 1; k >= 0; --k) code += std::string(push) + " local.l" + std::to_string(k) + "\n";
        return code + "call.i " + callee + "(argc=" + std::to_string(kCount) + ")\n" + after;
    };
    const std::string array = Num(1) + "pushi.e -7\npushi.e 0\npop.v.v stack.local:l5[]\n";
    struct Case {
        const char* name;
        std::string set;
        const char* callee;
        std::string after;
        double value;  // NaN: agreement only
    };
    double all = 0;
    for (int k = 0; k < kCount; ++k) all += (k + 1) * (k + 1);
    const std::vector<Case> cases = {
        {"reals", "", "scr_sum", "add.v.v\nret.v", all + 1000},
        {"-0 and NaN", SetLocal("l0", -0.0) + SetLocal("l11", std::nan("")), "scr_sum", "add.v.v\nret.v", NAN},
        {"a string amid reals", "push.s \"s\"\nconv.s.v\npop.v.v local.l5\n", "scr_pick",
         "pop.v.v local.l2\npush.v local.l2\nadd.v.v\nret.v", NAN},
        {"a string summed", "push.s \"s\"\nconv.s.v\npop.v.v local.l5\n", "scr_sum", "add.v.v\nret.v", NAN},
        {"a bool first", "pushi.e 1\nconv.i.b\nconv.b.v\npop.v.v local.l11\n", "scr_sum", "add.v.v\nret.v",
         all - 12 * 12 + 12 + 1000},
        {"an int64 last", "push.l 3\nconv.l.v\npop.v.v local.l0\n", "scr_sum", "add.v.v\nret.v", NAN},
        {"undefined", Num(0) + Num(0) + "call.i array_get(argc=2)\npop.v.v local.l3\n", "scr_sum", "add.v.v\nret.v",
         NAN},
        // the callee writes into its copy: the caller's array keeps 1
        {"an array written by the callee", array, "scr_write",
         "popz.v\npushi.e -7\npushi.e 0\npush.v stack.local:l5[]\nadd.v.v\nret.v", 1001},
        {"the callee's copy", array, "scr_write",
         "pop.v.v local.l1\npushi.e -7\npushi.e 0\npush.v stack.local:l1[]\nadd.v.v\nret.v", 1077},
    };
    for (const Case& c : cases) {
        for (const char* push : {"pushloc.v", "push.v"}) {
            const std::string name = std::string(c.name) + " " + push;
            const Outcome o = Both({name.c_str(), run(c.set, c.callee, push, c.after), scripts});
            if (!std::isnan(c.value)) {
                EXPECT_EQ(o.value, c.value) << name << ": " << o.error;
            }
        }
    }
    // A local never set: the read's own error, whichever push of the run it is.
    for (const int k : {0, 5, 11}) {
        std::string code = locals;
        for (int j = 0; j < kCount; ++j)
            if (j != k) code += SetLocal("l" + std::to_string(j), j);
        for (int j = kCount - 1; j >= 0; --j) code += "pushloc.v local.l" + std::to_string(j) + "\n";
        code += "call.i scr_sum(argc=12)\nret.v";
        const Outcome o = Both({("unset " + std::to_string(k)).c_str(), code, scripts});
        EXPECT_NE(o.error, "") << k;
    }
}

// `return x` of a local: from a script (a frame of its own, one whose
// variables are its arguments) and from the run's own code, whatever the
// local holds, as the push and the return give it.
TEST_F(VMFastPathsTest, ALocalReturnedAsPushedThenReturned) {
    const std::vector<std::pair<const char*, std::string>> values = {
        {"a real", SetLocal("r", 2.5)},
        {"-0", SetLocal("r", -0.0)},
        {"NaN", SetLocal("r", std::nan(""))},
        {"a string", "push.s \"s\"\nconv.s.v\npop.v.v local.r\n"},
        {"an array", Num(4) + "pushi.e -7\npushi.e 0\npop.v.v stack.local:r[]\n"},
        {"a bool", "pushi.e 1\nconv.i.b\nconv.b.v\npop.v.v local.r\n"},
        {"an int64", "push.l 3\nconv.l.v\npop.v.v local.r\n"},
        {"undefined", Num(0) + Num(0) + "call.i array_get(argc=2)\npop.v.v local.r\n"},
        {"never set", ""},
    };
    // (what the caller does with the value: a value below it shows where it
    // landed; the text form shows what it is)
    const std::string use = "call.i string(argc=1)\npush.s \"|\"\nadd.s.v\nadd.v.v\nret.v";
    for (const auto& [name, set] : values) {
        const std::vector<std::pair<std::string, std::string>> scripts = {
            {"scr_ret", ".local r\n" + set + "pushloc.v local.r\nret.v"},
            // (its one local is its argument)
            {"scr_echo", ".local r\npushbltn.v argument0\npop.v.v local.r\npushloc.v local.r\nret.v"},
        };
        const std::string below = "push.s \"below\"\nconv.s.v\n";
        const std::vector<std::pair<const char*, std::string>> entries = {
            // (each called twice: the first call prepares the script's code)
            {"from a script", "call.i scr_ret(argc=0)\npopz.v\n" + below + "call.i scr_ret(argc=0)\n" + use},
            {"through an argument", ".local r\n" + set + "pushloc.v local.r\ncall.i scr_echo(argc=1)\npopz.v\n" + below +
                                        "pushloc.v local.r\ncall.i scr_echo(argc=1)\n" + use},
            {"from the run's own code", ".local r\n" + set + "pushloc.v local.r\nret.v"},
        };
        for (const auto& [where, entry] : entries) {
            const std::string label = std::string(name) + ", " + where;
            Both({label.c_str(), entry, scripts});
        }
    }
    const std::vector<std::pair<std::string, std::string>> scripts = {
        {"scr_ret", ".local r\n" + SetLocal("r", 2.5) + "pushloc.v local.r\nret.v"}};
    const Outcome o =
        Both({"a real", "call.i scr_ret(argc=0)\npopz.v\n" + Num(1000) + "call.i scr_ret(argc=0)\nadd.v.v\nret.v", scripts});
    EXPECT_EQ(o.value, 1002.5) << o.error;
}

}  // namespace
