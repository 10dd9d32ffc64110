// The execution loop: results, stack growth, errors that end a run, the
// Locals object, arguments and the pool of stacks.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory_manager.h"
#include "vm/script.h"
#include "vm/interpreter/vm_buffer.h"
#include "vm_test_util.h"

using vm_test::Real;
using vm_test::Release;
using vm_test::Text;
using vm_test::Undefined;
using vm_test::VMTest;

namespace {

class VMExecTest : public VMTest {};

// What a depth-0 return leaves in the result, by the Ret's type. Raw entries
// become values and entries that are no values never reach the result as
// pointers.
TEST_F(VMExecTest, ResultOfAReturnFollowsItsType) {
    struct Case {
        const char* code;
        uint32_t kind;
        double real;  // for real and bool results
    } cases[] = {
        {"push.d 2.5\nconv.d.v\nret.v", KIND_REAL, 2.5},
        {"push.i 7\nret.i", KIND_REAL, 7},
        {"push.d -1.25\nret.d", KIND_REAL, -1.25},
        {"push.b true\nret.b", KIND_BOOL, 1},
        {"ret.e", KIND_UNDEFINED, 0},           // the short type returns undefined
        {"push.i 5\nret.v", KIND_UNDEFINED, 0},  // 4 bytes are no value
        {"push.l 0x1234567800000000\npush.l 0x0\nret.v", KIND_UNDEFINED, 0},  // a kind word no value has
        {"ret.v", KIND_UNDEFINED, 0},            // nothing on the stack
        {"push.i 1\nret.u", KIND_UNDEFINED, 0},  // a type without stack bytes
    };
    for (const Case& c : cases) {
        RValue r = RunAsm(c.code);
        EXPECT_FALSE(g_ErrorOccurred) << c.code << LastError();
        EXPECT_EQ(RValue_Kind(r), c.kind) << c.code;
        if (c.kind == KIND_REAL || c.kind == KIND_BOOL) {
            EXPECT_EQ(r.val, c.real) << c.code;
        }
    }
    RValue l = RunAsm("push.l 9000000000\nret.l");
    EXPECT_EQ(RValue_Kind(l), KIND_INT64);
    EXPECT_EQ(l.v64, 9000000000LL);
    RValue s = RunAsm("push.s \"hi\"\nret.s");
    EXPECT_EQ(Text(s), "hi");
    EXPECT_EQ(s.pRefString->refCount, 2);  // the result and the string table
    Release(s);
}

TEST_F(VMExecTest, CodeEndingWithoutReturnLeavesTheResult) {
    for (const char* code : {"push.i 3\nexit.i", "push.i 3\nconv.i.v", "exit.i"}) {
        RValue r = RunAsm(code);
        EXPECT_EQ(RValue_Kind(r), KIND_REAL) << code;
        EXPECT_EQ(r.val, -12345) << code;
    }
}

TEST_F(VMExecTest, DeepExpressionsGrowTheStack) {
    // 3000 doubles need 24000 bytes, more than the first 16 KB of stack.
    std::string code;
    for (int i = 0; i < 3000; ++i) code += "push.d 1\n";
    for (int i = 0; i < 2999; ++i) code += "add.d.d\n";
    code += "conv.d.v\nret.v";
    RValue r = RunAsm(code);
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(r.val, 3000);
}

TEST_F(VMExecTest, DupOfManyEntriesGrowsTheStack) {
    // 900 variables fill most of the first 16 KB; one Dup copies 200 more.
    std::string code;
    for (int i = 0; i < 900; ++i) code += "push.i 1\nconv.i.v\n";
    code += "dup.v 199\n";
    for (int i = 0; i < 1099; ++i) code += "add.v.v\n";
    code += "ret.v";
    RValue r = RunAsm(code);
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(r.val, 1100);
}

// The stack at least doubles when it grows: a recursion a hundred thousand
// calls deep copies its stack some twenty times, not once every hundred
// calls. What lies on the stack keeps its distance from the stack's end, and
// only the new room is cleared.
TEST_F(VMExecTest, TheStackAtLeastDoublesWhenItGrows) {
    VMExecContext ctx{};
    ctx.stackSize = 16384;
    ctx.stackBlock = static_cast<uint8_t*>(MM_ALLOC(16384));
    std::memset(ctx.stackBlock, 0x5A, 16384);
    uint8_t* sp = ctx.stackBlock + 100;
    for (const int32_t expected : {32768, 65536, 131072}) {
        const int64_t fromEnd = ctx.stackBlock + ctx.stackSize - sp;
        sp = VM_EnsureStack(&ctx, sp, 0);
        ASSERT_EQ(ctx.stackSize, expected);
        EXPECT_EQ(ctx.stackBlock + ctx.stackSize - sp, fromEnd);
        const int64_t grown = expected / 2;
        EXPECT_EQ(std::count(ctx.stackBlock, ctx.stackBlock + grown, 0), grown);
        EXPECT_EQ(std::count(ctx.stackBlock + grown, ctx.stackBlock + expected, 0x5A), grown);
        std::memset(ctx.stackBlock, 0x5A, size_t(grown));
        sp = ctx.stackBlock + 100;  // (as a run that filled the new room)
    }
    // Room asked beyond twice the size is given whole.
    sp = VM_EnsureStack(&ctx, sp, 1000000);
    EXPECT_GE(sp - ctx.stackBlock, 1000000 + VM_STACK_MARGIN);
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    MM_FREE(ctx.stackBlock);
}

TEST_F(VMExecTest, AnErrorEndsTheRun) {
    datafile::GameDataWriter w;
    const int code = w.addCode("vmtest", "push.i 1\npush.i 0\ndiv.i.i\npush.i 5\npop.v.i global.after\nexit.i");
    LoadGame(w);
    RValue r = Run(code);
    EXPECT_TRUE(ErrorHas("DoDiv :: Divide by zero")) << LastError();
    EXPECT_TRUE(ErrorHas("at vmtest")) << LastError();  // the report names the running code
    EXPECT_TRUE(g_CodeErrorFlag);
    EXPECT_EQ(r.val, -12345);
    const int32_t after = Code_Variable_Find("after", 0);
    ASSERT_GE(after, 100000);
    EXPECT_EQ(RValue_Kind(*Variable_SlotRef(g_pGlobalObject, after - 100000)), KIND_UNSET);

    // Caught errors: nothing is shown, the flag is set and the run ends too.
    Error_SetCaughtMode(true);
    RValue caught = Run(code);
    EXPECT_FALSE(g_ErrorOccurred);
    EXPECT_TRUE(g_CodeErrorFlag);
    EXPECT_EQ(caught.val, -12345);
    EXPECT_EQ(RValue_Kind(*Variable_SlotRef(g_pGlobalObject, after - 100000)), KIND_UNSET);
}

TEST_F(VMExecTest, ErrorReportNamesTheSourceLine) {
    datafile::GameDataWriter w;
    // push.i at 0, push.i at 8, div at 16.
    const int code = w.addCode("vmtest", "push.i 1\npush.i 0\ndiv.i.i\nexit.i");
    LoadGame(w);
    static const char source[] = "a = 1;\n#line scr_calc 20\nb = a / 0;\n";
    std::vector<uint32_t> records = {0, 0, 16, static_cast<uint32_t>(std::strstr(source, "b =") - source)};
    CCode* c = Code(code);
    auto* lines = new VMBuffer();
    lines->m_pBuffer = reinterpret_cast<uint8_t*>(records.data());
    lines->m_size = static_cast<int32_t>(records.size() * 4);
    c->m_pLineTable = lines;
    c->m_pSource = source;
    g_ErrorAborted = false;
    RValue result = Real(0);
    VM_Exec(c, nullptr, nullptr, &result, nullptr, 0, nullptr, nullptr);
    EXPECT_TRUE(ErrorHas(" at scr_calc (line 20) - b = a / 0;")) << LastError();
}

TEST_F(VMExecTest, LocalsLiveForTheRun) {
    datafile::GameDataWriter w;
    const int code = w.addCode("vmtest", ".local a\npush.i 4\npop.v.i local.a\npushloc.v a\nret.v");
    const int none = w.addCode("nolocals", ".flags 4\npush.i 4\npop.v.i local.a\npushloc.v a\nret.v");
    LoadGame(w);
    const int32_t objectsBefore = GetObjectTable().count;
    RValue r = Run(code);
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(r.val, 4);
    EXPECT_EQ(GetObjectTable().count, objectsBefore);  // the Locals object went with the run

    // Code flagged to run without Locals stores nothing and finds nothing.
    Run(none);
    EXPECT_TRUE(ErrorHas("not set before reading it.")) << LastError();
    EXPECT_EQ(GetObjectTable().count, objectsBefore);
}

TEST_F(VMExecTest, ArgumentsAreCopiesInsideTheirBlock) {
    datafile::GameDataWriter w;
    const int read = w.addCode("readarg", "push.v arg.1\nret.v");
    const int write = w.addCode("writearg", "push.i 9\npop.v.i arg.0\npush.v arg.0\nret.v");
    const int beyond = w.addCode("beyond", "push.i 9\npop.v.i arg.2\nexit.i");
    const int missing = w.addCode("missing", "push.v arg.3\nret.v");
    LoadGame(w);
    RValue args[2] = {Real(1), Undefined()};
    RValue_SetString(&args[1], "two");
    RValue r = Run(read, nullptr, nullptr, 2, args);
    EXPECT_EQ(Text(r), "two");
    EXPECT_EQ(args[1].pRefString->refCount, 2);  // the caller's and the result's
    Release(r);
    EXPECT_EQ(args[1].pRefString->refCount, 1);

    r = Run(write, nullptr, nullptr, 2, args);
    EXPECT_EQ(r.val, 9);
    EXPECT_EQ(args[0].val, 1);  // the caller's own value is not written

    // An argument setter past the block writes nothing and reports.
    RValue one[1] = {Real(5)};
    Run(beyond, nullptr, nullptr, 1, one);
    EXPECT_TRUE(ErrorHas("Variable set failed")) << LastError();
    EXPECT_EQ(one[0].val, 5);
    Run(missing, nullptr, nullptr, 1, one);
    EXPECT_TRUE(ErrorHas("Push :: Execution Error - Variable Get -13")) << LastError();
    EXPECT_EQ(g_pArguments, nullptr);  // the block of the run is gone with it
    Release(args[1]);
}

TEST_F(VMExecTest, RunsUseTheStackPool) {
    datafile::GameDataWriter w;
    const int code = w.addCode("vmtest", "push.i 1\nconv.i.v\nret.v");
    LoadGame(w);
    Run(code);
    const int32_t freeAfterFirst = VM_StackPoolFree();
    for (int i = 0; i < 100; ++i) Run(code);
    EXPECT_EQ(VM_StackPoolFree(), freeAfterFirst);  // one cell, taken and given back each time
    EXPECT_GT(VM_StackPoolFree() + VM_StackPoolUsed(), 0);
}

TEST_F(VMExecTest, CodeObjectsRunThroughTheInterpreter) {
    datafile::GameDataWriter w;
    const int code = w.addCode("vmtest", "push.i 3\npop.v.i global.g\nexit.i");
    LoadGame(w);
    RValue result = Real(0);
    EXPECT_TRUE(Code_Execute(nullptr, nullptr, Code(code), &result));
    const int32_t g = Code_Variable_Find("g", 0);
    EXPECT_EQ(Variable_SlotRef(g_pGlobalObject, g - 100000)->val, 3);
}

}  // namespace
