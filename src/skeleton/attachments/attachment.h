// What a slot shows or uses: a textured quad (region), a deformable textured
// mesh, an invisible polygon for hit tests (bounding box) or a curve for path
// constraints (path); their release and their world-space vertices.
#pragma once
#include <cstdint>

struct AtlasRegion;
struct Bone;
struct Slot;
struct AttachmentLoader;

// Type 3 is only requested from a loader: what it makes is a mesh (type 2)
// whose parent mesh is set once all skins are read.
enum AttachmentType : int32_t {
    ATTACHMENT_REGION = 0,
    ATTACHMENT_BOUNDING_BOX = 1,
    ATTACHMENT_MESH = 2,
    ATTACHMENT_LINKED_MESH = 3,
    ATTACHMENT_PATH = 4,
};

struct Attachment {
    char* name;
    AttachmentType type;
};

// Unweighted: bones is null and vertices holds x, y pairs in the slot's bone
// space. Weighted: bones holds, per vertex, a count n and n bone indices;
// vertices holds x, y and the weight for every influence in that order.
struct VertexAttachment : Attachment {
    int32_t bonesCount;
    int32_t* bones;
    int32_t verticesCount;
    float* vertices;
    int32_t worldVerticesLength;  // floats the world-vertex computation gives
};

// Corners 1 to 4 at (left, bottom), (left, top), (right, top), (right, bottom)
// of the unrotated region in y-up bone space, stored x1, y1, ..., x4, y4.
struct RegionAttachment : Attachment {
    char* path;
    float x, y, scaleX, scaleY, rotation, width, height;
    float r, g, b, a;
    AtlasRegion* rendererObject;
    int32_t regionOffsetX, regionOffsetY, regionWidth, regionHeight;
    int32_t regionOriginalWidth, regionOriginalHeight;
    float offset[8];
    float uvs[8];
};

// A linked mesh (parentMesh set) shares its parent's bones, vertices,
// regionUVs, triangles and edges and owns none of them.
struct MeshAttachment : VertexAttachment {
    AtlasRegion* rendererObject;
    int32_t regionOffsetX, regionOffsetY, regionWidth, regionHeight;
    int32_t regionOriginalWidth, regionOriginalHeight;
    float regionU, regionV, regionU2, regionV2;
    int32_t regionRotate;
    char* path;
    float* regionUVs;  // 0..1 within the region, two per vertex
    float* uvs;        // mapped into the atlas page
    int32_t trianglesCount;
    uint16_t* triangles;
    float r, g, b, a;
    int32_t hullLength;
    MeshAttachment* parentMesh;
    int32_t inheritDeform;
    int32_t edgesCount;
    int32_t* edges;
    float width, height;
};

struct BoundingBoxAttachment : VertexAttachment {};

struct PathAttachment : VertexAttachment {
    int32_t lengthsLength;
    float* lengths;  // cumulative length of each curve
    int32_t closed;
    int32_t constantSpeed;
};

RegionAttachment* RegionAttachment_Create(const char* name);
BoundingBoxAttachment* BoundingBoxAttachment_Create(const char* name);
MeshAttachment* MeshAttachment_Create(const char* name);
PathAttachment* PathAttachment_Create(const char* name);
void Attachment_Dispose(Attachment* attachment);

bool Attachment_IsVertex(const Attachment* attachment);

void RegionAttachment_SetUVs(RegionAttachment* region, float u, float v, float u2, float v2, int32_t rotate);
// Call after x, y, scale, rotation, size or region values change.
void RegionAttachment_UpdateOffset(RegionAttachment* region);
void RegionAttachment_ComputeWorldVertices(const RegionAttachment* region, const Bone* bone, float* out);

// All worldVerticesLength floats into out from index 0.
void VertexAttachment_ComputeWorldVertices(const VertexAttachment* attachment, const Slot* slot, float* out);
// count floats, read from vertex float `start`, written from out[offset].
void VertexAttachment_ComputeWorldVertices1(const VertexAttachment* attachment, int32_t start, int32_t count,
                                            const Slot* slot, float* out, int32_t offset);
inline void MeshAttachment_ComputeWorldVertices(const MeshAttachment* m, const Slot* slot, float* out) {
    VertexAttachment_ComputeWorldVertices(m, slot, out);
}
inline void BoundingBoxAttachment_ComputeWorldVertices(const BoundingBoxAttachment* b, const Slot* slot, float* out) {
    VertexAttachment_ComputeWorldVertices(b, slot, out);
}
inline void PathAttachment_ComputeWorldVertices(const PathAttachment* p, const Slot* slot, float* out) {
    VertexAttachment_ComputeWorldVertices(p, slot, out);
}
inline void PathAttachment_ComputeWorldVertices1(const PathAttachment* p, int32_t start, int32_t count,
                                                 const Slot* slot, float* out, int32_t offset) {
    VertexAttachment_ComputeWorldVertices1(p, start, count, slot, out, offset);
}

void MeshAttachment_UpdateUVs(MeshAttachment* mesh);
void MeshAttachment_SetParentMesh(MeshAttachment* mesh, MeshAttachment* parent);
