/*
 * Turns an image index, position, scale and angle into a posed skeleton, and holds one instance's
 * animation, skin and attachment choices. The constructor takes a reference on the sprite and
 * builds skeleton, animation state and bounds through Init; CopyFrom does so for an instance that
 * has no skeleton yet. Update steps the animation by the difference between the old and the new
 * frame, applies it to the bones, then refreshes world transforms and bounds. Update can run game
 * code, so it holds a SkeletonInstanceUse, and Delete puts off destruction until the last holder
 * is gone.
 */
#include "skeleton/instance/skeleton_instance.h"

#include <cmath>
#include <cstring>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/timing.h"
#include "graphics/texture_table.h"
#include "room/room.h"
#include "skeleton/animation/animation_state.h"
#include "skeleton/atlas/atlas.h"
#include "skeleton/attachments/attachment.h"
#include "skeleton/attachments/attachment_loader.h"
#include "skeleton/bounds/skeleton_bounds.h"
#include "skeleton/data/skeleton_data.h"
#include "skeleton/data/slot.h"
#include "skeleton/pose/bone.h"
#include "skeleton/pose/skeleton.h"
#include "skeleton/runtime/runtime_memory.h"
#include "skeleton/sprite/skeleton_sprite.h"
#include "sprite/sprite.h"
#include "world/event/event.h"
#include "world/header_chunk.h"

namespace {

constexpr int32_t EV_OTHER = 7;
constexpr int32_t EV_OTHER_ANIMATION_UPDATE = 58;

// Lets callers ask for a track before Init has made a state: they get null, which they already
// handle as a track with nothing on it.
const TrackEntry* Track(const AnimationState* state, int32_t track) {
    return state != nullptr ? AnimationState_GetCurrent(state, track) : nullptr;
}

}  // namespace

// The timer's rate is cut to a whole number, so 59.94 counts as 59. The result can be zero, so
// GetFrame and SetFrame test it before use.
float Skeleton_FrameRate() {
    if (g_NewRuntime) return std::trunc(static_cast<float>(Timing_GetFPS(&g_GameTimer)));
    return g_pCurrentRoom != nullptr ? static_cast<float>(g_pCurrentRoom->m_speed) : 30.0f;
}

// Rounds to the nearest frame: 0.99 s at 30 frames per second is 29.7, plus 0.5 is 30.2, cut to
// 30. A null animation has 0 frames, and callers must test for that before dividing by the count.
int32_t Skeleton_AnimationFrames(const Animation* animation) {
    if (animation == nullptr) return 0;
    const float frames = Skeleton_FrameRate() * animation->duration + 0.5f;
    // The negated test also catches NaN, for which both comparisons are false. The limit is the
    // largest float below 2^31, so the cast that follows stays in range.
    if (!(frames > -2147483520.0f && frames < 2147483520.0f)) return 0;
    return static_cast<int32_t>(frames);
}

// ---------------------------------------------------------------- lifetime

CSkeletonInstance::CSkeletonInstance(CSkeletonSprite* sprite) : m_sprite(sprite) {
    // Without a sprite, or with one that has no skeleton data, the skeleton and state stay null
    // and the other methods test for that. CopyFrom can still fill such an instance.
    if (sprite == nullptr) return;
    sprite->AddRef();
    if (sprite->m_skeletonData != nullptr) Init(sprite->m_skeletonData);
}

// Order matters: the state goes before the mix data it was created from, and the made attachments
// go after the skeleton whose slots may point at them. The sprite is released last, since its
// reference keeps the skeleton data alive for everything above.
CSkeletonInstance::~CSkeletonInstance() {
    if (m_state != nullptr) {
        AnimationState_Dispose(m_state);
        AnimationStateData_Dispose(m_stateData);
    }
    if (m_skeleton != nullptr) {
        SkeletonBounds_Dispose(m_bounds);
        Skeleton_Dispose(m_skeleton);
    }
    // The two arrays run in parallel: m_atlases[i] holds the region that m_attachments[i] draws
    // from, so they are disposed in pairs.
    for (int32_t i = 0; i < m_attachCount; ++i) {
        Atlas_Dispose(m_atlases[i]);  // the page's texture belongs to the sprite
        Attachment_Dispose(m_attachments[i]);
    }
    MM_FREE(m_atlases);
    MM_FREE(m_attachments);
    if (m_sprite != nullptr) m_sprite->Release();
}

