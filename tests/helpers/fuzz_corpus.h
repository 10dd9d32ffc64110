// Replays a fuzz target's committed corpus in the test run: every file of
// tests/data/fuzz/<name>/ goes through the target's entry point (built into
// the test program under its own name), so inputs that once crashed stay
// fixed and the seeds keep reaching the code they were written for. A replay
// runs in a fresh process of the test program: the targets silence the
// consoles, switch errors to caught and some load a whole game, none of
// which may reach the tests that run after it when the program runs whole.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "helpers/fresh_process.h"

namespace fuzz_corpus {

using Entry = int (*)(const uint8_t* data, size_t size);

// Every file of a folder of tests/data (relative path), in name order, in
// this process.
inline void ReplayFolderHere(const std::string& folder, Entry entry) {
    const std::filesystem::path corpus = std::filesystem::path(RUNNER_TEST_DATA) / folder;
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(corpus)) {
        if (e.is_regular_file()) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty()) << corpus;
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The entry gets an exact-size copy, so a read past the end is caught.
        std::vector<uint8_t> copy(bytes);
        EXPECT_EQ(entry(copy.data(), copy.size()), 0);
    }
}

// The same in a fresh process.
inline void ReplayFolder(const std::string& folder, Entry entry) {
    RunInFreshProcess([&] { ReplayFolderHere(folder, entry); });
}

inline void Replay(const std::string& name, Entry entry) { ReplayFolder("fuzz/" + name, entry); }

}  // namespace fuzz_corpus
