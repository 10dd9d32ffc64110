// Operators: every class pair through variables, the raw typed entries and
// their result widths, division by zero, strings, shifts, unary operators
// and the script forms.
#include <cmath>
#include <limits>
#include <string>

#include "value/string_positions.h"
#include "vm_test_util.h"
#include "support/values.h"

using vm_test::Real;
using vm_test::Release;
using vm_test::Text;
using vm_test::Undefined;
using vm_test::VMTest;

namespace {

using test_support::Bool;
using test_support::Str;

// Starts from an undefined value so that the remaining fields are set, then gives it the kind and
// the payload. KIND_INT32 keeps its number in v32, not in val, which is why Check reads a
// different field for each kind.
RValue I32(int32_t n) {
    RValue v = Undefined();
    v.kind = KIND_INT32;
    v.v32 = n;
    return v;
}
RValue I64(int64_t n) {
    RValue v = Undefined();
    v.kind = KIND_INT64;
    v.v64 = n;
    return v;
}

// Adds to the common fixture a way to run one operator on two variables. The free helpers below
// take a pointer to it, because loading and running go through the fixture.
class VMArithTest : public VMTest {
public:
    // Runs "push.v arg.0, push.v arg.1, <op>.v.v, ret.v" with the two values.
    RValue Binary(const std::string& op, RValue left, RValue right) {
        // Each call builds and loads a game of its own, so no case depends on the one before it.
        datafile::GameDataWriter w;
        const int code = w.addCode("vmtest", "push.v arg.0\npush.v arg.1\n" + op + "\nret.v");
        LoadGame(w);
        RValue args[2] = {left, right};
        RValue r = Run(code, nullptr, nullptr, 2, args);
        // The operands are released here, so a caller hands its values over and must not use or
        // release them again. It also means that a string result is looked at when the operands'
        // references are already gone.
        Release(args[0]);
        Release(args[1]);
        return r;
    }
};

// One row of an operator table. Which of real, integer and text is compared depends on kind; the
// others are filled with 0 or null and not looked at. For an error row, text is a part of the
// message that the run has to leave.
struct Case {
    const char* op;
    RValue left, right;
    uint32_t kind;     // of the result
    double real;       // real results
    int64_t integer;   // int32 and int64 results
    const char* text;  // string results, or the error
};

// Runs one row and compares kind and payload. The callers pass the row's index in its table as
// line, so the number in a failure message counts rows from 0. The row's operands are used up by
// the run, so a row can be checked only once.
void Check(VMArithTest* t, const Case& c, int line) {
    RValue r = t->Binary(c.op, c.left, c.right);
    const std::string where = std::string(c.op) + " case at line " + std::to_string(line);
    // The same value as ERR, which is defined further down. If one changes the other must too, or
    // error rows would be compared as ordinary results.
    if (c.kind == 0xFFFF) {
        EXPECT_TRUE(t->ErrorHas(c.text)) << where << "\n" << t->LastError();
        return;
    }
    EXPECT_FALSE(g_ErrorOccurred) << where << "\n" << t->LastError();
    EXPECT_EQ(RValue_Kind(r), c.kind) << where;
    if (c.kind == KIND_REAL || c.kind == KIND_BOOL) {
        // NaN is unequal to itself, so an expected NaN needs its own test; EXPECT_EQ would fail
        // even on the right result.
        if (std::isnan(c.real)) {
            EXPECT_TRUE(std::isnan(r.val)) << where;
        } else {
            EXPECT_EQ(r.val, c.real) << where;
        }
    } else if (c.kind == KIND_INT32) {
        EXPECT_EQ(r.v32, c.integer) << where;
    } else if (c.kind == KIND_INT64) {
        EXPECT_EQ(r.v64, c.integer) << where;
    } else if (c.kind == KIND_STRING) {
        EXPECT_EQ(Text(r), c.text) << where;
        // Binary has released both operands by now, so the result must be the only holder of its
        // text. A higher count would mean that the operator or the return kept a reference.
        EXPECT_EQ(r.pRefString->refCount, 1) << where;
    }
    Release(r);
}

// Stands in the kind column for a run that must fail. It is compared with the expected kind only,
// not with the kind of a result.
constexpr uint32_t ERR = 0xFFFF;
// Expands to a plain brace list, so the arguments have to follow the field order of Case, and all
// seven are written out.
#define CASE(op, l, r, kind, real, integer, text) {op, l, r, kind, real, integer, text}

TEST_F(VMArithTest, AddSubMulDivByClassPair) {
    const double inf = std::numeric_limits<double>::infinity();
    // The wider class decides the result: int32 with int64 gives int64, and a real on either side
    // gives a real. Two int32 stay 32 bits wide and wrap: 65536 * 65536 is 2^32, which leaves 0,
    // while with an int64 on one side it is 4294967296. Integer division truncates toward zero, so
    // -7 / 2 is -3. Division by a real 0 gives infinity, whereas an integer 0 is an error. The
    // lowest int32 divided by -1 must wrap to itself, since the plain C++ division would overflow.
    const Case cases[] = {
        CASE("add.v.v", I32(2147483647), I32(1), KIND_INT32, 0, -2147483648LL, nullptr),
        CASE("add.v.v", I32(1), I64(1), KIND_INT64, 0, 2, nullptr),
        CASE("add.v.v", I32(1), Real(0.5), KIND_REAL, 1.5, 0, nullptr),
        CASE("add.v.v", I64(1), Real(0.5), KIND_REAL, 1.5, 0, nullptr),
        CASE("add.v.v", Real(2), Bool(1), KIND_REAL, 3, 0, nullptr),
        CASE("sub.v.v", I64(5), I32(7), KIND_INT64, 0, -2, nullptr),
        CASE("sub.v.v", Real(5), I64(7), KIND_REAL, -2, 0, nullptr),
        CASE("mul.v.v", I32(65536), I32(65536), KIND_INT32, 0, 0, nullptr),
        CASE("mul.v.v", I64(65536), I32(65536), KIND_INT64, 0, 4294967296LL, nullptr),
        CASE("mul.v.v", I64(3), Real(0.5), KIND_REAL, 1.5, 0, nullptr),
        CASE("div.v.v", I32(7), I32(2), KIND_INT32, 0, 3, nullptr),
        CASE("div.v.v", I32(-7), I32(2), KIND_INT32, 0, -3, nullptr),
        CASE("div.v.v", Real(7), I32(2), KIND_REAL, 3.5, 0, nullptr),
        CASE("div.v.v", I64(9), I32(2), KIND_INT64, 0, 4, nullptr),
        CASE("div.v.v", Real(1), Real(0), KIND_REAL, inf, 0, nullptr),
        CASE("div.v.v", I32(-2147483647 - 1), I32(-1), KIND_INT32, 0, -2147483648LL, nullptr),
        CASE("div.v.v", I32(1), I32(0), ERR, 0, 0, "DoDiv :: Divide by zero"),
        CASE("div.v.v", I64(1), I32(0), ERR, 0, 0, "DoDiv :: Divide by zero"),
    };
    for (size_t i = 0; i < std::size(cases); ++i) Check(this, cases[i], static_cast<int>(i));
}

TEST_F(VMArithTest, RemAndMod) {
    // rem is the whole quotient and mod the remainder. For rem the operands are truncated before
    // the division: 7.9 by 2.5 becomes 7 / 2, which is 3, and a divisor of 0.5 becomes 0 and
    // fails. mod keeps the fractions of reals, so 5.5 by 2 leaves 1.5, and takes the sign of the
    // left side, so -7 by 3 leaves -1. A real divisor as small as 1e-11 counts as zero for mod.
    const Case cases[] = {
        CASE("rem.v.v", Real(7.9), Real(2.5), KIND_REAL, 3, 0, nullptr),
        CASE("rem.v.v", Real(7.9), I32(2), KIND_REAL, 3, 0, nullptr),
        CASE("rem.v.v", Real(7.9), I64(2), KIND_INT64, 0, 3, nullptr),
        CASE("rem.v.v", I32(7), Real(2.9), KIND_REAL, 3, 0, nullptr),
        CASE("rem.v.v", I32(-7), I32(2), KIND_INT32, 0, -3, nullptr),
        CASE("rem.v.v", I64(7), I32(2), KIND_INT64, 0, 3, nullptr),
        CASE("rem.v.v", Real(1), Real(0.5), ERR, 0, 0, "DoRem :: Divide by zero"),
        CASE("rem.v.v", I32(1), I32(0), ERR, 0, 0, "DoRem :: Divide by zero"),
        CASE("mod.v.v", I32(-7), I32(3), KIND_INT32, 0, -1, nullptr),
        CASE("mod.v.v", I64(7), I32(3), KIND_INT64, 0, 1, nullptr),
        CASE("mod.v.v", Real(5.5), Real(2), KIND_REAL, 1.5, 0, nullptr),
        CASE("mod.v.v", I32(7), Real(2.5), KIND_REAL, 2, 0, nullptr),
        CASE("mod.v.v", I32(-2147483647 - 1), I32(-1), KIND_INT32, 0, 0, nullptr),
        CASE("mod.v.v", Real(1), Real(1e-11), ERR, 0, 0, "DoMod :: Divide by zero"),
        CASE("mod.v.v", I32(1), I32(0), ERR, 0, 0, "DoMod :: Divide by zero"),
    };
    for (size_t i = 0; i < std::size(cases); ++i) Check(this, cases[i], static_cast<int>(i));
}

// `div` of a real taken by the prepared records (a real by an int constant,
// a real by a real variable) answers what the general handler does: both
// sides truncated to 64-bit ints, a divisor truncating to 0 an error.
TEST_F(VMArithTest, IntegerDivisionOfRealsByConstantsAndVariables) {
    const double nan = std::nan("");
    struct ByConstant {
        double left;
        int divisor;
        double quotient;
    };
    // The rows lie at the edges of the conversion to 64 bits. 1e300 is clamped to INT64_MAX before
    // it is halved, and NaN on the left counts as 0. -1e19 is clamped to INT64_MIN, whose quotient
    // by -1 does not fit and stays INT64_MIN. -0.5 truncates to 0 before the division.
    const ByConstant byConstant[] = {
        {7.9, 2, 3},
        {-7.9, 2, -3},
        {-0.5, 3, 0},
        {1e18, 7, static_cast<double>(142857142857142857LL)},
        {1e300, 2, static_cast<double>(INT64_MAX / 2)},
        {nan, 2, 0},
        {9, -1, -9},
        {-1e19, -1, static_cast<double>(INT64_MIN)},
        {30001, 30000, 1},
    };
    for (const ByConstant& c : byConstant) {
        datafile::GameDataWriter w;
        // The first type letter after the operator belongs to the right operand on top of the
        // stack, the second to the left one below it. So rem.i.v is a variable divided by a raw
        // int.
        const int code =
            w.addCode("vmtest", "push.v arg.0\npushi.e " + std::to_string(c.divisor) + "\nrem.i.v\nret.v");
        LoadGame(w);
        RValue args[1] = {Real(c.left)};
        RValue r = Run(code, nullptr, nullptr, 1, args);
        const std::string where = std::to_string(c.left) + " div " + std::to_string(c.divisor);
        EXPECT_FALSE(g_ErrorOccurred) << where << "\n" << LastError();
        ASSERT_EQ(RValue_Kind(r), KIND_REAL) << where;
        EXPECT_EQ(r.val, c.quotient) << where;
        // 0.0 and -0.0 compare equal, so the check above would let a negative zero through. The
        // quotient of two ints has no signed zero, and -0.5 div 3 must not show one.
        EXPECT_FALSE(std::signbit(r.val) && c.quotient == 0) << where;
        Release(r);
    }
    {
        // A constant 0 is run on its own, because this run has to end in the error and not in a
        // quotient.
        datafile::GameDataWriter w;
        const int code = w.addCode("vmtest", "push.v arg.0\npushi.e 0\nrem.i.v\nret.v");
        LoadGame(w);
        RValue args[1] = {Real(5)};
        RValue r = Run(code, nullptr, nullptr, 1, args);
        Release(r);
        EXPECT_TRUE(ErrorHas("DoRem :: Divide by zero")) << LastError();
    }
    // The divisor is truncated before it is tested for zero: -2.5 becomes -2 and 7 / -2 gives -3,
    // while -0.9 becomes 0 and fails. NaN also converts to 0, so as a divisor it is an error
    // although as the left side it was accepted.
    const Case byVariable[] = {
        CASE("rem.v.v", Real(7.9), Real(-2.5), KIND_REAL, -3, 0, nullptr),
        CASE("rem.v.v", Real(-7), Real(1), KIND_REAL, -7, 0, nullptr),
        CASE("rem.v.v", Real(5), Real(-0.9), ERR, 0, 0, "DoRem :: Divide by zero"),
        CASE("rem.v.v", Real(5), Real(nan), ERR, 0, 0, "DoRem :: Divide by zero"),
    };
    for (size_t i = 0; i < std::size(byVariable); ++i) Check(this, byVariable[i], static_cast<int>(i));
}

TEST_F(VMArithTest, BitwiseAndShifts) {
    // Reals are truncated to integers first, so 12.7 | 1 is 12 | 1, which is 13, returned as a
    // real. The shift count is masked to the width of the operation: 33 acts as 1 on 32 bits and
    // 65 acts as 1 on 64 bits. An int64 count widens the whole shift, so 1 shifted by 33 then
    // gives 8589934592. The unsigned right shift fills with zeros: -8 is 0xFFFFFFF8, and one step
    // gives 0x7FFFFFFC, or 2147483644.
    const Case cases[] = {
        CASE("and.v.v", I32(12), I32(10), KIND_INT32, 0, 8, nullptr),
        CASE("or.v.v", Real(12.7), I32(1), KIND_REAL, 13, 0, nullptr),
        CASE("xor.v.v", I64(6), I32(3), KIND_INT64, 0, 5, nullptr),
        CASE("and.v.v", Real(-1.5), Real(6.9), KIND_REAL, 6, 0, nullptr),
        CASE("shl.v.v", I32(1), I32(33), KIND_INT32, 0, 2, nullptr),
        CASE("shl.v.v", I32(1), Real(31), KIND_REAL, -2147483648.0, 0, nullptr),
        CASE("shl.v.v", I32(1), I64(33), KIND_INT64, 0, 8589934592LL, nullptr),
        CASE("shl.v.v", I64(1), I32(65), KIND_INT64, 0, 2, nullptr),
        CASE("shr.v.v", I32(-8), I32(1), KIND_INT32, 0, -4, nullptr),
        CASE("shr.v.v unsigned", I32(-8), I32(1), KIND_INT32, 0, 2147483644, nullptr),
        CASE("shr.v.v unsigned", I64(-8), I32(1), KIND_INT64, 0, 0x7FFFFFFFFFFFFFFCLL, nullptr),
        CASE("shr.v.v", Real(-8), Real(2), KIND_REAL, -2, 0, nullptr),
    };
    for (size_t i = 0; i < std::size(cases); ++i) Check(this, cases[i], static_cast<int>(i));
}

TEST_F(VMArithTest, Strings) {
    // Only a number on the left repeats a string on the right; the other order is an error. A
    // count of 0 or less gives the empty string, and a count of 2e9 for a two-character text is
    // refused. A string and a number are not added in this form, unlike in the script forms below.
    const Case cases[] = {
        CASE("add.v.v", Str("ab"), Str("cd"), KIND_STRING, 0, 0, "abcd"),
        CASE("add.v.v", Str("ab"), Real(1), ERR, 0, 0, "DoAdd :: Execution Error"),
        CASE("mul.v.v", Real(3), Str("ab"), KIND_STRING, 0, 0, "ababab"),
        CASE("mul.v.v", I32(2), Str("xy"), KIND_STRING, 0, 0, "xyxy"),
        CASE("mul.v.v", Real(0), Str("ab"), KIND_STRING, 0, 0, ""),
        CASE("mul.v.v", Real(-2), Str("ab"), KIND_STRING, 0, 0, ""),
        CASE("mul.v.v", Str("ab"), Real(3), ERR, 0, 0, "DoMul :: Execution Error"),
        CASE("mul.v.v", Real(2e9), Str("ab"), ERR, 0, 0, "DoMul :: Execution Error"),
        CASE("sub.v.v", Str("ab"), Real(1), ERR, 0, 0, "DoSub :: Execution Engine - Cannot operate on string type"),
        CASE("div.v.v", Real(1), Str("ab"), ERR, 0, 0, "DoDiv :1: Execution Engine - Cannot operate on string type"),
        CASE("and.v.v", Str("ab"), I32(1), ERR, 0, 0, "DoAnd :2: Execution Engine - Cannot operate on string type"),
    };
    for (size_t i = 0; i < std::size(cases); ++i) Check(this, cases[i], static_cast<int>(i));
    // The same operators on raw string entries. Their result is a raw entry too, so it has to be
    // converted to a variable before ret.v can return it.
    RValue r = RunAsm("push.s \"ab\"\npush.s \"cd\"\nadd.s.s\nconv.s.v\nret.v");
    EXPECT_EQ(Text(r), "abcd");
    Release(r);
    // The count is pushed first and is therefore the left operand, which mul.s.i names last.
    r = RunAsm("push.i 3\npush.s \"ab\"\nmul.s.i\nconv.s.v\nret.v");
    EXPECT_EQ(Text(r), "ababab");
    Release(r);
    RunAsm("push.i 3\npush.s \"ab\"\nsub.s.i\nexit.i");
    EXPECT_TRUE(ErrorHas("DoSub :: Execution Engine - Cannot operate on string type")) << LastError();
}

// Two strings joined from each pair of entry forms (a string variable entry
// or a raw string entry on either side): the text, the operands' references
// given back, and the result knowing its characters are ASCII exactly when
// both sides are (a side not yet known is looked at).
TEST_F(VMArithTest, JoinsOfStringsByEntryForm) {
    // characters counts code points, not bytes: the two bytes c3 a9 are one character, so joined
    // with "a" they make three bytes but 2 characters.
    struct Join {
        const char* code;
        const char* text;
        int32_t characters;
        bool ascii;
    };
    // The expected text of one row is written as two adjacent literals because "a" is a hex digit
    // and would otherwise be read as part of the escape before it.
    const Join joins[] = {
        {"push.s \"ab\"\nconv.s.v\npush.s \"cd\"\nconv.s.v\nadd.v.v\nret.v", "abcd", 4, true},
        {"push.s \"ab\"\npush.s \"cd\"\nconv.s.v\nadd.v.s\nret.v", "abcd", 4, true},
        {"push.s \"ab\"\nconv.s.v\npush.s \"cd\"\nadd.s.v\nret.v", "abcd", 4, true},
        {"push.s \"ab\"\npush.s \"cd\"\nadd.s.s\nconv.s.v\nret.v", "abcd", 4, true},
        {"push.s \"\xc3\xa9\"\nconv.s.v\npush.s \"a\"\nconv.s.v\nadd.v.v\nret.v", "\xc3\xa9" "a", 2, false},
        {"push.s \"a\"\npush.s \"\xc3\xa9\"\nconv.s.v\nadd.v.s\nret.v", "a\xc3\xa9", 2, false},
        {"push.s \"\"\nconv.s.v\npush.s \"x\"\nadd.s.v\nret.v", "x", 1, true},
    };
    for (const Join& j : joins) {
        RValue r = RunAsm(j.code);
        EXPECT_FALSE(g_ErrorOccurred) << j.code << LastError();
        ASSERT_EQ(RValue_Kind(r), static_cast<uint32_t>(KIND_STRING)) << j.code;
        EXPECT_EQ(Text(r), j.text) << j.code;
        EXPECT_EQ(r.pRefString->refCount, 1) << j.code;
        // Asked before the characters are counted, so that the answer can only come from what the
        // join recorded and owes nothing to the count that follows.
        EXPECT_EQ(StringPositions_KnownAscii(r.pRefString), j.ascii) << j.code;
        EXPECT_EQ(StringPositions_Count(r.pRefString), j.characters) << j.code;
        Release(r);
    }
    // The operands' texts, held by the caller, lose no reference and keep
    // none. (The left one held twice: a left text held once besides its entry
    // may be appended to in place, which is the general add's.)
    RValue left = Str("ab"), right = Str("cd");
    ++left.pRefString->refCount;
    // The array holds plain copies of the two values that point at the same texts, so the counts
    // can be watched through left and right.
    RValue args[2] = {left, right};
    datafile::GameDataWriter w;
    const int code = w.addCode("vmtest", "push.v arg.0\npush.v arg.1\nadd.v.v\nret.v");
    LoadGame(w);
    const int32_t before[2] = {left.pRefString->refCount, right.pRefString->refCount};
    RValue r = Run(code, nullptr, nullptr, 2, args);
    EXPECT_EQ(Text(r), "abcd");
    EXPECT_EQ(left.pRefString->refCount, before[0]);
    EXPECT_EQ(right.pRefString->refCount, before[1]);
    Release(r);
    // Takes back the extra reference added by hand, so that the release below drops the last one
    // and the text is freed.
    --left.pRefString->refCount;
    Release(left);
    Release(right);
}

TEST_F(VMArithTest, OperandErrors) {
    RValue array = Undefined();
    RValue one = Real(1);
    // Writing element 0 turns the undefined value into an array.
    RValue_SetIndexed(&array, &one, 0);
    RValue pointer = Undefined();
    pointer.kind = KIND_PTR;
    // Points at a local of this test and owns nothing; it only has to outlive the run.
    pointer.ptr = &one;
    // In the messages that carry a number, 1 stands for the right operand and 2 for the left: Real
    // + undefined reports :1:, undefined + Real reports :2:. The order of the operands in a row
    // therefore decides the expected text.
    const Case cases[] = {
        CASE("add.v.v", Real(1), Undefined(), ERR, 0, 0, "DoAdd :1: undefined value"),
        CASE("add.v.v", Undefined(), Real(1), ERR, 0, 0, "DoAdd :2: undefined value"),
        CASE("sub.v.v", array, Real(1), ERR, 0, 0, "DoSub :2: illegal array use"),
        CASE("shl.v.v", Real(1), pointer, ERR, 0, 0, "DoShl :: illegal pointer use"),
        CASE("mul.v.v", Real(1), Undefined(), ERR, 0, 0, "undefined value"),
        CASE("xor.v.v", Bool(1), Undefined(), ERR, 0, 0, "DoXor :1: undefined value"),
    };
    // Each case's values are handed over to the run (the array with them).
    for (size_t i = 0; i < std::size(cases); ++i) Check(this, cases[i], static_cast<int>(i));
}

TEST_F(VMArithTest, RawEntriesAndResultWidths) {
    // Each program pushes typed entries, applies one operator and converts the result, so kind is
    // what the conversion makes of the result's width. conv.i.v turns an int into a real, while
    // conv.l.v keeps an int64 and conv.b.v a bool.
    struct Raw {
        const char* code;
        uint32_t kind;
        double value;
    } cases[] = {
        {"push.i 7\npush.i 2\ndiv.i.i\nconv.i.v\nret.v", KIND_REAL, 3},
        {"push.i 2147483647\npush.i 1\nadd.i.i\nconv.i.v\nret.v", KIND_REAL, -2147483648.0},
        {"push.i 1\npush.l 1\nadd.l.i\nconv.l.v\nret.v", KIND_INT64, 2},
        {"push.i 1\npush.d 0.5\nadd.d.i\nconv.d.v\nret.v", KIND_REAL, 1.5},
        {"push.d 7\npush.i 2\ndiv.i.d\nconv.d.v\nret.v", KIND_REAL, 3.5},
        {"push.b true\npush.b false\nand.b.b\nconv.b.v\nret.v", KIND_BOOL, 0},
        {"push.b true\npush.b true\nxor.b.b\nconv.b.v\nret.v", KIND_BOOL, 0},
        {"push.b true\npush.b false\nor.b.b\nconv.b.v\nret.v", KIND_BOOL, 1},
        {"push.b true\npush.d 3.5\nand.d.b\nconv.d.v\nret.v", KIND_REAL, 1},
        {"push.i 5\nconv.i.v\npush.i 2\nadd.i.v\nret.v", KIND_REAL, 7},
        {"push.i 6\npush.i 4\nconv.i.v\nsub.v.i\nret.v", KIND_REAL, 2},
    };
    for (const Raw& c : cases) {
        RValue r = RunAsm(c.code);
        EXPECT_FALSE(g_ErrorOccurred) << c.code << LastError();
        EXPECT_EQ(RValue_Kind(r), c.kind) << c.code;
        if (c.kind == KIND_INT64) {
            // The expected value is a double even for int64 results. The comparison is exact
            // because the numbers used here are small.
            EXPECT_EQ(r.v64, c.value) << c.code;
        } else {
            EXPECT_EQ(r.val, c.value) << c.code;
        }
    }
    RunAsm("push.i 1\npush.i 0\ndiv.i.i\nexit.i");
    EXPECT_TRUE(ErrorHas("DoDiv :: Divide by zero"));
    // Type pairs that an operator has no rule for are refused even though both sides are numbers:
    // here a bool added to an int, then a bool xor a double, then an int subtracted from an entry
    // read as a bool.
    RunAsm("push.i 1\npush.b true\nadd.b.i\nexit.i");
    EXPECT_TRUE(ErrorHas("DoAdd :: Execution Error")) << LastError();
    RunAsm("push.d 1\npush.b true\nxor.b.d\nexit.i");
    EXPECT_TRUE(ErrorHas("DoXor :: Execution Error")) << LastError();
    RunAsm("push.d 1\npush.d 2\nsub.d.d\npush.i 1\nsub.i.b\nexit.i");
    // This message has no space before the colons, unlike the others, and the expected text has to
    // match it exactly.
    EXPECT_TRUE(ErrorHas("DoSub:: Execution Error")) << LastError();
}

TEST_F(VMArithTest, UnaryOperators) {
    // neg changes the sign and keeps the type, except that a bool comes out as an int, which is
    // why that row converts with conv.i.v. not is bitwise for numbers: 2.5 truncates to 2, and ~2
    // is -3. not.b is the logical form, so 5 counts as true and gives 0.
    struct Raw {
        const char* code;
        uint32_t kind;
        double value;
    } cases[] = {
        {"push.d 2.5\nneg.d\nconv.d.v\nret.v", KIND_REAL, -2.5},
        {"push.d 2.5\nnot.d\nconv.d.v\nret.v", KIND_REAL, -3},
        {"push.i 5\nneg.i\nconv.i.v\nret.v", KIND_REAL, -5},
        {"push.i 5\nnot.i\nconv.i.v\nret.v", KIND_REAL, -6},
        {"push.l 5\nneg.l\nconv.l.v\nret.v", KIND_INT64, -5},
        {"push.b true\nneg.b\nconv.i.v\nret.v", KIND_REAL, -1},
        {"push.i 5\nnot.b\nconv.b.v\nret.v", KIND_BOOL, 0},
        {"push.i 0\nnot.b\nconv.b.v\nret.v", KIND_BOOL, 1},
        {"push.f 1.5\nneg.f\nconv.f.v\nret.v", KIND_REAL, -1.5},
    };
    for (const Raw& c : cases) {
        RValue r = RunAsm(c.code);
        EXPECT_FALSE(g_ErrorOccurred) << c.code << LastError();
        EXPECT_EQ(RValue_Kind(r), c.kind) << c.code;
        if (c.kind == KIND_INT64) {
            EXPECT_EQ(r.v64, c.value) << c.code;
        } else {
            EXPECT_EQ(r.val, c.value) << c.code;
        }
    }
    // The same two operators on variables, where the kind is known only at run time. Both entries
    // go into one game and are run several times with different arguments.
    datafile::GameDataWriter w;
    const int neg = w.addCode("neg", "push.v arg.0\nneg.v\nret.v");
    const int bitnot = w.addCode("not", "push.v arg.0\nnot.v\nret.v");
    LoadGame(w);
    RValue b = Bool(1);
    RValue r = Run(neg, nullptr, nullptr, 1, &b);
    EXPECT_EQ(RValue_Kind(r), KIND_BOOL);  // the kind stays
    // A bool negated as a variable carries -1 in val and is still marked as a bool, so code that
    // reads it must not assume 0 or 1.
    EXPECT_EQ(r.val, -1);
    RValue i = I32(5);
    r = Run(bitnot, nullptr, nullptr, 1, &i);
    EXPECT_EQ(RValue_Kind(r), KIND_INT32);
    EXPECT_EQ(r.v32, -6);
    RValue s = Str("x");
    Run(neg, nullptr, nullptr, 1, &s);
    EXPECT_TRUE(ErrorHas("DoNeg :1: Execution Engine - Cannot operate on string type")) << LastError();
    // Run leaves its arguments to the caller, so the string is released here; Binary does this
    // itself for the operands it is given.
    Release(s);
    RValue u = Undefined();
    Run(bitnot, nullptr, nullptr, 1, &u);
    EXPECT_TRUE(ErrorHas("DoNot :: Malformed variable")) << LastError();
}

TEST_F(VMArithTest, ScriptForms) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Form 1 of add joins as soon as one side is a string: "1" + 2 is "12" and 0.5 + "x" is
    // "0.5x". Form 2 converts both to numbers, so the same operands give 3. The other operators
    // convert strings to numbers with the blanks around them ignored, and a text that is no number
    // gives NaN. Division and mod by zero answer infinity and NaN here and raise no error. A shift
    // count of 32 is masked to 0, which leaves 1 as it was.
    const Case cases[] = {
        CASE("add.v.v form 1", Str("1"), Real(2), KIND_STRING, 0, 0, "12"),
        CASE("add.v.v form 1", Real(1), Real(2), KIND_REAL, 3, 0, nullptr),
        CASE("add.v.v form 1", Real(0.5), Str("x"), KIND_STRING, 0, 0, "0.5x"),
        CASE("add.v.v form 2", Str("1"), Real(2), KIND_REAL, 3, 0, nullptr),
        CASE("sub.v.v form 1", Str("3"), Real(1), KIND_REAL, 2, 0, nullptr),
        CASE("mul.v.v form 1", Str(" 4 "), Bool(1), KIND_REAL, 4, 0, nullptr),
        CASE("div.v.v form 1", Real(1), Real(0), KIND_REAL, inf, 0, nullptr),
        CASE("mod.v.v form 1", Real(5), Real(0), KIND_REAL, nan, 0, nullptr),
        CASE("mod.v.v form 1", Real(5), Real(inf), KIND_REAL, 5, 0, nullptr),
        CASE("mod.v.v form 1", Real(-5.5), Real(2), KIND_REAL, -1.5, 0, nullptr),
        CASE("sub.v.v form 1", Str("x"), Real(1), KIND_REAL, nan, 0, nullptr),
        // ToInt32 saturates beyond 2^31 (no wrap-around): 4294967297 acts as -2^31.
        CASE("and.v.v form 1", Real(4294967297.0), Real(3), KIND_REAL, 0, 0, nullptr),
        CASE("and.v.v form 1", Real(-7.9), Real(-1), KIND_REAL, -7, 0, nullptr),
        CASE("shl.v.v form 1", Real(1), Real(32), KIND_REAL, 1, 0, nullptr),
        CASE("shr.v.v form 1", Real(-8), Real(1), KIND_REAL, -4, 0, nullptr),
        CASE("shr.v.v form 1 unsigned", Real(-8), Real(1), KIND_REAL, 2147483644.0, 0, nullptr),
    };
    for (size_t i = 0; i < std::size(cases); ++i) Check(this, cases[i], static_cast<int>(i));

