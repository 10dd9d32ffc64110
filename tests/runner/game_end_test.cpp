// The end of a game: the game end events when the game stopped itself, open
// files written back, every table released, and the "-exit" game prepared as
// the next one.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "builtins/file/file_internal.h"
#include "platform/paths.h"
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
