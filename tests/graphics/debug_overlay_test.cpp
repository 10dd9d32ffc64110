#include "graphics/debug_overlay.h"

#include <cstring>

#include "vm/debug_builtins.h"
#include "foundation/embedded_resources.h"
#include "foundation/mutex.h"
#include "graphics/texture_test_fixture.h"
#include "graphics/window_module.h"
#include "platform/input_state.h"
#include "runner/engine_wire.h"

namespace {

const GRVertex24* Batch24() { return reinterpret_cast<const GRVertex24*>(GR_BatchMemory()); }

}  // namespace

class DebugOverlayTest : public TextureDeviceTest {
protected:
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        Window_ResetHooks();
        WindowSetSize(kWidth, kHeight);
        // Taps are read in the first view's space: no view left on by another test.
        for (int slot = 0; slot < WINDOW_VIEW_SLOTS; ++slot) ViewDisable(slot);
        EmbeddedResources_Init(EmbeddedResources_ProgramTable());
        DebugOverlay_ResetForTests();
        DebugOverlay_Install();
        DebugOverlayInit();
        DebugOverlaySetFlags(0);
        g_DebugOverlayLinks = DebugOverlayLinks{};
        std::memset(&g_IOFrame, 0, sizeof g_IOFrame);
    }

    void TearDown() override
    {
        DebugOverlaySetFlags(0);
        g_DebugOverlayLinks = DebugOverlayLinks{};
        std::memset(&g_IOFrame, 0, sizeof g_IOFrame);
        TextureDeviceTest::TearDown();
        DebugOverlay_ResetForTests();
        g_DebugBuiltinLinks.setOverlay = nullptr;
    }

    // A left-button release at the centre of a cell of the 10 x 10 tap grid.
    static void TapCell(int column, int row)
    {
        Release((column * 2 + 1) * kWidth / 20, (row * 2 + 1) * kHeight / 20);
    }
    static void Release(int x, int y)
    {
        g_IOFrame.mouseX[0] = x;
        g_IOFrame.mouseY[0] = y;
        g_IOFrame.mouseReleased[0][0] = 1;
        DebugOverlayDraw();
        g_IOFrame.mouseReleased[0][0] = 0;
    }
    static void TapPattern(int which, int from, int to)
    {
        int length = 0;
        const uint32_t* taps = DebugOverlayTapPattern(which, &length);
        for (int i = from; i < to && i < length; ++i) TapCell(taps[i] & 0xFF, (taps[i] >> 8) & 0xFF);
    }

    // Rows y0..y1 hold a pixel that is not the background.
    bool AnyIn(const std::vector<uint32_t>& s, int x0, int y0, int x1, int y1, uint32_t background)
    {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (At(s, x, y) != background) return true;
        return false;
    }
};

TEST_F(DebugOverlayTest, FontIsEmbeddedItemFifteenMadeOnFirstUse)
{
    GLTexture* font = DebugFontTexture();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->width, 256);
    EXPECT_EQ(font->height, 128);
    EXPECT_EQ(font->imageData, EmbeddedResources_GetData(15));
    EXPECT_EQ(DebugFontTexture(), font);
    EXPECT_EQ(DebugFontLineHeight(), 15);

    const DebugGlyph* a = DebugFontGlyph('A');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->u, 14);
    EXPECT_EQ(a->v, 32);
    EXPECT_EQ(a->width, 11);
    EXPECT_EQ(a->height, 13);
    EXPECT_EQ(DebugFontGlyph(136)->v, 103);
    EXPECT_EQ(DebugFontGlyph(31), nullptr);
    EXPECT_EQ(DebugFontGlyph(137), nullptr);
}

TEST_F(DebugOverlayTest, FontWaitsForTheResourceTable)
{
    DebugOverlay_ResetForTests();
    EmbeddedResources_Init(nullptr);
    EXPECT_EQ(DebugFontTexture(), nullptr);
    GR_FlushBatch();
    EXPECT_EQ(DebugText(kWhite, "AB", -1, 0, 0, 1, 1), 22);  // measured, nothing drawn
    EXPECT_EQ(GR_BatchCount(), 0);
    EmbeddedResources_Init(EmbeddedResources_ProgramTable());
    EXPECT_NE(DebugFontTexture(), nullptr);
}

