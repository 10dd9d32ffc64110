// Two step planners towards a goal point: the linear one goes straight and
// stops at an obstacle, the potential-field one turns left and right of the
// goal direction to get around it; and the paths such steps would take.
// Probes are placement tests: target -3 asks PlaceEmpty (check all) or
// PlaceFree, another target asks PlaceMeeting with it.
#pragma once
#include <cstdint>

class CInstance;
class CPath;

// Each value is stored as max(value, 1) (a value that is not a number as 1).
void MpPotentialSettings(float maxRotation, float rotationStep, float ahead, bool onSpot);

// True when the goal is reached or within one step (the instance moves onto
// it unless that place is blocked).
bool MpLinearStep(CInstance* self, int32_t target, bool checkAll, float xgoal, float ygoal, float stepSize);
bool MpPotentialStep(CInstance* self, int32_t target, bool checkAll, float xgoal, float ygoal, float stepSize);
// True when the instance moved one step in that direction.
bool MpPotentialTryDirection(CInstance* self, int32_t target, bool checkAll, float direction, float stepSize);
// The path of repeated steps; the instance is left where it was.
bool MpLinearPath(CInstance* self, CPath* path, int32_t target, bool checkAll, float xgoal, float ygoal,
                  float stepSize);
bool MpPotentialPath(CInstance* self, CPath* path, int32_t target, bool checkAll, float xgoal, float ygoal,
                     float stepSize, float factor);

// The direction from one point to another in degrees (y down).
float MpPointDirection(float x1, float y1, float x2, float y2);
