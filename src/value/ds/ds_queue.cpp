/*
 * Keeps a first-in, first-out queue in one array, where the live items are the slots from m_start
 * up to m_end. Enqueue writes at the end and Dequeue mostly just advances the start, so removed
 * values stay in their slots until overwritten or released. Clearing, copying and marking
 * therefore run over the whole capacity.
 */
#include "value/ds/ds_queue.h"

#include "foundation/memory_manager.h"

CDS_Queue::CDS_Queue() : m_end(0), m_start(0), m_capacity(0), m_pItems(nullptr) {}

CDS_Queue::~CDS_Queue()
{
    for (int32_t i = 0; i < m_capacity; ++i) DsReleaseSlot(&m_pItems[i]);
    MM_FREE(m_pItems);
    m_pItems = nullptr;
}

void CDS_Queue::Enqueue(const RValue* value)
{
    if (m_end >= m_capacity && !DsGrowStore(&m_pItems, &m_capacity, m_end)) return;
    DsStoreSlot(&m_pItems[m_end], value);
    ++m_end;
}

RValue* CDS_Queue::Dequeue()
{
    if (m_start == m_end) return nullptr;
    const int32_t s = m_start;
    m_start = s + 1;
    // Compact once the dead prefix is both long and at least half the used
    // part; the slot handed back lies above everything that moves (2s+1 >= end).
    if (s >= 16 && s >= m_end / 2) {
        // With s = 16 and m_end = 33, items 17 to 32 move to slots 0 to 15 and m_end becomes 16.
        // The next Enqueue then overwrites the returned slot 16, so callers must use it before
        // that.
        for (int32_t i = s + 1; i < m_end; ++i) DsStoreSlot(&m_pItems[i - (s + 1)], &m_pItems[i]);
        m_end -= s + 1;
        m_start = 0;
    }
    return &m_pItems[s];
}

RValue* CDS_Queue::Head() { return m_start == m_end ? nullptr : &m_pItems[m_start]; }

RValue* CDS_Queue::Tail() { return m_start == m_end ? nullptr : &m_pItems[m_end - 1]; }

void CDS_Queue::Clear()
{
    m_start = 0;
    m_end = 0;
    for (int32_t i = 0; i < m_capacity; ++i) DsReleaseSlot(&m_pItems[i]);
    m_capacity = 0;
}

void CDS_Queue::Copy(const CDS_Queue* other)
{
    if (other == this) return;
    if (other == nullptr) {
        Clear();
        return;
    }
    if (!DsGrowSlots(&m_pItems, other->m_capacity)) return;
    // Must come before m_capacity changes, since later loops stop at the new capacity.
    for (int32_t i = other->m_capacity; i < m_capacity; ++i) DsReleaseSlot(&m_pItems[i]);
    m_end = other->m_end;
    m_start = other->m_start;
    m_capacity = other->m_capacity;
    for (int32_t i = 0; i < m_capacity; ++i) DsStoreSlot(&m_pItems[i], &other->m_pItems[i]);
}

void CDS_Queue::GCMark(DsMarkValueFn mark, uint32_t* bitmap, int32_t capacity)
{
    for (int32_t i = 0; i < m_capacity; ++i) mark(&m_pItems[i], bitmap, capacity);
}
