// The prepared instruction stream: fused sequences entered in the middle,
// fused operations whose fast case does not hold, instance variables of
// changing instances, variables of every place the loop reads itself, loop
// steps that test their new value, the remainder of whole numbers, and code
// that runs without its Locals object.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "vm/builtin_variables.h"
#include "vm/builtin_vars/builtin_var_groups.h"
#include "vm/interpreter/vm_prepared.h"
#include "vm_test_util.h"

using vm_test::Real;
using vm_test::Release;
using vm_test::Text;
using vm_test::VMTest;

namespace {

class VMPreparedTest : public VMTest {};

// s = 5 enters the fused `s = s + 10` at its constant; the loop then runs
// the whole sequence twice more.
const char* kEnterTheMiddle =
    ".local s\n.local i\n"
    "push.i 0\nconv.i.v\npop.v.v local.i\n"
    "push.i 5\nconv.i.v\n"
    "b mid\n"
    "top:\npush.v local.s\n"
    "mid:\npush.i 10\nadd.i.v\npop.v.v local.s\n"
    "push.v local.i\npush.i 1\nadd.i.v\npop.v.v local.i\n"
    "push.v local.i\npush.i 3\ncmp.i.v lt\nbt top\n"
    "push.v local.s\nret.v";

TEST_F(VMPreparedTest, AJumpIntoAFusedSequenceRunsItsRestAlone) {
    RValue r = RunAsm(kEnterTheMiddle);
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    ASSERT_EQ(RValue_Kind(r), KIND_REAL);
    EXPECT_EQ(r.val, 35);
    // The sequence at `top` is fused; the record at `mid` is its own.
    const VMPreparedCode* code = VMPrepared_Of(codes.back()->m_pVM);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->insns[6].op, VFO_VAR_ARITHI_POP);
    EXPECT_EQ(code->insns[7].op, VFO_PUSHI_ARITH_POP);
}

// Each case: the code, and what it gives (a real) or the error it raises.
struct Case {
    std::string code;
    double value;
    const char* error;
};

void RunCases(VMPreparedTest* t, const std::vector<Case>& cases, CInstance* self) {
    for (const Case& c : cases) {
        RValue r = t->RunAsm(c.code, self);
        if (c.error != nullptr) {
            EXPECT_TRUE(t->ErrorHas(c.error)) << c.code << "\n" << t->LastError();
        } else {
            EXPECT_FALSE(g_ErrorOccurred) << c.code << "\n" << t->LastError();
            EXPECT_EQ(RValue_Kind(r), KIND_REAL) << c.code;
            EXPECT_EQ(r.val, c.value) << c.code;
        }
        Release(r);
    }
}

TEST_F(VMPreparedTest, FusedOperationsWhoseFastCaseFailsRunTheirInstructions) {
    const std::string text = ".local s\npush.s \"a\"\nconv.s.v\npop.v.v local.s\n";
    const std::string unset = ".local s\n.local t\n";
    RunCases(this,
             {
                 // A string in the variable: the instructions' own errors.
                 {text + "push.v local.s\npush.i 1\nsub.i.v\nret.v", 0,
                  "DoSub :: Execution Engine - Cannot operate on string type"},
                 {text + "push.v local.s\npush.i 1\ncmp.i.v lt\nbf out\nout:\npush.i 2\nconv.i.v\nret.v", 2, nullptr},
                 {text + "push.v local.s\npush.i 1\nmod.i.v\npop.v.v local.s\npush.i 3\nconv.i.v\nret.v", 0,
                  "DoMod :: Execution Engine - Cannot operate on string type"},
                 // A variable never set.
                 {unset + "push.v local.t\npush.i 1\nadd.i.v\npop.v.v local.s\npush.v local.s\nret.v", 0,
                  "not set before reading it"},
                 // A divisor the fast forms leave to the handler.
                 {unset + "push.i 4\nconv.i.v\npop.v.v local.s\npush.v local.s\npush.i 0\nmod.i.v\nret.v", 0,
                  "DoMod :: Divide by zero"},
                 // x + y * c as one operation, and with a string for y.
                 {unset + "push.i 2\nconv.i.v\npop.v.v local.s\npush.i 5\nconv.i.v\npop.v.v local.t\n"
                          "push.v local.s\npush.v local.t\npush.i 3\nmul.i.v\nadd.v.v\nret.v",
                  17, nullptr},
                 {unset + "push.i 2\nconv.i.v\npop.v.v local.s\npush.s \"a\"\nconv.s.v\npop.v.v local.t\n"
                          "push.v local.s\npush.v local.t\npush.i 3\nmul.i.v\nadd.v.v\nret.v",
                  0, "DoMul :: Execution Error"},
                 // A store over a string: released, then the real.
                 {text + "push.i 4\nconv.i.v\npush.i 2\nmul.i.v\npop.v.v local.s\npush.v local.s\nret.v", 8, nullptr},
             },
             nullptr);
}

