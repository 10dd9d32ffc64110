/*
 * Tests the geometry of attachments, the atlas attachment loader and the runtime's memory and file
 * helpers. The region and mesh tests fill in the fields by hand, call the update function that
 * derives corners or texture coordinates, and compare these with worked numbers. The
 * VertexAttachments fixture reads two bounding boxes from JSON, one bound to a single bone and one
 * weighted, and computes their world vertices with and without a deform. The y direction and the
 * allocation hooks are global, so whoever changes them puts them back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "skeleton/attachments/attachment.h"
#include "skeleton/attachments/attachment_loader.h"
#include "skeleton/data/skeleton_data.h"
#include "skeleton/data/slot.h"
#include "skeleton/pose/bone.h"
#include "skeleton/pose/skeleton.h"
#include "skeleton/runtime/runtime_memory.h"
#include "skeleton_test_support.h"

namespace {

// World positions here are around 1100, where neighbouring floats are about 0.0001 apart, and a
// turn by 90 degrees leaves small remainders, so exact comparison would be too strict.
constexpr float kEps = 1e-3f;

// Builds an untrimmed region, with the packed size equal to the original size. The offsets are
// derived from the other fields, so the update has to come after all of them are set. The caller
// disposes the result.
RegionAttachment* Region(float width, float height, float rotation) {
    RegionAttachment* r = RegionAttachment_Create("r");
    r->width = width;
    r->height = height;
    r->rotation = rotation;
    r->regionWidth = r->regionOriginalWidth = static_cast<int32_t>(width);
    r->regionHeight = r->regionOriginalHeight = static_cast<int32_t>(height);
    RegionAttachment_UpdateOffset(r);
    return r;
}

TEST(SkeletonAttachments, RegionCorners) {
    struct Case {
        float rotation;
        float corners[8];
    };
    // Corners are x, y pairs in the order bottom left, top left, top right, bottom right. A turn
    // by 90 degrees takes (x, y) to (-y, x), so (-50, -25) becomes (25, -50).
    const Case cases[] = {
        {0.0f, {-50, -25, -50, 25, 50, 25, 50, -25}},
        {90.0f, {25, -50, -25, -50, -25, 50, 25, 50}},
    };
    for (const Case& c : cases) {
        RegionAttachment* r = Region(100, 50, c.rotation);
        for (int i = 0; i < 8; ++i) EXPECT_NEAR(r->offset[i], c.corners[i], kEps) << c.rotation << " " << i;
        Attachment_Dispose(r);
    }
}

TEST(SkeletonAttachments, TrimmedRegionsShrinkToThePackedPart) {
    RegionAttachment* r = RegionAttachment_Create("trimmed");
    r->width = 100;
    r->height = 50;
    r->regionOriginalWidth = 100;
    r->regionOriginalHeight = 50;
    r->regionOffsetX = 10;
    r->regionOffsetY = 5;
    r->regionWidth = 60;
    r->regionHeight = 30;
    RegionAttachment_UpdateOffset(r);
    // The quad is centred on the full 100 x 50 image: left = -50 + 10, bottom = -25 + 5.
    EXPECT_NEAR(r->offset[0], -40.0f, kEps);  // left, bottom
    EXPECT_NEAR(r->offset[1], -20.0f, kEps);
    // The packed size goes on top of the left and bottom edges: -40 + 60 = 20 and -20 + 30 = 10.
    EXPECT_NEAR(r->offset[4], 20.0f, kEps);   // right, top
    EXPECT_NEAR(r->offset[5], 10.0f, kEps);
    EXPECT_EQ(r->width, 100.0f);
    // No original size (a hand-made region) gives a defined, empty quad.
    r->regionOriginalWidth = r->regionOriginalHeight = 0;
    RegionAttachment_UpdateOffset(r);
    for (float v : r->offset) EXPECT_TRUE(std::isfinite(v));
    Attachment_Dispose(r);
}

TEST(SkeletonAttachments, RegionUvsForTurnedRegions) {
    RegionAttachment* r = RegionAttachment_Create("r");
    RegionAttachment_SetUVs(r, 0.1f, 0.2f, 0.3f, 0.4f, 0);
    // Same corner order as the offsets. v grows downward in the page, so the bottom corners take
    // v2.
    const float plain[] = {0.1f, 0.4f, 0.1f, 0.2f, 0.3f, 0.2f, 0.3f, 0.4f};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r->uvs[i], plain[i]) << i;
    RegionAttachment_SetUVs(r, 0.1f, 0.2f, 0.3f, 0.4f, 1);
    // For a turned region each corner takes the pair that the corner before it has above, and the
    // first takes the last one's.
    const float turned[] = {0.3f, 0.4f, 0.1f, 0.4f, 0.1f, 0.2f, 0.3f, 0.2f};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r->uvs[i], turned[i]) << i;
    Attachment_Dispose(r);
}

TEST(SkeletonAttachments, MeshUvsOnATurnedRegion) {
    MeshAttachment* m = MeshAttachment_Create("m");
    float regionUVs[] = {0, 0, 1, 0, 1, 1};
    m->regionUVs = regionUVs;
    // Counts floats, not vertices: three vertices of two floats each.
    m->worldVerticesLength = 6;
    m->regionU = 0.5f;
    m->regionV = 0.25f;
    m->regionU2 = 1.0f;
    m->regionV2 = 0.75f;
    m->regionRotate = 1;
    MeshAttachment_UpdateUVs(m);
    EXPECT_FLOAT_EQ(m->uvs[0], 0.5f);
    EXPECT_FLOAT_EQ(m->uvs[1], 0.75f);  // (0, 0) maps to (regionU, regionV2)
    EXPECT_FLOAT_EQ(m->uvs[2], 0.5f);
    // On a turned region the mesh's v runs along the page's u, and its u runs backwards along v:
    // (1, 0) gives u = 0.5 + 0 * 0.5 and v = 0.75 - 1 * 0.5.
    EXPECT_FLOAT_EQ(m->uvs[3], 0.25f);
    m->regionRotate = 0;
    MeshAttachment_UpdateUVs(m);
    EXPECT_FLOAT_EQ(m->uvs[4], 1.0f);
    EXPECT_FLOAT_EQ(m->uvs[5], 0.75f);
    m->regionUVs = nullptr;  // not the mesh's own
    Attachment_Dispose(m);
}

class VertexAttachments : public ::testing::Test {
protected:
    void SetUp() override {
        // The y direction is shared by the whole process. It is saved here and put back in
        // TearDown, so that the expected heights hold whatever ran before and later tests are not
        // affected.
        saved = Bone_IsYDown();
        Bone_SetYDown(0);
        // A weighted vertex is a bone count, then a bone index, x, y and weight for each bone. The
        // second vertex, for example, has two bones, 0 and 1, each with the point (2, 2) at weight
        // 0.5. The "plain" box has exactly two floats per vertex, which marks it as unweighted.
        data = reader.Read(R"({"bones": [{"name": "root", "x": 100}, {"name": "up", "parent": "root", "y": 10}],
          "slots": [{"name": "plain", "bone": "up", "attachment": "plain"}, {"name": "weighted", "bone": "root", "attachment": "weighted"}],
          "skins": {"default": {
            "plain": {"plain": {"type": "boundingbox", "vertexCount": 2, "vertices": [1, 2, 3, 4]}},
            "weighted": {"weighted": {"type": "boundingbox", "vertexCount": 3, "vertices": [
               1, 0, 1, 1, 1,
               2, 0, 2, 2, 0.5, 1, 2, 2, 0.5,
               1, 1, 5, 5, 1]}}}}})");
        ASSERT_NE(data, nullptr) << reader.Error();
        skeleton = Skeleton_Create(data);
        skeleton->x = 1000.0f;
        // The world vertices are built from the bones' world transforms, so these have to be
        // computed once the skeleton's position is set.
        Skeleton_UpdateWorldTransform(skeleton);
    }
    void TearDown() override {
        Skeleton_Dispose(skeleton);
        Bone_SetYDown(saved);
    }
    int32_t saved = 0;
    SkeletonReader reader;
    SkeletonData* data = nullptr;
    Skeleton* skeleton = nullptr;
};

TEST_F(VertexAttachments, UnweightedVerticesUseTheSlotBoneAndADeformWhenThere) {
    Slot* slot = skeleton->slots[0];
    auto* box = static_cast<VertexAttachment*>(slot->attachment);
    float out[4];
    VertexAttachment_ComputeWorldVertices(box, slot, out);
    // 1000 from the skeleton, 100 from root and 1 from the vertex; y is 10 from the bone "up" plus
    // 2.
    EXPECT_NEAR(out[0], 1101.0f, kEps);
    EXPECT_NEAR(out[1], 12.0f, kEps);
    float deform[4] = {-1, -2, 0, 0};
    slot->attachmentVertices = deform;
    slot->attachmentVerticesCount = 4;
    VertexAttachment_ComputeWorldVertices(box, slot, out);
    // Without weights a deform replaces the vertices instead of being added: 1100 - 1 and 10 - 2.
    EXPECT_NEAR(out[0], 1099.0f, kEps);
    EXPECT_NEAR(out[1], 8.0f, kEps);
    EXPECT_NEAR(out[2], 1100.0f, kEps);
    // A deform of another length is never read.
    slot->attachmentVerticesCount = 2;
    VertexAttachment_ComputeWorldVertices(box, slot, out);
    EXPECT_NEAR(out[0], 1101.0f, kEps);
    // The deform lives on this test's stack, so the slot lets go of it before TearDown disposes
    // the skeleton.
    slot->attachmentVertices = nullptr;
    slot->attachmentVerticesCount = 0;
}

TEST_F(VertexAttachments, WeightedVerticesBlendTheirBonesAndSkipByStart) {
    Slot* slot = skeleton->slots[1];
    auto* box = static_cast<VertexAttachment*>(slot->attachment);
    float out[6];
    VertexAttachment_ComputeWorldVertices(box, slot, out);
    EXPECT_NEAR(out[0], 1101.0f, kEps);
    EXPECT_NEAR(out[1], 1.0f, kEps);
    EXPECT_NEAR(out[2], 1102.0f, kEps);  // half root, half up: the same x
    EXPECT_NEAR(out[3], 7.0f, kEps);     // (2 + 12) / 2
    EXPECT_NEAR(out[4], 1105.0f, kEps);
    EXPECT_NEAR(out[5], 15.0f, kEps);
    // From vertex float 4: the influences of the first two vertices are skipped.
    float last[2];
    // Vertices differ in their number of bones, so the start cannot be worked out from the float
    // index alone; the bone counts of the skipped vertices have to be walked.
    VertexAttachment_ComputeWorldVertices1(box, 4, 2, slot, last, 0);
    EXPECT_NEAR(last[0], 1105.0f, kEps);
    EXPECT_NEAR(last[1], 15.0f, kEps);
    float deform[8] = {0, 0, 1, 1, 1, 1, 0, 0};  // one pair per influence
    slot->attachmentVertices = deform;
    slot->attachmentVerticesCount = 8;
    VertexAttachment_ComputeWorldVertices(box, slot, out);
    // With weights a deform is added to each influence's point before the blend: (2, 2) becomes
    // (3, 3) for both bones, so x = 1103 and y = (3 + 13) / 2 = 8.
    EXPECT_NEAR(out[2], 1103.0f, kEps);
    EXPECT_NEAR(out[3], 8.0f, kEps);
    slot->attachmentVertices = nullptr;
    slot->attachmentVerticesCount = 0;
}

TEST(SkeletonAttachments, LoaderErrorsAndUnknownKinds) {
    SkeletonReader reader;
    AtlasAttachmentLoader* loader = AtlasAttachmentLoader_Create(reader.atlas());
    // A mesh needs its region from the atlas, so a missing one fails; error1 holds the message and
    // error2 the detail.
    EXPECT_EQ(AttachmentLoader_CreateAttachment(loader, nullptr, ATTACHMENT_MESH, "m", "absent"), nullptr);
    EXPECT_STREQ(loader->error1, "Region not found: ");
    EXPECT_STREQ(loader->error2, "absent");
    EXPECT_EQ(AttachmentLoader_CreateAttachment(loader, nullptr, static_cast<AttachmentType>(-3), "x", "head"), nullptr);
    EXPECT_STREQ(loader->error1, "Unknown attachment type: ");
    EXPECT_STREQ(loader->error2, "-3");
    // A bounding box is not drawn from the atlas, so the same unknown path does no harm.
    Attachment* box = AttachmentLoader_CreateAttachment(loader, nullptr, ATTACHMENT_BOUNDING_BOX, "b", "absent");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(loader->error1, nullptr);  // cleared by the next request
    Attachment_Dispose(box);
    auto* mesh = static_cast<MeshAttachment*>(
        AttachmentLoader_CreateAttachment(loader, nullptr, ATTACHMENT_LINKED_MESH, "l", "body"));
    ASSERT_NE(mesh, nullptr);
    // A linked mesh is made as an ordinary mesh, so code that looks at the type sees only
    // ATTACHMENT_MESH.
    EXPECT_EQ(mesh->type, ATTACHMENT_MESH);
    EXPECT_EQ(mesh->regionRotate, 1);
    Attachment_Dispose(mesh);
    AttachmentLoader_Dispose(loader);
}

// Allocation hooks: the debug hook alone receives every allocation.
int g_debugCalls = 0;
// The hooks take their memory from malloc because the test leaves the freeing side unchanged, and
// SKEL_FREE releases what they return.
int g_plainCalls = 0;
void* DebugMalloc(size_t size, const char* file, int line) {
    ++g_debugCalls;
    EXPECT_NE(file, nullptr);
    EXPECT_GT(line, 0);
    return malloc(size);
}
void* PlainMalloc(size_t size) {
    ++g_plainCalls;
    return malloc(size);
}

TEST(SkeletalRuntimeMemory, HooksAndZeroFill) {
    SkeletalRuntime_SetMalloc(&PlainMalloc);
    void* p = SKEL_MALLOC(16);
    EXPECT_EQ(g_plainCalls, 1);
    SKEL_FREE(p);
    SkeletalRuntime_SetDebugMalloc(&DebugMalloc);
    auto* zeros = static_cast<uint8_t*>(SkeletalRuntime_Calloc(3, 8, __FILE__, __LINE__));
    EXPECT_EQ(g_debugCalls, 1);
    EXPECT_EQ(g_plainCalls, 1);
    // The hook returns memory as malloc left it, so the zeros in all 3 * 8 bytes have to be
    // written by Calloc itself.
    for (int i = 0; i < 24; ++i) EXPECT_EQ(zeros[i], 0) << i;
    SKEL_FREE(zeros);
    // Puts the default allocation back for the tests that follow in this process.
    SkeletalRuntime_SetDebugMalloc(nullptr);
    SkeletalRuntime_SetMalloc(&malloc);
    EXPECT_EQ(SkeletalRuntime_Calloc(SIZE_MAX / 2, 4, __FILE__, __LINE__), nullptr);  // the product overflows
}

TEST(SkeletalRuntimeMemory, ReadFile) {
    // A value no read can give, which shows that a failed read leaves the length untouched.
    int32_t length = -7;
    EXPECT_EQ(SkeletalRuntime_ReadFile("/nonexistent/file", &length), nullptr);
    EXPECT_EQ(length, -7);
    // mkstemp writes the final name into this array, so it cannot be a pointer to a literal.
    char path[] = "/tmp/skeleton_read_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    char* empty = SkeletalRuntime_ReadFile(path, &length);
    EXPECT_EQ(length, 0);
    SKEL_FREE(empty);
    FILE* f = fopen(path, "wb");
    fputs("abc", f);
    fclose(f);
    char* text = SkeletalRuntime_ReadFile(path, &length);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(length, 3);
    // Compared over the returned length, so the check does not rely on a closing zero.
    EXPECT_EQ(memcmp(text, "abc", 3), 0);
    SKEL_FREE(text);
    unlink(path);
}

}  // namespace