TEST_F(DebugOverlayTest, TextLaysOutGlyphsTabsAndSpaces)
{
    // A, a tab and B from x = 0 put the B at 64.
    GR_FlushBatch();
    EXPECT_EQ(DebugText(0xFF00FF00u, "A\tB", -1, 0.7f, 3.9f, 1, 1), 64 + 11);
    ASSERT_EQ(GR_BatchCount(), 12);
    EXPECT_EQ(GR_BatchKind(), 4);
    EXPECT_EQ(GR_BatchTexture(), DebugFontTexture());
    const GRVertex24* v = Batch24();
    // The A: from the truncated start, 11 wide and 13 high.
    EXPECT_EQ(v[0].x, 0.0f);
    EXPECT_EQ(v[0].y, 3.0f);
    EXPECT_EQ(v[0].z, 0.7f);
    EXPECT_EQ(v[0].colour, 0xFF00FF00u);
    EXPECT_EQ(v[0].u, 14.0f / 256.0f);
    EXPECT_EQ(v[0].v, 32.0f / 128.0f);
    EXPECT_EQ(v[2].x, 11.0f);
    EXPECT_EQ(v[2].y, 16.0f);
    EXPECT_EQ(v[2].u, 25.0f / 256.0f);
    EXPECT_EQ(v[2].v, 45.0f / 128.0f);
    EXPECT_EQ(v[6].x, 64.0f);
    EXPECT_EQ(v[8].x, 75.0f);

    // Spaces and characters without glyphs draw nothing and hand their
    // vertices back; a count limits the characters read; scales stretch.
    GR_FlushBatch();
    EXPECT_EQ(DebugText(kWhite, "A B\x01", -1, 0, 0, 1, 1), 11 + 7 + 11);
    EXPECT_EQ(GR_BatchCount(), 12);
    GR_FlushBatch();
    EXPECT_EQ(DebugText(kWhite, "ABC", 2, 10, 0, 2, 3), 44);
    ASSERT_EQ(GR_BatchCount(), 12);
    EXPECT_EQ(Batch24()[2].x, 32.0f);
    EXPECT_EQ(Batch24()[2].y, 39.0f);
    GR_FlushBatch();

    EXPECT_EQ(DebugTextWidth("A\tB", -1), 22);
    EXPECT_EQ(DebugTextWidth("ABC", 1), 11);
    EXPECT_EQ(DebugTextWidth(nullptr, -1), 0);
}

TEST_F(DebugOverlayTest, LongTextIsDrawnInPieces)
{
    std::string text(5000, 'i');  // more vertices than one batch holds
    GR_FlushBatch();
    EXPECT_EQ(DebugText(kWhite, text.c_str(), -1, 0, 0, 1, 1), 5000 * 5);
}

TEST_F(DebugOverlayTest, TextPixelsStayInTheirCells)
{
    DrawClear(kBlack);
    EXPECT_EQ(DebugTextAt(kWhite, 2, 2, "H%c", 'H'), 22);
    GR_FlushBatch();
    auto s = Screen();
    auto c = Cover(s, kBlack);
    EXPECT_GT(c.count, 10);
    EXPECT_GE(c.left, 2);
    EXPECT_LE(c.right, 23);
    EXPECT_GE(c.top, 2);
    EXPECT_LE(c.bottom, 14);

    // The outline copies surround the text by one pixel on each side.
    DrawClear(0xFF808080u);
    EXPECT_EQ(DebugTextPrintfOutlined(kBlack, kWhite, 10, 10, "%s", "I"), 5 + 2);
    GR_FlushBatch();
    s = Screen();
    // Over grey, the text lightens some pixels and its outline darkens others.
    bool lighter = false, darker = false;
    for (uint32_t p : s) {
        lighter = lighter || (p & 0xFF) > 0xA0;
        darker = darker || (p & 0xFF) < 0x60;
    }
    EXPECT_TRUE(lighter);
    EXPECT_TRUE(darker);

    // Centred on a width: (width + 1 - text width) / 2.
    GR_FlushBatch();
    DebugTextCentred(kWhite, 0, 40, "AB");
    EXPECT_EQ(Batch24()[0].x, 9.0f);
    GR_FlushBatch();
}

