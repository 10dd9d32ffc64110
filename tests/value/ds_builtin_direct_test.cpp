// The short forms of the ds_* built-ins that loops call: where they answer,
// they must leave exactly what the routine leaves; everywhere else they must
// change nothing and leave the call (and its reports) to the routine.
#include <cmath>
#include <cstring>
#include <string>

#include "ds_builtin_support.h"
#include "value/ds/ds_grid.h"
#include "value/ds/ds_pool.h"
#include "value/ds/ds_list.h"
#include "value/ds/ds_map.h"
#include "value/ds/ds_queue.h"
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
        // (indexes at the edges of the routines' 32-bit conversion: inside
        // it the short form answers, beyond it and for NaN the routine does)
        {"ds_list_find_value", {MakeReal(list), MakeReal(2147483647.9)}, true},
        {"ds_list_find_value", {MakeReal(list), MakeReal(-2147483648.5)}, true},
        {"ds_list_find_value", {MakeReal(list), MakeReal(2147483648.0)}, false},
        {"ds_list_find_value", {MakeReal(list), MakeReal(5e9)}, false},
        {"ds_list_find_value", {MakeReal(list), MakeReal(-2147483649.0)}, false},
        {"ds_list_find_value", {MakeReal(list), MakeReal(std::nan(""))}, false},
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

