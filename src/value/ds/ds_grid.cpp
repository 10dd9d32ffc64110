/*
 * Stores a two-dimensional grid of tagged values in one block and runs area reads, area writes,
 * searches, sorting and shuffling over it. Area methods first turn the caller's rectangle or disk
 * into a clamped, inclusive box, then a walker passes the cells to a small visitor that sums,
 * compares or writes. Readers answer through a result slot that most of them fill with a default
 * before the scan. Cells own their payloads, so they are stored and released through the slot
 * helpers, while sorting and most shuffle swaps move raw bytes and leave ownership balanced. The
 * block pointer and both sizes must change together, since the walkers trust them without further
 * checks.
 */
#include "value/ds/ds_grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/random.h"
#include "value/ds/ds_shuffle_rounds.h"
#include "value/ds/value_compare.h"
#include "value/rvalue_convert.h"

// Consulted here by the minimum and maximum scans alone. Clearing it drops the mix warning but
// does not change which cell they pick.
bool g_DsCheckingFlag = true;

namespace {

// An inclusive box of cells, already clamped to the grid.
struct CellBox {
    // Both ends belong to the box, so a single cell has x0 equal to x1. A low end above its high
    // end makes the walkers' loops run zero times, which is how an empty area is expressed.
    int64_t x0, x1, y0, y1;
    bool Empty() const { return x0 > x1 || y0 > y1; }
};

// The corners may come in either order. On a grid 4 wide, x1 = 5 and x2 = -2 give columns 0 to 3.
// A width of 0 gives a high end of -1, so an empty grid yields an empty box and no cell is
// touched.
CellBox RectBox(const CDS_Grid& g, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    CellBox b;
    b.x0 = std::max<int64_t>(std::min(x1, x2), 0);
    b.x1 = std::min<int64_t>(std::max(x1, x2), int64_t(g.m_width) - 1);
    b.y0 = std::max<int64_t>(std::min(y1, y2), 0);
    b.y1 = std::min<int64_t>(std::max(y1, y2), int64_t(g.m_height) - 1);
    return b;
}

// The disk's bounding box; NaN and out-of-range centres give an empty box.
CellBox DiskBox(const CDS_Grid& g, double xm, double ym, double r)
{
    // This default is empty on both axes and is what a disk lying wholly outside the grid returns.
    CellBox b{0, -1, 0, -1};
    // The coordinate must stay the first argument of max and min: with a NaN there, the comparison
    // inside is false and the NaN is returned, so the test below can catch it. Clamping while
    // still in double also keeps huge or infinite bounds out of the integer casts.
    const double x0 = std::max(std::floor(xm - r), 0.0);
    const double x1 = std::min(std::ceil(xm + r), double(g.m_width) - 1);
    const double y0 = std::max(std::floor(ym - r), 0.0);
    const double y1 = std::min(std::ceil(ym + r), double(g.m_height) - 1);
    // Written as negated comparisons because a NaN makes each one false. Testing x0 > x1 instead
    // would let a NaN through to the casts, where the conversion is undefined.
    if (!(x0 <= x1) || !(y0 <= y1)) return b;
    return CellBox{int64_t(x0), int64_t(x1), int64_t(y0), int64_t(y1)};
}

// Compares squared distances, with the rim included. For centre (2, 2) and radius 1, cell (3, 2)
// has 1 against 1 and is inside, while (3, 3) has 2 and is outside, so five cells match.
bool InDisk(int64_t x, int64_t y, double xm, double ym, double r)
{
    const double dx = double(x) - xm;
    const double dy = double(y) - ym;
    return !(r * r < dx * dx + dy * dy);
}

// Does no bounds check, unlike Cell, so callers must pass coordinates from a clamped box or
// checked ones. The 64-bit coordinates keep y * width from overflowing on large grids.
RValue* CellAt(const CDS_Grid& g, int64_t x, int64_t y) { return &g.m_pCells[x + y * g.m_width]; }

// Visits the cells of a rectangle in scan order; the visitor answers false
// to stop.
template <typename F>
void ForEachRect(const CDS_Grid& g, const CellBox& b, F visit)
{
    for (int64_t x = b.x0; x <= b.x1; ++x)
        for (int64_t y = b.y0; y <= b.y1; ++y)
            if (!visit(CellAt(g, x, y), x, y)) return;
}

// Visits the cells of a rectangle in storage order, a row at a time: for
// writes whose result in a cell depends on that cell alone, where the scan
// order's column walk would stride a row's length between cells.
template <typename F>
void ForEachRectStored(const CDS_Grid& g, const CellBox& b, F visit)
{
    // The row start is computed once and then indexed by x. The visitor gets neither coordinates
    // nor a way to stop, so this walker suits unconditional writes but not searches.
    for (int64_t y = b.y0; y <= b.y1; ++y) {
        RValue* const row = CellAt(g, 0, y);
        for (int64_t x = b.x0; x <= b.x1; ++x) visit(row + x);
    }
}

template <typename F>
void ForEachDisk(const CDS_Grid& g, double xm, double ym, double r, F visit)
{
    // The box only narrows the candidates; each cell still has to pass InDisk, so the corners of
    // the box are skipped without reaching the visitor.
    const CellBox b = DiskBox(g, xm, ym, r);
    for (int64_t x = b.x0; x <= b.x1; ++x)
        for (int64_t y = b.y0; y <= b.y1; ++y)
            if (InDisk(x, y, xm, ym, r) && !visit(CellAt(g, x, y), x, y)) return;
}

// Reads a real directly and leaves the conversion call to the other kinds.
double AsDouble(RValue* v) { return v->kind == KIND_REAL ? v->val : RValue_ToReal(v); }

// Keeps the first best cell: later cells replace it only when strictly
// greater (maximum) or smaller (minimum).
struct ExtremeScan {
    bool maximum;
    double eps;
    // Points into the grid rather than holding a copy, so the grid must not be changed between the
    // scan and Finish. Null means no cell has been visited yet.
    RValue* best = nullptr;
    bool mixed = false;

