// Finds the pool block, if any, that holds an address, without a lock: any
// thread may look up while one thread at a time (the caller serialises them)
// adds blocks. Blocks are never removed, as pool blocks are never given
// back, so a reader sees a block either not yet or whole.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

class PoolBlockMap {
public:
    // A block from its first byte (the pool block's header) to its last.
    struct Block {
        uintptr_t first;
        uintptr_t last;
    };

    // The smallest block the map takes: with no block smaller than a chunk,
    // at most two blocks meet in one chunk.
    static constexpr unsigned kChunkShift = 17;
    static constexpr uintptr_t kChunkBytes = uintptr_t(1) << kChunkShift;

    constexpr PoolBlockMap() = default;
    ~PoolBlockMap();
    PoolBlockMap(const PoolBlockMap&) = delete;
    PoolBlockMap& operator=(const PoolBlockMap&) = delete;

    // False, the map unchanged, for a block smaller than a chunk, above the
    // addresses the map covers, or when memory for the map runs out.
    bool Add(uintptr_t first, uintptr_t last);
    // The block with first < addr <= last, or null.
    const Block* Find(uintptr_t addr) const
    {
        if ((addr >> kCoveredBits) != 0) return nullptr;
        const Leaf* leaf = m_top[addr >> kLeafShift].load(std::memory_order_acquire);
        if (leaf == nullptr) return nullptr;
        const Chunk& chunk = leaf->chunks[(addr >> kChunkShift) & (kChunksPerLeaf - 1)];
        for (const auto& slot : chunk.slots) {
            const Block* b = slot.load(std::memory_order_acquire);
            if (b != nullptr && b->first < addr && addr <= b->last) return b;
        }
        return nullptr;
    }

private:
    // User-space addresses of the 4-level page tables.
    static constexpr unsigned kCoveredBits = 48;
    static constexpr unsigned kLeafShift = 32;
    static constexpr size_t kChunksPerLeaf = size_t(1) << (kLeafShift - kChunkShift);

    struct Chunk {
        std::atomic<const Block*> slots[2];
    };
    struct Leaf {
        Chunk chunks[kChunksPerLeaf];
    };

    Leaf* LeafFor(uintptr_t addr);

    std::atomic<Leaf*> m_top[size_t(1) << (kCoveredBits - kLeafShift)]{};
};
