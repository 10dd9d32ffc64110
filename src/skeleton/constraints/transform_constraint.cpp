/*
 * Blends the world matrices of bones toward a target bone's in up to four steps: rotation,
 * translation, scale, then shear, each working on what the step before left. Target and bones need
 * current world transforms beforehand. Results go straight into the bones' world fields, with no
 * rebuild from local values, and a mix of zero or less skips its step.
 */
#include <cmath>

#include "skeleton/constraints/constraints.h"
#include "skeleton/data/skeleton_data.h"
#include "skeleton/pose/bone.h"
#include "skeleton/pose/skeleton.h"
#include "skeleton/runtime/runtime_memory.h"

namespace {

float WrapRadiansOnce(float r) {
    if (r > SKEL_PI) return r - SKEL_PI2;
    if (r < -SKEL_PI) return r + SKEL_PI2;
    return r;
}

}  // namespace

TransformConstraint* TransformConstraint_Create(TransformConstraintData* data, const Skeleton* skeleton) {
    TransformConstraint* c = SKEL_NEW(TransformConstraint);
    c->data = data;
    c->rotateMix = data->rotateMix;
    c->translateMix = data->translateMix;
    c->scaleMix = data->scaleMix;
    c->shearMix = data->shearMix;
    c->bonesCount = data->bonesCount;
    c->bones = SKEL_NEW_ARRAY(Bone*, data->bonesCount > 0 ? data->bonesCount : 1);
    for (int32_t i = 0; i < data->bonesCount; ++i) c->bones[i] = Skeleton_FindBone(skeleton, data->bones[i]->name);
    c->target = data->target != nullptr ? Skeleton_FindBone(skeleton, data->target->name) : nullptr;
    return c;
}

void TransformConstraint_Dispose(TransformConstraint* c) {
    if (c == nullptr) return;
    SKEL_FREE(c->bones);
    SKEL_FREE(c);
}

void TransformConstraint_Apply(TransformConstraint* c) {
    const Bone* target = c->target;
    if (target == nullptr) return;
    const TransformConstraintData* data = c->data;
    const float ta = target->a, tb = target->b, tc = target->c, td = target->d;
    const float tsx = std::sqrt(ta * ta + tc * tc), tsy = std::sqrt(tb * tb + td * td);
    for (int32_t i = 0; i < c->bonesCount; ++i) {
        Bone* bone = c->bones[i];
        // A missing bone is passed over and the others are still handled.
        if (bone == nullptr) continue;
        if (c->rotateMix > 0.0f) {
            const float a = bone->a, b = bone->b, cc = bone->c, d = bone->d;
            // The turn is measured between the two x axes and wrapped before the mix, so a half
            // mix goes halfway along the shorter arc.
            float r = std::atan2(tc, ta) - std::atan2(cc, a) + data->offsetRotation * SKEL_DEG_RAD;
            r = WrapRadiansOnce(r) * c->rotateMix;
            const float cosine = std::cos(r), sine = std::sin(r);
            bone->a = cosine * a - sine * cc;
            bone->b = cosine * b - sine * d;
            bone->c = sine * a + cosine * cc;
            bone->d = sine * b + cosine * d;
        }
        if (c->translateMix > 0.0f) {
            float x, y;
            // The offset is a point in the target's own space, so it turns and scales with the
            // target.
            Bone_LocalToWorld(target, data->offsetX, data->offsetY, &x, &y);
            bone->worldX += (x - bone->worldX) * c->translateMix;
            bone->worldY += (y - bone->worldY) * c->translateMix;
        }
        if (c->scaleMix > 0.0f) {
            float bs = std::sqrt(bone->a * bone->a + bone->c * bone->c);
            // Length 2, target 4, no offset and mix 0.5 give a factor of 1.5, so the axis ends at
            // 3. A nearly collapsed axis gets 0, which avoids dividing by its length.
            float s = bs > 0.00001f ? (bs + (tsx - bs + data->offsetScaleX) * c->scaleMix) / bs : 0.0f;
            bone->a *= s;
            bone->c *= s;
            bs = std::sqrt(bone->b * bone->b + bone->d * bone->d);
            s = bs > 0.00001f ? (bs + (tsy - bs + data->offsetScaleY) * c->scaleMix) / bs : 0.0f;
            bone->b *= s;
            bone->d *= s;
        }
        if (c->shearMix > 0.0f) {
            const float b = bone->b, d = bone->d;
            const float by = std::atan2(d, b);
            // Compares the angles between the axes. With the target's 90 degrees apart and the
            // bone's at 0 and 60, r is 30, and full mix puts the y axis at 90. Only that axis
            // turns, and s restores its length.
            float r = std::atan2(td, tb) - std::atan2(tc, ta) - (by - std::atan2(bone->c, bone->a));
            r = WrapRadiansOnce(r);
            r = by + (r + data->offsetShearY * SKEL_DEG_RAD) * c->shearMix;
            const float s = std::sqrt(b * b + d * d);
            bone->b = std::cos(r) * s;
            bone->d = std::sin(r) * s;
        }
    }
}
