// The buffer_* built-in functions of game code.
#include <climits>
#include <cstdio>
#include <cstring>

#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "value/buffer/buffer.h"
#include "value/async/buffer_async.h"
#include "value/buffer/buffer_graphics_links.h"
#include "value/buffer/buffer_table.h"
#include "value/buffer/buffer_value.h"
#include "foundation/memory_manager.h"
#include "foundation/text_helpers.h"
#include "value/rvalue_convert.h"

namespace {

// The buffer named by argument i, or null after "Illegal Buffer Index %d".
IBuffer* BufferArg(RValue* args, int i)
{
    // The index is read once and kept, because the error text has to name it. The null comes back
    // after the report, so callers test for it and supply their own answer.
    int32_t index = ZRGetInt32(args, i);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) RuntimeError("Illegal Buffer Index %d", index);
    return buffer;
}

// A grow buffer takes more room whenever a copy needs it. A buffer of another type does so only
// while its size is 0, since there would be no byte to write to.
bool GrowsOnCopy(const IBuffer* buffer) { return buffer->Grows() || buffer->m_Size == 0; }

// buffer_exists and its kin look only at these kinds of argument.
bool IndexArgument(RValue* args, int32_t* index)
{
    // For any other kind, such as undefined, the value is not converted and *index stays unset.
    // Callers must therefore look at the index only after true.
    switch (RValue_Kind(args[0])) {
    case KIND_REAL:
    case KIND_STRING:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL:
        *index = ZRGetInt32(args, 0);
        return true;
    default:
        return false;
    }
}

// A new empty grow buffer of alignment 1 in a new slot.
int32_t NewEmptyBuffer(IBuffer** buffer)
{
    // The buffer goes into its slot while still empty, before the caller fills it. A failed fill
    // can then be undone by index alone through Buffer_Destroy.
    int32_t index = Buffer_AllocSlot();
    *buffer = new Buffer_Standard();
    Buffer_Store(index, *buffer);
    return index;
}

// Answers the new buffer once filled; one that could not be filled is
// destroyed and the source reported.
void AnswerFilledBuffer(RValue& result, int32_t index, bool filled, const char* source)
{
    // A failed load must not leave an empty buffer behind in the slot table, so the slot is
    // emptied before the error goes out and the game gets -1 instead of an index.
    if (!filled) {
        Buffer_Destroy(index);
        // A null source becomes an empty string because printf-style %s needs a real pointer.
        RuntimeError("Cannot load buffer file %s", source ? source : "");
        Buffer_SetReal(&result, -1.0);
        return;
    }
    Buffer_SetReal(&result, index);
}

// Wraps a memory manager block from Compress or Decompress as a fixed buffer of alignment 1. The
// callers do not free the block afterwards, so it must not be shared with anything else.
int32_t BufferOverBlock(uint8_t* block, uint32_t length)
{
    int32_t index = Buffer_AllocSlot();
    Buffer_Store(index, new Buffer_Standard(block, static_cast<int32_t>(length), eBuffer_Fixed, 1, true));
    return index;
}

// Shows the text through Error_Show_Action with false as its second argument. It returns to the
// caller, so each check that uses it must still leave the function itself.
void NonFatal(const char* text) { Error_Show_Action(text, false); }

// ---------------------------------------------------------------------------

void F_BufferCreate(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int32_t size = ZRGetInt32(args, 0);
    int32_t type = ZRGetInt32(args, 1);
    int32_t alignment = ZRGetInt32(args, 2);
    // The failure answer is set first, so both early returns below give -1 without setting it
    // again.
    Buffer_SetReal(&result, -1.0);
    if (size < 1) {
        RuntimeError("buffer_create: Illegal size %d", size);
        return;
    }
    // Both ends are allowed: 1 and 1024 pass, 0 and 1025 are refused. The value need not be a
    // power of two, so 3 passes as well, and code that rounds to the alignment has to divide
    // rather than mask.
    if (alignment < 1 || alignment > 1024) {
        RuntimeError("buffer_create: Illegal alignment size %d", alignment);
        return;
    }
    Buffer_SetReal(&result, Buffer_Create(size, type, alignment));
}

