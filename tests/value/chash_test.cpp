#include "value/chash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace {

// A value object that records its destruction.
struct Tracked {
    explicit Tracked(int id, std::vector<int>* log) : id(id), log(log) {}
    ~Tracked() { log->push_back(id); }
    int id;
    std::vector<int>* log;
};

std::vector<int32_t> KeysInIterationOrder(const CHash<Tracked>& h)
{
    std::vector<int32_t> keys;
    for (CHashNode* n = h.First(); n != nullptr; n = h.Next(n)) keys.push_back(n->m_key);
    return keys;
}

// The keys of bucket b in iteration order, walked both ways (the two
// directions must agree).
template <typename T>
std::vector<int32_t> BucketKeys(const CHash<T>& h, int32_t b)
{
    std::vector<int32_t> forward, backward;
    for (CHashNode* n = h.First(); n != nullptr; n = h.Next(n))
        if ((n->m_key & h.m_mask) == b) forward.push_back(n->m_key);
    for (CHashNode* n = h.Last(); n != nullptr; n = h.Previous(n))
        if ((n->m_key & h.m_mask) == b) backward.insert(backward.begin(), n->m_key);
    EXPECT_EQ(forward, backward);
    return forward;
}

}  // namespace

TEST(CHash, DefaultTableHas256BucketsAndPlacesByMask)
{
    CHash<Tracked> h;
    EXPECT_EQ(h.m_mask, 255);
    EXPECT_EQ(h.BucketCount(), 256);
    EXPECT_EQ(h.m_count, 0);
    EXPECT_EQ(h.First(), nullptr);

    std::vector<int> log;
    Tracked a(2, &log), b(1, &log), c(0, &log), d(257, &log), e(-1, &log);
    h.Insert(2, &a);
    h.Insert(1, &b);
    h.Insert(0, &c);
    h.Insert(257, &d);
    h.Insert(-1, &e);  // all bits set: the last bucket
    EXPECT_EQ(h.m_count, 5);

    EXPECT_EQ(BucketKeys(h, 1), (std::vector<int32_t>{1, 257}));
    EXPECT_EQ(BucketKeys(h, 255), (std::vector<int32_t>{-1}));
    // Buckets in index order, insertion order inside a bucket.
    EXPECT_EQ(KeysInIterationOrder(h), (std::vector<int32_t>{0, 1, 257, 2, -1}));
    EXPECT_EQ(h.Find(257), &d);
    EXPECT_EQ(h.Find(-1), &e);
    EXPECT_EQ(h.Find(513), nullptr);
}

TEST(CHash, BucketCountIsUsedAsGiven)
{
    CHash<Tracked> h(100);
    EXPECT_EQ(h.m_mask, 99);
    std::vector<int> log;
    std::vector<Tracked*> values;
    for (int k = 0; k < 400; ++k) values.push_back(new Tracked(k, &log));
    for (int k = 0; k < 400; ++k) h.Insert(k, values[k]);
    std::vector<int32_t> bucket0 = BucketKeys(h, 0);
    EXPECT_NE(std::find(bucket0.begin(), bucket0.end(), 28), bucket0.end());  // 28 AND 99 = 0
    EXPECT_TRUE(BucketKeys(h, 4).empty());                          // bit 2 is not in the mask
    for (int k = 0; k < 400; ++k) EXPECT_EQ(h.Find(k), values[k]);
    h.Clear(CHASH_DELETE);
    EXPECT_EQ(log.size(), 400u);
}

TEST(CHash, BucketCountBelowOneGivesOneBucket)
{
    for (int32_t n : {0, -5}) {
        CHash<Tracked> h(n);
        EXPECT_EQ(h.m_mask, 0);
        std::vector<int> log;
        Tracked a(1, &log), b(2, &log);
        h.Insert(7, &a);
        h.Insert(-3, &b);
        EXPECT_EQ(h.Find(7), &a);
        EXPECT_EQ(h.Find(-3), &b);
        EXPECT_EQ(KeysInIterationOrder(h), (std::vector<int32_t>{7, -3}));
    }
}

TEST(CHash, DuplicateKeysAreKeptAndRemovedOldestFirst)
{
    CHash<Tracked> h;
    std::vector<int> log;
    Tracked first(1, &log), second(2, &log);
    h.Insert(5, &first);
    h.Insert(5, &second);
    EXPECT_EQ(h.m_count, 2);
    EXPECT_EQ(h.Find(5), &first);
    EXPECT_TRUE(h.Delete(5, CHASH_KEEP));
    EXPECT_EQ(h.Find(5), &second);
    EXPECT_TRUE(h.Delete(5, CHASH_KEEP));
    EXPECT_EQ(h.Find(5), nullptr);
    EXPECT_FALSE(h.Delete(5, CHASH_KEEP));
    EXPECT_EQ(h.m_count, 0);
    EXPECT_TRUE(log.empty());
}

