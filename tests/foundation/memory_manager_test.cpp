#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/bucket.h"
#include "foundation/memory_manager.h"
#include "foundation/slab_pool.h"
#include "helpers/fresh_process.h"

#if defined(__SANITIZE_ADDRESS__)
// Impossible sizes must come back as null here, as from the plain system heap,
// instead of stopping the test program.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

bool AllBytes(const void* p, size_t n, uint8_t value)
{
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != value) return false;
    return true;
}

// A pool cell: not tracked, leaves the total alone, and holds exactly
// `cellSize` bytes (a reallocation to that size keeps it, one more moves it).
void ExpectCellOf(uint64_t request, uint32_t cellSize)
{
    const uint64_t before = MemoryManagerTrackedTotal();
    void* p = MM_ALLOC(request);
    ASSERT_NE(p, nullptr) << request;
    EXPECT_FALSE(MemoryManagerIsAllocated(p)) << request;
    EXPECT_EQ(MemoryManagerTrackedTotal(), before) << request;
    EXPECT_EQ(MM_REALLOC(p, cellSize), p) << request;
    void* moved = MM_REALLOC(p, uint64_t(cellSize) + 1);
    EXPECT_NE(moved, p) << request;
    MM_FREE(moved);
    EXPECT_EQ(MemoryManagerTrackedTotal(), before) << request;
}

void ExpectTracked(uint64_t request)
{
    const uint64_t before = MemoryManagerTrackedTotal();
    void* p = MM_ALLOC(request);
    ASSERT_NE(p, nullptr) << request;
    EXPECT_TRUE(MemoryManagerIsAllocated(p)) << request;
    EXPECT_EQ(MemoryManagerTrackedTotal(), before + request) << request;
    MM_FREE(p);
    EXPECT_EQ(MemoryManagerTrackedTotal(), before) << request;
}

}  // namespace

TEST(MemoryManager, RoutesRequestsToPoolsOrTrackedBlocks)
{
    MemoryManagerInit();
    EXPECT_EQ(MM_ALLOC(0), nullptr);
    EXPECT_EQ(MM_ALLOC_CLEAR(0), nullptr);

    struct {
        uint64_t request;
        uint32_t cell;  // 0: a tracked block
    } cases[] = {
        {1, 8},    {8, 8},     {9, 16},     {16, 16},       {17, 32}, {33, 64},
        {65, 128}, {128, 128}, {129, 256},  {256, 256},     {257, 0}, {1000, 0},
        {16383, 0}, {16384, 16384}, {16385, 0},
    };
    for (const auto& c : cases) {
        if (c.cell)
            ExpectCellOf(c.request, c.cell);
        else
            ExpectTracked(c.request);
    }
}

TEST(MemoryManager, RequestsBeforePoolsAreOnAreTrackedAndStaySo)
{
    // The pools must not have started yet: a fresh process.
    RunInFreshProcess([] {
        void* early = MM_ALLOC(8);
        ASSERT_NE(early, nullptr);
        EXPECT_TRUE(MemoryManagerIsAllocated(early));
        const uint64_t withEarly = MemoryManagerTrackedTotal();

        MemoryManagerInit();
        void* cell = MM_ALLOC(8);
        EXPECT_FALSE(MemoryManagerIsAllocated(cell));
        EXPECT_TRUE(MemoryManagerIsAllocated(early));

        MM_FREE(early);
        EXPECT_EQ(MemoryManagerTrackedTotal(), withEarly - 8);
        MM_FREE(cell);
    });
}

TEST(MemoryManager, LargeBlocksComeFromTheHeapAndStayForTheNextRequest)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator replaces the system heap";
#else
    // A fresh process: the heap's thresholds are process-wide.
    RunInFreshProcess([] {
        MemoryManagerInit();
        constexpr uint64_t kSize = 48ull << 20;
        const struct mallinfo2 start = mallinfo2();
        void* big = MM_ALLOC_CLEAR(kSize);
        ASSERT_NE(big, nullptr);
        EXPECT_EQ(mallinfo2().hblks, start.hblks) << "the block was mapped on its own";
        MM_FREE(big);
        const struct mallinfo2 freed = mallinfo2();
        EXPECT_GE(freed.fordblks, kSize) << "the freed block went back to the system";
        void* again = MM_ALLOC(kSize);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(mallinfo2().arena, freed.arena) << "the heap grew for a block it already had";
        MM_FREE(again);
    });
#endif
}

