/*
 * Checks the frame brackets, the view and cull rectangles, screen grabs, back buffer resizing,
 * display reset and the 3D projection. The first two tests run with no device open. The others use
 * GLDeviceTest, which opens a 64x48 device and starts a frame before each test, then ends and
 * closes both. Results are read through the getters or as pixels from the back buffer.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "gl_test_fixture.h"
#include "graphics/window_module.h"

TEST(FrameWithoutDevice, FrameBracketsReportAClosedDevice)
{
    ASSERT_FALSE(GR_D3D_IsOpen());
    EXPECT_FALSE(Start_Frame());
    EXPECT_FALSE(End_Frame(true));
}

TEST(FrameWithoutDevice, ViewBoundsOfUnrotatedAndRotatedViews)
{
    // Unrotated edges go outward: -10.5 gives -11 and 89.5 gives 90. Rotated edges drop their
    // fraction: at 45 degrees the half extent is 50 * (cos + sin) = 70.71 about the centre (60,
    // 70), so -10.71 to 130.71 gives -10 and 130.
    const struct {
        float x, y, w, h, a;
        int l, t, r, b;
    } cases[] = {
        {0, 0, 640, 480, 0, 0, 0, 640, 480},
        {-10.5f, 0, 100, 100, 0, -11, 0, 90, 100},
        {0, 0, 100, 50, 90, 24, -25, 75, 75},  // cos 90 is not quite 0 in single precision
        {10, 20, 100, 100, 45, -10, 0, 130, 140},
        // Views beyond the int range (view_wview = 1e18) end at its ends, NaN at 0.
        {0, -1e18f, 1e18f, 1e18f, 0, 0, INT_MIN, INT_MAX, 0},
        {0, 0, INFINITY, 10, 0, 0, 0, INT_MAX, 10},
        {NAN, 0, 100, 100, 0, 0, 0, 0, 100},
        {0, 0, 100, 100, NAN, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SetViewBounds(c.x, c.y, c.w, c.h, c.a);
        int l, t, r, b;
        GetViewBounds(&l, &t, &r, &b);
        EXPECT_EQ(l, c.l) << c.x << " " << c.a;
        EXPECT_EQ(t, c.t) << c.x << " " << c.a;
        EXPECT_EQ(r, c.r) << c.x << " " << c.a;
        EXPECT_EQ(b, c.b) << c.x << " " << c.a;
        // Reading the bounds does not clear the flag; UpdateCullRect does.
        EXPECT_TRUE(ViewBoundsDirty());
    }
}

using FrameDevice = GLDeviceTest;

TEST_F(FrameDevice, OpeningSetsTheViewportAndTheViewOfTheTarget)
{
    int x, y, w, h;
    GetViewPort(&x, &y, &w, &h);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);
    GetBackBufferSize(&w, &h);
    EXPECT_EQ(w, kWidth);
    int l, t, r, b;
    GetViewBounds(&l, &t, &r, &b);
    EXPECT_EQ(r, kWidth);
    EXPECT_EQ(b, kHeight);
    float world[16];
    GetMatrix(MATRIX_WORLD, world);
    EXPECT_EQ(world[0], 1.0f);
    EXPECT_EQ(world[12], 0.0f);
}

TEST_F(FrameDevice, CullRectangleFollowsTheWorldMatrix)
{
    SetViewMatrices(0, 0, 640, 480, 0);
    TransformSetTranslation(100, 0, 0);
    // The cull rectangle is the view taken back through the world matrix: moving the world by +100
    // turns 0..640 into -100..540.
    UpdateCullRect();
    EXPECT_FALSE(ViewBoundsDirty());
    int l, t, r, b;
    GetCullRect(&l, &t, &r, &b);
    EXPECT_EQ(l, -100);
    EXPECT_EQ(r, 540);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(b, 480);
    // A singular world matrix falls back to the view bounds.
    TransformSetScaling(0, 0, 0);
    UpdateCullRect();
    GetCullRect(&l, &t, &r, &b);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(r, 640);
    TransformSetIdentity();
}

TEST_F(FrameDevice, ScreenGrabIsClippedToTheScreen)
{
    DrawClear(0xFF000000);
    // The low byte of a colour is red, so this marks the single pixel (0, 0) in red.
    DrawSetColour(0x0000FF);
    DrawRectangle(0, 0, 0, 0, false);
    int w = 0, h = 0;
    // A negative origin moves to 0 while the size stays 50x40, so the first pixel is the red one.
    // Bytes 0 and 4 are the red bytes of the first two pixels. The caller frees the buffer.
    uint8_t* p = ScreenGrabPixels(-20, -20, 50, 40, &w, &h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 40);
    EXPECT_EQ(p[0], 0xFF);
    EXPECT_EQ(p[4], 0x00);
    MM_FREE(p);
    // Clipped at the far edges: 64 - 60 = 4 columns and 48 - 40 = 8 rows.
    p = ScreenGrabPixels(60, 40, 50, 50, &w, &h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 8);
    MM_FREE(p);
    EXPECT_EQ(ScreenGrabPixels(kWidth, 0, 10, 10, &w, &h), nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(ScreenGrabPixels(0, 0, 0, 10, &w, &h), nullptr);
}

TEST_F(FrameDevice, BackBufferSizeChanges)
{
    // A viewport unlike the default makes any reset visible: setting the size already in use must
    // leave it and the projection alone.
    SetViewPort(3, 4, 5, 6);
    float before[16], after[16];
    GetMatrix(MATRIX_PROJECTION, before);
    SetBackBufferSize(kWidth, kHeight);
    int x, y, w, h;
    GetViewPort(&x, &y, &w, &h);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(w, 5);
    GetMatrix(MATRIX_PROJECTION, after);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(before[i], after[i]);

    // The width is limited to the display's, the height is taken as given, and a real change
    // resets the viewport and the view.
    SetBackBufferSize(5000, 32);
    GetBackBufferSize(&w, &h);
    EXPECT_EQ(w, DisplayGetWidth());
    EXPECT_EQ(h, 32);
    GetViewPort(&x, &y, &w, &h);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(w, DisplayGetWidth());
    int l, t, r, b;
    GetViewBounds(&l, &t, &r, &b);
    EXPECT_EQ(b, 32);
}

namespace {
bool g_displayOk = true;
bool ApplyDisplay() { return g_displayOk; }
}  // namespace

TEST_F(FrameDevice, DisplayResetClearsOrReportsFailure)
{
    // The stub's flag decides the outcome. The red clear shows that a failed reset leaves the
    // pixels alone, and a successful one zeroes them, alpha included.
    GR_Seams().applyDisplaySettings = ApplyDisplay;
    DrawClear(0xFF0000FF);
    g_displayOk = false;
    EXPECT_FALSE(DisplayReset());
    EXPECT_EQ(At(Screen(), 5, 5), 0xFF0000FFu);
    g_displayOk = true;
    EXPECT_TRUE(DisplayReset());
    EXPECT_EQ(At(Screen(), 5, 5), 0x00000000u);
}

TEST_F(FrameDevice, ThreeDPerspectiveViewPutsTheRoomPlaneAtTheViewEdges)
{
    // With the eye at -w and a projection of width 1, height h/w, the plane z
    // = 0 maps the view rectangle onto the whole target.
    Set3DMode(true);
    SetViewMatrices(0, 0, 64, 48, 0);
    float wvp[16];
    GetMatrix(MATRIX_WORLD_VIEW_PROJECTION, wvp);
    // Row vector times matrix with the z terms left out, as z is 0; dividing by cw gives the
    // position in -1..1.
    auto project = [&](float x, float y) {
        float cx = x * wvp[0] + y * wvp[4] + wvp[12];
        float cy = x * wvp[1] + y * wvp[5] + wvp[13];
        float cw = x * wvp[3] + y * wvp[7] + wvp[15];
        return std::make_pair(cx / cw, cy / cw);
    };
    auto tl = project(0, 0), br = project(64, 48);
    EXPECT_NEAR(std::fabs(tl.first), 1.0f, 1e-4f);
    EXPECT_NEAR(std::fabs(tl.second), 1.0f, 1e-4f);
    EXPECT_NEAR(br.first, -tl.first, 1e-4f);
    EXPECT_NEAR(br.second, -tl.second, 1e-4f);
    Set3DMode(false);
}

// The game's keep-aspect option (bit 4), which the device takes at its
// start, is what the window's letterbox and the room's application surface
// follow.
TEST_F(FrameDevice, TheKeepAspectOptionReachesTheWindowModule)
{
    for (const int flags : {0x10, 0}) {
        DeviceConsoleCapture quiet;
        // The option is taken when the device starts, so the fixture's device is closed in
        // TearDown's order and reopened. The last pass leaves a frame open for TearDown to end.
        End_Frame(false);
        GR_OpenGL_Shutdown();
        GR_D3D_End();
        ASSERT_TRUE(GR_D3D_Init(nullptr, kWidth, kHeight, flags));
        ASSERT_TRUE(Start_Frame());
        EXPECT_EQ(WindowGetKeepAspect(), flags != 0) << flags;
    }
}
