/*
 * Keeps a priority queue as two parallel unsorted arrays, entry i being the value and the priority
 * at i. Small queues are searched by scanning; larger ones build, at the first search that needs
 * it, an order for the minimum, one for the maximum or an index of the values. Changes keep up
 * whichever of these exist, and running out of memory for one drops it and returns to the scans. A
 * removal moves the last entry into the gap, so positions are not stable and do not keep the order
 * of insertion.
 */
#include "value/ds/ds_priority.h"

#include <new>

#include "foundation/memory_manager.h"
#include "value/ds/value_compare.h"

namespace {

// Below this many entries a scan costs less than keeping an index.
constexpr int32_t kIndexedCount = 32;

}  // namespace

CDS_Priority::CDS_Priority()
    : m_count(0), m_valueCapacity(0), m_pValues(nullptr), m_priorityCapacity(0), m_pPriorities(nullptr)
{
}

CDS_Priority::~CDS_Priority() { Clear(); }

void CDS_Priority::Add(const RValue* value, const RValue* priority)
{
    // Each store grows on its own, so that a refused growth of the second
    // leaves the first's larger storage in use and nothing out of step.
    if (m_count >= m_valueCapacity && !DsGrowStore(&m_pValues, &m_valueCapacity, m_count)) return;
    // The arrays may have different capacities after a refusal, so each is tested against its own.
    // Returning here leaves m_count as it was, and the entry is simply not added.
    if (m_count >= m_priorityCapacity && !DsGrowStore(&m_pPriorities, &m_priorityCapacity, m_count)) return;
    DsStoreSlot(&m_pValues[m_count], value);
    DsStoreSlot(&m_pPriorities[m_count], priority);
    ++m_count;
    // The slots are filled by now, and the orders and the value index read the stored copies in
    // them, not the caller's arguments.
    Reindex(m_count - 1);
    if (m_pValueIndex) {
        try {
            m_pValueIndex->Insert(m_pValues[m_count - 1], m_count - 1);
        } catch (const std::bad_alloc&) {
            m_pValueIndex.reset();  // the walk answers from here on
        }
    }
}

// Call this while slot i still holds the old priority, since the orders find the entry by it.
void CDS_Priority::Unindex(int32_t i)
{
    for (DsPriorityOrder* order : {m_pMinOrder.get(), m_pMaxOrder.get()})
        if (order != nullptr) order->Erase(m_pPriorities[i], i);
}

// Counterpart of Unindex, called once the new priority is stored. A failure may strike after one
// order took the entry and before the other did, so both are dropped.
void CDS_Priority::Reindex(int32_t i)
{
    try {
        for (DsPriorityOrder* order : {m_pMinOrder.get(), m_pMaxOrder.get()})
            if (order != nullptr) order->Insert(m_pPriorities[i], i);
    } catch (const std::bad_alloc&) {
        DropOrders();  // the scans answer from here on
    }
}

void CDS_Priority::RenumberLast(int32_t last, int32_t i)
{
    try {
        for (DsPriorityOrder* order : {m_pMinOrder.get(), m_pMaxOrder.get()})
            if (order != nullptr) order->Renumber(last, i);
    } catch (const std::bad_alloc&) {
        DropOrders();  // (an entry moving within an order may need room)
    }
}

void CDS_Priority::DropOrders()
{
    m_pMinOrder.reset();
    m_pMaxOrder.reset();
}

// Like Unindex, this needs the old value still in slot i.
void CDS_Priority::UnindexValue(int32_t i)
{
    if (!m_pValueIndex) return;
    try {
        m_pValueIndex->Erase(m_pValues[i], i);
    } catch (const std::bad_alloc&) {
        m_pValueIndex.reset();  // (a string key is copied to be found)
    }
}

// Looks the entry up by the value in slot i, so the move from `last` must be done first.
void CDS_Priority::RenumberValue(int32_t last, int32_t i)
{
    if (!m_pValueIndex) return;
    try {
        m_pValueIndex->Renumber(m_pValues[i], last, i);
    } catch (const std::bad_alloc&) {
        m_pValueIndex.reset();
    }
}