TEST_F(DebugOverlayTest, TimingSectionsNestAndAreBounded)
{
    DebugTimingReset();
    ASSERT_EQ(DebugTimingCount(), 1);
    EXPECT_STREQ(DebugTimingSections()[0].name, "Total");
    EXPECT_EQ(DebugTimingSections()[0].colour, 0xFF000080u);
    EXPECT_EQ(DebugTimingDepth(), 1);

    DebugTimingBegin(0xFF00FF00u, "Step");
    DebugTimingBegin(0xFFFF0000u, "Draw");
    EXPECT_EQ(DebugTimingDepth(), 3);
    Sleep_ms(2);
    DebugTimingEnd();
    DebugTimingEnd();
    EXPECT_EQ(DebugTimingDepth(), 1);
    const DebugTimingSection* t = DebugTimingSections();
    EXPECT_GE(t[2].end - t[2].start, 1000);
    EXPECT_GE(t[1].end, t[2].end);
    EXPECT_LE(t[1].start, t[2].start);

    for (int i = 0; i < 2000; ++i) DebugTimingBegin(0xFF808080u, "many");
    EXPECT_EQ(DebugTimingCount(), DEBUG_TIMING_MAX_SECTIONS);
    EXPECT_EQ(DebugTimingDepth(), DEBUG_TIMING_MAX_SECTIONS - 2);  // all but the two closed

    // Drawing ends every open section; the next section starts a new frame.
    DebugOverlayDraw();
    EXPECT_EQ(DebugTimingDepth(), 0);
    DebugTimingEnd();  // with an empty stack: nothing
    EXPECT_EQ(DebugTimingDepth(), 0);
    DebugTimingBegin(0xFF00FF00u, "Step");
    EXPECT_EQ(DebugTimingCount(), 2);
    EXPECT_STREQ(DebugTimingSections()[0].name, "Total");
    EXPECT_EQ(DebugTimingDepth(), 2);
}

TEST_F(DebugOverlayTest, ScenesRunTheTimingThroughTheDeviceSeams)
{
    End_Frame(false);
    ASSERT_TRUE(Start_Frame());
    EXPECT_EQ(DebugTimingCount(), 1);
    DrawClear(kBlack);  // the device clear opens and closes its section
    ASSERT_EQ(DebugTimingCount(), 2);
    EXPECT_STREQ(DebugTimingSections()[1].name, "Clear");
    EXPECT_EQ(DebugTimingDepth(), 1);

    Engine_Wire();  // the debug built-ins reach the overlay
    g_DebugBuiltinLinks.setOverlay(true);
    EXPECT_EQ(DebugOverlayGetFlags(), DEBUG_OVERLAY_FPS);
    g_DebugBuiltinLinks.setOverlay(false);
    EXPECT_EQ(DebugOverlayGetFlags(), 0);
}

TEST_F(DebugOverlayTest, BarShowsTheSectionsOfTheFrame)
{
    DebugOverlaySetFlags(DEBUG_OVERLAY_FPS);
    const DebugTimingSection* t = nullptr;
    auto xOf = [&](int64_t time) { return (time - t[0].start) / 66666.664 * kWidth; };
    // The sleeps only ever run long: on a loaded machine the frame may run
    // past the columns the checks below expect empty (from 39 on), or end
    // just before a quarter tick, and then it is measured again.
    std::vector<uint32_t> s;
    int totalEnd = kWidth;
    auto unclear = [&] { return totalEnd >= 39 || (totalEnd + 1) % 16 == 15 || (totalEnd + 1) % 16 == 0; };
    for (int attempt = 0; attempt < 50 && unclear(); ++attempt) {
        DrawClear(kBlack);
        DebugTimingReset();
        Sleep_ms(8);
        DebugTimingBegin(0xFF00FF00u, "Step");
        Sleep_ms(12);
        DebugTimingEnd();
        Sleep_ms(4);
        DebugOverlayDraw();
        s = Screen();
        t = DebugTimingSections();
        totalEnd = static_cast<int>(xOf(t[0].end));
    }
    ASSERT_GT(xOf(t[1].start), 5.0);
    ASSERT_LT(totalEnd, kWidth - 1);
    // A column inside the step's span away from the quarter ticks.
    int stepX = -1;
    for (int x = static_cast<int>(xOf(t[1].start)) + 1; x < static_cast<int>(xOf(t[1].end)); ++x)
        if (x % 16 != 0 && x % 16 != 15) stepX = x;
    ASSERT_GE(stepX, 0);
    // Below the frame-rate text: the bar from y 10 to 20.
    EXPECT_EQ(At(s, 4, 18), 0xFF000080u);
    EXPECT_EQ(At(s, stepX, 18), 0xFF00FF00u);
    EXPECT_EQ(At(s, totalEnd + 1, 18), kBlack);
    EXPECT_EQ(At(s, 4, 21), kBlack);
    // White ticks at the quarters from y 8 to 20 (a line on a pixel edge
    // lights the column on either side).
    EXPECT_TRUE(At(s, 15, 19) == kWhite || At(s, 16, 19) == kWhite);
    EXPECT_TRUE(At(s, 47, 19) == kWhite || At(s, 48, 19) == kWhite);
    EXPECT_EQ(At(s, 40, 19), kBlack);
    // The frame-rate line is drawn at the top.
    EXPECT_TRUE(AnyIn(s, 0, 0, 20, 9, kBlack));

    // With no section opened during a frame the bar shows only "Total";
    // while the debugger pauses the game there is no bar.
    DrawClear(kBlack);
    DebugTimingReset();
    Sleep_ms(10);
    DebugOverlayDraw();
    EXPECT_EQ(DebugTimingCount(), 1);
    EXPECT_EQ(At(Screen(), 4, 18), 0xFF000080u);

    g_DebugOverlayLinks.debuggerPaused = [] { return true; };
    DrawClear(kBlack);
    DebugTimingReset();
    Sleep_ms(10);
    DebugOverlayDraw();
    s = Screen();
    EXPECT_EQ(At(s, 4, 18), kBlack);
    EXPECT_FALSE(AnyIn(s, 0, 17, kWidth - 1, 20, kBlack));
}

