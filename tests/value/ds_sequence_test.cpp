#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "foundation/random.h"
#include "value/ds/ds_list.h"
#include "value/ds/ds_queue.h"
#include "value/ds/ds_stack.h"
#include "value/ds/value_compare.h"
#include "value_test_support.h"

namespace {

std::vector<double> Reals(const CDS_List& list)
{
    std::vector<double> out;
    for (int32_t i = 0; i < list.m_count; ++i) out.push_back(list.m_pItems[i].val);
    return out;
}

void AddReal(CDS_List& list, double d)
{
    RValue v = MakeReal(d);
    list.Add(&v);
}

}  // namespace

TEST(DsStack, PushPopTopAndGrowth)
{
    CDS_Stack s;
    EXPECT_EQ(s.Pop(), nullptr);
    EXPECT_EQ(s.Top(), nullptr);
    EXPECT_TRUE(s.Empty());
    for (int i = 0; i < 17; ++i) {
        RValue v = MakeReal(i);
        s.Push(&v);
        if (i == 0) {
            EXPECT_EQ(s.m_capacity, 16);
        }
    }
    EXPECT_EQ(s.m_capacity, 32);
    EXPECT_EQ(s.Size(), 17);
    EXPECT_EQ(s.Top()->val, 16);
    RValue* popped = s.Pop();
    EXPECT_EQ(popped->val, 16);
    EXPECT_EQ(s.Size(), 16);
    EXPECT_EQ(s.Top()->val, 15);

    // A popped string stays in its slot until overwritten; clear releases it.
    RValue str = MakeString("kept");
    s.Push(&str);
    EXPECT_EQ(str.pRefString->refCount, 2);
    EXPECT_EQ(TextOf(*s.Pop()), "kept");
    EXPECT_EQ(str.pRefString->refCount, 2);
    s.Clear();
    EXPECT_EQ(str.pRefString->refCount, 1);
    EXPECT_EQ(s.m_capacity, 0);
    EXPECT_EQ(s.m_pItems, nullptr);
    Release(str);
}

TEST(DsStack, CopyTakesEverySlotAndNullClears)
{
    CDS_Stack a, b;
    RValue str = MakeString("s");
    a.Push(&str);
    RValue one = MakeReal(1);
    b.Push(&one);
    b.Push(&one);
    b.Copy(&a);
    EXPECT_EQ(b.Size(), 1);
    EXPECT_EQ(TextOf(*b.Top()), "s");
    EXPECT_EQ(str.pRefString->refCount, 3);
    b.Copy(&b);
    EXPECT_EQ(b.Size(), 1);
    b.Copy(nullptr);
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(str.pRefString->refCount, 2);
    Release(str);
}

TEST(DsQueue, CompactsOnlyWhenTheDeadPrefixIsLarge)
{
    CDS_Queue q;
    EXPECT_EQ(q.Dequeue(), nullptr);
    EXPECT_EQ(q.Head(), nullptr);
    EXPECT_EQ(q.Tail(), nullptr);
    for (int i = 1; i <= 40; ++i) {
        RValue v = MakeReal(i);
        q.Enqueue(&v);
    }
    for (int i = 1; i <= 20; ++i) {
        RValue* d = q.Dequeue();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->val, i);
    }
    EXPECT_EQ(q.m_start, 20);
    EXPECT_EQ(q.m_end, 40);
    RValue* d = q.Dequeue();  // s = 20: compacts
    EXPECT_EQ(d->val, 21);
    EXPECT_EQ(q.m_start, 0);
    EXPECT_EQ(q.m_end, 19);
    EXPECT_EQ(q.Head()->val, 22);
    EXPECT_EQ(q.Tail()->val, 40);
    EXPECT_EQ(q.Size(), 19);
}

