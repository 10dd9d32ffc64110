#include "platform/gl_view.h"

#include "foundation/profile_sections.h"
#include "graphics/gl/window_frame.h"
#include "platform/engine_state.h"
#include "platform/shell_window.h"
#include "platform/splash_view.h"
#include "platform/vblank.h"

namespace {

bool s_requiresClear = true;
bool s_open = false;
bool s_splashDrawn = false;
int s_depthBelow = 0;

}  // namespace

void View_RequireClear() { s_requiresClear = true; }

void View_BeginRender(bool drawSplash) {
    if (s_open || ShellGetGLContext() == nullptr || !Shell_MakeContextCurrent()) return;
    Shell_UpdateDrawableSize();
    const int w = g_ShellWindow.gfxDrawableWidth;
    const int h = g_ShellWindow.gfxDrawableHeight;
    s_depthBelow = GR_WindowFrameBegin(w, h, s_requiresClear);
    s_requiresClear = false;
    s_open = true;
    // Without an image the splash is black, and shown as such.
    s_splashDrawn = drawSplash;
    if (drawSplash) Splash_Draw(w, h);
    GR_WindowFrameReady();
}

void View_EndRender(bool flip) {
    if (!s_open) return;
    // The frame's way out to the window: drawn, waited for and swapped.
    const ProfilerSectionScope section(kSectionRoundTrip);
    s_open = false;
    GR_WindowFrameEnd(s_depthBelow, g_ShellWindow.gfxDrawableWidth, g_ShellWindow.gfxDrawableHeight, flip);
    // A swap that itself waits for the vertical blank takes the last of the
    // frame's blanks.
    const int32_t perFrame = g_EngineFlags.vblanksPerFrame;
    if (perFrame > 0) {
        const int32_t own = perFrame - (Shell_SwapWaitsForVBlank() ? 1 : 0);
        WaitForVBlank(own > 0 ? own : 0);
    }
    if (flip || s_splashDrawn) Shell_SwapBuffers();
    s_splashDrawn = false;
}
