#include "graphics/gl/vertex_batch.h"

#include <cstdint>
#include <cstring>

#include "foundation/console.h"
#include "foundation/profile_sections.h"
#include "graphics/gl/generated_shaders.h"
#include "graphics/gl/gl_api.h"
#include "graphics/gl/gl_state.h"
#include "graphics/gl/gpu_state.h"
#include "graphics/gl/graphics_seams.h"
#include "graphics/gl/shader_program.h"

namespace {

GLBatchState& s_state = g_GLState.batch;
uint8_t (&s_memory)[GR_BATCH_BYTES] = s_state.memory;
int& s_kind = s_state.kind;
GLTexture*& s_texture = s_state.texture;
int& s_format = s_state.format;
int& s_stride = s_state.stride;
int& s_count = s_state.count;
int& s_join = s_state.join;
int& s_batchesThisFrame = s_state.batchesThisFrame;
uint64_t& s_drawCalls = s_state.drawCalls;

// The batch reaches the GL through one streamed array buffer: each draw
// appends its vertices to the part not yet written since the buffer was last
// given new storage, mapped without waiting for draws still pending on the
// earlier parts. Client arrays make the driver copy them into buffers it
// allocates each time, and an update of a buffer a pending draw reads waits
// for that draw. A small batch (a quad between two render target switches)
// still goes as client arrays: there a map and unmap costs the software
// rasteriser more than the copy it saves.
constexpr int64_t kStreamBytes = int64_t{GR_BATCH_BYTES} * 8;
constexpr int64_t kStreamMinBytes = 16384;
GLuint s_stream = 0;
int64_t s_streamUsed = 0;
bool s_streamUnavailable = false;

// Copies `bytes` of batch vertices into the stream buffer, which is left
// bound; the byte offset they start at, or -1 (nothing bound) when the
// batch is small or the buffer cannot be mapped, and client arrays must do.
// With `quadStride` the vertices are six-vertex quads and only the four
// distinct corners of each are copied (`bytes` is the size of what is copied).
int64_t StreamVertices(const uint8_t* vertices, int64_t bytes, int quadStride = 0)
{
    if (s_streamUnavailable || bytes < kStreamMinBytes || bytes > kStreamBytes) return -1;
    if (s_stream == 0) glGenBuffers(1, &s_stream);
    glBindBuffer(GL_ARRAY_BUFFER, s_stream);
    int64_t at = (s_streamUsed + 15) & ~int64_t{15};
    if (s_streamUsed == 0 || at + bytes > kStreamBytes) {
        glBufferData(GL_ARRAY_BUFFER, kStreamBytes, nullptr, GL_STREAM_DRAW);
        at = 0;
    }
    void* mapped = glMapBufferRange(GL_ARRAY_BUFFER, at, bytes,
                                    GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    if (mapped == nullptr) {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        s_streamUnavailable = true;
        return -1;
    }
    if (quadStride > 0) {
        const auto s = static_cast<size_t>(quadStride);
        auto* out = static_cast<uint8_t*>(mapped);
        for (int64_t done = 0; done < bytes; done += int64_t(4 * s), vertices += 6 * s, out += 4 * s) {
            std::memcpy(out, vertices, 3 * s);
            std::memcpy(out + 3 * s, vertices + 4 * s, s);
        }
    } else {
        std::memcpy(mapped, vertices, static_cast<size_t>(bytes));
    }
    if (glUnmapBuffer(GL_ARRAY_BUFFER) == GL_FALSE) {
        // The storage was lost while mapped: draw this batch from client memory.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        s_streamUsed = 0;
        return -1;
    }
    s_streamUsed = at + bytes;
    return at;
}

// The index list of quad lists: (0, 1, 2, 2, 3, 0) for each quad the batch
// can hold, in a static buffer made at the first quad list (client memory if
// no buffer can be made).
constexpr int kQuadCapacity = GR_BATCH_CAPACITY / 4;
GLuint s_quadIndexBuffer = 0;
uint16_t s_quadIndices[kQuadCapacity * 6];
bool s_quadIndicesFilled = false;

// Binds the quad index list; the offset (or client pointer) to draw from.
const void* BindQuadIndices()
{
    if (!s_quadIndicesFilled) {
        for (int q = 0; q < kQuadCapacity; ++q) {
            static const uint16_t kCorner[6] = {0, 1, 2, 2, 3, 0};
            for (int k = 0; k < 6; ++k) s_quadIndices[q * 6 + k] = static_cast<uint16_t>(q * 4 + kCorner[k]);
        }
        s_quadIndicesFilled = true;
    }
    if (s_quadIndexBuffer == 0) {
        glGenBuffers(1, &s_quadIndexBuffer);
        if (s_quadIndexBuffer == 0) return s_quadIndices;
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s_quadIndexBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof s_quadIndices, s_quadIndices, GL_STATIC_DRAW);
        return nullptr;
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s_quadIndexBuffer);
    return nullptr;
}

// Sprites, backgrounds and rectangles reach the batch as triangle lists of
// six vertices a quad, the fourth and sixth repeating the third and first.
// A batch made only of such quads goes to the GL as four vertices a quad and
// a fixed index list: a third fewer vertices to copy and transform, the same
// triangles in the same order.
bool AllQuads(const uint8_t* v, int n, int stride)
{
    if (n < 6 || n % 6 != 0 || n / 6 > kQuadCapacity || stride <= 0) return false;
    const auto s = static_cast<size_t>(stride);
    for (int i = 0; i < n; i += 6, v += 6 * s) {
        if (std::memcmp(v + 3 * s, v + 2 * s, s) != 0 || std::memcmp(v + 5 * s, v, s) != 0) return false;
    }
    return true;
}

int StrideOf(int format)
{
    if (!(format & 0x1000000)) return format;
    const GRVertexFormatDesc* f = GR_Seams().findVertexFormat(format);
    if (f == nullptr) {
        DebugConsole->Output("Invalid vertex format: 0x%x\n", static_cast<unsigned>(format));
        return 1;
    }
    return f->size;
}

void CopyVertex(int to, int from)
{
    std::memmove(s_memory + static_cast<size_t>(to) * s_stride, s_memory + static_cast<size_t>(from) * s_stride,
                 static_cast<size_t>(s_stride));
}

// The strip written after a join is now in place: fill in the degenerate
// vertices between the earlier strips and it.
void CompleteJoin()
{
    if (s_kind != 5 || s_join <= 0) return;
    int j = s_join;
    CopyVertex(j, j - 1);
    if ((j & 1) == 0) {
        CopyVertex(j + 1, j + 2);
    } else {
        CopyVertex(j + 1, j + 3);
        CopyVertex(j + 2, j + 3);
    }
    s_join = 0;
}

void Pointer(int location, int components, GLenum type, bool normalised, int stride, const uint8_t* base, int offset)
{
    if (location < 0) return;
    // The base is null for offsets into the bound array buffer.
    const void* at = reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(base) + static_cast<uintptr_t>(offset));
    glVertexAttribPointer(static_cast<GLuint>(location), components, type, normalised ? GL_TRUE : GL_FALSE, stride,
                          at);
}

