/*
 * Checks SHA-1 digests against known values and the rules of the hashing context. The order is
 * SHA1Init, any number of SHA1Update calls, SHA1Final, then SHA1Text for the hex digest. Input
 * after finishing or a wrapped length marks the context corrupted, and SHA1Final then returns
 * false.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/digest_test_util.h"

namespace {

std::string SHA1Of(const std::string& s)
{
    SHA1Context ctx;
    SHA1Init(&ctx);
    SHA1Update(&ctx, s.data(), static_cast<int32_t>(s.size()));
    EXPECT_TRUE(SHA1Final(&ctx));
    return SHA1Text(ctx);
}

TEST(SHA1, KnownVectors)
{
    // The runs of 'a' sit around the 64-byte block. Padding needs one marker byte and eight length
    // bytes: 55 + 1 + 8 = 64 still fits one block, while 56 needs a second.
    struct Case {
        std::string message;
        const char* digest;
    } const cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"The quick brown fox jumps over the lazy dog",
         "2fd4e1c67a2d28fced849ee1bb76e7391b93eb12"},
        {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        {std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {std::string(65, 'a'), "11655326c708d70319be2610e8a57d9a5b959d3b"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& c : cases) EXPECT_EQ(SHA1Of(c.message), c.digest) << c.message.size();
}

TEST(SHA1, PiecesGiveTheSameDigest)
{
    std::vector<uint8_t> message(200);
    // 7 is odd, so these 200 bytes are all different and a swapped or misplaced one changes the
    // digest.
    for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i * 7 + 3);
    // Covers an empty first piece, an empty last piece, and splits on and beside the block edges
    // at 64, 128 and 192.
    for (int32_t split = 0; split <= 200; ++split) {
        SHA1Context ctx;
        SHA1Init(&ctx);
        SHA1Update(&ctx, message.data(), split);
        SHA1Update(&ctx, message.data() + split, 200 - split);
        ASSERT_TRUE(SHA1Final(&ctx));
        ASSERT_EQ(SHA1Text(ctx), "892b673ca3c696ab13ab8aab3cf3abfbc3aaeb3b") << split;
    }
}

TEST(SHA1, InputAfterFinishingCorrupts)
{
    SHA1Context ctx;
    SHA1Init(&ctx);
    SHA1Update(&ctx, "abc", 3);
    ASSERT_TRUE(SHA1Final(&ctx));
    // Finishing again does not pad a second time.
    ASSERT_TRUE(SHA1Final(&ctx));
    EXPECT_EQ(SHA1Text(ctx), "a9993e364706816aba3e25717850c26c9cd0d89d");

    SHA1Update(&ctx, "d", 1);
    EXPECT_TRUE(ctx.corrupted);
    EXPECT_FALSE(SHA1Final(&ctx));
}

TEST(SHA1, EmptyAndNegativeLengthsAddNothing)
{
    SHA1Context ctx;
    SHA1Init(&ctx);
    SHA1Update(&ctx, "abc", 3);
    SHA1Update(&ctx, "xyz", 0);
    // The length is signed: read as unsigned, -1 would become a huge count. INT32_MIN is included
    // because it has no positive counterpart.
    SHA1Update(&ctx, "xyz", -1);
    SHA1Update(&ctx, "xyz", INT32_MIN);
    ASSERT_TRUE(SHA1Final(&ctx));
    EXPECT_EQ(SHA1Text(ctx), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_FALSE(ctx.corrupted);
}

TEST(SHA1, LengthWrapCorrupts)
{
    SHA1Context ctx;
    SHA1Init(&ctx);
    // Eight bytes short of 2^64 bits: the eighth byte wraps the length.
    ctx.lengthHigh = 0xFFFFFFFFu;
    // The length counts bits and now stands at 2^64 - 64. Seven bytes bring it to 2^64 - 8, and
    // the eighth takes it to 0. Setting the fields directly avoids hashing that much input.
    ctx.lengthLow = 0xFFFFFFFFu - 63;
    SHA1Update(&ctx, "123456789", 9);
    EXPECT_TRUE(ctx.corrupted);
    EXPECT_FALSE(SHA1Final(&ctx));
}

}  // namespace
