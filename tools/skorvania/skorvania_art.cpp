// The game's sprites and backgrounds, drawn with a few shapes each. Frames of
// an animation differ by a phase that runs once round the cycle, so looping
// animations join smoothly.
#include "skorvania/skorvania_art.h"

#include <cmath>
#include <functional>

namespace skorvania {

namespace {

constexpr double kPi = 3.14159265358979323846;

const uint32_t kWhite = Rgba(255, 255, 255);
const uint32_t kBlack = Rgba(0, 0, 0);
const uint32_t kOutline = Rgba(30, 22, 48);

// A sprite of `count` frames of w x h, each drawn by `draw` (canvas, frame).
SpriteArt Make(const std::string& name, int w, int h, int xo, int yo, int count,
               const std::function<void(Canvas&, int)>& draw) {
    SpriteArt s;
    s.name = name;
    s.width = w;
    s.height = h;
    s.xOrigin = xo;
    s.yOrigin = yo;
    // The collision box starts as the whole picture with inclusive edges, so a width of 32 gives
    // 31. A caller that wants a tighter box must set it after Make returns, because assigning the
    // result replaces the whole struct.
    s.right = w - 1;
    s.bottom = h - 1;
    for (int i = 0; i < count; ++i) {
        // A new canvas for each frame keeps one frame's shapes from showing in the next.
        Canvas c(w, h);
        draw(c, i);
        s.frames.push_back(std::move(c));
    }
    return s;
}

// The player: a round pilot on a jetpack, its flame flickering.
void DrawPlayer(Canvas& c, int frame) {
    const double flame = frame == 0 ? 5 : 8;
    c.triangle(2, 7, 2, 13, 2 - flame, 10, Rgba(255, 150, 30));
    c.triangle(2, 8.5, 2, 11.5, 2 - flame * 0.6, 10, Rgba(255, 240, 120));
    c.roundRect(2, 4, 8, 10, 2, Rgba(110, 120, 140));
    // The same ellipse one pixel larger goes down first, so the green one on top leaves a
    // one-pixel rim.
    c.ellipse(18, 8, 11, 7.5, kOutline);
    c.ellipse(18, 8, 10, 6.5, Rgba(90, 200, 120));
    c.ellipse(23, 6, 3.2, 3.2, kWhite);
    c.circle(24, 6, 1.5, kBlack);
    c.rect(26, 10, 5, 2, Rgba(60, 60, 70));
}

// A block: a bevelled stone square; the four frames differ in colour.
void DrawBlock(Canvas& c, int frame, bool damaged) {
    // The table needs one colour per block frame: if kBlockFrames grows without new entries here,
    // the extra ones are zero.
    const uint32_t faces[kBlockFrames] = {Rgba(168, 98, 70), Rgba(150, 110, 80), Rgba(178, 90, 90),
                                          Rgba(140, 100, 96)};
    c.rect(0, 0, 32, 32, kOutline);
    c.rect(1, 1, 30, 30, faces[frame % kBlockFrames]);
    // Low-alpha white on the top and left and black on the bottom and right make the bevel, so the
    // same strips suit all the face colours.
    c.rect(1, 1, 30, 3, Rgba(255, 255, 255, 70));
    c.rect(1, 1, 3, 30, Rgba(255, 255, 255, 50));
    c.rect(1, 28, 30, 3, Rgba(0, 0, 0, 70));
    c.rect(28, 1, 3, 30, Rgba(0, 0, 0, 60));
    c.rect(8, 8, 16, 16, Rgba(0, 0, 0, 30));
    if (damaged) {
        const uint32_t crack = Rgba(40, 20, 20);
        // The strokes share end points: one runs from (6,3) to (14,13), forks there, and each
        // branch is carried on by a thinner stroke.
        c.line(6, 3, 14, 13, 1.6, crack);
        c.line(14, 13, 11, 22, 1.6, crack);
        c.line(14, 13, 25, 17, 1.6, crack);
        c.line(25, 17, 28, 27, 1.4, crack);
        c.line(11, 22, 5, 28, 1.4, crack);
    }
}

// The enemy: a winged round beast; `spit` opens its mouth wide.
void DrawEnemy(Canvas& c, int frame, bool spit) {
    // Multiplying by kPi first keeps the division in floating point. Over the four frames the
    // offset is about 0, 7, 0, -7, which puts the wing tip at y 3, -4, 3 and 10.
    const double wing = std::sin(2 * kPi * frame / kEnemyFrames) * 7;
    c.triangle(22, 14, 34, 14, 30, 3 - wing, Rgba(120, 60, 150));
    // The body is drawn after the wing and hides its base. In frame 3 the tip at y 10 falls inside
    // the body too, so the wing disappears on the downstroke.
    c.ellipse(24, 20, 17, 13, kOutline);
    c.ellipse(24, 20, 16, 12, Rgba(200, 80, 110));
    c.ellipse(28, 25, 10, 6, Rgba(240, 150, 160));
    c.circle(14, 15, 4.5, kWhite);
    c.circle(13, 15, 2.2, kBlack);
    // Only the mouth depends on `spit`, so changing between the two enemy sprites at the same
    // frame leaves the wing where it was.
    if (spit) {
        c.ellipse(8, 24, 6, 5, kOutline);
        c.ellipse(8, 24, 4, 3.5, Rgba(255, 120, 40));
    } else {
        c.rect(4, 23, 8, 2, kOutline);
    }
    c.triangle(30, 31, 34, 31, 32, 35, Rgba(120, 60, 150));
    c.triangle(18, 31, 22, 31, 20, 35, Rgba(120, 60, 150));
}

void DrawButtonBase(Canvas& c, int frame) {
    // Frame 0 is yellow and any other value blue. Buttons that should stay blue pass a constant 1
    // instead of their own frame number.
    const uint32_t face = frame == 0 ? Rgba(250, 200, 70) : Rgba(70, 120, 200);
    c.roundRect(0, 0, c.width(), c.height(), 7, kOutline);
    c.roundRect(2, 2, c.width() - 4, c.height() - 4, 5, face);
    c.roundRect(4, 3, c.width() - 8, c.height() / 2 - 3, 4, Rgba(255, 255, 255, 60));
}

// A small flag in a corner: the English label (a red cross on white) or the
// Spanish one (red, yellow, red).
void DrawFlag(Canvas& c, double x, double y, double w, double h, bool spanish) {
    if (spanish) {
        c.rect(int(x), int(y), int(w), int(h), Rgba(200, 30, 40));
        // The casts drop fractions: for y 23 and h 5 the yellow band starts at 24 and is 2 rows
        // high, leaving one red row above and two below.
        c.rect(int(x), int(y + h / 4), int(w), int(h / 2), Rgba(250, 200, 20));
    } else {
        c.rect(int(x), int(y), int(w), int(h), kWhite);
        // Stepping back one pixel from the middle centres the 3-pixel bar: for x 22 and w 7, 24.5
        // becomes 24, so it covers 24 to 26 of 22 to 28.
        c.rect(int(x + w / 2 - 1), int(y), 3, int(h), Rgba(200, 30, 40));
        c.rect(int(x), int(y + h / 2 - 1), int(w), 3, Rgba(200, 30, 40));
    }
}

}  // namespace

std::vector<SpriteArt> GameSprites() {
    // Entries are filled by index, so the order of the assignments below is free, but an index
    // left out would yield a sprite with no name and no frames.
    std::vector<SpriteArt> s(kSpriteCount);
    s[kSprPlayer] = Make("spr_fizzgun", 32, 16, 0, 0, 2, DrawPlayer);
    s[kSprPlayer].left = 4;
    s[kSprPlayer].top = 1;
    s[kSprPlayer].right = 28;
    s[kSprPlayer].bottom = 14;
    s[kSprBlock] = Make("spr_block", 32, 32, 0, 0, kBlockFrames, [](Canvas& c, int f) { DrawBlock(c, f, false); });
    s[kSprShot] = Make("spr_blast", 12, 6, 0, 0, 1, [](Canvas& c, int) {
        c.ellipse(6, 3, 6, 3, Rgba(120, 220, 255));
        c.ellipse(7, 3, 3.5, 1.6, kWhite);
    });
    s[kSprImpact] = Make("spr_blasted", 16, 16, 8, 8, kImpactFrames, [](Canvas& c, int f) {
        // Dividing by one less than the frame count makes the last frame reach k = 1: the outer
        // circle grows from radius 2 to 8, half the canvas, while alpha falls from 255 to 76. It
        // needs at least two frames.
        const double k = double(f) / (kImpactFrames - 1);
        const int alpha = int(255 * (1.0 - 0.7 * k));
        c.circle(8, 8, 2 + 6 * k, Rgba(255, 230, 120, alpha));
        c.circle(8, 8, 1 + 4 * k, Rgba(255, 255, 255, alpha));
        for (int r = 0; r < 4; ++r) {
            // Four sparks sit on the diagonals and move from 3 to 7 pixels off the centre.
            const double a = kPi / 4 + r * kPi / 2;
            c.circle(8 + std::cos(a) * (3 + 4 * k), 8 + std::sin(a) * (3 + 4 * k), 1.2, Rgba(255, 160, 60, alpha));
        }
    });
    s[kSprFireBall] = Make("spr_fire_ball", 12, 12, 6, 6, kFireBallFrames, [](Canvas& c, int f) {
        // One wobble takes 9 frames, so 45 frames hold five whole ones. A frame count that is not
        // a multiple of 9 would make the loop jump.
        const double p = std::sin(2 * kPi * f / 9.0);
        c.circle(6, 6, 5.5, Rgba(220, 60, 20));
        c.circle(6 + p, 6, 3.6, Rgba(255, 160, 30));
        c.circle(6 + p * 0.5, 6, 1.8, Rgba(255, 250, 190));
    });
    s[kSprFireBall].left = 2;
    s[kSprFireBall].top = 2;
    s[kSprFireBall].right = 9;
    s[kSprFireBall].bottom = 9;
    // Frame f has the same face colour here as in the intact block, so a hit block keeps its
    // colour if its frame is kept.
    s[kSprBlockDamaged] =
        Make("spr_block_damaged", 32, 32, 0, 0, kBlockFrames, [](Canvas& c, int f) { DrawBlock(c, f, true); });
    s[kSprEnemy] = Make("spr_snorl", 48, 36, 0, 0, kEnemyFrames, [](Canvas& c, int f) { DrawEnemy(c, f, false); });
    s[kSprEnemySpit] =
        Make("spr_snorl_spit", 48, 36, 0, 0, kEnemyFrames, [](Canvas& c, int f) { DrawEnemy(c, f, true); });
    // One box for both sprites means that opening the mouth does not change what the enemy
    // collides with.
    for (int i : {kSprEnemy, kSprEnemySpit}) {
        s[i].left = 7;
        s[i].top = 7;
        s[i].right = 40;
        s[i].bottom = 33;
    }
    s[kSprCandy] = Make("spr_candy", 16, 16, 0, 0, 1, [](Canvas& c, int) {
        c.circle(8, 8, 7.5, kOutline);
        c.circle(8, 8, 6.5, Rgba(240, 90, 200));
        c.circle(6, 6, 2.5, Rgba(255, 220, 250));
    });
    s[kSprRainbow] = Make("spr_rainbow", 16, 16, 8, 8, kRainbowFrames, [](Canvas& c, int f) {
        const double hue = 2 * kPi * f / kRainbowFrames;
        // The range 160 ± 95 keeps each channel within 65 to 255. The shifts of 2.1 radians are
        // about a third of a turn; frame 0 gives (255, 112, 112).
        const int r = int(160 + 95 * std::cos(hue)), g = int(160 + 95 * std::cos(hue - 2.1)),
                  b = int(160 + 95 * std::cos(hue + 2.1));
        c.triangle(8, 0, 10, 8, 6, 8, Rgba(r, g, b));
        c.triangle(8, 16, 10, 8, 6, 8, Rgba(r, g, b));
        c.triangle(0, 8, 8, 6, 8, 10, Rgba(r, g, b));
        c.triangle(16, 8, 8, 6, 8, 10, Rgba(r, g, b));
        c.circle(8, 8, 2.2, kWhite);
    });
    s[kSprMusic] = Make("spr_music", 32, 32, 16, 16, 2, [](Canvas& c, int f) {
        DrawButtonBase(c, 1);
        c.rect(17, 8, 2, 14, kWhite);
        c.line(18, 8, 24, 11, 2.2, kWhite);
        c.ellipse(14.5, 22, 4, 3, kWhite);
        // The red stroke comes last so that it crosses out the finished note.
        if (f == 1) c.line(6, 6, 26, 26, 3, Rgba(230, 40, 40));
    });
    for (int i : {kSprStart, kSprQuit}) {
        s[i] = Make(i == kSprStart ? "spr_start" : "spr_quit_game", 128, 32, 64, 16, 2, DrawButtonBase);
    }
    s[kSprTrophyButton] = Make("spr_trophy", 32, 32, 16, 16, 1, [](Canvas& c, int) {
        DrawButtonBase(c, 1);
        c.ellipse(16, 12, 7, 6, Rgba(250, 200, 40));
        c.rect(14, 17, 4, 6, Rgba(250, 200, 40));
        c.rect(10, 23, 12, 3, Rgba(250, 200, 40));
    });
    s[kSprTrophyIcon] = Make("spr_trophy_icon", 12, 12, 0, 0, 2, [](Canvas& c, int f) {
        const uint32_t cup = f == 1 ? Rgba(250, 200, 40) : Rgba(110, 110, 120);
        c.ellipse(6, 4, 4.5, 4, cup);
        c.rect(5, 7, 2, 3, cup);
        c.rect(3, 10, 6, 2, cup);
    });
    s[kSprAbout] = Make("spr_about", 32, 32, 16, 16, 1, [](Canvas& c, int) {
        DrawButtonBase(c, 1);
        c.circle(16, 9, 2.2, kWhite);
        c.rect(14, 13, 4, 11, kWhite);
    });
    // Export: an arrow out of a box; import: an arrow into it. Frame 0
    // carries the English label, frame 1 the Spanish one.
    for (int i : {kSprExport, kSprImport}) {
        const bool out = i == kSprExport;
        s[i] = Make(out ? "spr_export" : "spr_import", 32, 32, 16, 16, 2, [out](Canvas& c, int f) {
            DrawButtonBase(c, 1);
            c.rect(8, 16, 16, 9, kWhite);
            // The inner rectangle has the blue of the button face and starts at the same top row
            // as the white one, leaving an open box with walls and floor 2 pixels thick. If the
            // face colour in DrawButtonBase changes, this one must follow.
            c.rect(10, 16, 12, 7, Rgba(70, 120, 200));
            if (out) c.triangle(16, 4, 11, 11, 21, 11, kWhite);
            else c.triangle(16, 19, 11, 12, 21, 12, kWhite);
            c.rect(15, out ? 10 : 6, 2, 7, kWhite);
            DrawFlag(c, 22, 23, 7, 5, f == 1);
        });
    }
    s[kSprLanguage] = Make("spr_language", 32, 32, 16, 16, 2, [](Canvas& c, int f) {
        DrawButtonBase(c, 1);
        DrawFlag(c, 6, 8, 20, 16, f == 1);
    });
    s[kSprPointer] = Make("spr_pointer", 16, 8, 8, 0, 1, [](Canvas& c, int) {
        // The tip lies on the sprite's origin (8, 0), so placing the sprite places its tip.
        c.triangle(8, 0, 0, 8, 16, 8, kOutline);
        c.triangle(8, 1.5, 2.5, 7, 13.5, 7, Rgba(255, 230, 80));
    });
    return s;
}

Canvas FarBackground() {
    Canvas c(640, 320);
    for (int y = 0; y < 320; ++y) {
        const double k = y / 319.0;
        c.rect(0, y, 640, 1, Rgba(int(20 + 50 * k), int(24 + 60 * k), int(70 + 90 * k)));
    }
    // Stars at fixed pseudo-random places.
    uint32_t seed = 12345;
    for (int i = 0; i < 90; ++i) {
        // Unsigned arithmetic wraps, so the sequence and the sky are the same on every run.
        // Positions skip the low 8 bits, which repeat soonest in a generator of this kind.
        seed = seed * 1103515245u + 12345u;
        const int x = int((seed >> 8) % 640);
        seed = seed * 1103515245u + 12345u;
        const int y = int((seed >> 8) % 200);
        c.blend(x, y, Rgba(255, 255, 230, 120 + int(seed % 120)));
    }
    // Mountains: a height made of whole periods over 640 pixels.
    for (int x = 0; x < 640; ++x) {
        const double t = 2 * kPi * x / 640.0;
        // The factors 3, 7 and 13 must stay whole numbers for the two edges to meet; the added
        // phases only shift the peaks. Heights stay between 29 and 151.
        const double h = 90 + 35 * std::sin(3 * t) + 18 * std::sin(7 * t + 1.3) + 8 * std::sin(13 * t + 0.4);
        c.rect(x, int(320 - h), 1, int(h), Rgba(46, 52, 96));
    }
    return c;
}

Canvas NearBackground() {
    Canvas c(640, 320);
    for (int x = 0; x < 640; ++x) {
        const double t = 2 * kPi * x / 640.0;
        const double h = 34 + 12 * std::sin(2 * t + 0.5) + 6 * std::sin(9 * t);
        c.rect(x, int(320 - h), 1, int(h), Rgba(40, 90, 60));
        // Two lighter rows drawn over the top of each column form the ridge line.
        c.rect(x, int(320 - h), 1, 2, Rgba(90, 160, 90));
    }
    // Clouds, whole ones, away from the seam.
    for (int i = 0; i < 4; ++i) {
        // Centres run from 80 to 560 and the widest reach is 34, so the clouds stay within x 46 to
        // 594.
        const double cx = 80 + i * 160, cy = 40 + (i % 2) * 30;
        c.ellipse(cx, cy, 34, 10, Rgba(230, 235, 255, 70));
        c.ellipse(cx + 14, cy - 6, 18, 9, Rgba(230, 235, 255, 70));
    }
    return c;
}

}  // namespace skorvania
