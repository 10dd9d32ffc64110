// Per-step motion of an instance: friction, gravity, added motion and path
// following. Single precision throughout, like the motion fields.
#include <cmath>

#include "world/instance/instance.h"
#include "world/path/path.h"
#include "world/path/path_table.h"

namespace {

// Directions are kept in degrees, while std::cos and std::sin take radians.
constexpr float kDegToRad = 0.017453292f;

// The path to follow, when it exists and has a length.
CPath* FollowablePath(int32_t index) {
    if (index < 0) return nullptr;
    CPath* path = Path_Get(index);
    // Written as a negated test so that a NaN length is refused as well. AdvancePath divides by
    // the length, so 0 must not get through.
    if (path == nullptr || !(path->GetLength() > 0.0f)) return nullptr;
    return path;
}

// Whether a push of (dh, dv) may be added: one that is not a number would
// leave speed and direction NaN for good (setting speed to 0 keeps the NaN
// direction), where the setters of speed and direction refuse such values.
bool Adds(float dh, float dv) { return !std::isnan(dh) && !std::isnan(dv); }

}  // namespace

// Friction changes the speed first, then gravity is added to the components that result. A resting
// instance is not moved by friction, as both branches need a speed other than 0.
void CInstance::ApplyFrictionGravity() {
    const float f = i_friction;
    if (f != 0.0f) {
        const float s = i_speed;
        const float n = s > 0.0f ? s - f : s + f;
        // Friction that would carry the speed past 0 stops the instance instead of turning it
        // round: speed 0.5 with friction 0.8 gives -0.3, so it stops.
        if (s != 0.0f && ((s > 0.0f && n < 0.0f) || (s < 0.0f && n > 0.0f))) {
            i_speed = 0.0f;
            i_hspeed = 0.0f;
            i_vspeed = 0.0f;
            MarkDirty();
        } else if (s != 0.0f && n != s && !std::isnan(n)) {
            // Negative friction also arrives here and speeds the instance up: speed 3 with
            // friction -1 becomes 4. The components must follow the new speed.
            i_speed = n;
            ComputeHVSpeed();
        }
    }
    const float g = i_gravity;
    if (g != 0.0f) {
        const float a = i_gravitydir * kDegToRad;
        const float dh = std::cos(a) * g, dv = std::sin(a) * g;
        if (!Adds(dh, dv)) return;
        i_hspeed += dh;
        // Subtracted because y grows downwards: gravity 0.5 in direction 270 has dv = -0.5, so
        // vspeed rises by 0.5 and the instance falls.
        i_vspeed -= dv;
        ComputeSpeedDirection();
    }
}

// Adds a vector to the present motion rather than replacing it. From rest, length 3 in direction 0
// and then length 4 in direction 90 leave hspeed 3 and vspeed -4, a speed of 5.
void CInstance::AddMotion(float direction, float length) {
    const float a = direction * kDegToRad;
    const float dh = std::cos(a) * length, dv = std::sin(a) * length;
    if (!Adds(dh, dv)) return;
    i_hspeed += dh;
    i_vspeed -= dv;
    ComputeSpeedDirection();
}

void CInstance::StartPath(int32_t path, bool relative, int32_t endAction, float speed, float scale,
                          float orientation) {
    i_pathindex = path;
    // A negative index ends path following and leaves the other path fields as they were.
    if (path < 0) return;
    CPath* p = FollowablePath(path);
    if (p == nullptr) {
        i_pathindex = -1;
        return;
    }
    i_pathspeed = speed;
    // A negative speed runs the path backwards, so it starts at the far end.
    i_pathposition = speed < 0.0f ? 1.0f : 0.0f;
    i_pathpositionprevious = i_pathposition;
    i_pathscale = scale;
    // Refuses negative and NaN scales. Speed, position and scale have already been stored by then.
    if (!(scale >= 0.0f)) {
        i_pathindex = -1;
        return;
    }
    i_pathorientation = orientation;
    i_pathend = endAction;
    if (relative) {
        i_pathxstart = i_x;
        i_pathystart = i_y;
    } else {
        // The instance jumps to the end it starts from, but the anchor below is the point at
        // position 0, because AdvancePath measures its offsets from there.
        SetPosition(p->GetX(i_pathposition), p->GetY(i_pathposition));
        i_pathxstart = p->GetX(0.0f);
        i_pathystart = p->GetY(0.0f);
    }
}

