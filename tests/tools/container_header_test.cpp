// The container, the header chunk across bytecode versions, the options chunk,
// the string pool, extra chunks and writing to a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "tools/writer_test_util.h"

using namespace datafile;
using datafile_test::DataFileReader;
using datafile_test::namedObject;
using datafile_test::namedRoom;
using datafile_test::pooledName;

namespace {

// Chunks come in a fixed order, not in the order of the calls: CODE lands after ROOM although the
// code was added first. Adding code also brings VARI and FUNC, even when it uses no variable or
// function.
TEST(GameDataWriterContainer, ChunksFollowOneAnotherInTheirOrder) {
    GameDataWriter w;
    w.setOptions({});
    int c = w.addCode("qnl_Script_s", "exit.i");
    w.addScript("s", c);
    w.addGlobalInit(c);
    w.addObject(namedObject("o"));
    w.addRoom(namedRoom("r"));
    DataFileReader r(w.build());  // the walk checks FORM, the length word and that chunks fill the file
    EXPECT_EQ(r.chunkIds(), (std::vector<std::string>{"GEN8", "OPTN", "SCPT", "GLOB", "OBJT", "ROOM", "CODE", "VARI",
                                                      "FUNC", "STRG"}));
}

// The one pooled string is the header's default configuration name.
TEST(GameDataWriterContainer, AnEmptyGameHasHeaderAndStringPoolOnly) {
    GameDataWriter w;
    DataFileReader r(w.build());
    EXPECT_EQ(r.chunkIds(), (std::vector<std::string>{"GEN8", "STRG"}));
    EXPECT_EQ(r.strings(), (std::vector<std::string>{"Default"}));
}

// A raw chunk with no target goes after STRG, and several of them keep the order they were added
// in.
TEST(GameDataWriterContainer, RawChunksGoBeforeTheNamedChunkOrAtTheEnd) {
    GameDataWriter w;
    w.addCode("c", "exit.i");
    w.addRawChunk("ABCD", {1, 2, 3}, "CODE");
    w.addRawChunk("ZERO", {});
    w.addRawChunk("LAST", {9, 9, 9, 9});
    DataFileReader r(w.build());
    EXPECT_EQ(r.chunkIds(),
              (std::vector<std::string>{"GEN8", "ABCD", "CODE", "VARI", "FUNC", "STRG", "ZERO", "LAST"}));
    auto abcd = r.chunk("ABCD");
    // The stored size is the payload's own, not rounded up to a multiple of four.
    EXPECT_EQ(abcd.size, 3u);
    EXPECT_EQ(r.bytes()[abcd.payload + 2], 3);
    EXPECT_EQ(r.chunk("ZERO").size, 0u);

    GameDataWriter bad;
    // A missing target is reported by build, since the chunk could still come into being after
    // this call. An id that is not four characters long is refused at once.
    bad.addRawChunk("ABCD", {}, "ROOM");  // no rooms, so no ROOM chunk to go before
    EXPECT_THROW(bad.build(), std::runtime_error);
    EXPECT_THROW(bad.addRawChunk("ABC", {}), std::runtime_error);
}

// Header words by version: where the room order lies and how long the chunk is
// (with the new runtime, v >= 14 adds ten reserved words and the game speed).
struct HeaderCase {
    int version;
    int roomOrderWord;
    int words;
};

// Sets the same fields for each version and checks them behind version guards, because older
// layouts leave out the later ones and so move the room order forward.
TEST(GameDataWriterHeader, FieldsFollowTheVersionLayout) {
    const HeaderCase cases[] = {{7, 11, 14},  {8, 25, 28},  {9, 25, 28},  {10, 26, 29}, {11, 28, 31},
                                {12, 30, 33}, {13, 31, 34}, {14, 32, 46}, {17, 32, 46}};
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.version);
        GameDataWriter w;
        GameHeader& h = w.header();
        h.version = static_cast<uint8_t>(c.version);
        h.debugOff = true;
        h.configName = "Cfg";
        h.projectName = "Proj";
        h.displayName = "Disp";
        h.lastInstanceId = 100123;
        h.lastTileId = 10000456;
        h.gameId = 77;
        for (int i = 0; i < 16; ++i) h.identifier[i] = static_cast<uint8_t>(i + 1);
        // A runtime of 2 is what adds the reserved words and the game speed from version 14 on.
        // The defaults test below has runtime 1 and a shorter chunk.
        h.runtimeMajor = 2;
        h.windowWidth = 1024;
        h.windowHeight = 768;
        h.windowFlags = 0x8001;
        h.value64 = 0x1122334455667788ull;
        h.featureBits = 1ull << 57;
        h.steamAppId = 480;
        h.debuggerPort = 6510;
        h.gameSpeed = 30.5f;
        // An explicit order is written as given, here the reverse of the order in which the rooms
        // are added.
        h.roomOrder = std::vector<int32_t>{1, 0};
        w.addRoom(namedRoom("a"));
        w.addRoom(namedRoom("b"));
        DataFileReader r(w.build());
        auto gen = r.chunk("GEN8");
        auto word = [&](int i) { return r.u32(gen.payload + 4 * i); };
        EXPECT_EQ(gen.size, 4u * c.words);
        // Bit 0 is debugOff and the version sits in the second byte, so version 17 gives 0x1101.
        EXPECT_EQ(word(0), 1u | uint32_t(c.version) << 8);
        EXPECT_EQ(pooledName(r, word(2)), "Cfg");
        EXPECT_EQ(word(3), 100123u);
        EXPECT_EQ(word(4), 10000456u);
        EXPECT_EQ(word(5), 77u);
        // The identifier is stored byte by byte, so bytes 1, 2, 3, 4 read back as a little-endian
        // word with the first one lowest.
        EXPECT_EQ(word(6), 0x04030201u);
        EXPECT_EQ(word(9), 0x100F0E0Du);
        EXPECT_EQ(pooledName(r, word(10)), "Proj");
        if (c.version >= 8) {
            EXPECT_EQ(word(11), 2u);
            EXPECT_EQ(word(15), 1024u);
            EXPECT_EQ(word(16), 768u);
            EXPECT_EQ(word(17), 0x8001u);
        }
        if (c.version >= 10) {
            EXPECT_EQ(pooledName(r, word(25)), "Disp");
        }
        if (c.version >= 11) {
            // 64-bit fields are stored low half first. In the same way, feature bit 57 lands in
            // the second word as bit 57 - 32 = 25.
            EXPECT_EQ(word(26), 0x55667788u);
            EXPECT_EQ(word(27), 0x11223344u);
        }
        if (c.version >= 12) {
            EXPECT_EQ(word(28), 0u);
            EXPECT_EQ(word(29), 1u << 25);
        }
        if (c.version >= 13) {
            EXPECT_EQ(word(30), 480u);
        }
        if (c.version >= 14) {
            EXPECT_EQ(word(31), 6510u);
        }
        EXPECT_EQ(word(c.roomOrderWord), 2u);
        EXPECT_EQ(word(c.roomOrderWord + 1), 1u);
        EXPECT_EQ(word(c.roomOrderWord + 2), 0u);
        if (c.version >= 14) {
            // The speed comes after the 33 words up to the room count, the two room indices and
            // the ten reserved words, at word 45.
            EXPECT_EQ(r.f32(gen.payload + 4 * (43 + 2)), 30.5f);
        }
    }
}

