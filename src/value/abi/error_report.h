// The error report's view of the rest of the engine, the error window and the
// form that keeps the text last shown in it.
#pragma once
#include <cstdint>

struct VMExecContext;

// Where the interpreter is, for the report's source-line line.
struct ErrorCodeLocation {
    const char* codeName;    // the running code's name
    bool hasLineTable;       // the code carries a line table
    bool hasLineRecord;      // a line record covers the current position
    int32_t line;            // line number, counted from the nearest "#line"
    const char* lineName;    // name given by that "#line" directive, or null
    const char* sourceLine;  // text of the source line, or null
};

// Links to the subsystems that the error path reports through. Each owner
// fills its fields when it starts; an unset link does nothing and knows
// nothing (no window, no debugger, no names).
struct ErrorPathLinks {
    void (*prepareDisplay)();                        // graphics: before a message window
    void (*showErrorWindow)(const char* text);       // shell: the error window (none under "-noerrors")
    void (*clearInput)();                            // input: keyboard and mouse state
    bool (*debuggerConnected)();                     // debugger link present
    void (*debuggerSetPendingError)(const char* text);  // null clears it
    void (*debuggerWaitWhilePaused)();
    void (*stopInterpretedRun)(VMExecContext* context);  // interpreter: end the run quietly
    const char* (*eventName)(int32_t type, int32_t subtype);
    const char* (*objectName)(int32_t index);        // null for no such object
    const char* (*timelineName)(int32_t index);      // null for no such timeline
    bool (*interpreterLocation)(ErrorCodeLocation* out);  // false when not running code
};
extern ErrorPathLinks g_ErrorPathLinks;

struct ErrorForm {
    char* text;             // window text of the last error shown
    uint8_t allowContinue;
};
extern ErrorForm g_ErrorForm;

void ErrorForm_Init(ErrorForm* form);
int ErrorForm_Show(ErrorForm* form);
// Shows the text in the error window; true when the game must end.
bool ErrorWindow_Show(const char* text, bool allowContinue);
