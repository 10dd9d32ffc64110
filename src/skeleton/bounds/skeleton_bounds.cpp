/*
 * Turns the bounding box attachments of a posed skeleton into world-space polygons and answers
 * point, segment and overlap questions about them. SkeletonBounds_Update has to run first, and
 * again after the pose or the attachments change, because the questions read only what it stored.
 * The outer box gives a coarse answer; the polygon searches go in slot order and return the
 * attachment of the first hit. The attachment and polygon arrays run in parallel up to count, and
 * polygons beyond it are kept for later updates.
 */
#include "skeleton/bounds/skeleton_bounds.h"

#include <cstring>

#include "skeleton/attachments/attachment.h"
#include "skeleton/data/slot.h"
#include "skeleton/pose/skeleton.h"
#include "skeleton/runtime/runtime_memory.h"

Polygon* Polygon_Create(int32_t capacity) {
    Polygon* p = SKEL_NEW(Polygon);
    p->capacity = capacity;
    // At least one float is requested, so a capacity of 0 still asks for a real buffer. The caller
    // sets count.
    p->vertices = SKEL_NEW_ARRAY(float, capacity > 0 ? capacity : 1);
    return p;
}

void Polygon_Dispose(Polygon* polygon) {
    if (polygon == nullptr) return;
    SKEL_FREE(polygon->vertices);
    SKEL_FREE(polygon);
}

// Even-odd rule: counts the edges crossed to the left of the point, and an odd number means
// inside. For the square (0,0), (0,10), (10,10), (10,0) and the point (5,5), the edge at x = 0
// flips the result and the one at x = 10 does not, so it is inside.
bool Polygon_ContainsPoint(const Polygon* polygon, float x, float y) {
    const float* v = polygon->vertices;
    const int32_t n = polygon->count;
    if (n < 2) return false;
    int32_t prev = n - 2;
    bool inside = false;
    for (int32_t i = 0; i + 1 < n; i += 2) {
        const float vy = v[i + 1], prevY = v[prev + 1];
        // An end level with y counts as above, so a corner the outline passes through is counted
        // once, not twice. Level edges never match, which keeps the divisor prevY - vy from being
        // 0.
        if ((vy < y && prevY >= y) || (prevY < y && vy >= y)) {
            const float vx = v[i];
            if (vx + (y - vy) / (prevY - vy) * (v[prev] - vx) < x) inside = !inside;
        }
        prev = i;
    }
    return inside;
}

namespace {

// Which side of the line a-b the point c lies on: 1 left, -1 right, 0 on it.
int Side(float ax, float ay, float bx, float by, float cx, float cy) {
    // Worked in double so that rounding of float products is less likely to flip the sign for
    // nearly collinear points. With a (0,0), b (10,0) and c (5,3) the cross product is 30, so c is
    // on the left.
    const double cross = (static_cast<double>(bx) - ax) * (static_cast<double>(cy) - ay) -
                         (static_cast<double>(by) - ay) * (static_cast<double>(cx) - ax);
    return cross > 0.0 ? 1 : (cross < 0.0 ? -1 : 0);
}

// Takes a and b in either order, with both ends included.
bool Between(float a, float b, float v) { return (v >= a && v <= b) || (v >= b && v <= a); }

// Segments a-b and c-d share a point (touching ends included). Decided by
// the sides the ends lie on, so that edges level with an axis are met as
// surely as slanted ones.
bool SegmentsMeet(float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy) {
    const int d1 = Side(cx, cy, dx, dy, ax, ay), d2 = Side(cx, cy, dx, dy, bx, by);
    const int d3 = Side(ax, ay, bx, by, cx, cy), d4 = Side(ax, ay, bx, by, dx, dy);
    // Each segment has its ends strictly on both sides of the other's line. An end on a line makes
    // a product 0 and is left to the touch tests below.
    if (d1 * d2 < 0 && d3 * d4 < 0) return true;
    // Lying on the line is not enough; the end must also fall within the other segment's extent.
    // Thus (0,0)-(4,0) and (6,0)-(9,0) have all four sides 0 and still do not meet.
    if (d1 == 0 && Between(cx, dx, ax) && Between(cy, dy, ay)) return true;
    if (d2 == 0 && Between(cx, dx, bx) && Between(cy, dy, by)) return true;
    if (d3 == 0 && Between(ax, bx, cx) && Between(ay, by, cy)) return true;
    if (d4 == 0 && Between(ax, bx, dx) && Between(ay, by, dy)) return true;
    return false;
}

}  // namespace

