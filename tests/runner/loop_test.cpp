// The main-loop tick: the frame wait and vertical-sync pacing, the frame
// rate from the room, pausing, frame counting and the pending room codes.
#include <cmath>

#include "foundation/memory_manager.h"
#include "foundation/timing.h"
#include "platform/vblank.h"
#include "world/header_chunk.h"
#include "runner/loop_test_support.h"

using namespace loop_test;
using namespace object_test;

namespace {

class LoopTickTest : public LoopTest {};

}  // namespace

TEST(MainLoopFrameWait, WaitAndSwapIntervalByRefreshAndRate) {
    struct Case {
        int32_t fps;
        bool hasRate;
        int64_t elapsed;
        float refresh;
        int32_t method, defaultSwap;
        int64_t wait;
        int32_t swap;
    };
    const Case cases[] = {
        {30, true, 0, 60.0f, 0, 1, 0, 2},            // r = 2: the swap paces the frame
        {25, true, 0, 60.0f, 0, 1, 40000, 1},        // r = 2.4: sleep
        {30, true, 1000, 144.0f, 0, 1, 32333, 1},    // n = 5: too many blanks
        {60, true, 0, 59.95f, 0, 1, 0, 1},           // within 0.1 of 1
        {60, true, 0, 60.0f, 0, 2, 0, 2},            // the default interval is the least
        {30, true, 50000, 50.0f, 0, 1, 0, 1},        // later than a frame: no wait
        {30, true, 0, 60.0f, 1, 1, 33333, -7},       // another timing method: no pacing, interval untouched
        {30, false, 0, 60.0f, 0, 1, 33333, 1},       // no rate: no pacing
        {1, true, 0, 60.0f, 0, 1, 1000000, 1},       // at most a second
        {0, true, 5000, 60.0f, 0, 1, 1000000, 1},    // no whole frame a second: the longest wait
    };
    for (const Case& c : cases) {
        int32_t swap = -7;
        EXPECT_EQ(MainLoop_FrameWait(c.fps, c.hasRate, c.elapsed, c.refresh, c.method, c.defaultSwap, &swap), c.wait)
            << c.fps << " fps at " << c.refresh;
        EXPECT_EQ(swap, c.swap) << c.fps << " fps at " << c.refresh;
    }
}

TEST_F(LoopTickTest, TheRoomSpeedIsTheFrameRateAndZeroBecomesOne) {
    GameRoom r = Room("r0");
    r.speed = 0;
    writer.addRoom(r);
    ASSERT_TRUE(Start());
    EXPECT_EQ(Tick(), 1);
    EXPECT_EQ(g_pCurrentRoom->m_speed, 1);
    EXPECT_EQ(g_MainLoop.targetFps, 1);
    g_pCurrentRoom->m_speed = 45;
    EXPECT_EQ(Tick(), 45);
    EXPECT_EQ(g_MainLoop.targetFps, 45);
}

// A game speed set below 1 frame a second (game_set_speed(0.5, 0), a frame
// time of 3 s, room_speed := 0.6) holds each frame for the longest wait
// rather than letting frames run as fast as they go; a speed beyond any
// whole number waits for nothing.
TEST_F(LoopTickTest, GameSpeedsUnderOneFrameASecondWaitTheLongestAndEndlessOnesNothing) {
    writer.header().runtimeMajor = 2;
    writer.addRoom(Room("r0"));
    ASSERT_TRUE(Start());
    ASSERT_TRUE(g_NewRuntime);
    g_MainLoop.timingMethod = 1;  // sleep pacing only
    struct Case {
        double speed;
        int32_t fps;
        int64_t wait;
    };
    const Case cases[] = {
        {0.5, 0, 1000000},
        {1.0 / 3.0, 0, 1000000},
        {0.999, 0, 1000000},
        {1e12, 2147483647, 0},
        {HUGE_VAL, 2147483647, 0},
    };
    for (const Case& c : cases) {
        Timing_SetTargetFPS(&g_GameTimer, c.speed);
        Tick();
        EXPECT_EQ(g_MainLoop.targetFps, c.fps) << c.speed;
        EXPECT_EQ(g_MainLoop.wait, c.wait) << c.speed;
    }
    Timing_SetTargetFPS(&g_GameTimer, 60.0);
}