    collector = true;  // unset values reach the operators
    // With both sides unset the message speaks of the left one, before the operator, so that side
    // is looked at first. The next run has a number on the left and therefore reports the right
    // side.
    RunAsm("push.v unset.a\npush.v unset.b\nadd.v.v form 1\nret.v");
    EXPECT_TRUE(ErrorHas("could not find variable before '+' operator")) << LastError();
    RunAsm("push.i 1\nconv.i.v\npush.v unset.b\nsub.v.v form 1\nret.v");
    EXPECT_TRUE(ErrorHas("could not find variable after '-'")) << LastError();
    collector = false;

    // An empty string counts as false, so its logical not is true. This form leaves a raw bool
    // that has to be converted, while the forms below leave a variable that ret.v takes directly.
    RValue r = RunAsm("push.s \"\"\nnot.s form 1\nconv.b.v\nret.v");
    EXPECT_EQ(r.val, 1);
    r = RunAsm("push.i 5\nnot.i form 2\nret.v");
    EXPECT_EQ(r.val, -6);
    // The form selects the operator: form 1 negates the number made from the string, and form 2
    // only converts it, as a unary plus does, so "7" gives -7 and then 7.
    r = RunAsm("push.s \"7\"\nneg.s form 1\nret.v");
    EXPECT_EQ(r.val, -7);
    r = RunAsm("push.s \"7\"\nneg.s form 2\nret.v");
    EXPECT_EQ(r.val, 7);
}

}  // namespace

