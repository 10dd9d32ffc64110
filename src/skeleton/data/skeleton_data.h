// A skeleton as it was authored (its setup pose): bones, slots, skins with
// their attachments, events, constraint definitions, animations and the mix
// durations between animations. Built once by the skeleton JSON reader and
// shared read-only by every skeleton posed from it.
#pragma once
#include <cstdint>

struct Attachment;
struct Animation;
struct Skeleton;

enum BlendMode : int32_t { BLEND_NORMAL = 0, BLEND_ADDITIVE = 1, BLEND_MULTIPLY = 2, BLEND_SCREEN = 3 };
enum PositionMode : int32_t { POSITION_FIXED = 0, POSITION_PERCENT = 1 };
enum SpacingMode : int32_t { SPACING_LENGTH = 0, SPACING_FIXED = 1, SPACING_PERCENT = 2 };
enum RotateMode : int32_t { ROTATE_TANGENT = 0, ROTATE_CHAIN = 1, ROTATE_CHAIN_SCALE = 2 };

struct BoneData {
    int32_t index;
    char* name;
    BoneData* parent;
    float length;
    float x, y, rotation, scaleX, scaleY, shearX, shearY;
    int32_t inheritRotation, inheritScale;
};

struct SlotData {
    int32_t index;
    char* name;
    BoneData* boneData;
    char* attachmentName;
    float r, g, b, a;
    BlendMode blendMode;
};

// Several entries may share a slot index; -1 marks an entry whose slot name
// was unknown to the reader.
struct SkinEntry {
    int32_t slotIndex;
    char* name;
    Attachment* attachment;  // owned by the skin
    SkinEntry* next;
};

struct Skin {
    char* name;
    SkinEntry* entries;  // newest first
};

struct EventData {
    char* name;
    int32_t intValue;
    float floatValue;
    char* stringValue;
};

// One fired occurrence, owned by the event timeline that holds it.
struct Event {
    EventData* data;
    float time;
    int32_t intValue;
    float floatValue;
    char* stringValue;
};

struct IkConstraintData {
    char* name;
    int32_t bonesCount;
    BoneData** bones;  // not owned
    BoneData* target;
    int32_t bendDirection;
    float mix;
};

struct TransformConstraintData {
    char* name;
    int32_t bonesCount;
    BoneData** bones;
    BoneData* target;
    float rotateMix, translateMix, scaleMix, shearMix;
    float offsetRotation, offsetX, offsetY, offsetScaleX, offsetScaleY, offsetShearY;
};

struct PathConstraintData {
    char* name;
    int32_t bonesCount;
    BoneData** bones;
    SlotData* target;
    PositionMode positionMode;
    SpacingMode spacingMode;
    RotateMode rotateMode;
    float offsetRotation, position, spacing, rotateMix, translateMix;
};

struct SkeletonData {
    char* version;
    char* hash;
    float width, height;
    int32_t bonesCount;
    BoneData** bones;  // parents precede their children
    int32_t slotsCount;
    SlotData** slots;  // setup draw order
    int32_t skinsCount;
    Skin** skins;
    Skin* defaultSkin;  // also in skins
    int32_t eventsCount;
    EventData** events;
    int32_t animationsCount;
    Animation** animations;
    int32_t ikConstraintsCount;
    IkConstraintData** ikConstraints;
    int32_t transformConstraintsCount;
    TransformConstraintData** transformConstraints;
    int32_t pathConstraintsCount;
    PathConstraintData** pathConstraints;
};

SkeletonData* SkeletonData_Create();
void SkeletonData_Dispose(SkeletonData* data);
BoneData* SkeletonData_FindBone(const SkeletonData* data, const char* name);
int32_t SkeletonData_FindBoneIndex(const SkeletonData* data, const char* name);
SlotData* SkeletonData_FindSlot(const SkeletonData* data, const char* name);
int32_t SkeletonData_FindSlotIndex(const SkeletonData* data, const char* name);
Skin* SkeletonData_FindSkin(const SkeletonData* data, const char* name);
EventData* SkeletonData_FindEvent(const SkeletonData* data, const char* name);
Animation* SkeletonData_FindAnimation(const SkeletonData* data, const char* name);
IkConstraintData* SkeletonData_FindIkConstraint(const SkeletonData* data, const char* name);
TransformConstraintData* SkeletonData_FindTransformConstraint(const SkeletonData* data, const char* name);
PathConstraintData* SkeletonData_FindPathConstraint(const SkeletonData* data, const char* name);

BoneData* BoneData_Create(int32_t index, const char* name, BoneData* parent);
void BoneData_Dispose(BoneData* data);
SlotData* SlotData_Create(int32_t index, const char* name, BoneData* boneData);
void SlotData_SetAttachmentName(SlotData* data, const char* name);
void SlotData_Dispose(SlotData* data);
EventData* EventData_Create(const char* name);
void EventData_Dispose(EventData* data);
Event* Event_Create(EventData* data, float time);
void Event_Dispose(Event* event);
IkConstraintData* IkConstraintData_Create(const char* name);
void IkConstraintData_Dispose(IkConstraintData* data);
TransformConstraintData* TransformConstraintData_Create(const char* name);
void TransformConstraintData_Dispose(TransformConstraintData* data);
PathConstraintData* PathConstraintData_Create(const char* name);
void PathConstraintData_Dispose(PathConstraintData* data);

Skin* Skin_Create(const char* name);
void Skin_Dispose(Skin* skin);
// The skin owns the attachment from now on; an equal (slot, name) added
// later shadows this one.
void Skin_AddAttachment(Skin* skin, int32_t slotIndex, const char* name, Attachment* attachment);
Attachment* Skin_GetAttachment(const Skin* skin, int32_t slotIndex, const char* name);
const char* Skin_GetAttachmentName(const Skin* skin, int32_t slotIndex, int32_t attachmentIndex);
// Replaces, slot by slot, attachments that came from the old skin by this
// skin's attachments of the same slot and name.
void Skin_AttachAll(const Skin* skin, Skeleton* skeleton, const Skin* oldSkin);

// Mix durations between pairs of animations (keyed by the records).
struct AnimationMixTo {
    Animation* animation;
    float duration;
    AnimationMixTo* next;
};
struct AnimationMixFrom {
    Animation* animation;
    AnimationMixTo* to;
    AnimationMixFrom* next;
};
struct AnimationStateData {
    SkeletonData* skeletonData;  // not owned
    float defaultMix;
    AnimationMixFrom* entries;  // newest first
};

AnimationStateData* AnimationStateData_Create(SkeletonData* skeletonData);
void AnimationStateData_Dispose(AnimationStateData* data);
void AnimationStateData_SetMix(AnimationStateData* data, Animation* from, Animation* to, float duration);
void AnimationStateData_SetMixByName(AnimationStateData* data, const char* fromName, const char* toName,
                                     float duration);
float AnimationStateData_GetMix(const AnimationStateData* data, const Animation* from, const Animation* to);
