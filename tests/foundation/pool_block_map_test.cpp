#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "foundation/pool_block_map.h"

namespace {

constexpr uintptr_t kChunk = PoolBlockMap::kChunkBytes;

// The addresses are only compared, never read.
class PoolBlockMapTest : public testing::Test {
protected:
    PoolBlockMap& Map() { return *m_map; }

private:
    std::unique_ptr<PoolBlockMap> m_map = std::make_unique<PoolBlockMap>();
};

}  // namespace

TEST_F(PoolBlockMapTest, FindsTheBlockHoldingAnAddressPastItsHeader)
{
    // Two blocks meeting inside one chunk, the second over a 4 GB boundary.
    const uintptr_t aFirst = (uintptr_t(0x1234) << 32) - 3 * kChunk + 100;
    const uintptr_t aLast = aFirst + 2 * kChunk;
    const uintptr_t bFirst = aLast + 1;
    const uintptr_t bLast = bFirst + kChunk + 16;
    ASSERT_TRUE(Map().Add(aFirst, aLast));
    ASSERT_TRUE(Map().Add(bFirst, bLast));

    struct {
        uintptr_t addr;
        uintptr_t first;  // 0: none
    } cases[] = {
        {aFirst - 1, 0},     {aFirst, 0},         {aFirst + 1, aFirst}, {aFirst + kChunk, aFirst},
        {aLast, aFirst},     {bFirst, 0},         {bFirst + 1, bFirst}, {uintptr_t(0x1234) << 32, bFirst},
        {bLast, bFirst},     {bLast + 1, 0},      {bLast + 4 * kChunk, 0},
    };
    for (const auto& c : cases) {
        const PoolBlockMap::Block* b = Map().Find(c.addr);
        if (c.first == 0) {
            EXPECT_EQ(b, nullptr) << std::hex << c.addr;
        } else {
            ASSERT_NE(b, nullptr) << std::hex << c.addr;
            EXPECT_EQ(b->first, c.first) << std::hex << c.addr;
        }
    }
}

TEST_F(PoolBlockMapTest, RefusesWhatItCannotHoldAndEntersNothingOfIt)
{
    const uintptr_t base = uintptr_t(0x2345) << 32;
    struct {
        uintptr_t first, last;
    } refused[] = {
        {base, base + kChunk - 2},                      // smaller than a chunk
        {base + 10, base},                              // ends before it starts
        {uintptr_t(1) << 48, (uintptr_t(1) << 48) + 2 * kChunk},  // above the covered addresses
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(Map().Add(r.first, r.last)) << std::hex << r.first;
        EXPECT_EQ(Map().Find(r.first + 1), nullptr) << std::hex << r.first;
    }
    EXPECT_EQ(Map().Find(~uintptr_t(0)), nullptr);

    // A chunk whose two slots are taken refuses a third block, and the
    // chunks before it must not keep that block either.
    const uintptr_t full = base + 16 * kChunk;
    ASSERT_TRUE(Map().Add(full + 8, full + kChunk + 8));
    ASSERT_TRUE(Map().Add(full + 16, full + kChunk + 16));
    const uintptr_t third = full - 3 * kChunk;
    EXPECT_FALSE(Map().Add(third, full + 100));
    EXPECT_EQ(Map().Find(third + 1), nullptr);
    EXPECT_EQ(Map().Find(full - kChunk), nullptr);
}
