#include "value/variable_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "value/rvalue.h"

namespace {

// Where each key sits: -1 for an empty entry.
std::vector<int32_t> Layout(const CHashMap& m)
{
    std::vector<int32_t> keys;
    for (int32_t i = 0; i < m.m_capacity; ++i) keys.push_back(m.m_elements[i].m_hash == 0 ? -1 : m.m_elements[i].m_key);
    return keys;
}

}  // namespace

TEST(CHashMap, HashIsIdPlusOneWithTheTopBitCleared)
{
    struct Case {
        int32_t id;
        int32_t hash;
    };
    const Case cases[] = {
        {0, 1},
        {5, 6},
        {100000, 100001},
        {0x7FFFFFFE, 0x7FFFFFFF},
        {-2, 0x7FFFFFFF},          // 0xFFFFFFFF with the top bit cleared
        {INT32_MIN, 1},            // 0x80000001 with the top bit cleared
        // Ids whose hash would be 0, the empty mark, take the highest hash.
        {-1, 0x7FFFFFFF},
        {0x7FFFFFFF, 0x7FFFFFFF},
    };
    for (const Case& c : cases) EXPECT_EQ(CHashMap::Hash(c.id), c.hash) << c.id;
}

TEST(CHashMap, ThresholdIsSixtyPercentTruncatedInSinglePrecision)
{
    const std::pair<int32_t, int32_t> cases[] = {{8, 4}, {16, 9}, {32, 19}, {64, 38}, {128, 76}, {1024, 614}};
    for (auto [capacity, threshold] : cases) EXPECT_EQ(CHashMap::Threshold(capacity), threshold) << capacity;
}

TEST(CHashMap, NewMapIsEmptyWithCapacityEight)
{
    CHashMap m;
    EXPECT_EQ(m.m_capacity, 8);
    EXPECT_EQ(m.m_mask, 7);
    EXPECT_EQ(m.m_count, 0);
    EXPECT_EQ(m.m_growThreshold, 4);
    EXPECT_EQ(Layout(m), std::vector<int32_t>(8, -1));
    EXPECT_EQ(m.Find(0), nullptr);
}

TEST(CHashMap, GrowsBeforeTheInsertionThatFindsTheCountAboveTheThreshold)
{
    CHashMap m;
    RValue cells[8] = {};
    // The sixth insertion finds the count 5 above the threshold 4.
    const int32_t capacityAfter[8] = {8, 8, 8, 8, 8, 16, 16, 16};
    for (int32_t id = 0; id < 8; ++id) {
        m.Insert(id, &cells[id]);
        EXPECT_EQ(m.m_capacity, capacityAfter[id]) << "after inserting id " << id;
        EXPECT_EQ(m.m_count, id + 1);
    }
    EXPECT_EQ(m.m_capacity, 16);
    EXPECT_EQ(m.m_mask, 15);
    EXPECT_EQ(m.m_growThreshold, 9);
    for (int32_t id = 0; id < 8; ++id) EXPECT_EQ(m.Find(id), &cells[id]);

    // 16 -> 32 on the insertion made with the count at 10.
    RValue more[3] = {};
    m.Insert(8, &more[0]);
    m.Insert(9, &more[1]);
    EXPECT_EQ(m.m_capacity, 16);
    m.Insert(10, &more[2]);
    EXPECT_EQ(m.m_capacity, 32);
    EXPECT_EQ(m.m_growThreshold, 19);
    EXPECT_EQ(m.m_count, 11);
}

TEST(CHashMap, ReinsertingAPresentIdReplacesItsValue)
{
    CHashMap m;
    RValue a = {}, b = {};
    m.Insert(42, &a);
    m.Insert(7, &a);
    m.Insert(42, &b);
    EXPECT_EQ(m.m_count, 2);
    EXPECT_EQ(m.Find(42), &b);
    EXPECT_EQ(m.Find(7), &a);
}

TEST(CHashMap, RobinHoodPlacement)
{
    // Capacity 8: ids 0, 8 and 16 all start at position 1 (hashes 1, 9, 17);
    // id 1 starts at position 2.
    CHashMap m;
    RValue c[4] = {};
    m.Insert(1, &c[0]);
    EXPECT_EQ(Layout(m), (std::vector<int32_t>{-1, -1, 1, -1, -1, -1, -1, -1}));
    m.Insert(0, &c[1]);
    EXPECT_EQ(Layout(m), (std::vector<int32_t>{-1, 0, 1, -1, -1, -1, -1, -1}));
    // Id 8 is one step from home at position 2, where id 1 sits at home: it
    // takes the place and id 1 moves on.
    m.Insert(8, &c[2]);
    EXPECT_EQ(Layout(m), (std::vector<int32_t>{-1, 0, 8, 1, -1, -1, -1, -1}));
    m.Insert(16, &c[3]);
    EXPECT_EQ(Layout(m), (std::vector<int32_t>{-1, 0, 8, 16, 1, -1, -1, -1}));
    EXPECT_EQ(m.Find(0), &c[1]);
    EXPECT_EQ(m.Find(8), &c[2]);
    EXPECT_EQ(m.Find(16), &c[3]);
    EXPECT_EQ(m.Find(1), &c[0]);
    // Absent ids that share a home stop at the first entry closer to its own.
    EXPECT_EQ(m.Find(24), nullptr);
    EXPECT_EQ(m.Find(9), nullptr);
}

TEST(CHashMap, ProbingWrapsAroundTheEnd)
{
    // Ids 6 and 14 hash to 7 and 15: both start at the last position.
    CHashMap m;
    RValue a = {}, b = {};
    m.Insert(6, &a);
    m.Insert(14, &b);
    EXPECT_EQ(Layout(m), (std::vector<int32_t>{14, -1, -1, -1, -1, -1, -1, 6}));
    EXPECT_EQ(m.Find(6), &a);
    EXPECT_EQ(m.Find(14), &b);
    EXPECT_EQ(m.Find(22), nullptr);
}

TEST(CHashMap, IdsSharingAHashAreKeptApart)
{
    // -2, -1, 0x7FFFFFFE and 0x7FFFFFFF all end up with the hash 0x7FFFFFFF.
    CHashMap m;
    RValue c[4] = {};
    const int32_t ids[4] = {0x7FFFFFFE, -2, -1, 0x7FFFFFFF};
    for (int i = 0; i < 4; ++i) m.Insert(ids[i], &c[i]);
    EXPECT_EQ(m.m_count, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.Find(ids[i]), &c[i]) << ids[i];
    RValue replaced = {};
    m.Insert(-1, &replaced);
    EXPECT_EQ(m.m_count, 4);
    EXPECT_EQ(m.Find(-1), &replaced);
    EXPECT_EQ(m.Find(0x7FFFFFFF), &c[3]);
}

TEST(CHashMap, ManyIdsInAnyOrderStayFindable)
{
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < 20000; ++i) ids.push_back(100000 + i * 3);
    std::shuffle(ids.begin(), ids.end(), std::mt19937(7));
    std::vector<RValue> cells(ids.size());
    CHashMap m;
    for (size_t i = 0; i < ids.size(); ++i) m.Insert(ids[i], &cells[i]);
    EXPECT_EQ(m.m_count, 20000);
    EXPECT_EQ(m.m_capacity, 65536);
    EXPECT_LE(m.m_count, m.m_growThreshold + 1);
    for (size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(m.Find(ids[i]), &cells[i]) << ids[i];
    EXPECT_EQ(m.Find(100001), nullptr);
    EXPECT_EQ(m.Find(99997), nullptr);
}
