// The vertex_* built-ins. The element writers, vertex_submit and
// vertex_freeze come in a checked set, which validates every call and places
// each element at its offset whatever the order of the calls, and an
// unchecked set for release mode, which writes sequentially behind a single
// guard (a live buffer with an open builder and room for the element).
#include <algorithm>
#include <cstring>

#include "foundation/memory_manager.h"
#include "graphics/vertex_buffers.h"
#include "graphics/vertex_formats.h"
#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "value/buffer/buffer.h"
#include "value/buffer/buffer_table.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {

// Releases whatever the result slot held before overwriting it. Routines here store a default
// first and the real answer later, so a slot may be set twice in one call.
void SetReal(RValue& result, double v)
{
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    result.kind = KIND_REAL;
    result.flags = 0;
    result.val = v;
}

// Each caller returns straight after this, so no code here depends on the error call ending the
// script.
void Fatal(const char* message) { Error_Show_Action(message, true); }

// The values index kWriters, so the two lists must keep the same order; W_COUNT gives the table
// its size.
enum Writer { W_POSITION, W_POSITION_3D, W_COLOUR, W_ARGB, W_TEXCOORD, W_NORMAL, W_FLOAT1, W_FLOAT2, W_FLOAT3,
              W_FLOAT4, W_UBYTE4, W_COUNT };

// What identifies a writer: the argument count including the buffer id, and the element type and
// usage that a format element must have to receive its data.
struct WriterInfo {
    int argc;
    int type;
    int usage;  // 0: matched by type alone
};

// One row per Writer, in enum order. For the float writers argc - 1 is also the number of floats
// stored. vertex_position and vertex_position_3d share usage 1 and differ in type, so a format
// with only a type 2 position refuses the 3D call.
constexpr WriterInfo kWriters[W_COUNT] = {
    {3, 2, 1}, {4, 3, 1}, {3, 5, 2}, {2, 5, 2}, {3, 2, 4}, {4, 3, 3},
    {2, 1, 0}, {3, 2, 0}, {4, 3, 0}, {5, 4, 0}, {5, 6, 0},
};

// The bytes an element writer stores, and how many.
int Convert(Writer w, RValue* args, uint8_t out[16])
{
    switch (w) {
    case W_COLOUR: {
        // The colour argument gives only the low 24 bits; the top byte is cleared so that the
        // alpha can be merged in below.
        uint32_t c = ZRGetUint32(args, 1) & 0xFFFFFFu;
        float a = ZRGetFloat(args, 2) * 255.0f;
        // Alpha is clamped before the cast, because converting an out-of-range float or a NaN to
        // int is undefined. The a != a test catches NaN and gives 0. An alpha of 0.5 gives 127.5,
        // stored as 127; 2.0 gives 255.
        int alpha = a > 255.0f ? 255 : (a < 0.0f || a != a ? 0 : static_cast<int>(a));
        c |= static_cast<uint32_t>(alpha) << 24;
        std::memcpy(out, &c, 4);
        return 4;
    }
    case W_ARGB: {
        uint32_t v = ZRGetUint32(args, 1);
        // Swaps the lowest and third bytes and leaves the other two in place: 0xFF112233 becomes
        // 0xFF332211.
        uint32_t c = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
        std::memcpy(out, &c, 4);
        return 4;
    }
    case W_UBYTE4:
        // The cast keeps the low eight bits of each value and does not clamp, so 256 stores 0 and
        // -1 stores 255.
        for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(ZRGetInt32(args, 1 + i));
        return 4;
    default: {
        // The float count comes from the table: vertex_position has argc 3 and stores two floats,
        // 8 bytes. The largest case, vertex_float4, fills the 16 bytes of out exactly.
        const int n = kWriters[w].argc - 1;
        for (int i = 0; i < n; ++i) {
            float f = ZRGetFloat(args, 1 + i);
            std::memcpy(out + i * 4, &f, 4);
        }
        return n * 4;
    }
    }
}

