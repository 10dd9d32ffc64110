// Short forms of the number built-ins that game code calls in its loops: a
// plain real argument, the result a real. Every other argument (which the
// routine converts, or reports) is left to the routine.
#include <cmath>

#include "builtins/math/math_functions.h"
#include "value/abi/builtin_direct.h"
#include "value/abi/function_registry.h"
#include "value/rvalue_array.h"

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
}
