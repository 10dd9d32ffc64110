// The one process-wide vertex batch in client memory through which all
// drawing goes, and the draw calls that submit it.
#pragma once
#include <cstdint>

struct GLTexture;

constexpr int GR_BATCH_CAPACITY = 16384;      // vertices
constexpr int GR_BATCH_BYTES = 0x90000;       // 589,824 bytes
constexpr int GR_BATCH_MERGE_LIMIT = 16381;   // count + n above this flushes

// The built-in vertex layouts; a colour is 0xAABBGGRR (bytes R, G, B, A).
struct GRVertex16 {
    float x, y, z;
    uint32_t colour;
};
struct GRVertex24 {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
struct GRVertex36 {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};

// A quad list (kind GR_KIND_QUADS, batch-internal) holds four corners a quad,
// top-left, top-right, bottom-right, bottom-left, drawn through a shared
// index list as the triangles (0, 1, 2) and (2, 3, 0): the same triangles as
// six vertices of a triangle list, with a third fewer vertices to copy and
// transform. Game-given kinds never reach it (GR_AllocVerts and the buffer
// object draw take that number as a triangle list).
constexpr int GR_KIND_QUADS = 7;

// A textured quad is a triangle list (kind 4) of six format-24 vertices:
// top-left, top-right, bottom-right, bottom-right, bottom-left, top-left.
enum GRQuadCorner { GR_CORNER_TOP_LEFT = 0, GR_CORNER_TOP_RIGHT = 1, GR_CORNER_BOTTOM_RIGHT = 2,
                    GR_CORNER_BOTTOM_LEFT = 3 };
// A corner's colour numbered for shaders that read corner ids: the lowest
// bit of red is bit 0 of the corner, the lowest bit of blue bit 1.
uint32_t GR_CornerIdColour(uint32_t colour, int corner);

// A vertex buffer held in an OpenGL buffer object (frozen vertex buffers).
struct VertexBufferObject {
    uint32_t* glBuffer;  // the OpenGL buffer name in a small heap cell, null when none
    int format;
    int stride;
    int count;
    int usage;           // 0: GL_STATIC_DRAW
};

// Room for n vertices of the format; the caller fills all of them before the
// next call into the batch. Null only when n vertices of the format cannot
// fit in the batch memory at all.
void* GR_AllocVerts(int kind, GLTexture* texture, int format, int n);
// Room for `quads` quads (four vertices each) of the format in a quad list.
void* GR_AllocQuads(GLTexture* texture, int format, int quads);
void GR_FlushBatch();
void GR_ReturnVerts(int n);
int GR_GetBatchCapacity();
int GR_GetBatchBytes();
bool GR_SupportsVertexBufferObjects();
void GR_ResetBatch();
// The stream buffer the batch is drawn through and the quad index list:
// forgotten when a new context starts (the old one took them along), freed
// while the context still lives.
void GR_StreamBuffer_Forget();
void GR_StreamBuffer_Free();
void GR_DrawPrimitives(int kind, int n, const void* base, int format);
void GR_DrawVertexBufferObject(int kind, int n, int format, GLTexture* texture, const VertexBufferObject* buffer);

// Batch inspection (debug overlay, tests).
int GR_BatchKind();
int GR_BatchCount();
int GR_BatchFormat();
GLTexture* GR_BatchTexture();
const uint8_t* GR_BatchMemory();
int GR_BatchesThisFrame();
void GR_ResetBatchesThisFrame();
// OpenGL draw calls made so far (tests count them).
uint64_t GR_DrawCallCount();
// OpenGL mode of a primitive kind.
uint32_t GR_PrimitiveMode(int kind);
