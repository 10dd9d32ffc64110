// CODE, VARI and FUNC: code entries with their bytecode, the variable and
// function reference chains (followed and bound here as a loader would), the
// locals section, and the older format with its opcode numbering.
#include <gtest/gtest.h>

#include "tools/writer_test_util.h"

using namespace datafile;
using datafile_test::DataFileReader;
using datafile_test::pooledName;

namespace {

// One CODE entry of the newer layout, decoded. args is the raw halfword, with the argument count
// in the low 13 bits and the flags from bit 13 up.
struct CodeEntry {
    std::string name;
    uint32_t length;
    uint16_t locals, args;
    uint32_t bytecode;  // file offset
    // Byte offset into the bytecode where this entry begins: 0 for code added whole, the label's
    // position for an entry made by addCodeAt.
    uint32_t entryOffset;
};

// Decodes the 20-byte entries. The word at e + 12 is a signed distance from its own position to
// the bytecode, so the field's address must be added to get a file offset. Older files have no
// such word, and their tests read the entries by hand.
std::vector<CodeEntry> newCodeEntries(const DataFileReader& r) {
    std::vector<CodeEntry> out;
    for (uint32_t e : r.list(r.chunk("CODE").payload)) {
        out.push_back({pooledName(r, r.u32(e)), r.u32(e + 4), r.u16(e + 8), r.u16(e + 10),
                       static_cast<uint32_t>(e + 12 + r.i32(e + 12)), r.u32(e + 16)});
    }
    return out;
}

// The length has to be a multiple of four, otherwise the last word read would run past it.
std::vector<uint32_t> wordsAt(const DataFileReader& r, uint32_t at, uint32_t length) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < length; i += 4) out.push_back(r.u32(at + i));
    return out;
}

// Stores v in little-endian order, as the reader's u32 expects it. The at() calls make an offset
// beyond the file throw instead of writing outside the buffer.
void set32(std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

// One VARI entry of the newer layout. first is the file offset of the first instruction that
// refers to the variable, and count is how many references the chain links together.
struct VariEntry {
    std::string name;
    int32_t kind, slot;
    uint32_t count, first;
};

// Skips the three count words, then reads 20-byte entries for as long as a whole one fits. A
// shorter remainder would be dropped silently, so a test that cares about it checks the chunk size
// as well.
std::vector<VariEntry> newVariEntries(const DataFileReader& r) {
    auto c = r.chunk("VARI");
    std::vector<VariEntry> out;
    for (uint32_t at = c.payload + 12; at + 20 <= c.payload + c.size; at += 20)
        out.push_back({pooledName(r, r.u32(at)), r.i32(at + 4), r.i32(at + 8), r.u32(at + 12), r.u32(at + 16)});
    return out;
}

// Instructions with an operand take two words and exit.i takes one, so these start at bytes 0, 8,
// 16, 24, 32, 40, 48 and 56, 60 bytes in all. The label inner stands at byte 40. The tests below
// hard-code these offsets, so an edit here moves them.
const char* kScriptA = R"(
        .args 2
        .flags 1
        .local tmp
        push.v self.hp
        pop.v.v local.tmp
        call.i show_debug_message(argc=1)
        push.s "hello"
        pop.v.s global.msg
inner:  pushloc.v tmp
        call.i show_debug_message(argc=1)
        exit.i
)";

// Here push.i also has an operand word and add.i.v has none: the starts are 0, 8, 16, 20, 28 and
// 36, for 40 bytes.
const char* kStep = R"(
        push.v self.hp
        push.i 1
        add.i.v
        pop.v.v self.hp
        call.i instance_destroy(argc=0)
        exit.i
)";

// The same code with the ids a loader would bind (user slot 0 everywhere,
// function ids 42 and 43) written as literals.
const char* kScriptABound = R"(
        .args 2
        .flags 1
        push.v self.#100000
        pop.v.v local.#100000
        call.i #42(argc=1)
        push.s #0
        pop.v.s global.#100000
        pushloc.v #100000
        call.i #42(argc=1)
        exit.i
)";

// Function id 43 matches instance_destroy because it is the second FUNC entry, after
// show_debug_message from the first code.
const char* kStepBound = R"(
        push.v self.#100000
        push.i 1
        add.i.v
        pop.v.v self.#100000
        call.i #43(argc=0)
        exit.i
)";

