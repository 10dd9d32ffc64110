// Breakpoints, the debug loop and debugger expressions. An armed breakpoint
// writes the Break word over its instruction and also points the prepared
// handler of that instruction (in every prepared buffer that holds it) at the
// Break handler, so the prepared loop meets it without looking at words.
#include "vm/interpreter/vm_debug.h"

#include "value/script/exceptions.h"
#include "vm/interpreter/vm_exceptions.h"

#include <cstring>

#include "foundation/memory_manager.h"
#include "value/abi/runtime_error.h"
#include "vm/code_object.h"
#include "vm/script.h"
#include "vm/interpreter/vm_context.h"
#include "vm/interpreter/vm_frames.h"
#include "vm/interpreter/vm_handlers.h"
#include "vm/interpreter/vm_prepared.h"
#include "vm/interpreter/vm_stack_ops.h"
#include "world/header_chunk.h"

// Lets a debugger stop bytecode at chosen instructions or source lines and run expressions of its
// own. The breakpoint table keeps the word that each entry replaces, so arming and disarming swap
// words and prepared handlers together. VM_RunDebug executes one instruction at a time and, while
// a debugger is attached, checks the step state before it; a stop goes through VM_DebugBreak,
// which disarms the table, waits, runs the real instruction and arms the table again. Entries must
// be disarmed before they are wiped, or the Break word would stay in the code.
bool g_DebuggerAttached = false;
DebugStepStateRecord g_DebugStepState{-1, nullptr, -1, 0, false};
// The hooks are null until installed, so the callers below test a hook before using it.
VMDebugLinks g_VMDebugLinks{};

