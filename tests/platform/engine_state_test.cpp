#include "platform/engine_state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/console.h"

namespace {

// A runner core and a view made of counters, and a clock the test moves.
struct Fake {
    double clock = 100.0;
    std::vector<std::string> calls;
    int begins = 0, ends = 0, splashFrames = 0, shows = 0, ticks = 0;
    std::vector<bool> flips;     // what each endRender was told
    bool tickDraws = true;       // the tick draws and presents its frame
    int ticksUntilEnd = -1;      // the game ends by itself after this many ticks
    bool startRuns = true;       // the start-up leaves the game running
    bool nextGameOnEnd = false;  // RunnerEndGame prepares a next game
    bool messageUp = false;
    int messageSteps = 0;
    bool pausedSeenByTick = false;
    std::vector<std::string> commandWords;
    uint32_t options = 0;
    int windowOptionsApplied = 0;
    int fullScreenToggles = 0;
};
Fake* f = nullptr;

class EngineStateTest : public ::testing::Test {
protected:
    Fake fake;
    void SetUp() override {
        f = &fake;
        g_EngineView = EngineViewLinks{};
        g_EngineView.now = [] { return f->clock; };
        g_EngineView.beginRender = [](bool splash) {
            ++f->begins;
            if (splash) ++f->splashFrames;
        };
        g_EngineView.endRender = [](bool flip) {
            ++f->ends;
            f->flips.push_back(flip);
        };
        g_EngineView.showView = [] { ++f->shows; };
        g_EngineView.updateEvents = [] { f->calls.push_back("events"); };
        g_EngineView.messageBoxUp = [] { return f->messageUp; };
        g_EngineView.performMessageStep = [] { ++f->messageSteps; };
        g_EngineView.applyWindowOptions = [](uint32_t) { ++f->windowOptionsApplied; };
        g_EngineView.toggleFullScreen = [] { ++f->fullScreenToggles; };
        g_EngineCallbacks.parseCommandLine = [](int32_t count, const char* const* words) {
            f->commandWords.assign(words, words + count);
        };
        g_EngineCallbacks.load = [] {
            f->calls.push_back("load");
            return f->options;
        };
        g_EngineCallbacks.start = [] {
            f->calls.push_back("start");
            g_EngineFlags.running = f->startRuns;
        };
        g_EngineCallbacks.tick = [] {
            f->calls.push_back("tick");
            f->pausedSeenByTick = g_EngineFlags.paused;
            if (f->tickDraws && !g_EngineFlags.paused) g_EngineFlags.framePresented = true;
            ++f->ticks;
            if (f->ticks == f->ticksUntilEnd) g_EngineFlags.running = false;
        };
        g_EngineCallbacks.end = [] {
            f->calls.push_back("end");
            g_EngineFlags.running = false;
            g_EngineFlags.startPending = f->nextGameOnEnd;
        };
        Engine_Reset();
        g_Engine.contextCreated = true;
    }
    void TearDown() override {
        g_EngineView = EngineViewLinks{};
        g_EngineCallbacks = EngineCallbacks{};
        Engine_Reset();
        f = nullptr;
    }

    static void Step(double advance = 0.0) {
        f->clock += advance;
        Engine_TimerFire();
    }

    // Load, splash and start: ends in the running state.
    void RunToRunning() {
        Engine_EnterState(kStateLoad);
        Step();
        ASSERT_EQ(g_Engine.state, kStateSplashWait);
        Step(0.1);
        EXPECT_EQ(g_Engine.state, kStateSplashWait) << "no splash before 0.2 s";
        EXPECT_EQ(fake.shows, 0);
        Step(0.11);
        ASSERT_EQ(g_Engine.state, kStateSplashShown);
        EXPECT_EQ(fake.shows, 1);
        Step(0.1);
        EXPECT_EQ(g_Engine.state, kStateSplashShown);
        Step(0.11);
        ASSERT_EQ(g_Engine.state, kStateSplashHold);
        Step(2.9);
        EXPECT_EQ(g_Engine.state, kStateSplashHold);
        Step(0.11);
        ASSERT_EQ(g_Engine.state, kStateStart);
        Step();
        ASSERT_EQ(g_Engine.state, kStateRunning);
    }
};

std::string TempFile(const char* name) {
    std::string path = std::string(::testing::TempDir()) + std::to_string(getpid()) + "_" + name;
    FILE* file = fopen(path.c_str(), "wb");
    if (file != nullptr) fclose(file);
    return path;
}

}  // namespace

