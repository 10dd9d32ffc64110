/*
 * Builds vertex layouts one element at a time, stores the finished ones under ids, and serves them
 * to drawing code, buffer code and script built-ins. One format can be under construction at a
 * time: begin opens it, each add appends an element at the current end of the vertex, and end lays
 * out the attribute list and moves the record into the map. Lookups go through VertexFormat_Find,
 * whose one-entry cache must be dropped whenever its record goes away. The rest uses these records
 * to swap the byte order of vertex data and to set up buffer objects.
 */
#include "graphics/vertex_formats.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "foundation/console.h"
#include "graphics/gl/buffer_objects.h"
#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "value/buffer/buffer_graphics_links.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

// Called by VertexFormat_Delete while the record still exists. The listener must not look the
// format up, as that would refill the cache with a pointer about to be freed.
void (*g_VertexFormatDeleted)(int32_t id) = nullptr;

namespace {

constexpr uint32_t kGLFloat = 0x1406;
constexpr uint32_t kGLUnsignedByte = 0x1401;

std::map<int32_t, std::unique_ptr<VertexFormat>> s_formats;
VertexFormat* s_cache = nullptr;
int32_t s_cacheId = -1;
std::unique_ptr<VertexFormat> s_building;
uint32_t s_nextBit = 0;
// Only grows as formats end, so a deleted format's id is not handed out again until
// VertexFormats_ResetForTests.
int32_t s_serial = 0;

// Components and words differ for the byte types: four components share one 4-byte word, and words
// is what the byte swap counts. Types 5 and 6 differ only in normalised, so a byte of 255 is read
// as 1.0 or as 255.0.
struct TypeInfo {
    int size;
    uint32_t glType;
    int components;
    bool normalised;
    int words;
};

const TypeInfo* Type(int type)
{
    static const TypeInfo kTypes[7] = {{0, 0, 0, false, 0},
                                       {4, kGLFloat, 1, false, 1},
                                       {8, kGLFloat, 2, false, 2},
                                       {12, kGLFloat, 3, false, 3},
                                       {16, kGLFloat, 4, false, 4},
                                       {4, kGLUnsignedByte, 4, true, 1},
                                       {4, kGLUnsignedByte, 4, false, 1}};
    return type >= 1 && type <= 6 ? &kTypes[type] : nullptr;
}

// The description lives inside the format record, so the pointer is good only until that format is
// deleted.
const GRVertexFormatDesc* SeamFind(int id)
{
    VertexFormat* f = VertexFormat_Find(id);
    return f != nullptr ? &f->desc : nullptr;
}

int32_t LinkFormatSize(int32_t id) { return VertexFormat_Size(id); }

void LinkSwap(int32_t id, uint8_t* data, int32_t count, int32_t offset, int32_t size, bool wraps)
{
    VertexFormat_SwapBytes(VertexFormat_Find(id), data, count, offset, size, wraps);
}

// ---------------------------------------------------------------------------
// Built-ins

void F_VertexFormatBegin(RValue&, CInstance*, CInstance*, int argc, RValue*)
{
    if (argc != 0) {
        Error_Show_Action("vertex_format_begin(): Illegal argument count", false);
        return;
    }
    if (!VertexFormat_Begin())
        Error_Show_Action("vertex_format_begin(): Can't start a new format, still creating another one.", false);
}

void AddFixed(const char* name, int type, int usage)
{
    char message[128];
    if (!VertexFormat_Building()) {
        std::snprintf(message, sizeof message, "%s(): haven't started a new format.", name);
        Error_Show_Action(message, false);
        return;
    }
    // The callers pass valid types and a format is open here, so a failure can only mean the
    // element bits have run out.
    if (!VertexFormat_AddElement(type, usage, false)) {
        std::snprintf(message, sizeof message, "%s(): Too many elements", name);
        Error_Show_Action(message, false);
    }
}

void F_AddPosition(RValue&, CInstance*, CInstance*, int, RValue*) { AddFixed("vertex_format_add_position", 2, 1); }
void F_AddPosition3D(RValue&, CInstance*, CInstance*, int, RValue*)
{
    AddFixed("vertex_format_add_position_3d", 3, 1);
}
void F_AddNormal(RValue&, CInstance*, CInstance*, int, RValue*) { AddFixed("vertex_format_add_normal", 3, 3); }
void F_AddColour(RValue&, CInstance*, CInstance*, int, RValue*) { AddFixed("vertex_format_add_colour", 5, 2); }
void F_AddTexcoord(RValue&, CInstance*, CInstance*, int, RValue*) { AddFixed("vertex_format_add_textcoord", 2, 4); }

void F_AddCustom(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    int type = ZRGetInt32(args, 0);
    int usage = ZRGetInt32(args, 1);
    if (type < 1 || type > 6) {
        Error_Show_Action("vertex_format_add_custom(): illegal types", false);
        return;
    }
    if (usage < 1 || usage > 14) {
        Error_Show_Action("vertex_format_add_custom(): illegal usage", false);
        return;
    }
    // Without a format under construction there is nothing to add to.
    if (VertexFormat_Building()) VertexFormat_AddElement(type, usage, true);
}

void F_VertexFormatEnd(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    if (!VertexFormat_Building()) {
        Error_Show_Action("vertex_format_end(): Can't end format, you haven't started one yet.", false);
        return;
    }
    int32_t id = VertexFormat_End();
    RValue_Free(&result);
    result.kind = KIND_REAL;
    result.flags = 0;
    result.val = id;
}

void F_VertexFormatDelete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    VertexFormat_Delete(ZRGetInt32(args, 0));
}

