// Skeleton sprites on the offscreen device: loading a skeleton block with
// its page image, drawing regions and meshes in place, colours, mirrored
// skeletons, pages without a texture, the draw_skeleton* built-ins, and
// skeleton sprites added from files.
#include <cstring>
#include <string>

#include "graphics/shapes.h"
#include "graphics/texture_test_fixture.h"
#include "graphics/gl/vertex_batch.h"
#include "skeleton/atlas/atlas.h"
#include "skeleton/data/skeleton_data.h"
#include "skeleton/instance/skeleton_instance.h"
#include "skeleton_engine_support.h"
#include "sprite/builtins/skeleton_functions.h"
#include "support/save_area_sandbox.h"
#include "value/ds/ds_entry.h"
#include "value/ds/ds_list.h"
#include "value/ds/ds_pool.h"
#include "value/ds/ds_native.h"
#include "world/instance/current_draw_instance.h"
#include "world/instance/instance.h"
#include "sprite/skeleton_sprite_links.h"
#include "world/instance/instance_links.h"

using namespace skeleton_test;

namespace {

constexpr uint32_t kBlack = 0xFF000000u;

class SkeletonDrawTest : public TextureDeviceTest {
protected:
    void SetUp() override {
        TextureDeviceTest::SetUp();
        Sprite_LinkInstances(g_InstanceLinks);
        Skeleton_LinkInstances(g_InstanceLinks);
        Skeleton_LinkSprites(g_SkeletonSpriteLinks);
        png = EncodePng(HeroPage(), 64, 32);
        DrawClear(kBlack);
    }
    void TearDown() override {
        Sprite_FreeAll();
        TextureDeviceTest::TearDown();
    }
    CSkeletonSprite* Hero(const std::vector<uint8_t>& page) {
        DeviceConsoleCapture quiet;
        return SkeletonFromTexts(HeroJson(), HeroAtlas(), page);
    }
    std::vector<uint8_t> png;
};

TEST_F(SkeletonDrawTest, TheBlockIsReadFromCopiesAndItsPngBecomesThePage) {
    const std::vector<uint8_t> data = BlockData(HeroJson(), HeroAtlas(), png);
    const std::vector<uint8_t> before = data;
    TextureFree(0);  // the next texture made takes id 0
    auto* first = new CSkeletonSprite();
    // The stored page size (twice the image) is what region coordinates use.
    first->LoadFromMemory(data.data(), static_cast<uint32_t>(HeroJson().size()),
                          static_cast<uint32_t>(HeroAtlas().size()), static_cast<uint32_t>(png.size()), 128, 64);
    EXPECT_EQ(data, before);  // the game data is not written to
    ASSERT_TRUE(first->IsLoaded());
    const AtlasPage* page = first->m_atlas->pages;
    EXPECT_EQ(page->width, 128);
    EXPECT_EQ(page->rendererObject, 0);  // id 0 is a real texture
    ASSERT_NE(TextureGetPage(0), nullptr);
    EXPECT_EQ(TextureGetPage(0)->width, 64);
    EXPECT_FLOAT_EQ(Atlas_FindRegion(first->m_atlas, "head")->u, 16.0f / 128);

    auto* second = new CSkeletonSprite();
    second->LoadFromMemory(data.data(), static_cast<uint32_t>(HeroJson().size()),
                           static_cast<uint32_t>(HeroAtlas().size()), static_cast<uint32_t>(png.size()), 64, 32);
    ASSERT_TRUE(second->IsLoaded());
    EXPECT_EQ(second->m_skeletonData->animationsCount, first->m_skeletonData->animationsCount);
    EXPECT_EQ(second->m_skeletonData->slotsCount, 4);
    const int secondTexture = second->m_atlas->pages->rendererObject;

    // Letting go of a skeleton sprite frees its page texture, id 0 too.
    first->Release();
    EXPECT_FALSE(TextureValid(0));
    EXPECT_TRUE(TextureValid(secondTexture));
    second->Release();
    EXPECT_FALSE(TextureValid(secondTexture));
}

// The block's image makes the page of that skeleton's atlas only: an atlas
// made afterwards, whose page file does not exist, gets no texture instead
// of one read from the block (which its owner may have freed by then).
TEST_F(SkeletonDrawTest, TheBlocksImageServesItsOwnAtlasOnly) {
    Hero(png)->Release();
    const std::string text = HeroAtlas();
    DeviceConsoleCapture quiet;
    Atlas* later = Atlas_Create(text.c_str(), static_cast<int32_t>(text.size()), "", nullptr);
    ASSERT_NE(later, nullptr);
    ASSERT_NE(later->pages, nullptr);
    EXPECT_EQ(later->pages->rendererObject, ATLAS_NO_TEXTURE);
    Atlas_Dispose(later);
}

TEST_F(SkeletonDrawTest, TheAtlasTextNeedsItsOwnKey) {
    // Scrambled as one text (the key running on from the JSON) the atlas
    // does not read, so no region is found.
    const std::string json = HeroJson(), atlas = HeroAtlas();
    std::vector<uint8_t> data(json.begin(), json.end());
    data.insert(data.end(), atlas.begin(), atlas.end());
    SkeletonText_Scramble(data.data(), data.size());
    auto* wrong = new CSkeletonSprite();
    DeviceConsoleCapture quiet;
    wrong->LoadFromMemory(data.data(), static_cast<uint32_t>(json.size()), static_cast<uint32_t>(atlas.size()), 0,
                          64, 32);
    EXPECT_EQ(wrong->m_skeletonData, nullptr);
    wrong->Release();
}

TEST_F(SkeletonDrawTest, RegionsAndMeshesDrawInPlace) {
    CSkeletonSprite* hero = Hero(png);
    hero->Draw(0, 0xFFFFFF, 20, 28, 1, 1, 0, 1);
    auto s = Screen();
    EXPECT_EQ(At(s, 20, 28), kPageRed);    // body around the origin
    EXPECT_EQ(At(s, 20, 10), kPageGreen);  // head 16 above
    EXPECT_EQ(At(s, 40, 32), kPageBlue);   // mesh to the right, below
    EXPECT_EQ(At(s, 2, 28), kBlack);
    const Coverage c = Cover(s, kBlack);
    EXPECT_EQ(c.left, 12);
    EXPECT_EQ(c.top, 4);
    EXPECT_NEAR(c.right, 51, 1);
    EXPECT_EQ(c.bottom, 35);

    // Mirrored by a negative x scale: the mesh is on the left.
    DrawClear(kBlack);
    hero->Draw(0, 0xFFFFFF, 40, 28, -1, 1, 0, 1);
    s = Screen();
    EXPECT_EQ(At(s, 40, 28), kPageRed);
    EXPECT_EQ(At(s, 20, 32), kPageBlue);
    EXPECT_EQ(At(s, 56, 32), kBlack);
    hero->Release();
}

// A mesh of 10,000 triangles (30,000 indices, more than one batch holds)
// draws whole: a 40 x 20 grid of 50 x 100 cells, two triangles a cell, all
// of it on the page's blue part.
TEST_F(SkeletonDrawTest, AMeshLargerThanABatchDrawsWhole) {
    constexpr int kColumns = 50, kRows = 100;
    std::string uvs, vertices, triangles;
    for (int y = 0; y <= kRows; ++y)
        for (int x = 0; x <= kColumns; ++x) {
            const char* comma = uvs.empty() ? "" : ",";
            uvs += comma + std::to_string(double(x) / kColumns) + "," + std::to_string(double(y) / kRows);
            vertices += comma + std::to_string(x * 40.0 / kColumns) + "," + std::to_string(y * 20.0 / kRows);
        }
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kColumns; ++x) {
            const int a = y * (kColumns + 1) + x, b = a + 1, c = a + kColumns + 1, d = c + 1;
            for (int i : {a, b, d, a, d, c}) triangles += (triangles.empty() ? "" : ",") + std::to_string(i);
        }
    const std::string json = R"({"bones": [{"name": "root"}],
      "slots": [{"name": "grid", "bone": "root", "attachment": "grid"}],
      "skins": {"default": {"grid": {"grid": {"type": "mesh", "path": "skin", "uvs": [)" +
                             uvs + R"(], "triangles": [)" + triangles + R"(], "vertices": [)" + vertices +
                             R"(], "hull": 4}}}}})";
    DeviceConsoleCapture quiet;
    CSkeletonSprite* grid = SkeletonFromTexts(json, HeroAtlas(), png);
    ASSERT_TRUE(grid->IsLoaded());
    grid->Draw(0, 0xFFFFFF, 10, 24, 1, 1, 0, 1);
    const auto s = Screen();
    const Coverage c = Cover(s, kBlack);
    EXPECT_NEAR(c.right - c.left + 1, 40, 1);
    EXPECT_NEAR(c.bottom - c.top + 1, 20, 1);
    EXPECT_NEAR(c.count, 40 * 20, 60);
    EXPECT_EQ(At(s, (c.left + c.right) / 2, (c.top + c.bottom) / 2), kPageBlue);
    grid->Release();
}

TEST_F(SkeletonDrawTest, ColourAndAlphaReachEveryVertex) {
    CSkeletonSprite* hero = Hero(png);
    GR_FlushBatch();
    hero->Draw(0, 0x0000FF, 20, 28, 1, 1, 0, 0.5f);
    ASSERT_GE(GR_BatchCount(), 6);
    const auto* v = reinterpret_cast<const GRVertex24*>(GR_BatchMemory());
    EXPECT_EQ(v[0].colour, 0x7F0000FFu);  // 127.5 truncated, red only
    hero->Release();
}

TEST_F(SkeletonDrawTest, APageWithoutTextureDrawsNothing) {
    CSkeletonSprite* hero = Hero({});
    ASSERT_TRUE(hero->IsLoaded());
    EXPECT_EQ(hero->m_atlas->pages->rendererObject, ATLAS_NO_TEXTURE);
    ASSERT_TRUE(TextureValid(0));  // id 0 exists but is not the page's
    hero->Draw(0, 0xFFFFFF, 20, 28, 1, 1, 0, 1);
    EXPECT_EQ(Cover(Screen(), kBlack).count, 0);
    hero->Release();
}

TEST_F(SkeletonDrawTest, DrawBuiltins) {
    const int sprite = AddSkeletonSprite(Hero(png));
    auto call = [&](void (*routine)(RValue&, CInstance*, CInstance*, int, RValue*), std::vector<RValue> args,
                    CInstance* self = nullptr) {
        RValue result{};
        result.kind = KIND_UNDEFINED;
        routine(result, self, nullptr, static_cast<int>(args.size()), args.data());
        for (RValue& a : args) RValue_Free(&a);
        return result;
    };
    auto real = [](double d) { return RValue_Real(d); };
    auto text = [](const char* t) { return RValue_String(t); };

    RValue r = call(F_DrawSkeleton, {real(sprite), text("walk"), text("red"), real(0), real(20), real(28), real(1),
                                     real(1), real(0), real(0xFFFFFF), real(1)});
    EXPECT_EQ(r.val, -1.0);
    auto s = Screen();
    EXPECT_EQ(At(s, 20, 10), kPageRed);  // the red skin's head
    // Not a skeleton sprite: nothing.
    DrawClear(kBlack);
    call(F_DrawSkeleton, {real(sprite + 1), text(""), text(""), real(0), real(20), real(28), real(1), real(1),
                          real(0), real(0xFFFFFF), real(1)});
    EXPECT_EQ(Cover(Screen(), kBlack).count, 0);

    // At a time: 1.5 s into "walk" the body has moved 15 to the right.
    call(F_DrawSkeletonTime, {real(sprite), text("walk"), text("default"), real(1.5), real(10), real(28), real(1),
                              real(1), real(0), real(0xFFFFFF), real(1)});
    s = Screen();
    EXPECT_EQ(At(s, 24, 28), kPageRed);
    // A time past the end wraps by whole frames: 1.99 s is frame 60, frame 0.
    DrawClear(kBlack);
    call(F_DrawSkeletonTime, {real(sprite), text("walk"), text("default"), real(1.99), real(10), real(28), real(1),
                              real(1), real(0), real(0xFFFFFF), real(1)});
    s = Screen();
    EXPECT_EQ(At(s, 10, 28), kPageRed);
    EXPECT_EQ(At(s, 24, 28), kBlack);

    // The bounds as lines in the current colour.
    DrawClear(kBlack);
    DrawSetColour(0xFFFFFF);
    call(F_DrawSkeletonCollision, {real(sprite), text("walk"), real(0), real(20), real(30), real(1), real(1),
                                   real(0), real(0)});
    const Coverage c = Cover(Screen(), kBlack);
    EXPECT_GT(c.count, 0);
    EXPECT_NEAR(c.left, 12, 1);
    EXPECT_NEAR(c.right, 28, 1);

    DeviceConsoleCapture messages;
    call(F_DrawSkeletonInstance, {real(123456), text(""), text(""), real(0), real(0), real(0), real(1), real(1),
                                  real(0), real(0xFFFFFF), real(1)});
    EXPECT_NE(messages.Text().find("could not find specified instance 123456"), std::string::npos);

    const int32_t list = NativeDsListCreate();
    call(F_SkeletonAnimationList, {real(sprite), real(list)});
    call(F_SkeletonSkinList, {real(sprite), real(list)});
    call(F_SkeletonSlotData, {real(sprite), real(list)});
    CDS_List* items = DsListGet(list);
    ASSERT_NE(items, nullptr);
    ASSERT_EQ(items->Size(), 2 + 2 + 4);
    EXPECT_STREQ(RValue_StringText(*items->GetItem(0)), "walk");
    EXPECT_STREQ(RValue_StringText(*items->GetItem(3)), "red");
    DsListDestroy(list);
}

TEST_F(SkeletonDrawTest, InstanceBuiltinsOnTheCallingInstance) {
    const int sprite = AddSkeletonSprite(Hero(png));
    CInstance inst(100500, 0, false, 20, 28);
    inst.SetSpriteIndex(sprite);
    ASSERT_NE(inst.GetSkeleton(), nullptr);
    auto call = [&](void (*routine)(RValue&, CInstance*, CInstance*, int, RValue*), std::vector<RValue> args) {
        RValue result{};
        result.kind = KIND_UNDEFINED;
        routine(result, &inst, nullptr, static_cast<int>(args.size()), args.data());
        for (RValue& a : args) RValue_Free(&a);
        return result;
    };
    auto real = [](double d) { return RValue_Real(d); };
    auto text = [](const char* t) { return RValue_String(t); };

    inst.i_imageindex = 7;
    EXPECT_EQ(call(F_SkeletonAnimationSet, {text("wave")}).val, 1.0);
    EXPECT_EQ(inst.i_imageindex, 0.0f);
    RValue name = call(F_SkeletonAnimationGet, {});
    EXPECT_STREQ(RValue_StringText(name), "wave");
    RValue_Free(&name);
    inst.i_imageindex = 7;
    call(F_SkeletonAnimationSetExt, {text("walk"), real(1)});
    EXPECT_EQ(inst.i_imageindex, 7.0f);  // not track 0
    name = call(F_SkeletonAnimationGet, {real(1)});
    EXPECT_STREQ(RValue_StringText(name), "walk");
    RValue_Free(&name);
    EXPECT_EQ(call(F_SkeletonAnimationGetFrames, {text("walk")}).val, 60.0);
    EXPECT_EQ(call(F_SkeletonAnimationGetDuration, {text("wave")}).val, 1.0);

    // An attachment made from a sprite frame, named after the sprite.
    const int page = PatternTexture(8, 8);
    auto* plain = new CSprite();
    plain->m_numb = 1;
    plain->m_ppTPE = static_cast<ZRTPageEntry**>(MM_ALLOC_CLEAR(sizeof(ZRTPageEntry*)));
    plain->m_ppTPE[0] = static_cast<ZRTPageEntry*>(MM_ALLOC_CLEAR(sizeof(ZRTPageEntry)));
    *plain->m_ppTPE[0] = ZRTPageEntry{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, static_cast<int16_t>(page)};
    plain->m_ownsPageEntries = true;
    plain->m_ownedPageEntryCount = 1;
    const int frameSprite = Sprite_AppendNew(plain);
    EXPECT_EQ(call(F_SkeletonAttachmentSet, {text("head"), real(frameSprite)}).val, 1.0);
    name = call(F_SkeletonAttachmentGet, {text("head"), real(0)});
    EXPECT_STREQ(RValue_StringText(name), Sprite_GetName(frameSprite));
    RValue_Free(&name);
    EXPECT_EQ(inst.GetSkeleton()->m_attachCount, 1);
    call(F_SkeletonAttachmentSet, {text("head"), real(frameSprite)});
    EXPECT_EQ(inst.GetSkeleton()->m_attachCount, 1);  // made once
    EXPECT_EQ(call(F_SkeletonAttachmentCreate, {text("made"), real(frameSprite), real(-1), real(0), real(0), real(1),
                                                real(1), real(0)}).val,
              -1.0);
    EXPECT_EQ(call(F_SkeletonAttachmentCreate, {text("made"), real(frameSprite), real(0), real(0), real(0), real(1),
                                                real(1), real(0)}).val,
              1.0);
    // Drawn, the made attachment shows the page's pattern where the head was.
    CurrentDrawInstance = &inst;
    Sprite_Data(sprite)->Draw(0, 0xFFFFFF, 20, 28, 1, 1, 0, 1);
    CurrentDrawInstance = nullptr;
    auto s = Screen();
    EXPECT_EQ(At(s, 20, 28), kPageRed);
    EXPECT_NE(At(s, 20, 10), kPageGreen);
    EXPECT_NE(At(s, 20, 10), kBlack);

    RValue bounds = call(F_SkeletonGetMinMax, {});
    EXPECT_EQ(RValue_Kind(bounds), KIND_ARRAY);
    RValue_Free(&bounds);
    EXPECT_EQ(call(F_SkeletonGetNumBounds, {}).val, 1.0);
    EXPECT_EQ(call(F_SkeletonCollisionDrawSet, {real(1)}).val, 1.0);
    EXPECT_TRUE(inst.GetSkeleton()->m_drawCollision);
    EXPECT_EQ(call(F_SkeletonBoneDataGet, {text("root"), real(424242)}).val, 0.0);

    // Without a skeleton the failure results.
    CInstance bare(100501, 0, false, 0, 0);
    RValue result{};
    result.kind = KIND_UNDEFINED;
    RValue arg = RValue_String("walk");
    F_SkeletonAnimationSet(result, &bare, nullptr, 1, &arg);
    EXPECT_EQ(result.val, 0.0);
    F_SkeletonSkinSet(result, &bare, nullptr, 1, &arg);
    EXPECT_EQ(result.val, -1.0);
    F_SkeletonAnimationGetFrame(result, &bare, nullptr, 1, &arg);
    EXPECT_EQ(result.val, -1.0);
    RValue_Free(&arg);
}

class SkeletonFileTest : public SkeletonDrawTest {
protected:
    void Put(const std::string& name, const std::string& bytes) { sandbox.Put(name, bytes); }
    SaveAreaSandbox sandbox;
};

TEST_F(SkeletonFileTest, SpritesFromJsonFiles) {
    // Page images are looked up by their page name alone, not beside the atlas.
    Put("hero.png", std::string(png.begin(), png.end()));
    Put("a/b/hero.atlas", HeroAtlas());
    Put("a/b/hero.json", HeroJson());
    Put("a/b/hero.old.atlas", HeroAtlas());
    Put("a/b/hero.old.json", HeroJson());
    Put("lonely.json", HeroJson());
    DeviceConsoleCapture log;
    // Letter case of the extension does not matter; the files read are
    // named "<name>.atlas" and "<name>.json".
    Put("up.JSON", HeroJson());
    Put("up.json", HeroJson());
    Put("up.atlas", HeroAtlas());
    g_SkeletonSpriteMade = false;
    for (const char* path : {"a/b/hero.json", "a/b/hero.old.json", "up.JSON"}) {
        const int index = Sprite_Add(path, 1, false, false, false, true, 0, 0);
        ASSERT_GE(index, 0) << path << log.Text();
        const CSprite* s = Sprite_Data(index);
        EXPECT_EQ(s->m_kind, SPRITE_SKELETON) << path;
        EXPECT_EQ(s->m_numb, 2147483647) << path;
        ASSERT_NE(s->m_pSkeleton, nullptr);
        EXPECT_TRUE(s->m_pSkeleton->IsLoaded());
        EXPECT_NE(s->m_pSkeleton->m_atlas->pages->rendererObject, ATLAS_NO_TEXTURE) << path;
        EXPECT_TRUE(g_SkeletonSpriteMade);  // instances on it may now have skeletons
    }
    EXPECT_NE(log.Text().find("First region name: body, x: 0, y: 0"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("First page name: hero.png, size: 64, 32"), std::string::npos);
    EXPECT_NE(log.Text().find("Default skin name: default"), std::string::npos);
    // Without its atlas the file is tried as an image, which it is not.
    EXPECT_EQ(Sprite_Add("lonely.json", 1, false, false, false, true, 0, 0), -1);
    // A JSON text that does not read: its error is written.
    Put("bad.atlas", HeroAtlas());
    Put("bad.json", R"({"bones": [{"name": "a", "parent": "zz"}]})");
    EXPECT_EQ(Sprite_Add("bad.json", 1, false, false, false, true, 0, 0), -1);
    EXPECT_NE(log.Text().find("Error: Parent bone not found: zz"), std::string::npos);
    // An atlas without pages or regions is logged, nothing breaks.
    Put("empty.atlas", "");
    Put("empty.json", R"({"bones": [{"name": "root"}]})");
    const int empty = Sprite_Add("empty.json", 1, false, false, false, true, 0, 0);
    EXPECT_GE(empty, 0);
    EXPECT_NE(log.Text().find("has no page"), std::string::npos);
}

}  // namespace
