/*
 * Exercises offscreen OpenGL contexts: the sizes they refuse, the framebuffer a new context comes
 * with, and the independence of two contexts. Each context is created, made current, used through
 * plain OpenGL calls and destroyed by the test that made it.
 */
#include <gtest/gtest.h>

#include "graphics/gl/gl_api.h"
#include "platform/offscreen_gl.h"

TEST(OffscreenGL, RefusesEmptySizes)
{
    EXPECT_EQ(OffscreenGL_Create(0, 10), nullptr);
    EXPECT_EQ(OffscreenGL_Create(10, -1), nullptr);
    EXPECT_FALSE(OffscreenGL_MakeCurrent(nullptr));
    OffscreenGL_Destroy(nullptr);
}

TEST(OffscreenGL, GivesACompatibilityContextWithAWindowFramebufferOfTheSize)
{
    OffscreenGL* gl = OffscreenGL_Create(16, 8);
    ASSERT_NE(gl, nullptr);
    EXPECT_EQ(OffscreenGL_Width(gl), 16);
    EXPECT_EQ(OffscreenGL_Height(gl), 8);
    EXPECT_TRUE(OffscreenGL_MakeCurrent(gl));
    GLint viewport[4] = {};
    // OpenGL sets the first viewport to the drawable's size when a context first becomes current,
    // so this measures the framebuffer.
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 16);
    EXPECT_EQ(viewport[3], 8);
    GLint depthBits = 0, stencilBits = 0, alphaBits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depthBits);
    glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
    glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
    EXPECT_GE(depthBits, 24);
    EXPECT_GE(stencilBits, 8);
    EXPECT_GE(alphaBits, 8);
    // Fixed-function state exists only in a compatibility context.
    GLint mode = 0;
    // In a core context this query raises GL_INVALID_ENUM, which glGetError would return.
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    uint8_t px[4] = {};
    // Reads the corner farthest from the origin, the last pixel of 16 x 8.
    glReadPixels(15, 7, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 0);
    OffscreenGL_Destroy(gl);
}

TEST(OffscreenGL, DestroyingOneContextKeepsTheOthersAlive)
{
    OffscreenGL* a = OffscreenGL_Create(4, 4);
    OffscreenGL* b = OffscreenGL_Create(8, 8);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    OffscreenGL_Destroy(b);
    // Work on b may have changed the current context, so a is selected again before any OpenGL
    // call.
    ASSERT_TRUE(OffscreenGL_MakeCurrent(a));
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    uint8_t px[4] = {};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ(px[1], 255);
    OffscreenGL_Destroy(a);
}
