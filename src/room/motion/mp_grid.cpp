/*
 * Keeps a table of cell grids and searches them for paths with a breadth-first wave. Callers pass
 * a slot index, which MpGrid_Get turns into a grid or null; the edits do nothing on null. The
 * search writes its distances, from 1 up, into the same cells that hold free and forbidden, walks
 * back along falling values to build the path, then zeroes what it marked, so no distance outlasts
 * the call. Since the one queue serves all grids, a search must end before another begins.
 */
#include "room/motion/mp_grid.h"

#include <algorithm>
#include <cstring>

#include "foundation/memory_manager.h"
#include "graphics/shapes.h"
#include "room/collision/collision_shapes.h"
#include "value/abi/runtime_error.h"
#include "value/ds/ds_grid.h"
#include "value/ds/ds_pool.h"
#include "value/rvalue.h"
#include "world/instance/instance.h"
#include "world/path/path.h"

namespace {

CGrid** s_grids = nullptr;
int32_t s_gridCount = 0;

// The search queue shared by every grid. Each cell enters it at most once a
// search (it is marked as it enters), so it is kept as a plain array that is
// not reused within a search: afterwards items [0, tail) are exactly the
// cells the wave marked, and only those need clearing, however large the
// grid. It only grows.
struct SearchQueue {
    int32_t* items = nullptr;
    int32_t capacity = 0;
    // The queue is empty when head equals tail. Each search sets both back to 0 and keeps the
    // block.
    int32_t head = 0, tail = 0;
};
SearchQueue s_queue;

void Enqueue(int32_t cell) {
    if (s_queue.tail == s_queue.capacity) {
        const int32_t capacity = s_queue.capacity == 0 ? 4096 : s_queue.capacity * 2;
        auto* grown = static_cast<int32_t*>(MM_ALLOC(sizeof(int32_t) * static_cast<size_t>(capacity)));
        // Items already taken out are copied too, because the clean-up after the search walks the
        // queue from its first item.
        if (s_queue.tail > 0) std::memcpy(grown, s_queue.items, sizeof(int32_t) * static_cast<size_t>(s_queue.tail));
        MM_FREE(s_queue.items);
        s_queue.items = grown;
        s_queue.capacity = capacity;
    }
    s_queue.items[s_queue.tail++] = cell;
}

// Does not test for an empty queue: the caller checks head against tail first.
int32_t Dequeue() { return s_queue.items[s_queue.head++]; }

// The cell index range [first, last] of a pixel span, clamped to `count`
// cells; false when empty. Divisions truncate toward zero.
bool CellSpan(int64_t a, int64_t b, int64_t origin, int64_t size, int32_t count, int32_t* first, int32_t* last) {
    // With origin 0, size 32 and 10 cells, the span 40 to 100 gives 40 / 32 = 1 and 100 / 32 = 3,
    // so cells 1 to 3. Truncation puts a span from -20 to -5 in cell 0.
    int64_t lo = (std::min(a, b) - origin) / size;
    int64_t hi = (std::max(a, b) - origin) / size;
    hi = std::min<int64_t>(hi, count - 1);
    lo = std::max<int64_t>(lo, 0);
    // A span wholly past the far end has lo above the clamped hi (12 against 9 with 10 cells); one
    // at least a full cell before the origin has hi below 0. Both count as empty.
    if (lo > hi) return false;
    *first = static_cast<int32_t>(lo);
    *last = static_cast<int32_t>(hi);
    return true;
}

// Shared by the add and clear rectangles, which differ only in the value. Both axes are resolved
// before the first write, so a rectangle that misses the grid on one axis changes nothing.
void SetRectangle(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value) {
    CGrid* g = MpGrid_Get(index);
    if (g == nullptr) return;
    int32_t h0, h1, v0, v1;
    if (!CellSpan(x1, x2, g->m_left, g->m_cellWidth, g->m_hcells, &h0, &h1)) return;
    if (!CellSpan(y1, y2, g->m_top, g->m_cellHeight, g->m_vcells, &v0, &v1)) return;
    for (int32_t h = h0; h <= h1; ++h)
        for (int32_t v = v0; v <= v1; ++v) g->Cell(h, v) = value;
}

// Both axes need their own test because Cell checks neither: with 10 rows, (0, 10) would index
// cell 10, which is really (1, 0).
bool InGrid(const CGrid* g, int32_t h, int32_t v) { return h >= 0 && h < g->m_hcells && v >= 0 && v < g->m_vcells; }

// The cell of a room point, or false when it lies outside the grid.
bool CellOf(const CGrid* g, int64_t x, int64_t y, int32_t* h, int32_t* v) {
    // The right and bottom edges are exclusive: from 0 with 10 cells of 32, x = 319 lies in cell 9
    // and x = 320 is outside. Testing before dividing also keeps a point just left of the grid
    // from truncating into column 0.
    const int64_t right = g->m_left + static_cast<int64_t>(g->m_cellWidth) * g->m_hcells;
    const int64_t bottom = g->m_top + static_cast<int64_t>(g->m_cellHeight) * g->m_vcells;
    if (x < g->m_left || x >= right || y < g->m_top || y >= bottom) return false;
    *h = static_cast<int32_t>((x - g->m_left) / g->m_cellWidth);
    *v = static_cast<int32_t>((y - g->m_top) / g->m_cellHeight);
    return true;
}

// Walks from the goal back to the start, because that is the way the distances lead: a marked cell
// other than the start was entered from one holding a value one lower. It must run while the
// wave's marks are still in the cells.
void BuildPath(CGrid* g, CPath* path, int32_t hs, int32_t vs, int32_t hg, int32_t vg, int32_t xs, int32_t ys,
               int32_t xg, int32_t yg, bool diagonal) {
    path->Clear();
    path->SetKind(0);
    path->SetClosed(false);
    path->AddPoint(static_cast<float>(xg), static_cast<float>(yg), 100.0f);
    int32_t h = hg, v = vg;
    // With start and goal in the same cell there is nothing to walk, and the path is just the two
    // given points.
    if (!(h == hs && v == vs)) {
        static const int32_t kOrthogonal[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        static const int32_t kDiagonal[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
        for (;;) {
            // From a goal cell holding 4 the walk looks for 3, then 2, then 1, the value of the
            // start.
            const int32_t want = g->Cell(h, v) - 1;
            int32_t nh = h, nv = v;
            bool moved = false;
            // Straight neighbours are tried first, so a diagonal is taken only when no straight
            // neighbour holds the wanted value.
            for (const auto& d : kOrthogonal) {
                if (InGrid(g, h + d[0], v + d[1]) && g->Cell(h + d[0], v + d[1]) == want) {
                    nh = h + d[0];
                    nv = v + d[1];
                    moved = true;
                    break;
                }
            }
            for (int k = 0; diagonal && !moved && k < 4; ++k) {
                const int32_t* d = kDiagonal[k];
                if (InGrid(g, h + d[0], v + d[1]) && g->Cell(h + d[0], v + d[1]) == want) {
                    nh = h + d[0];
                    nv = v + d[1];
                    moved = true;
                }
            }
            // A wave always has a neighbour one nearer the start; stop if
            // it does not, rather than loop.
            if (!moved) break;
            h = nh;
            v = nv;
            // Leaves before adding the start cell's centre, since the exact start point is added
            // after the loop.
            if (h == hs && v == vs) break;
            // The centre of column 3 with left 0 and width 32 is 0 + 96 + 16 = 112.
            const int64_t cx = g->m_left + static_cast<int64_t>(h) * g->m_cellWidth + g->m_cellWidth / 2;
            const int64_t cy = g->m_top + static_cast<int64_t>(v) * g->m_cellHeight + g->m_cellHeight / 2;
            path->AddPoint(static_cast<float>(cx), static_cast<float>(cy), 100.0f);
        }
    }
    path->AddPoint(static_cast<float>(xs), static_cast<float>(ys), 100.0f);
    // The points were added goal first; reversing makes the path run from start to goal.
    path->Reverse();
}

}  // namespace

// The zeroed block is what makes every cell free at first, 0 being the free value. The count is
// multiplied in 32 bits, so the limits checked in MpGridCreate must hold.
CGrid::CGrid(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth, int32_t cellHeight)
    : m_left(left), m_top(top), m_cellWidth(cellWidth), m_cellHeight(cellHeight), m_hcells(hcells), m_vcells(vcells),
      m_cellCount(hcells * vcells),
      m_cells(static_cast<int32_t*>(MM_ALLOC_CLEAR(sizeof(int32_t) * static_cast<size_t>(hcells * vcells)))) {}

CGrid::~CGrid() { MM_FREE(m_cells); }

int32_t MpGridCreate(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth,
                     int32_t cellHeight) {
    // The cells must fit a 32-bit count and their bytes a 32-bit size.
    constexpr int64_t kMaxCells = INT32_MAX / static_cast<int64_t>(sizeof(int32_t));
    // The product is widened before the comparison: 50000 by 50000 is 2.5 billion, which would
    // overflow 32 bits. The sizes must be above 0 because pixel positions are later divided by
    // them.
    if (hcells <= 0 || vcells <= 0 || cellWidth <= 0 || cellHeight <= 0 ||
        static_cast<int64_t>(hcells) * vcells > kMaxCells) {
        Error_Show_Action("mp_grid_create: the cell counts and sizes must be above 0 and the grid not too large",
                          false);
        return -1;
    }
    auto* grid = new CGrid(left, top, hcells, vcells, cellWidth, cellHeight);
    // Holes are filled first and nothing is moved, so indices already handed out stay valid.
    for (int32_t i = 0; i < s_gridCount; ++i) {
        if (s_grids[i] == nullptr) {
            s_grids[i] = grid;
            return i;
        }
    }
    // The table grows by one slot at a time. s_gridCount counts slots, empty ones included, not
    // living grids.
    s_grids = static_cast<CGrid**>(MM_REALLOC(s_grids, sizeof(CGrid*) * static_cast<size_t>(s_gridCount + 1)));
    s_grids[s_gridCount] = grid;
    return s_gridCount++;
}

CGrid* MpGrid_Get(int32_t index) { return index >= 0 && index < s_gridCount ? s_grids[index] : nullptr; }

void MpGridDestroy(int32_t index) {
    CGrid* g = MpGrid_Get(index);
    if (g == nullptr) return;
    delete g;
    // The null makes later calls with this index do nothing and offers the slot to the next grid.
    s_grids[index] = nullptr;
}

void MpGridDestroyAll() {
    // Empty slots need no test, as deleting null does nothing.
    for (int32_t i = 0; i < s_gridCount; ++i) delete s_grids[i];
    MM_FREE(s_grids);
    s_grids = nullptr;
    s_gridCount = 0;
    MM_FREE(s_queue.items);
    // Capacity goes back to 0 with the freed block, so the next search allocates afresh.
    s_queue = SearchQueue{};
}

void MpGridClearAll(int32_t index) {
    if (CGrid* g = MpGrid_Get(index)) memset(g->m_cells, 0, sizeof(int32_t) * static_cast<size_t>(g->m_cellCount));
}

void MpGridClearCell(int32_t index, int32_t h, int32_t v) {
    CGrid* g = MpGrid_Get(index);
    if (g != nullptr && InGrid(g, h, v)) g->Cell(h, v) = 0;
}

void MpGridAddCell(int32_t index, int32_t h, int32_t v) {
    CGrid* g = MpGrid_Get(index);
    if (g != nullptr && InGrid(g, h, v)) g->Cell(h, v) = -1;
}

int32_t MpGridGetCell(int32_t index, int32_t h, int32_t v) {
    CGrid* g = MpGrid_Get(index);
    // Outside the grid reads the same as a forbidden cell, so a caller cannot tell the two apart.
    return g != nullptr && InGrid(g, h, v) ? g->Cell(h, v) : -1;
}

void MpGridClearRectangle(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    SetRectangle(index, x1, y1, x2, y2, 0);
}

void MpGridAddRectangle(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    SetRectangle(index, x1, y1, x2, y2, -1);
}

void MpGridAddInstance(int32_t index, CInstance* instance, bool precise) {
    CGrid* g = MpGrid_Get(index);
    if (g == nullptr || instance == nullptr) return;
    // A box marked dirty is recomputed first; otherwise the cells of an outdated box would be
    // marked.
    if (instance->i_bboxdirty) instance->ComputeBBox(true);
    const InstanceBBox& b = instance->i_bbox;
    int32_t h0, h1, v0, v1;
    if (!CellSpan(b.left, b.right, g->m_left, g->m_cellWidth, g->m_hcells, &h0, &h1)) return;
    if (!CellSpan(b.top, b.bottom, g->m_top, g->m_cellHeight, g->m_vcells, &v0, &v1)) return;
    for (int32_t h = h0; h <= h1; ++h) {
        for (int32_t v = v0; v <= v1; ++v) {
            if (!precise) {
                g->Cell(h, v) = -1;
                continue;
            }
            // A forbidden cell stays forbidden whatever the shape test says, so the test is
            // skipped.
            if (g->Cell(h, v) == -1) continue;
            const double l = g->m_left + static_cast<double>(h) * g->m_cellWidth;
            const double t = g->m_top + static_cast<double>(v) * g->m_cellHeight;
            // The far edges are one pixel short of the next cell: with left 0 and width 32, cell 0
            // spans 0 to 31 and cell 1 starts at 32, so neighbours share no edge.
            const double r = g->m_left - 1.0 + static_cast<double>(h + 1) * g->m_cellWidth;
            const double bt = g->m_top - 1.0 + static_cast<double>(v + 1) * g->m_cellHeight;
            if (instance->IntersectsRectangle(true, static_cast<float>(l), static_cast<float>(t),
                                              static_cast<float>(r), static_cast<float>(bt)))
                g->Cell(h, v) = -1;
        }
    }
}

bool MpGridPath(int32_t index, CPath* path, int32_t xs, int32_t ys, int32_t xg, int32_t yg, bool diagonal) {
    // Reset before any return, so a search never starts with the cells of an earlier one.
    s_queue.head = s_queue.tail = 0;
    CGrid* g = MpGrid_Get(index);
    if (g == nullptr || path == nullptr) return false;
    int32_t hs, vs, hg, vg;
    // Both ends are checked before anything is marked, so these early returns need no clean-up.
    if (!CellOf(g, xs, ys, &hs, &vs) || g->Cell(hs, vs) < 0) return false;
    if (!CellOf(g, xg, yg, &hg, &vg) || g->Cell(hg, vg) < 0) return false;
    const int32_t V = g->m_vcells;
    bool found = false;
    // The start gets 1, not 0, because 0 means free and the wave would enter it again.
    g->Cell(hs, vs) = 1;
    // Cells are queued as h * V + v, the layout Cell uses, so the clean-up can index m_cells
    // directly. With V = 10, (3, 4) becomes 34, and 34 / 10 and 34 % 10 give 3 and 4 back.
    Enqueue(hs * V + vs);
    while (s_queue.head < s_queue.tail) {
        const int32_t cell = Dequeue();
        const int32_t h = cell / V, v = cell % V;
        const int32_t d = g->Cell(h, v);
        // Cells leave the queue in order of distance, so without diagonals the first arrival at
        // the goal is over the fewest cells.
        if (h == hg && v == vg) {
            BuildPath(g, path, hs, vs, hg, vg, xs, ys, xg, yg, diagonal);
            found = true;
            break;
        }
        // Only 0 counts as free: a forbidden cell fails, and so does one the wave has marked,
        // which keeps its first distance from being overwritten.
        auto freeAt = [&](int32_t dh, int32_t dv) { return InGrid(g, h + dh, v + dv) && g->Cell(h + dh, v + dv) == 0; };
        // All eight neighbours are read before any is marked. The diagonal tests below reuse these
        // answers; read after the straight steps, left or down would already hold a distance and
        // no longer look free.
        const bool left = freeAt(-1, 0), right = freeAt(1, 0), up = freeAt(0, -1), down = freeAt(0, 1);
        const bool upLeft = freeAt(-1, -1), upRight = freeAt(1, -1), downLeft = freeAt(-1, 1), downRight = freeAt(1, 1);
        auto reach = [&](int32_t dh, int32_t dv) {
            g->Cell(h + dh, v + dv) = d + 1;
            Enqueue((h + dh) * V + (v + dv));
        };
        if (left) reach(-1, 0);
        if (right) reach(1, 0);
        if (up) reach(0, -1);
        if (down) reach(0, 1);
        if (diagonal) {
            if (downLeft && left && down) reach(-1, 1);
            if (upLeft && up && left) reach(-1, -1);
            if (downRight && down && right) reach(1, 1);
            if (right && up && upRight) reach(1, -1);
        }
    }
    // Every cell the wave marked went through the queue.
    for (int32_t k = 0; k < s_queue.tail; ++k) g->m_cells[s_queue.items[k]] = 0;
    return found;
}

void MpGridDraw(int32_t index) {
    CGrid* g = MpGrid_Get(index);
    if (g == nullptr) return;
    for (int32_t h = 0; h < g->m_hcells; ++h) {
        for (int32_t v = 0; v < g->m_vcells; ++v) {
            const uint32_t c = g->Cell(h, v) == -1 ? 255u : 32768u;
            // Worked out in double, so a large column times its width cannot overflow 32 bits
            // before the conversion.
            const float x1 = static_cast<float>(g->m_left + static_cast<double>(h) * g->m_cellWidth);
            const float y1 = static_cast<float>(g->m_top + static_cast<double>(v) * g->m_cellHeight);
            const float x2 = static_cast<float>(g->m_left + static_cast<double>(h + 1) * g->m_cellWidth);
            const float y2 = static_cast<float>(g->m_top + static_cast<double>(v + 1) * g->m_cellHeight);
            DrawRectangleColour(x1, y1, x2, y2, c, c, c, c, false);
        }
    }
}

int32_t MpGridToDsGrid(int32_t index, int32_t dsGrid) {
    int32_t count = 0;
    CDS_Grid* const* pool = GetDsGridPool(&count);
    // An index out of range and an empty slot both end as null and share one error.
    CDS_Grid* target = dsGrid >= 0 && dsGrid < count ? pool[dsGrid] : nullptr;
    CGrid* g = MpGrid_Get(index);
    if (target == nullptr || g == nullptr) {
        Error_Show_Action("Invalid source or destination grid", false);
        return 0;
    }
    // Columns must equal the width and rows the height, so that each ds_grid cell gets a value and
    // none keeps an old one.
    if (target->m_width != g->m_hcells || target->m_height != g->m_vcells) {
        Error_Show_Action("Error, grid sizes do not match (mp_grid_to_ds_grid) ", false);
        return 0;
    }
    for (int32_t v = 0; v < g->m_vcells; ++v) {
        for (int32_t h = 0; h < g->m_hcells; ++h) {
            RValue value{};
            value.kind = KIND_REAL;
            value.val = g->Cell(h, v);
            DsGrid_SetCell(target, h, v, &value);
        }
    }
    return g->m_vcells;
}
