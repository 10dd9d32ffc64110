/*
 * Implements the built-ins that test, convert and compute with single values, and those that
 * reduce an argument list to one value. A typical routine converts its arguments to reals,
 * computes, and writes the answer through a Result_ helper, leaving argument counts to the
 * registration table. The minimum and maximum routines share one selection loop that compares
 * reals but hands back the chosen argument itself. The only state kept here between calls is the
 * math epsilon, which one routine sets and another reads.
 */
#include "builtins/math/number_builtins.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "value/abi/builtin_result.h"
#include "value/abi/runtime_error.h"
#include "foundation/memory_manager.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"
#include "value/value_operators.h"

namespace {

// The whole kind word is compared, marks included.
void KindTest(RValue& result, const RValue* args, uint32_t kind)
{
    // Because the word is not masked, a real whose kind carries a mark fails is_real, although
    // RealOf below, which masks first, still reads it as a plain real.
    Result_SetNumber(result, args[0].kind == kind ? 1.0 : 0.0);
}

// A value as a real: a plain real read in place, anything else converted.
inline double RealOf(RValue* v) { return (v->kind & KIND_MASK) == KIND_REAL ? v->val : RValue_ToReal(v); }

// The picks of min and max: `takes(c, v)` says whether the later value v
// replaces the current c. Reads each value as a real once, in order, all
// before the one picked is copied (an array's conversion works on a value
// that is not shared yet). `at(i)` is the address of argument i.
template <typename At, typename Takes>
void PickExtremeAt(RValue* result, int argc, At at, Takes takes)
{
    // The 0 is the answer for an empty list. It is written before any argument is read, so result
    // must not be one of the arguments.
    Result_SetNumber(*result, 0.0);
    if (argc <= 0) return;
    int picked = 0;
    double c = RealOf(at(0));
    // With MinTakes, min(3, 1, 2) moves the pick to index 1 and stays there. A NaN is taken by min
    // but then replaced by whatever follows: min(1, NaN, 2) gives 2. With MaxTakes a NaN in first
    // place stays, since no comparison with it is true, and a later NaN is passed over.
    for (int i = 1; i < argc; ++i) {
        const double v = RealOf(at(i));
        if (takes(c, v)) {
            picked = i;
            c = v;
        }
    }
    // The argument is copied, not c, which is only the real it was compared by.
    ValueCopyWhole(result, at(picked));
}

// The same pick for values reached through pointers, which need not lie side by side;
// PickExtremeOf below serves a plain array.
template <typename Takes>
void PickExtreme(RValue* result, int argc, RValue* const* args, Takes takes)
{
    PickExtremeAt(result, argc, [args](int i) { return args[i]; }, takes);
}

// (function objects, so that each pick compares in line)
constexpr auto kMinPick = [](double c, double v) { return MinTakes(c, v); };
constexpr auto kMaxPick = [](double c, double v) { return MaxTakes(c, v); };

// min and max of the arguments where they lie.
template <typename Takes>
void PickExtremeOf(RValue* result, int argc, RValue* args, Takes takes)
{
    PickExtremeAt(result, argc, [args](int i) { return &args[i]; }, takes);
}

}  // namespace

// The kind tests read args[0] without checking argc, relying on the count of 1 in the registration
// table.
void F_IsReal(RValue& result, CInstance*, CInstance*, int, RValue* args) { KindTest(result, args, KIND_REAL); }
void F_IsString(RValue& result, CInstance*, CInstance*, int, RValue* args) { KindTest(result, args, KIND_STRING); }
void F_IsArray(RValue& result, CInstance*, CInstance*, int, RValue* args) { KindTest(result, args, KIND_ARRAY); }
void F_IsPtr(RValue& result, CInstance*, CInstance*, int, RValue* args) { KindTest(result, args, KIND_PTR); }
void F_IsVec3(RValue& result, CInstance*, CInstance*, int, RValue* args) { KindTest(result, args, KIND_VEC3); }
void F_IsUndefined(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    KindTest(result, args, KIND_UNDEFINED);
}
void F_IsInt32(RValue& result, CInstance*, CInstance*, int, RValue* args) { KindTest(result, args, KIND_INT32); }
void F_IsVec4(RValue& result, CInstance*, CInstance*, int, RValue* args) { KindTest(result, args, KIND_VEC4); }
void F_IsMatrix(RValue& result, CInstance*, CInstance*, int, RValue* args) { KindTest(result, args, KIND_VEC44); }
void F_IsInt64(RValue& result, CInstance*, CInstance*, int, RValue* args) { KindTest(result, args, KIND_INT64); }
void F_IsBool(RValue& result, CInstance*, CInstance*, int, RValue* args) { KindTest(result, args, KIND_BOOL); }