// Deleting an index that names no buffer does nothing and reports nothing, so the lookup is made
// here and not through BufferArg, which would raise an error.
void F_BufferDelete(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    int32_t index = ZRGetInt32(args, 0);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) return;
    // While m_Users is above 0 something else still works with this buffer, so destroying it would
    // take the bytes away under that user. The buffer stays and the script has to delete it again
    // later.
    if (buffer->m_Users > 0) {
        RuntimeError("Cannot delete buffer, it's in use by %d others", buffer->m_Users);
        return;
    }
    Buffer_Destroy(index);
}

// The index goes to Buffer_Write unchecked, and the value is passed as the RValue itself because
// how to convert it depends on the type. The number Buffer_Write returns becomes the answer.
void F_BufferWrite(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int32_t index = ZRGetInt32(args, 0);
    int32_t type = ZRGetInt32(args, 1);
    Buffer_SetReal(&result, Buffer_Write(index, type, &args[2]));
}

void F_BufferRead(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* buffer = BufferArg(args, 0);
    int32_t type = ZRGetInt32(args, 1);
    if (buffer == nullptr) {
        Buffer_SetReal(&result, 0.0);
        return;
    }
    // The value starts as a real 0, so it is well formed even if Read stores nothing in it.
    RValue value;
    value.val = 0.0;
    value.flags = 0;
    value.kind = KIND_REAL;
    int status = buffer->Read(type, &value);
    // Reading past the end is recognised by the pair of status -1 and a real -3. Both parts are
    // needed: a stored number that happens to be -3 must reach the game as an ordinary value when
    // the status differs.
    if (status == -1 && RValue_Kind(value) == KIND_REAL && value.val == -3.0) {
        RuntimeError("Attempting to read from outside the buffer, returning 0");
        Buffer_SetReal(&result, 0.0);
        return;
    }
    // The result is reset before the plain struct assignment replaces its fields. Reading into a
    // local first keeps the -3 marker out of the result.
    Buffer_SetUndefined(&result);
    result = value;  // ownership moves to the result
}

void F_BufferPoke(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    // The offset comes before the type here, and the value stays an RValue so that Poke can
    // convert it to that type.
    buffer->Poke(ZRGetInt32(args, 1), ZRGetInt32(args, 2), &args[3]);
}

void F_BufferPeek(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Undefined is set before the lookup, so a missing buffer answers undefined and Peek writes
    // over a value that is already initialised.
    Buffer_SetUndefined(&result);
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    buffer->Peek(ZRGetInt32(args, 1), ZRGetInt32(args, 2), &result);
}

void F_BufferSeek(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) {
        Buffer_SetReal(&result, -1.0);
        return;
    }
    // The two numbers are the seek base and the offset, in the order the game gives them; the
    // answer is what Seek returns.
    Buffer_SetReal(&result, buffer->Seek(ZRGetInt32(args, 1), ZRGetInt32(args, 2)));
}

void F_BufferSave(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* buffer = BufferArg(args, 0);
    Buffer_SetReal(&result, 0.0);
    if (buffer == nullptr) return;
    // Offset 0 with size -1 stands for the whole buffer, since a negative size is taken as the
    // full size when the region is clamped. The answer stays 0 whatever Save returns.
    buffer->Save(ZRGetString(args, 1), 0, -1);
}

void F_BufferSaveExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    // Offset and size need no check here, because Save clamps them to the buffer.
    buffer->Save(ZRGetString(args, 1), ZRGetInt32(args, 2), ZRGetInt32(args, 3));
}

void F_BufferLoad(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* filename = ZRGetString(args, 0);
    IBuffer* buffer;
    int32_t index = NewEmptyBuffer(&buffer);
    // The arguments are evaluated before the call, so the load has finished when
    // AnswerFilledBuffer decides between the index and -1. The new buffer has size 0 and may grow
    // to take the whole file.
    AnswerFilledBuffer(result, index, buffer->Load(filename, 0, -1, 0), filename);
}

void F_BufferLoadExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    // Reads the whole file into an existing buffer; the last number is the destination offset. A
    // failed load raises no error here and leaves the buffer's bytes as they were.
    buffer->Load(ZRGetString(args, 1), 0, -1, ZRGetInt32(args, 2));
}