// Gives the position of the first entry whose value compares equal within the precision, or -1.
int32_t CDS_Priority::FindValueIndex(const RValue* value)
{
    const double eps = DsGetPrecision();
    try {
        // Built on demand, so a queue that is only filled and drained by priority does not pay for
        // it. Once built it stays, even if the count falls below the threshold.
        if (!m_pValueIndex && m_count >= kIndexedCount)
            m_pValueIndex = std::make_unique<DsPriorityValues>(m_pValues, m_count);
        if (m_pValueIndex) {
            const int32_t i = m_pValueIndex->First(m_pValues, *value, eps);
            // An answer of -1 is final here; only kUnknown leads on to the walk.
            if (i != DsPriorityValues::kUnknown) return i;
        }
    } catch (const std::bad_alloc&) {
        m_pValueIndex.reset();
    }
    for (int32_t i = 0; i < m_count; ++i)
        if (RValue_Compare(&m_pValues[i], value, eps) == 0) return i;
    return -1;
}

void CDS_Priority::ChangePriority(const RValue* value, const RValue* priority)
{
    const int32_t i = FindValueIndex(value);
    if (i < 0) return;
    // The old priority must leave the orders before its slot is released. The value index needs no
    // change, as neither value nor position does.
    Unindex(i);
    DsReleaseSlot(&m_pPriorities[i]);
    DsStoreSlot(&m_pPriorities[i], priority);
    Reindex(i);
}

RValue* CDS_Priority::FindPriority(const RValue* value)
{
    const int32_t i = FindValueIndex(value);
    // Points into the queue's own storage, which a later Add may move and Clear frees.
    return i < 0 ? nullptr : &m_pPriorities[i];
}

void CDS_Priority::DeleteValue(const RValue* value)
{
    const int32_t i = FindValueIndex(value);
    if (i < 0) return;
    const int32_t last = m_count - 1;
    // Both removals read the slots released below, so they come first.
    Unindex(i);
    UnindexValue(i);
    DsReleaseSlot(&m_pValues[i]);
    DsReleaseSlot(&m_pPriorities[i]);
    // Deleting entry 1 of 5 puts entry 4 into slot 1, and the indexes then rename 4 to 1. When the
    // last entry itself is deleted there is nothing to rename.
    DsStoreSlot(&m_pValues[i], &m_pValues[last]);
    DsStoreSlot(&m_pPriorities[i], &m_pPriorities[last]);
    --m_count;
    if (last != i) {
        RenumberLast(last, i);
        RenumberValue(last, i);
    }
}

int32_t CDS_Priority::FindExtreme(bool maximum)
{
    if (m_count == 0) return -1;
    const double eps = DsGetPrecision();
    std::unique_ptr<DsPriorityOrder>& order = maximum ? m_pMaxOrder : m_pMinOrder;
    try {
        // Only the direction asked for is built, so a queue read by its minimum alone keeps one
        // order.
        if (!order && m_count >= kIndexedCount) order = std::make_unique<DsPriorityOrder>(m_pPriorities, m_count, maximum);
        if (order) {
            const int32_t best = order->Extreme(eps, m_pPriorities[0]);
            // A negative answer means the order could not settle it, and the scan decides.
            if (best >= 0) return best;
        }
    } catch (const std::bad_alloc&) {
        DropOrders();
    }
    return ScanExtreme(maximum, eps);
}

// Expects at least one entry; FindExtreme has turned away the empty queue. For priorities 5, 3, 3
// the minimum is position 1, as the second 3 is not less than the first. A priority within the
// precision of the best so far counts as equal and does not replace it.
int32_t CDS_Priority::ScanExtreme(bool maximum, double eps) const
{
    int32_t best = 0;
    for (int32_t i = 1; i < m_count; ++i) {
        // Strict tests: the lowest index wins among equal priorities.
        const int32_t c = RValue_Compare(&m_pPriorities[i], &m_pPriorities[best], eps);
        if (maximum ? c > 0 : c < 0) best = i;
    }
    return best;
}

RValue* CDS_Priority::FindMin()
{
    const int32_t best = FindExtreme(false);
    return best < 0 ? nullptr : &m_pValues[best];
}

RValue* CDS_Priority::FindMax()
{
    const int32_t best = FindExtreme(true);
    return best < 0 ? nullptr : &m_pValues[best];
}

