/*
 * Runs the drawing built-ins by name and judges them mostly by the pixels they leave on the render
 * target. A typical test clears to black, sets the draw colour, issues a Call, then takes Screen()
 * and probes it with At for single pixels and Cover for the bounds and count of pixels that differ
 * from the background. Draw colour and circle precision persist from call to call, so the order of
 * calls inside a test matters. Colour arguments are 0x00BBGGRR words and screen pixels carry alpha
 * in the top byte, so red 0x0000FF reads back as 0xFF0000FF when opaque. The remaining checks
 * cover the registration table, error texts and the links to the path module.
 */
#include "shape_test_fixture.h"

#include "value/abi/function_registry.h"

namespace {

constexpr uint32_t kEngineRed = 0x0000FF;     // engine colour 0x00BBGGRR
constexpr uint32_t kEngineGreen = 0x00FF00;
constexpr uint32_t kEngineBlue = 0xFF0000;

}  // namespace

using ShapeTest = ShapeBuiltinsTest;

TEST_F(ShapeTest, FamilyIsRegisteredInOrderWithColourTwinsAndFlags)
{
    int first = -1, last = -1;
    ASSERT_TRUE(Function_Find("screen_save", &first));
    ASSERT_TRUE(Function_Find("texture_set_priority", &last));
    // Both ends are counted, so adding or removing a built-in between these two names changes the
    // number.
    EXPECT_EQ(last - first + 1, 97);

    // Each "color" name is followed by its "colour" twin on the same routine.
    const char* twins[] = {"draw_set_color", "draw_get_color", "make_color", "make_color_rgb", "make_color_hsv",
                           "color_get_red", "color_get_value", "merge_color", "draw_set_color_write_enable",
                           "draw_point_color", "draw_roundrect_color_ext", "draw_vertex_texture_color"};
    for (const char* name : twins) {
        int id = -1;
        ASSERT_TRUE(Function_Find(name, &id)) << name;
        const char* n1 = nullptr;
        const char* n2 = nullptr;
        BuiltinRoutine r1 = nullptr, r2 = nullptr;
        int a1 = 0, a2 = 0;
        uint8_t f1 = 0, f2 = 0;
        Function_GetInfo(id, &n1, &r1, &a1, &f1);
        Function_GetInfo(id + 1, &n2, &r2, &a2, &f2);
        std::string twin = name;
        // Builds the expected twin name, such as make_color_hsv to make_colour_hsv, which must sit
        // at the very next id. Inserting a registration between a pair breaks this.
        twin.replace(twin.find("color"), 5, "colour");
        EXPECT_EQ(twin, n2);
        EXPECT_EQ(r1, r2) << name;
        EXPECT_EQ(a1, a2) << name;
        EXPECT_EQ(f1, f2) << name;
    }
    int a = -1, b = -1;
    ASSERT_TRUE(Function_Find("make_colour", &a));
    ASSERT_TRUE(Function_Find("make_colour_rgb", &b));
    EXPECT_EQ(the_functions[a].routine, the_functions[b].routine);

    // The expected argument counts follow from the parameter lists. draw_healthbar takes four
    // coordinates, an amount, three colours, a direction and two switches, 4 + 1 + 3 + 1 + 2 = 11;
    // draw_triangle_colour takes six coordinates, three colours and the outline flag, 10.
    struct Case {
        const char* name;
        int argc;
        uint8_t flag;
    } cases[] = {{"screen_save_part", 5, 0},     {"draw_getpixel_ext", 2, 0},      {"draw_set_alpha", 1, 0},
                 {"merge_colour", 3, 0},         {"draw_set_blend_mode_ext", 2, 1}, {"draw_set_alpha_test", 1, 0},
                 {"draw_clear_alpha", 2, 0},     {"draw_line_width", 5, 0},        {"draw_line_width_colour", 7, 1},
                 {"draw_rectangle_colour", 9, 1}, {"draw_roundrect_ext", 7, 0},    {"draw_triangle_colour", 10, 1},
                 {"draw_ellipse_colour", 7, 1},  {"draw_healthbar", 11, 0},        {"draw_set_circle_precision", 1, 1},
                 {"draw_path", 4, 0},            {"draw_primitive_end", 0, 1},     {"sprite_get_uvs", 2, 1},
                 {"texture_exists", 1, 1},       {"texture_set_priority", 2, 1}};
    for (const Case& c : cases) {
        int id = -1;
        ASSERT_TRUE(Function_Find(c.name, &id)) << c.name;
        EXPECT_EQ(the_functions[id].argc, c.argc) << c.name;
        EXPECT_EQ(the_functions[id].flag, c.flag) << c.name;
    }
}

