// What instances need of subsystems that are built around them: sprites,
// skeletons, the collision tree, layers, physics bodies and the script
// object runtime's built-in accessors. Each owner installs its links when it
// starts; an unset link does nothing and knows nothing (no sprite exists, no
// skeleton is made, no tree entry is kept).
#pragma once
#include <cstdint>

class CInstance;
class CSkeletonInstance;
struct PhysicsFixtureDesc;

struct InstanceLinks {
    // Frame count of a sprite, -1 when no sprite has the index.
    int32_t (*spriteFrameCount)(int32_t sprite);
    bool (*spriteIsSkeleton)(int32_t sprite);
    CSkeletonInstance* (*createSkeleton)(int32_t sprite);
    void (*deleteSkeleton)(CSkeletonInstance* skeleton);
    CSkeletonInstance* (*copySkeleton)(const CSkeletonInstance* skeleton);
    int32_t (*skeletonFrameCount)(CSkeletonInstance* skeleton);
    // Queues the instance for a refresh of its collision-tree entry (only
    // while the collision-tree model is on).
    void (*collisionMarkDirty)(CInstance* instance);
    void (*collisionTreeRemove)(CInstance* instance);
    // Layer bookkeeping when the activation of an instance changes (new
    // runtime).
    void (*layerActivationChanged)(CInstance* instance);
    // The current room's physics world: whether there is one, its
    // pixel-to-metre scale, binding a fixture to an instance (the new body,
    // or null when the world refuses) and destroying an instance's body.
    bool (*physicsWorldPresent)();
    float (*physicsPixelToMetre)();
    void* (*bindPhysicsFixture)(CInstance* instance, const PhysicsFixtureDesc* fixture);
    void (*destroyPhysicsBody)(CInstance* instance);
    // With the script object runtime: the accessor objects of the instance's
    // built-in variables.
    void (*addBuiltinAccessors)(CInstance* instance);
};
extern InstanceLinks g_InstanceLinks;

// Set by the sprites when the first skeleton sprite is made, and never
// cleared: until then no instance can have a skeleton, so the paths that ask
// for every instance (two instances' collision, the frame count) skip the
// sprite look-up.
extern bool g_SkeletonSpriteMade;
