// Tokens of the command line and the start-up options they set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/timing.h"
#include "runner/loader_test_util.h"

using loader_test::LoaderTest;

namespace {

std::vector<std::string> Tokens(const char* text) {
    ParseStartupOptions(text);
    std::vector<std::string> out;
    for (int32_t i = 0; i < CommandLine_TokenCount(); ++i) out.push_back(CommandLine_TokenAt(i));
    return out;
}

class CommandLineTest : public LoaderTest {};

TEST_F(CommandLineTest, TokensSplitAtControlCharactersAndQuotesGroup) {
    struct Case {
        const char* text;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"a b", {"a", "b"}},
        {"  a\t\tb\r\n", {"a", "b", ""}},  // trailing separators leave one empty token
        {"-game \"My Game/data.win\" -x", {"-game", "My Game/data.win", "-x"}},
        {"ab\"c d\"ef", {"abc def"}},       // quotes toggle mid-token and are dropped
        {"\"\" x", {"", "x"}},              // an empty quoted token
        {"\"tab\there\"", {"tab\there"}},   // control characters inside quotes are kept
        {"\"unclosed quote", {"unclosed quote"}},
        {"\x01\x1f" "a", {"a"}},
        {"\"say \"\"hi\"\"\" x", {"say \"hi\"", "x"}},  // a doubled quote inside quotes is one quote
        {"a\"\"b", {"ab"}},                          // ... and an empty pair outside them
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Tokens(c.text), c.tokens);
    }
}

// Every word, quoted, reads back as itself, alone and in a line of words.
TEST_F(CommandLineTest, QuotedWordsReadBackAsThemselves) {
    const std::vector<std::string> words = {
        "plain", "a dir/log file.txt", "", "\"", "\"\"", "say \"hi\"", "end\"", "\"start", "tab\there",
        "line\nfeed", "-game", "qu\"o\"te", "\xc3\xbc ber",
    };
    std::string line;
    for (const std::string& w : words) {
        SCOPED_TRACE(w);
        for (const bool always : {false, true}) {
            const std::string quoted = CommandLine_QuoteWord(w.c_str(), always);
            EXPECT_EQ(Tokens(quoted.c_str()), std::vector<std::string>{w}) << quoted;
        }
        line += CommandLine_QuoteWord(w.c_str(), false) + " ";
    }
    EXPECT_EQ(CommandLine_QuoteWord("plain", false), "plain");
    EXPECT_EQ(CommandLine_QuoteWord("plain", true), "\"plain\"");
    EXPECT_EQ(Tokens(line.substr(0, line.size() - 1).c_str()), words);
}

// The process arguments are words as they stand: no splitting, no quotes.
TEST_F(CommandLineTest, WordsAreTakenAsTheyStand) {
    const char* words[] = {"/opt/runner", "-debugoutput", "a dir/log \"file\".txt", "-game", "path with spaces.ios",
                           "-trace", "-exit"};
    ParseStartupWords(7, words);
    NullConsole.obj = &log;
    EXPECT_STREQ(Console_GetDebugOutputFile(), "a dir/log \"file\".txt");
    EXPECT_STREQ(g_CommandLine.gameFileName, "path with spaces.ios");
    EXPECT_TRUE(g_CommandLine.trace);
    EXPECT_STREQ(g_CommandLine.exitGameName, "");  // its argument is missing
    ASSERT_EQ(CommandLine_TokenCount(), 7);
    for (int32_t i = 0; i < 7; ++i) EXPECT_STREQ(CommandLine_TokenAt(i), words[i]);
}

TEST_F(CommandLineTest, LongTokensAreCutAndTheListKeepsOneHundred) {
    std::string longToken(5000, 'x');
    std::string text = longToken + " after";
    ParseStartupOptions(text.c_str());
    ASSERT_EQ(CommandLine_TokenCount(), 2);
    EXPECT_EQ(std::string(CommandLine_TokenAt(0)), std::string(kCommandTokenMax, 'x'));
    EXPECT_STREQ(CommandLine_TokenAt(1), "after");

    std::string many;
    for (int i = 0; i < 150; ++i) many += "t" + std::to_string(i) + " ";
    many += "-trace";  // acted on although the list is full
    ParseStartupOptions(many.c_str());
    EXPECT_EQ(CommandLine_TokenCount(), kCommandTokenListSize);
    EXPECT_STREQ(CommandLine_TokenAt(99), "t99");
    EXPECT_EQ(CommandLine_TokenAt(100), nullptr);
    EXPECT_TRUE(g_CommandLine.trace);
}

