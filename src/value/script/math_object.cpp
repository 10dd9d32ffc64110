// The Math object.
#include <cmath>
#include <cstdint>

#include "foundation/random.h"
#include "value/garbage_collector.h"
#include "value/rvalue_convert.h"
#include "value/script/builtin_objects.h"
#include "value/script/conversions.h"
#include "value/script/exceptions.h"
#include "value/script/runtime_state.h"
#include "value/script_object.h"

namespace {

void SetReal(RValue& result, double d)
{
    // The result may already own a string or an object, which a plain overwrite would leak.
    JSV_Release(&result);
    result = JSV_Real(d);
}

// Argument i through ToNumber; false (with a TypeError) when it cannot
// convert, or when an exception propagates.
bool Number(int argc, RValue* args, int i, double* out)
{
    RValue n = JSV_Real(0);
    const int status = JS_ToNumber(&n, JSV_Arg(argc, args, i));
    // A plain failure has raised nothing yet, so the TypeError is made here; a thrown status
    // already has its exception. Callers return at once on false and leave result as it was.
    if (status == JS_FAILED) JS_ThrowTypeError("NoMessage");
    if (status != JS_OK) return false;
    RValue real = JSV_Real(RValue_Kind(n) == KIND_REAL ? n.val : JS_NaN());
    *out = ZRGetReal(&real, 0);
    return true;
}

// One routine per math function, with the function fixed at compile time. A missing argument gives
// NaN without any conversion.
template <double (*F)(double)>
void Unary(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1) {
        SetReal(result, JS_NaN());
        return;
    }
    double x;
    if (!Number(argc, args, 0, &x)) return;
    SetReal(result, F(x));
}

// The std functions are overloaded, so these wrappers give Unary one plain double signature to be
// instantiated with. Arguments outside a function's domain, such as acos(2) or sqrt(-1), come back
// as NaN from the C library.
double Abs(double x) { return std::fabs(x); }
double Acos(double x) { return std::acos(x); }
double Asin(double x) { return std::asin(x); }
double Atan(double x) { return std::atan(x); }
double Ceil(double x) { return std::ceil(x); }
double Cos(double x) { return std::cos(x); }
double Exp(double x) { return std::exp(x); }
double Floor(double x) { return std::floor(x); }
double Log(double x) { return std::log(x); }
double Sin(double x) { return std::sin(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Tan(double x) { return std::tan(x); }
// Ties to even through a 64-bit integer; values that a 64-bit integer cannot
// hold (NaN, infinities, huge magnitudes) are already integral or NaN and are
// returned as they are.
double Round(double x)
{
    // The limit lies just under 2^63, about 9.223e18, beyond which llrint has no defined result.
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    if (std::isnan(x) || std::fabs(x) >= 9.2e18) return x;
    return static_cast<double>(std::llrint(x));
}

void Atan2(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) {
        SetReal(result, JS_NaN());
        return;
    }
    double y, x;
    // The first argument is y, as in the C function. When its conversion throws, the second is not
    // converted.
    if (!Number(argc, args, 0, &y) || !Number(argc, args, 1, &x)) return;
    SetReal(result, std::atan2(y, x));
}

template <bool Max>
void Extreme(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The starting value loses to any number, and is the answer when there are no arguments: max()
    // gives -Infinity and min() gives Infinity.
    double current = Max ? -INFINITY : INFINITY;
    for (int i = 0; i < argc; ++i) {
        double v;
        if (!Number(argc, args, i, &v)) return;
        // NaN sticks once seen, yet the remaining arguments are still converted, because a
        // conversion can throw. For max(1, NaN, 3) current goes from -Infinity to 1 to NaN and
        // stays there.
        if (std::isnan(current)) continue;
        if (std::isnan(v) || (Max ? v > current : v < current)) current = v;
    }
    SetReal(result, current);
}

bool IsOddInteger(double y)
{
    // The bound keeps the cast to int32_t defined. NaN and fractions fail the comparison with
    // trunc.
    if (std::fabs(y) >= 2147483648.0 || y != std::trunc(y)) return false;
    const auto i = static_cast<int32_t>(y);
    return static_cast<double>(i) == y && (i & 1) != 0;
}

double PowRules(double x, double y)
{
    // The order of the tests matters: a NaN exponent wins over everything, then a zero exponent
    // gives 1 even for a NaN base. Script rules differ from C here, where pow(1, NaN) is 1.
    if (std::isnan(y)) return JS_NaN();
    if (y == 0) return 1;
    if (std::isnan(x)) return JS_NaN();
    if (std::isinf(y)) {
        const double ax = std::fabs(x);
        if (ax > 1) return y > 0 ? INFINITY : 0.0;
        // C's pow gives 1 for a base of 1 or -1 with an infinite exponent; script asks for NaN.
        if (ax == 1) return JS_NaN();
        return y > 0 ? 0.0 : INFINITY;
    }
    if (x == INFINITY) return y > 0 ? INFINITY : 0.0;
    // An odd exponent keeps the base's sign: -Infinity to the power 3 is -Infinity, to the power 2
    // Infinity, and to the power -3 it is -0.
    if (x == -INFINITY) {
        if (y > 0) return IsOddInteger(y) ? -INFINITY : INFINITY;
        return IsOddInteger(y) ? -0.0 : 0.0;
    }
    if (x == 0) {
        // -0 compares equal to 0, so signbit is what tells them apart.
        if (std::signbit(x)) {
            if (y > 0) return IsOddInteger(y) ? -0.0 : 0.0;
            return IsOddInteger(y) ? -INFINITY : INFINITY;
        }
        return y > 0 ? 0.0 : INFINITY;
    }
    if (x < 0 && y != std::trunc(y)) return JS_NaN();
    return std::pow(x, y);
}

void Pow(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 2) {
        SetReal(result, JS_NaN());
        return;
    }
    double y, x;
    // The exponent is converted before the base, so its exception is the one raised when both
    // would throw.
    if (!Number(argc, args, 1, &y) || !Number(argc, args, 0, &x)) return;
    SetReal(result, PowRules(x, y));
}

