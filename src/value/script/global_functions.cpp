/*
 * Converts script arguments to numbers or text and answers the global number tests and parsers
 * from them. The parsers turn their first argument into text, skip leading white space, read the
 * longest usable prefix and give NaN when there is none. Results replace the old value of the
 * result cell through SetReal and SetBool, and a failed text conversion leaves a pending error
 * instead. The install routine puts the functions on the global object, which must exist by then.
 */
#include "value/script/global_functions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "value/script/builtin_objects.h"
#include "value/script/conversions.h"
#include "value/script/exceptions.h"
#include "value/script/runtime_state.h"
#include "value/script/script_values.h"
#include "value/script_object.h"

namespace {

// White space of parseInt and parseFloat: bytes 9, 10, 12, 13 and 32.
bool ParseSpace(char c) { return c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

void SetReal(RValue& result, double d)
{
    // The old value is released before it is overwritten, as it may hold a string.
    JSV_Release(&result);
    result = JSV_Real(d);
}

void SetBool(RValue& result, bool b)
{
    JSV_Release(&result);
    result = JSV_Bool(b);
}

// The first argument's number (NaN without one); the status is ignored.
double FirstNumber(int argc, RValue* args)
{
    RValue n = JSV_Real(JS_NaN());
    JS_ToNumber(&n, JSV_Arg(argc, args, 0));
    return RValue_Kind(n) == KIND_REAL ? n.val : JS_NaN();
}

// ToString of the first argument; false after a throw.
bool FirstArgumentText(RValue* args, RValue* text, const char* failure)
{
    // Reads args[0] without looking at a count, so callers test argc first. JS_FAILED gets the
    // caller's message as a TypeError; after JS_THROWN an error is already pending and must not be
    // replaced.
    const int status = JS_ToString(text, args[0]);
    if (status == JS_FAILED) JS_ThrowTypeError(failure);
    return status == JS_OK;
}

}  // namespace

int32_t DigitIndex(int32_t c, int32_t base)
{
    int32_t d = -1;
    if (c >= '0' && c <= '9') {
        d = c - '0';
    } else if (c >= 'a' && c <= 'z') {
        d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'Z') {
        d = c - 'A' + 10;
    }
    // One range test serves digits and letters: 'f' is 15 and valid in base 16, while 'g' is 16
    // and gives -1, as does '8' in base 8.
    return d >= 0 && d < base ? d : -1;
}

bool IsDigitOfBase(int32_t c, int32_t base) { return DigitIndex(c, base) >= 0; }

// Takes a whole code point, so it knows spaces above one byte; the parsers here go byte by byte
// and use the shorter list of ParseSpace.
bool JS_IsWhiteSpace(int32_t cp)
{
    return cp == 9 || cp == 10 || cp == 12 || cp == 13 || cp == 32 || cp == 0xA0 || cp == 0x2028 || cp == 0x2029;
}

void JS_IsNaN(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetBool(result, std::isnan(FirstNumber(argc, args)));
}

void JS_IsFinite(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const double d = FirstNumber(argc, args);
    SetBool(result, !std::isnan(d) && !std::isinf(d));
}

// Works in the order white space, sign, radix, prefix, digits, and stops at the first character
// that is no digit of the base: "12px" gives 12. The text is released on every path once it has
// been made.
void JS_ParseInt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) {
        SetReal(result, JS_NaN());
        return;
    }
    RValue text = JSV_Undefined();
    if (!FirstArgumentText(args, &text, "parseInt expects a string as the first argument")) return;
    const char* p = JSV_Text(text);
    while (ParseSpace(*p)) ++p;
    int32_t sign = 1;
    if (*p == '+') {
        ++p;
    } else if (*p == '-') {
        sign = -1;
        ++p;
    }
    RValue radixValue = JSV_Real(0);
    JS_ToInt32(&radixValue, JSV_Arg(argc, args, 1));
    const int64_t radix = RValue_Kind(radixValue) == KIND_REAL ? static_cast<int64_t>(radixValue.val) : 0;
    int32_t base;
    // Tested after the sign, so "-0x1F" gives -31. p[1] is read only when p[0] is '0', which keeps
    // the test inside the text even when it is empty.
    const bool hexPrefix = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    if (radix == 0) {
        base = 10;
        if (hexPrefix) {
            base = 16;
            p += 2;
        }
    } else if (radix < 2 || radix > 36) {
        JSV_Release(&text);
        SetReal(result, JS_NaN());
        return;
    } else {
        base = static_cast<int32_t>(radix);
        // The prefix is skipped only for base 16. With radix 10, "0x1F" reads the 0, stops at the
        // x and gives 0.
        if (base == 16 && hexPrefix) p += 2;
    }
    // At least one digit is required, so that "", "abc" in base 10 and a bare "0x" give NaN and
    // not 0.
    if (!IsDigitOfBase(static_cast<uint8_t>(*p), base)) {
        JSV_Release(&text);
        SetReal(result, JS_NaN());
        return;
    }
    uint32_t value = 0;
    for (; IsDigitOfBase(static_cast<uint8_t>(*p), base); ++p) {
        value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(DigitIndex(static_cast<uint8_t>(*p), base));
    }
    JSV_Release(&text);
    const int32_t signedValue = static_cast<int32_t>(value * static_cast<uint32_t>(sign));
    SetReal(result, signedValue);
}

void JS_ParseFloat(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) {
        SetReal(result, JS_NaN());
        return;
    }
    RValue text = JSV_Undefined();
    if (!FirstArgumentText(args, &text, "parseFloat expects a string as the first argument")) return;
    const char* p = JSV_Text(text);
    while (ParseSpace(*p)) ++p;
    // A range error left by an earlier call must not count for this one.
    errno = 0;
    char* end = nullptr;
    const double x = std::strtod(p, &end);
    // strtod returns 0 both for "0" and for text without a number; only the end pointer tells them
    // apart. "3.5kg" moves it and gives 3.5, "kg" leaves it at p and gives NaN.
    const bool consumed = end != p;
    double d;
    if (errno == ERANGE) {
        d = consumed && !std::isinf(x) ? x : JS_NaN();
    } else {
        d = consumed ? x : JS_NaN();
    }
    // Released only now because p and end point into this text.
    JSV_Release(&text);
    SetReal(result, d);
}

void JS_Unimplemented(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    (void)result;
    JS_ThrowReferenceError("unimplemented function");
}

void JS_InstallGlobalFunctions()
{
    ZRObjectBase* global = g_pGlobalObject;
    JS_AddMethod(global, "isNaN", JS_IsNaN, 0, JS_ATTR_METHOD);
    JS_AddMethod(global, "isFinite", JS_IsFinite, 0, JS_ATTR_METHOD);
    JS_AddMethod(global, "parseInt", JS_ParseInt, 0, JS_ATTR_METHOD);
    JS_AddMethod(global, "parseFloat", JS_ParseFloat, 0, JS_ATTR_METHOD);
    // These names exist and are callable, but share one routine that raises a ReferenceError.
    for (const char* name : {"decodeURI", "decodeURIComponent", "encodeURI", "encodeURIComponent"}) {
        JS_AddMethod(global, name, JS_Unimplemented, 0, JS_ATTR_METHOD);
    }
}
