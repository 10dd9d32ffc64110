/*
 * Builds, looks up and frees the records of an authored skeleton, and keeps the table of mix
 * durations between its animations. Create functions give a record its own copy of the name and
 * its neutral defaults; the matching Dispose frees what the record owns and leaves the bones,
 * slots or data it merely points to. Name lookups share one linear search, which SetMixByName also
 * uses to turn names into the animation pointers that key the mix table. Skins and mixes are
 * linked lists with the newest node in front, so search order follows insertion order backwards.
 */
#include "skeleton/data/skeleton_data.h"

#include <cstring>

#include "skeleton/animation/animation.h"
#include "skeleton/attachments/attachment.h"
#include "skeleton/data/slot.h"
#include "skeleton/pose/skeleton.h"
#include "skeleton/runtime/runtime_memory.h"

namespace {

// A null on either side never matches, so two unnamed records are not taken for equal. The
// comparison is byte for byte and case-sensitive.
bool SameName(const char* a, const char* b) { return a != nullptr && b != nullptr && strcmp(a, b) == 0; }

// First record in array order whose name equals; -1 when none.
template <class T>
int32_t FindIndexByName(T* const* items, int32_t count, const char* name) {
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < count; ++i)
        if (SameName(items[i]->name, name)) return i;
    return -1;
}

// Goes through the index search, so the pointer and index lookups agree on which of several equal
// names wins.
template <class T>
T* FindByName(T* const* items, int32_t count, const char* name) {
    const int32_t i = FindIndexByName(items, count, name);
    return i < 0 ? nullptr : items[i];
}

}  // namespace

SkeletonData* SkeletonData_Create() { return SKEL_NEW(SkeletonData); }

// Frees each array's records before the array itself. Bones may go first because the slot and
// constraint disposers free only their own text and pointer arrays and never follow a bone
// pointer. defaultSkin gets no call of its own: it is also in skins, and a second dispose would
// free it twice.
void SkeletonData_Dispose(SkeletonData* data) {
    if (data == nullptr) return;
    for (int32_t i = 0; i < data->bonesCount; ++i) BoneData_Dispose(data->bones[i]);
    SKEL_FREE(data->bones);
    for (int32_t i = 0; i < data->slotsCount; ++i) SlotData_Dispose(data->slots[i]);
    SKEL_FREE(data->slots);
    for (int32_t i = 0; i < data->skinsCount; ++i) Skin_Dispose(data->skins[i]);
    SKEL_FREE(data->skins);
    for (int32_t i = 0; i < data->eventsCount; ++i) EventData_Dispose(data->events[i]);
    SKEL_FREE(data->events);
    for (int32_t i = 0; i < data->animationsCount; ++i) Animation_Dispose(data->animations[i]);
    SKEL_FREE(data->animations);
    for (int32_t i = 0; i < data->ikConstraintsCount; ++i) IkConstraintData_Dispose(data->ikConstraints[i]);
    SKEL_FREE(data->ikConstraints);
    for (int32_t i = 0; i < data->transformConstraintsCount; ++i)
        TransformConstraintData_Dispose(data->transformConstraints[i]);
    SKEL_FREE(data->transformConstraints);
    for (int32_t i = 0; i < data->pathConstraintsCount; ++i) PathConstraintData_Dispose(data->pathConstraints[i]);
    SKEL_FREE(data->pathConstraints);
    SKEL_FREE(data->hash);
    SKEL_FREE(data->version);
    SKEL_FREE(data);
}

BoneData* SkeletonData_FindBone(const SkeletonData* d, const char* name) {
    return FindByName(d->bones, d->bonesCount, name);
}
int32_t SkeletonData_FindBoneIndex(const SkeletonData* d, const char* name) {
    return FindIndexByName(d->bones, d->bonesCount, name);
}
SlotData* SkeletonData_FindSlot(const SkeletonData* d, const char* name) {
    return FindByName(d->slots, d->slotsCount, name);
}
int32_t SkeletonData_FindSlotIndex(const SkeletonData* d, const char* name) {
    return FindIndexByName(d->slots, d->slotsCount, name);
}
Skin* SkeletonData_FindSkin(const SkeletonData* d, const char* name) {
    return FindByName(d->skins, d->skinsCount, name);
}
EventData* SkeletonData_FindEvent(const SkeletonData* d, const char* name) {
    return FindByName(d->events, d->eventsCount, name);
}
Animation* SkeletonData_FindAnimation(const SkeletonData* d, const char* name) {
    return FindByName(d->animations, d->animationsCount, name);
}
IkConstraintData* SkeletonData_FindIkConstraint(const SkeletonData* d, const char* name) {
    return FindByName(d->ikConstraints, d->ikConstraintsCount, name);
}
TransformConstraintData* SkeletonData_FindTransformConstraint(const SkeletonData* d, const char* name) {
    return FindByName(d->transformConstraints, d->transformConstraintsCount, name);
}
PathConstraintData* SkeletonData_FindPathConstraint(const SkeletonData* d, const char* name) {
    return FindByName(d->pathConstraints, d->pathConstraintsCount, name);
}

