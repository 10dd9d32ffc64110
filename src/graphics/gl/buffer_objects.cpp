/*
 * Wraps OpenGL array buffers as plain names, where 0 means no buffer and is ignored by upload and
 * delete, and counts the bytes uploaded.
 */
#include "graphics/gl/buffer_objects.h"

#include "graphics/gl/gl_api.h"

namespace {
uint64_t s_bytesUploaded = 0;
}

uint32_t GR_BufferCreate()
{
    GLuint name = 0;
    glGenBuffers(1, &name);
    return name;
}

void GR_BufferUpload(uint32_t name, const void* data, size_t bytes, bool stream)
{
    if (name == 0) return;
    glBindBuffer(GL_ARRAY_BUFFER, name);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), data, stream ? GL_STREAM_DRAW : GL_STATIC_DRAW);
    // Left bound, the buffer would turn later client-memory vertex pointers into offsets.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    s_bytesUploaded += bytes;
}

void GR_BufferDelete(uint32_t name)
{
    if (name == 0) return;
    GLuint n = name;
    glDeleteBuffers(1, &n);
}

bool GR_BufferIsLive(uint32_t name) { return name != 0 && glIsBuffer(name) == GL_TRUE; }

uint64_t GR_BufferBytesUploaded() { return s_bytesUploaded; }
