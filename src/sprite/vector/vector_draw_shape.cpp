// draw_shape: a game draws single shapes of a vector sprite itself, with clip
// shapes kept in the stencil across calls. Shape id -1 starts a sequence
// (saving the render states it changes) and -2 ends it (taking every clip
// shape out of the stencil again and restoring the states). The list of
// clip shapes is shared by all sprites and holds at most 256 of them.
#include "foundation/console.h"
#include "graphics/gl/gpu_state.h"
#include "graphics/gl/matrices.h"
#include "sprite/builtins/display_window_builtins.h"
#include "sprite/sprite.h"
#include "sprite/vector/vector_data.h"
#include "sprite/vector/vector_render.h"

namespace {

constexpr int kMaxClipShapes = 256;

struct QueuedClip {
    int itemIndex;
    int clipDepth;
    VectorShapeDraw draw;  // prepared: transform, colours and texture as queued
};

QueuedClip s_clips[kMaxClipShapes];
int s_clipCount = 0;
VectorSavedStates s_saved{};
bool s_haveSaved = false;
bool s_reportedFull = false;

// Draws a shape with its stage-0 address modes put back afterwards (bitmap
// and gradient fills set them).
void DrawPrepared(int itemIndex, const VectorShapeDraw& d) {
    const uint32_t u = GPUGetSamplerState(&g_GPUState, 0, 2), v = GPUGetSamplerState(&g_GPUState, 0, 3);
    if (d.sprite != nullptr && itemIndex >= 0 && itemIndex < d.sprite->m_vectorItemCount)
        SWF_DrawShape(SWF_AsShape(d.sprite->m_vectorItems[itemIndex]), d);
    GPUSetSamplerState(&g_GPUState, 0, 2, u);
    GPUSetSamplerState(&g_GPUState, 0, 3, v);
}

void RemoveFromStencil(const QueuedClip& c) {
    VectorClip_BeginRemove();
    DrawPrepared(c.itemIndex, c.draw);
}

}  // namespace

void VectorShapeClips_Forget(const CSprite* sprite) {
    int kept = 0;
    for (int i = 0; i < s_clipCount; ++i)
        if (s_clips[i].draw.sprite != sprite) s_clips[kept++] = s_clips[i];
    s_clipCount = kept;
}

void VectorShapeClips_Reset() {
    s_clipCount = 0;
    s_haveSaved = false;
    s_reportedFull = false;
}

int VectorShapeClips_Count() { return s_clipCount; }

void CSprite::DrawShapeString(int, const char*, float, float, float, float, float, uint32_t, uint32_t) {}

void CSprite::DrawShape(int shapeId, int depth, int clipDepth, float x, float y, float scaleX, float scaleY,
                        float angle, uint32_t colour, uint32_t colour2, float alpha) {
    if (m_vectorItems == nullptr || m_vectorItemCount <= 0 || m_pTimeline == nullptr) return;
    if (shapeId == -1) {
        VectorStates_Save(&s_saved);
        s_haveSaved = true;
        return;
    }
    if (shapeId == -2) {
        for (int i = 0; i < s_clipCount; ++i) RemoveFromStencil(s_clips[i]);
        s_clipCount = 0;
        // Without a sequence there is nothing to go back to.
        if (s_haveSaved) VectorStates_Restore(s_saved, false);
        s_haveSaved = false;
        return;
    }

    // A clip shape outside a sequence starts one, so that what it changes
    // can be put back.
    if (!s_haveSaved && clipDepth > 0 && s_clipCount == 0) {
        VectorStates_Save(&s_saved);
        s_haveSaved = true;
    }
    bool released = false;
    for (int i = 0; i < s_clipCount;) {
        if (s_clips[i].clipDepth < depth) {
            RemoveFromStencil(s_clips[i]);
            for (int k = i + 1; k < s_clipCount; ++k) s_clips[k - 1] = s_clips[k];
            --s_clipCount;
            VectorClip_MaskWith(s_clipCount, s_saved);
            released = true;
        } else {
            ++i;
        }
    }
    // With no clip shape left the stencil is as the sequence found it.
    if (released && s_clipCount == 0) VectorStates_Restore(s_saved, false);

    int itemIndex = -1;
    for (int i = 0; i < m_vectorItemCount; ++i)
        if (m_vectorItems[i] != nullptr && m_vectorItems[i]->id == shapeId) {
            itemIndex = i;
            break;
        }
    if (itemIndex < 0) return;

    VectorShapeDraw d{};
    d.sprite = this;
    VectorSpriteTransform(d.transform, 0.0f, 0.0f, x, y, scaleX, scaleY, angle);
    VectorGradientSpace(d.gradientSpace);
    d.colour = VectorDrawColour(colour, alpha);
    d.fringeColour = d.colour & 0xFFFFFFu;
    const int32_t r2 = static_cast<int32_t>(colour2 & 0xFF), g2 = static_cast<int32_t>((colour2 >> 8) & 0xFF),
                  b2 = static_cast<int32_t>((colour2 >> 16) & 0xFF);
    for (int ch = 0; ch < 4; ++ch) d.mul[ch] = 255;
    // The second colour is added; alpha is left to the draw colour (an added
    // alpha would make a half-transparent shape opaque), and the fringe gets
    // the same add so that its edge fades in the fill's own colour.
    d.add[0] = d.fringeAdd[0] = r2;
    d.add[1] = d.fringeAdd[1] = g2;
    d.add[2] = d.fringeAdd[2] = b2;
    d.add[3] = d.fringeAdd[3] = 0;

    if (clipDepth > 0) {
        if (s_clipCount >= kMaxClipShapes) {
            // A clip shape that cannot be taken out again must not go in.
            if (!s_reportedFull) {
                DebugConsole->Output("draw_shape: more than %d clip shapes at once; the others are ignored\n",
                                     kMaxClipShapes);
                s_reportedFull = true;
            }
            return;
        }
        d.fringes = false;
        if (VectorPrepareShape(itemIndex, &d) == nullptr) return;
        QueuedClip& c = s_clips[s_clipCount++];
        c.itemIndex = itemIndex;
        c.clipDepth = clipDepth;
        c.draw = d;
        VectorClip_BeginAdd();
        DrawPrepared(itemIndex, d);
        VectorClip_MaskWith(s_clipCount, s_saved);
        return;
    }
    d.fringes = DisplayWindow_VectorAntialias() && s_clipCount == 0;
    if (VectorPrepareShape(itemIndex, &d) != nullptr) DrawPrepared(itemIndex, d);
}
