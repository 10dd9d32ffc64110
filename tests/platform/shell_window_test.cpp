#include <gtest/gtest.h>

#include <cstdlib>

#include "graphics/gl/gl_device.h"
#include "graphics/window_module.h"
#include "platform/engine_state.h"
#include "platform/shell_window.h"
#include "value/abi/runtime_error.h"

namespace {

class ShellWindowTest : public ::testing::Test {
protected:
    void SetUp() override { Shell_ResetWindowValues(); }
    void TearDown() override {
        Shell_DestroyMainWindow();
        Shell_ResetWindowValues();
        g_SwitchHeadless = false;
        // The window options and the display reset set these.
        WindowNoteFullscreen(false);
        Window_ClearDisplayResetRequest();
        DisplaySetVsync(false);
        g_EngineFlags.defaultSwapInterval = 1;
    }
};

}  // namespace

TEST_F(ShellWindowTest, ContentSizeFitsTheScreen) {
    struct {
        int w, h;
        double screenW, screenH, minH;
        double wantW, wantH;
    } cases[] = {
        {640, 480, 1920, 1080, 0, 640, 480},
        {3840, 2160, 1920, 1080, 0, 1920, 1080},    // wider: scaled down proportionally
        {1000, 2000, 1920, 1080, 80, 500, 1000},     // taller than the screen less the minimum height
        {4000, 1000, 2000, 400, 0, 1600, 400},       // both steps
    };
    for (auto c : cases) {
        double w = 0;
        double h = 0;
        Shell_FitContentSize(c.w, c.h, c.screenW, c.screenH, c.minH, &w, &h);
        EXPECT_DOUBLE_EQ(w, c.wantW) << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(h, c.wantH) << c.w << "x" << c.h;
    }
}

TEST_F(ShellWindowTest, ResizeKeepsToTheLimits) {
    double w = 0;
    double h = 0;
    // Without limits the proposed size passes.
    Shell_ConstrainResize(1000, 700, 0, 0, 640, 480, &w, &h);
    EXPECT_EQ(w, 1000);
    EXPECT_EQ(h, 700);
    g_ShellWindow.maxWidth = 800;
    g_ShellWindow.minHeight = 300;
    Shell_ConstrainResize(1000, 200, 0, 0, 640, 480, &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 300);
    Shell_ConstrainResize(1000, 200, 10, 20, 640, 480, &w, &h);
    EXPECT_EQ(w, 810) << "limits are of the client area";
    EXPECT_EQ(h, 320);
    // A window that is not sizeable keeps its size once the options are applied.
    g_ShellWindow.optionsApplied = true;
    g_ShellWindow.options = 0;
    Shell_ConstrainResize(1000, 700, 0, 0, 640, 480, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    g_ShellWindow.options = kOptionSizeable;
    Shell_ConstrainResize(700, 700, 0, 0, 640, 480, &w, &h);
    EXPECT_EQ(w, 700);
}

TEST_F(ShellWindowTest, VisibleScreenRects) {
    const ShellScreen screens[] = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    double out[16];
    Shell_ComputeScreenRects(screens, 2, 100, 100, 740, 580, out);
    const double first[8] = {100, 100, 740, 580, 0, 0, 1920, 1080};
    const double second[8] = {0, 0, 0, 0, 1920, 0, 3200, 1024};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(out[i], first[i]) << i;
        EXPECT_EQ(out[8 + i], second[i]) << i;
    }
    // A rectangle across both screens.
    Shell_ComputeScreenRects(screens, 2, 1800, 50, 2000, 1100, out);
    const double across[8] = {1800, 50, 1920, 1080, 1920, 50, 2000, 1024};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out[i], across[i]) << i;
        EXPECT_EQ(out[8 + i], across[4 + i]) << i;
    }
}

TEST_F(ShellWindowTest, HeadlessOpensNoWindow) {
    g_SwitchHeadless = true;
    EXPECT_FALSE(Shell_CreateMainWindow("game", 320, 240));
    EXPECT_FALSE(Shell_HasWindow());
    EXPECT_EQ(ShellGetWindow(), nullptr);
    EXPECT_EQ(ShellGetGLContext(), nullptr);
    double* rects = nullptr;
    EXPECT_EQ(ShellGetScreenRects(0, 0, 10, 10, &rects), 0);
    EXPECT_EQ(rects, nullptr);
    // The window functions keep working on the stored values.
    SetWindowSize(800, 600);
    EXPECT_EQ(g_ShellWindow.windowWidth, 800);
    EXPECT_EQ(g_ShellWindow.requestedHeight, 600);
    EXPECT_EQ(g_ShellWindow.layerRequestedWidth, 800);
    SetWindowPosition(10, 10);
    CentreWindow();
    SetMousePosition(1, 1);
    EXPECT_EQ(GetWindowX(), 0);
    EXPECT_EQ(Shell_GetDisplayRefreshRate(), 60);
}

TEST_F(ShellWindowTest, CursorRuleAndFullScreenRequests) {
    // With no cursor, the cursor hides when the mouse enters and shows when it leaves.
    g_ShellWindow.cursorKind = -1;
    Shell_OnMouseEntered();
    EXPECT_TRUE(g_ShellWindow.cursorHidden);
    Shell_OnMouseExited();
    EXPECT_FALSE(g_ShellWindow.cursorHidden);
    g_ShellWindow.cursorKind = 0;
    Shell_OnMouseEntered();
    EXPECT_FALSE(g_ShellWindow.cursorHidden);
    ShellHideCursor();
    ShellHideCursor();
    EXPECT_TRUE(g_ShellWindow.cursorHidden);
    ShellShowCursor();
    EXPECT_FALSE(g_ShellWindow.cursorHidden);

    // Options: bit 5 clear hides the cursor, bit 1 is the vsync flag, bit 8 auto-hide.
    ShellSetWindowOptions(kOptionWaitVBlank | kOptionAutoHide);
    EXPECT_TRUE(g_ShellWindow.cursorHidden);
    EXPECT_TRUE(g_ShellWindow.vsync);
    EXPECT_TRUE(g_ShellWindow.autoHide);
    EXPECT_TRUE(g_ShellWindow.optionsApplied);

    // A full-screen request without the switching option changes nothing,
    // and the game reads that.
    WindowSetFullscreen(true);
    ShellGraphicsReset();
    EXPECT_FALSE(g_ShellWindow.fullscreen);
    EXPECT_FALSE(WindowGetFullscreen());

    // The wait for the vertical blank: the option at first, display_reset's
    // flag from the next display reset on; without it a frame waits for no
    // blank unless its rate fits the display's.
    ShellSetWindowOptions(kOptionShowCursor);
    EXPECT_FALSE(g_ShellWindow.vsync);
    EXPECT_EQ(g_EngineFlags.defaultSwapInterval, 0);
    DisplaySetVsync(true);
    ShellGraphicsReset();
    EXPECT_TRUE(g_ShellWindow.vsync);
    EXPECT_EQ(g_EngineFlags.defaultSwapInterval, 1);
}
