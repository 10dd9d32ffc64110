// Start-up: module initialisation, the two phases of Runner_Init (read the
// game, scan its header and register the built-ins, create the window; then
// graphics, input, the interpreter and the game's preparation), the table of
// preparation steps and the entry to the main loop with the game start.
#pragma once
#include <cstdint>

// Set at process start; the first call of Runner_Init runs the first phase
// and clears it, later calls run the second phase.
extern bool g_RunnerFirstPhase;
// Set once the error form exists.
extern bool g_ErrorFormCreated;
// Seconds on the system clock when the game file had been read.
extern double g_GameStartTime;

// The process arguments that Runner_Start builds the runner command line
// from; set by the program entry before Runner_Start.
void Runner_SetProcessArguments(int argc, const char* const* argv);

// The shell's load state: banner, command line, memory manager, module
// initialisation, then the first phase of Runner_Init.
void Runner_Start();
void Runner_Init();
// Module initialisation; always true.
bool InitRunnerModules();
bool InitGraphics();
bool PrepareGame();

// One step of the game's preparation: its log line, the step, and the
// message shown when it fails.
struct PrepareStep {
    const char* logLine;
    bool (*run)();
    const char* failMessage;
};
// In the order they run.
extern const PrepareStep kPrepareSteps[];
extern const int kPrepareStepCount;
// Runs the steps; the first failure shows its message and stops them.
bool PrepareGameSteps();
// The table to run instead of kPrepareSteps (tests); null restores it.
void PrepareGame_SetSteps(const PrepareStep* steps, int count);

// Sets the running flag and starts the game (unless running already), resets
// the frame clock and logs the entry to the main loop.
void EnterMainLoop();

// The frame clock that EnterMainLoop resets.
struct FrameClock {
    int64_t lastFrameEnd;   // microseconds
    int64_t frameCount;
    int32_t framesLastSecond;
    int64_t secondStart;
    int64_t lastStep;
};
extern FrameClock g_FrameClock;

// Back to the process-start values; every room and the game's tables freed.
// Tests and the program's end.
void Runner_Shutdown();
