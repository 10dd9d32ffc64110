/*
 * Exercises the functions through which C++ code reaches data structures by index: building maps
 * from variadic triples, adding to them, direct stack, grid and queue access, and destruction.
 * Structures sit in one pool per type, and a destroyed index reads as missing until a later
 * creation takes the slot again, so most tests destroy what they create. Failing calls run inside
 * ErrorCapture, whose Run returns the report as text, empty when nothing was raised. The last test
 * empties every pool in the process, so no structure may be expected to survive it.
 */
#include <gtest/gtest.h>

#include <string>

#include "value/ds/ds_entry.h"
#include "value/ds/ds_grid.h"
#include "value/ds/ds_list.h"
#include "value/ds/ds_map.h"
#include "value/ds/ds_pool.h"
#include "value/ds/ds_priority.h"
#include "value/ds/ds_queue.h"
#include "value/ds/ds_stack.h"
#include "value/value_test_support.h"

namespace {

// The value under a string key, or null.
const RValue* ValueAt(int32_t map, const char* key)
{
    CDS_Map* m = DsMapFromIndex(map);
    if (m == nullptr) return nullptr;
    RValue k = MakeString(key);
    MapEntry* e = m->Find(&k);
    // The key is only needed for the lookup. The returned pointer leads into the map's own entry,
    // so it must not be released and is good only while that entry exists.
    Release(k);
    return e != nullptr ? &e->value : nullptr;
}

// The same lookup under a real key, which owns nothing and needs no release. The kind of the key
// counts: an entry stored under a string is not found here.
const RValue* ValueAtReal(int32_t map, double key)
{
    CDS_Map* m = DsMapFromIndex(map);
    if (m == nullptr) return nullptr;
    RValue k = MakeReal(key);
    MapEntry* e = m->Find(&k);
    return e != nullptr ? &e->value : nullptr;
}

// Reads through the pointer without a null check, so the index must name a live map.
int32_t MapSize(int32_t map) { return DsMapFromIndex(map)->Size(); }

// Destroys the maps a test made.
struct MapGuard {
    explicit MapGuard(int32_t i) : index(i) {}
    // Runs on an early return from a failed ASSERT as well. A guarded map must not also be
    // destroyed by hand, since its slot could by then belong to another map.
    ~MapGuard() { DsPoolDestroy(DS_TYPE_MAP, index); }
    int32_t index;
};

TEST(DsEntryCreateDsMap, TriplesTakeTextOverRealAndKeepTheFirstOfARepeatedKey)
{
    // Variadic arguments carry no types, so the reals must be written as doubles and the absent
    // texts as typed null pointers. Of the four triples, "id" takes 7.0, "url" takes its text and
    // drops 99.0, the second "id" is ignored, and "status" takes -1.5, which leaves three entries.
    const int32_t m = CreateDsMap(4, "id", 7.0, static_cast<const char*>(nullptr), "url", 99.0, "http://x/",
                                  "id", 8.0, static_cast<const char*>(nullptr), "status", -1.5,
                                  static_cast<const char*>(nullptr));
    MapGuard guard(m);
    ASSERT_NE(DsMapFromIndex(m), nullptr);
    EXPECT_EQ(MapSize(m), 3);
    const RValue* id = ValueAt(m, "id");
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->kind, KIND_REAL);
    EXPECT_EQ(id->val, 7.0);
    const RValue* url = ValueAt(m, "url");
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(url->kind, KIND_STRING);
    EXPECT_EQ(TextOf(*url), "http://x/");
    const RValue* status = ValueAt(m, "status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->val, -1.5);
    // The keys are string values, not reals.
    EXPECT_EQ(ValueAtReal(m, 7.0), nullptr);
}

TEST(DsEntryCreateDsMap, EmptyMapsTakeTheLowestFreeSlot)
{
    const int32_t a = CreateDsMap(0);
    const int32_t b = CreateDsMap(0);
    EXPECT_NE(a, b);
    ASSERT_NE(DsMapFromIndex(a), nullptr);
    EXPECT_EQ(MapSize(a), 0);
    DsPoolDestroy(DS_TYPE_MAP, a);
    EXPECT_EQ(DsMapFromIndex(a), nullptr);
    // Slot b is still in use, so the freed slot a is the lowest one available and comes back.
    EXPECT_EQ(CreateDsMap(0), a);
    DsPoolDestroy(DS_TYPE_MAP, a);
    DsPoolDestroy(DS_TYPE_MAP, b);
}

TEST(DsEntryCreateDsMap, TheVaListFormReadsTheSameTriples)
{
    // A va_list can only be started inside a variadic function, so this local wrapper supplies
    // one.
    struct Wrap {
        static int32_t Call(int count, ...)
        {
            va_list args;
            va_start(args, count);
            const int32_t m = CreateDsMapV(count, args);
            // The list has to be ended before returning, and the map no longer depends on it.
            va_end(args);
            return m;
        }
    };
    const int32_t m = Wrap::Call(2, "a", 1.0, "one", "b", 2.0, static_cast<const char*>(nullptr));
    MapGuard guard(m);
    EXPECT_EQ(TextOf(*ValueAt(m, "a")), "one");
    EXPECT_EQ(ValueAt(m, "b")->val, 2.0);
}

TEST(DsEntryMapFromIndex, BadIndicesGiveNull)
{
    EXPECT_EQ(DsMapFromIndex(-1), nullptr);
    // The capacity is the first index past the pool's slots, the closest bad index above the
    // range.
    EXPECT_EQ(DsMapFromIndex(DsPoolCapacity(DS_TYPE_MAP)), nullptr);
    EXPECT_EQ(DsMapFromIndex(INT32_MAX), nullptr);
}

TEST(DsEntryCheckedAdders, AnswerTrueForAnyExistingMapAndFalseOtherwise)
{
    const int32_t m = CreateDsMap(0);
    MapGuard guard(m);
    // These adders answer whether the map and key were usable, not whether something was stored,
    // unlike the plain adders tested further down.
    EXPECT_TRUE(DsMapAddRealChecked(m, "x", 1.5));
    EXPECT_TRUE(DsMapAddStringChecked(m, "s", "text"));
    // A present key answers true but keeps its value.
    EXPECT_TRUE(DsMapAddRealChecked(m, "x", 2.5));
    EXPECT_TRUE(DsMapAddStringChecked(m, "x", "other"));
    EXPECT_EQ(ValueAt(m, "x")->kind, KIND_REAL);
    EXPECT_EQ(ValueAt(m, "x")->val, 1.5);
    EXPECT_EQ(TextOf(*ValueAt(m, "s")), "text");
    EXPECT_EQ(MapSize(m), 2);

    // A null key is refused even though the map exists, and the size stays 2.
    EXPECT_FALSE(DsMapAddRealChecked(m, nullptr, 3.0));
    EXPECT_FALSE(DsMapAddStringChecked(m, nullptr, "v"));
    EXPECT_EQ(MapSize(m), 2);
    EXPECT_FALSE(DsMapAddRealChecked(-1, "k", 1.0));
    EXPECT_FALSE(DsMapAddStringChecked(DsPoolCapacity(DS_TYPE_MAP) + 5, "k", "v"));
    const int32_t gone = CreateDsMap(0);
    DsPoolDestroy(DS_TYPE_MAP, gone);
    // This index lies within the pool but its slot is empty, a different case from the two indices
    // outside the range.
    EXPECT_FALSE(DsMapAddRealChecked(gone, "k", 1.0));
}

TEST(DsEntryDirect, MapAddDirectAddsOnlyAbsentKeys)
{
    const int32_t m = CreateDsMap(0);
    MapGuard guard(m);
    RValue k = MakeString("k");
    RValue v1 = MakeString("first");
    RValue v2 = MakeReal(2.0);
    EXPECT_TRUE(DsMapAddDirect(m, &k, &v1));
    // The key is taken, so the real 2 is refused and the first string stays.
    EXPECT_FALSE(DsMapAddDirect(m, &k, &v2));
    EXPECT_EQ(TextOf(*ValueAt(m, "k")), "first");
    // The map keeps its own reference to the string.
    EXPECT_EQ(v1.pRefString->refCount, 2);
    RValue rk = MakeReal(3.0);
    EXPECT_TRUE(DsMapAddDirect(m, &rk, &v2));
    EXPECT_EQ(ValueAtReal(m, 3.0)->val, 2.0);
    EXPECT_EQ(MapSize(m), 2);
    Release(k);
    Release(v1);
}

TEST(DsEntryDirect, MapAddDirectOnAMissingMapIsARuntimeError)
{
    const int32_t gone = CreateDsMap(0);
    // Creating and destroying a map yields an index that is inside the pool and known to be empty.
    DsPoolDestroy(DS_TYPE_MAP, gone);
    RValue k = MakeReal(1.0);
    RValue v = MakeReal(2.0);
    ErrorCapture capture;
    // Starts true so that the false checked below can only come from the call.
    bool added = true;
    const std::string report = capture.Run([&] { added = DsMapAddDirect(gone, &k, &v); });
    EXPECT_FALSE(added);
    EXPECT_NE(report.find("Data structure with index " + std::to_string(gone) + ", does not exist"),
              std::string::npos)
        << report;
    EXPECT_EQ(DsMapFromIndex(gone), nullptr);

    // While errors are caught: only the flag, and false.
    const bool was = Error_SetCaughtMode(true);
    g_CodeErrorFlag = false;
    EXPECT_FALSE(DsMapAddDirect(-3, &k, &v));
    EXPECT_TRUE(g_CodeErrorFlag);
    g_CodeErrorFlag = false;
    Error_SetCaughtMode(was);
}

TEST(DsEntryDirect, PlainAdderSignaturesAreTheExtensionInterface)
{
    // Assigning to explicitly typed function pointers makes the build fail if a parameter or
    // return type changes.
    bool (*addReal)(int32_t, const char*, double) = &DsMapAddReal;
    bool (*addString)(int32_t, const char*, const char*) = &DsMapAddString;
    const int32_t m = CreateDsMap(0);
    MapGuard guard(m);
    EXPECT_TRUE(addReal(m, "x", 1.5));
    // Here false means the key was already present, and the value 1.5 stays.
    EXPECT_FALSE(addReal(m, "x", 2.0));
    EXPECT_EQ(ValueAt(m, "x")->val, 1.5);
    EXPECT_TRUE(addString(m, "name", "abc"));
    EXPECT_FALSE(addString(m, "name", "def"));
    EXPECT_FALSE(addString(m, "x", "def"));
    EXPECT_EQ(TextOf(*ValueAt(m, "name")), "abc");
    EXPECT_EQ(ValueAt(m, "x")->kind, KIND_REAL);
}

TEST(DsEntryDirect, TypedAddersStoreTheirKindsOnce)
{
    const int32_t m = CreateDsMap(0);
    MapGuard guard(m);

    // The value 2^40 does not fit in 32 bits, so any narrowing on the way into the map would show.
    EXPECT_TRUE(DsMapAddInt64(m, "big", INT64_C(1) << 40));
    EXPECT_FALSE(DsMapAddInt64(m, "big", 1));
    EXPECT_EQ(ValueAt(m, "big")->kind, KIND_INT64);
    EXPECT_EQ(ValueAt(m, "big")->v64, INT64_C(1) << 40);

    RValue s = MakeString("shared");
    EXPECT_TRUE(DsMapAddValue(m, "val", &s));
    EXPECT_EQ(s.pRefString->refCount, 2);
    EXPECT_FALSE(DsMapAddValue(m, "val", &s));
    // A refused add must not take a reference: one is held by s and one by the map, as before.
    EXPECT_EQ(s.pRefString->refCount, 2);
    // The map shares the string record itself instead of holding a copy of the text.
    EXPECT_EQ(ValueAt(m, "val")->pRefString, s.pRefString);
    Release(s);

    EXPECT_TRUE(DsMapAddRealWithRealKey(m, 4.0, 40.0));
    EXPECT_FALSE(DsMapAddRealWithRealKey(m, 4.0, 41.0));
    EXPECT_EQ(ValueAtReal(m, 4.0)->val, 40.0);
    EXPECT_TRUE(DsMapAddStringWithRealKey(m, 5.0, "five"));
    EXPECT_FALSE(DsMapAddStringWithRealKey(m, 5.0, "cinq"));
    // Key 4.0 already holds a real, and a string adder does not replace it either.
    EXPECT_FALSE(DsMapAddStringWithRealKey(m, 4.0, "four"));
    EXPECT_EQ(TextOf(*ValueAtReal(m, 5.0)), "five");
    EXPECT_EQ(ValueAtReal(m, 4.0)->kind, KIND_REAL);
    // The entries are "big", "val", 4.0 and 5.0; none of the refused adds left a second one.
    EXPECT_EQ(MapSize(m), 4);
}

TEST(DsEntryDirect, PlainAddersRefuseMissingMapsAndNullKeys)
{
    const int32_t gone = CreateDsMap(0);
    DsPoolDestroy(DS_TYPE_MAP, gone);
    RValue v = MakeReal(1.0);
    EXPECT_FALSE(DsMapAddReal(gone, "k", 1.0));
    EXPECT_FALSE(DsMapAddString(-1, "k", "v"));
    EXPECT_FALSE(DsMapAddInt64(DsPoolCapacity(DS_TYPE_MAP) + 1, "k", 1));
    EXPECT_FALSE(DsMapAddValue(gone, "k", &v));
    EXPECT_FALSE(DsMapAddRealWithRealKey(gone, 1.0, 1.0));
    EXPECT_FALSE(DsMapAddStringWithRealKey(gone, 1.0, "v"));
    // The refused adds must not have brought a map into being in the empty slot.
    EXPECT_EQ(DsMapFromIndex(gone), nullptr);

    const int32_t m = CreateDsMap(0);
    MapGuard guard(m);
    EXPECT_FALSE(DsMapAddReal(m, nullptr, 1.0));
    EXPECT_FALSE(DsMapAddString(m, nullptr, "v"));
    EXPECT_FALSE(DsMapAddValue(m, nullptr, &v));
    // A null value pointer is refused just like a null key.
    EXPECT_FALSE(DsMapAddValue(m, "k", nullptr));
    EXPECT_EQ(MapSize(m), 0);
}

TEST(DsEntryDirect, StackPushAndPopThroughPointers)
{
    const int32_t s = DsStackCreate();
    RValue index = MakeReal(s);
    RValue a = MakeReal(1.0);
    RValue b = MakeString("two");
    // The first argument is the stack's index as a real, and the rest are pushed in order, so the
    // string ends up on top.
    RValue* args[] = {&index, &a, &b};
    DsStackPushDirect(3, args);
    EXPECT_EQ(DsStackGet(s)->Size(), 2);
    DsStackPushDirect(1, args);  // only the index: nothing happens
    EXPECT_EQ(DsStackGet(s)->Size(), 2);

    // The result points at an item the stack still holds a reference for, so the caller reads it
    // and does not release it.
    RValue* top = DsStackPopDirect(s);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(TextOf(*top), "two");
    // The popped item stays owned by the stack.
    EXPECT_EQ(b.pRefString->refCount, 2);
    top = DsStackPopDirect(s);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->val, 1.0);
    EXPECT_EQ(DsStackPopDirect(s), nullptr);