// Both spellings of colour and of texcoord share one handler, so an error names add_colour or
// add_textcoord whichever was called.
const BuiltinEntry kVertexFormatFunctions[] = {
    {"vertex_format_begin", F_VertexFormatBegin, 0, 0},
    {"vertex_format_add_position", F_AddPosition, 0, 0},
    {"vertex_format_add_position_3d", F_AddPosition3D, 0, 0},
    {"vertex_format_add_normal", F_AddNormal, 0, 0},
    {"vertex_format_add_colour", F_AddColour, 0, 0},
    {"vertex_format_add_color", F_AddColour, 0, 0},
    {"vertex_format_add_textcoord", F_AddTexcoord, 0, 0},
    {"vertex_format_add_texcoord", F_AddTexcoord, 0, 0},
    {"vertex_format_add_custom", F_AddCustom, 2, 0},
    {"vertex_format_end", F_VertexFormatEnd, 0, 0},
    {"vertex_format_delete", F_VertexFormatDelete, 1, 0},
};

}  // namespace

int VertexFormat_TypeSize(int type)
{
    const TypeInfo* t = Type(type);
    return t != nullptr ? t->size : 0;
}

VertexFormat* VertexFormat_Find(int32_t id)
{
    // A remembered miss holds a null pointer and so is searched for again, which lets an id that
    // failed earlier be found once its format exists.
    if (s_cache != nullptr && s_cacheId == id) return s_cache;
    auto it = s_formats.find(id);
    s_cache = it != s_formats.end() ? it->second.get() : nullptr;
    s_cacheId = id;
    return s_cache;
}

int32_t VertexFormat_Size(int32_t id)
{
    // These ids are their own vertex size in bytes and have no record in the map; other unknown
    // ids give -1.
    if (id == 16 || id == 24 || id == 36) return id;
    VertexFormat* f = VertexFormat_Find(id);
    return f != nullptr ? f->size : -1;
}

bool VertexFormat_Building() { return s_building != nullptr; }

bool VertexFormat_Begin()
{
    if (s_building != nullptr) return false;
    s_building = std::make_unique<VertexFormat>();
    s_nextBit = 1;
    return true;
}

bool VertexFormat_HasElementBit() { return s_nextBit != 0; }

// Elements are packed without padding. Position (type 2), colour (type 5) and texcoord (type 2)
// land at offsets 0, 8 and 12, giving a size of 20 and bits 1, 2 and 4.
bool VertexFormat_AddElement(int type, int usage, bool anyBit)
{
    const TypeInfo* t = Type(type);
    if (s_building == nullptr || t == nullptr) return false;
    if (s_nextBit == 0 && !anyBit) return false;
    VertexFormat& f = *s_building;
    VertexFormatElement e{f.size, type, usage, s_nextBit};
    f.elements.push_back(e);
    f.bits |= s_nextBit;
    f.size = e.offset + t->size;
    f.usageMask |= usage < 32 ? (1u << usage) : 0u;
    // After the 32nd element the bit is shifted out and this becomes 0; later elements, if
    // allowed, carry no bit of their own.
    s_nextBit <<= 1;
    return true;
}

int32_t VertexFormat_End()
{
    if (s_building == nullptr) return -1;
    std::unique_ptr<VertexFormat> f = std::move(s_building);
    f->id = VERTEX_FORMAT_CUSTOM_BIT | s_serial++;
    // Each element's index among those of its usage, counted in one pass:
    // formats may hold hundreds of thousands of elements.
    std::map<int32_t, int> seen;
    f->attributes.reserve(f->elements.size());
    for (const VertexFormatElement& e : f->elements) {
        const TypeInfo* t = Type(e.type);
        // Two texcoord elements get indices 0 and 1, while a colour between them starts at 0 in
        // its own count.
        const int index = seen[e.usage]++;
        f->attributes.push_back(GRVertexElement{e.usage, index, t->glType, t->components, t->normalised, e.offset});
    }
    f->desc.size = f->size;
    f->desc.elementCount = static_cast<int>(f->attributes.size());
    // Points into the attributes vector, which must not change from here on. Moving the owning
    // pointer into the map leaves the record where it is.
    f->desc.elements = f->attributes.data();
    int32_t id = f->id;
    s_formats[id] = std::move(f);
    if (s_cacheId == id) s_cache = nullptr, s_cacheId = -1;
    return id;
}

