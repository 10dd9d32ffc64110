/*
 * Turns textures and page entries into textured quads of two triangles in the vertex batch. A
 * drawing function looks up its image, works out four corners and a texture range, and passes them
 * to EmitQuad, or for tiles to EmitTiles; both reserve batch space and let WriteVertices fill it
 * at the current depth. Where an image is looked up, false means it is unusable; nothing left to
 * draw, or no room in the batch, still gives true. Between calls the code keeps the corner id
 * switch and a flag that the tile limit was reported.
 */
#include "graphics/textured_quads.h"

#include <cinttypes>
#include <cmath>

#include "foundation/console.h"
#include "graphics/active_camera.h"
#include "graphics/frame.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/matrices.h"
#include "graphics/texture_table.h"
#include "graphics/gl/vertex_batch.h"

namespace {

// Enough for 4-pixel tiles over a 640 x 480 view or 8-pixel tiles over a
// 1920 x 1080 one; a tiny scale asks for billions of tiles that cover next
// to nothing each, and drawing them all would stall the frame.
constexpr int64_t kMaxTilesPerCall = 32768;
bool s_tileLimitReported = false;

// Global switch; a quad gets corner ids only when its caller asks for them too, as the page entry
// functions and DrawTexturedQuad do.
bool s_cornerIds = false;

struct Corners {
    float x[4];
    float y[4];
};

// Cuts to a whole byte: 0.5 gives 127.5 and so 127. The negated test also sends NaN to 0, which
// the cast could not take.
uint32_t AlphaByteTrunc(float alpha)
{
    float a = alpha * 255.0f;
    if (!(a > 0.0f)) return 0;
    if (a >= 255.0f) return 255;
    return static_cast<uint32_t>(a);
}

uint32_t AlphaByteRound(float alpha)
{
    float a = alpha * 255.0f;
    if (!(a > 0.0f)) a = 0.0f;
    if (a > 255.0f) a = 255.0f;
    return static_cast<uint32_t>(a + 0.5f);
}

uint32_t WithAlpha(uint32_t colour, uint32_t alphaByte) { return (alphaByte << 24) | (colour & 0xFFFFFFu); }

uint32_t WhiteWithDrawAlpha() { return WithAlpha(0xFFFFFFu, AlphaByteTrunc(DrawGetAlpha())); }

// Writes the six vertices of a quad: corners in the order top-left,
// top-right, bottom-right, bottom-left.
void WriteVertices(GRVertex24* v, const Corners& c, const uint32_t colour[4], float u0, float v0, float u1, float v1,
                   bool cornerIds)
{
    const float u[4] = {u0, u1, u1, u0};
    const float tv[4] = {v0, v0, v1, v1};
    // Two triangles sharing the diagonal from corner 0 to corner 2. The corner id is made from k,
    // not i, so both vertices at a shared corner are given the same number.
    static const int kOrder[6] = {0, 1, 2, 2, 3, 0};
    float z = GetDepth();
    for (int i = 0; i < 6; ++i) {
        int k = kOrder[i];
        uint32_t col = colour[k];
        if (cornerIds && s_cornerIds) col = GR_CornerIdColour(col, k);
        v[i] = GRVertex24{c.x[k], c.y[k], z, col, u[k], tv[k]};
    }
}

void EmitQuad(GLTexture* t, const Corners& c, const uint32_t colour[4], float u0, float v0, float u1, float v1,
              bool cornerIds)
{
    auto* v = static_cast<GRVertex24*>(GR_AllocVerts(4, t, 24, 6));
    if (v == nullptr) return;
    WriteVertices(v, c, colour, u0, v0, u1, v1, cornerIds);
}

void EmitQuad1(GLTexture* t, const Corners& c, uint32_t colour, float u0, float v0, float u1, float v1, bool cornerIds)
{
    const uint32_t cols[4] = {colour, colour, colour, colour};
    EmitQuad(t, c, cols, u0, v0, u1, v1, cornerIds);
}

Corners Rect(float x1, float y1, float x2, float y2)
{
    return Corners{{x1, x2, x2, x1}, {y1, y1, y2, y2}};
}

// Box edges relative to the origin, scaled and turned about (x, y).
Corners Transformed(float left, float top, float right, float bottom, float x, float y, float xs, float ys, float angle)
{
    float l = left * xs, t = top * ys, r = right * xs, b = bottom * ys;
    if (std::fabs(angle) < 0.001f) return Rect(x + l, y + t, x + r, y + b);
    float s = std::sin(angle), c = std::cos(angle);
    const float px[4] = {l, r, r, l};
    const float py[4] = {t, t, b, b};
    Corners out{};
    for (int i = 0; i < 4; ++i) {
        // Scaling comes before the turn, and angle is in radians. With angle pi/2 the point (10,
        // 0) lands at (x, y - 10), so positive angles turn it toward smaller y.
        out.x[i] = x + px[i] * c + py[i] * s;
        out.y[i] = y - px[i] * s + py[i] * c;
    }
    return out;
}

// A part anchored at its top-left corner.
Corners PartCorners(float x, float y, float width, float height, float xs, float ys, float angle, float threshold)
{
    float w = xs * width, h = ys * height;
    if (std::fabs(angle) < threshold) return Rect(x, y, x + w, y + h);
    float s = std::sin(angle), c = std::cos(angle);
    Corners out{};
    out.x[0] = x;
    out.y[0] = y;
    out.x[1] = x + w * c;
    out.y[1] = y - w * s;
    out.x[3] = x + h * s;
    out.y[3] = y + h * c;
    out.x[2] = out.x[1] + h * s;
    out.y[2] = out.y[1] + h * c;
    return out;
}

const ZRTPageEntry* Usable(const ZRTPageEntry* e) { return TexturePageEntryValid(e) ? e : nullptr; }

// A part of a page entry clipped to its cropped image; false when nothing is
// left to draw.
struct ClippedPart {
    // x and y are the moved anchor, w and h are still unscaled since PartCorners applies the
    // scale, and the u and v values are ready for the vertices.
    float x, y, w, h, u0, v0, u1, v1;
};
bool ClipPart(const ZRTPageEntry* e, const TexturePage* p, float left, float top, float w, float h, float x, float y,
              float xs, float ys, float angle, ClippedPart* out)
{
    float s = std::sin(angle), c = std::cos(angle);
    float startX, startY;
    // left and top count from the full image, while the crop starts at xOffset. With xOffset 10,
    // left 4, w 20 and no turn, d is 6: 14 columns remain, and at xs 1.25 x moves by 7.5, cut to
    // 7.
    if (left < e->xOffset) {
        float d = e->xOffset - left;
        w -= d;
        x += std::trunc(c * xs * d);
        y += std::trunc(-s * xs * d);
        startX = 0.0f;
    } else {
        startX = left - e->xOffset;
    }
    if (top < e->yOffset) {
        float d = e->yOffset - top;
        h -= d;
        // Moving down the image follows the turned vertical axis, so a clipped top shifts x as
        // well when angle is not zero.
        x += std::trunc(s * ys * d);
        y += std::trunc(c * ys * d);
        startY = 0.0f;
    } else {
        startY = top - e->yOffset;
    }
    float dw = std::fmin(w, e->cropWidth - startX);
    float dh = std::fmin(h, e->cropHeight - startY);
    // startX and startY are not negative here, so a zero crop size ends at this test, before it
    // would divide the ratios below.
    if (!(dw > 0.0f) || !(dh > 0.0f)) return false;
    // The page may hold the crop at another size: width 64 for cropWidth 128 gives 0.5, and
    // starting 20 crop columns in then means 10 page columns from e->x.
    float rx = static_cast<float>(e->width) / e->cropWidth, ry = static_cast<float>(e->height) / e->cropHeight;
    out->x = x;
    out->y = y;
    out->w = dw;
    out->h = dh;
    out->u0 = (e->x + startX * rx) * p->texelWidth;
    out->u1 = (e->x + (startX + dw) * rx) * p->texelWidth;
    out->v0 = (e->y + startY * ry) * p->texelHeight;
    out->v1 = (e->y + (startY + dh) * ry) * p->texelHeight;
    return true;
}

void EntryUV(const ZRTPageEntry* e, const TexturePage* p, float* u0, float* v0, float* u1, float* v1)
{
    *u0 = e->x * p->texelWidth;
    *v0 = e->y * p->texelHeight;
    *u1 = (e->x + e->width) * p->texelWidth;
    *v1 = (e->y + e->height) * p->texelHeight;
}

// `count` quads of one texture and colour, as many to a batch as fit; the
// corners of each come from `corners`(tile index).
template <typename TileCorners>
void EmitTiles(GLTexture* texture, int64_t count, const uint32_t colour[4], float u0, float v0, float u1, float v1,
               bool cornerIds, TileCorners corners)
{
    // Six vertices make a tile, so a tile is not split between two batches.
    const int64_t perBatch = GR_GetBatchCapacity() / 6;
    for (int64_t tile = 0; tile < count;) {
        const int64_t n = count - tile < perBatch ? count - tile : perBatch;
        auto* verts = static_cast<GRVertex24*>(GR_AllocVerts(4, texture, 24, static_cast<int>(n * 6)));
        if (verts == nullptr) return;
        for (int64_t i = 0; i < n; ++i, ++tile)
            WriteVertices(verts + i * 6, corners(tile), colour, u0, v0, u1, v1, cornerIds);
    }
}

int ClampCount(double n)
{
    if (!(n > 0.0)) return 0;
    return n > 1048576.0 ? 1048576 : static_cast<int>(n);
}

}  // namespace