void CSkeletonInstance::Delete(CSkeletonInstance* instance) {
    if (instance == nullptr) return;
    // A pose is running further up the call stack and still uses this object. Only the flag is set
    // here; the last SkeletonInstanceUse to end does the delete.
    if (instance->m_busy > 0) {
        instance->m_deletePending = true;
        return;
    }
    delete instance;
}

// Uses nest: when an event run by Update calls Update on the same instance, m_busy reaches 2, and
// only the outer scope, bringing it back to 0, deletes. After that the instance is gone, so code
// must not touch it once the scope has closed.
SkeletonInstanceUse::~SkeletonInstanceUse() {
    if (--m_instance->m_busy == 0 && m_instance->m_deletePending) delete m_instance;
}

// Builds the skeleton, then the mix data, then the state, and returns early when one cannot be
// made, leaving the later pointers null. It must run on an instance without a skeleton, because it
// overwrites the pointers without disposing of what they held; CopyFrom tests for this.
void CSkeletonInstance::Init(SkeletonData* data) {
    // Skeleton y grows downwards, as room coordinates do, from the first
    // skeleton on: bounds and bone states asked before any draw agree.
    Bone_SetYDown(1);
    m_skeletonData = data;
    m_skeleton = Skeleton_Create(data);
    if (m_skeleton == nullptr) return;
    // The root's own scale is kept because Update overwrites it with the product of this and the
    // instance's scale. A root of 0.5 drawn at scale 2 ends up at 1.
    if (m_skeleton->root != nullptr) {
        m_baseScaleX = m_skeleton->root->scaleX;
        m_baseScaleY = m_skeleton->root->scaleY;
    }
    m_stateData = AnimationStateData_Create(data);
    m_state = m_stateData != nullptr ? AnimationState_Create(m_stateData) : nullptr;
    if (m_state == nullptr) return;
    // The listener is handed the state, so this is its way back to the instance.
    m_state->rendererObject = this;
    m_state->listener = &Skeleton_EventListener;
    // The first animation loops on track 0 until another is set, and m_frame 0 matches its
    // starting time.
    if (data->animationsCount > 0) {
        m_frame = 0;
        m_currentAnimation = data->animations[0];
        AnimationState_SetAnimation(m_state, 0, m_currentAnimation, true);
    }
    // The skin comes before the slot reset, because the reset looks up each slot's setup
    // attachment in the active skin.
    if (data->defaultSkin != nullptr) Skeleton_SetSkinByName(m_skeleton, data->defaultSkin->name);
    Skeleton_SetSlotsToSetupPose(m_skeleton);
    m_bounds = SkeletonBounds_Create();
    // Never posed yet: the first update poses whatever its placement.
    m_dirty = true;
}

