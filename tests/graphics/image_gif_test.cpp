/*
 * Encodes small GIFs in memory, decodes them with GIF_Decode and compares the four bytes of each
 * pixel, red, green, blue and alpha, with the raster and colour map they were made from. A GifSpec
 * describes the picture, BuildGif writes it with giflib, and Decode puts the result in a Decoded
 * that owns the buffer. Files the encoder would not produce are made by changing bytes of a good
 * one at offsets fixed by the GIF layout.
 */
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <vector>

#include "foundation/memory_manager.h"
#include "graphics/image/image_decode.h"

namespace {

// Output callback for giflib. UserData is the vector pointer given to EGifOpen, and the return
// value is the number of bytes written; a smaller number would be taken as a write error.
int AppendToVector(GifFileType* gif, const GifByteType* data, int length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

std::vector<GifColorType> DefaultColours()
{
    const GifColorType colours[] = {{10, 20, 30}, {200, 0, 0}, {0, 200, 0}, {0, 0, 200}};
    return std::vector<GifColorType>(std::begin(colours), std::end(colours));
}

// The defaults describe a 4 x 3 image that fills its screen. BuildGif slices the raster by width
// without checking it, so a test that changes width or height must supply exactly width x height
// indices.
struct GifSpec {
    int screenW = 4, screenH = 3;
    std::vector<GifColorType> global = DefaultColours();
    std::vector<GifColorType> local;
    // -1 leaves the graphics control block out; 0 is a real index and does get one.
    int transparent = -1;
    int left = 0, top = 0, width = 4, height = 3;
    bool interlace = false;
    std::vector<uint8_t> raster;  // width x height indices, rows top to bottom
};

// An empty list means no map. giflib only makes maps whose size is a power of two, so colour lists
// need 2, 4, 8 and so on entries.
ColorMapObject* MakeMap(const std::vector<GifColorType>& colours)
{
    return colours.empty() ? nullptr : GifMakeMapObject(int(colours.size()), colours.data());
}

// Writes a one-image GIF with giflib's encoder into memory.
std::vector<uint8_t> BuildGif(const GifSpec& spec)
{
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, AppendToVector, &error);
    EXPECT_NE(gif, nullptr);
    // The control block belongs to GIF89a, and the version goes out with the screen descriptor, so
    // it has to be chosen before that call.
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = MakeMap(spec.global);
    ColorMapObject* local = MakeMap(spec.local);
    EXPECT_EQ(EGifPutScreenDesc(gif, spec.screenW, spec.screenH, 8, 0, global), GIF_OK);
    // A control block applies to the image that follows it, so it is written before the image
    // descriptor.
    if (spec.transparent >= 0) {
        GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, spec.transparent};
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext), GIF_OK);
    }
    EXPECT_EQ(EGifPutImageDesc(gif, spec.left, spec.top, spec.width, spec.height, spec.interlace, local), GIF_OK);
    std::vector<int> order;
    if (spec.interlace) {
        // The interlace argument only sets a flag in the descriptor; giflib writes rows in the
        // order they are given, so they are put into pass order here. For ten rows that is 0, 8,
        // 4, 2, 6, 1, 3, 5, 7, 9.
        const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
            for (int y = start[pass]; y < spec.height; y += step[pass]) order.push_back(y);
        }
    } else {
        for (int y = 0; y < spec.height; ++y) order.push_back(y);
    }
    for (int y : order) {
        // EGifPutLine takes a pointer to non-const pixels, so it gets a copy of the row and the
        // spec stays untouched.
        std::vector<GifPixelType> row(spec.raster.begin() + y * spec.width, spec.raster.begin() + (y + 1) * spec.width);
        EXPECT_EQ(EGifPutLine(gif, row.data(), spec.width), GIF_OK);
    }
    // Closing writes the trailer, so the vector is a complete file only from here on. giflib keeps
    // its own copies of the maps, which leaves these two to be freed here.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(global);
    GifFreeMapObject(local);
    return out;
}

// Owns the decoded buffer and releases it at the end of its scope. Decode fills it through a
// pointer, since a copy of this struct would release the same buffer twice.
struct Decoded {
    uint8_t* pixels = nullptr;
    int width = 0, height = 0;
    ~Decoded() { MM_FREE(pixels); }
    const uint8_t* At(int x, int y) const { return pixels + (size_t(y) * width + x) * 4; }
};

void Decode(const std::vector<uint8_t>& gif, Decoded* out)
{
    out->pixels = GIF_Decode(gif.data(), int32_t(gif.size()), &out->width, &out->height);
}

