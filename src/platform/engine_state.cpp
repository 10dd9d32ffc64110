/*
 * Carries one program run from the choice of a game file to the end of the process, as a numbered
 * state in g_Engine that moves on a little with each step. Engine_StartGame picks the first state;
 * Engine_Run then pumps events, fires a step and idles until the state is kStateTerminate. A step
 * does the work of the current state and usually names the next one, which runs on the following
 * step. The runner core, the view and the download are reached through the global link tables, so
 * these have to be filled in before the first step.
 */
#include "platform/engine_state.h"

#include <strings.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/console.h"
#include "foundation/io/file_io.h"
#include "foundation/mutex.h"
#include "foundation/timing.h"
#include "platform/bundle.h"
#include "platform/event_pump.h"
#include "platform/paths.h"
#include "platform/shell_window.h"
#include "platform/view_input.h"
#include "world/command_line.h"

EngineCallbacks g_EngineCallbacks{};
EngineRunnerFlags g_EngineFlags{};
EngineViewLinks g_EngineView{};
EngineDownloadLinks g_EngineDownload{};
EngineMachine g_Engine{};

namespace {

// Tested against the word the load callback returns, so it has no effect before Load has run.
constexpr uint32_t kOptionStartFullScreen = 1u << 0;

bool s_commandLineHandedOver = false;

double SteadyNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Entry times and retry times are both readings of this clock and only differences count. Changing
// the now link between two readings would make them incomparable.
double Now() { return g_EngineView.now != nullptr ? g_EngineView.now() : SteadyNow(); }

void SetGameFile(const char* path) {
    strncpy(g_Engine.gameFile, path, sizeof(g_Engine.gameFile) - 1);
    // strncpy writes no terminator when the path fills the space, so a path of 4096 bytes or more
    // is cut to 4095 and ended here.
    g_Engine.gameFile[sizeof(g_Engine.gameFile) - 1] = '\0';
}

void BeginRender(bool splash) {
    if (g_EngineView.beginRender != nullptr) g_EngineView.beginRender(splash);
}

void EndRender(bool flip) {
    if (g_EngineView.endRender != nullptr) g_EngineView.endRender(flip);
}

// The end callback may set startPending, so a caller that has to choose between a next game and
// termination reads the flag after this call.
void CallEnd() {
    if (g_EngineCallbacks.end != nullptr) g_EngineCallbacks.end();
}

// A next game (the "-exit" game, or one launched by the game that ended) is
// loaded from its own command line: the start state alone would run the
// second start-up phase of a game that was never read. The file chosen for
// the first game is not the next one's.
void StartNextGame() {
    g_Engine.gameFile[0] = '\0';
    Engine_EnterState(kStateLoad);
    g_EngineFlags.playerRestarted = true;
}

void NextGameOrTerminate() {
    if (g_EngineFlags.startPending) {
        StartNextGame();
    } else {
        Engine_EnterState(kStateTerminate);
    }
}

void SetDownloadMessage(const char* text) {
    if (g_EngineDownload.setMessage != nullptr) g_EngineDownload.setMessage(text);
}

// Back to state 0, which tries again once the wait has passed.
void RetryDownloadLater() {
    // Counted before the delay is worked out, so the first failure waits 1 s, the second 2 s and
    // the third 4 s. A second failure at time 100 sets downloadRetryAt to 102.
    ++g_Engine.downloadFailures;
    const double delay = Engine_DownloadRetryDelay(g_Engine.downloadFailures);
    g_Engine.downloadRetryAt = Now() + delay;
    DebugConsole->Output("The download is tried again in %.0f s\n", delay);
    Engine_EnterState(kStateDownload);
}

// Serves two sources, told apart by whether gameFile is empty. A downloaded archive that fails
// goes back to state 0 and is fetched anew; one given to the program ends the process.
void Unpack() {
    // No game file of its own: the archive is the one just downloaded.
    const bool downloaded = g_Engine.gameFile[0] == '\0';
    // No separator is put in before "game", so the directory has to end with its own slash for the
    // folder to lie inside it.
    std::string folder = std::string(GetSaveAreaDirectory()) + "game";
    std::string archive = downloaded ? folder + "/GameAssetsMac.zip" : g_Engine.gameFile;
    DebugConsole->Output("game name - %s\n", archive.c_str());
    char found[4096] = {0};
    const int result =
        g_EngineView.unpack != nullptr ? g_EngineView.unpack(archive.c_str(), found, sizeof(found)) : -1;
    // A result of 1 with an empty path is not enough: it falls through to the failure branches and
    // is reported as an archive without a game.
    if (result > 0 && found[0] != '\0') {
        // From here on gameFile names the unpacked game, no longer the archive.
        SetGameFile(found);
        Shell_SetGameFilePath(found);
        if (g_EngineDownload.finish != nullptr) g_EngineDownload.finish();
        Engine_EnterState(kStateLoad);
        return;
    }
    if (!downloaded) {
        // A zipped game given to the program is not fetched again: no
        // download would replace it, so the same archive would fail forever.
        const char* why = result < 0 ? "cannot be unpacked" : "holds no assets/game.ios";
        DebugConsole->Output("The zipped game %s %s\n", archive.c_str(), why);
        fprintf(stderr, "runner: the zipped game \"%s\" %s\n", archive.c_str(), why);
        g_EngineFlags.startFailed = true;
        Engine_EnterState(kStateTerminate);
        return;
    }
    const char* message = result < 0 ? "Error on Expand, will retry..." : "Not an iOS package, will retry...";
    DebugConsole->Output("%s\n", message);
    SetDownloadMessage(message);
    RetryDownloadLater();
}

void Load() {
    g_Engine.options = g_EngineCallbacks.load != nullptr ? g_EngineCallbacks.load() : 0;
    // The load callback reports failure through this flag, not through its return value. The end
    // callback is then called although start never was, so it has to cope with a half-loaded game.
    if (g_EngineFlags.startFailed) {
        // Not a game: no splash, the process ends.
        CallEnd();
        Engine_EnterState(kStateTerminate);
        return;
    }
    if ((g_Engine.options & kOptionStartFullScreen) && g_EngineView.toggleFullScreen != nullptr) {
        g_EngineView.toggleFullScreen();
    }
    Engine_EnterState(kStateSplashWait);
}

void Start() {
    // Cleared before the start callback, so that a true value seen later means that a next game
    // was prepared.
    g_EngineFlags.startPending = false;
    // Entered first, so that the start-up already sees the running state.
    Engine_EnterState(kStateRunning);
    BeginRender(false);
    EndRender(false);
    if (g_EngineCallbacks.start != nullptr) g_EngineCallbacks.start();
    // The start callback has to leave running set. It is false after Engine_Reset, so a start that
    // does not set it ends the process here.
    if (!g_EngineFlags.running) {
        CallEnd();
        Engine_EnterState(kStateTerminate);
    }
}

void Tick() {
    // Engine_PerformStep set this to true before the tick; it is taken back so that the frame is
    // flipped only when the tick reports having drawn one.
    g_EngineFlags.framePresented = false;
    bool paused = g_EngineFlags.paused;
    bool single = g_Engine.singleStep;
    // A single step lifts the pause for one tick. The earlier value is put back below, over
    // whatever the tick itself wrote to paused.
    if (single) g_EngineFlags.paused = false;
    if (g_EngineView.updateEvents != nullptr) {
        g_EngineView.updateEvents();
    } else {
        View_UpdateEvents();
    }
    if (g_EngineCallbacks.tick != nullptr) g_EngineCallbacks.tick();
    if (!g_EngineFlags.running) {
        CallEnd();
        NextGameOrTerminate();
    }
    if (single) {
        g_Engine.singleStep = false;
        g_EngineFlags.paused = paused;
    }
}

// The running game's tick waits out its own frame. The splash is drawn as
// often as a display shows frames; a minimised window, which runs no steps,
// is looked at again a frame later; the other states only wait briefly.
void IdleBetweenSteps() {
    // One sixtieth of a second, in microseconds.
    constexpr int64_t kFrameMicros = 16667;
    const int32_t state = g_Engine.state;
    if (g_Engine.minimised || (state >= kStateSplashWait && state <= kStateSplashHold)) {
        Timing_Sleep(kFrameMicros);
    } else if (state != kStateRunning) {
        Sleep_ms(1);
    }
}

}  // namespace

