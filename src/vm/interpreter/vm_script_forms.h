// The script-object runtime's forms of the operators, comparisons and
// conversion: operands convert with the runtime's ToPrimitive, ToNumber,
// ToString, ToBoolean and ToInt32/ToUint32, the result is a real (or a bool),
// and failures throw the runtime's TypeError or ReferenceError: the handler
// then returns with its operands popped and nothing pushed.
#pragma once
#include <cstdint>

#include "vm/interpreter/vm_context.h"

enum VMScriptOp { VSO_ADD, VSO_ADD_NUMBERS, VSO_SUB, VSO_MUL, VSO_DIV, VSO_MOD, VSO_AND, VSO_OR, VSO_XOR, VSO_SHL, VSO_SHR };

uint8_t* VM_ScriptBinary(VMScriptOp op, uint32_t word, uint8_t* sp, VMExecContext* ctx);
// Neg form 1 and 2, Not form 1 and 2.
uint8_t* VM_ScriptNeg(uint32_t word, uint8_t* sp, VMExecContext* ctx);
uint8_t* VM_ScriptNot(uint32_t word, uint8_t* sp, VMExecContext* ctx);
// Cmp kinds 7 to 15.
uint8_t* VM_ScriptCompare(uint32_t word, uint8_t* sp, VMExecContext* ctx);
// Conv with form bit 8 (ToBoolean) or bit 9 (ToNumber).
uint8_t* VM_ScriptConv(uint32_t word, uint8_t* sp, VMExecContext* ctx);
