// Number, Math and Boolean; Error objects; Date; JSON; the global functions.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <json-c/json.h>

#include "foundation/memory_manager.h"
#include "script_runtime_fixture.h"
#include "value/abi/function_registry.h"
#include "value/script/json_object.h"
#include "value/script/runtime_hooks.h"

using namespace script_runtime_test;

namespace {

// Drives the built-in objects the way a script would: values are built with Construct or
// JSON.parse, methods run through Call and CallOn, and the result is compared as text, as a number
// or as a thrown error. Failures do not come back as return values; the tests read them through
// Threw and Uncaught. The JSON tests go further and use json-c and the engine's own converter as
// the reference, so that parse and stringify are held to the same values and text instead of to
// copied literals alone.
class ScriptNumbersTest : public ScriptRuntimeTest {
protected:
    // Gives a Number wrapper object, so that the methods are looked up on an object and not on a
    // plain real.
    RValue NumberObject(double d) { return Construct("Number", {Num(d)}); }
};

TEST_F(ScriptNumbersTest, NumberMethods)
{
    // In base 2, -10.5 is the sign, 1010 for ten and .1 for the half. At 1e21 toFixed gives up
    // fixed notation and answers with the ordinary number text. A toPrecision argument pads 5 to
    // 5.00, yet 1.5 with five digits stays 1.5.
    struct Case {
        double value;
        const char* method;
        std::vector<RValue> args;
        const char* expected;
    } cases[] = {
        {255, "toString", {Num(16)}, "ff"},
        {-10.5, "toString", {Num(2)}, "-1010.1"},
        {-0.5, "toString", {Num(2)}, "-0.1"},
        {0.5, "toString", {Num(16)}, "0.8"},
        {255, "toString", {Num(10)}, "255"},
        {1e21, "toFixed", {Num(2)}, "1e+21"},
        {-1e21, "toFixed", {Num(2)}, "-1e+21"},
        {1.005, "toFixed", {Num(1)}, "1.0"},
        {123456, "toExponential", {}, "1.23456e+05"},
        {5, "toPrecision", {Num(3)}, "5.00"},
        {1.5, "toPrecision", {Num(5)}, "1.5"},
        {0.1, "toPrecision", {}, "0.1"},
    };
    for (Case& c : cases) {
        RValue n = NumberObject(c.value);
        // A case has one argument or none; the empty vector is handled apart because args[0] would
        // read past its end.
        RValue r = c.args.empty() ? Call(n, c.method, {}) : Call(n, c.method, {c.args[0]});
        EXPECT_EQ(ToText(r), c.expected) << c.value << "." << c.method;
    }
    // 37 is the first radix above the allowed 2 to 36. The next two calls give toFixed 21 digits
    // and toPrecision none, which are refused in the same way.
    Call(NumberObject(1), "toString", {Num(37)});
    EXPECT_TRUE(Threw("RangeError: Number.prototype.toString radix must be between 2 and 36 inclusive.")) << Uncaught();
    Call(NumberObject(1), "toFixed", {Num(21)});
    EXPECT_TRUE(Threw("RangeError: Number.prototype.toFixed")) << Uncaught();
    Call(NumberObject(1), "toPrecision", {Num(0)});
    EXPECT_TRUE(Threw("RangeError: Number.prototype.toPrecision")) << Uncaught();
}

TEST_F(ScriptNumbersTest, MathByTable)
{
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    // Halves round to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. With no arguments max
    // and min return the infinity that any number would replace. NaN wins in min from either side,
    // but a power of 0 gives 1 even for NaN, and an absent argument counts as NaN.
    struct Case {
        const char* method;
        std::vector<RValue> args;
        double expected;
    } cases[] = {
        {"round", {Num(2.5)}, 2},     {"round", {Num(3.5)}, 4},          {"max", {}, -inf},
        {"min", {}, inf},             {"min", {Num(1), Num(nan)}, nan},  {"min", {Num(nan), Num(1)}, nan},
        {"pow", {Num(nan), Num(0)}, 1}, {"pow", {Num(-8), Num(1.0 / 3)}, nan}, {"pow", {Num(-0.0), Num(-3)}, -inf},
        {"pow", {Num(2), Num(10)}, 1024}, {"abs", {Str(" -3 ")}, 3},     {"atan2", {Num(1)}, nan},
        {"floor", {}, nan},
    };
    for (Case& c : cases) {
        // The argument count of the call itself is under test for max, min, floor and atan2, so
        // the vector's size picks a call with exactly that many.
        RValue r = c.args.empty()       ? CallOn("Math", c.method, {})
                   : c.args.size() == 1 ? CallOn("Math", c.method, {c.args[0]})
                                        : CallOn("Math", c.method, {c.args[0], c.args[1]});
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(r.val)) << c.method;
        } else {
            EXPECT_EQ(r.val, c.expected) << c.method;
        }
    }
    // The range is half open: 0 may come up, 1 may not.
    const double random = CallOn("Math", "random", {}).val;
    EXPECT_TRUE(random >= 0 && random < 1);
}

