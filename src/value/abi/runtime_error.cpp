/*
 * Formats a run-time error, passes it to Error_Show_Action as fatal and then ends the launched
 * game or the process. While caught mode is on, both entry points drop the message and raise
 * g_CodeErrorFlag instead, and VMError also stops the interpreted run if that link is set.
 */
#include "value/abi/runtime_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "value/abi/error_report.h"
#include "world/pending_room.h"

bool g_CodeErrorFlag = false;
bool g_LaunchedByGame = false;

static bool s_caughtMode = false;

bool Error_SetCaughtMode(bool on) {
    bool previous = s_caughtMode;
    s_caughtMode = on;
    return previous;
}

bool Error_InCaughtMode() { return s_caughtMode; }

// Shows the formatted message as a fatal error, then ends the game when this
// game was launched by another one, else the process.
static void ReportFatal(const char* fmt, va_list args, int exitStatus) {
    char message[1024];
    vsnprintf(message, sizeof(message), fmt, args);
    Error_Show_Action(message, true);
    // This only requests the end of the game, so control returns to the code that reported the
    // error.
    if (g_LaunchedByGame) {
        g_PendingRoomCode = ROOM_ENDGAME;
        return;
    }
    exit(exitStatus);
}

void RuntimeError(const char* fmt, ...) {
    if (s_caughtMode) {
        g_CodeErrorFlag = true;
        return;
    }
    va_list args;
    va_start(args, fmt);
    ReportFatal(fmt, args, 1);
    va_end(args);
}

void VMError(VMExecContext* context, const char* fmt, ...) {
    // Raised in both modes, whereas RuntimeError raises it only while errors are caught.
    g_CodeErrorFlag = true;
    if (s_caughtMode) {
        if (context != nullptr && g_ErrorPathLinks.stopInterpretedRun != nullptr) {
            g_ErrorPathLinks.stopInterpretedRun(context);
        }
        return;
    }
    va_list args;
    va_start(args, fmt);
    ReportFatal(fmt, args, -1);
    va_end(args);
}
