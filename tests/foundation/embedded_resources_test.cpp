/*
 * Checks the lookup of embedded items by number and the contents of the program's own items. One
 * table is registered at a time and the lookups read from it, so the fixture registers the
 * program's table before its tests. A table starts with a four-byte count, followed by a size and
 * an offset for each item, and then the items' bytes. Items 0 to 15 are raw pictures with a
 * 16-byte header, and items 16 and 17 are PNG files. The last test registers a small table of its
 * own and then clears the registration.
 */
#include "foundation/embedded_resources.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/md5.h"

namespace {

// The 16 bytes at the front of a raw picture; its pixels follow at once, four bytes each with
// alpha last.
struct RawHeader {
    char magic[4];
    uint32_t width, height, zero;
};

RawHeader HeaderOf(int item)
{
    // Copying the bytes into a local avoids relying on the alignment of the item's address. The
    // item must exist, since a null result is not checked.
    RawHeader h;
    memcpy(&h, EmbeddedResources_GetData(item), sizeof h);
    return h;
}

// Alpha of pixel (x, y) of a 64 x 64 "RAW " item.
int Alpha(int item, int x, int y)
{
    // Skips the header, then steps by rows of 64 pixels. For (33, 32) the alpha is at byte (32 *
    // 64 + 33) * 4 + 3 = 8327 after the header. Neither the item nor the coordinates are checked,
    // so x and y must lie in 0..63.
    const auto* p = static_cast<const uint8_t*>(EmbeddedResources_GetData(item)) + 16;
    return p[(y * 64 + x) * 4 + 3];
}

class EmbeddedResources : public ::testing::Test {
protected:
    // Registers the table anew for each test, because EmbeddedResourceTable leaves none
    // registered.
    void SetUp() override { EmbeddedResources_Init(EmbeddedResources_ProgramTable()); }
};

// The values are the item numbers 1 to 14 themselves, so the order must follow the table. Item 0,
// the fully opaque picture, has no name here.
enum Shape { kPixel = 1, kDisk, kSquare, kLine, kStar, kCircle, kRing, kSphere, kFlare, kSpark, kExplosion, kCloud, kSmoke, kSnow };

}  // namespace

TEST_F(EmbeddedResources, ItemsHaveTheirKnownSizes)
{
    // 16400 is the 16-byte header plus 64 * 64 pixels of four bytes. In the same way, item 15
    // takes 16 + 256 * 128 * 4 = 131088 bytes.
    for (int i = 0; i <= 14; ++i) EXPECT_EQ(EmbeddedResources_GetSize(i), 16400) << i;
    EXPECT_EQ(EmbeddedResources_GetSize(15), 131088);
    EXPECT_EQ(EmbeddedResources_GetSize(16), 3018);
    EXPECT_EQ(EmbeddedResources_GetSize(17), 112826);
    // 18 is the first number past the end. 1 << 30 times the eight-byte entry size does not fit in
    // 32 bits, so the number has to be refused before an offset is worked out from it.
    for (int bad : {18, 19, -1, 1 << 30}) {
        EXPECT_EQ(EmbeddedResources_GetData(bad), nullptr) << bad;
        EXPECT_EQ(EmbeddedResources_GetSize(bad), 0) << bad;
    }
    // Items lie one after another inside the table.
    const auto* base = static_cast<const uint8_t*>(EmbeddedResources_ProgramTable());
    EXPECT_EQ(static_cast<const uint8_t*>(EmbeddedResources_GetData(0)), base + 4 + 8 * kEmbeddedItemCount);
    // Each item starts exactly where the one before it ends, which leaves no room for padding.
    for (int i = 1; i < kEmbeddedItemCount; ++i)
        EXPECT_EQ(static_cast<const uint8_t*>(EmbeddedResources_GetData(i)),
                  static_cast<const uint8_t*>(EmbeddedResources_GetData(i - 1)) + EmbeddedResources_GetSize(i - 1));
}

