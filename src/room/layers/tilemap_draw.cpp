/*
 * Draws tilemaps and single tiles and advances tile animation. A cell word is masked, its index
 * and the frame select an image tile from the tile set's frame table, and its flags mirror, flip
 * or rotate the result. GetTileSetUVs decides the route: batchable tile sets are written as quads
 * straight into the vertex batch, others go tile by tile through the background's region drawing.
 */
#include "room/layers/tilemap_draw.h"

#include <cmath>
#include <cstring>

#include "graphics/gl/matrices.h"
#include "graphics/texture_table.h"
#include "graphics/gl/vertex_batch.h"
#include "room/layers/layer.h"
#include "room/layers/layer_manager.h"
#include "sprite/background.h"

namespace {

// Tilemap_GetDrawArea hands out a pointer to this one object, so a holder sees later changes. The
// drawers use the area passed to them, not this one.
SLayerDrawArea g_DrawArea{0, 0, 0, 0};

constexpr int kTriangleList = 4;
constexpr int kVertexFormat = 24;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Tile sets that could make the drawers divide by zero or read past the frame
// table draw nothing.
bool TileSetUsable(const CBackground* ts) {
    return ts != nullptr && ts->m_framesPerTile > 0 && ts->m_columns > 0 && ts->m_tileWidth > 0 &&
           ts->m_tileHeight > 0 && ts->m_tileCount > 0 && ts->m_pTileIds != nullptr;
}

uint32_t FrameEntry(const CBackground* ts, uint32_t index, int32_t frame) {
    // The table holds m_framesPerTile entries per tile index: with 4 frames, index 5 at frame 2 is
    // entry 22, at byte 88. The product is taken in 64 bits.
    const uint64_t at = static_cast<uint64_t>(index) * static_cast<uint64_t>(ts->m_framesPerTile) +
                        static_cast<uint64_t>(frame);
    uint32_t v;
    // Copied bytewise because the table need not be aligned for 32-bit reads.
    memcpy(&v, reinterpret_cast<const uint8_t*>(ts->m_pTileIds) + at * 4, 4);
    return v;
}

// The image tile a word shows at a frame, or 0 for nothing. Indices beyond the
// tile count are skipped; frames are reduced into the tile's range.
uint32_t ImageTile(const CBackground* ts, uint32_t word, int32_t frame) {
    const uint32_t index = word & TileIndex_Mask;
    if (index == 0 || index >= static_cast<uint32_t>(ts->m_tileCount)) return 0;
    frame %= ts->m_framesPerTile;
    // The remainder keeps the sign of the frame, so with 4 frames -1 stays -1 and becomes 3 here.
    if (frame < 0) frame += ts->m_framesPerTile;
    return FrameEntry(ts, index, frame);
}

GLTexture* TextureOf(int64_t handle) { return handle >= 0 ? TextureGetGL(static_cast<int>(handle)) : nullptr; }

// Fills six vertices, which the caller must have reserved. The tile must not be 0, and
// TileSetUsable must have passed, as m_columns is a divisor.
void WriteQuad(GRVertex24* v, const STileSetUVs& uv, const CBackground* ts, uint32_t tile, uint32_t word, float x0,
               float y0, float z) {
    // Image tiles are numbered row by row: with 8 columns, tile 13 is column 5 of row 1.
    const uint32_t col = tile % ts->m_columns;
    const uint32_t row = tile / ts->m_columns;
    // The stride spans a tile and its borders on both sides, while u0 already skips the first
    // border.
    const float uA = static_cast<float>(col) * uv.strideU + uv.u0;
    const float vA = static_cast<float>(row) * uv.strideV + uv.v0;
    const float uB = uA + uv.tileU;
    const float vB = vA + uv.tileV;
    float lu = uA, ru = uB, tv = vA, bv = vB;
    // Mirror and flip swap the texture edges before the rotation is applied, so the order of these
    // steps matters.
    if ((word & TileMirror_Mask) != 0) std::swap(lu, ru);
    if ((word & TileFlip_Mask) != 0) std::swap(tv, bv);
    float tlU, tlV, trU, trV, blU, blV, brU, brV;
    if ((word & TileRotate_Mask) != 0) {
        // A quarter turn clockwise: the image's bottom left corner shows at the top left and its
        // top left at the top right.
        tlU = lu, tlV = bv;
        trU = lu, trV = tv;
        blU = ru, blV = bv;
        brU = ru, brV = tv;
    } else {
        tlU = lu, tlV = tv;
        trU = ru, trV = tv;
        blU = lu, blV = bv;
        brU = ru, brV = bv;
    }
    // The quad covers the whole cell whatever the flags say; only the texture coordinates turn.
    const float x1 = x0 + static_cast<float>(ts->m_tileWidth);
    const float y1 = y0 + static_cast<float>(ts->m_tileHeight);
    // Two triangles, top left, top right, bottom left and then bottom left, top right, bottom
    // right, so two corners are written twice.
    v[0] = {x0, y0, z, kWhite, tlU, tlV};
    v[1] = {x1, y0, z, kWhite, trU, trV};
    v[2] = {x0, y1, z, kWhite, blU, blV};
    v[3] = {x0, y1, z, kWhite, blU, blV};
    v[4] = {x1, y0, z, kWhite, trU, trV};
    v[5] = {x1, y1, z, kWhite, brU, brV};
}

// Mirroring and flipping are negative scales and the rotation is an angle, all about the drawing
// origin. The origin is therefore shifted by ox and oy to bring the result back over the cell.
void DrawTileGeneral(CBackground* ts, uint32_t tile, uint32_t word, float x, float y) {
    const float m = (word & TileMirror_Mask) != 0 ? -1.0f : 1.0f;
    const float f = (word & TileFlip_Mask) != 0 ? -1.0f : 1.0f;
    const bool rotate = (word & TileRotate_Mask) != 0;
    const float tw = static_cast<float>(ts->m_tileWidth);
    const float th = static_cast<float>(ts->m_tileHeight);
    float ox, oy;
    if (rotate) {
        // Turned, the image's height runs leftward from the origin, so an unflipped tile starts th
        // to the right. A mirrored one also starts tw lower.
        ox = th * (1.0f + f) / 2.0f;
        oy = tw * (1.0f - m) / 2.0f;
    } else {
        // A mirrored tile 16 wide is drawn leftward from x + 16 and so ends at x.
        ox = tw * (1.0f - m) / 2.0f;
        oy = th * (1.0f - f) / 2.0f;
    }
    const uint32_t col = tile % ts->m_columns;
    const uint32_t row = tile / ts->m_columns;
    const float bx = static_cast<float>(ts->m_borderX);
    const float by = static_cast<float>(ts->m_borderY);
    // The region is given in image pixels: the background's region drawing
    // maps it through the page entry's crop and source scale itself, so
    // scaling it here as well would pick the wrong part of the page.
    const float left = static_cast<float>(col) * (2.0f * bx + tw) + bx;
    // Each row takes the tile height and two borders: with height 16 and border 2, row 3 starts at
    // 3 * 20 + 2 = 62.
    const float top = static_cast<float>(row) * (2.0f * by + th) + by;
    ts->DrawGeneral(kWhite, kWhite, kWhite, kWhite, left, top, tw, th, x + ox, y + oy, m, f,
                    rotate ? -90.0f : 0.0f, 1.0f);
}

}  // namespace

