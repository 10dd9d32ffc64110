/*
 * Supplies the random built-ins and their direct counterparts for compiled code, all drawing from
 * the one generator in foundation/random.h. Real draws scale a value from that generator, while
 * integer draws join two steps into a 63-bit number and reduce it by a remainder. Since the
 * generator's state is shared, the number and order of draws in each routine decide what later
 * calls return for a given seed. Changing either changes every seeded sequence that passes through
 * it.
 */
#include "builtins/math/random_builtins.h"

#include <cmath>

#include "value/abi/builtin_result.h"
#include "foundation/random.h"
#include "foundation/timing.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {

// An integer from 0 to n inclusive (n to 0 for a negative n). |n + sign| is
// worked out without signed overflow, so every 64-bit n is in range.
int64_t IRandomOf(int64_t n)
{
    // The draw is made even for n = 0, so each call advances the generator equally. For n = 5 the
    // modulus is 6, and a draw of 17 gives 5; for n = -3 it is 4, and a draw of 7 gives -3.
    const uint64_t r = Random_Draw63();
    if (n >= 0) {
        const uint64_t m = static_cast<uint64_t>(n) + 1u;
        return static_cast<int64_t>(r % m);
    }
    const uint64_t m = (0u - static_cast<uint64_t>(n)) + 1u;
    return -static_cast<int64_t>(r % m);
}

// lo plus a draw modulo the width of [lo, hi]; a width of 2^64 (the whole
// range) takes the draw as it is.
int64_t IRandomBetween(int64_t a, int64_t b)
{
    const int64_t lo = a < b ? a : b;
    const int64_t hi = a < b ? b : a;
    // Unsigned subtraction keeps the width right even where hi - lo would overflow a signed
    // integer. For 7 and 3, lo is 3 and the width 5, so a draw of 12 has offset 2 and gives 5.
    const uint64_t width = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) + 1u;
    const uint64_t r = Random_Draw63();
    const uint64_t offset = width == 0 ? r : r % width;
    return static_cast<int64_t>(static_cast<uint64_t>(lo) + offset);
}

// Callers check for an empty list first; with argc 0 the limit below would yield index -1.
int ChooseIndex(int argc)
{
    int index = static_cast<int>(Random_NextInt(argc));
    if (index >= argc) index = argc - 1;
    return index;
}

}  // namespace

uint64_t Random_Draw63()
{
    // Two statements fix which step becomes the low half; in one expression the order of the calls
    // would be unspecified. The mask on the second leaves the top bit of the upper half clear.
    const uint64_t low = Random_Next();
    const uint64_t high = Random_Next() & 0x7FFFFFFFu;
    return low | (high << 32);
}

uint32_t Random_SeedFromTime(int64_t microseconds)
{
    const uint64_t t = static_cast<uint64_t>(microseconds);
    const uint32_t lo = static_cast<uint32_t>(t);
    const uint32_t hi = static_cast<uint32_t>(t >> 32);
    // Swapping the halves brings the fast-changing low bits into the upper half of the seed. For a
    // time of 0x100020003, lo is 0x00020003, hi is 1 and the seed is 0x00010006.
    const uint32_t rotated = (lo << 16) | (lo >> 16);
    return (hi + lo) ^ rotated;
}

void F_Random(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    // The draw comes before the argument is read.
    const double r = Random_NextReal(1.0);
    Result_SetNumber(result, r * ZRGetReal(args, 0));
}

void F_RandomRange(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const double a = ZRGetReal(args, 0);
    const double b = ZRGetReal(args, 1);
    // The bounds may come in either order: for 10 and 4, a draw of 0.5 gives 0.5 * 6 + 4 = 7.
    Result_SetNumber(result, Random_NextReal(1.0) * std::fabs(b - a) + (a < b ? a : b));
}

void F_IRandom(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int64_t n = ZRGetInt64(args, 0);
    Result_SetNumber(result, static_cast<double>(IRandomOf(n)));
}

void F_IRandomRange(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    const int64_t a = ZRGetInt64(args, 0);
    const int64_t b = ZRGetInt64(args, 1);
    Result_SetNumber(result, static_cast<double>(IRandomBetween(a, b)));
}

void F_Choose(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Result_SetNumber(result, 0.0);
    // An empty list returns 0 without drawing, so the sequence does not advance.
    if (argc <= 0) return;
    ValueCopy(&result, &args[ChooseIndex(argc)]);
}

void F_RandomSetSeed(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Random_SetSeed(static_cast<int32_t>(ZRGetUint32(args, 0)));
    Result_SetNumber(result, 0.0);
}

void F_RandomGetSeed(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Passing through unsigned keeps seeds from reading as negative: -1 is returned as 4294967295.
    Result_SetNumber(result, static_cast<double>(static_cast<uint32_t>(Random_GetSeed())));
}

void F_RandomUseOldVersion(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Random_SetOldVersion(ZRGetInt32(args, 0) > 0);
    Result_SetNumber(result, 0.0);
}

void F_Randomize(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    const uint32_t seed = Random_SeedFromTime(Timing_Time() + Timing_StartTime());
    Random_SetSeed(static_cast<int32_t>(seed));
    // The seed is returned in the form random_set_seed reads, so a script can store it and replay
    // the sequence.
    Result_SetNumber(result, static_cast<double>(seed));
}

double RandomDirect(double n)
{
    return Random_NextReal(1.0) * n;
}

int32_t IRandomDirect(int32_t n)
{
    // The result lies between 0 and n, so narrowing back to 32 bits loses nothing.
    return static_cast<int32_t>(IRandomOf(n));
}

RValue* ChooseDirect(RValue* result, int argc, RValue** args)
{
    // The result is cleared before the copy, so it must not be one of the choices.
    Result_SetNumber(*result, 0.0);
    if (argc <= 0) return result;
    ValueCopy(result, args[ChooseIndex(argc)]);
    return result;
}
