// Constraints adjust world transforms after the bones they depend on are
// posed: IK bends one or two bones toward a target bone, a transform
// constraint pulls bones toward a target's rotation, position, scale and
// shear, a path constraint lays bones along a path attachment. They write
// world transforms only; local poses stay as animated.
#pragma once
#include <cstdint>

struct IkConstraintData;
struct TransformConstraintData;
struct PathConstraintData;
struct Skeleton;
struct Bone;
struct Slot;
struct PathAttachment;

struct IkConstraint {
    IkConstraintData* data;
    int32_t bonesCount;
    Bone** bones;  // one or two, parent first
    Bone* target;
    int32_t bendDirection;
    float mix;
    int32_t level;  // ancestors of the first bone
};

struct TransformConstraint {
    TransformConstraintData* data;
    int32_t bonesCount;
    Bone** bones;
    Bone* target;
    float rotateMix, translateMix, scaleMix, shearMix;
};

struct PathConstraint {
    PathConstraintData* data;
    int32_t bonesCount;
    Bone** bones;
    Slot* target;
    float position, spacing, rotateMix, translateMix;
    // Work arrays kept between frames, reallocated only when a size changes.
    int32_t spacesCount;
    float* spaces;
    int32_t positionsCount;
    float* positions;
    int32_t worldCount;
    float* world;
    int32_t curvesCount;
    float* curves;
    int32_t lengthsCount;
    float* lengths;
    float segments[10];
};

IkConstraint* IkConstraint_Create(IkConstraintData* data, const Skeleton* skeleton);
void IkConstraint_Dispose(IkConstraint* constraint);
void IkConstraint_Apply(IkConstraint* constraint);
void IkConstraint_Apply1(Bone* bone, float targetX, float targetY, float alpha);
void IkConstraint_Apply2(Bone* parent, Bone* child, float targetX, float targetY, int32_t bendDirection, float alpha);

TransformConstraint* TransformConstraint_Create(TransformConstraintData* data, const Skeleton* skeleton);
void TransformConstraint_Dispose(TransformConstraint* constraint);
void TransformConstraint_Apply(TransformConstraint* constraint);

PathConstraint* PathConstraint_Create(PathConstraintData* data, const Skeleton* skeleton);
void PathConstraint_Dispose(PathConstraint* constraint);
void PathConstraint_Apply(PathConstraint* constraint);
// For each space: x, y and an angle; null when the path cannot be followed.
float* PathConstraint_ComputeWorldPositions(PathConstraint* constraint, PathAttachment* path, int32_t spacesCount,
                                            bool tangents, bool percentPosition, bool percentSpacing);
