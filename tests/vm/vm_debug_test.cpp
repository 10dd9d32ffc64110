// The interpreter's debugger support: the breakpoint table, armed
// breakpoints in both loops, conditions, stepping and debugger expressions.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/memory_manager.h"
#include "value/abi/function_registry.h"
#include "vm/interpreter/vm_bytecode.h"
#include "vm/interpreter/vm_debug.h"
#include "vm/interpreter/vm_prepared.h"
#include "world/code_chunks.h"
#include "world/header_chunk.h"
#include "vm_test_util.h"

using vm_test::Real;
using vm_test::VMTest;

namespace {

uint32_t WordAt(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// What the fake debugger saw at each stop, and what it does next.
struct Stop {
    std::string code;
    int line;
};
std::vector<Stop> g_stops;
std::vector<int> g_nextModes;  // step mode to set at each stop; -1 resumes
double g_conditionValue = 0;
bool g_conditionFails = false;
int g_conditionCalls = 0;
int g_pauseCalls = 0;

bool FakeWait() {
    const VMExecContext* ctx = g_pCurrentExecContext;
    int line = -1;
    if (ctx != nullptr) {
        line = DebugInfo_LineNumber(DebugInfo_FindLine(ctx->lineTable, ctx->pc), ctx->source, nullptr);
    }
    g_stops.push_back({ctx != nullptr && ctx->name != nullptr ? ctx->name : "", line});
    const size_t k = g_stops.size() - 1;
    const int mode = k < g_nextModes.size() ? g_nextModes[k] : -1;
    if (mode < 0) return false;
    // As the step command does: the origin is where the game stopped.
    int depth = 0;
    for (const VMExecContext* c = ctx; c != nullptr; c = c->outer) depth += c->callDepth + 1;
    g_DebugStepState = DebugStepStateRecord{mode, ctx->source, line, depth, false};
    return true;
}

double FakeCondition(const uint8_t*, int32_t) {
    ++g_conditionCalls;
    if (g_conditionFails) g_CodeErrorFlag = true;
    return g_conditionValue;
}

void FakeProfilerPause(bool paused) {
    if (paused) ++g_pauseCalls;
}

class VMDebugTest : public VMTest {
public:
    void SetUp() override {
        VMTest::SetUp();
        g_stops.clear();
        g_nextModes.clear();
        g_conditionValue = 0;
        g_conditionFails = false;
        g_conditionCalls = 0;
        g_pauseCalls = 0;
        g_VMDebugLinks = VMDebugLinks{FakeWait, FakeCondition, FakeProfilerPause};
        g_DebugStepState = DebugStepStateRecord{-1, nullptr, -1, 0, false};
        savedNewRuntime = g_NewRuntime;
    }
    void TearDown() override {
        VM_ClearBreakpoints();
        g_DebuggerAttached = false;
        g_VMDebugLinks = VMDebugLinks{};
        g_DebugStepState = DebugStepStateRecord{-1, nullptr, -1, 0, false};
        g_NewRuntime = savedNewRuntime;
        DebugFile_Release();
        VMTest::TearDown();
    }

    // Loads one code entry and keeps its code object; answers its bytes.
    uint8_t* LoadCode(const std::string& assembly) {
        datafile::GameDataWriter w;
        index = w.addCode("vmtest", assembly);
        LoadGame(w);
        code = Code(index);
        return code->m_pVM->m_pBuffer;
    }

    double RunReal() {
        g_CodeErrorFlag = false;
        RValue r = Real(-1);
        VM_Exec(code, nullptr, nullptr, &r, nullptr, 0, nullptr, nullptr);
        return RValue_Kind(r) == KIND_REAL ? r.val : -2;
    }

    CCode* code = nullptr;
    int index = -1;
    bool savedNewRuntime = false;
};

// 2 + 3, with the breakpoint on the second push (an instruction with an
// 8-byte operand, so the loop must step over it by its own size).
const char* kSum = "push.d 2\npush.d 3\nadd.d.d\nconv.d.v\nret.v";
constexpr int kSecondPush = 12;

TEST_F(VMDebugTest, TableKeepsOneEntryPerAddressAndAtMost255) {
    std::string assembly;
    for (int i = 0; i < 300; ++i) assembly += "push.i 1\npopz.i\n";
    assembly += "exit.i";
    uint8_t* bytes = LoadCode(assembly);
    VM_AddBreakpoint(bytes, 0, nullptr);
    VM_AddBreakpoint(bytes, 0, nullptr);
    EXPECT_EQ(VM_BreakpointCount(), 1);
    for (int i = 1; i < 256; ++i) VM_AddBreakpoint(bytes + 12 * i, 0, nullptr);
    EXPECT_EQ(VM_BreakpointCount(), 255);
    EXPECT_EQ(VM_FindBreakpoint(bytes + 12 * 255), nullptr);
    VM_RemoveBreakpoint(bytes + 12 * 400);  // unknown: nothing happens
    EXPECT_EQ(VM_BreakpointCount(), 255);
    VM_RemoveBreakpoint(bytes + 12 * 3);
    EXPECT_EQ(VM_BreakpointCount(), 254);
    VM_ClearBreakpoints();
    EXPECT_EQ(VM_BreakpointCount(), 0);
}

TEST_F(VMDebugTest, ConditionIsCopied) {
    uint8_t* bytes = LoadCode(kSum);
    uint8_t condition[3] = {1, 2, 3};
    VM_AddBreakpoint(bytes, 3, condition);
    condition[0] = 9;
    const BreakpointEntry* e = VM_FindBreakpoint(bytes);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->condition, condition);
    EXPECT_EQ(e->conditionLength, 3);
    EXPECT_EQ(e->condition[0], 1);
}

TEST_F(VMDebugTest, OnlyInstructionStartsOfLiveCodeAreAddresses) {
    uint8_t* bytes = LoadCode(kSum);
    EXPECT_TRUE(VM_IsInstructionAddress(bytes));
    EXPECT_TRUE(VM_IsInstructionAddress(bytes + kSecondPush));
    EXPECT_FALSE(VM_IsInstructionAddress(bytes + 4));   // inside the first push's operand
    EXPECT_FALSE(VM_IsInstructionAddress(bytes + 2));   // not word aligned
    uint8_t elsewhere[16] = {};
    EXPECT_FALSE(VM_IsInstructionAddress(elsewhere));
    EXPECT_FALSE(VM_IsInstructionAddress(nullptr));
    // An armed word stands for the instruction it replaced.
    VM_AddBreakpoint(bytes, 0, nullptr);
    VM_ArmBreakpoints();
    EXPECT_TRUE(VM_IsInstructionAddress(bytes + kSecondPush));
}

// However preparation and arming meet, the replaced instruction runs once
// and the breakpoint is armed again afterwards.
TEST_F(VMDebugTest, ArmedBreakpointRunsTheInstructionItReplaced) {
    enum Order { kArmThenRun, kRunArmRun, kArmRunDisarmRun, kAttached };
    struct Case {
        Order order;
        int stops;
    } cases[] = {{kArmThenRun, 0}, {kRunArmRun, 0}, {kArmRunDisarmRun, 0}, {kAttached, 1}};
    for (const Case& c : cases) {
        uint8_t* bytes = LoadCode(kSum);
        g_stops.clear();
        g_DebuggerAttached = c.order == kAttached;
        const uint32_t original = WordAt(bytes + kSecondPush);
        VM_AddBreakpoint(bytes + kSecondPush, 0, nullptr);
        if (c.order == kRunArmRun) { EXPECT_EQ(RunReal(), 5); }
        VM_ArmBreakpoints();
        EXPECT_EQ(WordAt(bytes + kSecondPush), kBreakpointWord);
        EXPECT_EQ(RunReal(), 5) << c.order;
        EXPECT_EQ(WordAt(bytes + kSecondPush), kBreakpointWord) << "re-armed after the hit";
        if (c.order == kArmRunDisarmRun) {
            VM_DisarmBreakpoints();
            EXPECT_EQ(WordAt(bytes + kSecondPush), original);
            EXPECT_EQ(RunReal(), 5);
        }
        EXPECT_EQ(static_cast<int>(g_stops.size()), c.stops) << c.order;
        VM_ClearBreakpoints();
        EXPECT_EQ(WordAt(bytes + kSecondPush), original);
        g_DebuggerAttached = false;
    }
}

// s += 10 three times in a loop; the breakpoint goes on the constant, the
// second instruction of a sequence the prepared loop runs as one operation.
const char* kCountLoop =
    ".local s\n.local i\n"
    "push.i 0\nconv.i.v\npop.v.v local.s\npush.i 0\nconv.i.v\npop.v.v local.i\n"
    "top:\npush.v local.s\npush.i 10\nadd.i.v\npop.v.v local.s\n"
    "push.v local.i\npush.i 1\nadd.i.v\npop.v.v local.i\n"
    "push.v local.i\npush.i 3\ncmp.i.v lt\nbt top\npush.v local.s\nret.v";
constexpr int kLoopConstant = 48;

TEST_F(VMDebugTest, BreakpointInsideAFusedSequenceIsMetOnEveryPass) {
    uint8_t* bytes = LoadCode(kCountLoop);
    EXPECT_EQ(RunReal(), 30);  // prepared before the breakpoint comes
    g_NewRuntime = true;
    const uint8_t condition[1] = {0};
    VM_AddBreakpoint(bytes + kLoopConstant, 1, condition);
    VM_ArmBreakpoints();
    EXPECT_EQ(RunReal(), 30);
    EXPECT_EQ(g_conditionCalls, 3);
    VM_ClearBreakpoints();
    EXPECT_EQ(RunReal(), 30);
    EXPECT_EQ(g_conditionCalls, 3);
}

// for (i = 0; i < 3; i++) s += 10: the loop's step tests the new i itself,
// so a breakpoint on the test (its constant, at the same offset as above)
// must still be met on every pass, the last one included.
const char* kForLoop =
    ".local s\n.local i\n"
    "push.i 0\nconv.i.v\npop.v.v local.s\npush.i 0\nconv.i.v\npop.v.v local.i\n"
    "top:\npush.v local.i\npush.i 3\ncmp.i.v lt\nbf done\n"
    "push.v local.s\npush.i 10\nadd.i.v\npop.v.v local.s\n"
    "push.v local.i\npush.i 1\nadd.i.v\npop.v.v local.i\nb top\n"
    "done:\npush.v local.s\nret.v";

TEST_F(VMDebugTest, BreakpointOnALoopsTestIsMetByTheStepBeforeIt) {
    uint8_t* bytes = LoadCode(kForLoop);
    EXPECT_EQ(RunReal(), 30);
    g_NewRuntime = true;
    const uint8_t condition[1] = {0};
    VM_AddBreakpoint(bytes + kLoopConstant, 1, condition);
    VM_ArmBreakpoints();
    EXPECT_EQ(RunReal(), 30);
    EXPECT_EQ(g_conditionCalls, 4);
    VM_ClearBreakpoints();
    EXPECT_EQ(RunReal(), 30);
    EXPECT_EQ(g_conditionCalls, 4);
}

// while (!(i >= n)) s += i + n + m + k: a negated compare-and-branch at
// the top (its not.b at byte 120) and a run of pushed locals (its second
// push at byte 136); a breakpoint on either is met on every pass.
const char* kNegatedLoop =
    ".local s\n.local i\n.local n\n.local m\n.local k\n"
    "push.i 0\nconv.i.v\npop.v.v local.s\npush.i 0\nconv.i.v\npop.v.v local.i\n"
    "push.i 3\nconv.i.v\npop.v.v local.n\npush.i 4\nconv.i.v\npop.v.v local.m\n"
    "push.i 5\nconv.i.v\npop.v.v local.k\n"
    "top:\npush.v local.i\npush.v local.n\ncmp.v.v lt\nnot.b\nbt done\n"
    "pushloc.v local.s\npushloc.v local.i\npushloc.v local.n\npushloc.v local.m\npushloc.v local.k\n"
    "add.v.v\nadd.v.v\nadd.v.v\nadd.v.v\npop.v.v local.s\n"
    "push.v local.i\npush.i 1\nadd.i.v\npop.v.v local.i\nb top\n"
    "done:\npush.v local.s\nret.v";

TEST_F(VMDebugTest, BreakpointsInANegatedTestAndInPushedLocalsAreMetOnEveryPass) {
    struct Case {
        int offset;
        int passes;
    };
    for (const Case c : {Case{120, 4}, Case{136, 3}}) {
        uint8_t* bytes = LoadCode(kNegatedLoop);
        EXPECT_EQ(RunReal(), 39) << c.offset;  // prepared before the breakpoint comes
        g_NewRuntime = true;
        g_conditionCalls = 0;
        const uint8_t condition[1] = {0};
        VM_AddBreakpoint(bytes + c.offset, 1, condition);
        VM_ArmBreakpoints();
        EXPECT_EQ(RunReal(), 39) << c.offset;
        EXPECT_EQ(g_conditionCalls, c.passes) << c.offset;
        VM_ClearBreakpoints();
        EXPECT_EQ(RunReal(), 39) << c.offset;
        EXPECT_EQ(g_conditionCalls, c.passes) << c.offset;
        g_NewRuntime = false;
    }
}

// if (a && b && c) with a false: the first test jumps past the constants
// the cut-short halves push (to the end of the chain); a breakpoint on the
// first of them is met all the same, and the jump goes past it again once
// the breakpoint is cleared.
const char* kCutShortChain =
    ".local a\n.local b\n.local c\n"
    "push.i 0\nconv.i.v\npop.v.v local.a\npush.i 1\nconv.i.v\npop.v.v local.b\npush.i 1\nconv.i.v\npop.v.v local.c\n"
    "pushloc.v local.a\nconv.v.b\nbf cut1\npushloc.v local.b\nconv.v.b\nb join1\ncut1:\npush.e 0\njoin1:\n"
    "bf cut2\npushloc.v local.c\nconv.v.b\nb join2\ncut2:\npush.e 0\njoin2:\nbf no\n"
    "push.d 1\nconv.d.v\nret.v\nno:\npush.d 2\nconv.d.v\nret.v";

TEST_F(VMDebugTest, BreakpointOnACutShortConstantIsMetByTheJumpPastIt) {
    uint8_t* bytes = LoadCode(kCutShortChain);
    EXPECT_EQ(RunReal(), 2);  // prepared before the breakpoint comes
    const VMPreparedCode* p = VMPrepared_Of(code->m_pVM);
    ASSERT_NE(p, nullptr);
    int32_t constant = -1;
    for (int32_t i = 0; i < p->count && constant < 0; ++i)
        if (p->insns[i].op == VFO_CONST_BR) constant = p->insns[i].offset;
    ASSERT_GE(constant, 0);
    g_NewRuntime = true;
    const uint8_t condition[1] = {0};
    for (const int32_t at : {constant, constant + 4}) {
        g_conditionCalls = 0;
        VM_AddBreakpoint(bytes + at, 1, condition);
        VM_ArmBreakpoints();
        EXPECT_EQ(RunReal(), 2) << at;
        EXPECT_EQ(g_conditionCalls, 1) << at;
        VM_ClearBreakpoints();
        EXPECT_EQ(RunReal(), 2) << at;
        EXPECT_EQ(g_conditionCalls, 1) << at;
    }
}

TEST_F(VMDebugTest, RemovingOrClearingAnArmedBreakpointGivesTheWordBack) {
    for (bool clear : {false, true}) {
        uint8_t* bytes = LoadCode(kSum);
        const uint32_t original = WordAt(bytes + kSecondPush);
        VM_AddBreakpoint(bytes + kSecondPush, 0, nullptr);
        VM_ArmBreakpoints();
        if (clear) {
            VM_ClearBreakpoints();
        } else {
            VM_RemoveBreakpoint(bytes + kSecondPush);
        }
        EXPECT_EQ(WordAt(bytes + kSecondPush), original) << clear;
        VM_DisarmBreakpoints();
        EXPECT_EQ(WordAt(bytes + kSecondPush), original) << clear;
        EXPECT_EQ(RunReal(), 5);
    }
}

TEST_F(VMDebugTest, BreakWordWithoutAnEntryPasses) {
    for (bool attached : {false, true}) {
        LoadCode("push.d 1\nbreak 0\nconv.d.v\nret.v");
        g_DebuggerAttached = attached;
        EXPECT_EQ(RunReal(), 1) << attached;
        EXPECT_TRUE(g_stops.empty());
        g_DebuggerAttached = false;
    }
}

TEST_F(VMDebugTest, ConditionDecidesTheStopOnTheNewRuntime) {
    struct Case {
        bool newRuntime;
        double value;
        bool fails;
        int stops;
        int evaluations;
    } cases[] = {
        {true, 0.0, false, 0, 1},
        {true, 0.5, false, 0, 1},
        {true, 0.75, false, 1, 1},
        {true, 0.0, true, 1, 1},   // an error while evaluating stops
        {false, 0.0, false, 1, 0}, // conditions are read on the new runtime only
    };
    for (const Case& c : cases) {
        uint8_t* bytes = LoadCode(kSum);
        g_NewRuntime = c.newRuntime;
        g_DebuggerAttached = true;
        g_stops.clear();
        g_conditionCalls = 0;
        g_pauseCalls = 0;
        g_conditionValue = c.value;
        g_conditionFails = c.fails;
        const uint8_t condition[4] = {0};
        VM_AddBreakpoint(bytes + kSecondPush, 4, condition);
        VM_ArmBreakpoints();
        EXPECT_EQ(RunReal(), 5);
        EXPECT_FALSE(g_CodeErrorFlag) << "the evaluation's error is cleared";
        EXPECT_EQ(static_cast<int>(g_stops.size()), c.stops) << c.value << c.fails;
        EXPECT_EQ(g_pauseCalls, c.stops) << "the profiler pauses at every stop";
        EXPECT_EQ(g_conditionCalls, c.evaluations);
        VM_ClearBreakpoints();
        g_DebuggerAttached = false;
    }
}

// scr_inner on lines 1-2; the event on lines 1-4, calling scr_inner on line 2.
class VMDebugStepTest : public VMDebugTest {
public:
    void LoadSteps() {
        datafile::GameDataWriter w;
        const int inner = w.addCode("qnl_Script_scr_inner",
                                    ".pos 0\npush.i 1\npopz.i\n.pos 2\npush.i 2\nconv.i.v\nret.v");
        w.setCodeSource(inner, "a\nb\n");
        w.addScript("scr_inner", inner);
        index = w.addCode("qnl_Object_o_Step_0",
                          ".pos 0\npush.i 1\npopz.i\n.pos 2\ncall.i scr_inner(argc=0)\npopz.v\n"
                          ".pos 4\npush.i 3\npopz.i\n.pos 6\npush.d 7\nconv.d.v\nret.v");
        w.setCodeSource(index, "1\n2\n3\n4\n");
        bytes = w.build();
        const std::vector<uint8_t> side = w.buildDebugFile();
        auto* block = static_cast<uint8_t*>(MM_ALLOC(side.size()));
        std::memcpy(block, side.data(), side.size());
        ASSERT_TRUE(DebugFile_Walk(block, side.size()));
        FreeGlobalObject();
        ASSERT_TRUE(Load(bytes)) << log.text;
        ASSERT_TRUE(Script_Prepare());
        g_LaunchedByGame = true;
        code = Code(index);
    }

