#include "foundation/slab_pool.h"

#include <cstdlib>

#include <sys/mman.h>

#include "foundation/memory_manager.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" void __asan_poison_memory_region(void const volatile* addr, size_t size);
extern "C" void __asan_unpoison_memory_region(void const volatile* addr, size_t size);
#endif

namespace {

void Poison(void* p, size_t size) {
#if defined(__SANITIZE_ADDRESS__)
    __asan_poison_memory_region(p, size);
#else
    (void)p;
    (void)size;
#endif
}

void Unpoison(void* p, size_t size) {
#if defined(__SANITIZE_ADDRESS__)
    __asan_unpoison_memory_region(p, size);
#else
    (void)p;
    (void)size;
#endif
}

struct FreeCell {
    FreeCell* next;
};

}  // namespace

struct CSlabPool::Slab {
    Slab* prev;  // among the slabs with room
    Slab* next;
    FreeCell* free;  // cells let go, to be used again
    uint32_t live;
    uint32_t fresh;  // cells never used yet start here
};

char* CSlabPool::CellAt(Slab* slab, uint32_t k) const {
    static_assert(sizeof(Slab) <= kHeaderBytes, "the slab header fits its reserved bytes");
    return reinterpret_cast<char*>(slab) + m_firstOffset + static_cast<size_t>(k) * m_stride;
}

void CSlabPool::LinkWithRoom(Slab* slab) {
    slab->prev = nullptr;
    slab->next = m_withRoom;
    if (m_withRoom != nullptr) m_withRoom->prev = slab;
    m_withRoom = slab;
}

void CSlabPool::UnlinkWithRoom(Slab* slab) {
    if (slab->prev != nullptr) {
        slab->prev->next = slab->next;
    } else {
        m_withRoom = slab->next;
    }
    if (slab->next != nullptr) slab->next->prev = slab->prev;
    slab->prev = slab->next = nullptr;
}

void* CSlabPool::Take() {
    Slab* slab = m_withRoom;
    if (slab == nullptr) {
        slab = m_spares;
        if (slab != nullptr) {
            m_spares = slab->next;
            --m_spareCount;
            MemoryManagerNoteReuse();
        } else {
            slab = static_cast<Slab*>(std::aligned_alloc(m_slabBytes, m_slabBytes));
            if (slab == nullptr) return nullptr;
            // A slab of whole huge pages takes one fault and one TLB entry per
            // huge page rather than one per page: a room of many thousand
            // instances is made and walked without a fault at each record.
            // The first slab stays on small pages, so that a game of a few
            // cells does not clear megabytes at its start.
            if (m_slabBytes % kHugePageBytes == 0 && m_slabCount > 0) madvise(slab, m_slabBytes, MADV_HUGEPAGE);
            ++m_slabCount;
            if (m_givesBackIdle && !m_listed) {
                m_listed = true;
                m_nextPool = s_pools;
                s_pools = this;
            }
        }
        slab->free = nullptr;
        slab->live = 0;
        slab->fresh = 0;
        LinkWithRoom(slab);
    }
    void* cell;
    if (slab->free != nullptr) {
        FreeCell* f = slab->free;
        Unpoison(f, m_stride);
        slab->free = f->next;
        cell = f;
    } else {
        cell = CellAt(slab, slab->fresh++);
    }
    ++slab->live;
    if (slab->free == nullptr && slab->fresh == m_cellsPerSlab) UnlinkWithRoom(slab);
    return cell;
}

void CSlabPool::Give(void* cell) {
    if (cell == nullptr) return;
    auto* slab = reinterpret_cast<Slab*>(reinterpret_cast<uintptr_t>(cell) & ~(uintptr_t{m_slabBytes} - 1));
    if (slab->free == nullptr && slab->fresh == m_cellsPerSlab) LinkWithRoom(slab);
    auto* f = static_cast<FreeCell*>(cell);
    f->next = slab->free;
    slab->free = f;
    Poison(f, m_stride);
    if (--slab->live == 0) Release(slab);
}

// An emptied slab: held as a spare while there is room for one, else freed.
void CSlabPool::Release(Slab* slab) {
    UnlinkWithRoom(slab);
    // Kept or freed, it starts again from scratch.
    Unpoison(CellAt(slab, 0), static_cast<size_t>(slab->fresh) * m_stride);
    if (m_spareCount < m_maxSpares) {
        slab->next = m_spares;
        m_spares = slab;
        ++m_spareCount;
        MemoryManagerNoteReuse();
        return;
    }
    std::free(slab);
    --m_slabCount;
}

void CSlabPool::FreeAllSpares() {
    for (CSlabPool* pool = s_pools; pool != nullptr; pool = pool->m_nextPool) {
        while (Slab* slab = pool->m_spares) {
            pool->m_spares = slab->next;
            std::free(slab);
            --pool->m_spareCount;
            --pool->m_slabCount;
        }
    }
}
