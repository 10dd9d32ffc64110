/*
 * Checks the global function table after the ds builtins are registered: the block of consecutive
 * ids they occupy, their argument counts, and the swap of the grid accessors between checked and
 * unchecked routines. Ids are looked up by name through IdOf and then used as indices into
 * the_functions. The access mode is global, so the test that changes it also sets it back.
 */
#include <cstring>

#include "ds_builtin_support.h"
#include "value/ds/ds_grid.h"

namespace {

// Registers the builtins first, so a test can run alone or in any order. An unknown name fails the
// test without stopping it.
int IdOf(const char* name)
{
    EnsureDsBuiltins();
    int id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    return id;
}

}  // namespace

TEST(DsBuiltinRegistry, RegistersTheHundredAndThirtyNamesInTheirOrder)
{
    // Offsets are counted from the first ds name, so the test does not depend on how many
    // functions were registered earlier.
    const int base = IdOf("ds_set_precision");
    // Each family follows the one before it, in its own table order.
    const struct {
        const char* name;
        int offset;
        // -1 stands for a variable count, as for ds_stack_push, which takes an index and then any
        // number of values.
        int argc;
    } cases[] = {
        {"ds_set_precision", 0, 1},
        {"ds_exists", 1, 2},
        {"ds_stack_create", 2, 0},
        {"ds_stack_push", 8, -1},
        {"ds_stack_read", 12, 2},
        {"ds_queue_create", 13, 0},
        {"ds_queue_read", 24, 2},
        {"ds_list_create", 25, 0},
        {"ds_list_mark_as_map", 38, 2},
        {"ds_list_set_pre", 45, 3},
        {"ds_map_create", 46, 0},
        {"ds_map_add_list", 56, 3},
        {"ds_map_secure_save_buffer", 73, 2},
        {"ds_priority_create", 74, 0},
        {"ds_priority_read", 89, 2},
        {"ds_grid_create", 90, 2},
        {"ds_grid_set", 97, 4},
        {"ds_grid_set_grid_region", 108, 8},
        {"ds_grid_get", 111, 3},
        {"ds_grid_sort", 129, 3},
    };
    // The first and last names of a family pin its size: maps run from offset 46 to 73, so they
    // take 28 ids and the priority queues start at 74.
    for (const auto& c : cases) {
        EXPECT_EQ(IdOf(c.name), base + c.offset) << c.name;
        EXPECT_EQ(Function_GetArgCount(base + c.offset), c.argc) << c.name;
    }
    // 130 entries, every one a ds_* name with flag 1.
    ASSERT_GE(the_numb, base + 130);
    for (int i = base; i < base + 130; ++i) {
        EXPECT_EQ(strncmp(the_functions[i].name, "ds_", 3), 0) << the_functions[i].name;
        EXPECT_EQ(the_functions[i].flag, 1) << the_functions[i].name;
        EXPECT_NE(the_functions[i].routine, nullptr) << the_functions[i].name;
    }
    // If an entry follows the block it must not be a ds name, which would make a 131st. The test
    // on the_numb keeps the read inside the table.
    if (the_numb > base + 130) {
        EXPECT_NE(strncmp(the_functions[base + 130].name, "ds_", 3), 0);
    }
}

TEST(DsBuiltinRegistry, ReleaseModeSwapsTheGridAccessorsUnderTheSameIds)
{
    const int setId = IdOf("ds_grid_set");
    const int getId = IdOf("ds_grid_get");
    // Kept to prove later that switching back restores the very same routines.
    const BuiltinRoutine checkedSet = the_functions[setId].routine;
    const BuiltinRoutine checkedGet = the_functions[getId].routine;
    const int32_t g = CallDsIndex("ds_grid_create", {MakeReal(2), MakeReal(2)});

    SetDsGridAccessMode(false);
    // IdOf runs the registration again, which must neither give the name a new id nor undo the
    // swap checked next.
    EXPECT_EQ(IdOf("ds_grid_set"), setId);
    EXPECT_EQ(the_functions[setId].routine, &DsGridSetUnchecked);
    EXPECT_EQ(the_functions[getId].routine, &DsGridGetUnchecked);
    {
        // The console and the error report are separate channels, and both must stay empty. The
        // block ends this capture before another one is opened below.
        ErrorConsoleCapture console;
        ErrorCapture errors;
        // A valid write still stores; invalid ones are ignored in silence.
        EXPECT_EQ(errors.Run([&] {
            RValue r = CallDs("ds_grid_set", {MakeReal(g), MakeReal(1), MakeReal(1), MakeReal(7)});
            Release(r);
        }), "");
        EXPECT_EQ(errors.Run([&] {
            // The grid is 2 by 2, so valid positions are 0 and 1. These calls try x = 2, then -1
            // with 5, then an index with no grid.
            RValue r = CallDs("ds_grid_set", {MakeReal(g), MakeReal(2), MakeReal(0), MakeReal(9)});
            Release(r);
            r = CallDs("ds_grid_set", {MakeReal(g), MakeReal(-1), MakeReal(5), MakeReal(9)});
            Release(r);
            r = CallDs("ds_grid_set", {MakeReal(9999), MakeReal(0), MakeReal(0), MakeReal(9)});
            Release(r);
            r = CallDs("ds_grid_get", {MakeReal(g), MakeReal(0), MakeReal(2)});
            EXPECT_EQ(r.kind, uint32_t(KIND_UNDEFINED));
        }), "");
        EXPECT_EQ(CallDsReal("ds_grid_get", {MakeReal(g), MakeReal(1), MakeReal(1)}), 7.0);
        // The sum over the whole grid is 7, so none of the refused writes of 9 landed in some
        // other cell.
        EXPECT_EQ(CallDsReal("ds_grid_get_sum", {MakeReal(g), MakeReal(0), MakeReal(0), MakeReal(1), MakeReal(1)}), 7.0);
        EXPECT_EQ(console.Text(), "");
    }

    SetDsGridAccessMode(true);
    EXPECT_EQ(the_functions[setId].routine, checkedSet);
    EXPECT_EQ(the_functions[getId].routine, checkedGet);
    ErrorConsoleCapture console;
    // The same write that was ignored above is now described on the console.
    RValue r = CallDs("ds_grid_set", {MakeReal(g), MakeReal(2), MakeReal(0), MakeReal(9)});
    EXPECT_EQ(console.Text(), "Grid " + std::to_string(g) + ", index out of bounds writing [2,0] - size is [2,2]\n");
    Release(r);
    CallDs("ds_grid_destroy", {MakeReal(g)});
}
