/*
 * Draws a small two-frame sprite on the offscreen device and checks placement, frame wrapping,
 * transforms, blending and culling. The fixture writes the frames into a game data file and loads
 * it, so the sprite comes out of the chunk loader and not from hand-filled fields. Results are
 * read back as single pixels or as the box around everything that is not black, so drawings are
 * separated by black clears. The culling edge cases look at the batch count instead.
 */
#include "graphics/gl/gpu_state.h"
#include "sprite/sprite_test_fixture.h"

using datafile::GameSprite;

class SpriteDrawTest : public SpriteDeviceTest {
protected:
    void SetUp() override {
        SpriteDeviceTest::SetUp();
        datafile::GameDataWriter w;
        // Two 4 x 2 frames: red with a blue right half on frame 0, green on frame 1.
        std::vector<uint32_t> f0 = Fill(4, 2, kRed);
        for (int y = 0; y < 2; ++y) f0[y * 4 + 2] = f0[y * 4 + 3] = kBlue;
        GameSprite s;
        s.name = "spr_two";
        s.width = 4;
        s.height = 2;
        // With the origin at (1, 1), an unscaled draw at (x, y) covers x - 1 to x + 2 and y - 1 to
        // y: at (10, 20) that is 9 to 12 and 19 to 20.
        s.xOrigin = 1;
        s.yOrigin = 1;
        s.frames = {w.addImage(4, 2, f0), w.addImage(4, 2, Fill(4, 2, kGreen))};
        w.addSprite(s);
        ASSERT_TRUE(Load(w)) << log;
        sprite = Sprite_Data(0);
        ASSERT_NE(sprite, nullptr);
        DrawClear(kBlack);
    }
    CSprite* sprite = nullptr;
};

TEST_F(SpriteDrawTest, FramePositionAndOrigin) {
    sprite->Draw(0, 0xFFFFFF, 10, 20, 1, 1, 0, 1);
    auto s = Screen();
    auto c = Cover(s, kBlack);
    EXPECT_EQ(c.left, 9);
    EXPECT_EQ(c.top, 19);
    EXPECT_EQ(c.right, 12);
    EXPECT_EQ(c.bottom, 20);
    EXPECT_EQ(At(s, 9, 19), kRed);
    EXPECT_EQ(At(s, 12, 20), kBlue);
}

TEST_F(SpriteDrawTest, FrameIndicesWrapBothWays) {
    // With two frames, -1 and 3 both mean frame 1. A plain C++ remainder would leave -1 negative,
    // so the wrap has to correct the sign.
    for (int frame : {-1, 3, 1}) {
        DrawClear(kBlack);
        sprite->Draw(frame, 0xFFFFFF, 10, 20, 1, 1, 0, 1);
        auto s = Screen();
        EXPECT_EQ(At(s, 9, 19), kGreen) << frame;
    }
    DrawClear(kBlack);
    sprite->DrawSimple(-2, 30, 30);
    EXPECT_EQ(At(Screen(), 29, 29), kRed);
}

TEST_F(SpriteDrawTest, ScaleRotationBlendAndAlpha) {
    // The origin scales too: left is 20 - 1 * 2 = 18 and top is 20 - 1 * 3 = 17, and the 8 x 6
    // result ends at 25 and 22.
    sprite->Draw(0, 0xFFFFFF, 20, 20, 2, 3, 0, 1);
    auto c = Cover(Screen(), kBlack);
    EXPECT_EQ(c.left, 18);
    EXPECT_EQ(c.top, 17);
    EXPECT_EQ(c.right, 25);
    EXPECT_EQ(c.bottom, 22);

    // 90 degrees counter-clockwise: the 4-wide strip stands up, its right half on top.
    DrawClear(kBlack);
    sprite->Draw(0, 0xFFFFFF, 20, 20, 1, 1, 90, 1);
    auto s = Screen();
    c = Cover(s, kBlack);
    EXPECT_EQ(c.right - c.left + 1, 2);
    EXPECT_EQ(c.bottom - c.top + 1, 4);
    EXPECT_EQ(At(s, c.left, c.top), kBlue);
    EXPECT_EQ(At(s, c.left, c.bottom), kRed);

    // Blend colour multiplies; alpha mixes with what is below.
    DrawClear(kBlack);
    sprite->Draw(1, 0x0000FF, 10, 10, 1, 1, 0, 1);   // green x red = black
    // Half of green's 255 is 127.5, so the check below allows a difference of 2 around 0x80.
    sprite->Draw(1, 0xFFFFFF, 30, 10, 1, 1, 0, 0.5f);
    s = Screen();
    EXPECT_EQ(At(s, 9, 9), kBlack);
    EXPECT_TRUE(Near(At(s, 29, 9) & 0xFFFFFFu, 0x008000u, 2)) << std::hex << At(s, 29, 9);
}

