// The drawing built-ins through the registry, and run-time assets: duplicates
// read back from texture pages, merges, fonts from font files and sprites.
#include <filesystem>
#include <string>
#include <vector>

#include "value/abi/function_registry.h"
#include "vm/registered_call.h"
#include "value/abi/runtime_error.h"
#include "graphics/gl/gl_device.h"
#include "foundation/text_utf8.h"
#include "graphics/gl/texture_module.h"
#include "platform/paths.h"
#include "world/instance/instance.h"
#include "sprite/drawing_builtins.h"
#include "vm/builtin_vars/builtin_var_values.h"
#include "sprite/sprite_test_fixture.h"
#include "value/rvalue.h"
#include "foundation/memory_manager.h"
#include "support/values.h"
#include <memory>

namespace {

using test_support::Real;
using test_support::Str;

using registered_call::Call;



}  // namespace

class DrawingBuiltinsTest : public SpriteDeviceTest {
protected:
    void SetUp() override {
        SpriteDeviceTest::SetUp();
        static bool registered = false;
        if (!registered) {
            InitTextFunctions();
            InitSpriteDrawFunctions();
            InitBackgroundDrawFunctions();
        }
        registered = true;
        savedNoErrors = g_SwitchNoErrors;
        g_SwitchNoErrors = true;
        Text_Reset();
        datafile::GameDataWriter w;
        datafile::GameSprite s;
        s.name = "spr_quad";
        s.width = s.height = 2;
        std::vector<int> frames;
        for (uint32_t c : {kRed, kGreen, kBlue}) frames.push_back(w.addImage(2, 2, Fill(2, 2, c)));
        s.frames = frames;
        w.addSprite(s);
        // A frame the page holds at half size: a 2 x 2 source drawn as 4 x 4.
        GamePageHalf(w);
        ASSERT_TRUE(Load(w)) << log;
        DrawClear(kBlack);
    }
    void TearDown() override {
        g_SwitchNoErrors = savedNoErrors;
        SpriteDeviceTest::TearDown();
    }
    static void GamePageHalf(datafile::GameDataWriter& w) {
        std::vector<uint32_t> px = Fill(2, 2, kGreen);
        px[0] = kBlue;
        datafile::GamePageEntry e;
        e.width = e.height = 2;
        e.cropWidth = e.cropHeight = 4;
        e.originalWidth = e.originalHeight = 4;
        e.texture = static_cast<int16_t>(w.addTexture(2, 2, px));
        datafile::GameSprite s;
        s.name = "spr_half";
        s.width = s.height = 4;
        s.frames = {w.addPageEntry(e)};
        w.addSprite(s);
        // A damaged entry: a zero source width under a non-zero target.
        datafile::GamePageEntry z = e;
        z.width = 0;
        s.name = "spr_zero";
        s.frames = {w.addPageEntry(z)};
        w.addSprite(s);
    }
    // The last error text; the next error may be shown again afterwards.
    static std::string LastError() {
        std::string text = Error_GetLastText();
        g_ErrorAborted = false;
        Error_SetLastTextRef(nullptr);
        return text;
    }
    bool savedNoErrors = false;
    ConsoleCapture quiet;
};

TEST_F(DrawingBuiltinsTest, DrawSpriteExtAndSubimageOfTheInstance) {
    Call("draw_sprite_ext", {Real(0), Real(4), Real(10), Real(10), Real(2), Real(2), Real(0), Real(0xFFFFFF), Real(1)});
    auto s = Screen();
    EXPECT_EQ(At(s, 10, 10), kGreen);  // frame 4 of 3 is frame 1
    EXPECT_EQ(Cover(s, kBlack).count, 16);

    CInstance inst(100001, -1, false, 0, 0);
    inst.i_imageindex = 2.7f;
    DrawClear(kBlack);
    Call("draw_sprite", {Real(0), Real(-1), Real(20), Real(20)}, &inst);
    EXPECT_EQ(At(Screen(), 20, 20), kBlue);
    DrawClear(kBlack);
    inst.i_imageindex = -0.5f;
    DrawSpriteDirect(&inst, 0, -1, 20, 20);  // truncated toward zero: frame 0
    EXPECT_EQ(At(Screen(), 20, 20), kRed);
}

