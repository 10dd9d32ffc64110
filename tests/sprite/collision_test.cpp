#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/gl/vertex_batch.h"
#include "graphics/texture_table.h"
#include "sprite/sprite_test_fixture.h"

namespace {

// RGBA pixels of a frame drawn from text rows: '#' opaque, '.' transparent.
std::vector<uint32_t> Frame(const std::vector<const char*>& rows) {
    std::vector<uint32_t> p;
    for (const char* r : rows)
        for (const char* c = r; *c; ++c) p.push_back(*c == '#' ? 0xFF00FF00u : 0x00000000u);
    return p;
}

const uint8_t* Bytes(const std::vector<uint32_t>& p) { return reinterpret_cast<const uint8_t*>(p.data()); }

}  // namespace

class CollisionTest : public SpriteDeviceTest {};

TEST_F(CollisionTest, AutomaticBoxAndMasksFromHandMadeFrames) {
    // Two 5 x 4 frames side by side.
    auto p = Frame({"..........",
                    "..#.......",
                    ".##.....#.",
                    "........#."});
    CSprite s;
    s.LoadFromPixels(Bytes(p), 10, 4, 2, true, true, false, 0, 0, true);
    EXPECT_EQ(s.m_numb, 2);
    EXPECT_EQ(s.m_width, 5);
    // Frame 0 covers (1..2, 1..2), frame 1 (3, 2..3).
    EXPECT_EQ(s.m_bbox.left, 1);
    EXPECT_EQ(s.m_bbox.top, 1);
    EXPECT_EQ(s.m_bbox.right, 3);
    EXPECT_EQ(s.m_bbox.bottom, 3);
    ASSERT_TRUE(s.m_maskLoaded);
    // Point tests at an instance at (100, 50): frame pixel (2, 1) of frame 0 is set, (3, 1) is not.
    EXPECT_TRUE(s.PreciseCollisionPoint(0, 100, 50, 102, 1, 1, 0, 51));
    EXPECT_FALSE(s.PreciseCollisionPoint(0, 100, 50, 103, 1, 1, 0, 51));
    EXPECT_TRUE(s.PreciseCollisionPoint(1, 100, 50, 103, 1, 1, 0, 53));
    EXPECT_TRUE(s.PreciseCollisionPoint(-1, 100, 50, 103, 1, 1, 0, 53));  // frames wrap
    EXPECT_FALSE(s.PreciseCollisionPoint(0, 100, 50, 99, 1, 1, 0, 51));   // outside the frame
    // Scaled by 2: room (104, 52) is frame (2, 1).
    EXPECT_TRUE(s.PreciseCollisionPoint(0, 100, 50, 104, 2, 2, 0, 52));
    // Rotated 180 degrees about the origin: frame (2, 1) lies at room (97, 48).
    EXPECT_TRUE(s.PreciseCollisionPoint(0, 100, 50, 97, 1, 1, 180, 48));
}

TEST_F(CollisionTest, RectangleLineEllipseAndSprite) {
    auto p = Frame({"#...",
                    "....",
                    "....",
                    "...#"});
    CSprite s;
    s.LoadFromPixels(Bytes(p), 4, 4, 1, true, true, false, 0, 0, true);
    const tagZRRECT box{10, 10, 13, 13};
    EXPECT_TRUE(s.PreciseCollisionRectangle(0, box, 10, 10, tagZRRECT{13, 13, 20, 20}, 1, 1, 0));
    EXPECT_FALSE(s.PreciseCollisionRectangle(0, box, 10, 10, tagZRRECT{11, 11, 12, 12}, 1, 1, 0));
    EXPECT_FALSE(s.PreciseCollisionRectangle(0, box, 10, 10, tagZRRECT{20, 20, 30, 30}, 1, 1, 0));
    // A horizontal line hits the same from either end.
    EXPECT_TRUE(s.PreciseCollisionLine(0, box, 10, 10, 0, 1, 1, 0, 13, 13, 13));
    EXPECT_TRUE(s.PreciseCollisionLine(0, box, 10, 10, 13, 1, 1, 0, 13, 0, 13));
    EXPECT_FALSE(s.PreciseCollisionLine(0, box, 10, 10, 0, 1, 1, 0, 12, 20, 12));
    // The diagonal passes through both corners.
    EXPECT_TRUE(s.PreciseCollisionLine(0, box, 10, 10, 5, 1, 1, 0, 5, 20, 20));
    EXPECT_TRUE(s.PreciseCollisionEllipse(0, box, 10, 10, tagZRRECT{8, 8, 12, 12}, 1, 1, 0));
    EXPECT_FALSE(s.PreciseCollisionEllipse(0, box, 10, 10, tagZRRECT{11, 9, 13, 11}, 1, 1, 0));

    CSprite dot;
    auto one = Frame({"#"});
    dot.LoadFromPixels(Bytes(one), 1, 1, 1, true, true, false, 0, 0, true);
    EXPECT_TRUE(s.PreciseCollisionSprite(0, box, 10, 10, &dot, 1, 1, 0, 1, 1, 0, 0, tagZRRECT{13, 13, 13, 13}, 13, 13));
    EXPECT_FALSE(s.PreciseCollisionSprite(0, box, 10, 10, &dot, 1, 1, 0, 1, 1, 0, 0, tagZRRECT{12, 13, 12, 13}, 12, 13));
    EXPECT_FALSE(s.PreciseCollisionSprite(0, box, 10, 10, nullptr, 1, 1, 0, 1, 1, 0, 0, box, 10, 10));
}

