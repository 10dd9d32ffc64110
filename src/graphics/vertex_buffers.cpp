#include "graphics/vertex_buffers.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/memory_manager.h"
#include "graphics/gl/graphics_seams.h"
#include "graphics/texture_table.h"
#include "graphics/vertex_formats.h"
#include "value/buffer/buffer_graphics_links.h"

namespace {

std::vector<VertexBuffer*> s_slots;

constexpr uint32_t kMaxBytes = 0x7FFFFFFFu;

GLTexture* ResolveTexture(int64_t handle)
{
    if (handle == -1) return nullptr;
    int id = TextureHandleToId(handle);
    return id >= 0 ? TextureGetGL(id) : nullptr;
}

// The vertices of the ended format (of `size` bytes) that the written bytes
// hold: a buffer reopened with a smaller format, or written in release mode
// with fewer bytes than its format's, holds fewer than its count says.
uint32_t WholeVertices(const VertexBuffer* b, int32_t size)
{
    if (size <= 0) return 0;
    const uint32_t fit = b->writeOffset / static_cast<uint32_t>(size);
    return b->vertexCount < fit ? b->vertexCount : fit;
}

void DrawFromMemory(const VertexBuffer* b, int kind, GLTexture* texture, int32_t format, int32_t size)
{
    const uint32_t count = WholeVertices(b, size);
    if (count == 0 || b->data == nullptr) return;
    if (count < static_cast<uint32_t>(GR_BATCH_CAPACITY) &&
        static_cast<uint64_t>(count) * size < static_cast<uint64_t>(GR_BATCH_BYTES)) {
        void* dst = GR_AllocVerts(kind, texture, format, static_cast<int>(count));
        if (dst != nullptr) std::memcpy(dst, b->data, static_cast<size_t>(count) * size);
        return;
    }
    // Too many for one batch: lists go in pieces of whole primitives; strips
    // and fans in pieces that repeat the vertices joining them to the next
    // (a triangle strip's pieces start at even vertices, keeping the
    // winding), each fan piece led by the centre vertex.
    int unit = 1, overlap = 0;
    if (kind == 2) unit = 2;
    else if (kind == 3) overlap = 1;
    else if (kind == 4) unit = 3;
    else if (kind == 5) unit = 2, overlap = 2;
    else if (kind == 6) overlap = 2;
    else if (kind != 1) return;
    int piece = GR_BATCH_CAPACITY;
    if (GR_BATCH_BYTES / size < piece) piece = GR_BATCH_BYTES / size;
    piece -= piece % unit;
    if (piece <= overlap || piece < unit) return;
    const size_t stride = static_cast<size_t>(size);
    const uint8_t* src = b->data;
    uint32_t next = 0;
    if (kind == 6) {
        // The centre is written ahead of every piece's run of rim vertices.
        next = 1;
        while (next + 1 < count) {
            const uint32_t run = std::min<uint32_t>(count - next, static_cast<uint32_t>(piece - 1));
            auto* dst = static_cast<uint8_t*>(GR_AllocVerts(kind, texture, format, static_cast<int>(run) + 1));
            if (dst == nullptr) return;
            std::memcpy(dst, src, stride);
            std::memcpy(dst + stride, src + next * stride, run * stride);
            if (next + run >= count) return;
            next += run - 1;
        }
        return;
    }
    while (next < count) {
        const uint32_t n = std::min<uint32_t>(count - next, static_cast<uint32_t>(piece));
        if (next > 0 && n <= static_cast<uint32_t>(overlap)) return;
        void* dst = GR_AllocVerts(kind, texture, format, static_cast<int>(n));
        if (dst == nullptr) return;
        std::memcpy(dst, src + next * stride, n * stride);
        if (next + n >= count) return;
        next += n - static_cast<uint32_t>(overlap);
    }
}

bool LinkGetVertexBuffer(int32_t id, BufferVertexSource* out)
{
    VertexBuffer* b = GetVertexBuffer(id);
    if (b == nullptr) return false;
    out->data = b->data;
    // Only what was written may be read. A frozen buffer holds no bytes here
    // and one without a format no vertices to size: the callers refuse both.
    const int32_t size = VertexFormat_Size(b->endedFormat);
    out->vertexCount = static_cast<int32_t>(b->frozen || size <= 0 ? b->vertexCount : WholeVertices(b, size));
    out->frozen = b->frozen != 0;
    out->formatId = b->endedFormat;
    return true;
}

// A deleted format takes the builders open on it with it, and the vertices
// they wrote in it.
void FormatDeleted(int32_t id)
{
    for (VertexBuffer* b : s_slots)
        if (b != nullptr && b->buildingFormat == id) {
            b->buildingFormat = -1;
            b->endedFormat = -1;
            b->buildingVertexSize = 0;
            b->writtenMask = 0;
        }
}

}  // namespace

