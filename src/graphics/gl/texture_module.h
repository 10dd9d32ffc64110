// The OpenGL side of every texture: GLTexture records with the source they
// can be made again from, upload on first use with optional mip chains,
// binding on the eight texture stages with their sampler parameters, the
// white default texture and the framebuffer stack of render targets.
#pragma once
#include <cstdint>

// GLTexture flag bits.
constexpr uint32_t GLTEX_NOT_SCALABLE = 2;
constexpr uint32_t GLTEX_NOT_POW2 = 4;
constexpr uint32_t GLTEX_WANTS_MIPS = 16;
constexpr uint32_t GLTEX_HAS_MIPS = 32;
constexpr uint32_t GLTEX_MIP_CAPABLE = 64;
// Its image data failed to decode and that was said: later tries are quiet.
constexpr uint32_t GLTEX_DECODE_REPORTED = 256;

// Pixel kinds.
constexpr int GLTEX_KIND_RGBA8 = 6;
constexpr int GLTEX_KIND_RGBA4 = 11;

struct GLTexture {
    int32_t kind;
    int32_t width;
    int32_t height;
    int32_t mipLevels;
    uint32_t flags;
    int32_t glName;          // -1: no OpenGL texture
    int32_t framebuffer;     // -1: not a render target
    int32_t depthStencil;    // -1: absent
    int32_t stencil;         // -1: absent
    void* pixelBlock;        // memory-manager block owned by the record
    uint8_t* pixels;         // 32-bit RGBA rows, top first; the pixel block or null
    const uint8_t* imageData;  // encoded image data, not owned
    int32_t imageLength;
    // Numbers the records in the order they were made: a record told apart
    // from a later one that took the freed one's address.
    uint32_t serial;
    GLTexture* next;
};

// What the creators report about a new record.
struct GRTextureInfo {
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    int32_t reserved;
    int32_t kind;
    int32_t extra;
    int32_t extraKind;
};

// Records.
GLTexture* GR_Texture_Create(int width, int height, int mipLevels, bool renderTarget, int kind);
GLTexture* GR_Texture_CreateFromData(const void* data, int32_t length, GRTextureInfo* info, int kind, bool scalable);
GLTexture* GR_Texture_CreateFromPixels(const void* pixels, int width, int height, GRTextureInfo* info);
bool GR_Texture_SetPixels(GLTexture* texture, int width, int height, const void* pixels);
void GR_Texture_Free(GLTexture* texture);
void GR_Texture_FreeGL(GLTexture* texture);
uint8_t* GR_Texture_GetPixels(GLTexture* texture, bool* decoded);
bool GR_Texture_UpdateRegion(GLTexture* texture, int x, int y, int w, int h);
int32_t GR_Texture_GetMaxSize();
// The list of all records (head first).
GLTexture* GR_Texture_First();

// Use.
void GR_Texture_Ensure(GLTexture* texture, bool resetStage, int mipMode);
void GR_Texture_Prefetch(GLTexture* texture);
void GR_Texture_Set(int stage, GLTexture* texture);
void GR_Texture_ApplySampler();
void GR_Texture_SelectStage(int stage);
void GR_Texture_ResetActiveStage();
void GR_Texture_CreateDefault();
void GR_Texture_FreeDefault();
GLTexture* GR_Texture_GetDefault();
GLTexture* GR_Texture_GetStage(int stage);   // null: nothing or the default texture
int GR_Texture_GetActiveStage();
uint32_t GR_Texture_SwapCount();
// Texture flush of every record at device shutdown (render targets too).
void GR_Texture_FlushAllForShutdown();
bool GR_Texture_ShuttingDown();

// Framebuffer stack.
bool GR_RenderTarget_BeginFrame();
void GR_RenderTarget_EndFrame();
bool GR_RenderTarget_Push();
bool GR_RenderTarget_Pop();
bool GR_RenderTarget_SetSlot(int slot, GLTexture* texture);
void GR_RenderTarget_Bind(int framebuffer, int width, int height);
// Binds a framebuffer that stands for the window at the current level (the
// view's primary render target): it takes no extra colour targets, and the
// screen's read-back reads it.
void GR_RenderTarget_BindWindow(int framebuffer, int width, int height);
// The framebuffer the window's frame draws into: that of the nearest level
// at or below the current one that stands for the window (0, the window's
// own, when none does).
int GR_RenderTarget_WindowFramebuffer();
void GR_BindFramebufferTraced(int framebuffer);
void GR_SetTraceLocation(const char* file, int line);
int GR_RenderTarget_Depth();
void GR_RenderTarget_GetSize(int* width, int* height);
int GR_RenderTarget_BoundFramebuffer();
// The window's framebuffer (level 0) follows the window's drawable size.
void GR_RenderTarget_SetWindowSize(int width, int height);
// Forgets the stack (a new context).
void GR_RenderTarget_Reset();

// Installs the texture module's entries in the device seams.
void TextureModule_Install();
// Forgets every record and binding without OpenGL calls (a new context, tests).
void TextureModule_ResetForTests();
