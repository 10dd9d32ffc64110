// The interpreter's run state: the context of one bytecode run, the call
// frame written on the VM stack for every script call, and the process-wide
// current context and argument block.
#pragma once
#include <cstdint>

#include "vm/interpreter/vm_bytecode.h"

struct RValue;
class CInstance;
class ZRObjectBase;

class CCode;
class CScript;
struct CallStackFrame;

// A handler record of the script runtime's try hooks (memory manager blocks;
// a frame frees what is left of its list when it is left). A handler resumes
// with the stack depth, self and other its try had.
struct VMHandlerRecord {
    VMHandlerRecord* next;
    int32_t catchOffset;
    int32_t finallyOffset;
    int32_t stackPos;   // stack end - the try's stack pointer
    int32_t state;      // 0 in the try, 1 in its catch, 2 in its finally
    CInstance* self;
    CInstance* other;
};

// Written on the VM stack directly below a callee's arguments. Positions are
// relative to the stack end so that they survive the stack's growth.
struct VMCallFrame {
    int32_t savedPc;
    int32_t savedReserved;
    int32_t savedArgCount;
    int32_t prevFramePos;   // stack end - caller's frame, or -1
    CInstance* savedSelf;
    CInstance* savedOther;
    VMBuffer* savedBuffer;  // null only in the base frame
    VMBuffer* savedLineTable;
    const char* savedSource;
    const char* savedName;
    VMHandlerRecord* handlers;
    int32_t savedLocalsKeep;
    int32_t savedLazyLocals;
    ZRObjectBase* savedLocals;
    int32_t callerArgsPos;  // stack end - caller's argument block
    int32_t savedIndex;     // the caller's next prepared instruction, when it stands at savedPc
    uint64_t spare;
};
static_assert(sizeof(VMCallFrame) == 104, "a call frame takes 104 bytes of VM stack");

constexpr int32_t VM_STACK_INITIAL = 16384;
constexpr int32_t VM_STACK_CELL = 32768;
constexpr int32_t VM_STACK_GROW = 16384;
// A handler that starts with at least this much stack below its pointer may
// push its fixed-size entries; the loop grows the stack before it gets lower.
constexpr int32_t VM_STACK_MARGIN = 1024;

struct VMExecContext {
    VMExecContext* inner;
    VMExecContext* outer;
    uint8_t* stackBlock;
    int32_t localsKeep;       // 0: this run frees its Locals
    ZRObjectBase* locals;
    CInstance* self;
    CInstance* other;
    RValue* args;             // current argument block
    int32_t argCount;
    const uint8_t* code;
    VMCallFrame* frame;
    VMBuffer* buffer;
    int32_t reserved;
    const char* name;
    VMBuffer* lineTable;
    const char* source;
    int32_t stackSize;
    int32_t pc;
    int32_t nextIndex;
    int32_t callDepth;
    int32_t codeLength;
    int32_t currentOffset;
    VMHandler* handlers;
    int32_t* offsetMap;
    // Interpreter bookkeeping beyond the record above.
    bool stopped;             // an error ended the run: unwind and stop
    bool ownsStackCell;       // stackBlock came from the pool
    int32_t resultType;       // type of the depth-0 Ret that ended the run, -1 for none
    int32_t savedArgCount;    // VM_Run's restore value
    // The innermost bytecode frame's record on the call-stack chain; each
    // script frame keeps its own record in its call frame's spare word.
    CallStackFrame* callFrame;
    // While a built-in runs: the stack pointer its call leaves once its
    // arguments are popped (where a try hook's handler resumes).
    uint8_t* builtinReturnSp;
    // Code that can never reach its Locals runs without them; they are made
    // only when something captures the scope: -1 for none to make, else the
    // variable count times two, plus one when the arguments slot is set.
    int32_t lazyLocals = -1;
    // The variables of a compact call kept in its frame on the VM stack (the
    // slots between the frame and its arguments) while nothing needs them as
    // an object: null otherwise, and always while `locals` is set.
    RValue* stackLocals = nullptr;
    int32_t stackLocalCount = 0;
    // The entry's arguments are the run's own counted copies, released when
    // it ends: code that assigns one releases the copy, never the caller's.
    bool ownsEntryArgs = false;
};

