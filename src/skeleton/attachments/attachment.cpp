/*
 * Creates and frees the attachment kinds and computes their vertex positions and texture
 * coordinates. A region caches its four corners in bone space through
 * RegionAttachment_UpdateOffset, and RegionAttachment_ComputeWorldVertices later only transforms
 * that cache, so the cache must be rebuilt after a change to size, scale, rotation or position.
 * Vertex attachments are transformed either by the slot's bone or by a weighted list of bones,
 * with the slot's deform applied first. Linked meshes borrow their parent's arrays, which decides
 * what Attachment_Dispose may free.
 */
#include "skeleton/attachments/attachment.h"

#include <cmath>

#include "skeleton/data/slot.h"
#include "skeleton/pose/bone.h"
#include "skeleton/pose/skeleton.h"
#include "skeleton/runtime/runtime_memory.h"

namespace {

// The type must agree with T, because Attachment_Dispose picks its cast from that tag alone.
template <class T>
T* NewAttachment(const char* name, AttachmentType type) {
    T* a = SKEL_NEW(T);
    a->name = SkeletalRuntime_CopyText(name);
    a->type = type;
    return a;
}

void ReleaseVertexArrays(VertexAttachment* a) {
    SKEL_FREE(a->bones);
    SKEL_FREE(a->vertices);
}

}  // namespace

RegionAttachment* RegionAttachment_Create(const char* name) {
    RegionAttachment* a = NewAttachment<RegionAttachment>(name, ATTACHMENT_REGION);
    // A scale of zero would collapse all corners onto one point in RegionAttachment_UpdateOffset.
    a->scaleX = a->scaleY = 1.0f;
    a->r = a->g = a->b = a->a = 1.0f;
    return a;
}

BoundingBoxAttachment* BoundingBoxAttachment_Create(const char* name) {
    return NewAttachment<BoundingBoxAttachment>(name, ATTACHMENT_BOUNDING_BOX);
}

MeshAttachment* MeshAttachment_Create(const char* name) {
    MeshAttachment* a = NewAttachment<MeshAttachment>(name, ATTACHMENT_MESH);
    a->r = a->g = a->b = a->a = 1.0f;
    return a;
}

PathAttachment* PathAttachment_Create(const char* name) { return NewAttachment<PathAttachment>(name, ATTACHMENT_PATH); }

// Frees what the concrete type owns, then the name and the object, which are common to all types.
void Attachment_Dispose(Attachment* attachment) {
    if (attachment == nullptr) return;
    switch (attachment->type) {
        case ATTACHMENT_REGION:
            SKEL_FREE(static_cast<RegionAttachment*>(attachment)->path);
            break;
        case ATTACHMENT_BOUNDING_BOX:
            ReleaseVertexArrays(static_cast<VertexAttachment*>(attachment));
            break;
        case ATTACHMENT_PATH: {
            auto* p = static_cast<PathAttachment*>(attachment);
            ReleaseVertexArrays(p);
            SKEL_FREE(p->lengths);
            break;
        }
        case ATTACHMENT_MESH:
        case ATTACHMENT_LINKED_MESH: {
            auto* m = static_cast<MeshAttachment*>(attachment);
            SKEL_FREE(m->path);
            SKEL_FREE(m->uvs);
            // With a parent set, these arrays are the parent's and freeing them here would release
            // them twice. The path and uvs above are freed either way, since
            // MeshAttachment_UpdateUVs allocates uvs for each mesh. The parent is only compared
            // with null, so it may already be gone.
            if (m->parentMesh == nullptr) {
                ReleaseVertexArrays(m);
                SKEL_FREE(m->regionUVs);
                SKEL_FREE(m->triangles);
                SKEL_FREE(m->edges);
            }
            break;
        }
    }
    SKEL_FREE(attachment->name);
    SKEL_FREE(attachment);
}

bool Attachment_IsVertex(const Attachment* attachment) {
    return attachment != nullptr &&
           (attachment->type == ATTACHMENT_MESH || attachment->type == ATTACHMENT_LINKED_MESH ||
            attachment->type == ATTACHMENT_BOUNDING_BOX || attachment->type == ATTACHMENT_PATH);
}

// ------------------------------------------------------------------ regions

