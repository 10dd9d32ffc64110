// Surfaces: off-screen images the game draws into and then draws, saves or
// reads like textures. Each is a record {id, texture, width, height} over a
// render-target texture of the texture table; drawing is switched into a
// surface and back through a stack of saved drawing set-ups. The room
// drawing keeps the application surface among them.
#pragma once
#include <cstdint>
#include <vector>

class TBitmap;

constexpr int32_t SURFACE_APP_NONE = static_cast<int32_t>(0xFEEEDEAD);
// Entries of the target stack: 14 words each; no push while more than 496
// words are held, so at most 36 entries.
constexpr int SURFACE_STACK_ENTRY_WORDS = 14;
constexpr int SURFACE_STACK_LIMIT_WORDS = 496;
constexpr int SURFACE_TARGET_SLOTS = 4;

struct SurfaceRecord {
    int32_t id;
    int32_t texture;  // texture table id, -1 when none
    int32_t width;
    int32_t height;
};

// What surfaces need of the room floor: the camera-based view set-up and the
// GUI pass. Filled by the room drawing; unset entries mean no cameras and no
// GUI pass.
struct SurfaceViewLinks {
    bool (*usesCameras)();
    void (*setViewArea)(float x, float y, float w, float h, float angle);
    // True (after restoring the GUI viewport and projection) while the GUI
    // pass draws.
    bool (*restoreGUIView)();
};
extern SurfaceViewLinks g_SurfaceViewLinks;

// The application surface: id (SURFACE_APP_NONE when none) and its size.
int32_t Surface_AppId();
void Surface_SetAppId(int32_t id);
void Surface_GetAppSize(int32_t* width, int32_t* height);
void Surface_SetAppSize(int32_t width, int32_t height);
// surface_resize of the application surface: stored until the room drawing
// takes it before it next draws.
void Surface_RequestAppResize(int32_t width, int32_t height);
bool Surface_TakeAppResize(int32_t* width, int32_t* height);

// id -1 makes a new record; an existing id (resizing) reuses its record.
// Returns the id or -1. Sizes below 0 or above the texture limit give -1.
int SurfaceCreate(int width, int height, int id);
int SurfaceCreateSpecial(int width, int height, int id, int kind);
SurfaceRecord* SurfaceGet(int id);
bool SurfaceExists(int id);
int SurfaceGetWidth(int id);
int SurfaceGetHeight(int id);
int SurfaceGetTexture(int id);
void SurfaceFree(int id, bool force);
bool SurfaceResize(int id, int width, int height);
bool SurfaceReleaseTexture(int id);
void SurfaceFreeAll();
int SurfaceCount();
// The ids of the live surfaces, in the table's order.
void SurfaceGetIds(std::vector<int32_t>* ids);

bool SurfaceSetTarget(int slot, int id);
bool SurfaceResetTarget();
int SurfaceGetTarget(int slot);
int SurfaceStackWords();
// Empties the target stack without popping framebuffers (the frame's
// framebuffer stack is dropped separately); used after an unbalanced frame.
void SurfaceClearStack();

// Drawing a surface through the textured quads; nothing for an unknown id.
bool DrawSurface(int id, float x, float y);
bool DrawSurfaceExt(int id, uint32_t colour, float x, float y, float xscale, float yscale, float angle, float alpha);
bool DrawSurfaceStretched(int id, uint32_t colour, float x, float y, float w, float h, float alpha);
bool DrawSurfacePart(int id, uint32_t colour, float left, float top, float width, float height, float x, float y,
                     float xscale, float yscale, float alpha);
bool DrawSurfaceGeneral(int id, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float left, float top,
                        float width, float height, float x, float y, float xscale, float yscale, float angle,
                        float alpha);
bool DrawSurfaceTiled(int id, bool htiled, bool vtiled, uint32_t colour, float x, float y, float xscale, float yscale,
                      float left, float top, float width, float height, float alpha);

// w x h RGBA pixels of the surface at (x, y), rows from the top, in a new
// memory-manager block; the part outside the surface is transparent black.
// Null for an unknown surface, w or h <= 0, or a size that overflows.
uint8_t* SurfaceReadPixelsClipped(int id, int x, int y, int w, int h);
// The same as a new 32-bit TBitmap (the caller deletes it), or null.
TBitmap* SurfaceReadback(int id, int x, int y, int w, int h);
// Uploads w x h RGBA pixels (rows from the top) into the surface at (x, y).
bool SurfaceWritePixels(int id, const uint8_t* pixels, int x, int y, int w, int h);
// Draws the source region into the destination at (x, y) with blending off;
// a surface copied into itself goes through a temporary texture.
bool SurfaceCopyRegion(int destination, float x, float y, int source, int sx, int sy, int sw, int sh);

// Installs the device seams (current surface, free all).
void Surfaces_Install();
// Lets the buffer built-ins copy pixels to and from surfaces.
struct BufferGraphicsLinks;
void Surfaces_LinkBuffers(BufferGraphicsLinks& links);
// Forgets every record, the stack and the application surface (tests).
void Surfaces_ResetForTests();