TEST_F(ShapeTest, RectangleFilledAndOutline)
{
    Call("draw_clear", {Real(0)});
    Call("draw_set_colour", {Real(kEngineRed)});
    Call("draw_rectangle", {Real(20), Real(20), Real(10), Real(10), Real(0)});  // corners in any order
    auto s = Screen();
    auto c = Cover(s, kBlack);
    EXPECT_EQ(c.left, 10);
    EXPECT_EQ(c.top, 10);
    EXPECT_EQ(c.right, 20);
    EXPECT_EQ(c.bottom, 20);
    // Both corner pixels belong to the rectangle, so a side is 20 - 10 + 1 = 11 pixels and the
    // area 11 x 11 = 121.
    EXPECT_EQ(c.count, 121);
    EXPECT_EQ(At(s, 15, 15), 0xFF0000FFu);

    // An outline is the 40 pixels of the border.
    Call("draw_clear", {Real(0)});
    Call("draw_rectangle", {Real(10), Real(10), Real(20), Real(20), Real(1)});
    s = Screen();
    c = Cover(s, kBlack);
    EXPECT_EQ(c.left, 10);
    EXPECT_EQ(c.top, 10);
    EXPECT_EQ(c.right, 20);
    EXPECT_EQ(c.bottom, 20);
    // Four sides of 11 pixels share their corners: 4 x 11 - 4 = 40.
    EXPECT_EQ(c.count, 40);
    for (int i = 10; i <= 20; ++i) {
        EXPECT_EQ(At(s, i, 10), 0xFF0000FFu) << i;
        EXPECT_EQ(At(s, i, 20), 0xFF0000FFu) << i;
        EXPECT_EQ(At(s, 10, i), 0xFF0000FFu) << i;
        EXPECT_EQ(At(s, 20, i), 0xFF0000FFu) << i;
    }

    // The flag is a boolean: 0.3 is not above 0.5, so the rectangle is filled.
    Call("draw_clear", {Real(0)});
    Call("draw_rectangle", {Real(10), Real(10), Real(20), Real(20), Real(0.3)});
    EXPECT_EQ(Cover(Screen(), kBlack).count, 121);
}

TEST_F(ShapeTest, RectangleColourCorners)
{
    Call("draw_clear", {Real(0)});
    Call("draw_rectangle_colour",
         {Real(10), Real(10), Real(30), Real(30), Real(kEngineRed), Real(kEngineGreen), Real(kEngineBlue), Real(0xFFFFFF), Real(0)});
    auto s = Screen();
    // The four colours run clockwise from the top left. The tolerance is there because a corner
    // pixel is sampled at its centre, slightly inside the rectangle, where a little of the other
    // corners is already mixed in.
    EXPECT_TRUE(Near(At(s, 10, 10), 0xFF0000FFu, 16));  // top left
    EXPECT_TRUE(Near(At(s, 30, 10), 0xFF00FF00u, 16));  // top right
    EXPECT_TRUE(Near(At(s, 30, 30), 0xFFFF0000u, 16));  // bottom right
    EXPECT_TRUE(Near(At(s, 10, 30), 0xFFFFFFFFu, 16));  // bottom left
}