TEST(GifDecode, TransparentIndexGivesAlphaZeroExactlyWhereTheRasterHoldsIt)
{
    GifSpec spec;
    // Index 0 is used as the transparent one so that a decoder treating 0 as "none" would fail.
    spec.transparent = 0;
    spec.raster = {0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 1, 1};
    Decoded d;
    Decode(BuildGif(spec), &d);
    ASSERT_NE(d.pixels, nullptr);
    ASSERT_EQ(d.width, 4);
    ASSERT_EQ(d.height, 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            int index = spec.raster[y * 4 + x];
            const uint8_t* p = d.At(x, y);
            EXPECT_EQ(p[0], spec.global[index].Red);
            EXPECT_EQ(p[1], spec.global[index].Green);
            EXPECT_EQ(p[2], spec.global[index].Blue);
            // A transparent pixel keeps its map colour, here 10, 20, 30; only its alpha becomes 0.
            EXPECT_EQ(p[3], index == 0 ? 0 : 255);
        }
    }
}

TEST(GifDecode, WithoutControlBlockEveryPixelIsOpaque)
{
    GifSpec spec;
    spec.raster = {0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 1, 1};
    Decoded d;
    Decode(BuildGif(spec), &d);
    ASSERT_NE(d.pixels, nullptr);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(d.pixels[i * 4 + 3], 255);
}

// A first image smaller than the screen lands at its offset; the rest of the
// screen stays transparent black and nothing is read outside the raster.
TEST(GifDecode, SmallerImageIsPlacedOnTheScreen)
{
    GifSpec spec;
    spec.screenW = 5;
    spec.screenH = 4;
    spec.left = 2;
    spec.top = 1;
    spec.width = 2;
    spec.height = 2;
    spec.raster = {1, 2, 3, 1};
    Decoded d;
    Decode(BuildGif(spec), &d);
    ASSERT_NE(d.pixels, nullptr);
    ASSERT_EQ(d.width, 5);
    ASSERT_EQ(d.height, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
            const uint8_t* p = d.At(x, y);
            // The 2 x 2 image at (2,1) covers columns 2 and 3 and rows 1 and 2. Screen pixel (3,2)
            // is therefore raster index 1 * 2 + 1 = 3.
            bool inside = x >= 2 && x < 4 && y >= 1 && y < 3;
            if (!inside) {
                EXPECT_EQ(p[0] | p[1] | p[2] | p[3], 0) << x << "," << y;
                continue;
            }
            int index = spec.raster[(y - 1) * 2 + (x - 2)];
            EXPECT_EQ(p[0], spec.global[index].Red);
            EXPECT_EQ(p[3], 255);
        }
    }
}

// An image reaching past the screen's right and bottom edges is clipped to
// it, interlaced or not; only the part on the screen is kept while decoding.
TEST(GifDecode, ImageLargerThanTheScreenIsClipped)
{
    // Only two columns and three rows of the 5 x 9 image fall on the screen. When interlaced,
    // image rows 0, 1 and 2 are stored first, sixth and fourth, so the decoder has to read through
    // rows that lie off the screen to reach them.
    for (bool interlace : {false, true}) {
        SCOPED_TRACE(interlace ? "interlaced" : "in order");
        GifSpec spec;
        spec.screenW = 3;
        spec.screenH = 4;
        spec.left = 1;
        spec.top = 1;
        spec.width = 5;
        spec.height = 9;
        spec.interlace = interlace;
        // Five columns with a cycle of three make the first three rows differ from one another, so
        // a swapped row or a wrong row length shows up. Index 0 is not used.
        for (int i = 0; i < spec.width * spec.height; ++i) spec.raster.push_back(uint8_t(1 + i % 3));
        Decoded d;
        Decode(BuildGif(spec), &d);
        ASSERT_NE(d.pixels, nullptr);
        ASSERT_EQ(d.width, 3);
        ASSERT_EQ(d.height, 4);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 3; ++x) {
                const uint8_t* p = d.At(x, y);
                if (x < 1 || y < 1) {
                    EXPECT_EQ(p[0] | p[1] | p[2] | p[3], 0) << x << "," << y;
                    continue;
                }
                // The raster keeps the full image width of 5 as its row length, although only two
                // columns are visible.
                const GifColorType& c = spec.global[spec.raster[(y - 1) * spec.width + (x - 1)]];
                EXPECT_EQ(p[0], c.Red) << x << "," << y;
                EXPECT_EQ(p[1], c.Green) << x << "," << y;
                EXPECT_EQ(p[2], c.Blue) << x << "," << y;
                EXPECT_EQ(p[3], 255);
            }
        }
    }
}

