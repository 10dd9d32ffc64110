/*
 * Checks reading single pixels from the back buffer and saving all or part of it as PNG files. The
 * tests draw known colours through the built-ins, then compare either the returned number or the
 * decoded file. Saved files land in a temporary save area that is set up after the drawing fixture
 * and torn down before it. Colours have red in the low byte, with alpha in the top byte where it
 * is present.
 */
#include <png.h>

#include <cmath>
#include <cstring>

#include "foundation/io/io_test_env.h"
#include "shape_test_fixture.h"

namespace {

// A save area in a throw-away home directory for the screen saves.
struct SaveArea : IoTestEnv {
    // The empty body lets the environment be created as a plain member, and the using lines open
    // the parts PixelTest calls from outside.
    void TestBody() override {}
    using IoTestEnv::Exists;
    using IoTestEnv::save;
    using IoTestEnv::SetUp;
    using IoTestEnv::TearDown;
};

struct Png {
    bool ok = false;
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xAABBGGRR
    // Rows are packed from the top with no bounds check: in a 4 by 8 image, At(3, 7) is index 31,
    // the last pixel.
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Any failure leaves ok false, so callers must check it before At; if the header can't be read,
// pixels is empty too.
Png ReadPng(const std::string& path)
{
    Png out;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
    // Set between the two read calls, this makes libpng convert any file to four bytes per pixel,
    // which fits one uint32_t each.
    image.format = PNG_FORMAT_RGBA;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.pixels.assign(static_cast<size_t>(out.width) * out.height, 0);
    out.ok = png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return out;
}

}  // namespace

class PixelTest : public ShapeBuiltinsTest {
protected:
    void SetUp() override
    {
        ShapeBuiltinsTest::SetUp();
        area.SetUp();
    }
    void TearDown() override
    {
        area.TearDown();
        ShapeBuiltinsTest::TearDown();
    }

    // Two marked pixels over a half-transparent background.
    void Scene()
    {
        // The alpha of 0.5 matters: a save that kept it would not match the opaque colours
        // expected later.
        Call("draw_clear_alpha", {Real(0x204060), Real(0.5)});
        Call("draw_point_colour", {Real(0), Real(0), Real(0x0000FF)});
        Call("draw_point_colour", {Real(kWidth - 1), Real(kHeight - 1), Real(0x00FF00)});
    }

