// Tilemap cells and tile data words: the index test against a tile set, the
// position-to-cell conversion, resizing, and composing TileData words.
#pragma once
#include <cstdint>

#include "room/layers/layer.h"

class CBackground;

// Tilemaps larger than this many cells are refused (1 GiB of cells).
constexpr uint64_t kTilemapMaxCells = 1ull << 28;

// Whether the word's index, after the global and the tilemap's mask, names a
// tile of the tile set (a tile set without tiles accepts none).
bool Tilemap_IndexFits(const CBackground* tileSet, const CLayerTilemapElement* tm, uint32_t data);
// The cell under a room position (tilemap position and its layer's offsets
// taken off); false when the position lies outside the grid.
bool Tilemap_CellAtPixel(const CBackground* tileSet, const CLayerTilemapElement* tm, float x, float y, int32_t* col,
                         int32_t* row);
void Tilemap_ClampCell(const CLayerTilemapElement* tm, int32_t* col, int32_t* row);
// New size (each at least 1), keeping the cells of the common rectangle. A size
// beyond kTilemapMaxCells changes nothing.
void Tilemap_Resize(CLayerTilemapElement* tm, int32_t width, int32_t height);

uint32_t TileData_SetEmpty(uint32_t data);
uint32_t TileData_SetIndex(uint32_t data, uint32_t index);
uint32_t TileData_SetFlag(uint32_t data, uint32_t bit, bool on);
