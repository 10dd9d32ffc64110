#include "value/chash.h"

namespace {

// Tables this small are walked: an index would cost more than it saves.
constexpr int32_t kSmallestIndexedCount = 16;
constexpr uint32_t kFirstIndexCapacity = 64;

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

uint32_t ShiftFor(uint32_t capacity)
{
    uint32_t bits = 0;
    while ((1u << bits) < capacity) ++bits;
    return 32 - bits;
}

}  // namespace

CHashBase::CHashBase(int32_t bucketCount)
{
    // A table needs at least one bucket; the count is otherwise used as given,
    // so a count that is not a power of two leaves some buckets unreachable.
    if (bucketCount < 1) bucketCount = 1;
    m_mask = bucketCount - 1;
    m_count = 0;
    m_pBuckets = static_cast<CHashBucket*>(MM_ALLOC_CLEAR(sizeof(CHashBucket) * static_cast<uint64_t>(bucketCount)));
}

CHashBase::~CHashBase()
{
    ClearAll(CHASH_KEEP, nullptr);
    MM_FREE(m_pBuckets);
}

void CHashBase::FreeIndex()
{
    MM_FREE(m_pIndex);
    m_pIndex = nullptr;
    m_indexShift = 0;
}

// Every node goes into a fresh index of `capacity` chains. Pushing each
// bucket's nodes, last first, at the chains' heads leaves the nodes of one
// key (all in one bucket) oldest first.
bool CHashBase::RebuildIndex(uint32_t capacity)
{
    auto* index = static_cast<CHashNode**>(MM_ALLOC_CLEAR(sizeof(CHashNode*) * static_cast<uint64_t>(capacity)));
    // Without the memory for a bigger index the old one (or the buckets)
    // still finds everything, only more slowly.
    if (index == nullptr) return false;
    MM_FREE(m_pIndex);
    m_pIndex = index;
    m_indexShift = ShiftFor(capacity);
    ForEachUnordered([this](CHashNode* node) {
        CHashNode*& head = m_pIndex[IndexSlot(node->m_key)];
        node->m_pKeyNext = head;
        head = node;
    });
    return true;
}

void CHashBase::IndexAppend(CHashNode* node)
{
    node->m_pKeyNext = nullptr;
    CHashNode** link = &m_pIndex[IndexSlot(node->m_key)];
    while (*link != nullptr) link = &(*link)->m_pKeyNext;
    *link = node;
}

void CHashBase::IndexUnlink(CHashNode* node)
{
    CHashNode** link = &m_pIndex[IndexSlot(node->m_key)];
    while (*link != nullptr && *link != node) link = &(*link)->m_pKeyNext;
    if (*link == node) *link = node->m_pKeyNext;
    node->m_pKeyNext = nullptr;
}

void CHashBase::InsertValue(int32_t key, void* value)
{
    InsertNode(static_cast<CHashNode*>(MM_ALLOC_CLEAR(sizeof(CHashNode))), key, value);
}

void CHashBase::InsertNode(CHashNode* node, int32_t key, void* value)
{
    node->m_pPrev = nullptr;
    node->m_pNext = nullptr;
    node->m_pKeyNext = nullptr;
    node->m_key = key;
    node->m_pValue = value;
    CHashBucket& bucket = BucketOf(key);
    if (bucket.m_pFirst == nullptr) {
        bucket.m_pFirst = node;
        bucket.m_pLast = node;
    } else {
        node->m_pPrev = bucket.m_pLast;
        bucket.m_pLast->m_pNext = node;
        bucket.m_pLast = node;
    }
    ++m_count;
    const uint32_t capacity = IndexCapacity();
    if (static_cast<uint32_t>(m_count) > capacity && m_count > kSmallestIndexedCount && m_count > BucketCount()) {
        uint32_t grown = capacity > 0 ? capacity * 2 : kFirstIndexCapacity;
        while (grown < static_cast<uint32_t>(m_count)) grown *= 2;
        if (RebuildIndex(grown)) return;  // the new node included
    }
    if (m_pIndex != nullptr) IndexAppend(node);
}

CHashNode* CHashBase::FirstWithKey(int32_t key) const
{
    CHashNode* node = m_pIndex != nullptr ? m_pIndex[IndexSlot(key)] : BucketOf(key).m_pFirst;
    while (node != nullptr && node->m_key != key) node = m_pIndex != nullptr ? node->m_pKeyNext : node->m_pNext;
    return node;
}

CHashNode* CHashBase::NextWithKey(const CHashNode* node) const
{
    const int32_t key = node->m_key;
    CHashNode* next = m_pIndex != nullptr ? node->m_pKeyNext : node->m_pNext;
    while (next != nullptr && next->m_key != key) next = m_pIndex != nullptr ? next->m_pKeyNext : next->m_pNext;
    return next;
}

void CHashBase::Remove(CHashNode* node)
{
    Unlink(BucketOf(node->m_key), node);
    if (m_pIndex != nullptr) IndexUnlink(node);
    MM_FREE(node);
    --m_count;
}

void* CHashBase::FindValue(int32_t key) const
{
    CHashNode* node = FirstWithKey(key);
    return node != nullptr ? node->m_pValue : nullptr;
}

bool CHashBase::DeleteEntry(int32_t key, const void* value)
{
    CHashNode* node = FirstWithKey(key);
    if (node == nullptr || node->m_pValue != value) return false;
    Remove(node);
    return true;
}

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
    if (dispose == nullptr || mode == CHASH_KEEP) {
        // Nothing but memory goes, in whatever order reads it fastest.
        ForEachUnordered([](CHashNode* node) { MM_FREE(node); });
        for (int32_t b = 0; b <= m_mask; ++b) m_pBuckets[b] = CHashBucket{nullptr, nullptr};
        m_count = 0;
        return;
    }
    for (int32_t b = m_mask; b >= 0; --b) {
        CHashBucket& bucket = m_pBuckets[b];
        CHashNode* node = bucket.m_pFirst;
        bucket.m_pFirst = nullptr;
        bucket.m_pLast = nullptr;
        while (node != nullptr) {
            CHashNode* next = node->m_pNext;
            if (dispose != nullptr) dispose(node->m_pValue, mode);
            MM_FREE(node);
            --m_count;
            node = next;
        }
    }
}

CHashNode* CHashBase::First() const
{
    for (int32_t b = 0; b <= m_mask; ++b)
        if (m_pBuckets[b].m_pFirst != nullptr) return m_pBuckets[b].m_pFirst;
    return nullptr;
}

CHashNode* CHashBase::Next(const CHashNode* node) const
{
    if (node->m_pNext != nullptr) return node->m_pNext;
    for (int32_t b = (node->m_key & m_mask) + 1; b <= m_mask; ++b)
        if (m_pBuckets[b].m_pFirst != nullptr) return m_pBuckets[b].m_pFirst;
    return nullptr;
}