void Tilemap_SetDrawArea(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    g_DrawArea = {left, top, right, bottom};
}
const SLayerDrawArea* Tilemap_GetDrawArea() { return &g_DrawArea; }

// A texture of -1 in the result means that nothing can be drawn, and both drawers stop on it. The
// coordinate fields are filled only when batchable is set.
STileSetUVs GetTileSetUVs(const CBackground* ts) {
    STileSetUVs r{};
    r.texture = -1;
    r.xscale = r.yscale = 1.0f;
    if (ts == nullptr) return r;
    const float bx = static_cast<float>(ts->m_borderX);
    const float by = static_cast<float>(ts->m_borderY);
    const float tw = static_cast<float>(ts->m_tileWidth);
    const float th = static_cast<float>(ts->m_tileHeight);
    // Without a page entry the image has a texture of its own, so pixels are divided by the image
    // size. With width 256, tile width 16 and border 2, the stride is 20/256.
    if (ts->m_pTPE == nullptr) {
        if (!TextureValid(ts->m_textureId) || ts->m_width <= 0 || ts->m_height <= 0) return r;
        const float W = static_cast<float>(ts->m_width);
        const float H = static_cast<float>(ts->m_height);
        r.texture = ts->m_textureId;
        r.u0 = bx / W;
        r.v0 = by / H;
        r.tileU = tw / W;
        r.tileV = th / H;
        r.strideU = 2.0f * r.u0 + r.tileU;
        r.strideV = 2.0f * r.v0 + r.tileV;
        r.batchable = true;
        return r;
    }
    const ZRTPageEntry* e = ts->m_pTPE;
    if (!TexturePageEntryValid(e)) return r;
    const TexturePage* page = TextureGetPage(e->texture);
    if (page == nullptr || page->texture == nullptr) return r;
    r.texture = e->texture;
    // Only an entry that keeps the full image has its tiles at a regular stride on the page.
    // Trimmed entries are left to the region drawing, which handles the crop.
    const bool untrimmed = e->xOffset == 0 && e->yOffset == 0 && e->cropWidth == e->originalWidth &&
                           e->cropHeight == e->originalHeight;
    if (untrimmed) {
        if (e->cropWidth <= 0 || e->cropHeight <= 0) {
            r.texture = -1;
            return r;
        }
        const float tu = page->texelWidth;
        const float tv = page->texelHeight;
        // The page may hold the image at another size: stored at half width, xscale is 0.5 and a
        // 16-pixel tile spans 8 texels.
        r.xscale = static_cast<float>(e->width) / static_cast<float>(e->cropWidth);
        r.yscale = static_cast<float>(e->height) / static_cast<float>(e->cropHeight);
        r.tileU = tw * tu * r.xscale;
        r.tileV = th * tv * r.yscale;
        const float borderU = bx * tu * r.xscale;
        const float borderV = by * tv * r.yscale;
        r.u0 = static_cast<float>(e->x) * tu + borderU;
        r.v0 = static_cast<float>(e->y) * tv + borderV;
        r.strideU = 2.0f * borderU + r.tileU;
        r.strideV = 2.0f * borderV + r.tileV;
        r.batchable = true;
    } else {
        if (e->originalWidth <= 0 || e->originalHeight <= 0) {
            r.texture = -1;
            return r;
        }
        r.xscale = static_cast<float>(e->width) / static_cast<float>(e->originalWidth);
        r.yscale = static_cast<float>(e->height) / static_cast<float>(e->originalHeight);
        r.batchable = false;
    }
    return r;
}

