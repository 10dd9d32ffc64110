/*
 * Builds a posable skeleton from shared, unowned data and turns its local pose into world
 * transforms in a precomputed order. Skeleton_Create makes bones, slots and constraints, then
 * calls Skeleton_UpdateCache, which flattens the bone tree and the constraints into one list.
 * Skeleton_UpdateWorldTransform replays that list from front to back, so it belongs after the pose
 * has been written. The sorted flag on each bone is scratch state for building the list: set means
 * the bone needs no further entry for now. The remaining functions reset the pose, look parts up
 * by name, and choose skins and attachments.
 */
#include "skeleton/pose/skeleton.h"

#include <cstring>

#include "skeleton/attachments/attachment.h"
#include "skeleton/constraints/constraints.h"
#include "skeleton/data/skeleton_data.h"
#include "skeleton/data/slot.h"
#include "skeleton/pose/bone.h"
#include "skeleton/runtime/runtime_memory.h"

namespace {

// Appends one step to the update list. The starting capacity counts each bone and constraint once,
// but a bone can be queued again after a constraint, so the array may have to grow. With a chain
// of bones 0-1-2 and one transform constraint that moves bone 0 and targets bone 2, the list is 0,
// 1, 2, constraint, 1, 2: six entries against a capacity of four, which doubles to eight.
void AddToCache(Skeleton* s, UpdateType type, void* object) {
    if (s->updateCacheCount == s->updateCacheCapacity) {
        const int32_t capacity = s->updateCacheCapacity > 0 ? s->updateCacheCapacity * 2 : 8;
        UpdateCacheEntry* grown = SKEL_NEW_ARRAY(UpdateCacheEntry, capacity);
        if (s->updateCacheCount > 0)
            memcpy(grown, s->updateCache, sizeof(UpdateCacheEntry) * static_cast<size_t>(s->updateCacheCount));
        SKEL_FREE(s->updateCache);
        s->updateCache = grown;
        s->updateCacheCapacity = capacity;
    }
    s->updateCache[s->updateCacheCount++] = UpdateCacheEntry{type, object};
}

// Queues the bone after all its unsorted ancestors, because a world transform builds on the
// parent's. A null or already sorted bone adds nothing, so callers may pass the same bone
// repeatedly.
void SortBone(Skeleton* s, Bone* bone) {
    if (bone == nullptr || bone->sorted) return;
    if (bone->parent != nullptr) SortBone(s, bone->parent);
    bone->sorted = 1;
    AddToCache(s, UPDATE_BONE, bone);
}

// Clears the flag on these bones and their descendants so that they can be queued again behind a
// constraint. The descent stops at a bone that is not sorted, leaving the flags below it as they
// are.
void SortReset(Bone** bones, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        Bone* bone = bones[i];
        if (bone->sorted) SortReset(bone->children, bone->childrenCount);
        bone->sorted = 0;
    }
}

// Queues the bones a path attachment depends on, and ignores other attachment types. Without a
// bone list the path simply follows its slot's bone.
void SortPathAttachmentBones(Skeleton* s, const Attachment* attachment, Bone* slotBone) {
    if (attachment == nullptr || attachment->type != ATTACHMENT_PATH) return;
    const auto* path = static_cast<const PathAttachment*>(attachment);
    if (path->bones == nullptr) {
        SortBone(s, slotBone);
        return;
    }
    // The list is a series of runs, each a count followed by that many bone indices. For 2, 5, 7,
    // 1, 3 the first run gives bones 5 and 7 and the second gives bone 3. Both bounds are tested,
    // so a count that reaches past the end stops at the end, and indices outside the skeleton are
    // skipped.
    for (int32_t i = 0; i < path->bonesCount;) {
        int32_t n = path->bones[i++];
        for (n += i; i < n && i < path->bonesCount; ++i) {
            const int32_t index = path->bones[i];
            if (index >= 0 && index < s->bonesCount) SortBone(s, s->bones[index]);
        }
    }
}

void SortPathSkinBones(Skeleton* s, const Skin* skin, int32_t slotIndex, Bone* slotBone) {
    for (const SkinEntry* e = skin->entries; e != nullptr; e = e->next)
        if (e->slotIndex == slotIndex) SortPathAttachmentBones(s, e->attachment, slotBone);
}

// Depth of the bone in the tree: 0 for a bone without a parent, 1 for its children.
int32_t AncestorCount(const Bone* bone) {
    int32_t level = 0;
    for (const Bone* p = bone->parent; p != nullptr; p = p->parent) ++level;
    return level;
}

}  // namespace

