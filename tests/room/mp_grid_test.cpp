// Motion-planning grids: creation and slot reuse, refused sizes, cells by
// cell, rectangle and instance, the breadth-first path with and without
// diagonals, its preferences and its clean-up, and the copy into a ds_grid.
#include <cmath>

#include "room/motion/mp_grid.h"
#include "room/collision_test_support.h"
#include "value/ds/ds_grid.h"
#include "value/ds/ds_pool.h"
#include "world/path/path.h"

namespace {

using collision_test::AddSprite;
using collision_test::CollisionTest;
using collision_test::Kind;
using collision_test::Square;

class MpGridTest : public CollisionTest {
protected:
    void SetUp() override {
        CollisionTest::SetUp();
        path = new CPath();
    }
    void TearDown() override {
        delete path;
        CollisionTest::TearDown();
    }
    std::vector<std::pair<float, float>> Points() const {
        std::vector<std::pair<float, float>> out;
        for (int32_t k = 0; k < path->GetCount(); ++k) out.push_back({path->GetPoint(k).x, path->GetPoint(k).y});
        return out;
    }
    static bool CellsClean(int32_t g) {
        const CGrid* grid = MpGrid_Get(g);
        for (int32_t k = 0; k < grid->m_cellCount; ++k)
            if (grid->m_cells[k] != 0 && grid->m_cells[k] != -1) return false;
        return true;
    }
    CPath* path = nullptr;
};

TEST_F(MpGridTest, GridsTakeTheFirstFreeSlotAndRefuseBadSizes) {
    EXPECT_EQ(MpGridCreate(0, 0, 10, 10, 32, 32), 0);
    EXPECT_EQ(MpGridCreate(0, 0, 5, 5, 8, 8), 1);
    MpGridDestroy(0);
    EXPECT_EQ(MpGrid_Get(0), nullptr);
    EXPECT_EQ(MpGridCreate(0, 0, 10, 10, 32, 32), 0);
    const struct {
        int32_t h, v, w, ht;
    } bad[] = {{0, 10, 32, 32}, {10, -1, 32, 32}, {10, 10, 0, 32}, {10, 10, 32, -5}, {100000, 100000, 1, 1},
               {INT32_MAX, INT32_MAX, 1, 1}};
    for (const auto& b : bad) {
        log.text.clear();
        EXPECT_EQ(MpGridCreate(0, 0, b.h, b.v, b.w, b.ht), -1);
    }
    // Bad indices are ignored everywhere.
    MpGridAddCell(7, 0, 0);
    MpGridClearAll(-1);
    EXPECT_EQ(MpGridGetCell(7, 0, 0), -1);
    EXPECT_FALSE(MpGridPath(7, path, 0, 0, 1, 1, false));
}

TEST_F(MpGridTest, CellsAndRectangles) {
    const int32_t g = MpGridCreate(0, 0, 10, 10, 32, 32);
    EXPECT_EQ(MpGridGetCell(g, 10, 0), -1);  // outside: the same as forbidden
    MpGridAddCell(g, 2, 3);
    EXPECT_EQ(MpGridGetCell(g, 2, 3), -1);
    MpGridClearCell(g, 2, 3);
    EXPECT_EQ(MpGridGetCell(g, 2, 3), 0);
    MpGridAddRectangle(g, 0, 0, 31, 31);
    EXPECT_EQ(MpGridGetCell(g, 0, 0), -1);
    EXPECT_EQ(MpGridGetCell(g, 1, 0), 0);
    MpGridClearAll(g);
    MpGridAddRectangle(g, 32, 32, 0, 0);  // corners in any order
    for (int32_t h = 0; h < 3; ++h)
        for (int32_t v = 0; v < 3; ++v) EXPECT_EQ(MpGridGetCell(g, h, v), h < 2 && v < 2 ? -1 : 0) << h << "," << v;
    // x = -5 still marks column 0: the division truncates toward zero.
    MpGridClearAll(g);
    MpGridAddRectangle(g, -5, 100, -1, 100);
    EXPECT_EQ(MpGridGetCell(g, 0, 3), -1);
    // Far outside, and at the ends of the integer range: nothing, no overflow.
    MpGridAddRectangle(g, INT32_MIN, INT32_MIN, INT32_MIN + 1, INT32_MAX);
    MpGridAddRectangle(g, 10000, 0, 20000, 0);
    MpGridClearRectangle(g, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    EXPECT_TRUE(CellsClean(g));
    EXPECT_EQ(MpGridGetCell(g, 0, 3), 0);
}

TEST_F(MpGridTest, InstancesMarkTheirBoxOrTheirShape) {
    writer.addObject(Obj("obj_a"));
    Start(false);
    collision_test::SpriteSpec disc = Square(40, Kind::Precise);
    disc.mask = collision_test::Disc(40);
    CInstance* round = Make(0, 60, 60, AddSprite(disc));  // box 40..79
    const int32_t g = MpGridCreate(0, 0, 20, 20, 5, 5);
    MpGridAddInstance(g, round, false);
    int marked = 0;
    for (int32_t h = 0; h < 20; ++h)
        for (int32_t v = 0; v < 20; ++v) marked += MpGridGetCell(g, h, v) == -1;
    EXPECT_EQ(marked, 64);  // cells 8..15 both ways
    MpGridClearAll(g);
    MpGridAddInstance(g, round, true);
    EXPECT_EQ(MpGridGetCell(g, 11, 11), -1);
    EXPECT_EQ(MpGridGetCell(g, 8, 11), -1);
    EXPECT_EQ(MpGridGetCell(g, 8, 8), 0);  // the disc leaves the corner cells
    EXPECT_EQ(MpGridGetCell(g, 15, 15), 0);
    EXPECT_EQ(MpGridGetCell(g, 16, 11), 0);
}

TEST_F(MpGridTest, PathsGoAroundForbiddenCellsAndCleanUp) {
    const int32_t g = MpGridCreate(0, 0, 5, 5, 10, 10);
    // Start and goal in one cell: just the two points.
    ASSERT_TRUE(MpGridPath(g, path, 1, 2, 8, 9, false));
    EXPECT_EQ(Points(), (std::vector<std::pair<float, float>>{{1, 2}, {8, 9}}));
    EXPECT_FALSE(path->GetClosed());
    EXPECT_EQ(path->GetKind(), 0);

    // A wall in column 2 with a gap at the bottom.
    for (int32_t v = 0; v < 4; ++v) MpGridAddCell(g, 2, v);
    ASSERT_TRUE(MpGridPath(g, path, 5, 5, 45, 5, false));
    const auto points = Points();
    ASSERT_GE(points.size(), 3u);
    EXPECT_EQ(points.front(), (std::pair<float, float>{5, 5}));
    EXPECT_EQ(points.back(), (std::pair<float, float>{45, 5}));
    for (size_t k = 1; k + 1 < points.size(); ++k) {
        // Cell centres, one orthogonal step apart, never in the wall.
        const int h = static_cast<int>(points[k].first) / 10, v = static_cast<int>(points[k].second) / 10;
        EXPECT_EQ(std::fmod(points[k].first, 10.0f), 5.0f);
        EXPECT_NE(MpGridGetCell(g, h, v), -1);
        if (k > 1) {
            const float dx = std::fabs(points[k].first - points[k - 1].first);
            const float dy = std::fabs(points[k].second - points[k - 1].second);
            EXPECT_EQ(dx + dy, 10.0f);
        }
    }
    EXPECT_TRUE(CellsClean(g));

    // Unreachable goal, forbidden ends, ends outside: false, path unchanged.
    const int32_t before = path->GetCount();
    MpGridAddCell(g, 2, 4);
    EXPECT_FALSE(MpGridPath(g, path, 5, 5, 45, 5, false));
    EXPECT_FALSE(MpGridPath(g, path, 25, 5, 5, 5, false));
    EXPECT_FALSE(MpGridPath(g, path, -1, 5, 5, 5, false));
    EXPECT_FALSE(MpGridPath(g, path, 5, 5, 50, 5, false));
    EXPECT_FALSE(MpGridPath(g, nullptr, 5, 5, 15, 5, false));
    EXPECT_EQ(path->GetCount(), before);
    EXPECT_TRUE(CellsClean(g));
}

// Waves larger than the queue's first storage, stopped early or run to the
// end, on grids of different shapes sharing the one queue: each leaves only
// free and forbidden cells and the next search finds its shortest route.
TEST_F(MpGridTest, LargeWavesCleanUpWhetherTheyStopEarlyOrFillTheGrid) {
    const int32_t big = MpGridCreate(0, 0, 200, 150, 4, 4);
    const int32_t tall = MpGridCreate(0, 0, 3, 5000, 2, 2);
    for (bool diagonal : {false, true}) {
        // The goal walled in: the wave fills the rest of the grid.
        MpGridAddRectangle(big, 396, 296, 404, 296);
        MpGridAddRectangle(big, 396, 304, 404, 304);
        MpGridAddRectangle(big, 396, 296, 396, 304);
        MpGridAddRectangle(big, 404, 296, 404, 304);
        EXPECT_FALSE(MpGridPath(big, path, 1, 1, 401, 301, diagonal));
        EXPECT_TRUE(CellsClean(big));
        MpGridClearAll(big);
        // Reached half way through the grid: the wave stops at the goal.
        ASSERT_TRUE(MpGridPath(big, path, 1, 1, 401, 301, diagonal));
        EXPECT_TRUE(CellsClean(big));
        // Start and goal points plus one centre a step from the goal cell
        // (100, 75) back to the cell after the start.
        EXPECT_EQ(path->GetCount(), diagonal ? 2 + 99 : 2 + 174);
        ASSERT_TRUE(MpGridPath(tall, path, 1, 1, 5, 9999, diagonal));
        EXPECT_TRUE(CellsClean(tall));
        EXPECT_EQ(path->GetCount(), diagonal ? 2 + 4998 : 2 + 5000);
    }
}

TEST_F(MpGridTest, DiagonalsOnlyPastFreeNeighboursAndTheWalkBackPrefersLeftRightUpDown) {
    const int32_t g = MpGridCreate(0, 0, 3, 3, 10, 10);
    // Open grid: the diagonal route from corner to corner is two steps.
    ASSERT_TRUE(MpGridPath(g, path, 5, 5, 25, 25, true));
    EXPECT_EQ(Points(), (std::vector<std::pair<float, float>>{{5, 5}, {15, 15}, {25, 25}}));
    // Without diagonals, of the equally short routes the walk back from the
    // goal takes left first, then up.
    ASSERT_TRUE(MpGridPath(g, path, 5, 5, 25, 25, false));
    EXPECT_EQ(Points(),
              (std::vector<std::pair<float, float>>{{5, 5}, {5, 15}, {5, 25}, {15, 25}, {25, 25}}));
    // One forbidden orthogonal neighbour blocks the diagonal past it.
    MpGridAddCell(g, 1, 0);
    ASSERT_TRUE(MpGridPath(g, path, 5, 5, 15, 15, true));
    EXPECT_EQ(Points(), (std::vector<std::pair<float, float>>{{5, 5}, {5, 15}, {15, 15}}));
    MpGridAddCell(g, 0, 1);
    EXPECT_FALSE(MpGridPath(g, path, 5, 5, 15, 15, true));
}

TEST_F(MpGridTest, CopiesIntoADsGridOfTheSameSize) {
    const int32_t g = MpGridCreate(0, 0, 4, 3, 10, 10);
    MpGridAddCell(g, 3, 2);
    const int32_t ds = DsGridCreate(4, 3);
    EXPECT_EQ(MpGridToDsGrid(g, ds), 3);
    int32_t count = 0;
    CDS_Grid* grid = GetDsGridPool(&count)[ds];
    EXPECT_EQ(grid->Cell(3, 2)->val, -1.0);
    EXPECT_EQ(grid->Cell(0, 0)->val, 0.0);
    log.text.clear();
    EXPECT_EQ(MpGridToDsGrid(g, ds + 5), 0);
    EXPECT_NE(log.text.find("Invalid source or destination grid"), std::string::npos) << log.text;
    const int32_t other = DsGridCreate(3, 4);
    EXPECT_EQ(MpGridToDsGrid(g, other), 0);
    EXPECT_NE(log.text.find("Error, grid sizes do not match (mp_grid_to_ds_grid) "), std::string::npos);
}

}  // namespace
