/*
 * Carries out the script runtime's operators, comparisons and conversions on typed entries of the
 * VM stack. Each handler pops its operands through ReadValue into values it then owns, rejects
 * unset ones, converts the rest, releases them and pushes the result, returning the new stack
 * pointer. The right operand lies on top and is popped first, yet unset checks and number
 * conversions take the left one first. A conversion that throws reports it through a false return
 * or a status, and the handler then hands back the pointer above the popped operands.
 */
#include "vm/interpreter/vm_script_forms.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "value/script/conversions.h"
#include "value/script/exceptions.h"
#include "value/script/properties.h"
#include "value/script/string_utf16.h"
#include "vm/interpreter/vm_stack_ops.h"

namespace {

// Reads and pops one operand as a value the conversions work on: numbers
// become reals, a bool entry a bool, a string entry hands its reference over,
// type 9 is undefined without bytes.
uint8_t* ReadValue(uint32_t type, uint8_t* p, RValue* v) {
    *v = VMS_MakeUndefined();
    // The type alone decides how many bytes are popped, from 4 for a float, int or bool to 16 for
    // a variable, so a wrong width here would misplace each entry read after it.
    switch (type) {
    case VMT_DOUBLE: *v = VMS_MakeReal(VMS_Read<double>(p)); return p + 8;
    case VMT_FLOAT: *v = VMS_MakeReal(VMS_Read<float>(p)); return p + 4;
    case VMT_INT: *v = VMS_MakeReal(VMS_Read<int32_t>(p)); return p + 4;
    // Integers beyond 2^53 lose precision as reals: 9007199254740993 becomes 9007199254740992.
    case VMT_LONG: *v = VMS_MakeReal(static_cast<double>(VMS_Read<int64_t>(p))); return p + 8;
    case VMT_BOOL: *v = JSV_Bool(VMS_Read<int32_t>(p) != 0); return p + 4;
    case VMT_VARIABLE:
        *v = VMS_Read<RValue>(p);
        // A kind word the value layer does not know must not reach the conversions or the release.
        // Unset passes this test, since the handlers report it themselves.
        if (!VMS_KindIsValid(v->kind)) *v = VMS_MakeUndefined();
        return p + 16;
    case VMT_STRING:
    case VMT_DEBUG_STRING:
        v->kind = KIND_STRING;
        v->flags = 0;
        v->pRefString = VMS_Read<RefString*>(p);
        // A null string record stands for empty text, so it is replaced by a real empty string.
        if (v->pRefString == nullptr) RValue_MakeString(v, "");
        return p + 8;
    default:
        return p;
    }
}

// Only a variable entry can yield an unset value; ReadValue gives the other types a definite kind.
bool IsUnset(const RValue& v) { return RValue_Kind(v) == KIND_UNSET; }

// The messages of one operator: the first two for a ReferenceError on an unset operand, the last
// two for a TypeError when ToNumber fails.
struct ScriptOpTexts {
    const char* unsetLeft;
    const char* unsetRight;
    const char* convLeft;
    const char* convRight;
};

// Indexed directly by VMScriptOp, so the rows must keep the order of that enum and a new operator
// needs its row at the same position. The array has no declared size, so the compiler will not
// notice a missing row.
const ScriptOpTexts kTexts[] = {
    {"could not find variable before '+' operator", "could not find variable after '+' operator",
     "Could not convert left-hand-side of add operator to a number",
     "Could not convert right-hand-side of add operator to a number"},
    {"could not find variable before '+'", "could not find variable after '+'",
     "Could not convert left-hand-side of add operator to a number # 2",
     "Could not convert right-hand-side of add operator to a number # 2"},
    {"could not find variable before '-'", "could not find variable after '-'",
     "Could not convert left-hand-side of subtraction operator to a number",
     "Could not convert right-hand-side of subtraction operator to a number"},
    {"could not find lhs variable on multiply", "could not find rhs variable on multiply",
     "Could not convert left-hand-side of '*' operator to a number",
     "Could not convert right-hand-side of '*' operator to a number"},
    {"could not find lhs variable on div", "could not find rhs variable on div",
     "Could not convert left-hand-side of '/' operator to a number",
     "Could not convert right-hand-side of '/' operator to a number"},
    {"could not find lhs variable on mod", "could not find rhs variable on mod",
     "Could not convert left-hand-side of '%' operator to a number",
     "Could not convert right-hand-side of '%' operator to a number"},
    {"could not find variable before '&'", "could not find variable after '&'",
     "DoAdd - could not convert lhs expr to a number", "DoAdd - could not convert rhs expr to a number"},
    {"could not find variable before '|'", "could not find variable after '|'",
     "DoOr - could not convert lhs expr to a number", "DoOr - could not convert rhs expr to a number"},
    {"could not find variable before '^'", "could not find variable after '^'",
     "DoXor - could not convert lhs expr to a number", "DoXor - could not convert rhs expr to a number"},
    {"could not find variable before '<<'", "could not find variable after '<<'",
     "DoOr - could not convert lhs expr to a number", "DoOr - could not convert rhs expr to a number"},
    {"could not find variable before '>>'", "could not find variable after '>>'",
     "DoOr - could not convert lhs expr to a number #2", "DoOr - could not convert rhs expr to a number #2"},
};

// ToNumber of an operand; false after a throw (its own, or a TypeError with
// the given text).
bool Number(const RValue& v, double* out, const char* failure) {
    RValue n = VMS_MakeReal(0);
    const int status = JS_ToNumber(&n, v);
    // Only JS_FAILED needs a throw here; with another status that is not JS_OK the exception is
    // already raised, and throwing again would replace it.
    if (status == JS_FAILED) JS_ThrowTypeError(failure);
    if (status != JS_OK) return false;
    *out = RValue_Kind(n) == KIND_REAL ? n.val : JS_NaN();
    return true;
}

// Converts the left operand before the right one and stops at the first failure, so script code
// run by the right operand's conversion does not run after the left has thrown.
bool Numbers(VMScriptOp op, uint32_t word, const RValue& l, const RValue& r, double* a, double* b) {
    const char* convLeft = kTexts[op].convLeft;
    const char* convRight = kTexts[op].convRight;
    // The two right shifts share one table row, which holds the texts of the signed shift; bit
    // 0x8000 marks the unsigned one.
    if (op == VSO_SHR && (word & 0x8000) != 0) {
        convLeft = "DoOr - could not convert lhs expr to a number #1";
        convRight = "DoOr - could not convert rhs expr to a number #1";
    }
    return Number(l, a, convLeft) && Number(r, b, convRight);
}

int32_t Int32Of(double d) { return static_cast<int32_t>(static_cast<int64_t>(JS_RealToInt32(d))); }

// Script addition of two values: strings join, anything else adds numbers.
bool Add(const RValue& l, const RValue& r, RValue* result) {
    // Both operands are reduced to primitives before the choice is made, because an object may
    // turn into a string: 1 + "2" joins to "12", while true + 1 adds to 2.
    RValue pl = VMS_MakeUndefined(), pr = VMS_MakeUndefined();
    int status = F_JS_ToPrimitive(&pl, l, 0);
    if (status != JS_OK) {
        if (status == JS_FAILED) JS_ThrowTypeError("Could not convert left-hand-side of add operator to a primitive");
        return false;
    }
    status = F_JS_ToPrimitive(&pr, r, 0);
    if (status != JS_OK) {
        // The left primitive is already owned at this point, so it must be released before
        // leaving.
        VMS_ReleaseValue(&pl);
        if (status == JS_FAILED) JS_ThrowTypeError("Could not convert right-hand-side of add operator to a primitive");
        return false;
    }
    bool ok = true;
    if (RValue_Kind(pl) == KIND_STRING || RValue_Kind(pr) == KIND_STRING) {
        RValue sl = VMS_MakeUndefined(), sr = VMS_MakeUndefined();
        JS_ToString(&sl, pl);
        JS_ToString(&sr, pr);
        StringBuilder b;
        StringBuilderReserve(&b, JSV_TextLength(sl) + JSV_TextLength(sr));
        StringBuilderAppend(&b, JSV_Text(sl));
        StringBuilderAppend(&b, JSV_Text(sr));
        *result = StringBuilderToString(&b);
        VMS_ReleaseValue(&sl);
        VMS_ReleaseValue(&sr);
    } else {
        double a = 0, c = 0;
        ok = Number(pl, &a, kTexts[VSO_ADD].convLeft) && Number(pr, &c, kTexts[VSO_ADD].convRight);
        if (ok) *result = VMS_MakeReal(a + c);
    }
    VMS_ReleaseValue(&pl);
    VMS_ReleaseValue(&pr);
    return ok;
}

}  // namespace

