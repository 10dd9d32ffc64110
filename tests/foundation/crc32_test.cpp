#include <gtest/gtest.h>

#include <cstring>

#include "foundation/crc32.h"

namespace {

TEST(CRC32, KnownValuesWithoutFinalInversion)
{
    struct Case {
        const char* text;
        uint32_t crc;
    } const cases[] = {
        {"", 0xFFFFFFFFu},
        {"abc", 0xCADBBE3Du},
        {"123456789", ~0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0xBEB05CC6u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CRC32_String(c.text), c.crc) << c.text;
        EXPECT_EQ(CRC32_Block(c.text, static_cast<int32_t>(std::strlen(c.text))), c.crc) << c.text;
    }
}

TEST(CRC32, EmptyNullAndNonPositiveLengths)
{
    EXPECT_EQ(CRC32_String(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(CRC32_Block("abc", 0), 0xFFFFFFFFu);
    EXPECT_EQ(CRC32_Block("abc", -3), 0xFFFFFFFFu);
}

TEST(CRC32, BlockIncludesZeroBytesStringStopsAtThem)
{
    const char bytes[] = {'a', '\0', 'b'};
    EXPECT_EQ(CRC32_String(bytes), CRC32_String("a"));
    EXPECT_NE(CRC32_Block(bytes, 3), CRC32_String("a"));
    EXPECT_EQ(CRC32_Block(bytes, 1), CRC32_String("a"));
}

// Blocks of every length up to several eight-byte steps, at every alignment,
// against the CRC computed a bit at a time.
TEST(CRC32, BlocksOfEveryLengthAndAlignmentMatchTheBitwiseCrc)
{
    auto bitwise = [](const unsigned char* p, int32_t n) {
        uint32_t crc = 0xFFFFFFFFu;
        for (int32_t i = 0; i < n; ++i) {
            crc ^= p[i];
            for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
        }
        return crc;
    };
    unsigned char bytes[80];
    for (int i = 0; i < 80; ++i) bytes[i] = static_cast<unsigned char>(i * 151 + 7);
    for (int offset = 0; offset < 8; ++offset)
        for (int32_t n = 1; n <= 70; ++n)
            ASSERT_EQ(CRC32_Block(bytes + offset, n), bitwise(bytes + offset, n)) << "offset " << offset << " length " << n;
    // The word form is the block form of the word's bytes (map keys'
    // hashes, and so their walking order, depend on it).
    for (int offset = 0; offset + 8 <= 80; ++offset) {
        uint64_t word;
        std::memcpy(&word, bytes + offset, 8);
        ASSERT_EQ(CRC32_Eight(word), bitwise(bytes + offset, 8)) << "offset " << offset;
    }
}

}  // namespace
