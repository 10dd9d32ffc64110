// The options chunk in both layouts, the [Mac] section of options.ini, and
// reading a game file with its companions from disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "value/abi/call_stack.h"
#include "vm/compiled_code_record.h"
#include "audio/engine/audio_engine.h"
#include "datafile/game_data_writer.h"
#include "foundation/io/ini_file.h"
#include "foundation/memory_manager.h"
#include "foundation/timing.h"
#include "graphics/gl/gl_device.h"
#include "graphics/window_module.h"
#include "platform/http_client.h"
#include "platform/paths.h"
#include "runner/loader_test_util.h"

using datafile::GameDataWriter;
using datafile::GameOptions;
using loader_test::LoaderTest;

namespace {

// The tests build game data with the writer, load it and check the global state it leaves, such as
// g_Options, the version numbers, the colours, the audio engine and the ids of compiled names.
// OptionsTest mostly loads from memory through LoadOptions or Load. GameOnDiskTest writes files
// into a temporary directory and goes through ParseStartupOptions and RunnerLoadGame, after which
// HeaderScan and LoadGameData read the chunks. Because this state is global and outlasts a load,
// many tests load several games in a row to see what one leaves to the next, and the tear-downs
// put back what was changed.
class OptionsTest : public LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        windowColour = WindowGetColour();
    }
    // The options apply the draw and window colours: both go back.
    void TearDown() override {
        DrawColourReset();
        WindowSetColour(windowColour);
        LoaderTest::TearDown();
    }
    uint32_t windowColour = 0;
    // Both version arguments change the result: bytecode version 4 leaves out flag bit 23, and a
    // runtime major of 2 turns on collision flags the data does not hold.
    bool LoadOptions(const GameOptions& options, int version = 17, int32_t runtime = 1) {
        GameDataWriter w;
        w.header().version = static_cast<uint8_t>(version);
        w.header().runtimeMajor = runtime;
        w.setOptions(options);
        // The data is kept in the fixture rather than in a local, since a test may go on to read
        // the same bytes after the load.
        bytes = w.build();
        return Load(bytes);
    }
    std::vector<uint8_t> bytes;
};

TEST_F(OptionsTest, DefaultsBeforeTheChunk) {
    GameDataWriter w;
    bytes = w.build();
    ASSERT_TRUE(Load(bytes));
    // The shift binds tighter than the OR: the default is the cursor flag plus the six bits 9 to
    // 14.
    EXPECT_EQ(g_Options.flags, OPTION_SHOW_CURSOR | 0x3Full << 9);
    EXPECT_EQ(g_Options.valueA, 100);
    EXPECT_EQ(g_Options.windowColour, 0xFFFFFFu);
    EXPECT_EQ(Options_GetConstantCount(), 0);
    EXPECT_FALSE(Options_UseCollisionTree());
}

TEST_F(OptionsTest, NewLayout) {
    GameOptions o;
    // Bit 40 checks that the flags keep their full 64 bits and that a bit above the low word
    // survives the load.
    o.flags = OPTION_FULL_SCREEN | OPTION_AUDIO_ENGINE | OPTION_ERRORS_FATAL | (1ull << 40);
    o.valueA = 7;
    o.valueF = -3;
    o.windowColour = 0x123456;
    o.optionG = 5;
    ASSERT_TRUE(LoadOptions(o));
    EXPECT_EQ(g_Options.flags, o.flags);
    EXPECT_TRUE(g_Options.fullScreen);
    EXPECT_TRUE(Options_UseAudioEngine());
    EXPECT_TRUE(g_ErrorsAllAbort);
    EXPECT_EQ(g_Options.valueA, 7);
    EXPECT_EQ(g_Options.valueF, -3);
    // Loading sets the top byte, so 0x123456 is held as 0xFF123456, while the window itself is
    // given the colour without it.
    EXPECT_EQ(g_Options.windowColour, 0xFF123456u);
    EXPECT_EQ(WindowGetColour(), 0x123456u) << "the window colour is applied, not only read";
    // The value is taken as a yes or no: any number but 0, here 5, turns it on.
    EXPECT_TRUE(g_Options.optionG);

    // The next chunk loop resets all of it.
    ASSERT_TRUE(LoadGameDataChunks(bytes.data(), bytes.size()));
    // The reset has to reach g_ErrorsAllAbort as well, which is held outside g_Options and would
    // otherwise carry over to the next game.
    Options_Reset();
    EXPECT_FALSE(g_ErrorsAllAbort);
    EXPECT_FALSE(g_Options.fullScreen);
}

