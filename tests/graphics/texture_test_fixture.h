// The offscreen device with the texture module, the texture table and their
// device seams installed, plus helpers that make texture data in memory.
#pragma once
#include <png.h>

#include <cstring>
#include <vector>

#include "graphics/gl/gl_api.h"
#include "graphics/gl_test_fixture.h"
#include "graphics/image/image_decode.h"
#include "graphics/gl/texture_module.h"
#include "graphics/texture_table.h"
#include "graphics/textured_quads.h"

// Opaque colours as the screen reads them back (0xAARRGGBB).
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// A derived fixture that overrides SetUp has to run this one first, as TextureQuadTest does,
// because PatternTexture goes through the texture table and device set up here.
class TextureDeviceTest : public GLDeviceTest {
protected:
    void SetUp() override
    {
        // A failed ASSERT leaves SetUp at once; googletest then skips the test body but still runs
        // TearDown.
        ASSERT_NE(Context(), nullptr) << "no offscreen OpenGL context";
        ASSERT_TRUE(OffscreenGL_MakeCurrent(Context()));
        ResetDeviceGlobals();
        TextureModule_ResetForTests();
        TextureTableClear();
        TexturePageEntries_Clear();
        GR_SetCornerIdsEnabled(false);
        g_TextureScale = 1;
        TextureModule_Install();
        TextureTable_Install();
        GR_SetRenderSize(kWidth, kHeight);
        DeviceConsoleCapture quiet;
        ASSERT_TRUE(GR_D3D_Init(nullptr, kWidth, kHeight, 0));
        // The frame stays open for the whole test body, so tests draw without starting one;
        // TearDown ends it.
        ASSERT_TRUE(Start_Frame());
    }

    void TearDown() override
    {
        DeviceConsoleCapture quiet;
        End_Frame(false);
        // Textures are freed while the OpenGL device is still up, before the two shutdown calls
        // below.
        TextureTableFreeAll();
        GR_OpenGL_Shutdown();
        GR_D3D_End();
        TextureModule_ResetForTests();
        TexturePageEntries_Clear();
    }

    // A texture whose texel (x, y) is Texel(x, y).
    static uint32_t Texel(int x, int y) { return 0xFF000000u | (static_cast<uint32_t>(x) * 13u) | (static_cast<uint32_t>(y) * 17u) << 8 | 0x400000u; }
    // Rows run top to bottom without padding, so texel (x, y) sits at y * w + x. For example,
    // texel (4, 2) is 0xFF402234: 4 * 13 = 0x34 in the low byte, 2 * 17 = 0x22 in the next. Up to
    // 16 x 16 neither product outgrows its byte (at most 195 and 255), so each texel has a colour
    // of its own.
    static std::vector<uint32_t> Pattern(int w, int h)
    {
        std::vector<uint32_t> p(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) p[static_cast<size_t>(y) * w + x] = Texel(x, y);
        return p;
    }
    static int PatternTexture(int w, int h)
    {
        std::vector<uint32_t> p = Pattern(w, h);
        DeviceConsoleCapture quiet;
        // The last argument is the size in bytes, four per texel: 1024 for a 16 x 16 page.
        return TextureCreate(w, h, p.data(), w * h * 4);
    }

    // An 8-bit RGBA PNG file of the pixels (0xAABBGGRR words).
    static std::vector<uint8_t> EncodePng(const std::vector<uint32_t>& pixels, int w, int h)
    {
        std::vector<uint8_t> out;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // libpng reports an error by jumping back here, so a failed encode returns an empty
        // vector.
        if (setjmp(png_jmpbuf(png))) {
            png_destroy_write_struct(&png, &info);
            return {};
        }
        png_set_write_fn(
            png, &out,
            [](png_structp p, png_bytep data, png_size_t n) {
                auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
                v->insert(v->end(), data, data + n);
            },
            nullptr);
        png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGBA,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<uint8_t> row(static_cast<size_t>(w) * 4);
        for (int y = 0; y < h; ++y) {
            // On a little-endian machine a 0xAABBGGRR word lies in memory as R, G, B, A, the byte
            // order of a PNG RGBA row, so rows are copied unconverted.
            std::memcpy(row.data(), pixels.data() + static_cast<size_t>(y) * w, row.size());
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        return out;
    }

    // "RAW " texture data: a 16-byte header, then the pixel bytes.
    static std::vector<uint8_t> RawData(int w, int h, int format, const std::vector<uint8_t>& pixelBytes)
    {
        std::vector<uint8_t> d(16 + pixelBytes.size());
        const uint32_t words[4] = {0x20574152u, static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                                   static_cast<uint32_t>(format)};
        // Each word is written lowest byte first whatever the host's byte order: a width of 300
        // (0x12C) becomes 2C 01 00 00 at offsets 4 to 7.
        for (int i = 0; i < 4; ++i)
            for (int b = 0; b < 4; ++b) d[static_cast<size_t>(i) * 4 + b] = static_cast<uint8_t>(words[i] >> (8 * b));
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!pixelBytes.empty()) std::memcpy(d.data() + 16, pixelBytes.data(), pixelBytes.size());
        return d;
    }

    // Whether the OpenGL texture has a level of the given size.
    static bool HasLevel(const GLTexture* t, int level, int w, int h)
    {
        if (t == nullptr || t->glName <= 0) return false;
        // The query has to bind the texture, so the previous binding is kept and put back for the
        // drawing code.
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(t->glName));
        GLint lw = 0, lh = 0;
        // A level that was never defined reports a size of 0 x 0, so it fails the comparison for
        // any real size.
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &lw);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &lh);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
        return lw == w && lh == h;
    }
};
