/*
 * Finds who catches a thrown script value and moves execution there. The try hooks push and pop
 * handler records on the current frame; a throw searches those records from the innermost frame of
 * the innermost context outwards and notes the find in s_catch. VM_TakeException then either ends
 * a context that is not the noted one or resumes the noted one at its target. Search and
 * resumption share only s_catch, so it is cleared when its record is unhooked or its context ends.
 */
#include "vm/interpreter/vm_exceptions.h"

#include <cstring>

#include "foundation/memory_manager.h"
#include "value/script/exceptions.h"
#include "vm/interpreter/vm_frames.h"
#include "vm/interpreter/vm_stack_ops.h"
#include "vm/script.h"

namespace {

// Where the exception being thrown will be caught.
struct CatchPoint {
    VMExecContext* context = nullptr;
    int32_t depth = 0;                 // call depth of the frame holding the record
    VMHandlerRecord* record = nullptr;
    int32_t target = -1;
};
CatchPoint s_catch;

VMCallFrame* PreviousFrame(const VMExecContext* ctx, const VMCallFrame* f)
{
    // Positions count back from the stack's end, so they stay valid when the stack grows; a
    // negative one marks the base frame.
    return f->prevFramePos < 0 ? nullptr : reinterpret_cast<VMCallFrame*>(StackEnd(ctx) - f->prevFramePos);
}

// The target a record offers now: its catch while in the try (else its
// finally), its finally while in the catch, nothing once in its finally.
int32_t TargetOf(const VMHandlerRecord* r, int32_t* nextState)
{
    if (r->state == 0 && r->catchOffset != -1) {
        *nextState = 1;
        return r->catchOffset;
    }
    // Reached from state 0 by a record without a catch, and from state 1 by a throw inside the
    // catch. With a catch at 40 and a finally at 90, the first throw gets 40 and a second one,
    // from the catch, gets 90.
    if (r->state <= 1 && r->finallyOffset != -1) {
        *nextState = 2;
        return r->finallyOffset;
    }
    return -1;
}

// Returns 1 with s_catch filled, 0 when no record offers a target, and -1 when no context runs.
int FindHandler()
{
    s_catch = CatchPoint{};
    VMExecContext* ctx = g_pCurrentExecContext;
    if (ctx == nullptr) return -1;
    for (; ctx != nullptr; ctx = ctx->outer) {
        if (ctx->stackBlock == nullptr) continue;
        VMCallFrame* f = ctx->frame;
        int32_t depth = ctx->callDepth;
        while (f != nullptr) {
            for (VMHandlerRecord* r = f->handlers; r != nullptr; r = r->next) {
                int32_t nextState = 0;
                const int32_t target = TargetOf(r, &nextState);
                if (target < 0) continue;
                // Advanced during the search itself, so a throw from the chosen block cannot
                // select that block again.
                r->state = nextState;
                s_catch.context = ctx;
                s_catch.depth = depth;
                s_catch.record = r;
                s_catch.target = target;
                return 1;
            }
            if (depth <= 0) break;
            f = PreviousFrame(ctx, f);
            --depth;
        }
    }
    return 0;
}

void TryHook(int32_t catchTarget, int32_t finallyTarget)
{
    VMExecContext* ctx = g_pCurrentExecContext;
    if (ctx == nullptr || ctx->frame == nullptr) return;
    VM_RecordFrames(ctx);  // (a compact frame holds no try records)
    auto* r = static_cast<VMHandlerRecord*>(MM_ALLOC(sizeof(VMHandlerRecord)));
    r->next = ctx->frame->handlers;
    r->catchOffset = catchTarget;
    r->finallyOffset = finallyTarget;
    const uint8_t* resume = ctx->builtinReturnSp != nullptr ? ctx->builtinReturnSp : reinterpret_cast<uint8_t*>(ctx->frame);
    // Stored as a distance from the stack's end, because a growth inside the try moves the stack
    // to another address.
    r->stackPos = static_cast<int32_t>(StackEnd(ctx) - resume);
    r->state = 0;
    r->self = ctx->self;
    r->other = ctx->other;
    ctx->frame->handlers = r;
}

void TryUnhook()
{
    VMExecContext* ctx = g_pCurrentExecContext;
    if (ctx == nullptr || ctx->frame == nullptr) return;
    VM_RecordFrames(ctx);
    VMHandlerRecord* r = ctx->frame->handlers;
    if (r == nullptr) return;
    if (s_catch.record == r) s_catch = CatchPoint{};
    ctx->frame->handlers = r->next;
    MM_FREE(r);
}

void ForgetCatch() { s_catch = CatchPoint{}; }

}  // namespace

void VM_LinkExceptions(JSExceptionLinks& links)
{
    links.findHandler = FindHandler;
    links.tryHook = TryHook;
    links.tryUnhook = TryUnhook;
    links.forgetCatch = ForgetCatch;
}

void VM_ForgetCatchOf(const VMExecContext* ctx)
{
    if (s_catch.context == ctx) s_catch = CatchPoint{};
}

bool VM_TakeException(VMExecContext* ctx, uint8_t** sp)
{
    // The catch lies elsewhere: with stopped set and pc at the end, the run finishes without a
    // result.
    if (s_catch.context != ctx) {
        while (ctx->callDepth > 0) VM_Return(ctx);
        ctx->stopped = true;
        ctx->pc = ctx->codeLength;
        return false;
    }
    while (ctx->callDepth > s_catch.depth) VM_Return(ctx);
    VMHandlerRecord* record = s_catch.record;
    // Records pushed after the catching one belong to blocks left behind.
    while (ctx->frame->handlers != nullptr && ctx->frame->handlers != record) {
        VMHandlerRecord* dead = ctx->frame->handlers;
        ctx->frame->handlers = dead->next;
        MM_FREE(dead);
    }
    uint8_t* resume = StackEnd(ctx) - record->stackPos;
    ctx->self = record->self;
    ctx->other = record->other;
    g_pArguments = ctx->args;
    g_ArgumentCount = ctx->argCount;
    const int32_t target = s_catch.target;
    s_catch = CatchPoint{};
    g_JSUnwinding = false;
    VM_JumpTo(ctx, target);
    RValue exception;
    ValueCopy(&exception, &g_JSPendingException);
    *sp = VMS_Push(resume, exception);
    return true;
}
