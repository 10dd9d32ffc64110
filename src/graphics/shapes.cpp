/*
 * Turns plain shapes and the draw_primitive_* list into coloured vertices for the vertex batch. A
 * fixed shape picks its colours, works out its corners, asks GR_AllocVerts for the exact number of
 * vertices and fills them through Put, which stamps the current depth; a null block drops that
 * piece. Round shapes share s_circle, a sine and cosine table that SetCirclePrecision refills. The
 * primitive list works differently: PrimitiveBegin resets s_prim, the PrimitiveVertex calls
 * collect into it, and PrimitiveEnd checks the texture again before copying the whole list to the
 * batch.
 */
#include "graphics/shapes.h"

#include <cmath>

#include "value/abi/runtime_error.h"
#include "graphics/frame.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/graphics_seams.h"
#include "graphics/gl/matrices.h"
#include "graphics/gl/texture_module.h"
#include "graphics/gl/vertex_batch.h"

namespace {

using V16 = GRVertex16;
using V24 = GRVertex24;

constexpr float kOff = 0.01f;  // the pixel offset of thin and outlined shapes

// Points around one full turn, shared by the ellipses and rounded rectangles. Entry n repeats
// entry 0, so loops may read i + 1 without wrapping; that is why the arrays hold 65 values for at
// most 64 steps. RoundRect cuts the table into quarters, so n must stay a multiple of 4.
struct CircleTable {
    int n;
    float cosv[65];
    float sinv[65];
    CircleTable() { Fill(24); }
    // Does not check steps itself; SetCirclePrecision keeps it within 4 to 64. With 24 steps,
    // entry 6 lies at a quarter turn: cosine about 0, sine 1.
    void Fill(int steps)
    {
        n = steps;
        for (int i = 0; i <= n; ++i) {
            double a = 2.0 * M_PI * i / n;
            cosv[i] = static_cast<float>(std::cos(a));
            sinv[i] = static_cast<float>(std::sin(a));
        }
    }
};
CircleTable s_circle;

// The stride handed to the batch has to match the vertex type written through the pointer: 16
// bytes for V16, 24 for V24. The result can be null, so callers test it before the first Put.
V16* Alloc16(int kind, int n) { return static_cast<V16*>(GR_AllocVerts(kind, GR_GetBlankTexture(), 16, n)); }
V24* Alloc24(int kind, int n) { return static_cast<V24*>(GR_AllocVerts(kind, GR_GetBlankTexture(), 24, n)); }

void Put(V16& v, float x, float y, uint32_t c) { v = V16{x, y, GetDepth(), c}; }
void Put(V24& v, float x, float y, uint32_t c) { v = V24{x, y, GetDepth(), c, 0.0f, 0.0f}; }

// The alpha is the top byte of the current draw colour: with 0x80FFFFFF set, the colour c is
// paired with alpha 0x80.
uint32_t WithAlpha(uint32_t c) { return ColourWithAlpha(c, DrawGetColour() >> 24); }

bool Whole(float f) { return std::floor(f) == f; }

// The five-vertex rectangle of the four-coloured rectangle, health bar and
// its border: corners sorted, a whole right or bottom nudged inside.
void Rect5(int kind, float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4)
{
    // The colours belong to the sorted corners, not to the order of the arguments: c1 is the top
    // left even when x1 is greater than x2.
    float left = std::fmin(x1, x2), right = std::fmax(x1, x2);
    float top = std::fmin(y1, y2), bottom = std::fmax(y1, y2);
    // A right edge of 10 becomes 10.01, while 10.5 stays as it is.
    if (Whole(right)) right += kOff;
    if (Whole(bottom)) bottom += kOff;
    V24* v = Alloc24(kind, 5);
    if (v == nullptr) return;
    Put(v[0], left, top, c1);
    Put(v[1], right, top, c2);
    Put(v[2], right, bottom, c3);
    Put(v[3], left, bottom, c4);
    // Repeating the first corner closes the loop when kind 3 draws a line strip. In a fan (kind 6)
    // it only adds a triangle without area.
    Put(v[4], left, top, c1);
}

// Two separate triangles. The far edges move out by one, so a rectangle from 0 to 9 covers ten
// pixels and not nine. The corners must arrive sorted, which both callers see to.
void FilledRect6(float left, float top, float right, float bottom, uint32_t c)
{
    V24* v = Alloc24(4, 6);
    if (v == nullptr) return;
    Put(v[0], left, top, c);
    Put(v[1], right + 1.0f, top, c);
    Put(v[2], right + 1.0f, bottom + 1.0f, c);
    Put(v[3], right + 1.0f, bottom + 1.0f, c);
    Put(v[4], left, bottom + 1.0f, c);
    Put(v[5], left, top, c);
}

// Works from the bounding box, and the absolute differences make swapped corners or a negative
// circle radius give the same shape. The outline uses the edge colour alone; the filled form
// blends from centre to edge.
void Ellipse(uint32_t centre, uint32_t edge, bool outline, float x1, float y1, float x2, float y2)
{
    float cx = (x1 + x2) / 2.0f, cy = (y1 + y2) / 2.0f;
    float rx = std::fabs(x1 - x2) / 2.0f, ry = std::fabs(y1 - y2) / 2.0f;
    int n = s_circle.n;
    if (outline) {
        V16* v = Alloc16(3, n + 1);
        if (v == nullptr) return;
        for (int i = 0; i <= n; ++i) Put(v[i], cx + s_circle.cosv[i] * rx, cy + s_circle.sinv[i] * ry, edge);
        return;
    }
    V16* v = Alloc16(4, 3 * n);
    if (v == nullptr) return;
    // Separate triangles that share the centre: 72 vertices at 24 steps. The last one reads entry
    // n, which closes the shape on its starting point.
    for (int i = 0; i < n; ++i) {
        Put(v[3 * i], cx, cy, centre);
        Put(v[3 * i + 1], cx + s_circle.cosv[i] * rx, cy + s_circle.sinv[i] * ry, edge);
        Put(v[3 * i + 2], cx + s_circle.cosv[i + 1] * rx, cy + s_circle.sinv[i + 1] * ry, edge);
    }
}

// Filled, this is a fan around the centre; outlined, a line strip. Both use the same layout of n +
// 6 vertices: one leading vertex, four corner runs of n / 4 + 1 points and one closing copy. At 24
// steps that is 1 + 4 * 7 + 1 = 30, a sum that holds only while n is a multiple of 4.
void RoundRect(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t centre, uint32_t edge,
               bool outline)
{
    float left = std::fmin(x1, x2), right = std::fmax(x1, x2);
    float top = std::fmin(y1, y2), bottom = std::fmax(y1, y2);
    if (Whole(right)) right += kOff;
    if (Whole(bottom)) bottom += kOff;
    float W = right - left, H = bottom - top;
    // The radii act as full corner widths, since run halves its sums at the end, and they are
    // capped at the size of the box. With left 0.5, right 100.5 and rx 20, dx is 80 and sx is 101,
    // so the rightmost point is (101 + 80 + 20) / 2 = 100.5.
    float rxp = std::fmin(rx, W), ryp = std::fmin(ry, H);
    float dx = W - rxp, dy = H - ryp;
    float sx = left + right, sy = top + bottom;
    int n = s_circle.n, q = n / 4, h = n / 2;
    V24* v = Alloc24(outline ? 3 : 6, n + 6);
    if (v == nullptr) return;
    int k = 1;
    // Both ends of a run are included. Neighbouring runs share a table entry but sit around
    // different corner centres, so the step from one run to the next draws the straight side.
    auto run = [&](int from, int to, float sdx, float sdy) {
        for (int i = from; i <= to; ++i)
            Put(v[k++], (sx + sdx + s_circle.cosv[i] * rxp) / 2.0f, (sy + sdy + s_circle.sinv[i] * ryp) / 2.0f, edge);
    };
    run(0, q, dx, dy);
    run(q, h, -dx, dy);
    run(h, 3 * q, -dx, -dy);
    run(3 * q, n, dx, -dy);
    // By now k is n + 5, the last vertex of the block. The outline has no use for a centre, so its
    // leading vertex doubles the first edge point and adds a segment of no length.
    v[k] = v[1];
    if (outline) v[0] = v[1];
    else Put(v[0], sx / 2.0f, sy / 2.0f, centre);
}

// The draw_primitive_* list.
struct PrimitiveList {
    // 0 means that no list is open, and PrimitiveEnd then draws nothing.
    int kind = 0;
    int64_t textureHandle = -1;
    // The serial of the texture at the begin. PrimitiveEnd compares it, so a handle that has come
    // to name another texture is refused.
    uint32_t textureSerial = 0;
    bool hasTexture = false;
    GRTextureRef ref{};
    int count = 0;
    V24 verts[1001];
};
PrimitiveList s_prim;

void PrimAdd(float x, float y, uint32_t c, float u, float v, bool textured)
{
    // Vertices past the 1001st are dropped silently; index 1000 is the last one that fits in
    // verts.
    if (s_prim.count > 1000) return;
    // On a page entry the caller's 0 to 1 range covers the entry, not the whole page. With x 64,
    // targetWidth 32 and width 256, a u of 0.5 becomes (64 + 16) / 256 = 0.3125.
    if (textured && s_prim.hasTexture && s_prim.ref.isPageEntry && s_prim.ref.width > 0.0f &&
        s_prim.ref.height > 0.0f) {
        u = (s_prim.ref.x + u * s_prim.ref.targetWidth) / s_prim.ref.width;
        v = (s_prim.ref.y + v * s_prim.ref.targetHeight) / s_prim.ref.height;
    }
    s_prim.verts[s_prim.count++] = V24{x, y, GetDepth(), c, u, v};
}

}  // namespace