// With a layer, the position comes from the tilemap and the layer's offsets and the depth from
// GetDepth(); x, y and depth count only when the layer is null.
void DrawTilemap(const SLayerDrawArea* area, const CLayer* layer, const CLayerTilemapElement* tm, float x, float y,
                 float depth) {
    if (area == nullptr || tm == nullptr || tm->m_pCells == nullptr || tm->m_width <= 0 || tm->m_height <= 0) return;
    if (!Background_Exists(tm->m_tileSet)) return;
    CBackground* ts = Background_Data(tm->m_tileSet);
    if (!TileSetUsable(ts)) return;
    const STileSetUVs uv = GetTileSetUVs(ts);
    if (uv.texture < 0) return;
    float X, Y, z;
    if (layer != nullptr) {
        X = tm->m_x + layer->m_xoffset;
        Y = tm->m_y + layer->m_yoffset;
        z = GetDepth();
    } else {
        X = x;
        Y = y;
        z = depth;
    }
    const uint32_t mask = tm->m_mask & Tilemap_GetGlobalMask();
    const float fr = tm->m_frame;
    // The fraction is dropped; NaN or a value beyond the int range draws frame 0, as the cast
    // would be undefined.
    const int32_t frame = (fr > -2147483648.0f && fr < 2147483648.0f) ? static_cast<int32_t>(fr) : 0;
    const int32_t tw = ts->m_tileWidth;
    const int32_t th = ts->m_tileHeight;

    // This route goes over the whole grid and does not use the area to leave out cells.
    if (!uv.batchable) {
        for (int32_t row = 0; row < tm->m_height; ++row) {
            for (int32_t col = 0; col < tm->m_width; ++col) {
                const uint32_t word = tm->m_pCells[static_cast<int64_t>(row) * tm->m_width + col] & mask;
                const uint32_t tile = ImageTile(ts, word, frame);
                if (tile == 0) continue;
                DrawTileGeneral(ts, tile, word, X + static_cast<float>(col * tw), Y + static_cast<float>(row * th));
            }
        }
        return;
    }

    // Whole pixels are enough for choosing cells; the quads themselves are placed with the exact X
    // and Y.
    const int64_t ix = (X > -2147483648.0f && X < 2147483648.0f) ? static_cast<int64_t>(X) : 0;
    const int64_t iy = (Y > -2147483648.0f && Y < 2147483648.0f) ? static_cast<int64_t>(Y) : 0;
    // With the map at 0, 16-pixel tiles and a left edge of 100, the first column is 6, which
    // starts at 96.
    int64_t firstCol = (area->left - ix) / tw;
    if (firstCol < 0) firstCol = 0;
    // One past the last column, with a tile added so that a partly visible one is included: a
    // right edge of 740 gives 756 / 16 = 47, so column 46, starting at 736, is the last.
    int64_t endCol = (tw - ix + area->right) / tw;
    if (endCol > tm->m_width) endCol = tm->m_width;
    int64_t firstRow = (area->top - iy) / th;
    if (firstRow < 0) firstRow = 0;
    int64_t endRow = (th - iy + area->bottom) / th;
    if (endRow > tm->m_height) endRow = tm->m_height;
    if (endRow - firstRow <= 0 || endCol - firstCol <= 0) return;

    GLTexture* texture = TextureOf(uv.texture);
    // Counted in tiles of six vertices, so that no single reservation exceeds the batch capacity.
    const int64_t perReservation = GR_GetBatchCapacity() / 6;
    int64_t remaining = (endRow - firstRow) * (endCol - firstCol);
    int64_t reserved = 0;
    GRVertex24* out = nullptr;
    for (int64_t row = firstRow; row < endRow; ++row) {
        // Remaining falls in the loop header so that empty cells, which skip the body by continue,
        // are counted off too.
        for (int64_t col = firstCol; col < endCol; ++col, --remaining) {
            const uint32_t word = tm->m_pCells[row * tm->m_width + col] & mask;
            const uint32_t tile = ImageTile(ts, word, frame);
            if (tile == 0) continue;
            if (reserved == 0) {
                // Reserves for every cell still to come, up to the limit, because the number of
                // empty ones is not known yet. With 920 cells left and a limit of 500, it takes
                // 500 and reserves again once they are used up.
                const int64_t n = remaining < perReservation ? remaining : perReservation;
                out = static_cast<GRVertex24*>(GR_AllocVerts(kTriangleList, texture, kVertexFormat, static_cast<int>(n * 6)));
                // No reservation is open at this point, so there is nothing to give back.
                if (out == nullptr) return;
                reserved = n;
            }
            WriteQuad(out, uv, ts, tile, word, X + static_cast<float>(col * tw), Y + static_cast<float>(row * th), z);
            out += 6;
            --reserved;
        }
    }
    // Empty cells leave part of the last reservation unwritten; returning it keeps those vertices
    // out of the batch.
    if (reserved > 0) GR_ReturnVerts(static_cast<int>(reserved * 6));
}