TEST(DsQueue, ClearKeepsTheBlockForTheNextEnqueue)
{
    CDS_Queue q;
    RValue str = MakeString("q");
    q.Enqueue(&str);
    q.Enqueue(&str);
    RValue* block = q.m_pItems;
    q.Clear();
    EXPECT_EQ(str.pRefString->refCount, 1);
    EXPECT_EQ(q.m_capacity, 0);
    EXPECT_TRUE(q.Empty());
    RValue one = MakeReal(1);
    q.Enqueue(&one);
    EXPECT_EQ(q.m_pItems, block);
    EXPECT_EQ(q.Head()->val, 1);

    CDS_Queue copy;
    copy.Copy(&q);
    EXPECT_EQ(copy.m_capacity, q.m_capacity);
    EXPECT_EQ(copy.Size(), 1);
    Release(str);
}

TEST(DsList, InsertSetReplaceDeleteAtTheEdges)
{
    CDS_List l;
    for (double d : {1.0, 2.0, 3.0}) AddReal(l, d);
    RValue nine = MakeReal(9);
    l.Insert(3, &nine);  // count appends
    l.Insert(5, &nine);  // count + 1: nothing
    l.Insert(-1, &nine);
    EXPECT_EQ(Reals(l), (std::vector<double>{1, 2, 3, 9}));
    RValue zero = MakeReal(0);
    l.Insert(0, &zero);
    EXPECT_EQ(Reals(l), (std::vector<double>{0, 1, 2, 3, 9}));

    l.Replace(5, &nine);
    l.Replace(-1, &nine);
    l.Replace(1, &nine);
    EXPECT_EQ(Reals(l), (std::vector<double>{0, 9, 2, 3, 9}));

    l.Delete(5);
    l.Delete(-1);
    l.Delete(0);
    EXPECT_EQ(Reals(l), (std::vector<double>{9, 2, 3, 9}));
    EXPECT_EQ(l.m_pItems[4].kind, KIND_REAL);
    EXPECT_EQ(l.m_pItems[4].val, 0);

    RValue result = MakeKind(KIND_UNDEFINED);
    EXPECT_EQ(l.Set(1, &nine, &result), &result);
    EXPECT_EQ(result.val, 2);
    EXPECT_EQ(l.Set(-1, &nine, &result), nullptr);
    EXPECT_EQ(l.Set(INT32_MAX, &nine, &result), nullptr);  // the count would overflow
    EXPECT_EQ(l.Size(), 4);
    EXPECT_EQ(l.GetItem(4), nullptr);
    EXPECT_EQ(l.GetItem(-1), nullptr);
    EXPECT_EQ(l.GetItem(0)->val, 9);
}

TEST(DsList, SetPastTheEndFillsWithWhatTheStorageHolds)
{
    CDS_List fresh;
    RValue seven = MakeReal(7);
    fresh.Set(5, &seven);
    ASSERT_EQ(fresh.Size(), 6);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(fresh.m_pItems[i].kind, KIND_REAL);
        EXPECT_EQ(fresh.m_pItems[i].val, 0);
    }

    CDS_List cleared;
    for (int i = 0; i < 8; ++i) AddReal(cleared, i + 1);
    cleared.Clear();
    cleared.Set(5, &seven);
    ASSERT_EQ(cleared.Size(), 6);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(cleared.m_pItems[i].kind, KIND_UNDEFINED);
    EXPECT_EQ(cleared.m_pItems[5].val, 7);
}

TEST(DsList, AddGrowsBySixteenThenByAnEighth)
{
    CDS_List l;
    for (int i = 0; i < 128; ++i) AddReal(l, i);
    EXPECT_EQ(l.m_capacity, 128);
    AddReal(l, 128);
    EXPECT_EQ(l.m_capacity, 128 + 16);
    for (int i = 0; i < 16; ++i) AddReal(l, i);
    EXPECT_EQ(l.m_capacity, 144 + 18);  // grown at count 144 by 144 / 8
}