// Finds the format element that this call fills, marks it as written, and stores the converted
// bytes at that element's offset in the current vertex. writeOffset stays at the start of the
// vertex until its last element arrives, and only then do it and vertexCount advance.
void CheckedWrite(Writer w, RValue& result, int argc, RValue* args)
{
    SetReal(result, 0.0);
    if (argc != kWriters[w].argc) {
        Fatal("VERTEX BUILDER: Illegal argument count");
        return;
    }
    VertexBuffer* b = GetVertexBuffer(ZRGetInt32(args, 0));
    if (b == nullptr || b->frozen) {
        Fatal("VERTEX BUILDER: Illegal vertex buffer specified.");
        return;
    }
    if (b->buildingFormat == -1) {
        Fatal("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
        return;
    }
    VertexFormat* f = VertexFormat_Find(b->buildingFormat);
    if (f == nullptr) {
        Fatal("VERTEX BUILDER: vertex format invalid\n\n");
        return;
    }
    // An empty mask means that a new vertex starts here. Room for the whole vertex is reserved
    // once, so its later elements can be stored without another check.
    if (b->writtenMask == 0 && !VertexBuffer_Reserve(b, static_cast<uint32_t>(f->size))) {
        Fatal("VERTEX BUILDER: out of memory");
        return;
    }
    // Usage 0 in the table accepts an element of the right type whatever its usage, which lets
    // vertex_float2 fill a position or a texture coordinate alike.
    auto fits = [w](const VertexFormatElement& e) {
        return e.type == kWriters[w].type && (kWriters[w].usage == 0 || e.usage == kWriters[w].usage);
    };
    const VertexFormatElement* element = nullptr;
    bool vertexDone = false;
    if (f->elements.size() > 32) {
        // The element bits ran out (vertex_format_add_custom goes on past
        // them): such a format is written element after element, in its
        // order, the mask only telling that a vertex is open.
        if (b->elementCounter >= f->elements.size()) b->elementCounter = 0;
        const VertexFormatElement& e = f->elements[b->elementCounter];
        if (!fits(e)) {
            Fatal("VERTEX BUILDER: element written out of the order of the vertex format\n\n");
            return;
        }
        element = &e;
        // The counter moves on only after the element has matched, so a refused call leaves the
        // position in the format unchanged.
        vertexDone = ++b->elementCounter == f->elements.size();
        if (vertexDone) b->elementCounter = 0;
        b->writtenMask = vertexDone ? 0u : 1u;
    } else {
        // Takes the first matching element not yet written. With two texture coordinates in the
        // format, the first vertex_texcoord call fills the first, the second call fills the
        // second, and a third before the vertex is complete is an error. The matched flag
        // separates that case from a format with no such element.
        bool matched = false;
        for (const VertexFormatElement& e : f->elements) {
            if (!fits(e)) continue;
            matched = true;
            if ((b->writtenMask & e.bit) == 0) {
                element = &e;
                break;
            }
        }
        if (element == nullptr) {
            Fatal(matched ? "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"
                          : "VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
            return;
        }
        b->writtenMask |= element->bit;
        // The vertex is complete once the mask holds every bit of the format; clearing it makes
        // the next call start a new vertex.
        vertexDone = b->writtenMask == f->bits;
        if (vertexDone) b->writtenMask = 0;
    }
    // The address must be taken before writeOffset moves on. With 20-byte vertices and writeOffset
    // 40, an element at offset 8 goes to byte 48, even if it completes the vertex and moves
    // writeOffset to 60.
    uint8_t* at = b->data + b->writeOffset + element->offset;
    if (vertexDone) {
        b->writeOffset += static_cast<uint32_t>(f->size);
        b->vertexCount += 1;
    }
    uint8_t bytes[16];
    int n = Convert(w, args, bytes);
    std::memcpy(at, bytes, static_cast<size_t>(n));
}

// Appends the element at writeOffset without looking at the format, so the script must write
// elements in format order. Here writeOffset moves with each element, and elementCounter decides
// when a vertex is complete. The result slot is left untouched.
void UncheckedWrite(Writer w, RValue*, int, RValue* args)
{
    VertexBuffer* b = GetVertexBuffer(ZRGetInt32(args, 0));
    uint8_t bytes[16];
    const int n = Convert(w, args, bytes);
    // Asks for a whole vertex where that is larger than the element: a 12-byte position in a
    // 24-byte format needs 24 bytes of room.
    const uint32_t need = static_cast<uint32_t>(b != nullptr && b->buildingVertexSize > n ? b->buildingVertexSize : n);
    // The null test comes first because the later ones read the buffer. The sum is done in 64 bits
    // so that a large writeOffset cannot wrap round and pass. Reserving is tried only when the
    // present capacity falls short.
    if (b == nullptr || b->buildingFormat < 0 || b->data == nullptr ||
        (b->capacity < uint64_t{b->writeOffset} + need && !VertexBuffer_Reserve(b, need)))
        return;
    std::memcpy(b->data + b->writeOffset, bytes, static_cast<size_t>(n));
    b->writeOffset += static_cast<uint32_t>(n);
    if (++b->elementCounter >= b->elementsPerVertex) {
        b->elementCounter = 0;
        b->vertexCount += 1;
    }
}

// The list of writers, expanded below into a checked and an unchecked routine for each name. A new
// writer also needs a Writer value, its kWriters row at the same position, and entries in
// kVertexFunctions and kSwaps.
#define WRITERS(X)                                                                                                   \
    X(Position, W_POSITION)                                                                                          \
    X(Position3D, W_POSITION_3D) X(Colour, W_COLOUR) X(Argb, W_ARGB) X(Texcoord, W_TEXCOORD) X(Normal, W_NORMAL) \
        X(Float1, W_FLOAT1) X(Float2, W_FLOAT2) X(Float3, W_FLOAT3) X(Float4, W_FLOAT4) X(Ubyte4, W_UBYTE4)
// Token pasting forms the names: Colour gives F_VertexColour and F_VertexColourUnchecked, both
// with the signature that the function tables expect.
#define DEFINE_WRITERS(Name, W)                                                                            \
    void F_Vertex##Name(RValue& r, CInstance*, CInstance*, int argc, RValue* args)                         \
    {                                                                                                      \
        CheckedWrite(W, r, argc, args);                                                                    \
    }                                                                                                      \
    void F_Vertex##Name##Unchecked(RValue& r, CInstance*, CInstance*, int argc, RValue* args)              \
    {                                                                                                      \
        UncheckedWrite(W, &r, argc, args);                                                                 \
    }
WRITERS(DEFINE_WRITERS)
#undef DEFINE_WRITERS

void F_VertexCreateBuffer(RValue& result, CInstance*, CInstance*, int argc, RValue*)
{
    // The -1 is stored before any test, so every early return below already hands the script a
    // failure value.
    SetReal(result, -1.0);
    if (argc != 0) {
        Fatal("vertex_create_buffer: Illegal argument count");
        return;
    }
    SetReal(result, VertexBuffer_Create(32768));
}

void F_VertexCreateBufferExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, -1.0);
    int64_t size = ZRGetUint32(args, 0);
    // Requests below 256 bytes, zero included, are raised to 256.
    if (size < 256) size = 256;
    const int32_t id = VertexBuffer_Create(size);
    if (id < 0) {
        Fatal("vertex_create_buffer_ext: could not create vertex buffer");
        return;
    }
    SetReal(result, id);
}

