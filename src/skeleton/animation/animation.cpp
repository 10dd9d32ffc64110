/*
 * Plays skeletal animations: an animation is a list of timelines, and each timeline holds key
 * frames for one bone, slot, constraint, or for the draw order or events. Animation_Mix wraps the
 * time into the animation's duration and hands it to Timeline_Apply, which picks the apply
 * function by the timeline's type. That function finds the frames around the time, eases between
 * them where the values can be interpolated, and writes the result into the skeleton's current
 * pose, weighted by alpha. A timeline is created with a fixed frame count and its frames are
 * filled in afterwards; the searches need the frame times in ascending order. The timeline owns
 * its arrays, and Timeline_Dispose uses the type again to free the right ones.
 */
#include "skeleton/animation/animation.h"

#include <cmath>
#include <cstring>

#include "skeleton/attachments/attachment.h"
#include "skeleton/constraints/constraints.h"
#include "skeleton/data/skeleton_data.h"
#include "skeleton/data/slot.h"
#include "skeleton/pose/bone.h"
#include "skeleton/pose/skeleton.h"
#include "skeleton/runtime/runtime_memory.h"

namespace {

// Frame layouts: floats per frame.
constexpr int ROTATE_ENTRIES = 2;
// Time, x, y; scale and shear frames have the same layout.
constexpr int TRANSLATE_ENTRIES = 3;
// Time, then r, g, b, a.
constexpr int COLOR_ENTRIES = 5;
// Time, mix, bend direction.
constexpr int IK_ENTRIES = 3;
// Time, then the rotate, translate, scale and shear mixes.
constexpr int TRANSFORM_ENTRIES = 5;
// Time and one value, a position or a spacing.
constexpr int PATH_VALUE_ENTRIES = 2;
constexpr int PATH_MIX_ENTRIES = 3;

// A curve belongs to the interval between two frames, so there is one block fewer than there are
// frames: 3 frames get 2 blocks. A single frame has no interval, and the array still gets one
// float so that its size is not zero.
void InitCurves(CurveTimeline* t, TimelineType type, int32_t framesCount) {
    t->type = type;
    t->curvesCount = (framesCount - 1) * CURVE_BLOCK;
    t->curves = SKEL_NEW_ARRAY(float, t->curvesCount > 0 ? t->curvesCount : 1);
}

// Makes a timeline whose frames lie one after another in a single float array, each a time
// followed by entries - 1 values. Returns null for a count below one, or one so large that
// framesCount * entries * CURVE_BLOCK would pass INT32_MAX; that one bound covers the lengths of
// both the frames and the curves. The target index is left to the caller.
KeyedTimeline* NewKeyed(TimelineType type, int32_t framesCount, int32_t entries) {
    if (framesCount <= 0 || framesCount > INT32_MAX / (entries * CURVE_BLOCK)) return nullptr;
    KeyedTimeline* t = SKEL_NEW(KeyedTimeline);
    InitCurves(t, type, framesCount);
    t->entries = entries;
    t->framesLength = framesCount * entries;
    t->frames = SKEL_NEW_ARRAY(float, t->framesLength);
    return t;
}

// Index of the first frame (a multiple of `step`) whose time is above `time`;
// time lies between the first and the last frame's times.
int32_t BinarySearch(const float* frames, int32_t length, float time, int32_t step) {
    // low ends at the last frame whose time is not above the searched one, and the result is the
    // frame after it. With times 0, 1, 2, 3, step 1 and time 1.5, high starts at 2, the range
    // narrows to low = high = 1, and the result is 2.
    int32_t high = length / step - 2;
    // With two frames the answer can only be the second one.
    if (high <= 0) return step;
    int32_t low = 0;
    while (low != high) {
        const int32_t current = (low + high) / 2;
        if (frames[(current + 1) * step] <= time) low = current + 1;
        else high = current;
    }
    return (low + 1) * step;
}

// Brings an angle into -180 to 180 by whole turns, so 190 becomes -170; both ends stay as they
// are.
float Wrap180(float degrees) {
    while (degrees > 180.0f) degrees -= 360.0f;
    while (degrees < -180.0f) degrees += 360.0f;
    return degrees;
}

// A wrap over degrees that may be huge or not finite gives up after a bound.
float WrapDegrees(float degrees) {
    if (!std::isfinite(degrees)) return degrees;
    // fmod first, because the loop in Wrap180 would take thousands of turns here, and near 1e10
    // would never end: neighbouring floats are then 1024 apart and subtracting 360 changes
    // nothing.
    if (degrees > 1e6f || degrees < -1e6f) degrees = std::fmod(degrees, 360.0f);
    return Wrap180(degrees);
}

// Interpolation between the frame before and the frame at `frame` of a
// keyed timeline: the eased percent.
float KeyedPercent(const KeyedTimeline* t, int32_t frame, float time) {
    // frame is an offset into the float array, so frame / n - 1 is the number of the interval that
    // ends at it: offset 6 with 3 entries is frame 2, interval 1. Between times 1 and 3, time 1.5
    // gives 1 - (-1.5 / -2) = 0.25 before easing.
    const int32_t n = t->entries;
    const float prevTime = t->frames[frame - n];
    const float frameTime = t->frames[frame];
    return CurveTimeline_GetCurvePercent(t, frame / n - 1, 1.0f - (time - frameTime) / (prevTime - frameTime));
}

// Values of frame entries 1 .. n-1 at `time` into out; false before the first frame.
bool KeyedValues(const KeyedTimeline* t, float time, float* out) {
    const float* f = t->frames;
    const int32_t n = t->entries;
    if (time < f[0]) return false;
    // From the last frame on its values hold. This also keeps a timeline with a single frame away
    // from the search, which needs two.
    if (time >= f[t->framesLength - n]) {
        for (int32_t i = 1; i < n; ++i) out[i - 1] = f[t->framesLength - n + i];
        return true;
    }
    const int32_t frame = BinarySearch(f, t->framesLength, time, n);
    const float percent = KeyedPercent(t, frame, time);
    for (int32_t i = 1; i < n; ++i) {
        const float prev = f[frame - n + i];
        out[i - 1] = prev + (f[frame + i] - prev) * percent;
    }
    return true;
}

// Alpha 0 keeps the value and alpha 1 gives the target; alpha is not clamped here.
float Blend(float value, float target, float alpha) { return value + (target - value) * alpha; }

// A bend direction stored as a float, truncated toward zero.
int32_t BendDirection(float value) {
    // Converting a float outside the integer's range is undefined in C++; written this way the
    // test also turns away NaN, which fails both comparisons.
    if (!(value > -2147483648.0f && value < 2147483648.0f)) return 0;
    return static_cast<int32_t>(value);
}

// Keyed angles are offsets from the bone's setup rotation. The function works out how far the bone
// is from the keyed angle, takes the shorter way round and turns it by alpha of that distance, so
// mixing does not spin a bone the long way.
void ApplyRotate(const KeyedTimeline* t, Skeleton* skeleton, float time, float alpha) {
    const float* f = t->frames;
    if (time < f[0] || t->index < 0 || t->index >= skeleton->bonesCount) return;
    Bone* bone = skeleton->bones[t->index];
    const float setup = bone->data->rotation;
    float amount;
    if (time >= f[t->framesLength - ROTATE_ENTRIES]) {
        amount = setup + f[t->framesLength - 1] - bone->rotation;
    } else {
        const int32_t frame = BinarySearch(f, t->framesLength, time, ROTATE_ENTRIES);
        const float prev = f[frame - 1];
        const float percent = KeyedPercent(t, frame, time);
        // The step between two keys also goes the shorter way: from 170 to -170 the difference of
        // -340 wraps to 20, so halfway with a linear curve the angle is 180, not 0.
        amount = WrapDegrees(f[frame + 1] - prev);
        amount = setup + (prev + amount * percent) - bone->rotation;
    }
    amount = WrapDegrees(amount);
    bone->rotation += amount * alpha;
}

// Handles translate, scale and shear, which share the layout of two values per frame. Keys are
// relative to the setup pose: translation and shear are added to it and scale multiplies it, so a
// scale key of 1 means the setup scale.
void ApplyBoneVector(const KeyedTimeline* t, Skeleton* skeleton, float time, float alpha) {
    float v[2];
    if (t->index < 0 || t->index >= skeleton->bonesCount || !KeyedValues(t, time, v)) return;
    Bone* bone = skeleton->bones[t->index];
    const BoneData* d = bone->data;
    switch (t->type) {
        case TIMELINE_TRANSLATE:
            bone->x = Blend(bone->x, d->x + v[0], alpha);
            bone->y = Blend(bone->y, d->y + v[1], alpha);
            break;
        case TIMELINE_SCALE:
            bone->scaleX = Blend(bone->scaleX, d->scaleX * v[0], alpha);
            bone->scaleY = Blend(bone->scaleY, d->scaleY * v[1], alpha);
            break;
        default:
            bone->shearX = Blend(bone->shearX, d->shearX + v[0], alpha);
            bone->shearY = Blend(bone->shearY, d->shearY + v[1], alpha);
            break;
    }
}

// Colour keys are absolute, unlike the bone keys, and are not combined with a setup colour.
void ApplyColor(const KeyedTimeline* t, Skeleton* skeleton, float time, float alpha) {
    float v[4];
    if (t->index < 0 || t->index >= skeleton->slotsCount || !KeyedValues(t, time, v)) return;
    Slot* slot = skeleton->slots[t->index];
    if (alpha < 1.0f) {
        slot->r = Blend(slot->r, v[0], alpha);
        slot->g = Blend(slot->g, v[1], alpha);
        slot->b = Blend(slot->b, v[2], alpha);
        slot->a = Blend(slot->a, v[3], alpha);
    } else {
        // Assigned directly, since value + (target - value) in floats need not give exactly the
        // target.
        slot->r = v[0];
        slot->g = v[1];
        slot->b = v[2];
        slot->a = v[3];
    }
}

// The mix is eased between frames and weighted by alpha. The bend direction cannot be
// interpolated, so it is held from the frame before and takes effect whatever alpha is.
void ApplyIk(const KeyedTimeline* t, Skeleton* skeleton, float time, float alpha) {
    const float* f = t->frames;
    if (time < f[0] || t->index < 0 || t->index >= skeleton->ikConstraintsCount) return;
    IkConstraint* c = skeleton->ikConstraints[t->index];
    if (time >= f[t->framesLength - IK_ENTRIES]) {
        c->mix = Blend(c->mix, f[t->framesLength - 2], alpha);
        c->bendDirection = BendDirection(f[t->framesLength - 1]);
        return;
    }
    const int32_t frame = BinarySearch(f, t->framesLength, time, IK_ENTRIES);
    // Offsets count back from the next frame's time: with three floats a frame, frame - 3 is the
    // previous time, frame - 2 its mix and frame - 1 its bend direction.
    const float prevMix = f[frame - 2];
    const float percent = KeyedPercent(t, frame, time);
    c->mix = Blend(c->mix, prevMix + (f[frame + 1] - prevMix) * percent, alpha);
    c->bendDirection = BendDirection(f[frame - 1]);
}

// The four mixes are absolute values in the order in which TransformConstraintTimeline_SetFrame
// stores them.
void ApplyTransformConstraint(const KeyedTimeline* t, Skeleton* skeleton, float time, float alpha) {
    float v[4];
    if (t->index < 0 || t->index >= skeleton->transformConstraintsCount || !KeyedValues(t, time, v)) return;
    TransformConstraint* c = skeleton->transformConstraints[t->index];
    c->rotateMix = Blend(c->rotateMix, v[0], alpha);
    c->translateMix = Blend(c->translateMix, v[1], alpha);
    c->scaleMix = Blend(c->scaleMix, v[2], alpha);
    c->shearMix = Blend(c->shearMix, v[3], alpha);
}

void ApplyPathConstraint(const KeyedTimeline* t, Skeleton* skeleton, float time, float alpha) {
    // Position and spacing frames fill only v[0]; v[1] is set, and read, just for the mix
    // timeline.
    float v[2];
    if (t->index < 0 || t->index >= skeleton->pathConstraintsCount || !KeyedValues(t, time, v)) return;
    PathConstraint* c = skeleton->pathConstraints[t->index];
    switch (t->type) {
        case TIMELINE_PATH_CONSTRAINT_POSITION: c->position = Blend(c->position, v[0], alpha); break;
        case TIMELINE_PATH_CONSTRAINT_SPACING: c->spacing = Blend(c->spacing, v[0], alpha); break;
        default:
            c->rotateMix = Blend(c->rotateMix, v[0], alpha);
            c->translateMix = Blend(c->translateMix, v[1], alpha);
            break;
    }
}

// The frame index whose key holds at `time` (one time per frame), or -1
// before the first.
int32_t HeldFrame(const float* frames, int32_t count, float time) {
    // BinarySearch with one float per frame returns the first later frame, so the one before it is
    // the frame in force: times 0, 1, 2 at 1.5 give 2 - 1 = 1.
    if (time < frames[0]) return -1;
    if (time >= frames[count - 1]) return count - 1;
    return BinarySearch(frames, count, time, 1) - 1;
}

// An attachment switches at its key without blending, so there is no alpha. A frame with a null
// name empties the slot, while a time before the first frame leaves the slot as it is.
void ApplyAttachment(const AttachmentTimeline* t, Skeleton* skeleton, float time) {
    const int32_t frame = HeldFrame(t->frames, t->framesCount, time);
    if (frame < 0 || t->slotIndex < 0 || t->slotIndex >= skeleton->slotsCount) return;
    const char* name = t->attachmentNames[frame];
    Slot_SetAttachment(skeleton->slots[t->slotIndex],
                       name != nullptr ? Skeleton_GetAttachmentForSlotIndex(skeleton, t->slotIndex, name) : nullptr);
}

void ApplyDrawOrder(const DrawOrderTimeline* t, Skeleton* skeleton, float time) {
    const int32_t frame = HeldFrame(t->frames, t->framesCount, time);
    if (frame < 0) return;
    const int32_t* order = t->drawOrders[frame];
    // A null order stands for the setup order, the order of skeleton->slots. An order made for
    // another number of slots cannot be applied and falls back to the same.
    if (order == nullptr || t->slotsCount != skeleton->slotsCount) {
        memcpy(skeleton->drawOrder, skeleton->slots, sizeof(Slot*) * static_cast<size_t>(skeleton->slotsCount));
        return;
    }
    // Each entry is an index into skeleton->slots and must lie between 0 and slotsCount - 1;
    // position i is filled from the slot it names.
    for (int32_t i = 0; i < skeleton->slotsCount; ++i) skeleton->drawOrder[i] = skeleton->slots[order[i]];
}

// Writes eased vertices into the slot's own buffer, not into the attachment. It does so only while
// the slot shows the attachment the timeline was made for, or a mesh that inherits its deform from
// that attachment as parent.
void ApplyDeform(const DeformTimeline* t, Skeleton* skeleton, float time, float alpha) {
    if (t->slotIndex < 0 || t->slotIndex >= skeleton->slotsCount) return;
    Slot* slot = skeleton->slots[t->slotIndex];
    const Attachment* a = slot->attachment;
    if (a != t->attachment) {
        const bool inherits = a != nullptr && a->type == ATTACHMENT_MESH &&
                              static_cast<const MeshAttachment*>(a)->inheritDeform &&
                              static_cast<const MeshAttachment*>(a)->parentMesh == t->attachment;
        if (!inherits) return;
    }
    const float* frames = t->frames;
    if (time < frames[0]) return;
    const int32_t count = t->frameVerticesCount;
    // The buffer only grows; a smaller deform reuses the larger one. Growing drops the old
    // contents, which is acceptable because the different count below forces a full overwrite.
    if (slot->attachmentVerticesCount < count && slot->attachmentVerticesCapacity < count) {
        SKEL_FREE(slot->attachmentVertices);
        slot->attachmentVertices = SKEL_NEW_ARRAY(float, count > 0 ? count : 1);
        slot->attachmentVerticesCapacity = count;
    }
    // Vertices left from a deform of another size are no base to blend from, so the new ones
    // replace them in full. This must be tested before the count is updated.
    if (slot->attachmentVerticesCount != count) alpha = 1.0f;
    slot->attachmentVerticesCount = count;
    float* out = slot->attachmentVertices;
    if (time >= frames[t->framesCount - 1]) {
        const float* last = t->frameVertices[t->framesCount - 1];
        if (alpha >= 1.0f) {
            if (count > 0) memcpy(out, last, sizeof(float) * static_cast<size_t>(count));
        } else {
            for (int32_t i = 0; i < count; ++i) out[i] = Blend(out[i], last[i], alpha);
        }
        return;
    }
    // The time now lies between two frames, so frame is at least 1 and frame - 1 is both the
    // earlier frame and the number of the curve between them.
    const int32_t frame = BinarySearch(frames, t->framesCount, time, 1);
    const float* prev = t->frameVertices[frame - 1];
    const float* next = t->frameVertices[frame];
    const float frameTime = frames[frame];
    const float percent =
        CurveTimeline_GetCurvePercent(t, frame - 1, 1.0f - (time - frameTime) / (frames[frame - 1] - frameTime));
    for (int32_t i = 0; i < count; ++i) {
        const float v = prev[i] + (next[i] - prev[i]) * percent;
        out[i] = alpha >= 1.0f ? v : Blend(out[i], v, alpha);
    }
}

void FireEvents(const EventTimeline* t, float lastTime, float time, FiredEvents* fired);

// Fires the events whose times lie after lastTime and up to and including time. When time has
// wrapped round, this takes two passes: with a duration of 2, going from 1.9 to 0.1 fires what
// comes after 1.9, then what lies between the start and 0.1.
void ApplyEvents(const EventTimeline* t, float lastTime, float time, FiredEvents* fired) {
    if (fired == nullptr) return;
    const float* frames = t->frames;
    const int32_t count = t->framesCount;
    if (lastTime > time) {
        // The animation looped: the events up to the end, then from the start.
        FireEvents(t, lastTime, 2147483648.0f, fired);
        // Below zero, so that an event keyed at time 0 counts as not yet passed and fires in the
        // second pass.
        lastTime = -1.0f;
    } else if (lastTime >= frames[count - 1]) {
        return;
    }
    if (time < frames[0]) return;
    FireEvents(t, lastTime, time, fired);
}

// Collects the events of one stretch without a wrap. With event times 1, 2, 2, 3, going from 1 to
// 2 starts at the second event and fires both at 2; the one at 1 belonged to the step before.
void FireEvents(const EventTimeline* t, float lastTime, float time, FiredEvents* fired) {
    const float* frames = t->frames;
    const int32_t count = t->framesCount;
    if (lastTime >= frames[count - 1] || time < frames[0]) return;
    int32_t frame;
    if (lastTime < frames[0]) {
        frame = 0;
    } else {
        frame = BinarySearch(frames, count, lastTime, 1);
        // Several events may share one time; the walk back makes sure that the first of them is
        // the start.
        const float frameTime = frames[frame];
        while (frame > 0 && frames[frame - 1] == frameTime) --frame;
    }
    for (; frame < count && time >= frames[frame]; ++frame) {
        // When the caller's list is full, the remaining events of this step are dropped.
        if (fired->count >= fired->capacity) return;
        fired->events[fired->count++] = t->events[frame];
    }
}

}  // namespace

