#include "runner/loop/main_loop.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>

#include "audio/legacy/sound.h"
#include "builtins/game/saved_game.h"
#include "world/pending_room.h"
#include "value/abi/runtime_error.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/timing.h"
#include "graphics/debug_overlay.h"
#include "graphics/frame.h"
#include "graphics/window_module.h"
#include "platform/engine_state.h"
#include "platform/gamepad/gamepad.h"
#include "platform/input_state.h"
#include "platform/virtual_keys.h"
#include "platform/vblank.h"
#include "room/room.h"
#include "room/room_table.h"
#include "world/header_chunk.h"
#include "runner/loop/game_end.h"
#include "runner/loop/room_switch.h"
#include "runner/loop/step.h"
#include "net/debugger/debug_link.h"
#include "net/profiler/profiler.h"
#include "runner/room_start.h"
#include "runner/startup.h"

// 60 frames per second, frame wait on, vertical-sync pacing allowed, swap interval 1.
MainLoopState g_MainLoop{0, 0, 0, 60, 0.0, true, 0, 1, 0, 0.0f};

namespace {

constexpr int32_t kDefaultFps = 60;

bool StartFrameIfOpen() { return GR_D3D_IsOpen() ? Start_Frame() : false; }
bool EndFrameIfOpen(bool present) { return GR_D3D_IsOpen() ? End_Frame(present) : false; }

// The room speed, a speed of 0 or less raised to 1 in the room; 60 without one.
int32_t RoomRate() {
    if (g_pCurrentRoom == nullptr) return kDefaultFps;
    if (g_pCurrentRoom->m_speed <= 0) g_pCurrentRoom->m_speed = 1;
    return g_pCurrentRoom->m_speed;
}

// Whole frames per second of a rate above 0: a rate under 1 gives 0 (the
// frame wait then holds each frame for its longest, a second), and a rate
// past the integers the most there are (no wait).
int32_t FpsAsInt(double fps) {
    if (!(fps > 0.0)) return 0;
    if (fps >= 2147483647.0) return 2147483647;
    return static_cast<int32_t>(fps);
}

void EndRunning() { g_EngineFlags.running = false; }

// The pending room code after the frame.
void ActOnRoomCode() {
    const int32_t code = g_PendingRoomCode;
    if (code == ROOM_NONE) return;
    if (code == ROOM_ENDGAME || code == ROOM_ABORTGAME) {
        EndRunning();
        return;
    }
    if (code == ROOM_LOADGAME) {
        g_PendingRoomCode = ROOM_NONE;
        IO_Clear();
        GameApplyQueuedLoad();
        return;
    }
    if (code == ROOM_RESTARTGAME) {
        GameEnd();
        if (!GameStart()) {
            EndRunning();
            return;
        }
        // The new run hears of the pads that are still connected.
        GamePadRestart();
        return;
    }
    if (code >= 0) {
        // A room index that names no room (the room commands check theirs)
        // leaves the current room in place and ends the game.
        const bool exists = Room_Exists(code);
        SwitchRoom(code);
        if (!exists) EndRunning();
        return;
    }
    // No command stores another code: it is dropped.
    DebugConsole->Output("Unknown room code %d ignored\n", code);
    g_PendingRoomCode = ROOM_NONE;
}

}  // namespace

MainLoopLinks g_MainLoopLinks{StartFrameIfOpen, EndFrameIfOpen, Timing_Wait};

void MainLoop_Reset() {
    g_MainLoop = MainLoopState{};
    g_MainLoop.targetFps = kDefaultFps;
    g_MainLoop.frameWait = true;
    g_MainLoop.swapInterval = 1;
    g_MainLoopLinks = MainLoopLinks{StartFrameIfOpen, EndFrameIfOpen, Timing_Wait};
}

int64_t MainLoop_FrameWait(int32_t fps, bool hasRate, int64_t elapsed, float refreshRate, int32_t timingMethod,
                           int32_t defaultSwapInterval, int32_t* swapInterval) {
    // A rate of 0 whole frames (a game speed under 1 frame a second) waits
    // the longest a frame waits: frames a second apart, not as fast as they go.
    float w = fps != 0 ? std::trunc(1000000.0f / static_cast<float>(fps)) : HUGE_VALF;
    w = std::trunc(w - static_cast<float>(elapsed));
    if (w < 0.0f) w = 0.0f;
    if (w > 1000000.0f) w = 1000000.0f;
    int64_t wait = static_cast<int64_t>(w);
    if (timingMethod == 0) {
        *swapInterval = defaultSwapInterval;
        if (hasRate && fps > 0) {
            const float r = refreshRate / static_cast<float>(fps);
            const float lo = std::floor(r), hi = std::ceil(r);
            const float n = (r - lo) <= (hi - r) ? lo : hi;
            const float d = std::fabs(r - n);
            if (d < 0.1f && n <= 4.0f && n >= 1.0f) {
                const int32_t ni = static_cast<int32_t>(n);
                *swapInterval = ni > defaultSwapInterval ? ni : defaultSwapInterval;
                wait = 0;
            }
        }
    }
    return wait;
}

