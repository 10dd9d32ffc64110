// Drawing a sprite's frames: frame wrapping, culling by the bounding circle
// against the culling rectangle, and the textured quads of the page entry or
// texture id of each frame.
#include <cmath>
#include <cstdlib>

#include "foundation/console.h"
#include "foundation/profile_sections.h"
#include "graphics/active_camera.h"
#include "graphics/frame.h"
#include "graphics/gl/matrices.h"
#include "graphics/texture_table.h"
#include "graphics/textured_quads.h"
#include "sprite/skeleton_sprite_links.h"
#include "sprite/sprite.h"

namespace {

// The page entry and textured quad calls get radians, so angles are multiplied by this on the way;
// DrawVector and the skeleton link get the degrees unchanged.
constexpr float kDegToRad = 0.017453292f;

// Expects a frame already wrapped into range, as the index is not checked here.
ZRTPageEntry* Entry(const CSprite* s, int frame) { return s->m_ppTPE != nullptr ? s->m_ppTPE[frame] : nullptr; }
// Gives -1 when the sprite has no texture for the frame; the draw calls are still made with that
// id.
int TextureId(const CSprite* s, int frame) {
    return s->m_textureIds != nullptr && frame < s->m_textureCount ? s->m_textureIds[frame] : -1;
}

// True when a circle of radius e around (x, y) lies beyond a side of the
// culling rectangle and so is not drawn. The rectangle holds the 2D view
// bounds: under an active camera that is not 2D (newer-format data) it says
// nothing about what the camera sees, and the sprite is drawn.
bool Outside(float x, float y, float e) {
    // The rectangle is brought up to date only when marked dirty, so it has to be checked before
    // each read.
    if (ViewBoundsDirty()) UpdateCullRect();
    int l, t, r, b;
    GetCullRect(&l, &t, &r, &b);
    // A circle that just touches a side is still drawn: with the left side at 0 and a radius of
    // 16, x = -16 is kept and x = -17 is culled.
    const bool outside = static_cast<float>(t) - y > e || y - static_cast<float>(b) > e ||
                         static_cast<float>(l) - x > e || x - static_cast<float>(r) > e;
    return outside && GR_ActiveCameraKind() != 0;
}

void Failed(const CSprite* s) {
    DebugConsole->Output("Error attempting to draw sprite %s\n", s->m_pName != nullptr ? s->m_pName : "");
}

}  // namespace

// The result has two meanings. For borrowed page entries it is the entry's address as an integer,
// otherwise the texture id of the frame; -1 stands for no texture in both cases.
int64_t CSprite::GetTexture(int frame) const {
    if (m_kind != SPRITE_BITMAP || m_numb <= 0) return -1;
    const int f = WrapFrame(frame);
    if (m_ppTPE != nullptr && !m_ownsPageEntries) {
        ZRTPageEntry* e = m_ppTPE[f];
        return e != nullptr ? reinterpret_cast<intptr_t>(e) : -1;
    }
    return TextureId(this, f);
}