    bool operator()(RValue* c, int64_t, int64_t)
    {
        // The first cell is taken without a comparison, so no artificial starting value is needed
        // and a grid of strings works as well as one of numbers.
        if (best == nullptr) {
            best = c;
            return true;
        }
        // Compares string against non-string only, so a real beside an integer is not a mix. It
        // runs before best may change, and because best starts as the first cell, the first cell
        // of the other sort is noticed.
        if (g_DsCheckingFlag && ((best->kind == KIND_STRING) != (c->kind == KIND_STRING))) mixed = true;
        const int32_t cmp = RValue_Compare(best, c, eps);
        // A negative answer means best is smaller than c. On equality neither test holds, so in a
        // scan of 3, 7, 7 for the maximum the first 7 stays.
        if (maximum ? cmp < 0 : cmp > 0) best = c;
        return true;
    }
    void Finish(RValue* result, const char* name)
    {
        if (mixed)
            ErrorConsole->Output("Warning:: %s called on grid with mix of strings and numerical values\n", name);
        // With an empty area best is still null and the result slot is left as the caller passed
        // it.
        if (best != nullptr) DsStoreSlot(result, best);
    }
};

// The three searches share one scan; `what` 0 exists, 1 x, 2 y.
struct SearchScan {
    const RValue* value;
    RValue* result;
    int what;
    double eps;

    bool operator()(RValue* c, int64_t x, int64_t y)
    {
        // Returning true goes on to the next cell. The first match writes the answer and returns
        // false, which ends both loops, so the default stored before the scan survives only when
        // nothing matches.
        if (RValue_Compare(c, value, eps) != 0) return true;
        DsSetReal(result, what == 0 ? 1.0 : double(what == 1 ? x : y));
        return false;
    }
};

}  // namespace

