// The geometry of an instance: its bounding box from the mask sprite, its
// rotated rectangle, and the tests whether its shape contains a point or
// meets a rectangle, an ellipse, a segment or another instance. Every test
// rejects on the integer box first and reaches for trigonometry and masks
// only when the sprite's collision kind asks for them.
#include <algorithm>
#include <cmath>

#include "foundation/profile_sections.h"
#include "room/collision/collision_links.h"
#include "room/collision/collision_shapes.h"
#include "room/collision/collision_tree.h"
#include "runner/options.h"
#include "sprite/sprite.h"
#include "world/instance/current_draw_instance.h"

namespace {

constexpr float kDegToRad = 0.017453292f;

// Far away and empty (right < left): the box of an instance whose position
// is not a number; every box and point test rejects it.
constexpr InstanceBBox kNowhere{INT32_MAX, INT32_MAX, INT32_MAX - 1, INT32_MAX - 1};

// Turns an exclusive right or bottom edge into the last pixel inside the box. INT32_MIN stays as
// it is, because subtracting 1 from it would overflow a signed int.
int32_t Dec(int32_t v) { return v == INT32_MIN ? v : v - 1; }

// Drops the fraction of the image index, so 2.9 gives frame 2, and an index that is not a number
// gives frame 0 through Collision_SaturateInt.
int32_t Frame(const CInstance* i) { return Collision_Truncate(i->i_imageindex); }

tagZRRECT BoxRect(const InstanceBBox& b) { return {b.left, b.top, b.right, b.bottom}; }

// The guard before a mask is read: the callers answer "no meeting" when the sprite is null or has
// no frames.
bool HasFrames(const CSprite* s) { return s != nullptr && s->m_numb > 0; }
bool PreciseKind(const CSprite* s) { return s != nullptr && s->m_precise; }
bool RotatedKind(const CSprite* s) { return s != nullptr && s->m_rotatedRect; }

bool AnyNaN(float a, float b, float c, float d) { return a != a || b != b || c != c || d != d; }

// The shared preparation of the single-instance tests: the skeleton's box
// when it has one, else the sprite box when stale.
void Prepare(CInstance* i) {
    // Keep this call ahead of the read of m_pSkeleton: its result is dropped here, and the field
    // is what the code below and the calling test go by.
    i->GetSkeleton();
    // A skeleton's box is taken anew on each call, dirty or not. Clearing the flag stops the line
    // below from replacing it with the sprite's box, and i_precise is set so that the rectangle,
    // ellipse and line tests go on to the skeleton's own test. When no box comes back, the sprite
    // box serves.
    if (i->m_pSkeleton != nullptr && Collision_SkeletonBox(i)) {
        i->i_bboxdirty = false;
        i->i_precise = true;
    }
    if (i->i_bboxdirty) i->ComputeBBox(true);
}

// Box rejection of a rectangle (corners in any order); coordinates that
// are not numbers meet nothing.
bool BoxRejects(const InstanceBBox& b, float x1, float y1, float x2, float y2) {
    // Comparisons with NaN are false, so without this line such a rectangle could slip past the
    // rejects below and count as meeting the box.
    if (AnyNaN(x1, y1, x2, y2)) return true;
    const double minx = std::min(x1, x2), maxx = std::max(x1, x2), miny = std::min(y1, y2), maxy = std::max(y1, y2);
    // Right and bottom are the last pixels inside, so the box reaches up to, but not including,
    // right + 1: with right 10, a rectangle starting at 10.5 still meets it and one starting at 11
    // does not. The sum is done in double because INT32_MAX + 1 would overflow an int.
    return minx >= static_cast<double>(b.right) + 1.0 || maxx < b.left || miny >= static_cast<double>(b.bottom) + 1.0 ||
           maxy < b.top;
}

// A unit vector perpendicular to an edge, used as a separating axis. When valid is false the edge
// had no usable length, and x and y mean nothing.
struct Normal {
    float x, y;
    bool valid;
};

Normal EdgeNormal(double px, double py, double qx, double qy) {
    const double dx = qx - px, dy = qy - py;
    const double len = std::sqrt(dx * dx + dy * dy);
    // Written as a negation so that a NaN length is refused together with 0; either would spoil
    // the division below.
    if (!(len > 0.0)) return {0.0f, 0.0f, false};
    return {static_cast<float>(-dy / len), static_cast<float>(dx / len), true};
}

struct Interval {
    float lo, hi;
};

// Takes the dot product of each point with the axis and keeps the lowest and highest, which is the
// shadow the shape casts on it. The first point seeds both ends; starting from 0 would stretch the
// interval to the origin.
Interval Project(const Normal& n, const double* xs, const double* ys, int count) {
    Interval r{0.0f, 0.0f};
    for (int k = 0; k < count; ++k) {
        const float p = static_cast<float>(static_cast<double>(n.x) * xs[k] + static_cast<double>(n.y) * ys[k]);
        if (k == 0) {
            r.lo = r.hi = p;
        } else {
            r.lo = std::min(r.lo, p);
            r.hi = std::max(r.hi, p);
        }
    }
    return r;
}

// Intervals that merely touch count as apart: [0, 4] and [4, 8] fail 4 > 4. An interval of no
// width strictly inside the other, such as [2, 2] in [0, 4], still overlaps, which the segment
// test needs for the segment's own normal. NaN ends also come out as apart.
bool Apart(const Interval& a, const Interval& b) { return !(a.hi > b.lo && a.lo < b.hi); }

// ((p - c) / axis)^2 with an axis of 0 holding only its centre.
double EllipseTerm(double p, double c, double axis) {
    const double d = p - c;
    // Tested before the axis, so that a point on the centre of a zero axis gives 0 and not 0 / 0.
    // The 2.0 below stands for "outside": it already exceeds the limit of 1 that the sum of two
    // terms is held against.
    if (d == 0.0) return 0.0;
    if (axis == 0.0) return 2.0;
    return (d / axis) * (d / axis);
}

}  // namespace