void DrawPoint(float x, float y) { DrawPointColour(x, y, DrawGetColour()); }

void DrawPointColour(float x, float y, uint32_t c)
{
    V16* v = Alloc16(1, 1);
    if (v != nullptr) Put(v[0], x + kOff, y + kOff, WithAlpha(c));
}

void DrawLine(float x1, float y1, float x2, float y2)
{
    uint32_t c = DrawGetColour();
    V16* v = Alloc16(2, 2);
    if (v == nullptr) return;
    Put(v[0], x1 + kOff, y1 + kOff, c);
    Put(v[1], x2 + kOff, y2 + kOff, c);
}

void DrawLineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2)
{
    V16* v = Alloc16(2, 2);
    if (v == nullptr) return;
    Put(v[0], x1 + kOff, y1 + kOff, WithAlpha(c1));
    Put(v[1], x2 + kOff, y2 + kOff, WithAlpha(c2));
}

// Draws the line as a four-cornered fan, with c1 on both corners of the start and c2 on both of
// the end. A line without length has no direction and is left out before the division.
static void WideLine(float x1, float y1, float x2, float y2, float w, uint32_t c1, uint32_t c2)
{
    float dx = x2 - x1, dy = y2 - y1;
    float len = std::sqrt(dx * dx + dy * dy);
    if (len == 0.0f) return;
    // (a, b) is the direction scaled to half the width, and (-b, a) is its perpendicular. From (0,
    // 0) to (10, 0) with w 4, a is 2 and b is 0, so the corners lie 2 above and 2 below the line.
    float a = (w / 2.0f) * dx / len, b = (w / 2.0f) * dy / len;
    V16* v = Alloc16(6, 4);
    if (v == nullptr) return;
    Put(v[0], x1 - b + kOff, y1 + a + kOff, c1);
    Put(v[1], x2 - b + kOff, y2 + a + kOff, c2);
    Put(v[2], x2 + b + kOff, y2 - a + kOff, c2);
    Put(v[3], x1 + b + kOff, y1 - a + kOff, c1);
}

