// Points the sprites and instances at the skeletal animation subsystem:
// skeleton sprites loaded, drawn and released, skeleton instances made,
// copied and deleted with their instances.
#pragma once

struct InstanceLinks;
struct SkeletonSpriteLinks;

// Sprites load, draw and release their skeletons through these.
void Skeleton_LinkSprites(SkeletonSpriteLinks& links);
// Instances make, copy and delete their skeletons and count their frames.
void Skeleton_LinkInstances(InstanceLinks& links);
