// Drawing particle systems: sprites, the shape images of the game's embedded
// images, or the built-in shape textures written straight into the batch;
// and the depth-ordered drawing of rooms without layers.
#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/embedded_resources.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/gpu_state.h"
#include "graphics/gl/matrices.h"
#include "graphics/gl/shader_program.h"
#include "graphics/gl/texture_module.h"
#include "graphics/gl/vertex_batch.h"
#include "graphics/textured_quads.h"
#include "graphics/window_module.h"
#include "room/particles/particle_internal.h"
#include "room/particles/particle_system.h"
#include "sprite/sprite.h"

namespace {

constexpr int kShapeCount = 14;
constexpr float kDegToRad = 0.017453292f;
constexpr float kNoDepth = -1e9f;

GLTexture* s_shapeTextures[kShapeCount] = {};
ZRTPageEntry* s_shapeImages[kShapeCount] = {};
uint32_t s_sweep = 1;

const char* const kShapeNames[kShapeCount] = {
    "pt_shape_pixel", "pt_shape_disk",  "pt_shape_square", "pt_shape_line",      "pt_shape_star",
    "pt_shape_circle", "pt_shape_ring", "pt_shape_sphere", "pt_shape_flare",     "pt_shape_spark",
    "pt_shape_explosion", "pt_shape_cloud", "pt_shape_smoke", "pt_shape_snow"};

float Tri(float w) { return (w > 2.0f ? 4.0f - w : w) - 1.0f; }

GLTexture* ShapeTexture(int shape) {
    if (s_shapeTextures[shape] == nullptr) s_shapeTextures[shape] = EmbeddedResourceTexture(1 + shape);
    return s_shapeTextures[shape];
}

// Whether a quad can reach a pixel under the built-in shader's transform: a
// particle whose quad lies wholly beyond one side of the view gives none, so
// it need not reach the batch (particles that drift off the view then cost
// the vertex stage nothing). Tested for transforms that keep w at 1 (every
// 2D view) on the quad's bounding box; off while a game shader is in force,
// since that may place vertices anywhere, and without a device.
struct ViewTest {
    bool on = false;
    float m0 = 0, m4 = 0, m8 = 0, m12 = 0, m1 = 0, m5 = 0, m9 = 0, m13 = 0;

