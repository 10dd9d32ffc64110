// The layer section of ROOM: building stored layers, copying them into a live
// room, damaged sections, and layers in saved games.
#include <cstring>

#include "datafile/game_data_writer.h"
#include "value/buffer/buffer.h"
#include "room/layer_test_support.h"
#include "room/layers/layer_data.h"
#include "room/room_table.h"
#include "foundation/data_bytes.h"

using namespace layer_test;

namespace {

// A little-endian block built word by word; offset 0 is never a record.
struct Block {
    std::vector<uint8_t> b = std::vector<uint8_t>(8, 0);

    uint32_t Here() const { return static_cast<uint32_t>(b.size()); }
    uint32_t U32(uint32_t v) {
        const uint32_t at = Here();
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return at;
    }
    uint32_t I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    uint32_t F32(float f) {
        uint32_t v;
        memcpy(&v, &f, 4);
        return U32(v);
    }
    uint32_t Str(const char* s) {
        const uint32_t at = Here();
        b.insert(b.end(), s, s + strlen(s) + 1);
        while (b.size() % 4 != 0) b.push_back(0);
        return at;
    }
    void Set(uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    // Layer head: name, id, type, depth, offsets, speeds, visible.
    uint32_t Head(uint32_t name, int32_t id, int32_t type, int32_t depth) {
        const uint32_t at = U32(name);
        I32(id);
        I32(type);
        I32(depth);
        F32(1.5f);
        F32(2.5f);
        F32(0.25f);
        F32(-0.5f);
        I32(1);
        return at;
    }
};

// A section with one layer of each kind; `where` records where the parts are.
struct Sample {
    Block blk;
    uint32_t section = 0;
    uint32_t layerAt[5] = {};
    uint32_t tileList = 0, spriteList = 0, spriteEntry = 0, tilemapAt = 0, nameBg = 0;
};

Sample MakeSample() {
    Sample s;
    Block& k = s.blk;
    s.nameBg = k.Str("Backdrop");
    const uint32_t nameTiles = k.Str("Assets");
    const uint32_t nameMap = k.Str("Ground");
    const uint32_t nameSprite = k.Str("Torch");

    // Background layer.
    s.layerAt[0] = k.Head(s.nameBg, 10, 1, 300);
    k.I32(1);
    k.I32(1);
    k.I32(4);
    k.I32(1);
    k.I32(0);
    k.I32(0);
    k.U32(0x80112233);
    k.F32(2.0f);
    k.F32(0.5f);
    k.I32(1);
    // Instances layer.
    s.layerAt[1] = k.Head(0, 11, 2, 0);
    k.I32(2);
    k.I32(100001);
    k.I32(100002);
    // Assets layer: tiles A (x 1), B (x 2); sprites C, D.
    s.layerAt[2] = k.Head(nameTiles, 12, 3, -10);
    const uint32_t lists = k.U32(0);
    k.U32(0);
    uint32_t tileEntries[2], spriteEntries[2];
    for (int t = 0; t < 2; ++t) {
        tileEntries[t] = k.I32(t + 1);
        for (int32_t v : {20, 3, 4, 8, 16, 16, 99, 77}) k.I32(v);
        k.F32(1.0f);
        k.F32(2.0f);
        k.U32(0xFF0000FF);
    }
    for (int t = 0; t < 2; ++t) {
        spriteEntries[t] = k.U32(t == 0 ? nameSprite : 0);
        k.I32(5);
        k.I32(30 + t);
        k.I32(40);
        k.F32(1.0f);
        k.F32(1.0f);
        k.U32(0x40FFFFFF);
        k.F32(2.0f);
        k.I32(1);
        k.F32(3.0f);
        k.F32(45.0f);
    }
    s.tileList = k.U32(2);
    k.U32(tileEntries[0]);
    k.U32(tileEntries[1]);
    s.spriteList = k.U32(2);
    k.U32(spriteEntries[0]);
    k.U32(spriteEntries[1]);
    s.spriteEntry = spriteEntries[1];
    k.Set(lists, s.tileList);
    k.Set(lists + 4, s.spriteList);
    // Tilemap layer, 3 x 2.
    s.layerAt[3] = k.Head(nameMap, 13, 4, 100);
    k.I32(0);
    k.I32(3);
    k.I32(2);
    for (uint32_t c = 1; c <= 6; ++c) k.U32(c);
    s.tilemapAt = s.layerAt[3];
    // A layer of an unknown type.
    s.layerAt[4] = k.Head(0, 14, 5, 50);

    s.section = k.U32(5);
    for (uint32_t at : s.layerAt) k.U32(at);
    return s;
}

CLayer* ById(CRoom* r, int32_t id) { return LayerFind(r, id); }

}  // namespace

using LayerDataTest = LayerTest;

TEST_F(LayerDataTest, BuildsEveryKindOfLayerFromTheSection) {
    Sample s = MakeSample();
    CRoom stored;
    ASSERT_TRUE(LayerBuildFromData(&stored, s.blk.b.data(), s.blk.b.size(), s.section)) << console.Text();
    EXPECT_EQ(Depths(&stored), (std::vector<int32_t>{-10, 0, 50, 100, 300}));

    CLayer* bg = ById(&stored, 10);
    ASSERT_NE(bg, nullptr);
    EXPECT_STREQ(bg->m_pName, "Backdrop");
    EXPECT_FLOAT_EQ(bg->m_xoffset, 1.5f);
    EXPECT_FLOAT_EQ(bg->m_vspeed, -0.5f);
    EXPECT_EQ(bg->m_beginScript, -1);
    EXPECT_FALSE(bg->m_dynamic);
    ASSERT_EQ(bg->m_elementCount, 1);
    auto* be = static_cast<CLayerBackgroundElement*>(bg->m_pFront);
    EXPECT_EQ(be->m_type, eLayerElementType_Background);
    EXPECT_EQ(be->m_pName, bg->m_pName);
    EXPECT_EQ(be->m_pBackground->sprite, 4);
    EXPECT_TRUE(be->m_pBackground->htiled);
    EXPECT_EQ(be->m_pBackground->blend, 0x112233);
    EXPECT_FLOAT_EQ(be->m_pBackground->alpha, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(be->m_pBackground->xscale, 1.0f);
    EXPECT_EQ(be->m_pBackground->speedType, 1);
    EXPECT_FALSE(be->m_bSetUp);

    EXPECT_EQ(LayerOfInstanceId(&stored, 100002), 11);
    EXPECT_EQ(ById(&stored, 11)->m_elementCount, 2);

    auto* tm = static_cast<CLayerTilemapElement*>(ById(&stored, 13)->m_pFront);
    ASSERT_EQ(tm->m_type, eLayerElementType_Tilemap);
    EXPECT_EQ(tm->m_width, 3);
    EXPECT_EQ(tm->m_pCells[5], 6u);
    EXPECT_EQ(tm->m_mask, 0x7FFFFFFFu);
    EXPECT_STREQ(tm->m_pName, "Ground");

    CLayer* unknown = ById(&stored, 14);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->m_elementCount, 0);
    EXPECT_EQ(unknown->m_depth, 50);

    // Run-time layer ids continue above the largest one read.
    EXPECT_GT(LayerCreate(nullptr, 0, nullptr)->m_id, 14);
}

TEST_F(LayerDataTest, TheLiveCopyDrawsAssetsInFileOrderAndOwnsItsCells) {
    Sample s = MakeSample();
    CRoom stored;
    ASSERT_TRUE(LayerBuildFromData(&stored, s.blk.b.data(), s.blk.b.size(), s.section));
    CLayer* storedAssets = ById(&stored, 12);
    LayerCopyRoom(room, &stored);

    CLayer* assets = ById(room, 12);
    ASSERT_NE(assets, nullptr);
    std::vector<std::pair<int32_t, float>> order;  // kind, x
    for (CLayerElementBase* e = assets->m_pFront; e != nullptr; e = e->m_pNext) {
        const float x = e->m_type == eLayerElementType_Tile ? static_cast<CLayerTileElement*>(e)->m_x
                                                             : static_cast<CLayerSpriteElement*>(e)->m_x;
        order.push_back({e->m_type, x});
    }
    const std::vector<std::pair<int32_t, float>> expected = {
        {eLayerElementType_Tile, 1.0f}, {eLayerElementType_Tile, 2.0f},
        {eLayerElementType_Sprite, 30.0f}, {eLayerElementType_Sprite, 31.0f}};
    EXPECT_EQ(order, expected);
    // Stored lists run the other way; ids are kept by the copy.
    EXPECT_EQ(storedAssets->m_pBack->m_id, assets->m_pFront->m_id);
    auto* tile = static_cast<CLayerTileElement*>(assets->m_pFront);
    EXPECT_TRUE(tile->m_visible);
    EXPECT_EQ(tile->m_blend, 0x0000FF);
    EXPECT_FLOAT_EQ(tile->m_alpha, 1.0f);
    EXPECT_EQ(tile->m_left, 4);
    auto* torch = static_cast<CLayerSpriteElement*>(assets->m_pFront->m_pNext->m_pNext);
    EXPECT_STREQ(torch->m_pName, "Torch");
    EXPECT_FLOAT_EQ(torch->m_alpha, 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(torch->m_angle, 45.0f);

    auto* liveMap = static_cast<CLayerTilemapElement*>(ById(room, 13)->m_pFront);
    auto* storedMap = static_cast<CLayerTilemapElement*>(ById(&stored, 13)->m_pFront);
    ASSERT_NE(liveMap->m_pCells, storedMap->m_pCells);
    liveMap->m_pCells[0] = 42;
    EXPECT_EQ(storedMap->m_pCells[0], 1u);
    EXPECT_EQ(LayerFindElement(room, liveMap->m_id), liveMap);
    EXPECT_EQ(room->m_layers.m_instanceMap.Find(100001)->m_pInstance, nullptr);

    // A layer made automatic in the stored room is not automatic in its copy.
    ById(&stored, 14)->m_dynamic = true;
    LayerCopyRoom(room, &stored);
    EXPECT_FALSE(ById(room, 14)->m_dynamic);
}

TEST_F(LayerDataTest, CellsOffTheWordGridAreCopiedOut) {
    Sample s = MakeSample();
    // The same block one byte past a word boundary: every cell is misaligned.
    std::vector<uint8_t> raw(1);
    raw.insert(raw.end(), s.blk.b.begin(), s.blk.b.end());
    CRoom stored;
    ASSERT_TRUE(LayerBuildFromData(&stored, raw.data() + 1, s.blk.b.size(), s.section)) << console.Text();
    auto* tm = static_cast<CLayerTilemapElement*>(ById(&stored, 13)->m_pFront);
    EXPECT_TRUE(tm->m_cellsOwned);
    EXPECT_EQ(tm->m_pCells[2], 3u);
    // Aligned, the cells are used where they lie.
    CRoom inPlace;
    ASSERT_TRUE(LayerBuildFromData(&inPlace, s.blk.b.data(), s.blk.b.size(), s.section));
    auto* tm2 = static_cast<CLayerTilemapElement*>(ById(&inPlace, 13)->m_pFront);
    EXPECT_FALSE(tm2->m_cellsOwned);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(tm2->m_pCells), s.blk.b.data() + s.tilemapAt + 48);
}

// Every count and offset of the section is checked against the block; a
// damaged section leaves the room without layers.
TEST_F(LayerDataTest, DamagedSectionsAreRefusedWithoutPartialLayers) {
    struct Case {
        const char* what;
        void (*damage)(Sample&);
        bool truncate;  // cut the block right after the section's count
    };
    const Case cases[] = {
        {"layer count beyond the block", [](Sample& s) { s.blk.Set(s.section, 1000000); }, false},
        {"layer offset past the end", [](Sample& s) { s.blk.Set(s.section + 4, 0xFFFFFFF0u); }, false},
        {"layer offset zero", [](Sample& s) { s.blk.Set(s.section + 8, 0); }, false},
        {"layer name outside", [](Sample& s) { s.blk.Set(s.layerAt[0], 0xFFFFFFF0u); }, false},
        {"instance count beyond the block", [](Sample& s) { s.blk.Set(s.layerAt[1] + 36, 0x40000000u); }, false},
        {"tile list outside", [](Sample& s) { s.blk.Set(s.layerAt[2] + 36, 0xFFFFFFF0u); }, false},
        {"tile list count too large", [](Sample& s) { s.blk.Set(s.tileList, 0x3FFFFFFFu); }, false},
        {"sprite entry outside", [](Sample& s) { s.blk.Set(s.spriteList + 8, s.blk.Here() - 8); }, false},
        {"sprite name outside", [](Sample& s) { s.blk.Set(s.spriteEntry, 0x7FFFFFFFu); }, false},
        {"tilemap larger than the block", [](Sample& s) { s.blk.Set(s.tilemapAt + 44, 0x7FFFFFFF); }, false},
        {"tilemap size overflowing", [](Sample& s) {
             s.blk.Set(s.tilemapAt + 40, 0x7FFFFFFF);
             s.blk.Set(s.tilemapAt + 44, 0x7FFFFFFF);
         }, false},
        {"tilemap negative width", [](Sample& s) { s.blk.Set(s.tilemapAt + 40, 0xFFFFFFFFu); }, false},
        {"section cut after its count", [](Sample&) {}, true},
    };
    for (const Case& c : cases) {
        Sample s = MakeSample();
        c.damage(s);
        if (c.truncate) s.blk.b.resize(s.section + 4);
        CRoom stored;
        console.Clear();
        EXPECT_FALSE(LayerBuildFromData(&stored, s.blk.b.data(), s.blk.b.size(), s.section)) << c.what;
        EXPECT_EQ(stored.m_layers.m_count, 0) << c.what;
        EXPECT_EQ(stored.m_layers.m_elementMap.m_count, 0) << c.what;
        EXPECT_NE(console.Text().find("Bad ROOM chunk"), std::string::npos) << c.what;
    }
    // The section offset itself.
    Sample s = MakeSample();
    CRoom stored;
    EXPECT_FALSE(LayerBuildFromData(&stored, s.blk.b.data(), s.blk.b.size(), s.blk.b.size() - 2));
    EXPECT_TRUE(LayerBuildFromData(&stored, s.blk.b.data(), s.blk.b.size(), 0));
    EXPECT_EQ(stored.m_layers.m_count, 0);
}

TEST_F(LayerDataTest, TheDataWriterAndTheRoomReaderAgree) {
    datafile::GameDataWriter w;
    w.header().runtimeMajor = 2;
    datafile::GameRoom r;
    r.name = "room0";
    r.format = 2;
    datafile::RoomLayer bg;
    bg.name = "Sky";
    bg.id = 3;
    bg.type = 1;
    bg.depth = 200;
    bg.bgSprite = 2;
    bg.bgColour = 0xFF00FF00;
    datafile::RoomLayer map;
    map.name = "Map";
    map.id = 4;
    map.type = 4;
    map.depth = 10;
    map.tileSet = 1;
    map.tilemapWidth = 2;
    map.tilemapHeight = 2;
    map.cells = {1, 0x10000002, 3, 4};
    datafile::RoomLayer assets;
    assets.id = 5;
    assets.type = 3;
    assets.tiles.resize(1);
    assets.sprites.resize(1);
    assets.sprites[0].name = "Lamp";
    r.layers = {bg, map, assets};
    w.addRoom(r);
    std::vector<uint8_t> file = w.build();

    uint64_t at = 8;
    ChunkView chunk{};
    bool found = false;
    while (Container_NextChunk(file.data(), file.size(), &at, &chunk) == ChunkStep::Chunk) {
        if (chunk.id == ChunkId("ROOM")) {
            found = true;
            break;
        }
    }
    ASSERT_TRUE(found);
    Room_Init();
    ASSERT_TRUE(Room_Load(file.data() + chunk.payload, chunk.size, file.data(), file.size())) << console.Text();
    CRoom* stored = Room_Data(0);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(Depths(stored), (std::vector<int32_t>{0, 10, 200}));
    auto* tm = static_cast<CLayerTilemapElement*>(LayerFind(stored, 4)->m_pFront);
    EXPECT_EQ(tm->m_pCells[1], 0x10000002u);
    auto* b = static_cast<CLayerBackgroundElement*>(LayerFind(stored, 3)->m_pFront);
    EXPECT_EQ(b->m_pBackground->blend, 0x00FF00);
    EXPECT_EQ(LayerFind(stored, 5)->m_elementCount, 2);
    EXPECT_STREQ(static_cast<CLayerSpriteElement*>(LayerFind(stored, 5)->m_pFront)->m_pName, "Lamp");

    // Entering the room copies the stored layers into the live one.
    CRoom live;
    live.BuildFrom(stored, true, false);
    EXPECT_EQ(Depths(&live), (std::vector<int32_t>{0, 10, 200}));
    Room_Free();
}

TEST_F(LayerDataTest, SavedLayersRoundTripWithNewElementIds) {
    CLayer* layer = LayerCreate(room, 7, "Saved");
    layer->m_xoffset = 3.0f;
    layer->m_hspeed = -1.0f;
    layer->m_visible = false;
    layer->m_dynamic = true;
    layer->m_endScript = 7;
    layer->m_shaderID = 2;

    CLayerBackgroundElement* bg = LayerNewBackgroundElement();
    LayerBackgroundDefaults(bg->m_pBackground);
    bg->m_pBackground->sprite = 9;
    bg->m_pBackground->blend = 0x123456;
    bg->m_pBackground->stretch = true;
    const int32_t bgId = LayerAddElement(room, layer, bg, true);
    for (int i = 0; i < 2; ++i) {
        CLayerTileElement* t = LayerNewTileElement();
        t->m_visible = true;
        t->m_sprite = 20 + i;
        t->m_blend = -1;
        t->m_left = 8;
        t->m_top = 16;
        LayerAddElement(room, layer, t, true);
    }
    CLayerSpriteElement* sp = LayerNewSpriteElement();
    sp->m_sprite = 30;
    sp->m_angle = 90.0f;
    sp->m_imageIndex = 4.0f;  // not saved
    LayerAddElement(room, layer, sp, true);
    CLayerTilemapElement* tm = LayerNewTilemapElement();
    tm->m_tileSet = 1;
    tm->m_width = 2;
    tm->m_height = 1;
    tm->m_pCells = static_cast<uint32_t*>(MM_ALLOC(8));
    tm->m_cellsOwned = true;
    tm->m_pCells[0] = 0x40000005;
    tm->m_pCells[1] = 0xFFFFFFFF;
    tm->m_mask = 0x1234;
    LayerAddElement(room, layer, tm, true);
    CInstance* inst = NewInstance(100001);
    LayerAddInstance(room, layer, inst);  // instance elements are not saved

    IBuffer buffer;
    LayerWriteSaved(layer, &buffer);
    buffer.Seek(eBuffer_SeekStart, 0);

    CRoom restored;
    ASSERT_TRUE(LayerReadSaved(&restored, &buffer));
    CLayer* back = restored.m_layers.m_pFirst;
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_id, layer->m_id);
    EXPECT_STREQ(back->m_pName, "Saved");
    EXPECT_EQ(back->m_depth, 7);
    EXPECT_FLOAT_EQ(back->m_xoffset, 3.0f);
    EXPECT_FLOAT_EQ(back->m_hspeed, -1.0f);
    EXPECT_FALSE(back->m_visible);
    EXPECT_TRUE(back->m_dynamic);
    EXPECT_EQ(back->m_beginScript, -1);
    EXPECT_EQ(back->m_endScript, 7);
    EXPECT_EQ(back->m_shaderID, 2);
    EXPECT_NE(LayerScriptInstance(), nullptr);

