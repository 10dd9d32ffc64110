// Negated tests (`if (!x)`, `if (!(a < b))`) and not.b as the threaded
// loop runs them, against the handlers.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "vm/interpreter/vm_prepared.h"
#include "vm_both_loops.h"

namespace {

using namespace vm_fast_paths;

// `if (!(a < b))` and `if (!x)` as compiled (cmp or conv.v.b, not.b, a
// branch), not.b alone, and not.b entered by a jump: the negation is of the
// compare's or the conversion's result, so a NaN compares false and its
// negation branches as true.
std::string Branches(const std::string& branch) {
    return branch + " taken\npushi.e 0\nconv.i.v\nret.v\ntaken:\npushi.e 1\nconv.i.v\nret.v\n";
}

TEST_F(VMFastPathsTest, NegatedTestsAsTheHandlersTestThem) {
    const std::string locals = ".local a\n.local b\n.local x\n";
    const double nan = std::nan("");
    const std::vector<double> numbers = {1, 2, nan, -0.0, 0, 2147483648.0, -9007199254740992.0};
    auto expected = [](const std::string& kind, double l, double r) {
        // (values far apart or equal: the epsilon does not decide)
        const bool holds = kind == "lt" ? l < r : kind == "ge" ? l >= r : l == r;
        return !holds;
    };
    for (const double l : numbers) {
        for (const double r : numbers) {
            for (const char* kind : {"lt", "ge", "eq"}) {
                for (const char* branch : {"bt", "bf"}) {
                    for (const char* push : {"push.v", "pushloc.v"}) {
                        const std::string name = Num(l) + " " + kind + " " + Num(r) + " " + branch + " " + push;
                        const std::string code = locals + SetLocal("a", l) + SetLocal("b", r) + push + " local.a\n" +
                                                 push + " local.b\ncmp.v.v " + kind + "\nnot.b\n" + Branches(branch);
                        const Outcome o = Both({name.c_str(), code});
                        const bool negation = expected(kind, l, r);
                        EXPECT_EQ(o.error, "") << name;
                        EXPECT_EQ(o.value, (std::string(branch) == "bt") == negation ? 1 : 0) << name;
                    }
                }
            }
        }
    }
    // Operands that are no number: the compare's own result or its error.
    const std::vector<std::pair<const char*, std::string>> others = {
        {"a string", "push.s \"x\"\nconv.s.v\npop.v.v local.x\n"},
        {"undefined", Num(0) + Num(0) + "call.i array_get(argc=2)\npop.v.v local.x\n"},
        {"a bool", "pushi.e 1\npushi.e 1\ncmp.i.i eq\nconv.b.v\npop.v.v local.x\n"},
        {"an int64 of 1", "push.l 1\nconv.l.v\npop.v.v local.x\n"},
        {"an array", Num(1) + "pushi.e -7\npushi.e 0\npop.v.v stack.local:a[]\npush.v local.a\npop.v.v local.x\n"},
    };
    for (const auto& [what, set] : others) {
        for (const char* kind : {"lt", "eq"}) {
            for (const char* branch : {"bt", "bf"}) {
                const std::string tail = std::string("cmp.v.v ") + kind + "\nnot.b\n" + Branches(branch);
                const std::string left = std::string(what) + " left " + kind + " " + branch;
                Both({left.c_str(), locals + set + SetLocal("b", 1) + "push.v local.x\npush.v local.b\n" + tail});
                const std::string right = std::string(what) + " right " + kind + " " + branch;
                Both({right.c_str(), locals + set + SetLocal("b", 1) + "push.v local.b\npush.v local.x\n" + tail});
                const std::string truth = std::string(what) + " negated truth " + branch;
                Both({truth.c_str(), locals + set + "push.v local.x\nconv.v.b\nnot.b\n" + Branches(branch)});
            }
        }
    }
    // `!x` of a real: through a variable, the register and a call's result.
    struct Truth {
        double x;
        double truth;
    };
    const std::vector<Truth> truths = {{0.5, 0}, {0.5000000001, 1}, {-0.0, 0}, {-1, 0}, {nan, 1}, {1, 1}};
    const std::vector<std::pair<const char*, std::string>> sources = {
        {"variable", "push.v local.x\n"},
        {"register", "push.v local.x\npushi.e 0\nadd.i.v\n"},
        {"call", "push.v local.x\ncall.i real(argc=1)\n"},
    };
    for (const Truth& t : truths) {
        for (const auto& [from, push] : sources) {
            const std::string base = locals + SetLocal("x", t.x) + push + "conv.v.b\nnot.b\n";
            const std::string name = Num(t.x) + " " + from;
            EXPECT_EQ(Both({(name + " alone").c_str(), base + "conv.b.i\nconv.i.v\nret.v"}).value, 1 - t.truth) << name;
            for (const char* branch : {"bt", "bf"})
                EXPECT_EQ(Both({(name + " " + branch).c_str(), base + Branches(branch)}).value,
                          std::string(branch) == "bt" ? 1 - t.truth : t.truth)
                    << name << " " << branch;
        }
    }
    // Bool entries made of ints (true above 0), and not.b on its own, or
    // entered by a jump past what comes before it.
    for (const int i : {0, 1, 7, -2}) {
        const bool truth = i > 0;
        const std::string make = "pushi.e " + std::to_string(i) + "\nconv.i.b\n";
        const std::string name = "bool of " + std::to_string(i);
        EXPECT_EQ(Both({name.c_str(), make + "not.b\nconv.b.i\nconv.i.v\nret.v"}).value, truth ? 0 : 1) << name;
        for (const char* branch : {"bt", "bf"}) {
            const std::string jumped = make + "b mid\npushi.e 5\nconv.i.b\nmid:\nnot.b\n" + Branches(branch);
            EXPECT_EQ(Both({(name + " jumped " + branch).c_str(), jumped}).value,
                      (std::string(branch) == "bt") != truth ? 1 : 0)
                << name << " " << branch;
            // (the not.b a branch lands on, inside a fused negated test)
            const std::string into = locals + SetLocal("x", 0) + make + "b inner\npush.v local.x\nconv.v.b\ninner:\nnot.b\n" +
                                     Branches(branch);
            EXPECT_EQ(Both({(name + " into " + branch).c_str(), into}).value,
                      (std::string(branch) == "bt") != truth ? 1 : 0)
                << name << " " << branch;
        }
    }
    // not of a string entry: the handler's error.
    const Outcome text = Both({"string", "push.s \"x\"\nnot.s\nconv.s.v\nret.v"});
    EXPECT_NE(text.error.find("Cannot operate on string type"), std::string::npos) << text.error;
}

TEST_F(VMFastPathsTest, TheLoopRunsTheNegatedTests) {
    datafile::GameDataWriter w;
    const int code = w.addCode("vmtest", ".local a\n.local b\n" + SetLocal("a", 1) + SetLocal("b", 2) +
                                             "push.v local.b\npush.v local.a\ncmp.v.v lt\nnot.b\nbf out\n"
                                             "push.v local.a\nconv.v.b\nnot.b\nbt out\n"
                                             "pushi.e 1\nconv.i.b\nnot.b\nbt out\n"
                                             "pushi.e 1\nconv.i.b\nnot.b\nconv.b.v\nret.v\nout:\n" +
                                             Num(-1) + "ret.v");
    LoadGame(w);
    RValue r = Run(code);
    EXPECT_EQ(r.kind, uint32_t(KIND_BOOL)) << LastError();
    EXPECT_EQ(r.val, 0) << LastError();
    const VMPreparedCode* p = VMPrepared_Of(codes.back()->m_pVM);
    ASSERT_NE(p, nullptr);
    std::vector<std::pair<int, int>> ops;
    for (int32_t i = 0; i < p->count; ++i)
        ops.emplace_back(VMFastOp_TestsTwoVariables(p->insns[i].op) ? int(VFO_VARS_CMP_BR) : p->insns[i].op,
                         p->insns[i].span);
    auto has = [&](int op, int span) { return std::find(ops.begin(), ops.end(), std::make_pair(op, span)) != ops.end(); };
    EXPECT_TRUE(has(VFO_VARS_CMP_BR, 5));
    EXPECT_TRUE(has(VFO_TEST_BR, 3));
    EXPECT_TRUE(has(VFO_NOT_BR, 2));
    EXPECT_TRUE(has(VFO_NOT_B, 1));
}

}  // namespace