    DsPoolDestroy(DS_TYPE_STACK, s);
    // Destroying the stack drops the reference it had kept for the popped string, taking the count
    // from 2 to 1.
    EXPECT_EQ(b.pRefString->refCount, 1);
    ErrorCapture capture;
    std::string report = capture.Run([&] { DsStackPushDirect(3, args); });
    EXPECT_NE(report.find("Data structure with index does not exist."), std::string::npos) << report;
    // A non-null start value shows that the null below was really returned by the failing pop.
    RValue* popped = reinterpret_cast<RValue*>(1);
    report = capture.Run([&] { popped = DsStackPopDirect(s); });
    EXPECT_EQ(popped, nullptr);
    EXPECT_NE(report.find("Data structure with index does not exist."), std::string::npos) << report;
    Release(b);
}

TEST(DsEntryDirect, GridAccessCheckedAndUnchecked)
{
    const int32_t g = DsGridCreate(3, 2);
    CDS_Grid* grid = DsGridGet(g);
    // Made while g is alive, so the two indices differ, then destroyed to serve as the missing
    // grid.
    const int32_t gone = DsGridCreate(1, 1);
    DsPoolDestroy(DS_TYPE_GRID, gone);
    RValue seven = MakeReal(7.0);
    RValue nine = MakeReal(9.0);
    const bool wasChecking = g_DsCheckingFlag;
    ErrorCapture capture;

    struct Case {
        bool checking;
        int32_t x, y;
        bool inside;
    };
    // With checking on, an outside position prints a line, stores nothing and reads as cell (0,0).
    // With checking off, it is silent and reads as null.
    const Case cases[] = {
        {true, 2, 1, true},   {true, 3, 0, false},  {true, 0, 2, false}, {true, -1, 0, false},
        {false, 1, 1, true},  {false, 3, 0, false}, {false, 0, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.checking << " " << c.x << "," << c.y);
        g_DsCheckingFlag = c.checking;
        // Cell (0,0) holds 9 and the other five hold 0, so the sum of all cells tells the outcome:
        // 9 + 7 = 16 after a store inside, 9 when nothing was written. No inside case uses (0,0),
        // where the store would replace the 9.
        DsGrid_SetCell(grid, 0, 0, &nine);
        for (int32_t i = 1; i < 6; ++i) DsSetReal(&grid->m_pCells[i], 0.0);

        // The console has to be unmuted for the out of bounds lines to reach the captured output;
        // one capture spans both the write and the read.
        Console_SetQuiet(false);
        testing::internal::CaptureStdout();
        DsGridSetDirect(g, c.x, c.y, &seven);
        RValue* cell = DsGridCellDirect(g, c.x, c.y);
        const std::string out = testing::internal::GetCapturedStdout();
        Console_SetQuiet(true);

        double sum = 0;
        for (int32_t i = 0; i < 6; ++i) sum += grid->m_pCells[i].val;
        if (c.inside) {
            EXPECT_EQ(sum, 16.0);
            ASSERT_EQ(cell, grid->Cell(c.x, c.y));
            EXPECT_EQ(cell->val, 7.0);
            EXPECT_EQ(out, "");
        } else {
            EXPECT_EQ(sum, 9.0);  // nothing stored
            if (c.checking) {
                EXPECT_EQ(cell, grid->Cell(0, 0));
                const std::string size = " - size is [3,2]";
                const std::string at = "[" + std::to_string(c.x) + "," + std::to_string(c.y) + "]";
                EXPECT_NE(out.find("Grid " + std::to_string(g) + ", index out of bounds writing " + at + size),
                          std::string::npos)
                    << out;
                EXPECT_NE(out.find("Grid " + std::to_string(g) + ", index out of bounds reading " + at + size),
                          std::string::npos)
                    << out;
            } else {
                EXPECT_EQ(cell, nullptr);
                EXPECT_EQ(out, "");
            }
        }

        RValue* missing = reinterpret_cast<RValue*>(1);
        const std::string report = capture.Run([&] {
            DsGridSetDirect(gone, 0, 0, &seven);
            missing = DsGridCellDirect(gone, 0, 0);
        });
        EXPECT_EQ(missing, nullptr);
        // A missing grid raises an error only while checking is on; either way the read gives
        // null.
        EXPECT_EQ(report.empty(), !c.checking) << report;
    }
    // The checking flag is global, so the value found at the start is put back.
    g_DsCheckingFlag = wasChecking;
    DsPoolDestroy(DS_TYPE_GRID, g);
}

