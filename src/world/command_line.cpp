#include "world/command_line.h"

#include <cstdlib>
#include <initializer_list>
#include <cstring>

#include "value/abi/error_report.h"
#include "value/abi/runtime_error.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/timing.h"
#include "world/header_chunk.h"

namespace {

constexpr CommandLineSettings kProcessStart{
    false, false, false, false, false, false, true, false, false, false, false, false,
    false, false, false, false, false, false, false, 0,
    nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr};

constexpr size_t kRunnerCommandLineSize = 8192;

char s_token[kCommandTokenMax + 1];
char* s_tokenList[kCommandTokenListSize];
int32_t s_tokenCount = 0;
char* s_runnerCommandLine = nullptr;

char* CopyText(const char* text) {
    size_t len = strlen(text);
    char* copy = static_cast<char*>(MM_ALLOC(len + 1));
    memcpy(copy, text, len + 1);
    return copy;
}

void SetText(char** field, const char* text) {
    MM_FREE(*field);
    *field = CopyText(text);
}

void ClearTokenList() {
    for (int32_t i = 0; i < s_tokenCount; ++i) MM_FREE(s_tokenList[i]);
    s_tokenCount = 0;
}

// "qnplayer:" and "qnplayer://" tokens carry the arguments of a launched game.
void SetLaunchArgs(const char* token) {
    static const char kPrefix[] = "qnplayer:";
    static const char kLongPrefix[] = "qnplayer://";
    const char* rest = token + sizeof(kPrefix) - 1;
    if (strncmp(token, kLongPrefix, sizeof(kLongPrefix) - 1) == 0) rest = token + sizeof(kLongPrefix) - 1;
    size_t len = strlen(rest);
    if (len > 0 && rest[len - 1] == '/') --len;
    char* args = static_cast<char*>(MM_ALLOC(len + 1));
    memcpy(args, rest, len);
    args[len] = '\0';
    MM_FREE(g_CommandLine.launchArgs);
    g_CommandLine.launchArgs = args;
}

// Appends text to the runner command line without running past its end.
void Append(char* line, const char* text) {
    size_t used = strlen(line);
    size_t room = kRunnerCommandLineSize - 1 - used;
    size_t len = strnlen(text, room);
    memcpy(line + used, text, len);
    line[used + len] = '\0';
}

}  // namespace

int32_t NextToken(int32_t position, const char* text) {
    s_token[0] = '\0';
    int32_t pos = position;
    while (text[pos] != '\0' && static_cast<unsigned char>(text[pos]) < 33) ++pos;
    int32_t len = 0;
    bool quoted = false;
    while (text[pos] != '\0') {
        unsigned char c = static_cast<unsigned char>(text[pos]);
        if (c < 33 && !quoted) break;
        ++pos;
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (len < kCommandTokenMax) s_token[len++] = static_cast<char>(c);
    }
    s_token[len] = '\0';
    if (s_tokenCount < kCommandTokenListSize) s_tokenList[s_tokenCount++] = CopyText(s_token);
    return pos;
}

const char* CommandLine_Token() { return s_token; }
int32_t CommandLine_TokenCount() { return s_tokenCount; }

const char* CommandLine_TokenAt(int32_t index) {
    if (index < 0 || index >= s_tokenCount) return nullptr;
    return s_tokenList[index];
}

