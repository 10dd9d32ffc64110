// The engine reports on its consoles at nearly every turn of a fuzz input;
// the targets send those reports nowhere, so that libFuzzer's own lines stay
// readable and the inputs run fast. The tests that replay the corpora put
// the consoles back after each replay.
#pragma once
#include "foundation/console.h"

inline void SilenceConsoles() {
    struct Silent : tagIConsole {
        bool Init() override { return true; }
        void Output(const char*, ...) override {}
    };
    static Silent silent;
    NullConsole.obj = &silent;
    DebugConsole.obj = &silent;
    ErrorConsole.obj = &silent;
}
