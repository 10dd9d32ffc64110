// The typed forms of the arithmetic, bitwise and logical instructions: the
// result entry follows from the declared operand types, the computation from
// the classes the operands turn out to have.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "vm/interpreter/vm_handlers.h"
#include "vm/interpreter/vm_script_forms.h"
#include "vm/interpreter/vm_stack_ops.h"
#include "vm/interpreter/vm_variables.h"
#include "vm/variable_access.h"
#include "value/abi/variable_names.h"
#include "value/rvalue_array.h"
#include "value/script_object.h"
#include "value/string_positions.h"
#include "foundation/memory_manager.h"
#include "value/rvalue_convert.h"

namespace {

enum Op { ADD, SUB, MUL, DIV, REM, MOD, AND, OR, XOR, SHL, SHR, OP_COUNT };
enum Cls { R_NONE, R_REAL, R_INT32, R_INT64, R_STRING, R_BOOL, R_BAD };

const char* const kExecError[OP_COUNT] = {
    "DoAdd :: Execution Error", "DoSub:: Execution Error", "DoMul :: Execution Error", "DoDiv :: Execution Error",
    "DoRem :: Execution Error", "DoMod :: Execution Error", "DoAnd :: Execution Error", "DoOr :: Execution Error",
    "DoXor :: Execution Error", "DoShl :: Execution Error", "DoShr :: Execution Error",
};

// Operand errors of a variable operand: [op][side 0 right, 1 left][array, pointer, undefined, malformed].
const char* const kOperandError[OP_COUNT][2][4] = {
    {{"DoAdd :1: illegal array use", "DoAdd :1: illegal pointer use", "DoAdd :1: undefined value", "DoAdd :1: Malformed variable"},
     {"DoAdd :2: illegal array use", "DoAdd :2: illegal pointer use", "DoAdd :2: undefined value", "DoAdd :2: Malformed variable"}},
    {{"DoSub :1: illegal array use", "DoSub :1: illegal pointer use", "DoSub :1: undefined value", "DoSub :1: Malformed variable"},
     {"DoSub :2: illegal array use", "DoSub :2: illegal pointer use", "DoSub :2: undefined value", "DoSub :2: Malformed variable"}},
    {{"illegal array use", "illegal pointer use", "undefined value", "Variable is malformed"},
     {"Variable is malformed", "illegal pointer use", "undefined value", "Variable is malformed"}},
    {{"DoDiv :1: illegal array use", "DoDiv :1: illegal pointer use", "DoDiv :1: undefined value", "DoDiv :1: Malformed variable"},
     {"DoDiv :2: illegal array use", "DoDiv :2: illegal pointer use", "DoDiv :2: undefined value", "DoDiv :2: Malformed variable"}},
    {{"DoRem :1: illegal array use", "DoRem :1: illegal pointer use", "DoRem :1: undefined value", "DoRem :1: Malformed variable"},
     {"DoRem :2: illegal array use", "DoRem :2: illegal pointer use", "DoRem :2: undefined value", "DoRem :2: Malformed variable"}},
    {{"DoMod :1: illegal array use", "DoMod :1: illegal pointer use", "DoMod :1: undefined value", "DoMod :1: Malformed variable"},
     {"DoMod :2: illegal array use", "DoMod :2: illegal pointer use", "DoMod :2: undefined value", "DoMod :2: Malformed variable"}},
    {{"DoAnd :1: illegal array use", "DoAnd :1: illegal pointer use", "DoAnd :1: undefined value", "DoAnd :1: Malformed variable"},
     {"DoAnd :2: illegal array use", "DoAnd :2: illegal pointer use", "DoAnd :2: undefined value", "DoAnd :2: Malformed variable"}},
    {{"DoOr :1: illegal array use", "DoOr :1: illegal pointer use", "DoOr :1: undefined value", "DoOr :1: Malformed variable"},
     {"DoOr :2: illegal array use", "DoOr :2: illegal pointer use", "DoOr :2: undefined value", "DoOr :2: Malformed variable"}},
    {{"DoXor :1: illegal array use", "DoXor :1: illegal pointer use", "DoXor :1: undefined value", "DoXor :1: Malformed variable"},
     {"DoXor :2: illegal array use", "DoXor :2: illegal pointer use", "DoXor :2: undefined value", "DoXor :2: Malformed variable"}},
    {{"DoShl :: illegal array use", "DoShl :: illegal pointer use", "DoShl :: undefined value", "DoShl :: Malformed variable"},
     {"DoShl :2: illegal array use", "DoShl :2: illegal pointer use", "DoShl :2: undefined value", "DoShl :2: Malformed variable"}},
    {{"DoShr :1: illegal array use", "DoShr :1: illegal pointer use", "DoShr :1: undefined value", "DoShr :1: Malformed variable"},
     {"DoShr :2: illegal array use", "DoShr :2: illegal pointer use", "DoShr :2: undefined value", "DoShr :2: Malformed variable"}},
};

// String errors of the instructions that reject strings: [op][right raw, right variable, left raw, left variable].
const char* const kStringError[OP_COUNT][4] = {
    {nullptr, nullptr, nullptr, nullptr},
    {"DoSub :: Execution Engine - Cannot operate on string type", "DoSub :: Execution Engine - Cannot operate on string type",
     "DoSub :: Execution Engine - Cannot operate on string type", "DoSub :: Execution Engine - Cannot operate on string type"},
    {nullptr, nullptr, nullptr, nullptr},
    {"DoDiv :: Execution Engine - Cannot operate on string type", "DoDiv :1: Execution Engine - Cannot operate on string type",
     "DoDiv :: Execution Engine - Cannot operate on string type", "DoDiv :: Execution Engine - Cannot operate on string type"},
    {"DoRem :: Execution Engine - Cannot operate on string type", "DoRem :1: Execution Engine - Cannot operate on string type",
     "DoRem :: Execution Engine - Cannot operate on string type", "DoRem :: Execution Engine - Cannot operate on string type"},
    {"DoMod :: Execution Engine - Cannot operate on string type", "DoMod :1: Execution Engine - Cannot operate on string type",
     "DoMod :: Execution Engine - Cannot operate on string type", "DoMod :: Execution Engine - Cannot operate on string type"},
    {"DoAnd :: Execution Engine - Cannot operate on string type", "DoAnd :1: Execution Engine - Cannot operate on string type",
     "DoAnd :: Execution Engine - Cannot operate on string type", "DoAnd :2: Execution Engine - Cannot operate on string type"},
    {"DoOr :: Execution Engine - Cannot operate on string type", "DoOr :1: Execution Engine - Cannot operate on string type",
     "DoOr :2: Execution Engine - Cannot operate on string type", "DoOr :2: Execution Engine - Cannot operate on string type"},
    {"DoXor :1: Execution Engine - Cannot operate on string type", "DoXor :1: Execution Engine - Cannot operate on string type",
     "DoXor :2: Execution Engine - Cannot operate on string type", "DoXor :2: Execution Engine - Cannot operate on string type"},
    {"DoShl :: Execution Engine - Cannot operate on string type", "DoShl :: Execution Engine - Cannot operate on string type",
     "DoShl :2: Execution Engine - Cannot operate on string type", "DoShl :2: Execution Engine - Cannot operate on string type"},
    {"DoShr :1: Execution Engine - Cannot operate on string type", "DoShr :1: Execution Engine - Cannot operate on string type",
     "DoShr :2: Execution Engine - Cannot operate on string type", "DoShr :2: Execution Engine - Cannot operate on string type"},
};

struct Operand {
    Cls cls = R_NONE;
    double d = 0;
    int32_t i = 0;
    int64_t l = 0;
    RefString* s = nullptr;
};

bool AcceptsStrings(Op op) { return op == ADD || op == MUL; }

// Reads and pops one operand. side 0 is the right operand.
uint8_t* ReadOperand(Op op, uint32_t type, uint8_t* p, int side, Operand* o, VMExecContext* ctx) {
    switch (type) {
    case VMT_DOUBLE:
        o->cls = R_REAL;
        o->d = VMS_Read<double>(p);
        return p + 8;
    case VMT_INT:
        o->cls = R_INT32;
        o->i = VMS_Read<int32_t>(p);
        return p + 4;
    case VMT_LONG:
        o->cls = R_INT64;
        o->l = VMS_Read<int64_t>(p);
        return p + 8;
    case VMT_BOOL:
        o->cls = R_BOOL;
        o->i = VMS_Read<int32_t>(p);
        return p + 4;
    case VMT_STRING:
        o->cls = R_STRING;
        o->s = VMS_Read<RefString*>(p);
        if (!AcceptsStrings(op)) {
            VM_Error(ctx, "%s", kStringError[op][side * 2]);
            o->cls = R_BAD;
        }
        return p + 8;
    case VMT_FLOAT:
        o->cls = R_BAD;
        return p + 4;
    case VMT_VARIABLE: {
        RValue v = VMS_Read<RValue>(p);
        switch (RValue_Kind(v)) {
        case KIND_REAL:
        case KIND_BOOL:
            o->cls = R_REAL;
            o->d = v.val;
            break;
        case KIND_INT32:
            o->cls = R_INT32;
            o->i = v.v32;
            break;
        case KIND_INT64:
            o->cls = R_INT64;
            o->l = v.v64;
            break;
        case KIND_STRING:
            o->cls = R_STRING;
            o->s = v.pRefString;
            if (!AcceptsStrings(op)) {
                VM_Error(ctx, "%s", kStringError[op][side * 2 + 1]);
                o->cls = R_BAD;
                o->s = nullptr;
            }
            break;
        case KIND_ARRAY:
            VM_Error(ctx, "%s", kOperandError[op][side][0]);
            o->cls = R_BAD;
            break;
        case KIND_PTR:
            VM_Error(ctx, "%s", kOperandError[op][side][1]);
            o->cls = R_BAD;
            break;
        case KIND_UNDEFINED:
            VM_Error(ctx, "%s", kOperandError[op][side][2]);
            o->cls = R_BAD;
            break;
        default:
            VM_Error(ctx, "%s", kOperandError[op][side][3]);
            o->cls = R_BAD;
            break;
        }
        // Strings are released after the operation; anything else that
        // holds a reference (a rejected string too) is released now.
        if (o->cls != R_STRING && VMS_KindIsValid(v.kind) && RValue_NeedsFree(v)) RValue_Free(&v);
        return p + 16;
    }
    default:
        o->cls = R_BAD;
        return p;
    }
}

// Bytes of the result entry for the declared pair, 0 for none.
int ResultWidth(Op op, uint32_t left, uint32_t right) {
    auto isNum = [](uint32_t t) { return t == VMT_DOUBLE || t == VMT_INT || t == VMT_LONG; };
    if (left == VMT_INT && right == VMT_INT) return 4;
    if (isNum(left) && isNum(right)) return 8;
    if ((left == VMT_VARIABLE && (isNum(right) || right == VMT_VARIABLE)) || (right == VMT_VARIABLE && isNum(left)))
        return 16;
    if (AcceptsStrings(op)) {
        if ((left == VMT_VARIABLE && right == VMT_STRING) || (left == VMT_STRING && right == VMT_VARIABLE)) return 16;
        if (left == VMT_STRING && right == VMT_STRING) return 8;
        if (op == MUL && (left == VMT_DOUBLE || left == VMT_INT) && right == VMT_STRING) return 8;
    }
    if (op == AND || op == OR || op == XOR) {
        if (left == VMT_BOOL && right == VMT_BOOL) return 4;
    }
    if (op == AND || op == OR) {
        if ((left == VMT_BOOL && right == VMT_DOUBLE) || (left == VMT_DOUBLE && right == VMT_BOOL)) return 8;
        if ((left == VMT_BOOL && right == VMT_VARIABLE) || (left == VMT_VARIABLE && right == VMT_BOOL)) return 16;
    }
    return 0;
}

struct Result {
    bool ok = false;      // a value was computed
    Cls cls = R_NONE;     // its class, or the kind a variable result takes without a value
    double d = 0;
    int32_t i = 0;
    int64_t l = 0;
    RefString* s = nullptr;
};

Result Real(double d) { Result r; r.ok = true; r.cls = R_REAL; r.d = d; return r; }
Result Int32(int32_t i) { Result r; r.ok = true; r.cls = R_INT32; r.i = i; return r; }
Result Int64(int64_t l) { Result r; r.ok = true; r.cls = R_INT64; r.l = l; return r; }
Result Failed(Cls kind) { Result r; r.cls = kind; return r; }

double AsReal(const Operand& o) {
    switch (o.cls) {
    case R_REAL: return o.d;
    case R_INT32: case R_BOOL: return o.i;
    case R_INT64: return static_cast<double>(o.l);
    default: return 0;
    }
}
int64_t AsInt64(const Operand& o) {
    switch (o.cls) {
    case R_REAL: return RealToInt64(o.d);
    case R_INT32: case R_BOOL: return o.i;
    case R_INT64: return o.l;
    default: return 0;
    }
}
bool IsNumber(Cls c) { return c == R_REAL || c == R_INT32 || c == R_INT64; }

int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

bool KnownAsciiOperand(const RefString* s) { return s == nullptr || s->text == nullptr || StringPositions_KnownAscii(s); }

// Whether an operand's text of `length` bytes is all ASCII, as far as is
// known without walking a long text (a short one is looked at once).
bool AsciiOperand(RefString* s, int32_t length) {
    return KnownAsciiOperand(s) || (length <= 64 && StringPositions_Ascii(s));
}

// Whether two texts joined have a length a string can hold.
bool JoinFits(int32_t la, int32_t lb) { return int64_t(la) + lb < INT32_MAX; }

// The joined text, which knows it is ASCII when both sides are (a short
// side not known yet is looked at once, and then knows it too): text joined
// from pieces, whose length or characters are asked for, is then never
// walked to find them.
RefString* NewText(RefString* sa, const char* a, int32_t la, RefString* sb, const char* b, int32_t lb) {
    RValue tmp = VMS_MakeUndefined();
    const TextPiece pieces[] = {{a, static_cast<size_t>(la)}, {b, static_cast<size_t>(lb)}};
    RefString* made = RValue_SetStringPieces(&tmp, pieces, 2);
    const bool ascii = AsciiOperand(sa, la) && AsciiOperand(sb, lb);
    if (ascii) StringPositions_SetAscii(made, la + lb);
    return made;
}

const char* TextOf(const RefString* s, int32_t* length) {
    if (s == nullptr || s->text == nullptr) {
        *length = 0;
        return "";
    }
    *length = static_cast<int32_t>(std::strlen(s->text));
    return s->text;
}

Result Compute(Op op, const Operand& l, const Operand& r, uint32_t word, VMExecContext* ctx) {
    const Cls a = l.cls, b = r.cls;
    const bool anyReal = a == R_REAL || b == R_REAL;
    const bool bothInt32 = a == R_INT32 && b == R_INT32;
    switch (op) {
    case ADD:
        if (a == R_STRING && b == R_STRING) {
            int32_t la, lb;
            const char* ta = TextOf(l.s, &la);
            const char* tb = TextOf(r.s, &lb);
            // (a string's length is 32 bits: a longer sum wrapped round and
            // overran the text it was copied into)
            if (!JoinFits(la, lb)) {
                VM_Error(ctx, "%s", kExecError[ADD]);
                return Failed(R_STRING);
            }
            Result res;
            res.ok = true;
            res.cls = R_STRING;
            res.s = NewText(l.s, ta, la, r.s, tb, lb);
            return res;
        }
        [[fallthrough]];
    case SUB:
    case MUL:
        if (op == MUL && b == R_STRING && (a == R_REAL || a == R_INT32)) {
            const int64_t count = a == R_INT32 ? l.i : RealToInt64(l.d);
            int32_t len;
            const char* text = TextOf(r.s, &len);
            // (a count past the limit is refused before it is multiplied: an
            // infinite or huge count wrapped around and overran the buffer)
            constexpr int64_t kLimit = int64_t(1) << 30;
            int64_t total = 0;
            if (count > 0 && len > 0) total = count > kLimit ? kLimit + 1 : int64_t(len) * count;
            if (total > kLimit) {
                VM_Error(ctx, "DoMul :: Execution Error");
                return Failed(R_STRING);
            }
            char* buffer = static_cast<char*>(MM_ALLOC_CLEAR(static_cast<uint64_t>(total) + 1));
            for (int64_t k = 0; total > 0 && k < count; ++k) std::memcpy(buffer + k * len, text, static_cast<size_t>(len));
            RValue tmp = VMS_MakeUndefined();
            RValue_MakeString(&tmp, buffer);
            MM_FREE(buffer);
            Result res;
            res.ok = true;
            res.cls = R_STRING;
            res.s = tmp.pRefString;
            return res;
        }
        if (!IsNumber(a) || !IsNumber(b)) break;
        if (anyReal) {
            const double x = AsReal(l), y = AsReal(r);
            return Real(op == ADD ? x + y : op == SUB ? x - y : x * y);
        }
        if (bothInt32) {
            const uint32_t x = static_cast<uint32_t>(l.i), y = static_cast<uint32_t>(r.i);
            return Int32(static_cast<int32_t>(op == ADD ? x + y : op == SUB ? x - y : x * y));
        } else {
            const uint64_t x = static_cast<uint64_t>(AsInt64(l)), y = static_cast<uint64_t>(AsInt64(r));
            return Int64(static_cast<int64_t>(op == ADD ? x + y : op == SUB ? x - y : x * y));
        }
    case DIV:
        if (!IsNumber(a) || !IsNumber(b)) break;
        if (anyReal) return Real(AsReal(l) / AsReal(r));
        if (bothInt32) {
            if (r.i == 0) {
                VM_Error(ctx, "DoDiv :: Divide by zero");
                return Failed(R_INT32);
            }
            if (r.i == -1) return Int32(Wrap32(-int64_t(l.i)));
            return Int32(l.i / r.i);
        } else {
            const int64_t x = AsInt64(l), y = AsInt64(r);
            if (y == 0) {
                VM_Error(ctx, "DoDiv :: Divide by zero");
                return Failed(R_INT64);
            }
            if (y == -1) return Int64(static_cast<int64_t>(0 - static_cast<uint64_t>(x)));
            return Int64(x / y);
        }
    case REM: {
        if (!IsNumber(a) || !IsNumber(b)) break;
        const bool zero = b == R_REAL ? std::fabs(r.d) < 1.0 || std::isnan(r.d) : AsInt64(r) == 0;
        if (zero) {
            VM_Error(ctx, "DoRem :: Divide by zero");
            return Failed(R_REAL);
        }
        auto div64 = [](int64_t x, int64_t y) { return y == -1 ? static_cast<int64_t>(0 - static_cast<uint64_t>(x)) : x / y; };
        if (a == R_INT32 && b == R_REAL) {
            const int32_t y = RealToInt32(r.d);
            if (y == 0) {
                VM_Error(ctx, "DoRem :: Divide by zero");
                return Failed(R_REAL);
            }
            return Real(y == -1 ? static_cast<double>(Wrap32(-int64_t(l.i))) : static_cast<double>(l.i / y));
        }
        if (bothInt32) return Int32(r.i == -1 ? Wrap32(-int64_t(l.i)) : l.i / r.i);
        const int64_t q = div64(AsInt64(l), AsInt64(r));
        if (a == R_REAL && b == R_INT64) return Int64(q);
        if (anyReal) return Real(static_cast<double>(q));
        return Int64(q);
    }
    case MOD:
        if (!IsNumber(a) || !IsNumber(b)) break;
        if (anyReal) {
            const double y = AsReal(r);
            if (b == R_REAL ? !(std::fabs(y) >= 1e-10) : y == 0) {
                VM_Error(ctx, "DoMod :: Divide by zero");
                return Failed(R_REAL);
            }
            return Real(std::fmod(AsReal(l), y));
        }
        if (bothInt32) {
            if (r.i == 0) {
                VM_Error(ctx, "DoMod :: Divide by zero");
                return Failed(R_INT32);
            }
            return Int32(r.i == -1 ? 0 : l.i % r.i);
        } else {
            const int64_t x = AsInt64(l), y = AsInt64(r);
            if (y == 0) {
                VM_Error(ctx, "DoMod :: Divide by zero");
                return Failed(R_INT64);
            }
            return Int64(y == -1 ? 0 : x % y);
        }
    case AND:
    case OR:
    case XOR: {
        if (a == R_BOOL && b == R_BOOL) {
            Result res;
            res.ok = true;
            res.cls = R_BOOL;
            if (op == AND) res.i = l.i != 0 && r.i != 0;
            else if (op == OR) res.i = l.i != 0 || r.i != 0;
            else res.i = (l.i != 0) != (r.i != 0);
            return res;
        }
        const bool boolReal = (a == R_BOOL && b == R_REAL) || (a == R_REAL && b == R_BOOL);
        if (boolReal && op == XOR) break;
        if (!boolReal && (!IsNumber(a) || !IsNumber(b))) break;
        if (bothInt32) {
            return Int32(op == AND ? (l.i & r.i) : op == OR ? (l.i | r.i) : (l.i ^ r.i));
        }
        const int64_t x = AsInt64(l), y = AsInt64(r);
        const int64_t v = op == AND ? (x & y) : op == OR ? (x | y) : (x ^ y);
        if (anyReal) return Real(static_cast<double>(v));
        return Int64(v);
    }
    case SHL:
    case SHR: {
        if (!IsNumber(a) || !IsNumber(b)) break;
        const bool unsignedShift = op == SHR && (word & 0x8000) != 0;
        if (a == R_INT32 && b != R_INT64) {
            // 32-bit shift of the int32 by the low 5 bits of the count.
            const uint32_t n = static_cast<uint32_t>(b == R_REAL ? RealToInt64(r.d) : r.i) & 31;
            int32_t v;
            if (op == SHL) {
                v = static_cast<int32_t>(static_cast<uint32_t>(l.i) << n);
            } else {
                v = l.i >> n;
                if (unsignedShift) v &= 0x7FFFFFFF;
            }
            return b == R_REAL ? Real(v) : Int32(v);
        }
        const uint32_t n = static_cast<uint32_t>(AsInt64(r)) & 63;
        int64_t v;
        if (op == SHL) {
            v = static_cast<int64_t>(static_cast<uint64_t>(AsInt64(l)) << n);
        } else {
            v = AsInt64(l) >> n;
            if (unsignedShift) v &= INT64_MAX;
        }
        if (anyReal) return Real(static_cast<double>(v));
        return Int64(v);
    }
    default:
        break;
    }
    VM_Error(ctx, "%s", kExecError[op]);
    return Failed(R_NONE);
}

// The variable a store writes (before its index): a local, a global, a
// variable of self or of other, or one of the instance with that id (made now
// if missing: the store would make it). Null for other stores and where the
// store writes nothing.
RValue* StoreVariableCell(VMExecContext* ctx, const VMVarRef& ref) {
    if (ref.id < VARIABLE_ID_USER_BASE) return nullptr;
    const int32_t slot = ref.id - VARIABLE_ID_USER_BASE;
    ZRObjectBase* object = nullptr;
    switch (ref.target) {
    case VM_TARGET_LOCAL: return VM_LocalCell(ctx, slot);
    case TARGET_GLOBAL: object = g_pGlobalObject; break;
    case TARGET_SELF:
    case VM_TARGET_GLOBAL_OR_SELF: object = ctx->self != nullptr ? AsObject(ctx->self) : nullptr; break;
    case TARGET_OTHER: object = ctx->other != nullptr ? AsObject(ctx->other) : nullptr; break;
    default:
        // (an object index or all writes every instance it names)
        if (ref.target < TARGET_INSTANCE_BASE) return nullptr;
        if (CInstance* instance = Variable_InstanceById(ref.target)) object = AsObject(instance);
        break;
    }
    // (an object without slots takes no store)
    if (object == nullptr || object->m_slotCount == 0) return nullptr;
    return Variable_SlotRef(object, slot);
}

// The cell a store writes: the variable, or with an index the element of the
// array it holds, when the store writes into that array itself (it copies an
// array held elsewhere that it does not own before writing: not that one).
RValue* StoreCell(VMExecContext* ctx, const VMVarRef& ref) {
    RValue* cell = StoreVariableCell(ctx, ref);
    if (cell == nullptr || ref.index == ARRAY_NO_INDEX) return cell;
    if (RValue_Kind(*cell) != KIND_ARRAY || cell->pArray == nullptr) return nullptr;
    RValueArray* a = cell->pArray;
    if (a->owner != cell && a->refCount != 1) return nullptr;
    const int32_t row = Array_IndexRow(ref.index), column = Array_IndexColumn(ref.index);
    if (row < 0 || column < 0 || row >= a->rowCount || column >= a->rows[row].length) return nullptr;
    return &a->rows[row].values[column];
}

// Whether the instruction at `next` (the one after an add) is a store of a
// variable entry, the only one an append in place takes the sum to: it and
// its reference word lie inside the code.
bool StoreMayFollow(const uint8_t* next, const VMExecContext* ctx) {
    if (ctx->code == nullptr || next < ctx->code || next + 8 > ctx->code + ctx->codeLength) return false;
    uint32_t word;
    std::memcpy(&word, next, sizeof word);
    return (word >> 24) != 0xFF && VMWord_Opcode(word) == OP_POP && VMWord_Type2(word) == VMT_VARIABLE;
}

// `s = s + t` where the next instruction stores the sum back into the
// variable or element that holds s (StoreCell), and only that cell and the
// operand hold s's text: the text grows in place, its
// room doubled when full, so that a loop of appends copies each character a
// bounded number of times instead of the whole text at every append. A text
// allocated to its size gets a new one with room first. Null when the case
// does not apply (the general add then runs).
RefString* AppendForStore(const Operand& l, const Operand& r, uint8_t* resultSp, const uint8_t* next,
                          VMExecContext* ctx) {
    RefString* s = l.s;
    if (l.cls != R_STRING || r.cls != R_STRING || s == nullptr || s->text == nullptr || s->refCount != 2 ||
        r.s == s || ctx->stopped)
        return nullptr;
    if (!StoreMayFollow(next, ctx)) return nullptr;
    uint32_t word;
    std::memcpy(&word, next, sizeof word);
    // The store takes its instance and index from under the sum (pop.i.v),
    // or from its own word (pop.v.v: then nothing lies above the sum).
    VMVarRef ref;
    if (VMWord_Type1(word) == VMT_INT) {
        VM_DecodeVarRef(word, resultSp + 16, next + sizeof word, &ref);
    } else if (VMWord_Type1(word) != VMT_VARIABLE ||
               VM_DecodeVarRef(word, resultSp, next + sizeof word, &ref) != resultSp) {
        return nullptr;
    }
    // The store right after writes this cell.
    const RValue* cell = StoreCell(ctx, ref);
    if (cell == nullptr || RValue_Kind(*cell) != KIND_STRING || cell->pRefString != s) return nullptr;
    int32_t lb;
    const char* tb = TextOf(r.s, &lb);
    int32_t la = s->length;
    if (s->capacity <= 0) la = static_cast<int32_t>(std::strlen(s->text));
    // (ASCII text grown by ASCII stays known: a loop that appends and reads
    // the length or a character walks nothing)
    const bool ascii = StringPositions_KnownAscii(s) && int64_t(s->positions.count) == la && AsciiOperand(r.s, lb);
    if (!JoinFits(la, lb)) return nullptr;
    const int64_t needed = int64_t(la) + lb + 1;
    int64_t room = s->capacity;
    if (needed > room) room = std::min<int64_t>(std::max<int64_t>(needed * 2, 16), INT32_MAX);
    if (s->capacity <= 0) {
        RValue made = VMS_MakeUndefined();
        RValue_MakeString(&made, "");
        RefString* grown = made.pRefString;
        if (grown->capacity >= 0) MM_FREE(grown->text);  // not the text in its own block
        grown->text = static_cast<char*>(MM_ALLOC(static_cast<uint64_t>(room)));
        std::memcpy(grown->text, s->text, static_cast<size_t>(la));
        s = grown;
    } else if (needed > s->capacity) {
        s->text = static_cast<char*>(MM_REALLOC(s->text, static_cast<uint64_t>(room)));
    }
    if (lb > 0) std::memcpy(s->text + la, tb, static_cast<size_t>(lb));
    s->text[la + lb] = '\0';
    s->length = la + lb;
    s->capacity = static_cast<int32_t>(room);
    s->positions = StringPositions{};  // the text changed
    if (ascii) StringPositions_SetAscii(s, la + lb);
    return s;
}

// A string operand gives up its reference unless it became the result.
void ReleaseOperandString(const Operand& o, const Result& res) {
    if (o.s != nullptr && o.s != res.s) RefStringRelease(o.s);
}

// Writes the result into an entry of `width` bytes at p.
void WriteResult(uint8_t* p, int width, const Result& res) {
    if (width == 16) {
        RValue v = VMS_MakeUndefined();
        switch (res.cls) {
        case R_REAL: v.kind = KIND_REAL; v.val = res.ok ? res.d : 0; break;
        case R_INT32: v.kind = KIND_INT32; v.v32 = res.ok ? res.i : 0; break;
        case R_INT64: v.kind = KIND_INT64; v.v64 = res.ok ? res.l : 0; break;
        case R_STRING: v.kind = KIND_STRING; v.pRefString = res.ok ? res.s : nullptr; break;
        case R_BOOL: v.kind = KIND_REAL; v.val = res.ok ? res.i : 0; break;
        default: break;
        }
        VMS_Write(p, v);
        return;
    }
    if (!res.ok) return;
    if (width == 8) {
        switch (res.cls) {
        case R_REAL: VMS_Write(p, res.d); break;
        case R_INT64: VMS_Write(p, res.l); break;
        case R_INT32: VMS_Write(p, static_cast<double>(res.i)); break;
        case R_BOOL: VMS_Write(p, static_cast<double>(res.i)); break;
        case R_STRING: VMS_Write(p, res.s); break;
        default: break;
        }
    } else if (width == 4) {
        switch (res.cls) {
        case R_INT32:
        case R_BOOL: VMS_Write(p, res.i); break;
        case R_REAL: VMS_Write(p, RealToInt32(res.d)); break;
        case R_INT64: VMS_Write(p, static_cast<int32_t>(res.l)); break;
        default: break;
        }
    }
}

// The common case of a plain real variable (no marks) against a plain real
// variable or a raw int/double: the general path would compute the same real
// and write it as a plain real entry, with nothing to release. Returns
// nullptr when the case does not apply (or the divisor would raise an error).
uint8_t* RealFastPath(Op op, uint32_t rightType, uint32_t leftType, uint8_t* sp, VMExecContext* ctx) {
    if (leftType != VMT_VARIABLE || ctx->stopped) return nullptr;
    double y;
    uint8_t* p;
    switch (rightType) {
    case VMT_VARIABLE: {
        const RValue rv = VMS_Read<RValue>(sp);
        if (rv.kind != KIND_REAL) return nullptr;
        y = rv.val;
        p = sp + 16;
        break;
    }
    case VMT_INT:
        y = static_cast<double>(VMS_Read<int32_t>(sp));
        p = sp + 4;
        break;
    case VMT_DOUBLE:
        y = VMS_Read<double>(sp);
        p = sp + 8;
        break;
    default:
        return nullptr;
    }
    const RValue lv = VMS_Read<RValue>(p);
    if (lv.kind != KIND_REAL) return nullptr;
    const double x = lv.val;
    double d;
    switch (op) {
    case ADD: d = x + y; break;
    case SUB: d = x - y; break;
    case MUL: d = x * y; break;
    case DIV: d = x / y; break;
    case MOD:
        if (rightType == VMT_INT ? y == 0 : !(std::fabs(y) >= 1e-10)) return nullptr;
        d = std::fmod(x, y);
        break;
    default:
        return nullptr;
    }
    RValue out = VMS_MakeUndefined();
    out.kind = KIND_REAL;
    out.val = d;
    VMS_Write(p, out);
    return p;
}

// The record of a string operand's entry whose text the join below reads
// (one with a text); its entry's size.
bool JoinedEntry(uint32_t type, const uint8_t* p, RefString** s, int* size) {
    return VMS_StringEntry(type, p, s, size) && *s != nullptr && (*s)->text != nullptr;
}

// Two strings joined (the add a game's text is made with) as Compute joins
// them, without the general reading of operands and result. A left variable
// string held by one variable besides its entry may be an append in place
// (AppendForStore) where a store follows at `next`: that goes the general way.
uint8_t* JoinFastPath(uint32_t rightType, uint32_t leftType, uint8_t* sp, const uint8_t* next, VMExecContext* ctx) {
    RefString *r, *l;
    int rightSize, leftSize;
    if (ctx->stopped || !JoinedEntry(rightType, sp, &r, &rightSize) || !JoinedEntry(leftType, sp + rightSize, &l, &leftSize))
        return nullptr;
    if (leftType == VMT_VARIABLE && l->refCount == 2 && StoreMayFollow(next, ctx)) return nullptr;
    const auto la = static_cast<int32_t>(std::strlen(l->text));
    const auto lb = static_cast<int32_t>(std::strlen(r->text));
    if (!JoinFits(la, lb)) return nullptr;  // the general add reports it
    Result res;
    res.ok = true;
    res.cls = R_STRING;
    res.s = NewText(l, l->text, la, r, r->text, lb);
    RefStringRelease(r);
    RefStringRelease(l);
    const int width = ResultWidth(ADD, leftType, rightType);
    uint8_t* const out = sp + rightSize + leftSize - width;
    WriteResult(out, width, res);
    return out;
}

uint8_t* Binary(Op op, uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext* ctx) {
    const uint32_t rightType = VMWord_Type1(word);
    const uint32_t leftType = VMWord_Type2(word);
    if (uint8_t* fast = RealFastPath(op, rightType, leftType, sp, ctx)) return fast;
    if (op == ADD) {
        if (uint8_t* joined = JoinFastPath(rightType, leftType, sp, operand, ctx)) return joined;
    }
    Operand r, l;
    uint8_t* p = ReadOperand(op, rightType, sp, 0, &r, ctx);
    uint8_t* end = ReadOperand(op, leftType, p, 1, &l, ctx);
    const int width = ResultWidth(op, leftType, rightType);
    Result res;
    RefString* appended = nullptr;
    if (op == ADD && leftType == VMT_VARIABLE && width == 16) appended = AppendForStore(l, r, end - 16, operand, ctx);
    if (appended != nullptr) {
        res.ok = true;
        res.cls = R_STRING;
        res.s = appended;
    } else if (r.cls != R_BAD && l.cls != R_BAD && !ctx->stopped) {
        res = Compute(op, l, r, word, ctx);
    }
    ReleaseOperandString(r, res);
    ReleaseOperandString(l, res);
    if (width == 0) {
        if (res.ok && res.cls == R_STRING && res.s != nullptr) RefStringRelease(res.s);
        if (!ctx->stopped) VM_Error(ctx, "%s", kExecError[op]);
        return end;
    }
    // A computed string needs a string or variable entry.
    if (res.ok && res.cls == R_STRING && width == 4) {
        RefStringRelease(res.s);
        res.ok = false;
    }
    uint8_t* out = end - width;
    WriteResult(out, width, res);
    return out;
}

}  // namespace

