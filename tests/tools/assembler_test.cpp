// The bytecode assembler: instruction words of every opcode and type pair,
// labels and branch offsets, the references it leaves for the writer, and
// the lines it rejects.
#include <gtest/gtest.h>

#include <set>

#include "datafile/assembler.h"

using datafile::Assemble;
using datafile::AssembledCode;
using datafile::AssemblyError;
using datafile::VariableKind;

namespace {

// Feeds short source texts to Assemble and compares the AssembledCode it returns, or the
// AssemblyError it throws, with values worked out by hand. A table covers single lines, and
// separate tests cover what needs several lines: labels, with blocks, local slots and references.
// Two units run through the checks: labels hold byte offsets, while the instruction list and the
// references hold indexes into the 32-bit words. Each test assembles its own text, so they share
// no state apart from the constant table.
struct WordCase {
    const char* line;
    // The instruction word comes first, then its operand words. A 64-bit operand has its low word
    // first: push.d 1.5 gives 0x00000000 and then 0x3FF80000.
    std::vector<uint32_t> words;
};

// Expected words are written from the instruction format: opcode in bits 24-28,
// operand flag bit 30, first type bits 16-19, second type bits 20-23, kind or
// form bits 8-11, short field bits 0-15, branch offset bits 0-22.
const WordCase kWordCases[] = {
    {"push.i 5", {0x40020000, 5}},
    {"push.i -1", {0x40020000, 0xFFFFFFFF}},
    {"push.i 0xFFFFFFFF", {0x40020000, 0xFFFFFFFF}},
    {"push.d 1.5", {0x40000000, 0x00000000, 0x3FF80000}},
    {"push.d -2", {0x40000000, 0x00000000, 0xC0000000}},
    {"push.f 0.5", {0x40010000, 0x3F000000}},
    {"push.l -2", {0x40030000, 0xFFFFFFFE, 0xFFFFFFFF}},
    {"push.l 0x100000002", {0x40030000, 0x00000002, 0x00000001}},
    {"push.b true", {0x40040000, 1}},
    {"push.b false", {0x40040000, 0}},
    {"push.s #3", {0x40060000, 3}},
    {"push.ds 2", {0x40070000, 2}},
    {"push.e -3", {0x000FFFFD}},
    {"push.e 0x7FFF", {0x000F7FFF}},
    {"push.u", {0x00090000}},
    {"push.del", {0x00080000}},
    {"push.10", {0x000A0000}},
    {"push.v self.#5", {0x4005FFFF, 0xA0000005}},
    {"push.v other.#100001", {0x4005FFFE, 0xA00186A1}},
    {"push.v stack.#7[]", {0x40050000, 0x00000007}},
    {"push.v 3.#100001 idoffset", {0x40050003, 0xE00186A1}},
    {"push.v -9.#100000", {0x4005FFF7, 0xA00186A0}},
    {"push.v noref other", {0x0005FFFE}},
    {"push.v noref 7", {0x00050007}},
    {"push.v arg.2", {0x4005FFF3, 0xA0000002}},
    {"push.v arg.2:1", {0x4005FFF3, 0xA0000102}},
    {"push.v unset.#100000", {0x4005FFF2, 0xA00186A0}},
    {"pushloc.v #100002", {0x4105FFF9, 0xA00186A2}},
    {"pushglb.v #100003", {0x4205FFFB, 0xA00186A3}},
    {"pushbltn.v #12", {0x4305FFFA, 0xA000000C}},
    {"pushi.e 12", {0x040F000C}},
    {"pushi.e -1", {0x040FFFFF}},
    {"pop.v.i self.#100000", {0x4525FFFF, 0xA00186A0}},
    {"pop.v.v self.#100000[]", {0x4555FFFF, 0x200186A0}},
    {"pop.i.v self.#5", {0x4552FFFF, 0xA0000005}},
    {"pop.v.del self.#5", {0x4585FFFF, 0xA0000005}},
    {"pop.v.u lscope.#100000", {0x4595FFF4, 0xA00186A0}},
    {"pop.v.v self.#100000 nodelete", {0x4555FFFF, 0xB00186A0}},
    {"push.v local.#100000[] fromstack", {0x4005FFF9, 0x000186A0}},
    {"pop.i.v global.#100001[] fromstack", {0x4552FFFB, 0x000186A1}},
    {"pop.e.v 4 0", {0x055F0004}},
    {"pop.e.i 1 -1", {0x052FFF01}},
    {"pop.d.d", {0x05000000}},
    {"dup.i 0", {0x06020000}},
    {"dup.l 1", {0x06030001}},
    {"dup.v pick 2", {0x06058002}},
    {"dup.v swap 1 2", {0x06050112}},
    {"dup.v.i 0x1234", {0x06251234}},
    {"conv.i.v", {0x07520000}},
    {"conv.v.b form 1", {0x07450100}},
    {"conv.s.d form 2", {0x07060200}},
    {"mul.i.i", {0x08220000}},
    {"div.d.d", {0x09000000}},
    {"rem.d.l", {0x0A300000}},
    {"mod.i.v", {0x0B520000}},
    {"add.s.s", {0x0C660000}},
    {"add.v.v form 1", {0x0C550100}},
    {"sub.u.v form 1", {0x0D590100}},
    {"and.b.b", {0x0E440000}},
    {"or.d.b", {0x0F400000}},
    {"xor.l.i", {0x10230000}},
    {"neg.v", {0x11050000}},
    {"neg.d form 2", {0x11000200}},
    {"not.b", {0x12040000}},
    {"shl.i.l", {0x13320000}},
    {"shr.i.i unsigned", {0x14228000}},
    {"shr.v.v form 1 unsigned", {0x14558100}},
    {"cmp.i.i lt", {0x15220100}},
    {"cmp.d.v le", {0x15500200}},
    {"cmp.s.s eq", {0x15660300}},
    {"cmp.v.v ne", {0x15550400}},
    {"cmp.l.l ge", {0x15330500}},
    {"cmp.b.d gt", {0x15040600}},
    {"cmp.v.v rlt", {0x15550700}},
    {"cmp.v.v rgt", {0x15550800}},
    {"cmp.v.v rle", {0x15550900}},
    {"cmp.v.v rge", {0x15550A00}},
    {"cmp.v.v in", {0x15550B00}},
    {"cmp.v.v leq", {0x15550C00}},
    {"cmp.v.v lne", {0x15550D00}},
    {"cmp.v.v seq", {0x15550E00}},
    {"cmp.v.v sne", {0x15550F00}},
    {"cmp.u.v 12", {0x15590C00}},
    {"b +2", {0x16000002}},
    {"bt -1", {0x177FFFFF}},
    {"bf 0", {0x18000000}},
    {"b 0x3FFFFF", {0x163FFFFF}},
    {"b -0x400000", {0x16400000}},
    {"call.i #45(argc=2)", {0x59020002, 45}},
    {"call.i #499999(0)", {0x59020000, 499999}},
    {"call.v (argc=3)", {0x19050003}},
    {"pushenv +3", {0x1A000003}},
    {"pushenv +3 object", {0x1A800003}},
    {"popenv -3", {0x1B7FFFFD}},
    {"popenv exit", {0x1BF00000}},
    {"ret.i", {0x1C020000}},
    {"ret.e", {0x1C0F0000}},
    {"exit.i", {0x1D020000}},
    {"popz.v", {0x1E050000}},
    {"popz.s", {0x1E060000}},
    {"popz31.i", {0x1F020000}},
    {"break -1", {0xFFFFFFFF}},
    {"break 0", {0xFFFF0000}},
    {"break 5", {0xFFFF0005}},
    {".word 0xDEADBEEF", {0xDEADBEEF}},
    {"  PUSH.I 7   ; trailing comment", {0x40020000, 7}},
    {"push.i 8 // other comment", {0x40020000, 8}},
};

// Comparing the whole vector also catches a missing or surplus operand word. The second type sits
// above the first, so the pair looks swapped in hex: pop.v.i, with v = 5 and i = 2, starts 0x4525.
// For cmp.i.i lt the word is 0x15 << 24 | 2 << 20 | 2 << 16 | 1 << 8 = 0x15220100.
TEST(Assembler, EncodesEachLineToItsInstructionWords) {
    for (const WordCase& c : kWordCases) {
        SCOPED_TRACE(c.line);
        // Each line is a complete source of its own, so no label or local carries over from one
        // case to the next.
        AssembledCode code = Assemble(c.line);
        EXPECT_EQ(code.words, c.words);
    }
}

// The source holds one line for each of the 32 values of the five-bit opcode field, plus break,
// which is marked by a top byte of 0xFF. A set collects the opcodes, so a mnemonic that encoded to
// another's number would leave the count short of 32.
TEST(Assembler, AcceptsEveryOpcode) {
    const char* source = R"(
        push.i 1
        pushloc.v x
        pushglb.v g
        pushbltn.v room
        pushi.e 3
        pop.v.v self.a
        dup.i 0
        conv.i.v
        mul.i.i
        div.i.i
        rem.i.i
        mod.i.i
        add.i.i
        sub.i.i
        and.i.i
        or.i.i
        xor.i.i
        neg.i
        not.i
        shl.i.i
        shr.i.i
        cmp.i.i eq
        top:
        b top
        bt top
        bf top
        call.i f(argc=0)
        pushenv top
        popenv top
        ret.i
        exit.i
        popz.i
        popz31.i
        break 1
    )";
    AssembledCode code = Assemble(source);
    std::set<uint32_t> opcodes;
    bool sawBreak = false;
    // Walking the instruction indexes steps over operand words, which could otherwise be taken for
    // opcodes: the operand of push.i 1 is the bare word 1.
    for (size_t at : code.instructions) {
        uint32_t w = code.words[at];
        // Break has to be picked out first: 0xFF & 31 is 31, the opcode of popz31, so without this
        // test it could hide a missing popz31.
        if ((w >> 24) == 0xFF) sawBreak = true;
        else opcodes.insert((w >> 24) & 31);
    }
    // The mask drops the operand flag in bit 30, so push (top byte 0x40) counts as opcode 0 and
    // call (0x59) as 0x19.
    EXPECT_EQ(opcodes.size(), 32u);
    EXPECT_TRUE(sawBreak);
}

