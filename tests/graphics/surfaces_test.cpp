/*
 * Exercises surfaces on a live device: it creates them, makes them the drawing target, draws, and
 * reads the pixels back to compare exact words. The fixture starts every test with an empty
 * surface module on top of the texture device. A set of target slot 0 pushes onto a stack shared
 * by the whole module, and a reset takes the entry off, so the tests watch the stack size as well
 * as the pixels. Drawing is batched, so it is flushed while its target is still set.
 */
#include <vector>

#include "graphics/surfaces.h"
#include "graphics/texture_test_fixture.h"
#include "value/buffer/buffer_graphics_links.h"

namespace {

// Red sits in the low byte and alpha in the high one, so 0xFF0000FF is opaque red and 0xFFFF0000
// opaque blue.
constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kBlue = 0xFFFF0000u;

class SurfacesTest : public TextureDeviceTest {
protected:
    void SetUp() override
    {
        // The device comes up before any surface call and goes down after the last one in
        // TearDown. The reset makes ids start at 0, which the id test relies on.
        TextureDeviceTest::SetUp();
        Surfaces_ResetForTests();
        Surfaces_Install();
        Surfaces_LinkBuffers(g_BufferGraphicsLinks);
    }
    void TearDown() override
    {
        // A failed ASSERT can leave a test with targets still set. They are taken off before the
        // surfaces are freed.
        DeviceConsoleCapture quiet;
        while (SurfaceStackWords() > 0) SurfaceResetTarget();
        SurfaceFreeAll();
        Surfaces_ResetForTests();
        TextureDeviceTest::TearDown();
    }

    // The surface's pixels, rows from the top, one 0xAABBGGRR word a pixel.
    static std::vector<uint32_t> Read(int id, int x, int y, int w, int h)
    {
        DeviceConsoleCapture quiet;
        // The buffer belongs to the caller and is released with MM_FREE. A null result becomes an
        // empty vector, which is how the tests recognise a refused rectangle.
        uint8_t* p = SurfaceReadPixelsClipped(id, x, y, w, h);
        std::vector<uint32_t> out;
        if (p == nullptr) return out;
        out.resize(static_cast<size_t>(w) * h);
        std::memcpy(out.data(), p, out.size() * 4);
        MM_FREE(p);
        return out;
    }