void F_BufferLoadPartial(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    // The three numbers are the offset in the file, the byte count and the offset in the buffer,
    // in that order.
    buffer->Load(ZRGetString(args, 1), ZRGetInt32(args, 2), ZRGetInt32(args, 3), ZRGetInt32(args, 4));
}

void F_BufferSaveAsync(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int32_t index = ZRGetInt32(args, 0);
    const char* filename = ZRGetString(args, 1);
    // The index is passed on without a lookup here. The number that comes back is handed to the
    // game unchanged.
    Buffer_SetReal(&result, Buffer_SaveAsync(index, filename, ZRGetInt32(args, 2), ZRGetInt32(args, 3)));
}

void F_BufferLoadAsync(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int32_t index = ZRGetInt32(args, 0);
    const char* filename = ZRGetString(args, 1);
    Buffer_SetReal(&result, Buffer_LoadAsync(index, filename, ZRGetInt32(args, 2), ZRGetInt32(args, 3)));
}

void F_BufferAsyncGroupBegin(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    Buffer_AsyncGroupBegin(ZRGetString(args, 0));
}

void F_BufferAsyncGroupEnd(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Buffer_SetReal(&result, Buffer_AsyncGroupEnd());
}

void F_BufferAsyncGroupOption(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The option value is passed on as an RValue, so its kind is not fixed here.
    Buffer_SetReal(&result, Buffer_AsyncGroupOption(ZRGetString(args, 0), &args[1]));
}

void F_BufferCopy(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int32_t srcIndex = ZRGetInt32(args, 0);
    int32_t srcOffset = ZRGetInt32(args, 1);
    int32_t size = ZRGetInt32(args, 2);
    int32_t dstIndex = ZRGetInt32(args, 3);
    int32_t dstOffset = ZRGetInt32(args, 4);
    // The answer is 0 on every path, so an error report is the one sign the game gets that the
    // copy was refused.
    Buffer_SetReal(&result, 0.0);
    IBuffer* src = Buffer_Get(srcIndex);
    if (src == nullptr) {
        RuntimeError("Illegal Source Buffer Index %d", srcIndex);
        return;
    }
    IBuffer* dst = Buffer_Get(dstIndex);
    if (dst == nullptr) {
        RuntimeError("Illegal Destination Buffer Index %d", dstIndex);
        return;
    }
    // Equal indexes are refused here even though IBuffer::Copy can copy a buffer onto itself
    // through a private block. Both lookups come first, so an index that names no buffer is
    // reported as such and not as a clash.
    if (srcIndex == dstIndex) {
        RuntimeError("Source and Destination buffers can't be the same");
        return;
    }
    src->Copy(srcOffset, size, dst, dstOffset);
}

void F_BufferExists(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int32_t index;
    // The order of the two tests matters: index has no value until IndexArgument returns true, and
    // && then skips the lookup. An argument of another kind simply answers false.
    bool exists = IndexArgument(args, &index) && Buffer_Get(index) != nullptr;
    // A bool is kept as 1.0 or 0.0 in the real field with its own kind, so both fields are written
    // by hand after the reset.
    Buffer_SetUndefined(&result);
    result.val = exists ? 1.0 : 0.0;
    result.kind = KIND_BOOL;
}

void F_BufferGetType(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int32_t index;
    // No error is raised for a bad index or a bad kind of argument; both give -1. This differs
    // from buffer_get_size and buffer_tell, which go through BufferArg and report.
    IBuffer* buffer = IndexArgument(args, &index) ? Buffer_Get(index) : nullptr;
    Buffer_SetReal(&result, buffer ? static_cast<double>(buffer->m_Type) : -1.0);
}

void F_BufferGetAlignment(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int32_t index;
    IBuffer* buffer = IndexArgument(args, &index) ? Buffer_Get(index) : nullptr;
    Buffer_SetReal(&result, buffer ? buffer->m_Alignment : -1.0);
}

void F_BufferFill(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    // The game passes offset, type, value, size, while Fill wants offset, size, type, value, hence
    // the mixed indexes. Stride -1 spaces the values by the buffer's alignment, and true clears
    // the bytes between them: a one-byte value at alignment 4 is followed by three zeros.
    buffer->Fill(ZRGetInt32(args, 1), ZRGetInt32(args, 4), ZRGetInt32(args, 2), &args[3], -1, true);
}

