// Skeleton sprites in the game data file as the writer makes them: the
// skeleton block after the kind word (after the speed words in newer data),
// its texts read from copies so that the file image stays as it was, and
// blocks that claim more than the file holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "datafile/game_data_writer.h"
#include "foundation/console.h"
#include "runner/game_data_loader.h"
#include "skeleton/data/skeleton_data.h"
#include "skeleton_engine_support.h"
#include "world/header_chunk.h"
#include "sprite/skeleton_sprite_links.h"
#include "world/instance/instance_links.h"

using namespace skeleton_test;

namespace {

class SkeletonGameData : public ::testing::Test {
protected:
    void SetUp() override {
        Sprite_LinkInstances(g_InstanceLinks);
        Skeleton_LinkInstances(g_InstanceLinks);
        Skeleton_LinkSprites(g_SkeletonSpriteLinks);
    }
    void TearDown() override {
        Sprite_FreeAll();
        GameDataLoader_Reset();
        Header_Reset();
    }
    bool Load(std::vector<uint8_t>& bytes) {
        TErrStreamConsole capture;
        tagIConsole* debug = DebugConsole.obj;
        tagIConsole* error = ErrorConsole.obj;
        DebugConsole.obj = ErrorConsole.obj = &capture;
        const bool ok = HeaderScan(bytes.data(), bytes.size()) && LoadGameDataChunks(bytes.data(), bytes.size());
        DebugConsole.obj = debug;
        ErrorConsole.obj = error;
        log = capture.Text();
        return ok;
    }
    static std::vector<uint8_t> Game(bool newer) {
        datafile::GameDataWriter w;
        if (newer) w.header().runtimeMajor = 2;
        datafile::GameSprite s;
        s.name = "spr_hero";
        s.extendedKind = 2;
        s.skeletonJson = HeroJson();
        s.skeletonAtlas = HeroAtlas();
        s.skeletonPageWidth = 64;
        s.skeletonPageHeight = 32;
        w.addSprite(s);
        return w.build();
    }
    std::string log;
};

TEST_F(SkeletonGameData, BlocksOfOlderAndNewerDataLoadAndLeaveTheFileAsItWas) {
    for (bool newer : {false, true}) {
        std::vector<uint8_t> bytes = Game(newer);
        const std::vector<uint8_t> before = bytes;
        g_SkeletonSpriteMade = false;
        ASSERT_TRUE(Load(bytes)) << log;
        EXPECT_TRUE(g_SkeletonSpriteMade);  // instances on it may now have skeletons
        const CSprite* sprite = Sprite_Data(0);
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(sprite->m_kind, SPRITE_SKELETON);
        EXPECT_EQ(sprite->m_numb, SKELETON_SPRITE_FRAMES);
        ASSERT_NE(sprite->m_pSkeleton, nullptr);
        ASSERT_TRUE(sprite->m_pSkeleton->IsLoaded()) << log;
        EXPECT_EQ(sprite->m_pSkeleton->m_skeletonData->animationsCount, 2);
        EXPECT_EQ(bytes, before) << newer;
        // The same image loads again to the same skeleton.
        Sprite_FreeAll();
        ASSERT_TRUE(Load(bytes)) << log;
        ASSERT_TRUE(Sprite_Data(0)->m_pSkeleton->IsLoaded());
        Sprite_FreeAll();
        GameDataLoader_Reset();
        Header_Reset();
    }
}

TEST_F(SkeletonGameData, ABlockLargerThanTheFileIsRefused) {
    std::vector<uint8_t> bytes = Game(false);
    // The JSON length word: find the scrambled text and step back over the
    // five words before it.
    const std::string json = HeroJson();
    std::vector<uint8_t> scrambled(json.begin(), json.end());
    SkeletonText_Scramble(scrambled.data(), scrambled.size());
    const auto at = std::search(bytes.begin(), bytes.end(), scrambled.begin(), scrambled.end());
    ASSERT_NE(at, bytes.end());
    const size_t lengths = static_cast<size_t>(at - bytes.begin()) - 20;
    for (uint32_t huge : {0xFFFFFFF0u, static_cast<uint32_t>(bytes.size())}) {
        std::vector<uint8_t> damaged = bytes;
        memcpy(damaged.data() + lengths, &huge, 4);
        EXPECT_FALSE(Load(damaged));
        EXPECT_NE(log.find("skeleton block larger than the file"), std::string::npos) << log;
        Sprite_FreeAll();
        GameDataLoader_Reset();
        Header_Reset();
    }
    // A JSON text that does not read leaves a skeleton sprite that draws nothing.
    std::vector<uint8_t> damaged = bytes;
    damaged[static_cast<size_t>(at - bytes.begin())] ^= 0x55;
    ASSERT_TRUE(Load(damaged)) << log;
    EXPECT_EQ(Sprite_Data(0)->m_kind, SPRITE_SKELETON);
    EXPECT_EQ(Sprite_Data(0)->m_pSkeleton->m_skeletonData, nullptr);
    EXPECT_NE(log.find("Spine Error:"), std::string::npos) << log;
}

}  // namespace
