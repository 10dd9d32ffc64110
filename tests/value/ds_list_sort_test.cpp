// The list sort leaves exactly the order of its in-place insertion sort,
// also where the comparison is no total order (NaNs, numbers chained within
// the precision, mixed kinds), in both directions; checked against the
// insertion sort written out here, over random lists of every shape.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "value/ds/ds_list.h"
#include "value/ds/value_compare.h"
#include "value_test_support.h"

namespace {

// The insertion sort as the list's sort is defined: item j moves down while
// (compare(item j - 1, item j) > 0) equals the direction.
std::vector<RValue> SortModel(std::vector<RValue> items, bool ascending, double eps)
{
    for (size_t i = 1; i < items.size(); ++i) {
        size_t j = i;
        while (j >= 1) {
            const int32_t c = RValue_Compare(&items[j - 1], &items[j], eps);
            if ((c > 0) != ascending) break;
            std::swap(items[j - 1], items[j]);
            --j;
        }
    }
    return items;
}

// The list's order after its own sort, as raw values (the list keeps them).
std::vector<RValue> SortByList(CDS_List& list, const std::vector<RValue>& items, bool ascending)
{
    list.Clear();
    for (const RValue& v : items) list.Add(&v);
    list.Sort(ascending);
    return std::vector<RValue>(list.m_pItems, list.m_pItems + list.m_count);
}

// Positions where the two orders hold different items (payload, kind or
// flags: every item of these lists is told apart by one of them).
int32_t SortDifferences(const std::vector<RValue>& got, const std::vector<RValue>& want)
{
    if (got.size() != want.size()) return -1;
    int32_t wrong = 0;
    for (size_t k = 0; k < got.size(); ++k)
        if (got[k].v64 != want[k].v64 || got[k].kind != want[k].kind || got[k].flags != want[k].flags) ++wrong;
    return wrong;
}

class DsListSort : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_precision = DsGetPrecision();
        for (const char* t : {"", "a", "b", "ab", "b", "zz", "\xC3\xA9"}) m_strings.push_back(MakeString(t));
    }
    void TearDown() override
    {
        DsSetPrecision(m_precision);
        for (RValue& s : m_strings) Release(s);
    }

    // One item of the family: numbers on a coarse grid (so that chains
    // within the precision form), NaNs, signed zeros and infinities, and in
    // the mixed families booleans, int32s (narrow and wrapping), int64s,
    // strings and undefined.
    RValue Item(TestLcg& rng, int family, int32_t k, bool tagged = true)
    {
        RValue v;
        switch (family) {
        case 0: {  // reals and booleans with NaNs and chains
            const uint32_t r = rng.Next(40);
            if (r == 0) v = MakeReal(std::nan(""));
            else if (r == 1) v = MakeReal(-0.0);
            else if (r == 2) v = MakeReal(r % 2 ? INFINITY : -INFINITY);
            else if (r < 6) v = MakeBool(rng.Next(2) != 0);
            else v = MakeReal(0.25 * (double(rng.Next(33)) - 16) + (rng.Next(4) == 0 ? 1e-9 * k : 0));
            break;
        }
        case 1: {  // distinct-looking reals with a rare NaN or near neighbour
            const uint32_t r = rng.Next(100);
            if (r == 0) v = MakeReal(std::nan(""));
            else v = MakeReal(double(rng.Next(1000000)) * (r == 1 ? 1e-9 : 1.0));
            break;
        }
        case 2:  // int32s, some far enough apart to wrap
            v = MakeInt32(rng.Next(20) == 0 ? int32_t(0x7FFFFFF0 - rng.Next(50)) : int32_t(rng.Next(64)) - 32);
            break;
        case 3:  // strings
            v = m_strings[rng.Next(uint32_t(m_strings.size()))];
            break;
        case 4:  // reals and strings
            v = rng.Next(2) ? m_strings[rng.Next(uint32_t(m_strings.size()))] : MakeReal(double(rng.Next(50)) * 0.5);
            break;
        case 6: {  // reals without NaN: runs of equal numbers, chains and lone numbers on a 0.25 grid
            const uint32_t r = rng.Next(10);
            if (r == 0) v = MakeReal(rng.Next(2) ? -0.0 : 0.0);
            else if (r == 1) v = MakeBool(rng.Next(2) != 0);
            else if (r < 5) v = MakeReal(0.25 * double(rng.Next(400)));
            else v = MakeReal(7 + 1e-9 * double(rng.Next(200)));  // one long chain at the default precision
            break;
        }
        case 8:  // reals without chains: equal or far apart, signed zeros among them
        case 9: {  // the same with a rare neighbour within the precision
            const uint32_t r = rng.Next(200);
            if (r < 10) v = MakeReal(r % 2 ? -0.0 : 0.0);
            else v = MakeReal(4.0 * double(rng.Next(5000)) - 8000 + (family == 9 && r == 10 ? 0.1 + 1e-9 : 0));
            break;
        }
        case 7:  // reals, a NaN among them, and strings
            v = rng.Next(2) ? m_strings[rng.Next(uint32_t(m_strings.size()))]
                            : MakeReal(rng.Next(30) == 0 ? std::nan("") : 0.25 * double(rng.Next(40)));
            break;
        case 10:  // reals (a NaN among them), strings and undefined
            switch (rng.Next(3)) {
            case 0: v = m_strings[rng.Next(uint32_t(m_strings.size()))]; break;
            case 1: v = MakeKind(KIND_UNDEFINED); break;
            default: v = MakeReal(rng.Next(30) == 0 ? std::nan("") : 0.25 * double(rng.Next(40)));
            }
            break;
        case 11:  // strings and undefined, in runs
            v = rng.Next(3) == 0 ? MakeKind(KIND_UNDEFINED) : m_strings[rng.Next(uint32_t(m_strings.size()))];
            break;
        case 12:    // int64s beside int32s
        case 13: {  // the same with a rare one far enough out to wrap
            const uint32_t r = rng.Next(100);
            if (r == 0 && family == 13) v = MakeInt64(INT64_MAX - int64_t(rng.Next(50)));
            else if (r < 30) v = MakeInt32(int32_t(rng.Next(64)) - 32);
            else v = MakeInt64(int64_t(rng.Next(64)) - 32 + (rng.Next(2) ? (int64_t(1) << 40) : 0));
            break;
        }
        case 14: {  // int64s past 2^62 (hashes, ids), less than 2^63 from the int32s beside them
            const uint32_t r = rng.Next(10);
            if (r < 2) v = MakeInt32(int32_t(rng.Next(64)));
            else if (r < 5) v = MakeInt64((int64_t(1) << 62) + int64_t(rng.Next(64)));
            else v = MakeInt64(INT64_MAX - int64_t(rng.Next(64)));
            break;
        }
        case 15: {  // int64s from end to end, whose differences wrap
            const uint32_t r = rng.Next(3);
            const int64_t near = int64_t(rng.Next(64));
            v = MakeInt64(r == 0 ? INT64_MIN + near : r == 1 ? INT64_MAX - near : near - 32);
            break;
        }
        default: {  // everything
            switch (rng.Next(8)) {
            case 0: v = MakeReal(double(rng.Next(9)) * 0.5); break;
            case 1: v = MakeReal(std::nan("")); break;
            case 2: v = MakeInt32(int32_t(rng.Next(9)) - 4); break;
            case 3: v = MakeBool(rng.Next(2) != 0); break;
            case 4: v = m_strings[rng.Next(uint32_t(m_strings.size()))]; break;
            case 5: v = MakeInt64(int64_t(rng.Next(9)) - 4); break;
            case 6: v = MakeKind(KIND_UNDEFINED); break;
            default: v = MakeReal(double(rng.Next(9))); break;
            }
        }
        }
        // A tag in the flags tells apart items the sort must not mix up;
        // without it, lists of one number kind take the numbers-only path.
        v.flags = tagged ? uint32_t(k) << 8 : 0;
        return v;
    }

    double m_precision = 0;
    std::vector<RValue> m_strings;
};

