#include <gtest/gtest.h>

#include <vector>

#include "graphics/image/image_decode.h"

namespace {

constexpr uint32_t kOpaqueRedA = 0xFC00;          // colour A: opaque, R 31
constexpr uint32_t kOpaqueRedB = 0xFC000000;      // colour B: opaque, R 31
constexpr uint32_t kOpaqueBlackA = 0x8000;
constexpr uint32_t kOpaqueWhiteB = 0xFFFF0000;

void PutBlock(std::vector<uint8_t>* data, size_t index, uint32_t modulation, uint32_t colour)
{
    uint8_t* p = data->data() + index * 8;
    for (int i = 0; i < 4; ++i) {
        p[i] = uint8_t(modulation >> (8 * i));
        p[4 + i] = uint8_t(colour >> (8 * i));
    }
}

std::vector<uint8_t> Uniform(size_t blocks, uint32_t modulation, uint32_t colour)
{
    std::vector<uint8_t> data(blocks * 8);
    for (size_t i = 0; i < blocks; ++i) PutBlock(&data, i, modulation, colour);
    return data;
}

std::vector<uint8_t> DecodeOk(const std::vector<uint8_t>& data, bool twoBpp, int w, int h)
{
    std::vector<uint8_t> out(size_t(w) * h * 4, 0xCD);
    EXPECT_TRUE(PVRTC_Decode(data.data(), uint32_t(data.size()), twoBpp, w, h, out.data()));
    return out;
}

TEST(PvrtcDecode, UniformRedBlocksGiveOpaqueRed)
{
    for (bool twoBpp : {false, true}) {
        SCOPED_TRACE(twoBpp ? "2 bpp" : "4 bpp");
        int w = twoBpp ? 16 : 8;
        std::vector<uint8_t> out = DecodeOk(Uniform(4, 0x12345678, kOpaqueRedA | kOpaqueRedB), twoBpp, w, 8);
        for (int i = 0; i < w * 8; ++i) {
            ASSERT_EQ(out[i * 4 + 0], 255) << i;
            ASSERT_EQ(out[i * 4 + 1], 0);
            ASSERT_EQ(out[i * 4 + 2], 0);
            ASSERT_EQ(out[i * 4 + 3], 255);
        }
    }
}

// Blocks are stored in twiddled order; the pixel at a block's centre has
// exactly that block's colour, which tells where the block was read from.
TEST(PvrtcDecode, BlocksAreReadInTwiddledOrder)
{
    const struct {
        int width, height;
        int bx, by;
        size_t index;
    } cases[] = {
        {16, 16, 0, 0, 0}, {16, 16, 1, 0, 2},  {16, 16, 0, 1, 1},  {16, 16, 1, 1, 3},
        {16, 16, 2, 0, 8}, {16, 16, 0, 2, 4},  {16, 16, 3, 1, 11}, {16, 16, 2, 3, 13},
        {32, 8, 1, 1, 3},  {32, 8, 5, 1, 11},  {32, 8, 6, 0, 12},  {8, 32, 1, 5, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " block " << c.bx << "," << c.by);
        size_t blocks = size_t(c.width / 4) * (c.height / 4);
        // Block at index t: opaque colour with 5-bit red t and green 31 - t.
        std::vector<uint8_t> data(blocks * 8);
        for (size_t t = 0; t < blocks; ++t) {
            uint32_t a = 0x8000 | uint32_t(t) << 10 | uint32_t(31 - t) << 5;
            uint32_t b = 0x80000000u | uint32_t(t) << 26 | uint32_t(31 - t) << 21;
            PutBlock(&data, t, 0, a | b);
        }
        std::vector<uint8_t> out = DecodeOk(data, false, c.width, c.height);
        const uint8_t* p = out.data() + (size_t(c.by * 4 + 2) * c.width + c.bx * 4 + 2) * 4;
        int red = int(c.index) * 8, green = int(31 - c.index) * 8;
        EXPECT_EQ(p[0], red + (red >> 5));
        EXPECT_EQ(p[1], green + (green >> 5));
    }
}

TEST(PvrtcDecode, FourBppModulationWeights)
{
    // Each row of every block holds indices 0, 1, 2, 3 from left to right.
    const uint32_t modulation = 0xE4E4E4E4;
    const struct {
        bool punchThroughMode;
        uint8_t value[4];
        uint8_t alpha[4];
    } cases[] = {
        {false, {0, 95, 159, 255}, {255, 255, 255, 255}},
        {true, {0, 127, 127, 255}, {255, 255, 0, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.punchThroughMode ? "mode 1" : "mode 0");
        uint32_t colour = kOpaqueBlackA | kOpaqueWhiteB | (c.punchThroughMode ? 1u : 0u);
        std::vector<uint8_t> out = DecodeOk(Uniform(4, modulation, colour), false, 8, 8);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const uint8_t* p = out.data() + (y * 8 + x) * 4;
                EXPECT_EQ(p[0], c.value[x % 4]) << x << "," << y;
                EXPECT_EQ(p[2], c.value[x % 4]);
                EXPECT_EQ(p[3], c.alpha[x % 4]);
            }
        }
    }
}

TEST(PvrtcDecode, TwoBppModulation)
{
    // Mode 0: one bit per pixel; the first two rows of each block set.
    std::vector<uint8_t> out = DecodeOk(Uniform(4, 0x0000FFFF, kOpaqueBlackA | kOpaqueWhiteB), true, 16, 8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) EXPECT_EQ(out[(y * 16 + x) * 4], (y % 4) < 2 ? 255 : 0) << x << "," << y;
    }
    // Mode 1 with every stored value 3: the interpolated pixels between them
    // are full weight too.
    out = DecodeOk(Uniform(4, 0xFFFFFFFF, kOpaqueBlackA | kOpaqueWhiteB | 1), true, 16, 8);
    for (int i = 0; i < 16 * 8; ++i) EXPECT_EQ(out[i * 4], 255) << i;
    // Mode 1 with every stored value 0 (bit 0 clear: four-neighbour average).
    out = DecodeOk(Uniform(4, 0, kOpaqueBlackA | kOpaqueWhiteB | 1), true, 16, 8);
    for (int i = 0; i < 16 * 8; ++i) EXPECT_EQ(out[i * 4], 0) << i;
}

TEST(PvrtcDecode, RefusesBadSizesAndShortData)
{
    std::vector<uint8_t> out(64 * 4, 0xCD);
    std::vector<uint8_t> four = Uniform(4, 0, kOpaqueRedA | kOpaqueRedB);
    EXPECT_FALSE(PVRTC_Decode(four.data(), 31, false, 8, 8, out.data()));  // needs 4 blocks
    EXPECT_FALSE(PVRTC_Decode(four.data(), 32, false, 6, 8, out.data()));  // not a power of two
    EXPECT_FALSE(PVRTC_Decode(four.data(), 32, false, 0, 8, out.data()));
    EXPECT_FALSE(PVRTC_Decode(four.data(), 32, true, 16, 16, out.data()));  // 2 x 4 blocks needed
    EXPECT_EQ(out[0], 0xCD);
    // Images smaller than two blocks each way still read two blocks each way.
    EXPECT_TRUE(PVRTC_Decode(four.data(), 32, false, 4, 4, out.data()));
    EXPECT_EQ(out[0], 255);
    EXPECT_FALSE(PVRTC_Decode(four.data(), 24, false, 4, 4, out.data()));
}

}  // namespace