// The callbacks and link tables are left as they are; only the machine, the flags and the
// command-line latch start afresh.
void Engine_Reset() {
    g_Engine = EngineMachine{};
    g_EngineFlags = EngineRunnerFlags{};
    g_EngineFlags.startPending = true;
    g_EngineFlags.vblanksPerFrame = 1;
    g_EngineFlags.defaultSwapInterval = 1;
    g_Engine.stateEntered = Now();
    s_commandLineHandedOver = false;
}

// Gives the flags their start values before main, without Engine_Reset having been called. The
// three values have to match the ones set there.
static struct EngineInit {
    EngineInit() {
        g_EngineFlags.startPending = true;
        g_EngineFlags.vblanksPerFrame = 1;
        g_EngineFlags.defaultSwapInterval = 1;
    }
} s_engineInit;

void Engine_HandOverCommandLine(int argc, const char* const* argv) {
    if (s_commandLineHandedOver) return;
    // Set even when no parser is installed, so parseCommandLine has to be in place before the
    // first call.
    s_commandLineHandedOver = true;
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i > 0) line += ' ';
        line += CommandLine_QuoteWord(argv[i], true) + " ";
    }
    DebugConsole->Output("Command Line = %s\n", line.c_str());
    // The words themselves: the joined text is only for the log.
    if (g_EngineCallbacks.parseCommandLine != nullptr) g_EngineCallbacks.parseCommandLine(argc, argv);
}