// Filled value after value, every structure grows by 16 while small, then by
// an eighth of its capacity: few growths, each copying the values once,
// instead of one growth (and copy of everything) per 16 values.
TEST(DsSequences, FillingValueAfterValueGrowsGeometrically)
{
    CDS_Stack stack;
    CDS_Queue queue;
    CDS_List added, inserted, set;
    RValue v = MakeReal(3);
    const struct {
        const char* name;
        std::function<void()> put;
        const int32_t* capacity;
    } cases[] = {
        {"stack push", [&] { stack.Push(&v); }, &stack.m_capacity},
        {"queue enqueue", [&] { queue.Enqueue(&v); }, &queue.m_capacity},
        {"list add", [&] { added.Add(&v); }, &added.m_capacity},
        {"list insert", [&] { inserted.Insert(0, &v); }, &inserted.m_capacity},
        {"list set past the end", [&] { set.Set(set.m_count, &v, nullptr); }, &set.m_capacity},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> capacities;
        for (int i = 0; i < 20000; ++i) {
            c.put();
            if (capacities.empty() || capacities.back() != *c.capacity) capacities.push_back(*c.capacity);
        }
        // The first growth makes room for the first value and 16 more slots
        // past the count (a set counts the slot it writes).
        EXPECT_LE(capacities[0], 17);
        for (size_t k = 1; k < capacities.size(); ++k) {
            const int32_t before = capacities[k - 1];
            EXPECT_EQ(capacities[k], before + (before < 128 ? 16 : before / 8)) << k;
        }
        EXPECT_LE(capacities.size(), 60u);
        EXPECT_GE(capacities.back(), 20000);
    }
}

TEST(DsList, FindIndexGivesTheFirstMatchAcrossKinds)
{
    CDS_List l;
    RValue s = MakeString("1");
    l.Add(&s);
    AddReal(l, 1.0);
    AddReal(l, 1.0);
    RValue one = MakeInt32(1);
    EXPECT_EQ(l.FindIndex(&one), 1);
    RValue two = MakeReal(2);
    EXPECT_EQ(l.FindIndex(&two), -1);
    CDS_List empty;
    EXPECT_EQ(empty.FindIndex(&two), -1);
    RValue near = MakeReal(1.0 + 1e-9);
    EXPECT_EQ(l.FindIndex(&near), 1);
    DsSetPrecision(0);
    EXPECT_EQ(l.FindIndex(&near), -1);
    DsSetPrecision(1e-8);
    Release(s);
}

// A number sought in a list of every kind finds what the general comparison
// finds, item by item: numbers near within the precision, ints as floats,
// 64-bit ints truncated, a NaN equal to everything numeric.
TEST(DsList, FindIndexOfANumberAgreesWithTheComparisonOverMixedItems)
{
    CDS_List l;
    RValue items[] = {MakeString("3"), MakeKind(KIND_UNDEFINED), MakeInt64(7), MakeInt32(5), MakeBool(true),
                      MakeReal(2.5), MakeReal(-0.0), MakeReal(1e300)};
    for (RValue& v : items) l.Add(&v);
    const double nan = std::nan("");
    const RValue sought[] = {MakeReal(3), MakeReal(7.9), MakeReal(5.0000001), MakeReal(1), MakeBool(true),
                             MakeReal(2.5 + 1e-9), MakeReal(0), MakeReal(1e300), MakeReal(-1), MakeReal(nan)};
    for (const RValue& v : sought) {
        int32_t expected = -1;
        for (int32_t i = 0; i < l.m_count && expected < 0; ++i)
            if (RValue_Compare(&l.m_pItems[i], &v, DsGetPrecision()) == 0) expected = i;
        EXPECT_EQ(l.FindIndex(&v), expected) << v.val;
    }
    EXPECT_EQ(l.FindIndex(&sought[1]), 2);  // 7.9 truncates to the 64-bit 7
    EXPECT_EQ(l.FindIndex(&sought[8]), -1);
    Release(items[0]);
}

