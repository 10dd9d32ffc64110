#include "value/chash.h"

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

void CHashBase::InsertValue(int32_t key, void* value)
{
    CHashNode* node = static_cast<CHashNode*>(MM_ALLOC_CLEAR(sizeof(CHashNode)));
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
}

void* CHashBase::FindValue(int32_t key) const
{
    for (CHashNode* node = BucketOf(key).m_pFirst; node != nullptr; node = node->m_pNext)
        if (node->m_key == key) return node->m_pValue;
    return nullptr;
}

namespace {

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

}  // namespace

bool CHashBase::DeleteEntry(int32_t key, const void* value)
{
    CHashBucket& bucket = BucketOf(key);
    CHashNode* node = bucket.m_pFirst;
    while (node != nullptr && node->m_key != key) node = node->m_pNext;
    if (node == nullptr || node->m_pValue != value) return false;
    Unlink(bucket, node);
    MM_FREE(node);
    --m_count;
    return true;
}

bool CHashBase::DeleteKey(int32_t key, int mode, DisposeFn dispose)
{
    CHashBucket& bucket = BucketOf(key);
    CHashNode* node = bucket.m_pFirst;
    while (node != nullptr && node->m_key != key) node = node->m_pNext;
    if (node == nullptr) return false;
    Unlink(bucket, node);
    if (dispose != nullptr) dispose(node->m_pValue, mode);
    MM_FREE(node);
    --m_count;
    return true;
}

void CHashBase::ClearAll(int mode, DisposeFn dispose)
{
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
