#include <cmath>
#include <string>

#include "world/pending_room.h"
#include "value/abi/runtime_error.h"
#include "graphics/texture_test_fixture.h"

namespace {

const GRVertex24* Batch() { return reinterpret_cast<const GRVertex24*>(GR_BatchMemory()); }

}  // namespace

class TextureQuadTest : public TextureDeviceTest {
protected:
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        page = PatternTexture(16, 16);
        // A 12 x 8 frame trimmed to the 6 x 5 block at (3, 1), stored at
        // (4, 2) on the page.
        entry = ZRTPageEntry{4, 2, 6, 5, 3, 1, 6, 5, 12, 8, static_cast<int16_t>(page)};
    }
    int page = -1;
    ZRTPageEntry entry{};
};

TEST_F(TextureQuadTest, PageEntryDrawsItsSourceRectangleAtItsOffset)
{
    DrawClear(kBlack);
    ASSERT_TRUE(DrawPageEntry(&entry, 10, 20));
    auto s = Screen();
    auto c = Cover(s, kBlack);
    EXPECT_EQ(c.left, 13);
    EXPECT_EQ(c.top, 21);
    EXPECT_EQ(c.right, 18);
    EXPECT_EQ(c.bottom, 25);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) ASSERT_EQ(At(s, 13 + x, 21 + y), Texel(4 + x, 2 + y)) << x << "," << y;
}

TEST_F(TextureQuadTest, ExtScalesAboutTheOriginAndTinyAnglesStayUnrotated)
{
    DrawClear(kBlack);
    ASSERT_TRUE(DrawPageEntryExt(&entry, 0xFFFFFF, 6, 4, 30, 30, 2, 2, 0.0f, 1.0f));
    auto flat = Screen();
    auto c = Cover(flat, kBlack);
    // Left edge (3 - 6) x 2 = -6, top (1 - 4) x 2 = -6; 12 x 10 pixels.
    EXPECT_EQ(c.left, 24);
    EXPECT_EQ(c.top, 24);
    EXPECT_EQ(c.right, 35);
    EXPECT_EQ(c.bottom, 33);
    EXPECT_EQ(At(flat, 24, 24), Texel(4, 2));
    EXPECT_EQ(At(flat, 35, 33), Texel(9, 6));

    DrawClear(kBlack);
    DrawPageEntryExt(&entry, 0xFFFFFF, 6, 4, 30, 30, 2, 2, 0.0005f, 1.0f);
    EXPECT_EQ(Screen(), flat);
}

TEST_F(TextureQuadTest, RotationTurnsCounterClockwise)
{
    GR_ResetBatch();
    DrawTexturedQuadExt(page, 0xFFFFFF, 0, 0, 20, 20, 1, 1, static_cast<float>(M_PI / 2), 1.0f);
    const GRVertex24* v = Batch();
    // The top-right corner (16, 0) turns to straight above the anchor.
    EXPECT_NEAR(v[1].x, 20.0f, 1e-4);
    EXPECT_NEAR(v[1].y, 4.0f, 1e-4);
    // The bottom-left corner (0, 16) turns to its right.
    EXPECT_NEAR(v[4].x, 36.0f, 1e-4);
    EXPECT_NEAR(v[4].y, 20.0f, 1e-4);
    GR_ResetBatch();
}

TEST_F(TextureQuadTest, PartsAreClippedToTheCroppedImage)
{
    // Entirely in the trimmed left margin: nothing, but a usable entry.
    GR_ResetBatch();
    EXPECT_TRUE(DrawPageEntryPartExt(&entry, 0xFFFFFF, 0, 0, 3, 8, 0, 0, 1, 1, 0, 1));
    EXPECT_EQ(GR_BatchCount(), 0);

    // Image columns 2..7, rows 0..3: the margin moves the anchor by one
    // column and row, and the part ends at the crop.
    DrawClear(kBlack);
    ASSERT_TRUE(DrawPageEntryPartExt(&entry, 0xFFFFFF, 2, 0, 6, 4, 40, 10, 1, 1, 0, 1));
    auto s = Screen();
    auto c = Cover(s, kBlack);
    EXPECT_EQ(c.left, 41);
    EXPECT_EQ(c.top, 11);
    EXPECT_EQ(c.right, 45);
    EXPECT_EQ(c.bottom, 13);
    EXPECT_EQ(At(s, 41, 11), Texel(4, 2));
    EXPECT_EQ(At(s, 45, 13), Texel(8, 4));
}

