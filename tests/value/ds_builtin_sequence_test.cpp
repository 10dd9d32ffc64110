/*
 * Checks the stack, queue and list builtins by name, along with ds_exists and ds_set_precision.
 * The tests follow order, positions and growth, the answers for empty structures and bad indices,
 * ownership through marked items, and the round trip through text. Structures live in pools shared
 * between tests and are passed around as numeric indices. Results that own a string must be
 * released, which Real and Text do for the value handed to them.
 */
#include "ds_builtin_support.h"
#include "value/ds/ds_list.h"
#include "value/ds/ds_map.h"
#include "value/ds/ds_pool.h"

namespace {

// Takes over the value and releases it, so a result can be passed straight in from a call.
double Real(RValue v)
{
    EXPECT_EQ(v.kind, uint32_t(KIND_REAL));
    const double d = v.val;
    Release(v);
    return d;
}

// The text is copied before the release, which may free the characters behind it.
std::string Text(RValue v)
{
    EXPECT_EQ(v.kind, uint32_t(KIND_STRING));
    std::string t = TextOf(v);
    Release(v);
    return t;
}

}  // namespace

TEST(DsBuiltinSequence, StackAndQueueKeepTheirOrder)
{
    const int32_t s = CallDsIndex("ds_stack_create");
    CallDsVoid("ds_stack_push", {R(s), R(1), R(2), R(3)});
    EXPECT_EQ(CallDsReal("ds_stack_size", {R(s)}), 3.0);
    // Values are pushed from left to right, so the last argument, 3, ends up on top, whereas the
    // queue below gives its first argument back first.
    EXPECT_EQ(Real(CallDs("ds_stack_pop", {R(s)})), 3.0);
    EXPECT_EQ(Real(CallDs("ds_stack_top", {R(s)})), 2.0);
    EXPECT_EQ(CallDsReal("ds_stack_empty", {R(s)}), 0.0);

    const int32_t q = CallDsIndex("ds_queue_create");
    CallDsVoid("ds_queue_enqueue", {R(q), R(1), R(2), R(3)});
    EXPECT_EQ(Real(CallDs("ds_queue_dequeue", {R(q)})), 1.0);
    EXPECT_EQ(Real(CallDs("ds_queue_head", {R(q)})), 2.0);
    EXPECT_EQ(Real(CallDs("ds_queue_tail", {R(q)})), 3.0);
    EXPECT_EQ(CallDsReal("ds_queue_size", {R(q)}), 2.0);

    // Copies: destination first, then source.
    const int32_t s2 = CallDsIndex("ds_stack_create");
    CallDsVoid("ds_stack_copy", {R(s2), R(s)});
    // s held 1 and 2 when it was copied, so the copy pops 2. s keeps its own items, which the
    // clear then removes.
    EXPECT_EQ(Real(CallDs("ds_stack_pop", {R(s2)})), 2.0);
    CallDsVoid("ds_stack_clear", {R(s)});
    EXPECT_EQ(CallDsReal("ds_stack_empty", {R(s)}), 1.0);

    for (int32_t i : {s, s2}) CallDsVoid("ds_stack_destroy", {R(i)});
    CallDsVoid("ds_queue_destroy", {R(q)});
}

TEST(DsBuiltinSequence, EmptyStructuresGiveUndefinedAndReleaseThePreparedResult)
{
    const int32_t s = CallDsIndex("ds_stack_create");
    const int32_t q = CallDsIndex("ds_queue_create");
    const int32_t l = CallDsIndex("ds_list_create");
    const struct {
        const char* name;
        int32_t index;
        // The count passed to the routine. The argument array has two places in each case, so the
        // calls with a count of 1 leave the position unread.
        int argc;
        double position;
    } cases[] = {{"ds_stack_pop", s, 1, 0},       {"ds_stack_top", s, 1, 0},     {"ds_queue_dequeue", q, 1, 0},
                 {"ds_queue_head", q, 1, 0},      {"ds_queue_tail", q, 1, 0},    {"ds_list_find_value", l, 2, 0},
                 {"ds_list_find_value", l, 2, -1}, {"ds_list_mark_as_map", l, 2, 3}};
    for (const auto& c : cases) {
        // A string in the result must be released, not leaked or kept.
        RValue result = MakeString("prepared");
        RValue args[2] = {R(c.index), R(c.position)};
        // The routine is called directly so that it receives a result already holding a string,
        // which it has to replace with undefined.
        DsRoutine(c.name)(result, nullptr, nullptr, c.argc, args);
        EXPECT_EQ(result.kind, uint32_t(KIND_UNDEFINED)) << c.name;
    }
    // Reading or marking a position outside an empty list must not make it grow.
    EXPECT_EQ(CallDsReal("ds_list_size", {R(l)}), 0.0);
    CallDsVoid("ds_stack_destroy", {R(s)});
    CallDsVoid("ds_queue_destroy", {R(q)});
    CallDsVoid("ds_list_destroy", {R(l)});
}

