#include "shape_test_fixture.h"

namespace {

// The destination every case draws over and the source drawn: orange
// (red 255, green 128, blue 0) at alpha 0.5 (byte 127).
constexpr uint32_t kDest = 0x404040;
constexpr uint32_t kSource = 0x0080FF;

uint32_t Rgb(uint32_t abgr) { return abgr & 0xFFFFFFu; }

}  // namespace

class BlendTest : public ShapeBuiltinsTest {
protected:
    // The pixel after drawing the source over the destination.
    uint32_t DrawOver()
    {
        Call("draw_clear", {Real(kDest)});
        Call("draw_set_colour", {Real(kSource)});
        Call("draw_set_alpha", {Real(0.5)});
        Call("draw_rectangle", {Real(8), Real(8), Real(16), Real(16), Real(0)});
        return At(Screen(), 12, 12);
    }
};

TEST_F(BlendTest, ModesGiveTheirBlendEquations)
{
    // a = 127 / 255; source (255, 128, 0); destination (64, 64, 64).
    struct Case {
        int mode;
        uint32_t rgb;  // 0x00BBGGRR
    } cases[] = {
        {0, 0x20609F},  // normal: s a + d (1 - a): 159, 96, 32
        {1, 0x4080BF},  // add: s a + d: 191, 128 (127.8), 64
        {2, 0x40607F},  // max: s a + d (1 - s): 127, 96 (95.6), 64
        {3, 0x402000},  // subtract: d (1 - s): 0, 32 (31.9), 64
    };
    for (const Case& c : cases) {
        Call("draw_set_blend_mode", {Real(c.mode)});
        EXPECT_TRUE(Near(Rgb(DrawOver()), c.rgb, 2)) << "mode " << c.mode << std::hex << " got " << DrawOver();
    }
}

TEST_F(BlendTest, ExtFactorsChooseSourceAndDestinationFactors)
{
    // Factor numbers: 1 zero, 2 one, 3 source colour, 4 inverse source colour,
    // 5 source alpha, 6 inverse source alpha, 7 destination alpha, 8 inverse
    // destination alpha, 9 destination colour, 10 inverse destination colour,
    // 11 source alpha saturated.
    struct Case {
        int source, destination;
        uint32_t rgb;
    } cases[] = {
        {2, 1, 0x0080FF},   // source replaces
        {1, 2, 0x404040},   // destination kept
        {9, 1, 0x002040},   // multiply: s d
        {2, 2, 0x40C0FF},   // both, saturated
        {7, 1, 0x0080FF},   // destination alpha is 255
        {8, 2, 0x404040},   // inverse destination alpha is 0
        {10, 1, 0x0060BF},  // s (1 - d): 191, 96, 0
        {5, 3, 0x0060BF},   // s a + d s: 127 + 64, 64 + 32, 0
        {6, 9, 0x105090},   // s (1 - a) + d d: 128 + 16, 64 + 16, 16
        {11, 6, 0x202020},  // min(a, 1 - d alpha) is 0 over an opaque destination: d (1 - a)
    };
    for (const Case& c : cases) {
        Call("draw_set_blend_mode_ext", {Real(c.source), Real(c.destination)});
        EXPECT_TRUE(Near(Rgb(DrawOver()), c.rgb, 2))
            << c.source << "," << c.destination << std::hex << " got " << DrawOver();
    }
}

TEST_F(BlendTest, ColourWriteMaskKeepsMaskedChannels)
{
    Call("draw_clear", {Real(0x000000)});
    Call("draw_set_colour_write_enable", {Real(1), Real(0), Real(1), Real(1)});
    Call("draw_set_colour", {Real(0xFFFFFF)});
    Call("draw_rectangle", {Real(0), Real(0), Real(10), Real(10), Real(0)});
    Call("draw_set_color_write_enable", {Real(1), Real(1), Real(1), Real(1)});
    auto s = Screen();
    EXPECT_EQ(At(s, 5, 5), 0xFFFF00FFu);
    EXPECT_EQ(At(s, 20, 20), 0xFF000000u);
}

TEST_F(BlendTest, AlphaTestHidesPixelsAtOrBelowTheReference)
{
    EXPECT_EQ(CallReal("draw_get_alpha_test", {}), 0.0);
    Call("draw_set_alpha_test", {Real(1)});
    Call("draw_set_alpha_test_ref_value", {Real(100)});
    EXPECT_EQ(CallReal("draw_get_alpha_test", {}), 1.0);
    EXPECT_EQ(CallReal("draw_get_alpha_test_ref_value", {}), 100.0);

    Call("draw_clear", {Real(0)});
    Call("draw_set_colour", {Real(0xFFFFFF)});
    Call("draw_set_alpha", {Real(0.3)});  // 76: below the reference
    Call("draw_rectangle", {Real(0), Real(0), Real(10), Real(10), Real(0)});
    Call("draw_set_alpha", {Real(0.6)});  // 153: passes
    Call("draw_rectangle", {Real(20), Real(0), Real(30), Real(10), Real(0)});
    auto s = Screen();
    EXPECT_EQ(At(s, 5, 5), 0xFF000000u);
    EXPECT_NE(At(s, 25, 5), 0xFF000000u);

    Call("draw_set_alpha_test", {Real(0)});
    EXPECT_EQ(CallReal("draw_get_alpha_test", {}), 0.0);
    Call("draw_set_alpha", {Real(0.3)});
    Call("draw_rectangle", {Real(0), Real(0), Real(10), Real(10), Real(0)});
    EXPECT_NE(At(Screen(), 5, 5), 0xFF000000u);
}
