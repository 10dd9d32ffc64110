// Cells from slabs: distinct, aligned and whole while taken, their room used
// again once let go, and the slabs go back as they empty whatever order the
// cells are let go in (one empty slab is kept unless the pool holds more).
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/slab_pool.h"

namespace {

enum class Order { kOldestFirst, kNewestFirst, kScattered, kEveryOtherThenRest };

std::vector<size_t> GiveOrder(size_t n, Order order) {
    std::vector<size_t> seq(n);
    for (size_t k = 0; k < n; ++k) seq[k] = k;
    switch (order) {
        case Order::kOldestFirst: break;
        case Order::kNewestFirst: std::reverse(seq.begin(), seq.end()); break;
        case Order::kScattered: {
            uint32_t seed = 977u;
            for (size_t k = n - 1; k > 0; --k) {
                seed = seed * 1103515245u + 12345u;
                std::swap(seq[k], seq[(seed >> 16) % (k + 1)]);
            }
            break;
        }
        case Order::kEveryOtherThenRest:
            std::stable_partition(seq.begin(), seq.end(), [](size_t k) { return k % 2 == 0; });
            break;
    }
    return seq;
}

}  // namespace

TEST(SlabPoolTest, CellsAreDistinctUsedAgainAndSlabsGoBackAsTheyEmpty) {
    const struct {
        size_t size, align, slabBytes;
    } pools[] = {{24, 8, 1024}, {3, 1, 256}, {632, 16, 8192}, {100, 64, 4096}};
    const Order orders[] = {Order::kOldestFirst, Order::kNewestFirst, Order::kScattered,
                            Order::kEveryOtherThenRest};
    for (const auto& p : pools) {
        for (Order order : orders) {
            SCOPED_TRACE(testing::Message() << "cell " << p.size << " order " << static_cast<int>(order));
            CSlabPool pool(p.size, p.align, p.slabBytes);
            constexpr size_t kCells = 1000;
            std::vector<unsigned char*> cells;
            for (size_t k = 0; k < kCells; ++k) {
                auto* c = static_cast<unsigned char*>(pool.Take());
                ASSERT_NE(c, nullptr);
                ASSERT_EQ(reinterpret_cast<uintptr_t>(c) % p.align, 0u);
                std::memset(c, static_cast<int>(k & 0xff), p.size);
                cells.push_back(c);
            }
            const auto expectWhole = [&] {
                // No two cells overlap: each still holds what was written to it.
                for (size_t k = 0; k < kCells; ++k) {
                    for (size_t b = 0; b < p.size; ++b) {
                        ASSERT_EQ(cells[k][b], static_cast<unsigned char>(k & 0xff)) << k;
                    }
                }
            };
            expectWhole();
            const size_t slabs = pool.SlabCount();
            EXPECT_GT(slabs, 1u);
            EXPECT_LT(slabs, kCells);

            // Half let go and taken again: the room they left serves, no
            // more slabs than before are held.
            const std::vector<size_t> seq = GiveOrder(kCells, order);
            for (size_t k = 0; k < kCells / 2; ++k) pool.Give(cells[seq[k]]);
            EXPECT_LE(pool.SlabCount(), slabs);
            for (size_t k = 0; k < kCells / 2; ++k) {
                auto* c = static_cast<unsigned char*>(pool.Take());
                ASSERT_NE(c, nullptr);
                std::memset(c, static_cast<int>(seq[k] & 0xff), p.size);
                cells[seq[k]] = c;
            }
            expectWhole();
            EXPECT_LE(pool.SlabCount(), slabs);

            // All let go: one empty slab stays, and it serves again.
            for (size_t k : seq) pool.Give(cells[k]);
            EXPECT_EQ(pool.SlabCount(), 1u);
            void* again = pool.Take();
            EXPECT_NE(again, nullptr);
            EXPECT_EQ(pool.SlabCount(), 1u);
            pool.Give(again);
            pool.Give(nullptr);
            EXPECT_EQ(pool.SlabCount(), 1u);
        }
    }
}

