// The posable instance of a SkeletonData: bones, slots, draw order, skin and
// live constraints, with the update order (bones and constraints) fixed once
// when the skeleton is made.
#pragma once
#include <cstdint>

struct SkeletonData;
struct Bone;
struct Slot;
struct Skin;
struct Attachment;
struct IkConstraint;
struct TransformConstraint;
struct PathConstraint;

enum UpdateType : int32_t {
    UPDATE_BONE = 0,
    UPDATE_IK_CONSTRAINT = 1,
    UPDATE_PATH_CONSTRAINT = 2,
    UPDATE_TRANSFORM_CONSTRAINT = 3,
};

struct UpdateCacheEntry {
    UpdateType type;
    void* object;
};

struct Skeleton {
    SkeletonData* data;  // not owned; must outlive the skeleton
    int32_t bonesCount;
    Bone** bones;
    Bone* root;
    int32_t slotsCount;
    Slot** slots;
    Slot** drawOrder;
    int32_t ikConstraintsCount;
    IkConstraint** ikConstraints;
    IkConstraint** ikConstraintsSorted;
    int32_t transformConstraintsCount;
    TransformConstraint** transformConstraints;
    int32_t pathConstraintsCount;
    PathConstraint** pathConstraints;
    Skin* skin;  // not owned
    float r, g, b, a;
    float time;
    int32_t flipX, flipY;
    float x, y;
    int32_t updateCacheCount;
    int32_t updateCacheCapacity;
    UpdateCacheEntry* updateCache;
};

Skeleton* Skeleton_Create(SkeletonData* data);
void Skeleton_Dispose(Skeleton* skeleton);
void Skeleton_UpdateCache(Skeleton* skeleton);
void Skeleton_UpdateWorldTransform(Skeleton* skeleton);
void Skeleton_SetToSetupPose(Skeleton* skeleton);
void Skeleton_SetBonesToSetupPose(Skeleton* skeleton);
void Skeleton_SetSlotsToSetupPose(Skeleton* skeleton);
Bone* Skeleton_FindBone(const Skeleton* skeleton, const char* name);
int32_t Skeleton_FindBoneIndex(const Skeleton* skeleton, const char* name);
Slot* Skeleton_FindSlot(const Skeleton* skeleton, const char* name);
int32_t Skeleton_FindSlotIndex(const Skeleton* skeleton, const char* name);
IkConstraint* Skeleton_FindIkConstraint(const Skeleton* skeleton, const char* name);
TransformConstraint* Skeleton_FindTransformConstraint(const Skeleton* skeleton, const char* name);
PathConstraint* Skeleton_FindPathConstraint(const Skeleton* skeleton, const char* name);
void Skeleton_SetSkin(Skeleton* skeleton, Skin* skin);
// Null clears the skin (true); a name no skin has changes nothing (false).
bool Skeleton_SetSkinByName(Skeleton* skeleton, const char* name);
Attachment* Skeleton_GetAttachmentForSlotIndex(const Skeleton* skeleton, int32_t slotIndex, const char* name);
Attachment* Skeleton_GetAttachmentForSlotName(const Skeleton* skeleton, const char* slotName, const char* name);
bool Skeleton_SetAttachment(Skeleton* skeleton, const char* slotName, const char* name);
void Skeleton_Update(Skeleton* skeleton, float delta);