void F_BufferGetSize(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* buffer = BufferArg(args, 0);
    Buffer_SetReal(&result, buffer ? buffer->m_Size : -1.0);
}

void F_BufferTell(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* buffer = BufferArg(args, 0);
    Buffer_SetReal(&result, buffer ? buffer->m_Position : -1.0);
}

void F_BufferResize(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    const int32_t size = ZRGetInt32(args, 1);
    // A size the allocator refuses leaves the buffer as it was.
    if (!buffer->Resize(size)) RuntimeError("buffer_resize: Illegal size %d", size);
}

void F_BufferMD5(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    // The digest text is written straight into the result. If the buffer is missing or empty,
    // nothing is written and the result keeps what it held before the call.
    buffer->MD5(&result, ZRGetInt32(args, 1), ZRGetInt32(args, 2));
}

void F_BufferSHA1(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    buffer->SHA1(&result, ZRGetInt32(args, 1), ZRGetInt32(args, 2));
}

void F_BufferBase64Encode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    buffer->Base64Encode(&result, ZRGetInt32(args, 1), ZRGetInt32(args, 2));
}

void F_BufferBase64Decode(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const char* text = ZRGetString(args, 0);
    IBuffer* buffer;
    int32_t index = NewEmptyBuffer(&buffer);
    // The text serves both as input and as the source named in the error should the decoding fail.
    AnswerFilledBuffer(result, index, buffer->Base64Decode(text, 0, -1), text);
}

void F_BufferBase64DecodeExt(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    // The last number of the call is the destination offset; size -1 takes all the decoded bytes.
    buffer->Base64Decode(ZRGetString(args, 1), ZRGetInt32(args, 2), -1);
}

void F_BufferSizeof(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // Works on a type number alone, so no buffer has to exist.
    Buffer_SetReal(&result, BufferTypeSize(ZRGetInt32(args, 0)));
}

void F_BufferGetAddress(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    Buffer_SetUndefined(&result);
    // This is the buffer's own memory and not a copy. Growing the buffer frees the old block, so
    // an address fetched before that must be fetched again.
    result.ptr = buffer->m_pData;
    result.kind = KIND_PTR;
}

bool SurfaceExists(int32_t surface)
{
    // While the graphics device has not filled in the link, the first test ends the expression
    // before the null pointer could be called, and the surface counts as missing.
    return g_BufferGraphicsLinks.surfaceExists != nullptr && g_BufferGraphicsLinks.surfaceExists(surface);
}

void F_BufferGetSurface(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    int32_t surface = ZRGetInt32(args, 1);
    // IBuffer::GetSurface makes the same test but returns silently. The check is repeated here so
    // that the game gets an error.
    if (!SurfaceExists(surface)) {
        RuntimeError("surface does not exist %d", surface);
        return;
    }
    buffer->GetSurface(surface, ZRGetInt32(args, 2), ZRGetInt32(args, 3), ZRGetInt32(args, 4));
}

void F_BufferSetSurface(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    IBuffer* buffer = BufferArg(args, 0);
    if (buffer == nullptr) return;
    int32_t surface = ZRGetInt32(args, 1);
    if (!SurfaceExists(surface)) {
        RuntimeError("surface does not exist %d", surface);
        return;
    }
    // The offset is the fourth argument of the call, the same place it has in buffer_get_surface.
    buffer->SetSurface(surface, ZRGetInt32(args, 3));
}

// ---------------------------------------------------------------------------
// Vertex buffers

bool FindVertexBuffer(int32_t index, BufferVertexSource* source)
{
    // source is filled in by the graphics side when the index is known. After false its fields
    // must not be read.
    return g_BufferGraphicsLinks.getVertexBuffer != nullptr && g_BufferGraphicsLinks.getVertexBuffer(index, source);
}

int32_t VertexSize(int32_t formatId)
{
    // An unset link and a negative format both give -1, so callers need the one test for a size of
    // 0 or less.
    if (formatId < 0 || g_BufferGraphicsLinks.vertexFormatSize == nullptr) return -1;
    return g_BufferGraphicsLinks.vertexFormatSize(formatId);
}

