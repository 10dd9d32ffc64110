/*
 * Converts script values between their number, string, boolean, primitive and object forms, and
 * builds equality, ordering and instance tests on those conversions. An object operand goes
 * through F_JS_ToPrimitive to JS_Object_DefaultValue, which calls the object's own valueOf or
 * toString, so converting an object can run script and throw. Status codes carry the outcome:
 * JS_THROWN passes upwards as it is, while JS_FAILED lets the caller choose the error to raise.
 * The wrapper builders read their prototypes from g_JS, so those must be set before a number or
 * boolean is wrapped, and g_JSUnwinding reports a throw from builders that return void.
 */
#include "value/script/conversions.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utf8proc.h>

#include "value/abi/runtime_error.h"
#include "value/garbage_collector.h"
#include "value/rvalue_convert.h"
#include "value/script/exceptions.h"
#include "value/script/properties.h"
#include "value/script/runtime_state.h"
#include "value/script/string_object.h"
#include "value/script/string_utf16.h"
#include "value/script_object.h"

namespace {

// Common blanks are settled first, and other code points up to 0xA0, as well as values outside
// Unicode, are rejected before the category lookup. Above that range the category decides: U+3000
// is a space separator and U+FEFF a format character, so both count as white space.
bool IsWhiteSpace(int32_t cp)
{
    if ((cp >= 9 && cp <= 13) || cp == 32 || cp == 0xA0 || cp == 0x2028) return true;
    if (cp <= 0xA0 || cp > 0x10FFFF) return false;
    switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
        return true;
    default:
        return false;
    }
}

// Steps by whole decoded characters, since a blank such as U+3000 takes several bytes. Returns end
// when only white space is left, which JS_StringToNumber uses to spot blank input and to check
// that nothing follows the number.
const uint8_t* SkipWhiteSpace(const uint8_t* p, const uint8_t* end)
{
    while (p < end) {
        int32_t n;
        const int32_t cp = JS_Utf8Decode(p, end, &n);
        if (!IsWhiteSpace(cp)) break;
        p += n;
    }
    return p;
}

// Returns -1 for a character that is no hex digit, so callers can use the sign as the test for the
// end of the digits.
int HexDigit(uint8_t c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool StartsWith(const uint8_t* p, const uint8_t* end, const char* word)
{
    const size_t n = std::strlen(word);
    // The length test must come first, because it keeps memcmp from reading past end.
    return static_cast<size_t>(end - p) >= n && std::memcmp(p, word, n) == 0;
}

bool IsNumberLike(uint32_t kind)
{
    return kind == KIND_REAL || kind == KIND_INT32 || kind == KIND_INT64 || kind == KIND_BOOL;
}

// The default branch reads val whatever the kind, so callers check for a numeric or boolean kind
// first. An int64 beyond 2^53 may be rounded when it becomes a double.
double NumberOf(const RValue& v)
{
    switch (RValue_Kind(v)) {
    case KIND_INT32: return v.v32;
    case KIND_INT64: return static_cast<double>(v.v64);
    default: return v.val;
    }
}

// KIND_UNSET is not in the list, so callers that can meet an unset value test for it separately.
bool IsPrimitiveKind(uint32_t kind)
{
    switch (kind) {
    case KIND_REAL:
    case KIND_STRING:
    case KIND_UNDEFINED:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_NULL:
    case KIND_BOOL:
        return true;
    default:
        return false;
    }
}

bool TextEquals(const RValue& a, const RValue& b)
{
    return std::strcmp(JSV_Text(a), JSV_Text(b)) == 0;
}

// Starts from a plain object and replaces its class name and prototype. The wrapped value itself
// is added by the caller.
ZRObjectBase* NewWrapper(const char* className, ZRObjectBase* prototype)
{
    ZRObjectBase* obj = JS_NewPlainObject();
    obj->m_pClassName = className;
    obj->m_pPrototype = prototype;
    return obj;
}

}  // namespace

// ------------------------------------------------------------- ToNumber