// The options choose the sound system even for a game without sound chunks
// (its sounds are all made at run time); the next game's chunk loop starts
// from the engine switched off.
TEST_F(OptionsTest, TheOptionsAloneSwitchTheAudioEngineOn) {
    struct Case {
        uint64_t flags;
        bool engine;
    };
    // The order on, off, on matters: the middle game must switch off the engine that the one
    // before it switched on, and the last must be able to start it again.
    for (const Case& c : {Case{OPTION_AUDIO_ENGINE, true}, Case{0, false}, Case{OPTION_AUDIO_ENGINE, true}}) {
        GameOptions o;
        o.flags = c.flags;
        ASSERT_TRUE(LoadOptions(o));
        EXPECT_EQ(Audio_UsesNewAudio(), c.engine) << c.flags;
        EXPECT_EQ(Audio_IsEnabled(), c.engine) << c.flags;
    }
    GameDataWriter none;
    bytes = none.build();
    ASSERT_TRUE(Load(bytes));
    EXPECT_FALSE(Audio_IsEnabled());
}

TEST_F(OptionsTest, InAWindowAndTheNewRuntime) {
    // The switch is parsed before the load because the options chunk is read under it: it
    // overrules the full screen flag that the data sets.
    ParseStartupOptions("-inawindow");
    GameOptions o;
    o.flags = OPTION_FULL_SCREEN;
    ASSERT_TRUE(LoadOptions(o, 17, 2));
    EXPECT_FALSE(g_Options.fullScreen);
    // The data sets only the full screen flag; these two bits come from the runtime major of 2.
    EXPECT_EQ(g_Options.flags & (OPTION_COLLISION_TREE | OPTION_ROUND_BOXES), OPTION_COLLISION_TREE | OPTION_ROUND_BOXES);
    EXPECT_TRUE(Options_UseCollisionTree());
}

// "-noerrors" asks for no error window for the game it loads, also for the
// errors its data file raises while its chunks are read: the options' reset
// before the chunks leaves it set, whatever the options say.
TEST_F(OptionsTest, NoErrorsHoldsThroughTheChunks) {
    ParseStartupOptions("-noerrors");
    ASSERT_TRUE(g_SwitchNoErrors);
    for (const uint64_t flags : {uint64_t{0}, uint64_t{OPTION_ERRORS_FATAL}}) {
        GameOptions o;
        o.flags = flags;
        ASSERT_TRUE(LoadOptions(o));
        EXPECT_TRUE(g_SwitchNoErrors) << flags;
    }
    GameDataWriter none;
    bytes = none.build();
    ASSERT_TRUE(Load(bytes));
    EXPECT_TRUE(g_SwitchNoErrors) << "a game without options";
}

TEST_F(OptionsTest, OldLayoutFlagsByWord) {
    GameOptions o;
    o.oldLayout = true;
    // The bits lie apart, so that a slip in the order in which the flags are read shows up as a
    // different bit. Bit 23 is among them because it depends on the bytecode version.
    o.flags = (1ull << 1) | (1ull << 4) | (1ull << 7) | (1ull << 14) | (1ull << 18) | (1ull << 22) | (1ull << 23);
    o.valueA = 42;
    o.valueB = 43;
    o.valueE = 44;
    o.windowColour = 0xABCDEF;
    ASSERT_TRUE(LoadOptions(o, 14));
    EXPECT_EQ(g_Options.flags, o.flags);
    EXPECT_EQ(g_Options.valueA, 42);
    EXPECT_EQ(g_Options.valueB, 43);
    EXPECT_EQ(g_Options.valueE, 44);
    EXPECT_EQ(g_Options.windowColour, 0xFFABCDEFu);

    // Bytecode version 4: bit 23 is not read.
    ResetState();
    ASSERT_TRUE(LoadOptions(o, 4));
    EXPECT_EQ(g_Options.flags, o.flags & ~(1ull << 23));
}

TEST_F(OptionsTest, WrongVersionIsIgnored) {
    GameOptions o;
    // A layout version the loader does not take makes it pass over the whole chunk, flags and
    // constants alike, but the game still loads.
    o.layoutVersion = 3;
    o.flags = OPTION_AUDIO_ENGINE;
    o.constants = {{"A", "1"}};
    ASSERT_TRUE(LoadOptions(o));
    EXPECT_FALSE(Options_UseAudioEngine());
    EXPECT_EQ(Options_GetConstantCount(), 0);
}

