// The conversion instruction: the typed table, both int-to-variable
// handlers, text forms, errors and the script forms.
#include <cmath>
#include <limits>
#include <string>

#include "vm_test_util.h"
#include "support/values.h"

using vm_test::Real;
using vm_test::Release;
using vm_test::Text;
using vm_test::Undefined;
using vm_test::VMTest;

namespace {

using test_support::Str;

// Runs short assembly programs built around conversions and checks the kind and value of the
// returned RValue, or the error text where a conversion must fail. Programs that start from a
// variable's value go through WithArg, which loads a fresh game with one code entry and passes the
// value as arg.0; the others push typed literals or an unset variable through RunAsm. The
// inherited collector flag has to be on while an unset variable is tested, or the program would
// not get as far as the conversion.
class VMConvTest : public VMTest {
public:
    // Runs the code with one argument value (released afterwards).
    RValue WithArg(const std::string& code, RValue arg) {
        datafile::GameDataWriter w;
        const int index = w.addCode("vmtest", code);
        LoadGame(w);
        RValue r = Run(index, nullptr, nullptr, 1, &arg);
        // The argument is gone before the result is looked at, so a returned string has to hold
        // its own reference.
        Release(arg);
        return r;
    }
};


TEST_F(VMConvTest, TypedConversions) {
    // NaN must convert to true although 0.5 gives false. A plain "greater than 0.5" test would
    // fail that row, because ordered comparisons with NaN are false.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Reals lose their fraction toward zero (-2.7 gives -2), and 3e10, which does not fit 32 bits,
    // must give the lowest int rather than the highest.
    struct Case {
        const char* conv;  // conversion steps after "push.v arg.0"
        RValue arg;
        uint32_t kind;
        // Not read for KIND_STRING rows, which compare text instead. The int64 row fits here
        // because a double holds 9000000000 exactly.
        double value;
        const char* text;
    } cases[] = {
        {"conv.v.i\nconv.i.v", Real(2.7), KIND_REAL, 2, nullptr},
        {"conv.v.i\nconv.i.v", Real(-2.7), KIND_REAL, -2, nullptr},
        {"conv.v.i\nconv.i.v", Real(3e10), KIND_REAL, -2147483648.0, nullptr},
        {"conv.v.b\nconv.b.v", Real(0.5), KIND_BOOL, 0, nullptr},
        {"conv.v.b\nconv.b.v", Real(0.50001), KIND_BOOL, 1, nullptr},
        {"conv.v.b\nconv.b.v", Real(nan), KIND_BOOL, 1, nullptr},
        {"conv.v.d\nconv.d.v", Undefined(), KIND_REAL, 0, nullptr},
        {"conv.v.s\nconv.s.v", Undefined(), KIND_STRING, 0, "false"},
        {"conv.v.s\nconv.s.v", Real(0.1), KIND_STRING, 0, "0.1"},
        {"conv.v.s\nconv.s.v", Real(123456789), KIND_STRING, 0, "1.23457e+08"},
        {"conv.v.i\nconv.i.s\nconv.s.v", Real(-7), KIND_STRING, 0, "-7"},
        {"conv.v.l\nconv.l.s\nconv.s.v", Real(-7), KIND_STRING, 0, "-7"},
        {"conv.v.i\nconv.i.v", Str("12abc"), KIND_REAL, 12, nullptr},
        {"conv.v.i\nconv.i.v", Str("abc"), KIND_REAL, 0, nullptr},
        {"conv.v.d\nconv.d.v", Str(" 3.5e1x"), KIND_REAL, 35, nullptr},
        {"conv.v.b\nconv.b.v", Str("true"), KIND_BOOL, 1, nullptr},
        {"conv.v.b\nconv.b.v", Str("TRUE"), KIND_BOOL, 0, nullptr},
        {"conv.v.b\nconv.b.v", Str("1"), KIND_BOOL, 0, nullptr},
        {"conv.v.l\nconv.l.v", Str("9000000000"), KIND_INT64, 9000000000.0, nullptr},
        {"conv.v.f\nconv.f.v", Real(0.1), KIND_REAL, static_cast<double>(0.1f), nullptr},
        {"conv.v.s\nconv.s.v", Str("same"), KIND_STRING, 0, "same"},
        {"conv.v.b\nconv.b.s\nconv.s.v", Real(1), KIND_STRING, 0, "true"},
    };
    for (Case& c : cases) {
        // A row's steps must leave a variable on the stack for ret.v, which is why they end in a
        // conversion to v.
        const std::string code = std::string("push.v arg.0\n") + c.conv + "\nret.v";
        RValue r = WithArg(code, c.arg);
        EXPECT_FALSE(g_ErrorOccurred) << code << LastError();
        EXPECT_EQ(RValue_Kind(r), c.kind) << code;
        if (c.kind == KIND_STRING) {
            EXPECT_EQ(Text(r), c.text) << code;
            // A count of 1 shows that neither the stack nor the released argument still holds the
            // string.
            EXPECT_EQ(r.pRefString->refCount, 1) << code;
        } else if (c.kind == KIND_INT64) {
            EXPECT_EQ(r.v64, c.value) << code;
        } else {
            EXPECT_EQ(r.val, c.value) << code;
        }
        Release(r);
    }
}

// Starts from typed literals instead of a variable. 4294967297 is 2^32 + 1, so narrowing it to 32
// bits keeps the low word, 1.
TEST_F(VMConvTest, RawEntries) {
    struct Case {
        const char* code;
        double value;
    } cases[] = {
        {"push.i -3\nconv.i.b\nconv.b.v\nret.v", 0},
        {"push.i 7\nconv.i.v\nret.v", 7},         // the prepared handler
        {"push.i 7\nconv.i.v form 4\nret.v", 7},  // the general one
        {"push.l 4294967297\nconv.l.i\nconv.i.v\nret.v", 1},
        {"push.b true\nconv.b.d\nconv.d.v\nret.v", 1},
        {"push.d 2.9\nconv.d.l\nconv.l.d\nconv.d.v\nret.v", 2},
        {"push.s \"42\"\nconv.s.d\nconv.d.v\nret.v", 42},
    };
    for (const Case& c : cases) {
        RValue r = RunAsm(c.code);
        EXPECT_FALSE(g_ErrorOccurred) << c.code << LastError();
        // Passes for a bool or a real and fails for other kinds; both of these keep their number
        // in val, which the next check reads.
        EXPECT_EQ(RValue_Kind(r), RValue_Kind(r) == KIND_BOOL ? KIND_BOOL : KIND_REAL) << c.code;
        EXPECT_EQ(r.val, c.value) << c.code;
    }
}

TEST_F(VMConvTest, Errors) {
    collector = true;  // lets an unset value reach the conversion
    RValue r = RunAsm("push.i 5\nconv.i.v\npush.v unset.x\nconv.v.i\nexit.i");
    EXPECT_TRUE(ErrorHas("DoConv :1: Could not find variable")) << LastError();
    collector = false;
    RValue array = Undefined();
    RValue one = Real(1);
    // Storing at index 0 turns the undefined value into an array; WithArg later releases it.
    RValue_SetIndexed(&array, &one, 0);
    WithArg("push.v arg.0\nconv.v.d\nexit.i", array);
    EXPECT_TRUE(ErrorHas("DoConv :1: illegal array use")) << LastError();
    // These last two programs ask for type pairs that have no conversion, v to v and int to u, and
    // expect the general error.
    RunAsm("push.i 1\nconv.i.v\nconv.v.v\nexit.i");
    EXPECT_TRUE(ErrorHas("DoConv :: Execution Error")) << LastError();
    RunAsm("push.i 1\nconv.i.u\nexit.i");
    EXPECT_TRUE(ErrorHas("DoConv :: Execution Error")) << LastError();
    (void)r;
}

// The form operand changes the result: 0.5 is true under form 1 but false in TypedConversions, and
// a string converted to v under form 2 becomes the real 42 instead of staying a string.
TEST_F(VMConvTest, ScriptForms) {
    RValue r = RunAsm("push.s \"\"\nconv.s.b form 1\nconv.b.v\nret.v");
    EXPECT_EQ(RValue_Kind(r), KIND_BOOL);
    EXPECT_EQ(r.val, 0);
    r = RunAsm("push.s \"42\"\nconv.s.v form 2\nret.v");
    EXPECT_EQ(RValue_Kind(r), KIND_REAL);
    EXPECT_EQ(r.val, 42);
    r = RunAsm("push.d 0.5\nconv.d.b form 1\nconv.b.v\nret.v");
    EXPECT_EQ(r.val, 1);
    collector = true;
    RunAsm("push.v unset.x\nconv.v.b form 1\nexit.i");
    EXPECT_TRUE(ErrorHas("could not find lhs variable on conv")) << LastError();
}

}  // namespace