void ParseStartupOptions(const char* text) {
    CommandLineSettings& s = g_CommandLine;
    s.debugMode = false;
    s.trace = false;
    s.record = false;
    s.playback = false;
    s.oldExec = true;
    s.noAudio = false;
    s.inAWindow = false;
    s.debugOverlayFlags = 0;
    if (text == nullptr) return;
    ClearTokenList();

    int32_t pos = 0;
    // The argument of an option: the next token, empty when the text ends.
    auto argument = [&]() -> const char* {
        pos = NextToken(pos, text);
        return s_token;
    };
    while (text[pos] != '\0') {
        pos = NextToken(pos, text);
        const char* t = s_token;
        if (strcmp(t, "-debug") == 0) {
            if (s.gameFileName == nullptr) {
                s.debugMode = true;
                s.debugOverlayFlags = 2;
            }
        } else if (strcmp(t, "-trace") == 0) {
            s.trace = true;
        } else if (strcmp(t, "-vmtrace") == 0) {
            s.vmTrace = true;
        } else if (strcmp(t, "-ext") == 0) {
            s.extensionsOff = true;
        } else if (strcmp(t, "-noerrors") == 0) {
            g_SwitchNoErrors = true;
        } else if (strcmp(t, "-oldexec") == 0) {
            s.oldExec = false;
        } else if (strcmp(t, "-noaudio") == 0) {
            s.noAudio = true;
        } else if (strcmp(t, "-inawindow") == 0) {
            s.inAWindow = true;
        } else if (strcmp(t, "-game") == 0) {
            SetText(&s.gameFileName, argument());
        } else if (strcmp(t, "-exit") == 0) {
            SetText(&s.exitGameName, argument());
        } else if (strcmp(t, "-dir") == 0) {
            SetText(&s.directory, argument());
        } else if (strcmp(t, "-record") == 0) {
            s.record = true;
            SetText(&s.recordFileName, argument());
        } else if (strcmp(t, "-playback") == 0) {
            s.playback = true;
            SetText(&s.recordFileName, argument());
        } else if (strcmp(t, "-steam") == 0) {
            s.steam = true;
            g_UseSteam = true;
        } else if (strcmp(t, "-audiodebug") == 0) {
            s.debugOverlayFlags |= 0x10;
        } else if (strcmp(t, "-networkdebug") == 0) {
            s.networkDebug = true;
        } else if (strcmp(t, "-output") == 0) {
            Console_SetOutputFile(argument());
        } else if (strcmp(t, "-debugoutput") == 0) {
            Console_SetDebugOutputFile(argument());
        } else if (strcmp(t, "-headless") == 0) {
            g_SwitchHeadless = true;
            Console_SetQuiet(true);
        } else if (strcmp(t, "-profiledump") == 0) {
            SetText(&s.profileDumpFile, argument());
            s.profileDumpFrames = atoi(argument());
        } else if (strcmp(t, "-sleepmargin") == 0) {
            Timing_SetSleepMargin(atoi(argument()));
        } else if (strcmp(t, "-intel") == 0) {
            s.intel = true;
        } else if (strcmp(t, "-software") == 0) {
            s.software = true;
        } else if (strcmp(t, "-vanillaGFX") == 0) {
            s.vanillaGfx = true;
        } else if (strcmp(t, "-multivb") == 0) {
            s.multiVB = true;
        } else if (strcmp(t, "-novb") == 0) {
            s.noVB = true;
        } else if (strcmp(t, "-compresstextures") == 0) {
            s.compressTextures = true;
        } else if (strcmp(t, "-manualvsync") == 0) {
            s.manualVSync = true;
        } else if (strcmp(t, "-nodirectinput") == 0) {
            s.noDirectInput = true;
        } else if (strncmp(t, "qnplayer:", 9) == 0) {
            SetLaunchArgs(t);
        }
    }
}

const char* BuildRunnerCommandLine(int argc, const char* const* argv, bool appendGameOptions,
                                   const char* defaultGamePath) {
    if (s_runnerCommandLine != nullptr || g_LaunchedByGame) return s_runnerCommandLine;
    char* line = static_cast<char*>(MM_ALLOC_CLEAR(kRunnerCommandLineSize));
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr) continue;
        Append(line, argv[i]);
        Append(line, " ");
    }
    if (appendGameOptions) {
        const char* game = g_CommandLine.gameFileName != nullptr ? g_CommandLine.gameFileName : defaultGamePath;
        Append(line, "-game \"");
        Append(line, game != nullptr ? game : "");
        Append(line, "\" ");
        if (const char* debugOutput = Console_GetDebugOutputFile()) {
            Append(line, "-debugoutput \"");
            Append(line, debugOutput);
            Append(line, "\" ");
        }
        if (const char* output = Console_GetOutputFile()) {
            Append(line, "-output \"");
            Append(line, output);
            Append(line, "\" ");
        }
    }
    s_runnerCommandLine = line;
    NullConsole->Output("CommandLine: %s\n", line);
    return line;
}

const char* GetRunnerCommandLine() { return s_runnerCommandLine; }

void SetRunnerCommandLine(const char* line) {
    MM_FREE(s_runnerCommandLine);
    s_runnerCommandLine = line != nullptr ? CopyText(line) : nullptr;
}

void CommandLine_Free() {
    ClearTokenList();
    s_token[0] = '\0';
    CommandLineSettings& s = g_CommandLine;
    for (char** text : {&s.gameFileName, &s.exitGameName, &s.directory, &s.recordFileName, &s.profileDumpFile,
                        &s.launchArgs}) {
        MM_FREE(*text);
    }
    s = kProcessStart;
    MM_FREE(s_runnerCommandLine);
    s_runnerCommandLine = nullptr;
}