// The one-cell store that Resize and Shuffle use. The bounds test sits in Cell, so a bad
// coordinate costs nothing and reports nothing, in contrast to OperateChecked.
void DsGrid_SetCell(CDS_Grid* grid, int32_t x, int32_t y, const RValue* value)
{
    RValue* cell = grid->Cell(x, y);
    if (cell != nullptr) DsStoreSlot(cell, value);
}

void DsGrid_Operate(int32_t op, RValue* cell, RValue* value)
{
    switch (op) {
    case DSGRID_SET:
        DsStoreSlot(cell, value);
        break;
    case DSGRID_ADD: {
        const bool cellString = cell->kind == KIND_STRING;
        const bool valueString = value->kind == KIND_STRING;
        if (cellString && valueString) {
            // The whole concatenation is kept, whatever its length.
            const char* a = RValue_StringText(*cell);
            const char* b = RValue_StringText(*value);
            char* joined = StrConcatTagged(a ? a : "", b ? b : "");
            RValue_SetString(cell, joined);
            MM_FREE(joined);
        } else if (cellString || valueString) {
            // A string and a number cannot be added, so the value replaces the cell: 5 plus "a"
            // leaves "a", and "a" plus 5 leaves 5.
            DsStoreSlot(cell, value);
        } else {
            const double sum = AsDouble(cell) + AsDouble(value);
            DsSetReal(cell, sum);
        }
        break;
    }
    case DSGRID_MULTIPLY:
        // With a string on either side the cell keeps its old content.
        if (cell->kind == KIND_STRING || value->kind == KIND_STRING) break;
        DsSetReal(cell, AsDouble(cell) * AsDouble(value));
        break;
    default:
        break;
    }
}

// The members must be empty before SetSize runs, because it releases the old cells and grows the
// old block that they describe.
CDS_Grid::CDS_Grid(int32_t width, int32_t height) : m_pCells(nullptr), m_width(0), m_height(0)
{
    SetSize(width, height);
}

CDS_Grid::~CDS_Grid() { Free(); }

void CDS_Grid::SetSize(int32_t width, int32_t height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    const int64_t old = CellCount();
    // The old payloads are released while the old sizes still apply; once the block is regrown or
    // the sizes change, they could no longer be found.
    for (int64_t i = 0; i < old && m_pCells; ++i) DsReleaseSlot(&m_pCells[i]);
    // Multiplied in 64 bits, since two valid 32-bit sizes such as 50000 by 50000 exceed the 32-bit
    // range.
    const int64_t cells = int64_t(width) * height;
    if (width != 0 && height != 0) {
        // Storage the allocator cannot give (reported by DsGrowSlots) leaves
        // an empty grid rather than a short block.
        if (DsGrowSlots(&m_pCells, cells)) {
            m_width = width;
            m_height = height;
            // The whole block is cleared, not just its new part, because a reused block still
            // holds the slots released above. All-zero bytes are the real 0.
            std::memset(static_cast<void*>(m_pCells), 0, size_t(cells) * sizeof(RValue));
            return;
        }
        width = 0;
        height = 0;
    }
    // Reached for a zero size or a refused allocation. A requested 0 by 5 grid keeps its height of
    // 5 but has no cells, while a refusal ends as 0 by 0.
    MM_FREE(m_pCells);
    m_pCells = nullptr;
    m_width = width;
    m_height = height;
}

