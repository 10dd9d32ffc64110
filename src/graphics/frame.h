// Opening and closing the device, the back-buffer size, the viewport, the
// view set-up for a room rectangle with its view bounds and culling
// rectangle, frame bracketing, display reset and screen grabs.
#pragma once
#include <cstdint>

struct GLTexture;

bool GR_D3D_Init(void* shellView, int width, int height, int flags);
void GR_D3D_End();
bool GR_D3D_IsOpen();

void SetBackBufferSize(int width, int height);
void GetBackBufferSize(int* width, int* height);
void SetViewPort(int x, int y, int width, int height);
void GetViewPort(int* x, int* y, int* width, int* height);
void SetViewMatrices(float x, float y, float w, float h, float angle);
// The rectangle and angle last given to SetViewMatrices (x, y, w, h, angle).
void GetViewRect(float out[5]);
void SetViewBounds(float x, float y, float w, float h, float angle);
void GetViewBounds(int* left, int* top, int* right, int* bottom);
// Sets the view bounds to a rectangle already in whole room units.
void SetViewBoundsRect(int left, int top, int right, int bottom);
void MarkViewBoundsDirty();
bool ViewBoundsDirty();
void UpdateCullRect();
void GetCullRect(int* left, int* top, int* right, int* bottom);

bool DisplayReset();
bool Start_Frame();
bool End_Frame(bool present);
int64_t GR_LastEndFrameMicros();

// The blank 1 x 1 white texture of untextured shapes (null: the "no
// texture" binding, which shows opaque white as well).
GLTexture* GR_GetBlankTexture();

// The screen grab behind the sprite and background grabs: the rectangle is
// clipped to the view bounds' size; null when nothing is left, otherwise
// RGBA rows top-down (a memory-manager block) and its size.
uint8_t* ScreenGrabPixels(int x, int y, int width, int height, int* outWidth, int* outHeight);
uint32_t DrawGetPixel(int x, int y);
