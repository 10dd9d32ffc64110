/*
 * Turns script values into C++ numbers, pointers, bools, text and lookup keys. Two families do
 * this by different rules: the ZRGet getters accept a fixed set of kinds and name the running
 * built-in in their errors, while the RValue_To conversions parse strings with the C library and
 * reach into arrays. Both narrow reals through RealToInt64 and RealToInt32. Text is built by
 * RValue_AppendText, which recurses through arrays and can run script code for objects. Its stamps
 * and print path, and the ring of printed argument texts, are file-wide state shared by nested
 * calls.
 */
#include "value/rvalue_convert.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "value/abi/builtin.h"
#include "value/abi/runtime_error.h"
#include "foundation/crc32.h"
#include "foundation/memory_manager.h"
#include "value/rvalue_array.h"
#include "value/script_object.h"

ValueConvertLinks g_ValueConvertLinks = {nullptr, nullptr};

// ---------------------------------------------------------------------------
// Numbers

int64_t RealToInt64(double d)
{
    // NaN has to leave first: it fails both comparisons below and would reach the cast, which is
    // undefined for it.
    if (std::isnan(d)) return 0;
    // INT64_MAX has no exact double, so the test is against 2^63, the first double past the range.
    // The lower limit -2^63 is exact and still fits, which is why that test is a strict less-than.
    if (d >= 9223372036854775808.0) return INT64_MAX;
    if (d < -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(d);
}

int32_t RealToInt32(double d)
{
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775808.0) return INT32_MAX;
    if (d < -9223372036854775808.0) return INT32_MIN;
    // Goes through int64 and then unsigned types so that the high bits are dropped instead of
    // overflowing a direct cast: 4294967301.0 (2^32 + 5) gives 5, and 2147483648.0 gives
    // -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(d))));
}

float RealToFloat(double d)
{
    // Narrowing a finite double beyond float's range is undefined in C++.
    if (d > FLT_MAX) return INFINITY;
    if (d < -FLT_MAX) return -INFINITY;
    // NaN fails both range tests and arrives here, where the cast keeps it a NaN.
    return static_cast<float>(d);
}

// ---------------------------------------------------------------------------
// Kind names

const char* RValue_KindName(const RValue* v)
{
    // Only the masked kind bits are compared, so a kind word carrying other bits still finds its
    // name. Kinds without a case, the unset kind among them, read as "unknown".
    switch (v->kind & KIND_MASK) {
    case KIND_REAL: return "number";
    case KIND_STRING: return "string";
    case KIND_ARRAY: return "array";
    case KIND_PTR: return "ptr";
    case KIND_VEC3: return "vec3";
    case KIND_UNDEFINED: return "undefined";
    case KIND_OBJECT:
        return (v->pObj && v->pObj->m_kind == OBJECT_KIND_FUNCTION) ? "method" : "object";
    case KIND_INT32: return "int32";
    case KIND_VEC4: return "vec4";
    case KIND_VEC44: return "vec44";
    case KIND_INT64: return "int64";
    case KIND_ACCESSOR: return "accessor";
    case KIND_NULL: return "null";
    case KIND_BOOL: return "bool";
    case KIND_ITERATOR: return "iterator";
    default: return "unknown";
    }
}

// ---------------------------------------------------------------------------
// Text form

namespace {

// Goes up by one for each value printed and is not reset between texts. Arrays and objects are
// stamped with it, and a stamp at or above s_printStart means "already printed in this stretch".
uint32_t s_printCounter = 0;
// Nesting depth of RValue_AppendText; only the call that finds 0 here starts a new stretch.
uint32_t s_printDepth = 0;
uint32_t s_printStart = 0;

// Arrays whose rows are being printed right now. The stamps miss a cycle back
// to an enclosing array from an element after the first of a row; this path
// catches it, and also bounds the nesting.
constexpr int kMaxPrintNesting = 256;
const RValueArray* s_printPath[kMaxPrintNesting];
int s_printPathLength = 0;

struct TextOut {
    char** cursor;
    char** base;
    size_t* capacity;