TEST(DsList, SortIsStableAscendingAndReversesTiesDescending)
{
    // 2 and 2' compare equal but are told apart by kind.
    CDS_List l;
    RValue two = MakeReal(2);
    RValue one = MakeReal(1);
    RValue twoPrime = MakeInt32(2);
    l.Add(&two);
    l.Add(&one);
    l.Add(&twoPrime);
    l.Sort(true);
    EXPECT_EQ(l.m_pItems[0].val, 1);
    EXPECT_EQ(l.m_pItems[1].kind, KIND_REAL);
    EXPECT_EQ(l.m_pItems[2].kind, KIND_INT32);

    CDS_List d;
    d.Add(&two);
    d.Add(&one);
    d.Add(&twoPrime);
    d.Sort(false);
    EXPECT_EQ(d.m_pItems[0].kind, KIND_INT32);
    EXPECT_EQ(d.m_pItems[1].kind, KIND_REAL);
    EXPECT_EQ(d.m_pItems[1].val, 2);
    EXPECT_EQ(d.m_pItems[2].val, 1);

    // Reals sort below strings ascending.
    CDS_List mixed;
    RValue b = MakeString("b");
    RValue a = MakeString("a");
    mixed.Add(&b);
    AddReal(mixed, 3);
    mixed.Add(&a);
    AddReal(mixed, -1);
    mixed.Sort(true);
    EXPECT_EQ(mixed.m_pItems[0].val, -1);
    EXPECT_EQ(mixed.m_pItems[1].val, 3);
    EXPECT_EQ(TextOf(mixed.m_pItems[2]), "a");
    EXPECT_EQ(TextOf(mixed.m_pItems[3]), "b");
    Release(a);
    Release(b);
}

// Lists long enough to be sorted in merged runs keep the same orders: ties
// (keys that differ by far less than the precision) stay in list order
// ascending and come out reversed descending.
TEST(DsList, LongSortsKeepTheOrderOfTies)
{
    for (int32_t n : {2, 15, 16, 17, 33, 64, 1000, 1001}) {
        for (bool ascending : {true, false}) {
            SCOPED_TRACE(testing::Message() << n << (ascending ? " ascending" : " descending"));
            std::vector<double> items;
            uint32_t seed = 12345u + static_cast<uint32_t>(n);
            for (int32_t k = 0; k < n; ++k) {
                seed = seed * 1103515245u + 12345u;
                // Key (seed >> 16) % 20, told apart by a tag far below the precision.
                items.push_back(static_cast<double>((seed >> 16) % 20) + k * 1e-12);
            }
            CDS_List l;
            for (double d : items) AddReal(l, d);
            l.Sort(ascending);
            std::vector<double> expected = items;
            std::stable_sort(expected.begin(), expected.end(),
                             [](double a, double b) { return std::floor(a) < std::floor(b); });
            if (!ascending) std::reverse(expected.begin(), expected.end());
            EXPECT_EQ(Reals(l), expected);
        }
    }
}

namespace {

// The list's items after sorting a copy of `items`.
std::vector<RValue> Sorted(const std::vector<RValue>& items, bool ascending)
{
    CDS_List l;
    for (size_t k = 0; k < items.size(); ++k) AddReal(l, 0);
    for (size_t k = 0; k < items.size(); ++k) l.m_pItems[k] = items[k];
    l.Sort(ascending);
    std::vector<RValue> out(l.m_pItems, l.m_pItems + l.m_count);
    l.m_count = 0;  // marked numbers would name lists to destroy
    return out;
}

// The order a list sort must give `items`: the insertion sort's, where an
// item moves down while (compare(left neighbour, item) > 0) equals the
// direction; NaNs and numbers chained within the precision included.
std::vector<RValue> InsertionSorted(std::vector<RValue> items, bool ascending, double precision)
{
    for (size_t i = 1; i < items.size(); ++i)
        for (size_t j = i; j >= 1 && (RValue_Compare(&items[j - 1], &items[j], precision) > 0) == ascending; --j)
            std::swap(items[j - 1], items[j]);
    return items;
}

}  // namespace

