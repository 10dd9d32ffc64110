// Shared set-up of the tests that start the runner program: a fresh folder
// for the game and the output files, removed afterwards, and the path of the
// built runner.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "datafile/game_data_writer.h"

class RunnerProcessFixture : public ::testing::Test {
protected:
    // Makes the folder from the pattern (ending in "XXXXXX") and checks that
    // the runner program has been built.
    void PrepareDir(const char* pattern) {
        std::string name = pattern;
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir = name.c_str();
        runner = std::string(RUNNER_BINARY_DIR) + "/src/runner";
        ASSERT_TRUE(std::filesystem::exists(runner)) << runner;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Runs the runner on the game file with -headless and no display server,
    // debug output to debug.txt and standard error to stderr.txt in the
    // folder; `extra` is more of the command line, quoted by the caller. The
    // exit status, or -1 when it did not exit.
    int RunHeadless(const std::string& game, const std::string& extra = "") {
        const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY ASAN_OPTIONS=detect_leaks=0 '" + runner +
                                    "' -game '" + game + "' -headless -debugoutput '" + dir + "/debug.txt' " + extra +
                                    " 2>'" + dir + "/stderr.txt' </dev/null >/dev/null";
        const int raw = std::system(command.c_str());
        return (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
    }
    // Writes the writer's game with one room, room0, whose creation code is
    // `program`, runs it headless and answers its debug output; a run that
    // does not exit with 0 fails the test.
    std::string RunRoomProgram(datafile::GameDataWriter& w, const std::string& program) {
        datafile::GameRoom room;
        room.name = "room0";
        room.creationCode = w.addCode("qnl_Room_room0_Create", program);
        w.addRoom(room);
        const std::string game = dir + "/game.ios";
        w.writeToFile(game);
        EXPECT_EQ(RunHeadless(game), 0) << Slurp(dir + "/stderr.txt");
        return Slurp(dir + "/debug.txt");
    }
    static std::string Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string dir, runner;
};
