#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/image/image_decode.h"
#include "image_test_util.h"

namespace {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
};

void AppendChunk(std::vector<uint8_t>* png, const char* type, const std::vector<uint8_t>& body);

// The file with its gamma and colour-space chunks replaced by an sRGB chunk:
// the decoder hands the stored values on as they are, so the reference must
// take them as already encoded for display (libpng's simplified reader would
// otherwise convert the suite's linear and 16-bit samples).
std::vector<uint8_t> AsSrgb(const std::vector<uint8_t>& file)
{
    std::vector<uint8_t> out(file.begin(), file.begin() + 8);
    size_t pos = 8;
    while (pos + 12 <= file.size()) {
        uint32_t length = uint32_t(file[pos]) << 24 | uint32_t(file[pos + 1]) << 16 | uint32_t(file[pos + 2]) << 8 |
                          file[pos + 3];
        if (length > file.size() - pos - 12) break;
        std::string type(reinterpret_cast<const char*>(&file[pos + 4]), 4);
        if (type != "gAMA" && type != "cHRM" && type != "sRGB" && type != "iCCP") {
            out.insert(out.end(), file.begin() + long(pos), file.begin() + long(pos + 12 + length));
        }
        if (type == "IHDR") AppendChunk(&out, "sRGB", {0});
        pos += 12 + length;
    }
    return out;
}

// libpng's own decoding to 8-bit RGBA, the reference for the suite.
bool ReferenceDecode(const std::vector<uint8_t>& original, RgbaImage* out)
{
    std::vector<uint8_t> file = AsSrgb(original);
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return false;
    image.format = PNG_FORMAT_RGBA;
    out->width = int(image.width);
    out->height = int(image.height);
    out->pixels.assign(PNG_IMAGE_SIZE(image), 0);
    bool ok = png_image_finish_read(&image, nullptr, out->pixels.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

// Encodes RGBA pixels with libpng's simplified writer.
std::vector<uint8_t> EncodePng(const std::vector<uint8_t>& rgba, int width, int height, uint32_t format = PNG_FORMAT_RGBA)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = format;
    png_alloc_size_t size = 0;
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr));
    std::vector<uint8_t> out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr));
    out.resize(size);
    return out;
}

void AppendChunk(std::vector<uint8_t>* png, const char* type, const std::vector<uint8_t>& body)
{
    auto put32 = [png](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) png->push_back(uint8_t(v >> s));
    };
    put32(uint32_t(body.size()));
    size_t start = png->size();
    png->insert(png->end(), type, type + 4);
    png->insert(png->end(), body.begin(), body.end());
    put32(uint32_t(crc32(0, png->data() + start, uInt(png->size() - start))));
}

// A well-formed PNG (valid CRCs) whose header declares the given size but
// whose image data holds only a few bytes.
std::vector<uint8_t> PngWithDeclaredSize(uint32_t width, uint32_t height, uint8_t colourType, uint8_t depth)
{
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> ihdr;
    for (uint32_t v : {width, height}) {
        for (int s = 24; s >= 0; s -= 8) ihdr.push_back(uint8_t(v >> s));
    }
    ihdr.insert(ihdr.end(), {depth, colourType, 0, 0, 0});
    AppendChunk(&png, "IHDR", ihdr);
    uint8_t raw[16] = {};
    uLongf packedSize = compressBound(sizeof raw);
    std::vector<uint8_t> packed(packedSize);
    compress(packed.data(), &packedSize, raw, sizeof raw);
    packed.resize(packedSize);
    AppendChunk(&png, "IDAT", packed);
    AppendChunk(&png, "IEND", {});
    return png;
}

class PngDecoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Another test may have left an image in the one-entry cache.
        PngFreeCached();
        g_TextureScale = 1;
    }
    void TearDown() override
    {
        PngFreeCached();
        g_TextureScale = 1;
    }
};