// A large block given back is held for the next request of its size, pages
// and all, and starts on a huge page; asked cleared it reads zero again.
TEST(MemoryManager, LargeBlocksGivenBackServeTheNextRequestOfTheirSize)
{
    RunInFreshProcess([] {
        MemoryManagerInit();
        constexpr uint64_t kSize = kMemoryManagerHugeBlockBytes;
        constexpr uintptr_t kHugePage = 2u << 20;
        auto* first = static_cast<uint8_t*>(MM_ALLOC(kSize));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ((reinterpret_cast<uintptr_t>(first) - 32) % kHugePage, 0u);
        std::memset(first, 0xAB, size_t(kSize));
        const uint64_t before = MemoryManagerTrackedTotal();
        MM_FREE(first);
        EXPECT_FALSE(MemoryManagerIsAllocated(first));
        EXPECT_EQ(MemoryManagerTrackedTotal(), before - kSize);

        auto* again = static_cast<uint8_t*>(MM_ALLOC_CLEAR(kSize));
        EXPECT_EQ(again, first);
        EXPECT_TRUE(MemoryManagerIsAllocated(again));
        EXPECT_TRUE(AllBytes(again, size_t(kSize), 0));
        // One held block serves one request: the next is a block of its own,
        // and one of another size does not take a held one.
        auto* other = static_cast<uint8_t*>(MM_ALLOC(kSize));
        EXPECT_NE(other, again);
        MM_FREE(other);
        auto* larger = static_cast<uint8_t*>(MM_ALLOC(kSize * 2));
        EXPECT_NE(larger, other);
        MM_FREE(larger);
        MM_FREE(again);
    });
}

// A large block that grows moves to huge pages with room to grow (a span
// that a held block of that size serves), grows in place while the room
// lasts, and leaves its old span held when it moves on. Its bytes are kept
// and the new ones read zero, even over the dirty pages of a held block; a
// growth refused leaves it as it was.
TEST(MemoryManager, LargeBlocksGrowInTheirHugePagesAndLeaveThemHeld)
{
    RunInFreshProcess([] {
        MemoryManagerInit();
        constexpr uint64_t kSmall = 1ull << 20;
        constexpr uint64_t kRoomOf8MB = (8ull << 20) - 48;  // fills its huge pages
        const uint64_t base = MemoryManagerTrackedTotal();
        auto* dirty = static_cast<uint8_t*>(MM_ALLOC(kRoomOf8MB));
        ASSERT_NE(dirty, nullptr);
        std::memset(dirty, 0xEE, size_t(kRoomOf8MB));
        MM_FREE(dirty);

        auto* p = static_cast<uint8_t*>(MM_ALLOC(kSmall));
        ASSERT_NE(p, nullptr);
        std::memset(p, 0x3C, size_t(kSmall));
        uint8_t* block = p;
        struct Step {
            uint64_t size;
            bool inPlace;
        };
        // 5 MB takes the held 8 MB span; the rest of it is grown into in place.
        const Step steps[] = {{5ull << 20, false}, {6ull << 20, true}, {kRoomOf8MB, true}, {kRoomOf8MB + 1, false}};
        uint64_t filled = kSmall;
        for (const Step& step : steps) {
            auto* grown = static_cast<uint8_t*>(MM_REALLOC(block, step.size));
            ASSERT_NE(grown, nullptr) << step.size;
            EXPECT_EQ(grown == block, step.inPlace) << step.size;
            if (step.size == (5ull << 20)) {
                EXPECT_EQ(grown, dirty);
            }
            EXPECT_TRUE(AllBytes(grown, size_t(kSmall), 0x3C)) << step.size;
            EXPECT_TRUE(AllBytes(grown + kSmall, size_t(filled - kSmall), 0x77)) << step.size;
            EXPECT_TRUE(AllBytes(grown + filled, size_t(step.size - filled), 0)) << step.size;
            EXPECT_TRUE(MemoryManagerIsAllocated(grown)) << step.size;
            if (!step.inPlace) {
                EXPECT_FALSE(MemoryManagerIsAllocated(block)) << step.size;
            }
            EXPECT_EQ(MemoryManagerTrackedTotal(), base + step.size) << step.size;
            std::memset(grown + filled, 0x77, size_t(step.size - filled));
            filled = step.size;
            block = grown;
        }

        // Refused: past the limit, or more than the heap can give.
        for (const uint64_t refused : {filled * 2, (uint64_t(1) << 62) + 16}) {
            MemoryManagerSetBlockLimit(refused == filled * 2 ? filled + 1 : 0);
            EXPECT_EQ(MM_REALLOC(block, refused), nullptr) << refused;
            MemoryManagerSetBlockLimit(0);
            EXPECT_TRUE(MemoryManagerIsAllocated(block)) << refused;
            EXPECT_TRUE(AllBytes(block, size_t(kSmall), 0x3C)) << refused;
            EXPECT_TRUE(AllBytes(block + kSmall, size_t(filled - kSmall), 0x77)) << refused;
            EXPECT_EQ(MemoryManagerTrackedTotal(), base + filled) << refused;
        }

        // The 8 MB span it left is held for the next request of that size.
        auto* again = static_cast<uint8_t*>(MM_ALLOC_CLEAR(kRoomOf8MB));
        EXPECT_EQ(again, dirty);
        EXPECT_TRUE(AllBytes(again, size_t(kRoomOf8MB), 0));
        MM_FREE(again);
        MM_FREE(block);
        EXPECT_EQ(MemoryManagerTrackedTotal(), base);
    });
}

