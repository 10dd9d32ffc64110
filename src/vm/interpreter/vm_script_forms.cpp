#include "vm/interpreter/vm_script_forms.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "value/abi/variable_names.h"
#include "vm/interpreter/vm_stack_ops.h"
#include "foundation/memory_manager.h"
#include "value/rvalue_convert.h"
#include "value/script_object.h"
#include "value/variable_map.h"

namespace {

double NaNPattern() {
    const uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// Reads and pops one operand as a value the conversions work on.
uint8_t* ReadValue(uint32_t type, uint8_t* p, RValue* v) {
    *v = VMS_MakeUndefined();
    switch (type) {
    case VMT_DOUBLE: *v = VMS_MakeReal(VMS_Read<double>(p)); return p + 8;
    case VMT_FLOAT: *v = VMS_MakeReal(VMS_Read<float>(p)); return p + 4;
    case VMT_INT: *v = VMS_MakeReal(VMS_Read<int32_t>(p)); return p + 4;
    case VMT_LONG: *v = VMS_MakeReal(static_cast<double>(VMS_Read<int64_t>(p))); return p + 8;
    case VMT_BOOL:
        *v = VMS_MakeReal(VMS_Read<int32_t>(p) != 0 ? 1.0 : 0.0);
        v->kind = KIND_BOOL;
        return p + 4;
    case VMT_VARIABLE:
        *v = VMS_Read<RValue>(p);
        if (!VMS_KindIsValid(v->kind)) *v = VMS_MakeUndefined();
        return p + 16;
    case VMT_STRING:
    case VMT_DEBUG_STRING:
        v->kind = KIND_STRING;
        v->pRefString = VMS_Read<RefString*>(p);
        return p + 8;
    default:
        return p;
    }
}

bool IsUnset(const RValue& v) { return RValue_Kind(v) == KIND_UNSET; }

const char* TextOrEmpty(const RValue& v) {
    const char* t = RValue_StringText(v);
    return t != nullptr ? t : "";
}

double StringToNumber(const char* text) {
    if (text == nullptr) return 0;
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    const char* s = text;
    while (space(*s)) ++s;
    const char* e = s + std::strlen(s);
    while (e > s && space(e[-1])) --e;
    if (s == e) return 0;
    const size_t n = static_cast<size_t>(e - s);
    auto is = [&](const char* word) { return std::strlen(word) == n && std::strncmp(s, word, n) == 0; };
    if (is("Infinity") || is("+Infinity")) return INFINITY;
    if (is("-Infinity")) return -INFINITY;
    if (n > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        double value = 0;
        for (const char* p = s + 2; p < e; ++p) {
            const char c = *p;
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) return NAN;
            value = value * 16 + digit;
        }
        return value;
    }
    // Decimal forms only: no words and no hexadecimal through strtod.
    for (const char* p = s; p < e; ++p) {
        const char c = *p;
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) return NAN;
    }
    char* end = nullptr;
    const double d = std::strtod(s, &end);
    return end == e ? d : NAN;
}

// 0 converted, 1 not convertible, 2 the runtime has already raised.
int ToNumber(RValue* v, double* out) {
    switch (RValue_Kind(*v)) {
    case KIND_REAL:
    case KIND_BOOL: *out = v->val; return 0;
    case KIND_INT32: *out = v->v32; return 0;
    case KIND_INT64: *out = static_cast<double>(v->v64); return 0;
    case KIND_UNDEFINED: *out = NAN; return 0;
    case KIND_NULL: *out = 0; return 0;
    case KIND_STRING: *out = StringToNumber(RValue_StringText(*v)); return 0;
    case KIND_OBJECT:
        if (g_ValueConvertLinks.toNumber != nullptr) {
            RValue r = VMS_MakeReal(0);
            const int status = g_ValueConvertLinks.toNumber(&r, v);
            if (status == 0) *out = RValue_Kind(r) == KIND_REAL ? r.val : NAN;
            return status;
        }
        return 1;
    default: return 1;
    }
}

