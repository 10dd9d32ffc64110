#include "foundation/bucket.h"

#include <new>

#include "foundation/memory_manager.h"

namespace {
constexpr uintptr_t kHeaderSize = sizeof(CBucketBlockHeader);
static_assert(kHeaderSize == 16, "pool block header is two pointers");
}  // namespace

bool Bucket_MakeBlock(CBucketBase* owner, uint32_t cellSize, uint32_t blockSize, bool registered,
                      CBucketBlockHeader** blocks, void** freeList, int32_t* freeCount)
{
    if (!registered) MemoryManagerNewPoolBlock(blockSize, cellSize);
    const size_t total = kHeaderSize + size_t(blockSize) + cellSize;
    auto* block = static_cast<CBucketBlockHeader*>(::operator new(total, std::nothrow));
    if (block == nullptr) return false;
    auto* base = reinterpret_cast<uint8_t*>(block);
    std::memset(base + kHeaderSize, 0x78, size_t(blockSize) + cellSize);

    if (registered && !MemoryManagerRegisterPoolBlock(base, base + total - 1)) {
        ::operator delete(block);
        return false;
    }
    block->next = *blocks;
    block->owner = owner;
    *blocks = block;

    // The first cell is the first cell-size multiple past the header; the
    // last cell threaded becomes the head, so cells go out from the top down.
    uintptr_t first = reinterpret_cast<uintptr_t>(base) + kHeaderSize + cellSize;
    first -= first % cellSize;
    const uint32_t cells = blockSize / cellSize - 1;
    void* prev = *freeList;
    for (uint32_t i = 0; i < cells; ++i) {
        void* cell = base + (first - reinterpret_cast<uintptr_t>(base)) + size_t(i) * cellSize;
        std::memcpy(cell, &prev, sizeof(void*));
        prev = cell;
    }
    *freeList = prev;
    *freeCount += int32_t(cells);
    return true;
}

bool Bucket_Holds(const CBucketBlockHeader* blocks, uint32_t blockSize, const void* p)
{
    const auto addr = reinterpret_cast<uintptr_t>(p);
    for (const CBucketBlockHeader* b = blocks; b != nullptr; b = b->next) {
        const auto start = reinterpret_cast<uintptr_t>(b) + kHeaderSize;
        if (addr >= start && addr - start < blockSize) return true;
    }
    return false;
}

void Bucket_Validate(const CBucketBlockHeader* blocks, const void* freeList, uint32_t blockSize)
{
    if (freeList == nullptr) return;
    if (blocks == nullptr) MemoryManagerPoolCorrupt();
    for (const void* cell = freeList; cell != nullptr;) {
        if (!Bucket_Holds(blocks, blockSize, cell)) MemoryManagerPoolCorrupt();
        std::memcpy(&cell, cell, sizeof(void*));
    }
}
