// Drawing one shape item: each triangle group's fill part and line part are
// transformed into fixed scratch buffers, coloured by their style under the
// colour transform, and sent to the vertex batch as triangle lists, with the
// anti-aliasing fringe (a strip of triangles fading to alpha 0 along the
// outline) in front of the triangles when fringes are on.
#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "foundation/console.h"
#include "graphics/gl/gpu_state.h"
#include "graphics/gl/matrices.h"
#include "graphics/gl/shader_manager.h"
#include "graphics/gl/vertex_batch.h"
#include "graphics/texture_table.h"
#include "sprite/builtins/display_window_builtins.h"
#include "sprite/sprite.h"
#include "sprite/vector/vector_data.h"
#include "sprite/vector/vector_render.h"

namespace {

// The size of each scratch buffer below in points. The buffers are shared by all groups and
// overwritten by the next one, so points must be emitted before another group is transformed.
constexpr uint32_t kMaxPoints = kSWFMaxGroupVertices;

// Fill points, fill fringe points, line points, line fringe points.
float s_scratch[4][kMaxPoints * 2];

// How a part's vertices are coloured and textured.
struct Paint {
    // A null texture with textured false selects the 16-byte vertex. When textured is true, either
    // fixedUV is set with u and v, or uv has been filled; uv has no initial value and must not be
    // read otherwise.
    GLTexture* texture = nullptr;
    bool textured = false;
    uint32_t inner = 0, outer = 0;
    bool fixedUV = false;
    float u = 0.0f, v = 0.0f;
    float uv[16];  // local (twips) to texture coordinates
};

// Skip drops this fill alone, so the group's line part and later groups still draw. StopSubshape
// drops the line part and the subshape's remaining groups too.
enum class FillResult { Draw, Skip, StopSubshape };

// Points are row vectors, so the translation sits in elements 12 and 13. With a scale of 0.05 and
// a translation of 100, x = 2000 becomes 2000 * 0.05 + 100 = 200.
void TransformPoints(const float* src, uint32_t n, const float* m, float* dst) {
    const float a = m[0], b = m[4], c = m[12], d = m[1], e = m[5], f = m[13];
    for (uint32_t i = 0; i < n; ++i) {
        const float x = src[2 * i], y = src[2 * i + 1];
        dst[2 * i] = x * a + y * b + c;
        dst[2 * i + 1] = x * d + y * e + f;
    }
}

// Fringe points: the transformed point plus the linear part of the transform
// applied to the offset times the fringe scale.
void OuterPoints(const float* inner, const float* offsets, uint32_t n, const float* m, float s, float* dst) {
    // The translation is left out because the inner points already carry it, so TransformPoints
    // has to run first. With a scale of 0.05 and s = 20, an offset of (1, 0) moves the point one
    // unit along x.
    const float a = m[0] * s, b = m[4] * s, d = m[1] * s, e = m[5] * s;
    for (uint32_t i = 0; i < n; ++i) {
        const float ox = offsets[2 * i], oy = offsets[2 * i + 1];
        dst[2 * i] = inner[2 * i] + ox * a + oy * b;
        dst[2 * i + 1] = inner[2 * i + 1] + ox * d + oy * e;
    }
}

// The position comes from the transformed point, but the texture coordinates come from lx and ly,
// the same point before the transform. That keeps a fill fixed to its shape however the sprite is
// moved or scaled.
template <typename V>
inline void Put(V* v, const float* p, float z, uint32_t colour, const Paint& paint, float lx, float ly) {
    v->x = p[0];
    v->y = p[1];
    v->z = z;
    v->colour = colour;
    // Decided at compile time, since the smaller vertex has no texture coordinates to write.
    if constexpr (std::is_same_v<V, GRVertex24>) {
        if (paint.fixedUV) {
            v->u = paint.u;
            v->v = paint.v;
        } else {
            v->u = lx * paint.uv[0] + ly * paint.uv[4] + paint.uv[12];
            v->v = lx * paint.uv[1] + ly * paint.uv[5] + paint.uv[13];
        }
    }
}

// The fringe triangles (when `fringe`), then the part's triangles; requests
// hold at most a batch's worth of whole primitives.
template <typename V>
void EmitPart(const SWF_TrianglePart& part, const float* inner, const float* outer, bool fringe, float s,
              const Paint& paint, float z) {
    // The vertex size doubles as the format given to the batch, so the layout written and the
    // layout requested cannot differ.
    constexpr int kFormat = static_cast<int>(sizeof(V));
    const uint32_t capacity = static_cast<uint32_t>(GR_GetBatchCapacity());
    const float* local = part.vertices;
    if (fringe) {
        const float* off = part.fringeOffsets;
        // Each fringe edge takes two triangles, six vertices. Rounding down keeps an edge from
        // being split: a capacity of 1000 gives 166 edges, or 996 vertices, per request.
        const uint32_t per = capacity / 6;
        for (uint32_t e = 0; e < part.fringeEdgeCount;) {
            const uint32_t n = std::min(per, part.fringeEdgeCount - e);
            V* v = static_cast<V*>(GR_AllocVerts(4, paint.texture, kFormat, static_cast<int>(n * 6)));
            // Without vertices the rest of the part is given up, its triangles included; what was
            // emitted before stays.
            if (v == nullptr) return;
            for (uint32_t k = 0; k < n; ++k, ++e) {
                const uint32_t i = part.fringeEdges[2 * e], j = part.fringeEdges[2 * e + 1];
                // The outer corners in local space, matching what OuterPoints made in world space.
                // Textures thus run on smoothly into the fringe instead of repeating the edge's
                // coordinates.
                const float oix = local[2 * i] + off[2 * i] * s, oiy = local[2 * i + 1] + off[2 * i + 1] * s;
                const float ojx = local[2 * j] + off[2 * j] * s, ojy = local[2 * j + 1] + off[2 * j + 1] * s;
                // The strip between outline and outer edge is cut along the diagonal from outer i
                // to inner j: first inner i, inner j, outer i, then outer i, inner j, outer j.
                // Inner corners take the full colour and outer ones the faded colour, which makes
                // the fade.
                Put(v++, inner + 2 * i, z, paint.inner, paint, local[2 * i], local[2 * i + 1]);
                Put(v++, inner + 2 * j, z, paint.inner, paint, local[2 * j], local[2 * j + 1]);
                Put(v++, outer + 2 * i, z, paint.outer, paint, oix, oiy);
                Put(v++, outer + 2 * i, z, paint.outer, paint, oix, oiy);
                Put(v++, inner + 2 * j, z, paint.inner, paint, local[2 * j], local[2 * j + 1]);
                Put(v++, outer + 2 * j, z, paint.outer, paint, ojx, ojy);
            }
        }
    }
    // Three vertices to a triangle, so requests again end on a whole primitive. A part with more
    // triangles than fit is sent in several requests.
    const uint32_t per = capacity / 3;
    for (uint32_t t = 0; t < part.triangleCount;) {
        const uint32_t n = std::min(per, part.triangleCount - t);
        V* v = static_cast<V*>(GR_AllocVerts(4, paint.texture, kFormat, static_cast<int>(n * 3)));
        if (v == nullptr) return;
        const uint16_t* idx = part.triangles + 3 * static_cast<size_t>(t);
        for (uint32_t k = 0; k < n * 3; ++k) {
            const uint32_t i = idx[k];
            Put(v++, inner + 2 * i, z, paint.inner, paint, local[2 * i], local[2 * i + 1]);
        }
        t += n;
    }
}

void Emit(const SWF_TrianglePart& part, const float* inner, const float* outer, bool fringe, float s,
          const Paint& paint) {
    // The depth is read once, so fringe and triangles of a part lie at the same depth.
    const float z = GetDepth();
    if (paint.textured) EmitPart<GRVertex24>(part, inner, outer, fringe, s, paint, z);
    else EmitPart<GRVertex16>(part, inner, outer, fringe, s, paint, z);
}

// Works out the inner and outer colours. Without a solid texture the paint stays untextured; with
// one, all vertices share a single texture coordinate, so uv is not needed.
void SolidPaint(uint32_t colour, const VectorShapeDraw& d, Paint* p) {
    p->inner = VectorSolidColour(colour, d.colour, d.mul, d.add);
    p->outer = VectorSolidColour(colour, d.fringeColour, d.mul, d.fringeAdd);
    if (d.solidTexture != nullptr) {
        p->textured = true;
        p->texture = d.solidTexture;
        p->fixedUV = true;
        p->u = d.solidU;
        p->v = d.solidV;
    }
}

// Gives both axes of texture stage 0 the same mode. Nothing in this drawer puts the old modes
// back; VectorSavedStates has fields for them.
void SetAddressModes(uint32_t mode) {
    GPUSetSamplerState(&g_GPUState, 0, 2, mode);
    GPUSetSamplerState(&g_GPUState, 0, 3, mode);
}

// The page entry at `index` of the sprite when its texture can be drawn, else null.
const ZRTPageEntry* PageEntry(const CSprite* sprite, int32_t index, TexturePage** page) {
    // Covers an index of -1 and a sprite without page entries. *page may be written even when the
    // result is null, so callers go by the returned entry.
    if (index < 0 || index >= sprite->m_vectorPageEntryCount || sprite->m_vectorPageEntries == nullptr) return nullptr;
    const ZRTPageEntry* e = sprite->m_vectorPageEntries[index];
    if (e == nullptr || !TexturePageEntryValid(e)) return nullptr;
    *page = TextureGetPage(e->texture);
    return *page != nullptr && (*page)->texture != nullptr ? e : nullptr;
}

FillResult GradientPaint(const SWF_FillStyleGradient* g, const VectorShapeDraw& d, Paint* p) {
    float m[16];
    // The product takes the left matrix first: local points go into the gradient square, and from
    // there onto the unit square.
    MatrixMultiply(m, g->matrix, d.gradientSpace);
    if (g->pageEntry >= 0) {
        TexturePage* page = nullptr;
        const ZRTPageEntry* e = PageEntry(d.sprite, g->pageEntry, &page);
        if (e == nullptr) return FillResult::Skip;
        float sc[16], tr[16], a[16];
        // One less than the width lands the far end on the entry's last texel and not on its
        // neighbour. For an entry at x = 10 with width 65 on a page 256 wide, 0 maps to 10/256 and
        // 1 to 74/256.
        MatrixScaling(sc, (static_cast<float>(e->width) - 1.0f) * page->texelWidth,
                      (static_cast<float>(e->height) - 1.0f) * page->texelHeight, 1.0f);
        MatrixTranslation(tr, static_cast<float>(e->x) * page->texelWidth,
                          static_cast<float>(e->y) * page->texelHeight, 0.0f);
        // Scale first, then move: the other order would scale the entry's place on the page as
        // well.
        MatrixMultiply(a, m, sc);
        MatrixMultiply(p->uv, a, tr);
        p->texture = page->texture;
    } else {
        // The gradient has its own texture, which fills the whole unit square, so the matrix needs
        // no page step.
        if (g->texture == nullptr) return FillResult::Skip;
        std::copy(m, m + 16, p->uv);
        p->texture = g->texture;
    }
    p->textured = true;
    p->inner = VectorTintColour(d.colour, d.mul, d.add);
    p->outer = VectorTintColour(d.fringeColour, d.mul, d.fringeAdd);
    // Gradients use mode 1 at all times, while a bitmap picks its mode by a bit of its style.
    SetAddressModes(1);
    return FillResult::Draw;
}

// Needs a bitmap item at the style's index. A missing item or texture skips the fill, whereas a
// lost page entry stops the subshape.
FillResult BitmapPaint(const SWF_FillStyleBitmap* b, const VectorShapeDraw& d, Paint* p) {
    const CSprite* sprite = d.sprite;
    if (b->itemIndex < 0 || b->itemIndex >= sprite->m_vectorItemCount) return FillResult::Skip;
    const SWF_BitmapItem* item = SWF_AsBitmap(sprite->m_vectorItems[b->itemIndex]);
    if (item == nullptr) return FillResult::Skip;
    if (item->pageEntry >= 0) {
        TexturePage* page = nullptr;
        const ZRTPageEntry* e = PageEntry(sprite, item->pageEntry, &page);
        // The bitmap's page is gone: nothing more of this subshape can be trusted to draw.
        if (e == nullptr) return FillResult::StopSubshape;
        const float sw = e->width, sh = e->height, ow = e->originalWidth, oh = e->originalHeight;
        // The sizes are divisors below, so a zero would give infinite or undefined coordinates.
        if (!(sw > 0.0f) || !(sh > 0.0f) || !(ow > 0.0f) || !(oh > 0.0f)) return FillResult::Skip;
        float tr[16], sc[16], a[16];
        // The bitmap may be stored on the page at another size than its original. With original
        // width 200, stored width 100 and x = 30, the shift is 60 original pixels; pixel 40 then
        // gives (40 + 60) * 0.5 = 50 texels, which is 30 plus 40 halved.
        MatrixTranslation(tr, e->x * ow / sw, e->y * oh / sh, 0.0f);
        MatrixScaling(sc, sw / ow * page->texelWidth, sh / oh * page->texelHeight, 1.0f);
        MatrixMultiply(a, b->matrix, tr);
        MatrixMultiply(p->uv, a, sc);
        p->texture = page->texture;
    } else {
        TexturePage* page = item->textureId >= 0 ? TextureGetPage(item->textureId) : nullptr;
        if (page == nullptr || page->texture == nullptr) return FillResult::Skip;
        float sc[16];
        // The style's matrix yields bitmap pixels, and the texel size turns them into texture
        // coordinates.
        MatrixScaling(sc, page->texelWidth, page->texelHeight, 1.0f);
        MatrixMultiply(p->uv, b->matrix, sc);
        p->texture = page->texture;
    }
    p->textured = true;
    p->inner = VectorTintColour(d.colour, d.mul, d.add);
    p->outer = VectorTintColour(d.fringeColour, d.mul, d.fringeAdd);
    // The lowest bit of the style's mode chooses the address mode; its other bits are not used
    // here.
    SetAddressModes((b->mode & 1u) != 0 ? 1 : 0);
    return FillResult::Draw;
}

FillResult FillPaint(const SWF_FillStyle* style, const VectorShapeDraw& d, Paint* p) {
    switch (style->type) {
    case SWF_FILL_SOLID:
        SolidPaint(static_cast<const SWF_FillStyleSolid*>(style)->colour, d, p);
        return FillResult::Draw;
    case SWF_FILL_GRADIENT:
        return GradientPaint(static_cast<const SWF_FillStyleGradient*>(style), d, p);
    case SWF_FILL_BITMAP:
        return BitmapPaint(static_cast<const SWF_FillStyleBitmap*>(style), d, p);
    default:
        return FillResult::Skip;
    }
}

// Both counts are needed: edges give the quads and offsets their outer corners. Data older than
// version 5 has neither and draws without a fringe.
bool HasFringe(const SWF_TrianglePart& part, const VectorShapeDraw& d) {
    return d.fringes && part.fringeOffsetCount > 0 && part.fringeEdgeCount > 0;
}

// Returns false when the rest of the subshape is not to be drawn.
bool DrawGroup(const SWF_SubShape& sub, const SWF_TriangleGroup& g, const VectorShapeDraw& d) {
    float* fill = s_scratch[0];
    float* fillOuter = s_scratch[1];
    if (g.fillStyle >= 0 && g.fill.triangleCount > 0) {
        const SWF_TrianglePart& part = g.fill;
        // Past this limit the points would overrun the scratch buffer. The return leaves out the
        // whole group, lines included, but true lets the next groups draw.
        if (part.vertexCount > kMaxPoints) {
            DebugConsole->Output("SWF subshape has too many verts!!");
            return true;
        }
        const bool fringe = HasFringe(part, d);
        if (fringe && part.fringeOffsetCount > kMaxPoints) {
            DebugConsole->Output("SWF subshape has too many aa verts!!");
            return true;
        }
        const SWF_FillStyle* style = static_cast<uint32_t>(g.fillStyle) < sub.fillStyleCount
                                         ? sub.fillStyles[g.fillStyle]
                                         : nullptr;
        Paint paint;
        // A null style is what the reader leaves for an unknown type, so it is skipped quietly.
        const FillResult r = style != nullptr ? FillPaint(style, d, &paint) : FillResult::Skip;
        // Has to come before the line part, which is dropped as well in this case.
        if (r == FillResult::StopSubshape) return false;
        if (r == FillResult::Draw) {
            TransformPoints(part.vertices, part.vertexCount, d.transform, fill);
            // Only points that have both a vertex and an offset get an outer point. The reader
            // holds fringe edges below both counts, so EmitPart does not reach an outer point that
            // was not computed here.
            if (fringe)
                OuterPoints(fill, part.fringeOffsets, std::min(part.fringeOffsetCount, part.vertexCount),
                            d.transform, d.fringeScale, fillOuter);
            Emit(part, fill, fillOuter, fringe, d.fringeScale, paint);
        }
    }
    // Lines have no style record, just a colour from the subshape, so they go straight to
    // SolidPaint without a FillPaint step.
    if (g.lineStyle >= 0 && g.line.triangleCount > 0 && static_cast<uint32_t>(g.lineStyle) < sub.lineColourCount) {
        const SWF_TrianglePart& part = g.line;
        float* line = s_scratch[2];
        float* lineOuter = s_scratch[3];
        // Line triangles index at most the first 65536 line points.
        const uint32_t used = std::min(part.vertexCount, kMaxPoints);
        TransformPoints(part.vertices, used, d.transform, line);
        const bool fringe = HasFringe(part, d);
        if (fringe)
            OuterPoints(line, part.fringeOffsets, std::min(part.fringeOffsetCount, used), d.transform,
                        d.fringeScale, lineOuter);
        Paint paint;
        SolidPaint(sub.lineColours[g.lineStyle], d, &paint);
        Emit(part, line, lineOuter, fringe, d.fringeScale, paint);
    }
    return true;
}

}  // namespace