    // Appends n bytes and a zero, growing the block to double its size or to just over the need,
    // whichever is larger. With capacity 16 and 10 bytes used, adding 10 needs 21 and gives 32,
    // while adding 40 needs 51 and gives 52. The source must not lie in the block itself, since
    // growing can move it before the copy.
    void Append(const char* s, size_t n)
    {
        // The used length is taken before the block can move, because *cursor points into the old
        // block and has to be rebuilt from an offset. A null base counts as empty.
        size_t used = *base ? size_t(*cursor - *base) : 0;
        size_t needed = used + n + 1;
        if (!*base || needed > *capacity) {
            size_t grown = *capacity * 2;
            if (grown < needed + 1) grown = needed + 1;
            char* block = static_cast<char*>(MM_REALLOC(*base, grown));
            if (!block) std::abort();
            *base = block;
            *capacity = grown;
            *cursor = block + used;
        }
        std::memcpy(*cursor, s, n);
        *cursor += n;
        **cursor = '\0';
    }
    void Append(const char* s) { Append(s, std::strlen(s)); }
};

// Integers and reals are formatted with to_chars: the same text as "%lld"
// and "%.2f" give, without the cost of printf.
template <typename T, typename... Format>
size_t NumberText(char* buf, T value, Format... format)
{
    // The last byte of the buffer is withheld from to_chars, which writes no terminator, so that
    // the zero below has room.
    auto r = std::to_chars(buf, buf + kRealTextBytes - 1, value, format...);
    *r.ptr = '\0';
    return size_t(r.ptr - buf);
}

template <typename T>
void AppendNumber(TextOut& out, T value)
{
    char buf[kRealTextBytes];
    out.Append(buf, NumberText(buf, value));
}

void AppendReal(TextOut& out, double d)
{
    char buf[kRealTextBytes];
    out.Append(buf, RValue_RealText(d, buf));
}

// Compares addresses only, so an equal but separate array is not taken for a cycle.
bool OnPrintPath(const RValueArray* a)
{
    for (int i = 0; i < s_printPathLength; ++i) {
        if (s_printPath[i] == a) return true;
    }
    return false;
}

// Prints each row in its own braces, followed by a comma: one row holding 1 and 2 gives "{ { 1,2
// },  }". A null array, one already printed in this stretch, one on the print path or one nested
// too deep gives only the outer braces.
void AppendArray(TextOut& out, RValueArray* a)
{
    out.Append("{ ");
    // Example of a cycle: array A holds 5 and then A itself. A is stamped 1 and the 5 takes count
    // 2, so before the second element the start moves to 2. The stamp 1 now looks old, and only
    // the path test stops A from being entered again.
    if (a && a->visitStamp < s_printStart && !OnPrintPath(a) && s_printPathLength < kMaxPrintNesting) {
        a->visitStamp = s_printCounter;
        s_printPath[s_printPathLength++] = a;
        // Counts are read afresh: an object's toString may write to the array.
        for (int32_t r = 0; r < a->rowCount; ++r) {
            out.Append("{ ");
            for (int32_t c = 0; c < a->rows[r].length; ++c) {
                if (c > 0) {
                    out.Append(",");
                    // Moves the start of the stretch forward so that an array met in an earlier
                    // element can be printed again. For a row holding B twice, with B holding 7, B
                    // is stamped 2 and the 7 takes count 3; the start becomes 3 and the second B
                    // prints in full.
                    s_printStart = s_printCounter;
                }
                RValue_AppendText(out.cursor, out.base, out.capacity, &a->rows[r].values[c]);
            }
            out.Append(" }, ");
        }
        --s_printPathLength;
    }
    out.Append(" }");
}

void AppendObject(TextOut& out, ZRObjectBase* obj)
{
    if (!obj) {
        out.Append("null");
        return;
    }
    // An object has no path entry, only its stamp, which is set before toString runs. A toString
    // that directly prints its own object therefore ends here with no text instead of recursing.
    if (obj->m_printStamp >= s_printStart) return;
    obj->m_printStamp = s_printCounter;
    if (!g_ValueConvertLinks.objectToString) return;
    // Set up by hand as undefined so that the checks below read a valid kind even if the link
    // leaves the result untouched.
    RValue result;
    result.v64 = 0;
    result.flags = 0;
    result.kind = KIND_UNDEFINED;
    if (g_ValueConvertLinks.objectToString(obj, &result) && (result.kind & KIND_MASK) == KIND_STRING) {
        if (const char* text = RValue_StringText(result)) out.Append(text);
    }
    // A result that is not a string prints nothing but may still own memory, so it is freed
    // whatever its kind.
    if (RValue_NeedsFree(result)) RValue_Free(&result);
}

}  // namespace