// Moves the instance one step along its path and returns true when that step reached an end with a
// path speed other than 0.
bool CInstance::AdvancePath() {
    CPath* path = FollowablePath(i_pathindex);
    if (path == nullptr) return false;
    float px, py, k;
    path->GetPosition(i_pathposition, &px, &py, &k);
    const float scale = i_pathscale;
    // Turns a distance into a fraction of the path. With k 100, scale 1, speed 4 and length 200
    // the position grows by 0.02; scale 2 halves that, as the path drawn is twice as long.
    i_pathposition += (k / (scale * 100.0f)) * i_pathspeed / path->GetLength();

    const float a = i_pathorientation * kDegToRad;
    const float ca = std::cos(a), sa = std::sin(a);
    float q = i_pathposition;
    bool result = false;
    if (q >= 1.0f || !(q > 0.0f)) {
        result = i_pathspeed != 0.0f;
        switch (i_pathend) {
        case 0:  // stop
            if (i_pathspeed < 0.0f) {
                // Only the index is cleared: the local path pointer still places the instance on
                // the end point below.
                i_pathindex = -1;
                q = 0.0f;
            } else if (i_pathspeed > 0.0f) {
                i_pathindex = -1;
                q = 1.0f;
            }
            break;
        case 1:  // restart
            // Keeps the overshoot: 1.03 becomes 0.03 and -0.02 becomes 0.98.
            q = q >= 0.0f ? q - 1.0f : q + 1.0f;
            break;
        case 2: {  // continue from where this lap ended
            const float dx = path->GetX(1.0f) - path->GetX(0.0f);
            const float dy = path->GetY(1.0f) - path->GetY(0.0f);
            // v and w are the turned and scaled way from the path's start to its end. Moving the
            // anchor by it joins the laps: a path 100 long to the right moves an anchor at x 50 to
            // 150.
            const float v = (sa * dy + ca * dx) * scale;
            const float w = (ca * dy - sa * dx) * scale;
            if (q < 0.0f) {
                i_pathxstart -= v;
                i_pathystart -= w;
                q += 1.0f;
            } else {
                i_pathxstart += v;
                i_pathystart += w;
                q -= 1.0f;
            }
            break;
        }
        case 3:  // reverse
            if (q >= 0.0f) {
                // Reflects the overshoot at the end: 1.03 becomes 0.97 with a negative speed, and
                // below 0, -0.04 becomes 0.04 with a positive one.
                q = 2.0f - q;
                i_pathspeed = -std::fabs(i_pathspeed);
            } else {
                q = -q;
                i_pathspeed = std::fabs(i_pathspeed);
            }
            break;
        default:
            i_pathindex = -1;
            q = 1.0f;
            break;
        }
        i_pathposition = q;
    }

    // The offset from the path's start is turned, scaled and added to the anchor. With orientation
    // 90 an offset of (10, 0) becomes (0, -10), so a path to the right leads up.
    const float qx = path->GetX(q) - path->GetX(0.0f);
    const float qy = path->GetY(q) - path->GetY(0.0f);
    const float tx = i_pathxstart + (sa * qy + ca * qx) * scale;
    const float ty = i_pathystart + (ca * qy - sa * qx) * scale;
    if (i_hspeed != tx - i_x) {
        i_hspeed = tx - i_x;
        ComputeSpeedDirection();
    }
    if (i_vspeed != ty - i_y) {
        i_vspeed = ty - i_y;
        ComputeSpeedDirection();
    }
    if (i_speed != 0.0f) {
        // The step was put into the speeds so that ComputeSpeedDirection could work out the
        // direction. SetPosition makes the move itself, so the speeds must not keep it.
        i_speed = 0.0f;
        i_hspeed = 0.0f;
        i_vspeed = 0.0f;
        MarkDirty();
    }
    SetPosition(tx, ty);
    return result;
}
