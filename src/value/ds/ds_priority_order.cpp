#include "value/ds/ds_priority_order.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

DsPriorityOrder::Sort DsPriorityOrder::SortOf(const RValue& priority)
{
    switch (priority.kind & KIND_MASK) {
    case KIND_REAL: return priority.val == priority.val ? kReal : kNaN;
    case KIND_BOOL: return priority.val == priority.val ? kBool : kNaN;
    // Far enough from the ends that no difference of two wraps; int64s
    // compare with int32s and each other by their integers too, and those
    // of a double's exact range keep their key in its number.
    case KIND_INT32: return priority.v32 >= -(1 << 30) && priority.v32 < (1 << 30) ? kInt : kOther;
    case KIND_INT64:
        return priority.v64 > -(int64_t(1) << 53) && priority.v64 < (int64_t(1) << 53) ? kInt : kOther;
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
    node.gone = false;
    switch (sort) {
    case kReal:
    case kBool: node.number = priority.val; break;
    case kInt:
        node.number = (priority.kind & KIND_MASK) == KIND_INT64 ? static_cast<double>(priority.v64) : priority.v32;
        break;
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
    std::vector<Node> nodes;
    nodes.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const Sort sort = SortOf(priorities[i]);
        ++m_sorts[sort];
        if (sort < kNaN) nodes.push_back(NodeOf(priorities[i], sort, i));
    }
    SortRun(nodes);
    m_run = std::move(nodes);
    m_runLive = static_cast<int32_t>(m_run.size());
    for (int32_t at = 0; at < m_runLive; ++at) m_position[static_cast<size_t>(m_run[static_cast<size_t>(at)].index)] = -2 - at;
}

namespace {

// The bits of a number ordered as unsigned integers order the numbers
// (-0 taken as 0, which it equals).
uint64_t OrderedBits(double number)
{
    const uint64_t bits = std::bit_cast<uint64_t>(number + 0.0);
    return bits >> 63 != 0 ? ~bits : bits | (uint64_t(1) << 63);
}

}  // namespace

void DsPriorityOrder::SortRun(std::vector<Node>& nodes) const
{
    for (const Node& node : nodes) {
        if (node.rank != 0) {
            // (strings: few queues hold many; the index settles ties)
            std::sort(nodes.begin(), nodes.end(), [this](const Node& a, const Node& b) { return Before(a, b); });
            return;
        }
    }
    // Numbers: a stable radix sort a byte at a time, skipping the bytes all
    // keys share (the low bytes of whole numbers), so that the work grows
    // with the count alone.
    const uint64_t flip = m_maximum ? ~uint64_t(0) : 0;
    auto key = [flip](const Node& node) { return OrderedBits(node.number) ^ flip; };
    const size_t n = nodes.size();
    std::array<std::array<uint32_t, 256>, 8> counts{};
    for (const Node& node : nodes) {
        const uint64_t k = key(node);
        for (size_t b = 0; b < 8; ++b) ++counts[b][(k >> (8 * b)) & 0xff];
    }
    std::unique_ptr<Node[]> spare(new Node[n]);
    Node* from = nodes.data();
    Node* to = spare.get();
    for (size_t b = 0; b < 8; ++b) {
        std::array<uint32_t, 256>& c = counts[b];
        if (std::find(c.begin(), c.end(), static_cast<uint32_t>(n)) != c.end()) continue;
        uint32_t sum = 0;
        for (uint32_t& count : c) {
            const uint32_t here = count;
            count = sum;
            sum += here;
        }
        for (size_t i = 0; i < n; ++i) to[c[(key(from[i]) >> (8 * b)) & 0xff]++] = from[i];
        std::swap(from, to);
    }
    if (from != nodes.data()) std::copy(from, from + n, nodes.data());
}

const DsPriorityOrder::Node* DsPriorityOrder::Top() const
{
    const Node* run = m_head < static_cast<int32_t>(m_run.size()) ? &m_run[static_cast<size_t>(m_head)] : nullptr;
    if (m_heap.empty()) return run;
    if (run == nullptr || Before(m_heap[0], *run)) return &m_heap[0];
    return run;
}

void DsPriorityOrder::EraseFromRun(int32_t at)
{
    m_run[static_cast<size_t>(at)].gone = true;
    if (--m_runLive == 0) {
        m_run.clear();
        m_run.shrink_to_fit();
        m_head = 0;
        return;
    }
    const int32_t size = static_cast<int32_t>(m_run.size());
    while (m_head < size && m_run[static_cast<size_t>(m_head)].gone) ++m_head;
}

void DsPriorityOrder::PushHeap(const Node& node)
{
    m_heap.push_back(node);
    SiftUp(static_cast<int32_t>(m_heap.size()) - 1);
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
    if (sort >= kNaN) return;
    const Node node = NodeOf(priority, sort, index);
    if (m_countsKept) CountKey(node, 1);
    PushHeap(node);
}

void DsPriorityOrder::Erase(const RValue& priority, int32_t index)
{
    --m_sorts[SortOf(priority)];
    // The extreme goes most often, and either top names its entry without
    // a look into the positions (far apart in a long queue).
    int32_t at;
    if (m_head < static_cast<int32_t>(m_run.size()) && m_run[static_cast<size_t>(m_head)].index == index) at = -2 - m_head;
    else if (!m_heap.empty() && m_heap[0].index == index) at = 0;
    else at = m_position[static_cast<size_t>(index)];
    if (at == -1) return;
    m_position[static_cast<size_t>(index)] = -1;
    if (at < -1) {
        if (m_countsKept) CountKey(m_run[static_cast<size_t>(-2 - at)], -1);
        EraseFromRun(-2 - at);
        return;
    }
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
    if (at == -1) return;
    if (at >= 0) {
        m_heap[static_cast<size_t>(at)].index = to;
        SiftUp(at);  // a lower index only wins more ties
        return;
    }
    // In the run a lower index can only pass entries of its own key, which
    // lie just before it; then it goes to the heap instead.
    const int32_t p = -2 - at;
    Node& node = m_run[static_cast<size_t>(p)];
    node.index = to;
    if (p == m_head || !SameKey(m_run[static_cast<size_t>(p - 1)], node)) return;
    const Node moved = node;
    EraseFromRun(p);
    PushHeap(moved);
}

bool DsPriorityOrder::KeysOrder() const
{
    // Kinds the keys do not order; NaNs beside int32s, int64s or strings
    // (which do not compare equal to them); int32s against reals compare in
    // single precision and against strings as greater in both orders; so do
    // booleans against strings.
    if (m_sorts[kOther] > 0 || Live() == 0) return false;
    if (m_sorts[kNaN] > 0 && (m_sorts[kInt] > 0 || m_sorts[kString] > 0)) return false;
    if (m_sorts[kInt] > 0 && m_sorts[kInt] != Live()) return false;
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
    const Node& top = *Top();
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

int DsPriorityOrder::HeapNextApart(const Node& top, double eps, int32_t* walked)
{
    // The heap's entries of the top's key fill a subtree at its top; below
    // its edge lie the heap's keys next to the top's.
    if (m_heap.empty()) return 1;
    const int32_t size = static_cast<int32_t>(m_heap.size());
    m_pending.clear();
    m_pending.push_back(0);
    while (!m_pending.empty()) {
        if (++*walked > kLongWalk) return -1;
        const int32_t at = m_pending.back();
        m_pending.pop_back();
        const Node& node = m_heap[static_cast<size_t>(at)];
        if (SameKey(node, top)) {
            for (int32_t child = kArity * at + 1; child <= kArity * at + kArity && child < size; ++child)
                m_pending.push_back(child);
        } else if (!(m_maximum ? Apart(node, top, eps) : Apart(top, node, eps))) {
            return 0;
        }
    }
    return 1;
}

int DsPriorityOrder::RunNextApart(const Node& top, double eps, int32_t* walked) const
{
    const int32_t size = static_cast<int32_t>(m_run.size());
    for (int32_t at = m_head; at < size; ++at) {
        if (++*walked > kLongWalk) return -1;
        const Node& node = m_run[static_cast<size_t>(at)];
        if (node.gone || SameKey(node, top)) continue;
        // (the keys after it are further still)
        return m_maximum ? Apart(node, top, eps) : Apart(top, node, eps);
    }
    return 1;
}

int32_t DsPriorityOrder::Extreme(double eps, const RValue& first)
{
    // A queue of reals and booleans whose first is a NaN: the scan stays on it.
    if (m_sorts[kNaN] > 0 && SortOf(first) == kNaN && m_sorts[kNaN] + m_sorts[kReal] + m_sorts[kBool] == Count())
        return 0;
    if (!KeysOrder()) return -1;
    if (m_countsKept) return ExtremeByCounts(eps);
    // Every key next to the top's must be apart from it (the nearest is
    // among them). A walk that grows long hands over to counts of the keys,
    // kept from then on.
    const Node& top = *Top();
    int32_t walked = 0;
    int apart = RunNextApart(top, eps, &walked);
    if (apart == 1) apart = HeapNextApart(top, eps, &walked);
    if (apart < 0) {
        for (const Node& node : m_heap) CountKey(node, 1);
        for (const Node& node : m_run)
            if (!node.gone) CountKey(node, 1);
        m_countsKept = true;
        return ExtremeByCounts(eps);
    }
    return apart == 1 ? top.index : -1;
}

int32_t DsPriorityOrder::Upcoming(int32_t last) const
{
    // A few removals ahead, so that the fetches arrive in time.
    constexpr int32_t kAhead = 4;
    const int32_t moved = last - kAhead;
    if (moved >= 0 && static_cast<size_t>(moved) < m_position.size()) {
        const int32_t at = m_position[static_cast<size_t>(moved)];
        if (at < -1) __builtin_prefetch(&m_run[static_cast<size_t>(-2 - at)]);
        else if (at >= 0) __builtin_prefetch(&m_heap[static_cast<size_t>(at)]);
    }
    const int32_t front = m_head + kAhead;
    return front < static_cast<int32_t>(m_run.size()) ? m_run[static_cast<size_t>(front)].index : -1;
}
