// Chained hash table from a 32-bit key that its users compute to a pointer to
// a value object. The bucket count is fixed at construction (bucket = key AND
// (count - 1)); insertion appends to the bucket's tail without a duplicate
// check; each removal says what happens to the removed value object.
//
// The buckets decide the iteration order that users see, so they never grow.
// A table of a few entries has no bucket array yet: its nodes form one chain
// in the order they came, and iteration picks them in bucket order from it,
// so that the many small tables (a map per object of a decoded document)
// cost a few hundred bytes, not the bucket array's kilobytes.
// Lookups do not walk them once the table holds more entries than buckets: a
// key index beside them (open addressing, each slot holding a node and its
// key, doubled as the table fills) finds the nodes of a key, oldest first, in
// constant time and reads a node only when its whole key matches. A large
// index is seldom in the cache, so two things keep inserts of new keys off
// it: a small filter that tells most absent keys apart without reading the
// index, and a short queue of inserted slots that go into the index together,
// their memory fetched all at once instead of one wait per insert.
//
// The table owns its nodes: they are cut from blocks it takes a few at a time
// (each a run of equal-sized nodes), reused once removed, and the blocks go
// back together when the table is cleared or dropped.
#pragma once
#include <cstdint>

#include "foundation/memory_manager.h"

// What a removal does with the value object of a removed node.
enum CHashDispose : int {
    CHASH_KEEP = 0,          // nothing: the value belongs to someone else
    CHASH_DELETE = 1,        // destroy and delete (when not null)
    CHASH_FREE = 2,          // give the memory back without running the destructor
    CHASH_DESTROY_FREE = 3,  // run the destructor, then give the memory back
};

struct CHashNode {
    CHashNode* m_pPrev;
    CHashNode* m_pNext;
    int32_t m_key;
    uint32_t m_id;  // the node's place among its table's node blocks
    void* m_pValue;
};

// A key index slot, eight bytes: the key and the node's id plus one; empty
// while that is 0.
struct CHashSlot {
    int32_t key;
    uint32_t ref;
};

// The header in front of a block of nodes.
struct CHashNodeBlock {
    uint32_t handedOut;  // nodes cut from the block so far, from its start
    uint32_t capacity;
    uint64_t reserved;   // keeps the nodes 16-byte aligned
};

struct CHashBucket {
    CHashNode* m_pFirst;
    CHashNode* m_pLast;
};

// The type-independent part; CHash<T> adds typed access and disposal.
class CHashBase {
public:
    using DisposeFn = void (*)(void* value, int mode);

    // nodeSize: the size of every node block the table hands out (at least
    // sizeof(CHashNode)); users that keep their data beside the node ask for
    // more.
    explicit CHashBase(int32_t bucketCount, uint32_t nodeSize = sizeof(CHashNode));
    // Frees the nodes still held (their values are left alone) and the buckets.
    ~CHashBase();
    CHashBase(const CHashBase&) = delete;
    CHashBase& operator=(const CHashBase&) = delete;

    int32_t m_mask;
    int32_t m_count;
    // Counts every insert, removal and clear.
    uint64_t m_changes = 0;

    int32_t BucketCount() const { return m_mask + 1; }

    // Iteration: buckets in increasing order, each from first to last.
    CHashNode* First() const;
    CHashNode* Next(const CHashNode* node) const;
    // The same backwards.
    CHashNode* Last() const;
    CHashNode* Previous(const CHashNode* node) const;

    // Calls fn on every node, in no order that callers may rely on (the
    // order of memory, which reads a large table fastest); fn must neither
    // insert nor remove.
    template <typename Fn>
    void ForEachUnordered(Fn fn) const
    {
        for (uint32_t b = 0; b < m_blockCount; ++b) {
            const CHashNodeBlock* block = m_pBlocks[b];
            uint8_t* cell = reinterpret_cast<uint8_t*>(const_cast<CHashNodeBlock*>(block) + 1);
            for (uint32_t i = 0; i < block->handedOut; ++i, cell += m_nodeSize) {
                auto* node = reinterpret_cast<CHashNode*>(cell);
                if (!IsFreeNode(node)) fn(node);
            }
        }
    }