// Lists whose items differ only in their numbers are sorted by the numbers
// alone; lists of mixed kinds or flags by the values. Either way the order is
// the insertion sort's, ties (within the precision), kinds, flags and NaNs
// included.
TEST(DsList, SortsOfNumberListsAndOfMixedListsGiveTheComparisonsOrder)
{
    const uint32_t marked = KIND_REAL | KIND_MARK_DS_LIST;
    struct Case {
        const char* name;
        uint32_t kinds[3];  // item k gets kinds[k % 3]
        uint32_t flags[3];
        double precision;
    } cases[] = {
        {"reals", {KIND_REAL, KIND_REAL, KIND_REAL}, {0, 0, 0}, 1e-8},
        {"reals, coarse precision", {KIND_REAL, KIND_REAL, KIND_REAL}, {0, 0, 0}, 0.5},
        {"booleans", {KIND_BOOL, KIND_BOOL, KIND_BOOL}, {0, 0, 0}, 1e-8},
        {"marked reals", {marked, marked, marked}, {0, 0, 0}, 1e-8},
        {"reals and marked reals", {KIND_REAL, marked, KIND_REAL}, {0, 0, 0}, 1e-8},
        {"reals and booleans", {KIND_REAL, KIND_BOOL, KIND_REAL}, {0, 0, 0}, 0.5},
        {"reals with other flags", {KIND_REAL, KIND_REAL, KIND_REAL}, {0, 4, 0}, 1e-8},
    };
    const double previous = DsGetPrecision();
    for (const Case& c : cases) {
        DsSetPrecision(c.precision);
        for (int32_t n : {5, 40, 300}) {
            for (bool nans : {false, true}) {
                std::vector<RValue> items;
                uint32_t seed = 777u + static_cast<uint32_t>(n);
                for (int32_t k = 0; k < n; ++k) {
                    seed = seed * 1103515245u + 12345u;
                    RValue v;
                    // Whole keys with ties, told apart by tags below the precision.
                    v.val = nans && (seed >> 16) % 9 == 0 ? std::nan("") : double((seed >> 16) % 7) + k * 1e-10;
                    v.kind = c.kinds[k % 3];
                    v.flags = c.flags[k % 3];
                    items.push_back(v);
                }
                for (bool ascending : {true, false}) {
                    SCOPED_TRACE(testing::Message() << c.name << " " << n << (nans ? " with NaNs" : "")
                                                    << (ascending ? " ascending" : " descending"));
                    const std::vector<RValue> expected = InsertionSorted(items, ascending, c.precision);
                    const std::vector<RValue> got = Sorted(items, ascending);
                    for (int32_t k = 0; k < n; ++k) {
                        const RValue& want = expected[size_t(k)];
                        EXPECT_EQ(got[size_t(k)].v64, want.v64) << k;
                        EXPECT_EQ(got[size_t(k)].kind, want.kind) << k;
                        EXPECT_EQ(got[size_t(k)].flags, want.flags) << k;
                    }
                }
            }
        }
    }
    DsSetPrecision(previous);
}