// ----------------------------------------------------------------- creation

Animation* Animation_Create(const char* name, int32_t timelinesCount) {
    Animation* a = SKEL_NEW(Animation);
    a->name = SkeletalRuntime_CopyText(name);
    // Only the room for the pointers is made here; the caller fills the array and sets the
    // animation's own timelinesCount, which Animation_Mix and Animation_Dispose go by.
    a->timelines = SKEL_NEW_ARRAY(Timeline*, timelinesCount > 0 ? timelinesCount : 1);
    return a;
}

// The animation owns its timelines, so none of them may be disposed of separately or shared with
// another animation.
void Animation_Dispose(Animation* animation) {
    if (animation == nullptr) return;
    for (int32_t i = 0; i < animation->timelinesCount; ++i) Timeline_Dispose(animation->timelines[i]);
    SKEL_FREE(animation->timelines);
    SKEL_FREE(animation->name);
    SKEL_FREE(animation);
}

// Plays at full strength: alpha 1 leaves nothing of the former value where a timeline writes.
void Animation_Apply(const Animation* animation, Skeleton* skeleton, float lastTime, float time, bool loop,
                     FiredEvents* events) {
    Animation_Mix(animation, skeleton, lastTime, time, loop, events, 1.0f);
}

// Timelines run in array order, so when two of them set the same value the later one blends on top
// of the earlier one's result. An alpha below 1 mixes the animation into the pose the skeleton
// already has.
void Animation_Mix(const Animation* animation, Skeleton* skeleton, float lastTime, float time, bool loop,
                   FiredEvents* events, float alpha) {
    // A duration of 0 is left out because fmod by zero gives NaN.
    if (loop && animation->duration != 0.0f) {
        time = std::fmod(time, animation->duration);
        // A negative last time is kept, since it says that nothing has played yet. With a duration
        // of 1, fmod would turn -1 into -0, and an event at time 0 would then count as passed.
        if (lastTime > 0.0f) lastTime = std::fmod(lastTime, animation->duration);
    }
    for (int32_t i = 0; i < animation->timelinesCount; ++i)
        Timeline_Apply(animation->timelines[i], skeleton, lastTime, time, events, alpha);
}