// Blocks from 256 KB up, made and grown value after value as a list or a
// table's index is, then all freed, as a game's structures are at its end:
// the next game's same structures take the held blocks again (nothing more
// is held after any number of games than after the first), their bytes kept
// and the new ones zero, and what is held never passes the budget.
TEST(MemoryManager, BlocksFreedAtAGamesEndServeTheNextGameWithinTheBudget)
{
    RunInFreshProcess([] {
        MemoryManagerInit();
        const uint64_t base = MemoryManagerTrackedTotal();
        auto game = [] {
            std::vector<void*> blocks;
            // A list filled one value at a time: grows by an eighth.
            uint64_t size = 64u << 10;
            auto* list = static_cast<uint8_t*>(MM_ALLOC_CLEAR(size));
            ASSERT_NE(list, nullptr);
            while (size < (6ull << 20)) {
                std::memset(list, 0x5A, size_t(size));
                const uint64_t grown = size + size / 8;
                list = static_cast<uint8_t*>(MM_REALLOC(list, grown));
                ASSERT_NE(list, nullptr) << grown;
                ASSERT_TRUE(AllBytes(list, size_t(size), 0x5A)) << grown;
                ASSERT_TRUE(AllBytes(list + size, size_t(grown - size), 0)) << grown;
                size = grown;
            }
            blocks.push_back(list);
            // An index made again at each doubling.
            void* index = nullptr;
            for (uint64_t bytes = 128u << 10; bytes <= (4u << 20); bytes *= 2) {
                void* next = MM_ALLOC_CLEAR(bytes);
                ASSERT_NE(next, nullptr) << bytes;
                ASSERT_TRUE(AllBytes(next, size_t(bytes), 0)) << bytes;
                std::memset(next, 0xC3, size_t(bytes));
                MM_FREE(index);
                index = next;
            }
            blocks.push_back(index);
            for (void* b : blocks) MM_FREE(b);
        };
        game();
        const uint64_t heldAfterFirst = MemoryManagerHeldBytes();
        EXPECT_GT(heldAfterFirst, 0u);
        for (int restart = 0; restart < 5; ++restart) {
            game();
            EXPECT_EQ(MemoryManagerHeldBytes(), heldAfterFirst) << restart;
        }
        EXPECT_EQ(MemoryManagerTrackedTotal(), base);

        // More given back at once than the budget: the rest goes back to the heap.
        std::vector<void*> many;
        for (int k = 0; k < 40; ++k) {
            void* b = MM_ALLOC((8ull << 20) + uint64_t(k) * 4096);
            ASSERT_NE(b, nullptr) << k;
            many.push_back(b);
        }
        for (void* b : many) MM_FREE(b);
        EXPECT_LE(MemoryManagerHeldBytes(), kMemoryManagerHeldBudget);
        EXPECT_GT(MemoryManagerHeldBytes(), heldAfterFirst);
        EXPECT_EQ(MemoryManagerTrackedTotal(), base);
    });
}

// A held block serves a smaller request up to half its size when none of
// that size is held (a structure built in another order than the last game
// built it), and the block then grows in place in the whole of it; a much
// smaller request leaves it held.
TEST(MemoryManager, HeldBlocksServeSmallerRequestsUpToHalfTheirSize)
{
    RunInFreshProcess([] {
        MemoryManagerInit();
        constexpr uint64_t kHeld = 1u << 20;
        auto* held = static_cast<uint8_t*>(MM_ALLOC(kHeld));
        ASSERT_NE(held, nullptr);
        std::memset(held, 0x77, size_t(kHeld));
        MM_FREE(held);
        const uint64_t heldBytes = MemoryManagerHeldBytes();
        ASSERT_GE(heldBytes, kHeld);

        auto* tiny = static_cast<uint8_t*>(MM_ALLOC(kHeld / 2 - (64u << 10)));
        ASSERT_NE(tiny, nullptr);
        EXPECT_NE(tiny, held);
        EXPECT_EQ(MemoryManagerHeldBytes(), heldBytes);
        MM_FREE(tiny);
        const uint64_t withTiny = MemoryManagerHeldBytes();

        constexpr uint64_t kSmaller = 600u << 10;
        auto* smaller = static_cast<uint8_t*>(MM_ALLOC_CLEAR(kSmaller));
        ASSERT_EQ(smaller, held);
        EXPECT_EQ(MemoryManagerHeldBytes(), withTiny - heldBytes);
        EXPECT_TRUE(AllBytes(smaller, size_t(kSmaller), 0));
        std::memset(smaller, 0x3C, size_t(kSmaller));
        auto* grown = static_cast<uint8_t*>(MM_REALLOC(smaller, kHeld));
        EXPECT_EQ(grown, held);
        EXPECT_TRUE(AllBytes(grown, size_t(kSmaller), 0x3C));
        EXPECT_TRUE(AllBytes(grown + kSmaller, size_t(kHeld - kSmaller), 0));
        MM_FREE(grown);
        EXPECT_EQ(MemoryManagerHeldBytes(), withTiny);
    });
}