// The pictures are drawn when the program is built; every item must stay
// byte for byte what the program drew for itself at start-up before (games
// read the PNGs' bytes, and the particle shapes, font and splash their
// pixels).
TEST_F(EmbeddedResources, ItemsAreTheBytesTheProgramAlwaysMade)
{
    const char* const md5[kEmbeddedItemCount] = {
        "1b55fe13389e0972724f87f9fa7bb38d", "9aee57561f0dc5c8b4fd0819b5f483e4", "ca152545c233017b622891de31de9df9",
        "c493f328ed7a1a9a55f75800785cd4fb", "a50f8726c3b09a8117bd0aa503da759b", "dbd7f8ff1b20f7d12303084799351425",
        "7c01efbbfdb727450f1015c885176bfb", "0b48e0fecce7131b64d089e476b9c12f", "269bf209c45466f43c8f600255dce3a5",
        "5513440e261a2e4d654409b592a8f5aa", "867afbed7c2db72e6a4e29ba51f04ad9", "a5ed31e185eacf3b3afef9f512be1d77",
        "287a343a357455da41f25ea4580272ce", "43df337245cd2467da03f2c647ff755f", "f4d84bba8ead9102e29559a8248e7f75",
        "af3fa5c2b04cad284e6475cbc961b29a", "70ec122d1074f81ed84ea6ffbd5a4070", "608e01dfdb66b8d0fdc116ec0b26af0b",
    };
    for (int i = 0; i < kEmbeddedItemCount; ++i) {
        MD5_CTX ctx;
        MD5Init(&ctx);
        // The digest covers the whole item, including the header of the raw pictures, so a changed
        // size field fails here as well as a changed pixel.
        MD5Update(&ctx, EmbeddedResources_GetData(i), uint32_t(EmbeddedResources_GetSize(i)));
        MD5Final(&ctx);
        std::string hex;
        for (uint8_t b : ctx.digest) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", b);
            hex += two;
        }
        EXPECT_EQ(hex, md5[i]) << "item " << i;
    }
}

TEST_F(EmbeddedResources, RawImagesAreWhiteWithShapedAlpha)
{
    for (int i = 0; i <= 15; ++i) {
        const RawHeader h = HeaderOf(i);
        EXPECT_EQ(memcmp(h.magic, "RAW ", 4), 0) << i;
        EXPECT_EQ(h.width, i == 15 ? 256u : 64u) << i;
        EXPECT_EQ(h.height, i == 15 ? 128u : 64u) << i;
        EXPECT_EQ(h.zero, 0u);
        const auto* p = static_cast<const uint8_t*>(EmbeddedResources_GetData(i)) + 16;
        // An assertion and not an expectation, so that a wrong picture stops at its first bad
        // pixel and does not report thousands.
        for (uint32_t px = 0; px < h.width * h.height; ++px)
            ASSERT_TRUE(p[px * 4] == 255 && p[px * 4 + 1] == 255 && p[px * 4 + 2] == 255) << i;
    }
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(Alpha(0, x, y), 255);
}

TEST_F(EmbeddedResources, ParticleShapesMatchTheirDescriptions)
{
    // pixel: one opaque pixel and a faint cross around it.
    EXPECT_EQ(Alpha(kPixel, 32, 32), 255);
    // Along an arm of the cross the alpha falls from 255 to 118, 26 and 0 at distances 0, 1, 2 and
    // 3, while the diagonal neighbour is already clear.
    EXPECT_EQ(Alpha(kPixel, 33, 32), 118);
    EXPECT_EQ(Alpha(kPixel, 32, 30), 26);
    EXPECT_EQ(Alpha(kPixel, 33, 33), 0);
    EXPECT_EQ(Alpha(kPixel, 35, 32), 0);

    // Both bounds are inclusive. Equal bounds demand an exact alpha, and wider ones allow for soft
    // edges and noise.
    const struct {
        int shape, x, y, low, high;
    } probes[] = {
        {kDisk, 32, 32, 255, 255}, {kDisk, 32, 8, 255, 255},     {kDisk, 32, 1, 0, 0},
        {kSquare, 4, 4, 255, 255}, {kSquare, 3, 30, 90, 120},    {kSquare, 1, 30, 0, 0},
        {kLine, 30, 31, 255, 255}, {kLine, 30, 20, 0, 0},        {kLine, 2, 31, 0, 0},
        {kStar, 33, 8, 1, 222},    {kStar, 33, 32, 200, 222},    {kStar, 8, 8, 0, 0},
        {kCircle, 56, 31, 150, 206}, {kCircle, 32, 32, 0, 0},    {kCircle, 62, 31, 0, 0},
        {kRing, 32, 32, 0, 0},     {kRing, 56, 31, 200, 220},    {kRing, 61, 31, 0, 0},
        {kSphere, 32, 32, 225, 238}, {kSphere, 32, 1, 0, 5},
        {kFlare, 32, 32, 255, 255}, {kFlare, 63, 31, 1, 30},
        {kSpark, 32, 32, 255, 255}, {kSpark, 60, 31, 0, 0},
        {kSmoke, 32, 32, 160, 205}, {kSmoke, 0, 0, 0, 0},
        {kSnow, 32, 32, 255, 255}, {kSnow, 32, 5, 200, 255},    {kSnow, 5, 5, 0, 0},
    };
    for (const auto& p : probes) {
        const int a = Alpha(p.shape, p.x, p.y);
        EXPECT_GE(a, p.low) << "shape " << p.shape << " at " << p.x << "," << p.y;
        EXPECT_LE(a, p.high) << "shape " << p.shape << " at " << p.x << "," << p.y;
    }

    int cloudMax = 0, explosionInside = 0, explosionCount = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            cloudMax = std::max(cloudMax, Alpha(kCloud, x, y));
            // The middle of pixels 0 to 63 is 31.5, so the circle lies evenly around the picture's
            // centre.
            if (std::hypot(x - 31.5, y - 31.5) < 20) {
                ++explosionCount;
                const int a = Alpha(kExplosion, x, y);
                // Counts the pixels whose alpha is in range; the two counts agree at the end only
                // if no pixel inside the circle falls outside 150..200.
                explosionInside += (a >= 150 && a <= 200);
            }
        }
    }
    EXPECT_LE(cloudMax, 92);
    // The lower limit keeps an entirely clear cloud from passing.
    EXPECT_GT(cloudMax, 10);
    EXPECT_EQ(explosionInside, explosionCount) << "the blob's body lies in 150..200";
}

