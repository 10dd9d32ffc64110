// What the code chunks do to the loaded block: older opcodes renumbered,
// variable and function ids written along their reference chains, and the
// debug side file.
#include <gtest/gtest.h>

#include <cstring>

#include "datafile/assembler.h"
#include "datafile/game_data_writer.h"
#include "foundation/memory_manager.h"
#include "runner/loader_test_util.h"
#include "tools/data_file_reader.h"

using datafile::GameDataWriter;
using datafile_test::DataFileReader;
using loader_test::ContainerBuilder;
using loader_test::GetU32;
using loader_test::LoaderTest;
using loader_test::PutU32;
using loader_test::Words;

namespace {

class CodeChunksTest : public LoaderTest {};

// Reads a loaded entry's bytecode back as 32-bit words. The length counts bytes, so the loop steps
// by 4, and each word is copied into a small vector because GetU32 reads from one at a byte
// offset.
std::vector<uint32_t> EntryWords(int index) {
    CodeEntryView v;
    // EXPECT rather than ASSERT, since an ASSERT can only be used in a function that returns void.
    EXPECT_TRUE(Code_GetEntry(index, &v));
    std::vector<uint32_t> words;
    for (uint32_t at = 0; at < v.length; at += 4) words.push_back(GetU32({v.bytecode + at, v.bytecode + at + 4}, 0));
    return words;
}

// Older bytecode comes back in the current numbering, comparisons with their
// kind, operands stepped over by the operand flag of the word as read.
TEST_F(CodeChunksTest, OlderOpcodesAreRenumbered) {
    // The source mixes comparisons of three kinds with operands of several types, so a walk that
    // stepped over an operand wrongly would take data for an instruction and spoil the words that
    // follow.
    const char* source =
        "push.i 5\npush.i 6\ncmp.i.i ne\nbf skip\npush.d 1.5\npush.l 7\nconv.l.d\nadd.d.d\npopz31.d\n"
        "push.i 1\npush.i 2\ncmp.i.i lt\npopz31.b\npush.i 1\npush.i 2\ncmp.i.i gt\npopz31.b\n"
        "skip:\nb end\nend:\npush.e 3\npopz31.i\nexit.i";
    GameDataWriter w;
    w.header().version = 14;
    w.addCode("c", source);
    std::vector<uint8_t> bytes = w.build();
    // The file holds the older numbers: opcode 20 is a "not equal" comparison.
    DataFileReader r(bytes);
    // In this older layout the entry's bytecode starts 8 bytes in. Each push.i takes 8 bytes, its
    // word and its operand, so the first comparison is at 16, and its opcode is the low five bits
    // of the top byte.
    const uint32_t entry = r.list(r.chunk("CODE").payload)[0];
    EXPECT_EQ((r.u32(entry + 8 + 16) >> 24) & 31, 20u);
    ASSERT_TRUE(Load(bytes)) << log.text;
    // Assembling the same source directly gives the current numbering, so comparing whole words
    // checks the renumbered opcodes and the untouched operands together.
    EXPECT_EQ(EntryWords(0), datafile::Assemble(source).words);
}

TEST_F(CodeChunksTest, NewerEntriesKeepTheirBytecodeAndFields) {
    GameDataWriter w;
    int owner = w.addCode("owner", ".args 2\n.local a\npush.i 1\npop.v.i local.a\nmid:\nexit.i");
    w.addCodeAt("inner", owner, "mid", 3, 1);
    std::vector<uint8_t> bytes = w.build();
    ASSERT_TRUE(Load(bytes)) << log.text;
    CodeEntryView a, b;
    ASSERT_TRUE(Code_GetEntry(0, &a));
    ASSERT_TRUE(Code_GetEntry(1, &b));
    EXPECT_STREQ(b.name, "inner");
    EXPECT_EQ(a.bytecode, b.bytecode);  // shared bytecode
    // Both entries report the length of the whole shared bytecode, so only entryOffset tells where
    // the inner one begins.
    EXPECT_EQ(a.length, b.length);
    EXPECT_EQ(a.entryOffset, 0u);
    EXPECT_EQ(b.entryOffset, 16u);  // after two instructions with operands
    // The 3 and 1 given to addCodeAt come back in one word, the second shifted up by 13 bits: 3 +
    // 8192 = 8195.
    EXPECT_EQ(b.argumentWord, 3 | 1 << 13);
    EXPECT_EQ(a.localCount, 1);
}

// The operand words of a variable's references, read through its chain in
// the file as written.
std::vector<uint32_t> ChainOperands(const std::vector<uint8_t>& bytes, uint32_t first, uint32_t count, int bits) {
    DataFileReader r(bytes);
    std::vector<uint32_t> out;
    // The chain gives the address of each referring instruction, and the operand is the word after
    // it. The bits argument is the width of the distance kept in that operand: 28 in newer files,
    // 29 in older ones.
    for (uint32_t at : r.chain(first, count, bits)) out.push_back(at + 4);
    return out;
}

TEST_F(CodeChunksTest, VariableIdsAreWrittenAlongTheChains) {
    GameDataWriter w;
    w.declareBuiltinVariable("arguments");
    w.declareBuiltinVariable("room");
    // No code refers to this variable, which gives the table an entry whose chain is empty.
    w.instanceVariable("unused");
    int c = w.addCode("c",
                      "push.v self.hp\npush.v self.hp\nadd.v.v\npop.v.v self.hp nodelete\npush.v global.g\n"
                      "popz.v\npush.v self.arguments\npopz.v\npush.v self.room\npopz.v\nexit.i");
    (void)c;
    std::vector<uint8_t> bytes = w.build();
    DataFileReader r(bytes);
    struct Entry {
        std::string name;
        int32_t kind, slot;
        uint32_t count;
        std::vector<uint32_t> operands;
    };
    std::vector<Entry> entries;
    // Newer VARI data has 12 bytes ahead of its 20-byte records: name, kind, slot, reference count
    // and first reference. The chains have to be followed before Load, which overwrites their
    // distances with ids in the same bytes.
    for (uint32_t at = r.chunk("VARI").payload + 12; at + 20 <= r.chunk("VARI").payload + r.chunk("VARI").size;
         at += 20) {
        entries.push_back({r.text(r.u32(at)), r.i32(at + 4), r.i32(at + 8), r.u32(at + 12),
                           ChainOperands(bytes, r.u32(at + 16), r.u32(at + 12), 28)});
    }
    // The operand words as written, in entry order and then chain order. The check after loading
    // walks them in the same order with a single index.
    std::vector<uint32_t> before;
    for (const Entry& e : entries)
        for (uint32_t op : e.operands) before.push_back(GetU32(bytes, op));

    // Static so that the lambda below can read it without a capture.
    static int s_roomId = 1234;
    // Has to be in place before Load, which resolves the names. Answering -1 for everything but
    // "room" leaves "arguments" to be numbered as an instance variable.
    Code_Variable_SetBuiltinLookups([](const char* name) { return strcmp(name, "room") == 0 ? s_roomId : -1; },
                                    nullptr);
    ASSERT_TRUE(Load(bytes)) << log.text;
    Code_Variable_SetBuiltinLookups(nullptr, nullptr);
    EXPECT_TRUE(log.has("got 1 global variables\ngot 2 instance variables\n"));

    size_t k = 0;
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        int32_t expected;
        if (e.name == "arguments") {
            expected = 100000 + 10000000;  // slot -6 "arguments" is an instance variable of its own
        } else if (e.name == "room") {
            expected = s_roomId;
        } else {
            expected = 100000 + e.slot;
        }
        if (e.name == "unused") {
            EXPECT_EQ(e.count, 0u);
        }
        for (uint32_t op : e.operands) {
            const uint32_t word = GetU32(bytes, op);
            // The low 28 bits, which held the distance to the next reference, now hold the id.
            EXPECT_EQ(word & 0x0FFFFFFFu, static_cast<uint32_t>(expected));
            EXPECT_EQ(word & 0xF0000000u, before[k++] & 0xF0000000u);  // the top bits stay
        }
    }
    // Shows that every saved word was compared, so no chain was passed over.
    EXPECT_EQ(k, before.size());
    // A variable without references is still registered, and the lookup gives its bare slot,
    // without the 100000 added in operand words.
    EXPECT_EQ(Code_Variable_FindInstance("unused"), 0);
}

