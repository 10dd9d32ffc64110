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
// as greater), the insertion sort itself decides: for numbers it is
// simulated in n log n, for other mixtures it runs as it stands.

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

// Int32s this close to zero never wrap when subtracted, so their comparison
// is the integers' order.
bool IsNarrowInt32(const RValue& v)
{
    return (v.kind & KIND_MASK) == KIND_INT32 && v.v32 >= -(int32_t(1) << 30) && v.v32 < (int32_t(1) << 30);
}

enum class ListShape {
    Numbers,          // reals and booleans
    Int32s,           // narrow int32s
    Strings,          // plain strings
    RealsAndStrings,  // reals (not booleans) below plain strings
    Other,
};

ListShape Classify(const RValue* items, int32_t n)
{
    bool numbers = true, ints = true, strings = true, realsAndStrings = true;
    for (int32_t i = 0; i < n && (numbers || ints || strings || realsAndStrings); ++i) {
        const uint32_t k = items[i].kind & KIND_MASK;
        const bool plainString = IsPlainString(items[i]);
        numbers = numbers && IsNumberKind(k);
        ints = ints && IsNarrowInt32(items[i]);
        strings = strings && plainString;
        realsAndStrings = realsAndStrings && (k == KIND_REAL || plainString);
    }
    if (numbers) return ListShape::Numbers;
    if (ints) return ListShape::Int32s;
    if (strings) return ListShape::Strings;
    if (realsAndStrings) return ListShape::RealsAndStrings;
    return ListShape::Other;
}

