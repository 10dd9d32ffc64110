// The array built-ins through the registry: writers change the record their
// argument refers to, reads outside an array give 0 or stop the game, and
// array_copy moves a range within one array intact in both directions.
#include <functional>
#include <string>
#include <vector>

#include "builtin_call_support.h"
#include "value/rvalue_array.h"
#include "value/value_operators.h"

namespace {

// A counted copy for an argument list (CallWith releases its arguments).
RValue Ref(const RValue& v)
{
    // ValueCopy adds a count for the new holder. A plain C++ copy would share the record
    // uncounted, and the release after the call would then take away the count that belongs to the
    // caller.
    RValue copy;
    ValueCopy(&copy, &v);
    return copy;
}

// Starts with no elements and lets array_set grow row 0 one place at a time, so the tests using it
// also depend on that growth. The caller releases the array.
RValue Reals(std::vector<double> values)
{
    RValue a = CallWith("array_create", {MakeReal(0)});
    for (size_t i = 0; i < values.size(); ++i) CallVoid("array_set", {Ref(a), MakeReal(double(i)), MakeReal(values[i])});
    return a;
}

// Reads the record directly, so the writers are checked without relying on array_get. A null
// record or one without rows gives an empty list. It takes val from each place, so it suits rows
// of numbers only.
std::vector<double> Row0(const RValue& a)
{
    std::vector<double> out;
    const RValueArray* r = a.pArray;
    if (r == nullptr || r->rowCount == 0) return out;
    for (int32_t c = 0; c < r->rows[0].length; ++c) out.push_back(r->rows[0].values[c].val);
    return out;
}

class ArrayBuiltins : public ::testing::Test {
protected:
    ErrorCapture errors;
};

TEST_F(ArrayBuiltins, LengthsAndHeightOfArraysAndOtherValues)
{
    RValue a = Reals({1, 2, 3});
    EXPECT_EQ(CallReal("array_length_1d", {Ref(a)}), 3.0);
    // A value that is no array counts as length 0 and is not an error.
    EXPECT_EQ(CallReal("array_length_1d", {MakeReal(5)}), 0.0);
    EXPECT_EQ(CallReal("array_length_2d", {Ref(a), MakeReal(0)}), 3.0);
    EXPECT_EQ(CallReal("array_length_2d", {Ref(a), MakeReal(-1)}), 0.0);
    EXPECT_EQ(CallReal("array_length_2d", {Ref(a), MakeReal(1)}), 0.0);
    EXPECT_EQ(CallReal("array_height_2d", {Ref(a)}), 1.0);
    EXPECT_EQ(CallReal("array_height_2d", {Ref(a), MakeReal(0)}), 0.0);  // any other count
    // Writing to row 2 brings rows 0 to 2 into being, so the height goes from 1 to 3, and writing
    // place 1 gives that row a length of 2.
    CallVoid("array_set_2D", {Ref(a), MakeReal(2), MakeReal(1), MakeReal(8)});
    EXPECT_EQ(CallReal("array_height_2d", {Ref(a)}), 3.0);
    EXPECT_EQ(CallReal("array_length_2d", {Ref(a), MakeReal(2)}), 2.0);
    Release(a);
}

TEST_F(ArrayBuiltins, CreateFillsRowZero)
{
    RValue zeros = CallWith("array_create", {MakeReal(3)});
    EXPECT_EQ(Row0(zeros), (std::vector<double>{0, 0, 0}));
    RValue s = MakeString("abc");
    const int32_t before = s.pRefString->refCount;
    RValue strings = CallWith("array_create", {MakeReal(2), Ref(s)});
    // Each of the two places holds its own count; the one made for the argument list is gone again
    // after the call.
    EXPECT_EQ(s.pRefString->refCount, before + 2);
    EXPECT_EQ(TextOf(strings.pArray->rows[0].values[1]), "abc");
    // No places are asked for, so the fill value goes unused, but the result is still an array and
    // not a plain number.
    RValue empty = CallWith("array_create", {MakeReal(0), MakeReal(5)});
    EXPECT_EQ(empty.kind, uint32_t(KIND_ARRAY));
    EXPECT_EQ(CallReal("array_length_1d", {Ref(empty)}), 0.0);
    Release(zeros);
    Release(strings);
    Release(empty);
    Release(s);
}

// Above 32000 elements the last write would land in a later row and leave
// row 0 empty: the row is capped instead, and the console says so.
TEST_F(ArrayBuiltins, CreateAboveOneRowKeepsRowZeroAtTheLimit)
{
    RValue big = CallWith("array_create", {MakeReal(40000), MakeReal(7)});
    ASSERT_EQ(big.pArray->rowCount, 1);
    EXPECT_EQ(big.pArray->rows[0].length, 32000);
    EXPECT_EQ(big.pArray->rows[0].values[31999].val, 7.0);
    Release(big);
}

TEST_F(ArrayBuiltins, SetWritesIntoTheCallersRecord)
{
    RValue a = Reals({1, 2, 3});
    // Place 5 lies beyond the three held, so the row grows to six and the gap at places 3 and 4 is
    // filled with 0.
    CallVoid("array_set", {Ref(a), MakeReal(5), MakeReal(9)});
    EXPECT_EQ(Row0(a), (std::vector<double>{1, 2, 3, 0, 0, 9}));
    // The pre form answers with the value just written, the post form below with the one it
    // replaced.
    RValue pre = CallWith("array_set_pre", {Ref(a), MakeReal(0), MakeString("x")});
    EXPECT_EQ(TextOf(pre), "x");
    RValue b = Reals({7});
    RValue post = CallWith("array_set_post", {Ref(b), MakeReal(0), MakeReal(9)});
    EXPECT_EQ(post.val, 7.0);
    EXPECT_EQ(Row0(b), (std::vector<double>{9}));
    // Place 4 did not exist, so the old value is given as real 0. The write still happens and
    // grows the row to five places.
    RValue none = CallWith("array_set_post", {Ref(b), MakeReal(4), MakeReal(1)});
    EXPECT_EQ(none.kind, uint32_t(KIND_REAL));
    EXPECT_EQ(none.val, 0.0);
    // A negative place writes nothing and reports nothing.
    const std::string report = errors.Run([&] { CallVoid("array_set", {Ref(b), MakeReal(-1), MakeReal(3)}); });
    EXPECT_EQ(report, "");
    EXPECT_EQ(Row0(b), (std::vector<double>{9, 0, 0, 0, 1}));
    Release(pre);
    Release(post);
    Release(none);
    Release(a);
    Release(b);
}

TEST_F(ArrayBuiltins, GetAnd2DReads)
{
    RValue a = Reals({4, 5, 6});
    RValue got = CallWith("array_get", {Ref(a), MakeReal(1)});
    EXPECT_EQ(got.val, 5.0);
    const std::string report = errors.Run([&] { Release(got = CallWith("array_get", {Ref(a), MakeReal(5)})); });
    // The range in the message is the number of rows and then the row's length: one row of three
    // places.
    EXPECT_NE(report.find("array_get :: Index [0,5] out of range [1,3]"), std::string::npos) << report;
    RValue notArray = CallWith("array_get", {MakeReal(3), MakeReal(0)});
    EXPECT_EQ(notArray.kind, uint32_t(KIND_UNDEFINED));
    EXPECT_EQ(CallReal("array_get_2D", {Ref(a), MakeReal(0), MakeReal(2)}), 6.0);
    // Outside the array the 2D read answers 0, where array_get reports an error.
    EXPECT_EQ(CallReal("array_get_2D", {Ref(a), MakeReal(3), MakeReal(0)}), 0.0);
    // A row index whose combined index passes 2^31 names no place.
    EXPECT_EQ(CallReal("array_get_2D", {Ref(a), MakeReal(70000), MakeReal(0)}), 0.0);
    Release(a);
}

TEST_F(ArrayBuiltins, ArgumentChecksStopTheGameWithTheirMessages)
{
    RValue a = Reals({1});
    // Each call is stored as a function so that the loop can run it inside its own capture.
    // Variants share their messages: array_set_2D_pre reports as array_set_2d.
    const struct {
        const char* expected;
        std::function<void()> call;
    } cases[] = {
        {"array_set :: argument 0 is not an array", [] { CallVoid("array_set", {MakeReal(1), MakeReal(0), MakeReal(0)}); }},
        {"array_set :: takes 3 arguments", [&] { CallVoid("array_set", {Ref(a), MakeReal(0)}); }},
        {"array_set_2d :: argument 0 is not an array",
         [] { CallVoid("array_set_2D", {MakeReal(1), MakeReal(0), MakeReal(0), MakeReal(0)}); }},
        {"array_set_2d :: takes 4 arguments", [&] { CallVoid("array_set_2D_pre", {Ref(a), MakeReal(0), MakeReal(0)}); }},
        {"array_equals :: takes 2 arguments", [&] { CallVoid("array_equals", {Ref(a)}); }},
        {"array_equals :: argument 0 is not an array", [&] { CallVoid("array_equals", {MakeReal(0), Ref(a)}); }},
        {"array_equals :: argument 1 is not an array", [&] { CallVoid("array_equals", {Ref(a), MakeReal(0)}); }},
        {"array_copy :: takes 5 arguments", [&] { CallVoid("array_copy", {Ref(a), MakeReal(0), Ref(a)}); }},
        {"array_copy :: argument 0 is not an array",
         [&] { CallVoid("array_copy", {MakeReal(0), MakeReal(0), Ref(a), MakeReal(0), MakeReal(1)}); }},
        {"array_copy :: argument 2 is not an array",
         [&] { CallVoid("array_copy", {Ref(a), MakeReal(0), MakeReal(0), MakeReal(0), MakeReal(1)}); }},
        {"trying to index a variable which is not an array",
         [] { CallVoid("array_set_post", {MakeReal(0), MakeReal(0), MakeReal(1)}); }},
    };
    for (const auto& c : cases) {
        const std::string report = errors.Run(c.call);
        EXPECT_NE(report.find(c.expected), std::string::npos) << c.expected << " / " << report;
    }
    // Several of the stored calls refer to this array, so it has to live until the loop is done.
    Release(a);
}

TEST_F(ArrayBuiltins, EqualsComparesRowsAndElements)
{
    RValue a = Reals({1, 2});
    RValue b = Reals({1, 2});
    RValue c = Reals({1, 2.5});
    // The answer is a bool, which CallReal would reject, so the value is checked directly.
    RValue r = CallWith("array_equals", {Ref(a), Ref(b)});
    EXPECT_EQ(r.kind, uint32_t(KIND_BOOL));
    EXPECT_EQ(r.val, 1.0);
    EXPECT_EQ(CallWith("array_equals", {Ref(a), Ref(c)}).val, 0.0);
    // Nested arrays made separately are different records.
    RValue inner1 = Reals({1});
    RValue inner2 = Reals({1});
    CallVoid("array_set", {Ref(a), MakeReal(2), Ref(inner1)});
    CallVoid("array_set", {Ref(b), MakeReal(2), Ref(inner2)});
    EXPECT_EQ(CallWith("array_equals", {Ref(a), Ref(b)}).val, 0.0);
    for (RValue* v : {&a, &b, &c, &inner1, &inner2}) Release(*v);
}

TEST_F(ArrayBuiltins, CopyWithinOneArrayMovesTheRangeIntactBothWays)
{
    // The first two cases need opposite copying orders. Going upwards, the first would read places
    // it had just written and give 1, 1, 1, 1; going downwards, the second would give 4, 4, 4, 4.
    // In the third the row grows from four places to six, so its storage may move while it is also
    // the source.
    const struct {
        double dest, src, length;
        std::vector<double> expected;
    } cases[] = {
        {1, 0, 3, {1, 1, 2, 3}},     // to a higher place
        {0, 1, 3, {2, 3, 4, 4}},     // to a lower place
        {2, 0, 4, {1, 2, 1, 2, 3, 4}},  // growth of the very row being read
        {0, 2, 10, {3, 4, 3, 4}},    // only the places src holds are copied
        {0, 0, 4, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        // A new array for each case, since the copy changes it in place.
        RValue a = Reals({1, 2, 3, 4});
        CallVoid("array_copy", {Ref(a), MakeReal(c.dest), Ref(a), MakeReal(c.src), MakeReal(c.length)});
        EXPECT_EQ(Row0(a), c.expected) << c.dest << " " << c.src;
        Release(a);
    }
}

TEST_F(ArrayBuiltins, CopyBetweenArraysLeavesUnheldPlacesAndNeverOverflows)
{
    RValue src = Reals({5, 6});
    RValue dest = Reals({1, 2, 3});
    // Four places are asked for but src holds two, so 5 and 6 go to places 1 and 2 and nothing is
    // written after them.
    CallVoid("array_copy", {Ref(dest), MakeReal(1), Ref(src), MakeReal(0), MakeReal(4)});
    EXPECT_EQ(Row0(dest), (std::vector<double>{1, 5, 6}));
    // A length of 2^31 - 1 walks only the two places src holds; a destination
    // past the 32-bit index range is not written.
    CallVoid("array_copy", {Ref(dest), MakeReal(0), Ref(src), MakeReal(0), MakeReal(2147483647.0)});
    EXPECT_EQ(Row0(dest), (std::vector<double>{5, 6, 6}));
    CallVoid("array_copy", {Ref(dest), MakeReal(2147483647.0), Ref(src), MakeReal(0), MakeReal(2)});
    // Row 67108 starts at 67108 * 32000 = 2147456000, which leaves place 27647 for the index
    // 2147483647. That makes 67109 rows and a last row of 27648 places; the second element would
    // need index 2147483648.
    EXPECT_EQ(dest.pArray->rowCount, 67109);  // the place 2^31 - 1 only
    EXPECT_EQ(dest.pArray->rows[67108].length, 27648);
    // A negative destination writes only the places at 0 and above.
    CallVoid("array_copy", {Ref(dest), MakeReal(-1), Ref(src), MakeReal(0), MakeReal(2)});
    // The 5 would go to place -1 and is skipped; the 6 lands at place 0, so skipping does not
    // shift the rest.
    EXPECT_EQ(dest.pArray->rows[0].values[0].val, 6.0);
    // Strings keep their counts: copied in, released when written over.
    RValue s = MakeString("t");
    RValue strings = CallWith("array_create", {MakeReal(2), Ref(s)});
    CallVoid("array_copy", {Ref(strings), MakeReal(1), Ref(strings), MakeReal(0), MakeReal(1)});
    // One count for s and one for each of the two places. Copying the string over itself adds a
    // count and drops one, so the total stays at 3.
    EXPECT_EQ(s.pRefString->refCount, 3);
    CallVoid("array_copy", {Ref(dest), MakeReal(0), Ref(strings), MakeReal(0), MakeReal(1)});
    // The place in dest adds a fourth count, while the number written over had none to drop.
    EXPECT_EQ(s.pRefString->refCount, 4);
    Release(strings);
    Release(dest);
    // Releasing strings gives back two counts and dest one, so only the count held by s is left.
    EXPECT_EQ(s.pRefString->refCount, 1);
    Release(s);
    Release(src);
}

}  // namespace
