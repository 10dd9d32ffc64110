// The render states, stencil steps, transforms and colour arithmetic that the
// vector frame draw and draw_shape share.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "graphics/frame.h"
#include "graphics/gl/gpu_state.h"
#include "graphics/gl/matrices.h"
#include "sprite/vector/vector_render.h"

namespace {

// DrawVector turns the stencil test off with the bare number 25, so kStencilTest has to keep
// matching it.
enum : int {
    kDepthWrite = 4,
    kColourMask = 24,
    kStencilTest = 25,
    kStencilPass = 28,
    kStencilCompare = 29,
    kStencilRef = 30,
};
enum : uint32_t { kCompareEqual = 3, kCompareAlways = 8, kOpKeep = 1, kOpIncrement = 7, kOpDecrement = 8 };

void Set(int id, uint32_t value) { GPUSetState(&g_GPUState, id, value); }

// Takes 64 bits so that a large or negative sum is clamped before it is narrowed.
int ClampByte(int64_t v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v); }

}  // namespace

// Has to run before the first clip step: VectorClip_MaskWith takes the colour mask and depth write
// to go back to from this record.
void VectorStates_Save(VectorSavedStates* s) {
    s->addressU = GPUGetSamplerState(&g_GPUState, 0, 2);
    s->addressV = GPUGetSamplerState(&g_GPUState, 0, 3);
    s->stencilRef = GPUGetState(&g_GPUState, kStencilRef);
    s->stencilTest = GPUGetState(&g_GPUState, kStencilTest);
    s->stencilCompare = GPUGetState(&g_GPUState, kStencilCompare);
    s->stencilPass = GPUGetState(&g_GPUState, kStencilPass);
    s->colourMask = GPUGetState(&g_GPUState, kColourMask);
    s->depthWrite = GPUGetState(&g_GPUState, kDepthWrite);
}

// draw_shape passes false for samplers because DrawPrepared already puts the address modes back
// after each shape; the frame draw passes true.
void VectorStates_Restore(const VectorSavedStates& s, bool samplers) {
    if (samplers) {
        GPUSetSamplerState(&g_GPUState, 0, 2, s.addressU);
        GPUSetSamplerState(&g_GPUState, 0, 3, s.addressV);
    }
    Set(kStencilRef, s.stencilRef);
    Set(kStencilTest, s.stencilTest);
    Set(kStencilCompare, s.stencilCompare);
    Set(kStencilPass, s.stencilPass);
    Set(kColourMask, s.colourMask);
    Set(kDepthWrite, s.depthWrite);
}

// The clip shape drawn next adds to the stencil where it covers and leaves colour and depth alone.
void VectorClip_BeginAdd() {
    Set(kStencilTest, 1);
    Set(kStencilCompare, kCompareAlways);
    Set(kStencilPass, kOpIncrement);
    Set(kColourMask, 0);
    Set(kDepthWrite, 0);
}

// Undoes an add by drawing the same shape again with the same transform and no fringes. The
// stencil test is not set here, so it must still be on from the add.
void VectorClip_BeginRemove() {
    Set(kStencilCompare, kCompareAlways);
    Set(kStencilPass, kOpDecrement);
    Set(kColourMask, 0);
    Set(kDepthWrite, 0);
}

// activeCount is the number of layers after the add or removal. With 2 layers, only pixels holding
// exactly 2, those inside both, pass.
void VectorClip_MaskWith(int activeCount, const VectorSavedStates& saved) {
    Set(kStencilRef, static_cast<uint32_t>(activeCount));
    Set(kStencilCompare, kCompareEqual);
    Set(kStencilPass, kOpKeep);
    Set(kColourMask, saved.colourMask);
    Set(kDepthWrite, saved.depthWrite);
}

uint32_t VectorDrawColour(uint32_t colour, float alpha) {
    const float a = alpha * 255.0f;
    // Written so that NaN lands on 0.
    const uint32_t byte = a >= 255.0f ? 255u : a > 0.0f ? static_cast<uint32_t>(a) : 0u;
    // The top byte of colour is dropped, and alpha is truncated: 0.5 gives 127.
    return (colour & 0xFFFFFFu) | byte << 24;
}

