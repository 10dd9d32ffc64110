/*
 * Pins the result of RValue_Compare for pairs of every numeric mix and for strings, arrays,
 * pointers and mixed kinds, together with the process-wide precision the ds_* code compares with.
 * Numeric pairs run through a table in which each row brings its own eps. The other pairs are
 * built by hand, because they hold references that have to be released at the end. Results are -1,
 * 0 or 1, and several unlike pairs answer 1 in both orders, so callers cannot count on a strict
 * ordering.
 */
#include "value/ds/value_compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "value/rvalue_array.h"
#include "value_test_support.h"

namespace {

// Rows hold only numeric kinds, which own no reference, so the table can be copied and dropped
// without any release.
struct CompareCase {
    const char* name;
    RValue a;
    RValue b;
    double eps;
    int32_t expected;
};

}  // namespace

TEST(RValueCompare, NumberRowsFollowThePairOfKinds)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The sum 0.1 + 0.2 differs from 0.3 by about 5.5e-17, so it ties under 1e-8 and is above
    // under 0. Integer pairs ignore eps: -5 stays below 3 even with 1e9. INT32_MIN minus 1 wraps
    // to INT32_MAX, a positive difference, hence the answer 1. The real 2.9 truncates to 2 against
    // an int64.
    const CompareCase cases[] = {
        {"real sum within precision", MakeReal(0.1 + 0.2), MakeReal(0.3), 1e-8, 0},
        {"real sum with precision 0", MakeReal(0.1 + 0.2), MakeReal(0.3), 0.0, 1},
        {"real below", MakeReal(1.0), MakeReal(2.0), 1e-8, -1},
        {"bool against real", MakeBool(true), MakeReal(1.0), 0.0, 0},
        {"NaN against real", MakeReal(nan), MakeReal(5.0), 1e-8, 0},
        {"real against NaN", MakeReal(-3.0), MakeReal(nan), 1e-8, 0},
        // int32 and real meet in single precision.
        {"int32 2^24+1 equals real 2^24", MakeInt32(16777217), MakeReal(16777216.0), 0.0, 0},
        {"real against int32", MakeReal(2.5), MakeInt32(2), 1e-8, 1},
        {"int32 against real within eps", MakeInt32(1), MakeReal(1.0000000001), 1e-8, 0},
        // a real beyond single precision's range is its infinity there
        {"int32 below a real past float's range", MakeInt32(INT32_MAX), MakeReal(1e300), 1e30, -1},
        {"a real past float's range below int32", MakeReal(-1e300), MakeInt32(INT32_MIN), 1e30, -1},
        // int32 with bool: integers after truncating the bool's double.
        {"int32 with bool", MakeInt32(1), MakeBool(true), 0.0, 0},
        {"int32 below int32", MakeInt32(-5), MakeInt32(3), 1.0e9, -1},
        {"int32 difference wraps", MakeInt32(INT32_MIN), MakeInt32(1), 0.0, 1},
        // int64 against anything numeric: exact, truncating reals.
        {"int64 2 equals real 2.9", MakeInt64(2), MakeReal(2.9), 1.0, 0},
        {"real 2.9 equals int64 2", MakeReal(2.9), MakeInt64(2), 1.0, 0},
        {"int64 2^53+1 above 2^53", MakeInt64((int64_t(1) << 53) + 1), MakeInt64(int64_t(1) << 53), 1e9, 1},
        {"int64 below int32", MakeInt64(-7), MakeInt32(0), 0.0, -1},
    };
    for (const CompareCase& c : cases)
        EXPECT_EQ(RValue_Compare(&c.a, &c.b, c.eps), c.expected) << c.name;
}