// Tables that start with a few entries keep no bucket array until they
// grow: their order (bucket, then age), look-ups oldest first, removals and
// clears answer as a bucketed table's do, before, across and after the
// growth, for a model of entries in the order they came.
TEST(CHash, SmallTablesAnswerAsBucketedOnesDoThroughTheirGrowth)
{
    uint32_t seed = 99;
    const auto next = [&seed](uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    for (int32_t buckets : {256, 8, 5}) {
        for (int round = 0; round < 60; ++round) {
            SCOPED_TRACE(buckets * 1000 + round);
            CHash<Tracked> h(buckets);
            std::vector<int> log;
            std::vector<std::pair<int32_t, Tracked*>> model;  // in the order they came
            const int steps = 1 + int(next(30));
            for (int step = 0; step < steps; ++step) {
                const int32_t key = int32_t(next(40)) * (next(2) == 0 ? 1 : -7);
                if (next(4) != 0 || model.empty()) {
                    auto* v = new Tracked(step, &log);
                    h.Insert(key, v);
                    model.emplace_back(key, v);
                } else {
                    const int32_t gone = model[next(uint32_t(model.size()))].first;
                    const auto it = std::find_if(model.begin(), model.end(),
                                                 [gone](const auto& e) { return e.first == gone; });
                    delete it->second;
                    model.erase(it);
                    EXPECT_TRUE(h.Delete(gone, CHASH_KEEP));
                }
                std::vector<std::pair<int32_t, Tracked*>> order = model;
                std::stable_sort(order.begin(), order.end(), [&h](const auto& a, const auto& b) {
                    return (a.first & h.m_mask) < (b.first & h.m_mask);
                });
                std::vector<Tracked*> forward, backward, want;
                for (const auto& e : order) want.push_back(e.second);
                for (CHashNode* n = h.First(); n != nullptr; n = h.Next(n)) forward.push_back(CHash<Tracked>::ValueOf(n));
                for (CHashNode* n = h.Last(); n != nullptr; n = h.Previous(n))
                    backward.insert(backward.begin(), CHash<Tracked>::ValueOf(n));
                ASSERT_EQ(forward, want);
                ASSERT_EQ(backward, want);
                ASSERT_EQ(h.m_count, int32_t(model.size()));
                for (const auto& e : model) {
                    const auto oldest = std::find_if(model.begin(), model.end(),
                                                     [&e](const auto& o) { return o.first == e.first; });
                    ASSERT_EQ(h.Find(e.first), oldest->second);
                }
            }
            // A clear disposes from the last bucket down, each bucket oldest first.
            std::vector<int> wantLog = log;
            std::vector<std::pair<int32_t, Tracked*>> order = model;
            std::stable_sort(order.begin(), order.end(), [&h](const auto& a, const auto& b) {
                return (a.first & h.m_mask) > (b.first & h.m_mask);
            });
            for (const auto& e : order) wantLog.push_back(e.second->id);
            h.Clear(CHASH_DELETE);
            EXPECT_EQ(log, wantLog);
            EXPECT_EQ(h.First(), nullptr);
            EXPECT_EQ(h.Last(), nullptr);
        }
    }
}

// Two values under one key (two instances that share an id): forgetting the
// younger one removes its own node, not nothing; left behind, the node named
// the value after it was gone.
TEST(CHash, ForgetFindsTheValueAmongTheNodesOfItsKey)
{
    for (int32_t buckets : {4, 256}) {
        CHash<int> h(buckets);
        int older = 1, younger = 2, other = 3;
        h.Insert(7, &older);
        h.Insert(7, &younger);
        EXPECT_TRUE(h.Holds(7, &younger));
        EXPECT_FALSE(h.Holds(7, &other));
        EXPECT_FALSE(h.Holds(8, &older));
        EXPECT_TRUE(h.Forget(7, &younger)) << buckets;
        EXPECT_FALSE(h.Holds(7, &younger));
        EXPECT_EQ(h.Find(7), &older);
        EXPECT_EQ(h.m_count, 1);
        EXPECT_FALSE(h.Forget(7, &younger)) << "it is gone";
        EXPECT_TRUE(h.Forget(7, &older));
        EXPECT_EQ(h.Find(7), nullptr);
    }
}

TEST(CHash, ForgetRemovesOnlyTheEntryHoldingThatValue)
{
    CHash<Tracked> h;
    std::vector<int> log;
    Tracked a(1, &log), b(257, &log), other(9, &log);
    h.Insert(1, &a);
    h.Insert(257, &b);
    EXPECT_FALSE(h.Forget(1, &other)) << "the id now names another value";
    EXPECT_FALSE(h.Forget(2, &a)) << "no such key";
    EXPECT_EQ(h.m_count, 2);
    EXPECT_TRUE(h.Forget(257, &b));
    EXPECT_EQ(BucketKeys(h, 1), (std::vector<int32_t>{1}));
    EXPECT_TRUE(h.Forget(1, &a));
    EXPECT_EQ(h.First(), nullptr);
    EXPECT_EQ(h.m_count, 0);
    EXPECT_TRUE(log.empty()) << "the values are left alone";
}

TEST(CHash, DeleteUnlinksAnyPositionOfAChain)
{
    struct Case {
        int32_t removed;
        std::vector<int32_t> left;
    };
    const Case cases[] = {
        {1, {257, 513}},    // first
        {257, {1, 513}},    // middle
        {513, {1, 257}},    // last
    };
    for (const Case& c : cases) {
        CHash<Tracked> h;
        std::vector<int> log;
        Tracked a(1, &log), b(257, &log), d(513, &log);
        h.Insert(1, &a);
        h.Insert(257, &b);
        h.Insert(513, &d);
        EXPECT_TRUE(h.Delete(c.removed, CHASH_KEEP));
        EXPECT_EQ(BucketKeys(h, 1), c.left) << "removed " << c.removed;
        EXPECT_EQ(h.m_count, 2);
        // Appending after a removal goes to the kept tail.
        Tracked e(769, &log);
        h.Insert(769, &e);
        std::vector<int32_t> expected = c.left;
        expected.push_back(769);
        EXPECT_EQ(BucketKeys(h, 1), expected);
        EXPECT_FALSE(h.Delete(2, CHASH_KEEP));
        h.Clear(CHASH_KEEP);
    }
    // The only node of a bucket: both ends become null.
    CHash<Tracked> h;
    std::vector<int> log;
    Tracked a(3, &log);
    h.Insert(3, &a);
    EXPECT_TRUE(h.Delete(3, CHASH_KEEP));
    EXPECT_TRUE(BucketKeys(h, 3).empty());
    EXPECT_EQ(h.First(), nullptr);
}

TEST(CHash, DisposalModesOfDelete)
{
    std::vector<int> log;
    CHash<Tracked> h;

    Tracked kept(0, &log);
    h.Insert(0, &kept);
    EXPECT_TRUE(h.Delete(0, CHASH_KEEP));
    EXPECT_TRUE(log.empty());

    h.Insert(1, new Tracked(1, &log));
    EXPECT_TRUE(h.Delete(1, CHASH_DELETE));
    EXPECT_EQ(log, (std::vector<int>{1}));

    // Memory from the memory manager, given back without the destructor.
    void* raw = MM_ALLOC(sizeof(Tracked));
    h.Insert(2, new (raw) Tracked(2, &log));
    EXPECT_TRUE(h.Delete(2, CHASH_FREE));
    EXPECT_EQ(log, (std::vector<int>{1}));

    raw = MM_ALLOC(sizeof(Tracked));
    h.Insert(3, new (raw) Tracked(3, &log));
    EXPECT_TRUE(h.Delete(3, CHASH_DESTROY_FREE));
    EXPECT_EQ(log, (std::vector<int>{1, 3}));

    // Null values are skipped by the destroying modes.
    h.Insert(4, nullptr);
    h.Insert(5, nullptr);
    EXPECT_TRUE(h.Delete(4, CHASH_DELETE));
    EXPECT_TRUE(h.Delete(5, CHASH_DESTROY_FREE));
    EXPECT_EQ(h.m_count, 0);
}

TEST(CHash, ClearRunsFromTheLastBucketDown)
{
    std::vector<int> log;
    CHash<Tracked> h;
    for (int32_t k : {0, 1, 2, 257, 255}) h.Insert(k, new Tracked(k, &log));
    h.Insert(9, nullptr);
    h.Clear(CHASH_DELETE);
    EXPECT_EQ(log, (std::vector<int>{255, 2, 1, 257, 0}));
    EXPECT_EQ(h.m_count, 0);
    EXPECT_EQ(h.First(), nullptr);
    EXPECT_EQ(h.Last(), nullptr);
    // The table stays usable after a clear.
    Tracked again(8, &log);
    h.Insert(8, &again);
    EXPECT_EQ(h.Find(8), &again);
    h.Clear(CHASH_KEEP);
    EXPECT_EQ(log.size(), 5u);
}

TEST(CHash, IterationSkipsEmptyBucketsAndEndsAfterTheLast)
{
    CHash<Tracked> h(8);
    std::vector<int> log;
    Tracked a(1, &log), b(2, &log), c(3, &log);
    h.Insert(7, &a);
    h.Insert(15, &b);
    h.Insert(3, &c);
    EXPECT_EQ(KeysInIterationOrder(h), (std::vector<int32_t>{3, 7, 15}));
    CHashNode* last = h.Last();
    EXPECT_EQ(last->m_key, 15);
    EXPECT_EQ(h.Next(last), nullptr);
    EXPECT_EQ(h.Previous(h.First()), nullptr);
    EXPECT_EQ(CHash<Tracked>::ValueOf(h.First()), &c);
}

// Tables that hold far more entries than buckets: lookups, duplicates and
// removals behave as in a short table, and iteration still follows the
// buckets, through every growth of the key index and after a clear.
TEST(CHash, ManyMoreEntriesThanBucketsKeepTheirOrderAndAnswers)
{
    struct Case {
        int32_t buckets;
        int32_t keys;
        int32_t stride;  // key k is k * stride: sequential ids, spread keys, one bucket
    };
    const Case cases[] = {{256, 5000, 1}, {100, 3000, 7919}, {1, 600, 1}, {512, 4000, 512}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.buckets << " buckets, stride " << c.stride);
        CHash<int> h(c.buckets);
        std::vector<int> values(static_cast<size_t>(c.keys) * 2);
        for (int32_t k = 0; k < c.keys; ++k) h.Insert(k * c.stride, &values[static_cast<size_t>(k)]);
        // Every even key a second time: lookups keep finding the older node.
        for (int32_t k = 0; k < c.keys; k += 2) h.Insert(k * c.stride, &values[static_cast<size_t>(c.keys + k)]);
        for (int32_t k = 0; k < c.keys; ++k) ASSERT_EQ(h.Find(k * c.stride), &values[static_cast<size_t>(k)]);
        EXPECT_EQ(h.Find(-12345), nullptr);

        // Iteration: increasing bucket, insertion order within a bucket.
        std::vector<std::vector<int32_t>> expected(static_cast<size_t>(c.buckets));
        for (int32_t k = 0; k < c.keys; ++k) expected[static_cast<size_t>((k * c.stride) & (c.buckets - 1))].push_back(k * c.stride);
        for (int32_t k = 0; k < c.keys; k += 2) expected[static_cast<size_t>((k * c.stride) & (c.buckets - 1))].push_back(k * c.stride);
        std::vector<int32_t> order;
        for (const auto& bucket : expected) order.insert(order.end(), bucket.begin(), bucket.end());
        std::vector<int32_t> seen;
        for (CHashNode* n = h.First(); n != nullptr; n = h.Next(n)) seen.push_back(n->m_key);
        ASSERT_EQ(seen, order);

        // Removal by key takes the oldest node; the duplicate is found next.
        for (int32_t k = 0; k < c.keys; k += 2) {
            ASSERT_TRUE(h.Delete(k * c.stride, CHASH_KEEP));
            ASSERT_EQ(h.Find(k * c.stride), &values[static_cast<size_t>(c.keys + k)]);
        }
        // Forget needs the value the key names now.
        EXPECT_FALSE(h.Forget(c.stride, &values[0]));
        EXPECT_TRUE(h.Forget(c.stride, &values[1]));
        EXPECT_EQ(h.Find(c.stride), nullptr);
        // The nodes of one key, oldest first, and removal of a chosen one.
        h.Insert(0, &values[1]);
        std::vector<int*> ofZero;
        for (CHashNode* n = h.FirstWithKey(0); n != nullptr; n = h.NextWithKey(n)) ofZero.push_back(CHash<int>::ValueOf(n));
        EXPECT_EQ(ofZero, (std::vector<int*>{&values[static_cast<size_t>(c.keys)], &values[1]}));
        h.Remove(h.FirstWithKey(0));
        EXPECT_EQ(h.Find(0), &values[1]);
        EXPECT_EQ(h.m_count, c.keys - 1);

        h.Clear(CHASH_KEEP);
        EXPECT_EQ(h.m_count, 0);
        EXPECT_EQ(h.First(), nullptr);
        EXPECT_EQ(h.Find(2 * c.stride), nullptr);
        // Filled again after the clear.
        for (int32_t k = 0; k < c.keys; ++k) h.Insert(k * c.stride, &values[static_cast<size_t>(k)]);
        for (int32_t k = 0; k < c.keys; ++k) ASSERT_EQ(h.Find(k * c.stride), &values[static_cast<size_t>(k)]);
        h.Clear(CHASH_KEEP);
    }
}