// Older files: names are numbered by the engine, distances have 29 bits and
// may point backwards.
TEST_F(CodeChunksTest, OlderVariableChainsAndBackwardDistances) {
    GameDataWriter w;
    w.header().version = 14;
    w.addCode("c", "push.v self.a\npush.v self.b\npush.v self.a\nexit.i");
    std::vector<uint8_t> bytes = w.build();
    DataFileReader r(bytes);
    // Older VARI data starts directly with its records, 12 bytes each: name, reference count,
    // first reference. The record of "b" is therefore at vari + 12.
    const uint32_t vari = r.chunk("VARI").payload;
    ASSERT_EQ(r.text(r.u32(vari)), "a");
    ASSERT_EQ(r.u32(vari + 4), 2u);
    // Reverse the chain of "a": start at its second reference and step back.
    std::vector<uint32_t> refs = r.chain(r.u32(vari + 8), 2, 29);
    PutU32(bytes, vari + 8, refs[1]);
    // The distance is now negative. The two references lie 16 bytes apart, so -16 is stored in 29
    // bits as 0x1FFFFFF0, and the loader has to extend its sign to get back to the first one. The
    // top three bits are kept.
    PutU32(bytes, refs[1] + 4, (GetU32(bytes, refs[1] + 4) & 0xE0000000u) | ((refs[0] - refs[1]) & 0x1FFFFFFFu));
    // This reference is now the last of the chain, so its distance becomes 0.
    PutU32(bytes, refs[0] + 4, GetU32(bytes, refs[0] + 4) & 0xE0000000u);
    ASSERT_TRUE(Load(bytes)) << log.text;
    EXPECT_EQ(GetU32(bytes, refs[0] + 4) & 0x0FFFFFFFu, 100000u);
    EXPECT_EQ(GetU32(bytes, refs[1] + 4) & 0x0FFFFFFFu, 100000u);
    const uint32_t b = r.chain(r.u32(vari + 12 + 8), 1, 29)[0];
    EXPECT_EQ(GetU32(bytes, b + 4) & 0x0FFFFFFFu, 100001u);
}

