// The execution loop: VM stacks from the pool, the run context, script calls
// as frames on the same stack, returns, and the links the interpreter gives
// the error path.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "value/abi/call_stack.h"
#include "vm/code_object.h"
#include "value/abi/error_report.h"
#include "value/abi/runtime_error.h"
#include "vm/script.h"
#include "vm/variable_access.h"
#include "value/abi/variable_names.h"
#include "vm/interpreter/vm_call.h"
#include "vm/interpreter/vm_context.h"
#include "vm/interpreter/vm_debug.h"
#include "vm/interpreter/vm_exceptions.h"
#include "vm/interpreter/vm_frames.h"
#include "vm/interpreter/vm_handlers.h"
#include "vm/interpreter/vm_stack_ops.h"
#include "vm/interpreter/vm_locals.h"
#include "vm/interpreter/vm_loop.h"
#include "vm/interpreter/vm_prepared.h"
#include "foundation/bucket.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "world/code_chunks.h"
#include "world/running_game.h"
#include "value/garbage_collector.h"
#include "value/script/exceptions.h"
#include "value/script_object.h"

// The innermost running context. ExecCode links each new one in front through outer and puts the
// previous one back when the run ends.
VMExecContext* g_pCurrentExecContext = nullptr;

// Largest VM stack a run may grow to.
static constexpr int64_t kStackLimit = int64_t(1) << 28;

// Cells for the first stack of a run. A run that needs more, at its start or later, uses a block
// from the memory manager instead.
static CBucket<VM_STACK_CELL, 1048576, false> s_stackPool;

int32_t VM_StackPoolUsed() { return s_stackPool.UsedCount(); }
int32_t VM_StackPoolFree() { return s_stackPool.FreeCount(); }

static void ReleaseStack(uint8_t* block) {
    if (block == nullptr) return;
    // The pool refuses a block that is not one of its cells, and such a block goes back to the
    // memory manager.
    if (!s_stackPool.Free(block)) MM_FREE(block);
}

