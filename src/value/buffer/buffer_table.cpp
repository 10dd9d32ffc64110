/*
 * Keeps a growable array of buffer pointers and hands out array positions as the indices that name
 * buffers. A creator first claims a slot, which puts a non-null marker there, then builds the
 * buffer and overwrites the marker with its pointer, or puts null back if the build fails. Writing
 * and destroying look the index up through Buffer_Get, so an out-of-range, empty or claimed slot
 * is the same to them. The mutex covers the search and the claim, not the construction that
 * follows.
 */
#include "value/buffer/buffer_table.h"

#include "value/abi/runtime_error.h"
#include "value/buffer/buffer.h"
#include "foundation/memory_manager.h"
#include "foundation/mutex.h"

IBuffer** g_Buffers = nullptr;
int32_t g_BufferCapacity = 0;

namespace {

Mutex* s_allocMutex = nullptr;

Mutex& AllocMutex()
{
    if (s_allocMutex == nullptr) s_allocMutex = new Mutex("Buffer_Alloc");
    return *s_allocMutex;
}

}  // namespace

void Buffer_CreateAllocMutex() { AllocMutex(); }

IBuffer* Buffer_Get(int32_t index)
{
    if (index < 0 || index >= g_BufferCapacity) return nullptr;
    IBuffer* buffer = g_Buffers[index];
    return buffer == BUFFER_SLOT_CLAIMED ? nullptr : buffer;
}

int32_t Buffer_AllocSlot()
{
    Mutex& mutex = AllocMutex();
    mutex.Lock();
    int32_t index = -1;
    for (int32_t i = 0; i < g_BufferCapacity; ++i) {
        if (g_Buffers[i] == nullptr) {
            index = i;
            break;
        }
    }
    // The old capacity becomes the claimed index: a full table of 32 grows to 64, slots 32 to 63
    // are set to null and 32 is returned.
    if (index < 0) {
        int32_t capacity = g_BufferCapacity == 0 ? 32 : g_BufferCapacity * 2;
        g_Buffers = static_cast<IBuffer**>(MM_REALLOC(g_Buffers, sizeof(IBuffer*) * static_cast<uint64_t>(capacity)));
        for (int32_t i = g_BufferCapacity; i < capacity; ++i) g_Buffers[i] = nullptr;
        index = g_BufferCapacity;
        g_BufferCapacity = capacity;
    }
    // Being non-null, the marker makes later claims pass over this slot until a buffer or null
    // replaces it.
    g_Buffers[index] = BUFFER_SLOT_CLAIMED;
    mutex.Unlock();
    return index;
}

void Buffer_Store(int32_t index, IBuffer* buffer)
{
    if (index >= 0 && index < g_BufferCapacity) g_Buffers[index] = buffer;
}

int32_t Buffer_Create(int32_t size, int32_t type, int32_t alignmentRequest)
{
    int32_t index = Buffer_AllocSlot();
    IBuffer* buffer = nullptr;
    switch (type) {
    case eBuffer_Fixed:
    case eBuffer_Grow:
    case eBuffer_Wrap:
    case eBuffer_VBuffer:
        buffer = new Buffer_Standard(size, static_cast<uint32_t>(type), alignmentRequest);
        break;
    case eBuffer_Fast:
        buffer = new Buffer_Fast(size, static_cast<uint32_t>(type), alignmentRequest);
        break;
    default:
        // Gives the claim back; a marker left here would keep the slot out of use.
        g_Buffers[index] = nullptr;
        RuntimeError("Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, "
                     "buffer_vbuffer");
        return -1;
    }
    // A request for size 0 passes, as an m_Size of 0 is then expected.
    if (buffer->m_Size == 0 && size > 0) {
        // The allocator refused the storage: no buffer is made.
        g_Buffers[index] = nullptr;
        delete buffer;
        RuntimeError("buffer_create: Illegal size %d", size);
        return -1;
    }
    g_Buffers[index] = buffer;
    return index;
}

int32_t Buffer_CreateFromMemory(void* memory, int32_t size, bool owns)
{
    int32_t index = Buffer_AllocSlot();
    g_Buffers[index] = new Buffer_Standard(memory, size, eBuffer_Fixed, 1, owns);
    return index;
}

void Buffer_Destroy(int32_t index)
{
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) return;
    // Emptied before the delete, so a lookup made while the destructor runs finds null.
    g_Buffers[index] = nullptr;
    delete buffer;
}

int Buffer_Write(int32_t index, int32_t type, RValue* value)
{
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        RuntimeError("Illegal Buffer Index %d", index);
        return -1;
    }
    return buffer->Write(type, value);
}

void Buffer_DeleteAll()
{
    for (int32_t i = 0; i < g_BufferCapacity; ++i) {
        IBuffer* buffer = g_Buffers[i];
        g_Buffers[i] = nullptr;
        // The marker is the address 1, not an object, so it must never reach delete.
        if (buffer != BUFFER_SLOT_CLAIMED) delete buffer;
    }
}