TEST_F(DebugOverlayTest, DrawingRestoresTheGameState)
{
    float view[16], projection[16], world[16];
    MatrixTranslation(world, 3, 4, 5);
    SetMatrix(MATRIX_WORLD, world);
    GetMatrix(MATRIX_VIEW, view);
    GetMatrix(MATRIX_PROJECTION, projection);
    GPUSetState(&g_GPUState, 1, 1);
    GPUSetState(&g_GPUState, 12, 0);
    DebugOverlaySetFlags(DEBUG_OVERLAY_FPS | DEBUG_OVERLAY_PANEL | DEBUG_OVERLAY_MENU);
    DebugOverlayDraw();
    float after[16];
    GetMatrix(MATRIX_VIEW, after);
    EXPECT_EQ(0, std::memcmp(after, view, sizeof after));
    GetMatrix(MATRIX_PROJECTION, after);
    EXPECT_EQ(0, std::memcmp(after, projection, sizeof after));
    GetMatrix(MATRIX_WORLD, after);
    EXPECT_EQ(0, std::memcmp(after, world, sizeof after));
    EXPECT_EQ(GPUGetState(&g_GPUState, 1), 1u);
    EXPECT_EQ(GPUGetState(&g_GPUState, 12), 0u);
    EXPECT_EQ(g_GPUState.depth, 0);
}

TEST_F(DebugOverlayTest, PanelDrawsOverTheFrame)
{
    DrawClear(kWhite);
    DebugOverlaySetFlags(DEBUG_OVERLAY_PANEL);
    DebugOverlayDraw();
    auto s = Screen();
    // Black at alpha 192 over white, from the top to y 100.
    EXPECT_TRUE(Near(At(s, 1, 30) & 0xFFFFFFu, 0x3F3F3Fu, 2));
    EXPECT_TRUE(Near(At(s, 62, 1) & 0xFFFFFFu, 0x3F3F3Fu, 2));
    // The version line is centred at y 40; nothing else above it but the menu.
    const uint32_t panel = At(s, 1, 30);
    EXPECT_TRUE(AnyIn(s, 0, 40, kWidth - 1, kHeight - 1, panel));
    EXPECT_FALSE(AnyIn(s, 0, 0, kWidth - 1, 39, panel));

    DrawClear(kWhite);
    DebugOverlaySetFlags(DEBUG_OVERLAY_PANEL | DEBUG_OVERLAY_MENU);
    DebugOverlayDraw();
    s = Screen();
    EXPECT_TRUE(AnyIn(s, 10, 10, kWidth - 1, 24, panel));  // "FPS : OFF"
    EXPECT_TRUE(AnyIn(s, 10, 30, kWidth - 1, 39, panel));  // "AUDIO : OFF"
    EXPECT_FALSE(AnyIn(s, 0, 0, 9, 39, panel));
}

