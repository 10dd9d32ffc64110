/*
 * Runs the ds_map builtins by name and checks their results, their reports and what they do with
 * the structures a map holds. A test hands texts and numbers to Call, which passes them to the
 * routine together with a prepared result, and Args releases them afterwards. CallReal unwraps a
 * numeric result, and Report turns a call into the message it raised. Maps are named by index in a
 * shared pool, so a test destroys those it creates. Where a builtin hides the stored form of a
 * value, the test looks into the map through DsMapGet.
 */
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "ds_builtin_support.h"
#include "value/ds/ds_map.h"
#include "value/ds/ds_pool.h"

namespace {

// Gives a string the receiver must release. Inside a braced argument list Args does that; a key
// made for a direct Find needs its own Release.
RValue S(const char* t) { return MakeString(t); }

// Calls with string arguments built from texts; every argument is released.
struct Args {
    std::vector<RValue> v;
    Args(std::initializer_list<RValue> values) : v(values) {}
    ~Args()
    {
        for (RValue& a : v) Release(a);
    }
};

// The result starts as real 0, so a routine that leaves it alone is seen as 0. The Args temporary
// lives until the caller's full expression ends, so the arguments are released after the routine
// has returned, and a value passed in must not be used again afterwards.
RValue Call(const char* name, Args&& args)
{
    RValue result = MakeReal(0);
    CurrentBuiltinName = name;
    DsRoutine(name)(result, nullptr, nullptr, static_cast<int>(args.v.size()), args.v.data());
    CurrentBuiltinName = nullptr;
    return result;
}

// The kind check is not fatal: on a mismatch the test is marked failed, and the number is still
// read and returned.
double CallReal(const char* name, Args&& args)
{
    RValue r = Call(name, std::move(args));
    EXPECT_EQ(r.kind, uint32_t(KIND_REAL)) << name;
    const double d = r.val;
    Release(r);
    return d;
}

// Gives an empty string when the call reports nothing. The arguments are moved inside the lambda,
// so it can run just once.
std::string Report(const char* name, Args&& args)
{
    ErrorCapture errors;
    return ReportMessage(errors.Run([&] {
        RValue r = Call(name, std::move(args));
        Release(r);
    }));
}

}  // namespace

TEST(DsBuiltinMap, AddSetReplaceAndTheirResults)
{
    const int32_t m = CallDsIndex("ds_map_create");
    EXPECT_EQ(CallReal("ds_map_add", {R(m), S("a"), R(1)}), 1.0);
    // A second add of the same key gives 0 and keeps the first value, which the lookup below reads
    // as 1.
    EXPECT_EQ(CallReal("ds_map_add", {R(m), S("a"), R(2)}), 0.0);
    EXPECT_EQ(CallReal("ds_map_find_value", {R(m), S("a")}), 1.0);
    EXPECT_EQ(CallReal("ds_map_replace", {R(m), S("a"), R(3)}), 1.0);
    // Replacing a key that is not there inserts it and gives 0, so the size becomes 2.
    EXPECT_EQ(CallReal("ds_map_replace", {R(m), S("b"), R(4)}), 0.0);
    EXPECT_EQ(CallReal("ds_map_size", {R(m)}), 2.0);
    // With the key present the old value 3 comes back while 5 is stored; with the key absent, as
    // for "c", the new value comes back.
    EXPECT_EQ(CallReal("ds_map_set_post", {R(m), S("a"), R(5)}), 3.0);
    EXPECT_EQ(CallReal("ds_map_set_post", {R(m), S("c"), R(6)}), 6.0);
    EXPECT_EQ(CallReal("ds_map_set_pre", {R(m), S("d"), R(7)}), 7.0);
    EXPECT_EQ(CallReal("ds_map_exists", {R(m), S("d")}), 1.0);
    Call("ds_map_delete", {R(m), S("d")});
    EXPECT_EQ(CallReal("ds_map_exists", {R(m), S("d")}), 0.0);
    RValue missing = Call("ds_map_find_value", {R(m), S("zz")});
    EXPECT_EQ(missing.kind, uint32_t(KIND_UNDEFINED));
    // set_pre writes its result before the index is checked.
    ErrorCapture errors;
    RValue pre = MakeReal(0);
    // pre starts at 0 and is assigned inside the lambda, so 9 shows both that the result was
    // written and that the call returned in spite of the report.
    errors.Run([&] { pre = Call("ds_map_set_pre", {R(-1), S("k"), R(9)}); });
    EXPECT_EQ(pre.val, 9.0);
    Call("ds_map_destroy", {R(m)});
}