int64_t GR_TiledDrawCount(int64_t columns, int64_t rows)
{
    if (columns <= 0 || rows <= 0) return 0;
    // Dividing the limit avoids a product that could overflow. For 150 rows the quotient is 218:
    // 200 columns give 30000 tiles, 300 columns are cut to 32768.
    if (columns <= kMaxTilesPerCall / rows) return columns * rows;
    if (!s_tileLimitReported) {
        s_tileLimitReported = true;
        DebugConsole->Output("Tiled drawing of %" PRId64 " x %" PRId64 " tiles draws only the first %" PRId64
                             "; the tiles are too small\n",
                             columns, rows, kMaxTilesPerCall);
    }
    return kMaxTilesPerCall;
}

void GR_ResetTiledDrawReport() { s_tileLimitReported = false; }

void GR_SetCornerIdsEnabled(bool on) { s_cornerIds = on; }
bool GR_GetCornerIdsEnabled() { return s_cornerIds; }
bool DrawTexturedQuad(int id, float x, float y)
{
    TexturePage* p = TextureGetPage(id);
    if (p == nullptr) return false;
    EmitQuad1(p->texture, Rect(x, y, x + p->width, y + p->height), WhiteWithDrawAlpha(), 0.0f, 0.0f,
              p->width * p->texelWidth, p->height * p->texelHeight, true);
    return true;
}