// A real computed by one operation is handed to the next in a register when
// that one takes its left operand from the stack: every taker whose fast case
// fails must find the value pushed, as if it had never been handed over.
TEST_F(VMPreparedTest, ComputedRealsHandedToTheNextOperationKeepEveryPath) {
    const std::string two = ".local s\n.local t\npush.i 2\nconv.i.v\npop.v.v local.s\n"
                            "push.i 5\nconv.i.v\npop.v.v local.t\n";
    const std::string text = "push.s \"a\"\nconv.s.v\npop.v.v local.t\n";
    RunCases(this,
             {
                 // (s + t * 3) % c into s: the remainder takes the sum.
                 {two + "push.v local.s\npush.v local.t\npush.i 3\nmul.i.v\nadd.v.v\npush.i 7\nmod.i.v\n"
                        "pop.v.v local.s\npush.v local.s\nret.v",
                  3, nullptr},
                 {two + "push.v local.s\npush.v local.t\npush.i 3\nmul.i.v\nadd.v.v\npush.i 0\nmod.i.v\n"
                        "pop.v.v local.s\npush.v local.s\nret.v",
                  0, "DoMod :: Divide by zero"},
                 // s - 1, times 4, plus 3: a chain of takers, then a return.
                 {two + "push.v local.s\npush.i 1\nsub.i.v\npush.i 4\nmul.i.v\npush.i 3\nadd.i.v\nret.v", 7,
                  nullptr},
                 // s + t stored over a string, and into a variable that is not plain.
                 {two + text + "push.v local.s\npush.v local.s\nadd.v.v\npop.v.v local.t\npush.v local.t\nret.v", 4,
                  nullptr},
                 {two + "push.v local.s\npush.v local.t\nadd.v.v\npop.v.v global.g\npush.v global.g\nret.v", 7,
                  nullptr},
                 // A return takes it from the stack.
                 {two + "push.v local.s\npush.v local.t\nadd.v.v\nret.v", 7, nullptr},
             },
             nullptr);
    // A computed real made an int entry where it is computed truncates as
    // one pushed first does, out of range and negative values included.
    datafile::GameDataWriter w;
    const int computed = w.addCode("vmtest", "push.v arg.0\npush.i 1\nmul.i.v\nconv.v.i\nconv.i.v\nret.v");
    const int pushed = w.addCode("vmtest", "push.v arg.0\nconv.v.i\nconv.i.v\nret.v");
    LoadGame(w);
    for (const double v : {2.75, -2.75, 0.0, 2147483647.5, -2147483648.5, 3e9, -3e9, 1e300}) {
        RValue a = Real(v), b = Real(v);
        const RValue x = Run(computed, nullptr, nullptr, 1, &a);
        const RValue y = Run(pushed, nullptr, nullptr, 1, &b);
        EXPECT_EQ(RValue_Kind(x), KIND_REAL) << v;
        EXPECT_EQ(x.val, y.val) << v;
    }
    // Computed reals that fill the stack past its first block: each is
    // pushed, the stack grows under them, and the last is the result.
    std::string deep = two;
    for (int i = 0; i < 1100; ++i) deep += "push.v local.s\npush.i " + std::to_string(i) + "\nadd.i.v\n";
    RunCases(this, {{deep + "ret.v", 1101, nullptr}}, nullptr);
}

// Script calls and returns run in the loop, which goes on in the code they
// enter: a callee with no instructions at all, a callee that stops the run,
// and a callee returning into a caller that continues with fused operations.
TEST_F(VMPreparedTest, ScriptCallsEnteredFromTheLoopKeepEveryWayOut) {
    datafile::GameDataWriter w;
    w.addScript("scr_empty", w.addCode("qnl_Script_scr_empty", ""));
    w.addScript("scr_fail", w.addCode("qnl_Script_scr_fail", "push.i 1\nconv.i.v\npush.i 0\nmod.i.v\nret.v"));
    w.addScript("scr_twice", w.addCode("qnl_Script_scr_twice", "push.v arg.0\npush.i 2\nmul.i.v\nret.v"));
    const int empty = w.addCode("empty", "call.i scr_empty(argc=0)\npush.i 5\nadd.i.v\nret.v");
    const int fail = w.addCode("fail", "call.i scr_fail(argc=0)\npush.i 5\nadd.i.v\nret.v");
    const int twice = w.addCode("twice",
                                ".local s\npush.i 0\nconv.i.v\npop.v.v local.s\n"
                                "top:\npush.v local.s\npush.i 1\nadd.i.v\ncall.i scr_twice(argc=1)\npop.v.v local.s\n"
                                "push.v local.s\npush.i 100\ncmp.i.v lt\nbt top\npush.v local.s\nret.v");
    LoadGame(w);
    RValue r = Run(empty);
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(r.val, 5);
    r = Run(fail);
    EXPECT_TRUE(ErrorHas("DoMod :: Divide by zero")) << LastError();
    Release(r);
    r = Run(twice);  // 0 -> 2 -> 6 -> 14 -> 30 -> 62 -> 126
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(r.val, 126);
}

// Every run has new Locals (often the same object again, with a new map of
// recycled cells): the sites' caches must follow.
TEST_F(VMPreparedTest, LocalsCachesFollowEachRunsLocals) {
    datafile::GameDataWriter w;
    const int loop = w.addCode("vmtest", kEnterTheMiddle);
    const int other = w.addCode("vmtest", ".local c\n.local b\n.local a\n"
                                         "push.i 7\nconv.i.v\npop.v.v local.a\npush.i 8\nconv.i.v\npop.v.v local.b\n"
                                         "push.i 9\nconv.i.v\npop.v.v local.c\npush.v local.a\nret.v");
    LoadGame(w);
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(Run(loop).val, 35) << round;
        EXPECT_EQ(Run(other).val, 7) << round;
    }
}

TEST_F(VMPreparedTest, InstanceVariableSitesReadTheInstanceTheyRunFor) {
    datafile::GameDataWriter w;
    const int code = w.addCode("vmtest", "push.v self.n\npush.i 1\nadd.i.v\npop.v.v self.n\npush.v self.n\nret.v");
    LoadGame(w);
    CInstance* a = NewSelf();
    CInstance* b = NewSelf();
    RValue five = Real(5), ten = Real(10);
    ASSERT_TRUE(Variable_SetValue_Direct(a, w.instanceVariable("n") + VARIABLE_ID_USER_BASE, ARRAY_NO_INDEX, &five));
    ASSERT_TRUE(Variable_SetValue_Direct(b, w.instanceVariable("n") + VARIABLE_ID_USER_BASE, ARRAY_NO_INDEX, &ten));
    EXPECT_EQ(Run(code, a).val, 6);
    EXPECT_EQ(Run(code, b).val, 11);
    EXPECT_EQ(Run(code, a).val, 7);
    // The variable changes its kind: the site takes the general path, and
    // the fast one again once it holds a real.
    RValue text;
    text.kind = KIND_UNDEFINED;
    RValue_MakeString(&text, "x");
    ASSERT_TRUE(Variable_SetValue_Direct(a, w.instanceVariable("n") + VARIABLE_ID_USER_BASE, ARRAY_NO_INDEX, &text));
    Release(text);
    RValue r = Run(code, a);
    EXPECT_TRUE(ErrorHas("DoAdd :: Execution Error")) << LastError();
    Release(r);
    RValue one = Real(1);
    ASSERT_TRUE(Variable_SetValue_Direct(a, w.instanceVariable("n") + VARIABLE_ID_USER_BASE, ARRAY_NO_INDEX, &one));
    EXPECT_EQ(Run(code, a).val, 2);
    // Without self the instructions report their own error.
    r = Run(code, nullptr);
    EXPECT_TRUE(g_ErrorOccurred);
    Release(r);
}

