// The profiler: the section tree, frames and steps on a clock the test
// drives, the report it writes and the frame data the debugger takes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "foundation/console.h"
#include "net/profiler/profiler.h"
#include "support/file_size_limit.h"
#include "value/buffer/buffer.h"
#include "world/header_chunk.h"

namespace {

// Microseconds, moved on only by the tests: 20000 added here reads as 20.00 ms in the report.
int64_t g_now = 1000;
int64_t FakeClock() { return g_now; }
int32_t g_os = 1;
int32_t OsType() { return g_os; }
const char* GameFile() { return "game.ios"; }

// A missing file reads as "", the same as an empty one; tests that remove the report first rely on
// this to see that no dump was made.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ProfilerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_now = 1000;
        g_os = 1;
        Profiler_SetClock(FakeClock);
        g_ProfilerNames = ProfilerNames{GameFile, OsType};
        // mkstemp writes the final name over the X's, so this has to be a writable array. It also
        // creates the file, so an empty one exists before any dump.
        char name[] = "/tmp/profiler_test_XXXXXX";
        const int fd = mkstemp(name);
        close(fd);
        path = name;
    }
    void TearDown() override {
        // Some tests have already freed the profiler in their loops, so this has to bear a second
        // call in a row.
        ProfilerFree();
        Profiler_SetClock(nullptr);
        g_ProfilerNames = ProfilerNames{};
        std::remove(path.c_str());
    }
    // One frame of `frameUs` with a step of `stepUs` in it.
    static void Frame(int64_t frameUs, int64_t stepUs) {
        ProfilerFrameBegin();
        ProfilerStepBegin();
        g_now += stepUs;
        ProfilerStepEnd();
        // The rest of the frame passes outside the step; a stepUs above frameUs would turn the
        // clock back.
        g_now += frameUs - stepUs;
        ProfilerFrameEnd();
    }
    std::string path;
};

TEST_F(ProfilerTest, SectionsShareANodePerPlaceInTheTree) {
    ProfilerInit(path.c_str(), 0);
    ProfilerFrameBegin();
    ASSERT_TRUE(g_ProfilingActive);
    for (int i = 0; i < 2; ++i) {
        ProfilerPush(kProfileSection, kSectionHandleStep);
        g_now += 10;
        ProfilerPop();
    }
    ProfilerPush(kProfileSection, kSectionDrawRoom);
    ProfilerPush(kProfileSection, kSectionHandleStep);
    g_now += 5;
    ProfilerPop();
    ProfilerPop();
    ProfilerFrameEnd();
    // Root, HandleStep, DrawRoom, and HandleStep under DrawRoom.
    ASSERT_EQ(ProfilerNodeCount(), 4);
    // Nodes are numbered in the order their places are first pushed, the root being 0, and
    // firstChild and nextSibling hold those numbers.
    const ProfilerNodeView step = ProfilerNode(1);
    EXPECT_EQ(step.calls, 2);
    EXPECT_EQ(step.time, 20);
    EXPECT_EQ(ProfilerNode(0).firstChild, 1);
    EXPECT_EQ(step.nextSibling, 2);
    EXPECT_EQ(ProfilerNode(2).firstChild, 3);
    EXPECT_EQ(ProfilerNode(3).calls, 1);
    // The report sums the two places into one line.
    ProfilerDump();
    const std::string report = ReadFile(path);
    const size_t line = report.find("[HandleStep]");
    ASSERT_NE(line, std::string::npos) << report;
    EXPECT_EQ(report.find("[HandleStep]", line + 1), std::string::npos) << report;
    char expected[256];
    // 20 + 5 = 25 us in one frame is 0.025 ms per frame; over 2 + 1 = 3 calls that is 0.00833 ms,
    // printed as 0.008; 3 calls in 1 frame give 3.000.
    std::snprintf(expected, sizeof(expected), "%-50s %-12.3f %-12.3f %.3f", "[HandleStep]", 0.025, 0.008, 3.0);
    EXPECT_NE(report.find(expected), std::string::npos) << report;
}

TEST_F(ProfilerTest, ReportFiguresAndTheSystemName) {
    // Ten frames of 20000 us make 200 ms. With no frames at all the averages must still print as
    // 0.00, though there is nothing to divide by.
    struct Case {
        int frames;
        int32_t os;
        const char* lines[4];
        const char* head;
    } cases[] = {
        {10, 1, {"Frame Count:                   10", "Frame total ms:                200",
                 "Average frame time(ms):        20.00", "Average step time(ms):         5.00"},
         "game.ios (MacOSX)\n\n"},
        {0, 19, {"Frame Count:                   0", "Frame total ms:                0",
                 "Average frame time(ms):        0.00", "Average step time(ms):         0.00"},
         "game.ios (?)\n\n"},
    };
    for (const Case& c : cases) {
        g_os = c.os;
        ProfilerInit(path.c_str(), 0);
        for (int i = 0; i < c.frames; ++i) Frame(20000, 5000);
        ProfilerDumpAtEnd();
        const std::string report = ReadFile(path);
        EXPECT_EQ(report.rfind(c.head, 0), 0u) << report;
        for (const char* line : c.lines) EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
        EXPECT_NE(report.find("CALL                                               MS/FRAME     MS/CALL      CALLS/FRAME"),
                  std::string::npos);
        ProfilerFree();
    }
}