// Without an explicit room order the writer lists the occupied slots. The empty slot 1 is skipped
// but keeps its number, so the order is 0, 2. Empty names are written as 0 instead of a string
// reference.
TEST(GameDataWriterHeader, DefaultsLeaveOutOptionalPartsAndOrderThePresentRooms) {
    GameDataWriter w;
    w.header().configName = "";
    w.addRoom(namedRoom("a"));
    w.addEmptySlot(Table::Room);
    w.addRoom(namedRoom("c"));
    DataFileReader r(w.build());
    auto gen = r.chunk("GEN8");
    auto word = [&](int i) { return r.u32(gen.payload + 4 * i); };
    // 33 words up to the room count plus two room indices.
    EXPECT_EQ(gen.size, 4u * 35);  // runtime word 1: no game speed
    EXPECT_EQ(word(0), 17u << 8);
    EXPECT_EQ(word(2), 0u);   // no configuration name
    EXPECT_EQ(word(10), 0u);  // no project name
    EXPECT_EQ(word(25), 0u);  // no display name
    EXPECT_EQ(word(28), 0xFFFFFFFFu);
    EXPECT_EQ(word(29), 0xFFFFFFFFu);
    EXPECT_EQ(word(31), 6502u);
    EXPECT_EQ(word(32), 2u);
    EXPECT_EQ(word(33), 0u);
    EXPECT_EQ(word(34), 2u);
}