TEST_F(OptionsTest, SettingsAmongTheConstants) {
    struct Case {
        const char* colour;
        uint32_t value;
    };
    // The prefix picks the base: 0x1A is hexadecimal, 017 is octal (1 * 8 + 7 = 15) and 255 is
    // decimal. Text that is no number gives 0.
    const Case cases[] = {{"0x1A", 0x1A}, {"017", 15}, {"255", 255}, {"junk", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        ResetState();
        GameOptions o;
        // The two settings stand between ordinary constants, so that taking them out must close
        // the gaps and keep the order of the other three. The version constants are applied and
        // stay in the list as well.
        o.constants = {{"First", "1"}, {"@@SleepMargin", "25"}, {"VersionMajor", "3"}, {"@@DrawColour", c.colour},
                       {"VersionMinor", "14"}};
        ASSERT_TRUE(LoadOptions(o));
        EXPECT_EQ(Timing_GetSleepMargin(), 25);
        EXPECT_EQ(g_Options.drawColour, c.value);
        EXPECT_EQ(g_Options.startDrawColour, c.value);
        EXPECT_EQ(DrawGetColour(), 0xFF000000u | c.value) << "the current draw colour takes it";
        ASSERT_EQ(Options_GetConstantCount(), 3);  // the two settings are taken out
        EXPECT_STREQ(Options_GetConstantName(0), "First");
        EXPECT_STREQ(Options_GetConstantName(1), "VersionMajor");
        EXPECT_STREQ(Options_GetConstantName(2), "VersionMinor");
        EXPECT_EQ(Options_GetConstantName(3), nullptr);
        EXPECT_EQ(g_VersionMajor, 3);
        EXPECT_EQ(g_VersionMinor, 14);
    }
}

TEST_F(OptionsTest, ShortChunksAreDamaged) {
    struct Case {
        std::vector<uint8_t> payload;
        const char* message;
    };
    // The top bit of the first word picks the layout and with it the smallest size: 64 bytes when
    // it is set, 144 when it is not. Four words are 16 bytes, too few for either, and 3 bytes do
    // not even hold that first word.
    const Case cases[] = {
        {{1, 2, 3}, "3 bytes hold no options"},
        {loader_test::Words({0x80000000u, 2, 0, 0}), "16 bytes are too few for the options (64 needed)"},
        {loader_test::Words({0, 1, 0, 0}), "16 bytes are too few for the options (144 needed)"},
    };
    for (const Case& c : cases) {
        // The log is emptied for each case, so that a message from an earlier one cannot satisfy
        // the check.
        log.text.clear();
        loader_test::ContainerBuilder b;
        b.chunk("OPTN", c.payload);
        bytes = b.build();
        // The payload starts 16 bytes into the data, after the 8-byte headers (tag and length) of
        // the container and of the chunk.
        EXPECT_EQ(Options_Load(bytes.data() + 16, static_cast<uint32_t>(c.payload.size()), bytes.data(), bytes.size()),
                  OptionsLoadResult::Damaged);
        EXPECT_TRUE(log.has(std::string("Bad OPTN chunk in the game data: ") + c.message)) << log.text;
    }
}

TEST_F(OptionsTest, MacSectionOfTheIni) {
    IniFile ini;
    // The single quotes around the display name let the double quotes inside them reach the reader
    // as part of the value. In the switches, "1" and "True" count as on, "0" and "False" as off.
    ini.ParseText(
        "[Mac]\nDisplayName='\"My Game\"'\nCopyright=\"(c) Us\"\nMajorVersion=\"2\"\nMinorVersion=\"5\"\n"
        "BuildVersion=\"77\"\nOrientLandscape=\"1\"\nOrientLandscapeFlipped=\"False\"\nOrientPortrait=\"yes\"\n"
        "OrientPortraitFlipped=\"True\"\nDebug=\"1\"\nTrace=\"0\"\n");
    // Turned on first, so that Trace="0" is seen to switch it off and not merely to leave it
    // alone.
    g_CommandLine.trace = true;
    Options_ReadMacIni(&ini);
    EXPECT_STREQ(g_MacIni.displayName, "My Game");  // one leading quote and the last character dropped
    EXPECT_STREQ(g_MacIni.copyright, "(c) Us");
    EXPECT_EQ(g_VersionMajor, 2);
    EXPECT_EQ(g_VersionMinor, 5);
    EXPECT_EQ(g_VersionBuild, 77);
    EXPECT_TRUE(g_MacIni.orientLandscape);
    EXPECT_FALSE(g_MacIni.orientLandscapeFlipped);
    EXPECT_FALSE(g_MacIni.orientPortrait);  // a word other than True reads as a number: 0
    EXPECT_TRUE(g_MacIni.orientPortraitFlipped);
    EXPECT_TRUE(g_CommandLine.debugMode);
    EXPECT_EQ(g_CommandLine.debugOverlayFlags, 2);
    EXPECT_FALSE(g_CommandLine.trace);

    IniFile off;
    // A name that is nothing but one quote is the edge case of the trimming: the leading quote and
    // the last character are the same one, and the result must be empty.
    off.ParseText("[Mac]\nDebug=\"0\"\nDisplayName='\"'\n");
    // This reads over the values of the first section without a release in between; the new name
    // must replace the old one.
    Options_ReadMacIni(&off);
    EXPECT_FALSE(g_CommandLine.debugMode);
    EXPECT_STREQ(g_MacIni.displayName, "");
    Options_ReleaseMacIni();
}

// A game on disk: the file, its options.ini and its debug side file.
class GameOnDiskTest : public LoaderTest {
protected:
    void SetUp() override {
        LoaderTest::SetUp();
        // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/runner-loader-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // Whether HOME was set is kept apart from its value, because the tear-down must unset a
        // variable that was missing rather than leave it empty.
        if (const char* h = getenv("HOME")) oldHome = h, hadHome = true;
        // HOME points into the temporary directory, so that whatever is looked up or written below
        // it stays away from the user's own files and goes with the clean-up.
        setenv("HOME", (root + "/home").c_str(), 1);
        std::filesystem::create_directories(root + "/home");
        game = root + "/game/";
        std::filesystem::create_directories(game);
    }
    void TearDown() override {
        SetWorkingDirectory(nullptr);
        Shell_SetGameFilePath(nullptr);
        if (hadHome) {
            setenv("HOME", oldHome.c_str(), 1);
        } else {
            unsetenv("HOME");
        }
        std::error_code ec;
        // The overload with an error code does not throw, so a failed clean-up cannot keep the
        // base tear-down from running.
        std::filesystem::remove_all(root, ec);
        LoaderTest::TearDown();
    }
    static void Put(const std::string& path, const std::vector<uint8_t>& bytes) {
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete when Put returns. Binary mode keeps the bytes as they are.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    std::string root, game, oldHome;
    bool hadHome = false;
};

TEST_F(GameOnDiskTest, ReadsTheGameAndItsCompanions) {
    GameDataWriter w;
    w.header().windowWidth = 321;
    std::vector<uint8_t> bytes = w.build();
    Put(game + "game.ios", bytes);
    const std::string ini = "[Mac]\nDisplayName=\"Disk Game\"\nMajorVersion=\"9\"\n";
    Put(game + "options.ini", std::vector<uint8_t>(ini.begin(), ini.end()));
    loader_test::ContainerBuilder side;
    side.chunk("INST", loader_test::Words({1, 100001}));
    Put(game + "game.zrdebug", side.build());

    ParseStartupOptions(("-game \"" + game + "game.ios\"").c_str());
    RunnerLoadGame();
    ASSERT_NE(g_pGameData, nullptr) << log.text;
    EXPECT_EQ(g_GameDataSize, bytes.size());
    // The second size counts 128 bytes on top of the file's own length.
    EXPECT_EQ(g_GameDataSizePlus, bytes.size() + 128);
    EXPECT_TRUE(log.has("IFF wad found\n"));
    // The working directory is announced once, framed by two rules.
    const std::string rule(73, '#');
    const std::string pwd = rule + "\n####!!!!$$$$$$ pwd - " + game + "\n" + rule + "\n";
    EXPECT_TRUE(log.has(pwd)) << log.text;
    // The first and the last occurrence are at the same place only if the text occurs once; the
    // check above has already shown that it is there.
    EXPECT_EQ(log.text.find("pwd - "), log.text.rfind("pwd - ")) << log.text;
    EXPECT_STREQ(GetWorkingDirectory(), game.c_str());
    EXPECT_TRUE(log.has("INIFile " + game + "options.ini Exists, loading....\n")) << log.text;
    EXPECT_STREQ(g_pOptionsIniPath, (game + "options.ini").c_str());
    EXPECT_STREQ(g_MacIni.displayName, "Disk Game");
    EXPECT_EQ(g_VersionMajor, 9);
    EXPECT_TRUE(DebugFile_Loaded());
    EXPECT_EQ(DebugFile_InstanceCount(), 1u);
    ASSERT_NE(g_pFirstGameFileName, nullptr);
    EXPECT_STREQ(g_pFirstGameFileName, g_pGameFileName);

    // RunnerLoadGame reads the file and its companions but not the chunks. The window width can be
    // checked only after the header scan and LoadGameData.
    ASSERT_TRUE(HeaderScan(g_pGameData, g_GameDataSize));
    EXPECT_TRUE(LoadGameData());
    EXPECT_EQ(g_GameHeader.windowWidth, 321);
    Options_ReleaseMacIni();
}

// A game's options.ini sets the largest HTTP response body it takes, in
// megabytes; the next game loaded (a chained one) starts from 64 MB again.
TEST_F(GameOnDiskTest, OptionsIniSetsTheHttpResponseLimitForItsGameOnly) {
    struct Case {
        const char* ini;
        int64_t limit;
    };
    // The shift by 20 turns megabytes into bytes: 200 gives 209715200. Zero and text that is no
    // number fall back to 64 MB, and a number too large is held at 0x7FFFFFFE. The plain rows
    // between the others show that no limit is passed on.
    const Case cases[] = {
        {"[Mac]\nHttpResponseLimitMB=\"200\"\n", int64_t(200) << 20},
        {"[Mac]\nDisplayName=\"No limit given\"\n", int64_t(64) << 20},
        {"[Mac]\nHttpResponseLimitMB=\"1\"\n", int64_t(1) << 20},
        {"[Mac]\nHttpResponseLimitMB=\"0\"\n", int64_t(64) << 20},
        {"[Mac]\nHttpResponseLimitMB=\"lots\"\n", int64_t(64) << 20},
        {"[Mac]\nHttpResponseLimitMB=\"999999999999\"\n", int64_t(0x7FFFFFFE)},
        {nullptr, int64_t(64) << 20},
    };
    GameDataWriter w;
    const std::vector<uint8_t> bytes = w.build();
    Put(game + "game.ios", bytes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini != nullptr ? c.ini : "no options.ini");
        std::filesystem::remove(game + "options.ini");
        if (c.ini != nullptr) Put(game + "options.ini", std::vector<uint8_t>(c.ini, c.ini + strlen(c.ini)));
        // What the game before left.
        HttpClient_SetBodyLimit(12345);
        ParseStartupOptions(("-game \"" + game + "game.ios\"").c_str());
        RunnerLoadGame();
        ASSERT_NE(g_pGameData, nullptr) << log.text;
        EXPECT_EQ(HttpClient_BodyLimit(), c.limit);
        Options_ReleaseMacIni();
        MM_FREE(g_pGameData);
        // Cleared after the free, so that the next pass cannot take the old pointer for a game
        // that was loaded.
        g_pGameData = nullptr;
    }
    HttpClient_ResetBodyLimit();
    Options_ReleaseMacIni();
}

// The game file is the user's own path: any name loads, absolute or relative
// to the directory the program was started in, and its options.ini is read
// from beside it. None of it goes through the save-area or bundle mapping.
TEST_F(GameOnDiskTest, AnyFileNameAUserGivesLoads) {
    struct Case {
        const char* folder;
        const char* file;
        bool relative;
    };
    // The names cover spaces, letters outside ASCII and a nested folder, each given both as an
    // absolute and as a relative path.
    const Case cases[] = {
        {"Games", "Demo.ios", false},
        {"Games", "Demo.ios", true},
        {"my games", "My Game.ios", false},
        {"my games", "My Game.ios", true},
        {"Spiele/Über", "Größe Welt.ios", false},
        {"Spiele/Über", "Größe Welt.ios", true},
        {"plain", "game.ios", true},
    };
    GameDataWriter w;
    w.header().windowWidth = 123;
    const std::vector<uint8_t> bytes = w.build();
    const std::string ini = "[Mac]\nDisplayName=\"Named\"\n";
    const std::filesystem::path startDir = std::filesystem::current_path();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + "/" + c.file + (c.relative ? " relative" : " absolute"));
        const std::string folder = root + "/" + c.folder;
        std::filesystem::create_directories(folder);
        Put(folder + "/" + c.file, bytes);
        Put(folder + "/options.ini", std::vector<uint8_t>(ini.begin(), ini.end()));
        // The working directory belongs to the whole process. It has to be the root while the game
        // is loaded, because the relative names are given from there.
        std::filesystem::current_path(root);
        const std::string given = c.relative ? std::string(c.folder) + "/" + c.file : folder + "/" + c.file;
        ParseStartupOptions(("-game \"" + given + "\"").c_str());
        // The name and the working directory of the pass before are dropped, so that each load has
        // to work them out from its own command line.
        MM_FREE(g_pGameFileName);
        g_pGameFileName = nullptr;
        SetWorkingDirectory(nullptr);
        RunnerLoadGame();
        // The start directory is put back before the assertion, which leaves the test when it
        // fails; later tests would otherwise run in a directory that the tear-down deletes.
        std::filesystem::current_path(startDir);
        ASSERT_NE(g_pGameData, nullptr) << log.text;
        EXPECT_EQ(g_GameDataSize, bytes.size());
        // The kept name is the full path also when a relative one was given, so it no longer
        // depends on the current directory.
        EXPECT_STREQ(g_pGameFileName, (folder + "/" + c.file).c_str());
        EXPECT_STREQ(g_pOptionsIniPath, (folder + "/options.ini").c_str());
        EXPECT_STREQ(g_MacIni.displayName, "Named");
        Options_ReleaseMacIni();
        MM_FREE(g_pGameData);
        g_pGameData = nullptr;
    }
}

