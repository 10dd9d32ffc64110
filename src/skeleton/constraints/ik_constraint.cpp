/*
 * Solves one-bone and two-bone chains in closed form, without iterating. IkConstraint_Apply picks
 * the solver by bone count and passes the target's world position, so the target has to be posed
 * first. Both solvers carry that point into the frame of the first bone's parent, find local
 * angles there, scale the difference from the current rotation by the mix and rebuild the world
 * transforms. Local fields are only read, so the animated pose survives the solve.
 */
#include <cmath>

#include "skeleton/constraints/constraints.h"
#include "skeleton/data/skeleton_data.h"
#include "skeleton/pose/bone.h"
#include "skeleton/pose/skeleton.h"
#include "skeleton/runtime/runtime_memory.h"

namespace {

// One correction is enough within 540 degrees of zero and keeps a partial mix on the short way
// round: 270 becomes -90, while exactly 180 or -180 stays.
float WrapDegreesOnce(float r) {
    if (r > 180.0f) return r - 360.0f;
    if (r < -180.0f) return r + 360.0f;
    return r;
}

// The frame a bone's parent gives its children; a root bone measures in
// skeleton space.
struct ParentFrame {
    float a, b, c, d, worldX, worldY;
};

ParentFrame FrameOf(const Bone* parent) {
    if (parent == nullptr) return ParentFrame{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    return ParentFrame{parent->a, parent->b, parent->c, parent->d, parent->worldX, parent->worldY};
}

}  // namespace

IkConstraint* IkConstraint_Create(IkConstraintData* data, const Skeleton* skeleton) {
    IkConstraint* c = SKEL_NEW(IkConstraint);
    c->data = data;
    c->bendDirection = data->bendDirection;
    c->mix = data->mix;
    c->bonesCount = data->bonesCount;
    c->bones = SKEL_NEW_ARRAY(Bone*, data->bonesCount > 0 ? data->bonesCount : 1);
    for (int32_t i = 0; i < data->bonesCount; ++i) c->bones[i] = Skeleton_FindBone(skeleton, data->bones[i]->name);
    c->target = data->target != nullptr ? Skeleton_FindBone(skeleton, data->target->name) : nullptr;
    return c;
}

void IkConstraint_Dispose(IkConstraint* c) {
    if (c == nullptr) return;
    SKEL_FREE(c->bones);
    SKEL_FREE(c);
}

void IkConstraint_Apply(IkConstraint* c) {
    if (c->target == nullptr) return;
    switch (c->bonesCount) {
        case 1:
            if (c->bones[0] != nullptr) IkConstraint_Apply1(c->bones[0], c->target->worldX, c->target->worldY, c->mix);
            break;
        case 2:
            if (c->bones[0] != nullptr && c->bones[1] != nullptr)
                IkConstraint_Apply2(c->bones[0], c->bones[1], c->target->worldX, c->target->worldY, c->bendDirection,
                                    c->mix);
            break;
        default:
            break;
    }
}

void IkConstraint_Apply1(Bone* bone, float targetX, float targetY, float alpha) {
    const ParentFrame p = FrameOf(bone->parent);
    const float id = 1.0f / (p.a * p.d - p.b * p.c);
    const float x = targetX - p.worldX, y = targetY - p.worldY;
    // The inverse parent matrix gives the target in parent space, relative to the bone's origin.
    // With a parent turned 90 degrees (a 0, b -1, c 1, d 0) and both origins at 0, 0, target 0, 10
    // becomes 10, 0.
    const float tx = (x * p.d - y * p.b) * id - bone->x;
    const float ty = (y * p.a - x * p.c) * id - bone->y;
    float rotationIK = std::atan2(ty, tx) * SKEL_RAD_DEG - bone->shearX - bone->rotation;
    // A negative x scale makes the bone point backwards along its angle, hence the half turn.
    if (bone->scaleX < 0.0f) rotationIK += 180.0f;
    rotationIK = WrapDegreesOnce(rotationIK);
    Bone_UpdateWorldTransformWith(bone, bone->x, bone->y, bone->rotation + rotationIK * alpha, bone->scaleX,
                                  bone->scaleY, bone->shearX, bone->shearY);
}

void IkConstraint_Apply2(Bone* parent, Bone* child, float targetX, float targetY, int32_t bendDirection, float alpha) {
    if (alpha == 0.0f) {
        // At zero mix the parent keeps its current world transform; only the child is recomputed
        // from its local pose.
        Bone_UpdateWorldTransform(child);
        return;
    }
    const float px = parent->x, py = parent->y;
    float psx = parent->scaleX, psy = parent->scaleY, csx = child->scaleX;
    int32_t o1, o2, s2;
    // The solver works with positive scales. o1 and o2 keep the half turns, in degrees, for
    // negative x scales, and s2 is -1 when the parent mirrors. Both parent scales negative give o1
    // 180 and s2 1, a plain half turn.
    if (psx < 0.0f) {
        psx = -psx;
        o1 = 180;
        s2 = -1;
    } else {
        o1 = 0;
        s2 = 1;
    }
    if (psy < 0.0f) {
        psy = -psy;
        s2 = -s2;
    }
    if (csx < 0.0f) {
        csx = -csx;
        o2 = 180;
    } else {
        o2 = 0;
    }
    const float cx = child->x;
    float cy, cwx, cwy;
    const float pa = parent->a, pb = parent->b, pc = parent->c, pd = parent->d;
    const bool uniform = std::fabs(psx - psy) <= 0.0001f;
    if (!uniform) {
        // With unequal parent scales the child is placed on the parent's x axis; cy also goes into
        // the final update, so the child's local y has no effect.
        cy = 0.0f;
        cwx = pa * cx + parent->worldX;
        cwy = pc * cx + parent->worldY;
    } else {
        cy = child->y;
        cwx = pa * cx + pb * cy + parent->worldX;
        cwy = pc * cx + pd * cy + parent->worldY;
    }
    const ParentFrame pp = FrameOf(parent->parent);
    const float id = 1.0f / (pp.a * pp.d - pp.b * pp.c);
    float x = targetX - pp.worldX, y = targetY - pp.worldY;
    const float tx = (x * pp.d - y * pp.b) * id - px;
    const float ty = (y * pp.a - x * pp.c) * id - py;
    x = cwx - pp.worldX;
    y = cwy - pp.worldY;
    const float dx = (x * pp.d - y * pp.b) * id - px;
    const float dy = (y * pp.a - x * pp.c) * id - py;
    const float l1 = std::sqrt(dx * dx + dy * dy);
    float l2 = child->data->length * csx;
    float a1, a2;
    if (uniform) {
        l2 *= psx;
        // Law of cosines. With both lengths 10, bendDirection 1 and the target at 10, 0, cosine is
        // -0.5 and a2 is 120 degrees; a and b are 5 and 8.66, so a1 is -60. The negated test below
        // also turns a NaN into -1.
        float cosine = (tx * tx + ty * ty - l1 * l1 - l2 * l2) / (2.0f * l1 * l2);
        if (!(cosine >= -1.0f)) cosine = -1.0f;
        else if (cosine > 1.0f) cosine = 1.0f;
        a2 = std::acos(cosine) * static_cast<float>(bendDirection);
        const float a = l1 + l2 * cosine, b = l2 * std::sin(a2);
        a1 = std::atan2(ty * a - tx * b, tx * a + ty * b);
    } else {
        // Uneven scale makes the child's tip trace an ellipse with half axes a and b, centred l1
        // along the parent's x axis. The quadratic finds the x where it meets the circle through
        // the target.
        const float a = psx * l2, b = psy * l2, ta = std::atan2(ty, tx);
        const float aa = a * a, bb = b * b, ll = l1 * l1, dd = tx * tx + ty * ty;
        const float c0 = bb * ll + aa * dd - aa * bb, c1 = -2.0f * bb * l1, c2 = bb - aa;
        const float d = c1 * c1 - 4.0f * c2 * c0;
        bool solved = false;
        if (d >= 0.0f) {
            float q = std::sqrt(d);
            if (c1 < 0.0f) q = -q;
            q = -(c1 + q) / 2.0f;
            const float r0 = q / c2, r1 = c0 / q;
            const float r = std::fabs(r0) < std::fabs(r1) ? r0 : r1;
            if (r * r <= dd) {
                y = std::sqrt(dd - r * r) * static_cast<float>(bendDirection);
                a1 = ta - std::atan2(y, r);
                a2 = std::atan2(y / psy, (r - l1) / psx);
                solved = true;
            }
        }
        if (!solved) {
            // Without a usable crossing, the nearest or farthest point of the ellipse is taken,
            // whichever suits the target's distance; the search starts from the two ends on the x
            // axis.
            float minAngle = SKEL_PI, minX = l1 - a, minDist = minX * minX, minY = 0.0f;
            float maxAngle = 0.0f, maxX = l1 + a, maxDist = maxX * maxX, maxY = 0.0f;
            if (!(minDist < 3.4028235e38f)) {
                minAngle = minX = minY = 0.0f;
                minDist = 3.4028235e38f;
            }
            if (!(maxDist > 0.0f)) maxAngle = maxX = maxY = maxDist = 0.0f;
            // Another extreme may lie off the axis. If it does not exist, acos gives NaN, both
            // comparisons fail and the ends stand.
            const float angle = std::acos(-a * l1 / (aa - bb));
            x = a * std::cos(angle) + l1;
            y = b * std::sin(angle);
            const float dist = x * x + y * y;
            if (dist < minDist) {
                minAngle = angle;
                minDist = dist;
                minX = x;
                minY = y;
            }
            if (dist > maxDist) {
                maxAngle = angle;
                maxDist = dist;
                maxX = x;
                maxY = y;
            }
            if (dd <= (minDist + maxDist) / 2.0f) {
                a1 = ta - std::atan2(minY * static_cast<float>(bendDirection), minX);
                a2 = minAngle * static_cast<float>(bendDirection);
            } else {
                a1 = ta - std::atan2(maxY * static_cast<float>(bendDirection), maxX);
                a2 = maxAngle * static_cast<float>(bendDirection);
            }
        }
    }
    // a1 aims the line from the parent to the child's origin. That line's angle inside the parent
    // is taken off the parent and given back to the child: 45 degrees for a child at 10, 10.
    const float os = std::atan2(cy, cx) * static_cast<float>(s2);
    a1 = WrapDegreesOnce((a1 - os) * SKEL_RAD_DEG + static_cast<float>(o1) - parent->rotation);
    // The parent goes first because the child's world transform builds on it. Its shear is passed
    // as zero, as the angles were solved without it.
    Bone_UpdateWorldTransformWith(parent, px, py, parent->rotation + a1 * alpha, parent->scaleX, parent->scaleY, 0.0f,
                                  0.0f);
    a2 = WrapDegreesOnce(((a2 + os) * SKEL_RAD_DEG - child->shearX) * static_cast<float>(s2) + static_cast<float>(o2) -
                         child->rotation);
    Bone_UpdateWorldTransformWith(child, cx, cy, child->rotation + a2 * alpha, child->scaleX, child->scaleY,
                                  child->shearX, child->shearY);
}