TEST_F(ShapeTest, LinesThinWideAndColoured)
{
    Call("draw_clear", {Real(0)});
    Call("draw_set_colour", {Real(kEngineGreen)});
    Call("draw_line", {Real(5), Real(5), Real(30), Real(5)});
    auto s = Screen();
    auto c = Cover(s, kBlack);
    EXPECT_EQ(c.top, 5);
    EXPECT_EQ(c.bottom, 5);
    EXPECT_EQ(c.left, 5);
    // Line rasterisation may leave out the final pixel, so the end can be 29 or 30.
    EXPECT_GE(c.right, 29);
    EXPECT_LE(c.right, 30);
    EXPECT_EQ(At(s, 17, 5), 0xFF00FF00u);

    // A width of 6 covers six rows centred on the line.
    Call("draw_clear", {Real(0)});
    Call("draw_line_width", {Real(10), Real(20), Real(50), Real(20), Real(6)});
    s = Screen();
    c = Cover(s, kBlack);
    // Half the width on either side of y = 20 spans 17 to 23, with the far edge excluded, which
    // gives rows 17 to 22. Columns run from 10 to 49 in the same way, so the count is 40 x 6 =
    // 240. The rectangle above, by contrast, includes its far edge.
    EXPECT_EQ(c.top, 17);
    EXPECT_EQ(c.bottom, 22);
    EXPECT_EQ(c.left, 10);
    EXPECT_EQ(c.right, 49);
    EXPECT_EQ(c.count, 240);

    // Colour 1 at the start, colour 2 at the end.
    Call("draw_clear", {Real(0)});
    Call("draw_line_width_colour", {Real(0), Real(30), Real(64), Real(30), Real(4), Real(kEngineRed), Real(kEngineBlue)});
    s = Screen();
    // Over 64 pixels the blend moves about 4 steps of 255 per pixel, so the end pixels are close
    // to the pure colours but not equal to them.
    EXPECT_TRUE(Near(At(s, 0, 30), 0xFF0000FFu, 8));
    EXPECT_TRUE(Near(At(s, 63, 30), 0xFFFF0000u, 8));
    Call("draw_clear", {Real(0)});
    Call("draw_line_colour", {Real(0), Real(10), Real(64), Real(10), Real(kEngineGreen), Real(kEngineRed)});
    s = Screen();
    EXPECT_TRUE(Near(At(s, 0, 10), 0xFF00FF00u, 8));
    // Column 62 is probed instead of 63 because a thin line may omit its last pixel. It lies
    // further from the end, hence the wider tolerance.
    EXPECT_TRUE(Near(At(s, 62, 10), 0xFF0000FFu, 12));
}

TEST_F(ShapeTest, PointIsOnePixel)
{
    Call("draw_clear", {Real(0)});
    // Three different bytes make a swapped channel show up, which a pure or grey colour could
    // hide.
    Call("draw_set_colour", {Real(0x123456)});
    Call("draw_point", {Real(5), Real(7)});
    Call("draw_point_colour", {Real(40), Real(30), Real(kEngineBlue)});
    auto s = Screen();
    // A count of 2 for two points shows that neither spills into a neighbouring pixel.
    EXPECT_EQ(Cover(s, kBlack).count, 2);
    EXPECT_EQ(At(s, 5, 7), 0xFF123456u);
    EXPECT_EQ(At(s, 40, 30), 0xFFFF0000u);
}

TEST_F(ShapeTest, CirclePrecisionAndOutline)
{
    Call("draw_set_colour", {Real(kEngineRed)});
    // (38, 30) lies inside the round circle but outside the four-point one,
    // which is a diamond.
    Call("draw_clear", {Real(0)});
    Call("draw_set_circle_precision", {Real(4)});
    Call("draw_circle", {Real(32), Real(24), Real(10), Real(0)});
    auto s = Screen();
    EXPECT_EQ(At(s, 32, 24), 0xFF0000FFu);
    // The offset from the centre is (6, 6). The diamond ends where |dx| + |dy| reaches 10 and this
    // sum is 12, while the true distance is about 8.5, inside a circle of radius 10.
    EXPECT_EQ(At(s, 38, 30), kBlack);
    int diamond = Cover(s, kBlack).count;
    EXPECT_NEAR(diamond, 200, 12);  // 2 r^2

    Call("draw_clear", {Real(0)});
    // This precision stays in force for the outline and the two-colour circle further down.
    Call("draw_set_circle_precision", {Real(64)});
    EXPECT_EQ(GetCirclePrecision(), 64);
    Call("draw_circle", {Real(32), Real(24), Real(10), Real(0)});
    s = Screen();
    EXPECT_EQ(At(s, 38, 30), 0xFF0000FFu);
    EXPECT_NEAR(Cover(s, kBlack).count, 314, 12);  // pi r^2

    // The outline leaves the centre empty and stays on the ring.
    Call("draw_clear", {Real(0)});
    Call("draw_circle", {Real(32), Real(24), Real(10), Real(1)});
    s = Screen();
    auto c = Cover(s, kBlack);
    EXPECT_EQ(At(s, 32, 24), kBlack);
    EXPECT_EQ(At(s, 36, 24), kBlack);
    // The ring spans 32 - 10 = 22 to 42 across and 14 to 34 down, with one pixel of slack on each
    // side. Its length is about 2 pi 10 = 63 pixels, which the count limits bracket; a filled
    // circle would have some 314.
    EXPECT_GE(c.left, 21);
    EXPECT_LE(c.right, 43);
    EXPECT_GE(c.top, 13);
    EXPECT_LE(c.bottom, 35);
    EXPECT_GT(c.count, 40);
    EXPECT_LT(c.count, 90);

    // Colour 1 at the centre, colour 2 at the edge.
    Call("draw_clear", {Real(0)});
    Call("draw_circle_colour", {Real(32), Real(24), Real(16), Real(kEngineGreen), Real(kEngineBlue), Real(0)});
    s = Screen();
    EXPECT_TRUE(Near(At(s, 32, 24), 0xFF00FF00u, 24));
    // Column 47 is about 15/16 of the way to the edge, so roughly a sixteenth of the centre green,
    // some 16 steps, remains. The tolerance of 40 allows for that.
    EXPECT_TRUE(Near(At(s, 47, 24), 0xFFFF0000u, 40));
}