void RegionAttachment_SetUVs(RegionAttachment* r, float u, float v, float u2, float v2, int32_t rotate) {
    // The pairs follow the corner order of RegionAttachment_UpdateOffset, and both must change
    // together. For a rotated region each corner takes the pair that the corner before it has in
    // the unrotated case, which is a quarter turn.
    float* uvs = r->uvs;
    if (rotate) {
        uvs[0] = u2; uvs[1] = v2;
        uvs[2] = u;  uvs[3] = v2;
        uvs[4] = u;  uvs[5] = v;
        uvs[6] = u2; uvs[7] = v;
    } else {
        uvs[0] = u;  uvs[1] = v2;
        uvs[2] = u;  uvs[3] = v;
        uvs[4] = u2; uvs[5] = v;
        uvs[6] = u2; uvs[7] = v2;
    }
}

void RegionAttachment_UpdateOffset(RegionAttachment* r) {
    // A region without an original size (made by hand) scales by nothing.
    const float regionScaleX =
        r->regionOriginalWidth != 0 ? r->width / static_cast<float>(r->regionOriginalWidth) * r->scaleX : 0.0f;
    const float regionScaleY =
        r->regionOriginalHeight != 0 ? r->height / static_cast<float>(r->regionOriginalHeight) * r->scaleY : 0.0f;
    // The full original size is centred on the origin and the trimmed rectangle placed inside it.
    // With width 100, original width 50 and scaleX 1, one region unit is 2 wide; an offset of 5
    // and a region width of 40 give localX = -50 + 10 = -40 and localX2 = -40 + 80 = 40.
    const float localX = -r->width * 0.5f * r->scaleX + static_cast<float>(r->regionOffsetX) * regionScaleX;
    const float localY = -r->height * 0.5f * r->scaleY + static_cast<float>(r->regionOffsetY) * regionScaleY;
    const float localX2 = localX + static_cast<float>(r->regionWidth) * regionScaleX;
    const float localY2 = localY + static_cast<float>(r->regionHeight) * regionScaleY;
    // The rotation is in degrees and turns the corners around the centre of the original size; the
    // position is added afterwards so that it isn't rotated.
    const float rad = r->rotation * SKEL_DEG_RAD;
    const float c = std::cos(rad), s = std::sin(rad);
    float* o = r->offset;
    o[0] = localX * c - localY * s + r->x;
    o[1] = localY * c + localX * s + r->y;
    o[2] = localX * c - localY2 * s + r->x;
    o[3] = localY2 * c + localX * s + r->y;
    o[4] = localX2 * c - localY2 * s + r->x;
    o[5] = localY2 * c + localX2 * s + r->y;
    o[6] = localX2 * c - localY * s + r->x;
    o[7] = localY * c + localX2 * s + r->y;
}

void RegionAttachment_ComputeWorldVertices(const RegionAttachment* r, const Bone* bone, float* out) {
    // Bone positions are relative to the skeleton, so its own position is added here. out needs
    // room for 8 floats.
    const float x = bone->skeleton->x + bone->worldX, y = bone->skeleton->y + bone->worldY;
    const float a = bone->a, b = bone->b, c = bone->c, d = bone->d;
    for (int i = 0; i < 8; i += 2) {
        const float ox = r->offset[i], oy = r->offset[i + 1];
        out[i] = ox * a + oy * b + x;
        out[i + 1] = ox * c + oy * d + y;
    }
}

// --------------------------------------------------------- vertex attachments

void VertexAttachment_ComputeWorldVertices(const VertexAttachment* a, const Slot* slot, float* out) {
    VertexAttachment_ComputeWorldVertices1(a, 0, a->worldVerticesLength, slot, out, 0);
}