TEST_F(TextureQuadTest, TexturePartAndGeneralColours)
{
    DrawClear(kBlack);
    ASSERT_TRUE(DrawTexturedQuadPartExt(page, 0xFFFFFF, 5, 6, 3, 2, 1, 1, 1, 1, 0, 1));
    auto s = Screen();
    EXPECT_EQ(At(s, 1, 1), Texel(5, 6));
    EXPECT_EQ(At(s, 3, 2), Texel(7, 7));
    EXPECT_EQ(Cover(s, kBlack).count, 6);

    GR_ResetBatch();
    DrawPageEntryGeneral(&entry, 0x0000FF, 0x00FF00, 0xFF0000, 0x123456, 3, 1, 6, 5, 0, 0, 1, 1, 0, 0.5f);
    const GRVertex24* v = Batch();
    // Alpha 127.5 rounds to 128 for page entries; corners keep their colours.
    EXPECT_EQ(v[0].colour, 0x800000FFu);
    EXPECT_EQ(v[1].colour, 0x8000FF00u);
    EXPECT_EQ(v[2].colour, 0x80FF0000u);
    EXPECT_EQ(v[4].colour, 0x80123456u);
    GR_ResetBatch();
    DrawTexturedQuadGeneral(page, 0x0000FF, 0x00FF00, 0xFF0000, 0x123456, 0, 0, 4, 4, 0, 0, 1, 1, 0, 0.5f);
    EXPECT_EQ(Batch()[0].colour, 0x7F0000FFu);
    GR_ResetBatch();
}

TEST_F(TextureQuadTest, ZeroCropWidthBecomesOnePixel)
{
    entry.cropWidth = 0;
    DrawClear(kBlack);
    ASSERT_TRUE(DrawPageEntry(&entry, 0, 0));
    EXPECT_EQ(entry.cropWidth, 1);
    auto c = Cover(Screen(), kBlack);
    EXPECT_EQ(c.left, 3);
    EXPECT_EQ(c.right, 3);
    EXPECT_EQ(c.count, 5);
}

TEST_F(TextureQuadTest, TiledPageEntryCoversTheViewFromBeforeItsLeftEdge)
{
    SetViewBounds(0, 0, 640, 480, 0);
    ZRTPageEntry tile{0, 0, 16, 16, 0, 0, 16, 16, 64, 16, static_cast<int16_t>(page)};
    GR_ResetBatch();
    ASSERT_TRUE(DrawPageEntryTiled(&tile, true, false, 0xFFFFFF, 0, 0, 10, 5, 1, 1, 1));
    ASSERT_EQ(GR_BatchCount(), 12 * 6);
    const GRVertex24* v = Batch();
    EXPECT_FLOAT_EQ(v[0].x, -54.0f);
    EXPECT_FLOAT_EQ(v[0].y, 5.0f);
    EXPECT_FLOAT_EQ(v[66].x, -54.0f + 11 * 64.0f);
    GR_ResetBatch();
    // Neither tiled: one quad; a vanishing scale: nothing.
    DrawPageEntryTiled(&tile, false, false, 0xFFFFFF, 0, 0, 10, 5, 1, 1, 1);
    EXPECT_EQ(GR_BatchCount(), 6);
    GR_ResetBatch();
    EXPECT_TRUE(DrawPageEntryTiled(&tile, true, true, 0xFFFFFF, 0, 0, 10, 5, 0.00001f, 1, 1));
    EXPECT_EQ(GR_BatchCount(), 0);
    // An image of no size never ends a row: nothing is drawn.
    tile.originalWidth = 0;
    EXPECT_TRUE(DrawPageEntryTiled(&tile, true, false, 0xFFFFFF, 0, 0, 10, 5, 1, 1, 1));
    EXPECT_EQ(GR_BatchCount(), 0);
}

