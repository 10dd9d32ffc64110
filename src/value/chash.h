// Chained hash table from a 32-bit key that its users compute to a pointer to
// a value object. The bucket count is fixed at construction (bucket = key AND
// (count - 1)); insertion appends to the bucket's tail without a duplicate
// check; each removal says what happens to the removed value object.
//
// The buckets decide the iteration order that users see, so they never grow.
// Lookups do not walk them once the table holds more entries than buckets: a
// key index beside them (chains by a mix of the whole key, doubled as the
// table fills) finds the nodes of a key, oldest first, in constant time.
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
    void* m_pValue;
    CHashNode* m_pKeyNext;  // the next node of the key index's chain
};

struct CHashBucket {
    CHashNode* m_pFirst;
    CHashNode* m_pLast;
};

// The type-independent part; CHash<T> adds typed access and disposal.
class CHashBase {
public:
    using DisposeFn = void (*)(void* value, int mode);

    explicit CHashBase(int32_t bucketCount);
    // Frees the nodes still held (their values are left alone) and the buckets.
    ~CHashBase();
    CHashBase(const CHashBase&) = delete;
    CHashBase& operator=(const CHashBase&) = delete;

    CHashBucket* m_pBuckets;
    int32_t m_mask;
    int32_t m_count;

    CHashBucket& BucketOf(int32_t key) const { return m_pBuckets[key & m_mask]; }
    int32_t BucketCount() const { return m_mask + 1; }

    // Iteration: buckets in increasing order, each from first to last.
    CHashNode* First() const;
    CHashNode* Next(const CHashNode* node) const;

    // Calls fn on every node, in no order that callers may rely on; fn may
    // free the node it is given only when the table is being dropped. The
    // buckets of a group are walked a node at a time in turn: their chains
    // are independent, so the memory reads of scattered nodes overlap instead
    // of waiting on one another, as they do in First/Next.
    template <typename Fn>
    void ForEachUnordered(Fn fn) const
    {
        constexpr int32_t kGroup = 16;
        CHashNode* cursor[kGroup];
        for (int32_t first = 0; first <= m_mask; first += kGroup) {
            const int32_t n = m_mask + 1 - first < kGroup ? m_mask + 1 - first : kGroup;
            int32_t live = 0;
            for (int32_t i = 0; i < n; ++i) {
                cursor[i] = m_pBuckets[first + i].m_pLast;
                if (cursor[i] != nullptr) ++live;
            }
            while (live > 0) {
                for (int32_t i = 0; i < n; ++i) {
                    CHashNode* node = cursor[i];
                    if (node == nullptr) continue;
                    cursor[i] = node->m_pPrev;  // read before fn, which may free the node
                    if (cursor[i] == nullptr) --live;
                    fn(node);
                }
            }
        }
    }

    // The nodes holding a key, oldest first: FirstWithKey, then NextWithKey
    // of the last one given, until null.
    CHashNode* FirstWithKey(int32_t key) const;
    CHashNode* NextWithKey(const CHashNode* node) const;
    // Unlinks the node and frees it; its value is left alone.
    void Remove(CHashNode* node);
    // Links a node that the caller allocated with MM_ALLOC, at least
    // sizeof(CHashNode) and possibly with the value in the same block; the
    // table frees the whole block with MM_FREE when the node goes.
    void InsertNode(CHashNode* node, int32_t key, void* value);

protected:
    // The key index: null while the buckets alone keep chains short.
    CHashNode** m_pIndex = nullptr;
    uint32_t m_indexShift = 0;  // a key's index chain: mixed key >> shift

    uint32_t IndexSlot(int32_t key) const { return (static_cast<uint32_t>(key) * 0x9E3779B1u) >> m_indexShift; }
    uint32_t IndexCapacity() const { return m_pIndex != nullptr ? 1u << (32 - m_indexShift) : 0; }
    bool RebuildIndex(uint32_t capacity);
    void IndexAppend(CHashNode* node);
    void IndexUnlink(CHashNode* node);
    void FreeIndex();

    void InsertValue(int32_t key, void* value);
    void* FindValue(int32_t key) const;
    bool DeleteKey(int32_t key, int mode, DisposeFn dispose);
    // Removes the node of that key holding that value (the value is left
    // alone); false when there is none.
    bool DeleteEntry(int32_t key, const void* value);
    void ClearAll(int mode, DisposeFn dispose);
};

template <typename T>
class CHash : public CHashBase {
public:
    CHash() : CHashBase(256) {}
    explicit CHash(int32_t bucketCount) : CHashBase(bucketCount) {}

    void Insert(int32_t key, T* value) { InsertValue(key, value); }
    T* Find(int32_t key) const { return static_cast<T*>(FindValue(key)); }
    bool Delete(int32_t key, int mode) { return DeleteKey(key, mode, &Dispose); }
    bool Forget(int32_t key, const T* value) { return DeleteEntry(key, value); }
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