void DrawLineWidth(float x1, float y1, float x2, float y2, float w)
{
    WideLine(x1, y1, x2, y2, w, DrawGetColour(), DrawGetColour());
}

void DrawLineWidthColour(float x1, float y1, float x2, float y2, float w, uint32_t c1, uint32_t c2)
{
    WideLine(x1, y1, x2, y2, w, WithAlpha(c1), WithAlpha(c2));
}

// The outline is a strip of four vertices, the last repeating the first to close it.
static void Triangle(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2, uint32_t c3,
                     bool outline)
{
    V24* v = Alloc24(outline ? 3 : 4, outline ? 4 : 3);
    if (v == nullptr) return;
    Put(v[0], x1 + kOff, y1 + kOff, c1);
    Put(v[1], x2 + kOff, y2 + kOff, c2);
    Put(v[2], x3 + kOff, y3 + kOff, c3);
    if (outline) Put(v[3], x1 + kOff, y1 + kOff, c1);
}

void DrawTriangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline)
{
    uint32_t c = DrawGetColour();
    Triangle(x1, y1, x2, y2, x3, y3, c, c, c, outline);
}

void DrawTriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                        uint32_t c3, bool outline)
{
    Triangle(x1, y1, x2, y2, x3, y3, WithAlpha(c1), WithAlpha(c2), WithAlpha(c3), outline);
}

