// Code objects: binding by code index to a compiled code table or to the
// code chunk's bytecode, the list of all code objects, what Code_Execute runs,
// and the call-stack frames that compiled units push.
#include <string>
#include <vector>

#include "vm/debug_builtins.h"
#include "vm/interpreter/vm_buffer.h"
#include "code_object_test_support.h"
#include "datafile/game_data_writer.h"
#include "value/rvalue_array.h"

using namespace code_test;

namespace {

// Head of the frame chain. BindCompiledGame hands its address to the engine as
// g_ppCallStackAnchor, so the callstack builtin and the error report see whatever frame the units
// below have pushed at that moment.
CallStackFrame* s_anchor = nullptr;

// What the compiled units below saw while running, kept here because they are plain functions
// without access to the fixture. SetUp replaces it with a fresh value before each compiled test.
struct Seen {
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    int runs = 0;
    std::vector<std::string> chain;  // "name:line" innermost first, while running
    std::vector<std::string> callstack;  // debug_get_callstack's texts
    double callstackLast = -1;
} s_seen;

// Walks from the newest frame to the outermost. A frame with a null name can't go through here,
// since the name is turned into a std::string; the units that call it always name their frames.
std::vector<std::string> Chain() {
    std::vector<std::string> out;
    for (CallStackFrame* f = s_anchor; f != nullptr; f = f->previous) out.push_back(std::string(f->name) + ":" + std::to_string(f->line));
    return out;
}

// A compiled script as the compiled game writes one: its frame in front of
// the chain for the time it runs, the line updated before each statement.
RValue& ScrInner(CInstance*, CInstance*, RValue& result, int, RValue**) {
    // The frame lives on this function's own stack, so the anchor has to go back to frame.previous
    // before the return; otherwise the chain would point at a dead frame.
    CallStackFrame frame{s_anchor, "qnl_Script_inner", -1};
    s_anchor = &frame;
    frame.line = 4;
    s_seen.chain = Chain();
    RValue stack = Undefined();
    F_DebugGetCallstack(stack, nullptr, nullptr, 0, nullptr);
    RValueArray* a = stack.pArray;
    s_seen.callstack.clear();
    // The last element is the closing number, not a text, so the loop stops one short: two frames
    // give a length of 3, and texts are read at 0 and 1.
    for (int32_t i = 0; i + 1 < a->rows[0].length; ++i) s_seen.callstack.push_back(Text(a->rows[0].values[i]));
    s_seen.callstackLast = a->rows[0].values[a->rows[0].length - 1].val;
    Release(stack);
    // Moved on after the chain was recorded, so the error report must show 5 where the chain shows
    // 4. This proves that the line is read from the live frame at the time of the report.
    frame.line = 5;
    Error_Show_Action("inner trouble", false);
    result = Real(0);
    s_anchor = frame.previous;
    return result;
}

// Calls the script directly, so two frames are linked while ScrInner records. Its own line is
// still 2 then; the 3 set afterwards appears in none of the recordings.
void EvtCreate(CInstance* self, CInstance* other) {
    CallStackFrame frame{s_anchor, "qnl_Object_obj_a_Create_0", -1};
    s_anchor = &frame;
    frame.line = 2;
    ++s_seen.runs;
    s_seen.self = self;
    s_seen.other = other;
    RValue r = Undefined();
    ScrInner(self, other, r, 0, nullptr);
    frame.line = 3;
    s_anchor = frame.previous;
}

// Pushes no frame and only notes its arguments, so the tests can count runs and compare pointers
// without touching the chain.
void EvtStep(CInstance* self, CInstance* other) {
    ++s_seen.runs;
    s_seen.self = self;
    s_seen.other = other;
}

// A code object's index is its position here. The functions have different signatures and are cast
// to one common pointer type, so whoever calls an entry must cast it back to the right one. The
// last entry has a name but no function.
CompiledCodeEntry s_table[] = {
    {"qnl_Script_inner", reinterpret_cast<void (*)()>(ScrInner)},
    {"qnl_Object_obj_a_Create_0", reinterpret_cast<void (*)()>(EvtCreate)},
    {"qnl_Object_obj_a_Step_0", reinterpret_cast<void (*)()>(EvtStep)},
    {"qnl_Object_obj_a_Draw_0", nullptr},
};

class CodeObjectCompiled : public CodeTest {
protected:
    void SetUp() override {
        CodeTest::SetUp();
        s_seen = Seen{};
        s_anchor = nullptr;
        // Must follow the base SetUp, whose ResetState clears the anchor pointer and the
        // compiled-code flag. With a count of 4, index 4 is the first one outside the table.
        BindCompiledGame(s_table, 4, &s_anchor);
    }
};

TEST_F(CodeObjectCompiled, BindsByIndexToTheCodeTable) {
    CCode code(2, 0);
    EXPECT_STREQ(code.m_pName, "qnl_Object_obj_a_Step_0");
    EXPECT_EQ(code.m_pCompiled, &s_table[2]);
    EXPECT_EQ(code.m_index, 2);
    EXPECT_EQ(code.m_kind, 1);
    EXPECT_EQ(code.m_pVM, nullptr);
    EXPECT_STREQ(code.m_pSource, "");

    // Two distinct addresses are enough here: EvtStep stores the pointers and never looks behind
    // them.
    int a = 0, b = 0;
    CInstance* self = reinterpret_cast<CInstance*>(&a);
    CInstance* other = reinterpret_cast<CInstance*>(&b);
    RValue result = Undefined();
    EXPECT_TRUE(Code_Execute(self, other, &code, &result));
    EXPECT_EQ(s_seen.runs, 1);
    EXPECT_EQ(s_seen.self, self);
    EXPECT_EQ(s_seen.other, other);
    EXPECT_TRUE(Code_ExecuteEvent(self, other, &code, &result));
    EXPECT_TRUE(Code_ExecuteScript(self, other, &code, &result));
    // One run from each of the three entry points, which all reach the same function.
    EXPECT_EQ(s_seen.runs, 3);
}

TEST_F(CodeObjectCompiled, ListOfAllCodeObjects) {
    const int32_t before = g_TotalCodeBlocks;
    {
        CCode none(-1, 0);  // not listed, runs nothing
        EXPECT_EQ(g_TotalCodeBlocks, before);
        EXPECT_EQ(none.m_pName, nullptr);
        CCode beyond(4, 0);  // outside the table: listed, nameless
        CCode first(0, 0);
        EXPECT_EQ(g_TotalCodeBlocks, before + 2);
        EXPECT_EQ(g_pFirstCode, &first);
        // New code objects go to the head of the list, so the later one points to the earlier one.
        EXPECT_EQ(first.m_pNext, &beyond);
        EXPECT_EQ(beyond.m_pName, nullptr);
        EXPECT_EQ(beyond.m_pCompiled, nullptr);

        RValue result = Undefined();
        // Raised by hand, so that the check after the call can tell a cleared flag from one that
        // was never set.
        g_CodeErrorFlag = true;
        EXPECT_TRUE(Code_Execute(nullptr, nullptr, &none, &result));
        EXPECT_FALSE(g_CodeErrorFlag);  // cleared though nothing ran
        g_CodeErrorFlag = true;
        EXPECT_TRUE(Code_Execute(nullptr, nullptr, &beyond, &result));
        EXPECT_FALSE(g_CodeErrorFlag);
        EXPECT_EQ(s_seen.runs, 0);
        EXPECT_EQ(RValue_Kind(result), KIND_UNDEFINED);

        // Inside the table but with a null function: execution still reports true and calls
        // nothing.
        CCode noFunction(3, 0);
        EXPECT_TRUE(Code_Execute(nullptr, nullptr, &noFunction, &result));
        EXPECT_EQ(s_seen.runs, 0);
    }
    EXPECT_EQ(g_TotalCodeBlocks, before);  // destruction unlinks
}

TEST_F(CodeObjectCompiled, UnlinkFromTheMiddle) {
    CCode* a = new CCode(0, 0);
    CCode* b = new CCode(1, 0);
    CCode* c = new CCode(2, 0);
    // The list is c, b, a at this point, so removing b has to join c to a.
    delete b;
    EXPECT_EQ(g_pFirstCode, c);
    EXPECT_EQ(c->m_pNext, a);
    delete c;
    delete a;
    EXPECT_EQ(g_pFirstCode, nullptr);
    EXPECT_EQ(g_TotalCodeBlocks, 0);
}

TEST_F(CodeObjectCompiled, FramesOfRunningUnitsAreSeenInnermostFirst) {
    CCode create(1, 0);
    RValue result = Undefined();
    Code_Execute(nullptr, nullptr, &create, &result);

    EXPECT_EQ(s_seen.chain, (std::vector<std::string>{"qnl_Script_inner:4", "qnl_Object_obj_a_Create_0:2"}));
    // debug_get_callstack: the texts carry line + 1 and end with the number 0.
    EXPECT_EQ(s_seen.callstack, (std::vector<std::string>{"qnl_Script_inner:5", "qnl_Object_obj_a_Create_0:3"}));
    EXPECT_EQ(s_seen.callstackLast, 0.0);
    // The error report lists the same frames.
    EXPECT_TRUE(log.has("called from - qnl_Script_inner (line 5)\ncalled from - qnl_Object_obj_a_Create_0 (line 2)\n"))
        << log.text;
    EXPECT_EQ(s_anchor, nullptr);  // every unit restored the anchor
}

TEST_F(CodeObjectCompiled, CallstackWithoutFramesAndWithUnknownLines) {
    RValue stack = Undefined();
    F_DebugGetCallstack(stack, nullptr, nullptr, 0, nullptr);
    ASSERT_EQ(RValue_Kind(stack), KIND_ARRAY);
    ASSERT_EQ(stack.pArray->rowCount, 1);
    ASSERT_EQ(stack.pArray->rows[0].length, 1);
    EXPECT_EQ(RValue_Kind(stack.pArray->rows[0].values[0]), KIND_REAL);
    EXPECT_EQ(stack.pArray->rows[0].values[0].val, 0.0);
    Release(stack);

    CallStackFrame outer{nullptr, nullptr, 0};
    CallStackFrame inner{&outer, "scr_b", -1};
    s_anchor = &inner;
    F_DebugGetCallstack(stack, nullptr, nullptr, 0, nullptr);
    ASSERT_EQ(stack.pArray->rows[0].length, 3);
    EXPECT_EQ(Text(stack.pArray->rows[0].values[0]), "scr_b");  // no line: bare name
    EXPECT_EQ(Text(stack.pArray->rows[0].values[1]), ":1");     // no name: empty name part
    Release(stack);

    Error_Show_Action("trouble", false);
    EXPECT_TRUE(log.has("called from - scr_b\ncalled from -  (line 0)\n")) << log.text;
    // The frames are locals of this test, so the anchor must not outlive them.
    s_anchor = nullptr;
}

// Bytecode builds: the code chunk's entries, with the side file's texts.
class CodeObjectBytecode : public CodeTest {
protected:
    // Static because Runner is handed over as a plain function and has no fixture object. Static
    // values survive from one test to the next, hence the clearing in SetUp.
    static inline std::vector<CCode*> s_ran;
    static inline std::vector<std::string> s_profile;
    // Stands in for the interpreter: it records which code object arrived and leaves 42 as proof
    // that its result reaches the caller.
    static void Runner(CInstance*, CInstance*, CCode* code, RValue* result, int32_t, RValue*) {
        s_ran.push_back(code);
        *result = Real(42);
    }
    void SetUp() override {
        CodeTest::SetUp();
        s_ran.clear();
        s_profile.clear();
    }
};

TEST_F(CodeObjectBytecode, WrapsTheCodeEntry) {
    datafile::GameDataWriter w;
    int plain = w.addCode("gml_Object_obj_a_Create_0", "push.i 5\npop.v.i self.hp\nexit.i");
    int script = w.addCode("qnl_Script_move", ".args 2\n.flags 1\n.local tmp\npush.i 1\npop.v.i local.tmp\nexit.i");
    int empty = w.addCode("qnl_Script_empty", "");
    std::vector<uint8_t> bytes = w.build();
    ASSERT_TRUE(Load(bytes)) << log.text;

    CCode a(plain, 0);
    EXPECT_STREQ(a.m_pName, "gml_Object_obj_a_Create_0");
    ASSERT_NE(a.m_pVM, nullptr);
    EXPECT_EQ(a.m_pVM->m_size, 20);  // three instructions, one with an operand
    EXPECT_EQ(a.m_pCompiled, nullptr);
    EXPECT_EQ(a.m_pLineTable, nullptr);
    EXPECT_STREQ(a.m_pSource, "");

    CCode s(script, 0);
    EXPECT_EQ(s.m_argCount, 2);
    EXPECT_EQ(s.m_argFlags, 1);
    EXPECT_EQ(s.m_localsCount, 1);
    EXPECT_EQ(s.m_entryOffset, 0);
    // The argument word holds the flags from bit 13 up and the count below: flags 1 and count 2
    // give 8192 + 2 = 8194, which the code object splits into m_argFlags and m_argCount.
    EXPECT_EQ(s.m_pVM->m_args, (1 << 13) | 2);

    // An empty entry still gets a buffer, of size 0, unlike an index outside the chunk, which gets
    // none. Execution has to pass over both.
    CCode e(empty, 0);
    ASSERT_NE(e.m_pVM, nullptr);
    EXPECT_EQ(e.m_pVM->m_size, 0);

    CCode outside(99, 0);
    EXPECT_EQ(outside.m_pVM, nullptr);
    EXPECT_EQ(outside.m_pName, nullptr);

    // Without an interpreter nothing runs; with one, bytecode of non-zero
    // length goes to it, inside the profiler's section while it records.
    RValue result = Undefined();
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, &a, &result));
    EXPECT_EQ(RValue_Kind(result), KIND_UNDEFINED);
    Code_SetBytecodeRunner(Runner);
    // The caller's side of the profiler's link: a stand-in records the calls.
    g_ProfilerLinks = ProfilerLinks{[](int32_t kind, int32_t i) {
                                        s_profile.push_back("begin " + std::to_string(kind) + ":" + std::to_string(i));
                                    },
                                    [] { s_profile.push_back("end"); }};
    Code_Execute(nullptr, nullptr, &e, &result);
    Code_Execute(nullptr, nullptr, &outside, &result);
    EXPECT_TRUE(s_ran.empty());
    Code_Execute(nullptr, nullptr, &a, &result);
    // Recording is on only around the script's run, so the earlier run of a must leave no begin or
    // end in s_profile.
    g_ProfilingActive = true;
    Code_ExecuteScript(nullptr, nullptr, &s, &result);
    g_ProfilingActive = false;
    EXPECT_EQ(s_ran, (std::vector<CCode*>{&a, &s}));
    EXPECT_EQ(result.val, 42.0);
    EXPECT_EQ(s_profile, (std::vector<std::string>{"begin 1:" + std::to_string(script), "end"}));
}