// for (i = from; i <test> limit; i += step) s += i, as the compiler lays a
// loop out: the test at the top, the step and a jump back to it at the end.
std::string ForLoop(int from, const char* test, int limit, const char* sense, const char* step, int by) {
    return ".local s\n.local i\npush.i 0\nconv.i.v\npop.v.v local.s\n"
           "push.i " + std::to_string(from) + "\nconv.i.v\npop.v.v local.i\n"
           "top:\npush.v local.i\npush.i " + std::to_string(limit) + "\ncmp.i.v " + test + "\n" + sense +
           " done\n"
           "push.v local.s\npush.v local.i\nadd.v.v\npop.v.v local.s\n"
           "push.v local.i\npushi.e " + std::to_string(by) + "\n" + step + ".i.v\npop.v.v local.i\nb top\n"
           "done:\npush.v local.s\nret.v";
}

TEST_F(VMPreparedTest, LoopStepsTestTheirNewValueAsTheJumpBackWould) {
    struct LoopCase {
        int from;
        const char* test;
        int limit;
        const char* sense;  // bf leaves on false, bt on true
        const char* step;
        int by;
        double sum;
    } cases[] = {
        {0, "lt", 5, "bf", "add", 1, 0 + 1 + 2 + 3 + 4},
        {0, "le", 6, "bf", "add", 2, 0 + 2 + 4 + 6},
        {5, "gt", 0, "bf", "sub", 1, 5 + 4 + 3 + 2 + 1},
        {1, "ne", 4, "bf", "add", 1, 1 + 2 + 3},
        {10, "lt", 7, "bt", "sub", 1, 10 + 9 + 8 + 7},  // leaves once i < 7
        {3, "ge", 3, "bt", "add", 1, 0},                // never enters
        {0, "eq", 0, "bf", "add", 1, 0},                // one pass
    };
    for (const LoopCase& c : cases) {
        datafile::GameDataWriter w;
        const int code = w.addCode("vmtest", ForLoop(c.from, c.test, c.limit, c.sense, c.step, c.by));
        LoadGame(w);
        const RValue r = Run(code);
        EXPECT_FALSE(g_ErrorOccurred) << c.test << " " << LastError();
        ASSERT_EQ(RValue_Kind(r), KIND_REAL) << c.test;
        EXPECT_EQ(r.val, c.sum) << c.test << " " << c.from << " " << c.step;
        // The step (push.v local.i at record 14) tests the new value itself.
        const VMPreparedCode* prepared = VMPrepared_Of(codes.back()->m_pVM);
        ASSERT_NE(prepared, nullptr);
        EXPECT_GE(prepared->insns[14].op, VFO_STEP_TEST) << c.test;
    }
    // A step of another variable than the one tested is a step alone.
    datafile::GameDataWriter w;
    const int code = w.addCode("vmtest", ".local s\n.local i\npush.i 0\nconv.i.v\npop.v.v local.s\n"
                                         "push.i 0\nconv.i.v\npop.v.v local.i\n"
                                         "top:\npush.v local.i\npush.i 3\ncmp.i.v lt\nbf done\n"
                                         "push.v local.i\npush.i 1\nadd.i.v\npop.v.v local.i\n"
                                         "push.v local.s\npushi.e 2\nadd.i.v\npop.v.v local.s\nb top\n"
                                         "done:\npush.v local.s\nret.v");
    LoadGame(w);
    EXPECT_EQ(Run(code).val, 6);
    EXPECT_EQ(VMPrepared_Of(codes.back()->m_pVM)->insns[14].op, VFO_VAR_ARITHI_POP + static_cast<int>(VFA_ADD));
}

// With the built-in variables registered: self's and other's user and
// built-in variables, globals, locals through pushloc and the arguments
// through argument0.., read and written by the loop itself wherever they
// hold plain reals, and by their instructions otherwise.
class VMPreparedPlacesTest : public VMPreparedTest {
public:
    // A writer whose code names these built-in variables as built-ins.
    static void DeclareBuiltins(datafile::GameDataWriter& w) {
        for (const char* name :
             {"x", "y", "id", "visible", "solid", "image_alpha", "argument0", "argument3", "argument"})
            w.declareBuiltinVariable(name);
    }
    void SetUp() override {
        VMPreparedTest::SetUp();
        BuiltinVariables_Reset();
        BuiltinVariables_Install();
        Variable_BuiltIn_Init();
    }
    void TearDown() override {
        Variable_BuiltIn_Free();
        Variable_BuiltIn_SetGroups(nullptr, nullptr);
        BuiltinVariables_Reset();
        VMPreparedTest::TearDown();
    }
};

