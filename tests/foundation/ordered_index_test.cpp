// The chunked ordered index answers every lookup as an ordered map would,
// through chunk splits (in the middle and at either end) and the merges that
// erasures cause.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <map>
#include <vector>

#include "foundation/ordered_index.h"

namespace {

// A fixed generator, so that a failing run repeats exactly. The state wraps modulo 2^32, and the
// low eight bits are dropped because they repeat with short periods: the lowest one merely
// alternates.
struct Lcg {
    uint32_t state;
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

enum class Keys { kRising, kFalling, kScattered, kFewValues, kBothEnds };

// Makes the k-th key of a shape. kBothEnds gives 0, -1, 2, -3, so inserts alternate between the
// top and the bottom; kFewValues gives only 0 to 4, so nearly all of its inserts are duplicates.
// Only kScattered and kFewValues advance rng.
int32_t KeyFor(Keys shape, int32_t k, Lcg& rng) {
    switch (shape) {
        case Keys::kRising: return k * 3;
        case Keys::kFalling: return -k * 3;
        // The remainder is taken unsigned and cast before the subtraction, which gives -1000 to
        // 999 instead of wrapping below zero.
        case Keys::kScattered: return static_cast<int32_t>(rng.Next() % 2000) - 1000;
        case Keys::kFewValues: return static_cast<int32_t>(rng.Next() % 5);
        case Keys::kBothEnds: return k % 2 == 0 ? k : -k;
    }
    return 0;
}

// Every query at keys around and between the stored ones agrees with the map.
template <class Index>
void ExpectSame(Index& index, const std::map<int32_t, int32_t>& ref) {
    // A failed ASSERT leaves only this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(index.Size(), ref.size());
    ASSERT_EQ(index.Empty(), ref.empty());
    std::vector<std::pair<int32_t, int32_t>> seen;
    index.ForEach([&](int32_t k, int32_t v) { seen.emplace_back(k, v); });
    const std::vector<std::pair<int32_t, int32_t>> want(ref.begin(), ref.end());
    ASSERT_EQ(seen, want);
    // Starts two below the smallest key and ends two above the largest, so queries with no
    // neighbour on one side are covered. An empty map still gets one query, at 0.
    const int32_t lo = ref.empty() ? 0 : ref.begin()->first - 2;
    const int32_t hi = ref.empty() ? 0 : ref.rbegin()->first + 2;
    for (int32_t key = lo; key <= hi; ++key) {
        const auto at = ref.find(key);
        const int32_t* found = index.Find(key);
        ASSERT_EQ(found != nullptr, at != ref.end()) << key;
        if (found != nullptr) { ASSERT_EQ(*found, at->second) << key; }
        for (bool orEqual : {false, true}) {
            // The wanted entry is the one before this iterator, and begin() means there is none.
            // With keys 0, 3, 6 and key 3, lower_bound leads to 0 (strictly below) and upper_bound
            // to 3 (below or equal).
            auto it = orEqual ? ref.upper_bound(key) : ref.lower_bound(key);
            const int32_t* below = index.LastBelow(key, orEqual);
            ASSERT_EQ(below != nullptr, it != ref.begin()) << key;
            if (below != nullptr) { ASSERT_EQ(*below, std::prev(it)->second) << key; }
        }
        const auto above = ref.upper_bound(key);
        const int32_t* first = index.FirstAbove(key);
        ASSERT_EQ(first != nullptr, above != ref.end()) << key;
        if (first != nullptr) { ASSERT_EQ(*first, above->second) << key; }
    }
}

template <int32_t kChunk>
void RunShapes() {
    for (Keys shape : {Keys::kRising, Keys::kFalling, Keys::kScattered, Keys::kFewValues, Keys::kBothEnds}) {
        SCOPED_TRACE(static_cast<int>(shape));
        OrderedIndex<int32_t, int32_t, kChunk> index;
        std::map<int32_t, int32_t> ref;
        Lcg rng{static_cast<uint32_t>(shape) + 1};
        for (int32_t k = 0; k < 300; ++k) {
            const int32_t key = KeyFor(shape, k, rng);
            const auto [value, added] = index.Insert(key, k);
            // try_emplace leaves an existing entry alone, and Insert must too: for a duplicate
            // key, value has to point at the number stored first, not at this k.
            const auto [at, refAdded] = ref.try_emplace(key, k);
            ASSERT_EQ(added, refAdded);
            ASSERT_EQ(*value, at->second);
        }
        ASSERT_NO_FATAL_FAILURE(ExpectSame(index, ref));
        // Erase about two in three, from everywhere, then refill some.
        std::vector<int32_t> keys;
        for (const auto& [k, v] : ref) keys.push_back(k);
        for (int32_t key : keys) {
            if (rng.Next() % 3 == 0) continue;
            ASSERT_TRUE(index.Erase(key));
            ref.erase(key);
        }
        // Above any key made here (the largest possible is 999), so this erases a key that is not
        // there.
        ASSERT_FALSE(index.Erase(100000));
        ASSERT_NO_FATAL_FAILURE(ExpectSame(index, ref));
        for (int32_t k = 0; k < 100; ++k) {
            const int32_t key = KeyFor(Keys::kScattered, k, rng);
            index.Insert(key, -k);
            ref.try_emplace(key, -k);
        }
        ASSERT_NO_FATAL_FAILURE(ExpectSame(index, ref));
        // keys was listed before the first erasure, so some of these are already gone and the
        // result of Erase is not checked. Refilled keys outside the list stay.
        for (int32_t key : std::vector<int32_t>(keys)) {
            index.Erase(key);
            ref.erase(key);
        }
        ASSERT_NO_FATAL_FAILURE(ExpectSame(index, ref));
        index.Clear();
        ref.clear();
        ASSERT_NO_FATAL_FAILURE(ExpectSame(index, ref));
        for (int32_t k = 0; k < 150; ++k) {
            // Append is given rising keys only, 0 to 298. The odd numbers between them stay free,
            // so lookups also fall into gaps.
            index.Append(k * 2, k);
            ref.emplace(k * 2, k);
        }
        ASSERT_NO_FATAL_FAILURE(ExpectSame(index, ref));
    }
}

}  // namespace

TEST(OrderedIndexTest, AgreesWithAnOrderedMapThroughSplitsAndMerges) {
    // The same key sequences run with two chunk parameters, so that the chunk boundaries fall in
    // different places.
    RunShapes<4>();
    RunShapes<64>();
}

// Float keys: the two zeros are one key; the first one stored stays.
TEST(OrderedIndexTest, SignedZerosAreOneKey) {
    OrderedIndex<float, int32_t, 4> index;
    EXPECT_TRUE(index.Insert(-0.0f, 1).second);
    EXPECT_FALSE(index.Insert(0.0f, 2).second);
    ASSERT_NE(index.Find(0.0f), nullptr);
    EXPECT_EQ(*index.Find(0.0f), 1);
    // The stored -0.0 compares equal to 0.0, so nothing lies strictly below it. Comparing bit
    // patterns would tell the two apart.
    EXPECT_EQ(index.LastBelow(0.0f, false), nullptr);
    EXPECT_TRUE(index.Erase(0.0f));
    EXPECT_TRUE(index.Empty());
}