// Checks that an entry made with addCodeAt shares its parent's bytecode, length and local count,
// and differs in name, arguments, flags and starting offset.
TEST(GameDataWriterCode, EntriesPointAtTheirBytecode) {
    GameDataWriter w;
    w.addString("hello");
    int a = w.addCode("qnl_Script_a", kScriptA);
    int b = w.addCode("qnl_Object_o_Step_0", kStep);
    int inner = w.addCodeAt("qnl_Script_a_inner", a, "inner", 1, 2);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(inner, 2);
    DataFileReader r(w.build());
    std::vector<CodeEntry> codes = newCodeEntries(r);
    ASSERT_EQ(codes.size(), 3u);
    EXPECT_EQ(codes[0].name, "qnl_Script_a");
    EXPECT_EQ(codes[0].length, 60u);
    EXPECT_EQ(codes[0].locals, 1);
    // Two arguments and flags 1 pack to 2 + 0x2000 = 0x2002.
    EXPECT_EQ(codes[0].args, 2 | 1 << 13);
    EXPECT_EQ(codes[0].entryOffset, 0u);
    EXPECT_EQ(codes[1].name, "qnl_Object_o_Step_0");
    EXPECT_EQ(codes[1].length, 40u);
    EXPECT_EQ(codes[1].locals, 0);
    EXPECT_EQ(codes[1].args, 0);
    EXPECT_EQ(codes[2].name, "qnl_Script_a_inner");
    EXPECT_EQ(codes[2].length, 60u);
    EXPECT_EQ(codes[2].locals, 1);
    EXPECT_EQ(codes[2].args, 1 | 2 << 13);
    EXPECT_EQ(codes[2].bytecode, codes[0].bytecode);
    EXPECT_EQ(codes[2].entryOffset, 40u);
    // Away from the reference operands the bytecode is the assembled code.
    AssembledCode asmA = Assemble(kScriptA);
    std::vector<uint32_t> inFile = wordsAt(r, codes[0].bytecode, codes[0].length);
    // Even words are the instructions. The odd ones hold operands, which the writer may replace
    // with chain links, so they are left out of the comparison.
    for (size_t i : {0, 2, 4, 6, 8, 10, 12, 14}) EXPECT_EQ(inFile[i], asmA.words[i]) << "word " << i;
    auto chunk = r.chunk("CODE");
    for (const CodeEntry& c : codes) {
        EXPECT_GE(c.bytecode, chunk.payload);
        EXPECT_LE(c.bytecode + c.length, chunk.payload + chunk.size);
    }
}

