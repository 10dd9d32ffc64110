// Skorvania's program started "-headless" on the data file the build writes,
// with an empty home folder: the loader accepts every event and script of
// the file against the units linked into the program, every built-in name
// the units call is known, the game starts (its game start opens the save
// file) and ends cleanly, leaving only its save file in the save area. Built only where the game's program is part of
// the build.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/runner_process_fixture.h"

namespace {

#ifdef SKORVANIA_PROGRAM

class SkorvaniaHeadlessTest : public RunnerProcessFixture {
protected:
    void SetUp() override { PrepareDir("/tmp/skorvania_e2eXXXXXX"); }
};

TEST_F(SkorvaniaHeadlessTest, TheBuiltDataFileLoadsAndStartsTheGame) {
    const std::string home = dir + "/home";
    std::filesystem::create_directories(home);
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY HOME='" + home +
                                "' SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 '" SKORVANIA_PROGRAM
                                "' -game '" SKORVANIA_DATA_FILE "' -headless -debugoutput '" +
                                dir + "/debug.txt' -output '" + dir + "/output.txt' 2>'" + dir +
                                "/stderr.txt' </dev/null >'" + dir + "/stdout.txt'";
    const int raw = std::system(command.c_str());
    const std::string log = Slurp(dir + "/output.txt") + Slurp(dir + "/debug.txt") + Slurp(dir + "/stdout.txt") +
                            Slurp(dir + "/stderr.txt");
    ASSERT_TRUE(raw != -1 && WIFEXITED(raw)) << log;
    EXPECT_EQ(WEXITSTATUS(raw), 0) << log;
    EXPECT_NE(log.find("Run_Start"), std::string::npos) << log;
    for (const char* refusal : {"refuses", "unknown built-in", "is not in this program", "FATAL ERROR", "Failed to load"})
        EXPECT_EQ(log.find(refusal), std::string::npos) << refusal << "\n" << log;
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home))
        if (e.is_regular_file()) files.push_back(e.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"Skorvania_Save"});
}

#else

TEST(SkorvaniaHeadless, NeedsTheGameProgram) {
    GTEST_SKIP() << "the game's program is not part of this build";
}

#endif

}  // namespace