namespace {

// The key whose mixed value (key times the index's odd multiplier) is
// `mixed`: keys near the top of the mixed range start their probe runs in
// the index's last slots, whatever its size, so their runs wrap round to the
// start.
int32_t KeyWithMix(uint32_t mixed)
{
    uint32_t inverse = 0x9E3779B1u;  // Newton's iteration for the inverse modulo 2^32
    for (int i = 0; i < 5; ++i) inverse *= 2u - 0x9E3779B1u * inverse;
    return static_cast<int32_t>(mixed * inverse);
}

}  // namespace

// Several nodes of one key, among runs that wrap round the end of the key
// index, stay oldest first through every growth of the index and through
// removals from the middle of a run.
TEST(CHash, DuplicatesInWrappingProbeRunsKeepTheirOrderThroughGrowth)
{
    struct Case {
        int32_t buckets;
        uint32_t firstMix;  // the crowded keys' mixed values count down from here
        int32_t fillers;    // ordinary keys added between the rounds of duplicates
    };
    const Case cases[] = {{256, 0xFFFFFFFFu, 700}, {16, 0xFFFFFFFFu, 3000}, {256, 0x7FFFFFFFu, 1500}, {1, 0x00000010u, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.buckets << " buckets, mix " << c.firstMix);
        CHash<int> h(c.buckets);
        constexpr int kCrowded = 24;
        constexpr int kRounds = 4;
        std::vector<int> values(static_cast<size_t>(kCrowded * kRounds + c.fillers * kRounds));
        std::vector<int32_t> crowded;
        for (int k = 0; k < kCrowded; ++k) crowded.push_back(KeyWithMix(c.firstMix - static_cast<uint32_t>(k)));
        auto filler = [](int f) { return static_cast<int32_t>(1000003u * static_cast<uint32_t>(f) + 17u); };
        size_t next = 0;
        std::vector<std::vector<int*>> expected(kCrowded);
        for (int round = 0; round < kRounds; ++round) {
            for (int k = 0; k < kCrowded; ++k) {
                h.Insert(crowded[static_cast<size_t>(k)], &values[next]);
                expected[static_cast<size_t>(k)].push_back(&values[next++]);
            }
            for (int f = 0; f < c.fillers; ++f) h.Insert(filler(round * c.fillers + f), &values[next++]);
        }
        auto nodesOf = [&h](int32_t key) {
            std::vector<int*> seen;
            for (CHashNode* n = h.FirstWithKey(key); n != nullptr; n = h.NextWithKey(n)) seen.push_back(CHash<int>::ValueOf(n));
            return seen;
        };
        for (int k = 0; k < kCrowded; ++k) ASSERT_EQ(nodesOf(crowded[static_cast<size_t>(k)]), expected[static_cast<size_t>(k)]) << k;

        // The second node of each key goes, then the oldest: the others keep
        // their order and every filler is still found.
        for (int k = 0; k < kCrowded; ++k) {
            auto& e = expected[static_cast<size_t>(k)];
            CHashNode* second = h.NextWithKey(h.FirstWithKey(crowded[static_cast<size_t>(k)]));
            ASSERT_NE(second, nullptr);
            h.Remove(second);
            e.erase(e.begin() + 1);
            ASSERT_TRUE(h.Delete(crowded[static_cast<size_t>(k)], CHASH_KEEP));
            e.erase(e.begin());
        }
        for (int k = 0; k < kCrowded; ++k) EXPECT_EQ(nodesOf(crowded[static_cast<size_t>(k)]), expected[static_cast<size_t>(k)]) << k;
        for (int f = 0; f < c.fillers * kRounds; ++f) ASSERT_NE(h.Find(filler(f)), nullptr) << f;
        EXPECT_EQ(h.m_count, (kCrowded * (kRounds - 2)) + c.fillers * kRounds);
        h.Clear(CHASH_KEEP);
    }
}

