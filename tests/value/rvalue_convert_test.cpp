// Argument getters, conversions of any value, kind names, hashes and the
// text form of a value.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "value/abi/builtin.h"
#include "foundation/crc32.h"
#include "value/rvalue.h"
#include "value/rvalue_array.h"
#include "value/rvalue_convert.h"
#include "value/script_object.h"
#include "value/value_test_support.h"

namespace {

// Prints a value through RValue_AppendText into a small buffer of its own. The buffer comes from
// MM_ALLOC because the call may replace it with a larger one; base, cursor and capacity are passed
// by address so that they follow the move, and the final base is what gets freed.
std::string Text(const RValue& v)
{
    size_t capacity = 16;
    char* base = static_cast<char*>(MM_ALLOC(capacity));
    // Terminated before the call, so a kind that appends nothing yields an empty string instead of
    // uninitialised bytes.
    base[0] = '\0';
    char* cursor = base;
    RValue_AppendText(&cursor, &base, &capacity, &v);
    std::string s(base);
    // The cursor must rest on the terminator, since a following append continues from there.
    EXPECT_EQ(size_t(cursor - base), s.size());
    MM_FREE(base);
    return s;
}

// Puts the numbers into row 0 in order, so {1, 2} gives elements 0 and 1. The caller owns the
// array and has to release it; with an empty list the result stays undefined and is no array.
RValue ArrayOf(std::initializer_list<double> reals)
{
    RValue a = MakeKind(KIND_UNDEFINED);
    int32_t i = 0;
    for (double d : reals) {
        RValue v = MakeReal(d);
        RValue_SetIndexed(&a, &v, i++);
    }
    return a;
}

// Gives the tests an error capture and a known builtin name, which the getters put at the front of
// their messages. Tests may install links to the script runtime without undoing them, because
// TearDown clears both, even after a failed assertion.
class ConvertTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedName = CurrentBuiltinName;
        CurrentBuiltinName = "test_builtin";
    }
    void TearDown() override
    {
        CurrentBuiltinName = m_savedName;
        g_ValueConvertLinks = {nullptr, nullptr};
    }
    ErrorCapture errors;
    const char* m_savedName = nullptr;
};

// ---------------------------------------------------------------------------
// Getters