TEST_F(ShapeTest, TriangleFilledAndOutlineByFloatFlag)
{
    Call("draw_set_colour", {Real(kEngineRed)});
    Call("draw_clear", {Real(0)});
    Call("draw_triangle", {Real(10), Real(10), Real(40), Real(10), Real(10), Real(40), Real(0)});
    auto s = Screen();
    // The slanted side is x + y = 50. (12, 12) and (20, 20) add up to 24 and 40 and lie inside;
    // (35, 35) adds up to 70 and lies outside.
    EXPECT_EQ(At(s, 12, 12), 0xFF0000FFu);
    EXPECT_EQ(At(s, 20, 20), 0xFF0000FFu);
    EXPECT_EQ(At(s, 35, 35), kBlack);
    EXPECT_NEAR(Cover(s, kBlack).count, 450, 40);  // half of 30 x 30

    // The flag is read as a float and is true above 0: 0.3 draws an outline.
    Call("draw_clear", {Real(0)});
    // draw_rectangle takes the same 0.3 as false and fills, so the two flag conversions must not
    // be merged.
    Call("draw_triangle", {Real(10), Real(10), Real(40), Real(10), Real(10), Real(40), Real(0.3)});
    s = Screen();
    EXPECT_EQ(At(s, 20, 20), kBlack);
    EXPECT_EQ(At(s, 20, 10), 0xFF0000FFu);
    EXPECT_EQ(At(s, 10, 20), 0xFF0000FFu);

    Call("draw_clear", {Real(0)});
    Call("draw_triangle_colour",
         {Real(0), Real(0), Real(63), Real(0), Real(0), Real(47), Real(kEngineRed), Real(kEngineGreen), Real(kEngineBlue), Real(0)});
    s = Screen();
    EXPECT_TRUE(Near(At(s, 0, 0), 0xFF0000FFu, 16));
    // Probed short of the corner at x = 63 because the tip narrows to less than a pixel: the
    // centre of pixel (62, 0) already falls just beyond the slanted side.
    EXPECT_TRUE(Near(At(s, 61, 0), 0xFF00FF00u, 16));
    EXPECT_TRUE(Near(At(s, 0, 45), 0xFFFF0000u, 16));
}