TEST(DsBuiltinMap, BucketCountsAndWalkingTheKeys)
{
    const int32_t a = CallDsIndex("ds_map_create");
    const int32_t b = CallDsIndex("ds_map_create", {R(64)});
    const int32_t c = CallDsIndex("ds_map_create", {R(0)});
    // The mask is the bucket count less one: 256 by default gives 255, 64 gives 63, and a request
    // for 0 is raised to one bucket, mask 0.
    EXPECT_EQ(DsMapGet(a)->m_pTable->m_mask, 255);
    EXPECT_EQ(DsMapGet(b)->m_pTable->m_mask, 63);
    EXPECT_EQ(DsMapGet(c)->m_pTable->m_mask, 0);  // a table needs a bucket

    RValue first = Call("ds_map_find_first", {R(a)});
    EXPECT_EQ(first.kind, uint32_t(KIND_UNDEFINED));
    Call("ds_map_add", {R(c), S("x"), R(1)});
    Call("ds_map_add", {R(c), S("y"), R(2)});
    // The undefined value held so far owns nothing, so it can be overwritten without a Release.
    first = Call("ds_map_find_first", {R(c)});
    RValue last = Call("ds_map_find_last", {R(c)});
    EXPECT_EQ(TextOf(first), "x");
    EXPECT_EQ(TextOf(last), "y");
    RValue next = Call("ds_map_find_next", {R(c), S("x")});
    EXPECT_EQ(TextOf(next), "y");
    RValue prev = Call("ds_map_find_previous", {R(c), S("y")});
    EXPECT_EQ(TextOf(prev), "x");
    // Walking past the last key gives undefined, the same answer an empty map gives for its first
    // key.
    RValue none = Call("ds_map_find_next", {R(c), S("y")});
    EXPECT_EQ(none.kind, uint32_t(KIND_UNDEFINED));
    for (RValue* v : {&first, &last, &next, &prev}) Release(*v);
    for (int32_t i : {a, b, c}) Call("ds_map_destroy", {R(i)});
}

TEST(DsBuiltinMap, NestingBuiltinsCheckTheirValues)
{
    const int32_t m = CallDsIndex("ds_map_create");
    const int32_t l = CallDsIndex("ds_list_create");
    const int32_t inner = CallDsIndex("ds_map_create");
    // The check takes the index truncated, so l + 0.7 names list l, but the entry keeps the number
    // as it was given, fraction included.
    EXPECT_EQ(CallReal("ds_map_add_list", {R(m), S("l"), R(l + 0.7)}), 1.0);
    RValue key = S("l");
    // Find is used because ds_map_find_value clears the mark that this check needs to see.
    MapEntry* entry = DsMapGet(m)->Find(&key);
    Release(key);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->value.kind, KIND_MARK_DS_LIST);
    EXPECT_EQ(entry->value.val, l + 0.7);
    RValue found = Call("ds_map_find_value", {R(m), S("l")});
    EXPECT_EQ(found.kind, uint32_t(KIND_REAL));  // marks cleared
    EXPECT_EQ(found.val, l + 0.7);

    // Values that must be refused: a string, a negative index, an index with no structure behind
    // it, and the map itself for a replace.
    const struct {
        const char* name;
        RValue value;
        const char* message;
    } bad[] = {
        {"ds_map_add_list", S("0"), "Invalid list index for value"},
        {"ds_map_add_list", R(-1), "Invalid list index for value"},
        {"ds_map_add_map", R(9999), "Invalid map index for value"},
        {"ds_map_replace_list", R(-1), "Invalid list index for value"},
        {"ds_map_replace_map", R(m), "Unable to use same map for replace"},
        {"ds_map_replace_map", R(9999), "Invalid map index for value"},
    };
    // Each refused call must report its own message, leave the result at real 0 and store nothing
    // under "bad".
    for (const auto& c : bad) {
        RValue value = c.value;
        ErrorCapture errors;
        RValue result = MakeReal(0);
        const std::string report = ReportMessage(errors.Run([&] { result = Call(c.name, {R(m), S("bad"), value}); }));
        EXPECT_EQ(report, c.message) << c.name;
        EXPECT_EQ(result.kind, uint32_t(KIND_REAL));
        EXPECT_EQ(result.val, 0.0) << c.name;
    }
    EXPECT_EQ(CallReal("ds_map_exists", {R(m), S("bad")}), 0.0);

    // A map may hold itself through add_map.
    EXPECT_EQ(CallReal("ds_map_add_map", {R(m), S("self"), R(m)}), 1.0);
    // The key is new, so the replace gives 0, yet the value is stored with the map mark.
    EXPECT_EQ(CallReal("ds_map_replace_map", {R(m), S("inner"), R(inner)}), 0.0);
    RValue ik = S("inner");
    EXPECT_EQ(DsMapGet(m)->Find(&ik)->value.kind, KIND_MARK_DS_MAP);
    Release(ik);
    // replace_list stores the value under the list mark, through the replace.
    EXPECT_EQ(CallReal("ds_map_replace_list", {R(m), S("l"), R(l)}), 1.0);
    RValue lk = S("l");
    EXPECT_EQ(DsMapGet(m)->Find(&lk)->value.kind, KIND_MARK_DS_LIST);
    // The entry now holds exactly l in place of l + 0.7, so the replace did store a new value.
    EXPECT_EQ(DsMapGet(m)->Find(&lk)->value.val, double(l));
    Release(lk);

    Call("ds_map_delete", {R(m), S("self")});
    Call("ds_map_destroy", {R(m)});
    // The list and the inner map were reachable through marked entries, and both are gone once m
    // has been destroyed.
    EXPECT_EQ(CallReal("ds_exists", {R(l), R(DS_TYPE_LIST)}), 0.0);
    EXPECT_EQ(CallReal("ds_exists", {R(inner), R(DS_TYPE_MAP)}), 0.0);
}