Skeleton* Skeleton_Create(SkeletonData* data) {
    Skeleton* s = SKEL_NEW(Skeleton);
    s->data = data;

    s->bonesCount = data->bonesCount;
    s->bones = SKEL_NEW_ARRAY(Bone*, data->bonesCount > 0 ? data->bonesCount : 1);
    int32_t* childCounts = SKEL_NEW_ARRAY(int32_t, data->bonesCount > 0 ? data->bonesCount : 1);
    // A parent has to come before its children in the data, since its Bone is read from the array
    // here while that array is still being filled.
    for (int32_t i = 0; i < data->bonesCount; ++i) {
        BoneData* boneData = data->bones[i];
        Bone* parent = nullptr;
        if (boneData->parent != nullptr) {
            const int32_t p = boneData->parent->index;
            parent = s->bones[p];
            ++childCounts[p];
        }
        s->bones[i] = Bone_Create(boneData, s, parent);
    }
    // Child arrays get their exact size from the counts taken above. The next loop then fills
    // them, using childrenCount as the write position, so siblings keep data order.
    for (int32_t i = 0; i < data->bonesCount; ++i) {
        s->bones[i]->children = SKEL_NEW_ARRAY(Bone*, childCounts[i] > 0 ? childCounts[i] : 1);
    }
    for (int32_t i = 0; i < data->bonesCount; ++i) {
        Bone* parent = s->bones[i]->parent;
        if (parent != nullptr) parent->children[parent->childrenCount++] = s->bones[i];
    }
    SKEL_FREE(childCounts);
    s->root = data->bonesCount > 0 ? s->bones[0] : nullptr;

    s->r = s->g = s->b = s->a = 1.0f;
    s->slotsCount = data->slotsCount;
    s->slots = SKEL_NEW_ARRAY(Slot*, data->slotsCount > 0 ? data->slotsCount : 1);
    s->drawOrder = SKEL_NEW_ARRAY(Slot*, data->slotsCount > 0 ? data->slotsCount : 1);
    // Slots and draw order share the same Slot objects. Only the draw order may be rearranged, as
    // slot indices elsewhere refer to the slots array.
    for (int32_t i = 0; i < data->slotsCount; ++i) {
        SlotData* slotData = data->slots[i];
        s->slots[i] = Slot_Create(slotData, s->bones[slotData->boneData->index]);
        s->drawOrder[i] = s->slots[i];
    }

    s->ikConstraintsCount = data->ikConstraintsCount;
    s->ikConstraints = SKEL_NEW_ARRAY(IkConstraint*, data->ikConstraintsCount > 0 ? data->ikConstraintsCount : 1);
    s->ikConstraintsSorted = SKEL_NEW_ARRAY(IkConstraint*, data->ikConstraintsCount > 0 ? data->ikConstraintsCount : 1);
    for (int32_t i = 0; i < data->ikConstraintsCount; ++i)
        s->ikConstraints[i] = IkConstraint_Create(data->ikConstraints[i], s);
    s->transformConstraintsCount = data->transformConstraintsCount;
    s->transformConstraints =
        SKEL_NEW_ARRAY(TransformConstraint*, data->transformConstraintsCount > 0 ? data->transformConstraintsCount : 1);
    for (int32_t i = 0; i < data->transformConstraintsCount; ++i)
        s->transformConstraints[i] = TransformConstraint_Create(data->transformConstraints[i], s);
    s->pathConstraintsCount = data->pathConstraintsCount;
    s->pathConstraints =
        SKEL_NEW_ARRAY(PathConstraint*, data->pathConstraintsCount > 0 ? data->pathConstraintsCount : 1);
    for (int32_t i = 0; i < data->pathConstraintsCount; ++i)
        s->pathConstraints[i] = PathConstraint_Create(data->pathConstraints[i], s);

    // Comes last because the sort reads the bones, slots and constraints made above. Fields not
    // assigned here, such as skin, time and position, stay zero from the allocation.
    Skeleton_UpdateCache(s);
    return s;
}

// Releases what the skeleton made, but neither its data nor its skin. The draw order and the
// sorted IK array only repeat pointers owned by other arrays, so just the arrays themselves are
// freed. Null is accepted.
void Skeleton_Dispose(Skeleton* s) {
    if (s == nullptr) return;
    SKEL_FREE(s->updateCache);
    for (int32_t i = 0; i < s->bonesCount; ++i) Bone_Dispose(s->bones[i]);
    SKEL_FREE(s->bones);
    for (int32_t i = 0; i < s->slotsCount; ++i) Slot_Dispose(s->slots[i]);
    SKEL_FREE(s->slots);
    for (int32_t i = 0; i < s->ikConstraintsCount; ++i) IkConstraint_Dispose(s->ikConstraints[i]);
    SKEL_FREE(s->ikConstraints);
    SKEL_FREE(s->ikConstraintsSorted);
    for (int32_t i = 0; i < s->transformConstraintsCount; ++i) TransformConstraint_Dispose(s->transformConstraints[i]);
    SKEL_FREE(s->transformConstraints);
    for (int32_t i = 0; i < s->pathConstraintsCount; ++i) PathConstraint_Dispose(s->pathConstraints[i]);
    SKEL_FREE(s->pathConstraints);
    SKEL_FREE(s->drawOrder);
    SKEL_FREE(s);
}

