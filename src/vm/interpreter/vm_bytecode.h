// Bytecode: the instruction word layout, type codes and opcodes, the
// preparation of a buffer (every instruction bound to its handler once) and
// the line tables that map a code offset to a source line.
#pragma once
#include <cstdint>

#include "vm/interpreter/vm_buffer.h"

struct VMExecContext;

// Every instruction handler: (instruction word, stack pointer, address of the
// word after the instruction word, context) -> new stack pointer. The stack
// grows downward.
using VMHandler = uint8_t* (*)(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext* ctx);

// Type codes of the two type fields.
enum VMType : uint32_t {
    VMT_DOUBLE = 0,
    VMT_FLOAT = 1,
    VMT_INT = 2,
    VMT_LONG = 3,
    VMT_BOOL = 4,
    VMT_VARIABLE = 5,
    VMT_STRING = 6,
    VMT_DEBUG_STRING = 7,
    VMT_DELETE = 8,
    VMT_UNDEFINED = 9,
    VMT_SHORT = 15,
};

enum VMOpcode : uint32_t {
    OP_PUSH = 0,
    OP_PUSHLOC = 1,
    OP_PUSHGLB = 2,
    OP_PUSHBLTN = 3,
    OP_PUSHI = 4,
    OP_POP = 5,
    OP_DUP = 6,
    OP_CONV = 7,
    OP_MUL = 8,
    OP_DIV = 9,
    OP_REM = 10,
    OP_MOD = 11,
    OP_ADD = 12,
    OP_SUB = 13,
    OP_AND = 14,
    OP_OR = 15,
    OP_XOR = 16,
    OP_NEG = 17,
    OP_NOT = 18,
    OP_SHL = 19,
    OP_SHR = 20,
    OP_CMP = 21,
    OP_B = 22,
    OP_BT = 23,
    OP_BF = 24,
    OP_CALL = 25,
    OP_PUSHENV = 26,
    OP_POPENV = 27,
    OP_RET = 28,
    OP_EXIT = 29,
    OP_POPZ = 30,
    OP_POPZ_BREAK = 31,
};

// Fields of the instruction word.
inline uint32_t VMWord_Opcode(uint32_t w) { return (w >> 24) & 31; }
inline uint32_t VMWord_Type1(uint32_t w) { return (w >> 16) & 15; }
inline uint32_t VMWord_Type2(uint32_t w) { return (w >> 20) & 15; }
inline int32_t VMWord_Short(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }
inline uint32_t VMWord_Form(uint32_t w) { return (w >> 8) & 15; }
inline bool VMWord_HasOperand(uint32_t w) { return (w & 0x40000000u) != 0; }
// Signed 23-bit word count of a branch, in bytes.
inline int32_t VMWord_BranchBytes(uint32_t w) { return (static_cast<int32_t>(w << 9) >> 9) * 4; }

// Operand bytes of a type as the interpreter reads them.
extern const uint8_t g_VMOperandSize[16];
// Bytes a stack entry of each type occupies.
extern const uint8_t g_VMStackSize[16];
// The loader's operand sizes: types 0 to 6 only, 0 for anything else.
int VMBuffer_TypeSize(int type);

// Bytes of the instruction that starts with this word.
inline uint32_t VMWord_Size(uint32_t w) { return 4u + (VMWord_HasOperand(w) ? g_VMOperandSize[VMWord_Type1(w)] : 0u); }

// Binds every instruction to its handler and builds the offset map, once.
// An instruction cut off by the end of the code gets a handler that stops
// the run.
void VMBuffer_Prepare(VMBuffer* buffer);
// The handler preparation binds the instruction with this word and operand to.
VMHandler VMBuffer_HandlerFor(uint32_t word, const uint8_t* operand);
inline VMHandler* VMBuffer_Handlers(const VMBuffer* b) { return reinterpret_cast<VMHandler*>(b->m_pHandlers); }
// The instruction index that starts at byte offset `offset` (the instruction
// count at the code's end), or -1 when no instruction starts there.
int64_t VMBuffer_IndexAt(const VMBuffer* buffer, int64_t offset);

// Line tables: a VMBuffer whose bytes are {code offset, text position} pairs.
struct __attribute__((packed)) VMLineRecord {
    uint32_t offset;
    uint32_t textPos;
};
const VMLineRecord* DebugInfo_FindLine(const VMBuffer* lineTable, int32_t offset);
// 1-based line number, or -1. `outName`, when given, receives a malloc'd copy
// of a "#line" directive's name (null when there is none).
int DebugInfo_LineNumber(const VMLineRecord* record, const char* source, char** outName);
const char* DebugInfo_LineText(const VMLineRecord* record, const char* source);
