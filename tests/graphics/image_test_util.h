// Helpers shared by the image tests: reading files of the public test suites
// in tests/data and capturing what goes to the DebugConsole.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/console.h"

// The path of a file or folder under tests/data.
inline std::string TestData(const std::string& relative)
{
    return std::string(RUNNER_TEST_DATA) + "/" + relative;
}

// Succeeds when the folder under tests/data exists; otherwise one message
// names the folder.
inline ::testing::AssertionResult TestDataFolder(const std::string& relative)
{
    if (std::filesystem::is_directory(TestData(relative))) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the test data folder " << TestData(relative)
                                         << " is missing (it belongs to the repository)";
}

// Reads a file whole: a path relative to tests/data, or one found in it. A
// missing or empty file fails with a message naming its folder.
inline ::testing::AssertionResult ReadTestFile(const std::filesystem::path& file, std::vector<uint8_t>* out)
{
    const std::filesystem::path path = file.is_relative() ? std::filesystem::path(TestData(file.string())) : file;
    std::ifstream in(path, std::ios::binary);
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!out->empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "cannot read " << path.string() << ": the test data folder "
                                         << path.parent_path().string() << " is missing or incomplete";
}

// Routes DebugConsole output into memory for the lifetime of the object.
class CaptureDebugConsole {
public:
    CaptureDebugConsole() : m_saved(DebugConsole.obj) { DebugConsole.obj = &m_capture; }
    ~CaptureDebugConsole() { DebugConsole.obj = m_saved; }
    std::string Text() const { return m_capture.Text() ? m_capture.Text() : ""; }

private:
    tagIConsole* m_saved;
    TErrStreamConsole m_capture;
};
