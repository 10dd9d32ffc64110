// The shell's engine state machine: find the game file, load it, show the
// splash, start the game, run one main-loop tick per step, end the game and
// the process. It reaches the runner core only through five callbacks and the
// runner flags below, so that it runs (and is tested) without one.
#pragma once
#include <cstdint>

enum EngineState : int32_t {
    kStateDownload = 0,     // no game file
    kStateDownloading = 1,
    kStateDownloaded = 2,
    kStateUnpack = 3,
    kStateDownloadFailed = 4,
    kStateLoad = 5,
    kStateSplashWait = 6,
    kStateSplashShown = 7,
    kStateSplashHold = 8,
    kStateStart = 9,
    kStateRunning = 11,
    kStateQuitting = 12,
    kStateTerminate = 13,
};

// The runner core as the state machine sees it.
struct EngineCallbacks {
    // The process arguments, one word each.
    void (*parseCommandLine)(int32_t count, const char* const* words);
    // First phase: read the header and initialise; returns the option word.
    uint32_t (*load)();
    // Second phase: graphics, input, interpreter, game start.
    void (*start)();
    // One main-loop tick.
    void (*tick)();
    // Room end and game end events, release of the game. Sets startPending
    // when a next game has been prepared.
    void (*end)();
};

// Flags the runner core owns; the callbacks read and write them here.
struct EngineRunnerFlags {
    bool running;          // cleared when the game has ended
    bool paused;
    bool startPending;     // true at process start; a next game is prepared
    bool launchedByGame;   // started with "-exit" by another game
    bool playerRestarted;  // set whenever a next game is started
    bool framePresented;   // the tick drew a frame to be shown
    // Vertical blanks the view waits for before it shows the frame, chosen by
    // the tick: 0 when the tick paces frames by sleeping.
    int32_t vblanksPerFrame;
    // display_set_timing_method(0): frames are paced by sleeping only, never
    // by vertical blanks (off by default: blanks are counted).
    bool sleepTiming;
    // The vertical blanks a frame waits for at least when the tick paces by
    // blanks: 1 with the wait for the vertical blank (option bit 1,
    // display_reset), 0 without, so that a game asking for more frames than
    // the display shows gets them.
    int32_t defaultSwapInterval;
    // The game could not be loaded or prepared: the process ends with 1.
    bool startFailed;
};

// What the state machine asks of the view and the shell; unset entries do
// nothing (updateEvents defaults to the view's input latch).
struct EngineViewLinks {
    void (*beginRender)(bool drawSplash);
    void (*endRender)(bool flip);
    void (*showView)();
    void (*updateEvents)();
    bool (*messageBoxUp)();
    void (*performMessageStep)();
    // Unpacks a zip game file into the save area; the found "game.ios" path
    // goes to out (size bytes). 1 when it was found, 0 when the archive holds
    // none, -1 when the archive could not be unpacked.
    int (*unpack)(const char* archive, char* out, int size);
    void (*applyWindowOptions)(uint32_t options);
    void (*toggleFullScreen)();
    // Seconds on a steady clock.
    double (*now)();
};

// The development download (states 0 to 4) as the state machine drives it;
// unset entries do nothing.
struct EngineDownloadLinks {
    // State 0, one attempt: true when a download has started.
    bool (*start)();
    // State 1: 0 while the download runs, 1 once the package is whole, -1
    // when it failed (the panel shows why).
    int (*poll)();
    // Stops a running download.
    void (*cancel)();
    // The panel's message.
    void (*setMessage)(const char* text);
    // A game was found: the panel (and its settings) go.
    void (*finish)();
    // Every step of states 0 to 4, after the state's work: the panel's
    // clicks and its frame.
    void (*panelStep)();
};

struct EngineMachine {
    int32_t state;
    double stateEntered;
    // Failed attempts of the development download in a row, and the time
    // before which state 0 makes no new attempt.
    int32_t downloadFailures;
    double downloadRetryAt;
    bool singleStep;
    bool contextCreated;   // the view's context exists: frames are presented
    bool minimised;
    uint32_t options;      // the game's option word, from the load phase
    char gameFile[4096];
};

extern EngineCallbacks g_EngineCallbacks;
extern EngineRunnerFlags g_EngineFlags;
extern EngineViewLinks g_EngineView;
extern EngineDownloadLinks g_EngineDownload;
extern EngineMachine g_Engine;

// Back to the process-start values (state 0, start pending); tests.
void Engine_Reset();

// Hands the process arguments to the command-line parser once, as words;
// the log line shows them joined, each in double quotes followed by a blank.
void Engine_HandOverCommandLine(int argc, const char* const* argv);
// Chooses the game file and the first state: the "-game" path when given
// (nothing else is tried when it does not exist), else the bundle's game file.
// A ".zip" file is unpacked first; no file at all is the download state.
void Engine_StartGame(const char* gameFilePath);
void Engine_EnterState(int32_t state);
bool Engine_BeenInStateForSecs(float seconds);
// The wait before the development download is tried again after that many
// failures in a row: 1 s, then 2 s, then 4 s for every further attempt, so
// that a missing development machine is not asked without pause.
double Engine_DownloadRetryDelay(int32_t failures);
// The download settings changed: a running download stops and a new one
// starts at the next step.
void Engine_RestartDownload();
// One step of the machine (one firing of the frame timer).
void Engine_PerformStep();
// Inside a running tick: shows what the window's frame holds now and opens
// the next frame on the window (the tick goes on drawing into it).
void Engine_PresentFrameNow();
// The timer's action: a step unless minimised; true while the application
// should go on (false once the state is 13).
bool Engine_TimerFire();

// Quit requests (the application menu, the window's close button). Returns
// true when the application may terminate now; otherwise the machine goes
// on (to the next game when there is one).
bool Engine_RequestQuit();

// The frame loop over the window's events until the machine terminates.
void Engine_Run();
