/*
 * Reads a small skeleton from JSON and checks the polygons and the enclosing box that
 * SkeletonBounds gathers from it. A test first changes the skeleton's position or attachments,
 * then calls the fixture's Update, and only then queries the bounds, because the results are a
 * snapshot of the last update. The queries come in two kinds: cheap ones against the box, and
 * exact ones against the polygons, which answer with the attachment that was hit or null.
 */
#include <gtest/gtest.h>

#include "skeleton/attachments/attachment.h"
#include "skeleton/bounds/skeleton_bounds.h"
#include "skeleton/data/skeleton_data.h"
#include "skeleton/data/slot.h"
#include "skeleton/pose/bone.h"
#include "skeleton/pose/skeleton.h"
#include "skeleton_test_support.h"

namespace {

// At setup slot "a" shows "square", "b" shows nothing, and "c" shows an attachment that is no
// bounding box, so an update collects one polygon. "small" and "large" have 3 and 6 vertices,
// fewer and more than the square's 4.
const char kBoxes[] = R"({"bones": [{"name": "root"}],
  "slots": [{"name": "a", "bone": "root", "attachment": "square"}, {"name": "b", "bone": "root"},
            {"name": "c", "bone": "root", "attachment": "head"}],
  "skins": {"default": {
    "a": {"square": {"type": "boundingbox", "vertexCount": 4, "vertices": [0, 0, 10, 0, 10, 10, 0, 10]},
          "small": {"type": "boundingbox", "vertexCount": 3, "vertices": [0, 0, 1, 0, 0, 1]},
          "large": {"type": "boundingbox", "vertexCount": 6, "vertices": [0,0, 1,0, 2,0, 2,2, 1,2, 0,2]}},
    "b": {"far": {"type": "boundingbox", "vertexCount": 3, "vertices": [100, 100, 110, 100, 100, 110]}},
    "c": {"head": {"path": "head"}}}}})";

class Bounds : public ::testing::Test {
protected:
    void SetUp() override {
        // The flag is global to the process, so it is kept here and put back in TearDown. With 0
        // the world y equals the y in the JSON, which the expected numbers rely on.
        saved = Bone_IsYDown();
        Bone_SetYDown(0);
        data = reader.Read(kBoxes);
        ASSERT_NE(data, nullptr) << reader.Error();
        skeleton = Skeleton_Create(data);
        bounds = SkeletonBounds_Create();
    }
    void TearDown() override {
        SkeletonBounds_Dispose(bounds);
        Skeleton_Dispose(skeleton);
        Bone_SetYDown(saved);
    }
    void Update() {
        // The polygons are built from the bones' world transforms, so these have to be current
        // before the bounds are gathered.
        Skeleton_UpdateWorldTransform(skeleton);
        SkeletonBounds_Update(bounds, skeleton, true);
    }
    int32_t saved = 0;
    SkeletonReader reader;
    SkeletonData* data = nullptr;
    Skeleton* skeleton = nullptr;
    SkeletonBounds* bounds = nullptr;
};

TEST_F(Bounds, PolygonsAndTheirBoxFollowTheSkeletonPosition) {
    skeleton->x = 5.0f;
    skeleton->y = -2.0f;
    Update();
    ASSERT_EQ(bounds->count, 1);
    // The square spans 0 to 10 on both axes, so moving it by (5, -2) gives 5 to 15 in x and -2 to
    // 8 in y.
    EXPECT_NEAR(bounds->minX, 5.0f, 1e-4f);
    EXPECT_NEAR(bounds->minY, -2.0f, 1e-4f);
    EXPECT_NEAR(bounds->maxX, 15.0f, 1e-4f);
    EXPECT_NEAR(bounds->maxY, 8.0f, 1e-4f);
    EXPECT_TRUE(SkeletonBounds_AabbContainsPoint(bounds, 14.9f, 7.9f));
    EXPECT_FALSE(SkeletonBounds_AabbContainsPoint(bounds, 15.1f, 8.0f));
    EXPECT_NE(SkeletonBounds_ContainsPoint(bounds, 10.0f, 3.0f), nullptr);
    EXPECT_EQ(SkeletonBounds_ContainsPoint(bounds, 16.0f, 3.0f), nullptr);
}

