// The engine's one random generator: WELL512a, seeded from a 32-bit integer
// through a linear congruential expansion. Main thread only.
#pragma once
#include <cstdint>

// Remembers the seed, refills the state from it and returns it.
int32_t Random_SetSeed(int32_t seed);
// The seed of the last seeding (0 before any).
int32_t Random_GetSeed();
// Selects the older tempering mask; the outputs are the same either way.
void Random_SetOldVersion(bool oldVersion);

// One generator step.
uint32_t Random_Next();
// One step scaled to [0, n) (to (n, 0] for a negative n).
double Random_NextReal(double n);
// One step modulo |n|; 0 for n = 0.
uint32_t Random_NextInt(int32_t n);

// Copies out the sixteen state words and the current index.
void Random_GetState(uint32_t state[16], uint32_t* index);