void CDS_Grid::Resize(int32_t width, int32_t height)
{
    // The old block is detached first, so that SetSize sees an empty grid and allocates afresh
    // instead of releasing the cells that are still to be copied.
    RValue* oldCells = m_pCells;
    const int32_t oldWidth = m_width;
    const int32_t oldHeight = m_height;
    m_pCells = nullptr;
    m_width = 0;
    m_height = 0;
    SetSize(width, height);
    // A null block counts as a refusal only when both sizes are positive; otherwise it is the
    // correct result, and the old cells are released below.
    if (m_pCells == nullptr && width > 0 && height > 0) {
        // The new storage was refused: the grid stays as it was.
        m_pCells = oldCells;
        m_width = oldWidth;
        m_height = oldHeight;
        return;
    }
    const int32_t keepH = std::min(m_height, oldHeight);
    const int32_t keepW = std::min(m_width, oldWidth);
    // Cells are matched by coordinate, not by index, as the row length may change. Going from 3 by
    // 2 to 2 by 4, cell (1, 1) moves from element 4 to element 3. Stores make copies, so the old
    // cells are still released afterwards.
    for (int32_t y = 0; y < keepH; ++y)
        for (int32_t x = 0; x < keepW; ++x) DsGrid_SetCell(this, x, y, &oldCells[x + int64_t(y) * oldWidth]);
    if (oldCells != nullptr)
        for (int64_t i = 0; i < int64_t(oldWidth) * oldHeight; ++i) DsReleaseSlot(&oldCells[i]);
    MM_FREE(oldCells);
}

void CDS_Grid::Copy(const CDS_Grid* other)
{
    // Copying a grid onto itself must stop here, because SetSize would release the very cells to
    // be copied.
    if (other == this || other == nullptr) return;
    SetSize(other->m_width, other->m_height);
    if (m_pCells == nullptr || other->m_pCells == nullptr) return;
    const int64_t n = CellCount();
    for (int64_t i = 0; i < n; ++i) DsStoreSlot(&m_pCells[i], &other->m_pCells[i]);
}

void CDS_Grid::SetAll(const RValue* value)
{
    // Every cell gets the same copy, so the order is free: storage order
    // walks the block once instead of striding across its rows.
    const int64_t cells = int64_t(m_width) * m_height;
    for (int64_t i = 0; i < cells; ++i) DsStoreSlot(&m_pCells[i], value);
}

void CDS_Grid::OperateChecked(int32_t gridIndex, int32_t op, int32_t x, int32_t y, RValue* value)
{
    // The index is used for the message only; the write goes through the same operation as the
    // area methods.
    RValue* cell = Cell(x, y);
    if (cell == nullptr) {
        ErrorConsole->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", gridIndex, x, y,
                             m_width, m_height);
        return;
    }
    DsGrid_Operate(op, cell, value);
}

void CDS_Grid::OperateRegion(int32_t op, int32_t x1, int32_t y1, int32_t x2, int32_t y2, RValue* value)
{
    ForEachRectStored(*this, RectBox(*this, x1, y1, x2, y2), [op, value](RValue* c) { DsGrid_Operate(op, c, value); });
}

void CDS_Grid::OperateDisk(int32_t op, RValue* value, double xm, double ym, double r)
{
    // (a row at a time, as OperateRegion: each cell's result is its own)
    const CellBox box = DiskBox(*this, xm, ym, r);
    for (int64_t y = box.y0; y <= box.y1; ++y)
        for (int64_t x = box.x0; x <= box.x1; ++x)
            if (InDisk(x, y, xm, ym, r)) DsGrid_Operate(op, CellAt(*this, x, y), value);
}

