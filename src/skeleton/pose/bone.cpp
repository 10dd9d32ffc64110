/*
 * Computes each bone's world matrix (a, b, c, d) and position from its local pose and its parent,
 * and converts back the other way. Local values start as a copy of the setup pose and become world
 * values in an update, which reads the parent's world values, so parents must be updated before
 * their children. Code that changes the matrix directly can call Bone_UpdateLocalTransform to
 * bring the local values back in line. The y-down setting is shared by all bones and takes effect
 * at their next update.
 */
#include "skeleton/pose/bone.h"

#include <cmath>

#include "skeleton/data/skeleton_data.h"
#include "skeleton/pose/skeleton.h"
#include "skeleton/runtime/runtime_memory.h"

namespace {

int32_t s_yDown = 0;

// Anything not above zero, NaN included, gives 0.
float SqrtOrZero(float v) { return v > 0.0f ? std::sqrt(v) : 0.0f; }

}  // namespace

void Bone_SetYDown(int32_t value) { s_yDown = value; }
int32_t Bone_IsYDown() { return s_yDown; }

// Sets only the local pose; the world values are not computed until the first update. The parent's
// children array is not changed here.
Bone* Bone_Create(BoneData* data, Skeleton* skeleton, Bone* parent) {
    Bone* b = SKEL_NEW(Bone);
    b->data = data;
    b->skeleton = skeleton;
    b->parent = parent;
    Bone_SetToSetupPose(b);
    return b;
}

// Frees the array of child pointers, not the child bones themselves.
void Bone_Dispose(Bone* bone) {
    if (bone == nullptr) return;
    SKEL_FREE(bone->children);
    SKEL_FREE(bone);
}

void Bone_SetToSetupPose(Bone* bone) {
    const BoneData* d = bone->data;
    bone->x = d->x;
    bone->y = d->y;
    bone->rotation = d->rotation;
    bone->scaleX = d->scaleX;
    bone->scaleY = d->scaleY;
    bone->shearX = d->shearX;
    bone->shearY = d->shearY;
}

void Bone_UpdateWorldTransform(Bone* bone) {
    Bone_UpdateWorldTransformWith(bone, bone->x, bone->y, bone->rotation, bone->scaleX, bone->scaleY, bone->shearX,
                                  bone->shearY);
}

