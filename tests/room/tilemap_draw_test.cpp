// Tilemaps and single tiles drawn on the offscreen device and read back.
#include "room/layers/tilemap.h"
#include "room/tilemap_test_fixture.h"

using namespace layer_test;

namespace {

enum Quarter { TL, TR, BL, BR };

}  // namespace

class TilemapDrawTest : public TilemapDeviceTest {
protected:
    void Draw(const CLayerTilemapElement* tm) {
        GR_FlushBatch();
        DrawTilemap(Tilemap_GetDrawArea(), layer, tm, 0, 0, 0);
        GR_FlushBatch();
    }
    // Which quarter of the 8 x 8 cell at (x, y) shows red; -1 when none or
    // more than one does.
    int RedQuarter(const std::vector<uint32_t>& s, int x, int y) {
        const int px[4][2] = {{1, 1}, {6, 1}, {1, 6}, {6, 6}};
        int found = -1;
        for (int q = 0; q < 4; ++q) {
            if (At(s, x + px[q][0], y + px[q][1]) != kQuadRed) continue;
            if (found != -1) return -1;
            found = q;
        }
        return found;
    }
};

TEST_F(TilemapDrawTest, MirrorFlipAndRotateTurnTheTileAsTheWordSays) {
    const struct {
        uint32_t word;
        int quarter;
    } cases[] = {
        {0x00000001, TL}, {0x10000001, TR}, {0x20000001, BL}, {0x30000001, BR},
        {0x40000001, TR}, {0x50000001, BR}, {0x60000001, TL}, {0x80000001, TL},  // bit 31 is masked off
    };
    CLayerTilemapElement* tm = Tilemap(0, 1, 1);
    tm->m_x = 16;
    tm->m_y = 8;
    for (const auto& c : cases) {
        DrawClear(kBlack);
        tm->m_pCells[0] = c.word;
        Draw(tm);
        const auto s = Screen();
        EXPECT_EQ(RedQuarter(s, 16, 8), c.quarter) << std::hex << c.word;
        EXPECT_EQ(Cover(s, kBlack).count, 64) << std::hex << c.word;
        // Everything else of the tile is blue.
        const int other = c.quarter == TL ? 6 : 1;
        EXPECT_EQ(At(s, 16 + other, 8 + (c.quarter == BL || c.quarter == BR ? 1 : 6)), kQuadBlue) << std::hex << c.word;
    }
}

TEST_F(TilemapDrawTest, MasksAndTheFrameTableDecideWhatIsDrawn) {
    CLayerTilemapElement* tm = Tilemap(0, 3, 1);
    tm->m_pCells[0] = 0x50000001;
    tm->m_pCells[1] = 2;
    tm->m_pCells[2] = 9;  // beyond the tile count: skipped
    layer->m_xoffset = 8;
    Draw(tm);
    auto s = Screen();
    EXPECT_EQ(RedQuarter(s, 8, 0), BR);
    EXPECT_EQ(At(s, 20, 4), kGreen);
    EXPECT_EQ(Cover(s, kBlack).count, 128);

    Tilemap_SetGlobalMask(0x7FFFF);  // flags ignored: upright
    DrawClear(kBlack);
    Draw(tm);
    EXPECT_EQ(RedQuarter(Screen(), 8, 0), TL);
    Tilemap_SetGlobalMask(TileDefault_Mask);

    tm->m_mask = 0;
    DrawClear(kBlack);
    Draw(tm);
    EXPECT_EQ(Cover(Screen(), kBlack).count, 0);

    // A frame-table entry of 0 hides the tile in that frame only.
    CLayerTilemapElement* anim = Tilemap(1, 1, 1);
    anim->m_pCells[0] = 3;
    DrawClear(kBlack);
    Draw(anim);
    EXPECT_EQ(Cover(Screen(), kBlack).count, 0);
    anim->m_frame = 9.5f;  // beyond the frames per tile: frame 1
    Draw(anim);
    EXPECT_EQ(RedQuarter(Screen(), 8, 0), TL);  // the layer is offset by 8
}

TEST_F(TilemapDrawTest, OnlyCellsThatCanTouchTheAreaAreWritten) {
    CLayerTilemapElement* tm = Tilemap(0, 100, 100);
    for (int i = 0; i < 100 * 100; ++i) tm->m_pCells[i] = 2;
    const SLayerDrawArea area{0, 0, 160, 120};
    GR_FlushBatch();
    DrawTilemap(&area, layer, tm, 0, 0, 0);
    EXPECT_EQ(GR_BatchCount(), 21 * 16 * 6);
    GR_ResetBatch();
    // Empty cells are visited but write nothing.
    tm->m_pCells[0] = 0;
    DrawTilemap(&area, layer, tm, 0, 0, 0);
    EXPECT_EQ(GR_BatchCount(), (21 * 16 - 1) * 6);
    GR_ResetBatch();
    const SLayerDrawArea below{0, 900, 160, 1000};
    DrawTilemap(&below, layer, tm, 0, 0, 0);
    EXPECT_EQ(GR_BatchCount(), 0);
    // A map larger than one reservation is split and fully drawn.
    const SLayerDrawArea all{0, 0, 800, 800};
    DrawTilemap(&all, layer, tm, 0, 0, 0);
    GR_FlushBatch();
    EXPECT_EQ(At(Screen(), 63, 47), kGreen);
    GR_ResetBatch();
}