TEST_F(LoopTickTest, TheTickWaitsOutTheFrameAndCountsFrames) {
    writer.addRoom(Room("r0"));
    ASSERT_TRUE(Start());
    static std::vector<int64_t> waits;
    waits.clear();
    g_MainLoopLinks.wait = [](int64_t us) { waits.push_back(us); };
    g_MainLoop.timingMethod = 1;  // no vertical-sync pacing
    EnterMainLoop();
    const int64_t before = g_FrameClock.frameCount;
    // A frame that outlasts its time on a loaded machine waits nothing; the
    // ticks go on until one finishes early and waits out the rest.
    int ticks = 0;
    auto waited = [] { for (int64_t w : waits) if (w > 0) return true; return false; };
    while (ticks < 2 || (!waited() && ticks < 200)) {
        Tick();
        ++ticks;
    }
    ASSERT_EQ(waits.size(), static_cast<size_t>(ticks));
    EXPECT_TRUE(waited());
    for (int64_t w : waits) {
        EXPECT_GE(w, 0);
        EXPECT_LE(w, 1000000 / 30);
    }
    EXPECT_EQ(g_FrameClock.frameCount, before + ticks);
    EXPECT_EQ(g_StepCounter, ticks);
}

TEST_F(LoopTickTest, WhilePausedNoStepRunsAndNoRoomCodeIsActedOn) {
    const int a = writer.addObject(Obj("A", -1, {{EVENT_STEP, 0, 1}}));
    writer.addRoom(Room("r0", {At(a, 100001)}));
    writer.addRoom(Room("r1"));
    ASSERT_TRUE(Start());
    Take();
    g_EngineFlags.paused = true;
    g_PendingRoomCode = 1;
    Tick();
    EXPECT_TRUE(TakeUnits().empty());
    EXPECT_EQ(g_CurrentRoomIndex, 0);
    EXPECT_EQ(g_PendingRoomCode, 1);
    g_EngineFlags.paused = false;
    g_PendingRoomCode = ROOM_NONE;
    Tick();
    EXPECT_EQ(TakeUnits(), (std::vector<int>{1}));
}

// Unit 1 game end (Other 3), 2 game start (Other 2), 3 room end (Other 5).
TEST_F(LoopTickTest, RoomCodesAfterTheFrame) {
    const int a = writer.addObject(Obj("A", -1, {{EVENT_OTHER, 3, 1}, {EVENT_OTHER, 2, 2}, {EVENT_OTHER, 5, 3}}));
    writer.addRoom(Room("r0", {At(a, 100001)}));
    ASSERT_TRUE(Start());
    EXPECT_EQ(TakeUnits(), (std::vector<int>{2}));

    // Restart: room end and game end, then the game starts again.
    g_PendingRoomCode = ROOM_RESTARTGAME;
    Tick();
    EXPECT_EQ(TakeUnits(), (std::vector<int>{3, 1, 2}));
    EXPECT_TRUE(g_EngineFlags.running);
    EXPECT_EQ(g_CurrentRoomIndex, 0);
    ASSERT_NE(Instance_Find(100001), nullptr);

    // A queued load without saved games: the code is dropped.
    g_PendingRoomCode = ROOM_LOADGAME;
    Tick();
    EXPECT_EQ(g_PendingRoomCode, ROOM_NONE);
    EXPECT_TRUE(g_EngineFlags.running);

    // An unknown negative code is dropped too.
    g_PendingRoomCode = -7;
    Tick();
    EXPECT_EQ(g_PendingRoomCode, ROOM_NONE);
    EXPECT_TRUE(g_EngineFlags.running);

    for (int32_t code : {ROOM_ENDGAME, ROOM_ABORTGAME}) {
        g_EngineFlags.running = true;
        g_PendingRoomCode = code;
        EXPECT_EQ(Tick(), 60);
        EXPECT_FALSE(g_EngineFlags.running) << code;
        EXPECT_EQ(g_CurrentRoomIndex, 0) << "the shell ends the game";
    }
}

// A room index that names no room ends the game with the error; the current
// room stays as it was (no room end events run).
TEST_F(LoopTickTest, AMissingRoomEndsTheGame) {
    const int a = writer.addObject(Obj("A", -1, {{EVENT_OTHER, 5, 3}}));
    writer.addRoom(Room("r0", {At(a, 100001)}));
    ASSERT_TRUE(Start());
    for (int32_t code : {1, 5000, 0x7FFFFFFF}) {
        Take();
        g_EngineFlags.running = true;
        g_PendingRoomCode = code;
        Tick();
        EXPECT_FALSE(g_EngineFlags.running) << code;
        EXPECT_EQ(g_PendingRoomCode, ROOM_ABORTGAME);
        EXPECT_EQ(g_CurrentRoomIndex, 0);
        EXPECT_NE(Instance_Find(100001), nullptr);
        EXPECT_TRUE(TakeUnits().empty());
        EXPECT_TRUE(log.has("Unexisting room number: " + std::to_string(code))) << log.text;
        g_ErrorOccurred = false;
        g_ErrorAborted = false;
    }
}

