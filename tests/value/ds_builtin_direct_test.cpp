// The short forms of the ds_* built-ins that loops call: where they answer,
// they must leave exactly what the routine leaves; everywhere else they must
// change nothing and leave the call (and its reports) to the routine.
#include <cstring>
#include <string>

#include "ds_builtin_support.h"
#include "value/ds/ds_grid.h"
#include "value/ds/ds_pool.h"
#include "value/ds/ds_stack.h"
#include "value/rvalue_array.h"
#include "value/rvalue_convert.h"

namespace {

const SFunctionEntry& EntryOf(const char* name)
{
    EnsureDsBuiltins();
    int id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    return the_functions[id];
}

struct DirectOutcome {
    bool answered;
    RValue result;  // the last entry when answered (undefined otherwise)
};

// Calls the short form on the argument entries, laid out as on the VM stack
// at `skew` bytes past 8-byte alignment, and sees the error console stay
// silent. Answered, the arguments are the short form's; otherwise they are
// released here, unchanged.
DirectOutcome CallDirectOn(const char* name, const std::vector<RValue>& args, size_t skew = 0)
{
    const BuiltinDirect direct = EntryOf(name).direct;
    EXPECT_NE(direct, nullptr) << name;
    alignas(16) uint8_t block[16 * 8 + 8];
    uint8_t* const at = block + skew;
    EXPECT_LE(args.size(), 8u);
    for (size_t i = 0; i < args.size(); ++i) std::memcpy(at + 16 * i, &args[i], 16);
    DirectOutcome out{false, MakeKind(KIND_UNDEFINED)};
    ErrorConsoleCapture console;
    const std::string reported = ErrorCapture().Run([&] {
        if (direct != nullptr) out.answered = direct(at, static_cast<int>(args.size()));
    });
    EXPECT_EQ(reported, "") << name;
    EXPECT_EQ(console.Text(), "") << name;
    if (out.answered) {
        std::memcpy(&out.result, at + 16 * (args.size() - 1), 16);
    } else {
        for (size_t i = 0; i < args.size(); ++i) {
            RValue v;
            std::memcpy(&v, at + 16 * i, 16);
            EXPECT_EQ(std::memcmp(&v, &args[i], 16), 0) << name << " changed argument " << i;
            Release(v);
        }
    }
    return out;
}

DirectOutcome CallDirect(const char* name, std::initializer_list<RValue> args)
{
    return CallDirectOn(name, std::vector<RValue>(args));
}

const char* Text(const RValue& v);

bool SameValue(const RValue& a, const RValue& b)
{
    if (a.kind != b.kind) return false;
    switch (a.kind & KIND_MASK) {
    case KIND_REAL: return a.val == b.val;
    case KIND_STRING: return std::strcmp(Text(a), Text(b)) == 0;
    case KIND_UNDEFINED: return true;
    default: return a.v64 == b.v64;
    }
}

RValue EmptyArray()
{
    RValue a = MakeKind(KIND_ARRAY);
    a.pArray = Array_Create(nullptr);
    return a;
}

const char* Text(const RValue& v) { return ZRGetString(const_cast<RValue*>(&v), 0); }

// A 3 x 2 grid: (0,0) the real 4.5, (1,1) the string "cell", (2,0) an array.
int32_t MakeGrid()
{
    const int32_t g = CallDsIndex("ds_grid_create", {MakeReal(3), MakeReal(2)});
    CallDsVoid("ds_grid_set", {MakeReal(g), MakeReal(0), MakeReal(0), MakeReal(4.5)});
    CallDsVoid("ds_grid_set", {MakeReal(g), MakeReal(1), MakeReal(1), MakeString("cell")});
    CallDsVoid("ds_grid_set", {MakeReal(g), MakeReal(2), MakeReal(0), EmptyArray()});
    return g;
}

}  // namespace