TEST(Assembler, AcceptsEveryTypePairOfTwoTypeInstructions) {
    // A name's position is its type code, so the order must not change: "i" is 2, "v" is 5 and "e"
    // is 15. Codes 10 to 14 are written as plain numbers.
    const char* names[] = {"d", "f", "i", "l", "b", "v", "s", "ds", "del", "u", "10", "11", "12", "13", "14", "e"};
    for (int a = 0; a < 16; ++a) {
        for (int b = 0; b < 16; ++b) {
            std::string line = std::string("add.") + names[a] + "." + names[b];
            SCOPED_TRACE(line);
            AssembledCode code = Assemble(line);
            ASSERT_EQ(code.words.size(), 1u);
            // For add.i.v, a is 2 and b is 5, which gives 0x0C000000 | 0x00500000 | 0x00020000 =
            // 0x0C520000.
            EXPECT_EQ(code.words[0], 0x0C000000u | uint32_t(b) << 20 | uint32_t(a) << 16);
        }
    }
}

// Covers a forward and a backward branch, labels on a line of their own and in front of an
// instruction, and a label after the last instruction.
TEST(Assembler, BranchesResolveLabelsToWordOffsets) {
    AssembledCode code = Assemble(R"(
start:
        push.i 1
        bt done
        b start
done:   exit.i
end:
    )");
    ASSERT_EQ(code.words.size(), 5u);
    // The offset counts words from the branch's own word, not from the one after it: (16 - 8) / 4
    // = 2.
    EXPECT_EQ(code.words[2], 0x17000002u);  // from byte 8 to byte 16
    // (0 - 12) / 4 = -3, kept in the low 23 bits as 0x7FFFFD beneath the opcode byte 0x16.
    EXPECT_EQ(code.words[3], 0x167FFFFDu);  // from byte 12 back to byte 0
    EXPECT_EQ(code.labels.at("start"), 0u);
    EXPECT_EQ(code.labels.at("done"), 16u);
    // A label with nothing after it gets the byte length of the code: 5 words of 4 bytes.
    EXPECT_EQ(code.labels.at("end"), 20u);
    // Word indexes, unlike the labels above. Index 1 is absent because it is the operand of
    // push.i.
    EXPECT_EQ(code.instructions, (std::vector<size_t>{0, 2, 3, 4}));
}