bool DrawPageEntry(ZRTPageEntry* e, float x, float y)
{
    if (Usable(e) == nullptr) return false;
    TexturePage* p = TextureGetPage(e->texture);
    // A crop size of 0 passes the validity check and is widened to one pixel; the write goes into
    // the entry itself, so later draws see it too.
    if (e->cropWidth == 0) e->cropWidth = 1;
    if (e->cropHeight == 0) e->cropHeight = 1;
    float x1 = x + e->xOffset, y1 = y + e->yOffset;
    float u0, v0, u1, v1;
    EntryUV(e, p, &u0, &v0, &u1, &v1);
    EmitQuad1(p->texture, Rect(x1, y1, x1 + e->cropWidth, y1 + e->cropHeight), WhiteWithDrawAlpha(), u0, v0, u1, v1,
              true);
    return true;
}

bool DrawPageEntryPos(const ZRTPageEntry* e, uint32_t colour, float x1, float y1, float x2, float y2, float x3,
                      float y3, float x4, float y4, float alpha)
{
    if (Usable(e) == nullptr) return false;
    TexturePage* p = TextureGetPage(e->texture);
    float u0, v0, u1, v1;
    EntryUV(e, p, &u0, &v0, &u1, &v1);
    // Each triangle maps its half of the image on its own, so points that form no parallelogram
    // bend the picture along the diagonal from the first to the third.
    Corners c{{x1, x2, x3, x4}, {y1, y2, y3, y4}};
    EmitQuad1(p->texture, c, WithAlpha(colour, AlphaByteTrunc(alpha)), u0, v0, u1, v1, true);
    return true;
}

