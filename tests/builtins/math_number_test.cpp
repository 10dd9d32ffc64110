// Kind tests, real functions, argument lists, conversions and the epsilon,
// by tables of cases through the registry.
#include <cmath>
#include <cstring>
#include <limits>

#include "builtin_call_support.h"
#include "builtins/math/number_builtins.h"
#include "foundation/random.h"
#include "value/rvalue_array.h"
#include "value/value_operators.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct RealCase {
    const char* name;
    std::vector<double> args;
    double want;
};

// The built-in's short form, where it has one and answers for the plain
// real arguments, must give what its routine gives, bit for bit (the
// arguments laid out as on the VM stack, off 8-byte alignment).
void ExpectShortFormAgrees(const RealCase& c, const RValue& routineResult)
{
    int id = -1;
    ASSERT_TRUE(Function_Find(c.name, &id)) << c.name;
    const BuiltinDirect direct = the_functions[id].direct;
    if (direct == nullptr) return;
    alignas(16) uint8_t block[16 * 4 + 4];
    uint8_t* const at = block + 4;
    ASSERT_LE(c.args.size(), 4u);
    for (size_t i = 0; i < c.args.size(); ++i) {
        const RValue v = MakeReal(c.args[i]);
        std::memcpy(at + 16 * i, &v, sizeof v);
    }
    if (!direct(at, static_cast<int>(c.args.size()))) return;
    RValue got;
    std::memcpy(&got, at + 16 * (c.args.size() - 1), sizeof got);
    EXPECT_EQ(got.kind, routineResult.kind) << c.name << " short form";
    EXPECT_EQ(std::memcmp(&got.val, &routineResult.val, sizeof(double)), 0)
        << c.name << " short form gave " << got.val << " against " << routineResult.val;
}

void ExpectRealCases(const std::vector<RealCase>& cases, double tolerance = 0.0)
{
    for (const RealCase& c : cases) {
        std::vector<RValue> argv;
        for (double d : c.args) argv.push_back(MakeReal(d));
        RValue result = MakeReal(-999);
        RoutineOf(c.name)(result, nullptr, nullptr, static_cast<int>(argv.size()), argv.data());
        ASSERT_EQ(result.kind, uint32_t(KIND_REAL)) << c.name;
        ExpectShortFormAgrees(c, result);
        std::string args;
        for (double d : c.args) args += std::to_string(d) + " ";
        if (std::isnan(c.want)) {
            EXPECT_TRUE(std::isnan(result.val)) << c.name << "(" << args << ") gave " << result.val;
        } else if (tolerance == 0.0) {
            EXPECT_EQ(result.val, c.want) << c.name << "(" << args << ")";
            EXPECT_EQ(std::signbit(result.val), std::signbit(c.want)) << c.name << "(" << args << ") sign";
        } else {
            EXPECT_NEAR(result.val, c.want, tolerance) << c.name << "(" << args << ")";
        }
    }
}

}  // namespace

