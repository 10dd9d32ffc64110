#include "value/ds/ds_list.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/random.h"
#include "value/ds/ds_list_sort.h"
#include "value/ds/ds_pool.h"
#include "value/ds/ds_shuffle_rounds.h"
#include "value/ds/value_compare.h"

CDS_List::CDS_List()
    : m_count(0),
      m_capacity(0),
      m_pItems(nullptr),
      m_front(0),
      m_tailChecked(false),
      m_tailUndefinedEnd(0),
      m_clearing(false)
{
}

CDS_List::~CDS_List()
{
    Clear();
    if (m_pItems != nullptr) MM_FREE(m_pItems - m_front);
    m_pItems = nullptr;
}

bool CDS_List::Reserve(int64_t slots)
{
    if (slots <= 0) return true;
    RValue* block = m_pItems == nullptr ? nullptr : m_pItems - m_front;
    if (!DsGrowSlots(&block, m_front + slots)) return false;
    m_pItems = block + m_front;
    return true;
}

bool CDS_List::GrowTo(int64_t slots)
{
    if (!Reserve(slots)) return false;
    m_capacity = static_cast<int32_t>(slots);
    m_tailChecked = false;  // a block grown before may hold released slots there
    return true;
}

bool CDS_List::TailIsKnown()
{
    if (m_tailChecked) return true;
    int32_t i = m_count;
    for (; i < m_capacity; ++i) {
        const RValue& slot = m_pItems[i];
        if (slot.kind != KIND_UNDEFINED || slot.flags != 0 || slot.v64 != 0) break;
    }
    const int32_t undefinedEnd = i;
    for (; i < m_capacity; ++i) {
        const RValue& slot = m_pItems[i];
        if (slot.kind != KIND_REAL || slot.flags != 0 || slot.v64 != 0) return false;
    }
    m_tailUndefinedEnd = undefinedEnd;
    m_tailChecked = true;
    return true;
}

bool CDS_List::InsertAtFront(const RValue* value)
{
    if (!TailIsKnown()) return false;
    // Slots a clear released, past the items (a list cleared, then filled
    // from the front).
    const bool undefinedRun = m_tailUndefinedEnd > m_count;
    if (m_front == 0) {
        // Room for as many items again, so that each item is moved a bounded
        // number of times however many go in at the front.
        const int64_t room = m_count < 16 ? 16 : m_count;
        const int64_t slots = room + m_capacity;
        if (slots >= INT32_MAX) return false;
        auto* block = static_cast<RValue*>(MM_ALLOC_CLEAR(static_cast<uint64_t>(slots) * sizeof(RValue)));
        if (block == nullptr) return false;
        std::memcpy(static_cast<void*>(block + room), m_pItems,
                    sizeof(RValue) * size_t(undefinedRun ? m_capacity : m_count));
        MM_FREE(m_pItems - m_front);
        m_pItems = block + room;
        m_front = static_cast<int32_t>(room);
    }
    // The window of capacity slots moves down by one: what leaves it at the
    // top is a real 0 past the items, what enters at the bottom is the item.
    --m_pItems;
    --m_front;
    DsSetRealRaw(&m_pItems[0], 0.0);
    DsStoreSlot(&m_pItems[0], value);
    ++m_count;
    // Every slot past the items moved up one with the window; moving only
    // the items would have left them in place, which differs at one slot:
    // the end of the undefined run (or the slot that left the window at the
    // top, which growth must find a real 0) is the real 0 again.
    if (undefinedRun) DsSetRealRaw(&m_pItems[m_tailUndefinedEnd], 0.0);
    return true;
}

bool CDS_List::DeleteAtFront()
{
    // (the last item's flags would stay on the slot it leaves)
    if (!TailIsClean() || m_pItems[m_count - 1].flags != 0) return false;
    DsReleaseSlot(&m_pItems[0]);
    DsSetRealRaw(&m_pItems[0], 0.0);
    ++m_pItems;
    ++m_front;
    --m_capacity;
    --m_count;
    m_tailUndefinedEnd = 0;  // (none: the tail is clean)
    // Room in front that outgrows the items goes back behind them, so that a
    // list used as a queue keeps its storage bounded and each item is moved
    // a bounded number of times.
    if (m_front >= 16 && m_front > m_count) {
        RValue* const block = m_pItems - m_front;
        std::memmove(static_cast<void*>(block), m_pItems, sizeof(RValue) * size_t(m_count));
        for (int32_t i = m_count; i < m_count + m_front; ++i) DsSetRealRaw(&block[i], 0.0);
        m_capacity += m_front;
        m_pItems = block;
        m_front = 0;
    }
    return true;
}

bool CDS_List::GrowPast(int64_t count)
{
    // Added, inserted or set past its end alike.
    return GrowTo(count + DsGrowthStep(m_capacity));
}

void CDS_List::Add(const RValue* value)
{
    if (m_count >= m_capacity && !GrowPast(m_count)) return;
    DsStoreSlot(&m_pItems[m_count], value);
    ++m_count;
}

void CDS_List::Insert(int32_t position, const RValue* value)
{
    if (position < 0 || position > m_count) return;
    if (m_count >= m_capacity && !GrowPast(m_count)) return;
    if (position == 0 && m_count > 0 && InsertAtFront(value)) return;
    std::memmove(&m_pItems[position + 1], &m_pItems[position], sizeof(RValue) * size_t(m_count - position));
    DsSetRealRaw(&m_pItems[position], 0.0);  // moved away, nothing to release
    DsStoreSlot(&m_pItems[position], value);
    ++m_count;
}