void DrawRectangle(float x1, float y1, float x2, float y2, bool outline)
{
    float left = std::fmin(x1, x2), right = std::fmax(x1, x2);
    float top = std::fmin(y1, y2), bottom = std::fmax(y1, y2);
    uint32_t c = DrawGetColour();
    if (!outline) {
        FilledRect6(left, top, right, bottom, c);
        return;
    }
    const float xs[5] = {left, right, right, left, left};
    const float ys[5] = {top, top, bottom, bottom, top};
    V24* v = Alloc24(3, 5);
    if (v == nullptr) return;
    for (int i = 0; i < 5; ++i) Put(v[i], xs[i] + kOff, ys[i] + kOff, c);
    // Line rasterisation may leave out the end pixel of a segment, so the corners also get a point
    // each. If this second block is refused, the outline stays without them.
    V24* p = Alloc24(1, 4);
    if (p == nullptr) return;
    for (int i = 0; i < 4; ++i) Put(p[i], xs[i] + kOff, ys[i] + kOff, c);
}

void DrawRectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                         bool outline)
{
    // The outline is shifted here, before Rect5 looks for whole edges. The filled form grows by
    // one instead: x2 of 9 becomes 10 here, then 10.01 in Rect5.
    if (outline) {
        x1 += kOff;
        y1 += kOff;
        x2 += kOff;
        y2 += kOff;
    } else {
        x2 += 1.0f;
        y2 += 1.0f;
    }
    Rect5(outline ? 3 : 6, x1, y1, x2, y2, WithAlpha(c1), WithAlpha(c2), WithAlpha(c3), WithAlpha(c4));
}

// Rounds down to a multiple of 4 within 4 to 64: 3 gives 4, 30 gives 28 and 100 gives 64. The
// upper bound protects the fixed arrays, and the multiple keeps RoundRect's vertex count right.
void SetCirclePrecision(int n)
{
    if (n < 4) n = 4;
    n -= n % 4;
    if (n > 64) n = 64;
    if (n != s_circle.n) s_circle.Fill(n);
}

int GetCirclePrecision() { return s_circle.n; }

void DrawCircle(float x, float y, float r, bool outline)
{
    Ellipse(DrawGetColour(), DrawGetColour(), outline, x - r, y - r, x + r, y + r);
}

void DrawCircleColour(float x, float y, float r, uint32_t c1, uint32_t c2, bool outline)
{
    Ellipse(WithAlpha(c1), WithAlpha(c2), outline, x - r, y - r, x + r, y + r);
}

void DrawEllipse(float x1, float y1, float x2, float y2, bool outline)
{
    Ellipse(DrawGetColour(), DrawGetColour(), outline, x1, y1, x2, y2);
}

void DrawEllipseColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, bool outline)
{
    Ellipse(WithAlpha(c1), WithAlpha(c2), outline, x1, y1, x2, y2);
}

void DrawRoundRect(float x1, float y1, float x2, float y2, float rx, float ry, bool outline)
{
    RoundRect(x1, y1, x2, y2, rx, ry, DrawGetColour(), DrawGetColour(), outline);
}