TEST_F(PngDecoderTest, SuiteDecodesLikeLibpngItself)
{
    ASSERT_TRUE(TestDataFolder("png/pngsuite"));
    const std::string dir = TestData("png/pngsuite");
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".png") continue;
        SCOPED_TRACE(name);
        std::vector<uint8_t> file;
        ASSERT_TRUE(ReadTestFile(entry.path(), &file));
        // An interlaced file ("i" + name) holds the same image as its twin;
        // the twin is the reference because libpng's simplified reader
        // mis-reads interlaced 16-bit files (its low-level reader agrees
        // with the twins).
        std::filesystem::path twin = entry.path().parent_path() / name.substr(1);
        bool hasTwin = name[0] == 'i' && std::filesystem::exists(twin);
        std::vector<uint8_t> reference = file;
        if (hasTwin) { ASSERT_TRUE(ReadTestFile(twin, &reference)); }
        RgbaImage expected;
        ASSERT_TRUE(ReferenceDecode(reference, &expected));

        int w = 0, h = 0;
        uint8_t* pixels = PngDecodeCached(file.data(), int32_t(file.size()), &w, &h, true);
        ASSERT_NE(pixels, nullptr);
        ASSERT_EQ(w, expected.width);
        ASSERT_EQ(h, expected.height);
        int mismatches = 0;
        for (size_t i = 0; i < expected.pixels.size(); ++i) {
            if (pixels[i] != expected.pixels[i] && mismatches++ < 4) {
                ADD_FAILURE() << "byte " << i << " (pixel " << i / 4 << ", channel " << i % 4 << "): got "
                              << int(pixels[i]) << ", libpng gives " << int(expected.pixels[i]);
            }
        }
        EXPECT_EQ(mismatches, 0);
        PngFreeCached();
        ++compared;
    }
    EXPECT_GE(compared, 40);
}

// Damaged files fail cleanly and leave the cache empty, damage confined to
// ancillary chunks included (empty or malformed ancillary chunks, bad CRCs).
TEST_F(PngDecoderTest, CrashersAreRejectedCleanly)
{
    ASSERT_TRUE(TestDataFolder("png/crashers"));
    int files = 0, rejected = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TestData("png/crashers"))) {
        if (entry.path().extension() != ".png") continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::vector<uint8_t> file;
        ASSERT_TRUE(ReadTestFile(entry.path(), &file));
        ++files;
        int w = 0, h = 0;
        uint8_t* pixels = PngDecodeCached(file.data(), int32_t(file.size()), &w, &h, true);
        EXPECT_EQ(pixels, nullptr);
        EXPECT_EQ(w, -1);
        EXPECT_EQ(h, -1);
        if (pixels == nullptr) ++rejected;
        PngFreeCached();
    }
    EXPECT_GE(files, 23);
    EXPECT_EQ(rejected, files);
}

