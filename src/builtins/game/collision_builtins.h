// The game group's collision and position queries, motion and motion
// planning built-ins, and the point and rectangle tests.
#pragma once

#include "foundation/point_in_triangle.h"
#include "value/abi/builtin.h"

// Declares the game group's handlers through one macro, so they all share a single signature and
// can sit in the same registration table. A handler receives the result to fill, the calling and
// other instances, and the argument array. The macro is undefined at the end, which keeps its name
// out of the files that include this header.
#define GAME_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
// Collision and position queries.
GAME_BUILTIN(F_CollisionPoint);
// The _list handlers take two further arguments after those of the plain form: the ds_list index
// and the ordered flag.
GAME_BUILTIN(F_CollisionPointList);
GAME_BUILTIN(F_CollisionRectangle);
GAME_BUILTIN(F_CollisionRectangleList);
// Takes a centre and radius, so its target comes at argument 3 rather than 4 as in the rectangle,
// ellipse and line forms.
GAME_BUILTIN(F_CollisionCircle);
GAME_BUILTIN(F_CollisionCircleList);
GAME_BUILTIN(F_CollisionEllipse);
GAME_BUILTIN(F_CollisionEllipseList);
GAME_BUILTIN(F_CollisionLine);
GAME_BUILTIN(F_CollisionLineList);
GAME_BUILTIN(F_InstancePosition);
GAME_BUILTIN(F_InstancePositionList);
GAME_BUILTIN(F_InstanceNearest);
GAME_BUILTIN(F_InstanceFurthest);
GAME_BUILTIN(F_InstancePlace);
GAME_BUILTIN(F_InstancePlaceList);
GAME_BUILTIN(F_PositionEmpty);
GAME_BUILTIN(F_PositionMeeting);
// This and F_PositionChange act without writing a result.
GAME_BUILTIN(F_PositionDestroy);
GAME_BUILTIN(F_PositionChange);
// Motion.
GAME_BUILTIN(F_MoveRandom);
GAME_BUILTIN(F_PlaceFree);
GAME_BUILTIN(F_PlaceEmpty);
GAME_BUILTIN(F_PlaceMeeting);
GAME_BUILTIN(F_PlaceSnapped);
GAME_BUILTIN(F_MoveSnap);
GAME_BUILTIN(F_MoveTowardsPoint);
// Chooses between moving to contact and moving outside, depending on whether the current place is
// free.
GAME_BUILTIN(F_MoveContact);
GAME_BUILTIN(F_MoveContactSolid);
GAME_BUILTIN(F_MoveContactAll);
GAME_BUILTIN(F_MoveOutsideSolid);
GAME_BUILTIN(F_MoveOutsideAll);
// Registered under two script names, move_bounce and move_bounce_solid.
GAME_BUILTIN(F_MoveBounce);
GAME_BUILTIN(F_MoveBounceAll);
GAME_BUILTIN(F_MoveWrap);
GAME_BUILTIN(F_MotionSet);
GAME_BUILTIN(F_MotionAdd);
GAME_BUILTIN(F_DistanceToPoint);
GAME_BUILTIN(F_DistanceToObject);
// Motion planning.
GAME_BUILTIN(F_MpLinearStep);
GAME_BUILTIN(F_MpLinearPath);
GAME_BUILTIN(F_MpLinearStepObject);
GAME_BUILTIN(F_MpLinearPathObject);
GAME_BUILTIN(F_MpPotentialSettings);
GAME_BUILTIN(F_MpPotentialStep);
GAME_BUILTIN(F_MpPotentialPath);
GAME_BUILTIN(F_MpPotentialStepObject);
GAME_BUILTIN(F_MpPotentialPathObject);
GAME_BUILTIN(F_MpGridCreate);
GAME_BUILTIN(F_MpGridDestroy);
GAME_BUILTIN(F_MpGridClearAll);
GAME_BUILTIN(F_MpGridClearCell);
GAME_BUILTIN(F_MpGridClearRectangle);
GAME_BUILTIN(F_MpGridAddCell);
GAME_BUILTIN(F_MpGridGetCell);
GAME_BUILTIN(F_MpGridAddRectangle);
GAME_BUILTIN(F_MpGridAddInstances);
GAME_BUILTIN(F_MpGridPath);
GAME_BUILTIN(F_MpGridDraw);
GAME_BUILTIN(F_MpGridToDsGrid);
// Point and rectangle tests.
GAME_BUILTIN(F_PointInRectangle);
GAME_BUILTIN(F_PointInTriangle);
GAME_BUILTIN(F_PointInCircle);
GAME_BUILTIN(F_RectangleInRectangle);
GAME_BUILTIN(F_RectangleInTriangle);
GAME_BUILTIN(F_RectangleInCircle);
#undef GAME_BUILTIN

