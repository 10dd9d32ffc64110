#include "value/chash.h"

#include <algorithm>
#include <cstring>

namespace {

// Tables this small are walked: an index would cost more than it saves.
constexpr int32_t kSmallestIndexedCount = 16;
// Tables of at most this many entries keep no bucket array.
constexpr int32_t kSmallTableCount = 8;
static_assert(kSmallTableCount < kSmallestIndexedCount, "a table has its buckets before its index");
constexpr uint32_t kFirstIndexCapacity = 64;
// Node blocks start small, for the many tables that hold a few entries, and
// double up to the size the memory manager keeps a pool of, so that tables
// made and dropped again and again reuse the same memory. Past 4 MB of those
// the blocks are large enough for the memory manager to back them with huge
// pages: a table of a million entries then costs tens of page faults, not
// tens of thousands.
constexpr uint32_t kFirstBlockBytes = 256;
constexpr uint32_t kPooledBlockBytes = 16384;
constexpr uint32_t kPooledBlocks = 256 + 6;  // the 6 smaller ones first
constexpr uint32_t kLargestBlockBytes = kMemoryManagerHugeBlockBytes;
constexpr size_t kNodeFetchAheadBytes = 512;
static_assert((kLargestBlockBytes - sizeof(CHashNodeBlock)) / sizeof(CHashNode) < (1u << 17), "node ids fit a block");

void Unlink(CHashBucket& bucket, CHashNode* node)
{
    if (node->m_pPrev != nullptr)
        node->m_pPrev->m_pNext = node->m_pNext;
    else
        bucket.m_pFirst = node->m_pNext;
    if (node->m_pNext != nullptr)
        node->m_pNext->m_pPrev = node->m_pPrev;
    else
        bucket.m_pLast = node->m_pPrev;
}

void Append(CHashBucket& bucket, CHashNode* node)
{
    node->m_pNext = nullptr;
    node->m_pPrev = bucket.m_pLast;
    if (bucket.m_pLast != nullptr)
        bucket.m_pLast->m_pNext = node;
    else
        bucket.m_pFirst = node;
    bucket.m_pLast = node;
}

uint32_t ShiftFor(uint32_t capacity)
{
    uint32_t bits = 0;
    while ((1u << bits) < capacity) ++bits;
    return 32 - bits;
}

// More than three quarters full.
bool Crowded(uint32_t count, uint32_t capacity) { return static_cast<uint64_t>(count) * 4 > static_cast<uint64_t>(capacity) * 3; }

}  // namespace

CHashBase::CHashBase(int32_t bucketCount, uint32_t nodeSize)
{
    // A table needs at least one bucket; the count is otherwise used as given,
    // so a count that is not a power of two leaves some buckets unreachable.
    if (bucketCount < 1) bucketCount = 1;
    m_mask = bucketCount - 1;
    m_count = 0;
    if (nodeSize < sizeof(CHashNode)) nodeSize = sizeof(CHashNode);
    m_nodeSize = (nodeSize + 7u) & ~7u;
}

CHashBase::~CHashBase()
{
    ClearAll(CHASH_KEEP, nullptr);
    MM_FREE(m_pBuckets);
}