// The type tag alone decides the cast, so it must match the struct that was allocated. Attachments
// and draw order take no alpha because they switch rather than blend, and only events need
// lastTime.
void Timeline_Apply(const Timeline* t, Skeleton* skeleton, float lastTime, float time, FiredEvents* events,
                    float alpha) {
    switch (t->type) {
        case TIMELINE_ROTATE: ApplyRotate(static_cast<const KeyedTimeline*>(t), skeleton, time, alpha); break;
        case TIMELINE_TRANSLATE:
        case TIMELINE_SCALE:
        case TIMELINE_SHEAR: ApplyBoneVector(static_cast<const KeyedTimeline*>(t), skeleton, time, alpha); break;
        case TIMELINE_COLOR: ApplyColor(static_cast<const KeyedTimeline*>(t), skeleton, time, alpha); break;
        case TIMELINE_IK_CONSTRAINT: ApplyIk(static_cast<const KeyedTimeline*>(t), skeleton, time, alpha); break;
        case TIMELINE_TRANSFORM_CONSTRAINT:
            ApplyTransformConstraint(static_cast<const KeyedTimeline*>(t), skeleton, time, alpha);
            break;
        case TIMELINE_PATH_CONSTRAINT_POSITION:
        case TIMELINE_PATH_CONSTRAINT_SPACING:
        case TIMELINE_PATH_CONSTRAINT_MIX:
            ApplyPathConstraint(static_cast<const KeyedTimeline*>(t), skeleton, time, alpha);
            break;
        case TIMELINE_ATTACHMENT: ApplyAttachment(static_cast<const AttachmentTimeline*>(t), skeleton, time); break;
        case TIMELINE_DRAW_ORDER: ApplyDrawOrder(static_cast<const DrawOrderTimeline*>(t), skeleton, time); break;
        case TIMELINE_DEFORM: ApplyDeform(static_cast<const DeformTimeline*>(t), skeleton, time, alpha); break;
        case TIMELINE_EVENT: ApplyEvents(static_cast<const EventTimeline*>(t), lastTime, time, events); break;
    }
}