TEST(Assembler, PushesLabelOffsetsAndCallsHookNames) {
    AssembledCode code = Assemble(R"(
        push.i &handler
        call.i @@try_hook@@(argc=1)
        call.i $PRINT(argc=0)
handler: exit.i
    )");
    ASSERT_EQ(code.words.size(), 7u);
    // The push and the two calls take two words each, so handler is word 6, or byte 24. The label
    // is used before its definition, so the value has to be filled in once the whole text has been
    // read.
    EXPECT_EQ(code.words[1], 24u);  // the byte offset of handler
    ASSERT_EQ(code.functions.size(), 2u);
    // The marks around or before the name are part of it and must reach the writer unchanged.
    EXPECT_EQ(code.functions[0].name, "@@try_hook@@");
    EXPECT_EQ(code.functions[1].name, "$PRINT");
}

TEST(Assembler, WithBlockBranchesPointAtEachOther) {
    AssembledCode code = Assemble(R"(
        pushi.e -3
        pushenv over
body:   push.i 1
        popz.i
over:   popenv body
        exit.i
    )");
    // pushenv at byte 4 jumps to popenv at byte 20; popenv jumps back to byte 8.
    EXPECT_EQ(code.words[1], 0x1A000004u);
    // The target is the first instruction of the body, not pushenv itself: (8 - 20) / 4 = -3,
    // which is 0x7FFFFD in 23 bits.
    EXPECT_EQ(code.words[5], 0x1B7FFFFDu);
}