// Instances of object indices that name no object, timelines that do not
// exist and an alarm on them: the frames run and the rooms change without
// harm.
TEST_F(LoopTickTest, InstancesOfMissingObjectsAndTimelinesRunSafely) {
    const int a = writer.addObject(Obj("A", -1, {{EVENT_STEP, 0, 1}}));
    writer.addRoom(Room("r0", {At(999, 100001), At(a, 100002), At(70000, 100003)}));
    writer.addRoom(Room("r1", {At(12345, 100004)}));
    ASSERT_TRUE(Start());
    CInstance* stray = Instance_Find(100001);
    ASSERT_NE(stray, nullptr);
    EXPECT_EQ(stray->m_pObject, nullptr);
    stray->i_timelineindex = 42;
    stray->i_timelinerunning = true;
    stray->i_timer[0] = 1;
    stray->i_persistent = true;
    stray->i_hspeed = 2;
    Instance_Find(100002)->i_timelineindex = -7;
    Instance_Find(100002)->i_timelinerunning = true;
    Take();
    for (int i = 0; i < 3; ++i) Tick();
    EXPECT_EQ(TakeUnits(), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(stray->i_x, 6.0f);
    g_PendingRoomCode = 1;
    Tick();
    EXPECT_EQ(g_CurrentRoomIndex, 1);
    ASSERT_NE(Instance_Find(100001), nullptr) << "carried although its object is missing";
    EXPECT_NE(Instance_Find(100004), nullptr);
    Tick();
    EXPECT_TRUE(g_EngineFlags.running);
}

// What the tick hands the view for the frame: whether to show it (only a
// frame the device ended with a request to present) and how many vertical
// blanks to wait for before showing it (none when frames are paced by
// sleeping or not waited for).
TEST_F(LoopTickTest, TheTickTellsTheViewWhetherToShowTheFrameAndHowLongToWait) {
    const int a = writer.addObject(Obj("A", -1, {{EVENT_STEP, 0, 1}}));
    writer.addRoom(Room("r0", {At(a, 100001)}));
    ASSERT_TRUE(Start());
    static std::vector<bool> presentAsked;
    // The device ends every frame; with draw events off (there is no device
    // to draw with here) none is asked to be presented, so none is shown.
    g_MainLoopLinks.endFrame = [](bool present) {
        presentAsked.push_back(present);
        return true;
    };
    struct Case {
        const char* name;
        int32_t roomSpeed;
        int32_t timingMethod;
        bool frameWait;
        int32_t defaultSwap;  // the window waits for the vertical blank (1) or not (0)
        int32_t vblanks;
    };
    const Case cases[] = {
        {"30 a second on 60 Hz: two blanks a frame", 30, 0, true, 1, 2},
        {"60 a second: one blank", 60, 0, true, 1, 1},
        {"25 a second: the tick sleeps, the view waits one blank at most", 25, 0, true, 1, 1},
        {"paced by sleeping: no blanks", 30, 1, true, 1, 0},
        {"no frame wait at all: no blanks", 30, 0, false, 1, 0},
        {"as fast as it can with the wait for the blank: one blank", 1000000, 0, true, 1, 1},
        {"as fast as it can without the wait for the blank: no blanks", 1000000, 0, true, 0, 0},
        {"60 a second without the wait for the blank: the display still paces", 60, 0, true, 0, 1},
    };
    VBlank_Reset();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_pCurrentRoom->m_speed = c.roomSpeed;
        g_MainLoop.timingMethod = c.timingMethod;
        g_MainLoop.frameWait = c.frameWait;
        g_EngineFlags.defaultSwapInterval = c.defaultSwap;
        g_EngineFlags.framePresented = true;
        g_EngineFlags.vblanksPerFrame = -1;
        presentAsked.clear();
        Tick();
        EXPECT_EQ(presentAsked, std::vector<bool>{false});
        EXPECT_FALSE(g_EngineFlags.framePresented);
        EXPECT_EQ(g_EngineFlags.vblanksPerFrame, c.vblanks);
    }
}

namespace {
int64_t s_clock = 0;
int64_t TestClock() { return s_clock; }
}  // namespace

// The frame loop gives held memory back once nothing has reused it for 5 s,
// while the game idles; a restart within that time finds it still held.
TEST_F(LoopTickTest, MemoryHeldForReuseGoesBackWhileTheGameIdles) {
    writer.addRoom(Room("r0"));
    ASSERT_TRUE(Start());
    g_MainLoopLinks.wait = [](int64_t) {};
    s_clock = 0;
    MemoryManagerSetGiveBackClock(TestClock);
    void* block = MM_ALLOC(4u << 20);
    ASSERT_NE(block, nullptr);
    MM_FREE(block);
    const uint64_t held = MemoryManagerHeldBytes();
    ASSERT_GT(held, 0u);
    Tick();
    s_clock += 2'000'000;
    g_PendingRoomCode = ROOM_RESTARTGAME;
    Tick();
    EXPECT_GE(MemoryManagerHeldBytes(), held);
    s_clock += 5'000'000;
    Tick();
    EXPECT_EQ(MemoryManagerHeldBytes(), 0u);
    MemoryManagerSetGiveBackClock(nullptr);
}