// VSO_ADD may join strings and goes through Add; the other operators work on two numbers, so
// VSO_ADD_NUMBERS turns "3" and "4" into 7.
uint8_t* VM_ScriptBinary(VMScriptOp op, uint32_t word, uint8_t* sp, VMExecContext* ctx) {
    (void)ctx;
    RValue r, l;
    uint8_t* p = ReadValue(VMWord_Type1(word), sp, &r);
    p = ReadValue(VMWord_Type2(word), p, &l);
    // Every return after the two reads goes through here, so that neither operand leaks. The
    // argument is evaluated first, so a result is pushed before the operands are released.
    auto finish = [&](uint8_t* at) {
        VMS_ReleaseValue(&l);
        VMS_ReleaseValue(&r);
        return at;
    };
    if (IsUnset(l)) {
        JS_ThrowReferenceError(kTexts[op].unsetLeft);
        return finish(p);
    }
    if (IsUnset(r)) {
        JS_ThrowReferenceError(kTexts[op].unsetRight);
        return finish(p);
    }
    RValue result = VMS_MakeReal(0);
    if (op == VSO_ADD) {
        if (!Add(l, r, &result)) return finish(p);
        return finish(VMS_Push(p, result));
    }
    double a = 0, b = 0;
    if (!Numbers(op, word, l, r, &a, &b)) return finish(p);
    switch (op) {
    case VSO_ADD_NUMBERS: result = VMS_MakeReal(a + b); break;
    case VSO_SUB: result = VMS_MakeReal(a - b); break;
    case VSO_MUL: result = VMS_MakeReal(a * b); break;
    case VSO_DIV: result = VMS_MakeReal(a / b); break;
    case VSO_MOD:
        // The special cases are settled before fmod: an infinite dividend or a zero divisor gives
        // NaN, and 5 % infinity stays 5. Otherwise the result takes the sign of the dividend, so
        // -7 % 3 is -1.
        if (std::isnan(a) || std::isnan(b) || std::isinf(a) || b == 0) {
            result = VMS_MakeReal(JS_NaN());
        } else if (std::isinf(b) || a == 0) {
            result = VMS_MakeReal(a);
        } else {
            result = VMS_MakeReal(std::fmod(a, b));
        }
        break;
    case VSO_AND: result = VMS_MakeReal(Int32Of(a) & Int32Of(b)); break;
    case VSO_OR: result = VMS_MakeReal(Int32Of(a) | Int32Of(b)); break;
    case VSO_XOR: result = VMS_MakeReal(Int32Of(a) ^ Int32Of(b)); break;
    case VSO_SHL: {
        // Only the low five bits of the count are used, so a shift by 33 shifts by 1.
        const uint32_t n = static_cast<uint32_t>(Int32Of(b)) & 31;
        // Shifted as unsigned, then read back as signed: 1 << 31 gives -2147483648.
        result = VMS_MakeReal(static_cast<int32_t>(static_cast<uint32_t>(Int32Of(a)) << n));
        break;
    }
    case VSO_SHR: {
        const uint32_t n = JS_RealToUint32(b) & 31;
        // Unsigned form: -1 >>> 0 is 4294967295, whereas the signed form below keeps the sign and
        // gives -1.
        if ((word & 0x8000) != 0) {
            result = VMS_MakeReal(static_cast<double>(JS_RealToUint32(a) >> n));
        } else {
            result = VMS_MakeReal(Int32Of(a) >> n);
        }
        break;
    }
    default: break;
    }
    return finish(VMS_Push(p, result));
}

