/*
 * Checks a byte ring buffer: its capacity, the order of bytes across the wrap, its behaviour
 * without storage, and one writer thread against one reader. Create must succeed before the ring
 * can hold anything. Write and Read return how many bytes they moved, which may be fewer than
 * asked, and the caller carries on from there.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "foundation/ring_buffer.h"

namespace {

class RingBufferTest : public testing::Test {
protected:
    // Also runs after a test that never called Create, so Destroy has to accept a ring without
    // storage.
    void TearDown() override { m_ring.Destroy(); }
    RingBuffer m_ring;
};

}  // namespace

TEST_F(RingBufferTest, HoldsOneByteLessThanItsSize)
{
    ASSERT_TRUE(m_ring.Create(8));
    EXPECT_EQ(m_ring.Available(), 0u);
    // One byte stays unused, so that equal read and write positions can only mean empty and never
    // full.
    EXPECT_EQ(m_ring.FreeSpace(), 7u);
    const uint8_t src[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(m_ring.Write(src, 10), 7u);
    EXPECT_EQ(m_ring.Available(), 7u);
    EXPECT_EQ(m_ring.FreeSpace(), 0u);
    EXPECT_EQ(m_ring.Write(src, 1), 0u);
    uint8_t dst[10] = {};
    EXPECT_EQ(m_ring.Read(dst, 10), 7u);
    EXPECT_EQ(std::memcmp(dst, src, 7), 0);
}

TEST_F(RingBufferTest, WrapsAroundTheEndInOrder)
{
    ASSERT_TRUE(m_ring.Create(8));
    const uint8_t a[5] = {1, 2, 3, 4, 5};
    const uint8_t b[6] = {6, 7, 8, 9, 10, 11};
    uint8_t out[8] = {};
    EXPECT_EQ(m_ring.Write(a, 5), 5u);
    EXPECT_EQ(m_ring.Read(out, 4), 4u);
    // One byte is left and the write position is 5, so these six go to slots 5 to 7 and then 0 to
    // 2, filling the ring to 7.
    EXPECT_EQ(m_ring.Write(b, 6), 6u);
    EXPECT_EQ(m_ring.Available(), 7u);
    EXPECT_EQ(m_ring.Read(out, 7), 7u);
    const uint8_t expected[7] = {5, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(std::memcmp(out, expected, 7), 0);
    EXPECT_EQ(m_ring.Available(), 0u);
}

TEST_F(RingBufferTest, ReadingEmptyLeavesDestinationAlone)
{
    ASSERT_TRUE(m_ring.Create(16));
    uint8_t dst[4] = {9, 9, 9, 9};
    EXPECT_EQ(m_ring.Read(dst, 4), 0u);
    for (uint8_t b : dst) EXPECT_EQ(b, 9);
}

// Without storage there is nothing to divide the indices by: every count is 0.
TEST_F(RingBufferTest, BuffersWithoutStorageHoldNothing)
{
    uint8_t byte = 1;
    EXPECT_EQ(m_ring.Available(), 0u);  // never created
    EXPECT_EQ(m_ring.Write(&byte, 1), 0u);
    for (uint64_t size : {uint64_t(0), uint64_t(1), uint64_t(INT32_MAX) + 1}) {
        RingBuffer r;
        // Size 1 is accepted but has room for 1 - 1 = 0 bytes; 0 and 2^31 are refused. All three
        // must then act as empty rings.
        EXPECT_EQ(r.Create(size), size == 1) << size;
        EXPECT_EQ(r.FreeSpace(), 0u) << size;
        EXPECT_EQ(r.Available(), 0u) << size;
        EXPECT_EQ(r.Write(&byte, 1), 0u) << size;
        EXPECT_EQ(r.Read(&byte, 1), 0u) << size;
        r.Destroy();
    }
}

TEST_F(RingBufferTest, OneWriterAndOneReaderKeepTheStreamIntact)
{
    // 97 shares no factor with the chunk sizes 31 and 40, so the wrap keeps falling at different
    // places within a chunk.
    ASSERT_TRUE(m_ring.Create(97));
    constexpr uint32_t kTotal = 200000;
    std::thread writer([this] {
        uint8_t chunk[31];
        uint32_t next = 0;
        while (next < kTotal) {
            uint32_t n = 0;
            // Each byte follows from its stream position, so the reader can check it without a
            // copy. The last chunk is shorter: 200000 leaves 19 after 6451 chunks of 31.
            for (; n < sizeof chunk && next + n < kTotal; ++n) chunk[n] = uint8_t((next + n) * 7);
            uint32_t done = 0;
            while (done < n) {
                const uint32_t wrote = uint32_t(m_ring.Write(chunk + done, n - done));
                // A full ring: let the reader run rather than spin through
                // this thread's time slice (two cores, other work beside).
                if (wrote == 0) std::this_thread::yield();
                done += wrote;
            }
            next += n;
        }
    });
    uint32_t got = 0;
    bool intact = true;
    uint8_t buf[40];
    while (got < kTotal) {
        const uint64_t n = m_ring.Read(buf, sizeof buf);
        if (n == 0) std::this_thread::yield();
        // A mismatch is only noted. Leaving the loop would let the ring fill up, and the writer
        // would then never finish for join.
        for (uint64_t i = 0; i < n; ++i) intact = intact && buf[i] == uint8_t((got + i) * 7);
        got += uint32_t(n);
    }
    writer.join();
    EXPECT_TRUE(intact);
    EXPECT_EQ(m_ring.Available(), 0u);
}
