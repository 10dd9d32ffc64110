// The call-stack chain seen from bytecode: every running frame (the run's
// code and each script) has a record with its current source line, built-in
// calls add theirs, debug_get_callstack and the error report read it; and the
// growable text that builds its entries.
#include <cstring>
#include <string>
#include <vector>

#include "value/abi/builtin.h"
#include "value/abi/call_stack.h"
#include "vm/debug_builtins.h"
#include "value/abi/function_registry.h"
#include "foundation/memory_manager.h"
#include "world/code_chunks.h"
#include "vm_test_util.h"

using vm_test::Real;
using vm_test::Release;
using vm_test::Text;
using vm_test::VMTest;

namespace {

// Turns the returned array into text that can be compared as a whole list. A string element gives
// its own text, and a number is wrapped in angle brackets by std::to_string with six decimals, so
// the closing 0 reads "<0.000000>". Anything that is not an array, or has no row, gives an empty
// list, which no expectation in these tests equals.
std::vector<std::string> Entries(const RValue& array) {
    std::vector<std::string> out;
    if (RValue_Kind(array) != KIND_ARRAY || array.pArray->rowCount < 1) return out;
    const RValueArrayRow& row = array.pArray->rows[0];
    for (int32_t i = 0; i < row.length; ++i) {
        const RValue& e = row.values[i];
        out.push_back(RValue_Kind(e) == KIND_STRING ? Text(e) : "<" + std::to_string(e.val) + ">");
    }
    return out;
}

// The bytecode RunsInner executes. A test sets it from Code() after loading its game and before
// the run that calls the built-in.
CCode* g_innerCode = nullptr;

// A built-in that runs bytecode itself and returns what it returned.
void RunsInner(RValue& result, CInstance* self, CInstance* other, int, RValue*) {
    VM_Exec(g_innerCode, self, other, &result, nullptr, 0, nullptr, nullptr);
}

// Fixture for chains built by bytecode runs. The chain is reached through two globals:
// g_pEngineCallStack is the innermost record, and g_ppCallStackAnchor points at that head. Each
// test starts with an empty chain and must leave it empty.
class VMCallStackTest : public VMTest {
public:
    void SetUp() override {
        VMTest::SetUp();
        InitDebugFunctions();
        Function_Add("vm_runs_inner", RunsInner, 0, 0);
        g_ppCallStackAnchor = &g_pEngineCallStack;
        g_pEngineCallStack = nullptr;
    }
    void TearDown() override {
        // Checked before the anchor is cleared and the base class tears down. A test that puts its
        // own record on the head has to take it off itself.
        EXPECT_EQ(g_pEngineCallStack, nullptr) << "a record stayed on the chain";
        g_ppCallStackAnchor = nullptr;
        g_innerCode = nullptr;
        DebugFile_Release();
        VMTest::TearDown();
    }
    // Loads the game with its debug side file (line tables and sources), so
    // that scripts prepared afterwards carry them.
    void LoadWithLines(datafile::GameDataWriter& w) {
        FreeGlobalObject();
        bytes = w.build();
        const std::vector<uint8_t> side = w.buildDebugFile();
        // The vector holding the side file dies with this function, so its bytes are copied into a
        // block from the memory manager that outlives the call. The walk comes before Load and
        // Script_Prepare, because the line tables must be known by the time scripts are prepared.
        auto* block = static_cast<uint8_t*>(MM_ALLOC(side.size()));
        memcpy(block, side.data(), side.size());
        ASSERT_TRUE(DebugFile_Walk(block, side.size())) << log.text;
        ASSERT_TRUE(Load(bytes)) << log.text;
        ASSERT_TRUE(DebugFile_Loaded());
        ASSERT_TRUE(Script_Prepare());
        g_LaunchedByGame = true;
        g_GCEnabled = collector;
    }
};

// scr_a (line 2) calls scr_b, which on its line 2 calls `tail`.
void AddScripts(datafile::GameDataWriter& w, const std::string& tail) {
    const int b = w.addCode("qnl_Script_scr_b", ".pos 0\npush.i 0\nconv.i.v\npopz.v\n.pos 10\n" + tail);
    w.setCodeSource(b, "var t = 0\nt = last()\nreturn t\n");
    w.addScript("scr_b", b);
    const int a = w.addCode("qnl_Script_scr_a", ".pos 0\npush.i 1\nconv.i.v\npopz.v\n.pos 6\ncall.i scr_b(argc=0)\nret.v");
    w.setCodeSource(a, "x = 1\nreturn scr_b()\n");
    w.addScript("scr_a", a);
}

TEST_F(VMCallStackTest, DebugGetCallstackListsEveryFrameWithItsLine) {
    datafile::GameDataWriter w;
    AddScripts(w, "call.i debug_get_callstack(argc=0)\nret.v");
    const int event = w.addCode("qnl_Object_obj_a_Create_0", ".pos 0\npush.i 0\nconv.i.v\npopz.v\n.pos 12\n"
                                                             "call.i scr_a(argc=0)\nret.v");
    w.setCodeSource(event, "a = 0\nb = 1\nreturn scr_a()\n");
    LoadWithLines(w);
    RValue r = Run(event, NewSelf());
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    // The built-in's own record comes first; the array ends with the number 0.
    EXPECT_EQ(Entries(r), (std::vector<std::string>{"debug_get_callstack", "qnl_Script_scr_b:2", "qnl_Script_scr_a:2",
                                                    "qnl_Object_obj_a_Create_0:3", "<0.000000>"}));
    Release(r);
}

// LoadGame brings no debug side file here, so entries are bare names without a colon. The record
// of vm_runs_inner must stand between the code it started and the code that called it, which shows
// that a nested run extends the existing chain instead of starting a new one.
TEST_F(VMCallStackTest, CodeWithoutLinesGivesBareNamesAndRunsInsideBuiltinsNest) {
    datafile::GameDataWriter w;
    const int inner = w.addCode("qnl_Script_inner", "call.i debug_get_callstack(argc=0)\nret.v");
    const int outer = w.addCode("qnl_Object_obj_a_Step_0", "call.i vm_runs_inner(argc=0)\nret.v");
    LoadGame(w);
    g_innerCode = Code(inner);
    RValue r = Run(outer, NewSelf());
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(Entries(r), (std::vector<std::string>{"debug_get_callstack", "qnl_Script_inner", "vm_runs_inner",
                                                    "qnl_Object_obj_a_Step_0", "<0.000000>"}));
    Release(r);
}

TEST_F(VMCallStackTest, ErrorReportListsTheFramesFromTheInnermost) {
    datafile::GameDataWriter w;
    // The integer division by zero raises the error inside scr_b, at its second source line.
    AddScripts(w, "push.i 1\npush.i 0\ndiv.i.i\nconv.i.v\nret.v");
    const int event = w.addCode("qnl_Object_obj_a_Create_0", ".pos 0\npush.i 0\nconv.i.v\npopz.v\n.pos 12\n"
                                                             "call.i scr_a(argc=0)\nret.v");
    w.setCodeSource(event, "a = 0\nb = 1\nreturn scr_a()\n");
    LoadWithLines(w);
    RValue r = Run(event, NewSelf());
    ASSERT_TRUE(g_ErrorOccurred);
    const std::string stack = std::string(92, '-') +
                              "\n"
                              "called from - qnl_Script_scr_b (line 1)\n"
                              "called from - qnl_Script_scr_a (line 1)\n"
                              "called from - qnl_Object_obj_a_Create_0 (line 2)\n";
    const std::string report = LastError();
    // Only the end of the report is compared, since the error message comes before it. The size
    // check must come first: the sizes are unsigned, so a shorter report would make the
    // subtraction wrap and substr throw.
    ASSERT_GE(report.size(), stack.size()) << report;
    EXPECT_EQ(report.substr(report.size() - stack.size()), stack) << report;
    Release(r);
}

// Script frames whose run an error ended are taken again by later calls:
// each report names only the frames that run then.
TEST_F(VMCallStackTest, FramesReusedAfterAnErrorReportTheirOwnCode) {
    datafile::GameDataWriter w;
    AddScripts(w, "push.i 1\npush.i 0\ndiv.i.i\nconv.i.v\nret.v");
    // scr_c and both events get no source, so they must appear without a line. A line or name left
    // over from scr_a or scr_b in a reused frame would show up in the entries.
    const int c = w.addCode("qnl_Script_scr_c", "call.i debug_get_callstack(argc=0)\nret.v");
    w.addScript("scr_c", c);
    const int failing = w.addCode("qnl_Object_obj_a_Create_0", "call.i scr_a(argc=0)\nret.v");
    const int asking = w.addCode("qnl_Object_obj_a_Step_0", "call.i scr_c(argc=0)\nret.v");
    LoadWithLines(w);
    // Repeating the pair also makes the second and third failures start from frames that a
    // successful run has used in between.
    for (int round = 0; round < 3; ++round) {
        RValue failed = Run(failing, NewSelf());
        EXPECT_TRUE(g_ErrorOccurred) << round;
        Release(failed);
        RValue r = Run(asking, NewSelf());
        EXPECT_FALSE(g_ErrorOccurred) << LastError();
        EXPECT_EQ(Entries(r), (std::vector<std::string>{"debug_get_callstack", "qnl_Script_scr_c",
                                                        "qnl_Object_obj_a_Step_0", "<0.000000>"}))
            << round;
        Release(r);
    }
}

TEST_F(VMCallStackTest, RecordsLeaveTheChainWhenRunsEndOrStop) {
    datafile::GameDataWriter w;
    // Reading a variable that was never set raises the error two scripts deep, so the records of
    // the event, scr_a and scr_b must all be gone afterwards.
    AddScripts(w, "push.v self.never_set\nret.v");
    const int event = w.addCode("qnl_Object_obj_a_Create_0", "call.i scr_a(argc=0)\nret.v");
    LoadWithLines(w);
    // An outer frame of compiled code stays below the run's records.
    CallStackFrame compiled{nullptr, "compiled_caller", 7};
    g_pEngineCallStack = &compiled;
    RValue r = Run(event, NewSelf());
    EXPECT_TRUE(g_ErrorOccurred);  // the unwound run took its records off
    EXPECT_EQ(g_pEngineCallStack, &compiled);
    EXPECT_NE(LastError().find("called from - compiled_caller (line 7)\n"), std::string::npos) << LastError();
    // The record is a local of this test, so the head must not keep pointing at it, and TearDown
    // expects an empty chain.
    g_pEngineCallStack = nullptr;
    Release(r);

    // Without an anchor nothing is linked, and the runs still work.
    g_ppCallStackAnchor = nullptr;
    r = Run(event, NewSelf());
    EXPECT_TRUE(g_ErrorOccurred);
    EXPECT_EQ(LastError().find("called from"), std::string::npos) << LastError();
    g_ppCallStackAnchor = &g_pEngineCallStack;
    Release(r);
}

// Calls between prepared scripts link their records only when something
// reads or extends the chain: whatever asks several such frames deep sees
// every frame, and the chain is whole again once they return.
TEST_F(VMCallStackTest, ScriptFramesEnteredWithoutRecordsStillShowOnTheChain) {
    // scr_r(n): n > 0 ? scr_r(n - 1) : <tail>; scr_m the same, asking for
    // the call stack at every depth before it goes deeper.
    const std::string descend = "push.v arg.0\npush.i 0\ncmp.i.v gt\nbf base\n";
    // The descent leaves n - 1 on the stack as the argument of the next call. The comparison in
    // `descend` branches to `base` once n > 0 is false.
    const std::string recurse = "push.v arg.0\npush.i 1\nsub.i.v\n";
    const std::string deep = "push.i 3\nconv.i.v\n";
    // Starting from 3, the script runs with n = 3, 2, 1 and 0, so four frames of it are active
    // when the tail executes.
    const std::vector<std::string> four(4, "qnl_Script_scr_r");
    struct Case {
        std::string tail;   // what the innermost scr_r does
        std::string event;  // the event's code
        std::vector<std::string> expected;
    } cases[] = {
        {"call.i debug_get_callstack(argc=0)\nret.v", deep + "call.i scr_r(argc=1)\nret.v", {}},
        {"call.i vm_runs_inner(argc=0)\nret.v", deep + "call.i scr_r(argc=1)\nret.v", {}},
        // Asked again in the event once the recorded frames returned.
        {"call.i debug_get_callstack(argc=0)\nret.v",
         deep + "call.i scr_r(argc=1)\npopz.v\ncall.i debug_get_callstack(argc=0)\nret.v",
         {"debug_get_callstack", "qnl_Object_obj_a_Create_0", "<0.000000>"}},
        {"call.i debug_get_callstack(argc=0)\nret.v", deep + "call.i scr_m(argc=1)\nret.v",
         {"debug_get_callstack", "qnl_Script_scr_m", "qnl_Script_scr_m", "qnl_Script_scr_m", "qnl_Script_scr_m",
          "qnl_Object_obj_a_Create_0", "<0.000000>"}},
    };
    // Appends the part the first two cases share: the four script frames, the event and the
    // closing number. `head` is taken by value, so it can be extended and returned.
    auto withFrames = [&](std::vector<std::string> head) {
        head.insert(head.end(), four.begin(), four.end());
        head.push_back("qnl_Object_obj_a_Create_0");
        head.push_back("<0.000000>");
        return head;
    };
    cases[0].expected = withFrames({"debug_get_callstack"});
    cases[1].expected = withFrames({"debug_get_callstack", "qnl_Script_inner", "vm_runs_inner"});
    for (const Case& c : cases) {
        datafile::GameDataWriter w;
        const int r = w.addCode("qnl_Script_scr_r", descend + recurse + "call.i scr_r(argc=1)\nret.v\nbase:\n" + c.tail);
        w.addScript("scr_r", r);
        // Each depth asks for the call stack and drops the answer before descending. Records
        // linked by an earlier question must neither be linked twice nor hide the frames entered
        // later, so the innermost answer has to name scr_m exactly four times.
        const int m = w.addCode("qnl_Script_scr_m", "call.i debug_get_callstack(argc=0)\npopz.v\n" + descend + recurse +
                                                        "call.i scr_m(argc=1)\nret.v\nbase:\n" + c.tail);
        w.addScript("scr_m", m);
        const int inner = w.addCode("qnl_Script_inner", "call.i debug_get_callstack(argc=0)\nret.v");
        const int event = w.addCode("qnl_Object_obj_a_Create_0", c.event);
        LoadGame(w);
        g_innerCode = Code(inner);
        RValue result = Run(event, NewSelf());
        EXPECT_FALSE(g_ErrorOccurred) << LastError();
        EXPECT_EQ(Entries(result), c.expected) << c.tail << " / " << c.event;
        // Checked after each case, because TearDown would only see the state the last one left.
        EXPECT_EQ(g_pEngineCallStack, nullptr);
        Release(result);
    }
}

// An error several such frames deep reports every frame with its line.
TEST_F(VMCallStackTest, ErrorDeepInScriptFramesReportsEachFrame) {
    datafile::GameDataWriter w;
    const int r = w.addCode("qnl_Script_scr_r", ".pos 0\npush.v arg.0\npush.i 0\ncmp.i.v gt\nbf base\n.pos 20\n"
                                                 "push.v arg.0\npush.i 1\nsub.i.v\ncall.i scr_r(argc=1)\nret.v\n"
                                                 "base:\n.pos 60\npush.i 1\npush.i 0\ndiv.i.i\nconv.i.v\nret.v");
    w.setCodeSource(r, "if (argument0 > 0)\nreturn scr_r(argument0 - 1)\nreturn 1 div 0\n");
    w.addScript("scr_r", r);
    // This code has a source but no .pos mark, and the report is expected to list it without a
    // line.
    const int event = w.addCode("qnl_Object_obj_a_Create_0", "push.i 2\nconv.i.v\ncall.i scr_r(argc=1)\nret.v");
    w.setCodeSource(event, "return scr_r(2)\n");
    LoadWithLines(w);
    RValue result = Run(event, NewSelf());
    ASSERT_TRUE(g_ErrorOccurred);
    const std::string stack =
        "called from - qnl_Script_scr_r (line 2)\n"
        "called from - qnl_Script_scr_r (line 1)\n"
        "called from - qnl_Script_scr_r (line 1)\n"
        "called from - qnl_Object_obj_a_Create_0\n";
    const std::string report = LastError();
    ASSERT_GE(report.size(), stack.size()) << report;
    EXPECT_EQ(report.substr(report.size() - stack.size()), stack) << report;
    Release(result);
}

// The compiled chain as the built-in reads it, outside any bytecode run.
TEST(DebugGetCallstack, CompiledFramesFromTheInnermost) {
    // No fixture is used here, so the test saves the anchor and puts it back at the end.
    CallStackFrame** saved = g_ppCallStackAnchor;
    CallStackFrame* head = nullptr;
    g_ppCallStackAnchor = &head;
    // A stored line counts from 0 and is shown plus one: 4 becomes ":5". A line of -1 leaves the
    // suffix out, and a null name gives empty text. INT32_MAX must come out as 2147483648, so the
    // addition may not wrap at 32 bits.
    struct Case {
        std::vector<CallStackFrame> frames;  // outermost first
        std::vector<std::string> expected;
    } cases[] = {
        {{}, {"<0.000000>"}},
        {{{nullptr, "scr_a", 0}, {nullptr, "scr_b", 4}}, {"scr_b:5", "scr_a:1", "<0.000000>"}},
        {{{nullptr, "scr_bare", -1}}, {"scr_bare", "<0.000000>"}},
        {{{nullptr, nullptr, 2}, {nullptr, nullptr, -1}}, {"", ":3", "<0.000000>"}},
        {{{nullptr, "top", INT32_MAX}}, {"top:2147483648", "<0.000000>"}},
    };
    for (Case& c : cases) {
        head = nullptr;
        // Links the records in place, so the loop needs references: the address of a copy would
        // dangle after its iteration. The last element becomes the head, the innermost frame.
        for (CallStackFrame& f : c.frames) {
            f.previous = head;
            head = &f;
        }
        // The result starts as a plain number, which Entries turns into an empty list, so a
        // built-in that left it untouched would fail the comparison.
        RValue result = Real(7);
        F_DebugGetCallstack(result, nullptr, nullptr, 0, nullptr);
        EXPECT_EQ(Entries(result), c.expected);
        Release(result);
    }
    g_ppCallStackAnchor = nullptr;  // no anchor at all: the same one-element array
    RValue result = Real(7);
    F_DebugGetCallstack(result, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(Entries(result), (std::vector<std::string>{"<0.000000>"}));
    Release(result);
    g_ppCallStackAnchor = saved;
}

// The text starts without a buffer, so the first append allocates one. `used` leaves out the
// terminating zero, while the bytes needed include it. Growth rounds down: 9 * 3/2 gives 13.
TEST(CallStackText, AppendDecimalGrowsByHalves) {
    CallStackText t{nullptr, 0, 0};
    AppendDecimal(&t, 12345);  // 6 bytes needed: 6 * 3/2
    EXPECT_STREQ(t.text, "12345");
    EXPECT_EQ(t.capacity, 9u);
    EXPECT_EQ(t.used, 5u);
    AppendDecimal(&t, -7);  // 5 + 2 + 1 = 8 < 9: in place
    EXPECT_STREQ(t.text, "12345-7");
    EXPECT_EQ(t.capacity, 9u);
    AppendDecimal(&t, 1);  // 7 + 1 + 1 = 9 fills it: 9 * 3/2
    EXPECT_STREQ(t.text, "12345-71");
    EXPECT_EQ(t.capacity, 13u);
    // The magnitude of INT32_MIN does not fit in an int32_t, so this also covers the number that
    // cannot simply be negated before its digits are written.
    AppendDecimal(&t, INT32_MIN);  // 8 + 11 + 1 = 20 > 13 * 3/2: 20 * 3/2
    EXPECT_STREQ(t.text, "12345-71-2147483648");
    EXPECT_EQ(t.capacity, 30u);
    EXPECT_EQ(t.used, 19u);
    // The buffer belongs to whoever holds the CallStackText and goes back to the memory manager.
    MM_FREE(t.text);
}

// Two linked records are reachable through the anchor, yet the text is expected to be empty.
TEST(CallStackText, ToStringIsEmptyWhateverTheChain) {
    CallStackFrame outer{nullptr, "scr_a", 0};
    CallStackFrame inner{&outer, "scr_b", 4};
    CallStackFrame* head = &inner;
    CallStackFrame** saved = g_ppCallStackAnchor;
    g_ppCallStackAnchor = &head;
    EXPECT_STREQ(CallStack_ToString(), "");
    g_ppCallStackAnchor = saved;
}

}  // namespace