bool DrawTexturedQuadStretched(int id, uint32_t colour, float x, float y, float w, float h, float alpha)
{
    TexturePage* p = TextureGetPage(id);
    if (p == nullptr) return false;
    EmitQuad1(p->texture, Rect(x, y, x + w, y + h), WithAlpha(colour, AlphaByteTrunc(alpha)), 0.0f, 0.0f,
              p->width * p->texelWidth, p->height * p->texelHeight, false);
    return true;
}

bool DrawTexturedQuadExt(int id, uint32_t colour, float xo, float yo, float x, float y, float xscale, float yscale,
                         float angle, float alpha)
{
    TexturePage* p = TextureGetPage(id);
    if (p == nullptr) return false;
    // An empty record becomes 8 x 8 from now on, as p points into the table; 8 * 0.125 is 1, so
    // the quad shows the whole texture.
    if (p->width == 0 || p->height == 0) {
        p->width = 8;
        p->height = 8;
        p->texelWidth = 0.125f;
        p->texelHeight = 0.125f;
    }
    Corners c = Transformed(-xo, -yo, p->width - xo, p->height - yo, x, y, xscale, yscale, angle);
    EmitQuad1(p->texture, c, WithAlpha(colour, AlphaByteTrunc(alpha)), 0.0f, 0.0f, p->width * p->texelWidth,
              p->height * p->texelHeight, false);
    return true;
}

bool DrawPageEntryExt(ZRTPageEntry* e, uint32_t colour, float xo, float yo, float x, float y, float xscale,
                      float yscale, float angle, float alpha)
{
    if (Usable(e) == nullptr) return false;
    TexturePage* p = TextureGetPage(e->texture);
    if (e->cropWidth == 0) e->cropWidth = 1;
    if (e->cropHeight == 0) e->cropHeight = 1;
    // The origin counts from the full image and the crop begins at xOffset: xOffset 4 and xo 16
    // put the crop's left side 12 units left of the origin before scaling.
    float left = e->xOffset - xo, top = e->yOffset - yo;
    Corners c = Transformed(left, top, left + e->cropWidth, top + e->cropHeight, x, y, xscale, yscale, angle);
    float u0, v0, u1, v1;
    EntryUV(e, p, &u0, &v0, &u1, &v1);
    EmitQuad1(p->texture, c, WithAlpha(colour, AlphaByteTrunc(alpha)), u0, v0, u1, v1, true);
    return true;
}

bool DrawTexturedQuadPartExt(int id, uint32_t colour, float left, float top, float w, float h, float x, float y,
                             float xscale, float yscale, float angle, float alpha)
{
    TexturePage* p = TextureGetPage(id);
    if (p == nullptr) return false;
    Corners c = PartCorners(x, y, w, h, xscale, yscale, angle, 0.001f);
    EmitQuad1(p->texture, c, WithAlpha(colour, AlphaByteTrunc(alpha)), left * p->texelWidth, top * p->texelHeight,
              (left + w) * p->texelWidth, (top + h) * p->texelHeight, false);
    return true;
}

bool DrawPageEntryPartExt(const ZRTPageEntry* e, uint32_t colour, float left, float top, float w, float h, float x,
                          float y, float xscale, float yscale, float angle, float alpha)
{
    if (Usable(e) == nullptr) return false;
    TexturePage* p = TextureGetPage(e->texture);
    ClippedPart part{};
    if (!ClipPart(e, p, left, top, w, h, x, y, xscale, yscale, angle, &part)) return true;
    Corners c = PartCorners(part.x, part.y, part.w, part.h, xscale, yscale, angle, 0.001f);
    EmitQuad1(p->texture, c, WithAlpha(colour, AlphaByteTrunc(alpha)), part.u0, part.v0, part.u1, part.v1, true);
    return true;
}

bool DrawTexturedQuadGeneral(int id, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float left, float top,
                             float w, float h, float x, float y, float xscale, float yscale, float angle, float alpha)
{
    TexturePage* p = TextureGetPage(id);
    if (p == nullptr) return false;
    uint32_t a = AlphaByteTrunc(alpha);
    const uint32_t cols[4] = {WithAlpha(c1, a), WithAlpha(c2, a), WithAlpha(c3, a), WithAlpha(c4, a)};
    // The limit for skipping the turn is ten times finer than in DrawTexturedQuadPartExt: 0.0005
    // radians turns the quad here and not there.
    Corners c = PartCorners(x, y, w, h, xscale, yscale, angle, 0.0001f);
    EmitQuad(p->texture, c, cols, left * p->texelWidth, top * p->texelHeight, (left + w) * p->texelWidth,
             (top + h) * p->texelHeight, false);
    return true;
}

