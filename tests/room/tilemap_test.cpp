// Tile data words, tilemap cells against their tile set, positions to cells,
// resizing and the tilemap animation step.
#include <cmath>

#include "room/layers/tilemap.h"
#include "room/tilemap_test_fixture.h"

using namespace layer_test;

using TileDataTest = LayerTest;

// The rows fix the layout of a word: the index in bits 0 to 18, mirror in bit 28, flip in bit 29
// and rotate in bit 30. Setters return the word as a signed 32-bit number, so clearing the index
// of -1 leaves 0xFFF80000, which reads as -524288. A flag argument counts as true only above 0.5.
TEST_F(TileDataTest, WordsAreComposedAndTakenApartBitByBit) {
    const struct {
        const char* name;
        std::vector<double> args;
        double expected;
    } cases[] = {
        {"tile_set_index", {double(0x20000003), 7}, double(0x20000007)},
        {"tile_set_index", {0, double(0x80001)}, double(0x80001)},  // the index is not masked
        {"tile_set_empty", {-1}, -524288},
        {"tile_set_empty", {double(0x70000005)}, double(0x70000000)},
        {"tile_set_flip", {0, 0.5}, 0},
        {"tile_set_flip", {0, 0.6}, 536870912},
        {"tile_set_mirror", {5, 1}, double(0x10000005)},
        {"tile_set_mirror", {double(0x10000005), 0}, 5},
        {"tile_set_rotate", {-1, 0}, double(int32_t(0xBFFFFFFF))},
        {"tile_set_rotate", {1, 1}, double(0x40000001)},
        {"tile_get_index", {double(0x7FFFFFFF)}, double(0x7FFFF)},
        {"tile_get_index", {-1}, double(0x7FFFF)},
        {"tile_get_empty", {double(0x70000000)}, 1},
        {"tile_get_empty", {double(0x80000)}, 1},  // bit 19 is not part of the index
        {"tile_get_empty", {1}, 0},
        {"tile_get_mirror", {double(0x10000000)}, 1},
        {"tile_get_flip", {double(0x10000000)}, 0},
        {"tile_get_flip", {double(0x20000000)}, 1},
        {"tile_get_rotate", {double(0x40000000)}, 1},
        {"tile_get_rotate", {double(0x3FFFFFFF)}, 0},
    };
    for (const auto& c : cases) {
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(Real(a));
        // The first argument is printed too, since several rows share a function name.
        EXPECT_EQ(Num(c.name, args), c.expected) << c.name << " " << c.args[0];
    }
}

TEST_F(TileDataTest, TheGlobalMaskIsKeptUnsigned) {
    EXPECT_EQ(Num("tilemap_get_global_mask", {}), 2147483647.0);
    // Read as signed, this mask would come back as -1, the way the tile words above do.
    Num("tilemap_set_global_mask", {Real(4294967295.0)});
    EXPECT_EQ(Num("tilemap_get_global_mask", {}), 4294967295.0);
    LayerPoolsInit();  // setting the pools up restores it
    EXPECT_EQ(Num("tilemap_get_global_mask", {}), 2147483647.0);
}

