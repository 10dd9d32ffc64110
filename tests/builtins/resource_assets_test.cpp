// The sprite, background, font and sound built-ins of the resource group on
// the offscreen device: queries of missing assets, assets made from files,
// colours, the screen and surfaces, PNG saves, and the one dynamic font
// texture size.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "builtin_call_support.h"
#include "builtins/resource/resource_builtins.h"
#include "builtins/resource/resource_functions.h"
#include "builtins/resource/resource_support.h"
#include "audio/engine/audio_engine.h"
#include "graphics/image/bitmap32.h"
#include "graphics/image/image_decode.h"
#include "graphics/surfaces.h"
#include "room/room.h"
#include "sprite/sprite_test_fixture.h"
#include "support/save_area_sandbox.h"
#include "vm/builtin_vars/builtin_var_values.h"
#include "world/instance/instance.h"

namespace {

// Calls the resource built-ins by name, as a script would, and checks the value returned, the
// console text, the error reported and the files written. A typical test writes a PNG into the
// sandboxed save area, loads it through a built-in, and passes the index it gets back to the later
// calls. Steps inside a test therefore depend on their order: a slot freed or a size changed early
// decides what a later call answers. The current room, the font texture size and the audio
// switches are process-wide, so the tests that change them reset them before they end.
class ResourceAssets : public SpriteDeviceTest {
protected:
    void SetUp() override
    {
        SpriteDeviceTest::SetUp();
        // InitResourceFunctions appends its rows to a registry that outlives the fixture, so it
        // runs only while sprite_add cannot be found. Without this check each test would add the
        // whole group again.
        if (int id; !Function_Find("sprite_add", &id)) InitResourceFunctions();
    }
    // Writes a w by h image of one colour where the built-ins look for game files. The stream is a
    // temporary, so it is flushed and closed at the end of the statement, and a sprite_add on the
    // next line reads a complete file.
    void PutPng(const std::string& name, int w, int h, uint32_t colour)
    {
        const std::vector<uint8_t> png = EncodePng(Fill(w, h, colour), w, h);
        std::ofstream(sandbox.save() + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
    // The size of a PNG file of the save area, or {0, 0}.
    std::pair<int, int> PngSize(const std::string& name)
    {
        std::ifstream in(sandbox.save() + name, std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int w = 0, h = 0;
        // The empty check comes first because a file that was never written gives an empty vector,
        // whose data pointer may be null. The {0, 0} answer makes a size comparison fail plainly
        // when a save produced nothing.
        if (data.empty() || !PngGetImageInfo(data.data(), int32_t(data.size()), &w, &h)) return {0, 0};
        return {w, h};
    }
    // Runs fn and returns the error text it caused, which callers search for part of a message.
    // The built-in's own result has to leave through a local captured by reference.
    std::string Report(const std::function<void()>& fn) { return errors.Run(fn); }

    SaveAreaSandbox sandbox;
    ErrorCapture errors;
    ConsoleCapture console;
};

TEST_F(ResourceAssets, SpriteQueriesOfMissingSprites)
{
    // A missing sprite has no single answer: the width is -1, the name is a placeholder text, and
    // sprite_exists and sprite_get_tpe give 0.
    EXPECT_EQ(CallReal("sprite_get_width", {MakeReal(-1)}), -1.0);
    EXPECT_EQ(CallText("sprite_get_name", {MakeReal(-1)}), "<undefined>");
    EXPECT_EQ(CallReal("sprite_exists", {MakeReal(3)}), 0.0);
    // Starts at 0 so that the -1 checked below can only have been written by the call.
    RValue speed = MakeReal(0);
    RValue index = MakeReal(3);
    F_SpriteGetSpeed(speed, nullptr, nullptr, 1, &index);  // a name of the newer runtime only
    EXPECT_EQ(speed.val, -1.0);
    EXPECT_NE(console.Text().find("Sprite id 3 not found"), std::string::npos);
    EXPECT_EQ(CallReal("sprite_get_tpe", {MakeReal(3), MakeReal(0)}), 0.0);
}

TEST_F(ResourceAssets, SpritesFromFilesAndTheirSettings)
{
    // The 8 x 4 image is later split into 2 frames, so each frame is 8 / 2 = 4 wide and 4 high.
    PutPng("strip.png", 8, 4, kRed);
    EXPECT_EQ(CallReal("sprite_add", {MakeString("missing.png"), MakeReal(1), MakeReal(0), MakeReal(0), MakeReal(0),
                                      MakeReal(0)}),
              -1.0);
    // The second argument is the frame count and the last two are the origin, here (1, 2), which
    // is why the y offset reads 2 below.
    const double s = CallReal("sprite_add", {MakeString("strip.png"), MakeReal(2), MakeReal(0), MakeReal(0),
                                             MakeReal(1), MakeReal(2)});
    EXPECT_EQ(s, 0.0);  // the failed add gave its slot back
    EXPECT_EQ(CallReal("sprite_get_number", {MakeReal(s)}), 2.0);
    EXPECT_EQ(CallReal("sprite_get_width", {MakeReal(s)}), 4.0);
    EXPECT_EQ(CallReal("sprite_get_yoffset", {MakeReal(s)}), 2.0);
    // The generated name ends in the sprite's index, here 0. The direct Sprite_Data(0) lookups
    // below rely on that same index.
    EXPECT_EQ(CallText("sprite_get_name", {MakeReal(s)}), "__newsprite0");

    // The box is replaced only in the manual mode; a mode of 3 changes nothing.
    const tagZRRECT box = Sprite_Data(0)->m_bbox;
    CallVoid("sprite_set_bbox", {MakeReal(s), MakeReal(1), MakeReal(1), MakeReal(2), MakeReal(2)});
    // The sprite is still in mode 0, so the request for a left edge of 1 must leave the saved edge
    // as it was.
    EXPECT_EQ(Sprite_Data(0)->m_bbox.left, box.left);
    CallVoid("sprite_set_bbox_mode", {MakeReal(s), MakeReal(3)});
    EXPECT_EQ(CallReal("sprite_get_bbox_mode", {MakeReal(s)}), 0.0);
    // Mode 2 is the manual one. It has to be set before the box, since the same sprite_set_bbox
    // call was ignored a few lines up.
    CallVoid("sprite_set_bbox_mode", {MakeReal(s), MakeReal(2)});
    CallVoid("sprite_set_bbox", {MakeReal(s), MakeReal(1), MakeReal(1), MakeReal(2), MakeReal(2)});
    EXPECT_EQ(CallReal("sprite_get_bbox_left", {MakeReal(s)}), 1.0);
    CallVoid("sprite_set_offset", {MakeReal(s), MakeReal(3), MakeReal(1)});
    EXPECT_EQ(CallReal("sprite_get_xoffset", {MakeReal(s)}), 3.0);

    // Frames saved one at a time and as a strip; a frame that is not there
    // is said so and nothing is written.
    CallVoid("sprite_save", {MakeReal(s), MakeReal(1), MakeString("frame.png")});
    EXPECT_EQ(PngSize("frame.png"), std::make_pair(4, 4));
    CallVoid("sprite_save", {MakeReal(s), MakeReal(2), MakeString("none.png")});
    EXPECT_NE(console.Text().find("sprite_save() failed - no bitmap data available"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(sandbox.save() + "none.png"));
    CallVoid("sprite_save_strip", {MakeReal(s), MakeString("strip_out.png")});
    // Two 4 x 4 frames side by side give 2 * 4 = 8 by 4, the size of the file the sprite came
    // from.
    EXPECT_EQ(PngSize("strip_out.png"), std::make_pair(8, 4));
}

// A frame bitmap larger than its sprite (the sprite's size changed under
// it) gives the strip at most the sprite's size from each frame.
TEST_F(ResourceAssets, SaveStripCopiesAtMostTheSpritesSizePerFrame)
{
    PutPng("pair.png", 8, 8, kGreen);
    const double s = CallReal("sprite_add", {MakeString("pair.png"), MakeReal(2), MakeReal(0), MakeReal(0), MakeReal(0),
                                             MakeReal(0)});
    CSprite* spr = Sprite_Data(int(s));
    ASSERT_NE(spr, nullptr);
    // Only the sprite's recorded size changes; its two frame bitmaps stay 4 x 8. The strip follows
    // the recorded size, so it is 2 * 2 = 4 wide and 3 high, and a copy that used the bitmap size
    // would run past each frame's share.
    spr->m_width = 2;
    spr->m_height = 3;
    CallVoid("sprite_save_strip", {MakeReal(s), MakeString("narrow.png")});
    EXPECT_EQ(PngSize("narrow.png"), std::make_pair(4, 3));
}

// A strip that cannot be one image is refused, with a message, before its
// pixels are allocated: side by side wider than a PNG file is written (or
// than an int holds), taller, or more pixels than are held at once.
TEST_F(ResourceAssets, SaveStripRefusesAStripTooLargeForOneImage)
{
    PutPng("pair.png", 8, 4, kGreen);
    const double s = CallReal("sprite_add", {MakeString("pair.png"), MakeReal(2), MakeReal(0), MakeReal(0), MakeReal(0),
                                             MakeReal(0)});
    CSprite* spr = Sprite_Data(int(s));
    ASSERT_NE(spr, nullptr);
    // Each size trips a different limit once the two frames are laid side by side. 1500000000
    // doubles to 3000000000, past the largest int, 2147483647; 600000 doubles to 1200000, which
    // fits an int but is too wide; 2000000 is too tall; and 8192 x 8192 becomes 16384 x 8192, or
    // 134217728 pixels, with neither side as long as the ones refused before it.
    const std::pair<int, int> sizes[] = {{1500000000, 4}, {600000, 4}, {4, 2000000}, {8192, 8192}};
    for (const auto& [width, height] : sizes) {
        spr->m_width = width;
        spr->m_height = height;
        // Console text piles up over the loop. Searching from the old end means a message left by
        // an earlier size cannot satisfy the check for this one.
        const size_t before = console.Text().size();
        CallVoid("sprite_save_strip", {MakeReal(s), MakeString("huge.png")});
        EXPECT_NE(console.Text().find("too large for one image", before), std::string::npos)
            << width << " x " << height;
        EXPECT_FALSE(std::filesystem::exists(sandbox.save() + "huge.png")) << width << " x " << height;
    }
    // Back to the real frame size, to show that the refusals left the sprite usable and that a
    // strip which fits is still written.
    spr->m_width = spr->m_height = 4;
    CallVoid("sprite_save_strip", {MakeReal(s), MakeString("fits.png")});
    EXPECT_EQ(PngSize("fits.png"), std::make_pair(8, 4));
}

TEST_F(ResourceAssets, UsersOfASpriteAreMarkedInBothLists)
{
    PutPng("one.png", 2, 2, kRed);
    const double s = CallReal("sprite_add", {MakeString("one.png"), MakeReal(1), MakeReal(0), MakeReal(0), MakeReal(0),
                                             MakeReal(0)});
    CRoom room;
    // The current room is now a local variable, so it has to be cleared before this test returns,
    // or the global would point at a dead object.
    Room_SetCurrent(&room, 0);
    auto* active = new CInstance(100001, -1, false, 0, 0);
    auto* asleep = new CInstance(100002, -1, false, 0, 0);
    auto* other = new CInstance(100003, -1, false, 0, 0);
    for (CInstance* i : {active, asleep, other}) i->i_spriteindex = int32_t(s);
    // Index 5 is a different sprite from the one changed below. This instance is the control: it
    // sits in the active list but must not be marked.
    other->i_spriteindex = 5;
    RoomList_InsertByDepth(&room.m_lists, active);
    RoomList_InsertByDepth(&room.m_lists, other);
    RoomList_AddDeactivated(&room.m_lists, asleep);
    // Changing how a sprite collides makes the boxes stored by its instances stale. The call has
    // to reach deactivated instances too, because they would otherwise wake up with an old box.
    CallVoid("sprite_set_precise", {MakeReal(s), MakeReal(0)});
    EXPECT_TRUE(active->i_bboxdirty);
    EXPECT_TRUE(asleep->i_bboxdirty);
    EXPECT_FALSE(other->i_bboxdirty);
    // Each instance leaves its list before it is deleted, so the room never holds a pointer to
    // freed memory. The checks above are EXPECTs, which carry on after a failure, so this cleanup
    // is still reached.
    RoomList_Unlink(&room.m_lists, active);
    RoomList_Unlink(&room.m_lists, other);
    RoomList_RemoveDeactivated(&room.m_lists, asleep);
    for (CInstance* i : {active, asleep, other}) delete i;
    Room_SetCurrent(nullptr, -1);
}

TEST_F(ResourceAssets, CopiesGrabsAndWebAddressesWithoutHttp)
{
    PutPng("one.png", 2, 2, kRed);
    const double s = CallReal("sprite_add", {MakeString("one.png"), MakeReal(1), MakeReal(0), MakeReal(0), MakeReal(0),
                                             MakeReal(0)});
    // An empty screen rectangle: a new sprite without frames.
    const double grabbed = CallReal("sprite_create_from_screen", {MakeReal(0), MakeReal(0), MakeReal(0), MakeReal(0),
                                                                  MakeReal(0), MakeReal(0), MakeReal(0), MakeReal(0)});
    EXPECT_EQ(CallReal("sprite_get_number", {MakeReal(grabbed)}), 0.0);
    // The same call with a 4 x 3 rectangle gives a sprite of that width, so the empty result above
    // comes from the zero size and not from the screen itself.
    const double screen = CallReal("sprite_create_from_screen", {MakeReal(0), MakeReal(0), MakeReal(4), MakeReal(3),
                                                                 MakeReal(0), MakeReal(0), MakeReal(0), MakeReal(0)});
    EXPECT_EQ(CallReal("sprite_get_width", {MakeReal(screen)}), 4.0);
    const double copy = CallReal("sprite_duplicate", {MakeReal(s)});
    EXPECT_EQ(CallReal("sprite_get_width", {MakeReal(copy)}), 2.0);
    // Merging appends the frames of the second sprite to the first: copy has 1, s has 1, so copy
    // ends with 2.
    CallVoid("sprite_merge", {MakeReal(copy), MakeReal(s)});
    EXPECT_EQ(CallReal("sprite_get_number", {MakeReal(copy)}), 2.0);
    // The missing index is the source here and the target in the merge that follows, so between
    // them both argument positions are covered.
    EXPECT_NE(Report([&] { CallVoid("sprite_assign", {MakeReal(copy), MakeReal(99)}); })
                  .find("Cannot assign to or from non-existing sprite"),
              std::string::npos);
    EXPECT_NE(Report([&] { CallVoid("sprite_merge", {MakeReal(99), MakeReal(copy)}); })
                  .find("Cannot merge to or from non-existing sprite"),
              std::string::npos);
    // A surface that does not exist gives nothing to grab: the new sprite
    // stays empty.
    const double none = CallReal("sprite_create_from_surface", {MakeReal(12345), MakeReal(0), MakeReal(0), MakeReal(1),
                                                                MakeReal(1), MakeReal(0), MakeReal(0), MakeReal(0),
                                                                MakeReal(0)});
    EXPECT_EQ(CallReal("sprite_get_number", {MakeReal(none)}), 0.0);
    EXPECT_EQ(CallReal("sprite_delete", {MakeReal(copy)}), 1.0);
    EXPECT_EQ(CallReal("sprite_exists", {MakeReal(copy)}), 0.0);
    EXPECT_EQ(CallReal("sprite_add_sprite", {MakeReal(0)}), -1.0);
}

// Skeleton and vector sprites cannot be copied: the report and -1, never an
// index (0 would name some other sprite, which the game would later delete).
TEST_F(ResourceAssets, DuplicatesOfSpritesThatCannotBeCopiedAreRefused)
{
    // Pairs each kind with the text it must report, since the two refusals word their reasons
    // differently.
    const struct {
        int kind;
        const char* report;
    } cases[] = {
        {SPRITE_SKELETON, "sprite_duplicate: not supported for skeleton based sprites"},
        {SPRITE_VECTOR, "sprite_duplicate: not supported for vector sprites"},
    };
    for (const auto& c : cases) {
        auto* sprite = new CSprite();
        sprite->m_kind = c.kind;
        // The kind is set before the sprite enters the table, and the index returned here is what
        // a script would pass. The test does not delete the sprite itself afterwards.
        const int index = Sprite_AppendNew(sprite);
        // Starts at 0, the very index the call must not give back, so a result that was never
        // written would fail the check for -1.
        double copy = 0;
        EXPECT_NE(Report([&] { copy = CallReal("sprite_duplicate", {MakeReal(index)}); }).find(c.report),
                  std::string::npos);
        EXPECT_EQ(copy, -1.0) << c.report;
    }
}

// Sprites and backgrounds made from a region of a surface hold its pixels.
TEST_F(ResourceAssets, GrabsFromSurfaces)
{
    const int surface = SurfaceCreate(4, 3, -1);
    ASSERT_GE(surface, 0);
    std::vector<uint32_t> pixels = Fill(4, 3, kRed);
    // Pixels are stored row by row, 4 to a row, so the last column sits at indices 3, 7 and 11.
    for (int y = 0; y < 3; ++y) pixels[size_t(y) * 4 + 3] = kGreen;  // the right column
    ASSERT_TRUE(SurfaceWritePixels(surface, reinterpret_cast<const uint8_t*>(pixels.data()), 0, 0, 4, 3));

    // The two right columns, 2 x 3, with its origin at (1, 2).
    const double s = CallReal("sprite_create_from_surface", {MakeReal(surface), MakeReal(2), MakeReal(0), MakeReal(2),
                                                             MakeReal(3), MakeReal(0), MakeReal(0), MakeReal(1),
                                                             MakeReal(2)});
    EXPECT_EQ(CallReal("sprite_get_number", {MakeReal(s)}), 1.0);
    EXPECT_EQ(CallReal("sprite_get_width", {MakeReal(s)}), 2.0);
    EXPECT_EQ(CallReal("sprite_get_height", {MakeReal(s)}), 3.0);
    EXPECT_EQ(CallReal("sprite_get_xoffset", {MakeReal(s)}), 1.0);
    EXPECT_EQ(CallReal("sprite_get_yoffset", {MakeReal(s)}), 2.0);
    // The pixels are checked through a saved file, so this covers the grab and the PNG writer
    // together.
    CallVoid("sprite_save", {MakeReal(s), MakeReal(0), MakeString("grab.png")});
    std::ifstream in(sandbox.save() + "grab.png", std::ios::binary);
    std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int w = 0, h = 0;
    uint8_t* rgba = PngDecodeCached(png.data(), int32_t(png.size()), &w, &h, false);
    // An ASSERT, because the reads below would go through a null pointer if decoding failed.
    ASSERT_NE(rgba, nullptr);
    ASSERT_EQ(std::make_pair(w, h), std::make_pair(2, 3));
    uint32_t left, right;
    // Copies four bytes for each pixel, which needs no alignment of the byte buffer. Offset 4 is
    // the second pixel of the top row.
    memcpy(&left, rgba, 4);
    memcpy(&right, rgba + 4, 4);
    EXPECT_EQ(left, kRed);
    EXPECT_EQ(right, kGreen);
    // The decoded pixels belong to the decoder's cache, so they are released only after both have
    // been copied out.
    PngFreeCached();

    // A frame is added to a sprite that owns its frames.
    CallVoid("sprite_add_from_surface", {MakeReal(s), MakeReal(surface), MakeReal(0), MakeReal(0), MakeReal(2),
                                         MakeReal(3), MakeReal(0), MakeReal(0)});
    EXPECT_EQ(CallReal("sprite_get_number", {MakeReal(s)}), 2.0);
    // An empty region adds nothing.
    CallVoid("sprite_add_from_surface", {MakeReal(s), MakeReal(surface), MakeReal(0), MakeReal(0), MakeReal(0),
                                         MakeReal(3), MakeReal(0), MakeReal(0)});
    EXPECT_EQ(CallReal("sprite_get_number", {MakeReal(s)}), 2.0);

    const double b = CallReal("background_create_from_surface", {MakeReal(surface), MakeReal(0), MakeReal(0), MakeReal(4),
                                                                 MakeReal(3), MakeReal(0), MakeReal(0)});
    EXPECT_EQ(CallReal("background_get_width", {MakeReal(b)}), 4.0);
    EXPECT_EQ(CallReal("background_get_height", {MakeReal(b)}), 3.0);
    // A missing surface still yields a valid index. The background exists with a width of 0, so a
    // caller cannot detect the failure from the index alone.
    const double missing = CallReal("background_create_from_surface", {MakeReal(-1), MakeReal(0), MakeReal(0),
                                                                       MakeReal(4), MakeReal(3), MakeReal(0),
                                                                       MakeReal(0)});
    EXPECT_TRUE(Background_Exists(int(missing)));
    EXPECT_EQ(CallReal("background_get_width", {MakeReal(missing)}), 0.0);
    SurfaceFree(surface, true);
}


TEST_F(ResourceAssets, Backgrounds)
{
    const double colour = CallReal("background_create_color", {MakeReal(3), MakeReal(2), MakeReal(0x0000FF)});
    EXPECT_EQ(CallReal("background_get_width", {MakeReal(colour)}), 3.0);
    CallVoid("background_save", {MakeReal(colour), MakeString("bg.png")});
    EXPECT_EQ(PngSize("bg.png"), std::make_pair(3, 2));
    // Taken before the gradient is made: the new background goes at the end of the table, so its
    // index equals the old count.
    const int before = Background_Count();
    const double gradient = CallReal("background_create_gradient", {MakeReal(4), MakeReal(4), MakeReal(0), MakeReal(0xFFFFFF),
                                                                    MakeReal(1)});
    EXPECT_EQ(Background_Count(), before + 1);
    EXPECT_EQ(gradient, double(before));
    // A size no bitmap can have leaves an empty background.
    const double huge = CallReal("background_create_color", {MakeReal(-4), MakeReal(1e9), MakeReal(0)});
    EXPECT_EQ(CallReal("background_get_width", {MakeReal(huge)}), 0.0);
    // A failed add must not leave an empty slot behind, so the count is compared before and after
    // it.
    const int count = Background_Count();
    EXPECT_EQ(CallReal("background_add", {MakeString("missing.png"), MakeReal(0), MakeReal(0)}), -1.0);
    EXPECT_EQ(Background_Count(), count);
    // Starts at 5, a value no check expects, so the 0 below must have been written by the refused
    // call.
    double result = 5;
    EXPECT_NE(Report([&] {
                  result = CallReal("background_replace", {MakeReal(-1), MakeString("x.png"), MakeReal(0), MakeReal(0)});
              }).find("Trying to replace non-existing background."),
              std::string::npos);
    EXPECT_EQ(result, 0.0);
    EXPECT_EQ(CallReal("background_delete", {MakeReal(colour)}), 1.0);
    // A deleted background answers -1, while one that exists without a bitmap answers 0, as the
    // huge one above does.
    EXPECT_EQ(CallReal("background_get_width", {MakeReal(colour)}), -1.0);
    EXPECT_EQ(CallText("background_get_name", {MakeReal(-1)}), "<undefined>");
    // The rectangle lies far outside the screen, so nothing is copied, yet the background is still
    // created. Saving it then has no bitmap to write and says so on the console.
    const double empty = CallReal("background_create_from_screen", {MakeReal(100000), MakeReal(100000), MakeReal(10),
                                                                    MakeReal(10), MakeReal(0), MakeReal(0)});
    EXPECT_TRUE(Background_Exists(int(empty)));
    EXPECT_EQ(CallReal("background_get_width", {MakeReal(empty)}), 0.0);
    CallVoid("background_save", {MakeReal(empty), MakeString("nothing.png")});
    EXPECT_NE(console.Text().find("background_save() failed - no bitmap data available"), std::string::npos);
}

TEST_F(ResourceAssets, FontsAndTheOneDynamicTextureSize)
{
    EXPECT_EQ(CallReal("font_get_size", {MakeReal(9)}), 0.0);
    EXPECT_EQ(CallReal("font_get_first", {MakeReal(9)}), -1.0);
    EXPECT_EQ(CallText("font_get_fontname", {MakeReal(9)}), "");
    EXPECT_EQ(CallText("font_get_name", {MakeReal(9)}), "<undefined>");
    EXPECT_EQ(CallReal("font_add_get_enable_aa", {}), 1.0);
    EXPECT_EQ(CallReal("font_get_dynamic_texture_size", {}), 1024.0);
    // The setter stores the number as given, even a negative one. The limits are applied only when
    // Font_DynamicTextureSide works out the size to use.
    CallVoid("font_set_dynamic_texture_size", {MakeReal(-5)});
    EXPECT_EQ(CallReal("font_get_dynamic_texture_size", {}), -5.0);
    // The built-in variable holds the same value; a size of 0 or less means
    // 1024, and no size passes the device's texture limit.
    EXPECT_EQ(g_FontTexturePageSize, -5);
    EXPECT_EQ(Font_DynamicTextureSide(), 1024);
    // Written straight to the variable to show that the getter reads the same storage. 1 << 30 is
    // 1073741824, and the side in use is cut down to the device's limit.
    g_FontTexturePageSize = 1 << 30;
    EXPECT_EQ(CallReal("font_get_dynamic_texture_size", {}), double(1 << 30));
    EXPECT_EQ(Font_DynamicTextureSide(), GR_GetDeviceCaps().maxTextureSize);
    // The variable is global, so the default goes back before anything later in the process reads
    // it.
    g_FontTexturePageSize = 1024;

    PutPng("glyphs.png", 8, 4, kWhite);
    const double spr = CallReal("sprite_add", {MakeString("glyphs.png"), MakeReal(2), MakeReal(0), MakeReal(0),
                                               MakeReal(0), MakeReal(0)});
    const double font = CallReal("font_add_sprite", {MakeReal(spr), MakeReal(65), MakeReal(0), MakeReal(1)});
    EXPECT_GE(font, 0.0);
    // Replacing into an empty slot inside the table: reported, then filled.
    CallReal("font_delete", {MakeReal(font)});
    double filled = 0;
    EXPECT_NE(Report([&] {
                  filled = CallReal("font_replace_sprite", {MakeReal(font), MakeReal(spr), MakeReal(65), MakeReal(0),
                                                            MakeReal(1)});
              }).find("Trying to replace non-existing font."),
              std::string::npos);
    EXPECT_EQ(filled, 1.0);
    EXPECT_EQ(CallReal("font_exists", {MakeReal(font)}), 1.0);
    // With the sprite gone, the same index names nothing, and font_add_sprite has to answer -1 and
    // not a font.
    CallReal("sprite_delete", {MakeReal(spr)});
    double none = 0;
    EXPECT_NE(Report([&] { none = CallReal("font_add_sprite", {MakeReal(spr), MakeReal(65), MakeReal(0), MakeReal(1)}); })
                  .find("Trying to create font from non-existing sprite."),
              std::string::npos);
    EXPECT_EQ(none, -1.0);
}

TEST_F(ResourceAssets, SoundsOfEitherSystem)
{
    // Selects the legacy sound system, where deleting a missing sound reports an error and returns
    // 0.
    Audio_SetEnabled(false);
    double result = 5;
    EXPECT_NE(Report([&] { result = CallReal("sound_delete", {MakeReal(3)}); }).find("Trying to delete non-existing sound."),
              std::string::npos);
    EXPECT_EQ(result, 0.0);
    EXPECT_EQ(CallReal("sound_get_kind", {MakeReal(3)}), -1.0);
    EXPECT_EQ(CallText("sound_get_name", {MakeReal(3)}), "<undefined>");
    // The audio engine's games: the legacy changes do nothing at all.
    Audio_SetEnabled(true);
    // The result is preset to undefined. Finding it unchanged shows that the call returned without
    // writing any result, unlike the 0 from the legacy system above.
    RValue untouched = CallWith("sound_delete", {MakeReal(3)}, nullptr, nullptr, MakeKind(KIND_UNDEFINED));
    EXPECT_EQ(untouched.kind, uint32_t(KIND_UNDEFINED));
    EXPECT_EQ(CallReal("sound_get_kind", {MakeReal(3)}), -1.0);
    EXPECT_EQ(CallReal("sound_exists", {MakeReal(3)}), 0.0);
    // "-noaudio" switches the engine off, but the game's sound indices still
    // name the audio engine's table: the legacy table stays untouched.
    Audio_SetNoAudio(true);
    untouched = CallWith("sound_delete", {MakeReal(3)}, nullptr, nullptr, MakeKind(KIND_UNDEFINED));
    EXPECT_EQ(untouched.kind, uint32_t(KIND_UNDEFINED));
    // Both switches are global. They are put back to audio allowed and engine off, so later tests
    // do not inherit this setup.
    Audio_SetNoAudio(false);
    Audio_SetEnabled(false);
}

}  // namespace