uint8_t* VM_JoinStrings(uint32_t rightType, uint32_t leftType, uint8_t* sp, const uint8_t* next,
                        VMExecContext* ctx) {
    return JoinFastPath(rightType, leftType, sp, next, ctx);
}

VM_HANDLER(DoAdd) {
    const uint32_t form = VMWord_Form(word);
    if (form == 1) return VM_ScriptBinary(VSO_ADD, word, sp, ctx);
    if (form == 2) return VM_ScriptBinary(VSO_ADD_NUMBERS, word, sp, ctx);
    return Binary(ADD, word, sp, operand, ctx);
}
VM_HANDLER(DoSub) {
    return VMWord_Form(word) == 1 ? VM_ScriptBinary(VSO_SUB, word, sp, ctx) : Binary(SUB, word, sp, operand, ctx);
}
VM_HANDLER(DoMul) {
    return VMWord_Form(word) == 1 ? VM_ScriptBinary(VSO_MUL, word, sp, ctx) : Binary(MUL, word, sp, operand, ctx);
}
VM_HANDLER(DoDiv) {
    return VMWord_Form(word) == 1 ? VM_ScriptBinary(VSO_DIV, word, sp, ctx) : Binary(DIV, word, sp, operand, ctx);
}
VM_HANDLER(DoRem) {
    return Binary(REM, word, sp, operand, ctx);
}
VM_HANDLER(DoMod) {
    return VMWord_Form(word) == 1 ? VM_ScriptBinary(VSO_MOD, word, sp, ctx) : Binary(MOD, word, sp, operand, ctx);
}
VM_HANDLER(DoAnd) {
    return VMWord_Form(word) != 0 ? VM_ScriptBinary(VSO_AND, word, sp, ctx) : Binary(AND, word, sp, operand, ctx);
}
VM_HANDLER(DoOr) {
    return VMWord_Form(word) != 0 ? VM_ScriptBinary(VSO_OR, word, sp, ctx) : Binary(OR, word, sp, operand, ctx);
}
VM_HANDLER(DoXor) {
    return VMWord_Form(word) != 0 ? VM_ScriptBinary(VSO_XOR, word, sp, ctx) : Binary(XOR, word, sp, operand, ctx);
}
VM_HANDLER(DoShl) {
    return VMWord_Form(word) != 0 ? VM_ScriptBinary(VSO_SHL, word, sp, ctx) : Binary(SHL, word, sp, operand, ctx);
}
VM_HANDLER(DoShr) {
    return VMWord_Form(word) != 0 ? VM_ScriptBinary(VSO_SHR, word, sp, ctx) : Binary(SHR, word, sp, operand, ctx);
}

