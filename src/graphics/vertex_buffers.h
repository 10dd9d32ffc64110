// Script vertex buffers: vertices written element by element in a vertex
// format, drawn by copying them into the vertex batch or, once frozen, from
// an OpenGL buffer object.
#pragma once
#include <cstdint>

#include "graphics/gl/vertex_batch.h"

struct VertexBuffer {
    uint8_t* data;         // memory-manager block; null once frozen
    uint32_t capacity;     // bytes allocated
    uint32_t writeOffset;  // bytes of vertex data written
    uint32_t elementCounter;
    uint32_t elementsPerVertex;
    uint32_t writtenMask;
    uint32_t vertexCount;
    uint8_t frozen;
    int32_t buildingFormat;  // -1: no builder open
    int32_t endedFormat;     // -1: never ended
    // The open builder's vertex size and element count, copied at
    // vertex_begin so that the unchecked writers read no format record.
    int32_t buildingVertexSize;
    VertexBufferObject* bufferObject;
};

// Returns the new id, -1 when the size is unusable or memory is short.
int32_t VertexBuffer_Create(int64_t size);
VertexBuffer* GetVertexBuffer(int32_t id);
void VertexBuffer_Delete(int32_t id);
int32_t VertexBuffer_SlotCount();
// Grows the data block for one more vertex when needed; false when it
// cannot (overflow or no memory), the buffer then being unchanged.
bool VertexBuffer_Reserve(VertexBuffer* buffer, uint32_t vertexSize);
// Opens the builder: the format must exist (checked by the callers).
void VertexBuffer_Begin(VertexBuffer* buffer, int32_t format);
// Draws the buffer with a primitive kind and a texture handle.
void VertexBuffer_Submit(VertexBuffer* buffer, int kind, int64_t texture);
// Moves the vertices into a buffer object; false without buffer objects.
bool VertexBuffer_Freeze(VertexBuffer* buffer);
void FreeVertexBufferObjects();
void VertexBuffer_FreeAll();

// The vertex_* built-ins, checked set, in registration order; and the switch
// between the checked and the unchecked writers.
void InitVertexFunctions();
void SetVertexAccessMode(bool checked);

// Installs the device seam (buffer objects at device end) and buffer links.
void VertexBuffers_Install();
