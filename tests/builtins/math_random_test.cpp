// The random built-ins against the generator's own draws: how each turns
// raw outputs into its result, how many outputs it takes, its bounds, and
// the seeding built-ins.
#include <cstdint>
#include <cstring>
#include <set>

#include "builtin_call_support.h"
#include "builtins/math/random_builtins.h"
#include "foundation/random.h"

namespace {

// Checks the random built-ins by running them after a known seeding, then seeding again and doing
// the same arithmetic on raw Random_Next outputs. Both halves use one global generator, so the
// second seeding is essential and the draws must come in the same order. Where the number of
// outputs matters, the generator's whole state is compared instead of the results. The remaining
// tests cover bounds, the kind and reference count of a chosen value, seeds taken from the clock,
// and the entries that take native arguments.
constexpr double k2Pow32 = 4294967296.0;

// Equality needs the index as well as the sixteen words, so two runs that took a different number
// of outputs can be told apart even when their results agree.
struct GeneratorSnapshot {
    uint32_t state[16];
    uint32_t index;
    bool operator==(const GeneratorSnapshot& o) const
    {
        return index == o.index && std::memcmp(state, o.state, sizeof state) == 0;
    }
};

GeneratorSnapshot Snapshot()
{
    GeneratorSnapshot s;
    Random_GetState(s.state, &s.index);
    return s;
}

// The low word is drawn first, in a statement of its own, because C++ leaves the order of two
// calls within one expression open. Masking the high word to 31 bits keeps the value below 2^63.
// Outputs 5 and then 0x80000001 give 0x100000005.
uint64_t Draw63ByHand()
{
    const uint64_t low = Random_Next();
    const uint64_t high = Random_Next() & 0x7FFFFFFFu;
    return low | (high << 32);
}

}  // namespace

// One run of every drawing built-in after random_set_seed, and the same
// run worked out from the generator's raw outputs after the same seeding.
TEST(MathRandom, SequenceAfterSeedFollowsTheGeneratorsDraws)
{
    // The last two seeds do not fit a signed 32-bit integer. They reach the built-in as positive
    // reals and Random_SetSeed as the same 32 bits cast to signed, and both ways must start the
    // same sequence.
    for (uint32_t seed : {0u, 12345u, 0xFFFFFFFFu, 0x80000000u}) {
        CallVoid("random_set_seed", {MakeReal(static_cast<double>(seed))});
        std::vector<double> got;
        for (int round = 0; round < 20; ++round) {
            // The order of these calls is the order of the pushes in the second loop; moving one
            // without the other shifts every later draw.
            got.push_back(CallReal("random", {MakeReal(10)}));
            got.push_back(CallReal("random_range", {MakeReal(7), MakeReal(3)}));
            got.push_back(CallReal("irandom", {MakeReal(6)}));
            got.push_back(CallReal("irandom", {MakeReal(-4)}));
            got.push_back(CallReal("irandom_range", {MakeReal(-5), MakeReal(5)}));
            got.push_back(CallReal("choose", {MakeReal(11), MakeReal(22), MakeReal(33)}));
        }

        Random_SetSeed(static_cast<int32_t>(seed));
        std::vector<double> want;
        for (int round = 0; round < 20; ++round) {
            want.push_back(Random_Next() / k2Pow32 * 10.0);
            // The bounds were passed as 7 and 3, so they are put in order first: low end 3, width
            // 4. A draw of half the range gives 5.
            want.push_back(Random_Next() / k2Pow32 * 4.0 + 3.0);
            want.push_back(static_cast<double>(Draw63ByHand() % 7));
            // A negative limit mirrors the range: remainders 0 to 4 become 0 to -4. Remainder 0
            // gives -0.0 here, which compares equal to 0.0.
            want.push_back(-static_cast<double>(Draw63ByHand() % 5));
            // Both ends are included, so there are 5 - (-5) + 1 = 11 values; remainder 0 gives -5
            // and remainder 10 gives 5.
            want.push_back(-5.0 + static_cast<double>(Draw63ByHand() % 11));
            // The remainder is the argument's position: 0, 1 and 2 give 11, 22 and 33.
            want.push_back(11.0 * (1 + Random_Next() % 3));
        }
        // The doubles are compared exactly, so the expected side must round at the same steps as
        // the built-ins.
        EXPECT_EQ(got, want) << "seed " << seed;
    }
}