void Engine_StartGame(const char* gameFilePath) {
    g_Engine.gameFile[0] = '\0';
    std::string candidate;
    if (gameFilePath != nullptr && gameFilePath[0] != '\0') {
        candidate = gameFilePath;
    } else if (GetBundleResourceDirectory()[0] != '\0') {
        candidate = std::string(GetBundleResourceDirectory()) + "game.ios";
    }
    if (IsRegularFile(candidate.c_str())) {
        DebugConsole->Output("requested file - %s\n", candidate.c_str());
        SetGameFile(candidate.c_str());
        const char* dot = strrchr(candidate.c_str(), '.');
        const char* slash = strrchr(candidate.c_str(), '/');
        // The dot must come after the last slash: in "/data/v1.zip/game" it belongs to a folder,
        // so the file is loaded directly. Case is ignored, so "GAME.ZIP" is unpacked.
        if (dot != nullptr && (slash == nullptr || dot > slash) && strcasecmp(dot + 1, "zip") == 0) {
            Engine_EnterState(kStateUnpack);
        } else {
            Shell_SetGameFilePath(candidate.c_str());
            Engine_EnterState(kStateLoad);
        }
        return;
    }
    Engine_EnterState(kStateDownload);
    if (g_EngineView.applyWindowOptions != nullptr) g_EngineView.applyWindowOptions(g_Engine.options);
}

double Engine_DownloadRetryDelay(int32_t failures) {
    if (failures <= 1) return 1.0;
    return failures == 2 ? 2.0 : 4.0;
}

void Engine_RestartDownload() {
    if (g_EngineDownload.cancel != nullptr) g_EngineDownload.cancel();
    g_Engine.downloadFailures = 0;
    // Zero lies in the past for the clock, so state 0 does not sit out a wait left over from
    // earlier failures.
    g_Engine.downloadRetryAt = 0.0;
    Engine_EnterState(kStateDownload);
}

// Entering a state again also restarts its time, which Engine_BeenInStateForSecs measures from.
void Engine_EnterState(int32_t state) {
    g_Engine.state = state;
    g_Engine.stateEntered = Now();
}

bool Engine_BeenInStateForSecs(float seconds) {
    return Now() - g_Engine.stateEntered >= static_cast<double>(seconds);
}

