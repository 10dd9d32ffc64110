// The view's frame on the window's framebuffer: drawing between begin and end
// lands in the window's back buffer, and the end leaves the window's
// framebuffer bound whatever render targets the frame left set.
#include "graphics/texture_test_fixture.h"
#include "graphics/gl/texture_module.h"
#include "graphics/texture_table.h"
#include "graphics/gl/window_frame.h"

namespace {

class WindowFrameTest : public TextureDeviceTest {};

TEST_F(WindowFrameTest, AFrameDrawsIntoTheWindowAndEndsOnIt)
{
    // Something old in the window that a clearing frame removes.
    DrawClear(0xFF0000FFu);
    GR_FlushBatch();
    const int below = GR_WindowFrameBegin(kWidth, kHeight, true);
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
    GR_WindowFrameEnd(below, kWidth, kHeight, true);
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
    const int below = GR_WindowFrameBegin(kWidth, kHeight, false);
    GR_WindowFrameReady();
    GR_WindowFrameEnd(below, kWidth, kHeight, false);
    EXPECT_EQ(At(Screen(), 10, 10), 0xFF0000FFu);
}

}  // namespace
