// Shared set-up of the main loop tests: a game written by the data writer,
// loaded and started in-process (no window, no device), whose compiled units
// log what ran; ticks of the main loop without waiting.
#pragma once
#include <string>
#include <vector>

#include "world/pending_room.h"
#include "vm/script.h"
#include "platform/engine_state.h"
#include "room/room.h"
#include "room/room_table.h"
#include "runner/loop/main_loop.h"
#include "runner/loop/room_switch.h"
#include "runner/loop/step.h"
#include "runner/loop/timeline.h"
#include "runner/object_test_support.h"
#include "runner/room_start.h"
#include "runner/startup.h"

namespace loop_test {

using datafile::GameRoom;
using datafile::GameTimeline;
using datafile::ObjectEvent;
using datafile::RoomInstance;

using object_test::At;

inline std::vector<std::string>& Phases() {
    static std::vector<std::string> phases;
    return phases;
}
inline void RecordPhase(const char* phase) { Phases().push_back(phase); }

inline void NoWait(int64_t) {}

class LoopTest : public object_test::ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        Phases().clear();
        RoomStart_SetHeadlessExit(nullptr);
        MainLoop_Reset();
        g_MainLoopLinks = MainLoopLinks{nullptr, nullptr, NoWait};
        g_DrawEventsEnabled = false;  // no device: the frames are not drawn
        g_StepCounter = 0;
    }
    void TearDown() override {
        Step_SetPhaseObserver(nullptr);
        RoomArray_Free();
        CarriedInstances_Free();
        Room_Free();
        TimeLine_Free();
        MainLoop_Reset();
        g_DrawEventsEnabled = true;
        g_EngineFlags.running = false;
        g_EngineFlags.paused = false;
        g_EngineFlags.defaultSwapInterval = 1;
        g_RoomChangeDone = false;
        g_PendingRoomCode = ROOM_NONE;
        ObjectTest::TearDown();
    }
    // Loads the writer's game, prepares objects and timelines and starts the
    // first room, as entering the main loop does.
    bool Start() {
        if (!LoadGame()) return false;
        g_SwitchHeadless = false;
        g_SwitchNoErrors = true;  // errors reach the log, no window
        if (!Script_Prepare() || !Object_Prepare() || !TimeLine_Prepare()) return false;
        g_EngineFlags.running = true;
        return GameStart();
    }
    static int32_t Tick() { return MainLoopTick(); }
    // Units run since the last call, with their selves.
    std::vector<std::pair<int, int32_t>> Take() {
        std::vector<std::pair<int, int32_t>> out;
        for (const object_test::UnitRun& r : object_test::Runs()) out.push_back({r.unit, r.self});
        object_test::Runs().clear();
        return out;
    }
    std::vector<int> TakeUnits() {
        std::vector<int> out;
        for (const auto& [unit, self] : Take()) out.push_back(unit);
        return out;
    }
    static int ActiveCount() {
        int n = 0;
        if (g_pCurrentRoom == nullptr) return 0;
        for (CInstance* i = g_pCurrentRoom->m_lists.activeFirst; i != nullptr; i = i->m_pNext) ++n;
        return n;
    }
    GameRoom Room(const std::string& name, std::vector<RoomInstance> instances = {}, bool persistent = false) {
        GameRoom r;
        r.name = name;
        r.instances = std::move(instances);
        r.persistent = persistent;
        return r;
    }
};

}  // namespace loop_test