TEST_F(DrawingBuiltinsTest, MissingAssetsReport) {
    Call("draw_sprite", {Real(9), Real(0), Real(0), Real(0)});
    EXPECT_NE(LastError().find("Trying to draw non-existing sprite."), std::string::npos);
    Call("draw_background", {Real(3), Real(0), Real(0)});
    EXPECT_NE(LastError().find("Trying to draw non-existing background."), std::string::npos);
    CInstance inst(100001, -1, false, 0, 0);
    Call("draw_self", {}, &inst);
    EXPECT_NE(LastError().find("Trying to draw non-existing sprite."), std::string::npos);
    EXPECT_EQ(Cover(Screen(), kBlack).count, 0);
}

TEST_F(DrawingBuiltinsTest, TextMeasuresAndPrintsValues) {
    EXPECT_EQ(Call("string_width", {Str("Hello")}).val, 42.0);
    EXPECT_EQ(Call("string_height", {Str("a#b#c")}).val, 45.0);
    EXPECT_EQ(Call("string_width_ext", {Str("aaa bbb"), Real(99), Real(45)}).val, 33.0);  // bbb: 3 x 11
    EXPECT_EQ(Call("string_height_ext", {Str("aaa bbb"), Real(20), Real(45)}).val, 35.0);
    char* printed = ValueToNewText(&*std::make_unique<RValue>(Real(12.5)), 1024);
    EXPECT_STREQ(printed, "12.50");
    MM_FREE(printed);
    DrawSetColour(0xFFFFFF);
    Call("draw_text", {Real(5), Real(5), Real(12.5)});
    EXPECT_GT(Cover(Screen(), kBlack).count, 20);
}

TEST_F(DrawingBuiltinsTest, DuplicateReadsFramesBackAtFullSize) {
    const int copy = Sprite_Duplicate(1);
    ASSERT_GE(copy, 0);
    CSprite* s = Sprite_Data(copy);
    ASSERT_EQ(s->m_bitmapCount, 1);
    EXPECT_EQ(s->m_ppTPE[0]->cropWidth, 4);  // drawn at the size the page entry gave
    EXPECT_EQ(std::string(Sprite_GetName(copy)), "__newsprite" + std::to_string(copy));
    s->DrawSimple(0, 10, 10);
    auto px = Screen();
    EXPECT_EQ(At(px, 10, 10), kBlue);
    EXPECT_EQ(At(px, 13, 13), kGreen);
    EXPECT_EQ(Cover(px, kBlack).count, 16);
    // A zero source width reads back without dividing by it.
    EXPECT_GE(Sprite_Duplicate(2), 0);
}

TEST_F(DrawingBuiltinsTest, MergeAndAlphaNeedDuplicatedSprites) {
    CSprite* file = Sprite_Data(0);
    file->Merge(Sprite_Data(1));
    EXPECT_NE(LastError().find("sprite_merge() requires the destination sprite to have been duplicated"),
              std::string::npos);
    EXPECT_EQ(file->m_numb, 3);
    file->SetAlphaFromSprite(Sprite_Data(1));
    EXPECT_NE(LastError().find("sprite_set_alpha_from_sprite() requires the destination"), std::string::npos);
    const int a = Sprite_Duplicate(0), b = Sprite_Duplicate(1);
    Sprite_Data(a)->Merge(Sprite_Data(b));
    EXPECT_EQ(Sprite_Data(a)->m_numb, 4);
    DrawClear(kBlack);
    Sprite_Data(a)->DrawSimple(3, 10, 10);  // the merged frame, stretched to 2 x 2
    EXPECT_EQ(At(Screen(), 10, 10), kBlue);
}

