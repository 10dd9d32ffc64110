// Cells of one size taken from slabs of many (one thread only). Taking or
// letting go of a cell is a few steps whatever the number in use, and a slab
// is done with whole once its last cell is let go (held empty or given back
// to the system), so that structures made of very many cells end in bulk,
// not one free each, and keep no more memory than their slabs in use and a
// bounded number of empty ones: at least one, so that a cell taken and let go again and again does
// not take and return a slab each time, and up to spareBytes of them, so
// that a structure made again (a game restarted with as many instances)
// finds slabs whose pages are already in place instead of asking the system
// for fresh ones, which cost a page fault each and land wherever the heap's
// free room happens to be. Slabs are aligned to their size: a cell finds its
// slab from its own address. Under AddressSanitizer a cell let go is poisoned until it
// is taken again.
//
// The pool has no destructor, so a pool at namespace scope still serves
// cells let go by other objects' destructors at exit.
#pragma once
#include <cstddef>
#include <cstdint>

class CSlabPool {
public:
    // slabBytes: a power of two, room for its header and at least one cell;
    // slabs of whole huge pages (2 MiB) are asked to be backed by them.
    // spareBytes: the empty slabs held for reuse (at least one slab).
    // givesBackIdle: the spares go back to the system when held memory has not
    // been reused for a while (FreeAllSpares); only for a pool that lives as
    // long as the process, since the pool is remembered from its first slab on.
    constexpr CSlabPool(size_t cellSize, size_t cellAlign, size_t slabBytes, size_t spareBytes = 0,
                        bool givesBackIdle = false)
        : m_stride(RoundUp(cellSize < sizeof(void*) ? sizeof(void*) : cellSize,
                           cellAlign < alignof(void*) ? alignof(void*) : cellAlign)),
          m_firstOffset(RoundUp(kHeaderBytes, cellAlign < kHeaderBytes ? kHeaderBytes : cellAlign)),
          m_slabBytes(slabBytes),
          m_cellsPerSlab(static_cast<uint32_t>((slabBytes - m_firstOffset) / m_stride)),
          m_maxSpares(spareBytes / slabBytes > 1 ? spareBytes / slabBytes : 1),
          m_givesBackIdle(givesBackIdle) {}

    // A cell of at least cellSize bytes; null without memory.
    void* Take();
    // Lets go of a cell taken from this pool.
    void Give(void* cell);

    // Slabs held, the empty spares included.
    size_t SlabCount() const { return m_slabCount; }
    size_t SpareCount() const { return m_spareCount; }

    // Gives the empty spares of every pool made with givesBackIdle back to the
    // system (memory that has not been reused for a while, see
    // MemoryManagerGiveBackIdle).
    static void FreeAllSpares();

private:
    struct Slab;
    static constexpr size_t kHeaderBytes = 64;
    static constexpr size_t kHugePageBytes = size_t(2) << 20;
    static constexpr size_t RoundUp(size_t v, size_t to) { return (v + to - 1) / to * to; }
    char* CellAt(Slab* slab, uint32_t k) const;
    void LinkWithRoom(Slab* slab);
    void UnlinkWithRoom(Slab* slab);
    void Release(Slab* slab);

    size_t m_stride;
    size_t m_firstOffset;
    size_t m_slabBytes;
    uint32_t m_cellsPerSlab;
    Slab* m_withRoom = nullptr;  // slabs with a cell to give, most recent first
    size_t m_maxSpares;
    Slab* m_spares = nullptr;  // empty slabs, chained through next, most recent first
    size_t m_spareCount = 0;
    size_t m_slabCount = 0;
    // The pools made with givesBackIdle that have taken a slab.
    bool m_givesBackIdle;
    bool m_listed = false;
    CSlabPool* m_nextPool = nullptr;
    static constinit inline CSlabPool* s_pools = nullptr;
};
