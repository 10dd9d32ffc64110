/*
 * Checks Base64Encode and Base64Decode against fixed vectors, then against each other. Encoding
 * goes through one helper that sizes the buffer and checks the terminator, while the decoding
 * tests prefill their buffers with 0xAA so that a stray write shows.
 */
#include "foundation/base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Encode(const std::string& bytes)
{
    // Each started group of three bytes takes four characters, plus one for the terminator: "foob"
    // gives 4 * 2 + 1 = 9. The '#' filler makes strlen expose a terminator written too early.
    std::vector<char> out(4 * ((bytes.size() + 2) / 3) + 1, '#');
    Base64Encode(bytes.data(), bytes.size(), out.data());
    EXPECT_EQ(strlen(out.data()), out.size() - 1);
    return out.data();
}

}  // namespace

TEST(Base64, EncodesTheStandardVectors)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"}};
    for (const auto& c : cases) EXPECT_EQ(Encode(c.in), c.out) << c.in;
}

TEST(Base64, DecodesExactlyTheBytesItFinds)
{
    // Decoding stops at the first character outside the alphabet, padding included, so "Zm9v=Zm9v"
    // yields only "foo". Missing padding is accepted, but a lone "Z" carries six bits, too few for
    // a byte.
    const struct {
        const char* text;
        const char* bytes;
    } cases[] = {
        {"Zm9v", "foo"},      {"Zg==", "f"},      {"Zg", "f"},           {"Zm8", "fo"},
        {"Zm9vYmFy", "foobar"}, {"Zg Zm9v", "f"},  {"Zm9v-_8", "foo"},     {"Z", ""},
        {"", ""},             {"Zm9v=Zm9v", "foo"},
    };
    for (const auto& c : cases) {
        uint8_t out[32];
        memset(out, 0xAA, sizeof out);
        const int32_t n = Base64Decode(c.text, sizeof out, out);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), c.bytes) << c.text;
        EXPECT_EQ(out[n], 0xAA) << "nothing follows the decoded bytes: " << c.text;
    }
}

TEST(Base64, NeverWritesTheLastOutputByte)
{
    uint8_t out[3] = {0xAA, 0xAA, 0xAA};
    // With a capacity of 3 only two of the three decoded bytes fit.
    EXPECT_EQ(Base64Decode("Zm9v", 3, out, true), 2);
    EXPECT_EQ(out[0], 'f');
    EXPECT_EQ(out[1], 'o');
    EXPECT_EQ(out[2], 0xAA);  // no room left for the terminator either

    uint8_t room[8];
    memset(room, 0xAA, sizeof room);
    // The count returned leaves out the terminator.
    EXPECT_EQ(Base64Decode("Zm9v", sizeof room, room, true), 3);
    EXPECT_EQ(room[3], 0);
    EXPECT_EQ(room[4], 0xAA);

    EXPECT_EQ(Base64Decode("Zm9v", 0, room), 0);
    EXPECT_EQ(Base64Decode(nullptr, 8, room), 0);
}

TEST(Base64, RoundTripsEveryByteValue)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    for (size_t len : {0u, 1u, 2u, 3u, 100u, 256u}) {
        const std::string part = bytes.substr(0, len);
        const std::string text = Encode(part);
        // The extra byte is needed because the decoder leaves the last one unused.
        std::vector<uint8_t> out(part.size() + 1);
        const int32_t n = Base64Decode(text.c_str(), static_cast<int32_t>(out.size()), out.data());
        ASSERT_EQ(static_cast<size_t>(n), part.size());
        EXPECT_EQ(memcmp(out.data(), part.data(), part.size()), 0);
    }
}
