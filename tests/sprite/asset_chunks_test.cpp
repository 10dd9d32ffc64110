// The SPRT, BGND, FONT, TPAG and TXTR readers on files from the writer, and on
// the same files with a count or offset bent to point past the file.
#include <algorithm>
#include <map>
#include <string>

#include "foundation/data_bytes.h"
#include "graphics/window_module.h"
#include "sprite/sprite_test_fixture.h"

namespace {

// The payload offset of a chunk in a built file.
uint32_t ChunkPayload(const std::vector<uint8_t>& b, const char* id) {
    for (size_t at = 8; at + 8 <= b.size();) {
        const uint32_t size = LoadU32(&b[at + 4]);
        if (memcmp(&b[at], id, 4) == 0) return static_cast<uint32_t>(at + 8);
        at += 8 + size;
    }
    return 0;
}

}  // namespace

class AssetChunkTest : public SpriteDeviceTest {
protected:
    // A file with one sprite of two frames, one background and the font of a TrueType file.
    datafile::GameDataWriter& Standard() {
        datafile::GameSprite s;
        s.name = "spr_a";
        s.width = s.height = 4;
        s.frames = {w.addImage(4, 4, Fill(4, 4, kRed)), w.addImage(4, 4, Fill(4, 4, kGreen))};
        s.masks = {std::vector<uint8_t>(16, 1), std::vector<uint8_t>(16, 0)};
        w.addSprite(s);
        datafile::GameBackground b;
        b.name = "bg_a";
        b.pageEntry = s.frames[0];
        w.addBackground(b);
        w.addFont(w.renderTrueTypeFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "fnt_a", 10, 65, 70));
        return w;
    }
    // Loads the standard file with the word at (chunk payload + offset) replaced.
    bool LoadBent(const char* chunk, uint32_t offset, uint32_t value) {
        Standard();
        std::vector<uint8_t> b = w.build();
        const uint32_t at = ChunkPayload(b, chunk);
        EXPECT_NE(at, 0u) << chunk;
        StoreU32(&b[at + offset], value);
        bytes = b;
        ConsoleCapture quiet;
        if (!HeaderScan(bytes.data(), bytes.size())) return false;
        const bool ok = LoadGameDataChunks(bytes.data(), bytes.size());
        log = quiet.Text();
        return ok;
    }
    uint32_t EntryOffset(const char* chunk, int index) {
        std::vector<uint8_t> b = w.build();
        return LoadU32(&b[ChunkPayload(b, chunk) + 4 + 4 * index]);
    }
    datafile::GameDataWriter w;
};

TEST_F(AssetChunkTest, StandardFileLoads) {
    ASSERT_TRUE(Load(Standard())) << log;
    EXPECT_EQ(Sprite_Count(), 1);
    EXPECT_EQ(Sprite_Find("spr_a"), 0);
    EXPECT_EQ(std::string(Sprite_GetName(0)), "spr_a");
    EXPECT_EQ(Sprite_Data(0)->m_numb, 2);
    EXPECT_EQ(Background_Find("bg_a"), 0);
    EXPECT_EQ(Background_Data(0)->GetWidth(), 4);
    EXPECT_EQ(Font_Find("fnt_a"), 0);
    EXPECT_EQ(Font_Data(0)->m_glyphCount, 6);
    EXPECT_GT(Font_Data(0)->GetLineHeight(), 10);
    // TXTR rewrote the page fields to texture ids.
    EXPECT_TRUE(TexturePageEntryValid(Sprite_Data(0)->m_ppTPE[1]));
}

TEST_F(AssetChunkTest, CountsAndOffsetsPastTheFileAreRefused) {
    struct Case {
        const char* chunk;
        uint32_t offset;
        uint32_t value;
        const char* what;
    };
    const Case cases[] = {
        {"SPRT", 0, 0x40000000u, "slot count"},
        {"SPRT", 4, 0xFFFFFFF0u, "entry offset"},
        {"BGND", 0, 1000000u, "slot count"},
        {"BGND", 4, 0x7FFFFFFFu, "entry offset"},
        {"FONT", 0, 0x20000000u, "slot count"},
        {"FONT", 4, 0xFFFFFFFFu, "entry offset"},
        {"TPAG", 0, 0x30000000u, "page count"},
        {"TPAG", 4, 0xFFFFFFF0u, "page offset"},
        {"TXTR", 0, 0x10000000u, "texture count"},
        {"TXTR", 4, 0xFFFFFFF8u, "texture entry"},
    };
    for (const Case& c : cases) {
        Sprite_FreeAll();
        w.~GameDataWriter();
        new (&w) datafile::GameDataWriter();
        EXPECT_FALSE(LoadBent(c.chunk, c.offset, c.value)) << c.chunk << " " << c.what;
        EXPECT_NE(log.find(std::string("Bad ") + c.chunk), std::string::npos) << c.chunk << " " << c.what << "\n" << log;
    }
}