TEST(MathRandom, SameSeedSameResultsAndTheSeedIsKept)
{
    auto run = [] {
        std::vector<double> out;
        for (int i = 0; i < 50; ++i) out.push_back(CallReal("irandom_range", {MakeReal(1), MakeReal(1000)}));
        return out;
    };
    EXPECT_EQ(CallReal("random_set_seed", {MakeReal(777)}), 0.0);
    const std::vector<double> first = run();
    // Fifty draws have been made since the seeding, so this shows that the seed itself is stored,
    // not read back from the moving state.
    EXPECT_EQ(CallReal("random_get_seed", {}), 777.0);
    CallVoid("random_set_seed", {MakeReal(777)});
    EXPECT_EQ(run(), first);

    // The seed is read as an unsigned 32-bit integer.
    CallVoid("random_set_seed", {MakeReal(-1)});
    EXPECT_EQ(CallReal("random_get_seed", {}), 4294967295.0);
    // Above INT32_MAX: a seed kept as signed would come back as -1294967296.
    CallVoid("random_set_seed", {MakeReal(3000000000.0)});
    EXPECT_EQ(CallReal("random_get_seed", {}), 3000000000.0);
}

// Every call of irandom and irandom_range takes exactly two raw outputs,
// even where the result cannot vary; choose takes one, and none without
// arguments.
TEST(MathRandom, DrawsTakenPerCall)
{
    struct Case {
        const char* name;
        std::vector<double> args;
        int outputs;
    };
    const Case cases[] = {
        {"irandom", {0}, 2},          {"irandom", {1e6}, 2},         {"irandom_range", {4, 4}, 2},
        {"irandom_range", {0, 9}, 2}, {"random", {0}, 1},            {"random_range", {3, 3}, 1},
        {"choose", {5}, 1},           {"choose", {1, 2, 3, 4}, 1},   {"choose", {}, 0},
    };
    for (const Case& c : cases) {
        Random_SetSeed(99);
        std::vector<RValue> argv;
        for (double d : c.args) argv.push_back(MakeReal(d));
        RValue result = MakeReal(0);
        BuiltinRoutine routine = RoutineOf(c.name);
        routine(result, nullptr, nullptr, static_cast<int>(argv.size()), argv.data());
        // Taken before the next seeding, which overwrites the state the routine left.
        const GeneratorSnapshot after = Snapshot();
        Random_SetSeed(99);
        // Steps a freshly seeded generator by hand; one output too many or too few in the routine
        // leaves the two states different.
        for (int i = 0; i < c.outputs; ++i) Random_Next();
        EXPECT_TRUE(after == Snapshot()) << c.name << " with " << c.args.size() << " arguments";
    }
}