TEST_F(ScriptNumbersTest, ConstantsCannotBeOverwritten)
{
    RValue math = Global("Math");
    // The false asks for a quiet failure, so the writes raise nothing and only reading the
    // properties back shows that they were refused.
    JS_Put(math.pObj, JSV_Real(3), "PI", false);
    JS_Put(math.pObj, JSV_Real(3), "floor", false);
    RValue pi = JSV_Unset();
    JS_Get(math.pObj, &pi, "PI");
    EXPECT_EQ(pi.val, 3.141592653589793);
    RValue floor = JSV_Unset();
    JS_Get(math.pObj, &floor, "floor");
    EXPECT_NE(JS_FunctionOf(floor), nullptr);
    JSV_Release(&floor);
}

TEST_F(ScriptNumbersTest, BooleanAndNumberCalledAsFunctions)
{
    CScriptRef* boolean = JS_FunctionOf(Global("Boolean"));
    // A text is false only when empty, so "0" is true although it converts to the number 0.
    struct Case {
        RValue argument;
        bool expected;
    } cases[] = {{Keep(Str("")), false}, {Keep(Str("0")), true}, {Num(std::nan("")), false}, {JSV_Null(), false}};
    for (Case& c : cases) {
        RValue r = JSV_Undefined();
        // Calling the function without constructing gives a plain truth value, readable through
        // val; the Construct below gives a wrapper object instead.
        JS_CallFunction(nullptr, &r, boolean, 1, &c.argument);
        EXPECT_EQ(r.val != 0, c.expected) << ToText(c.argument);
    }
    RValue b = Construct("Boolean", {Num(1)});
    EXPECT_EQ(ToText(Call(b, "toString", {})), "true");
}

TEST_F(ScriptNumbersTest, GlobalFunctionsByTable)
{
    // parseInt stops at the first character that is no digit of its radix: "0x1A" in base 10 ends
    // at the x and gives 0, while z in base 36 is 35. Its result wraps to signed 32 bits, so
    // 2147483648 turns negative. parseFloat answers NaN on overflow but 0 on underflow. The
    // vertical tab is split from the 5 so that the hex escape does not swallow the digit.
    struct Case {
        const char* function;
        std::vector<RValue> args;
        double expected;
    } cases[] = {
        {"parseInt", {Str("  42abc")}, 42},     {"parseInt", {Str("-0x1A")}, -26},
        {"parseInt", {Str("0x1A"), Num(10)}, 0}, {"parseInt", {Str("z"), Num(36)}, 35},
        {"parseInt", {Str("7"), Num(1)}, std::nan("")}, {"parseInt", {Str("")}, std::nan("")},
        {"parseInt", {Str("2147483648")}, -2147483648.0}, {"parseInt", {Str("\x0B" "5")}, std::nan("")},
        {"parseFloat", {Str(" 3.5e2x")}, 350},  {"parseFloat", {Str("1e400")}, std::nan("")},
        {"parseFloat", {Str("1e-400")}, 0},     {"parseFloat", {Str("abc")}, std::nan("")},
        {"parseFloat", {Str("-Infinity")}, -std::numeric_limits<double>::infinity()},
        {"isNaN", {Str("abc")}, 1},             {"isNaN", {Str("")}, 0},
        {"isFinite", {Str("1e308")}, 1},        {"isFinite", {Str("1e309")}, 0},
    };
    for (Case& c : cases) {
        RValue r = c.args.size() == 1 ? CallOn("global", c.function, {c.args[0]})
                                      : CallOn("global", c.function, {c.args[0], c.args[1]});
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(r.val)) << c.function << " " << ToText(c.args[0]);
        } else {
            EXPECT_EQ(r.val, c.expected) << c.function << " " << ToText(c.args[0]);
        }
    }
    CallOn("global", "encodeURI", {Str("a")});
    EXPECT_TRUE(Threw("ReferenceError: unimplemented function")) << Uncaught();
}