// Only the outline counts: a segment wholly inside the polygon meets no edge and gives false.
bool Polygon_IntersectsSegment(const Polygon* polygon, float x1, float y1, float x2, float y2) {
    const float* v = polygon->vertices;
    const int32_t n = polygon->count;
    if (n < 2) return false;
    // Edges from the last point to the first, then in order.
    float x3 = v[n - 2], y3 = v[n - 1];
    for (int32_t i = 0; i + 1 < n; i += 2) {
        const float x4 = v[i], y4 = v[i + 1];
        if (SegmentsMeet(x1, y1, x2, y2, x3, y3, x4, y4)) return true;
        x3 = x4;
        y3 = y4;
    }
    return false;
}

SkeletonBounds* SkeletonBounds_Create() { return SKEL_NEW(SkeletonBounds); }

void SkeletonBounds_Dispose(SkeletonBounds* bounds) {
    if (bounds == nullptr) return;
    // Runs to capacity, not count, because polygons beyond count are still owned. Slots never
    // filled are null, which Polygon_Dispose accepts.
    for (int32_t i = 0; i < bounds->capacity; ++i) Polygon_Dispose(bounds->polygons[i]);
    SKEL_FREE(bounds->polygons);
    SKEL_FREE(bounds->boundingBoxes);
    SKEL_FREE(bounds);
}

void SkeletonBounds_Update(SkeletonBounds* bounds, const Skeleton* skeleton, bool updateAabb) {
    const int32_t slotCount = skeleton->slotsCount;
    // The attachment list is rebuilt below and can be dropped, but the old polygon pointers own
    // buffers and must be carried over. The added entries have to start as null, since the loop
    // tests them. Capacity never shrinks.
    if (bounds->capacity < slotCount) {
        SKEL_FREE(bounds->boundingBoxes);
        bounds->boundingBoxes = SKEL_NEW_ARRAY(BoundingBoxAttachment*, slotCount);
        Polygon** polygons = SKEL_NEW_ARRAY(Polygon*, slotCount);
        if (bounds->capacity > 0)
            memcpy(polygons, bounds->polygons, sizeof(Polygon*) * static_cast<size_t>(bounds->capacity));
        SKEL_FREE(bounds->polygons);
        bounds->polygons = polygons;
        bounds->capacity = slotCount;
    }
    // Starts inverted so that the first vertex replaces the limits. With no bounding box, or with
    // updateAabb false, it stays inverted and contains no point.
    float minX = 2147483648.0f, minY = 2147483648.0f, maxX = -2147483648.0f, maxY = -2147483648.0f;
    bounds->count = 0;
    for (int32_t i = 0; i < slotCount; ++i) {
        const Slot* slot = skeleton->slots[i];
        const Attachment* attachment = slot->attachment;
        if (attachment == nullptr || attachment->type != ATTACHMENT_BOUNDING_BOX) continue;
        auto* box = static_cast<BoundingBoxAttachment*>(const_cast<Attachment*>(attachment));
        const int32_t index = bounds->count;
        bounds->boundingBoxes[index] = box;
        Polygon* polygon = bounds->polygons[index];
        // A polygon left from an earlier update is reused if it is large enough, whichever
        // attachment it served before.
        if (polygon == nullptr || polygon->capacity < box->worldVerticesLength) {
            Polygon_Dispose(polygon);
            bounds->polygons[index] = polygon = Polygon_Create(box->worldVerticesLength);
        }
        polygon->count = box->worldVerticesLength;
        BoundingBoxAttachment_ComputeWorldVertices(box, slot, polygon->vertices);
        if (updateAabb) {
            for (int32_t ii = 0; ii + 1 < polygon->count; ii += 2) {
                const float x = polygon->vertices[ii], y = polygon->vertices[ii + 1];
                if (x < minX) minX = x;
                if (y < minY) minY = y;
                if (x > maxX) maxX = x;
                if (y > maxY) maxY = y;
            }
        }
        ++bounds->count;
    }
    bounds->minX = minX;
    bounds->minY = minY;
    bounds->maxX = maxX;
    bounds->maxY = maxY;
}

