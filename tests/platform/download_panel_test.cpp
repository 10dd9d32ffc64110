// The download panel: its text fits the panel (wrapped at spaces, cut with
// "..." past the last line, characters never split), its buttons answer a
// click that begins and ends over them, and it draws the machine, the
// message, the bar filled as far as the progress and the lit button.
#include "platform/download_panel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/debug_font_image.h"
#include "graphics/gl/gl_api.h"
#include "platform/offscreen_gl.h"

namespace {

// Each glyph takes four consecutive table entries and the third is its width, hence the distance
// from the first code times four, plus two. Nothing checks the range: c must be a character the
// font has.
int GlyphWidth(char c) { return kDebugFontGlyphs[(c - kDebugFontFirstCode) * 4 + 2]; }

TEST(DownloadPanel, TextWidthFollowsTheFont) {
    EXPECT_EQ(DownloadPanel_TextWidth(""), 0);
    EXPECT_EQ(DownloadPanel_TextWidth("Ab"), GlyphWidth('A') + GlyphWidth('b'));
    // A character the font lacks shows as one '?', whatever its length.
    EXPECT_EQ(DownloadPanel_TextWidth("\xC3\xA9"), GlyphWidth('?'));
    // Five bytes, but three characters: "a", the three-byte E2 82 AC and "b". The literal is split
    // because a hex escape takes in every hex digit that follows, so "b" would otherwise become
    // part of \xAC.
    EXPECT_EQ(DownloadPanel_TextWidth("a\xE2\x82\xAC" "b"), GlyphWidth('a') + GlyphWidth('?') + GlyphWidth('b'));
    EXPECT_EQ(DownloadPanel_TextWidth("\t"), GlyphWidth('?'));
}

TEST(DownloadPanel, TextIsWrappedToThePanel) {
    const int w = DownloadPanel_TextWidth("connect to");  // fits "connect to", not "connect to host"
    // The width is in the units of DownloadPanel_TextWidth, and lines is the most lines allowed.
    // The wanted lines are compared exactly, so a blank left at either end of a line fails the
    // case.
    struct Case {
        const char* name;
        std::string text;
        int width, lines;
        std::vector<std::string> want;
    } cases[] = {
        {"fits", "connect to", w, 3, {"connect to"}},
        {"broken at spaces", "connect to host now", w, 3, {"connect to", "host now"}},
        {"blanks between lines dropped", "connect to   host", w, 3, {"connect to", "host"}},
        {"empty", "", w, 3, {}},
        {"a word wider than the panel", std::string(26, 'a'), DownloadPanel_TextWidth(std::string(10, 'a')), 3,
         {std::string(10, 'a'), std::string(10, 'a'), std::string(6, 'a')}},
        {"past the last line", "aaaa aaaa aaaa", DownloadPanel_TextWidth("aaaa..."), 2, {"aaaa", "aaaa..."}},
    };
    // The 26 letters at a width of ten give lines of 10, 10 and 6, which just use up the three
    // lines and so get no "...". In the last case two lines are allowed for three words, so the
    // second line is marked as cut.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DownloadPanel_WrapText(c.text, c.width, c.lines), c.want);
    }
    // The cut line with its "..." stays inside the width.
    const auto cut = DownloadPanel_WrapText("connect to hostnames", w, 1);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].substr(cut[0].size() - 3), "...");
    EXPECT_LE(DownloadPanel_TextWidth(cut[0]), w);
    // Two-byte characters are kept whole on both sides of a break.
    const std::string e = "\xC3\xA9";
    // At two characters a line the six need three lines and only two are allowed, so both the
    // break between lines and the cut at the end are tried.
    for (const std::string& line : DownloadPanel_WrapText(e + e + e + e + e + e, GlyphWidth('?') * 2, 2)) {
        for (size_t i = 0; i + 1 < line.size(); ++i) {
            // Both sides are plain char, so this holds whether char is signed or not.
            if (line[i] == '\xC3') {
                EXPECT_EQ(line[i + 1], '\xA9');
            }
        }
        EXPECT_NE(line.substr(0, 1), "\xA9") << "a line begins inside a character";
    }
}

