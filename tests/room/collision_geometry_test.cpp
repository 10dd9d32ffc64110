// Instance geometry: bounding boxes under rotation, negative and zero scale
// and both rounding rules, the point, rectangle, ellipse and line tests,
// rotated rectangles and segments, precise masks, and values far beyond the
// 32-bit range or not numbers at all.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "room/collision/collision_shapes.h"
#include "room/collision/collision_tree.h"
#include "runner/options.h"
#include "sprite/sprite.h"
#include "world/instance/instance_links.h"
#include "room/collision_test_support.h"

namespace {

using collision_test::AddSprite;
using collision_test::Kind;
using collision_test::Square;
using collision_test::SpriteSpec;

class GeometryTest : public ::testing::Test {
protected:
    void SetUp() override {
        Sprite_LinkInstances(g_InstanceLinks);
        square = AddSprite(Square(32));
    }
    void TearDown() override {
        instances.clear();
        Sprite_FreeAll();
        g_InstanceLinks = {};
        Options_Reset();
    }
    CInstance* Make(int sprite, float x, float y) {
        instances.emplace_back(new CInstance(100001 + static_cast<int32_t>(instances.size()), -1, false, x, y));
        CInstance* i = instances.back().get();
        i->SetSpriteIndex(sprite);
        return i;
    }
    static void Truncating(bool on) {
        if (on) {
            g_Options.flags = (g_Options.flags | OPTION_COLLISION_TREE) & ~OPTION_ROUND_BOXES;
        } else {
            g_Options.flags &= ~(OPTION_COLLISION_TREE | OPTION_ROUND_BOXES);
        }
    }
    static InstanceBBox Box(CInstance* i) {
        i->ComputeBBox(false);
        return i->i_bbox;
    }