CHashNode* CHashBase::NewNode()
{
    if (CHashNode* node = m_pFreeNodes) {
        m_pFreeNodes = node->m_pNext;
        return node;
    }
    CHashNodeBlock* block = m_blockCount > 0 ? m_pBlocks[m_blockCount - 1] : nullptr;
    if (block == nullptr || block->handedOut == block->capacity) {
        // Ids run out after 2^15 blocks, far beyond any memory there is.
        if (m_blockCount == (1u << (32 - kIdShift))) return nullptr;
        if (m_blockCount == m_blockRoom) {
            const uint32_t room = m_blockRoom > 0 ? m_blockRoom * 2 : 8;
            auto* grown = static_cast<CHashNodeBlock**>(MM_ALLOC(sizeof(CHashNodeBlock*) * room));
            if (grown == nullptr) return nullptr;
            for (uint32_t b = 0; b < m_blockCount; ++b) grown[b] = m_pBlocks[b];
            MM_FREE(m_pBlocks);
            m_pBlocks = grown;
            m_blockRoom = room;
        }
        uint32_t bytes = m_blockCount < 6               ? kFirstBlockBytes << m_blockCount
                         : m_blockCount < kPooledBlocks ? kPooledBlockBytes
                                                        : kLargestBlockBytes;
        if (bytes < sizeof(CHashNodeBlock) + m_nodeSize) bytes = sizeof(CHashNodeBlock) + m_nodeSize;
        block = static_cast<CHashNodeBlock*>(MM_ALLOC(bytes));
        if (block == nullptr) return nullptr;
        block->handedOut = 0;
        uint32_t capacity = static_cast<uint32_t>((bytes - sizeof(CHashNodeBlock)) / m_nodeSize);
        if (capacity >= (1u << kIdShift)) capacity = (1u << kIdShift) - 1;  // the last id + 1 fits 32 bits
        block->capacity = capacity;
        m_pBlocks[m_blockCount++] = block;
    }
    auto* cells = reinterpret_cast<uint8_t*>(block + 1);
    const uint32_t place = block->handedOut++;
    auto* node = reinterpret_cast<CHashNode*>(cells + static_cast<size_t>(place) * m_nodeSize);
    // A table that grows writes its nodes into memory no one has touched for
    // long: fetching the cell a few nodes on now means the node written then
    // is in the cache, instead of every insert waiting for its line.
    const size_t ahead = static_cast<size_t>(place) * m_nodeSize + kNodeFetchAheadBytes;
    if (ahead < static_cast<size_t>(block->capacity) * m_nodeSize) __builtin_prefetch(cells + ahead, 1);
    node->m_id = ((m_blockCount - 1) << kIdShift) | place;
    return node;
}

// The node keeps its id for the next NewNode that takes it.
void CHashBase::FreeNode(CHashNode* node)
{
    node->m_pPrev = node;
    node->m_pNext = m_pFreeNodes;
    m_pFreeNodes = node;
}

void CHashBase::FreeBlocks()
{
    for (uint32_t b = 0; b < m_blockCount; ++b) MM_FREE(m_pBlocks[b]);
    MM_FREE(m_pBlocks);
    m_pBlocks = nullptr;
    m_pFreeNodes = nullptr;
    m_blockCount = 0;
    m_blockRoom = 0;
}

void CHashBase::FreeIndex()
{
    MM_FREE(m_pIndex);
    m_pIndex = nullptr;
    m_indexMask = 0;
    m_indexShift = 0;
    m_queuedCount = 0;
}

// All the slots' memory is asked for first, so the waits for it overlap
// instead of following one another.
void CHashBase::FlushQueued()
{
    const CHashSlot* queued = Queued();
    for (uint32_t q = 0; q < m_queuedCount; ++q) __builtin_prefetch(&m_pIndex[IndexSlot(queued[q].key)], 1);
    for (uint32_t q = 0; q < m_queuedCount; ++q) IndexAppend(m_pIndex, m_indexMask, m_indexShift, queued[q]);
    m_queuedCount = 0;
}

// The queue is empty: every key is in the index.
void CHashBase::RebuildFilter()
{
    uint64_t* filter = Filter();
    std::memset(static_cast<void*>(filter), 0, FilterBytes(IndexCapacity()));
    for (uint32_t i = 0; i <= m_indexMask; ++i)
        if (m_pIndex[i].ref != 0) FilterAdd(filter, m_indexShift, m_pIndex[i].key);
    m_removedSinceFilter = 0;
}