// Form 2 is unary plus, which only converts to a number; other forms negate.
uint8_t* VM_ScriptNeg(uint32_t word, uint8_t* sp, VMExecContext* ctx) {
    (void)ctx;
    const bool plus = VMWord_Form(word) == 2;
    RValue v;
    uint8_t* p = ReadValue(VMWord_Type1(word), sp, &v);
    if (IsUnset(v)) {
        JS_ThrowReferenceError(plus ? "could not find lhs variable in unary - #2" : "could not find lhs variable in unary-");
        return p;
    }
    double n = 0;
    const bool ok = Number(v, &n, "Unary - could not convert expr to a number");
    VMS_ReleaseValue(&v);
    if (!ok) return p;
    // Negation keeps the sign of zero, so 0 becomes -0, and any NaN is replaced by the runtime's
    // own.
    if (!plus) n = std::isnan(n) ? JS_NaN() : -n;
    return VMS_Push(p, VMS_MakeReal(n));
}

// Form 2 is the bitwise not, other forms the logical one. The entries pushed differ in size: a
// 4-byte int for the logical result, a 16-byte real for the bitwise one, where ~5 gives -6.
uint8_t* VM_ScriptNot(uint32_t word, uint8_t* sp, VMExecContext* ctx) {
    (void)ctx;
    const bool bitwise = VMWord_Form(word) == 2;
    RValue v;
    uint8_t* p = ReadValue(VMWord_Type1(word), sp, &v);
    if (IsUnset(v)) {
        JS_ThrowReferenceError(bitwise ? "could not find lhs variable in binary not"
                                       : "could not find lhs variable in logical not");
        return p;
    }
    if (!bitwise) {
        const bool b = JS_ToBoolean(v);
        VMS_ReleaseValue(&v);
        return VMS_Push(p, static_cast<int32_t>(b ? 0 : 1));
    }
    double n = 0;
    const bool ok = Number(v, &n, "Unary ~ could not convert expr to a number");
    VMS_ReleaseValue(&v);
    if (!ok) return p;
    return VMS_Push(p, VMS_MakeReal(~Int32Of(n)));
}