// Fills an instance that has no skeleton yet, and does nothing otherwise. Choices are carried over
// by name and made attachments are built anew, since the other instance owns its own and may go
// first. Of the animations, only the one on track 0 is taken.
void CSkeletonInstance::CopyFrom(const CSkeletonInstance* other) {
    if (other == nullptr || other->m_skeletonData == nullptr || m_skeleton != nullptr) return;
    if (m_sprite == nullptr && other->m_sprite != nullptr) {
        m_sprite = other->m_sprite;
        m_sprite->AddRef();
    }
    Init(other->m_skeletonData);
    if (m_skeleton == nullptr || m_state == nullptr) return;
    const TrackEntry* entry = Track(other->m_state, 0);
    // A null name makes SetAnimation fall back to the first animation of the data.
    SetAnimation(entry != nullptr && entry->animation != nullptr ? entry->animation->name : nullptr);
    const Skin* skin = other->m_skeleton != nullptr ? other->m_skeleton->skin : nullptr;
    if (skin != nullptr) {
        if (skin->name != nullptr) Skeleton_SetSkinByName(m_skeleton, skin->name);
        else if (m_skeletonData->defaultSkin != nullptr) Skeleton_SetSkin(m_skeleton, m_skeletonData->defaultSkin);
    } else {
        Skeleton_SetSkinByName(m_skeleton, "");
    }
    Skeleton_SetSlotsToSetupPose(m_skeleton);

    // Made attachments must exist before the slots are filled below, because SetAttachment finds
    // them by name in this instance's own list. Their x and y already include any sprite offset,
    // so CreateAttachment is called directly.
    for (int32_t i = 0; i < other->m_attachCount; ++i) {
        const RegionAttachment* a = other->m_attachments[i];
        const AtlasRegion* region = a->rendererObject;
        // Without a region and page there is no texture or rectangle to rebuild the attachment
        // from.
        if (region == nullptr || region->page == nullptr) continue;
        CreateAttachment(a->name, region->page->name, region->page->rendererObject, region->width, region->height,
                         region->u, region->v, region->u2, region->v2, a->x, a->y, a->scaleX, a->scaleY, a->rotation);
    }
    if (other->m_skeleton != nullptr) {
        for (int32_t i = 0; i < m_skeletonData->slotsCount; ++i) {
            const char* slotName = m_skeletonData->slots[i]->name;
            const Slot* slot = Skeleton_FindSlot(other->m_skeleton, slotName);
            if (slot != nullptr && slot->attachment != nullptr) SetAttachment(slotName, slot->attachment->name, false);
        }
    }
    if (other->m_stateData != nullptr) {
        // The mixes form a list of lists: each "from" animation holds its own chain of "to"
        // animations with a duration.
        for (const AnimationMixFrom* f = other->m_stateData->entries; f != nullptr; f = f->next)
            for (const AnimationMixTo* t = f->to; t != nullptr; t = t->next)
                AnimationStateData_SetMixByName(m_stateData, f->animation->name, t->animation->name, t->duration);
    }
    m_drawCollision = other->m_drawCollision;
    // Re-posed whatever the placement (a copy at x 0 looks unchanged).
    m_dirty = true;
    const Skeleton* os = other->m_skeleton;
    if (os != nullptr && os->root != nullptr)
        Update(other->m_frame, nullptr, os->x, os->y, os->root->scaleX, os->root->scaleY, os->root->rotation);
    else if (os != nullptr)
        Update(other->m_frame, nullptr, os->x, os->y, 1.0f, 1.0f, 0.0f);
    m_dirty = false;
}

// -------------------------------------------------------------------- pose