TEST_F(ShapeTest, EllipseFillsItsBox)
{
    Call("draw_set_colour", {Real(kEngineGreen)});
    Call("draw_set_circle_precision", {Real(64)});
    Call("draw_clear", {Real(0)});
    Call("draw_ellipse", {Real(10), Real(10), Real(50), Real(30), Real(0)});
    auto s = Screen();
    auto c = Cover(s, kBlack);
    // The box runs from 10 to 50 and from 10 to 30 with the far edges excluded, so the last column
    // and row are 49 and 29. The slack of one is for the tips of the curve.
    EXPECT_NEAR(c.left, 10, 1);
    EXPECT_NEAR(c.right, 49, 1);
    EXPECT_NEAR(c.top, 10, 1);
    EXPECT_NEAR(c.bottom, 29, 1);
    EXPECT_EQ(At(s, 30, 20), 0xFF00FF00u);
    // With centre (30, 20) and radii 20 and 10, (47, 20) gives (17/20)^2 = 0.72, below 1 and so
    // inside. (45, 28) gives 0.5625 + 0.64 = 1.2 and is outside.
    EXPECT_EQ(At(s, 47, 20), 0xFF00FF00u);
    EXPECT_EQ(At(s, 45, 28), kBlack);  // outside the curve, inside the box
    EXPECT_NEAR(c.count, 628, 20);     // pi 20 10

    Call("draw_clear", {Real(0)});
    Call("draw_ellipse", {Real(10), Real(10), Real(50), Real(30), Real(1)});
    s = Screen();
    EXPECT_EQ(At(s, 30, 20), kBlack);
    // The outline of this ellipse is about 97 pixels long, against 628 for the filled shape, so
    // the limit tells the two apart.
    EXPECT_LT(Cover(s, kBlack).count, 140);

    Call("draw_clear", {Real(0)});
    // Using one colour twice leaves nothing to blend, so the centre can be compared exactly.
    Call("draw_ellipse_colour", {Real(10), Real(10), Real(50), Real(30), Real(kEngineRed), Real(kEngineRed), Real(0)});
    EXPECT_EQ(At(Screen(), 30, 20), 0xFF0000FFu);
}

TEST_F(ShapeTest, RoundRectUsesRadiusTenWhateverTheSize)
{
    Call("draw_set_colour", {Real(kEngineBlue)});
    Call("draw_clear", {Real(0)});
    Call("draw_roundrect", {Real(4), Real(4), Real(60), Real(44), Real(0)});
    auto plain = Screen();
    EXPECT_EQ(At(plain, 4, 4), kBlack);  // the corners are cut
    EXPECT_EQ(At(plain, 59, 43), kBlack);
    EXPECT_EQ(At(plain, 8, 8), 0xFFFF0000u);
    EXPECT_EQ(At(plain, 32, 24), 0xFFFF0000u);
    // The middles of the left and top edges still reach the box, so the cut is confined to the
    // corners.
    EXPECT_EQ(At(plain, 4, 24), 0xFFFF0000u);
    EXPECT_EQ(At(plain, 32, 4), 0xFFFF0000u);

    Call("draw_clear", {Real(0)});
    Call("draw_roundrect_ext", {Real(4), Real(4), Real(60), Real(44), Real(10), Real(10), Real(0)});
    // Comparing whole screens ties the plain call to the ext call with both radii at 10; a change
    // to either one alone shows here.
    EXPECT_EQ(Screen(), plain);

    // A radius of 0 keeps the corners; the ext outline flag is a float.
    Call("draw_clear", {Real(0)});
    Call("draw_roundrect_ext", {Real(4), Real(4), Real(60), Real(44), Real(0), Real(0), Real(0)});
    EXPECT_EQ(At(Screen(), 4, 4), 0xFFFF0000u);
    Call("draw_clear", {Real(0)});
    Call("draw_roundrect_ext", {Real(4), Real(4), Real(60), Real(44), Real(10), Real(10), Real(0.3)});
    auto outline = Screen();
    EXPECT_EQ(At(outline, 32, 24), kBlack);
    EXPECT_EQ(At(outline, 32, 4), 0xFFFF0000u);

    Call("draw_clear", {Real(0)});
    Call("draw_roundrect_colour", {Real(4), Real(4), Real(60), Real(44), Real(kEngineRed), Real(kEngineRed), Real(0)});
    auto coloured = Screen();
    EXPECT_EQ(At(coloured, 4, 4), kBlack);
    EXPECT_EQ(At(coloured, 32, 24), 0xFF0000FFu);
    Call("draw_clear", {Real(0)});
    Call("draw_roundrect_colour_ext",
         {Real(4), Real(4), Real(60), Real(44), Real(10), Real(10), Real(kEngineRed), Real(kEngineRed), Real(0)});
    // The coloured pair is held to the same equivalence: the plain form must match the ext form
    // with radii of 10.
    EXPECT_EQ(Screen(), coloured);
}