// The node goes into the first empty slot of its key's probe run: after the
// nodes of that key already there, so they stay oldest first.
void CHashBase::IndexAppend(CHashSlot* index, uint32_t mask, uint32_t shift, CHashSlot slot)
{
    uint32_t i = (static_cast<uint32_t>(slot.key) * 0x9E3779B1u) >> shift;
    while (index[i].ref != 0) i = (i + 1) & mask;
    index[i] = slot;
}

// A fresh index of `capacity` slots. The first one is filled from the
// buckets, whose chains hold the nodes of a key oldest first; a doubled one
// from the old index alone, without reading a node: its slots are taken from
// the start of a probe run onwards, so each key's nodes arrive in their order.
bool CHashBase::BuildIndex(uint32_t capacity)
{
    const bool doubling = m_pIndex != nullptr && capacity == IndexCapacity() * 2;
    const uint64_t bytes = IndexBlockBytes(capacity);
    auto* index = static_cast<CHashSlot*>(doubling ? MM_ALLOC(bytes) : MM_ALLOC_CLEAR(bytes));
    if (index == nullptr) return false;
    const uint32_t mask = capacity - 1;
    const uint32_t shift = ShiftFor(capacity);
    auto* filter = reinterpret_cast<uint64_t*>(index + capacity + kQueuedSlots);
    if (doubling) {
        // Queued slots are the youngest: in the old index they come after
        // their keys' older nodes and are carried over in that order.
        FlushQueued();
        std::memset(static_cast<void*>(filter), 0, FilterBytes(capacity));
        RefillDoubled(index);
        MM_FREE(m_pIndex);
    } else {
        for (int32_t b = 0; b <= m_mask; ++b)
            for (CHashNode* node = m_pBuckets[b].m_pFirst; node != nullptr; node = node->m_pNext) {
                IndexAppend(index, mask, shift, CHashSlot{node->m_key, node->m_id + 1});
                FilterAdd(filter, shift, node->m_key);
            }
        MM_FREE(m_pIndex);
        m_queuedCount = 0;  // the buckets held every node
    }
    m_pIndex = index;
    m_indexMask = mask;
    m_indexShift = shift;
    m_removedSinceFilter = 0;
    return true;
}

// Fills an uncleared index of twice the capacity from this one. A key's first
// slot there is twice its old one or one more, so the slots walked so far,
// from an empty one up to old place p, all lie below new place 2p + 2
// (places counted on past the end, from twice the empty one's successor):
// the new index is cleared just ahead of the walk, a few pages at a time,
// and each slot lands in memory cleared a moment before instead of in a
// whole cleared index long gone from the cache.
void CHashBase::RefillDoubled(CHashSlot* index) const
{
    constexpr uint64_t kClearAhead = 1024;  // slots
    const uint32_t oldMask = m_indexMask;
    const uint64_t capacity = (uint64_t{oldMask} + 1) * 2;
    const uint32_t mask = static_cast<uint32_t>(capacity - 1);
    const uint32_t shift = m_indexShift - 1;
    auto* filter = reinterpret_cast<uint64_t*>(index + capacity + kQueuedSlots);
    uint32_t start = 0;
    while (m_pIndex[start].ref != 0) ++start;  // never full, so this ends
    const uint64_t first = 2 * (uint64_t{start} + 1);
    const uint64_t end = first + capacity;
    uint64_t cleared = first;
    auto clearTo = [index, mask, &cleared](uint64_t to) {
        while (cleared < to) {
            // One run of memory at a time: the places wrap round the end.
            const uint64_t at = cleared & mask;
            const uint64_t run = std::min(to - cleared, uint64_t{mask} + 1 - at);
            std::memset(static_cast<void*>(index + at), 0, run * sizeof(CHashSlot));
            cleared += run;
        }
    };
    for (uint64_t at = uint64_t{start} + 1; at <= uint64_t{start} + oldMask; ++at) {
        const CHashSlot slot = m_pIndex[at & oldMask];
        if (slot.ref == 0) continue;
        if (2 * at + 2 > cleared) clearTo(std::min(end, std::max(2 * at + 2, cleared + kClearAhead)));
        IndexAppend(index, mask, shift, slot);
        FilterAdd(filter, shift, slot.key);
    }
    clearTo(end);
}

