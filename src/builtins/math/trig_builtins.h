// Trigonometry in radians and degrees, the conversions between them, and the
// 2D and 3D geometry of movement code. Most compute in single precision and
// snap results that lie very near a whole number; games see those values.
#pragma once
#include "value/abi/builtin.h"

struct RValue;

#define TRIG_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
TRIG_BUILTIN(F_Sin);
TRIG_BUILTIN(F_Cos);
TRIG_BUILTIN(F_Tan);
TRIG_BUILTIN(F_DSin);
TRIG_BUILTIN(F_DCos);
TRIG_BUILTIN(F_DTan);
TRIG_BUILTIN(F_ArcSin);
TRIG_BUILTIN(F_ArcCos);
TRIG_BUILTIN(F_DArcSin);
TRIG_BUILTIN(F_DArcCos);
TRIG_BUILTIN(F_ArcTan);
TRIG_BUILTIN(F_DArcTan);
TRIG_BUILTIN(F_ArcTan2);
TRIG_BUILTIN(F_DArcTan2);
TRIG_BUILTIN(F_DegToRad);
TRIG_BUILTIN(F_RadToDeg);
TRIG_BUILTIN(F_PointDistance);
TRIG_BUILTIN(F_PointDistance3D);
TRIG_BUILTIN(F_PointDirection);
TRIG_BUILTIN(F_LengthDirX);
TRIG_BUILTIN(F_LengthDirY);
TRIG_BUILTIN(F_DotProduct);
TRIG_BUILTIN(F_DotProduct3D);
TRIG_BUILTIN(F_DotProductNormalised);
TRIG_BUILTIN(F_DotProduct3DNormalised);
TRIG_BUILTIN(F_AngleDifference);
#undef TRIG_BUILTIN

// x times the single-precision pi over 180, in double precision (sprite
// drawing uses it too).
double DegToRad(double x);