// Frees what the timeline's type says it owns, then the timeline itself. Names, events, orders and
// vertex arrays are held per frame and go before the arrays that point to them. The attachment
// that a deform timeline refers to is not freed.
void Timeline_Dispose(Timeline* t) {
    if (t == nullptr) return;
    switch (t->type) {
        case TIMELINE_ATTACHMENT: {
            auto* a = static_cast<AttachmentTimeline*>(t);
            for (int32_t i = 0; i < a->framesCount; ++i) SKEL_FREE(a->attachmentNames[i]);
            SKEL_FREE(a->attachmentNames);
            SKEL_FREE(a->frames);
            break;
        }
        case TIMELINE_EVENT: {
            auto* e = static_cast<EventTimeline*>(t);
            for (int32_t i = 0; i < e->framesCount; ++i) Event_Dispose(e->events[i]);
            SKEL_FREE(e->events);
            SKEL_FREE(e->frames);
            break;
        }
        case TIMELINE_DRAW_ORDER: {
            auto* d = static_cast<DrawOrderTimeline*>(t);
            for (int32_t i = 0; i < d->framesCount; ++i) SKEL_FREE(d->drawOrders[i]);
            SKEL_FREE(d->drawOrders);
            SKEL_FREE(d->frames);
            break;
        }
        case TIMELINE_DEFORM: {
            auto* d = static_cast<DeformTimeline*>(t);
            for (int32_t i = 0; i < d->framesCount; ++i) SKEL_FREE(d->frameVertices[i]);
            SKEL_FREE(d->frameVertices);
            SKEL_FREE(d->frames);
            SKEL_FREE(d->curves);
            break;
        }
        // The remaining types share the keyed layout, with all frames in a single array.
        default: {
            auto* k = static_cast<KeyedTimeline*>(t);
            SKEL_FREE(k->frames);
            SKEL_FREE(k->curves);
            break;
        }
    }
    SKEL_FREE(t);
}