// Nodes removed while the table is walked in order: the walk goes on from
// the node after, lookups agree with what is left, and the freed nodes are
// used again by later insertions without the unordered walk seeing them
// twice or seeing the removed ones.
TEST(CHash, RemovalDuringAWalkAndReuseOfFreedNodes)
{
    struct Case {
        int32_t buckets;
        int32_t keys;
        int32_t removeEvery;  // every n-th node of the walk goes; 1: all
    };
    const Case cases[] = {{256, 40, 3}, {256, 5000, 2}, {256, 5000, 1}, {8, 2000, 7}, {1, 100, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.buckets << " buckets, " << c.keys << " keys, every " << c.removeEvery);
        CHash<int> h(c.buckets);
        std::vector<int> values(static_cast<size_t>(c.keys) * 2);
        for (int32_t k = 0; k < c.keys; ++k) h.Insert(k * 37, &values[static_cast<size_t>(k)]);
        std::vector<int32_t> keptOrder;
        int position = 0;
        for (CHashNode* n = h.First(); n != nullptr;) {
            CHashNode* next = h.Next(n);
            if (position++ % c.removeEvery == 0)
                h.Remove(n);
            else
                keptOrder.push_back(n->m_key);
            n = next;
        }
        EXPECT_EQ(h.m_count, static_cast<int32_t>(keptOrder.size()));
        std::vector<int32_t> walked;
        for (CHashNode* n = h.First(); n != nullptr; n = h.Next(n)) walked.push_back(n->m_key);
        EXPECT_EQ(walked, keptOrder);
        for (int32_t key : keptOrder) ASSERT_NE(h.Find(key), nullptr) << key;
        const int32_t removed = c.keys - static_cast<int32_t>(keptOrder.size());
        int32_t absent = 0;
        for (int32_t k = 0; k < c.keys; ++k) absent += h.Find(k * 37) == nullptr ? 1 : 0;
        EXPECT_EQ(absent, removed);

        // New keys take the freed nodes first; each live node is visited once.
        for (int32_t k = 0; k < c.keys; ++k) h.Insert(-1 - k, &values[static_cast<size_t>(c.keys + k)]);
        std::vector<int*> visited;
        h.ForEachUnordered([&visited](CHashNode* n) { visited.push_back(CHash<int>::ValueOf(n)); });
        std::sort(visited.begin(), visited.end());
        std::vector<int*> live;
        for (CHashNode* n = h.First(); n != nullptr; n = h.Next(n)) live.push_back(CHash<int>::ValueOf(n));
        std::sort(live.begin(), live.end());
        EXPECT_EQ(visited, live);
        EXPECT_EQ(static_cast<int32_t>(live.size()), static_cast<int32_t>(keptOrder.size()) + c.keys);
        for (int32_t k = 0; k < c.keys; ++k) ASSERT_EQ(h.Find(-1 - k), &values[static_cast<size_t>(c.keys + k)]);
        h.Clear(CHASH_KEEP);
    }
}

