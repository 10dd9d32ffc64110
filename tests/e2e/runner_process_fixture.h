// Shared set-up of the tests that start the runner program: a fresh folder
// for the game and the output files, removed afterwards, and the path of the
// built runner.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
    static std::string Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string dir, runner;
};