namespace {
int64_t g_fakeNow = 0;
int64_t FakeNow() { return g_fakeNow; }
constinit CSlabPool s_slabs(24, 8, 4096, 64 * 4096, true);
}  // namespace

// Held memory that nothing reuses for 5 s goes back to the system, each
// block 5 s after it was held; a block reused in the meantime starts its wait
// again. Once nothing held has been taken or let go for 5 s, the slabs'
// spares go too. (A fake clock stands for the seconds.)
TEST(MemoryManager, HeldMemoryGoesBackAfterFiveSecondsWithoutReuse)
{
    RunInFreshProcess([] {
        MemoryManagerInit();
        g_fakeNow = 1000;
        MemoryManagerSetGiveBackClock(FakeNow);
        void* a = MM_ALLOC(1u << 20);
        void* b = MM_ALLOC(3u << 20);
        MM_FREE(a);
        const uint64_t aHeld = MemoryManagerHeldBytes();
        MM_FREE(b);
        const uint64_t both = MemoryManagerHeldBytes();
        ASSERT_GT(aHeld, 0u);
        ASSERT_GT(both, aHeld);
        std::vector<void*> cells;
        for (int k = 0; k < 1000; ++k) cells.push_back(s_slabs.Take());
        for (void* c : cells) s_slabs.Give(c);
        ASSERT_GT(s_slabs.SpareCount(), 1u);

        g_fakeNow += 4'999'999;
        MemoryManagerGiveBackIdle();
        EXPECT_EQ(MemoryManagerHeldBytes(), both);
        // b is taken and let go again: held anew.
        void* again = MM_ALLOC(3u << 20);
        MM_FREE(again);
        EXPECT_EQ(MemoryManagerHeldBytes(), both);
        g_fakeNow += 1;
        MemoryManagerGiveBackIdle();
        EXPECT_EQ(MemoryManagerHeldBytes(), both - aHeld);
        EXPECT_GT(s_slabs.SpareCount(), 0u) << "a held block was reused within 5 s";
        g_fakeNow += 4'999'998;
        MemoryManagerGiveBackIdle();
        EXPECT_EQ(MemoryManagerHeldBytes(), both - aHeld);
        g_fakeNow += 1;
        MemoryManagerGiveBackIdle();
        EXPECT_EQ(MemoryManagerHeldBytes(), 0u);
        // The last reuse was seen by the check one microsecond after it.
        EXPECT_GT(s_slabs.SpareCount(), 0u);
        g_fakeNow += 1;
        MemoryManagerGiveBackIdle();
        EXPECT_EQ(s_slabs.SpareCount(), 0u);
        EXPECT_EQ(s_slabs.SlabCount(), 0u);
        // What is made again after that comes from the system as at the start.
        void* fresh = MM_ALLOC(1u << 20);
        ASSERT_NE(fresh, nullptr);
        MM_FREE(fresh);
        EXPECT_EQ(MemoryManagerHeldBytes(), aHeld);
        MemoryManagerSetGiveBackClock(nullptr);
    });
}

TEST(MemoryManager, PoolsOnceUsedIgnoreTheSwitch)
{
    MemoryManagerSetPoolsEnabled(true);
    void* a = MM_ALLOC(8);
    EXPECT_FALSE(MemoryManagerIsAllocated(a));
    MemoryManagerSetPoolsEnabled(false);
    void* b = MM_ALLOC(8);
    EXPECT_FALSE(MemoryManagerIsAllocated(b));
    MM_FREE(a);
    MM_FREE(b);
}

TEST(MemoryManager, FreshCellsHoldFillBytesUnlessCleared)
{
    // A fresh process: no cell of the pool has been handed out before.
    RunInFreshProcess([] {
        MemoryManagerInit();
        auto* raw = static_cast<uint8_t*>(MM_ALLOC(16));
        ASSERT_NE(raw, nullptr);
        EXPECT_TRUE(AllBytes(raw + 8, 8, 0x78));
        auto* cleared = static_cast<uint8_t*>(MM_ALLOC_CLEAR(16));
        EXPECT_TRUE(AllBytes(cleared, 16, 0));
        MM_FREE(raw);
        MM_FREE(cleared);
    });
}