// ------------------------------------------------------------ conversions

int32_t Collision_SaturateInt(double v) {
    // The order matters: NaN and out-of-range values must be gone before the cast, which is
    // undefined for them in C++. NaN becomes 0, and larger magnitudes stop at the ends of the int
    // range.
    if (v != v) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

int32_t Collision_RoundNearest(double v) { return Collision_SaturateInt(std::nearbyint(v)); }
int32_t Collision_Truncate(double v) { return Collision_SaturateInt(std::trunc(v)); }
int32_t Collision_Floor(double v) { return Collision_SaturateInt(std::floor(v)); }

int32_t Collision_RoundBox(float v) {
    // Box edges are truncated only when the collision-tree option is set and the round-boxes
    // option is not; otherwise they go to the nearest integer. An edge at 2.7 becomes 2 or 3
    // accordingly. The option bit is read here, not Collision_TreeFlag().
    const uint64_t flags = g_Options.flags;
    const bool truncate = (flags & OPTION_COLLISION_TREE) != 0 && (flags & OPTION_ROUND_BOXES) == 0;
    return truncate ? Collision_Truncate(v) : Collision_RoundNearest(v);
}

CSprite* Collision_MaskSprite(const CInstance* i) {
    // A mask index of 0 or more wins over the drawn sprite. With both indices negative there is no
    // mask, and callers must cope with null.
    const int32_t index = i->i_maskindex >= 0 ? i->i_maskindex : i->i_spriteindex;
    return index >= 0 ? Sprite_Data(index) : nullptr;
}

bool Collision_SkeletonBox(CInstance* instance) {
    // Writes i_bbox only on success. The dirty flag, i_precise and the tree entry are left to the
    // caller, and false means the old box still stands.
    CSkeletonInstance* skeleton = instance->GetSkeleton();
    if (skeleton == nullptr || g_SkeletonCollisionLinks.boundingBox == nullptr) return false;
    int32_t rect[4];
    CurrentDrawInstanceScope scope(instance);
    if (!g_SkeletonCollisionLinks.boundingBox(skeleton, rect, Frame(instance), instance->i_x, instance->i_y,
                                              instance->i_imagescalex, instance->i_imagescaley,
                                              instance->i_imageangle))
        return false;
    instance->i_bbox = {rect[0], rect[1], rect[2], rect[3]};
    return true;
}

// ------------------------------------------------------------ bounding box

void CInstance::ComputeBBox(bool tree) {
    ProfilerSectionScope section(kSectionComputeBoundingBox);
    // Kept before i_bbox is overwritten, since the tree may have to look the entry up under the
    // box it had.
    const InstanceBBox old = i_bbox;
    const CSprite* s = Collision_MaskSprite(this);
    const float x = i_x, y = i_y;
    if (x != x || y != y) {
        i_bbox = kNowhere;
        i_precise = false;
    } else if (s == nullptr) {
        // Without a sprite the box is the single pixel at the truncated position; equal edges
        // still cover one pixel because right and bottom are inclusive.
        const int32_t tx = Collision_Truncate(x), ty = Collision_Truncate(y);
        i_bbox = {tx, ty, tx, ty};
        i_precise = false;
    } else {
        const float sx = i_imagescalex, sy = i_imagescaley;
        const int64_t sl = s->m_bbox.left, st = s->m_bbox.top, sr = s->m_bbox.right, sb = s->m_bbox.bottom;
        const int64_t xo = s->m_xorigin, yo = s->m_yorigin;
        const float angle = i_imageangle;
        // An angle that is not a number fails the second comparison and takes the unrotated
        // branch, so it cannot reach the trigonometry.
        if (angle != 0.0f && angle == angle) {
            const float a = angle * kDegToRad;
            const float c = std::cos(a), sn = std::sin(a);
            // The scaled edges relative to the origin. The + 1 on the right and bottom turns the
            // sprite's inclusive edges into exclusive ones, so that scaling stretches the full
            // width and height.
            const float L = static_cast<float>(std::min(sl, sr) - xo) * sx;
            const float Rr = static_cast<float>(std::max(sl, sr) - xo + 1) * sx;
            const float T = static_cast<float>(std::min(st, sb) - yo) * sy;
            const float B = static_cast<float>(std::max(st, sb) - yo + 1) * sy;
            // A corner lands at x + c * h + sn * v and y + c * v - sn * h, so the extremes of the
            // two products can be picked separately and added. A 32 by 16 mask with origin 0 and
            // scale 1, at (100, 100) and angle 90, has L 0, Rr 32, T 0, B 16, which gives left
            // 100, right 115, top 68 and bottom 99.
            i_bbox.left = Collision_RoundBox(x + std::min(c * L, c * Rr) + std::min(sn * T, sn * B));
            i_bbox.right = Dec(Collision_RoundBox(x + std::max(c * L, c * Rr) + std::max(sn * T, sn * B)));
            i_bbox.top = Collision_RoundBox(y + std::min(c * T, c * B) - std::max(sn * L, sn * Rr));
            i_bbox.bottom = Dec(Collision_RoundBox(y + std::max(c * T, c * B) - std::min(sn * L, sn * Rr)));
        } else {
            // Right is measured from the already rounded left, so the fraction of x does not enter
            // the width a second time. A negative scale yields the edges reversed, hence the swap:
            // with mask columns 0 to 31, origin 16, scale -1 and x 100, left is 116 and right 84;
            // swapped and decremented, the box runs from 84 to 115.
            int32_t left = Collision_RoundBox(static_cast<float>(sl - xo) * sx + x);
            int32_t right = Collision_RoundBox(sx * static_cast<float>(sr - sl + 1) + static_cast<float>(left));
            if (right < left) std::swap(left, right);
            int32_t top = Collision_RoundBox(static_cast<float>(st - yo) * sy + y);
            int32_t bottom = Collision_RoundBox(sy * static_cast<float>(sb - st + 1) + static_cast<float>(top));
            if (bottom < top) std::swap(top, bottom);
            i_bbox = {left, top, Dec(right), Dec(bottom)};
        }
        i_precise = s->m_precise;
    }
    i_bboxdirty = false;
    // The entry moves only once the new box is complete. Passing false leaves the tree as it was,
    // which InstancePlace relies on while the instance stands at a probe position.
    if (tree) CollisionTreeMoveInstance(this, old);
}

// Gives the corners in the order top-left, top-right, bottom-right, bottom-left of the unrotated
// mask. The overlap tests depend on neighbouring indices being the ends of an edge.
OrientedBox CInstance::ComputeOrientedBox() {
    OrientedBox box{};
    const CSprite* s = Collision_MaskSprite(this);
    // All four corners fall on one point, so no edge yields a valid normal and the overlap tests
    // answer false.
    if (s == nullptr) {
        for (int k = 0; k < 4; ++k) {
            box.x[k] = std::nearbyint(i_x);
            box.y[k] = std::nearbyint(i_y);
        }
        return box;
    }
    // The negated angle suits the signs used below: the corners turn the same way as in
    // ComputeBBox, where y grows downwards and the sine terms carry the opposite signs.
    const float a = i_imageangle * -kDegToRad;
    const float c = std::cos(a), sn = std::sin(a);
    const int64_t sl = s->m_bbox.left, st = s->m_bbox.top, sr = s->m_bbox.right, sb = s->m_bbox.bottom;
    const int64_t xo = s->m_xorigin, yo = s->m_yorigin;
    const float L = static_cast<float>(std::min(sl, sr) - xo) * i_imagescalex;
    const float Rr = static_cast<float>(std::max(sl, sr) - xo + 1) * i_imagescalex;
    const float T = static_cast<float>(std::min(st, sb) - yo) * i_imagescaley;
    const float B = static_cast<float>(std::max(st, sb) - yo + 1) * i_imagescaley;
    const float x = i_x, y = i_y;
    const float cx[4] = {x + c * L - sn * T, x + c * Rr - sn * T, x + c * Rr - sn * B, x + c * L - sn * B};
    const float cy[4] = {y + sn * L + c * T, y + sn * Rr + c * T, y + sn * Rr + c * B, y + sn * L + c * B};
    for (int k = 0; k < 4; ++k) {
        // Rounded to whole pixels but kept as doubles, so far positions do not saturate at the int
        // range.
        box.x[k] = std::nearbyint(cx[k]);
        box.y[k] = std::nearbyint(cy[k]);
    }
    return box;
}

bool OrientedBox_Overlap(const OrientedBox& a, const OrientedBox& b) {
    // Two rectangles are apart exactly when some edge normal separates them. Opposite edges share
    // a normal, so two neighbouring edges of each box are enough, four axes in all.
    const Normal axes[4] = {EdgeNormal(a.x[0], a.y[0], a.x[1], a.y[1]), EdgeNormal(a.x[1], a.y[1], a.x[2], a.y[2]),
                            EdgeNormal(b.x[0], b.y[0], b.x[1], b.y[1]), EdgeNormal(b.x[1], b.y[1], b.x[2], b.y[2])};
    for (const Normal& n : axes) {
        // A box with a side of no length, or with corners that are not numbers, overlaps nothing.
        if (!n.valid) return false;
        if (Apart(Project(n, a.x, a.y, 4), Project(n, b.x, b.y, 4))) return false;
    }
    return true;
}

bool OrientedBox_SegmentOverlap(const OrientedBox& box, const CollisionSegment& s) {
    const double sx[2] = {s.x1, s.x2}, sy[2] = {s.y1, s.y2};
    // Besides the two normals of the box, the segment adds its own, onto which it projects as a
    // single value; that axis tells a segment passing beyond a corner from one cutting it. A
    // segment of no length has no normal and meets nothing.
    const Normal axes[3] = {EdgeNormal(box.x[0], box.y[0], box.x[1], box.y[1]),
                            EdgeNormal(box.x[1], box.y[1], box.x[2], box.y[2]), EdgeNormal(s.x1, s.y1, s.x2, s.y2)};
    for (const Normal& n : axes) {
        if (!n.valid) return false;
        if (Apart(Project(n, box.x, box.y, 4), Project(n, sx, sy, 2))) return false;
    }
    return true;
}

// ------------------------------------------------------- single-shape tests

bool CInstance::ContainsPoint(bool precise, float px, float py) {
    Prepare(this);
    const InstanceBBox& b = i_bbox;
    // The condition is written for the inside and then negated, so a coordinate that is not a
    // number fails it and returns false. With right 115, 115.9 is inside and 116 is not.
    if (!(px >= b.left && px < static_cast<double>(b.right) + 1.0 && py >= b.top &&
          py < static_cast<double>(b.bottom) + 1.0))
        return false;
    if (i_marked) return false;
    CSprite* s = Collision_MaskSprite(this);
    if (!HasFrames(s)) return false;
    // Asks the mask sprite's kind, not i_precise as the rectangle, ellipse and line tests do. A
    // skeleton with a sprite that is not precise is therefore answered by its box.
    if (!precise || !PreciseKind(s)) return true;
    if (m_pSkeleton != nullptr) {
        if (g_SkeletonCollisionLinks.point == nullptr) return false;
        CurrentDrawInstanceScope scope(this);
        return g_SkeletonCollisionLinks.point(m_pSkeleton, Frame(this), i_x, i_y, i_imagescalex, i_imagescaley,
                                              i_imageangle, px, py);
    }
    // Mind the argument order: the point's y comes last, after the scales and the angle.
    return s->PreciseCollisionPoint(Frame(this), Collision_RoundNearest(i_x), Collision_RoundNearest(i_y),
                                    Collision_RoundNearest(px), i_imagescalex, i_imagescaley, i_imageangle,
                                    Collision_RoundNearest(py));
}

bool CInstance::IntersectsRectangle(bool precise, float x1, float y1, float x2, float y2) {
    Prepare(this);
    if (BoxRejects(i_bbox, x1, y1, x2, y2) || i_marked) return false;
    // Comes before the look at the sprite, so an instance without one can still meet a rectangle
    // through its one-pixel box.
    if (!precise || !i_precise) return true;
    CSprite* s = Collision_MaskSprite(this);
    if (!HasFrames(s)) return false;
    // The mask test takes sorted, rounded corners, while the skeleton's test below gets the
    // coordinates as they were passed.
    const tagZRRECT rect{Collision_RoundNearest(std::min(x1, x2)), Collision_RoundNearest(std::min(y1, y2)),
                         Collision_RoundNearest(std::max(x1, x2)), Collision_RoundNearest(std::max(y1, y2))};
    if (m_pSkeleton != nullptr) {
        if (g_SkeletonCollisionLinks.rectangle == nullptr) return false;
        CurrentDrawInstanceScope scope(this);
        return g_SkeletonCollisionLinks.rectangle(m_pSkeleton, Frame(this), i_x, i_y, i_imagescalex, i_imagescaley,
                                                  i_imageangle, x1, y1, x2, y2);
    }
    return s->PreciseCollisionRectangle(Frame(this), BoxRect(i_bbox), Collision_RoundNearest(i_x),
                                        Collision_RoundNearest(i_y), rect, i_imagescalex, i_imagescaley,
                                        i_imageangle);
}

bool CInstance::IntersectsEllipse(bool precise, float x1, float y1, float x2, float y2) {
    Prepare(this);
    if (BoxRejects(i_bbox, x1, y1, x2, y2) || i_marked) return false;
    // An ellipse flat after rounding has an axis of 0, so it is tested as a rectangle: x from 9.8
    // to 10.2 rounds to 10 on both sides.
    if (Collision_RoundNearest(x1) == Collision_RoundNearest(x2) ||
        Collision_RoundNearest(y1) == Collision_RoundNearest(y2))
        return IntersectsRectangle(precise, x1, y1, x2, y2);
    // Held in 64 bits so that the sums and differences of the corners below cannot overflow.
    const int64_t r = Collision_RoundNearest(std::min(x1, x2)), t = Collision_RoundNearest(std::min(y1, y2));
    const int64_t u = Collision_RoundNearest(std::max(x1, x2)), w = Collision_RoundNearest(std::max(y1, y2));
    const float cx = (x1 + x2) * 0.5f, cy = (y1 + y2) * 0.5f;
    const InstanceBBox& b = i_bbox;
    // The box already overlaps the ellipse's bounding rectangle. If it also spans the centre's
    // column or row, it reaches the axis lying there, and no corner needs testing.
    bool meet = (b.left <= cx && cx <= b.right) || (b.top <= cy && cy <= b.bottom);
    if (!meet) {
        const double ecx = static_cast<double>((r + u) / 2), ecy = static_cast<double>((t + w) / 2);
        const double ax = static_cast<double>((u - r) / 2), ay = static_cast<double>((w - t) / 2);
        const double corners[4][2] = {{static_cast<double>(b.left), static_cast<double>(b.top)},
                                      {static_cast<double>(b.left), static_cast<double>(b.bottom)},
                                      {static_cast<double>(b.right), static_cast<double>(b.top)},
                                      {static_cast<double>(b.right), static_cast<double>(b.bottom)}};
        // Here the box lies in one quadrant of the ellipse, so its corner nearest the centre
        // decides. For an ellipse from 0 to 100 both ways, a corner at (80, 80) gives 0.36 + 0.36
        // = 0.72 and meets it; a nearest corner at (90, 90) gives 1.28 and misses.
        for (const auto& c : corners) {
            if (EllipseTerm(c[0], ecx, ax) + EllipseTerm(c[1], ecy, ay) <= 1.0) {
                meet = true;
                break;
            }
        }
    }
    if (!meet) return false;
    if (!precise || !i_precise) return true;
    const tagZRRECT rect{static_cast<int32_t>(r), static_cast<int32_t>(t), static_cast<int32_t>(u),
                         static_cast<int32_t>(w)};
    if (m_pSkeleton != nullptr) {
        if (g_SkeletonCollisionLinks.ellipse == nullptr) return false;
        CurrentDrawInstanceScope scope(this);
        return g_SkeletonCollisionLinks.ellipse(m_pSkeleton, Frame(this),
                                                static_cast<float>(Collision_RoundNearest(i_x)),
                                                static_cast<float>(Collision_RoundNearest(i_y)), i_imagescalex,
                                                i_imagescaley, i_imageangle, rect);
    }
    CSprite* s = Collision_MaskSprite(this);
    if (!HasFrames(s)) return false;
    return s->PreciseCollisionEllipse(Frame(this), BoxRect(i_bbox), Collision_RoundNearest(i_x),
                                      Collision_RoundNearest(i_y), rect, i_imagescalex, i_imagescaley, i_imageangle);
}

bool CInstance::IntersectsLine(bool precise, float x1, float y1, float x2, float y2) {
    Prepare(this);
    if (BoxRejects(i_bbox, x1, y1, x2, y2) || i_marked) return false;
    float xL = x1, yL = y1, xR = x2, yR = y2;
    // The clipping below takes L as the left end. Both coordinates swap together, or the line
    // would change its slope.
    if (x1 > x2) {
        xL = x2;
        yL = y2;
        xR = x1;
        yR = y1;
    }
    // Clip to the box's columns; the slope counts whole pixels.
    const float left = static_cast<float>(i_bbox.left);
    const float right1 = static_cast<float>(static_cast<double>(i_bbox.right) + 1.0);
    if (xL < left) {
        // The + 1 also keeps the divisor at 1 or more, since xR is not below xL, so a vertical
        // line is no special case. A line from (0, 0) to (9, 9) against left 5 has slope 10 / 10,
        // and yL becomes 5.
        yL = yL + (left - xL) * ((yR + 1.0f - yL) / (xR + 1.0f - xL));
        xL = left;
    }
    if (xR > right1) {
        // Uses the left end as already clipped, so the two steps must stay in this order.
        yR = yR + ((yR + 1.0f - yL) / (xR + 1.0f - xL)) * (right1 - xR);
        xR = right1;
    }
    const float top = static_cast<float>(i_bbox.top);
    const float bottom1 = static_cast<float>(static_cast<double>(i_bbox.bottom) + 1.0);
    // After the clipping, both ends above or both below the box mean that the line passes it by. A
    // line with ends on different sides goes on to the finer tests.
    if ((yL < top && yR < top) || (yL >= bottom1 && yR >= bottom1)) return false;
    CSprite* s = Collision_MaskSprite(this);
    if (!HasFrames(s)) return false;
    // A skeleton's pose is not the sprite's rectangle: its own test decides.
    if ((PreciseKind(s) || RotatedKind(s)) && m_pSkeleton == nullptr) {
        // Applies even when precise is false: a turned rectangle fills only part of its upright
        // box, and a line can pass through the empty corner.
        if (!OrientedBox_SegmentOverlap(ComputeOrientedBox(), CollisionSegment{xL, yL, xR, yR})) return false;
    }
    if (!precise || !i_precise) return true;
    if (m_pSkeleton != nullptr) {
        if (g_SkeletonCollisionLinks.line == nullptr) return false;
        CurrentDrawInstanceScope scope(this);
        return g_SkeletonCollisionLinks.line(m_pSkeleton, Frame(this), i_x, i_y, i_imagescalex, i_imagescaley,
                                             i_imageangle, xL, yL, xR, yR);
    }
    // The arguments are interleaved here too: the left end's x comes before the scales and the
    // angle, its y after them.
    return s->PreciseCollisionLine(Frame(this), BoxRect(i_bbox), Collision_RoundNearest(i_x),
                                   Collision_RoundNearest(i_y), Collision_RoundNearest(xL), i_imagescalex,
                                   i_imagescaley, i_imageangle, Collision_RoundNearest(yL), Collision_RoundNearest(xR),
                                   Collision_RoundNearest(yR));
}

// ---------------------------------------------------------- two instances

namespace {

bool BoxesOverlap(const InstanceBBox& a, const InstanceBBox& b) {
    // Edges are inclusive, so boxes sharing one pixel column overlap: right 10 meets left 10 but
    // not left 11.
    return !(a.right < b.left || b.right < a.left || a.bottom < b.top || b.bottom < a.top);
}

bool MasksOverlap(CInstance* a, CInstance* b, bool precise);

}  // namespace

// Settles a pair from cheap to costly: marked instances, then boxes, then MasksOverlap. If either
// has a skeleton, that one becomes the receiver of CollideSkeleton, with a preferred when both do.
bool Collision_Instance(CInstance* a, CInstance* b, bool precise) {
    ProfilerSectionScope section(kSectionCollisionInstance);
    if (a == b || a->i_marked || b->i_marked) return false;
    if (a->GetSkeleton() != nullptr) return a->CollideSkeleton(b, precise);
    if (b->GetSkeleton() != nullptr) return b->CollideSkeleton(a, precise);
    // A refresh here may move a tree entry. During a search, CollisionTreeSearchScope must be held
    // so that the move is queued and the walk is not disturbed.
    if (b->i_bboxdirty) b->ComputeBBox(true);
    if (a->i_bboxdirty) a->ComputeBBox(true);
    if (!BoxesOverlap(a->i_bbox, b->i_bbox)) return false;
    return MasksOverlap(a, b, precise);
}

namespace {

// Out of line, so that the boxes' reject above (most pairs) stays a small
// function with little to save and restore.
__attribute__((noinline)) bool MasksOverlap(CInstance* a, CInstance* b, bool precise) {
    CSprite* sa = Collision_MaskSprite(a);
    CSprite* sb = Collision_MaskSprite(b);
    if (!HasFrames(sa) || !HasFrames(sb)) return false;
    // When neither sprite is precise or rotated, the upright boxes are the shapes, and the caller
    // has already found them overlapping.
    if (!PreciseKind(sa) && !RotatedKind(sa) && !PreciseKind(sb) && !RotatedKind(sb)) return true;
    if (!OrientedBox_Overlap(a->ComputeOrientedBox(), b->ComputeOrientedBox())) return false;
    if (!precise) return true;
    // One precise sprite is enough to need the masks; two rotated rectangles are settled by the
    // oriented test above.
    if (!PreciseKind(sa) && !PreciseKind(sb)) return true;
    // Positions go through Collision_RoundBox, so masks follow the same truncate-or-round choice
    // as the boxes passed with them.
    return sa->PreciseCollisionSprite(Frame(a), BoxRect(a->i_bbox), Collision_RoundBox(a->i_x),
                                      Collision_RoundBox(a->i_y), sb, a->i_imagescalex, a->i_imagescaley,
                                      a->i_imageangle, b->i_imagescalex, b->i_imagescaley, b->i_imageangle, Frame(b),
                                      BoxRect(b->i_bbox), Collision_RoundBox(b->i_x), Collision_RoundBox(b->i_y));
}

}  // namespace

bool CInstance::CollideSkeleton(CInstance* other, bool precise) {
    CInstance* b = other;
    GetSkeleton();
    b->GetSkeleton();
    // Both skeleton boxes are renewed before the dirty checks, so that ComputeBBox runs only for
    // an instance whose skeleton gave none.
    if (Collision_SkeletonBox(this)) {
        i_bboxdirty = false;
        i_precise = true;
    }
    if (b->m_pSkeleton != nullptr && Collision_SkeletonBox(b)) {
        b->i_bboxdirty = false;
        b->i_precise = true;
    }
    if (i_bboxdirty) ComputeBBox(true);
    if (b->i_bboxdirty) b->ComputeBBox(true);
    if (!BoxesOverlap(i_bbox, b->i_bbox)) return false;
    CSprite* sb = Collision_MaskSprite(b);
    if (!HasFrames(sb)) return false;
    if (!precise) return true;
    // The receiver's kind is read from its drawn sprite, passing over the mask index, whereas the
    // other instance is judged by its mask sprite.
    const CSprite* own = i_spriteindex >= 0 ? Sprite_Data(i_spriteindex) : nullptr;
    if (!PreciseKind(own) && !PreciseKind(sb)) return true;
    if (m_pSkeleton == nullptr) return false;
    // Two skeletons are compared pose against pose; otherwise the other instance's sprite, frame
    // and box are tested against this pose. An unset link counts as no meeting.
    if (b->m_pSkeleton != nullptr) {
        if (g_SkeletonCollisionLinks.skeleton == nullptr) return false;
        return g_SkeletonCollisionLinks.skeleton(m_pSkeleton, Frame(this), b->m_pSkeleton, Frame(b), i_x, i_y,
                                                 i_imagescalex, i_imagescaley, i_imageangle, b->i_x, b->i_y,
                                                 b->i_imagescalex, b->i_imagescaley, b->i_imageangle);
    }
    if (g_SkeletonCollisionLinks.sprite == nullptr) return false;
    return g_SkeletonCollisionLinks.sprite(m_pSkeleton, Frame(this), sb, BoxRect(b->i_bbox), Frame(b), i_x, i_y,
                                           i_imagescalex, i_imagescaley, i_imageangle, b->i_x, b->i_y,
                                           b->i_imagescalex, b->i_imagescaley, b->i_imageangle);
}