void SwapVertexBytesIfNeeded(IBuffer* buffer, int32_t formatId, int32_t vertexCount, int32_t offset)
{
    // The swap runs on the copied bytes in the buffer, after the copy, so the vertex buffer itself
    // keeps its own byte order. offset is where the first copied vertex starts.
    if (IsBigEndian() && g_BufferGraphicsLinks.vertexFormatSwapBytes) {
        g_BufferGraphicsLinks.vertexFormatSwapBytes(formatId, buffer->m_pData, vertexCount, offset, buffer->m_Size,
                                                    buffer->Wraps());
    }
}

// The checks shared by the two creating built-ins; false after a report.
bool CheckVertexSource(const char* prefix, int32_t index, BufferVertexSource* source, int32_t alignment)
{
    // The lookup must be the first link of this chain, because the later tests read the fields it
    // fills in. The first test that fails picks the message, so a frozen vertex buffer is reported
    // as frozen even when it is empty too.
    char message[256];
    if (!FindVertexBuffer(index, source)) {
        snprintf(message, sizeof(message), "%sSpecified vertex buffer doesn't exist.", prefix);
    } else if (source->frozen) {
        snprintf(message, sizeof(message), "%sCan't create buffer from frozen vertex buffer.", prefix);
    } else if (source->vertexCount <= 0 || source->formatId == -1) {
        snprintf(message, sizeof(message), "%sCan't create buffer from empty vertex buffer.", prefix);
    } else if (alignment < 1 || alignment > 1024) {
        snprintf(message, sizeof(message), "%sIllegal alignment size", prefix);
    } else {
        return true;
    }
    NonFatal(message);
    return false;
}

// Makes the new buffer and copies the vertices in; the index or -1.
int32_t CreateFromVertices(const BufferVertexSource& source, int32_t vertexSize, int32_t first, int32_t count,
                           int32_t type, int32_t alignment)
{
    // The product is taken in 64 bits because it can pass the int32 range: 36 bytes times
    // 100,000,000 vertices is 3,600,000,000. The limit below INT32_MAX leaves a margin of 1024,
    // which equals the largest alignment the checks accept.
    int64_t bytes = static_cast<int64_t>(vertexSize) * count;
    int32_t index = bytes > 0 && bytes <= INT32_MAX - 1024 ? Buffer_Create(static_cast<int32_t>(bytes), type, alignment)
                                                          : -1;
    IBuffer* buffer = Buffer_Get(index);
    // A refused size and a failed creation come together here and share one message.
    if (buffer == nullptr) {
        NonFatal("buffer_create_from_vertex_buffer: Error occurred created buffer");
        return -1;
    }
    // With 24-byte vertices, first 10 and count 5, this copies 120 bytes from byte 240 of the
    // source. There is no range check here: callers must make sure that first + count stays within
    // vertexCount.
    memcpy(buffer->m_pData, source.data + static_cast<int64_t>(vertexSize) * first, static_cast<size_t>(bytes));
    SwapVertexBytesIfNeeded(buffer, source.formatId, count, 0);
    return index;
}

void F_BufferCreateFromVertexBuffer(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int32_t vb = ZRGetInt32(args, 0);
    int32_t type = ZRGetInt32(args, 1);
    int32_t alignment = ZRGetInt32(args, 2);
    Buffer_SetReal(&result, -1.0);
    BufferVertexSource source;
    if (!CheckVertexSource("buffer_create_from_vertex_buffer: ", vb, &source, alignment)) return;
    int32_t vertexSize = VertexSize(source.formatId);
    if (vertexSize <= 0) {
        NonFatal("buffer_create_from_vertex_buffer: vertex format is invalid.");
        return;
    }
    // The count is the vertex buffer's own, so it is positive and within range without further
    // checks.
    Buffer_SetReal(&result, CreateFromVertices(source, vertexSize, 0, source.vertexCount, type, alignment));
}

