// Draws the shell's own panels (the download panel) into the window before
// any game runs. Like the splash it uses the fixed-function pipeline, since
// the graphics device (shaders, batch, render state) is not set up until a
// game starts; a frame of panel drawing leaves the matrices, the bound
// texture and the switches it touched as it found them.
#pragma once
#include <cstdint>

// An RGBA texture (rows top first) sampled texel for texel: nearest
// filtering, clamped at its edges. 0 when none could be made.
uint32_t GR_Panel_CreateTexture(const uint8_t* rgba, int width, int height);
void GR_Panel_DeleteTexture(uint32_t texture);

// Opens panel drawing over a view of the size, in view pixels from its
// top-left corner, and clears it to the colour (0xRRGGBB).
void GR_Panel_Begin(int viewWidth, int viewHeight, uint32_t clearColour);
// A filled rectangle, or its one-pixel outline.
void GR_Panel_Rect(float x, float y, float width, float height, uint32_t colour, bool outline);

// One textured rectangle: where it goes and the texel rectangle it shows.
struct PanelQuad {
    float x, y, width, height;
    float u, v, texelWidth, texelHeight;
};
// The quads of a texture of the size, tinted with the colour (blended by
// the texture's alpha).
void GR_Panel_Quads(uint32_t texture, int textureWidth, int textureHeight, const PanelQuad* quads, int count,
                    uint32_t colour);
void GR_Panel_End();