// Whole numbers inside the int64 range print as integers: 3.0 gives "3" and -0.0 gives "0".
// Everything else finite gets two decimals, so 2.5 gives "2.50", and 1e19, whole but too large for
// int64, gives "10000000000000000000.00". The range is tested before the cast because casting an
// outside value is undefined.
size_t RValue_RealText(double d, char* buf)
{
    const char* fixed = nullptr;
    if (std::isnan(d)) {
        fixed = "nan";
    } else if (std::isinf(d)) {
        fixed = d > 0 ? "inf" : "-inf";
    } else if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 &&
               static_cast<double>(static_cast<int64_t>(d)) == d) {
        return NumberText(buf, static_cast<int64_t>(d));
    } else {
        return NumberText(buf, d, std::chars_format::fixed, 2);
    }
    const size_t n = std::strlen(fixed);
    std::memcpy(buf, fixed, n + 1);
    return n;
}

void RValue_AppendText(char** cursor, char** base, size_t* capacity, const RValue* v)
{
    ++s_printCounter;
    // The outermost call sets the start to a count no earlier stamp has reached, which makes all
    // stamps of previous texts old without visiting the values that hold them.
    if (s_printDepth == 0) s_printStart = s_printCounter;
    ++s_printDepth;
    TextOut out{cursor, base, capacity};
    switch (v->kind & KIND_MASK) {
    case KIND_REAL:
        AppendReal(out, v->val);
        break;
    case KIND_STRING:
        if (const char* text = RValue_StringText(*v)) out.Append(text);
        break;
    case KIND_ARRAY:
        AppendArray(out, v->pArray);
        break;
    case KIND_PTR: {
        char buf[32];
        // The form of %p is chosen by the C library, so pointer text can differ between platforms.
        std::snprintf(buf, sizeof buf, "%p", v->ptr);
        out.Append(buf);
        break;
    }
    case KIND_UNDEFINED:
        out.Append("undefined");
        break;
    case KIND_OBJECT:
        AppendObject(out, v->pObj);
        break;
    case KIND_INT32:
        AppendNumber(out, v->v32);
        break;
    case KIND_INT64:
        AppendNumber(out, v->v64);
        break;
    case KIND_BOOL:
        out.Append(v->val != 0.0 ? "1" : "0");
        break;
    case KIND_UNSET:
        RuntimeError("STRING argument is unset");
        break;
    default:
        break;  // vec3, vec4, vec44, accessor, null, iterator print nothing
    }
    --s_printDepth;
}

// ---------------------------------------------------------------------------
// Argument getters

namespace {

const char* BuiltinName() { return CurrentBuiltinName ? CurrentBuiltinName : "<unknown>"; }

// The index is 0-based in the code and 1-based in the message, so index 0 is reported as argument
// 1.
void TypeError(const RValue* arg, int index, const char* expecting)
{
    RuntimeError("%s argument %d incorrect type (%s) expecting a %s", BuiltinName(), index + 1,
                 RValue_KindName(arg), expecting);
}

// A string or object argument through the script runtime's ToNumber; false
// when the runtime is not there to convert it.
bool ScriptToNumber(RValue* arg, double* out)
{
    // The returned bool tells only whether the link exists. The link's own status is not
    // consulted: a result that is not a real counts as 0.0 and the getter goes on without a type
    // error.
    if (!g_ValueConvertLinks.toNumber) return false;
    RValue result;
    result.val = 0.0;
    result.flags = 0;
    result.kind = KIND_REAL;
    g_ValueConvertLinks.toNumber(&result, arg);
    *out = (result.kind & KIND_MASK) == KIND_REAL ? result.val : 0.0;
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    return true;
}

// Texts printed for ZRGetString. The callers never free them and use them
// only during the built-in call, so each is kept until this many later texts
// have been printed, then its buffer is reused.
constexpr int kPrintedTexts = 256;
constexpr size_t kKeptCapacity = 1024;
char* s_printed[kPrintedTexts];
size_t s_printedCapacity[kPrintedTexts];
int s_printedNext = 0;

const char* PrintArgument(const RValue* arg)
{
    // The slot is claimed before printing because an object's toString can run script code that
    // calls ZRGetString again; the nested call then takes the next slot instead of overwriting
    // this one.
    int slot = s_printedNext;
    s_printedNext = (s_printedNext + 1) % kPrintedTexts;
    char*& base = s_printed[slot];
    // Both are references into the static arrays, so when RValue_AppendText moves or enlarges the
    // block, the slot records the new address and size.
    size_t& capacity = s_printedCapacity[slot];
    if (base && capacity > kKeptCapacity) {
        // A long text (a big array) is not kept alive for the next one.
        MM_FREE(base);
        base = nullptr;
    }
    if (!base) {
        capacity = 16;
        base = static_cast<char*>(MM_ALLOC(capacity));
        if (!base) std::abort();
    }
    // Clears the previous text, so a value that prints nothing yields an empty string and not the
    // slot's old content.
    base[0] = '\0';
    char* cursor = base;
    RValue_AppendText(&cursor, &base, &capacity, arg);
    return base;
}

// The argument as a 32-bit integer; `expecting` names the type in the error
// for any other kind.
int32_t GetInt32(RValue* args, int index, const char* expecting)
{
    RValue* a = &args[index];
    switch (a->kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_BOOL:
        return RealToInt32(a->val);
    case KIND_INT32:
        return a->v32;
    case KIND_INT64:
        // Keeps the low 32 bits, as RealToInt32 does for reals: 4294967301 gives 5.
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(a->v64)));
    case KIND_STRING:
    case KIND_OBJECT: {
        double d;
        if (ScriptToNumber(a, &d)) return RealToInt32(d);
        break;
    }
    default:
        break;
    }
    TypeError(a, index, expecting);
    return 0;
}

}  // namespace

