// Motion-planning grids: a rectangle of the room cut into cells that are
// free (0) or forbidden (-1), marked by cell, by rectangle or by the shapes
// of instances, and searched breadth-first for a path between two points.
// Grids live in a process-wide table addressed by slot index; a destroyed
// slot is reused by the next grid made.
#pragma once
#include <cstdint>

class CInstance;
class CPath;

class CGrid {
public:
    // Counts and cell sizes above 0 and a cell count that fits (the caller
    // checks); every cell free.
    CGrid(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth, int32_t cellHeight);
    virtual ~CGrid();
    CGrid(const CGrid&) = delete;
    CGrid& operator=(const CGrid&) = delete;

    // Cell (h, v) at h * V + v: column by column.
    int32_t& Cell(int32_t h, int32_t v) { return m_cells[static_cast<int64_t>(h) * m_vcells + v]; }

    int32_t m_left, m_top;
    int32_t m_cellWidth, m_cellHeight;
    int32_t m_hcells, m_vcells;
    int32_t m_cellCount;
    int32_t* m_cells;
};

// The index of a new grid (the first empty slot, else a new one), or -1
// after a non-fatal error when a count or a cell size is 0 or less or the
// cells would not fit.
int32_t MpGridCreate(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth, int32_t cellHeight);
void MpGridDestroy(int32_t index);
void MpGridDestroyAll();
// The grid of the slot, or null.
CGrid* MpGrid_Get(int32_t index);

void MpGridClearAll(int32_t index);
void MpGridClearCell(int32_t index, int32_t h, int32_t v);
void MpGridAddCell(int32_t index, int32_t h, int32_t v);
// The cell's value, or -1 outside the grid or without a grid.
int32_t MpGridGetCell(int32_t index, int32_t h, int32_t v);
// Every cell the rectangle's pixel span covers (corners in any order).
void MpGridClearRectangle(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void MpGridAddRectangle(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The cells under the instance's box; with precise only those whose cell
// rectangle meets its shape.
void MpGridAddInstance(int32_t index, CInstance* instance, bool precise);
// A path of cell centres from the start to the goal avoiding forbidden
// cells (diagonal steps only past free orthogonal neighbours); false, with
// the path untouched, when either end is outside or forbidden or the goal
// cannot be reached.
bool MpGridPath(int32_t index, CPath* path, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal,
                bool diagonal);
// Every cell as a filled rectangle: red when forbidden, green when free.
void MpGridDraw(int32_t index);
// Copies the cells into a ds_grid of the same size: V, or 0 after a
// non-fatal error.
int32_t MpGridToDsGrid(int32_t index, int32_t dsGrid);