// The kinds are 7 <, 8 >, 9 <=, 10 >=, 11 in, 12 ==, 13 !=, 14 === and 15 !==. The answer is
// pushed as a 4-byte int, 0 or 1, and a kind outside this range pushes 0.
uint8_t* VM_ScriptCompare(uint32_t word, uint8_t* sp, VMExecContext* ctx) {
    (void)ctx;
    const int kind = static_cast<int>(VMWord_Form(word));
    RValue r, l;
    uint8_t* p = ReadValue(VMWord_Type1(word), sp, &r);
    p = ReadValue(VMWord_Type2(word), p, &l);
    auto finish = [&](uint8_t* at) {
        VMS_ReleaseValue(&l);
        VMS_ReleaseValue(&r);
        return at;
    };
    bool result = false;
    if (kind >= 7 && kind <= 10) {
        if (IsUnset(l) || IsUnset(r)) {
            JS_ThrowReferenceError("could not find lhs variable on assignment");
            return finish(p);
        }
        // All four orderings are built from less-than. Kinds 8 and 9 ask whether r < l, kinds 7
        // and 10 whether l < r; the last argument tells JS_LessThan which of the two orders it was
        // given.
        const bool swapped = kind == 8 || kind == 9;
        RValue answer = VMS_MakeUndefined();
        const int status = swapped ? JS_LessThan(&answer, r, l, false) : JS_LessThan(&answer, l, r, true);
        if (status != JS_OK) return finish(p);
        // Kinds 9 and 10 negate the answer: 2 <= 2 holds because 2 < 2 is 0. When NaN is involved
        // the answer is not a real and the result stays false, so a plain negation without the
        // kind test would make 2 <= NaN true.
        if (RValue_Kind(answer) == KIND_REAL) result = (kind == 7 || kind == 8) ? answer.val != 0 : answer.val == 0;
    } else if (kind == 11) {
        if (IsUnset(l)) {
            JS_ThrowReferenceError("could not find variable before 'in'");
            return finish(p);
        }
        if (IsUnset(r)) {
            JS_ThrowReferenceError("could not find variable after 'in'");
            return finish(p);
        }
        // The right side is checked before the left is converted to a string, so a bad right side
        // throws without running the left side's conversion.
        if (RValue_Kind(r) != KIND_OBJECT || r.pObj == nullptr) {
            JS_ThrowTypeError("right-hand side of in operator must be an object");
            return finish(p);
        }
        RValue name = VMS_MakeUndefined();
        const int status = JS_ToString(&name, l);
        if (status != JS_OK) {
            if (status == JS_FAILED) JS_ThrowTypeError("could not convert left-hand side of in operator to a string");
            return finish(p);
        }
        // Properties are looked up by text, so a left operand of 1 asks for the property "1".
        result = JS_HasProperty(r.pObj, JSV_Text(name));
        VMS_ReleaseValue(&name);
    } else if (kind == 12 || kind == 13) {
        if (IsUnset(l)) {
            JS_ThrowReferenceError("could not find variable before comparison");
            return finish(p);
        }
        if (IsUnset(r)) {
            JS_ThrowReferenceError("could not find variable after comparison");
            return finish(p);
        }
        RValue answer = VMS_MakeReal(0);
        if (JS_LooseEquals(&answer, l, r) != JS_OK) return finish(p);
        // Comparing with the kind flips the answer for !=: equal values give true for kind 12 and
        // false for kind 13. The strict pair below works the same way.
        result = (answer.val != 0) == (kind == 12);
    } else if (kind == 14 || kind == 15) {
        if (IsUnset(l)) {
            JS_ThrowReferenceError(kind == 14 ? "could not find variable before '==='" : "could not find variable before '!=='");
            return finish(p);
        }
        if (IsUnset(r)) {
            JS_ThrowReferenceError(kind == 14 ? "could not find variable after '==='" : "could not find variable after '!=='");
            return finish(p);
        }
        result = JS_StrictEquals(l, r) == (kind == 14);
    }
    return finish(VMS_Push(p, static_cast<int32_t>(result ? 1 : 0)));
}

// Form bit 8 is the only one tested: with it set the truth value is pushed as a 4-byte int,
// otherwise the operand goes through ToNumber and is pushed as a 16-byte real.
uint8_t* VM_ScriptConv(uint32_t word, uint8_t* sp, VMExecContext* ctx) {
    (void)ctx;
    RValue v;
    uint8_t* p = ReadValue(VMWord_Type1(word), sp, &v);
    if (IsUnset(v)) {
        JS_ThrowReferenceError("could not find lhs variable on conv");
        return p;
    }
    if ((word & 0x100) != 0) {
        const bool b = JS_ToBoolean(v);
        VMS_ReleaseValue(&v);
        return VMS_Push(p, static_cast<int32_t>(b ? 1 : 0));
    }
    double n = 0;
    const bool ok = Number(v, &n, "DoConv - could not convert expr to a number");
    // Released before the status is looked at, so the failing path does not leak the operand
    // either.
    VMS_ReleaseValue(&v);
    if (!ok) return p;
    return VMS_Push(p, VMS_MakeReal(n));
}