    // From the front: tiles, sprites, tilemaps, backgrounds, each group reversed.
    std::vector<int32_t> kinds;
    for (CLayerElementBase* e = back->m_pFront; e != nullptr; e = e->m_pNext) kinds.push_back(e->m_type);
    EXPECT_EQ(kinds, (std::vector<int32_t>{eLayerElementType_Tile, eLayerElementType_Tile, eLayerElementType_Sprite,
                                           eLayerElementType_Tilemap, eLayerElementType_Background}));
    auto* t0 = static_cast<CLayerTileElement*>(back->m_pFront);
    EXPECT_EQ(t0->m_sprite, 20);  // saved after 21, so restored in front of it
    EXPECT_EQ(t0->m_blend, -1);
    EXPECT_EQ(t0->m_top, 16);
    auto* s0 = static_cast<CLayerSpriteElement*>(back->m_pFront->m_pNext->m_pNext);
    EXPECT_EQ(s0->m_sprite, 30);
    EXPECT_FLOAT_EQ(s0->m_angle, 90.0f);
    EXPECT_FLOAT_EQ(s0->m_imageIndex, 0.0f);
    auto* m0 = static_cast<CLayerTilemapElement*>(s0->m_pNext);
    EXPECT_EQ(m0->m_pCells[0], 0x40000005u);
    EXPECT_EQ(m0->m_pCells[1], 0xFFFFFFFFu);
    EXPECT_EQ(m0->m_mask, 0x1234u);
    auto* b0 = static_cast<CLayerBackgroundElement*>(m0->m_pNext);
    EXPECT_EQ(b0->m_pBackground->sprite, 9);
    EXPECT_EQ(b0->m_pBackground->blend, 0x123456);
    EXPECT_TRUE(b0->m_pBackground->stretch);
    EXPECT_GT(b0->m_id, bgId);
    EXPECT_EQ(LayerFindElement(&restored, b0->m_id), b0);
    EXPECT_EQ(buffer.m_Position, buffer.m_UsedSize);
}

