// Preparation of the instruction stream: decoding each instruction into a
// record, then fusing frequent sequences. The fused ones are what the
// commonest statements compile to: `if (v < c)` (a variable and an int
// constant compared, then a branch), `v = w op c` and `v += c` (a variable
// and a constant into an arithmetic, stored into a variable), `x += w` (two
// variables into an arithmetic) and `v = w + u * c`.
#include "vm/interpreter/vm_prepared.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "foundation/memory_manager.h"
#include "value/abi/function_registry.h"
#include "value/abi/variable_names.h"
#include "value/rvalue_array.h"
#include "vm/builtin_variables.h"
#include "vm/variable_access.h"
#include "vm/interpreter/vm_handlers.h"
#include "vm/interpreter/vm_intrinsics.h"
#include "vm/interpreter/vm_variables.h"
#include "world/instance/instance_iterator.h"

namespace {

uint32_t LoadWord(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// A variable reference with no array index whose target is in the word: the
// only kind the fast forms take.
bool PlainReference(uint32_t word, const uint8_t* operand, int32_t* target, int32_t* id, bool* clear) {
    if (!VMWord_HasOperand(word)) return false;
    const uint32_t bits = LoadWord(operand);
    if ((bits & 0x80000000u) == 0 || (bits & 0x20000000u) == 0 || (bits & 0x40000000u) != 0) return false;
    *target = VMWord_Short(word);
    *id = static_cast<int32_t>(bits & 0x0FFFFFFF);
    *clear = (bits & 0x10000000u) != 0;
    return true;
}

// A variable reference with no array index whose target comes from the
// stack (`offset` is added to it).
bool StackReference(uint32_t word, const uint8_t* operand, int32_t* id, bool* clear, int32_t* offset) {
    if (!VMWord_HasOperand(word)) return false;
    const uint32_t bits = LoadWord(operand);
    if ((bits & 0x80000000u) == 0 || (bits & 0x20000000u) != 0) return false;
    *id = static_cast<int32_t>(bits & 0x0FFFFFFF);
    *clear = (bits & 0x10000000u) != 0;
    *offset = (bits & 0x40000000u) != 0 ? 100000 : 0;
    return true;
}

// What a store into variable `id` of the instance the stack names keeps in
// its record: a user variable's slot, or for a built-in whose row names a
// number field the loop writes itself, -1 - the built-in's id; false for
// any other built-in (its setter's, through the handler).
bool StackStoreSlot(int32_t id, int32_t* slot) {
    if (id >= VARIABLE_ID_USER_BASE) {
        *slot = id - VARIABLE_ID_USER_BASE;
        return true;
    }
    if (id < 0 || id >= g_BuiltinVariableCount || g_BuiltinVariables[id].field.kind != BuiltinVariableField::FLOAT)
        return false;
    *slot = -1 - id;
    return true;
}

// argument[] read by an index from the stack, with its target in the word
// (self, other or their global form: the row reads the argument block
// whatever the instance) or on the stack (`offset` is added to it; the
// loop takes self and other). `stackBytes` is what the read pops.
bool ArgumentByIndexReference(uint32_t word, const uint8_t* operand, int32_t* stackBytes, int32_t* offset) {
    if (!VMWord_HasOperand(word)) return false;
    const uint32_t bits = LoadWord(operand);
    if ((bits & 0x80000000u) != 0) return false;
    const int32_t id = static_cast<int32_t>(bits & 0x0FFFFFFF);
    if (id < 0 || id >= g_BuiltinVariableCount ||
        g_BuiltinVariables[id].field.kind != BuiltinVariableField::ARGUMENT_BY_INDEX)
        return false;
    *offset = (bits & 0x40000000u) != 0 ? 100000 : 0;
    if ((bits & 0x20000000u) == 0) {
        *stackBytes = 8;
        return true;
    }
    const int32_t target = VMWord_Short(word) + *offset;
    *stackBytes = 4;
    return target == TARGET_SELF || target == TARGET_OTHER || target == VM_TARGET_GLOBAL_OR_SELF;
}

// The place of a variable of an instance (self or other): a user slot, or a
// built-in whose row names a field or an argument. A built-in is stored by
// its setter, so only a writable one can be a store's place.
bool InstancePlace(int32_t id, bool forWrite, VMVarPlace slots, VMVarPlace builtin, uint8_t* place, int32_t* slot) {
    if (id >= VARIABLE_ID_USER_BASE) {
        *place = slots;
        *slot = id - VARIABLE_ID_USER_BASE;
        return true;
    }
    if (id < 0 || id >= g_BuiltinVariableCount) return false;
    const SBuiltinVariable& row = g_BuiltinVariables[id];
    if (row.field.kind == BuiltinVariableField::NONE) return false;
    if (forWrite && (!row.writable || row.setter == nullptr)) return false;
    if (row.field.kind == BuiltinVariableField::ARGUMENT) {
        *place = VVP_CURRENT_ARGUMENT;
        *slot = row.field.argument;
        return true;
    }
    *place = builtin;
    *slot = id;
    return true;
}

// The place of a plain variable, for a read (`forWrite` false) or a store.
bool PlaceOf(int32_t target, int32_t id, bool forWrite, uint8_t* place, int32_t* slot) {
    switch (target) {
    case VM_TARGET_LOCAL:
        if (id < VARIABLE_ID_USER_BASE) return false;
        *place = VVP_LOCAL;
        *slot = id - VARIABLE_ID_USER_BASE;
        return true;
    case TARGET_SELF:
    case VM_TARGET_GLOBAL_OR_SELF:  // (no global set-flags: the self form)
        return InstancePlace(id, forWrite, VVP_SELF, VVP_SELF_BUILTIN, place, slot);
    case TARGET_OTHER:
        return InstancePlace(id, forWrite, VVP_OTHER, VVP_OTHER_BUILTIN, place, slot);
    case TARGET_GLOBAL:
        if (id < VARIABLE_ID_USER_BASE) return false;
        *place = VVP_GLOBAL;
        *slot = id - VARIABLE_ID_USER_BASE;
        return true;
    case VM_TARGET_ARGUMENT:
        // Arguments of enclosing scopes live in the Locals chain.
        if (forWrite || ((id >> 8) & 0xFF) != 0) return false;
        *place = VVP_ARGUMENT;
        *slot = id & 0xFF;
        return true;
    default:
        return false;
    }
}

// The id of a pushloc, pushglb or pushbltn operand (which has no index or
// target of its own).
int32_t OperandId(uint32_t word, const uint8_t* operand) {
    if (!VMWord_HasOperand(word)) return -1;
    return static_cast<int32_t>(LoadWord(operand) & 0x0FFFFFFF);
}

bool ArithOf(uint32_t opcode, uint8_t* arith) {
    switch (opcode) {
    case OP_ADD: *arith = VFA_ADD; return true;
    case OP_SUB: *arith = VFA_SUB; return true;
    case OP_MUL: *arith = VFA_MUL; return true;
    case OP_DIV: *arith = VFA_DIV; return true;
    case OP_MOD: *arith = VFA_MOD; return true;
    case OP_REM: *arith = VFA_IDIV; return true;
    default: return false;
    }
}

bool RightTypeTaken(uint32_t type) { return type == VMT_INT || type == VMT_DOUBLE || type == VMT_VARIABLE; }

bool BitwiseOf(uint32_t opcode, uint8_t* op) {
    switch (opcode) {
    case OP_AND: *op = VFB_AND; return true;
    case OP_OR: *op = VFB_OR; return true;
    case OP_XOR: *op = VFB_XOR; return true;
    case OP_SHL: *op = VFB_SHL; return true;
    case OP_SHR: *op = VFB_SHR; return true;
    default: return false;
    }
}

// An element reference of a user variable: the index on the stack, the
// target in the word or below the index (`stackBytes` 4 or 8 pop both).
bool ElementReference(uint32_t word, const uint8_t* operand, int32_t* slot, int32_t* stackBytes, int32_t* target,
                      bool* clear) {
    if (!VMWord_HasOperand(word)) return false;
    const uint32_t bits = LoadWord(operand);
    if ((bits & 0x80000000u) != 0 || (bits & 0x40000000u) != 0) return false;
    const int32_t id = static_cast<int32_t>(bits & 0x0FFFFFFF);
    if (id < VARIABLE_ID_USER_BASE) return false;
    *slot = id - VARIABLE_ID_USER_BASE;
    *clear = (bits & 0x10000000u) != 0;
    *stackBytes = (bits & 0x20000000u) != 0 ? 4 : 8;
    *target = VMWord_Short(word);
    return true;
}

// The constant as a real, and as a divisor d = |c|. A power of two divides
// by a mask (divMagic 0). Otherwise, with 2^(L-1) < d < 2^L (L >= 2),
// k = 62 + L and m = floor(2^k / d) + 1 (below 2^63): m * d = 2^k + e with
// 0 < e <= d, so for n = q * d + r below 2^53, n * m / 2^k = q + (r + n * e / 2^k) / d,
// and n * e < 2^53 * 2^L <= 2^k keeps the fraction below 1: the high word of
// n * m shifted right by k - 64 = L - 2 is q exactly.
// A dividend below 2^32 takes its remainder straight from M = floor((2^64 - 1) / d) + 1:
// the low word of n * M is 2^64 times the fraction of n / d (to within an
// error too small to cross a multiple of 1 / d, d and n being below 2^32), and
// that word times d, shifted right by 64, is the remainder; two
// multiplications in a row in place of four steps.
void SetConstant(VMPreparedInsn* r) {
    r->cd = r->c;
    r->divMagic = 0;
    r->divShift = 0;
    r->divisor = 0;
    r->modMagic = 0;
    if (r->c == 0) return;
    const uint64_t d = r->c < 0 ? uint64_t(0) - uint64_t(int64_t(r->c)) : uint64_t(r->c);
    r->divisor = static_cast<uint32_t>(d);
    if ((d & (d - 1)) == 0) return;
    uint32_t L = 0;
    while ((uint64_t(1) << L) < d) ++L;
    const uint32_t k = 62 + L;
    r->divMagic = static_cast<uint64_t>(((static_cast<unsigned __int128>(1) << k) / d) + 1);
    r->divShift = L - 2;
    r->modMagic = ~uint64_t(0) / d + 1;
}

// A record's cached Locals cells belong to the operation it was built for.
void ForgetCells(VMPreparedInsn* r) {
    r->cacheSerial = 0;
    r->srcCell = nullptr;
    r->dstCell = nullptr;
    r->src2Cell = nullptr;
}

// The record of instruction i alone. `handler` is its prepared handler.
void DecodeSingle(const VMBuffer* b, VMHandler handler, int32_t offset, VMPreparedInsn* r) {
    r->op = r->single = VFO_GENERIC;
    r->span = 1;
    r->claims = 0;
    ForgetCells(r);
    if (handler == DoTruncated || handler == nullptr) return;
    const uint8_t* at = b->m_pBuffer + offset;
    const uint32_t word = LoadWord(at);
    const uint8_t* operand = at + 4;
    const uint32_t opcode = VMWord_Opcode(word);
    const uint32_t type1 = VMWord_Type1(word);
    const uint32_t type2 = VMWord_Type2(word);
    uint8_t op = VFO_GENERIC;
    int32_t target = 0, id = 0;
    bool clear = false;

    if (handler == DoPushI) {
        r->c = VMWord_Short(word);
        op = VFO_PUSH_INT;
    } else if (handler == DoPush) {
        if (type1 == VMT_SHORT) {
            r->c = VMWord_Short(word);
            op = VFO_PUSH_INT;
        } else if (type1 == VMT_INT && VMWord_HasOperand(word)) {
            r->c = static_cast<int32_t>(LoadWord(operand));
            op = VFO_PUSH_INT;
        } else if ((type1 == VMT_DOUBLE || type1 == VMT_LONG) && VMWord_HasOperand(word)) {
            std::memcpy(&r->k, operand, 8);
            op = VFO_PUSH_WIDE;
        } else if (type1 == VMT_STRING && VMWord_HasOperand(word)) {
            r->c = static_cast<int32_t>(LoadWord(operand));
            op = VFO_PUSH_STRING;
        } else if (type1 == VMT_VARIABLE && PlainReference(word, operand, &target, &id, &clear) &&
                   PlaceOf(target, id, false, &r->src, &r->a)) {
            r->claims = 1;
            op = VFO_PUSH_VAR;
        } else if (type1 == VMT_VARIABLE && StackReference(word, operand, &r->a, &clear, &r->c)) {
            op = VFO_PUSH_STACK_VAR;
        } else if (type1 == VMT_VARIABLE && ArgumentByIndexReference(word, operand, &r->b, &r->c)) {
            op = VFO_PUSH_ARG_INDEX;
        } else if (type1 == VMT_VARIABLE && PlainReference(word, operand, &target, &id, &clear) && target >= 0) {
            r->c = target;
            r->a = id;
            op = VFO_PUSH_OBJECT_VAR;
        } else if (type1 == VMT_VARIABLE && ElementReference(word, operand, &r->a, &r->b, &r->c, &clear)) {
            op = VFO_PUSH_ELEMENT;
        }
    } else if (handler == DoPushLoc || handler == DoPushGlb) {
        const int32_t at = OperandId(word, operand);
        if (at >= VARIABLE_ID_USER_BASE) {
            r->src = handler == DoPushLoc ? VVP_LOCAL : VVP_GLOBAL;
            r->a = at - VARIABLE_ID_USER_BASE;
            op = VFO_PUSH_VAR;
        }
    } else if (handler == DoPushBuiltin) {
        // Without an instance only the arguments read as themselves.
        const int32_t at = OperandId(word, operand);
        if (at >= 0 && at < g_BuiltinVariableCount &&
            g_BuiltinVariables[at].field.kind == BuiltinVariableField::ARGUMENT) {
            r->src = VVP_CURRENT_ARGUMENT;
            r->a = g_BuiltinVariables[at].field.argument;
            r->claims = 1;
            op = VFO_PUSH_VAR;
        }
    } else if (handler == DoPopLocal) {
        // The local store form: the value is taken as it is.
        if (PlainReference(word, operand, &target, &id, &clear) && PlaceOf(target, id, true, &r->dst, &r->b)) {
            r->clear = 0;
            r->rtype = VMT_VARIABLE;
            op = VFO_POP_VAR;
        } else if (ElementReference(word, operand, &r->a, &r->b, &r->c, &clear) && r->b == 8 &&
                   r->c == VM_TARGET_LOCAL) {
            r->clear = 0;
            r->rtype = VMT_VARIABLE;
            r->localElementStore = 1;
        }
    } else if (handler == DoPop) {
        // (a double or a bool entry only into a plain variable: a built-in's
        // setter takes them through the handler)
        if (type1 == VMT_VARIABLE && (type2 == VMT_DOUBLE || type2 == VMT_BOOL) &&
            PlainReference(word, operand, &target, &id, &clear) && PlaceOf(target, id, true, &r->dst, &r->b)) {
            if (r->dst != VVP_SELF_BUILTIN && r->dst != VVP_OTHER_BUILTIN) {
                r->clear = clear ? 1 : 0;
                r->rtype = static_cast<uint8_t>(type2);
                op = VFO_POP_VAR;
            }
        } else if (type1 == VMT_VARIABLE && (type2 == VMT_VARIABLE || type2 == VMT_INT) &&
            PlainReference(word, operand, &target, &id, &clear) && PlaceOf(target, id, true, &r->dst, &r->b)) {
            r->clear = clear ? 1 : 0;
            r->rtype = static_cast<uint8_t>(type2);
            op = r->dst == VVP_SELF_BUILTIN || r->dst == VVP_OTHER_BUILTIN ? VFO_POP_BUILTIN : VFO_POP_VAR;
        } else if (type1 == VMT_VARIABLE && type2 == VMT_STRING &&
                   PlainReference(word, operand, &target, &id, &clear) && PlaceOf(target, id, true, &r->dst, &r->b) &&
                   (r->dst == VVP_LOCAL || r->dst == VVP_SELF || r->dst == VVP_OTHER)) {
            // (a global keeps flags of its own, which the handler's store keeps)
            r->rtype = VMT_STRING;
            op = VFO_POP_STRING;
        } else if (type1 == VMT_VARIABLE && type2 == VMT_VARIABLE &&
                   StackReference(word, operand, &id, &clear, &r->c) && StackStoreSlot(id, &r->b)) {
            r->clear = clear ? 1 : 0;
            op = VFO_POP_STACK_VAR;
        } else if (type1 == VMT_VARIABLE && (type2 == VMT_VARIABLE || type2 == VMT_INT) &&
                   ElementReference(word, operand, &r->a, &r->b, &r->c, &clear)) {
            r->clear = clear ? 1 : 0;
            r->rtype = static_cast<uint8_t>(type2);
            op = VFO_POP_ELEMENT;
        } else if (type1 == VMT_INT && (type2 == VMT_VARIABLE || type2 == VMT_INT) &&
                   ElementReference(word, operand, &r->a, &r->b, &r->c, &clear)) {
            r->clear = clear ? 1 : 0;
            r->rtype = static_cast<uint8_t>(type2);
            op = VFO_POP_ELEMENT_ABOVE;
        } else if (type1 == VMT_INT && (type2 == VMT_VARIABLE || type2 == VMT_INT) &&
                   StackReference(word, operand, &id, &clear, &r->c) && StackStoreSlot(id, &r->b)) {
            r->clear = clear ? 1 : 0;
            r->rtype = static_cast<uint8_t>(type2);
            op = VFO_POP_STACK_VAR_ABOVE;
        }
    } else if (handler == DoDup) {
        if (((word >> 16) & 0xFF) == VMT_INT && (word & 0xFFFF) <= 1) {
            r->c = static_cast<int32_t>(word & 0xFFFF) + 1;
            op = VFO_DUP_INT;
        }
        if (((word >> 16) & 0xFF) == VMT_VARIABLE && (word & 0xFFFF) == 0) op = VFO_DUP_VAR;
    } else if (handler == DoConvIntToVariable) {
        op = VFO_CONV_I_V;
    } else if (handler == DoConv) {
        // (the plain form: no script-runtime conversion bits)
        if (type1 == VMT_VARIABLE && type2 == VMT_INT && (word & 0x300) == 0) op = VFO_CONV_V_I;
        if (type1 == VMT_VARIABLE && type2 == VMT_BOOL && (word & 0x300) == 0) op = VFO_CONV_V_B;
        if (type1 == VMT_BOOL && type2 == VMT_VARIABLE && (word & 0x300) == 0) op = VFO_CONV_B_V;
        if (type1 == VMT_INT && type2 == VMT_BOOL && (word & 0x300) == 0) op = VFO_CONV_I_B;
        // (conv.s.v stays its handler's; marked for a string constant's
        // push before it to take it along: IsStringToVariable)
        if (type1 == VMT_STRING && type2 == VMT_VARIABLE && (word & 0x300) == 0) {
            r->rtype = VMT_STRING;
            r->cmp = VMT_VARIABLE;
        }
    } else if (ArithOf(opcode, &r->arith) && handler == g_VMHandlers.opcodes[opcode]) {
        if (VMWord_Form(word) == 0 && type2 == VMT_VARIABLE && RightTypeTaken(type1)) {
            r->rtype = static_cast<uint8_t>(type1);
            op = VFO_ARITH;
        } else if (VMWord_Form(word) == 0 && r->arith == VFA_ADD && (type1 == VMT_STRING || type2 == VMT_STRING) &&
                   (type1 == VMT_STRING || type1 == VMT_VARIABLE) && (type2 == VMT_STRING || type2 == VMT_VARIABLE)) {
            r->rtype = static_cast<uint8_t>(type1);
            r->cmp = static_cast<uint8_t>(type2);
            op = VFO_JOIN_STRINGS;
        } else if (VMWord_Form(word) == 0 && type1 == VMT_INT && type2 == VMT_INT && r->arith <= VFA_MUL) {
            op = VFO_ARITH_INTS;
        } else if (VMWord_Form(word) == 0 && type1 == VMT_VARIABLE && (type2 == VMT_DOUBLE || type2 == VMT_INT) &&
                   r->arith <= VFA_DIV) {
            r->cmp = static_cast<uint8_t>(type2);
            op = VFO_ARITH_LEFT;
        }
    } else if (BitwiseOf(opcode, &r->arith) && handler == g_VMHandlers.opcodes[opcode]) {
        // (the typed form; an int with an int stays int, the handler's)
        if (VMWord_Form(word) == 0 && (type1 == VMT_INT || type1 == VMT_VARIABLE) &&
            (type2 == VMT_INT || type2 == VMT_VARIABLE) && !(type1 == VMT_INT && type2 == VMT_INT)) {
            r->rtype = static_cast<uint8_t>(type1);
            r->cmp = static_cast<uint8_t>(type2);
            r->sense = (word & 0x8000) != 0 ? 1 : 0;
            op = VFO_BITWISE;
        }
    } else if ((opcode == OP_NEG || opcode == OP_NOT) && handler == g_VMHandlers.opcodes[opcode]) {
        if (VMWord_Form(word) == 0 && type1 == VMT_VARIABLE) op = opcode == OP_NEG ? VFO_NEG_VAR : VFO_NOT_VAR;
        if (VMWord_Form(word) == 0 && type1 == VMT_BOOL && opcode == OP_NOT) op = VFO_NOT_B;
    } else if (handler == DoCmp) {
        const uint32_t kind = VMWord_Form(word);
        if (kind >= 1 && kind <= 6 && type2 == VMT_VARIABLE && RightTypeTaken(type1)) {
            r->cmp = static_cast<uint8_t>(kind);
            r->rtype = static_cast<uint8_t>(type1);
            op = VFO_CMP;
        } else if (kind >= 1 && kind <= 6 && type1 == VMT_VARIABLE && (type2 == VMT_DOUBLE || type2 == VMT_INT)) {
            r->cmp = static_cast<uint8_t>(kind);
            r->rtype = static_cast<uint8_t>(type2);
            op = VFO_CMP_LEFT;
        } else if (kind >= 1 && kind <= 6 && (type1 == VMT_STRING || type2 == VMT_STRING) &&
                   (type1 == VMT_STRING || type1 == VMT_VARIABLE) && (type2 == VMT_STRING || type2 == VMT_VARIABLE)) {
            r->k = word;
            op = VFO_CMP_STRINGS;
        }
    } else if (handler == DoRet) {
        r->rtype = static_cast<uint8_t>(type1);
        op = VFO_RET;
    } else if (handler == DoExit) {
        op = VFO_EXIT;
    } else if (handler == VM_CallBuiltin) {
        r->a = static_cast<int32_t>(LoadWord(operand));
        r->c = static_cast<int32_t>(word & 0xFFFF);
        if (r->a >= 0 && r->a < the_numb) op = VFO_CALL_BUILTIN;
    } else if (handler == DoPopNull) {
        if (type1 == VMT_VARIABLE) op = VFO_POPZ_VAR;
    } else if (handler == DoBreak) {
        if (word == 0xFFFFFFFFu) op = VFO_CHECK_INDEX;
    } else if (handler == DoCall) {
        if (type1 == VMT_INT && VMWord_HasOperand(word) &&
            static_cast<int32_t>(LoadWord(operand)) == FUNCTION_ID_SCRIPT_EXECUTE && (word & 0xFFFF) >= 1) {
            r->a = -1;
            r->c = static_cast<int32_t>(word & 0xFFFF);
            op = VFO_CALL_SCRIPT_EXECUTE;
        }
    } else if (handler == VM_CallScriptById) {
        r->a = static_cast<int32_t>(LoadWord(operand)) - FUNCTION_ID_SCRIPT_BASE;
        r->c = static_cast<int32_t>(word & 0xFFFF);
        op = VFO_CALL_SCRIPT;
    } else if (handler == DoB || handler == DoBT || handler == DoBF) {
        // A target outside the code ends the run; one inside it must start
        // an instruction (else the jump's own error is raised, by its handler).
        const int64_t to = int64_t(offset) + VMWord_BranchBytes(word);
        const int64_t index = to >= b->m_size ? VMPrepared_Of(b)->count : VMBuffer_IndexAt(b, to);
        if (index >= 0) {
            r->target = static_cast<int32_t>(index);
            op = handler == DoB ? VFO_B : handler == DoBT ? VFO_BT : VFO_BF;
        }
    } else if (handler == DoPopEnv && ((word >> 16) & 0xFF) != 0xF0) {
        // (the body a with-block goes back to; 0xF0 marks leaving it early)
        const int64_t to = int64_t(offset) + VMWord_BranchBytes(word);
        const int64_t index = to >= b->m_size ? -1 : VMBuffer_IndexAt(b, to);
        if (index >= 0) {
            r->target = static_cast<int32_t>(index);
            op = VFO_POPENV_NEXT;
        }
    }
    r->op = r->single = op;
}

bool IsIntRight(const VMPreparedInsn& r) { return r.rtype == VMT_INT; }
bool StoresVariableEntry(const VMPreparedInsn& r) { return r.single == VFO_POP_VAR && r.rtype == VMT_VARIABLE; }
bool PushesReadable(const VMPreparedInsn& r) { return r.single == VFO_PUSH_VAR; }
// A plain push of a local.
bool PushesLocal(const VMPreparedInsn* r) { return r != nullptr && r->single == VFO_PUSH_VAR && r->src == VVP_LOCAL; }
// A plain conv.s.v (marked as such: its op is the handler's).
bool IsStringToVariable(const VMPreparedInsn* r) {
    return r != nullptr && r->single == VFO_GENERIC && r->rtype == VMT_STRING && r->cmp == VMT_VARIABLE;
}
// A bt or bf record.
bool IsTestBranch(const VMPreparedInsn* r) { return r != nullptr && (r->single == VFO_BT || r->single == VFO_BF); }
// The sense of such a record's branch: 1 where it branches on true.
uint8_t SenseOf(const VMPreparedInsn& branch) { return branch.single == VFO_BT ? 1 : 0; }
// Record x takes over the branch of bt/bf record `branch`.
void TakeBranch(VMPreparedInsn& x, const VMPreparedInsn& branch) {
    x.sense = SenseOf(branch);
    x.target = branch.target;
}

// Record x becomes the fused operation `op` of `span` records ending in the
// bitwise record `bitwise`, whose operation and shift flag it takes.
void TakeBitwise(VMPreparedInsn& x, const VMPreparedInsn& bitwise, uint8_t op, uint8_t span) {
    x.arith = bitwise.arith;
    x.sense = bitwise.sense;
    x.op = op;
    x.span = span;
}

// The compare-and-branch family.
bool IsVarTest(uint8_t op) { return op >= VFO_VAR_CMPI_BR && op < VFO_VAR_CMPI_BR + 12; }

// A step `v = v op c` (record i, fused) followed by a jump back to a test of
// the same variable (with a constant, or first of two variables), already
// fused (a loop's top comes before its step): the step tests the new value
// itself.
void FuseLoopStep(VMPreparedInsn* r, int32_t i, int32_t limit) {
    VMPreparedInsn& x = r[i];
    if (i + 4 >= limit || r[i + 4].single != VFO_B || x.src != x.dst || x.a != x.b) return;
    if (x.arith != VFA_ADD && x.arith != VFA_SUB) return;
    const int32_t t = r[i + 4].target;
    if (t < 0 || t >= i || r[t].src != x.dst || r[t].a != x.b) return;
    if (IsVarTest(r[t].op)) {
        x.op = static_cast<uint8_t>(VFO_STEP_TEST + (r[t].op - VFO_VAR_CMPI_BR));
    } else if (r[t].op == VFO_VARS_CMP_BR) {
        x.op = VFO_STEP_VARS_TEST;
    } else {
        return;
    }
    x.target = t;
}

// `v = v + w` (or -, record i fused) stored back, then a jump to the loop's
// test of v against another variable, already fused: the step tests the new
// value itself.
void FuseVariableStep(VMPreparedInsn* r, int32_t i, int32_t limit) {
    VMPreparedInsn& x = r[i];
    if (i + 4 >= limit || (x.arith != VFA_ADD && x.arith != VFA_SUB)) return;
    const VMPreparedInsn& pop = r[i + 3];
    if (!StoresVariableEntry(pop) || pop.dst != x.src || pop.b != x.a || r[i + 4].single != VFO_B) return;
    const int32_t t = r[i + 4].target;
    if (t < 0 || t >= i || r[t].op != VFO_VARS_CMP_BR || r[t].src != x.src || r[t].a != x.a) return;
    x.dst = pop.dst;
    x.b = pop.b;
    x.clear = pop.clear;
    x.target = t;
    x.op = VFO_VARS_STEP_TEST;
    x.span = 4;
}

// An index variable converted to an int: push.v of a plain variable, conv.v.i.
bool IsIndexOfVariable(const VMPreparedInsn* push, const VMPreparedInsn* conv) {
    return push != nullptr && conv != nullptr && push->single == VFO_PUSH_VAR && conv->single == VFO_CONV_V_I;
}

// An element read, or a store of a variable entry (of any entry with `anyStore`),
// whose target lies on the stack below the index.
// A local store form counts where the target pushed (`pushedTarget`) is the
// local one its handler stores into.
bool IsElementAccess(const VMPreparedInsn* r, int32_t pushedTarget, bool anyStore = false) {
    if (r == nullptr || r->b != 8) return false;
    return r->single == VFO_PUSH_ELEMENT ||
           (r->single == VFO_POP_ELEMENT && (anyStore || r->rtype == VMT_VARIABLE)) ||
           (r->localElementStore != 0 && pushedTarget == VM_TARGET_LOCAL);
}

bool IsIndexCheck(const VMPreparedInsn* r) { return r != nullptr && r->single == VFO_CHECK_INDEX; }

// Whether a read's value goes straight into a local: record `next` (past the
// read) stores a variable entry into one (`var row = rows[i]`).
uint8_t ReadIntoLocal(const VMPreparedInsn* access, const VMPreparedInsn* next) {
    return access->single == VFO_PUSH_ELEMENT && next != nullptr && StoresVariableEntry(*next) &&
                   next->dst == VVP_LOCAL
               ? 1
               : 0;
}


// The element accesses with the index check user code compiles: a constant
// index, an index variable, or an index computed on the stack (record i
// pushes the target, or converts the index).
bool FuseCheckedElement(VMPreparedInsn* r, int32_t i, int32_t limit) {
    VMPreparedInsn& x = r[i];
    auto at = [&](int32_t k) -> const VMPreparedInsn* { return i + k < limit ? &r[i + k] : nullptr; };
    auto take = [&](const VMPreparedInsn* access, uint8_t readOp, uint8_t storeOp, int32_t span) {
        x.b = access->a;
        x.clear = access->clear;
        x.rtype = access->single == VFO_POP_ELEMENT ? access->rtype : uint8_t(VMT_VARIABLE);
        x.op = access->single == VFO_PUSH_ELEMENT ? readOp : storeOp;
        x.span = static_cast<uint8_t>(span);
        x.sense = ReadIntoLocal(access, at(span));
        return true;
    };
    const VMPreparedInsn* n1 = at(1);
    if (x.single == VFO_PUSH_INT && n1 != nullptr && n1->single == VFO_PUSH_INT && n1->c >= 0 &&
        n1->c < ARRAY_ROW_STRIDE && IsIndexCheck(at(2)) && IsElementAccess(at(3), x.c, true)) {
        x.a2 = n1->c;
        return take(at(3), VFO_ELEMENT_K, VFO_STORE_ELEMENT_K, 4);
    }
    const VMPreparedInsn* const dup = at(4);
    const VMPreparedInsn* const read = at(5);
    if (x.single == VFO_PUSH_INT && IsIndexOfVariable(n1, at(2)) && IsIndexCheck(at(3)) && dup != nullptr &&
        dup->single == VFO_DUP_INT && dup->c == 2 && read != nullptr && read->single == VFO_PUSH_ELEMENT &&
        read->b == 8) {
        x.src = n1->src;
        x.a = n1->a;
        x.b = read->a;
        x.clear = read->clear;
        x.rtype = VMT_VARIABLE;
        x.op = VFO_ELEMENT_AT_KEEP;
        x.span = 6;
        x.sense = 0;
        return true;
    }
    if (x.single == VFO_PUSH_INT && IsIndexOfVariable(n1, at(2)) && IsIndexCheck(at(3)) &&
        IsElementAccess(at(4), x.c, true)) {
        x.src = n1->src;
        x.a = n1->a;
        return take(at(4), VFO_ELEMENT_AT_CHECKED, VFO_STORE_ELEMENT_AT_CHECKED, 5);
    }
    const VMPreparedInsn* n2 = at(2);
    if (x.single == VFO_CONV_V_I && IsIndexCheck(n1) && n2 != nullptr &&
        (n2->single == VFO_PUSH_ELEMENT || n2->single == VFO_POP_ELEMENT)) {
        // (the access's own words: its slot, where its target is, its store)
        x.a = n2->a;
        x.c = n2->c;
        x.clear = n2->clear;
        x.rtype = n2->single == VFO_POP_ELEMENT ? n2->rtype : uint8_t(VMT_VARIABLE);
        x.b = n2->b;
        x.op = n2->single == VFO_PUSH_ELEMENT ? VFO_INDEX_ELEMENT : VFO_INDEX_STORE_ELEMENT;
        x.span = 3;
        x.sense = ReadIntoLocal(n2, at(3));
        return true;
    }
    return false;
}

// conv.v.b; bt/bf.
bool FuseTest(VMPreparedInsn* r, int32_t i, int32_t limit) {
    VMPreparedInsn& x = r[i];
    const VMPreparedInsn* n1 = i + 1 < limit ? &r[i + 1] : nullptr;
    if (x.single != VFO_CONV_V_B || !IsTestBranch(n1)) return false;
    TakeBranch(x, *n1);
    x.op = VFO_TEST_BR;
    x.span = 2;
    return true;
}

// not.b and a branch after it (records n and n + 1): the branch tests the
// bool the not was given, in the other sense. `sense` is what that branch
// is for the value before the not (1 branches when it is true).
bool IsNegatedBranch(const VMPreparedInsn* n, const VMPreparedInsn* branch, uint8_t* sense) {
    if (n == nullptr || n->single != VFO_NOT_B || !IsTestBranch(branch)) return false;
    *sense = SenseOf(*branch) ^ 1;
    return true;
}

// not.b; bt/bf, and conv.v.b; not.b; bt/bf (`if (!x)` as compiled): the
// truth is not inverted, only the branch's sense, so a NaN stays true as
// conv.v.b makes it.
bool FuseNegatedTest(VMPreparedInsn* r, int32_t i, int32_t limit) {
    VMPreparedInsn& x = r[i];
    auto at = [&](int32_t k) -> const VMPreparedInsn* { return i + k < limit ? &r[i + k] : nullptr; };
    if (x.single == VFO_NOT_B && IsNegatedBranch(&x, at(1), &x.sense)) {
        x.target = at(1)->target;
        x.op = VFO_NOT_BR;
        x.span = 2;
        return true;
    }
    if (x.single == VFO_CONV_V_B && IsNegatedBranch(at(1), at(2), &x.sense)) {
        x.target = at(2)->target;
        x.op = VFO_TEST_BR;
        x.span = 3;
        return true;
    }
    return false;
}

// A raw constant pushed (push.d, or an int) as the left operand of an
// arithmetic with a variable, or as the right one of a compare followed by
// a branch: its value as a real's bits in k.
bool FuseConstant(VMPreparedInsn* r, int32_t i, int32_t limit) {
    VMPreparedInsn& x = r[i];
    if (x.single != VFO_PUSH_INT && x.single != VFO_PUSH_WIDE) return false;
    const uint8_t type = x.single == VFO_PUSH_INT ? uint8_t(VMT_INT) : uint8_t(VMT_DOUBLE);
    auto at = [&](int32_t k) -> const VMPreparedInsn* { return i + k < limit ? &r[i + k] : nullptr; };
    const VMPreparedInsn* n1 = at(1);
    const VMPreparedInsn* n2 = at(2);
    if (n1 == nullptr || n2 == nullptr) return false;
    auto constant = [&]() {
        if (type == VMT_INT) x.k = std::bit_cast<uint64_t>(static_cast<double>(x.c));
    };
    if (type == VMT_INT && IsTestBranch(n1)) {
        TakeBranch(x, *n1);
        x.op = VFO_CONST_BR;
        x.span = 2;
        return true;
    }
    if (n1->single == VFO_PUSH_VAR && n2->single == VFO_ARITH_LEFT && n2->cmp == type) {
        constant();
        x.src = n1->src;
        x.a = n1->a;
        x.arith = n2->arith;
        x.op = VFO_CONST_VAR_ARITH;
        x.span = 3;
        return true;
    }
    if (type == VMT_INT && PushesLocal(n1) && n2->single == VFO_BITWISE &&
        n2->rtype == VMT_VARIABLE && n2->cmp == VMT_INT) {
        x.src = n1->src;
        x.a = n1->a;
        TakeBitwise(x, *n2, VFO_CONST_LOCAL_BITWISE, 3);
        return true;
    }
    if (n1->single == VFO_CMP && n1->rtype == type && n2->single == VFO_B && n2->target < limit &&
        IsTestBranch(&r[n2->target])) {
        constant();
        x.cmp = n1->cmp;
        x.sense = SenseOf(r[n2->target]);
        x.target = n2->target;
        x.op = VFO_CMPK_JOIN;
        x.span = 3;
        return true;
    }
    if (n1->single == VFO_CMP && n1->rtype == type && IsTestBranch(n2)) {
        constant();
        x.cmp = n1->cmp;
        TakeBranch(x, *n2);
        x.op = static_cast<uint8_t>(VFO_CMPK_BR + (x.cmp - 1) * 2 + x.sense);
        x.span = 3;
        x.b = 16;
        return true;
    }
    return false;
}

// A `switch` case test: the value copied, compared with the case's constant
// and the branch taken, the value left for the next test.
bool FuseCaseTest(VMPreparedInsn* r, int32_t i, int32_t limit) {
    VMPreparedInsn& x = r[i];
    if (x.single != VFO_DUP_VAR || i + 3 >= limit) return false;
    const VMPreparedInsn& push = r[i + 1];
    if (push.single != VFO_PUSH_INT && push.single != VFO_PUSH_WIDE) return false;
    const uint8_t type = push.single == VFO_PUSH_INT ? uint8_t(VMT_INT) : uint8_t(VMT_DOUBLE);
    if (r[i + 2].single != VFO_CMP || r[i + 2].rtype != type || !IsTestBranch(&r[i + 3])) return false;
    x.k = type == VMT_INT ? std::bit_cast<uint64_t>(static_cast<double>(push.c)) : push.k;
    x.cmp = r[i + 2].cmp;
    TakeBranch(x, r[i + 3]);
    x.op = static_cast<uint8_t>(VFO_CASE_BR + (x.cmp - 1) * 2 + x.sense);
    x.span = 4;
    x.b = 0;
    return true;
}

// The end of a `repeat` body: its count on the stack lowered, copied, its
// truth tested and the branch back taken.
bool FuseRepeatStep(VMPreparedInsn* r, int32_t i, int32_t limit) {
    VMPreparedInsn& x = r[i];
    if (x.single != VFO_PUSH_INT || i + 4 >= limit) return false;
    const VMPreparedInsn* n = &r[i + 1];
    if (n[0].single != VFO_ARITH_INTS || n[0].arith != VFA_SUB || n[1].single != VFO_DUP_INT || n[1].c != 1 ||
        n[2].single != VFO_CONV_I_B || !IsTestBranch(&n[3]))
        return false;
    TakeBranch(x, n[3]);
    x.op = VFO_REPEAT_STEP;
    x.span = 5;
    return true;
}

// The element accesses of `x[i]` and `x[i, j]` (record i pushes the target).
bool FuseElement(VMPreparedInsn* r, int32_t i, int32_t limit) {
    VMPreparedInsn& x = r[i];
    auto at = [&](int32_t k) -> const VMPreparedInsn* { return i + k < limit ? &r[i + k] : nullptr; };
    if (x.single != VFO_PUSH_INT || !IsIndexOfVariable(at(1), at(2))) return false;
    const VMPreparedInsn* n1 = at(1);
    const VMPreparedInsn* n3 = at(3);
    if (IsElementAccess(n3, x.c)) {
        x.src = n1->src;
        x.a = n1->a;
        x.b = n3->a;
        x.clear = n3->clear;
        x.op = n3->single == VFO_PUSH_ELEMENT ? VFO_ELEMENT_AT : VFO_STORE_ELEMENT_AT;
        x.span = 4;
        x.sense = ReadIntoLocal(n3, at(4));
        return true;
    }
    const VMPreparedInsn* n4 = at(4);
    const VMPreparedInsn* n5 = at(5);
    const VMPreparedInsn* n8 = at(8);
    const VMPreparedInsn* n9 = at(9);
    const VMPreparedInsn* n10 = at(10);
    if (n3 == nullptr || n3->single != VFO_CHECK_INDEX || n4 == nullptr || n4->single != VFO_PUSH_INT ||
        n4->c != ARRAY_ROW_STRIDE || n5 == nullptr || n5->single != VFO_ARITH_INTS || n5->arith != VFA_MUL ||
        !IsIndexOfVariable(at(6), at(7)) || n8 == nullptr || n8->single != VFO_CHECK_INDEX || n9 == nullptr ||
        n9->single != VFO_ARITH_INTS || n9->arith != VFA_ADD || !IsElementAccess(n10, x.c))
        return false;
    x.src = n1->src;
    x.a = n1->a;
    x.src2 = at(6)->src;
    x.a2 = at(6)->a;
    x.b = n10->a;
    x.clear = n10->clear;
    x.op = n10->single == VFO_PUSH_ELEMENT ? VFO_ELEMENT_AT2 : VFO_STORE_ELEMENT_AT2;
    x.span = 11;
    x.sense = ReadIntoLocal(n10, at(11));
    return true;
}

// A variable pushed whose place the accessor store can write through: one
// that holds its own value (not a built-in's field, nor an enclosing call's
// argument).
bool PushesStorePlace(const VMPreparedInsn* r) {
    return r != nullptr && r->single == VFO_PUSH_VAR && r->src != VVP_SELF_BUILTIN && r->src != VVP_OTHER_BUILTIN &&
           r->src != VVP_ARGUMENT;
}

// A call of the built-in `linked` stands for with `argc` arguments.
bool CallsIntrinsic(const VMPreparedInsn* r, BuiltinRoutine linked, int32_t argc) {
    return r != nullptr && r->single == VFO_CALL_BUILTIN && r->c == argc && VM_IntrinsicHolds(r->a, linked);
}

// A call of a map built-in whose access at a constant key the loop makes:
// a read (ds_map_find_value, or ds_map_exists: sense 1) or a write
// (ds_map_set, or ds_map_replace: sense 1), its op and sense given.
bool MapAccessCall(const VMPreparedInsn* r, uint8_t* op, uint8_t* sense) {
    if (r == nullptr || r->single != VFO_CALL_BUILTIN) return false;
    for (const bool second : {false, true}) {
        if (r->c == 2 && VM_MapReadHolds(r->a, second)) {
            *op = VFO_MAP_AT_KEY;
        } else if (r->c == 3 && VM_MapWriteHolds(r->a, second)) {
            *op = VFO_MAP_WRITE_AT_KEY;
        } else {
            continue;
        }
        *sense = second ? 1 : 0;
        return true;
    }
    return false;
}

// The accessor stores of `x[@ i] = v` and `x[@ i, j] = v` (record i pushes x,
// or the constant index before it).
bool FuseAccessorStore(VMPreparedInsn* r, int32_t i, int32_t limit) {
    VMPreparedInsn& x = r[i];
    auto at = [&](int32_t k) -> const VMPreparedInsn* { return i + k < limit ? &r[i + k] : nullptr; };
    auto popz = [](const VMPreparedInsn* p) { return p != nullptr && p->single == VFO_POPZ_VAR; };
    const BuiltinRoutine set = g_VMIntrinsicLinks.arraySet;
    if (PushesStorePlace(&x) && popz(at(2))) {
        if (CallsIntrinsic(at(1), set, 3)) {
            x.op = VFO_ARRAY_SET;
        } else if (CallsIntrinsic(at(1), g_VMIntrinsicLinks.arraySet2D, 4)) {
            x.op = VFO_ARRAY_SET_2D;
        } else {
            return false;
        }
        x.b = at(1)->a;
        x.span = 3;
        return true;
    }
    const VMPreparedInsn* n2 = at(2);
    if (x.single == VFO_PUSH_INT && x.c >= 0 && at(1) != nullptr && at(1)->single == VFO_CONV_I_V &&
        PushesStorePlace(n2) && CallsIntrinsic(at(3), set, 3) && popz(at(4))) {
        x.src = n2->src;
        x.a = n2->a;
        x.claims = n2->claims;
        x.b = at(3)->a;
        x.op = VFO_ARRAY_SET_AT;
        x.span = 5;
        return true;
    }
    return false;
}

// Locals pushed in a row, where nothing else fused their first: a call's
// arguments take the whole run; before anything else the last push is left
// out, for the operation after it to fuse with (`f(a, b, c + 1)`).
void FuseLocalsInARow(VMPreparedInsn* r, int32_t i, int32_t limit) {
    VMPreparedInsn& x = r[i];
    if (x.op != x.single || !PushesLocal(&x)) return;
    int32_t n = 1;
    while (n < kVMFuseReach && i + n < limit && PushesLocal(&r[i + n])) ++n;
    if (i + n < limit && r[i + n].single != VFO_CALL_BUILTIN && r[i + n].single != VFO_CALL_SCRIPT) --n;
    if (n < 2) return;
    // (the highest slot, for one test of them all; none negative)
    int32_t highest = 0;
    for (int32_t k = 0; k < n; ++k) {
        if (r[i + k].a < 0) return;
        highest = std::max(highest, r[i + k].a);
    }
    x.a2 = highest;
    x.op = VFO_PUSH_LOCALS;
    x.span = static_cast<uint8_t>(n);
}

// A variable of the instance a local's id or a constant target names
// (`o.hp`, `o.hp += 1`, `o.hp = v`, `other.hp -= 1`): push.v local;
// conv.v.i, or push.i c; then the stack variable's read (a dup.i 0 before it
// for an update) or its store of a variable entry.
bool FuseTargetVariable(VMPreparedInsn* r, int32_t i, int32_t limit) {
    VMPreparedInsn& x = r[i];
    auto at = [&](int32_t k) -> const VMPreparedInsn* { return i + k < limit ? &r[i + k] : nullptr; };
    int32_t k = 1;  // the record past the target's push
    if (PushesLocal(&x)) {
        if (at(1) == nullptr || at(1)->single != VFO_CONV_V_I) return false;
        k = 2;
    } else if (x.single != VFO_PUSH_INT) {
        return false;
    }
    const bool local = k == 2;
    const VMPreparedInsn* const n = at(k);
    const VMPreparedInsn* const after = at(k + 1);
    if (n == nullptr) return false;
    if (n->single == VFO_PUSH_STACK_VAR || n->single == VFO_POP_STACK_VAR) {
        const bool read = n->single == VFO_PUSH_STACK_VAR;
        x.op = local ? (read ? VFO_LOCAL_TARGET_VAR : VFO_LOCAL_TARGET_STORE)
                     : (read ? VFO_CONST_TARGET_VAR : VFO_CONST_TARGET_STORE);
        x.span = static_cast<uint8_t>(k + 1);
        x.sense = 0;
        return true;
    }
    if (n->single == VFO_DUP_INT && n->c == 1 && after != nullptr && after->single == VFO_PUSH_STACK_VAR) {
        x.op = local ? VFO_LOCAL_TARGET_VAR : VFO_CONST_TARGET_VAR;
        x.span = static_cast<uint8_t>(k + 2);
        x.sense = 1;
        return true;
    }
    return false;
}

// Chooses the fused operation starting at record i (records i.. are decoded
// singles; `limit` is the instruction count).
void Fuse(VMPreparedInsn* r, int32_t i, int32_t limit) {
    VMPreparedInsn& x = r[i];
    auto at = [&](int32_t k) -> const VMPreparedInsn* { return i + k < limit ? &r[i + k] : nullptr; };
    const VMPreparedInsn* n1 = at(1);
    const VMPreparedInsn* n2 = at(2);
    const VMPreparedInsn* n3 = at(3);
    x.op = x.single;
    x.span = 1;
    ForgetCells(&x);
    if (FuseElement(r, i, limit) || FuseCheckedElement(r, i, limit) || FuseAccessorStore(r, i, limit) ||
        FuseTest(r, i, limit) || FuseNegatedTest(r, i, limit) || FuseTargetVariable(r, i, limit))
        return;
    // push.s c; pop.v.s (`state = "idle"`): the constant stored without its push
    if (x.single == VFO_PUSH_STRING && n1 != nullptr && n1->single == VFO_POP_STRING) {
        x.dst = n1->dst;
        x.b = n1->b;
        x.op = VFO_STORE_STRING;
        x.span = 2;
        return;
    }
    // push.s c; conv.s.v (a constant string as an argument or an operand):
    // the constant's record pushed as a variable entry at once, or, as the
    // key of a map read or write of a local map, the access without the push
    if (x.single == VFO_PUSH_STRING && IsStringToVariable(n1)) {
        x.span = 2;
        if (PushesLocal(n2) && MapAccessCall(n3, &x.op, &x.sense)) {
            x.a = n2->a;
            x.b = n3->a;
            x.span = 4;
        }
        return;
    }
    // (pairs while they last, as many as a fused operation may cover)
    auto isArgumentToLocal = [&](int32_t k) {
        const VMPreparedInsn* push = at(k);
        const VMPreparedInsn* pop = at(k + 1);
        return push != nullptr && pop != nullptr && push->single == VFO_PUSH_VAR && push->src == VVP_CURRENT_ARGUMENT &&
               StoresVariableEntry(*pop) && pop->dst == VVP_LOCAL;
    };
    if (isArgumentToLocal(0)) {
        int32_t pairs = 1;
        while (2 * pairs + 1 <= kVMFuseReach && isArgumentToLocal(2 * pairs)) ++pairs;
        x.op = VFO_ARGUMENTS_TO_LOCALS;
        x.span = static_cast<uint8_t>(2 * pairs);
        // The highest argument and slot the pairs name, so that one test
        // covers them all (none named where one is negative).
        x.a2 = 0;
        x.c = 0;
        for (int32_t j = 0; j < pairs; ++j) {
            const int32_t n = at(2 * j)->a, slot = at(2 * j + 1)->b;
            x.a2 = n < 0 || x.a2 == INT32_MAX ? INT32_MAX : std::max(x.a2, n);
            x.c = slot < 0 || x.c < 0 ? -1 : std::max(x.c, slot);
        }
        return;
    }
    if (PushesReadable(x) && n1 != nullptr && PushesReadable(*n1) && n2 != nullptr && n2->single == VFO_CMP &&
        n2->rtype == VMT_VARIABLE && IsTestBranch(n3)) {
        x.src2 = n1->src;
        x.a2 = n1->a;
        x.cmp = n2->cmp;
        TakeBranch(x, *n3);
        x.op = VFO_VARS_CMP_BR;
        x.span = 4;
        return;
    }
    // `if (!(a < b))`: the compare as it is (a NaN compares false, and the
    // not makes that true), the branch of the other sense.
    if (PushesReadable(x) && n1 != nullptr && PushesReadable(*n1) && n2 != nullptr && n2->single == VFO_CMP &&
        n2->rtype == VMT_VARIABLE && IsNegatedBranch(n3, at(4), &x.sense)) {
        x.src2 = n1->src;
        x.a2 = n1->a;
        x.cmp = n2->cmp;
        x.target = at(4)->target;
        x.op = VFO_VARS_CMP_BR;
        x.span = 5;
        return;
    }
    // `if (state == "idle")`: a plain variable against a constant string
    if (PushesReadable(x) &&
        (x.src == VVP_LOCAL || x.src == VVP_SELF || x.src == VVP_OTHER || x.src == VVP_GLOBAL) && n1 != nullptr &&
        n1->single == VFO_PUSH_STRING && n2 != nullptr && n2->single == VFO_CMP_STRINGS &&
        VMWord_Type1(static_cast<uint32_t>(n2->k)) == VMT_STRING &&
        VMWord_Type2(static_cast<uint32_t>(n2->k)) == VMT_VARIABLE && IsTestBranch(n3)) {
        x.c = n1->c;
        x.cmp = static_cast<uint8_t>(VMWord_Form(static_cast<uint32_t>(n2->k)));
        TakeBranch(x, *n3);
        x.op = VFO_VAR_CMPS_BR;
        x.span = 4;
        return;
    }
    if (PushesReadable(x) && n1 != nullptr && n1->single == VFO_PUSH_INT && n2 != nullptr) {
        if (n2->single == VFO_CMP && IsIntRight(*n2) && IsTestBranch(n3)) {
            x.c = n1->c;
            x.cmp = n2->cmp;
            TakeBranch(x, *n3);
            x.op = static_cast<uint8_t>(VFO_VAR_CMPI_BR + (x.cmp - 1) * 2 + x.sense);
            x.span = 4;
            return;
        }
        if (n2->single == VFO_CMP && IsIntRight(*n2) && n3 != nullptr && n3->single == VFO_B &&
            n3->target < limit && IsTestBranch(&r[n3->target])) {
            x.c = n1->c;
            x.cmp = n2->cmp;
            x.sense = SenseOf(r[n3->target]);
            x.target = n3->target;
            x.op = VFO_VAR_CMPI_JOIN;
            x.span = 4;
            return;
        }
        if (n2->single == VFO_ARITH && IsIntRight(*n2) && n2->arith <= VFA_MOD) {
            x.c = n1->c;
            x.arith = n2->arith;
            x.rtype = VMT_INT;
            if (n3 != nullptr && StoresVariableEntry(*n3)) {
                x.dst = n3->dst;
                x.b = n3->b;
                x.clear = n3->clear;
                x.op = static_cast<uint8_t>(VFO_VAR_ARITHI_POP + x.arith);
                x.span = 4;
                FuseLoopStep(r, i, limit);
            } else {
                x.op = static_cast<uint8_t>(VFO_VAR_ARITHI + x.arith);
                x.span = 3;
            }
            return;
        }
    }
    const VMPreparedInsn* n4 = at(4);
    if (PushesReadable(x) && n1 != nullptr && PushesReadable(*n1) && n2 != nullptr && n2->single == VFO_PUSH_INT &&
        n3 != nullptr && n3->single == VFO_ARITH && IsIntRight(*n3) && n4 != nullptr && n4->single == VFO_ARITH &&
        n4->rtype == VMT_VARIABLE) {
        x.src2 = n1->src;
        x.a2 = n1->a;
        x.c = n2->c;
        x.arith = n3->arith;
        x.arith2 = n4->arith;
        x.rtype = VMT_VARIABLE;
        x.op = x.arith == VFA_MUL && x.arith2 == VFA_ADD ? VFO_VAR_VARI_MULADD : VFO_VAR_VARI_ARITH;
        x.span = 5;
        return;
    }
    if (PushesReadable(x) && n1 != nullptr && PushesReadable(*n1) && n2 != nullptr && n2->single == VFO_ARITH &&
        n2->rtype == VMT_VARIABLE) {
        x.src2 = n1->src;
        x.a2 = n1->a;
        x.arith = n2->arith;
        x.rtype = VMT_VARIABLE;
        x.op = x.arith <= VFA_DIV ? static_cast<uint8_t>(VFO_VAR_VAR_ADD + x.arith) : uint8_t(VFO_VAR_VAR_ARITH);
        x.span = 3;
        FuseVariableStep(r, i, limit);
        return;
    }
    if (PushesLocal(&x) && PushesLocal(n1) && n2 != nullptr && n2->single == VFO_BITWISE && n2->rtype == VMT_VARIABLE &&
        n2->cmp == VMT_VARIABLE) {
        x.src2 = n1->src;
        x.a2 = n1->a;
        TakeBitwise(x, *n2, VFO_LOCALS_BITWISE, 3);
        return;
    }
    if (PushesReadable(x) && n1 != nullptr && n1->single == VFO_CMP && n1->rtype == VMT_VARIABLE &&
        IsTestBranch(n2)) {
        x.cmp = n1->cmp;
        TakeBranch(x, *n2);
        x.op = VFO_PUSH_VAR_CMP_BR;
        x.span = 3;
        return;
    }
    if (PushesReadable(x) && n1 != nullptr && n1->single == VFO_CONV_V_B && IsTestBranch(n2)) {
        TakeBranch(x, *n2);
        x.op = VFO_VAR_TEST_BR;
        x.span = 3;
        return;
    }
    if (PushesReadable(x) && n1 != nullptr && n1->single == VFO_ARITH && n1->rtype == VMT_VARIABLE) {
        x.arith = n1->arith;
        x.rtype = VMT_VARIABLE;
        x.op = VFO_PUSH_VAR_ARITH;
        x.span = 2;
        return;
    }
    if (FuseConstant(r, i, limit) || FuseRepeatStep(r, i, limit) || FuseCaseTest(r, i, limit)) return;
    if (x.single == VFO_PUSH_INT && n1 != nullptr && n1->single == VFO_ARITH && IsIntRight(*n1) && n1->arith <= VFA_MOD) {
        x.arith = n1->arith;
        x.rtype = VMT_INT;
        if (n2 != nullptr && StoresVariableEntry(*n2)) {
            x.dst = n2->dst;
            x.b = n2->b;
            x.clear = n2->clear;
            x.op = static_cast<uint8_t>(VFO_PUSHI_ARITH_POP + x.arith);
            x.span = 3;
        } else {
            x.op = static_cast<uint8_t>(VFO_PUSHI_ARITH + x.arith);
            x.span = 2;
        }
        return;
    }
    if (x.single == VFO_PUSH_INT && n1 != nullptr && n1->single == VFO_BITWISE && n1->rtype == VMT_INT &&
        n1->cmp == VMT_VARIABLE) {
        TakeBitwise(x, *n1, VFO_PUSHI_BITWISE, 2);
        return;
    }
    if (x.single == VFO_ARITH && n1 != nullptr && StoresVariableEntry(*n1)) {
        x.dst = n1->dst;
        x.b = n1->b;
        x.clear = n1->clear;
        x.op = VFO_ARITH_POP;
        x.span = 2;
        return;
    }
    if (PushesLocal(&x) && n1 != nullptr && n1->single == VFO_RET && n1->rtype == VMT_VARIABLE) {
        x.op = VFO_RET_LOCAL;
        x.span = 2;
        return;
    }
    // (a script's arguments pushed for the next call)
    if (x.single == VFO_PUSH_VAR && x.src == VVP_CURRENT_ARGUMENT) x.op = VFO_PUSH_ARGUMENT;
    FuseLocalsInARow(r, i, limit);
    if (x.single == VFO_PUSH_INT && n1 != nullptr && n1->single == VFO_CONV_I_V) {
        x.op = VFO_PUSH_REAL;
        x.span = 2;
    }
}

// Byte offsets of the instructions, from the offset map.
void Offsets(const VMBuffer* b, VMPreparedInsn* r, int32_t count) {
    const int32_t words = b->m_pBuffer != nullptr && b->m_size > 0 ? b->m_size / 4 : 0;
    for (int32_t w = 0; w < words; ++w) {
        const int32_t index = b->m_pOffsetMap[w];
        if (index > 0 || w == 0) r[index].offset = w * 4;
    }
    r[count].offset = b->m_size > 0 ? b->m_size : 0;
}

// Whether an instruction may reach the Locals object: local and local-scope
// variables, enclosing arguments, references whose target comes from the
// stack, function-value calls, and anything the preparation cannot read.
bool MayUseLocals(const VMBuffer* b, VMHandler handler, int32_t offset) {
    if (handler == DoBreak || handler == DoTruncated || handler == nullptr) return true;
    if (handler == DoPushLoc || handler == DoPopLocal) return true;
    const uint8_t* at = b->m_pBuffer + offset;
    const uint32_t word = LoadWord(at);
    const uint32_t opcode = VMWord_Opcode(word);
    if (opcode == OP_CALL) return VMWord_Type1(word) == VMT_VARIABLE;
    const bool reference = (opcode == OP_PUSH && VMWord_Type1(word) == VMT_VARIABLE) ||
                           (opcode == OP_POP && VMWord_Type1(word) != VMT_SHORT);
    if (!reference) return false;
    if (!VMWord_HasOperand(word)) return true;
    const uint32_t bits = LoadWord(at + 4);
    if ((bits & 0x20000000u) == 0) return true;
    const int32_t target = VMWord_Short(word);
    if (target == VM_TARGET_LOCAL || target == VM_TARGET_LOCAL_OR_SELF || target == VM_TARGET_LOCAL_SCOPE) return true;
    if (target == VM_TARGET_ARGUMENT) return ((bits >> 8) & 0xFF) != 0;
    return false;
}

}  // namespace

// Whether no store the code makes from record `from` on can reach locals
// lo .. hi - 1 or an argument (any store the preparation cannot place counts
// as one that can).
static bool KeepsLocalsAndArguments(const VMBuffer* b, const VMPreparedCode* code, int32_t from, int32_t lo,
                                    int32_t hi) {
    for (int32_t i = from; i < code->count; ++i) {
        const VMPreparedInsn& r = code->insns[i];
        if (VMWord_Opcode(LoadWord(b->m_pBuffer + r.offset)) != OP_POP) continue;
        if (r.single == VFO_POP_BUILTIN) continue;
        if (r.single == VFO_POP_VAR) {
            if (r.dst == VVP_ARGUMENT || r.dst == VVP_CURRENT_ARGUMENT) return false;
            if (r.dst == VVP_LOCAL && r.b >= lo && r.b < hi) return false;
            continue;
        }
        // (an element of local a, whatever target the stack holds)
        if (r.localElementStore) {
            if (r.a >= lo && r.a < hi) return false;
            continue;
        }
        // (an element of variable a of the place the instruction names)
        if ((r.single == VFO_POP_ELEMENT || r.single == VFO_POP_ELEMENT_ABOVE) &&
            (r.c == TARGET_SELF || r.c == TARGET_OTHER || r.c == TARGET_GLOBAL || r.c == VM_TARGET_LOCAL)) {
            if (r.c == VM_TARGET_LOCAL && r.a >= lo && r.a < hi) return false;
            continue;
        }
        return false;
    }
    return true;
}

// Whether the copies may be the arguments themselves (entryAliasable).
static void FindEntryAlias(VMPreparedCode* code, const VMBuffer* b, int32_t localCount) {
    code->entryAliasable = false;
    code->entryAliasClear = 0;
    const int32_t n = code->entryBindCount;
    if (n == 0 || n != localCount) return;
    // (argument k into local k, each once)
    for (int32_t k = 0; k < n; ++k) {
        const VMEntryBind& e = code->entryBinds[k];
        if (e.slotOffset != e.argOffset || e.argOffset / 16 >= n) return;
        if (e.keepFlags != 0xFFFF) code->entryAliasClear = 2;
    }
    code->entryAliasable = KeepsLocalsAndArguments(b, code, code->entryBindEnd, 0, n);
}

// The argument copies records 0.. make, while they are the fused pairs
// operation (a breakpoint among them makes them something else).
static void FindEntryBinds(VMPreparedCode* code, const VMBuffer* b) {
    const int32_t localCount = b->m_numLocals;
    code->entryBindCount = 0;
    code->entryBindMaxArg = 0;
    code->entryBindEnd = 0;
    code->entryAliasable = false;
    const VMPreparedInsn* r = code->insns;
    int32_t i = 0, n = 0, maxArg = 0;
    while (i < code->count && r[i].op == VFO_ARGUMENTS_TO_LOCALS) {
        const int32_t pairs = r[i].span / 2;
        if (n + pairs > kVMMaxEntryBinds || i + 2 * pairs > code->count) break;
        for (int32_t j = 0; j < pairs; ++j) {
            const int32_t arg = r[i + 2 * j].a, slot = r[i + 2 * j + 1].b;
            if (arg < 0 || arg > 255 || slot < 0 || slot >= localCount) return;
            // (a local named twice keeps the later argument: left to the records)
            for (int32_t k = 0; k < n; ++k)
                if (code->entryBinds[k].slotOffset == uint32_t(16 * slot)) return;
            VMEntryBind& e = code->entryBinds[n++];
            e.argOffset = static_cast<uint16_t>(16 * arg);
            e.slotOffset = static_cast<uint32_t>(16 * slot);
            e.keepFlags = r[i + 2 * j + 1].clear != 0 ? 0xFFFD : 0xFFFF;
            maxArg = std::max(maxArg, arg);
        }
        i += 2 * pairs;
    }
    code->entryBindCount = static_cast<uint8_t>(n);
    code->entryBindMaxArg = static_cast<uint8_t>(maxArg);
    code->entryBindEnd = n > 0 ? i : 0;
    FindEntryAlias(code, b, localCount);
}

namespace {

// Whether record r's `target` is where its branch goes, and only that (a
// loop step's is the loop's test, a join's the branch it ends in, a
// with-block's next visit its body).
bool BranchesToTarget(const VMPreparedInsn& r) {
    switch (r.op) {
    case VFO_B:
    case VFO_BT:
    case VFO_BF:
    case VFO_VARS_CMP_BR:
    case VFO_TEST_BR:
    case VFO_NOT_BR:
    case VFO_CONST_BR:
    case VFO_VAR_TEST_BR:
    case VFO_PUSH_VAR_CMP_BR:
    case VFO_REPEAT_STEP: return true;
    default:
        return (r.op >= VFO_VAR_CMPI_BR && r.op < VFO_VAR_CMPI_BR + 12) ||
               (r.op >= VFO_CMPK_BR && r.op < VFO_CMPK_BR + 12) || (r.op >= VFO_CASE_BR && r.op < VFO_CASE_BR + 12) ||
               VMFastOp_TestsTwoVariables(r.op);
    }
}

// A cut-short `&&` or `||` compiles to a constant pushed and branched on
// (push.e 0; bf): a jump onto such a branch goes straight on to where it
// leads, as the branch would take it (a few in a row for a chain of tests).
void ThreadJumps(VMPreparedInsn* r, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (!BranchesToTarget(r[i])) continue;
        int32_t t = r[i].target;
        for (int hops = 0; hops < 8 && t >= 0 && t < count && t != i && r[t].op == VFO_CONST_BR; ++hops)
            t = (r[t].c != 0) == (r[t].sense != 0) ? r[t].target : t + r[t].span;
        r[i].target = t;
    }
}

}  // namespace