// Each value is distinct, so two swapped fields would be noticed. The constants come last as pairs
// of string references, and two pairs after the count at 60 end the chunk at 64 + 2 * 8 = 80
// bytes.
TEST(GameDataWriterOptions, VersionedLayoutPlacesEveryField) {
    GameDataWriter w;
    GameOptions o;
    o.flags = (1ull << 2) | (1ull << 4) | (1ull << 40);
    o.valueA = 1;
    o.windowColour = 0x336699;
    o.valueB = 2;
    o.valueC = 3;
    o.valueD = 4;
    o.valueE = 5;
    o.valueF = 6;
    o.optionG = 7;
    o.constants = {{"@@SleepMargin", "25"}, {"VersionMajor", "3"}};
    w.setOptions(o);
    DataFileReader r(w.build());
    auto c = r.chunk("OPTN");
    uint32_t p = c.payload;
    // The versioned layout opens with a negative word. In the word-per-flag layout the same place
    // holds flag 0, which is 0 or 1.
    EXPECT_LT(r.i32(p), 0);
    EXPECT_EQ(r.u32(p + 4), 2u);
    // The 64 flag bits are split low word first: bits 2 and 4 make 0x14, and bit 40 becomes bit 8
    // of the next word.
    EXPECT_EQ(r.u32(p + 8), 0x14u);
    EXPECT_EQ(r.u32(p + 12), 1u << 8);
    const std::pair<int, uint32_t> fields[] = {{16, 1}, {20, 0x336699}, {24, 2}, {28, 3}, {32, 4},
                                               {36, 5}, {40, 6},        {52, 0}, {56, 7}, {60, 2}};
    for (auto [offset, value] : fields) EXPECT_EQ(r.u32(p + offset), value) << "offset " << offset;
    EXPECT_EQ(pooledName(r, r.u32(p + 64)), "@@SleepMargin");
    EXPECT_EQ(pooledName(r, r.u32(p + 68)), "25");
    EXPECT_EQ(pooledName(r, r.u32(p + 72)), "VersionMajor");
    EXPECT_EQ(pooledName(r, r.u32(p + 76)), "3");
    EXPECT_EQ(c.size, 80u);
}

