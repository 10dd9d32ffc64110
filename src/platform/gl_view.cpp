#include "platform/gl_view.h"

#include <cmath>
#include <memory>

#include "foundation/profile_sections.h"
#include "graphics/gl/gl_render_target.h"
#include "graphics/gl/window_frame.h"
#include "platform/engine_state.h"
#include "platform/shell_window.h"
#include "platform/splash_view.h"
#include "platform/vblank.h"
#include "platform/view_input.h"

namespace {

bool s_requiresClear = true;
bool s_open = false;
bool s_splashDrawn = false;
int s_depthBelow = 0;

std::unique_ptr<GLRenderTarget> s_primaryRenderTarget;
// The target wanted: its size in pixels (0 x 0: none). It is made, replaced
// or let go between frames only, never under the frame drawing into it.
double s_wantWidth = 0.0, s_wantHeight = 0.0;

bool Usable() { return s_primaryRenderTarget != nullptr && s_primaryRenderTarget->isOk(); }

void SyncRenderTarget() {
    const bool wanted = s_wantWidth > 0.0 && s_wantHeight > 0.0;
    if (s_primaryRenderTarget != nullptr && wanted && s_primaryRenderTarget->width() == static_cast<float>(s_wantWidth) &&
        s_primaryRenderTarget->height() == static_cast<float>(s_wantHeight))
        return;
    if (s_primaryRenderTarget == nullptr && !wanted) return;
    if (!Shell_MakeContextCurrent()) return;
    s_primaryRenderTarget.reset();
    if (!wanted) return;
    s_primaryRenderTarget = std::make_unique<GLRenderTarget>(s_wantWidth, s_wantHeight);
    s_requiresClear = true;
    if (!s_primaryRenderTarget->isOk()) {
        // Frames then go straight into the window, at its own size.
        s_primaryRenderTarget.reset();
        s_wantWidth = s_wantHeight = 0.0;
    }
    Shell_UpdateDrawableSize();
}

}  // namespace

void View_RequireClear() { s_requiresClear = true; }

void View_SetRenderTargetSize(double width, double height) {
    s_wantWidth = width > 0.0 ? width : 0.0;
    s_wantHeight = height > 0.0 ? height : 0.0;
    if (!s_open) SyncRenderTarget();
}

const GLRenderTarget* View_PrimaryRenderTarget() { return Usable() ? s_primaryRenderTarget.get() : nullptr; }

void View_ReleaseRenderTarget() { View_SetRenderTargetSize(0.0, 0.0); }

bool View_PictureSize(int* width, int* height) {
    if (s_wantWidth < 1.0 || s_wantHeight < 1.0) return false;
    *width = static_cast<int>(s_wantWidth);
    *height = static_cast<int>(s_wantHeight);
    return true;
}

void View_GetTrackingFillRect(float boundsWidth, float boundsHeight, float out[4]) {
    out[0] = out[1] = 0.0f;
    out[2] = boundsWidth;
    out[3] = boundsHeight;
    int w = 0, h = 0;
    if (!View_PictureSize(&w, &h) || !(boundsWidth > 0.0f) || !(boundsHeight > 0.0f)) return;
    // Placed in the window's pixels, as the frame's end shows it.
    const ShellWindowValues& v = g_ShellWindow;
    const float sx = v.backingWidth > 0 ? static_cast<float>(v.backingWidth) / boundsWidth : 1.0f;
    const float sy = v.backingHeight > 0 ? static_cast<float>(v.backingHeight) / boundsHeight : 1.0f;
    int at[4];
    // The target's aspectWbyH, computed as the target computes it.
    GR_WindowFramePlacement(static_cast<int>(boundsWidth * sx + 0.5f), static_cast<int>(boundsHeight * sy + 0.5f),
                            static_cast<float>(s_wantWidth / s_wantHeight), at);
    out[0] = static_cast<float>(at[0]) / sx;
    out[1] = static_cast<float>(at[1]) / sy;
    out[2] = static_cast<float>(at[2]) / sx;
    out[3] = static_cast<float>(at[3]) / sy;
}