    // The first node holding the key, oldest first, for which pred(node) is
    // true; the index's slots tell most other keys apart without reading
    // their nodes.
    template <typename Pred>
    CHashNode* FindWithKey(int32_t key, Pred pred) const
    {
        if (m_pIndex == nullptr) {
            for (CHashNode* node = ChainOf(key).m_pFirst; node != nullptr; node = node->m_pNext)
                if (node->m_key == key && pred(node)) return node;
            return nullptr;
        }
        if (!FilterMayHold(key)) return nullptr;
        for (uint32_t i = IndexSlot(key);; i = (i + 1) & m_indexMask) {
            const CHashSlot slot = m_pIndex[i];
            if (slot.ref == 0) break;
            if (slot.key == key) {
                CHashNode* node = NodeOf(slot.ref);
                if (pred(node)) return node;
            }
        }
        // The queued slots are younger than every slot in the index.
        const CHashSlot* queued = Queued();
        for (uint32_t q = 0; q < m_queuedCount; ++q) {
            if (queued[q].key != key) continue;
            CHashNode* node = NodeOf(queued[q].ref);
            if (pred(node)) return node;
        }
        return nullptr;
    }

    // Starts fetching the memory that a look-up of the key reads, for callers
    // with other work to do before the look-up: the filter, and the index
    // slot that the look-up or the key's insert reads next.
    void PrefetchKey(int32_t key) const
    {
        if (m_pIndex == nullptr) return;
        __builtin_prefetch(&Filter()[FilterWord(key)]);
        __builtin_prefetch(&m_pIndex[IndexSlot(key)]);
    }

    // The nodes holding a key, oldest first: FirstWithKey, then NextWithKey
    // of the last one given, until null.
    CHashNode* FirstWithKey(int32_t key) const;
    CHashNode* NextWithKey(const CHashNode* node) const;
    // Unlinks the node and frees it; its value is left alone.
    void Remove(CHashNode* node);
    // A block of the table's node size for InsertNode, uninitialised; null
    // when there is no memory. Give it to InsertNode or back to FreeNode.
    CHashNode* NewNode();
    void FreeNode(CHashNode* node);
    // Links a node from NewNode; the table takes the block back when the
    // node goes.
    void InsertNode(CHashNode* node, int32_t key, void* value);

protected:
    // Null while the table is small (kSmallTableCount): the nodes are then
    // all on m_small, oldest first.
    CHashBucket* m_pBuckets = nullptr;
    // Every bucket below the first mark, and above the last, is empty: a
    // loop that takes the first (or last) entry while any is left scans the
    // empty buckets once, not at every call.
    mutable int32_t m_firstFilled = 0;
    mutable int32_t m_lastFilled = 0;
    void NoteFilled(int32_t bucket)
    {
        if (bucket < m_firstFilled) m_firstFilled = bucket;
        if (bucket > m_lastFilled) m_lastFilled = bucket;
    }
    mutable CHashBucket m_small = {nullptr, nullptr};
    // The chain that holds the key's nodes.
    CHashBucket& ChainOf(int32_t key) const { return m_pBuckets != nullptr ? m_pBuckets[key & m_mask] : m_small; }
    // Small-table iteration: the node after `node` (or the first, for null)
    // in bucket order, and the one before it (or the last).
    CHashNode* SmallNext(const CHashNode* node) const;
    CHashNode* SmallPrevious(const CHashNode* node) const;
    // Moves the small table's nodes into a bucket array; false, nothing
    // changed, without the memory for it.
    bool MakeBuckets();

    // The key index: null while the buckets alone keep chains short. Its
    // slots hold at most three quarters of its capacity, so every probe
    // reaches an empty slot; the nodes of one key lie along their probe run
    // oldest first.
    CHashSlot* m_pIndex = nullptr;
    uint32_t m_indexMask = 0;
    uint32_t m_indexShift = 0;  // a key's first slot: mixed key >> shift

    uint32_t IndexSlot(int32_t key) const { return (static_cast<uint32_t>(key) * 0x9E3779B1u) >> m_indexShift; }
    uint32_t IndexCapacity() const { return m_pIndex != nullptr ? m_indexMask + 1 : 0; }
    bool BuildIndex(uint32_t capacity);
    void RefillDoubled(CHashSlot* index) const;
    static void IndexAppend(CHashSlot* index, uint32_t mask, uint32_t shift, CHashSlot slot);