TEST_F(ShapeTest, HealthbarFillsByAmountAndDirection)
{
    // min red, max green: the middle colour is their even mix.
    const uint32_t mid = 0xFF008080u;
    // The probe points sit well to either side of the split, which at amount 50 is the middle of
    // the box, near x = 30 or y = 25. Opposite directions use the same two points with their roles
    // swapped.
    struct Case {
        int direction;
        int fillX, fillY, backX, backY;
    } cases[] = {
        {0, 12, 15, 45, 15},  // left to right
        {1, 45, 15, 12, 15},  // right to left
        {2, 30, 11, 30, 38},  // top to bottom
        {3, 30, 38, 30, 11},  // bottom to top
    };
    for (const Case& c : cases) {
        Call("draw_clear", {Real(0)});
        Call("draw_healthbar", {Real(10), Real(10), Real(49), Real(39), Real(50), Real(kEngineBlue), Real(kEngineRed),
                                Real(kEngineGreen), Real(c.direction), Real(1), Real(0)});
        auto s = Screen();
        EXPECT_EQ(At(s, c.fillX, c.fillY), mid) << c.direction;
        EXPECT_EQ(At(s, c.backX, c.backY), 0xFFFF0000u) << c.direction;
        auto cover = Cover(s, kBlack);
        // The back fills what the amount leaves free, so the covered box is the same for the four
        // directions, far corner included.
        EXPECT_EQ(cover.left, 10);
        EXPECT_EQ(cover.right, 49);
        EXPECT_EQ(cover.top, 10);
        EXPECT_EQ(cover.bottom, 39);
    }

    // Full amount gives the max colour; amounts clamp to 0..100; without the
    // back only the fill is drawn.
    Call("draw_clear", {Real(0)});
    Call("draw_healthbar", {Real(10), Real(10), Real(49), Real(19), Real(250), Real(kEngineBlue), Real(kEngineRed), Real(kEngineGreen),
                            Real(0), Real(0), Real(0)});
    auto s = Screen();
    // 250 clamps to 100, so the bar is full and takes the pure max colour. Its size with both
    // corners included is 40 x 10 = 400 pixels.
    EXPECT_EQ(At(s, 48, 15), 0xFF00FF00u);
    EXPECT_EQ(Cover(s, kBlack).count, 400);
    Call("draw_clear", {Real(0)});
    Call("draw_healthbar", {Real(10), Real(10), Real(49), Real(19), Real(-5), Real(kEngineBlue), Real(kEngineRed), Real(kEngineGreen),
                            Real(0), Real(0), Real(0)});
    // -5 clamps to 0, which leaves no fill, and with the back switched off nothing may be drawn.
    EXPECT_EQ(Cover(Screen(), kBlack).count, 0);

    // The border is black around the back.
    Call("draw_clear", {Real(0xFFFFFF)});
    // The screen was cleared to white so that the black border can be told from the background.
    // Amount 0 leaves the whole inside to the back colour.
    Call("draw_healthbar", {Real(10), Real(10), Real(49), Real(19), Real(0), Real(kEngineBlue), Real(kEngineRed), Real(kEngineGreen),
                            Real(0), Real(1), Real(1)});
    s = Screen();
    EXPECT_EQ(At(s, 10, 15), kBlack);
    EXPECT_EQ(At(s, 30, 10), kBlack);
    EXPECT_EQ(At(s, 30, 15), 0xFFFF0000u);
}