// Clearing a large map drops its plain entries in any order and destroys the
// structures its marked entries name; the map itself, held by one of them,
// stays and takes new entries.
TEST(DsBuiltinMap, ClearOfALargeMapDestroysWhatMarkedEntriesName)
{
    const int32_t m = CallDsIndex("ds_map_create");
    int32_t lists[3];
    for (int32_t i = 0; i < 1000; ++i) {
        const std::string key = "k" + std::to_string(i);
        // Picks i = 7, 407 and 807, which i / 400 turns into slots 0, 1 and 2 of lists.
        if (i % 400 == 7) {
            lists[i / 400] = CallDsIndex("ds_list_create");
            EXPECT_EQ(CallReal("ds_map_add_list", {R(m), S(key.c_str()), R(lists[i / 400])}), 1.0);
        } else {
            EXPECT_EQ(CallReal("ds_map_add", {R(m), S(key.c_str()), S(key.c_str())}), 1.0);
        }
    }
    EXPECT_EQ(CallReal("ds_map_add_map", {R(m), S("self"), R(m)}), 1.0);
    Call("ds_map_clear", {R(m)});
    EXPECT_EQ(CallReal("ds_map_size", {R(m)}), 0.0);
    EXPECT_EQ(CallReal("ds_exists", {R(m), R(DS_TYPE_MAP)}), 1.0);
    for (int32_t l : lists) EXPECT_EQ(CallReal("ds_exists", {R(l), R(DS_TYPE_LIST)}), 0.0) << l;
    // k7 named a list before the clear. A result of 1 shows the key is free again, not merely
    // missing from the count.
    EXPECT_EQ(CallReal("ds_map_add", {R(m), S("k7"), R(1)}), 1.0);
    EXPECT_EQ(CallReal("ds_map_find_value", {R(m), S("k7")}), 1.0);
    Call("ds_map_destroy", {R(m)});
}

TEST(DsBuiltinMap, BadIndicesReportAndFreeSlotsAreSilentOnDestroy)
{
    const int32_t m = CallDsIndex("ds_map_create");
    EXPECT_EQ(Report("ds_map_destroy", {R(m)}), "");
    // The slot is free by now, which destroy accepts without a report, while -1 lies outside the
    // pool and is reported. The other builtins below do report the free slot.
    EXPECT_EQ(Report("ds_map_destroy", {R(m)}), "");
    EXPECT_EQ(Report("ds_map_destroy", {R(-1)}), kDsMissing);
    for (const char* name : {"ds_map_size", "ds_map_clear", "ds_map_find_first", "ds_map_write", "ds_map_empty"})
        EXPECT_EQ(Report(name, {R(m)}), kDsMissing) << name;
    EXPECT_EQ(Report("ds_map_add", {R(m), S("k"), R(1)}), kDsMissing);
    EXPECT_EQ(Report("ds_map_read", {R(m), S("")}), kDsMissing);
}

TEST(DsBuiltinMap, WriteReadAndUnreadableTextsLeaveTheMapEmpty)
{
    const int32_t m = CallDsIndex("ds_map_create");
    Call("ds_map_add", {R(m), S("k"), S("v")});
    Call("ds_map_add", {R(m), R(3), R(4)});
    RValue text = Call("ds_map_write", {R(m)});
    const int32_t n = CallDsIndex("ds_map_create");
    // Args releases text after this call, so it must not be read again. The number key 3 has to
    // come back as a number for the lookup below to find it.
    Call("ds_map_read", {R(n), text, R(1)});
    EXPECT_EQ(CallReal("ds_map_size", {R(n)}), 2.0);
    EXPECT_EQ(CallReal("ds_map_find_value", {R(n), R(3)}), 4.0);
    // n still holds two entries here. A text that cannot be read empties a map, whereas
    // ds_list_read leaves the list as it was.
    Call("ds_map_read", {R(n), S("92010000FFFFFF7F")});
    EXPECT_EQ(CallReal("ds_map_size", {R(n)}), 0.0);
    Call("ds_map_destroy", {R(m)});
    Call("ds_map_destroy", {R(n)});
}

TEST(DsBuiltinMap, EveryMapBuiltinWaitsForTheLock)
{
    const int32_t m = CallDsIndex("ds_map_create");
    // Atomic because this thread reads it while the other may be writing it.
    std::atomic<bool> done{false};
    DsMutexLock();
    std::thread other([&] {
        RValue r = Call("ds_map_add", {R(m), S("t"), R(1)});
        Release(r);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Must not be a fatal assertion: leaving the test here would keep the lock held and destroy a
    // thread that has not been joined.
    EXPECT_FALSE(done.load());
    // Has to come before the join, since the other thread cannot finish while the lock is held.
    DsMutexUnlock();
    other.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(CallReal("ds_map_size", {R(m)}), 1.0);
    Call("ds_map_destroy", {R(m)});
}