TEST_F(DrawingBuiltinsTest, SpriteFontFromFrames) {
    DrawSetColour(0xFFFFFF);
    const int f = Font_AddSpriteExt(0, "ABC", false, 1);
    EXPECT_EQ(std::string(Font_GetName(f)), "__newfont" + std::to_string(f));
    CFontQN* font = Font_Data(f);
    EXPECT_EQ(font->m_glyphCount, 4);  // A, B, C and an appended space
    EXPECT_EQ(font->GetAdvance(' '), 3);
    Text_SetFont(f);
    EXPECT_EQ(StringWidth("ABCA", -1), 12);
    DrawText("AC", -1, -1, 10, 10);
    auto s = Screen();
    EXPECT_EQ(At(s, 10, 10), kRed);
    EXPECT_EQ(At(s, 13, 10), kBlue);
    // "C" on a two-frame sprite has no glyph.
    const int g = Font_AddSpriteExt(1, "AB", true, 0);
    EXPECT_EQ(Font_Data(g)->GetGlyph('A')->advance, 4);
}

// Separations past the 16-bit advance stop at its end rather than wrap to the
// other sign (text drawn backwards).
TEST_F(DrawingBuiltinsTest, SpriteFontSeparationBeyondTheAdvanceRange) {
    const struct {
        int separation;
        bool proportional;
        int advance;
    } cases[] = {
        {40000, false, 32767}, {INT32_MAX, true, 32767}, {-40000, false, -32768}, {INT32_MIN, true, -32768},
        {100, false, 102},
    };
    for (const auto& c : cases) {
        const int f = Font_AddSpriteExt(0, "A", c.proportional, c.separation);
        EXPECT_EQ(Font_Data(f)->GetAdvance('A'), c.advance) << c.separation;
    }
    // A line of many such advances is held to the int range, not wrapped to the other sign.
    const std::string many(70000, 'A');
    for (const auto& [separation, width] : {std::pair{40000, INT32_MAX}, std::pair{-40000, 0}}) {
        Text_SetFont(Font_AddSpriteExt(0, "A", false, separation));
        EXPECT_EQ(StringWidth(many.c_str(), -1), width) << separation;
    }
}

// A game without fonts has no code table: font_add_sprite's first character
// and those after it are the frames' own characters.
TEST_F(DrawingBuiltinsTest, SpriteFontFromAFirstCharacterInAGameWithoutFonts) {
    DrawSetColour(0xFFFFFF);
    const int f = Font_AddSprite(0, 'A', false, 1);
    CFontQN* font = Font_Data(f);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->m_glyphCount, 4);  // A, B, C and an appended space
    for (int code : {'A', 'B', 'C'}) {
        const SFontGlyph* g = font->GetGlyph(code);
        ASSERT_NE(g, nullptr) << code;
        EXPECT_EQ(g->width, code - 'A') << "the frame of " << code;
    }
    Text_SetFont(f);
    DrawText("AC", -1, -1, 10, 10);
    auto s = Screen();
    EXPECT_EQ(At(s, 10, 10), kRed);
    EXPECT_EQ(At(s, 13, 10), kBlue);
}

