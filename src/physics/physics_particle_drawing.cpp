// Drawing the world's particles with a sprite frame: six batched vertices
// per selected particle, in whole-quad batches that never exceed the
// vertex batch's capacity.
#include <algorithm>
#include <cmath>

#include "graphics/gl/matrices.h"
#include "graphics/texture_table.h"
#include "graphics/gl/vertex_batch.h"
#include "physics/particles/particle_system.h"
#include "physics/physics_world.h"
#include "sprite/sprite.h"

namespace {

constexpr int32_t kTriangleList = 4;
constexpr int32_t kVertexFormat24 = 24;

// The frame's place on its page, with empty target sizes taken as 1; the
// sprite's own entries are not changed.
struct FrameQuad {
    ZRTPageEntry entry;
    TexturePage* page;
    float xorigin, yorigin;
};

// Wraps the frame into the sprite's range: with 4 frames, 6 gives 2 and -1 gives 3. The count is
// tested first because the modulo would divide by zero. On false the output may be partly filled
// and must not be used.
bool FrameOf(int32_t spriteIndex, int32_t frame, FrameQuad* out) {
    CSprite* sprite = Sprite_Data(spriteIndex);
    if (sprite == nullptr || sprite->m_numb <= 0 || sprite->m_ppTPE == nullptr) return false;
    int32_t f = frame % sprite->m_numb;
    if (f < 0) f += sprite->m_numb;
    const ZRTPageEntry* entry = sprite->m_ppTPE[f];
    if (entry == nullptr || !TextureValid(entry->texture)) return false;
    out->entry = *entry;
    if (out->entry.cropWidth == 0) out->entry.cropWidth = 1;
    if (out->entry.cropHeight == 0) out->entry.cropHeight = 1;
    out->page = TextureGetPage(entry->texture);
    out->xorigin = static_cast<float>(sprite->m_xorigin);
    out->yorigin = static_cast<float>(sprite->m_yorigin);
    return out->page != nullptr;
}

// A particle without flags passes any type mask, and category 0 passes any particle. Flags 4 pass
// mask 6 but not mask 2. Only the low 32 bits of the user data are compared.
bool Selected(uint32_t flags, int64_t user, uint32_t typeMask, int32_t category) {
    return (flags == 0 || (flags & typeMask) != 0) && (category == 0 || static_cast<int32_t>(user) == category);
}

// Calls write(vertices, particle) for each selected particle, six vertices
// each, in batches of whole quads.
template <typename Write>
void DrawSelected(ParticleSystem& particles, uint32_t typeMask, int32_t category, GLTexture* texture, Write write) {
    const int32_t n = particles.Count();
    const uint32_t* flags = particles.Flags();
    const int64_t* user = particles.UserData();
    int32_t selected = 0;
    for (int32_t i = 0; i < n; ++i) selected += Selected(flags[i], user[i], typeMask, category) ? 1 : 0;
    const int32_t perBatch = GR_GetBatchCapacity() / 6;
    int32_t i = 0;
    while (selected > 0) {
        // With room for 100 vertices perBatch is 16, so 40 selected particles go out as 16, 16 and
        // 8 quads.
        const int32_t quads = std::min(selected, perBatch);
        auto* v = static_cast<GRVertex24*>(GR_AllocVerts(kTriangleList, texture, kVertexFormat24, quads * 6));
        if (v == nullptr) return;
        // The index i carries over between batches, while q counts only quads written. The count
        // above alone sets the end, so both passes must use the same test on unchanged arrays.
        for (int32_t q = 0; q < quads; ++i) {
            if (!Selected(flags[i], user[i], typeMask, category)) continue;
            write(v + 6 * q, i);
            ++q;
        }
        selected -= quads;
    }
}

void PutQuad(GRVertex24* v, const b2Vec2 corners[4], float z, uint32_t colour, float u0, float v0, float u1,
             float v1) {
    // Top-left, top-right, bottom-right, bottom-right, bottom-left, top-left.
    const int order[6] = {0, 1, 2, 2, 3, 0};
    // Indexed by corner, not by vertex, so both triangles get the same coordinates at the corners
    // they share, 0 and 2.
    const float us[4] = {u0, u1, u1, u0};
    const float vs[4] = {v0, v0, v1, v1};
    for (int k = 0; k < 6; ++k) {
        const int c = order[k];
        v[k] = GRVertex24{corners[c].x, corners[c].y, z, colour, us[c], vs[c]};
    }
}

}  // namespace