// Works from the values passed in, so a caller can pose the bone without changing its local
// fields. Only appliedRotation records what was used, and descendants that inherit selectively
// read it.
void Bone_UpdateWorldTransformWith(Bone* bone, float x, float y, float rotation, float scaleX, float scaleY,
                                   float shearX, float shearY) {
    const float rotationX = (rotation + shearX) * SKEL_DEG_RAD;
    // The y axis stands 90 degrees ahead of the x axis. With no rotation or shear, la is scaleX,
    // ld is scaleY and the other two are about zero.
    const float rotationY = (rotation + 90.0f + shearY) * SKEL_DEG_RAD;
    float la = std::cos(rotationX) * scaleX, lb = std::cos(rotationY) * scaleY;
    float lc = std::sin(rotationX) * scaleX, ld = std::sin(rotationY) * scaleY;
    const Skeleton* skeleton = bone->skeleton;
    const Bone* parent = bone->parent;
    bone->appliedRotation = rotation;
    const float signX = scaleX > 0.0f ? 1.0f : -1.0f;
    const float signY = scaleY > 0.0f ? 1.0f : -1.0f;
    // The two settings cancel out: a flipped skeleton in a y-down world is not mirrored.
    const bool flipY = (skeleton->flipY != 0) != (s_yDown != 0);

    // A root takes the skeleton's flips into its own matrix and position, and children receive
    // them through the parent's matrix.
    if (parent == nullptr) {
        if (skeleton->flipX) {
            x = -x;
            la = -la;
            lb = -lb;
        }
        if (flipY) {
            y = -y;
            lc = -lc;
            ld = -ld;
        }
        bone->a = la;
        bone->b = lb;
        bone->c = lc;
        bone->d = ld;
        bone->worldX = x;
        bone->worldY = y;
        bone->worldSignX = signX;
        bone->worldSignY = signY;
        return;
    }

    float pa = parent->a, pb = parent->b, pc = parent->c, pd = parent->d;
    bone->worldX = pa * x + pb * y + parent->worldX;
    bone->worldY = pc * x + pd * y + parent->worldY;
    bone->worldSignX = parent->worldSignX * signX;
    bone->worldSignY = parent->worldSignY * signY;

    const BoneData* data = bone->data;
    if (data->inheritRotation && data->inheritScale) {
        bone->a = pa * la + pb * lc;
        bone->b = pa * lb + pb * ld;
        bone->c = pc * la + pd * lc;
        bone->d = pc * lb + pd * ld;
        return;
    }
    // A replacement parent matrix built up from the identity.
    pa = 1.0f;
    pb = 0.0f;
    pc = 0.0f;
    pd = 1.0f;
    // Adds up the ancestors' rotations without their scale, up to and including the first that
    // does not inherit rotation. A parent at 30 degrees and a grandparent at 20 give a turn of 50.
    if (data->inheritRotation) {
        for (const Bone* p = parent; p != nullptr; p = p->parent) {
            const float r = p->appliedRotation * SKEL_DEG_RAD;
            const float cosine = std::cos(r), sine = std::sin(r);
            const float temp = pa * cosine + pb * sine;
            pb = pb * cosine - pa * sine;
            pa = temp;
            const float temp2 = pc * cosine + pd * sine;
            pd = pd * cosine - pc * sine;
            pc = temp2;
            if (!p->data->inheritRotation) break;
        }
    } else if (data->inheritScale) {
        for (const Bone* p = parent; p != nullptr; p = p->parent) {
            const float r = p->appliedRotation * SKEL_DEG_RAD;
            const float cosine = std::cos(r), sine = std::sin(r);
            const float psx = p->scaleX, psy = p->scaleY;
            const float za = cosine * psx, zb = sine * psy, zc = sine * psx, zd = cosine * psy;
            float temp = pa * za + pb * zc;
            pb = pb * zd - pa * zb;
            pa = temp;
            temp = pc * za + pd * zc;
            pd = pd * zd - pc * zb;
            pc = temp;
            // Turns back by the ancestor's angle so that only its scale remains; a negative x
            // scale mirrors the turn, so the sign changes. A parent at 30 degrees with scale 2, 2
            // leaves 2 on the diagonal and no rotation.
            const float s = psx < 0.0f ? sine : -sine;
            temp = pa * cosine + pb * s;
            pb = pb * cosine - pa * s;
            pa = temp;
            temp = pc * cosine + pd * s;
            pd = pd * cosine - pc * s;
            pc = temp;
            if (!p->data->inheritScale) break;
        }
    }
    bone->a = pa * la + pb * lc;
    bone->b = pa * lb + pb * ld;
    bone->c = pc * la + pd * lc;
    bone->d = pc * lb + pd * ld;
    // The rebuilt matrix left out the parent's, and the flips with it, so they are applied again
    // here.
    if (skeleton->flipX) {
        bone->a = -bone->a;
        bone->b = -bone->b;
    }
    if (flipY) {
        bone->c = -bone->c;
        bone->d = -bone->d;
    }
}

float Bone_GetWorldRotationX(const Bone* bone) { return std::atan2(bone->c, bone->a) * SKEL_RAD_DEG; }
float Bone_GetWorldRotationY(const Bone* bone) { return std::atan2(bone->d, bone->b) * SKEL_RAD_DEG; }

float Bone_GetWorldScaleX(const Bone* bone) {
    // A length has no sign, so mirroring comes from the sign tracked during the update.
    return std::sqrt(bone->a * bone->a + bone->c * bone->c) * bone->worldSignX;
}

float Bone_GetWorldScaleY(const Bone* bone) {
    return std::sqrt(bone->b * bone->b + bone->d * bone->d) * bone->worldSignY;
}

float Bone_WorldToLocalRotationX(const Bone* bone) {
    const Bone* p = bone->parent;
    if (p == nullptr) return bone->rotation;
    // Brings the x axis into the parent's space without dividing by the parent's determinant,
    // since a common positive factor does not change the angle.
    return std::atan2(p->a * bone->c - p->c * bone->a, p->d * bone->a - p->b * bone->c) * SKEL_RAD_DEG;
}

