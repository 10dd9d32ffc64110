// The end of a game: the game end events when the game stopped itself, open
// files written back, every table released, and the "-exit" game prepared as
// the next one.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "audio/engine/audio_engine.h"
#include "builtins/file/file_internal.h"
#include "datafile/wav_file.h"
#include "builtins/game/saved_game.h"
#include "builtins/platform/platform_state.h"
#include "foundation/memory_manager.h"
#include "graphics/gl/gl_device.h"
#include "graphics/window_module.h"
#include "sprite/text.h"
#include "value/buffer/buffer_table.h"
#include "value/script_object.h"
#include "vm/builtin_vars/builtin_var_links.h"
#include "vm/builtin_vars/builtin_var_values.h"
#include "vm/global_saved_game.h"
#include "vm/variable_access.h"
#include "platform/paths.h"
#include "support/extension_test_support.h"
#include "vm/extension/extension_package.h"
#include "vm/extension/external_call.h"
#include "world/command_line.h"
#include "runner/loop/game_end.h"
#include "world/code_chunks.h"
#include "runner/loop_test_support.h"
#include "value/rvalue.h"

using namespace loop_test;
using namespace object_test;

namespace {

class GameEndTest : public LoopTest {
protected:
    void SetUp() override {
        LoopTest::SetUp();
        g_EngineFlags.startPending = false;
    }
    void TearDown() override {
        g_EngineFlags.startPending = false;
        LoopTest::TearDown();
    }
    RValue Text(const char* s) {
        RValue v{};
        RValue_SetString(&v, s);
        return v;
    }
};

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// Unit 5 game end (Other 3), 4 room end (Other 5).
TEST_F(GameEndTest, AGameThatEndedItselfGetsItsEndEventsAndItsFilesWritten) {
    const int o = writer.addObject(Obj("O", -1, {{EVENT_OTHER, 3, 5}, {EVENT_OTHER, 5, 4}}));
    writer.addTimeline({"tl", {{0, 1}}});
    writer.addRoom(Room("r0", {At(o, 100001)}));
    ASSERT_TRUE(Start());
    const std::string name = "loop_game_end_test.txt";
    const std::string path = std::string(GetSaveAreaDirectory()) + name;
    std::remove(path.c_str());
    RValue args[2] = {Text(name.c_str()), RValue{}};
    RValue file{};
    F_FileTextOpenWrite(file, nullptr, nullptr, 1, args);
    ASSERT_GE(file.val, 0.0);
    args[0] = file;
    args[1] = Text("written at game end");
    RValue ignored{};
    F_FileTextWriteString(ignored, nullptr, nullptr, 2, args);
    RValue_Free(&args[1]);
    Take();

    g_PendingRoomCode = ROOM_ENDGAME;
    Tick();
    ASSERT_FALSE(g_EngineFlags.running);
    RunnerEndGame();
    EXPECT_EQ(TakeUnits(), (std::vector<int>{4, 5}));
    EXPECT_EQ(Slurp(path), "written at game end");
    std::remove(path.c_str());
    EXPECT_EQ(g_pCurrentRoom, nullptr);
    EXPECT_EQ(Room_Count(), 0);
    EXPECT_EQ(TimeLine_Count(), 0);
    EXPECT_EQ(Object_Get(o), nullptr);
    EXPECT_EQ(Instance_Find(100001), nullptr);
    EXPECT_EQ(g_pGameData, nullptr);
    EXPECT_FALSE(g_EngineFlags.startPending) << "no next game";
    EXPECT_TRUE(g_RunnerFirstPhase) << "a next start begins with the first phase";
}

// What the ended game leaves the next one: neither its working directory
// (a chained game in another folder resolves its names in its own) nor a
// saved game it queued for loading in its last step (the next game would
// read a buffer of its own of that index as the save, and destroy it).
TEST_F(GameEndTest, TheWorkingDirectoryAndAQueuedLoadGoWithTheGame) {
    writer.addRoom(Room("r0"));
    ASSERT_TRUE(Start());
    // Where the load of a game file in that folder puts it.
    SetWorkingDirectory("/games/first/");
    const std::string save = "game_end_queued_load_test.sav";
    ASSERT_TRUE(GameSave(save.c_str()));
    // game_load, then game_end in the same step: the tick ends the game
    // before a step applies the load.
    GameLoad(save.c_str());
    g_EngineFlags.running = false;
    RunnerEndGame();
    std::remove((std::string(GetSaveAreaDirectory()) + save).c_str());
    EXPECT_EQ(GetWorkingDirectory(), nullptr);

    // The next game's first buffers, one of them where the queued one was.
    std::vector<int32_t> next;
    for (int i = 0; i < 4; ++i) next.push_back(Buffer_Create(64, 1, 1));
    EXPECT_FALSE(GameApplyQueuedLoad());
    for (int32_t index : next) EXPECT_NE(Buffer_Get(index), nullptr) << index;
    for (int32_t index : next) Buffer_Destroy(index);
}

// Quitting while the game still runs releases it without the game end events.
TEST_F(GameEndTest, QuittingARunningGameReleasesItWithoutEndEvents) {
    const int o = writer.addObject(Obj("O", -1, {{EVENT_OTHER, 3, 5}}));
    writer.addRoom(Room("r0", {At(o, 100001)}));
    ASSERT_TRUE(Start());
    Take();
    RunnerEndGame();
    EXPECT_TRUE(TakeUnits().empty());
    EXPECT_EQ(Room_Count(), 0);
    EXPECT_EQ(Instance_Find(100001), nullptr);
}

// A game started with "-exit" hands over to that game when it ends.
TEST_F(GameEndTest, TheExitGameIsPreparedAsTheNextGame) {
    writer.addRoom(Room("r0"));
    ASSERT_TRUE(Start());
    ParseStartupOptions("-exit \"/games/other.ios\"");
    ASSERT_NE(g_CommandLine.exitGameName, nullptr);
    g_LaunchedByGame = true;
    g_ErrorAborted = true;
    g_EngineFlags.running = false;
    RunnerEndGame();
    ASSERT_NE(GetRunnerCommandLine(), nullptr);
    EXPECT_STREQ(GetRunnerCommandLine(), "-game \"/games/other.ios\"");
    EXPECT_TRUE(g_EngineFlags.startPending);
    EXPECT_FALSE(g_LaunchedByGame);
    EXPECT_FALSE(g_ErrorAborted);
    EXPECT_EQ(g_CommandLine.exitGameName, nullptr);
    // Once handed over it is not prepared again.
    g_EngineFlags.startPending = false;
    EXPECT_FALSE(PrepareChainedGame());
    EXPECT_FALSE(g_EngineFlags.startPending);
}

// Any path of the game to return to reaches the next start whole.
TEST_F(GameEndTest, TheExitGameKeepsSpacesAndQuotes) {
    writer.addRoom(Room("r0"));
    ASSERT_TRUE(Start());
    const char* words[] = {"-exit", "/games/my \"best\" game.ios"};
    ParseStartupWords(2, words);
    g_EngineFlags.running = false;
    RunnerEndGame();
    ASSERT_NE(GetRunnerCommandLine(), nullptr);
    EXPECT_STREQ(GetRunnerCommandLine(), "-game \"/games/my \"\"best\"\" game.ios\"");
    ParseRunnerCommandLine();
    EXPECT_STREQ(g_CommandLine.gameFileName, "/games/my \"best\" game.ios");
}

// The code chunks of an ended game point into its released data: the next
// game, which may have no global initialisation of its own, must not run the
// last one's.
TEST_F(GameEndTest, TheNextGameFindsNoCodeOfTheLastOne) {
    writer.addGlobalInit(0);
    writer.addRoom(Room("r0"));
    ASSERT_TRUE(LoadGame());
    ASSERT_EQ(GlobalInit_Count(), 1u);
    RunnerEndGame();
    EXPECT_EQ(GlobalInit_Count(), 0u);
    EXPECT_FALSE(g_HasCodeChunk);
}

// The sounds, extension packages and native functions of a game go with its
// end, also when no audio device was opened (the device's shutdown empties the
// sound tables only when it had started): a chained game defines its own from
// the start, and the last game leaves nothing behind at the process's end.
TEST_F(GameEndTest, TheSoundsAndNativeFunctionsOfAnEndedGameGoWithIt) {
    datafile::GameOptions options;
    options.newAudio = true;
    writer.setOptions(options);
    datafile::GameSound sound;
    sound.name = "snd_ping";
    sound.audio = writer.addAudio(datafile::MakeWav({1, 2, 3, 4}, 1, 22050));
    writer.addSound(sound);
    writer.addExtension(extension_test::Package(
        "ext_maths", {extension_test::Fn("ext_cos", 1, "cos", {extension_test::kReal})}, "libm.so.6"));
    writer.addRoom(Room("r0"));
    ASSERT_TRUE(Start()) << log.text;
    ASSERT_TRUE(Extension_Prepare());
    // One more defined by the game's code (external_define).
    const int32_t flags[1] = {0};
    ASSERT_GE(ExternalDefine("libm.so.6", "sin", 0, 1, flags, 0), 0);
    ASSERT_EQ(Audio_SoundCount(), 1);
    ASSERT_EQ(Extension_PackageCount(), 1);
    ASSERT_EQ(External_DefinitionCount(), 2);
    RunnerEndGame();
    EXPECT_EQ(Audio_SoundCount(), 0);
    EXPECT_EQ(Extension_PackageCount(), 0);
    EXPECT_EQ(External_DefinitionCount(), 0);
}

// A restart (game end, then game start) brings score, lives, health, their
// captions, the cursor, the text state and the draw colour back to where a
// first start has them; the options' draw colour on a camera-and-layer game.
TEST_F(GameEndTest, ARestartStartsTheGameWideStateAgain) {
    writer.header().runtimeMajor = 2;
    datafile::GameOptions options;  // the cursor (bit 4) off
    options.constants = {{"@@DrawColour", "0x0000FF"}};
    writer.setOptions(options);
    writer.addRoom(Room("r0"));
    GameScoreState score{};
    GameScoreState_Init(&score);
    GameScoreState* const saved = g_BuiltinVariableLinks.scoreState;
    g_BuiltinVariableLinks.scoreState = &score;
    ASSERT_TRUE(Start());
    EXPECT_EQ(WindowGetCursor(), -1);
    EXPECT_EQ(DrawGetColour(), 0xFF0000FFu);
    score.score = 50;
    score.lives = 3;
    score.health = 12.5;
    RValue caption = Text("S:");
    builtin_vars::ReplaceStringRef(&score.captionScore, &caption);
    RValue_Free(&caption);
    DrawSetColour(0x00FF00);
    DrawSetAlpha(0.5f);
    Text_SetHalign(2);

    g_PendingRoomCode = ROOM_RESTARTGAME;
    Tick();
    EXPECT_TRUE(g_EngineFlags.running);
    EXPECT_EQ(score.score, 0);
    EXPECT_EQ(score.lives, -1);
    EXPECT_EQ(score.health, 100.0);
    ASSERT_NE(score.captionScore, nullptr);
    EXPECT_STREQ(score.captionScore->text, "Score: ");
    EXPECT_EQ(WindowGetCursor(), -1);
    EXPECT_EQ(DrawGetColour(), 0xFF0000FFu) << "the start colour, at full alpha";
    EXPECT_EQ(Text_GetHalign(), 0);
    EXPECT_EQ(Text_GetFont(), -1);

    // Between the game end and the next start the cursor is the default.
    GameEnd();
    EXPECT_EQ(WindowGetCursor(), 0);
    EXPECT_EQ(DrawGetColour(), 0xFF000000u);
    g_BuiltinVariableLinks.scoreState = saved;
    GameScoreState_Free(&score);
    WindowSetCursor(0);
}

// The release at the end of a game frees its global object and set-flags:
// the next game's globals start unset, whatever the last one stored under
// the same slots.
TEST_F(GameEndTest, TheNextGameStartsWithAGlobalObjectOfItsOwn) {
    writer.globalVariable("first");
    writer.globalVariable("second");
    writer.addRoom(Room("r0"));
    ASSERT_TRUE(Start());
    ASSERT_NE(g_pGlobalObject, nullptr);
    RValue* second = Variable_SlotRef(g_pGlobalObject, 1);
    second->kind = KIND_REAL;
    second->val = 5.0;
    Variable_Global_PrepareSetFlags();
    Variable_Global_SetFlag(100001, true);
    g_EngineFlags.running = false;
    RunnerEndGame();
    EXPECT_EQ(g_pGlobalObject, nullptr);
    EXPECT_EQ(Variable_Global_SetFlagCount(), 0);
    EXPECT_FALSE(Variable_Global_IsSet(100001));

    ASSERT_TRUE(LoadGame());
    ASSERT_NE(g_pGlobalObject, nullptr);
    EXPECT_EQ(RValue_Kind(*Variable_SlotRef(g_pGlobalObject, 1)), KIND_UNSET);
}

// A game launched by zrg_player_run: the runner's command line for it names
// the game and the one to come back to, and whoever started the runner reads
// that line on standard output.
TEST_F(GameEndTest, TheLaunchedGamesCommandLineIsEchoed) {
    writer.addRoom(Room("r0"));
    ASSERT_TRUE(Start());
    g_PlayerLaunch.game = static_cast<char*>(MM_ALLOC(16));
    snprintf(g_PlayerLaunch.game, 16, "%s", "/g/next.ios");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(PrepareLaunchedGame());
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(GetRunnerCommandLine(), nullptr);
    EXPECT_EQ(out, std::string(GetRunnerCommandLine()) + "\n");
    EXPECT_EQ(out.rfind("-game \"/g/next.ios\" -exit \"", 0), 0u) << out;
    EXPECT_TRUE(g_LaunchedByGame);
    EXPECT_EQ(g_PlayerLaunch.game, nullptr);
    g_LaunchedByGame = false;
    g_EngineFlags.startPending = false;
    SetRunnerCommandLine(nullptr);
}
