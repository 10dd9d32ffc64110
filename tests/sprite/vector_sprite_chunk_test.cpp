// Vector sprites in the SPRT chunk (extended entries of kind 1), written by
// the data file writer: their box and masks by the precise flag, the page
// entries of a version 8 block, and data that does not read, which leaves
// its sprite empty while the game loads on.
#include <string>

#include "datafile/vector_data.h"
#include "foundation/data_bytes.h"
#include "foundation/memory_manager.h"
#include "sprite/sprite_test_fixture.h"
#include "sprite/vector/vector_data.h"

namespace {

using namespace datafile;

VectorData Shapes(uint32_t version) {
    VectorData v;
    v.version = version;
    VectorItem& shape = v.addShape(1);
    VectorSubShape& sub = shape.subshapes.emplace_back();
    sub.fillStyles.push_back(VectorFill::solid(0xFF00FF00u));
    sub.groups.push_back(VectorGroup::rectangle(0, 40, 20, 240, 220));
    v.addFrame({VectorObject::place(0)}, {40, 240, 20, 220});
    v.addFrame({VectorObject::place(0, 1, {1, 0, 20, 0, 1, 0})}, {60, 260, 20, 220});
    v.setBounds(2, 13, 1, 11);
    return v;
}

GameSprite VectorSprite(const std::string& name, const VectorData& v, int collisionKind = 0) {
    GameSprite s;
    s.name = name;
    s.extendedKind = 1;
    s.collisionKind = collisionKind;
    s.width = s.height = 64;
    s.bboxLeft = 1;
    s.bboxTop = 2;
    s.bboxRight = 30;
    s.bboxBottom = 40;
    s.xOrigin = 5;
    s.yOrigin = 6;
    s.vectorBlockVersion = v.version;
    s.vectorData = buildVectorData(v);
    return s;
}

class VectorChunkTest : public SpriteDeviceTest {
protected:
    datafile::GameDataWriter w;
};

TEST_F(VectorChunkTest, PreciseSpritesTakeTheBoundsAndMasksOthersKeepTheChunkBox) {
    VectorData v = Shapes(4);
    v.maskWidth = 14;
    v.maskHeight = 12;
    std::vector<uint8_t> mask(14 * 12, 0);
    mask[3 * 14 + 4] = 1;
    v.addMask(mask);
    w.addSprite(VectorSprite("spr_plain", v));
    w.addSprite(VectorSprite("spr_precise", v, 1));
    ASSERT_TRUE(Load(w)) << log;

    const CSprite* plain = Sprite_Data(0);
    EXPECT_EQ(plain->m_kind, SPRITE_VECTOR);
    EXPECT_TRUE(plain->m_vectorFromDataFile);
    EXPECT_EQ(plain->m_numb, 2);
    EXPECT_EQ(plain->m_vectorItemCount, 1);
    EXPECT_FALSE(plain->m_precise);
    EXPECT_FALSE(plain->m_maskLoaded);
    EXPECT_EQ(plain->m_width, 14);
    EXPECT_EQ(plain->m_height, 12);
    EXPECT_EQ(plain->m_bbox.left, 1);
    EXPECT_EQ(plain->m_bbox.bottom, 40);
    EXPECT_EQ(plain->m_xorigin, 5);

    const CSprite* precise = Sprite_Data(1);
    EXPECT_TRUE(precise->m_precise);
    ASSERT_TRUE(precise->m_maskLoaded);
    EXPECT_EQ(precise->m_masks[0].bytes[3 * 14 + 4], 1);
    EXPECT_EQ(precise->m_bbox.left, 2);
    EXPECT_EQ(precise->m_bbox.top, 1);
    EXPECT_EQ(precise->m_bbox.right, 13);
    EXPECT_EQ(precise->m_bbox.bottom, 11);
    // Farthest corner (13, 11) from the origin (5, 6): sqrt(64 + 25) = 9.4.
    EXPECT_EQ(precise->m_cullRadius, 9);
    EXPECT_TRUE(precise->ShapeCollisionPoint(1, 0, 0, 0, 1, 1, 5, 5));
    EXPECT_FALSE(precise->ShapeCollisionPoint(1, 0, 0, 0, 1, 1, 1, 5));
}

TEST_F(VectorChunkTest, VersionEightBlocksListThePageEntriesTheDataNames) {
    VectorData v = Shapes(8);
    VectorFill gradient = VectorFill::gradient(0, {{0, 0xFF0000FFu}});
    gradient.pageEntry = 1;
    v.items[0].subshapes[0].fillStyles.push_back(gradient);
    v.addBitmap(2, 0, 4, 4).pageEntry = 0;
    GameSprite s = VectorSprite("spr_pages", v);
    const int entry = w.addImage(4, 4, Fill(4, 4, kRed));
    s.vectorPageEntries = {-1, entry};
    w.addSprite(s);
    ASSERT_TRUE(Load(w)) << log;
    const CSprite* spr = Sprite_Data(0);
    ASSERT_EQ(spr->m_kind, SPRITE_VECTOR);
    ASSERT_EQ(spr->m_vectorPageEntryCount, 2);
    EXPECT_EQ(spr->m_vectorPageEntries[0], nullptr);
    ASSERT_NE(spr->m_vectorPageEntries[1], nullptr);
    EXPECT_EQ(spr->m_vectorPageEntries[1]->cropWidth, 4);
    // The frames have no page entries of their own, also after the texture start-up.
    Sprite_InitTextures();
    EXPECT_EQ(spr->m_ppTPE, nullptr);
    int32_t* bounds = spr->GetFrameBounds(1);
    EXPECT_EQ(bounds[0], 3);  // the second frame's bounds in pixels: (60, 20)-(260, 220) twips
    EXPECT_EQ(bounds[1], 1);
    EXPECT_EQ(bounds[2], 13);
    EXPECT_EQ(bounds[3], 11);
    MM_FREE(bounds);
    EXPECT_EQ(SWF_AsBitmap(spr->m_vectorItems[1])->pageEntry, 0);
    EXPECT_EQ(SWF_AsBitmap(spr->m_vectorItems[1])->textureId, -1);

    // A page entry index past the block's list refuses the data.
    datafile::GameDataWriter bad;
    GameSprite t = VectorSprite("spr_bad", v);
    t.vectorPageEntries = {bad.addImage(4, 4, Fill(4, 4, kRed))};
    bad.addSprite(t);
    ASSERT_TRUE(Load(bad)) << log;
    EXPECT_EQ(Sprite_Data(0)->m_numb, 0);
    EXPECT_NE(log.find("page entry"), std::string::npos) << log;
}

// Bad vector data fails its own sprite only: the file loads, the sprites
// after it read, and the message names the entry.
TEST_F(VectorChunkTest, DataThatDoesNotReadLeavesItsSpriteEmpty) {
    VectorData broken = Shapes(4);
    broken.items[0].subshapes[0].groups[0].triangles[2] = 40;
    w.addSprite(VectorSprite("spr_broken", broken));
    w.addSprite(VectorSprite("spr_good", Shapes(4)));
    // The last sprite's data is cut short: the reader stops at the chunk's
    // end even though more of the file follows.
    GameSprite cut = VectorSprite("spr_cut", Shapes(4));
    cut.vectorData.resize(cut.vectorData.size() - 8);
    w.addSprite(cut);
    GameBackground b;
    b.name = "bg_after";
    w.addBackground(b);
    ASSERT_TRUE(Load(w)) << log;
    EXPECT_NE(log.find("fill triangle"), std::string::npos) << log;
    EXPECT_NE(log.find("left empty"), std::string::npos) << log;
    ASSERT_TRUE(Sprite_Exists(0));
    EXPECT_EQ(Sprite_Data(0)->m_numb, 0);
    EXPECT_EQ(Sprite_Data(0)->m_vectorItems, nullptr);
    EXPECT_STREQ(Sprite_GetName(0), "spr_broken");
    EXPECT_EQ(Sprite_Data(1)->m_numb, 2);
    EXPECT_EQ(Sprite_Data(2)->m_numb, 0);
    EXPECT_NE(log.find("more objects than the data holds"), std::string::npos) << log;
}

}  // namespace