TEST_F(TilemapDrawTest, DrawTilemapUsesTheGivenPositionNotTheLayers) {
    CLayerTilemapElement* tm = Tilemap(0, 2, 1);
    tm->m_pCells[0] = 1;
    tm->m_x = 30;
    layer->m_xoffset = layer->m_yoffset = 100;
    RValue r = Call("draw_tilemap", {Real(tm->m_id), Real(10), Real(20)});
    EXPECT_EQ(r.val, -1.0);
    GR_FlushBatch();
    EXPECT_EQ(RedQuarter(Screen(), 10, 20), TL);
    console.Clear();
    Call("draw_tilemap", {Real(layer->m_id + 5000), Real(0), Real(0)});
    EXPECT_NE(console.Text().find("draw_tilemap() - couldn't find specified tilemap\n"), std::string::npos);
}

TEST_F(TilemapDrawTest, DrawTileChoosesTheFrameWithTruncatingRemainders) {
    Call("draw_tile", {Real(1), Real(5), Real(7), Real(0), Real(0)});  // frame 3 of tile 5
    GR_FlushBatch();
    auto s = Screen();
    EXPECT_EQ(At(s, 3, 3), kWhite);
    EXPECT_EQ(Cover(s, kBlack).count, 64);
    DrawClear(kBlack);
    Call("draw_tile", {Real(1), Real(5), Real(-1), Real(8), Real(8)});  // the entry before tile 5's first
    GR_FlushBatch();
    EXPECT_EQ(At(Screen(), 10, 10), kGreen);
    DrawClear(kBlack);
    console.Clear();
    Call("draw_tile", {Real(1), Real(6), Real(0), Real(0), Real(0)});
    EXPECT_NE(console.Text().find("draw_tile() - tile index outside tile set count\n"), std::string::npos);
    Call("draw_tile", {Real(42), Real(1), Real(0), Real(0), Real(0)});
    EXPECT_NE(console.Text().find("draw_tile() - couldn't find specified tilemap\n"), std::string::npos);
    // A tile set without tile data draws nothing rather than dividing by zero.
    DrawSingleTile(Tilemap_GetDrawArea(), Background_Data(3), 1, 0, 0, 0, 0);
    GR_FlushBatch();
    EXPECT_EQ(Cover(Screen(), kBlack).count, 0);
}

TEST_F(TilemapDrawTest, TileSetUVsOfAnUntrimmedPageEntry) {
    const STileSetUVs uv = GetTileSetUVs(Background_Data(0));
    ASSERT_GE(uv.texture, 0);
    EXPECT_TRUE(uv.batchable);
    EXPECT_FLOAT_EQ(uv.xscale, 1.0f);
    const TexturePage* page = TextureGetPage(static_cast<int>(uv.texture));
    ASSERT_NE(page, nullptr);
    EXPECT_FLOAT_EQ(uv.tileU, 8.0f * page->texelWidth);
    EXPECT_FLOAT_EQ(uv.strideU, uv.tileU);  // no borders
    EXPECT_EQ(GetTileSetUVs(nullptr).texture, -1);
}

TEST_F(TilemapDrawTest, APageHoldingTheTileSetAtHalfSizeStillDrawsWholeTiles) {
    const STileSetUVs uv = GetTileSetUVs(Background_Data(4));
    EXPECT_TRUE(uv.batchable);
    EXPECT_FLOAT_EQ(uv.xscale, 0.5f);
    CLayerTilemapElement* tm = Tilemap(4, 2, 1);
    tm->m_pCells[0] = 0x10000001;
    tm->m_pCells[1] = 3;
    Draw(tm);
    const auto s = Screen();
    EXPECT_EQ(RedQuarter(s, 0, 0), TR);
    EXPECT_EQ(At(s, 12, 4), kWhite);
    EXPECT_EQ(Cover(s, kBlack).count, 128);

}

// Trimmed on its page, the tile set is drawn tile by tile through the
// background's region drawing, which takes the region in image pixels.
TEST_F(TilemapDrawTest, ATrimmedTileSetIsDrawnTileByTileWithTheSameOrientation) {
    const STileSetUVs trimmed = GetTileSetUVs(Background_Data(5));
    EXPECT_GE(trimmed.texture, 0);
    EXPECT_FALSE(trimmed.batchable);
    EXPECT_FLOAT_EQ(trimmed.xscale, 0.5f);
    EXPECT_FLOAT_EQ(trimmed.yscale, 0.25f);
    const struct {
        uint32_t word;
        int quarter;
    } cases[] = {{0x00000001, TL}, {0x10000001, TR}, {0x20000001, BL}, {0x40000001, TR}, {0x50000001, BR},
                 {0x60000001, TL}};
    CLayerTilemapElement* tm = Tilemap(5, 1, 1);
    tm->m_x = 24;
    tm->m_y = 16;
    for (const auto& c : cases) {
        DrawClear(kBlack);
        tm->m_pCells[0] = c.word;
        Draw(tm);
        const auto s = Screen();
        EXPECT_EQ(RedQuarter(s, 24, 16), c.quarter) << std::hex << c.word;
        const Coverage cover = Cover(s, kBlack);
        EXPECT_EQ(cover.count, 64) << std::hex << c.word;
        EXPECT_EQ(cover.left, 24) << std::hex << c.word;
        EXPECT_EQ(cover.top, 16) << std::hex << c.word;
    }
}