    // Fills the surface with one colour and its top-left quarter with another.
    static void Paint(int id, uint32_t fill, uint32_t corner)
    {
        // A failing ASSERT here leaves only Paint, not the calling test, so the pixel checks of
        // the caller still run.
        ASSERT_TRUE(SurfaceSetTarget(0, id));
        DrawClear(fill);
        DrawSetColour(corner & 0xFFFFFF);
        // The right and bottom edges are inclusive, hence the - 1: for a 16 x 8 surface the
        // corners are 0,0 and 7,3, which covers 8 x 4 pixels.
        DrawRectangle(0, 0, SurfaceGetWidth(id) / 2.0f - 1, SurfaceGetHeight(id) / 2.0f - 1, false);
        GR_FlushBatch();
        ASSERT_TRUE(SurfaceResetTarget());
    }
};

TEST_F(SurfacesTest, IdsCountUpAndAreNeverReused)
{
    EXPECT_EQ(SurfaceCreate(8, 8, -1), 0);
    SurfaceFree(0, false);
    EXPECT_FALSE(SurfaceExists(0));
    EXPECT_EQ(SurfaceCreate(8, 8, -1), 1);
    EXPECT_EQ(SurfaceCreate(8, 8, -1), 2);
}

TEST_F(SurfacesTest, UnusableSizesMakeNoRecord)
{
    const int limit = GR_GetDeviceCaps().maxTextureSize;
    // One case for each way to fail: a negative width, a negative height, one past the device's
    // limit, and a height far beyond it.
    for (auto [w, h] : {std::pair{-1, 8}, std::pair{8, -5}, std::pair{limit + 1, 8}, std::pair{8, 1 << 30}}) {
        EXPECT_EQ(SurfaceCreate(w, h, -1), -1) << w << " x " << h;
        EXPECT_EQ(SurfaceCount(), 0);
    }
}

TEST_F(SurfacesTest, DrawnPixelsReadBackTopRowFirst)
{
    const int s = SurfaceCreate(16, 8, -1);
    Paint(s, kBlue, kRed);
    std::vector<uint32_t> p = Read(s, 0, 0, 16, 8);
    ASSERT_EQ(p.size(), 16u * 8u);
    EXPECT_EQ(p[0], kRed);                   // top-left
    EXPECT_EQ(p[15], kBlue);                 // top-right
    EXPECT_EQ(p[7 * 16], kBlue);             // bottom-left
    // Drawing the surface on the window keeps it upright.
    DrawClear(0xFF000000u);
    // The surface's row 7 lands on screen row 4 + 7 = 11, so blue there and red at row 4 show that
    // nothing was flipped.
    DrawSurface(s, 10, 4);
    GR_FlushBatch();
    std::vector<uint32_t> screen = Screen();
    EXPECT_EQ(At(screen, 10, 4), kRed);
    EXPECT_EQ(At(screen, 10, 4 + 7), kBlue);
}

TEST_F(SurfacesTest, ReadingOutsideFillsTransparentBlack)
{
    const int s = SurfaceCreate(10, 10, -1);
    Paint(s, kRed, kRed);
    // Column i of the result is surface column i - 5: columns 0 to 4 lie left of the surface and
    // column 5 is its first.
    std::vector<uint32_t> p = Read(s, -5, 0, 10, 10);
    ASSERT_EQ(p.size(), 100u);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(p[y * 10 + x], x < 5 ? 0u : kRed) << x << "," << y;
    // Nothing at all for empty or overflowing rectangles.
    EXPECT_TRUE(Read(s, 0, 0, 0, 5).empty());
    EXPECT_TRUE(Read(s, 0, 0, 5, -1).empty());
    EXPECT_TRUE(Read(s, 0, 0, 1 << 30, 1 << 30).empty());
}

TEST_F(SurfacesTest, TargetSlotsOutsideRangeFail)
{
    const int s = SurfaceCreate(8, 8, -1);
    // Slots 0 to 3 are the valid ones. A refused slot or an unknown id must leave the stack
    // untouched.
    for (int slot : {-1, 4, 100}) EXPECT_FALSE(SurfaceSetTarget(slot, s)) << slot;
    EXPECT_FALSE(SurfaceSetTarget(0, 99));
    EXPECT_EQ(SurfaceStackWords(), 0);
}

TEST_F(SurfacesTest, ThirtySixNestedTargetsAndNoMore)
{
    std::vector<int> ids;
    // The widths run from 4 to 40, so the target's width alone tells which surface is bound while
    // the stack unwinds.
    for (int i = 0; i < 37; ++i) ids.push_back(SurfaceCreate(4 + i, 4, -1));
    int vp[4];
    GetViewPort(&vp[0], &vp[1], &vp[2], &vp[3]);
    for (int i = 0; i < 36; ++i) ASSERT_TRUE(SurfaceSetTarget(0, ids[i])) << i;
    // The refused 37th set must leave the 36th surface as the target.
    EXPECT_FALSE(SurfaceSetTarget(0, ids[36]));
    EXPECT_EQ(SurfaceGetTarget(0), ids[35]);
    for (int i = 35; i >= 0; --i) {
        EXPECT_EQ(SurfaceGetTarget(0), ids[i]);
        int w, h;
        GR_RenderTarget_GetSize(&w, &h);
        EXPECT_EQ(w, 4 + i);
        ASSERT_TRUE(SurfaceResetTarget());
    }
    int after[4];
    GetViewPort(&after[0], &after[1], &after[2], &after[3]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(after[i], vp[i]);
    EXPECT_EQ(SurfaceGetTarget(0), -1);
    EXPECT_FLOAT_EQ(GR_GetRenderTargetFlip(), 1.0f);
    EXPECT_FALSE(SurfaceResetTarget());
}

TEST_F(SurfacesTest, SettingTheCurrentTargetAgainPushesAnEntry)
{
    const int s = SurfaceCreate(8, 8, -1);
    ASSERT_TRUE(SurfaceSetTarget(0, s));
    // The surface stack grows to two entries, but the framebuffer stack below it stays as deep as
    // it was. The inner reset therefore must not unbind the surface.
    const int depth = GR_RenderTarget_Depth();
    ASSERT_TRUE(SurfaceSetTarget(0, s));
    EXPECT_EQ(SurfaceStackWords(), 2 * SURFACE_STACK_ENTRY_WORDS);
    EXPECT_EQ(GR_RenderTarget_Depth(), depth);
    ASSERT_TRUE(SurfaceResetTarget());
    EXPECT_EQ(SurfaceGetTarget(0), s);
    EXPECT_EQ(GR_RenderTarget_Depth(), depth);
    ASSERT_TRUE(SurfaceResetTarget());
    EXPECT_EQ(SurfaceGetTarget(0), -1);
}

TEST_F(SurfacesTest, CopyIsUnblendedAndWorksIntoItself)
{
    const int src = SurfaceCreate(8, 8, -1), dst = SurfaceCreate(8, 8, -1);
    // Half-transparent green in the source, opaque blue under it in the destination.
    ASSERT_TRUE(SurfaceSetTarget(0, src));
    // Blending would mix this alpha of 0x80 with the blue below. Finding the exact word 0x8000FF00
    // afterwards shows that the copy replaced the pixels.
    DrawClear(0x8000FF00u);
    ASSERT_TRUE(SurfaceResetTarget());
    Paint(dst, kBlue, kBlue);
    // Set to a known value first, so that the read after the copy shows whether it was put back.
    GPUSetState(&g_GPUState, 12, 1);
    ASSERT_TRUE(SurfaceCopyRegion(dst, 2, 2, src, 0, 0, 4, 4));
    std::vector<uint32_t> p = Read(dst, 0, 0, 8, 8);
    EXPECT_EQ(p[2 * 8 + 2], 0x8000FF00u);
    EXPECT_EQ(p[0], kBlue);
    EXPECT_EQ(GPUGetState(&g_GPUState, 12), 1u) << "the copy restores the render state";
    // Into itself: the top-left quarter (red) copied onto the bottom-right.
    const int s = SurfaceCreate(8, 8, -1);
    Paint(s, kBlue, kRed);
    ASSERT_TRUE(SurfaceCopyRegion(s, 4, 4, s, 0, 0, 4, 4));
    p = Read(s, 0, 0, 8, 8);
    EXPECT_EQ(p[5 * 8 + 5], kRed);
    EXPECT_EQ(p[0], kRed);
    EXPECT_EQ(p[7], kBlue);
    // A part far larger than the surface copies what lands in it (it made a
    // temporary surface as large: 20 seconds and 2 GB for a 16000-pixel part
    // of a 64-pixel surface, nothing at all past the largest texture).
    Paint(s, kBlue, kRed);
    // Only source pixels 0 to 3 land inside, at 4 to 7: pixel 7,7 takes the red 3,3, while 7,0
    // lies outside the destination and stays blue.
    ASSERT_TRUE(SurfaceCopyRegion(s, 4, 4, s, 0, 0, 100000, 100000));
    p = Read(s, 0, 0, 8, 8);
    EXPECT_EQ(p[7 * 8 + 7], kRed);
    EXPECT_EQ(p[5 * 8 + 5], kRed);
    EXPECT_EQ(p[7], kBlue);
    Paint(s, kBlue, kRed);
    // With an offset of -4, pixel 0,0 takes source pixel 4,4, which is blue.
    ASSERT_TRUE(SurfaceCopyRegion(s, -4, -4, s, 0, 0, 100000, 100000));
    EXPECT_EQ(Read(s, 0, 0, 1, 1), std::vector<uint32_t>{kBlue});
    EXPECT_EQ(SurfaceCount(), 3) << "the temporary surface is gone again";
}

TEST_F(SurfacesTest, ResizeKeepsTheIdAndTheApplicationSurfaceIsGuarded)
{
    const int s = SurfaceCreate(8, 8, -1);
    ASSERT_TRUE(SurfaceResize(s, 20, 10));
    EXPECT_EQ(SurfaceGetWidth(s), 20);
    EXPECT_EQ(SurfaceGetHeight(s), 10);
    EXPECT_FALSE(SurfaceResize(s, -3, 10));
    EXPECT_FALSE(SurfaceExists(s)) << "a resize that cannot make its texture drops the surface";

    const int app = SurfaceCreate(32, 24, -1);
    Surface_SetAppId(app);
    Surface_SetAppSize(32, 24);
    // Without the second argument set, freeing the application surface does nothing. Only the
    // forced call below removes it.
    SurfaceFree(app, false);
    EXPECT_TRUE(SurfaceExists(app));
    EXPECT_EQ(SurfaceGetWidth(app), 32);
    SurfaceFree(app, true);
    EXPECT_FALSE(SurfaceExists(app));
    SurfaceFreeAll();
    EXPECT_EQ(Surface_AppId(), SURFACE_APP_NONE);
}

// Resizing the surface the game draws into leaves it the target: the
// drawing that follows lands in it and its reset balances the set (the
// drawing went to the screen and the reset found nothing to take off).
TEST_F(SurfacesTest, ResizingTheTargetKeepsItTheTarget)
{
    const int outer = SurfaceCreate(8, 8, -1), s = SurfaceCreate(8, 8, -1);
    Paint(outer, kBlue, kBlue);
    ASSERT_TRUE(SurfaceSetTarget(0, outer));
    ASSERT_TRUE(SurfaceSetTarget(0, s));
    // Pixel 19,9 exists only at the new size, so red there shows that the clear reached the
    // resized surface.
    ASSERT_TRUE(SurfaceResize(s, 20, 10));
    EXPECT_EQ(SurfaceGetTarget(0), s);
    DrawClear(kRed);
    GR_FlushBatch();
    EXPECT_TRUE(SurfaceResetTarget());
    EXPECT_EQ(SurfaceGetTarget(0), outer);
    EXPECT_TRUE(SurfaceResetTarget());
    EXPECT_EQ(SurfaceStackWords(), 0);
    EXPECT_EQ(Read(s, 19, 9, 1, 1), std::vector<uint32_t>{kRed});
    EXPECT_EQ(Read(outer, 0, 0, 1, 1), std::vector<uint32_t>{kBlue});
}

TEST_F(SurfacesTest, FreeingTheTargetResetsIt)
{
    const int s = SurfaceCreate(8, 8, -1);
    ASSERT_TRUE(SurfaceSetTarget(0, s));
    // Freeing takes the entry off the stack itself, so no reset follows.
    SurfaceFree(s, false);
    EXPECT_EQ(SurfaceStackWords(), 0);
    EXPECT_EQ(SurfaceGetTarget(0), -1);
    EXPECT_FLOAT_EQ(GR_GetRenderTargetFlip(), 1.0f);
}

}  // namespace
