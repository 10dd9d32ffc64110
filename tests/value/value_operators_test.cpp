// The value operators of compiled code: result kinds, wrapping, conversions
// of the right operand and the run-time errors.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "value/rvalue.h"
#include "value/rvalue_convert.h"
#include "value/value_operators.h"
#include "value/value_test_support.h"

namespace {

// What a value should be afterwards: the kind word and its payload.
struct Expect {
    // Compared whole, mark bits included; the payload checked is then picked by the kind without
    // its marks.
    uint32_t kind;
    double real = 0;
    int64_t integer = 0;
    const char* text = nullptr;
};

// These makers fill Expect by position: real, integer, text. A bool's payload sits in the real
// slot because a bool can hold more than 0 or 1, as when true plus 1 gives Bool(2).
Expect Real(double d) { return {KIND_REAL, d}; }
Expect Bool(double d) { return {KIND_BOOL, d}; }
Expect I32(int32_t n) { return {KIND_INT32, 0, n}; }
Expect I64(int64_t n) { return {KIND_INT64, 0, n}; }
Expect Str(const char* t) { return {KIND_STRING, 0, 0, t}; }
// For marked kinds and kinds without a payload to compare. A marked real still has its number
// checked; for undefined or null the kind word alone counts.
Expect Other(uint32_t kind, double real = 0, const char* text = nullptr) { return {kind, real, 0, text}; }

// A wrong kind ends the check at the ASSERT, so the payload is not read as a kind it doesn't have.
// The ASSERT leaves only this function: callers carry on and still release the value.
void Check(const RValue& v, const Expect& e)
{
    ASSERT_EQ(v.kind, e.kind);
    switch (e.kind & KIND_MASK) {
    case KIND_REAL:
    case KIND_BOOL:
        // NaN differs from itself, so the 0.0 / 0 case needs its own test. Infinity equals itself
        // and passes through the exact comparison below.
        if (std::isnan(e.real)) {
            EXPECT_TRUE(std::isnan(v.val));
        } else {
            EXPECT_EQ(v.val, e.real);
        }
        break;
    case KIND_INT32: EXPECT_EQ(v.v32, e.integer); break;
    case KIND_INT64: EXPECT_EQ(v.v64, e.integer); break;
    case KIND_STRING: EXPECT_EQ(TextOf(v), e.text); break;
    default: break;
    }
}

class OperatorTest : public ::testing::Test {
protected:
    ErrorCapture errors;
};

// Operands are held as functions, not values, so nothing is allocated while a table is built and
// each case owns what it makes when it runs.
struct CompoundCase {
    const char* what;
    std::function<RValue()> left;
    std::function<void(RValue*)> apply;
    Expect expect;
    const char* error;  // substring of the run-time error, or null
};

// The value is checked whether or not an error was raised, so an error case also states what the
// left operand must still hold afterwards. Without an expected error the message must be empty,
// which catches errors raised unexpectedly.
void RunCases(ErrorCapture& errors, const std::vector<CompoundCase>& cases)
{
    for (const CompoundCase& c : cases) {
        // Check knows nothing of the case, so the trace is what puts its name into a failure
        // reported from there.
        SCOPED_TRACE(c.what);
        RValue v = c.left();
        std::string msg = errors.Run([&] { c.apply(&v); });
        Check(v, c.expect);
        if (c.error) {
            EXPECT_NE(msg.find(c.error), std::string::npos) << msg;
        } else {
            EXPECT_EQ(msg, "");
        }
        Release(v);
    }
}

// Applies a compound operator with a right operand made fresh for the call.
std::function<void(RValue*)> With(RValue* (*op)(RValue*, RValue*), std::function<RValue()> right)
{
    // Captured by value because the returned function runs long after With has returned. The right
    // operand is released before the caller checks the left, so a string result, as in "no record
    // + string", must not depend on the right operand staying alive.
    return [op, right](RValue* left) {
        RValue r = right();
        op(left, &r);
        Release(r);
    };
}

std::function<RValue()> R(double d) { return [d] { return MakeReal(d); }; }
std::function<RValue()> B(bool b) { return [b] { return MakeBool(b); }; }
std::function<RValue()> I(int32_t n) { return [n] { return MakeInt32(n); }; }
std::function<RValue()> L(int64_t n) { return [n] { return MakeInt64(n); }; }
// Only the pointer is captured, so the text must outlive the table; the string literals used here
// do.
std::function<RValue()> S(const char* t) { return [t] { return MakeString(t); }; }
std::function<RValue()> K(uint32_t kind) { return [kind] { return MakeKind(kind); }; }
// A real with a mark bit set beside its kind, to show which operators see through the mark, which
// keep it and which refuse it.
std::function<RValue()> MarkedMap(double d)
{
    return [d] {
        RValue v = MakeReal(d);
        v.kind |= KIND_MARK_DS_MAP;
        return v;
    };
}

// The left operand decides the result kind: int32 7 plus "5" stays int32 12, and a bool stays a
// bool. Conversion goes one way only: a string on the right becomes a number, but a number on the
// right of a string is an error. A marked real adds normally and keeps its mark.
TEST_F(OperatorTest, AddAssign)
{
    RunCases(errors, {
        {"int32 + string", I(7), With(ValueAddAssign, S("5")), I32(12), nullptr},
        {"real + string", R(1.5), With(ValueAddAssign, S("2.5")), Real(4.0), nullptr},
        {"bool stays bool", B(true), With(ValueAddAssign, R(1)), Bool(2), nullptr},
        {"int32 wraps", I(INT32_MAX), With(ValueAddAssign, R(1)), I32(INT32_MIN), nullptr},
        {"int64 + int32", L(INT64_MAX), With(ValueAddAssign, I(1)), I64(INT64_MIN), nullptr},
        {"real + int64", R(0.5), With(ValueAddAssign, L(2)), Real(2.5), nullptr},
        {"string + string", S("ab"), With(ValueAddAssign, S("cd")), Str("abcd"), nullptr},
        {"string + no record", S("ab"), With(ValueAddAssign, K(KIND_STRING)), Str("ab"), nullptr},
        {"no record + string", K(KIND_STRING), With(ValueAddAssign, S("cd")), Str("cd"), nullptr},
        {"string + real", S("abc"), With(ValueAddAssign, R(2.5)), Str("abc"),
         "invalid type for += lhs=abc (type=1), rhs=2.50 (type=0)"},
        {"undefined + real", K(KIND_UNDEFINED), With(ValueAddAssign, R(1)), Other(KIND_UNDEFINED),
         "invalid type for += lhs=undefined (type=5), rhs=1 (type=0)"},
        {"marked real + real", MarkedMap(3), With(ValueAddAssign, R(1)), Other(KIND_MARK_DS_MAP | KIND_REAL, 4), nullptr},
    });
}

// Both operands are the same value, so the old text must be read in full before the left's record
// is replaced.
TEST_F(OperatorTest, AddAssignStringIntoItself)
{
    RValue s = MakeString("ab");
    ValueAddAssign(&s, &s);
    Check(s, Str("abab"));
    EXPECT_EQ(s.kind, uint32_t(KIND_STRING));
    // One reference means the joined text belongs to s alone, and the single Release below
    // balances it.
    EXPECT_EQ(s.pRefString->refCount, 1);
    Release(s);
}

TEST_F(OperatorTest, SubAssign)
{
    RunCases(errors, {
        {"real - real", R(5), With(ValueSubAssign, R(1.5)), Real(3.5), nullptr},
        {"int32 - string", I(10), With(ValueSubAssign, S("3")), I32(7), nullptr},
        {"int32 wraps", I(INT32_MIN), With(ValueSubAssign, I(1)), I32(INT32_MAX), nullptr},
        {"int64 - real", L(10), With(ValueSubAssign, R(2.9)), I64(8), nullptr},
        {"string - string", S("a"), With(ValueSubAssign, S("b")), Str("a"),
         "invalid type for -= lhs=a (type=1), rhs=b (type=1)"},
    });
}

// Here both operands decide the kind: int32 by int32 stays int32, an int64 on the right widens it,
// and a real or a string makes it real. Wrapping keeps the low bits: 65536 * 65536 is 2^32,
// leaving 0 in 32 bits, and INT64_MAX * 2 leaves -2. Turning a marked int32 into a real drops the
// mark.
TEST_F(OperatorTest, MulAssign)
{
    RunCases(errors, {
        {"real * int32", R(1.5), With(ValueMulAssign, I(2)), Real(3), nullptr},
        {"int32 * int32 wraps", I(65536), With(ValueMulAssign, I(65536)), I32(0), nullptr},
        {"int32 * int64 widens", I(-3), With(ValueMulAssign, L(5)), I64(-15), nullptr},
        {"int32 * real", I(6), With(ValueMulAssign, R(0.5)), Real(3), nullptr},
        {"int32 * string", I(6), With(ValueMulAssign, S("2")), Real(12), nullptr},
        {"int64 * int32", L(1ll << 40), With(ValueMulAssign, I(-2)), I64(-(1ll << 41)), nullptr},
        {"int64 * real", L(3), With(ValueMulAssign, R(0.5)), Real(1.5), nullptr},
        {"int64 wraps", L(INT64_MAX), With(ValueMulAssign, L(2)), I64(-2), nullptr},
        {"marked int32 kind drops", [] { RValue v = MakeInt32(2); v.kind |= KIND_MARK_DS_LIST; return v; },
         With(ValueMulAssign, R(1.5)), Real(3), nullptr},
        {"string", S("x"), With(ValueMulAssign, R(2)), Str("x"), "invalid type for *= lhs=x (type=1), rhs=2 (type=0)"},
    });
}

// Integer division truncates toward zero, so -7 / 2 is -3, not -4. An integer zero under an
// integer left raises the error and leaves the left as it was, while any division done in reals
// gives infinity or NaN. INT32_MIN / -1 is 2147483648, which does not fit: it wraps back to
// INT32_MIN, but with an int64 divisor the result widens and holds it.
TEST_F(OperatorTest, DivAssign)
{
    RunCases(errors, {
        {"real / 0", R(7), With(ValueDivAssign, R(0)), Real(INFINITY), nullptr},
        {"0.0 / 0", R(0), With(ValueDivAssign, I(0)), Real(NAN), nullptr},
        {"int32 / int32 truncates", I(-7), With(ValueDivAssign, I(2)), I32(-3), nullptr},
        {"int64 / int32", L(7), With(ValueDivAssign, I(2)), I64(3), nullptr},
        {"int32 / int64 widens", I(9), With(ValueDivAssign, L(-2)), I64(-4), nullptr},
        {"int32 / real", I(7), With(ValueDivAssign, R(2)), Real(3.5), nullptr},
        {"int64 / real 0", L(7), With(ValueDivAssign, R(0)), Real(INFINITY), nullptr},
        {"int32 / int32 0", I(7), With(ValueDivAssign, I(0)), I32(7), "DoDiv :: Divide by zero"},
        {"int32 / int64 0", I(7), With(ValueDivAssign, L(0)), I32(7), "DoDiv :: Divide by zero"},
        {"int64 / int32 0", L(7), With(ValueDivAssign, I(0)), I64(7), "DoDiv :: Divide by zero"},
        {"int32 min / -1", I(INT32_MIN), With(ValueDivAssign, I(-1)), I32(INT32_MIN), nullptr},
        {"int64 min / -1", L(INT64_MIN), With(ValueDivAssign, L(-1)), I64(INT64_MIN), nullptr},
        {"int32 min / int64 -1", I(INT32_MIN), With(ValueDivAssign, L(-1)), I64(2147483648ll), nullptr},
        {"null", K(KIND_NULL), With(ValueDivAssign, R(2)), Other(KIND_NULL), "invalid type for /= lhs= (type=12), rhs=2 (type=0)"},
    });
}

// There is no right operand, so the error text names the same value on both sides. The integer
// kinds wrap at either end, and true becomes a bool holding 2.
TEST_F(OperatorTest, IncrementAndDecrement)
{
    RunCases(errors, {
        {"real ++", R(1.5), [](RValue* v) { ValueIncrement(v); }, Real(2.5), nullptr},
        {"bool ++", B(true), [](RValue* v) { ValueIncrement(v); }, Bool(2), nullptr},
        {"int32 ++ wraps", I(INT32_MAX), [](RValue* v) { ValueIncrement(v); }, I32(INT32_MIN), nullptr},
        {"int64 --  wraps", L(INT64_MIN), [](RValue* v) { ValueDecrement(v); }, I64(INT64_MAX), nullptr},
        {"real --", R(0), [](RValue* v) { ValueDecrement(v); }, Real(-1), nullptr},
        {"string ++", S("s"), [](RValue* v) { ValueIncrement(v); }, Str("s"),
         "invalid type for ++ lhs=s (type=1), rhs=s (type=1)"},
        {"undefined --", K(KIND_UNDEFINED), [](RValue* v) { ValueDecrement(v); }, Other(KIND_UNDEFINED),
         "invalid type for -- lhs=undefined (type=5), rhs=undefined (type=5)"},
    });
}

// The constant forms differ from ValueAddAssign in their refusals. Text added to undefined is
// ignored without an error, and marked values are left untouched: a marked real stays 3 here,
// where ValueAddAssign adds to it.
TEST_F(OperatorTest, AddAssignConstants)
{
    RunCases(errors, {
        {"string += text", S("ab"), [](RValue* v) { ValueAddAssignCString(v, "cd"); }, Str("abcd"), nullptr},
        {"real += text", R(1.5), [](RValue* v) { ValueAddAssignCString(v, "x"); }, Real(1.5),
         "unable to add a string to a number"},
        {"int64 += text", L(1), [](RValue* v) { ValueAddAssignCString(v, "x"); }, I64(1),
         "unable to add a string to a number"},
        {"undefined += text", K(KIND_UNDEFINED), [](RValue* v) { ValueAddAssignCString(v, "x"); }, Other(KIND_UNDEFINED),
         nullptr},
        {"marked string += text", [] { RValue v = MakeString("m"); v.kind |= KIND_MARK_DS_LIST; return v; },
         [](RValue* v) { ValueAddAssignCString(v, "x"); }, Other(KIND_MARK_DS_LIST | KIND_STRING, 0, "m"), nullptr},
        {"real += 2", R(1.5), [](RValue* v) { ValueAddAssignInt(v, 2); }, Real(3.5), nullptr},
        {"bool += 1", B(true), [](RValue* v) { ValueAddAssignInt(v, 1); }, Bool(2), nullptr},
        {"int32 += -1", I(INT32_MIN), [](RValue* v) { ValueAddAssignInt(v, -1); }, I32(INT32_MAX), nullptr},
        {"int64 += -1", L(0), [](RValue* v) { ValueAddAssignInt(v, -1); }, I64(-1), nullptr},
        {"string += 1", S("s"), [](RValue* v) { ValueAddAssignInt(v, 1); }, Str("s"), "unable to add a number to string"},
        {"marked real += 1", MarkedMap(3), [](RValue* v) { ValueAddAssignInt(v, 1); },
         Other(KIND_MARK_DS_MAP | KIND_REAL, 3), nullptr},
    });
}

// The constant forms do not all follow the compound operators: int32 3 times the constant 4 gives
// a real 12, while adding the constant 3 to int32 2 stays int32 5.
TEST_F(OperatorTest, BinaryFormsLeaveTheLeftAlone)
{
    struct Case {
        const char* what;
        std::function<RValue()> left;
        std::function<void(RValue* result, const RValue* left)> apply;
        Expect expect;
    };
    const Case cases[] = {
        {"add", R(1), [](RValue* r, const RValue* l) { RValue x = MakeInt32(2); ValueAdd(r, l, &x); }, Real(3)},
        {"add strings", S("a"), [](RValue* r, const RValue* l) { RValue x = MakeString("b"); ValueAdd(r, l, &x); Release(x); },
         Str("ab")},
        {"add int keeps int32", I(2), [](RValue* r, const RValue* l) { ValueAddInt(r, l, 3); }, I32(5)},
        {"sub", L(9), [](RValue* r, const RValue* l) { RValue x = MakeReal(4); ValueSub(r, l, &x); }, I64(5)},
        {"sub int", I(9), [](RValue* r, const RValue* l) { ValueSubInt(r, l, 4); }, I32(5)},
        {"mul int on int32 is real", I(3), [](RValue* r, const RValue* l) { ValueMulInt(r, l, 4); }, Real(12)},
        {"mul real", R(3), [](RValue* r, const RValue* l) { ValueMulReal(r, l, 0.5); }, Real(1.5)},
        {"div", I(9), [](RValue* r, const RValue* l) { RValue x = MakeInt32(2); ValueDiv(r, l, &x); }, I32(4)},
        {"div real", I(9), [](RValue* r, const RValue* l) { ValueDivReal(r, l, 2); }, Real(4.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RValue left = c.left();
        // A second holder of the same value: it keeps the original for comparison and, for
        // strings, raises the reference count to a known 2.
        RValue before;
        ValueCopy(&before, &left);
        RValue result = MakeKind(KIND_UNDEFINED);
        c.apply(&result, &left);
        Check(result, c.expect);
        EXPECT_EQ(left.kind, before.kind);
        EXPECT_EQ(left.v64, before.v64);
        if (RValue_Kind(left) == KIND_STRING) {
            // The left and its copy are the two holders. A third would mean the operator kept a
            // reference to the operand, and one would mean it dropped a reference it did not own.
            EXPECT_EQ(left.pRefString->refCount, 2);
        }
        Release(result);
        Release(before);
        Release(left);
    }
}

// The result takes the value from before the step: 4 is returned while v becomes 5, then 5 is
// returned while v goes back to 4.
TEST_F(OperatorTest, PostfixFormsReturnTheOldValue)
{
    RValue v = MakeInt32(4);
    RValue result = MakeKind(KIND_UNDEFINED);
    ValuePostIncrement(&result, &v);
    Check(result, I32(4));
    Check(v, I32(5));
    ValuePostDecrement(&result, &v);
    Check(result, I32(5));
    Check(v, I32(4));

    RValue undef = MakeKind(KIND_UNDEFINED);
    // Starts as a real so that ending up undefined proves the old value was written to the result
    // even though the increment itself failed.
    RValue out = MakeReal(1);
    std::string msg = errors.Run([&] { ValuePostIncrement(&out, &undef); });
    EXPECT_EQ(out.kind, uint32_t(KIND_UNDEFINED));
    EXPECT_NE(msg.find("invalid type for ++ lhs=undefined (type=5), rhs=undefined (type=5)"), std::string::npos)
        << msg;
}

// In caught mode the failing division sets g_CodeErrorFlag and returns here, so it is called
// directly rather than through errors.Run.
TEST_F(OperatorTest, CaughtErrorsLeaveTheLeftUnchanged)
{
    bool previous = Error_SetCaughtMode(true);
    // Cleared first, so that finding it set below can only come from this division.
    g_CodeErrorFlag = false;
    RValue v = MakeInt32(7);
    RValue zero = MakeInt32(0);
    ValueDivAssign(&v, &zero);
    EXPECT_TRUE(g_CodeErrorFlag);
    Check(v, I32(7));
    // The mode outlives the test, so the previous one is put back for the tests that follow.
    Error_SetCaughtMode(previous);
}

// A difference of 1e-11 counts as equal under the starting epsilon and 0.001 does not. Strings are
// not converted, so "3" is not 3; a marked real does not match its own number, nor undefined 0.
TEST(ValueEqualsIntTest, ComparesNumbersWithinTheMathEpsilon)
{
    struct Case {
        std::function<RValue()> v;
        int32_t n;
        bool equal;
    };
    const Case cases[] = {
        {R(3.00000000001), 3, true}, {R(3.001), 3, false}, {I(3), 3, true},      {L(-2), -2, true},
        {B(true), 1, true},          {S("3"), 3, false},   {MarkedMap(3), 3, false}, {K(KIND_UNDEFINED), 0, false},
    };
    for (const Case& c : cases) {
        RValue v = c.v();
        EXPECT_EQ(ValueEqualsInt(&v, c.n), c.equal) << RValue_KindName(&v);
        Release(v);
    }
    // With the epsilon raised to 0.01, the 3.001 refused above is accepted, which shows that the
    // global is read at each call. It is shared state, so it is restored at the end.
    double saved = g_MathEpsilon;
    g_MathEpsilon = 0.01;
    RValue near = MakeReal(3.001);
    EXPECT_TRUE(ValueEqualsInt(&near, 3));
    g_MathEpsilon = saved;
}

}  // namespace
