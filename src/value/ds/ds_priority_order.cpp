#include "value/ds/ds_priority_order.h"

#include <cmath>
#include <cstring>
#include <iterator>

bool DsPriorityOrder::Before::operator()(const Key& a, const Key& b) const
{
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.rank == 0) {
        if (a.number < b.number) return true;
        if (b.number < a.number) return false;
    } else {
        const int c = std::strcmp(a.text, b.text);  // compares the bytes as unsigned
        if (c != 0) return c < 0;
    }
    return a.index < b.index;
}

DsPriorityOrder::Sort DsPriorityOrder::SortOf(const RValue& priority)
{
    switch (priority.kind & KIND_MASK) {
    case KIND_REAL: return priority.val == priority.val ? kReal : kOther;
    case KIND_BOOL: return priority.val == priority.val ? kBool : kOther;
    // Far enough from the ends that no difference of two wraps.
    case KIND_INT32: return priority.v32 >= -(1 << 30) && priority.v32 < (1 << 30) ? kInt : kOther;
    case KIND_STRING:
        return priority.pRefString != nullptr && priority.pRefString->text != nullptr ? kString : kOther;
    default: return kOther;
    }
}

DsPriorityOrder::Key DsPriorityOrder::KeyOf(const RValue& priority, Sort sort, int32_t index)
{
    Key key{0, 0.0, nullptr, index};
    switch (sort) {
    case kReal:
    case kBool: key.number = priority.val; break;
    case kInt: key.number = priority.v32; break;
    case kString:
        key.rank = 1;
        key.text = priority.pRefString->text;
        break;
    default: break;
    }
    return key;
}

DsPriorityOrder::DsPriorityOrder(const RValue* priorities, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) Insert(priorities[i], i);
}

void DsPriorityOrder::Insert(const RValue& priority, int32_t index)
{
    const Sort sort = SortOf(priority);
    ++m_sorts[sort];
    if (sort != kOther) m_keys.insert(m_keys.end(), KeyOf(priority, sort, index));
}

void DsPriorityOrder::Erase(const RValue& priority, int32_t index)
{
    const Sort sort = SortOf(priority);
    --m_sorts[sort];
    if (sort != kOther) m_keys.erase(KeyOf(priority, sort, index));
}

bool DsPriorityOrder::KeysOrder() const
{
    // Kinds the keys do not order (NaNs among them, which equal everything);
    // int32s against reals compare in single precision and against strings
    // as greater in both orders; so do booleans against strings.
    if (m_sorts[kOther] > 0 || m_keys.empty()) return false;
    if (m_sorts[kInt] > 0 && m_sorts[kInt] != static_cast<int32_t>(m_keys.size())) return false;
    return m_sorts[kString] == 0 || m_sorts[kBool] == 0;
}

bool DsPriorityOrder::Apart(const Key& lower, const Key& upper, double eps) const
{
    if (lower.rank != 0 || upper.rank != 0 || m_sorts[kInt] > 0) return true;
    // Numbers further apart than these two are further apart in the
    // rounded difference too.
    const double d = upper.number - lower.number;
    return std::fabs(d) > eps && !(d < 0);
}

int32_t DsPriorityOrder::Min(double eps) const
{
    if (!KeysOrder()) return -1;
    const Key& least = *m_keys.begin();
    Key past = least;
    past.index = INT32_MAX;
    const auto next = m_keys.upper_bound(past);
    if (next != m_keys.end() && !Apart(least, *next, eps)) return -1;
    return least.index;
}

int32_t DsPriorityOrder::Max(double eps) const
{
    if (!KeysOrder()) return -1;
    Key first = *m_keys.rbegin();
    first.index = INT32_MIN;
    const auto greatest = m_keys.lower_bound(first);
    if (greatest != m_keys.begin() && !Apart(*std::prev(greatest), *greatest, eps)) return -1;
    return greatest->index;
}
