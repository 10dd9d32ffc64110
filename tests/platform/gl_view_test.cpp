// The view's picture in its window: where the frame's end shows the render
// target (as large as it fits, shape kept, centred) is where the pointer is
// mapped from, so that a click lands on what is drawn under it and a point
// in a bar lies outside the picture.
#include <gtest/gtest.h>

#include <string>

#include "input_fixture.h"
#include "platform/gl_view.h"
#include "platform/shell_window.h"

namespace {

class ViewPictureTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        Shell_ResetWindowValues();
    }
    void TearDown() override {
        View_ReleaseRenderTarget();
        Shell_ResetWindowValues();
        InputTest::TearDown();
    }
};

TEST_F(ViewPictureTest, ThePointerMapsIntoThePictureAsItIsShown) {
    // A 400 x 200 picture; without a window its target is only wanted, but
    // it is what the view places and maps through.
    View_SetRenderTargetSize(400, 200);
    int w = 0, h = 0;
    ASSERT_TRUE(View_PictureSize(&w, &h));
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 200);
    g_ShellWindow.drawableWidth = 400;
    g_ShellWindow.drawableHeight = 200;
    struct Case {
        float bw, bh;  // the view
        float fill[4];
        float x, y;
        int wantX, wantY;
    } cases[] = {
        {400, 200, {0, 0, 400, 200}, 100, 50, 100, 50},
        {600, 600, {0, 150, 600, 300}, 300, 300, 200, 100},
        {600, 600, {0, 150, 600, 300}, 150, 100, 100, -33},  // in the bar above
        {900, 300, {150, 0, 600, 300}, 100, 150, -33, 100},  // in the bar on the left
        {1024, 768, {0, 128, 1024, 512}, 256, 700, 100, 223},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.bw << "x" << k.bh << " at " << k.x << "," << k.y);
        float fill[4];
        View_GetTrackingFillRect(k.bw, k.bh, fill);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(fill[i], k.fill[i]) << i;
        View_UpdateMousePosInWindow(k.x, k.y, k.bw, k.bh);
        EXPECT_EQ(g_IOPending.rawMouseX, k.wantX);
        EXPECT_EQ(g_IOPending.rawMouseY, k.wantY);
        float px = 0, py = 0;
        View_WindowToPicture(k.x, k.y, k.bw, k.bh, &px, &py);
        EXPECT_EQ(static_cast<int>(px), k.wantX);
        EXPECT_EQ(static_cast<int>(py), k.wantY);
    }
}

// window_mouse_set names a pixel of the picture: the pointer goes to the
// view point that the mouse reads back as that pixel, whatever the scale, so
// that a game centring the pointer every step sees it stay put.
TEST_F(ViewPictureTest, APointerPlacedOnAPixelReadsBackAsThatPixel) {
    View_SetRenderTargetSize(640, 480);
    g_ShellWindow.drawableWidth = 640;
    g_ShellWindow.drawableHeight = 480;
    const float views[][2] = {{640, 480}, {641, 481}, {1000, 500}, {1024, 768}, {1366, 768}, {700, 1000}, {1920, 1080}};
    for (const auto& view : views) {
        SCOPED_TRACE(testing::Message() << view[0] << "x" << view[1]);
        int misses = 0;
        std::string first;
        for (int x = -20; x < 660; ++x) {
            const int y = x * 3 / 4 - 10;
            int wx = 0, wy = 0;
            View_PictureToWindow(x, y, view[0], view[1], &wx, &wy);
            View_UpdateMousePosInWindow(static_cast<float>(wx), static_cast<float>(wy), view[0], view[1]);
            if (g_IOPending.rawMouseX != x || g_IOPending.rawMouseY != y) {
                if (misses++ == 0)
                    first = std::to_string(x) + "," + std::to_string(y) + " read back as " +
                            std::to_string(g_IOPending.rawMouseX) + "," + std::to_string(g_IOPending.rawMouseY);
            }
        }
        EXPECT_EQ(misses, 0) << "first: " << first;
    }
}

// Without a render target frames fill the window: the whole view maps onto
// the drawable.
TEST_F(ViewPictureTest, WithoutATargetTheWholeViewIsThePicture) {
    View_ReleaseRenderTarget();
    int w = 0, h = 0;
    EXPECT_FALSE(View_PictureSize(&w, &h));
    g_ShellWindow.drawableWidth = 600;
    g_ShellWindow.drawableHeight = 600;
    float fill[4];
    View_GetTrackingFillRect(600, 600, fill);
    EXPECT_FLOAT_EQ(fill[0], 0);
    EXPECT_FLOAT_EQ(fill[1], 0);
    EXPECT_FLOAT_EQ(fill[2], 600);
    EXPECT_FLOAT_EQ(fill[3], 600);
    View_UpdateMousePosInWindow(150, 100, 600, 600);
    EXPECT_EQ(g_IOPending.rawMouseX, 150);
    EXPECT_EQ(g_IOPending.rawMouseY, 100);
}

}  // namespace

// The blanks a frame waits for before its swap: a swap that waits for the
// blank itself takes the last one, but only when the frame is swapped. A
// frame that is not shown (draw events off, a room change pending) still
// waits them all, or a game drawing nothing ran unpaced at 60 frames a second
// and at twice its speed at 30 on a 60 Hz display.
TEST(ViewBlankWait, TheSwapTakesTheLastBlankOnlyWhenTheFrameIsSwapped) {
    struct Case {
        int32_t perFrame;
        bool swapWaits, swapped;
        int32_t waited;
    };
    const Case cases[] = {
        {1, true, true, 0},  {1, true, false, 1}, {2, true, true, 1},  {2, true, false, 2},
        {1, false, true, 1}, {2, false, false, 2}, {0, true, false, 0}, {0, false, true, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(View_BlanksWaitedBeforeSwap(c.perFrame, c.swapWaits, c.swapped), c.waited)
            << c.perFrame << " blanks, swap waits " << c.swapWaits << ", swapped " << c.swapped;
    }
}