int32_t ZRGetInt32Of(RValue* args, int index) { return GetInt32(args, index, "Number (ZRGI32)"); }

// The same bits as ZRGetInt32.
uint32_t ZRGetUint32(RValue* args, int index)
{
    // Negative and large numbers wrap instead of failing: -1 and 4294967295.0 both give
    // 4294967295. Callers that need a limit have to test the result.
    return static_cast<uint32_t>(GetInt32(args, index, "Number (ZRGU32)"));
}

int64_t ZRGetInt64(RValue* args, int index)
{
    RValue* a = &args[index];
    switch (a->kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_BOOL:
        return RealToInt64(a->val);
    case KIND_INT32:
        // Integers bypass double, so an int64 above 2^53 keeps all its digits here, while
        // ZRGetRealOf would round it.
        return a->v32;
    case KIND_INT64:
        return a->v64;
    case KIND_STRING:
    case KIND_OBJECT: {
        double d;
        if (ScriptToNumber(a, &d)) return RealToInt64(d);
        break;
    }
    default:
        break;
    }
    TypeError(a, index, "Number");
    return 0;
}

double ZRGetRealOf(RValue* args, int index)
{
    RValue* a = &args[index];
    switch (a->kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_BOOL:
        return a->val;
    case KIND_INT32:
        return a->v32;
    case KIND_INT64:
        return static_cast<double>(a->v64);
    case KIND_STRING:
    case KIND_OBJECT: {
        double d;
        if (ScriptToNumber(a, &d)) return d;
        break;
    }
    default:
        break;
    }
    TypeError(a, index, "Number (ZRGR)");
    return 0.0;
}

// Unlike ZRGetRealOf, this getter does not consult the script runtime: a string or object is a
// type error even when the toNumber link is installed. ZRGetBoolOf behaves the same way.
float ZRGetFloatOf(RValue* args, int index)
{
    RValue* a = &args[index];
    switch (a->kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_BOOL:
        return RealToFloat(a->val);
    case KIND_INT32:
        return static_cast<float>(a->v32);
    case KIND_INT64:
        return static_cast<float>(a->v64);
    default:
        break;
    }
    TypeError(a, index, "Number (ZRGF)");
    return 0.0f;
}

bool ZRGetBoolOf(RValue* args, int index)
{
    RValue* a = &args[index];
    switch (a->kind & KIND_MASK) {
    case KIND_REAL:
        // A real must exceed one half, so 0.5 and -1 are false. A bool only has to differ from
        // zero, and integers have to be positive.
        return a->val > 0.5;
    case KIND_BOOL:
        return a->val != 0.0;
    case KIND_INT32:
        return a->v32 > 0;
    case KIND_INT64:
        return a->v64 > 0;
    default:
        break;
    }
    TypeError(a, index, "Number (ZRGB)");
    return false;
}

