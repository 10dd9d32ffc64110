// The tests that need a display server. Without one, each runs itself again
// under a virtual one (Xvfb) when that is installed, and is skipped when
// it is not.
#include <gtest/gtest.h>
#include <GL/gl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "graphics/gl/gl_render_target.h"
#include "graphics/gl/texture_module.h"
#include "value/abi/runtime_error.h"
#include "platform/gl_view.h"
#include "platform/shell_window.h"

namespace {

bool HaveProgram(const char* name) {
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return system(cmd.c_str()) == 0;
}

void CheckRealWindow() {
    g_SwitchHeadless = false;
    Shell_ResetWindowValues();
    ASSERT_TRUE(Shell_CreateMainWindow("Window test", 320, 240));
    ASSERT_NE(ShellGetWindow(), nullptr);
    ASSERT_NE(ShellGetGLContext(), nullptr);
    ASSERT_TRUE(Shell_MakeContextCurrent());
    const GLubyte* version = glGetString(GL_VERSION);
    ASSERT_NE(version, nullptr);
    // The fixed-function matrix stack exists only in a compatibility context.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << version;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    Shell_SwapBuffers();

    EXPECT_EQ(g_ShellWindow.drawableWidth, 320);
    EXPECT_EQ(g_ShellWindow.drawableHeight, 240);
    EXPECT_EQ(g_ShellWindow.renderWidth, 320);

    ShellSetWindowOptions(kOptionSizeable | kOptionShowCursor);
    SetWindowSize(400, 300);
    EXPECT_EQ(g_ShellWindow.requestedWidth, 400);
    EXPECT_EQ(g_ShellWindow.renderHeight, 300);

    double* rects = nullptr;
    int screens = ShellGetScreenRects(0, 0, 100, 100, &rects);
    EXPECT_GE(screens, 1);
    ASSERT_NE(rects, nullptr);
    EXPECT_EQ(rects[0], 0);
    EXPECT_EQ(rects[2], 100);
    free(rects);
    EXPECT_GT(Shell_GetDisplayRefreshRate(), 0);
    Shell_DestroyMainWindow();
    EXPECT_FALSE(Shell_HasWindow());
}

// The view's render target through the window's life: made with the
// window, kept for the same size, replaced for another (after the frame that
// draws into it, when the size comes during one), let go at a game's end and
// made again by the next game's window, gone with the window.
void CheckRenderTargetLife() {
    g_SwitchHeadless = false;
    Shell_ResetWindowValues();
    ASSERT_TRUE(Shell_CreateMainWindow("Render target test", 320, 240));
    const GLRenderTarget* target = View_PrimaryRenderTarget();
    ASSERT_NE(target, nullptr);
    EXPECT_FLOAT_EQ(target->width(), 320.0f);
    EXPECT_FLOAT_EQ(target->height(), 240.0f);
    Shell_SetRenderSize(320, 240);
    EXPECT_EQ(View_PrimaryRenderTarget(), target);

    ShellSetWindowOptions(kOptionSizeable | kOptionShowCursor);
    SetWindowSize(400, 200);
    target = View_PrimaryRenderTarget();
    ASSERT_NE(target, nullptr);
    EXPECT_FLOAT_EQ(target->aspectWbyH(), 2.0f);
    EXPECT_EQ(g_ShellWindow.drawableWidth, 400);
    EXPECT_EQ(g_ShellWindow.drawableHeight, 200);

    View_BeginRender(false);
    EXPECT_EQ(GR_RenderTarget_BoundFramebuffer(), static_cast<int>(target->renderBuffer()));
    Shell_SetRenderSize(200, 100);
    EXPECT_EQ(GR_RenderTarget_BoundFramebuffer(), static_cast<int>(target->renderBuffer()))
        << "the frame goes on drawing into its target";
    View_EndRender(true);
    target = View_PrimaryRenderTarget();
    ASSERT_NE(target, nullptr);
    EXPECT_FLOAT_EQ(target->width(), 200.0f);
    EXPECT_EQ(GR_RenderTarget_BoundFramebuffer(), 0);

    Shell_ForgetRenderSize();
    EXPECT_EQ(View_PrimaryRenderTarget(), nullptr);
    ASSERT_TRUE(Shell_CreateMainWindow("Next game", 160, 120));
    target = View_PrimaryRenderTarget();
    ASSERT_NE(target, nullptr);
    EXPECT_FLOAT_EQ(target->width(), 160.0f);
    EXPECT_FLOAT_EQ(target->height(), 120.0f);
    EXPECT_EQ(g_ShellWindow.drawableWidth, 160);

    Shell_DestroyMainWindow();
    EXPECT_EQ(View_PrimaryRenderTarget(), nullptr);
    GR_RenderTarget_Reset();
}

// Runs a check in this process when a display server answers, else in a
// copy of this test under a virtual display.
void UnderADisplay(const char* test, void (*check)()) {
    const char* display = getenv("DISPLAY");
    if (display != nullptr && display[0] != '\0') {
        check();
        return;
    }
    if (getenv("RUNNER_WINDOW_TEST_CHILD") != nullptr || !HaveProgram("xvfb-run") || !HaveProgram("xauth")) {
        GTEST_SKIP() << "no display server";
    }
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    std::string cmd = std::string("RUNNER_WINDOW_TEST_CHILD=1 '" RUNNER_VIRTUAL_DISPLAY "' '") + self +
                      "' --gtest_filter=WindowDisplay." + test;
    int status = system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the test failed under the virtual display";
}

}  // namespace

TEST(WindowDisplay, OpensAWindowWithACompatibilityContext) {
    UnderADisplay("OpensAWindowWithACompatibilityContext", CheckRealWindow);
}

TEST(WindowDisplay, TheViewsRenderTargetLivesWithTheWindowAndTheGame) {
    UnderADisplay("TheViewsRenderTargetLivesWithTheWindowAndTheGame", CheckRenderTargetLife);
}
