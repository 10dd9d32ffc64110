#include "foundation/pool_block_map.h"

#include <cstdlib>
#include <iterator>

PoolBlockMap::~PoolBlockMap()
{
    for (size_t top = 0; top < std::size(m_top); ++top) {
        Leaf* leaf = m_top[top].load(std::memory_order_relaxed);
        if (leaf == nullptr) continue;
        for (size_t i = 0; i < kChunksPerLeaf; ++i) {
            const uintptr_t chunk = (uintptr_t(top) << (kLeafShift - kChunkShift)) | i;
            for (const auto& slot : leaf->chunks[i].slots) {
                // A block is in every chunk it meets, visited in address
                // order: freed at its last.
                const Block* b = slot.load(std::memory_order_relaxed);
                if (b != nullptr && (b->last >> kChunkShift) == chunk) std::free(const_cast<Block*>(b));
            }
        }
        std::free(leaf);
    }
}

PoolBlockMap::Leaf* PoolBlockMap::LeafFor(uintptr_t addr)
{
    std::atomic<Leaf*>& top = m_top[addr >> kLeafShift];
    Leaf* leaf = top.load(std::memory_order_relaxed);
    if (leaf != nullptr) return leaf;
    // On the system heap: the map serves the manager's own lookups. Its
    // pages are touched only where blocks lie.
    leaf = static_cast<Leaf*>(std::calloc(1, sizeof(Leaf)));
    if (leaf != nullptr) top.store(leaf, std::memory_order_release);
    return leaf;
}

bool PoolBlockMap::Add(uintptr_t first, uintptr_t last)
{
    if (last < first || last - first + 1 < kChunkBytes || (last >> kCoveredBits) != 0) return false;
    // Every chunk the block meets must have a slot left before any takes it:
    // a block entered only in part would be found in memory the heap gets
    // back when the pool gives up on it.
    for (uintptr_t c = first >> kChunkShift; c <= last >> kChunkShift; ++c) {
        Leaf* leaf = LeafFor(c << kChunkShift);
        if (leaf == nullptr) return false;
        const Chunk& chunk = leaf->chunks[c & (kChunksPerLeaf - 1)];
        if (chunk.slots[0].load(std::memory_order_relaxed) != nullptr &&
            chunk.slots[1].load(std::memory_order_relaxed) != nullptr)
            return false;
    }
    // Never freed, as the block it describes is never given back.
    auto* block = static_cast<Block*>(std::malloc(sizeof(Block)));
    if (block == nullptr) return false;
    *block = Block{first, last};
    for (uintptr_t c = first >> kChunkShift; c <= last >> kChunkShift; ++c) {
        Chunk& chunk = m_top[c >> (kLeafShift - kChunkShift)].load(std::memory_order_relaxed)->chunks[c & (kChunksPerLeaf - 1)];
        auto& slot = chunk.slots[0].load(std::memory_order_relaxed) == nullptr ? chunk.slots[0] : chunk.slots[1];
        // Release: a reader that finds the block finds its bounds.
        slot.store(block, std::memory_order_release);
    }
    return true;
}
