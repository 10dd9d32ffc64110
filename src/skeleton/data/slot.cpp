/*
 * Keeps a slot's live colour and attachment, resets them from the SlotData, and measures
 * attachment age against the skeleton's clock.
 */
#include "skeleton/data/slot.h"

#include "skeleton/data/skeleton_data.h"
#include "skeleton/pose/bone.h"
#include "skeleton/pose/skeleton.h"
#include "skeleton/runtime/runtime_memory.h"

Slot* Slot_Create(SlotData* data, Bone* bone) {
    Slot* s = SKEL_NEW(Slot);
    s->data = data;
    s->bone = bone;
    // Needs data and bone already set, because it reaches the skeleton through the bone.
    Slot_SetToSetupPose(s);
    return s;
}

void Slot_Dispose(Slot* slot) {
    if (slot == nullptr) return;
    SKEL_FREE(slot->attachmentVertices);
    SKEL_FREE(slot);
}

void Slot_SetToSetupPose(Slot* slot) {
    slot->r = slot->data->r;
    slot->g = slot->data->g;
    slot->b = slot->data->b;
    slot->a = slot->data->a;
    if (slot->data->attachmentName == nullptr) {
        Slot_SetAttachment(slot, nullptr);
        return;
    }
    // Cleared first so that setting the attachment already shown still restarts its time and drops
    // its deform.
    slot->attachment = nullptr;
    Slot_SetAttachment(slot, Skeleton_GetAttachmentForSlotIndex(slot->bone->skeleton, slot->data->index,
                                                                slot->data->attachmentName));
}

void Slot_SetAttachment(Slot* slot, Attachment* attachment) {
    if (attachment == slot->attachment) return;
    slot->attachment = attachment;
    slot->attachmentTime = slot->bone->skeleton->time;
    slot->attachmentVerticesCount = 0;
}

// Stores a start time: at skeleton time 10, an age of 3 stores 7, and the getter returns 10 - 7 =
// 3.
void Slot_SetAttachmentTime(Slot* slot, float time) { slot->attachmentTime = slot->bone->skeleton->time - time; }

float Slot_GetAttachmentTime(const Slot* slot) { return slot->bone->skeleton->time - slot->attachmentTime; }