RValue* CDS_List::Set(int32_t position, const RValue* value, RValue* result)
{
    // The count must stay representable after growth.
    if (position < 0 || position > INT32_MAX - 17) return nullptr;
    const int32_t count = position >= m_count ? position + 1 : m_count;
    // A refused growth leaves the list as it was.
    if (count >= m_capacity && !GrowPast(count)) return nullptr;
    m_count = count;
    if (result != nullptr) DsStoreSlot(result, &m_pItems[position]);
    DsStoreSlot(&m_pItems[position], value);
    return result;
}

void CDS_List::Replace(int32_t position, const RValue* value)
{
    if (position < 0 || position >= m_count) return;
    DsReleaseSlot(&m_pItems[position]);
    DsStoreSlot(&m_pItems[position], value);
}

void CDS_List::Delete(int32_t position)
{
    if (position < 0 || position >= m_count) return;
    if (position == 0 && m_count > 1 && DeleteAtFront()) return;
    DsReleaseSlot(&m_pItems[position]);
    std::memmove(&m_pItems[position], &m_pItems[position + 1], sizeof(RValue) * size_t(m_count - position - 1));
    RValue& last = m_pItems[m_count - 1];
    last.v64 = 0;
    last.kind = KIND_REAL;
    // The real 0 left before an undefined run would break the tail's form.
    m_tailChecked = m_tailChecked && last.flags == 0 && m_tailUndefinedEnd <= m_count;
    m_tailUndefinedEnd = 0;
    --m_count;
}

int32_t CDS_List::FindIndex(const RValue* value) const
{
    const double eps = DsGetPrecision();
    if (RValue_IsRealOrBool(value->kind & KIND_MASK)) {
        // A number sought among numbers (ids, scores, cells), compared here
        // by the general comparison's rule, without its call per item.
        const double v = value->val;
        for (int32_t i = 0; i < m_count; ++i) {
            const RValue& item = m_pItems[i];
            if (RValue_IsRealOrBool(item.kind & KIND_MASK)) {
                if (RValue_RealsEqual(item.val, v, eps)) return i;
            } else if (RValue_Compare(&item, value, eps) == 0) {
                return i;
            }
        }
        return -1;
    }
    for (int32_t i = 0; i < m_count; ++i)
        if (RValue_Compare(&m_pItems[i], value, eps) == 0) return i;
    return -1;
}

void CDS_List::Sort(bool ascending)
{
    DsSortItems(m_pItems, m_count, ascending, DsGetPrecision());
}

void CDS_List::Shuffle()
{
    if (m_count < 1) return;
    struct Round {
        int32_t a, b;
    };
    const auto draw = [this] {
        return Round{static_cast<int32_t>(Random_NextInt(m_count)), static_cast<int32_t>(Random_NextInt(m_count))};
    };
    const auto fetch = [this](const Round& r) {
        if (r.a >= 0 && r.a < m_count) __builtin_prefetch(&m_pItems[r.a], 1);
        if (r.b >= 0 && r.b < m_count) __builtin_prefetch(&m_pItems[r.b], 1);
    };
    const auto run = [this](const Round& r) {
        if (r.a < 0 || r.a >= m_count) {
            DebugConsole->Output("ind1=%d", r.a);
            return;
        }
        if (r.b < 0 || r.b >= m_count) {
            DebugConsole->Output("ind2=%d", r.b);
            return;
        }
        RValue t = m_pItems[r.a];
        m_pItems[r.a] = m_pItems[r.b];
        m_pItems[r.b] = t;
    };
    Ds_ShuffleRounds<Round>(int64_t(8) * m_count, draw, fetch, run);
}

void CDS_List::Clear()
{
    DsMutexLockScoped lock;
    const bool wasClearing = m_clearing;
    m_clearing = true;
    for (int32_t i = 0; i < m_count; ++i) {
        RValue* item = &m_pItems[i];
        if (DsHasMark(*item)) DsDestroyMarked(item);
        item->kind &= 0xFFFF;  // the marks go before the release
        DsReleaseSlot(item);
    }
    // Released slots read undefined: the tail's undefined run now starts at 0.
    if (m_count > m_tailUndefinedEnd) m_tailUndefinedEnd = m_count;
    m_count = 0;
    m_clearing = wasClearing;
}

void CDS_List::Copy(const CDS_List* other)
{
    if (other == this) return;
    if (other == nullptr) {
        Clear();
        return;
    }
    if (!Reserve(other->m_capacity)) return;
    m_tailChecked = false;
    // The items past the other's capacity are not copied over: release them
    // now so that nothing is left uncounted.
    for (int32_t i = other->m_capacity; i < m_capacity; ++i) DsReleaseSlot(&m_pItems[i]);
    m_count = other->m_count;
    m_capacity = other->m_capacity;
    for (int32_t i = 0; i < m_capacity; ++i) {
        DsStoreSlot(&m_pItems[i], &other->m_pItems[i]);
        m_pItems[i].kind &= ~(KIND_MARK_DS_LIST | KIND_MARK_DS_MAP);
    }
}

void CDS_List::GCMark(DsMarkValueFn mark, uint32_t* bitmap, int32_t capacity)
{
    for (int32_t i = 0; i < m_count; ++i) mark(&m_pItems[i], bitmap, capacity);
}
