/*
 * Checks the colour arithmetic of the drawing built-ins by calling them by name and comparing the
 * real results exactly. A colour is a plain number with red in the low byte, green in the next and
 * blue above, so 0x563412 is red 0x12, green 0x34 and blue 0x56. Packing, unpacking, HSV
 * conversion and merging are covered in turn, with calls spread over the colour and color
 * spellings.
 */
#include "shape_test_fixture.h"

// Colour values need no device, but share the registered family.
using ShapeColourTest = ShapeBuiltinsTest;

TEST_F(ShapeColourTest, MakeColourSpillsWithoutClampingOrMasking)
{
    // The sum is r + g * 256 + b * 65536, kept in 32 bits: 40000 * 65536 = 2621440000 passes the
    // int32 limit and comes back as -1673527296.
    struct Case {
        double r, g, b, expected;
    } cases[] = {
        {255, 0, 0, 255},
        {0x12, 0x34, 0x56, 0x563412},
        {300, 0, 0, 300},            // the excess spills into the green byte
        {0, 0, 300, 300.0 * 65536},  // beyond the blue byte
        {-1, 0, 0, -1},
        {0, 0, 40000, static_cast<double>(static_cast<int32_t>(40000u * 65536u))},  // 32-bit wrap
    };
    const char* names[] = {"make_colour", "make_color", "make_colour_rgb", "make_color_rgb"};
    for (const Case& c : cases)
        for (const char* name : names)
            EXPECT_EQ(CallReal(name, {Real(c.r), Real(c.g), Real(c.b)}), c.expected) << name << " " << c.r;
}

TEST_F(ShapeColourTest, ChannelsUseSignedIntegerArithmetic)
{
    // Division truncates toward zero and the remainder keeps the sign: for -1, red is -1 % 256 =
    // -1 and green is -1 / 256 = 0.
    struct Case {
        double colour, red, green, blue;
    } cases[] = {
        {0x563412, 0x12, 0x34, 0x56},
        {0xFFFFFF, 255, 255, 255},
        {0x1FF0000, 0, 0, 255},    // above the blue byte: modulo 256
        {-1, -1, 0, 0},            // signed remainder and division
        {-196608, 0, 0, -3},       // -3 * 65536
        {-256, 0, -1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CallReal("colour_get_red", {Real(c.colour)}), c.red) << c.colour;
        EXPECT_EQ(CallReal("color_get_green", {Real(c.colour)}), c.green) << c.colour;
        EXPECT_EQ(CallReal("colour_get_blue", {Real(c.colour)}), c.blue) << c.colour;
    }
}

TEST_F(ShapeColourTest, HsvBytesBothWays)
{
    // The hue circle is 255 steps, so 85 is a third of it (green) and 170 two thirds (blue).
    struct Case {
        double h, s, v, colour;
    } cases[] = {
        {0, 255, 255, 0x0000FF},
        {85, 255, 255, 0x00FF00},
        {170, 255, 255, 0xFF0000},
        {0, 0, 128, 0x808080},
        {256 + 85, 511, 256 + 255, 0x00FF00},  // only the low bytes count
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CallReal("make_colour_hsv", {Real(c.h), Real(c.s), Real(c.v)}), c.colour) << c.h;
        EXPECT_EQ(CallReal("make_color_hsv", {Real(c.h), Real(c.s), Real(c.v)}), c.colour) << c.h;
    }
    EXPECT_EQ(CallReal("colour_get_hue", {Real(0x00FF00)}), 85.0);
    EXPECT_EQ(CallReal("colour_get_saturation", {Real(0x00FF00)}), 255.0);
    EXPECT_EQ(CallReal("colour_get_value", {Real(0x00FF00)}), 255.0);
    EXPECT_EQ(CallReal("color_get_hue", {Real(0xFF0000)}), 170.0);
    EXPECT_EQ(CallReal("color_get_saturation", {Real(0x808080)}), 0.0);
    EXPECT_EQ(CallReal("color_get_value", {Real(0x808080)}), 128.0);
}

TEST_F(ShapeColourTest, MergeColourRoundsPerChannel)
{
    // Red is 255 * 0.75 = 191.25, giving 0xBF, and blue is 255 * 0.25 = 63.75, giving 0x40;
    // truncation would give 0x3F.
    EXPECT_EQ(CallReal("merge_colour", {Real(0x0000FF), Real(0xFF0000), Real(0.25)}), 0x4000BF);
    EXPECT_EQ(CallReal("merge_color", {Real(0x0000FF), Real(0x00FF00), Real(0.5)}), 0x008080);
    EXPECT_EQ(CallReal("merge_colour", {Real(0x102030), Real(0xFFFFFF), Real(0)}), 0x102030);
    EXPECT_EQ(CallReal("merge_colour", {Real(0x102030), Real(0xFFFFFF), Real(1)}), 0xFFFFFF);
}
