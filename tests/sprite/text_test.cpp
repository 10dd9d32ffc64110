#include <chrono>
#include <cstdint>
#include <string>

#include "graphics/gl/gl_device.h"
#include "sprite/sprite_test_fixture.h"

class TextTest : public SpriteDeviceTest {
protected:
    void SetUp() override {
        SpriteDeviceTest::SetUp();
        Text_Reset();
        DrawClear(kBlack);
        DrawSetColour(0xFFFFFF);
    }
    static std::vector<std::u16string> Lines(const char* text, int width) {
        TextLines lines;
        Text_SplitLines(text, width, &lines);
        std::vector<std::u16string> out;
        for (size_t i = 0; i < lines.Count(); ++i) out.emplace_back(reinterpret_cast<const char16_t*>(lines.Line(i)));
        return out;
    }
};

TEST_F(TextTest, DefaultFontMeasures) {
    // Widths of the default font's table: H 11, e 11, l 5, o 10.
    EXPECT_EQ(StringWidth("Hello", -1), 11 + 11 + 5 + 5 + 10);
    EXPECT_EQ(StringWidth("", -1), 0);
    EXPECT_EQ(StringHeight("", -1, -1), 0);
    EXPECT_EQ(StringHeight("a\nb\nc", -1, -1), 45);
    EXPECT_EQ(StringHeight("a\nb\nc", 20, -1), 15 + 2 * 20);
    EXPECT_EQ(StringWidth("ab\nHello", -1), 42);
    const SFontGlyph* space = Text_DefaultFont()->GetGlyph(' ');
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->x, 255);
    EXPECT_EQ(space->y, 2);
    EXPECT_EQ(space->width, 7);
    EXPECT_EQ(space->height, 13);
    EXPECT_EQ(Text_DefaultFont()->GetGlyph(0x4E00), nullptr);  // no glyph and no U+25AF
}

TEST_F(TextTest, LineBreaksAndWrapping) {
    using L = std::vector<std::u16string>;
    EXPECT_EQ(Lines("abc\r\n", -1), (L{u"abc"}));
    EXPECT_EQ(Lines("abc\n\n", -1), (L{u"abc", u""}));
    // '#' breaks lines in data of the older format only.
    const struct {
        bool newer;
        const char* text;
        L lines;
    } hashes[] = {
        {false, "a#b", {u"a", u"b"}},
        {false, "a\\#b", {u"a#b"}},
        {true, "a#b", {u"a#b"}},
        {true, "a\\#b\xC3\xA9", {u"a\\#b\u00E9"}},
    };
    for (const auto& c : hashes) {
        g_NewRuntime = c.newer;
        EXPECT_EQ(Lines(c.text, -1), c.lines) << c.newer << " " << c.text;
    }
    g_NewRuntime = false;
    // a is 9 wide, space 7: "aaa bbb" wraps at the width of five characters.
    EXPECT_EQ(Lines("aaa bbb", 9 * 3 + 7 + 9), (L{u"aaa", u"bbb"}));
    EXPECT_EQ(Lines("aaaaaaaa", 20), (L{u"aaaaaaaa"}));
    EXPECT_EQ(Lines("aaa", 0), L{});
    EXPECT_EQ(Lines("", -1), L{});
}

