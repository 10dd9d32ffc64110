// The fused tests, constant operands, loop steps and repeat rounds of the
// threaded loop against the handlers, over tables of edge values.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "vm_both_loops.h"
#include "world/instance/instance.h"

namespace {

using namespace vm_fast_paths;

// (a suite of its own: a fixture class is one per test program)
class VMFusedFormsTest : public VMFastPathsTest {};

// The values a compared variable may hold, as the tests below set them.
std::vector<std::pair<const char*, std::string>> ComparedValues(const std::string& name) {
    const double nan = std::nan("");
    return {
        {"2.5", SetLocal(name, 2.5)},
        {"5", SetLocal(name, 5)},
        {"5 + 1e-15", SetLocal(name, 5 + 1e-15)},
        {"-0", SetLocal(name, -0.0)},
        {"NaN", SetLocal(name, nan)},
        {"-inf", SetLocal(name, -std::numeric_limits<double>::infinity())},
        {"int32 max", SetLocal(name, 2147483647.0)},
        {"int32 min", SetLocal(name, -2147483648.0)},
        {"2^53", SetLocal(name, 9007199254740992.0)},
        {"a string", "push.s \"5\"\nconv.s.v\npop.v.v local." + name + "\n"},
        {"an int64", "push.l 5\nconv.l.v\npop.v.v local." + name + "\n"},
        {"a bool", "pushi.e 1\npushi.e 1\ncmp.i.i eq\nconv.b.v\npop.v.v local." + name + "\n"},
        {"never set", ""},
    };
}

const char* const kKinds[] = {"lt", "le", "eq", "ne", "ge", "gt"};

// `a && v < c` and `a || v < c` as compiled: the second test's bool goes
// through a jump to the branch both halves share, and a cut-short half
// pushes its constant.
TEST_F(VMFusedFormsTest, CutShortTestsAsTheHandlersRunThem) {
    const std::string yesNo = "pushi.e 0\nconv.i.v\nret.v\nyes:\npushi.e 1\nconv.i.v\nret.v\n";
    auto program = [&](bool both, double a, const std::string& value, const std::string& c, const char* kind,
                       const char* branch) {
        return ".local a\n.local v\n" + SetLocal("a", a) + value + "pushloc.v local.a\nconv.v.b\n" +
               (both ? "bf cut\n" : "bt cut\n") + "pushloc.v local.v\n" + c + "\ncmp.i.v " + kind +
               "\nb join\ncut:\npush.e " + (both ? "0" : "1") + "\njoin:\n" + branch + " yes\n" + yesNo;
    };
    for (const bool both : {true, false}) {
        for (const double a : {0.0, 1.0}) {
            for (const auto& [v, value] : ComparedValues("v")) {
                for (const char* c : {"pushi.e 5", "push.i -2147483648"}) {
                    for (const char* kind : kKinds) {
                        for (const char* branch : {"bt", "bf"}) {
                            const std::string name = std::string(both ? "&& " : "|| ") + std::to_string(a) + " " + v +
                                                     " " + kind + " " + c + " " + branch;
                            Both({name.c_str(), program(both, a, value, c, kind, branch)});
                        }
                    }
                }
            }
        }
    }
    struct Case {
        bool both;
        double a;
        double v;
        const char* kind;
        double expected;  // the bt form's answer
    };
    const std::vector<Case> cases = {
        {true, 1, 2.5, "lt", 1}, {true, 1, 5, "lt", 0},        {true, 0, 2.5, "lt", 0}, {true, 1, 5 + 1e-15, "eq", 1},
        {false, 0, 2.5, "gt", 0}, {false, 1, 2.5, "gt", 1}, {false, 0, std::nan(""), "ne", 0},
    };
    for (const Case& c : cases) {
        const std::string code = program(c.both, c.a, SetLocal("v", c.v), "pushi.e 5", c.kind, "bt");
        const Outcome o = Both({code.c_str(), code});
        EXPECT_EQ(o.error, "") << code;
        EXPECT_EQ(o.value, c.expected) << code;
    }
}

// A chain of three tests (`a && b && c`, `a || b || c`) as compiled: each
// cut-short half pushes its constant and the next test branches on it, so a
// test that cuts the chain short jumps past those constants to the end.
std::string TestChain(bool both, double a, double b, double c) {
    const std::string cut = both ? "bf" : "bt", constant = both ? "0" : "1";
    return ".local a\n.local b\n.local c\n" + SetLocal("a", a) + SetLocal("b", b) + SetLocal("c", c) +
           "pushloc.v local.a\nconv.v.b\n" + cut + " cut1\npushloc.v local.b\nconv.v.b\nb join1\ncut1:\npush.e " +
           constant + "\njoin1:\n" + cut + " cut2\npushloc.v local.c\nconv.v.b\nb join2\ncut2:\npush.e " + constant +
           "\njoin2:\nbf no\npushi.e 1\nconv.i.v\nret.v\nno:\npushi.e 2\nconv.i.v\nret.v";
}

TEST_F(VMFusedFormsTest, TestsCutShortJumpPastTheConstantsOfTheChain) {
    for (const bool both : {true, false}) {
        for (int bits = 0; bits < 8; ++bits) {
            const bool a = (bits & 1) != 0, b = (bits & 2) != 0, c = (bits & 4) != 0;
            const std::string code = TestChain(both, a, b, c);
            const std::string name = std::string(both ? "&& " : "|| ") + std::to_string(bits);
            const Outcome o = Both({name.c_str(), code});
            EXPECT_EQ(o.error, "") << name;
            EXPECT_EQ(o.value, (both ? a && b && c : a || b || c) ? 1 : 2) << name;
        }
    }
    // No jump of the prepared code lands on a constant's branch.
    datafile::GameDataWriter w;
    const int code = w.addCode("vmtest", TestChain(true, 0, 1, 1));
    LoadGame(w);
    EXPECT_EQ(Run(code).val, 2) << LastError();
    const VMPreparedCode* p = VMPrepared_Of(codes.back()->m_pVM);
    ASSERT_NE(p, nullptr);
    int constants = 0;
    for (int32_t i = 0; i < p->count; ++i) {
        const VMPreparedInsn& r = p->insns[i];
        constants += r.op == VFO_CONST_BR ? 1 : 0;
        if (r.op == VFO_BF || r.op == VFO_BT || r.op == VFO_TEST_BR || r.op == VFO_VAR_TEST_BR) {
            EXPECT_NE(p->insns[r.target].op, VFO_CONST_BR) << "record " << i;
        }
    }
    EXPECT_EQ(constants, 2);
}

// `x > 4.0` as compiled: a raw constant (a double, or an int) right of the
// variable pushed or the value just computed, the branch after it.
TEST_F(VMFusedFormsTest, AConstantRightOfACompareAndBranch) {
    const std::string yesNo = "pushi.e 0\nconv.i.v\nret.v\nyes:\npushi.e 1\nconv.i.v\nret.v\n";
    const std::vector<std::pair<const char*, std::string>> lefts = {
        {"pushed", "pushloc.v local.x\n"},
        {"computed", "pushloc.v local.x\npushloc.v local.z\nadd.v.v\n"},
    };
    const std::vector<std::pair<const char*, const char*>> constants = {
        {"push.d 5", "d"}, {"push.d -0", "d"}, {"push.d nan", "d"}, {"push.d inf", "d"},
        {"pushi.e 5", "i"}, {"push.i 2147483647", "i"}, {"push.i -2147483648", "i"},
    };
    for (const auto& [from, left] : lefts) {
        for (const auto& [x, value] : ComparedValues("x")) {
            for (const auto& [constant, type] : constants) {
                for (const char* kind : kKinds) {
                    for (const char* branch : {"bt", "bf"}) {
                        const std::string name =
                            std::string(from) + " " + x + " " + kind + " " + constant + " " + branch;
                        Both({name.c_str(), ".local x\n.local z\n" + SetLocal("z", 0) + value + left + constant +
                                                "\ncmp." + type + ".v " + kind + "\n" + branch + " yes\n" + yesNo});
                    }
                }
            }
        }
    }
}

// `for (i = s; i < n; i += c)` as compiled: the step, the jump back, and
// the test of the stepped variable against another one (at most 20 times
// round, whatever the values).
TEST_F(VMFusedFormsTest, LoopStepsTestedAgainstAVariable) {
    // (stepped by 1, or by the variable c)
    auto loop = [](const std::string& place, const std::string& start, const std::string& n, const char* kind,
                   const char* step, const std::string& by = "pushi.e 1\n", const std::string& setC = "",
                   bool negated = false) {
        const std::string i = place + ".i";
        const std::string type = by.rfind("pushi", 0) == 0 ? ".i.v" : ".v.v";
        return ".local n\n.local s\n.local c\n" + setC + Num(0) + "pop.v.v local.s\n" + start + "pop.v.v " + i + "\n" + n +
               "top:\npush.v " + i + "\npushloc.v local.n\ncmp.v.v " + kind +
               (negated ? "\nnot.b\nbt end" : "\nbf end") + "\npushloc.v local.s\npushi.e 1\nadd.i.v\npop.v.v local.s\n"
               "pushloc.v local.s\npushi.e 20\ncmp.i.v ge\nbt end\npush.v " + i + "\n" + by + step + type +
               "\npop.v.v " + i + "\nb top\nend:\npushloc.v local.s\nret.v\n";
    };
    const double nan = std::nan("");
    const std::vector<std::pair<const char*, std::string>> starts = {
        {"0", Num(0)}, {"-0", Num(-0.0)}, {"0.5", Num(0.5)}, {"NaN", Num(nan)},
        {"int32 max", Num(2147483647.0)}, {"2^53 - 1", Num(9007199254740991.0)},
        {"a string", "push.s \"0\"\nconv.s.v\n"},
    };
    const std::vector<std::pair<const char*, std::string>> limits = {
        {"5", SetLocal("n", 5)}, {"5 - 1e-15", SetLocal("n", 5 - 1e-15)}, {"-0", SetLocal("n", -0.0)},
        {"NaN", SetLocal("n", nan)}, {"2^53", SetLocal("n", 9007199254740992.0)},
        {"2147483650", SetLocal("n", 2147483650.0)},
        {"a string", "push.s \"5\"\nconv.s.v\npop.v.v local.n\n"},
        {"an int64", "push.l 5\nconv.l.v\npop.v.v local.n\n"}, {"never set", ""},
    };
    // (how c is set, "" for a step by 1)
    const std::vector<std::pair<const char*, std::string>> steps = {
        {"by 1", ""},
        {"by c = 1", SetLocal("c", 1)},
        {"by c = 0.5", SetLocal("c", 0.5)},
        {"by c = NaN", SetLocal("c", nan)},
        {"by c a string", "push.s \"1\"\nconv.s.v\npop.v.v local.c\n"},
        {"by c never set", "\n"},
    };
    // (each kind with the step that ends its loop)
    const std::vector<std::pair<const char*, const char*>> tests = {{"lt", "add"}, {"le", "add"}, {"gt", "sub"},
                                                                    {"ge", "sub"}};
    for (const char* place : {"local", "self"}) {
        for (const auto& [s, start] : starts) {
            for (const auto& [n, limit] : limits) {
                for (const auto& [kind, step] : tests) {
                    for (const auto& [b, setC] : steps) {
                        const std::string name = std::string(place) + " " + s + " " + kind + " " + n + " " + b;
                        const std::string by = setC.empty() ? "pushi.e 1\n" : "pushloc.v local.c\n";
                        Both({name.c_str(), loop(place, start, limit, kind, step, by, setC)});
                    }
                }
            }
        }
    }
    struct Case {
        double start;
        double n;
        const char* kind;
        const char* step;
        double expected;
    };
    const std::vector<Case> cases = {
        {0, 5, "lt", "add", 5}, {0, 5, "le", "add", 6}, {0.5, 5, "lt", "add", 5}, {0, 5 - 1e-15, "le", "add", 6},
        {5, 0, "gt", "sub", 5}, {5, -0.0, "ge", "sub", 6}, {nan, 5, "lt", "add", 0}, {0, nan, "lt", "add", 0},
    };
    // (`!(i < n)` with bt is the same loop: the step jumps to a test that
    // covers the not as well, and goes on past all of it)
    for (const Case& c : cases) {
        for (const std::string& by : {std::string("pushi.e 1\n"), std::string("pushloc.v local.c\n")}) {
            for (const bool negated : {false, true}) {
                const std::string code =
                    loop("local", Num(c.start), SetLocal("n", c.n), c.kind, c.step, by, SetLocal("c", 1), negated);
                const Outcome o = Both({code.c_str(), code});
                EXPECT_EQ(o.error, "") << code;
                EXPECT_EQ(o.value, c.expected) << code;
            }
        }
    }
    // Both steps are fused with the test they jump to.
    for (const std::string& by : {std::string("pushi.e 1\n"), std::string("pushloc.v local.c\n")}) {
        datafile::GameDataWriter w;
        const int code = w.addCode("vmtest", loop("local", Num(0), SetLocal("n", 5), "lt", "add", by, SetLocal("c", 1)));
        LoadGame(w);
        RValue r = Run(code);
        EXPECT_EQ(r.val, 5) << LastError();
        const VMPreparedCode* p = VMPrepared_Of(codes.back()->m_pVM);
        ASSERT_NE(p, nullptr);
        const int fused = by == "pushi.e 1\n" ? VFO_STEP_VARS_TEST : VFO_VARS_STEP_TEST;
        int found = 0;
        for (int32_t i = 0; i < p->count; ++i) found += p->insns[i].op == fused ? 1 : 0;
        EXPECT_EQ(found, 1) << by;
    }
}

TEST_F(VMFusedFormsTest, TheLoopRunsTheFusedTestsAndConstants) {
    datafile::GameDataWriter w;
    // (the shapes above, each once, as the preparation fuses them)
    const int code = w.addCode(
        "vmtest", ".local a\n.local v\n.local i\n.local n\n.local s\n" + SetLocal("a", 1) + SetLocal("v", 2) +
                      SetLocal("i", 0) + SetLocal("n", 3) + SetLocal("s", 0) +
                      "pushloc.v local.a\nconv.v.b\nbf cut\npushloc.v local.v\npushi.e 5\ncmp.i.v lt\nb join\ncut:\n"
                      "push.e 0\njoin:\nbf out\n"
                      "top:\npushloc.v local.i\npushloc.v local.n\ncmp.v.v lt\nbf end\n"
                      "push.d 2\npushloc.v local.v\nmul.v.d\npushloc.v local.s\nadd.v.v\npop.v.v local.s\n"
                      "pushloc.v local.i\npushi.e 1\nadd.i.v\npop.v.v local.i\nb top\nend:\n"
                      "pushloc.v local.s\npushloc.v local.a\nsub.v.v\npush.d 20\ncmp.d.v gt\nbt out\n"
                      "pushloc.v local.s\nret.v\nout:\npushi.e 0\nconv.i.v\nret.v");
    LoadGame(w);
    RValue r = Run(code);
    EXPECT_EQ(r.val, 12) << LastError();
    const VMPreparedCode* p = VMPrepared_Of(codes.back()->m_pVM);
    ASSERT_NE(p, nullptr);
    std::vector<int> ops;
    for (int32_t i = 0; i < p->count; ++i) ops.push_back(p->insns[i].op);
    auto has = [&](int op) { return std::find(ops.begin(), ops.end(), op) != ops.end(); };
    for (const int op : {int(VFO_VAR_CMPI_JOIN), int(VFO_CONST_BR), int(VFO_CONST_VAR_ARITH), int(VFO_VAR_TEST_BR),
                         int(VFO_STEP_VARS_TEST), int(VFO_VAR_VAR_ADD) + int(VFA_SUB),
                         int(VFO_CMPK_BR + (6 - 1) * 2 + 1)})
        EXPECT_TRUE(has(op)) << op;
}

// `repeat (n)` as compiled: the count kept on the stack, lowered, copied and
// its truth (above 0) tested at the end of each round.
TEST_F(VMFusedFormsTest, RepeatCountsAsTheHandlersCountThem) {
    auto repeat = [](const std::string& count, int step, const char* branch) {
        const std::string back = std::string(branch) == "bt" ? "bt top\n" : "bf end\nb top\n";
        return ".local s\n" + SetLocal("s", 0) + count + "dup.i 0\npushi.e 0\ncmp.i.i le\nbt end\ntop:\n"
               "pushloc.v local.s\npushi.e 1\nadd.i.v\npop.v.v local.s\npush.i " + std::to_string(step) +
               "\nsub.i.i\ndup.i 0\nconv.i.b\n" + back + "end:\npopz.i\npushloc.v local.s\nret.v\n";
    };
    struct Case {
        const char* count;
        int step;
        double expected;
    };
    const std::vector<Case> cases = {
        {"pushi.e 0\n", 1, 0},  {"pushi.e 1\n", 1, 1},  {"pushi.e 5\n", 1, 5},
        {"pushi.e -3\n", 1, 0}, {"push.i -2147483648\n", 1, 0}, {"pushi.e 5\n", 2, 3},
        {"push.d 4.7\nconv.d.v\nconv.v.i\n", 1, 4},
    };
    for (const Case& c : cases) {
        for (const char* branch : {"bt", "bf"}) {
            const std::string code = repeat(c.count, c.step, branch);
            const Outcome o = Both({code.c_str(), code});
            EXPECT_EQ(o.error, "") << code;
            EXPECT_EQ(o.value, c.expected) << code;
        }
    }
    // The copy and the truth alone, at the ints' limits.
    for (const int v : {0, 1, -1, 2147483647, -2147483647 - 1}) {
        const std::string push = "push.i " + std::to_string(v) + "\n";
        const Outcome truth = Both({"truth", push + "conv.i.b\nconv.b.i\nconv.i.v\nret.v"});
        EXPECT_EQ(truth.value, v > 0 ? 1 : 0) << v;
        const Outcome copy = Both({"copy", push + "dup.i 0\nsub.i.i\nconv.i.v\nret.v"});
        EXPECT_EQ(copy.value, 0) << v;
    }
    datafile::GameDataWriter w;
    const int code = w.addCode("vmtest", repeat("pushi.e 4\n", 1, "bt"));
    LoadGame(w);
    RValue r = Run(code);
    EXPECT_EQ(r.val, 4) << LastError();
    const VMPreparedCode* p = VMPrepared_Of(codes.back()->m_pVM);
    ASSERT_NE(p, nullptr);
    std::vector<int> ops;
    for (int32_t i = 0; i < p->count; ++i) ops.push_back(p->insns[i].op);
    for (const int op : {int(VFO_REPEAT_STEP), int(VFO_DUP_INT)})
        EXPECT_NE(std::find(ops.begin(), ops.end(), op), ops.end()) << op;
}

// `a[i] > limit` as compiled: a value on the stack compared with a variable
// pushed for it, the branch after it.
TEST_F(VMFusedFormsTest, AValueBelowComparedWithAVariable) {
    const std::string yesNo = "pushi.e 0\nconv.i.v\nret.v\nyes:\npushi.e 1\nconv.i.v\nret.v\n";
    const std::vector<std::pair<const char*, std::string>> lefts = {
        {"5 from a call", Num(5) + "call.i real(argc=1)\n"},
        {"-0 from a call", Num(-0.0) + "call.i real(argc=1)\n"},
        {"NaN from a call", Num(std::nan("")) + "call.i real(argc=1)\n"},
        {"computed", ".local l\n.local z\n" + SetLocal("l", 2.5) + SetLocal("z", 1) + "pushloc.v local.l\npushloc.v local.z\nadd.v.v\n"},
        {"a string", "push.s \"5\"\nconv.s.v\n"},
        {"an int64", "push.l 5\nconv.l.v\n"},
        {"a bool", "pushi.e 1\npushi.e 1\ncmp.i.i eq\nconv.b.v\n"},
    };
    for (const auto& [l, left] : lefts) {
        for (const auto& [y, value] : ComparedValues("y")) {
            for (const char* kind : kKinds) {
                for (const char* branch : {"bt", "bf"}) {
                    const std::string name = std::string(l) + " " + kind + " " + y + " " + branch;
                    const std::string locals = left.rfind(".local", 0) == 0 ? "" : ".local l\n.local z\n";
                    Both({name.c_str(), locals + ".local y\n" + value + left + "pushloc.v local.y\ncmp.v.v " + kind +
                                            "\n" + branch + " yes\n" + yesNo});
                }
            }
        }
    }
    datafile::GameDataWriter w;
    const int code = w.addCode("vmtest", ".local y\n" + SetLocal("y", 4) + Num(5) +
                                             "call.i real(argc=1)\npushloc.v local.y\ncmp.v.v gt\nbt yes\n" + yesNo);
    LoadGame(w);
    RValue r = Run(code);
    EXPECT_EQ(r.val, 1) << LastError();
    const VMPreparedCode* p = VMPrepared_Of(codes.back()->m_pVM);
    ASSERT_NE(p, nullptr);
    int fused = 0;
    for (int32_t i = 0; i < p->count; ++i) fused += p->insns[i].op == VFO_PUSH_VAR_CMP_BR ? 1 : 0;
    EXPECT_EQ(fused, 1);
}

// and, or, xor and the shifts where both operands are locals, where an int
// constant stands on the left, and where one stands on the right of a real
// below or just computed: every kind a variable may hold, and reals at the
// edges of the whole numbers, as the handlers do them.
TEST_F(VMFusedFormsTest, BitwiseOfLocalsAndConstantsAsTheHandlersDoThem) {
    const double nan = std::nan("");
    std::vector<std::pair<const char*, std::string>> values = ComparedValues("a");
    for (const auto& [name, d] : std::vector<std::pair<const char*, double>>{
             {"-8", -8}, {"12.7", 12.7}, {"-1.5", -1.5}, {"2^63", 9223372036854775808.0},
             {"-2^63", -9223372036854775808.0}, {"below -2^63", -9223372036854777856.0}, {"1e300", 1e300},
             {"-1e300", -1e300}, {"31", 31}, {"33", 33}, {"NaN", nan}})
        values.emplace_back(name, SetLocal("a", d));
    const char* const ops[] = {"and", "or", "xor", "shl", "shr", "shr unsigned"};
    for (const auto& [name, setA] : values) {
        for (const char* op : ops) {
            const std::string unsignedFlag = std::string(op).find("unsigned") != std::string::npos ? " unsigned" : "";
            const std::string verb = std::string(op).substr(0, 3);
            const std::vector<std::pair<const char*, std::string>> shapes = {
                {"two locals", "pushloc.v local.a\npushloc.v local.b\n" + verb + ".v.v" + unsignedFlag + "\n"},
                {"the other way", "pushloc.v local.b\npushloc.v local.a\n" + verb + ".v.v" + unsignedFlag + "\n"},
                {"a constant left", "pushi.e 1\npushloc.v local.a\n" + verb + ".v.i" + unsignedFlag + "\n"},
                {"a constant left, -7", "pushi.e -7\npushloc.v local.a\n" + verb + ".v.i" + unsignedFlag + "\n"},
                {"a constant right", "pushloc.v local.a\npushi.e 5\n" + verb + ".i.v" + unsignedFlag + "\n"},
                {"a constant right of a sum",
                 "pushloc.v local.a\npushloc.v local.b\nadd.v.v\npushi.e 65535\n" + verb + ".i.v" + unsignedFlag + "\n"},
                // (the real just computed on the right: `1 << (a + b)`)
                {"a sum right of a constant",
                 "pushi.e 1\npushloc.v local.a\npushloc.v local.b\nadd.v.v\n" + verb + ".v.i" + unsignedFlag + "\n"},
                {"a difference right of a local",
                 "pushloc.v local.a\npushloc.v local.b\npushloc.v local.a\nsub.v.v\n" + verb + ".v.v" + unsignedFlag +
                     "\n"},
            };
            for (const auto& [shape, body] : shapes) {
                const std::string program = ".local a\n.local b\n.local r\n" + setA + SetLocal("b", 6) + body +
                                            "pop.v.v local.r\npushloc.v local.r\nret.v";
                const std::string label = std::string(name) + ", " + op + ", " + shape;
                Both({label.c_str(), program});
            }
        }
    }
    // (the preparation fuses each shape)
    datafile::GameDataWriter w;
    const int code = w.addCode("vmtest", ".local a\n.local b\n" + SetLocal("a", 12) + SetLocal("b", 10) +
                                             "pushloc.v local.a\npushloc.v local.b\nand.v.v\n"
                                             "pushi.e 1\npushloc.v local.a\nshl.v.i\nadd.v.v\n"
                                             "pushi.e 3\nxor.i.v\nret.v");
    LoadGame(w);
    RValue r = Run(code);
    EXPECT_EQ(r.val, double(((12 & 10) + (1 << 12)) ^ 3)) << LastError();
    const VMPreparedCode* p = VMPrepared_Of(codes.back()->m_pVM);
    ASSERT_NE(p, nullptr);
    for (const int op : {int(VFO_LOCALS_BITWISE), int(VFO_CONST_LOCAL_BITWISE), int(VFO_PUSHI_BITWISE)}) {
        int found = 0;
        for (int32_t i = 0; i < p->count; ++i) found += p->insns[i].op == op ? 1 : 0;
        EXPECT_EQ(found, 1) << op;
    }
}

// The second test of `x && y == k` (or `||`) as compiled, where y is just
// computed or lies on the stack: the compare's bool goes straight to the
// join's branch, as the handlers take it there.
TEST_F(VMFusedFormsTest, AJoinedTestOfAComputedRealAgainstAConstant) {
    const std::vector<std::pair<const char*, std::string>> computed = {
        {"a sum", "pushloc.v local.a\npushloc.v local.b\nadd.v.v\n"},
        {"a negation", "pushloc.v local.a\nneg.v\n"},
    };
    const std::vector<std::pair<const char*, std::string>> constants = {{"int 6", "pushi.e 6\ncmp.i.v "},
                                                                        {"real 2.5", "push.d 2.5\ncmp.d.v "}};
    for (const auto& [name, setA] : ComparedValues("a")) {
        for (const auto& [what, value] : computed) {
            for (const auto& [constant, compare] : constants) {
                // (the negation once, the kinds whose tests differ most)
                if (what != computed[0].first && constant != constants[0].first) continue;
                for (const char* kind : {"le", "eq", "ne", "gt"}) {
                    for (const bool both : {true, false}) {
                        // (&&: the first test false skips to a false join; ||:
                        // true skips to a true one)
                        const std::string first = both ? "pushloc.v local.b\npushi.e 0\ncmp.i.v ne\nbf cut\n"
                                                       : "pushloc.v local.b\npushi.e 0\ncmp.i.v eq\nbt cut\n";
                        const std::string program = ".local a\n.local b\n" + setA + SetLocal("b", 6) + first + value +
                                                    compare + kind + "\nb join\ncut:\npush.e " + (both ? "0" : "1") +
                                                    "\njoin:\n" + (both ? "bf no\n" : "bt no\n") +
                                                    "pushi.e 1\nconv.i.v\nret.v\nno:\npushi.e 2\nconv.i.v\nret.v";
                        const std::string label = std::string(name) + ", " + what + ", " + constant + ", " + kind +
                                                  (both ? ", &&" : ", ||");
                        Both({label.c_str(), program});
                    }
                }
            }
        }
    }
    datafile::GameDataWriter w;
    const int code = w.addCode("vmtest", ".local a\n.local b\n" + SetLocal("a", 2) + SetLocal("b", 3) +
                                             "pushloc.v local.b\npushi.e 0\ncmp.i.v ne\nbf cut\n"
                                             "pushloc.v local.a\npushloc.v local.b\nadd.v.v\npushi.e 5\ncmp.i.v eq\n"
                                             "b join\ncut:\npush.e 0\njoin:\nbf no\n"
                                             "pushi.e 1\nconv.i.v\nret.v\nno:\npushi.e 2\nconv.i.v\nret.v");
    LoadGame(w);
    RValue r = Run(code);
    EXPECT_EQ(r.val, 1) << LastError();
    const VMPreparedCode* p = VMPrepared_Of(codes.back()->m_pVM);
    ASSERT_NE(p, nullptr);
    int found = 0;
    for (int32_t i = 0; i < p->count; ++i) found += p->insns[i].op == VFO_CMPK_JOIN ? 1 : 0;
    EXPECT_EQ(found, 1);
}

}  // namespace

