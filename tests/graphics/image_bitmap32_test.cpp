/*
 * Checks CBitmap32 by building small bitmaps, editing or converting them, and comparing the pixels
 * with values worked out by hand. Most inputs start as a vector of words that FromWords turns into
 * a bitmap, and most results come back as a vector through Pixels. A pixel is one 32-bit word with
 * red in the low byte, then green, blue and alpha, so 0xFF0000FF is opaque red. The tests of
 * stored bitmaps write their own headers and also check how far the read position moved, because
 * several bitmaps can follow one another in a stream.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <memory>
#include <vector>

#include "foundation/io/memory_stream.h"
#include "foundation/memory_manager.h"
#include "graphics/image/bitmap32.h"
#include "graphics/image/tbitmap.h"

namespace {

// Copies the pixels out, counting them from width and height rather than from the reported length,
// with the product widened to size_t. A bitmap without data gives an empty vector, and a loop over
// that checks nothing, so a test that only loops should assert IsValid first.
std::vector<uint32_t> Pixels(const CBitmap32& b)
{
    CBitmap32Data d = b.GetData();
    if (d.data == nullptr) return {};
    return std::vector<uint32_t>(d.data, d.data + size_t(b.GetWidth()) * b.GetHeight());
}

// A bitmap with the given pixels, made through the 32-bit IBitmap path.
std::unique_ptr<CBitmap32> FromWords(const std::vector<uint32_t>& words, int w, int h)
{
    // The words are handed over as raw bytes, so the layout relies on a little-endian machine:
    // 0x44332211 is read as 11 22 33 44.
    std::unique_ptr<BitmapLoader> loader(
        BitmapLoader::Create(reinterpret_cast<const uint8_t*>(words.data()), w, h));
    std::unique_ptr<IBitmap> frame(loader->GetFrame(0));
    // The first two flags ask for background removal and smoothing, both off here. The last one
    // accepts only 32-bit sources and keeps their alpha, so a test gets back exactly the words it
    // put in.
    return std::make_unique<CBitmap32>(frame.get(), false, false, true);
}

// Appends the low byte first, the order the stored bitmap header is read in: 800 is 0x320 and
// becomes 20 03 00 00.
void PutInt(std::vector<uint8_t>* out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out->push_back(uint8_t(v >> (8 * i)));
}

TEST(Bitmap32, FilledBitmaps)
{
    // A width or height below 1 is raised to 1, so 0 x 0 becomes a single pixel and -5 x 4 becomes
    // 1 x 4. The top byte of the colour is replaced by 255 whatever was passed in.
    const struct {
        int w, h;
        uint32_t colour;
        int expectW, expectH;
        uint32_t expectPixel;
    } cases[] = {
        {3, 2, 0x00112233, 3, 2, 0xFF112233},  // bytes R, G, B, A: the engine colour's own order
        {0, 0, 0x000000FF, 1, 1, 0xFF0000FF},
        {-5, 4, 0, 1, 4, 0xFF000000},
    };
    for (const auto& c : cases) {
        CBitmap32 b(c.w, c.h, c.colour);
        ASSERT_TRUE(b.IsValid());
        EXPECT_EQ(b.GetWidth(), c.expectW);
        EXPECT_EQ(b.GetHeight(), c.expectH);
        // The length counts bytes, not pixels: 3 x 2 gives 24.
        EXPECT_EQ(b.GetData().length, c.expectW * c.expectH * 4);
        for (uint32_t p : Pixels(b)) EXPECT_EQ(p, c.expectPixel);
    }
    CBitmap32 huge(100000, 100000, 0);  // 40 GB: refused, not allocated
    EXPECT_FALSE(huge.IsValid());
    // A refused bitmap reports null data, which is the condition Pixels tests before copying.
    EXPECT_EQ(huge.GetData().data, nullptr);
}

TEST(Bitmap32, Gradients)
{
    // Kind 0 of width 4: t = 0, 0.25, 0.5, 0.75 (never reaching colour 2).
    CBitmap32 h(4, 2, 0x000000, 0x0000FF, 0);
    std::vector<uint32_t> px = Pixels(h);
    // Each t times 255, rounded: 63.75 gives 0x40, 127.5 gives 0x80 and 191.25 gives 0xBF. Every
    // row repeats the same four values.
    const uint32_t row[4] = {0xFF000000, 0xFF000040, 0xFF000080, 0xFF0000BF};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) EXPECT_EQ(px[y * 4 + x], row[x]) << x;
    }
    // Kind 1 runs down the rows; colour 1 -> colour 2 per channel.
    CBitmap32 v(1, 2, 0x00FF0000, 0x0000FF00, 1);
    px = Pixels(v);
    EXPECT_EQ(px[0], 0xFFFF0000u);  // blue
    EXPECT_EQ(px[1], 0xFF808000u);  // half blue, half green: 127.5 rounds to the even 128
    // Kind 4: symmetric about the middle column.
    CBitmap32 d(4, 1, 0x000000, 0x0000FF, 4);
    px = Pixels(d);
    // The outer columns are only required to match each other. The inner pair is pinned to the
    // halfway value, 127.5 rounded to 128.
    EXPECT_EQ(px[0], px[3]);
    EXPECT_EQ(px[1], px[2]);
    EXPECT_EQ(px[1], 0xFF000080u);
    // Kind 2: the border ring is colour 1, the centre nearest colour 2.
    CBitmap32 r(5, 5, 0x000000, 0x0000FF, 2);
    px = Pixels(r);
    EXPECT_EQ(px[0], 0xFF000000u);
    // Index 12 is column 2 of row 2, the centre of the 5 x 5 square; 0.8 x 255 is 204, or 0xCC.
    EXPECT_EQ(px[12], 0xFF0000CCu);  // t = 2 / 2.5
    // Kind 3: corners keep colour 1, the centre takes the innermost ring.
    CBitmap32 e(6, 6, 0x000000, 0x0000FF, 3);
    px = Pixels(e);
    EXPECT_EQ(px[0], 0xFF000000u);
    // Two thirds of 255 is 170, or 0xAA.
    EXPECT_EQ(px[3 * 6 + 3], 0xFF0000AAu);  // k = 2: t = 2 / 3
    // Unknown kind: black.
    CBitmap32 k(2, 2, 0x00FFFFFF, 0x00FFFFFF, 9);
    // Both colours passed in are white, so black shows that an unknown kind ignores them.
    for (uint32_t p : Pixels(k)) EXPECT_EQ(p, 0xFF000000u);
}

TEST(Bitmap32, CopyAndSubRectangle)
{
    std::vector<uint32_t> words(4 * 3);
    // Each pixel carries its own index in the low bits, so a wrong result tells which source
    // position it was taken from.
    for (size_t i = 0; i < words.size(); ++i) words[i] = 0xFF000000u | uint32_t(i);
    std::unique_ptr<CBitmap32> src = FromWords(words, 4, 3);
    ASSERT_TRUE(src->IsValid());

    CBitmap32 copy(*src);
    EXPECT_EQ(Pixels(copy), words);
    // The copy must have its own buffer; with a shared one, an edit to either bitmap would show in
    // the other.
    EXPECT_NE(copy.GetData().data, src->GetData().data);

    CBitmap32 sub(src.get(), 1, 1, 2, 2);
    ASSERT_TRUE(sub.IsValid());
    // The arguments are x, y, width and height. In a source 4 wide, (1,1) is index 5 and the row
    // below starts at 9.
    EXPECT_EQ(Pixels(sub), (std::vector<uint32_t>{words[5], words[6], words[9], words[10]}));

    // A rectangle that leaves the source is refused, not clipped: 3 + 2 passes the width of 4, and
    // 2 + 2 passes the height of 3. The last entry guards the bounds check itself, since 1 +
    // 0x7FFFFFFF does not fit in an int and a wrapped negative sum would look as if it were
    // inside.
    const struct {
        int x, y, w, h;
    } outside[] = {{3, 0, 2, 1}, {0, 2, 1, 2}, {-1, 0, 2, 2}, {0, -1, 1, 1}, {0, 0, 0, 1}, {1, 1, 0x7FFFFFFF, 1}};
    for (const auto& o : outside) {
        CBitmap32 bad(src.get(), o.x, o.y, o.w, o.h);
        EXPECT_FALSE(bad.IsValid()) << o.x << "," << o.y << " " << o.w << "x" << o.h;
    }
}

TEST(Bitmap32, FromIBitmapFormats)
{
    // 24-bit source: bytes b0 b1 b2 -> b0 | b1 << 8 | b2 << 16, alpha 255.
    std::unique_ptr<TBitmap> rgb(TBitmap::Create());
    rgb->SetFormat(kBitmapFormat24);
    rgb->SetWidth(2);
    rgb->SetHeight(1);
    uint8_t* row = nullptr;
    int32_t pitch = 0;
    uint8_t* p = rgb->Lock(0, &row, &pitch);
    ASSERT_NE(p, nullptr);
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    // The bitmap has a single row, so the six bytes can be written in one run without stepping by
    // the pitch.
    std::copy(bytes, bytes + 6, p);
    CBitmap32 any(rgb.get(), false, false, false);
    EXPECT_EQ(Pixels(any), (std::vector<uint32_t>{0xFF030201, 0xFF060504}));
    CBitmap32 only32(rgb.get(), false, false, true);
    // The same 24-bit source that was just accepted is refused once the last flag asks for 32-bit
    // input only.
    EXPECT_FALSE(only32.IsValid());

    // 32-bit source: the 32-bit-only path keeps alpha, the other sets 255.
    std::vector<uint32_t> words = {0x10203040, 0x00FFFFFF};
    std::unique_ptr<BitmapLoader> loader(BitmapLoader::Create(reinterpret_cast<const uint8_t*>(words.data()), 2, 1));
    std::unique_ptr<IBitmap> frame(loader->GetFrame(0));
    CBitmap32 keep(frame.get(), false, false, true);
    EXPECT_EQ(Pixels(keep), words);
    CBitmap32 opaque(frame.get(), false, false, false);
    EXPECT_EQ(Pixels(opaque), (std::vector<uint32_t>{0xFF203040, 0xFFFFFFFF}));

    // An 8-bit source is refused even when the last flag allows other formats than 32-bit.
    std::unique_ptr<TBitmap> eight(TBitmap::Create());
    eight->SetFormat(kBitmapFormat8);
    eight->SetWidth(2);
    eight->SetHeight(2);
    CBitmap32 none(eight.get(), false, false, false);
    EXPECT_FALSE(none.IsValid());
}

TEST(Bitmap32, RemoveBackgroundAndSmooth)
{
    const uint32_t M = 0xFFFF00FF, R = 0xFF0000FF, G = 0xFF00FF00;
    // Bottom-left pixel is magenta: every magenta pixel becomes transparent
    // and takes the colour of its first opaque neighbour (left, right, up, down).
    std::vector<uint32_t> words = {
        M, R, M,
        G, M, M,
        M, M, R,
    };
    std::unique_ptr<CBitmap32> b = FromWords(words, 3, 3);
    // The pass works in place, so the scan order is part of the result. Pixel (1,2) finds (0,2) on
    // its left already cleared, passes over it and takes red from its right.
    b->RemoveBackground();
    // Pixels changed earlier in the pass are transparent and never serve:
    // (2,1) skips its left and upper neighbours and takes the one below.
    std::vector<uint32_t> expected = {
        0x000000FF, R,          0x000000FF,  // right; left
        G,          0x0000FF00, 0x000000FF,  // left; below
        0x0000FF00, 0x000000FF, R,           // above; right
    };
    EXPECT_EQ(Pixels(*b), expected);

    // Smoothing alone changes nothing.
    std::unique_ptr<CBitmap32> plain = FromWords(words, 3, 3);
    std::unique_ptr<BitmapLoader> loader(
        BitmapLoader::Create(reinterpret_cast<const uint8_t*>(words.data()), 3, 3));
    std::unique_ptr<IBitmap> frame(loader->GetFrame(0));
    CBitmap32 smoothOnly(frame.get(), false, true, true);
    // Every source pixel is opaque, and smoothing lowers alpha only beside transparent pixels, so
    // without background removal it has nothing to act on.
    EXPECT_EQ(Pixels(smoothOnly), words);

    // Removing and smoothing: an opaque pixel loses 0x20 of alpha for each
    // transparent pixel around it.
    CBitmap32 both(frame.get(), true, true, true);
    std::vector<uint32_t> px = Pixels(both);
    // Diagonal neighbours count too: (0,0), (2,0), (1,1) and (2,1) are transparent, which leaves
    // 0xFF - 0x80 = 0x7F.
    EXPECT_EQ(px[1] >> 24, 0xFFu - 4 * 0x20);  // (1,0): four transparent neighbours
    EXPECT_EQ(px[3] >> 24, 0xFFu - 4 * 0x20);
    // The corner (2,2) has only three neighbours, all transparent, so 0x9F remains. Positions
    // beyond the edge do not count as transparent.
    EXPECT_EQ(px[8] >> 24, 0xFFu - 3 * 0x20);
}

TEST(Bitmap32, AlphaFromBitmap)
{
    // The second pixel starts at alpha 0x80 to tell a minimum from a product. Against a mean of
    // 0x60 the expected result is 0x60, the smaller of the two values, where multiplying would
    // give about 0x30.
    std::vector<uint32_t> words(3 * 2, 0xFF123456);
    words[1] = 0x80123456;
    const struct {
        uint32_t other;
        int otherW, otherH;
        std::vector<uint32_t> alphas;
    } cases[] = {
        {0xFFFFFFFF, 3, 2, {0xFF, 0x80, 0xFF, 0xFF, 0xFF, 0xFF}},  // white keeps every alpha
        {0xFF000000, 3, 2, {0, 0, 0, 0, 0, 0}},                    // black clears them
        {0xFF000000, 2, 1, {0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},        // only the overlap
        {0x00306090, 5, 5, {0x60, 0x60, 0x60, 0x60, 0x60, 0x60}},  // (0x90 + 0x60 + 0x30) / 3
    };
    for (const auto& c : cases) {
        std::unique_ptr<CBitmap32> b = FromWords(words, 3, 2);
        CBitmap32 other(c.otherW, c.otherH, 0);
        // The filling constructor forces alpha to 255, so the wanted words are written straight
        // into the buffer. The last case then has a top byte of 0, which shows that the other
        // bitmap's own alpha takes no part.
        std::fill(other.GetData().data, other.GetData().data + c.otherW * c.otherH, c.other);
        b->AlphaFromBitmap(&other);
        std::vector<uint32_t> px = Pixels(*b);
        for (size_t i = 0; i < px.size(); ++i) {
            EXPECT_EQ(px[i] >> 24, c.alphas[i]) << i;
            // Only the alpha byte may change.
            EXPECT_EQ(px[i] & 0xFFFFFF, 0x123456u);
        }
    }
    std::unique_ptr<CBitmap32> b = FromWords(words, 3, 2);
    // A null bitmap leaves the pixels as they are.
    b->AlphaFromBitmap(nullptr);
    EXPECT_EQ(Pixels(*b), words);
}

TEST(Bitmap32, Stretch)
{
    // These words have alpha 0 and neighbouring values, so any blending or forced alpha would
    // show. Stretching must copy whole pixels: at twice the size each one becomes a 2 x 2 block.
    std::vector<uint32_t> words = {1, 2, 3, 4};
    std::unique_ptr<CBitmap32> b = FromWords(words, 2, 2);
    b->Stretch(4, 4);
    ASSERT_EQ(b->GetWidth(), 4);
    ASSERT_EQ(b->GetHeight(), 4);
    EXPECT_EQ(b->GetData().length, 64);
    EXPECT_EQ(Pixels(*b), (std::vector<uint32_t>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));
    // Copying after a stretch checks that the length follows the new buffer: 64 bytes, not the 16
    // of the original 2 x 2 bitmap.
    CBitmap32 copy(*b);
    EXPECT_EQ(copy.GetData().length, 64);
    EXPECT_EQ(Pixels(copy), Pixels(*b));

    b->Stretch(1, 2);
    // Shrinking 4 x 4 to 1 x 2 picks column 0 of rows 0 and 2, which hold 1 and 3.
    EXPECT_EQ(Pixels(*b), (std::vector<uint32_t>{1, 3}));
    // Sizes that cannot be made leave the bitmap as it is.
    for (auto size : {std::pair{0, 3}, std::pair{3, -1}, std::pair{100000, 100000}}) {
        // A refused size must be detected before the old buffer is given up, or the pixels checked
        // below would be gone.
        b->Stretch(size.first, size.second);
        EXPECT_EQ(b->GetWidth(), 1);
        EXPECT_EQ(Pixels(*b), (std::vector<uint32_t>{1, 3}));
    }
}

TEST(Bitmap32, OpaqueBounds)
{
    // The result is left, top, right, bottom, with the last two inclusive, so a single pixel gives
    // the same point twice. The three points of the second case each supply a different edge: x
    // runs from 1 to 6 and y from 2 to 7.
    const struct {
        std::vector<std::pair<int, int>> opaque;
        int32_t expected[4];
    } cases[] = {
        {{{3, 5}}, {3, 5, 3, 5}},
        {{{1, 2}, {6, 4}, {2, 7}}, {1, 2, 6, 7}},
        {{}, {7, 7, 0, 0}},  // nothing opaque: {width - 1, height - 1, 0, 0}
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> words(8 * 8, 0x00FFFFFF);
        // Alpha 1 is enough to count as opaque. Colour plays no part: the pixels around it are
        // white with alpha 0 and are ignored.
        for (auto [x, y] : c.opaque) words[y * 8 + x] = 0x01000000;
        std::unique_ptr<CBitmap32> b = FromWords(words, 8, 8);
        int32_t* bounds = b->GetOpaqueBounds();
        ASSERT_NE(bounds, nullptr);
        EXPECT_EQ(std::vector<int32_t>(bounds, bounds + 4), std::vector<int32_t>(c.expected, c.expected + 4));
        // The caller owns the returned array and releases it with MM_FREE.
        MM_FREE(bounds);
    }
    // A null source makes an invalid bitmap. It still returns an array, filled with four zeros,
    // that has to be released like the others.
    CBitmap32 invalid(nullptr, 0, 0, 1, 1);
    int32_t* bounds = invalid.GetOpaqueBounds();
    EXPECT_EQ(std::vector<int32_t>(bounds, bounds + 4), std::vector<int32_t>(4, 0));
    MM_FREE(bounds);
}

TEST(Bitmap32, ToTBitmaps)
{
    std::vector<uint32_t> words = {0x44332211, 0x88776655};
    std::unique_ptr<CBitmap32> b = FromWords(words, 2, 1);
    std::unique_ptr<TBitmap> rgb(b->ToBitmapRGB());
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(rgb->GetFormat(), kBitmapFormat24);
    uint8_t* row = nullptr;
    int32_t pitch = 0;
    uint8_t* p = rgb->Lock(0, &row, &pitch);
    // Rows are packed without padding: two pixels of three bytes give 6, not a multiple of four.
    EXPECT_EQ(pitch, 6);
    // The bytes keep their order in memory and the fourth one of each pixel, alpha, is dropped.
    EXPECT_EQ(std::vector<uint8_t>(p, p + 6), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x55, 0x66, 0x77}));

    std::unique_ptr<TBitmap> rgba(b->ToBitmapRGBA());
    ASSERT_NE(rgba, nullptr);
    p = rgba->Lock(0, &row, &pitch);
    EXPECT_EQ(pitch, 8);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 8), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));

    CBitmap32 invalid(nullptr, 0, 0, 1, 1);
    EXPECT_EQ(invalid.ToBitmapRGB(), nullptr);
    EXPECT_EQ(invalid.ToBitmapRGBA(), nullptr);
}

TEST(Bitmap32, StoredForms)
{
    const uint32_t pixels[2] = {0xFF0000FF, 0x8000FF00};
    std::vector<uint8_t> raw(reinterpret_cast<const uint8_t*>(pixels), reinterpret_cast<const uint8_t*>(pixels) + 8);
    // compressBound gives the worst-case size for the buffer; compress then writes the real size
    // back, and the vector is cut to it.
    uLongf packedSize = compressBound(8);
    std::vector<uint8_t> packed(packedSize);
    compress(packed.data(), &packedSize, raw.data(), 8);
    packed.resize(packedSize);

    // Version 800 is a 16-byte header of version, width, height and byte count, followed by raw
    // pixels. The declared count is passed separately from the block so that a case can make the
    // two disagree.
    auto v800 = [&](int32_t w, int32_t h, const std::vector<uint8_t>& block, uint32_t declared) {
        std::vector<uint8_t> s;
        PutInt(&s, 800);
        PutInt(&s, uint32_t(w));
        PutInt(&s, uint32_t(h));
        PutInt(&s, declared);
        s.insert(s.end(), block.begin(), block.end());
        return s;
    };
    // Version 540 puts a validity flag after the version and stores the pixels zlib-compressed
    // behind a 20-byte header. When the flag is 0 nothing follows it, so such a record is only 8
    // bytes long.
    auto v540 = [&](bool valid, int32_t w, int32_t h, const std::vector<uint8_t>& block) {
        std::vector<uint8_t> s;
        PutInt(&s, 540);
        PutInt(&s, valid ? 1 : 0);
        if (!valid) return s;
        PutInt(&s, uint32_t(w));
        PutInt(&s, uint32_t(h));
        PutInt(&s, uint32_t(block.size()));
        s.insert(s.end(), block.begin(), block.end());
        return s;
    };
    std::vector<uint8_t> longer = raw;
    longer.insert(longer.end(), {9, 9, 9, 9});
    std::vector<uint8_t> damaged = packed;
    damaged[damaged.size() / 2] ^= 0x55;
    std::vector<uint8_t> other;
    PutInt(&other, 700);

    // A record that is rejected still moves the position past its data. A count beyond the end is
    // cut to what is left: 1000 declared with 8 present consumes 16 + 8 = 24, enough for 2 x 1 but
    // not for the 12 bytes of 3 x 1. The huge size needs 2^34 bytes, which is 0 in 32-bit
    // arithmetic and would then seem to fit. An unknown version consumes only its own 4 bytes.
    const struct {
        const char* name;
        std::vector<uint8_t> stream;
        bool valid;
        uint32_t consumed;
    } cases[] = {
        {"800", v800(2, 1, raw, 8), true, 24},
        {"800 longer block", v800(1, 2, longer, 12), true, 28},
        {"800 short block", v800(2, 2, raw, 8), false, 24},
        {"800 length past the end", v800(2, 1, raw, 1000), true, 24},
        {"800 length past the end, too short", v800(3, 1, raw, 1000), false, 24},
        {"800 huge size", v800(0x10000, 0x10000, raw, 8), false, 24},
        {"800 negative size", v800(-2, 1, raw, 8), false, 24},
        {"540", v540(true, 2, 1, packed), true, uint32_t(20 + packed.size())},
        {"540 not valid", v540(false, 0, 0, {}), false, 8},
        {"540 short data", v540(true, 2, 2, packed), false, uint32_t(20 + packed.size())},
        {"540 damaged", v540(true, 2, 1, damaged), false, uint32_t(20 + damaged.size())},
        {"other version", other, false, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t position = 0;
        CBitmap32 b(c.stream.data(), uint32_t(c.stream.size()), &position);
        EXPECT_EQ(b.IsValid(), c.valid);
        EXPECT_EQ(position, c.consumed);
        if (c.valid) {
            ASSERT_NE(b.GetData().data, nullptr);
            // All the valid cases begin with the same pixel, whatever their shape, so one
            // comparison serves both versions.
            EXPECT_EQ(b.GetData().data[0], pixels[0]);
        } else {
            EXPECT_EQ(b.GetData().data, nullptr);
        }
    }
}

// Two stored bitmaps back to back in a memory stream: each read leaves the
// position after its own data.
TEST(Bitmap32, ReadsFromAMemoryStream)
{
    CStream stream(0);
    const uint32_t first[2] = {0xFF000001, 0xFF000002};
    stream.WriteInteger(800);
    stream.WriteInteger(2);
    stream.WriteInteger(1);
    stream.WriteInteger(8);
    stream.WriteBuffer(first, 8);
    // The first record takes 16 + 8 = 24 bytes, so this one starts at 24 and, with one pixel, ends
    // at 44.
    stream.WriteInteger(800);
    stream.WriteInteger(1);
    stream.WriteInteger(1);
    stream.WriteInteger(4);
    stream.WriteBuffer(first + 1, 4);
    int32_t end = stream.GetPosition();
    // Writing left the position at the end, so it goes back to the start before the first read.
    stream.SetPosition(0);

    CBitmap32 a(&stream);
    EXPECT_EQ(stream.GetPosition(), 24);
    CBitmap32 b(&stream);
    EXPECT_EQ(stream.GetPosition(), end);
    ASSERT_TRUE(a.IsValid());
    ASSERT_TRUE(b.IsValid());
    EXPECT_EQ(Pixels(a), (std::vector<uint32_t>{0xFF000001, 0xFF000002}));
    EXPECT_EQ(Pixels(b), (std::vector<uint32_t>{0xFF000002}));
    CBitmap32 c(&stream);  // at the end: version 0
    EXPECT_FALSE(c.IsValid());
}

}  // namespace