TEST_F(CodeChunksTest, FunctionIdsReplaceTheChainWords) {
    GameDataWriter w;
    w.addCode("c", "call.i buffer_create(argc=0)\npopz.v\ncall.i buffer_delete(argc=1)\npopz.v\n"
                   "call.i buffer_create(argc=0)\npopz.v\nexit.i");
    std::vector<uint8_t> bytes = w.build();
    DataFileReader r(bytes);
    const uint32_t func = r.chunk("FUNC").payload;
    // FUNC data has a count word and then 12-byte records of name, reference count and first
    // reference. Distances here use all 32 bits, and the id later replaces the whole word, so the
    // comparison below needs no mask.
    std::vector<uint32_t> createRefs = r.chain(r.u32(func + 4 + 8), r.u32(func + 4 + 4), 32);
    ASSERT_EQ(createRefs.size(), 2u);
    ASSERT_TRUE(Load(bytes)) << log.text;
    int create;
    ASSERT_TRUE(Function_Find("buffer_create", &create));
    for (uint32_t at : createRefs) EXPECT_EQ(GetU32(bytes, at + 4), static_cast<uint32_t>(create));
}

TEST_F(CodeChunksTest, UnknownFunctionEndsTheProcess) {
    GameDataWriter w;
    w.addCode("c", "call.i no_such_function(argc=0)\npopz.v\nexit.i");
    std::vector<uint8_t> bytes = w.build();
    // The load runs in a child process, so its exit does not end the test program.
    EXPECT_EXIT(Load(bytes), ::testing::ExitedWithCode(1), "");
}

TEST_F(CodeChunksTest, UnknownFunctionInALaunchedGameEndsTheGameAndLoadingGoesOn) {
    GameDataWriter w;
    w.addCode("c", "call.i no_such_function(argc=0)\npopz.v\ncall.i buffer_create(argc=0)\npopz.v\nexit.i");
    std::vector<uint8_t> bytes = w.build();
    DataFileReader r(bytes);
    const uint32_t func = r.chunk("FUNC").payload;
    ASSERT_EQ(r.text(r.u32(func + 4)), "no_such_function");
    // Read before loading, together with the name check above, to know which operand the failed
    // lookup will fill.
    const uint32_t ref = r.u32(func + 4 + 8);
    // With this flag set the missing function is reported and loading continues, where the test
    // above sees the process exit.
    g_LaunchedByGame = true;
    EXPECT_TRUE(Load(bytes));
    EXPECT_TRUE(log.has("Error on load\nUnable to find function no_such_function\n")) << log.text;
    EXPECT_EQ(g_PendingRoomCode, ROOM_ENDGAME);
    EXPECT_EQ(GetU32(bytes, ref + 4), 0xFFFFFFFFu);  // the failed id is still written
    int create;
    ASSERT_TRUE(Function_Find("buffer_create", &create));
    // The second record starts at 4 + 12 = 16. Its reference being filled in shows that the chains
    // after the failed one are still resolved.
    EXPECT_EQ(GetU32(bytes, r.u32(func + 16 + 8) + 4), static_cast<uint32_t>(create));
}