TEST(DsBuiltinSequence, BadIndicesAreReportedAndDestroyingTwiceDiffersByKind)
{
    const int32_t s = CallDsIndex("ds_stack_create");
    const int32_t q = CallDsIndex("ds_queue_create");
    const int32_t l = CallDsIndex("ds_list_create");
    // Pushing nothing onto a live stack is no error.
    EXPECT_EQ(DsReport("ds_stack_push", {R(s)}), "");
    EXPECT_EQ(DsReport("ds_stack_destroy", {R(s)}), "");
    // Stacks and queues report a second destroy, while lists accept it.
    EXPECT_EQ(DsReport("ds_stack_destroy", {R(s)}), kDsMissing);
    EXPECT_EQ(DsReport("ds_stack_push", {R(s)}), kDsMissing);
    EXPECT_EQ(DsReport("ds_queue_destroy", {R(q)}), "");
    EXPECT_EQ(DsReport("ds_queue_destroy", {R(q)}), kDsMissing);
    // Lists are silent about a free slot, but not about an index outside the pool.
    EXPECT_EQ(DsReport("ds_list_destroy", {R(l)}), "");
    EXPECT_EQ(DsReport("ds_list_destroy", {R(l)}), "");
    EXPECT_EQ(DsReport("ds_list_destroy", {R(-1)}), kDsMissing);
    // The pool count is the first index past the end. It is reported, while l, whose slot is free
    // but inside the pool, is not.
    EXPECT_EQ(DsReport("ds_list_destroy", {R(DsPoolCount(DS_TYPE_LIST))}), kDsMissing);

    const char* oneIndex[] = {"ds_stack_size", "ds_stack_clear", "ds_stack_write", "ds_queue_empty",
                              "ds_queue_tail", "ds_list_size",   "ds_list_clear",  "ds_list_shuffle",
                              "ds_list_write"};
    for (const char* name : oneIndex) EXPECT_EQ(DsReport(name, {R(-1)}), kDsMissing) << name;
    // The result stays as prepared.
    RValue result = MakeReal(42);
    // -3 is a bad index, and the 42 must outlast the failed call because the size is written after
    // the index check.
    RValue arg = R(-3);
    ErrorCapture errors;
    errors.Run([&] { DsRoutine("ds_list_size")(result, nullptr, nullptr, 1, &arg); });
    EXPECT_EQ(result.val, 42.0);

    // A copy checks the destination, then the source.
    const int32_t l2 = CallDsIndex("ds_list_create");
    // The destination is a live list, so this report comes from the check of the source.
    EXPECT_EQ(DsReport("ds_list_copy", {R(l2), R(-1)}), kDsMissing);
    CallDsVoid("ds_list_destroy", {R(l2)});
}

TEST(DsBuiltinSequence, IndicesAreTruncatedTowardZero)
{
    const int32_t a = CallDsIndex("ds_list_create");
    const int32_t b = CallDsIndex("ds_list_create");
    ASSERT_EQ(b, a + 1);
    CallDsVoid("ds_list_add", {R(b), R(5)});
    // Rounding to the nearest would turn b + 0.9 into b + 1; truncation keeps b, the list that
    // holds one item.
    EXPECT_EQ(CallDsReal("ds_list_size", {R(b + 0.9)}), 1.0);
    // -0.5 truncates to index 0, where rounding down would give -1 and a report. The size is known
    // to be 0 just when a, which is empty, has that index.
    if (a == 0) {
        EXPECT_EQ(CallDsReal("ds_list_size", {R(-0.5)}), 0.0);
    }
    CallDsVoid("ds_list_destroy", {R(a)});
    CallDsVoid("ds_list_destroy", {R(b)});
}