namespace {

// A real whose kind field carries an extra mark bit. Code that compares the whole field with
// KIND_REAL does not recognize it, so such a value has to be handled correctly by the path that
// masks the kind.
RValue Marked(double d) {
    RValue v = Real(d);
    v.kind = KIND_REAL | KIND_MARK_DS_LIST;
    return v;
}

// Runs "push.v arg.0, <push of the raw right operand>, <op>, ret.v".
RValue RawRight(VMArithTest* t, const std::string& push, const std::string& op, RValue left) {
    // The variable is pushed first and is the left operand; the raw entry lies on top as the right
    // one. op may hold several instructions, which lets the caller add a conversion after a
    // comparison.
    datafile::GameDataWriter w;
    const int code = w.addCode("vmtest", "push.v arg.0\n" + push + "\n" + op + "\nret.v");
    t->LoadGame(w);
    RValue args[1] = {left};
    RValue r = t->Run(code, nullptr, nullptr, 1, args);
    Release(args[0]);
    return r;
}

}  // namespace

// A real variable against a raw int, a marked real, and a divisor of zero
// give what the general rules give.
TEST_F(VMArithTest, RealVariableAgainstRawEntries) {
    struct RawCase {
        const char* push;
        const char* op;
        RValue left;
        uint32_t kind;
        double real;
        const char* error;
    };
    // The left side being real makes the whole operation real: 5 / 2 is 2.5 here, where two raw
    // ints would give 2. The comparisons read left to right, so lt asks whether 2.5 < 3 and gives
    // 1. The rows with a marked real must give the same answers as a plain one.
    const RawCase cases[] = {
        {"push.i 3", "add.i.v", Real(2.5), KIND_REAL, 5.5, nullptr},
        {"push.i 3", "sub.i.v", Real(2.5), KIND_REAL, -0.5, nullptr},
        {"push.i 3", "mul.i.v", Real(2.5), KIND_REAL, 7.5, nullptr},
        {"push.i 2", "div.i.v", Real(5), KIND_REAL, 2.5, nullptr},
        {"push.i 2", "mod.i.v", Real(7.5), KIND_REAL, 1.5, nullptr},
        {"push.i 0", "mod.i.v", Real(7.5), ERR, 0, "DoMod :: Divide by zero"},
        {"push.i 3", "add.i.v", Marked(2), KIND_REAL, 5, nullptr},
        {"push.i 3", "cmp.i.v lt", Real(2.5), KIND_REAL, 1, nullptr},
        {"push.i 3", "cmp.i.v ge", Real(2.5), KIND_REAL, 0, nullptr},
        {"push.i 3", "cmp.i.v lt", Marked(2), KIND_REAL, 1, nullptr},
    };
    for (const RawCase& c : cases) {
        // rfind with position 0 can match only at the very start, so this is a test for the prefix
        // "cmp".
        const bool compare = std::string(c.op).rfind("cmp", 0) == 0;
        // A comparison leaves an int entry; convert it so it can be returned.
        const std::string op = compare ? std::string(c.op) + "\nconv.i.v" : std::string(c.op);
        RValue r = RawRight(this, c.push, op, c.left);
        const std::string where = std::string(c.push) + " " + c.op;
        if (c.kind == ERR) {
            EXPECT_TRUE(ErrorHas(c.error)) << where << "\n" << LastError();
            continue;
        }
        EXPECT_FALSE(g_ErrorOccurred) << where << "\n" << LastError();
        // Compares the whole kind field, not the masked kind, so a mark carried over from the left
        // operand into the result would fail here.
        EXPECT_EQ(r.kind, c.kind) << where;
        EXPECT_EQ(r.val, c.real) << where;
        Release(r);
    }
}