// ------------------------------------------------------------- unary

static double FlipSign(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    bits ^= uint64_t(1) << 63;
    std::memcpy(&d, &bits, 8);
    return d;
}

static uint8_t* Unary(bool neg, uint32_t word, uint8_t* sp, VMExecContext* ctx) {
    switch (VMWord_Type1(word)) {
    case VMT_DOUBLE: {
        const double x = VMS_Read<double>(sp);
        VMS_Write(sp, neg ? FlipSign(x) : static_cast<double>(~RealToInt64(x)));
        break;
    }
    case VMT_FLOAT: {
        const float x = VMS_Read<float>(sp);
        if (neg) {
            uint32_t bits;
            std::memcpy(&bits, &x, 4);
            VMS_Write(sp, bits ^ 0x80000000u);
        } else {
            VMS_Write(sp, static_cast<float>(~RealToInt32(x)));
        }
        break;
    }
    case VMT_INT: {
        const int32_t x = VMS_Read<int32_t>(sp);
        VMS_Write(sp, neg ? Wrap32(-int64_t(x)) : ~x);
        break;
    }
    case VMT_LONG: {
        const int64_t x = VMS_Read<int64_t>(sp);
        VMS_Write(sp, neg ? static_cast<int64_t>(0 - static_cast<uint64_t>(x)) : ~x);
        break;
    }
    case VMT_BOOL: {
        const int32_t x = VMS_Read<int32_t>(sp);
        VMS_Write(sp, neg ? Wrap32(-int64_t(x)) : static_cast<int32_t>(x == 0));
        break;
    }
    case VMT_STRING:
        VM_Error(ctx, neg ? "DoNeg :: Execution Engine - Cannot operate on string type"
                          : "DoNot :: Execution Engine - Cannot operate on string type");
        break;
    case VMT_VARIABLE: {
        RValue v = VMS_Read<RValue>(sp);
        switch (RValue_Kind(v)) {
        case KIND_REAL:
        case KIND_BOOL:
            v.val = neg ? FlipSign(v.val) : static_cast<double>(~RealToInt64(v.val));
            break;
        case KIND_INT32:
            v.v32 = neg ? Wrap32(-int64_t(v.v32)) : ~v.v32;
            break;
        case KIND_INT64:
            v.v64 = neg ? static_cast<int64_t>(0 - static_cast<uint64_t>(v.v64)) : ~v.v64;
            break;
        case KIND_STRING:
            VM_Error(ctx, neg ? "DoNeg :1: Execution Engine - Cannot operate on string type"
                              : "DoNot :: Execution Engine - Cannot operate on string type");
            break;
        case KIND_ARRAY:
            VM_Error(ctx, neg ? "DoNeg :1: illegal array use" : "DoNot :: illegal array use");
            break;
        case KIND_PTR:
            VM_Error(ctx, neg ? "DoNeg :1: illegal pointer use" : "DoNot :: Malformed variable");
            break;
        case KIND_UNDEFINED:
            VM_Error(ctx, neg ? "DoNeg :1: undefined value" : "DoNot :: Malformed variable");
            break;
        default:
            VM_Error(ctx, neg ? "DoNeg :1: Malformed variable" : "DoNot :: Malformed variable");
            break;
        }
        VMS_Write(sp, v);
        break;
    }
    default:
        break;
    }
    return sp;
}

VM_HANDLER(DoNeg) {
    (void)operand;
    const uint32_t form = VMWord_Form(word);
    if (form == 1 || form == 2) return VM_ScriptNeg(word, sp, ctx);
    return Unary(true, word, sp, ctx);
}

VM_HANDLER(DoNot) {
    (void)operand;
    const uint32_t form = VMWord_Form(word);
    if (form == 1 || form == 2) return VM_ScriptNot(word, sp, ctx);
    return Unary(false, word, sp, ctx);
}
