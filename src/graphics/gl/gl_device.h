// The OpenGL device layer: start-up and capability probe, shutdown, the
// scene hooks of each frame, the viewport-and-scissor setter, the fixed
// display answers of the desktop, the draw colour, clearing and screen
// read-back. The 2D shapes and the primitive list are in shapes.h.
#pragma once
#include <cstdint>

struct GRDeviceCaps {
    int versionMajor;
    int versionMinor;
    bool bufferObjects;
    bool npotTextures;
    bool depth24;
    bool packedDepthStencil;
    bool stencil8;
    bool anisotropic;
    int maxAnisotropy;
    float maxMipBias;
    int maxTextureSize;
    int shadersSupported;
    char* glslVersion;   // memory-manager block owned here
};

const GRDeviceCaps& GR_GetDeviceCaps();
bool GR_DeviceReady();
// The driver's vendor, renderer and version strings (os_get_info): never
// null, empty while no device is open.
const char* GR_DriverVendor();
const char* GR_DriverRenderer();
const char* GR_DriverVersion();

bool GR_OpenGL_Init(int flags);
void GR_OpenGL_Probe();
void GR_OpenGL_Shutdown();
bool GR_GetInterpolationOption();   // option flag bit 3
bool GR_GetKeepAspectRatio();       // option flag bit 4
void GR_SetKeepAspectRatio(bool on);

// Scene hooks.
void GR_BeginScene();
void GR_EndScene();
bool GR_MarkPresent();
bool GR_PresentRequested();
bool GR_SceneOpen();
int GR_FrameCounter();

void GR_SetViewportScissor(int x, int y, int w, int h);
void GR_GetViewportScissor(int* x, int* y, int* w, int* h);
bool GR_ShadersSupported();

// Display (one fixed desktop display).
int DisplayGetWidth();
int DisplayGetHeight();
void DisplaySetSize(int width, int height);   // set by the shell's view
int DisplayGetFrequency();
int DisplayGetColourDepth();
bool DisplayTestAll();
bool DisplaySetMode();
bool DisplaySetVsync(bool on);
// The remaining display setters accept and change nothing on the desktop.
bool DisplaySetRequestedSize(int width, int height);
bool DisplaySetFrequency(int frequency);
bool DisplaySetColourDepth(int depth);
void DisplaySetAntialias(int level);
// Anti-aliasing levels the display offers (display_aa): the window's context
// is made without multisample buffers, so none.
int DisplayGetAALevels();
int DisplayMouseGetX();
int DisplayMouseGetY();
void DisplayMouseSet(int x, int y);
bool DisplayGetVsync();
void DisplayPrepareForMessage();

// Draw colour (0xAABBGGRR) and alpha.
void DrawSetColour(uint32_t c);
void DrawSetAlpha(float a);
void DrawSetColourComponents(uint32_t p, uint32_t q, uint32_t r, float a);
uint32_t DrawGetColour();
float DrawGetAlpha();
uint32_t DrawMakeColour(uint32_t r, uint32_t g, uint32_t b);
uint32_t AlphaToByte(float a);
uint32_t ColourWithAlpha(uint32_t c, uint32_t alphaByte);
// Back to the start: opaque black, alpha 255.
void DrawColourReset();

void DrawClear(uint32_t colourWithAlpha);
void DrawClearAlpha(uint32_t colour, float alpha);

// Reads w x h RGBA pixels at (x, y) of the back buffer, row 0 the top row;
// a new memory-manager block, or null for an empty rectangle.
uint8_t* ScreenReadPixels(int x, int y, int w, int h);

// Forgets the device after its resources were released (device end).
void GR_OpenGL_Close();

// Pixel transfer with a surface's OpenGL objects; the texture module's
// SurfaceReadPixels / SurfaceWritePixels pass its framebuffer and texture.
// Reads w x h RGBA pixels of a framebuffer (rows in OpenGL order, bottom
// first) into a new memory-manager block, null for an empty rectangle.
uint8_t* GR_ReadFramebufferPixels(uint32_t framebuffer, int x, int y, int w, int h);
// Reads w x h RGBA pixels of an OpenGL texture through a temporary
// framebuffer (rows in OpenGL order); the uploaded-texture path of
// TextureReadPixels.
uint8_t* GR_ReadTexturePixels(uint32_t texture, int x, int y, int w, int h);
// Writes w x h RGBA pixels into a texture of the given size at (x, y),
// clipped to the texture; false when nothing is left after clipping.
bool GR_WriteTexturePixels(const uint8_t* pixels, uint32_t texture, int textureWidth, int textureHeight, int x, int y,
                           int w, int h);