void* AllocVerts(int kind, GLTexture* texture, int format, int n)
{
    // -1 marks the batch empty: taken as a kind it left the count growing
    // past the batch's memory.
    if (kind < 1 || kind > GR_KIND_QUADS) return nullptr;
    if (n < 0) n = 0;
    bool flush = kind != s_kind || texture != s_texture || format != s_format || kind == 3 || kind == 6 ||
                 s_count + n > GR_BATCH_MERGE_LIMIT || GPUStateIsDirty(&g_GPUState) || ShaderProgram_ChangePending();
    // Wide custom formats reach the byte limit before the vertex limit.
    if (!flush && static_cast<int64_t>(s_count + n + 3) * s_stride > GR_BATCH_BYTES) flush = true;
    if (flush) {
        GR_FlushBatch();
        s_kind = kind;
        s_texture = texture;
        s_format = format;
        s_stride = StrideOf(format);
    }
    if (static_cast<int64_t>(n) * s_stride > GR_BATCH_BYTES) {
        DebugConsole->Output("GR_AllocVerts: %d vertices of %d bytes do not fit the batch\n", n, s_stride);
        return nullptr;
    }
    CompleteJoin();
    int c = s_count;
    if (s_kind == 5 && c > 0) {
        s_join = c;
        c += (c & 1) ? 3 : 2;
    }
    s_count = c + n;
    return s_memory + static_cast<size_t>(c) * s_stride;
}

}  // namespace