void CPhysicsWorld::DrawParticles(uint32_t typeMask, int32_t category, int32_t sprite, int32_t frame) {
    FrameQuad f;
    if (!FrameOf(sprite, frame, &f)) return;
    const ZRTPageEntry& e = f.entry;
    // The world keeps metres per pixel, so this is pixels per metre: at 0.1 a particle at 2 m is
    // drawn at 20.
    const float k = 1.0f / m_pixelToMetres;
    const float z = GetDepth();
    const float u0 = e.x * f.page->texelWidth, u1 = (e.x + e.width) * f.page->texelWidth;
    const float v0 = e.y * f.page->texelHeight, v1 = (e.y + e.height) * f.page->texelHeight;
    // The shift that puts the sprite's origin on the particle: offset 2 and origin 16 start the
    // quad 14 pixels to the left.
    const float dx = e.xOffset - f.xorigin, dy = e.yOffset - f.yorigin;
    const b2Vec2* positions = m_pParticles->Positions();
    const ParticleColour* colours = m_pParticles->Colours();
    DrawSelected(*m_pParticles, typeMask, category, f.page->texture, [&](GRVertex24* v, int32_t i) {
        const float left = positions[i].x * k + dx, top = positions[i].y * k + dy;
        const b2Vec2 corners[4] = {{left, top}, {left + e.cropWidth, top}, {left + e.cropWidth, top + e.cropHeight},
                                   {left, top + e.cropHeight}};
        const ParticleColour& c = colours[i];
        // Red takes the lowest byte and alpha the highest: r 255, g 128, b 0, a 255 pack to
        // 0xFF0080FF.
        const uint32_t colour = c.r | (static_cast<uint32_t>(c.g) << 8) | (static_cast<uint32_t>(c.b) << 16) |
                                (static_cast<uint32_t>(c.a) << 24);
        PutQuad(v, corners, z, colour, u0, v0, u1, v1);
    });
}

void CPhysicsWorld::DrawParticlesExt(uint32_t typeMask, int32_t category, int32_t sprite, int32_t frame, float xscale,
                                     float yscale, float angle, int32_t colour, float alpha) {
    FrameQuad f;
    if (!FrameOf(sprite, frame, &f)) return;
    const ZRTPageEntry& e = f.entry;
    const float k = 1.0f / m_pixelToMetres;
    const float z = GetDepth();
    const float u0 = e.x * f.page->texelWidth, u1 = (e.x + e.width) * f.page->texelWidth;
    const float v0 = e.y * f.page->texelHeight, v1 = (e.y + e.height) * f.page->texelHeight;
    // Scaled distances from the origin to the quad's edges: origin 16, offset 2, crop width 20 and
    // scale 2 give l = 28 and r = 12, together 40. A negative scale swaps the sides and mirrors
    // the image.
    const float l = (f.xorigin - e.xOffset) * xscale, r = (e.cropWidth - f.xorigin + e.xOffset) * xscale;
    const float t = (f.yorigin - e.yOffset) * yscale, b = (e.cropHeight - f.yorigin + e.yOffset) * yscale;
    // Scale and rotation are shared by the whole call, so the corners are worked out once around
    // the origin and only shifted per particle.
    b2Vec2 local[4] = {{-l, -t}, {r, -t}, {r, b}, {-l, b}};
    const float a = angle * 0.017453292f;
    if (std::fabs(a) >= 0.001f) {
        const float c = std::cos(a), s = std::sin(a);
        // With y running down, positive angles turn counter-clockwise: (1, 0) at 90 degrees
        // becomes (0, -1). Both arguments are worked out before Set writes, so the second still
        // reads the old x.
        for (b2Vec2& p : local) p.Set(p.x * c + p.y * s, -p.x * s + p.y * c);
    }
    const float alphaScaled = std::trunc(alpha * 255.0f);
    // The range is checked before the cast, which is undefined for values that do not fit. Alpha
    // 0.5 gives 127, 1 or more gives 255, negative or NaN gives 0.
    const uint32_t alphaByte = alphaScaled >= 255.0f ? 255u : alphaScaled > 0.0f ? static_cast<uint32_t>(alphaScaled) : 0u;
    const uint32_t vertexColour = (static_cast<uint32_t>(colour) & 0xFFFFFFu) | (alphaByte << 24);
    const b2Vec2* positions = m_pParticles->Positions();
    DrawSelected(*m_pParticles, typeMask, category, f.page->texture, [&](GRVertex24* v, int32_t i) {
        const b2Vec2 at(positions[i].x * k, positions[i].y * k);
        const b2Vec2 corners[4] = {at + local[0], at + local[1], at + local[2], at + local[3]};
        PutQuad(v, corners, z, vertexColour, u0, v0, u1, v1);
    });
}
