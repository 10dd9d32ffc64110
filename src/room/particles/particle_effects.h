// The ready-made effects (ef_* kinds 0..11, sizes 0 small, 2 large, any other
// medium) in a system below everything and one above.
#pragma once
#include <cstdint>

// Makes the two systems and the 35 types when they are missing.
void EffectPrepare();
// colour is an engine colour 0x00BBGGRR; a kind outside 0..11 does nothing.
void EffectCreate(bool below, int32_t kind, int32_t size, int32_t colour, float x, float y);
// Removes every particle of both effect systems (also at every room start).
void EffectClear();
int32_t Effect_BelowSystem();
int32_t Effect_AboveSystem();
// The effect's own type by creation order (0..34), -1 before the first effect.
int32_t Effect_Type(int32_t index);
