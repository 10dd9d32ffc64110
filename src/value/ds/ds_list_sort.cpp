#include "value/ds/ds_list_sort.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/memory_manager.h"
#include "value/ds/value_compare.h"

// Where the comparison is a strict weak order on the items (G(a, b) =
// "a compares greater than b"), the ascending insertion sort is a stable
// sort by G, and the descending one puts each item after the last item
// greater than it, so equal items come out in reverse: the ascending order
// reversed. Any stable sort then gives the same order. Where it is not
// (NaNs, numbers chained within the precision, kinds compared in both orders
// as greater), the insertion sort itself decides: numbers without NaN split
// into groups that sort apart, numbers with NaN are simulated in n log n,
// strings beside undefined follow from which kind may pass which, other
// mixtures run it as it stands.

void DsInsertionSortItems(RValue* items, int32_t n, bool ascending, double eps)
{
    for (int32_t i = 1; i < n; ++i) {
        for (int32_t j = i; j >= 1; --j) {
            if ((RValue_Compare(&items[j - 1], &items[j], eps) > 0) != ascending) break;
            const RValue t = items[j - 1];
            items[j - 1] = items[j];
            items[j] = t;
        }
    }
}

namespace {

// Below this the insertion sort is as quick as anything else.
constexpr int32_t kSmallList = 24;
constexpr int32_t kSortRun = 16;

// RValue_Compare(a, b) > 0 for two numbers of the real or boolean kinds.
inline bool NumGreater(double a, double b, double eps)
{
    const double d = a - b;
    return std::fabs(d) > eps && !(d < 0);  // a NaN difference is equal
}

// Stable ascending insertion sort of items[0 .. n) with raw moves: an item
// moves before another only when that one is greater.
template <class T, class Greater>
void InsertionSort(T* items, int32_t n, Greater greater)
{
    for (int32_t i = 1; i < n; ++i) {
        for (int32_t j = i; j >= 1; --j) {
            if (!greater(items[j - 1], items[j])) break;
            T t = items[j - 1];
            items[j - 1] = items[j];
            items[j] = t;
        }
    }
}

// Stable ascending merge of the sorted runs from[lo .. mid) and
// from[mid .. hi) into to[lo .. hi).
template <class T, class Greater>
void Merge(const T* from, T* to, int64_t lo, int64_t mid, int64_t hi, Greater greater)
{
    int64_t a = lo, b = mid, out = lo;
    while (a < mid && b < hi) to[out++] = greater(from[a], from[b]) ? from[b++] : from[a++];
    while (a < mid) to[out++] = from[a++];
    while (b < hi) to[out++] = from[b++];
}

// Runs sorted by insertion, then merged pairwise into the scratch block and
// back. Without scratch, one insertion sort: the same order, slowly.
template <class T, class Greater>
void StableSort(T* items, T* scratch, int32_t n, Greater greater)
{
    if (scratch == nullptr) {
        InsertionSort(items, n, greater);
        return;
    }
    for (int32_t lo = 0; lo < n; lo += kSortRun) InsertionSort(items + lo, n - lo < kSortRun ? n - lo : kSortRun, greater);
    T* from = items;
    T* to = scratch;
    for (int64_t width = kSortRun; width < n; width *= 2) {
        for (int64_t lo = 0; lo < n; lo += 2 * width) {
            const int64_t mid = n - lo < width ? n : lo + width;
            const int64_t hi = n - lo < 2 * width ? n : lo + 2 * width;
            Merge(from, to, lo, mid, hi, greater);
        }
        T* t = from;
        from = to;
        to = t;
    }
    if (from != items) std::memcpy(items, from, sizeof(T) * static_cast<size_t>(n));
}

template <class Greater>
void StableSortItems(RValue* items, int32_t n, Greater greater)
{
    auto* scratch = static_cast<RValue*>(MM_ALLOC(sizeof(RValue) * static_cast<uint64_t>(n)));
    StableSort(items, scratch, n, greater);
    MM_FREE(scratch);
}

void Reverse(RValue* items, int32_t n)
{
    for (int32_t i = 0, j = n - 1; i < j; ++i, --j) {
        const RValue t = items[i];
        items[i] = items[j];
        items[j] = t;
    }
}

bool IsNumberKind(uint32_t k) { return k == KIND_REAL || k == KIND_BOOL; }

// A string that compares with strcmp against any other such string; one
// without a record or a text compares greater in both orders with some.
bool IsPlainString(const RValue& v)
{
    return (v.kind & KIND_MASK) == KIND_STRING && v.pRefString != nullptr && v.pRefString->text != nullptr;
}

// Int32s this close to zero never wrap when subtracted from each other (in
// 32 bits); int64s, and int32s against them, subtract in 64 bits, which wraps
// only for two integers 2^63 or more apart. Without such a pair the
// comparison is the integers' order.
bool IsWhole(const RValue& v)
{
    switch (v.kind & KIND_MASK) {
    case KIND_INT32: return v.v32 >= -(int32_t(1) << 30) && v.v32 < (int32_t(1) << 30);
    case KIND_INT64: return true;
    default: return false;
    }
}

int64_t WholeOf(const RValue& v) { return (v.kind & KIND_MASK) == KIND_INT32 ? v.v32 : v.v64; }

enum class ListShape {
    Numbers,          // reals and booleans
    Wholes,           // narrow int32s and int64s, less than 2^63 apart
    Strings,          // plain strings
    RealsAndStrings,  // reals (not booleans) below plain strings and undefined
    Other,
};

ListShape Classify(const RValue* items, int32_t n)
{
    bool numbers = true, ints = true, strings = true, realsAndStrings = true;
    int64_t lowest = INT64_MAX, highest = INT64_MIN;
    for (int32_t i = 0; i < n && (numbers || ints || strings || realsAndStrings); ++i) {
        const uint32_t k = items[i].kind & KIND_MASK;
        const bool plainString = IsPlainString(items[i]);
        numbers = numbers && IsNumberKind(k);
        ints = ints && IsWhole(items[i]);
        if (ints) {
            lowest = std::min(lowest, WholeOf(items[i]));
            highest = std::max(highest, WholeOf(items[i]));
        }
        strings = strings && plainString;
        realsAndStrings = realsAndStrings && (k == KIND_REAL || plainString || k == KIND_UNDEFINED);
    }
    if (numbers) return ListShape::Numbers;
    if (ints && static_cast<uint64_t>(highest) - static_cast<uint64_t>(lowest) < (uint64_t(1) << 63))
        return ListShape::Wholes;
    if (strings) return ListShape::Strings;
    if (realsAndStrings) return ListShape::RealsAndStrings;
    return ListShape::Other;
}

// A number's bits as an unsigned key in the numbers' order (-0 just below
// +0; NaNs are left to the caller).
inline uint64_t OrderKey(double d)
{
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return (u >> 63) != 0 ? ~u : u | (uint64_t(1) << 63);
}

inline double KeyNumber(uint64_t k)
{
    const uint64_t u = (k >> 63) != 0 ? k & ~(uint64_t(1) << 63) : ~k;
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

constexpr int kRadixBits = 11;
constexpr int kRadixPasses = (64 + kRadixBits - 1) / kRadixBits;
constexpr uint32_t kRadixBuckets = 1u << kRadixBits;

// Sorts items[0 .. n) by their keys, ascending, in time linear in n: a
// stable radix sort that skips the digits every key shares. The result ends
// in whichever of the two arrays held the last pass: the pointers are
// swapped to name it. False when there is no memory for the counts.
template <class T, class KeyOf>
bool RadixSort(T** items, T** scratch, int32_t n, KeyOf keyOf)
{
    auto* counts = static_cast<uint32_t*>(MM_ALLOC_CLEAR(sizeof(uint32_t) * kRadixPasses * kRadixBuckets));
    if (counts == nullptr) return false;
    const T* first = *items;
    for (int32_t i = 0; i < n; ++i) {
        const uint64_t key = keyOf(first[i]);
        for (int p = 0; p < kRadixPasses; ++p) ++counts[p * kRadixBuckets + ((key >> (p * kRadixBits)) & (kRadixBuckets - 1))];
    }
    for (int p = 0; p < kRadixPasses; ++p) {
        uint32_t* count = counts + p * kRadixBuckets;
        const int shift = p * kRadixBits;
        const T* from = *items;
        if (count[(keyOf(from[0]) >> shift) & (kRadixBuckets - 1)] == static_cast<uint32_t>(n)) continue;  // one digit for all
        uint32_t sum = 0;
        for (uint32_t b = 0; b < kRadixBuckets; ++b) {
            const uint32_t c = count[b];
            count[b] = sum;
            sum += c;
        }
        T* to = *scratch;
        for (int32_t i = 0; i < n; ++i) to[count[(keyOf(from[i]) >> shift) & (kRadixBuckets - 1)]++] = from[i];
        std::swap(*items, *scratch);
    }
    MM_FREE(counts);
    return true;
}

// True when every item has the first one's kind and flags: the items of a
// number list then differ only in their numbers.
bool SameKindAndFlags(const RValue* items, int32_t n)
{
    for (int32_t i = 1; i < n; ++i)
        if (items[i].kind != items[0].kind || items[i].flags != items[0].flags) return false;
    return true;
}

// The list's own storage seen as 64-bit words while it holds keys.
using StorageWord = uint64_t __attribute__((may_alias));

// Sorts a number list without NaN whose items share one kind and flags, when
// its numbers are a plain total order: no two different numbers within eps.
// The keys and their scratch fill the items' own storage (two words an
// item), so only a copy of the numbers is new memory. False, with the items
// as they were, when the numbers are not plain or there is no memory.
bool SortPlainNumbers(RValue* items, int32_t n, bool ascending, double eps)
{
    const uint64_t size = static_cast<uint64_t>(n);
    auto* numbers = static_cast<double*>(MM_ALLOC(sizeof(double) * size));
    if (numbers == nullptr) return false;
    bool zeros = false;
    for (int32_t i = 0; i < n; ++i) {
        numbers[i] = items[i].val;
        zeros = zeros || numbers[i] == 0;
    }
    const uint32_t kind = items[0].kind;
    const uint32_t flags = items[0].flags;
    auto* words = reinterpret_cast<StorageWord*>(items);
    for (int32_t i = 0; i < n; ++i) words[i] = OrderKey(numbers[i]);
    StorageWord* from = words;
    StorageWord* to = words + size;
    bool plain = RadixSort(&from, &to, n, [](uint64_t key) { return key; });
    for (int32_t i = 1; i < n && plain; ++i) {
        const double d = KeyNumber(from[i]);
        const double prev = KeyNumber(from[i - 1]);
        plain = d == prev || NumGreater(d, prev, eps);
    }
    if (!plain) {
        for (int32_t i = 0; i < n; ++i) {
            items[i].val = numbers[i];
            items[i].flags = flags;
            items[i].kind = kind;
        }
        MM_FREE(numbers);
        return false;
    }
    if (zeros) {
        // -0 and +0 are equal: their run keeps the list's order of the two,
        // which the keys (-0 first) lost.
        int32_t at = 0;
        while (KeyNumber(from[at]) != 0) ++at;
        for (int32_t i = 0; i < n; ++i)
            if (numbers[i] == 0) from[at++] = OrderKey(numbers[i]);
    }
    MM_FREE(numbers);
    // Item i takes words 2i and 2i + 1: from the front half the items are
    // written last first, from the back half first first, so that no key is
    // overwritten before it is read.
    const auto put = [&](int32_t i) {
        items[i].val = KeyNumber(from[i]);
        items[i].flags = flags;
        items[i].kind = kind;
    };
    if (from == words) {
        for (int32_t i = n - 1; i >= 0; --i) put(i);
    } else {
        for (int32_t i = 0; i < n; ++i) put(i);
    }
    // Equal items are the same item: descending is the ascending reversed.
    if (!ascending) Reverse(items, n);
    return true;
}

// An item of a number list: its order key and its index in the list.
struct KeyedItem {
    uint64_t key;
    int32_t index;
};

// The insertion sort of numbers, simulated on a randomised balanced tree of
// the sequence built so far (ordered by position, each subtree knowing its
// smallest and largest number). For a fixed item x, "s compares greater
// than x" holds for every s above some threshold and for none below it (the
// rounded difference s - x never falls as s grows), and never for a NaN; so
// with NaN counted as -infinity a subtree holds such an s exactly when its
// largest number is one, and an s that is not exactly when its smallest is
// not. Each item then finds where the insertion sort stops it, the last
// position whose number stops it, in one descent.
class NumberInsertionTree {
public:
    NumberInsertionTree(const double* numbers, int32_t n, double eps) : m_eps(eps), m_nodes(static_cast<size_t>(n))
    {
        uint32_t seed = 0x9E3779B9u;
        for (int32_t i = 0; i < n; ++i) {
            const double d = numbers[i];
            Node& node = m_nodes[static_cast<size_t>(i)];
            node.number = d != d ? -INFINITY : d;
            node.low = node.high = node.number;
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            node.priority = seed;
        }
    }

    // Runs the insertion sort of numbers 0 .. n - 1 and writes the order
    // they end in (indices into the numbers) to `order`.
    void Run(const double* numbers, bool ascending, int32_t* order)
    {
        const int32_t n = static_cast<int32_t>(m_nodes.size());
        int32_t root = -1;
        for (int32_t i = 0; i < n; ++i) {
            const double x = numbers[i];
            // Ascending, x stops after the last item that is not greater
            // than it; descending, after the last item that is.
            const int32_t stop = ascending ? LastWhere(root, x, false) : LastWhere(root, x, true);
            root = InsertAt(root, stop + 1, i);
        }
        int32_t out = 0;
        std::vector<int32_t> stack;
        for (int32_t t = root; t >= 0 || !stack.empty();) {
            if (t >= 0) {
                stack.push_back(t);
                t = m_nodes[static_cast<size_t>(t)].left;
                continue;
            }
            t = stack.back();
            stack.pop_back();
            order[out++] = t;
            t = m_nodes[static_cast<size_t>(t)].right;
        }
    }

private:
    struct Node {
        double number, low, high;
        int32_t left = -1, right = -1, size = 1;
        uint32_t priority;
    };

    int32_t Size(int32_t t) const { return t < 0 ? 0 : m_nodes[static_cast<size_t>(t)].size; }

    void Update(int32_t t)
    {
        Node& node = m_nodes[static_cast<size_t>(t)];
        node.size = 1;
        node.low = node.high = node.number;
        for (int32_t c : {node.left, node.right}) {
            if (c < 0) continue;
            const Node& child = m_nodes[static_cast<size_t>(c)];
            node.size += child.size;
            if (child.low < node.low) node.low = child.low;
            if (child.high > node.high) node.high = child.high;
        }
    }

    // Whether the subtree t holds an item s with (s greater than x) equal
    // to `greater`.
    bool Holds(int32_t t, double x, bool greater) const
    {
        const Node& node = m_nodes[static_cast<size_t>(t)];
        return greater ? NumGreater(node.high, x, m_eps) : !NumGreater(node.low, x, m_eps);
    }

    // The position of the last item s with (s greater than x) equal to
    // `greater`, or -1.
    int32_t LastWhere(int32_t t, double x, bool greater) const
    {
        if (t < 0 || !Holds(t, x, greater)) return -1;
        int32_t before = 0;
        for (;;) {
            const Node& node = m_nodes[static_cast<size_t>(t)];
            if (node.right >= 0 && Holds(node.right, x, greater)) {
                before += Size(node.left) + 1;
                t = node.right;
                continue;
            }
            if (NumGreater(node.number, x, m_eps) == greater) return before + Size(node.left);
            t = node.left;
        }
    }

    // Splits t into its first k items and the rest.
    void Split(int32_t t, int32_t k, int32_t* first, int32_t* rest)
    {
        if (t < 0) {
            *first = *rest = -1;
            return;
        }
        Node& node = m_nodes[static_cast<size_t>(t)];
        if (Size(node.left) >= k) {
            Split(node.left, k, first, &node.left);
            *rest = t;
        } else {
            Split(node.right, k - Size(node.left) - 1, &node.right, rest);
            *first = t;
        }
        Update(t);
    }

    int32_t InsertAt(int32_t t, int32_t position, int32_t item)
    {
        Node& fresh = m_nodes[static_cast<size_t>(item)];
        if (t < 0) return item;
        Node& node = m_nodes[static_cast<size_t>(t)];
        if (fresh.priority > node.priority) {
            Split(t, position, &fresh.left, &fresh.right);
            Update(item);
            return item;
        }
        if (position <= Size(node.left)) {
            node.left = InsertAt(node.left, position, item);
        } else {
            node.right = InsertAt(node.right, position - Size(node.left) - 1, item);
        }
        Update(t);
        return t;
    }

    double m_eps;
    std::vector<Node> m_nodes;
};

// Puts items into the order given (indices into the items).
bool Permute(RValue* items, int32_t n, const int32_t* order)
{
    auto* sorted = static_cast<RValue*>(MM_ALLOC(sizeof(RValue) * static_cast<uint64_t>(n)));
    if (sorted == nullptr) return false;
    for (int32_t i = 0; i < n; ++i) sorted[i] = items[order[i]];
    std::memcpy(items, sorted, sizeof(RValue) * static_cast<size_t>(n));
    MM_FREE(sorted);
    return true;
}

// The insertion sort of the numbers, in the tree. `order` receives indices
// into the numbers.
void SimulateInsertionSort(const double* numbers, int32_t n, bool ascending, double eps, int32_t* order)
{
    NumberInsertionTree tree(numbers, n, eps);
    tree.Run(numbers, ascending, order);
}

// Groups of a number list above this size are sorted in the tree.
constexpr int32_t kSmallGroup = 32;

// Rewrites group[0 .. m), items in list order whose numbers chain within
// eps, into the order the insertion sort of those items alone leaves them
// in. `spread` tells whether any two of them are more than eps apart.
void SortGroup(KeyedItem* group, int32_t m, bool ascending, double eps, bool spread, std::vector<double>& numbers,
               std::vector<int32_t>& order, std::vector<KeyedItem>& sorted)
{
    if (!spread) {
        // All compare equal: ascending nothing moves, descending every item
        // moves to the front.
        if (!ascending) std::reverse(group, group + m);
        return;
    }
    if (m <= kSmallGroup) {
        for (int32_t i = 1; i < m; ++i) {
            const KeyedItem item = group[i];
            const double x = KeyNumber(item.key);
            int32_t j = i;
            for (; j >= 1 && NumGreater(KeyNumber(group[j - 1].key), x, eps) == ascending; --j) group[j] = group[j - 1];
            group[j] = item;
        }
        return;
    }
    const size_t size = static_cast<size_t>(m);
    numbers.resize(size);
    order.resize(size);
    sorted.resize(size);
    for (size_t i = 0; i < size; ++i) numbers[i] = KeyNumber(group[i].key);
    SimulateInsertionSort(numbers.data(), m, ascending, eps, order.data());
    for (size_t i = 0; i < size; ++i) sorted[i] = group[order[i]];
    std::copy(sorted.begin(), sorted.end(), group);
}

// The insertion sort of reals and booleans without NaN. Sorted by value,
// the items fall into groups: a new one starts wherever a number is more
// than eps above the one before. Every item of a higher group compares
// greater than every item of a lower one (the rounded difference only grows
// as the numbers move apart), so an inserted item passes all the items of
// higher groups and stops at the first of a lower one (ascending;
// descending the other way round). The insertion sort thus keeps its sorted
// part ordered by group, and within a group only that group's items, taken
// in list order, decide: the groups in order (reversed descending), each
// sorted alone. False when there is no memory for it.
bool SortNumbersByGroup(RValue* items, int32_t n, bool ascending, double eps)
{
    const uint64_t size = static_cast<uint64_t>(n);
    auto* block = static_cast<KeyedItem*>(MM_ALLOC(sizeof(KeyedItem) * 2 * size));
    if (block == nullptr) return false;
    KeyedItem* keyed = block;
    KeyedItem* scratch = block + size;
    const bool sameKind = SameKindAndFlags(items, n);
    for (int32_t i = 0; i < n; ++i) keyed[i] = {OrderKey(items[i].val), i};
    if (!RadixSort(&keyed, &scratch, n, [](const KeyedItem& item) { return item.key; })) {
        MM_FREE(block);
        return false;
    }
    try {
        std::vector<KeyedItem> group, sorted;
        std::vector<double> numbers;
        std::vector<int32_t> order;
        for (int32_t lo = 0, hi; lo < n; lo = hi) {
            const double low = KeyNumber(keyed[lo].key);
            double high = low;
            for (hi = lo + 1; hi < n; ++hi) {
                const double next = KeyNumber(keyed[hi].key);
                if (NumGreater(next, high, eps)) break;
                high = next;
            }
            if (hi - lo == 1) continue;
            group.assign(keyed + lo, keyed + hi);
            std::sort(group.begin(), group.end(), [](const KeyedItem& a, const KeyedItem& b) { return a.index < b.index; });
            SortGroup(group.data(), hi - lo, ascending, eps, NumGreater(high, low, eps), numbers, order, sorted);
            // Descending, the group goes in back to front: the whole is
            // reversed below, which puts the groups in reverse order and each
            // group the right way round.
            if (ascending) std::copy(group.begin(), group.end(), keyed + lo);
            else std::reverse_copy(group.begin(), group.end(), keyed + lo);
        }
    } catch (const std::bad_alloc&) {
        MM_FREE(block);
        return false;
    }
    if (!ascending) std::reverse(keyed, keyed + n);
    bool done = true;
    if (sameKind) {
        // Items that differ only in their numbers are rewritten from the keys.
        const uint32_t kind = items[0].kind;
        const uint32_t flags = items[0].flags;
        for (int32_t i = 0; i < n; ++i) {
            items[i].val = KeyNumber(keyed[i].key);
            items[i].flags = flags;
            items[i].kind = kind;
        }
    } else {
        // The index column, gathered into the scratch half, gives the order.
        auto* order = reinterpret_cast<int32_t*>(scratch);
        for (int32_t i = 0; i < n; ++i) order[i] = keyed[i].index;
        done = Permute(items, n, order);
    }
    MM_FREE(block);
    return done;
}

// Sorts a list of reals and booleans as the insertion sort does. False when
// there is no memory for it.
bool SortNumberItems(RValue* items, int32_t n, bool ascending, double eps)
{
    if (n <= kSmallList) {
        DsInsertionSortItems(items, n, ascending, eps);
        return true;
    }
    bool nan = false;
    for (int32_t i = 0; i < n && !nan; ++i) nan = items[i].val != items[i].val;
    if (!nan) {
        // Most lists of one kind hold no chains: they take the plain sort.
        if (SameKindAndFlags(items, n) && SortPlainNumbers(items, n, ascending, eps)) return true;
        return SortNumbersByGroup(items, n, ascending, eps);
    }
    // A NaN equals everything and joins all groups into one.
    try {
        std::vector<int32_t> order(static_cast<size_t>(n));
        std::vector<double> numbers(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) numbers[static_cast<size_t>(i)] = items[i].val;
        SimulateInsertionSort(numbers.data(), n, ascending, eps, order.data());
        return Permute(items, n, order.data());
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Sorts plain strings as the insertion sort does: their comparison is a
// total order (strcmp's).
void SortStringItems(RValue* items, int32_t n, bool ascending)
{
    StableSortItems(items, n, [](const RValue& a, const RValue& b) {
        return std::strcmp(a.pRefString->text, b.pRefString->text) > 0;  // compares the bytes as unsigned
    });
    if (!ascending) Reverse(items, n);
}

// Plain strings and undefined, which compare greater than each other in both
// orders. Ascending, a string passes every undefined and every greater
// string, so the strings end in their own sorted order; an undefined passes
// strings up to the undefined before it, so the undefineds stay together in
// list order, a block that a new string passes exactly when it is below
// every string behind the block (which keeps every string before the block
// below every string behind it). Descending, no item passes one of the other
// kind: each run of one kind sorts alone where it stands, undefineds
// reversed. False when there is no memory for it.
bool SortStringsAndUndefined(RValue* items, int32_t n, bool ascending)
{
    if (!ascending) {
        for (int32_t lo = 0, hi; lo < n; lo = hi) {
            const bool undefinedRun = (items[lo].kind & KIND_MASK) == KIND_UNDEFINED;
            for (hi = lo + 1; hi < n && ((items[hi].kind & KIND_MASK) == KIND_UNDEFINED) == undefinedRun; ++hi) {
            }
            if (undefinedRun) std::reverse(items + lo, items + hi);
            else SortStringItems(items + lo, hi - lo, false);
        }
        return true;
    }
    auto* parted = static_cast<RValue*>(MM_ALLOC(sizeof(RValue) * static_cast<uint64_t>(n)));
    if (parted == nullptr) return false;
    int32_t strings = 0, before = 0;
    bool block = false;
    const char* lowestBehind = nullptr;
    for (int32_t i = 0; i < n; ++i) {
        if ((items[i].kind & KIND_MASK) == KIND_UNDEFINED) {
            block = true;
            continue;
        }
        const char* text = items[i].pRefString->text;
        const bool belowBehind = lowestBehind == nullptr || std::strcmp(text, lowestBehind) < 0;
        if (block && belowBehind) ++before;
        else if (belowBehind) lowestBehind = text;
        parted[strings++] = items[i];
    }
    for (int32_t i = 0, u = strings; i < n; ++i)
        if ((items[i].kind & KIND_MASK) == KIND_UNDEFINED) parted[u++] = items[i];
    SortStringItems(parted, strings, true);
    const int32_t undefineds = n - strings;
    std::memcpy(items, parted, sizeof(RValue) * static_cast<size_t>(before));
    std::memcpy(items + before, parted + strings, sizeof(RValue) * static_cast<size_t>(undefineds));
    std::memcpy(items + before + undefineds, parted + before, sizeof(RValue) * static_cast<size_t>(strings - before));
    MM_FREE(parted);
    return true;
}

// Reals, plain strings and undefined: a real compares below a string or
// undefined whichever comes first (NaN too), so, as with the number groups,
// the reals and the rest sort apart, each as a list of its own: the reals
// first ascending, the rest first descending. False when there is no memory
// for it.
bool SortRealsAndStrings(RValue* items, int32_t n, bool ascending, double eps)
{
    auto* parted = static_cast<RValue*>(MM_ALLOC(sizeof(RValue) * static_cast<uint64_t>(n)));
    if (parted == nullptr) return false;
    int32_t reals = 0;
    for (int32_t i = 0; i < n; ++i)
        if ((items[i].kind & KIND_MASK) == KIND_REAL) parted[reals++] = items[i];
    for (int32_t i = 0, s = reals; i < n; ++i)
        if ((items[i].kind & KIND_MASK) != KIND_REAL) parted[s++] = items[i];
    if (!SortNumberItems(parted, reals, ascending, eps)) {
        MM_FREE(parted);
        return false;
    }
    if (!SortStringsAndUndefined(parted + reals, n - reals, ascending)) {
        MM_FREE(parted);
        return false;
    }
    const size_t realBytes = sizeof(RValue) * static_cast<size_t>(reals);
    const size_t stringBytes = sizeof(RValue) * static_cast<size_t>(n - reals);
    if (ascending) {
        std::memcpy(items, parted, realBytes + stringBytes);
    } else {
        std::memcpy(items, parted + reals, stringBytes);
        std::memcpy(items + (n - reals), parted, realBytes);
    }
    MM_FREE(parted);
    return true;
}

}  // namespace

void DsSortItems(RValue* items, int32_t n, bool ascending, double eps)
{
    if (n < 2) return;
    if (n <= kSmallList) {
        DsInsertionSortItems(items, n, ascending, eps);
        return;
    }
    switch (Classify(items, n)) {
    case ListShape::Numbers:
        if (!SortNumberItems(items, n, ascending, eps)) DsInsertionSortItems(items, n, ascending, eps);
        return;
    case ListShape::Wholes:
        StableSortItems(items, n, [](const RValue& a, const RValue& b) { return WholeOf(a) > WholeOf(b); });
        if (!ascending) Reverse(items, n);
        return;
    case ListShape::Strings:
        SortStringItems(items, n, ascending);
        return;
    case ListShape::RealsAndStrings:
        if (!SortRealsAndStrings(items, n, ascending, eps)) DsInsertionSortItems(items, n, ascending, eps);
        return;
    case ListShape::Other:
        DsInsertionSortItems(items, n, ascending, eps);
        return;
    }
}