void DrawRoundRectColour(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t c1, uint32_t c2,
                         bool outline)
{
    RoundRect(x1, y1, x2, y2, rx, ry, WithAlpha(c1), WithAlpha(c2), outline);
}

void DrawArrow(float x1, float y1, float x2, float y2, float size)
{
    float dx = x2 - x1, dy = y2 - y1;
    float len = std::sqrt(dx * dx + dy * dy);
    if (len == 0.0f) return;
    uint32_t c = DrawGetColour();
    V16* l = Alloc16(2, 2);
    if (l == nullptr) return;
    Put(l[0], x1 + kOff, y1 + kOff, c);
    Put(l[1], x2 + kOff, y2 + kOff, c);
    // The head is never longer than the line. For a line from (0, 0) to (100, 0) with size 30, ex
    // is 30 and ey is 0, which puts the base corners at x 70, 10 to either side, before the
    // offset.
    float s = std::fmin(size, len);
    float ex = dx * s / len, ey = dy * s / len;
    const float third = 0.33333334f;
    V24* t = Alloc24(4, 3);
    if (t == nullptr) return;
    Put(t[0], x2 - ex - ey * third + kOff, y2 - ey + ex * third + kOff, c);
    Put(t[1], x2 + kOff, y2 + kOff, c);
    Put(t[2], x2 - ex + ey * third + kOff, y2 - ey - ex * third + kOff, c);
}

// The first triangle lights the top and left, the second the bottom and right, and up swaps the
// two shades. The face goes on last, two pixels in, so that only a rim of them remains visible.
void DrawButton(float x1, float y1, float x2, float y2, bool up)
{
    uint32_t white = WithAlpha(0xFFFFFF), grey = WithAlpha(0x808080);
    uint32_t first = up ? white : grey, second = up ? grey : white;
    V24* a = Alloc24(4, 3);
    if (a == nullptr) return;
    Put(a[0], x1 + kOff, y1 + kOff, first);
    Put(a[1], x2 + kOff, y1 + kOff, first);
    Put(a[2], x1 + kOff, y2 + kOff, first);
    V24* b = Alloc24(4, 3);
    if (b == nullptr) return;
    Put(b[0], x1 + kOff, y2 + kOff, second);
    Put(b[1], x2 + kOff, y1 + kOff, second);
    Put(b[2], x2 + kOff, y2 + kOff, second);
    // On a button less than four across, the inset edges cross: from 0 to 2 gives l 2 and r 0.
    // They are sorted again because FilledRect6 expects ordered corners.
    float l = x1 + 2.0f, r = x2 - 2.0f, t = y1 + 2.0f, bt = y2 - 2.0f;
    FilledRect6(std::fmin(l, r), std::fmin(t, bt), std::fmax(l, r), std::fmax(t, bt), DrawGetColour());
}

void DrawHealthbar(float x1, float y1, float x2, float y2, float amount, uint32_t backColour, uint32_t minColour,
                   uint32_t midColour, uint32_t maxColour, int direction, bool showBack, bool showBorder)
{
    uint32_t black = WithAlpha(0x000000);
    // Draws both the background and, later, the filled part of the bar; the order of the calls
    // puts the bar on top.
    auto back = [&](float a1, float b1, float a2, float b2, uint32_t c) {
        uint32_t wc = WithAlpha(c);
        Rect5(6, a1, b1, a2 + 1.0f, b2 + 1.0f, wc, wc, wc, wc);
    };
    auto border = [&](float a1, float b1, float a2, float b2) {
        Rect5(3, a1 + kOff, b1 + kOff, a2 + kOff, b2 + kOff, black, black, black, black);
    };
    if (showBack) {
        back(x1, y1, x2, y2, backColour);
        if (showBorder) border(x1, y1, x2, y2);
    }
    // Written as a negation so that a NaN amount also becomes 0. An empty bar then returns with
    // just the background, if that was asked for.
    if (!(amount > 0.0f)) amount = 0.0f;
    if (amount > 100.0f) amount = 100.0f;
    if (amount == 0.0f) return;
    float f = amount * 0.01f;
    // The direction picks the edge that stays put: 1 the x2 side, 2 the y1 side, 3 the y2 side,
    // and other values the x1 side. By default, 25 percent of a bar from 0 to 200 ends at 50.
    switch (direction) {
    case 1: x1 = x2 + (x1 - x2) * f; break;
    case 2: y2 = y1 + (y2 - y1) * f; break;
    case 3: y1 = y2 + (y1 - y2) * f; break;
    default: x2 = x1 + (x2 - x1) * f; break;
    }
    // Two ramps meet at 50: the lower runs from minColour to midColour, the upper from midColour
    // to maxColour. An amount of 25 gives a weight of 0.5 in the lower one, and 75 gives 0.5 in
    // the upper one.
    uint32_t colour = amount > 50.0f ? GR_Seams().mergeColour(midColour, maxColour, (amount - 50.0f) * 0.02)
                                     : GR_Seams().mergeColour(minColour, midColour, amount * 0.02);
    back(x1, y1, x2, y2, colour);
    if (showBorder) border(x1, y1, x2, y2);
}

