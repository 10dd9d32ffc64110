/*
 * Checks CDS_Grid on local objects, without the pool: cell storage, operations on single cells,
 * regions and disks, statistics, searches, resizing, shuffling and sorting. Cells lie in one array
 * with column x, row y at x + y * width, and each cell owns a reference to its string or array,
 * which several tests follow through the counts. Shuffles draw from the shared random generator,
 * so those tests reseed it and replay the same draws. Tests of printed warnings unmute the console
 * and capture standard output.
 */
#include "value/ds/ds_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/random.h"
#include "value/ds/value_compare.h"
#include "value_test_support.h"

namespace {

void SetReal(CDS_Grid& g, int x, int y, double d)
{
    RValue v = MakeReal(d);
    DsGrid_SetCell(&g, x, y, &v);
}

void SetText(CDS_Grid& g, int x, int y, const char* text)
{
    RValue v = MakeString(text);
    DsGrid_SetCell(&g, x, y, &v);
    // The cell keeps its own reference, so the local one is given up here.
    Release(v);
}

// The position must lie inside the grid, since Cell gives null outside, and the number is
// meaningful only for a cell holding a real.
double At(const CDS_Grid& g, int x, int y) { return g.Cell(x, y)->val; }

// Cells numbered x * 10 + y, so any cell tells where it came from.
void Number(CDS_Grid& g)
{
    // Values are distinct while the height is at most 10; in a taller grid (0,10) and (1,0) both
    // hold 10.
    for (int x = 0; x < g.m_width; ++x)
        for (int y = 0; y < g.m_height; ++y) SetReal(g, x, y, x * 10 + y);
}

}  // namespace

TEST(DsGrid, SizesCellsAndOutOfRangeStores)
{
    CDS_Grid g(3, 2);
    EXPECT_EQ(g.m_width, 3);
    EXPECT_EQ(g.m_height, 2);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(g.m_pCells[i].kind, KIND_REAL);
        EXPECT_EQ(g.m_pCells[i].val, 0);
    }
    SetReal(g, 2, 1, 7);
    // Column 2 of row 1 is index 2 + 1 * 3 = 5, the last of the six cells.
    EXPECT_EQ(g.m_pCells[2 + 1 * 3].val, 7);

    // Cells outside the grid are ignored, never written.
    const int outside[][2] = {{3, 0}, {0, 2}, {-1, 0}, {0, -1}, {INT32_MAX, INT32_MAX}};
    // The INT32_MAX pair would overflow if the cell index were worked out before the bounds are
    // tested.
    for (const auto& c : outside) {
        SetReal(g, c[0], c[1], 99);
        EXPECT_EQ(g.Cell(c[0], c[1]), nullptr);
    }
    for (int i = 0; i < 6; ++i) EXPECT_NE(g.m_pCells[i].val, 99);

    // A negative width is kept as 0 and no cells are allocated.
    CDS_Grid negative(-4, 3);
    EXPECT_EQ(negative.m_width, 0);
    EXPECT_EQ(negative.m_pCells, nullptr);
    // The product of these sizes is close to 2^62, far past a 32-bit count, and the grid ends up
    // with no cells.
    CDS_Grid huge(INT32_MAX, INT32_MAX);
    EXPECT_EQ(huge.m_pCells, nullptr);
    EXPECT_EQ(huge.CellCount(), 0);
}

TEST(DsGrid, CheckedOperatePrintsTheOutOfBoundsLine)
{
    CDS_Grid g(4, 2);
    RValue one = MakeReal(1);
    Console_SetQuiet(false);
    testing::internal::CaptureStdout();
    // The first argument is only the grid number shown in the message. Column 4 is the first one
    // outside a width of 4, and the store is dropped.
    g.OperateChecked(7, DSGRID_SET, 4, 0, &one);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Grid 7, index out of bounds writing [4,0] - size is [4,2]"), std::string::npos);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(g.m_pCells[i].val, 0);
    g.OperateChecked(7, DSGRID_ADD, 3, 1, &one);
    EXPECT_EQ(At(g, 3, 1), 1);
}