// ----------------------------------------------------------------- records

BoneData* BoneData_Create(int32_t index, const char* name, BoneData* parent) {
    BoneData* d = SKEL_NEW(BoneData);
    d->index = index;
    d->name = SkeletalRuntime_CopyText(name);
    d->parent = parent;
    // Scale has to start at one, since a zero scale would collapse the bone when a caller sets no
    // scale.
    d->scaleX = d->scaleY = 1.0f;
    d->inheritRotation = d->inheritScale = 1;
    return d;
}

void BoneData_Dispose(BoneData* data) {
    if (data == nullptr) return;
    SKEL_FREE(data->name);
    SKEL_FREE(data);
}

SlotData* SlotData_Create(int32_t index, const char* name, BoneData* boneData) {
    SlotData* d = SKEL_NEW(SlotData);
    d->index = index;
    d->name = SkeletalRuntime_CopyText(name);
    d->boneData = boneData;
    // Opaque white, which leaves the attachment's own colours unchanged when multiplied in.
    d->r = d->g = d->b = d->a = 1.0f;
    d->blendMode = BLEND_NORMAL;
    return d;
}

// Slot_SetToSetupPose resolves this name to an attachment; a null name there means the slot starts
// empty.
void SlotData_SetAttachmentName(SlotData* data, const char* name) {
    SkeletalRuntime_ReplaceText(&data->attachmentName, name);
}

void SlotData_Dispose(SlotData* data) {
    if (data == nullptr) return;
    SKEL_FREE(data->name);
    SKEL_FREE(data->attachmentName);
    SKEL_FREE(data);
}

EventData* EventData_Create(const char* name) {
    EventData* d = SKEL_NEW(EventData);
    d->name = SkeletalRuntime_CopyText(name);
    return d;
}

void EventData_Dispose(EventData* data) {
    if (data == nullptr) return;
    SKEL_FREE(data->stringValue);
    SKEL_FREE(data->name);
    SKEL_FREE(data);
}

// Takes no values over from data: the caller fills in the int, float and string. The event
// listener falls back to the EventData only for a missing string, so an int or float left unset
// here is not replaced later.
Event* Event_Create(EventData* data, float time) {
    Event* e = SKEL_NEW(Event);
    e->data = data;
    e->time = time;
    return e;
}

// Frees the occurrence's own string but not event->data, which other occurrences may share and
// SkeletonData_Dispose frees.
void Event_Dispose(Event* event) {
    if (event == nullptr) return;
    SKEL_FREE(event->stringValue);
    SKEL_FREE(event);
}

IkConstraintData* IkConstraintData_Create(const char* name) {
    IkConstraintData* d = SKEL_NEW(IkConstraintData);
    d->name = SkeletalRuntime_CopyText(name);
    // Full strength and a positive bend are the defaults; the bones array and target are left for
    // the caller to fill in.
    d->bendDirection = 1;
    d->mix = 1.0f;
    return d;
}

void IkConstraintData_Dispose(IkConstraintData* data) {
    if (data == nullptr) return;
    SKEL_FREE(data->name);
    // Frees the array of pointers only; the bones in it belong to the SkeletonData.
    SKEL_FREE(data->bones);
    SKEL_FREE(data);
}

TransformConstraintData* TransformConstraintData_Create(const char* name) {
    TransformConstraintData* d = SKEL_NEW(TransformConstraintData);
    d->name = SkeletalRuntime_CopyText(name);
    return d;
}

void TransformConstraintData_Dispose(TransformConstraintData* data) {
    if (data == nullptr) return;
    SKEL_FREE(data->name);
    SKEL_FREE(data->bones);
    SKEL_FREE(data);
}

PathConstraintData* PathConstraintData_Create(const char* name) {
    PathConstraintData* d = SKEL_NEW(PathConstraintData);
    d->name = SkeletalRuntime_CopyText(name);
    return d;
}

void PathConstraintData_Dispose(PathConstraintData* data) {
    if (data == nullptr) return;
    SKEL_FREE(data->name);
    SKEL_FREE(data->bones);
    SKEL_FREE(data);
}

// ------------------------------------------------------------------- skins

Skin* Skin_Create(const char* name) {
    Skin* s = SKEL_NEW(Skin);
    s->name = SkeletalRuntime_CopyText(name);
    return s;
}

void Skin_Dispose(Skin* skin) {
    if (skin == nullptr) return;
    SkinEntry* e = skin->entries;
    while (e != nullptr) {
        // The link is read before the node is freed, as e->next is gone afterwards.
        SkinEntry* next = e->next;
        // Every entry disposes its attachment, so one attachment must not be added twice, nor to
        // two skins.
        Attachment_Dispose(e->attachment);
        SKEL_FREE(e->name);
        SKEL_FREE(e);
        e = next;
    }
    SKEL_FREE(skin->name);
    SKEL_FREE(skin);
}

