// Pictures that are part of the program rather than of the game data: the
// particle shapes, the debug font and the default splash. They sit in one
// table: a 32-bit item count N, then N pairs of 32-bit size and offset
// (counted from the table's start), then the items.
//
// Items of the program's table: 0 a 64 x 64 white "RAW " image; 1 to 14 the
// 64 x 64 "RAW " particle shapes in pt_shape_* order; 15 the 256 x 128 "RAW "
// debug font; 16 a small PNG; 17 the default splash PNG.
#pragma once
#include <cstdint>

struct GLTexture;

constexpr int32_t kEmbeddedItemCount = 18;

// Registers a table and sums its item sizes.
void EmbeddedResources_Init(const void* table);
// The item's bytes, or null when no table is registered or the index is not
// an item of it.
const void* EmbeddedResources_GetData(int32_t index);
// The item's size in bytes, or 0 as above.
int32_t EmbeddedResources_GetSize(int32_t index);

// A texture over the item's bytes (a "RAW " or PNG image; its OpenGL texture
// is made on first use). An index that is not an item gives a texture over
// no data, which has no size and never uploads.
GLTexture* EmbeddedResourceTexture(int32_t index);

// The program's own table, built on first use.
const void* EmbeddedResources_ProgramTable();