uint32_t CHashBase::IndexFind(const CHashNode* node) const
{
    const uint32_t ref = node->m_id + 1;
    uint32_t i = IndexSlot(node->m_key);
    while (m_pIndex[i].ref != ref) i = (i + 1) & m_indexMask;
    return i;
}

// Backward-shift removal: the later slots of the probe run move up into the
// hole when their first slot allows, which keeps every probe run unbroken
// and the nodes of a key in their order.
void CHashBase::IndexUnlink(CHashNode* node)
{
    uint32_t hole = IndexFind(node);
    for (uint32_t j = (hole + 1) & m_indexMask; m_pIndex[j].ref != 0; j = (j + 1) & m_indexMask) {
        const uint32_t home = IndexSlot(m_pIndex[j].key);
        if (((j - home) & m_indexMask) >= ((j - hole) & m_indexMask)) {
            m_pIndex[hole] = m_pIndex[j];
            hole = j;
        }
    }
    m_pIndex[hole] = CHashSlot{0, 0};
}

void CHashBase::InsertValue(int32_t key, void* value)
{
    CHashNode* node = NewNode();
    // Without memory for a node the table stays as it was.
    if (node != nullptr) InsertNode(node, key, value);
}

bool CHashBase::MakeBuckets()
{
    auto* buckets = static_cast<CHashBucket*>(MM_ALLOC_CLEAR(sizeof(CHashBucket) * (uint64_t{uint32_t(m_mask)} + 1)));
    if (buckets == nullptr) return false;
    // (oldest first, so each bucket's chain keeps the order they came in)
    CHashNode* node = m_small.m_pFirst;
    m_small = CHashBucket{nullptr, nullptr};
    m_pBuckets = buckets;
    m_firstFilled = 0;
    m_lastFilled = m_mask;
    while (node != nullptr) {
        CHashNode* const next = node->m_pNext;
        Append(m_pBuckets[node->m_key & m_mask], node);
        node = next;
    }
    return true;
}

void CHashBase::InsertNode(CHashNode* node, int32_t key, void* value)
{
    node->m_key = key;
    node->m_pValue = value;
    // (without the memory for buckets a table stays small, only slower)
    if (m_pBuckets == nullptr && m_count >= kSmallTableCount) MakeBuckets();
    Append(ChainOf(key), node);
    if (m_pBuckets != nullptr) NoteFilled(key & m_mask);
    ++m_count;
    ++m_changes;
    const uint32_t count = static_cast<uint32_t>(m_count);
    if (m_pIndex == nullptr) {
        if (m_count <= kSmallestIndexedCount || m_count <= BucketCount() || m_pBuckets == nullptr) return;
        uint32_t capacity = kFirstIndexCapacity;
        while (Crowded(count, capacity)) capacity *= 2;
        BuildIndex(capacity);  // the new node included; the buckets serve until there is memory for it
        return;
    }
    if (Crowded(count, IndexCapacity())) {
        // Without the memory for a bigger index a nearly full one is let go
        // (the buckets still find everything, only more slowly): a probe run
        // must always end at an empty slot.
        if (!BuildIndex(IndexCapacity() * 2) && uint64_t{count} * 8 > uint64_t{IndexCapacity()} * 7) {
            FreeIndex();
            return;
        }
    }
    FilterAdd(Filter(), m_indexShift, key);
    Queued()[m_queuedCount++] = CHashSlot{key, node->m_id + 1};
    if (m_queuedCount == kQueuedSlots) FlushQueued();
}

CHashNode* CHashBase::FirstWithKey(int32_t key) const
{
    return FindWithKey(key, [](const CHashNode*) { return true; });
}

