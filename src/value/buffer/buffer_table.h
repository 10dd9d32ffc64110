// The table that maps the buffer indices of game code to buffers, and the
// engine-side entry points that create, find and destroy them.
#pragma once
#include <cstdint>

#include "value/rvalue.h"

class IBuffer;

// A slot between its claim and its store holds this marker.
#define BUFFER_SLOT_CLAIMED (reinterpret_cast<IBuffer*>(1))

extern IBuffer** g_Buffers;
extern int32_t g_BufferCapacity;

// The buffer of a valid index, else null (a claimed slot counts as empty).
IBuffer* Buffer_Get(int32_t index);
// Claims the first empty slot, growing the table (32 slots, then doubling)
// when there is none; the caller stores its buffer there at once.
int32_t Buffer_AllocSlot();
void Buffer_Store(int32_t index, IBuffer* buffer);
// Types fixed, grow, wrap, vbuffer and fast; any other reports the
// unknown-type error and gives -1, as does storage the allocator refuses
// (after "buffer_create: Illegal size %d").
int32_t Buffer_Create(int32_t size, int32_t type, int32_t alignmentRequest);
// A fixed buffer of alignment 1 over the caller's memory.
int32_t Buffer_CreateFromMemory(void* memory, int32_t size, bool owns);
// Deletes the buffer of a valid index (users not checked) and empties the slot.
void Buffer_Destroy(int32_t index);
// The buffer's Write result, or -1 after "Illegal Buffer Index %d".
int Buffer_Write(int32_t index, int32_t type, RValue* value);
// Deletes every buffer; the capacity stays.
void Buffer_DeleteAll();

// Creates the "Buffer_Alloc" mutex (also made on the first claim).
void Buffer_CreateAllocMutex();
// Creates the "Buffer_Alloc" mutex and registers the buffer_* built-ins.
void InitBufferFunctions();