// Objects become their text through their own conversion; every other
// value is already primitive. False when an object cannot convert.
bool ToPrimitive(const RValue& v, RValue* out) {
    if (RValue_Kind(v) != KIND_OBJECT) {
        ValueCopy(out, &v);
        return true;
    }
    if (v.pObj != nullptr && g_ValueConvertLinks.objectToString != nullptr) {
        RValue r = VMS_MakeUndefined();
        if (g_ValueConvertLinks.objectToString(v.pObj, &r)) {
            *out = r;
            return true;
        }
    }
    return false;
}

std::string NumberText(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    char buffer[64];
    if (d == std::floor(d) && std::fabs(d) < 1e21) {
        std::snprintf(buffer, sizeof(buffer), "%.0f", d);
        if (std::strcmp(buffer, "-0") == 0) return "0";
        return buffer;
    }
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof(buffer), "%.*g", precision, d);
        if (std::strtod(buffer, nullptr) == d) break;
    }
    return buffer;
}

std::string ToString(const RValue& v) {
    switch (RValue_Kind(v)) {
    case KIND_STRING: {
        const char* t = RValue_StringText(v);
        return t != nullptr ? t : "";
    }
    case KIND_REAL: return NumberText(v.val);
    case KIND_BOOL: return v.val != 0 ? "true" : "false";
    case KIND_INT32: return std::to_string(v.v32);
    case KIND_INT64: return std::to_string(v.v64);
    case KIND_UNDEFINED: return "undefined";
    case KIND_NULL: return "null";
    default: {
        size_t capacity = 64;
        char* base = static_cast<char*>(MM_ALLOC(capacity));
        base[0] = '\0';
        char* cursor = base;
        RValue_AppendText(&cursor, &base, &capacity, &v);
        std::string text = base;
        MM_FREE(base);
        return text;
    }
    }
}

bool ToBoolean(const RValue& v) {
    switch (RValue_Kind(v)) {
    case KIND_REAL:
    case KIND_BOOL: return v.val != 0 && !std::isnan(v.val);
    case KIND_INT32: return v.v32 != 0;
    case KIND_INT64: return v.v64 != 0;
    case KIND_STRING: {
        const char* t = RValue_StringText(v);
        return t != nullptr && t[0] != '\0';
    }
    case KIND_UNDEFINED:
    case KIND_NULL:
    case KIND_UNSET: return false;
    default: return true;
    }
}

uint32_t ToUint32Bits(double n) {
    if (std::isnan(n) || std::isinf(n)) return 0;
    double t = std::trunc(n);
    t = std::fmod(t, 4294967296.0);
    if (t < 0) t += 4294967296.0;
    return static_cast<uint32_t>(t);
}

RValue MakeString(const std::string& text) {
    RValue v = VMS_MakeUndefined();
    RValue_MakeString(&v, text.c_str());
    return v;
}

struct ScriptOpTexts {
    const char* unsetLeft;
    const char* unsetRight;
    const char* convLeft;
    const char* convRight;
};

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

// Converts both operands to numbers, left first; false after reporting.
bool Numbers(VMScriptOp op, uint32_t word, VMExecContext* ctx, RValue* l, RValue* r, double* a, double* b) {
    const char* convLeft = kTexts[op].convLeft;
    const char* convRight = kTexts[op].convRight;
    if (op == VSO_SHR && (word & 0x8000) != 0) {
        convLeft = "DoOr - could not convert lhs expr to a number #1";
        convRight = "DoOr - could not convert rhs expr to a number #1";
    }
    int status = ToNumber(l, a);
    if (status != 0) {
        if (status == 1) VM_Error(ctx, "%s", convLeft);
        return false;
    }
    status = ToNumber(r, b);
    if (status != 0) {
        if (status == 1) VM_Error(ctx, "%s", convRight);
        return false;
    }
    return true;
}

