#include "value/ds/ds_priority_order.h"

#include <cmath>
#include <cstring>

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

DsPriorityOrder::Node DsPriorityOrder::NodeOf(const RValue& priority, Sort sort, int32_t index)
{
    Node node;
    node.number = 0;
    node.index = index;
    node.rank = 0;
    switch (sort) {
    case kReal:
    case kBool: node.number = priority.val; break;
    case kInt: node.number = priority.v32; break;
    case kString:
        node.rank = 1;
        node.text = priority.pRefString->text;
        break;
    default: break;
    }
    return node;
}

bool DsPriorityOrder::Before(const Node& a, const Node& b) const
{
    if (a.rank != b.rank) return (a.rank < b.rank) != m_maximum;
    if (a.rank == 0) {
        if (a.number != b.number) return (a.number < b.number) != m_maximum;
    } else {
        const int c = std::strcmp(a.text, b.text);  // compares the bytes as unsigned
        if (c != 0) return (c < 0) != m_maximum;
    }
    return a.index < b.index;  // the scan's tie rule, either way
}

bool DsPriorityOrder::SameKey(const Node& a, const Node& b)
{
    if (a.rank != b.rank) return false;
    return a.rank == 0 ? a.number == b.number : std::strcmp(a.text, b.text) == 0;
}

DsPriorityOrder::DsPriorityOrder(const RValue* priorities, int32_t count, bool maximum) : m_maximum(maximum)
{
    m_position.assign(static_cast<size_t>(count), -1);
    m_heap.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const Sort sort = SortOf(priorities[i]);
        ++m_sorts[sort];
        if (sort != kOther) m_heap.push_back(NodeOf(priorities[i], sort, i));
    }
    const int32_t size = static_cast<int32_t>(m_heap.size());
    for (int32_t at = 0; at < size; ++at) m_position[static_cast<size_t>(m_heap[static_cast<size_t>(at)].index)] = at;
    for (int32_t at = size > 1 ? (size - 2) / kArity : -1; at >= 0; --at) SiftDown(at);
}

void DsPriorityOrder::Place(int32_t at, const Node& node)
{
    m_heap[static_cast<size_t>(at)] = node;
    m_position[static_cast<size_t>(node.index)] = at;
}

void DsPriorityOrder::SiftUp(int32_t at)
{
    const Node node = m_heap[static_cast<size_t>(at)];
    while (at > 0) {
        const int32_t parent = (at - 1) / kArity;
        if (!Before(node, m_heap[static_cast<size_t>(parent)])) break;
        Place(at, m_heap[static_cast<size_t>(parent)]);
        at = parent;
    }
    Place(at, node);
}

void DsPriorityOrder::SiftDown(int32_t at)
{
    const int32_t size = static_cast<int32_t>(m_heap.size());
    const Node node = m_heap[static_cast<size_t>(at)];
    for (;;) {
        const int32_t first = kArity * at + 1;
        if (first >= size) break;
        int32_t child = first;
        const int32_t end = first + kArity < size ? first + kArity : size;
        for (int32_t c = first + 1; c < end; ++c)
            if (Before(m_heap[static_cast<size_t>(c)], m_heap[static_cast<size_t>(child)])) child = c;
        if (!Before(m_heap[static_cast<size_t>(child)], node)) break;
        Place(at, m_heap[static_cast<size_t>(child)]);
        at = child;
    }
    Place(at, node);
}

void DsPriorityOrder::Insert(const RValue& priority, int32_t index)
{
    const Sort sort = SortOf(priority);
    ++m_sorts[sort];
    if (static_cast<size_t>(index) >= m_position.size()) m_position.resize(static_cast<size_t>(index) + 1, -1);
    if (sort == kOther) return;
    m_heap.push_back(NodeOf(priority, sort, index));
    if (m_countsKept) CountKey(m_heap.back(), 1);
    SiftUp(static_cast<int32_t>(m_heap.size()) - 1);
}

