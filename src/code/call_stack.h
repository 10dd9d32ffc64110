// The chain of compiled-unit frames: every compiled function links one in
// front while it runs and keeps its current source line in it.
#pragma once
#include <cstdint>

struct CallStackFrame {
    CallStackFrame* previous;  // the enclosing frame, or null
    const char* name;          // the code's name
    int32_t line;              // current source line; negative when unknown
};

// Address of the variable that holds the innermost frame; set when the
// compiled game is bound. Null (or a null innermost frame) means no chain.
extern CallStackFrame** g_ppCallStackAnchor;
