// The per-skeleton state of one slot: colour, the attachment it shows, and
// the deformed vertices a deform timeline wrote for that attachment.
#pragma once
#include <cstdint>

struct SlotData;
struct Bone;
struct Attachment;

struct Slot {
    SlotData* data;
    Bone* bone;
    float r, g, b, a;
    Attachment* attachment;  // not owned
    int32_t attachmentVerticesCapacity;
    int32_t attachmentVerticesCount;
    float* attachmentVertices;
    float attachmentTime;  // skeleton time when the attachment was set
};

Slot* Slot_Create(SlotData* data, Bone* bone);
void Slot_Dispose(Slot* slot);
void Slot_SetToSetupPose(Slot* slot);
// Another attachment drops the deform, even one of the same vertex count.
void Slot_SetAttachment(Slot* slot, Attachment* attachment);
void Slot_SetAttachmentTime(Slot* slot, float time);
float Slot_GetAttachmentTime(const Slot* slot);