// Returns 0 for a timeline without frames.
float Timeline_LastFrameTime(const Timeline* t) {
    switch (t->type) {
        case TIMELINE_ATTACHMENT: {
            auto* a = static_cast<const AttachmentTimeline*>(t);
            return a->framesCount > 0 ? a->frames[a->framesCount - 1] : 0.0f;
        }
        case TIMELINE_EVENT: {
            auto* e = static_cast<const EventTimeline*>(t);
            return e->framesCount > 0 ? e->frames[e->framesCount - 1] : 0.0f;
        }
        case TIMELINE_DRAW_ORDER: {
            auto* d = static_cast<const DrawOrderTimeline*>(t);
            return d->framesCount > 0 ? d->frames[d->framesCount - 1] : 0.0f;
        }
        case TIMELINE_DEFORM: {
            auto* d = static_cast<const DeformTimeline*>(t);
            return d->framesCount > 0 ? d->frames[d->framesCount - 1] : 0.0f;
        }
        default: {
            auto* k = static_cast<const KeyedTimeline*>(t);
            // The last frame's time is its first float: 3 frames of 5 entries make 15 floats, and
            // the time is at 15 - 5 = 10.
            return k->framesLength > 0 ? k->frames[k->framesLength - k->entries] : 0.0f;
        }
    }
}

