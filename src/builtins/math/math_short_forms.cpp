// Short forms of the number built-ins that game code calls in its loops: a
// plain real argument, the result a real. Every other argument (which the
// routine converts, or reports) is left to the routine.
#include <cmath>

#include "builtins/math/math_functions.h"
#include "builtins/math/number_builtins.h"
#include "builtins/math/random_builtins.h"
#include "builtins/math/trig_builtins.h"
#include "value/abi/builtin_direct.h"
#include "value/abi/function_registry.h"
#include "value/rvalue_array.h"
#include "value/rvalue_convert.h"

namespace {

template <double (*F)(double)>
bool RealToReal(uint8_t* args, int)
{
    double x;
    if (!DirectRealOf(args, 0, &x)) return false;
    DirectPut(args, 0, RValue_Real(F(x)));
    return true;
}

double Abs(double x) { return std::fabs(x); }
double Floor(double x) { return std::floor(x); }
double Ceil(double x) { return std::ceil(x); }
double Square(double x) { return x * x; }
double Sign(double x) { return x < 0.0 ? -1.0 : (x == 0.0 ? 0.0 : 1.0); }

// (a negative number is reported by the routine)
bool Sqrt(uint8_t* args, int)
{
    double x;
    if (!DirectRealOf(args, 0, &x) || !(x >= 0.0)) return false;
    DirectPut(args, 0, RValue_Real(std::sqrt(x)));
    return true;
}

// The length of an array's first row (0 for anything else). The argument's
// reference is released as the call releases it; only where that cannot be
// the last one, whose release frees the elements.
bool ArrayLength(uint8_t* args, int)
{
    RValue a = DirectArg(args, 0);
    double length = 0;
    if (a.kind == KIND_ARRAY && a.pArray != nullptr) {
        const RValueArray* array = a.pArray;
        if (array->refCount <= 1) return false;
        if (array->rowCount > 0) length = array->rows[0].length;
        RValue_Free(&a);
    } else if (RValue_NeedsFree(a)) {
        return false;
    }
    DirectPut(args, 0, RValue_Real(length));
    return true;
}

// min and max of plain reals: the argument picked, whole, as the routine
// copies it (each part read at its own width, as the pushes wrote them).
template <bool (*Takes)(double, double)>
bool PickOfReals(uint8_t* args, int argc)
{
    if (argc <= 0) return false;
    int picked = 0;
    double c = 0.0;
    for (int i = 0; i < argc; ++i) {
        uint32_t kind;
        __builtin_memcpy(&kind, args + 16 * i + 12, 4);
        if ((kind & KIND_MASK) != KIND_REAL) return false;
        double v;
        __builtin_memcpy(&v, args + 16 * i, 8);
        if (i == 0) {
            c = v;
        } else if (Takes(c, v)) {
            picked = i;
            c = v;
        }
    }
    uint64_t tail;
    __builtin_memcpy(&tail, args + 16 * picked + 8, 8);
    uint8_t* const out = args + 16 * (argc - 1);
    __builtin_memcpy(out, &c, 8);
    __builtin_memcpy(out + 8, &tail, 8);
    return true;
}

// A routine that reports nothing and runs no code while every argument is a
// plain real (trigonometry, rounding, min and max, the random draws): the
// routine itself, without the call's record, which only a report would read.
// Any other argument may convert through code or be reported: the call's.
template <BuiltinRoutine R>
bool RoutineOnReals(uint8_t* args, int argc)
{
    constexpr int kMost = 8;
    if (argc > kMost) return false;
    // (each kind word read alone: a whole entry read back right after the
    // push's narrower stores would wait for them)
    for (int i = 0; i < argc; ++i) {
        uint32_t kind;
        __builtin_memcpy(&kind, args + 16 * i + 12, 4);
        if ((kind & KIND_MASK) != KIND_REAL) return false;
    }
    // The entries are the routine's arguments where they are aligned as
    // values (the routine only reads them), else copies.
    RValue copies[kMost];
    RValue* a = reinterpret_cast<RValue*>(args);
    if ((reinterpret_cast<uintptr_t>(args) & (alignof(RValue) - 1)) != 0) {
        for (int i = 0; i < argc; ++i) copies[i] = DirectArg(args, i);
        a = copies;
    }
    RValue result = RValue_Real(0);
    R(result, nullptr, nullptr, argc, a);
    DirectPut(args, argc - 1, result);
    return true;
}

// string(n) of a real (marks aside: a real naming a list or map reads as its
// number): its text made at once, where the routine makes a text to copy
// it from. Anything else is the routine's.
bool StringOfReal(uint8_t* args, int argc)
{
    double d;
    if (argc != 1 || !DirectRealOf(args, 0, &d)) return false;
    char text[kRealTextBytes];
    const size_t length = RValue_RealText(d, text);
    RValue result = RValue_Real(0);
    RValue_SetStringBytes(&result, text, length);
    DirectPut(args, 0, result);
    return true;
}

}  // namespace

void SetMathShortForms()
{
    Function_SetDirect("abs", RealToReal<Abs>);
    Function_SetDirect("floor", RealToReal<Floor>);
    Function_SetDirect("ceil", RealToReal<Ceil>);
    Function_SetDirect("sqr", RealToReal<Square>);
    Function_SetDirect("sign", RealToReal<Sign>);
    Function_SetDirect("sqrt", Sqrt);
    Function_SetDirect("array_length_1d", ArrayLength);
    Function_SetDirect("string", StringOfReal);
    const struct {
        const char* name;
        BuiltinDirect form;
    } onReals[] = {
        {"round", RoutineOnReals<F_Round>},
        {"frac", RoutineOnReals<F_Frac>},
        {"clamp", RoutineOnReals<F_Clamp>},
        {"lerp", RoutineOnReals<F_Lerp>},
        {"min", PickOfReals<MinTakes>},
        {"max", PickOfReals<MaxTakes>},
        {"sin", RoutineOnReals<F_Sin>},
        {"cos", RoutineOnReals<F_Cos>},
        {"dsin", RoutineOnReals<F_DSin>},
        {"dcos", RoutineOnReals<F_DCos>},
        {"arctan2", RoutineOnReals<F_ArcTan2>},
        {"darctan2", RoutineOnReals<F_DArcTan2>},
        {"degtorad", RoutineOnReals<F_DegToRad>},
        {"radtodeg", RoutineOnReals<F_RadToDeg>},
        {"point_distance", RoutineOnReals<F_PointDistance>},
        {"point_direction", RoutineOnReals<F_PointDirection>},
        {"lengthdir_x", RoutineOnReals<F_LengthDirX>},
        {"lengthdir_y", RoutineOnReals<F_LengthDirY>},
        {"random", RoutineOnReals<F_Random>},
        {"random_range", RoutineOnReals<F_RandomRange>},
        {"irandom", RoutineOnReals<F_IRandom>},
        {"irandom_range", RoutineOnReals<F_IRandomRange>},
    };
    for (const auto& f : onReals) Function_SetDirect(f.name, f.form);
}