TEST_F(CodeObjectBytecode, SourceTextAndLineTableFromTheSideFile) {
    datafile::GameDataWriter w;
    int code = w.addCode("qnl_Script_lines", ".pos 0\npush.i 1\n.pos 9\npop.v.i self.hp\nexit.i");
    w.setCodeSource(code, "var a = 1\nhp = a\n");
    std::vector<uint8_t> bytes = w.build();
    std::vector<uint8_t> side = w.buildDebugFile();
    ASSERT_TRUE(Load(bytes)) << log.text;
    auto* block = static_cast<uint8_t*>(MM_ALLOC(side.size()));
    memcpy(block, side.data(), side.size());
    ASSERT_TRUE(DebugFile_Walk(block, side.size())) << log.text;

    // Created once both files are read. Without a side file, as in the test above, the source is
    // an empty text and the line table is null.
    CCode c(code, 0);
    EXPECT_STREQ(c.m_pSource, "var a = 1\nhp = a\n");
    ASSERT_NE(c.m_pLineTable, nullptr);
    EXPECT_EQ(c.m_pLineTable->m_size, 16);  // two {offset, position} records
    uint32_t second[2];
    // Skips the first 8-byte record. The second starts at code offset 8 because push.i with its
    // operand takes eight bytes, and carries the 9 given by the second .pos.
    memcpy(second, c.m_pLineTable->m_pBuffer + 8, 8);
    EXPECT_EQ(second[0], 8u);
    EXPECT_EQ(second[1], 9u);
}

}  // namespace