TEST_F(CollisionTest, CollisionMaskShapesAndModes) {
    auto p = Frame({".....#.",
                    ".......",
                    ".......",
                    ".#....."});
    // Two frames: frame 0 as drawn, frame 1 empty.
    std::vector<uint32_t> two;
    for (int y = 0; y < 4; ++y) {
        two.insert(two.end(), p.begin() + y * 7, p.begin() + y * 7 + 7);
        two.insert(two.end(), 7, 0u);
    }
    CSprite s;
    s.LoadFromPixels(Bytes(two), 14, 4, 2, true, true, false, 0, 0, true);
    s.CollisionMask(false, 0, tagZRRECT{}, 0, 0);
    EXPECT_EQ(s.m_bbox.left, 1);
    EXPECT_EQ(s.m_bbox.right, 5);
    EXPECT_EQ(s.m_bbox.top, 0);
    EXPECT_EQ(s.m_bbox.bottom, 3);
    // Without separate masks frame 1 holds frame 0's pixels too.
    EXPECT_EQ(s.m_masks[1].bytes[5], 1);
    s.CollisionMask(true, 0, tagZRRECT{}, 0, 0);
    EXPECT_EQ(s.m_masks[1].bytes[5], 0);

    // Manual boxes are clamped into the frame; the rectangle fills it.
    s.CollisionMask(true, 2, tagZRRECT{-5, 1, 99, 2}, 1, 0);
    EXPECT_EQ(s.m_bbox.left, 0);
    EXPECT_EQ(s.m_bbox.right, 6);
    int set = 0;
    for (int i = 0; i < 28; ++i) set += s.m_masks[0].bytes[i];
    EXPECT_EQ(set, 14);

    // A one-pixel-wide diamond and ellipse still fill the centre column.
    for (int shape : {2, 3}) {
        s.CollisionMask(true, 2, tagZRRECT{3, 0, 3, 2}, shape, 0);
        for (int y = 0; y < 3; ++y) EXPECT_EQ(s.m_masks[0].bytes[y * 7 + 3], 1) << shape << " row " << y;
        EXPECT_EQ(s.m_masks[0].bytes[2], 0);
    }
}