CHashNode* CHashBase::NextWithKey(const CHashNode* node) const
{
    const int32_t key = node->m_key;
    if (m_pIndex == nullptr) {
        CHashNode* next = node->m_pNext;
        while (next != nullptr && next->m_key != key) next = next->m_pNext;
        return next;
    }
    // A queued node's younger namesakes are queued after it; an indexed
    // one's follow along its probe run, then come the queued ones.
    const CHashSlot* queued = Queued();
    const uint32_t ref = node->m_id + 1;
    uint32_t q = 0;
    while (q < m_queuedCount && queued[q].ref != ref) ++q;
    if (q < m_queuedCount) {
        ++q;
    } else {
        for (uint32_t i = (IndexFind(node) + 1) & m_indexMask; m_pIndex[i].ref != 0; i = (i + 1) & m_indexMask)
            if (m_pIndex[i].key == key) return NodeOf(m_pIndex[i].ref);
        q = 0;
    }
    for (; q < m_queuedCount; ++q)
        if (queued[q].key == key) return NodeOf(queued[q].ref);
    return nullptr;
}

void CHashBase::Remove(CHashNode* node)
{
    Unlink(ChainOf(node->m_key), node);
    ++m_changes;
    if (m_pIndex != nullptr) {
        FlushQueued();
        IndexUnlink(node);
        if (++m_removedSinceFilter > IndexCapacity() / 4) RebuildFilter();
    }
    FreeNode(node);
    --m_count;
}

void* CHashBase::FindValue(int32_t key) const
{
    CHashNode* node = FirstWithKey(key);
    return node != nullptr ? node->m_pValue : nullptr;
}

CHashNode* CHashBase::EntryNode(int32_t key, const void* value) const
{
    // Not only the oldest node of the key: a value under a key held twice
    // that stayed behind would be named after it is gone.
    for (CHashNode* node = FirstWithKey(key); node != nullptr; node = NextWithKey(node))
        if (node->m_pValue == value) return node;
    return nullptr;
}

bool CHashBase::DeleteEntry(int32_t key, const void* value)
{
    CHashNode* node = EntryNode(key, value);
    if (node == nullptr) return false;
    Remove(node);
    return true;
}

bool CHashBase::HoldsEntry(int32_t key, const void* value) const { return EntryNode(key, value) != nullptr; }

bool CHashBase::DeleteKey(int32_t key, int mode, DisposeFn dispose)
{
    CHashNode* node = FirstWithKey(key);
    if (node == nullptr) return false;
    void* value = node->m_pValue;
    Remove(node);
    if (dispose != nullptr) dispose(value, mode);
    return true;
}

void CHashBase::ClearAll(int mode, DisposeFn dispose)
{
    // The index goes first: disposing of a value may reach this table again.
    FreeIndex();
    ++m_changes;
    if (dispose == nullptr || mode == CHASH_KEEP) {
        // Nothing but memory goes: the node blocks whole, no node read.
        FreeBlocks();
        if (m_pBuckets != nullptr)
            for (int32_t b = 0; b <= m_mask; ++b) m_pBuckets[b] = CHashBucket{nullptr, nullptr};
        m_small = CHashBucket{nullptr, nullptr};
        m_count = 0;
        return;
    }
    // From the last bucket down, each from its first node.
    const auto disposeChain = [this, mode, dispose](CHashNode* node) {
        while (node != nullptr) {
            CHashNode* next = node->m_pNext;
            dispose(node->m_pValue, mode);
            FreeNode(node);
            --m_count;
            node = next;
        }
    };
    if (m_pBuckets == nullptr) {
        // The oldest node of the last bucket each time, from the chain as it
        // was: entries a disposal adds go on a fresh one.
        CHashBucket rest = m_small;
        m_small = CHashBucket{nullptr, nullptr};
        while (rest.m_pFirst != nullptr) {
            CHashNode* pick = rest.m_pFirst;
            for (CHashNode* n = pick->m_pNext; n != nullptr; n = n->m_pNext)
                if ((n->m_key & m_mask) > (pick->m_key & m_mask)) pick = n;
            Unlink(rest, pick);
            pick->m_pNext = nullptr;
            disposeChain(pick);
        }
    } else {
        for (int32_t b = m_mask; b >= 0; --b) {
            CHashBucket& bucket = m_pBuckets[b];
            CHashNode* node = bucket.m_pFirst;
            bucket.m_pFirst = nullptr;
            bucket.m_pLast = nullptr;
            disposeChain(node);
        }
    }
    // A disposal may have added entries again; their nodes must stay.
    if (m_count == 0) FreeBlocks();
}