// One ancillary chunk put after the header of a good file: a sound one is
// read past, a malformed one or one with a bad CRC fails the whole decode.
TEST_F(PngDecoderTest, DamagedAncillaryChunksFailTheDecode)
{
    std::vector<uint8_t> good;
    ASSERT_TRUE(ReadTestFile("png/pngsuite/basn6a08.png", &good));
    ASSERT_GT(good.size(), 33u);
    const size_t afterHeader = 8 + 12 + 13;
    const struct {
        const char* name;
        const char* type;
        std::vector<uint8_t> body;
        bool breakCrc;
        bool decodes;
    } cases[] = {
        {"sound text", "tEXt", {'k', 0, 'v'}, false, true},
        {"text with a bad CRC", "tEXt", {'k', 0, 'v'}, true, false},
        {"empty gamma", "gAMA", {}, false, false},
        {"short physical size", "pHYs", {0, 0, 1}, false, false},
        {"empty time", "tIME", {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> chunk;
        AppendChunk(&chunk, c.type, c.body);
        if (c.breakCrc) chunk.back() ^= 0x55;
        std::vector<uint8_t> file(good.begin(), good.begin() + long(afterHeader));
        file.insert(file.end(), chunk.begin(), chunk.end());
        file.insert(file.end(), good.begin() + long(afterHeader), good.end());
        int w = 0, h = 0;
        uint8_t* pixels = PngDecodeCached(file.data(), int32_t(file.size()), &w, &h, false);
        EXPECT_EQ(pixels != nullptr, c.decodes);
        EXPECT_EQ(w, c.decodes ? 32 : -1);
        PngFreeCached();
        EXPECT_EQ(PngGetImageInfo(file.data(), int32_t(file.size()), &w, &h), c.decodes);
    }
}

// Every prefix of a good file fails without reading past the data.
TEST_F(PngDecoderTest, TruncatedDataFailsWithoutOverread)
{
    std::vector<uint8_t> file;
    ASSERT_TRUE(ReadTestFile("png/pngsuite/basn6a08.png", &file));
    ASSERT_GT(file.size(), 100u);
    for (size_t cut = 0; cut < file.size() - 12; cut += 7) {
        // A copy of exactly `cut` bytes, so that ASan sees any read past it.
        std::vector<uint8_t> prefix(file.begin(), file.begin() + long(cut));
        int w = 0, h = 0;
        uint8_t* pixels = PngDecodeCached(prefix.empty() ? nullptr : prefix.data(), int32_t(cut), &w, &h, false);
        EXPECT_EQ(pixels, nullptr) << "cut at " << cut;
        EXPECT_EQ(w, -1);
        PngFreeCached();
    }
}

TEST_F(PngDecoderTest, MessagesForBadInput)
{
    struct Case {
        std::vector<uint8_t> data;
        const char* message;
    };
    std::vector<uint8_t> badCrc;
    ASSERT_TRUE(ReadTestFile("png/pngsuite/basn0g08.png", &badCrc));
    badCrc[29] ^= 0xFF;  // the IHDR CRC
    const Case cases[] = {
        {{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, "Not a PNG\n"},
        {{0x89, 'P', 'N', 'G'}, "Not a PNG\n"},
        {badCrc, "ReadPNG :: a PNG error occured\n"},
    };
    for (const Case& c : cases) {
        CaptureDebugConsole capture;
        int w = 0, h = 0;
        EXPECT_EQ(PngDecodeCached(c.data.data(), int32_t(c.data.size()), &w, &h, false), nullptr);
        EXPECT_EQ(w, -1);
        EXPECT_EQ(h, -1);
        EXPECT_EQ(capture.Text(), c.message);
        PngFreeCached();
    }
}

// Declared sizes that the data cannot hold, or that are too large to
// allocate, are refused before the image buffer exists.
TEST_F(PngDecoderTest, HugeDeclaredSizeIsRefused)
{
    const struct {
        uint32_t width, height;
        uint8_t colourType, depth;
    } cases[] = {
        {30000, 30000, 6, 8},        // 3.6 GB of RGBA
        {1000000, 1000000, 0, 1},    // beyond every limit
        {0x7FFFFFFF, 1, 2, 8},       // width alone
        {16384, 16384, 0, 8},        // allowed size, but far more than 40 bytes can inflate to
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        std::vector<uint8_t> png = PngWithDeclaredSize(c.width, c.height, c.colourType, c.depth);
        int w = 0, h = 0;
        EXPECT_EQ(PngDecodeCached(png.data(), int32_t(png.size()), &w, &h, false), nullptr);
        PngFreeCached();
    }
    // The same construction at a small size decodes (rows of zeros).
    std::vector<uint8_t> small = PngWithDeclaredSize(3, 3, 0, 8);
    int w = 0, h = 0;
    uint8_t* pixels = PngDecodeCached(small.data(), int32_t(small.size()), &w, &h, false);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(pixels[3], 255);
}

TEST_F(PngDecoderTest, ColourTypesBecomeRgba)
{
    // Palette with a tRNS chunk keeps its transparency; grey, palette without
    // transparency and RGB get alpha 255.
    const struct {
        const char* file;
        bool opaque;
    } cases[] = {
        {"basn0g08.png", true}, {"basn3p08.png", true}, {"basn2c08.png", true}, {"ftbbn3p08.png", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<uint8_t> file;
        ASSERT_TRUE(ReadTestFile(std::string("png/pngsuite/") + c.file, &file));
        int w = 0, h = 0;
        uint8_t* pixels = PngDecodeCached(file.data(), int32_t(file.size()), &w, &h, false);
        ASSERT_NE(pixels, nullptr);
        bool allOpaque = true;
        for (int i = 0; i < w * h; ++i) allOpaque = allOpaque && pixels[i * 4 + 3] == 255;
        EXPECT_EQ(allOpaque, c.opaque);
        PngFreeCached();
    }
}

TEST_F(PngDecoderTest, CacheReturnsTheCachedImageUntilFreed)
{
    std::vector<uint8_t> a = EncodePng(std::vector<uint8_t>(4 * 3 * 4, 0x11), 4, 3);
    std::vector<uint8_t> b = EncodePng(std::vector<uint8_t>(2 * 5 * 4, 0x22), 2, 5);
    int w = 0, h = 0;
    uint8_t* first = PngDecodeCached(a.data(), int32_t(a.size()), &w, &h, false);
    ASSERT_NE(first, nullptr);
    uint8_t* again = PngDecodeCached(b.data(), int32_t(b.size()), &w, &h, false);
    EXPECT_EQ(again, first);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 3);
    PngFreeCached();
    PngFreeCached();  // emptying an empty cache does nothing
    uint8_t* second = PngDecodeCached(b.data(), int32_t(b.size()), &w, &h, false);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 5);
    EXPECT_EQ(second[0], 0x22);
}

TEST_F(PngDecoderTest, TextureScaleHalvesScalableImages)
{
    const struct {
        int scale, width, height;
        bool scalable;
        int expectW, expectH;
    } cases[] = {
        {4, 256, 128, true, 64, 32},  {4, 1, 64, true, 1, 64},     {1, 256, 128, true, 256, 128},
        {2, 256, 128, true, 128, 64}, {3, 256, 128, true, 128, 64}, {8, 256, 128, true, 32, 16},
        {4, 256, 128, false, 256, 128}, {4, 5, 3, true, 2, 1},     {4, 8, 2, true, 4, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " " << c.width << "x" << c.height);
        g_TextureScale = c.scale;
        std::vector<uint8_t> png = EncodePng(std::vector<uint8_t>(size_t(c.width) * c.height * 4, 0x80), c.width, c.height);
        int w = 0, h = 0;
        ASSERT_NE(PngDecodeCached(png.data(), int32_t(png.size()), &w, &h, c.scalable), nullptr);
        EXPECT_EQ(w, c.expectW);
        EXPECT_EQ(h, c.expectH);
        PngFreeCached();
    }
}

// Each halved pixel is the floor of the mean of its 2 x 2 source block.
TEST_F(PngDecoderTest, HalvingAveragesTwoByTwoBlocks)
{
    const uint8_t src[4 * 2 * 4] = {
        0, 0, 0, 0,      10, 20, 30, 40,  100, 100, 100, 100, 200, 200, 200, 200,
        1, 1, 1, 1,      3, 3, 3, 3,      50, 60, 70, 80,     51, 61, 71, 81,
    };
    g_TextureScale = 2;
    std::vector<uint8_t> png = EncodePng(std::vector<uint8_t>(src, src + sizeof src), 4, 2);
    int w = 0, h = 0;
    uint8_t* pixels = PngDecodeCached(png.data(), int32_t(png.size()), &w, &h, true);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(w, 2);
    ASSERT_EQ(h, 1);
    const uint8_t expected[8] = {3, 6, 8, 11, 100, 105, 110, 115};
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 8), std::vector<uint8_t>(expected, expected + 8));
}

TEST_F(PngDecoderTest, ImageInfoReadsTheHeaderOnly)
{
    g_TextureScale = 4;  // not applied to the header size
    std::vector<uint8_t> file;
    ASSERT_TRUE(ReadTestFile("png/pngsuite/basn2c08.png", &file));
    int w = 0, h = 0;
    EXPECT_TRUE(PngGetImageInfo(file.data(), int32_t(file.size()), &w, &h));
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 32);

    const struct {
        size_t length;
        const char* message;
    } failures[] = {{4, "Not a PNG\n"}, {20, "getTextureInfo :: a PNG error occured\n"}};
    for (const auto& f : failures) {
        CaptureDebugConsole capture;
        std::vector<uint8_t> prefix(file.begin(), file.begin() + long(f.length));
        w = h = 0;
        EXPECT_FALSE(PngGetImageInfo(prefix.data(), int32_t(prefix.size()), &w, &h));
        EXPECT_EQ(w, 0);
        EXPECT_EQ(capture.Text(), f.message);
    }
}

}  // namespace
