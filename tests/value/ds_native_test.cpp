// The typed wrappers that engine code uses to fill maps and lists end in the
// same operations and reports as the ds_* built-ins.
#include <gtest/gtest.h>

#include "ds_builtin_support.h"
#include "value/ds/ds_native.h"

namespace {

// Values go in through the typed wrappers and are read back through the built-ins, so a mismatch
// between the two paths shows up here.
TEST(DsNative, MapWrappersStoreEachKindAndKeepTheFirstValueOfAKey)
{
    const int32_t map = NativeDsMapCreate();
    NativeDsMapAddInt(map, "i", 7);
    NativeDsMapAddReal(map, "r", 1.5);
    NativeDsMapAddInt64(map, "q", int64_t(1) << 40);
    NativeDsMapAddString(map, "s", "text");
    NativeDsMapAddReal(map, "r", 2.5);  // present: ds_map_add keeps 1.5

    // Five adds leave four entries, since the second "r" adds none.
    EXPECT_EQ(CallDsReal("ds_map_size", {MakeReal(map)}), 4.0);
    EXPECT_EQ(CallDsReal("ds_map_find_value", {MakeReal(map), MakeString("i")}), 7.0);
    EXPECT_EQ(CallDsReal("ds_map_find_value", {MakeReal(map), MakeString("r")}), 1.5);
    RValue q = CallDs("ds_map_find_value", {MakeReal(map), MakeString("q")});
    // The kind is checked before the payload: 1 << 40 needs more than 32 bits, so a narrowing
    // store would lose it, and a conversion to real would change the kind.
    EXPECT_EQ(q.kind, uint32_t(KIND_INT64));
    EXPECT_EQ(q.v64, int64_t(1) << 40);
    RValue s = CallDs("ds_map_find_value", {MakeReal(map), MakeString("s")});
    // An assertion that stops the test, because the next line follows pRefString, which only a
    // string value has.
    ASSERT_EQ(s.kind, uint32_t(KIND_STRING));
    EXPECT_STREQ(s.pRefString->text, "text");
    Release(s);

    RValue held = MakeString("copied");
    NativeDsMapAddValue(map, "v", &held);
    EXPECT_EQ(held.pRefString->refCount, 2);  // the map holds its own reference
    // Drops the local reference; the count goes from 2 to 1, and the map's entry keeps the text
    // alive until the clear.
    Release(held);

    NativeDsMapClear(map);
    EXPECT_EQ(CallDsReal("ds_map_size", {MakeReal(map)}), 0.0);
    CallDsVoid("ds_map_destroy", {MakeReal(map)});
}

// The lowest free slot is handed out, so first lies below second and is the lowest gap again once
// destroyed, whatever other maps exist.
TEST(DsNative, MapCreateReusesAFreedIndex)
{
    const int32_t first = NativeDsMapCreate();
    const int32_t second = NativeDsMapCreate();
    CallDsVoid("ds_map_destroy", {MakeReal(first)});
    EXPECT_EQ(NativeDsMapCreate(), first);
    // The third map has the same index as the first, so this destroys the new one.
    CallDsVoid("ds_map_destroy", {MakeReal(first)});
    CallDsVoid("ds_map_destroy", {MakeReal(second)});
}

TEST(DsNative, ListAddMapMarksTheItemSoDestroyingTheListDestroysTheMap)
{
    const int32_t list = NativeDsListCreate();
    const int32_t map = NativeDsMapCreate();
    NativeDsListAddInt(list, 3);
    NativeDsListAddMap(list, map);
    EXPECT_EQ(CallDsReal("ds_list_size", {MakeReal(list)}), 2.0);
    EXPECT_EQ(CallDsReal("ds_exists", {MakeReal(map), MakeReal(1)}), 1.0);  // ds_type_map

    // The map gets no destroy call of its own: its marked item makes the list take it along.
    CallDsVoid("ds_list_destroy", {MakeReal(list)});
    EXPECT_EQ(CallDsReal("ds_exists", {MakeReal(map), MakeReal(1)}), 0.0);
}

TEST(DsNative, MapAddListNeedsAnExistingList)
{
    // The map is real, so the bad list index 999 is the only thing to report; no live list may
    // have that number.
    const int32_t map = NativeDsMapCreate();
    ErrorCapture errors;
    const std::string report = errors.Run([&] { NativeDsMapAddList(map, "l", 999); });
    EXPECT_EQ(ReportMessage(report), "Invalid list index for value");
    CallDsVoid("ds_map_destroy", {MakeReal(map)});
}

TEST(DsNative, ListWrappersReportABadIndexLikeTheBuiltins)
{
    struct Case {
        const char* name;
        // A plain function pointer accepts only lambdas without captures, so each case spells out
        // the index 77, which must name no live list.
        void (*call)();
    };
    const Case cases[] = {
        {"add int", [] { NativeDsListAddInt(77, 1); }},
        {"add int64", [] { NativeDsListAddInt64(77, 1); }},
        {"add real", [] { NativeDsListAddReal(77, 1.0); }},
        {"add string", [] { NativeDsListAddString(77, "x"); }},
        {"add map", [] { NativeDsListAddMap(77, 0); }},
        {"clear", [] { NativeDsListClear(77); }},
    };
    for (const Case& c : cases) {
        ErrorCapture errors;
        // All cases share this check, so the name tells which wrapper failed.
        EXPECT_EQ(ReportMessage(errors.Run(c.call)), kDsMissing) << c.name;
    }
}

TEST(DsNative, ListWrappersAppendInOrder)
{
    const int32_t list = NativeDsListCreate();
    NativeDsListAddReal(list, 0.5);
    NativeDsListAddString(list, "b");
    NativeDsListAddInt64(list, -5);
    EXPECT_EQ(CallDsReal("ds_list_find_value", {MakeReal(list), MakeReal(0)}), 0.5);
    RValue b = CallDs("ds_list_find_value", {MakeReal(list), MakeReal(1)});
    ASSERT_EQ(b.kind, uint32_t(KIND_STRING));
    EXPECT_STREQ(b.pRefString->text, "b");
    Release(b);
    // Clearing empties the list but keeps its index valid, so the size can still be asked and the
    // destroy is still needed.
    NativeDsListClear(list);
    EXPECT_EQ(CallDsReal("ds_list_size", {MakeReal(list)}), 0.0);
    CallDsVoid("ds_list_destroy", {MakeReal(list)});
}

}  // namespace