// Every record decoded from its handler and fused, its jumps threaded and
// linked; the code's entry copies found again.
static void BuildRecords(VMBuffer* b, VMPreparedCode* code, bool* usesLocals) {
    const VMHandler* handlers = VMBuffer_Handlers(b);
    const int32_t count = code->count;
    VMPreparedInsn* r = code->insns;
    bool uses = false;
    for (int32_t i = 0; i < count; ++i) {
        DecodeSingle(b, handlers[i], r[i].offset, &r[i]);
        uses = uses || MayUseLocals(b, handlers[i], r[i].offset);
    }
    for (int32_t i = 0; i < count; ++i) Fuse(r, i, count);
    ThreadJumps(r, count);
    for (int32_t i = 0; i <= count; ++i) r[i].index = i;
    for (int32_t i = 0; i < count; ++i) {
        r[i].rel = (r[i].target - i) * static_cast<int32_t>(sizeof(VMPreparedInsn));
        SetConstant(&r[i]);
        const int32_t highest = std::max(r[i].a, r[i].a2);
        const bool pair = r[i].src == VVP_LOCAL && r[i].src2 == VVP_LOCAL && r[i].a >= 0 && r[i].a2 >= 0 &&
                          highest < UINT16_MAX;
        r[i].pairLimit = pair ? static_cast<uint16_t>(highest + 1) : 0;
        if (r[i].op == VFO_VARS_CMP_BR && pair && r[i].cmp >= 1 && r[i].cmp <= 6 && r[i].sense <= 1)
            r[i].op = static_cast<uint8_t>(VFO_LOCALS_CMP_BR + (r[i].cmp - 1) * 2 + r[i].sense);
    }
    r[count].op = r[count].single = VFO_END;
    r[count].span = 1;
    *usesLocals = uses;
    FindEntryBinds(code, b);
}

