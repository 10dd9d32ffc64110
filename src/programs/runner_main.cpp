// The runner program: runs the game data file named by "-game". "-headless"
// needs no display server: it starts the game's first room and exits.
#include <cstdio>

#include "code/runtime_error.h"
#include "platform/engine_state.h"
#include "runner/command_line.h"
#include "runner/header_chunk.h"
#include "runner/loop/game_end.h"
#include "runner/loop/main_loop.h"
#include "runner/room_start.h"
#include "runner/startup.h"

namespace {

const char kUsage[] =
    "usage: runner -game FILE [-headless] [-debugoutput FILE] [-output FILE] [-noerrors] [-noaudio] ...\n"
    "  -game FILE          the game data file to run\n"
    "  -headless           no window and no dialogs: start the first room, then exit\n"
    "  -debugoutput FILE   write the start-up log and the game's debug output to FILE\n"
    "  -output FILE        write the game's output to FILE\n";

uint32_t LoadGame() {
    Runner_Start();
    return g_GameHeader.windowFlags;
}

// The shell's timer fires far more often than the frame rate: the tick waits
// out the rest of the frame itself.
void Tick() { MainLoopTick(); }

}  // namespace

int main(int argc, char** argv) {
    Runner_SetProcessArguments(argc, argv);
    g_EngineCallbacks.parseCommandLine = ParseStartupOptions;
    g_EngineCallbacks.load = LoadGame;
    g_EngineCallbacks.start = Runner_Init;
    g_EngineCallbacks.tick = Tick;
    g_EngineCallbacks.end = RunnerEndGame;
    Engine_HandOverCommandLine(argc, argv);

    if (g_CommandLine.gameFileName == nullptr || g_CommandLine.gameFileName[0] == '\0') {
        fputs(kUsage, stderr);
        return 1;
    }
    if (g_SwitchHeadless) {
        // Both phases at once; entering the first room ends the process.
        Runner_Start();
        Runner_Init();
        return g_EngineFlags.running ? 0 : 1;
    }
    Engine_StartGame(g_CommandLine.gameFileName);
    Engine_Run();
    return 0;
}
