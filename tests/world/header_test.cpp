// The header scan and the header store across bytecode versions, and headers
// too short for their version.
#include <gtest/gtest.h>

#include "datafile/game_data_writer.h"
#include "runner/function_groups.h"
#include "runner/loader_test_util.h"
#include "tools/data_file_reader.h"

using datafile::GameDataWriter;
using datafile_test::DataFileReader;
using loader_test::LoaderTest;

namespace {

// Writes game data files with chosen header values, has the runner read them, and compares the
// globals it fills with what was written. Field tests go through Build, which serialises the
// writer and runs the full load. The tests that must tell the two readers apart call HeaderScan
// first and LoadGameDataChunks after it on the same buffer. The results land in globals such as
// g_GameHeader, so the table-driven tests call ResetState before each case. The last test cuts or
// corrupts the header chunk by hand and expects the scan to refuse it.
class HeaderTest : public LoaderTest {
protected:
    // Kept in the fixture rather than in Build, so the file image outlives the load while the test
    // body still reads the header.
    std::vector<uint8_t> bytes;
    bool Build(GameDataWriter& w) {
        bytes = w.build();
        return Load(bytes);
    }
};

TEST_F(HeaderTest, FieldsOfTheNewestHeader) {
    GameDataWriter w;
    datafile::GameHeader& h = w.header();
    h.version = 17;
    h.debugOff = true;
    h.configName = "Cfg";
    h.projectName = "Proj";
    h.displayName = "Shown";
    h.lastInstanceId = 100123;
    h.lastTileId = 10000456;
    h.gameId = 77;
    // Bytes 1 to 16, no two alike, so finding 16 at index 15 shows that the last byte arrived in
    // its own place.
    for (int i = 0; i < 16; ++i) h.identifier[i] = static_cast<uint8_t>(i + 1);
    // The value 2 marks the new runtime and also makes the reader look for a game speed, so the
    // speed checks below depend on it.
    h.runtimeMajor = 2;
    h.windowWidth = 1024;
    h.windowHeight = 768;
    h.windowFlags = 0x9001;  // full screen, Steam, script objects
    // The low word 0x80000000 has its top bit set, so sign extension fills the high half with ones
    // and merging in 0x12345678 changes nothing. The value read back is 0xFFFFFFFF80000000, not
    // the one written; a low word below 0x80000000 would not show the difference.
    h.value64 = 0x1234567880000000ull;
    h.featureBits = 0x0200000000000000ull;
    h.steamAppId = 480;
    h.debuggerPort = 6510;
    h.gameSpeed = 50.0f;
    // Not in ascending order, so an accessor that merely returned its index would fail.
    h.roomOrder = std::vector<int32_t>{2, 0, 1};
    ASSERT_TRUE(Build(w)) << log.text;

    const GameHeaderInfo& g = g_GameHeader;
    EXPECT_EQ(g.bytecodeVersion, 17);
    EXPECT_TRUE(g.debugOff);
    EXPECT_STREQ(g.configName, "Cfg");
    EXPECT_STREQ(g.projectName, "Proj");
    EXPECT_STREQ(g.displayName, "Shown");
    EXPECT_EQ(g.lastInstanceId, 100123);
    EXPECT_EQ(g.lastTileId, 10000456);
    EXPECT_EQ(g.gameId, 77);
    EXPECT_EQ(g.identifier[15], 16);
    EXPECT_TRUE(g_NewRuntime);
    EXPECT_EQ(g.windowWidth, 1024);
    EXPECT_EQ(g.windowHeight, 768);
    EXPECT_EQ(g.windowFlags, 0x9001u);
    EXPECT_TRUE(g_UseSteam);
    EXPECT_TRUE(g_ScriptObjectRuntime);
    EXPECT_TRUE(g_CodeFormatNew);
    // The low word is sign-extended before the high word is put over it.
    EXPECT_EQ(static_cast<uint64_t>(g.value64), 0xFFFFFFFF80000000ull | 0x1234567800000000ull);
    EXPECT_EQ(g.featureBits, 0x0200000000000000ull);
    EXPECT_EQ(g.steamAppId, 480u);
    EXPECT_EQ(g.debuggerPort, 6510);
    ASSERT_EQ(g.roomOrderCount, 3u);
    EXPECT_EQ(Header_RoomOrderAt(0), 2);
    EXPECT_EQ(Header_RoomOrderAt(2), 1);
    // Index 3 is one past the last of three rooms; the accessor answers -1 instead of reading on.
    EXPECT_EQ(Header_RoomOrderAt(3), -1);
    EXPECT_DOUBLE_EQ(g.gameSpeed, 50.0);
    // The speed must also reach the timer, not just the header record.
    EXPECT_DOUBLE_EQ(g_GameTimer.target, 50.0);
    EXPECT_TRUE(g.loaded);
    EXPECT_EQ(g_ResourceFunctionLevel, 800);
    EXPECT_TRUE(log.has("Get Header Information\n"));
}

// Version by version: what each reads and what keeps its default.
TEST_F(HeaderTest, VersionsReadTheirOwnFields) {
    struct Case {
        int version;
        int32_t width;          // 800 when not read
        uint64_t featureBits;   // all ones below 12
        uint32_t steamId;       // 0 below 13
        int32_t port;           // 6502 below 14
        bool codeFormatNew;
    };
    const Case cases[] = {
        {7, 800, ~0ull, 0, 6502, false},   {8, 320, ~0ull, 0, 6502, false},
        {11, 320, ~0ull, 0, 6502, false},  {12, 320, 0x55ull, 0, 6502, false},
        {13, 320, 0x55ull, 99, 6502, false}, {14, 320, 0x55ull, 99, 7000, false},
        {15, 320, 0x55ull, 99, 7000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // Starts from reset globals, so that a default seen after the load cannot be a value left
        // by an earlier case.
        ResetState();
        GameDataWriter w;
        datafile::GameHeader& h = w.header();
        h.version = static_cast<uint8_t>(c.version);
        // The values written from here on all differ from the defaults (320 against 800, 7000
        // against 6502), so each check can tell a field that was read from one that was skipped.
        h.windowWidth = 320;
        h.windowHeight = 200;
        h.windowFlags = 0;
        h.featureBits = 0x55;
        h.steamAppId = 99;
        h.debuggerPort = 7000;
        h.roomOrder = std::vector<int32_t>{4, 5};
        ASSERT_TRUE(Build(w)) << log.text;
        EXPECT_EQ(g_GameHeader.windowWidth, c.width);
        // A width of 800 marks the case whose version has no window fields. Height and flags then
        // keep their defaults too, 480 and 2, instead of the written 200 and 0.
        EXPECT_EQ(g_GameHeader.windowHeight, c.width == 800 ? 480 : 200);
        EXPECT_EQ(g_GameHeader.windowFlags, c.width == 800 ? 2u : 0u);
        EXPECT_EQ(g_GameHeader.featureBits, c.featureBits);
        EXPECT_EQ(g_GameHeader.steamAppId, c.steamId);
        EXPECT_EQ(g_GameHeader.debuggerPort, c.port);
        EXPECT_EQ(g_CodeFormatNew, c.codeFormatNew);
        // The room order is expected from version 7 on, although its count stands in a different
        // word there.
        ASSERT_EQ(g_GameHeader.roomOrderCount, 2u);
        EXPECT_EQ(Header_RoomOrderAt(1), 5);
        EXPECT_EQ(g_GameHeader.gameSpeedWord, nullptr);  // runtime word 1: no game speed
    }
}

// Word 11 means the new runtime when it holds 2, but not when it holds 1 or -5; taken as unsigned,
// -5 would be a huge number and could pass for a later runtime. In the version 7 case the word
// holds the room count 3, which must not be mistaken for a marker.
TEST_F(HeaderTest, NewRuntimeMarker) {
    struct Case {
        int version;
        int32_t word11;
        size_t rooms;  // the room count stands in word 11 below version 8
        bool newRuntime;
    };
    const Case cases[] = {{17, 1, 0, false}, {17, 2, 0, true}, {17, -5, 0, false}, {7, 0, 3, false}};
    for (const Case& c : cases) {
        // Folds both inputs into one number for the failure trace: version 17 with word 2 gives
        // 1702, with -5 gives 1695.
        SCOPED_TRACE(c.version * 100 + c.word11);
        ResetState();
        GameDataWriter w;
        w.header().version = static_cast<uint8_t>(c.version);
        w.header().runtimeMajor = c.word11;
        w.header().roomOrder = std::vector<int32_t>(c.rooms, 0);
        ASSERT_TRUE(Build(w)) << log.text;
        EXPECT_EQ(g_NewRuntime, c.newRuntime);
    }
}

TEST_F(HeaderTest, InAWindowClearsFullScreenInBothReaders) {
    ParseStartupOptions("-inawindow");
    GameDataWriter w;
    // Bits 0 and 1 are set; the option must clear bit 0 alone, leaving 0x2.
    w.header().windowFlags = 0x3;
    bytes = w.build();
    ASSERT_TRUE(HeaderScan(bytes.data(), bytes.size()));
    EXPECT_EQ(g_GameHeader.windowFlags, 0x2u);
    // Overwrites the scan's result, so the 0x2 expected below can only come from the second
    // reader.
    g_GameHeader.windowFlags = 0xFF;
    ASSERT_TRUE(LoadGameDataChunks(bytes.data(), bytes.size()));
    EXPECT_EQ(g_GameHeader.windowFlags, 0x2u);
}

TEST_F(HeaderTest, OlderHeaderIdsLowerTheResourceLevel) {
    GameDataWriter w;
    w.header().version = 8;
    bytes = w.build();
    DataFileReader r(bytes);
    // Replaces the four tag bytes in place. The length stays the same, so no chunk size or offset
    // in the file has to change.
    memcpy(bytes.data() + r.chunk("GEN8").header, "GEN7", 4);
    ASSERT_TRUE(HeaderScan(bytes.data(), bytes.size()));
    // The scan accepts the older tag but leaves the level at 800; only the chunk load that follows
    // lowers it to 700.
    EXPECT_EQ(g_ResourceFunctionLevel, 800);
    ASSERT_TRUE(LoadGameDataChunks(bytes.data(), bytes.size()));
    EXPECT_EQ(g_ResourceFunctionLevel, 700);
    EXPECT_TRUE(g_GameHeader.loaded);
}

TEST_F(HeaderTest, ScanRegistersTheFunctionGroupsInOrder) {
    GameDataWriter w;
    bytes = w.build();
    ASSERT_TRUE(HeaderScan(bytes.data(), bytes.size()));
    // The gamepad group logs the layer's start (and its four pads) after its
    // word.
    const std::string text = log.text;
    const size_t groups = text.find("InitQNLFunctions\nHighScore..Game..Math..Graphic..Action..File..Resource..Interaction.."
                                    "3D..Particle..Misc..DS..Sound..Physics..Gamepad..");
    const size_t layer = text.find("GamepadInitMGAMEPAD: 4 axis values (last) at 0x");
    const size_t rest = text.find("\nBuffers..Networking..Shaders..InitPushFunctions...Zarn..Fini\n");
    // npos is the largest size_t, so a missing later piece would satisfy the order checks below;
    // presence has to be asserted first.
    ASSERT_NE(groups, std::string::npos) << text;
    ASSERT_NE(layer, std::string::npos) << text;
    ASSERT_NE(rest, std::string::npos) << text;
    EXPECT_LT(groups, layer);
    EXPECT_LT(layer, rest);
    int id;
    // Looks up a function by name as well, since the log alone shows only that the group names
    // were printed.
    EXPECT_TRUE(Function_Find("buffer_create", &id));
    EXPECT_GT(the_numb, 0);
}

// A header chunk cut short for its version, or with names outside the file,
// fails the scan with the chunk named, and registers nothing.
TEST_F(HeaderTest, DamagedHeaders) {
    struct Case {
        const char* what;
        int version;
        uint32_t keepBytes;  // header bytes left (the rest cut from the chunk)
        int badWord;         // word set to point outside the file, or -1
        const char* message;
    };
    // In version 17 the room count is word 32, at byte 128. Keeping 128 bytes loses it, 131 splits
    // it, and 133 leaves it whole with one byte of the single room's four. In version 7, 44 bytes
    // hold words 0 to 10, just short of word 11. The last three cases keep everything and spoil
    // one name offset each.
    const Case cases[] = {
        {"no whole word", 17, 3, -1, "Bad GEN8 chunk in the game data: 3 bytes hold no header"},
        {"v17 cut before the room order", 17, 128, -1, "too few for a header of bytecode version 17"},
        {"v17 cut inside a word", 17, 131, -1, "too few for a header of bytecode version 17"},
        {"v7 cut before word 11", 7, 44, -1, "too few for a header of bytecode version 7"},
        {"room order past the end", 17, 133, -1, "the room order of 1 rooms runs past"},
        {"game speed cut", 17, 176, -1, "the game speed lies past the header's end"},
        {"config name outside", 17, 1000, 2, "a name offset"},
        {"project name outside", 17, 1000, 10, "a name offset"},
        {"display name outside", 17, 1000, 25, "a name offset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetState();
        // Several cases expect the same message, so a line left from the case before could hide a
        // failure.
        log.text.clear();
        GameDataWriter w;
        w.header().version = static_cast<uint8_t>(c.version);
        // Needed for the game speed case: with runtime word 1 the speed is not looked for.
        w.header().runtimeMajor = 2;
        w.header().roomOrder = std::vector<int32_t>{0};
        std::vector<uint8_t> full = w.build();
        DataFileReader r(full);
        datafile_test::ChunkInfo gen8 = r.chunk("GEN8");
        std::vector<uint8_t> payload(full.begin() + gen8.payload, full.begin() + gen8.payload + gen8.size);
        // The names point into the original file's string pool: none here.
        for (size_t word : {2u, 10u, 25u})
            if (word * 4 + 4 <= payload.size()) loader_test::PutU32(payload, word * 4, 0);
        if (c.keepBytes < payload.size()) payload.resize(c.keepBytes);
        // Far past the end of the file yet still positive as a signed number, so it tests the
        // upper bound. It is written after the cut and without a size check, so a case that sets a
        // word must keep enough bytes; word 25 needs 104.
        if (c.badWord >= 0) loader_test::PutU32(payload, static_cast<size_t>(c.badWord) * 4, 0x7FFFFFF0u);
        loader_test::ContainerBuilder b;
        b.chunk("GEN8", payload);
        bytes = b.build();
        EXPECT_FALSE(HeaderScan(bytes.data(), bytes.size()));
        EXPECT_TRUE(log.has(c.message)) << log.text;
        // The scan has to fail before it registers functions or stores a name.
        EXPECT_EQ(the_numb, 0);
        EXPECT_EQ(g_GameHeader.configName, nullptr);
    }
}

}  // namespace