void F_VertexDeleteBuffer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, -1.0);
    if (argc != 1) {
        Fatal("vertex_delete_buffer: Illegal argument count");
        return;
    }
    const int32_t id = static_cast<int32_t>(ZRGetUint32(args, 0));
    if (GetVertexBuffer(id) == nullptr) {
        Fatal("vertex_delete_buffer: Invalid vertex buffer specified");
        return;
    }
    VertexBuffer_Delete(id);
}

// Opens the builder on a live buffer with a known format. Both are tested before
// VertexBuffer_Begin, so a refused call changes nothing in the buffer.
void F_VertexBegin(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    VertexBuffer* b = GetVertexBuffer(ZRGetInt32(args, 0));
    const int32_t format = ZRGetInt32(args, 1);
    if (b == nullptr || b->frozen) {
        RuntimeError("Illegal vertex buffer specified");
        return;
    }
    if (VertexFormat_Find(format) == nullptr) {
        RuntimeError("Illegal vertex format specified");
        return;
    }
    VertexBuffer_Begin(b, format);
}

void F_VertexEnd(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    VertexBuffer* b = GetVertexBuffer(ZRGetInt32(args, 0));
    if (b == nullptr || b->frozen) {
        RuntimeError("Illegal vertex buffer specified.");
        return;
    }
    // A mask that is not empty means a vertex with elements still to come. The checked writers
    // keep this mask; the unchecked ones track their progress in elementCounter instead.
    if (b->writtenMask != 0) {
        RuntimeError("Must finish writing vertex before end.");
        return;
    }
    // With no builder open (a second vertex_end) the buffer keeps the format
    // it was ended with: it still holds those vertices.
    if (b->buildingFormat == -1) return;
    // The format moves from the building field to the ended one, which is what vertex_submit looks
    // at. A buildingFormat of -1 then makes both sets of writers refuse the buffer.
    b->endedFormat = b->buildingFormat;
    b->buildingFormat = -1;
    b->buildingVertexSize = 0;
}

