/*
 * Holds the head of the frame chain with the hook that refreshes its lines, and builds growable
 * texts. AppendDecimal formats into a local buffer and goes through AppendText, which returns the
 * text unchanged when it cannot append.
 */
#include "value/abi/call_stack.h"

#include <cstdio>
#include <cstring>

#include "foundation/memory_manager.h"

CallStackFrame* g_pEngineCallStack = nullptr;
CallStackFrame** g_ppCallStackAnchor = &g_pEngineCallStack;
void (*g_CallStackLineUpdater)() = nullptr;

void CallStack_UpdateLines() {
    if (g_CallStackLineUpdater != nullptr) g_CallStackLineUpdater();
}

CallStackText* AppendText(CallStackText* t, const char* s) {
    if (t == nullptr || s == nullptr) return t;
    const uint64_t length = strlen(s);
    if (length > UINT32_MAX / 2) return t;  // no text of this size is ever built
    const uint64_t used = t->used;
    const uint64_t capacity = t->capacity;
    if (t->text == nullptr || capacity <= used + length + 1) {
        // Grows by half, or to one and a half times the need if that is not enough. Nine
        // characters into an empty text give (9 + 1) * 3 / 2 = 15 bytes; five more need 15, which
        // counts as full, so the block grows to 22.
        uint64_t grown = (capacity == 0 ? length + 1 : capacity) * 3 / 2;
        if (grown < used + length + 1) grown = (used + length + 1) * 3 / 2;
        if (grown > UINT32_MAX) return t;
        char* block = static_cast<char*>(MM_ALLOC(grown));
        if (block == nullptr) return t;
        if (t->text != nullptr) {
            memcpy(block, t->text, capacity);
            MM_FREE(t->text);
        } else {
            block[0] = '\0';
        }
        t->text = block;
        t->capacity = static_cast<uint32_t>(grown);
    }
    memcpy(t->text + used, s, length + 1);
    t->used = static_cast<uint32_t>(used + length);
    return t;
}

CallStackText* AppendDecimal(CallStackText* t, int32_t value) {
    char digits[16];
    snprintf(digits, sizeof(digits), "%d", value);
    return AppendText(t, digits);
}

const char* CallStack_ToString() {
    // Nothing of the chain goes into it in this program.
    static char s_text[1] = {'\0'};
    return s_text;
}