// A tiled draw emits a bounded number of tiles however small they are, and
// says so once. Tiles of a tenth of a pixel over the 64 x 48 view run out
// after some five rows of pixels; tiles of a ten-thousandth, or of whole
// pixels over a huge area, end as quickly.
TEST_F(TextureQuadTest, TiledDrawsStopAtTheTileLimitWithOneMessage)
{
    SetViewBounds(0, 0, kWidth, kHeight, 0);
    ZRTPageEntry dot{0, 0, 1, 1, 0, 0, 1, 1, 1, 1, static_cast<int16_t>(page)};
    DeviceConsoleCapture console;
    DrawClear(kBlack);
    ASSERT_TRUE(DrawPageEntryTiled(&dot, true, true, 0xFFFFFF, 0, 0, 0, 0, 0.1f, 0.1f, 1));
    GR_FlushBatch();
    const auto s = Screen();
    for (int x : {0, 60}) {
        for (int y : {0, 3}) EXPECT_NE(At(s, x, y), kBlack) << x << "," << y;
        for (int y : {12, kHeight - 1}) EXPECT_EQ(At(s, x, y), kBlack) << x << "," << y;
    }

    ASSERT_TRUE(DrawPageEntryTiled(&dot, true, true, 0xFFFFFF, 0, 0, 0, 0, 0.0001f, 0.0001f, 1));
    ASSERT_TRUE(DrawTexturedQuadTiled(page, true, true, 0xFFFFFF, 0, 0, 0, 0, 1.0f / 16, 1.0f / 16, 0, 0, 1.0e5f,
                                      1.0e5f, 1));
    GR_FlushBatch();
    const std::string text = console.Text();
    const size_t first = text.find("Tiled drawing of");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("Tiled drawing of", first + 1), std::string::npos) << text;
}

TEST_F(TextureQuadTest, TiledTextureFillsTheRectangleWithWholeTiles)
{
    DrawClear(kBlack);
    // 16-pixel tiles from x = 37 over 0..64: columns at -11, 5, 21, 37, 53.
    ASSERT_TRUE(DrawTexturedQuadTiled(page, true, false, 0xFFFFFF, 0, 0, 37, 2, 1, 1, 0, 0, 64, 48, 1));
    auto s = Screen();
    EXPECT_EQ(At(s, 0, 2), Texel(11, 0));
    EXPECT_EQ(At(s, 5, 2), Texel(0, 0));
    EXPECT_EQ(At(s, 63, 17), Texel(10, 15));
    EXPECT_EQ(At(s, 30, 18), kBlack);
    // Starting beyond the rectangle draws nothing.
    GR_ResetBatch();
    DrawTexturedQuadTiled(page, false, false, 0xFFFFFF, 0, 0, 70, 2, 1, 1, 0, 0, 64, 48, 1);
    EXPECT_EQ(GR_BatchCount(), 0);
}

TEST_F(TextureQuadTest, CornerIdsMarkTheCornersOfPageEntryQuads)
{
    GR_SetCornerIdsEnabled(true);
    GR_ResetBatch();
    DrawSetAlpha(1.0f);
    DrawPageEntry(&entry, 0, 0);
    const GRVertex24* v = Batch();
    EXPECT_EQ(v[0].colour, 0xFFFEFFFEu);  // top-left: red 0, blue 0
    EXPECT_EQ(v[1].colour, 0xFFFEFFFFu);  // top-right: red 1
    EXPECT_EQ(v[2].colour, 0xFFFFFFFEu);  // bottom-right: blue 1
    EXPECT_EQ(v[4].colour, 0xFFFFFFFFu);  // bottom-left: both
    GR_ResetBatch();
    // Texture-id quads carry no ids.
    DrawTexturedQuadStretched(page, 0xFFFFFF, 0, 0, 4, 4, 1);
    EXPECT_EQ(Batch()[0].colour, 0xFFFFFFFFu);
    GR_SetCornerIdsEnabled(false);
    GR_ResetBatch();
}

