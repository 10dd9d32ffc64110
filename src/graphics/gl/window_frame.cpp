/*
 * Brackets one window frame with direct OpenGL calls. GR_WindowFrameBegin pushes a framebuffer
 * level and saves the colour mask, GR_WindowFrameReady puts that mask back before normal drawing,
 * and GR_WindowFrameEnd pops to the depth Begin returned and shows the picture where
 * GR_WindowFramePlacement puts it. The saved mask lives in g_GLState, so Ready must follow a
 * Begin, and a second Begin before Ready would overwrite it.
 */
#include "graphics/gl/window_frame.h"

#include <cmath>

#include "graphics/gl/gl_api.h"
#include "graphics/gl/gl_state.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/gl_render_target.h"
#include "graphics/gl/gpu_state.h"
#include "graphics/gl/texture_module.h"

namespace {

GLboolean (&s_colourMask)[4] = g_GLState.windowFrame.colourMask;

void ViewportOverDrawable(int width, int height)
{
    glViewport(0, 0, width, height);
    glScissor(0, 0, width, height);
}

bool Usable(const GLRenderTarget* target) { return target != nullptr && target->isOk(); }

}  // namespace

int GR_WindowFrameBegin(int windowWidth, int windowHeight, const GLRenderTarget* target, bool clear)
{
    GR_RenderTarget_SetWindowSize(windowWidth, windowHeight);
    const int below = GR_RenderTarget_Depth();
    GR_RenderTarget_Push();
    int w = windowWidth, h = windowHeight;
    if (Usable(target)) {
        target->bindRenderTarget();
        GR_RenderTarget_GetSize(&w, &h);
    } else {
        GR_RenderTarget_Bind(0, windowWidth, windowHeight);
    }
    ViewportOverDrawable(w, h);
    // glClear obeys the depth mask, the scissor test and the colour mask, so all three are opened
    // first; otherwise parts of the last picture could survive the clear.
    glDepthMask(GL_TRUE);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(1.0);
    glGetBooleanv(GL_COLOR_WRITEMASK, s_colourMask);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (clear) glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return below;
}

void GR_WindowFrameReady()
{
    glColorMask(s_colourMask[0], s_colourMask[1], s_colourMask[2], s_colourMask[3]);
    glEnable(GL_SCISSOR_TEST);
    glEnable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    // One dirty bit per render state: for 5 states the shift gives 32, and less 1 that is 31, five
    // set bits.
    if (GR_DeviceReady()) g_GPUState.renderDirty = (uint64_t{1} << GPU_RENDER_STATES) - 1;
}

void GR_WindowFramePlacement(int windowWidth, int windowHeight, float aspectWbyH, int out[4])
{
    out[0] = out[1] = 0;
    out[2] = windowWidth;
    out[3] = windowHeight;
    // The negated comparison also catches a NaN aspect; the picture then fills the window.
    if (!(aspectWbyH > 0.0f) || windowWidth <= 0 || windowHeight <= 0) return;
    const double W = windowWidth, H = windowHeight, a = aspectWbyH;
    if (W >= H * a) {
        // Wider than the picture: bars left and right.
        const double w = H * a;
        // Both edges are rounded and the width is their difference. A 1920 x 1080 window with
        // aspect 4/3 gives w = 1440 and edges 240 and 1680, so x is 240 and the width 1440.
        out[0] = static_cast<int>(std::lround((W - w) * 0.5));
        out[2] = static_cast<int>(std::lround((W + w) * 0.5)) - out[0];
    } else {
        const double h = W / a;
        out[1] = static_cast<int>(std::lround((H - h) * 0.5));
        out[3] = static_cast<int>(std::lround((H + h) * 0.5)) - out[1];
    }
}

void GR_WindowFrameEnd(int depthBelow, int windowWidth, int windowHeight, const GLRenderTarget* shown, bool flip)
{
    // A failed pop ends the loop as well, so it cannot spin on a stack that will not shrink.
    while (GR_RenderTarget_Depth() > depthBelow && GR_RenderTarget_Pop()) {
    }
    if (GR_RenderTarget_Depth() == 0) GR_RenderTarget_Bind(0, windowWidth, windowHeight);
    if (Usable(shown)) {
        int at[4];
        GR_WindowFramePlacement(windowWidth, windowHeight, shown->aspectWbyH(), at);
        shown->showInWindow(windowHeight, at[0], at[1], at[2], at[3]);
    }
    if (flip) {
        GLboolean mask[4];
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        ViewportOverDrawable(windowWidth, windowHeight);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClearDepth(1.0);
        glColorMask(mask[0], mask[1], mask[2], mask[3]);
    }
    glFinish();
}
