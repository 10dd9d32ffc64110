/*
 * Runs the priority queue and grid built-ins through their registered routines, the way script
 * calls reach them, and checks results, console lines and error reports. Each test creates
 * structures, keeps the returned indexes, passes them back as real arguments and destroys them at
 * the end. Values handed back as strings sit in a small owner that releases them at scope exit.
 * Out-of-bounds lines depend on the grid access mode, a global switch, so the tests that compare
 * those lines set it to checked first.
 */
#include <cmath>

#include "ds_builtin_support.h"
#include "value/ds/ds_grid.h"

namespace {

// Releases its value when the scope ends, including when a failed assertion leaves the test early.
// Copying is deleted because two owners of one string would release the same reference twice.
struct Owned {
    RValue v;
    explicit Owned(RValue value) : v(value) {}
    ~Owned() { Release(v); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
};

}  // namespace

TEST(DsBuiltinPriority, MinAndMaxFindAndDelete)
{
    const int32_t p = CallDsIndex("ds_priority_create");
    Owned a(MakeString("a"));
    Owned b(MakeString("b"));
    CallDsVoid("ds_priority_add", {R(p), a.v, R(5)});
    CallDsVoid("ds_priority_add", {R(p), b.v, R(1)});
    {
        Owned min(CallDs("ds_priority_find_min", {R(p)}));
        EXPECT_EQ(TextOf(min.v), "b");
        Owned max(CallDs("ds_priority_delete_max", {R(p)}));
        EXPECT_EQ(TextOf(max.v), "a");
    }
    // "a" had the higher priority, 5, and was taken out by the delete; the find before it removed
    // nothing, so "b" is still queued.
    EXPECT_EQ(CallDsReal("ds_priority_size", {R(p)}), 1.0);
    {
        Owned min(CallDs("ds_priority_delete_min", {R(p)}));
        EXPECT_EQ(TextOf(min.v), "b");
    }
    EXPECT_EQ(CallDsReal("ds_priority_empty", {R(p)}), 1.0);
    // On an empty queue the two families differ: a delete form gives the real 0, a find form gives
    // undefined.
    EXPECT_EQ(CallDsReal("ds_priority_delete_min", {R(p)}), 0.0);
    Owned none(CallDs("ds_priority_find_min", {R(p)}));
    EXPECT_EQ(none.v.kind, uint32_t(KIND_UNDEFINED));

    // A string prepared in the result is released by the delete forms.
    RValue result = MakeString("prepared");
    RValue arg = R(p);
    // Called directly because the result must already hold a string on entry. The queue is empty
    // here, so this also shows the old string being replaced when there is nothing to delete.
    DsRoutine("ds_priority_delete_max")(result, nullptr, nullptr, 1, &arg);
    EXPECT_EQ(result.kind, uint32_t(KIND_REAL));

    CallDsVoid("ds_priority_add", {R(p), R(10), R(3)});
    CallDsVoid("ds_priority_change_priority", {R(p), R(10), R(8)});
    EXPECT_EQ(CallDsReal("ds_priority_find_priority", {R(p), R(10)}), 8.0);
    // 11 was never added. The answer is undefined and not 0, since 0 would be a legitimate
    // priority.
    Owned absent(CallDs("ds_priority_find_priority", {R(p), R(11)}));
    EXPECT_EQ(absent.v.kind, uint32_t(KIND_UNDEFINED));
    CallDsVoid("ds_priority_delete_value", {R(p), R(10)});
    EXPECT_EQ(CallDsReal("ds_priority_size", {R(p)}), 0.0);

    EXPECT_EQ(DsReport("ds_priority_destroy", {R(p)}), "");
    // The first destroy gave the index up, so a second one reports a missing structure.
    EXPECT_EQ(DsReport("ds_priority_destroy", {R(p)}), kDsMissing);
}

TEST(DsBuiltinPriority, WriteReadAndTheBooleanLegacyFlag)
{
    const int32_t p = CallDsIndex("ds_priority_create");
    CallDsVoid("ds_priority_add", {R(p), R(1), R(2)});
    Owned text(CallDs("ds_priority_write", {R(p)}));
    const int32_t q = CallDsIndex("ds_priority_create");
    CallDsVoid("ds_priority_read", {R(q), text.v});
    // The single entry has value 1 and priority 2; getting 1 back shows that the find returns the
    // value, not the priority.
    EXPECT_EQ(CallDsReal("ds_priority_find_max", {R(q)}), 1.0);
    // 0.7 is true as a boolean: the current text read in the legacy layout
    // does not give the same queue back.
    const int32_t legacy = CallDsIndex("ds_priority_create");
    CallDsVoid("ds_priority_read", {R(legacy), text.v, R(0.7)});
    EXPECT_NE(CallDsReal("ds_priority_size", {R(legacy)}), 1.0);
    for (int32_t i : {p, q, legacy}) CallDsVoid("ds_priority_destroy", {R(i)});
}

TEST(DsBuiltinGrid, CheckedAccessReportsOutOfBoundsCellsOnTheConsole)
{
    SetDsGridAccessMode(true);
    const int32_t g = CallDsIndex("ds_grid_create", {R(3), R(2)});
    const std::string size = " - size is [3,2]\n";
    const std::string grid = "Grid " + std::to_string(g) + ", index out of bounds ";
    {
        ErrorConsoleCapture console;
        // Width 3 makes 0 to 2 the valid columns, so 3 is the first one outside.
        CallDsVoid("ds_grid_set", {R(g), R(3), R(0), R(1)});
        EXPECT_EQ(console.Text(), grid + "writing [3,0]" + size);
    }
    {
        ErrorConsoleCapture console;
        Owned got(CallDs("ds_grid_get", {R(g), R(-1), R(0)}));
        EXPECT_EQ(got.v.kind, uint32_t(KIND_UNDEFINED));
        EXPECT_EQ(console.Text(), grid + "reading [-1,0]" + size);
    }
    {
        ErrorConsoleCapture console;
        // An add reads the cell before storing, yet out of bounds it is reported once, as a write.
        CallDsVoid("ds_grid_add", {R(g), R(0), R(2), R(1)});
        EXPECT_EQ(console.Text(), grid + "writing [0,2]" + size);
    }
    // Pre and post forms write their result only when the value was stored.
    CallDsVoid("ds_grid_set", {R(g), R(1), R(1), R(4)});
    // The post form returns the value held before the store (4, while 5 goes in); the pre form
    // returns the value just stored (6).
    EXPECT_EQ(CallDsReal("ds_grid_set_post", {R(g), R(1), R(1), R(5)}), 4.0);
    EXPECT_EQ(CallDsReal("ds_grid_set_pre", {R(g), R(1), R(1), R(6)}), 6.0);
    {
        ErrorConsoleCapture console;
        EXPECT_EQ(CallDsReal("ds_grid_set_post", {R(g), R(5), R(5), R(7)}), 0.0);
    }
    CallDsVoid("ds_grid_add", {R(g), R(1), R(1), R(2)});
    CallDsVoid("ds_grid_multiply", {R(g), R(1), R(1), R(10)});
    // The cell was left at 6 by the pre form: (6 + 2) * 10 = 80.
    EXPECT_EQ(CallDsReal("ds_grid_get", {R(g), R(1), R(1)}), 80.0);

    EXPECT_EQ(DsReport("ds_grid_width", {R(-1)}), kDsMissing);
    {
        ErrorCapture errors;
        RValue width = MakeString("prepared");
        RValue arg = R(-1);
        errors.Run([&] { DsRoutine("ds_grid_width")(width, nullptr, nullptr, 1, &arg); });
        EXPECT_EQ(width.kind, uint32_t(KIND_REAL));  // the 0 written before the check
        EXPECT_EQ(width.val, 0.0);
    }
    EXPECT_EQ(DsReport("ds_grid_set", {R(-1), R(0), R(0), R(0)}), kDsMissing);
    EXPECT_EQ(CallDsReal("ds_grid_width", {R(g)}), 3.0);
    EXPECT_EQ(CallDsReal("ds_grid_height", {R(g)}), 2.0);
    CallDsVoid("ds_grid_destroy", {R(g)});
    EXPECT_EQ(DsReport("ds_grid_destroy", {R(g)}), kDsMissing);
}

// Indexes and positions convert as the integer argument getter does:
// truncated toward zero, wrapped to 32 bits past its range, NaN as 0.
TEST(DsBuiltinGrid, PositionsConvertAsTheIntegerGetterDoes)
{
    SetDsGridAccessMode(true);
    const int32_t g = CallDsIndex("ds_grid_create", {R(3), R(1)});
    // Each column holds 10 plus its own x, so the value read tells which column the position
    // converted to.
    for (int x = 0; x < 3; ++x) CallDsVoid("ds_grid_set", {R(g), R(x), R(0), R(10 + x)});
    struct Case {
        const char* name;
        RValue x;
        double cell;          // the value read, or
        const char* outside;  // the position in the out-of-bounds line
    };
    // 4294967297 is 2^32 + 1 and wraps to 1, reading 11. 2147483648 is 2^31 and wraps to the
    // lowest 32-bit integer, while -2147483648.5 reaches the same number by truncation alone,
    // without wrapping.
    const Case cases[] = {
        {"fraction", R(1.9), 11, nullptr},
        {"negative fraction", R(-0.5), 10, nullptr},
        {"NaN", R(std::nan("")), 10, nullptr},
        {"int32", MakeInt32(2), 12, nullptr},
        {"past 2^32", R(4294967297.0), 11, nullptr},
        {"just past the top", R(2147483648.0), 0, "[-2147483648,0]"},
        {"the bottom, fraction", R(-2147483648.5), 0, "[-2147483648,0]"},
        {"just inside the top", R(2147483647.5), 0, "[2147483647,0]"},
        {"one past the side", R(3.5), 0, "[3,0]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorConsoleCapture console;
        const double index = g + 0.75;  // the index converts the same way
        Owned got(CallDs("ds_grid_get", {R(index), c.x, R(0)}));
        if (c.outside == nullptr) {
            EXPECT_EQ(got.v.val, c.cell);
            EXPECT_EQ(console.Text(), "");
        } else {
            EXPECT_EQ(console.Text(),
                      "Grid " + std::to_string(g) + ", index out of bounds reading " + c.outside + " - size is [3,1]\n");
        }
    }
    CallDsVoid("ds_grid_destroy", {R(g)});
}

TEST(DsBuiltinGrid, RegionsDisksQueriesAndSearches)
{
    const int32_t g = CallDsIndex("ds_grid_create", {R(4), R(4)});
    CallDsVoid("ds_grid_clear", {R(g), R(1)});
    CallDsVoid("ds_grid_add_region", {R(g), R(0), R(0), R(1), R(1), R(1)});
    CallDsVoid("ds_grid_multiply_region", {R(g), R(0), R(0), R(0), R(0), R(5)});
    // Region corners are inclusive. The add turns a 2 x 2 block of ones into twos, then the
    // multiply makes (0,0) 10, leaving one 10, three 2s and twelve 1s: 28 in all.
    EXPECT_EQ(CallDsReal("ds_grid_get_sum", {R(g), R(0), R(0), R(3), R(3)}), 10.0 + 3 * 2 + 12);
    EXPECT_EQ(CallDsReal("ds_grid_get_max", {R(g), R(0), R(0), R(3), R(3)}), 10.0);
    EXPECT_EQ(CallDsReal("ds_grid_get_min", {R(g), R(0), R(0), R(3), R(3)}), 1.0);
    EXPECT_EQ(CallDsReal("ds_grid_get_mean", {R(g), R(0), R(0), R(1), R(1)}), (10.0 + 6) / 4);
    EXPECT_EQ(CallDsReal("ds_grid_value_exists", {R(g), R(0), R(0), R(3), R(3), R(2)}), 1.0);
    EXPECT_EQ(CallDsReal("ds_grid_value_x", {R(g), R(0), R(0), R(3), R(3), R(10)}), 0.0);
    // Twos lie at (0,1), (1,0) and (1,1). A y of 1 means column 0 is searched down its length
    // before column 1; a row-by-row search would meet (1,0) first and give 0.
    EXPECT_EQ(CallDsReal("ds_grid_value_y", {R(g), R(0), R(0), R(3), R(3), R(2)}), 1.0);

    CallDsVoid("ds_grid_set_disk", {R(g), R(3), R(3), R(0), R(7)});
    EXPECT_EQ(CallDsReal("ds_grid_get", {R(g), R(3), R(3)}), 7.0);
    EXPECT_EQ(CallDsReal("ds_grid_get_disk_max", {R(g), R(3), R(3), R(1)}), 7.0);
    // A radius below 1 covers just the centre cell, so the neighbouring ones are not summed.
    EXPECT_EQ(CallDsReal("ds_grid_get_disk_sum", {R(g), R(3), R(3), R(0.5)}), 7.0);
    EXPECT_EQ(CallDsReal("ds_grid_value_disk_exists", {R(g), R(3), R(3), R(1), R(7)}), 1.0);
    EXPECT_EQ(CallDsReal("ds_grid_value_disk_x", {R(g), R(3), R(3), R(1), R(7)}), 3.0);
    CallDsVoid("ds_grid_add_disk", {R(g), R(3), R(3), R(0), R(1)});
    CallDsVoid("ds_grid_multiply_disk", {R(g), R(3), R(3), R(0), R(2)});
    // (7 + 1) * 2 = 16, again on the centre cell alone because the radius is 0.
    EXPECT_EQ(CallDsReal("ds_grid_get", {R(g), R(3), R(3)}), 16.0);

    // Grid-from-grid: destination checked first, then the source.
    const int32_t h = CallDsIndex("ds_grid_create", {R(2), R(2)});
    CallDsVoid("ds_grid_set_grid_region", {R(h), R(g), R(0), R(0), R(1), R(1), R(0), R(0)});
    EXPECT_EQ(CallDsReal("ds_grid_get", {R(h), R(0), R(0)}), 10.0);
    CallDsVoid("ds_grid_add_grid_region", {R(h), R(g), R(0), R(0), R(0), R(0), R(1), R(1)});
    CallDsVoid("ds_grid_multiply_grid_region", {R(h), R(g), R(1), R(0), R(1), R(0), R(1), R(1)});
    // The set copied 2 into (1,1), the add brought in the source's (0,0), 10, and the multiply
    // used the source's (1,0), 2, which gives 24.
    EXPECT_EQ(CallDsReal("ds_grid_get", {R(h), R(1), R(1)}), (2.0 + 10) * 2);
    EXPECT_EQ(DsReport("ds_grid_set_grid_region", {R(h), R(-1), R(0), R(0), R(1), R(1), R(0), R(0)}), kDsMissing);

    // Copy takes the source's size; resize keeps what fits.
    CallDsVoid("ds_grid_copy", {R(h), R(g)});
    EXPECT_EQ(CallDsReal("ds_grid_width", {R(h)}), 4.0);
    CallDsVoid("ds_grid_resize", {R(h), R(1), R(1)});
    EXPECT_EQ(CallDsReal("ds_grid_get", {R(h), R(0), R(0)}), 10.0);
    CallDsVoid("ds_grid_destroy", {R(g)});
    CallDsVoid("ds_grid_destroy", {R(h)});
}

TEST(DsBuiltinGrid, SortShuffleWriteAndReadWithTheIntegerLegacyFlag)
{
    const int32_t g = CallDsIndex("ds_grid_create", {R(2), R(3)});
    for (int y = 0; y < 3; ++y) {
        CallDsVoid("ds_grid_set", {R(g), R(0), R(y), R(y)});
        CallDsVoid("ds_grid_set", {R(g), R(1), R(y), R(10 * y)});
    }
    CallDsVoid("ds_grid_sort", {R(g), R(0), MakeBool(false)});
    EXPECT_EQ(CallDsReal("ds_grid_get", {R(g), R(0), R(0)}), 2.0);
    // Sorting on column 0 in descending order moves whole rows: the 20 that stood beside the 2
    // comes up with it.
    EXPECT_EQ(CallDsReal("ds_grid_get", {R(g), R(1), R(0)}), 20.0);
    CallDsVoid("ds_grid_shuffle", {R(g)});
    // A shuffle leaves the order unknown, so only the total can be checked: 0 + 1 + 2 + 0 + 10 +
    // 20 = 33.
    EXPECT_EQ(CallDsReal("ds_grid_get_sum", {R(g), R(0), R(0), R(1), R(2)}), 33.0);

    Owned text(CallDs("ds_grid_write", {R(g)}));
    const int32_t h = CallDsIndex("ds_grid_create", {R(1), R(1)});
    // 0.7 is 0 as an integer: the text is read in the current layout.
    CallDsVoid("ds_grid_read", {R(h), text.v, R(0.7)});
    // The target started as 1 x 1, so a height of 3 shows that reading takes the size from the
    // text too.
    EXPECT_EQ(CallDsReal("ds_grid_height", {R(h)}), 3.0);
    EXPECT_EQ(CallDsReal("ds_grid_get_sum", {R(h), R(0), R(0), R(1), R(2)}), 33.0);
    // Damaged texts leave the grid as it was.
    for (const char* bad : {"5A020000FFFFFF7FFFFFFF7F", "5A02", "xyz"}) {
        Owned b(MakeString(bad));
        CallDsVoid("ds_grid_read", {R(h), b.v});
        EXPECT_EQ(CallDsReal("ds_grid_height", {R(h)}), 3.0) << bad;
    }
    CallDsVoid("ds_grid_destroy", {R(g)});
    CallDsVoid("ds_grid_destroy", {R(h)});
}