TEST_F(TextureQuadTest, EntriesFromDataAreCheckedBeforeDrawing)
{
    struct Case {
        const char* name;
        ZRTPageEntry e;
    } cases[] = {
        {"freed page", {0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 99}},
        {"negative page", {0, 0, 4, 4, 0, 0, 4, 4, 4, 4, -1}},
        {"beyond width", {10, 0, 7, 4, 0, 0, 7, 4, 7, 4, static_cast<int16_t>(page)}},
        {"beyond height", {0, 12, 4, 5, 0, 0, 4, 5, 4, 5, static_cast<int16_t>(page)}},
        {"negative x", {-2, 0, 4, 4, 0, 0, 4, 4, 4, 4, static_cast<int16_t>(page)}},
        {"negative offset", {0, 0, 4, 4, -1, 0, 4, 4, 4, 4, static_cast<int16_t>(page)}},
        {"negative crop", {0, 0, 4, 4, 0, 0, -4, 4, 4, 4, static_cast<int16_t>(page)}},
    };
    GR_ResetBatch();
    for (Case& c : cases) {
        EXPECT_FALSE(TexturePageEntryValid(&c.e)) << c.name;
        EXPECT_FALSE(DrawPageEntry(&c.e, 0, 0)) << c.name;
        EXPECT_FALSE(DrawPageEntryExt(&c.e, 0, 0, 0, 0, 0, 1, 1, 0, 1)) << c.name;
        EXPECT_FALSE(DrawPageEntryTiled(&c.e, true, true, 0, 0, 0, 0, 0, 1, 1, 1)) << c.name;
    }
    EXPECT_FALSE(DrawPageEntry(nullptr, 0, 0));
    EXPECT_FALSE(DrawTexturedQuad(-1, 0, 0));
    EXPECT_FALSE(DrawTexturedQuadExt(TextureTableCount(), 0, 0, 0, 0, 0, 1, 1, 0, 1));
    EXPECT_EQ(GR_BatchCount(), 0);
    ZRTPageEntry whole{0, 0, 16, 16, 0, 0, 16, 16, 16, 16, static_cast<int16_t>(page)};
    EXPECT_TRUE(TexturePageEntryValid(&whole));
}

TEST_F(TextureQuadTest, HandlesNameIdsOrRegisteredEntriesOnly)
{
    ZRTPageEntry entries[2] = {entry, entry};
    auto handle = [](const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); };
    EXPECT_EQ(TextureHandleToPageEntry(handle(&entries[1])), nullptr);
    TexturePageEntries_Register(entries, 2);
    EXPECT_EQ(TextureHandleToPageEntry(handle(&entries[1])), &entries[1]);
    EXPECT_EQ(TextureHandleToId(handle(&entries[1])), page);
    EXPECT_EQ(TextureHandleToId(page), page);
    EXPECT_EQ(TextureHandleToId(-1), -1);
    // Inside the array but not at an entry, or past its end.
    EXPECT_EQ(TextureHandleToPageEntry(handle(&entries[0]) + 2), nullptr);
    EXPECT_EQ(TextureHandleToPageEntry(handle(&entries[2])), nullptr);

    GRTextureRef ref{};
    EXPECT_EQ(GR_Seams().resolveTextureHandle(handle(&entries[0]), &ref), 1);
    EXPECT_TRUE(ref.isPageEntry);
    EXPECT_EQ(ref.texture, TextureGetGL(page));
    EXPECT_FLOAT_EQ(ref.x, 4.0f);
    EXPECT_FLOAT_EQ(ref.targetWidth, 6.0f);
    EXPECT_EQ(GR_Seams().resolveTextureHandle(-1, &ref), 0);
    EXPECT_EQ(GR_Seams().resolveTextureHandle(123456789, &ref), -1);
    TexturePageEntries_Unregister(entries);
    EXPECT_EQ(TextureHandleToPageEntry(handle(&entries[0])), nullptr);
}

// 10,000 quads of one page are 60,000 vertices; a batch takes at most 16,381,
// so whole quads fill three batches of 2,730 and the rest goes in a fourth.
TEST_F(TextureQuadTest, TenThousandQuadsOfOnePageTakeFourDrawCalls)
{
    DrawClear(kBlack);
    GR_FlushBatch();
    uint64_t before = GR_DrawCallCount();
    for (int i = 0; i < 10000; ++i)
        ASSERT_TRUE(DrawPageEntryExt(&entry, 0xFFFFFF, 0, 0, static_cast<float>(i % 50), static_cast<float>(i % 40), 1,
                                     1, 0, 1));
    EXPECT_EQ(GR_DrawCallCount() - before, 3u);
    EXPECT_EQ(GR_BatchCount(), (10000 - 3 * 2730) * 6);
    GR_FlushBatch();
    EXPECT_EQ(GR_DrawCallCount() - before, 4u);
    // The last quad drawn is on the screen with its texels.
    auto s = Screen();
    EXPECT_EQ(At(s, (9999 % 50) + 3 + 5, (9999 % 40) + 1 + 4), Texel(4 + 5, 2 + 4));
}