TEST_F(ScriptNumbersTest, ParseFloatIgnoresAnEarlierRangeError)
{
    // This text overflows and is answered with NaN. If the range error outlived the call, the
    // valid 2.5 that follows would be taken for an overflow too.
    CallOn("global", "parseFloat", {Str("1e400")});
    const RValue r = CallOn("global", "parseFloat", {Str("2.5")});
    EXPECT_EQ(r.val, 2.5);
}

TEST_F(ScriptNumbersTest, ErrorObjects)
{
    RValue e = Construct("TypeError", {Str("bad")});
    RValue v = JSV_Unset();
    JS_Get(e.pObj, &v, "name");
    EXPECT_EQ(Text(v), "TypeError");
    JSV_Release(&v);
    // An error built by a script has a callstack property from the start, holding an empty text.
    JS_Get(e.pObj, &v, "callstack");
    EXPECT_EQ(Text(v), "");
    JSV_Release(&v);
    EXPECT_EQ(ToText(Call(e, "toString", {})), "TypeError: bad");
    // Without a message the text is the bare name, with no colon after it.
    EXPECT_EQ(ToText(Call(Construct("RangeError", {}), "toString", {})), "RangeError");
    // The prototype itself has no message to print, so its toString throws where an instance
    // without one does not.
    RValue prototype = JSV_Object(g_JS.errorPrototypes[JS_ERROR]);
    Call(prototype, "toString", {});
    EXPECT_TRUE(Threw("TypeError: NoMessage")) << Uncaught();
}

TEST_F(ScriptNumbersTest, Dates)
{
    // Months count from 0, so this is 1 January 2000: 10957 days of 86400000 milliseconds.
    EXPECT_EQ(CallOn("Date", "UTC", {Num(2000), Num(0), Num(1)}).val, 946684800000.0);
    // 1 March lies 60 days later, 31 for January and 29 for February, which checks the leap day of
    // a century year.
    EXPECT_EQ(CallOn("Date", "UTC", {Num(2000), Num(2), Num(1)}).val, 951868800000.0);
    // Months outside 0 to 11 carry into the year: month 13 of 1999 is February 2000, and month -1
    // of 2000 is December 1999.
    EXPECT_EQ(CallOn("Date", "UTC", {Num(1999), Num(13)}).val, CallOn("Date", "UTC", {Num(2000), Num(1)}).val);
    EXPECT_EQ(CallOn("Date", "UTC", {Num(2000), Num(-1)}).val, CallOn("Date", "UTC", {Num(1999), Num(11)}).val);
    // A two-digit year counts from 1900.
    EXPECT_EQ(CallOn("Date", "UTC", {Num(99), Num(0)}).val, CallOn("Date", "UTC", {Num(1999), Num(0)}).val);
    // Noon at +01:00 is 11:00 UTC, so the result is midnight's 946684800000 plus 39600000. The
    // milliseconds follow a colon here, not a point.
    EXPECT_EQ(CallOn("Date", "parse", {Str("2000-01-01T12:00:00:000+01:00")}).val, 946724400000.0);
    // The month in a text counts from 1, so 06 matches UTC's month 5.
    EXPECT_EQ(CallOn("Date", "parse", {Str("2000-06")}).val, CallOn("Date", "UTC", {Num(2000), Num(5)}).val);
    // A text that cannot be read as a date gives 0, not NaN.
    EXPECT_EQ(CallOn("Date", "parse", {Str("x2000")}).val, 0);
    EXPECT_EQ(ToText(Call(Construct("Date", {Num(0)}), "toISOString", {})), "1970-01-01T00:00:00.000Z");
    // One millisecond before the epoch must fall on the previous day; dividing toward zero would
    // leave it on day 0 with a negative time.
    EXPECT_EQ(ToText(Call(Construct("Date", {Num(-1)}), "toISOString", {})), "1969-12-31T23:59:59.999Z");
    RValue big = Construct("Date", {Num(1e20)});
    RValue t = JSV_Unset();
    // The time is read from the internal property because getTime throws here. 1e20 lies beyond
    // the 8.64e15 limit of standard script dates and is still stored unchanged.
    JS_Get(big.pObj, &t, "[[PrimitiveValue]]");
    EXPECT_EQ(t.val, 1e20);
    // Constructing a date this far off succeeds; it is the formatting that raises the RangeError.
    Call(Construct("Date", {Num(1e9), Num(0)}), "toISOString", {});
    EXPECT_TRUE(Threw("RangeError")) << Uncaught();
    Call(Construct("Date", {Num(0)}), "getTime", {});
    EXPECT_TRUE(Threw("ReferenceError: unimplemented function")) << Uncaught();
}