// The area is only tested for null and nothing is clipped to it. The global mask applies, but no
// tilemap mask, as there is no tilemap.
void DrawSingleTile(const SLayerDrawArea* area, CBackground* ts, uint32_t data, int32_t frame, float x, float y,
                    float depth) {
    if (area == nullptr || !TileSetUsable(ts)) return;
    const STileSetUVs uv = GetTileSetUVs(ts);
    if (uv.texture < 0) return;
    // Unlike ImageTile, the sign is kept: with 4 frames, -5 becomes -1, and index 3 then reads
    // entry 11, the last one of tile 2.
    frame %= ts->m_framesPerTile;
    data &= Tilemap_GetGlobalMask();
    const uint32_t index = data & TileIndex_Mask;
    if (index == 0 || index >= static_cast<uint32_t>(ts->m_tileCount)) return;
    // A negative frame selects an entry of the previous tile; below the
    // table's start there is nothing.
    const int64_t at = static_cast<int64_t>(index) * ts->m_framesPerTile + frame;
    if (at < 0) return;
    uint32_t tile;
    memcpy(&tile, reinterpret_cast<const uint8_t*>(ts->m_pTileIds) + at * 4, 4);
    // An entry of 0 shows nothing, as in DrawTilemap.
    if (tile == 0) return;
    if (uv.batchable) {
        auto* v = static_cast<GRVertex24*>(GR_AllocVerts(kTriangleList, TextureOf(uv.texture), kVertexFormat, 6));
        if (v == nullptr) return;
        WriteQuad(v, uv, ts, tile, data, x, y, depth);
    } else {
        DrawTileGeneral(ts, tile, data, x, y);
    }
}

void Tilemap_AdvanceFrame(CLayerTilemapElement* tm, double fps) {
    if (tm == nullptr || !Background_Exists(tm->m_tileSet)) return;
    const CBackground* ts = Background_Data(tm->m_tileSet);
    // A tile set without frames or frame time, or an fps that is zero, negative or NaN, leaves the
    // frame where it is and avoids a division by zero.
    if (ts == nullptr || ts->m_framesPerTile <= 0 || ts->m_frameTime <= 0 || !(fps > 0.0)) return;
    // m_frameTime counts microseconds per frame: at 100000 and 60 fps each call adds about 0.167,
    // a full frame every six calls.
    const double step = 1000000.0 / (static_cast<double>(ts->m_frameTime) * fps);
    // Wraps at the frame count and keeps the fraction: with 4 frames, 3.9 goes to about 0.067.
    const float next = std::fmod(static_cast<float>(static_cast<double>(tm->m_frame) + step),
                                 static_cast<float>(ts->m_framesPerTile));
    // A result that is not finite is dropped, so the last good frame stays.
    if (std::isfinite(next)) tm->m_frame = next;
}