// A wrapping width that every line fits changes no line: the same line ends
// (LF, CR and either pair of them) break wrapped text as they break text that
// is not wrapped.
TEST_F(TextTest, WrappedTextBreaksAtEveryLineEnd) {
    using L = std::vector<std::u16string>;
    const struct {
        const char* text;
        L lines;
    } cases[] = {
        {"ab\ncd", {u"ab", u"cd"}},
        {"ab\rcd", {u"ab", u"cd"}},
        {"ab\r\ncd", {u"ab", u"cd"}},
        {"ab\n\rcd", {u"ab", u"cd"}},
        {"ab\n\ncd", {u"ab", u"", u"cd"}},
        {"ab cd\nef", {u"ab cd", u"ef"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Lines(c.text, -1), c.lines) << c.text;
        EXPECT_EQ(Lines(c.text, 1000), c.lines) << c.text;
    }
    EXPECT_EQ(StringHeight("a\nb\nc", -1, 1000), 45);
    // A word wider than the width goes whole on its line, and still ends at a line end.
    const struct {
        const char* text;
        L lines;
    } narrow[] = {
        {"aaaaaa\nbb", {u"aaaaaa", u"bb"}},
        {"aaaaaa\r\nbb", {u"aaaaaa", u"bb"}},
        {"aaaaaa\n\nbb", {u"aaaaaa", u"", u"bb"}},
        {"aaaaaa bb\nbb", {u"aaaaaa", u"bb", u"bb"}},
    };
    for (const auto& c : narrow) EXPECT_EQ(Lines(c.text, 20), c.lines) << c.text;
}

// Spaces that run to the end of wrapped text, or come before a word wider
// than the width, make no line and are passed over once: stepping over them
// one at a time rescanned the rest each time.
TEST_F(TextTest, WrappedTextWithManySpacesIsMeasuredQuickly) {
    using L = std::vector<std::u16string>;
    const std::string text = "ab" + std::string(300000, ' ');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Lines(text.c_str(), 100), (L{u"ab"}));
    EXPECT_EQ(Lines(std::string(300000, ' ').c_str(), 100), L{});
    // Before a word wider than the width, too.
    EXPECT_EQ(Lines((std::string(300000, ' ') + "aaaaaa").c_str(), 20), (L{u"aaaaaa"}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// A separation near the int limit times the lines does not wrap around.
TEST_F(TextTest, HeightWithAHugeSeparationDoesNotOverflow) {
    EXPECT_EQ(StringHeight("a\nb\nc", INT32_MAX, -1), 15 + 2 * static_cast<int64_t>(INT32_MAX));
}

TEST_F(TextTest, DrawnWithAlignment) {
    // "H" is 11 x 13 on the texture; left aligned its quad starts at x.
    DrawText("H", -1, -1, 20, 10);
    auto left = Cover(Screen(), kBlack);
    ASSERT_GT(left.count, 0);
    EXPECT_GE(left.left, 20);
    EXPECT_LE(left.right, 31);
    EXPECT_GE(left.top, 10);

    DrawClear(kBlack);
    Text_SetHalign(1);
    Text_SetValign(2);
    DrawText("H", -1, -1, 20, 40);
    auto centred = Cover(Screen(), kBlack);
    EXPECT_EQ(centred.left, left.left - 5);   // 11 / 2 truncated
    EXPECT_EQ(centred.top, left.top + 30 - 15);

    DrawClear(kBlack);
    Text_SetHalign(2);
    Text_SetValign(0);
    DrawText("H", -1, -1, 20, 10);
    EXPECT_EQ(Cover(Screen(), kBlack).left, left.left - 11);
}

TEST_F(TextTest, WrappedTextDrawsOneLineUnderTheOther) {
    DrawText("H H", -1, 12, 5, 2);
    auto s = Screen();
    auto c = Cover(s, kBlack);
    EXPECT_LT(c.right, 5 + 12);
    EXPECT_GE(c.bottom, 2 + 15);  // the second H is a line lower
}

TEST_F(TextTest, TextLongerThanTheBatchIsDrawnInPieces) {
    // 3,000 spaces write 18,000 vertices, more than one batch holds; the X after them still arrives.
    std::string text(3000, ' ');
    text += "X";
    DrawText(text.c_str(), -1, -1, -3000.0f * 7 + 20, 10);
    auto c = Cover(Screen(), kBlack);
    EXPECT_GT(c.count, 0);
    EXPECT_GE(c.left, 20);
    EXPECT_LE(c.right, 31);
}

TEST_F(TextTest, ChunkFontFromTrueTypeAndItsFallback) {
    datafile::GameDataWriter w;
    datafile::GameFont f =
        w.renderTrueTypeFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "fnt_sans", 12, 32, 127);
    datafile::GameGlyph box;  // U+25AF stands in for characters the font lacks
    box.code = 0x25AF;
    box.x = f.glyphs[33].x;  // reuse the "A" cell
    box.y = f.glyphs[33].y;
    box.width = f.glyphs[33].width;
    box.height = f.glyphs[33].height;
    box.advance = 9;
    f.glyphs.push_back(box);
    w.addFont(f);
    ASSERT_TRUE(Load(w)) << log;
    ASSERT_TRUE(Font_Exists(0));
    EXPECT_EQ(Font_Find("fnt_sans"), 0);
    Text_SetFont(0);
    EXPECT_EQ(Text_GetFont(), 0);
    EXPECT_EQ(StringWidth("\xC3\xA9", -1), 9);  // é falls back to U+25AF
    EXPECT_GT(StringWidth("Wi", -1), StringWidth("ii", -1));
    DrawText("A", -1, -1, 10, 10);
    EXPECT_GT(Cover(Screen(), kBlack).count, 10);
    Text_SetFont(7);  // no such font: the default font
    EXPECT_EQ(Text_GetFont(), -1);
    EXPECT_EQ(StringWidth("Hello", -1), 42);
}

TEST_F(TextTest, GlyphLookupInConsecutiveAndGappedFonts) {
    // fnt_run has codes 32..126 without a gap; fnt_gap lacks "B" (66) and ends with U+25AF.
    datafile::GameDataWriter w;
    datafile::GameFont run =
        w.renderTrueTypeFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "fnt_run", 12, 32, 127);
    datafile::GameFont gap = run;
    gap.name = "fnt_gap";
    gap.glyphs.erase(gap.glyphs.begin() + (66 - 32));
    datafile::GameGlyph box = gap.glyphs[0];
    box.code = 0x25AF;
    box.advance = 9;
    gap.glyphs.push_back(box);
    w.addFont(run);
    w.addFont(gap);
    ASSERT_TRUE(Load(w)) << log;
    CFontQN* dense = Font_Data(0);
    CFontQN* gapped = Font_Data(1);
    ASSERT_NE(dense, nullptr);
    ASSERT_NE(gapped, nullptr);
    struct Case {
        int code;
        int denseCode;   // code of the glyph found, 0 for none
        int gappedCode;
    };
    const Case cases[] = {
        {32, 32, 32}, {65, 65, 65}, {66, 66, 0x25AF}, {126, 126, 126},
        {31, 0, 0x25AF}, {127, 0, 0x25AF}, {0x25AF, 0, 0x25AF}, {0xFFFF, 0, 0x25AF},
    };
    for (const Case& c : cases) {
        const SFontGlyph* d = dense->GetGlyph(c.code);
        const SFontGlyph* g = gapped->GetGlyph(c.code);
        EXPECT_EQ(d != nullptr ? static_cast<uint16_t>(d->code) : 0, c.denseCode) << c.code;
        EXPECT_EQ(g != nullptr ? static_cast<uint16_t>(g->code) : 0, c.gappedCode) << c.code;
    }
}

// Both resets of the text state (game end, and the release of the graphics
// state) bring back the first font, left-top alignment and opaque black at
// full alpha; the default font is made again when next needed.
TEST_F(TextTest, BothResetsBringTheTextStateAndTheDrawColourBack) {
    struct Case {
        const char* name;
        void (*reset)();
    };
    for (const Case& c : {Case{"game end", Text_Reset}, Case{"release", Text_Release}}) {
        SCOPED_TRACE(c.name);
        Text_SetHalign(2);
        Text_SetValign(1);
        DrawSetColour(0x123456);
        DrawSetAlpha(0.25f);
        c.reset();
        EXPECT_EQ(Text_GetFont(), -1);
        EXPECT_EQ(Text_GetHalign(), 0);
        EXPECT_EQ(Text_GetValign(), 0);
        EXPECT_EQ(DrawGetColour(), 0xFF000000u);
        EXPECT_FLOAT_EQ(DrawGetAlpha(), 1.0f);
        EXPECT_EQ(StringWidth("Hello", -1), 42);
    }
}
