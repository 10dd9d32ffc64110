// The runner's command line: tokens split at characters below 33, double
// quotes group (and are dropped; inside quotes a doubled quote is one quote
// character), and the start-up options they set. The process arguments and
// the runner command line travel as lists of words, so an argument keeps its
// spaces and quotes; their text forms quote words so that they read back the
// same.
#pragma once
#include <cstdint>
#include <string>

#include "world/running_game.h"

// The settings live in the record of the running game (g_CommandLine).

// A token holds at most this many characters; the rest of a longer one is
// skipped.
constexpr int32_t kCommandTokenMax = 4095;
// The process-wide list of the tokens read; tokens beyond it are acted on but
// not kept.
constexpr int32_t kCommandTokenListSize = 100;

// Reads one token of text from position into the token buffer (and the token
// list); returns the position after it.
int32_t NextToken(int32_t position, const char* text);
const char* CommandLine_Token();  // the token buffer
int32_t CommandLine_TokenCount();
const char* CommandLine_TokenAt(int32_t index);  // null outside the list

// Resets the debug, trace, record, playback, old-execution, no-audio and
// in-a-window settings and the overlay flags; a non-null text also empties the
// token list, then every token is acted on (unknown ones are ignored). An
// option whose argument is missing reads an empty one.
void ParseStartupOptions(const char* text);
// The same for a list of words, each one token as it stands (the process
// arguments).
void ParseStartupWords(int32_t count, const char* const* words);

// The word as command-line text that reads back as that word: as it stands
// when it needs no quotes (and `always` is false), else in double quotes with
// each quote inside doubled.
std::string CommandLine_QuoteWord(const char* word, bool always);

// The runner command line: the process arguments after the program name;
// when the shell asks for it, then "-game", "-debugoutput" and "-output" with
// their values. Kept as words; its text (each argument quoted where it needs
// it and followed by a space, the option values always quoted) is returned
// and logged. Built once (and not for a game launched by another); null until
// built.
const char* BuildRunnerCommandLine(int argc, const char* const* argv, bool appendGameOptions,
                                   const char* defaultGamePath);
const char* GetRunnerCommandLine();
// ParseStartupWords on the runner command line's words, with the program's
// own path (argv[0] as BuildRunnerCommandLine got it) as token 0 before them;
// without a line, as ParseStartupOptions(nullptr).
void ParseRunnerCommandLine();
// Replaces the runner command line (a chained game's) with the words of the
// text; a copy is kept.
void SetRunnerCommandLine(const char* line);

// Frees every text and token and restores every setting of this file to its
// process-start value (tests run several command lines in one process).
void CommandLine_Free();