// A node of any size the table's user asks for holds its data beside the
// link, and the unordered walk reaches every one of them.
TEST(CHash, NodesCarryTheirUsersData)
{
    struct Wide {
        CHashNode link;
        char data[40];
    };
    CHash<char> h(16, sizeof(Wide));
    for (int32_t k = 0; k < 1000; ++k) {
        auto* node = reinterpret_cast<Wide*>(h.NewNode());
        ASSERT_NE(node, nullptr);
        std::snprintf(node->data, sizeof(node->data), "entry %d", k);
        h.InsertNode(&node->link, k, node->data);
    }
    for (int32_t k = 0; k < 1000; k += 97) EXPECT_EQ(std::string(h.Find(k)), "entry " + std::to_string(k));
    int visits = 0;
    h.ForEachUnordered([&visits](CHashNode* n) {
        const auto* wide = reinterpret_cast<const Wide*>(n);
        visits += std::string(CHash<char>::ValueOf(n)) == "entry " + std::to_string(n->m_key) && wide->data == CHash<char>::ValueOf(n);
    });
    EXPECT_EQ(visits, 1000);
}

// The index doubles many times while nodes come and go between doublings:
// keys spread over the whole range, keys whose mixed values share their high
// bits (one long probe run at every size), keys at the top of the mixed range
// (runs wrapping round the end) and several nodes of one key. After every
// round each key's nodes are found oldest first and removed keys are gone.
TEST(CHash, IndexDoublingsWithRemovalsAndCrowdedRunsBetween)
{
    struct Case {
        const char* name;
        int32_t (*key)(int k);
        int copies;       // nodes added per key
        int removeEvery;  // after each round, every n-th key loses a node
    };
    const Case cases[] = {
        {"spread", [](int k) { return static_cast<int32_t>(2654435761u * static_cast<uint32_t>(k) + 1u); }, 1, 3},
        {"shared high bits", [](int k) { return KeyWithMix(0x5A500000u + static_cast<uint32_t>(k) * 0x1000u); }, 1, 4},
        {"shared high bits, mixed with spread",
         [](int k) { return k % 2 == 0 ? KeyWithMix(0x5A500000u + static_cast<uint32_t>(k) * 0x800u) : static_cast<int32_t>(k * 7919); }, 2,
         3},
        {"top of the range", [](int k) { return KeyWithMix(0xFFFFFFFFu - static_cast<uint32_t>(k) * 0x3000u); }, 3, 2},
    };
    constexpr int kRounds = 10;
    constexpr int kPerRound = 200;
    for (int pass = 0; pass < 2; ++pass) {  // the second pass gets memory the first gave back
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", pass " << pass);
            CHash<int> h(16);
            std::vector<int> values(static_cast<size_t>(kRounds * kPerRound * c.copies));
            std::vector<std::vector<int*>> expected(static_cast<size_t>(kRounds * kPerRound));
            size_t next = 0;
            auto nodesOf = [&h](int32_t key) {
                std::vector<int*> seen;
                for (CHashNode* n = h.FirstWithKey(key); n != nullptr; n = h.NextWithKey(n)) seen.push_back(CHash<int>::ValueOf(n));
                return seen;
            };
            for (int round = 0; round < kRounds; ++round) {
                for (int copy = 0; copy < c.copies; ++copy)
                    for (int k = round * kPerRound; k < (round + 1) * kPerRound; ++k) {
                        h.Insert(c.key(k), &values[next]);
                        expected[static_cast<size_t>(k)].push_back(&values[next++]);
                    }
                // Removals alternate between the oldest node and the newest.
                for (int k = round % c.removeEvery; k < (round + 1) * kPerRound; k += c.removeEvery) {
                    auto& e = expected[static_cast<size_t>(k)];
                    if (e.empty()) continue;
                    if (k % 2 == 0) {
                        ASSERT_TRUE(h.Delete(c.key(k), CHASH_KEEP));
                        e.erase(e.begin());
                    } else {
                        CHashNode* last = h.FirstWithKey(c.key(k));
                        while (h.NextWithKey(last) != nullptr) last = h.NextWithKey(last);
                        h.Remove(last);
                        e.pop_back();
                    }
                }
                size_t live = 0;
                for (int k = 0; k < (round + 1) * kPerRound; ++k) {
                    ASSERT_EQ(nodesOf(c.key(k)), expected[static_cast<size_t>(k)]) << "round " << round << ", key " << k;
                    live += expected[static_cast<size_t>(k)].size();
                }
                ASSERT_EQ(h.m_count, static_cast<int32_t>(live));
            }
            EXPECT_EQ(h.Find(c.key(kRounds * kPerRound)), nullptr);
        }
    }
}