TEST_F(VMPreparedPlacesTest, VariablesOfEveryPlaceReadAndStoreAsTheirInstructions) {
    struct PlaceCase {
        const char* code;
        double value;        // the real result
        const char* error;   // or the error it raises
    } cases[] = {
        // other's user variable and self's and other's built-in fields
        {"push.v other.n\npush.i 1\nadd.i.v\npop.v.v other.n\npush.v other.n\nret.v", 11, nullptr},
        {"push.v self.x\npushi.e 3\nadd.i.v\npop.v.v self.x\npush.v self.x\nret.v", 4.5, nullptr},
        {"push.v other.y\npush.v self.x\nadd.v.v\nret.v", -0.5, nullptr},
        {"push.v self.id\npush.v other.id\nsub.v.v\nret.v", -1, nullptr},
        {"push.v self.visible\npush.v self.solid\nadd.v.v\nret.v", 1, nullptr},
        {"push.v self.image_alpha\npush.i 2\nmul.i.v\npop.v.v other.image_alpha\npush.v other.image_alpha\nret.v", 2,
         nullptr},
        // read-only: the store is the instruction's own error
        {"push.i 1\nconv.i.v\npop.v.v self.id\npush.i 0\nconv.i.v\nret.v", 0, "read only variable"},
        // globals through push.v and pushglb
        {"push.i 4\nconv.i.v\npop.v.v global.g\npush.v global.g\npush.i 1\nadd.i.v\npop.v.v global.g\n"
         "pushglb.v global.g\nret.v",
         5, nullptr},
        {"pushglb.v global.h\nret.v", 0, "global variable name 'h' index"},
        // locals through pushloc
        {".local s\npush.i 3\nconv.i.v\npop.v.v local.s\npushloc.v local.s\npush.i 1\nadd.i.v\nret.v", 4, nullptr},
        // the arguments: 8 and a string
        {"pushbltn.v argument0\npush.i 2\nmul.i.v\nret.v", 16, nullptr},
        {"push.v self.argument0\npushi.e 1\nadd.i.v\npop.v.v self.argument0\npushbltn.v argument0\nret.v", 9,
         nullptr},
        {"pushbltn.v argument1\npush.i 1\nmul.i.v\nret.v", 0, "DoMul :: Execution Error"},
    };
    datafile::GameDataWriter w;
    DeclareBuiltins(w);
    std::vector<int> codes;
    for (const PlaceCase& c : cases) codes.push_back(w.addCode("vmtest", c.code));
    const int n = w.instanceVariable("n");
    LoadGame(w);
    for (size_t i = 0; i < std::size(cases); ++i) {
        CInstance* self = NewSelf();
        CInstance* other = NewSelf();
        RValue ten = Real(10);
        ASSERT_TRUE(Variable_SetValue_Direct(other, n + VARIABLE_ID_USER_BASE, ARRAY_NO_INDEX, &ten));
        self->i_x = 1.5f;
        self->i_visible = true;
        other->i_y = -2.0f;
        RValue args[2] = {Real(8), Real(0)};
        RValue_MakeString(&args[1], "text");
        const RValue r = Run(codes[i], self, other, 2, args);
        if (cases[i].error != nullptr) {
            EXPECT_TRUE(ErrorHas(cases[i].error)) << cases[i].code << "\n" << LastError();
        } else {
            EXPECT_FALSE(g_ErrorOccurred) << cases[i].code << "\n" << LastError();
            ASSERT_EQ(RValue_Kind(r), KIND_REAL) << cases[i].code;
            EXPECT_EQ(r.val, cases[i].value) << cases[i].code;
        }
        // The caller's arguments are its own.
        EXPECT_EQ(args[0].val, 8) << cases[i].code;
        Release(args[1]);
        Release(const_cast<RValue&>(r));
    }
}

// argument[i] with the index on the stack, its target in the word or below
// the index, in a run's block and in a script call's: the loop reads a real
// itself; a string, an index outside the block and a target other than self
// or other are the instruction's.
TEST_F(VMPreparedPlacesTest, ArgumentsByIndexReadAsTheirInstruction) {
    struct ArgCase {
        const char* code;
        double value;        // the real result
        const char* error;   // or the error it raises
    } cases[] = {
        {"push.i 0\npush.v self.argument[]\npush.i 2\nmul.i.v\nret.v", 16, nullptr},
        {"push.i 2\npush.v other.argument[]\nret.v", 0.5, nullptr},
        {"pushi.e -2\npush.i 0\npush.v stack.argument[]\nret.v", 8, nullptr},
        {"pushi.e -1\npush.i 2\npush.v stack.argument[]\npushi.e -1\npush.i 0\npush.v stack.argument[]\n"
         "add.v.v\nret.v",
         8.5, nullptr},
        // a string: read (shared) by the handler, then the multiplication's error
        {"push.i 1\npush.v self.argument[]\npush.i 1\nmul.i.v\nret.v", 0, "DoMul :: Execution Error"},
        {"push.i 3\npush.v self.argument[]\nret.v", 0, "illegal access of argument"},
        {"push.i -1\npush.v self.argument[]\nret.v", 0, "illegal access of argument"},
        {"pushi.e -4\npush.i 0\npush.v stack.argument[]\nret.v", 0, "Unable to find any instance"},
        // an index taken from a real, in a loop: 8 + "text" skipped + 0.5
        {".local i\n.local s\npush.i 0\nconv.i.v\npop.v.v local.s\npush.i 0\nconv.i.v\npop.v.v local.i\n"
         "top:\npush.v local.s\npush.v local.i\nconv.v.i\npush.v self.argument[]\nadd.v.v\npop.v.v local.s\n"
         "push.v local.i\npush.i 2\nadd.i.v\npop.v.v local.i\npush.v local.i\npush.i 3\ncmp.i.v lt\nbt top\n"
         "push.v local.s\nret.v",
         8.5, nullptr},
        // an index computed by the operation before: 5 mod 3, 29 / 10 truncated, 0 - 1
        {"push.i 5\nconv.i.v\npush.i 3\nmod.i.v\nconv.v.i\npush.v self.argument[]\nret.v", 0.5, nullptr},
        {"push.i 29\nconv.i.v\npush.i 10\ndiv.i.v\nconv.v.i\npush.v self.argument[]\nret.v", 0.5, nullptr},
        {"push.i 0\nconv.i.v\npush.i 1\nsub.i.v\nconv.v.i\npush.v self.argument[]\nret.v", 0,
         "illegal access of argument"},
        // the value read handed to the operation on it as its right operand:
        // 10 - 8, stored or not, over a string, and a string on the left
        {"push.i 10\nconv.i.v\npush.i 0\npush.v self.argument[]\nsub.v.v\nret.v", 2, nullptr},
        {".local s\npush.i 10\nconv.i.v\npush.i 0\npush.v self.argument[]\nsub.v.v\npop.v.v local.s\n"
         "push.v local.s\nret.v",
         2, nullptr},
        {".local s\npush.s \"a\"\nconv.s.v\npop.v.v local.s\npush.i 10\nconv.i.v\npush.i 0\n"
         "push.v self.argument[]\nsub.v.v\npop.v.v local.s\npush.v local.s\nret.v",
         2, nullptr},
        {".local i\n.local s\npush.i 0\nconv.i.v\npop.v.v local.s\npush.i 0\nconv.i.v\npop.v.v local.i\n"
         "top:\npush.v local.s\npush.v local.i\nconv.v.i\npush.v self.argument[]\nsub.v.v\npop.v.v local.s\n"
         "push.v local.i\npush.i 2\nadd.i.v\npop.v.v local.i\npush.v local.i\npush.i 3\ncmp.i.v lt\nbt top\n"
         "push.v local.s\nret.v",
         -8.5, nullptr},
        {"push.s \"a\"\nconv.s.v\npush.i 0\npush.v self.argument[]\nsub.v.v\nret.v", 0,
         "DoSub :: Execution Engine - Cannot operate on string type"},
    };
    datafile::GameDataWriter w;
    DeclareBuiltins(w);
    // A script's own block: argument[argument1] of (7, 0) is 7, of (7, 1) is 1.
    w.addScript("scr_pick", w.addCode("qnl_Script_scr_pick", "pushbltn.v argument1\nconv.v.i\n"
                                                             "push.v self.argument[]\nret.v"));
    std::vector<int> codes;
    for (const ArgCase& c : cases) codes.push_back(w.addCode("vmtest", c.code));
    const int pick = w.addCode("vmtest", "push.i 1\nconv.i.v\npush.i 7\nconv.i.v\ncall.i scr_pick(argc=2)\n"
                                         "push.i 0\nconv.i.v\npush.i 7\nconv.i.v\ncall.i scr_pick(argc=2)\n"
                                         "push.i 10\nmul.i.v\nadd.v.v\nret.v");
    LoadGame(w);
    for (size_t i = 0; i < std::size(cases); ++i) {
        RValue args[3] = {Real(8), Real(0), Real(0.5)};
        RValue_MakeString(&args[1], "text");
        const RValue r = Run(codes[i], NewSelf(), NewSelf(), 3, args);
        if (cases[i].error != nullptr) {
            EXPECT_TRUE(ErrorHas(cases[i].error)) << cases[i].code << "\n" << LastError();
        } else {
            EXPECT_FALSE(g_ErrorOccurred) << cases[i].code << "\n" << LastError();
            ASSERT_EQ(RValue_Kind(r), KIND_REAL) << cases[i].code;
            EXPECT_EQ(r.val, cases[i].value) << cases[i].code;
        }
        EXPECT_EQ(RValue_Kind(args[1]), KIND_STRING) << cases[i].code;
        Release(args[1]);
        Release(const_cast<RValue&>(r));
        // (the loop's own read is there to be tested)
        const VMPreparedCode* prepared = VMPrepared_Of(this->codes.back()->m_pVM);
        bool fast = false;
        for (int32_t k = 0; prepared != nullptr && k < prepared->count; ++k)
            fast = fast || prepared->insns[k].op == VFO_PUSH_ARG_INDEX;
        EXPECT_TRUE(fast) << cases[i].code;
    }
    const RValue r = Run(pick, NewSelf());
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(r.val, 1 + 70);
}