void F_VertexSubmit(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, -1.0);
    if (argc != 3) {
        Fatal("vertex_submit: Illegal argument count");
        return;
    }
    VertexBuffer* b = GetVertexBuffer(ZRGetInt32(args, 0));
    if (b == nullptr) {
        Fatal("vertex_submit: Illegal vertex buffer specified.");
        return;
    }
    if (b->endedFormat == -1) {
        Fatal("vertex_submit: Must finish with vertex_end() before submitting.");
        return;
    }
    const int kind = ZRGetInt32(args, 1);
    // A live buffer takes kinds 1 to 6, a frozen one only 1 to 5.
    if (kind < 1 || kind >= (b->frozen ? 6 : 7)) {
        Fatal("vertex_submit: Primitive type error.");
        return;
    }
    // Only a live buffer has its format looked up again here; a frozen one goes straight to the
    // submit.
    if (!b->frozen && VertexFormat_Size(b->endedFormat) <= 0) {
        Fatal("vertex_submit: vertex format invalid");
        return;
    }
    VertexBuffer_Submit(b, kind, ZRGetPointerOrInt(args, 2));
}

// Keeps just the tests for an existing, ended buffer and passes the primitive kind on as given. A
// refused call returns -1 without an error message.
void F_VertexSubmitUnchecked(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, -1.0);
    VertexBuffer* b = GetVertexBuffer(ZRGetInt32(args, 0));
    if (b == nullptr || b->endedFormat == -1) return;
    VertexBuffer_Submit(b, ZRGetInt32(args, 1), ZRGetPointerOrInt(args, 2));
}

void F_VertexFreeze(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, -1.0);
    if (argc != 1) {
        Fatal("vertex_freeze: Illegal argument count");
        return;
    }
    VertexBuffer* b = GetVertexBuffer(ZRGetInt32(args, 0));
    if (b == nullptr || b->frozen) {
        Fatal("vertex_freeze: Illegal vertex buffer specified.");
        return;
    }
    if (b->buildingFormat != -1) {
        Fatal("vertex_freeze: must end the vertex builder first");
        return;
    }
    VertexBuffer_Freeze(b);
}

// Applies the same three buffer conditions as F_VertexFreeze, but leaves quietly when one fails.
void F_VertexFreezeUnchecked(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, -1.0);
    VertexBuffer* b = GetVertexBuffer(ZRGetInt32(args, 0));
    if (b == nullptr || b->frozen || b->buildingFormat != -1) return;
    VertexBuffer_Freeze(b);
}

void F_VertexGetNumber(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, 0.0);
    if (argc != 1) {
        Fatal("vertex_get_number: Illegal argument count");
        return;
    }
    VertexBuffer* b = GetVertexBuffer(ZRGetInt32(args, 0));
    if (b == nullptr) {
        Fatal("vertex_get_number: specified vertex buffer doesn't exists");
        return;
    }
    // Counts complete vertices only, since both sets of writers raise vertexCount with the last
    // element of a vertex.
    SetReal(result, static_cast<int32_t>(b->vertexCount));
}

void F_VertexGetBufferSize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    SetReal(result, -1.0);
    VertexBuffer* b = GetVertexBuffer(ZRGetInt32(args, 0));
    if (b == nullptr) {
        RuntimeError("Vertex Buffer index is out of range");
        return;
    }
    // This is the room allocated, not the number of bytes written so far.
    SetReal(result, b->capacity);
}

// A buffer that starts out ended with the format, holding `bytes` bytes.
VertexBuffer* NewEndedBuffer(int32_t* id, int64_t capacity, VertexFormat* f)
{
    *id = VertexBuffer_Create(capacity);
    VertexBuffer* b = GetVertexBuffer(*id);
    // Callers judge success by the returned pointer, so the id is of use only when this is not
    // null.
    if (b == nullptr) return nullptr;
    // Such a buffer does not go through vertex_begin and vertex_end, so the fields describing its
    // format are filled in here. The caller still has to set writeOffset and vertexCount.
    b->elementsPerVertex = static_cast<uint32_t>(f->elements.size());
    b->endedFormat = f->id;
    return b;
}

