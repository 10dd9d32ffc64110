// Calling the ds_* built-ins the way game code does: by name through the
// registry, with argument values, and seeing what they print and report.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "value/abi/function_registry.h"
#include "foundation/console.h"
#include "value/ds/builtins/ds_builtins.h"
#include "value_test_support.h"

// Registers the ds_* built-ins once per process.
inline void EnsureDsBuiltins()
{
    int id;
    if (!Function_Find("ds_set_precision", &id)) InitDataStructureFunctions();
}

inline BuiltinRoutine DsRoutine(const char* name)
{
    EnsureDsBuiltins();
    int id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    const char* n = nullptr;
    BuiltinRoutine routine = nullptr;
    int argc = 0;
    uint8_t flag = 0;
    Function_GetInfo(id, &n, &routine, &argc, &flag);
    return routine;
}

// Calls the built-in with copies of the arguments (released afterwards); the
// result starts as the real 0, as bytecode prepares it. The caller releases
// the result.
inline RValue CallDs(const char* name, std::initializer_list<RValue> args)
{
    std::vector<RValue> argv(args);
    RValue result = MakeReal(0);
    BuiltinRoutine routine = DsRoutine(name);
    CurrentBuiltinName = name;
    routine(result, nullptr, nullptr, static_cast<int>(argv.size()), argv.data());
    CurrentBuiltinName = nullptr;
    return result;
}

// The result as a real (the test fails when it is not one).
inline double CallDsReal(const char* name, std::initializer_list<RValue> args)
{
    RValue r = CallDs(name, args);
    EXPECT_EQ(r.kind, uint32_t(KIND_REAL)) << name;
    const double d = r.val;
    Release(r);
    return d;
}

// Calls and drops the result.
inline void CallDsVoid(const char* name, std::initializer_list<RValue> args)
{
    RValue r = CallDs(name, args);
    Release(r);
}

// The message inside a shown error report (the whole text when its frame is
// not found), "" for none.
inline std::string ReportMessage(const std::string& report)
{
    const size_t head = report.find(":\n\n\n");
    if (head == std::string::npos) return report;
    const size_t begin = head + 4;
    const size_t end = report.find("\n#", begin);
    return report.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// The message of the error a call raised ("" for none), its result dropped.
inline std::string DsReport(const char* name, std::initializer_list<RValue> args)
{
    ErrorCapture errors;
    return ReportMessage(errors.Run([&] { CallDsVoid(name, args); }));
}

inline int32_t CallDsIndex(const char* name, std::initializer_list<RValue> args = {})
{
    return static_cast<int32_t>(CallDsReal(name, args));
}

// Collects what is written on the error console while alive.
class ErrorConsoleCapture {
public:
    ErrorConsoleCapture() : m_saved(ErrorConsole.obj) { ErrorConsole.obj = &m_stream; }
    ~ErrorConsoleCapture() { ErrorConsole.obj = m_saved; }
    ErrorConsoleCapture(const ErrorConsoleCapture&) = delete;
    ErrorConsoleCapture& operator=(const ErrorConsoleCapture&) = delete;
    std::string Text() const { return m_stream.Text(); }

private:
    tagIConsole* m_saved;
    TErrStreamConsole m_stream;
};

inline const char* kDsMissing = "Data structure with index does not exist.";
