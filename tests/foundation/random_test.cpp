/*
 * Pins a seeded random generator to exact numbers: sixteen state words, an index, raw 32-bit
 * draws, and the real and integer draws scaled from them. The generator is reached through free
 * functions and keeps its state between calls, so tests seed it before they draw and compare with
 * tables or with a second run from the same seed. The one test that needs an untouched generator
 * runs in a child process.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include "foundation/random.h"

namespace {

const uint32_t kSeedZeroState[16] = {38,   162,   567,   1890,  6210,  20317, 849, 2811,
                                     9218, 30140, 32927, 42028, 6212,  20324, 872, 2886};

void ExpectState(const uint32_t expected[16], uint32_t expectedIndex)
{
    uint32_t state[16];
    uint32_t index;
    Random_GetState(state, &index);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(state[i], expected[i]) << "word " << i;
    // The words alone do not fix the next draw; the index says where in them the generator stands.
    EXPECT_EQ(index, expectedIndex);
}

TEST(Random, FreshGeneratorIsSeedZero)
{
    // The child process starts this test afresh, so it sees the generator as
    // no draw or seeding has touched it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child answers through its exit code, 0 only if everything matches. The draw comes last
    // because it changes the state being compared.
    EXPECT_EXIT(
        {
            uint32_t state[16];
            uint32_t index;
            Random_GetState(state, &index);
            bool same = index == 0 && Random_GetSeed() == 0;
            for (int i = 0; i < 16; ++i) same = same && state[i] == kSeedZeroState[i];
            std::exit(same && Random_Next() == 0xcf0c5fecu ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Random, SeedingFillsStateAndFirstDraws)
{
    // The first state word is (seed × 214013 + 2531011) >> 16 in wrapping 32-bit arithmetic, with
    // the top bit cleared. Seed 0 gives 2531011 >> 16 = 38; seed 12345 gives -25184, stored as
    // 2^31 - 25184 = 2147458464.
    struct Case {
        int32_t seed;
        uint32_t state[16];
        uint32_t draws[5];
    } const cases[] = {
        {0,
         {38, 162, 567, 1890, 6210, 20317, 849, 2811, 9218, 30140, 32927, 42028, 6212, 20324, 872,
          2886},
         {0xcf0c5fec, 0xe6e40fce, 0x4d8d590e, 0xee447205, 0x8ca676e8}},
        // 12345 × 214013 + 2531011 has its top bit set: the first word keeps
        // the sign bits that the arithmetic shift brings in.
        {12345,
         {2147458464, 16102, 52620, 40801, 2205, 7239, 23678, 11825, 38654, 60730, 1749, 5750,
          18815, 61480, 4198, 13747},
         {0x8e600b78, 0xd85cca32, 0x3b1712bc, 0x59a531f6, 0xeb7052ea}},
        {-1,
         {35, 152, 534, 1782, 5857, 19165, 62623, 7930, 25934, 19192, 62711, 8218, 26875, 22265,
          7210, 23583},
         {0x012963b2, 0xd56008e0, 0xa3ed13c4, 0xc68d1b96, 0x0df8cfa6}},
        {INT32_MIN,
         {2147450918, 56996, 55091, 48870, 28555, 27751, 25125, 16550, 54083, 45578, 17805, 58182,
          58964, 61518, 4322, 14152},
         {0xdbe05474, 0xcac4ad13, 0x13577cf8, 0xfdd7342d, 0xa2db0b14}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed);
        Random_Next();  // leave the index away from 0 first
        EXPECT_EQ(Random_SetSeed(c.seed), c.seed);
        EXPECT_EQ(Random_GetSeed(), c.seed);
        // Compared before the draws below, since each draw writes into the state.
        ExpectState(c.state, 0);
        for (uint32_t d : c.draws) EXPECT_EQ(Random_Next(), d);
    }
    Random_SetSeed(0);
    ExpectState(kSeedZeroState, 0);
}

TEST(Random, SameSeedSameSequence)
{
    uint32_t first[1000];
    Random_SetSeed(424242);
    for (uint32_t& v : first) v = Random_Next();
    Random_SetSeed(424242);
    for (uint32_t v : first) ASSERT_EQ(Random_Next(), v);
}

TEST(Random, StepMovesIndexBackwardsAndOutputsTheWordStoredThere)
{
    Random_SetSeed(7);
    // The index wraps modulo 16: from 0 after seeding it steps back to 15, then 14 and 13.
    for (uint32_t expectedIndex : {15u, 14u, 13u}) {
        uint32_t out = Random_Next();
        uint32_t state[16];
        uint32_t index;
        Random_GetState(state, &index);
        EXPECT_EQ(index, expectedIndex);
        EXPECT_EQ(out, state[index]);
    }
}

TEST(Random, RealDrawScalesOneOutput)
{
    // Multiplying by 2^-32 is exact in a double, so the results can be compared for equality. The
    // largest output gives 1 - 2^-32, which keeps the draw below 1.
    const double scale = 1.0 / 4294967296.0;
    for (int32_t seed : {0, 99, -5}) {
        Random_SetSeed(seed);
        uint32_t raw = Random_Next();
        Random_SetSeed(seed);
        EXPECT_EQ(Random_NextReal(1.0), raw * scale);
        Random_SetSeed(seed);
        EXPECT_EQ(Random_NextReal(10.0), raw * scale * 10.0);
    }
    Random_SetSeed(3);
    for (int i = 0; i < 1000; ++i) {
        double r = Random_NextReal(1.0);
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
        // A negative range mirrors the interval: 0 may come up, -4 may not.
        double n = Random_NextReal(-4.0);
        ASSERT_LE(n, 0.0);
        ASSERT_GT(n, -4.0);
    }
}

TEST(Random, IntDrawIsOutputModuloAbsoluteBound)
{
    struct Case {
        int32_t n;
        // Unsigned because the absolute value of INT32_MIN, 2^31, does not fit an int32_t.
        uint32_t bound;
    } const cases[] = {{6, 6}, {-6, 6}, {1, 1}, {INT32_MAX, 0x7FFFFFFFu}, {INT32_MIN, 0x80000000u}};
    for (const auto& c : cases) {
        Random_SetSeed(11);
        uint32_t raws[100];
        for (uint32_t& r : raws) r = Random_Next();
        Random_SetSeed(11);
        // Pairing the draws one to one also shows that each integer draw uses up exactly one
        // output.
        for (uint32_t r : raws) ASSERT_EQ(Random_NextInt(c.n), r % c.bound) << c.n;
    }
}

TEST(Random, ZeroBoundGivesZeroAndStillSteps)
{
    Random_SetSeed(5);
    Random_Next();
    uint32_t second = Random_Next();
    Random_SetSeed(5);
    // Takes the place of the first raw draw, so the next output must be the second one. A bound of
    // 0 must not reach the modulo.
    EXPECT_EQ(Random_NextInt(0), 0u);
    EXPECT_EQ(Random_Next(), second);
}

TEST(Random, OldVersionDrawsTheSameNumbers)
{
    uint32_t plain[2000];
    Random_SetSeed(-77);
    for (uint32_t& v : plain) v = Random_Next();
    // Set before seeding, so that seeding runs under it as well, and cleared at the end so that it
    // does not carry over into later tests.
    Random_SetOldVersion(true);
    Random_SetSeed(-77);
    for (uint32_t v : plain) ASSERT_EQ(Random_Next(), v);
    Random_SetOldVersion(false);
}

}  // namespace