// The automatic box crops a run-time sprite's own page entries to each
// frame's pixels of non-zero alpha, from the whole frame every time, and the
// sprite draws where it did. A frame without such pixels keeps a 1 x 1
// target at 0, 0 and draws nothing.
TEST_F(CollisionTest, AutomaticMaskCropsOwnPageEntriesToTheOpaqueArea) {
    // Two 6 x 5 frames side by side: a 2 x 3 block at (3, 1), then nothing.
    auto p = Frame({"............",
                    "...##.......",
                    "...##.......",
                    "...##.......",
                    "............"});
    CSprite s;
    s.LoadFromPixels(Bytes(p), 12, 5, 2, true, true, false, 0, 0, true);
    ASSERT_TRUE(s.m_ownsPageEntries);
    DrawClear(kBlack);
    s.Draw(0, 0xFFFFFF, 10, 10, 1, 1, 0, 1);
    GR_FlushBatch();
    const std::vector<uint32_t> whole = Screen();
    ASSERT_EQ(At(whole, 13, 11), 0xFF00FF00u);

    for (int pass = 0; pass < 2; ++pass) {
        s.CollisionMask(true, 0, tagZRRECT{}, 0, 0);
        const ZRTPageEntry* e = s.m_ppTPE[0];
        EXPECT_EQ(e->x, 3);
        EXPECT_EQ(e->y, 1);
        EXPECT_EQ(e->width, 2);
        EXPECT_EQ(e->height, 3);
        EXPECT_EQ(e->xOffset, 3);
        EXPECT_EQ(e->yOffset, 1);
        EXPECT_EQ(e->cropWidth, 2);
        EXPECT_EQ(e->cropHeight, 3);
        EXPECT_EQ(e->originalWidth, 6);
        const ZRTPageEntry* empty = s.m_ppTPE[1];
        EXPECT_EQ(empty->xOffset, 0);
        EXPECT_EQ(empty->yOffset, 0);
        EXPECT_EQ(empty->cropWidth, 1);
        EXPECT_EQ(empty->cropHeight, 1);
    }
    DrawClear(kBlack);
    s.Draw(0, 0xFFFFFF, 10, 10, 1, 1, 0, 1);
    GR_FlushBatch();
    EXPECT_EQ(Screen(), whole);
    DrawClear(kBlack);
    s.Draw(1, 0xFFFFFF, 10, 10, 1, 1, 0, 1);
    GR_FlushBatch();
    EXPECT_EQ(Cover(Screen(), kBlack).count, 0);
}

TEST_F(CollisionTest, MasksStoredInTheDataFile) {
    datafile::GameDataWriter w;
    datafile::GameSprite a;
    a.name = "spr_masked";
    a.width = 9;  // rows of two bytes
    a.height = 2;
    a.collisionKind = 1;
    int img = w.addImage(9, 2, Fill(9, 2, kWhite));
    a.frames = {img, img, img};
    std::vector<uint8_t> mask(18, 0);
    mask[8] = 1;       // (8, 0): the ninth bit of row 0
    mask[9 + 0] = 1;   // (0, 1)
    a.masks = {mask};  // one mask for three frames
    w.addSprite(a);
    datafile::GameSprite b = a;
    b.name = "spr_unmasked";
    b.masks.clear();
    w.addSprite(b);
    ASSERT_TRUE(Load(w)) << log;
    CSprite* s = Sprite_Data(0);
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_TRUE(s->PreciseCollisionPoint(frame, 0, 0, 8, 1, 1, 0, 0)) << frame;
        EXPECT_TRUE(s->PreciseCollisionPoint(frame, 0, 0, 0, 1, 1, 0, 1)) << frame;
        EXPECT_FALSE(s->PreciseCollisionPoint(frame, 0, 0, 7, 1, 1, 0, 0)) << frame;
    }
    EXPECT_FALSE(s->m_maskPerFrame);
    // A precise sprite without stored masks collides like its box.
    EXPECT_TRUE(Sprite_Data(1)->PreciseCollisionPoint(0, 0, 0, 4, 1, 1, 0, 1));
    // Cull radius: the farthest corner from the origin (0, 0) is (9, 2): ceil(sqrt(85)) = 10.
    EXPECT_EQ(s->m_cullRadius, 10);
}

// Origins from the data file may lie anywhere: the radius saturates instead
// of overflowing the integer it is kept in.
TEST_F(CollisionTest, CullRadiusOfExtremeOriginsSaturates) {
    struct Case {
        int32_t xOrigin, yOrigin, radius;
    };
    const Case cases[] = {
        {0, 0, 6},  // farthest corner (4, 4): ceil(sqrt(32))
        {INT32_MIN, 0, INT32_MAX},
        {0, INT32_MIN, INT32_MAX},
        {INT32_MAX, INT32_MIN, INT32_MAX},
        {-1518500250, 0, 1518500254},  // still fits
    };
    datafile::GameDataWriter w;
    const int img = w.addImage(4, 4, Fill(4, 4, kWhite));
    for (const Case& c : cases) {
        datafile::GameSprite s;
        s.name = "spr_" + std::to_string(&c - cases);
        s.width = s.height = 4;
        s.xOrigin = c.xOrigin;
        s.yOrigin = c.yOrigin;
        s.frames = {img};
        w.addSprite(s);
    }
    ASSERT_TRUE(Load(w)) << log;
    for (const Case& c : cases) {
        const CSprite* s = Sprite_Data(static_cast<int>(&c - cases));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->m_cullRadius, c.radius) << c.xOrigin << ", " << c.yOrigin;
    }
}
