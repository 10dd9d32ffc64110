#include "foundation/random.h"

namespace {

// The state that seeding with 0 gives, so draws before any seeding repeat.
uint32_t g_state[16] = {38,   162,   567,   1890,  6210,  20317, 849, 2811,
                        9218, 30140, 32927, 42028, 6212,  20324, 872, 2886};
uint32_t g_index = 0;
int32_t g_seed = 0;
bool g_oldVersion = false;

}  // namespace

int32_t Random_SetSeed(int32_t seed)
{
    g_seed = seed;
    uint32_t lcg = static_cast<uint32_t>(seed) * 214013u + 2531011u;
    // The first word takes the arithmetic shift of the signed value, so a
    // negative intermediate keeps its sign bits up to bit 30.
    g_state[0] = static_cast<uint32_t>(static_cast<int32_t>(lcg) >> 16) & 0x7FFFFFFFu;
    for (int i = 1; i < 16; ++i) g_state[i] = (g_state[i - 1] * 214013u + 2531011u) >> 16;
    g_index = 0;
    return seed;
}

int32_t Random_GetSeed()
{
    return g_seed;
}

void Random_SetOldVersion(bool oldVersion)
{
    g_oldVersion = oldVersion;
}

uint32_t Random_Next()
{
    uint32_t a = g_state[g_index];
    uint32_t c = g_state[(g_index + 13) & 15];
    uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = g_state[(g_index + 9) & 15];
    c ^= c >> 11;
    a = b ^ c;
    g_state[g_index] = a;
    uint32_t d = a ^ ((a << 5) & (g_oldVersion ? 0xDA442D20u : 0xDA442D24u));
    g_index = (g_index + 15) & 15;
    a = g_state[g_index];
    g_state[g_index] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    return g_state[g_index];
}

double Random_NextReal(double n)
{
    return static_cast<double>(Random_Next()) * (1.0 / 4294967296.0) * n;
}

uint32_t Random_NextInt(int32_t n)
{
    uint32_t r = Random_Next();
    // |n| as unsigned also covers the most negative value. A zero bound would
    // divide by zero; it still takes its step so the sequence stays in order.
    uint32_t bound = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    if (bound == 0) return 0;
    return r % bound;
}

void Random_GetState(uint32_t state[16], uint32_t* index)
{
    for (int i = 0; i < 16; ++i) state[i] = g_state[i];
    *index = g_index;
}