    int square = -1;
    std::vector<std::unique_ptr<CInstance>> instances;
};

void ExpectBox(const InstanceBBox& b, int l, int t, int r, int bt) {
    EXPECT_EQ(b.left, l);
    EXPECT_EQ(b.top, t);
    EXPECT_EQ(b.right, r);
    EXPECT_EQ(b.bottom, bt);
}

TEST_F(GeometryTest, BoundingBoxesUnderScaleRotationAndBothRoundingRules) {
    // 32 x 32, box {0, 0, 31, 31}, origin (16, 16).
    struct Case {
        const char* name;
        float x, y, xscale, yscale, angle;
        bool truncate;
        int left, top, right, bottom;
    } cases[] = {
        {"plain", 100, 100, 1, 1, 0, false, 84, 84, 115, 115},
        {"mirrored", 100, 100, -1, 1, 0, false, 84, 84, 115, 115},
        {"flipped", 100, 100, 1, -1, 0, false, 84, 84, 115, 115},
        {"half pixel, nearest", 100.5f, 100, 1, 1, 0, false, 84, 84, 115, 115},
        {"half pixel, truncated", 100.5f, 100, 1, 1, 0, true, 84, 84, 115, 115},
        {"odd half, nearest", 101.5f, 100, 1, 1, 0, false, 86, 84, 117, 115},
        {"odd half, truncated", 101.5f, 100, 1, 1, 0, true, 85, 84, 116, 115},
        {"doubled", 100, 100, 2, 2, 0, false, 68, 68, 131, 131},
        {"quarter turn", 100, 100, 1, 1, 90, false, 84, 84, 115, 115},
        {"thirty degrees, nearest", 100.6f, 100, 1, 1, 30, false, 79, 78, 121, 121},
        {"thirty degrees, truncated", 100.6f, 100, 1, 1, 30, true, 78, 78, 121, 120},
        {"eighth turn", 0, 0, 1, 1, 45, false, -23, -23, 22, 22},
        {"angle not a number counts as 0", 100, 100, 1, 1, std::numeric_limits<float>::quiet_NaN(), false, 84, 84,
         115, 115},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Truncating(c.truncate);
        CInstance* i = Make(square, c.x, c.y);
        i->SetImageXScale(c.xscale);
        i->SetImageYScale(c.yscale);
        i->SetImageAngle(c.angle);
        ExpectBox(Box(i), c.left, c.top, c.right, c.bottom);
        EXPECT_FALSE(i->i_bboxdirty);
    }
}

TEST_F(GeometryTest, ZeroScaleIsAnEmptyBoxAndNoSpriteIsThePosition) {
    CInstance* flat = Make(square, 100, 100);
    flat->SetImageXScale(0);
    const InstanceBBox b = Box(flat);
    EXPECT_EQ(b.right, b.left - 1);
    EXPECT_FALSE(flat->ContainsPoint(false, static_cast<float>(b.left), 100));

    CInstance* bare = Make(-1, 10.7f, -3.7f);
    ExpectBox(Box(bare), 10, -3, 10, -3);
    EXPECT_FALSE(bare->i_precise);
    // Without a mask sprite no test meets anything.
    EXPECT_FALSE(bare->ContainsPoint(false, 10.5f, -3.5f));
}

TEST_F(GeometryTest, PointsAgainstTheBoxEdges) {
    CInstance* i = Make(square, 100, 100);  // box {84, 84, 115, 115}
    EXPECT_TRUE(i->ContainsPoint(false, 115.9f, 84));
    EXPECT_FALSE(i->ContainsPoint(false, 116, 84));
    EXPECT_FALSE(i->ContainsPoint(false, 83.99f, 90));
    EXPECT_TRUE(i->ContainsPoint(false, 84, 84));
    EXPECT_FALSE(i->ContainsPoint(false, std::numeric_limits<float>::quiet_NaN(), 90));
    i->i_marked = true;
    EXPECT_FALSE(i->ContainsPoint(false, 100, 100));
    EXPECT_FALSE(i->IntersectsRectangle(false, 0, 0, 200, 200));
}

TEST_F(GeometryTest, RectanglesInAnyCornerOrderAndEllipsesThatCollapse) {
    CInstance* i = Make(square, 100, 100);
    EXPECT_TRUE(i->IntersectsRectangle(false, 110, 110, 130, 130));
    EXPECT_TRUE(i->IntersectsRectangle(false, 130, 130, 110, 110));
    EXPECT_TRUE(i->IntersectsRectangle(false, 115.5f, 0, 200, 84));  // touches the last column
    EXPECT_FALSE(i->IntersectsRectangle(false, 116, 0, 200, 200));
    EXPECT_FALSE(i->IntersectsRectangle(false, 0, 0, 83.9f, 200));
    EXPECT_FALSE(i->IntersectsRectangle(false, 0, 0, std::numeric_limits<float>::quiet_NaN(), 200));

    // Corners of the box lie outside a circle that still crosses its middle row.
    EXPECT_TRUE(i->IntersectsEllipse(false, 60, 90, 90, 110));
    // The box corner (115, 115) lies in a circle around (120, 120) of radius 8.
    EXPECT_TRUE(i->IntersectsEllipse(false, 112, 112, 128, 128));
    EXPECT_FALSE(i->IntersectsEllipse(false, 109, 120, 140, 150));  // the corner (115, 115) is outside it
    // Two x coordinates with one nearest integer: the rectangle test decides.
    for (float y2 : {60.0f, 90.0f, 130.0f}) {
        EXPECT_EQ(i->IntersectsEllipse(false, 99.6f, 70, 100.4f, y2), i->IntersectsRectangle(false, 99.6f, 70, 100.4f, y2));
    }
}

TEST_F(GeometryTest, LinesAreClippedToTheBoxAndCrossRotatedRectangles) {
    SpriteSpec tall;
    tall.width = 11;
    tall.height = 21;
    tall.right = 10;
    tall.bottom = 20;
    tall.kind = Kind::Rotated;
    CInstance* i = Make(AddSprite(tall), 20, 0);  // box {20, 0, 30, 20}
    ExpectBox(Box(i), 20, 0, 30, 20);
    EXPECT_FALSE(i->IntersectsLine(false, 0, 10, 10, 10));
    EXPECT_TRUE(i->IntersectsLine(false, 25, -5, 25, 5));
    EXPECT_TRUE(i->IntersectsLine(false, 0, 10, 50, 10));
    EXPECT_FALSE(i->IntersectsLine(false, 0, -10, 50, -1));  // above the box all the way
    // Rotated 45 degrees about its origin, the rectangle leaves the corner of
    // its box empty: a segment through that corner misses it.
    i->SetImageAngle(45);
    const InstanceBBox b = Box(i);
    EXPECT_FALSE(i->IntersectsLine(false, static_cast<float>(b.right) - 2, static_cast<float>(b.bottom),
                                   static_cast<float>(b.right), static_cast<float>(b.bottom) - 2));
    EXPECT_TRUE(i->IntersectsLine(false, static_cast<float>(b.left), 0, static_cast<float>(b.right), 0));
}

TEST_F(GeometryTest, OrientedBoxesThatTouchAreApart) {
    auto square = [](double x, double y, double n) {
        OrientedBox b;
        const double xs[4] = {x, x + n, x + n, x}, ys[4] = {y, y, y + n, y + n};
        for (int k = 0; k < 4; ++k) {
            b.x[k] = xs[k];
            b.y[k] = ys[k];
        }
        return b;
    };
    EXPECT_TRUE(OrientedBox_Overlap(square(0, 0, 10), square(9, 9, 10)));
    EXPECT_FALSE(OrientedBox_Overlap(square(0, 0, 10), square(10, 0, 10)));  // sharing an edge
    EXPECT_FALSE(OrientedBox_Overlap(square(0, 0, 10), square(5, 5, 0)));    // a zero-length edge
    EXPECT_TRUE(OrientedBox_SegmentOverlap(square(0, 0, 10), {-5, 5, 15, 5}));
    EXPECT_FALSE(OrientedBox_SegmentOverlap(square(0, 0, 10), {-5, -5, 15, -5}));
    EXPECT_FALSE(OrientedBox_SegmentOverlap(square(0, 0, 10), {5, 16, 16, 5}));  // passes the corner
}

TEST_F(GeometryTest, InstancesOverlapByBoxRotatedRectangleAndMask) {
    // Box sprites 10 x 10 sharing only the column x = 50 overlap.
    SpriteSpec ten = Square(10);
    ten.xorigin = ten.yorigin = 0;
    const int box = AddSprite(ten);
    CInstance* a = Make(box, 41, 0);  // {41, 0, 50, 9}
    CInstance* b = Make(box, 50, 0);  // {50, 0, 59, 9}
    EXPECT_TRUE(Collision_Instance(a, b, true));
    EXPECT_FALSE(Collision_Instance(a, a, true));
    b->SetPosition(51, 0);
    EXPECT_FALSE(Collision_Instance(a, b, true));

    // Rotated rectangles whose boxes overlap but whose shapes do not.
    ten.kind = Kind::Rotated;
    ten.xorigin = ten.yorigin = 5;
    const int rotated = AddSprite(ten);
    CInstance* c = Make(rotated, 100, 100);
    CInstance* d = Make(rotated, 111, 111);
    c->SetImageAngle(45);
    d->SetImageAngle(45);
    c->ComputeBBox(false);
    d->ComputeBBox(false);
    ASSERT_GE(c->i_bbox.right, d->i_bbox.left);  // the boxes overlap ...
    EXPECT_FALSE(Collision_Instance(c, d, true));  // ... the diamonds do not
    d->SetPosition(106, 100);
    EXPECT_TRUE(Collision_Instance(c, d, true));

    // Precise discs: corners of the frames meet, the discs do not.
    SpriteSpec disc = Square(20, Kind::Precise);
    disc.mask = collision_test::Disc(20);
    const int round = AddSprite(disc);
    CInstance* e = Make(round, 200, 200);
    CInstance* f = Make(round, 217, 217);
    EXPECT_TRUE(Collision_Instance(e, f, false));  // without precise the rectangles decide
    EXPECT_FALSE(Collision_Instance(e, f, true));
    f->SetPosition(212, 200);
    EXPECT_TRUE(Collision_Instance(e, f, true));
    // Point and rectangle tests use the mask only when asked to.
    EXPECT_TRUE(e->ContainsPoint(false, 191, 191));
    EXPECT_FALSE(e->ContainsPoint(true, 191, 191));
    EXPECT_TRUE(e->ContainsPoint(true, 200, 200));
    EXPECT_FALSE(e->IntersectsRectangle(true, 190, 190, 192, 192));
    EXPECT_FALSE(e->IntersectsLine(true, 190, 192, 192, 190));

    // A mask sprite with no frames meets nothing, also without precise.
    SpriteSpec empty = Square(10);
    empty.frames = 0;
    CInstance* g = Make(AddSprite(empty), 200, 200);
    EXPECT_FALSE(Collision_Instance(g, e, false));
    EXPECT_FALSE(g->ContainsPoint(false, 200, 200));
    g->i_marked = true;
    EXPECT_FALSE(Collision_Instance(e, g, false));
}

TEST_F(GeometryTest, PositionsAndScalesBeyondTheIntegerRangeSaturate) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float huge = 1e30f;
    // A position that is not a number: an empty box nothing meets.
    CInstance* lost = Make(square, nan, 100);
    const InstanceBBox b = Box(lost);
    EXPECT_LT(b.right, b.left);
    CInstance* other = Make(square, 100, 100);
    EXPECT_FALSE(lost->ContainsPoint(false, 100, 100));
    EXPECT_FALSE(lost->IntersectsRectangle(false, -1e9f, -1e9f, 1e9f, 1e9f));
    EXPECT_FALSE(lost->IntersectsLine(false, -1e9f, 100, 1e9f, 100));
    EXPECT_FALSE(Collision_Instance(lost, other, false));
    EXPECT_FALSE(Collision_Instance(other, lost, false));