TEST_F(VMPreparedPlacesTest, StoresKeepWhatTheirSettersAndOwnersKeep) {
    datafile::GameDataWriter w;
    DeclareBuiltins(w);
    const int moveX = w.addCode("vmtest", "push.v self.x\npushi.e 2\nadd.i.v\npop.v.v self.x\nexit.i");
    const int global = w.addCode("vmtest", "push.i 4\nconv.i.v\npop.v.v global.g\npush.v global.g\n"
                                           "push.i 1\nadd.i.v\npop.v.v global.g\nexit.i");
    const int args = w.addCode("vmtest", "push.i 1\nconv.i.v\npop.v.v self.argument0\n"
                                         "push.i 2\nconv.i.v\npop.v.v self.argument3\n"
                                         "pushbltn.v argument3\npopz.v\npushbltn.v argument0\nret.v");
    LoadGame(w);
    // x goes through the instance's setter: a single-precision position and
    // a stale box.
    CInstance* self = NewSelf();
    self->i_x = 0.25f;
    self->i_bboxdirty = false;
    Run(moveX, self);
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(self->i_x, 2.25f);
    EXPECT_TRUE(self->i_bboxdirty);
    // A global keeps the flags its first store gave it.
    Run(global);
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    ASSERT_NE(g_pGlobalObject, nullptr);
    const RValue* g = Variable_SlotRef(g_pGlobalObject, 0);
    EXPECT_EQ(g->val, 5);
    EXPECT_EQ(g->flags, 7u);
    // argument0 of the block is written; argument3, past it, is not there to write.
    RValue one[1] = {Real(0)};
    const RValue r = Run(args, self, nullptr, 1, one);
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    ASSERT_EQ(RValue_Kind(r), KIND_REAL);
    EXPECT_EQ(r.val, 1);
    EXPECT_EQ(one[0].val, 0) << "the run writes its own copy";
}