namespace {

// A map, a list and a queue made alike twice, so that one twin takes a
// write through the routine and the other through the short form.
struct Twins {
    int32_t map, list, queue;
};

Twins MakeTwin()
{
    Twins t{CallDsIndex("ds_map_create"), CallDsIndex("ds_list_create"), CallDsIndex("ds_queue_create")};
    CallDsVoid("ds_map_add", {MakeReal(t.map), MakeString("k"), MakeString("v")});
    CallDsVoid("ds_map_add", {MakeReal(t.map), MakeReal(2), MakeReal(9)});
    CallDsVoid("ds_map_add", {MakeReal(t.map), MakeString("arr"), EmptyArray()});
    CallDsVoid("ds_map_add", {MakeReal(t.map), MakeString("arr2"), EmptyArray()});
    CallDsVoid("ds_list_add", {MakeReal(t.list), MakeReal(7), MakeString("x"), EmptyArray(), MakeReal(3)});
    CallDsVoid("ds_queue_enqueue", {MakeReal(t.queue), MakeString("a"), MakeReal(1), EmptyArray()});
    return t;
}

void DestroyTwin(const Twins& t)
{
    CallDsVoid("ds_map_destroy", {MakeReal(t.map)});
    CallDsVoid("ds_list_destroy", {MakeReal(t.list)});
    CallDsVoid("ds_queue_destroy", {MakeReal(t.queue)});
}

// Everything a game can see of the twin's structures: their written texts.
std::string Contents(const Twins& t)
{
    std::string all;
    for (const auto& [name, index] : {std::pair{"ds_map_write", t.map}, {"ds_list_write", t.list},
                                      {"ds_queue_write", t.queue}}) {
        RValue text = CallDs(name, {MakeReal(index)});
        all += std::string(Text(text)) + "|";
        Release(text);
    }
    return all;
}

// The reference counts of the strings the twin's structures hold, in their
// order: an argument's reference stored twice, or dropped, shows here.
std::vector<int> StringCounts(const Twins& t)
{
    std::vector<int> counts;
    const auto add = [&](const RValue& v) {
        if ((v.kind & KIND_MASK) == KIND_STRING) counts.push_back(v.pRefString->refCount);
    };
    DsMutexLockScoped lock;
    const CDS_Map* m = DsMapGetHeld(t.map);
    for (CHashNode* node = m->m_pTable->First(); node != nullptr; node = m->m_pTable->Next(node)) {
        add(CHash<MapEntry>::ValueOf(node)->key);
        add(CHash<MapEntry>::ValueOf(node)->value);
    }
    const CDS_List* l = DsListGet(t.list);
    for (int32_t i = 0; i < l->m_count; ++i) add(l->m_pItems[i]);
    const CDS_Queue* q = DsQueueGet(t.queue);
    for (int32_t i = q->m_start; i < q->m_end; ++i) add(q->m_pItems[i]);
    return counts;
}

constexpr double kMissing = 999;  // no structure has this index

enum class Answer { kYes, kNo, kEither };

struct WriteCase {
    const char* name;
    std::vector<RValue> (*args)(const Twins&);  // fresh arguments at every call
    Answer answer;
};

RValue CallRoutineReleasing(const char* name, std::vector<RValue> args)
{
    RValue result = MakeReal(0);
    ErrorConsoleCapture console;
    ErrorCapture().Run([&] {
        CurrentBuiltinName = name;
        EntryOf(name).routine(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        CurrentBuiltinName = nullptr;
    });
    for (RValue& a : args) Release(a);
    return result;
}

// The case run on both twins; the short form's twin goes through the
// routine where it does not answer, as the VM's call does.
void RunOnTwins(const WriteCase& c, const Twins& byRoutine, const Twins& byShortForm, const std::string& label)
{
    RValue expected = CallRoutineReleasing(c.name, c.args(byRoutine));
    DirectOutcome d = CallDirectOn(c.name, c.args(byShortForm), label.size() % 2 * 4);
    if (c.answer != Answer::kEither) {
        EXPECT_EQ(d.answered, c.answer == Answer::kYes) << label;
    }
    RValue got = d.answered ? d.result : CallRoutineReleasing(c.name, c.args(byShortForm));
    // (arrays are copies: their contents show in the structures' texts)
    if (got.kind != KIND_ARRAY || expected.kind != KIND_ARRAY) {
        EXPECT_TRUE(SameValue(got, expected)) << label << ": kinds " << got.kind << " and " << expected.kind;
    }
    EXPECT_EQ(Contents(byShortForm), Contents(byRoutine)) << label;
    EXPECT_EQ(StringCounts(byShortForm), StringCounts(byRoutine)) << label;
    Release(got);
    Release(expected);
}

}  // namespace

TEST(DsBuiltinDirect, WritesLeaveWhatTheRoutinesLeave)
{
    const WriteCase cases[] = {
        {"ds_map_replace", [](const Twins& t) { return std::vector{MakeReal(t.map), MakeString("k"), MakeString("w")}; }, Answer::kYes},
        {"ds_map_replace", [](const Twins& t) { return std::vector{MakeReal(t.map), MakeReal(2), MakeReal(10)}; }, Answer::kYes},
        {"ds_map_replace", [](const Twins& t) { return std::vector{MakeReal(t.map), MakeString("new"), MakeReal(5)}; }, Answer::kYes},
        {"ds_map_replace", [](const Twins& t) { return std::vector{MakeReal(t.map), MakeString("arr"), MakeReal(1)}; }, Answer::kNo},
        {"ds_map_replace", [](const Twins& t) { return std::vector{MakeReal(t.map), MakeString("k"), EmptyArray()}; }, Answer::kNo},
        {"ds_map_replace", [](const Twins& t) { return std::vector{MakeReal(t.map), MakeBool(true), MakeReal(1)}; }, Answer::kNo},
        {"ds_map_replace", [](const Twins&) { return std::vector{MakeReal(kMissing), MakeString("k"), MakeReal(1)}; }, Answer::kNo},
        // (a key within the precision of a stored one: set stores it in place)
        {"ds_map_set", [](const Twins& t) { return std::vector{MakeReal(t.map), MakeReal(2.0000000001), MakeString("s")}; }, Answer::kYes},
        {"ds_map_set", [](const Twins& t) { return std::vector{MakeReal(t.map), MakeString("fresh"), MakeReal(3)}; }, Answer::kYes},
        {"ds_map_set", [](const Twins& t) { return std::vector{MakeReal(t.map), MakeString("k"), MakeReal(3)}; }, Answer::kNo},  // over the array
        {"ds_map_add", [](const Twins& t) { return std::vector{MakeReal(t.map), MakeString("k"), MakeString("dup")}; }, Answer::kYes},
        {"ds_map_add", [](const Twins& t) { return std::vector{MakeReal(t.map), MakeString("a2"), MakeString("s")}; }, Answer::kYes},
        {"ds_map_add", [](const Twins& t) { return std::vector{MakeReal(t.map), MakeString("a3"), EmptyArray()}; }, Answer::kNo},
        {"ds_map_delete", [](const Twins& t) { return std::vector{MakeReal(t.map), MakeString("k")}; }, Answer::kYes},
        {"ds_map_delete", [](const Twins& t) { return std::vector{MakeReal(t.map), MakeString("none")}; }, Answer::kYes},
        {"ds_map_delete", [](const Twins& t) { return std::vector{MakeReal(t.map), MakeString("arr2")}; }, Answer::kNo},
        {"ds_list_set", [](const Twins& t) { return std::vector{MakeReal(t.list), MakeReal(1), MakeString("y")}; }, Answer::kYes},
        {"ds_list_set", [](const Twins& t) { return std::vector{MakeReal(t.list), MakeReal(0.7), MakeReal(-1)}; }, Answer::kYes},
        {"ds_list_set", [](const Twins& t) { return std::vector{MakeReal(t.list), MakeReal(2), MakeReal(5)}; }, Answer::kNo},
        {"ds_list_set", [](const Twins& t) { return std::vector{MakeReal(t.list), MakeReal(6), MakeReal(1)}; }, Answer::kNo},
        {"ds_list_set", [](const Twins& t) { return std::vector{MakeReal(t.list), MakeReal(-1), MakeReal(1)}; }, Answer::kNo},
        {"ds_list_replace", [](const Twins& t) { return std::vector{MakeReal(t.list), MakeReal(3), MakeString("z")}; }, Answer::kYes},
        {"ds_list_replace", [](const Twins& t) { return std::vector{MakeReal(t.list), MakeReal(99), MakeReal(1)}; }, Answer::kNo},
        {"ds_list_add", [](const Twins& t) { return std::vector{MakeReal(t.list), MakeString("p"), MakeReal(4)}; }, Answer::kEither},
        {"ds_list_add", [](const Twins& t) { return std::vector{MakeReal(t.list), EmptyArray()}; }, Answer::kNo},
        {"ds_list_add", [](const Twins& t) { return std::vector{MakeReal(t.list)}; }, Answer::kEither},
        {"ds_queue_enqueue", [](const Twins& t) { return std::vector{MakeReal(t.queue), MakeString("e"), MakeReal(2)}; }, Answer::kEither},
        {"ds_queue_dequeue", [](const Twins& t) { return std::vector{MakeReal(t.queue)}; }, Answer::kYes},  // "a"
        {"ds_queue_dequeue", [](const Twins& t) { return std::vector{MakeReal(t.queue)}; }, Answer::kYes},  // 1
        {"ds_queue_dequeue", [](const Twins& t) { return std::vector{MakeReal(t.queue)}; }, Answer::kNo},   // the array
        {"ds_queue_dequeue", [](const Twins&) { return std::vector{MakeReal(kMissing)}; }, Answer::kNo},
    };
    const Twins byRoutine = MakeTwin(), byShortForm = MakeTwin();
    ASSERT_EQ(Contents(byShortForm), Contents(byRoutine));
    for (const WriteCase& c : cases) RunOnTwins(c, byRoutine, byShortForm, std::string(c.name) + " case " + std::to_string(&c - cases));
    DestroyTwin(byRoutine);
    DestroyTwin(byShortForm);
}

// Long runs of adds and takes: the short forms answer while there is room
// (and no compaction to make), and the twins stay alike through the growth
// and compaction the routines make between.
TEST(DsBuiltinDirect, LongRunsOfAddsAndTakesStayAlike)
{
    const Twins byRoutine = MakeTwin(), byShortForm = MakeTwin();
    const WriteCase add[] = {
        {"ds_list_add", [](const Twins& t) { return std::vector{MakeReal(t.list), MakeString("item")}; }, Answer::kEither},
        {"ds_queue_enqueue", [](const Twins& t) { return std::vector{MakeReal(t.queue), MakeReal(5), MakeString("q")}; }, Answer::kEither},
    };
    const WriteCase take = {"ds_queue_dequeue", [](const Twins& t) { return std::vector{MakeReal(t.queue)}; }, Answer::kEither};
    int answered = 0;
    for (int i = 0; i < 60; ++i) {
        for (const WriteCase& c : add)
            RunOnTwins(c, byRoutine, byShortForm, std::string(c.name) + " step " + std::to_string(i));
        CDS_Queue* q = DsQueueGet(byShortForm.queue);
        answered += q->m_end < q->m_capacity;
    }
    EXPECT_GT(answered, 30);
    // The array left at the queue's head (third item) stays the routine's;
    // the takes past it run through compactions.
    for (int i = 0; i < 130; ++i) RunOnTwins(take, byRoutine, byShortForm, "take " + std::to_string(i));
    EXPECT_EQ(CallDsReal("ds_queue_size", {MakeReal(byShortForm.queue)}), 0.0);
    DestroyTwin(byRoutine);
    DestroyTwin(byShortForm);
}
