#include "value/ds/ds_list.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/random.h"
#include "value/ds/ds_pool.h"
#include "value/ds/value_compare.h"

CDS_List::CDS_List() : m_count(0), m_capacity(0), m_pItems(nullptr), m_clearing(false) {}

CDS_List::~CDS_List()
{
    Clear();
    MM_FREE(m_pItems);
    m_pItems = nullptr;
}

bool CDS_List::GrowTo(int64_t slots)
{
    if (!DsGrowSlots(&m_pItems, slots)) return false;
    m_capacity = static_cast<int32_t>(slots);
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
    DsReleaseSlot(&m_pItems[position]);
    std::memmove(&m_pItems[position], &m_pItems[position + 1], sizeof(RValue) * size_t(m_count - position - 1));
    RValue& last = m_pItems[m_count - 1];
    last.v64 = 0;
    last.kind = KIND_REAL;
    --m_count;
}

int32_t CDS_List::FindIndex(const RValue* value) const
{
    const double eps = DsGetPrecision();
    for (int32_t i = 0; i < m_count; ++i)
        if (RValue_Compare(&m_pItems[i], value, eps) == 0) return i;
    return -1;
}

RValue* CDS_List::GetItem(int32_t position)
{
    return (position >= 0 && position < m_count) ? &m_pItems[position] : nullptr;
}

namespace {

constexpr int32_t kSortRun = 16;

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
// from[mid .. hi) into to[lo .. hi): an item of the later run goes first
// only when the earlier run's item is greater (raw moves).
template <class T, class Greater>
void Merge(const T* from, T* to, int64_t lo, int64_t mid, int64_t hi, Greater greater)
{
    int64_t a = lo, b = mid, out = lo;
    while (a < mid && b < hi) to[out++] = greater(from[a], from[b]) ? from[b++] : from[a++];
    while (a < mid) to[out++] = from[a++];
    while (b < hi) to[out++] = from[b++];
}

// Runs sorted by insertion, then merged pairwise into the scratch block and
// back: n log n comparisons. Without scratch, one insertion sort: the same
// order, slowly.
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

// True when every item has the first one's kind and flags and that kind
// compares by its number alone: the items then differ only in their numbers.
bool SameNumberKind(const RValue* items, int32_t n)
{
    const uint32_t kind = items[0].kind;
    const uint32_t flags = items[0].flags;
    if ((kind & KIND_MASK) != KIND_REAL && (kind & KIND_MASK) != KIND_BOOL) return false;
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
// False, with the items as they were, when that order may differ from the
// one the comparison gives: a NaN (equal to everything), or two different
// numbers within eps of each other (equal to each other but not to all that
// the other one equals). Otherwise the comparison is a plain total order on
// these numbers, ties being equal numbers, and every stable sort gives the
// same order.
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

// Sorts the numbers alone, half the memory of the values, with the
// comparison RValue_Compare makes of two such items; the same comparisons in
// the same order give the same order, equal items included. False when
// there is no memory for it.
bool SortNumbers(RValue* items, int32_t n, double eps)
{
    if (RadixSortNumbers(items, n, eps)) return true;
    auto* keys = static_cast<double*>(MM_ALLOC(sizeof(double) * 2 * static_cast<uint64_t>(n)));
    if (keys == nullptr) return false;
    for (int32_t i = 0; i < n; ++i) keys[i] = items[i].val;
    StableSort(keys, keys + n, n, [eps](double a, double b) {
        const double d = a - b;
        return std::fabs(d) > eps && !(d < 0);  // a NaN difference is equal
    });
    for (int32_t i = 0; i < n; ++i) items[i].val = keys[i];
    MM_FREE(keys);
    return true;
}

}  // namespace

void CDS_List::Sort(bool ascending)
{
    if (m_count < 2) return;
    const double eps = DsGetPrecision();
    // Ascending keeps items that compare equal in their order. Descending
    // puts every item after the last item that compares greater than it, so
    // equal items end up in reverse order: the ascending order reversed.
    const int32_t n = m_count;
    RValue* items = m_pItems;
    if (!SameNumberKind(items, n) || !SortNumbers(items, n, eps)) {
        auto* scratch = static_cast<RValue*>(MM_ALLOC(sizeof(RValue) * static_cast<uint64_t>(n)));
        StableSort(items, scratch, n,
                   [eps](const RValue& a, const RValue& b) { return RValue_Compare(&a, &b, eps) > 0; });
        MM_FREE(scratch);
    }
    if (!ascending) {
        for (int32_t i = 0, j = n - 1; i < j; ++i, --j) {
            RValue t = items[i];
            items[i] = items[j];
            items[j] = t;
        }
    }
}

void CDS_List::Shuffle()
{
    if (m_count < 1) return;
    for (int64_t round = 0; round < int64_t(8) * m_count; ++round) {
        const int32_t a = static_cast<int32_t>(Random_NextInt(m_count));
        const int32_t b = static_cast<int32_t>(Random_NextInt(m_count));
        if (a < 0 || a >= m_count) {
            DebugConsole->Output("ind1=%d", a);
            continue;
        }
        if (b < 0 || b >= m_count) {
            DebugConsole->Output("ind2=%d", b);
            continue;
        }
        RValue t = m_pItems[a];
        m_pItems[a] = m_pItems[b];
        m_pItems[b] = t;
    }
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
    if (!DsGrowSlots(&m_pItems, other->m_capacity)) return;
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