TEST(DsEntryDestroy, FreeSlotsAreSilentIndicesOutsideThePoolReport)
{
    ErrorCapture capture;
    const int32_t m = CreateDsMap(0);
    EXPECT_EQ(capture.Run([&] { DsMapDestroy(m); }), "");
    EXPECT_EQ(DsMapFromIndex(m), nullptr);
    // The second destroy meets an empty slot inside the pool, which passes without a report.
    EXPECT_EQ(capture.Run([&] { DsMapDestroy(m); }), "");
    const int32_t l = DsListAllocSlot();
    // A list is set up in two steps, first reserving a slot and then storing the object, which the
    // pool's destroy call then disposes of.
    DsListStoreSlot(l, new CDS_List());
    EXPECT_EQ(capture.Run([&] { DsListDestroy(l); }), "");
    EXPECT_FALSE(DsExists(l, DS_TYPE_LIST));
    EXPECT_EQ(capture.Run([&] { DsListDestroy(l); }), "");
    const std::string missing = "Data structure with index does not exist.";
    EXPECT_NE(capture.Run([] { DsMapDestroy(-1); }).find(missing), std::string::npos);
    // The pool's count is the first index past its slots, so this one reports, unlike the freed
    // slot above.
    EXPECT_NE(capture.Run([] { DsListDestroy(DsPoolCount(DS_TYPE_LIST)); }).find(missing), std::string::npos);
}

