// The layer, element, tilemap and tile built-ins.
#pragma once
#include <cstdint>

#include "value/abi/builtin.h"

// Registers all of them, in their fixed order, through Function_Add.
void InitLayerFunctions();

// One registration: name, routine and the registered argument count.
struct SLayerBuiltinEntry {
    const char* name;
    BuiltinRoutine routine;
    int32_t argc;
};

// The tables, one per group of built-ins, registered in this order:
// general (head), background, sprite and activation, tilemap and tile data,
// tile elements, general (tail).
extern const SLayerBuiltinEntry kLayerGeneralBuiltins[];
extern const int32_t kLayerGeneralBuiltinCount;
extern const SLayerBuiltinEntry kLayerBackgroundBuiltins[];
extern const int32_t kLayerBackgroundBuiltinCount;
extern const SLayerBuiltinEntry kLayerSpriteBuiltins[];
extern const int32_t kLayerSpriteBuiltinCount;
extern const SLayerBuiltinEntry kTilemapBuiltins[];
extern const int32_t kTilemapBuiltinCount;
extern const SLayerBuiltinEntry kLayerTileBuiltins[];
extern const int32_t kLayerTileBuiltinCount;
extern const SLayerBuiltinEntry kLayerGeneralTailBuiltins[];
extern const int32_t kLayerGeneralTailBuiltinCount;