double JS_StringToNumber(const char* text)
{
    // A null text counts as zero, as does one that is empty or all white space.
    if (text == nullptr) return 0;
    const auto* start = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* end = start + std::strlen(text);
    const uint8_t* p = SkipWhiteSpace(start, end);
    if (p == end) return 0;
    double value = 0;
    if (p[0] == '0' && end - p >= 2 && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        if (p == end) return 0;
        if (HexDigit(*p) < 0) return JS_NaN();
        uint32_t acc = 0;
        while (p < end && HexDigit(*p) >= 0) acc = acc * 16u + static_cast<uint32_t>(HexDigit(*p++));
        value = static_cast<int32_t>(acc);
    } else if (StartsWith(p, end, "+Infinity")) {
        value = INFINITY;
        p += 9;
    } else if (StartsWith(p, end, "-Infinity")) {
        value = -INFINITY;
        p += 9;
    } else if (StartsWith(p, end, "Infinity")) {
        value = INFINITY;
        // The signed and unsigned spellings are matched before strtod is tried, and p moves past
        // the word so that the check for trailing text still applies: "Infinity " is accepted,
        // "Infinityx" is not.
        p += 8;
    } else if (*p == '+' || *p == '-' || *p == '.' || (*p >= '0' && *p <= '9')) {
        char* stop = nullptr;
        value = std::strtod(reinterpret_cast<const char*>(p), &stop);
        // Nothing was consumed, as with a lone "+" or ".", so the text holds no number.
        if (reinterpret_cast<const uint8_t*>(stop) == p) return JS_NaN();
        p = reinterpret_cast<const uint8_t*>(stop);
    } else {
        return JS_NaN();
    }
    p = SkipWhiteSpace(p, end);
    // Only white space may follow the number: "12 " gives 12, while "12px" leaves p at the "p" and
    // gives NaN.
    return p == end ? value : JS_NaN();
}

// The result is a real whenever a conversion takes place. Boolean values keep their number in val
// and so share the branch for reals.
int JS_ToNumber(RValue* result, const RValue& value)
{
    switch (RValue_Kind(value)) {
    case KIND_REAL:
    case KIND_BOOL:
        *result = JSV_Real(value.val);
        return JS_OK;
    case KIND_INT32:
    case KIND_INT64:
        *result = JSV_Real(NumberOf(value));
        return JS_OK;
    case KIND_NULL:
        *result = JSV_Real(0);
        return JS_OK;
    case KIND_UNDEFINED:
        *result = JSV_Real(JS_NaN());
        return JS_OK;
    case KIND_STRING:
        *result = JSV_Real(JS_StringToNumber(RValue_StringText(value)));
        return JS_OK;
    case KIND_OBJECT: {
        RValue primitive = JSV_Undefined();
        // Hint 0 asks for valueOf before toString. A successful call yields a primitive, so the
        // recursion below goes one level deep, and the temporary is released afterwards because
        // this function owns it.
        const int status = F_JS_ToPrimitive(&primitive, value, 0);
        if (status != JS_OK) return status;
        const int inner = JS_ToNumber(result, primitive);
        JSV_Release(&primitive);
        return inner;
    }
    default:
        return JS_OK;
    }
}

// ------------------------------------------------------------- ToString

const char* JS_NumberToText(double d, char* buffer)
{
    // The caller supplies the buffer. The longest layout is 24 characters, for a sign, 17 digits,
    // a point and a three-digit exponent, plus the terminator; the 64 bytes in JS_ToString cover
    // that.
    if (std::isnan(d)) return std::strcpy(buffer, "NaN");
    if (std::isinf(d)) return std::strcpy(buffer, d > 0 ? "Infinity" : "-Infinity");
    // Negative zero compares equal to 0 as well, so it is written without a sign.
    if (d == 0) return std::strcpy(buffer, "0");
    // Shortest round-trip digits and exponent, laid out as g_fmt lays them.
    char sci[40];
    const auto r = std::to_chars(sci, sci + sizeof sci, std::fabs(d), std::chars_format::scientific);
    *r.ptr = '\0';
    char digits[24];
    int32_t n = 0;
    const char* s = sci;
    // Gathers the digits without the point and stops at the exponent. For 1234.5 the text is
    // "1.2345e+03", which leaves digits "12345" and n = 5.
    for (; *s != 'e' && *s != '\0'; ++s) {
        if (*s >= '0' && *s <= '9' && n < 23) digits[n++] = *s;
    }
    digits[n] = '\0';
    const int32_t exponent = *s == 'e' ? std::atoi(s + 1) : 0;
    // decpt is the position of the decimal point counted from the first digit. For 1234.5 the
    // exponent is 3, so decpt is 4 and the point falls after "1234".
    int32_t decpt = exponent + 1;
    char* b = buffer;
    if (d < 0) *b++ = '-';
    // Very small numbers, and those needing more than five padding zeros, take exponent form.
    // 0.0001 has decpt -3 and stays plain, while 0.00001 has -4 and becomes "1e-05". 100000 has n
    // = 1 and decpt 6 and stays plain, while 1000000 has 7 and becomes "1e+06".
    if (decpt <= -4 || decpt > n + 5) {
        *b++ = digits[0];
        if (n > 1) {
            *b++ = '.';
            std::memcpy(b, digits + 1, static_cast<size_t>(n - 1));
            b += n - 1;
        }
        *b++ = 'e';
        int32_t e = decpt - 1;
        *b++ = e < 0 ? '-' : '+';
        if (e < 0) e = -e;
        // Pads the exponent to at least two digits, so 5 is written as "05".
        if (e < 10) *b++ = '0';
        b += std::snprintf(b, 8, "%d", e);
        *b = '\0';
    } else if (decpt <= 0) {
        *b++ = '0';
        *b++ = '.';
        // Adds one zero for each place between the point and the first digit: 0.001 has decpt -2,
        // which gives "0.00" and then the digit "1".
        for (; decpt < 0; ++decpt) *b++ = '0';
        std::memcpy(b, digits, static_cast<size_t>(n));
        b[n] = '\0';
    } else {
        for (int32_t i = 0; i < n; ++i) {
            *b++ = digits[i];
            // The point goes in when the integer digits are used up, and only if more digits
            // follow, so a whole number never ends in a point.
            if (--decpt == 0 && i + 1 < n) *b++ = '.';
        }
        // Fills the integer places that the digits do not reach: 1200 has digits "12" and decpt 4,
        // so two zeros remain to be written.
        for (; decpt > 0; --decpt) *b++ = '0';
        *b = '\0';
    }
    return buffer;
}