TEST(DownloadPanel, LayoutKeepsEverythingInTheBox) {
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{640, 480}, {1024, 768}, {220, 200}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const DownloadPanelLayout l = DownloadPanel_Layout(w, h);
        for (const DownloadPanelRect& r : {l.label, l.message, l.bar, l.exitButton, l.settingsButton}) {
            EXPECT_GE(r.x, l.box.x);
            EXPECT_GE(r.y, l.box.y);
            EXPECT_LE(r.x + r.width, l.box.x + l.box.width);
            EXPECT_LE(r.y + r.height, l.box.y + l.box.height);
            // A rectangle with no width could pass the four checks above, so it is ruled out here.
            EXPECT_GT(r.width, 0.0f);
        }
        EXPECT_LE(l.exitButton.x + l.exitButton.width, l.settingsButton.x) << "the buttons do not overlap";
        EXPECT_LE(l.box.x + l.box.width, static_cast<float>(w));
    }
}

TEST(DownloadPanel, AClickBeginsAndEndsOverItsButton) {
    // A press is remembered between calls of DownloadPanel_Click, so the cases must begin with
    // none held.
    DownloadPanel_Reset();
    const DownloadPanelLayout l = DownloadPanel_Layout(640, 480);
    const float ex = l.exitButton.x + 5, ey = l.exitButton.y + 5;
    const float sx = l.settingsButton.x + 5, sy = l.settingsButton.y + 5;
    const float ox = l.box.x + 1, oy = l.box.y + 1;  // over no button
    // One call of DownloadPanel_Click: where the mouse is, and whether the button went down or up
    // in that pass. Both are true for a click shorter than a pass.
    struct Pass {
        float x, y;
        bool pressed, released;
    };
    struct Case {
        const char* name;
        std::vector<Pass> passes;
        DownloadPanelAction want;  // of the last pass
    } cases[] = {
        {"exit, pressed and let go in one pass", {{ex, ey, true, true}}, DownloadPanelAction::Exit},
        {"settings, over two passes", {{sx, sy, true, false}, {sx, sy, false, true}},
         DownloadPanelAction::ChangeSettings},
        {"let go over the other button", {{ex, ey, true, false}, {sx, sy, false, true}}, DownloadPanelAction::None},
        {"pressed beside, let go over it", {{ox, oy, true, false}, {ex, ey, false, true}}, DownloadPanelAction::None},
        {"let go without a press", {{ex, ey, false, true}}, DownloadPanelAction::None},
        {"a press alone", {{ex, ey, true, false}}, DownloadPanelAction::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadPanelAction got = DownloadPanelAction::None;
        // Each pass overwrites the answer of the one before, so only the last one is compared.
        for (const Pass& p : c.passes) got = DownloadPanel_Click(l, p.x, p.y, p.pressed, p.released);
        EXPECT_EQ(got, c.want);
        DownloadPanel_Click(l, ox, oy, false, true);  // forget the press
    }
}

// Drawn into an offscreen context: read back with row 0 at the top.
class DownloadPanelDraw : public ::testing::Test {
protected:
    static constexpr int kW = 640, kH = 480;
    void SetUp() override {
        gl = OffscreenGL_Create(kW, kH);
        // GTEST_SKIP leaves SetUp and the test body is not run, but TearDown still is, with gl
        // null.
        if (gl == nullptr) GTEST_SKIP() << "no offscreen OpenGL context";
        DownloadPanel_Reset();
    }
    void TearDown() override {
        DownloadPanel_Reset();
        OffscreenGL_Destroy(gl);
    }
    // OpenGL returns the bottom row first, so y is turned over: At(2, 2) reads row 477 of the
    // buffer. The result is 0xRRGGBB without alpha; x and y must lie inside the picture.
    uint32_t At(int x, int y) const {
        const uint8_t* p = &pixels[((kH - 1 - y) * kW + x) * 4];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    void Draw(float mx, float my) {
        DownloadPanel_Draw(kW, kH, mx, my, false);
        glFinish();
        // glReadPixels writes without knowing the size of the buffer, so it must already hold four
        // bytes a pixel. Rows of four-byte pixels need no padding at the default pack alignment.
        pixels.assign(size_t(kW) * kH * 4, 0);
        glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    // Columns of the rectangle holding a dark pixel: first and last.
    std::pair<int, int> DarkSpan(const DownloadPanelRect& r) const {
        // -1 stays in both when no dark pixel is found, which callers check before they use the
        // span.
        int first = -1, last = -1;
        for (int y = int(r.y); y < int(r.y + r.height); ++y) {
            for (int x = int(r.x); x < int(r.x + r.width); ++x) {
                // Only the blue byte is compared: 0x000000 counts as dark, 0xC0C0C0 does not.
                if ((At(x, y) & 0xFF) < 0x60) {
                    if (first < 0 || x < first) first = x;
                    if (x > last) last = x;
                }
            }
        }
        return {first, last};
    }
    OffscreenGL* gl = nullptr;
    std::vector<uint8_t> pixels;
};

TEST_F(DownloadPanelDraw, ShowsTheMachineTheMessageAndTheProgress) {
    const DownloadPanelLayout l = DownloadPanel_Layout(kW, kH);
    DownloadPanel_SetLabel("127.0.0.1 port 51268");
    DownloadPanel_SetMessage("Connecting...");
    DownloadPanel_SetProgress(0.25);
    Draw(0, 0);
    const uint32_t background = At(2, 2);
    // The texts are centred and as wide as the font makes them.
    for (const auto& [text, rect] : {std::pair{"127.0.0.1 port 51268", l.label}, {"Connecting...", l.message}}) {
        SCOPED_TRACE(text);
        const auto [first, last] = DarkSpan(rect);
        const int width = DownloadPanel_TextWidth(text);
        ASSERT_GE(first, 0) << "no text drawn";
        // A text 100 wide should run from 270 to 370 in the window of 640. The 4 pixels of
        // tolerance leave room for blank columns in the glyph cells and for rounding.
        EXPECT_NEAR(first, kW / 2 - width / 2, 4);
        EXPECT_NEAR(last, kW / 2 + width / 2, 4);
    }
    // A quarter of the bar is filled.
    const int y = int(l.bar.y + l.bar.height / 2);
    // The edge of the filled part may lie up to two pixels off this point. For a bar 200 wide that
    // starts at 100, the pixels compared are 148 and 152.
    const int quarter = int(l.bar.x + l.bar.width / 4);
    const uint32_t filled = At(int(l.bar.x) + 3, y);
    const uint32_t empty = At(int(l.bar.x + l.bar.width) - 3, y);
    EXPECT_NE(filled, empty);
    EXPECT_NE(filled, background);
    EXPECT_EQ(At(quarter - 2, y), filled);
    EXPECT_EQ(At(quarter + 2, y), empty);

    // The button under the mouse is lit; the other is not.
    const int ex = int(l.exitButton.x) + 3, ey = int(l.exitButton.y) + 3;
    const int sx = int(l.settingsButton.x) + 3, sy = int(l.settingsButton.y) + 3;
    // Taken from the first picture, with the mouse in the window's corner; the next Draw replaces
    // the pixels. The settings button is compared with it too, so both must share one unlit
    // colour.
    const uint32_t exitUnlit = At(ex, ey);
    Draw(float(ex), float(ey));
    EXPECT_NE(At(ex, ey), exitUnlit);
    EXPECT_EQ(At(sx, sy), exitUnlit);
    // Each button carries its caption, centred (the glyph cells are a few
    // blank columns wider than their ink).
    for (const auto& [caption, rect] :
         {std::pair{kDownloadPanelExit, l.exitButton}, {kDownloadPanelSettings, l.settingsButton}}) {
        SCOPED_TRACE(caption);
        // Two pixels are left out on each side so that a dark edge would not be measured as part
        // of the caption. The exit button is still lit in this picture.
        const DownloadPanelRect inner{rect.x + 2, rect.y + 2, rect.width - 4, rect.height - 4};
        const auto [first, last] = DarkSpan(inner);
        ASSERT_GE(first, 0) << "no caption drawn";
        // The ink may be up to 8 pixels narrower than the text width but, by the next check, not
        // wider: 52 to 60 for a width of 60.
        EXPECT_NEAR(last - first, DownloadPanel_TextWidth(caption), 8);
        EXPECT_LE(last - first, DownloadPanel_TextWidth(caption));
        EXPECT_NEAR((first + last) / 2, int(rect.x + rect.width / 2), 4);
    }
}

TEST_F(DownloadPanelDraw, LeavesTheContextAsItFoundIt) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Matrices are stored by columns, so this shift in x is element 12 of the projection read back
    // below.
    glTranslatef(3.0f, 0.0f, 0.0f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(1, 2, 30, 40);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    // The projection is left current, not the default modelview, so a draw that simply ended in
    // GL_MODELVIEW would fail the last mode check.
    glMatrixMode(GL_PROJECTION);
    DownloadPanel_SetMessage("anything");
    DownloadPanel_Draw(kW, kH, 0, 0, false);
    float projection[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    EXPECT_FLOAT_EQ(projection[12], 3.0f);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 1);
    EXPECT_EQ(viewport[3], 40);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    GLint matrixMode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
    EXPECT_EQ(matrixMode, GL_PROJECTION);
    // An error stays recorded until it is read, so this also covers the calls before the draw and
    // the matrix and state queries.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
