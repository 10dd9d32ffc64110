// A posable bone: its local pose (written by animations) and the world
// transform computed from it, and the process-wide y-down flag that decides
// whether skeleton y grows upwards (the runtime's own convention) or
// downwards as room coordinates do.
#pragma once
#include <cstdint>

struct BoneData;
struct Skeleton;

struct Bone {
    BoneData* data;
    Skeleton* skeleton;
    Bone* parent;
    int32_t childrenCount;
    Bone** children;
    float x, y, rotation, scaleX, scaleY, shearX, shearY;
    float appliedRotation;
    // [a b; c d] maps bone-local directions to world directions; (worldX,
    // worldY) is the origin relative to the skeleton position.
    float a, b, worldX, c, d, worldY;
    float worldSignX, worldSignY;
    int32_t sorted;
};

constexpr float SKEL_DEG_RAD = 0.017453292f;
constexpr float SKEL_RAD_DEG = 57.295776f;
constexpr float SKEL_PI = 3.1415927f;
constexpr float SKEL_PI2 = 6.2831855f;

void Bone_SetYDown(int32_t value);
int32_t Bone_IsYDown();

Bone* Bone_Create(BoneData* data, Skeleton* skeleton, Bone* parent);
void Bone_Dispose(Bone* bone);
void Bone_SetToSetupPose(Bone* bone);
void Bone_UpdateWorldTransform(Bone* bone);
// The bone's local fields are not changed.
void Bone_UpdateWorldTransformWith(Bone* bone, float x, float y, float rotation, float scaleX, float scaleY,
                                   float shearX, float shearY);
float Bone_GetWorldRotationX(const Bone* bone);
float Bone_GetWorldRotationY(const Bone* bone);
float Bone_GetWorldScaleX(const Bone* bone);
float Bone_GetWorldScaleY(const Bone* bone);
float Bone_WorldToLocalRotationX(const Bone* bone);
float Bone_WorldToLocalRotationY(const Bone* bone);
void Bone_RotateWorld(Bone* bone, float degrees);
void Bone_UpdateLocalTransform(Bone* bone);
void Bone_WorldToLocal(const Bone* bone, float worldX, float worldY, float* localX, float* localY);
void Bone_LocalToWorld(const Bone* bone, float localX, float localY, float* worldX, float* worldY);
