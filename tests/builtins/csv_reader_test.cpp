/*
 * Loads CSV text and files into ds_grids and compares the cells, covering line ends, quoting,
 * ragged rows, file lookup, size limits and running time. Most text cases go through Load, which
 * builds a grid, copies its cells into plain rows and destroys the grid again. The file tests
 * write into the save or game folder and then load by name. Failure is -1 in place of a grid
 * index, so an index is checked before the grid behind it is used.
 */
#include <chrono>
#include <string>
#include <vector>

#include "builtins/file/csv_reader.h"
#include "file_test_support.h"
#include "value/ds/ds_grid.h"
#include "value/ds/ds_pool.h"

namespace {

class CsvReader : public FileBuiltinTest {
protected:
    // The grid as rows of cells: strings as they are, anything else as "#".
    static std::vector<std::vector<std::string>> Cells(int32_t index)
    {
        std::vector<std::vector<std::string>> rows;
        CDS_Grid* grid = DsGridGet(index);
        // An index without a grid gives no rows at all, which differs from a grid with empty rows.
        if (!grid) return rows;
        for (int32_t y = 0; y < grid->m_height; ++y) {
            std::vector<std::string> row;
            for (int32_t x = 0; x < grid->m_width; ++x) {
                const RValue* cell = grid->Cell(x, y);
                // The "#" keeps a cell that no field reached apart from a field that was read as
                // an empty string.
                row.push_back(RValue_Kind(*cell) == KIND_STRING ? TextOf(*cell) : "#");
            }
            rows.push_back(row);
        }
        return rows;
    }

    static std::vector<std::vector<std::string>> Load(const std::string& text)
    {
        // The length is passed separately, so a zero byte inside the text does not shorten it.
        const int32_t index = LoadCSVTextToGrid(text.data(), static_cast<int32_t>(text.size()));
        std::vector<std::vector<std::string>> rows = Cells(index);
        // The cells are already copied, so the grid can go. The check keeps a failed load's -1
        // away from the pool.
        if (index >= 0) DsPoolDestroy(DS_TYPE_GRID, index);
        return rows;
    }
};

using Rows = std::vector<std::vector<std::string>>;

}  // namespace