uint32_t GR_PrimitiveMode(int kind)
{
    switch (kind) {
    case 1: return GL_POINTS;
    case 2: return GL_LINES;
    case 3: return GL_LINE_STRIP;
    case 5: return GL_TRIANGLE_STRIP;
    case 6: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
    }
}

void* GR_AllocVerts(int kind, GLTexture* texture, int format, int n)
{
    if (kind == GR_KIND_QUADS) kind = 4;
    return AllocVerts(kind, texture, format, n);
}

void* GR_AllocQuads(GLTexture* texture, int format, int quads)
{
    if (quads < 0) quads = 0;
    if (quads > kQuadCapacity) {
        DebugConsole->Output("GR_AllocQuads: %d quads do not fit the batch\n", quads);
        return nullptr;
    }
    return AllocVerts(GR_KIND_QUADS, texture, format, quads * 4);
}

void GR_FlushBatch()
{
    if (s_kind != -1) {
        const ProfilerSectionScope section(kSectionGraphicsFlush);
        CompleteJoin();
        int stage = ShaderProgram_GetBaseTextureStage();
        if (stage >= 0) GR_Seams().textureSet(stage, s_texture);
        if (s_count != 0) GR_DrawPrimitives(s_kind, s_count, s_memory, s_format);
        s_kind = -1;
        s_count = 0;
        s_join = 0;
        ++s_batchesThisFrame;
    }
    GPUApplyState(&g_GPUState);
    ShaderProgram_ApplyPending();
}

void GR_ReturnVerts(int n)
{
    if (n <= 0) return;
    s_count = n > s_count ? 0 : s_count - n;
}

uint32_t GR_CornerIdColour(uint32_t colour, int corner)
{
    colour &= ~0x00010001u;
    if (corner & 1) colour |= 0x00000001u;
    if (corner & 2) colour |= 0x00010000u;
    return colour;
}

void GR_StreamBuffer_Forget()
{
    s_quadIndexBuffer = 0;
    s_stream = 0;
    s_streamUsed = 0;
    s_streamUnavailable = false;
}

void GR_StreamBuffer_Free()
{
    if (s_stream != 0) glDeleteBuffers(1, &s_stream);
    if (s_quadIndexBuffer != 0) glDeleteBuffers(1, &s_quadIndexBuffer);
    GR_StreamBuffer_Forget();
}

int GR_GetBatchCapacity() { return GR_BATCH_CAPACITY; }
int GR_GetBatchBytes() { return GR_BATCH_BYTES; }
bool GR_SupportsVertexBufferObjects() { return true; }

void GR_ResetBatch()
{
    s_texture = nullptr;
    s_kind = -1;
    s_count = 0;
    s_join = 0;
}

