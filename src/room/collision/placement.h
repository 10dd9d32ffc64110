// Placement tests and contact moves: whether an instance would collide at
// another place, and moving it by one-pixel steps into or out of contact,
// bouncing off, snapping and wrapping. Every test moves the instance to the
// place (SetPosition), tests, and moves it back, so its box and tree entry
// follow each probe. These are the back ends of the motion built-ins and of
// the motion actions.
#pragma once
#include <cstdint>

#include "room/collision/collision_queries.h"

class CInstance;

// The first instance of the target the instance would overlap at (x, y), or
// null; with a list every such instance is appended and null returned.
CInstance* InstancePlace(CInstance* self, int32_t target, CollisionHitList* list, float x, float y);
bool PlaceMeeting(CInstance* self, int32_t target, float x, float y);
// Free of every other instance / of solid instances at (x, y).
bool PlaceEmpty(CInstance* self, float x, float y);
bool PlaceFree(CInstance* self, float x, float y);

// To the nearest grid position on each axis whose size is above 0.
void MoveSnap(CInstance* self, float hsnap, float vsnap);
// action_wrap: out of one side of the room and in at the other, by the
// sprite's scaled size.
void MoveWrapAround(CInstance* self, bool horizontal, bool vertical);
void MoveTowardsPoint(CInstance* self, float x, float y, float speed);
// One-pixel steps along the direction (at most lrint(maximum) of them, or
// 1000 for a maximum of 0 or less): towards contact while free, or out of
// collision. `all` tests every instance, otherwise solid ones.
void MoveContact(CInstance* self, bool all, float direction, float maximum);
void MoveOutside(CInstance* self, bool all, float direction, float maximum);
// Reflects the motion off what the instance meets.
void MoveBounce(CInstance* self, bool advanced, bool all);
