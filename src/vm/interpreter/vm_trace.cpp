// VM tracing: new script objects record where they were made.
#include <cstdio>
#include <cstring>

#include "foundation/memory_manager.h"
#include "value/abi/call_stack.h"
#include "value/script_object.h"
#include "vm/interpreter/vm_variables.h"

namespace {

// The current code call stack, innermost first, one "name (line n)" a line,
// in a new memory-manager block.
char* CreationCallStack() {
    CallStack_UpdateLines();
    CallStackText text{nullptr, 0, 0};
    const CallStackFrame* frame = g_ppCallStackAnchor != nullptr ? *g_ppCallStackAnchor : nullptr;
    for (; frame != nullptr; frame = frame->previous) {
        AppendText(&text, frame->name != nullptr ? frame->name : "<unknown>");
        if (frame->line >= 0) {
            AppendText(&text, " (line ");
            AppendDecimal(&text, frame->line);
            AppendText(&text, ")");
        }
        AppendText(&text, "\n");
    }
    if (text.text != nullptr) return text.text;
    auto* empty = static_cast<char*>(MM_ALLOC(1));
    empty[0] = '\0';
    return empty;
}

}  // namespace

void VM_SetTrace(bool on) { g_pObjectCreationCallStack = on ? CreationCallStack : nullptr; }

bool VM_TraceOn() { return g_pObjectCreationCallStack != nullptr; }