TEST_F(ShapeTest, ArrowAndButton)
{
    Call("draw_set_colour", {Real(kEngineRed)});
    Call("draw_clear", {Real(0)});
    Call("draw_arrow", {Real(5), Real(24), Real(55), Real(24), Real(12)});
    auto s = Screen();
    EXPECT_EQ(At(s, 20, 24), 0xFF0000FFu);  // the shaft
    // The head reaches back 12 from the tip at x = 55, to about 43, so 46 is in the head and 20 is
    // on the shaft. Both are probed two rows below the line, where the shaft has ended.
    EXPECT_EQ(At(s, 46, 26), 0xFF0000FFu);  // the head is wider than the shaft
    EXPECT_EQ(At(s, 20, 26), kBlack);

    // Up: light top-left edge, grey bottom-right, the face in the draw colour.
    Call("draw_clear", {Real(0)});
    Call("draw_button", {Real(10), Real(10), Real(40), Real(40), Real(1)});
    s = Screen();
    EXPECT_EQ(At(s, 11, 11), 0xFFFFFFFFu);
    EXPECT_EQ(At(s, 39, 39), 0xFF808080u);
    EXPECT_EQ(At(s, 25, 25), 0xFF0000FFu);
    Call("draw_clear", {Real(0)});
    Call("draw_button", {Real(10), Real(10), Real(40), Real(40), Real(0)});
    s = Screen();
    // The pressed button swaps the light and grey edges; the probes lie one pixel in from the same
    // two corners as before.
    EXPECT_EQ(At(s, 11, 11), 0xFF808080u);
    EXPECT_EQ(At(s, 39, 39), 0xFFFFFFFFu);
}

TEST_F(ShapeTest, DrawColourAndAlpha)
{
    Call("draw_set_colour", {Real(255)});
    Call("draw_set_alpha", {Real(0.5)});
    EXPECT_EQ(CallReal("draw_get_colour", {}), 255.0);
    EXPECT_EQ(CallReal("draw_get_color", {}), 255.0);
    // Alpha is kept as a byte and truncated: 0.5 x 255 = 127.5 becomes 127, so about 0.498 is read
    // back. The clamped ends 0 and 1 survive the round trip exactly.
    EXPECT_FLOAT_EQ(static_cast<float>(CallReal("draw_get_alpha", {})), 127.0f / 255.0f);
    Call("draw_set_color", {Real(0x00FF00)});
    EXPECT_EQ(CallReal("draw_get_colour", {}), 0x00FF00);
    Call("draw_set_alpha", {Real(7)});  // clamped to 1
    EXPECT_EQ(CallReal("draw_get_alpha", {}), 1.0);
    Call("draw_set_alpha", {Real(-1)});
    EXPECT_EQ(CallReal("draw_get_alpha", {}), 0.0);

    // Half alpha over black gives half the colour.
    Call("draw_clear", {Real(0)});
    Call("draw_set_colour", {Real(0xFFFFFF)});
    // The clamp check left alpha at 0, so without this call the rectangle would not show.
    Call("draw_set_alpha", {Real(0.5)});
    Call("draw_rectangle", {Real(0), Real(0), Real(10), Real(10), Real(0)});
    // The alpha byte is forced to FF before the comparison because this check is about the blended
    // colour: 255 x 127/255 = 127, or 0x7F per channel.
    EXPECT_TRUE(Near(At(Screen(), 5, 5) | 0xFF000000u, 0xFF7F7F7Fu, 2));
}

TEST_F(ShapeTest, ClearIsOpaqueClearAlphaIsNot)
{
    Call("draw_clear", {Real(0x336699)});
    EXPECT_EQ(At(Screen(), 3, 3), 0xFF336699u);
    // A colour word with a top byte still clears opaque.
    Call("draw_clear", {Real(0x12336699)});
    // The top byte 0x12 is replaced, not kept as alpha: 0x12336699 is written as 0xFF336699.
    EXPECT_EQ(At(Screen(), 3, 3), 0xFF336699u);
    Call("draw_clear_alpha", {Real(0x336699), Real(0)});
    // Clearing stores the words directly instead of blending, so the colour bytes arrive intact
    // even at alpha 0. At 0.5 the alpha byte is 127, or 0x7F.
    EXPECT_EQ(At(Screen(), 3, 3), 0x00336699u);
    Call("draw_clear_alpha", {Real(0x336699), Real(0.5)});
    EXPECT_EQ(At(Screen(), 3, 3), 0x7F336699u);
}