// The runtime's abstract relational comparison a < b: 1 true, 0 false, -1
// undefined, -2 failed (reported).
int LessThan(VMExecContext* ctx, const RValue& a, const RValue& b) {
    RValue pa = VMS_MakeUndefined(), pb = VMS_MakeUndefined();
    if (!ToPrimitive(a, &pa) || !ToPrimitive(b, &pb)) {
        VMS_ReleaseValue(&pa);
        VMS_ReleaseValue(&pb);
        VM_Error(ctx, "could not convert operand of relational comparison to a primitive");
        return -2;
    }
    int answer;
    if (RValue_Kind(pa) == KIND_STRING && RValue_Kind(pb) == KIND_STRING) {
        answer = std::strcmp(TextOrEmpty(pa), TextOrEmpty(pb)) < 0 ? 1 : 0;
    } else {
        double x = 0, y = 0;
        if (ToNumber(&pa, &x) != 0 || ToNumber(&pb, &y) != 0) {
            answer = -1;
        } else if (std::isnan(x) || std::isnan(y)) {
            answer = -1;
        } else {
            answer = x < y ? 1 : 0;
        }
    }
    VMS_ReleaseValue(&pa);
    VMS_ReleaseValue(&pb);
    return answer;
}

enum JSType { JT_UNDEFINED, JT_NULL, JT_NUMBER, JT_BOOL, JT_STRING, JT_OBJECT };

JSType TypeOf(const RValue& v) {
    switch (RValue_Kind(v)) {
    case KIND_UNDEFINED:
    case KIND_UNSET: return JT_UNDEFINED;
    case KIND_NULL: return JT_NULL;
    case KIND_REAL:
    case KIND_INT32:
    case KIND_INT64: return JT_NUMBER;
    case KIND_BOOL: return JT_BOOL;
    case KIND_STRING: return JT_STRING;
    default: return JT_OBJECT;
    }
}

bool StrictEquals(RValue a, RValue b) {
    const JSType ta = TypeOf(a), tb = TypeOf(b);
    if (ta != tb) return false;
    switch (ta) {
    case JT_UNDEFINED:
    case JT_NULL: return true;
    case JT_NUMBER: {
        double x = 0, y = 0;
        ToNumber(&a, &x);
        ToNumber(&b, &y);
        return x == y;
    }
    case JT_BOOL: return (a.val != 0) == (b.val != 0);
    case JT_STRING: return std::strcmp(TextOrEmpty(a), TextOrEmpty(b)) == 0;
    default: return RValue_Kind(a) == RValue_Kind(b) && a.v64 == b.v64;
    }
}

bool LooseEquals(RValue a, RValue b) {
    const JSType ta = TypeOf(a), tb = TypeOf(b);
    if (ta == tb) return StrictEquals(a, b);
    if ((ta == JT_UNDEFINED || ta == JT_NULL) && (tb == JT_UNDEFINED || tb == JT_NULL)) return true;
    if (ta == JT_UNDEFINED || ta == JT_NULL || tb == JT_UNDEFINED || tb == JT_NULL) return false;
    if (ta == JT_OBJECT || tb == JT_OBJECT) {
        RValue p = VMS_MakeUndefined();
        const bool left = ta == JT_OBJECT;
        if (!ToPrimitive(left ? a : b, &p)) return false;
        const bool equal = left ? LooseEquals(p, b) : LooseEquals(a, p);
        VMS_ReleaseValue(&p);
        return equal;
    }
    double x = 0, y = 0;
    if (ToNumber(&a, &x) != 0 || ToNumber(&b, &y) != 0) return false;
    return x == y;
}

}  // namespace