// The innermost running context, or null.
extern VMExecContext* g_pCurrentExecContext;
// The argument block of the running call is g_pArguments and
// g_ArgumentCount (code/script.h).

// Runs the code for self and other. `args` (count values) are copied onto the
// VM stack, counted, and stay owned by the caller, who never sees them
// written. `result` receives the value the code returned (untouched when it
// returned none). `locals` null makes a Locals object for the run;
// `argumentsObject` goes into Locals slot 0 when the collector is on.
void VM_Exec(CCode* code, CInstance* self, CInstance* other, RValue* result, ZRObjectBase* locals,
             int argCount, RValue* args, ZRObjectBase* argumentsObject);
void VM_Run(VMExecContext* ctx, RValue* result);
// VM_Exec without arguments, through the debug loop when asked.
void VM_ExecWith(CCode* code, CInstance* self, CInstance* other, RValue* result, ZRObjectBase* locals,
                 bool debugLoop);
// The end of a run: the result from the entry at retAt (null: none), the
// argument count restored, the stack released, and the Locals freed when
// asked and this run made them.
void VM_FinishRun(VMExecContext* ctx, const uint8_t* retAt, RValue* result, int32_t savedArgCount, bool freeLocals);
// Enters the script on the current stack; its arguments are the `argCount`
// values at sp. No script is the "call to non-existent script" error.
uint8_t* VM_CallScript(CScript* script, int argCount, uint8_t* sp, VMExecContext* ctx, ZRObjectBase* locals,
                       ZRObjectBase* argumentsObject);
// Leaves the current frame without a value; returns the stack pointer above
// the frame and the callee's arguments.
uint8_t* VM_Return(VMExecContext* ctx);
// A Ret of this type inside a script call (call depth above 0): leaves the
// frame and pushes the returned value; returns the new stack pointer.
uint8_t* VM_ReturnValue(VMExecContext* ctx, uint32_t type, uint8_t* sp);

// The Locals of the running code, made now when the code runs without them
// or keeps them in its frame.
ZRObjectBase* VM_MaterialiseLocals(VMExecContext* ctx);
// The Locals object of the running code as the general path reads it: one
// made now from the frame's slots where they are kept there.
inline ZRObjectBase* VM_CurrentLocals(VMExecContext* ctx) {
    if (ctx->stackLocals != nullptr) [[unlikely]] return VM_MaterialiseLocals(ctx);
    return ctx->locals;
}

// Makes room for `bytes` more below sp (keeping the margin); returns the
// moved stack pointer. Frames and the argument block move with the stack.
uint8_t* VM_EnsureStack(VMExecContext* ctx, uint8_t* sp, int64_t bytes);
// Ends the run at the next check (the error path's stop).
void VM_StopRun(VMExecContext* ctx);
// The interpreter's errors: VMError, and the run ends even when the error
// path returns (caught errors, or a game launched by another game).
[[gnu::format(printf, 2, 3)]] void VM_Error(VMExecContext* ctx, const char* fmt, ...);
// Sets pc and the next handler to a byte offset of the running code; an
// offset where no instruction starts is a VM error.
void VM_JumpTo(VMExecContext* ctx, int64_t target);

// The stack pool's counters, for tests and the memory report.
int32_t VM_StackPoolUsed();
int32_t VM_StackPoolFree();

// Installs the interpreter: the code objects' bytecode runner, the call
// stack's line updater and the variable names' running-code query. Called by
// start-up.
void VM_Init();
// Lets the error path stop the interpreted run quietly and ask where it is.
struct ErrorPathLinks;
void VM_LinkErrorPath(ErrorPathLinks& links);
// The bytecode runner of code objects: VM_Exec with the arguments given (a
// script's call's, none for an event), without Locals.
void VM_ExecCode(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t argc, RValue* args);
