/*
 * Drives the process-wide consoles and the in-memory TErrStreamConsole with formatted text and
 * compares what comes out. The settings calls choose where a line goes: standard output, the debug
 * log, the output log or nowhere. The console tests therefore set the options first, start
 * capturing standard output, write, and then end the capture and read the log files back. The
 * settings are shared by the whole process, so the fixture resets them around its tests. The
 * TErrStreamConsole tests need no fixture, because they work on a local object and read its text
 * directly.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/console.h"

namespace {

// Resets the shared settings both before and after a test, so that options set by one test, even
// one that stopped at a failure, do not reach the next.
class ConsoleTest : public testing::Test {
protected:
    void SetUp() override
    {
        Console_ResetSettings();
        // The process id and the test name keep the paths apart when several test processes share
        // the temporary folder.
        const std::string base = testing::TempDir() + "console_" + std::to_string(getpid()) + "_" +
                                 testing::UnitTest::GetInstance()->current_test_info()->name();
        m_debugFile = base + "_debug.txt";
        m_outputFile = base + "_output.txt";
        std::remove(m_debugFile.c_str());
        std::remove(m_outputFile.c_str());
    }
    void TearDown() override
    {
        Console_ResetSettings();
        std::remove(m_debugFile.c_str());
        std::remove(m_outputFile.c_str());
    }

    // A missing file reads as an empty string, just like an empty one, so a comparison with ""
    // does not prove that the file was created.
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    std::string m_debugFile;
    std::string m_outputFile;
};

}  // namespace

TEST_F(ConsoleTest, DefaultsWriteDebugAndErrorsToStdoutOnlyAndStartupLogIsSilent)
{
    EXPECT_TRUE(NullConsole->Init());
    EXPECT_TRUE(DebugConsole->Init());
    // Both names lead to one console object, which is why error lines appear among the debug lines
    // in the same log.
    EXPECT_EQ(DebugConsole.obj, ErrorConsole.obj);
    testing::internal::CaptureStdout();
    DebugConsole->Output("debug %d\n", 1);
    ErrorConsole->Output("error %s\n", "two");
    NullConsole->Output("startup\n");
    Spine_ReportError("bad bone");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "debug 1\nerror two\nSpine Error:bad bone\n");
}

TEST_F(ConsoleTest, HeadlessKeepsStdoutEmptyButLogsStillReceiveLines)
{
    Console_SetQuiet(true);
    Console_SetDebugOutputFile(m_debugFile.c_str());
    Console_SetOutputFile(m_outputFile.c_str());
    testing::internal::CaptureStdout();
    DebugConsole->Output("debug line\n");
    // The startup line reaches the output file here because a debug output file is set as well;
    // OutputFileAloneGetsNothing covers the case without one.
    NullConsole->Output("startup line\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(Read(m_debugFile), "debug line\n");
    EXPECT_EQ(Read(m_outputFile), "startup line\n");
}

TEST_F(ConsoleTest, LongMessageIsFullOnStdoutAndCutInTheLog)
{
    Console_SetDebugOutputFile(m_debugFile.c_str());
    const std::string text(5000, 'x');
    testing::internal::CaptureStdout();
    DebugConsole->Output("%s", text.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), text);
    // The log keeps 4095 of the 5000 characters and loses the last 905, while standard output gets
    // them all.
    EXPECT_EQ(Read(m_debugFile), text.substr(0, 4095));
}

TEST_F(ConsoleTest, OutputFileAloneGetsNothing)
{
    Console_SetOutputFile(m_outputFile.c_str());
    testing::internal::CaptureStdout();
    DebugConsole->Output("debug\n");
    ErrorConsole->Output("error\n");
    NullConsole->Output("startup\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "debug\nerror\n");
    EXPECT_EQ(Read(m_outputFile), "");
}

TEST_F(ConsoleTest, DebugOutputSendsStartupLogToStdoutAndOutputFile)
{
    // Written before any file is set, this line is dropped and not held back: the output file
    // later contains "s1" alone.
    NullConsole->Output("before the option\n");
    Console_SetDebugOutputFile(m_debugFile.c_str());
    Console_SetOutputFile(m_outputFile.c_str());
    EXPECT_STREQ(Console_GetDebugOutputFile(), m_debugFile.c_str());
    EXPECT_STREQ(Console_GetOutputFile(), m_outputFile.c_str());
    testing::internal::CaptureStdout();
    DebugConsole->Output("d1\n");
    ErrorConsole->Output("e1\n");
    NullConsole->Output("s1\n");
    DebugConsole->Output("d2\n");
    // Standard output shows the lines of all the consoles in call order, while the two logs divide
    // them: d1, e1 and d2 go to one and s1 to the other.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "d1\ne1\ns1\nd2\n");
    EXPECT_EQ(Read(m_debugFile), "d1\ne1\nd2\n");
    EXPECT_EQ(Read(m_outputFile), "s1\n");

    Console_ResetSettings();
    EXPECT_EQ(Console_GetDebugOutputFile(), nullptr);
    testing::internal::CaptureStdout();
    NullConsole->Output("silent again\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A log file that cannot be written loses its lines, and says so once on
// standard error (the same path set again is no new file: the command line
// is read twice).
TEST_F(ConsoleTest, UnopenableLogIsReportedOnceAndNullFormatIsHarmless)
{
    const char* const path = "/nonexistent-dir/for/sure/debug.txt";
    const std::string warning = std::string("runner: the -debugoutput file \"") + path +
                                "\" cannot be written (No such file or directory): its lines are lost\n";
    Console_SetDebugOutputFile(path);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    DebugConsole->Output("still printed\n");
    // A null format adds nothing to the output, and the next line still prints.
    DebugConsole->Output(nullptr);
    ErrorConsole->Output("and this\n");
    // Three calls follow the bad path, yet the exact comparison allows a single warning.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), warning);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "still printed\nand this\n");

    Console_SetDebugOutputFile(path);
    // This capture stays open until the end of the test, across both paths, since googletest
    // allows one standard output capture at a time. The last call ends it and drops the text.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    DebugConsole->Output("once more\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // A different path counts as a new file, so its failure is reported again.
    Console_SetDebugOutputFile("/nonexistent-dir/other.txt");
    testing::internal::CaptureStderr();
    DebugConsole->Output("and again\n");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("\"/nonexistent-dir/other.txt\" cannot be written"),
              std::string::npos);
    testing::internal::GetCapturedStdout();
}

TEST(TErrStreamConsole, CollectsAllPiecesInOrderAcrossGrowth)
{
    TErrStreamConsole console;
    EXPECT_TRUE(console.Init());
    EXPECT_STREQ(console.Text(), "");
    // The starting room is less than the 150 pieces of 1000 characters need, so the loop below has
    // to make the buffer grow.
    EXPECT_EQ(console.m_capacity, 102400u);
    std::string expected;
    for (int i = 0; i < 150; ++i) {
        std::string piece(1000, char('a' + i % 26));
        // The number at the front tells apart pieces with the same filler letter: pieces 1 and 27
        // are both made of 'b' but begin with 1001 and 1027.
        piece.replace(0, 4, std::to_string(1000 + i));
        console.Output("%s", piece.c_str());
        expected += piece;
    }
    EXPECT_EQ(std::string(console.Text()), expected);
    EXPECT_GT(console.m_capacity, 150000u);
}

// A report of very many lines (the call stack of a runaway recursion, more
// than a million frames) is built in time that grows with its length:
// neither measured again nor copied whole at every line. Cleared, the text
// starts again.
TEST(TErrStreamConsole, ManyLinesAppendInOrderAndClearStartsAgain)
{
    TErrStreamConsole console;
    constexpr int kLines = 400000;
    for (int i = 0; i < kLines; ++i) console.Output("called from - scr_%d (line %d)\n", i % 10, i);
    const std::string text = console.Text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kLines);
    // The first line is 29 characters long with its newline, so the 30th must be the 'c' of the
    // second line.
    EXPECT_EQ(text.substr(0, 30), "called from - scr_0 (line 0)\nc");
    EXPECT_EQ(text.substr(text.size() - 34), "called from - scr_9 (line 399999)\n");
    console.Clear();
    EXPECT_STREQ(console.Text(), "");
    console.Output("%s", "again");
    EXPECT_STREQ(console.Text(), "again");
}

TEST(TErrStreamConsole, PieceIsCutAt16383Characters)
{
    TErrStreamConsole console;
    const std::string big(20000, 'q');
    console.Output("%s", big.c_str());
    console.Output("|end");
    // The limit holds for one Output call, not for the whole text: 3617 of the 20000 characters
    // are lost, and the next piece follows directly.
    EXPECT_EQ(std::string(console.Text()), big.substr(0, 16383) + "|end");
}
