// Helpers shared by the image tests: reading files of the public test suites
// and capturing what goes to the DebugConsole.
#pragma once
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/console.h"

inline std::vector<uint8_t> ReadTestFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string SharedTestData(const std::string& relative)
{
    return std::string(RUNNER_SHARED_TESTDATA) + "/" + relative;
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
