// Drawing one frame of a vector sprite's timeline: its objects in display
// order under the sprite transform, with clip layers kept in the stencil
// buffer (a clip layer masks the objects up to its clip depth).
#include <cstddef>
#include <vector>

#include "graphics/gl/gpu_state.h"
#include "graphics/gl/matrices.h"
#include "sprite/builtins/display_window_builtins.h"
#include "sprite/sprite.h"
#include "sprite/vector/vector_data.h"
#include "sprite/vector/vector_render.h"

void SWF_DrawObject(const SWF_FrameObject& o, const VectorShapeDraw& base, bool fringes) {
    if (o.present == 0 || base.sprite == nullptr || o.itemIndex < 0 || o.itemIndex >= base.sprite->m_vectorItemCount)
        return;
    VectorShapeDraw d = base;
    MatrixMultiply(d.transform, o.matrix, base.transform);
    const SWF_ColourTransform& mul = o.colourMultiply;
    const SWF_ColourTransform& add = o.colourAdd;
    d.mul[0] = mul.r, d.mul[1] = mul.g, d.mul[2] = mul.b, d.mul[3] = mul.a;
    d.add[0] = add.r, d.add[1] = add.g, d.add[2] = add.b, d.add[3] = add.a;
    // The fringe fades the fill's own colour to alpha 0: the colour add
    // without its alpha, so that an edge never shows another tint.
    d.fringeAdd[0] = add.r, d.fringeAdd[1] = add.g, d.fringeAdd[2] = add.b, d.fringeAdd[3] = 0;
    d.fringes = fringes;
    SWF_DrawItem(o.itemIndex, d);
}

void CSprite::DrawVector(int frame, uint32_t colour, float xOrigin, float yOrigin, float x, float y, float scaleX,
                         float scaleY, float angle, float alpha) {
    if (m_vectorItems == nullptr || m_vectorItemCount <= 0 || m_pTimeline == nullptr ||
        m_pTimeline->frameCount <= 0 || m_pTimeline->frames == nullptr)
        return;
    VectorSavedStates saved;
    VectorStates_Save(&saved);

    VectorShapeDraw base{};
    base.sprite = this;
    base.colour = VectorDrawColour(colour, alpha);
    base.fringeColour = base.colour & 0xFFFFFFu;
    VectorSpriteTransform(base.transform, xOrigin, yOrigin, x, y, scaleX, scaleY, angle);
    VectorGradientSpace(base.gradientSpace);

    const int count = m_pTimeline->frameCount;
    int f = frame % count;
    if (f < 0) f += count;
    const SWF_Frame& fr = m_pTimeline->frames[f];
    const bool antialias = DisplayWindow_VectorAntialias();

    // Clip layers in force, in the order they started. Frames are drawn one
    // at a time, so one list serves every draw.
    static std::vector<const SWF_FrameObject*> active;
    active.clear();
    for (int i = 0; i < fr.objectCount; ++i) {
        const SWF_FrameObject& o = fr.objects[i];
        for (size_t k = 0; k < active.size();) {
            if (active[k]->clipDepth < o.depth) {
                VectorClip_BeginRemove();
                SWF_DrawObject(*active[k], base, false);
                active.erase(active.begin() + static_cast<std::ptrdiff_t>(k));
                VectorClip_MaskWith(static_cast<int>(active.size()), saved);
            } else {
                ++k;
            }
        }
        const bool clip = o.clipDepth > 0;
        if (clip) {
            active.push_back(&o);
            VectorClip_BeginAdd();
        }
        if (active.empty()) GPUSetState(&g_GPUState, 25, 0);
        SWF_DrawObject(o, base, antialias && !clip);
        if (clip) VectorClip_MaskWith(static_cast<int>(active.size()), saved);
    }
    // What is still in the stencil is taken out again.
    for (const SWF_FrameObject* o : active) {
        VectorClip_BeginRemove();
        SWF_DrawObject(*o, base, false);
    }
    active.clear();
    VectorStates_Restore(saved, true);
}
