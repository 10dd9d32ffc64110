// The hand-made "hero" skeleton (tests/data/skeleton) for the engine-side
// tests: its texts, the page image the tests draw for it (body red, head
// green, mesh area blue), skeleton blocks as the game data stores them, and
// skeleton sprites in the sprite table.
#pragma once
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "skeleton/skeleton_install.h"
#include "skeleton/sprite/skeleton_scramble.h"
#include "skeleton/sprite/skeleton_sprite.h"
#include "sprite/skeleton_sprite_links.h"
#include "sprite/sprite.h"
#include "world/instance/instance_links.h"

namespace skeleton_test {

constexpr uint32_t kPageRed = 0xFF0000FFu;
constexpr uint32_t kPageGreen = 0xFF00FF00u;
constexpr uint32_t kPageBlue = 0xFFFF0000u;

inline std::string ReadFixture(const std::string& name) {
    std::ifstream in(std::string(RUNNER_TEST_DATA) + "/skeleton/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string HeroJson() { return ReadFixture("hero.json"); }
inline std::string HeroAtlas() { return ReadFixture("hero.atlas"); }

// The 64 x 32 page: x 0..15 red (body), 16..31 green (head), 32..63 blue (mesh).
inline std::vector<uint32_t> HeroPage() {
    std::vector<uint32_t> page(64 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) page[y * 64 + x] = x < 16 ? kPageRed : (x < 32 ? kPageGreen : kPageBlue);
    return page;
}

// The data a skeleton block holds after its six words: both texts scrambled,
// then the page's image.
inline std::vector<uint8_t> BlockData(const std::string& json, const std::string& atlas,
                                      const std::vector<uint8_t>& png) {
    std::vector<uint8_t> data(json.begin(), json.end());
    SkeletonText_Scramble(data.data(), data.size());
    std::vector<uint8_t> a(atlas.begin(), atlas.end());
    SkeletonText_Scramble(a.data(), a.size());
    data.insert(data.end(), a.begin(), a.end());
    data.insert(data.end(), png.begin(), png.end());
    return data;
}

// A skeleton sprite read from texts, as from the game data.
inline CSkeletonSprite* SkeletonFromTexts(const std::string& json, const std::string& atlas,
                                          const std::vector<uint8_t>& png = {}, int32_t pageWidth = 64,
                                          int32_t pageHeight = 32) {
    const std::vector<uint8_t> data = BlockData(json, atlas, png);
    auto* skeleton = new CSkeletonSprite();
    skeleton->LoadFromMemory(data.data(), static_cast<uint32_t>(json.size()), static_cast<uint32_t>(atlas.size()),
                             static_cast<uint32_t>(png.size()), pageWidth, pageHeight);
    return skeleton;
}

// Appends a sprite of kind 2 holding the skeleton (the table takes the reference).
inline int AddSkeletonSprite(CSkeletonSprite* skeleton) {
    auto* sprite = new CSprite();
    sprite->m_kind = SPRITE_SKELETON;
    sprite->m_numb = SKELETON_SPRITE_FRAMES;
    sprite->m_pSkeleton = skeleton;
    g_SkeletonSpriteMade = true;  // as the sprite loaders note it
    return Sprite_AppendNew(sprite);
}

}  // namespace skeleton_test
