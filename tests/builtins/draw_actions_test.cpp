// The drawing actions on the offscreen device, read back from the screen:
// the relative offset, the two readings of the outline switch, gradients
// whatever the corner order, sprites drawn unblended at self's frame,
// backgrounds once or tiled, the colour and font settings; the snapshot
// written as a PNG file and read back, and sprites and backgrounds replaced
// from files keeping their settings.
#include <png.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "builtins/action/action_builtins.h"
#include "graphics/shapes.h"
#include "graphics/window_module.h"
#include "room/room.h"
#include "sprite/background.h"
#include "sprite/sprite_test_fixture.h"
#include "sprite/text.h"
#include "support/save_area_sandbox.h"
#include "value/value_test_support.h"
#include "vm/builtin_vars/builtin_var_links.h"
#include "value/code_main.h"
#include "value/rvalue.h"
#include "world/instance/instance.h"

namespace {

using Routine = void (*)(RValue&, CInstance*, CInstance*, int, RValue*);

// Value-initialised first, so the fields not set here start out as zero rather than as stack
// contents.
RValue Real(double d) {
    RValue v{};
    v.kind = KIND_REAL;
    v.val = d;
    return v;
}

// Calls the action routines directly, as the script machine would, against state that lives
// outside the fixture: the relative flag, the score link, the drawing colour and alpha. SetUp and
// TearDown put back the first two; a test that changes alpha, alignment or the current room has to
// restore it itself.
class DrawActions : public SpriteDeviceTest {
protected:
    // The base class runs first because DrawClear needs its device. The game values are
    // initialised before the link points at them.
    void SetUp() override {
        SpriteDeviceTest::SetUp();
        g_ActionRelative = false;
        // The position (20, 10) is what relative actions add to their coordinates; x and y differ,
        // so swapping them would show up in the tests below.
        self = new CInstance(100001, -1, false, 20, 10);
        GameScoreState_Init(&score);
        g_BuiltinVariableLinks.scoreState = &score;
        DrawClear(kBlack);
    }
    // Undone before the members are destroyed: the link points into this object and would dangle
    // once score is gone, and a relative flag left on would shift the shapes of the next test.
    void TearDown() override {
        g_BuiltinVariableLinks.scoreState = nullptr;
        GameScoreState_Free(&score);
        g_ActionRelative = false;
        delete self;
        SpriteDeviceTest::TearDown();
    }
    // Turns the numbers into real arguments and passes self as both instances. The result is
    // thrown away, so a test judges an action by the screen or by the state it changes. Texts need
    // ActText.
    void Act(Routine routine, std::vector<double> values) {
        std::vector<RValue> args;
        for (double v : values) args.push_back(Real(v));
        RValue result = Real(0);
        routine(result, self, self, int(args.size()), args.data());
    }
    // A strip of square frames, one colour each, as a PNG file in the save area.
    void WriteStrip(const char* name, const std::vector<uint32_t>& colours, int frameSize) {
        // The frames lie side by side: three colours at size 4 make a picture 12 wide and 4 high,
        // where x = 5 gives 5 / 4 = 1, the second colour.
        const int w = frameSize * int(colours.size());
        std::vector<uint32_t> pixels(size_t(w) * frameSize);
        for (int y = 0; y < frameSize; ++y)
            for (int x = 0; x < w; ++x) pixels[size_t(y) * w + x] = colours[size_t(x / frameSize)];
        const std::vector<uint8_t> png = EncodePng(pixels, w, frameSize);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a caller loads it. The name is appended directly to the save path.
        std::ofstream(sandbox.save() + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
    // Adds the strip with one frame per colour and returns the sprite's index, which callers check
    // for being at least 0. Each call overwrites the same strip.png.
    int PutStrip(const std::vector<uint32_t>& colours, int frameSize) {
        WriteStrip("strip.png", colours, frameSize);
        return Sprite_Add("strip.png", int(colours.size()), false, false, false, true, 0, 0);
    }
    // Like Act, but with a text as argument 0 and the numbers after it. The string made here
    // belongs to this method, which frees it once the routine has returned.
    void ActText(Routine routine, const char* text, std::vector<double> values) {
        std::vector<RValue> args(1);
        args[0].kind = KIND_UNDEFINED;
        RValue_MakeString(&args[0], text);
        for (double v : values) args.push_back(Real(v));
        RValue result = Real(0);
        routine(result, self, self, int(args.size()), args.data());
        RValue_Free(&args[0]);
    }

    SaveAreaSandbox sandbox;
    ConsoleCapture console;
    CInstance* self = nullptr;
    // Reached by the actions through the link set in SetUp, so a test changes lives or health
    // simply by writing to this member.
    GameScoreState score;
};

TEST_F(DrawActions, ShapesHonourTheRelativeFlagAndTheirOutlineSwitches) {
    DrawSetColour(0xFFFFFF);
    // 0.7 truncates to 0 for the rectangle: filled.
    Act(F_ActionDrawRectangle, {2, 2, 12, 12, 0.7});
    std::vector<uint32_t> s = Screen();
    // (7, 7) is well inside the box from 2 to 12, so it is white only when the rectangle was
    // filled.
    EXPECT_EQ(At(s, 7, 7), 0xFFFFFFFFu);
    // ... and is true for the ellipse: an outline with an empty middle.
    DrawClear(kBlack);
    Act(F_ActionDrawEllipse, {2, 2, 22, 22, 0.7});
    s = Screen();
    // (12, 12) is the centre of the box from 2 to 22. A black centre would also be seen if nothing
    // had been drawn, hence the coverage check that follows.
    EXPECT_EQ(At(s, 12, 12), kBlack);
    EXPECT_GT(Cover(s, kBlack).count, 0);

    // Relative: a line from self's position (20, 10) to 10 pixels right of it.
    DrawClear(kBlack);
    // Switched on only now, since the shapes above are given in absolute coordinates.
    g_ActionRelative = true;
    Act(F_ActionDrawLine, {0, 0, 10, 0});
    // The line should run from x = 20 to 30 on row 10. The bounds allow a pixel either way and
    // accept a line whose last pixel is left out.
    const Coverage c = Cover(Screen(), kBlack);
    EXPECT_GE(c.left, 19);
    EXPECT_LE(c.left, 21);
    EXPECT_GE(c.right, 28);
    EXPECT_LE(c.right, 30);
    EXPECT_GE(c.top, 9);
    EXPECT_LE(c.bottom, 11);
}

TEST_F(DrawActions, GradientsPutTheFirstColourLeftOrOnTop) {
    // Drawing colours are 0x00BBGGRR, so red is the low byte. Screen words add alpha on top, which
    // makes opaque red 0xFF0000FF.
    const uint32_t red = 0x0000FF, blue = 0xFF0000;
    // Corners given right to left: colour 1 still lands on the box's left edge.
    Act(F_ActionDrawGradientHor, {40, 0, 0, 20, double(red), double(blue)});
    std::vector<uint32_t> s = Screen();
    // Sampled just inside the edges, where the blend has already moved a little: around x = 1 of
    // 40 it is some 6 to 10 steps of 255 away from pure red, which the tolerance of 24 covers.
    EXPECT_TRUE(Near(At(s, 1, 10), 0xFF0000FFu, 24)) << std::hex << At(s, 1, 10);
    EXPECT_TRUE(Near(At(s, 38, 10), 0xFFFF0000u, 24)) << std::hex << At(s, 38, 10);
    DrawClear(kBlack);
    Act(F_ActionDrawGradientVert, {0, 0, 40, 40, double(red), double(blue)});
    s = Screen();
    EXPECT_TRUE(Near(At(s, 20, 1), 0xFF0000FFu, 24)) << std::hex << At(s, 20, 1);
    EXPECT_TRUE(Near(At(s, 20, 38), 0xFFFF0000u, 24)) << std::hex << At(s, 20, 38);
    // The ellipse gradient: colour 1 in the centre.
    DrawClear(kBlack);
    Act(F_ActionDrawEllipseGradient, {0, 0, 40, 40, double(red), double(blue)});
    EXPECT_TRUE(Near(At(Screen(), 20, 20), 0xFF0000FFu, 24));
}

TEST_F(DrawActions, SpritesDrawUnblendedAtSelfsFrameAndMissingOnesAreReported) {
    const int s = PutStrip({kRed, kGreen, kBlue}, 4);
    ASSERT_GE(s, 0);
    // The current colour and alpha do not tint the sprite.
    DrawSetColour(0x000000);
    // Black at a quarter alpha would darken the frames visibly if either setting were applied, and
    // the exact colour comparisons below would fail.
    DrawSetAlpha(0.25f);
    self->i_imageindex = 2.7f;  // frame 2
    // A frame of -1 takes the frame from self, where 2.7 truncates to 2, the blue one. The second
    // call names frame 1 and gets green whatever self's index is.
    Act(F_ActionDrawSprite, {double(s), 5, 5, -1});
    Act(F_ActionDrawSprite, {double(s), 15, 5, 1});
    std::vector<uint32_t> screen = Screen();
    EXPECT_EQ(At(screen, 6, 6), kBlue);
    EXPECT_EQ(At(screen, 16, 6), kGreen);
    // The alpha is drawing state outside the fixture, so it is put back for whatever draws next.
    DrawSetAlpha(1.0f);

    DrawClear(kBlack);
    ErrorCapture errors;
    // Index 99 belongs to no sprite here. The action has to report that and return without
    // drawing; the coverage count at the end checks this for both calls.
    EXPECT_NE(errors.Run([&] { Act(F_ActionDrawSprite, {99, 0, 0, 0}); }).find("Trying to draw a non-existing sprite."),
              std::string::npos);
    EXPECT_NE(errors.Run([&] { Act(F_ActionDrawBackground, {99, 0, 0, 0}); })
                  .find("Trying to draw a non-existing background."),
              std::string::npos);
    EXPECT_EQ(Cover(Screen(), kBlack).count, 0);
}

TEST_F(DrawActions, BackgroundsDrawOnceOrTileTheRoom) {
    const std::vector<uint8_t> png = EncodePng(Fill(8, 8, kGreen), 8, 8);
    std::ofstream(sandbox.save() + "back.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    const int b = Background_Add("back.png", false, false, true);
    // Checked before the room is made current, so a failed load leaves the test without a pointer
    // to the local room behind.
    ASSERT_GE(b, 0);
    CRoom room;
    room.m_width = kWidth;
    room.m_height = kHeight;
    Room_SetCurrent(&room, 0);
    Act(F_ActionDrawBackground, {double(b), 0, 0, 0});
    std::vector<uint32_t> s = Screen();
    // The picture covers 0 to 7 in both directions. (20, 20) therefore stays black when it is
    // drawn once, and falls in the third tile, 16 to 23, when it is tiled.
    EXPECT_EQ(At(s, 4, 4), kGreen);
    EXPECT_EQ(At(s, 20, 20), kBlack);
    DrawClear(kBlack);
    Act(F_ActionDrawBackground, {double(b), 0, 0, 1});
    s = Screen();
    EXPECT_EQ(At(s, 4, 4), kGreen);
    EXPECT_EQ(At(s, 20, 20), kGreen);
    // The last pixel of the room shows that the tiling reaches the right and bottom edges, whether
    // or not the size is a multiple of 8.
    EXPECT_EQ(At(s, kWidth - 1, kHeight - 1), kGreen);
    // The room is a local variable, so the current-room pointer has to be cleared before the test
    // returns.
    Room_SetCurrent(nullptr, -1);
}

TEST_F(DrawActions, ColourKeepsTheAlphaAndFontSetsTheAlignment) {
    DrawSetAlpha(0.5f);
    // Read back instead of assuming 0.5, so the later equality holds however the alpha is stored.
    const float alpha = DrawGetAlpha();
    Act(F_ActionColour, {double(0x00FF00)});
    EXPECT_EQ(DrawGetColour() & 0xFFFFFFu, 0x00FF00u);
    EXPECT_EQ(DrawGetAlpha(), alpha);
    DrawSetAlpha(1.0f);
    // 1 and 2 are taken as given, and 5 is out of range and becomes 0. As 5 comes straight after
    // 2, a 0 shows that the alignment was reset and not just left alone.
    for (auto [given, expected] : {std::pair{1, 1}, {2, 2}, {5, 0}, {0, 0}}) {
        Act(F_ActionFont, {-1, double(given)});
        EXPECT_EQ(Text_GetHalign(), expected) << given;
    }
    Text_SetHalign(0);
}

TEST_F(DrawActions, TextIsDrawnAtTheRelativePosition) {
    DrawSetColour(0xFFFFFF);
    g_ActionRelative = true;
    // Offsets of 0 with the relative flag on put the text at self's position, (20, 10). Slot 0 is
    // filled with the string below.
    RValue args[3] = {{}, Real(0), Real(0)};
    args[0].kind = KIND_UNDEFINED;
    RValue_MakeString(&args[0], "A#B");
    RValue result = Real(0);
    F_ActionDrawText(result, self, self, 3, args);
    const Coverage one = Cover(Screen(), kBlack);
    ASSERT_GT(one.count, 0);
    // Lower bounds only, because a glyph may begin a little to the right of or below the position
    // it is drawn at.
    EXPECT_GE(one.left, 20);
    EXPECT_GE(one.top, 10);
    // '#' broke the line: two rows of glyphs, taller than one.
    DrawClear(kBlack);
    // The old string is released before the slot is reused, otherwise its text would leak.
    RValue_Free(&args[0]);
    RValue_MakeString(&args[0], "AB");
    F_ActionDrawText(result, self, self, 3, args);
    const Coverage single = Cover(Screen(), kBlack);
    EXPECT_GT(one.bottom - one.top, single.bottom - single.top);
    RValue_Free(&args[0]);
}

TEST_F(DrawActions, LifeImagesAndTheHealthBarFollowTheGameValues) {
    const int s = PutStrip({kGreen}, 4);
    ASSERT_GE(s, 0);
    // Three images 4 pixels wide stand side by side at x = 0, 4 and 8. The samples at 1, 5 and 9
    // hit one each, and 13 is where a fourth would be.
    score.lives = 3;
    Act(F_ActionDrawLifeImages, {0, 0, double(s)});
    std::vector<uint32_t> screen = Screen();
    for (int x : {1, 5, 9}) EXPECT_EQ(At(screen, x, 1), kGreen) << x;
    EXPECT_EQ(At(screen, 13, 1), kBlack);
    DrawClear(kBlack);
    score.lives = 0;
    Act(F_ActionDrawLifeImages, {0, 0, double(s)});
    Act(F_ActionDrawLifeImages, {0, 0, 99});
    EXPECT_EQ(Cover(Screen(), kBlack).count, 0);

    // Health 75 of 0..100: the bar fills three quarters of the box, halfway
    // between yellow and lime; index 0 has no back.
    score.health = 75;
    // The arguments are the box, then the index of the back colour, then that of the bar. Three
    // quarters of 40 is 30, so x = 15 is on the bar and x = 36 beyond it.
    Act(F_ActionDrawHealth, {0, 0, 40, 10, 0, 0});
    screen = Screen();
    EXPECT_TRUE(Near(At(screen, 15, 5), 0xFF00FF80u, 8)) << std::hex << At(screen, 15, 5);
    EXPECT_EQ(At(screen, 36, 5), kBlack);
    // A bar index past the table is black, never memory beyond it.
    DrawClear(kWhite);
    // Drawn over white this time, so that a black bar can be told from a bar that was not drawn.
    Act(F_ActionDrawHealth, {0, 0, 40, 10, 0, 99});
    EXPECT_EQ(At(Screen(), 15, 5), kBlack);
}

// Both colour lists of the health bar, index by index: the back seen at
// health 0 (none for index 0 and below, whose switch is off) and the bar at
// health 100. Indices outside a list are black.
TEST_F(DrawActions, HealthBarColoursOfEveryIndex) {
    // kNone cannot clash with a table colour, whose top byte is 0. kMarker is a colour in neither
    // list, so seeing it means that nothing was drawn there.
    constexpr uint32_t kNone = 0xFFFFFFFFu, kMarker = 0xFF203040u;
    struct Row {
        int index;
        uint32_t back, bar;  // 0x00BBGGRR
    };
    // From index 1 to 17 the back list is the bar list shifted by one: back 5 and bar 6 are both
    // 0x000080. Index 0 breaks the pattern, with no back and a lime bar.
    const Row rows[] = {
        {-3, kNone, 0x000000},   {-1, kNone, 0x000000},   {0, kNone, 0x00FF00},    {1, 0x000000, 0xFFFFFF},
        {2, 0x808080, 0x000000}, {3, 0xC0C0C0, 0x808080}, {4, 0xFFFFFF, 0xC0C0C0}, {5, 0x000080, 0xFFFFFF},
        {6, 0x008000, 0x000080}, {7, 0x008080, 0x008000}, {8, 0x800000, 0x008080}, {9, 0x800080, 0x800000},
        {10, 0x808000, 0x800080}, {11, 0x0000FF, 0x808000}, {12, 0x00FF00, 0x0000FF}, {13, 0x00FFFF, 0x00FF00},
        {14, 0xFF0000, 0x00FFFF}, {15, 0xFF00FF, 0xFF0000}, {16, 0xFFFF00, 0xFF00FF}, {17, 0x000000, 0xFFFF00},
        {18, 0x000000, 0x000000},
    };
    for (const Row& r : rows) {
        DrawClear(kMarker);
        // At health 0 the bar has no width, so the sampled pixel shows the back colour or, without
        // a back, the marker.
        score.health = 0;
        Act(F_ActionDrawHealth, {0, 0, 20, 10, double(r.index), 0});
        EXPECT_EQ(At(Screen(), 10, 5), r.back == kNone ? kMarker : 0xFF000000u | r.back) << "back " << r.index;
        DrawClear(kMarker);
        // At health 100 the bar fills the box, so the pixel shows the bar colour alone.
        score.health = 100;
        Act(F_ActionDrawHealth, {0, 0, 20, 10, 0, double(r.index)});
        EXPECT_EQ(At(Screen(), 10, 5), 0xFF000000u | r.bar) << "bar " << r.index;
    }
}

TEST_F(DrawActions, AValueIsDrawnInItsPrintableForm) {
    DrawSetColour(0xFFFFFF);
    // Draws the number and keeps the screen, then draws the text "3.50" at the same place: the two
    // screens must match pixel for pixel, which pins the two decimals.
    Act(F_ActionDrawVariable, {3.5, 2, 2});
    const std::vector<uint32_t> drawn = Screen();
    DrawClear(kBlack);
    RValue args[3] = {{}, Real(2), Real(2)};
    args[0].kind = KIND_UNDEFINED;
    RValue_MakeString(&args[0], "3.50");
    RValue result = Real(0);
    F_ActionDrawText(result, self, self, 3, args);
    RValue_Free(&args[0]);
    // Two empty screens would be equal as well, so something must have been drawn.
    EXPECT_GT(Cover(drawn, kBlack).count, 0);
    EXPECT_EQ(drawn, Screen());
}

// The PNG file read back with libpng, one 0xAABBGGRR word a pixel.
bool ReadPng(const std::string& path, int* width, int* height, std::vector<uint32_t>* pixels) {
    // Returns false when the file cannot be opened as a PNG or its pixels cannot be decoded. Width
    // and height are already set in the second case.
    png_image image;
    std::memset(&image, 0, sizeof image);
    // libpng's simplified interface requires a zeroed structure with the version filled in before
    // the first call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // Set between the two read calls: the header has been read, and the decoder is now asked for
    // four bytes a pixel, whatever the file stores.
    image.format = PNG_FORMAT_RGBA;
    *width = int(image.width);
    *height = int(image.height);
    pixels->assign(size_t(*width) * size_t(*height), 0);
    // A row stride of 0 means tightly packed rows from the top down, which matches the buffer
    // sized above.
    const bool ok = png_image_finish_read(&image, nullptr, pixels->data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

TEST_F(DrawActions, TheSnapshotWritesTheBackBufferAsAPngInTheSaveArea) {
    DrawSetColour(0x0000FF);
    DrawRectangle(0, 0, 10, 6, false);
    DrawSetColour(0x00FF00);
    DrawRectangle(20, 10, 30, 30, false);
    WindowSetRequestedSize(kWidth, kHeight);
    // Read before the snapshot is taken, so the comparison uses the screen as it was drawn.
    const std::vector<uint32_t> screen = Screen();
    ActText(F_ActionSnapshot, "shots/snap.png", {});
    int w = 0, h = 0;
    std::vector<uint32_t> png;
    ASSERT_TRUE(ReadPng(sandbox.save() + "shots/snap.png", &w, &h, &png));
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);
    // Row 2, column 2 is in the red box and row 15, column 25 in the green one. A picture upside
    // down would miss them.
    EXPECT_EQ(png[size_t(2) * kWidth + 2], kRed);
    EXPECT_EQ(png[size_t(15) * kWidth + 25], kGreen);
    std::vector<uint32_t> opaque = screen;
    // The alpha in the back buffer is not compared: the file is expected to be opaque throughout,
    // so the copy gets full alpha first.
    for (uint32_t& p : opaque) p |= 0xFF000000u;
    EXPECT_EQ(png, opaque) << "row 0 is the top row, every pixel opaque";
    // An empty name writes nothing and says so.
    ErrorCapture errors;
    EXPECT_NE(errors.Run([&] { ActText(F_ActionSnapshot, "", {}); })
                  .find("Trying to save screen to empty image file name."),
              std::string::npos);
}

TEST_F(DrawActions, ReplacingKeepsTheResourcesSettings) {
    const int s = PutStrip({kRed, kGreen, kBlue}, 4);
    ASSERT_GE(s, 0);
    CSprite* sprite = Sprite_Data(s);
    // The two origins differ from each other, so a swap would be noticed as well as a reset.
    sprite->m_xorigin = 2;
    sprite->m_yorigin = 1;
    sprite->m_smooth = true;
    sprite->m_precise = false;
    // Both the frame count and the frame size differ from the first strip, so either one left over
    // from the old sprite would fail below.
    WriteStrip("two.png", {kBlue, kGreen}, 8);
    std::vector<RValue> args{Real(s), {}, Real(2)};
    args[1].kind = KIND_UNDEFINED;
    RValue_MakeString(&args[1], "two.png");
    RValue result = Real(0);
    F_ActionReplaceSprite(result, self, self, 3, args.data());
    // Looked up again, because replacing may have put another object in the slot.
    sprite = Sprite_Data(s);
    EXPECT_EQ(sprite->m_numb, 2);
    EXPECT_EQ(sprite->m_width, 8);
    EXPECT_EQ(sprite->m_xorigin, 2);
    EXPECT_EQ(sprite->m_yorigin, 1);
    EXPECT_TRUE(sprite->m_smooth);
    EXPECT_FALSE(sprite->m_precise);
    // The new frames draw: frame 1 is green, placed by the kept origin.
    Act(F_ActionDrawSprite, {double(s), 12, 11, 1});
    EXPECT_EQ(At(Screen(), 13, 13), kGreen);
    // A file that is not there is reported and changes nothing.
    ErrorCapture errors;
    RValue_Free(&args[1]);
    RValue_MakeString(&args[1], "missing.png");
    EXPECT_NE(errors.Run([&] { F_ActionReplaceSprite(result, self, self, 3, args.data()); })
                  .find("File does not exist."),
              std::string::npos);
    EXPECT_EQ(Sprite_Data(s)->m_numb, 2);

    // A strip of one colour is a plain square picture, here 8 pixels wide and then 4 for the
    // replacement.
    WriteStrip("back.png", {kGreen}, 8);
    WriteStrip("red.png", {kRed}, 4);
    const int b = Background_Add("back.png", false, true, true);
    ASSERT_GE(b, 0);
    std::vector<RValue> bargs{Real(b), {}};
    bargs[1].kind = KIND_UNDEFINED;
    RValue_MakeString(&bargs[1], "red.png");
    F_ActionReplaceBackground(result, self, self, 2, bargs.data());
    RValue_Free(&bargs[1]);
    const CBackground* back = Background_Data(b);
    EXPECT_EQ(back->GetWidth(), 4);
    EXPECT_TRUE(back->GetSmooth());
    EXPECT_TRUE(back->GetPreload());
    DrawClear(kBlack);
    back = nullptr;
    // Fetched anew for drawing, since Draw is called on the stored background and not through the
    // const pointer used for the checks.
    Background_Data(b)->Draw(0, 0);
    EXPECT_EQ(At(Screen(), 2, 2), kRed);
    RValue_Free(&args[1]);
}

}  // namespace