void DsPriorityOrder::Erase(const RValue& priority, int32_t index)
{
    --m_sorts[SortOf(priority)];
    const int32_t at = m_position[static_cast<size_t>(index)];
    if (at < 0) return;
    m_position[static_cast<size_t>(index)] = -1;
    if (m_countsKept) CountKey(m_heap[static_cast<size_t>(at)], -1);
    const Node last = m_heap.back();
    m_heap.pop_back();
    if (at == static_cast<int32_t>(m_heap.size())) return;
    Place(at, last);
    if (at > 0 && Before(last, m_heap[static_cast<size_t>((at - 1) / kArity)])) SiftUp(at);
    else SiftDown(at);
}

void DsPriorityOrder::Renumber(int32_t from, int32_t to)
{
    const int32_t at = m_position[static_cast<size_t>(from)];
    m_position[static_cast<size_t>(from)] = -1;
    m_position[static_cast<size_t>(to)] = at;
    if (at < 0) return;
    m_heap[static_cast<size_t>(at)].index = to;
    SiftUp(at);  // a lower index only wins more ties
}

bool DsPriorityOrder::KeysOrder() const
{
    // Kinds the keys do not order (NaNs among them, which equal everything);
    // int32s against reals compare in single precision and against strings
    // as greater in both orders; so do booleans against strings.
    if (m_sorts[kOther] > 0 || m_heap.empty()) return false;
    if (m_sorts[kInt] > 0 && m_sorts[kInt] != static_cast<int32_t>(m_heap.size())) return false;
    return m_sorts[kString] == 0 || m_sorts[kBool] == 0;
}

bool DsPriorityOrder::Apart(const Node& lower, const Node& upper, double eps) const
{
    if (lower.rank != 0 || upper.rank != 0 || m_sorts[kInt] > 0) return true;
    // Numbers further apart than these two are further apart in the
    // rounded difference too.
    const double d = upper.number - lower.number;
    return std::fabs(d) > eps && !(d < 0);
}

void DsPriorityOrder::CountKey(const Node& node, int32_t change)
{
    if (node.rank != 0) return;
    const auto it = m_numberCounts.try_emplace(node.number, 0).first;
    it->second += change;
    if (it->second == 0) m_numberCounts.erase(it);
}

int32_t DsPriorityOrder::ExtremeByCounts(double eps) const
{
    const Node& top = m_heap[0];
    // (a string, or int32s, is apart from whatever comes next)
    if (top.rank != 0 || m_sorts[kInt] > 0) return top.index;
    Node other = top;
    if (m_maximum) {
        auto it = m_numberCounts.lower_bound(top.number);
        if (it == m_numberCounts.begin()) return top.index;
        other.number = (--it)->first;
        return Apart(other, top, eps) ? top.index : -1;
    }
    const auto it = m_numberCounts.upper_bound(top.number);
    if (it == m_numberCounts.end()) return top.index;
    other.number = it->first;
    return Apart(top, other, eps) ? top.index : -1;
}

int32_t DsPriorityOrder::Extreme(double eps)
{
    if (!KeysOrder()) return -1;
    if (m_countsKept) return ExtremeByCounts(eps);
    // The entries of the top's key fill a subtree at the top of the heap;
    // below its edge lie the keys next to the top's, all of which must be
    // apart from it (the nearest is among them). A walk that grows long
    // hands over to counts of the keys, kept from then on.
    constexpr int32_t kLongWalk = 64;
    const Node& top = m_heap[0];
    const int32_t size = static_cast<int32_t>(m_heap.size());
    m_pending.clear();
    m_pending.push_back(0);
    int32_t walked = 0;
    while (!m_pending.empty()) {
        if (++walked > kLongWalk) {
            for (const Node& node : m_heap) CountKey(node, 1);
            m_countsKept = true;
            return ExtremeByCounts(eps);
        }
        const int32_t at = m_pending.back();
        m_pending.pop_back();
        const Node& node = m_heap[static_cast<size_t>(at)];
        if (at == 0 || SameKey(node, top)) {
            for (int32_t child = kArity * at + 1; child <= kArity * at + kArity && child < size; ++child)
                m_pending.push_back(child);
        } else if (!(m_maximum ? Apart(node, top, eps) : Apart(top, node, eps))) {
            return -1;
        }
    }
    return top.index;
}
