// What the push and pop instructions share about variable references: the
// decoded operand, the bad-references switch and the names used in messages.
#pragma once
#include <cstdint>

#include "vm/interpreter/vm_context.h"

// Unresolvable object accesses give undefined instead of raising
// (debug_event "VMBadRefsIgnore" / "VMBadRefsCrash").
extern bool g_VMBadRefsIgnore;

// VM tracing ("-vmtrace", debug_event "VMTraceOn" / "VMTraceOff"): while it
// is on, every new script object keeps a text of the code call stack it was
// made under.
void VM_SetTrace(bool on);
bool VM_TraceOn();

// Instance targets of bytecode beyond those of variable access.
constexpr int32_t VM_TARGET_GLOBAL_OR_SELF = -6;
constexpr int32_t VM_TARGET_LOCAL = -7;
constexpr int32_t VM_TARGET_LOCAL_OR_SELF = -8;
constexpr int32_t VM_TARGET_OBJECT = -9;
constexpr int32_t VM_TARGET_MEMBER = -10;
constexpr int32_t VM_TARGET_SCOPE = -11;
constexpr int32_t VM_TARGET_LOCAL_SCOPE = -12;
constexpr int32_t VM_TARGET_ARGUMENT = -13;
constexpr int32_t VM_TARGET_NONE = -14;

struct VMVarRef {
    int32_t id;
    int32_t index;   // INT32_MIN: none
    int32_t target;
    bool clearDeletable;  // Pop: clear the stored value's flag bit 1
};

// Decodes the reference of a Push or Pop word, popping the index and the
// target from the stack as the reference says; returns the new stack pointer.
uint8_t* VM_DecodeVarRef(uint32_t word, uint8_t* sp, const uint8_t* operand, VMVarRef* ref);

// The cell of a local the running code's loads and stores use: its slot on
// the stack while the locals live there, else in the locals object; null
// when the code has no locals.
RValue* VM_LocalCell(VMExecContext* ctx, int32_t slot);

// Reports a store that failed (`ok` false: read-only) or met an array
// error, unless the run already stopped or an exception travels.
void VM_ReportStoreFailure(VMExecContext* ctx, int32_t target, int32_t id, int32_t index, bool ok);

// The variable's name and the object name a target stands for in messages.
const char* VM_VariableName(const VMExecContext* ctx, int32_t target, int32_t id);
const char* VM_TargetObjectName(const VMExecContext* ctx, int32_t target);
