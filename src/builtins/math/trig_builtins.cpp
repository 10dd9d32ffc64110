/*
 * Each built-in here reads its arguments by index, computes, and writes one number into the
 * result. Most work in float: the arguments come through ZRGetFloat, the trigonometric results
 * pass a snapping helper, and SetFloat widens the answer to the double that scripts receive. The
 * degree and radian conversions and the two plain dot products stay in double and are not snapped.
 * Arc sine and arc cosine share ArcFunction, the one place that checks a range and reports an
 * error. The code keeps no state, so calls may come in any order.
 */
#include "builtins/math/trig_builtins.h"

#include <cmath>

#include "value/abi/builtin_result.h"
#include "value/abi/runtime_error.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {

constexpr float kDegToRadF = 0.017453292f;
constexpr float kRadToDegF = 57.295776f;
// Absorbs float noise around zero: the sine of 180 degrees computes to roughly 1e-7 in size,
// because no float equals pi, and is returned as 0. Real results smaller than this limit become 0
// as well.
constexpr float kSnapZero = 1e-5f;
constexpr float kSnapWhole = 0.0001f;
constexpr double kDegToRad = 0.017453293005625408;  // single-precision pi / 180
constexpr double kRadToDeg = 57.29577791868205;     // 180 / single-precision pi

// NaN fails the comparison and passes through unchanged; negative zero becomes plain 0.
float SnapZero(float v) { return std::fabs(v) < kSnapZero ? 0.0f : v; }

// A value whose fraction (with its sign) is tiny becomes its integer part;
// one just below a whole number stays as it is.
float SnapWhole(float v)
{
    // modf cuts toward zero and gives the fraction the sign of v, so 5.00005 becomes 5 and
    // -5.00005 becomes -5, while 4.99995 has fraction 0.99995 and stays. From 1024 up,
    // neighbouring floats lie more than 0.0001 apart, so the snap changes nothing there.
    float whole;
    const float fraction = std::modf(v, &whole);
    return std::fabs(fraction) < kSnapWhole ? whole : v;
}

// Widening keeps the float's rounding visible: 0.1f reaches the script as about 0.1000000015.
void SetFloat(RValue& result, float v) { Result_SetNumber(result, static_cast<double>(v)); }

// Arc sine and cosine: outside -1..1 (or NaN) a non-fatal report and 0.
void ArcFunction(RValue& result, RValue* args, float (*fn)(float), float scale, const char* message)
{
    // The range check sees a value already in single precision, so 1.00000001 has become exactly 1
    // and is accepted.
    const float x = ZRGetFloat(args, 0);
    // Written as a negated range test because comparisons with NaN are false; testing x < -1 || x
    // > 1 would let NaN through to fn.
    if (!(x >= -1.0f && x <= 1.0f)) {
        Error_Show_Action(message, false);
        Result_SetNumber(result, 0.0);
        return;
    }
    // The scale is 1 for radians and kRadToDegF for degrees. Snapping comes after scaling, so the
    // 1e-5 limit is in the unit the script sees.
    SetFloat(result, SnapZero(fn(x) * scale));
}

// Plain float functions over the overloaded std ones; ArcFunction takes Asinf and Acosf as its
// function pointer.
float Sinf(float x) { return std::sin(x); }
float Cosf(float x) { return std::cos(x); }
float Asinf(float x) { return std::asin(x); }
float Acosf(float x) { return std::acos(x); }

}  // namespace

void F_Sin(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetFloat(result, SnapZero(std::sin(ZRGetFloat(args, 0))));
}
void F_Cos(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetFloat(result, SnapZero(std::cos(ZRGetFloat(args, 0))));
}
void F_Tan(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetFloat(result, SnapZero(std::tan(ZRGetFloat(args, 0))));
}
void F_DSin(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetFloat(result, SnapZero(Sinf(ZRGetFloat(args, 0) * kDegToRadF)));
}
void F_DCos(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetFloat(result, SnapZero(Cosf(ZRGetFloat(args, 0) * kDegToRadF)));
}
void F_DTan(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // At 90 degrees the result is a very large finite number, not infinity, since the float angle
    // misses pi / 2 slightly.
    SetFloat(result, SnapZero(std::tan(ZRGetFloat(args, 0) * kDegToRadF)));
}
void F_ArcSin(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ArcFunction(result, args, Asinf, 1.0f, "Error in function arcsin().");
}
void F_ArcCos(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ArcFunction(result, args, Acosf, 1.0f, "Error in function arccos().");
}
void F_DArcSin(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ArcFunction(result, args, Asinf, kRadToDegF, "Error in function arcsin().");
}
void F_DArcCos(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    ArcFunction(result, args, Acosf, kRadToDegF, "Error in function arccos().");
}
void F_ArcTan(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Arc tangent accepts every real number, so no range check is needed as in ArcFunction.
    SetFloat(result, SnapZero(std::atan(ZRGetFloat(args, 0))));
}
void F_DArcTan(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetFloat(result, SnapZero(std::atan(ZRGetFloat(args, 0)) * kRadToDegF));
}
void F_ArcTan2(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The y argument comes first, as in std::atan2. Two zeros give 0 without an error.
    const float y = ZRGetFloat(args, 0);
    const float x = ZRGetFloat(args, 1);
    SetFloat(result, SnapZero(std::atan2(y, x)));
}
void F_DArcTan2(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float y = ZRGetFloat(args, 0);
    const float x = ZRGetFloat(args, 1);
    SetFloat(result, SnapZero(std::atan2(y, x) * kRadToDegF));
}

// In double but with the single-precision pi: 180 gives about 3.14159274, not 3.14159265. Using
// the exact pi would change the values callers get.
double DegToRad(double x) { return x * kDegToRad; }

