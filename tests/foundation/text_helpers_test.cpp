/*
 * Checks the text helpers against tables of exact results and, for integers, against
 * std::to_chars. The newline tests edit heap copies that end at the terminating zero. The
 * environment test sets and clears one variable in the process and frees the copies it gets back.
 * The last test compares the byte order answer with the bytes of a real word.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/memory_manager.h"
#include "foundation/text_helpers.h"

namespace {

TEST(IntToText, Cases)
{
    struct Case {
        int32_t value;
        int32_t base;
        const char* text;
    } const cases[] = {
        {255, 16, "ff"},
        {-255, 16, "-ff"},
        {0, 10, "0"},
        {0, 2, "0"},
        {INT32_MIN, 10, "-2147483648"},
        {INT32_MAX, 10, "2147483647"},
        {INT32_MIN, 16, "-80000000"},
        {INT32_MIN, 2, "-10000000000000000000000000000000"},
        {-1, 2, "-1"},
        {35, 36, "z"},
        {-35, 36, "-z"},
        {36, 36, "10"},
        {1, 1, ""},
        {1, 37, ""},
        {5, 0, ""},
        {-5, -2, ""},
    };
    for (const auto& c : cases) {
        // The longest result is INT32_MIN in base 2: a sign, 32 digits and the terminating zero,
        // 34 bytes in all.
        char out[34];
        // With the buffer full of 'x', a missing terminator shows, also for the bases outside 2 to
        // 36, which must give an empty string.
        std::memset(out, 'x', sizeof(out));
        EXPECT_EQ(IntToText(c.value, out, c.base), out);
        EXPECT_STREQ(out, c.text) << c.value << " base " << c.base;
    }
}

TEST(IntToText, MatchesStandardConversionInEveryBase)
{
    const int32_t values[] = {0,         1,          -1,         7,          -8,
                              1000,      -1000,      123456789,  -987654321, 65535,
                              -65536,    INT32_MAX,  INT32_MIN,  INT32_MIN + 1};
    for (int32_t base = 2; base <= 36; ++base) {
        for (int32_t v : values) {
            char expected[40];
            // std::to_chars writes no terminator, so one byte is held back for the zero stored at
            // res.ptr.
            auto res = std::to_chars(expected, expected + sizeof(expected) - 1, v, base);
            *res.ptr = '\0';
            char out[34];
            IntToText(v, out, base);
            EXPECT_STREQ(out, expected) << v << " base " << base;
        }
    }
}

class HashToNewline : public ::testing::Test {
protected:
    static std::unique_ptr<char[]> Exact(const std::string& s)
    {
        // The block ends with the terminator, so under the address sanitizer an access past it is
        // reported.
        std::unique_ptr<char[]> p(new char[s.size() + 1]);
        std::memcpy(p.get(), s.c_str(), s.size() + 1);
        return p;
    }
};

TEST_F(HashToNewline, RewritesInPlace)
{
    // The count is in characters of the result, not bytes: "a\\#b" has four bytes, becomes "a#b"
    // and gives 3.
    struct Case {
        const char* in;
        const char* out;
        int32_t count;
    } const cases[] = {
        {"a#b", "a\rb", 3},
        {"a\\#b", "a#b", 3},
        {"\\##", "#\r", 2},
        {"plain text", "plain text", 10},
        {"", "", 0},
        {"#", "\r", 1},
        {"\\\\#", "\\#", 2},
        {"\\#\\#", "##", 2},
        {"a\\", "a\\", 2},
        {"\\a#", "\\a\r", 3},
        {"\xC3\xA9#\xE2\x82\xAC", "\xC3\xA9\r\xE2\x82\xAC", 3},
        {"a#\xE2", "a\r\xE2", 3},
    };
    for (const auto& c : cases) {
        auto text = Exact(c.in);
        EXPECT_EQ(HashToNewlineInPlace(text.get()), c.count) << c.in;
        EXPECT_STREQ(text.get(), c.out) << c.in;
    }
}

TEST_F(HashToNewline, NullGivesZero)
{
    EXPECT_EQ(HashToNewlineInPlace(nullptr), 0);
}

TEST(EnvironmentVariable, CopyOrNull)
{
    const char* name = "RUNNER_TEXT_HELPERS_TEST_VARIABLE";
    ::unsetenv(name);
    EXPECT_EQ(GetEnvironmentVariable(name), nullptr);

    ::setenv(name, "value \xC3\xA9", 1);
    char* copy = GetEnvironmentVariable(name);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "value \xC3\xA9");
    // A pointer other than getenv's shows that the caller holds its own copy, which it releases
    // with MM_FREE.
    EXPECT_NE(copy, std::getenv(name));
    MM_FREE(copy);

    ::setenv(name, "", 1);
    // A variable that is set but empty gives an empty string; null is kept for one that is not
    // set.
    copy = GetEnvironmentVariable(name);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "");
    MM_FREE(copy);
    ::unsetenv(name);
}

TEST(ByteOrder, LittleEndianHost)
{
    const uint32_t word = 0x01020304;
    unsigned char first;
    std::memcpy(&first, &word, 1);
    EXPECT_EQ(IsBigEndian(), first == 0x01);
    EXPECT_FALSE(IsBigEndian());
}

}  // namespace