// ------------------------------------------------------------------- curves

void CurveTimeline_SetLinear(CurveTimeline* t, int32_t frame) {
    // The last frame has no curve block, so a call for it does nothing: with 3 frames there are 2
    // blocks and only frames 0 and 1 are accepted.
    if (frame >= 0 && (frame + 1) * CURVE_BLOCK <= t->curvesCount) t->curves[frame * CURVE_BLOCK] = CURVE_LINEAR;
}

void CurveTimeline_SetStepped(CurveTimeline* t, int32_t frame) {
    if (frame >= 0 && (frame + 1) * CURVE_BLOCK <= t->curvesCount) t->curves[frame * CURVE_BLOCK] = CURVE_STEPPED;
}

// Stores a Bezier curve from (0, 0) to (1, 1) with two control points as a row of sampled x, y
// pairs, so that playback needs no equation solving. The samples are a tenth of the curve's
// parameter apart and come from forward differences, that is, by additions alone.
void CurveTimeline_SetCurve(CurveTimeline* t, int32_t frame, float cx1, float cy1, float cx2, float cy2) {
    // The last frame starts no interval.
    if (frame < 0 || (frame + 1) * CURVE_BLOCK > t->curvesCount) return;
    // First, second and third differences of the cubic for a step of 0.1. With cx1 = 0 and cx2 = 1
    // they start at 0.028, 0.048 and -0.012, so the first x values are 0.028 and 0.028 + 0.076 =
    // 0.104, as the cubic gives at 0.1 and 0.2.
    const float tmpx = (cx2 - 2.0f * cx1) * 0.03f, tmpy = (cy2 - 2.0f * cy1) * 0.03f;
    const float dddfx = (cx1 - cx2) * 0.018f + 0.006f, dddfy = (cy1 - cy2) * 0.018f + 0.006f;
    float ddfx = 2.0f * tmpx + dddfx, ddfy = 2.0f * tmpy + dddfy;
    float dfx = cx1 * 0.3f + 0.001f + (cx1 - cx2) * 0.003f + tmpx;
    float dfy = cy1 * 0.3f + 0.001f + (cy1 - cy2) * 0.003f + tmpy;
    float* c = t->curves + frame * CURVE_BLOCK;
    c[0] = CURVE_BEZIER;
    float x = dfx, y = dfy;
    // The first float holds the curve type and pairs follow it, so CURVE_BLOCK must be odd for the
    // last y to stay inside the block.
    for (int i = 1; i < CURVE_BLOCK; i += 2) {
        c[i] = x;
        c[i + 1] = y;
        dfx += ddfx;
        dfy += ddfy;
        ddfx += dddfx;
        ddfy += dddfy;
        x += dfx;
        y += dfy;
    }
}

// Turns the elapsed share of an interval into the eased share. For a Bezier curve it finds the
// first sample whose x reaches percent and interpolates from the point before it: between (0.2,
// 0.1) and (0.4, 0.5), percent 0.3 gives 0.3.
float CurveTimeline_GetCurvePercent(const CurveTimeline* t, int32_t frame, float percent) {
    percent = percent < 0.0f ? 0.0f : (percent > 1.0f ? 1.0f : percent);
    // NaN passes through the clamp because its comparisons are false.
    if (std::isnan(percent)) percent = 0.0f;
    if (frame < 0 || (frame + 1) * CURVE_BLOCK > t->curvesCount) return percent;
    const float* c = t->curves + frame * CURVE_BLOCK;
    const float type = c[0];
    if (type == CURVE_LINEAR) return percent;
    // Stepped holds the earlier frame's value until the next key is reached.
    if (type == CURVE_STEPPED) return 0.0f;
    float x = 0.0f;
    for (int i = 1; i < CURVE_BLOCK; i += 2) {
        x = c[i];
        if (x >= percent) {
            float prevX, prevY;
            // The curve's starting point (0, 0) is not stored.
            if (i == 1) {
                prevX = 0.0f;
                prevY = 0.0f;
            } else {
                prevX = c[i - 2];
                prevY = c[i - 1];
            }
            // Two samples with the same x would divide by zero, so the later y is taken.
            return x == prevX ? c[i + 1] : prevY + (c[i + 1] - prevY) * (percent - prevX) / (x - prevX);
        }
    }
    // percent lies past the last stored sample; the end point (1, 1) is not stored either and
    // closes the final stretch.
    const float y = c[CURVE_BLOCK - 1];
    return x == 1.0f ? 1.0f : y + (1.0f - y) * (percent - x) / (1.0f - x);
}

