// What the collision code needs of the skeletal animation subsystem, which
// is built on top of it: the box of a skeleton's pose and its collision
// tests. The subsystem installs the links when it starts; while they are
// unset a skeleton has no box and meets nothing.
#pragma once
#include <cstdint>

class CSkeletonInstance;
class CSprite;
struct tagZRRECT;

struct SkeletonCollisionLinks {
    // {left, top, right, bottom} of the pose; false when it has no bounding
    // box attachments.
    bool (*boundingBox)(CSkeletonInstance* skeleton, int32_t rect[4], int32_t image, float x, float y, float xscale,
                        float yscale, float angle);
    bool (*point)(CSkeletonInstance* skeleton, int32_t image, float x, float y, float xscale, float yscale,
                  float angle, float px, float py);
    bool (*rectangle)(CSkeletonInstance* skeleton, int32_t image, float x, float y, float xscale, float yscale,
                      float angle, float x1, float y1, float x2, float y2);
    bool (*ellipse)(CSkeletonInstance* skeleton, int32_t image, float x, float y, float xscale, float yscale,
                    float angle, const tagZRRECT& ellipse);
    bool (*line)(CSkeletonInstance* skeleton, int32_t image, float x, float y, float xscale, float yscale,
                 float angle, float x1, float y1, float x2, float y2);
    bool (*skeleton)(CSkeletonInstance* skeleton, int32_t image, CSkeletonInstance* other, int32_t otherImage,
                     float x, float y, float xscale, float yscale, float angle, float otherX, float otherY,
                     float otherXScale, float otherYScale, float otherAngle);
    bool (*sprite)(CSkeletonInstance* skeleton, int32_t image, CSprite* sprite, const tagZRRECT& box,
                   int32_t spriteImage, float x, float y, float xscale, float yscale, float angle, float otherX,
                   float otherY, float otherXScale, float otherYScale, float otherAngle);
};
extern SkeletonCollisionLinks g_SkeletonCollisionLinks;
