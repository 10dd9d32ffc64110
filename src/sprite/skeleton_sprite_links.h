// What sprites need of the skeletal animation subsystem, which is built on
// top of them: a skeleton sprite loaded from the game data or from files,
// drawn, and let go. The subsystem installs the links at start-up; while
// they are unset a skeleton sprite holds nothing and draws nothing.
#pragma once
#include <cstdint>

class CSkeletonSprite;

struct SkeletonSpriteLinks {
    // The texts of a skeleton block (JSON, then atlas, then the page's PNG).
    CSkeletonSprite* (*loadFromMemory)(const uint8_t* texts, uint32_t jsonLength, uint32_t atlasLength,
                                       uint32_t pngLength, int32_t pageWidth, int32_t pageHeight);
    // Null unless the atlas and JSON files named after the path were read.
    CSkeletonSprite* (*loadFromFile)(const char* path);
    void (*release)(CSkeletonSprite* skeleton);
    // Angle in degrees; colour 0x00BBGGRR; alpha 0..1.
    void (*draw)(CSkeletonSprite* skeleton, int frame, uint32_t colour, float x, float y, float scaleX,
                 float scaleY, float angle, float alpha);
};
extern SkeletonSpriteLinks g_SkeletonSpriteLinks;

// The frame count of a skeleton sprite: its frames come from the animation.
constexpr int32_t SKELETON_SPRITE_FRAMES = 2147483647;
