// Preparation of bytecode buffers, the Break word and the line tables.
#include <cstdlib>
#include <cstring>

#include "vm/interpreter/vm_bytecode.h"
#include "vm/interpreter/vm_buffer.h"
#include "datafile/assembler.h"
#include "vm_test_util.h"

using vm_test::Real;
using vm_test::VMTest;

namespace {

// A buffer over assembled words (the test keeps the words alive).
struct Prepared {
    // The buffer borrows the assembled words rather than owning them. m_pBuffer points into
    // code.words, so resizing the words or copying a Prepared would leave a buffer that looks at
    // another object's storage. m_size is in bytes, not words.
    explicit Prepared(const std::string& assembly) : code(datafile::Assemble(assembly)) {
        buffer.m_pBuffer = reinterpret_cast<uint8_t*>(code.words.data());
        buffer.m_size = static_cast<int32_t>(code.byteLength());
        VMBuffer_Prepare(&buffer);
    }
    // The index counts instructions, not bytes or words: an instruction with operands still takes
    // one entry.
    VMHandler Handler(size_t instruction) const { return VMBuffer_Handlers(&buffer)[instruction]; }
    datafile::AssembledCode code;
    VMBuffer buffer;
};

TEST(VMBytecode, EmptyBufferPreparesToOneEntryTables) {
    VMBuffer b;
    VMBuffer_Prepare(&b);
    ASSERT_NE(b.m_pHandlers, nullptr);
    // With no instructions, entry 0 is already the terminating null handler, and offset 0 is both
    // start and end, so it maps to index 0.
    EXPECT_EQ(VMBuffer_Handlers(&b)[0], nullptr);
    EXPECT_EQ(b.m_pOffsetMap[0], 0);
    void** first = b.m_pHandlers;
    VMBuffer_Prepare(&b);  // a second call keeps what was made
    EXPECT_EQ(b.m_pHandlers, first);
}

TEST(VMBytecode, PreparationChoosesSpecialHandlers) {
    Prepared p(
        "call.i #499999(argc=0)\n"       // 0: the general call
        "call.i #100000(argc=0)\n"       // 1: script by id
        "call.i #500000(argc=0)\n"       // 2: extension id 0: general
        "call.i #99999(argc=0)\n"        // 3: built-in
        "call.i #500001(argc=0)\n"       // 4: extension: general
        ".word 0x0555FFF9\n"             // 5: Pop v.v local without operand: ordinary Pop
        "conv.i.v\n"                     // 6: int to variable
        "conv.i.v form 1\n"              // 7: script form: ordinary Conv
        ".word 0xFFFF0000\n"             // 8: a breakpoint, not a Popz
        "popz.v\n"                       // 9
        "add.i.i\n");                    // 10
    // For calls the id picks the handler. 99999 gets the built-in one and 100000 the script one,
    // while 499999, 500000 and 500001 stay with the general OP_CALL entry.
    EXPECT_EQ(p.Handler(0), g_VMHandlers.opcodes[OP_CALL]);
    EXPECT_EQ(p.Handler(1), g_VMHandlers.callScriptById);
    EXPECT_EQ(p.Handler(2), g_VMHandlers.opcodes[OP_CALL]);
    EXPECT_EQ(p.Handler(3), g_VMHandlers.callBuiltin);
    EXPECT_EQ(p.Handler(4), g_VMHandlers.opcodes[OP_CALL]);
    EXPECT_EQ(p.Handler(5), DoPop);
    EXPECT_EQ(p.Handler(6), DoConvIntToVariable);
    EXPECT_EQ(p.Handler(7), DoConv);
    EXPECT_EQ(p.Handler(8), DoBreak);
    EXPECT_EQ(p.Handler(9), DoPopNull);
    EXPECT_EQ(p.Handler(10), DoAdd);
    EXPECT_EQ(p.Handler(11), nullptr);  // the terminating entry
}

TEST(VMBytecode, LocalStoreWithReferenceIsTheLocalHandler) {
    // pop.v.v to a local with a reference: low 24 bits 0x55FFF9 and an operand.
    uint32_t words[2] = {0x4555FFF9u, 0xA0000000u | 100001u};
    // The first word differs from the 0x0555FFF9 of the test above only in bit 0x40000000, set
    // when an operand follows. The low 24 bits are the same, yet this one gets DoPopLocal and that
    // one DoPop.
    VMBuffer b;
    b.m_pBuffer = reinterpret_cast<uint8_t*>(words);
    b.m_size = 8;
    VMBuffer_Prepare(&b);
    EXPECT_EQ(VMBuffer_Handlers(&b)[0], DoPopLocal);
}

TEST(VMBytecode, OffsetMapNamesInstructionStartsOnly) {
    Prepared p("push.d 1.5\npush.i 2\nb end\nend:\nexit.i");
    // push.d: 12 bytes, push.i: 8, b: 4, exit: 4.
    EXPECT_EQ(VMBuffer_IndexAt(&p.buffer, 0), 0);
    EXPECT_EQ(VMBuffer_IndexAt(&p.buffer, 4), -1);  // inside the double
    EXPECT_EQ(VMBuffer_IndexAt(&p.buffer, 8), -1);
    EXPECT_EQ(VMBuffer_IndexAt(&p.buffer, 12), 1);
    EXPECT_EQ(VMBuffer_IndexAt(&p.buffer, 20), 2);
    EXPECT_EQ(VMBuffer_IndexAt(&p.buffer, 24), 3);
    // 12 + 8 + 4 + 4 = 28 is a valid position although no instruction starts there: it maps to 4,
    // the index of the terminating entry.
    EXPECT_EQ(VMBuffer_IndexAt(&p.buffer, 28), 4);  // the end
    // Offset 2 falls inside a word and 32 lies a word past the end. Both give -1, never the
    // nearest instruction.
    EXPECT_EQ(VMBuffer_IndexAt(&p.buffer, 2), -1);
    EXPECT_EQ(VMBuffer_IndexAt(&p.buffer, 32), -1);
}

TEST(VMBytecode, InstructionCutOffByTheEndStopsTheRun) {
    Prepared whole("push.d 1.5");
    VMBuffer b;
    // Both short buffers borrow the words of whole, so it has to outlive them; only the size
    // differs.
    b.m_pBuffer = whole.buffer.m_pBuffer;
    b.m_size = 8;  // the double's second word is missing
    VMBuffer_Prepare(&b);
    // A cut-off instruction gets a handler of its own, distinct from the null entry that marks a
    // regular end.
    EXPECT_EQ(VMBuffer_Handlers(&b)[0], DoTruncated);
    VMBuffer partial;
    partial.m_pBuffer = whole.buffer.m_pBuffer;
    partial.m_size = 6;  // half a word after the instruction word
    VMBuffer_Prepare(&partial);
    EXPECT_EQ(VMBuffer_Handlers(&partial)[0], DoTruncated);
}

TEST(VMBytecode, LoaderTypeSizes) {
    const int expected[] = {8, 4, 4, 8, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Type codes without a size give 0, as does a code outside the table such as -1.
    for (int t = 0; t < 16; ++t) EXPECT_EQ(VMBuffer_TypeSize(t), expected[t]) << t;
    EXPECT_EQ(VMBuffer_TypeSize(-1), 0);
}

// ------------------------------------------------------------- line tables

struct LineTable {
    // The words are flat pairs, a code offset followed by a textPos, so {8, 0, 16, 5, 40, 9} is
    // three records. The buffer points into words, as in Prepared.
    explicit LineTable(std::vector<uint32_t> pairs) : words(std::move(pairs)) {
        buffer.m_pBuffer = reinterpret_cast<uint8_t*>(words.data());
        buffer.m_size = static_cast<int32_t>(words.size() * 4);
    }
    std::vector<uint32_t> words;
    VMBuffer buffer;
};

TEST(VMLines, FindLineTakesTheLastRecordAtOrBefore) {
    LineTable t({8, 0, 16, 5, 40, 9});
    EXPECT_EQ(DebugInfo_FindLine(&t.buffer, 4), nullptr);
    EXPECT_EQ(DebugInfo_FindLine(&t.buffer, 8)->textPos, 0u);
    // Offset 39 is still covered by the record at 16, since the next begins at 40. Before the
    // first record there is no answer, and after the last one it goes on applying.
    EXPECT_EQ(DebugInfo_FindLine(&t.buffer, 39)->textPos, 5u);
    EXPECT_EQ(DebugInfo_FindLine(&t.buffer, 1000)->textPos, 9u);
    EXPECT_EQ(DebugInfo_FindLine(nullptr, 0), nullptr);
    // One word is half a record, so the table counts as empty.
    LineTable tiny({8});
    EXPECT_EQ(DebugInfo_FindLine(&tiny.buffer, 8), nullptr);
}

TEST(VMLines, LineNumbersCountFromLineDirectives) {
    const char* text = "a = 1;\n#line scr_move 10\nb = 2;\nc = 3;\n";
    const uint32_t third = static_cast<uint32_t>(std::strstr(text, "b =") - text);
    const uint32_t fourth = static_cast<uint32_t>(std::strstr(text, "c =") - text);
    VMLineRecord r{0, third};
    char* name = nullptr;
    EXPECT_EQ(DebugInfo_LineNumber(&r, text, &name), 10);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "scr_move");
    std::free(name);
    r.textPos = fourth;
    EXPECT_EQ(DebugInfo_LineNumber(&r, text, nullptr), 11);

    const char* plain = "a = 1;\nb = 2;\nc = 3;\n";
    r.textPos = static_cast<uint32_t>(std::strstr(plain, "c =") - plain);
    // Without a directive, lines count from 1. name still holds the freed pointer here, so the
    // null below shows that the function resets it.
    EXPECT_EQ(DebugInfo_LineNumber(&r, plain, &name), 3);
    EXPECT_EQ(name, nullptr);

    // A directive on the very first line is not seen.
    const char* first = "#line x 50\na\nb";
    // Position 13 is the "b". Had the directive counted, the answer would be 51 instead of 3.
    r.textPos = 13;
    EXPECT_EQ(DebugInfo_LineNumber(&r, first, nullptr), 3);
    r.textPos = 0;
    EXPECT_EQ(DebugInfo_LineNumber(&r, first, nullptr), 1);
    EXPECT_EQ(DebugInfo_LineNumber(nullptr, first, nullptr), -1);
    r.textPos = 1000;  // beyond the text: its last character
    EXPECT_EQ(DebugInfo_LineNumber(&r, first, nullptr), 3);
}

TEST(VMLines, LineTextIsTheWholeSourceLine) {
    const char* text = "first line\nsecond line here\nthird";
    // Position 15 is in the middle of "second", so the line's start is searched backwards and its
    // end forwards.
    VMLineRecord r{0, 15};
    EXPECT_STREQ(DebugInfo_LineText(&r, text), "second line here");
    r.textPos = 2;
    EXPECT_STREQ(DebugInfo_LineText(&r, text), "first line");
    EXPECT_STREQ(DebugInfo_LineText(nullptr, text), "<unknown source line>");
    // Positions count characters: two-byte characters before the line.
    const char* utf8 = "\xC3\xA9\xC3\xA9\nz\xC3\xA9";
    // Character 4 is the last one, after two accented letters, the newline and "z". Taken as a
    // byte offset, 4 would be the newline that ends the first line.
    r.textPos = 4;
    EXPECT_STREQ(DebugInfo_LineText(&r, utf8), "z\xC3\xA9");
}

// ------------------------------------------------------------- Break

class VMBreakTest : public VMTest {};

TEST_F(VMBreakTest, ArrayIndexCheck) {
    struct Case {
        int index;
        const char* error;  // null: passes
    } cases[] = {{0, nullptr}, {31999, nullptr}, {32000, "Array index must be < 32000"}, {-1, "Array index must be positive"}};
    for (const Case& c : cases) {
        // The break checks the raw int on top of the stack without popping it, so the conversion
        // after it still finds its operand. 31999 is the last index accepted.
        RValue r = RunAsm("push.i " + std::to_string(c.index) + "\nbreak 65535\nconv.i.v\nret.v");
        if (c.error == nullptr) {
            EXPECT_FALSE(g_ErrorOccurred) << c.index << LastError();
            EXPECT_EQ(r.val, c.index);  // the index stays in place
        } else {
            EXPECT_TRUE(ErrorHas(c.error)) << c.index << LastError();
            // Had the run gone on after the error, the return would have given the index itself,
            // 32000 or -1.
            EXPECT_EQ(r.val, -12345);  // the run ended without a result
        }
    }
}

// Neither break pops or pushes: the 7 must still be on top when conv.i.v converts it.
TEST_F(VMBreakTest, OtherSubCodesAndBreakpointsLeaveTheStack) {
    RValue r = RunAsm("push.i 7\nbreak 5\nbreak 0\nconv.i.v\nret.v");
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(r.val, 7);
}

}  // namespace