uint8_t* VM_ScriptBinary(VMScriptOp op, uint32_t word, uint8_t* sp, VMExecContext* ctx) {
    RValue r, l;
    uint8_t* p = ReadValue(VMWord_Type1(word), sp, &r);
    p = ReadValue(VMWord_Type2(word), p, &l);
    auto finish = [&](uint8_t* at) {
        VMS_ReleaseValue(&l);
        VMS_ReleaseValue(&r);
        return at;
    };
    if (IsUnset(l)) {
        VM_Error(ctx, "%s", kTexts[op].unsetLeft);
        return finish(p);
    }
    if (IsUnset(r)) {
        VM_Error(ctx, "%s", kTexts[op].unsetRight);
        return finish(p);
    }

    RValue result = VMS_MakeReal(0);
    if (op == VSO_ADD) {
        RValue pl = VMS_MakeUndefined(), pr = VMS_MakeUndefined();
        if (!ToPrimitive(l, &pl)) {
            VM_Error(ctx, "Could not convert left-hand-side of add operator to a primitive");
            return finish(p);
        }
        if (!ToPrimitive(r, &pr)) {
            VMS_ReleaseValue(&pl);
            VM_Error(ctx, "Could not convert right-hand-side of add operator to a primitive");
            return finish(p);
        }
        if (RValue_Kind(pl) == KIND_STRING || RValue_Kind(pr) == KIND_STRING) {
            result = MakeString(ToString(pl) + ToString(pr));
        } else {
            double a = 0, b = 0;
            if (!Numbers(op, word, ctx, &pl, &pr, &a, &b)) {
                VMS_ReleaseValue(&pl);
                VMS_ReleaseValue(&pr);
                return finish(p);
            }
            result = VMS_MakeReal(a + b);
        }
        VMS_ReleaseValue(&pl);
        VMS_ReleaseValue(&pr);
        return finish(VMS_Push(p, result));
    }

    double a = 0, b = 0;
    if (!Numbers(op, word, ctx, &l, &r, &a, &b)) return finish(p);
    switch (op) {
    case VSO_ADD_NUMBERS: result = VMS_MakeReal(a + b); break;
    case VSO_SUB: result = VMS_MakeReal(a - b); break;
    case VSO_MUL: result = VMS_MakeReal(a * b); break;
    case VSO_DIV: result = VMS_MakeReal(a / b); break;
    case VSO_MOD:
        if (std::isnan(a) || std::isnan(b) || std::isinf(a) || b == 0) {
            result = VMS_MakeReal(NaNPattern());
        } else if (std::isinf(b) || a == 0) {
            result = VMS_MakeReal(a);
        } else {
            result = VMS_MakeReal(std::fmod(a, b));
        }
        break;
    case VSO_AND:
    case VSO_OR:
    case VSO_XOR: {
        const int32_t x = static_cast<int32_t>(ToUint32Bits(a)), y = static_cast<int32_t>(ToUint32Bits(b));
        result = VMS_MakeReal(op == VSO_AND ? (x & y) : op == VSO_OR ? (x | y) : (x ^ y));
        break;
    }
    case VSO_SHL: {
        const uint32_t n = ToUint32Bits(b) & 31;
        result = VMS_MakeReal(static_cast<int32_t>(ToUint32Bits(a) << n));
        break;
    }
    case VSO_SHR: {
        const uint32_t n = ToUint32Bits(b) & 31;
        if ((word & 0x8000) != 0) {
            result = VMS_MakeReal(static_cast<double>(ToUint32Bits(a) >> n));
        } else {
            result = VMS_MakeReal(static_cast<int32_t>(ToUint32Bits(a)) >> n);
        }
        break;
    }
    default: break;
    }
    return finish(VMS_Push(p, result));
}

uint8_t* VM_ScriptNeg(uint32_t word, uint8_t* sp, VMExecContext* ctx) {
    const bool plus = VMWord_Form(word) == 2;
    RValue v;
    uint8_t* p = ReadValue(VMWord_Type1(word), sp, &v);
    if (IsUnset(v)) {
        VM_Error(ctx, plus ? "could not find lhs variable in unary - #2" : "could not find lhs variable in unary-");
        return p;
    }
    double n = 0;
    const int status = ToNumber(&v, &n);
    VMS_ReleaseValue(&v);
    if (status != 0) {
        if (status == 1) VM_Error(ctx, "Unary - could not convert expr to a number");
        return p;
    }
    if (!plus) n = std::isnan(n) ? NaNPattern() : -n;
    return VMS_Push(p, VMS_MakeReal(n));
}