// Inserted nodes reach the key index in batches: between batches every key
// is still found, its nodes oldest first (some indexed, some still waiting),
// absent keys are not, and a waiting node can be removed. Checked after every
// single insert, so each batch's every fill level and the doublings in
// between are covered.
TEST(CHash, KeysAreFoundOldestFirstBetweenIndexBatches)
{
    struct Case {
        const char* name;
        int32_t (*key)(int k);
        int removeEvery;  // every n-th insert removes a node again: even n the newest, odd n the oldest of that key
    };
    const Case cases[] = {
        {"spread", [](int k) { return static_cast<int32_t>(2654435761u * static_cast<uint32_t>(k) + 5u); }, 0},
        {"few keys, many nodes each", [](int k) { return static_cast<int32_t>(k % 37) * 1000003; }, 0},
        {"few keys, removals of the newest", [](int k) { return static_cast<int32_t>(k % 29) * 7919; }, 4},
        {"shared high bits, removals of the oldest", [](int k) { return KeyWithMix(0x5A500000u + static_cast<uint32_t>(k % 300) * 0x1000u); }, 5},
    };
    constexpr int kInserts = 1500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHash<int> h(16);
        std::vector<int> values(kInserts);
        std::vector<std::pair<int32_t, std::vector<int*>>> expected;  // per key, in the order keys first came
        auto nodesOf = [&h](int32_t key) {
            std::vector<int*> seen;
            for (CHashNode* n = h.FirstWithKey(key); n != nullptr; n = h.NextWithKey(n)) seen.push_back(CHash<int>::ValueOf(n));
            return seen;
        };
        auto entryOf = [&expected](int32_t key) -> std::vector<int*>& {
            for (auto& e : expected)
                if (e.first == key) return e.second;
            expected.push_back({key, {}});
            return expected.back().second;
        };
        for (int k = 0; k < kInserts; ++k) {
            const int32_t key = c.key(k);
            h.Insert(key, &values[static_cast<size_t>(k)]);
            std::vector<int*>& e = entryOf(key);
            e.push_back(&values[static_cast<size_t>(k)]);
            ASSERT_EQ(nodesOf(key), e) << "insert " << k;
            ASSERT_EQ(h.Find(key), e.front()) << "insert " << k;
            if (c.removeEvery > 0 && k % c.removeEvery == 0) {
                if (c.removeEvery % 2 == 0) {
                    CHashNode* newest = h.FirstWithKey(key);
                    while (h.NextWithKey(newest) != nullptr) newest = h.NextWithKey(newest);
                    h.Remove(newest);
                    e.pop_back();
                } else {
                    ASSERT_TRUE(h.Delete(key, CHASH_KEEP));
                    e.erase(e.begin());
                }
                ASSERT_EQ(nodesOf(key), e) << "removal after insert " << k;
            }
            ASSERT_EQ(h.Find(c.key(kInserts) ^ 0x55555555), nullptr);
            if (k % 61 == 0) {
                for (const auto& [other, nodes] : expected) ASSERT_EQ(nodesOf(other), nodes) << "insert " << k << ", key " << other;
            }
        }
        size_t live = 0;
        for (const auto& [other, nodes] : expected) {
            EXPECT_EQ(nodesOf(other), nodes) << other;
            live += nodes.size();
        }
        EXPECT_EQ(h.m_count, static_cast<int32_t>(live));
    }
}