void CSkeletonInstance::Update(int32_t imageIndex, CInstance* instance, float x, float y, float xscale,
                               float yscale, float angle) {
    if (m_skeleton == nullptr) return;
    // Held to the end of the function, since both the animation events and the update event below
    // may ask for this instance to be deleted.
    SkeletonInstanceUse use(this);
    Bone_SetYDown(1);
    Bone* root = m_skeleton->root;
    // The root bone gets only the size of the scale; the sign goes into flipX and flipY further
    // down. With a base of 1 and an xscale of -2, sx is 2 and flipX becomes true.
    const float sx = std::fabs(m_baseScaleX * xscale), sy = std::fabs(m_baseScaleY * yscale);
    // The skeleton and its root hold the values of the last pose, so they serve as the cache to
    // compare with.
    bool repose = m_dirty || imageIndex != m_frame || x != m_skeleton->x || y != m_skeleton->y;
    if (root != nullptr) repose = repose || sx != root->scaleX || sy != root->scaleY || angle != root->rotation;
    if (repose) {
        const TrackEntry* entry = Track(m_state, 0);
        if (entry != nullptr && entry->animation != nullptr) {
            const int32_t m = Skeleton_AnimationFrames(entry->animation);
            if (m > 0) {
                // Both indices are brought into one loop of m frames. With m 30, going from frame
                // 5 to 8 gives 3 steps, and from 8 to 5 gives -3, which runs the time backwards.
                const int32_t a = imageIndex % m, o = m_frame % m;
                // In a 30-frame animation, going from 29 to 0 first gives -29; adding 30 makes it
                // 1, so the animation moves on instead of rewinding.
                int32_t steps = a - o;
                // From the last frame to the first is one frame forward.
                if (o - a >= m - 1) steps += m;
                const Animation* current = m_currentAnimation != nullptr ? m_currentAnimation : entry->animation;
                // Time moves by a share of the duration rather than by seconds per frame, so m
                // steps cover the animation exactly although m was rounded. At 0.99 s and 30
                // frames, one step is 0.033 s.
                AnimationState_Update(m_state, static_cast<float>(steps) / static_cast<float>(m) * current->duration);
                AnimationState_Apply(m_state, m_skeleton);
                // The listener may have run game code that called Delete. Returning at once lets
                // the guard finish the deletion without the pose being touched again.
                if (!use.Alive()) return;
            }
        }
        // Placement is written after the animation was applied, so it replaces whatever the
        // animation set for the root's scale and rotation.
        m_frame = imageIndex;
        m_skeleton->x = x;
        m_skeleton->y = y;
        // A scale of zero does not flip, as zero passes the >= test.
        m_skeleton->flipX = !(xscale * m_baseScaleX >= 0.0f);
        m_skeleton->flipY = !(yscale * m_baseScaleY >= 0.0f);
        if (root != nullptr) {
            root->scaleX = sx;
            root->scaleY = sy;
            root->rotation = angle;
        }
        m_dirty = false;
    } else if (instance == nullptr) {
        // Nothing changed and there is no event to run, so the world transforms and bounds of the
        // last call are still right.
        return;
    }
    if (instance != nullptr) {
        // The event runs even when the pose was unchanged, and before the world transforms are
        // worked out. Bone values the game sets in it, as through SetBoneState, therefore show in
        // this same pose and its bounds.
        PerformInstanceEvent(instance, instance, EV_OTHER, EV_OTHER_ANIMATION_UPDATE);
        if (!use.Alive()) return;
    }
    Skeleton_UpdateWorldTransform(m_skeleton);
    SkeletonBounds_Update(m_bounds, m_skeleton, true);
}

// Converts the time to the nearest frame index and leaves the posing to Update, so the result
// falls on whole frames. With a 1 s animation of 30 frames, time 0.5 gives 15.5, cut to 15.
void CSkeletonInstance::PoseAtTime(float time, float x, float y, float xscale, float yscale, float angle) {
    const TrackEntry* entry = Track(m_state, 0);
    const Animation* animation = entry != nullptr ? entry->animation : nullptr;
    const int32_t m = Skeleton_AnimationFrames(animation);
    int32_t index = 0;
    const Animation* current = m_currentAnimation != nullptr ? m_currentAnimation : animation;
    if (current != nullptr && current->duration > 0.0f) {
        const double frame = static_cast<double>(time) / current->duration * m + 0.5;
        // A time that is NaN or too large for an int leaves the index at 0; the placement is still
        // applied.
        if (frame > -2147483648.0 && frame < 2147483647.0) index = static_cast<int32_t>(frame);
    }
    Update(index, nullptr, x, y, xscale, yscale, angle);
}

// -------------------------------------------------------------- animations

void CSkeletonInstance::SetAnimation(const char* name) { SetAnimationExt(name, 0); }

void CSkeletonInstance::SetAnimationExt(const char* name, int32_t track) {
    if (m_skeletonData == nullptr || m_state == nullptr) return;
    Animation* animation = nullptr;
    // A null name means the first animation, but only on track 0; on other tracks it changes
    // nothing.
    if (name == nullptr) {
        if (track == 0 && m_skeletonData->animationsCount > 0) animation = m_skeletonData->animations[0];
    } else {
        animation = SkeletonData_FindAnimation(m_skeletonData, name);
    }
    if (animation == nullptr) return;
    if (AnimationState_SetAnimation(m_state, track, animation, true) == nullptr) return;
    if (track == 0) {
        // The new entry starts at time 0, so the frame counter restarts with it. Left at 20 in a
        // 30-frame animation, a following Update to frame 3 would step the time back by 17 frames
        // instead of forward by 3.
        m_frame = 0;
        m_currentAnimation = animation;
    }
}