TEST(DsBuiltinSequence, ListPositionsAndSetForms)
{
    const int32_t l = CallDsIndex("ds_list_create");
    CallDsVoid("ds_list_add", {R(l), R(10), R(20)});
    // The list goes from 10, 20 to 10, 20, 30. Position 4 is then past the size of 3 and is
    // ignored, and inserting at 0 gives 5, 10, 20, 30.
    CallDsVoid("ds_list_insert", {R(l), R(2), R(30)});  // the size appends
    CallDsVoid("ds_list_insert", {R(l), R(4), R(99)});  // past the size: nothing
    CallDsVoid("ds_list_insert", {R(l), R(0), R(5)});
    EXPECT_EQ(CallDsReal("ds_list_size", {R(l)}), 4.0);
    EXPECT_EQ(Real(CallDs("ds_list_find_value", {R(l), R(0)})), 5.0);
    CallDsVoid("ds_list_replace", {R(l), R(0), R(6)});
    // Position 4 equals the size, and replace does not append, so the search for 7 below gives -1.
    CallDsVoid("ds_list_replace", {R(l), R(4), R(7)});
    EXPECT_EQ(CallDsReal("ds_list_find_index", {R(l), R(6)}), 0.0);
    EXPECT_EQ(CallDsReal("ds_list_find_index", {R(l), R(7)}), -1.0);
    CallDsVoid("ds_list_delete", {R(l), R(0)});
    EXPECT_EQ(Real(CallDs("ds_list_find_value", {R(l), R(0)})), 10.0);

    // set grows the list; set_pre gives the argument, set_post the old item.
    const int32_t e = CallDsIndex("ds_list_create");
    // Setting position 5 of an empty list makes six items, 0 to 5.
    CallDsVoid("ds_list_set", {R(e), R(5), R(1)});
    EXPECT_EQ(CallDsReal("ds_list_size", {R(e)}), 6.0);
    EXPECT_EQ(Real(CallDs("ds_list_find_value", {R(e), R(5)})), 1.0);
    // The argument comes back even though position -1 stores nothing, as the unchanged size shows.
    EXPECT_EQ(Real(CallDs("ds_list_set_pre", {R(e), R(-1), R(8)})), 8.0);
    EXPECT_EQ(CallDsReal("ds_list_size", {R(e)}), 6.0);
    EXPECT_EQ(Real(CallDs("ds_list_set_post", {R(e), R(5), R(2)})), 1.0);
    EXPECT_EQ(Real(CallDs("ds_list_set_post", {R(e), R(-1), R(3)})), 0.0);  // untouched result

    // false asks for descending order, so 30 moves to the front.
    CallDsVoid("ds_list_sort", {R(l), MakeBool(false)});
    EXPECT_EQ(Real(CallDs("ds_list_find_value", {R(l), R(0)})), 30.0);
    CallDsVoid("ds_list_destroy", {R(l)});
    CallDsVoid("ds_list_destroy", {R(e)});
}

TEST(DsBuiltinSequence, MarkedItemsReadPlainAndOwnTheirStructures)
{
    const int32_t l = CallDsIndex("ds_list_create");
    const int32_t m = CallDsIndex("ds_map_create");
    const int32_t inner = CallDsIndex("ds_list_create");
    // Added as plain numbers. The list does not own the two structures until the marks are set
    // below.
    CallDsVoid("ds_list_add", {R(l), R(m), R(inner)});
    RValue r = CallDs("ds_list_mark_as_map", {R(l), R(0)});
    EXPECT_EQ(r.kind, uint32_t(KIND_REAL));
    EXPECT_EQ(r.val, double(m));
    CallDsVoid("ds_list_mark_as_list", {R(l), R(1)});
    // The stored items carry the marks, while the builtins hand the same items out as plain
    // numbers.
    EXPECT_EQ(DsListGet(l)->m_pItems[0].kind, KIND_MARK_DS_MAP);
    EXPECT_EQ(DsListGet(l)->m_pItems[1].kind, KIND_MARK_DS_LIST);
    r = CallDs("ds_list_find_value", {R(l), R(0)});
    EXPECT_EQ(r.kind, uint32_t(KIND_REAL));
    CallDsVoid("ds_list_destroy", {R(l)});
    // Destroying the outer list takes the marked map and the marked list with it.
    EXPECT_EQ(CallDsReal("ds_exists", {R(m), R(DS_TYPE_MAP)}), 0.0);
    EXPECT_EQ(CallDsReal("ds_exists", {R(inner), R(DS_TYPE_LIST)}), 0.0);
}