TEST_F(EmbeddedResources, DebugFontHasGlyphsInItsCells)
{
    const auto* p = static_cast<const uint8_t*>(EmbeddedResources_GetData(15)) + 16;
    // Counts the pixels of a rectangle with alpha above 128, so faint edges do not count as ink.
    // Rows are 256 pixels wide, and the rectangle must lie inside the 256 x 128 picture.
    auto inked = [p](int u, int v, int w, int h) {
        int n = 0;
        for (int y = v; y < v + h; ++y)
            for (int x = u; x < u + w; ++x) n += p[(y * 256 + x) * 4 + 3] > 128;
        return n;
    };
    EXPECT_GT(inked(14, 32, 11, 13), 10) << "A";
    EXPECT_GT(inked(0, 17, 11, 13), 10) << "0";
    EXPECT_GT(inked(75, 65, 10, 14), 10) << "g";
    EXPECT_EQ(inked(200, 2, 50, 13), 0) << "space between cells stays empty";
}

TEST_F(EmbeddedResources, PngItemsDecode)
{
    const struct {
        int item;
        uint32_t width, height;
    } cases[] = {{16, 32, 32}, {17, 480, 320}};
    for (const auto& c : cases) {
        // libpng's simplified reader needs a zeroed structure with its version set before the
        // first call.
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&image, EmbeddedResources_GetData(c.item),
                                                     EmbeddedResources_GetSize(c.item)))
            << c.item;
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        // The format has to be chosen before the buffer is measured, because PNG_IMAGE_SIZE
        // depends on it: as RGBA, the 32 x 32 picture takes 4096 bytes.
        image.format = PNG_FORMAT_RGBA;
        std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
        EXPECT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
    }
}

TEST(EmbeddedResourceTable, ReadsAnyRegisteredTable)
{
    // Two items: "abc" and "hello".
    const uint8_t table[] = {2, 0, 0, 0, 3, 0, 0, 0, 20, 0, 0, 0, 5, 0, 0, 0, 23, 0, 0, 0,
                             'a', 'b', 'c', 'h', 'e', 'l', 'l', 'o'};
    // The entries read as size 3 at offset 20 and size 5 at offset 23. The first offset is 4 + 8 *
    // 2, just past the count and the two entries, and the second is 20 + 3.
    EmbeddedResources_Init(table);
    EXPECT_EQ(EmbeddedResources_GetSize(0), 3);
    EXPECT_EQ(memcmp(EmbeddedResources_GetData(0), "abc", 3), 0);
    EXPECT_EQ(EmbeddedResources_GetSize(1), 5);
    EXPECT_EQ(memcmp(EmbeddedResources_GetData(1), "hello", 5), 0);
    EXPECT_EQ(EmbeddedResources_GetData(2), nullptr);
    // Items are handed out from inside the registered table, so this local one is unregistered
    // before it goes out of scope. Without a table, lookups give null and size 0.
    EmbeddedResources_Init(nullptr);
    EXPECT_EQ(EmbeddedResources_GetData(0), nullptr);
    EXPECT_EQ(EmbeddedResources_GetSize(0), 0);
}