// A table that keeps its size while keys come and go never grows its index,
// so what it knows of absent keys is made afresh from time to time: every
// key present is found and every key gone is not, throughout.
TEST(CHash, KeysComingAndGoingAtASteadySize)
{
    struct Case {
        int32_t live;   // keys present at once
        int32_t turns;  // each adds one key and removes the oldest
    };
    const Case cases[] = {{40, 3000}, {700, 6000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.live << " live keys");
        CHash<int> h(16);
        auto key = [](int k) { return static_cast<int32_t>(2246822519u * static_cast<uint32_t>(k) + 3u); };
        std::vector<int> values(static_cast<size_t>(c.live + c.turns));
        for (int k = 0; k < c.live; ++k) h.Insert(key(k), &values[static_cast<size_t>(k)]);
        for (int t = 0; t < c.turns; ++t) {
            const int added = c.live + t;
            h.Insert(key(added), &values[static_cast<size_t>(added)]);
            ASSERT_TRUE(h.Delete(key(t), CHASH_KEEP));
            ASSERT_EQ(h.Find(key(t)), nullptr) << "turn " << t;
            ASSERT_EQ(h.Find(key(added)), &values[static_cast<size_t>(added)]) << "turn " << t;
            if (t % 97 == 0) {
                for (int k = t + 1; k <= added; ++k) ASSERT_EQ(h.Find(key(k)), &values[static_cast<size_t>(k)]) << "turn " << t << ", key " << k;
            }
        }
        EXPECT_EQ(h.m_count, c.live);
    }
}