void Engine_PerformStep() {
    if (g_Engine.state == kStateTerminate) return;
    // Taken before the state's work, as is begun below. The step that unpacks a game therefore
    // still calls panelStep once, after finish.
    const bool downloadState = g_Engine.state <= kStateDownloadFailed;
    // True for running, quitting and later states. No state has the number 10, and kStateStart (9)
    // stays outside because Start begins and ends its own frame.
    bool begun = g_Engine.state >= 10;
    if (begun) {
        g_EngineFlags.framePresented = true;
        BeginRender(false);
    }
    // An open message box holds the machine in its state, but the state's time goes on counting.
    if (g_EngineView.messageBoxUp != nullptr && g_EngineView.messageBoxUp()) {
        if (g_EngineView.performMessageStep != nullptr) g_EngineView.performMessageStep();
    } else {
        switch (g_Engine.state) {
            case kStateDownload:
                // When start returns false the state stays 0 and the next step asks again; no
                // failure is counted.
                if (Now() >= g_Engine.downloadRetryAt && g_EngineDownload.start != nullptr &&
                    g_EngineDownload.start()) {
                    Engine_EnterState(kStateDownloading);
                }
                break;
            case kStateDownloading: {
                // The client's news arrive on this thread, one look a step.
                const int news = g_EngineDownload.poll != nullptr ? g_EngineDownload.poll() : 0;
                if (news > 0) Engine_EnterState(kStateDownloaded);
                if (news < 0) Engine_EnterState(kStateDownloadFailed);
                break;
            }
            case kStateDownloaded:
                // A whole package ends the row of failures, so if unpacking it then fails, that
                // counts as the first and waits 1 s.
                g_Engine.downloadFailures = 0;
                SetDownloadMessage("Downloaded: Expanding...");
                // Unpacking is left to the next step, so that panelStep can show the message at
                // the end of this one before the archive is worked on.
                Engine_EnterState(kStateUnpack);
                break;
            case kStateUnpack:
                Unpack();
                break;
            case kStateDownloadFailed:
                RetryDownloadLater();
                break;
            case kStateLoad:
                Load();
                break;
            case kStateSplashWait:
                if (Engine_BeenInStateForSecs(0.2f)) {
                    // The first splash frame is drawn before the view is shown, so the view does
                    // not appear without it.
                    BeginRender(true);
                    EndRender(false);
                    if (g_EngineView.showView != nullptr) g_EngineView.showView();
                    Engine_EnterState(kStateSplashShown);
                }
                break;
            case kStateSplashShown:
                BeginRender(true);
                EndRender(false);
                if (Engine_BeenInStateForSecs(0.2f)) Engine_EnterState(kStateSplashHold);
                break;
            case kStateSplashHold:
                // Counted from the entry to this state. With the two earlier waits, the game
                // starts at least 0.2 + 0.2 + 3.0 = 3.4 s after loading.
                if (Engine_BeenInStateForSecs(3.0f)) {
                    BeginRender(false);
                    EndRender(false);
                    Engine_EnterState(kStateStart);
                } else {
                    BeginRender(true);
                    EndRender(false);
                }
                break;
            case kStateStart:
                Start();
                break;
            case kStateRunning:
                Tick();
                break;
            case kStateQuitting:
                // Engine_RequestQuit left the end callback to this step, where it runs inside a
                // begun frame.
                CallEnd();
                if (g_EngineFlags.launchedByGame || g_EngineFlags.startPending) StartNextGame();
                break;
            default:
                break;
        }
    }
    if (downloadState && g_EngineDownload.panelStep != nullptr) g_EngineDownload.panelStep();
    // Every frame begun is ended, also when the step left the running states
    // for the next game's start.
    if (begun && g_Engine.contextCreated) EndRender(g_EngineFlags.framePresented);
}

void Engine_PresentFrameNow() {
    if (g_Engine.state != kStateRunning || !g_Engine.contextCreated) return;
    // Closes the frame that Engine_PerformStep began and opens another, which that step's own
    // EndRender closes. Begin and end stay paired.
    EndRender(true);
    BeginRender(false);
}

bool Engine_TimerFire() {
    if (!g_Engine.minimised) Engine_PerformStep();
    return g_Engine.state != kStateTerminate;
}

bool Engine_RequestQuit() {
    if (g_Engine.state < kStateStart) {
        // Nothing has started yet: a quit during loading or the splash ends
        // the process, it does not start the game.
        g_EngineFlags.running = false;
        g_Engine.state = kStateTerminate;
        return true;
    }
    if (g_EngineFlags.launchedByGame || g_EngineFlags.startPending) {
        g_EngineFlags.running = false;
        // Written directly, without a new entry time; neither quitting nor terminating is timed.
        g_Engine.state = kStateQuitting;
        return false;
    }
    // A cleared flag means the game has already ended, so the guard keeps the end callback from
    // running a second time.
    if (g_EngineFlags.running) {
        g_EngineFlags.running = false;
        CallEnd();
    }
    g_Engine.state = kStateTerminate;
    return true;
}

void Engine_Run() {
    while (g_Engine.state != kStateTerminate) {
        if (!Shell_PumpEvents()) {
            // The request stays set until cleared. Left standing, it would be taken again on the
            // next pass and quit the next game too.
            Shell_ClearQuitRequest();
            if (Engine_RequestQuit()) break;
        }
        // Read after the events and before the step, so a window minimised in this pass already
        // skips its step.
        g_Engine.minimised = Shell_IsMinimised();
        if (!Engine_TimerFire()) break;
        IdleBetweenSteps();
    }
}