    SaveArea area;
};

TEST_F(PixelTest, GetPixelReadsTheBackBufferWithAndWithoutAlpha)
{
    // 0.25 * 255 is 63.75, cut to 63, hence the 0x3F alpha expected below.
    Call("draw_clear_alpha", {Real(0x000000), Real(0.25)});
    Call("draw_set_colour", {Real(0x336699)});
    Call("draw_rectangle", {Real(10), Real(5), Real(12), Real(7), Real(0)});
    EXPECT_EQ(CallReal("draw_getpixel", {Real(11), Real(6)}), 0x336699);
    EXPECT_EQ(CallReal("draw_getpixel_ext", {Real(11), Real(6)}), 0xFF336699u);
    EXPECT_EQ(CallReal("draw_getpixel", {Real(30), Real(30)}), 0.0);
    EXPECT_EQ(CallReal("draw_getpixel_ext", {Real(30), Real(30)}), 0x3F000000u);
    // Outside the window nothing is read, however far (the row must not wrap
    // around the int range), nor at a NaN or infinite point (not row 0).
    EXPECT_EQ(CallReal("draw_getpixel_ext", {Real(-5), Real(300)}), 0.0);
    // The background reads as 0x3F000000, so a point wrongly clamped or wrapped into the window
    // would not give 0.
    for (double far : {-3e9, 3e9, -2147483648.0, 1e300, -1e300, std::nan("")}) {
        EXPECT_EQ(CallReal("draw_getpixel_ext", {Real(11), Real(far)}), 0.0) << far;
        EXPECT_EQ(CallReal("draw_getpixel_ext", {Real(far), Real(0)}), 0.0) << far;
    }
}

TEST_F(PixelTest, GetPixelMapsTheRoomPointThroughTheCurrentView)
{
    Call("draw_clear", {Real(0)});
    Call("draw_point_colour", {Real(10), Real(5), Real(0x00FF00)});
    Call("draw_point_colour", {Real(20), Real(10), Real(0xFF0000)});
    // View 1 shows the room from (100, 50) at half size in a port at (0, 0).
    ViewEnable(1, -1, -1, 0, 0, 32, 24, 100, 50, 64, 48, 0);
    static int view = 0;
    // view is static so the lambda can read it without a capture, and changing it switches the
    // current view.
    g_DrawBuiltinLinks.currentView = [] { return view; };
    view = 1;
    // (120 - 100) / 2 = 10 and (60 - 50) / 2 = 5, the green point; (140, 70) likewise maps to (20,
    // 10), the blue one.
    EXPECT_EQ(CallReal("draw_getpixel", {Real(120), Real(60)}), 0x00FF00);
    EXPECT_EQ(CallReal("draw_getpixel", {Real(140), Real(70)}), 0xFF0000);
    // View 0 is not active: room and window points are the same.
    view = 0;
    EXPECT_EQ(CallReal("draw_getpixel", {Real(20), Real(10)}), 0xFF0000);
}

TEST_F(PixelTest, ScreenSaveWritesTheWholeSurfaceOpaque)
{
    Scene();
    // The test never creates the shots directory, so the save has to.
    Call("screen_save", {Str("shots/whole.png")});
    Png png = ReadPng(area.save + "shots/whole.png");
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, kWidth);
    EXPECT_EQ(png.height, kHeight);
    EXPECT_EQ(png.At(0, 0), 0xFF0000FFu);
    EXPECT_EQ(png.At(kWidth - 1, kHeight - 1), 0xFF00FF00u);
    EXPECT_EQ(png.At(5, 5), 0xFF204060u);  // the alpha is made 255
}

TEST_F(PixelTest, ScreenSavePartClipsToTheWindow)
{
    Scene();
    // Expected sizes are what is left inside the window: top.png covers rows -3 to 6, so 7 remain,
    // and right.png keeps 64 - 60 = 4 columns and 48 - 40 = 8 rows. huge.png ends exactly at
    // column 0, so nothing remains.
    struct Case {
        const char* name;
        int x, y, w, h;
        bool written;
        int width, height;
    } cases[] = {
        {"in.png", 1, 2, 10, 5, true, 10, 5},
        {"left.png", -10, 0, 50, 4, true, 40, 4},  // 40 columns from column 0
        {"top.png", 0, -3, 2, 10, true, 2, 7},
        {"right.png", 60, 40, 50, 50, true, 4, 8},
        {"outside.png", 70, 0, 10, 10, false, 0, 0},
        {"above.png", 0, -20, 10, 10, false, 0, 0},
        {"empty.png", 5, 5, 0, 3, false, 0, 0},
        {"huge.png", -2147483647, 0, 2147483647, 2, false, 0, 0},
    };
    for (const Case& c : cases) {
        Call("screen_save_part", {Str(c.name), Real(c.x), Real(c.y), Real(c.w), Real(c.h)});
        // A rectangle with nothing left must make no file at all.
        EXPECT_EQ(SaveArea::Exists(area.save + c.name), c.written) << c.name;
        if (!c.written) continue;
        Png png = ReadPng(area.save + c.name);
        ASSERT_TRUE(png.ok) << c.name;
        EXPECT_EQ(png.width, c.width) << c.name;
        EXPECT_EQ(png.height, c.height) << c.name;
    }
    // The red mark at window (0, 0) must be the first pixel, showing that the cut columns were
    // dropped and not saved as padding.
    Png left = ReadPng(area.save + "left.png");
    EXPECT_EQ(left.At(0, 0), 0xFF0000FFu);
    Png right = ReadPng(area.save + "right.png");
    // (3, 7) here is window pixel (63, 47), the green corner mark.
    EXPECT_EQ(right.At(3, 7), 0xFF00FF00u);
    EXPECT_EQ(right.At(0, 0), 0xFF204060u);
}