TEST(MemoryManager, CellsComeFromTheTopAndFreedCellsComeBackFirst)
{
    // A fresh process: the pool has no freed cells yet.
    RunInFreshProcess([] {
        MemoryManagerInit();
        auto* a = static_cast<uint8_t*>(MM_ALLOC(32));
        auto* b = static_cast<uint8_t*>(MM_ALLOC(32));
        auto* c = static_cast<uint8_t*>(MM_ALLOC(32));
        EXPECT_EQ(b, a - 32);
        EXPECT_EQ(c, b - 32);
        MM_FREE(b);
        EXPECT_EQ(MM_ALLOC(32), b);
        MM_FREE(a);
        MM_FREE(c);
        EXPECT_EQ(MM_ALLOC(32), c);
        EXPECT_EQ(MM_ALLOC(32), a);
    });
}

TEST(MemoryManager, ReallocOfACellNeverShrinksAndGrowsIntoTheNextPool)
{
    MemoryManagerInit();
    auto* p = static_cast<uint8_t*>(MM_ALLOC(16));
    for (int i = 0; i < 16; ++i) p[i] = uint8_t(i + 1);
    for (uint64_t size : {16u, 10u, 0u}) EXPECT_EQ(MM_REALLOC(p, size), p) << size;

    auto* q = static_cast<uint8_t*>(MM_REALLOC(p, 17));
    ASSERT_NE(q, p);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(q[i], i + 1);
    EXPECT_TRUE(AllBytes(q + 16, 16, 0));
    EXPECT_EQ(MM_REALLOC(q, 32), q);  // a 32-byte cell
    EXPECT_EQ(MM_ALLOC(16), p);       // the old cell went back on its free list
}

TEST(MemoryManager, ReallocOfATrackedBlock)
{
    MemoryManagerInit();
    const uint64_t base = MemoryManagerTrackedTotal();
    auto* p = static_cast<uint8_t*>(MM_ALLOC(1000));
    std::memset(p, 0xAB, 1000);
    EXPECT_EQ(MM_REALLOC(p, 500), p);
    EXPECT_EQ(MemoryManagerTrackedTotal(), base + 1000);

    auto* q = static_cast<uint8_t*>(MM_REALLOC(p, 2000));
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(AllBytes(q, 1000, 0xAB));
    EXPECT_TRUE(AllBytes(q + 1000, 1000, 0));
    EXPECT_EQ(MemoryManagerTrackedTotal(), base + 2000);
    EXPECT_TRUE(MemoryManagerIsAllocated(q));
    if (q != p) {
        EXPECT_FALSE(MemoryManagerIsAllocated(p));
    }

    void* held = q;
    void* r = MemoryManagerReallocInPlace(&held, 4000, __FILE__, __LINE__);
    EXPECT_EQ(held, r);
    EXPECT_TRUE(MemoryManagerIsAllocated(r));
    EXPECT_TRUE(AllBytes(r, 1000, 0xAB));
    EXPECT_TRUE(AllBytes(static_cast<uint8_t*>(r) + 1000, 3000, 0));
    EXPECT_EQ(MemoryManagerTrackedTotal(), base + 4000);
    MM_FREE(r);
    EXPECT_EQ(MemoryManagerTrackedTotal(), base);
}

// A block grown where the heap has room after it, or moved, keeps its bytes
// and reads zero past them, even over memory an earlier block left dirty.
TEST(MemoryManager, GrowingATrackedBlockOverUsedMemoryZeroesTheNewBytes)
{
    MemoryManagerInit();
    const uint64_t base = MemoryManagerTrackedTotal();
    for (uint64_t grownTo : {3000ull, 64000ull, 1ull << 20}) {
        void* dirty = MM_ALLOC(grownTo);
        std::memset(dirty, 0xEE, size_t(grownTo));
        MM_FREE(dirty);
        auto* p = static_cast<uint8_t*>(MM_ALLOC(1000));
        std::memset(p, 0x3C, 1000);
        auto* q = static_cast<uint8_t*>(MM_REALLOC(p, grownTo));
        ASSERT_NE(q, nullptr) << grownTo;
        EXPECT_TRUE(AllBytes(q, 1000, 0x3C)) << grownTo;
        EXPECT_TRUE(AllBytes(q + 1000, size_t(grownTo) - 1000, 0)) << grownTo;
        EXPECT_TRUE(MemoryManagerIsAllocated(q)) << grownTo;
        if (q != p) {
            EXPECT_FALSE(MemoryManagerIsAllocated(p)) << grownTo;
        }
        EXPECT_EQ(MemoryManagerTrackedTotal(), base + grownTo) << grownTo;
        MM_FREE(q);
        EXPECT_EQ(MemoryManagerTrackedTotal(), base) << grownTo;
    }
}

