// The collision-event phase of the step: the pairs of overlapping instances
// whose objects have a collision event for each other run those events, and
// solid pairs are put back where they stood before the step's motion. With
// the collision tree only the instances that changed since the last phase
// are searched; without it every instance of each colliding object pair is
// tested against every instance of the other.
#pragma once
#include <cstdint>

class CInstance;

void CollisionEvents();
// Tests and resolves one pair found by the tree: events for both, the solid
// rule, and the found instance kept for the next phase.
void ResolveCollisionPair(CInstance* first, CInstance* second);

// Increased by one at the end of every tree-path phase.
extern int32_t g_CollisionFrameStamp;
// Frees the phase's pair array (shutdown, tests).
void CollisionEvents_Free();
