// The points where the device core reaches modules that are built on top of
// it: the texture module and framebuffer stack, the texture table, surfaces,
// the window module, vertex formats, vertex buffers, the debug overlay and
// the colour helpers. Each entry starts as a stand-in that serves drawing
// without those modules (an opaque white texture for "no texture", the
// window's framebuffer as the only target); the modules install their own
// entries when they start.
#pragma once
#include <cstdint>

struct GLTexture;

// One element of a custom vertex format, as the vertex submission binds it.
// Usage: 1 position, 2 colour, 3 normal, 4 texture coordinate, others unbound.
struct GRVertexElement {
    int usage;
    int usageIndex;
    uint32_t glType;   // GL_FLOAT, GL_UNSIGNED_BYTE, ...
    int components;
    bool normalised;
    int offset;
};

struct GRVertexFormatDesc {
    int size;          // bytes per vertex
    int elementCount;
    const GRVertexElement* elements;
};

// A texture-page entry's view of its texture, for the primitive list.
struct GRTextureRef {
    GLTexture* texture;  // null: the texture has no record
    float width;         // texture size in pixels
    float height;
    // Page entry placement (all 0 for a plain texture id).
    bool isPageEntry;
    float x, y, targetWidth, targetHeight;
};

struct GraphicsSeams {
    // Texture module: bind a texture (null: the white stand-in) on stage 0..7.
    void (*textureSet)(int stage, GLTexture* texture);
    void (*textureResetActiveStage)();
    void (*textureCreateDefault)();
    void (*textureFreeDefault)();
    void (*textureFlushAllForShutdown)();
    // Texture table: emptied when the device opens.
    void (*textureTableReset)();
    // The texture module's record of the active texture unit.
    void (*textureNoteActiveStage)(int stage);
    // A sampler state of a stage changed (the texture module keeps the
    // per-stage parameter set and re-applies it to the bound texture).
    void (*samplerStateChanged)(int stage, int id, uint32_t value);
    // Framebuffer stack: size of the current target, rebinding its framebuffer.
    void (*currentTargetSize)(int* width, int* height);
    void (*rebindCurrentFramebuffer)();
    // The framebuffer the window's frame draws into (0: the window's own).
    int (*windowFramebuffer)();
    // Texture table: the 1 x 1 white blank texture of untextured shapes.
    GLTexture* (*createBlankTexture)();
    void (*freeBlankTexture)(GLTexture* texture);
    // Texture handles of the primitive list: -1 none, a texture id, or a
    // page-entry address. Returns 0 for none, 1 for a usable texture
    // (filled into ref), -1 for an illegal value.
    int (*resolveTextureHandle)(int64_t handle, GRTextureRef* ref);
    // Surfaces: true while a surface is the render target; its size and the
    // size of its texture.
    bool (*currentSurface)(int* width, int* height, int* textureWidth, int* textureHeight);
    void (*freeAllSurfaces)();
    // Window module: the window height used to flip y on the back buffer.
    int (*windowHeight)();
    // Vertex formats: a custom format by id, null when none.
    const GRVertexFormatDesc* (*findVertexFormat)(int id);
    // Vertex buffers: delete every frozen buffer's OpenGL buffer.
    void (*freeVertexBufferObjects)();
    // Debug overlay.
    void (*debugPrepare)();
    void (*debugFrameStart)();
    void (*debugDrawBars)();
    void (*debugTimingBegin)(const char* name);
    void (*debugTimingEnd)();
    // Shell: apply new display settings (display reset); false on failure.
    bool (*applyDisplaySettings)();
    // Colour helpers: merge two 0x00BBGGRR colours.
    uint32_t (*mergeColour)(uint32_t c1, uint32_t c2, double amount);
};

GraphicsSeams& GR_Seams();
// Puts every entry back to its stand-in (tests; device shutdown).
void GR_Seams_Reset();

// The render size of the window's framebuffer (the GL view's back buffer),
// level 0 of the framebuffer stack; the stand-ins report it as the current
// target size and the window height.
void GR_SetRenderSize(int width, int height);
void GR_GetRenderSize(int* width, int* height);

// Deletes the stand-in white texture (device shutdown).
void GR_Seams_FreeStandIns();
