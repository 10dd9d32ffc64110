// Array objects: the constructor, the element store and its holes, "length",
// the Array hooks, and the methods of Array.prototype, including callbacks
// that change the array they walk.
#include <string>

#include "script_runtime_fixture.h"

using namespace script_runtime_test;

namespace {

// Builds arrays through the native constructor and reads them back straight from the element
// store, because script-level text such as join output cannot tell a hole from undefined.
class ScriptArrayTest : public ScriptRuntimeTest {
protected:
    // A lone number is taken as a size by the Array constructor, so the tests pass this helper no
    // list made of a single number; they push onto an empty array instead.
    RValue Array(std::initializer_list<RValue> elements)
    {
        RValue a = JSV_Undefined();
        std::vector<RValue> list(elements);
        JS_Array_Construct(a, nullptr, nullptr, static_cast<int>(list.size()), list.data());
        // The array has its own references by now. Dropping these leaves it as the only holder of
        // strings made at run time, which the tests with emptying callbacks depend on.
        for (RValue& v : list) JSV_Release(&v);
        return Keep(a);
    }
    std::string Elements(const RValue& array)
    {
        // A call that failed to return an object shows up as its text in angle brackets instead of
        // being dereferenced.
        if (!JSV_IsObject(array)) return "<" + ToText(array) + ">";
        ZRObjectBase* store = JS_ElementStore(array.pObj);
        std::string out;
        for (uint32_t i = 0; store != nullptr && i < store->m_slotCount; ++i) {
            if (i > 0) out += "|";
            const RValue& e = store->m_slots[i];
            // Strings are quoted so that the number 3 and the string "3" give different output,
            // which the concat test needs.
            out += RValue_Kind(e) == KIND_UNSET       ? "hole"
                   : RValue_Kind(e) == KIND_UNDEFINED ? "undefined"
                   : RValue_Kind(e) == KIND_STRING    ? "'" + ToText(e) + "'"
                                                      : ToText(e);
        }
        return out;
    }
    // Goes through the property lookup, so it checks what a script would see and not the slot
    // count of the store.
    double Length(const RValue& array)
    {
        RValue n = JSV_Unset();
        JS_Get(array.pObj, &n, "length");
        return n.val;
    }
};

TEST_F(ScriptArrayTest, Constructor)
{
    RValue three = Construct("Array", {Num(3)});
    EXPECT_EQ(Length(three), 0);
    // A single number reserves room but creates no elements: capacity 3, length 0.
    EXPECT_EQ(JS_ElementStore(three.pObj)->m_slotCapacity, 3u);
    // A fraction, a negative number and 2^32, which is one more than an unsigned 32-bit length can
    // hold.
    for (double bad : {3.5, -1.0, 4294967296.0}) {
        Construct("Array", {Num(bad)});
        EXPECT_TRUE(Threw("RangeError")) << bad << " " << Uncaught();
    }
    EXPECT_EQ(Elements(Construct("Array", {Str("x")})), "'x'");
    EXPECT_EQ(Elements(Construct("Array", {Num(1), Num(2)})), "1|2");
    EXPECT_EQ(Length(Construct("Array", {})), 0);
    // Sizes a script asks for beyond what one store may hold.
    Construct("Array", {Num(3e9)});
    EXPECT_TRUE(Threw("RangeError")) << Uncaught();
}

TEST_F(ScriptArrayTest, LengthAndHoles)
{
    RValue a = Array({Num(1), Num(2), Num(3), Num(4), Num(5)});
    // Shrinking drops the elements from index 2 on; growing again to 4 below fills with undefined
    // and does not bring the old 3 and 4 back.
    JS_Put(a.pObj, JSV_Real(2), "length", true);
    EXPECT_EQ(Elements(a), "1|2");
    JS_Put(a.pObj, JSV_Real(4), "length", true);
    EXPECT_EQ(Elements(a), "1|2|undefined|undefined");
    RValue b = Array({});
    // Writing index 5 of an empty array leaves indices 0 to 3 undefined and index 4 a hole. Both
    // kinds of gap join as empty text, giving five commas before the x.
    JS_Put(b.pObj, Keep(Str("x")), "5", true);
    EXPECT_EQ(Elements(b), "undefined|undefined|undefined|undefined|hole|'x'");
    EXPECT_EQ(ToText(Call(b, "join", {})), ",,,,x");
    // The index fits 32 bits and is still refused because the store would be too large; the length
    // after it does not even fit 32 bits.
    JS_Put(b.pObj, JSV_Real(1), "2000000000", true);
    EXPECT_TRUE(Threw("RangeError")) << Uncaught();
    JS_Put(b.pObj, JSV_Real(1e10), "length", true);
    EXPECT_TRUE(Threw("RangeError")) << Uncaught();
    // A name that is not an index is a property.
    JS_Put(b.pObj, JSV_Real(7), "x", true);
    RValue x = JSV_Unset();
    JS_Get(b.pObj, &x, "x");
    EXPECT_EQ(x.val, 7);
    RValue key = Keep(Str("length"));
    RValue length = JSV_Unset();
    EXPECT_EQ(ArrayElementRead(b, key, &length), 1);
    // Still 6: neither the two refused writes nor the property "x" changed the array.
    EXPECT_EQ(length.val, 6);
}

// Elements however written (constructor, push, index write, unshift, JSON)
// are enumerable: Object.keys and propertyIsEnumerable see them.
TEST_F(ScriptArrayTest, ElementsAreEnumerable)
{
    // One array mixes single push, multiple push, index write and unshift, since an element
    // written by any one of them without the enumerable attribute would be missing from the keys.
    // The final order is 0, then 1, 2, 3, then 4.
    RValue pushed = Array({});
    Call(pushed, "push", {Num(1)});
    Call(pushed, "push", {Num(2), Num(3)});
    JS_Put(pushed.pObj, JSV_Real(4), "3", true);
    Call(pushed, "unshift", {Num(0)});
    const RValue arrays[] = {pushed, Array({Num(1), Num(2)}), Array({Str("x")}),
                             CallOn("JSON", "parse", {Str("[1, 2]")})};
    for (const RValue& a : arrays) {
        ASSERT_TRUE(JSV_IsObject(a)) << Uncaught();
        const uint32_t n = JS_ElementStore(a.pObj)->m_slotCount;
        RValue keys = CallOn("Object", "keys", {a});
        ASSERT_TRUE(JSV_IsObject(keys)) << Uncaught();
        EXPECT_EQ(Length(keys), n) << Elements(a);
        EXPECT_EQ(ToText(Call(a, "propertyIsEnumerable", {Str("0")})), "1") << Elements(a);
    }
    EXPECT_EQ(Elements(pushed), "0|1|2|3|4");
}

TEST_F(ScriptArrayTest, DeleteHook)
{
    RValue a = Array({Num(1), Num(2), Num(3)});
    RValue ok = JSV_Bool(false);
    // The name "01" is read as index 1. Deleting leaves undefined in the slot and moves nothing,
    // so the length stays 3.
    JS_DeleteProperty(a.pObj, &ok, "01", false);
    EXPECT_EQ(ok.val, 1);
    EXPECT_EQ(Elements(a), "1|undefined|3");
    // The result still holds 1 from the previous call, so the 0 below proves that the hook wrote
    // it.
    JS_DeleteProperty(a.pObj, &ok, "7", false);
    EXPECT_EQ(ok.val, 0);
    EXPECT_EQ(Length(a), 3);
}

TEST_F(ScriptArrayTest, MethodsByTable)
{
    // Each row runs on a fresh [1, 2, 3]. Negative positions count from the end: slice(-2) starts
    // at 3 - 2 = 1 and yields 2,3, and indexOf(1, -2) also starts at index 1 and so misses the 1
    // at index 0. push and unshift return the new length, splice the removed elements.
    struct Case {
        const char* method;
        std::vector<RValue> args;
        const char* result;    // ToString of the result
        const char* elements;  // the array afterwards
    } cases[] = {
        {"join", {Str("-")}, "1-2-3", "1|2|3"},
        {"toString", {}, "1,2,3", "1|2|3"},
        {"pop", {}, "3", "1|2"},
        {"push", {Num(4)}, "4", "1|2|3|4"},
        {"push", {Num(4), Num(5)}, "5", "1|2|3|4|5"},
        {"reverse", {}, "3,2,1", "3|2|1"},
        {"shift", {}, "1", "2|3"},
        {"unshift", {Num(0)}, "4", "0|1|2|3"},
        {"slice", {Num(-2)}, "2,3", "1|2|3"},
        {"slice", {Num(2), Num(1)}, "", "1|2|3"},
        {"splice", {Num(1), Num(1), Str("x")}, "2", "1|'x'|3"},
        {"splice", {Num(0), Num(2)}, "1,2", "3"},
        {"splice", {Num(1), Num(0), Str("a"), Str("b")}, "", "1|'a'|'b'|2|3"},
        {"indexOf", {Num(3)}, "2", "1|2|3"},
        {"indexOf", {Num(1), Num(-2)}, "-1", "1|2|3"},
        {"lastIndexOf", {Num(1), Num(-1)}, "-1", "1|2|3"},
        {"concat", {Num(4), Array({Num(5), Num(6)})}, "1,2,3,4,5,6", "1|2|3"},
    };
    for (Case& c : cases) {
        RValue a = Array({Num(1), Num(2), Num(3)});
        RValue r;
        // The arguments are written out as a braced list, whose length is fixed in the source, so
        // each count needs its own branch. The default branch reads four arguments and would
        // silently ignore a fifth.
        switch (c.args.size()) {
        case 0: r = Call(a, c.method, {}); break;
        case 1: r = Call(a, c.method, {c.args[0]}); break;
        case 2: r = Call(a, c.method, {c.args[0], c.args[1]}); break;
        case 3: r = Call(a, c.method, {c.args[0], c.args[1], c.args[2]}); break;
        default: r = Call(a, c.method, {c.args[0], c.args[1], c.args[2], c.args[3]}); break;
        }
        EXPECT_EQ(ToText(r), c.result) << c.method;
        EXPECT_EQ(Elements(a), c.elements) << c.method;
    }
    // concat makes the number 3 of a non-Array item a string.
    EXPECT_EQ(Elements(Call(Array({Num(1), Num(2)}), "concat", {Num(3)})), "1|2|'3'");
    // The pop on an empty array yields undefined and not the unset kind used for holes.
    RValue empty = Array({});
    EXPECT_EQ(RValue_Kind(Call(empty, "pop", {})), KIND_UNDEFINED);
}

TEST_F(ScriptArrayTest, SortWithoutComparator)
{
    // Without a comparator numbers are ordered by their text, so "10" comes before "9", and
    // undefined goes last.
    RValue a = Array({Num(10), JSV_Undefined(), Num(9), Num(1)});
    Call(a, "sort", {});
    EXPECT_EQ(Elements(a), "1|10|9|undefined");
}

// Callbacks written as native functions of the test.
int g_calls = 0;
// The array that Shrink and EmptyThenRead empty; while it is null they leave arrays alone, so
// tests set it just before the call and clear it afterwards.
ZRObjectBase* g_shrink = nullptr;

void Descending(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ++g_calls;
    // Negative when the first argument is the larger, which sorts it first: for 3 and 1 the answer
    // is 1 - 3 = -2.
    result = JSV_Real(argc == 2 ? args[1].val - args[0].val : 0);
}

void Half(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    ++g_calls;
    result = JSV_Real(0.5);
}

// Empties the array it walks, then answers true.
void Shrink(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    ++g_calls;
    if (g_shrink != nullptr) JS_Put(g_shrink, JSV_Real(0), "length", true);
    result = JSV_Bool(true);
}

// In reduce the two arguments are the running value and the element; in map they are the element
// and its index.
void Sum(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    ++g_calls;
    result = JSV_Real(argc >= 2 ? args[0].val + args[1].val : 0);
}

RValue Function(BuiltinRoutine routine) { return JSV_Object(MakeNativeFunction(routine, 2, false)); }

TEST_F(ScriptArrayTest, SortWithComparator)
{
    RValue a = Array({Num(3), Num(1), Num(2)});
    g_calls = 0;
    Call(a, "sort", {Function(Descending)});
    EXPECT_EQ(Elements(a), "3|2|1");
    EXPECT_GT(g_calls, 0);
    RValue b = Array({Num(2), Num(1)});
    Call(b, "sort", {Function(Half)});  // 0.5 truncates to 0: equal
    EXPECT_EQ(JS_ArrayLength(b.pObj), 2u);
    // Equal elements split evenly: the comparisons stay near n log n.
    RValue same = Construct("Array", {Num(0)});
    // With 2000 equal elements n log n is about 22,000 comparisons, while comparing every pair
    // would take about 2 million; the limit of 100,000 separates the two with room to spare.
    for (int i = 0; i < 2000; ++i) JS_ArrayPush(same.pObj, JSV_Real(7));
    g_calls = 0;
    Call(same, "sort", {Function(Half)});
    EXPECT_LT(g_calls, 100000);
    Call(b, "sort", {Num(1)});
    EXPECT_TRUE(Threw("Could not call comparison function from Array.prototype.sort")) << Uncaught();
}

TEST_F(ScriptArrayTest, CallbacksSurviveChangesToTheirArray)
{
    RValue a = Array({Num(1), Num(2), Num(3)});
    g_shrink = a.pObj;
    g_calls = 0;
    // The first call empties the array, so the walk must check the length again before going to
    // index 1. No callback answered false, hence the result is true.
    RValue every = Call(a, "every", {Function(Shrink)});
    EXPECT_EQ(every.val, 1);
    EXPECT_EQ(g_calls, 1);  // the array was emptied by the first call
    g_shrink = nullptr;
}

// A comparator or callback that empties the array it is handed, then reads
// the texts it was given: they stay alive (counted copies), and calls made
// without a this run with the global object.
std::string g_read;
ZRObjectBase* g_this = nullptr;

void EmptyThenRead(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    ++g_calls;
    g_this = JS_Self(self);
    // Emptying comes before reading on purpose: the array's references are gone by the time the
    // arguments are used, so only references held by the caller can keep the texts alive.
    if (g_shrink != nullptr) JS_Put(g_shrink, JSV_Real(0), "length", true);
    for (int i = 0; i < argc && i < 2; ++i) {
        // forEach passes the index as its second argument, which is a number and is skipped here.
        if (RValue_Kind(args[i]) == KIND_STRING) g_read += JSV_Text(args[i]);
    }
    result = JSV_Real(0);
}

TEST_F(ScriptArrayTest, CalleesThatEmptyTheirArrayReadLiveValues)
{
    for (const char* method : {"sort", "forEach", "apply"}) {
        // Texts made at run time, so that only the array holds them.
        RValue a = Array({Str((std::string("x") + method).c_str()), Str((std::string("y") + method).c_str())});
        g_shrink = a.pObj;
        g_read.clear();
        g_this = nullptr;
        g_calls = 0;
        if (std::string(method) == "apply") {
            // Spreads the array's elements as arguments. The undefined this value must be replaced
            // by the global object, as in the calls made by sort and forEach.
            Call(Function(EmptyThenRead), "apply", {JSV_Undefined(), a});
        } else {
            Call(a, method, {Function(EmptyThenRead)});
        }
        g_shrink = nullptr;
        EXPECT_FALSE(g_ErrorOccurred) << method << " " << Uncaught();
        EXPECT_GE(g_calls, 1) << method;
        // Only the first text is required, because forEach finds the array empty after its first
        // call and never reaches the second.
        EXPECT_NE(g_read.find(std::string("x") + method), std::string::npos) << method << " read " << g_read;
        EXPECT_EQ(g_this, g_pGlobalObject) << method;
    }
}

TEST_F(ScriptArrayTest, CallbackFamily)
{
    g_calls = 0;
    EXPECT_EQ(ToText(Call(Array({Num(1), Num(2), Num(3)}), "reduce", {Function(Sum)})), "6");
    // Without a starting value the first element is the seed, so three elements take two calls: 1
    // + 2 = 3, then 3 + 3 = 6. reduceRight starts from 10 and adds 3, 2 and 1.
    EXPECT_EQ(g_calls, 2);
    EXPECT_EQ(ToText(Call(Array({Num(1), Num(2), Num(3)}), "reduceRight", {Function(Sum), Num(10)})), "16");
    EXPECT_EQ(ToText(Call(Array({}), "every", {Function(Sum)})), "true");
    EXPECT_EQ(ToText(Call(Array({}), "some", {Function(Sum)})), "false");
    // Element plus index: 1 + 0 and 2 + 1.
    EXPECT_EQ(Elements(Call(Array({Num(1), Num(2)}), "map", {Function(Sum)})), "1|3");
    // The callback is checked before the walk begins, so a number is rejected even though the
    // empty array would never call it.
    Call(Array({}), "forEach", {Num(1)});
    EXPECT_TRUE(Threw("Could not call comparison function from Array.prototype.forEach")) << Uncaught();
    // With neither an element nor a starting value there is nothing to accumulate, and the result
    // is of the unset kind, not undefined.
    RValue reduced = Call(Array({}), "reduce", {Function(Sum)});
    EXPECT_EQ(RValue_Kind(reduced), KIND_UNSET);
}

TEST_F(ScriptArrayTest, IsArray)
{
    EXPECT_EQ(ToText(CallOn("Array", "isArray", {Array({})})), "true");
    EXPECT_EQ(ToText(CallOn("Array", "isArray", {})), "false");
    RValue arguments = JSV_Undefined();
    // An arguments object is numbered like an array but must not pass for one.
    JS_MakeArgumentsObject(&arguments, nullptr, 0, nullptr, true);
    EXPECT_EQ(ToText(CallOn("Array", "isArray", {arguments})), "false");
}

}  // namespace
