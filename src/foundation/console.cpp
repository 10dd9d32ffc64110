#include "foundation/console.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/memory_manager.h"

namespace {

// Constant-initialised so that static initialisers anywhere can print.
constinit DummyConsole g_dummyConsole;
constinit TConsole g_debugConsole(true);
constinit TConsole g_startupConsole(false);

bool g_quiet = false;
char* g_outputFile = nullptr;
char* g_debugOutputFile = nullptr;

char g_errStreamScratch[16384];

// Whether a log file's lines were found lost (reported once a path).
bool g_outputFileLost = false;
bool g_debugOutputFileLost = false;

// The settings live on the system heap: they outlive every allocator phase.
void SetPath(char** slot, const char* path)
{
    // (the command line is read twice: the same path again is no new one)
    const bool same = path != nullptr && *slot != nullptr && std::strcmp(path, *slot) == 0;
    std::free(*slot);
    *slot = path ? strdup(path) : nullptr;
    if (!same) (slot == &g_outputFile ? g_outputFileLost : g_debugOutputFileLost) = false;
}

}  // namespace

void (*g_ConsoleTextHook)(const char* text) = nullptr;

constinit ConsoleRef NullConsole{&g_dummyConsole};
constinit ConsoleRef DebugConsole{&g_debugConsole};
constinit ConsoleRef ErrorConsole{&g_debugConsole};

bool DummyConsole::Init() { return true; }
void DummyConsole::Output(const char* /*fmt*/, ...) {}

bool TConsole::Init() { return true; }

void TConsole::Output(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    OutputV(fmt, args);
    va_end(args);
}

void TConsole::OutputV(const char* fmt, va_list args)
{
    if (fmt == nullptr) return;
    if (!g_quiet) {
        va_list copy;
        va_copy(copy, args);
        std::vprintf(fmt, copy);
        va_end(copy);
    }
    char line[4096];
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(line, sizeof line, fmt, copy);
    va_end(copy);
    std::fflush(stdout);
    if (g_ConsoleTextHook != nullptr) g_ConsoleTextHook(line);

    const char* path = m_fileFlag ? g_debugOutputFile : g_outputFile;
    if (path == nullptr) return;
    // A file that cannot be opened misses the line; whoever asked for the
    // log hears of it once, on standard error, which every run has.
    if (FILE* f = std::fopen(path, "a+")) {
        std::fprintf(f, "%s", line);
        std::fclose(f);
        return;
    }
    bool& lost = m_fileFlag ? g_debugOutputFileLost : g_outputFileLost;
    if (lost) return;
    lost = true;
    std::fprintf(stderr, "runner: the %s file \"%s\" cannot be written (%s): its lines are lost\n",
                 m_fileFlag ? "-debugoutput" : "-output", path, std::strerror(errno));
}

TErrStreamConsole::TErrStreamConsole() : m_text(nullptr), m_capacity(102400)
{
    m_text = static_cast<char*>(MM_ALLOC(m_capacity));
    if (m_text != nullptr)
        m_text[0] = '\0';
    else
        m_capacity = 0;
}

TErrStreamConsole::~TErrStreamConsole() { MM_FREE(m_text); }

bool TErrStreamConsole::Init() { return true; }

void TErrStreamConsole::Output(const char* fmt, ...)
{
    if (fmt == nullptr) return;
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(g_errStreamScratch, sizeof g_errStreamScratch, fmt, args);
    va_end(args);

    const size_t len = m_text ? m_length : 0;
    const size_t add = std::strlen(g_errStreamScratch);
    if (m_text == nullptr || len + add + 2 >= m_capacity) {
        // At least doubled: a report of very many lines (a runaway recursion's
        // call stack) is built in linear time, not copied at every line.
        uint64_t newCapacity = uint64_t(m_capacity) + add + 1024;
        if (newCapacity < 2 * uint64_t(m_capacity)) newCapacity = 2 * uint64_t(m_capacity);
        if (newCapacity > UINT32_MAX) newCapacity = UINT32_MAX;
        if (len + add + 2 >= newCapacity) return;  // keep what we have; drop this piece
        auto* grown = static_cast<char*>(MM_REALLOC(m_text, newCapacity));
        if (grown == nullptr) return;
        if (m_text == nullptr) grown[0] = '\0';
        m_text = grown;
        m_capacity = uint32_t(newCapacity);
    }
    std::memcpy(m_text + len, g_errStreamScratch, add + 1);
    m_length = uint32_t(len + add);
}

void TErrStreamConsole::Clear()
{
    if (m_text != nullptr) m_text[0] = '\0';
    m_length = 0;
}

void Console_SetQuiet(bool quiet) { g_quiet = quiet; }
bool Console_IsQuiet() { return g_quiet; }

void Console_SetOutputFile(const char* path) { SetPath(&g_outputFile, path); }

void Console_SetDebugOutputFile(const char* path)
{
    SetPath(&g_debugOutputFile, path);
    NullConsole.obj = &g_startupConsole;
}

const char* Console_GetOutputFile() { return g_outputFile; }
const char* Console_GetDebugOutputFile() { return g_debugOutputFile; }

void Console_ResetSettings()
{
    g_quiet = false;
    SetPath(&g_outputFile, nullptr);
    SetPath(&g_debugOutputFile, nullptr);
    NullConsole.obj = &g_dummyConsole;
}

void Spine_ReportError(const char* text) { DebugConsole->Output("Spine Error:%s\n", text); }
