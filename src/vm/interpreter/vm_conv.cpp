// The conversion instruction: the entry on top changes its stack type.
#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vm/interpreter/vm_handlers.h"
#include "vm/interpreter/vm_script_forms.h"
#include "vm/interpreter/vm_stack_ops.h"
#include "foundation/memory_manager.h"
#include "value/rvalue_convert.h"

namespace {

// Reads the entry on top of the stack into a tagged Source, pops it, and pushes the same value in
// the layout of the target type. DoConv takes both types from the instruction word: its first
// switch fills the Source, its second builds the result, and the helpers do the parsing,
// truncating and formatting. A string source brings a reference with it, which moves into a string
// or variable result and is released after the push for other targets. A source that cannot be
// converted reports an error and leaves the stack pointer where it was.
enum Src { S_DOUBLE, S_FLOAT, S_INT, S_LONG, S_BOOL, S_STRING };

// cls tells which field holds the value; S_BOOL shares i with S_INT. s is the stack entry's own
// reference, not an extra one, so it must be moved on or released exactly once.
struct Source {
    Src cls;
    double d = 0;
    float f = 0;
    int32_t i = 0;
    int64_t l = 0;
    RefString* s = nullptr;
};

// A null record or null text is replaced here, so the parsers and strcmp below never receive a
// null pointer.
const char* Text(const Source& s) { return s.s != nullptr && s.s->text != nullptr ? s.s->text : ""; }

int32_t Trunc32(double d) { return VM_TruncToInt32(d); }
// Truncation toward zero; a value outside the type gives its smallest value.
int64_t Trunc64(double d) {
    // The negated test also catches NaN, which fails both comparisons. The upper bound is
    // exclusive because 2^63 itself does not fit an int64_t.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(d);
}

// The longest decimal number at the start of the text (after white space), 0 without one.
double TextToDouble(const char* text) {
    char* end = nullptr;
    const char* s = text;
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\f' || *s == '\v') ++s;
    // Only decimal forms: no hexadecimal, infinity or NaN words.
    const char* digits = s + ((*s == '+' || *s == '-') ? 1 : 0);
    // A digit must come first, or a point with a digit after it: ".5" gives 0.5, while "." and
    // "inf" give 0 without reaching strtod.
    if (!((*digits >= '0' && *digits <= '9') || (*digits == '.' && digits[1] >= '0' && digits[1] <= '9'))) return 0;
    // strtod would read "0x10" as 16; here it counts as 0.
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) return 0;
    const double d = std::strtod(s, &end);
    return end == s ? 0 : d;
}

int64_t TextToInt64(const char* text) {
    char* end = nullptr;
    errno = 0;
    // Parsing stops at the first character that is not a digit, so "12.9" gives 12, and strtoll
    // clamps numbers beyond 64 bits to the nearest limit.
    const long long v = std::strtoll(text, &end, 10);
    return end == text ? 0 : static_cast<int64_t>(v);
}

RefString* Formatted(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
RefString* Formatted(const char* fmt, ...) {
    char* buffer = static_cast<char*>(MM_ALLOC(64));
    va_list args;
    va_start(args, fmt);
    // Output is cut at 63 characters, which the formats used here stay under: the longest, a
    // negative %lld, needs 20.
    vsnprintf(buffer, 64, fmt, args);
    va_end(args);
    RValue tmp = VMS_MakeUndefined();
    RValue_MakeString(&tmp, buffer);
    MM_FREE(buffer);
    // tmp is not released: its string reference passes to the caller.
    return tmp.pRefString;
}

RefString* NewString(const char* text) {
    RValue tmp = VMS_MakeUndefined();
    RValue_MakeString(&tmp, text);
    return tmp.pRefString;
}

double AsDouble(const Source& s) {
    switch (s.cls) {
    case S_DOUBLE: return s.d;
    case S_FLOAT: return s.f;
    case S_INT: return s.i;
    // Above 2^53 some integers have no double of their own: 9007199254740993 becomes
    // 9007199254740992.
    case S_LONG: return static_cast<double>(s.l);
    case S_BOOL: return s.i != 0 ? 1.0 : 0.0;
    case S_STRING: return TextToDouble(Text(s));
    }
    return 0;
}

}  // namespace