    void Load() {
        on = false;
        if (!GR_DeviceReady() || ShaderProgram_GetApplied() != -1 || ShaderProgram_GetRequested() != -1) return;
        const float* m = GR_GetMatrixStore() + 16 * MATRIX_WORLD_VIEW_PROJECTION;
        if (m[3] != 0.0f || m[7] != 0.0f || m[11] != 0.0f || m[15] != 1.0f) return;
        m0 = m[0], m4 = m[4], m8 = m[8], m12 = m[12];
        m1 = m[1], m5 = m[5], m9 = m[9], m13 = m[13];
        on = true;
    }
    // The box centred on (x, y) reaching hx and hy either way, at depth z.
    // The margin keeps rounding at an edge from dropping a quad that still
    // touches the view.
    bool Outside(float x, float y, float hx, float hy, float z) const {
        if (!on) return false;
        constexpr float kEdge = 1.0f + 1.0f / 1024.0f;
        const float cx = x * m0 + y * m4 + z * m8 + m12, ex = std::fabs(m0) * hx + std::fabs(m4) * hy;
        const float cy = x * m1 + y * m5 + z * m9 + m13, ey = std::fabs(m1) * hx + std::fabs(m5) * hy;
        return std::fabs(cx) - ex > kEdge || std::fabs(cy) - ey > kEdge;
    }
};

// A shape particle as one quad of the quad list, its corners in the list's
// order (top-left, top-right, bottom-right, bottom-left).
void DrawShapeQuad(const ViewTest& view, GLTexture* texture, float x, float y, float sx, float sy, float angle,
                   uint32_t colour, float z) {
    const float ix = std::trunc(x), iy = std::trunc(y);
    const float left = -32.0f * sx, right = 32.0f * sx, top = -32.0f * sy, bottom = 32.0f * sy;
    const bool turned = std::fabs(angle) >= 0.0001f;
    // Turned, the corners stay within the half diagonal of the centre.
    const float hx = std::fabs(right), hy = std::fabs(bottom);
    const float reach = turned ? std::sqrt(hx * hx + hy * hy) : 0.0f;
    if (view.Outside(ix, iy, turned ? reach : hx, turned ? reach : hy, z)) return;
    auto* v = static_cast<GRVertex24*>(GR_AllocQuads(texture, 24, 1));
    if (v == nullptr) return;
    const float cx[4] = {left, right, right, left};
    const float cy[4] = {top, top, bottom, bottom};
    static const float kU[4] = {0, 1, 1, 0};
    static const float kV[4] = {0, 0, 1, 1};
    if (!turned) {
        for (int k = 0; k < 4; ++k) v[k] = GRVertex24{ix + cx[k], iy + cy[k], z, colour, kU[k], kV[k]};
    } else {
        const float c = std::cos(angle * kDegToRad), s = std::sin(angle * kDegToRad);
        for (int k = 0; k < 4; ++k)
            v[k] = GRVertex24{ix + c * cx[k] + s * cy[k], iy - s * cx[k] + c * cy[k], z, colour, kU[k], kV[k]};
    }
}

// Draws from first while i != end by step; stops early as the design says.
void DrawRange(const SParticleSystem* s, int32_t first, int32_t end, int32_t step) {
    bool additive = false;
    SetBlendMode(0);
    const float z = GetDepth();
    ViewTest view;
    view.Load();
    // Neighbours are mostly of one type: look it up when it changes.
    int32_t lastType = -1;
    const SParticleType* t = nullptr;
    for (int32_t i = first; i != end; i += step) {
        const SParticle& p = s->particles[i];
        if (p.life < 1) break;
        if (p.type != lastType || t == nullptr) {
            lastType = p.type;
            t = PartType_Get(p.type);
        }
        if (t == nullptr) continue;
        const float size = Tri(static_cast<float>((p.age + p.seed) % 16) * 0.25f) * t->sizeWiggle + p.size;
        float angle = Tri(static_cast<float>((p.age + 2 * p.seed) % 16) * 0.25f) * t->angWiggle + p.angle;
        if (t->angRelative) angle += p.direction;
        if (t->additive != additive) {
            additive = t->additive;
            SetBlendMode(additive ? 1 : 0);
        }
        const float x = p.x + s->x, y = p.y + s->y;
        const float sx = t->xscale * size, sy = t->yscale * size;
        if (Sprite_Exists(t->sprite)) {
            CSprite* sprite = Sprite_Data(t->sprite);
            const int32_t frames = sprite->m_numb;
            if (frames <= 0) break;
            int64_t frame = p.frameOffset;
            if (t->animate) frame += t->stretch && p.life > 0 ? static_cast<int64_t>(p.age) * frames / p.life : p.age;
            sprite->Draw(static_cast<int>(frame % frames), static_cast<uint32_t>(p.colour), x, y, sx, sy, angle,
                         p.alpha);
            continue;
        }
        if (t->shape < 0 || t->shape >= kShapeCount) break;
        if (s_shapeImages[t->shape] != nullptr) {
            DrawPageEntryExt(s_shapeImages[t->shape], static_cast<uint32_t>(p.colour), 32.0f, 32.0f, x, y, sx, sy,
                             angle * kDegToRad, p.alpha);
            continue;
        }
        float a = std::trunc(p.alpha * 255.0f);
        a = a < 0.0f ? 0.0f : (a > 255.0f ? 255.0f : a);
        const uint32_t colour = (static_cast<uint32_t>(p.colour) & 0xFFFFFFu) | static_cast<uint32_t>(a) << 24;
        DrawShapeQuad(view, ShapeTexture(t->shape), x, y, sx, sy, angle, colour, z);
    }
    SetBlendMode(0);
}

void DrawSystem(const SParticleSystem* s) {
    if (s->particleCount <= 0) return;
    if (s->oldToNew) DrawRange(s, 0, s->particleCount, 1);
    else DrawRange(s, s->particleCount - 1, -1, -1);
}

bool DrawsByDepth(const SParticleSystem* s) { return s != nullptr && s->automaticDraw && s->depth > kNoDepth; }

}  // namespace

