// Fixed-size cell pool. Blocks are taken from the system once and never given
// back; free cells are chained through their first 8 bytes. The memory manager
// owns the registered pools (found again by address through its range table);
// other owners (value cells, interpreter stacks) use unregistered pools, which
// check on free that a cell is theirs.
#pragma once
#include <cstdint>
#include <cstring>

struct CBucketBase {
    virtual void Init() = 0;
    virtual void ValidateFreeList() = 0;
    virtual uint32_t GetElementSize() = 0;
    virtual bool Free(void* p) = 0;

protected:
    ~CBucketBase() = default;
};

// The 16 bytes in front of every pool block's cell area.
struct CBucketBlockHeader {
    CBucketBlockHeader* next;
    CBucketBase* owner;
};

// Sets the manager's corruption flag and stops the process.
[[noreturn]] void MemoryManagerPoolCorrupt();

// Enters a registered pool's block into the manager's range table; false when
// the table cannot grow.
bool MemoryManagerRegisterPoolBlock(const void* first, const void* last);

// Shared, size-independent pool work (kept out of the template).
// Makes one block, links it and registers it when asked; its cells are
// counted free and handed out from the top down as they are needed (*freshTop
// the next one, *freshLeft how many remain), so that a block's pages are
// touched only as its cells are used rather than all when it is made.
// Returns false (changing nothing) when no memory is left.
bool Bucket_MakeBlock(CBucketBase* owner, uint32_t cellSize, uint32_t blockSize, bool registered,
                      CBucketBlockHeader** blocks, uint8_t** freshTop, int32_t* freshLeft, int32_t* freeCount);
// Hands out the next fresh cell of the newest block, as it would be had the
// block been filled with the byte 0x78 and its cells threaded from the top
// down when it was made: 0x78 bytes after the first 8, which link to the
// next lower fresh cell (null after the lowest).
void* Bucket_TakeFresh(uint32_t cellSize, uint8_t** freshTop, int32_t* freshLeft);
// True when p lies in [block + 16, block + 16 + blockSize) of one of the blocks.
bool Bucket_Holds(const CBucketBlockHeader* blocks, uint32_t blockSize, const void* p);
// Stops the process through MemoryManagerPoolCorrupt when a free cell lies
// outside every block (or there are free cells but no blocks).
void Bucket_Validate(const CBucketBlockHeader* blocks, const void* freeList, uint32_t blockSize);

template <uint32_t CellSize, uint32_t BlockSize, bool Registered>
class CBucket final : public CBucketBase {
    static_assert(CellSize >= sizeof(void*), "a free cell holds the next pointer");
    static_assert(BlockSize / CellSize >= 2, "a block holds at least one cell");

public:
    void Init() override
    {
        m_blocks = nullptr;
        m_freeList = nullptr;
        m_used = 0;
        m_free = 0;
        m_freshTop = nullptr;
        m_freshLeft = 0;
    }

    void ValidateFreeList() override { Bucket_Validate(m_blocks, m_freeList, BlockSize); }

    uint32_t GetElementSize() override { return CellSize; }

    bool Free(void* p) override
    {
        if (!Registered && !Bucket_Holds(m_blocks, BlockSize, p)) return false;
        std::memcpy(p, &m_freeList, sizeof(void*));
        m_freeList = p;
        --m_used;
        ++m_free;
        return true;
    }

    // Free for a cell the caller knows this pool handed out: no search of
    // the blocks.
    void FreeOwnCell(void* p)
    {
        std::memcpy(p, &m_freeList, sizeof(void*));
        m_freeList = p;
        --m_used;
        ++m_free;
    }

    // Pops a freed cell, else takes a fresh one (making a block first when
    // none is left); null only when the system has no memory for a new block.
    void* Alloc(bool clear)
    {
        void* cell = m_freeList;
        if (cell != nullptr) {
            std::memcpy(&m_freeList, cell, sizeof(void*));
        } else {
            if (m_freshLeft == 0 && !Bucket_MakeBlock(this, CellSize, BlockSize, Registered, &m_blocks, &m_freshTop,
                                                      &m_freshLeft, &m_free))
                return nullptr;
            cell = Bucket_TakeFresh(CellSize, &m_freshTop, &m_freshLeft);
        }
        ++m_used;
        --m_free;
        if (clear) std::memset(cell, 0, CellSize);
        return cell;
    }

    int32_t UsedCount() const { return m_used; }
    int32_t FreeCount() const { return m_free; }
    const CBucketBlockHeader* Blocks() const { return m_blocks; }

    CBucketBlockHeader* m_blocks = nullptr;
    void* m_freeList = nullptr;  // freed cells, taken before fresh ones
    int32_t m_used = 0;
    int32_t m_free = 0;  // freed and fresh cells
    uint8_t* m_freshTop = nullptr;
    int32_t m_freshLeft = 0;
};