// The same append into a global, a variable of self (both forms) or of
// other, and into an element of a local's or of self's array (the forms the
// compiler writes for `a[i] += t`, the store taking its index from under the
// sum): the text is right in every place and a copy taken before the last
// append keeps its own; each grows its text in place (room kept beyond the
// length), so a loop of appends into it is linear too.
TEST_F(VMArithTest, AppendsToGlobalsInstanceVariablesAndElementsGrowInPlace) {
    const std::string x300(300, 'x');
    // Holds the assembly for one storage place, so the same loop and the same three checks can be
    // put together for each place.
    struct Place {
        std::string name;
        std::string store;  // pops the value on top into the place
        std::string read;   // pushes the place's value
        std::string append;  // place = place + the string on top
    };
    // The piece to append is on top of the stack when append starts, but the sum needs the place
    // as its left operand. It is therefore parked in local.piece, the place is pushed, and the
    // piece is pushed again on top.
    auto variable = [](const std::string& v) {
        return Place{v, "pop.v.v " + v + "\n", "push.v " + v + "\n",
                     "pop.v.v local.piece\npush.v " + v + "\npush.v local.piece\nadd.v.v\npop.v.v " + v + "\n"};
    };
    auto element = [](const std::string& target, const std::string& v) {
        // Pushes what an indexed access takes from the stack, the target and then the index 2. The
        // target is -7 for the local's array and -1 for the one of self.
        const std::string at = "pushi.e " + target + "\npushi.e 2\nbreak -1\n";
        // In the append, dup.i 1 doubles the target and index. The read uses up one pair, and the
        // other stays below the sum until pop.i.v takes it for the store. The plain store works
        // the other way round, with the value below and the pair above it, and so uses pop.v.v.
        return Place{v + "[2]", at + "pop.v.v " + v + "[] fromstack\n", at + "push.v " + v + "[] fromstack\n",
                     "pop.v.v local.piece\n" + at + "dup.i 1\npush.v " + v +
                         "[] fromstack\npush.v local.piece\nadd.v.v\npop.i.v " + v + "[] fromstack\n"};
    };
    const Place places[] = {variable("global.s"), variable("self.s"), variable("gself.s"), variable("other.s"),
                            element("-7", "local.a"), element("-1", "self.e")};
    for (const Place& place : places) {
        const std::string x = "push.s \"x\"\nconv.s.v\n";
        // Sets the place to the empty string and appends "x" 300 times, with local.i as the
        // counter. The four locals are declared for every place, though local.a is used by one of
        // them only.
        const std::string loop =
            ".local t\n.local i\n.local a\n.local piece\npush.s \"\"\nconv.s.v\n" + place.store +
            "push.i 0\nconv.i.v\npop.v.v local.i\nloop:\npush.v local.i\npush.i 300\ncmp.i.v lt\nbf done\n" + x +
            place.append + "push.v local.i\npush.i 1\nadd.i.v\npop.v.v local.i\nb loop\ndone:\n";
        // Reads the place into local.t and then appends "y". The text has two holders at that
        // moment, so growing it in place would also change the copy.
        const std::string copyThenAppend =
            place.read + "pop.v.v local.t\npush.s \"y\"\nconv.s.v\n" + place.append;
        struct Case {
            const char* name;
            std::string tail;
            std::string expected;
        };
        // The tails follow the same loop and differ in what they return. The last two run the same
        // append and look once at the place and once at the copy, since both have to be right.
        const Case cases[] = {
            {"appended", place.read + "ret.v", x300},
            {"the place after a copy", copyThenAppend + place.read + "ret.v", x300 + "y"},
            {"the copy", copyThenAppend + "push.v local.t\nret.v", x300},
        };
        for (const Case& c : cases) {
            datafile::GameDataWriter w;
            const int code = w.addCode("vmtest", loop + c.tail);
            LoadGame(w);
            RValue r = Run(code, NewSelf(), NewSelf());
            EXPECT_FALSE(g_ErrorOccurred) << place.name << " " << c.name << ": " << LastError();
            EXPECT_EQ(Text(r), c.expected) << place.name << " " << c.name;
            // Only the run without a copy is measured, as there the place is the only holder
            // throughout the loop. Kind and pointer are tested first so that a wrong result fails
            // the checks above and does not crash this one.
            if (std::string(c.name) == "appended" && r.kind == KIND_STRING && r.pRefString != nullptr)
                EXPECT_GT(r.pRefString->capacity, 300) << place.name << ": the text was not grown in place";
            Release(r);
        }
    }
}