// ---------------------------------------------------------------- timelines

ScaleTimeline* ScaleTimeline_Create(int32_t n) { return NewKeyed(TIMELINE_SCALE, n, TRANSLATE_ENTRIES); }
// Like the other keyed timelines, null when NewKeyed refuses the frame count.
RotateTimeline* RotateTimeline_Create(int32_t n) { return NewKeyed(TIMELINE_ROTATE, n, ROTATE_ENTRIES); }
TranslateTimeline* TranslateTimeline_Create(int32_t n) { return NewKeyed(TIMELINE_TRANSLATE, n, TRANSLATE_ENTRIES); }
ShearTimeline* ShearTimeline_Create(int32_t n) { return NewKeyed(TIMELINE_SHEAR, n, TRANSLATE_ENTRIES); }
ColorTimeline* ColorTimeline_Create(int32_t n) { return NewKeyed(TIMELINE_COLOR, n, COLOR_ENTRIES); }
IkConstraintTimeline* IkConstraintTimeline_Create(int32_t n) { return NewKeyed(TIMELINE_IK_CONSTRAINT, n, IK_ENTRIES); }
TransformConstraintTimeline* TransformConstraintTimeline_Create(int32_t n) {
    return NewKeyed(TIMELINE_TRANSFORM_CONSTRAINT, n, TRANSFORM_ENTRIES);
}
PathConstraintPositionTimeline* PathConstraintPositionTimeline_Create(int32_t n) {
    return NewKeyed(TIMELINE_PATH_CONSTRAINT_POSITION, n, PATH_VALUE_ENTRIES);
}
PathConstraintSpacingTimeline* PathConstraintSpacingTimeline_Create(int32_t n) {
    return NewKeyed(TIMELINE_PATH_CONSTRAINT_SPACING, n, PATH_VALUE_ENTRIES);
}
PathConstraintMixTimeline* PathConstraintMixTimeline_Create(int32_t n) {
    return NewKeyed(TIMELINE_PATH_CONSTRAINT_MIX, n, PATH_MIX_ENTRIES);
}

// Has no curves, since attachments do not ease; the slot index is set by the caller.
AttachmentTimeline* AttachmentTimeline_Create(int32_t n) {
    if (n <= 0) return nullptr;
    AttachmentTimeline* t = SKEL_NEW(AttachmentTimeline);
    t->type = TIMELINE_ATTACHMENT;
    t->framesCount = n;
    t->frames = SKEL_NEW_ARRAY(float, n);
    t->attachmentNames = SKEL_NEW_ARRAY(char*, n);
    return t;
}

EventTimeline* EventTimeline_Create(int32_t n) {
    if (n <= 0) return nullptr;
    EventTimeline* t = SKEL_NEW(EventTimeline);
    t->type = TIMELINE_EVENT;
    t->framesCount = n;
    t->frames = SKEL_NEW_ARRAY(float, n);
    t->events = SKEL_NEW_ARRAY(Event*, n);
    return t;
}

// slotsCount fixes the length of every stored order, and ApplyDrawOrder compares it with the
// skeleton's.
DrawOrderTimeline* DrawOrderTimeline_Create(int32_t n, int32_t slotsCount) {
    if (n <= 0) return nullptr;
    DrawOrderTimeline* t = SKEL_NEW(DrawOrderTimeline);
    t->type = TIMELINE_DRAW_ORDER;
    t->framesCount = n;
    t->frames = SKEL_NEW_ARRAY(float, n);
    t->drawOrders = SKEL_NEW_ARRAY(int32_t*, n);
    t->slotsCount = slotsCount;
    return t;
}

// The frames array holds times only, and each frame's vertices are a separate array of
// frameVerticesCount floats. The caller sets the slot index and the attachment, which ApplyDeform
// checks before it writes.
DeformTimeline* DeformTimeline_Create(int32_t n, int32_t frameVerticesCount) {
    if (n <= 0 || n > INT32_MAX / CURVE_BLOCK) return nullptr;
    DeformTimeline* t = SKEL_NEW(DeformTimeline);
    InitCurves(t, TIMELINE_DEFORM, n);
    t->framesCount = n;
    t->frames = SKEL_NEW_ARRAY(float, n);
    t->frameVertices = SKEL_NEW_ARRAY(float*, n);
    t->frameVerticesCount = frameVerticesCount;
    return t;
}

