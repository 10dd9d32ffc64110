// The runner program. It runs from an application bundle
//   <Name>.app/Contents/{MacOS/runner, Resources/game.ios, Info.plist}
// or from anywhere with "-game FILE". "-headless" needs no display server:
// it starts the game's first room and exits.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "value/abi/runtime_error.h"
#include "foundation/console.h"
#include "foundation/io/file_io.h"
#include "graphics/frame.h"
#include "graphics/gl/gl_device.h"
#include "platform/bundle.h"
#include "platform/engine_state.h"
#include "platform/game_name.h"
#include "platform/input_recording.h"
#include "platform/paths.h"
#include "platform/process_signals.h"
#include "platform/reachability.h"
#include "platform/shell_window.h"
#include "platform/splash_view.h"
#include "world/command_line.h"
#include "runner/room_start.h"
#include "runner/shell_wiring.h"
#include "runner/startup.h"
#ifdef RUNNER_COMPILED_GAME
#include "programs/compiled_game.h"
#endif

namespace {

const char kUsage[] =
    "usage: runner -game FILE [-headless] [-debugoutput FILE] [-output FILE] [-noerrors] [-noaudio] ...\n"
    "   or: <Name>.app/Contents/MacOS/runner [options]   (runs <Name>.app/Contents/Resources/game.ios)\n"
    "  -game FILE          the game data file to run (a .zip holds assets/game.ios);\n"
    "                      default: Contents/Resources/game.ios of the program's bundle; a bundle\n"
    "                      without one downloads GameAssetsMac.zip from the development machine\n"
    "                      named in the save area's UserDefaults.ini\n"
    "  -headless           no window and no dialogs: start the first room, then exit\n"
    "  -debugoutput FILE   write the start-up log and the game's debug output to FILE\n"
    "  -output FILE        write the game's output to FILE\n"
    "  -playback FILE      replay the keyboard and mouse input recorded by -record FILE\n"
    "  -help, --help       print this text\n";

bool AskedForHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-help") == 0 || strcmp(argv[i], "--help") == 0) return true;
    }
    return false;
}

// Why the game file given with -game cannot be played, or nothing when it can
// be read.
std::string GameFileProblem(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return "does not exist";
        return std::string("cannot be read: ") + strerror(errno);
    }
    if (S_ISDIR(st.st_mode)) return "is a folder, not a game data file";
    if (!S_ISREG(st.st_mode)) return "is not a file";
    if (access(path, R_OK) != 0) return std::string("cannot be read: ") + strerror(errno);
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    if (AskedForHelp(argc, argv)) {
        fputs(kUsage, stdout);
        return 0;
    }
#ifdef RUNNER_COMPILED_GAME
    // A program built with a compiled game runs it, and only when complete.
    if (!CompiledGame_Prepare()) return 1;
#endif
    Process_InstallSignalHandling();
    Runner_SetProcessArguments(argc, argv);
    // The machine description reads these for the rest of the process.
    Bundle_KeepIdentity();
    ShellWiring_Install();
    Engine_HandOverCommandLine(argc, argv);
    // "-record" and "-playback" share one file name; playback wins when both
    // are given.
    if (g_CommandLine.record) IO_SetRecordFile(g_CommandLine.recordFileName);
    if (g_CommandLine.playback) IO_SetPlaybackFile(g_CommandLine.recordFileName);
    DebugConsole->Output("Data path = <%s>\n", GetSaveDirectory());

    const char* requested = g_CommandLine.gameFileName;
    if (requested != nullptr && requested[0] != '\0') {
        const std::string problem = GameFileProblem(requested);
        if (!problem.empty()) {
            // A mistyped path is not a bundle without a game: the game named
            // is missing, and no download from the development machine
            // would bring it.
            fprintf(stderr, "Unable to find game!!\nrunner: the game file \"%s\" %s\n", requested, problem.c_str());
            fputs(kUsage, stderr);
            return 1;
        }
    } else {
        const char* resources = GetBundleResourceDirectory();
        if (resources[0] == '\0') {
            fputs("runner: not inside an application bundle and no -game FILE given\n", stderr);
            fputs(kUsage, stderr);
            return 1;
        }
        const std::string bundled = std::string(resources) + "game.ios";
        // Windowed, the bundle then downloads its game from the development
        // machine; -headless shows no download panel.
        if (!IsRegularFile(bundled.c_str()) && g_SwitchHeadless) {
            fprintf(stderr,
                    "Unable to find game!!\nrunner: there is no game: the bundle holds no game data file (%s) and "
                    "-headless downloads none; give one with -game FILE\n",
                    bundled.c_str());
            fputs(kUsage, stderr);
            return 1;
        }
    }
    // The bundle's display name until the game names itself.
    PropagateGameName(nullptr);
    Reachability_CheckAtLaunch();
    if (g_SwitchHeadless) {
        // No event loop answers a terminate request here.
        Process_RestoreDefaultTermination();
        // A zipped game is not unpacked without the state machine.
        Engine_StartGame(requested);
        if (g_Engine.state != kStateLoad) {
            fputs("runner: -headless runs a game data file, not a zipped game\n", stderr);
            return 1;
        }
        // Both phases at once; entering the first room ends the process.
        g_EngineCallbacks.load();
        if (!g_EngineFlags.startFailed) Runner_Init();
        return g_EngineFlags.running && !g_EngineFlags.startFailed ? 0 : 1;
    }
    // A window needs a display server; without one the game would run
    // unseen.
    std::string noDisplay;
    if (!Shell_StartVideo(&noDisplay)) {
        fprintf(stderr, "runner: no display to show the game's window on (%s); -headless runs without one\n",
                noDisplay.c_str());
        return 1;
    }
    if (GetBundleResourceDirectory()[0] != '\0') {
        Splash_SetFile((std::string(GetBundleResourceDirectory()) + "splash.png").c_str());
    }
    Engine_StartGame(requested);
    Engine_Run();
    // The device, the window and its context go while all they use is still
    // there, not among the process's exit handlers.
    if (GR_D3D_IsOpen()) {
        GR_OpenGL_Shutdown();
        GR_D3D_End();
    }
    Shell_DestroyMainWindow();
    // A game an error ended exits as one that failed.
    return g_EngineFlags.startFailed || g_ErrorAborted ? 1 : 0;
}