// The directives emit no words, so the first push is word 0. Each variable instruction takes two
// words, which puts the ten variables at words 0 to 18, the string at 20 and the two calls at 22
// and 24.
TEST(Assembler, RecordsReferencesForTheWriter) {
    AssembledCode code = Assemble(R"(
        .args 2
        .flags 5
        .local j
        push.v self.hp
        pop.v.v global.score
        push.v local.i
        pushloc.v j
        pushglb.v g
        pushbltn.v room
        push.v gself.x
        push.v other.lookup:y
        push.v lscope.k
        push.v 4.glob:z
        push.s "a\"b\n"
        call.i show_debug_message(argc=1)
        call.i #7(argc=0)
    )");
    EXPECT_EQ(code.argumentCount, 2);
    EXPECT_EQ(code.flags, 5);
    // Slots follow first appearance: j is declared, and i and k are added when local.i and
    // lscope.k first use them. Moving a line in the source would change these numbers.
    EXPECT_EQ(code.locals, (std::vector<std::string>{"j", "i", "k"}));
    struct Expect {
        const char* name;
        VariableKind kind;
        // Compared for locals only; the -1 of the other kinds is a filler.
        int slot;
        size_t word;
    };
    // A prefix after the dot sets the kind whatever the owner is: other.lookup:y is a Lookup and
    // 4.glob:z a Global. Without one, the owner or the opcode decides, as with global.score and
    // pushbltn.v room.
    const Expect expected[] = {
        {"hp", VariableKind::Auto, -1, 0},     {"score", VariableKind::Global, -1, 2},
        {"i", VariableKind::Local, 1, 4},      {"j", VariableKind::Local, 0, 6},
        {"g", VariableKind::Global, -1, 8},    {"room", VariableKind::Lookup, -1, 10},
        {"x", VariableKind::Lookup, -1, 12},   {"y", VariableKind::Lookup, -1, 14},
        {"k", VariableKind::Local, 2, 16},     {"z", VariableKind::Global, -1, 18},
    };
    ASSERT_EQ(code.variables.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(code.variables[i].name, expected[i].name);
        EXPECT_EQ(code.variables[i].kind, expected[i].kind);
        EXPECT_EQ(code.variables[i].word, expected[i].word);
        if (expected[i].kind == VariableKind::Local) {
            EXPECT_EQ(code.variables[i].localSlot, expected[i].slot);
        }
        // The chain fills the low bits later; only the reference flags are set now.
        EXPECT_EQ(code.words[expected[i].word + 1], 0xA0000000u);
    }
    ASSERT_EQ(code.strings.size(), 1u);
    // The source is a raw C++ string, so the backslashes reach the assembler, and it is the
    // assembler that turns them into a quote and a line break.
    EXPECT_EQ(code.strings[0].text, "a\"b\n");
    EXPECT_EQ(code.strings[0].word, 20u);
    // Two calls but one reference: only the call by name needs the writer to fill in an id.
    ASSERT_EQ(code.functions.size(), 1u);
    EXPECT_EQ(code.functions[0].name, "show_debug_message");
    EXPECT_EQ(code.functions[0].word, 22u);
    // The low bits hold the argument count, 1 here; the function's id belongs in the word after
    // it.
    EXPECT_EQ(code.words[22], 0x59020001u);
    EXPECT_EQ(code.words[25], 7u);  // literal id, no reference
}