TEST_F(CommandLineTest, OptionsWithArguments) {
    ParseStartupOptions(
        "-game \"/tmp/a b/game.ios\" -exit next.ios -dir /d -record rec.bin -profiledump prof.txt 25 "
        "-sleepmargin 7 -unknown -alsounknown value");
    EXPECT_STREQ(g_CommandLine.gameFileName, "/tmp/a b/game.ios");
    EXPECT_STREQ(g_CommandLine.exitGameName, "next.ios");
    EXPECT_STREQ(g_CommandLine.directory, "/d");
    EXPECT_TRUE(g_CommandLine.record);
    EXPECT_STREQ(g_CommandLine.recordFileName, "rec.bin");
    EXPECT_STREQ(g_CommandLine.profileDumpFile, "prof.txt");
    EXPECT_EQ(g_CommandLine.profileDumpFrames, 25);
    EXPECT_EQ(Timing_GetSleepMargin(), 7);

    // Repeated options replace; "-playback" shares the record file name.
    ParseStartupOptions("-game first.ios -game second.ios -playback play.bin");
    EXPECT_STREQ(g_CommandLine.gameFileName, "second.ios");
    EXPECT_TRUE(g_CommandLine.playback);
    EXPECT_FALSE(g_CommandLine.record);  // reset by the new parse
    EXPECT_STREQ(g_CommandLine.recordFileName, "play.bin");

    // A missing argument reads an empty token; numbers go through atoi.
    ParseStartupOptions("-sleepmargin abc -exit");
    EXPECT_EQ(Timing_GetSleepMargin(), 0);
    EXPECT_STREQ(g_CommandLine.exitGameName, "");
}

TEST_F(CommandLineTest, FlagOptions) {
    ParseStartupOptions(
        "-trace -vmtrace -ext -oldexec -noaudio -inawindow -steam -audiodebug -networkdebug -intel -software "
        "-vanillaGFX -multivb -novb -compresstextures -manualvsync -nodirectinput");
    const CommandLineSettings& s = g_CommandLine;
    EXPECT_TRUE(s.trace && s.vmTrace && s.extensionsOff && s.noAudio && s.inAWindow && s.steam && s.networkDebug);
    EXPECT_FALSE(s.oldExec);
    EXPECT_TRUE(g_UseSteam);
    EXPECT_EQ(s.debugOverlayFlags, 0x10);
    EXPECT_TRUE(s.intel && s.software && s.vanillaGfx && s.multiVB && s.noVB && s.compressTextures &&
                s.manualVSync && s.noDirectInput);

    // A null text resets only the marked settings and keeps the token list.
    const int32_t tokens = CommandLine_TokenCount();
    ParseStartupOptions(nullptr);
    EXPECT_FALSE(s.trace);
    EXPECT_TRUE(s.oldExec);
    EXPECT_FALSE(s.noAudio);
    EXPECT_FALSE(s.inAWindow);
    EXPECT_EQ(s.debugOverlayFlags, 0);
    EXPECT_TRUE(s.vmTrace);  // not a marked setting
    EXPECT_EQ(CommandLine_TokenCount(), tokens);
}

TEST_F(CommandLineTest, DebugOnlyBeforeAGameName) {
    ParseStartupOptions("-debug");
    EXPECT_TRUE(g_CommandLine.debugMode);
    EXPECT_EQ(g_CommandLine.debugOverlayFlags, 2);

    ParseStartupOptions("-game g.ios -debug");
    EXPECT_FALSE(g_CommandLine.debugMode);
    EXPECT_EQ(g_CommandLine.debugOverlayFlags, 0);
}

TEST_F(CommandLineTest, ErrorSwitchesAndConsoles) {
    ParseStartupOptions("-noerrors -headless -output out.log -debugoutput debug.log");
    EXPECT_TRUE(g_SwitchNoErrors);
    EXPECT_TRUE(g_SwitchHeadless);
    EXPECT_TRUE(Console_IsQuiet());
    EXPECT_STREQ(Console_GetOutputFile(), "out.log");
    EXPECT_STREQ(Console_GetDebugOutputFile(), "debug.log");

    // The options' reset before a game's chunks leaves it: the command
    // line's switch holds for the game it loads.
    Options_Reset();
    EXPECT_TRUE(g_SwitchNoErrors);
}