TEST(MathNumber, RealFunctions)
{
    ExpectRealCases({
        {"abs", {-3.5}, 3.5},     {"abs", {2}, 2},           {"floor", {-2.5}, -3},    {"floor", {2.9}, 2},
        {"ceil", {-2.5}, -2},     {"ceil", {2.1}, 3},        {"round", {0.5}, 0},      {"round", {1.5}, 2},
        {"round", {2.5}, 2},      {"round", {3.5}, 4},       {"round", {-1.5}, -2},    {"round", {-2.5}, -2},
        {"round", {2.4999}, 2},   {"round", {-0.7}, -1},     {"round", {kNaN}, 0},
        {"round", {1e300}, 9223372036854775807.0},           {"round", {-kInf}, -9223372036854775808.0},
        {"sign", {-0.1}, -1},     {"sign", {0}, 0},          {"sign", {7}, 1},         {"sign", {kNaN}, 1},
        {"abs", {-0.0}, 0},       {"floor", {-0.0}, -0.0},   {"ceil", {-0.5}, -0.0},   {"abs", {-kInf}, kInf},
        {"abs", {kNaN}, kNaN},    {"sqrt", {-0.0}, -0.0},    {"sqrt", {kInf}, kInf},   {"sqr", {kNaN}, kNaN},
        {"frac", {2.75}, 0.75},   {"frac", {-2.75}, -0.75},  {"frac", {3}, 0},
        {"sqrt", {16}, 4},        {"sqr", {-3}, 9},          {"exp", {0}, 1},          {"ln", {1}, 0},
        {"ln", {0}, -kInf},       {"log10", {1000}, 3},      {"power", {2, 10}, 1024}, {"power", {9, 0.5}, 3},
        {"clamp", {5, 0, 10}, 5}, {"clamp", {-1, 0, 10}, 0}, {"clamp", {11, 0, 10}, 10},
        {"clamp", {5, 10, 0}, 0}, {"clamp", {kNaN, 0, 1}, 1},
        {"lerp", {10, 20, 0.25}, 12.5}, {"lerp", {10, 20, 2}, 30}, {"lerp", {10, 20, -1}, 0},
        // min and max keep the first of equals (the sign of a zero shows which) and
        // min takes a later NaN while max does not
        {"min", {3, 1, 2}, 1},    {"max", {3, 1, 4, 2}, 4},  {"min", {0.0, -0.0}, 0.0}, {"min", {-0.0, 0.0}, -0.0},
        {"max", {0.0, -0.0}, 0.0}, {"max", {-0.0, 0.0}, -0.0}, {"min", {1, kNaN}, kNaN}, {"max", {1, kNaN}, 1},
        {"min", {kNaN, 1}, 1},    {"max", {kNaN, 1}, kNaN},  {"min", {-kInf, 5}, -kInf}, {"max", {7}, 7},
    });
    ExpectRealCases({{"log2", {8}, 3}, {"log2", {1024}, 10}, {"logn", {2, 8}, 3}, {"logn", {10, 0.001}, -3}}, 1e-12);
}

TEST(MathNumber, SqrtOfANegativeNumberReportsAndGivesZero)
{
    ErrorCapture errors;
    double result = -1;
    const std::string report = errors.Run([&] { result = CallReal("sqrt", {MakeReal(-4)}); });
    EXPECT_NE(report.find("Cannot apply sqrt to negative number."), std::string::npos) << report;
    EXPECT_EQ(result, 0.0);
    EXPECT_FALSE(g_ErrorAborted);
}

// Each kind test against a value of every kind: 1 only for its own kind.
TEST(MathNumber, KindTestsOverEveryKind)
{
    const std::pair<const char*, uint32_t> tests[] = {
        {"is_real", KIND_REAL},     {"is_string", KIND_STRING}, {"is_array", KIND_ARRAY},
        {"is_ptr", KIND_PTR},       {"is_vec3", KIND_VEC3},     {"is_undefined", KIND_UNDEFINED},
        {"is_int32", KIND_INT32},   {"is_vec4", KIND_VEC4},     {"is_matrix", KIND_VEC44},
        {"is_int64", KIND_INT64},   {"is_bool", KIND_BOOL},
    };
    for (const auto& [name, own] : tests) {
        for (uint32_t kind = 0; kind <= KIND_ITERATOR; ++kind) {
            RValue v = MakeKind(kind);
            RValue result = MakeReal(-1);
            RoutineOf(name)(result, nullptr, nullptr, 1, &v);
            EXPECT_EQ(result.kind, uint32_t(KIND_REAL));
            EXPECT_EQ(result.val, kind == own ? 1.0 : 0.0) << name << " of kind " << kind;
        }
    }
    // The whole kind word is compared: a real marked as a ds_map is no real.
    RValue marked = MakeReal(3);
    marked.kind |= KIND_MARK_DS_MAP;
    RValue result = MakeReal(-1);
    RoutineOf("is_real")(result, nullptr, nullptr, 1, &marked);
    EXPECT_EQ(result.val, 0.0);
}

TEST(MathNumber, TypeOfNamesEveryKind)
{
    const std::pair<uint32_t, const char*> names[] = {
        {KIND_REAL, "number"}, {KIND_STRING, "string"},   {KIND_ARRAY, "array"},  {KIND_PTR, "ptr"},
        {KIND_VEC3, "vec3"},   {KIND_UNDEFINED, "undefined"}, {KIND_INT32, "int32"}, {KIND_VEC4, "vec4"},
        {KIND_VEC44, "vec44"}, {KIND_INT64, "int64"},     {KIND_ACCESSOR, "accessor"}, {KIND_NULL, "null"},
        {KIND_BOOL, "bool"},   {KIND_ITERATOR, "iterator"}, {77, "unknown"},
    };
    for (const auto& [kind, want] : names) {
        RValue v = MakeKind(kind);
        RValue result = MakeString("prepared");  // released by the call
        RoutineOf("typeof")(result, nullptr, nullptr, 1, &v);
        EXPECT_EQ(TextOf(result), want) << "kind " << kind;
        Release(result);
    }
}

