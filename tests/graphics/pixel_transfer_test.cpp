/*
 * Checks pixel transfers between memory and textures, and also clears on a surface, a restart of
 * the shader manager and the dump of render states. TestSurface supplies a small texture with a
 * framebuffer, Numbered supplies pixels that carry their own source position, and the tests
 * compare what arrives where. The read functions return a buffer that the caller releases with
 * MM_FREE, or null for an empty area.
 */
#include <gtest/gtest.h>

#include <vector>

#include "value/buffer/buffer.h"
#include "gl_test_fixture.h"
#include "graphics/gl/generated_shaders.h"
#include "graphics/gl/gl_api.h"

namespace {

// An 8 x 8 render-target texture with its framebuffer, cleared to black.
struct TestSurface {
    GLuint texture = 0, framebuffer = 0;
    TestSurface()
    {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        // The scissor test would limit the clear, so it is off for that call only. Binding
        // framebuffer 0 afterwards returns drawing to the window.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    ~TestSurface()
    {
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
    }
    // Pixel (x, y) in OpenGL row order.
    uint32_t Pixel(int x, int y)
    {
        uint8_t* p = GR_ReadFramebufferPixels(framebuffer, 0, 0, 8, 8);
        const uint8_t* q = p + (y * 8 + x) * 4;
        // Packs red into the low byte, as 0xAABBGGRR. Alpha is made unsigned first because 255 <<
        // 24 does not fit a signed int.
        uint32_t v = q[0] | (q[1] << 8) | (q[2] << 16) | (uint32_t{q[3]} << 24);
        MM_FREE(p);
        return v;
    }
};

std::vector<uint8_t> Numbered(int w, int h)
{
    // Each pixel holds its own column and row: R = column, G = row, A = 255.
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = 0;
            p[3] = 255;
        }
    return px;
}

}  // namespace

using PixelTransfer = GLDeviceTest;

TEST_F(PixelTransfer, AnUnclippedWriteLandsWhereAsked)
{
    TestSurface s;
    auto px = Numbered(3, 2);
    EXPECT_TRUE(GR_WriteTexturePixels(px.data(), s.texture, 8, 8, 4, 5, 3, 2));
    EXPECT_EQ(s.Pixel(4, 5), 0xFF000000u);
    // This is source column 2, row 1, hence red 2 and green 1. The untouched neighbour has alpha 0
    // as well, so it cannot pass for written black.
    EXPECT_EQ(s.Pixel(6, 6), 0xFF000102u);
    EXPECT_EQ(s.Pixel(3, 5), 0u);
}

TEST_F(PixelTransfer, AClippedWriteSkipsTheRowsAndColumnsOutside)
{
    TestSurface s;
    auto px = Numbered(4, 4);
    // Two columns and one row hang off the left and top.
    EXPECT_TRUE(GR_WriteTexturePixels(px.data(), s.texture, 8, 8, -2, -1, 4, 4));
    EXPECT_EQ(s.Pixel(0, 0), 0xFF000102u);  // source column 2, row 1
    // Source columns 2..3 and rows 1..3 survive and land on x 0..1 and y 0..2, so (2, 0) and (0,
    // 3) lie just outside the written area.
    EXPECT_EQ(s.Pixel(1, 2), 0xFF000303u);
    EXPECT_EQ(s.Pixel(2, 0), 0u);
    EXPECT_EQ(s.Pixel(0, 3), 0u);
    // Off the right and bottom.
    EXPECT_TRUE(GR_WriteTexturePixels(px.data(), s.texture, 8, 8, 6, 6, 4, 4));
    EXPECT_EQ(s.Pixel(7, 7), 0xFF000101u);
    // Wholly outside, or empty.
    EXPECT_FALSE(GR_WriteTexturePixels(px.data(), s.texture, 8, 8, 8, 0, 4, 4));
    // Four columns starting at -4 end right before column 0, so nothing overlaps.
    EXPECT_FALSE(GR_WriteTexturePixels(px.data(), s.texture, 8, 8, -4, 0, 4, 4));
    EXPECT_FALSE(GR_WriteTexturePixels(px.data(), s.texture, 8, 8, 0, 0, 0, 4));
}

