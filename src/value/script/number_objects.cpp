// Number and Boolean: the constructors called as functions and their
// prototypes' methods.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "value/abi/runtime_error.h"
#include "value/garbage_collector.h"
#include "value/script/builtin_objects.h"
#include "value/script/conversions.h"
#include "value/script/exceptions.h"
#include "value/script/properties.h"
#include "value/script/runtime_state.h"
#include "value/script_object.h"

namespace {

// Base 2 is the longest case: the largest double has 1024 binary digits before the point, and the
// smallest has 1074 after it. Fractions that do not end are cut at this size.
constexpr int kRadixBuffer = 1280;

double Bits(uint64_t bits)
{
    double d;
    // memcpy reinterprets the bits without breaking the aliasing rules, as a pointer cast would.
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// The this object's "[[PrimitiveValue]]" as a real (0 when missing).
double PrimitiveNumber(ZRObjectBase* obj)
{
    // A null object is accepted and reads as 0, like an object without the slot.
    const RValue* v = obj != nullptr ? FindVariableByName(obj, "[[PrimitiveValue]]") : nullptr;
    if (v == nullptr) return 0;
    switch (RValue_Kind(*v)) {
    case KIND_REAL:
    case KIND_BOOL:
        // Reals and booleans both keep their number in val, so true reads as 1.
        return v->val;
    case KIND_INT32:
        return v->v32;
    case KIND_INT64:
        return static_cast<double>(v->v64);
    default:
        return 0;
    }
}

// ToNumber made an integer: NaN gives 0, otherwise truncated with its sign.
double IntegerArgument(const RValue& v)
{
    RValue n = JSV_Real(0);
    JS_ToNumber(&n, v);
    const double d = RValue_Kind(n) == KIND_REAL ? n.val : 0;
    if (std::isnan(d)) return 0;
    // 2.9 gives 2 and -1.5 gives -1. An infinity stays infinite, so callers check the range before
    // they cast to int.
    return std::trunc(d);
}

void NumberCall(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // No argument at all gives 0; an explicit undefined goes through JS_ToNumber instead.
    if (argc == 0) {
        JSV_SetResult(result, JSV_Real(0));
        return;
    }
    RValue n = JSV_Real(0);
    const int status = JS_ToNumber(&n, args[0]);
    // The exception is already pending, and a TypeError on top would replace it.
    if (status == JS_THROWN) return;
    if (status != JS_OK) {
        JS_ThrowTypeError("Could not convert to a number");
        return;
    }
    JSV_SetResult(result, n);
}

void NumberToString(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ZRObjectBase* obj = JS_Self(self);
    if (!JS_HasClass(obj, "Number")) {
        JS_ThrowTypeError("Cannot use Number.prototype.toString on an object which is not of type Number.");
        return;
    }
    const double x = PrimitiveNumber(obj);
    double radix = 10;
    // An explicit undefined means the default radix of 10, like a missing argument.
    if (argc == 1 && args[0].kind != KIND_UNDEFINED) radix = IntegerArgument(args[0]);
    char text[kRadixBuffer];
    if (radix == 10) {
        JSV_SetResult(result, JSV_String(JS_NumberToText(x, text)));
        return;
    }
    if (radix < 2 || radix > 36) {
        JS_ThrowRangeError("Number.prototype.toString radix must be between 2 and 36 inclusive.");
        return;
    }
    // These must leave before the digit loops: fmod of an infinity is NaN, which cannot index
    // kDigits.
    if (std::isnan(x) || std::isinf(x)) {
        JSV_SetResult(result, JSV_String(JS_NumberToText(x, text)));
        return;
    }
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    const int base = static_cast<int>(radix);
    std::memset(text, 0, sizeof text);
    int len = 0;
    double whole;
    // modf gives both parts the sign of x: -2.5 splits into -2 and -0.5. Both are made positive
    // once the minus sign is written, because the digit loops expect values of 0 or more.
    double fraction = std::modf(x, &whole);
    if (x < 0) {
        text[len++] = '-';
        whole = -whole;
        fraction = -fraction;
    }
    if (whole == 0) {
        // The integer loop writes nothing for zero, so the leading digit is set here: 0.5 in base
        // 2 becomes 0.1.
        text[len++] = '0';
    } else {
        char reversed[1100];
        int n = 0;
        // Digits come out lowest first and are then copied backwards. For 26 in base 16, 26 mod 16
        // is 10, giving a, and the remaining 1 gives 1, so the text is 1a. 1100 places hold the
        // 1024 digits of the largest double in base 2.
        while (whole >= 1 && n < static_cast<int>(sizeof reversed)) {
            const double digit = std::fmod(whole, base);
            reversed[n++] = kDigits[static_cast<int>(digit)];
            whole = std::floor(whole / base);
        }
        while (n > 0 && len < kRadixBuffer - 2) text[len++] = reversed[--n];
    }
    if (fraction != 0 && len < kRadixBuffer - 2) {
        text[len++] = '.';
        // Each step moves one digit in front of the point. 0.625 in base 2 goes 1.25, 0.5, 1.0 and
        // yields 101. Some fractions never reach zero, such as 0.5 in base 3, which repeats the
        // digit 1, so the buffer bound has to end the loop.
        while (fraction != 0 && len < kRadixBuffer - 1) {
            fraction *= base;
            const double digit = std::floor(fraction);
            text[len++] = kDigits[static_cast<int>(digit)];
            fraction -= digit;
        }
    }
    text[len < kRadixBuffer ? len : kRadixBuffer - 1] = '\0';
    JSV_SetResult(result, JSV_String(text));
}

bool IsNumberThis(CInstance* self)
{
    // Shared check of toLocaleString and valueOf; on false the TypeError is raised and the caller
    // just returns.
    if (JS_HasClass(JS_Self(self), "Number")) return true;
    JS_ThrowTypeError("NoMessage");
    return false;
}

void NumberToLocaleString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    if (!IsNumberThis(self)) return;
    char text[64];
    // No locale formatting takes place: the text is the one toString gives for radix 10.
    JSV_SetResult(result, JSV_String(JS_NumberToText(PrimitiveNumber(JS_Self(self)), text)));
}

void NumberValueOf(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    if (!IsNumberThis(self)) return;
    JSV_SetResult(result, JSV_Real(PrimitiveNumber(JS_Self(self))));
}

void ToFixed(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    const double digits = argc > 0 ? IntegerArgument(args[0]) : 0;
    // This range test also turns away infinities, which could not be cast to int below.
    if (digits < 0 || digits > 20) {
        JS_ThrowRangeError("Number.prototype.toFixed fraction digits should be >= 1 and <= 20");
        return;
    }
    const double x = PrimitiveNumber(JS_Self(self));
    char text[400];
    // NaN is written by hand because printf would spell it in lower case.
    if (std::isnan(x)) {
        JSV_SetResult(result, JSV_String("NaN"));
    } else if (std::fabs(x) >= 1e21) {
        // From 1e21 up the ordinary number text is used, and infinities take this branch too.
        // Below it, the fixed form needs at most a sign, 22 integer digits, a point and 20
        // decimals, far less than the buffer.
        JSV_SetResult(result, JSV_String(JS_NumberToText(x, text)));
    } else {
        std::snprintf(text, sizeof text, "%.*f", static_cast<int>(digits), x);
        JSV_SetResult(result, JSV_String(text));
    }
}

void ToExponential(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // Without an argument, or with undefined, five fraction digits are written.
    const double digits = argc > 0 && args[0].kind != KIND_UNDEFINED ? IntegerArgument(args[0]) : 5;
    if (digits < 0 || digits > 20) {
        JS_ThrowRangeError("Number.prototype.toExponential fraction digits should be >= 1 and <= 20");
        return;
    }
    const double x = PrimitiveNumber(JS_Self(self));
    if (std::isnan(x)) {
        JSV_SetResult(result, JSV_String("NaN"));
        return;
    }
    char text[64];
    // The text has printf's form, with at least two exponent digits: 12345 with two fraction
    // digits becomes 1.23e+04.
    std::snprintf(text, sizeof text, "%.*e", static_cast<int>(digits), x);
    JSV_SetResult(result, JSV_String(text));
}

void ToPrecision(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    const double x = PrimitiveNumber(JS_Self(self));
    char text[400];
    // Without a precision the result is the same text as toString's.
    if (argc == 0 || args[0].kind == KIND_UNDEFINED) {
        JSV_SetResult(result, JSV_String(JS_NumberToText(x, text)));
        return;
    }
    const double precision = IntegerArgument(args[0]);
    if (precision < 1 || precision > 20) {
        JS_ThrowRangeError("Number.prototype.toPrecision fraction digits should be > 1 and <= 20");
        return;
    }
    if (std::isnan(x)) {
        JSV_SetResult(result, JSV_String("NaN"));
        return;
    }
    const int p = static_cast<int>(precision);
    std::snprintf(text, sizeof text, "%.*g", p, x);
    const int length = static_cast<int>(std::strlen(text));
    // The g format drops trailing zeros, so a short whole number is printed again with decimals.
    // For 5 at precision 3 the first text is 5, of length 1, and the second pass asks for 3 - 1 =
    // 2 decimals, giving 5.00.
    if (length < p && std::strchr(text, '.') == nullptr) {
        std::snprintf(text, sizeof text, "%.*f", p - length, x);
    }
    JSV_SetResult(result, JSV_String(text));
}

void BooleanCall(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // Called without new, this gives a plain boolean, false when there is no argument; objects
    // come from m_pConstruct.
    JSV_SetResult(result, JSV_Bool(argc > 0 && JS_ToBoolean(args[0])));
}

void BooleanToString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    ZRObjectBase* obj = JS_Self(self);
    if (!JS_HasClass(obj, "Boolean")) {
        JS_ThrowTypeError("Boolean.toString : object is not a Boolean");
        return;
    }
    const RValue* v = FindVariableByName(obj, "[[PrimitiveValue]]");
    // A Boolean object without a stored value gets this marker text, while valueOf leaves its
    // result untouched in that case.
    if (v == nullptr || !JSV_IsPresent(*v)) {
        JSV_SetResult(result, JSV_String("unknown-bool"));
        return;
    }
    JSV_SetResult(result, JSV_String(v->val != 0 ? "true" : "false"));
}

