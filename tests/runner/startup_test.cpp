// Start-up: the two phases of Runner_Init over a game file on disk, the log
// lines in their order, the preparation steps and their failure messages,
// and the entry to the main loop.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/asymmetric_fence.h"
#include "value/abi/function_registry.h"
#include "value/ds/ds_pool.h"
#include "platform/engine_state.h"
#include "room/room.h"
#include "room/room_table.h"
#include "runner/object_test_support.h"
#include "runner/room_start.h"
#include "runner/startup.h"
#include "runner/startup_test_support.h"

using namespace object_test;
using datafile::GameRoom;

namespace {

int s_headlessExits = 0;
void CountHeadlessExit() { ++s_headlessExits; }

int s_stepCalls[3];
bool StepA() { return ++s_stepCalls[0], true; }
bool StepFails() { return ++s_stepCalls[1], false; }
bool StepC() { return ++s_stepCalls[2], true; }

class StartupTest : public StartupFixture {
protected:
    void SetUp() override {
        StartupFixture::SetUp();
        s_headlessExits = 0;
        RoomStart_SetHeadlessExit(CountHeadlessExit);
        char pattern[] = "/tmp/startup_testXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        Runner_Shutdown();
        RoomStart_SetHeadlessExit(nullptr);
        g_RoomChangeDone = false;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        StartupFixture::TearDown();
    }
    // Positions of the lines in the log, in the order given; -1 when missing.
    std::vector<long> Positions(std::initializer_list<const char*> lines) const {
        std::vector<long> out;
        for (const char* l : lines) {
            const size_t at = log.text.find(l);
            out.push_back(at == std::string::npos ? -1 : static_cast<long>(at));
        }
        return out;
    }
    static bool Ascending(const std::vector<long>& p) {
        for (size_t i = 0; i < p.size(); ++i) {
            if (p[i] < 0 || (i > 0 && p[i] <= p[i - 1])) return false;
        }
        return true;
    }
};

}  // namespace

TEST_F(StartupTest, TwoPhasesLoadPrepareAndStartTheFirstRoom) {
    const int p = writer.addObject(Obj("P", -1, {{EVENT_CREATE, 0, 1}, {EVENT_OTHER, 2, 2}}));
    const int c = writer.addObject(Obj("C", p));
    writer.addScript("scr_hello", 7);
    GameRoom room;
    room.name = "room_first";
    room.creationCode = 3;
    room.instances = {{0, 0, c, 100001}, {0, 0, p, 100002}};
    writer.addRoom(room);
    StartWith({"-headless"});

    // The first phase read the game, scanned its header and registered the
    // built-ins, but prepared nothing.
    EXPECT_FALSE(g_RunnerFirstPhase);
    EXPECT_TRUE(g_ErrorFormCreated);
    EXPECT_NE(g_pGameData, nullptr);
    int id = -1;
    EXPECT_TRUE(Function_Find("show_debug_message", &id)) << "the misc group's debug built-ins";
    EXPECT_TRUE(Function_Find("keyboard_check", &id)) << "the interaction group's input built-ins";
    EXPECT_TRUE(Function_Find("base64_encode", &id)) << "the Zarn group's encoding built-ins";
    EXPECT_FALSE(log.has("Init Graphics"));
    EXPECT_TRUE(Runs().empty());
    EXPECT_EQ(Room_Count(), 0);

    Runner_Init();  // the second phase
    EXPECT_TRUE(Ascending(Positions({"Create Error Form\n", "Zarn Games Runner v1.0(9999)[r45024]", "Get Resolution\n",
                                     "InitQNLFunctions", "Create Window\n", "Init Graphics\n", "IO Init\n",
                                     "Process Messages\n", "Splash!\n", "Start Frame\n", "VM Init\n",
                                     "Do The Work\n", "LoadGameData()\n", "PrepareGame()\n",
                                     "Code_Constant_Prepare() \n", "Script_Prepare() \n", "Object_Prepare() \n",
                                     "Room_Prepare() \n", "InitGraphics() \n", "Finished PrepareGame() \n",
                                     "Run_Start\n"})))
        << log.text;
    EXPECT_TRUE(log.has("MemoryManager allocated: "));
    EXPECT_TRUE(log.has("Processing command line "));
    EXPECT_EQ(SelvesRun(), (std::vector<int32_t>{100001, 100002, 100001, 100002, 0}));
    EXPECT_EQ(UnitsRun(), (std::vector<int>{1, 1, 2, 2, 3}));
    EXPECT_EQ(s_headlessExits, 1);
    EXPECT_TRUE(g_EngineFlags.running);
    ASSERT_NE(g_pCurrentRoom, nullptr);
    EXPECT_STREQ(g_pCurrentRoom->m_pName, "room_first");
}