class FreeTypeFontTest : public DrawingBuiltinsTest {
protected:
    // The game's directory holds a copy of the font file.
    void SetUp() override {
        DrawingBuiltinsTest::SetUp();
        char pattern[] = "/tmp/runner-font-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        if (const char* h = getenv("HOME")) oldHome = h;
        std::filesystem::create_directories(dir + "/home");
        setenv("HOME", (dir + "/home").c_str(), 1);
        const std::string game = dir + "/Games/Test Game.app/Contents/Resources/";
        std::filesystem::create_directories(game);
        Shell_SetGameFilePath((game + "game.ios").c_str());
        SetWorkingDirectory(game.c_str());
        const std::string save = GetSaveAreaDirectory();
        std::filesystem::create_directories(save);
        std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", save + "/DejaVuSans.ttf");
        Font_InitFreeType();
    }
    void TearDown() override {
        Font_FreeAll();
        SetWorkingDirectory(nullptr);
        Shell_SetGameFilePath(nullptr);
        if (!oldHome.empty()) setenv("HOME", oldHome.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        DrawingBuiltinsTest::TearDown();
    }
    std::string dir, oldHome;
};

TEST_F(FreeTypeFontTest, MissingFileStillAddsAFont) {
    const int f = Font_Add("/nonexistent/font.ttf", 12, false, false, 32, 127);
    EXPECT_GE(f, 0);
    EXPECT_NE(quiet.Text().find("FreeType :: unable to find font file /nonexistent/font.ttf"), std::string::npos);
    EXPECT_EQ(Font_Data(f)->m_glyphCount, 0);
    Text_SetFont(f);
    EXPECT_EQ(StringWidth("abc", -1), 0);
}

// A size whose glyph cell does not fit the glyph cache texture is refused:
// its glyphs could not be drawn whole, and each took seconds to render.
TEST_F(FreeTypeFontTest, SizeTooLargeForTheGlyphTextureIsRefused) {
    const struct {
        int size;
        int pageSize;
        bool refused;
    } cases[] = {{200, 1024, false}, {1000, 1024, true}, {30000, 1024, true}, {20, 64, false}, {60, 64, true}};
    for (const auto& c : cases) {
        g_FontTexturePageSize = c.pageSize;
        const int f = Font_Add("DejaVuSans.ttf", c.size, false, false, 32, 127);
        g_FontTexturePageSize = 1024;
        CFontQN* font = Font_Data(f);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->m_glyphCount == 0, c.refused) << c.size << " on " << c.pageSize;
        EXPECT_EQ(quiet.Text().find("font size " + std::to_string(c.size) + " does not fit") != std::string::npos,
                  c.refused)
            << c.size;
        Text_SetFont(f);
        EXPECT_EQ(StringWidth("W", -1) == 0, c.refused) << c.size;
    }
}

// Measuring reads the advances the font has from the start: no glyph is
// rendered into the cache (a measure of long text with more characters than
// cells rendered each character again and again).
TEST_F(FreeTypeFontTest, MeasuringRendersNoGlyph) {
    const int f = Font_Add("DejaVuSans.ttf", 20, false, false, 32, 127);
    CFontQN* font = Font_Data(f);
    ASSERT_GT(font->m_glyphCount, 100) << quiet.Text();
    Text_SetFont(f);
    EXPECT_GT(StringWidth("ABCDEFGHIJ abcdefghij", -1), 0);
    EXPECT_GT(StringHeight("ABCDEFGHIJ abcdefghij", -1, 50), font->GetLineHeight());
    for (int i = 0; i < font->m_glyphCount; ++i) ASSERT_EQ(font->m_cells[i], nullptr) << i;
    DrawText("A", -1, -1, 2, 2);  // drawing does render its glyph
    int cached = 0;
    for (int i = 0; i < font->m_glyphCount; ++i) cached += font->m_cells[i] != nullptr ? 1 : 0;
    EXPECT_EQ(cached, 1);
}

