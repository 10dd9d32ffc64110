// The runner's command line: tokens split at characters below 33, double
// quotes group (and are dropped), and the start-up options they set.
#pragma once
#include <cstdint>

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
// token list, then every token is acted on (unknown ones are ignored).
void ParseStartupOptions(const char* text);

// The runner command line: the process arguments after the program name, each
// followed by a space; when the shell asks for it, then "-game", "-debugoutput"
// and "-output" with their quoted values. Built once (and not for a game
// launched by another); null until built.
const char* BuildRunnerCommandLine(int argc, const char* const* argv, bool appendGameOptions,
                                   const char* defaultGamePath);
const char* GetRunnerCommandLine();
// Replaces the runner command line (a chained game's; a copy is kept).
void SetRunnerCommandLine(const char* line);

// Frees every text and token and restores every setting of this file to its
// process-start value (tests run several command lines in one process).
void CommandLine_Free();