TEST_F(DsListSort, TheWorkedExamples)
{
    struct Case {
        const char* name;
        double precision;
        std::vector<RValue> items;
        std::vector<size_t> descending;  // positions of the items, in sorted order
    };
    const std::vector<Case> cases = {
        {"NaN between numbers", 1e-8, {MakeReal(3), MakeReal(std::nan("")), MakeReal(2)}, {1, 0, 2}},
        {"int32 beside a real and a string", 1e-8, {MakeInt32(0), MakeReal(3), m_strings[2]}, {1, 0, 2}},
        {"chain within precision 1", 1, {MakeReal(1.2), MakeReal(0.6), MakeReal(0)}, {1, 0, 2}},
        // A gap of exactly the precision chains; past it, it separates.
        {"gap at the precision", 0.5, {MakeReal(1), MakeReal(0.5), MakeReal(1.5)}, {2, 1, 0}},
        {"gap past the precision", 0.5, {MakeReal(1), MakeReal(0.25), MakeReal(1.75)}, {2, 0, 1}},
    };
    CDS_List list;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DsSetPrecision(c.precision);
        std::vector<RValue> want;
        for (size_t p : c.descending) want.push_back(c.items[p]);
        EXPECT_EQ(SortDifferences(SortByList(list, c.items, false), want), 0);
        EXPECT_EQ(SortDifferences(SortModel(c.items, false, c.precision), want), 0);
    }
}

