// The offscreen device with tile sets loaded from a BGND chunk, and a current
// room in camera-and-layer mode for the tilemap built-ins.
#pragma once
#include "room/layer_test_support.h"
#include "room/layers/tilemap_draw.h"
#include "sprite/sprite_test_fixture.h"

namespace layer_test {

// Tile sets, by background index:
//  0 "quads": 8 x 8 tiles, 2 columns, image tiles 1 (red top-left quarter on
//    blue), 2 (green), 3 (white); tiles 1..3 show image tiles 1..3.
//  1 "anim": the same image, 4 frames a tile, 6 tiles: tile 5 frame 3 shows
//    white, tile 4 frame 3 green, tile 3 frame 0 nothing, everything else
//    image tile 1.
//  2 "ten": 16 x 16 tiles, 10 tiles.
//  3 "plain": a background without tile data.
//  4 "half": "quads" on a page that holds it at half size.
//  5 "trimmed": the same, trimmed to its top half on the page.
class TilemapDeviceTest : public SpriteDeviceTest {
protected:
    static constexpr uint32_t kQuadRed = 0xFF0000FFu;
    static constexpr uint32_t kQuadBlue = 0xFFFF0000u;

    void SetUp() override {
        SpriteDeviceTest::SetUp();
        // Again after a test that freed the function table.
        int id;
        if (!Function_Find("layer_create", &id)) InitLayerFunctions();
        savedMode = g_NewRuntime;
        g_NewRuntime = true;
        savedNoErrors = g_SwitchNoErrors;
        g_SwitchNoErrors = true;
        LayerPoolsInit();
        LayerSetTargetRoomIndex(-1);

        datafile::GameDataWriter w;
        w.header().runtimeMajor = 2;  // tile-set data is read from newer data
        std::vector<uint32_t> px(16 * 16, kQuadBlue);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                uint32_t& p = px[static_cast<size_t>(y) * 16 + x];
                if (y >= 8) p = x < 8 ? kGreen : kWhite;
                else if (x < 8) p = kBlack;
                else if (x < 12 && y < 4) p = kQuadRed;
            }
        const int page = w.addImage(16, 16, px);
        datafile::GameBackground b;
        b.name = "quads";
        b.pageEntry = page;
        b.tilesetVersion = 2;
        b.tileWidth = b.tileHeight = 8;
        b.columns = 2;
        b.framesPerTile = 1;
        b.tileCount = 4;
        b.frameTime = 1000000;
        b.tileIds = {0, 1, 2, 3};
        w.addBackground(b);
        b.name = "anim";
        b.framesPerTile = 4;
        b.tileCount = 6;
        b.frameTime = 500000;
        b.tileIds.assign(24, 1);
        b.tileIds[5 * 4 + 3] = 3;
        b.tileIds[4 * 4 + 3] = 2;
        b.tileIds[3 * 4 + 0] = 0;  // tile 3 shows nothing in frame 0
        w.addBackground(b);
        b.name = "ten";
        b.tileWidth = b.tileHeight = 16;
        b.columns = 1;
        b.framesPerTile = 1;
        b.tileCount = 10;
        b.tileIds.assign(10, 1);
        w.addBackground(b);
        datafile::GameBackground plain;
        plain.name = "plain";
        plain.pageEntry = page;
        w.addBackground(plain);
        // "half": the quads image held at half size on its page (8 x 8
        // texels), and "trimmed": its top half only, the rest trimmed away.
        std::vector<uint32_t> small(8 * 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) small[static_cast<size_t>(y) * 8 + x] = px[static_cast<size_t>(2 * y) * 16 + 2 * x];
        datafile::GamePageEntry half;
        half.width = half.height = 8;
        half.cropWidth = half.cropHeight = 16;
        half.originalWidth = half.originalHeight = 16;
        half.texture = static_cast<int16_t>(w.addTexture(8, 8, small));
        datafile::GameBackground h = plain;
        h.name = "half";
        h.pageEntry = w.addPageEntry(half);
        h.tilesetVersion = 2;
        h.tileWidth = h.tileHeight = 8;
        h.columns = 2;
        h.framesPerTile = 1;
        h.tileCount = 4;
        h.frameTime = 1000000;
        h.tileIds = {0, 1, 2, 3};
        w.addBackground(h);
        datafile::GamePageEntry top = half;
        top.width = 8;
        top.height = 4;
        top.cropHeight = 8;
        h.name = "trimmed";
        h.pageEntry = w.addPageEntry(top);
        w.addBackground(h);
        ASSERT_TRUE(Load(w)) << log;
        ASSERT_TRUE(Background_Exists(3));

        room = new CRoom();
        Room_SetCurrent(room, 0);
        layer = LayerCreate(room, 0, "Tiles");
        Tilemap_SetDrawArea(0, 0, kWidth, kHeight);
        DrawClear(kBlack);
    }
    void TearDown() override {
        Room_SetCurrent(nullptr, -1);
        delete room;
        Tilemap_SetGlobalMask(TileDefault_Mask);
        g_ErrorAborted = false;
        Error_SetLastTextRef(nullptr);
        g_SwitchNoErrors = savedNoErrors;
        g_NewRuntime = savedMode;
        SpriteDeviceTest::TearDown();
    }

    // A tilemap element on the test layer, with owned empty cells.
    CLayerTilemapElement* Tilemap(int32_t tileSet, int32_t w, int32_t h) {
        RValue r = Call("layer_tilemap_create",
                        {Real(layer->m_id), Real(0), Real(0), Real(tileSet), Real(w), Real(h)});
        const int32_t id = static_cast<int32_t>(r.val);
        return static_cast<CLayerTilemapElement*>(LayerFindElement(room, id));
    }

    static std::string LastError() {
        std::string text = Error_GetLastText();
        g_ErrorAborted = false;
        Error_SetLastTextRef(nullptr);
        return text;
    }

    CRoom* room = nullptr;
    CLayer* layer = nullptr;
    bool savedMode = false;
    bool savedNoErrors = false;
    Capture console;
};

}  // namespace layer_test