// The runtime leaves these unimplemented: each one, called, throws the same
// ReferenceError (and Date called as a function, through its toString).
TEST_F(ScriptNumbersTest, UnimplementedFunctionsThrowReferenceErrors)
{
    const char* const dateMethods[] = {
        "toString", "toDateString", "toTimeString", "toLocaleString", "toLocaleDateString", "toLocaleTimeString",
        "valueOf", "getTime", "getFullYear", "getUTCFullYear", "getMonth", "getUTCMonth", "getDate", "getUTCDate",
        "getDay", "getUTCDay", "getHours", "getUTCHours", "getMinutes", "getUTCMinutes", "getSeconds",
        "getUTCSeconds", "getMilliseconds", "getUTCMilliseconds", "getTimezoneOffset", "setTime", "setMilliseconds",
        "setUTCMilliseconds", "setSeconds", "setUTCSeconds", "setMinutes", "setUTCMinutes", "setHours",
        "setUTCHours", "setDate", "setUTCDate", "setMonth", "setUTCMonth", "setFullYear", "setUTCFullYear",
        "toUTCString", "toJSON"};
    for (const char* method : dateMethods) {
        // A new Date for each name, with one argument so that the setters get a value; the getters
        // are handed it too.
        Call(Construct("Date", {Num(0)}), method, {Num(1)});
        EXPECT_TRUE(Threw("ReferenceError: unimplemented function")) << method << " " << Uncaught();
    }
    for (const char* function : {"decodeURI", "decodeURIComponent", "encodeURI", "encodeURIComponent"}) {
        CallOn("global", function, {Str("a%20b")});
        EXPECT_TRUE(Threw("ReferenceError: unimplemented function")) << function << " " << Uncaught();
    }
    for (const char* method : {"toLocaleLowerCase", "toLocaleUpperCase"}) {
        Call(Keep(Str("Ab")), method, {});
        EXPECT_TRUE(Threw("ReferenceError: unimplemented function")) << method << " " << Uncaught();
    }
    CallOn("global", "Date", {});
    EXPECT_TRUE(Threw("ReferenceError: unimplemented function")) << Uncaught();
    // toISOString is the one method that answers.
    EXPECT_EQ(ToText(Call(Construct("Date", {Num(86400000)}), "toISOString", {})), "1970-01-02T00:00:00.000Z");
}