TEST(Assembler, CommentMarksInsideStringsStayText) {
    AssembledCode code = Assemble("push.s \"a;b//c\" ; the comment\nexit.i");
    ASSERT_EQ(code.strings.size(), 1u);
    EXPECT_EQ(code.strings[0].text, "a;b//c");
    // Two words for push.s and one for exit.i. The count shows that the real comment ended at its
    // line break and did not swallow the next instruction.
    EXPECT_EQ(code.words.size(), 3u);
}

// The cases cover unknown names, missing or surplus operands, bad labels and values just outside
// their field.
TEST(Assembler, RejectsMalformedLinesWithTheirLineNumber) {
    struct Bad {
        const char* source;
        int line;
    };
    const Bad cases[] = {
        {"frob.i", 1},
        {"push.i 1\nadd.i", 2},
        {"exit.i.i", 1},
        {"b", 1},
        {"b nowhere", 1},
        {"x:\nx:", 2},
        {"push.i 1x", 1},
        {"push.i 0x100000000", 1},
        {"push.e 70000", 1},
        {"pushi.e -40000", 1},
        {"push.s abc", 1},
        {"push.s \"a\\q\"", 1},
        {"push.v self", 1},
        {"push.v", 1},
        {"pop.v.v []", 1},
        {"pushloc.v", 1},
        {"push.v self.x junk", 1},
        {"push.v self.what:x", 1},
        {"push.v self.9x", 1},
        {"push.v nowhere.x", 1},
        {"push.v arg.300", 1},
        {".args 9000", 1},
        {".flags 8", 1},
        {".local a\n.local a", 2},
        {".bogus 1", 1},
        {".pos -1", 1},
        {"call.i f", 1},
        {"call.i @@new(argc=0)", 1},
        {"call.i @@@@(argc=0)", 1},
        {"push.i &nowhere", 1},
        {"push.i &1x", 1},
        {"call.i (argc=1)", 1},
        {"call.v f(argc=1)", 1},
        {"cmp.i.i sometimes", 1},
        {"cmp.i.i 16", 1},
        {"add.i.i form 16", 1},
        {"add.i.i unsigned", 1},
        {"dup.v swap 16 0", 1},
        {"pop.e.v 300", 1},
        {"b 0x400000", 1},
        {"add.i.x", 1},
        {"exit.i 5", 1},
        {"popenv top somewhere\ntop:", 1},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.source);
        try {
            Assemble(c.source);
            // Reached only when Assemble returned normally. The failure is not fatal, so the
            // remaining cases still run, and the trace names the source that was accepted.
            ADD_FAILURE() << "accepted";
        } catch (const AssemblyError& e) {
            // Lines count from 1. An exception of another type is not caught here and fails the
            // test.
            EXPECT_EQ(e.line(), c.line) << e.what();
        }
    }
}

}  // namespace
