// The layer, element, tilemap and tile built-ins.
#pragma once
#include <cstdint>

#include "value/abi/builtin.h"

// Registers all of them, in their fixed order, through Function_AddTable.
void InitLayerFunctions();

// The tables, one per group of built-ins, registered in this order:
// general (head), background, sprite and activation, tilemap and tile data,
// tile elements, general (tail).
extern const BuiltinEntry kLayerGeneralBuiltins[];
extern const int32_t kLayerGeneralBuiltinCount;
extern const BuiltinEntry kLayerBackgroundBuiltins[];
extern const int32_t kLayerBackgroundBuiltinCount;
extern const BuiltinEntry kLayerSpriteBuiltins[];
extern const int32_t kLayerSpriteBuiltinCount;
extern const BuiltinEntry kTilemapBuiltins[];
extern const int32_t kTilemapBuiltinCount;
extern const BuiltinEntry kLayerTileBuiltins[];
extern const int32_t kLayerTileBuiltinCount;
extern const BuiltinEntry kLayerGeneralTailBuiltins[];
extern const int32_t kLayerGeneralTailBuiltinCount;