TEST_F(DebugOverlayTest, AudioViewsAreCalledByTheirFlags)
{
    static int audio = 0, streamed = 0;
    audio = streamed = 0;
    g_DebugOverlayLinks.audioDebugDraw = [] { ++audio; };
    g_DebugOverlayLinks.streamedAudioDebugDraw = [] { ++streamed; };
    DebugOverlaySetFlags(DEBUG_OVERLAY_AUDIO);
    DebugOverlayDraw();
    DebugOverlaySetFlags(DEBUG_OVERLAY_STREAMED_AUDIO | DEBUG_OVERLAY_AUDIO);
    DebugOverlayDraw();
    DebugOverlaySetFlags(0);
    DebugOverlayDraw();
    EXPECT_EQ(audio, 2);
    EXPECT_EQ(streamed, 1);
}

TEST_F(DebugOverlayTest, DrawRectIsAStripOfFourVertices)
{
    GR_FlushBatch();
    DebugDrawRect(0xFF112233u, 5, 6, 10, 4);
    ASSERT_EQ(GR_BatchCount(), 4);
    EXPECT_EQ(GR_BatchKind(), 5);
    const GRVertex24* v = Batch24();
    const float expected[4][2] = {{5, 10}, {5, 6}, {15, 10}, {15, 6}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].x, expected[i][0]) << i;
        EXPECT_EQ(v[i].y, expected[i][1]) << i;
        EXPECT_EQ(v[i].z, 0.0f);
        EXPECT_EQ(v[i].colour, 0xFF112233u);
    }
    GR_FlushBatch();
}

TEST_F(DebugOverlayTest, TapPatternsOpenThePanelAndTheSwitches)
{
    // Every tap but the last opens nothing.
    TapPattern(0, 0, 6);
    EXPECT_EQ(DebugOverlayGetFlags() & DEBUG_OVERLAY_PANEL, 0);
    TapPattern(0, 6, 7);
    EXPECT_NE(DebugOverlayGetFlags() & DEBUG_OVERLAY_PANEL, 0);

    // With the panel open the eight taps show the switches.
    TapPattern(1, 0, 8);
    EXPECT_NE(DebugOverlayGetFlags() & DEBUG_OVERLAY_MENU, 0);
    Release(20, 15);  // FPS switch
    EXPECT_NE(DebugOverlayGetFlags() & DEBUG_OVERLAY_FPS, 0);
    Release(20, 35);  // AUDIO switch
    EXPECT_NE(DebugOverlayGetFlags() & DEBUG_OVERLAY_AUDIO, 0);
    Release(20, 15);
    EXPECT_EQ(DebugOverlayGetFlags() & DEBUG_OVERLAY_FPS, 0);

    // CLOSE hides the panel and the switches.
    Release(kWidth - 50, 88);
    EXPECT_EQ(DebugOverlayGetFlags() & (DEBUG_OVERLAY_PANEL | DEBUG_OVERLAY_MENU), 0);
    EXPECT_NE(DebugOverlayGetFlags() & DEBUG_OVERLAY_AUDIO, 0);
}

TEST_F(DebugOverlayTest, AMissedTapRestartsThePattern)
{
    TapPattern(0, 0, 3);
    int length = 0;
    const uint32_t* taps = DebugOverlayTapPattern(0, &length);
    ASSERT_EQ(length, 7);
    // A cell far from the fourth tap's.
    const int column = (taps[3] & 0xFF) < 5 ? 9 : 0, row = ((taps[3] >> 8) & 0xFF) < 5 ? 9 : 0;
    TapCell(column, row);
    TapPattern(0, 3, 7);
    EXPECT_EQ(DebugOverlayGetFlags() & DEBUG_OVERLAY_PANEL, 0);

    // Releases outside the grid are ignored, not misses.
    TapPattern(0, 0, 3);
    Release(-30, 10);
    Release(10, 500);
    TapPattern(0, 3, 7);
    EXPECT_NE(DebugOverlayGetFlags() & DEBUG_OVERLAY_PANEL, 0);

    // Without a release nothing is fed.
    DebugOverlaySetFlags(0);
    TapPattern(0, 0, 6);
    g_IOFrame.mouseX[0] = 3;
    g_IOFrame.mouseY[0] = 3;
    for (int i = 0; i < 5; ++i) DebugOverlayDraw();
    TapPattern(0, 6, 7);
    EXPECT_NE(DebugOverlayGetFlags() & DEBUG_OVERLAY_PANEL, 0);
}