void RandomRoutine(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    SetReal(result, Random_NextReal(1.0));
}

}  // namespace

void JS_InstallMath()
{
    // Needs g_JS.objectPrototype and g_pGlobalObject, so JS_InstallObject has to run first. The
    // new object is rooted until the global object refers to it, since adding members can
    // allocate.
    ZRObjectBase* math = JS_NewObject(g_JS.objectPrototype, "Math");
    GCRoots_Push(math);
    // Attribute 0 sets none of the writable, enumerable and configurable bits, which keeps the
    // constants constant.
    AddRealProperty(math, "E", 2.718281828459045, 0);
    AddRealProperty(math, "LN10", 2.302585092994046, 0);
    AddRealProperty(math, "LN2", 0.6931471805599453, 0);
    AddRealProperty(math, "LOG2E", 1.4426950408889634, 0);
    AddRealProperty(math, "LOG10E", 0.4342944819032518, 0);
    AddRealProperty(math, "PI", 3.141592653589793, 0);
    AddRealProperty(math, "SQRT1_2", 0.7071067811865476, 0);
    AddRealProperty(math, "SQRT2", 1.4142135623730951, 0);
    JS_AddMethod(math, "abs", Unary<Abs>, 0, 0);
    JS_AddMethod(math, "acos", Unary<Acos>, 0, 0);
    JS_AddMethod(math, "asin", Unary<Asin>, 0, 0);
    JS_AddMethod(math, "atan", Unary<Atan>, 0, 0);
    JS_AddMethod(math, "atan2", Atan2, 0, 0);
    JS_AddMethod(math, "ceil", Unary<Ceil>, 0, 0);
    JS_AddMethod(math, "cos", Unary<Cos>, 0, 0);
    JS_AddMethod(math, "exp", Unary<Exp>, 0, 0);
    JS_AddMethod(math, "floor", Unary<Floor>, 0, 0);
    JS_AddMethod(math, "log", Unary<Log>, 0, 0);
    JS_AddMethod(math, "max", Extreme<true>, 0, 0);
    JS_AddMethod(math, "min", Extreme<false>, 0, 0);
    JS_AddMethod(math, "pow", Pow, 0, 0);
    JS_AddMethod(math, "random", RandomRoutine, 0, 0);
    JS_AddMethod(math, "round", Unary<Round>, 0, 0);
    JS_AddMethod(math, "sin", Unary<Sin>, 0, 0);
    JS_AddMethod(math, "sqrt", Unary<Sqrt>, 0, 0);
    JS_AddMethod(math, "tan", Unary<Tan>, 0, 0);
    AddObjectProperty(g_pGlobalObject, "Math", math, 0);
    GCRoots_Pop();
}