TEST_F(GameOnDiskTest, DamagedGameFailsToLoad) {
    GameDataWriter w;
    std::vector<uint8_t> bytes = w.build();
    bytes.pop_back();  // one byte short of its length word
    Put(game + "game.ios", bytes);
    ParseStartupOptions(("-game " + game + "game.ios").c_str());
    RunnerLoadGame();
    // Reading the file succeeds even though its contents are damaged; the header scan is the first
    // step to refuse them.
    ASSERT_NE(g_pGameData, nullptr);
    EXPECT_FALSE(HeaderScan(g_pGameData, g_GameDataSize));
    EXPECT_FALSE(LoadGameData());
    EXPECT_TRUE(log.has("The game data file is damaged"));
    EXPECT_TRUE(log.has("Failed to load the game\n"));
}

TEST_F(GameOnDiskTest, MissingGameEndsTheProcess) {
    ParseStartupOptions(("-game " + game + "nothing.ios").c_str());
    // The call runs in a child process, so its exit with code 1 can be checked without ending the
    // test program.
    EXPECT_EXIT(RunnerLoadGame(), ::testing::ExitedWithCode(1), "");
}

TEST_F(GameOnDiskTest, MissingGameOfALaunchedGameEndsTheGame) {
    ParseStartupOptions(("-game " + game + "nothing.ios").c_str());
    // With this flag set the same missing file does not end the process: RunnerLoadGame returns,
    // and the pending room code asks for the end of the game.
    g_LaunchedByGame = true;
    RunnerLoadGame();
    EXPECT_EQ(g_pGameData, nullptr);
    EXPECT_TRUE(log.has("FAILED to load File"));
    // Named by the path it was looked for at.
    EXPECT_TRUE(log.has("Unable to find game!!: /")) << log.text;
    EXPECT_TRUE(log.has("nothing.ios\n"));
    EXPECT_EQ(g_PendingRoomCode, ROOM_ENDGAME);
}