// An element append into an array another variable holds too: where the
// store copies the array first (the writer does not own it), the other
// holder keeps the text it had; where it writes the shared array (the
// owner), both see the sum, as they see any store into it.
TEST_F(VMArithTest, ElementAppendsIntoSharedArraysFollowTheStore) {
    // Puts the target -7 and the index 0 in front of the given instruction, which takes them from
    // the stack.
    auto at = [](const std::string& v) { return "pushi.e -7\npushi.e 0\nbreak -1\n" + v; };
    // Builds v[0] = v[0] + piece for a local array v. The doubled target and index serve first the
    // read and then the store, as in the element appends of the test above.
    auto append = [&](const char* v, const char* piece) {
        return at("dup.i 1\npush.v local.") + std::string(v) + "[] fromstack\npush.s \"" + piece +
               "\"\nconv.s.v\nadd.v.v\npop.i.v local." + v + "[] fromstack\n";
    };
    // Stores "q" into a[0], which makes a the owner of the new array, and then assigns a to b, so
    // that both locals hold one array.
    const std::string setup = ".local a\n.local b\npush.s \"q\"\nconv.s.v\n" + at("pop.v.v local.a[] fromstack\n") +
                              "push.v local.a\npop.v.v local.b\n";
    auto read = [&](const char* v) { return at("push.v local.") + std::string(v) + "[] fromstack\n"; };
    struct Case {
        const char* name;
        std::string body;
        const char* expected;
    };
    // A write through b copies the array first, so b[0] becomes "qr" and a[0] stays "q". A write
    // through a goes into the shared array, and both then read "qs". An append that grew the
    // element's text before the store had copied the array would show "qr" in a as well.
    const Case cases[] = {
        {"the copy's writer", append("b", "r") + read("b") + "ret.v", "qr"},
        {"the owner after the copy's write", append("b", "r") + read("a") + "ret.v", "q"},
        {"the owner's write", append("a", "s") + read("a") + "ret.v", "qs"},
        {"the sharer after the owner's write", append("a", "s") + read("b") + "ret.v", "qs"},
    };
    for (const Case& c : cases) {
        datafile::GameDataWriter w;
        const int code = w.addCode("vmtest", setup + c.body);
        LoadGame(w);
        RValue r = Run(code, NewSelf(), NewSelf());
        EXPECT_FALSE(g_ErrorOccurred) << c.name << ": " << LastError();
        EXPECT_EQ(Text(r), c.expected) << c.name;
        Release(r);
    }
}