// Whether the numbers of the real or boolean items compare as a plain total
// order: no NaN, and any two different numbers more than eps apart (then
// for a > b, a - b is at least the gap of some neighbouring pair, so every
// pair is as far apart). False too when there is no memory to tell.
bool NumbersArePlain(const RValue* items, int32_t n, double eps)
{
    std::vector<double> numbers;
    try {
        numbers.reserve(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int32_t i = 0; i < n; ++i) {
        if (!IsNumberKind(items[i].kind & KIND_MASK)) continue;
        const double d = items[i].val;
        if (d != d) return false;
        numbers.push_back(d);
    }
    std::sort(numbers.begin(), numbers.end());
    for (size_t i = 1; i < numbers.size(); ++i)
        if (!(numbers[i] == numbers[i - 1] || numbers[i] - numbers[i - 1] > eps)) return false;
    return true;
}

// True when every item has the first one's kind and flags and that kind
// compares by its number alone: the items then differ only in their numbers.
bool SameNumberKind(const RValue* items, int32_t n)
{
    const uint32_t kind = items[0].kind;
    const uint32_t flags = items[0].flags;
    if (!IsNumberKind(kind & KIND_MASK)) return false;
    for (int32_t i = 1; i < n; ++i)
        if (items[i].kind != kind || items[i].flags != flags) return false;
    return true;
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

// The list's own storage seen as 64-bit words while it holds keys.
using StorageWord = uint64_t __attribute__((may_alias));

// Sorts the numbers of items[0 .. n), which share one kind and flags, in
// time linear in n: a stable radix sort of the order keys, which skips the
// digits every key shares. The keys and their scratch fill the items' own
// storage (two words an item), so only a copy of the numbers is new memory.
// False, with the items as they were, when the numbers are not a plain total
// order (NumbersArePlain) or there is no memory for it.
bool RadixSortNumbers(RValue* items, int32_t n, double eps)
{
    const uint64_t size = static_cast<uint64_t>(n);
    auto* counts = static_cast<uint32_t*>(MM_ALLOC(sizeof(uint32_t) * kRadixPasses * kRadixBuckets));
    auto* numbers = static_cast<double*>(MM_ALLOC(sizeof(double) * size));
    if (counts == nullptr || numbers == nullptr) {
        MM_FREE(counts);
        MM_FREE(numbers);
        return false;
    }
    std::memset(counts, 0, sizeof(uint32_t) * kRadixPasses * kRadixBuckets);
    bool zeros = false;
    for (int32_t i = 0; i < n; ++i) {
        const double d = items[i].val;
        if (d != d) {
            MM_FREE(counts);
            MM_FREE(numbers);
            return false;
        }
        zeros = zeros || d == 0;
        numbers[i] = d;
        const uint64_t k = OrderKey(d);
        for (int p = 0; p < kRadixPasses; ++p) ++counts[p * kRadixBuckets + ((k >> (p * kRadixBits)) & (kRadixBuckets - 1))];
    }
    const uint32_t kind = items[0].kind;
    const uint32_t flags = items[0].flags;
    auto* words = reinterpret_cast<StorageWord*>(items);
    for (int32_t i = 0; i < n; ++i) words[i] = OrderKey(numbers[i]);
    StorageWord* from = words;
    StorageWord* to = words + size;
    for (int p = 0; p < kRadixPasses; ++p) {
        uint32_t* count = counts + p * kRadixBuckets;
        const int shift = p * kRadixBits;
        if (count[(from[0] >> shift) & (kRadixBuckets - 1)] == static_cast<uint32_t>(n)) continue;  // one digit for all
        uint32_t sum = 0;
        for (uint32_t b = 0; b < kRadixBuckets; ++b) {
            const uint32_t c = count[b];
            count[b] = sum;
            sum += c;
        }
        for (int32_t i = 0; i < n; ++i) to[count[(from[i] >> shift) & (kRadixBuckets - 1)]++] = from[i];
        StorageWord* t = from;
        from = to;
        to = t;
    }
    MM_FREE(counts);
    bool plain = true;
    double prev = KeyNumber(from[0]);
    for (int32_t i = 1; i < n && plain; ++i) {
        const double d = KeyNumber(from[i]);
        plain = d == prev || d - prev > eps;
        prev = d;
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
        const double d = KeyNumber(from[i]);
        items[i].val = d;
        items[i].flags = flags;
        items[i].kind = kind;
    };
    if (from == words) {
        for (int32_t i = n - 1; i >= 0; --i) put(i);
    } else {
        for (int32_t i = 0; i < n; ++i) put(i);
    }
    return true;
}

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
    NumberInsertionTree(const RValue* items, int32_t n, double eps) : m_eps(eps), m_nodes(static_cast<size_t>(n))
    {
        uint32_t seed = 0x9E3779B9u;
        for (int32_t i = 0; i < n; ++i) {
            const double d = items[i].val;
            Node& node = m_nodes[static_cast<size_t>(i)];
            node.number = d != d ? -INFINITY : d;
            node.low = node.high = node.number;
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            node.priority = seed;
        }
    }

    // Runs the insertion sort of items 0 .. n - 1 and writes the order the
    // items end in (indices into the items) to `order`.
    void Run(const RValue* items, bool ascending, int32_t* order)
    {
        const int32_t n = static_cast<int32_t>(m_nodes.size());
        int32_t root = -1;
        for (int32_t i = 0; i < n; ++i) {
            const double x = items[i].val;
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

// The insertion sort of a list of reals and booleans that may hold NaNs or
// numbers chained within eps. False when there is no memory for it.
bool SimulateNumberSort(RValue* items, int32_t n, bool ascending, double eps)
{
    try {
        NumberInsertionTree tree(items, n, eps);
        std::vector<int32_t> order(static_cast<size_t>(n));
        tree.Run(items, ascending, order.data());
        return Permute(items, n, order.data());
    } catch (const std::bad_alloc&) {
        return false;
    }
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
        if (SameNumberKind(items, n) && RadixSortNumbers(items, n, eps)) break;
        if (NumbersArePlain(items, n, eps)) {
            StableSortItems(items, n,
                            [eps](const RValue& a, const RValue& b) { return NumGreater(a.val, b.val, eps); });
            break;
        }
        if (!SimulateNumberSort(items, n, ascending, eps)) DsInsertionSortItems(items, n, ascending, eps);
        return;
    case ListShape::Int32s:
        StableSortItems(items, n, [](const RValue& a, const RValue& b) { return a.v32 > b.v32; });
        break;
    case ListShape::Strings:
        StableSortItems(items, n, [](const RValue& a, const RValue& b) {
            return std::strcmp(a.pRefString->text, b.pRefString->text) > 0;  // compares the bytes as unsigned
        });
        break;
    case ListShape::RealsAndStrings:
        if (!NumbersArePlain(items, n, eps)) {
            DsInsertionSortItems(items, n, ascending, eps);
            return;
        }
        StableSortItems(items, n, [eps](const RValue& a, const RValue& b) { return RValue_Compare(&a, &b, eps) > 0; });
        break;
    case ListShape::Other:
        DsInsertionSortItems(items, n, ascending, eps);
        return;
    }
    if (!ascending) Reverse(items, n);
}
