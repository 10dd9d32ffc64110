/*
 * Does the block and cell work shared by the CBucket sizes, acting on the pool's own fields
 * through pointers. Bucket_MakeBlock sets up the fresh range that Bucket_TakeFresh then walks
 * downwards, which needs *freshLeft above zero. Bucket_Holds searches the block list for an
 * address, and Bucket_Validate applies it to each freed cell.
 */
#include "foundation/bucket.h"

#include <new>

#include "foundation/memory_manager.h"

namespace {
constexpr uintptr_t kHeaderSize = sizeof(CBucketBlockHeader);
static_assert(kHeaderSize == 16, "pool block header is two pointers");
}  // namespace

bool Bucket_MakeBlock(CBucketBase* owner, uint32_t cellSize, uint32_t blockSize, bool registered,
                      CBucketBlockHeader** blocks, uint8_t** freshTop, int32_t* freshLeft, int32_t* freeCount)
{
    if (!registered) MemoryManagerNewPoolBlock(blockSize, cellSize);
    // The extra cell leaves room for rounding the first cell up to its multiple.
    const size_t total = kHeaderSize + size_t(blockSize) + cellSize;
    auto* block = static_cast<CBucketBlockHeader*>(::operator new(total, std::nothrow));
    if (block == nullptr) return false;
    auto* base = reinterpret_cast<uint8_t*>(block);

    if (registered && !MemoryManagerRegisterPoolBlock(base, base + total - 1)) {
        ::operator delete(block);
        return false;
    }
    // Linked only once registration has succeeded, so a failure leaves the pool as it was.
    block->next = *blocks;
    block->owner = owner;
    *blocks = block;

    // The first cell is the first cell-size multiple past the header; cells
    // go out from the top down.
    uintptr_t first = reinterpret_cast<uintptr_t>(base) + kHeaderSize + cellSize;
    first -= first % cellSize;
    // One cell fewer than blockSize holds, so that the top cell still starts inside the range
    // Bucket_Holds accepts: with 32-byte cells and a 256-byte block, 7 cells begin at most 48
    // bytes in, the last at 240, below 272.
    const uint32_t cells = blockSize / cellSize - 1;
    *freshTop = base + (first - reinterpret_cast<uintptr_t>(base)) + size_t(cells - 1) * cellSize;
    *freshLeft = int32_t(cells);
    *freeCount += int32_t(cells);
    return true;
}

void* Bucket_TakeFresh(uint32_t cellSize, uint8_t** freshTop, int32_t* freshLeft)
{
    uint8_t* cell = *freshTop;
    --*freshLeft;
    uint8_t* next = *freshLeft > 0 ? cell - cellSize : nullptr;
    *freshTop = next;
    std::memcpy(cell, &next, sizeof(void*));
    std::memset(cell + sizeof(void*), 0x78, cellSize - sizeof(void*));
    return cell;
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
        // Checked before its link is read, so a pointer outside the blocks is not followed.
        if (!Bucket_Holds(blocks, blockSize, cell)) MemoryManagerPoolCorrupt();
        std::memcpy(&cell, cell, sizeof(void*));
    }
}
