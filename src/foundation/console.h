// printf-style console objects and the three references the engine writes
// through: the start-up log, debug output and errors.
#pragma once
#include <cstdarg>
#include <cstdint>

struct tagIConsole {
    virtual ~tagIConsole() = default;
    virtual bool Init() = 0;
    virtual void Output(const char* fmt, ...) __attribute__((format(printf, 2, 3))) = 0;
};

struct DummyConsole : tagIConsole {
    bool Init() override;
    void Output(const char* fmt, ...) override __attribute__((format(printf, 2, 3)));
};

// Writes to standard output (unless quiet) and appends to the debug output
// file (file flag set) or the output file (file flag clear).
struct TConsole : tagIConsole {
    constexpr explicit TConsole(bool fileFlag) : m_fileFlag(fileFlag) {}
    bool Init() override;
    void Output(const char* fmt, ...) override __attribute__((format(printf, 2, 3)));
    void OutputV(const char* fmt, va_list args);
    bool m_fileFlag;
};

// Collects text in memory; the error report is built in one.
struct TErrStreamConsole : tagIConsole {
    TErrStreamConsole();
    ~TErrStreamConsole() override;
    bool Init() override;
    void Output(const char* fmt, ...) override __attribute__((format(printf, 2, 3)));
    const char* Text() const { return m_text ? m_text : ""; }
    // Empties the text (its storage stays).
    void Clear();
    char* m_text;
    uint32_t m_capacity;
    uint32_t m_length = 0;  // of the text, kept so that appending does not measure it again
};

// Holds the object behind one of the global references, so that
// "-debugoutput" can turn the start-up log into a TConsole.
struct ConsoleRef {
    tagIConsole* obj;
    tagIConsole* operator->() const { return obj; }
};

// Handed every text a TConsole writes (the debugger link copies console
// output to its client); null when nobody listens.
extern void (*g_ConsoleTextHook)(const char* text);

extern ConsoleRef NullConsole;
extern ConsoleRef DebugConsole;
extern ConsoleRef ErrorConsole;

// Output settings, set by the command-line parser before any game output.
void Console_SetQuiet(bool quiet);
bool Console_IsQuiet();
void Console_SetOutputFile(const char* path);       // "-output"
// "-debugoutput": also turns the start-up log (NullConsole) into a TConsole
// writing to standard output and the output file.
void Console_SetDebugOutputFile(const char* path);
const char* Console_GetOutputFile();
const char* Console_GetDebugOutputFile();
// Restores the defaults, the silent start-up log included (tests run several
// command lines in one process).
void Console_ResetSettings();

void Spine_ReportError(const char* text);