// The compiled game's record: variable tables sized from it before the
// chunks, its names bound after them.
CompiledNameEntry s_varA{"alpha", 0}, s_varB{"beta", 1}, s_varRoom{"room", -1};
// The tables have no count and end with a null entry. An id of -1 marks a built-in name to be
// looked up; alpha and beta carry their own index instead.
CompiledNameEntry* s_variables[] = {&s_varA, &s_varB, &s_varRoom, nullptr};
CompiledNameEntry s_fnCreate{"buffer_create", 0}, s_fnMissing{"not_a_builtin", 0};
CompiledNameEntry* s_functions[] = {&s_fnCreate, nullptr};
CallStackFrame* s_anchor = nullptr;
const uint8_t* s_embedded = nullptr;
uint32_t s_embeddedSize = 0;

// The filler is a plain function pointer and cannot carry data along, so the embedded game reaches
// it through statics that a test sets beforehand.
void FillRecord(CompiledCodeRecord* r) {
    r->gameData = s_embedded;
    r->gameDataLength = s_embeddedSize;
    r->globalCount = 2;
    r->instanceCount = 2;
    r->codeCount = 5;
    r->variables = s_variables;
    r->functions = s_functions;
    r->callStackAnchor = &s_anchor;
}

TEST_F(OptionsTest, CompiledRecordIsBoundAroundTheChunkLoop) {
    GameDataWriter w;
    std::vector<uint8_t> game = w.build();
    s_embedded = game.data();
    s_embeddedSize = static_cast<uint32_t>(game.size());
    // The filler is in place only for this one call, since a later load would otherwise pick up
    // the embedded data too. The buffer must outlive the test's loads, because the game data
    // pointer refers to it directly.
    CompiledCode_SetFiller(FillRecord);
    RunnerLoadGame();
    CompiledCode_SetFiller(nullptr);
    ASSERT_NE(g_pCompiledCodeRecord, nullptr);
    EXPECT_EQ(g_pGameData, game.data());  // the embedded data, not a file
    EXPECT_EQ(g_CodeCount, 5);
    EXPECT_EQ(g_ppCallStackAnchor, &s_anchor);

    static int s_roomIndex = 7;
    // A lambda converts to a function pointer only without captures, which is why the room index
    // it returns is static.
    Code_Variable_SetBuiltinLookups([](const char* n) { return strcmp(n, "room") == 0 ? s_roomIndex : -1; }, nullptr);
    ASSERT_TRUE(HeaderScan(g_pGameData, g_GameDataSize));
    ASSERT_TRUE(LoadGameData());
    Code_Variable_SetBuiltinLookups(nullptr, nullptr);
    EXPECT_EQ(Code_Variable_FindInstance("beta"), 1);
    // The entry started at -1 and takes the index the lookup gives for "room".
    EXPECT_EQ(s_varRoom.id, 7);
    // After the chunks: names through the code variable names, functions by registry.
    EXPECT_EQ(s_varA.id, 100000);
    // The index from the record is added to a base of 100000: beta has index 1 and becomes 100001.
    EXPECT_EQ(s_varB.id, 100001);
    int create;
    ASSERT_TRUE(Function_Find("buffer_create", &create));
    EXPECT_EQ(s_fnCreate.id, create);
    g_CompiledCodePresent = false;
    // The anchor and the record's presence are global, so both are cleared here to keep this
    // compiled game out of the tests that follow.
    g_ppCallStackAnchor = nullptr;
}