void CDS_Grid::OperateGridRegion(int32_t op, CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                 int32_t xpos, int32_t ypos)
{
    if (source == nullptr) return;
    // A negative target position cuts that many columns off the source's start. With source
    // columns 0 to 4 and xpos = -2, sx0 becomes 2 and dx becomes 0, so columns 2 to 4 land on 0 to
    // 2.
    int64_t sx0 = std::max<int64_t>(std::min(x1, x2), 0) - std::min<int64_t>(xpos, 0);
    int64_t sx1 = std::min<int64_t>(std::max(x1, x2), int64_t(source->m_width) - 1);
    int64_t sy0 = std::max<int64_t>(std::min(y1, y2), 0) - std::min<int64_t>(ypos, 0);
    int64_t sy1 = std::min<int64_t>(std::max(y1, y2), int64_t(source->m_height) - 1);
    const int64_t dx = std::max<int64_t>(xpos, 0);
    const int64_t dy = std::max<int64_t>(ypos, 0);
    // Cuts the source's end where the target runs out. On a target 4 wide with dx = 2, source
    // columns 0 to 4 would reach column 6, so sx1 becomes 1 and columns 0 and 1 land on 2 and 3.
    if (sx1 + dx - sx0 >= m_width) sx1 = m_width - 1 - dx + sx0;
    if (sy1 + dy - sy0 >= m_height) sy1 = m_height - 1 - dy + sy0;
    if (sx0 > sx1 || sy0 > sy1) return;

    // Run against the shift on each axis so that a grid copied onto itself
    // reads every source cell before it is overwritten; a row at a time, as
    // the cells lie.
    const bool xDown = sx0 < dx;
    const bool yDown = sy0 < dy;
    const int64_t nx = sx1 - sx0 + 1;
    const int64_t ny = sy1 - sy0 + 1;
    for (int64_t j = 0; j < ny; ++j) {
        const int64_t sy = yDown ? sy1 - j : sy0 + j;
        const int64_t ty = sy + dy - sy0;
        for (int64_t i = 0; i < nx; ++i) {
            const int64_t sx = xDown ? sx1 - i : sx0 + i;
            const int64_t tx = sx + dx - sx0;
            if (tx < 0 || ty < 0 || tx >= m_width || ty >= m_height) continue;
            if (sx < 0 || sy < 0 || sx >= source->m_width || sy >= source->m_height) continue;
            DsGrid_Operate(op, CellAt(*this, tx, ty), CellAt(*source, sx, sy));
        }
    }
}

void CDS_Grid::GetSum(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // Makes the slot a real before the scan, which is what lets the sum be written straight into
    // val at the end.
    DsSetReal(result, 0.0);
    double sum = 0.0;
    ForEachRect(*this, RectBox(*this, x1, y1, x2, y2), [&](RValue* c, int64_t, int64_t) {
        sum += ZRGetReal(c, 0);
        return true;
    });
    result->val = sum;
}

void CDS_Grid::GetMean(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    DsSetReal(result, 0.0);
    double sum = 0.0;
    int64_t n = 0;
    ForEachRect(*this, RectBox(*this, x1, y1, x2, y2), [&](RValue* c, int64_t, int64_t) {
        // Cells of other kinds are left out of both the sum and the count: 2, "a" and 4 give 6 / 2
        // = 3. The rectangle sum differs, as it passes each cell through a conversion.
        if (c->kind == KIND_REAL) {
            sum += c->val;
            ++n;
        }
        return true;
    });
    // With no real cell in the area the division is skipped and the 0 stored at the start is the
    // answer.
    if (n > 0) result->val = sum / double(n);
}

void CDS_Grid::GetDiskSum(RValue* result, double xm, double ym, double r)
{
    DsSetReal(result, 0.0);
    double sum = 0.0;
    ForEachDisk(*this, xm, ym, r, [&](RValue* c, int64_t, int64_t) {
        // Cells that are not of the real kind add nothing, as in the two means.
        if (c->kind == KIND_REAL) sum += c->val;
        return true;
    });
    result->val = sum;
}

void CDS_Grid::GetDiskMean(RValue* result, double xm, double ym, double r)
{
    DsSetReal(result, 0.0);
    double sum = 0.0;
    int64_t n = 0;
    ForEachDisk(*this, xm, ym, r, [&](RValue* c, int64_t, int64_t) {
        if (c->kind == KIND_REAL) {
            sum += c->val;
            ++n;
        }
        return true;
    });
    if (n > 0) result->val = sum / double(n);
}

void CDS_Grid::GetMax(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    ExtremeScan scan{true, DsGetPrecision()};
    // The walker takes its visitor by value, so the scan is wrapped in a lambda that refers to it.
    // Passed directly, a copy would collect best and mixed, and Finish would see an untouched
    // scan.
    ForEachRect(*this, RectBox(*this, x1, y1, x2, y2), [&](RValue* c, int64_t x, int64_t y) { return scan(c, x, y); });
    scan.Finish(result, "ds_grid_get_max");
}