// The thread that runs game code takes the data structures' lock the cheap
// way from the game's preparation on, and gives that up at the end, when
// another thread may have it.
TEST_F(StartupTest, TheGamesThreadIsFavouredByTheDataStructuresLockUntilTheEnd) {
    writer.addRoom(GameRoom{});
    StartWith({"-headless"});
    Runner_Init();
    const bool fenceAvailable = AsymmetricFence_Enable();
    EXPECT_EQ(t_DsMutexFavoured, fenceAvailable);
    Runner_Shutdown();
    EXPECT_FALSE(t_DsMutexFavoured);
    bool otherFavoured = false;
    std::thread([&] {
        otherFavoured = DsMutex_Favour();
        DsMutex_Unfavour();
    }).join();
    EXPECT_EQ(otherFavoured, fenceAvailable);
}

TEST_F(StartupTest, ADamagedRoomChunkStopsStartUpBeforeTheMainLoop) {
    // One room whose entry lies far outside the file.
    writer.addRawChunk("ROOM", loader_test::Words({1, 0xFFFFFF00u}));
    StartWith({"-headless"});
    Runner_Init();
    EXPECT_TRUE(log.has("Bad ROOM chunk")) << log.text;
    EXPECT_TRUE(log.has("Failed to load the game\n"));
    EXPECT_FALSE(log.has("PrepareGame()\n"));
    EXPECT_FALSE(g_EngineFlags.running);
    EXPECT_EQ(s_headlessExits, 0);
}

// A game that fails to load says why on standard error as well as on the
// consoles, and leaves the shell the failure (the program exits with 1).
TEST_F(StartupTest, AFailedLoadSaysWhyOnStandardError) {
    writer.addRawChunk("ROOM", loader_test::Words({1, 0xFFFFFF00u}));
    testing::internal::CaptureStderr();
    StartWith({"-headless"});
    Runner_Init();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("Bad ROOM chunk"), std::string::npos) << errors;
    EXPECT_NE(errors.find("Failed to load the game\n"), std::string::npos) << errors;
    EXPECT_TRUE(log.has("Failed to load the game\n")) << log.text;
    EXPECT_TRUE(g_EngineFlags.startFailed);
}

// A file that is no game stops in the first phase: no window is made for it.
TEST_F(StartupTest, AFileThatIsNoGameStopsBeforeTheWindow) {
    path = dir + "/picture.ios";
    std::ofstream(path, std::ios::binary) << "\x89PNG\r\n\x1a\n and the rest of an image";
    args = {"runner", "-game", path, "-headless"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    Runner_SetProcessArguments(static_cast<int>(argv.size()), argv.data());
    testing::internal::CaptureStderr();
    Runner_Start();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("does not begin with \"FORM\""), std::string::npos) << errors;
    EXPECT_NE(errors.find("Failed to load the game\n"), std::string::npos) << errors;
    EXPECT_TRUE(g_EngineFlags.startFailed);
    EXPECT_FALSE(log.has("Create Window")) << log.text;
}