// Frames are recorded first, so the report names the code that is really running. Text beyond 1023
// characters is cut, and the finished message is passed on through "%s" so that percent signs in
// it are not read as formats again.
void VM_Error(VMExecContext* ctx, const char* fmt, ...) {
    if (ctx != nullptr) VM_RecordFrames(ctx);
    char message[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(message, sizeof(message), fmt, args);
    va_end(args);
    VMError(ctx, "%s", message);
    if (ctx != nullptr) VM_StopRun(ctx);
}

// Only marks the run: with pc at the end the loop stops fetching, and RunLoop then sees stopped,
// pops the frames and leaves the result alone. A handler that calls this still returns normally to
// its loop.
void VM_StopRun(VMExecContext* ctx) {
    VM_RecordFrames(ctx);
    ctx->stopped = true;
    ctx->pc = ctx->codeLength;
}

// Compares as integers, since the pointer may belong to an unrelated block. The end counts as
// inside, so a pointer just past the last byte is moved along too.
static bool InBlock(const void* p, const uint8_t* block, int64_t size) {
    const auto a = reinterpret_cast<uintptr_t>(p);
    const auto b = reinterpret_cast<uintptr_t>(block);
    return a >= b && a <= b + static_cast<uintptr_t>(size);
}

template <typename T>
static T* Moved(T* p, const uint8_t* oldBlock, uint8_t* newBase) {
    // newBase is where the old block's first byte now lies, not the start of the new block; a
    // pointer 100 bytes into the old block ends up at newBase + 100.
    const uintptr_t offset = reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(oldBlock);
    return reinterpret_cast<T*>(newBase + offset);
}

// An array a compact frame's slot owns names its owner by address: after the
// stack moved, each such owner is the slot where the value now lies.
static void RehomeSlotOwners(VMExecContext* ctx, const uint8_t* oldBlock, int64_t oldSize) {
    const uint8_t* args = reinterpret_cast<const uint8_t*>(ctx->args);
    // Compact frames are the innermost ones, marked by the low bit of spare. The walk ends at the
    // first frame without it, at the latest at the base frame, whose spare is 0.
    for (VMCallFrame* f = ctx->frame; f != nullptr && (f->spare & 1) != 0;
         f = reinterpret_cast<VMCallFrame*>(StackEnd(ctx) - f->prevFramePos)) {
        RValue* const slots = FrameVariables(f, args);
        const int32_t count = FrameSlotCount(f, args);
        for (int32_t i = 0; i < count; ++i) {
            RValue* const cell = slots + i;
            if ((cell->kind & KIND_MASK) == KIND_ARRAY && cell->pArray != nullptr &&
                InBlock(cell->pArray->owner, oldBlock, oldSize))
                cell->pArray->owner = cell;
        }
        // Each frame keeps the position of its caller's arguments, which the next step needs to
        // find the caller's slots; a negative position means there are none.
        args = f->callerArgsPos < 0 ? nullptr : StackEnd(ctx) - f->callerArgsPos;
    }
}

// Makes room for bytes below sp, plus the margin, and returns sp as it must be used from then on.
// A growth moves the whole stack, so a caller's other raw pointers into it are stale afterwards.
// On failure the old sp comes back, the old stack stays in place and the run is stopped.
uint8_t* VM_EnsureStack(VMExecContext* ctx, uint8_t* sp, int64_t bytes) {
    // The stack grows downwards, so the room left is the distance from the block's start up to sp.
    const int64_t below = static_cast<int64_t>(reinterpret_cast<uintptr_t>(sp) -
                                               reinterpret_cast<uintptr_t>(ctx->stackBlock));
    if (bytes < 0) bytes = 0;
    if (below >= bytes + VM_STACK_MARGIN) return sp;
    int64_t grow = VM_STACK_GROW;
    while (below + grow < bytes + VM_STACK_MARGIN) grow += VM_STACK_GROW;
    // At least doubled (up to the limit): a deep recursion copies its stack
    // a few times in all, not once every hundred calls.
    const int64_t oldSize = ctx->stackSize;
    // With a limit of 256 MiB, a 1 MiB stack grows by at least 1 MiB, and a 192 MiB stack by 64
    // MiB, which lands exactly on the limit. A stack already at the limit gets 0 from the inner
    // minimum, keeps the step computed above and fails the check below.
    grow = std::max(grow, std::min(oldSize, kStackLimit - oldSize));
    const int64_t newSize = oldSize + grow;
    if (newSize > kStackLimit) {
        VM_Error(ctx, "Execution Engine - VM stack overflow (%lld bytes)", static_cast<long long>(newSize));
        return sp;
    }
    auto* block = static_cast<uint8_t*>(MM_ALLOC(static_cast<uint64_t>(newSize)));
    if (block == nullptr) {
        VM_Error(ctx, "Execution Engine - VM stack overflow (%lld bytes)", static_cast<long long>(newSize));
        return sp;
    }
    uint8_t* oldBlock = ctx->stackBlock;
    // The new room goes below the old contents, which keep their distance from the stack's end.
    // That is why frame, argument and resume positions stored as distances need no change.
    uint8_t* base = block + grow;
    // (the old part is copied over: only the new room needs clearing)
    std::memset(block, 0, static_cast<size_t>(grow));
    std::memcpy(base, oldBlock, static_cast<size_t>(oldSize));

    sp = Moved(sp, oldBlock, base);
    // Each pointer is moved only if it points into the old block: the globals and the context may
    // refer to memory that did not move.
    if (ctx->frame != nullptr && InBlock(ctx->frame, oldBlock, oldSize)) ctx->frame = Moved(ctx->frame, oldBlock, base);
    if (ctx->args != nullptr && InBlock(ctx->args, oldBlock, oldSize)) ctx->args = Moved(ctx->args, oldBlock, base);
    if (ctx->stackLocals != nullptr && InBlock(ctx->stackLocals, oldBlock, oldSize))
        ctx->stackLocals = Moved(ctx->stackLocals, oldBlock, base);
    if (g_pArguments != nullptr && InBlock(g_pArguments, oldBlock, oldSize))
        g_pArguments = Moved(g_pArguments, oldBlock, base);
    // Must be set before RehomeSlotOwners, which finds the frames from the new stack's end. The
    // old block is released only after that, while its address range still identifies the old
    // owners.
    ctx->stackBlock = block;
    ctx->stackSize = static_cast<int32_t>(newSize);
    RehomeSlotOwners(ctx, oldBlock, oldSize);
    // The first growth gives the pool cell back. Clearing the flag makes later growths and the end
    // of the run release a plain block instead.
    if (ctx->ownsStackCell) {
        s_stackPool.FreeOwnCell(oldBlock);
        ctx->ownsStackCell = false;
    } else {
        ReleaseStack(oldBlock);
    }
    return sp;
}

// Sets pc and the instruction index together, as both must name the same instruction. A target at
// or past the end is no error: it ends the code as if it had run off its end. A target inside an
// instruction stops the run.
void VM_JumpTo(VMExecContext* ctx, int64_t target) {
    VM_RecordFrames(ctx);
    if (target >= ctx->codeLength) {
        ctx->pc = ctx->codeLength;
        return;
    }
    const int64_t index = VMBuffer_IndexAt(ctx->buffer, target);
    if (index < 0) {
        VM_Error(ctx, "Execution Engine - branch to offset %lld, where no instruction starts",
                 static_cast<long long>(target));
        return;
    }
    ctx->pc = static_cast<int32_t>(target);
    ctx->nextIndex = static_cast<int32_t>(index);
}

// Locals slot 0 holds the arguments object while the collector runs.
void VM_SetArgumentsObject(ZRObjectBase* locals, ZRObjectBase* argumentsObject) {
    if (!g_GCEnabled || locals == nullptr) return;
    // Keeps the locals reachable for the collector while the slot is fetched and its old value
    // freed; the pop below must match this push.
    GCRoots_Push(locals);
    RValue* slot = Variable_SlotRef(locals, 0);
    if (RValue_NeedsFree(*slot)) RValue_Free(slot);
    slot->pObj = argumentsObject;
    slot->flags = 5;
    slot->kind = KIND_OBJECT;
    if (argumentsObject != nullptr) GCNoteObjectStore(argumentsObject);
    GCRoots_Pop();
}

// Field by field: a block clear of these small records costs more than the
// stores (every event of every instance starts a run).
static void ClearFrame(VMCallFrame* f) {
    // The base frame is placed in raw stack memory, so a field left out here would keep old bytes.
    // Null handlers and savedBuffer and a zero spare are what end the handler search, the line
    // walk and the compact-frame walk.
    f->savedPc = 0;
    f->savedReserved = 0;
    f->savedArgCount = 0;
    f->prevFramePos = 0;
    f->savedSelf = nullptr;
    f->savedOther = nullptr;
    f->savedBuffer = nullptr;
    f->savedLineTable = nullptr;
    f->savedSource = nullptr;
    f->savedName = nullptr;
    f->handlers = nullptr;
    f->savedLocalsKeep = 0;
    f->savedLazyLocals = 0;
    f->savedLocals = nullptr;
    f->callerArgsPos = 0;
    f->savedIndex = 0;
    f->spare = 0;
}

static void ClearContext(VMExecContext* c) {
    c->inner = nullptr;
    c->outer = nullptr;
    c->stackBlock = nullptr;
    c->localsKeep = 0;
    c->locals = nullptr;
    c->self = nullptr;
    c->other = nullptr;
    c->args = nullptr;
    c->argCount = 0;
    c->code = nullptr;
    c->frame = nullptr;
    c->buffer = nullptr;
    c->reserved = 0;
    c->name = nullptr;
    c->lineTable = nullptr;
    c->source = nullptr;
    c->stackSize = 0;
    c->pc = 0;
    c->nextIndex = 0;
    c->callDepth = 0;
    c->codeLength = 0;
    c->currentOffset = 0;
    c->handlers = nullptr;
    c->offsetMap = nullptr;
    c->stopped = false;
    c->ownsStackCell = false;
    c->resultType = 0;
    c->savedArgCount = 0;
    c->callFrame = nullptr;
    c->builtinReturnSp = nullptr;
    // Not 0, because 0 would read as a locals object still owed, with room for no variables.
    c->lazyLocals = -1;
}

// Returns the running code's locals object, making it if it was put off: from the stack slots of a
// compact frame, or from the count kept in lazyLocals. Otherwise the present object comes back,
// which may be null.
ZRObjectBase* VM_MaterialiseLocals(VMExecContext* ctx) {
    if (ctx->stackLocals != nullptr) {
        // (the running frame is the innermost, whose arguments may be its
        // variables: they are copied)
        ctx->locals =
            VM_LocalsFromSlots(ctx->stackLocals, ctx->stackLocalCount, FrameArgumentsAreLocals(ctx->frame));
        // Zero marks the object as the run's own, to be freed when the run ends.
        ctx->localsKeep = 0;
        ctx->stackLocals = nullptr;
        ctx->stackLocalCount = 0;
        return ctx->locals;
    }
    if (ctx->locals != nullptr || ctx->lazyLocals < 0) return ctx->locals;
    // Undoes the packing done in ExecCode: 21 gives 10 variables and, from the low bit, a first
    // slot to prepare for the arguments object.
    ctx->locals = VM_TakeLocals(ctx->lazyLocals / 2);
    ctx->localsKeep = 0;
    if ((ctx->lazyLocals & 1) != 0) VM_SetArgumentsObject(ctx->locals, nullptr);
    ctx->lazyLocals = -1;
    return ctx->locals;
}

static inline void RunLoop(VMExecContext* ctx, RValue* result);

// Runs one piece of code from start to end: builds a stack with the arguments and a base frame,
// links a context and a call-stack record that both live in this function's own C++ frame, picks
// the locals, runs a loop and unlinks everything. The links must be gone before it returns, since
// they point at its local variables.
static void ExecCode(CCode* code, CInstance* self, CInstance* other, RValue* result, ZRObjectBase* locals,
                     int argCount, RValue* args, ZRObjectBase* argumentsObject, bool debugLoop) {
    if (code == nullptr || code->m_pVM == nullptr) return;
    // A count without an array, or a negative count, runs the code with no arguments.
    if (argCount < 0 || args == nullptr) argCount = 0;
    if (g_CommandLine.trace) DebugConsole->Output("script = %s\n", code->m_pName != nullptr ? code->m_pName : "");

    // The arguments, a free 16 bytes and the base frame must fit with the margin.
    const int64_t need = 16 + 16 * int64_t(argCount) + int64_t(sizeof(VMCallFrame)) + VM_STACK_MARGIN;
    int64_t stackSize = VM_STACK_INITIAL;
    uint8_t* block = nullptr;
    if (need <= VM_STACK_INITIAL) block = static_cast<uint8_t*>(s_stackPool.Alloc(false));
    const bool pooled = block != nullptr;
    if (block == nullptr) {
        while (stackSize < need) stackSize += VM_STACK_GROW;
        // Too many arguments for the largest stack: nothing has been linked yet, so the call ends
        // here with the result untouched.
        if (stackSize > kStackLimit) return;
        block = static_cast<uint8_t*>(MM_ALLOC_CLEAR(static_cast<uint64_t>(stackSize)));
    }
    uint8_t* end = block + stackSize;
    // From the end downwards lie 16 free bytes, the arguments and the base frame. With two
    // arguments argBase is end - 48, and argument 0 has the lowest address.
    uint8_t* argBase = end - 16 - 16 * int64_t(argCount);
    for (int i = 0; i < argCount; ++i) {
        RValue copy;
        // The copy is built in a valid local value and its bytes then placed in the slot, so
        // whatever the stack memory held is never treated as a value.
        RValue_SetUndefined(&copy);
        ValueCopy(&copy, &args[i]);
        std::memcpy(argBase + 16 * i, &copy, 16);
    }

    RValue* savedArgs = g_pArguments;
    const int32_t savedArgCount = g_ArgumentCount;
    g_pArguments = reinterpret_cast<RValue*>(argBase);
    g_ArgumentCount = argCount;

    auto* base = reinterpret_cast<VMCallFrame*>(argBase - sizeof(VMCallFrame));
    ClearFrame(base);
    // A negative position ends every walk towards the callers; 0 would point at the stack's end.
    base->prevFramePos = -1;

    VMExecContext ctx;
    ClearContext(&ctx);
    ctx.stackBlock = block;
    ctx.ownsStackCell = pooled;
    ctx.stackSize = static_cast<int32_t>(stackSize);
    ctx.frame = base;
    ctx.self = self;
    ctx.other = other;
    ctx.args = reinterpret_cast<RValue*>(argBase);
    ctx.argCount = argCount;
    // The copies made above belong to this run, and FinishRun releases them.
    ctx.ownsEntryArgs = argCount > 0;
    ctx.lineTable = code->m_pLineTable;
    ctx.source = code->m_pSource;
    ctx.name = code->m_pName;
    // Stays -1 unless the outermost code returns a value; FinishRun then leaves the caller's
    // result as it was.
    ctx.resultType = -1;

    ctx.outer = g_pCurrentExecContext;
    if (ctx.outer != nullptr) ctx.outer->inner = &ctx;
    g_pCurrentExecContext = &ctx;

    // The run's own record on the call-stack chain, for the error report
    // and debug_get_callstack.
    CallStackFrame** anchor = g_ppCallStackAnchor;
    // The line is unknown while the code runs; UpdateChainLines fills it in when the chain is
    // read.
    CallStackFrame record{anchor != nullptr ? *anchor : nullptr, code->m_pName, -1};
    ctx.callFrame = &record;
    if (anchor != nullptr) *anchor = &record;

    EnterBuffer(&ctx, code->m_pVM, code->m_entryOffset);

    // localsKeep 1 means the run must not free the locals, as with an object handed in by the
    // caller. Code that uses no locals outside the debug loop gets no object, only a note of what
    // VM_MaterialiseLocals would have to make.
    if ((code->m_argFlags & 4) != 0) {
        ctx.locals = nullptr;
        ctx.localsKeep = 1;
    } else if (locals != nullptr) {
        ctx.locals = locals;
        ctx.localsKeep = 1;
    } else if (!debugLoop && argumentsObject == nullptr && !VMPrepared_UsesLocals(code->m_pVM)) {
        ctx.locals = nullptr;
        ctx.localsKeep = 0;
        // Packs the variable count and the collector flag into one number: 10 variables with the
        // collector on give 21.
        ctx.lazyLocals = g_VariLocalCount * 2 + (g_GCEnabled ? 1 : 0);
    } else {
        ctx.locals = VM_TakeLocals(g_VariLocalCount);
        ctx.localsKeep = 0;
    }
    VM_SetArgumentsObject(ctx.locals, argumentsObject);

    if (debugLoop) {
        VM_RunDebug(&ctx, result, false);
    } else {
        RunLoop(&ctx, result);
    }

    // Resetting to the record's predecessor also drops the records that VM_RecordFramesNow put in
    // for this run.
    if (anchor != nullptr) *anchor = record.previous;
    if (ctx.outer != nullptr) ctx.outer->inner = nullptr;
    g_pCurrentExecContext = ctx.outer;
    // The context's address is about to become invalid, and a later context could lie at the same
    // place and be taken for the catching one.
    VM_ForgetCatchOf(&ctx);
    // An exception no handler took has ended every run on its way.
    if (ctx.outer == nullptr && g_JSUnwinding) JS_ForgetAbandonedException();
    g_pArguments = savedArgs;
    g_ArgumentCount = savedArgCount;
    // After RunLoop this finds null, because FinishRun has freed the locals; it covers a loop that
    // left them in place.
    if (ctx.localsKeep == 0 && ctx.locals != nullptr) {
        VM_FreeLocals(ctx.locals);
        ctx.locals = nullptr;
    }
}

void VM_Exec(CCode* code, CInstance* self, CInstance* other, RValue* result, ZRObjectBase* locals, int argCount,
             RValue* args, ZRObjectBase* argumentsObject) {
    // Whether the debug loop is used is settled at entry: a debugger attached later does not
    // change the loop of a run in progress.
    ExecCode(code, self, other, result, locals, argCount, args, argumentsObject, g_DebuggerAttached);
}

void VM_ExecWith(CCode* code, CInstance* self, CInstance* other, RValue* result, ZRObjectBase* locals,
                 bool debugLoop) {
    ExecCode(code, self, other, result, locals, 0, nullptr, nullptr, debugLoop);
}

void VM_ExecCode(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t argc, RValue* args) {
    VM_Exec(code, self, other, result, nullptr, argc, args, nullptr);
}

// The end of a run (VM_FinishRun), here where every event's run ends.
static inline void FinishRun(VMExecContext* ctx, const uint8_t* retAt, RValue* result, int32_t savedArgCount,
                             bool freeLocals) {
    g_ArgumentCount = savedArgCount;
    // (every frame has returned: ctx->args is the entry block again)
    if (ctx->ownsEntryArgs && ctx->args != nullptr && ctx->callDepth == 0) {
        uint8_t* const first = reinterpret_cast<uint8_t*>(ctx->args);
        ReleaseEachSlot(first, first + 16 * int64_t(ctx->argCount));
        // Cleared so that the arguments cannot be released a second time.
        ctx->ownsEntryArgs = false;
    }
    // The value still lies on the stack, so it is read before the block is given back. A stopped
    // run, or one without a return value, leaves the caller's result unchanged.
    if (result != nullptr && !ctx->stopped && ctx->resultType >= 0 && retAt != nullptr) {
        *result = ReturnedValue(static_cast<uint32_t>(ctx->resultType), retAt, RoomAboveSp(ctx, retAt));
    }
    if (ctx->ownsStackCell) {
        s_stackPool.FreeOwnCell(ctx->stackBlock);
        ctx->ownsStackCell = false;
    } else {
        ReleaseStack(ctx->stackBlock);
    }
    // The context stays linked until ExecCode unlinks it; the null tells the handler search and
    // the line update to skip it.
    ctx->stackBlock = nullptr;
    if (freeLocals && ctx->localsKeep == 0 && ctx->locals != nullptr) {
        VM_FreeLocals(ctx->locals);
        ctx->locals = nullptr;
    }
}

// VM_Run, inlined into the run's own entry: an event's run takes no extra call.
static inline void RunLoop(VMExecContext* ctx, RValue* result) {
    // The operand stack starts empty, directly below the base frame.
    uint8_t* sp = reinterpret_cast<uint8_t*>(ctx->frame);
    const int32_t savedArgCount = g_ArgumentCount;
    g_pCurrentExecContext = ctx;
    const uint8_t* retAt = nullptr;

    for (;;) {
        // Skipped when pc is already at the end, as with empty code.
        if (ctx->pc < ctx->codeLength) sp = VM_RunPrepared(ctx, sp);
        VM_RecordFrames(ctx);
        // Popping the called frames one by one restores the outermost code's state. retAt stays
        // null, so no result is written.
        if (ctx->stopped) {
            while (ctx->callDepth > 0) sp = VM_Return(ctx);
            break;
        }
        // A called script ran off its end without returning a value. Its caller still expects one
        // on the stack, so it gets a real 0.0 and the loop goes on in the caller.
        if (ctx->callDepth > 0) {
            sp = VM_Return(ctx);
            sp = VMS_Push(sp, VMS_MakeReal(0.0));
            ctx->resultType = -1;
            continue;
        }
        // The outermost code has ended; if it ended in DoRet, its value lies at this sp.
        retAt = sp;
        break;
    }
    FinishRun(ctx, retAt, result, savedArgCount, true);
}

void VM_Run(VMExecContext* ctx, RValue* result) { RunLoop(ctx, result); }

void VM_FinishRun(VMExecContext* ctx, const uint8_t* retAt, RValue* result, int32_t savedArgCount, bool freeLocals) {
    FinishRun(ctx, retAt, result, savedArgCount, freeLocals);
}

uint8_t* VM_CallScript(CScript* script, int argCount, uint8_t* sp, VMExecContext* ctx, ZRObjectBase* locals,
                       ZRObjectBase* argumentsObject) {
    return VM_EnterScript(script, argCount, sp, ctx, locals, argumentsObject);
}

uint8_t* VM_CallScriptIndex(int32_t index, int32_t argc, uint8_t* sp, VMExecContext* ctx) {
    // When the arguments do not fit, the script is not entered and sp comes back unchanged.
    if (!VM_ArgumentsFit(ctx, sp, 16 * int64_t(argc))) return sp;
    return VM_EnterScript(Script_Data(index), argc, sp, ctx, nullptr, nullptr);
}

uint8_t* VM_Return(VMExecContext* ctx) { return VM_LeaveFrame(ctx); }

// Shifts the whole argument block down by kFrameArgsMoved bytes and returns its new start. Source
// and target can overlap, hence memmove. The same constant serves as a flag in a frame's spare
// field.
uint8_t* VM_AlignArgumentBlock(uint8_t* sp, int32_t argCount) {
    if (argCount > 0) std::memmove(sp - kFrameArgsMoved, sp, 16 * size_t(argCount));
    return sp - kFrameArgsMoved;
}

uint8_t* VM_ReturnValue(VMExecContext* ctx, uint32_t type, uint8_t* sp) {
    return VM_LeaveFrameWithValue(ctx, type, sp);
}

// In a called script the value is handed to the caller's frame. In the outermost code only its
// type is noted and pc set to the end, which makes the loop stop with the value still at sp for
// FinishRun.
VM_HANDLER(DoRet) {
    (void)operand;
    const uint32_t type = VMWord_Type1(word);
    if (ctx->callDepth <= 0) {
        ctx->resultType = static_cast<int32_t>(type);
        ctx->pc = ctx->codeLength;
        ctx->nextIndex = 0;
        return sp;
    }
    return VM_ReturnValue(ctx, type, sp);
}

// Ends only the code it stands in: a called script hands 0.0 to its caller, which goes on, while
// the outermost code ends the run with no value.
VM_HANDLER(DoExit) {
    (void)word;
    (void)operand;
    if (ctx->callDepth > 0) return VMS_Push(VM_Return(ctx), VMS_MakeReal(0.0));
    ctx->resultType = -1;
    ctx->pc = ctx->codeLength;
    return sp;
}

VM_HANDLER(DoBreak) {
    // An instruction bound to this handler while a breakpoint was armed over
    // it, and now back in place, runs as itself.
    if ((word >> 24) != 0xFF) return g_VMHandlers.opcodes[VMWord_Opcode(word)](word, sp, operand, ctx);
    const int32_t sub = VMWord_Short(word);
    // An index check: the value is read but stays on the stack for the instruction that uses it. 0
    // to 31999 pass; -1 and 32000 stop the run.
    if (sub == -1) {
        const int32_t index = VMS_Read<int32_t>(sp);
        if (index < 0) {
            VM_Error(ctx, "Array index must be positive");
        } else if (index >= 32000) {
            VM_Error(ctx, "Array index must be < %d", 32000);
        }
    }
    if (sub == 0) return VM_DebugBreak(ctx, sp, operand - 4, false);
    return sp;
}

VM_HANDLER(DoTruncated) {
    (void)word;
    (void)operand;
    VM_Error(ctx, "Execution Engine - instruction at offset %d runs past the end of the code", ctx->currentOffset);
    return sp;
}

VM_HANDLER(DoNoHandler) {
    (void)operand;
    VM_Error(ctx, "Execution Engine - instruction %d is not supported", static_cast<int>(VMWord_Opcode(word)));
    return sp;
}

// ------------------------------------------------------------- links

static bool InterpreterLocation(ErrorCodeLocation* out) {
    VMExecContext* ctx = g_pCurrentExecContext;
    if (ctx == nullptr) return false;
    // Brings name, line table and source up to the innermost frame; with compact frames they still
    // describe an outer caller.
    VM_RecordFrames(ctx);
    // Holds the last line name between calls, so out->lineName stays valid only until the next
    // call frees it.
    static char* s_lineName = nullptr;
    std::free(s_lineName);
    s_lineName = nullptr;
    out->codeName = ctx->name;
    out->hasLineTable = ctx->lineTable != nullptr;
    const VMLineRecord* record = DebugInfo_FindLine(ctx->lineTable, ctx->currentOffset);
    out->hasLineRecord = record != nullptr;
    out->line = DebugInfo_LineNumber(record, ctx->source, &s_lineName);
    out->lineName = s_lineName;
    out->sourceLine = record != nullptr ? DebugInfo_LineText(record, ctx->source) : nullptr;
    return true;
}

// The 0-based source line of a code offset, -1 when unknown.
static int32_t ChainLine(const VMBuffer* lineTable, const char* source, int32_t offset) {
    const int line = DebugInfo_LineNumber(DebugInfo_FindLine(lineTable, offset), source, nullptr);
    return line >= 1 ? line - 1 : -1;
}

// Turns the compact frames, from the innermost outwards, into full ones with names, byte
// positions, locals objects and call-stack records. A frame's saved fields describe its caller, so
// each code's details go one frame further in. If A runs B and B runs C, C's name goes into the
// context, B's into C's frame, and A's, saved here first, into B's frame.
void VM_RecordFramesNow(VMExecContext* ctx) {
    // The context still names the code that ran before the outermost compact
    // frame was entered: that frame's caller.
    VMBuffer* const callerLines = ctx->lineTable;
    const char* const callerSource = ctx->source;
    const char* const callerName = ctx->name;
    CallStackFrame* innermost = nullptr;
    CallStackFrame* made = nullptr;
    VMCallFrame* inner = nullptr;
    // The variables compact frames keep in their slots go into Locals
    // objects, where the general path and the debugger find them: the
    // running code's in the context, each caller's in its callee's frame.
    if (ctx->stackLocals != nullptr) VM_MaterialiseLocals(ctx);
    for (VMCallFrame* f = ctx->frame; f != nullptr && (f->spare & 1) != 0;
         f = reinterpret_cast<VMCallFrame*>(StackEnd(ctx) - f->prevFramePos)) {
        VMCallFrame* const caller = reinterpret_cast<VMCallFrame*>(StackEnd(ctx) - f->prevFramePos);
        // Only a compact caller keeps its variables in slots. It is visited in the next step, so
        // its mark is still set when its slots are read here.
        if (f->savedLocals == nullptr && f->callerArgsPos >= 0 && (caller->spare & 1) != 0) {
            const uint8_t* const callerArgs = StackEnd(ctx) - f->callerArgsPos;
            const int32_t count = FrameSlotCount(caller, callerArgs);
            if (count > 0) {
                f->savedLocals =
                    VM_LocalsFromSlots(FrameVariables(caller, callerArgs), count, FrameArgumentsAreLocals(caller));
                f->savedLocalsKeep = 0;
            }
        }
        const CCode* const code = CompactFrameCode(f);
        if (inner == nullptr) {
            // The innermost frame's code is the running one.
            ctx->name = code->m_pName;
            ctx->lineTable = code->m_pLineTable;
            ctx->source = code->m_pSource;
        } else {
            inner->savedName = code->m_pName;
            inner->savedLineTable = code->m_pLineTable;
            inner->savedSource = code->m_pSource;
        }
        // savedIndex counts instructions in the caller's prepared code; the full frame needs the
        // byte offset of that instruction.
        f->savedPc = VMPrepared_Of(f->savedBuffer)->insns[f->savedIndex].offset;
        f->savedReserved = ctx->reserved;
        CallStackFrame* r = NewChainRecord();
        r->name = code->m_pName;
        r->line = -1;
        r->previous = nullptr;
        // The record is aligned, so its address has a clear low bit and the frame no longer counts
        // as compact. The flag for moved arguments is carried over.
        f->spare = reinterpret_cast<uintptr_t>(r) | (f->spare & kFrameArgsMoved);
        // The walk goes outwards, so each new record is the predecessor of the one made before it;
        // the first one stays the head.
        if (made != nullptr) {
            made->previous = r;
        } else {
            innermost = r;
        }
        made = r;
        inner = f;
    }
    // No compact frame was found, so the context and the chain are already up to date.
    if (inner == nullptr) return;
    inner->savedName = callerName;
    inner->savedLineTable = callerLines;
    inner->savedSource = callerSource;
    VM_SyncCode(ctx);
    CallStackFrame* const below = ctx->callFrame;
    made->previous = below;
    ctx->callFrame = innermost;
    // The records go in where the context's innermost one was: records that
    // built-ins and runs inside these frames linked in front of it since keep
    // their place above them.
    if (g_ppCallStackAnchor != nullptr) {
        CallStackFrame** link = g_ppCallStackAnchor;
        while (*link != below && *link != nullptr) link = &(*link)->previous;
        // With X in front of below, the chain becomes X, the new records, then below. If below is
        // not in the chain, the chain is left as it is.
        if (*link == below) *link = innermost;
    }
}

// Bytecode frames keep no line while they run: the chain's readers have
// every context's records made and brought up to date from the frames'
// positions.
static void UpdateChainLines() {
    for (VMExecContext* ctx = g_pCurrentExecContext; ctx != nullptr; ctx = ctx->outer) {
        if (ctx->stackBlock == nullptr) continue;
        VM_RecordFrames(ctx);
        const VMBuffer* lineTable = ctx->lineTable;
        const char* source = ctx->source;
        int32_t offset = ctx->currentOffset;
        const VMCallFrame* f = ctx->frame;
        for (CallStackFrame* record = ctx->callFrame; record != nullptr; record = record->previous) {
            // The first record gets the running position; each further one gets the position its
            // callee's frame saved.
            record->line = ChainLine(lineTable, source, offset);
            // Only the base frame has no saved buffer. Stopping there keeps the walk out of the
            // records of the outer context, which gets its own pass.
            if (f == nullptr || f->savedBuffer == nullptr) break;
            // The caller stands on its Call instruction, just before its saved pc.
            lineTable = f->savedLineTable;
            source = f->savedSource;
            offset = f->savedPc - 1;
            f = f->prevFramePos < 0 ? nullptr : reinterpret_cast<const VMCallFrame*>(StackEnd(ctx) - f->prevFramePos);
        }
    }
}

static const char* RunningCodeName() {
    if (g_pCurrentExecContext == nullptr) return nullptr;
    // The context's name is outdated while compact frames run.
    VM_RecordFrames(g_pCurrentExecContext);
    return g_pCurrentExecContext->name;
}

void VM_LinkErrorPath(ErrorPathLinks& links) {
    links.stopInterpretedRun = VM_StopRun;
    links.interpreterLocation = InterpreterLocation;
}

// Installs the hooks through which other code reads call-stack lines, asks for the running code's
// name and runs bytecode. The error path is linked separately, by VM_LinkErrorPath.
void VM_Init() {
    VM_InitBreakpoints();
    g_CallStackLineUpdater = UpdateChainLines;
    Code_Variable_SetRunningCodeQuery(RunningCodeName);
    Code_SetBytecodeRunner(VM_ExecCode);
}