void F_TypeOf(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue_SetString(&result, RValue_KindName(&args[0]));
}

void F_Abs(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Result_SetNumber(result, std::fabs(ZRGetReal(args, 0)));
}

void F_Floor(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Result_SetNumber(result, std::floor(ZRGetReal(args, 0)));
}

void F_Ceil(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Result_SetNumber(result, std::ceil(ZRGetReal(args, 0)));
}

// Halves go to the even neighbour (the default rounding mode); the value
// passes through a 64-bit integer, so a NaN gives 0 and magnitudes of 2^63
// and more stop at the 64-bit limits.
void F_Round(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const double x = ZRGetReal(args, 0);
    // For example 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. The trip through an integer also
    // turns a negative zero, as from -0.4, into plain 0.
    Result_SetNumber(result, static_cast<double>(RealToInt64(std::nearbyint(x))));
}

void F_Sign(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const double x = ZRGetReal(args, 0);
    // The zero test is exact and does not use the math epsilon. A NaN fails both comparisons and
    // gives 1.
    Result_SetNumber(result, x < 0.0 ? -1.0 : (x == 0.0 ? 0.0 : 1.0));
}

void F_Frac(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    double whole;
    // The fraction keeps the sign of the argument: -2.25 gives -0.25.
    Result_SetNumber(result, std::modf(ZRGetReal(args, 0), &whole));
}

void F_Sqrt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const double x = ZRGetReal(args, 0);
    // A NaN is not below zero, so it skips the report and comes out as NaN. The 0 is set for the
    // case where the error call returns.
    if (x < 0.0) {
        Error_Show_Action("Cannot apply sqrt to negative number.", false);
        Result_SetNumber(result, 0.0);
        return;
    }
    Result_SetNumber(result, std::sqrt(x));
}

void F_Sqr(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const double x = ZRGetReal(args, 0);
    Result_SetNumber(result, x * x);
}

void F_Exp(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Result_SetNumber(result, std::exp(ZRGetReal(args, 0)));
}

void F_Ln(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Unlike sqrt, nothing is reported here: 0 gives minus infinity and a negative number gives
    // NaN.
    Result_SetNumber(result, std::log(ZRGetReal(args, 0)));
}

void F_Log2(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The factor is 1 / ln 2. The product may differ from std::log2 in the last bits, so swapping
    // one for the other can change results.
    Result_SetNumber(result, std::log(ZRGetReal(args, 0)) * 1.4426950408889634);
}

void F_Log10(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Result_SetNumber(result, std::log10(ZRGetReal(args, 0)));
}

void F_Power(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const double x = ZRGetReal(args, 0);
    const double n = ZRGetReal(args, 1);
    Result_SetNumber(result, std::pow(x, n));
}

void F_LogN(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The base comes first: logn(2, 8) is ln 8 / ln 2, or 3 up to rounding. A base of 1 divides by
    // zero.
    const double n = ZRGetReal(args, 0);
    const double x = ZRGetReal(args, 1);
    Result_SetNumber(result, std::log(x) / std::log(n));
}

void F_Clamp(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const double x = ZRGetReal(args, 0);
    const double lo = ZRGetReal(args, 1);
    const double hi = ZRGetReal(args, 2);
    // The lower bound is applied first and the upper one last, so the upper wins when they are
    // crossed: clamp(5, 10, 0) makes t 10 and returns 0. A NaN x passes the first step and then
    // returns hi.
    const double t = lo > x ? lo : x;
    Result_SetNumber(result, t < hi ? t : hi);
}

void F_Lerp(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const double a = ZRGetReal(args, 0);
    const double b = ZRGetReal(args, 1);
    const double t = ZRGetReal(args, 2);
    // The factor t is not limited to 0..1, so lerp(10, 20, 1.5) extrapolates to 25.
    Result_SetNumber(result, t * (b - a) + a);
}