TEST(GifDecode, ColourMaps)
{
    // The image's own map wins over the global one.
    GifSpec local;
    local.local = {{1, 2, 3}, {4, 5, 6}};
    local.width = local.screenW = 2;
    local.height = local.screenH = 1;
    local.raster = {1, 0};
    Decoded a;
    Decode(BuildGif(local), &a);
    ASSERT_NE(a.pixels, nullptr);
    // Index 1 is red 4 in the local map and would be 200 in the global one.
    EXPECT_EQ(a.pixels[0], 4);
    EXPECT_EQ(a.pixels[4], 1);

    // Only a local map: still decodes.
    local.global.clear();
    Decoded b;
    Decode(BuildGif(local), &b);
    ASSERT_NE(b.pixels, nullptr);
    EXPECT_EQ(b.pixels[2], 6);

    // No colour map at all (the encoder refuses to write one, so the local
    // map is cut out of the file above): refused.
    std::vector<uint8_t> noMap = BuildGif(local);
    // The signature takes 6 bytes and the screen descriptor 7, so without a global map the image
    // separator stands at 13.
    ASSERT_EQ(noMap[13], 0x2C);  // no global map: the image descriptor follows the screen
    ASSERT_NE(noMap[13 + 9] & 0x80, 0);
    // The packed byte of the image descriptor follows the separator and four 2-byte fields, hence
    // offset 9; its top bit announces a local map. Clearing the bit is not enough: the map's two
    // 3-byte entries must go as well, or they would be read as image data.
    noMap[13 + 9] = 0;
    noMap.erase(noMap.begin() + 13 + 10, noMap.begin() + 13 + 10 + 6);
    Decoded c;
    Decode(noMap, &c);
    EXPECT_EQ(c.pixels, nullptr);

    // An index past the map's entries reads no colour: transparent black.
    GifSpec small;
    // GIF codes even a two-colour image with at least two bits per index, so the 3 in the raster
    // survives encoding although the map ends at 1.
    small.global = {{9, 9, 9}, {8, 8, 8}};
    small.width = small.screenW = 2;
    small.height = small.screenH = 1;
    small.raster = {1, 3};
    Decoded e;
    Decode(BuildGif(small), &e);
    ASSERT_NE(e.pixels, nullptr);
    EXPECT_EQ(e.pixels[0], 8);
    EXPECT_EQ(e.pixels[4] | e.pixels[5] | e.pixels[6] | e.pixels[7], 0);
}

TEST(GifDecode, InterlacedRowsComeOutInDisplayOrder)
{
    GifSpec spec;
    spec.width = spec.screenW = 1;
    spec.height = spec.screenH = 10;
    spec.interlace = true;
    spec.raster = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1};
    Decoded d;
    Decode(BuildGif(spec), &d);
    ASSERT_NE(d.pixels, nullptr);
    // The raster lists rows from top to bottom while the file holds them in pass order; a decoder
    // that kept file order would show row 8 as the second row.
    for (int y = 0; y < 10; ++y) EXPECT_EQ(d.At(0, y)[0], spec.global[spec.raster[y]].Red) << "row " << y;
}

TEST(GifDecode, DamagedOrHugeInputFailsCleanly)
{
    GifSpec spec;
    spec.raster = {0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 1, 1};
    std::vector<uint8_t> good = BuildGif(spec);
    // Every prefix that stops before the image data ends.
    for (size_t cut = 0; cut + 3 < good.size(); ++cut) {
        // The file ends with a block terminator and the trailer. The longest prefix tried lacks
        // four bytes, so it always loses some compressed data too.
        std::vector<uint8_t> prefix(good.begin(), good.begin() + long(cut));
        Decoded d;
        Decode(prefix, &d);
        EXPECT_EQ(d.pixels, nullptr) << "cut at " << cut;
    }
    // Logical screen of 65535 x 65535, and a small screen whose image claims
    // 65535 x 65535: both refused before their buffers are allocated.
    std::vector<uint8_t> hugeScreen = good;
    // Bytes 6 to 9 hold the screen width and height, just after the signature. At four bytes a
    // pixel this size would need about 17 GB.
    hugeScreen[6] = hugeScreen[7] = hugeScreen[8] = hugeScreen[9] = 0xFF;
    Decoded a;
    Decode(hugeScreen, &a);
    EXPECT_EQ(a.pixels, nullptr);

    std::vector<uint8_t> hugeImage = good;
    size_t desc = 0;
    // The search starts after the 13 header bytes and the four 3-byte map entries, so a colour
    // byte cannot be mistaken for the separator.
    for (size_t i = 13 + 3 * 4; i < hugeImage.size(); ++i) {
        if (hugeImage[i] == 0x2C) {  // image separator: left, top, width, height
            desc = i;
            break;
        }
    }
    ASSERT_NE(desc, 0u);
    // After the separator, bytes 1 to 4 are left and top, and bytes 5 to 8 are width and height;
    // only the size is changed.
    for (int k = 5; k < 9; ++k) hugeImage[desc + k] = 0xFF;
    Decoded b;
    Decode(hugeImage, &b);
    EXPECT_EQ(b.pixels, nullptr);
}

}  // namespace