TEST(MathRandom, ResultsStayWithinTheirBounds)
{
    CallVoid("random_set_seed", {MakeReal(2024)});
    // The sets gather the distinct results, so the checks after the loop can show that both ends
    // are reached, which the range checks alone cannot.
    std::set<double> negative, range, truncated;
    for (int i = 0; i < 400; ++i) {
        const double a = CallReal("irandom", {MakeReal(-3)});
        EXPECT_TRUE(a >= -3 && a <= 0) << a;
        negative.insert(a);
        const double b = CallReal("irandom_range", {MakeReal(5), MakeReal(2)});
        EXPECT_TRUE(b >= 2 && b <= 5) << b;
        range.insert(b);
        const double c = CallReal("irandom", {MakeReal(2.9)});  // as irandom(2)
        truncated.insert(c);
        // The drawn fraction can be 0 but not 1, so with a negative limit 0 is possible and -10 is
        // not.
        const double d = CallReal("random", {MakeReal(-10)});
        EXPECT_TRUE(d > -10 && d <= 0) << d;
        const double e = CallReal("random_range", {MakeReal(-2), MakeReal(2)});
        EXPECT_TRUE(e >= -2 && e < 2) << e;
    }
    EXPECT_EQ(negative, (std::set<double>{-3, -2, -1, 0}));
    EXPECT_EQ(range, (std::set<double>{2, 3, 4, 5}));
    EXPECT_EQ(truncated, (std::set<double>{0, 1, 2}));
    EXPECT_EQ(CallReal("irandom", {MakeReal(0)}), 0.0);
    EXPECT_EQ(CallReal("irandom_range", {MakeReal(4), MakeReal(4)}), 4.0);
    EXPECT_EQ(CallReal("random", {MakeReal(0)}), 0.0);
    EXPECT_EQ(CallReal("random_range", {MakeReal(3), MakeReal(3)}), 3.0);
}

// The widest ranges have no room for n + 1 or b - a + 1 in a signed 64-bit
// integer; they still give results inside the range.
TEST(MathRandom, WidestIntegerRangesStayInRange)
{
    CallVoid("random_set_seed", {MakeInt64(5)});
    for (int i = 0; i < 50; ++i) {
        // The count of values here is 2^64, which wraps to 0 in 64 bits and cannot serve as a
        // divisor. Any 64-bit result lies in this range, so only the kind is checked.
        RValue r = CallWith("irandom_range", {MakeInt64(INT64_MIN), MakeInt64(INT64_MAX)});
        EXPECT_EQ(r.kind, uint32_t(KIND_REAL));
        // The magnitude of INT64_MIN is 2^63, one more than a signed 64-bit integer holds, so only
        // the sign of the result is tested.
        const double lo = CallReal("irandom", {MakeInt64(INT64_MIN)});
        EXPECT_TRUE(lo <= 0.0) << lo;
        const double hi = CallReal("irandom", {MakeInt64(INT64_MAX)});
        EXPECT_TRUE(hi >= 0.0) << hi;
    }
    // n = 2^31 - 1 in the compiled-code entry: m = 2^31 fits its 64-bit
    // intermediate and the result a 32-bit integer.
    for (int i = 0; i < 50; ++i) {
        EXPECT_GE(IRandomDirect(INT32_MAX), 0);
        EXPECT_LE(IRandomDirect(INT32_MIN), 0);
    }
}

TEST(MathRandom, ChooseCopiesTheChosenArgumentWithItsKind)
{
    RValue text = MakeString("pick me");
    // Kept apart so the count can still be read after the result is released.
    RefString* record = text.pRefString;
    std::set<uint32_t> kinds;
    CallVoid("random_set_seed", {MakeReal(1)});
    for (int i = 0; i < 40; ++i) {
        std::vector<RValue> args = {text, MakeReal(1)};
        RValue result = MakeReal(0);
        RoutineOf("choose")(result, nullptr, nullptr, 2, args.data());
        kinds.insert(result.kind);
        if (result.kind == KIND_STRING) {
            EXPECT_EQ(result.pRefString, record);
            // One reference is the text's and one the result's; the plain copy in args is not
            // counted.
            EXPECT_EQ(record->refCount, 2);
        } else {
            EXPECT_EQ(result.val, 1.0);
        }
        Release(result);
        EXPECT_EQ(record->refCount, 1);
    }
    EXPECT_EQ(kinds, (std::set<uint32_t>{KIND_STRING, KIND_REAL}));

    // Without arguments: real 0 over whatever was prepared, no draw.
    const GeneratorSnapshot before = Snapshot();
    RValue prepared = MakeString("old");
    RValue none = CallWith("choose", {}, nullptr, nullptr, prepared);
    EXPECT_EQ(none.kind, uint32_t(KIND_REAL));
    EXPECT_EQ(none.val, 0.0);
    EXPECT_TRUE(before == Snapshot());
    Release(text);
}

