// OpenGL buffer objects for vertex data: frozen vertex buffers and the
// triangle arrays of graphics recordings.
#pragma once
#include <cstddef>
#include <cstdint>

// A new buffer name, 0 when none could be made.
uint32_t GR_BufferCreate();
// Fills the buffer with the bytes (GL_STREAM_DRAW when stream, else
// GL_STATIC_DRAW).
void GR_BufferUpload(uint32_t name, const void* data, size_t bytes, bool stream);
void GR_BufferDelete(uint32_t name);
// Whether the name is a live buffer object of the current context.
bool GR_BufferIsLive(uint32_t name);
// Bytes copied into buffer objects so far (benchmarks report it).
uint64_t GR_BufferBytesUploaded();