TEST_F(TileDataTest, ResizingKeepsTheCommonRectangle) {
    CLayerTilemapElement tm;
    tm.m_width = 4;
    tm.m_height = 3;
    // 48 bytes hold the 4 x 3 cells of four bytes each.
    tm.m_pCells = static_cast<uint32_t*>(MM_ALLOC(48));
    tm.m_cellsOwned = true;
    for (uint32_t i = 0; i < 12; ++i) tm.m_pCells[i] = i + 1;
    Tilemap_Resize(&tm, 2, 3);
    // Cells are stored row by row, so narrowing from 4 to 2 columns has to move them: each row
    // keeps its first two, and 5 goes from index 4 to index 2.
    EXPECT_EQ(std::vector<uint32_t>(tm.m_pCells, tm.m_pCells + 6), (std::vector<uint32_t>{1, 2, 5, 6, 9, 10}));
    Tilemap_Resize(&tm, 4, 3);
    // Growing again does not bring the dropped cells back; the new columns are zero.
    EXPECT_EQ(std::vector<uint32_t>(tm.m_pCells, tm.m_pCells + 12),
              (std::vector<uint32_t>{1, 2, 0, 0, 5, 6, 0, 0, 9, 10, 0, 0}));
    // Each size below 1 becomes 1, so the first cell survives.
    Tilemap_Resize(&tm, 0, -4);
    EXPECT_EQ(tm.m_width, 1);
    EXPECT_EQ(tm.m_height, 1);
    EXPECT_EQ(tm.m_pCells[0], 1u);
    Tilemap_Resize(&tm, 0x7FFFFFFF, 0x7FFFFFFF);  // refused, not allocated
    // A refused size leaves the tilemap as it was.
    EXPECT_EQ(tm.m_width, 1);
    // Cells that lie in the game data are left there, never freed.
    uint32_t inData[2] = {7, 8};
    CLayerTilemapElement fromData;
    fromData.m_width = 2;
    fromData.m_height = 1;
    fromData.m_pCells = inData;
    Tilemap_Resize(&fromData, 1, 1);
    // Resizing gave the element an array of its own, which is why it can be freed below while
    // inData stays untouched.
    EXPECT_TRUE(fromData.m_cellsOwned);
    EXPECT_EQ(fromData.m_pCells[0], 7u);
    EXPECT_EQ(inData[1], 8u);
    MM_FREE(tm.m_pCells);
    MM_FREE(fromData.m_pCells);
}

TEST_F(TileDataTest, CreatingWithoutCellsAndWithNegativeSizes) {
    const double l = Num("layer_create", {Real(0)});
    // The last two arguments are width and height; a width of 0 leaves no cells whatever the
    // height is.
    const double tm = Num("layer_tilemap_create", {Real(l), Real(0), Real(0), Real(0), Real(0), Real(5)});
    auto* e = static_cast<CLayerTilemapElement*>(LayerFindElement(room, static_cast<int32_t>(tm)));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->m_pCells, nullptr);
    console.Clear();
    EXPECT_EQ(Num("tilemap_set", {Real(tm), Real(1), Real(0), Real(0)}), 0.0);
    // The height of 5 is dropped as well: the map reports itself as 0 by 0.
    EXPECT_NE(console.Text().find("tilemap_set() - tilemap is 0 by 0, not setting anything\n"), std::string::npos);
    // Without cells, writing only prints a message and returns 0, whereas reading raises an error
    // and returns -1.
    EXPECT_EQ(Num("tilemap_get", {Real(tm), Real(0), Real(0)}), -1.0);
    EXPECT_EQ(LastError(), "tilemap_get() - tilemap element corrupted");
    // The product of -3 and -7 is a positive 21, so the sizes have to be judged one by one and not
    // by their product.
    const double neg = Num("layer_tilemap_create", {Real(l), Real(0), Real(0), Real(0), Real(-3), Real(-7)});
    auto* n = static_cast<CLayerTilemapElement*>(LayerFindElement(room, static_cast<int32_t>(neg)));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->m_width, 0);
    EXPECT_EQ(n->m_pCells, nullptr);
    // 2^30 * 2^30 cells would wrap to 0 in 32 bits; the call has to fail with -1 rather than make
    // an empty map.
    EXPECT_EQ(Num("layer_tilemap_create", {Real(l), Real(0), Real(0), Real(0), Real(1 << 30), Real(1 << 30)}), -1.0);
    EXPECT_EQ(Num("tilemap_get_frame", {Real(987654)}), -1.0);
    EXPECT_NE(console.Text().find("tilemap_get_frame() - couldn't find specified tilemap\n"), std::string::npos);
}

using TilemapTest = TilemapDeviceTest;