// Common path for scaled, rotated and tinted drawing: skeletons are handed over first, then empty
// sprites leave, then culling runs, and only then is the frame wrapped and sent to the vector,
// page entry or texture call.
void CSprite::Draw(int frame, uint32_t colour, float x, float y, float scaleX, float scaleY, float angle,
                   float alpha) {
    const ProfilerSectionScope section(kSectionSpriteDraw);
    if (m_kind == SPRITE_SKELETON) {
        // Never culled: the skeleton's extent is not known before it is posed.
        if (m_pSkeleton != nullptr && g_SkeletonSpriteLinks.draw != nullptr)
            g_SkeletonSpriteLinks.draw(m_pSkeleton, frame, colour, x, y, scaleX, scaleY, angle, alpha);
        return;
    }
    // WrapFrame is reached only with at least one frame, so this check has to stay ahead of it.
    if (m_numb <= 0 || (m_kind != SPRITE_BITMAP && m_kind != SPRITE_VECTOR)) return;
    if (!GR_Get2DView() && !Get3DMode()) {
        const float r = static_cast<float>(m_cullRadius);
        // The larger scale is used for the whole circle, and without its sign because a mirrored
        // sprite reaches just as far. A radius of 23 at scales 2 and -3 becomes 69. The circle is
        // centred on the origin, so the angle does not matter.
        const float e = std::max(std::fabs(r * scaleX), std::fabs(r * scaleY));
        if (Outside(x, y, e)) return;
    }
    const int f = WrapFrame(frame);
    const float xo = static_cast<float>(m_xorigin), yo = static_cast<float>(m_yorigin);
    if (m_kind == SPRITE_VECTOR) {
        DrawVector(f, colour, xo, yo, x, y, scaleX, scaleY, angle, alpha);
        return;
    }
    bool ok;
    // Page entries take precedence over texture ids. A null entry counts as a failed draw and is
    // reported below.
    if (m_ppTPE != nullptr)
        ok = m_ppTPE[f] != nullptr &&
             DrawPageEntryExt(m_ppTPE[f], colour, xo, yo, x, y, scaleX, scaleY, angle * kDegToRad, alpha);
    else
        ok = DrawTexturedQuadExt(TextureId(this, f), colour, xo, yo, x, y, scaleX, scaleY, angle * kDegToRad, alpha);
    if (!ok) Failed(this);
}

// Draws untinted, unscaled and unrotated. The cull radius is therefore used as it is, and
// skeletons go through Draw with neutral values.
void CSprite::DrawSimple(int frame, float x, float y) {
    const ProfilerSectionScope section(kSectionSpriteDrawSimple);
    if (m_kind == SPRITE_SKELETON) {
        Draw(frame, 0xFFFFFFFFu, x, y, 1.0f, 1.0f, 0.0f, 1.0f);
        return;
    }
    if (m_numb <= 0 || (m_kind != SPRITE_BITMAP && m_kind != SPRITE_VECTOR)) return;
    if (!GR_Get2DView() && Outside(x, y, static_cast<float>(m_cullRadius))) return;
    const int f = WrapFrame(frame);
    if (m_kind == SPRITE_VECTOR) {
        DrawVector(f, 0xFFFFFFFFu, static_cast<float>(m_xorigin), static_cast<float>(m_yorigin), x, y, 1.0f, 1.0f,
                   0.0f, 1.0f);
        return;
    }
    // The simple quad calls take no origin, so it is subtracted here to get the top left corner: x
    // 100 with an origin of 16 draws from 84.
    const float dx = x - static_cast<float>(m_xorigin), dy = y - static_cast<float>(m_yorigin);
    bool ok;
    if (m_ppTPE != nullptr) ok = m_ppTPE[f] != nullptr && DrawPageEntry(m_ppTPE[f], dx, dy);
    else ok = DrawTexturedQuad(TextureId(this, f), dx, dy);
    if (!ok) Failed(this);
}

// Places the frame on four given corners, so origin, scale and culling play no part. It works from
// page entries only; a sprite without a table draws nothing.
void CSprite::DrawPos(int frame, uint32_t colour, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                      float y4, float alpha) {
    if (m_numb <= 0 || m_kind != SPRITE_BITMAP || m_ppTPE == nullptr) return;
    ZRTPageEntry* e = Entry(this, WrapFrame(frame));
    if (e == nullptr || !DrawPageEntryPos(e, colour, x1, y1, x2, y2, x3, y3, x4, y4, alpha)) Failed(this);
}