void F_BufferCreateFromVertexBufferExt(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int32_t vb = ZRGetInt32(args, 0);
    int32_t type = ZRGetInt32(args, 1);
    int32_t alignment = ZRGetInt32(args, 2);
    int32_t first = ZRGetInt32(args, 3);
    int32_t count = ZRGetInt32(args, 4);
    Buffer_SetReal(&result, -1.0);
    BufferVertexSource source;
    if (!CheckVertexSource("buffer_create_from_vertex_buffer_ext: ", vb, &source, alignment)) return;
    // Count and start are tested after the source, because the start can be judged only once
    // vertexCount is known.
    if (count <= 0) {
        NonFatal("buffer_create_from_vertex_buffer_ext: Specified number of verts invalid.");
        return;
    }
    if (first < 0 || first >= source.vertexCount) {
        NonFatal("buffer_create_from_vertex_buffer_ext: Specified start vertex out of range.");
        return;
    }
    int32_t vertexSize = VertexSize(source.formatId);
    if (vertexSize <= 0) {
        NonFatal("buffer_create_from_vertex_buffer_ext: vertex format is invalid.");
        return;
    }
    // A count that runs past the end is cut, not refused: with 100 vertices, first 90 and count
    // 50, 10 remain. Subtracting avoids the int32 overflow that first + count could have, and
    // first is already known to be below vertexCount, so at least 1 is left.
    if (count > source.vertexCount - first) count = source.vertexCount - first;
    Buffer_SetReal(&result, CreateFromVertices(source, vertexSize, first, count, type, alignment));
}

void F_BufferCopyFromVertexBuffer(RValue&, CInstance*, CInstance*, int, RValue* args)
{
    int32_t vb = ZRGetInt32(args, 0);
    int32_t first = ZRGetInt32(args, 1);
    int32_t count = ZRGetInt32(args, 2);
    int32_t destIndex = ZRGetInt32(args, 3);
    int32_t destOffset = ZRGetInt32(args, 4);
    BufferVertexSource source;
    // These checks repeat those of CheckVertexSource with their own wording and without an
    // alignment, since the destination already exists.
    if (!FindVertexBuffer(vb, &source)) {
        NonFatal("buffer_copy_from_vertex_buffer: Illegal Vertex Buffer Index");
        return;
    }
    if (source.frozen) {
        NonFatal("buffer_copy_from_vertex_buffer: Can't copy from frozen vertex buffer.");
        return;
    }
    if (source.vertexCount <= 0 || source.formatId == -1) {
        NonFatal("buffer_copy_from_vertex_buffer: Can't copy from empty vertex buffer.");
        return;
    }
    if (count <= 0) {
        NonFatal("buffer_copy_from_vertex_buffer: Specified number of verts invalid.");
        return;
    }
    if (first < 0 || first >= source.vertexCount) {
        NonFatal("buffer_copy_from_vertex_buffer: Specified start vertex out of range.");
        return;
    }
    int32_t vertexSize = VertexSize(source.formatId);
    if (vertexSize <= 0) {
        NonFatal("buffer_copy_from_vertex_buffer: vertex format is invalid.");
        return;
    }
    // The destination is looked up after the source has passed, so when both are wrong the game
    // hears about the source.
    IBuffer* dest = Buffer_Get(destIndex);
    if (dest == nullptr) {
        NonFatal("buffer_copy_from_vertex_buffer: Illegal Destination Buffer Index");
        return;
    }
    if (count > source.vertexCount - first) count = source.vertexCount - first;
    int64_t total = static_cast<int64_t>(vertexSize) * source.vertexCount;
    // This bound also covers the int32 products in the next call: first and count are within
    // vertexCount, so first * vertexSize and count * vertexSize cannot exceed total.
    if (total > INT32_MAX) return;
    // The source is described as a whole, with start and length in bytes, and does not wrap. An
    // empty or grow destination gets more room; otherwise the copy wraps or is cut at the end.
    IBuffer::CopyMemoryToBuffer(dest, source.data, static_cast<int32_t>(total), first * vertexSize,
                                count * vertexSize, destOffset, GrowsOnCopy(dest), dest->Wraps(), false);
    SwapVertexBytesIfNeeded(dest, source.formatId, count, destOffset);
}

// ---------------------------------------------------------------------------
// zlib

void F_BufferCompress(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int32_t index = ZRGetInt32(args, 0);
    int32_t offset = ZRGetInt32(args, 1);
    int32_t size = ZRGetInt32(args, 2);
    Buffer_SetReal(&result, -1.0);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        NonFatal("Error in buffer_compress(): Illegal Buffer Index");
        return;
    }
    uint32_t length = 0;
    uint8_t* block = buffer->Compress(offset, size, &length);
    // An empty region or a zlib failure comes back as null and leaves the answer at -1 without an
    // error. MM_FREE is reached with null in that case.
    if (block == nullptr || length == 0) {
        MM_FREE(block);
        return;
    }
    // From here on the new buffer holds the block, so it is not freed on this path.
    Buffer_SetReal(&result, BufferOverBlock(block, length));
}