// Follows the chains to check their order and positions, then overwrites each link with an id and
// compares the result with code assembled from literal ids. A link that damaged the bits around it
// would show up in that second comparison.
TEST(GameDataWriterCode, ReferenceChainsBindToTheLiteralCode) {
    GameDataWriter w;
    w.addString("hello");
    w.addCode("qnl_Script_a", kScriptA);
    w.addCode("qnl_Object_o_Step_0", kStep);
    std::vector<uint8_t> bytes = w.build();
    DataFileReader r(bytes);
    std::vector<CodeEntry> codes = newCodeEntries(r);

    auto vari = r.chunk("VARI");
    // These three words are totals, not offsets. kStep has no locals, so the largest local count
    // comes from kScriptA.
    EXPECT_EQ(r.u32(vari.payload), 1u);      // globals: msg
    EXPECT_EQ(r.u32(vari.payload + 4), 1u);  // instance variables: hp
    EXPECT_EQ(r.u32(vari.payload + 8), 1u);  // most locals of one code
    std::vector<VariEntry> vars = newVariEntries(r);
    ASSERT_EQ(vars.size(), 3u);
    EXPECT_EQ(vari.size, 12u + 3 * 20);
    struct Expect {
        const char* name;
        int kind, slot;
        std::vector<uint32_t> refs;
    };
    uint32_t a = codes[0].bytecode, s = codes[1].bytecode;
    // Entries stand in order of first use, and one chain runs across codes: hp is used once in the
    // first code and twice in the second. Each reference is the address of the instruction, with
    // its operand four bytes further on.
    const Expect expected[] = {{"hp", -1, 0, {a, s, s + 20}}, {"tmp", -7, 0, {a + 8, a + 40}}, {"msg", -5, 0, {a + 32}}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(vars[i].name, expected[i].name);
        EXPECT_EQ(vars[i].kind, expected[i].kind);
        EXPECT_EQ(vars[i].slot, expected[i].slot);
        // The link takes the low 28 bits of the operand word, which leaves the top four for the
        // reference's own flags.
        EXPECT_EQ(r.chain(vars[i].first, vars[i].count, 28), expected[i].refs);
    }

    auto func = r.chunk("FUNC");
    uint32_t p = func.payload;
    // The newer FUNC starts with an entry count, followed by 12-byte entries of name, reference
    // count and first reference.
    ASSERT_EQ(r.u32(p), 2u);
    EXPECT_EQ(pooledName(r, r.u32(p + 4)), "show_debug_message");
    EXPECT_EQ(r.chain(r.u32(p + 12), r.u32(p + 8), 32), (std::vector<uint32_t>{a + 16, a + 48}));
    EXPECT_EQ(pooledName(r, r.u32(p + 16)), "instance_destroy");
    EXPECT_EQ(r.chain(r.u32(p + 24), r.u32(p + 20), 32), (std::vector<uint32_t>{s + 28}));
    // Locals section: one code with locals.
    p += 28;
    EXPECT_EQ(r.u32(p), 1u);
    // Each record gives its number of locals and the code's name, then an index and a name for
    // each local. Codes without locals are not listed, which is why kStep is absent.
    EXPECT_EQ(r.u32(p + 4), 1u);
    EXPECT_EQ(pooledName(r, r.u32(p + 8)), "qnl_Script_a");
    EXPECT_EQ(r.u32(p + 12), 0u);
    EXPECT_EQ(pooledName(r, r.u32(p + 16)), "tmp");
    EXPECT_EQ(p + 20, func.payload + func.size);

    // Bind as a loader does: variable chains keep the top four bits and take
    // the id; function chains take the whole word.
    for (const VariEntry& v : vars) {
        // The whole chain is collected before the first write, because writing the id destroys the
        // link to the next reference.
        for (uint32_t at : r.chain(v.first, v.count, 28)) {
            uint32_t word = r.u32(at + 4);
            // With slot 0 the id is 100000, or 0x186A0, so an operand of 0xA0000008 would become
            // 0xA00186A0.
            set32(bytes, at + 4, (word & 0xF0000000u) | uint32_t(100000 + v.slot));
        }
    }
    uint32_t fp = func.payload;
    // Ids follow the entry order: k = 0 gives 42 and k = 1 gives 43, as the bound scripts expect.
    for (uint32_t k = 0; k < 2; ++k) {
        uint32_t e = fp + 4 + 12 * k;
        for (uint32_t at : r.chain(r.u32(e + 8), r.u32(e + 4), 32)) set32(bytes, at + 4, 42 + k);
    }
    DataFileReader bound(bytes);
    EXPECT_EQ(wordsAt(bound, a, codes[0].length), Assemble(kScriptABound).words);
    EXPECT_EQ(wordsAt(bound, s, codes[1].length), Assemble(kStepBound).words);
}

