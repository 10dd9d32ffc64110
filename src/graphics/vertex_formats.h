// Custom vertex formats: element lists made by the vertex_format_* built-ins,
// found by id at every draw, and the OpenGL buffer object of a frozen vertex
// buffer. Built-in format ids 16, 24 and 36 are their byte sizes; custom ids
// have bit 0x1000000 set.
#pragma once
#include <cstdint>
#include <vector>

#include "graphics/gl/graphics_seams.h"
#include "graphics/gl/vertex_batch.h"

constexpr int32_t VERTEX_FORMAT_CUSTOM_BIT = 0x1000000;

// Element types 1..6: float1..float4, colour, ubyte4.
int VertexFormat_TypeSize(int type);

struct VertexFormatElement {
    int32_t offset;
    int32_t type;
    int32_t usage;
    uint32_t bit;
};

struct VertexFormat {
    int32_t id = 0;
    std::vector<VertexFormatElement> elements;
    std::vector<GRVertexElement> attributes;  // made when the format is finished
    uint32_t bits = 0;
    int32_t size = 0;
    uint32_t usageMask = 0;
    GRVertexFormatDesc desc{};  // what the vertex batch binds
};

VertexFormat* VertexFormat_Find(int32_t id);
// Bytes per vertex of any format id, -1 when it names none.
int32_t VertexFormat_Size(int32_t id);

// The format under construction.
bool VertexFormat_Building();
bool VertexFormat_Begin();
// False when no format is being built or the element bits ran out (unless
// any bit is allowed, as vertex_format_add_custom does).
bool VertexFormat_AddElement(int type, int usage, bool anyBit);
bool VertexFormat_HasElementBit();
int32_t VertexFormat_End();  // -1 when none is being built
void VertexFormat_Delete(int32_t id);
// Told of every deleted format before it goes (vertex buffers close the
// builders that use it).
extern void (*g_VertexFormatDeleted)(int32_t id);
void VertexFormat_FreeAll();

// Reverses the bytes of every 4-byte word of every element, vertex by vertex.
void VertexFormat_SwapBytes(const VertexFormat* format, uint8_t* bytes, int32_t count, int32_t start,
                            int32_t bufferSize, bool wrap);

// Buffer objects of frozen vertex buffers.
bool VertexBuffer_CreateGLBuffer(VertexBufferObject* object, int32_t format, int32_t count, int32_t usage);
void VertexBuffer_UploadGLBuffer(VertexBufferObject* object, const void* data, uint32_t bytes);
bool VertexBuffer_HasGLBuffer(const VertexBufferObject* object);
void VertexBuffer_DeleteGLBuffer(VertexBufferObject* object);

// The vertex_format_* built-ins, in registration order.
void InitVertexFormatFunctions();
// Installs the format look-up of the device seams and the buffer links.
void VertexFormats_Install();
// Forgets every format and the serial counter (tests).
void VertexFormats_ResetForTests();