TEST_F(EngineStateTest, ChoiceOfTheFirstState) {
    std::string ios = TempFile("game.ios");
    std::string zip = TempFile("GameAssets.zip");
    Engine_StartGame(ios.c_str());
    EXPECT_EQ(g_Engine.state, kStateLoad);
    EXPECT_EQ(std::string(g_Engine.gameFile), ios);
    Engine_StartGame(zip.c_str());
    EXPECT_EQ(g_Engine.state, kStateUnpack);
    EXPECT_EQ(fake.windowOptionsApplied, 0);
    // A "-game" file that does not exist: download mode, options applied at once.
    Engine_StartGame((ios + ".missing").c_str());
    EXPECT_EQ(g_Engine.state, kStateDownload);
    EXPECT_EQ(g_Engine.gameFile[0], '\0');
    EXPECT_EQ(fake.windowOptionsApplied, 1);
    remove(ios.c_str());
    remove(zip.c_str());

    // Without an unpacker the archive cannot be opened: back to the download state.
    Engine_EnterState(kStateUnpack);
    Step();
    EXPECT_EQ(g_Engine.state, kStateDownload);
    Engine_EnterState(kStateDownloadFailed);
    Step();
    EXPECT_EQ(g_Engine.state, kStateDownload);
}

TEST_F(EngineStateTest, FromLoadToTheEndOfAGame) {
    fake.ticksUntilEnd = 3;
    fake.options = 1;  // start in full screen
    RunToRunning();
    EXPECT_EQ(fake.fullScreenToggles, 1);
    EXPECT_FALSE(g_EngineFlags.startPending);
    EXPECT_GT(fake.splashFrames, 0);
    Step();
    Step();
    EXPECT_EQ(g_Engine.state, kStateRunning);
    Step();  // the third tick ends the game
    EXPECT_EQ(g_Engine.state, kStateTerminate);
    EXPECT_FALSE(Engine_TimerFire());
    const std::vector<std::string> want = {"load",  "start", "events", "tick", "events",
                                           "tick",  "events", "tick",  "end"};
    EXPECT_EQ(fake.calls, want);
    EXPECT_EQ(fake.begins, fake.ends) << "every frame begun is ended";
}

TEST_F(EngineStateTest, FailedStartEndsTheProcess) {
    fake.startRuns = false;
    Engine_EnterState(kStateStart);
    Step();
    EXPECT_EQ(g_Engine.state, kStateTerminate);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"start", "end"}));
}

// A file that is no game fails in the load state: no splash is shown, the
// game is ended and the machine terminates (the program then exits with 1).
TEST_F(EngineStateTest, FailedLoadEndsTheProcessWithoutASplash) {
    g_EngineCallbacks.load = [] {
        f->calls.push_back("load");
        g_EngineFlags.startFailed = true;
        return 0u;
    };
    Engine_EnterState(kStateLoad);
    Step();
    EXPECT_EQ(g_Engine.state, kStateTerminate);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"load", "end"}));
    EXPECT_EQ(fake.splashFrames, 0);
    EXPECT_EQ(fake.shows, 0);
    EXPECT_FALSE(Engine_TimerFire());
}

// The next game is read from its own command line: it goes through the load
// state (both start-up phases), not only the start state, and the file chosen
// for the first game is forgotten.
TEST_F(EngineStateTest, NextGameIsLoadedAndStarted) {
    fake.ticksUntilEnd = 1;
    fake.nextGameOnEnd = true;
    snprintf(g_Engine.gameFile, sizeof(g_Engine.gameFile), "%s", "/games/first.ios");
    RunToRunning();
    Step();
    EXPECT_EQ(g_Engine.state, kStateLoad);
    EXPECT_EQ(g_Engine.gameFile[0], '\0');
    EXPECT_TRUE(g_EngineFlags.playerRestarted);
    EXPECT_EQ(fake.begins, fake.ends) << "the frame begun in the running state is ended";
    fake.calls.clear();
    fake.shows = 0;
    fake.ticksUntilEnd = -1;
    RunToRunning();
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"load", "start"}));
}

TEST_F(EngineStateTest, SingleStepAndMinimisedWindow) {
    RunToRunning();
    g_EngineFlags.paused = true;
    g_Engine.singleStep = true;
    Step();
    EXPECT_FALSE(fake.pausedSeenByTick) << "the single step ticks unpaused";
    EXPECT_TRUE(g_EngineFlags.paused);
    EXPECT_FALSE(g_Engine.singleStep);
    Step();
    EXPECT_TRUE(fake.pausedSeenByTick);

    int ticks = fake.ticks;
    g_Engine.minimised = true;
    EXPECT_TRUE(Engine_TimerFire());
    EXPECT_EQ(fake.ticks, ticks) << "no steps while minimised";
    g_Engine.state = kStateTerminate;
    EXPECT_FALSE(Engine_TimerFire()) << "but termination still happens";
}