// The loop writes the float fields whose rows say what their setters do
// itself: each such write, stored as it is or computed first, leaves the
// instance exactly as the setter leaves a twin (the field's bits, and the box
// marked stale only where the setter marks it).
TEST_F(VMPreparedPlacesTest, BuiltInFieldsTheLoopWritesMatchTheirSetters) {
    std::vector<int32_t> ids;
    for (int32_t id = 0; id < g_BuiltinVariableCount; ++id)
        if (g_BuiltinVariables[id].field.write != BuiltinVariableField::BY_SETTER) ids.push_back(id);
    ASSERT_GE(ids.size(), 5u);
    datafile::GameDataWriter w;
    std::vector<int> stored, computed;
    for (int32_t id : ids) {
        const std::string name = g_BuiltinVariables[id].name;
        ASSERT_EQ(g_BuiltinVariables[id].field.kind, BuiltinVariableField::FLOAT) << name;
        w.declareBuiltinVariable(name.c_str());
        stored.push_back(w.addCode("vmtest", "push.v arg.0\npop.v.v self." + name + "\nexit.i"));
        computed.push_back(
            w.addCode("vmtest", "push.v arg.0\npushi.e 0\nadd.i.v\npop.v.v self." + name + "\nexit.i"));
    }
    LoadGame(w);
    // the field's own value, a new one, one a float rounds, beyond a float,
    // not a number, and a zero of the other sign
    const double values[] = {1.5, 7, 0.1, 1e300, std::nan(""), -0.0};
    for (size_t k = 0; k < ids.size(); ++k) {
        const BuiltinVariableField& f = g_BuiltinVariables[ids[k]].field;
        for (const int code : {stored[k], computed[k]}) {
            for (const double value : values) {
                CInstance* loop = NewSelf();
                CInstance* twin = NewSelf();
                for (CInstance* inst : {loop, twin}) {
                    inst->*f.f = 1.5f;
                    inst->i_x = 1.5f;
                    inst->i_y = 1.5f;
                    inst->i_bboxdirty = false;
                }
                RValue arg[1] = {Real(value)};
                Run(code, loop, nullptr, 1, arg);
                EXPECT_FALSE(g_ErrorOccurred) << LastError();
                // (what the computed store stores: -0 + 0 is 0)
                RValue v = Real(code == computed[k] ? value + 0.0 : value);
                ASSERT_TRUE(g_BuiltinVariables[ids[k]].setter(twin, ARRAY_NO_INDEX, &v));
                const float a = loop->*f.f, b = twin->*f.f;
                const std::string what = std::string(g_BuiltinVariables[ids[k]].name) + " = " + std::to_string(value);
                EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << what << ": " << a << " vs " << b;
                // (every float field: a setter with more to do than the row
                // says changes others, as hspeed changes speed)
                for (int32_t id = 0; id < g_BuiltinVariableCount; ++id) {
                    const BuiltinVariableField& g = g_BuiltinVariables[id].field;
                    if (g.kind == BuiltinVariableField::FLOAT && g.f != f.f) {
                        EXPECT_EQ(loop->*g.f, twin->*g.f) << what << ", " << g_BuiltinVariables[id].name;
                    }
                }
                EXPECT_EQ(loop->i_bboxdirty, twin->i_bboxdirty) << what;
            }
        }
        // (the loop's own store is the one tested)
        bool fast = false;
        const VMPreparedCode* prepared = VMPrepared_Of(this->codes.back()->m_pVM);
        for (int32_t i = 0; prepared != nullptr && i < prepared->count; ++i)
            fast = fast || prepared->insns[i].op == VFO_POP_BUILTIN || prepared->insns[i].op == VFO_VAR_ARITHI;
        EXPECT_TRUE(fast);
    }
}

TEST_F(VMPreparedPlacesTest, BuiltInFieldsOfNoInstanceAreTheGettersErrors) {
    datafile::GameDataWriter w;
    DeclareBuiltins(w);
    const int code = w.addCode("vmtest", "push.v self.x\npush.i 1\nadd.i.v\nret.v");
    const int other = w.addCode("vmtest", "push.v other.x\nret.v");
    LoadGame(w);
    // The global object as self has no fields.
    RValue r = Run(code, reinterpret_cast<CInstance*>(g_pGlobalObject));
    EXPECT_TRUE(ErrorHas("Variable Get")) << LastError();
    Release(r);
    r = Run(other, NewSelf(), nullptr);
    EXPECT_TRUE(g_ErrorOccurred);
    Release(r);
}

// inst.n and inst.x, the instance's target taken from the stack: self,
// other, an instance id (through the id table), and an id no live instance
// has. The id comes from a real through conv.v.i.
TEST_F(VMPreparedPlacesTest, VariablesOfTheInstanceTheStackNames) {
    datafile::GameDataWriter w;
    DeclareBuiltins(w);
    const int byTarget = w.addCode("vmtest", "pushi.e -2\npush.v stack.n\npushi.e -1\npush.v stack.x\nadd.v.v\nret.v");
    const int byId = w.addCode("vmtest", "push.v arg.0\nconv.v.i\npush.v stack.n\npush.i 5\nadd.i.v\n"
                                         "push.v arg.0\nconv.v.i\npop.v.v stack.n\n"
                                         "push.v arg.0\nconv.v.i\npush.v stack.n\nret.v");
    const int n = w.instanceVariable("n");
    LoadGame(w);
    CInstance* self = NewSelf();
    CInstance* other = NewSelf();
    RValue ten = Real(10);
    ASSERT_TRUE(Variable_SetValue_Direct(other, n + VARIABLE_ID_USER_BASE, ARRAY_NO_INDEX, &ten));
    self->i_x = 1.5f;
    EXPECT_EQ(Run(byTarget, self, other).val, 11.5);
    EXPECT_FALSE(g_ErrorOccurred) << LastError();

    RValue id = Real(other->i_id + 0.25);  // (conv.v.i truncates)
    RValue r = Run(byId, self, nullptr, 1, &id);
    EXPECT_TRUE(ErrorHas("Unable to find any instance for object index")) << "not in the id table";
    Release(r);
    InstanceIdTable_Insert(other);
    EXPECT_EQ(Run(byId, self, nullptr, 1, &id).val, 15);
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    other->i_marked = true;
    r = Run(byId, self, nullptr, 1, &id);
    EXPECT_TRUE(ErrorHas("Unable to find any instance for object index")) << "marked for destruction";
    Release(r);
    other->i_marked = false;
    InstanceIdTable_Remove(other);
}

TEST_F(VMPreparedTest, ConversionOfARealToAnIntTruncatesAsTheInstruction) {
    datafile::GameDataWriter w;
    const int code = w.addCode("vmtest", "push.v arg.0\nconv.v.i\nconv.i.v\nret.v");
    LoadGame(w);
    struct ConvCase {
        RValue in;
        double out;
    } cases[] = {{Real(2.7), 2}, {Real(-2.7), -2}, {Real(3e9), INT32_MIN}, {Real(NAN), INT32_MIN},
                 {Real(-2147483648.5), INT32_MIN}, {Real(2147483647.9), 2147483647}};
    for (ConvCase& c : cases) {
        const RValue r = Run(code, nullptr, nullptr, 1, &c.in);
        EXPECT_FALSE(g_ErrorOccurred) << c.in.val << " " << LastError();
        EXPECT_EQ(r.val, c.out) << c.in.val;
    }
    RValue text;
    text.kind = KIND_UNDEFINED;
    RValue_MakeString(&text, "12");
    EXPECT_EQ(Run(code, nullptr, nullptr, 1, &text).val, 12) << "a string through the instruction";
    Release(text);
}