void BooleanValueOf(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    ZRObjectBase* obj = JS_Self(self);
    if (!JS_HasClass(obj, "Boolean")) {
        JS_ThrowTypeError("Boolean.valueOf : object is not a Boolean");
        return;
    }
    const RValue* v = FindVariableByName(obj, "[[PrimitiveValue]]");
    if (v == nullptr || !JSV_IsPresent(*v)) return;
    JSV_SetResult(result, JSV_Bool(v->val != 0));
}

}  // namespace

void JS_InstallBoolean()
{
    // g_JS.objectPrototype must be set already, so JS_InstallObject comes first.
    ZRObjectBase* prototype = JS_NewObject(g_JS.objectPrototype, "Boolean");
    g_JS.booleanPrototype = prototype;
    GCRoots_Push(prototype);
    // The prototype is itself a Boolean holding false, so toString and valueOf also work when
    // called on it directly.
    AddBoolProperty(prototype, "[[PrimitiveValue]]", false, 0);
    JS_AddMethod(prototype, "toString", BooleanToString, 0, 0);
    JS_AddMethod(prototype, "valueOf", BooleanValueOf, 0, 0);
    CScriptRef* ctor = MakeNativeFunction(BooleanCall, 0, false);
    // BooleanCall serves a plain call, and m_pConstruct serves new.
    ctor->m_pConstruct = NewBooleanObject;
    // Prototype and constructor refer to each other. The constructor is not rooted itself, and
    // this link makes it reachable from the rooted prototype.
    AddObjectProperty(prototype, "constructor", ctor, 0);
    *JS_InternalSlotForWrite(ctor, 0) = JSV_Object(prototype, JS_ATTR_METHOD);
    AddObjectProperty(g_pGlobalObject, "Boolean", ctor, 0);
    GCRoots_Pop();
}