    std::vector<std::pair<std::string, int>> Stops() const {
        std::vector<std::pair<std::string, int>> out;
        for (const Stop& s : g_stops) out.emplace_back(s.code, s.line);
        return out;
    }
};

TEST_F(VMDebugStepTest, StepsStopWhereTheirModeSays) {
    using Lines = std::vector<std::pair<std::string, int>>;
    const std::string ev = "qnl_Object_o_Step_0", sc = "qnl_Script_scr_inner";
    struct Case {
        const char* name;
        std::vector<int> modes;  // the step set at each stop
        Lines stops;
    } cases[] = {
        // Back from the script, the rest of line 2 is a new place for "into".
        {"into", {0, 0, 0, 0, 0, 0, -1}, {{ev, 1}, {ev, 2}, {sc, 1}, {sc, 2}, {ev, 2}, {ev, 3}, {ev, 4}}},
        {"over", {1, 1, 1, -1}, {{ev, 1}, {ev, 2}, {ev, 3}, {ev, 4}}},
        {"out of the script", {0, 0, 2, -1}, {{ev, 1}, {ev, 2}, {sc, 1}, {ev, 2}}},
        {"run", {-1}, {{ev, 1}}},
    };
    for (const Case& c : cases) {
        LoadSteps();
        g_DebuggerAttached = true;
        g_stops.clear();
        g_nextModes = c.modes;
        // A step begun while paused between frames: no origin yet.
        g_DebugStepState = DebugStepStateRecord{0, nullptr, -1, 0, false};
        EXPECT_EQ(RunReal(), 7) << c.name;
        EXPECT_EQ(Stops(), c.stops) << c.name;
        EXPECT_EQ(g_DebugStepState.mode, -1) << c.name;
        g_DebuggerAttached = false;
        DebugFile_Release();
    }
}

TEST_F(VMDebugTest, DebuggerCodeRunsWithoutTheStepTarget) {
    LoadCode(kSum);
    g_DebuggerAttached = true;
    g_DebugStepState = DebugStepStateRecord{0, nullptr, -1, 0, false};
    RValue r = Real(-1);
    VM_RunDebugCode(code->m_pVM, "watch", nullptr, nullptr, nullptr, &r);
    EXPECT_EQ(r.val, 5);
    EXPECT_TRUE(g_stops.empty());
    EXPECT_EQ(g_DebugStepState.mode, 0) << "the step target is put back";
    g_DebuggerAttached = false;
}

}  // namespace