TEST_F(CommandLineTest, LaunchArguments) {
    struct Case {
        const char* token;
        const char* args;
    };
    const Case cases[] = {
        {"qnplayer://word/", "word"},
        {"qnplayer://word", "word"},
        {"qnplayer:word/", "word"},
        {"qnplayer:a/b/", "a/b"},
        {"qnplayer:", ""},
        {"qnplayer:///", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        ParseStartupOptions(c.token);
        ASSERT_NE(g_CommandLine.launchArgs, nullptr);
        EXPECT_STREQ(g_CommandLine.launchArgs, c.args);
    }
    CommandLine_Free();
    ParseStartupOptions("xqnplayer:word");
    EXPECT_EQ(g_CommandLine.launchArgs, nullptr);
}

TEST_F(CommandLineTest, RunnerCommandLine) {
    ParseStartupOptions("-debugoutput \"d log.txt\"");
    NullConsole.obj = &log;  // "-debugoutput" made the start-up log a console of its own
    const char* argv[] = {"runner", "-trace", "x y", "-dir", "q\"uote"};
    const char* line = BuildRunnerCommandLine(5, argv, true, "/bundle/game.ios");
    EXPECT_STREQ(line, "-trace \"x y\" -dir \"q\"\"uote\" -game \"/bundle/game.ios\" -debugoutput \"d log.txt\" ");
    EXPECT_TRUE(log.has("CommandLine: -trace \"x y\" -dir"));
    // Built once.
    EXPECT_EQ(BuildRunnerCommandLine(1, argv, false, nullptr), line);

    // Parsing it gives the same settings and every word whole, after the
    // program's own path as parameter 0.
    ParseRunnerCommandLine();
    NullConsole.obj = &log;
    EXPECT_STREQ(g_CommandLine.gameFileName, "/bundle/game.ios");
    EXPECT_STREQ(g_CommandLine.directory, "q\"uote");
    EXPECT_TRUE(g_CommandLine.trace);
    EXPECT_STREQ(Console_GetDebugOutputFile(), "d log.txt");
    std::vector<std::string> tokens;
    for (int32_t i = 0; i < CommandLine_TokenCount(); ++i) tokens.push_back(CommandLine_TokenAt(i));
    EXPECT_EQ(tokens, (std::vector<std::string>{"runner", "-trace", "x y", "-dir", "q\"uote", "-game",
                                                "/bundle/game.ios", "-debugoutput", "d log.txt"}));
    // Its text reads back as the same words (the blank after the last one
    // would add an empty token).
    const std::string text = line;
    EXPECT_EQ(Tokens(text.substr(0, text.size() - 1).c_str()),
              std::vector<std::string>(tokens.begin() + 1, tokens.end()));

    // A long argument is kept whole (the token it becomes is cut).
    CommandLine_Free();
    Console_ResetSettings();
    std::string huge(9000, 'a');
    const char* big[] = {"runner", huge.c_str()};
    line = BuildRunnerCommandLine(2, big, true, "g");
    EXPECT_EQ(std::string(line), huge + " -game \"g\" ");

    // A chained game's line replaces it, words and all; the program is still
    // parameter 0.
    SetRunnerCommandLine("-game \"/next dir/a\"\"b.ios\"");
    ParseRunnerCommandLine();
    EXPECT_STREQ(g_CommandLine.gameFileName, "/next dir/a\"b.ios");
    ASSERT_EQ(CommandLine_TokenCount(), 3);
    EXPECT_STREQ(CommandLine_TokenAt(0), "runner");
    EXPECT_STREQ(CommandLine_TokenAt(1), "-game");

    CommandLine_Free();
    ParseRunnerCommandLine();  // none: only the marked settings are reset
    EXPECT_EQ(g_CommandLine.gameFileName, nullptr);
    g_LaunchedByGame = true;
    EXPECT_EQ(BuildRunnerCommandLine(2, argv, true, "g"), nullptr);
}

}  // namespace