// Integers are formatted through a double by the same routine as reals, so equal values give equal
// text. A kind not listed here yields a marker string and still reports success.
int JS_ToString(RValue* result, const RValue& value)
{
    char buffer[64];
    switch (RValue_Kind(value)) {
    case KIND_REAL:
    case KIND_INT32:
    case KIND_INT64:
        *result = JSV_String(JS_NumberToText(NumberOf(value), buffer));
        return JS_OK;
    case KIND_STRING:
        ValueCopy(result, &value);
        // The copy brings the source's flags along; they are cleared because the result is a fresh
        // value. The next step replaces a missing string reference with an empty string, so a
        // caller always gets a string object to work with.
        result->flags = 0;
        if (result->pRefString == nullptr) RValue_MakeString(result, "");
        return JS_OK;
    case KIND_UNDEFINED:
        *result = JSV_String("undefined");
        return JS_OK;
    case KIND_NULL:
        *result = JSV_String("null");
        return JS_OK;
    case KIND_BOOL:
        *result = JSV_String(value.val != 0 ? "true" : "false");
        return JS_OK;
    case KIND_OBJECT: {
        RValue primitive = JSV_Undefined();
        // Hint 1 asks for toString before valueOf, the reverse of JS_ToNumber. An object offering
        // both can therefore give unrelated text and number forms.
        const int status = F_JS_ToPrimitive(&primitive, value, 1);
        if (status != JS_OK) return status;
        const int inner = JS_ToString(result, primitive);
        JSV_Release(&primitive);
        return inner == JS_OK ? JS_OK : JS_FAILED;
    }
    default:
        *result = JSV_String("[[unknown]]");
        return JS_OK;
    }
}

// ------------------------------------------------------------- integers

double JS_RealToInt32(double n)
{
    if (std::isnan(n) || std::isinf(n) || n == 0) return 0;
    if (std::fabs(n) < 2147483648.0) return std::trunc(n);
    return 2147483648.0;
}

// Keeps the low 32 bits of the 64-bit integer, so values wrap rather than clamp: an integer of -1
// becomes 4294967295. NaN, infinities and zero are answered first and never reach the integer
// conversion.
uint32_t JS_RealToUint32(double n)
{
    if (std::isnan(n) || std::isinf(n) || n == 0) return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(RealToInt64(n)));
}

// The outcome is still a real value that holds an integer, not a KIND_INT32. On failure the
// caller's result is left unwritten.
int JS_ToInt32(RValue* result, const RValue& value)
{
    RValue n = JSV_Real(0);
    const int status = JS_ToNumber(&n, value);
    if (status != JS_OK) return status;
    *result = JSV_Real(JS_RealToInt32(n.val));
    return JS_OK;
}

int JS_ToUint32(RValue* result, const RValue& value)
{
    RValue n = JSV_Real(0);
    const int status = JS_ToNumber(&n, value);
    if (status != JS_OK) return status;
    *result = JSV_Real(JS_RealToUint32(n.val));
    return JS_OK;
}