void CDS_Grid::GetMin(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    ExtremeScan scan{false, DsGetPrecision()};
    ForEachRect(*this, RectBox(*this, x1, y1, x2, y2), [&](RValue* c, int64_t x, int64_t y) { return scan(c, x, y); });
    scan.Finish(result, "ds_grid_get_min");
}

void CDS_Grid::GetDiskMax(RValue* result, double xm, double ym, double r)
{
    ExtremeScan scan{true, DsGetPrecision()};
    ForEachDisk(*this, xm, ym, r, [&](RValue* c, int64_t x, int64_t y) { return scan(c, x, y); });
    scan.Finish(result, "ds_grid_get_max");
}

void CDS_Grid::GetDiskMin(RValue* result, double xm, double ym, double r)
{
    ExtremeScan scan{false, DsGetPrecision()};
    ForEachDisk(*this, xm, ym, r, [&](RValue* c, int64_t x, int64_t y) { return scan(c, x, y); });
    scan.Finish(result, "ds_grid_get_disk_min");
}

void CDS_Grid::ValueExists(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value)
{
    DsSetReal(result, 0.0);
    // This visitor can be passed by value because it writes its answer through the result pointer
    // and keeps no state of its own.
    ForEachRect(*this, RectBox(*this, x1, y1, x2, y2), SearchScan{value, result, 0, DsGetPrecision()});
}

void CDS_Grid::ValueX(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value)
{
    // -1 marks not found, as 0 is a valid column. ValueX and ValueY walk in the same order, so for
    // equal arguments they describe the same cell: with matches at (0, 3) and (2, 1) they give 0
    // and 3.
    DsSetReal(result, -1.0);
    ForEachRect(*this, RectBox(*this, x1, y1, x2, y2), SearchScan{value, result, 1, DsGetPrecision()});
}

void CDS_Grid::ValueY(RValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value)
{
    DsSetReal(result, -1.0);
    ForEachRect(*this, RectBox(*this, x1, y1, x2, y2), SearchScan{value, result, 2, DsGetPrecision()});
}

void CDS_Grid::ValueDiskExists(RValue* result, const RValue* value, double xm, double ym, double r)
{
    DsSetReal(result, 0.0);
    ForEachDisk(*this, xm, ym, r, SearchScan{value, result, 0, DsGetPrecision()});
}

void CDS_Grid::ValueDiskX(RValue* result, const RValue* value, double xm, double ym, double r)
{
    DsSetReal(result, -1.0);
    ForEachDisk(*this, xm, ym, r, SearchScan{value, result, 1, DsGetPrecision()});
}

void CDS_Grid::ValueDiskY(RValue* result, const RValue* value, double xm, double ym, double r)
{
    DsSetReal(result, -1.0);
    ForEachDisk(*this, xm, ym, r, SearchScan{value, result, 2, DsGetPrecision()});
}

namespace {

// Values whose copy, two stores and release come to swapping their sixteen
// bytes: no payload, or a string (whose counts come out as they were).
bool SwapsRaw(const RValue& v)
{
    switch (v.kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL:
    case KIND_UNDEFINED:
    case KIND_STRING:
        return true;
    default:
        return false;
    }
}

}  // namespace

