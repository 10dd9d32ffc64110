// The instruction handlers and the table that preparation resolves every
// instruction through (vm_opcodes.cpp). An opcode without a handler in this
// build stops the run with an execution error.
#pragma once
#include <cstdint>

#include "vm/interpreter/vm_bytecode.h"

struct RefString;

struct VMHandlerTable {
    VMHandler opcodes[32];
    VMHandler popLocal;           // Pop.v.v to a local with a reference
    VMHandler convIntToVariable;  // typed Conv int -> variable
    VMHandler callBuiltin;        // Call.i with a built-in id
    VMHandler callScriptById;     // Call.i with a script id
};
extern const VMHandlerTable g_VMHandlers;

#define VM_HANDLER(name) uint8_t* name(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext* ctx)

VM_HANDLER(DoPush);
VM_HANDLER(DoPushLoc);
VM_HANDLER(DoPushGlb);
VM_HANDLER(DoPushBuiltin);
VM_HANDLER(DoPushI);
VM_HANDLER(DoPop);
VM_HANDLER(DoPopLocal);
VM_HANDLER(DoPopNull);
VM_HANDLER(DoDup);
VM_HANDLER(DoConv);
VM_HANDLER(DoConvIntToVariable);
VM_HANDLER(DoMul);
VM_HANDLER(DoDiv);
VM_HANDLER(DoRem);
VM_HANDLER(DoMod);
VM_HANDLER(DoAdd);
// The add of two strings (a left entry of type `leftType` and a right entry
// of type `rightType` on top, each a string entry or a variable entry) as
// DoAdd joins them, for the loop's own add, `next` the instruction after the
// add: the new stack pointer, or null where DoAdd must run (other kinds, an
// append the store at `next` takes in place).
uint8_t* VM_JoinStrings(uint32_t rightType, uint32_t leftType, uint8_t* sp, const uint8_t* next,
                        VMExecContext* ctx);
VM_HANDLER(DoSub);
VM_HANDLER(DoAnd);
VM_HANDLER(DoOr);
VM_HANDLER(DoXor);
VM_HANDLER(DoNeg);
VM_HANDLER(DoNot);
VM_HANDLER(DoShl);
VM_HANDLER(DoShr);
VM_HANDLER(DoCmp);
VM_HANDLER(DoB);
VM_HANDLER(DoBT);
VM_HANDLER(DoBF);
VM_HANDLER(DoCall);
VM_HANDLER(VM_CallBuiltin);
VM_HANDLER(VM_CallScriptById);
VM_HANDLER(DoPushEnv);
VM_HANDLER(DoPopEnv);
VM_HANDLER(DoRet);
VM_HANDLER(DoExit);
// The Break word (top byte 0xFF): array index check, breakpoint, no-op.
VM_HANDLER(DoBreak);
// An instruction whose operand runs past the end of the code.
VM_HANDLER(DoTruncated);
// An opcode without a handler in this build.
VM_HANDLER(DoNoHandler);

// The threaded loop's short ways through two handlers: push.s of constant
// `index` of the code's table as its shared record (as a variable entry,
// as conv.s.v after it makes it, with `asVariable`; null where the
// handler's own path applies: another table in force), and a cmp whose
// operands are both strings (null for any other operands).
uint8_t* VM_PushSharedString(uint32_t index, uint8_t* sp, bool asVariable = false);
uint8_t* VM_CompareStrings(uint32_t word, uint8_t* sp);
// The same for the compare of kind `kind` (1..6) and those operand types.
uint8_t* VM_CompareStringsOf(int kind, uint32_t rightType, uint32_t leftType, uint8_t* sp);
// The truth of comparison `kind` (1..6) of string records l and r (either
// may be null), as those compares give it.
bool VM_StringOrder(int kind, const RefString* l, const RefString* r);