// Floors the magnitude and then restores the sign, which rounds towards zero: -2.5 gives -2.
// Magnitudes are capped at 2^31, so 5e9 gives 2147483648. Infinities and both zeros pass through
// unchanged, and NaN becomes 0.
int JS_ToInteger(RValue* result, const RValue& value)
{
    RValue n = JSV_Real(0);
    const int status = JS_ToNumber(&n, value);
    if (status != JS_OK) return status;
    const double d = n.val;
    if (std::isnan(d)) {
        *result = JSV_Real(0);
    } else if (std::isinf(d) || d == 0) {
        *result = JSV_Real(d);
    } else {
        const double magnitude = std::fabs(d) >= 2147483648.0 ? 2147483648.0 : std::floor(std::fabs(d));
        *result = JSV_Real(d < 0 ? -magnitude : magnitude);
    }
    return JS_OK;
}

// All exponent bits set marks an infinity or a NaN in a double. The kind is not examined, so the
// value must be one that keeps its number in val.
bool JS_IsNonFinite(const RValue& value)
{
    uint64_t bits;
    std::memcpy(&bits, &value.val, sizeof bits);
    return (bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull;
}

// ------------------------------------------------------------- ToBoolean

bool JS_ToBoolean(const RValue& value)
{
    switch (RValue_Kind(value)) {
    case KIND_REAL:
        return value.val != 0 && !std::isnan(value.val);
    case KIND_INT32:
        return value.v32 != 0;
    case KIND_INT64:
        return value.v64 != 0;
    case KIND_STRING: {
        const char* t = RValue_StringText(value);
        // Only the empty string is false by this rule; "0" and "false" are both true.
        return t != nullptr && t[0] != '\0';
    }
    case KIND_UNDEFINED:
    case KIND_NULL:
        return false;
    case KIND_OBJECT:
        // Objects are true whatever they wrap, so a Boolean object made from false still counts as
        // true.
        return true;
    case KIND_BOOL:
        return value.val != 0;
    default:
        RuntimeError("unhandled type (%d) for JS_ToBoolean", static_cast<int>(RValue_Kind(value)));
        return false;
    }
}

// Primitives and unset values answer false quietly; a kind outside the known set is reported as a
// runtime error.
bool JS_IsCallable(const RValue& value)
{
    const uint32_t kind = RValue_Kind(value);
    if (IsPrimitiveKind(kind) || kind == KIND_UNSET) return false;
    if (kind == KIND_OBJECT) return value.pObj != nullptr && value.pObj->m_kind == OBJECT_KIND_FUNCTION;
    RuntimeError("unhandled type for JS_IsCallable %d", static_cast<int>(kind));
    return false;
}

// ------------------------------------------------------------- ToPrimitive

int JS_Object_DefaultValue(ZRObjectBase* obj, RValue* result, int hint)
{
    // The hint only settles which method is tried first; the other remains the fallback. The first
    // one to return a primitive wins, and JS_FAILED means neither did, with no exception raised
    // here for that.
    const char* order[2];
    if (hint == 0) {
        order[0] = "valueOf";
        order[1] = "toString";
    } else if (hint == 1) {
        order[0] = "toString";
        order[1] = "valueOf";
    } else {
        RuntimeError("unhandled type for JS_Object_DefaultValue");
        return JS_FAILED;
    }
    for (const char* name : order) {
        RValue method = JSV_Unset();
        int status = JS_Get(obj, &method, name);
        if (status != JS_OK) return status;
        const uint32_t kind = RValue_Kind(method);
        if (kind == KIND_OBJECT && method.pObj != nullptr && method.pObj->m_kind == OBJECT_KIND_FUNCTION) {
            RValue called = JSV_Undefined();
            // The called method is script and may trigger a collection, so obj is rooted for the
            // length of the call. Push and pop must stay paired around it.
            GCRoots_Push(obj);
            status = JS_CallFunction(obj, &called, static_cast<CScriptRef*>(method.pObj), 0, nullptr);
            GCRoots_Pop();
            JSV_Release(&method);
            if (status == JS_THROWN) {
                JSV_Release(&called);
                return JS_THROWN;
            }
            // Ownership of the returned value moves to result here, so it is not released. A
            // method that returns an object is ignored: its value is released and the next name is
            // tried.
            if (IsPrimitiveKind(RValue_Kind(called))) {
                *result = called;
                return JS_OK;
            }
            JSV_Release(&called);
            continue;
        }
        if (!IsPrimitiveKind(kind) && kind != KIND_OBJECT && kind != KIND_UNSET) {
            RuntimeError("unhandled type for JS_IsCallable %d", static_cast<int>(kind));
        }
        JSV_Release(&method);
    }
    return JS_FAILED;
}

// Primitives are copied through unchanged whatever the hint. For objects, hint 1 puts toString
// first and hints 0, 7 and 10 put valueOf first; with another hint, Date objects prefer toString
// and the rest valueOf.
int F_JS_ToPrimitive(RValue* result, const RValue& value, int hint)
{
    const uint32_t kind = RValue_Kind(value);
    if (IsPrimitiveKind(kind)) {
        ValueCopy(result, &value);
        return JS_OK;
    }
    if (kind == KIND_OBJECT) {
        // An object value with no object behind it is treated as null and succeeds, so JS_ToNumber
        // turns it into 0.
        if (value.pObj == nullptr) {
            *result = JSV_Null();
            return JS_OK;
        }
        int wanted = 1;
        if (hint == 1) {
            wanted = 1;
        } else if (hint == 0 || hint == 7 || hint == 10) {
            wanted = 0;
        } else {
            wanted = JS_HasClass(value.pObj, "Date") ? 1 : 0;
        }
        return JS_Object_DefaultValue(value.pObj, result, wanted);
    }
    RuntimeError("unhandled type for F_JS_ToPrimitive (%d)", static_cast<int>(kind));
    return JS_FAILED;
}

// ------------------------------------------------------------- ToObject

void NewNumberObject(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The preset stands when there is no argument, so an empty call wraps 0.
    RValue n = JSV_Real(0);
    if (argc > 0) JS_ToNumber(&n, args[0]);
    ZRObjectBase* obj = NewWrapper("Number", g_JS.numberPrototype);
    AddRealProperty(obj, "[[PrimitiveValue]]", RValue_Kind(n) == KIND_REAL ? n.val : 0, 0);
    // The old result is released only once the new object is complete, then overwritten.
    JSV_Release(&result);
    result = JSV_Object(obj);
}

void NewBooleanObject(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const bool b = argc > 0 ? JS_ToBoolean(args[0]) : false;
    ZRObjectBase* obj = NewWrapper("Boolean", g_JS.booleanPrototype);
    // Building the properties and the holder allocates while nothing else refers to obj yet, so it
    // is rooted until the slot has been filled. An early return added in between would leave the
    // root list unbalanced.
    GCRoots_Push(obj);
    AddBoolProperty(obj, "[[PrimitiveValue]]", b, 0);
    ZRObjectBase* holder = JS_NewPlainObject();
    AddObjectProperty(holder, "constructor", obj, JS_ATTR_METHOD);
    // Slot 0 receives an object whose constructor property points back at the wrapper. The slot's
    // earlier value is released first so that overwriting it does not lose a reference.
    RValue* slot = JS_InternalSlotForWrite(obj, 0);
    JSV_Release(slot);
    *slot = JSV_Object(holder, JS_ATTR_METHOD);
    GCRoots_Pop();
    JSV_Release(&result);
    result = JSV_Object(obj);
}

void NewStringObject(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue text = JSV_Undefined();
    if (argc > 0) {
        const int status = JS_ToString(&text, args[0]);
        // An exception is already pending, so a second one must not replace it; only the plain
        // failure below raises a TypeError. In both cases result stays untouched.
        if (status == JS_THROWN) return;
        if (status != JS_OK) {
            JS_ThrowTypeError("Could not convert argument to a string in new String");
            return;
        }
    } else {
        text = JSV_String("");
    }
    ZRObjectBase* obj = JS_NewStringWrapper(text);
    JSV_Release(&text);
    JSV_Release(&result);
    result = JSV_Object(obj);
}

// Wraps numbers, strings and booleans in new objects and hands an existing object back as itself,
// so identity is kept. Undefined, null and an empty object pointer return JS_FAILED without
// throwing, which leaves the error to the caller.
int F_JS_ToObject(RValue* result, const RValue& value)
{
    RValue made = JSV_Undefined();
    switch (RValue_Kind(value)) {
    case KIND_REAL:
    case KIND_INT32:
    case KIND_INT64: {
        RValue n = JSV_Real(NumberOf(value));
        NewNumberObject(made, nullptr, nullptr, 1, &n);
        break;
    }
    case KIND_STRING: {
        RValue copy = value;
        NewStringObject(made, nullptr, nullptr, 1, &copy);
        // NewStringObject returns nothing, so the global unwinding flag is the way to learn that
        // it threw.
        if (g_JSUnwinding) return JS_THROWN;
        break;
    }
    case KIND_OBJECT:
        if (value.pObj == nullptr) return JS_FAILED;
        *result = JSV_Object(value.pObj);
        return JS_OK;
    case KIND_BOOL: {
        RValue copy = value;
        NewBooleanObject(made, nullptr, nullptr, 1, &copy);
        break;
    }
    case KIND_UNDEFINED:
    case KIND_NULL:
        return JS_FAILED;
    default:
        RuntimeError("unhandled type (%d) for F_JS_ToObject", static_cast<int>(RValue_Kind(value)));
        return JS_FAILED;
    }
    *result = made;
    return JS_OK;
}

// Differs from F_JS_ToObject in switching on the raw kind field and in listing no int64 case, so
// such a value ends in the runtime error branch.
int JS_ToObjectForConstructor(RValue* result, const RValue& value)
{
    RValue made = JSV_Undefined();
    RValue copy = value;
    switch (value.kind) {
    case KIND_REAL:
    case KIND_INT32:
        copy = JSV_Real(NumberOf(value));
        NewNumberObject(made, nullptr, nullptr, 1, &copy);
        break;
    case KIND_STRING:
        NewStringObject(made, nullptr, nullptr, 1, &copy);
        if (g_JSUnwinding) return JS_THROWN;
        break;
    case KIND_BOOL:
        NewBooleanObject(made, nullptr, nullptr, 1, &copy);
        break;
    case KIND_OBJECT:
        if (value.pObj == nullptr) return JS_FAILED;
        made = JSV_Object(value.pObj);
        break;
    case KIND_UNDEFINED:
    case KIND_NULL:
        return JS_FAILED;
    default:
        RuntimeError("Calling ToObject on an unhandled type %d", static_cast<int>(value.kind));
        return JS_FAILED;
    }
    *result = made;
    return JS_OK;
}

// ------------------------------------------------------------- equality

bool JS_KindsDiffer(uint32_t a, uint32_t b) { return a != b && !(IsNumberLike(a) && IsNumberLike(b)); }

// Differing numeric kinds may still be equal, since both sides are compared as doubles: int32 5
// equals real 5.0. NaN equals nothing, itself included, and objects are equal only when they are
// the same object.
bool JS_StrictEquals(const RValue& x, const RValue& y)
{
    const uint32_t kx = RValue_Kind(x);
    const uint32_t ky = RValue_Kind(y);
    if (JS_KindsDiffer(kx, ky)) return false;
    switch (kx) {
    case KIND_REAL:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL: {
        const double a = NumberOf(x);
        const double b = NumberOf(y);
        if (std::isnan(a) || std::isnan(b)) return false;
        return a == b;
    }
    case KIND_UNDEFINED:
    case KIND_NULL:
        return true;
    case KIND_STRING:
        return TextEquals(x, y);
    case KIND_OBJECT:
        return x.pObj == y.pObj;
    default:
        return false;
    }
}

// Stricter than JS_StrictEquals because the kinds must match exactly: int32 1 and real 1.0 are
// different here.
bool JS_SameKindEquals(const RValue& x, const RValue& y)
{
    const uint32_t kx = RValue_Kind(x);
    if (kx != RValue_Kind(y)) return false;
    switch (kx) {
    case KIND_REAL:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL:
        return NumberOf(x) == NumberOf(y);
    case KIND_STRING:
        return TextEquals(x, y);
    case KIND_UNDEFINED:
    case KIND_NULL:
        return true;
    case KIND_OBJECT:
        return x.pObj == y.pObj;
    default:
        return false;
    }
}

namespace {

// Folds both integer kinds into reals, so JS_LooseEquals has a single number kind to deal with.
RValue Normalised(const RValue& v)
{
    const uint32_t k = RValue_Kind(v);
    if (k == KIND_INT32 || k == KIND_INT64) return JSV_Real(NumberOf(v));
    return v;
}

// Writes only val and leaves the kind alone, so the caller must pass a result that already has the
// kind it wants.
void SetTruth(RValue* result, bool b) { result->val = b ? 1.0 : 0.0; }

}  // namespace

// Each mixed pair converts one side and calls itself again until the kinds match or no rule
// applies. For true == "1", the boolean becomes 1, then the string becomes 1, and two reals
// compare equal.
int JS_LooseEquals(RValue* result, const RValue& xIn, const RValue& yIn)
{
    const RValue x = Normalised(xIn);
    const RValue y = Normalised(yIn);
    const uint32_t kx = RValue_Kind(x);
    const uint32_t ky = RValue_Kind(y);
    if (kx == ky) {
        switch (kx) {
        case KIND_REAL:
            SetTruth(result, !std::isnan(x.val) && !std::isnan(y.val) && x.val == y.val);
            break;
        case KIND_STRING:
            SetTruth(result, TextEquals(x, y));
            break;
        case KIND_UNDEFINED:
        case KIND_NULL:
            SetTruth(result, true);
            break;
        case KIND_OBJECT:
            SetTruth(result, x.pObj == y.pObj);
            break;
        case KIND_BOOL:
            SetTruth(result, x.val == y.val);
            break;
        default:
            SetTruth(result, false);
            break;
        }
        return JS_OK;
    }
    if ((kx == KIND_UNDEFINED && ky == KIND_NULL) || (kx == KIND_NULL && ky == KIND_UNDEFINED)) {
        SetTruth(result, true);
        return JS_OK;
    }
    // Converts the chosen side to a number and compares again. The operands keep their places, and
    // a conversion that fails without an exception becomes a TypeError with the given message.
    auto compareNumber = [&](const RValue& left, const RValue& right, bool convertRight, const char* message) -> int {
        RValue n = JSV_Real(0);
        const int status = JS_ToNumber(&n, convertRight ? right : left);
        if (status == JS_THROWN) return JS_THROWN;
        if (status != JS_OK) {
            JS_ThrowTypeError(message);
            return JS_THROWN;
        }
        return convertRight ? JS_LooseEquals(result, left, n) : JS_LooseEquals(result, n, right);
    };
    if (kx == KIND_REAL && ky == KIND_STRING)
        return compareNumber(x, y, true, "Failed to convert right-hand-side of == to a number.");
    if (kx == KIND_STRING && ky == KIND_REAL)
        return compareNumber(x, y, false, "Failed to convert left-hand-side of == to a number.");
    // Booleans are turned into numbers before the object rules are reached, so an object compared
    // with true is then compared with 1.
    if (kx == KIND_BOOL) return compareNumber(x, y, false, "Failed to convert left-hand-side of == to a number.");
    if (ky == KIND_BOOL) return compareNumber(x, y, true, "Failed to convert right-hand-side of == to a number.");
    if ((kx == KIND_REAL || kx == KIND_STRING) && ky == KIND_OBJECT) {
        RValue p = JSV_Undefined();
        // Hint 0 is used even when the other side is a string, so valueOf is tried before
        // toString. The primitive is owned here and released after the nested comparison.
        const int status = F_JS_ToPrimitive(&p, y, 0);
        if (status == JS_THROWN) return JS_THROWN;
        if (status != JS_OK) {
            JS_ThrowTypeError("Failed to convert right-hand-side of == to a primitive.");
            return JS_THROWN;
        }
        const int inner = JS_LooseEquals(result, x, p);
        JSV_Release(&p);
        return inner;
    }
    if (kx == KIND_OBJECT && (ky == KIND_REAL || ky == KIND_STRING)) {
        RValue p = JSV_Undefined();
        int status = F_JS_ToPrimitive(&p, x, 0);
        if (status == JS_FAILED) status = F_JS_ToPrimitive(&p, x, 0);
        if (status == JS_THROWN) return JS_THROWN;
        if (status != JS_OK) {
            JS_ThrowTypeError("Failed to convert left-hand-side of == to a primitive.");
            return JS_THROWN;
        }
        const int inner = JS_LooseEquals(result, p, y);
        JSV_Release(&p);
        return inner;
    }
    // Pairs with no conversion rule are unequal, such as null against 0 or undefined against an
    // object.
    SetTruth(result, false);
    return JS_OK;
}

// ------------------------------------------------------------- less-than

void Utf8Iterator_Init(Utf8Iterator* it, const char* text, int32_t length)
{
    // The text is borrowed, not copied, so it must outlive the iterator. The length counts bytes,
    // not characters.
    it->start = reinterpret_cast<const uint8_t*>(text);
    it->position = it->start;
    it->length = length;
}

int32_t Utf8Iterator_Next(Utf8Iterator* it)
{
    const uint8_t* end = it->start + it->length;
    // The end marker -1 is below every code point, so in JS_LessThan a text that runs out first
    // sorts first.
    if (it->position >= end) return -1;
    int32_t n;
    const int32_t cp = JS_Utf8Decode(it->position, end, &n);
    it->position += n;
    return cp;
}

// Two strings are compared as text and everything else as numbers: "10" < "9" is true because "1"
// sorts before "9", while "10" < 9 is false. The result is undefined when either number is NaN, so
// a caller can tell that case from a plain false.
int JS_LessThan(RValue* result, const RValue& x, const RValue& y, bool leftFirst)
{
    RValue px = JSV_Undefined();
    RValue py = JSV_Undefined();
    auto convert = [&](RValue* out, const RValue& v) -> int {
        const int status = F_JS_ToPrimitive(out, v, 0);
        if (status == JS_FAILED) JS_ThrowTypeError("Comparison failed to convert left argument to primitive value.");
        return status == JS_OK ? JS_OK : JS_THROWN;
    };
    // Converting an object may run script with visible effects, so leftFirst fixes which operand
    // goes first. If the first conversion fails, the second is never attempted.
    int status = leftFirst ? convert(&px, x) : convert(&py, y);
    if (status == JS_OK) status = leftFirst ? convert(&py, y) : convert(&px, x);
    if (status != JS_OK) {
        JSV_Release(&px);
        JSV_Release(&py);
        return status;
    }
    if (RValue_Kind(px) == KIND_STRING && RValue_Kind(py) == KIND_STRING) {
        const char* a = JSV_Text(px);
        const char* b = JSV_Text(py);
        const size_t la = std::strlen(a);
        const size_t lb = std::strlen(b);
        bool less;
        // Covers equal strings and a right side that is a prefix of the left: "abc" < "ab" is
        // false. The next test handles the opposite case, where the left side is the shorter
        // prefix and so comes first.
        if (lb <= la && std::memcmp(a, b, lb) == 0) {
            less = false;
        } else if (la < lb && std::memcmp(a, b, la) == 0) {
            less = true;
        } else {
            Utf8Iterator ia, ib;
            Utf8Iterator_Init(&ia, a, static_cast<int32_t>(la));
            Utf8Iterator_Init(&ib, b, static_cast<int32_t>(lb));
            less = false;
            // Both texts advance together and the first differing code point decides. The test for
            // a negative value ends the loop if both run out without a difference.
            for (;;) {
                const int32_t ca = Utf8Iterator_Next(&ia);
                const int32_t cb = Utf8Iterator_Next(&ib);
                if (ca != cb) {
                    less = ca < cb;
                    break;
                }
                if (ca < 0) break;
            }
        }
        *result = JSV_Real(less ? 1.0 : 0.0);
    } else {
        RValue nx = JSV_Real(0);
        RValue ny = JSV_Real(0);
        // Both operands are primitives by now, and JS_ToNumber reports success for each primitive
        // kind, so the status needs no check.
        JS_ToNumber(&nx, px);
        JS_ToNumber(&ny, py);
        const double a = nx.val;
        const double b = ny.val;
        if (std::isnan(a) || std::isnan(b)) {
            *result = JSV_Undefined();
        } else {
            bool less;
            if (a == b) {
                less = false;
            } else if (a == INFINITY) {
                less = false;
            } else if (b == INFINITY) {
                less = true;
            } else if (b == -INFINITY) {
                less = false;
            } else if (a == -INFINITY) {
                less = true;
            } else {
                less = a < b;
            }
            *result = JSV_Real(less ? 1.0 : 0.0);
        }
    }
    JSV_Release(&px);
    JSV_Release(&py);
    return JS_OK;
}

// Answers 1 for an instance, 0 for no match and 2 when the function's slot 0 holds no object to
// compare against. The non-object test comes first, so a primitive gives 0 even then.
int JS_StandardHasInstance(CScriptRef* function, RValue* value)
{
    if (!JSV_IsObject(*value)) return 0;
    const RValue* slot = JS_InternalSlot(function, 0);
    if (slot == nullptr || !JSV_IsObject(*slot)) return 2;
    const ZRObjectBase* prototype = slot->pObj;
    int guard = 0;
    // The walk starts at the value's prototype, so a prototype object is not counted as an
    // instance merely for being itself. The guard ends the search after 100000 steps if the chain
    // loops.
    for (const ZRObjectBase* o = value->pObj->m_pPrototype; o != nullptr && guard < 100000;
         o = o->m_pPrototype, ++guard) {
        if (o == prototype) return 1;
    }
    return 0;
}

// ------------------------------------------------------------- links

namespace {

// Adapts JS_ToNumber to the pointer argument that the link table expects.
int ToNumberLink(RValue* result, RValue* value) { return JS_ToNumber(result, *value); }

// Returns false, with result untouched, when toString is not a function, and true once the method
// has been called. Unlike JS_Object_DefaultValue it neither falls back to valueOf nor requires a
// primitive answer.
bool ObjectToStringLink(ZRObjectBase* obj, RValue* result)
{
    RValue method = JSV_Unset();
    JS_GetProperty(obj, &method, "toString");
    CScriptRef* fn = JS_FunctionOf(method);
    if (fn == nullptr) {
        JSV_Release(&method);
        return false;
    }
    // Keeps obj alive while its toString runs, since the script may allocate.
    GCRoots_Push(obj);
    JS_CallFunction(obj, result, fn, 0, nullptr);
    GCRoots_Pop();
    JSV_Release(&method);
    return true;
}

}  // namespace

// Fills in the two callbacks through which the general value conversion code reaches the script
// rules, so this has to run before that code uses them.
void JS_LinkConversions(ValueConvertLinks& links)
{
    links.toNumber = ToNumberLink;
    links.objectToString = ObjectToStringLink;
}
