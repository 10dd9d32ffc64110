/*
 * Pins how the UTF-8 helpers treat good, stray and cut-off sequences. Decoding and encoding move a
 * cursor that the caller passes by address, so the tests check both the value and where the cursor
 * stops. The later tests cover counting, comparing and searching, where positions are byte offsets
 * but lengths and limits count code points. Apart from the encoder's tests, the texts are heap
 * copies that end at their zero.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "foundation/text_utf8.h"

namespace {

// A copy of the text whose terminating zero is the last byte of its heap
// block, so that any read past the zero is caught by the address sanitizer.
std::unique_ptr<char[]> Exact(const std::string& s)
{
    std::unique_ptr<char[]> p(new char[s.size() + 1]);
    std::memcpy(p.get(), s.c_str(), s.size() + 1);
    return p;
}

// A text, the value its first decode must give, and the number of bytes the cursor must move.
struct DecodeCase {
    const char* bytes;
    uint16_t codePoint;
    int advance;
};

TEST(Utf8, DecodeByLeadByte)
{
    // The cases fit a rule where bit 0x20 of the lead byte picks three bytes over two. For 0x85
    // 0x41 that gives (0x05 << 6) | 0x01 = 0x141, and the second byte is not checked for being a
    // continuation.
    const DecodeCase cases[] = {
        {"A", 0x41, 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xDF\xBF", 0x7FF, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xEF\xBF\xBF", 0xFFFF, 3},
        // A stray continuation byte is a lead byte by the same rule.
        {"\x85\x41", 0x141, 2},
        {"\xA9\x80\x80", 0x9000, 3},
        // Four-byte sequences are not supported: read as three, kept to 16 bits.
        {"\xF0\x9F\x98\x80", 0x07D8, 3},
    };
    for (const DecodeCase& c : cases) {
        auto text = Exact(c.bytes);
        const char* cursor = text.get();
        EXPECT_EQ(Utf8Decode(&cursor), c.codePoint) << c.bytes;
        EXPECT_EQ(cursor - text.get(), c.advance) << c.bytes;
    }
}

TEST(Utf8, DecodeStopsAtZeroInsideSequence)
{
    // Bytes that are cut off count as zero bits: 0xE2 0x82 gives 0x2000 | 0x80 = 0x2080 and moves
    // two bytes.
    const DecodeCase cases[] = {
        {"\xC3", 0xC0, 1},
        {"\xE2", 0x2000, 1},
        {"\xE2\x82", 0x2080, 2},
        {"\x85", 0x140, 1},
        {"", 0, 1},
    };
    for (const DecodeCase& c : cases) {
        auto text = Exact(c.bytes);
        const char* cursor = text.get();
        EXPECT_EQ(Utf8Decode(&cursor), c.codePoint);
        EXPECT_EQ(cursor - text.get(), c.advance);
        // Decoding the empty text has already moved the cursor past the terminator, so another
        // read would leave the block.
        if (c.bytes[0] != 0) {
            EXPECT_EQ(*cursor, 0) << "cursor must rest on the terminator";
            EXPECT_EQ(Utf8Decode(&cursor), 0);
        }
    }
}

TEST(Utf8, EncodeWritesLowSixteenBits)
{
    // Higher bits are dropped: 0x1F600 is written as 0xF600, which is EF 98 80.
    struct Case {
        uint32_t codePoint;
        const char* bytes;
    } const cases[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x1F600, "\xEF\x98\x80"},
    };
    for (const Case& c : cases) {
        // The zeroed buffer ends the string for the comparison, and the cursor must stop right
        // after the last encoded byte.
        char out[8] = {};
        char* cursor = out;
        Utf8Encode(&cursor, c.codePoint);
        EXPECT_STREQ(out, c.bytes) << std::hex << c.codePoint;
        EXPECT_EQ(static_cast<size_t>(cursor - out), std::strlen(c.bytes));
    }
}

TEST(Utf8, EncodeDecodeRoundTripsEveryCodePoint)
{
    // The range includes the surrogates 0xD800 to 0xDFFF, which must pass through like other
    // values.
    for (uint32_t cp = 1; cp <= 0xFFFF; ++cp) {
        char out[4] = {};
        char* w = out;
        Utf8Encode(&w, cp);
        const char* r = out;
        ASSERT_EQ(Utf8Decode(&r), cp);
        ASSERT_EQ(r, w);
    }
}

TEST(Utf8, Length)
{
    // A sequence cut off by the end still counts as one character, so "ab" plus two bytes of a
    // three-byte sequence gives 3.
    struct Case {
        const char* text;
        int32_t length;
    } const cases[] = {
        {"", 0},
        {"hello", 5},
        {"h\xC3\xA9llo", 5},
        {"\xE2\x82\xAC", 1},
        {"\xE2\x82\xAC\xC3\xA9x", 3},
        {"ab\xE2\x82", 3},
        {"ab\xC3", 3},
    };
    for (const auto& c : cases) {
        auto text = Exact(c.text);
        EXPECT_EQ(Utf8Length(text.get()), c.length) << c.text;
    }
}

TEST(Utf8, CompareN)
{
    // The result is the difference of the first unequal code points, with the end of a text
    // counting as 0, so callers can't expect just -1, 0 or 1. A limit of -1 does not mean the
    // whole text: "abc" and "abd" give 0 while "abc" and "xbc" differ, so only the first character
    // is compared.
    struct Case {
        const char* a;
        const char* b;
        int32_t n;
        int32_t result;
    } const cases[] = {
        {"abc", "abd", 2, 0},
        {"abc", "abd", 3, 'c' - 'd'},
        {"ab", "abc", 3, -'c'},
        {"abc", "ab", 3, 'c'},
        {"ab", "ab", 5, 0},
        {"x", "y", 0, 0},
        {"abc", "xbc", -1, 'a' - 'x'},
        {"abc", "abd", -1, 0},
        {"\xC3\xA9", "e", 1, 0xE9 - 'e'},
        {"\xE2\x82\xAC", "\xC3\xA9", 1, 0x20AC - 0xE9},
        {"", "", 3, 0},
        {"a\xC3", "a\xC3\xA9", 2, 0xC0 - 0xE9},
    };
    for (const auto& c : cases) {
        auto a = Exact(c.a);
        auto b = Exact(c.b);
        EXPECT_EQ(Utf8CompareN(a.get(), b.get(), c.n), c.result) << c.a << " / " << c.b << " / " << c.n;
    }
}

TEST(Utf8, CompareNoCase)
{
    // Case is ignored when matching, but the difference comes from the characters as written: 'c'
    // against 'D' gives 99 - 68 = 31, although c comes before d. The sign is therefore no
    // alphabetical order.
    struct Case {
        const char* a;
        const char* b;
        int32_t result;
    } const cases[] = {
        {"Hello", "hELLO", 0},
        {"abc", "ABD", 'c' - 'D'},
        {"A", "b", 'A' - 'b'},
        {"ab", "abc", -'c'},
        {"ABC", "ab", 'C'},
        {"", "", 0},
        {"a\xC3", "A\xC3", 0},
    };
    for (const auto& c : cases) {
        auto a = Exact(c.a);
        auto b = Exact(c.b);
        EXPECT_EQ(Utf8CompareNoCase(a.get(), b.get()), c.result) << c.a << " / " << c.b;
    }
}

TEST(Utf8, Find)
{
    // An empty search text matches at the start of a text, except when that text is empty too:
    // then the result is null.
    struct Case {
        const char* text;
        const char* find;
        int offset;  // -1: not found
    } const cases[] = {
        {"hello", "ll", 2},
        {"hello", "", 0},
        {"hello", "lo", 3},
        {"hello", "low", -1},
        {"hello", "hello!", -1},
        {"", "a", -1},
        {"", "", -1},
        {"aab", "ab", 1},
        {"h\xC3\xA9llo", "llo", 3},
        {"h\xC3\xA9llo", "\xC3\xA9", 1},
        {"ab\xE2\x82", "\xE2\x82\xAC", -1},
    };
    for (const auto& c : cases) {
        auto text = Exact(c.text);
        auto find = Exact(c.find);
        const char* found = Utf8Find(text.get(), find.get());
        if (c.offset < 0) {
            EXPECT_EQ(found, nullptr) << c.text << " / " << c.find;
        } else {
            EXPECT_EQ(found, text.get() + c.offset) << c.text << " / " << c.find;
        }
    }
}

TEST(Utf8, FindLastOf2)
{
    // Either character may match and the later one wins. To look for a single character, pass it
    // twice.
    struct Case {
        const char* text;
        uint16_t c1, c2;
        int offset;  // -1: not found
    } const cases[] = {
        {"dir/sub\\file", '\\', '/', 7},
        {"a/b/c", '\\', '/', 3},
        {"name", '\\', '/', -1},
        {"", '\\', '/', -1},
        {"file.tar.gz", '.', '.', 8},
        {"\xC3\xA9/\xC3\xA9", '/', '/', 2},
        {"a\xC3\xA9" "b", 0xE9, 0xE9, 1},
        {"/", '\\', '/', 0},
        {"a/\xE2", '/', '/', 1},
    };
    for (const auto& c : cases) {
        auto text = Exact(c.text);
        const char* found = Utf8FindLastOf2(text.get(), c.c1, c.c2);
        if (c.offset < 0) {
            EXPECT_EQ(found, nullptr) << c.text;
        } else {
            EXPECT_EQ(found, text.get() + c.offset) << c.text;
        }
    }
}

}  // namespace
