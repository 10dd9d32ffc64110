// ds_grid: a rectangle of values, cell (x, y) at element x + y * width.
// Area operations clamp to the grid and scan column by column (x outer, y
// inner), which decides ties and which match a search reports.
#pragma once
#include <cstdint>

#include "value/ds/ds_common.h"

// Operation codes of DsGrid_Operate.
enum DsGridOp : int32_t {
    DSGRID_SET = 1,
    DSGRID_ADD = 2,
    DSGRID_MULTIPLY = 3,
};

// The engine-wide checking flag (initially set): while set, the grid minimum
// and maximum scans warn about a mix of strings and numbers. Written by the
// release-mode switch.
extern bool g_DsCheckingFlag;

class CDS_Grid {
public:
    // Negative sizes are taken as 0.
    CDS_Grid(int32_t width, int32_t height);
    ~CDS_Grid();
    CDS_Grid(const CDS_Grid&) = delete;
    CDS_Grid& operator=(const CDS_Grid&) = delete;

    // Every cell the real 0; old cells released.
    void SetSize(int32_t width, int32_t height);
    // Keeps the cells that lie inside both sizes.
    void Resize(int32_t width, int32_t height);
    void Copy(const CDS_Grid* other);
    void SetAll(const RValue* value);
    // The cell, or null outside the grid.
    RValue* Cell(int32_t x, int32_t y) const;

    // Outside the grid: the out-of-bounds line on the error console (with
    // the grid index), nothing changed.
    void OperateChecked(int32_t gridIndex, int32_t op, int32_t x, int32_t y, RValue* value);
    void OperateRegion(int32_t op, int32_t x1, int32_t y1, int32_t x2, int32_t y2, RValue* value);
    void OperateDisk(int32_t op, RValue* value, double xm, double ym, double r);
    // Applies the source's rectangle to this grid at (xpos, ypos); safe when
    // the source is this grid.
    void OperateGridRegion(int32_t op, CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                           int32_t xpos, int32_t ypos);

    void GetSum(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void GetMean(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void GetMax(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void GetMin(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void GetDiskSum(RValue* result, double xm, double ym, double r);
    void GetDiskMean(RValue* result, double xm, double ym, double r);
    void GetDiskMax(RValue* result, double xm, double ym, double r);
    void GetDiskMin(RValue* result, double xm, double ym, double r);
    void ValueExists(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value);
    void ValueX(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value);
    void ValueY(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value);
    void ValueDiskExists(RValue* result, const RValue* value, double xm, double ym, double r);
    void ValueDiskX(RValue* result, const RValue* value, double xm, double ym, double r);
    void ValueDiskY(RValue* result, const RValue* value, double xm, double ym, double r);

    void Shuffle();
    // direction +1 ascending, -1 descending; rows with equal keys end in an
    // unspecified order.
    void SortRows(int32_t column, int32_t direction);
    // Releases every cell and frees the storage (the destructor).
    void Free();

    char* WriteToString() const;
    bool ReadFromString(const char* text, bool legacy);
    void GCMark(DsMarkValueFn mark, uint32_t* bitmap, int32_t capacity);

    int64_t CellCount() const { return int64_t(m_width) * m_height; }

    RValue* m_pCells;
    int32_t m_width;
    int32_t m_height;
};

inline RValue* CDS_Grid::Cell(int32_t x, int32_t y) const
{
    // (unsigned tests: a negative coordinate is past every size)
    if (static_cast<uint32_t>(x) >= static_cast<uint32_t>(m_width) ||
        static_cast<uint32_t>(y) >= static_cast<uint32_t>(m_height) || m_pCells == nullptr)
        return nullptr;
    return &m_pCells[x + int64_t(y) * m_width];
}

// Stores a copy of the value into cell (x, y); a cell outside the grid is
// ignored.
void DsGrid_SetCell(CDS_Grid* grid, int32_t x, int32_t y, const RValue* value);
// 1 set, 2 add (two strings concatenate whole), 3 multiply; other codes do
// nothing.
void DsGrid_Operate(int32_t op, RValue* cell, RValue* value);