TEST(GameDataWriterOptions, WordLayoutPutsEachFlagInItsWord) {
    // {flag bit, word} of the word-per-flag layout.
    const std::pair<int, int> flagWords[] = {{0, 0},   {1, 1},   {2, 2},   {3, 3},   {4, 4},   {5, 6},
                                             {6, 7},   {7, 9},   {8, 13},  {9, 15},  {10, 16}, {11, 17},
                                             {12, 18}, {13, 19}, {14, 20}, {15, 22}, {16, 23}, {17, 27},
                                             {18, 29}, {20, 31}, {21, 32}, {22, 33}, {23, 34}};
    // The words between the flags that hold values. Together with the flag words above they cover
    // words 0 to 34 without overlap, and word 35 is the constant count.
    const int valueWords[] = {5, 8, 10, 11, 12, 14, 21, 24, 25, 26, 28, 30};
    for (auto [bit, wordIndex] : flagWords) {
        SCOPED_TRACE(bit);
        // A new writer for each flag leaves a single bit set, so the scan over all 35 words
        // catches a flag that is misplaced or written twice.
        GameDataWriter w;
        GameOptions o;
        o.oldLayout = true;
        o.flags = 1ull << bit;
        w.setOptions(o);
        DataFileReader r(w.build());
        auto c = r.chunk("OPTN");
        ASSERT_EQ(c.size, 36u * 4);
        for (int i = 0; i < 35; ++i) EXPECT_EQ(r.u32(c.payload + 4 * i), i == wordIndex ? 1u : 0u) << "word " << i;
    }
    GameDataWriter w;
    GameOptions o;
    o.oldLayout = true;
    o.valueA = 11;
    o.windowColour = 12;
    o.valueB = 13;
    o.valueC = 14;
    o.valueD = 15;
    o.valueE = 16;
    o.valueF = 17;
    o.optionG = 18;
    o.constants = {{"k", "v"}};
    w.setOptions(o);
    DataFileReader r(w.build());
    uint32_t p = r.chunk("OPTN").payload;
    // Matched by position with valueWords: optionG goes to word 28, while words 24, 25, 26 and 30
    // stay 0.
    const uint32_t expected[] = {11, 12, 13, 14, 15, 16, 17, 0, 0, 0, 18, 0};
    for (size_t i = 0; i < std::size(valueWords); ++i)
        EXPECT_EQ(r.u32(p + 4 * valueWords[i]), expected[i]) << "word " << valueWords[i];
    EXPECT_EQ(r.u32(p + 4 * 35), 1u);
    EXPECT_EQ(pooledName(r, r.u32(p + 4 * 36)), "k");
    EXPECT_EQ(pooledName(r, r.u32(p + 4 * 37)), "v");
}

// addString returns the pool index, and repeating a text gives back the first index. The script's
// name reuses the pooled "hello", so it adds no entry of its own.
TEST(GameDataWriterStrings, PoolHoldsEachTextOnceWithItsLength) {
    GameDataWriter w;
    EXPECT_EQ(w.addString("hello"), 0);
    EXPECT_EQ(w.addString(""), 1);
    EXPECT_EQ(w.addString("hello"), 0);
    int code = w.addCode("qnl_Script_hello", "push.s \"hello\"\npush.s \"new\"\nexit.i");
    w.addScript("hello", code);
    DataFileReader r(w.build());
    // Texts added before the build keep their indices; names follow in chunk order.
    EXPECT_EQ(r.strings(), (std::vector<std::string>{"hello", "", "new", "Default", "qnl_Script_hello"}));
    std::vector<uint32_t> records = r.list(r.chunk("STRG").payload);
    for (size_t i = 0; i < records.size(); ++i) {
        // Each record starts on a four-byte boundary with the text's length, and the characters
        // follow at + 4.
        EXPECT_EQ(records[i] % 4, 0u);
        EXPECT_EQ(r.u32(records[i]), r.text(records[i] + 4).size());
    }
    // Strings pushed by code carry their pool index.
    uint32_t entry = r.list(r.chunk("CODE").payload).at(0);
    uint32_t bytecode = entry + 12 + r.i32(entry + 12);
    // Each push.s takes two words, so the operands are at bytes 4 and 12. "hello" keeps index 0
    // and "new" gets 2, behind the two texts added by hand.
    EXPECT_EQ(r.u32(bytecode + 4), 0u);
    EXPECT_EQ(r.u32(bytecode + 12), 2u);
}

// Building again for the comparison also requires build to give the same bytes each time it is
// called on an unchanged writer.
TEST(GameDataWriterFile, WriteToFileStoresTheBuiltBytes) {
    GameDataWriter w;
    w.addRoom(namedRoom("room0"));
    std::string path = std::string(RUNNER_BINARY_DIR) + "/tools_writer_test.dat";
    w.writeToFile(path);
    // Binary mode stops the stream from translating line endings, which would alter the bytes on
    // some platforms.
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, w.build());
    std::remove(path.c_str());
    // Missing directories are not created; the failure to open the file is reported as an
    // exception.
    EXPECT_THROW(w.writeToFile(std::string(RUNNER_BINARY_DIR) + "/no/such/dir/x.dat"), std::runtime_error);
}

}  // namespace