TEST(DsGrid, OperateAddsStringsWholeAndNumbersAsReals)
{
    CDS_Grid g(2, 2);
    SetText(g, 0, 0, "a");
    RValue b = MakeString("b");
    DsGrid_Operate(DSGRID_ADD, g.Cell(0, 0), &b);
    EXPECT_EQ(TextOf(*g.Cell(0, 0)), "ab");

    // A long concatenation is kept whole.
    const std::string longText(3000, 'q');
    RValue big = MakeString(longText.c_str());
    DsGrid_Operate(DSGRID_ADD, g.Cell(0, 0), &big);
    DsGrid_Operate(DSGRID_ADD, g.Cell(0, 0), &big);
    EXPECT_EQ(TextOf(*g.Cell(0, 0)), "ab" + longText + longText);

    RValue one = MakeReal(1);
    SetText(g, 1, 0, "a");
    DsGrid_Operate(DSGRID_ADD, g.Cell(1, 0), &one);  // exactly one string: set
    EXPECT_EQ(g.Cell(1, 0)->kind, KIND_REAL);
    EXPECT_EQ(At(g, 1, 0), 1);

    RValue undef = MakeKind(KIND_UNDEFINED);
    DsGrid_SetCell(&g, 0, 1, &undef);
    // An undefined cell takes the operand, so adding 1 leaves the real 1.
    DsGrid_Operate(DSGRID_ADD, g.Cell(0, 1), &one);
    EXPECT_EQ(At(g, 0, 1), 1);
    RValue i32 = MakeInt32(4);
    // The int32 operand is applied as a real, so 1 * 4 leaves a real 4 and not an int32.
    DsGrid_Operate(DSGRID_MULTIPLY, g.Cell(0, 1), &i32);
    EXPECT_EQ(g.Cell(0, 1)->kind, KIND_REAL);
    EXPECT_EQ(At(g, 0, 1), 4);

    RValue two = MakeReal(2);
    DsGrid_Operate(DSGRID_MULTIPLY, g.Cell(0, 0), &two);  // a string stays
    EXPECT_EQ(g.Cell(0, 0)->kind, KIND_STRING);
    // An operation code with no effect here: the cell keeps its 4.
    DsGrid_Operate(9, g.Cell(0, 1), &two);
    EXPECT_EQ(At(g, 0, 1), 4);
    Release(b);
    Release(big);
}

TEST(DsGrid, RegionsTakeCornersInEitherOrderAndClamp)
{
    struct Case {
        int x1, y1, x2, y2;
        std::vector<std::pair<int, int>> touched;
    };
    // Swapped corners 5 and 2 cover columns 2 to 5. A region wholly left of the grid touches
    // nothing and is not pulled onto column 0. The third row is cut to column 6, rows 1 and 2, and
    // the last to the single cell (0,0).
    const Case cases[] = {
        {5, 0, 2, 0, {{2, 0}, {3, 0}, {4, 0}, {5, 0}}},
        {-3, 0, -1, 0, {}},
        {6, 1, 9, 5, {{6, 1}, {6, 2}}},
        {-5, -5, 0, 0, {{0, 0}}},
    };
    for (const Case& c : cases) {
        CDS_Grid g(7, 3);
        RValue one = MakeReal(1);
        g.OperateRegion(DSGRID_ADD, c.x1, c.y1, c.x2, c.y2, &one);
        std::vector<std::pair<int, int>> touched;
        // Walks column by column, so the expected lists must be in that order too.
        for (int x = 0; x < 7; ++x)
            for (int y = 0; y < 3; ++y)
                if (At(g, x, y) != 0) touched.emplace_back(x, y);
        EXPECT_EQ(touched, c.touched) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    }
}

TEST(DsGrid, DiskCoversCellsWithinTheRadius)
{
    CDS_Grid g(5, 5);
    RValue one = MakeReal(1);
    g.OperateDisk(DSGRID_SET, &one, 2, 2, 1);
    int count = 0;
    for (int x = 0; x < 5; ++x)
        for (int y = 0; y < 5; ++y) count += At(g, x, y) == 1;
    EXPECT_EQ(count, 5);  // the centre and its four neighbours
    // The diagonal neighbour is about 1.41 away from the centre, outside radius 1.
    EXPECT_EQ(At(g, 1, 1), 0);

    RValue result = MakeKind(KIND_UNDEFINED);
    // Radius 1.5 takes in the diagonals, so the disk is the 3 x 3 block: five cells hold 1 and
    // four hold 0, giving a sum of 5 and a mean of 5/9.
    g.GetDiskSum(&result, 2, 2, 1.5);
    EXPECT_EQ(result.val, 5);
    g.GetDiskMean(&result, 2, 2, 1.5);
    EXPECT_DOUBLE_EQ(result.val, 5.0 / 9.0);
    g.GetDiskSum(&result, -10, -10, 1);
    EXPECT_EQ(result.val, 0);
    CDS_Grid h(3, 3);
    // Comparisons with NaN are false, and a NaN radius must cover no cell, not even the centre.
    h.OperateDisk(DSGRID_SET, &one, 1, 1, std::nan(""));
    EXPECT_EQ(At(h, 1, 1), 0);
}