TEST_F(CsvReader, LinesBecomeRowsAndFieldsColumns)
{
    // The first line sets the number of columns: after "a,,b" the row "1,2,3,4,5" is cut to three
    // and "x" is filled up with "#". Text behind the last line end is dropped, so "a,b\nc,d" gives
    // one row. A zero byte ends its field but not the line: "a\0b,c" reads as "a" and "c".
    const struct {
        std::string text;
        Rows rows;
    } cases[] = {
        {"a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}},
        {"a,b\nc,d", {{"a", "b"}}},
        {"a,,b\n1,2,3,4,5\nx\n", {{"a", "", "b"}, {"1", "2", "3"}, {"x", "#", "#"}}},
        {"\"a,b\",c\n", {{"a,b", "c"}}},
        {"\"a\"\"b\",c\n", {{"a\"b", "c"}}},
        {"ab\"c\"d,e\n", {{"abc\"d", "e"}}},
        {"a\r\nb\r\n", {{"a"}, {"b"}}},
        {"a\rb\r", {{"a"}, {"b"}}},
        {"12,3.5\n", {{"12", "3.5"}}},
        {"a,b\n\nc,d\n", {{"a", "b"}, {"#", "#"}, {"c", "d"}}},
        {"\"x\",\"\"\n", {{"x", ""}}},
        {std::string("a\0b,c\n", 6), {{"a", "c"}}},
        // plain fields, then quote rules from the first quote mark on (a lone
        // mark inside a field still pairs with the next field's)
        {"a,b,\"c,d\",e\n", {{"a", "b", "c,d", "e"}}},
        {"a,x\"y,z\"w,v\n", {{"a", "xy", "z\"w", "v"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(Load(c.text), c.rows) << c.text;
}

TEST_F(CsvReader, NothingToReadGivesMinusOne)
{
    // A single line without a line end counts as no row, whatever it holds.
    for (const std::string& text : {std::string(""), std::string("no line end"), std::string("a,b,c")}) {
        EXPECT_EQ(LoadCSVTextToGrid(text.data(), static_cast<int32_t>(text.size())), -1) << text;
    }
    EXPECT_EQ(LoadCSVToGrid("missing.csv"), -1);
    Put(save + "empty.csv", "");
    EXPECT_EQ(LoadCSVToGrid("empty.csv"), -1);
}

TEST_F(CsvReader, LoadCsvReadsTheSaveAreaThenTheBundle)
{
    // The bundled file's name is in lower case while the call uses capitals, so the lookup must
    // bridge the difference.
    Put(game + "tables/items.csv", "sword,10\nshield,20\n");
    const double bundled = Real("load_csv", {S("Tables/Items.csv")});
    ASSERT_GE(bundled, 0);
    EXPECT_EQ(Cells(static_cast<int32_t>(bundled)), (Rows{{"sword", "10"}, {"shield", "20"}}));
    DsPoolDestroy(DS_TYPE_GRID, static_cast<int32_t>(bundled));

    // The bundled file is still there, so reading "bow" shows that the save area wins.
    Put(save + "Tables/Items.csv", "bow,5\n");
    const double saved = Real("load_csv", {S("Tables/Items.csv")});
    ASSERT_GE(saved, 0);
    EXPECT_EQ(Cells(static_cast<int32_t>(saved)), (Rows{{"bow", "5"}}));
    DsPoolDestroy(DS_TYPE_GRID, static_cast<int32_t>(saved));

    EXPECT_EQ(Real("load_csv", {S("missing.csv")}), -1);
    // A missing file is an ordinary result and reports no error.
    EXPECT_EQ(TakeErrors(), "");
    // A folder that bears the requested name is not taken for a file.
    std::filesystem::create_directories(save + "folder.csv");
    EXPECT_EQ(Real("load_csv", {S("folder.csv")}), -1);
}

TEST_F(CsvReader, LoadCsvWantsAFileName)
{
    // A number is not converted to a name: the call gives -1 and reports once.
    EXPECT_EQ(Real("load_csv", {R(3)}), -1);
    EXPECT_EQ(Count(TakeErrors(), "load_csv - parameter should be a filename"), 1);
}

TEST_F(CsvReader, AGridOutOfAllProportionToTheTextIsRefused)
{
    // 40000 columns by 40000 rows from 80 kilobytes would be 25 gigabytes.
    const std::string hostile = std::string(39999, ',') + std::string(40000, '\n');
    EXPECT_EQ(LoadCSVTextToGrid(hostile.data(), static_cast<int32_t>(hostile.size())), -1);

    // A wide header over short rows stays within the floor and loads.
    const std::string wide = std::string(999, ',') + "\n" + std::string(2000, '\n');
    const int32_t index = LoadCSVTextToGrid(wide.data(), static_cast<int32_t>(wide.size()));
    ASSERT_GE(index, 0);
    EXPECT_EQ(DsGridGet(index)->m_width, 1000);
    EXPECT_EQ(DsGridGet(index)->m_height, 2001);
    DsPoolDestroy(DS_TYPE_GRID, index);
}

// Lines ended by carriage returns alone (old Mac text) are found in one pass:
// 3 megabytes of them once took minutes, the rest of the text searched again
// for a line feed at every line.
TEST_F(CsvReader, ManyCarriageReturnLinesLoadInOnePass)
{
    std::string text;
    for (int i = 0; i < 1000000; ++i) text += "a,b\r";
    const auto start = std::chrono::steady_clock::now();
    const int32_t index = LoadCSVTextToGrid(text.data(), static_cast<int32_t>(text.size()));
    // The clock stops right after the load, so the checks and the destroy do not count towards the
    // limit.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_GE(index, 0);
    EXPECT_EQ(DsGridGet(index)->m_width, 2);
    EXPECT_EQ(DsGridGet(index)->m_height, 1000000);
    // The last cell of the last row shows that the text was read through to its end.
    EXPECT_EQ(TextOf(*DsGridGet(index)->Cell(1, 999999)), "b");
    DsPoolDestroy(DS_TYPE_GRID, index);
    EXPECT_LT(elapsed, std::chrono::seconds(20)) << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}
