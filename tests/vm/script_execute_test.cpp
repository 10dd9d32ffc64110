// script_execute through the registry on compiled scripts: the arguments
// after the index (at most fifteen), argument_count inside and after the
// call, reference counts of passed strings, the result, and a script that
// does not exist; and the script action's five arguments.
#include <string>
#include <vector>

#include "builtins/action/action_builtins.h"
#include "builtins/resource/resource_builtins.h"
#include "code_object_test_support.h"
#include "datafile/game_data_writer.h"
#include "value/rvalue_convert.h"

using namespace code_test;

namespace {

CallStackFrame* s_anchor = nullptr;
std::vector<int32_t> s_counts;
std::vector<std::vector<double>> s_args;

// Answers its argument count plus the sum of its real arguments.
RValue& ScrCount(CInstance*, CInstance*, RValue& result, int argc, RValue** args) {
    s_counts.push_back(g_ArgumentCount);
    std::vector<double> seen;
    double sum = 0;
    for (int i = 0; i < argc; ++i) {
        seen.push_back(RValue_Kind(*args[i]) == KIND_REAL ? args[i]->val : -1);
        if (RValue_Kind(*args[i]) == KIND_REAL) sum += args[i]->val;
    }
    s_args.push_back(seen);
    result = Real(argc * 1000 + sum);
    return result;
}

// Runs itself through the script action until told to stop (never, unless
// something stops it), counting its levels.
int32_t s_levels = 0;
RValue& ScrRecurse(CInstance* self, CInstance* other, RValue& result, int, RValue**) {
    ++s_levels;
    std::vector<RValue> args{Real(1), Real(0), Real(0), Real(0), Real(0), Real(0)};
    F_ActionExecuteScript(result, self, other, int(args.size()), args.data());
    return result;
}

CompiledCodeEntry s_table[] = {{"qnl_Script_count", reinterpret_cast<void (*)()>(ScrCount)},
                               {"qnl_Script_recurse", reinterpret_cast<void (*)()>(ScrRecurse)}};

class ScriptExecute : public CodeTest {
protected:
    void SetUp() override {
        CodeTest::SetUp();
        s_counts.clear();
        s_args.clear();
        datafile::GameDataWriter w;
        w.addScript("count", 0);
        w.addScript("recurse", 1);
        bytes = w.build();
        BindCompiledGame(s_table, 2, &s_anchor);
        ASSERT_TRUE(Load(bytes)) << log.text;
        ASSERT_TRUE(LoadScripts(bytes)) << log.text;
        ASSERT_TRUE(Script_Prepare());
    }
    RValue Execute(std::vector<RValue> args) {
        RValue result = Real(-1);
        F_ScriptExecute(result, nullptr, nullptr, int(args.size()), args.data());
        for (RValue& a : args) Release(a);
        return result;
    }
    std::vector<uint8_t> bytes;
};

TEST_F(ScriptExecute, ArgumentsAfterTheIndexAndTheCountAroundTheCall) {
    g_ArgumentCount = 3;  // as in a calling script
    EXPECT_EQ(Execute({Real(0)}).val, 0.0);
    EXPECT_EQ(s_counts.back(), 0);
    EXPECT_EQ(Execute({Real(0), Real(1), Real(2)}).val, 2003.0);
    EXPECT_EQ(s_args.back(), (std::vector<double>{1, 2}));
    EXPECT_EQ(g_ArgumentCount, 3);
    // Twenty arguments after the index: fifteen arrive.
    std::vector<RValue> many{Real(0)};
    for (int i = 1; i <= 20; ++i) many.push_back(Real(i));
    EXPECT_EQ(Execute(many).val, 15000.0 + 120.0);
    EXPECT_EQ(s_counts.back(), 15);
    EXPECT_EQ(g_ArgumentCount, 3);
    g_ArgumentCount = 0;
}

TEST_F(ScriptExecute, PassedStringsKeepTheirCounts) {
    RValue text = Str("arg");
    const int32_t before = text.pRefString->refCount;
    RValue copy;
    ValueCopy(&copy, &text);
    Execute({Real(0), copy});
    EXPECT_EQ(text.pRefString->refCount, before);
    Release(text);
}

TEST_F(ScriptExecute, AScriptThatDoesNotExistIsReported) {
    g_LaunchedByGame = true;
    for (std::vector<RValue> args : {std::vector<RValue>{Real(5)}, std::vector<RValue>{}}) {
        g_ErrorOccurred = false;
        RValue r = Execute(args);
        EXPECT_EQ(r.val, -1.0);  // the result is left as it was
        EXPECT_TRUE(g_ErrorOccurred);
        EXPECT_NE(std::string(Error_GetLastText()).find("Trying to execute non-existing script."), std::string::npos);
    }
    EXPECT_TRUE(s_counts.empty());
}

TEST_F(ScriptExecute, TheActionPassesFiveArgumentsAndHandsBackTheResult) {
    g_ArgumentCount = 2;
    std::vector<RValue> args{Real(0), Real(1), Real(2), Real(3), Real(4), Real(5)};
    RValue result = Real(-1);
    F_ActionExecuteScript(result, nullptr, nullptr, int(args.size()), args.data());
    EXPECT_EQ(result.val, 5015.0);
    EXPECT_EQ(s_args.back(), (std::vector<double>{1, 2, 3, 4, 5}));
    EXPECT_EQ(s_counts.back(), 5);
    EXPECT_EQ(g_ArgumentCount, 2);
    // A string argument is a copy: its count is back where it was.
    RValue text = Str("arg");
    const int32_t before = text.pRefString->refCount;
    args[2] = text;
    F_ActionExecuteScript(result, nullptr, nullptr, int(args.size()), args.data());
    EXPECT_EQ(text.pRefString->refCount, before);
    Release(text);
    // No such script: nothing runs, nothing is reported, the result stays.
    g_ErrorOccurred = false;
    args[0] = Real(9);
    args[2] = Real(2);
    result = Real(-1);
    const size_t runs = s_counts.size();
    F_ActionExecuteScript(result, nullptr, nullptr, int(args.size()), args.data());
    EXPECT_EQ(result.val, -1.0);
    EXPECT_EQ(s_counts.size(), runs);
    EXPECT_FALSE(g_ErrorOccurred);
    g_ArgumentCount = 0;
}

// A script running itself through the action without end is stopped with a
// report long before the native stack runs out; the depth is back at zero
// after, so the next run goes ahead.
TEST_F(ScriptExecute, EndlessRunsOfItselfThroughTheActionAreStopped) {
    g_LaunchedByGame = true;
    g_ErrorOccurred = false;
    s_levels = 0;
    std::vector<RValue> args{Real(1), Real(0), Real(0), Real(0), Real(0), Real(0)};
    RValue result = Real(-1);
    F_ActionExecuteScript(result, nullptr, nullptr, int(args.size()), args.data());
    EXPECT_TRUE(g_ErrorOccurred);
    EXPECT_NE(std::string(Error_GetLastText()).find("recursion depth"), std::string::npos);
    EXPECT_GT(s_levels, 100);
    EXPECT_LT(s_levels, 2000);
    g_ErrorOccurred = false;
    EXPECT_EQ(Execute({Real(0), Real(4)}).val, 1004.0);
    EXPECT_FALSE(g_ErrorOccurred);
}

}  // namespace
