// String objects and String.prototype: UTF-16 positions over UTF-8 texts,
// the case mappings, trim and the String hook's index properties.
#include <cmath>
#include <limits>

#include "script_runtime_fixture.h"

using namespace script_runtime_test;

namespace {

class ScriptStringTest : public ScriptRuntimeTest {};

// "😀" (U+1F600, two UTF-16 units) and "Ж" (one unit).
const char kEmoji[] = "a\xF0\x9F\x98\x80" "b";

TEST_F(ScriptStringTest, MethodsByTable)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Positions count UTF-16 units: in kEmoji, units 1 and 2 are the halves 0xD83D (55357) and
    // 0xDE00 (56832) of one character. A negative slice start counts from the end, so -2 on
    // "hello" starts at 3 and gives "lo". substring swaps reversed bounds, so (2, 1) reads unit 1,
    // "e", while slice with the same bounds gives nothing.
    struct Case {
        const char* receiver;
        const char* method;
        std::vector<RValue> args;
        const char* expected;  // the result's text
    } cases[] = {
        {"hello", "charAt", {Num(1)}, "e"},
        {"hello", "charAt", {Num(9)}, ""},
        {kEmoji, "charCodeAt", {Num(1)}, "55357"},
        {kEmoji, "charCodeAt", {Num(2)}, "56832"},
        {kEmoji, "charAt", {Num(1)}, "\xED\xA0\xBD"},  // a lone high surrogate as three bytes
        {"short", "charCodeAt", {Num(10)}, "0"},
        {"\xD0\x96x", "charAt", {Num(1)}, "x"},
        {"abc", "indexOf", {Str("")}, "0"},
        {"abc", "indexOf", {Str(""), Num(99)}, "3"},
        {"abcabc", "indexOf", {Str("c"), Num(-5)}, "2"},
        {"abc", "indexOf", {Str("bcd")}, "-1"},
        {"abcabc", "lastIndexOf", {Str("b")}, "4"},
        {"abc", "lastIndexOf", {Str("a"), Num(-1)}, "-1"},
        {"abc", "lastIndexOf", {Str("b"), Num(std::nan(""))}, "-1"},
        {"abc", "lastIndexOf", {Str("")}, "3"},
        {"hello", "slice", {Num(-2)}, "lo"},
        {"hello", "slice", {Num(2), Num(1)}, ""},
        {"hello", "slice", {Num(inf)}, "hello"},
        {"hello", "substring", {Num(2), Num(1)}, "e"},
        {"hello", "substring", {Num(-5), Num(2)}, "he"},
        {"ab", "concat", {Str("c"), Num(1)}, "abc1"},
        {"a", "localeCompare", {Str("a")}, "0"},
        {"\x0B x \xE3\x80\x80", "trim", {}, "\x0B x \xE3\x80\x80"},
        {" \t x \xC2\xA0", "trim", {}, "x"},
        {"stra\xC3\x9F" "e", "toUpperCase", {}, "STRA\xC3\x9F" "E"},
        {"\xD0\x96Z", "toLowerCase", {}, "\xD0\xB6z"},
    };
    for (Case& c : cases) {
        std::vector<RValue> args = c.args;
        RValue receiver = Keep(Str(c.receiver));
        RValue result;
        // Each braced list has a fixed length, so the method receives exactly as many arguments as
        // the row holds; the default branch passes two.
        switch (args.size()) {
        case 0: result = Call(receiver, c.method, {}); break;
        case 1: result = Call(receiver, c.method, {args[0]}); break;
        default: result = Call(receiver, c.method, {args[0], args[1]}); break;
        }
        EXPECT_EQ(ToText(result), c.expected) << c.receiver << "." << c.method;
    }
}

TEST_F(ScriptStringTest, FromCharCode)
{
    // The two surrogate halves join into one character, written as a single four-byte UTF-8
    // sequence.
    EXPECT_EQ(ToText(CallOn("String", "fromCharCode", {Num(0xD83D), Num(0xDE00)})), "\xF0\x9F\x98\x80");
    EXPECT_EQ(ToText(CallOn("String", "fromCharCode", {Num(0xD83D), Num(65)})), "A");
    // The text read back ends at the zero unit, so the 66 after it does not show.
    EXPECT_EQ(ToText(CallOn("String", "fromCharCode", {Num(65), Num(0), Num(66)})), "A");
    EXPECT_EQ(ToText(CallOn("String", "fromCharCode", {Num(65.9)})), "A");
    // Units are taken modulo 65536: -1 becomes 0xFFFF, which is three bytes in UTF-8.
    EXPECT_EQ(ToText(CallOn("String", "fromCharCode", {Num(-1)})), "\xEF\xBF\xBF");
    EXPECT_EQ(ToText(CallOn("String", "fromCharCode", {})), "");
}

TEST_F(ScriptStringTest, StringObjectProperties)
{
    RValue s = Construct("String", {Str("abc")});
    ASSERT_TRUE(JSV_IsObject(s));
    RValue v = JSV_Unset();
    JS_GetOwnProperty(s.pObj, &v, "1");
    EXPECT_EQ(Text(v), "b");
    // Index properties can be listed but not written or deleted, so no other attribute bit may be
    // set.
    EXPECT_EQ(v.flags, JS_ENUMERABLE);
    // The same v receives the next lookup, so the string it holds is released first.
    JSV_Release(&v);
    JS_GetOwnProperty(s.pObj, &v, "3");
    // "3" is a well-formed index just past the end and reads as undefined. The names in the loop
    // below are not accepted as indexes, so their lookups give unset, meaning that no such
    // property exists.
    EXPECT_EQ(RValue_Kind(v), KIND_UNDEFINED);
    for (const char* absent : {"01", "-1", "1.0"}) {
        JS_GetOwnProperty(s.pObj, &v, absent);
        EXPECT_EQ(RValue_Kind(v), KIND_UNSET) << absent;
    }
    JS_Get(s.pObj, &v, "length");
    EXPECT_EQ(v.val, 3);
    RValue emoji = Construct("String", {Str(kEmoji)});
    JS_Get(emoji.pObj, &v, "length");
    // One unit each for "a" and "b" and two for the emoji make 4, although the text is six bytes
    // long.
    EXPECT_EQ(v.val, 4);
}

TEST_F(ScriptStringTest, ThisMustBeAStringForToString)
{
    RValue prototype = JSV_Unset();
    // Despite its name, this variable receives the toString function found on String.prototype.
    JS_Get(g_JS.stringPrototype, &prototype, "toString");
    CScriptRef* fn = JS_FunctionOf(prototype);
    ASSERT_NE(fn, nullptr);
    RValue r = JSV_Undefined();
    // The direct call below does not pass through the fixture's Call, which would reset the error
    // state itself.
    g_ErrorOccurred = false;
    JS_CallFunction(g_JS.stringPrototype, &r, fn, 0, nullptr);
    EXPECT_TRUE(Threw("TypeError: NoMessage")) << Uncaught();
    g_ErrorOccurred = false;
    g_ErrorAborted = false;
    Call(Keep(Str("x")), "toLocaleUpperCase", {});
    EXPECT_TRUE(Threw("ReferenceError: unimplemented function")) << Uncaught();
}

}  // namespace