TEST_F(DsListSort, RandomListsOfEveryShapeMatchTheInsertionSort)
{
    const char* families[] = {"numbers with NaNs and chains", "reals with a rare NaN or neighbour", "int32s",
                              "strings", "reals and strings", "every kind", "reals in groups", "reals with a NaN and strings",
                              "reals equal or apart", "reals with a rare neighbour",
                              "reals, strings and undefined", "strings and undefined", "int64s and int32s",
                              "int64s and int32s, a rare one wide", "int64s past 2^62",
                              "int64s from end to end"};
    const double precisions[] = {1e-8, 0, 0.25, 0.3, 1};
    TestLcg rng(2024);
    CDS_List list;
    for (int family = 0; family < 16; ++family) {
        for (double precision : precisions) {
            DsSetPrecision(precision);
            for (int round = 0; round < 40; ++round) {
                const int32_t n = int32_t(rng.Next(201));
                const bool tagged = round % 4 != 3;
                std::vector<RValue> items;
                for (int32_t k = 0; k < n; ++k) items.push_back(Item(rng, family, k, tagged));
                for (bool ascending : {true, false}) {
                    SCOPED_TRACE(testing::Message() << families[family] << ", precision " << precision << ", "
                                                    << n << " items, " << (ascending ? "ascending" : "descending"));
                    ASSERT_EQ(SortDifferences(SortByList(list, items, ascending), SortModel(items, ascending, precision)), 0);
                }
            }
        }
    }
}

// Long lists take the fast paths (number groups sorted apart, the
// simulated insertion sort for numbers with NaNs); they must agree with it
// too, groups of every size included.
TEST_F(DsListSort, LongListsMatchTheInsertionSort)
{
    TestLcg rng(77);
    CDS_List list;
    for (int family : {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}) {
        for (double precision : {1e-8, 0.25, 1.0}) {
            DsSetPrecision(precision);
            for (int32_t n : {3000, 5001}) {
                const bool tagged = n % 2 == 0;
                std::vector<RValue> items;
                for (int32_t k = 0; k < n; ++k) items.push_back(Item(rng, family, k, tagged));
                for (bool ascending : {true, false}) {
                    SCOPED_TRACE(testing::Message() << "family " << family << ", precision " << precision << ", "
                                                    << n << " items" << (tagged ? ", tagged, " : ", ")
                                                    << (ascending ? "ascending" : "descending"));
                    ASSERT_EQ(SortDifferences(SortByList(list, items, ascending), SortModel(items, ascending, precision)), 0);
                }
            }
        }
    }
}

// A list with undefined beside strings and reals (holes left in a list of
// names and scores), or of int64s, sorts in n log n: the insertion sort
// itself would take minutes over this many items.
TEST_F(DsListSort, LargeListsOfMixedKindsSortQuickly)
{
    TestLcg rng(5);
    CDS_List list;
    for (int family : {10, 11, 12}) {
        std::vector<RValue> items;
        for (int32_t k = 0; k < 200000; ++k) items.push_back(Item(rng, family, k));
        for (bool ascending : {true, false}) {
            SCOPED_TRACE(testing::Message() << "family " << family << (ascending ? ", ascending" : ", descending"));
            const auto start = std::chrono::steady_clock::now();
            const std::vector<RValue> sorted = SortByList(list, items, ascending);
            const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            EXPECT_LT(seconds, 5.0);
            // (the order itself is checked against the insertion sort on
            // the long lists above; here every item is still there once)
            ASSERT_EQ(sorted.size(), items.size());
            std::vector<bool> seen(items.size(), false);
            for (const RValue& v : sorted) {
                const size_t tag = v.flags >> 8;
                ASSERT_LT(tag, seen.size());
                EXPECT_FALSE(seen[tag]);
                seen[tag] = true;
            }
        }
    }
}

}  // namespace