TEST(MemoryManager, ReallocOfNullAllocatesCleared)
{
    MemoryManagerInit();
    EXPECT_EQ(MM_REALLOC(nullptr, 0), nullptr);
    auto* cell = static_cast<uint8_t*>(MM_REALLOC(nullptr, 24));
    EXPECT_TRUE(AllBytes(cell, 32, 0));
    auto* block = static_cast<uint8_t*>(MM_REALLOC(nullptr, 3000));
    EXPECT_TRUE(MemoryManagerIsAllocated(block));
    EXPECT_TRUE(AllBytes(block, 3000, 0));
    MM_FREE(cell);
    MM_FREE(block);
}

// Sizes are compared in full: a request whose low 32 bits are small is still
// larger than the block, and a growth the heap refuses leaves the block intact.
TEST(MemoryManager, HugeReallocIsComparedInFullAndFailsWithoutLosingTheBlock)
{
    MemoryManagerInit();
    const uint64_t base = MemoryManagerTrackedTotal();
    const uint64_t huge = (1ull << 62) + 16;  // low 32 bits: 16

    auto* block = static_cast<uint8_t*>(MM_ALLOC(1000));
    std::memset(block, 0x5A, 1000);
    EXPECT_EQ(MM_REALLOC(block, huge), nullptr);
    EXPECT_TRUE(MemoryManagerIsAllocated(block));
    EXPECT_TRUE(AllBytes(block, 1000, 0x5A));
    EXPECT_EQ(MemoryManagerTrackedTotal(), base + 1000);

    void* held = block;
    EXPECT_EQ(MemoryManagerReallocInPlace(&held, huge, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(held, block);

    auto* cell = static_cast<uint8_t*>(MM_ALLOC(8));
    std::memset(cell, 0x11, 8);
    EXPECT_EQ(MM_REALLOC(cell, (1ull << 40) + 8), nullptr);
    EXPECT_TRUE(AllBytes(cell, 8, 0x11));
    EXPECT_EQ(MM_ALLOC(UINT64_MAX), nullptr);
    EXPECT_EQ(MM_ALLOC(UINT64_MAX - 31), nullptr);

    MM_FREE(block);
    MM_FREE(cell);
    EXPECT_EQ(MemoryManagerTrackedTotal(), base);
}

// Under AddressSanitizer a read of the bytes in front of a system block is an
// error, so these also prove that nothing in front of a foreign pointer is read.
TEST(MemoryManager, ForeignPointersAreNeverReadInFront)
{
    MemoryManagerInit();
    void* sys = std::malloc(40);
    EXPECT_FALSE(MemoryManagerIsAllocated(sys));
    MM_FREE(sys);  // handed to the system heap
    MM_FREE(nullptr);

    // A fake header with both guard words does not make a block tracked.
    alignas(16) uint8_t buffer[96] = {};
    const uint32_t fake[3] = {64, 0xDEADC0DEu, 0xBAADB00Bu};
    std::memcpy(buffer, fake, sizeof fake);
    EXPECT_FALSE(MemoryManagerIsAllocated(buffer + 32));

    // The first cell of a fresh block sits right after the block header.
    void* cell = MM_ALLOC(16384);
    EXPECT_FALSE(MemoryManagerIsAllocated(cell));
    MM_FREE(cell);
}

TEST(MemoryManager, ReallocOfAForeignPointerStopsTheProcess)
{
    MemoryManagerInit();
    alignas(16) static uint8_t buffer[96];
    const uint32_t fake[3] = {8, 0xDEADC0DEu, 0xBAADB00Bu};
    std::memcpy(buffer, fake, sizeof fake);
    EXPECT_DEATH(
        {
            dup2(2, 1);  // the message goes to the debug console (stdout)
            MM_REALLOC(buffer + 32, 100);
        },
        "Why are we reallocing a block that we didn't alloc\\?!");
}

TEST(MemoryManager, FreedBlockIsNoLongerTracked)
{
    MemoryManagerInit();
    void* p = MM_ALLOC(600);
    ASSERT_TRUE(MemoryManagerIsAllocated(p));
    MM_FREE(p);
    EXPECT_FALSE(MemoryManagerIsAllocated(p));
}

// Enough 16384-byte cells for many pool blocks; every cell must still be
// found in its pool.
TEST(MemoryManager, CellsAreFoundAcrossManyBlocks)
{
    MemoryManagerInit();
    std::vector<void*> big, small;
    for (int i = 0; i < 15 * 40; ++i) {
        big.push_back(MM_ALLOC(16384));
        if (i % 4 == 0) small.push_back(MM_ALLOC(200));
    }
    const uint64_t total = MemoryManagerTrackedTotal();
    for (void* p : big) {
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(MM_REALLOC(p, 16384), p);
        EXPECT_FALSE(MemoryManagerIsAllocated(p));
    }
    for (void* p : small) EXPECT_EQ(MM_REALLOC(p, 256), p);
    for (void* p : big) MM_FREE(p);
    for (void* p : small) MM_FREE(p);
    EXPECT_EQ(MemoryManagerTrackedTotal(), total);
    // Freed cells are reused (last freed first).
    EXPECT_EQ(MM_ALLOC(16384), big.back());
}

TEST(MemoryManager, ThreadsAllocateConcurrently)
{
    MemoryManagerInit();
    const uint64_t base = MemoryManagerTrackedTotal();
    auto work = [](int seed) {
        const uint64_t sizes[] = {8, 24, 100, 256, 300, 4000, 16384};
        std::vector<std::pair<uint8_t*, uint64_t>> live;
        for (int round = 0; round < 2000; ++round) {
            const uint64_t size = sizes[(round + seed) % 7];
            auto* p = static_cast<uint8_t*>(MM_ALLOC(size));
            std::memset(p, seed, size);
            live.emplace_back(p, size);
            if (round % 3 == 2) {
                auto [q, n] = live[live.size() / 2];
                live.erase(live.begin() + long(live.size() / 2));
                if (!AllBytes(q, n, uint8_t(seed))) ADD_FAILURE() << "cell shared between threads";
                MM_FREE(q);
            }
        }
        for (auto [q, n] : live) {
            if (!AllBytes(q, n, uint8_t(seed))) ADD_FAILURE() << "cell shared between threads";
            MM_FREE(q);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 1; t <= 4; ++t) threads.emplace_back(work, t);
    for (auto& t : threads) t.join();
    EXPECT_EQ(MemoryManagerTrackedTotal(), base);
}

// The thread that starts the manager takes its cells without the lock; the
// cells it hands to another thread and that thread frees come back to it,
// none lost and none handed out twice, while it goes on taking and giving
// back cells of the same pool. Starting the manager again (the next game)
// keeps it the game thread, on it or on another thread.
TEST(MemoryManager, CellsOtherThreadsFreeComeBackToTheGameThread)
{
    RunInFreshProcess([] {
        const uint64_t sizes[] = {8, 32, 200, 16384};
        constexpr size_t kHanded = 3000;
        constexpr size_t kChurn = 4;
        for (const uint64_t size : sizes) {
            MemoryManagerInit();
            std::vector<void*> cells;
            for (size_t i = 0; i < kHanded; ++i) cells.push_back(MM_ALLOC(size));
            std::atomic<bool> done{false};
            std::thread other([&] {
                MemoryManagerInit();
                for (void* c : cells) MM_FREE(c);
                done = true;
            });
            // At most kChurn cells of the pool are fresh ones taken meanwhile.
            int churned = 0;
            while (!done || churned < 100) {
                uint8_t* held[kChurn];
                for (size_t k = 0; k < kChurn; ++k) {
                    held[k] = static_cast<uint8_t*>(MM_ALLOC(size));
                    std::memset(held[k], int(k + 1), size_t(size));
                }
                for (size_t k = 0; k < kChurn; ++k) {
                    if (!AllBytes(held[k], size_t(size), uint8_t(k + 1))) ADD_FAILURE() << "cell handed out twice";
                    MM_FREE(held[k]);
                }
                ++churned;
            }
            other.join();
            std::vector<void*> again;
            for (size_t i = 0; i < kHanded + kChurn; ++i) again.push_back(MM_ALLOC(size));
            std::sort(cells.begin(), cells.end());
            std::sort(again.begin(), again.end());
            EXPECT_TRUE(std::includes(again.begin(), again.end(), cells.begin(), cells.end())) << size;
            EXPECT_EQ(std::adjacent_find(again.begin(), again.end()), again.end()) << size;
            for (void* c : again) MM_FREE(c);
        }
    });
}

// The game thread and three others allocate, pass blocks and cells to each
// other and free what they are passed, all at once: no cell is in two hands
// (each keeps its fill), and the tracked total comes back exactly.
TEST(MemoryManager, BlocksPassedBetweenThreadsAreFreedExactly)
{
    RunInFreshProcess([] {
        MemoryManagerInit();
        const uint64_t base = MemoryManagerTrackedTotal();
        constexpr int kWorkers = 3;
        constexpr int kRounds = 4000;
        const uint64_t sizes[] = {8, 16, 40, 64, 100, 256, 300, 4000, 16384};
        struct Item {
            uint8_t* p;
            uint64_t size;
            uint8_t fill;
        };
        struct Mailbox {
            std::mutex lock;
            std::vector<Item> items;
            void Put(Item it)
            {
                std::lock_guard<std::mutex> g(lock);
                items.push_back(it);
            }
            std::vector<Item> TakeAll()
            {
                std::lock_guard<std::mutex> g(lock);
                return std::exchange(items, {});
            }
        };
        Mailbox toWorkers[kWorkers], toGame;
        std::atomic<int> failures{0};
        auto make = [&](int round, uint8_t fill) {
            const uint64_t size = sizes[size_t(round) % std::size(sizes)];
            auto* p = static_cast<uint8_t*>(MM_ALLOC(size));
            std::memset(p, fill, size_t(size));
            return Item{p, size, fill};
        };
        auto release = [&](const Item& it) {
            if (!AllBytes(it.p, size_t(it.size), it.fill)) failures.fetch_add(1);
            MM_FREE(it.p);
        };
        auto worker = [&](int w) {
            std::vector<Item> own;
            for (int round = 0; round < kRounds; ++round) {
                const uint8_t fill = uint8_t(0x10 + w);
                if (round % 2 == 0) toGame.Put(make(round, fill));
                else own.push_back(make(round, fill));
                if (round % 5 == 4) {
                    for (const Item& it : own) release(it);
                    own.clear();
                }
                for (const Item& it : toWorkers[w].TakeAll()) release(it);
            }
            for (const Item& it : own) release(it);
        };
        std::vector<std::thread> workers;
        for (int w = 0; w < kWorkers; ++w) workers.emplace_back(worker, w);
        std::vector<Item> own;
        for (int round = 0; round < kRounds * kWorkers; ++round) {
            const uint8_t fill = uint8_t(0x80 + round % 64);
            if (round % 3 == 0) toWorkers[round % kWorkers].Put(make(round, fill));
            else own.push_back(make(round, fill));
            if (round % 7 == 6) {
                for (const Item& it : own) release(it);
                own.clear();
            }
            for (const Item& it : toGame.TakeAll()) release(it);
        }
        for (auto& t : workers) t.join();
        for (const Item& it : own) release(it);
        for (const Item& it : toGame.TakeAll()) release(it);
        for (auto& box : toWorkers)
            for (const Item& it : box.TakeAll()) release(it);
        EXPECT_EQ(failures.load(), 0) << "a block was in two hands";
        EXPECT_EQ(MemoryManagerTrackedTotal(), base);
    });
}

TEST(MemoryManager, ReportPrintsTheTrackedTotal)
{
    testing::internal::CaptureStdout();
    MemoryManagerReport();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Total memory used = "), std::string::npos);
    EXPECT_EQ(MemoryManagerGetTrace(), nullptr);
}

// Pools owned outside the manager: cells are checked on free and blocks laid
// out as for the registered pools.
TEST(CBucket, UnregisteredPoolLayoutAndOwnershipCheck)
{
    static CBucket<64, 4096, false> pool;
    pool.Init();
    EXPECT_EQ(pool.GetElementSize(), 64u);
    auto* first = static_cast<uint8_t*>(pool.Alloc(false));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(pool.UsedCount(), 1);
    EXPECT_EQ(pool.FreeCount(), 4096 / 64 - 2);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 64, 0u);
    const auto* block = reinterpret_cast<const uint8_t*>(pool.Blocks());
    EXPECT_GT(first, block + 16);
    EXPECT_TRUE(AllBytes(first + 8, 56, 0x78));
    // A fresh cell's first 8 bytes link to the next cell down, as when the
    // whole block was threaded at once.
    void* link = nullptr;
    memcpy(&link, first, sizeof link);
    EXPECT_EQ(link, first - 64);

    // Take every cell: the lowest is the first 64-byte boundary strictly
    // past the header, so it lies 1 to 64 bytes after it wherever the heap
    // put the block, and every cell ends inside the block; the pool then
    // grows.
    std::vector<void*> cells{first};
    for (int i = 1; i < 4096 / 64 - 1; ++i) cells.push_back(pool.Alloc(true));
    auto* lowest = static_cast<uint8_t*>(cells.back());
    EXPECT_GT(lowest, block + 16);
    EXPECT_LE(lowest - (block + 16), 64);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(lowest) % 64, 0u);
    EXPECT_LE(static_cast<uint8_t*>(cells.front()) + 64, block + 16 + 4096 + 64);
    EXPECT_EQ(pool.FreeCount(), 0);
    EXPECT_TRUE(AllBytes(cells[1], 64, 0));
    void* next = pool.Alloc(false);
    EXPECT_NE(pool.Blocks(), reinterpret_cast<const CBucketBlockHeader*>(block));
    cells.push_back(next);

    uint8_t foreign[64];
    EXPECT_FALSE(pool.Free(foreign));
    const int32_t used = pool.UsedCount();
    for (void* c : cells) EXPECT_TRUE(pool.Free(c));
    EXPECT_EQ(pool.UsedCount(), used - int32_t(cells.size()));
    pool.ValidateFreeList();
    EXPECT_EQ(pool.Alloc(false), cells.back());
}

TEST(CBucket, CorruptFreeListStopsTheProcess)
{
    static CBucket<32, 1024, false> pool;
    pool.Init();
    void* a = pool.Alloc(false);
    ASSERT_TRUE(pool.Free(a));
    pool.ValidateFreeList();
    static uint8_t outside[32];
    void* bad = outside;
    std::memcpy(a, &bad, sizeof bad);  // the head cell now links outside the pool
    EXPECT_DEATH(pool.ValidateFreeList(), "");
}