void F_Min(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    PickExtremeOf(&result, argc, args, kMinPick);
}

void F_Max(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    PickExtremeOf(&result, argc, args, kMaxPick);
}

void F_Min3(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue* p[3] = {&args[0], &args[1], &args[2]};
    PickExtreme(&result, 3, p, kMinPick);
}

void F_Max3(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    RValue* p[3] = {&args[0], &args[1], &args[2]};
    PickExtreme(&result, 3, p, kMaxPick);
}

void F_Mean(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    double sum = 0.0;
    for (int i = 0; i < argc; ++i) sum += RValue_ToReal(&args[i]);
    // The guard keeps an empty list from dividing by zero and gives 0.
    Result_SetNumber(result, argc > 0 ? sum / argc : 0.0);
}

// Unordered pairs (a NaN) count as equal; the stable merge keeps the sort
// safe however the NaNs fall.
void F_Median(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc <= 0) {
        Result_SetNumber(result, 0.0);
        return;
    }
    const auto before = [](double a, double b) { return a - b < 0.0; };
    constexpr int kFew = 16;
    if (argc <= kFew) {
        // The usual few values sorted in place, stably, by insertion (a
        // stable sort of a vector asks the heap twice a call).
        double values[kFew];
        for (int i = 0; i < argc; ++i) {
            const double v = RValue_ToReal(&args[i]);
            int j = i;
            // Only strictly larger values move up, so equal ones keep their argument order.
            for (; j > 0 && before(v, values[j - 1]); --j) values[j] = values[j - 1];
            values[j] = v;
        }
        // With an even count this is the upper of the two middle values, not their average:
        // median(4, 1, 3, 2) sorts to 1, 2, 3, 4 and gives 3.
        Result_SetNumber(result, values[argc / 2]);
        return;
    }
    std::vector<double> values;
    values.reserve(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i) values.push_back(RValue_ToReal(&args[i]));
    // Longer lists use the same ordering rule and the same middle index as the short path; change
    // both together.
    std::stable_sort(values.begin(), values.end(), before);
    Result_SetNumber(result, values[static_cast<size_t>(argc / 2)]);
}

void F_Real(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const double d = (args[0].kind & KIND_MASK) == KIND_REAL ? args[0].val : RValue_ToReal(&args[0]);
    Result_SetNumber(result, d);
}

void F_Bool(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The explicit kind is what lets is_bool recognise the result; the value itself is still 1.0
    // or 0.0.
    Result_SetNumber(result, RValue_ToBool(&args[0]) ? 1.0 : 0.0, KIND_BOOL);
}

void F_String(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    char* text = ValueToText(&args[0]);
    RValue_SetString(&result, text);
    // The result holds its own copy by now, so the buffer from ValueToText is released here.
    MM_FREE(text);
}

void F_Int64(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Result_SetInt64(result, RValue_ToInt64(&args[0]));
}

void F_Ptr(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Result_SetPointer(result, reinterpret_cast<void*>(RValue_ToPointer(&args[0])));
}

void F_MathSetEpsilon(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    const double e = ZRGetReal(args, 0);
    // A value outside 0 up to but not including 1, or a NaN, is ignored and the old epsilon stays.
    // Zero is accepted but stored as 1e-11, so this routine cannot set the epsilon to 0.
    if (e >= 0.0 && e < 1.0) g_MathEpsilon = e == 0.0 ? 1e-11 : e;
}

void F_MathGetEpsilon(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Result_SetNumber(result, g_MathEpsilon);
}

RValue* MaxDirect(RValue* result, int argc, RValue** args)
{
    // The result is overwritten before the values are read, so it must not be among those args
    // points to.
    PickExtreme(result, argc, args, kMaxPick);
    return result;
}

char* ValueToText(const RValue* value)
{
    size_t capacity = 256;
    char* base = static_cast<char*>(MM_ALLOC(capacity));
    base[0] = '\0';
    char* cursor = base;
    // The call gets the addresses of all three variables, so it can move and enlarge the buffer as
    // the text grows. Return base as it stands afterwards; a pointer saved earlier may be stale.
    RValue_AppendText(&cursor, &base, &capacity, value);
    return base;
}
