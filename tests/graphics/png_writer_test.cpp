/*
 * Writes RGBA pixels with write_png_file and decodes the result through libpng, so the writer is
 * checked against an independent reader. The writer takes names relative to the save area, while
 * the checks open the same file under the fixture's save prefix. Failures must answer false, and
 * two blocks also pin what the console shows.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <vector>

#include "foundation/io/io_test_env.h"
#include "graphics/image/png_writer.h"
#include "image_test_util.h"

namespace {

class PngWriterTest : public IoTestEnv {};

std::vector<uint8_t> TestPixels(int w, int h)
{
    std::vector<uint8_t> px(size_t(w) * h * 4);
    // Varies all four channels, alpha included, and shifts the pattern by one per pixel: bytes 0
    // to 4 are 0, 37, 74, 111, 149. A swapped or dropped channel therefore shows.
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 37 + i / 4);
    return px;
}

bool ReadBack(const std::string& path, int* w, int* h, std::vector<uint8_t>* rgba)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // Must be set before PNG_IMAGE_SIZE, which works from the format: 7 by 3 in RGBA needs 84
    // bytes.
    image.format = PNG_FORMAT_RGBA;
    *w = int(image.width);
    *h = int(image.height);
    rgba->assign(PNG_IMAGE_SIZE(image), 0);
    bool ok = png_image_finish_read(&image, nullptr, rgba->data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

TEST_F(PngWriterTest, WrittenPixelsReadBackUnchanged)
{
    const struct {
        int w, h;
    } sizes[] = {{1, 1}, {7, 3}, {64, 33}};
    for (const auto& s : sizes) {
        std::vector<uint8_t> pixels = TestPixels(s.w, s.h);
        ASSERT_TRUE(write_png_file("shot.png", pixels.data(), s.w, s.h));
        int w = 0, h = 0;
        std::vector<uint8_t> back;
        ASSERT_TRUE(ReadBack(save + "shot.png", &w, &h, &back));
        EXPECT_EQ(w, s.w);
        EXPECT_EQ(h, s.h);
        EXPECT_EQ(back, pixels);
    }
}

TEST_F(PngWriterTest, CreatesMissingDirectories)
{
    std::vector<uint8_t> pixels = TestPixels(2, 2);
    ASSERT_TRUE(write_png_file("shots/day one/a.png", pixels.data(), 2, 2));
    EXPECT_TRUE(Exists(save + "shots/day one/a.png"));
}

TEST_F(PngWriterTest, Failures)
{
    std::vector<uint8_t> pixels = TestPixels(2, 2);
    {
        // Outside the save area, or a file that cannot be written: false, silent.
        CaptureDebugConsole capture;
        EXPECT_FALSE(write_png_file("/proc/not-allowed.png", pixels.data(), 2, 2));
        Put(save + "blocker", "x");
        // blocker is a plain file, so no directory of that name can be made for a.png.
        EXPECT_FALSE(write_png_file("blocker/a.png", pixels.data(), 2, 2));
        EXPECT_EQ(capture.Text(), "");
    }
    {
        // libpng refuses a zero-sized image while writing the header.
        CaptureDebugConsole capture;
        EXPECT_FALSE(write_png_file("empty.png", pixels.data(), 0, 2));
        EXPECT_EQ(capture.Text(), "[write_png_file] Error during writing header\n");
    }
    EXPECT_FALSE(write_png_file("none.png", nullptr, 2, 2));
}

}  // namespace
