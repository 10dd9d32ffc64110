// The tracked allocator through which every engine allocation passes:
// fixed-size cell pools for small requests, guarded heap blocks otherwise.
#pragma once
#include <cstddef>
#include <cstdint>

// The largest block that, with the manager's and the heap's headers, fills
// exactly two huge pages: what a structure that grows in large blocks asks
// for, so its blocks are backed by huge pages and tile without gaps.
constexpr uint64_t kMemoryManagerHugeBlockBytes = (4ull << 20) - 48;

// Any thread may allocate and free through the manager. The first thread to
// call MemoryManagerInit is the game thread from then on: it takes and gives
// back pool cells without the lock, from pools of its own; a cell of those
// freed on another thread goes back to its pool through a list the game
// thread empties (see MemoryManagerGiveBackIdle).
void MemoryManagerInit();
// The pools-enabled switch that MemoryManagerInit turns on; once the pools
// have been started (by MemoryManagerInit, or by a request with the switch
// on) they stay in use whatever the switch says.
void MemoryManagerSetPoolsEnabled(bool on);
// Requests for blocks larger than the limit fail (null), as they would with
// the heap exhausted; 0, the initial value, sets no limit. For tests that
// follow a caller's path when the memory it asks for is not there.
void MemoryManagerSetBlockLimit(uint64_t bytes);
void* MemoryManagerAlloc(uint64_t size, const char* file, int line, bool clear);
void MemoryManagerFree(void* p);
void* MemoryManagerRealloc(void* p, uint64_t size, const char* file, int line);
void* MemoryManagerReallocInPlace(void** pp, uint64_t size, const char* file, int line);
// True only for a live tracked block (never for a pool cell or a foreign
// pointer); nothing in front of p is read unless the manager handed p out.
bool MemoryManagerIsAllocated(const void* p);
void MemoryManagerReport();
uint64_t MemoryManagerTrackedTotal();
// Bytes of freed blocks held for reuse: blocks of 256 KB to 32 MB, each kept
// for the next request of the same span (or of half to all of it when none
// of that span is held), never more than the budget in all.
constexpr uint64_t kMemoryManagerHeldBudget = 256ull << 20;
uint64_t MemoryManagerHeldBytes();
// On the game thread, first takes back into its pools the cells other
// threads freed. Then gives held memory back to the system once it has not
// been reused for 5 s:
// each held block 5 s after it was held, and, once no held block, slab or
// large heap block has been taken or given back for 5 s, the slabs' empty
// spares (foundation/slab_pool.h) and the heap's free pages. The frame loop
// calls it every frame; a restart or the next game reuses what it needs
// long before.
void MemoryManagerGiveBackIdle();
// Counts as reuse of held memory (the slab pools' spares).
void MemoryManagerNoteReuse();
// The clock of the give-back, in microseconds (null: the steady clock); for
// tests, which cannot wait seconds.
void MemoryManagerSetGiveBackClock(int64_t (*now)());

// Hooks called at fixed points; they record nothing in this system.
void MemoryManager_PushContext(const char* name);
void MemoryManager_PopContext();
void MemoryManagerNewPoolBlock(uint32_t blockSize, uint32_t cellSize);
void MemoryManagerDumpMemory(int which, const char* title);
void MemoryManagerNextFrame();
void* MemoryManagerGetTrace();
void TraceEvent(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Shorthands that record the call site, as every engine allocation does.
#define MM_ALLOC(size) MemoryManagerAlloc((size), __FILE__, __LINE__, false)
#define MM_ALLOC_CLEAR(size) MemoryManagerAlloc((size), __FILE__, __LINE__, true)
#define MM_REALLOC(p, size) MemoryManagerRealloc((p), (size), __FILE__, __LINE__)
#define MM_FREE(p) MemoryManagerFree(p)