// Number lists of every sign, magnitude and spacing, sorted as the insertion
// sort by RValue_Compare sorts them, bit for bit: signed zeros
// keep their list order among themselves, numbers closer than the precision
// (equal to each other) keep theirs, infinities and NaNs go where the
// comparison puts them.
TEST(DsList, NumberSortsOfAnySpreadMatchTheComparisonsOrder)
{
    const double inf = INFINITY;
    struct Case {
        const char* name;
        double precision;
        uint32_t kind;
        std::function<double(uint32_t seed, int32_t k)> item;
    } cases[] = {
        {"whole numbers with ties", 1e-8, KIND_REAL, [](uint32_t s, int32_t) { return double(int32_t(s >> 16) % 50 - 25); }},
        {"every magnitude and sign", 1e-8, KIND_REAL,
         [](uint32_t s, int32_t k) { return (k % 2 ? -1.0 : 1.0) * std::ldexp(double(s >> 8), k % 61 - 20); }},
        {"signed zeros", 1e-8, KIND_REAL,
         [](uint32_t s, int32_t) { const double v[] = {0.0, -0.0, 1, -1, -0.0, 0.0, 2.5}; return v[(s >> 16) % 7]; }},
        {"infinities", 1e-8, KIND_REAL,
         [inf](uint32_t s, int32_t) { const double v[] = {inf, -inf, 3, -0.0, 1e308, -1e308}; return v[(s >> 16) % 6]; }},
        {"one pair within the precision", 1e-8, KIND_REAL,
         [](uint32_t s, int32_t k) { return k == 7 ? 3 + 1e-9 : double((s >> 16) % 100); }},
        {"close reals, precision 0", 0, KIND_REAL, [](uint32_t s, int32_t) { return 1 + double(s >> 20) * 1e-15; }},
        {"spaced reals, coarse precision", 10, KIND_REAL, [](uint32_t s, int32_t) { return 100.0 * ((s >> 16) % 30); }},
        {"a NaN", 1e-8, KIND_REAL, [](uint32_t s, int32_t k) { return k == 3 ? std::nan("") : double((s >> 16) % 9); }},
        {"booleans", 1e-8, KIND_BOOL, [](uint32_t s, int32_t) { return double((s >> 16) % 2); }},
    };
    const double previous = DsGetPrecision();
    for (const Case& c : cases) {
        DsSetPrecision(c.precision);
        for (int32_t n : {2, 17, 2500}) {
            std::vector<RValue> items;
            uint32_t seed = 99u + static_cast<uint32_t>(n);
            for (int32_t k = 0; k < n; ++k) {
                seed = seed * 1103515245u + 12345u;
                RValue v;
                v.val = c.item(seed, k);
                v.kind = c.kind;
                v.flags = 0;
                items.push_back(v);
            }
            for (bool ascending : {true, false}) {
                SCOPED_TRACE(testing::Message() << c.name << " " << n << (ascending ? " ascending" : " descending"));
                const std::vector<RValue> expected = InsertionSorted(items, ascending, c.precision);
                const std::vector<RValue> got = Sorted(items, ascending);
                int32_t wrong = 0;
                for (int32_t k = 0; k < n; ++k) {
                    const RValue& want = expected[size_t(k)];
                    if (got[size_t(k)].v64 != want.v64 || got[size_t(k)].kind != want.kind) ++wrong;
                }
                EXPECT_EQ(wrong, 0);
            }
        }
    }
    DsSetPrecision(previous);
}