TEST_F(LayerDataTest, ShortOrDamagedSavedLayersAreRefused) {
    CLayer* layer = LayerCreate(room, 1, nullptr);
    CLayerTilemapElement* tm = LayerNewTilemapElement();
    tm->m_width = tm->m_height = 4;
    tm->m_pCells = static_cast<uint32_t*>(MM_ALLOC_CLEAR(64));
    tm->m_cellsOwned = true;
    LayerAddElement(room, layer, tm, true);
    IBuffer full;
    LayerWriteSaved(layer, &full);
    const int32_t size = full.m_UsedSize;

    // Every shorter prefix is refused without reading past what was written.
    for (int32_t cut = 0; cut < size; cut += 3) {
        IBuffer part(full.m_pData, cut, eBuffer_Fixed, 1, false);
        CRoom r;
        EXPECT_FALSE(LayerReadSaved(&r, &part)) << cut;
    }
    // A tilemap whose size claims more cells than the buffer holds.
    IBuffer damaged(full.m_pData, size, eBuffer_Fixed, 1, false);
    std::vector<uint8_t> copy(full.m_pData, full.m_pData + size);
    // Width and height follow: id, name (empty string: 1 byte), depth, 4 floats,
    // 5 words, background count, tilemap count, tile set, name (1 byte), x, y.
    const int32_t widthAt = 4 + 1 + 4 + 16 + 20 + 4 + 4 + 4 + 1 + 8;
    StoreU32(copy.data() + widthAt, 0x7FFFFFFF);
    IBuffer big(copy.data(), size, eBuffer_Fixed, 1, false);
    CRoom r;
    EXPECT_FALSE(LayerReadSaved(&r, &big));
    StoreU32(copy.data() + widthAt, 0xFFFFFFFF);  // negative
    IBuffer neg(copy.data(), size, eBuffer_Fixed, 1, false);
    CRoom r2;
    EXPECT_FALSE(LayerReadSaved(&r2, &neg));
}

