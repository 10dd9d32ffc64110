/*
 * Keeps a last-in, first-out stack in one array, where the live items are the slots below m_count.
 * Popped values stay above the count until overwritten, so clearing and copying run over the whole
 * capacity. The destructor relies on Clear to free the array too.
 */
#include "value/ds/ds_stack.h"

#include "foundation/memory_manager.h"

CDS_Stack::CDS_Stack() : m_count(0), m_capacity(0), m_pItems(nullptr) {}

CDS_Stack::~CDS_Stack() { Clear(); }

bool CDS_Stack::Grow() { return DsGrowStore(&m_pItems, &m_capacity, m_count); }

RValue* CDS_Stack::Top() { return m_count == 0 ? nullptr : &m_pItems[m_count - 1]; }

void CDS_Stack::Clear()
{
    // Values that pops left above the count are released too.
    for (int32_t i = 0; i < m_capacity; ++i) DsReleaseSlot(&m_pItems[i]);
    m_count = 0;
    // Back to the state of a new stack, so the next Push has to grow first.
    m_capacity = 0;
    MM_FREE(m_pItems);
    m_pItems = nullptr;
}

void CDS_Stack::Copy(const CDS_Stack* other)
{
    if (other == this) return;
    if (other == nullptr) {
        Clear();
        return;
    }
    // Failing here leaves the count and capacity as they were.
    if (!DsGrowSlots(&m_pItems, other->m_capacity)) return;
    // Slots past the other's capacity are no longer counted: release them now.
    for (int32_t i = other->m_capacity; i < m_capacity; ++i) DsReleaseSlot(&m_pItems[i]);
    m_count = other->m_count;
    m_capacity = other->m_capacity;
    for (int32_t i = 0; i < m_capacity; ++i) DsStoreSlot(&m_pItems[i], &other->m_pItems[i]);
}

void CDS_Stack::GCMark(DsMarkValueFn mark, uint32_t* bitmap, int32_t capacity)
{
    for (int32_t i = 0; i < m_count; ++i) mark(&m_pItems[i], bitmap, capacity);
}