// A built-in variable or function name the engine does not know stops the
// load, and the error console names each one.
TEST_F(OptionsTest, CompiledRecordWithUnknownNamesStopsTheLoad) {
    static CompiledNameEntry badVar{"no_such_builtin", -1};
    // Static, so that the lambda below can use the tables without capturing them. Each holds valid
    // names next to the unknown one.
    static CompiledNameEntry* variables[] = {&s_varA, &s_varB, &badVar, nullptr};
    static CompiledNameEntry* functions[] = {&s_fnCreate, &s_fnMissing, nullptr};
    GameDataWriter w;
    std::vector<uint8_t> game = w.build();
    s_embedded = game.data();
    s_embeddedSize = static_cast<uint32_t>(game.size());
    CompiledCode_SetFiller([](CompiledCodeRecord* r) {
        // The shared filler runs first and sets every field; only the two name tables are then
        // replaced.
        FillRecord(r);
        r->variables = variables;
        r->functions = functions;
    });
    RunnerLoadGame();
    CompiledCode_SetFiller(nullptr);
    // The data itself is intact and passes the scan, so the failure that follows comes from the
    // names alone.
    ASSERT_TRUE(HeaderScan(g_pGameData, g_GameDataSize));
    EXPECT_FALSE(LoadGameData());
    EXPECT_TRUE(log.has("unknown built-in variable: no_such_builtin\n")) << log.text;
    EXPECT_TRUE(log.has("unknown built-in function: not_a_builtin\n")) << log.text;
    // The id began as 0, which could pass for a real function index; binding an unknown name turns
    // it into -1.
    EXPECT_EQ(s_fnMissing.id, -1);
    g_CompiledCodePresent = false;
    g_ppCallStackAnchor = nullptr;
}

}  // namespace