// Rebuilds the update list from scratch in the order IK, path, transform constraints, then
// leftover bones. Each constraint follows the same pattern: queue the bones it reads, queue the
// constraint, then clear the flags below the bones it moves so that their descendants are computed
// again afterwards.
void Skeleton_UpdateCache(Skeleton* s) {
    SKEL_FREE(s->updateCache);
    s->updateCacheCapacity =
        s->bonesCount + s->ikConstraintsCount + s->transformConstraintsCount + s->pathConstraintsCount;
    s->updateCache = SKEL_NEW_ARRAY(UpdateCacheEntry, s->updateCacheCapacity > 0 ? s->updateCacheCapacity : 1);
    if (s->updateCacheCapacity == 0) s->updateCacheCapacity = 1;
    s->updateCacheCount = 0;
    for (int32_t i = 0; i < s->bonesCount; ++i) s->bones[i]->sorted = 0;

    // IK constraints, lowest hierarchy level first; equal levels end up in
    // reverse data order.
    IkConstraint** sorted = s->ikConstraintsSorted;
    for (int32_t i = 0; i < s->ikConstraintsCount; ++i) {
        IkConstraint* c = s->ikConstraints[i];
        // The level is the depth of the first constrained bone, so constraints nearer the root run
        // before those that depend on them.
        c->level = c->bonesCount > 0 && c->bones[0] != nullptr ? AncestorCount(c->bones[0]) : 0;
        sorted[i] = c;
    }
    for (int32_t i = 1; i < s->ikConstraintsCount; ++i) {
        IkConstraint* c = sorted[i];
        int32_t ii = i - 1;
        // Insertion sort. The >= also moves entries of equal level, which is what reverses them: A
        // at level 2, B at 1 and C at 1 end up as C, B, A.
        for (; ii >= 0 && sorted[ii]->level >= c->level; --ii) sorted[ii + 1] = sorted[ii];
        sorted[ii + 1] = c;
    }
    for (int32_t i = 0; i < s->ikConstraintsCount; ++i) {
        IkConstraint* c = sorted[i];
        SortBone(s, c->target);
        // With no bones there is nothing to solve, though the target queued above stays in the
        // list.
        if (c->bonesCount == 0) continue;
        Bone* parent = c->bones[0];
        SortBone(s, parent);
        AddToCache(s, UPDATE_IK_CONSTRAINT, c);
        // Descendants queued earlier hold positions from before the constraint, so their flags are
        // cleared. The last constrained bone is among them when there are two, and is then marked
        // sorted again so that no plain bone entry for it follows the constraint.
        if (parent != nullptr) SortReset(parent->children, parent->childrenCount);
        if (c->bones[c->bonesCount - 1] != nullptr) c->bones[c->bonesCount - 1]->sorted = 1;
    }

    for (int32_t i = 0; i < s->pathConstraintsCount; ++i) {
        PathConstraint* c = s->pathConstraints[i];
        Slot* slot = c->target;
        if (slot != nullptr) {
            const int32_t slotIndex = slot->data->index;
            Bone* slotBone = slot->bone;
            // Path attachments of the active, default and all other skins are considered, as well
            // as the one now on the slot. Skeleton_SetSkin does not rebuild the list, so the bones
            // of a skin chosen later must already precede the constraint. Repeats cost no entries
            // because their bones are already sorted.
            if (s->skin != nullptr) SortPathSkinBones(s, s->skin, slotIndex, slotBone);
            if (s->data->defaultSkin != nullptr && s->data->defaultSkin != s->skin)
                SortPathSkinBones(s, s->data->defaultSkin, slotIndex, slotBone);
            for (int32_t k = 0; k < s->data->skinsCount; ++k)
                SortPathSkinBones(s, s->data->skins[k], slotIndex, slotBone);
            SortPathAttachmentBones(s, slot->attachment, slotBone);
        }
        for (int32_t k = 0; k < c->bonesCount; ++k) SortBone(s, c->bones[k]);
        AddToCache(s, UPDATE_PATH_CONSTRAINT, c);
        // All resets are done before any bone is marked. One constrained bone may descend from
        // another, and a combined loop could clear a flag it had just set.
        for (int32_t k = 0; k < c->bonesCount; ++k)
            if (c->bones[k] != nullptr) SortReset(c->bones[k]->children, c->bones[k]->childrenCount);
        for (int32_t k = 0; k < c->bonesCount; ++k)
            if (c->bones[k] != nullptr) c->bones[k]->sorted = 1;
    }

    // Handled like path constraints, except that the target is a bone and can be queued directly.
    for (int32_t i = 0; i < s->transformConstraintsCount; ++i) {
        TransformConstraint* c = s->transformConstraints[i];
        SortBone(s, c->target);
        for (int32_t k = 0; k < c->bonesCount; ++k) SortBone(s, c->bones[k]);
        AddToCache(s, UPDATE_TRANSFORM_CONSTRAINT, c);
        for (int32_t k = 0; k < c->bonesCount; ++k)
            if (c->bones[k] != nullptr) SortReset(c->bones[k]->children, c->bones[k]->childrenCount);
        for (int32_t k = 0; k < c->bonesCount; ++k)
            if (c->bones[k] != nullptr) c->bones[k]->sorted = 1;
    }

    // Picks up bones no constraint touched, and the descendants whose flags were cleared above.
    for (int32_t i = 0; i < s->bonesCount; ++i) SortBone(s, s->bones[i]);
}