int32_t MainLoopTick() {
    ProfilerFrameBegin();
    // Everything of the tick between the profiler's frame marks.
    std::optional<ProfilerSectionScope> process(std::in_place, kSectionMainloopProcess);
    FrameClock& clock = g_FrameClock;
    int64_t now = Timing_Time();
    if (now < clock.lastFrameEnd) clock.lastFrameEnd = now;
    g_MainLoop.now = now;

    int32_t fps;
    bool hasRate;
    if (g_NewRuntime) {
        Timing_Update(&g_GameTimer);
        if (g_GameTimer.target > 0.0) {
            fps = FpsAsInt(Timing_GetFPS(&g_GameTimer));
            hasRate = true;
        } else {
            fps = kDefaultFps;
            hasRate = false;
        }
    } else {
        fps = RoomRate();
        hasRate = true;
    }
    g_MainLoop.targetFps = fps;
    // display_set_timing_method(0) asks for sleeping only.
    const int32_t timingMethod = g_EngineFlags.sleepTiming ? 1 : g_MainLoop.timingMethod;
    g_MainLoop.wallSeconds = static_cast<double>(time(nullptr));
    g_MainLoop.elapsed = now - clock.lastFrameEnd - (g_ProfilingActive ? ProfilerLastOverhead() : 0);

    int32_t swap = g_MainLoop.swapInterval;
    int64_t wait = 0;
    // The window's wait for the vertical blank (the shell keeps it).
    const int32_t defaultSwap = g_EngineFlags.defaultSwapInterval;
    if (!(g_NewRuntime && g_GameTimer.target <= 0.0)) {
        wait = MainLoop_FrameWait(fps, hasRate, g_MainLoop.elapsed, VBlank_GetRefreshRate(), timingMethod,
                                  defaultSwap, &swap);
    } else if (timingMethod == 0) {
        swap = defaultSwap;
    }
    g_MainLoop.wait = wait;
    // Memory held for a restart or the next game that nothing has reused for
    // a while goes back to the system, in the frame's idle time.
    MemoryManagerGiveBackIdle();
    // The view waits out the vertical blanks of the frame unless frames are
    // paced by sleeping or not waited for at all.
    g_EngineFlags.vblanksPerFrame = 0;
    if (g_MainLoop.frameWait) {
        if (timingMethod == 0) {
            g_MainLoop.swapInterval = swap;
            g_EngineFlags.vblanksPerFrame = swap;
        }
        DebugTimingBegin(0xFF804040u, "TimingWait");
        {
            const ProfilerSectionScope section(kSectionRoomSpeedSync);
            if (g_MainLoopLinks.wait != nullptr) g_MainLoopLinks.wait(wait);
        }
        DebugTimingEnd();
    }

    clock.lastFrameEnd = Timing_Time();
    if (clock.lastFrameEnd < clock.secondStart) clock.secondStart = clock.lastFrameEnd;
    if (clock.lastFrameEnd / 1000000 > clock.secondStart / 1000000) {
        clock.framesLastSecond = static_cast<int32_t>(clock.frameCount);
        clock.frameCount = 1;
        clock.secondStart = clock.lastFrameEnd;
    } else {
        ++clock.frameCount;
    }

    // Audio advances every tick, also while the game is paused.
    SoundTick();
    const int64_t workStart = clock.lastFrameEnd;

    if (!g_EngineFlags.paused) {
        // A reset asked for by display_reset or window_set_fullscreen.
        if (Window_DisplayResetRequested()) {
            Window_ClearDisplayResetRequest();
            if (g_MainLoop.displayResetCountdown == 0) g_MainLoop.displayResetCountdown = 1;
        }
        if (g_MainLoop.displayResetCountdown >= 2) {
            --g_MainLoop.displayResetCountdown;
        } else if (g_MainLoop.displayResetCountdown == 1) {
            if (GR_D3D_IsOpen()) DisplayReset();
            g_MainLoop.displayResetCountdown = 0;
        }
        if (g_MainLoopLinks.startFrame != nullptr) g_MainLoopLinks.startFrame();
        const bool profiled = g_ProfilingActive;
        if (profiled) ProfilerStepBegin();
        DoAStep();
        if (profiled) ProfilerStepEnd();
        // The shown virtual keys go over the frame's drawing.
        if (GR_D3D_IsOpen()) IO_DrawVirtualKeys();
        if (g_MainLoopLinks.endFrame != nullptr) {
            // The view shows the frame only when the device ended it with a
            // request to present.
            const bool present = g_PendingRoomCode == ROOM_NONE && g_DrawEventsEnabled;
            g_EngineFlags.framePresented = g_MainLoopLinks.endFrame(present) && present;
        }
        ActOnRoomCode();
        const int64_t work = Timing_Time() - workStart;
        g_MainLoop.measuredFps = 1000000.0f / static_cast<float>(work > 0 ? work : 1);
        if (PrepareLaunchedGame()) EndRunning();
        if (!g_EngineFlags.running) return kDefaultFps;
    }
    process.reset();
    ProfilerFrameEnd();
    {
        const ProfilerSectionScope section(kSectionTickDebugger);
        Debug_Update();
    }

    if (g_NewRuntime) return FpsAsInt(Timing_GetFPS(&g_GameTimer));
    return RoomRate();
}

float MainLoop_MeasuredFrameRate() { return g_MainLoop.measuredFps; }

int32_t MainLoop_FramesLastSecond() { return g_FrameClock.framesLastSecond; }
