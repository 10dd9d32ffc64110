/*
 * Spreads a chain of bones along a path in two stages. PathConstraint_Apply first fills spaces
 * with the gaps between bones, then PathConstraint_ComputeWorldPositions walks the path by those
 * gaps and returns one x, y, angle triple for each, from which Apply moves, stretches and turns
 * the bones in order. Distances come from the path's stored lengths or, for constantSpeed, from
 * measuring the curves in world space. The work arrays live on the constraint and are overwritten
 * by each run, so the gaps must be filled before the positions are computed.
 */
#include <cmath>

#include "skeleton/attachments/attachment.h"
#include "skeleton/constraints/constraints.h"
#include "skeleton/data/skeleton_data.h"
#include "skeleton/data/slot.h"
#include "skeleton/pose/bone.h"
#include "skeleton/pose/skeleton.h"
#include "skeleton/runtime/runtime_memory.h"

namespace {

// Negative, so they never equal a curve index; prevCurve uses them to remember which vertices the
// world array holds.
constexpr int NONE = -1, BEFORE = -2, AFTER = -3;

// One correction is enough up to three half turns either way, so a mix applied afterwards takes
// the short way: 4 becomes about -2.28.
float WrapRadiansOnce(float r) {
    if (r > SKEL_PI) return r - SKEL_PI2;
    if (r < -SKEL_PI) return r + SKEL_PI2;
    return r;
}

// A work array of exactly n floats, reallocated only when the size changes.
float* Ensure(float** array, int32_t* count, int32_t n) {
    // Old contents are not carried over when the size changes, so callers fill the array afresh,
    // and a pointer from an earlier call no longer holds.
    if (*count != n || *array == nullptr) {
        SKEL_FREE(*array);
        *array = SKEL_NEW_ARRAY(float, n > 0 ? n : 1);
        *count = n;
    }
    return *array;
}

// p is negative: the point lies on the line through the first point and its handle, extended
// backwards. Start 0, 0, handle 10, 0 and p -5 give -5, 0 at angle 0.
void AddBeforePosition(float p, const float* temp, int32_t i, float* out, int32_t o) {
    const float x1 = temp[i], y1 = temp[i + 1], dx = temp[i + 2] - x1, dy = temp[i + 3] - y1;
    const float r = std::atan2(dy, dx);
    out[o] = x1 + p * std::cos(r);
    out[o + 1] = y1 + p * std::sin(r);
    out[o + 2] = r;
}

// temp holds the last handle, then the end point; p is the distance past that end.
void AddAfterPosition(float p, const float* temp, int32_t i, float* out, int32_t o) {
    const float x1 = temp[i + 2], y1 = temp[i + 3], dx = x1 - temp[i], dy = y1 - temp[i + 1];
    const float r = std::atan2(dy, dx);
    out[o] = x1 + p * std::cos(r);
    out[o + 1] = y1 + p * std::sin(r);
    out[o + 2] = r;
}

void AddCurvePosition(float p, float x1, float y1, float cx1, float cy1, float cx2, float cy2, float x2, float y2,
                      float* out, int32_t o, bool tangents) {
    // At exactly 0 the curve point and the one it is compared with for the angle coincide, which
    // leaves atan2 no direction.
    if (p == 0.0f) p = 0.0001f;
    const float tt = p * p, ttt = tt * p, u = 1.0f - p, uu = u * u, uuu = uu * u;
    const float ut = u * p, ut3 = ut * 3.0f, uut3 = u * ut3, utt3 = ut3 * p;
    const float x = x1 * uuu + cx1 * uut3 + cx2 * utt3 + x2 * ttt;
    const float y = y1 * uuu + cy1 * uut3 + cy2 * utt3 + y2 * ttt;
    out[o] = x;
    out[o + 1] = y;
    // The line from the quadratic point of the first three controls to the curve point runs along
    // the tangent. Without tangents the angle slot is not written.
    if (tangents)
        out[o + 2] = std::atan2(y - (y1 * uu + cy1 * ut * 2.0f + cy2 * tt), x - (x1 * uu + cx1 * ut * 2.0f + cx2 * tt));
}

// A path the constraint can follow: points of three vertices each, at least
// one curve, and a length for every curve it measures by.
bool Followable(const PathAttachment* path) {
    const int32_t length = path->worldVerticesLength;
    if (length < 6 || length % 6 != 0) return false;
    // Index of the last curve: 18 floats are three points, so the last curve is 1 when open and 2
    // when closed.
    const int32_t curves = length / 6 - (path->closed ? 1 : 2);
    if (curves < 0) return false;
    if (!path->constantSpeed && curves >= path->lengthsLength) return false;
    if (path->constantSpeed && !path->closed && length < 12) return false;
    return true;
}

}  // namespace