void CDS_Priority::DeleteAt(int32_t best, RValue* result)
{
    DsSetRealRaw(result, 0.0);  // overwritten, not released
    // An empty queue thus gives the real 0.
    if (best < 0) return;
    const int32_t last = m_count - 1;
    Unindex(best);
    UnindexValue(best);
    // The caller's copy is taken before the slot gives up its value.
    ValueCopy(result, &m_pValues[best]);
    DsReleaseSlot(&m_pValues[best]);
    DsReleaseSlot(&m_pPriorities[best]);
    m_pValues[best] = m_pValues[last];  // raw moves, the references go along
    m_pPriorities[best] = m_pPriorities[last];
    // The vacated slots read as the real 0 and are never released twice.
    DsSetRealRaw(&m_pValues[last], 0.0);
    DsSetRealRaw(&m_pPriorities[last], 0.0);
    --m_count;
    if (last != best) {
        RenumberLast(last, best);
        RenumberValue(last, best);
    }
    // A queue drained in a loop takes its next entries from far away in a
    // long storage: start fetching them while the caller runs.
    for (const DsPriorityOrder* order : {m_pMinOrder.get(), m_pMaxOrder.get()}) {
        if (order == nullptr) continue;
        const int32_t next = order->Upcoming(m_count - 1);
        // The prefetch is a hint that changes no state, so a wrong guess costs only time.
        if (next >= 0 && next < m_count) {
            __builtin_prefetch(&m_pValues[next]);
            __builtin_prefetch(&m_pPriorities[next]);
        }
    }
}

void CDS_Priority::DeleteMin(RValue* result) { DeleteAt(FindExtreme(false), result); }

void CDS_Priority::DeleteMax(RValue* result) { DeleteAt(FindExtreme(true), result); }

void CDS_Priority::Clear()
{
    DropOrders();
    m_pValueIndex.reset();
    m_count = 0;
    // Runs over the capacity and not the count, because DeleteValue leaves the last entry's old
    // slots filled.
    for (int32_t i = 0; i < m_valueCapacity; ++i) DsReleaseSlot(&m_pValues[i]);
    m_valueCapacity = 0;
    MM_FREE(m_pValues);
    m_pValues = nullptr;
    for (int32_t i = 0; i < m_priorityCapacity; ++i) DsReleaseSlot(&m_pPriorities[i]);
    m_priorityCapacity = 0;
    MM_FREE(m_pPriorities);
    // With null arrays and zero capacities the queue can be used again: the next Add grows both
    // from nothing.
    m_pPriorities = nullptr;
}

void CDS_Priority::Copy(const CDS_Priority* other)
{
    if (other == this) return;
    if (other == nullptr) {
        Clear();
        return;
    }
    // Both arrays get their room before any entry changes, so a refusal leaves the old entries and
    // count in place.
    if (!DsGrowSlots(&m_pValues, other->m_valueCapacity) || !DsGrowSlots(&m_pPriorities, other->m_priorityCapacity))
        return;
    // The orders and the index describe the old entries; later searches build new ones.
    DropOrders();
    m_pValueIndex.reset();
    // Must precede the new capacities: with 32 slots here and 16 in the source, slots 16 to 31
    // would afterwards be beyond the reach of Clear.
    for (int32_t i = other->m_valueCapacity; i < m_valueCapacity; ++i) DsReleaseSlot(&m_pValues[i]);
    for (int32_t i = other->m_priorityCapacity; i < m_priorityCapacity; ++i) DsReleaseSlot(&m_pPriorities[i]);
    m_count = other->m_count;
    m_valueCapacity = other->m_valueCapacity;
    for (int32_t i = 0; i < m_valueCapacity; ++i) DsStoreSlot(&m_pValues[i], &other->m_pValues[i]);
    m_priorityCapacity = other->m_priorityCapacity;
    for (int32_t i = 0; i < m_priorityCapacity; ++i) DsStoreSlot(&m_pPriorities[i], &other->m_pPriorities[i]);
}

void CDS_Priority::GCMark(DsMarkValueFn mark, uint32_t* bitmap, int32_t capacity)
{
    // Marks by capacity, as Clear releases, so values left in slots past the count are covered
    // too.
    for (int32_t i = 0; i < m_valueCapacity; ++i) mark(&m_pValues[i], bitmap, capacity);
    for (int32_t i = 0; i < m_priorityCapacity; ++i) mark(&m_pPriorities[i], bitmap, capacity);
}