TEST(DsBuiltinSequence, WriteAndReadRoundTripWithTheLegacyFlag)
{
    const int32_t l = CallDsIndex("ds_list_create");
    RValue hello = MakeString("hello");
    CallDsVoid("ds_list_add", {R(l), R(1.5), hello});
    Release(hello);
    const std::string text = Text(CallDs("ds_list_write", {R(l)}));
    EXPECT_EQ(text.substr(0, 8), "2E010000");  // version 302

    const int32_t copy = CallDsIndex("ds_list_create");
    RValue t = MakeString(text.c_str());
    CallDsVoid("ds_list_read", {R(copy), t});
    EXPECT_EQ(CallDsReal("ds_list_size", {R(copy)}), 2.0);
    EXPECT_EQ(Text(CallDs("ds_list_find_value", {R(copy), R(1)})), "hello");
    // The text is read before the index is checked; damaged texts change nothing.
    EXPECT_EQ(DsReport("ds_list_read", {R(-1), t}), kDsMissing);
    for (const char* bad : {"", "2E01", "2E010000FFFFFF7F", "ZZ", "2E01000002000000"}) {
        RValue b = MakeString(bad);
        // copy keeps its two items through each bad text, so a list's content is not dropped
        // before the new text has proved readable.
        CallDsVoid("ds_list_read", {R(copy), b});
        Release(b);
        EXPECT_EQ(CallDsReal("ds_list_size", {R(copy)}), 2.0) << bad;
    }
    // The legacy flag needs exactly three arguments and an integer above 0:
    // a current-layout text read as legacy does not come out the same.
    const int32_t legacy = CallDsIndex("ds_list_create");
    // 0.5 truncates to 0, so this still reads the current layout and gives both items.
    CallDsVoid("ds_list_read", {R(legacy), t, R(0.5)});
    EXPECT_EQ(CallDsReal("ds_list_size", {R(legacy)}), 2.0);
    // Needed because a failed read keeps the old items: with two left over, the check below would
    // fail even if the legacy read had refused the text.
    CallDsVoid("ds_list_clear", {R(legacy)});
    CallDsVoid("ds_list_read", {R(legacy), t, R(1)});
    EXPECT_NE(CallDsReal("ds_list_size", {R(legacy)}), 2.0);
    Release(t);

    for (const char* kind : {"stack", "queue"}) {
        const std::string create = std::string("ds_") + kind + "_create";
        // The adding builtin is the one name that differs: ds_stack_push against ds_queue_enqueue.
        const std::string add = std::string("ds_") + kind + (kind[0] == 's' ? "_push" : "_enqueue");
        const std::string write = std::string("ds_") + kind + "_write";
        const std::string read = std::string("ds_") + kind + "_read";
        const std::string size = std::string("ds_") + kind + "_size";
        const int32_t a = CallDsIndex(create.c_str());
        CallDsVoid(add.c_str(), {R(a), R(1), R(2)});
        // The written text owns a string, which has to live until the read has used it.
        RValue w = CallDs(write.c_str(), {R(a)});
        const int32_t b = CallDsIndex(create.c_str());
        CallDsVoid(read.c_str(), {R(b), w});
        EXPECT_EQ(CallDsReal(size.c_str(), {R(b)}), 2.0) << kind;
        Release(w);
    }
    CallDsVoid("ds_list_destroy", {R(l)});
    CallDsVoid("ds_list_destroy", {R(copy)});
    CallDsVoid("ds_list_destroy", {R(legacy)});
}

TEST(DsBuiltinSequence, ExistsAndPrecision)
{
    const int32_t s = CallDsIndex("ds_stack_create");
    EXPECT_EQ(CallDsReal("ds_exists", {R(s), R(DS_TYPE_STACK)}), 1.0);
    // A type number of 7 gives 0 without a report, unlike a bad index given to the builtins of a
    // single kind.
    EXPECT_EQ(DsReport("ds_exists", {R(0), R(7)}), "");
    EXPECT_EQ(CallDsReal("ds_exists", {R(0), R(7)}), 0.0);
    CallDsVoid("ds_stack_destroy", {R(s)});
    EXPECT_EQ(CallDsReal("ds_exists", {R(s), R(DS_TYPE_STACK)}), 0.0);

    const int32_t l = CallDsIndex("ds_list_create");
    CallDsVoid("ds_list_add", {R(l), R(1.0)});
    CallDsVoid("ds_set_precision", {R(-0.01)});  // stored as its absolute value
    // The values 1.0 and 1.005 differ by 0.005, which is within 0.01 but not within the 1e-8 set
    // next. The precision acts at search time, so a list filled earlier is affected too.
    EXPECT_EQ(CallDsReal("ds_list_find_index", {R(l), R(1.005)}), 0.0);
    CallDsVoid("ds_set_precision", {R(1e-8)});
    EXPECT_EQ(CallDsReal("ds_list_find_index", {R(l), R(1.005)}), -1.0);
    CallDsVoid("ds_list_destroy", {R(l)});
}