void CDS_Grid::Shuffle()
{
    struct Round {
        int32_t x1, x2, y1, y2;
    };
    const auto draw = [this] {
        // (a braced list runs its draws in order)
        return Round{static_cast<int32_t>(Random_NextInt(m_width)), static_cast<int32_t>(Random_NextInt(m_width)),
                     static_cast<int32_t>(Random_NextInt(m_height)), static_cast<int32_t>(Random_NextInt(m_height))};
    };
    const auto fetch = [this](const Round& r) {
        // Only a hint that the cell will soon be written; it changes no value.
        if (RValue* a = Cell(r.x1, r.y1)) __builtin_prefetch(a, 1);
        if (RValue* b = Cell(r.x2, r.y2)) __builtin_prefetch(b, 1);
    };
    const auto run = [this](const Round& r) {
        // Both draws may hit the same cell, and then there is nothing to exchange.
        if (r.x1 == r.x2 && r.y1 == r.y2) return;
        RValue* a = Cell(r.x1, r.y1);
        RValue* b = Cell(r.x2, r.y2);
        if (a == nullptr || b == nullptr) return;
        if (SwapsRaw(*a) && SwapsRaw(*b)) {
            const RValue t = *a;
            *a = *b;
            *b = t;
            return;
        }
        RValue held;
        // The held copy keeps the first value alive while its cell is overwritten, and is released
        // once the second cell has its own copy.
        ValueCopy(&held, a);
        DsGrid_SetCell(this, r.x1, r.y1, b);
        DsGrid_SetCell(this, r.x2, r.y2, &held);
        DsReleaseSlot(&held);
    };
    // Eight rounds per cell, so a 10 by 10 grid asks for 800 and an empty grid for none.
    Ds_ShuffleRounds<Round>(8 * CellCount(), draw, fetch, run);
}

void CDS_Grid::SortRows(int32_t column, int32_t direction)
{
    if (column < 0 || column >= m_width || m_pCells == nullptr) return;
    // Row numbers are sorted instead of the rows, so each swap moves one integer however wide the
    // grid is.
    std::vector<int32_t> rows(static_cast<size_t>(m_height));
    for (int32_t i = 0; i < m_height; ++i) rows[size_t(i)] = i;
    const double eps = DsGetPrecision();
    // The comparison is not a strict weak order (mixed kinds, the epsilon), so
    // a merge sort is used: it never reads outside the range whatever the
    // comparison answers.
    std::stable_sort(rows.begin(), rows.end(), [&](int32_t a, int32_t b) {
        // A direction of -1 flips the sign of the comparison: a larger key then yields a negative
        // product and comes first.
        return RValue_Compare(CellAt(*this, column, a), CellAt(*this, column, b), eps) * direction < 0;
    });
    const int64_t n = CellCount();
    RValue* copy = static_cast<RValue*>(MM_ALLOC(uint64_t(n) * sizeof(RValue)));
    // No cell has moved yet, so a refused copy leaves the grid in its old order.
    if (copy == nullptr) return;
    std::memcpy(static_cast<void*>(copy), m_pCells, size_t(n) * sizeof(RValue));
    for (int32_t i = 0; i < m_height; ++i) {
        // Row i receives old row r. Reading from the copy is needed because the old row may
        // already be overwritten: for the order 2, 0, 1, row 0 is replaced before row 1 needs it.
        // As each old row is placed exactly once, moving raw bytes neither duplicates nor drops a
        // payload.
        const int32_t r = rows[size_t(i)];
        if (r == i) continue;
        std::memcpy(static_cast<void*>(&m_pCells[int64_t(i) * m_width]), &copy[int64_t(r) * m_width],
                    size_t(m_width) * sizeof(RValue));
    }
    MM_FREE(copy);
}

void CDS_Grid::Free()
{
    const int64_t n = CellCount();
    for (int64_t i = 0; i < n && m_pCells; ++i) DsReleaseSlot(&m_pCells[i]);
    MM_FREE(m_pCells);
    // Leaves a valid 0 by 0 grid, so an explicit call followed by the destructor releases nothing
    // twice, and SetSize can fill it again.
    m_pCells = nullptr;
    m_width = 0;
    m_height = 0;
}

void CDS_Grid::GCMark(DsMarkValueFn mark, uint32_t* bitmap, int32_t capacity)
{
    // Passes each cell to the collector's callback, so that values reachable only through the grid
    // are seen; a grid without storage has none to report.
    const int64_t n = m_pCells ? CellCount() : 0;
    for (int64_t i = 0; i < n; ++i) mark(&m_pCells[i], bitmap, capacity);
}
