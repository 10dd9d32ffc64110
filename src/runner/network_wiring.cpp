/*
 * Gives the debugger link, the profiler and Steam small functions that answer for the game and its
 * loop, so they reach the runner through tables of function pointers. NetworkWiring_Install fills
 * these tables and then installs the debugger, and NetworkWiring_GameEnd shuts the network and
 * Steam down after the profile is written. Steam can also be started from here, with an id read
 * from the bundle's property list.
 */
#include "runner/network_wiring.h"

#include <cstdio>
#include <string>

#include "builtins/misc/os_info.h"
#include "foundation/timing.h"
#include "net/debugger/debug_io.h"
#include "net/debugger/debug_link.h"
#include "net/profiler/profiler.h"
#include "net/sockets/network_table.h"
#include "net/steam/steam_core.h"
#include "platform/bundle.h"
#include "platform/paths.h"
#include "foundation/io/file_io.h"
#include "foundation/memory_manager.h"
#include "platform/engine_state.h"
#include "platform/event_pump.h"
#include "room/room_table.h"
#include "world/command_line.h"
#include "runner/game_data_loader.h"
#include "runner/loop/main_loop.h"
#include "runner/loop/timeline.h"
#include "runner/room_start.h"
#include "runner/startup.h"
#include "vm/code_object.h"
#include "vm/interpreter/vm_buffer.h"
#include "world/event/event.h"
#include "world/header_chunk.h"

namespace {

constexpr uint32_t kScriptsStartRoomFlag = 1u << 15;

void StartFirstRoom() { RoomStart(Room_First(), true); }
// The window's events while the debugger holds the game; a quit request stays
// noted for the shell's own loop.
void ProcessMessages() { Shell_PumpEvents(); }
bool ScriptsOwnRoomStart() { return (g_GameHeader.windowFlags & kScriptsStartRoomFlag) != 0; }
void SetFramePacing(bool on) { g_MainLoop.frameWait = on; }
float FrameRate() { return static_cast<float>(g_FrameClock.framesLastSecond); }
int32_t FramesLastSecond() { return g_FrameClock.framesLastSecond; }
ZRObjectBase* GlobalObject() { return g_pGlobalObject; }
int32_t OsType() { return static_cast<int32_t>(OS_GetType()); }
const char* GameFile() { return g_pGameFileName; }
const char* ExecutablePath() { return GetExecutablePath(); }

// The reply is the timeline count, then per timeline its name and moment count, then per moment
// the step, the code index and the address of the code's buffer. An empty slot is still written,
// as "<undefined>" with 0 moments, so positions in the reply match table indices.
void WriteTimelines(IBuffer* reply) {
    const int32_t count = TimeLine_Count();
    DebugWriteU32(reply, static_cast<uint32_t>(count > 0 ? count : 0));
    for (int32_t i = 0; i < count; ++i) {
        const CTimeLine* timeline = TimeLine_Get(i);
        DebugWriteCountedString(reply, TimeLine_GetName(i));
        const int32_t moments = timeline != nullptr ? timeline->GetMomentCount() : 0;
        DebugWriteU32(reply, static_cast<uint32_t>(moments));
        for (int32_t m = 0; m < moments; ++m) {
            // Script references and empty actions give a null event; they go out as code index
            // 0xFFFFFFFF and address 0.
            const CEvent* event = CTimeLine::EventOf(timeline->GetEvent(m));
            const CCode* code = event != nullptr ? event->m_pCode : nullptr;
            DebugWriteU32(reply, static_cast<uint32_t>(timeline->GetMomentTime(m)));
            DebugWriteU32(reply, static_cast<uint32_t>(code != nullptr ? code->m_index : -1));
            DebugWriteU64(reply, code != nullptr && code->m_pVM != nullptr
                                     ? reinterpret_cast<uintptr_t>(code->m_pVM->m_pBuffer)
                                     : 0);
        }
    }
}

}  // namespace

void NetworkWiring_Install() {
    g_NetworkDebug = g_CommandLine.networkDebug;
    // The hooks are matched by position. Some share a signature, such as StartFirstRoom and
    // ProcessMessages, so swapping them would still compile.
    g_DebugRunnerHooks = DebugRunnerHooks{StartFirstRoom,      ProcessMessages, SetFramePacing, FrameRate,
                                          FramesLastSecond,    ScriptsOwnRoomStart, GlobalObject, OsType,
                                          WriteTimelines};
    g_ProfilerNames = ProfilerNames{GameFile, OsType};
    g_SteamPaths = SteamPaths{ExecutablePath, GameFile};
    // Comes last, so whatever it starts finds the switch and the tables already set.
    Debug_Install();
}

void NetworkWiring_GameEnd() {
    ProfilerDumpAtEnd();
    Network_Shutdown();
    Steam_Shutdown();
}

void NetworkWiring_StartSteamFromBundle() {
    static bool s_done = false;
    if (s_done) return;
    // Set before the work, so a failed attempt is not repeated either.
    s_done = true;
    const std::string plist = std::string(GetBundleContentsDirectory()) + "Info.plist";
    // Without a directory the path would be a bare "Info.plist", looked up in the current
    // directory.
    if (GetBundleContentsDirectory()[0] == '\0') return;
    FILE* f = std::fopen(plist.c_str(), "rb");
    if (f == nullptr) return;
    std::string text;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof(chunk), f)) > 0;) text.append(chunk, n);
    std::fclose(f);
    char* id = Bundle_ReadPlistString(text.data(), text.size(), "ZRMacSteamId");
    if (id == nullptr) return;
    MacAppSteamInit(id);
    MM_FREE(id);
}