bool DrawPageEntryGeneral(const ZRTPageEntry* e, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float left,
                          float top, float w, float h, float x, float y, float xscale, float yscale, float angle,
                          float alpha)
{
    if (Usable(e) == nullptr) return false;
    TexturePage* p = TextureGetPage(e->texture);
    ClippedPart part{};
    if (!ClipPart(e, p, left, top, w, h, x, y, xscale, yscale, angle, &part)) return true;
    // Rounds where the other functions with an alpha argument cut, so 0.5 is 128 here and not 127;
    // swapping the helper shifts the result by one step.
    uint32_t a = AlphaByteRound(alpha);
    const uint32_t cols[4] = {WithAlpha(c1, a), WithAlpha(c2, a), WithAlpha(c3, a), WithAlpha(c4, a)};
    Corners c = PartCorners(part.x, part.y, part.w, part.h, xscale, yscale, angle, 0.0001f);
    EmitQuad(p->texture, c, cols, part.u0, part.v0, part.u1, part.v1, true);
    return true;
}

bool DrawTexturedQuadTiled(int id, bool htiled, bool vtiled, uint32_t colour, float xo, float yo, float x, float y,
                           float xscale, float yscale, float left, float top, float width, float height, float alpha)
{
    TexturePage* p = TextureGetPage(id);
    if (p == nullptr) return false;
    // Tiles advance by whole pixels but keep their full size: width 33 at scale 1.5 steps by 49
    // and draws 49.5, overlapping by half a pixel.
    double sxd = std::trunc(p->width * static_cast<double>(xscale));
    double syd = std::trunc(p->height * static_cast<double>(yscale));
    if (!(sxd >= 1.0) || !(syd >= 1.0)) return true;
    double right = static_cast<double>(left) + width, bottom = static_cast<double>(top) + height;
    auto start = [](double v, double step, bool tiled, double low) {
        double s = std::nearbyint(v);
        if (tiled) {
            // Brings a tiled start to within one step at or before 0, then forward in whole steps
            // until the tile reaches low. For v 70, step 50 and low 200: 20, -30, a jump of 3
            // steps to 120, then one more to 170. The jump spares the loop a long walk to a far
            // area.
            s = std::fmod(s, step);
            if (s > 0.0) s -= step;
            if (s + step < low) s += std::floor((low - s - step) / step) * step;
            while (s + step < low) s += step;
        }
        return s;
    };
    double X0 = start(x, sxd, htiled, left), Y0 = start(y, syd, vtiled, top);
    // Past this point both distances are positive, so a tiled axis has at least one copy and rows
    // can divide below.
    if (X0 >= right || Y0 >= bottom) return true;
    // Copies along an axis: from the start up to the area's far edge.
    auto copies = [](bool tiled, double first, double end, double step) {
        // From -30 to 100 in steps of 50 is 2.6, so three copies at -30, 20 and 70.
        const double n = tiled ? std::ceil((end - first) / step) : 1.0;
        // Kept within the int64 range before the cast; GR_TiledDrawCount caps such counts without
        // multiplying them.
        return n >= 9.0e18 ? INT64_MAX : static_cast<int64_t>(n);
    };
    const int64_t cols = copies(htiled, X0, right, sxd), rows = copies(vtiled, Y0, bottom, syd);
    const int64_t count = GR_TiledDrawCount(cols, rows);
    const uint32_t col = WithAlpha(colour, AlphaByteTrunc(alpha));
    const uint32_t cols4[4] = {col, col, col, col};
    // Column by column, each from the top.
    EmitTiles(p->texture, count, cols4, 0.0f, 0.0f, p->width * p->texelWidth, p->height * p->texelHeight, false,
              [&](int64_t tile) {
                  // Computed from the index, so no rounding error builds up over many tiles. With
                  // 3 rows, tile 7 is column 2, row 1; when the limit cuts the count, the last
                  // columns are missing.
                  const double X = X0 + static_cast<double>(tile / rows) * sxd;
                  const double Y = Y0 + static_cast<double>(tile % rows) * syd;
                  return Rect(static_cast<float>(X) - xo * xscale, static_cast<float>(Y) - yo * yscale,
                              static_cast<float>(X) + (p->width - xo) * xscale,
                              static_cast<float>(Y) + (p->height - yo) * yscale);
              });
    return true;
}