TEST(MathRandom, RandomizeSeedsFromTheClock)
{
    // lo = 2, hi = 1: (1 + 2) xor (2 rotated left by 16).
    EXPECT_EQ(Random_SeedFromTime(0x0000000100000002LL), 0x00020003u);
    // The high half is 0, so the sum is the low half itself, and rotating it by 16 swaps its
    // halves to 0x0000FFFF.
    EXPECT_EQ(Random_SeedFromTime(0x00000000FFFF0000LL), 0xFFFF0000u ^ 0x0000FFFFu);
    // The high half wraps when added.
    EXPECT_EQ(Random_SeedFromTime(static_cast<int64_t>(0xFFFFFFFF00000001ULL)), 0u ^ 0x00010000u);

    for (const char* name : {"randomize", "randomise"}) {
        const double seed = CallReal(name, {});
        EXPECT_GE(seed, 0.0);
        EXPECT_LE(seed, 4294967295.0);
        // The returned value must be the seed now in force, so a script can store it and repeat
        // the run.
        EXPECT_EQ(seed, CallReal("random_get_seed", {}));
    }
    int a = -1, b = -2;
    Function_Find("randomize", &a);
    Function_Find("randomise", &b);
    // Both spellings must lead to one routine, not to two that could drift apart.
    EXPECT_EQ(the_functions[a].routine, the_functions[b].routine);
}

TEST(MathRandom, OldVersionSwitchReturnsZero)
{
    EXPECT_EQ(CallReal("random_use_old_version", {MakeReal(1)}), 0.0);
    EXPECT_EQ(CallReal("random_use_old_version", {MakeReal(0)}), 0.0);
}

TEST(MathRandom, DirectEntriesGiveTheBuiltinsResults)
{
    Random_SetSeed(42);
    const double viaBuiltin = CallReal("random", {MakeReal(50)});
    const double viaBuiltinInt = CallReal("irandom", {MakeReal(1000)});
    // The direct calls must follow in the same order as the built-ins, random before irandom, to
    // meet the same outputs.
    Random_SetSeed(42);
    EXPECT_EQ(RandomDirect(50), viaBuiltin);
    EXPECT_EQ(IRandomDirect(1000), static_cast<int32_t>(viaBuiltinInt));

    // ChooseDirect drops what the result held before.
    RValue held = MakeString("held");
    RefString* record = held.pRefString;
    // The extra reference keeps the record alive when ChooseDirect drops the result's own, so the
    // count can be seen to fall from 2 to 1.
    ++record->refCount;
    // Equal values make the expected result independent of which one is drawn.
    RValue a = MakeReal(7), b = MakeReal(7);
    RValue* args[] = {&a, &b};
    ChooseDirect(&held, 2, args);
    EXPECT_EQ(held.kind, uint32_t(KIND_REAL));
    EXPECT_EQ(held.val, 7.0);
    EXPECT_EQ(record->refCount, 1);
    RefStringRelease(record);
    RValue none = MakeReal(5);
    // With a count of 0 the null list must not be read; real 0 replaces the 5.
    ChooseDirect(&none, 0, nullptr);
    EXPECT_EQ(none.val, 0.0);
}

TEST(MathRandom, ArgumentOfAWrongKindIsTheGettersTypeError)
{
    ErrorCapture errors;
    const std::string report = errors.Run([] { CallVoid("irandom", {MakeKind(KIND_UNDEFINED)}); });
    EXPECT_NE(report.find("irandom argument 1 incorrect type (undefined)"), std::string::npos) << report;
}