void Skin_AddAttachment(Skin* skin, int32_t slotIndex, const char* name, Attachment* attachment) {
    SkinEntry* e = SKEL_NEW(SkinEntry);
    e->slotIndex = slotIndex;
    e->name = SkeletalRuntime_CopyText(name);
    e->attachment = attachment;
    // Inserting at the head needs no search for duplicates. Adding A and then B as slot 2 "hat"
    // gives the list B, A: lookups return B, while A stays in the list until Skin_Dispose frees
    // both.
    e->next = skin->entries;
    skin->entries = e;
}

Attachment* Skin_GetAttachment(const Skin* skin, int32_t slotIndex, const char* name) {
    for (const SkinEntry* e = skin->entries; e != nullptr; e = e->next)
        if (e->slotIndex == slotIndex && SameName(e->name, name)) return e->attachment;
    return nullptr;
}

// Counts only entries of the given slot, in list order. After adding (1, "a"), (2, "b"), (1, "c"),
// slot 1 gives "c" for index 0, "a" for 1 and null for 2. Shadowed duplicates count too, and a
// negative index ends in null. The text still belongs to the skin.
const char* Skin_GetAttachmentName(const Skin* skin, int32_t slotIndex, int32_t attachmentIndex) {
    int32_t i = 0;
    for (const SkinEntry* e = skin->entries; e != nullptr; e = e->next) {
        if (e->slotIndex != slotIndex) continue;
        if (i == attachmentIndex) return e->name;
        ++i;
    }
    return nullptr;
}

// Walks the old skin rather than the slots, so oldSkin must not be null and must still be alive.
void Skin_AttachAll(const Skin* skin, Skeleton* skeleton, const Skin* oldSkin) {
    for (const SkinEntry* e = oldSkin->entries; e != nullptr; e = e->next) {
        // Entries of slots the reader did not know name no slot of the skeleton.
        if (e->slotIndex < 0 || e->slotIndex >= skeleton->slotsCount) continue;
        Slot* slot = skeleton->slots[e->slotIndex];
        // Compared by pointer: a slot that now shows something else, or nothing, keeps what it
        // has.
        if (slot->attachment != e->attachment) continue;
        Attachment* a = Skin_GetAttachment(skin, e->slotIndex, e->name);
        // Without a counterpart in the new skin the slot goes on showing the old skin's
        // attachment.
        if (a != nullptr) Slot_SetAttachment(slot, a);
    }
}

// ------------------------------------------------------------------- mixes

AnimationStateData* AnimationStateData_Create(SkeletonData* skeletonData) {
    AnimationStateData* d = SKEL_NEW(AnimationStateData);
    d->skeletonData = skeletonData;
    return d;
}

void AnimationStateData_Dispose(AnimationStateData* data) {
    if (data == nullptr) return;
    AnimationMixFrom* from = data->entries;
    while (from != nullptr) {
        AnimationMixTo* to = from->to;
        while (to != nullptr) {
            // The inner list goes first, since its head is reachable only through the from node.
            // The animations are keys here and are not freed.
            AnimationMixTo* nextTo = to->next;
            SKEL_FREE(to);
            to = nextTo;
        }
        AnimationMixFrom* next = from->next;
        SKEL_FREE(from);
        from = next;
    }
    SKEL_FREE(data);
}

// Keeps one from node per source animation and one to node per target below it, so setting a pair
// again overwrites its duration. Pairs have a direction: a duration for walk to run says nothing
// about run to walk.
void AnimationStateData_SetMix(AnimationStateData* data, Animation* from, Animation* to, float duration) {
    AnimationMixFrom* f = data->entries;
    while (f != nullptr && f->animation != from) f = f->next;
    if (f == nullptr) {
        f = SKEL_NEW(AnimationMixFrom);
        f->animation = from;
        f->next = data->entries;
        data->entries = f;
    }
    // For a node made just above, f->to has not been assigned here, so this relies on SKEL_NEW
    // returning zeroed memory.
    AnimationMixTo* t = f->to;
    while (t != nullptr && t->animation != to) t = t->next;
    if (t == nullptr) {
        t = SKEL_NEW(AnimationMixTo);
        t->animation = to;
        t->next = f->to;
        f->to = t;
    }
    t->duration = duration;
}

void AnimationStateData_SetMixByName(AnimationStateData* data, const char* fromName, const char* toName,
                                     float duration) {
    Animation* from = SkeletonData_FindAnimation(data->skeletonData, fromName);
    Animation* to = SkeletonData_FindAnimation(data->skeletonData, toName);
    // An unknown name leaves the table as it was, and the caller is not told.
    if (from == nullptr || to == nullptr) return;
    AnimationStateData_SetMix(data, from, to, duration);
}

float AnimationStateData_GetMix(const AnimationStateData* data, const Animation* from, const Animation* to) {
    for (const AnimationMixFrom* f = data->entries; f != nullptr; f = f->next) {
        if (f->animation != from) continue;
        for (const AnimationMixTo* t = f->to; t != nullptr; t = t->next)
            if (t->animation == to) return t->duration;
    }
    return data->defaultMix;
}