// A side file by hand: DBGI for two codes, SCPT for one, INST with two entries.
std::vector<uint8_t> SideFile() {
    // Offsets: FORM head 8, DBGI head 8 + payload, ...
    ContainerBuilder b;
    // Offsets in this file count from its very start: 8 bytes of FORM head and 8 of DBGI head put
    // the payload at 16, so lines0 is 28 and lines1 is 40.
    const uint32_t dbgi = 16;                  // DBGI payload
    const uint32_t lines0 = dbgi + 12;         // after count and two offsets
    const uint32_t lines1 = lines0 + 12;       // {W=2, w, w}
    std::vector<uint8_t> d = Words({2, lines0, lines1, 2, 0x10, 0x20, 0, 0, 0});
    // Nine words make 36 bytes. Dropping two leaves 28, so the chunk ends right after the zero
    // count at 40.
    d.resize(d.size() - 8);                    // lines1 = {W=0}
    b.chunk("DBGI", d);
    const uint32_t scpt = static_cast<uint32_t>(b.bytes.size()) + 8;
    // The text is reached in two steps: the count at 52, then an offset at 56 leading to 60, where
    // a second offset leads to the text at 64.
    std::vector<uint8_t> s = Words({1, scpt + 8, scpt + 12});
    const char* text = "x = 1;";
    // Seven bytes: the six characters and their terminating zero.
    s.insert(s.end(), text, text + 7);
    b.chunk("SCPT", s);
    b.chunk("INST", Words({2, 100001, 100002}));
    b.chunk("ZZZZ", {});
    return b.build();
}

// The callers pass the block straight to DebugFile_Walk and keep no pointer to it, so nothing here
// frees it.
uint8_t* CopyToBlock(const std::vector<uint8_t>& bytes) {
    uint8_t* block = static_cast<uint8_t*>(MM_ALLOC(bytes.size()));
    memcpy(block, bytes.data(), bytes.size());
    return block;
}

TEST_F(CodeChunksTest, DebugSideFile) {
    std::vector<uint8_t> file = SideFile();
    ASSERT_TRUE(DebugFile_Walk(CopyToBlock(file), file.size())) << log.text;
    EXPECT_TRUE(log.has("Process Chunk: DBGI   "));
    EXPECT_TRUE(log.has("Process Chunk: ZZZZ   0\n"));
    const uint8_t* words;
    uint32_t count;
    ASSERT_TRUE(DebugFile_GetLineInfo(0, &words, &count));
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(GetU32({words, words + 8}, 4), 0x20u);
    // A code with no line words is still found, with a count of 0, whereas index 2, past the last
    // code, fails.
    ASSERT_TRUE(DebugFile_GetLineInfo(1, &words, &count));
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(DebugFile_GetLineInfo(2, &words, &count));
    EXPECT_STREQ(DebugFile_GetSourceText(0), "x = 1;");
    EXPECT_EQ(DebugFile_GetSourceText(1), nullptr);
    EXPECT_EQ(DebugFile_InstanceCount(), 2u);
    DebugFile_Release();
    EXPECT_FALSE(DebugFile_Loaded());
    EXPECT_FALSE(DebugFile_GetLineInfo(0, &words, &count));
}

TEST_F(CodeChunksTest, DamagedSideFilesAreDropped) {
    struct Case {
        const char* what;
        size_t at;       // word to change
        uint32_t value;
        const char* message;
    };
    const std::vector<uint8_t> good = SideFile();
    // The positions follow from the layout SideFile builds. The large values catch bounds checks
    // that overflow in 32 bits: 0xFFFFFFF0 + 16 wraps to 0, and so does 0x40000000 words times 4
    // bytes. The last case points exactly at the end of the file, the first offset that is already
    // outside.
    const Case cases[] = {
        {"length word", 4, 0, "The debug file is damaged: its length word says"},
        {"DBGI count", 16, 1000, "Bad DBGI chunk in the game data: the debug file's 1000 entries run past"},
        {"DBGI offset", 20, 0xFFFFFFF0u, "the line information of code 0 runs past the debug file"},
        {"DBGI word count", 28, 0x40000000u, "the line information of code 0 runs past the debug file"},
        {"SCPT offset", 56, 0xFFFFFFF0u, "the source text of code 0 lies outside"},
        {"SCPT text", 60, static_cast<uint32_t>(good.size()), "the source text of code 0 lies outside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared so that a message from an earlier case cannot satisfy this one. The file is
        // likewise copied afresh, so each case has a single damaged word.
        log.text.clear();
        std::vector<uint8_t> file = good;
        PutU32(file, c.at, c.value);
        EXPECT_FALSE(DebugFile_Walk(CopyToBlock(file), file.size()));
        EXPECT_TRUE(log.has(c.message)) << log.text;
        EXPECT_TRUE(log.has("The debug file is damaged and is not used\n"));
        EXPECT_FALSE(DebugFile_Loaded());
    }
}

}  // namespace