TEST_F(Bounds, PointsOnHorizontalLevelsOfEdgeEndsCountHalfOpen) {
    Update();
    const Polygon* square = bounds->polygons[0];
    struct Case {
        float x, y;
        bool inside;
    };
    // Of each edge the lower end is excluded and the upper one included.
    const Case cases[] = {{5, 10, true}, {5, 0, false}, {5, 5, true}, {0.5f, 5, true}, {-0.5f, 5, false},
                          {10.5f, 5, false}, {5, 10.5f, false}};
    // At y 10 both vertical sides count, one to each side of x 5, which puts the point inside. At
    // y 0 neither side counts, so the point is outside.
    for (const Case& c : cases) EXPECT_EQ(Polygon_ContainsPoint(square, c.x, c.y), c.inside) << c.x << "," << c.y;
}

TEST_F(Bounds, SegmentsHitEdgesOnly) {
    Update();
    struct Case {
        float x1, y1, x2, y2;
        bool hits;
    };
    const Case cases[] = {
        {-5, 5, 15, 5, true},   // across
        {2, 2, 8, 8, false},    // wholly inside, touching no edge
        {-5, -5, -1, -1, false},
        {5, 5, 6, 20, true},    // out through the top
        {-5, 2, 20, 8, true},   // in and out through the sides
        // Edges level with an axis are met as surely as slanted ones.
        {5, 5, 5, 20, true},
        {-5, 5, 5, 5, true},
        {10, -5, 10, 15, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SkeletonBounds_IntersectsSegment(bounds, c.x1, c.y1, c.x2, c.y2) != nullptr, c.hits)
            << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    }
    // Unlike the polygon query, the box query also accepts a segment that lies wholly inside.
    EXPECT_TRUE(SkeletonBounds_AabbIntersectsSegment(bounds, 2, 2, 8, 8));
    EXPECT_TRUE(SkeletonBounds_AabbIntersectsSegment(bounds, 5, -5, 5, 20));
    // This segment spans the box's whole height but stays left of x 0.
    EXPECT_FALSE(SkeletonBounds_AabbIntersectsSegment(bounds, -5, -5, -1, 20));
    EXPECT_FALSE(SkeletonBounds_AabbIntersectsSegment(bounds, 20, 0, 30, 10));
}

TEST_F(Bounds, NoBoundingBoxesAnswersNone) {
    Slot_SetAttachment(skeleton->slots[0], nullptr);
    Update();
    EXPECT_EQ(bounds->count, 0);
    // With nothing collected the box is inverted, so its minimum lies above its maximum.
    EXPECT_GT(bounds->minX, bounds->maxX);
    EXPECT_EQ(SkeletonBounds_ContainsPoint(bounds, 5.0f, 5.0f), nullptr);
    EXPECT_EQ(SkeletonBounds_IntersectsSegment(bounds, -5.0f, 5.0f, 15.0f, 5.0f), nullptr);
}

TEST_F(Bounds, PolygonsGrowAndAreReused) {
    Update();
    Polygon* first = bounds->polygons[0];
    Skeleton_SetAttachment(skeleton, "a", "small");
    Update();
    EXPECT_EQ(bounds->polygons[0], first);  // smaller: the same polygon
    // The count is in floats, two for each vertex: 3 vertices make 6.
    EXPECT_EQ(first->count, 6);
    Skeleton_SetAttachment(skeleton, "a", "large");
    Update();
    // The 12 floats exceed the square's 8, so the polygon may have been replaced and the old
    // pointer is not read again.
    EXPECT_NE(bounds->polygons[0], nullptr);
    EXPECT_EQ(bounds->polygons[0]->count, 12);
    EXPECT_GE(bounds->polygons[0]->capacity, 12);
    Skeleton_SetAttachment(skeleton, "b", "far");
    Update();
    ASSERT_EQ(bounds->count, 2);
    EXPECT_NEAR(bounds->maxX, 110.0f, 1e-4f);
    // The boxes and the polygons are parallel arrays: the same index belongs to the same slot's
    // attachment.
    EXPECT_EQ(SkeletonBounds_GetPolygon(bounds, bounds->boundingBoxes[1]), bounds->polygons[1]);
    SkeletonBounds other{};
    other.minX = 105.0f;
    other.maxX = 200.0f;
    other.minY = 105.0f;
    other.maxY = 200.0f;
    EXPECT_TRUE(SkeletonBounds_AabbIntersectsSkeleton(bounds, &other));
    // Both boxes now meet just at x 110, and touching is not overlapping.
    other.minX = 110.0f;
    EXPECT_FALSE(SkeletonBounds_AabbIntersectsSkeleton(bounds, &other));
}

}  // namespace
