// The one path of run-time errors: format, report with context, show, and end
// the game or the process when fatal.
#pragma once
#include <cstdint>

struct VMExecContext;

[[gnu::format(printf, 1, 2)]] void RuntimeError(const char* fmt, ...);
// The interpreter's fatal error; ends the process with status -1 (255).
[[gnu::format(printf, 2, 3)]] void VMError(VMExecContext* context, const char* fmt, ...);
void Error_Show_Action(const char* message, bool fatal);
void Error_Show(const char* text, bool fatal);
// A report lists at most this many of the innermost and of the outermost
// frames of the call stack; the calls between them are counted in one line.
constexpr int64_t kReportInnerFrames = 100;
constexpr int64_t kReportOuterFrames = 10;

// Set by a run-time error while errors are caught and by every interpreter
// error; cleared whenever a code object starts running.
extern bool g_CodeErrorFlag;
// Set when an error ended the game: later errors are neither shown nor logged.
// The game-chaining step clears it when it returns to the launching game.
extern bool g_ErrorAborted;
// Set by every shown error (error_occurred); writable by game code.
extern bool g_ErrorOccurred;
// Set while the running game was started by another game and has one to
// return to: a fatal error then ends this game instead of the process.
extern bool g_LaunchedByGame;
// The all-errors-abort option of the options chunk: every shown error ends
// the game.
extern bool g_ErrorsAllAbort;
// "-headless": no error window and no display preparation. "-noerrors": no
// error window. Set by the command-line parser.
extern bool g_SwitchHeadless;
extern bool g_SwitchNoErrors;
// Error reports are written to standard error too (where no box shows them).
extern bool g_ErrorReportsToStandardError;

// The caught-errors mode: while on, RuntimeError only sets the code error
// flag, VMError stops the interpreted run quietly and Error_Show writes no
// console line. Returns the previous mode, for restoring it afterwards.
bool Error_SetCaughtMode(bool on);
bool Error_InCaughtMode();

// The text of the last shown error (error_last): the reference-counted string,
// null before any error, and its text, empty before any.
struct RefString;
RefString* Error_GetLastTextRef();
const char* Error_GetLastText();
// Makes text (null: none) the last error text, taking a new reference to it
// and releasing the old one (error_last written by game code).
void Error_SetLastTextRef(RefString* text);