TEST(RValueCompare, StringsArraysPointersAndMixedPairs)
{
    RValue ab = MakeString("ab");
    RValue abc = MakeString("abc");
    RValue high = MakeString("\xC3\xA9");  // bytes above 0x7F compare unsigned
    RValue empty = MakeString("");
    RValue letter = MakeString("x");
    RValue noText = MakeString(nullptr);
    RValue noText2 = MakeString(nullptr);
    // A string kind made without any text argument behaves differently from noText: it does not
    // equal the empty string, and both orders answer 1.
    RValue noRecord = MakeKind(KIND_STRING);
    RValue undef = MakeKind(KIND_UNDEFINED);
    RValue five = MakeReal(5.0);

    const double eps = 1e-8;
    EXPECT_EQ(RValue_Compare(&ab, &abc, eps), -1);
    EXPECT_EQ(RValue_Compare(&abc, &ab, eps), 1);
    EXPECT_EQ(RValue_Compare(&ab, &ab, eps), 0);
    // The first byte 0xC3 is 195 unsigned and so above 'x' at 120; read as a signed char it would
    // be -61 and the order would flip.
    EXPECT_EQ(RValue_Compare(&high, &letter, eps), 1);
    EXPECT_EQ(RValue_Compare(&noText, &empty, eps), 0);
    EXPECT_EQ(RValue_Compare(&empty, &noText, eps), 0);
    EXPECT_EQ(RValue_Compare(&noText, &letter, eps), 1);
    EXPECT_EQ(RValue_Compare(&letter, &noText, eps), 1);
    EXPECT_EQ(RValue_Compare(&noText, &noText2, eps), 0);
    EXPECT_EQ(RValue_Compare(&noRecord, &empty, eps), 1);
    EXPECT_EQ(RValue_Compare(&empty, &noRecord, eps), 1);

    // A real first is the smaller against a non-number; anything else first
    // is the greater.
    EXPECT_EQ(RValue_Compare(&letter, &five, eps), 1);
    EXPECT_EQ(RValue_Compare(&five, &letter, eps), -1);
    EXPECT_EQ(RValue_Compare(&undef, &letter, eps), 1);
    EXPECT_EQ(RValue_Compare(&letter, &undef, eps), 1);
    EXPECT_EQ(RValue_Compare(&undef, &undef, eps), 0);

    // The marks of nested structures never take part.
    RValue marked = MakeReal(5.0);
    // The mark is an extra bit in the kind, so a comparison that did not mask it off would no
    // longer see a real here.
    marked.kind |= KIND_MARK_DS_MAP;
    EXPECT_EQ(RValue_Compare(&marked, &five, 0.0), 0);
    EXPECT_EQ(RValue_Compare(&marked, &letter, 0.0), -1);

    RValue arr = MakeKind(KIND_UNDEFINED);
    RValue one = MakeReal(1.0);
    ValueAssign(Array_ElementForWrite(&arr, 0), &one);
    RValue same = MakeKind(KIND_UNDEFINED);
    // The copy shares arr's array and compares equal, while other has the same content in an array
    // of its own and does not.
    ValueCopy(&same, &arr);
    RValue other = MakeKind(KIND_UNDEFINED);
    ValueAssign(Array_ElementForWrite(&other, 0), &one);
    EXPECT_EQ(RValue_Compare(&arr, &same, eps), 0);
    EXPECT_EQ(RValue_Compare(&arr, &other, eps), 1);
    RValue nullArray = MakeKind(KIND_ARRAY);
    RValue nullArray2 = MakeKind(KIND_ARRAY);
    EXPECT_EQ(RValue_Compare(&nullArray, &nullArray2, eps), 1);

    int cells[2];
    RValue lo = MakePtr(&cells[0]);
    RValue hi = MakePtr(&cells[1]);
    EXPECT_EQ(RValue_Compare(&lo, &hi, eps), 1);  // descending address order
    EXPECT_EQ(RValue_Compare(&hi, &lo, eps), -1);
    EXPECT_EQ(RValue_Compare(&lo, &lo, eps), 0);

    for (RValue* v : {&ab, &abc, &high, &empty, &letter, &noText, &noText2, &arr, &same, &other}) Release(*v);
}

TEST(DsPrecision, StartsAt1eMinus8AndStoresTheMagnitude)
{
    EXPECT_DOUBLE_EQ(DsGetPrecision(), 1e-8);
    DsSetPrecision(-0.5);
    EXPECT_DOUBLE_EQ(DsGetPrecision(), 0.5);
    // The precision outlives the test, so the default has to be put back for whatever runs next.
    DsSetPrecision(1e-8);
}