TEST(DsBuiltinDirect, ReadsGiveWhatTheRoutineGivesOrLeaveTheCallToIt)
{
    const int32_t g = MakeGrid();
    const int32_t list = CallDsIndex("ds_list_create");
    CallDsVoid("ds_list_add", {MakeReal(list), MakeReal(7), MakeString("x"), MakeReal(3)});
    CallDsVoid("ds_list_mark_as_list", {MakeReal(list), MakeReal(2)});
    const int32_t map = CallDsIndex("ds_map_create");
    CallDsVoid("ds_map_add", {MakeReal(map), MakeString("k"), MakeString("v")});
    CallDsVoid("ds_map_add", {MakeReal(map), MakeReal(2), MakeReal(9)});
    const double missing = 999;

    const struct {
        const char* name;
        std::vector<RValue> args;
        bool answered;
    } cases[] = {
        {"ds_grid_get", {MakeReal(g), MakeReal(0), MakeReal(0)}, true},
        {"ds_grid_get", {MakeReal(g), MakeReal(1.9), MakeReal(1)}, true},  // truncated as the routine does
        {"ds_grid_get", {MakeReal(g), MakeReal(2), MakeReal(1)}, true},    // a fresh cell: the real 0
        {"ds_grid_get", {MakeReal(g), MakeReal(2), MakeReal(0)}, false},   // an array
        {"ds_grid_get", {MakeReal(g), MakeReal(3), MakeReal(0)}, false},   // outside: the routine reports
        {"ds_grid_get", {MakeReal(g), MakeReal(-1), MakeReal(0)}, false},
        {"ds_grid_get", {MakeReal(missing), MakeReal(0), MakeReal(0)}, false},
        {"ds_grid_get", {MakeReal(g), MakeString("0"), MakeReal(0)}, false},
        {"ds_grid_get", {MakeReal(g), MakeReal(5e9), MakeReal(0)}, false},
        {"ds_list_find_value", {MakeReal(list), MakeReal(1)}, true},
        {"ds_list_find_value", {MakeReal(list), MakeReal(2)}, true},  // the mark left behind
        {"ds_list_find_value", {MakeReal(list), MakeReal(3)}, true},  // past the end: undefined
        {"ds_list_find_value", {MakeReal(list), MakeReal(-1)}, true},
        {"ds_list_find_value", {MakeReal(missing), MakeReal(0)}, false},
        {"ds_list_size", {MakeReal(list)}, true},
        {"ds_list_size", {MakeReal(missing)}, false},
        {"ds_map_find_value", {MakeReal(map), MakeString("k")}, true},
        {"ds_map_find_value", {MakeReal(map), MakeReal(2)}, true},
        {"ds_map_find_value", {MakeReal(map), MakeString("none")}, true},
        {"ds_map_find_value", {MakeReal(map), MakeBool(true)}, false},
        {"ds_map_find_value", {MakeReal(missing), MakeString("k")}, false},
        {"ds_map_exists", {MakeReal(map), MakeString("k")}, true},
        {"ds_map_exists", {MakeReal(map), MakeReal(3)}, true},
        {"ds_map_exists", {MakeReal(map), MakeBool(true)}, false},
        {"ds_map_exists", {MakeReal(missing), MakeReal(2)}, false},
        {"ds_grid_width", {MakeReal(g)}, true},
        {"ds_grid_height", {MakeReal(g)}, true},
        {"ds_grid_height", {MakeReal(missing)}, false},
        {"ds_grid_width", {MakeString("0")}, false},
    };
    for (const auto& c : cases) {
        const size_t i = &c - cases;
        // The routine's answer first, on copies of the same arguments.
        std::vector<RValue> copy;
        for (const RValue& a : c.args) {
            RValue v = MakeKind(KIND_UNDEFINED);
            ValueCopy(&v, &a);
            copy.push_back(v);
        }
        RValue expected = MakeReal(0);
        {
            ErrorConsoleCapture console;
            ErrorCapture().Run([&] {
                CurrentBuiltinName = c.name;
                EntryOf(c.name).routine(expected, nullptr, nullptr, static_cast<int>(copy.size()), copy.data());
                CurrentBuiltinName = nullptr;
            });
        }
        for (RValue& v : copy) Release(v);
        // (odd cases read their arguments off 8-byte alignment, as inside a
        // repeat)
        DirectOutcome d = CallDirectOn(c.name, c.args, (i % 2) * 4);
        EXPECT_EQ(d.answered, c.answered) << c.name << " case " << i;
        if (d.answered) {
            EXPECT_TRUE(SameValue(d.result, expected)) << c.name << " case " << i;
            Release(d.result);
        }
        Release(expected);
    }
    CallDsVoid("ds_grid_destroy", {MakeReal(g)});
    CallDsVoid("ds_list_destroy", {MakeReal(list)});
    CallDsVoid("ds_map_destroy", {MakeReal(map)});
}