void VertexAttachment_ComputeWorldVertices1(const VertexAttachment* a, int32_t start, int32_t count,
                                            const Slot* slot, float* out, int32_t offset) {
    // start and count are numbers of floats, two per vertex, and should be even. start selects the
    // source vertex only; writing begins at out[offset] and covers count floats.
    const Skeleton* skeleton = slot->bone->skeleton;
    const float x = skeleton->x, y = skeleton->y;
    // A deform made for another vertex count is never read past its end.
    const int32_t expected = a->bones == nullptr ? a->verticesCount : a->verticesCount / 3 * 2;
    const int32_t deformLength = slot->attachmentVerticesCount == expected ? slot->attachmentVerticesCount : 0;
    const float* deform = slot->attachmentVertices;
    const int32_t end = offset + count;
    if (a->bones == nullptr) {
        // Without weights the deform replaces the stored vertices; in the weighted branch below it
        // is added to them.
        const float* source = deformLength > 0 ? deform : a->vertices;
        const Bone* bone = slot->bone;
        const float bx = bone->worldX + x, by = bone->worldY + y;
        for (int32_t v = start, w = offset; w < end; v += 2, w += 2) {
            const float vx = source[v], vy = source[v + 1];
            out[w] = vx * bone->a + vy * bone->b + bx;
            out[w + 1] = vx * bone->c + vy * bone->d + by;
        }
        return;
    }
    Bone* const* bones = skeleton->bones;
    // bones holds, for each vertex, a bone count followed by that many indices into
    // skeleton->bones. Skipping has to walk this list because the counts vary. With bones {2, 4,
    // 7, 1, 3} and start = 2, v becomes 3 and skip becomes 2, so b = 6 and f = 4.
    int32_t v = 0, skip = 0;
    for (int32_t i = 0; i < start; i += 2) {
        const int32_t n = a->bones[v];
        v += n + 1;
        skip += n;
    }
    int32_t b = skip * 3, f = skip * 2;
    for (int32_t w = offset; w < end; w += 2) {
        // The skeleton position is the starting value, so it counts once and is not scaled by the
        // weights.
        float wx = x, wy = y;
        int32_t n = a->bones[v++];
        // Turns the count into the end position of this vertex's indices: a count of 1 read at v =
        // 3 leaves v = 4 and n = 5.
        n += v;
        for (; v < n; ++v, b += 3, f += 2) {
            const Bone* bone = bones[a->bones[v]];
            float vx = a->vertices[b], vy = a->vertices[b + 1];
            const float weight = a->vertices[b + 2];
            if (deformLength > 0) {
                vx += deform[f];
                vy += deform[f + 1];
            }
            wx += (vx * bone->a + vy * bone->b + bone->worldX) * weight;
            wy += (vx * bone->c + vy * bone->d + bone->worldY) * weight;
        }
        out[w] = wx;
        out[w + 1] = wy;
    }
}

// ------------------------------------------------------------------- meshes

void MeshAttachment_UpdateUVs(MeshAttachment* m) {
    // Maps regionUVs, which are fractions of the region, into the page. Call it again after the
    // region or regionUVs change, and for a linked mesh after MeshAttachment_SetParentMesh.
    const float width = m->regionU2 - m->regionU, height = m->regionV2 - m->regionV;
    const int32_t n = m->worldVerticesLength;
    SKEL_FREE(m->uvs);
    // The array is replaced on each call, so pointers to the old uvs become stale.
    m->uvs = SKEL_NEW_ARRAY(float, n > 0 ? n : 1);
    for (int32_t i = 0; i + 1 < n; i += 2) {
        if (m->regionRotate) {
            // For a rotated region the axes swap and the second one is flipped. With U from 0.2 to
            // 0.6, V from 0.1 to 0.3 and the pair (0.25, 0.5), u is 0.2 + 0.5 * 0.4 = 0.4 and v is
            // 0.1 + 0.2 - 0.25 * 0.2 = 0.25.
            m->uvs[i] = m->regionU + m->regionUVs[i + 1] * width;
            m->uvs[i + 1] = m->regionV + height - m->regionUVs[i] * height;
        } else {
            m->uvs[i] = m->regionU + m->regionUVs[i] * width;
            m->uvs[i + 1] = m->regionV + m->regionUVs[i + 1] * height;
        }
    }
}

void MeshAttachment_SetParentMesh(MeshAttachment* m, MeshAttachment* parent) {
    // Copies pointers, not contents, so the parent must outlive any use of this mesh's geometry.
    // Pointers already held are overwritten without being freed. uvs is left out because each mesh
    // may show a different region. A null parent only clears the link.
    m->parentMesh = parent;
    if (parent == nullptr) return;
    m->bonesCount = parent->bonesCount;
    m->bones = parent->bones;
    m->verticesCount = parent->verticesCount;
    m->vertices = parent->vertices;
    m->worldVerticesLength = parent->worldVerticesLength;
    m->regionUVs = parent->regionUVs;
    m->triangles = parent->triangles;
    m->trianglesCount = parent->trianglesCount;
    m->hullLength = parent->hullLength;
    m->edges = parent->edges;
    m->edgesCount = parent->edgesCount;
    m->width = parent->width;
    m->height = parent->height;
}
