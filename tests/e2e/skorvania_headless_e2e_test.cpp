// Skorvania's program started "-headless" on the data file the build writes,
// with an empty home folder: the loader accepts every event and script of
// the file against the units linked into the program, every built-in name
// the units call is known, the game starts (its game start opens the save
// file) and ends cleanly, leaving only its save file in the save area, whose
// ini holds the one key the game start writes. The bundle's executable does
// the same without "-game": it finds its data file in the bundle, and its
// save area is named by the bundle's identifier. Built only
// where the game's program is part of the build.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/runner_process_fixture.h"
#include "e2e/skorvania_save.h"

namespace {

#ifdef SKORVANIA_PROGRAM

class SkorvaniaHeadlessTest : public RunnerProcessFixture {
protected:
    void SetUp() override { PrepareDir("/tmp/skorvania_e2eXXXXXX"); }
};

TEST_F(SkorvaniaHeadlessTest, TheBuiltDataFileLoadsAndStartsTheGame) {
    struct Start {
        const char* what;
        std::string program;
        std::string saveArea;  // under the home folder
    };
    const Start starts[] = {
        {"program -game", "'" SKORVANIA_PROGRAM "' -game '" SKORVANIA_DATA_FILE "'",
         "Library/Application Support/skorvania"},
#ifdef SKORVANIA_BUNDLE_DIR
        {"bundle", "'" SKORVANIA_BUNDLE_DIR "/Contents/MacOS/Skorvania'",
         "Library/Application Support/" SKORVANIA_BUNDLE_ID},
#endif
    };
    for (const Start& start : starts) {
        SCOPED_TRACE(start.what);
        const std::string run = dir + "/" + (start.what[0] == 'b' ? "bundle" : "program");
        const std::string home = run + "/home";
        std::filesystem::create_directories(home);
        const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY HOME='" + home +
                                    "' SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 " + start.program +
                                    " -headless -debugoutput '" + run + "/debug.txt' -output '" + run +
                                    "/output.txt' 2>'" + run + "/stderr.txt' </dev/null >'" + run + "/stdout.txt'";
        const int raw = std::system(command.c_str());
        const std::string log = Slurp(run + "/output.txt") + Slurp(run + "/debug.txt") + Slurp(run + "/stdout.txt") +
                                Slurp(run + "/stderr.txt");
        ASSERT_TRUE(raw != -1 && WIFEXITED(raw)) << log;
        EXPECT_EQ(WEXITSTATUS(raw), 0) << log;
        EXPECT_NE(log.find("Run_Start"), std::string::npos) << log;
        for (const char* refusal :
             {"refuses", "unknown built-in", "is not in this program", "FATAL ERROR", "Failed to load"})
            EXPECT_EQ(log.find(refusal), std::string::npos) << refusal << "\n" << log;
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(home))
            if (e.is_regular_file()) files.push_back(std::filesystem::relative(e.path(), home).string());
        ASSERT_EQ(files, std::vector<std::string>{start.saveArea + "/Skorvania_Save"});
        const std::string save = Slurp(home + "/" + files[0]);
        EXPECT_TRUE(IsOneBase64Line(save)) << save;
        EXPECT_EQ(DecodedSave(save), SavedText({{{"Other", "Skorvania", "1"}}})) << log;
    }
}

#else

TEST(SkorvaniaHeadless, NeedsTheGameProgram) {
    GTEST_SKIP() << "the game's program is not part of this build";
}

#endif

}  // namespace