void JS_InstallNumber()
{
    ZRObjectBase* prototype = JS_NewObject(g_JS.objectPrototype, "Number");
    g_JS.numberPrototype = prototype;
    GCRoots_Push(prototype);
    // As with Boolean, the prototype is a Number in its own right, holding 0.
    AddRealProperty(prototype, "[[PrimitiveValue]]", 0, 0);
    JS_AddMethod(prototype, "toString", NumberToString, 0, JS_ATTR_METHOD);
    JS_AddMethod(prototype, "toLocaleString", NumberToLocaleString, 0, JS_ATTR_METHOD);
    JS_AddMethod(prototype, "valueOf", NumberValueOf, 0, JS_ATTR_METHOD);
    JS_AddMethod(prototype, "toFixed", ToFixed, 1, JS_ATTR_METHOD);
    JS_AddMethod(prototype, "toExponential", ToExponential, 1, JS_ATTR_METHOD);
    JS_AddMethod(prototype, "toPrecision", ToPrecision, 1, JS_ATTR_METHOD);
    CScriptRef* ctor = MakeNativeFunction(NumberCall, 0, false);
    ctor->m_pConstruct = NewNumberObject;
    // Bit patterns give the exact doubles without relying on decimal parsing: the largest finite
    // value, about 1.8e308, and the smallest subnormal, about 5e-324.
    AddRealProperty(ctor, "MAX_VALUE", Bits(0x7FEFFFFFFFFFFFFFull), 0);
    AddRealProperty(ctor, "MIN_VALUE", Bits(0x0000000000000001ull), 0);
    AddRealProperty(ctor, "NaN", JS_NaN(), 0);
    AddRealProperty(ctor, "NEGATIVE_INFINITY", -INFINITY, 0);
    AddRealProperty(ctor, "POSITIVE_INFINITY", INFINITY, 0);
    // Names missing on Number itself are looked up directly on Object.prototype; the Boolean
    // constructor keeps the prototype that MakeNativeFunction gave it.
    ctor->m_pPrototype = g_JS.objectPrototype;
    AddObjectProperty(prototype, "constructor", ctor, 0);
    *JS_InternalSlotForWrite(ctor, 0) = JSV_Object(prototype, JS_ATTR_METHOD);
    AddObjectProperty(g_pGlobalObject, "Number", ctor, 0);
    GCRoots_Pop();
}
