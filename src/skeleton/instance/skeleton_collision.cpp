// Bound queries of a skeleton instance and its collisions: the box around its
// bounding-box attachments, and whether points, segments, rectangles,
// ellipses, other skeletons or sprite masks touch their polygons.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "skeleton/attachments/attachment.h"
#include "skeleton/bounds/skeleton_bounds.h"
#include "skeleton/instance/skeleton_instance.h"
#include "skeleton/pose/skeleton.h"
#include "sprite/sprite.h"

namespace {

// Degrees to radians with the sign turned, so the scans below rotate a pixel back into unrotated
// space.
constexpr double kNegDegToRad = -0.017453292;

// A coordinate as the pixel scans take it: truncated toward zero and held
// inside the 32-bit range.
int32_t ScanCoordinate(double v) {
    // Only NaN differs from itself. It and out-of-range values are caught first because converting
    // them to int32_t is undefined.
    if (v != v) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The half is added in double, where a large float cannot swallow it: 2.5 becomes 3.0 and gives 3,
// 2.4 becomes 2.9 and gives 2.
int32_t RoundHalfUp(float v) { return ScanCoordinate(static_cast<double>(v) + 0.5); }

}  // namespace

bool CSkeletonInstance::GetMinMax(float* minX, float* minY, float* maxX, float* maxY) {
    // The count is the one left by the last bounds update, so a skeleton not yet posed returns
    // false with the outputs untouched.
    if (m_skeleton == nullptr || m_bounds == nullptr || m_bounds->count == 0) return false;
    // World transforms come first, since the bounds polygons are computed from them.
    Skeleton_UpdateWorldTransform(m_skeleton);
    SkeletonBounds_Update(m_bounds, m_skeleton, true);
    *minX = m_bounds->minX;
    *minY = m_bounds->minY;
    *maxX = m_bounds->maxX;
    *maxY = m_bounds->maxY;
    return true;
}

// Refreshes the bounds without recomputing world transforms: the number of boxes does not depend
// on where the bones are.
int32_t CSkeletonInstance::GetNumBounds() {
    if (m_skeleton == nullptr || m_bounds == nullptr) return 0;
    SkeletonBounds_Update(m_bounds, m_skeleton, true);
    return m_bounds->count;
}

bool CSkeletonInstance::GetBounds(int32_t index, const char** name, int32_t* pointCount, float* points,
                                  int32_t capacity) {
    if (m_skeleton == nullptr || m_bounds == nullptr || index < 0 || index >= m_bounds->count) return false;
    *name = m_bounds->boundingBoxes[index]->name;
    Skeleton_UpdateWorldTransform(m_skeleton);
    SkeletonBounds_Update(m_bounds, m_skeleton, true);
    // The refresh may change how many boxes there are, so the index is checked again and the name
    // read anew.
    if (index >= m_bounds->count) return false;
    *name = m_bounds->boundingBoxes[index]->name;
    const Polygon* polygon = m_bounds->polygons[index];
    *pointCount = polygon->count / 2;
    // capacity counts floats, not points, and must not be negative. With four points (8 floats)
    // and a capacity of 6, three points are copied while pointCount still says 4. Null points asks
    // for the count and name alone.
    if (points != nullptr)
        memcpy(points, polygon->vertices, sizeof(float) * static_cast<size_t>(std::min(polygon->count, capacity)));
    return true;
}

bool CSkeletonInstance::ComputeBoundingBox(int32_t rect[4], int32_t imageIndex, float x, float y, float xscale,
                                           float yscale, float angle) {
    // Whether there are bounding boxes is known once posed: a skeleton
    // never posed yet has none counted.
    if (m_skeleton == nullptr || m_bounds == nullptr) return false;
    // Update can fire animation events whose handlers run game code, so the instance is held by
    // this guard and its members are read only after Alive() has confirmed it. The other collision
    // methods follow the same order.
    SkeletonInstanceUse use(this);
    Update(imageIndex, nullptr, x, y, xscale, yscale, angle);
    if (!use.Alive() || m_bounds->count == 0) return false;
    rect[0] = RoundHalfUp(m_bounds->minX);
    rect[1] = RoundHalfUp(m_bounds->minY);
    rect[2] = RoundHalfUp(m_bounds->maxX);
    rect[3] = RoundHalfUp(m_bounds->maxY);
    return true;
}

bool CSkeletonInstance::CollidePoint(int32_t imageIndex, float x, float y, float xscale, float yscale, float angle,
                                     float px, float py) {
    if (m_skeleton == nullptr) return false;
    SkeletonInstanceUse use(this);
    Update(imageIndex, nullptr, x, y, xscale, yscale, angle);
    return use.Alive() && SkeletonBounds_ContainsPoint(m_bounds, px, py) != nullptr;
}

bool CSkeletonInstance::CollideLine(int32_t imageIndex, float x, float y, float xscale, float yscale, float angle,
                                    float x1, float y1, float x2, float y2) {
    if (m_skeleton == nullptr) return false;
    SkeletonInstanceUse use(this);
    Update(imageIndex, nullptr, x, y, xscale, yscale, angle);
    return use.Alive() && SkeletonBounds_IntersectsSegment(m_bounds, x1, y1, x2, y2) != nullptr;
}

bool CSkeletonInstance::CollideRectangle(int32_t imageIndex, float x, float y, float xscale, float yscale,
                                         float angle, float x1, float y1, float x2, float y2) {
    if (m_skeleton == nullptr) return false;
    SkeletonInstanceUse use(this);
    Update(imageIndex, nullptr, x, y, xscale, yscale, angle);
    if (!use.Alive()) return false;
    // The diagonal comes before the four sides. It catches shapes inside the rectangle that touch
    // no side: in 0,0 to 10,10, a box from 4,4 to 6,6 crosses only the diagonal.
    const float segments[5][4] = {{x1, y1, x2, y2}, {x1, y1, x2, y1}, {x2, y1, x2, y2}, {x2, y2, x1, y2}, {x1, y2, x1, y1}};
    for (const auto& s : segments)
        if (SkeletonBounds_IntersectsSegment(m_bounds, s[0], s[1], s[2], s[3]) != nullptr) return true;
    return false;
}

bool CSkeletonInstance::CollideEllipse(int32_t imageIndex, float x, float y, float xscale, float yscale, float angle,
                                       const tagZRRECT& e) {
    if (m_skeleton == nullptr) return false;
    SkeletonInstanceUse use(this);
    Update(imageIndex, nullptr, x, y, xscale, yscale, angle);
    if (!use.Alive() || m_bounds->count == 0) return false;
    // A skeleton scaled to nothing covers no pixel.
    if (xscale == 0.0f || yscale == 0.0f) return false;
    const SkeletonBounds* b = m_bounds;
    // Only pixels in both the ellipse's rectangle and the skeleton's box are scanned, ends
    // included.
    const int32_t i0 = std::max(e.left, ScanCoordinate(b->minX)), i1 = std::min(e.right, ScanCoordinate(b->maxX));
    const int32_t j0 = std::max(e.top, ScanCoordinate(b->minY)), j1 = std::min(e.bottom, ScanCoordinate(b->maxY));
    if (i0 > i1 || j0 > j1) return false;
    // Summed in 64 bits, as two large edges could overflow 32. Edges 10 and 20 give centre 15 and
    // radius 5.
    const int64_t cx = (static_cast<int64_t>(e.left) + e.right) / 2, cy = (static_cast<int64_t>(e.top) + e.bottom) / 2;
    const int64_t rx = (static_cast<int64_t>(e.right) - e.left) / 2, ry = (static_cast<int64_t>(e.bottom) - e.top) / 2;
    // Offset of the skeleton's origin from the corner of its box, used to express a pixel relative
    // to that corner.
    const double ox = m_skeleton->x - b->minX, oy = m_skeleton->y - b->minY;
    const double width = static_cast<double>(b->maxX) - b->minX, height = static_cast<double>(b->maxY) - b->minY;
    const bool plain = xscale == 1.0f && yscale == 1.0f && std::fabs(angle) < 0.0001f;
    const double a = angle * kNegDegToRad, s = std::sin(a), c = std::cos(a);
    // A 64-bit counter can step past i1 even when that is INT32_MAX.
    for (int64_t i = i0; i <= i1; ++i) {
        // Under two pixels wide the ellipse is the centre column (or row).
        const double dx = rx != 0 ? static_cast<double>(i - cx) / rx : (i == cx ? 0.0 : 2.0);
        for (int64_t j = j0; j <= j1; ++j) {
            const double dy = ry != 0 ? static_cast<double>(j - cy) / ry : (j == cy ? 0.0 : 2.0);
            // The rim counts as inside: dx 0.6 with dy 0.8 gives 1.0 and is kept.
            if (dx * dx + dy * dy > 1.0) continue;
            double lx, ly;
            if (plain) {
                // Truncates the box corner instead of flooring the result. With x 100 and ox 10,
                // column 95 gives 95 - 89 = 6, where the general branch gives 5, so the two are
                // not interchangeable.
                lx = static_cast<double>(i - ScanCoordinate(x - 0.5 - ox));
                ly = static_cast<double>(j - ScanCoordinate(y - 0.5 - oy));
            } else {
                // Undoes the placement: subtract the position, rotate back, divide by the scale,
                // then shift to the box corner.
                lx = std::floor(((j - y) * s + (i - x) * c) / xscale + ox);
                ly = std::floor(((j - y) * c - (i - x) * s) / yscale + oy);
            }
            // Written as a negated range so that a NaN coordinate is skipped too.
            if (!(lx >= 0.0 && lx < width && ly >= 0.0 && ly < height)) continue;
            if (SkeletonBounds_ContainsPoint(b, static_cast<float>(i), static_cast<float>(j)) != nullptr) return true;
        }
    }
    return false;
}

bool CSkeletonInstance::CollideSkeleton(int32_t imageIndex, CSkeletonInstance* other, int32_t otherIndex, float x,
                                        float y, float xscale, float yscale, float angle, float otherX, float otherY,
                                        float otherXScale, float otherYScale, float otherAngle) {
    if (m_skeleton == nullptr || other == nullptr || other->m_skeleton == nullptr) return false;
    SkeletonInstanceUse use(this);
    // Both instances are held before either is updated, since a handler run by the first update
    // may affect the second.
    SkeletonInstanceUse otherUse(other);
    Update(imageIndex, nullptr, x, y, xscale, yscale, angle);
    other->Update(otherIndex, nullptr, otherX, otherY, otherXScale, otherYScale, otherAngle);
    if (!use.Alive() || !otherUse.Alive()) return false;
    const SkeletonBounds* theirs = other->m_bounds;
    // Tests each edge of the other skeleton's polygons against this one's bounds and stops at the
    // first hit.
    for (int32_t p = 0; p < theirs->count; ++p) {
        const Polygon* polygon = theirs->polygons[p];
        const int32_t n = polygon->count;
        if (n < 2) continue;
        const float* v = polygon->vertices;
        for (int32_t k = 0; k + 1 < n; k += 2) {
            // Wraps to the first point to close the polygon: with n = 8, k = 4 goes to 6, and k =
            // 6 goes back to 0.
            const int32_t next = k + 2 < n - 1 ? k + 2 : 0;
            if (SkeletonBounds_IntersectsSegment(m_bounds, v[k], v[k + 1], v[next], v[next + 1]) != nullptr)
                return true;
        }
    }
    return false;
}

bool CSkeletonInstance::CollideSprite(int32_t imageIndex, CSprite* sprite, const tagZRRECT& box, int32_t otherIndex,
                                      float x, float y, float xscale, float yscale, float angle, float otherX,
                                      float otherY, float otherXScale, float otherYScale, float otherAngle) {
    if (m_skeleton == nullptr) return false;
    SkeletonInstanceUse use(this);
    Update(imageIndex, nullptr, x, y, xscale, yscale, angle);
    if (!use.Alive() || sprite == nullptr || sprite->m_numb <= 0 || m_bounds->count == 0) return false;
    // A sprite scaled to nothing covers no pixel.
    if (otherXScale == 0.0f || otherYScale == 0.0f) return false;
    // Has to precede the reads of m_maskCount and m_masks below.
    sprite->UnpackMasks();
    int32_t mask = -1;
    if (sprite->m_maskCount > 0 && sprite->m_masks != nullptr) {
        // Wraps the frame both ways: with 4 masks, 9 gives 1, and -1 gives -1 and then 3. Without
        // masks it stays -1 and the sprite's whole rectangle counts as solid.
        mask = otherIndex % sprite->m_maskCount;
        if (mask < 0) mask += sprite->m_maskCount;
    }
    const SkeletonBounds* b = m_bounds;
    const int32_t x0 = std::max(box.left, ScanCoordinate(b->minX)), x1 = std::min(box.right, ScanCoordinate(b->maxX));
    const int32_t y0 = std::max(box.top, ScanCoordinate(b->minY)), y1 = std::min(box.bottom, ScanCoordinate(b->maxY));
    if (x0 > x1 || y0 > y1) return false;
    const double a = otherAngle * kNegDegToRad, s = std::sin(a), c = std::cos(a);
    const double ix = 1.0 / otherXScale, iy = 1.0 / otherYScale;
    for (int64_t py = y0; py <= y1; ++py) {
        for (int64_t px = x0; px <= x1; ++px) {
            // Maps the pixel back into the sprite's own image. At angle 90, s is -1 and c is 0, so
            // a pixel 10 above the position lands 10 right of the origin at scale 1.
            const double fx = sprite->m_xorigin + ((py - otherY) * s + (px - otherX) * c) * ix;
            const double fy = sprite->m_yorigin + ((py - otherY) * c - (px - otherX) * s) * iy;
            // Checked before the cast to keep the value convertible. The cast truncates toward
            // zero, so -0.5 still falls in column 0.
            if (!(fx > -1.0 && fx < sprite->m_width && fy > -1.0 && fy < sprite->m_height)) continue;
            const int32_t mx = static_cast<int32_t>(fx), my = static_cast<int32_t>(fy);
            if (mx < 0 || mx >= sprite->m_width || my < 0 || my >= sprite->m_height) continue;
            if (mask >= 0 && sprite->m_precise) {
                const CMask& m = sprite->m_masks[mask];
                // One byte per pixel, row by row: row 2, column 5 of a 16-wide sprite is byte 37.
                // A position beyond the mask's size counts as empty.
                const int64_t at = static_cast<int64_t>(my) * sprite->m_width + mx;
                if (at >= m.size || m.bytes[at] == 0) continue;
            }
            // The polygons are already posed in the same space as px and py, so the unmapped pixel
            // is tested here.
            if (SkeletonBounds_ContainsPoint(b, static_cast<float>(px), static_cast<float>(py)) != nullptr) return true;
        }
    }
    return false;
}
