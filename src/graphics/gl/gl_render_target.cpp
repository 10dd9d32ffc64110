/*
 * Creates an off-screen framebuffer and copies its picture into the window. The constructor runs
 * create(), whose completeness result in m_ok decides whether binding, unbinding and showing do
 * anything later. Drawing goes through the render target stack between bindRenderTarget and
 * unbindRenderTarget, and showInWindow then blits the colour texture to framebuffer 0. Both
 * create() and showInWindow change framebuffer bindings directly, so each ends by having the stack
 * bind its current one again.
 */
#include "graphics/gl/gl_render_target.h"

#include <cstdio>

#include "foundation/console.h"
#include "graphics/gl/gl_api.h"
#include "graphics/gl/graphics_seams.h"
#include "graphics/gl/texture_module.h"

namespace {

// Out-of-range sizes become 0 because casting them to int would be undefined: 640.9 gives 640,
// while -3, NaN and 2147483647 give 0. A target with a zero side fails the completeness check, so
// m_ok ends up false.
int Whole(double v) { return v > 0.0 && v < 2147483647.0 ? static_cast<int>(v) : 0; }

}  // namespace

GLRenderTarget::GLRenderTarget(double width, double height) : m_width(width), m_height(height) { create(); }

GLRenderTarget::~GLRenderTarget()
{
    // A name of 0 means that nothing was generated. The OpenGL context must still be current here.
    if (m_renderBuffer != 0) glDeleteFramebuffers(1, &m_renderBuffer);
    if (m_textureName != 0) glDeleteTextures(1, &m_textureName);
    if (m_depthTextureName != 0) glDeleteRenderbuffers(1, &m_depthTextureName);
    m_ok = false;
}

bool GLRenderTarget::create()
{
    const int w = Whole(m_width);
    const int h = Whole(m_height);
    // What the texture module has bound stays bound: its stage records would
    // otherwise be wrong.
    GLint texture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    glGenTextures(1, &m_textureName);
    glBindTexture(GL_TEXTURE_2D, m_textureName);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The texture has one level only; OpenGL's default minifying filter expects mipmaps and would
    // leave it incomplete for sampling.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));

    glGenRenderbuffers(1, &m_depthTextureName);
    glBindRenderbuffer(GL_RENDERBUFFER, m_depthTextureName);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);

    glGenFramebuffers(1, &m_renderBuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_renderBuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_textureName, 0);
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    m_ok = status == GL_FRAMEBUFFER_COMPLETE;
    if (!m_ok && !Console_IsQuiet()) printf("Frame buffer error prior to depth generation 0x%04x (%d)\n", status, status);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_depthTextureName);
    // This second check settles m_ok, with depth and stencil attached; the first one serves to
    // tell a colour failure apart in the log.
    status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    m_ok = status == GL_FRAMEBUFFER_COMPLETE;
    if (!m_ok && !Console_IsQuiet()) printf("Ooops frame buffer Kaput 0x%04x (%d)\n", status, status);
    // Back to the framebuffer the stack has bound (the window's outside a
    // frame).
    GR_Seams().rebindCurrentFramebuffer();
    return m_ok;
}

void GLRenderTarget::bindRenderTarget() const
{
    if (m_ok) GR_RenderTarget_BindWindow(static_cast<int>(m_renderBuffer), Whole(m_width), Whole(m_height));
}

void GLRenderTarget::unbindRenderTarget() const
{
    if (m_ok) GR_RenderTarget_Bind(0, -1, -1);
}

void GLRenderTarget::showInWindow(int windowHeight, int x, int y, int w, int h) const
{
    if (!m_ok) return;
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    // Clearing obeys the scissor and the colour mask, so both are saved, opened up for the whole
    // window and put back at the end.
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const int tw = Whole(m_width), th = Whole(m_height);
    // OpenGL counts rows from the bottom; a picture shown at its own size is
    // copied pixel for pixel.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_renderBuffer);
    // With windowHeight 768, y 100 and h 600, the picture fills rows 68 to 668 counted from the
    // bottom.
    glBlitFramebuffer(0, 0, tw, th, x, windowHeight - (y + h), x + w, windowHeight - y, GL_COLOR_BUFFER_BIT,
                      w == tw && h == th ? GL_NEAREST : GL_LINEAR);
    // A frame shown from within another (the in-window message box) goes on
    // drawing where the stack says.
    GR_Seams().rebindCurrentFramebuffer();
    glColorMask(mask[0], mask[1], mask[2], mask[3]);
    if (scissor) glEnable(GL_SCISSOR_TEST);
}