// Taking the first or the last entry while any is left, with entries coming
// between (in buckets below the first, above the last, anywhere), and the
// table emptied and filled again: First and Last answer as a scan of every
// bucket does.
TEST(CHash, FirstAndLastFollowTakingFromEitherEnd)
{
    uint32_t seed = 7;
    const auto next = [&seed](uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    CHash<Tracked> h(64);
    std::vector<int> log;
    Tracked value(0, &log);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        for (int k = 0; k < 300; ++k) h.Insert(int32_t(next(100000)), &value);
        while (h.m_count > 0) {
            // (Next and Previous scan every bucket on their way: the walk on
            // from First ends at the true last, the walk back from Last at
            // the true first)
            CHashNode* first = h.First();
            CHashNode* last = h.Last();
            CHashNode* end = nullptr;
            int32_t seen = 0;
            for (CHashNode* n = first; n != nullptr; n = h.Next(n), ++seen) end = n;
            ASSERT_EQ(last, end);
            ASSERT_EQ(seen, h.m_count);
            for (CHashNode* n = last; n != nullptr; n = h.Previous(n)) end = n;
            ASSERT_EQ(first, end);
            const uint32_t what = next(10);
            if (what < 4) {
                h.Remove(first);
            } else if (what < 8) {
                h.Remove(last);
            } else if (what == 8) {
                h.Insert(int32_t(first->m_key & h.m_mask) - 1 + 64 * int32_t(next(50)), &value);
            } else if (round < 3) {
                h.Insert(int32_t(last->m_key & h.m_mask) + 1 + 64 * int32_t(next(50)), &value);
            }
        }
        ASSERT_EQ(h.First(), nullptr);
        ASSERT_EQ(h.Last(), nullptr);
    }
}