uint8_t* VM_ScriptNot(uint32_t word, uint8_t* sp, VMExecContext* ctx) {
    const bool bitwise = VMWord_Form(word) == 2;
    RValue v;
    uint8_t* p = ReadValue(VMWord_Type1(word), sp, &v);
    if (IsUnset(v)) {
        VM_Error(ctx, bitwise ? "could not find lhs variable in binary not" : "could not find lhs variable in logical not");
        return p;
    }
    if (!bitwise) {
        const bool b = ToBoolean(v);
        VMS_ReleaseValue(&v);
        return VMS_Push(p, static_cast<int32_t>(b ? 0 : 1));
    }
    double n = 0;
    const int status = ToNumber(&v, &n);
    VMS_ReleaseValue(&v);
    if (status != 0) {
        if (status == 1) VM_Error(ctx, "Unary ~ could not convert expr to a number");
        return p;
    }
    return VMS_Push(p, VMS_MakeReal(~static_cast<int32_t>(ToUint32Bits(n))));
}

uint8_t* VM_ScriptCompare(uint32_t word, uint8_t* sp, VMExecContext* ctx) {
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
            VM_Error(ctx, "could not find lhs variable on assignment");
            return finish(p);
        }
        const bool swapped = kind == 8 || kind == 9;
        const int answer = swapped ? LessThan(ctx, r, l) : LessThan(ctx, l, r);
        if (answer == -2) return finish(p);
        result = (kind == 7 || kind == 8) ? answer == 1 : answer == 0;
    } else if (kind == 11) {
        if (IsUnset(l)) {
            VM_Error(ctx, "could not find variable before 'in'");
            return finish(p);
        }
        if (IsUnset(r)) {
            VM_Error(ctx, "could not find variable after 'in'");
            return finish(p);
        }
        if (RValue_Kind(r) != KIND_OBJECT || r.pObj == nullptr) {
            VM_Error(ctx, "right-hand side of in operator must be an object");
            return finish(p);
        }
        const std::string name = ToString(l);
        const int32_t slot = Code_Variable_FindSlot(r.pObj, name.c_str());
        int guard = 0;
        for (ZRObjectBase* o = r.pObj; slot >= 0 && o != nullptr && !result && guard < 4096; o = o->m_pPrototype, ++guard) {
            RValue* cell = nullptr;
            if (o->m_slots != nullptr && static_cast<uint32_t>(slot) < o->m_slotCount) cell = &o->m_slots[slot];
            else if (o->m_pVariableMap != nullptr) cell = o->m_pVariableMap->Find(slot);
            result = cell != nullptr && RValue_Kind(*cell) != KIND_UNSET;
        }
    } else if (kind == 12 || kind == 13) {
        if (IsUnset(l)) {
            VM_Error(ctx, "could not find variable before comparison");
            return finish(p);
        }
        if (IsUnset(r)) {
            VM_Error(ctx, "could not find variable after comparison");
            return finish(p);
        }
        result = LooseEquals(l, r) == (kind == 12);
    } else if (kind == 14 || kind == 15) {
        if (IsUnset(l)) {
            VM_Error(ctx, kind == 14 ? "could not find variable before '==='" : "could not find variable before '!=='");
            return finish(p);
        }
        if (IsUnset(r)) {
            VM_Error(ctx, kind == 14 ? "could not find variable after '==='" : "could not find variable after '!=='");
            return finish(p);
        }
        result = StrictEquals(l, r) == (kind == 14);
    }
    return finish(VMS_Push(p, static_cast<int32_t>(result ? 1 : 0)));
}

uint8_t* VM_ScriptConv(uint32_t word, uint8_t* sp, VMExecContext* ctx) {
    RValue v;
    uint8_t* p = ReadValue(VMWord_Type1(word), sp, &v);
    if (IsUnset(v)) {
        VM_Error(ctx, "could not find lhs variable on conv");
        return p;
    }
    if ((word & 0x100) != 0) {
        const bool b = ToBoolean(v);
        VMS_ReleaseValue(&v);
        return VMS_Push(p, static_cast<int32_t>(b ? 1 : 0));
    }
    double n = 0;
    const int status = ToNumber(&v, &n);
    VMS_ReleaseValue(&v);
    if (status != 0) {
        if (status == 1) VM_Error(ctx, "DoConv - could not convert expr to a number");
        return p;
    }
    return VMS_Push(p, VMS_MakeReal(n));
}
