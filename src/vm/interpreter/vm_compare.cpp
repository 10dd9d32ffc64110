// Comparison, branches and duplication of stack entries.
#include <cmath>
#include <cstring>

#include "value/abi/runtime_error.h"
#include "vm/interpreter/vm_handlers.h"
#include "vm/interpreter/vm_script_forms.h"
#include "vm/interpreter/vm_stack_ops.h"
#include "value/rvalue_convert.h"
#include "value/value_operators.h"

namespace {

// Executes the interpreter's comparisons, conditional and unconditional branches, and stack
// duplication or swapping. DoCmp tries plain reals first, then two strings, and hands any other
// pair to CompareOperands, which sorts each operand into a class and lets EngineCompare choose the
// rule for the two classes. The right operand lies on top of the stack with the left below it, and
// the outcome is pushed as an int32 of 0 or 1, the form DoBT and DoBF pop. Operands that hold
// references are released only after the result is known.
enum CmpClass { C_NONE, C_DOUBLE, C_INT, C_LONG, C_BOOL, C_STRING, C_UNDEF };

// One operand taken off the stack. The class tells which of d, i, l and s is meaningful; s only
// borrows the string that held owns, so held must outlive the comparison.
struct CmpOperand {
    CmpClass cls = C_NONE;
    double d = 0;
    int32_t i = 0;
    int64_t l = 0;
    RefString* s = nullptr;
    RValue held = VMS_MakeUndefined();  // what must be released afterwards
};

// Reads (and pops) one operand of the engine comparison.
uint8_t* ReadCmpOperand(uint32_t type, uint8_t* sp, CmpOperand* op, VMExecContext* ctx, bool right) {
    switch (type) {
    case VMT_DOUBLE:
        op->cls = C_DOUBLE;
        op->d = VMS_Read<double>(sp);
        return sp + 8;
    case VMT_FLOAT:  // floats compare as doubles
        op->cls = C_DOUBLE;
        op->d = VMS_Read<float>(sp);
        return sp + 4;
    case VMT_INT:
        op->cls = C_INT;
        op->i = VMS_Read<int32_t>(sp);
        return sp + 4;
    case VMT_BOOL:
        op->cls = C_BOOL;
        op->i = VMS_Read<int32_t>(sp);
        return sp + 4;
    case VMT_LONG:
        op->cls = C_LONG;
        op->l = VMS_Read<int64_t>(sp);
        return sp + 8;
    case VMT_STRING:
    case VMT_DEBUG_STRING:
        op->cls = C_STRING;
        op->s = VMS_Read<RefString*>(sp);
        // The raw string pointer is wrapped as a string value so that CompareOperands can release
        // either form of string through held.
        op->held.pRefString = op->s;
        op->held.kind = KIND_STRING;
        return sp + 8;
    case VMT_UNDEFINED:
        op->cls = C_UNDEF;
        return sp;
    case VMT_VARIABLE: {
        RValue v = VMS_Read<RValue>(sp);
        // An entry with an invalid kind is replaced as a whole, so its stray payload is never
        // compared or released.
        if (!VMS_KindIsValid(v.kind)) v = VMS_MakeUnset();
        op->held = v;
        switch (RValue_Kind(v)) {
        case KIND_REAL:
        // A bool inside a variable is stored as a real and compares as one; only a raw VMT_BOOL
        // entry gets the C_BOOL class and its separate rules.
        case KIND_BOOL:
            op->cls = C_DOUBLE;
            op->d = v.val;
            break;
        case KIND_STRING:
            op->cls = C_STRING;
            op->s = v.pRefString;
            break;
        case KIND_ARRAY:
        case KIND_PTR:
        case KIND_OBJECT:
        // References other than strings compare by their 64-bit payload, so two arrays or objects
        // are equal by identity, not by content.
        case KIND_INT64:
            op->cls = C_LONG;
            op->l = v.v64;
            break;
        case KIND_UNDEFINED:
            op->cls = C_UNDEF;
            break;
        case KIND_INT32:
            op->cls = C_INT;
            op->i = v.v32;
            break;
        default:
            // The error does not leave the function: the entry is still popped and held, and the
            // C_NONE class then makes the pair unequal.
            VM_Error(ctx, right ? "DoSet :1: Malformed variable" : "DoSet :2: Malformed variable");
            op->cls = C_NONE;
            break;
        }
        return sp + 16;
    }
    default:
        return sp;
    }
}

bool EpsilonResult(int kind, double d) { return VM_EpsilonCompare(kind, d); }

// Turns a three-way order c (negative, zero or positive, left against right) into the answer for
// kinds 1 to 6: <, <=, ==, !=, >=, >. With c = -1, kinds 1, 2 and 4 are true.
bool OrderResult(int kind, int c) {
    switch (kind) {
    case 1: return c < 0;
    case 2: return c <= 0;
    case 3: return c == 0;
    case 4: return c != 0;
    case 5: return c >= 0;
    case 6: return c > 0;
    default: return false;
    }
}

int CompareStrings(const RefString* l, const RefString* r) {
    const char* lt = l != nullptr ? l->text : nullptr;
    const char* rt = r != nullptr ? r->text : nullptr;
    if (lt != nullptr && rt != nullptr) {
        // (texts that differ at once, most of those compared, without a call)
        if (lt[0] != rt[0]) return static_cast<unsigned char>(lt[0]) - static_cast<unsigned char>(rt[0]);
        return std::strcmp(lt, rt);
    }
    // At least one text is null here. Null and empty count as the same, so a null string equals
    // "".
    const bool lEmpty = lt == nullptr || lt[0] == '\0';
    const bool rEmpty = rt == nullptr || rt[0] == '\0';
    if (lEmpty && rEmpty) return 0;
    return 1;  // a missing string against text: unequal, whichever side
}

// The tests run in order and the first matching pair of classes decides. Numeric pairs reduce to
// left minus right, whose comparison with zero gives the answer.
bool EngineCompare(int kind, const CmpOperand& l, const CmpOperand& r) {
    const CmpClass a = l.cls, b = r.cls;
    auto num = [](const CmpOperand& o) -> double {
        switch (o.cls) {
        case C_DOUBLE: return o.d;
        case C_INT:
        case C_BOOL: return o.i;
        case C_LONG: return static_cast<double>(o.l);
        default: return 0;
        }
    };
    if (a == C_DOUBLE && (b == C_DOUBLE || b == C_INT || b == C_LONG)) return EpsilonResult(kind, num(l) - num(r));
    if ((a == C_INT || a == C_LONG) && b == C_DOUBLE) return EpsilonResult(kind, num(l) - num(r));
    if ((a == C_DOUBLE && b == C_BOOL) || (a == C_BOOL && b == C_DOUBLE)) {
        const double diff = num(l) - num(r);
        // A real against a raw bool compares the difference as an int32; a NaN difference is
        // replaced by 0 before the conversion.
        const int32_t t = std::isnan(diff) ? 0 : RealToInt32(diff);
        return EpsilonResult(kind, t);
    }
    if ((a == C_INT || a == C_BOOL) && (b == C_INT || b == C_BOOL)) {
        // Subtracting as unsigned makes an overflow wrap, where signed subtraction would be
        // undefined.
        const int32_t diff = static_cast<int32_t>(static_cast<uint32_t>(l.i) - static_cast<uint32_t>(r.i));
        return EpsilonResult(kind, diff);
    }
    if (a == C_UNDEF && b == C_UNDEF) return EpsilonResult(kind, 0);
    // Two ints were already answered above, so at least one side is a 64-bit value here.
    if ((a == C_INT || a == C_LONG) && (b == C_INT || b == C_LONG)) {
        const int64_t li = a == C_INT ? l.i : l.l;
        const int64_t ri = b == C_INT ? r.i : r.l;
        const int64_t diff = static_cast<int64_t>(static_cast<uint64_t>(li) - static_cast<uint64_t>(ri));
        return EpsilonResult(kind, static_cast<double>(diff));
    }
    // Against a raw bool a string counts as 1 when its pointer is set and 0 when null; its text is
    // not read, so even "" counts as 1.
    if (a == C_BOOL && b == C_STRING) return EpsilonResult(kind, l.i - (r.s != nullptr ? 1 : 0));
    if (a == C_STRING && b == C_BOOL) return EpsilonResult(kind, (l.s != nullptr ? 1 : 0) - r.i);
    if (a == C_STRING && b == C_STRING) return OrderResult(kind, CompareStrings(l.s, r.s));
    // Pairs without a rule, such as a string against a number or undefined against anything else,
    // are unequal: only != holds, and the orderings are false.
    return kind == 4;
}

// Two strings: the same order as the general comparison, without its operand
// records. A record compared with itself is equal without reading its text.
uint8_t* CompareTwoStrings(int kind, uint32_t rightType, uint32_t leftType, uint8_t* sp, bool* done) {
    RefString *r, *l;
    int rw, lw;
    *done = VMS_StringEntry(rightType, sp, &r, &rw) && VMS_StringEntry(leftType, sp + rw, &l, &lw);
    // Nothing has been popped or released yet, so the caller can read the same two entries again
    // by the general route.
    if (!*done) return sp;
    const bool result = VM_StringOrder(kind, l, r);
    if (r != nullptr) RefStringRelease(r);
    if (l != nullptr) RefStringRelease(l);
    return VMS_Push(sp + rw + lw, static_cast<int32_t>(result ? 1 : 0));
}

// Every other pair of operands, through their classes (out of line: the
// cases above run without setting up its operand records).
[[gnu::noinline]] uint8_t* CompareOperands(int kind, uint32_t word, uint8_t* sp, VMExecContext* ctx) {
    CmpOperand right, left;
    uint8_t* p = ReadCmpOperand(VMWord_Type1(word), sp, &right, ctx, true);
    p = ReadCmpOperand(VMWord_Type2(word), p, &left, ctx, false);
    // Kind 0 yields false, yet both operands are still popped and released and a 0 is pushed.
    const bool result = kind >= 1 && EngineCompare(kind, left, right);
    VMS_ReleaseValue(&right.held);
    VMS_ReleaseValue(&left.held);
    return VMS_Push(p, static_cast<int32_t>(result ? 1 : 0));
}

}  // namespace