int32_t VertexBuffer_Create(int64_t size)
{
    if (size <= 0 || size > kMaxBytes) return -1;
    auto* data = static_cast<uint8_t*>(MM_ALLOC_CLEAR(static_cast<uint64_t>(size)));
    if (data == nullptr) return -1;
    auto* b = new VertexBuffer{};
    b->data = data;
    b->capacity = static_cast<uint32_t>(size);
    b->buildingFormat = -1;
    b->endedFormat = -1;
    for (size_t i = 0; i < s_slots.size(); ++i)
        if (s_slots[i] == nullptr) {
            s_slots[i] = b;
            return static_cast<int32_t>(i);
        }
    const size_t at = s_slots.size();
    s_slots.resize(at == 0 ? 32 : at * 2, nullptr);
    s_slots[at] = b;
    return static_cast<int32_t>(at);
}

VertexBuffer* GetVertexBuffer(int32_t id)
{
    return id >= 0 && static_cast<size_t>(id) < s_slots.size() ? s_slots[static_cast<size_t>(id)] : nullptr;
}

int32_t VertexBuffer_SlotCount() { return static_cast<int32_t>(s_slots.size()); }

void VertexBuffer_Delete(int32_t id)
{
    VertexBuffer* b = GetVertexBuffer(id);
    if (b == nullptr) return;
    MM_FREE(b->data);
    if (b->bufferObject != nullptr) {
        VertexBuffer_DeleteGLBuffer(b->bufferObject);
        delete b->bufferObject;
    }
    delete b;
    s_slots[static_cast<size_t>(id)] = nullptr;
}

bool VertexBuffer_Reserve(VertexBuffer* b, uint32_t vertexSize)
{
    if (b->data == nullptr) return false;
    const uint64_t need = uint64_t{b->writeOffset} + vertexSize;
    if (b->capacity >= need) return true;
    uint64_t grown = uint64_t{b->capacity} + b->capacity / 2 + vertexSize;
    if (grown < need) grown = need;
    if (grown > kMaxBytes) {
        if (need > kMaxBytes) return false;
        grown = need;
    }
    auto* data = static_cast<uint8_t*>(MM_REALLOC(b->data, grown));
    if (data == nullptr) return false;
    std::memset(data + b->capacity, 0, static_cast<size_t>(grown - b->capacity));
    b->data = data;
    b->capacity = static_cast<uint32_t>(grown);
    return true;
}

void VertexBuffer_Begin(VertexBuffer* b, int32_t format)
{
    VertexFormat* f = VertexFormat_Find(format);
    b->writtenMask = 0;
    b->writeOffset = 0;
    b->vertexCount = 0;
    b->elementCounter = 0;
    b->buildingFormat = format;
    b->elementsPerVertex = f != nullptr ? static_cast<uint32_t>(f->elements.size()) : 0;
    b->buildingVertexSize = f != nullptr ? f->size : 0;
}

void VertexBuffer_Submit(VertexBuffer* b, int kind, int64_t textureHandle)
{
    if (b == nullptr) return;
    GLTexture* texture = ResolveTexture(textureHandle);
    if (b->frozen) {
        if (b->bufferObject == nullptr || b->bufferObject->glBuffer == nullptr) {
            if (b->bufferObject != nullptr) {
                delete b->bufferObject;
                b->bufferObject = nullptr;
            }
            VertexBuffer_Freeze(b);
        }
        if (b->bufferObject != nullptr && b->bufferObject->count > 0)
            GR_DrawVertexBufferObject(kind, b->bufferObject->count, b->endedFormat, texture, b->bufferObject);
        return;
    }
    const int32_t size = VertexFormat_Size(b->endedFormat);
    if (size <= 0) return;
    DrawFromMemory(b, kind, texture, b->endedFormat, size);
}

bool VertexBuffer_Freeze(VertexBuffer* b)
{
    auto* object = new VertexBufferObject{};
    if (!VertexBuffer_CreateGLBuffer(object, b->endedFormat, static_cast<int32_t>(b->vertexCount), 0)) {
        VertexBuffer_DeleteGLBuffer(object);
        delete object;
        return false;
    }
    object->count = static_cast<int>(WholeVertices(b, VertexFormat_Size(b->endedFormat)));
    if (b->data != nullptr) {
        VertexBuffer_UploadGLBuffer(object, b->data, b->writeOffset);
    } else {
        // Frozen again after the device dropped its buffer objects: the CPU
        // copy went with the first freeze, so the contents start out zero.
        std::vector<uint8_t> zeros(b->writeOffset, 0);
        VertexBuffer_UploadGLBuffer(object, zeros.data(), b->writeOffset);
    }
    b->bufferObject = object;
    b->frozen = 1;
    MM_FREE(b->data);
    b->data = nullptr;
    return true;
}

void FreeVertexBufferObjects()
{
    for (VertexBuffer* b : s_slots)
        if (b != nullptr && b->bufferObject != nullptr) {
            VertexBuffer_DeleteGLBuffer(b->bufferObject);
            delete b->bufferObject;
            b->bufferObject = nullptr;
        }
}

void VertexBuffer_FreeAll()
{
    for (size_t i = 0; i < s_slots.size(); ++i) VertexBuffer_Delete(static_cast<int32_t>(i));
    s_slots.clear();
}

void VertexBuffers_Install()
{
    GR_Seams().freeVertexBufferObjects = FreeVertexBufferObjects;
    g_VertexFormatDeleted = FormatDeleted;
}

void VertexBuffers_LinkBuffers(BufferGraphicsLinks& links)
{
    links.getVertexBuffer = LinkGetVertexBuffer;
}