// Turns the wanted size into scales and draws with a zero origin, so (x, y) is the top left corner
// whatever the sprite's origin. A width of 100 for a 64 pixel frame gives a scale of 1.5625.
void CSprite::DrawStretched(int frame, uint32_t colour, float x, float y, float w, float h, float alpha) {
    // The negated comparisons reject NaN as well as zero and negative sizes, and the checks on
    // m_width and m_height guard the divisions below.
    if (!(w > 0.0f) || !(h > 0.0f) || m_numb <= 0 || m_width <= 0 || m_height <= 0) return;
    if (m_kind != SPRITE_BITMAP && m_kind != SPRITE_VECTOR) return;
    const int f = WrapFrame(frame);
    const float sx = w / static_cast<float>(m_width), sy = h / static_cast<float>(m_height);
    if (m_kind == SPRITE_VECTOR) {
        DrawVector(f, colour, 0.0f, 0.0f, x, y, sx, sy, 0.0f, alpha);
        return;
    }
    bool ok;
    if (m_ppTPE != nullptr) ok = m_ppTPE[f] != nullptr && DrawPageEntryExt(m_ppTPE[f], colour, 0, 0, x, y, sx, sy, 0, alpha);
    else ok = DrawTexturedQuadExt(TextureId(this, f), colour, 0, 0, x, y, sx, sy, 0, alpha);
    if (!ok) Failed(this);
}

// Draws the area (left, top, w, h) of a frame without culling or rotation. The sprite's origin is
// not applied, so (x, y) places the area itself. A missing entry is skipped without a message.
void CSprite::DrawPart(int frame, uint32_t colour, float left, float top, float w, float h, float x, float y,
                       float scaleX, float scaleY, float alpha) {
    if (m_numb <= 0 || m_kind != SPRITE_BITMAP) return;
    const int f = WrapFrame(frame);
    if (m_ppTPE != nullptr) {
        if (m_ppTPE[f] != nullptr) DrawPageEntryPartExt(m_ppTPE[f], colour, left, top, w, h, x, y, scaleX, scaleY, 0, alpha);
    } else {
        DrawTexturedQuadPartExt(TextureId(this, f), colour, left, top, w, h, x, y, scaleX, scaleY, 0, alpha);
    }
}

// Like DrawPart, but with a colour for each corner and a rotation, and culled by a circle around
// the part instead of the sprite's cull radius.
void CSprite::DrawGeneral(int frame, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float left, float top,
                          float w, float h, float x, float y, float scaleX, float scaleY, float angle, float alpha) {
    if (m_numb <= 0 || m_kind != SPRITE_BITMAP) return;
    if (!GR_Get2DView()) {
        // Half the larger scale turns the part's size into its half size, for the centre and the
        // radius alike. A 40 by 30 part at scale 1 and angle 0 has its centre at (x + 20, y + 15)
        // and a radius of 25, half of its diagonal of 50.
        const float s = std::max(std::fabs(scaleX), std::fabs(scaleY)) * 0.5f;
        const float th = angle * kDegToRad;
        const float cx = x + s * (w * std::cos(th) + h * std::sin(th));
        const float cy = y + s * (h * std::cos(th) - w * std::sin(th));
        if (Outside(cx, cy, s * std::sqrt(w * w + h * h))) return;
    }
    const int f = WrapFrame(frame);
    if (m_ppTPE != nullptr) {
        if (m_ppTPE[f] != nullptr)
            DrawPageEntryGeneral(m_ppTPE[f], c1, c2, c3, c4, left, top, w, h, x, y, scaleX, scaleY, angle * kDegToRad,
                                 alpha);
    } else {
        DrawTexturedQuadGeneral(TextureId(this, f), c1, c2, c3, c4, left, top, w, h, x, y, scaleX, scaleY,
                                angle * kDegToRad, alpha);
    }
}

// No culling happens here, since copies can cover the view even when the given position lies far
// outside it.
void CSprite::DrawTiled(int frame, bool across, bool down, uint32_t colour, float x, float y, float scaleX,
                        float scaleY, float areaLeft, float areaTop, float areaWidth, float areaHeight, float alpha) {
    if (m_numb <= 0) return;
    if (m_kind == SPRITE_VECTOR) {
        DrawVectorTiled(WrapFrame(frame), across, down, colour, x, y, scaleX, scaleY, areaLeft, areaTop, areaWidth,
                        areaHeight, alpha);
        return;
    }
    if (m_kind != SPRITE_BITMAP) return;
    const int f = WrapFrame(frame);
    const float xo = static_cast<float>(m_xorigin), yo = static_cast<float>(m_yorigin);
    if (m_ppTPE != nullptr) {
        if (m_ppTPE[f] != nullptr) DrawPageEntryTiled(m_ppTPE[f], across, down, colour, xo, yo, x, y, scaleX, scaleY, alpha);
    } else {
        DrawTexturedQuadTiled(TextureId(this, f), across, down, colour, xo, yo, x, y, scaleX, scaleY, areaLeft,
                              areaTop, areaWidth, areaHeight, alpha);
    }
}