PathConstraint* PathConstraint_Create(PathConstraintData* data, const Skeleton* skeleton) {
    PathConstraint* c = SKEL_NEW(PathConstraint);
    c->data = data;
    c->bonesCount = data->bonesCount;
    c->bones = SKEL_NEW_ARRAY(Bone*, data->bonesCount > 0 ? data->bonesCount : 1);
    for (int32_t i = 0; i < data->bonesCount; ++i) c->bones[i] = Skeleton_FindBone(skeleton, data->bones[i]->name);
    c->target = data->target != nullptr ? Skeleton_FindSlot(skeleton, data->target->name) : nullptr;
    c->position = data->position;
    c->spacing = data->spacing;
    c->rotateMix = data->rotateMix;
    c->translateMix = data->translateMix;
    return c;
}

void PathConstraint_Dispose(PathConstraint* c) {
    if (c == nullptr) return;
    SKEL_FREE(c->bones);
    SKEL_FREE(c->spaces);
    SKEL_FREE(c->positions);
    SKEL_FREE(c->world);
    SKEL_FREE(c->curves);
    SKEL_FREE(c->lengths);
    SKEL_FREE(c);
}

void PathConstraint_Apply(PathConstraint* c) {
    const float rotateMix = c->rotateMix, translateMix = c->translateMix;
    if (!(rotateMix > 0.0f) && !(translateMix > 0.0f)) return;
    if (c->target == nullptr) return;
    Attachment* attachment = c->target->attachment;
    if (attachment == nullptr || attachment->type != ATTACHMENT_PATH) return;
    auto* path = static_cast<PathAttachment*>(attachment);
    // One unresolved bone stops the whole constraint, since the loops below use the pointers
    // unchecked.
    for (int32_t i = 0; i < c->bonesCount; ++i)
        if (c->bones[i] == nullptr) return;

    const PathConstraintData* data = c->data;
    const SpacingMode spacingMode = data->spacingMode;
    const bool lengthSpacing = spacingMode == SPACING_LENGTH;
    const RotateMode rotateMode = data->rotateMode;
    const bool tangents = rotateMode == ROTATE_TANGENT, scale = rotateMode == ROTATE_CHAIN_SCALE;
    const int32_t boneCount = c->bonesCount;
    // The chain modes also need the point after the last bone, to aim at: three bones take four
    // points, but only three with tangents.
    const int32_t spacesCount = tangents ? boneCount : boneCount + 1;
    Bone** bones = c->bones;
    float* spaces = Ensure(&c->spaces, &c->spacesCount, spacesCount);
    float* lengths = scale ? Ensure(&c->lengths, &c->lengthsCount, boneCount) : nullptr;
    const float spacing = c->spacing;
    spaces[0] = 0.0f;
    if (scale || lengthSpacing) {
        // i advances inside the body: lengths[i] belongs to bone i, while the gap after that bone
        // goes into spaces[i + 1].
        for (int32_t i = 0, n = spacesCount - 1; i < n;) {
            const Bone* bone = bones[i];
            const float length = bone->data->length;
            const float x = length * bone->a, y = length * bone->c;
            const float l = std::sqrt(x * x + y * y);
            if (scale) lengths[i] = l;
            // Clamped so that a negative spacing cannot send the next point backwards: length 10
            // with spacing -15 gives 0.
            spaces[++i] = lengthSpacing ? (l + spacing > 0.0f ? l + spacing : 0.0f) : spacing;
        }
    } else {
        for (int32_t i = 1; i < spacesCount; ++i) spaces[i] = spacing;
    }

    const float* positions = PathConstraint_ComputeWorldPositions(c, path, spacesCount, tangents,
                                                                  data->positionMode == POSITION_PERCENT,
                                                                  spacingMode == SPACING_PERCENT);
    if (positions == nullptr) return;
    // Path points include the skeleton's own x and y, but bone worldX and worldY do not, so the
    // loop subtracts them.
    const Skeleton* skeleton = c->target->bone->skeleton;
    const float skeletonX = skeleton->x, skeletonY = skeleton->y;
    float boneX = positions[0], boneY = positions[1];
    const float offsetRotation = data->offsetRotation;
    const bool tip = rotateMode == ROTATE_CHAIN_SCALE && offsetRotation == 0.0f;
    for (int32_t i = 0, p = 3; i < boneCount; ++i, p += 3) {
        Bone* bone = bones[i];
        bone->worldX += (boneX - skeletonX - bone->worldX) * translateMix;
        bone->worldY += (boneY - skeletonY - bone->worldY) * translateMix;
        const float x = positions[p], y = positions[p + 1], dx = x - boneX, dy = y - boneY;
        if (scale) {
            const float length = lengths[i];
            if (length != 0.0f) {
                // Only the x axis is stretched, so the bone's thickness stays. A span of 15,
                // length 10 and mix 0.5 give 1.25.
                const float s = (std::sqrt(dx * dx + dy * dy) / length - 1.0f) * rotateMix + 1.0f;
                bone->a *= s;
                bone->c *= s;
            }
        }
        boneX = x;
        boneY = y;
        if (rotateMix > 0.0f) {
            const float a = bone->a, b = bone->b, cc = bone->c, d = bone->d;
            float r;
            // The tangent sits in this bone's own triple, at p - 1. With no gap to the next point
            // there is no direction between the two, so the angle stored with the next point is
            // used.
            if (tangents) r = positions[p - 1];
            else if (spaces[i + 1] == 0.0f) r = positions[p + 2];
            else r = std::atan2(dy, dx);
            // From here r is the turn still needed from the bone's current angle, offset included.
            r -= std::atan2(cc, a) - offsetRotation * SKEL_DEG_RAD;
            // The next bone should start at this one's tip, not at the path point. At mix 1, boneX
            // becomes the old start plus the turned x axis times length; a lower mix goes part of
            // the way. r is still the full turn here, before the mix.
            if (tip) {
                const float cosine = std::cos(r), sine = std::sin(r);
                const float length = bone->data->length;
                boneX += (length * (cosine * a - sine * cc) - dx) * rotateMix;
                boneY += (length * (sine * a + cosine * cc) - dy) * rotateMix;
            }
            r = WrapRadiansOnce(r) * rotateMix;
            const float cosine = std::cos(r), sine = std::sin(r);
            bone->a = cosine * a - sine * cc;
            bone->b = cosine * b - sine * d;
            bone->c = sine * a + cosine * cc;
            bone->d = sine * b + cosine * d;
        }
    }
}