// A name becomes a lookup in three ways here: x was declared builtin, z is written with the
// lookup: prefix, and room is read by pushbltn. Lookups have -6 as both kind and slot, and are not
// counted in the header words.
TEST(GameDataWriterCode, BuiltinNamesBecomeLookupsListedAfterUserVariables) {
    GameDataWriter w;
    w.declareBuiltinVariable("x");
    EXPECT_EQ(w.globalVariable("declared_global"), 0);
    EXPECT_EQ(w.instanceVariable("declared"), 0);
    // Asking for a known name returns its existing slot, so y later gets slot 1.
    EXPECT_EQ(w.instanceVariable("declared"), 0);
    w.addCode("c", R"(
        push.v self.x
        pop.v.v self.y
        push.v other.lookup:z
        pushbltn.v room
        push.v self.x
        exit.i
    )");
    DataFileReader r(w.build());
    auto vari = r.chunk("VARI");
    EXPECT_EQ(r.u32(vari.payload), 1u);
    EXPECT_EQ(r.u32(vari.payload + 4), 2u);
    EXPECT_EQ(r.u32(vari.payload + 8), 0u);
    std::vector<VariEntry> vars = newVariEntries(r);
    ASSERT_EQ(vars.size(), 6u);
    uint32_t code = newCodeEntries(r).at(0).bytecode;
    struct Expect {
        const char* name;
        int kind, slot;
        std::vector<uint32_t> refs;
    };
    // x is the first name the code uses, yet it comes after y, because user variables are written
    // before lookups. Declared variables that no code refers to still get an entry, with a count
    // of 0.
    const Expect expected[] = {{"declared_global", -5, 0, {}},     {"declared", -1, 0, {}},
                               {"y", -1, 1, {code + 8}},           {"x", -6, -6, {code, code + 32}},
                               {"z", -6, -6, {code + 16}},         {"room", -6, -6, {code + 24}}};
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(vars[i].name, expected[i].name);
        EXPECT_EQ(vars[i].kind, expected[i].kind);
        EXPECT_EQ(vars[i].slot, expected[i].slot);
        EXPECT_EQ(vars[i].count, expected[i].refs.size());
        EXPECT_EQ(r.chain(vars[i].first, vars[i].count, 28), expected[i].refs);
    }
}

// Covers an unknown label, a parent that is itself an addCodeAt entry, an index with no code, and
// an argument count of 0x2000, which would spill into the flag bits since 0x1FFF is the largest
// that fits. These throw when the code is added, before any build.
TEST(GameDataWriterCode, CodeEntryErrors) {
    GameDataWriter w;
    int a = w.addCode("a", "top: exit.i");
    int child = w.addCodeAt("a_top", a, "top");
    EXPECT_THROW(w.addCodeAt("x", a, "missing"), std::runtime_error);
    EXPECT_THROW(w.addCodeAt("x", child, "top"), std::runtime_error);
    EXPECT_THROW(w.addCodeAt("x", 7, "top"), std::runtime_error);
    EXPECT_THROW(w.addCodeAt("x", a, "top", 0x2000), std::runtime_error);
    EXPECT_THROW(w.addCode("bad", "frob"), AssemblyError);
}

// Older bytecode (version 14 and below): the instruction words carry the old
// opcode numbers; a comparison's kind is left for the loader to fill in.
TEST(GameDataWriterOldCode, InstructionsUseTheOldNumbering) {
    // The top byte is the opcode, with 0x40 added for push, pop and call, which carry an operand
    // word: call is 0x1A and appears as 0x5A. The next byte holds the types, the first in the low
    // half, so conv.i.v with i = 2 and v = 5 gives 0x52.
    const std::pair<const char*, uint32_t> cases[] = {
        {"push.i 1", 0x40020000},   {"pop.v.v self.#100000", 0x4155FFFF},
        {"dup.i 0", 0x02020000},    {"conv.i.v", 0x03520000},
        {"mul.i.i", 0x04220000},    {"div.i.i", 0x05220000},
        {"rem.i.i", 0x06220000},    {"mod.i.i", 0x07220000},
        {"add.i.i", 0x08220000},    {"sub.i.i", 0x09220000},
        {"and.i.i", 0x0A220000},    {"or.i.i", 0x0B220000},
        {"xor.i.i", 0x0C220000},    {"neg.i", 0x0D020000},
        {"not.i", 0x0E020000},      {"shl.i.i", 0x0F220000},
        {"shr.i.i", 0x10220000},    {"cmp.i.i lt", 0x11220000},
        {"cmp.i.i le", 0x12220000}, {"cmp.i.i eq", 0x13220000},
        {"cmp.i.i ne", 0x14220000}, {"cmp.i.i ge", 0x15220000},
        {"cmp.i.i gt", 0x16220000}, {"b +1", 0x17000001},
        {"bt +1", 0x18000001},      {"bf +1", 0x19000001},
        {"call.i #5(argc=2)", 0x5A020002}, {"pushenv +1", 0x1B000001},
        {"popenv exit", 0x1CF00000}, {"ret.i", 0x1D020000},
        {"exit.i", 0x1E020000},     {"popz.v", 0x1F050000},
        {"popz31.v", 0x1F050000},   {"break -1", 0xFFFFFFFF},
    };
    GameDataWriter w;
    w.header().version = 14;
    // Each line serves as both name and source, so the name read back below also proves that the
    // entries kept their order.
    for (const auto& [line, word] : cases) w.addCode(line, line);
    DataFileReader r(w.build());
    std::vector<uint32_t> entries = r.list(r.chunk("CODE").payload);
    ASSERT_EQ(entries.size(), std::size(cases));
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(cases[i].first);
        uint32_t e = entries[i];
        EXPECT_EQ(pooledName(r, r.u32(e)), cases[i].first);
        uint32_t length = r.u32(e + 4);
        // Stops the test before it reads an instruction word from an entry with no bytecode.
        ASSERT_GE(length, 4u);
        EXPECT_EQ(r.u32(e + 8), cases[i].second);  // the bytecode follows the two words
        if (i + 1 < entries.size()) {
            // Old entries lie end to end, each with its own bytecode inside it, so the next one
            // starts right where this bytecode ends.
            EXPECT_EQ(entries[i + 1], e + 8 + length);
        }
    }
}

