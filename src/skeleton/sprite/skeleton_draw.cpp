// Drawing skeletons: the drawing instance's own skeleton or a temporary one,
// region quads and mesh triangles straight into the vertex batch, and the
// bounding polygons as lines.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/memory_manager.h"
#include "graphics/gl/matrices.h"
#include "graphics/shapes.h"
#include "graphics/texture_table.h"
#include "graphics/gl/vertex_batch.h"
#include "skeleton/animation/animation_state.h"
#include "skeleton/atlas/atlas.h"
#include "skeleton/attachments/attachment.h"
#include "skeleton/bounds/skeleton_bounds.h"
#include "skeleton/data/skeleton_data.h"
#include "skeleton/data/slot.h"
#include "skeleton/instance/skeleton_instance.h"
#include "skeleton/pose/bone.h"
#include "skeleton/pose/skeleton.h"
#include "skeleton/sprite/skeleton_sprite.h"
#include "world/instance/current_draw_instance.h"
#include "world/instance/instance.h"

namespace {

// World vertices of meshes, reused from draw to draw (main thread only).
float* s_meshVertices = nullptr;
int32_t s_meshVerticesCapacity = 0;

// Returns room for count floats. The buffer grows but never shrinks, and growing throws the old
// contents away, so a caller must finish with one mesh before it asks for the next.
float* MeshScratch(int32_t count) {
    if (count > s_meshVerticesCapacity) {
        MM_FREE(s_meshVertices);
        s_meshVertices = static_cast<float*>(MM_ALLOC(static_cast<uint64_t>(count) * sizeof(float)));
        s_meshVerticesCapacity = count;
    }
    return s_meshVertices;
}

// The texture a region's page draws with; null when the page has none.
GLTexture* PageTexture(const AtlasRegion* region) {
    if (region == nullptr || region->page == nullptr || region->page->rendererObject == ATLAS_NO_TEXTURE)
        return nullptr;
    return TextureGetGL(region->page->rendererObject);
}

// Converts with clamping, since casting an out-of-range float to an integer is undefined in C++.
// The limit 2147483520 is the largest float below 2^31. The tests are written negated so that NaN
// falls into the first one, where v != v picks it out and gives 0.
int32_t ColourComponent(float v) {
    if (!(v > -2147483520.0f)) return v != v ? 0 : INT32_MIN;
    if (!(v < 2147483520.0f)) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// A temporary skeleton instance of the sprite, or the instance's own.
struct PosedSkeleton {
    // Takes the instance's skeleton when there is one and makes a new one otherwise. borrowed
    // stays null in the second case, which is how the destructor knows that the skeleton is its
    // own to delete.
    PosedSkeleton(CSkeletonSprite* sprite, CInstance* instance) {
        if (instance != nullptr) borrowed = instance->GetSkeleton();
        skeleton = borrowed != nullptr ? borrowed : new CSkeletonInstance(sprite);
        use = new SkeletonInstanceUse(skeleton);
    }
    ~PosedSkeleton() {
        // The use record is on the heap so that it can be ended here, before the skeleton it
        // refers to is deleted.
        delete use;
        if (borrowed == nullptr) CSkeletonInstance::Delete(skeleton);
    }
    PosedSkeleton(const PosedSkeleton&) = delete;
    PosedSkeleton& operator=(const PosedSkeleton&) = delete;
    // Alive is asked first: the skeleton's fields may be read only while it still exists. Callers
    // ask again after posing, because an update can end with the skeleton gone.
    bool Usable() const { return use->Alive() && skeleton->m_skeleton != nullptr; }

    CSkeletonInstance* borrowed = nullptr;
    CSkeletonInstance* skeleton = nullptr;
    SkeletonInstanceUse* use = nullptr;
};

// The named animation on track 0 (the first one without a name).
void ChooseAnimation(CSkeletonInstance* s, const char* animation, bool compare) {
    // With compare set, a skeleton already playing the named animation is left as it is, which
    // matters for a borrowed one. A name the data does not know changes nothing, so the current
    // animation goes on.
    if (animation != nullptr) {
        if (compare && strcmp(s->GetAnimation(0), animation) == 0) return;
        if (SkeletonData_FindAnimation(s->m_skeletonData, animation) != nullptr) s->SetAnimation(animation);
    } else if (s->m_skeletonData->animationsCount > 0) {
        s->SetAnimation(nullptr);
    }
}

// The named skin (the default one without a name) and the setup slots.
void ChooseSkin(CSkeletonInstance* s, const char* skin, bool compare) {
    // The early return for an unchanged skin also skips the slot reset at the end, so a borrowed
    // skeleton keeps the attachments it has. In the other cases the slots go back to their setup
    // pose, even when no default skin exists.
    if (skin != nullptr) {
        if (compare && strcmp(s->GetSkin(), skin) == 0) return;
        Skeleton_SetSkinByName(s->m_skeleton, skin);
    } else if (s->m_skeletonData->defaultSkin != nullptr) {
        Skeleton_SetSkinByName(s->m_skeleton, s->m_skeletonData->defaultSkin->name);
    }
    Skeleton_SetSlotsToSetupPose(s->m_skeleton);
}

}  // namespace

void CSkeletonSprite::Draw(int32_t imageIndex, uint32_t colour, float x, float y, float xscale, float yscale,
                           float angle, float alpha) {
    CInstance* drawing = CurrentDrawInstance;
    CSkeletonInstance* own = drawing != nullptr ? drawing->GetSkeleton() : nullptr;
    // Without a skeleton on the drawing instance, the sprite is posed through one that lasts for
    // this call, with its first animation and default skin.
    if (own == nullptr) {
        DrawWithTemporarySkeleton(nullptr, nullptr, imageIndex, colour, nullptr, x, y, xscale, yscale, angle, alpha);
        return;
    }
    // The flag belongs to no single skeleton, so each drawing entry point sets it before it poses
    // anything.
    Bone_SetYDown(1);
    if (own->m_skeleton == nullptr) return;
    // Update may lead to the skeleton's deletion. The guard outlives that call and tells whether
    // own may still be touched.
    SkeletonInstanceUse use(own);
    own->Update(imageIndex, drawing, x, y, xscale, yscale, angle);
    if (!use.Alive()) return;
    DrawSkeleton(own->m_skeleton, colour, alpha);
    if (own->m_drawCollision) DrawCollision(own->m_bounds);
}

void CSkeletonSprite::DrawWithTemporarySkeleton(const char* animation, const char* skin, int32_t frame,
                                                uint32_t colour, CInstance* instance, float x, float y,
                                                float xscale, float yscale, float angle, float alpha) {
    Bone_SetYDown(1);
    // Given an instance that has a skeleton, this poses that very skeleton, so the animation and
    // skin chosen below stay on it after the draw. Hence the comparing calls, which leave a
    // matching choice alone.
    PosedSkeleton posed(this, instance);
    if (!posed.Usable()) return;
    CSkeletonInstance* s = posed.skeleton;
    ChooseAnimation(s, animation, true);
    ChooseSkin(s, skin, true);
    s->Update(frame, nullptr, x, y, xscale, yscale, angle);
    if (posed.Usable()) DrawSkeleton(s->m_skeleton, colour, alpha);
}

void CSkeletonSprite::DrawAtTime(const char* animation, const char* skin, uint32_t colour, float time, float x,
                                 float y, float xscale, float yscale, float angle, float alpha) {
    Bone_SetYDown(1);
    // No instance is passed, so the skeleton is always a fresh one and there is no earlier choice
    // worth comparing with.
    PosedSkeleton posed(this, nullptr);
    if (!posed.Usable()) return;
    CSkeletonInstance* s = posed.skeleton;
    ChooseAnimation(s, animation, false);
    ChooseSkin(s, skin, false);
    s->PoseAtTime(time, x, y, xscale, yscale, angle);
    if (posed.Usable()) DrawSkeleton(s->m_skeleton, colour, alpha);
}

void CSkeletonSprite::DrawInstanceCopy(const CSkeletonInstance* source, const char* animation, const char* skin,
                                       uint32_t colour, int32_t imageIndex, float x, float y, float xscale,
                                       float yscale, float angle, float alpha) {
    if (source == nullptr || source->m_skeleton == nullptr) return;
    Bone_SetYDown(1);
    // The work is done on a copy so that the source keeps its own animation, skin and pose.
    auto* copy = new CSkeletonInstance(nullptr);
    {
        SkeletonInstanceUse use(copy);
        copy->CopyFrom(source);
        if (copy->m_skeleton != nullptr && use.Alive()) {
            ChooseAnimation(copy, animation, false);
            ChooseSkin(copy, skin, false);
            copy->Update(imageIndex, nullptr, x, y, xscale, yscale, angle);
            // The source's attachments are put on last, because choosing the skin resets the slots
            // and the update may change them again. A slot that is empty in the source is emptied
            // in the copy by passing a null name. Each call may cost the copy its life, so the
            // guard is asked on every round.
            for (int32_t i = 0; i < source->m_skeleton->slotsCount && use.Alive(); ++i) {
                const Slot* slot = source->m_skeleton->slots[i];
                copy->SetAttachment(slot->data->name, slot->attachment != nullptr ? slot->attachment->name : nullptr,
                                    true);
            }
            if (use.Alive()) DrawSkeleton(copy->m_skeleton, colour, alpha);
        }
    }
    // Reached after the inner block has closed, so the guard is gone before the copy is deleted.
    CSkeletonInstance::Delete(copy);
}

void CSkeletonSprite::DrawCollisionAt(const char* animation, int32_t imageIndex, float x, float y, float xscale,
                                      float yscale, float angle) {
    Bone_SetYDown(1);
    PosedSkeleton posed(this, nullptr);
    if (!posed.Usable()) return;
    CSkeletonInstance* s = posed.skeleton;
    // No skin is chosen here: the bounds come from the skin the new skeleton starts with.
    ChooseAnimation(s, animation, false);
    s->Update(imageIndex, nullptr, x, y, xscale, yscale, angle);
    if (posed.Usable()) DrawCollision(s->m_bounds);
}

void CSkeletonSprite::DrawSkeleton(const Skeleton* skeleton, uint32_t colour, float alpha) {
    if (skeleton == nullptr) return;
    const float red = static_cast<float>(colour & 0xFF);
    const float green = static_cast<float>((colour >> 8) & 0xFF);
    const float blue = static_cast<float>((colour >> 16) & 0xFF);
    const float a = alpha * 255.0f;
    const float z = GetDepth();
    for (int32_t i = 0; i < skeleton->slotsCount; ++i) {
        // Taken from drawOrder, not slots: later entries are drawn over earlier ones, and an
        // animation may reorder them.
        const Slot* slot = skeleton->drawOrder[i];
        const Attachment* attachment = slot->attachment;
        if (attachment == nullptr) continue;
        // Each channel is skeleton tint x draw colour x slot tint. With a skeleton tint of 1, red
        // 255 and a slot tint of 0.5 the product is 127.5, which is cut to 127.
        const uint32_t R = static_cast<uint32_t>(ColourComponent(skeleton->r * red * slot->r));
        const uint32_t G = static_cast<uint32_t>(ColourComponent(skeleton->g * green * slot->g));
        const uint32_t B = static_cast<uint32_t>(ColourComponent(skeleton->b * blue * slot->b));
        const uint32_t A = static_cast<uint32_t>(ColourComponent(skeleton->a * a * slot->a));
        // Alpha needs no mask, as the shift drops its upper bits; the other channels would spill
        // into their neighbours without one. Full red at full alpha with all tints at 1 packs to
        // 0xFF0000FF.
        const uint32_t packed = (A << 24) | ((B & 0xFF) << 16) | ((G & 0xFF) << 8) | (R & 0xFF);
        if (attachment->type == ATTACHMENT_MESH || attachment->type == ATTACHMENT_LINKED_MESH) {
            DrawMeshAttachment(slot, packed);
            continue;
        }
        // Other attachment types, bounding boxes among them, have nothing to draw here.
        if (attachment->type != ATTACHMENT_REGION) continue;
        const auto* region = static_cast<const RegionAttachment*>(attachment);
        // A page without a texture draws nothing rather than some other texture.
        GLTexture* texture = PageTexture(region->rendererObject);
        if (texture == nullptr) continue;
        float world[8];
        RegionAttachment_ComputeWorldVertices(region, slot->bone, world);
        // Six vertices of 24 bytes each: x, y, z, the packed colour, u and v, four bytes apiece.
        auto* v = static_cast<GRVertex24*>(GR_AllocVerts(4, texture, 24, 6));
        if (v == nullptr) continue;
        // Two triangles, 1-2-3 and 3-0-1, share the diagonal between corners 1 and 3. Doubling a
        // corner gives its x in world and its u in uvs, so corner 3 reads floats 6 and 7 of both.
        static const int kCorners[6] = {1, 2, 3, 3, 0, 1};  // corners 2, 3, 4, 4, 1, 2
        for (int k = 0; k < 6; ++k) {
            const int c = kCorners[k] * 2;
            v[k] = GRVertex24{world[c], world[c + 1], z, packed, region->uvs[c], region->uvs[c + 1]};
        }
    }
}

void DrawMeshAttachment(const Slot* slot, uint32_t colour) {
    const auto* mesh = static_cast<const MeshAttachment*>(slot->attachment);
    GLTexture* texture = PageTexture(mesh->rendererObject);
    if (texture == nullptr || mesh->trianglesCount <= 0 || mesh->uvs == nullptr) return;
    // Counts floats, two for each vertex, which is also the unit MeshScratch takes.
    const int32_t length = mesh->worldVerticesLength;
    float* world = MeshScratch(length);
    MeshAttachment_ComputeWorldVertices(mesh, slot, world);
    const float z = GetDepth();
    // A large mesh goes out in several batches of whole triangles.
    const int32_t perBatch = GR_GetBatchCapacity() / 3 * 3;
    // trianglesCount is the number of indices, not of triangles. With a capacity of 1000 a batch
    // takes 999 of them, so 2001 indices go out as 999, 999 and 3.
    for (int32_t first = 0; first < mesh->trianglesCount; first += perBatch) {
        const int32_t n = std::min(perBatch, mesh->trianglesCount - first);
        auto* v = static_cast<GRVertex24*>(GR_AllocVerts(4, texture, 24, n));
        // Batches already handed over stay; the rest of the mesh is dropped.
        if (v == nullptr) return;
        for (int32_t i = 0; i < n; ++i) {
            // An index names a vertex, and its x and y lie side by side, hence the doubling. The
            // uvs are laid out the same way.
            const int32_t k = mesh->triangles[first + i] * 2;
            v[i] = GRVertex24{world[k], world[k + 1], z, colour, mesh->uvs[k], mesh->uvs[k + 1]};
        }
    }
}

void CSkeletonSprite::DrawCollision(const SkeletonBounds* bounds) {
    if (bounds == nullptr) return;
    // The box is drawn only when there are polygons, so bounds without polygons draw nothing at
    // all.
    if (bounds->count > 0) {
        DrawLine(bounds->minX, bounds->minY, bounds->minX, bounds->maxY);
        DrawLine(bounds->minX, bounds->maxY, bounds->maxX, bounds->maxY);
        DrawLine(bounds->maxX, bounds->maxY, bounds->maxX, bounds->minY);
        DrawLine(bounds->maxX, bounds->minY, bounds->minX, bounds->minY);
    }
    for (int32_t i = 0; i < bounds->count; ++i) {
        const Polygon* p = bounds->polygons[i];
        // count is in floats, so fewer than 2 is not even one point.
        if (p->count < 2) continue;
        const float* v = p->vertices;
        for (int32_t k = 0; k + 1 < p->count; k += 2) {
            // The last point joins back to the first. With 8 floats, k runs over 0, 2, 4 and 6 and
            // next is 2, 4, 6 and then 0. A stray odd float at the end is ignored by both tests.
            const int32_t next = k + 2 < p->count - 1 ? k + 2 : 0;
            DrawLine(v[k], v[k + 1], v[next], v[next + 1]);
        }
    }
}
