/*
 * Script built-ins that read and change the skeleton of the calling instance, draw skeleton
 * sprites and list what they contain. Each takes its arguments from args by position, hands them
 * to a CSkeletonInstance or CSkeletonSprite, and writes a number, text or array to result.
 * Functions for the caller find their target through SelfSkeleton and have a fallback result when
 * there is none; those given a sprite go through SpriteSkeleton. The draw and list functions set
 * result to -1 at the start and leave it so even after success. Except for the optional track of
 * F_SkeletonAnimationGet, args must hold every argument a function reads.
 */
#include "sprite/builtins/skeleton_functions.h"

#include <vector>

#include "foundation/console.h"
#include "skeleton/instance/skeleton_instance.h"
#include "skeleton/sprite/skeleton_sprite.h"
#include "sprite/shapes/result_arrays.h"
#include "sprite/sprite.h"
#include "value/abi/runtime_error.h"
#include "value/ds/ds_pool.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"
#include "vm/builtin_vars/builtin_var_values.h"
#include "world/instance/instance.h"

using builtin_vars::SetResultReal;
using builtin_vars::SetResultString;

namespace {

// Gives null both for a missing caller and for one without a skeleton. The functions below write
// to self only after this returned non-null.
CSkeletonInstance* SelfSkeleton(CInstance* self) {
    CInstance* caller = Instance_OrNull(self);
    return caller != nullptr ? caller->GetSkeleton() : nullptr;
}

// The skeleton of a sprite of kind 2, or null.
CSkeletonSprite* SpriteSkeleton(int32_t index) {
    CSprite* sprite = Sprite_Data(index);
    // The kind is tested before m_pSkeleton is read, so a sprite of another kind gives null
    // whatever that field holds.
    return sprite != nullptr && sprite->m_kind == SPRITE_SKELETON ? sprite->m_pSkeleton : nullptr;
}

// A real frame or index as an integer image index (out of range: 0).
int32_t ImageIndex(double v) {
    // Written as a negated range so that NaN, which fails both comparisons, also gives 0. The
    // check must come before the cast, as converting an out-of-range double is undefined. In range
    // the fraction is dropped: 2.9 gives 2.
    if (!(v > -2147483648.0 && v < 2147483648.0)) return 0;
    return static_cast<int32_t>(v);
}

// The bone built-ins: 1 when the bone and the map exist, else 0; -1
// without a skeleton.
template <class Operation>
void BoneMap(RValue& result, CInstance* self, RValue* args, Operation operation) {
    // The four bone functions differ only in the operation, so the lookup, the argument order
    // (bone name, then map index) and the results are kept here once.
    CSkeletonInstance* s = SelfSkeleton(self);
    if (s == nullptr) {
        SetResultReal(&result, -1.0);
        return;
    }
    const char* bone = ZRGetString(args, 0);
    const int32_t map = ZRGetInt32(args, 1);
    SetResultReal(&result, operation(s, bone, map) ? 1.0 : 0.0);
}

// The list built-ins: the sprite must be a skeleton, the list must exist.
CSkeletonSprite* ListTarget(RValue* args, const char* notSkeleton, int32_t* list) {
    // Fills *list only after the sprite has passed, so callers may use it only when the return
    // value is not null.
    CSkeletonSprite* skeleton = SpriteSkeleton(ZRGetInt32(args, 0));
    if (skeleton == nullptr) {
        Error_Show_Action(notSkeleton, false);
        return nullptr;
    }
    *list = ZRGetInt32(args, 1);
    // A missing list ends quietly, while a sprite that is no skeleton shows the message above.
    return DsListFromIndex(*list) != nullptr ? skeleton : nullptr;
}

}  // namespace

void F_SkeletonAnimationSet(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* s = SelfSkeleton(self);
    if (s == nullptr) {
        SetResultReal(&result, 0.0);
        return;
    }
    s->SetAnimation(ZRGetString(args, 0));
    // Puts the instance back on frame 0, so that the position reached in the old animation is not
    // carried into the new one.
    self->i_imageindex = 0.0f;
    SetResultReal(&result, 1.0);
}

void F_SkeletonAnimationGet(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    CSkeletonInstance* s = SelfSkeleton(self);
    if (s == nullptr) {
        SetResultString(&result, nullptr);
        return;
    }
    // The track is optional: without exactly one argument, track 0 is asked.
    const int32_t track = argc == 1 ? ZRGetInt32(args, 0) : 0;
    SetResultString(&result, s->GetAnimation(track));
}