bool DrawPageEntryTiled(ZRTPageEntry* e, bool htiled, bool vtiled, uint32_t colour, float xo, float yo, float x,
                        float y, float xscale, float yscale, float alpha)
{
    if (Usable(e) == nullptr) return false;
    // Negative scales stop here too, even when neither direction is tiled.
    if (xscale < 0.0001f || yscale < 0.0001f) return true;
    // Tiling covers the 2D view bounds, which only a 2D camera has.
    const int camera = GR_ActiveCameraKind();
    if (camera >= 0) {
        htiled = htiled && camera == 1;
        vtiled = vtiled && camera == 1;
    }
    if (!htiled && !vtiled) return DrawPageEntryExt(e, colour, xo, yo, x, y, xscale, yscale, 0.0f, alpha);
    TexturePage* p = TextureGetPage(e->texture);
    int L = 0, T = 0, R = 0, B = 0;
    GetViewBounds(&L, &T, &R, &B);
    // Tiles are spaced by the full image size, so the margins cropped away still show as gaps
    // between them.
    double u = e->originalWidth * static_cast<double>(xscale), v = e->originalHeight * static_cast<double>(yscale);
    // An image without size covers nothing and would never end a row.
    if (!(u > 0.0) || !(v > 0.0)) return true;
    double tx0 = x, ty0 = y;
    int cols = 1, rows = 1;
    if (htiled) {
        // The remainder keeps the tiles in line with x, and starting a step early puts the first
        // one left of the view. L 100, u 50 and x 130 give 50 + 30 = 80.
        tx0 = L - u + std::fmod(x - static_cast<double>(L), u);
        // Two extra tiles make up for the early start: a 320-wide view gives trunc(369 / 50 + 2) =
        // 9, reaching from 80 to 530 for a right edge of 420.
        cols = ClampCount(std::trunc((u - 1.0 + (R - L)) / u + 2.0));
    }
    if (vtiled) {
        ty0 = T - v + std::fmod(y - static_cast<double>(T), v);
        rows = ClampCount(std::trunc((v - 1.0 + (B - T)) / v + 2.0));
    }
    uint32_t col = WithAlpha(colour, AlphaByteTrunc(alpha));
    const uint32_t cols4[4] = {col, col, col, col};
    float u0, v0, u1, v1;
    EntryUV(e, p, &u0, &v0, &u1, &v1);
    // Row by row, each from the left.
    EmitTiles(p->texture, GR_TiledDrawCount(cols, rows), cols4, u0, v0, u1, v1, true, [&](int64_t tile) {
        // Filled by rows here, so a cut count leaves out the bottom rows; with 9 columns, tile 12
        // is column 3, row 1.
        const int64_t cx = tile % cols, cy = tile / cols;
        const float ox = static_cast<float>(tx0 + cx * u) + e->xOffset * xscale;
        const float oy = static_cast<float>(ty0 + cy * v) + e->yOffset * yscale;
        return Rect(ox, oy, ox + e->cropWidth * xscale, oy + e->cropHeight * yscale);
    });
    return true;
}

// The colours go in whole, each with its own alpha byte, and the points run from the image's
// top-left through top-right and bottom-right to bottom-left. No table lookup takes place, so the
// result does not depend on the texture.
bool DrawTexturedQuadCorners(GLTexture* texture, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float x1,
                             float y1, float x2, float y2, float x3, float y3, float x4, float y4, float tu0, float tv0,
                             float tu1, float tv1)
{
    const uint32_t cols[4] = {c1, c2, c3, c4};
    Corners c{{x1, x2, x3, x4}, {y1, y2, y3, y4}};
    EmitQuad(texture, c, cols, tu0, tv0, tu1, tv1, false);
    return true;
}