    // Slots of inserted nodes not yet in the index, oldest first; they follow
    // the index's slots in its block. The filter comes after them: four bits
    // an index slot, in words chosen like the index's slots (the high bits of
    // the mixed key), with two bits of each key set in its word. A key with
    // either bit clear is not in the table; removals leave their bits, which
    // only makes the filter answer "maybe" more often until the next doubling.
    static constexpr uint32_t kQueuedSlots = 32;
    uint32_t m_queuedCount = 0;
    CHashSlot* Queued() const { return m_pIndex + m_indexMask + 1; }
    uint64_t* Filter() const { return reinterpret_cast<uint64_t*>(Queued() + kQueuedSlots); }
    static uint64_t IndexBlockBytes(uint32_t capacity)
    {
        return sizeof(CHashSlot) * (uint64_t{capacity} + kQueuedSlots) + FilterBytes(capacity);
    }
    static uint64_t FilterBytes(uint32_t capacity) { return uint64_t{capacity} / 2; }
    // indexShift: that of the index the filter belongs to.
    static uint32_t FilterWord(int32_t key, uint32_t indexShift) { return (static_cast<uint32_t>(key) * 0x9E3779B1u) >> (indexShift + 4); }
    uint32_t FilterWord(int32_t key) const { return FilterWord(key, m_indexShift); }
    static uint64_t FilterBits(int32_t key)
    {
        const uint32_t mixed = static_cast<uint32_t>(key) * 0x85EBCA6Bu;
        return (uint64_t{1} << (mixed >> 26)) | (uint64_t{1} << ((mixed >> 20) & 63));
    }
    static void FilterAdd(uint64_t* filter, uint32_t indexShift, int32_t key) { filter[FilterWord(key, indexShift)] |= FilterBits(key); }
    bool FilterMayHold(int32_t key) const
    {
        const uint64_t bits = FilterBits(key);
        return (Filter()[FilterWord(key)] & bits) == bits;
    }
    // Puts the queued slots into the index, their memory fetched together.
    void FlushQueued();
    // Removals since the filter was last made from the index's keys: a table
    // whose keys come and go without it growing has the filter made afresh
    // once they pass a quarter of the index's slots, before stale bits leave
    // it answering "maybe" to every key.
    uint32_t m_removedSinceFilter = 0;
    void RebuildFilter();
    void IndexUnlink(CHashNode* node);
    uint32_t IndexFind(const CHashNode* node) const;
    void FreeIndex();

    // Node blocks in the order they were made; a node's id is its block's
    // place << kIdShift, plus its own place in the block. A removed node
    // waits on the free list, marked by pointing m_pPrev at itself.
    static constexpr uint32_t kIdShift = 17;
    CHashNodeBlock** m_pBlocks = nullptr;
    uint32_t m_blockCount = 0;
    uint32_t m_blockRoom = 0;
    CHashNode* m_pFreeNodes = nullptr;
    uint32_t m_nodeSize;
    CHashNode* NodeOf(uint32_t ref) const
    {
        const uint32_t id = ref - 1;
        auto* cells = reinterpret_cast<uint8_t*>(m_pBlocks[id >> kIdShift] + 1);
        return reinterpret_cast<CHashNode*>(cells + static_cast<size_t>(id & ((1u << kIdShift) - 1)) * m_nodeSize);
    }
    static bool IsFreeNode(const CHashNode* node) { return node->m_pPrev == node; }
    void FreeBlocks();

    void InsertValue(int32_t key, void* value);
    void* FindValue(int32_t key) const;
    bool DeleteKey(int32_t key, int mode, DisposeFn dispose);
    // Removes the node of that key holding that value, whichever of the
    // key's nodes it is (the value is left alone); false when there is none.
    bool DeleteEntry(int32_t key, const void* value);
    bool HoldsEntry(int32_t key, const void* value) const;
    // The node of that key holding that value, or null.
    CHashNode* EntryNode(int32_t key, const void* value) const;
    void ClearAll(int mode, DisposeFn dispose);
};

template <typename T>
class CHash : public CHashBase {
public:
    CHash() : CHashBase(256) {}
    explicit CHash(int32_t bucketCount, uint32_t nodeSize = sizeof(CHashNode)) : CHashBase(bucketCount, nodeSize) {}

    void Insert(int32_t key, T* value) { InsertValue(key, value); }
    T* Find(int32_t key) const { return static_cast<T*>(FindValue(key)); }
    bool Delete(int32_t key, int mode) { return DeleteKey(key, mode, &Dispose); }
    bool Forget(int32_t key, const T* value) { return DeleteEntry(key, value); }
    bool Holds(int32_t key, const T* value) const { return HoldsEntry(key, value); }
    void Clear(int mode) { ClearAll(mode, &Dispose); }

    static T* ValueOf(const CHashNode* node) { return static_cast<T*>(node->m_pValue); }

private:
    static void Dispose(void* value, int mode)
    {
        T* v = static_cast<T*>(value);
        switch (mode) {
        case CHASH_DELETE:
            delete v;
            break;
        case CHASH_FREE:
            MM_FREE(v);
            break;
        case CHASH_DESTROY_FREE:
            if (v != nullptr) {
                v->~T();
                MM_FREE(v);
            }
            break;
        default:
            break;
        }
    }
};
