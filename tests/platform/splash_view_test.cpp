// The splash keeps the image's aspect ratio, centred with black bars, and is
// drawn from a PNG file into the current context.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/gl/gl_api.h"
#include "platform/offscreen_gl.h"
#include "platform/splash_view.h"

namespace {

// Checks the placement arithmetic with plain numbers first, then the whole path from a PNG file on
// disk to pixels read back from an offscreen OpenGL context. The splash image is state kept
// between calls: Splash_SetFile or Splash_SetData sets it, Splash_Draw uses it and reports whether
// there was an image to draw, and Splash_Release comes last.
TEST(Splash, ProportionalPlacement) {
    // A 4 x 2 image in a 64 x 64 view grows by the smaller of 64/4 and 64/2, so by 16, to 64 x 32;
    // the 32 rows left are split into 16 above and 16 below. In the 100 x 101 view the spare row
    // would give a margin of 0.5, which is cut to 0.
    struct {
        const char* name;
        float vw, vh, iw, ih;
        SplashRect want;
    } cases[] = {
        {"same aspect fills", 640, 480, 320, 240, {0, 0, 640, 480}},
        {"wider image: bars above and below", 64, 64, 4, 2, {0, 16, 64, 32}},
        {"narrower image: bars left and right", 64, 64, 2, 4, {16, 0, 32, 64}},
        {"margin cut to whole pixels", 100, 101, 1, 1, {0, 0, 100, 100}},
        {"empty image fills", 64, 64, 0, 0, {0, 0, 64, 64}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SplashRect r = Splash_ProportionalRect(c.vw, c.vh, c.iw, c.ih);
        EXPECT_FLOAT_EQ(r.x, c.want.x);
        EXPECT_FLOAT_EQ(r.y, c.want.y);
        EXPECT_FLOAT_EQ(r.width, c.want.width);
        EXPECT_FLOAT_EQ(r.height, c.want.height);
    }
}

TEST(Splash, DrawnCentredWithBlackBars) {
    OffscreenGL* gl = OffscreenGL_Create(64, 64);
    if (gl == nullptr) GTEST_SKIP() << "no offscreen OpenGL context";
    char pattern[] = "/tmp/splashXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string png = std::string(pattern) + "/splash.png";
    // A red 4 x 2 image: wider than the square view.
    std::vector<uint8_t> pixels(4 * 2 * 4);
    // Only red and alpha are set; the vector starts as zeros, so green and blue stay 0.
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = 255;
        pixels[i + 3] = 255;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 4;
    image.height = 2;
    image.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&image, png.c_str(), 0, pixels.data(), 0, nullptr));

    EXPECT_FALSE(Splash_SetFile((std::string(pattern) + "/missing.png").c_str()));
    EXPECT_FALSE(Splash_HasImage());
    EXPECT_FALSE(Splash_Draw(64, 64)) << "no image: only cleared";
    ASSERT_TRUE(Splash_SetFile(png.c_str()));
    ASSERT_TRUE(Splash_Draw(64, 64));
    glFinish();
    std::vector<uint8_t> out(64 * 64 * 4);
    glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    // OpenGL returns rows from the bottom up, so row 16 from the top is row 47 in the buffer.
    auto at = [&](int x, int yFromTop) { return &out[((63 - yFromTop) * 64 + x) * 4]; };
    // Rows 15 and 48 are the bar rows that touch the image, which fills rows 16 to 47.
    for (int y : {0, 8, 15, 48, 55, 63}) EXPECT_EQ(at(32, y)[0], 0) << "bar row " << y;
    for (int y : {16, 32, 47}) {
        EXPECT_EQ(at(32, y)[0], 255) << "image row " << y;
        EXPECT_EQ(at(32, y)[1], 0) << "image row " << y;
    }

    // Bytes that are no PNG leave the view black.
    const char junk[] = "not an image";
    // The red image was set before this, so a black centre also shows that the old image is not
    // kept when new data fails to decode.
    Splash_SetData(junk, sizeof(junk));
    EXPECT_FALSE(Splash_Draw(64, 64));
    glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    EXPECT_EQ(at(32, 32)[0], 0);
    Splash_Release();
    unlink(png.c_str());
    rmdir(pattern);
}

}  // namespace