// Needs c->spaces filled with spacesCount gaps. With percentSpacing they are rewritten in place as
// distances, which Apply then reads, so a second call needs them refilled. The result is the
// constraint's own array; do not free it or keep it past the next call.
float* PathConstraint_ComputeWorldPositions(PathConstraint* c, PathAttachment* path, int32_t spacesCount,
                                            bool tangents, bool percentPosition, bool percentSpacing) {
    if (!Followable(path)) return nullptr;
    const Slot* target = c->target;
    float position = c->position;
    float* spaces = c->spaces;
    // With tangents there is no point after the last bone, yet Apply still reads an x and y there;
    // the 2 extra floats cover that read.
    float* out = Ensure(&c->positions, &c->positionsCount, spacesCount * 3 + 2);
    const bool closed = path->closed != 0;
    int32_t verticesLength = path->worldVerticesLength;
    int32_t curveCount = verticesLength / 6;
    int32_t prevCurve = NONE;

    if (!path->constantSpeed) {
        const float* lengths = path->lengths;
        // curveCount becomes the last curve's index. Stored lengths are running totals, so that
        // entry is the whole path. The share of a curve's length serves directly as its parameter,
        // so points are not evenly spaced within a curve.
        curveCount -= closed ? 1 : 2;
        const float pathLength = lengths[curveCount];
        if (percentPosition) position *= pathLength;
        if (percentSpacing)
            for (int32_t i = 0; i < spacesCount; ++i) spaces[i] *= pathLength;
        float* world = Ensure(&c->world, &c->worldCount, 8);
        for (int32_t i = 0, o = 0, curve = 0; i < spacesCount; ++i, o += 3) {
            const float space = spaces[i];
            position += space;
            float p = position;
            if (closed) {
                // fmod keeps the sign, so -30 on a path of 100 stays -30 and then becomes 70. The
                // search restarts at 0 because wrapping can land on an earlier curve.
                p = std::fmod(p, pathLength);
                if (p < 0.0f) p += pathLength;
                curve = 0;
            } else if (p < 0.0f) {
                if (prevCurve != BEFORE) {
                    prevCurve = BEFORE;
                    // A path point is stored as incoming handle, point, outgoing handle, two
                    // floats each; offset 2 loads the first point and its outgoing handle.
                    PathAttachment_ComputeWorldVertices1(path, 2, 4, target, world, 0);
                }
                AddBeforePosition(p, world, 0, out, o);
                continue;
            } else if (p > pathLength) {
                if (prevCurve != AFTER) {
                    prevCurve = AFTER;
                    PathAttachment_ComputeWorldVertices1(path, verticesLength - 6, 4, target, world, 0);
                }
                AddAfterPosition(p - pathLength, world, 0, out, o);
                continue;
            }
            // The search stops at the last curve (a position that is not a
            // number finds no other).
            for (;; ++curve) {
                const float length = lengths[curve];
                if (p > length && curve < curveCount) continue;
                if (curve == 0) {
                    p = length != 0.0f ? p / length : 0.0f;
                } else {
                    // With totals 40 and 100, p 70 picks curve 1 and becomes 30 / 60, or 0.5. A
                    // curve of no length gives 0 instead of dividing by zero.
                    const float prev = lengths[curve - 1];
                    p = length != prev ? (p - prev) / (length - prev) : 0.0f;
                }
                break;
            }
            if (curve != prevCurve) {
                prevCurve = curve;
                if (closed && curve == curveCount) {
                    // The closing curve spans the end of the vertex list, so it takes two loads:
                    // the last point with its outgoing handle, then the first point's incoming
                    // handle and the first point.
                    PathAttachment_ComputeWorldVertices1(path, verticesLength - 4, 4, target, world, 0);
                    PathAttachment_ComputeWorldVertices1(path, 0, 4, target, world, 4);
                } else {
                    PathAttachment_ComputeWorldVertices1(path, curve * 6 + 2, 8, target, world, 0);
                }
            }
            AddCurvePosition(p, world[0], world[1], world[2], world[3], world[4], world[5], world[6], world[7], out, o,
                             tangents || (i > 0 && space == 0.0f));
        }
        return out;
    }

    // World vertices: the closed form repeats the first point at the end.
    float* world;
    if (closed) {
        // The leading handle moves to the end, followed by the first point again: 18 floats become
        // 20, a start plus three curves of 6. An open path of 18 keeps 14, a start plus two
        // curves.
        verticesLength += 2;
        world = Ensure(&c->world, &c->worldCount, verticesLength);
        PathAttachment_ComputeWorldVertices1(path, 2, verticesLength - 4, target, world, 0);
        PathAttachment_ComputeWorldVertices1(path, 0, 2, target, world, verticesLength - 4);
        world[verticesLength - 2] = world[0];
        world[verticesLength - 1] = world[1];
    } else {
        --curveCount;
        verticesLength -= 4;
        world = Ensure(&c->world, &c->worldCount, verticesLength);
        PathAttachment_ComputeWorldVertices1(path, 2, verticesLength, target, world, 0);
    }

    float* curves = Ensure(&c->curves, &c->curvesCount, curveCount);
    float pathLength = 0.0f;
    float x1 = world[0], y1 = world[1], cx1 = 0, cy1 = 0, cx2 = 0, cy2 = 0, x2 = 0, y2 = 0;
    for (int32_t i = 0, w = 2; i < curveCount; ++i, w += 6) {
        cx1 = world[w];
        cy1 = world[w + 1];
        cx2 = world[w + 2];
        cy2 = world[w + 3];
        x2 = world[w + 4];
        y2 = world[w + 5];
        // Forward differences walk the curve in four steps and add up the chords, which
        // approximates its length. For a step h of 0.25 the factors 0.75, 0.1875 and 0.09375 are
        // 3h, 3h squared and 6h cubed.
        const float tmpx = (x1 - cx1 * 2.0f + cx2) * 0.1875f, tmpy = (y1 - cy1 * 2.0f + cy2) * 0.1875f;
        const float dddfx = ((cx1 - cx2) * 3.0f - x1 + x2) * 0.09375f;
        const float dddfy = ((cy1 - cy2) * 3.0f - y1 + y2) * 0.09375f;
        float ddfx = tmpx * 2.0f + dddfx, ddfy = tmpy * 2.0f + dddfy;
        float dfx = (cx1 - x1) * 0.75f + tmpx + dddfx * 0.16666667f;
        float dfy = (cy1 - y1) * 0.75f + tmpy + dddfy * 0.16666667f;
        pathLength += std::sqrt(dfx * dfx + dfy * dfy);
        dfx += ddfx;
        dfy += ddfy;
        ddfx += dddfx;
        ddfy += dddfy;
        pathLength += std::sqrt(dfx * dfx + dfy * dfy);
        dfx += ddfx;
        dfy += ddfy;
        pathLength += std::sqrt(dfx * dfx + dfy * dfy);
        dfx += ddfx + dddfx;
        dfy += ddfy + dddfy;
        pathLength += std::sqrt(dfx * dfx + dfy * dfy);
        curves[i] = pathLength;
        x1 = x2;
        y1 = y2;
    }
    // Percentages can become distances only now, once the whole path has been measured.
    if (percentPosition) position *= pathLength;
    if (percentSpacing)
        for (int32_t i = 0; i < spacesCount; ++i) spaces[i] *= pathLength;

    float* segments = c->segments;
    float curveLength = 0.0f;
    for (int32_t i = 0, o = 0, curve = 0, segment = 0; i < spacesCount; ++i, o += 3) {
        const float space = spaces[i];
        position += space;
        float p = position;
        if (closed) {
            p = pathLength != 0.0f ? std::fmod(p, pathLength) : 0.0f;
            if (p < 0.0f) p += pathLength;
            curve = 0;
        } else if (p < 0.0f) {
            // world holds the entire path in this mode, so both ends are read from it directly and
            // nothing is reloaded.
            AddBeforePosition(p, world, 0, out, o);
            continue;
        } else if (p > pathLength) {
            AddAfterPosition(p - pathLength, world, verticesLength - 4, out, o);
            continue;
        }
        for (;; ++curve) {
            const float length = curves[curve];
            if (p > length && curve < curveCount - 1) continue;
            if (curve == 0) {
                p = length != 0.0f ? p / length : 0.0f;
            } else {
                const float prev = curves[curve - 1];
                p = length != prev ? (p - prev) / (length - prev) : 0.0f;
            }
            break;
        }
        if (curve != prevCurve) {
            prevCurve = curve;
            const int32_t ii = curve * 6;
            x1 = world[ii];
            y1 = world[ii + 1];
            cx1 = world[ii + 2];
            cy1 = world[ii + 3];
            cx2 = world[ii + 4];
            cy2 = world[ii + 5];
            x2 = world[ii + 6];
            y2 = world[ii + 7];
            // The same differencing with a step of a tenth, done only when the curve changes.
            // segments keeps the running chord lengths, so a distance can be matched to a part of
            // the curve.
            const float tmpx = (x1 - cx1 * 2.0f + cx2) * 0.03f, tmpy = (y1 - cy1 * 2.0f + cy2) * 0.03f;
            const float dddfx = ((cx1 - cx2) * 3.0f - x1 + x2) * 0.006f;
            const float dddfy = ((cy1 - cy2) * 3.0f - y1 + y2) * 0.006f;
            float ddfx = tmpx * 2.0f + dddfx, ddfy = tmpy * 2.0f + dddfy;
            float dfx = (cx1 - x1) * 0.3f + tmpx + dddfx * 0.16666667f;
            float dfy = (cy1 - y1) * 0.3f + tmpy + dddfy * 0.16666667f;
            curveLength = std::sqrt(dfx * dfx + dfy * dfy);
            segments[0] = curveLength;
            for (int k = 1; k <= 8; ++k) {
                dfx += ddfx;
                dfy += ddfy;
                ddfx += dddfx;
                ddfy += dddfy;
                curveLength += std::sqrt(dfx * dfx + dfy * dfy);
                segments[k] = curveLength;
            }
            dfx += ddfx + dddfx;
            dfy += ddfy + dddfy;
            curveLength += std::sqrt(dfx * dfx + dfy * dfy);
            segments[9] = curveLength;
            segment = 0;
        }
        p *= curveLength;
        for (;; ++segment) {
            const float length = segments[segment];
            if (p > length && segment < 9) continue;
            if (segment == 0) {
                p = length != 0.0f ? p / length : 0.0f;
            } else {
                const float prev = segments[segment - 1];
                // The whole part is the segment and the fraction the way through it: half of
                // segment 3 gives 3.5, which the factor 0.1 below turns into curve parameter 0.35.
                // This is what evens out the speed along a curve.
                p = static_cast<float>(segment) + (length != prev ? (p - prev) / (length - prev) : 0.0f);
            }
            break;
        }
        AddCurvePosition(p * 0.1f, x1, y1, cx1, cy1, cx2, cy2, x2, y2, out, o, tangents || (i > 0 && space == 0.0f));
    }
    return out;
}