void VMPrepared_Build(VMBuffer* b) {
    if (b == nullptr || b->m_pHandlers == nullptr || b->m_pPrepared != nullptr) return;
    const VMHandler* handlers = VMBuffer_Handlers(b);
    int32_t count = 0;
    while (handlers[count] != nullptr) ++count;
    const uint64_t bytes = sizeof(VMPreparedCode) + sizeof(VMPreparedInsn) * uint64_t(count);
    auto* code = static_cast<VMPreparedCode*>(MM_ALLOC_CLEAR(bytes));
    code->count = count;
    code->length = b->m_pBuffer != nullptr && b->m_size > 0 ? static_cast<int32_t>(b->m_size) : 0;
    b->m_pPrepared = code;
    VMCode_Changed();
    Offsets(b, code->insns, count);
    bool uses = false;
    BuildRecords(b, code, &uses);
    code->usesLocals = uses;
}

void VMPrepared_Refresh(VMBuffer* b, int64_t index) {
    auto* code = static_cast<VMPreparedCode*>(b != nullptr ? b->m_pPrepared : nullptr);
    if (code == nullptr || index < 0 || index >= code->count) return;
    code->linked = nullptr;
    VMCode_Changed();
    // (all of them: a jump anywhere may have been threaded past this one)
    bool uses = false;
    BuildRecords(b, code, &uses);
    // A breakpoint may make the code reach places no preparation saw.
    if (uses) code->usesLocals = true;
}