// Old entries are keyed by name alone, so self.x and global.x share one chain. Neither chunk has
// leading counts or a locals section: two 12-byte entries make up the full 24 bytes.
TEST(GameDataWriterOldCode, VariablesAndFunctionsHaveOneEntryPerName) {
    GameDataWriter w;
    w.header().version = 14;
    w.addCode("a", R"(
        push.v self.x
        push.v global.x
        push.v self.y
        call.i f(argc=0)
        exit.i
    )");
    w.addCode("b", "call.i f(argc=0)\ncall.i g(argc=0)\nexit.i");
    DataFileReader r(w.build());
    std::vector<uint32_t> entries = r.list(r.chunk("CODE").payload);
    uint32_t a = entries[0] + 8, b = entries[1] + 8;
    auto vari = r.chunk("VARI");
    ASSERT_EQ(vari.size, 24u);
    EXPECT_EQ(pooledName(r, r.u32(vari.payload)), "x");
    // The link is 29 bits wide here, one more than in the newer format.
    EXPECT_EQ(r.chain(r.u32(vari.payload + 8), r.u32(vari.payload + 4), 29), (std::vector<uint32_t>{a, a + 8}));
    EXPECT_EQ(pooledName(r, r.u32(vari.payload + 12)), "y");
    EXPECT_EQ(r.chain(r.u32(vari.payload + 20), r.u32(vari.payload + 16), 29), (std::vector<uint32_t>{a + 16}));
    EXPECT_EQ(r.u32(a + 4) >> 29, 5u);  // the reference flags stay above the chain bits
    auto func = r.chunk("FUNC");
    ASSERT_EQ(func.size, 24u);
    EXPECT_EQ(pooledName(r, r.u32(func.payload)), "f");
    // The chain for f leaves the first code at byte 24 and continues at the start of the second.
    EXPECT_EQ(r.chain(r.u32(func.payload + 8), r.u32(func.payload + 4), 32), (std::vector<uint32_t>{a + 24, b}));
    EXPECT_EQ(pooledName(r, r.u32(func.payload + 12)), "g");
    EXPECT_EQ(r.chain(r.u32(func.payload + 20), r.u32(func.payload + 16), 32), (std::vector<uint32_t>{b + 8}));
}

// The version is consulted when building, not when adding code, so the same writer can fail as
// version 14 and then succeed as 15 without its code being added again.
TEST(GameDataWriterOldCode, RejectsWhatOlderBytecodeCannotHold) {
    const char* cases[] = {"pushloc.v x",  "pushglb.v x",  "pushbltn.v x", "pushi.e 1",
                           "cmp.v.v seq", "push.ds 1",    "pop.v.v self.x nodelete"};
    for (const char* line : cases) {
        SCOPED_TRACE(line);
        GameDataWriter w;
        w.header().version = 14;
        w.addCode("c", line);
        EXPECT_THROW(w.build(), std::runtime_error);
        w.header().version = 15;
        EXPECT_NO_THROW(w.build());
    }
    GameDataWriter w;
    w.header().version = 14;
    int a = w.addCode("a", "top: exit.i");
    // An old entry stores just a name and a length ahead of its bytecode, which leaves no place
    // for a starting offset into another code's bytes.
    w.addCodeAt("a_top", a, "top");
    EXPECT_THROW(w.build(), std::runtime_error);
}

}  // namespace