void VertexFormat_Delete(int32_t id)
{
    // Vertices still waiting in the batch may use this format, so they are drawn before its record
    // is freed.
    GR_FlushBatch();
    auto it = s_formats.find(id);
    if (it == s_formats.end()) return;
    if (s_cacheId == id) {
        s_cache = nullptr;
        s_cacheId = -1;
    }
    if (g_VertexFormatDeleted != nullptr) g_VertexFormatDeleted(id);
    s_formats.erase(it);
}

// Leaves a format under construction open and does not call the deletion listener.
void VertexFormat_FreeAll()
{
    s_formats.clear();
    s_cache = nullptr;
    s_cacheId = -1;
}

// Reverses each 4-byte word of every element in place, so a second identical call restores the
// data. A negative bufferSize means no bound is known, which rules out wrapping.
void VertexFormat_SwapBytes(const VertexFormat* format, uint8_t* bytes, int32_t count, int32_t start,
                            int32_t bufferSize, bool wrap)
{
    if (format == nullptr || bytes == nullptr || format->size <= 0 || count <= 0) return;
    const int64_t stride = format->size;
    if (bufferSize >= 0) {
        if (!wrap) {
            if (start < 0 || start > bufferSize) return;
            // Only whole vertices are swapped: 100 bytes from start 10 with a stride of 20 hold 90
            // / 20 = 4.
            count = static_cast<int32_t>(std::min<int64_t>(count, (bufferSize - start) / stride));
        } else {
            if (bufferSize == 0) return;
            // Limiting the count to what fits in the buffer once keeps a wrapped run from reaching
            // a byte twice and undoing its own swap.
            count = static_cast<int32_t>(std::min<int64_t>(count, bufferSize / stride));
            // Brings a negative start into range, since the remainder keeps its sign: -4 in 50
            // bytes becomes 46.
            start = static_cast<int32_t>(((int64_t{start} % bufferSize) + bufferSize) % bufferSize);
        }
    } else if (wrap) {
        return;
    }
    for (int32_t v = 0; v < count; ++v) {
        const int64_t base = start + v * stride;
        for (const VertexFormatElement& e : format->elements) {
            const TypeInfo* t = Type(e.type);
            if (t == nullptr) continue;
            for (int w = 0; w < t->words; ++w) {
                int64_t at = base + e.offset + w * 4;
                auto pos = [&](int k) -> uint8_t& {
                    int64_t p = at + k;
                    if (wrap) p %= bufferSize;
                    return bytes[p];
                };
                std::swap(pos(0), pos(3));
                std::swap(pos(1), pos(2));
            }
        }
    }
}

// Fills in format, stride, count and usage even when it returns false. A built-in format id
// doubles as the stride, and an unknown custom one gets a stride of 1.
bool VertexBuffer_CreateGLBuffer(VertexBufferObject* object, int32_t format, int32_t count, int32_t usage)
{
    object->format = format;
    if (format & VERTEX_FORMAT_CUSTOM_BIT) {
        VertexFormat* f = VertexFormat_Find(format);
        if (f == nullptr) DebugConsole->Output("Invalid vertex format: 0x%x\n", static_cast<unsigned>(format));
        object->stride = f != nullptr ? f->size : 1;
    } else {
        object->stride = format;
    }
    object->count = count;
    object->usage = usage;
    if (!GR_SupportsVertexBufferObjects()) return false;
    // Releases a GL buffer the object already holds, whose name would otherwise be lost when the
    // pointer is overwritten below.
    VertexBuffer_DeleteGLBuffer(object);
    uint32_t name = GR_BufferCreate();
    if (name == 0) return false;
    object->glBuffer = new uint32_t(name);
    return true;
}

void VertexBuffer_UploadGLBuffer(VertexBufferObject* object, const void* data, uint32_t bytes)
{
    if (!VertexBuffer_HasGLBuffer(object)) return;
    GR_BufferUpload(*object->glBuffer, data, bytes, (object->usage & 2) != 0);
}

bool VertexBuffer_HasGLBuffer(const VertexBufferObject* object)
{
    return object != nullptr && GR_SupportsVertexBufferObjects() && object->glBuffer != nullptr;
}

// Frees the GL buffer and the cell holding its name, but not the object, which stays the caller's.
// Clearing the pointer makes a second call harmless.
void VertexBuffer_DeleteGLBuffer(VertexBufferObject* object)
{
    if (object == nullptr || object->glBuffer == nullptr) return;
    GR_BufferDelete(*object->glBuffer);
    delete object->glBuffer;
    object->glBuffer = nullptr;
}

void InitVertexFormatFunctions() { Function_AddTable(kVertexFormatFunctions); }

void VertexFormats_Install()
{
    GR_Seams().findVertexFormat = SeamFind;
}

void VertexFormats_LinkBuffers(BufferGraphicsLinks& links)
{
    links.vertexFormatSize = LinkFormatSize;
    links.vertexFormatSwapBytes = LinkSwap;
}

// Also drops a half-built format and restarts the serial, so ids repeat from the first one.
void VertexFormats_ResetForTests()
{
    VertexFormat_FreeAll();
    s_building.reset();
    s_nextBit = 0;
    s_serial = 0;
}