namespace {

// A 6 x 5 textured rectangle of two triangles at (20, 20), u and v 0..1.
void TexturedPrimitive(int64_t texture)
{
    PrimitiveBegin(4, texture);
    const float x0 = 20, y0 = 20, x1 = 26, y1 = 25;
    PrimitiveVertexTexture(x0, y0, 0, 0);
    PrimitiveVertexTexture(x1, y0, 1, 0);
    PrimitiveVertexTexture(x1, y1, 1, 1);
    PrimitiveVertexTexture(x1, y1, 1, 1);
    PrimitiveVertexTexture(x0, y1, 0, 1);
    PrimitiveVertexTexture(x0, y0, 0, 0);
    PrimitiveEnd();
    GR_FlushBatch();
}

}  // namespace

// A primitive's texture handle is looked up among the registered page
// entries before anything reads it: an address the table does not know (a
// live entry that was never registered, or a number past the texture ids) is
// reported as an illegal texture and the primitive draws untextured.
TEST_F(TextureQuadTest, PrimitiveTextureHandlesAreCheckedAgainstThePageEntries)
{
    bool headless = g_SwitchHeadless;
    int32_t pendingRoom = g_PendingRoomCode;
    g_SwitchHeadless = true;
    DeviceConsoleCapture quiet;
    tagIConsole* savedErrors = ErrorConsole.obj;
    TErrStreamConsole errors;
    ErrorConsole.obj = &errors;
    DrawSetColour(0xFFFFFF);
    ZRTPageEntry loose = entry;
    const int64_t unknown[2] = {static_cast<int64_t>(reinterpret_cast<intptr_t>(&loose)), 123456789};
    for (int64_t handle : unknown) {
        SCOPED_TRACE(handle);
        g_ErrorAborted = false;
        DrawClear(kBlack);
        TexturedPrimitive(handle);
        EXPECT_NE(std::string(Error_GetLastText()).find("Illegal texture supplied."), std::string::npos);
        EXPECT_EQ(At(Screen(), 22, 22), 0xFFFFFFFFu) << std::hex << At(Screen(), 22, 22);
    }
    g_ErrorAborted = false;
    g_ErrorOccurred = false;
    TexturePageEntries_Register(&entry, 1);
    DrawClear(kBlack);
    TexturedPrimitive(static_cast<int64_t>(reinterpret_cast<intptr_t>(&entry)));
    EXPECT_FALSE(g_ErrorOccurred);
    auto s = Screen();
    EXPECT_EQ(At(s, 20, 20), Texel(4, 2));
    EXPECT_EQ(At(s, 25, 24), Texel(9, 6));
    TexturePageEntries_Clear();
    ErrorConsole.obj = savedErrors;
    g_SwitchHeadless = headless;
    g_ErrorAborted = false;
    g_ErrorOccurred = false;
    g_PendingRoomCode = pendingRoom;
}

// A game may free the texture of an open primitive list (its surface or
// sprite) before draw_primitive_end: the list then draws nothing, also when a
// new texture has taken the freed id meanwhile, and never reaches the freed
// texture's record.
TEST_F(TextureQuadTest, APrimitiveWhoseTextureWasFreedBeforeItsEndDrawsNothing)
{
    struct Case {
        const char* name;
        bool freeIt;
        bool makeAnother;
    };
    const Case cases[] = {{"kept", false, false}, {"freed", true, false}, {"freed and id taken again", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int texture = PatternTexture(8, 8);
        DrawClear(kBlack);
        DrawSetColour(0xFFFFFF);
        PrimitiveBegin(4, texture);
        PrimitiveVertexTexture(20, 20, 0, 0);
        PrimitiveVertexTexture(26, 20, 1, 0);
        PrimitiveVertexTexture(20, 25, 0, 1);
        int other = -1;
        if (c.freeIt) TextureFree(texture);
        if (c.makeAnother) {
            other = PatternTexture(8, 8);
            ASSERT_EQ(other, texture);
        }
        PrimitiveEnd();
        if (c.freeIt) {
            EXPECT_EQ(GR_BatchKind(), -1);
        } else {
            EXPECT_EQ(GR_BatchCount(), 3);
            EXPECT_EQ(GR_BatchTexture(), TextureGetGL(texture));
        }
        GR_FlushBatch();
        EXPECT_EQ(Cover(Screen(), kBlack).count == 0, c.freeIt);
        if (!c.freeIt) TextureFree(texture);
        if (other >= 0) TextureFree(other);
    }
}