TEST(DsEntryQueue, EnqueueDequeueSizeAndClear)
{
    const int32_t q = DsQueueCreate();
    ASSERT_NE(DsQueueGet(q), nullptr);
    int marker = 0;
    // Items come in pairs of a real and a text, and the text wins when it is not null: the first
    // pair queues "one", the second 2.0.
    DsQueueEnqueueRealOrString(q, 2, 1.0, "one", 2.0, static_cast<const char*>(nullptr));
    // The pointer form chooses in the same way, so it queues the address of marker and then the
    // real 4.0.
    DsQueueEnqueueRealOrPointer(q, 2, 3.0, static_cast<void*>(&marker), 4.0, static_cast<void*>(nullptr));
    EXPECT_EQ(DsQueueSize(q), 4);

    // Starts with a string so that the dequeues have to replace an old value of another kind.
    RValue out = MakeString("old");
    DsQueueDequeue(q, &out);
    EXPECT_EQ(out.kind, KIND_STRING);
    EXPECT_EQ(TextOf(out), "one");
    DsQueueDequeue(q, &out);
    EXPECT_EQ(out.kind, KIND_REAL);
    EXPECT_EQ(out.val, 2.0);
    DsQueueDequeue(q, &out);
    EXPECT_EQ(out.kind, KIND_PTR);
    EXPECT_EQ(out.ptr, &marker);
    EXPECT_EQ(DsQueueSize(q), 1);
    // Three of the four items are out, and the remaining 4.0 goes with the clear.
    DsQueueClear(q);
    EXPECT_EQ(DsQueueSize(q), 0);
    DsQueueDequeue(q, &out);
    // Taking from an empty queue overwrites the result with undefined instead of leaving the last
    // item in it.
    EXPECT_EQ(out.kind, KIND_UNDEFINED);

    // Negative indices: nothing, no report. Other bad indices report.
    ErrorCapture capture;
    EXPECT_EQ(capture.Run([&] {
        DsQueueEnqueueRealOrString(-1, 1, 1.0, "x");
        DsQueueDequeue(-1, &out);
        EXPECT_EQ(DsQueueSize(-1), 0);
        DsQueueClear(-1);
    }),
              "");
    DsPoolDestroy(DS_TYPE_QUEUE, q);
    const std::string missing = "Data structure with index does not exist.";
    // A destroyed queue's index does report, and the size still comes back as 0.
    EXPECT_NE(capture.Run([&] { EXPECT_EQ(DsQueueSize(q), 0); }).find(missing), std::string::npos);
    EXPECT_NE(capture.Run([&] { DsQueueEnqueueRealOrString(q, 1, 1.0, "x"); }).find(missing), std::string::npos);
    EXPECT_NE(capture.Run([&] { DsQueueClear(q); }).find(missing), std::string::npos);
    EXPECT_NE(capture.Run([&] { DsQueueDequeue(q, &out); }).find(missing), std::string::npos);
    Release(out);
}