// The room reader passes the layer section's offset on and refuses the room
// when the section is damaged.
TEST_F(LayerDataTest, TheRoomReaderRefusesARoomWithADamagedLayerSection) {
    datafile::GameDataWriter w;
    datafile::GameRoom r;
    r.name = "room0";
    r.format = 2;
    datafile::RoomLayer map;
    map.id = 4;
    map.type = 4;
    map.tilemapWidth = 2;
    map.tilemapHeight = 1;
    map.cells = {1, 2};
    r.layers = {map};
    w.addRoom(r);
    std::vector<uint8_t> file = w.build();
    uint64_t at = 8;
    ChunkView chunk{};
    while (Container_NextChunk(file.data(), file.size(), &at, &chunk) == ChunkStep::Chunk && chunk.id != ChunkId("ROOM")) {
    }
    ASSERT_EQ(chunk.id, ChunkId("ROOM"));
    const uint32_t entry = LoadU32(file.data() + chunk.payload + 4);
    const uint32_t section = LoadU32(file.data() + entry + 88);
    const uint32_t layerAt = LoadU32(file.data() + section + 4);
    StoreU32(file.data() + layerAt + 44, 0x01000000);  // rows far beyond the file
    Room_Init();
    console.Clear();
    EXPECT_FALSE(Room_Load(file.data() + chunk.payload, chunk.size, file.data(), file.size()));
    EXPECT_NE(console.Text().find("Bad ROOM chunk"), std::string::npos);
    Room_Free();
}
