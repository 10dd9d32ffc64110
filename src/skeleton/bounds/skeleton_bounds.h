// The world polygons of every slot whose attachment is a bounding box, with a
// box around them all, and point and segment questions against them.
#pragma once
#include <cstdint>

struct Skeleton;
struct BoundingBoxAttachment;

struct Polygon {
    float* vertices;  // x, y alternating
    int32_t count;    // floats in use
    int32_t capacity;
};

struct SkeletonBounds {
    int32_t count;
    BoundingBoxAttachment** boundingBoxes;  // not owned, slot order
    Polygon** polygons;                     // kept beyond count for reuse
    float minX, minY, maxX, maxY;
    int32_t capacity;
};

SkeletonBounds* SkeletonBounds_Create();
void SkeletonBounds_Dispose(SkeletonBounds* bounds);
void SkeletonBounds_Update(SkeletonBounds* bounds, const Skeleton* skeleton, bool updateAabb);
bool SkeletonBounds_AabbContainsPoint(const SkeletonBounds* bounds, float x, float y);
bool SkeletonBounds_AabbIntersectsSegment(const SkeletonBounds* bounds, float x1, float y1, float x2, float y2);
bool SkeletonBounds_AabbIntersectsSkeleton(const SkeletonBounds* bounds, const SkeletonBounds* other);
BoundingBoxAttachment* SkeletonBounds_ContainsPoint(const SkeletonBounds* bounds, float x, float y);
BoundingBoxAttachment* SkeletonBounds_IntersectsSegment(const SkeletonBounds* bounds, float x1, float y1, float x2,
                                                        float y2);
Polygon* SkeletonBounds_GetPolygon(const SkeletonBounds* bounds, const BoundingBoxAttachment* box);

Polygon* Polygon_Create(int32_t capacity);
void Polygon_Dispose(Polygon* polygon);
bool Polygon_ContainsPoint(const Polygon* polygon, float x, float y);
bool Polygon_IntersectsSegment(const Polygon* polygon, float x1, float y1, float x2, float y2);