TEST_F(ShapeTest, PrimitiveListDrawsThroughTheBuiltins)
{
    Call("draw_clear", {Real(0)});
    Call("draw_set_colour", {Real(kEngineGreen)});
    Call("draw_primitive_begin", {Real(6)});  // fan
    Call("draw_vertex", {Real(10), Real(10)});
    Call("draw_vertex", {Real(30), Real(10)});
    Call("draw_vertex", {Real(30), Real(30)});
    // This vertex brings its own colour and alpha but lands in the same list. It matches the draw
    // colour, so the square is uniform and can be compared exactly.
    Call("draw_vertex_colour", {Real(10), Real(30), Real(kEngineGreen), Real(1)});
    // Counted before the end call, which draws the list.
    EXPECT_EQ(PrimitiveVertexCount(), 4);
    Call("draw_primitive_end", {});
    auto s = Screen();
    auto c = Cover(s, kBlack);
    EXPECT_EQ(c.left, 10);
    EXPECT_EQ(c.right, 29);
    // The fan makes two triangles that cover 10 to 30 both ways with the far edges excluded: 20 x
    // 20 = 400 pixels. A gap or overrun along the shared diagonal or the sides would change the
    // count.
    EXPECT_EQ(c.count, 400);
    EXPECT_EQ(At(s, 20, 20), 0xFF00FF00u);

    // A textured list samples the texture: texel (1, 0) of a 4 x 4 pattern.
    const int tex = PatternTexture(4, 4);
    ASSERT_GE(tex, 0);
    Call("draw_clear", {Real(0)});
    Call("draw_set_colour", {Real(0xFFFFFF)});
    // Without interpolation neighbouring texels cannot bleed in, and the white vertex colours
    // leave the sampled texel unchanged, so the result can match exactly.
    Call("texture_set_interpolation", {Real(0)});
    Call("draw_primitive_begin_texture", {Real(4), Real(tex)});
    // The coordinates span u 0.25 to 0.5 and v 0 to 0.25. In a 4 x 4 texture a texel is 0.25 wide,
    // so the whole triangle stays within column 1, row 0.
    Call("draw_vertex_texture", {Real(0), Real(0), Real(0.25), Real(0)});
    Call("draw_vertex_texture", {Real(20), Real(0), Real(0.5), Real(0)});
    Call("draw_vertex_texture_colour", {Real(0), Real(20), Real(0.25), Real(0.25), Real(0xFFFFFF), Real(1)});
    Call("draw_primitive_end", {});
    EXPECT_EQ(At(Screen(), 2, 2), Texel(1, 0));

    // A texture value that names nothing is a fatal error of the list.
    Call("draw_primitive_begin_texture", {Real(4), Ptr(0x7FFF0000)});
    EXPECT_NE(LastError().find("Illegal texture supplied."), std::string::npos);
}

TEST_F(ShapeTest, PathsGoThroughThePathModule)
{
    // Without the path the non-fatal error is reported and nothing drawn.
    Call("draw_path", {Real(3), Real(10), Real(20), Real(0)});
    // This must run before the links are set below, because the same path 3 exists from then on.
    EXPECT_NE(LastError().find("Trying to drawn non-existing path."), std::string::npos);

    struct Drawn {
        int path = -1;
        bool absolute = false;
        float x = -1, y = -1;
        int calls = 0;
    };
    // The lambdas below capture nothing, so what they record needs static storage. It is reset on
    // entry because it would otherwise keep values from an earlier run in the same process.
    static Drawn drawn;
    drawn = Drawn{};
    g_DrawBuiltinLinks.pathExists = [](int path) { return path == 3; };
    g_DrawBuiltinLinks.pathDraw = [](int path, bool absolute, float x, float y) {
        drawn.path = path;
        drawn.absolute = absolute;
        drawn.x = x;
        drawn.y = y;
        ++drawn.calls;
    };
    Call("draw_path", {Real(3), Real(10), Real(20), Real(1)});
    EXPECT_EQ(drawn.calls, 1);
    EXPECT_TRUE(drawn.absolute);
    EXPECT_EQ(drawn.x, 0.0f);  // x and y are not used where the path lies
    EXPECT_EQ(drawn.y, 0.0f);
    Call("draw_path", {Real(3), Real(10), Real(20), Real(0)});
    EXPECT_EQ(drawn.calls, 2);
    EXPECT_FALSE(drawn.absolute);
    EXPECT_EQ(drawn.x, 10.0f);
    EXPECT_EQ(drawn.y, 20.0f);
    Call("draw_path", {Real(4), Real(10), Real(20), Real(0)});
    // Path 4 is refused by pathExists, so pathDraw must not be reached and the count stays at 2.
    EXPECT_EQ(drawn.calls, 2);
}