// The first failing step shows its message and no later step runs.
TEST_F(StartupTest, PreparationStopsAtTheFirstFailingStep) {
    s_stepCalls[0] = s_stepCalls[1] = s_stepCalls[2] = 0;
    const PrepareStep steps[] = {
        {"A() \n", StepA, "A failed."},
        {"B() \n", StepFails, "B failed."},
        {"C() \n", StepC, "C failed."},
    };
    PrepareGame_SetSteps(steps, 3);
    g_SwitchHeadless = true;
    EXPECT_FALSE(PrepareGameSteps());
    EXPECT_EQ(s_stepCalls[0], 1);
    EXPECT_EQ(s_stepCalls[1], 1);
    EXPECT_EQ(s_stepCalls[2], 0);
    EXPECT_TRUE(log.has("A() \nB() \n")) << log.text;
    EXPECT_TRUE(log.has("Quenlow: B failed.")) << log.text;
    EXPECT_FALSE(log.has("C() \n"));
    EXPECT_FALSE(log.has("Finished PrepareGame() \n"));
}

TEST_F(StartupTest, PreparationStepsKeepTheirOrderAndMessages) {
    ASSERT_EQ(kPrepareStepCount, 7);
    const char* const logs[] = {"Extension_Prepare() \n", "Code_Constant_Prepare() \n", "Script_Prepare() \n",
                                "TimeLine_Prepare() \n", "Object_Prepare() \n", "Room_Prepare() \n",
                                "Sound_Prepare() \n"};
    const char* const messages[] = {"Failed to prepare extension packages.", "Failed to define the constants.",
                                    "Failed to compile the scripts.",
                                    "Failed to compile the actions in the time lines.",
                                    "Failed to compile the actions in the objects.",
                                    "Failed to compile the actions in the objects.", "Failed to prepare the sounds."};
    for (int i = 0; i < kPrepareStepCount; ++i) {
        EXPECT_STREQ(kPrepareSteps[i].logLine, logs[i]);
        EXPECT_STREQ(kPrepareSteps[i].failMessage, messages[i]);
    }
}

// The room preparation reports its failure with the objects' message, and the
// sounds are not prepared after it.
TEST_F(StartupTest, AFailingRoomPreparationShowsTheObjectsMessage) {
    PrepareStep steps[kPrepareStepCount];
    int room = -1;
    for (int i = 0; i < kPrepareStepCount; ++i) {
        steps[i] = kPrepareSteps[i];
        const bool isRoom = steps[i].run == Room_Prepare;
        if (isRoom) room = i;
        steps[i].run = isRoom ? StepFails : StepA;
    }
    ASSERT_GE(room, 0);
    PrepareGame_SetSteps(steps, kPrepareStepCount);
    g_SwitchHeadless = true;
    EXPECT_FALSE(PrepareGameSteps());
    EXPECT_TRUE(log.has("Quenlow: Failed to compile the actions in the objects.")) << log.text;
    EXPECT_FALSE(log.has("Sound_Prepare() \n")) << log.text;
}

// A game already running is not started again.
TEST_F(StartupTest, EnteringTheMainLoopWhileRunningDoesNotStartTheGameAgain) {
    writer.addObject(Obj("P", -1, {{EVENT_CREATE, 0, 1}}));
    GameRoom room;
    room.name = "r";
    room.instances = {{0, 0, 0, 100001}};
    writer.addRoom(room);
    ASSERT_TRUE(LoadGame());
    g_EngineFlags.running = true;
    g_EngineFlags.paused = true;
    EnterMainLoop();
    EXPECT_TRUE(Runs().empty());
    EXPECT_EQ(g_pCurrentRoom, nullptr);
    EXPECT_FALSE(g_EngineFlags.paused);
    EXPECT_TRUE(log.has("Entering main loop.\n"));

    g_EngineFlags.running = false;
    g_SwitchHeadless = false;
    ASSERT_TRUE(Object_Prepare());
    EnterMainLoop();
    EXPECT_EQ(UnitsRun(), (std::vector<int>{1}));
    EXPECT_TRUE(g_EngineFlags.running);
}
