// Random numbers for game code: reals and integers drawn from the engine's
// one generator, a random pick among the arguments, and seeding.
#pragma once
#include <cstdint>

#include "value/abi/builtin.h"

struct RValue;

void F_Random(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RandomRange(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IRandom(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_IRandomRange(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Choose(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RandomSetSeed(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RandomGetSeed(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_RandomUseOldVersion(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_Randomize(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// The draw behind irandom and irandom_range: two generator outputs, the
// first for bits 0..31, the low 31 bits of the second for bits 32..62.
uint64_t Random_Draw63();
// The seed randomize makes of a clock time in microseconds since 1970.
uint32_t Random_SeedFromTime(int64_t microseconds);

// The same results for compiled game code, without the registry.
double RandomDirect(double n);
int32_t IRandomDirect(int32_t n);
// Releases what the result held, then picks one of the pointed-to values.
RValue* ChooseDirect(RValue* result, int argc, RValue** args);
