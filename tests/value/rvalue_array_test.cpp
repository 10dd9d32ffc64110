// Copy-on-write arrays: growth, the owner rule, reads, writes and the error
// record.
#include <gtest/gtest.h>

#include <vector>

#include "value/rvalue.h"
#include "value/rvalue_array.h"
#include "value/rvalue_convert.h"
#include "value/value_test_support.h"

namespace {

// Inverse of the split into row and column: row 3, column 7 gives 96007. The column must stay
// below the stride, or the result names a place in the next row.
int32_t Index(int32_t row, int32_t column) { return row * ARRAY_ROW_STRIDE + column; }

// Writes through the variable's address, which matters because the array compares that address
// with its owner to decide between writing in place and copying.
void SetReal(RValue* var, int32_t index, double d)
{
    RValue v = MakeReal(d);
    RValue_SetIndexed(var, &v, index);
}

// Starts from -1, so a read that left its output untouched would not pass for the 0 that a failed
// read delivers. Reading is not neutral: it can make var the owner of an array that has none.
double GetReal(RValue* var, int32_t index)
{
    RValue out = MakeReal(-1);
    RValue_GetIndexed(&out, var, index);
    double d = RValue_ToReal(&out);
    Release(out);
    return d;
}

class ArrayTest : public ::testing::Test {
protected:
    // The error record is global and keeps its contents, so it is reset here to make sure that a
    // flag seen in a test was raised by that test.
    void SetUp() override { ArrayError = {0, 0, 0, 0, -1}; }
    // Some tests release a or b themselves, so Release has to leave a variable in a state in which
    // it can be released again.
    void TearDown() override
    {
        Release(a);
        Release(b);
    }
    RValue a = MakeKind(KIND_UNDEFINED);
    RValue b = MakeKind(KIND_UNDEFINED);
};

TEST(ArrayIndex, CombinedIndexTruncatesTowardZero)
{
    struct Case {
        int32_t index, row, column;
    };
    // The negative cases follow C++ division, where the remainder takes the sign of the index:
    // -32001 is row -1, column -1. At the top of the range, 67108 * 32000 + 27647 is exactly
    // INT32_MAX.
    const Case cases[] = {
        {0, 0, 0},          {31999, 0, 31999},          {32000, 1, 0},     {Index(3, 7), 3, 7},
        {-1, 0, -1},        {-32000, -1, 0},            {-32001, -1, -1},  {INT32_MAX, 67108, 27647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(Array_IndexRow(c.index), c.row);
        EXPECT_EQ(Array_IndexColumn(c.index), c.column);
    }
}

TEST_F(ArrayTest, WritePastTheEndGrowsTheRowWithZeros)
{
    // The variable starts undefined, so this write has to create the array, its row 0 and six
    // columns, of which only the last receives the 9.
    SetReal(&a, Index(0, 5), 9);
    ASSERT_EQ(RValue_Kind(a), KIND_ARRAY);
    ASSERT_EQ(a.pArray->rowCount, 1);
    ASSERT_EQ(a.pArray->rows[0].length, 6);
    for (int c = 0; c < 5; ++c) {
        const RValue& e = a.pArray->rows[0].values[c];
        EXPECT_EQ(e.kind, uint32_t(KIND_REAL));
        EXPECT_EQ(e.flags, 0u);
        EXPECT_EQ(e.val, 0.0);
    }
    EXPECT_EQ(GetReal(&a, 5), 9.0);
    EXPECT_EQ(a.pArray->owner, &a);
}

// Element after element, as a loop writes a[i] = i: each index past the last
// column of a row lands in the next row, and every row, grown a little at a
// time, reads back what was written and zeros where nothing was.
TEST_F(ArrayTest, AppendingElementByElementFillsRowsOfTheStride)
{
    struct Case {
        int32_t count;     // a[i] = i for i below count
        int32_t gapWrite;  // then one more write there (-1: none)
        std::vector<int32_t> lengths;
    };
    // Lengths follow from the stride of 32000: 70000 writes fill two rows and leave 6000 for the
    // third. In the last case the write at row 4, column 2 creates rows 1 to 3 with length 0 and
    // gives row 4 a length of 3.
    const Case cases[] = {
        {5, -1, {5}},
        {5, 12, {13}},
        {32000, -1, {32000}},
        {70000, -1, {32000, 32000, 6000}},
        {33, Index(4, 2), {33, 0, 0, 0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // Each case must begin without an array, or the rows of the case before would show up in
        // its lengths.
        Release(a);
        a = MakeKind(KIND_UNDEFINED);
        for (int32_t i = 0; i < c.count; ++i) SetReal(&a, i, i);
        if (c.gapWrite >= 0) SetReal(&a, c.gapWrite, -7);
        std::vector<int32_t> lengths;
        for (int32_t r = 0; r < a.pArray->rowCount; ++r) lengths.push_back(a.pArray->rows[r].length);
        EXPECT_EQ(lengths, c.lengths);
        for (int32_t i = 0; i < c.count; ++i) ASSERT_EQ(GetReal(&a, i), double(i)) << i;
        if (c.gapWrite >= 0) {
            EXPECT_EQ(GetReal(&a, c.gapWrite), -7.0);
            // The places between the last append and the gap write hold 0.
            const int32_t row = Array_IndexRow(c.gapWrite);
            for (int32_t col = 0; col < Array_IndexColumn(c.gapWrite); ++col) {
                const int32_t i = Index(row, col);
                // Leaves out the columns filled by the appends. With 5 appends and a write at 12,
                // columns 5 to 11 are checked for zero.
                if (i >= c.count) { ASSERT_EQ(GetReal(&a, i), 0.0) << i; }
            }
        }
        ArrayError = {0, 0, 0, 0, -1};
        const int32_t past = Index(0, lengths[0]);
        // A full row is left out because its length as a column is index 32000, which is column 0
        // of the next row and may be a valid element.
        if (lengths[0] < ARRAY_ROW_STRIDE) {
            EXPECT_EQ(GetReal(&a, past), 0.0);
            EXPECT_EQ(ArrayError.flag, 1) << "one past the row's end is outside it";
        }
    }
}

TEST_F(ArrayTest, NewRowsAreEmptyAndReadingThemFillsTheErrorRecord)
{
    SetReal(&a, 0, 1);
    SetReal(&a, Index(3, 0), 2);
    ASSERT_EQ(a.pArray->rowCount, 4);
    EXPECT_EQ(a.pArray->rows[1].length, 0);
    EXPECT_EQ(a.pArray->rows[2].length, 0);
    EXPECT_EQ(a.pArray->rows[1].values, nullptr);

    // Starts as a string, so the failed read has to replace the old value with a real 0 and cannot
    // merely leave the output alone.
    RValue out = MakeString("old");
    EXPECT_FALSE(RValue_GetIndexed(&out, &a, Index(2, 0)));
    EXPECT_EQ(out.kind, uint32_t(KIND_REAL));
    EXPECT_EQ(out.val, 0.0);
    // The record holds both the request and the limits it broke: row 2, column 0, in an array of 4
    // rows whose row 2 has length 0.
    EXPECT_EQ(ArrayError.flag, 1);
    EXPECT_EQ(ArrayError.row, 2);
    EXPECT_EQ(ArrayError.column, 0);
    EXPECT_EQ(ArrayError.rowCount, 4);
    EXPECT_EQ(ArrayError.rowLength, 0);
}

TEST_F(ArrayTest, NegativeIndicesStoreNothing)
{
    // Row 0 is a valid row, so it is created before the column is refused; the array then has a
    // row of length 0 and no element.
    SetReal(&a, -1, 5);  // row 0, column -1
    ASSERT_EQ(RValue_Kind(a), KIND_ARRAY);
    EXPECT_EQ(ArrayError.flag, 1);
    EXPECT_EQ(ArrayError.row, 0);
    EXPECT_EQ(ArrayError.column, -1);
    EXPECT_EQ(ArrayError.rowLength, 0);
    EXPECT_EQ(a.pArray->rows[0].length, 0);

    ArrayError = {0, 0, 0, 0, -1};
    // Here the row itself is refused, so there is no row whose length could be reported and the
    // record shows -1 for it. The array keeps its single row.
    SetReal(&a, -32000, 5);  // row -1, column 0
    EXPECT_EQ(ArrayError.flag, 1);
    EXPECT_EQ(ArrayError.row, -1);
    EXPECT_EQ(ArrayError.column, 0);
    EXPECT_EQ(ArrayError.rowCount, 1);
    EXPECT_EQ(ArrayError.rowLength, -1);
    EXPECT_EQ(Array_ElementForWrite(&a, -32000), nullptr);
    EXPECT_EQ(a.pArray->rowCount, 1);
}

TEST_F(ArrayTest, WriteThroughANonOwnerCopiesAndWriteThroughTheOwnerIsShared)
{
    SetReal(&a, 0, 1);
    ValueCopy(&b, &a);
    ASSERT_EQ(a.pArray, b.pArray);
    // The first write made &a the owner, so writing through b splits the two variables: a keeps
    // the record with one reference and b owns the duplicate.
    SetReal(&b, 0, 2);  // b is not the owner: private duplicate
    EXPECT_NE(a.pArray, b.pArray);
    EXPECT_EQ(GetReal(&a, 0), 1.0);
    EXPECT_EQ(GetReal(&b, 0), 2.0);
    EXPECT_EQ(a.pArray->refCount, 1);
    EXPECT_EQ(b.pArray->owner, &b);

    Release(b);
    ValueCopy(&b, &a);
    // Being shared does not make the owner copy. The change is therefore visible through b as
    // well, until b itself writes.
    SetReal(&a, 0, 3);  // the owner writes in place
    EXPECT_EQ(a.pArray, b.pArray);
    EXPECT_EQ(GetReal(&b, 0), 3.0);
}

TEST_F(ArrayTest, OnlyHolderWithoutOwnerWritesInPlaceAndBecomesOwner)
{
    SetReal(&a, 0, 1);
    ValueCopy(&b, &a);
    RValueArray* rec = a.pArray;
    // Releasing the owning variable leaves the record without an owner but alive through b, which
    // now holds the only reference.
    Release(a);
    ASSERT_EQ(rec->owner, nullptr);
    // With no owner and a single holder there is nobody to protect, so no duplicate is made and b
    // takes over the record.
    SetReal(&b, 0, 4);
    EXPECT_EQ(b.pArray, rec);
    EXPECT_EQ(rec->owner, &b);
    EXPECT_EQ(GetReal(&b, 0), 4.0);
}

TEST_F(ArrayTest, ReadingThroughAnOwnerlessArrayTakesOwnership)
{
    SetReal(&a, 0, 1);
    ValueCopy(&b, &a);
    RValue c;
    ValueCopy(&c, &a);
    RValueArray* rec = a.pArray;
    Release(a);  // rec: held by b and c, no owner
    // The read alone settles who may write in place: b becomes the owner, so the later write
    // through c has to copy even though c held the same record on equal terms until now.
    EXPECT_EQ(GetReal(&b, 0), 1.0);
    EXPECT_EQ(rec->owner, &b);
    SetReal(&c, 0, 7);  // c is now a mere sharer
    EXPECT_NE(c.pArray, rec);
    EXPECT_EQ(GetReal(&b, 0), 1.0);
    Release(c);
}

TEST_F(ArrayTest, IndexedWriteIntoAStringMakesAnArray)
{
    a = MakeString("was a string");
    // A second reference to the string, so that the count of 1 after the write proves that a gave
    // up its own when it became an array.
    RValue keep;
    ValueCopy(&keep, &a);
    SetReal(&a, 2, 8);
    EXPECT_EQ(RValue_Kind(a), KIND_ARRAY);
    EXPECT_EQ(a.pArray->owner, &a);
    EXPECT_EQ(keep.pRefString->refCount, 1);
    EXPECT_EQ(GetReal(&a, 2), 8.0);
    Release(keep);
}

TEST_F(ArrayTest, ConvertingAnEmptyArrayCreatesElementZero)
{
    a.kind = KIND_ARRAY;
    a.pArray = Array_Create(&a);
    // Converting an array to a number uses element 0. The array has no rows yet, so the conversion
    // has to create that element, as a real 0.
    EXPECT_EQ(RValue_ToReal(&a), 0.0);
    ASSERT_EQ(a.pArray->rowCount, 1);
    ASSERT_EQ(a.pArray->rows[0].length, 1);
    EXPECT_EQ(a.pArray->rows[0].values[0].kind, uint32_t(KIND_REAL));
}

TEST_F(ArrayTest, ConversionMakesASharedArrayPrivate)
{
    SetReal(&a, 0, 6);
    ValueCopy(&b, &a);
    // Although it only asks for a number, the conversion goes the way of a write: b is not the
    // owner, so it gets a duplicate and a is left as the only holder of the first record.
    EXPECT_EQ(RValue_ToInt32(&b), 6);
    EXPECT_NE(a.pArray, b.pArray);
    EXPECT_EQ(a.pArray->refCount, 1);
}

TEST_F(ArrayTest, DuplicateSharesNestedArraysAndStrings)
{
    RValue s = MakeString("s");
    RValue inner = MakeKind(KIND_UNDEFINED);
    SetReal(&inner, 0, 1);
    RValue_SetIndexed(&a, &s, 0);
    RValue_SetIndexed(&a, &inner, Index(1, 0));
    ValueCopy(&b, &a);
    // The write first duplicates the array for b and then adds row 2 to the duplicate only, which
    // gives 3 rows against the 2 of a.
    SetReal(&b, Index(2, 0), 3);  // duplicates
    ASSERT_NE(a.pArray, b.pArray);
    EXPECT_EQ(b.pArray->rowCount, 3);
    EXPECT_EQ(a.pArray->rowCount, 2);
    // One reference each from s, a's element and b's element. The duplicate copies elements one
    // level deep, so the nested array below is counted three times in the same way.
    EXPECT_EQ(s.pRefString->refCount, 3);
    EXPECT_EQ(b.pArray->rows[1].values[0].pArray, inner.pArray);
    EXPECT_EQ(inner.pArray->refCount, 3);
    EXPECT_EQ(b.pArray->visitStamp, 0u);
    Release(s);
    Release(inner);
}

TEST_F(ArrayTest, ElementOwnerFollowsTheElementWhenTheRowMoves)
{
    RValue nested;
    nested.kind = KIND_ARRAY;
    nested.flags = 0;
    nested.pArray = Array_Create(nullptr);
    RValue_SetIndexed(&a, &nested, 0);  // the element becomes the owner
    RValueArray* inner = nested.pArray;
    Release(nested);
    ASSERT_EQ(inner->owner, &a.pArray->rows[0].values[0]);
    // Row 0 grows from 1 to 5001 elements and its storage moves. The owner is recorded as an
    // address, so it has to be moved along; otherwise the element would no longer be recognised as
    // owner of its own array.
    SetReal(&a, 5000, 1);  // row 0 reallocated
    EXPECT_EQ(inner->owner, &a.pArray->rows[0].values[0]);
}

TEST_F(ArrayTest, SourceInsideTheGrowingRowStaysValid)
{
    RValue s = MakeString("moved");
    RValue_SetIndexed(&a, &s, 0);
    Release(s);
    // The source lies in the row that this very call makes grow to 20001 elements, so its value
    // has to be secured before the old storage is given up.
    Array_SetElement(&a, &a.pArray->rows[0].values[0], 20000);
    RValue out = MakeKind(KIND_UNDEFINED);
    ASSERT_TRUE(RValue_GetIndexed(&out, &a, 20000));
    EXPECT_EQ(TextOf(out), "moved");
    // Held by element 0, by element 20000 and by out.
    EXPECT_EQ(out.pRefString->refCount, 3);
    Release(out);
}

TEST_F(ArrayTest, ReadIntoTheArrayVariableItself)
{
    RValue s = MakeString("elem");
    RValue_SetIndexed(&a, &s, 3);
    Release(s);
    // The output is also the last holder of the array being read. The element needs its own
    // reference before the old value of a is released, or the string would go down with the array.
    ASSERT_TRUE(RValue_GetIndexed(&a, &a, 3));  // a = a[3], a held the only reference
    EXPECT_EQ(TextOf(a), "elem");
    EXPECT_EQ(a.pRefString->refCount, 1);
}

TEST_F(ArrayTest, WholeValueReadsAndWrites)
{
    SetReal(&a, 0, 1);
    RValue out = MakeKind(KIND_UNDEFINED);
    EXPECT_TRUE(RValue_GetIndexed(&out, &a, ARRAY_NO_INDEX));
    EXPECT_EQ(out.pArray, a.pArray);
    Release(out);

    // A whole write of an ownerless array makes the source value its owner.
    RValue src;
    src.kind = KIND_ARRAY;
    src.flags = 0;
    src.pArray = Array_Create(nullptr);
    b = MakeKind(KIND_UNDEFINED);
    SetReal(&b, 0, 2);
    // With ARRAY_NO_INDEX the whole value is stored: b lets go of the array it held and shares
    // that of src, which accounts for the count of 2 below.
    RValue_SetIndexed(&b, &src, ARRAY_NO_INDEX);
    EXPECT_EQ(b.pArray, src.pArray);
    EXPECT_EQ(src.pArray->owner, &src);
    EXPECT_EQ(src.pArray->refCount, 2);
    Release(src);

    // A whole write into a non-array replaces it.
    RValue n = MakeInt32(4);
    RValue var = MakeString("x");
    RValue_SetIndexed(&var, &n, ARRAY_NO_INDEX);
    EXPECT_EQ(var.kind, uint32_t(KIND_INT32));
    EXPECT_EQ(var.v32, 4);
}

TEST_F(ArrayTest, IndexingANonArrayIsARunTimeError)
{
    ErrorCapture errors;
    a = MakeReal(5);
    RValue out = MakeKind(KIND_UNDEFINED);
    bool read = false;
    // The error is reported, yet the read still counts as successful and delivers the number
    // itself, as if it were its own element.
    std::string msg = errors.Run([&] { read = RValue_GetIndexed(&out, &a, 0); });
    EXPECT_NE(msg.find("trying to index a variable which is not an array"), std::string::npos) << msg;
    EXPECT_TRUE(read);
    EXPECT_EQ(out.val, 5.0);

    // The element lookup behaves alike after its error: it returns the variable it was given, not
    // null.
    msg = errors.Run([&] { EXPECT_EQ(ValueArrayElement(&a, 0), &a); });
    EXPECT_NE(msg.find("trying to index variable that is not an array"), std::string::npos) << msg;
}

TEST_F(ArrayTest, CompiledElementReadReportsBadIndices)
{
    ErrorCapture errors;
    SetReal(&a, Index(0, 2), 1);
    struct Case {
        int32_t index;
        const char* message;
    };
    // The array has one row of 3 columns. The row is checked before the column, so -32000 fails as
    // row -1 with the first message, while -1 is row 0, column -1 and gets as far as the second.
    const Case cases[] = {
        {Index(5, 0), "first index out of bounds request 5 maximum size is 1"},
        {-32000, "first index out of bounds request -1 maximum size is 1"},
        {Index(0, 7), "second index out of bounds request 0,7 maximum size is 3"},
        {-1, "second index out of bounds request 0,-1 maximum size is 3"},
    };
    for (const Case& c : cases) {
        // Starts as a non-null pointer, so the null checked below must come from the call.
        RValue* e = &a;
        std::string msg = errors.Run([&] { e = ValueArrayElement(&a, c.index); });
        EXPECT_NE(msg.find(c.message), std::string::npos) << msg;
        EXPECT_EQ(e, nullptr);
    }
    EXPECT_EQ(ValueArrayElement(&a, 2), &a.pArray->rows[0].values[2]);
}

TEST_F(ArrayTest, FindElementCreatesNothing)
{
    SetReal(&a, 1, 3);
    EXPECT_EQ(Array_FindElement(&a, 1), &a.pArray->rows[0].values[1]);
    EXPECT_EQ(Array_FindElement(&a, 2), nullptr);
    EXPECT_EQ(Array_FindElement(&a, Index(1, 0)), nullptr);
    EXPECT_EQ(Array_FindElement(&a, -1), nullptr);
    // After misses by column, by row and by a negative index, the array still has its one row of 2
    // elements, unlike with Array_ElementForWrite, which would have grown it.
    EXPECT_EQ(a.pArray->rowCount, 1);
    EXPECT_EQ(a.pArray->rows[0].length, 2);
    RValue r = MakeReal(1);
    EXPECT_EQ(Array_FindElement(&r, 0), nullptr);

    ErrorCapture errors;
    // An unset variable is an error, whereas the real above just yields null without a message.
    RValue unset = MakeKind(KIND_UNSET);
    std::string msg = errors.Run([&] { EXPECT_EQ(Array_FindElement(&unset, 0), nullptr); });
    EXPECT_NE(msg.find("ARRAY argument is unset"), std::string::npos) << msg;
}

TEST_F(ArrayTest, ReleasingTheLastReferenceFreesNestedArrays)
{
    // Measured while a is still undefined, so the total has to return to exactly this value once
    // the array, the one nested in it and the string are all gone.
    uint64_t before = MemoryManagerTrackedTotal();
    {
        RValue inner = MakeKind(KIND_UNDEFINED);
        RValue s = MakeString("deep");
        RValue_SetIndexed(&inner, &s, Index(2, 4));
        RValue_SetIndexed(&a, &inner, 7);
        // From here on a alone keeps the nested array, and that array alone keeps the string, so
        // one release has to free all three levels.
        Release(inner);
        Release(s);
    }
    Release(a);
    EXPECT_EQ(MemoryManagerTrackedTotal(), before);
}

// A chain of arrays, each holding a number and the next, as a game builds a
// linked list of nodes: released from its head, every array goes, however
// deep the chain (freed one inside another, it would exhaust the stack).
TEST_F(ArrayTest, ReleasingAVeryDeepChainFreesEveryArray)
{
    const uint64_t before = MemoryManagerTrackedTotal();
    RValue chain = MakeArrayChain(400000);
    // A string inside the innermost array goes too.
    RValue* innermost = &chain;
    // Element 1 is the link to the next array. The loop follows it until an array has no such
    // element or holds something other than an array there.
    while (RValue* next = Array_FindElement(innermost, 1)) {
        if (RValue_Kind(*next) != KIND_ARRAY) break;
        innermost = next;
    }
    RValue s = MakeString("last");
    // innermost points at the element that holds the last array, not at a copy of it. Writing
    // through a copy could duplicate the array and leave the chain itself without the string.
    RValue_SetIndexed(innermost, &s, 2);
    Release(s);
    Release(chain);
    EXPECT_EQ(MemoryManagerTrackedTotal(), before);
}

}  // namespace