TEST_F(AssetChunkTest, EntryFieldsPastTheFileAreRefused) {
    Standard();
    const uint32_t sprite = EntryOffset("SPRT", 0);
    const uint32_t background = EntryOffset("BGND", 0);
    const uint32_t font = EntryOffset("FONT", 0);
    struct Case {
        uint32_t at;
        uint32_t value;
        const char* chunk;
    };
    const Case cases[] = {
        {sprite + 56, 0x10000000u, "SPRT"},  // frame count
        {sprite + 60, 0xFFFFFF00u, "SPRT"},  // page entry of frame 0
        {sprite + 68, 0x01000000u, "SPRT"},  // mask count
        {background + 16, 0xFFFFFFF0u, "BGND"},  // page entry
        {font + 28, 0xFFFFFFF0u, "FONT"},        // page entry
        {font + 40, 0x10000000u, "FONT"},        // glyph count
        {font + 44, 0xFFFFFFFEu, "FONT"},        // glyph 0
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = w.build();
        StoreU32(&b[c.at], c.value);
        bytes = b;
        ConsoleCapture quiet;
        ASSERT_TRUE(HeaderScan(bytes.data(), bytes.size()));
        EXPECT_FALSE(LoadGameDataChunks(bytes.data(), bytes.size())) << c.chunk << " at " << c.at;
        EXPECT_NE(quiet.Text().find(std::string("Bad ") + c.chunk), std::string::npos) << quiet.Text();
    }
}