namespace {

// Copies along one axis: the first position and how many, so that the copies
// cover the area (at most a bounded number, however small the tiles).
void TileAxis(bool tiled, float pos, float areaStart, float areaSize, float originOffset, float tile, float* first,
              int64_t* count) {
    // An axis that is not tiled, or whose tile size is zero or NaN, gets one copy at the given
    // position; this also keeps the fmod and the division below from a zero tile.
    if (!tiled || !(tile > 0.0f)) {
        *first = pos;
        *count = 1;
        return;
    }
    // Finds how far the left edge of a tile lies into the area, then steps back one tile so that
    // the start is covered. With tile 32, position 70 and no offsets, the remainder is 6 and the
    // first copy is at -26.
    float p = std::fmod(pos - areaStart - originOffset, tile);
    // fmod keeps the sign of its first argument: -10 with tile 32 becomes 22.
    if (p < 0.0f) p += tile;
    *first = originOffset + areaStart + (p > 0.0f ? p - tile : p);
    // The extra copy makes up for the one that starts before the area: a size of 100 with tile 32
    // gives 4 + 1 = 5 copies, which from -26 reach 134.
    const double n = std::ceil(static_cast<double>(areaSize) / tile) + 1.0;
    // The limit is applied while the number is still a double, so a huge count never reaches the
    // integer conversion. NaN and counts below 1 become 1.
    constexpr double kMaxCopies = 1 << 16;
    *count = !(n >= 1.0) ? 1 : n > kMaxCopies ? static_cast<int64_t>(kMaxCopies) : static_cast<int64_t>(n);
}

}  // namespace

// Lays out copies of a vector frame on a grid by solving each axis with TileAxis. The frame must
// already be wrapped, as DrawTiled does.
void CSprite::DrawVectorTiled(int frame, bool across, bool down, uint32_t colour, float x, float y, float scaleX,
                              float scaleY, float areaLeft, float areaTop, float areaWidth, float areaHeight,
                              float alpha) {
    if (scaleX == 0.0f || scaleY == 0.0f) return;
    // Tile sizes use the absolute scale, so mirrored copies are still laid out from left to right.
    const float tw = std::fabs(scaleX) * static_cast<float>(m_width);
    const float th = std::fabs(scaleY) * static_cast<float>(m_height);
    float ox = static_cast<float>(m_xorigin) * scaleX, oy = static_cast<float>(m_yorigin) * scaleY;
    // For a mirrored tile the left edge is on the other side of the origin. Origin 8, width 32 and
    // scale -1 give -8 + 32 = 24, and the tile does run from x - 24 to x + 8.
    if (ox < 0.0f) ox += tw;
    if (oy < 0.0f) oy += th;
    float x0, y0;
    int64_t nx, ny;
    TileAxis(across, x, areaLeft, areaWidth, ox, tw, &x0, &nx);
    TileAxis(down, y, areaTop, areaHeight, oy, th, &y0, &ny);
    const float xo = static_cast<float>(m_xorigin), yo = static_cast<float>(m_yorigin);
    const int64_t count = GR_TiledDrawCount(nx, ny);
    // Copies go row by row: with 5 across, copy 7 is column 2 of row 1. TileAxis gives counts of
    // at least 1, so dividing by nx is defined.
    for (int64_t t = 0; t < count; ++t)
        DrawVector(frame, colour, xo, yo, x0 + static_cast<float>(t % nx) * tw, y0 + static_cast<float>(t / nx) * th,
                   scaleX, scaleY, 0.0f, alpha);
}