// The texture steps of the font table: a font with an alpha image of its own
// gets a texture of it (white, the image's alpha) and loses it again; a font
// loaded from a file keeps the texture of its glyph cache until the font goes.
TEST_F(FreeTypeFontTest, FontsMakeAndFreeTheTexturesOfTheirOwnImages) {
    const int own = Font_Add("/nonexistent/own.ttf", 12, false, false, 32, 127);
    CFontQN* ownFont = Font_Data(own);
    ownFont->m_imageWidth = 2;
    ownFont->m_imageHeight = 1;
    ownFont->m_imageLength = 2;
    ownFont->m_pImage = static_cast<uint8_t*>(MM_ALLOC(2));
    ownFont->m_pImage[0] = 0x80;
    ownFont->m_pImage[1] = 0xFF;
    const int cached = Font_Add("DejaVuSans.ttf", 12, false, false, 65, 68);
    const int cacheTexture = Font_Data(cached)->m_textureId;
    ASSERT_TRUE(TextureValid(cacheTexture)) << quiet.Text();

    Font_InitTextures();
    const int texture = ownFont->m_textureId;
    ASSERT_TRUE(TextureValid(texture));
    GLTexture* t = TextureGetGL(texture);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->pixels, nullptr);
    const auto* px = reinterpret_cast<const uint32_t*>(t->pixels);
    EXPECT_EQ(px[0], 0x80FFFFFFu);
    EXPECT_EQ(px[1], 0xFFFFFFFFu);
    EXPECT_EQ(Font_Data(cached)->m_textureId, cacheTexture);

    EXPECT_EQ(Font_FreeAllTextures(), Font_Count());
    EXPECT_FALSE(TextureValid(texture));
    EXPECT_EQ(ownFont->m_textureId, -1);
    EXPECT_TRUE(TextureValid(cacheTexture)) << "the glyph cache keeps its texture";
    EXPECT_NE(Font_Data(cached)->GetGlyph('A'), nullptr);

    Font_Reset();
    EXPECT_EQ(Font_Count(), 0);
    EXPECT_FALSE(TextureValid(cacheTexture));
}

TEST_F(FreeTypeFontTest, GlyphsAreRenderedIntoCellsOnDemand) {
    const char* path = "DejaVuSans.ttf";
    g_FontTexturePageSize = 64;
    const int f = Font_Add(path, 20, false, false, 65, 68);  // four glyphs wanted
    g_FontTexturePageSize = 1024;
    CFontQN* font = Font_Data(f);
    ASSERT_GT(font->m_glyphCount, 100) << quiet.Text();
    EXPECT_GT(font->GetLineHeight(), 20);
    const SFontGlyph* a = font->GetGlyph('A');
    ASSERT_NE(a, nullptr);
    EXPECT_GE(a->x, 2);  // cached on lookup
    Text_SetFont(f);
    DrawSetColour(0xFFFFFF);
    // More distinct characters than cells: cells are reused, and every
    // rendered glyph stays inside its cell of the texture.
    DrawText("ABCDEFGHIJ@W", -1, -1, 2, 2);
    auto s = Screen();
    EXPECT_GT(Cover(s, kBlack).count, 30);
    const SFontGlyph* w = font->GetGlyph('W');
    EXPECT_GE(w->x, 0);
    EXPECT_EQ(font->GetGlyph('A')->x == -1 || font->GetGlyph('A')->x >= 0, true);
    EXPECT_GT(StringWidth("WW", -1), StringWidth("ii", -1));

    // Every character of Latin-1 through the few cells: the outer padding of
    // the cache texture stays clear (and nothing lands past its pixel store).
    std::string all;
    for (int c = 33; c < 256; ++c) {
        char buf[4];
        char* cursor = buf;
        Utf8Encode(&cursor, static_cast<uint32_t>(c));
        all.append(buf, static_cast<size_t>(cursor - buf));
    }
    DrawText(all.c_str(), -1, -1, 2, 20);
    GLTexture* t = TextureGetGL(font->m_textureId);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->pixels, nullptr);
    const auto* px = reinterpret_cast<const uint32_t*>(t->pixels);
    for (int x = 0; x < t->width; ++x)
        for (int y : {0, 1}) ASSERT_EQ(px[static_cast<size_t>(y) * t->width + x], 0x00FFFFFFu) << x << "," << y;
    for (int y = 0; y < t->height; ++y)
        for (int x : {0, 1}) ASSERT_EQ(px[static_cast<size_t>(y) * t->width + x], 0x00FFFFFFu) << x << "," << y;
}