// The break leaves the groups of one subshape; the next subshape is still drawn. Groups go in
// stored order, so later ones land on top of earlier ones at equal depth unless the depth test
// says otherwise.
void SWF_DrawShape(const SWF_ShapeItem* shape, const VectorShapeDraw& d) {
    if (shape == nullptr || shape->type != SWF_ITEM_SHAPE) return;
    for (uint32_t s = 0; s < shape->subshapeCount; ++s) {
        const SWF_SubShape& sub = shape->subshapes[s];
        for (uint32_t g = 0; g < sub.groupCount; ++g)
            if (!DrawGroup(sub, sub.groups[g], d)) break;
    }
}

// Fills in the last four fields of the draw and returns the shape, or null for a bad index or an
// item that is not a shape. The sprite, transform and fringes flag must be set before the call.
const SWF_ShapeItem* VectorPrepareShape(int itemIndex, VectorShapeDraw* d) {
    const CSprite* sprite = d->sprite;
    if (sprite == nullptr || sprite->m_vectorItems == nullptr || itemIndex < 0 ||
        itemIndex >= sprite->m_vectorItemCount)
        return nullptr;
    const SWF_ShapeItem* shape = SWF_AsShape(sprite->m_vectorItems[itemIndex]);
    if (shape == nullptr) return nullptr;
    // Worked out once per shape because it depends on the transform and the antialias level, not
    // on the group. The 1.0 is a plain filler when fringes are off.
    d->fringeScale = d->fringes ? VectorFringeScale(d->transform, DisplayWindow_VectorAntialiasLevel()) : 1.0f;
    // Cleared first, so a draw that is prepared again does not keep the texture of an earlier
    // call. It stays null when no usable shader is set or the sprite has no drawable entry at
    // index 0.
    d->solidTexture = nullptr;
    d->solidU = d->solidV = 0.0f;
    // Under a game's shader solid colours are textured too, with one texel
    // of the sprite's first page, so that the shader's sampler reads
    // something. A shader that did not compile draws through the generated
    // programs, which would tint the colour with that texel.
    TexturePage* page = nullptr;
    const SShader* shader = Shader_GetCurrent();
    if (shader != nullptr && shader->program >= 0) {
        if (const ZRTPageEntry* e = PageEntry(sprite, 0, &page)) {
            d->solidTexture = page->texture;
            // The entry's corner on the page, in texture coordinates: x = 32 on a page 256 wide
            // gives 0.125.
            d->solidU = static_cast<float>(e->x) * page->texelWidth;
            d->solidV = static_cast<float>(e->y) * page->texelHeight;
        }
    }
    return shape;
}

void SWF_DrawItem(int itemIndex, const VectorShapeDraw& draw) {
    // Works on a copy, because preparing writes to the draw and the caller's one may serve further
    // items.
    VectorShapeDraw d = draw;
    if (const SWF_ShapeItem* shape = VectorPrepareShape(itemIndex, &d)) SWF_DrawShape(shape, d);
}