// Returns an empty text, not null, for an unused track. Otherwise the pointer is the animation's
// own name, which the caller must not free.
const char* CSkeletonInstance::GetAnimation(int32_t track) const {
    const TrackEntry* entry = Track(m_state, track);
    return entry != nullptr && entry->animation != nullptr && entry->animation->name != nullptr ? entry->animation->name
                                                                                                 : "";
}

void CSkeletonInstance::ClearTrack(int32_t track) {
    // The track number comes from the caller, so it is held to the tracks the state has.
    if (m_state != nullptr && track >= 0 && track < m_state->tracksCount) AnimationState_ClearTrack(m_state, track);
}

void CSkeletonInstance::SetMix(const char* from, const char* to, float duration) {
    if (m_stateData != nullptr) AnimationStateData_SetMixByName(m_stateData, from, to, duration);
}

int32_t CSkeletonInstance::GetFrameCount(int32_t track) const {
    const TrackEntry* entry = Track(m_state, track);
    return entry != nullptr ? Skeleton_AnimationFrames(entry->animation) : 0;
}

// Works in frames: the entry's time and the animation's duration are both multiplied by the rate
// before wrapping. At a rate of 30, 0.5 s into a 1 s animation is frame 15 of 30.
float CSkeletonInstance::GetFrame(int32_t track) const {
    const TrackEntry* entry = Track(m_state, track);
    const float rate = Skeleton_FrameRate();
    if (entry == nullptr || entry->animation == nullptr || rate <= 0.0f) return 0.0f;
    return WrapFloat(entry->time * rate, entry->animation->duration * rate);
}

void CSkeletonInstance::SetFrame(int32_t track, float frame) {
    TrackEntry* entry = m_state != nullptr ? AnimationState_GetCurrent(m_state, track) : nullptr;
    const float rate = Skeleton_FrameRate();
    // A frame that is no number would leave the track's time NaN for good:
    // the track would stop and report NaN as its frame from then on.
    if (entry == nullptr || entry->animation == nullptr || rate <= 0.0f || !std::isfinite(frame)) return;
    // The reverse of GetFrame: wrap in frames, then divide by the rate to get seconds. The test
    // above has ruled out a rate of zero.
    entry->time = WrapFloat(frame, entry->animation->duration * rate) / rate;
    // m_frame is not touched, so an Update with the same image index would otherwise see no change
    // and skip applying the new time.
    m_dirty = true;
}

// An unknown name gives a console warning and 0, so a caller cannot tell it from an animation of
// no length by the value alone.
float CSkeletonInstance::GetAnimationDuration(const char* name) const {
    const Animation* a = m_skeletonData != nullptr ? SkeletonData_FindAnimation(m_skeletonData, name) : nullptr;
    if (a == nullptr) {
        DebugConsole->Output("WARNING: Could not find animation \"%s\"\n", name != nullptr ? name : "");
        return 0.0f;
    }
    return a->duration;
}

int32_t CSkeletonInstance::GetAnimationFrames(const char* name) const {
    const Animation* a = m_skeletonData != nullptr ? SkeletonData_FindAnimation(m_skeletonData, name) : nullptr;
    if (a == nullptr) {
        DebugConsole->Output("WARNING: Could not find animation \"%s\"\n", name != nullptr ? name : "");
        return 0;
    }
    return Skeleton_AnimationFrames(a);
}

// --------------------------------------------------- skins and attachments

void CSkeletonInstance::SetSkin(const char* name) {
    if (m_skeleton == nullptr) return;
    // A null name selects the data's default skin, if it has one.
    if (name != nullptr) Skeleton_SetSkinByName(m_skeleton, name);
    else if (m_skeletonData->defaultSkin != nullptr) Skeleton_SetSkinByName(m_skeleton, m_skeletonData->defaultSkin->name);
    // Resets the slots so none keeps an attachment of the previous skin. This also drops
    // attachments chosen earlier with SetAttachment.
    Skeleton_SetSlotsToSetupPose(m_skeleton);
}