TEST_F(ProfilerTest, DumpsAtTheIntervalAndNotWhenDisabledOrPaused) {
    ProfilerInit(path.c_str(), 2);
    Frame(1000, 100);  // the first frame starts the interval
    std::remove(path.c_str());
    // The first frame ended at 2000 and the next ends at 1503000, about 1.5 s later. The third
    // ends at 2504000, past the two seconds, and its dump already counts it.
    g_now += 1500000;
    Frame(1000, 100);
    EXPECT_TRUE(ReadFile(path).empty()) << "not yet two seconds";
    g_now += 1000000;
    Frame(1000, 100);
    EXPECT_NE(ReadFile(path).find("Frame Count:                   3"), std::string::npos);
    ProfilerSetPaused(true);
    ProfilerFrameBegin();
    EXPECT_FALSE(g_ProfilingActive);
    // The pause is lifted before the profiler is disabled, so each switch is seen to stop a frame
    // by itself; neither attempt adds to the 3 counted.
    ProfilerSetPaused(false);
    ProfilerSetEnabled(false);
    ProfilerFrameBegin();
    EXPECT_FALSE(g_ProfilingActive);
    EXPECT_EQ(ProfilerFrameCount(), 3);
}

// An interval of 0 or less dumps only when the game ends.
TEST_F(ProfilerTest, NoIntervalDumpsOnlyAtTheEnd) {
    for (int32_t interval : {0, -3}) {
        ProfilerInit(path.c_str(), interval);
        std::remove(path.c_str());
        for (int i = 0; i < 5; ++i) {
            Frame(1000, 100);
            // Ten seconds pass after each frame, so an interval of 0 or -3 treated as already over
            // would leave a file behind.
            g_now += 10000000;
        }
        EXPECT_TRUE(ReadFile(path).empty()) << interval;
        ProfilerDumpAtEnd();
        EXPECT_NE(ReadFile(path).find("Frame Count:                   5"), std::string::npos) << interval;
        ProfilerFree();
    }
}

TEST_F(ProfilerTest, AnUnwritableDumpIsReportedAndTheProfilerGoesOn) {
    ProfilerInit("/nonexistent-directory/profile.txt", 0);
    Frame(100, 10);
    ProfilerDump();
    Frame(100, 10);
    EXPECT_EQ(ProfilerFrameCount(), 2);
}

// A dump the disk cannot take whole was reported as written; it says so, and
// the profiler goes on.
TEST_F(ProfilerTest, ADumpCutShortIsReported) {
    TErrStreamConsole capture;
    tagIConsole* debug = DebugConsole.obj;
    // The console is a local object, so the old pointer has to go back before this test returns.
    DebugConsole.obj = &capture;
    ProfilerInit(path.c_str(), 0);
    Frame(100, 10);
    {
        // "game.ios (MacOSX)" is 17 characters, one over the limit. The inner block ends the
        // guard's life right after the dump.
        FileSizeLimit full(16);  // the report's first line is longer
        ProfilerDump();
    }
    DebugConsole.obj = debug;
    EXPECT_NE(std::string(capture.Text()).find("...FAILED to write"), std::string::npos) << capture.Text();
    Frame(100, 10);
    EXPECT_EQ(ProfilerFrameCount(), 2);
}

TEST_F(ProfilerTest, DebugDataCarriesTheFramesAndStartsAgain) {
    const bool savedRuntime = g_NewRuntime;
    // The checks below are EXPECTs, which let the test run on, so the saved value is put back even
    // when one fails.
    g_NewRuntime = false;
    ProfilerInit(nullptr, 0);  // no file: history mode, enabled by the debugger
    IBuffer empty(64, eBuffer_Grow, 1);
    ProfilerWriteDebugData(&empty);
    EXPECT_EQ(empty.m_Position, 4) << "nothing counted: s32 0";
    ProfilerSetEnabled(true);
    ProfilerFrameBegin();
    ProfilerStepBegin();
    g_now += 300;
    ProfilerStepEnd();
    ProfilerFrameEnd();
    IBuffer b(64, eBuffer_Grow, 1);
    ProfilerWriteDebugData(&b);
    auto s32 = [&](int at) {
        int32_t v;
        std::memcpy(&v, b.m_pData + at, 4);
        return v;
    };
    EXPECT_EQ(s32(0), 1) << "frames";
    EXPECT_EQ(s32(16), 2) << "root and the step's node";
    // Node 1: id 6 * 100000 + 21 ("DoAStep"), one call, 300 microseconds.
    EXPECT_EQ(s32(20 + 20), 600021);
    EXPECT_EQ(s32(20 + 24), 1);
    EXPECT_EQ(s32(20 + 28), 300);
    EXPECT_EQ(s32(60), 1) << "history follows";
    EXPECT_EQ(ProfilerNodeCount(), 1) << "frame data reset";
    EXPECT_EQ(ProfilerFrameCount(), 0);
    g_NewRuntime = savedRuntime;
}

}  // namespace