void View_WindowToPicture(float x, float y, float boundsWidth, float boundsHeight, float* pictureX, float* pictureY) {
    float fill[4];
    View_GetTrackingFillRect(boundsWidth, boundsHeight, fill);
    *pictureX = fill[2] > 0.0f ? (x - fill[0]) * static_cast<float>(g_ShellWindow.drawableWidth) / fill[2] : x;
    *pictureY = fill[3] > 0.0f ? (y - fill[1]) * static_cast<float>(g_ShellWindow.drawableHeight) / fill[3] : y;
}

namespace {

// The whole view coordinate whose picture coordinate, truncated as the mouse
// conversion truncates it, is p. The point nearest the exact place is one
// short of p as often as not, so the neighbours that read back as p win.
int ViewCoordinate(int p, float offset, float extent, int drawable) {
    if (!(extent > 0.0f) || drawable <= 0) return p;
    double exact = offset + static_cast<double>(p) * extent / drawable;
    if (!(exact > -1e9)) exact = -1e9;
    if (!(exact < 1e9)) exact = 1e9;
    const int up = static_cast<int>(std::ceil(exact));
    for (const int w : {up, up - 1, up + 1}) {
        if (View_RawMouseCoordinate(static_cast<float>(w) - offset, extent, drawable) == p) return w;
    }
    return static_cast<int>(std::lround(exact));
}

}  // namespace

void View_PictureToWindow(int x, int y, float boundsWidth, float boundsHeight, int* windowX, int* windowY) {
    float fill[4];
    View_GetTrackingFillRect(boundsWidth, boundsHeight, fill);
    *windowX = ViewCoordinate(x, fill[0], fill[2], g_ShellWindow.drawableWidth);
    *windowY = ViewCoordinate(y, fill[1], fill[3], g_ShellWindow.drawableHeight);
}

void View_UpdateMousePosInWindow(float x, float y, float boundsWidth, float boundsHeight) {
    float fill[4];
    View_GetTrackingFillRect(boundsWidth, boundsHeight, fill);
    View_UpdateMousePos(x - fill[0], y - fill[1], fill[2], fill[3], g_ShellWindow.drawableWidth,
                        g_ShellWindow.drawableHeight);
}

void View_BeginRender(bool drawSplash) {
    if (s_open || ShellGetGLContext() == nullptr || !Shell_MakeContextCurrent()) return;
    SyncRenderTarget();
    Shell_UpdateDrawableSize();
    s_depthBelow = GR_WindowFrameBegin(g_ShellWindow.backingWidth, g_ShellWindow.backingHeight,
                                       s_primaryRenderTarget.get(), s_requiresClear);
    s_requiresClear = false;
    s_open = true;
    // Without an image the splash is black, and shown as such.
    s_splashDrawn = drawSplash;
    if (drawSplash) Splash_Draw(g_ShellWindow.gfxDrawableWidth, g_ShellWindow.gfxDrawableHeight);
    GR_WindowFrameReady();
}

int32_t View_BlanksWaitedBeforeSwap(int32_t perFrame, bool swapWaits, bool swapped) {
    // A swap that itself waits for the vertical blank takes the last of the
    // frame's blanks; a frame that is not swapped waits them all here, or
    // nothing would pace it.
    const int32_t own = perFrame - (swapWaits && swapped ? 1 : 0);
    return own > 0 ? own : 0;
}

void View_EndRender(bool flip) {
    if (!s_open) return;
    // The frame's way out to the window: drawn, waited for and swapped.
    const ProfilerSectionScope section(kSectionRoundTrip);
    s_open = false;
    const bool present = flip || s_splashDrawn;
    GR_WindowFrameEnd(s_depthBelow, g_ShellWindow.backingWidth, g_ShellWindow.backingHeight,
                      present && Usable() ? s_primaryRenderTarget.get() : nullptr, flip);
    const int32_t perFrame = g_EngineFlags.vblanksPerFrame;
    if (perFrame > 0) WaitForVBlank(View_BlanksWaitedBeforeSwap(perFrame, Shell_SwapWaitsForVBlank(), present));
    if (present) Shell_SwapBuffers();
    s_splashDrawn = false;
    // A size set or a release asked for while the frame drew.
    SyncRenderTarget();
}
