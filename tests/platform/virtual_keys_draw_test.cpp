// Shown virtual keys are drawn white over the frame, hidden ones not.
#include <cstring>

#include "foundation/embedded_resources.h"
#include "graphics/debug_overlay.h"
#include "graphics/gl_test_fixture.h"
#include "graphics/window_module.h"
#include "platform/shell_window.h"
#include "platform/virtual_keys.h"

namespace {

// Draws virtual keys into a GL frame and checks the pixels read back. SetUp gives the drawable the
// window's size and starts from an empty key table. TearDown puts back the window values kept in
// m_saved, which are global and would otherwise carry over into later tests.
class VirtualKeyDraw : public GLDeviceTest {
protected:
    void SetUp() override {
        GLDeviceTest::SetUp();
        Window_ResetHooks();
        WindowSetSize(kWidth, kHeight);
        EmbeddedResources_Init(EmbeddedResources_ProgramTable());
        DebugOverlay_ResetForTests();
        m_saved = g_ShellWindow;
        g_ShellWindow.drawableWidth = kWidth;
        g_ShellWindow.drawableHeight = kHeight;
        IO_FreeVirtualKeys();
        IO_CreateVirtualKeys();
    }
    void TearDown() override {
        IO_FreeVirtualKeys();
        g_ShellWindow = m_saved;
        GLDeviceTest::TearDown();
        DebugOverlay_ResetForTests();
    }
    ShellWindowValues m_saved{};
};

TEST_F(VirtualKeyDraw, ShownKeysAreWhiteRectangles) {
    constexpr uint32_t kBlack = 0xFF000000u;
    IO_AddVirtualKey(8, 8, 16, 8, 'A');
    const int shown = IO_AddVirtualKey(40, 30, 10, 10, 'B');
    VirtualKeys()[shown - 1].flags |= kVirtualKeyShown;
    DrawClear(kBlack);
    IO_DrawVirtualKeys();
    GR_FlushBatch();
    const auto s = Screen();
    // Read back bottom-up or top-down, the shown key is the only white.
    int white = 0;
    // The mask drops alpha. The shown key covers 10 * 10 = 100 pixels; if the hidden 16 by 8 key
    // were drawn too, the count would be 228.
    for (uint32_t p : s) white += (p & 0xFFFFFF) == 0xFFFFFF ? 1 : 0;
    EXPECT_EQ(white, 100);
    const bool topDown = At(s, 45, 35) == 0xFFFFFFFFu;
    const bool bottomUp = At(s, 45, kHeight - 1 - 35) == 0xFFFFFFFFu;
    EXPECT_TRUE(topDown || bottomUp);
    // The point (12, 10) lies inside the hidden key, looked up in whichever row order matched
    // above.
    EXPECT_NE(At(s, 12, topDown ? 10 : kHeight - 1 - 10), 0xFFFFFFFFu);
}

}  // namespace
