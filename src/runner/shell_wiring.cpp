#include "runner/shell_wiring.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "foundation/console.h"
#include "foundation/io/file_io.h"
#include "foundation/embedded_resources.h"
#include "foundation/io/unzip.h"
#include "foundation/memory_manager.h"
#include "platform/development_download.h"
#include "platform/engine_state.h"
#include "platform/gl_view.h"
#include "platform/paths.h"
#include "platform/shell_window.h"
#include "platform/splash_view.h"
#include "platform/view_input.h"
#include "platform/window_message.h"
#include "runner/game_data_loader.h"
#include "runner/loop/game_end.h"
#include "runner/loop/main_loop.h"
#include "runner/startup.h"
#include "world/command_line.h"
#include "world/header_chunk.h"

namespace {

constexpr uint32_t kOptionEmbeddedSplash = 1u << 16;
constexpr int32_t kEmbeddedSplashItem = 17;

uint32_t LoadGame() {
    // The file the state machine chose (the bundle's, or an unpacked zip's)
    // is the one the loader reads.
    if (g_pGameFileName == nullptr && g_Engine.gameFile[0] != '\0') {
        const size_t n = strlen(g_Engine.gameFile) + 1;
        g_pGameFileName = static_cast<char*>(MM_ALLOC(n));
        memcpy(g_pGameFileName, g_Engine.gameFile, n);
    }
    Runner_Start();
    // The data file's own splash replaces the bundle's.
    if (g_GameHeader.windowFlags & kOptionEmbeddedSplash) {
        Splash_SetData(EmbeddedResources_GetData(kEmbeddedSplashItem), EmbeddedResources_GetSize(kEmbeddedSplashItem));
    }
    return g_GameHeader.windowFlags;
}

// The shell's timer fires far more often than the frame rate: the tick waits
// out the rest of the frame itself.
void Tick() { MainLoopTick(); }

// A zipped game is unpacked into the save area's "game" folder; its data file
// is "assets/game.ios" inside the archive. 1 when it is there, 0 when the
// archive holds none, -1 when the archive cannot be unpacked.
int UnpackGame(const char* archive, char* out, int size) {
    const std::string folder = std::string(GetSaveAreaDirectory()) + "game";
    const std::string assets = folder + "/assets";
    mkdir(folder.c_str(), 0755);
    // What an earlier package left must not pass for this one's game.
    ShellDeleteFile(assets.c_str());
    mkdir(assets.c_str(), 0755);
    DebugConsole->Output("game dir name - %s\n", folder.c_str());
    DebugConsole->Output("assets dir name - %s\n", assets.c_str());
    if (Unzip(archive, folder.c_str(), 0, 0, nullptr) <= 0) return -1;
    const std::string game = assets + "/game.ios";
    if (!IsRegularFile(game.c_str()) || size <= 0 || game.size() >= static_cast<size_t>(size)) return 0;
    memcpy(out, game.c_str(), game.size() + 1);
    Splash_SetFile((assets + "/splash.png").c_str());
    return 1;
}

// The download panel is the only thing on screen before a game sets its
// options; its buttons need the pointer.
void ApplyWindowOptions(uint32_t options) { ShellSetWindowOptions(options | kOptionShowCursor); }

}  // namespace

void ShellWiring_Install() {
    g_EngineCallbacks.parseCommandLine = ParseStartupWords;
    g_EngineCallbacks.load = LoadGame;
    g_EngineCallbacks.start = Runner_Init;
    g_EngineCallbacks.tick = Tick;
    g_EngineCallbacks.end = RunnerEndGame;
    EngineViewLinks& view = g_EngineView;
    view.unpack = UnpackGame;
    view.beginRender = View_BeginRender;
    view.endRender = View_EndRender;
    view.showView = Shell_ShowMainWindow;
    view.updateEvents = View_UpdateEvents;
    // The in-window message box takes the timer's steps while it is up.
    view.messageBoxUp = Message_InMessageMode;
    view.performMessageStep = Message_PerformStep;
    view.applyWindowOptions = ApplyWindowOptions;
    view.toggleFullScreen = Shell_ToggleFullScreen;
    // now stays the machine's own steady clock.
    // Without a game file of its own, the bundle downloads one.
    DevelopmentDownload_Link(g_EngineDownload);
}