void F_SkeletonAnimationMix(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* s = SelfSkeleton(self);
    if (s == nullptr) {
        SetResultReal(&result, -1.0);
        return;
    }
    const char* from = ZRGetString(args, 0);
    const char* to = ZRGetString(args, 1);
    s->SetMix(from, to, ZRGetFloat(args, 2));
    // SetMix reports nothing back, so 1 says only that the caller has a skeleton, not that both
    // animations were found. The other setters here that return 1 straight after a call work the
    // same way.
    SetResultReal(&result, 1.0);
}

void F_SkeletonAnimationSetExt(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* s = SelfSkeleton(self);
    if (s == nullptr) {
        SetResultReal(&result, -1.0);
        return;
    }
    const char* name = ZRGetString(args, 0);
    const int32_t track = ZRGetInt32(args, 1);
    s->SetAnimationExt(name, track);
    // The instance's frame is reset for track 0 alone. An animation set on track 1, say, leaves
    // the frame where it was.
    if (track == 0) self->i_imageindex = 0.0f;
    SetResultReal(&result, 1.0);
}

void F_SkeletonAnimationGetDuration(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* s = SelfSkeleton(self);
    // Without a skeleton the result is 0, as for the frame count below, so a script cannot tell
    // that case from a real 0.
    SetResultReal(&result, s != nullptr ? s->GetAnimationDuration(ZRGetString(args, 0)) : 0.0);
}

void F_SkeletonAnimationGetFrames(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* s = SelfSkeleton(self);
    SetResultReal(&result, s != nullptr ? s->GetAnimationFrames(ZRGetString(args, 0)) : 0.0);
}

void F_SkeletonAnimationClear(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    if (CSkeletonInstance* s = SelfSkeleton(self)) s->ClearTrack(ZRGetInt32(args, 0));
    // The result is 0 whether or not there was a skeleton to clear.
    SetResultReal(&result, 0.0);
}

void F_SkeletonAnimationGetFrame(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* s = SelfSkeleton(self);
    // Without a skeleton the result is -1, because 0 can be a real frame.
    SetResultReal(&result, s != nullptr ? s->GetFrame(ZRGetInt32(args, 0)) : -1.0);
}

void F_SkeletonAnimationSetFrame(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    if (CSkeletonInstance* s = SelfSkeleton(self)) {
        const int32_t track = ZRGetInt32(args, 0);
        // The position is passed as a float, so a fraction of a frame reaches SetFrame.
        s->SetFrame(track, ZRGetFloat(args, 1));
    }
    SetResultReal(&result, 0.0);
}

void F_SkeletonSkinSet(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* s = SelfSkeleton(self);
    if (s == nullptr) {
        SetResultReal(&result, -1.0);
        return;
    }
    s->SetSkin(ZRGetString(args, 0));
    SetResultReal(&result, 1.0);
}

void F_SkeletonSkinGet(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    CSkeletonInstance* s = SelfSkeleton(self);
    SetResultString(&result, s != nullptr ? s->GetSkin() : nullptr);
}

void F_SkeletonAttachmentSet(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* s = SelfSkeleton(self);
    if (s == nullptr) {
        SetResultReal(&result, -1.0);
        return;
    }
    const char* slot = ZRGetString(args, 0);
    const char* name = nullptr;
    // The second argument may be the name of an attachment or a sprite index. An index without a
    // sprite leaves name null, and that null goes on to SetAttachment.
    if (RValue_Kind(args[1]) == KIND_STRING) {
        name = ZRGetString(args, 1);
    } else {
        // A sprite index: an attachment made from its first frame, named after it.
        const int32_t index = ZRGetInt32(args, 1);
        const CSprite* sprite = Sprite_Exists(index) ? Sprite_Data(index) : nullptr;
        if (sprite != nullptr) {
            // The sprite's name doubles as the attachment name. The attachment is therefore made
            // only when the slot has none of that name, and a later call with the same sprite can
            // find it again. It takes the sprite's own origin, with scale 1 and no rotation.
            name = Sprite_GetName(index);
            if (s->FindAttachmentName(slot, name) == nullptr)
                s->CreateAttachmentFromSprite(name, sprite, 0, static_cast<float>(sprite->m_xorigin),
                                              static_cast<float>(sprite->m_yorigin), 1.0f, 1.0f, 0.0f);
        }
    }
    s->SetAttachment(slot, name, false);
    SetResultReal(&result, 1.0);
}

void F_SkeletonAttachmentGet(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* s = SelfSkeleton(self);
    SetResultString(&result, s != nullptr ? s->GetAttachment(ZRGetString(args, 0)) : nullptr);
}