bool VM_StringOrder(int kind, const RefString* l, const RefString* r) {
    return OrderResult(kind, l == r ? 0 : CompareStrings(l, r));
}

uint8_t* VM_CompareStrings(uint32_t word, uint8_t* sp) {
    return VM_CompareStringsOf(static_cast<int>(VMWord_Form(word)), VMWord_Type1(word), VMWord_Type2(word), sp);
}

// Returns null when the entries are not both strings, leaving the stack and its references as they
// were for the caller to handle.
uint8_t* VM_CompareStringsOf(int kind, uint32_t rightType, uint32_t leftType, uint8_t* sp) {
    bool done;
    uint8_t* const after = CompareTwoStrings(kind, rightType, leftType, sp, &done);
    return done ? after : nullptr;
}

VM_HANDLER(DoCmp) {
    (void)operand;
    const int kind = static_cast<int>(VMWord_Form(word));
    if (kind >= 7) return VM_ScriptCompare(word, sp, ctx);
    // A plain real variable (no marks) against a plain real variable or a raw
    // int/double: the same epsilon comparison, with nothing to release.
    if (kind >= 1 && VMWord_Type2(word) == VMT_VARIABLE) {
        const uint32_t rightType = VMWord_Type1(word);
        uint8_t* p = nullptr;
        double y = 0;
        if (rightType == VMT_VARIABLE) {
            const RValue rv = VMS_Read<RValue>(sp);
            // The kind word must match exactly; a value with extra marks in it fails here and
            // takes the general route.
            if (rv.kind == KIND_REAL) {
                y = rv.val;
                p = sp + 16;
            }
        } else if (rightType == VMT_INT) {
            y = static_cast<double>(VMS_Read<int32_t>(sp));
            p = sp + 4;
        } else if (rightType == VMT_DOUBLE) {
            y = VMS_Read<double>(sp);
            p = sp + 8;
        }
        // Only p has moved so far, so if the left side is no plain real, the paths below start
        // again from the untouched sp. With an int 3 on top of a real 5, the difference is 2, 20
        // bytes are popped and 4 pushed.
        if (p != nullptr) {
            const RValue lv = VMS_Read<RValue>(p);
            if (lv.kind == KIND_REAL) {
                const bool result = EpsilonResult(kind, lv.val - y);
                return VMS_Push(p + 16, static_cast<int32_t>(result ? 1 : 0));
            }
        }
    }
    if (kind >= 1) {
        bool done;
        uint8_t* after = CompareTwoStrings(kind, VMWord_Type1(word), VMWord_Type2(word), sp, &done);
        if (done) return after;
    }
    return CompareOperands(kind, word, sp, ctx);
}