TEST(DsBuiltinDirect, GridSetWritesOnlyWhereTheRoutineWritesSilently)
{
    const int32_t g = MakeGrid();
    const struct {
        double x, y;
        bool answered;
    } cases[] = {
        {0, 0, true},   // a real written over
        {1, 1, true},   // a string written over (its release runs no code)
        {2, 0, false},  // an array written over: the routine releases it
        {0, 2, false},  // outside: the routine reports
    };
    for (const auto& c : cases) {
        DirectOutcome d = CallDirect("ds_grid_set", {MakeReal(g), MakeReal(c.x), MakeReal(c.y), MakeString("new")});
        EXPECT_EQ(d.answered, c.answered) << c.x << "," << c.y;
        const CDS_Grid* grid = DsGridGet(g);
        ASSERT_NE(grid, nullptr);
        if (RValue* cell = grid->Cell(int32_t(c.x), int32_t(c.y))) {
            const bool written = cell->kind == KIND_STRING && std::strcmp(Text(*cell), "new") == 0;
            EXPECT_EQ(written, c.answered) << c.x << "," << c.y;
            // The argument's reference moved into the cell: held once, as
            // after the routine's copy and the argument's release.
            if (written) {
                EXPECT_EQ(cell->pRefString->refCount, 1) << c.x << "," << c.y;
            }
        }
        if (d.answered) {
            // The routine's result: the real 0 it started as.
            EXPECT_EQ(d.result.kind, uint32_t(KIND_REAL));
            EXPECT_EQ(d.result.val, 0.0);
        }
        Release(d.result);
    }
    CallDsVoid("ds_grid_destroy", {MakeReal(g)});
}

TEST(DsBuiltinDirect, StackPushAndPopMatchTheRoutines)
{
    const int32_t s = CallDsIndex("ds_stack_create");
    // No room yet: growing is the routine's.
    EXPECT_FALSE(CallDirect("ds_stack_push", {MakeReal(s), MakeReal(1)}).answered);
    CallDsVoid("ds_stack_push", {MakeReal(s), MakeReal(1)});
    DirectOutcome pushed = CallDirect("ds_stack_push", {MakeReal(s), MakeString("two"), MakeReal(3)});
    EXPECT_TRUE(pushed.answered);
    EXPECT_EQ(CallDsReal("ds_stack_size", {MakeReal(s)}), 3.0);
    EXPECT_EQ(CallDsReal("ds_stack_top", {MakeReal(s)}), 3.0);

    const struct {
        uint32_t kind;
        double real;
        const char* text;
    } pops[] = {
        {KIND_REAL, 3, nullptr},
        {KIND_STRING, 0, "two"},
        {KIND_REAL, 1, nullptr},
        {KIND_UNDEFINED, 0, nullptr},  // empty: undefined, as the routine gives
    };
    for (const auto& p : pops) {
        DirectOutcome d = CallDirect("ds_stack_pop", {MakeReal(s)});
        ASSERT_TRUE(d.answered);
        EXPECT_EQ(d.result.kind, p.kind);
        if (p.kind == KIND_REAL) {
            EXPECT_EQ(d.result.val, p.real);
        }
        if (p.text != nullptr) {
            EXPECT_STREQ(Text(d.result), p.text);
        }
        Release(d.result);
    }
    EXPECT_EQ(CallDsReal("ds_stack_size", {MakeReal(s)}), 0.0);
    // A popped array stays the routine's (whose copy decides its owner).
    CallDsVoid("ds_stack_push", {MakeReal(s), EmptyArray()});
    EXPECT_FALSE(CallDirect("ds_stack_pop", {MakeReal(s)}).answered);
    EXPECT_EQ(CallDsReal("ds_stack_size", {MakeReal(s)}), 1.0);
    CallDsVoid("ds_stack_destroy", {MakeReal(s)});
    EXPECT_FALSE(CallDirect("ds_stack_pop", {MakeReal(s)}).answered);
}

TEST(DsBuiltinDirect, TheGridAccessModeSwitchKeepsTheShortForms)
{
    for (const bool checked : {false, true}) {
        SetDsGridAccessMode(checked);
        EXPECT_NE(EntryOf("ds_grid_get").direct, nullptr) << checked;
        EXPECT_NE(EntryOf("ds_grid_set").direct, nullptr) << checked;
    }
}