void F_SkeletonAttachmentCreate(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    // Set first, so that each early return below leaves -1 as the answer; only a completed call
    // replaces it with 1.
    SetResultReal(&result, -1.0);
    CSkeletonInstance* s = SelfSkeleton(self);
    if (s == nullptr) return;
    const char* name = ZRGetString(args, 0);
    const int32_t index = ZRGetInt32(args, 1);
    const int32_t frame = ZRGetInt32(args, 2);
    const float xo = ZRGetFloat(args, 3), yo = ZRGetFloat(args, 4);
    const float xs = ZRGetFloat(args, 5), ys = ZRGetFloat(args, 6), angle = ZRGetFloat(args, 7);
    // Unlike F_SkeletonAttachmentSet, this does not look for an existing attachment of the same
    // name before it creates one, and it does not put the new one in a slot itself.
    if (!Sprite_Exists(index) || frame < 0) return;
    s->CreateAttachmentFromSprite(name, Sprite_Data(index), frame, xo, yo, xs, ys, angle);
    SetResultReal(&result, 1.0);
}

void F_SkeletonCollisionDrawSet(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* s = SelfSkeleton(self);
    if (s == nullptr) {
        SetResultReal(&result, -1.0);
        return;
    }
    // Only stores the flag on the caller's skeleton; nothing is drawn by this call.
    s->m_drawCollision = ZRGetBool(args, 0);
    SetResultReal(&result, 1.0);
}

void F_SkeletonBoneDataGet(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    BoneMap(result, self, args, [](CSkeletonInstance* s, const char* b, int32_t m) { return s->GetBoneData(b, m); });
}

void F_SkeletonBoneDataSet(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    BoneMap(result, self, args, [](CSkeletonInstance* s, const char* b, int32_t m) { return s->SetBoneData(b, m); });
}

void F_SkeletonBoneStateGet(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    BoneMap(result, self, args, [](CSkeletonInstance* s, const char* b, int32_t m) { return s->GetBoneState(b, m); });
}

void F_SkeletonBoneStateSet(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    BoneMap(result, self, args, [](CSkeletonInstance* s, const char* b, int32_t m) { return s->SetBoneState(b, m); });
}

void F_SkeletonGetMinMax(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    // The result always has four entries, in the order min x, min y, max x, max y. They stay 0
    // when there is no skeleton or GetMinMax fails, and the four floats are read only after it
    // succeeded.
    double values[4] = {0.0, 0.0, 0.0, 0.0};
    float minX, minY, maxX, maxY;
    CSkeletonInstance* s = SelfSkeleton(self);
    if (s != nullptr && s->GetMinMax(&minX, &minY, &maxX, &maxY)) {
        values[0] = minX;
        values[1] = minY;
        values[2] = maxX;
        values[3] = maxY;
    }
    CreateRealArray(&result, 4, values);
}

void F_SkeletonGetNumBounds(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    CSkeletonInstance* s = SelfSkeleton(self);
    SetResultReal(&result, s != nullptr ? s->GetNumBounds() : 0.0);
}

// Returns one flat array: the point count, the name, then x and y of each point. Four points give
// 4 + 4 coordinates and so 10 entries.
void F_SkeletonGetBounds(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* s = SelfSkeleton(self);
    const int32_t index = ZRGetInt32(args, 0);
    const char* name = nullptr;
    int32_t count = 0;
    // First of two calls: with no buffer it only asks for the name and the count, which size the
    // vector for the second call. On failure the script still gets a count of 0 and an empty name,
    // so both leading entries can be read.
    if (s == nullptr || !s->GetBounds(index, &name, &count, nullptr, 0)) {
        const ResultArrayItem empty[2] = {{0.0, nullptr}, {0.0, ""}};
        CreateValueArray(&result, 2, empty);
        return;
    }
    // count is in points while the buffer is in floats, hence the factor of 2.
    std::vector<float> points(static_cast<size_t>(count) * 2);
    s->GetBounds(index, &name, &count, points.data(), static_cast<int32_t>(points.size()));
    std::vector<ResultArrayItem> items;
    items.reserve(points.size() + 2);
    // An item with a null text is a number; one with a text is a string, and its 0.0 is only a
    // filler.
    items.push_back({static_cast<double>(count), nullptr});
    items.push_back({0.0, name != nullptr ? name : ""});
    for (float p : points) items.push_back({static_cast<double>(p), nullptr});
    CreateValueArray(&result, static_cast<int>(items.size()), items.data());
}

void F_DrawSkeleton(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    SetResultReal(&result, -1.0);
    CSkeletonSprite* skeleton = SpriteSkeleton(ZRGetInt32(args, 0));
    if (skeleton == nullptr) return;
    const char* animation = ZRGetString(args, 1);
    const char* skin = ZRGetString(args, 2);
    const int32_t frame = ZRGetInt32(args, 3);
    const float x = ZRGetFloat(args, 4), y = ZRGetFloat(args, 5);
    const float xs = ZRGetFloat(args, 6), ys = ZRGetFloat(args, 7), angle = ZRGetFloat(args, 8);
    // Read as a signed integer and then cast, which keeps the 32 bits as they are.
    const uint32_t colour = static_cast<uint32_t>(ZRGetInt32(args, 9));
    const float alpha = ZRGetFloat(args, 10);
    // The calling instance is handed on here, which the other draw functions do not do.
    skeleton->DrawWithTemporarySkeleton(animation, skin, frame, colour, self, x, y, xs, ys, angle, alpha);
}

