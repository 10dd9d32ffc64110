/*
 * Checks the MD5 functions against fixed digests, for messages passed in one call and for messages
 * fed in pieces. A digest takes MD5Init, then the MD5Update calls, then MD5Final, after which
 * MD5Text turns the context into the text that is compared.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/digest_test_util.h"

namespace {

std::string MD5Of(const void* bytes, uint32_t length)
{
    MD5_CTX ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, bytes, length);
    MD5Final(&ctx);
    return MD5Text(ctx);
}

std::string MD5Of(const std::string& s)
{
    return MD5Of(s.data(), static_cast<uint32_t>(s.size()));
}

// The step of 7 is odd, so the values modulo 256 repeat only after 256 bytes. The 200 bytes used
// at most here all differ, so a piece read from the wrong place changes the message.
std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
    return v;
}

// Padding adds at least one byte and an 8-byte length: 55 + 9 = 64 just fills one block, while 56
// needs a second.
TEST(MD5, KnownVectors)
{
    struct Case {
        std::string message;
        const char* digest;
    } const cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
        // Lengths around the padding boundary.
        {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
        {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
        {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
        {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
    };
    for (const auto& c : cases) EXPECT_EQ(MD5Of(c.message), c.digest) << c.message.size();
}

TEST(MD5, PiecesGiveTheSameDigest)
{
    const std::vector<uint8_t> message = Pattern(129);
    MD5_CTX ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, message.data(), 1);
    MD5Update(&ctx, message.data() + 1, 63);
    // 1 + 63 completed the first 64-byte block exactly; these 65 bytes are one full block and one
    // byte left over.
    MD5Update(&ctx, message.data() + 64, 65);
    MD5Final(&ctx);
    EXPECT_EQ(MD5Text(ctx), MD5Of(message.data(), 129));

    const std::vector<uint8_t> longer = Pattern(200);
    // Both ends are included, so either piece may be empty, and the zero-length update between
    // them must change nothing.
    for (uint32_t split = 0; split <= 200; ++split) {
        MD5Init(&ctx);
        MD5Update(&ctx, longer.data(), split);
        MD5Update(&ctx, longer.data() + split, 0);
        MD5Update(&ctx, longer.data() + split, 200 - split);
        MD5Final(&ctx);
        ASSERT_EQ(MD5Text(ctx), "4c79b81ac94bad7a875519ce6b964c66") << split;
    }
}

}  // namespace
