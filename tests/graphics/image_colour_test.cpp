#include <gtest/gtest.h>

#include <cmath>

#include "graphics/gl_test_fixture.h"
#include "graphics/image/colour_helpers.h"

namespace {

TEST(ColourHelpers, Packing)
{
    EXPECT_EQ(MakeColourRGB(255, 0, 0), 0x0000FFu);
    EXPECT_EQ(MakeColourRGB(0x1FF, 0x2AB, 0x12), 0x12ABFFu);  // red and green masked, blue not
    EXPECT_EQ(MakeColourRGB(0, 0, 0x1FF), 0x1FF0000u);
    EXPECT_EQ(MakeColour(0x12, 0x345, 0x678), 0x124578u);
    EXPECT_EQ(PackColourReversed(0x11, 0x22, 0x33), 0x112233u);
}

TEST(ColourHelpers, MergeColour)
{
    const struct {
        uint32_t a, b;
        double amount;
        uint32_t expected;
    } cases[] = {
        {0x000000, 0x0000FF, 0.5, 0x000080},   // 127.5 rounds to the even 128
        {0x000000, 0x000001, 0.5, 0x000000},   // 0.5 rounds to the even 0
        {0x102030, 0xFFFFFF, 0.0, 0x102030},
        {0x102030, 0xFFFFFF, 1.0, 0xFFFFFF},
        {0xFF000000, 0xFF000000, 0.3, 0x000000},  // the top byte is dropped
        {0x000000, 0x000010, 2.0, 0x000020},
        {0x0000FF, 0x000000, -1.0, 0x0000FE},  // 510 keeps its low 8 bits
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MergeColour(c.a, c.b, c.amount), c.expected) << std::hex << c.a << " " << c.b << " " << c.amount;
    }
    EXPECT_EQ(MergeColour(0x112233, 0x445566, std::nan("")), 0u);
}

TEST(ColourHelpers, RgbToHsv)
{
    const struct {
        uint32_t colour;
        uint32_t hue, saturation, value;
    } cases[] = {
        {0x0000FF, 0, 255, 255},    // red
        {0x00FF00, 85, 255, 255},   // green: 120 x 0.7083333 + 0.5 = 85.5, truncated
        {0xFF0000, 170, 255, 255},  // blue: 240 degrees
        {0x000000, 0, 0, 0},
        {0x808080, 0, 0, 128},      // grey has no saturation
        {0xFF00FF, 213, 255, 255},  // magenta: just above 300 degrees in single precision
        {0x4080FF, 14, 191, 255},   // orange: about 20 degrees
    };
    for (const auto& c : cases) {
        uint32_t hsv = ColourRGBToHSV(c.colour);
        EXPECT_EQ(hsv & 0xFF, c.hue) << std::hex << c.colour;
        EXPECT_EQ((hsv >> 8) & 0xFF, c.saturation) << std::hex << c.colour;
        EXPECT_EQ((hsv >> 16) & 0xFF, c.value) << std::hex << c.colour;
    }
}

TEST(ColourHelpers, HsvToRgb)
{
    const struct {
        uint32_t h, s, v;
        uint32_t expected;
    } cases[] = {
        {0, 0, 128, 0x808080},    // grey
        {0, 255, 255, 0x0000FF},  // red
        {85, 255, 255, 0x00FF00},
        {170, 255, 255, 0xFF0000},
        {255, 255, 255, 0x0000FF},  // 360 degrees is red again
        {0, 0, 0, 0x000000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MakeColourHSV(c.h, c.s, c.v), c.expected) << c.h << "," << c.s << "," << c.v;
    }
    // Round trips of the primary and secondary colours.
    for (uint32_t colour : {0x0000FFu, 0x00FFFFu, 0x00FF00u, 0xFFFF00u, 0xFF0000u, 0xFF00FFu}) {
        uint32_t hsv = ColourRGBToHSV(colour);
        uint32_t back = MakeColourHSV(hsv & 0xFF, (hsv >> 8) & 0xFF, (hsv >> 16) & 0xFF);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(int((back >> (8 * c)) & 0xFF), int((colour >> (8 * c)) & 0xFF), 3) << std::hex << colour;
        }
    }
}

using ColourOnScreen = GLDeviceTest;

// The helpers' engine colours drawn and read back: each lands on the screen
// with red, green and blue where the packing put them.
TEST_F(ColourOnScreen, HelperColoursDrawAsTheirChannels)
{
    const struct {
        const char* name;
        uint32_t colour;
        uint32_t screen;   // 0xAABBGGRR read back
    } cases[] = {
        {"MakeColourRGB", MakeColourRGB(0x10, 0x20, 0x30), 0xFF302010u},
        {"MakeColourHSV red", MakeColourHSV(0, 255, 255), 0xFF0000FFu},
        {"MakeColourHSV green", MakeColourHSV(85, 255, 255), 0xFF00FF00u},
        {"MakeColourHSV grey", MakeColourHSV(0, 0, 128), 0xFF808080u},
        {"MergeColour red to blue", MergeColour(0x0000FF, 0xFF0000, 0.25), 0xFF4000BFu},
    };
    for (const auto& c : cases) {
        DrawClear(0xFF000000u);
        DrawSetColour(c.colour);
        DrawRectangle(1, 1, 6, 6, false);
        GR_FlushBatch();
        EXPECT_EQ(At(Screen(), 3, 3), c.screen) << c.name << ": " << std::hex << At(Screen(), 3, 3);
    }
    DrawSetColour(0);
}

}  // namespace