// `o.f`, `o.f -= v` and `o.f = v` where local o holds an instance's id, and
// the same of a constant target (`other.f`, `self.f`), as user code
// compiles them (push.v local.o; conv.v.i, or push.i; then the stack
// variable's read, update or store), against the handlers: targets that
// name no instance, one marked for destruction, and values the loop leaves
// to the handlers.
TEST_F(VMFusedFormsTest, VariablesOfTheInstanceALocalOrAConstantNames) {
    CInstance* const instance = NewSelf();
    InstanceIdTable_Insert(instance);
    const std::vector<std::string> builtins = {"x", "id"};
    const std::string id = Num(instance->i_id);
    const std::string str = "push.s \"s\"\nconv.s.v\n";
    struct Form {
        const char* name;
        std::string set;     // run first
        std::string target;  // pushes the target
        int fused;           // the read's operation
    };
    const auto local = [](const char* name, const std::string& value) {
        return Form{name, value + "pop.v.v local.o\n", "pushloc.v local.o\nconv.v.i\n", VFO_LOCAL_TARGET_VAR};
    };
    const auto constant = [](const char* name, const std::string& push) {
        return Form{name, "", push, VFO_CONST_TARGET_VAR};
    };
    const std::vector<Form> forms = {
        local("o an id", id),
        local("o a fractional id", id + Num(0.75) + "add.v.v\n"),
        local("o self's target", Num(-1)),
        constant("other", "pushi.e -2\n"),
        constant("self", "pushi.e -1\n"),
        constant("a constant id", "push.i " + std::to_string(instance->i_id) + "\n"),
    };
    const std::vector<Form> missing = {
        local("o naming no instance", Num(123456)), local("o noone", Num(-4)), local("o a string", str),
        local("o never set", ""),                   constant("noone", "pushi.e -4\n"),
        constant("no such id", "push.i 123456\n"),
    };
    struct Case {
        const char* name;
        std::function<std::string(const std::string&)> code;  // given the target's push; returns
        double value;                // the answer
        const char* text = nullptr;  // or the text answered
    };
    const auto read = [](const std::string& t, const char* f) { return t + "push.v stack." + f + "\n"; };
    const auto store = [](const std::string& t, const char* f) { return t + "pop.v.v stack." + f + "\n"; };
    const auto update = [](const std::string& t, const char* f, const std::string& right, const char* op) {
        return t + "dup.i 0\npush.v stack." + f + "\n" + right + op + "\npop.i.v stack." + f + "\n";
    };
    const std::vector<Case> cases = {
        {"f", [&](const std::string& t) { return Num(40) + store(t, "f") + read(t, "f") + "ret.v"; }, 40},
        {"f -= 2",
         [&](const std::string& t) {
             return Num(40) + store(t, "f") + update(t, "f", Num(2), "sub.v.v") + read(t, "f") + "ret.v";
         },
         38},
        {"x += 2.5",
         [&](const std::string& t) {
             return Num(4) + store(t, "x") + update(t, "x", Num(2.5), "add.v.v") + read(t, "x") + "ret.v";
         },
         6.5},
        {"f holding a string", [&](const std::string& t) { return str + store(t, "f") + read(t, "f") + "ret.v"; }, 0,
         "s"},
        {"f joined",
         [&](const std::string& t) {
             return str + store(t, "f") + update(t, "f", str, "add.v.v") + read(t, "f") + "ret.v";
         },
         0, "ss"},
    };
    const std::string head = ".local o\n";
    for (const Form& form : forms) {
        for (const Case& c : cases) {
            const std::string name = std::string(form.name) + ": " + c.name;
            // (self is the run's own instance: the instance the id names is another)
            const Outcome o = Both({name.c_str(), head + form.set + c.code(form.target), {}, {}, builtins});
            EXPECT_EQ(o.error, "") << name;
            if (c.text != nullptr) {
                EXPECT_EQ(o.text, c.text) << name;
            } else {
                EXPECT_EQ(o.value, c.value) << name;
            }
        }
    }
    for (const Form& form : missing) {
        for (const std::string& code : {read(form.target, "f") + "ret.v",
                                        Num(1) + store(form.target, "f") + "pushi.e 0\nconv.i.v\nret.v",
                                        update(form.target, "f", Num(1), "add.v.v") + "pushi.e 0\nconv.i.v\nret.v"}) {
            EXPECT_NE(Both({form.name, head + form.set + code, {}, {}, builtins}).error, "") << form.name << "\n" << code;
        }
    }
    for (const Form& form : {forms[0], forms[5]}) {
        const Program all = {form.name, head + form.set + cases[1].code(form.target), {}, {}, builtins};
        instance->i_marked = true;
        EXPECT_NE(Both(all).error.find("Unable to find any instance"), std::string::npos) << "marked for destruction";
        instance->i_marked = false;
        // The three forms are the loop's own.
        int entry = 0;
        LoadProgram(all, &entry);
        const Outcome run = RunOnce(entry, NewSelf(), false);
        EXPECT_EQ(run.value, 38) << run.error;
        const VMPreparedCode* p = VMPrepared_Of(codes.back()->m_pVM);
        ASSERT_NE(p, nullptr);
        int reads = 0, updates = 0, stores = 0;
        for (int32_t i = 0; i < p->count; ++i) {
            const VMPreparedInsn& r = p->insns[i];
            reads += r.op == form.fused && r.sense == 0 ? 1 : 0;
            updates += r.op == form.fused && r.sense == 1 ? 1 : 0;
            stores += r.op == form.fused + 1 ? 1 : 0;
        }
        EXPECT_EQ(reads, 1) << form.name;
        EXPECT_EQ(updates, 1) << form.name;
        EXPECT_EQ(stores, 1) << form.name;
    }
    InstanceIdTable_Remove(instance);
}