TEST_F(ScriptNumbersTest, JsonParse)
{
    RValue a = CallOn("JSON", "parse", {Str("[1, 2, 3]")});
    ASSERT_TRUE(JSV_IsObject(a)) << Uncaught();
    EXPECT_EQ(JS_ArrayLength(a.pObj), 3u);
    RValue o = CallOn("JSON", "parse", {Str("{\"a\": {\"b\": 1}}")});
    RValue inner = JSV_Unset();
    JS_Get(o.pObj, &inner, "a");
    RValue b = JSV_Unset();
    JS_Get(inner.pObj, &b, "b");
    EXPECT_EQ(b.val, 1);
    // A null root comes back as undefined, not as the null kind.
    EXPECT_EQ(RValue_Kind(CallOn("JSON", "parse", {Str("null")})), KIND_UNDEFINED);
    CallOn("JSON", "parse", {Str("[1, 2] x")});
    // Positions count from 0 and blanks after the value are skipped: the bracket closes at 5, the
    // blank is at 6 and the x at 7.
    EXPECT_TRUE(Threw("SyntaxError: JSON.parse - unexpected non-whitespace character at pos 7 of input")) << Uncaught();
    CallOn("JSON", "parse", {Str("{\"a\": [1, 2")});
    EXPECT_TRUE(Threw("SyntaxError: JSON.parse - error parsing input data")) << Uncaught();
    // The text ends inside both a string and a two-byte character, so the reader must not look for
    // the missing byte beyond the end.
    CallOn("JSON", "parse", {Str("\"\xC3")});
    EXPECT_TRUE(Threw("SyntaxError")) << Uncaught();
}

// The names a for-in loop over `v` visits, through the loop's own hooks.
std::vector<std::string> ForInNames(const RValue& v)
{
    int start = 0, next = 0, done = 0;
    // The hooks are registered only when the lookup misses, so later calls reuse the entries of
    // the first one.
    if (!Function_Find("@@ForInIterator@@", &start)) RegisterRuntimeHooks();
    EXPECT_TRUE(Function_Find("@@ForInIterator@@", &start) && Function_Find("@@ForInIteratorGetNext@@", &next) &&
                Function_Find("@@ForInIteratorDelete@@", &done));
    RValue arg = v;
    RValue it = JSV_Undefined();
    // A routine's first parameter receives its result. The iterator lands in it and is then passed
    // by address as the single argument of the other two hooks.
    the_functions[start].routine(it, nullptr, nullptr, 1, &arg);
    std::vector<std::string> names;
    for (;;) {
        RValue name = JSV_Undefined();
        the_functions[next].routine(name, nullptr, nullptr, 1, &it);
        // Any result that is not a string marks the end of the walk.
        if (RValue_Kind(name) != KIND_STRING) break;
        names.push_back(RValue_StringText(name));
        // The text has been copied into names by now, so the reference from the hook can be
        // dropped.
        JSV_Release(&name);
    }
    RValue ignored = JSV_Undefined();
    // The iterator is given back through its own hook, also after the walk has run to its end.
    the_functions[done].routine(ignored, nullptr, nullptr, 1, &it);
    return names;
}