void F_VertexCreateBufferFromBuffer(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, -1.0);
    if (argc != 2) {
        Fatal("vertex_create_buffer_from_buffer: Illegal argument count");
        return;
    }
    IBuffer* src = Buffer_Get(ZRGetInt32(args, 0));
    if (src == nullptr) {
        Fatal("vertex_create_buffer_from_buffer: specified buffer doesn't exists");
        return;
    }
    VertexFormat* f = VertexFormat_Find(ZRGetInt32(args, 1));
    // A size of zero or less is refused as well, because the size divides the byte count below.
    if (f == nullptr || f->size <= 0) {
        Fatal("vertex_create_buffer_from_buffer: specified vertex format doesn't exist");
        return;
    }
    // The used size is held between 0 and the buffer's real size, so the copy cannot read past the
    // source data.
    const int32_t used = src->m_UsedSize < 0 ? 0 : (src->m_UsedSize > src->m_Size ? src->m_Size : src->m_UsedSize);
    int32_t id = -1;
    VertexBuffer* b = NewEndedBuffer(&id, used > 256 ? used : 256, f);
    if (b == nullptr) {
        Fatal("vertex_create_buffer_from_buffer: could not create vertex buffer");
        return;
    }
    if (used > 0 && src->m_pData != nullptr) std::memcpy(b->data, src->m_pData, static_cast<size_t>(used));
    b->writeOffset = static_cast<uint32_t>(used);
    // Integer division leaves out a partial vertex at the end: 100 used bytes of a 24-byte format
    // count as 4 vertices, although writeOffset is 100.
    b->vertexCount = static_cast<uint32_t>(used / f->size);
    SetReal(result, id);
}

void F_VertexCreateBufferFromBufferExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    SetReal(result, -1.0);
    if (argc != 4) {
        Fatal("vertex_create_buffer_from_buffer_ext: Illegal argument count");
        return;
    }
    IBuffer* src = Buffer_Get(ZRGetInt32(args, 0));
    if (src == nullptr) {
        Fatal("vertex_create_buffer_from_buffer_ext: specified buffer doesn't exists");
        return;
    }
    VertexFormat* f = VertexFormat_Find(ZRGetInt32(args, 1));
    if (f == nullptr || f->size <= 0) {
        Fatal("vertex_create_buffer_from_buffer_ext: specified vertex format doesn't exist");
        return;
    }
    int64_t offset = ZRGetInt32(args, 2);
    const int64_t count = ZRGetInt32(args, 3);
    // The product is formed in 64 bits, so two large 32-bit factors cannot overflow before the
    // limit is tested.
    const int64_t bytes = count * f->size;
    int32_t id = -1;
    // A count of zero or less, or more than 0x7FFFFFFF bytes, skips the creation and shares the
    // error path of a failed one.
    VertexBuffer* b = count > 0 && bytes <= 0x7FFFFFFF ? NewEndedBuffer(&id, bytes, f) : nullptr;
    if (b == nullptr) {
        Fatal("vertex_create_buffer_from_buffer_ext: could not create vertex buffer");
        return;
    }
    const int64_t size = src->m_Size;
    if (size > 0 && src->m_pData != nullptr) {
        if (src->Wraps()) {
            // Brings the offset into 0 to size - 1, also when it is negative, since % keeps the
            // sign: -3 in a 10-byte buffer becomes 7.
            offset = ((offset % size) + size) % size;
            // Copies in runs that stop at the end of the source and go on from its start. For 25
            // bytes from offset 7 of a 10-byte buffer the runs are 3, 10, 10 and 2.
            for (int64_t copied = 0; copied < bytes;) {
                const int64_t at = (offset + copied) % size;
                const int64_t n = std::min<int64_t>(size - at, bytes - copied);
                std::memcpy(b->data + copied, src->m_pData + at, static_cast<size_t>(n));
                copied += n;
            }
        } else {
            // Without wrapping, the offset is clamped to the source and the copy ends with it:
            // offset 120 in a 100-byte buffer copies just the last byte.
            offset = offset < 0 ? 0 : (offset > size - 1 ? size - 1 : offset);
            const int64_t n = std::min<int64_t>(size - offset, bytes);
            std::memcpy(b->data, src->m_pData + offset, static_cast<size_t>(n));
        }
    }
    // Both counts follow the requested vertices, not the bytes that the source could supply.
    b->writeOffset = static_cast<uint32_t>(bytes);
    b->vertexCount = static_cast<uint32_t>(count);
    SetReal(result, id);
}