// `v = "idle"` as user code compiles it (push.s; pop.v.s) into a local and a
// variable of self and of other, over what each may hold, against the
// handlers; the constant's record counts the references the handlers leave.
TEST_F(VMFusedFormsTest, StringsStoredAsTheHandlersStoreThem) {
    const std::string head = ".local v\n.local w\n";
    const auto put = [](const std::string& place, const char* text) {
        return std::string("push.s \"") + text + "\"\npop.v.s " + place + "\n";
    };
    const auto array = [](const std::string& place) {
        return Num(2) + "call.i array_create(argc=1)\npop.v.v " + place + "\n";
    };
    // (two branches joined at one store: the store alone, without the push)
    const auto joined = [](const std::string& place) {
        return "pushi.e 1\npushi.e 1\ncmp.i.i eq\nbf no\npush.s \"yes\"\nb join\nno:\npush.s \"no\"\njoin:\npop.v.s " +
               place + "\n";
    };
    for (const std::string place : {"local.v", "self.f", "other.f"}) {
        const std::string read = "push.v " + place + "\nret.v";
        struct Case {
            const char* name;
            std::string code;
            const char* text;
        };
        const std::vector<Case> cases = {
            {"over nothing", put(place, "idle") + read, "idle"},
            {"over a string", put(place, "idle") + put(place, "walk") + read, "walk"},
            {"over a real", Num(3) + "pop.v.v " + place + "\n" + put(place, "walk") + read, "walk"},
            {"over an array another holds", array("local.w") + "push.v local.w\npop.v.v " + place + "\n" +
                                                put(place, "walk") + read,
             "walk"},
            {"over an array's last reference", array(place) + put(place, "walk") + read, "walk"},
            {"two branches joined", joined(place) + read, "yes"},
        };
        for (const Case& c : cases) {
            const std::string name = place + " " + c.name;
            const Outcome o = Both({name.c_str(), head + c.code});
            EXPECT_EQ(o.error, "") << name;
            EXPECT_EQ(o.text, c.text) << name;
        }
        // The stack below a store stays as it was.
        for (const std::string& store : {put(place, "walk"), joined(place)}) {
            const Outcome o = Both({"below", head + Num(10) + store + "ret.v"});
            EXPECT_EQ(o.value, 10) << place << "\n" << store;
        }
    }
    // The stores are the loop's own, and each run gives back the references
    // it took of the constants' records.
    int entry = 0;
    LoadProgram({"stores", head + put("local.v", "idle") + put("self.f", "idle") + put("local.v", "walk") +
                               joined("local.w") + "push.v self.f\nret.v"},
                &entry);
    CCode* const code = Code(entry);
    CInstance* const self = NewSelf();
    int32_t after = -1;
    for (int run = 0; run < 3; ++run) {
        RValue result = vm_test::Real(0);
        VM_ExecWith(code, self, self, &result, nullptr, false);
        ASSERT_EQ(Text(result), "idle") << LastError();
        RefString* const idle = result.pRefString;
        Release(result);
        // (self keeps one between runs; the first run made the record)
        if (run > 0) {
            EXPECT_EQ(idle->refCount, after) << "run " << run;
        }
        after = idle->refCount;
    }
    const VMPreparedCode* p = VMPrepared_Of(code->m_pVM);
    ASSERT_NE(p, nullptr);
    int fused = 0, alone = 0;
    for (int32_t i = 0; i < p->count; ++i) {
        fused += p->insns[i].op == VFO_STORE_STRING ? 1 : 0;
        alone += p->insns[i].op == VFO_POP_STRING ? 1 : 0;
    }
    EXPECT_EQ(fused, 4);  // the three stores and the join's second branch
    EXPECT_EQ(alone, 4);  // each store's own record, which the join's first branch runs
}