// Page entries are read in place: one at an odd offset is refused at load,
// before any of its fields is read.
TEST_F(AssetChunkTest, MisalignedPageEntriesAreRefused) {
    Standard();
    const std::vector<uint8_t> built = w.build();
    const uint32_t tpag = ChunkPayload(built, "TPAG");
    struct Case {
        uint32_t at;
        const char* chunk;
    };
    const Case cases[] = {
        {EntryOffset("SPRT", 0) + 60, "SPRT"},  // page entry of frame 0
        {EntryOffset("BGND", 0) + 16, "BGND"},
        {EntryOffset("FONT", 0) + 28, "FONT"},
        {tpag + 4, "TPAG"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = built;
        StoreU32(&b[c.at], LoadU32(&b[c.at]) + 1);
        bytes = b;
        ConsoleCapture quiet;
        ASSERT_TRUE(HeaderScan(bytes.data(), bytes.size()));
        EXPECT_FALSE(LoadGameDataChunks(bytes.data(), bytes.size())) << c.chunk;
        EXPECT_NE(quiet.Text().find(std::string("Bad ") + c.chunk), std::string::npos) << quiet.Text();
        EXPECT_NE(quiet.Text().find("misaligned"), std::string::npos) << quiet.Text();
        Sprite_FreeAll();
    }
}
// The texture fields of page entries are rewritten in place: an entry that
// lies in another chunk is refused, and that chunk keeps its bytes.
TEST_F(AssetChunkTest, PageEntriesOutsideTheirChunkAreRefusedAndLeftAlone) {
    Standard();
    std::vector<uint8_t> b = w.build();
    const uint32_t sprt = ChunkPayload(b, "SPRT");
    StoreU32(&b[ChunkPayload(b, "TPAG") + 4], sprt);
    bytes = b;
    ConsoleCapture quiet;
    ASSERT_TRUE(HeaderScan(bytes.data(), bytes.size()));
    EXPECT_FALSE(LoadGameDataChunks(bytes.data(), bytes.size()));
    EXPECT_NE(quiet.Text().find("Bad TPAG"), std::string::npos) << quiet.Text();
    EXPECT_NE(quiet.Text().find("outside the chunk"), std::string::npos) << quiet.Text();
    EXPECT_TRUE(std::equal(bytes.begin() + sprt, bytes.begin() + sprt + 22, b.begin() + sprt));
}

TEST_F(AssetChunkTest, EmptyVectorSpritesAreLeftEmptyAndSkeletonSpritesLoad) {
    // A vector block without vector data: the sprite is left empty, the game loads.
    datafile::GameDataWriter v;
    datafile::GameSprite vector;
    vector.name = "spr_vector";
    vector.extendedKind = 1;
    v.addSprite(vector);
    EXPECT_TRUE(Load(v)) << log;
    EXPECT_NE(log.find("vector sprite at"), std::string::npos) << log;
    EXPECT_EQ(Sprite_Data(0)->m_numb, 0);
    EXPECT_EQ(Sprite_Data(0)->m_pTimeline, nullptr);

    // A skeleton sprite (here with an empty skeleton block) takes its frames
    // from its animation.
    datafile::GameDataWriter k;
    datafile::GameSprite skeleton;
    skeleton.name = "spr_skeleton";
    skeleton.extendedKind = 2;
    k.addSprite(skeleton);
    ASSERT_TRUE(Load(k)) << log;
    EXPECT_EQ(Sprite_Data(0)->m_kind, SPRITE_SKELETON);
    EXPECT_EQ(Sprite_Data(0)->m_numb, 2147483647);
    EXPECT_EQ(Sprite_Data(0)->m_ppTPE, nullptr);
    // The texture start-up gives it no frames of its own: readers that index
    // page entries by frame find none.
    Sprite_InitTextures();
    EXPECT_EQ(Sprite_Data(0)->m_ppTPE, nullptr);
    EXPECT_EQ(Sprite_Data(0)->m_textureIds, nullptr);

    // An unknown kind leaves an empty sprite.
    datafile::GameDataWriter o;
    datafile::GameSprite s;
    s.name = "spr_odd";
    s.extendedKind = 7;
    o.addSprite(s);
    ASSERT_TRUE(Load(o)) << log;
    EXPECT_EQ(Sprite_Data(0)->m_numb, 0);
}

// EMBI names images on the texture pages, found by whole name or part.
TEST_F(AssetChunkTest, EmbeddedImagesAreFoundByName) {
    const int a = w.addImage(4, 4, Fill(4, 4, kRed));
    const int b = w.addImage(8, 2, Fill(8, 2, kGreen));
    w.addEmbeddedImage("particle_sphere", a);
    w.addEmbeddedImage("particle_star", b);
    ASSERT_TRUE(Load(w)) << log;
    EXPECT_EQ(EmbeddedImages_Count(), 2);
    const ZRTPageEntry* star = EmbeddedImages_Find("particle_star", false);
    ASSERT_NE(star, nullptr);
    EXPECT_EQ(star->cropWidth, 8);
    EXPECT_EQ(EmbeddedImages_Find("sphere", false), nullptr);
    const ZRTPageEntry* sphere = EmbeddedImages_Find("sphere", true);
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(sphere->cropWidth, 4);
}

TEST_F(AssetChunkTest, NewerDataReadsTheRealFrameCountAndTileSets) {
    w.header().runtimeMajor = 2;
    datafile::GameSprite s;
    s.name = "spr_new";
    s.width = s.height = 2;
    s.extendedKind = 0;
    s.speed = 15.0f;
    s.speedType = 1;
    s.frames = {w.addImage(2, 2, Fill(2, 2, kRed))};
    w.addSprite(s);
    datafile::GameBackground b;
    b.name = "tiles";
    b.pageEntry = s.frames[0];
    b.tilesetVersion = 2;
    b.tileWidth = b.tileHeight = 1;
    b.columns = 2;
    b.framesPerTile = 3;
    b.tileCount = 6;
    b.frameTime = 5000000000LL;
    for (uint32_t i = 0; i < 18; ++i) b.tileIds.push_back(100 + i);
    w.addBackground(b);
    ASSERT_TRUE(Load(w)) << log;
    EXPECT_EQ(Sprite_Data(0)->m_numb, 1);
    EXPECT_FLOAT_EQ(Sprite_Data(0)->m_speed, 15.0f);
    EXPECT_EQ(Sprite_Data(0)->m_speedType, 1);
    const CBackground* bg = Background_Data(0);
    EXPECT_EQ(bg->m_frameTime, 5000000000LL);
    EXPECT_EQ(bg->m_pTileIds[5 * 3 + 2], 117u);  // frame 2 of tile 5
}

TEST_F(AssetChunkTest, FramesWithoutATextureReportWhenDrawn) {
    datafile::GamePageEntry e;
    e.width = e.height = e.cropWidth = e.cropHeight = e.originalWidth = e.originalHeight = 2;
    e.texture = 5;  // no such TXTR entry
    w.addTexture(2, 2, Fill(2, 2, kRed));
    datafile::GameSprite s;
    s.name = "spr_lost";
    s.width = s.height = 2;
    s.frames = {w.addPageEntry(e)};
    w.addSprite(s);
    ASSERT_TRUE(Load(w)) << log;
    // The entry keeps its field; the line after the old complaint says why.
    EXPECT_NE(log.find("what!!!!\nBad TPAG chunk in the game data: page entry 0 names texture 5, outside the 1 "
                       "textures of TXTR\n"),
              std::string::npos)
        << log;
    DrawClear(kBlack);
    ConsoleCapture quiet;
    Sprite_Data(0)->Draw(0, 0xFFFFFF, 10, 10, 1, 1, 0, 1);
    EXPECT_NE(quiet.Text().find("Error attempting to draw sprite spr_lost\n"), std::string::npos);
    EXPECT_EQ(Cover(Screen(), kBlack).count, 0);
}

TEST_F(AssetChunkTest, EmptySlotsStayEmpty) {
    w.addEmptySlot(datafile::Table::Sprite);
    w.addEmptySlot(datafile::Table::Background);
    datafile::GameBackground b;
    b.name = "no_image";
    w.addBackground(b);
    ASSERT_TRUE(Load(w)) << log;
    EXPECT_FALSE(Sprite_Exists(0));
    EXPECT_EQ(std::string(Sprite_GetName(0)), "<undefined>");
    EXPECT_FALSE(Background_Exists(0));
    EXPECT_EQ(Background_Find("no_image"), 1);
    EXPECT_EQ(Background_Data(1)->GetWidth(), 0);
    EXPECT_EQ(Background_Data(1)->GetTexture(), -1);
}

TEST_F(AssetChunkTest, NamesWithOneHashStayApart) {
    // Find two names whose 31-bit hashes agree.
    std::map<uint32_t, std::string> seen;
    std::string a, b;
    for (int i = 0; a.empty(); ++i) {
        std::string name = "spr_" + std::to_string(i);
        auto [it, fresh] = seen.emplace(HashString(name.c_str()) & 0x7FFFFFFFu, name);
        if (!fresh) {
            a = it->second;
            b = name;
        }
    }
    for (const std::string& n : {a, b}) {
        datafile::GameSprite s;
        s.name = n;
        w.addSprite(s);
    }
    ASSERT_TRUE(Load(w)) << log;
    EXPECT_EQ(Sprite_Find(a.c_str()), 0);
    EXPECT_EQ(Sprite_Find(b.c_str()), 1);
    EXPECT_EQ(Sprite_Find("spr_none"), -1);
    ASSERT_TRUE(Sprite_Delete(0));
    EXPECT_EQ(Sprite_Find(a.c_str()), -1);
    EXPECT_EQ(Sprite_Find(b.c_str()), 1);
    EXPECT_EQ(Sprite_Count(), 2);
}

TEST_F(AssetChunkTest, HashStringIsMurmur3) {
    EXPECT_EQ(HashString(""), 0u);
    EXPECT_EQ(HashString("hello"), 0x248bfa47u);
}

class BackgroundDrawTest : public SpriteDeviceTest {};

TEST_F(BackgroundDrawTest, TiledCoversTheScreen) {
    datafile::GameDataWriter w;
    std::vector<uint32_t> px = Fill(4, 4, kRed);
    px[0] = kBlue;  // the top-left pixel of every tile
    datafile::GameBackground b;
    b.name = "bg";
    b.pageEntry = w.addImage(4, 4, px);
    w.addBackground(b);
    ASSERT_TRUE(Load(w)) << log;
    DrawClear(kBlack);
    Background_Data(0)->DrawTiled(true, true, 0xFFFFFF, 2, 1, 1, 1, 0, 0, kWidth, kHeight, 1);
    auto s = Screen();
    EXPECT_EQ(Cover(s, kBlack).count, kWidth * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            ASSERT_EQ(At(s, x, y), ((x - 2) % 4 == 0 && (y - 1) % 4 == 0) ? kBlue : kRed) << x << "," << y;

    DrawClear(kBlack);
    Background_Data(0)->DrawStretched(0xFFFFFF, 10, 10, 8, 2, 1);
    auto c = Cover(Screen(), kBlack);
    EXPECT_EQ(c.right - c.left + 1, 8);
    EXPECT_EQ(c.bottom - c.top + 1, 2);
}