// Emptied slabs are held for reuse up to the pool's spare bound: a structure
// made again takes the slabs it left instead of new ones, and a larger one
// than the bound leaves no more than the bound behind.
TEST(SlabPoolTest, EmptiedSlabsAreHeldUpToTheSpareBound) {
    constexpr size_t kSlab = 1024;
    const struct {
        size_t spareSlabs;  // the bound, in slabs
        size_t cells;
    } cases[] = {{1, 500}, {8, 100}, {8, 500}, {64, 500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "bound " << c.spareSlabs << " cells " << c.cells);
        CSlabPool pool(24, 8, kSlab, c.spareSlabs * kSlab);
        std::vector<void*> cells;
        // Made and dropped three times, as a game restarted three times.
        size_t peak = 0;
        for (int round = 0; round < 3; ++round) {
            for (size_t k = 0; k < c.cells; ++k) {
                void* cell = pool.Take();
                ASSERT_NE(cell, nullptr);
                cells.push_back(cell);
            }
            if (round == 0) peak = pool.SlabCount();
            // The held slabs served again: no slab beyond the first round's.
            EXPECT_EQ(pool.SlabCount(), peak);
            for (void* cell : cells) pool.Give(cell);
            cells.clear();
            const size_t held = std::min(peak, c.spareSlabs);
            EXPECT_EQ(pool.SlabCount(), held);
            EXPECT_EQ(pool.SpareCount(), held);
        }
    }
}

namespace {
// A pool that lives as long as the process, as the engine's do.
constinit CSlabPool s_idlePool(24, 8, 1024, 8 * 1024, true);
}  // namespace

// The spares of the pools that give back when idle all go at once; the
// pool goes on making slabs as it needs them. Other pools keep theirs.
TEST(SlabPoolTest, SparesOfPoolsThatGiveBackWhenIdleAreFreedAtOnce) {
    CSlabPool keeping(24, 8, 1024, 8 * 1024);
    for (CSlabPool* pool : {&s_idlePool, &keeping}) {
        std::vector<void*> cells;
        for (int k = 0; k < 200; ++k) cells.push_back(pool->Take());
        for (void* cell : cells) pool->Give(cell);
        ASSERT_GT(pool->SpareCount(), 1u);
    }
    const size_t kept = keeping.SpareCount();
    CSlabPool::FreeAllSpares();
    EXPECT_EQ(s_idlePool.SpareCount(), 0u);
    EXPECT_EQ(s_idlePool.SlabCount(), 0u);
    EXPECT_EQ(keeping.SpareCount(), kept);
    void* cell = s_idlePool.Take();
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(s_idlePool.SlabCount(), 1u);
    s_idlePool.Give(cell);
}

namespace {
// The VmFlags line of the mapping that holds the address, from smaps.
std::string MappingFlags(const void* address) {
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<uintptr_t>(address);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        uintptr_t from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " ", &from, &to) == 2 && line.find(':') > 8) {
            inside = from <= at && at < to;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line;
        }
    }
    return {};
}
}  // namespace

// Slabs of whole huge pages ask for them (a room of many instances then takes
// one fault a slab), and serve their cells as any other slab does.
TEST(SlabPoolTest, SlabsOfHugePagesAskForThem) {
    if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled")) GTEST_SKIP() << "no huge pages here";
    CSlabPool pool(704, 64, size_t(2) << 20);
    std::vector<void*> cells;
    for (int k = 0; k < 6000; ++k) {
        void* cell = pool.Take();
        ASSERT_NE(cell, nullptr);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(cell) % 64, 0u);
        cells.push_back(cell);
    }
    EXPECT_EQ(pool.SlabCount(), 3u);  // 2978 records a slab
    const std::string flags = MappingFlags(cells.back());
    ASSERT_FALSE(flags.empty());
    EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
    for (void* cell : cells) pool.Give(cell);
    EXPECT_EQ(pool.SlabCount(), 1u);
}
