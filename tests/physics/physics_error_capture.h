// Run-time errors as a game launched by another game sees them: shown, kept
// as the last error text, and the call returns, so that what the operation
// left behind can be checked too.
#pragma once
#include <string>

#include "foundation/console.h"
#include "value/abi/runtime_error.h"

namespace physics_test {

class ErrorCapture {
public:
    ErrorCapture() : m_headless(g_SwitchHeadless), m_launched(g_LaunchedByGame), m_quiet(Console_IsQuiet()) {
        g_SwitchHeadless = true;
        g_LaunchedByGame = true;
        Console_SetQuiet(true);
    }
    ~ErrorCapture() {
        g_SwitchHeadless = m_headless;
        g_LaunchedByGame = m_launched;
        g_ErrorAborted = false;
        Console_SetQuiet(m_quiet);
    }
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;

    // The report of the last error `fn` raised, or "" when it raised none.
    template <typename F>
    std::string Run(F fn) {
        // A fixture's set-up may have reset these since construction.
        g_SwitchHeadless = true;
        g_LaunchedByGame = true;
        g_ErrorAborted = false;
        g_ErrorOccurred = false;
        fn();
        return g_ErrorOccurred ? std::string(Error_GetLastText()) : std::string();
    }

private:
    bool m_headless;
    bool m_launched;
    bool m_quiet;
};

}  // namespace physics_test