const char* CSkeletonInstance::GetSkin() const {
    if (m_skeleton == nullptr || m_skeleton->skin == nullptr || m_skeleton->skin->name == nullptr) return "";
    return m_skeleton->skin->name;
}

// Looks for the name in the active skin, then in the other skins, then among the made attachments,
// and the first match wins. A null name empties the slot, while an unknown name leaves it as it
// was. With madeOnly the skins are passed over, which reaches a made attachment whose name a skin
// also uses.
void CSkeletonInstance::SetAttachment(const char* slotName, const char* name, bool madeOnly) {
    if (m_skeleton == nullptr) return;
    const int32_t index = Skeleton_FindSlotIndex(m_skeleton, slotName);
    if (index < 0) return;
    Slot* slot = m_skeleton->slots[index];
    if (name == nullptr) {
        Slot_SetAttachment(slot, nullptr);
        return;
    }
    if (!madeOnly) {
        const Skin* current = m_skeleton->skin;
        Attachment* found = current != nullptr ? Skin_GetAttachment(current, index, name) : nullptr;
        // Stops at the first skin that has the name for this slot; the active skin was searched
        // already.
        for (int32_t i = 0; found == nullptr && i < m_skeletonData->skinsCount; ++i) {
            if (m_skeletonData->skins[i] == current) continue;
            found = Skin_GetAttachment(m_skeletonData->skins[i], index, name);
        }
        if (found != nullptr) {
            Slot_SetAttachment(slot, found);
            return;
        }
    }
    for (int32_t i = 0; i < m_attachCount; ++i) {
        if (strcmp(m_attachments[i]->name, name) == 0) {
            Slot_SetAttachment(slot, m_attachments[i]);
            return;
        }
    }
}

// An empty text stands for an unknown slot as well as for a slot with nothing in it.
const char* CSkeletonInstance::GetAttachment(const char* slotName) const {
    if (m_skeleton == nullptr) return "";
    const Slot* slot = Skeleton_FindSlot(m_skeleton, slotName);
    return slot != nullptr && slot->attachment != nullptr ? slot->attachment->name : "";
}

// Tells whether SetAttachment could find the name. It returns the caller's own pointer, not a
// stored copy, so the result lives only as long as that argument. Made attachments match for
// whatever slot is asked, as they belong to none.
const char* CSkeletonInstance::FindAttachmentName(const char* slotName, const char* name) const {
    if (m_skeletonData == nullptr || name == nullptr) return nullptr;
    const int32_t index = SkeletonData_FindSlotIndex(m_skeletonData, slotName);
    if (index >= 0) {
        for (int32_t i = 0; i < m_skeletonData->skinsCount; ++i)
            if (Skin_GetAttachment(m_skeletonData->skins[i], index, name) != nullptr) return name;
    }
    for (int32_t i = 0; i < m_attachCount; ++i)
        if (strcmp(m_attachments[i]->name, name) == 0) return name;
    return nullptr;
}