// Runs the list in order. Each object is cast according to its entry's type, so the two must be
// paired correctly wherever AddToCache is called.
void Skeleton_UpdateWorldTransform(Skeleton* s) {
    for (int32_t i = 0; i < s->updateCacheCount; ++i) {
        const UpdateCacheEntry& e = s->updateCache[i];
        switch (e.type) {
            case UPDATE_BONE: Bone_UpdateWorldTransform(static_cast<Bone*>(e.object)); break;
            case UPDATE_IK_CONSTRAINT: IkConstraint_Apply(static_cast<IkConstraint*>(e.object)); break;
            case UPDATE_PATH_CONSTRAINT: PathConstraint_Apply(static_cast<PathConstraint*>(e.object)); break;
            case UPDATE_TRANSFORM_CONSTRAINT:
                TransformConstraint_Apply(static_cast<TransformConstraint*>(e.object));
                break;
        }
    }
}

void Skeleton_SetToSetupPose(Skeleton* s) {
    Skeleton_SetBonesToSetupPose(s);
    Skeleton_SetSlotsToSetupPose(s);
}

// Also restores the constraints' animated values, such as mixes, from their data. World transforms
// stay as they were until the next Skeleton_UpdateWorldTransform.
void Skeleton_SetBonesToSetupPose(Skeleton* s) {
    for (int32_t i = 0; i < s->bonesCount; ++i) Bone_SetToSetupPose(s->bones[i]);
    for (int32_t i = 0; i < s->ikConstraintsCount; ++i) {
        IkConstraint* c = s->ikConstraints[i];
        c->bendDirection = c->data->bendDirection;
        c->mix = c->data->mix;
    }
    for (int32_t i = 0; i < s->transformConstraintsCount; ++i) {
        TransformConstraint* c = s->transformConstraints[i];
        c->rotateMix = c->data->rotateMix;
        c->translateMix = c->data->translateMix;
        c->scaleMix = c->data->scaleMix;
        c->shearMix = c->data->shearMix;
    }
    for (int32_t i = 0; i < s->pathConstraintsCount; ++i) {
        PathConstraint* c = s->pathConstraints[i];
        c->position = c->data->position;
        c->spacing = c->data->spacing;
        c->rotateMix = c->data->rotateMix;
        c->translateMix = c->data->translateMix;
    }
}

void Skeleton_SetSlotsToSetupPose(Skeleton* s) {
    // Copying the slots array undoes any reordering, as it still holds the slots in data order.
    if (s->slotsCount > 0) memcpy(s->drawOrder, s->slots, sizeof(Slot*) * static_cast<size_t>(s->slotsCount));
    for (int32_t i = 0; i < s->slotsCount; ++i) Slot_SetToSetupPose(s->slots[i]);
}

Bone* Skeleton_FindBone(const Skeleton* s, const char* name) {
    const int32_t i = Skeleton_FindBoneIndex(s, name);
    return i < 0 ? nullptr : s->bones[i];
}