TEST(MathNumber, MinAndMaxKeepTheChosenArgument)
{
    // min(3, 1, 1) is the first smallest: its own string record shows which.
    RValue three = MakeReal(3), one = MakeString("1"), oneAgain = MakeString("1");
    {
        RValue args[] = {three, one, oneAgain};
        RValue r = MakeReal(0);
        RoutineOf("min")(r, nullptr, nullptr, 3, args);
        ASSERT_EQ(r.kind, uint32_t(KIND_STRING));
        EXPECT_EQ(r.pRefString, one.pRefString);
        EXPECT_EQ(one.pRefString->refCount, 2);
        Release(r);
    }
    // max takes only a strictly larger value: the first of equals stays.
    {
        RValue args[] = {one, oneAgain, MakeReal(0)};
        RValue r = MakeReal(0);
        RoutineOf("max")(r, nullptr, nullptr, 3, args);
        EXPECT_EQ(r.pRefString, one.pRefString);
        Release(r);
    }
    // max of the string 10 and the real 9 is the string.
    EXPECT_EQ(CallText("max", {MakeString("10"), MakeReal(9)}), "10");
    // min3 of the real 2, the string 1 and the real 5 is the string.
    EXPECT_EQ(CallText("min3", {MakeReal(2), MakeString("1"), MakeReal(5)}), "1");
    EXPECT_EQ(CallReal("max3", {MakeReal(2), MakeReal(8), MakeReal(5)}), 8.0);
    EXPECT_EQ(CallReal("max", {}), 0.0);
    EXPECT_EQ(CallReal("min", {}), 0.0);
    // A NaN later in the list is taken by min (c <= v is false), not by max.
    EXPECT_TRUE(std::isnan(CallReal("min", {MakeReal(1), MakeReal(kNaN)})));
    EXPECT_EQ(CallReal("max", {MakeReal(1), MakeReal(kNaN)}), 1.0);
    // More arguments than a call usually has: the pick is among all of them.
    {
        RValue many[20];
        for (int i = 0; i < 20; ++i) many[i] = MakeReal(i == 17 ? 100 : 50 - i);
        RValue r = MakeReal(0);
        RoutineOf("max")(r, nullptr, nullptr, 20, many);
        EXPECT_EQ(r.val, 100.0);
        RoutineOf("min")(r, nullptr, nullptr, 20, many);
        EXPECT_EQ(r.val, 31.0);
    }
    Release(one);
    Release(oneAgain);
}

