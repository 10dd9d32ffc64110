// The game's pictures, drawn by code: every sprite with its frames and origin,
// and the two background layers of the main room. The sprite list is in
// sprite index order; the indices that the game's code names are fixed here.
#pragma once
#include <string>
#include <vector>

#include "skorvania/canvas.h"

namespace skorvania {

// Sprite indices.
enum SpriteIndex {
    kSprPlayer = 0,
    kSprBlock = 1,
    kSprShot = 2,
    kSprImpact = 3,
    kSprFireBall = 4,
    kSprBlockDamaged = 5,  // fixed by the code: the block after a hit
    kSprEnemy = 6,         // fixed: the enemy in flight
    kSprEnemySpit = 7,     // fixed: the enemy spitting, as many frames as 6
    kSprCandy = 8,
    kSprRainbow = 9,
    kSprMusic = 10,
    kSprStart = 11,
    kSprQuit = 12,
    kSprTrophyButton = 13,
    kSprTrophyIcon = 14,  // fixed: frame 0 not earned, frame 1 earned
    kSprAbout = 15,
    kSprExport = 16,
    kSprImport = 17,
    kSprLanguage = 18,
    kSprPointer = 19,
    kSpriteCount
};

// Frame counts the game's timing rests on: an impact and a fire ball live
// exactly as many steps as they have frames (one frame a step).
constexpr int kImpactFrames = 8;
constexpr int kFireBallFrames = 45;
constexpr int kEnemyFrames = 4;
constexpr int kRainbowFrames = 11;
constexpr int kBlockFrames = 4;

struct SpriteArt {
    std::string name;
    int width = 0, height = 0;
    int xOrigin = 0, yOrigin = 0;
    // Collision box, inclusive, in sprite pixels.
    int left = 0, top = 0, right = 0, bottom = 0;
    std::vector<Canvas> frames;
};

std::vector<SpriteArt> GameSprites();

// Background 0, the far layer (opaque sky, stars and mountains), and
// background 1, the near layer (transparent above its hills); both 640 x 320
// and seamless when tiled horizontally.
Canvas FarBackground();
Canvas NearBackground();

}  // namespace skorvania