float Bone_WorldToLocalRotationY(const Bone* bone) {
    const Bone* p = bone->parent;
    if (p == nullptr) return bone->rotation;
    return std::atan2(p->a * bone->d - p->c * bone->b, p->d * bone->b - p->b * bone->d) * SKEL_RAD_DEG;
}

void Bone_RotateWorld(Bone* bone, float degrees) {
    // All four values are copied first, because each result needs the old ones. Position and local
    // fields stay as they were.
    const float a = bone->a, b = bone->b, c = bone->c, d = bone->d;
    const float r = degrees * SKEL_DEG_RAD;
    const float cosine = std::cos(r), sine = std::sin(r);
    bone->a = cosine * a - sine * c;
    bone->b = cosine * b - sine * d;
    bone->c = sine * a + cosine * c;
    bone->d = sine * b + cosine * d;
}

void Bone_UpdateLocalTransform(Bone* bone) {
    const Bone* parent = bone->parent;
    if (parent == nullptr) {
        bone->x = bone->worldX;
        bone->y = bone->worldY;
        bone->rotation = std::atan2(bone->c, bone->a) * SKEL_RAD_DEG;
        bone->scaleX = SqrtOrZero(bone->a * bone->a + bone->c * bone->c);
        bone->scaleY = SqrtOrZero(bone->b * bone->b + bone->d * bone->d);
        bone->shearX = 0.0f;
        bone->shearY = std::atan2(bone->a * bone->b + bone->c * bone->d, bone->a * bone->d - bone->b * bone->c) *
                       SKEL_RAD_DEG;
        bone->appliedRotation = bone->rotation;
        return;
    }
    const float pa = parent->a, pb = parent->b, pc = parent->c, pd = parent->d;
    // The parent's matrix must be invertible: a determinant of zero would make this division yield
    // no usable number.
    const float pid = 1.0f / (pa * pd - pb * pc);
    const float dx = bone->worldX - parent->worldX, dy = bone->worldY - parent->worldY;
    bone->x = (dx * pd - dy * pb) * pid;
    bone->y = (dy * pa - dx * pc) * pid;
    const float ia = pid * pd, id = pid * pa, ib = pid * pb, ic = pid * pc;
    const float ra = ia * bone->a - ib * bone->c;
    const float rb = ia * bone->b - ib * bone->d;
    const float rc = id * bone->c - ic * bone->a;
    const float rd = id * bone->d - ic * bone->b;
    bone->shearX = 0.0f;
    bone->scaleX = SqrtOrZero(ra * ra + rc * rc);
    // The scale is a divisor below, so an x axis of almost no length takes the other branch. For
    // ra 0, rb -3, rc 2, rd 0 the determinant is 6, giving scales 2 and 3, rotation 90 and no
    // shear.
    if (bone->scaleX > 0.0001f) {
        const float det = ra * rd - rb * rc;
        bone->scaleY = det / bone->scaleX;
        bone->shearY = std::atan2(ra * rb + rc * rd, det) * SKEL_RAD_DEG;
        bone->rotation = std::atan2(rc, ra) * SKEL_RAD_DEG;
    } else {
        bone->scaleX = 0.0f;
        bone->scaleY = SqrtOrZero(rb * rb + rd * rd);
        bone->shearY = 0.0f;
        bone->rotation = 90.0f - std::atan2(rd, rb) * SKEL_RAD_DEG;
    }
    bone->appliedRotation = bone->rotation;
}

void Bone_WorldToLocal(const Bone* bone, float worldX, float worldY, float* localX, float* localY) {
    // Inverts the bone's matrix, so its determinant must not be zero. Bone_LocalToWorld is the
    // reverse and has no such condition.
    const float inv = 1.0f / (bone->a * bone->d - bone->b * bone->c);
    const float x = worldX - bone->worldX, y = worldY - bone->worldY;
    *localX = (x * bone->d - y * bone->b) * inv;
    *localY = (y * bone->a - x * bone->c) * inv;
}

void Bone_LocalToWorld(const Bone* bone, float localX, float localY, float* worldX, float* worldY) {
    *worldX = localX * bone->a + localY * bone->b + bone->worldX;
    *worldY = localX * bone->c + localY * bone->d + bone->worldY;
}