// A real stored into a local that held a string releases the string; the
// local then reads back as the real.
TEST_F(VMArithTest, RealStoredOverStringLocal) {
    datafile::GameDataWriter w;
    // The local is read twice and added to itself: 2.25 + 2.25 is 4.5. A leftover string kind or
    // pointer in the local would give a different kind or an error.
    const int code = w.addCode("vmtest",
                               ".local a\npush.s \"x\"\nconv.s.v\npop.v.v local.a\n"
                               "push.v arg.0\npop.v.v local.a\npush.v local.a\npush.v local.a\nadd.v.v\nret.v");
    LoadGame(w);
    RValue args[1] = {Real(2.25)};
    RValue r = Run(code, nullptr, nullptr, 1, args);
    EXPECT_FALSE(g_ErrorOccurred) << LastError();
    EXPECT_EQ(r.kind, static_cast<uint32_t>(KIND_REAL));
    EXPECT_EQ(r.val, 4.5);
    Release(r);
}

// s = s + piece in a loop grows s's text in place while only s holds it;
// every other holder keeps the text it had, and a sum stored elsewhere or
// added to itself is a new text.
TEST_F(VMArithTest, AppendsToALocalLeaveOtherHoldersTheirText) {
    const std::string x300(300, 'x');
    // Leaves local.s with 300 characters after 300 appends. Every tail below starts from this
    // state, where s is the only holder of its text.
    const std::string loop =
        ".local s\n.local t\n.local u\n.local i\npush.s \"\"\nconv.s.v\npop.v.v local.s\n"
        "push.i 0\nconv.i.v\npop.v.v local.i\nloop:\npush.v local.i\npush.i 300\ncmp.i.v lt\nbf done\n"
        "push.v local.s\npush.s \"x\"\nconv.s.v\nadd.v.v\npop.v.v local.s\n"
        "push.v local.i\npush.i 1\nadd.i.v\npop.v.v local.i\nb loop\ndone:\n";
    // t takes a second reference to the text before s is appended to, so this append has to make a
    // new text and leave t with the 300 characters.
    const std::string copyThenAppend =
        "push.v local.s\npop.v.v local.t\npush.v local.s\npush.s \"y\"\nconv.s.v\nadd.v.v\npop.v.v local.s\n";
    // At the time of the add, s is the only holder, which is also the case in the loop. The
    // difference is the store into u: s must keep its 300 characters, so the reference count alone
    // does not allow growing in place.
    const std::string sumIntoU = "push.v local.s\npush.s \"z\"\nconv.s.v\nadd.v.v\npop.v.v local.u\n";
    struct AppendCase {
        const char* name;
        std::string tail;
        std::string expected;
    };
    // Added to itself, s is both the text to grow and the text to read, and the result must have
    // 600 characters. In the case where the copy went, storing 0 into t drops its reference, so s
    // is the only holder again and ends in "yw". The last case appends twice to a local that
    // started from the literal "ab" and then pushes the literal again: it must still read "ab", so
    // an append may not write into the program's own constant.
    const AppendCase cases[] = {
        {"appended", "push.v local.s\nret.v", x300},
        {"a copy taken before an append", copyThenAppend + "push.v local.t\nret.v", x300},
        {"the original after its copy", copyThenAppend + "push.v local.s\nret.v", x300 + "y"},
        {"added to itself", "push.v local.s\npush.v local.s\nadd.v.v\npop.v.v local.s\npush.v local.s\nret.v",
         x300 + x300},
        {"a sum stored in another local: the original", sumIntoU + "push.v local.s\nret.v", x300},
        {"a sum stored in another local: the sum", sumIntoU + "push.v local.u\nret.v", x300 + "z"},
        {"appended again after a copy went",
         copyThenAppend + "push.i 0\nconv.i.v\npop.v.v local.t\npush.v local.s\npush.s \"w\"\nconv.s.v\nadd.v.v\n"
                          "pop.v.v local.s\npush.v local.s\nret.v",
         x300 + "yw"},
        {"the constant a local started from",
         ".local c\npush.s \"ab\"\nconv.s.v\npop.v.v local.c\npush.v local.c\npush.s \"c\"\nconv.s.v\nadd.v.v\n"
         "pop.v.v local.c\npush.v local.c\npush.s \"d\"\nconv.s.v\nadd.v.v\npop.v.v local.c\npush.s \"ab\"\n"
         "conv.s.v\nret.v",
         "ab"},
    };
    for (const AppendCase& c : cases) {
        RValue r = RunAsm(loop + c.tail);
        EXPECT_FALSE(g_ErrorOccurred) << c.name << ": " << LastError();
        EXPECT_EQ(Text(r), c.expected) << c.name;
        Release(r);
    }
}