TEST(DsGrid, RegionCopiesOntoItselfAndIntoOtherGrids)
{
    // A 3 x 3 region shifted right by one: each cell gets its left
    // neighbour's old value.
    CDS_Grid g(5, 3);
    Number(g);
    // The first four numbers are the source corners and the last two the target's top left cell.
    // Source and target overlap, so copying columns from left to right would read cells already
    // overwritten.
    g.OperateGridRegion(DSGRID_SET, &g, 0, 0, 2, 2, 1, 0);
    for (int x = 1; x <= 3; ++x)
        for (int y = 0; y < 3; ++y) EXPECT_EQ(At(g, x, y), (x - 1) * 10 + y);
    // Columns 0 and 4 lie outside the target and keep their numbers.
    EXPECT_EQ(At(g, 0, 1), 1);
    EXPECT_EQ(At(g, 4, 2), 42);

    // Shifted left and up onto itself.
    CDS_Grid s(4, 4);
    Number(s);
    s.OperateGridRegion(DSGRID_SET, &s, 1, 1, 3, 3, 0, 0);
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y) EXPECT_EQ(At(s, x, y), (x + 1) * 10 + (y + 1));

    // Into a 20 x 8 grid at column 10: rows that fit only.
    CDS_Grid src(30, 30);
    Number(src);
    CDS_Grid dst(20, 8);
    // Target columns 10 to 19 take source columns 0 to 9, and only rows 0 to 7 fit, so (19,7) gets
    // source cell (9,7), which is 97.
    dst.OperateGridRegion(DSGRID_SET, &src, 0, 0, 29, 29, 10, 0);
    EXPECT_EQ(At(dst, 10, 0), 0);
    EXPECT_EQ(At(dst, 19, 7), 97);
    EXPECT_EQ(At(dst, 9, 7), 0);

    // A negative position cuts the source's start.
    CDS_Grid cut(4, 4);
    // Position (-2,-1) makes target (0,0) read source (2,1), which is 21, and target (1,2) read
    // source (3,3), which is 33.
    cut.OperateGridRegion(DSGRID_ADD, &src, 0, 0, 3, 3, -2, -1);
    EXPECT_EQ(At(cut, 0, 0), 21);
    EXPECT_EQ(At(cut, 1, 2), 33);
    EXPECT_EQ(At(cut, 2, 0), 0);  // source column 4 lies past the region

    CDS_Grid far(4, 4);
    // Adding the region's extent to these positions would overflow 32 bits; the copies must end
    // without touching a cell.
    far.OperateGridRegion(DSGRID_SET, &src, 0, 0, 3, 3, INT32_MAX, INT32_MAX);
    far.OperateGridRegion(DSGRID_SET, &src, 0, 0, 3, 3, INT32_MIN, INT32_MIN);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(far.m_pCells[i].val, 0);
}

TEST(DsGrid, RegionsCopiedOntoThemselvesMatchCopiesThroughAnotherGrid)
{
    // Every direction of shift, by one and by two cells, and a region
    // larger than the shift: each target cell must get the value its source
    // cell held before the copy began, as when the region is read from a
    // copy of the grid first.
    for (int dx = -2; dx <= 2; ++dx) {
        for (int dy = -2; dy <= 2; ++dy) {
            SCOPED_TRACE(testing::Message() << "shift " << dx << ", " << dy);
            CDS_Grid g(7, 6), snapshot(7, 6), expected(7, 6);
            Number(g);
            Number(snapshot);
            Number(expected);
            // The source covers columns 2 to 4 and rows 2 to 3, so shifts of up to two cells reach
            // columns 0 to 6 and rows 0 to 5, exactly the 7 x 6 grid, and nothing is clipped.
            expected.OperateGridRegion(DSGRID_SET, &snapshot, 2, 2, 4, 3, 2 + dx, 2 + dy);
            g.OperateGridRegion(DSGRID_SET, &g, 2, 2, 4, 3, 2 + dx, 2 + dy);
            for (int x = 0; x < 7; ++x)
                for (int y = 0; y < 6; ++y) ASSERT_EQ(At(g, x, y), At(expected, x, y)) << x << "," << y;
        }
    }
}