// The elements of a parsed array are enumerable, as an array literal's are:
// a for-in loop visits their indexes.
TEST_F(ScriptNumbersTest, ParsedArraysEnumerateTheirIndexes)
{
    const std::vector<std::string> indexes = {"0", "1"};
    // The second text mixes a string with an object that holds an array; only the outer indexes
    // may show up.
    for (const char* text : {"[1,2]", "[\"a\", {\"b\": [3]}]"}) {
        SCOPED_TRACE(text);
        RValue parsed = Keep(CallOn("JSON", "parse", {Str(text)}));
        ASSERT_TRUE(JSV_IsObject(parsed)) << Uncaught();
        EXPECT_EQ(ForInNames(parsed), indexes);
    }
    RValue nested = Keep(CallOn("JSON", "parse", {Str("{\"k\": [7, 8, 9]}")}));
    RValue inner = JSV_Unset();
    JS_Get(nested.pObj, &inner, "k");
    EXPECT_EQ(ForInNames(inner), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(ForInNames(nested), std::vector<std::string>{"k"});
}

// A text whose root is a bare scalar ends where the text ends: the tokener is
// handed the exact length and must not wait for a character after it.
TEST_F(ScriptNumbersTest, JsonParseOfAScalarRoot)
{
    // The kind decides which of the two value columns is read. Bools arrive as reals, so true
    // expects 1 and false 0.
    struct Case {
        const char* text;
        int kind;
        double real;         // reals and bools
        const char* string;  // strings
    };
    const Case cases[] = {
        {"null", KIND_UNDEFINED, 0, nullptr}, {"1", KIND_REAL, 1, nullptr},
        {"-2.5", KIND_REAL, -2.5, nullptr},   {"1e3", KIND_REAL, 1000, nullptr},
        {"true", KIND_REAL, 1, nullptr},      {"false", KIND_REAL, 0, nullptr},
        {"\"ab\"", KIND_STRING, 0, "ab"},     {" 7 ", KIND_REAL, 7, nullptr},
    };
    for (const Case& c : cases) {
        const RValue v = CallOn("JSON", "parse", {Str(c.text)});
        // The null case expects undefined, which alone does not prove a successful parse, so the
        // absence of an error is checked first.
        EXPECT_EQ(Uncaught(), "") << c.text;
        ASSERT_EQ(RValue_Kind(v), c.kind) << c.text;
        if (c.kind == KIND_REAL) {
            EXPECT_EQ(v.val, c.real) << c.text;
        } else if (c.kind == KIND_STRING) {
            EXPECT_EQ(Text(v), c.string) << c.text;
        }
    }
    // A scalar cut short, or no value at all, is still an error.
    for (const char* text : {"tru", "nul", "-", ""}) {
        CallOn("JSON", "parse", {Str(text)});
        EXPECT_TRUE(Threw("SyntaxError: JSON.parse - error parsing input data")) << text << ": " << Uncaught();
    }
}

TEST_F(ScriptNumbersTest, JsonStringify)
{
    RValue o = CallOn("JSON", "parse", {Str("{\"a\": [1, \"x/y\"], \"b\": true}")});
    RValue hidden = JSV_Real(1);
    // JSON.stringify must leave this member out; the expected texts below contain no "h".
    hidden.flags = JS_CONFIGURABLE;  // not enumerable
    JS_DefineOwnPropertyByName(o.pObj, "h", &hidden, false);
    // The two extra arguments, a replacer and an indent in the standard signature, change nothing
    // in the text. Reals are written with six decimals, the parsed true appears as 1.000000, and
    // the slash is escaped.
    const std::string text = ToText(CallOn("JSON", "stringify", {o, Num(1), Num(2)}));
    // Members come in the object's storage order.
    const std::string a = "\"a\": [ 1.000000, \"x\\/y\" ]";
    const std::string b = "\"b\": 1.000000";
    EXPECT_TRUE(text == "{ " + a + ", " + b + " }" || text == "{ " + b + ", " + a + " }") << text;
    // A cycle is a TypeError instead of unbounded nesting.
    JS_Put(o.pObj, o, "self", true);
    // The object now holds itself under "self".
    CallOn("JSON", "stringify", {o});
    EXPECT_TRUE(Threw("TypeError")) << Uncaught();
}

// A cycle met once, by JSON.stringify or by the engine's converter, leaves
// the next conversion of an object without one alone.
TEST_F(ScriptNumbersTest, ACycleMetOnceSpoilsNoLaterConversion)
{
    RValue cyclic = CallOn("JSON", "parse", {Str("{\"a\": 1}")});
    ASSERT_TRUE(JSV_IsObject(cyclic)) << Uncaught();
    JS_Put(cyclic.pObj, cyclic, "self", true);
    RValue plain = CallOn("JSON", "parse", {Str("{\"b\": 2}")});
    // Runs the engine's two steps by hand. The text does not depend on the tree, which is released
    // first, and it belongs to the caller, who copies it and frees it with MM_FREE. A null text
    // becomes an empty string.
    const auto engineText = [](RValue v) {
        json_object* tree = g_JSJsonLinks.valueToJson(&v);
        char* text = g_JSJsonLinks.writeText(tree);
        json_object_put(tree);
        std::string out = text != nullptr ? text : "";
        MM_FREE(text);
        return out;
    };
    // The first pass meets the cycle in the engine's converter, the second in JSON.stringify; both
    // then convert the plain object with the engine.
    for (int viaStringify = 0; viaStringify < 2; ++viaStringify) {
        SCOPED_TRACE(viaStringify);
        // Both flags are cleared by hand so that the TypeError checked below comes from this pass
        // and not from the one before.
        g_ErrorOccurred = false;
        g_ErrorAborted = false;
        if (viaStringify) {
            CallOn("JSON", "stringify", {cyclic});
        } else {
            engineText(cyclic);
        }
        EXPECT_TRUE(Threw("TypeError")) << Uncaught();
        EXPECT_EQ(engineText(plain), "{ \"b\": 2.000000 }");
    }
}

// JSON.stringify writes its text straight from the values; it must be the
// text the engine's converter and writer make of the same value.
TEST_F(ScriptNumbersTest, StringifyWritesWhatTheEngineWriterWrites)
{
    // The values are chosen to reach different parts of the writer: fractions, a number with some
    // three hundred digits, escaped and control characters, empty containers and a character
    // outside ASCII.
    RValue o = CallOn("JSON", "parse",
                      {Str("{\"a\": [1, 2.5, -0.125, 1e300, \"x/y\\\"z\\u0001\\n\", true, null, {}, []],"
                           " \"b\": {\"c\": {\"d\": \"\u00e9\"}}, \"e\": false}")});
    ASSERT_TRUE(JSV_IsObject(o)) << Uncaught();
    RValue arr = JSV_Unset();
    JS_Get(o.pObj, &arr, "a");
    JS_Put(arr.pObj, JSV_Real(7), "12", true);  // after nine: 9 and 10 undefined, 11 a hole
    JSV_Release(&arr);
    // Parsed numbers arrive as reals, so the two integer kinds are put together by hand, with the
    // value in the field that belongs to the kind.
    RValue i32 = JSV_Unset();
    i32.kind = KIND_INT32;
    i32.v32 = -42;
    JS_Put(o.pObj, i32, "i32", true);
    RValue i64 = JSV_Unset();
    i64.kind = KIND_INT64;
    i64.v64 = 1234567890123LL;
    JS_Put(o.pObj, i64, "i64", true);
    // NaN and undefined have no JSON spelling of their own, and this parser does not produce NaN,
    // so both are stored directly.
    JS_Put(o.pObj, JSV_Real(std::nan("")), "nan", true);
    JS_Put(o.pObj, JSV_Undefined(), "u", true);
    // Beside the object, an array wrapped around it and a plain number.
    RValue outer = CallOn("JSON", "parse", {Str("[0]")});
    JS_Put(outer.pObj, o, "1", true);
    for (const RValue& v : {o, outer, Num(3.75)}) {
        // The converter takes a pointer to a value it may change, and v is const, so it gets a
        // copy.
        RValue copy = v;
        json_object* tree = g_JSJsonLinks.valueToJson(&copy);
        char* engine = g_JSJsonLinks.writeText(tree);
        json_object_put(tree);
        EXPECT_EQ(ToText(CallOn("JSON", "stringify", {v})), engine);
        MM_FREE(engine);
    }
    EXPECT_EQ(ToText(CallOn("JSON", "stringify", {Str("a\tb/")})), "\"a\\tb\\/\"");
}

// JSON.parse reads standard texts itself; whatever path a text takes, the
// values are those the json-c tokener and JsonToValue make of it.
TEST_F(ScriptNumbersTest, ParseGivesTheTokenersValues)
{
    // Besides standard texts the list holds forms a strict reader refuses, such as a trailing
    // comma, single quotes or a leading zero. Which of them pass is not written down: the tokener
    // decides and JSON.parse has to agree.
    const char* const texts[] = {
        "{\"a\": [1, 2.5, -0, -0.0, 1e3, -12.25e-3, 123456789012345, 1234567890123456789, 0.1e400],"
        " \"b\": {\"c\": {\"d\": \"x\\u00e9\\u20ac\\/\\\"\\\\\\b\\f\\n\\r\\t\"}}}",
        "[true, false, null, \"\", {}, [], [[[]]], \"caf\xC3\xA9\"]",
        " \t\r\n{ \"\" : 1 , \"a\" : 1, \"a\" : {\"k\": 2} } \n",
        "{\"s\": \"\\ud83d\\ude00\", \"z\": \"a\\u0000b\"}",
        "[1,]", "{'a': 1}", "[01]", "[1.]", "[.5]", "[+1]", "[1e]", "[\"a\tb\"]", "[NaN]", "[1] x", "[1",
        "\f[1]", "5", "\"text\"",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        json_tokener* tokener = json_tokener_new();
        // The length leaves out the terminating zero, so the tokener may answer that it wants
        // more: after "5" another digit could still come.
        json_object* tree = json_tokener_parse_ex(tokener, text, static_cast<int>(std::strlen(text)));
        // The text ends where it ends: a scalar root ("5") the tokener still
        // waits on is finished by the terminating zero.
        const size_t read = static_cast<size_t>(tokener->char_offset);
        // Another call counts char_offset anew, which is why read was taken before it. The zero
        // completes "5" but turns an unclosed "[1" into an error.
        if (json_tokener_get_error(tokener) == json_tokener_continue) tree = json_tokener_parse_ex(tokener, "", 1);
        // Success alone is not enough: for "[1] x" the tokener succeeds and stops before the x, so
        // read falls short of the length.
        const bool whole = json_tokener_get_error(tokener) == json_tokener_success && read == std::strlen(text);
        json_tokener_free(tokener);
        RValue parsed = CallOn("JSON", "parse", {Str(text)});
        if (!whole) {
            EXPECT_TRUE(Threw("SyntaxError")) << Uncaught();
            // A refused text can still have a tree, as the [1] before the stray x does, so it is
            // released on this path as well.
            json_object_put(tree);
            continue;
        }
        ASSERT_FALSE(g_ErrorOccurred) << Uncaught();
        RValue expected = JSV_Undefined();
        // Builds the reference value from the tokener's tree, which is not needed afterwards.
        JsonToValue(tree, &expected);
        json_object_put(tree);
        Keep(expected);
        // The call releases its arguments: each gets a counted copy.
        RValue a, b;
        ValueCopy(&a, &parsed);
        ValueCopy(&b, &expected);
        // Comparing the written texts covers nested values of any shape without walking both by
        // hand.
        EXPECT_EQ(ToText(CallOn("JSON", "stringify", {a})), ToText(CallOn("JSON", "stringify", {b})));
        // Objects are also compared by their key lists, order included, which matters for the text
        // that names "a" twice. Arrays are left out.
        if (JSV_IsObject(parsed) && !JS_HasClass(parsed.pObj, "Array")) {
            const RValue keys = CallOn("Object", "keys", {parsed});
            EXPECT_EQ(ToText(Call(keys, "join", {Str(",")})),
                      ToText(Call(CallOn("Object", "keys", {expected}), "join", {Str(",")})));
        }
    }
}

// Objects nested beyond what a stack should hold write as null at the limit
// instead of recursing without bound.
TEST_F(ScriptNumbersTest, StringifyBoundsItsNesting)
{
    RValue top = CallOn("JSON", "parse", {Str("{}")});
    // inner moves down one level per round while top keeps the root, so the chain ends up 5000
    // objects below it.
    RValue inner = top;
    for (int i = 0; i < 5000; ++i) {
        RValue next = CallOn("JSON", "parse", {Str("{}")});
        JS_Put(inner.pObj, next, "n", true);
        inner = next;
    }
    const std::string text = ToText(CallOn("JSON", "stringify", {top}));
    // Reaching the limit is no error, unlike a cycle, which throws.
    EXPECT_FALSE(g_ErrorOccurred) << Uncaught();
    EXPECT_NE(text.find("\"n\": null"), std::string::npos);
    // A level costs nine characters, seven to open with its name and two to close. All 5000 would
    // need about 45000, so staying under 20000 shows that the walk stopped early.
    EXPECT_LT(text.size(), 20000u);
}

}  // namespace
