/*
 * Drives the JSON built-ins and the functions under them with real maps and lists from the
 * data-structure pools. The helpers pass ownership along: Put, Append and Decode free the values
 * they are given, while a map index from NewMap or Decode belongs to the test until DestroyMap. A
 * nested structure is a real index with a mark in its kind, which the writer follows, the decoder
 * sets and destruction follows as well. The script object writer and the memory manager's block
 * limit are shared state, so the tests that set them also put them back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <json-c/json.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "builtins/json_mapping.h"
#include "builtins/json_text.h"
#include "value/json_text_form.h"
#include "foundation/memory_manager.h"
#include "value/ds/ds_list.h"
#include "value/ds/ds_map.h"
#include "value/ds/ds_pool.h"
#include "value/rvalue.h"
#include "support/values.h"

namespace {

using test_support::Real;
using test_support::Str;



// Leaves the value undefined after freeing it, so a second Drop of the same variable has nothing
// to free.
void Drop(RValue& v)
{
    if (RValue_NeedsFree(v)) RValue_Free(&v);
    RValue_SetUndefined(&v);
}

// A nested structure as the encoder meets it: a real index whose kind also carries the map or list
// mark. Without the mark it would be written as a plain number.
RValue Marked(int32_t index, uint32_t mark)
{
    RValue v = Real(index);
    v.kind |= mark;
    return v;
}

// One bucket: the map's walk order is then its insertion order.
int32_t NewMap()
{
    const int32_t index = DsMapAllocSlot();
    DsMapStoreSlot(index, new CDS_Map(1));
    return index;
}

int32_t NewList()
{
    const int32_t index = DsListAllocSlot();
    DsListStoreSlot(index, new CDS_List());
    return index;
}

// Takes over both arguments. They are dropped once the map has them, so a caller must not free or
// reuse a string it passed.
void Put(int32_t map, RValue key, RValue value)
{
    DsMapGet(map)->Add(&key, &value);
    Drop(key);
    Drop(value);
}

void Append(int32_t list, RValue value)
{
    DsListGet(list)->Add(&value);
    Drop(value);
}

// The result starts as a real, so the kind check proves that the built-in stored a string. The
// text is copied out before the result is freed.
std::string Encode(int32_t map)
{
    RValue result = Real(0);
    RValue arg = Real(map);
    F_JsonEncode(result, nullptr, nullptr, 1, &arg);
    EXPECT_EQ(result.kind, uint32_t(KIND_STRING));
    const char* text = RValue_StringText(result);
    std::string s = text != nullptr ? text : "";
    Drop(result);
    return s;
}

// Gives the new map's index, which the caller must destroy, or -1 when no map was made. The
// argument is freed here in either case.
int32_t Decode(RValue arg)
{
    RValue result = Real(0);
    F_JsonDecode(result, nullptr, nullptr, 1, &arg);
    EXPECT_EQ(result.kind, uint32_t(KIND_REAL));
    Drop(arg);
    return static_cast<int32_t>(result.val);
}

int32_t DecodeText(const char* text) { return Decode(Str(text)); }

// Points into the map's own entry, so the result is good only until the map changes or is
// destroyed. Null means the key is absent.
const RValue* Member(int32_t map, const char* key)
{
    RValue k = Str(key);
    MapEntry* e = DsMapGet(map)->Find(&k);
    Drop(k);
    return e != nullptr ? &e->value : nullptr;
}

// Nested structures go too, by their marks, so a test destroys just the outermost index.
void DestroyMap(int32_t map) { DsPoolDestroy(DS_TYPE_MAP, map); }

}  // namespace

TEST(JsonEncode, WritesTheExactTextForNestedMapsAndLists)
{
    const int32_t empty = NewMap();
    EXPECT_EQ(Encode(empty), "{ }");

    const int32_t m = NewMap();
    Put(m, Str("a"), Real(1));
    EXPECT_EQ(Encode(m), "{ \"a\": 1.000000 }");

    const int32_t inner = NewMap();
    // Slash, quote and backslash get a backslash, the usual control characters their short forms,
    // and the bytes 0x01 and 0x1f four-digit hex escapes. The two UTF-8 bytes at the end pass
    // through unchanged.
    Put(inner, Str("s"), Str("x/y \"q\" \\ \b\t\n\r\x01\x1f \xc3\xa9"));
    const int32_t list = NewList();
    Append(list, Real(-2.5));
    Append(list, Marked(inner, KIND_MARK_DS_MAP));
    Append(list, Marked(NewList(), KIND_MARK_DS_LIST));
    Put(m, Str("l"), Marked(list, KIND_MARK_DS_LIST));
    // The key's fraction is cut, not rounded: 7.9 gives "7". The value is rounded at its sixth
    // decimal, 0.1234567 to 0.123457.
    Put(m, Real(7.9), Real(0.1234567));  // a real key is written as an integer
    EXPECT_EQ(Encode(m),
              "{ \"a\": 1.000000, \"l\": [ -2.500000, { \"s\": \"x\\/y \\\"q\\\" \\\\ \\b\\t\\n\\r\\u0001\\u001f "
              "\xc3\xa9\" }, [ ] ], \"7\": 0.123457 }");
    // Bad indices give the empty string.
    EXPECT_EQ(Encode(-1), "");
    EXPECT_EQ(Encode(DsPoolCount(DS_TYPE_MAP) + 5), "");
    DestroyMap(m);
    DestroyMap(empty);
}

TEST(JsonEncode, RealsAreWrittenAsPrintfsSixDecimalsAtEveryMagnitude)
{
    // Each real's text is the "%lf" form: rounding ties between two binary
    // fractions, signs of zero, the smallest and largest magnitudes.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0.000000"},
        {-0.0, "-0.000000"},
        {1.0, "1.000000"},
        {-2.5, "-2.500000"},
        {0.1234565, "0.123456"},  // just below the tie once in binary
        {0.0078125, "0.007812"},  // exact tie: to even
        {0.0234375, "0.023438"},  // exact tie: to even
        {0.0000004, "0.000000"},
        {-0.0000004, "-0.000000"},
        {0.0000006, "0.000001"},
        {123456789.987654321, "123456789.987654"},
        {9007199254740993.0, "9007199254740992.000000"},
        {1e21, "1000000000000000000000.000000"},
        {std::numeric_limits<double>::denorm_min(), "0.000000"},
    };
    // The exact ties in numbers: 0.0078125 is 7812.5 millionths and goes down to the even 7812,
    // 0.0234375 is 23437.5 millionths and goes up to the even 23438. 9007199254740993 is 2^53 + 1,
    // which a double cannot hold, so the literal already ends in 2.
    for (const auto& c : cases) {
        // Starting from "x" shows that the text is appended, not assigned.
        std::string out = "x";
        JsonAppendReal(out, c.value);
        EXPECT_EQ(out, std::string("x") + c.text) << c.value;
    }
    // The largest magnitudes run to hundreds of digits, all of them written.
    for (const double big : {std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), 1e300}) {
        // The largest double has 309 digits before the point; with sign, point, six decimals and
        // terminator it takes 318 bytes.
        char expected[400];
        std::snprintf(expected, sizeof expected, "%lf", big);
        std::string out;
        JsonAppendReal(out, big);
        EXPECT_EQ(out, expected);
        EXPECT_GT(out.size(), 300u);
    }
    // JSON has no number for NaN or infinity.
    for (const double none : {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()}) {
        std::string out;
        JsonAppendReal(out, none);
        EXPECT_EQ(out, "null");
    }
}

TEST(JsonEncode, KindsWithoutJsonFormAndRepeatedKeys)
{
    const int32_t m = NewMap();
    RValue undef;
    RValue_SetUndefined(&undef);
    Put(m, Str("u"), undef);
    RValue b = Real(1);
    b.kind = KIND_BOOL;
    Put(m, Str("b"), b);
    RValue i;
    i.v64 = 0;
    i.v32 = -5;
    i.flags = 0;
    i.kind = KIND_INT32;
    Put(m, Str("i"), i);
    // Needs more than 32 bits, so a writer that narrowed it would show a different number.
    RValue big;
    big.v64 = 5000000000LL;
    big.flags = 0;
    big.kind = KIND_INT64;
    Put(m, Str("big"), big);
    RValue vec;
    vec.v64 = 0;
    vec.flags = 0;
    vec.kind = KIND_VEC3;
    Put(m, Str("v"), vec);
    Put(m, Str("inf"), Real(std::numeric_limits<double>::infinity()));
    // The mark promises a map but -1 names none; the key stays, with null as its value.
    Put(m, Str("gone"), Marked(-1, KIND_MARK_DS_MAP));
    EXPECT_EQ(Encode(m), "{ \"u\": null, \"b\": true, \"i\": -5, \"big\": 5000000000, \"v\": null, \"inf\": null, "
                         "\"gone\": null }");

    // The string key "1" and the real key 1 meet: the later one moves to the end.
    const int32_t r = NewMap();
    Put(r, Str("1"), Str("first"));
    Put(r, Str("z"), Real(0));
    Put(r, Real(1), Str("second"));
    EXPECT_EQ(Encode(r), "{ \"z\": 0.000000, \"1\": \"second\" }");
    DestroyMap(m);
    DestroyMap(r);
}

TEST(JsonEncode, KeysAreEscapedLikeStrings)
{
    const int32_t m = NewMap();
    Put(m, Str("a\"b/c\n"), Real(1));
    EXPECT_EQ(Encode(m), "{ \"a\\\"b\\/c\\n\": 1.000000 }");
    // The text reads back to the same key.
    const int32_t back = DecodeText(Encode(m).c_str());
    // A failed decode leaves no map for Member to look in, so the test has to stop here.
    ASSERT_GE(back, 0);
    ASSERT_NE(Member(back, "a\"b/c\n"), nullptr);
    DestroyMap(m);
    DestroyMap(back);
}

// The text tells whether the value arrived with its pointer. The caller owns the returned json-c
// object.
static json_object* WriteObjectForTest(RValue* value)
{
    return json_object_new_string(value->pObj != nullptr ? "object" : "none");
}

TEST(JsonEncode, ScriptObjectsGoThroughTheRuntimesWriter)
{
    RValue object;
    object.v64 = 0;
    object.ptr = &object;
    object.flags = 0;
    object.kind = KIND_OBJECT;
    EXPECT_EQ(ValueToJson(&object), nullptr);  // no runtime: null
    JsonMapping_SetScriptObjectWriter(WriteObjectForTest);
    json_object* written = ValueToJson(&object);
    // The writer is shared by later encodes, so it is removed as soon as the value is converted.
    JsonMapping_SetScriptObjectWriter(nullptr);
    char* text = JsonWriteText(written);
    EXPECT_STREQ(text, "\"object\"");
    // The text is a memory manager block, separate from the tree, which json-c counts and frees
    // itself.
    MM_FREE(text);
    json_object_put(written);
    // Undefined is a value that writes as null, unlike kinds with no form.
    RValue undefined;
    RValue_SetUndefined(&undefined);
    json_object* u = ValueToJson(&undefined);
    // json-c uses a null pointer for JSON null, so a real node is what sets undefined apart from a
    // kind with no form.
    ASSERT_NE(u, nullptr);
    EXPECT_TRUE(JsonIsUndefined(u));
    EXPECT_STREQ(json_object_to_json_string(u), "null");
    json_object_put(u);
}

// What ends in null is a structure met again while it is still being written. One that is finished
// and met again under another key is written in full.
TEST(JsonEncode, StructuresThatHoldThemselvesEndInNull)
{
    const int32_t m = NewMap();
    Put(m, Str("self"), Marked(m, KIND_MARK_DS_MAP));
    EXPECT_EQ(Encode(m), "{ \"self\": null }");
    const int32_t l = NewList();
    Append(l, Marked(l, KIND_MARK_DS_LIST));
    Append(l, Real(1));
    const int32_t n = NewMap();
    Put(n, Str("l"), Marked(l, KIND_MARK_DS_LIST));
    EXPECT_EQ(Encode(n), "{ \"l\": [ null, 1.000000 ] }");
    // The same list twice side by side is no cycle.
    const int32_t shared = NewList();
    Append(shared, Real(2));
    const int32_t twice = NewMap();
    Put(twice, Str("a"), Marked(shared, KIND_MARK_DS_LIST));
    Put(twice, Str("b"), Marked(shared, KIND_MARK_DS_LIST));
    EXPECT_EQ(Encode(twice), "{ \"a\": [ 2.000000 ], \"b\": [ 2.000000 ] }");
    // Remove the self references before destroying.
    RValue k = Str("self");
    DsMapGet(m)->Delete(&k);
    Drop(k);
    // With the mark gone the element is a plain number, so destroying the list no longer leads
    // back to itself.
    DsListGet(l)->m_pItems[0].kind = KIND_REAL;
    DestroyMap(m);
    DestroyMap(n);
    // Two members name this list. It is destroyed once by itself, and the marks left in the map
    // then name a list already gone.
    DsPoolDestroy(DS_TYPE_LIST, shared);
    DsPoolDestroy(DS_TYPE_MAP, twice);
}

// A text there is no memory for is the empty string (the copy into the
// result's block wrote through a null pointer).
TEST(JsonEncode, ATextWithoutMemoryIsEmpty)
{
    const int32_t m = NewMap();
    Put(m, Str("k"), Str(std::string(300000, 'z').c_str()));
    // Set after the map has its string, so the 300000 characters are stored and only the encoded
    // text exceeds the limit.
    MemoryManagerSetBlockLimit(200000);
    EXPECT_EQ(Encode(m), "");
    // Zero lifts the limit again, as the next encode shows; left in place it would fail large
    // blocks in later tests.
    MemoryManagerSetBlockLimit(0);
    EXPECT_EQ(Encode(m).size(), 300000u + 11);  // { "k": "..." }
    DestroyMap(m);
}

TEST(JsonDecode, ObjectsArraysAndNullsBecomeMarkedStructures)
{
    const int32_t m = DecodeText("{\"a\": 1, \"b\": [1, 2, {\"c\": null}, null, true, \"s\"], \"n\": null}");
    ASSERT_GE(m, 0);
    EXPECT_EQ(DsMapGet(m)->Size(), 2);
    EXPECT_EQ(Member(m, "a")->val, 1.0);
    EXPECT_EQ(Member(m, "n"), nullptr);  // null members are left out
    const RValue* b = Member(m, "b");
    ASSERT_EQ(b->kind, KIND_MARK_DS_LIST);
    CDS_List* list = DsListGet(static_cast<int32_t>(b->val));
    ASSERT_NE(list, nullptr);
    // Nulls are left out of objects but not of arrays, where dropping one would shift the elements
    // behind it.
    ASSERT_EQ(list->Size(), 6);
    EXPECT_EQ(list->m_pItems[1].val, 2.0);
    ASSERT_EQ(list->m_pItems[2].kind, KIND_MARK_DS_MAP);
    EXPECT_EQ(DsMapGet(static_cast<int32_t>(list->m_pItems[2].val))->Size(), 0);
    EXPECT_EQ(list->m_pItems[3].kind, uint32_t(KIND_REAL));  // null as an element is 0
    EXPECT_EQ(list->m_pItems[3].val, 0.0);
    EXPECT_EQ(list->m_pItems[4].val, 1.0);
    EXPECT_STREQ(RValue_StringText(list->m_pItems[5]), "s");
    // Destroying the map takes the nested structures with it.
    const int32_t inner = static_cast<int32_t>(list->m_pItems[2].val);
    DestroyMap(m);
    EXPECT_EQ(DsMapGet(inner), nullptr);

    // Integers keep their whole value; the later of two equal keys wins.
    const int32_t big = DecodeText("{\"x\": 3000000000, \"d\": 1, \"d\": 2}");
    // Above 2147483647, so a 32-bit conversion on the way would change it.
    EXPECT_EQ(Member(big, "x")->val, 3000000000.0);
    EXPECT_EQ(Member(big, "d")->val, 2.0);
    DestroyMap(big);
}

// What json_encode writes, json_decode reads back, however deep (a save of
// maps nested forty deep was written and then refused as nested too deep);
// below the writer's limit of nesting, a structure writes as null.
TEST(JsonDecode, ReadsBackAsDeepAsTheWriterGoes)
{
    // The chain has one level more than this number: 41, then exactly the limit of 1000, then
    // 1201, of which 1000 come back.
    for (const int nested : {40, 999, 1200}) {
        SCOPED_TRACE(nested);
        const int32_t top = NewMap();
        int32_t at = top;
        for (int i = 0; i < nested; ++i) {
            const int32_t inner = NewMap();
            // Each map is stored in the one above it, so destroying top frees the whole chain.
            Put(at, Str("n"), Marked(inner, KIND_MARK_DS_MAP));
            at = inner;
        }
        Put(at, Str("leaf"), Real(7));
        const std::string text = Encode(top);
        const int32_t back = DecodeText(text.c_str());
        ASSERT_GE(back, 0);
        int levels = 1;
        int32_t walk = back;
        // At the cut the writer put null, the decoder left that member out, and the walk ends on a
        // missing "n".
        for (const RValue* n = Member(walk, "n"); n != nullptr && n->kind == (KIND_REAL | KIND_MARK_DS_MAP);
             n = Member(walk, "n")) {
            walk = static_cast<int32_t>(n->val);
            ++levels;
        }
        // Every level written comes back; the writer stops at a thousand.
        EXPECT_EQ(levels, std::min(nested + 1, kJsonMaxDepth));
        // The leaf sits in the deepest map, so it survives only when no level was cut.
        if (nested + 1 <= kJsonMaxDepth) {
            const RValue* leaf = Member(walk, "leaf");
            ASSERT_NE(leaf, nullptr);
            EXPECT_EQ(leaf->val, 7);
            EXPECT_TRUE(Encode(back) == text);
        }
        DestroyMap(back);
        DestroyMap(top);
    }
    // As deep as a writer goes is JSON; deeper is refused.
    for (const int levels : {kJsonMaxDepth, kJsonMaxDepth + 1}) {
        const std::string text = std::string(levels, '[') + std::string(levels, ']');
        json_object* tree = nullptr;
        EXPECT_EQ(JsonParseText(text.data(), text.size(), &tree), levels <= kJsonMaxDepth) << levels;
        if (tree != nullptr) json_object_put(tree);
    }
}

TEST(JsonDecode, TextsThatAreNotObjectsAreWrappedAsDefault)
{
    const int32_t arr = DecodeText("  [1, 2] ");
    const RValue* d = Member(arr, "default");
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->kind, KIND_MARK_DS_LIST);
    EXPECT_EQ(DsListGet(static_cast<int32_t>(d->val))->Size(), 2);
    DestroyMap(arr);

    const struct {
        const char* text;
        const char* expected;
    } strings[] = {
        {"hello", "hello"},
        {"line one\nline two", "line one\nline two"},
        {"{not json}", "{not json}"},
        {"[1, 2", "[1, 2"},
        {"", ""},
    };
    for (const auto& c : strings) {
        const int32_t m = DecodeText(c.text);
        ASSERT_GE(m, 0) << c.text;
        const RValue* v = Member(m, "default");
        ASSERT_NE(v, nullptr) << c.text;
        EXPECT_STREQ(RValue_StringText(*v), c.expected);
        DestroyMap(m);
    }
    // A real argument is turned into text with two decimals first, and the member is that string,
    // not a number.
    const int32_t number = Decode(Real(2.5));
    EXPECT_STREQ(RValue_StringText(*Member(number, "default")), "2.50");
    DestroyMap(number);
    EXPECT_EQ(DecodeText("say \"hi\""), -1);
}

TEST(JsonMapping, MapTextRoundTripAndAddingToAMap)
{
    const int32_t m = NewMap();
    Put(m, Str("k"), Str("v"));
    char* text = static_cast<char*>(MM_ALLOC(8));
    strcpy(text, "old");
    // The text is passed by address because the block may be replaced: "old" sits in 8 bytes,
    // while the new text needs 13 with its terminator.
    DsMapToJsonText(-1, &text);
    EXPECT_STREQ(text, "old");  // untouched for a bad index
    DsMapToJsonText(m, &text);
    EXPECT_STREQ(text, "{ \"k\": \"v\" }");

    const int32_t copy = JsonTextToDsMap(text, -1);
    ASSERT_GE(copy, 0);
    EXPECT_STREQ(RValue_StringText(*Member(copy, "k")), "v");
    // With a map given, the members are added to it and the result is -1 even on success, so the
    // member is what proves it worked.
    EXPECT_EQ(JsonTextToDsMap("{\"z\": 5}", copy), -1);
    EXPECT_EQ(Member(copy, "z")->val, 5.0);
    // Unlike json_decode, nothing is wrapped under "default": an array, a broken text and a null
    // pointer make no map.
    EXPECT_EQ(JsonTextToDsMap("[1]", -1), -1);
    EXPECT_EQ(JsonTextToDsMap("{", -1), -1);
    EXPECT_EQ(JsonTextToDsMap(nullptr, -1), -1);
    MM_FREE(text);
    DestroyMap(m);
    DestroyMap(copy);
}

// The first letter of a file's name gives the verdict: y must parse, n must not. Other files have
// no expected verdict but still run through both calls.
TEST(JsonParsing, AcceptsEveryValidTextAndRejectsEveryInvalidOne)
{
    const std::filesystem::path dir = std::filesystem::path(RUNNER_TEST_DATA) / "json" / "test_parsing";
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << "the test data folder " << dir.string() << " is missing";
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        const std::string text = ss.str();
        json_object* tree = nullptr;
        const bool ok = JsonParseText(text.data(), text.size(), &tree);
        if (tree != nullptr) json_object_put(tree);
        if (name[0] == 'y') {
            EXPECT_TRUE(ok) << name;
        } else if (name[0] == 'n') {
            EXPECT_FALSE(ok) << name;
        }
        // Whatever the text, the built-in survives it.
        RValue arg = Str(text.c_str());
        // The string value ends at the first zero byte, so the built-in may see less than the
        // parser did. Decode frees arg.
        const int32_t m = Decode(arg);
        if (m >= 0) DestroyMap(m);
        ++seen;
    }
    // Guards against a pass on a nearly empty folder.
    EXPECT_GT(seen, 300);
}
