// ToNumber, ToString, the integer conversions, equality and less-than of the
// script runtime, and the argument getters that use its ToNumber.
#include <cmath>
#include <limits>

#include "script_runtime_fixture.h"
#include "value/rvalue_convert.h"
#include "value/script/value_cells.h"

using namespace script_runtime_test;

namespace {

// Checks the runtime's conversions and comparisons mostly by tables: a loop feeds inputs to a JS_
// function, which writes its answer through a result pointer, and compares that answer with the
// expected column. JS_StrictEquals differs in that it returns its answer directly. Short blocks
// after some tables cover inputs that do not fit the columns, such as undefined and null. The last
// test reaches ToNumber from the other side, through getters that read an argument array by index.
class ScriptConversionsTest : public ScriptRuntimeTest {};

TEST_F(ScriptConversionsTest, StringToNumber)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Hex texts wrap to signed 32 bits, so 0xFFFFFFFF is -1 and 0x80000000 is -2147483648. The
    // U+3000 literal is split before the 7 because a hex escape would otherwise take that digit as
    // its own.
    struct Case {
        const char* text;
        double expected;
    } cases[] = {
        {"", 0},           {"   ", 0},        {" 12 ", 12},          {"12px", nan},     {"0x1F", 31},
        {" 0x1F ", 31},    {"0x", 0},         {"0xG", nan},          {"0x80000000", -2147483648.0},
        {"0xFFFFFFFF", -1}, {"+Infinity", inf}, {"-Infinity", -inf},  {"Infinity", inf}, {"infinity", nan},
        {".5", 0.5},       {"1e3", 1000},     {"12\xC2\xA0", 12},    {"-", nan},        {"+.", nan},
        {"\xE3\x80\x80" "7", 7},  // U+3000 is a space separator
        {"\xC3", nan},     // a lead byte cut off at the end of the text
    };
    for (const Case& c : cases) {
        // Starts at -1 so that a conversion that writes nothing cannot pass for the blank texts,
        // which expect 0.
        RValue n = JSV_Real(-1);
        EXPECT_EQ(JS_ToNumber(&n, Keep(Str(c.text))), JS_OK) << c.text;
        // NaN is unequal to itself, so it needs its own check.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(n.val)) << c.text << " gave " << n.val;
        } else {
            EXPECT_EQ(n.val, c.expected) << c.text;
        }
    }
    RValue n = JSV_Real(0);
    JS_ToNumber(&n, JSV_Undefined());
    EXPECT_TRUE(std::isnan(n.val));
    // The cell still holds NaN from undefined, so reading 0 shows that null was written.
    JS_ToNumber(&n, JSV_Null());
    EXPECT_EQ(n.val, 0);
}

TEST_F(ScriptConversionsTest, NumberToText)
{
    // Exponents have at least two digits: 1e6 gives 1e+06 while 1234567 stays plain. Negative zero
    // loses its sign.
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.1, "0.1"},        {1e21, "1e+21"},  {-0.0, "0"},        {0, "0"},         {123.456, "123.456"},
        {100, "100"},        {1e6, "1e+06"},   {1234567, "1234567"}, {1e-7, "1e-07"}, {0.0001, "0.0001"},
        {-2.5, "-2.5"},      {1.5e300, "1.5e+300"}, {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"}, {std::nan(""), "NaN"},
    };
    for (const Case& c : cases) EXPECT_EQ(ToText(JSV_Real(c.value)), c.text) << c.value;
    EXPECT_EQ(ToText(JSV_Bool(true)), "true");
    EXPECT_EQ(ToText(JSV_Null()), "null");
    EXPECT_EQ(ToText(JSV_Undefined()), "undefined");
}

TEST_F(ScriptConversionsTest, IntegerConversions)
{
    // The uint32 column wraps modulo 4294967296: -3e9 becomes 1294967296 and -1.5, cut to -1,
    // becomes 4294967295. The columns are doubles because 2147483648 does not fit a signed 32-bit
    // integer.
    struct Case {
        double value;
        double int32;
        double uint32;
        double integer;
    } cases[] = {
        {2147483647.9, 2147483647, 2147483647, 2147483647},
        {2147483648.0, 2147483648.0, 2147483648.0, 2147483648.0},
        {-3e9, 2147483648.0, 1294967296.0, -2147483648.0},
        {-1.5, -1, 4294967295.0, -1},
        {std::nan(""), 0, 0, 0},
    };
    for (const Case& c : cases) {
        RValue r = JSV_Real(0);
        JS_ToInt32(&r, JSV_Real(c.value));
        EXPECT_EQ(r.val, c.int32) << c.value;
        JS_ToUint32(&r, JSV_Real(c.value));
        EXPECT_EQ(r.val, c.uint32) << c.value;
        JS_ToInteger(&r, JSV_Real(c.value));
        EXPECT_EQ(r.val, c.integer) << c.value;
    }
}

