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
    CRC32_InitTable();
    EXPECT_EQ(CRC32_Block(bytes, 1), CRC32_String("a"));
}

}  // namespace