TEST_F(ConvertTest, NumericGettersByKind)
{
    int dummy = 0;
    // Results of all getters are compared as double, which holds each 32-bit result exactly; the
    // 64-bit cases use values that a double can hold as well.
    struct Case {
        const char* what;
        RValue arg;
        std::function<double(RValue*)> get;
        double expect;
        const char* error;  // null: no error expected
    };
    // Reals are truncated toward zero and then cut to their low 32 bits: 4294967297 is 2^32 + 1
    // and gives 1, and -2147483649 gives 2147483647. For a bool, a real must exceed 0.5 and an
    // integer must exceed 0, so -1 is false, while a value of kind bool counts as true at 0.25
    // already. On a wrong kind the pointer-or-int getter returns -1 where the other numeric
    // getters return 0. The 0x80000000 cases show that bits outside the kind mask are ignored.
    const Case cases[] = {
        {"i32 real", MakeReal(-2.7), [](RValue* a) { return ZRGetInt32(a, 0); }, -2, nullptr},
        {"i32 big real keeps low bits", MakeReal(4294967297.0), [](RValue* a) { return ZRGetInt32(a, 0); }, 1, nullptr},
        // either side of the 32-bit range, truncated or keeping the low bits
        {"i32 just below 2^31", MakeReal(2147483647.9), [](RValue* a) { return ZRGetInt32(a, 0); }, 2147483647, nullptr},
        {"i32 2^31 keeps low bits", MakeReal(2147483648.0), [](RValue* a) { return ZRGetInt32(a, 0); }, -2147483648.0,
         nullptr},
        {"i32 just above -2^31 - 1", MakeReal(-2147483648.5), [](RValue* a) { return ZRGetInt32(a, 0); },
         -2147483648.0, nullptr},
        {"i32 -2^31 - 1 keeps low bits", MakeReal(-2147483649.0), [](RValue* a) { return ZRGetInt32(a, 0); },
         2147483647, nullptr},
        {"i32 nan", MakeReal(NAN), [](RValue* a) { return ZRGetInt32(a, 0); }, 0, nullptr},
        {"i32 infinity saturates", MakeReal(INFINITY), [](RValue* a) { return ZRGetInt32(a, 0); }, 2147483647, nullptr},
        {"i32 bool", MakeBool(true), [](RValue* a) { return ZRGetInt32(a, 0); }, 1, nullptr},
        {"i32 int64 low bits", MakeInt64(0x100000005ll), [](RValue* a) { return ZRGetInt32(a, 0); }, 5, nullptr},
        {"i32 ptr", MakePtr(&dummy), [](RValue* a) { return ZRGetInt32(a, 0); }, 0,
         "test_builtin argument 1 incorrect type (ptr) expecting a Number (ZRGI32)"},
        {"u32 negative real", MakeReal(-1), [](RValue* a) { return ZRGetUint32(a, 0); }, 4294967295.0, nullptr},
        {"u32 undefined", MakeKind(KIND_UNDEFINED), [](RValue* a) { return ZRGetUint32(a, 0); }, 0,
         "test_builtin argument 1 incorrect type (undefined) expecting a Number (ZRGU32)"},
        {"i64 real", MakeReal(-1e12 - 0.5), [](RValue* a) { return double(ZRGetInt64(a, 0)); }, -1e12, nullptr},
        {"i64 int32 sign-extends", MakeInt32(-7), [](RValue* a) { return double(ZRGetInt64(a, 0)); }, -7, nullptr},
        {"i64 null", MakeKind(KIND_NULL), [](RValue* a) { return double(ZRGetInt64(a, 0)); }, 0,
         "test_builtin argument 1 incorrect type (null) expecting a Number"},
        {"real real", MakeReal(-0.25), [](RValue* a) { return ZRGetReal(a, 0); }, -0.25, nullptr},
        {"real int64", MakeInt64(1ll << 40), [](RValue* a) { return ZRGetReal(a, 0); }, 1099511627776.0, nullptr},
        {"real bool", MakeBool(true), [](RValue* a) { return ZRGetReal(a, 0); }, 1, nullptr},
        {"real vec3", MakeKind(KIND_VEC3), [](RValue* a) { return ZRGetReal(a, 0); }, 0,
         "test_builtin argument 1 incorrect type (vec3) expecting a Number (ZRGR)"},
        {"float real", MakeReal(0.5), [](RValue* a) { return double(ZRGetFloat(a, 0)); }, 0.5, nullptr},
        {"float int32", MakeInt32(3), [](RValue* a) { return double(ZRGetFloat(a, 0)); }, 3, nullptr},
        {"float huge real", MakeReal(1e300), [](RValue* a) { return double(ZRGetFloat(a, 0)); }, INFINITY, nullptr},
        {"float huge negative real", MakeReal(-1e300), [](RValue* a) { return double(ZRGetFloat(a, 0)); }, -INFINITY,
         nullptr},
        {"float largest float", MakeReal(FLT_MAX), [](RValue* a) { return double(ZRGetFloat(a, 0)); }, double(FLT_MAX),
         nullptr},
        {"float real with a mark", MakeReal(2.5),
         [](RValue* a) { a->kind |= 0x80000000u; return double(ZRGetFloat(a, 0)); }, 2.5, nullptr},
        {"bool real with a mark", MakeReal(0.75),
         [](RValue* a) { a->kind |= 0x80000000u; return double(ZRGetBool(a, 0)); }, 1, nullptr},
        {"bool 0.5", MakeReal(0.5), [](RValue* a) { return double(ZRGetBool(a, 0)); }, 0, nullptr},
        {"bool 0.51", MakeReal(0.51), [](RValue* a) { return double(ZRGetBool(a, 0)); }, 1, nullptr},
        {"bool of bool 0.25", MakeBool(false), [](RValue* a) { a->val = 0.25; return double(ZRGetBool(a, 0)); }, 1,
         nullptr},
        {"bool int32 -1", MakeInt32(-1), [](RValue* a) { return double(ZRGetBool(a, 0)); }, 0, nullptr},
        {"bool int64 2", MakeInt64(2), [](RValue* a) { return double(ZRGetBool(a, 0)); }, 1, nullptr},
        {"bool accessor", MakeKind(KIND_ACCESSOR), [](RValue* a) { return double(ZRGetBool(a, 0)); }, 0,
         "test_builtin argument 1 incorrect type (accessor) expecting a Number (ZRGB)"},
        {"ptr-or-int real", MakeReal(-9.9), [](RValue* a) { return double(ZRGetPointerOrInt(a, 0)); }, -9, nullptr},
        {"ptr-or-int int32", MakeInt32(-3), [](RValue* a) { return double(ZRGetPointerOrInt(a, 0)); }, -3, nullptr},
        {"ptr-or-int bool", MakeBool(true), [](RValue* a) { return double(ZRGetPointerOrInt(a, 0)); }, -1,
         "test_builtin argument 1 incorrect type (bool) expecting a Number or Pointer"},
        {"pointer of real", MakeReal(1), [](RValue* a) { return double(ZRGetPointer(a, 0) != nullptr); }, 0,
         "test_builtin argument 1 incorrect type (number) expecting a Pointer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, because some of the getters in the table change the kind or
        // the number of their argument before reading it.
        RValue args[1] = {c.arg};
        double got = 0;
        std::string msg = errors.Run([&] { got = c.get(args); });
        EXPECT_EQ(got, c.expect);
        if (c.error) {
            EXPECT_NE(msg.find(c.error), std::string::npos) << msg;
        } else {
            EXPECT_EQ(msg, "");
        }
    }
}

TEST_F(ConvertTest, TypeErrorNamesTheArgumentPositionAndKind)
{
    RValue args[3] = {MakeReal(1), MakeReal(2), ArrayOf({1})};
    // Starts at 99 so that the 0 checked below must have come from the getter. Index 2 is reported
    // as argument 3, since messages count from one.
    int32_t got = 99;
    std::string msg = errors.Run([&] { got = ZRGetInt32(args, 2); });
    EXPECT_NE(msg.find("test_builtin argument 3 incorrect type (array) expecting a Number (ZRGI32)"),
              std::string::npos)
        << msg;
    EXPECT_EQ(got, 0);
    Release(args[2]);
}

TEST_F(ConvertTest, CaughtTypeErrorOnlySetsTheFlagAndReturnsTheDefault)
{
    // In caught mode a wrong kind raises no message and does not leave the getter: it sets
    // g_CodeErrorFlag and returns the default. The old mode is kept and put back at the end, as it
    // outlives this test.
    bool previous = Error_SetCaughtMode(true);
    // Cleared first, so that finding it set below can be put down to the getter call.
    g_CodeErrorFlag = false;
    RValue args[1] = {MakeKind(KIND_UNDEFINED)};
    EXPECT_EQ(ZRGetPointerOrInt(args, 0), -1);
    EXPECT_TRUE(g_CodeErrorFlag);
    EXPECT_EQ(ZRGetString(args, 0), nullptr);
    EXPECT_FALSE(ZRGetBool(args, 0));
    Error_SetCaughtMode(previous);
}

// A plain TEST instead of the fixture, so that no ErrorCapture exists here and the error takes its
// normal course, ending the process with exit code 1.
TEST(ConvertDeathTest, UncaughtTypeErrorEndsTheProcess)
{
    // In this style the child process runs the test again from its start, so the assignments
    // before EXPECT_EXIT take effect in the child too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    g_SwitchHeadless = true;
    RValue args[1] = {MakeKind(KIND_NULL)};
    EXPECT_EXIT(ZRGetReal(args, 0), ::testing::ExitedWithCode(1), "");
}

TEST_F(ConvertTest, PointerGettersReturnThePointer)
{
    int target = 0;
    RValue args[1] = {MakePtr(&target)};
    EXPECT_EQ(ZRGetPointer(args, 0), &target);
    // The address comes back as an integer of pointer width; narrowing it to 32 bits would break
    // this comparison on a 64-bit platform.
    EXPECT_EQ(ZRGetPointerOrInt(args, 0), reinterpret_cast<intptr_t>(&target));
}

// A stand-in for the script runtime's ToNumber, to see the getters route
// string and object arguments through the link.
int FakeToNumber(RValue* result, RValue* value)
{
    result->kind = KIND_REAL;
    // Ignores the text of the string and returns fixed numbers, so a result of 12.75 can have come
    // from nowhere but the link. The fractions let the integer getters show that they truncate
    // toward zero: 12.75 gives 12 and -4.5 gives -4.
    result->val = (value->kind & KIND_MASK) == KIND_STRING ? 12.75 : -4.5;
    return 0;
}

TEST_F(ConvertTest, StringAndObjectArgumentsGoThroughTheScriptToNumber)
{
    RValue str = MakeString(" 12 ");
    RValue obj = MakeKind(KIND_UNDEFINED);
    RValue_NewObject(&obj);
    // These are plain copies that share the string and the object with str and obj, so the
    // clean-up at the end goes through the originals and not through args.
    RValue args[2] = {str, obj};

    // Without the runtime there is nothing to convert them with.
    std::string msg = errors.Run([&] { EXPECT_EQ(ZRGetReal(args, 0), 0.0); });
    EXPECT_NE(msg.find("argument 1 incorrect type (string) expecting a Number (ZRGR)"), std::string::npos) << msg;

    // Installed after the first check, which needs the link to be null; TearDown removes it again.
    g_ValueConvertLinks.toNumber = FakeToNumber;
    msg = errors.Run([&] {
        EXPECT_EQ(ZRGetInt32(args, 0), 12);
        EXPECT_EQ(ZRGetUint32(args, 0), 12u);
        EXPECT_EQ(ZRGetInt64(args, 0), 12);
        EXPECT_EQ(ZRGetReal(args, 0), 12.75);
        EXPECT_EQ(ZRGetInt32(args, 1), -4);
        EXPECT_EQ(ZRGetReal(args, 1), -4.5);
    });
    EXPECT_EQ(msg, "");

    // ZRGetFloat never converts strings.
    float f = 1;
    msg = errors.Run([&] { f = ZRGetFloat(args, 0); });
    EXPECT_NE(msg.find("test_builtin argument 1 incorrect type (string) expecting a Number (ZRGF)"), std::string::npos)
        << msg;
    EXPECT_EQ(f, 0.0f);
    Release(str);
    FreeObject(obj.pObj);
}

// Covers the three outcomes of the string getter: numbers are printed into text of their own, a
// string hands out its stored text, and other kinds raise an error and give null.
TEST_F(ConvertTest, StringGetterPrintsNumbersAndRejectsOtherKinds)
{
    RValue s = MakeString("text");
    RValue args[6] = {MakeReal(3), MakeReal(3.14159), MakeBool(true), MakeInt64(-5), s, MakeKind(KIND_STRING)};
    EXPECT_STREQ(ZRGetString(args, 0), "3");
    EXPECT_STREQ(ZRGetString(args, 1), "3.14");
    EXPECT_STREQ(ZRGetString(args, 2), "1");
    EXPECT_STREQ(ZRGetString(args, 3), "-5");
    // Compares addresses, not characters: the getter returns the string's own storage, so the
    // pointer is good only as long as that string lives.
    EXPECT_EQ(ZRGetString(args, 4), RValue_StringText(s));  // a string's own text
    // A string value without a record gives a null pointer and not an empty text, so callers have
    // to check for it.
    EXPECT_EQ(ZRGetString(args, 5), nullptr);

    const uint32_t rejected[] = {KIND_ARRAY, KIND_PTR, KIND_VEC3, KIND_UNDEFINED, KIND_VEC4, KIND_VEC44,
                                 KIND_ACCESSOR, KIND_NULL, KIND_ITERATOR, KIND_UNSET};
    for (uint32_t kind : rejected) {
        RValue bad[1] = {MakeKind(kind)};
        const char* got = "x";
        std::string msg = errors.Run([&] { got = ZRGetString(bad, 0); });
        EXPECT_EQ(got, nullptr);
        // The expected message is built from RValue_KindName, which ties the getter's wording to
        // the name table tested further down.
        std::string expect = std::string("incorrect type (") + RValue_KindName(&bad[0]) + ") expecting a String (ZRGS)";
        EXPECT_NE(msg.find(expect), std::string::npos) << msg;
    }
    Release(s);
}

TEST_F(ConvertTest, PrintedArgumentsStayValidThroughoutACall)
{
    RValue args[200];
    for (int i = 0; i < 200; ++i) args[i] = MakeInt32(i * 1000);
    const char* texts[200];
    // All the pointers are fetched before the first is compared. If the getter printed into one
    // shared buffer, each of them would show the last text, "199000".
    for (int i = 0; i < 200; ++i) texts[i] = ZRGetString(args, i);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(std::string(texts[i]), std::to_string(i * 1000));
}

// ---------------------------------------------------------------------------
// Conversions of any value

TEST_F(ConvertTest, ConversionsOfStrings)
{
    struct Case {
        const char* text;
        double real;
        int32_t i32;
        int64_t i64;
        intptr_t ptr;
        bool b;
    };
    // Each conversion reads the text by its own rules and stops at the first character it cannot
    // use. "1e3" is 1000 as a real, 1 as an integer, because that stops at the e, and 0x1e3 as a
    // pointer, because that reads hexadecimal. The bool follows the real with the 0.5 limit, so
    // "0.6" is true although its integer is 0, and "-17" is false. "4294967301" is 2^32 + 5, which
    // leaves 5 in the low 32 bits.
    const Case cases[] = {
        {"abc", 0, 0, 0, 0xabc, false},
        {"0.6", 0.6, 0, 0, 0, true},
        {"42xyz", 42, 42, 42, 0x42, true},
        {"-17", -17, -17, -17, -0x17, false},
        {"1e3", 1000, 1, 1, 0x1e3, true},
        {"4294967301", 4294967301.0, 5, 4294967301ll, 0x4294967301ll, true},
        {"", 0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RValue s = MakeString(c.text);
        EXPECT_EQ(RValue_ToReal(&s), c.real);
        EXPECT_EQ(RValue_ToInt32(&s), c.i32);
        EXPECT_EQ(RValue_ToInt64(&s), c.i64);
        EXPECT_EQ(RValue_ToPointer(&s), c.ptr);
        EXPECT_EQ(RValue_ToBool(&s), c.b);
        Release(s);
    }
    // A string value without a record converts like an empty text, with no error; the getter above
    // returns null for the same value.
    RValue none = MakeKind(KIND_STRING);
    EXPECT_EQ(RValue_ToReal(&none), 0.0);
    EXPECT_EQ(RValue_ToInt32(&none), 0);
    EXPECT_FALSE(RValue_ToBool(&none));
}

TEST_F(ConvertTest, ConversionsOfNumbersAndPointers)
{
    RValue i32 = MakeInt32(-3);
    // The low 32 bits are all ones, so the 32-bit result is -1 while the full number stays
    // 8589934591. The bool is true, which shows that it looks at all 64 bits.
    RValue i64 = MakeInt64(0x1FFFFFFFFll);
    RValue b = MakeBool(true);
    RValue undef = MakeKind(KIND_UNDEFINED);
    // Made as an int64 and then relabelled, to get a pointer with a chosen bit pattern instead of
    // whatever address a real object has.
    RValue ptr = MakeInt64(0x80000005ll);
    ptr.kind = KIND_PTR;
    EXPECT_EQ(RValue_ToReal(&i32), -3.0);
    EXPECT_EQ(RValue_ToInt64(&i32), -3);
    EXPECT_EQ(RValue_ToPointer(&i32), -3);
    EXPECT_FALSE(RValue_ToBool(&i32));
    EXPECT_EQ(RValue_ToInt32(&i64), -1);
    EXPECT_EQ(RValue_ToReal(&i64), 8589934591.0);
    EXPECT_TRUE(RValue_ToBool(&i64));
    EXPECT_EQ(RValue_ToInt32(&b), 1);
    EXPECT_TRUE(RValue_ToBool(&b));
    EXPECT_EQ(RValue_ToReal(&undef), 0.0);
    EXPECT_FALSE(RValue_ToBool(&undef));
    EXPECT_EQ(RValue_ToInt32(&ptr), int32_t(0x80000005u));
    EXPECT_EQ(RValue_ToInt64(&ptr), 0x80000005ll);
    // Unlike the int64 above, a pointer is judged by its low half alone: 0x80000005 is negative as
    // an int32 and so not greater than 0.
    EXPECT_FALSE(RValue_ToBool(&ptr));  // low 32 bits as a signed integer
}

TEST_F(ConvertTest, ConversionErrors)
{
    RValue obj = MakeKind(KIND_UNDEFINED);
    RValue_NewObject(&obj);
    int target = 0;
    struct Case {
        RValue v;
        std::function<void(RValue*)> convert;
        const char* message;
    };
    // The number at the end of a message is the kind of the value, for example 3 for a pointer and
    // 6 for an object. An unset value has wording of its own. The prefix tells which conversion
    // failed, so the same object yields REAL, I32 or bool.
    const Case cases[] = {
        {MakeKind(KIND_UNSET), [](RValue* v) { EXPECT_EQ(RValue_ToReal(v), 0.0); }, "REAL argument is unset"},
        {MakePtr(&target), [](RValue* v) { EXPECT_EQ(RValue_ToReal(v), 0.0); }, "REAL argument incorrect type 3"},
        {obj, [](RValue* v) { EXPECT_EQ(RValue_ToReal(v), 0.0); }, "REAL argument incorrect type 6"},
        {MakeKind(KIND_UNSET), [](RValue* v) { EXPECT_EQ(RValue_ToInt32(v), 0); }, "I32 argument is unset"},
        {obj, [](RValue* v) { EXPECT_EQ(RValue_ToInt32(v), 0); }, "I32 argument incorrect type 6"},
        {MakeKind(KIND_NULL), [](RValue* v) { EXPECT_EQ(RValue_ToInt64(v), 0); }, "I64 argument incorrect type 12"},
        {MakeKind(KIND_UNSET), [](RValue* v) { EXPECT_EQ(RValue_ToInt64(v), 0); }, "I64 argument is unset"},
        {MakeKind(KIND_VEC4), [](RValue* v) { EXPECT_EQ(RValue_ToPointer(v), 0); }, "PTR argument incorrect type 8"},
        {MakeKind(KIND_UNSET), [](RValue* v) { EXPECT_EQ(RValue_ToPointer(v), 0); }, "PTR argument is unset"},
        {obj, [](RValue* v) { EXPECT_FALSE(RValue_ToBool(v)); }, "bool argument incorrect type 6"},
        {MakeKind(KIND_UNSET), [](RValue* v) { EXPECT_FALSE(RValue_ToBool(v)); }, "bool argument is unset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The converters take a pointer to a modifiable value and the table is const, so each case
        // works on a copy. The copies of obj share one object, which is freed once, after the
        // loop.
        RValue v = c.v;
        std::string msg = errors.Run([&] { c.convert(&v); });
        EXPECT_NE(msg.find(c.message), std::string::npos) << msg;
    }
    // An object converts to a pointer as stored.
    EXPECT_EQ(RValue_ToPointer(&obj), reinterpret_cast<intptr_t>(obj.pObj));
    FreeObject(obj.pObj);
}

TEST_F(ConvertTest, ArrayConvertsThroughElementZeroZero)
{
    // The array stands for its first element, and the 5 plays no part. That element is then
    // converted by the usual rules: 2.9 stays 2.9 as a real, becomes 2 as an int32, and is true
    // because it exceeds 0.5.
    RValue a = ArrayOf({2.9, 5});
    EXPECT_EQ(RValue_ToReal(&a), 2.9);
    EXPECT_EQ(RValue_ToInt32(&a), 2);
    EXPECT_TRUE(RValue_ToBool(&a));
    // Nested: [[ "7" ]]
    RValue inner = MakeKind(KIND_UNDEFINED);
    RValue seven = MakeString("7");
    RValue_SetIndexed(&inner, &seven, 0);
    RValue outer = MakeKind(KIND_UNDEFINED);
    RValue_SetIndexed(&outer, &inner, 0);
    // Goes through two arrays before it reaches a value: outer gives inner, inner gives the string
    // "7", and the string is parsed to 7.
    EXPECT_EQ(RValue_ToInt64(&outer), 7);
    Release(seven);
    Release(inner);
    Release(outer);
    Release(a);
}

TEST_F(ConvertTest, ArrayHoldingItselfAtZeroZeroStillEnds)
{
    RValue a = ArrayOf({1});
    // Following the first element now leads back to the same array for good. The conversion must
    // give up at some point, and it then reports the array itself, kind 2, as the wrong type.
    RValue_SetIndexed(&a, &a, 0);  // a[0] = a
    // Starts away from 0, so that the 0 checked below is the result of the failed conversion.
    double d = 5;
    std::string msg = errors.Run([&] { d = RValue_ToReal(&a); });
    EXPECT_EQ(d, 0.0);
    EXPECT_NE(msg.find("REAL argument incorrect type 2"), std::string::npos) << msg;
    // The cycle keeps its own reference; break it before releasing.
    RValue zero = MakeReal(0);
    RValue_SetIndexed(&a, &zero, 0);
    Release(a);
}

// Converting a NaN or an out-of-range double with a plain cast is undefined in C++, so the two
// helpers fix a result for these inputs: NaN gives 0 and values beyond the int64 range go to the
// nearest limit.
TEST(RealToInt, DefinedForEveryDouble)
{
    struct Case {
        double d;
        int64_t i64;
        int32_t i32;
    };
    // The 32-bit result saturates where the 64-bit one has to, and otherwise takes the low 32
    // bits. Thus 1e300 gives INT32_MAX, but 3e9 fits in 64 bits and wraps to 3000000000 - 2^32 =
    // -1294967296. The two ends of the int64 range differ: 2^63 is one too large and saturates,
    // while -2^63 fits exactly and leaves low bits of 0.
    const Case cases[] = {
        {-2.7, -2, -2},
        {2.9999, 2, 2},
        {NAN, 0, 0},
        {-NAN, 0, 0},
        {INFINITY, INT64_MAX, INT32_MAX},
        {-INFINITY, INT64_MIN, INT32_MIN},
        {1e300, INT64_MAX, INT32_MAX},
        {-1e300, INT64_MIN, INT32_MIN},
        {9223372036854775808.0, INT64_MAX, INT32_MAX},
        {-9223372036854775808.0, INT64_MIN, 0},  // exactly representable: low 32 bits of INT64_MIN
        {3e9, 3000000000ll, int32_t(3000000000u)},
        {2147483648.0, 2147483648ll, INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d);
        EXPECT_EQ(RealToInt64(c.d), c.i64);
        EXPECT_EQ(RealToInt32(c.d), c.i32);
    }
    // The getters have to follow the same rules as the helpers. For negative infinity,
    // ZRGetPointerOrInt gives the 64-bit minimum, not the 32-bit one.
    RValue args[1] = {MakeReal(NAN)};
    EXPECT_EQ(ZRGetInt32(args, 0), 0);
    EXPECT_EQ(ZRGetInt64(args, 0), 0);
    args[0] = MakeReal(-INFINITY);
    EXPECT_EQ(ZRGetInt64(args, 0), INT64_MIN);
    EXPECT_EQ(ZRGetPointerOrInt(args, 0), intptr_t(INT64_MIN));
}

// ---------------------------------------------------------------------------
// Kind names and hashes

TEST(KindName, EveryKind)
{
    struct Case {
        uint32_t kind;
        const char* name;
    };
    // Unset and the number 15 share the name "unknown". The last entry carries a mark in its kind
    // word, which must be masked off before the name is looked up.
    const Case cases[] = {
        {KIND_REAL, "number"},     {KIND_STRING, "string"},   {KIND_ARRAY, "array"},    {KIND_PTR, "ptr"},
        {KIND_VEC3, "vec3"},       {KIND_UNDEFINED, "undefined"}, {KIND_OBJECT, "object"}, {KIND_INT32, "int32"},
        {KIND_VEC4, "vec4"},       {KIND_VEC44, "vec44"},     {KIND_INT64, "int64"},    {KIND_ACCESSOR, "accessor"},
        {KIND_NULL, "null"},       {KIND_BOOL, "bool"},       {KIND_ITERATOR, "iterator"}, {KIND_UNSET, "unknown"},
        {15, "unknown"},           {KIND_MARK_DS_LIST | KIND_REAL, "number"},
    };
    for (const Case& c : cases) {
        RValue v = MakeKind(c.kind);
        EXPECT_STREQ(RValue_KindName(&v), c.name) << c.kind;
    }
}

TEST_F(ConvertTest, HashByKind)
{
    RValue r = MakeReal(3.7);
    // A real is hashed by its integer part, so 3.7 and 3 share a hash. Negative numbers wrap to
    // unsigned, and -1 becomes 0xFFFFFFFF.
    EXPECT_EQ(RValue_ToHash(&r), 3u);
    RValue neg = MakeReal(-1);
    EXPECT_EQ(RValue_ToHash(&neg), 0xFFFFFFFFu);
    RValue s = MakeString("abc");
    EXPECT_EQ(RValue_ToHash(&s), CRC32_String("abc"));
    RValue none = MakeKind(KIND_STRING);
    EXPECT_EQ(RValue_ToHash(&none), 0u);
    RValue a = ArrayOf({1});
    // An array is hashed by the low 32 bits of the address of its rows, not by its contents. Two
    // separate arrays with equal elements can therefore hash differently, and the hash changes if
    // the rows are moved.
    EXPECT_EQ(RValue_ToHash(&a), uint32_t(reinterpret_cast<uintptr_t>(a.pArray->rows)));
    RValue noRecord = MakeKind(KIND_ARRAY);
    EXPECT_EQ(RValue_ToHash(&noRecord), 0u);
    RValue undef = MakeKind(KIND_UNDEFINED);
    EXPECT_EQ(RValue_ToHash(&undef), 0u);
    RValue i32 = MakeInt32(-2);
    EXPECT_EQ(RValue_ToHash(&i32), 0xFFFFFFFEu);
    RValue i64 = MakeInt64(0x700000009ll);
    // Just the low half counts, so the 7 in the upper bits is dropped and int64 values that differ
    // only up there collide.
    EXPECT_EQ(RValue_ToHash(&i64), 9u);
    RValue unset = MakeKind(KIND_UNSET);
    std::string msg = errors.Run([&] { RValue_ToHash(&unset); });
    EXPECT_NE(msg.find("HASH argument is unset"), std::string::npos) << msg;
    Release(s);
    Release(a);
}

// ---------------------------------------------------------------------------
// Text form

TEST_F(ConvertTest, TextOfScalars)
{
    int target = 0;
    char ptrText[32];
    // What "%p" prints depends on the C library, so the expected text is produced with the same
    // format instead of being written out.
    std::snprintf(ptrText, sizeof ptrText, "%p", static_cast<void*>(&target));
    struct Case {
        RValue v;
        std::string text;
    };
    // A real without a fraction that fits in an int64 prints as an integer, which turns -0.0 into
    // "0". Others get two decimals: 1e20 and 2^63 are whole numbers but too large for an int64,
    // hence the ".00". The nearest double to 0.005 lies slightly above it and rounds up to 0.01.
    // NaN prints without a sign, whatever its sign bit.
    const Case cases[] = {
        {MakeReal(2.5), "2.50"},
        {MakeReal(-3), "-3"},
        {MakeReal(-0.0), "0"},
        {MakeReal(1e15), "1000000000000000"},
        {MakeReal(1e20), "100000000000000000000.00"},
        {MakeReal(9223372036854775808.0), "9223372036854775808.00"},
        {MakeReal(0.005), "0.01"},
        {MakeReal(NAN), "nan"},
        {MakeReal(-NAN), "nan"},
        {MakeReal(INFINITY), "inf"},
        {MakeReal(-INFINITY), "-inf"},
        {MakeInt32(INT32_MIN), "-2147483648"},
        {MakeInt64(INT64_MIN), "-9223372036854775808"},
        {MakeBool(true), "1"},
        {MakeBool(false), "0"},
        {MakeKind(KIND_UNDEFINED), "undefined"},
        {MakePtr(&target), ptrText},
        {MakeKind(KIND_NULL), ""},
        {MakeKind(KIND_VEC3), ""},
        {MakeKind(KIND_ACCESSOR), ""},
        {MakeKind(KIND_ITERATOR), ""},
        {MakeKind(KIND_STRING), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(c.v), c.text);

    // An object value with a null pointer prints a word, whereas the null kind in the table above
    // prints nothing.
    RValue nullObject = MakeKind(KIND_OBJECT);
    EXPECT_EQ(Text(nullObject), "null");
    RValue unset = MakeKind(KIND_UNSET);
    // Holds "x" beforehand, so the empty text must be what the call returned after raising its
    // error.
    std::string printed = "x";
    std::string msg = errors.Run([&] { printed = Text(unset); });
    EXPECT_EQ(printed, "");
    EXPECT_NE(msg.find("STRING argument is unset"), std::string::npos) << msg;
}

TEST_F(ConvertTest, TextOfRealsMatchesPrintfLayout)
{
    // Integral reals print as "%lld", others as "%.2f" (never ".1").
    const double samples[] = {0.1,   -0.1,    0.125,  0.375,  2.675,   1.005,     -1.5e-7, 123456.789,
                              1e-300, 4.5e15, -7.25,  1e19,   -1e19,   1.7e308,   0.994,   0.995,
                              3.0,    -0.0,   1e15,   4503599627370497.0, -9223372036854775808.0};
    for (double d : samples) {
        // Large enough for the longest sample: 1.7e308 has 309 digits before the point, and the
        // point, two decimals and terminator bring it to 313 bytes.
        char expect[512];
        // The range is tested before the cast, as casting a double outside the int64 range is
        // undefined. The upper bound is exclusive because 2^63 does not fit, and the lower one
        // inclusive because -2^63 does.
        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && double(int64_t(d)) == d) {
            std::snprintf(expect, sizeof expect, "%lld", static_cast<long long>(int64_t(d)));
        } else {
            std::snprintf(expect, sizeof expect, "%.2f", d);
        }
        EXPECT_EQ(Text(MakeReal(d)), expect) << d;
    }
    // Spelled out as a literal, so that this layout is pinned down independently of the snprintf
    // call that builds the other expectations.
    EXPECT_EQ(Text(MakeReal(0.1)), "0.10");
}

TEST_F(ConvertTest, TextOfArrays)
{
    RValue a = ArrayOf({1, 2, 3});
    // The text is "{ ", then each row as "{ 1,2,3 }, ", then " }". The separator follows the last
    // row as well, which accounts for the comma and the two spaces before the closing brace.
    EXPECT_EQ(Text(a), "{ { 1,2,3 },  }");

    RValue empty;
    // Built by hand, since storing an element would create a row. Array_Create is given the value
    // that will own the record, and the result is an array that has a record but no rows.
    empty.kind = KIND_ARRAY;
    empty.flags = 0;
    empty.pArray = Array_Create(&empty);
    EXPECT_EQ(Text(empty), "{  }");

    // Two rows, the second with a string.
    RValue s = MakeString("hi");
    // Writes to row 1, column 1. Row 0 comes into being without elements and column 0 of row 1 is
    // filled with 0, which explains "{  }" and "0,hi" in the text.
    RValue_SetIndexed(&empty, &s, ARRAY_ROW_STRIDE + 1);
    EXPECT_EQ(Text(empty), "{ {  }, { 0,hi },  }");
    Release(s);
    Release(empty);
    Release(a);
}

TEST_F(ConvertTest, TextOfArraysThatRecur)
{
    // Itself as the first element: the inner occurrence prints empty.
    RValue self = ArrayOf({5});
    RValue_SetIndexed(&self, &self, 0);
    // The outer array is still being printed when its element 0 leads back to it, so the inner
    // occurrence is reduced to "{  }", the same text as an array without rows.
    EXPECT_EQ(Text(self), "{ { {  } },  }");

    // Itself after the first element of a row: still ends.
    RValue later = ArrayOf({7, 0});
    RValue_SetIndexed(&later, &later, 1);
    EXPECT_EQ(Text(later), "{ { 7,{  } },  }");

    // A shared array printed in a later element of the row prints in full again.
    RValue shared = ArrayOf({1});
    RValue twice = MakeKind(KIND_UNDEFINED);
    RValue_SetIndexed(&twice, &shared, 0);
    RValue_SetIndexed(&twice, &shared, 1);
    // An array is cut short while it is still being printed, not because it has been seen before.
    // The first copy is finished when the second begins, so "{ { 1 },  }" appears twice with a
    // comma between.
    EXPECT_EQ(Text(twice), "{ { { { 1 },  },{ { 1 },  } },  }");

    // A second call starts afresh.
    EXPECT_EQ(Text(shared), "{ { 1 },  }");

    RValue zero = MakeReal(0);
    // Overwriting the elements that refer back to their own array removes the reference each array
    // holds on itself; otherwise the releases below would not free them.
    RValue_SetIndexed(&self, &zero, 0);
    RValue_SetIndexed(&later, &zero, 1);
    Release(self);
    Release(later);
    Release(shared);
    Release(twice);
}

bool FakeObjectToString(ZRObjectBase* obj, RValue* result)
{
    // The text is taken from the object's class name, so a test picks what is printed by setting
    // m_pClassName, which must be set before the link is used.
    RValue_SetString(result, obj->m_pClassName);
    return true;
}

TEST_F(ConvertTest, TextOfObjectsUsesTheRuntimeToString)
{
    RValue obj = MakeKind(KIND_UNDEFINED);
    RValue_NewObject(&obj);
    obj.pObj->m_pClassName = "Thing";
    EXPECT_EQ(Text(obj), "");  // no runtime: nothing to call
    g_ValueConvertLinks.objectToString = FakeObjectToString;
    EXPECT_EQ(Text(obj), "Thing");
    RValue args[1] = {obj};
    // The string getter takes the same path as the text form, so an object argument is accepted as
    // soon as the link is there.
    EXPECT_STREQ(ZRGetString(args, 0), "Thing");

    // An object reached twice in one print prints once.
    RValue a = MakeKind(KIND_UNDEFINED);
    RValue_SetIndexed(&a, &obj, 0);
    RValue_SetIndexed(&a, &obj, ARRAY_ROW_STRIDE);
    // The object is element 0 of row 0 and of row 1. Its second occurrence adds nothing, which
    // leaves row 1 as "{  }" although the row has one element.
    EXPECT_EQ(Text(a), "{ { Thing }, {  },  }");
    // The array goes first, while the object its elements point to still exists. The object is
    // then freed directly, once, however many values referred to it.
    Release(a);
    FreeObject(obj.pObj);
}

TEST(AppendText, GrowsTheBufferAndMovesCursorAndBase)
{
    std::string longText(1000, 'x');
    RValue s = MakeString(longText.c_str());
    size_t capacity = 16;
    char* base = static_cast<char*>(MM_ALLOC(capacity));
    std::strcpy(base, "ab");
    // Placed on the terminator of "ab": the append starts at the cursor, so the text already in
    // the buffer is kept.
    char* cursor = base + 2;
    RValue_AppendText(&cursor, &base, &capacity, &s);
    // Needs 2 bytes for "ab", 1000 for the long text and 1 for the terminator. The 16-byte block
    // cannot hold that, so base may move, and the cursor must then point into the new block at
    // offset 1002.
    EXPECT_GE(capacity, size_t(1003));
    EXPECT_EQ(size_t(cursor - base), size_t(1002));
    EXPECT_EQ(std::string(base), "ab" + longText);
    RValue n = MakeReal(12);
    // A second append with the same three variables shows that the first one left them consistent,
    // ready to be passed on as they are.
    RValue_AppendText(&cursor, &base, &capacity, &n);
    EXPECT_EQ(std::string(base), "ab" + longText + "12");
    // Frees the block base points to now; the one allocated at the start may already have been
    // given up when the buffer grew.
    MM_FREE(base);
    Release(s);
}

}  // namespace
