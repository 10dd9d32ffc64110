// Draws the splash image the platform shows while the game loads. It uses the
// fixed-function pipeline, since the graphics device (shaders, batch, render
// state) is not set up until the game starts; it leaves the matrices, the
// bound texture and the texture unit as it found them.
#pragma once
#include <cstdint>

// Uploads RGBA pixels (rows top first) as a linearly filtered texture clamped
// at its edges; returns its name, 0 when none could be made.
uint32_t GR_Splash_CreateTexture(const uint8_t* rgba, int width, int height);
void GR_Splash_DeleteTexture(uint32_t texture);

// Clears the current context's bound framebuffer to black over a view of the
// size (viewport, scissor off, all colour channels written).
void GR_Splash_Clear(int viewWidth, int viewHeight);

// Draws the texture, unblended, over the rectangle given in view pixels from
// the top-left corner of a view of the size.
void GR_Splash_DrawTexture(uint32_t texture, float x, float y, float width, float height, int viewWidth,
                           int viewHeight);