TEST_F(SpriteDrawTest, BlendModeAddsColours) {
    sprite->Draw(0, 0xFFFFFF, 10, 10, 1, 1, 0, 1);
    SetBlendMode(1);  // additive
    sprite->Draw(1, 0xFFFFFF, 10, 10, 1, 1, 0, 1);
    SetBlendMode(0);
    EXPECT_EQ(At(Screen(), 9, 9), 0xFF00FFFFu);  // red + green
}

TEST_F(SpriteDrawTest, SpritesOutsideTheCullingRectangleAreSkipped) {
    sprite->Draw(0, 0xFFFFFF, -50, 10, 1, 1, 0, 1);
    sprite->DrawSimple(0, 200, 10);
    EXPECT_EQ(Cover(Screen(), kBlack).count, 0);
}

TEST_F(SpriteDrawTest, CullingTestIsStrictlyBeyondTheRadius) {
    // Cull radius 4 (corner (4, 2) from origin (1, 1): ceil(sqrt(10))); the culling rectangle starts at 0.
    ASSERT_EQ(sprite->m_cullRadius, 4);
    struct Case {
        float x;
        float scale;
        bool drawn;
    };
    // The radius grows with the size of the scale, whatever its sign: at scale 2 or -2 it is 8, so
    // -8 is still drawn and -9 is not.
    const Case cases[] = {{-4, 1, true}, {-5, 1, false}, {-8, 2, true}, {-9, 2, false}, {-8, -2, true}};
    for (const Case& c : cases) {
        GR_ResetBatch();
        sprite->Draw(0, 0xFFFFFF, c.x, 10, c.scale, 1, 0, 1);
        // Pixels could not decide this: at x = -4 the sprite covers columns -5 to -2, wholly off
        // the screen, yet it must still be submitted.
        EXPECT_EQ(GR_BatchCount() > 0, c.drawn) << c.x << " scale " << c.scale;
    }
    // With 3D mode on draw_sprite_ext never culls, draw_sprite still does.
    Set3DMode(true);
    GR_ResetBatch();
    sprite->Draw(0, 0xFFFFFF, -100, 10, 1, 1, 0, 1);
    EXPECT_GT(GR_BatchCount(), 0);
    GR_ResetBatch();
    sprite->DrawSimple(0, -100, 10);
    EXPECT_EQ(GR_BatchCount(), 0);
    Set3DMode(false);
}

TEST_F(SpriteDrawTest, StretchedPartAndNothingForEmptySizes) {
    // Stretched drawing ignores the origin: the box starts at 5 itself and ends at 5 + 8 - 1 = 12
    // and 5 + 4 - 1 = 8.
    sprite->DrawStretched(0, 0xFFFFFF, 5, 5, 8, 4, 1);
    auto c = Cover(Screen(), kBlack);
    EXPECT_EQ(c.left, 5);
    EXPECT_EQ(c.right, 12);
    EXPECT_EQ(c.bottom, 8);
    DrawClear(kBlack);
    sprite->DrawStretched(0, 0xFFFFFF, 5, 5, 0, 4, 1);
    sprite->DrawStretched(0, 0xFFFFFF, 5, 5, 4, -1, 1);
    EXPECT_EQ(Cover(Screen(), kBlack).count, 0);
    // The part starting at column 2 is the blue half, and its corner lands on (40, 40) with no
    // origin shift.
    sprite->DrawPart(0, 0xFFFFFF, 2, 0, 2, 2, 40, 40, 1, 1, 1);
    auto s = Screen();
    c = Cover(s, kBlack);
    EXPECT_EQ(c.count, 4);
    EXPECT_EQ(At(s, 40, 40), kBlue);
}

TEST_F(SpriteDrawTest, TextureHandleIsTheFramesPageEntry) {
    // Frame -1 wraps to the last frame here as well, hence entry 1.
    const ZRTPageEntry* e = TextureHandleToPageEntry(sprite->GetTexture(-1));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e, sprite->m_ppTPE[1]);
    EXPECT_TRUE(TexturePageEntryValid(e));
}