VM_HANDLER(DoConv) {
    (void)operand;
    if ((word & 0x100) != 0 || (word & 0x200) != 0) return VM_ScriptConv(word, sp, ctx);
    const uint32_t from = VMWord_Type1(word);
    const uint32_t to = VMWord_Type2(word);

    Source src{};
    // p moves past the source while sp stays, so the error paths of this switch can return the
    // stack pointer unchanged. The stack grows down, so adding to p pops.
    uint8_t* p = sp;
    switch (from) {
    case VMT_DOUBLE: src.cls = S_DOUBLE; src.d = VMS_Read<double>(p); p += 8; break;
    case VMT_FLOAT: src.cls = S_FLOAT; src.f = VMS_Read<float>(p); p += 4; break;
    case VMT_INT: src.cls = S_INT; src.i = VMS_Read<int32_t>(p); p += 4; break;
    case VMT_LONG: src.cls = S_LONG; src.l = VMS_Read<int64_t>(p); p += 8; break;
    case VMT_BOOL: src.cls = S_BOOL; src.i = VMS_Read<int32_t>(p); p += 4; break;
    case VMT_STRING: src.cls = S_STRING; src.s = VMS_Read<RefString*>(p); p += 8; break;
    case VMT_VARIABLE: {
        if (to == VMT_VARIABLE) {
            VM_Error(ctx, "DoConv :: Execution Error");
            return sp;
        }
        const RValue v = VMS_Read<RValue>(p);
        switch (RValue_Kind(v)) {
        // A bool inside a variable becomes a double, so as a string it gives "1", whereas a bool
        // entry gives "true".
        case KIND_REAL:
        case KIND_BOOL: src.cls = S_DOUBLE; src.d = v.val; break;
        case KIND_INT32: src.cls = S_INT; src.i = v.v32; break;
        case KIND_INT64: src.cls = S_LONG; src.l = v.v64; break;
        case KIND_STRING: src.cls = S_STRING; src.s = v.pRefString; break;
        // (they convert like false; a copy of one carries no payload, so
        // the payload is not read)
        case KIND_UNDEFINED:
        case KIND_NULL: src.cls = S_BOOL; src.i = 0; break;
        case KIND_UNSET:
            VM_Error(ctx, "DoConv :1: Could not find variable");
            return sp;
        case KIND_ARRAY:
            VM_Error(ctx, "DoConv :1: illegal array use");
            return sp;
        case KIND_PTR:
            VM_Error(ctx, "DoConv :1: illegal pointer use");
            return sp;
        default:
            VM_Error(ctx, "DoConv :1: Malformed variable");
            return sp;
        }
        p += 16;
        break;
    }
    default:
        VM_Error(ctx, "DoConv :: Execution Error");
        return sp;
    }

    // The source's string reference is kept only by string and variable targets.
    const bool keepsString = to == VMT_STRING || to == VMT_VARIABLE;
    uint8_t* out = p;
    switch (to) {
    case VMT_DOUBLE:
        out = VMS_Push(p, AsDouble(src));
        break;
    case VMT_FLOAT:
        out = VMS_Push(p, src.cls == S_FLOAT ? src.f : static_cast<float>(AsDouble(src)));
        break;
    case VMT_INT: {
        int32_t v = 0;
        switch (src.cls) {
        case S_DOUBLE: v = Trunc32(src.d); break;
        case S_FLOAT: v = Trunc32(src.f); break;
        case S_INT: v = src.i; break;
        // Keeps the low 32 bits: 4294967297 (2^32 + 1) gives 1.
        case S_LONG: v = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(src.l))); break;
        case S_BOOL: v = src.i != 0; break;
        case S_STRING: v = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(TextToInt64(Text(src))))); break;
        }
        out = VMS_Push(p, v);
        break;
    }
    case VMT_LONG: {
        int64_t v = 0;
        switch (src.cls) {
        case S_DOUBLE: v = Trunc64(src.d); break;
        case S_FLOAT: v = Trunc64(src.f); break;
        case S_INT: v = src.i; break;
        case S_LONG: v = src.l; break;
        case S_BOOL: v = src.i != 0; break;
        case S_STRING: v = TextToInt64(Text(src)); break;
        }
        out = VMS_Push(p, v);
        break;
    }
    case VMT_BOOL: {
        int32_t v = 0;
        switch (src.cls) {
        case S_DOUBLE: v = !(src.d <= 0.5); break;  // NaN gives 1
        case S_FLOAT: v = !(src.f <= 0.5f); break;
        // Negative integers are false: -1 gives 0, just as a real of 0.5 or less does.
        case S_INT: v = src.i > 0; break;
        case S_LONG: v = src.l > 0; break;
        case S_BOOL: v = src.i != 0; break;
        // The match is exact, so the text "1" gives 0.
        case S_STRING: v = std::strcmp(Text(src), "true") == 0; break;
        }
        out = VMS_Push(p, v);
        break;
    }
    case VMT_VARIABLE: {
        RValue v = VMS_MakeUndefined();
        switch (src.cls) {
        case S_DOUBLE: v = VMS_MakeReal(src.d); break;
        case S_FLOAT: v = VMS_MakeReal(src.f); break;
        case S_INT: v = VMS_MakeReal(src.i); break;
        case S_LONG: v.kind = KIND_INT64; v.v64 = src.l; break;
        // A bool variable keeps its payload as a double, which is how the source switch above
        // reads it back through val.
        case S_BOOL: v = VMS_MakeReal(src.i != 0 ? 1.0 : 0.0); v.kind = KIND_BOOL; break;
        case S_STRING: v.kind = KIND_STRING; v.pRefString = src.s; break;
        }
        out = VMS_Push(p, v);
        break;
    }
    case VMT_STRING: {
        RefString* s = nullptr;
        switch (src.cls) {
        // %g keeps six significant digits: 1234567.0 becomes "1.23457e+06".
        case S_DOUBLE: s = Formatted("%g", src.d); break;
        case S_FLOAT: s = Formatted("%g", static_cast<double>(src.f)); break;
        case S_INT: s = Formatted("%d", src.i); break;
        case S_LONG: s = Formatted("%lld", static_cast<long long>(src.l)); break;
        case S_BOOL: s = NewString(src.i != 0 ? "true" : "false"); break;
        case S_STRING: s = src.s; break;
        }
        out = VMS_Push(p, s);
        break;
    }
    default:
        VM_Error(ctx, "DoConv :: Execution Error");
        break;
    }
    // Comes last because the conversions above still read the text of src.s.
    if (src.cls == S_STRING && !keepsString && src.s != nullptr) RefStringRelease(src.s);
    return out;
}

VM_HANDLER(DoConvIntToVariable) {
    (void)word;
    (void)operand;
    (void)ctx;
    // Gives what DoConv gives for int to variable. Four bytes are popped and a 16-byte entry is
    // pushed, so sp ends 12 bytes lower.
    const int32_t v = VMS_Read<int32_t>(sp);
    return VMS_Push(sp + 4, VMS_MakeReal(v));
}
