// Comparisons by operand type pair, branches and loops, and Dup.
#include <string>

#include "vm_test_util.h"

using vm_test::Release;
using vm_test::VMTest;

namespace {

class VMCompareTest : public VMTest {};

// Each case pushes the left operand, then the right one, compares and
// returns the 4-byte result.
struct CmpCase {
    const char* left;   // instructions pushing the left operand
    const char* right;  // instructions pushing the right operand
    const char* types;  // ".<right>.<left>"
    const char* kind;
    int expected;
};

TEST_F(VMCompareTest, EngineComparisonByTypePair) {
    const CmpCase cases[] = {
        // double against double, int, long, bool
        {"push.d 0.30000000000000004", "push.d 0.3", ".d.d", "eq", 1},
        {"push.d 1.5", "push.i 1", ".i.d", "gt", 1},
        {"push.d 2", "push.l 2", ".l.d", "eq", 1},
        {"push.d 0.5", "push.b true", ".b.d", "eq", 1},   // -0.5 truncates to 0
        {"push.d 1.5", "push.b true", ".b.d", "gt", 0},
        {"push.b true", "push.d 0.5", ".d.b", "eq", 1},
        // int and bool in 32 bits, wrapping
        {"push.i 3", "push.i 4", ".i.i", "lt", 1},
        {"push.i -2147483648", "push.i 1", ".i.i", "lt", 0},
        {"push.i 1", "push.b true", ".b.i", "eq", 1},
        {"push.i 2", "push.d 2.5", ".d.i", "le", 1},
        // long pairs in 64 bits
        {"push.l 9000000000", "push.i 1", ".i.l", "gt", 1},
        {"push.i 1", "push.l 9000000000", ".l.i", "lt", 1},
        {"push.l 5", "push.l 5", ".l.l", "ge", 1},
        {"push.l 5", "push.d 5.5", ".d.l", "lt", 1},
        // strings
        {"push.s \"abc\"", "push.s \"abd\"", ".s.s", "lt", 1},
        {"push.s \"abc\"", "push.s \"abc\"", ".s.s", "eq", 1},
        {"push.s \"b\"", "push.s \"a\"", ".s.s", "gt", 1},
        {"push.s \"b\"", "push.s \"a\"", ".s.s", "ne", 1},
        {"push.b true", "push.s \"x\"", ".s.b", "eq", 1},  // 1 - (string exists)
        // one constant against itself, strings held by variables, and mixes
        {"push.s \"ab\"", "push.s \"ab\"", ".s.s", "ne", 0},
        {"push.s \"ab\"", "push.s \"ab\"", ".s.s", "ge", 1},
        {"push.s \"abc\"\nconv.s.v", "push.s \"abd\"\nconv.s.v", ".v.v", "lt", 1},
        {"push.s \"abc\"\nconv.s.v", "push.s \"abc\"", ".s.v", "eq", 1},
        {"push.s \"b\"", "push.s \"a\"\nconv.s.v", ".v.s", "gt", 1},
        {"push.s \"\"\nconv.s.v", "push.ds 9", ".s.v", "eq", 1},
        // texts that differ at their first byte, ordered as bytes without a
        // sign, and texts that differ later
        {"push.s \"\xC3\xA9\"\nconv.s.v", "push.s \"z\"\nconv.s.v", ".v.v", "gt", 1},
        {"push.s \"z\"\nconv.s.v", "push.s \"\xC3\xA9\"\nconv.s.v", ".v.v", "lt", 1},
        {"push.s \"\"\nconv.s.v", "push.s \"a\"\nconv.s.v", ".v.v", "lt", 1},
        {"push.s \"a\"\nconv.s.v", "push.s \"\"\nconv.s.v", ".v.v", "ge", 1},
        {"push.s \"ab\"\nconv.s.v", "push.s \"a\"\nconv.s.v", ".v.v", "gt", 1},
        {"push.s \"a\"\nconv.s.v", "push.s \"a\"\nconv.s.v", ".v.v", "eq", 1},
        {"push.s \"a\"\nconv.s.v", "push.s \"b\"\nconv.s.v", ".v.v", "eq", 0},
        // variables by their kinds
        {"push.d 2\nconv.d.v", "push.i 2\nconv.i.v", ".v.v", "eq", 1},
        {"push.s \"a\"\nconv.s.v", "push.d 1\nconv.d.v", ".v.v", "eq", 0},
        {"push.s \"a\"\nconv.s.v", "push.d 1\nconv.d.v", ".v.v", "ne", 1},
        {"push.s \"a\"\nconv.s.v", "push.d 1\nconv.d.v", ".v.v", "lt", 0},
        {"push.s \"a\"\nconv.s.v", "push.d 1\nconv.d.v", ".v.v", "ge", 0},
        {"push.l 7\nconv.l.v", "push.l 7", ".l.v", "eq", 1},
        // undefined
        {"push.u", "push.u", ".u.u", "eq", 1},
        {"push.u", "push.i 0", ".i.u", "eq", 0},
        {"push.u", "push.i 0", ".i.u", "ne", 1},
        // pairs without a row: only != holds
        {"push.i 1", "push.s \"1\"", ".s.i", "eq", 0},
        {"push.i 1", "push.s \"1\"", ".s.i", "ne", 1},
    };
    for (const CmpCase& c : cases) {
        const std::string code =
            std::string(c.left) + "\n" + c.right + "\ncmp" + c.types + " " + c.kind + "\nconv.i.v\nret.v";
        RValue r = RunAsm(code);
        EXPECT_FALSE(g_ErrorOccurred) << code << LastError();
        EXPECT_EQ(r.val, c.expected) << code;
    }
}

TEST_F(VMCompareTest, EpsilonDecidesNearEquality) {
    const char* code = "push.d 0.1\npush.d 0.2\nadd.d.d\npush.d 0.3\ncmp.d.d eq\nconv.i.v\nret.v";
    EXPECT_EQ(RunAsm(code).val, 1);
    g_MathEpsilon = 0;
    EXPECT_EQ(RunAsm(code).val, 0);
}

TEST_F(VMCompareTest, MissingStringsCompare) {
    // A missing string (an out-of-table debugger string) against text.
    EXPECT_EQ(RunAsm("push.ds 9\npush.s \"\"\ncmp.s.s eq\nconv.i.v\nret.v").val, 1);
    EXPECT_EQ(RunAsm("push.ds 9\npush.s \"a\"\ncmp.s.s gt\nconv.i.v\nret.v").val, 1);
    EXPECT_EQ(RunAsm("push.s \"a\"\npush.ds 9\ncmp.s.s gt\nconv.i.v\nret.v").val, 1);
}

TEST_F(VMCompareTest, ArraysCompareByIdentity) {
    datafile::GameDataWriter w;
    const int same = w.addCode("same", "push.v arg.0\npush.v arg.0\ncmp.v.v eq\nconv.i.v\nret.v");
    const int other = w.addCode("other", "push.v arg.0\npush.v arg.1\ncmp.v.v eq\nconv.i.v\nret.v");
    LoadGame(w);
    RValue args[2] = {vm_test::Undefined(), vm_test::Undefined()};
    RValue one = vm_test::Real(1);
    RValue_SetIndexed(&args[0], &one, 0);
    RValue_SetIndexed(&args[1], &one, 0);
    EXPECT_EQ(Run(same, nullptr, nullptr, 2, args).val, 1);
    EXPECT_EQ(Run(other, nullptr, nullptr, 2, args).val, 0);
    EXPECT_EQ(args[0].pArray->refCount, 1);  // the compared copies were released
    Release(args[0]);
    Release(args[1]);
}

TEST_F(VMCompareTest, ComparedStringsGiveTheirReferencesBack) {
    datafile::GameDataWriter w;
    const int code = w.addCode("cmp", "push.v arg.0\npush.v arg.1\ncmp.v.v lt\npush.v arg.0\npush.s \"b\"\n"
                                      "cmp.s.v eq\nadd.i.i\nconv.i.v\nret.v");
    LoadGame(w);
    RValue args[2] = {vm_test::Undefined(), vm_test::Undefined()};
    RValue_SetString(&args[0], "a");
    RValue_SetString(&args[1], "b");
    EXPECT_EQ(Run(code, nullptr, nullptr, 2, args).val, 1);
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(args[0].pRefString->refCount, 1);
    EXPECT_EQ(args[1].pRefString->refCount, 1);
    Release(args[0]);
    Release(args[1]);
}

TEST_F(VMCompareTest, MalformedVariableOperand) {
    collector = true;  // lets an unset value reach the comparison
    RunAsm("push.v unset.x\npush.i 1\ncmp.i.v eq\nconv.i.v\nret.v");
    EXPECT_TRUE(ErrorHas("DoSet :2: Malformed variable")) << LastError();
    RunAsm("push.i 1\npush.v unset.x\ncmp.v.i eq\nconv.i.v\nret.v");
    EXPECT_TRUE(ErrorHas("DoSet :1: Malformed variable")) << LastError();
}

TEST_F(VMCompareTest, LoopsWithBranches) {
    // sum = 0; for (i = 1; i <= 100; i++) sum += i;
    RValue r = RunAsm(
        ".local i\n.local sum\n"
        "push.i 0\npop.v.i local.sum\npush.i 1\npop.v.i local.i\n"
        "top:\npush.v local.i\npush.i 100\ncmp.i.v le\nbf done\n"
        "push.v local.sum\npush.v local.i\nadd.v.v\npop.v.v local.sum\n"
        "push.v local.i\npush.i 1\nadd.i.v\npop.v.v local.i\nb top\n"
        "done:\npush.v local.sum\nret.v");
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(r.val, 5050);
}

TEST_F(VMCompareTest, ConditionalBranchesPopTheirValue) {
    // BT on 0 does not jump; both branches leave only the pushed marker.
    EXPECT_EQ(RunAsm("push.i 7\nconv.i.v\npush.i 0\nbt skip\nret.v\nskip:\npush.i 9\nconv.i.v\nret.v").val, 7);
    EXPECT_EQ(RunAsm("push.i 7\nconv.i.v\npush.i 1\nbt skip\nret.v\nskip:\nret.v").val, 7);
    EXPECT_EQ(RunAsm("push.i 7\nconv.i.v\npush.i 0\nbf skip\nexit.i\nskip:\nret.v").val, 7);
    // A jump past the end ends the run; one into an operand is refused.
    EXPECT_EQ(RunAsm("push.i 7\nconv.i.v\nb +50\nexit.i").val, -12345);
    RunAsm("b +2\npush.d 1\nexit.i");
    EXPECT_TRUE(ErrorHas("where no instruction starts")) << LastError();
}

TEST_F(VMCompareTest, DupForms) {
    struct Case {
        const char* code;
        double expected;
    } cases[] = {
        {"push.i 3\ndup.i 0\nadd.i.i\nconv.i.v\nret.v", 6},                            // copy the top entry
        {"push.d 1\npush.d 2\ndup.d 1\nsub.d.d\nsub.d.d\nsub.d.d\nconv.d.v\nret.v", 0},  // 1 - (2 - (1 - 2))... below
        {"push.i 10\nconv.i.v\npush.i 1\nconv.i.v\npush.i 2\nconv.i.v\ndup.v pick 2\nret.v", 10},
        {"push.l 5\ndup.l 0\nadd.l.l\nconv.l.d\nconv.d.v\nret.v", 10},
        // swap: the top variable moves below the next two
        {"push.i 1\nconv.i.v\npush.i 2\nconv.i.v\npush.i 3\nconv.i.v\ndup.v swap 1 2\nret.v", 2},
        {"push.i 1\nconv.i.v\npush.i 2\nconv.i.v\npush.i 3\nconv.i.v\ndup.v swap 1 2\npopz.v\nret.v", 1},
        {"push.i 1\nconv.i.v\npush.i 2\nconv.i.v\npush.i 3\nconv.i.v\ndup.v swap 1 2\npopz.v\npopz.v\nret.v", 3},
    };
    // push 1, 2; dup 2 entries: 1 2 1 2; 1 - 2 = -1 -> 1 2 -1; 2 - -1 = 3 -> 1 3; 1 - 3 = -2
    cases[1].expected = -2;
    for (const Case& c : cases) {
        RValue r = RunAsm(c.code);
        EXPECT_FALSE(g_ErrorOccurred) << c.code << LastError();
        EXPECT_EQ(r.val, c.expected) << c.code;
    }
}

TEST_F(VMCompareTest, DupOfStringsAndVariablesTakesReferences) {
    // Counted: the result and the string table that holds the constant.
    RValue r = RunAsm("push.s \"ab\"\ndup.s 0\npopz.s\nconv.s.v\nret.v");
    EXPECT_EQ(vm_test::Text(r), "ab");
    EXPECT_EQ(r.pRefString->refCount, 2);
    Release(r);
    r = RunAsm("push.s \"ab\"\nconv.s.v\ndup.v 0\npopz.v\nret.v");
    EXPECT_EQ(r.pRefString->refCount, 2);
    Release(r);
    RunAsm("push.i 1\ndup.i pick 40\nexit.i");
    EXPECT_TRUE(ErrorHas("Dup reaches past the stack")) << LastError();
    RunAsm("push.i 1\npush.i 1\ndup.i swap 1 1\nexit.i");
    EXPECT_TRUE(ErrorHas("Argument type 2 currently unhandled by DoDup swap mode")) << LastError();
}

}  // namespace