TEST(DsGrid, SumsMeansAndExtremes)
{
    CDS_Grid g(3, 1);
    SetReal(g, 0, 0, 2);
    SetText(g, 1, 0, "7");
    SetReal(g, 2, 0, 4);
    RValue result = MakeKind(KIND_UNDEFINED);
    g.GetMean(&result, 0, 0, 2, 0);
    EXPECT_EQ(result.val, 3);  // the string is skipped
    {
        ErrorCapture capture;
        // Summing across a string may raise an error, so the call runs under a capture; what
        // matters is that the result is still a real.
        capture.Run([&] { g.GetSum(&result, 0, 0, 2, 0); });
    }
    EXPECT_EQ(result.kind, KIND_REAL);
    g.GetMean(&result, -5, -5, -1, -1);
    EXPECT_EQ(result.val, 0);

    // Ties keep the first cell in scan order: the real 5 at (0,1) beats the
    // int32 5 at (1,0).
    CDS_Grid m(2, 2);
    SetReal(m, 0, 0, 1);
    SetReal(m, 0, 1, 5);
    RValue five = MakeInt32(5);
    DsGrid_SetCell(&m, 1, 0, &five);
    SetReal(m, 1, 1, -2);
    Console_SetQuiet(false);
    testing::internal::CaptureStdout();
    // The kind tells the two fives apart. The capture also shows that mixing reals and int32 draws
    // no warning.
    m.GetMax(&result, 0, 0, 1, 1);
    EXPECT_EQ(result.kind, KIND_REAL);
    EXPECT_EQ(result.val, 5);
    m.GetMin(&result, 0, 0, 1, 1);
    EXPECT_EQ(result.val, -2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // A string among numbers wins the maximum and draws the warning.
    SetText(m, 1, 1, "s");
    testing::internal::CaptureStdout();
    m.GetMax(&result, 0, 0, 1, 1);
    m.GetDiskMin(&result, 0, 0, 5);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Warning:: ds_grid_get_max called on grid with mix of strings and numerical values"),
              std::string::npos);
    EXPECT_NE(out.find("Warning:: ds_grid_get_disk_min called on grid"), std::string::npos);
    // The disk minimum above has overwritten the result, so the maximum is taken again to look at
    // the string.
    m.GetMax(&result, 0, 0, 1, 1);
    EXPECT_EQ(TextOf(result), "s");

    // With checking off the same mixed grid is searched without a warning; the flag is global and
    // goes back on right after.
    g_DsCheckingFlag = false;
    testing::internal::CaptureStdout();
    m.GetMin(&result, 0, 0, 1, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    g_DsCheckingFlag = true;

    RValue kept = MakeReal(42);
    m.GetMax(&kept, 5, 5, 9, 9);  // an empty area leaves the result alone
    EXPECT_EQ(kept.val, 42);
    Release(result);
}

TEST(DsGrid, SearchesReportTheLowestColumnFirst)
{
    CDS_Grid g(5, 5);
    SetReal(g, 3, 0, 8);
    SetReal(g, 1, 4, 8);
    RValue eight = MakeReal(8);
    RValue result = MakeKind(KIND_UNDEFINED);
    // Columns are scanned from the left, so (1,4) is found before (3,0) although its row is lower
    // down, and ValueY reports the row of that same cell.
    g.ValueX(&result, 0, 0, 4, 4, &eight);
    EXPECT_EQ(result.val, 1);
    g.ValueY(&result, 0, 0, 4, 4, &eight);
    EXPECT_EQ(result.val, 4);
    g.ValueExists(&result, 0, 0, 4, 4, &eight);
    EXPECT_EQ(result.val, 1);
    g.ValueExists(&result, 0, 0, 2, 3, &eight);
    EXPECT_EQ(result.val, 0);
    g.ValueX(&result, 0, 0, 2, 3, &eight);
    // A position search that finds nothing answers -1, while the existence search answers 0.
    EXPECT_EQ(result.val, -1);
    // A radius of 0.5 covers only the centre cell.
    g.ValueDiskX(&result, &eight, 3, 0, 0.5);
    EXPECT_EQ(result.val, 3);
    g.ValueDiskY(&result, &eight, 1, 4, 1);
    EXPECT_EQ(result.val, 4);
    g.ValueDiskExists(&result, &eight, 0, 0, 1);
    EXPECT_EQ(result.val, 0);
}

TEST(DsGrid, ResizeCopySetAll)
{
    CDS_Grid g(2, 2);
    Number(g);
    SetText(g, 1, 1, "keep?");
    // Cells keep their column and row, not their place in the array: (1,0) still holds 10, row 1
    // with its string is dropped, and the new column 2 is filled with real 0.
    g.Resize(3, 1);
    EXPECT_EQ(g.m_width, 3);
    EXPECT_EQ(g.m_height, 1);
    EXPECT_EQ(At(g, 0, 0), 0);
    EXPECT_EQ(At(g, 1, 0), 10);
    EXPECT_EQ(At(g, 2, 0), 0);
    EXPECT_EQ(g.Cell(2, 0)->kind, KIND_REAL);

    g.Copy(&g);  // a copy onto itself keeps the cells
    EXPECT_EQ(At(g, 1, 0), 10);

    RValue s = MakeString("all");
    g.SetAll(&s);
    // Three cells and the local value hold the string, and the copy below adds three more to make
    // 7.
    EXPECT_EQ(s.pRefString->refCount, 4);
    CDS_Grid c(1, 1);
    c.Copy(&g);
    EXPECT_EQ(c.m_width, 3);
    EXPECT_EQ(s.pRefString->refCount, 7);
    // Giving up all the cells releases c's three references, while the height 5 is still recorded.
    c.SetSize(0, 5);
    EXPECT_EQ(c.m_pCells, nullptr);
    EXPECT_EQ(c.m_height, 5);
    EXPECT_EQ(s.pRefString->refCount, 4);
    g.Free();
    EXPECT_EQ(s.pRefString->refCount, 1);
    Release(s);
}

TEST(DsGrid, ShuffleDrawsFourNumbersPerRound)
{
    CDS_Grid one(1, 1);
    SetReal(one, 0, 0, 3);
    Random_SetSeed(99);
    one.Shuffle();
    const uint32_t after = Random_Next();
    Random_SetSeed(99);
    // A shuffle runs 8 rounds per cell with four draws each, so one cell costs 32 draws. If the
    // count differed, the next number drawn would not match the one after the shuffle.
    for (int i = 0; i < 32; ++i) Random_Next();
    EXPECT_EQ(Random_Next(), after);
    EXPECT_EQ(At(one, 0, 0), 3);

    CDS_Grid g(4, 3);
    Number(g);
    g.Shuffle();
    std::vector<double> seen;
    for (int i = 0; i < 12; ++i) seen.push_back(g.m_pCells[i].val);
    std::sort(seen.begin(), seen.end());
    // Every number is still present exactly once, so the cells were only rearranged.
    EXPECT_EQ(seen, (std::vector<double>{0, 1, 2, 10, 11, 12, 20, 21, 22, 30, 31, 32}));
}

// The rounds are drawn in batches and swapped a batch at a time: the cells
// end exactly where the rounds one by one put them, whatever their kinds
// (values that swap as bytes and values that go through copies alike), with
// every count as it was and four draws a round.
TEST(DsGrid, ShuffleMovesCellsExactlyAsItsRoundsOneByOne)
{
    const int32_t w = 37, h = 23;
    CDS_Grid g(w, h);
    RValue text = MakeString("shared");
    RValue array = MakeArrayChain(1);
    std::vector<int32_t> where(size_t(w * h));  // the cell each value started in
    for (int32_t i = 0; i < w * h; ++i) {
        RValue* c = &g.m_pCells[i];
        switch (i % 5) {
        case 0: ValueAssign(c, &text); break;
        case 1: ValueAssign(c, &array); break;
        case 2: *c = MakeKind(KIND_UNDEFINED); break;
        default: *c = MakeReal(i); break;
        }
        // The starting index goes above the low 8 bits of the flags and travels with the value, so
        // cells sharing one string can still be told apart.
        c->flags = uint32_t(i) << 8;  // tells every cell apart
        where[size_t(i)] = i;
    }
    // Taken after filling, when each fifth of the cells has added its references; the shuffle may
    // move them but not change the counts.
    const int32_t textCount = text.pRefString->refCount;
    const int32_t arrayCount = array.pArray->refCount;
    Random_SetSeed(7);
    g.Shuffle();
    const uint32_t after = Random_Next();

    Random_SetSeed(7);
    for (int64_t round = 0; round < 8 * int64_t(w) * h; ++round) {
        // The draws must come in the order x1, x2, y1, y2, since another order would hand the same
        // random numbers to different coordinates.
        const int32_t x1 = int32_t(Random_NextInt(w)), x2 = int32_t(Random_NextInt(w));
        const int32_t y1 = int32_t(Random_NextInt(h)), y2 = int32_t(Random_NextInt(h));
        std::swap(where[size_t(x1 + y1 * w)], where[size_t(x2 + y2 * w)]);
    }
    // The replay has made 8 * 37 * 23 = 6808 rounds, and the generator must now stand where the
    // shuffle left it.
    EXPECT_EQ(Random_Next(), after);
    int32_t wrong = 0;
    for (int32_t i = 0; i < w * h; ++i) {
        const RValue& c = g.m_pCells[i];
        const int32_t from = where[size_t(i)];
        const uint32_t kinds[] = {KIND_STRING, KIND_ARRAY, KIND_UNDEFINED, KIND_REAL, KIND_REAL};
        // The starting index recovered from the flags also gives the expected kind through its
        // remainder by 5, so a value whose flags and content were parted is counted too.
        if (int32_t(c.flags >> 8) != from || (c.kind & KIND_MASK) != kinds[from % 5]) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(text.pRefString->refCount, textCount);
    EXPECT_EQ(array.pArray->refCount, arrayCount);
    g.Free();
    Release(text);
    Release(array);
}

// A grid far larger than the shuffle's batch of rounds moves its cells to
// the same places as its rounds one by one.
TEST(DsGrid, ShuffleOfALargeGridMatchesItsRoundsOneByOne)
{
    const int32_t w = 300, h = 200;
    CDS_Grid g(w, h);
    std::vector<RValue> byRounds(size_t(w) * h);
    // Each cell holds its own index as a real, which owns no reference, so plain swaps of whole
    // values are enough in the replay.
    for (int32_t i = 0; i < w * h; ++i) g.m_pCells[i] = byRounds[size_t(i)] = MakeReal(i);
    Random_SetSeed(3);
    for (int64_t round = 0; round < 8 * int64_t(w) * h; ++round) {
        const int32_t x1 = int32_t(Random_NextInt(w)), x2 = int32_t(Random_NextInt(w));
        const int32_t y1 = int32_t(Random_NextInt(h)), y2 = int32_t(Random_NextInt(h));
        std::swap(byRounds[size_t(x1 + y1 * w)], byRounds[size_t(x2 + y2 * w)]);
    }
    Random_SetSeed(3);
    g.Shuffle();
    int32_t wrong = 0;
    for (int32_t i = 0; i < w * h; ++i) wrong += g.m_pCells[i].val != byRounds[size_t(i)].val;
    EXPECT_EQ(wrong, 0);
}

TEST(DsGrid, SortRowsByOneColumn)
{
    CDS_Grid g(2, 4);
    const double keys[] = {3, 1, 4, 2};
    for (int y = 0; y < 4; ++y) {
        SetReal(g, 0, y, keys[y]);
        SetReal(g, 1, y, y);  // where the row came from
    }
    // The first argument is the key column; 1 sorts upwards and -1 downwards. Keys 3, 1, 4, 2
    // bring the rows into the order 1, 3, 0, 2, so column 1 starts with 1 and ends with 2, showing
    // that whole rows move.
    g.SortRows(0, 1);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(At(g, 0, y), y + 1);
    EXPECT_EQ(At(g, 1, 0), 1);
    EXPECT_EQ(At(g, 1, 3), 2);
    g.SortRows(0, -1);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(At(g, 0, y), 4 - y);
    g.SortRows(2, 1);  // no such column
    EXPECT_EQ(At(g, 0, 0), 4);

    // Mixed kinds and values within the precision never upset the sort.
    CDS_Grid mixed(1, 64);
    for (int y = 0; y < 64; ++y) {
        if (y % 3 == 0)
            SetText(mixed, 0, y, "t");
        else
            SetReal(mixed, 0, y, (y % 5) * 1e-9);
    }
    mixed.SortRows(0, 1);
    int strings = 0;
    for (int y = 0; y < 64; ++y) strings += mixed.Cell(0, y)->kind == KIND_STRING;
    // Rows 0, 3, up to 63 make 22 strings. Only their number is checked, as the order among such
    // mixed values is not fixed here.
    EXPECT_EQ(strings, 22);
}
