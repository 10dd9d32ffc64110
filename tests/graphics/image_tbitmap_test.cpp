#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/io/memory_stream.h"
#include "foundation/memory_manager.h"
#include "graphics/image/bitmap32.h"
#include "graphics/image/tbitmap.h"

namespace {

void Put32(std::vector<uint8_t>* out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out->push_back(uint8_t(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>* out, uint16_t v)
{
    out->push_back(uint8_t(v));
    out->push_back(uint8_t(v >> 8));
}

// A BMP file: 14-byte file header, 40-byte info header, palette, pixels
// (rows as stored in the file, already padded).
std::vector<uint8_t> BuildBmp(int32_t width, int32_t height, uint16_t bits, const std::vector<uint32_t>& palette,
                              const std::vector<uint8_t>& pixels, uint32_t compression = 0)
{
    std::vector<uint8_t> f = {'B', 'M'};
    uint32_t offset = 14 + 40 + uint32_t(palette.size()) * 4;
    Put32(&f, offset + uint32_t(pixels.size()));
    Put32(&f, 0);
    Put32(&f, offset);
    Put32(&f, 40);
    Put32(&f, uint32_t(width));
    Put32(&f, uint32_t(height));
    Put16(&f, 1);
    Put16(&f, bits);
    Put32(&f, compression);
    Put32(&f, uint32_t(pixels.size()));
    Put32(&f, 2835);
    Put32(&f, 2835);
    Put32(&f, uint32_t(palette.size()));
    Put32(&f, 0);
    for (uint32_t entry : palette) Put32(&f, entry);
    f.insert(f.end(), pixels.begin(), pixels.end());
    return f;
}

std::vector<uint8_t> Row(const TBitmap& b, uint8_t* base, int y)
{
    return std::vector<uint8_t>(base + size_t(y) * b.GetPitch(), base + size_t(y + 1) * b.GetPitch());
}

TEST(TBitmap, LoadsBmpFilesTopRowFirst)
{
    // 24-bit, 3 x 2, stored bottom-up with rows padded to 12 bytes; each
    // pixel's B, G, R comes out as R, G, B.
    std::vector<uint8_t> rows = {
        7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 0, 0,  // bottom row
        1, 2, 3, 4, 5, 6, 1, 2, 3, 0, 0, 0,        // top row
    };
    std::vector<uint8_t> file = BuildBmp(3, 2, 24, {}, rows);
    TBitmap b;
    b.LoadFromMemory(file.data(), uint32_t(file.size()));
    ASSERT_EQ(b.GetWidth(), 3);
    ASSERT_EQ(b.GetHeight(), 2);
    EXPECT_EQ(b.GetFormat(), kBitmapFormat24);
    uint8_t* row = nullptr;
    int32_t pitch = 0;
    uint8_t* px = b.Lock(0, &row, &pitch);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(pitch, 9);
    EXPECT_EQ(Row(b, px, 0), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(Row(b, px, 1), (std::vector<uint8_t>{9, 8, 7, 12, 11, 10, 15, 14, 13}));

    // Through a memory stream: the file from the stream's position on.
    CStream stream(0);
    stream.WriteInteger(12345);
    stream.WriteBuffer(file.data(), int64_t(file.size()));
    stream.SetPosition(4);
    TBitmap s;
    s.LoadFromStream(&stream);
    EXPECT_EQ(stream.GetPosition(), int32_t(4 + file.size()));
    ASSERT_EQ(s.GetWidth(), 3);
    px = s.Lock(0, &row, &pitch);
    EXPECT_EQ(Row(s, px, 0), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 3, 2, 1}));

    // The same rows stored top-down (negative height) come out unchanged.
    std::vector<uint8_t> topDown = BuildBmp(3, -2, 24, {}, rows);
    TBitmap t;
    t.LoadFromMemory(topDown.data(), uint32_t(topDown.size()));
    ASSERT_EQ(t.GetHeight(), 2);
    px = t.Lock(0, &row, &pitch);
    EXPECT_EQ(Row(t, px, 0), (std::vector<uint8_t>{9, 8, 7, 12, 11, 10, 15, 14, 13}));
}

TEST(TBitmap, EightBitImagesBecomeThirtyTwoBit)
{
    // Palette entries B, G, R, reserved; index 3 lies past the two entries.
    // Pixels are bytes R, G, B, A.
    std::vector<uint32_t> palette = {0x00112233, 0x00AABBCC};
    std::vector<uint8_t> rows = {1, 0, 0, 0, 3, 1, 0, 0};  // bottom row, then top row
    std::vector<uint8_t> file = BuildBmp(2, 2, 8, palette, rows);
    TBitmap b;
    b.LoadFromMemory(file.data(), uint32_t(file.size()));
    ASSERT_EQ(b.GetFormat(), kBitmapFormat32);
    ASSERT_EQ(b.GetWidth(), 2);
    uint8_t* row = nullptr;
    int32_t pitch = 0;
    uint32_t* px = reinterpret_cast<uint32_t*>(b.Lock(0, &row, &pitch));
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(pitch, 8);
    EXPECT_EQ(px[0], 0xFF000000u);  // outside the palette
    EXPECT_EQ(px[1], 0xFFCCBBAAu);
    EXPECT_EQ(px[2], 0xFFCCBBAAu);
    EXPECT_EQ(px[3], 0xFF332211u);
}

// A bitmap made from a BMP file holds bytes R, G, B, A like every other
// bitmap: an orange pixel (R 255, G 128, B 0) stays orange from every depth.
TEST(TBitmap, BmpPixelsReachBitmapsAsRgba)
{
    const struct {
        const char* name;
        uint16_t bits;
        std::vector<uint32_t> palette;
        std::vector<uint8_t> row;  // one pixel, padded to 4 bytes
    } cases[] = {
        {"24-bit", 24, {}, {0x00, 0x80, 0xFF, 0}},
        {"32-bit", 32, {}, {0x00, 0x80, 0xFF, 0xFF}},
        {"8-bit", 8, {0x0000FF00u, 0x00FF8000u}, {1, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file = BuildBmp(1, 1, c.bits, c.palette, c.row);
        TBitmap b;
        b.LoadFromMemory(file.data(), uint32_t(file.size()));
        ASSERT_EQ(b.GetWidth(), 1);
        CBitmap32 bitmap(&b, false, false, false);
        ASSERT_TRUE(bitmap.IsValid());
        const uint8_t* px = reinterpret_cast<const uint8_t*>(bitmap.GetData().data);
        EXPECT_EQ(std::vector<uint8_t>(px, px + 4), (std::vector<uint8_t>{0xFF, 0x80, 0x00, 0xFF}));
    }
}

TEST(TBitmap, BadBmpDataLeavesItEmpty)
{
    std::vector<uint8_t> rows(12 * 2, 0);
    std::vector<uint8_t> good = BuildBmp(3, 2, 24, {}, rows);
    std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
    std::vector<uint8_t> notBmp = good;
    notBmp[0] = 'X';
    std::vector<uint8_t> rle = BuildBmp(3, 2, 8, {0}, rows, 1);
    std::vector<uint8_t> hugeWidth = BuildBmp(0x7FFFFFFF, 2, 24, {}, rows);
    std::vector<uint8_t> badOffset = good;
    badOffset[10] = 0xFF;  // pixel offset past the data
    badOffset[11] = 0xFF;
    std::vector<uint8_t> headerOnly(good.begin(), good.begin() + 30);
    for (const auto& data : {truncated, notBmp, rle, hugeWidth, badOffset, headerOnly}) {
        TBitmap b;
        b.LoadFromMemory(data.data(), uint32_t(data.size()));
        EXPECT_EQ(b.GetBlockSize(), 0);
        EXPECT_EQ(b.GetWidth(), 0);
    }
}

TEST(TBitmap, LoaderHandsOutIndependentFrames)
{
    const uint8_t pixels[2 * 2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::unique_ptr<BitmapLoader> loader(BitmapLoader::Create(pixels, 2, 2));
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->GetFrameCount(), 1);
    EXPECT_EQ(loader->GetFrame(1), nullptr);
    EXPECT_EQ(loader->GetFrame(-1), nullptr);

    std::unique_ptr<IBitmap> a(loader->GetFrame(0));
    std::unique_ptr<IBitmap> b(loader->GetFrame(0));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetWidth(), 2);
    EXPECT_EQ(a->GetHeight(), 2);
    EXPECT_EQ(a->GetFormat(), kBitmapFormat32);
    uint8_t* row = nullptr;
    int32_t pitch = 0;
    uint8_t* pa = a->Lock(1, &row, &pitch);
    EXPECT_EQ(pitch, 8);
    EXPECT_EQ(row, pa + 8);
    EXPECT_EQ(std::vector<uint8_t>(pa, pa + 16), std::vector<uint8_t>(pixels, pixels + 16));
    pa[0] = 99;
    uint8_t* pb = b->Lock(0, &row, &pitch);
    EXPECT_EQ(pb[0], 1);

    EXPECT_EQ(BitmapLoader::Create(nullptr, 2, 2), nullptr);
    EXPECT_EQ(BitmapLoader::Create(pixels, 0x10000, 0x10000), nullptr);
}

// Changing the size after a block exists must not leave a block too small
// for the new size behind Lock.
TEST(TBitmap, ResizingReplacesTheBlock)
{
    TBitmap b;
    b.SetWidth(2);
    b.SetHeight(2);
    int32_t before = b.GetChangeCounter();
    uint8_t* row = nullptr;
    int32_t pitch = 0;
    ASSERT_NE(b.Lock(0, &row, &pitch), nullptr);
    b.SetWidth(64);
    b.SetHeight(32);
    EXPECT_EQ(b.GetChangeCounter(), before + 2);
    uint8_t* px = b.Lock(0, &row, &pitch);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(pitch, 256);
    std::fill(px, px + size_t(pitch) * 32, 0x7F);  // ASan checks the block holds it
    b.SetFormat(kBitmapFormat1);
    b.SetWidth(7);
    EXPECT_EQ(b.GetPitch(), 1);  // a partial byte still counts
}

TEST(TBitmap, AssignCopiesPixelsOfMadeBitmaps)
{
    std::unique_ptr<TBitmap> src(TBitmap::Create());
    src->SetFormat(kBitmapFormat24);
    src->SetWidth(2);
    src->SetHeight(1);
    uint8_t* row = nullptr;
    int32_t pitch = 0;
    uint8_t* px = src->Lock(0, &row, &pitch);
    for (int i = 0; i < 6; ++i) px[i] = uint8_t(i + 1);

    TBitmap copy;
    copy.Assign(src.get());
    EXPECT_EQ(copy.GetWidth(), 2);
    EXPECT_EQ(copy.GetFormat(), kBitmapFormat24);
    uint8_t* cp = copy.Lock(0, &row, &pitch);
    ASSERT_NE(cp, nullptr);
    EXPECT_NE(cp, px);
    EXPECT_EQ(std::vector<uint8_t>(cp, cp + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST(TBitmap, AttachChecksTheHeaderAgainstTheBlock)
{
    const uint8_t pixels[4 * 4] = {};
    std::unique_ptr<BitmapLoader> loader(BitmapLoader::Create(pixels, 2, 2));
    std::unique_ptr<IBitmap> frame(loader->GetFrame(0));
    uint8_t* row = nullptr;
    int32_t pitch = 0;
    uint8_t* px = frame->Lock(0, &row, &pitch);
    ASSERT_NE(px, nullptr);
    uint8_t* header = px - kBitmapHeaderSize;

    // A copy of the block whose header claims 100 x 100 pixels.
    uint8_t* block = static_cast<uint8_t*>(MM_ALLOC(kBitmapHeaderSize + 16));
    std::copy(header, header + kBitmapHeaderSize + 16, block);
    block[16] = 100;
    block[20] = 100;
    TBitmap b;
    b.Attach(block, kBitmapHeaderSize + 16);
    EXPECT_EQ(b.GetWidth(), 0);
    EXPECT_EQ(b.Lock(0, &row, &pitch), nullptr);
    EXPECT_EQ(row, nullptr);
}

}  // namespace