intptr_t ZRGetPointerOrInt(RValue* args, int index)
{
    RValue* a = &args[index];
    switch (a->kind & KIND_MASK) {
    case KIND_REAL:
        return static_cast<intptr_t>(RealToInt64(a->val));
    case KIND_INT32:
        return a->v32;
    case KIND_INT64:
        return static_cast<intptr_t>(a->v64);
    case KIND_PTR:
        return reinterpret_cast<intptr_t>(a->ptr);
    default:
        break;
    }
    TypeError(a, index, "Number or Pointer");
    // The default here is -1, since 0 is what a null pointer argument gives.
    return -1;
}

void* ZRGetPointer(RValue* args, int index)
{
    RValue* a = &args[index];
    if ((a->kind & KIND_MASK) == KIND_PTR) return a->ptr;
    TypeError(a, index, "Pointer");
    return nullptr;
}

// Undefined, pointers and arrays are type errors here, although RValue_AppendText has a text for
// them. A string returns its own storage without a copy; the other accepted kinds take a slot of
// the ring.
const char* ZRGetString(RValue* args, int index)
{
    RValue* a = &args[index];
    switch (a->kind & KIND_MASK) {
    case KIND_STRING:
        return RValue_StringText(*a);
    case KIND_REAL:
    case KIND_BOOL:
    case KIND_OBJECT:
    case KIND_INT32:
    case KIND_INT64:
        return PrintArgument(a);
    default:
        break;
    }
    TypeError(a, index, "String (ZRGS)");
    return nullptr;
}

// ---------------------------------------------------------------------------
// Conversions of any value

namespace {

// An array converts through element [0,0]; a cycle of arrays at [0,0] would
// never reach anything else, so the walk is bounded.
constexpr int kMaxArrayHops = 256;

// Follows [0,0] from an array value to the first element that is not an
// array; null when the walk gives up.
RValue* ArrayScalar(RValue* v)
{
    for (int hop = 0; hop < kMaxArrayHops; ++hop) {
        // Each hop may change the array it passes through, as the element is fetched for writing;
        // this is why the conversions take a non-const value. An array whose [0,0] is an array
        // holding 7 takes two hops to reach the 7.
        v = Array_ElementForWrite(v, 0);
        if (!v || (v->kind & KIND_MASK) != KIND_ARRAY) return v;
    }
    return nullptr;
}

// Shared shape of the conversions: arrays are replaced by their element
// [0,0], unset and unlisted kinds raise "<NAME> argument is unset" or
// "<NAME> argument incorrect type %d".
template <typename T, typename Convert>
T ConvertValue(RValue* v, const char* name, Convert convert)
{
    if ((v->kind & KIND_MASK) == KIND_ARRAY) {
        RValue* e = ArrayScalar(v);
        if (!e) {
            RuntimeError("%s argument incorrect type %d", name, int(KIND_ARRAY));
            return T{};
        }
        v = e;
    }
    T result{};
    // The callback returns false only for a kind it has no case for. Text that does not parse is
    // still a success with value 0, so it raises no error.
    if (convert(v, &result)) return result;
    uint32_t kind = v->kind & KIND_MASK;
    if (kind == KIND_UNSET) {
        RuntimeError("%s argument is unset", name);
    } else {
        RuntimeError("%s argument incorrect type %d", name, int(kind));
    }
    return T{};
}

}  // namespace

double RValue_ToReal(RValue* v)
{
    return ConvertValue<double>(v, "REAL", [](RValue* x, double* out) {
        switch (x->kind & KIND_MASK) {
        case KIND_REAL:
        case KIND_BOOL: *out = x->val; return true;
        case KIND_STRING: {
            // atof stops at the first character it cannot use: "12abc" gives 12 and "abc" gives 0.
            // The getters differ, as they leave strings to the runtime's ToNumber.
            const char* t = RValue_StringText(*x);
            *out = t ? std::atof(t) : 0.0;
            return true;
        }
        case KIND_UNDEFINED: *out = 0.0; return true;
        case KIND_INT32: *out = x->v32; return true;
        case KIND_INT64: *out = static_cast<double>(x->v64); return true;
        default: return false;
        }
    });
}