void CSkeletonInstance::CreateAttachment(const char* name, const char* pageName, int32_t texturePage, int32_t width,
                                         int32_t height, float left, float top, float right, float bottom, float x,
                                         float y, float xscale, float yscale, float rotation) {
    if (m_skeletonData == nullptr || name == nullptr) return;
    // A one-page, one-region atlas over the texture the frame lies on.
    Atlas* atlas = SKEL_NEW(Atlas);
    AtlasPage* page = AtlasPage_Create(atlas, pageName != nullptr ? pageName : "");
    page->rendererObject = texturePage;
    if (const TexturePage* t = TextureGetPage(texturePage)) {
        page->width = t->width;
        page->height = t->height;
    }
    atlas->pages = page;
    AtlasRegion* region = AtlasRegion_Create();
    region->name = SkeletalRuntime_CopyText(name);
    // The original size equals the region's size, so the region counts as having no trimmed
    // border.
    region->width = region->originalWidth = width;
    region->height = region->originalHeight = height;
    region->u = left;
    region->v = top;
    region->u2 = right;
    region->v2 = bottom;
    region->page = page;
    atlas->regions = region;

    // The loader finds regions by name in the atlas, which holds just the one made above. It is
    // needed only for this one call.
    AtlasAttachmentLoader* loader = AtlasAttachmentLoader_Create(atlas);
    Skin* firstSkin = m_skeletonData->skinsCount > 0 ? m_skeletonData->skins[0] : nullptr;
    auto* attachment =
        static_cast<RegionAttachment*>(AttachmentLoader_CreateAttachment(loader, firstSkin, ATTACHMENT_REGION, name, name));
    AttachmentLoader_Dispose(loader);
    // Nothing owns the atlas yet, so it must be freed here.
    if (attachment == nullptr) {
        Atlas_Dispose(atlas);
        return;
    }
    attachment->width = static_cast<float>(width);
    attachment->height = static_cast<float>(height);
    attachment->scaleX = xscale;
    attachment->scaleY = yscale;
    attachment->x = x;
    attachment->y = y;
    attachment->rotation = rotation;
    // The corner offsets are computed from the size, scale, position and rotation, so this must
    // follow all the assignments above.
    RegionAttachment_UpdateOffset(attachment);

    // A name made before is made again: the new attachment takes the old one's
    // place (and its slots), or setting it would still find the first one
    // and the list would grow at every call.
    for (int32_t i = 0; i < m_attachCount; ++i) {
        RegionAttachment* old = m_attachments[i];
        if (strcmp(old->name, name) != 0) continue;
        // Slots are moved to the new attachment before the old one is disposed of, or they would
        // be left pointing at freed memory.
        if (m_skeleton != nullptr) {
            for (int32_t k = 0; k < m_skeleton->slotsCount; ++k)
                if (m_skeleton->slots[k]->attachment == old) m_skeleton->slots[k]->attachment = attachment;
        }
        Atlas_Dispose(m_atlases[i]);
        Attachment_Dispose(old);
        m_attachments[i] = attachment;
        m_atlases[i] = atlas;
        return;
    }
    // Both arrays grow by one together, and the count is raised only once both new entries are
    // filled in.
    const size_t n = static_cast<size_t>(m_attachCount) + 1;
    m_attachments = static_cast<RegionAttachment**>(MM_REALLOC(m_attachments, n * sizeof(RegionAttachment*)));
    m_atlases = static_cast<Atlas**>(MM_REALLOC(m_atlases, n * sizeof(Atlas*)));
    m_attachments[m_attachCount] = attachment;
    m_atlases[m_attachCount] = atlas;
    ++m_attachCount;
}

void CSkeletonInstance::CreateAttachmentFromSprite(const char* name, const CSprite* sprite, int32_t frame, float x,
                                                   float y, float xscale, float yscale, float rotation) {
    if (sprite == nullptr) return;
    if (sprite->m_ppTPE == nullptr || sprite->m_numb <= 0) {
        ErrorConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment\n",
                             sprite->m_pName != nullptr ? sprite->m_pName : "");
        return;
    }
    // The entry gives the frame's rectangle on its texture page; without an entry or a page there
    // is nothing to draw from.
    const ZRTPageEntry* entry = sprite->m_ppTPE[sprite->WrapFrame(frame)];
    const TexturePage* page = entry != nullptr ? TextureGetPage(entry->texture) : nullptr;
    if (page == nullptr) {
        ErrorConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment\n",
                             sprite->m_pName != nullptr ? sprite->m_pName : "");
        return;
    }
    // Scales the pixel rectangle to texture coordinates. With a texel width of 1/256, a frame at x
    // 64 and 32 wide runs from 0.25 to 0.375.
    const float tw = page->texelWidth, th = page->texelHeight;
    CreateAttachment(name, sprite->m_pName, entry->texture, entry->width, entry->height, entry->x * tw, entry->y * th,
                     (entry->x + entry->width) * tw, (entry->y + entry->height) * th, x - entry->xOffset,
                     y - entry->yOffset, xscale, yscale, rotation);
}
