// Replays a fuzz target's committed corpus in the test run: every file of
// tests/data/fuzz/<name>/ goes through the target's entry point (built into
// the test program under its own name), so inputs that once crashed stay
// fixed and the seeds keep reaching the code they were written for.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "value/abi/runtime_error.h"

namespace fuzz_corpus {

using Entry = int (*)(const uint8_t* data, size_t size);

// The process-wide switches the targets set for their runs (silent
// consoles, headless, errors caught or ending the game, not the process),
// put back as they were when it was made.
struct KeepSwitches {
    ConsoleRef null = NullConsole, debug = DebugConsole, error = ErrorConsole;
    bool headless = g_SwitchHeadless, noErrors = g_SwitchNoErrors, launchedByGame = g_LaunchedByGame;
    bool caught = Error_InCaughtMode();
    ~KeepSwitches() {
        NullConsole = null;
        DebugConsole = debug;
        ErrorConsole = error;
        g_SwitchHeadless = headless;
        g_SwitchNoErrors = noErrors;
        g_LaunchedByGame = launchedByGame;
        Error_SetCaughtMode(caught);
        g_ErrorAborted = false;
        g_ErrorOccurred = false;
        g_CodeErrorFlag = false;
    }
};

// Every file of a folder of tests/data (relative path), in name order.
inline void ReplayFolder(const std::string& folder, Entry entry) {
    const std::filesystem::path corpus = std::filesystem::path(RUNNER_TEST_DATA) / folder;
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(corpus)) {
        if (e.is_regular_file()) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty()) << corpus;
    const KeepSwitches keep;
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The entry gets an exact-size copy, so a read past the end is caught.
        std::vector<uint8_t> copy(bytes);
        EXPECT_EQ(entry(copy.data(), copy.size()), 0);
    }
}

inline void Replay(const std::string& name, Entry entry) { ReplayFolder("fuzz/" + name, entry); }

}  // namespace fuzz_corpus
