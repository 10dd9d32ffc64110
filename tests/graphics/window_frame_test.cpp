// The view's frame: drawn into the view's render target and shown in the
// window as large as it fits with black bars, or, without a usable target,
// drawn straight into the window's back buffer; either way the end leaves
// the window's framebuffer bound whatever render targets the frame left set.
#include "graphics/texture_test_fixture.h"
#include "graphics/frame.h"
#include "graphics/gl/gl_render_target.h"
#include "graphics/gl/texture_module.h"
#include "graphics/texture_table.h"
#include "graphics/gl/window_frame.h"

namespace {

class WindowFrameTest : public TextureDeviceTest {};

constexpr uint32_t kGreenPixel = 0xFF00FF00u, kBluePixel = 0xFFFF0000u;

TEST_F(WindowFrameTest, AFrameDrawsIntoTheWindowAndEndsOnIt)
{
    // Something old in the window that a clearing frame removes.
    DrawClear(0xFF0000FFu);
    GR_FlushBatch();
    const int below = GR_WindowFrameBegin(kWidth, kHeight, nullptr, true);
    EXPECT_EQ(GR_RenderTarget_Depth(), below + 1);
    EXPECT_EQ(GR_RenderTarget_BoundFramebuffer(), 0);
    int w = 0, h = 0;
    GR_RenderTarget_GetSize(&w, &h);
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);
    EXPECT_EQ(At(Screen(), 10, 10), 0xFF000000u) << "cleared to black";
    GR_WindowFrameReady();

    DrawSetColour(0x00FF00);
    DrawRectangle(2, 2, 9, 9, false);

    // The frame leaves a render target of its own set (an unbalanced
    // surface stack): the end still returns to the window.
    int id;
    {
        DeviceConsoleCapture quiet;
        id = TextureCreateBlank(16, 8, true, 0);
    }
    ASSERT_TRUE(GR_RenderTarget_Push());
    ASSERT_TRUE(GR_RenderTarget_SetSlot(0, TextureGetGL(id)));
    GR_WindowFrameEnd(below, kWidth, kHeight, nullptr, true);
    EXPECT_EQ(GR_RenderTarget_Depth(), below);
    EXPECT_EQ(GR_RenderTarget_BoundFramebuffer(), 0);
    EXPECT_EQ(GR_GetRenderTargetFlip(), 1.0f);

    const auto s = Screen();
    EXPECT_EQ(At(s, 5, 5), 0xFF00FF00u);
    EXPECT_EQ(At(s, 20, 20), 0xFF000000u);
    TextureFree(id);
}

// A frame that is not asked to clear keeps what the window holds.
TEST_F(WindowFrameTest, WithoutClearTheWindowKeepsItsPicture)
{
    DrawClear(0xFF0000FFu);
    GR_FlushBatch();
    const int below = GR_WindowFrameBegin(kWidth, kHeight, nullptr, false);
    GR_WindowFrameReady();
    GR_WindowFrameEnd(below, kWidth, kHeight, nullptr, false);
    EXPECT_EQ(At(Screen(), 10, 10), 0xFF0000FFu);
}

// A 32 x 8 picture in the 64 x 48 window: the frame draws into the target
// (the screen's read-back reads it meanwhile), and its end shows it twice as
// large at (0, 16), black above and below.
TEST_F(WindowFrameTest, AFrameDrawsIntoTheViewsTargetAndItsEndShowsIt)
{
    GLRenderTarget target(32, 8);
    ASSERT_TRUE(target.isOk());
    EXPECT_FLOAT_EQ(target.width(), 32.0f);
    EXPECT_FLOAT_EQ(target.height(), 8.0f);
    EXPECT_FLOAT_EQ(target.aspectWbyH(), 4.0f);
    DrawClear(0xFF0000FFu);
    GR_FlushBatch();

    const int below = GR_WindowFrameBegin(kWidth, kHeight, &target, true);
    EXPECT_EQ(GR_RenderTarget_BoundFramebuffer(), static_cast<int>(target.renderBuffer()));
    int w = 0, h = 0;
    GR_RenderTarget_GetSize(&w, &h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 8);
    GR_WindowFrameReady();
    // The shell reports the picture's size as the window's.
    GR_SetRenderSize(32, 8);
    SetViewPort(0, 0, 32, 8);
    SetViewMatrices(0.0f, 0.0f, 32.0f, 8.0f, 0.0f);
    DrawClear(0xFFFF0000u);
    DrawSetColour(0x00FF00);
    DrawRectangle(2, 2, 9, 5, false);
    GR_FlushBatch();
    const auto picture = ReadBackBuffer(32, 8);
    EXPECT_EQ(picture[3 * 32 + 3], kGreenPixel);
    EXPECT_EQ(picture[6 * 32 + 20], kBluePixel);

    // An extra colour target goes with surfaces only, never with the
    // picture.
    int id;
    {
        DeviceConsoleCapture quiet;
        id = TextureCreateBlank(16, 8, true, 0);
    }
    EXPECT_TRUE(GR_RenderTarget_SetSlot(1, TextureGetGL(id)));
    GLint attached = -1;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &attached);
    EXPECT_EQ(attached, GL_NONE);

    GR_SetRenderSize(kWidth, kHeight);
    GR_WindowFrameEnd(below, kWidth, kHeight, &target, true);
    EXPECT_EQ(GR_RenderTarget_Depth(), below);
    EXPECT_EQ(GR_RenderTarget_BoundFramebuffer(), 0);
    const auto s = Screen();
    EXPECT_EQ(At(s, 30, 8), kBlack) << "the bar above";
    EXPECT_EQ(At(s, 30, 15), kBlack);
    EXPECT_EQ(At(s, 30, 40), kBlack) << "the bar below";
    EXPECT_EQ(At(s, 30, 32), kBlack);
    EXPECT_EQ(At(s, 7, 22), kGreenPixel);
    EXPECT_EQ(At(s, 40, 28), kBluePixel);
    EXPECT_EQ(At(s, 0, 16), kBluePixel);
    EXPECT_EQ(At(s, 63, 31), kBluePixel);
    TextureFree(id);
}