TEST_F(VMPreparedTest, RemainderOfWholeNumbersIsTheRemainderOfReals) {
    datafile::GameDataWriter w;
    const int byInt = w.addCode("vmtest", "push.v arg.0\npush.i 3\nmod.i.v\nret.v");
    const int byNegative = w.addCode("vmtest", "push.v arg.0\npush.i -3\nmod.i.v\nret.v");
    const int byVariable = w.addCode("vmtest", "push.v arg.0\npush.v arg.1\nmod.v.v\nret.v");
    LoadGame(w);
    const double xs[] = {7, -7, 6, -6, 0, -0.0, 7.5, -7.5, 1e17, -1e17, 9007199254740991.0, 1e300, INFINITY};
    const double ys[] = {3, -3, 0.5, 2.5, 1e16, -9007199254740991.0};
    for (double x : xs) {
        for (int code : {byInt, byNegative}) {
            RValue arg = Real(x);
            const RValue r = Run(code, nullptr, nullptr, 1, &arg);
            const double want = std::fmod(x, code == byInt ? 3.0 : -3.0);
            ASSERT_EQ(RValue_Kind(r), KIND_REAL);
            if (std::isnan(want)) {
                EXPECT_TRUE(std::isnan(r.val)) << x;
            } else {
                EXPECT_EQ(r.val, want) << x;
                EXPECT_EQ(std::signbit(r.val), std::signbit(want)) << x;
            }
        }
        for (double y : ys) {
            RValue args[2] = {Real(x), Real(y)};
            const RValue r = Run(byVariable, nullptr, nullptr, 2, args);
            const double want = std::fmod(x, y);
            ASSERT_EQ(RValue_Kind(r), KIND_REAL);
            if (std::isnan(want)) {
                EXPECT_TRUE(std::isnan(r.val)) << x << " " << y;
            } else {
                EXPECT_EQ(r.val, want) << x << " " << y;
                EXPECT_EQ(std::signbit(r.val), std::signbit(want)) << x << " " << y;
            }
        }
    }
}

// A remainder by an int constant is a multiplication by the constant's
// reciprocal: every divisor, with the dividend read from a variable and
// handed over from the operation before (a sum with 0).
TEST_F(VMPreparedTest, RemainderByAnyIntConstantIsTheRemainderOfReals) {
    const int32_t divisors[] = {1, -1, 2, 3, 7, 641, 1000, 65536, 1000003, 6700417, 2147483647, -2147483647 - 1};
    // (dividends below 2^32 take a shorter way than the larger ones: both
    // sides of that edge)
    const double xs[] = {0, -0.0, 1, -1, 5, -5, 12345678901.0, -98765432109876.0, 9007199254740991.0,
                         -9007199254740991.0, 9007199254740990.0, 4503599627370497.0, 2.5, -7.25, 1e300,
                         4294967295.0, -4294967295.0, 4294967296.0, 4294967294.0, 4294967293.0, 4294967297.0,
                         4294967040.0, 2147483646.0};
    datafile::GameDataWriter w;
    std::vector<std::pair<int, int>> codes;
    for (int32_t d : divisors) {
        const std::string c = std::to_string(d);
        codes.emplace_back(w.addCode("vmtest", "push.v arg.0\npush.i " + c + "\nmod.i.v\nret.v"),
                           w.addCode("vmtest", ".local s\npush.v arg.0\npush.i 0\nadd.i.v\npush.i " + c +
                                                   "\nmod.i.v\npop.v.v local.s\npush.v local.s\nret.v"));
    }
    LoadGame(w);
    for (size_t i = 0; i < codes.size(); ++i) {
        for (double x : xs) {
            for (int code : {codes[i].first, codes[i].second}) {
                // (the sum with 0 makes -0 a +0)
                const double want = std::fmod(code == codes[i].first ? x : x + 0.0, double(divisors[i]));
                RValue arg = Real(x);
                const RValue r = Run(code, nullptr, nullptr, 1, &arg);
                ASSERT_EQ(RValue_Kind(r), KIND_REAL);
                EXPECT_EQ(r.val, want) << x << " mod " << divisors[i];
                EXPECT_EQ(std::signbit(r.val), std::signbit(want)) << x << " mod " << divisors[i];
            }
        }
    }
}

TEST_F(VMPreparedTest, OnlyCodeThatCanReachItsLocalsIsMarkedSo) {
    struct LocalsCase {
        const char* code;
        bool uses;
    } cases[] = {
        {"push.v self.n\npush.i 1\nadd.i.v\npop.v.v self.n\nexit.i", false},
        {"push.v arg.0\nret.v", false},
        {".local s\npush.v local.s\nret.v", true},
        {".local s\npush.i 1\nconv.i.v\npop.v.v local.s\nexit.i", true},
        {"push.v arg.0:1\nret.v", true},         // an argument of the enclosing call
        {"push.i -1\npush.v stack.n\nret.v", true},  // target from the stack
    };
    for (const LocalsCase& c : cases) {
        datafile::GameDataWriter w;
        const int code = w.addCode("vmtest", c.code);
        LoadGame(w);
        CCode* entry = Code(code);
        VMBuffer_Prepare(entry->m_pVM);
        EXPECT_EQ(VMPrepared_UsesLocals(entry->m_pVM), c.uses) << c.code;
    }
}

}  // namespace

// Runs `body` (which leaves a real on the stack) twice and returns what the
// second pass left: the first pass fills the sites' caches of Locals cells,
// and only with them does a value handed over in a register get stored.
std::string TwoPasses(const std::string& locals, const std::string& body) {
    return locals + ".local k\n.local r\npush.i 0\nconv.i.v\npop.v.v local.k\ntop:\n" + body +
           "pop.v.v local.r\npush.v local.k\npush.i 1\nadd.i.v\npop.v.v local.k\n"
           "push.v local.k\npush.i 2\ncmp.i.v lt\nbt top\npush.v local.r\nret.v";
}