TEST(MathNumber, MeanAndMedian)
{
    ExpectRealCases({
        {"mean", {}, 0},          {"mean", {1, 2, 3, 4}, 2.5},  {"mean", {-5}, -5},
        {"median", {}, 0},        {"median", {5}, 5},            {"median", {4, 1, 3, 2}, 3},
        {"median", {9, 1, 5}, 5}, {"median", {2, 2, 1, 1}, 2},
        // more values than are sorted on the stack
        {"median", {17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 9},
    });
    // NaNs in the list do not upset the sort.
    RValue args[] = {MakeReal(kNaN), MakeReal(3), MakeReal(kNaN), MakeReal(1), MakeReal(2), MakeReal(kNaN)};
    RValue r = MakeReal(0);
    RoutineOf("median")(r, nullptr, nullptr, 6, args);
    EXPECT_EQ(r.kind, uint32_t(KIND_REAL));
}

TEST(MathNumber, MaxDirectGivesMaxOverThePointedValues)
{
    RValue a = MakeReal(4), b = MakeString("12"), c = MakeReal(12);
    RValue* args[] = {&a, &b, &c};
    RValue result = MakeKind(KIND_UNDEFINED);
    MaxDirect(&result, 3, args);
    EXPECT_EQ(TextOf(result), "12");
    Release(result);
    Release(b);
}

TEST(MathNumber, StringFormsOfReals)
{
    const std::pair<double, const char*> cases[] = {
        {3, "3"},          {-7, "-7"},        {2.5, "2.50"},     {1.0 / 3, "0.33"},   {0.1 + 0.2, "0.30"},
        {-0.004, "-0.00"}, {1e20, "100000000000000000000.00"}, {kInf, "inf"},    {-kInf, "-inf"},
        {0, "0"},          {4294967296.0, "4294967296"},
    };
    for (const auto& [value, want] : cases) EXPECT_EQ(CallText("string", {MakeReal(value)}), want) << value;
    // The short form makes the routine's text of every real, a list's mark
    // aside, the argument laid out as on the VM stack (off 8-byte alignment).
    EnsureMathAndMiscBuiltins();
    int id = -1;
    ASSERT_TRUE(Function_Find("string", &id));
    const BuiltinDirect direct = the_functions[id].direct;
    ASSERT_NE(direct, nullptr);
    RValue marked = MakeReal(12);
    marked.kind |= KIND_MARK_DS_LIST;
    std::vector<RValue> reals = {marked, MakeReal(kNaN), MakeReal(-0.0), MakeReal(1e300), MakeReal(-1e300),
                                 MakeReal(9223372036854775807.0), MakeReal(-9223372036854775808.0),
                                 MakeReal(123456789.125), MakeReal(0.005), MakeReal(-2.675)};
    for (const auto& c : cases) reals.push_back(MakeReal(c.first));
    for (const RValue& v : reals) {
        RValue arg = v;
        const std::string want = CallText("string", {arg});
        alignas(16) uint8_t block[16 + 4];
        std::memcpy(block + 4, &v, sizeof v);
        ASSERT_TRUE(direct(block + 4, 1)) << v.val;
        RValue got;
        std::memcpy(&got, block + 4, sizeof got);
        ASSERT_EQ(got.kind, uint32_t(KIND_STRING)) << v.val;
        EXPECT_EQ(got.flags, 0u) << v.val;
        EXPECT_EQ(std::string(RValue_StringText(got)), want) << v.val;
        Release(got);
    }
    // Anything but one real is the routine's.
    alignas(16) uint8_t block[32];
    RValue held = MakeString("x");
    std::memcpy(block, &held, sizeof held);
    EXPECT_FALSE(direct(block, 1));
    const RValue two[2] = {MakeReal(1), MakeReal(2)};
    std::memcpy(block, two, sizeof two);
    EXPECT_FALSE(direct(block, 2));
    Release(held);
    EXPECT_EQ(CallText("string", {MakeKind(KIND_UNDEFINED)}), "undefined");
    EXPECT_EQ(CallText("string", {MakeInt32(-12)}), "-12");
    EXPECT_EQ(CallText("string", {MakeInt64(1LL << 40)}), "1099511627776");
    EXPECT_EQ(CallText("string", {MakeBool(true)}), "1");
    EXPECT_EQ(CallText("string", {MakeString("as is")}), "as is");

    // Texts past the first buffer grow it.
    std::string longText(1000, 'x');
    EXPECT_EQ(CallText("string", {MakeString(longText.c_str())}), longText);
    RValue v = MakeString(longText.c_str());
    char* text = ValueToText(&v);
    EXPECT_EQ(std::string(text), longText);
    MM_FREE(text);
    Release(v);
}

TEST(MathNumber, Conversions)
{
    const std::pair<const char*, double> parsed[] = {
        {"12.5", 12.5}, {"-3", -3}, {"  7", 7}, {"1e3", 1000},
    };
    for (const auto& [text, want] : parsed) EXPECT_EQ(CallReal("real", {MakeString(text)}), want) << text;
    EXPECT_EQ(CallReal("real", {MakeReal(2.25)}), 2.25);
    EXPECT_EQ(CallReal("real", {MakeInt32(-4)}), -4.0);
    EXPECT_EQ(CallReal("real", {MakeBool(true)}), 1.0);

    RValue b = CallWith("bool", {MakeReal(0.6)});
    EXPECT_EQ(b.kind, uint32_t(KIND_BOOL));
    EXPECT_EQ(b.val, 1.0);
    b = CallWith("bool", {MakeReal(0.5)});
    EXPECT_EQ(b.kind, uint32_t(KIND_BOOL));
    EXPECT_EQ(b.val, 0.0);

    RValue i = CallWith("int64", {MakeReal(-2.9)});
    EXPECT_EQ(i.kind, uint32_t(KIND_INT64));
    EXPECT_EQ(i.v64, -2);
    i = CallWith("int64", {MakeString("123456789012")});
    EXPECT_EQ(i.kind, uint32_t(KIND_INT64));
    EXPECT_EQ(i.v64, 123456789012LL);

    RValue p = CallWith("ptr", {MakeString("ff")});
    EXPECT_EQ(p.kind, uint32_t(KIND_PTR));
    EXPECT_EQ(reinterpret_cast<intptr_t>(p.ptr), 0xff);
    p = CallWith("ptr", {MakeReal(4096.7)});
    EXPECT_EQ(reinterpret_cast<intptr_t>(p.ptr), 4096);
}

TEST(MathNumber, ConversionOfAnUnsetValueStops)
{
    ErrorCapture errors;
    const std::string report = errors.Run([] { CallVoid("real", {MakeKind(KIND_UNSET)}); });
    EXPECT_NE(report.find("unset"), std::string::npos) << report;
}

TEST(MathNumber, Epsilon)
{
    const double saved = g_MathEpsilon;
    const std::pair<double, double> cases[] = {
        // (argument, epsilon afterwards), each from 1e-10
        {0.001, 0.001}, {0, 1e-11}, {1, 1e-10}, {-0.5, 1e-10}, {kNaN, 1e-10}, {0.999, 0.999},
    };
    for (const auto& [argument, want] : cases) {
        g_MathEpsilon = 1e-10;
        RValue r = CallWith("math_set_epsilon", {MakeReal(argument)});
        EXPECT_EQ(r.kind, uint32_t(KIND_REAL));  // nothing written over the prepared 0
        EXPECT_EQ(r.val, 0.0);
        EXPECT_EQ(g_MathEpsilon, want) << argument;
        EXPECT_EQ(CallReal("math_get_epsilon", {}), want);
    }
    g_MathEpsilon = saved;
}

TEST(MathNumber, ShortFormsOfTheLoopBuiltInsAndWhereTheyLeaveTheCallToTheRoutine)
{
    EnsureMathAndMiscBuiltins();
    // (what they give for plain reals is checked against the routines in
    // RealFunctions; they must be installed for that to mean anything)
    for (const char* name : {"abs", "floor", "ceil", "sqr", "sign", "sqrt", "array_length_1d"}) {
        int id = -1;
        ASSERT_TRUE(Function_Find(name, &id)) << name;
        EXPECT_NE(the_functions[id].direct, nullptr) << name;
    }
    RValue held = MakeKind(KIND_ARRAY);
    held.pArray = Array_Create(&held);
    const RValue three = MakeReal(3);
    Array_SetElement(&held, &three, 2);  // one row of three
    const struct {
        const char* name;
        const char* what;
        RValue arg;
        bool shared;  // the call holds a reference of its own to the array
        bool answered;
        double want;
    } cases[] = {
        {"array_length_1d", "an array held elsewhere too", held, true, true, 3},
        {"array_length_1d", "a real", MakeReal(4), false, true, 0},
        {"array_length_1d", "undefined", MakeKind(KIND_UNDEFINED), false, true, 0},
        {"array_length_1d", "a string (the routine releases it)", MakeString("abc"), false, false, 0},
        {"array_length_1d", "an array's last reference (its release frees the elements)", held, false, false, 0},
        {"sqrt", "a negative number (the routine reports)", MakeReal(-1), false, false, 0},
        {"floor", "a string (the routine converts it)", MakeString("2.5"), false, false, 0},
    };
    for (const auto& c : cases) {
        int id = -1;
        ASSERT_TRUE(Function_Find(c.name, &id)) << c.name;
        RValue arg = c.arg;
        if (c.shared) ++arg.pArray->refCount;
        alignas(16) uint8_t block[20];
        std::memcpy(block + 4, &arg, sizeof arg);
        EXPECT_EQ(the_functions[id].direct(block + 4, 1), c.answered) << c.name << ": " << c.what;
        RValue out;
        std::memcpy(&out, block + 4, sizeof out);
        if (c.answered) {
            EXPECT_EQ(out.kind, uint32_t(KIND_REAL)) << c.what;
            EXPECT_EQ(out.val, c.want) << c.what;
        } else {
            EXPECT_EQ(std::memcmp(&out, &arg, sizeof out), 0) << c.what << ": the argument changed";
            if (out.kind != KIND_ARRAY && RValue_NeedsFree(out)) RValue_Free(&out);
        }
    }
    // The call's references were released: only `held`'s own is left.
    EXPECT_EQ(held.pArray->refCount, 1);
    RValue_Free(&held);
}

// The loop's number built-ins that run their routine without the call's
// record: for plain reals (edge values among them) each gives the routine's
// result bit for bit, a draw leaves the generator where the routine leaves
// it, and any other argument leaves the call to the routine.
TEST(MathNumber, RoutinesOnPlainRealsGiveTheCallsResults)
{
    EnsureMathAndMiscBuiltins();
    const struct {
        const char* name;
        std::vector<double> args;
    } cases[] = {
        {"round", {2.5}}, {"round", {-3.5}}, {"round", {kNaN}}, {"frac", {-7.25}},
        {"clamp", {5, 10, 0}}, {"clamp", {kNaN, 0, 1}}, {"lerp", {1, 3, 0.25}},
        {"min", {3, -0.0, 0.0}}, {"max", {1, kNaN}}, {"max", {2}}, {"min", {9, 8, 7, 6, 5, 4, 3, 2}},
        {"sin", {1e10}}, {"cos", {-0.0}}, {"dsin", {30}}, {"dcos", {90}},
        {"arctan2", {-0.0, -1}}, {"darctan2", {1, 1}}, {"degtorad", {180}}, {"radtodeg", {kInf}},
        {"point_distance", {0, 0, 3, 4}}, {"point_distance", {1, 1, 1, 1}},
        {"point_direction", {0, 0, 0, -5}}, {"point_direction", {0, 0, -1, 1}}, {"point_direction", {kNaN, 0, 1, 1}},
        {"lengthdir_x", {10, 90}}, {"lengthdir_y", {10, 45.5}},
        {"random", {10}}, {"random_range", {5, -5}}, {"irandom", {100}}, {"irandom_range", {-3, 3}},
        {"irandom", {1e30}},
    };
    for (const auto& c : cases) {
        int id = -1;
        ASSERT_TRUE(Function_Find(c.name, &id)) << c.name;
        const BuiltinDirect direct = the_functions[id].direct;
        ASSERT_NE(direct, nullptr) << c.name;
        std::vector<RValue> argv;
        for (double d : c.args) argv.push_back(MakeReal(d));
        Random_SetSeed(4242);
        RValue want = MakeReal(0);
        RoutineOf(c.name)(want, nullptr, nullptr, static_cast<int>(argv.size()), argv.data());
        const double nextAfterRoutine = Random_NextReal(1.0);
        // (laid out as on the VM stack, off 8-byte alignment)
        alignas(16) uint8_t block[16 * 8 + 4];
        uint8_t* const at = block + 4;
        for (size_t i = 0; i < argv.size(); ++i) std::memcpy(at + 16 * i, &argv[i], 16);
        Random_SetSeed(4242);
        ASSERT_TRUE(direct(at, static_cast<int>(argv.size()))) << c.name;
        EXPECT_EQ(Random_NextReal(1.0), nextAfterRoutine) << c.name;
        RValue got;
        std::memcpy(&got, at + 16 * (argv.size() - 1), 16);
        EXPECT_EQ(got.kind, want.kind) << c.name;
        EXPECT_EQ(std::memcmp(&got.val, &want.val, 8), 0) << c.name << ": " << got.val << " against " << want.val;
    }
    // A string or undefined among the arguments: the routine's call.
    for (const RValue odd : {MakeString("3"), MakeKind(KIND_UNDEFINED)}) {
        int id = -1;
        ASSERT_TRUE(Function_Find("point_distance", &id));
        alignas(16) uint8_t block[16 * 4 + 4];
        uint8_t* const at = block + 4;
        const RValue args[4] = {MakeReal(0), MakeReal(0), odd, MakeReal(4)};
        std::memcpy(at, args, sizeof args);
        EXPECT_FALSE(the_functions[id].direct(at, 4));
        EXPECT_EQ(std::memcmp(at, args, sizeof args), 0);
        RValue v = odd;
        Release(v);
    }
}
