// Where buffers reach the graphics device: surfaces for the pixel transfers
// and vertex buffers for the vertex conversions. The graphics device fills
// these in when it starts; while an entry is unset there is no such surface
// or vertex buffer, so the transfers copy nothing and the conversions report
// a missing vertex buffer.
#pragma once
#include <cstdint>

// A vertex buffer as the buffer conversions see it.
struct BufferVertexSource {
    const uint8_t* data;  // the vertex bytes
    int32_t vertexCount;
    bool frozen;
    int32_t formatId;  // -1 when none
};

struct BufferGraphicsLinks {
    bool (*surfaceExists)(int32_t surface);
    // Width and height in pixels; false when there is no such surface.
    bool (*surfaceSize)(int32_t surface, int32_t* width, int32_t* height);
    // A new block (memory manager; the caller frees it) of width x height RGBA
    // pixels read back from the surface, or null.
    uint8_t* (*surfaceReadPixels)(int32_t surface, int32_t x, int32_t y, int32_t width, int32_t height);
    // Uploads width x height RGBA pixels into the surface's texture at (x, y).
    void (*surfaceWritePixels)(const uint8_t* pixels, int32_t surface, int32_t x, int32_t y, int32_t width,
                               int32_t height);
    // False when the index names no vertex buffer.
    bool (*getVertexBuffer)(int32_t index, BufferVertexSource* out);
    // Bytes of one vertex of the format, or -1 for an unknown format.
    int32_t (*vertexFormatSize)(int32_t formatId);
    // Reverses the byte order of the format's 4-byte elements in place; only
    // called on a big-endian platform.
    void (*vertexFormatSwapBytes)(int32_t formatId, uint8_t* data, int32_t vertexCount, int32_t offset,
                                  int32_t dataSize, bool wraps);
};
extern BufferGraphicsLinks g_BufferGraphicsLinks;
