/*
 * Tests, locates and resizes the cells of a tilemap and composes the words stored in them. A
 * position goes through Tilemap_CellAtPixel, and Tilemap_ClampCell can then force any cell into
 * the grid. Cells are stored row by row, m_width to a row.
 */
#include "room/layers/tilemap.h"

#include <cmath>
#include <cstring>

#include "foundation/memory_manager.h"
#include "room/layers/layer_manager.h"
#include "sprite/background.h"

bool Tilemap_IndexFits(const CBackground* ts, const CLayerTilemapElement* tm, uint32_t data) {
    const uint32_t index = Tilemap_GetGlobalMask() & tm->m_mask & data & TileIndex_Mask;
    // The count is tested first because a negative one would turn huge when cast. With 10 tiles,
    // indices 0 to 9 fit.
    return ts->m_tileCount > 0 && index < static_cast<uint32_t>(ts->m_tileCount);
}

bool Tilemap_CellAtPixel(const CBackground* ts, const CLayerTilemapElement* tm, float x, float y, int32_t* col,
                         int32_t* row) {
    const int32_t tw = ts->m_tileWidth;
    const int32_t th = ts->m_tileHeight;
    if (tw <= 0 || th <= 0) return false;
    const CLayer* layer = tm->m_pLayer;
    const float lx = x - tm->m_x - (layer != nullptr ? layer->m_xoffset : 0.0f);
    const float ly = y - tm->m_y - (layer != nullptr ? layer->m_yoffset : 0.0f);
    // The negated tests here and below also reject NaN. With 16-pixel tiles and 10 columns, lx
    // must lie from 0 to below 160, and 35 gives column 2.
    if (!(lx >= 0.0f)) return false;
    if (ly >= static_cast<float>(static_cast<int64_t>(th) * tm->m_height)) return false;
    if (lx >= static_cast<float>(static_cast<int64_t>(tw) * tm->m_width)) return false;
    if (!(ly >= 0.0f)) return false;
    const float c = std::floor(lx * (1.0f / static_cast<float>(tw)));
    const float r = std::floor(ly * (1.0f / static_cast<float>(th)));
    *col = c < 2147483648.0f ? static_cast<int32_t>(c) : INT32_MAX;
    *row = r < 2147483648.0f ? static_cast<int32_t>(r) : INT32_MAX;
    return true;
}

void Tilemap_ClampCell(const CLayerTilemapElement* tm, int32_t* col, int32_t* row) {
    // The lower bound is applied last, so an empty grid gives cell 0, not -1.
    if (*col > tm->m_width - 1) *col = tm->m_width - 1;
    if (*col < 0) *col = 0;
    if (*row > tm->m_height - 1) *row = tm->m_height - 1;
    if (*row < 0) *row = 0;
}

void Tilemap_Resize(CLayerTilemapElement* tm, int32_t width, int32_t height) {
    if (width == tm->m_width && height == tm->m_height) return;
    if (width <= 0) width = 1;
    if (height <= 0) height = 1;
    // Multiplied in 64 bits, since 65536 by 65536 would wrap to 0 in 32.
    const uint64_t cells = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (cells > kTilemapMaxCells) return;
    auto* fresh = static_cast<uint32_t*>(MM_ALLOC_CLEAR(cells * sizeof(uint32_t)));
    if (tm->m_pCells != nullptr) {
        const int32_t rows = height < tm->m_height ? height : tm->m_height;
        const int32_t cols = width < tm->m_width ? width : tm->m_width;
        // Rows are copied singly because the row length changes. From 4x3 to 6x2, four cells of
        // two rows are kept and the new columns stay zero.
        for (int32_t r = 0; r < rows; ++r) {
            memcpy(fresh + static_cast<int64_t>(r) * width, tm->m_pCells + static_cast<int64_t>(r) * tm->m_width,
                   sizeof(uint32_t) * static_cast<size_t>(cols));
        }
        // Cells not owned may lie in the game data block and must not be freed.
        if (tm->m_cellsOwned) MM_FREE(tm->m_pCells);
    }
    tm->m_pCells = fresh;
    tm->m_cellsOwned = true;
    tm->m_width = width;
    tm->m_height = height;
}

// Clears the low 19 bits, which hold the index, and keeps the flags above them.
uint32_t TileData_SetEmpty(uint32_t data) { return data & 0xFFF80000u; }
// The index must fit in those 19 bits; higher bits would be ORed into the flags.
uint32_t TileData_SetIndex(uint32_t data, uint32_t index) { return (data & 0xFFF80000u) | index; }
uint32_t TileData_SetFlag(uint32_t data, uint32_t bit, bool on) { return on ? (data | bit) : (data & ~bit); }