// Linear search with an exact match. The first of several equal names wins, unnamed bones are
// skipped, and -1 means not found.
int32_t Skeleton_FindBoneIndex(const Skeleton* s, const char* name) {
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < s->bonesCount; ++i)
        if (s->bones[i]->data->name != nullptr && strcmp(s->bones[i]->data->name, name) == 0) return i;
    return -1;
}

Slot* Skeleton_FindSlot(const Skeleton* s, const char* name) {
    const int32_t i = Skeleton_FindSlotIndex(s, name);
    return i < 0 ? nullptr : s->slots[i];
}

int32_t Skeleton_FindSlotIndex(const Skeleton* s, const char* name) {
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < s->slotsCount; ++i)
        if (s->slots[i]->data->name != nullptr && strcmp(s->slots[i]->data->name, name) == 0) return i;
    return -1;
}

IkConstraint* Skeleton_FindIkConstraint(const Skeleton* s, const char* name) {
    // The null test sits in the loop condition, so a null name falls straight through to the null
    // result.
    for (int32_t i = 0; name != nullptr && i < s->ikConstraintsCount; ++i)
        if (strcmp(s->ikConstraints[i]->data->name, name) == 0) return s->ikConstraints[i];
    return nullptr;
}

TransformConstraint* Skeleton_FindTransformConstraint(const Skeleton* s, const char* name) {
    for (int32_t i = 0; name != nullptr && i < s->transformConstraintsCount; ++i)
        if (strcmp(s->transformConstraints[i]->data->name, name) == 0) return s->transformConstraints[i];
    return nullptr;
}

PathConstraint* Skeleton_FindPathConstraint(const Skeleton* s, const char* name) {
    for (int32_t i = 0; name != nullptr && i < s->pathConstraintsCount; ++i)
        if (strcmp(s->pathConstraints[i]->data->name, name) == 0) return s->pathConstraints[i];
    return nullptr;
}

// Switches skins. A null skin only clears the field and leaves the slots' current attachments in
// place.
void Skeleton_SetSkin(Skeleton* s, Skin* skin) {
    if (skin != nullptr) {
        if (s->skin != nullptr) {
            // Needs the outgoing skin, so s->skin is replaced only at the end.
            Skin_AttachAll(skin, s, s->skin);
        } else {
            // With no previous skin, each slot gets its setup attachment if the new skin has one
            // by that name; otherwise it keeps what it has.
            for (int32_t i = 0; i < s->slotsCount; ++i) {
                Slot* slot = s->slots[i];
                const char* name = slot->data->attachmentName;
                if (name == nullptr) continue;
                Attachment* attachment = Skin_GetAttachment(skin, i, name);
                if (attachment != nullptr) Slot_SetAttachment(slot, attachment);
            }
        }
    }
    s->skin = skin;
}

bool Skeleton_SetSkinByName(Skeleton* s, const char* name) {
    if (name == nullptr) {
        Skeleton_SetSkin(s, nullptr);
        return true;
    }
    Skin* skin = SkeletonData_FindSkin(s->data, name);
    if (skin == nullptr) return false;
    Skeleton_SetSkin(s, skin);
    return true;
}

// The active skin takes precedence and the default skin fills its gaps. An index of -1, the
// not-found result of a slot search, gives null.
Attachment* Skeleton_GetAttachmentForSlotIndex(const Skeleton* s, int32_t slotIndex, const char* name) {
    if (slotIndex == -1) return nullptr;
    if (s->skin != nullptr) {
        Attachment* a = Skin_GetAttachment(s->skin, slotIndex, name);
        if (a != nullptr) return a;
    }
    if (s->data->defaultSkin != nullptr) return Skin_GetAttachment(s->data->defaultSkin, slotIndex, name);
    return nullptr;
}

Attachment* Skeleton_GetAttachmentForSlotName(const Skeleton* s, const char* slotName, const char* name) {
    return Skeleton_GetAttachmentForSlotIndex(s, SkeletonData_FindSlotIndex(s->data, slotName), name);
}

// A null attachment name empties the slot and counts as success. An unknown slot or attachment
// returns false and changes nothing.
bool Skeleton_SetAttachment(Skeleton* s, const char* slotName, const char* name) {
    const int32_t i = Skeleton_FindSlotIndex(s, slotName);
    if (i < 0) return false;
    Slot* slot = s->slots[i];
    if (name == nullptr) {
        Slot_SetAttachment(slot, nullptr);
        return true;
    }
    Attachment* attachment = Skeleton_GetAttachmentForSlotIndex(s, i, name);
    if (attachment == nullptr) return false;
    Slot_SetAttachment(slot, attachment);
    return true;
}

// Only advances the clock; no pose or world transform changes here.
void Skeleton_Update(Skeleton* s, float delta) { s->time += delta; }
