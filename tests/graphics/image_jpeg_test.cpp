/*
 * Checks JPEG_Decode against reference images, freshly encoded images and damaged input. Reference
 * files come from ReadTestFile and are compared with pixels unpacked by ParsePpm, while EncodeJpeg
 * makes small images in memory whose colours are known beforehand. Successful decodes yield four
 * bytes per pixel in a buffer the test releases with MM_FREE. Several failure cases preset width
 * and height to -7, so a decoder that writes its outputs before failing is caught.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
// libjpeg's header needs size_t and FILE declared first.
#include <jpeglib.h>

#include "foundation/memory_manager.h"
#include "graphics/image/image_decode.h"
#include "image_test_util.h"

namespace {

// Holds three bytes per pixel in R, G, B order, rows packed without padding; ParsePpm fills it.
struct Ppm {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

// Binary PPM (P6, maxval 255) as the reference decoders write it.
bool ParsePpm(const std::vector<uint8_t>& file, Ppm* out)
{
    // The string copy supplies the terminating zero that sscanf needs, since the raw file bytes
    // have none.
    std::string text(file.begin(), file.end());
    int maxval = 0, consumed = 0;
    // %n stores how many characters were read but is not counted in the return value, hence 3
    // rather than 4.
    if (std::sscanf(text.c_str(), "P6 %d %d %d%n", &out->width, &out->height, &maxval, &consumed) != 3) return false;
    // For the header "P6 227 149 255" consumed is 14, so pixels start at byte 15 and take 227 *
    // 149 * 3 = 101469 bytes.
    size_t start = size_t(consumed) + 1;  // one whitespace byte after maxval
    size_t bytes = size_t(out->width) * out->height * 3;
    if (maxval != 255 || file.size() < start + bytes) return false;
    out->rgb.assign(file.begin() + long(start), file.begin() + long(start + bytes));
    return true;
}

// Encodes width x height pixels of `components` bytes each with libjpeg.
std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& samples, int width, int height, int components)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The error handler must be in place before jpeg_create_compress, which may already report
    // errors through it.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Given a null buffer and size 0, libjpeg allocates the output itself and enlarges it as
    // needed; the caller must release it with free.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Defaults are derived from in_color_space, so that has to be set first, and the quality call
    // has to follow or it would be overwritten.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // jpeg_write_scanlines advances next_scanline, which both ends the loop and selects the source
    // row.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + size_t(cinfo.next_scanline) * width * components);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // buffer and size hold their final values only after jpeg_finish_compress.
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

TEST(JpegDecode, TestImageIsCloseToItsReference)
{
    std::vector<uint8_t> ppm;
    ASSERT_TRUE(ReadTestFile("jpeg/testorig.ppm", &ppm));
    Ppm reference;
    ASSERT_TRUE(ParsePpm(ppm, &reference));
    for (const char* name : {"testorig.jpg", "testimgint.jpg"}) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> file;
        ASSERT_TRUE(ReadTestFile(std::string("jpeg/") + name, &file));
        int w = 0, h = 0;
        uint8_t* pixels = JPEG_Decode(file.data(), int32_t(file.size()), &w, &h);
        ASSERT_NE(pixels, nullptr);
        // Equal sizes are asserted because the loop below indexes the reference by the decoded
        // dimensions.
        ASSERT_EQ(w, reference.width);
        ASSERT_EQ(h, reference.height);
        double total = 0;
        bool opaque = true;
        for (int i = 0; i < w * h; ++i) {
            for (int c = 0; c < 3; ++c) total += std::abs(int(pixels[i * 4 + c]) - int(reference.rgb[i * 3 + c]));
            opaque = opaque && pixels[i * 4 + 3] == 255;
        }
        // The mean absolute difference per colour byte must stay under 2 of 255, which allows for
        // rounding differences between decoders.
        EXPECT_LT(total / (double(w) * h * 3), 2.0);
        EXPECT_TRUE(opaque);
        MM_FREE(pixels);
    }
}

TEST(JpegDecode, ArithmeticCodedImageDecodesOrFailsCleanly)
{
    std::vector<uint8_t> file;
    ASSERT_TRUE(ReadTestFile("jpeg/testimgari.jpg", &file));
    int w = -7, h = -7;
    uint8_t* pixels = JPEG_Decode(file.data(), int32_t(file.size()), &w, &h);
    // Arithmetic decoding is a build option of libjpeg, so both outcomes are accepted; a failure
    // must still leave the width alone.
    if (pixels != nullptr) {
        EXPECT_EQ(w, 227);
        EXPECT_EQ(h, 149);
        MM_FREE(pixels);
    } else {
        EXPECT_EQ(w, -7);
    }
}

TEST(JpegDecode, ComponentsBecomeRgba)
{
    const uint8_t rgb[6] = {250, 10, 10, 10, 10, 250};
    std::vector<uint8_t> colour = EncodeJpeg(std::vector<uint8_t>(rgb, rgb + 6), 2, 1, 3);
    int w = 0, h = 0;
    uint8_t* pixels = JPEG_Decode(colour.data(), int32_t(colour.size()), &w, &h);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    // Bytes 3 and 7 are the alpha of the two pixels; colours are not checked here because
    // neighbours this close share chroma.
    EXPECT_EQ(pixels[3], 255);
    EXPECT_EQ(pixels[7], 255);
    MM_FREE(pixels);

    // Channel order: left half red, right half blue (away from the seam,
    // where chroma subsampling does not mix them).
    std::vector<uint8_t> halves(32 * 16 * 3, 0);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 32; ++x) halves[(y * 32 + x) * 3 + (x < 16 ? 0 : 2)] = 255;
    }
    std::vector<uint8_t> split = EncodeJpeg(halves, 32, 16, 3);
    pixels = JPEG_Decode(split.data(), int32_t(split.size()), &w, &h);
    ASSERT_NE(pixels, nullptr);
    // Row 8, columns 4 and 28, each well inside its 16-pixel half.
    const uint8_t* left = pixels + (8 * 32 + 4) * 4;
    const uint8_t* right = pixels + (8 * 32 + 28) * 4;
    EXPECT_GT(left[0], 240);
    EXPECT_LT(left[2], 15);
    EXPECT_LT(right[0], 15);
    EXPECT_GT(right[2], 240);
    MM_FREE(pixels);

    std::vector<uint8_t> grey = EncodeJpeg(std::vector<uint8_t>(8 * 8, 90), 8, 8, 1);
    pixels = JPEG_Decode(grey.data(), int32_t(grey.size()), &w, &h);
    ASSERT_NE(pixels, nullptr);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(pixels[i * 4], pixels[i * 4 + 1]);
        EXPECT_EQ(pixels[i * 4], pixels[i * 4 + 2]);
        // Grey input must give three equal channels; the value itself may be off by one after the
        // lossy round trip.
        EXPECT_NEAR(pixels[i * 4], 90, 1);
        EXPECT_EQ(pixels[i * 4 + 3], 255);
    }
    MM_FREE(pixels);
}

// Running out of data, skipping past it, or garbage must fail the decode
// (never end the process, loop or read beyond the buffer).
TEST(JpegDecode, DamagedDataFailsCleanly)
{
    std::vector<uint8_t> file;
    ASSERT_TRUE(ReadTestFile("jpeg/testorig.jpg", &file));
    ASSERT_GT(file.size(), 1000u);
    // The cuts range from half of the start marker to the loss of just the last two bytes, where
    // the end marker normally sits; even then no partial image may be returned.
    for (size_t cut : {size_t(1), size_t(3), size_t(20), size_t(200), file.size() / 2, file.size() - 2}) {
        std::vector<uint8_t> prefix(file.begin(), file.begin() + long(cut));
        int w = -7, h = -7;
        EXPECT_EQ(JPEG_Decode(prefix.data(), int32_t(prefix.size()), &w, &h), nullptr) << "cut at " << cut;
        EXPECT_EQ(w, -7);
    }
    // A segment whose length runs past the end (skipped marker data).
    std::vector<uint8_t> skip = {0xFF, 0xD8, 0xFF, 0xE1, 0x7F, 0xFF, 'E', 'x', 'i', 'f'};
    std::vector<uint8_t> garbage(300, 0x5A);
    // A valid start marker followed by 298 bytes that contain no further marker.
    garbage[0] = 0xFF;
    garbage[1] = 0xD8;
    for (const auto& data : {skip, garbage}) {
        int w = 0, h = 0;
        EXPECT_EQ(JPEG_Decode(data.data(), int32_t(data.size()), &w, &h), nullptr);
    }
    int w = 0, h = 0;
    EXPECT_EQ(JPEG_Decode(nullptr, 0, &w, &h), nullptr);
}

// A header declaring 60000 x 60000 is refused before any pixel buffer.
TEST(JpegDecode, HugeDeclaredSizeIsRefused)
{
    std::vector<uint8_t> file = EncodeJpeg(std::vector<uint8_t>(16 * 16 * 3, 128), 16, 16, 3);
    bool patched = false;
    // The bound keeps i + 8, the last byte patched, inside the file.
    for (size_t i = 0; i + 9 < file.size(); ++i) {
        if (file[i] == 0xFF && file[i + 1] == 0xC0) {  // SOF0: length, precision, height, width
            // Both fields are big-endian: 0xEA60 is 234 * 256 + 96 = 60000. That is within
            // libjpeg's own limit of 65500 per side, yet four bytes per pixel would need 14.4
            // billion bytes.
            file[i + 5] = 0xEA;
            file[i + 6] = 0x60;
            file[i + 7] = 0xEA;
            file[i + 8] = 0x60;
            patched = true;
            break;
        }
    }
    ASSERT_TRUE(patched);
    int w = -7, h = -7;
    EXPECT_EQ(JPEG_Decode(file.data(), int32_t(file.size()), &w, &h), nullptr);
    EXPECT_EQ(w, -7);
}

}  // namespace