// Whole numbers go from one operation to the next with their int form, and a
// load of the last whole number stored takes it again: every result is still
// the reals' own where the int form must be left out (-0, a negative
// dividend leaving nothing, sums at 2^53, numbers not whole or not finite).
TEST_F(VMPreparedTest, WholeNumbersCarriedAsIntsGiveTheRealsResults) {
    const std::string locals = ".local s\n.local t\n";
    const std::string head = "push.v arg.0\npop.v.v local.s\npush.v arg.1\npop.v.v local.t\n";
    const std::string sum = "push.v local.s\npush.v local.t\npush.i 3\nmul.i.v\nadd.v.v\n";
    const auto trunc32 = [](double x) {
        return x > -2147483649.0 && x < 2147483648.0 ? double(static_cast<int32_t>(x)) : double(INT32_MIN);
    };
    struct Form {
        std::string tail;  // after the sum x = s + t * 3
        std::function<double(double x, double t3)> want;
    };
    const std::vector<Form> forms = {
        {"push.i 7\nmod.i.v\npop.v.v local.s\npush.v local.s\n", [](double x, double) { return std::fmod(x, 7.0); }},
        {"push.i -7\nmod.i.v\npush.i 5\nmod.i.v\n", [](double x, double) { return std::fmod(std::fmod(x, -7.0), 5.0); }},
        {"conv.v.i\nconv.i.v\n", [&](double x, double) { return trunc32(x); }},
        {"push.i 2\nmul.i.v\npush.i 5\nsub.i.v\npush.i -3\nmul.i.v\npush.i 7\nadd.i.v\npush.i 4\ndiv.i.v\n",
         [](double x, double) { return ((x * 2.0 - 5.0) * -3.0 + 7.0) / 4.0; }},
        {"push.i 0\nmul.i.v\npop.v.v local.s\npush.v local.s\n", [](double x, double) { return x * 0.0; }},
        {"push.i -2\nmul.i.v\npush.i 3\nadd.i.v\npop.v.v local.s\npush.v local.s\n",
         [](double x, double) { return x * -2.0 + 3.0; }},
        // stored, then read again by a remainder, by products and sums, and by the next sum
        {"pop.v.v local.s\npush.v local.s\npush.i 5\nmod.i.v\n", [](double x, double) { return std::fmod(x, 5.0); }},
        {"pop.v.v local.s\npush.v local.s\npush.i -7\nmul.i.v\npush.i 3\nadd.i.v\npush.i 101\nmod.i.v\n"
         "pop.v.v local.s\npush.v local.s\npush.i 0\nmul.i.v\n",
         [](double x, double) { return std::fmod(x * -7.0 + 3.0, 101.0) * 0.0; }},
        {"pop.v.v local.s\npush.v local.s\npush.i 1\nsub.i.v\npush.i 2\ndiv.i.v\n",
         [](double x, double) { return (x - 1.0) / 2.0; }},
        {"push.i 1000003\nmod.i.v\npop.v.v local.s\n" + sum + "push.i 1000003\nmod.i.v\n",
         [](double x, double t3) { return std::fmod(std::fmod(x, 1000003.0) + t3, 1000003.0); }},
    };
    const double edges[] = {0,    -0.0,  1,    -1,    6,     -6,    2.5,   -2.5, 1e15, -1e15, 3002289.0,
                            9007199254740991.0, -9007199254740991.0, 3002399751580331.0, 1e300, NAN, INFINITY};
    datafile::GameDataWriter w;
    std::vector<int> codes;
    for (const Form& f : forms) codes.push_back(w.addCode("vmtest", TwoPasses(locals, head + sum + f.tail)));
    LoadGame(w);
    for (size_t i = 0; i < forms.size(); ++i) {
        for (double a : edges) {
            for (double b : edges) {
                const double want = forms[i].want(a + b * 3.0, b * 3.0);
                RValue args[2] = {Real(a), Real(b)};
                const RValue r = Run(codes[i], nullptr, nullptr, 2, args);
                ASSERT_EQ(RValue_Kind(r), KIND_REAL) << forms[i].tail;
                if (std::isnan(want)) {
                    EXPECT_TRUE(std::isnan(r.val)) << forms[i].tail << " " << a << " " << b;
                } else {
                    EXPECT_EQ(r.val, want) << forms[i].tail << " " << a << " " << b;
                    EXPECT_EQ(std::signbit(r.val), std::signbit(want)) << forms[i].tail << " " << a << " " << b;
                }
            }
        }
    }
    // Whole remainders that fill the stack past its first block: each is
    // pushed, the stack grows under them, and the last is the result.
    std::string deep = ".local s\npush.i 1000\nconv.i.v\npop.v.v local.s\n";
    for (int i = 0; i < 1100; ++i) deep += "push.v local.s\npush.i " + std::to_string(i + 1001) + "\nmod.i.v\n";
    RunCases(this, {{deep + "ret.v", 1000, nullptr}}, nullptr);
}

// The int form a load takes comes from the bits it reads: a cell written
// since the whole number was stored, by a handler or by the loop, is read
// as it is now.
TEST_F(VMPreparedTest, WholeNumbersStoredThenOverwrittenAreReadAsTheyAreNow) {
    const std::string locals = ".local s\n.local t\n";
    const std::string head = "push.i 4\nconv.i.v\npop.v.v local.t\npush.i 10\nconv.i.v\npop.v.v local.s\n"
                             // s = (s + t * 3) % 7: 1, remembered with its int form
                             "push.v local.s\npush.v local.t\npush.i 3\nmul.i.v\nadd.v.v\npush.i 7\nmod.i.v\n"
                             "pop.v.v local.s\n";
    const std::string reread = "push.v local.s\npush.v local.t\npush.i 3\nmul.i.v\nadd.v.v\npush.i 100\nmod.i.v\n";
    RunCases(this,
             {
                 {TwoPasses(locals, head + reread), 13, nullptr},
                 // a string, then 9 over it: both stores are the handler's
                 {TwoPasses(locals, head + "push.s \"a\"\nconv.s.v\npop.v.v local.s\npush.d 9\nconv.d.v\n"
                                           "pop.v.v local.s\n" + reread),
                  21, nullptr},
                 // 2.5 stored by the loop's own store
                 {TwoPasses(locals, head + "push.d 2.5\nconv.d.v\npop.v.v local.s\n" + reread), 14.5, nullptr},
                 // the same whole number read from another variable
                 {TwoPasses(locals, head + "push.v local.s\npop.v.v local.t\npush.v local.t\npush.i 7\nmod.i.v\n"), 1,
                  nullptr},
             },
             nullptr);
}