TEST_F(TilemapTest, CellsAreCheckedAgainstTheTileSetAfterTheMasks) {
    CLayerTilemapElement* tm = Tilemap(2, 4, 3);  // "ten"
    const double id = tm->m_id;
    console.Clear();
    // Ten tiles give the indices 0 to 9, so 10 is the first one refused.
    EXPECT_EQ(Num("tilemap_set", {Real(id), Real(10), Real(0), Real(0)}), 0.0);
    EXPECT_NE(console.Text().find("tilemap_set() - tile index outside tile set size\n"), std::string::npos);
    // The mirror bit is left out of the comparison, which sees 9, but it is stored with the cell.
    EXPECT_EQ(Num("tilemap_set", {Real(id), Real(9 | 0x10000000), Real(0), Real(0)}), 1.0);
    EXPECT_EQ(tm->m_pCells[0], 0x10000009u);
    EXPECT_EQ(Num("tilemap_set", {Real(id), Real(1), Real(4), Real(0)}), 0.0);  // outside, silent
    // With this mask the index 10 is compared as 10 & 7 = 2 and passes.
    Num("tilemap_set_global_mask", {Real(7)});
    EXPECT_EQ(Num("tilemap_set", {Real(id), Real(10), Real(1), Real(0)}), 1.0);
    EXPECT_EQ(tm->m_pCells[1], 10u);  // stored unmasked
    // The default mask has to be back before the next call, or the mirror bit and index would be
    // cut down again.
    Num("tilemap_set_global_mask", {Real(0x7FFFFFFF)});
    EXPECT_EQ(Num("tilemap_set", {Real(id), Real(0x10000005), Real(1), Real(1)}), 1.0);
    EXPECT_EQ(Num("tilemap_get", {Real(id), Real(1), Real(1)}), 268435461.0);
    EXPECT_EQ(Num("tilemap_get", {Real(id), Real(-1), Real(0)}), -1.0);
    Num("tilemap_clear", {Real(id), Real(3)});
    // This is the last cell of the 4 x 3 map, so the clear reached the end of the array.
    EXPECT_EQ(Num("tilemap_get", {Real(id), Real(3), Real(2)}), 3.0);
    EXPECT_EQ(Num("tilemap_get_tile_width", {Real(id)}), 16.0);

    // A tile set without tile data accepts no word, not even the empty one.
    Num("tilemap_tileset", {Real(id), Real(3)});
    console.Clear();
    EXPECT_EQ(Num("tilemap_set", {Real(id), Real(0), Real(0), Real(0)}), 0.0);
    EXPECT_NE(console.Text().find("tile index outside tile set size"), std::string::npos);
    // A missing tile set is not tested.
    Num("tilemap_tileset", {Real(id), Real(50)});
    // With no tile set there is no count to compare with, so even this index is stored.
    EXPECT_EQ(Num("tilemap_set", {Real(id), Real(123456), Real(0), Real(0)}), 1.0);
    EXPECT_EQ(Num("tilemap_get_tile_width", {Real(id)}), -1.0);
    EXPECT_EQ(LastError(), "tilemap_get_tile_width() - could not find tileset for this map");
}

TEST_F(TilemapTest, PositionsBecomeCellsRelativeToTheTilemapAndItsLayer) {
    CLayerTilemapElement* tm = Tilemap(2, 4, 3);  // 16 x 16 tiles
    Num("tilemap_x", {Real(tm->m_id), Real(100)});
    // Together with the tilemap's x of 100 the origin is 150, so the map covers x from 150 up to
    // but not including 214, and y from 0 up to but not including 48.
    layer->m_xoffset = 50.0f;
    const double id = tm->m_id;
    const struct {
        double x, y, col, row;
    } cases[] = {
        {165, 0, 0, 0}, {166, 0, 1, 0}, {149.9, 0, -1, -1}, {150, 47.9, 0, 2},
        {150, 48, -1, -1}, {213.99, 0, 3, 0}, {214, 0, -1, -1}, {150, -0.1, -1, -1},
    };
    // A position outside on one axis gives -1 for both column and row. At 149.9 the offset is
    // -0.1, which plain truncation would turn into column 0.
    for (const auto& c : cases) {
        EXPECT_EQ(Num("tilemap_get_cell_x_at_pixel", {Real(id), Real(c.x), Real(c.y)}), c.col) << c.x << "," << c.y;
        EXPECT_EQ(Num("tilemap_get_cell_y_at_pixel", {Real(id), Real(c.x), Real(c.y)}), c.row) << c.x << "," << c.y;
    }
    // NaN fails every ordered comparison, so it must not slip through the bounds test into a cell.
    EXPECT_EQ(Num("tilemap_get_cell_x_at_pixel", {Real(id), Real(NAN), Real(0)}), -1.0);
    EXPECT_EQ(Num("tilemap_set_at_pixel", {Real(id), Real(4), Real(213.5), Real(47)}), 1.0);
    // 63.5 / 16 gives column 3 and 47 / 16 gives row 2, hence index 11.
    EXPECT_EQ(tm->m_pCells[2 * 4 + 3], 4u);
    EXPECT_EQ(Num("tilemap_get_at_pixel", {Real(id), Real(213.5), Real(47)}), 4.0);
    console.Clear();
    EXPECT_EQ(Num("tilemap_set_at_pixel", {Real(id), Real(11), Real(150), Real(0)}), 0.0);
    EXPECT_NE(console.Text().find("tilemap_set_at_pixel() - tile index outside tile set count\n"), std::string::npos);
    // The tile size comes from the tile set, so without one a position cannot be turned into a
    // cell.
    Num("tilemap_tileset", {Real(id), Real(77)});
    EXPECT_EQ(Num("tilemap_get_at_pixel", {Real(id), Real(150), Real(0)}), -1.0);
    EXPECT_EQ(LastError(), "tilemap_get_at_pixel() - could not find tileset for this map");
}

