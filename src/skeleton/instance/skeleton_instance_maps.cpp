// Bone values exchanged with the game through ds_maps: the setup values of a
// bone's data (shared by every instance of the sprite) and the current local
// and world values of this instance's bone.
#include <cstring>

#include "skeleton/data/skeleton_data.h"
#include "skeleton/instance/skeleton_instance.h"
#include "skeleton/pose/bone.h"
#include "skeleton/pose/skeleton.h"
#include "value/ds/ds_map.h"
#include "value/ds/ds_pool.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {

// The map's numeric value under a text key; false when absent or not a number.
bool FindReal(const CDS_Map* map, const char* key, float* out) {
    // The key is wrapped in a temporary value for the lookup and freed straight after, before any
    // return.
    RValue k;
    RValue_MakeString(&k, key);
    const MapEntry* e = map->Find(&k);
    RValue_Free(&k);
    // When the key is missing or its value is not numeric, *out is left alone. Callers rely on
    // this: they pass the bone's own field, which then keeps its value.
    if (e == nullptr) return false;
    switch (RValue_Kind(e->value)) {
        case KIND_REAL:
        case KIND_INT32:
        case KIND_INT64:
        case KIND_BOOL:
            *out = static_cast<float>(RValue_ToReal(const_cast<RValue*>(&e->value)));
            return true;
        default:
            return false;
    }
}

// A null text makes the entry a number; the "parent" entries pass a text instead.
void Add(CDS_Map* map, const char* key, double value) { map->AddStringKey(key, nullptr, value); }

struct Target {
    Bone* bone;
    CDS_Map* map;
};

// Either pointer may be null, and callers test both. The map pointer is used only while the caller
// holds the map lock, so the lock must be taken before this call.
Target Find(const Skeleton* skeleton, const char* bone, int32_t map) {
    if (skeleton == nullptr) return Target{nullptr, nullptr};
    return Target{Skeleton_FindBone(skeleton, bone), DsMapGet(map)};
}

}  // namespace

bool CSkeletonInstance::GetBoneData(const char* bone, int32_t mapIndex) const {
    DsMutexLockScoped lock;
    const Target t = Find(m_skeleton, bone, mapIndex);
    if (t.bone == nullptr || t.map == nullptr) return false;
    const BoneData* d = t.bone->data;
    // Clearing first keeps entries of an earlier bone from staying behind, such as "parent" when a
    // root bone is asked next.
    t.map->Clear();
    Add(t.map, "length", d->length);
    Add(t.map, "x", d->x);
    Add(t.map, "y", d->y);
    Add(t.map, "angle", d->rotation);
    Add(t.map, "xscale", d->scaleX);
    Add(t.map, "yscale", d->scaleY);
    // The root bone has no parent, so its map has no such key at all.
    if (d->parent != nullptr) t.map->AddStringKey("parent", d->parent->name != nullptr ? d->parent->name : "", 0.0);
    return true;
}

// Takes over only the numeric keys found in the map, so a map holding just "x" changes x alone.
// "parent" is not read back: the hierarchy cannot be changed this way.
bool CSkeletonInstance::SetBoneData(const char* bone, int32_t mapIndex) {
    DsMutexLockScoped lock;
    const Target t = Find(m_skeleton, bone, mapIndex);
    if (t.bone == nullptr || t.map == nullptr) return false;
    BoneData* d = t.bone->data;
    FindReal(t.map, "length", &d->length);
    FindReal(t.map, "x", &d->x);
    FindReal(t.map, "y", &d->y);
    FindReal(t.map, "angle", &d->rotation);
    FindReal(t.map, "xscale", &d->scaleX);
    FindReal(t.map, "yscale", &d->scaleY);
    return true;
}

// Local values are read as they stand now, while the world values are those of the last world
// transform update. After SetBoneState the two can therefore disagree until the next one.
bool CSkeletonInstance::GetBoneState(const char* bone, int32_t mapIndex) const {
    DsMutexLockScoped lock;
    const Target t = Find(m_skeleton, bone, mapIndex);
    if (t.bone == nullptr || t.map == nullptr) return false;
    const Bone* b = t.bone;
    t.map->Clear();
    Add(t.map, "x", b->x);
    Add(t.map, "y", b->y);
    Add(t.map, "angle", b->rotation);
    Add(t.map, "xscale", b->scaleX);
    Add(t.map, "yscale", b->scaleY);
    Add(t.map, "worldX", b->worldX);
    Add(t.map, "worldY", b->worldY);
    Add(t.map, "worldAngleX", Bone_GetWorldRotationX(b));
    Add(t.map, "worldAngleY", Bone_GetWorldRotationY(b));
    Add(t.map, "worldScaleX", Bone_GetWorldScaleX(b));
    Add(t.map, "worldScaleY", Bone_GetWorldScaleY(b));
    Add(t.map, "appliedAngle", b->appliedRotation);
    Add(t.map, "worldSignX", b->worldSignX);
    Add(t.map, "worldSignY", b->worldSignY);
    if (b->parent != nullptr)
        t.map->AddStringKey("parent", b->parent->data->name != nullptr ? b->parent->data->name : "", 0.0);
    return true;
}

// Writes local values only. Called from the animation-update event, they enter the world
// transforms of the pose under way; the next applied animation may overwrite them.
bool CSkeletonInstance::SetBoneState(const char* bone, int32_t mapIndex) {
    DsMutexLockScoped lock;
    const Target t = Find(m_skeleton, bone, mapIndex);
    if (t.bone == nullptr || t.map == nullptr) return false;
    Bone* b = t.bone;
    FindReal(t.map, "x", &b->x);
    FindReal(t.map, "y", &b->y);
    FindReal(t.map, "angle", &b->rotation);
    FindReal(t.map, "xscale", &b->scaleX);
    FindReal(t.map, "yscale", &b->scaleY);
    return true;
}