void PartSystemDraw(int32_t system) {
    if (const SParticleSystem* s = PartSystem_Get(system)) DrawSystem(s);
}

void PartSystemDrawAutomatic(int32_t system) {
    const SParticleSystem* s = PartSystem_Get(system);
    if (s != nullptr && s->automaticDraw) DrawSystem(s);
}

namespace {

// The systems that draw by depth, highest depth first (equal depths in table
// order), rebuilt when a system changes: each depth of the merge with the
// instances then costs a search, not a walk over every system, which made a
// frame with thousands of systems take most of a second.
struct DepthEntry {
    float depth;
    int32_t system;
};
std::vector<DepthEntry> s_byDepth;
uint32_t s_byDepthGeneration = 0;
bool s_byDepthBuilt = false;

const std::vector<DepthEntry>& ByDepth() {
    if (s_byDepthBuilt && s_byDepthGeneration == g_PartDepthGeneration) return s_byDepth;
    s_byDepth.clear();
    for (int32_t i = 0; i < PartSystem_Count(); ++i) {
        const SParticleSystem* s = PartSystem_Get(i);
        if (DrawsByDepth(s)) s_byDepth.push_back({s->depth, i});
    }
    std::stable_sort(s_byDepth.begin(), s_byDepth.end(),
                     [](const DepthEntry& a, const DepthEntry& b) { return a.depth > b.depth; });
    s_byDepthGeneration = g_PartDepthGeneration;
    s_byDepthBuilt = true;
    return s_byDepth;
}

// The first entry whose depth is below `depth`.
std::vector<DepthEntry>::const_iterator FirstBelow(const std::vector<DepthEntry>& list, double depth) {
    return std::partition_point(list.begin(), list.end(), [depth](const DepthEntry& e) { return !(e.depth < depth); });
}

}  // namespace

float PartSystemMaxDrawDepth() {
    ++s_sweep;
    const std::vector<DepthEntry>& list = ByDepth();
    return list.empty() ? kNoDepth : list.front().depth;
}

float PartSystemNextDrawDepth(float depth) {
    const std::vector<DepthEntry>& list = ByDepth();
    const auto next = FirstBelow(list, depth);
    return next == list.end() ? kNoDepth : next->depth;
}

void PartSystemDrawAtDepth(float depth) {
    // Every system within 0.01 of the depth, in table order; a system near
    // two listed depths draws with the first of them only.
    const std::vector<DepthEntry>& list = ByDepth();
    std::vector<int32_t> near;
    // (the window is widened in double: at large depths 0.02 vanishes in a float)
    for (auto e = FirstBelow(list, depth + 0.02); e != list.end() && e->depth > depth - 0.02; ++e) {
        if (std::fabs(e->depth - depth) < 0.01f) near.push_back(e->system);
    }
    std::sort(near.begin(), near.end());
    for (const int32_t i : near) {
        SParticleSystem* s = PartSystem_Get(i);
        if (s == nullptr || !s->automaticDraw || s->drawnInSweep == s_sweep) continue;
        s->drawnInSweep = s_sweep;
        DrawSystem(s);
    }
}

void Particle_InitTextures() {
    for (int shape = 0; shape < kShapeCount; ++shape) ShapeTexture(shape);
}

void PartShapesFindImages() {
    for (int shape = 0; shape < kShapeCount; ++shape) s_shapeImages[shape] = EmbeddedImages_Find(kShapeNames[shape], true);
}

void Particle_FreeTextures() {
    for (int shape = 0; shape < kShapeCount; ++shape) {
        if (s_shapeTextures[shape] != nullptr) GR_Texture_Free(s_shapeTextures[shape]);
        s_shapeTextures[shape] = nullptr;
        s_shapeImages[shape] = nullptr;
    }
}