TEST_F(EngineStateTest, MessageBoxReplacesTheStateWork) {
    RunToRunning();
    fake.messageUp = true;
    int ticks = fake.ticks;
    Step();
    Step();
    EXPECT_EQ(fake.messageSteps, 2);
    EXPECT_EQ(fake.ticks, ticks);
    fake.messageUp = false;
    Step();
    EXPECT_EQ(fake.ticks, ticks + 1);
}

TEST_F(EngineStateTest, Quitting) {
    // During the splash nothing has started: the process ends, no game starts.
    Engine_EnterState(kStateSplashHold);
    EXPECT_TRUE(Engine_RequestQuit());
    EXPECT_EQ(g_Engine.state, kStateTerminate);
    EXPECT_TRUE(fake.calls.empty());

    // A running game with no next game ends and the process terminates.
    Engine_Reset();
    fake = Fake{};
    g_Engine.contextCreated = true;
    RunToRunning();
    EXPECT_TRUE(Engine_RequestQuit());
    EXPECT_EQ(g_Engine.state, kStateTerminate);
    EXPECT_EQ(fake.calls.back(), "end");

    // A game launched by another one: the quit ends this game and the
    // machine starts the launcher again.
    Engine_Reset();
    fake = Fake{};
    g_Engine.contextCreated = true;
    RunToRunning();
    g_EngineFlags.launchedByGame = true;
    EXPECT_FALSE(Engine_RequestQuit());
    EXPECT_EQ(g_Engine.state, kStateQuitting);
    Step();
    EXPECT_EQ(fake.calls.back(), "end");
    EXPECT_EQ(g_Engine.state, kStateLoad);
    EXPECT_TRUE(g_EngineFlags.playerRestarted);
}

// Each running step is one frame bracket; the view shows the frame only when
// the tick drew one. The message box draws its own frame, which is shown.
TEST_F(EngineStateTest, TheViewShowsTheFramesTheTickDrew) {
    RunToRunning();
    struct Case {
        const char* name;
        bool paused, tickDraws, messageUp;
        bool shown;
    };
    const Case cases[] = {
        {"a drawn frame", false, true, false, true},
        {"paused: nothing drawn", true, true, false, false},
        {"a step that drew nothing", false, false, false, false},
        {"the message box", false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_EngineFlags.paused = c.paused;
        fake.tickDraws = c.tickDraws;
        fake.messageUp = c.messageUp;
        const int begins = fake.begins;
        fake.flips.clear();
        Step();
        EXPECT_EQ(fake.begins, begins + 1);
        EXPECT_EQ(fake.flips, std::vector<bool>{c.shown});
    }
}

// The arguments reach the parser as words, spaces and quotes kept; the log
// line shows them joined.
TEST_F(EngineStateTest, CommandLineIsHandedOverOnce) {
    const char* argv[] = {"/opt/game/runner", "-game", "my \"game\".ios"};
    TErrStreamConsole capture;
    tagIConsole* debug = DebugConsole.obj;
    DebugConsole.obj = &capture;
    Engine_HandOverCommandLine(3, argv);
    DebugConsole.obj = debug;
    const std::vector<std::string> words = {"/opt/game/runner", "-game", "my \"game\".ios"};
    EXPECT_EQ(fake.commandWords, words);
    EXPECT_STREQ(capture.Text(), "Command Line = \"/opt/game/runner\"  \"-game\"  \"my \"\"game\"\".ios\" \n");
    const char* other[] = {"x"};
    Engine_HandOverCommandLine(1, other);
    EXPECT_EQ(fake.commandWords, words);
}

TEST_F(EngineStateTest, StateTimeIsMeasuredFromEntry) {
    Engine_EnterState(kStateSplashHold);
    fake.clock += 2.999;
    EXPECT_FALSE(Engine_BeenInStateForSecs(3.0f));
    fake.clock += 0.002;
    EXPECT_TRUE(Engine_BeenInStateForSecs(3.0f));
    Engine_EnterState(kStateSplashHold);
    EXPECT_FALSE(Engine_BeenInStateForSecs(0.2f));
}