TEST_F(ScriptConversionsTest, ObjectWithoutPrimitiveFailsToConvert)
{
    // valueOf and toString that return objects leave nothing to convert to.
    RValue o = JSV_Object(JS_NewPlainObject());
    RValue* v = FindOrAddVariableByName(o.pObj, "valueOf");
    RValue* t = FindOrAddVariableByName(o.pObj, "toString");
    RValue method = Global("Object");  // any function: Object() returns an object
    JS_StoreCell(v, method, JS_ATTR_ALL);
    JS_StoreCell(t, method, JS_ATTR_ALL);
    RValue text = JSV_Undefined();
    EXPECT_EQ(JS_ToString(&text, o), JS_FAILED);
}

TEST_F(ScriptConversionsTest, Equality)
{
    RValue r = JSV_Real(0);
    // Strict equality compares bools, int32s and reals by numeric value, so true === 1 holds,
    // while the text "1" equals 1 only loosely.
    struct Case {
        RValue x, y;
        bool loose, strict;
    } cases[] = {
        {JSV_Null(), JSV_Undefined(), true, false},
        {Keep(Str("1")), JSV_Real(1), true, false},
        {JSV_Bool(true), JSV_Real(1), true, true},
        {JSV_Make(KIND_INT32, 5), JSV_Real(5), true, true},
        {JSV_Real(std::nan("")), JSV_Real(std::nan("")), false, false},
        {JSV_Real(0), JSV_Real(-0.0), true, true},
        {JSV_Undefined(), JSV_Real(0), false, false},
        {Keep(Str("abc")), Keep(Str("abc")), true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JS_LooseEquals(&r, c.x, c.y), JS_OK);
        EXPECT_EQ(r.val != 0, c.loose) << ToText(c.x) << " == " << ToText(c.y);
        EXPECT_EQ(JS_StrictEquals(c.x, c.y), c.strict) << ToText(c.x) << " === " << ToText(c.y);
    }
}

TEST_F(ScriptConversionsTest, LessThan)
{
    // Texts compare by character, not as numbers, so "10" is below "9"; a prefix is below the
    // longer text. The two bytes of U+00E9 must count as unsigned, or they would sort before z.
    struct Case {
        const char* a;
        const char* b;
        bool less;
    } texts[] = {{"a", "b", true}, {"ab", "abc", true}, {"abc", "abd", true}, {"abc", "ab", false},
                 {"10", "9", true}, {"\xC3\xA9", "z", false}, {"same", "same", false}};
    for (const auto& c : texts) {
        RValue r = JSV_Undefined();
        EXPECT_EQ(JS_LessThan(&r, Keep(Str(c.a)), Keep(Str(c.b)), true), JS_OK);
        EXPECT_EQ(r.val != 0, c.less) << c.a << " < " << c.b;
    }
    RValue r = JSV_Undefined();
    // A comparison with NaN answers undefined, which is distinct from false.
    JS_LessThan(&r, JSV_Real(1), JSV_Real(std::nan("")), true);
    EXPECT_EQ(RValue_Kind(r), KIND_UNDEFINED);
    JS_LessThan(&r, JSV_Real(-std::numeric_limits<double>::infinity()), JSV_Real(-1e308), true);
    EXPECT_EQ(r.val, 1);
}

TEST_F(ScriptConversionsTest, IntegersWrapAsNumbers)
{
    for (RValue v : {JSV_Make(KIND_INT32, 7), JSV_Make(KIND_INT64, 7)}) {
        RValue o = JSV_Undefined();
        // An assertion, because the next line follows o.pObj.
        ASSERT_EQ(F_JS_ToObject(&o, v), JS_OK);
        EXPECT_TRUE(JS_HasClass(o.pObj, "Number"));
        const RValue* primitive = FindVariableByName(o.pObj, "[[PrimitiveValue]]");
        ASSERT_NE(primitive, nullptr);
        // val is the field for reals, while integer kinds use v32 and v64, so the wrapper must
        // hold its 7 as a real.
        EXPECT_EQ(primitive->val, 7);
    }
    RValue b = JSV_Undefined();
    ASSERT_EQ(F_JS_ToObject(&b, JSV_Bool(true)), JS_OK);
    EXPECT_TRUE(JS_HasClass(b.pObj, "Boolean"));
    EXPECT_EQ(F_JS_ToObject(&b, JSV_Null()), JS_FAILED);
}

// Every game, object mode or not, has the runtime's ToNumber in its numeric
// argument getters.
TEST_F(ScriptConversionsTest, ArgumentGettersConvertStrings)
{
    RValue args[] = {Keep(Str(" 0x1F ")), Keep(Str(" 12 ")), Keep(Str("2.5"))};
    EXPECT_EQ(ZRGetReal(args, 0), 31);
    EXPECT_EQ(ZRGetInt32(args, 1), 12);
    EXPECT_EQ(ZRGetInt64(args, 2), 2);
}

}  // namespace
