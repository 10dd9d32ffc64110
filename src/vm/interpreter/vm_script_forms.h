// The script-object runtime's forms of the operators, comparisons and
// conversion. Values are converted with the runtime's primitive rules
// (ToNumber, ToString, ToBoolean, ToInt32); objects convert through the value
// layer's ToNumber link when the runtime has installed it. The runtime's
// exceptions do not exist in this build, so its TypeError and ReferenceError
// texts are reported as interpreter errors, which end the run.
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