    struct Case {
        float x, xscale;
        int left, right;
    } cases[] = {
        {huge, 1, INT32_MAX, INT32_MAX - 1},
        {-huge, 1, INT32_MIN, INT32_MIN},
        {100, huge, INT32_MIN, INT32_MAX - 1},
        {100, -huge, INT32_MIN, INT32_MAX - 1},
        {3e9f, 1, INT32_MAX, INT32_MAX - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        for (bool truncate : {false, true}) {
            Truncating(truncate);
            CInstance* i = Make(square, c.x, 0);
            i->SetImageXScale(c.xscale);
            const InstanceBBox r = Box(i);
            EXPECT_EQ(r.left, c.left);
            EXPECT_EQ(r.right, c.right);
            // The shape tests run on such boxes without trouble.
            i->ContainsPoint(true, 0, 0);
            i->IntersectsLine(true, -huge, 0, huge, 0);
            i->IntersectsEllipse(true, -huge, -huge, huge, huge);
            Collision_Instance(i, other, true);
        }
    }
    Truncating(false);
    CInstance* spun = Make(square, huge, -huge);
    spun->SetImageAngle(30);
    const InstanceBBox s = Box(spun);
    EXPECT_EQ(s.left, INT32_MAX);
    EXPECT_EQ(s.top, INT32_MIN);
    EXPECT_EQ(Collision_RoundNearest(nan), 0);
    EXPECT_EQ(Collision_Floor(-0.5), -1);
    EXPECT_EQ(Collision_Truncate(-0.5), 0);
    EXPECT_EQ(Collision_RoundNearest(2.5), 2);
}

}  // namespace