namespace {

// Static storage starts zeroed, so the entries count as unused even before VM_InitBreakpoints
// runs.
BreakpointEntry s_table[kBreakpointTableSize];

// memcpy reads the word without requiring the byte pointer to be aligned.
uint32_t LoadWord(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

void StoreWord(uint8_t* p, uint32_t w) { std::memcpy(p, &w, 4); }

// The entry must be disarmed already: this wipes savedWord, the only copy the table has of the
// replaced instruction word.
void ResetEntry(BreakpointEntry* e) {
    MM_FREE(e->condition);
    *e = BreakpointEntry{0, nullptr, 0, nullptr, false};
}

// The instruction index of `address` inside a prepared buffer, or -1.
int64_t PreparedIndex(const VMBuffer* b, const uint8_t* address) {
    // A buffer without prepared handlers also gives -1, so the patching below passes over it.
    if (b == nullptr || b->m_pBuffer == nullptr || b->m_pHandlers == nullptr || b->m_size <= 0) return -1;
    if (address < b->m_pBuffer || address >= b->m_pBuffer + b->m_size) return -1;
    return VMBuffer_IndexAt(b, address - b->m_pBuffer);
}

// Points the prepared handler of the instruction at `address` at `handler`
// in every code object whose buffer holds it (shared bytecode has several).
void PatchPreparedHandlers(const uint8_t* address, VMHandler handler) {
    // The walk does not stop at the first match, because a handler left unpatched in another code
    // object would miss the breakpoint.
    for (CCode* code = g_pFirstCode; code != nullptr; code = code->m_pNext) {
        VMBuffer* b = code->m_pVM;
        const int64_t index = PreparedIndex(b, address);
        if (index < 0) continue;
        VMBuffer_Handlers(b)[index] = handler;
        VMPrepared_Refresh(b, index);
    }
}

// The handler preparation gives the instruction now at `address`.
VMHandler HandlerForCode(const uint8_t* address) {
    for (CCode* code = g_pFirstCode; code != nullptr; code = code->m_pNext) {
        const VMBuffer* b = code->m_pVM;
        if (b == nullptr || b->m_pBuffer == nullptr || address < b->m_pBuffer || address >= b->m_pBuffer + b->m_size)
            continue;
        const int64_t left = b->m_pBuffer + b->m_size - address;
        // The word is read from the code itself, so Disarm has to restore the saved word before
        // asking for the handler.
        const uint32_t word = LoadWord(address);
        // An instruction that runs past the end of the buffer gets DoTruncated, the same choice
        // RunOne makes.
        if (left < 4 || VMWord_Size(word) > left) return DoTruncated;
        return VMBuffer_HandlerFor(word, address + 4);
    }
    return nullptr;
}

void Arm(BreakpointEntry* e) {
    // The armed flag makes a second call harmless. savedWord is not read again here; it dates from
    // VM_AddBreakpoint.
    if (e->address == nullptr || e->armed) return;
    StoreWord(e->address, kBreakpointWord);
    PatchPreparedHandlers(e->address, DoBreak);
    e->armed = true;
}

void Disarm(BreakpointEntry* e) {
    if (e->address == nullptr || !e->armed) return;
    StoreWord(e->address, e->savedWord);
    if (VMHandler handler = HandlerForCode(e->address)) PatchPreparedHandlers(e->address, handler);
    e->armed = false;
}

BreakpointEntry* Find(const uint8_t* address) {
    // Unused entries have a null address, so without this test a null look-up would match the
    // first free one.
    if (address == nullptr) return nullptr;
    for (int32_t i = 0; i < kBreakpointUsable; ++i) {
        if (s_table[i].address == address) return &s_table[i];
    }
    return nullptr;
}

// The call depth the step rules count: every context's depth plus one.
int32_t ChainDepth(const VMExecContext* ctx) {
    int32_t d = 0;
    // A context at call depth 0 still counts as one level: an outer run at depth 2 with an inner
    // run at depth 0 gives 3 + 1 = 4.
    for (const VMExecContext* c = ctx; c != nullptr; c = c->outer) d += c->callDepth + 1;
    return d;
}

// Sets the stop request when a step has reached where it stops.
void CheckStep(const VMExecContext* ctx) {
    DebugStepStateRecord& s = g_DebugStepState;
    if (s.mode == -1 || ctx->source == nullptr || ctx->source[0] == '\0') return;
    const int line = DebugInfo_LineNumber(DebugInfo_FindLine(ctx->lineTable, ctx->currentOffset), ctx->source, nullptr);
    const bool sourceDiffers = ctx->source != s.source;
    // Instructions of the line where the step began do not stop it. Sources are compared by
    // pointer, not by their text.
    if (!sourceDiffers && line == s.line) return;
    const int32_t d = ChainDepth(ctx);
    switch (s.mode) {
    case 0:
        s.stopRequest = true;
        break;
    case 2:
        // Mode 2 also needs another source, so moving to a new line of the same source does not
        // end the step.
        if (sourceDiffers && d <= s.depth) s.stopRequest = true;
        break;
    default:
        // Begun at depth 2, a step passes through a call at depth 3 and stops on the next new line
        // at depth 2 or less.
        if (d <= s.depth) s.stopRequest = true;
        break;
    }
}

uint8_t* RunOne(VMExecContext* ctx, uint8_t* sp) {
    const int32_t pc = ctx->pc;
    ctx->currentOffset = pc;
    const uint8_t* at = ctx->code + pc;
    const int32_t left = ctx->codeLength - pc;
    uint32_t word = left >= 4 ? LoadWord(at) : 0;
    const uint32_t size = VMWord_Size(word);
    if (left < 4 || size > static_cast<uint32_t>(left)) {
        // Moving pc to the end makes the loop in VM_RunDebug leave this code after the truncated
        // instruction.
        ctx->pc = ctx->codeLength;
        return DoTruncated(word, sp, at + 4, ctx);
    }
    // pc moves on before the handler runs, so a handler that sets pc itself, as VM_DebugBreak
    // does, has the last word.
    ctx->pc = pc + static_cast<int32_t>(size);
    return g_VMHandlers.opcodes[VMWord_Opcode(word)](word, sp, at + 4, ctx);
}

}  // namespace

// Saved words are not restored and conditions are not freed, so this must not run while
// breakpoints are armed or hold conditions.
void VM_InitBreakpoints() {
    for (BreakpointEntry& e : s_table) e = BreakpointEntry{0, nullptr, 0, nullptr, false};
}

void VM_ClearBreakpoints() {
    for (int32_t i = kBreakpointTableSize - 1; i >= 0; --i) Disarm(&s_table[i]);
    for (BreakpointEntry& e : s_table) ResetEntry(&e);
}

void VM_AddBreakpoint(uint8_t* address, int32_t conditionLength, const uint8_t* condition) {
    // A second entry for an armed address would save the Break word as if it were the original
    // instruction, so duplicates are refused.
    if (address == nullptr || Find(address) != nullptr) return;
    for (int32_t i = 0; i < kBreakpointUsable; ++i) {
        BreakpointEntry& e = s_table[i];
        if (e.address != nullptr) continue;
        e.address = address;
        e.savedWord = LoadWord(address);
        // The code is unchanged until the next VM_ArmBreakpoints.
        e.armed = false;
        e.conditionLength = 0;
        e.condition = nullptr;
        // Without condition bytes the entry keeps a null condition and stops unconditionally.
        if (condition != nullptr && conditionLength > 0) {
            e.condition = static_cast<uint8_t*>(MM_ALLOC(static_cast<uint64_t>(conditionLength)));
            std::memcpy(e.condition, condition, static_cast<size_t>(conditionLength));
            e.conditionLength = conditionLength;
        }
        return;
    }
}

void VM_RemoveBreakpoint(const uint8_t* address) {
    BreakpointEntry* e = Find(address);
    if (e == nullptr) return;
    Disarm(e);
    ResetEntry(e);
}

void VM_ArmBreakpoints() {
    for (BreakpointEntry& e : s_table) Arm(&e);
}

void VM_DisarmBreakpoints() {
    for (int32_t i = kBreakpointTableSize - 1; i >= 0; --i) Disarm(&s_table[i]);
}

const BreakpointEntry* VM_FindBreakpoint(const uint8_t* address) { return Find(address); }

const BreakpointEntry* VM_BreakpointAt(int32_t index) {
    return index >= 0 && index < kBreakpointTableSize ? &s_table[index] : nullptr;
}

int32_t VM_BreakpointCount() {
    int32_t n = 0;
    for (const BreakpointEntry& e : s_table) n += e.address != nullptr ? 1 : 0;
    return n;
}

uint32_t VM_WordBeneathBreakpoint(const uint8_t* at, uint32_t word) {
    if (word != kBreakpointWord) return word;
    // A Break word that belongs to the bytecode itself has no armed entry and stands for itself.
    const BreakpointEntry* e = Find(at);
    return e != nullptr && e->armed ? e->savedWord : word;
}

bool VM_IsInstructionAddress(const uint8_t* address) {
    if (address == nullptr) return false;
    for (CCode* code = g_pFirstCode; code != nullptr; code = code->m_pNext) {
        const VMBuffer* b = code->m_pVM;
        if (b == nullptr || b->m_pBuffer == nullptr || b->m_size <= 0) continue;
        if (address < b->m_pBuffer || address >= b->m_pBuffer + b->m_size) continue;
        const uint32_t target = static_cast<uint32_t>(address - b->m_pBuffer);
        const uint32_t length = static_cast<uint32_t>(b->m_size);
        // Instructions differ in size, so their starts are found by walking from the front. With
        // sizes 4, 8 and 4 the starts are 0, 4 and 12; for target 8 the walk goes 0, 4, 12 and
        // misses it, so the address is refused.
        uint32_t o = 0;
        while (o < target && length - o >= 4) {
            // An armed word stands for the instruction it replaced.
            o += VMWord_Size(VM_WordBeneathBreakpoint(b->m_pBuffer + o, LoadWord(b->m_pBuffer + o)));
        }
        if (o == target && length - o >= 4) return true;
    }
    return false;
}

uint8_t* VM_DebugBreak(VMExecContext* ctx, uint8_t* sp, const uint8_t* at, bool requested) {
    // (the debugger reads every frame of every run, their variables as
    // objects, and a condition runs code)
    for (VMExecContext* c = ctx; c != nullptr; c = c->outer) {
        if (c->stackBlock != nullptr) VM_RecordFrames(c);
    }
    bool stop = true;
    if (!requested) {
        const BreakpointEntry* e = Find(at);
        // A Break 0 that no armed breakpoint placed has nothing to restore: it passes.
        if (e == nullptr || !e->armed) return sp;
        if (g_NewRuntime && e->condition != nullptr && g_VMDebugLinks.evaluateCondition != nullptr) {
            // Cleared first so that an earlier error is not taken for a failure of this condition.
            // A condition that fails stops, as does a value above 0.5.
            g_CodeErrorFlag = false;
            const double value = g_VMDebugLinks.evaluateCondition(e->condition, e->conditionLength);
            stop = g_CodeErrorFlag || value > 0.5;
            g_CodeErrorFlag = false;
        }
    }
    const bool hold = stop && g_DebuggerAttached;
    if (hold && g_VMDebugLinks.profilerSetPaused != nullptr) g_VMDebugLinks.profilerSetPaused(true);
    // Goes back to the instruction itself, since RunOne had already moved pc past the Break word.
    ctx->pc = static_cast<int32_t>(at - ctx->code);
    // The original word must be back before RunOne reads it, or the same break would be met again.
    // This happens even when the condition is false, because the instruction still has to run.
    VM_DisarmBreakpoints();
    if (hold && g_VMDebugLinks.waitWhilePaused != nullptr) g_VMDebugLinks.waitWhilePaused();
    g_pCurrentExecContext = ctx;
    // The debugger may have ended the run meanwhile (an error while paused).
    if (ctx->pc < ctx->codeLength) sp = RunOne(ctx, sp);
    g_pCurrentExecContext = ctx;
    // Arms the whole table, so breakpoints added during the pause take effect here too.
    VM_ArmBreakpoints();
    return sp;
}

void VM_RunDebug(VMExecContext* ctx, RValue* result, bool freeLocals) {
    uint8_t* sp = reinterpret_cast<uint8_t*>(ctx->frame);
    const int32_t savedArgCount = g_ArgumentCount;
    g_pCurrentExecContext = ctx;

    for (;;) {
        while (ctx->pc < ctx->codeLength) {
            if (g_DebuggerAttached) {
                ctx->currentOffset = ctx->pc;
                CheckStep(ctx);
                if (g_DebugStepState.stopRequest) {
                    // The step state is reset before the break, not after, so that a new step
                    // chosen during the pause survives.
                    g_DebugStepState.stopRequest = false;
                    g_DebugStepState.mode = -1;
                    sp = VM_DebugBreak(ctx, sp, ctx->code + ctx->pc, true);
                } else {
                    sp = RunOne(ctx, sp);
                }
            } else {
                sp = RunOne(ctx, sp);
            }
            // A nested run started by the instruction sets this to its own context.
            g_pCurrentExecContext = ctx;
            // A script exception on its way: caught here, or this run ends.
            if (g_JSUnwinding && !VM_TakeException(ctx, &sp)) break;
            // The stack grows down towards stackBlock. The difference is signed, so a pointer
            // already below the block also counts as too close.
            if (static_cast<int64_t>(reinterpret_cast<uintptr_t>(sp) - reinterpret_cast<uintptr_t>(ctx->stackBlock)) <
                VM_STACK_MARGIN)
                sp = VM_EnsureStack(ctx, sp, 0);
        }
        // A stopped run leaves its remaining calls without going on in the callers' code.
        if (ctx->stopped) {
            while (ctx->callDepth > 0) sp = VM_Return(ctx);
            break;
        }
        // Code that reaches its end inside a call gives the caller a real 0, and the loop goes on
        // there; at depth 0 the run is finished.
        if (ctx->callDepth > 0) {
            sp = VM_Return(ctx);
            sp = VMS_Push(sp, VMS_MakeReal(0.0));
            ctx->resultType = -1;
            continue;
        }
        break;
    }
    VM_FinishRun(ctx, sp, result, savedArgCount, freeLocals);
}

void VM_RunDebugCode(VMBuffer* code, const char* name, CInstance* self, CInstance* other, ZRObjectBase* locals,
                     RValue* result) {
    if (code == nullptr) return;
    // The step state is set aside so that the expression cannot trigger a pending step, and is put
    // back so that the step still applies afterwards.
    const DebugStepStateRecord savedStep = g_DebugStepState;
    g_DebugStepState = DebugStepStateRecord{-1, nullptr, -1, 0, false};
    // A code object outside the code list carries the expression for the run.
    CCode carrier(-1, 0);
    carrier.m_pVM = code;
    carrier.m_pName = name;
    VM_ExecWith(&carrier, self, other, result, locals, true);
    // The buffer and name belong to the caller, so they are detached before the carrier is
    // destroyed.
    carrier.m_pVM = nullptr;
    carrier.m_pName = nullptr;
    g_DebugStepState = savedStep;
}
