/*
 * Turns command-line text or word lists into tokens and applies the options among them to
 * g_CommandLine and a few process-wide switches. Text is cut into words by ReadWord, while process
 * arguments arrive as words; both go through ActOnWords, which passes each word to TakeToken, so
 * the token buffer and token list show what was read. The runner command line is held twice, as
 * words for parsing and as text for the log, and the two have to change together.
 * BuildRunnerCommandLine or SetRunnerCommandLine must run before ParseRunnerCommandLine has words
 * to act on.
 */
#include "world/command_line.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "value/abi/error_report.h"
#include "value/abi/runtime_error.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/timing.h"
#include "world/header_chunk.h"

namespace {

// The values are positional and must follow the field order of CommandLineSettings: a field
// inserted there needs its value inserted here, or the later ones shift.
constexpr CommandLineSettings kProcessStart{
    false, false, false, false, false, false, true, false, false, false, false, false,
    false, false, false, false, false, false, false, 0,
    nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr};

// The extra byte holds the terminator. Every token overwrites this buffer, so a pointer to it
// shows the text only until the next one is taken.
char s_token[kCommandTokenMax + 1];
// Owned copies. Entries at s_tokenCount and beyond may hold freed pointers, so readers must check
// the count first.
char* s_tokenList[kCommandTokenListSize];
int32_t s_tokenCount = 0;
// The runner command line as its words, and as text for the log.
std::vector<std::string> s_runnerWords;
// Null means no line is set, which is what allows BuildRunnerCommandLine to build one.
char* s_runnerCommandLine = nullptr;
// The program's own path: parameter 0 of every parse of the runner command
// line, a chained game's too, though it is no word of that line.
std::string s_programPath;

// The text must not be null. The caller owns the copy and releases it with MM_FREE.
char* CopyText(const char* text) {
    size_t len = strlen(text);
    char* copy = static_cast<char*>(MM_ALLOC(len + 1));
    memcpy(copy, text, len + 1);
    return copy;
}

// The old value is freed before the copy is made, so text must not point into *field; the callers
// here pass the token buffer.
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

// Reads the word that starts at or after position (separators below 33
// skipped) into word; returns the position after it. Inside quotes a doubled
// quote stands for one quote character, so that every word can be written.
int32_t ReadWord(int32_t position, const char* text, std::string* word) {
    word->clear();
    int32_t pos = position;
    while (text[pos] != '\0' && static_cast<unsigned char>(text[pos]) < 33) ++pos;
    bool quoted = false;
    while (text[pos] != '\0') {
        unsigned char c = static_cast<unsigned char>(text[pos]);
        // The separator is left unread; the next call skips it. A quote left open makes the word
        // run to the end of the text.
        if (c < 33 && !quoted) break;
        ++pos;
        if (c == '"') {
            // pos is already past the quote, so text[pos] is the character after it. Quotes may
            // open and close within a word: ab"c d"e reads as abc de, and "a ""b""" reads as a
            // "b".
            if (quoted && text[pos] == '"') {
                *word += '"';
                ++pos;
            } else {
                quoted = !quoted;
            }
            continue;
        }
        *word += static_cast<char>(c);
    }
    return pos;
}

std::vector<std::string> SplitWords(const char* text) {
    std::vector<std::string> words;
    std::string word;
    // Text that ends in a separator yields one more word, an empty one, because the end is tested
    // before the separators are skipped.
    for (int32_t pos = 0; text[pos] != '\0';) {
        pos = ReadWord(pos, text, &word);
        words.push_back(word);
    }
    return words;
}

// Makes the word the current token (cut to the token buffer) and keeps a
// copy in the token list while it has room.
const char* TakeToken(const std::string& word) {
    // The options are compared with the cut form: a word of 5000 characters is seen as its first
    // 4095.
    const size_t len = word.size() < size_t(kCommandTokenMax) ? word.size() : size_t(kCommandTokenMax);
    memcpy(s_token, word.data(), len);
    s_token[len] = '\0';
    if (s_tokenCount < kCommandTokenListSize) s_tokenList[s_tokenCount++] = CopyText(s_token);
    return s_token;
}

// Settings not named here, such as vmTrace, steam and the file names, keep the values they had
// before the parse.
void ResetMarkedSettings() {
    CommandLineSettings& s = g_CommandLine;
    s.debugMode = false;
    s.trace = false;
    s.record = false;
    s.playback = false;
    s.oldExec = true;
    s.noAudio = false;
    s.inAWindow = false;
    s.debugOverlayFlags = 0;
}

// Acts on every word in order; options that take arguments read the next
// words (an empty one when the list ends). A program path, when given, is
// kept as the first token and not acted on.
void ActOnWords(const std::vector<std::string>& words, const std::string* program = nullptr) {
    CommandLineSettings& s = g_CommandLine;
    ClearTokenList();
    if (program != nullptr) TakeToken(*program);
    size_t next = 0;
    // Shares next with the loop below, so a word taken as an argument is not acted on as an
    // option: "-game -debug" names the game "-debug".
    auto argument = [&]() -> const char* {
        if (next >= words.size()) {
            s_token[0] = '\0';
            return s_token;
        }
        return TakeToken(words[next++]);
    };
    while (next < words.size()) {
        // t points at the shared token buffer, which argument() overwrites, so a branch must not
        // read t once it has asked for its argument.
        const char* t = TakeToken(words[next++]);
        if (strcmp(t, "-debug") == 0) {
            // Counts only while no game name is set: "-debug -game x" turns debug mode on, "-game
            // x -debug" does not.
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
            // The setting is true after the reset, so this option clears it.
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
            // Shares its field with "-record"; when both are given, the later one names the file.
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
            // Two arguments, file first and frame count second. Separate statements fix that
            // order, and SetText copies the name before the second argument overwrites the token
            // buffer. A missing count reads as 0.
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

// Both forms must describe the same line. The text comes as a std::string, so SetRunnerCommandLine
// can be given the current line itself: its characters are copied before the old block is freed.
void KeepRunnerCommandLine(std::vector<std::string> words, const std::string& text) {
    s_runnerWords = std::move(words);
    MM_FREE(s_runnerCommandLine);
    s_runnerCommandLine = CopyText(text.c_str());
}

}  // namespace

// Adds to the token list without clearing it. At the end of the text the token is empty and the
// position stays put, so a caller's loop must test for the end itself.
int32_t NextToken(int32_t position, const char* text) {
    std::string word;
    const int32_t pos = ReadWord(position, text, &word);
    TakeToken(word);
    return pos;
}

std::string CommandLine_QuoteWord(const char* word, bool always) {
    const std::string w = word != nullptr ? word : "";
    // An empty or null word needs quotes, or it would vanish when the text is read back. With a
    // quote inside, a "b becomes "a ""b".
    bool plain = !always && !w.empty();
    // Read as unsigned, so bytes above 127 do not turn negative and pass for separators.
    for (unsigned char c : w)
        if (c < 33 || c == '"') plain = false;
    if (plain) return w;
    std::string quoted = "\"";
    for (char c : w) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

const char* CommandLine_Token() { return s_token; }
int32_t CommandLine_TokenCount() { return s_tokenCount; }

const char* CommandLine_TokenAt(int32_t index) {
    if (index < 0 || index >= s_tokenCount) return nullptr;
    return s_tokenList[index];
}

void ParseStartupOptions(const char* text) {
    ResetMarkedSettings();
    if (text == nullptr) return;
    ActOnWords(SplitWords(text));
}

void ParseStartupWords(int32_t count, const char* const* words) {
    ResetMarkedSettings();
    std::vector<std::string> list;
    // A null entry stays as an empty word, so the words after it keep their positions.
    for (int32_t i = 0; i < count; ++i) list.emplace_back(words[i] != nullptr ? words[i] : "");
    ActOnWords(list);
}

const char* BuildRunnerCommandLine(int argc, const char* const* argv, bool appendGameOptions,
                                   const char* defaultGamePath) {
    // A later call returns the line already there; setting it to null with SetRunnerCommandLine
    // allows a new build.
    if (s_runnerCommandLine != nullptr || g_LaunchedByGame) return s_runnerCommandLine;
    s_programPath = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    std::vector<std::string> words;
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr) continue;
        // The word is kept raw and only the text is quoted, so parsing the words needs no
        // unquoting.
        words.emplace_back(argv[i]);
        text += CommandLine_QuoteWord(argv[i], false) + " ";
    }
    if (appendGameOptions) {
        auto option = [&](const char* name, const char* value) {
            words.emplace_back(name);
            words.emplace_back(value);
            text += std::string(name) + " " + CommandLine_QuoteWord(value, true) + " ";
        };
        // Uses the game name set by an earlier parse, if there is one. The option comes after the
        // process arguments, so when the line is parsed it replaces any "-game" among them.
        const char* game = g_CommandLine.gameFileName != nullptr ? g_CommandLine.gameFileName : defaultGamePath;
        option("-game", game != nullptr ? game : "");
        if (const char* debugOutput = Console_GetDebugOutputFile()) option("-debugoutput", debugOutput);
        if (const char* output = Console_GetOutputFile()) option("-output", output);
    }
    KeepRunnerCommandLine(std::move(words), text);
    NullConsole->Output("CommandLine: %s\n", s_runnerCommandLine);
    return s_runnerCommandLine;
}

const char* GetRunnerCommandLine() { return s_runnerCommandLine; }

void ParseRunnerCommandLine() {
    if (s_runnerCommandLine == nullptr) {
        ParseStartupOptions(nullptr);
        return;
    }
    ResetMarkedSettings();
    // The program path takes slot 0 of the token list, which leaves 99 slots for the words.
    ActOnWords(s_runnerWords, &s_programPath);
}

void SetRunnerCommandLine(const char* line) {
    if (line == nullptr) {
        s_runnerWords.clear();
        MM_FREE(s_runnerCommandLine);
        s_runnerCommandLine = nullptr;
        return;
    }
    KeepRunnerCommandLine(SplitWords(line), line);
}

void CommandLine_Free() {
    ClearTokenList();
    s_token[0] = '\0';
    CommandLineSettings& s = g_CommandLine;
    // The texts must be freed before the assignment below overwrites their pointers. A new owned
    // text in the settings has to be added to this list.
    for (char** text : {&s.gameFileName, &s.exitGameName, &s.directory, &s.recordFileName, &s.profileDumpFile,
                        &s.launchArgs}) {
        MM_FREE(*text);
    }
    s = kProcessStart;
    MM_FREE(s_runnerCommandLine);
    s_runnerCommandLine = nullptr;
    s_runnerWords.clear();
    s_runnerWords.shrink_to_fit();
    s_programPath.clear();
    s_programPath.shrink_to_fit();
}