TEST(DsList, ShuffleDrawsTwoIndicesPerSwapAndKeepsTheItems)
{
    CDS_List l;
    for (int i = 0; i < 10; ++i) AddReal(l, i);
    Random_SetSeed(1234);
    l.Shuffle();

    // The same draws applied by hand.
    std::vector<double> expected;
    for (int i = 0; i < 10; ++i) expected.push_back(i);
    Random_SetSeed(1234);
    for (int round = 0; round < 80; ++round) {
        const uint32_t a = Random_NextInt(10);
        const uint32_t b = Random_NextInt(10);
        std::swap(expected[a], expected[b]);
    }
    EXPECT_EQ(Reals(l), expected);
    EXPECT_NE(expected, (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

    CDS_List empty;
    Random_SetSeed(5);
    empty.Shuffle();
    const uint32_t next = Random_Next();
    Random_SetSeed(5);
    EXPECT_EQ(Random_Next(), next);  // no draws for an empty list
}

// A list far larger than the shuffle's batch of rounds moves its items to
// the same places as its rounds one by one.
TEST(DsList, ShuffleOfALargeListMatchesItsRoundsOneByOne)
{
    const int32_t n = 200000;
    CDS_List l;
    std::vector<RValue> byRounds(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        AddReal(l, i);
        byRounds[size_t(i)] = MakeReal(i);
    }
    Random_SetSeed(11);
    for (int64_t round = 0; round < 8 * int64_t(n); ++round) {
        const uint32_t a = Random_NextInt(n);
        const uint32_t b = Random_NextInt(n);
        std::swap(byRounds[a], byRounds[b]);
    }
    Random_SetSeed(11);
    l.Shuffle();
    int32_t wrong = 0;
    for (int32_t i = 0; i < n; ++i) wrong += l.m_pItems[i].val != byRounds[size_t(i)].val;
    EXPECT_EQ(wrong, 0);
}

TEST(DsList, CopyReleasesWhatTheOtherDoesNotCover)
{
    CDS_List big, small;
    RValue s = MakeString("x");
    for (int i = 0; i < 40; ++i) big.Add(&s);
    AddReal(small, 1);
    EXPECT_EQ(s.pRefString->refCount, 41);
    big.Copy(&small);
    EXPECT_EQ(big.Size(), 1);
    EXPECT_EQ(big.m_capacity, 16);
    EXPECT_EQ(s.pRefString->refCount, 1);
    big.Copy(&big);
    EXPECT_EQ(big.GetItem(0)->val, 1);
    Release(s);
}

TEST(DsList, ClearReleasesItemsAndKeepsStorage)
{
    CDS_List l;
    RValue s = MakeString("x");
    l.Add(&s);
    l.Add(&s);
    EXPECT_EQ(s.pRefString->refCount, 3);
    RValue* storage = l.m_pItems;
    l.Clear();
    EXPECT_EQ(s.pRefString->refCount, 1);
    EXPECT_EQ(l.Size(), 0);
    EXPECT_EQ(l.m_capacity, 16);
    EXPECT_EQ(l.m_pItems, storage);
    Release(s);
}

namespace {

// The list as one array of slots whose inserts move every later slot up, as
// the storage past the items shows it: slots a list never used read as the
// real 0, slots a clear released read undefined.
struct SlotListModel {
    std::vector<RValue> slots;
    int32_t count = 0;

    void Reserve(int32_t needed)
    {
        if (needed >= int32_t(slots.size())) slots.resize(size_t(needed + DsGrowthStep(int64_t(slots.size()))), MakeReal(0));
    }
    void Insert(int32_t position, const RValue& v)
    {
        if (position < 0 || position > count) return;
        Reserve(count);
        slots.erase(slots.begin() + count);  // the last item moves up over it
        slots.insert(slots.begin() + position, v);
        ++count;
    }
    void Delete(int32_t position)
    {
        if (position < 0 || position >= count) return;
        slots.erase(slots.begin() + position);
        slots.insert(slots.begin() + (count - 1), MakeReal(0));
        --count;
    }
    void Set(int32_t position, const RValue& v)
    {
        if (position < 0) return;
        const int32_t n = position >= count ? position + 1 : count;
        Reserve(n);
        count = n;
        slots[size_t(position)] = v;
    }
    void Clear()
    {
        for (int32_t i = 0; i < count; ++i) slots[size_t(i)] = MakeKind(KIND_UNDEFINED);
        count = 0;
    }
};

// Random edits of a list beside the model, each result compared; one step in
// `clearOneIn` (among those drawn for it) clears.
void EditBesideTheModel(uint32_t seed, int steps, uint32_t clearOneIn)
{
    const auto next = [&seed](uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    CDS_List list;
    SlotListModel model;
    double made = 1;
    for (int step = 0; step < steps; ++step) {
        SCOPED_TRACE(step);
        const uint32_t op = next(100);
        const RValue v = MakeReal(made++);
        if (op < 60) {
            list.Insert(0, &v);
            model.Insert(0, v);
        } else if (op < 70) {
            const int32_t at = int32_t(next(uint32_t(model.count + 2))) - 1;
            list.Insert(at, &v);
            model.Insert(at, v);
        } else if (op < 80) {
            list.Add(&v);
            model.Insert(model.count, v);
        } else if (op < 92) {
            const int32_t at = op < 86 ? 0 : int32_t(next(uint32_t(model.count + 1)));
            list.Delete(at);
            model.Delete(at);
        } else if (op < 98) {
            // Past the end: the slots in between show what the storage holds.
            const int32_t at = model.count + int32_t(next(40));
            list.Set(at, &v);
            model.Set(at, v);
        } else if (op == 98 && next(clearOneIn) == 0) {
            list.Clear();
            model.Clear();
        }
        ASSERT_EQ(list.Size(), model.count);
        for (int32_t i = 0; i < model.count; ++i) {
            const RValue& got = *list.GetItem(i);
            const RValue& want = model.slots[size_t(i)];
            ASSERT_EQ(got.kind, want.kind) << i;
            if (want.kind == KIND_REAL) {
                ASSERT_EQ(got.val, want.val) << i;
            }
        }
    }
}

}  // namespace

// Inserts and deletes at the front take or leave room kept before the items
// instead of moving them; every result stays what moving them gives, the
// slots past the end that a set far out shows included (the real 0, or
// undefined after a clear).
TEST(DsList, FrontInsertsAndDeletesKeepEveryResult)
{
    EditBesideTheModel(4242, 20000, 10);
    // Cleared often: the inserts at the front go on over released slots.
    EditBesideTheModel(777, 20000, 1);
}

// A list cleared and then filled from the front takes the room before its
// items too (each insert moved every item: quadratic), and a set far out
// afterwards still shows undefined where the clear released slots, the real 0
// beyond them.
TEST(DsList, FrontInsertsAfterAClearShiftNothingPastTheItems)
{
    for (const int32_t filled : {1, 15, 16, 17, 100, 1000}) {
        for (const int32_t inserted : {1, 2, 16, 99, 100, 101, 1000, 3000}) {
            SCOPED_TRACE(std::to_string(filled) + " then " + std::to_string(inserted));
            CDS_List list;
            SlotListModel model;
            double made = 1;
            for (int32_t i = 0; i < filled; ++i) {
                const RValue v = MakeReal(made++);
                list.Add(&v);
                model.Insert(model.count, v);
            }
            list.Clear();
            model.Clear();
            for (int32_t i = 0; i < inserted; ++i) {
                const RValue v = MakeReal(made++);
                list.Insert(0, &v);
                model.Insert(0, v);
            }
            const RValue far = MakeReal(-1);
            const int32_t at = std::max(filled, inserted) + 40;
            list.Set(at, &far);
            model.Set(at, far);
            ASSERT_EQ(list.Size(), model.count);
            for (int32_t i = 0; i < model.count; ++i) {
                const RValue& got = *list.GetItem(i);
                const RValue& want = model.slots[size_t(i)];
                ASSERT_EQ(got.kind, want.kind) << i;
                if (want.kind == KIND_REAL) {
                    ASSERT_EQ(got.val, want.val) << i;
                }
            }
        }
    }
}

// A list used as a queue (added to at the end, deleted from at the front)
// keeps its storage to a bounded multiple of its items.
TEST(DsList, QueueUseKeepsStorageBounded)
{
    CDS_List list;
    double next = 0, expected = 0;
    for (int step = 0; step < 100000; ++step) {
        const RValue v = MakeReal(next++);
        list.Add(&v);
        if (list.Size() > 50) {
            ASSERT_EQ(list.GetItem(0)->val, expected++);
            list.Delete(0);
        }
    }
    EXPECT_EQ(list.Size(), 50);
    EXPECT_EQ(list.GetItem(49)->val, next - 1);
    EXPECT_LE(list.m_front + list.m_capacity, 400);
    // A set far past the end shows the real 0 in between, not items gone.
    const RValue last = MakeReal(-1);
    list.Set(450, &last);
    for (int32_t i = 50; i < 450; ++i) {
        ASSERT_EQ(list.GetItem(i)->kind, uint32_t(KIND_REAL)) << i;
        ASSERT_EQ(list.GetItem(i)->val, 0.0) << i;
    }
}

