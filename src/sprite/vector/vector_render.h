// The vector renderer's pieces shared by the frame draw (CSprite::DrawVector)
// and the script-driven shape draw (CSprite::DrawShape): the render states it
// saves and restores, the stencil steps of clip layers, the sprite transform,
// the fringe scale and the colour transforms, and the shape drawer itself.
#pragma once
#include <cstdint>

class CSprite;
struct GLTexture;
struct SWF_FrameObject;
struct SWF_ShapeItem;

// The render states a vector draw changes (stencil reference, test, compare
// and pass operation, colour write mask, depth write) and the address modes
// of texture stage 0, as they were before it.
struct VectorSavedStates {
    uint32_t stencilRef, stencilTest, stencilCompare, stencilPass, colourMask, depthWrite;
    uint32_t addressU, addressV;
};
void VectorStates_Save(VectorSavedStates* saved);
void VectorStates_Restore(const VectorSavedStates& saved, bool samplers);

// Clip layers in the stencil: a clip shape is drawn adding one to the stencil
// where it covers (nothing reaches the colour or depth buffers), and drawn
// again subtracting one when it is released; in between, drawing passes only
// where the stencil equals the number of clip layers in force.
void VectorClip_BeginAdd();
void VectorClip_BeginRemove();
void VectorClip_MaskWith(int activeCount, const VectorSavedStates& saved);

// The draw colour 0xAABBGGRR of an engine colour 0x00BBGGRR with alpha 0..1.
uint32_t VectorDrawColour(uint32_t colour, float alpha);
// Sprite space: shapes are in twips about the origin.
void VectorSpriteTransform(float out[16], float xOrigin, float yOrigin, float x, float y, float scaleX,
                           float scaleY, float angle);
// The 32768-twip gradient square onto the unit texture square.
void VectorGradientSpace(float out[16]);
// How far one fringe offset unit reaches under the object transform so that a
// fringe stays about `level` pixels wide on screen.
float VectorFringeScale(const float objectTransform[16], float level);

// Channel arithmetic of colour transforms: multiply (256 = 1.0) then add,
// clamped to 0..255, per byte of 0xAABBGGRR.
uint32_t VectorSolidColour(uint32_t style, uint32_t draw, const int32_t mul[4], const int32_t add[4]);
uint32_t VectorTintColour(uint32_t draw, const int32_t mul[4], const int32_t add[4]);

// What one shape is drawn with.
struct VectorShapeDraw {
    const CSprite* sprite;
    float transform[16];     // object transform: twips to world
    float gradientSpace[16];
    uint32_t colour;         // draw colour
    uint32_t fringeColour;   // the draw colour with alpha 0
    int32_t mul[4], add[4], fringeAdd[4];
    bool fringes;
    // Filled in by SWF_DrawItem.
    float fringeScale;       // fringe offsets times this are local units
    GLTexture* solidTexture;  // solid colours sample it at (solidU, solidV) when set
    float solidU, solidV;
};

// Draws the shape item of the sprite (untextured, gradient, bitmap fills and
// line parts; fringe triangles when `fringes` is set).
void SWF_DrawShape(const SWF_ShapeItem* shape, const VectorShapeDraw& draw);
// The shape item at `itemIndex` of the draw's sprite (null when there is
// none), with the draw's fringe scale and solid-colour texture worked out.
const SWF_ShapeItem* VectorPrepareShape(int itemIndex, VectorShapeDraw* draw);
// VectorPrepareShape, then SWF_DrawShape.
void SWF_DrawItem(int itemIndex, const VectorShapeDraw& draw);
// One frame object under the sprite transform: nothing when it is not
// present or names no item.
void SWF_DrawObject(const SWF_FrameObject& object, const VectorShapeDraw& base, bool fringes);

// Drops every queued draw_shape clip shape of the sprite (its data is going).
void VectorShapeClips_Forget(const CSprite* sprite);
// Empties the draw_shape clip list and forgets the saved states (tests, game end).
void VectorShapeClips_Reset();
int VectorShapeClips_Count();