TEST(DsEntryFreeAll, DestroysEveryStructureAndForgetsTheEventMaps)
{
    // Starts from empty pools, so leftovers of earlier tests cannot affect the counts.
    DsFreeAll();
    // Structures of every kind, a map naming a nested list by its mark, and a
    // slot freed in the middle of the map pool.
    const int32_t m0 = CreateDsMap(1, "a", 1.0, static_cast<const char*>(nullptr));
    const int32_t m1 = CreateDsMap(0);
    const int32_t m2 = CreateDsMap(0);
    DsPoolDestroy(DS_TYPE_MAP, m1);
    const int32_t l0 = DsListAllocSlot();
    DsListStoreSlot(l0, new CDS_List());
    const int32_t l1 = DsListAllocSlot();
    DsListStoreSlot(l1, new CDS_List());
    // The mark says that this real is the index of a list; the map gets it as key and as value, so
    // freeing has to cope with the nested list both through the map and through the list pool.
    RValue marked = MakeReal(l1);
    marked.kind |= KIND_MARK_DS_LIST;
    DsMapFromIndex(m2)->Add(&marked, &marked);
    const int32_t s = DsStackCreate();
    RValue str = MakeString("held");
    DsStackGet(s)->Push(&str);
    const int32_t q = DsQueuePoolCreate();
    DsQueueGet(q)->Enqueue(&str);
    const int32_t g = DsGridCreate(2, 2);
    DsGrid_SetCell(DsGridGet(g), 1, 1, &str);
    const int32_t p = DsPriorityPoolCreate();
    DsPriorityGet(p)->Add(&str, &str);
    // One reference is held here, one each by the stack, queue and grid, and two by the priority
    // queue, which stores the string as both value and priority.
    EXPECT_EQ(str.pRefString->refCount, 6);
    // Both event indices name live maps, so finding -1 afterwards proves they were reset.
    g_AsyncLoadMapIndex = m0;
    NetworkEventMapIndex = m2;

    struct Kind {
        int32_t type;
        int32_t count;
        int32_t capacity;
    };
    Kind kinds[] = {{DS_TYPE_MAP, 0, 0},   {DS_TYPE_LIST, 0, 0}, {DS_TYPE_STACK, 0, 0},
                    {DS_TYPE_QUEUE, 0, 0}, {DS_TYPE_GRID, 0, 0}, {DS_TYPE_PRIORITY, 0, 0}};
    for (Kind& k : kinds) {
        // Taken before the wipe, because freeing must empty the slots without shrinking the pools.
        k.count = DsPoolCount(k.type);
        k.capacity = DsPoolCapacity(k.type);
    }

    DsFreeAll();

    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.type);
        EXPECT_EQ(DsPoolCount(k.type), k.count);
        EXPECT_EQ(DsPoolCapacity(k.type), k.capacity);
        // Visits every slot the pool had, including the one in the map pool that was already
        // empty.
        for (int32_t i = 0; i < k.count; ++i) EXPECT_FALSE(DsExists(i, k.type)) << i;
    }
    // Every stored copy was released.
    EXPECT_EQ(str.pRefString->refCount, 1);
    Release(str);
    EXPECT_EQ(g_AsyncLoadMapIndex, -1);
    EXPECT_EQ(NetworkEventMapIndex, -1);
    (void)m0;
    (void)l0;

    // New structures take the lowest slots again.
    EXPECT_EQ(CreateDsMap(0), 0);
    EXPECT_EQ(DsStackCreate(), 0);
    DsFreeAll();
}

}  // namespace