void F_BufferDecompress(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int32_t index = ZRGetInt32(args, 0);
    Buffer_SetReal(&result, -1.0);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        NonFatal("Error in buffer_compress(): Illegal Buffer Index");
        return;
    }
    uint32_t length = 0;
    // Takes no region: the zlib stream is read from the start of the buffer up to its used size.
    // The output length is known only afterwards, through length.
    uint8_t* block = buffer->Decompress(&length);
    if (block == nullptr || length == 0) {
        MM_FREE(block);
        return;
    }
    Buffer_SetReal(&result, BufferOverBlock(block, length));
}

}  // namespace

// The order fixes the built-ins' ids.
const BuiltinEntry kBufferFunctions[] = {
    {"buffer_create", F_BufferCreate, 3, 0},
    {"buffer_delete", F_BufferDelete, 1, 0},
    {"buffer_write", F_BufferWrite, 3, 0},
    {"buffer_read", F_BufferRead, 2, 0},
    {"buffer_poke", F_BufferPoke, 4, 0},
    {"buffer_peek", F_BufferPeek, 3, 0},
    {"buffer_seek", F_BufferSeek, 3, 0},
    {"buffer_save", F_BufferSave, 2, 0},
    {"buffer_save_ext", F_BufferSaveExt, 4, 0},
    {"buffer_load", F_BufferLoad, 1, 0},
    {"buffer_load_ext", F_BufferLoadExt, 3, 0},
    {"buffer_load_partial", F_BufferLoadPartial, 5, 0},
    {"buffer_save_async", F_BufferSaveAsync, 4, 0},
    {"buffer_load_async", F_BufferLoadAsync, 4, 0},
    {"buffer_async_group_begin", F_BufferAsyncGroupBegin, 1, 0},
    {"buffer_async_group_end", F_BufferAsyncGroupEnd, 0, 0},
    {"buffer_async_group_option", F_BufferAsyncGroupOption, 2, 0},
    {"buffer_copy", F_BufferCopy, 5, 0},
    {"buffer_exists", F_BufferExists, 1, 0},
    {"buffer_get_type", F_BufferGetType, 1, 0},
    {"buffer_get_alignment", F_BufferGetAlignment, 1, 0},
    {"buffer_fill", F_BufferFill, 5, 0},
    {"buffer_get_size", F_BufferGetSize, 1, 0},
    {"buffer_tell", F_BufferTell, 1, 0},
    {"buffer_resize", F_BufferResize, 2, 0},
    {"buffer_md5", F_BufferMD5, 3, 0},
    {"buffer_sha1", F_BufferSHA1, 3, 0},
    {"buffer_base64_encode", F_BufferBase64Encode, 3, 0},
    {"buffer_base64_decode", F_BufferBase64Decode, 1, 0},
    {"buffer_base64_decode_ext", F_BufferBase64DecodeExt, 3, 0},
    {"buffer_sizeof", F_BufferSizeof, 1, 0},
    {"buffer_get_address", F_BufferGetAddress, 1, 0},
    {"buffer_get_surface", F_BufferGetSurface, 5, 0},
    {"buffer_set_surface", F_BufferSetSurface, 5, 0},
    {"buffer_create_from_vertex_buffer", F_BufferCreateFromVertexBuffer, 3, 0},
    {"buffer_create_from_vertex_buffer_ext", F_BufferCreateFromVertexBufferExt, 5, 0},
    {"buffer_copy_from_vertex_buffer", F_BufferCopyFromVertexBuffer, 5, 0},
    {"buffer_compress", F_BufferCompress, 3, 0},
    {"buffer_decompress", F_BufferDecompress, 1, 0},
};

void InitBufferFunctions()
{
    // The mutex comes before the table, so it exists by the time a built-in from the table can be
    // called and take a slot.
    Buffer_CreateAllocMutex();
    Function_AddTable(kBufferFunctions);
}