// The checked routines are the ones registered at start-up. The first number is the argument
// count, and both spellings of colour lead to the same routine.
const BuiltinEntry kVertexFunctions[] = {
    {"vertex_create_buffer", F_VertexCreateBuffer, 0, 0},
    {"vertex_create_buffer_ext", F_VertexCreateBufferExt, 1, 0},
    {"vertex_delete_buffer", F_VertexDeleteBuffer, 1, 0},
    {"vertex_begin", F_VertexBegin, 2, 0},
    {"vertex_end", F_VertexEnd, 1, 0},
    {"vertex_position", F_VertexPosition, 3, 0},
    {"vertex_position_3d", F_VertexPosition3D, 4, 0},
    {"vertex_colour", F_VertexColour, 3, 0},
    {"vertex_color", F_VertexColour, 3, 0},
    {"vertex_argb", F_VertexArgb, 2, 0},
    {"vertex_texcoord", F_VertexTexcoord, 3, 0},
    {"vertex_normal", F_VertexNormal, 4, 0},
    {"vertex_float1", F_VertexFloat1, 2, 0},
    {"vertex_float2", F_VertexFloat2, 3, 0},
    {"vertex_float3", F_VertexFloat3, 4, 0},
    {"vertex_float4", F_VertexFloat4, 5, 0},
    {"vertex_ubyte4", F_VertexUbyte4, 5, 0},
    {"vertex_submit", F_VertexSubmit, 3, 0},
    {"vertex_freeze", F_VertexFreeze, 1, 0},
    {"vertex_get_number", F_VertexGetNumber, 1, 0},
    {"vertex_get_buffer_size", F_VertexGetBufferSize, 1, 0},
    {"vertex_create_buffer_from_buffer", F_VertexCreateBufferFromBuffer, 2, 0},
    {"vertex_create_buffer_from_buffer_ext", F_VertexCreateBufferFromBufferExt, 4, 0},
};

struct Swap {
    const char* name;
    BuiltinRoutine checked;
    BuiltinRoutine unchecked;
};

// Holds only the names that have two versions; creating, beginning, ending and querying work the
// same in both modes. The spellings vertex_colour and vertex_color need an entry each, as
// replacing goes by name.
const Swap kSwaps[] = {
    {"vertex_position", F_VertexPosition, F_VertexPositionUnchecked},
    {"vertex_position_3d", F_VertexPosition3D, F_VertexPosition3DUnchecked},
    {"vertex_colour", F_VertexColour, F_VertexColourUnchecked},
    {"vertex_color", F_VertexColour, F_VertexColourUnchecked},
    {"vertex_argb", F_VertexArgb, F_VertexArgbUnchecked},
    {"vertex_texcoord", F_VertexTexcoord, F_VertexTexcoordUnchecked},
    {"vertex_normal", F_VertexNormal, F_VertexNormalUnchecked},
    {"vertex_float1", F_VertexFloat1, F_VertexFloat1Unchecked},
    {"vertex_float2", F_VertexFloat2, F_VertexFloat2Unchecked},
    {"vertex_float3", F_VertexFloat3, F_VertexFloat3Unchecked},
    {"vertex_float4", F_VertexFloat4, F_VertexFloat4Unchecked},
    {"vertex_ubyte4", F_VertexUbyte4, F_VertexUbyte4Unchecked},
    {"vertex_submit", F_VertexSubmit, F_VertexSubmitUnchecked},
    {"vertex_freeze", F_VertexFreeze, F_VertexFreezeUnchecked},
};

}  // namespace

void InitVertexFunctions() { Function_AddTable(kVertexFunctions); }

// Swaps the routines behind the names and leaves existing buffers alone. Switch between vertices,
// not inside one: the checked writers hold writeOffset at the start of an open vertex, while the
// unchecked ones move it with each element.
void SetVertexAccessMode(bool checked)
{
    for (const Swap& s : kSwaps) Function_Replace(s.name, checked ? s.checked : s.unchecked);
}
