// Points the sprites, instances and collisions at the skeletal animation
// subsystem: skeleton sprites loaded, drawn and released, skeleton instances
// made, copied and deleted with their instances, their poses' boxes and
// collision tests.
#pragma once

struct InstanceLinks;
struct SkeletonCollisionLinks;
struct SkeletonSpriteLinks;

// Sprites load, draw and release their skeletons through these.
void Skeleton_LinkSprites(SkeletonSpriteLinks& links);
// Instances make, copy and delete their skeletons and count their frames.
void Skeleton_LinkInstances(InstanceLinks& links);
// Collisions ask skeletons for their poses' boxes and collision tests.
void Skeleton_LinkCollisions(SkeletonCollisionLinks& links);