// Strings joined by an add with a constant on either side (`name + ": "`,
// `"Score: " + string(n)`) and bools pushed from variables, against the
// handlers: a joined variable keeps its own text, an append stored back
// into the variable it read grows that text in place (also in a script a
// call runs in a frame of its own), and anything but two strings is the
// handler's.
TEST_F(VMFusedFormsTest, StringJoinsAndBoolPushesAsTheHandlersMakeThem) {
    const std::string head = ".local s\n.local t\n.local b\n";
    const std::string ab = "push.s \"ab\"\nconv.s.v\n";
    // (a text of its own, held by the variable alone: "ab" joined to "")
    const auto own = [&](const std::string& place) {
        return ab + "push.s \"\"\nadd.s.v\npop.v.v " + place + "\n";
    };
    const auto append = [](const std::string& place, int times) {
        std::string code;
        for (int i = 0; i < times; ++i) code += "push.v " + place + "\npush.s \"x\"\nadd.s.v\npop.v.v " + place + "\n";
        return code;
    };
    struct Case {
        const char* name;
        std::string code;
        const char* text;  // null where an error is expected
    };
    const std::vector<Case> cases = {
        {"local + constant", own("local.s") + "push.v local.s\npush.s \": \"\nadd.s.v\nret.v", "ab: "},
        {"the local keeps its text",
         own("local.s") + "push.v local.s\npush.s \": \"\nadd.s.v\npop.v.v local.t\npush.v local.s\nret.v", "ab"},
        {"self's keeps its text",
         own("self.f") + "push.v self.f\npush.s \"!\"\nadd.s.v\npop.v.v local.t\npush.v self.f\nret.v", "ab"},
        {"constant + call", "push.s \"Score: \"\npushi.e 5\nconv.i.v\ncall.i string(argc=1)\nadd.v.s\nret.v",
         "Score: 5"},
        {"appends to a local", own("local.s") + append("local.s", 5) + "push.v local.s\nret.v", "abxxxxx"},
        {"appends to self's", own("self.f") + append("self.f", 5) + "push.v self.f\nret.v", "abxxxxx"},
        {"a real and a string", "pushi.e 5\nconv.i.v\npush.s \"a\"\nadd.s.v\nret.v", nullptr},
        {"a string and undefined",
         "push.s \"a\"\npushi.e 0\nconv.i.v\npushi.e 0\nconv.i.v\ncall.i array_get(argc=2)\nadd.v.s\nret.v", nullptr},
    };
    for (const Case& c : cases) {
        const Outcome o = Both({c.name, head + c.code});
        if (c.text == nullptr) {
            EXPECT_NE(o.error, "") << c.name;
        } else {
            EXPECT_EQ(o.error, "") << c.name;
            EXPECT_EQ(o.text, c.text) << c.name;
        }
    }
    // Bools kept in a local and in self's variable, flipped and read.
    for (const std::string place : {"local.b", "self.g"}) {
        const std::string flip = "push.v " + place + "\nconv.v.b\nnot.b\npop.v.b " + place + "\n";
        const Outcome o = Both({"bool", head + "pushi.e 1\npushi.e 1\ncmp.i.i eq\npop.v.b " + place + "\n" + flip +
                                            flip + flip + "push.v " + place + "\nret.v"});
        EXPECT_EQ(o.error, "") << place;
        EXPECT_EQ(o.kind, static_cast<uint32_t>(KIND_BOOL)) << place;
        EXPECT_EQ(o.value, 0) << place;
    }
    // In a called script the append still grows the text in place: the
    // text has room past its length.
    int entry = 0;
    // (the second call, the script's code prepared by the first, enters it
    // in a compact frame)
    LoadProgram({"append in a script", "call.i scr_build(argc=0)\npopz.v\ncall.i scr_build(argc=0)\nret.v",
                 {{"scr_build", ".local s\n" + own("local.s") + append("local.s", 20) + "push.v local.s\nret.v"}}},
                &entry);
    RValue result = vm_test::Real(0);
    VM_ExecWith(Code(entry), NewSelf(), nullptr, &result, nullptr, false);
    ASSERT_EQ(RValue_Kind(result), static_cast<uint32_t>(KIND_STRING)) << LastError();
    EXPECT_EQ(Text(result), "ab" + std::string(20, 'x'));
    EXPECT_GT(result.pRefString->capacity, 22);
    Release(result);
    // The joins are the loop's own.
    LoadProgram({"joins", head + cases[4].code}, &entry);
    EXPECT_EQ(RunOnce(entry, NewSelf(), false).text, "abxxxxx");
    const VMPreparedCode* p = VMPrepared_Of(codes.back()->m_pVM);
    ASSERT_NE(p, nullptr);
    int joins = 0;
    for (int32_t i = 0; i < p->count; ++i) joins += p->insns[i].op == VFO_JOIN_STRINGS ? 1 : 0;
    EXPECT_EQ(joins, 6);
}
