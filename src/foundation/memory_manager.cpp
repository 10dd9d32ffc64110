#include "foundation/memory_manager.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>

#include <malloc.h>
#include <sys/mman.h>

#include "foundation/bucket.h"
#include "foundation/console.h"
#include "foundation/mutex.h"
#include "foundation/pool_block_map.h"
#include "foundation/slab_pool.h"
#include "foundation/timing.h"

namespace {

// Tracked block header: size (low 32 bits), two guard words, then fields
// left as the heap gave them except the cleared 64-bit word at offset 16.
constexpr uint64_t kHeaderSize = 32;
constexpr uint32_t kGuard1 = 0xDEADC0DEu;
constexpr uint32_t kGuard2 = 0xBAADB00Bu;

bool g_poolsEnabled = false;
bool g_poolsInitialised = false;
bool g_corrupt = false;
uint64_t g_trackedTotal = 0;
uint64_t g_blockLimit = 0;  // 0: none

Mutex& TheMutex()
{
    // Function-local static: thread-safe creation on first use, never destroyed.
    static Mutex* m = new Mutex("MemoryManagerMutex");
    return *m;
}

struct Lock {
    Lock() { TheMutex().Lock(); }
    ~Lock() { TheMutex().Unlock(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};

// The live tracked blocks, keyed by header address, with their full size and,
// for a large block, the span of whole huge pages asked of the heap for it.
// A pointer counts as tracked only when it is in here, so nothing is ever read
// in front of a pointer the manager did not hand out. Open addressing with
// linear probing and backward-shift deletion; the table lives on the system
// heap (it must not allocate through the manager).
class TrackedSet {
public:
    bool Insert(uintptr_t key, uint64_t size, uint64_t span)
    {
        if ((m_count + 1) * 2 > m_capacity && !Grow()) return false;
        size_t i = Slot(key);
        while (m_slots[i].key != 0) i = (i + 1) & (m_capacity - 1);
        m_slots[i] = {key, size, span};
        ++m_count;
        return true;
    }

    // Size (and span) of the block, or false when key is not a live tracked block.
    bool Find(uintptr_t key, uint64_t* size, uint64_t* span = nullptr) const
    {
        if (m_count == 0) return false;
        for (size_t i = Slot(key); m_slots[i].key != 0; i = (i + 1) & (m_capacity - 1)) {
            if (m_slots[i].key == key) {
                if (size) *size = m_slots[i].size;
                if (span) *span = m_slots[i].span;
                return true;
            }
        }
        return false;
    }

    void Erase(uintptr_t key)
    {
        if (m_count == 0) return;
        const size_t mask = m_capacity - 1;
        size_t i = Slot(key);
        while (m_slots[i].key != key) {
            if (m_slots[i].key == 0) return;
            i = (i + 1) & mask;
        }
        // Backward shift: pull later entries of the probe run into the hole.
        size_t hole = i;
        for (size_t j = (hole + 1) & mask; m_slots[j].key != 0; j = (j + 1) & mask) {
            const size_t home = Slot(m_slots[j].key);
            if (((j - home) & mask) >= ((j - hole) & mask)) {
                m_slots[hole] = m_slots[j];
                hole = j;
            }
        }
        m_slots[hole] = {0, 0, 0};
        --m_count;
    }

private:
    struct Entry {
        uintptr_t key;
        uint64_t size;
        uint64_t span;  // 0: a block of the heap's own sizing
    };

    size_t Slot(uintptr_t key) const
    {
        return size_t((uint64_t(key >> 4) * 0x9E3779B97F4A7C15ull) >> 32) & (m_capacity - 1);
    }

    bool Grow()
    {
        const size_t newCap = m_capacity ? m_capacity * 2 : 1024;
        auto* slots = static_cast<Entry*>(std::calloc(newCap, sizeof(Entry)));
        if (slots == nullptr) return false;
        Entry* old = m_slots;
        const size_t oldCap = m_capacity;
        m_slots = slots;
        m_capacity = newCap;
        for (size_t i = 0; i < oldCap; ++i) {
            if (old[i].key == 0) continue;
            size_t j = Slot(old[i].key);
            while (m_slots[j].key != 0) j = (j + 1) & (m_capacity - 1);
            m_slots[j] = old[i];
        }
        std::free(old);
        return true;
    }

    Entry* m_slots = nullptr;
    size_t m_capacity = 0;
    size_t m_count = 0;
};

TrackedSet g_tracked;  // constant-initialised: usable from any static initialiser

// Every registered pool block, found by address by any thread without the
// lock. Never destroyed: a free during the process's exit still finds its pool.
union PoolBlocksStore {
    PoolBlockMap map;
    constexpr PoolBlocksStore() : map() {}
    ~PoolBlocksStore() {}
};
constinit PoolBlocksStore g_poolBlocksStore;
PoolBlockMap& PoolBlocks() { return g_poolBlocksStore.map; }

bool PoolServes(uint64_t size) { return size <= 256 || size == 16384; }

// The index of a pool by its cell size: 1..8 -> 0, 9..16 -> 1, ...,
// 129..256 -> 5, 16384 -> 6.
constexpr int kPoolCount = 7;
constexpr auto kPoolIndexByEighth = [] {
    std::array<uint8_t, 32> index{};
    for (uint32_t eighth = 0; eighth < 32; ++eighth) {
        const int width = std::bit_width(eighth * 8 + 7);  // of the largest size - 1 in this eighth
        index[eighth] = uint8_t(width <= 3 ? 0 : width - 3);
    }
    return index;
}();
int PoolIndex(uint64_t size)
{
    if (size == 16384) return 6;
    return kPoolIndexByEighth[size_t(size - 1) >> 3];
}

struct PoolSet {
    CBucket<8, 131072, true> pool8;
    CBucket<16, 262144, true> pool16;
    CBucket<32, 262144, true> pool32;
    CBucket<64, 524288, true> pool64;
    CBucket<128, 524288, true> pool128;
    CBucket<256, 1048576, true> pool256;
    CBucket<16384, 262144, true> pool16384;

    void Init()
    {
        pool8.Init();
        pool16.Init();
        pool32.Init();
        pool64.Init();
        pool128.Init();
        pool256.Init();
        pool16384.Init();
    }

    // Calls f with the pool of the index.
    template <class F>
    decltype(auto) With(int index, F&& f)
    {
        switch (index) {
        case 0: return f(pool8);
        case 1: return f(pool16);
        case 2: return f(pool32);
        case 3: return f(pool64);
        case 4: return f(pool128);
        case 5: return f(pool256);
        default: return f(pool16384);
        }
    }

    bool Holds(const CBucketBase* pool) const
    {
        const auto at = reinterpret_cast<uintptr_t>(pool);
        return at - reinterpret_cast<uintptr_t>(this) < sizeof(*this);
    }
};

// Other threads take cells from the shared pools, under the lock. The game
// thread (the one that started the manager: the game loop's and the
// interpreter's) has pools of its own that it uses without the lock; a cell
// of those that another thread frees goes onto the pool's handoff list,
// which only the game thread empties back into its pool (when the pool has
// no freed cell left, and every frame).
PoolSet g_shared;
PoolSet g_game;
std::atomic<void*> g_handoff[kPoolCount];
bool g_gameThreadChosen = false;
thread_local bool t_gameThread = false;

void InitPools()
{
    g_shared.Init();
    g_game.Init();
    g_poolsInitialised = true;
}

// Pushes a cell of the game thread's pool `index` that another thread frees.
// Only the game thread takes from the list, and it takes all of it at once,
// so a cell is never popped while another thread reads its link.
void HandOff(int index, void* cell)
{
    std::atomic<void*>& head = g_handoff[index];
    void* next = head.load(std::memory_order_relaxed);
    do {
        std::memcpy(cell, &next, sizeof(void*));
    } while (!head.compare_exchange_weak(next, cell, std::memory_order_release, std::memory_order_relaxed));
}

// On the game thread: the cells other threads freed back into its pool.
template <class Pool>
void TakeHandedOff(Pool& pool, int index)
{
    if (g_handoff[index].load(std::memory_order_relaxed) == nullptr) return;
    void* cell = g_handoff[index].exchange(nullptr, std::memory_order_acquire);
    while (cell != nullptr) {
        void* next;
        std::memcpy(&next, cell, sizeof(void*));
        pool.FreeOwnCell(cell);
        cell = next;
    }
}

void TakeAllHandedOff()
{
    for (int i = 0; i < kPoolCount; ++i) g_game.With(i, [i](auto& pool) { TakeHandedOff(pool, i); });
}

// On the game thread, no lock: a cell of its own pools.
void* GameAlloc(uint64_t size, bool clear)
{
    const int index = PoolIndex(size);
    return g_game.With(index, [index, clear](auto& pool) {
        if (pool.m_freeList == nullptr) TakeHandedOff(pool, index);
        return pool.Alloc(clear);
    });
}

void* PoolAlloc(uint64_t size, bool clear)
{
    return g_shared.With(PoolIndex(size), [clear](auto& pool) { return pool.Alloc(clear); });
}

// The pool whose block holds p, or null; any thread, no lock. Only a
// pointer inside a registered block has its block's header read.
CBucketBase* FindPool(const void* p)
{
    const PoolBlockMap::Block* block = PoolBlocks().Find(reinterpret_cast<uintptr_t>(p));
    if (block == nullptr) return nullptr;
    return reinterpret_cast<const CBucketBlockHeader*>(block->first)->owner;
}

// A tracked block of this size, header included, can be asked of the heap.
bool TrackedSizeAllowed(uint64_t size)
{
    // Room left for a large block's rounding to whole huge pages.
    if (size > UINT64_MAX - (8ull << 20) || size + kHeaderSize > SIZE_MAX) return false;
    return g_blockLimit == 0 || size <= g_blockLimit;
}

// Blocks this large come from fresh pages of the system, and a first touch
// of each 4 KB page costs a fault: asking for huge pages makes that one fault
// every 2 MB (a large table grown by doubling spent more time in faults than
// in its own work).
constexpr uint64_t kHugePageBlock = 4ull << 20;
constexpr size_t kHugePage = 2u << 20;
constexpr size_t kPage = 4096;
// The heap's own bookkeeping in front of each block it hands out.
constexpr uint64_t kHeapChunkOverhead = 16;

constexpr bool IsHugePageBlock(uint64_t size) { return size + kHeaderSize + kHeapChunkOverhead >= kHugePageBlock; }

// A block that grows to this size moves to a span of its own (see
// GrowthSpan), as a large one does: a list, array or table grown value after
// value and made again (the next room, a restarted game) then passes through
// the same spans each time, which the held blocks serve with their pages in
// place. Grown by the heap instead, such a block moved into whatever free
// room the heap had, and once other structures had split that room up, into
// fresh pages at the heap's top that faulted in again every time.
constexpr uint64_t kSpanBlock = 256u << 10;
constexpr bool GrowsInSpans(uint64_t size) { return size + kHeaderSize + kHeapChunkOverhead >= kSpanBlock; }

// What a block asks of the heap to fill, with the heap's word in front, a
// whole number of pages of `page` bytes.
constexpr size_t WholePagesRequest(uint64_t size, uint64_t page)
{
    const uint64_t span = (size + kHeaderSize + kHeapChunkOverhead + page - 1) & ~(page - 1);
    return size_t(span - kHeapChunkOverhead);
}
// What a large block asks of the heap: whole huge pages, so that blocks
// carved one after another each start on a huge-page boundary with nothing
// between them. A request just over a boundary otherwise left most of a huge
// page unusable in front of the next block, and freed blocks no longer
// fitted the gaps between others, so a structure made again took fresh
// (faulting) memory every time.
constexpr size_t HugePageRequest(uint64_t size) { return WholePagesRequest(size, kHugePage); }
// What a block from 256 KB up asks of the heap: whole pages, so that it can
// be held when freed and serve the next request of the same size (a table's
// index made again at each doubling, a structure rebuilt by the next game).
constexpr size_t PageRequest(uint64_t size) { return WholePagesRequest(size, kPage); }

static_assert(IsHugePageBlock(kMemoryManagerHugeBlockBytes) && HugePageRequest(kMemoryManagerHugeBlockBytes) + kHeapChunkOverhead == kHugePageBlock &&
              HugePageRequest(kMemoryManagerHugeBlockBytes + 1) + kHeapChunkOverhead > kHugePageBlock);

// Large blocks given back are held for the next request of the same span
// (up to a budget), their pages already in place: a large table or list made
// and dropped again and again reuses the same memory instead of faulting in
// fresh pages each time. The heap's free list does not do this well: it
// splits a freed block for small requests, and the next large block then
// grows the heap into fresh pages.
struct RetainedBlock {
    uint8_t* raw;
    size_t request;     // what was asked of the heap for it
    int64_t heldSince;  // the give-back clock when it was held
};
constexpr uint32_t kMaxRetained = 128;
constexpr uint64_t kRetainedBudget = kMemoryManagerHeldBudget;
constexpr uint64_t kLargestRetained = 32ull << 20;  // larger ones go back to the heap
RetainedBlock g_retained[kMaxRetained];
uint32_t g_retainedCount = 0;
uint64_t g_retainedBytes = 0;

// Held memory that nothing has reused for a while goes back to the system:
// the holding is for a restart or the next game, which take it within a
// frame or two, not for a game that has been idling for minutes.
constexpr int64_t kGiveBackAfter = 5'000'000;  // microseconds
int64_t (*g_giveBackClock)() = Timing_Time;
// Counts every reuse of held memory and every large heap block taken or
// given back (the heap keeps freed memory for those); the heap is trimmed and
// the slabs' spares freed once it has stood still for the period.
std::atomic<uint64_t> g_reuses{0};
uint64_t g_reusesSeen = 0;
int64_t g_stillSince = 0;
bool g_heapGivenBack = true;
// Heap blocks from this size up count as the heap's reuse.
constexpr uint64_t kNotedHeapBlock = 64u << 10;

uint8_t* TakeRetained(size_t* request)
{
    // The same span if one is held, else the smallest held one up to twice
    // as large: a structure built again in a different order than the last
    // game built it then still finds its pages in place, and has room to
    // grow into the rest.
    uint32_t best = g_retainedCount;
    for (uint32_t i = g_retainedCount; i-- > 0;) {
        const size_t held = g_retained[i].request;
        if (held == *request) {
            best = i;
            break;
        }
        if (held > *request && held / 2 <= *request && (best == g_retainedCount || held < g_retained[best].request)) best = i;
    }
    if (best == g_retainedCount) return nullptr;
    uint8_t* raw = g_retained[best].raw;
    *request = g_retained[best].request;
    g_retained[best] = g_retained[--g_retainedCount];
    g_retainedBytes -= *request;
    g_reuses.fetch_add(1, std::memory_order_relaxed);
    return raw;
}

// True when the heap block of a tracked block with this span was kept.
// Only blocks made here on a span of their own have one (0 otherwise): one of
// the heap's own sizing may not start on a page boundary or have the whole span.
bool Retain(uint8_t* raw, uint64_t span)
{
    if (span == 0 || span > kLargestRetained) return false;
    if (g_retainedCount == kMaxRetained || g_retainedBytes + span > kRetainedBudget) return false;
    g_retained[g_retainedCount++] = RetainedBlock{raw, size_t(span), g_giveBackClock()};
    g_retainedBytes += span;
    g_reuses.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void ReleaseRaw(uint8_t* raw, uint64_t span)
{
    if (!Retain(raw, span)) std::free(raw);
}

void AdviseHugePages(uint8_t* raw, uint64_t total)
{
    const uintptr_t first = (reinterpret_cast<uintptr_t>(raw) + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(raw) + total) & ~(kPage - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

// A span of at least `request` bytes, `request` set to the span taken: a
// held block (its pages already in place), else a new one from the heap, on
// whole huge pages when it is large enough to fill them, else on whole pages.
uint8_t* TakeSpan(size_t& request)
{
    if (uint8_t* raw = TakeRetained(&request)) return raw;
    const bool huge = request + kHeapChunkOverhead >= kHugePageBlock;
    void* aligned = nullptr;
    if (posix_memalign(&aligned, huge ? kHugePage : kPage, request) != 0) return nullptr;
    auto* raw = static_cast<uint8_t*>(aligned);
    if (huge) AdviseHugePages(raw, request);
    return raw;
}

// The span a large block that grows past its own moves to: a power of two,
// so that a structure filled value after value is copied once per doubling
// and otherwise grows in place, and so that it asks for the same spans each
// time it is built again, which the held blocks then serve. Pages past the
// block's size stay untouched until it grows into them.
constexpr uint64_t kLargestDoubledSpan = 1ull << 40;
size_t GrowthSpan(uint64_t size)
{
    const uint64_t tight = size + kHeaderSize + kHeapChunkOverhead;
    if (tight > kLargestDoubledSpan) return HugePageRequest(size);
    return size_t(std::bit_ceil(tight) - kHeapChunkOverhead);
}

// The system allocator by default hands blocks from 128 KB up out as fresh
// mappings and gives the top of its heap back whenever 128 KB of it is free:
// a structure made and dropped again and again (a map of ten thousand keys,
// a list rebuilt every step, a large grid freed and built again) then pays a
// page fault for every page of it every time, a cost that also varies with
// the machine's load. Blocks below 64 MB come from the heap instead, which
// keeps up to 128 MB of free memory for reuse; only larger blocks are mapped
// on their own and returned at once.
void TuneSystemAllocator()
{
    static const bool tuned = [] {
#if defined(M_MMAP_THRESHOLD)
        mallopt(M_MMAP_THRESHOLD, 64 << 20);
        mallopt(M_TRIM_THRESHOLD, 128 << 20);
#endif
        return true;
    }();
    (void)tuned;
}

// *needsClear: the caller must still clear the block it asked cleared.
void* AllocLocked(uint64_t size, bool clear, bool* needsClear)
{
    *needsClear = false;
    TuneSystemAllocator();
    if (!g_poolsInitialised && g_poolsEnabled) InitPools();
    if (g_poolsInitialised && PoolServes(size)) return PoolAlloc(size, clear);

    if (!TrackedSizeAllowed(size)) return nullptr;
    // A large block starts on a huge-page boundary: only whole aligned huge
    // pages can back it, and from an unaligned start a 4 MB block got one at
    // most, the rest faulting in 4 KB at a time. One from 256 KB up takes
    // whole pages, so that it can be held when freed.
    size_t span = IsHugePageBlock(size) ? HugePageRequest(size) : GrowsInSpans(size) ? PageRequest(size) : 0;
    uint8_t* raw = span != 0 ? TakeSpan(span) : static_cast<uint8_t*>(std::malloc(size_t(size + kHeaderSize)));
    if (raw == nullptr) return nullptr;
    if (span == 0 && size >= kNotedHeapBlock) g_reuses.fetch_add(1, std::memory_order_relaxed);
    if (!g_tracked.Insert(reinterpret_cast<uintptr_t>(raw), size, span)) {
        ReleaseRaw(raw, span);
        return nullptr;
    }
    const uint32_t size32 = uint32_t(size);
    const uint64_t zero = 0;
    std::memcpy(raw + 0, &size32, 4);
    std::memcpy(raw + 4, &kGuard1, 4);
    std::memcpy(raw + 8, &kGuard2, 4);
    std::memcpy(raw + 16, &zero, 8);
    g_trackedTotal += size;
    *needsClear = clear;
    return raw + kHeaderSize;
}

bool GuardsIntact(const uint8_t* raw)
{
    uint32_t g1, g2;
    std::memcpy(&g1, raw + 4, 4);
    std::memcpy(&g2, raw + 8, 4);
    return g1 == kGuard1 && g2 == kGuard2;
}

uintptr_t HeaderOf(const void* p)
{
    // Unsigned arithmetic: a pointer below 32 simply never matches a header.
    return reinterpret_cast<uintptr_t>(p) - kHeaderSize;
}

// A tracked block of `current` bytes on a span of its own of `span` bytes
// (0: a block of the heap's own sizing) grown to `size`, the new bytes zero: in place when its span has room, one
// of 256 KB or more moved to a span with room to grow, a smaller one by the
// heap (in place when the heap has room after it). Null, and the block
// untouched, when refused.
void* GrowTrackedLocked(void* p, uint64_t current, uint64_t span, uint64_t size)
{
    if (!TrackedSizeAllowed(size)) return nullptr;
    const uintptr_t header = HeaderOf(p);
    auto* old = reinterpret_cast<uint8_t*>(header);
    uint8_t* raw = old;
    uint64_t newSpan = span;
    bool moved = false;
    if (span != 0 && size + kHeaderSize <= span) {
        // Room left in its own huge pages.
    } else if (GrowsInSpans(size)) {
        size_t taken = GrowthSpan(size);
        raw = TakeSpan(taken);
        if (raw == nullptr && IsHugePageBlock(size) && taken != HugePageRequest(size)) {
            taken = HugePageRequest(size);
            raw = TakeSpan(taken);
        }
        newSpan = taken;
        if (raw == nullptr) return nullptr;
        std::memcpy(raw, old, size_t(kHeaderSize + current));
        moved = true;
    } else {
        raw = static_cast<uint8_t*>(std::realloc(old, size_t(size + kHeaderSize)));
        if (raw == nullptr) return nullptr;
    }
    // One entry out, one in: the set never needs to grow here.
    g_tracked.Erase(header);
    g_tracked.Insert(reinterpret_cast<uintptr_t>(raw), size, newSpan);
    if (moved) ReleaseRaw(old, span);
    const uint32_t size32 = uint32_t(size);
    std::memcpy(raw + 0, &size32, 4);
    g_trackedTotal += size - current;
    std::memset(raw + kHeaderSize + current, 0, size_t(size - current));
    return raw + kHeaderSize;
}

}  // namespace

bool MemoryManagerRegisterPoolBlock(const void* first, const void* last)
{
    // The lock keeps the map's writers one at a time; its readers take none.
    Lock lock;
    if (!g_poolsInitialised) return false;
    return PoolBlocks().Add(reinterpret_cast<uintptr_t>(first), reinterpret_cast<uintptr_t>(last));
}

void MemoryManagerPoolCorrupt()
{
    g_corrupt = true;
    std::abort();
}

void MemoryManagerInit()
{
    Lock lock;
    g_poolsEnabled = true;
    TuneSystemAllocator();
    if (!g_poolsInitialised) InitPools();
    // The first thread to start the manager is the game thread for good: a
    // later start (a restart, a chained game) on another thread must not
    // make two threads use the game thread's pools.
    if (!g_gameThreadChosen) {
        g_gameThreadChosen = true;
        t_gameThread = true;
    }
}

void MemoryManagerSetPoolsEnabled(bool on)
{
    Lock lock;
    g_poolsEnabled = on;
}

void MemoryManagerSetBlockLimit(uint64_t bytes)
{
    Lock lock;
    g_blockLimit = bytes;
}

// The locked paths, kept out of line so that the game thread's cell paths
// stay short.
[[gnu::noinline]] static void* AllocUnderLock(uint64_t size, bool clear)
{
    bool needsClear;
    void* p;
    {
        Lock lock;
        p = AllocLocked(size, clear, &needsClear);
    }
    if (p != nullptr && needsClear) std::memset(p, 0, size_t(size));
    return p;
}

[[gnu::noinline]] static void FreeSharedCell(CBucketBase* pool, void* p)
{
    Lock lock;
    pool->Free(p);
}

[[gnu::noinline]] static void FreeTracked(void* p)
{
    Lock lock;
    const uintptr_t header = HeaderOf(p);
    uint64_t size, span;
    if (g_tracked.Find(header, &size, &span)) {
        g_tracked.Erase(header);
        g_trackedTotal -= size;
        if (span == 0 && size >= kNotedHeapBlock) g_reuses.fetch_add(1, std::memory_order_relaxed);
        ReleaseRaw(reinterpret_cast<uint8_t*>(header), span);
        return;
    }
    // Not ours: a block the system allocator handed out directly.
    std::free(p);
}

void* MemoryManagerAlloc(uint64_t size, const char* /*file*/, int /*line*/, bool clear)
{
    if (t_gameThread && size - 1 < 256) return GameAlloc(size, clear);
    if (size == 0) return nullptr;
    if (t_gameThread && size == 16384) return GameAlloc(size, clear);
    return AllocUnderLock(size, clear);
}

void MemoryManagerFree(void* p)
{
    if (p == nullptr) return;
    CBucketBase* pool = FindPool(p);
    if (pool == nullptr) return FreeTracked(p);
    if (!g_game.Holds(pool)) return FreeSharedCell(pool, p);
    if (t_gameThread)
        pool->Free(p);
    else
        HandOff(PoolIndex(pool->GetElementSize()), p);
}

void* MemoryManagerRealloc(void* p, uint64_t size, const char* file, int line)
{
    if (p == nullptr) return MemoryManagerAlloc(size, file, line, true);
    uint64_t current = 0;
    if (CBucketBase* pool = FindPool(p)) {
        current = pool->GetElementSize();
    } else {
        Lock lock;
        uint64_t span = 0;
        if (!g_tracked.Find(HeaderOf(p), &current, &span)) {
            DebugConsole->Output("Why are we reallocing a block that we didn't alloc?!\n");
            std::abort();
        }
        if (current < size && !PoolServes(size)) return GrowTrackedLocked(p, current, span, size);
    }
    // Never shrinks, never frees; sizes compared in full.
    if (current >= size) return p;
    // The caller owns p: no lock is needed across the move.
    // Cleared whole: a cell's bytes past `size` are handed out by a later
    // realloc within the cell.
    void* grown = MemoryManagerAlloc(size, file, line, true);
    if (grown == nullptr) return nullptr;  // the old block stays as it was
    std::memcpy(grown, p, size_t(current));
    MemoryManagerFree(p);
    return grown;
}

void* MemoryManagerReallocInPlace(void** pp, uint64_t size, const char* file, int line)
{
    void* result = MemoryManagerRealloc(*pp, size, file, line);
    // On failure the caller keeps its (intact) block.
    if (result != nullptr) *pp = result;
    return result;
}

bool MemoryManagerIsAllocated(const void* p)
{
    if (p == nullptr) return false;
    Lock lock;
    const uintptr_t header = HeaderOf(p);
    if (!g_tracked.Find(header, nullptr)) return false;
    return GuardsIntact(reinterpret_cast<const uint8_t*>(header));
}

void MemoryManagerReport()
{
    const uint64_t total = MemoryManagerTrackedTotal();
    ErrorConsole->Output("Total memory used = %d(0x%08lx) bytes\n", int(total), (unsigned long)total);
}

uint64_t MemoryManagerTrackedTotal()
{
    Lock lock;
    return g_trackedTotal;
}

uint64_t MemoryManagerHeldBytes()
{
    Lock lock;
    return g_retainedBytes;
}

// Frees the held blocks nothing reused for the period; true when the heap
// and the slabs' spares have stood still for it too (and are to go back).
static bool GiveBackHeldLocked()
{
    const int64_t now = g_giveBackClock();
    for (uint32_t i = g_retainedCount; i-- > 0;) {
        const RetainedBlock& b = g_retained[i];
        if (now - b.heldSince < kGiveBackAfter) continue;
        g_retainedBytes -= b.request;
        std::free(b.raw);
        g_retained[i] = g_retained[--g_retainedCount];
    }
    const uint64_t reuses = g_reuses.load(std::memory_order_relaxed);
    if (reuses != g_reusesSeen) {
        g_reusesSeen = reuses;
        g_stillSince = now;
        g_heapGivenBack = false;
    }
    if (g_heapGivenBack || now - g_stillSince < kGiveBackAfter) return false;
    g_heapGivenBack = true;
    return true;
}

void MemoryManagerNoteReuse() { g_reuses.fetch_add(1, std::memory_order_relaxed); }

void MemoryManagerGiveBackIdle()
{
    // Cells other threads freed come back every frame, not only once the
    // game thread's pool has run out of freed ones.
    if (t_gameThread) TakeAllHandedOff();
    {
        Lock lock;
        if (!GiveBackHeldLocked()) return;
    }
    // The slabs are the main thread's (so is this call); the heap has its
    // own lock.
    CSlabPool::FreeAllSpares();
    malloc_trim(0);
}

void MemoryManagerSetGiveBackClock(int64_t (*now)())
{
    Lock lock;
    g_giveBackClock = now != nullptr ? now : Timing_Time;
    // Times of one clock mean nothing on the other: what is held starts its
    // wait again.
    const int64_t start = g_giveBackClock();
    for (uint32_t i = 0; i < g_retainedCount; ++i) g_retained[i].heldSince = start;
    g_stillSince = start;
}

void MemoryManager_PushContext(const char* /*name*/) {}
void MemoryManager_PopContext() {}
void MemoryManagerNewPoolBlock(uint32_t /*blockSize*/, uint32_t /*cellSize*/) {}
void MemoryManagerDumpMemory(int /*which*/, const char* /*title*/) {}
void MemoryManagerNextFrame() {}
void* MemoryManagerGetTrace() { return nullptr; }
void TraceEvent(const char* /*fmt*/, ...) {}