int32_t RValue_ToInt32(RValue* v)
{
    return ConvertValue<int32_t>(v, "I32", [](RValue* x, int32_t* out) {
        switch (x->kind & KIND_MASK) {
        case KIND_REAL:
        case KIND_BOOL: *out = RealToInt32(x->val); return true;
        case KIND_STRING: {
            // Parsed as a decimal integer and not through double, so "12.9" gives 12 and "1e3"
            // gives 1, where RValue_ToReal gives 1000.
            const char* t = RValue_StringText(*x);
            *out = t ? static_cast<int32_t>(static_cast<uint32_t>(std::strtol(t, nullptr, 10))) : 0;
            return true;
        }
        case KIND_UNDEFINED: *out = 0; return true;
        case KIND_INT32: *out = x->v32; return true;
        case KIND_INT64:
        case KIND_PTR: *out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(x->v64))); return true;
        default: return false;
        }
    });
}

int64_t RValue_ToInt64(RValue* v)
{
    return ConvertValue<int64_t>(v, "I64", [](RValue* x, int64_t* out) {
        switch (x->kind & KIND_MASK) {
        case KIND_REAL:
        case KIND_BOOL: *out = RealToInt64(x->val); return true;
        case KIND_STRING: {
            const char* t = RValue_StringText(*x);
            *out = t ? std::strtoll(t, nullptr, 10) : 0;
            return true;
        }
        case KIND_UNDEFINED: *out = 0; return true;
        case KIND_INT32: *out = x->v32; return true;
        case KIND_INT64:
        case KIND_PTR: *out = x->v64; return true;
        default: return false;
        }
    });
}

intptr_t RValue_ToPointer(RValue* v)
{
    return ConvertValue<intptr_t>(v, "PTR", [](RValue* x, intptr_t* out) {
        switch (x->kind & KIND_MASK) {
        case KIND_REAL:
        case KIND_BOOL: *out = static_cast<intptr_t>(RealToInt64(x->val)); return true;
        case KIND_STRING: {
            // Text is read as hexadecimal here, with or without "0x": "10" gives 16, while the
            // other integer conversions read it as ten.
            const char* t = RValue_StringText(*x);
            *out = t ? static_cast<intptr_t>(std::strtoll(t, nullptr, 16)) : 0;
            return true;
        }
        case KIND_UNDEFINED: *out = 0; return true;
        case KIND_INT32: *out = x->v32; return true;
        case KIND_INT64:
        case KIND_PTR:
        case KIND_OBJECT: *out = static_cast<intptr_t>(x->v64); return true;
        default: return false;
        }
    });
}

bool RValue_ToBool(RValue* v)
{
    return ConvertValue<bool>(v, "bool", [](RValue* x, bool* out) {
        switch (x->kind & KIND_MASK) {
        case KIND_REAL:
        // Bools and reals share the one-half threshold here. Strings are judged by their number,
        // so "1" is true but the word "true" parses as 0 and is false.
        case KIND_BOOL: *out = x->val > 0.5; return true;
        case KIND_STRING: {
            const char* t = RValue_StringText(*x);
            *out = t ? std::atof(t) > 0.5 : false;
            return true;
        }
        case KIND_UNDEFINED: *out = false; return true;
        case KIND_INT32: *out = x->v32 > 0; return true;
        case KIND_INT64: *out = x->v64 > 0; return true;
        case KIND_PTR: *out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(x->v64))) > 0; return true;
        default: return false;
        }
    });
}

// Different values can share a key, so a match does not prove equality: 1.2 and 1.9 are both
// truncated to 1. An array's key is the address of its row block, so two arrays with equal
// contents but separate blocks have different keys.
uint32_t RValue_ToHash(const RValue* v)
{
    switch (v->kind & KIND_MASK) {
    case KIND_REAL:
        return static_cast<uint32_t>(RealToInt32(v->val));
    case KIND_STRING:
        return v->pRefString ? CRC32_String(v->pRefString->text) : 0;
    case KIND_ARRAY:
        return v->pArray ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(v->pArray->rows)) : 0;
    case KIND_UNDEFINED:
        return 0;
    case KIND_UNSET:
        RuntimeError("HASH argument is unset");
        // Reached when RuntimeError returns; the low payload bits then serve as the key, as for
        // the kinds without a case.
        return static_cast<uint32_t>(static_cast<uint64_t>(v->v64));
    default:
        return static_cast<uint32_t>(static_cast<uint64_t>(v->v64));
    }
}