TEST_F(TilemapTest, SizeMaskAndFrameBuiltins) {
    CLayerTilemapElement* tm = Tilemap(0, 4, 3);
    const double id = tm->m_id;
    EXPECT_EQ(Num("tilemap_get_mask", {Real(id)}), 2147483647.0);
    // The tilemap's own mask is read back unsigned, like the global one.
    Num("tilemap_set_mask", {Real(id), Real(4294967295.0)});
    EXPECT_EQ(Num("tilemap_get_mask", {Real(id)}), 4294967295.0);
    Num("tilemap_set_width", {Real(id), Real(0)});
    // A width of 0 becomes 1, and the height is left alone.
    EXPECT_EQ(Num("tilemap_get_width", {Real(id)}), 1.0);
    EXPECT_EQ(Num("tilemap_get_height", {Real(id)}), 3.0);
    Num("tilemap_set_height", {Real(id), Real(5)});
    EXPECT_EQ(Num("tilemap_get_height", {Real(id)}), 5.0);
    EXPECT_EQ(Num("tilemap_get_frame", {Real(id)}), 0.0);
    EXPECT_EQ(Num("layer_tilemap_get_id", {Real(layer->m_id)}), -1.0);  // made at run time: no name
    EXPECT_EQ(Num("layer_tilemap_exists", {Real(layer->m_id), Real(id)}), 1.0);
    // From here on only the copied id is used, not tm.
    Num("layer_tilemap_destroy", {Real(id)});
    EXPECT_EQ(Num("layer_tilemap_exists", {Real(layer->m_id), Real(id)}), 0.0);
    EXPECT_EQ(Num("tilemap_get_width", {Real(id)}), -1.0);
}

// The animation step divides by the frame time and the frames per tile; a
// tile set without tile data has neither and leaves the frame alone.
TEST_F(TilemapTest, AnimationStepsWrapAndNeverDivideByZero) {
    CLayerTilemapElement* tm = Tilemap(1, 1, 1);  // 4 frames, 0.5 s each
    std::vector<float> frames;
    for (int i = 0; i < 5; ++i) {
        // At 2 steps a second and 0.5 s a frame, each call advances 1 / (2 * 0.5) = 1 frame.
        Tilemap_AdvanceFrame(tm, 2.0);
        frames.push_back(tm->m_frame);
    }
    // Frame 4 wraps to 0. The steps are whole numbers, so the floats can be compared exactly.
    EXPECT_EQ(frames, (std::vector<float>{1, 2, 3, 0, 1}));
    // A rate of zero must leave the frame where it is, at 1, instead of making it infinite or NaN.
    Tilemap_AdvanceFrame(tm, 0.0);
    EXPECT_EQ(tm->m_frame, 1.0f);
    tm->m_tileSet = 3;  // no tile data: no frames, no frame time
    Tilemap_AdvanceFrame(tm, 30.0);
    EXPECT_EQ(tm->m_frame, 1.0f);
    tm->m_tileSet = 99;  // missing
    Tilemap_AdvanceFrame(tm, 30.0);
    EXPECT_EQ(tm->m_frame, 1.0f);
}
