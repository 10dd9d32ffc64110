// A bytecode script run from native code (Script_Perform, as the script
// action and the callbacks run it) sees the arguments it was handed, while an
// event run inside it sees none of them.
#include <string>

#include "builtins/action/action_builtins.h"
#include "vm_both_loops.h"

using namespace vm_test;
using vm_fast_paths::VMFastPathsTest;

namespace {

// argument_count * 1000 + argument0 * 10 + argument4.
const char* const kSum =
    "pushbltn.v argument_count\npushi.e 1000\nmul.i.v\npushbltn.v argument0\npushi.e 10\nmul.i.v\nadd.v.v\n"
    "pushbltn.v argument4\nadd.v.v\nret.v";

// (the built-in variables the scripts read come with the fixture)
class BytecodeScriptArguments : public VMFastPathsTest {
protected:
    void SetUp() override {
        VMFastPathsTest::SetUp();
        datafile::GameDataWriter w;
        sum = w.addScript("scr_sum", w.addCode("qnl_Script_scr_sum", kSum));
        count = w.addScript("scr_count", w.addCode("qnl_Script_scr_count", "pushbltn.v argument_count\nret.v"));
        assign = w.addScript("scr_assign", w.addCode("qnl_Script_scr_assign",
                                                     "push.s \"new\"\nconv.s.v\npop.v.v gself.argument0\npushbltn.v argument0\nret.v"));
        LoadGame(w);
    }
    int sum = -1, count = -1, assign = -1;
};

TEST_F(BytecodeScriptArguments, ScriptPerformHandsOverItsBlock) {
    RValue block[5] = {Real(7), Real(0), Real(0), Real(0), Real(3)};
    ScriptArguments arguments{5, block};
    RValue result = Real(-1);
    ASSERT_TRUE(Script_Perform(sum, nullptr, nullptr, 5, &result, &arguments));
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(result.val, 5000 + 70 + 3);
    EXPECT_EQ(g_ArgumentCount, 0);
}

TEST_F(BytecodeScriptArguments, TheScriptActionPassesItsFiveArguments) {
    RValue args[6] = {Real(sum), Real(4), Real(0), Real(0), Real(0), Real(9)};
    RValue result = Real(-1);
    F_ActionExecuteScript(result, nullptr, nullptr, 6, args);
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(result.val, 5000 + 40 + 9);
}

// The script's assignment replaces the action's copy of the argument: the
// caller's string keeps its count, round after round.
TEST_F(BytecodeScriptArguments, AScriptAssigningItsArgumentLeavesTheCallersValueAlone) {
    CInstance* self = NewSelf();
    RValue text = test_support::Str("caller's");
    const int32_t before = text.pRefString->refCount;
    RValue args[6] = {Real(assign), text, Real(0), Real(0), Real(0), Real(0)};
    for (int round = 0; round < 3; ++round) {
        RValue result = Real(-1);
        F_ActionExecuteScript(result, self, self, 6, args);
        EXPECT_FALSE(g_ErrorOccurred) << LastError();
        ASSERT_EQ(Text(result), "new");
        Release(result);
        EXPECT_EQ(text.pRefString->refCount, before);
    }
    Release(text);
}

TEST_F(BytecodeScriptArguments, AnEventRunInsideAScriptCallHasNoArguments) {
    RValue block[2] = {Real(1), Real(2)};
    g_pArguments = block;
    g_ArgumentCount = 2;
    RValue result = Real(-1);
    Code_Execute(nullptr, nullptr, Script_Data(count)->GetCode(), &result);
    EXPECT_EQ(result.val, 0);
    g_pArguments = nullptr;
    g_ArgumentCount = 0;
}

}  // namespace