// Row vectors apply the left matrix first: origin, scale, rotation, position. With xOrigin 10 and
// scaleX 2, a vertex at 300 twips moves to 100 and scales to 10 pixels, which is then turned about
// the origin.
void VectorSpriteTransform(float out[16], float xOrigin, float yOrigin, float x, float y, float scaleX, float scaleY,
                           float angle) {
    float t[16], s[16], r[16], a[16], b[16];
    MatrixTranslation(t, -20.0f * xOrigin, -20.0f * yOrigin, 0.0f);
    MatrixScaling(s, 0.05f * scaleX, 0.05f * scaleY, 1.0f);
    MatrixRotationZ(r, angle);
    MatrixMultiply(a, t, s);
    MatrixMultiply(b, a, r);
    MatrixTranslation(t, x, y, 0.0f);
    MatrixMultiply(out, b, t);
}

// Maps -16384..16384 to 0..1: 16384 / 32768 + 0.5 = 1.
void VectorGradientSpace(float out[16]) {
    float s[16], t[16];
    MatrixScaling(s, 1.0f / 32768.0f, 1.0f / 32768.0f, 1.0f);
    MatrixTranslation(t, 0.5f, 0.5f, 0.0f);
    MatrixMultiply(out, s, t);
}

// Projects the origin and one unit step along each axis to find how many shape units make a pixel.
float VectorFringeScale(const float objectTransform[16], float level) {
    float wvp[16], m[16];
    GetMatrix(MATRIX_WORLD_VIEW_PROJECTION, wvp);
    MatrixMultiply(m, objectTransform, wvp);
    const float z = GetDepth();
    // (px, py, z, 1) x m, divided by w.
    float sx[3], sy[3];
    const float px[3] = {0.0f, 1.0f, 0.0f}, py[3] = {0.0f, 0.0f, 1.0f};
    for (int i = 0; i < 3; ++i) {
        const float w = px[i] * m[3] + py[i] * m[7] + z * m[11] + m[15];
        if (w == 0.0f) return level;
        sx[i] = (px[i] * m[0] + py[i] * m[4] + z * m[8] + m[12]) / w;
        sy[i] = (px[i] * m[1] + py[i] * m[5] + z * m[9] + m[13]) / w;
    }
    int vx, vy, vw, vh;
    GetViewPort(&vx, &vy, &vw, &vh);
    const float fw = static_cast<float>(vw), fh = static_cast<float>(vh);
    const float ux = std::hypot((sx[1] - sx[0]) * fw, (sy[1] - sy[0]) * fh);
    const float uy = std::hypot((sx[2] - sx[0]) * fw, (sy[2] - sy[0]) * fh);
    const float longest = std::max(ux, uy);
    // The negated test also catches NaN, so a shape scaled to nothing gets the plain level.
    if (!(longest * 0.5f > 0.0f) || !std::isfinite(longest)) return level;
    // Clip space is 2 wide, hence the 2: if the longer step measures 0.1, that is 0.05 pixel, and
    // level 1 gives 20 units.
    return 2.0f / longest * level;
}

uint32_t VectorSolidColour(uint32_t style, uint32_t draw, const int32_t mul[4], const int32_t add[4]) {
    uint32_t out = 0;
    for (int ch = 0; ch < 4; ++ch) {
        const int64_t c = (style >> (8 * ch)) & 0xFF, k = (draw >> (8 * ch)) & 0xFF;
        // Shifting by 8 divides by 256, so 255 times 255 gives 254, and a multiplier of 256 keeps
        // it. 64 bits hold the product for multipliers of any int32 size.
        const int64_t v = ((((c * k) >> 8) * mul[ch]) >> 8) + add[ch];
        out |= static_cast<uint32_t>(ClampByte(v)) << (8 * ch);
    }
    return out;
}

// The arithmetic of VectorSolidColour without a style colour: a draw channel of 255 stays 255 at
// multiplier 256 but becomes 254 at draw_shape's 255.
uint32_t VectorTintColour(uint32_t draw, const int32_t mul[4], const int32_t add[4]) {
    uint32_t out = 0;
    for (int ch = 0; ch < 4; ++ch) {
        const int64_t k = (draw >> (8 * ch)) & 0xFF;
        out |= static_cast<uint32_t>(ClampByte(((k * mul[ch]) >> 8) + add[ch])) << (8 * ch);
    }
    return out;
}