VM_HANDLER(DoB) {
    (void)operand;
    // The distance counts from the offset of the branch instruction itself, and the sum is made in
    // 64 bits so that it cannot overflow before VM_JumpTo checks it.
    VM_JumpTo(ctx, int64_t(ctx->currentOffset) + VMWord_BranchBytes(word));
    return sp;
}

// Jumps when the raw int32 on top is not zero. The entry is popped whether or not the jump is
// taken.
VM_HANDLER(DoBT) {
    (void)operand;
    const int32_t v = VMS_Read<int32_t>(sp);
    if (v != 0) VM_JumpTo(ctx, int64_t(ctx->currentOffset) + VMWord_BranchBytes(word));
    return sp + 4;
}

VM_HANDLER(DoBF) {
    (void)operand;
    const int32_t v = VMS_Read<int32_t>(sp);
    if (v == 0) VM_JumpTo(ctx, int64_t(ctx->currentOffset) + VMWord_BranchBytes(word));
    return sp + 4;
}

// Makes the copy at p own what it refers to: strings and arrays gain a
// reference (a string entry becomes a new string of its own).
static void OwnCopy(uint32_t t, uint8_t* p) {
    // The bytes at p are a plain copy whose reference still belongs to the original entry, so they
    // are overwritten without a release.
    if (t == VMT_VARIABLE) {
        RValue src = VMS_Read<RValue>(p);
        if (!VMS_KindIsValid(src.kind)) src = VMS_MakeUndefined();
        RValue copy;
        ValueCopy(&copy, &src);
        VMS_Write(p, copy);
    } else if (t == VMT_STRING) {
        const RefString* s = VMS_Read<RefString*>(p);
        RValue tmp = VMS_MakeUndefined();
        RValue_MakeString(&tmp, s != nullptr ? s->text : nullptr);
        VMS_Write(p, tmp.pRefString);
    }
}