void PrimitiveBegin(int kind, int64_t texture)
{
    // Everything is reset before the handle is looked at, so no texture of an earlier list can
    // survive a -1 or a handle that does not resolve.
    s_prim.count = 0;
    s_prim.kind = kind;
    s_prim.textureHandle = -1;
    s_prim.hasTexture = false;
    s_prim.ref = GRTextureRef{};
    if (texture == -1) return;
    GRTextureRef ref{};
    int r = GR_Seams().resolveTextureHandle(texture, &ref);
    if (r < 0) {
        Error_Show_Action("Illegal texture supplied.", true);
        return;
    }
    if (r > 0) {
        s_prim.ref = ref;
        s_prim.hasTexture = true;
        s_prim.textureHandle = texture;
        s_prim.textureSerial = ref.texture != nullptr ? ref.texture->serial : 0;
    }
}

void PrimitiveVertex(float x, float y) { PrimAdd(x, y, DrawGetColour(), 0.0f, 0.0f, false); }

void PrimitiveVertexColour(float x, float y, uint32_t c, float alpha)
{
    PrimAdd(x, y, ColourWithAlpha(c, AlphaToByte(alpha)), 0.0f, 0.0f, false);
}

void PrimitiveVertexTexture(float x, float y, float u, float v) { PrimAdd(x, y, DrawGetColour(), u, v, true); }

void PrimitiveVertexTextureColour(float x, float y, float u, float v, uint32_t c, float alpha)
{
    PrimAdd(x, y, ColourWithAlpha(c, AlphaToByte(alpha)), u, v, true);
}

void PrimitiveEnd()
{
    int n = s_prim.count, prims;
    // The end closes the list: another end, or vertices without a begin, draw
    // nothing rather than the last shape again.
    const int kind = s_prim.kind;
    s_prim.count = 0;
    s_prim.kind = 0;
    // prims only decides whether there is anything to draw: two vertices of kind 4 make 2 / 3 = 0
    // triangles, and an unknown kind also gives 0. The allocation below takes the vertex count n.
    switch (kind) {
    case 1: prims = n; break;
    case 2: prims = n / 2; break;
    case 3: prims = n - 1; break;
    case 4: prims = n / 3; break;
    case 5: case 6: prims = n - 2; break;
    default: prims = 0; break;
    }
    if (prims <= 0) return;
    GLTexture* tex = nullptr;
    if (s_prim.hasTexture) {
        // The game may have freed the texture (its surface or sprite) since
        // the begin: the list then draws nothing, as its texture is gone.
        GRTextureRef now{};
        if (GR_Seams().resolveTextureHandle(s_prim.textureHandle, &now) <= 0 || now.texture == nullptr ||
            now.texture->serial != s_prim.textureSerial)
            return;
        tex = now.texture;
    }
    auto* v = static_cast<V24*>(GR_AllocVerts(kind, tex, 24, n));
    if (v == nullptr) return;
    for (int i = 0; i < n; ++i) v[i] = s_prim.verts[i];
}

int PrimitiveVertexCount() { return s_prim.count; }