void F_DrawSkeletonTime(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetResultReal(&result, -1.0);
    CSkeletonSprite* skeleton = SpriteSkeleton(ZRGetInt32(args, 0));
    if (skeleton == nullptr) return;
    const char* animation = ZRGetString(args, 1);
    const char* skin = ZRGetString(args, 2);
    // The arguments are laid out as in F_DrawSkeleton, except that this one is a float time
    // instead of a whole frame number.
    const float time = ZRGetFloat(args, 3);
    const float x = ZRGetFloat(args, 4), y = ZRGetFloat(args, 5);
    const float xs = ZRGetFloat(args, 6), ys = ZRGetFloat(args, 7), angle = ZRGetFloat(args, 8);
    const uint32_t colour = static_cast<uint32_t>(ZRGetInt32(args, 9));
    const float alpha = ZRGetFloat(args, 10);
    skeleton->DrawAtTime(animation, skin, colour, time, x, y, xs, ys, angle, alpha);
}

void F_DrawSkeletonInstance(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetResultReal(&result, -1.0);
    const int32_t id = ZRGetInt32(args, 0);
    // Draws from another instance's skeleton, so three things must hold: the instance exists, it
    // has a skeleton, and its current sprite is a skeleton sprite. The first two failures are
    // written to the console; the third returns without a message.
    CInstance* instance = Instance_Find(id);
    if (instance == nullptr) {
        DebugConsole->Output("skeleton_draw_instance: could not find specified instance %d\n", id);
        return;
    }
    CSkeletonInstance* source = instance->GetSkeleton();
    if (source == nullptr) {
        DebugConsole->Output("skeleton_draw_instance: specified instance %d does not have skeleton data\n", id);
        return;
    }
    CSkeletonSprite* skeleton = SpriteSkeleton(instance->i_spriteindex);
    if (skeleton == nullptr) return;
    const char* animation = ZRGetString(args, 1);
    const char* skin = ZRGetString(args, 2);
    // Read as a real and passed through ImageIndex, so a fractional frame is cut to a whole one
    // and NaN or a huge value becomes 0.
    const int32_t frame = ImageIndex(ZRGetReal(args, 3));
    const float x = ZRGetFloat(args, 4), y = ZRGetFloat(args, 5);
    const float xs = ZRGetFloat(args, 6), ys = ZRGetFloat(args, 7), angle = ZRGetFloat(args, 8);
    const uint32_t colour = static_cast<uint32_t>(ZRGetInt32(args, 9));
    const float alpha = ZRGetFloat(args, 10);
    skeleton->DrawInstanceCopy(source, animation, skin, colour, frame, x, y, xs, ys, angle, alpha);
}

void F_DrawSkeletonCollision(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetResultReal(&result, -1.0);
    CSkeletonSprite* skeleton = SpriteSkeleton(ZRGetInt32(args, 0));
    if (skeleton == nullptr) return;
    const char* animation = ZRGetString(args, 1);
    // There is no skin argument here, so the frame and all that follows sit one place earlier than
    // in F_DrawSkeleton; colour and alpha are not taken at all.
    const int32_t frame = ZRGetInt32(args, 2);
    const float x = ZRGetFloat(args, 3), y = ZRGetFloat(args, 4);
    const float xs = ZRGetFloat(args, 5), ys = ZRGetFloat(args, 6), angle = ZRGetFloat(args, 7);
    skeleton->DrawCollisionAt(animation, frame, x, y, xs, ys, angle);
}

void F_SkeletonAnimationList(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetResultReal(&result, -1.0);
    // Left unset on purpose: ListTarget writes it before it returns a skeleton, and it is read
    // only in that case.
    int32_t list;
    if (CSkeletonSprite* s = ListTarget(args, "skeleton_animation_list: Sprite is not a Skeleton", &list))
        s->ListAnimations(list);
}

void F_SkeletonSkinList(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetResultReal(&result, -1.0);
    int32_t list;
    if (CSkeletonSprite* s = ListTarget(args, "skeleton_skin_list: Sprite is not a Skeleton", &list)) s->ListSkins(list);
}

void F_SkeletonSlotData(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // Stays -1 in every case, so a script has to look at the list itself to see whether anything
    // was added.
    SetResultReal(&result, -1.0);
    int32_t list;
    if (CSkeletonSprite* s = ListTarget(args, "skeleton_slot_map: Sprite is not a Skeleton", &list)) s->ListSlots(list);
}