// Points on the border count as inside, unlike in the segment and overlap tests below, which are
// strict.
bool SkeletonBounds_AabbContainsPoint(const SkeletonBounds* b, float x, float y) {
    return x >= b->minX && x <= b->maxX && y >= b->minY && y <= b->maxY;
}

bool SkeletonBounds_AabbIntersectsSegment(const SkeletonBounds* b, float x1, float y1, float x2, float y2) {
    const float minX = b->minX, minY = b->minY, maxX = b->maxX, maxY = b->maxY;
    // Both ends on or beyond the same side cannot enter the box. This also covers segments that
    // stop short of it, which matters because the tests below treat the segment as an endless
    // line.
    if ((x1 <= minX && x2 <= minX) || (y1 <= minY && y2 <= minY) || (x1 >= maxX && x2 >= maxX) ||
        (y1 >= maxY && y2 >= maxY))
        return false;
    // A vertical segment not beside the box crosses it.
    if (x1 == x2) return true;
    const float m = (y2 - y1) / (x2 - x1);
    float y = m * (minX - x1) + y1;
    if (y > minY && y < maxY) return true;
    y = m * (maxX - x1) + y1;
    if (y > minY && y < maxY) return true;
    // A level line has the same y at both sides, and both have just missed; going on would divide
    // by 0.
    if (m == 0.0f) return false;
    float x = (minY - y1) / m + x1;
    if (x > minX && x < maxX) return true;
    x = (maxY - y1) / m + x1;
    return x > minX && x < maxX;
}

bool SkeletonBounds_AabbIntersectsSkeleton(const SkeletonBounds* b, const SkeletonBounds* other) {
    // Boxes that only share an edge do not overlap: for 0..10 and 10..20 the test 10 > 10 fails.
    return b->minX < other->maxX && b->maxX > other->minX && b->minY < other->maxY && b->maxY > other->minY;
}

// Does not consult the outer box, so it also works after an update with updateAabb false.
BoundingBoxAttachment* SkeletonBounds_ContainsPoint(const SkeletonBounds* b, float x, float y) {
    for (int32_t i = 0; i < b->count; ++i)
        if (Polygon_ContainsPoint(b->polygons[i], x, y)) return b->boundingBoxes[i];
    return nullptr;
}

BoundingBoxAttachment* SkeletonBounds_IntersectsSegment(const SkeletonBounds* b, float x1, float y1, float x2,
                                                        float y2) {
    for (int32_t i = 0; i < b->count; ++i)
        if (Polygon_IntersectsSegment(b->polygons[i], x1, y1, x2, y2)) return b->boundingBoxes[i];
    return nullptr;
}

// Matches by pointer, so an attachment shown in two slots gives the earlier slot's polygon. The
// polygon stays owned by the bounds and is overwritten or replaced by later updates.
Polygon* SkeletonBounds_GetPolygon(const SkeletonBounds* b, const BoundingBoxAttachment* box) {
    for (int32_t i = 0; i < b->count; ++i)
        if (b->boundingBoxes[i] == box) return b->polygons[i];
    return nullptr;
}