// A picture the window shows at its own size is copied pixel for pixel.
TEST_F(WindowFrameTest, APictureOfTheWindowsSizeIsShownPixelForPixel)
{
    GLRenderTarget target(kWidth, kHeight);
    ASSERT_TRUE(target.isOk());
    const int below = GR_WindowFrameBegin(kWidth, kHeight, &target, true);
    GR_WindowFrameReady();
    SetViewPort(0, 0, kWidth, kHeight);
    SetViewMatrices(0.0f, 0.0f, static_cast<float>(kWidth), static_cast<float>(kHeight), 0.0f);
    // A one-pixel checker: any filtering would mix its colours.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            DrawSetColour((x + y) % 2 == 0 ? 0x00FF00 : 0xFF0000);
            DrawRectangle(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x),
                          static_cast<float>(y), false);
        }
    GR_FlushBatch();
    const auto picture = ReadBackBuffer(kWidth, kHeight);
    GR_WindowFrameEnd(below, kWidth, kHeight, &target, true);
    EXPECT_EQ(Screen(), picture);
    EXPECT_EQ(At(picture, 0, 0), kGreenPixel);
    EXPECT_EQ(At(picture, 1, 0), kBluePixel);
}

// A target the driver cannot complete (here one of no size) is not used: its
// bind does nothing and the frame draws into the window.
TEST_F(WindowFrameTest, ATargetThatIsNotOkLeavesTheFrameOnTheWindow)
{
    GLRenderTarget target(0, 0);
    EXPECT_FALSE(target.isOk());
    const int below = GR_WindowFrameBegin(kWidth, kHeight, &target, true);
    EXPECT_EQ(GR_RenderTarget_BoundFramebuffer(), 0);
    target.bindRenderTarget();
    EXPECT_EQ(GR_RenderTarget_BoundFramebuffer(), 0);
    GR_WindowFrameReady();
    DrawSetColour(0x00FF00);
    DrawRectangle(2, 2, 9, 9, false);
    GR_WindowFrameEnd(below, kWidth, kHeight, &target, true);
    EXPECT_EQ(At(Screen(), 5, 5), kGreenPixel);
}

TEST(WindowFramePlacementTest, AsLargeAsItFitsCentred)
{
    struct Case {
        int w, h;
        float aspect;
        int want[4];
    } cases[] = {
        {400, 200, 2.0f, {0, 0, 400, 200}},         // the picture's own shape
        {600, 600, 2.0f, {0, 150, 600, 300}},       // taller: bars above and below
        {900, 300, 2.0f, {150, 0, 600, 300}},       // wider: bars left and right
        {1024, 768, 2.0f, {0, 128, 1024, 512}},
        {1366, 768, 1366.0f / 768.0f, {0, 0, 1366, 768}},
        {1365, 768, 1366.0f / 768.0f, {0, 0, 1365, 768}},
        {640, 480, 0.0f, {0, 0, 640, 480}},         // no picture: the whole window
    };
    for (const Case& k : cases) {
        int at[4];
        GR_WindowFramePlacement(k.w, k.h, k.aspect, at);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(at[i], k.want[i]) << k.w << "x" << k.h << " [" << i << "]";
    }
}

}  // namespace