void F_DegToRad(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Result_SetNumber(result, DegToRad(ZRGetReal(args, 0)));
}
void F_RadToDeg(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Result_SetNumber(result, ZRGetReal(args, 0) * kRadToDeg);
}

void F_PointDistance(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Coordinates are rounded to float before the subtraction, so above 16777216 neighbouring
    // whole numbers can merge and their distance reads 0.
    const float x1 = ZRGetFloat(args, 0), y1 = ZRGetFloat(args, 1);
    const float x2 = ZRGetFloat(args, 2), y2 = ZRGetFloat(args, 3);
    const float dx = x2 - x1, dy = y2 - y1;
    SetFloat(result, dx == 0.0f && dy == 0.0f ? 0.0f : std::sqrt(dx * dx + dy * dy));
}

void F_PointDistance3D(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float x1 = ZRGetFloat(args, 0), y1 = ZRGetFloat(args, 1), z1 = ZRGetFloat(args, 2);
    const float x2 = ZRGetFloat(args, 3), y2 = ZRGetFloat(args, 4), z2 = ZRGetFloat(args, 5);
    const float dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
    SetFloat(result, std::sqrt(dx * dx + dy * dy + dz * dz));
}

// Degrees counter-clockwise on a screen whose y axis points down.
void F_PointDirection(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float x1 = ZRGetFloat(args, 0), y1 = ZRGetFloat(args, 1);
    const float x2 = ZRGetFloat(args, 2), y2 = ZRGetFloat(args, 3);
    const float dx = x2 - x1, dy = y2 - y1;
    float direction;
    // A zero or NaN dx skips atan2 and is settled by the sign of dy alone, which gives exact
    // values for vertical directions.
    if (dx != 0.0f && !std::isnan(dx)) {
        const float a = std::atan2(dy, dx) * kRadToDegF;
        // atan2 measures clockwise on a y-down screen, so the angle is reversed. From (0,0) to
        // (10,-10), a is -45 and the result 45; to (10,10), a is 45 and the result 315. A tiny
        // positive a can round 360 - a up to 360 itself.
        direction = a > 0.0f ? 360.0f - a : -a;
    } else if (dy > 0.0f) {
        direction = 270.0f;
    } else if (dy < 0.0f) {
        direction = 90.0f;
    } else {
        // The points coincide, or dy is NaN.
        direction = 0.0f;
    }
    SetFloat(result, direction);
}

void F_LengthDirX(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float len = ZRGetFloat(args, 0);
    const float dir = ZRGetFloat(args, 1);
    // Snapping follows the multiplication, so the noise it must absorb grows with the length:
    // direction 90 with length 100 leaves about -0.000004 and snaps to zero, while length 10000
    // leaves about -0.0004, which stays.
    SetFloat(result, SnapWhole(Cosf(dir * kDegToRadF) * len));
}

void F_LengthDirY(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float len = ZRGetFloat(args, 0);
    const float dir = ZRGetFloat(args, 1);
    // The negated factor makes up negative on a y-down screen: direction 90 with length 10 gives
    // -10.
    SetFloat(result, SnapWhole(Sinf(dir * -kDegToRadF) * len));
}

void F_DotProduct(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const double x1 = ZRGetReal(args, 0), y1 = ZRGetReal(args, 1);
    const double x2 = ZRGetReal(args, 2), y2 = ZRGetReal(args, 3);
    Result_SetNumber(result, x1 * x2 + y1 * y2);
}

void F_DotProduct3D(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const double x1 = ZRGetReal(args, 0), y1 = ZRGetReal(args, 1), z1 = ZRGetReal(args, 2);
    const double x2 = ZRGetReal(args, 3), y2 = ZRGetReal(args, 4), z2 = ZRGetReal(args, 5);
    Result_SetNumber(result, x1 * x2 + y1 * y2 + z1 * z2);
}

// A vector of length 0 gives NaN.
void F_DotProductNormalised(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float x1 = ZRGetFloat(args, 0), y1 = ZRGetFloat(args, 1);
    const float x2 = ZRGetFloat(args, 2), y2 = ZRGetFloat(args, 3);
    // Multiplying two separate roots keeps the intermediate value smaller than one root over the
    // product of the squares, which would overflow a float sooner. For (3,4) and (4,3) this is 25,
    // and the result is 24 / 25 = 0.96.
    const float lengths = std::sqrt(x1 * x1 + y1 * y1) * std::sqrt(x2 * x2 + y2 * y2);
    SetFloat(result, (x1 * x2 + y1 * y2) / lengths);
}

void F_DotProduct3DNormalised(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float x1 = ZRGetFloat(args, 0), y1 = ZRGetFloat(args, 1), z1 = ZRGetFloat(args, 2);
    const float x2 = ZRGetFloat(args, 3), y2 = ZRGetFloat(args, 4), z2 = ZRGetFloat(args, 5);
    const float lengths = std::sqrt(x1 * x1 + y1 * y1 + z1 * z1) * std::sqrt(x2 * x2 + y2 * y2 + z2 * z2);
    SetFloat(result, (x1 * x2 + y1 * y2 + z1 * z2) / lengths);
}

// a - b brought into -180 up to but excluding 180.
void F_AngleDifference(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const float a = ZRGetFloat(args, 0);
    const float b = ZRGetFloat(args, 1);
    // The first fmod leaves d between -360 and 360; adding 540 makes it positive, so the second
    // fmod cannot return a negative remainder. For a = 10 and b = 350: d = -340, then 200, then
    // 20. A difference of exactly 180 gives 720, then 0, then -180.
    const float d = std::fmod(a - b, 360.0f);
    SetFloat(result, std::fmod(d + 540.0f, 360.0f) - 180.0f);
}