TEST_F(PixelTransfer, ATextureIsReadThroughATemporaryFramebuffer)
{
    TestSurface s;
    auto px = Numbered(8, 8);
    GR_WriteTexturePixels(px.data(), s.texture, 8, 8, 0, 0, 8, 8);
    uint8_t* p = GR_ReadTexturePixels(s.texture, 2, 3, 2, 2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 2);
    EXPECT_EQ(p[1], 3);
    // Rows are packed without padding: two pixels of 4 bytes put the second row at byte 8.
    EXPECT_EQ(p[8], 2);   // next row up in OpenGL order
    EXPECT_EQ(p[9], 4);
    MM_FREE(p);
    GLint fb = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fb);
    EXPECT_EQ(fb, 0);
    EXPECT_EQ(GR_ReadTexturePixels(s.texture, 0, 0, 2, 0), nullptr);
}

TEST_F(PixelTransfer, WritingKeepsTheBoundTexture)
{
    TestSurface s;
    GLuint other = 0;
    glGenTextures(1, &other);
    glBindTexture(GL_TEXTURE_2D, other);
    auto px = Numbered(1, 1);
    GR_WriteTexturePixels(px.data(), s.texture, 8, 8, 0, 0, 1, 1);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), other);
    glDeleteTextures(1, &other);
    // Reading rebinds the window's framebuffer.
    s.Pixel(0, 0);
    GLint fb = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fb);
    EXPECT_EQ(fb, 0);
    EXPECT_EQ(GR_ReadFramebufferPixels(s.framebuffer, 0, 0, 0, 1), nullptr);
}

namespace {
bool FakeSurface(int* w, int* h, int* tw, int* th)
{
    *w = 20;
    *h = 20;
    *tw = 32;
    *th = 32;
    return true;
}
}  // namespace

TEST_F(PixelTransfer, ClearOnASurfaceInALargerTextureReachesOnePixelFurther)
{
    DrawClear(0xFF000000);
    // Stand in for a 20 x 20 surface in a 32 x 32 texture: flip -1, so the
    // viewport is not mirrored, and the clear should cover 21 x 21 pixels.
    GR_SetRenderTargetFlip(-1.0f);
    SetViewPort(0, 0, 20, 20);
    GR_Seams().currentSurface = FakeSurface;
    DrawClear(0xFF0000FF);
    int x, y, w, h;
    GR_GetViewportScissor(&x, &y, &w, &h);
    // The extra pixel belongs to the clear alone; the viewport scissor still reports 20 x 20.
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 20);
    // The seam and the flip are global, so both are put back before the window is read and other
    // tests run.
    GR_Seams_Reset();
    GR_SetRenderTargetFlip(1.0f);
    auto c = Cover(Screen(), 0xFF000000);
    EXPECT_EQ(c.count, 21 * 21);
    EXPECT_EQ(c.left, 0);
    // Without mirroring, y = 0 is OpenGL's bottom row, so the square rests on the window's lower
    // edge.
    EXPECT_EQ(c.bottom, kHeight - 1);
}

TEST_F(PixelTransfer, ProgramsAreRelinkedWhenTheShaderManagerStartsAgain)
{
    ShaderManager_DeletePrograms();
    // The entry outlives the restart: the same pointer shows -1 while nothing is linked and
    // another value once ShaderManager_Start has run.
    const SShaderProgram* p = ShaderProgram_Get(GR_GeneratedProgramId(GR_SET_UNTEXTURED, 0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->program, -1);
    ShaderManager_Start();
    EXPECT_NE(p->program, -1);
    DrawClear(0xFF000000);
    DrawSetColour(0x00FF00);
    DrawLine(0, 3, 10, 3);
    GR_FlushBatch();
    EXPECT_EQ(At(Screen(), 5, 3), 0xFF00FF00u);
}

TEST_F(PixelTransfer, RenderStatesGoToABufferForTheDebugger)
{
    Buffer_Standard buffer(256, eBuffer_Fixed, 1);
    GPUSetState(&g_GPUState, 24, 7);
    // 35 states of 4 bytes make 140 bytes. State n starts at 4 * (n - 1), so state 24 is at byte
    // 92, low byte first.
    EXPECT_EQ(GPUWriteStateToBuffer(&g_GPUState, &buffer), 35);
    EXPECT_EQ(buffer.m_Position, 140);
    EXPECT_EQ(buffer.m_pData[4 * 23], 7);
    EXPECT_EQ(buffer.m_pData[4 * 11], 1);  // state 12, blending on
}