CHashNode* CHashBase::SmallNext(const CHashNode* node) const
{
    const int32_t after = node != nullptr ? node->m_key & m_mask : -1;
    if (node != nullptr)
        for (const CHashNode* n = node->m_pNext; n != nullptr; n = n->m_pNext)
            if ((n->m_key & m_mask) == after) return const_cast<CHashNode*>(n);
    // The oldest node of the nearest bucket past this one.
    CHashNode* best = nullptr;
    for (CHashNode* n = m_small.m_pFirst; n != nullptr; n = n->m_pNext) {
        const int32_t b = n->m_key & m_mask;
        if (b > after && (best == nullptr || b < (best->m_key & m_mask))) best = n;
    }
    return best;
}

CHashNode* CHashBase::SmallPrevious(const CHashNode* node) const
{
    const int32_t before = node != nullptr ? node->m_key & m_mask : m_mask + 1;
    if (node != nullptr)
        for (const CHashNode* n = node->m_pPrev; n != nullptr; n = n->m_pPrev)
            if ((n->m_key & m_mask) == before) return const_cast<CHashNode*>(n);
    // The youngest node of the nearest bucket before this one.
    CHashNode* best = nullptr;
    for (CHashNode* n = m_small.m_pLast; n != nullptr; n = n->m_pPrev) {
        const int32_t b = n->m_key & m_mask;
        if (b < before && (best == nullptr || b > (best->m_key & m_mask))) best = n;
    }
    return best;
}

CHashNode* CHashBase::First() const
{
    if (m_pBuckets == nullptr) return SmallNext(nullptr);
    for (int32_t b = m_firstFilled; b <= m_lastFilled; ++b) {
        if (m_pBuckets[b].m_pFirst != nullptr) {
            m_firstFilled = b;
            return m_pBuckets[b].m_pFirst;
        }
    }
    m_firstFilled = m_mask;  // (empty: the next insert sets both marks)
    m_lastFilled = 0;
    return nullptr;
}

CHashNode* CHashBase::Next(const CHashNode* node) const
{
    if (m_pBuckets == nullptr) return SmallNext(node);
    if (node->m_pNext != nullptr) return node->m_pNext;
    for (int32_t b = (node->m_key & m_mask) + 1; b <= m_mask; ++b)
        if (m_pBuckets[b].m_pFirst != nullptr) return m_pBuckets[b].m_pFirst;
    return nullptr;
}

CHashNode* CHashBase::Last() const
{
    if (m_pBuckets == nullptr) return SmallPrevious(nullptr);
    for (int32_t b = m_lastFilled; b >= m_firstFilled; --b) {
        if (m_pBuckets[b].m_pLast != nullptr) {
            m_lastFilled = b;
            return m_pBuckets[b].m_pLast;
        }
    }
    m_firstFilled = m_mask;
    m_lastFilled = 0;
    return nullptr;
}

CHashNode* CHashBase::Previous(const CHashNode* node) const
{
    if (m_pBuckets == nullptr) return SmallPrevious(node);
    if (node->m_pPrev != nullptr) return node->m_pPrev;
    for (int32_t b = (node->m_key & m_mask) - 1; b >= 0; --b)
        if (m_pBuckets[b].m_pLast != nullptr) return m_pBuckets[b].m_pLast;
    return nullptr;
}