namespace {

// Start of a frame's floats, or null when the frame is out of range, which makes the setters below
// do nothing. The product is taken in 64 bits so that a large frame number cannot overflow: with 3
// entries and 6 floats, frame 2 gives 6 and is refused.
float* FrameAt(KeyedTimeline* t, int32_t frame) {
    const int64_t at = static_cast<int64_t>(frame) * t->entries;
    return frame >= 0 && at < t->framesLength ? t->frames + at : nullptr;
}

}  // namespace

void RotateTimeline_SetFrame(RotateTimeline* t, int32_t frame, float time, float angle) {
    if (float* f = FrameAt(t, frame)) {
        f[0] = time;
        f[1] = angle;
    }
}

void TranslateTimeline_SetFrame(TranslateTimeline* t, int32_t frame, float time, float x, float y) {
    if (float* f = FrameAt(t, frame)) {
        f[0] = time;
        f[1] = x;
        f[2] = y;
    }
}

void ColorTimeline_SetFrame(ColorTimeline* t, int32_t frame, float time, float r, float g, float b, float a) {
    if (float* f = FrameAt(t, frame)) {
        f[0] = time;
        f[1] = r;
        f[2] = g;
        f[3] = b;
        f[4] = a;
    }
}

void IkConstraintTimeline_SetFrame(IkConstraintTimeline* t, int32_t frame, float time, float mix,
                                   int32_t bendDirection) {
    if (float* f = FrameAt(t, frame)) {
        f[0] = time;
        f[1] = mix;
        // Kept as a float to fit the shared array; BendDirection turns it back.
        f[2] = static_cast<float>(bendDirection);
    }
}

void TransformConstraintTimeline_SetFrame(TransformConstraintTimeline* t, int32_t frame, float time,
                                          float rotateMix, float translateMix, float scaleMix, float shearMix) {
    if (float* f = FrameAt(t, frame)) {
        f[0] = time;
        f[1] = rotateMix;
        f[2] = translateMix;
        f[3] = scaleMix;
        f[4] = shearMix;
    }
}

void PathConstraintPositionTimeline_SetFrame(PathConstraintPositionTimeline* t, int32_t frame, float time,
                                             float position) {
    if (float* f = FrameAt(t, frame)) {
        f[0] = time;
        f[1] = position;
    }
}

void PathConstraintSpacingTimeline_SetFrame(PathConstraintSpacingTimeline* t, int32_t frame, float time,
                                            float spacing) {
    // A spacing frame has the same layout as a position frame, a time and one value.
    PathConstraintPositionTimeline_SetFrame(t, frame, time, spacing);
}

void PathConstraintMixTimeline_SetFrame(PathConstraintMixTimeline* t, int32_t frame, float time, float rotateMix,
                                        float translateMix) {
    if (float* f = FrameAt(t, frame)) {
        f[0] = time;
        f[1] = rotateMix;
        f[2] = translateMix;
    }
}

void AttachmentTimeline_SetFrame(AttachmentTimeline* t, int32_t frame, float time, const char* name) {
    if (frame < 0 || frame >= t->framesCount) return;
    t->frames[frame] = time;
    SkeletalRuntime_ReplaceText(&t->attachmentNames[frame], name);
}

// Takes ownership of the event in either case: an event for a frame out of range is disposed of at
// once, and one already in the frame is disposed of when replaced. The frame's time comes from the
// event, so the event must not be null.
void EventTimeline_SetFrame(EventTimeline* t, int32_t frame, Event* event) {
    if (frame < 0 || frame >= t->framesCount) {
        Event_Dispose(event);
        return;
    }
    t->frames[frame] = event->time;
    Event_Dispose(t->events[frame]);
    t->events[frame] = event;
}

// Keeps its own copy of slotsCount indices, so the caller's array may go afterwards. Null is
// stored as null, which ApplyDrawOrder reads as the setup order.
void DrawOrderTimeline_SetFrame(DrawOrderTimeline* t, int32_t frame, float time, const int32_t* drawOrder) {
    if (frame < 0 || frame >= t->framesCount) return;
    t->frames[frame] = time;
    SKEL_FREE(t->drawOrders[frame]);
    t->drawOrders[frame] = nullptr;
    if (drawOrder == nullptr) return;
    t->drawOrders[frame] = SKEL_NEW_ARRAY(int32_t, t->slotsCount > 0 ? t->slotsCount : 1);
    if (t->slotsCount > 0) memcpy(t->drawOrders[frame], drawOrder, sizeof(int32_t) * static_cast<size_t>(t->slotsCount));
}

// Copies frameVerticesCount floats, so the given array must hold at least that many and stays the
// caller's.
void DeformTimeline_SetFrame(DeformTimeline* t, int32_t frame, float time, const float* vertices) {
    if (frame < 0 || frame >= t->framesCount) return;
    t->frames[frame] = time;
    SKEL_FREE(t->frameVertices[frame]);
    t->frameVertices[frame] = nullptr;
    if (vertices == nullptr) return;
    const int32_t n = t->frameVerticesCount;
    t->frameVertices[frame] = SKEL_NEW_ARRAY(float, n > 0 ? n : 1);
    if (n > 0) memcpy(t->frameVertices[frame], vertices, sizeof(float) * static_cast<size_t>(n));
}
