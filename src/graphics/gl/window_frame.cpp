#include "graphics/gl/window_frame.h"

#include "graphics/gl/gl_api.h"
#include "graphics/gl/gl_state.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/gpu_state.h"
#include "graphics/gl/texture_module.h"

namespace {

GLboolean (&s_colourMask)[4] = g_GLState.windowFrame.colourMask;

void ViewportOverDrawable(int width, int height)
{
    glViewport(0, 0, width, height);
    glScissor(0, 0, width, height);
}

}  // namespace

int GR_WindowFrameBegin(int drawableWidth, int drawableHeight, bool clear)
{
    GR_RenderTarget_SetWindowSize(drawableWidth, drawableHeight);
    const int below = GR_RenderTarget_Depth();
    GR_RenderTarget_Push();
    GR_RenderTarget_Bind(0, drawableWidth, drawableHeight);
    ViewportOverDrawable(drawableWidth, drawableHeight);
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
    if (GR_DeviceReady()) g_GPUState.renderDirty = (uint64_t{1} << GPU_RENDER_STATES) - 1;
}

void GR_WindowFrameEnd(int depthBelow, int drawableWidth, int drawableHeight, bool flip)
{
    while (GR_RenderTarget_Depth() > depthBelow && GR_RenderTarget_Pop()) {
    }
    if (GR_RenderTarget_Depth() == 0) GR_RenderTarget_Bind(0, drawableWidth, drawableHeight);
    if (flip) {
        GLboolean mask[4];
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        ViewportOverDrawable(drawableWidth, drawableHeight);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClearDepth(1.0);
        glColorMask(mask[0], mask[1], mask[2], mask[3]);
    }
    glFinish();
}