void GR_DrawPrimitives(int kind, int n, const void* base, int format)
{
    GLenum mode = GR_PrimitiveMode(kind);
    SShaderProgram* p = GR_SelectProgram(format);
    if (p == nullptr) return;
    const auto* b = static_cast<const uint8_t*>(base);
    // The batch goes through the stream buffer; other callers' bases are
    // their own (a bound buffer object's offsets, or client memory).
    int64_t streamed = -1;
    bool quads = false;
    if (base == s_memory) {
        const int stride = StrideOf(format);
        quads = kind != GR_KIND_QUADS && mode == GL_TRIANGLES && AllQuads(s_memory, n, stride);
        streamed = quads ? StreamVertices(s_memory, static_cast<int64_t>(n / 6) * 4 * stride, stride)
                         : StreamVertices(s_memory, static_cast<int64_t>(n) * stride);
        // Client arrays draw the six vertices as they are.
        if (quads && streamed < 0) quads = false;
    }
    if (streamed >= 0) b = nullptr;
    const int offset0 = streamed >= 0 ? static_cast<int>(streamed) : 0;
    if (format == 16) {
        Pointer(p->positionLocation, 3, GL_FLOAT, false, 16, b, offset0 + 0);
        Pointer(p->colourLocation, 4, GL_UNSIGNED_BYTE, true, 16, b, offset0 + 12);
    } else if (format == 24) {
        Pointer(p->positionLocation, 3, GL_FLOAT, false, 24, b, offset0 + 0);
        Pointer(p->colourLocation, 4, GL_UNSIGNED_BYTE, true, 24, b, offset0 + 12);
        Pointer(p->textureCoordLocation, 2, GL_FLOAT, false, 24, b, offset0 + 16);
    } else if (!(format & 0x1000000)) {
        Pointer(p->positionLocation, 3, GL_FLOAT, false, 36, b, offset0 + 0);
        Pointer(p->normalLocation, 3, GL_FLOAT, false, 36, b, offset0 + 12);
        Pointer(p->colourLocation, 4, GL_UNSIGNED_BYTE, true, 36, b, offset0 + 24);
        Pointer(p->textureCoordLocation, 2, GL_FLOAT, false, 36, b, offset0 + 28);
    } else {
        const GRVertexFormatDesc* f = GR_Seams().findVertexFormat(format);
        if (f != nullptr) {
            int locations[64];
            int count = f->elementCount < 64 ? f->elementCount : 64;
            GR_MatchFormatAttribs(p, f, locations, count);
            for (int i = 0; i < count; ++i) {
                const GRVertexElement& e = f->elements[i];
                Pointer(locations[i], e.components, e.glType, e.normalised, f->size, b, offset0 + e.offset);
            }
        }
    }
    if (kind == GR_KIND_QUADS || quads) {
        const void* indices = BindQuadIndices();
        glDrawElements(GL_TRIANGLES, kind == GR_KIND_QUADS ? n / 4 * 6 : n, GL_UNSIGNED_SHORT, indices);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    } else {
        glDrawArrays(mode, 0, n);
    }
    ++s_drawCalls;
    GR_DisableAttribs();
    if (streamed >= 0) glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void GR_DrawVertexBufferObject(int kind, int n, int format, GLTexture* texture, const VertexBufferObject* buffer)
{
    if (n <= 0 || buffer == nullptr || buffer->glBuffer == nullptr) return;
    if (kind == GR_KIND_QUADS) kind = 4;
    GR_FlushBatch();
    int stage = ShaderProgram_GetBaseTextureStage();
    if (stage >= 0) GR_Seams().textureSet(stage, texture);
    glBindBuffer(GL_ARRAY_BUFFER, *buffer->glBuffer);
    GR_DrawPrimitives(kind, n, nullptr, format);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

int GR_BatchKind() { return s_kind; }
int GR_BatchCount() { return s_count; }
int GR_BatchFormat() { return s_format; }
GLTexture* GR_BatchTexture() { return s_texture; }
const uint8_t* GR_BatchMemory() { return s_memory; }
int GR_BatchesThisFrame() { return s_batchesThisFrame; }
void GR_ResetBatchesThisFrame() { s_batchesThisFrame = 0; }
uint64_t GR_DrawCallCount() { return s_drawCalls; }