VM_HANDLER(DoDup) {
    (void)operand;
    const uint32_t t = (word >> 16) & 0xFF;
    // Bit 15 is the pick flag of the copy mode; bits 8-14 select the swap mode.
    if ((word & 0x7F00) == 0) {
        int64_t size;
        switch (t) {
        case 1: case 2: case 4: size = 4; break;
        case 0: case 3: case 6: size = 8; break;
        case 5: size = 16; break;
        default: return sp;
        }
        const bool pick = (word & 0x8000) != 0;
        // Bits 8 to 14 are zero here, so n is at most 255. Copy mode duplicates the top n + 1
        // entries; pick mode duplicates the single entry n places down. For 4-byte entries and n =
        // 2, copy takes 12 bytes from sp, pick takes 4 bytes from sp + 8.
        const int64_t n = word & 0x7FFF;
        const int64_t count = pick ? 1 : n + 1;
        const int64_t from = pick ? n * size : 0;  // source offset above sp
        // The source must lie on the stack.
        const int64_t above = static_cast<int64_t>(reinterpret_cast<uintptr_t>(ctx->stackBlock + ctx->stackSize) -
                                                   reinterpret_cast<uintptr_t>(sp));
        if (from + count * size > above) {
            VM_Error(ctx, "Execution Engine - Dup reaches past the stack");
            return sp;
        }
        // Growing may move the stack, so dst and the source are computed from the returned sp;
        // from is an offset and stays valid.
        sp = VM_EnsureStack(ctx, sp, count * size);
        if (ctx->stopped) return sp;
        uint8_t* dst = sp - count * size;
        // The destination ends at sp and the source starts at or above it, so the two ranges
        // cannot overlap.
        std::memcpy(dst, sp + from, static_cast<size_t>(count * size));
        if (t == VMT_VARIABLE || t == VMT_STRING) {
            // Without this step the original and its duplicate would both release one reference.
            for (int64_t i = 0; i < count; ++i) OwnCopy(t, dst + i * size);
        }
        return dst;
    }
    if (t == VMT_VARIABLE) {
        // Swap mode exchanges the top a bytes with the b bytes below them. A low byte of 0x12
        // gives a = 16 and b = 32: the top variable moves beneath the next two, which keep their
        // order. Entries only change places, so no reference counts change.
        const int64_t a = 16 * ((word >> 4) & 15);
        const int64_t b = 16 * (word & 15);
        // Four bits allow at most 15 entries, which is what the buffer holds.
        uint8_t saved[16 * 15];
        std::memcpy(saved, sp, static_cast<size_t>(a));
        // The ranges overlap when b is larger than a, hence memmove.
        std::memmove(sp, sp + a, static_cast<size_t>(b));
        std::memcpy(sp + b, saved, static_cast<size_t>(a));
        return sp;
    }
    if (t < 7) RuntimeError("Argument type %d currently unhandled by DoDup swap mode", static_cast<int>(t));
    return sp;
}
