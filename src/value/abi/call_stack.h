// The chain of compiled-unit frames: every compiled function links one in
// front while it runs and keeps its current source line in it. The
// interpreter links one per running bytecode frame as well.
#pragma once
#include <cstdint>

struct CallStackFrame {
    CallStackFrame* previous;  // the enclosing frame, or null
    const char* name;          // the code's name
    int32_t line;              // current source line; negative when unknown
};

// Address of the variable that holds the innermost frame. It starts at the
// engine's own chain head and is replaced by the compiled game's when that
// is bound. Null (or a null innermost frame) means no chain.
extern CallStackFrame** g_ppCallStackAnchor;
// The engine's chain head: the anchor's target when no compiled game gives one.
extern CallStackFrame* g_pEngineCallStack;

// Brings the line fields of frames whose owner keeps them lazily (the
// interpreter's) up to date; readers of the chain call it first.
void CallStack_UpdateLines();
// Installed by the interpreter; null when nothing keeps lines lazily.
extern void (*g_CallStackLineUpdater)();

// A growable text of the code allocator; empty while `text` is null.
struct CallStackText {
    char* text;
    uint32_t capacity;  // bytes
    uint32_t used;      // length, without the terminator
};
// Appends the decimal text of value (a leading '-' for negatives).
CallStackText* AppendDecimal(CallStackText* text, int32_t value);
// Appends a text with the same growth rule.
CallStackText* AppendText(CallStackText* text, const char* s);

// The call stack as one text, for where script objects record their origin.
// A shared static text, empty in this program; valid until the next call.
const char* CallStack_ToString();
