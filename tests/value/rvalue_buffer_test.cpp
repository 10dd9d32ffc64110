// The binary form of values in buffers: layout, round trips and damaged input.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "value/buffer/buffer.h"
#include "value/rvalue.h"
#include "value/rvalue_array.h"
#include "value/rvalue_buffer.h"
#include "value/rvalue_convert.h"
#include "value/value_test_support.h"

namespace {

// What was written so far.
std::vector<uint8_t> Bytes(const IBuffer& b) { return std::vector<uint8_t>(b.m_pData, b.m_pData + b.m_Position); }

// Copies the integer's bytes as the machine holds them, so on a little-endian host 7 is appended
// as 07 00 00 00. The expected streams rest on the buffer writer using that same order.
void PutS32(std::vector<uint8_t>& out, int32_t n)
{
    uint8_t le[4];
    std::memcpy(le, &n, 4);
    out.insert(out.end(), le, le + 4);
}

void PutF64(std::vector<uint8_t>& out, double d)
{
    uint8_t le[8];
    std::memcpy(le, &d, 8);
    out.insert(out.end(), le, le + 8);
}

// Writes v and reads it back into *out (which holds nothing); the read ends
// where the write did.
void RoundTrip(const RValue& v, RValue* out)
{
    // The 16 bytes are just a starting size: an array soon needs more, so the growing of the
    // buffer is exercised along with the round trip.
    Buffer_Standard b(16, eBuffer_Grow, 1);
    RValue_WriteToBuffer(&v, &b);
    // The end has to be noted before Seek puts the position back to 0; afterwards it is the one
    // record of how many bytes the read must consume.
    int32_t end = b.m_Position;
    b.Seek(eBuffer_SeekStart, 0);
    RValue_ReadFromBuffer(out, &b);
    EXPECT_EQ(b.m_Position, end);
}

// Checks the byte order of an array: kind, row count, then for each row its length followed by its
// elements, each with its own kind word. The rows differ in length, so a single shared row length
// would not pass.
TEST(ValueBuffer, LayoutOfAnArray)
{
    // [[1.5, int32 7], ["ab"]]
    RValue a = MakeKind(KIND_UNDEFINED);
    RValue r = MakeReal(1.5);
    RValue i = MakeInt32(7);
    RValue s = MakeString("ab");
    // Indexes 0 and 1 fall in row 0, while ARRAY_ROW_STRIDE is the first element of row 1. The
    // first call also turns the undefined value into an array.
    RValue_SetIndexed(&a, &r, 0);
    RValue_SetIndexed(&a, &i, 1);
    RValue_SetIndexed(&a, &s, ARRAY_ROW_STRIDE);
    // The stream comes to 43 bytes: 12 up to the first element, 12 for the real, 8 for the int32,
    // 4 for the second row's length and 7 for the string. Eight bytes therefore force the buffer
    // to grow while writing.
    Buffer_Standard b(8, eBuffer_Grow, 1);
    RValue_WriteToBuffer(&a, &b);

    std::vector<uint8_t> expect;
    PutS32(expect, KIND_ARRAY);
    PutS32(expect, 2);
    PutS32(expect, 2);
    PutS32(expect, KIND_REAL);
    PutF64(expect, 1.5);
    PutS32(expect, KIND_INT32);
    PutS32(expect, 7);
    PutS32(expect, 1);
    PutS32(expect, KIND_STRING);
    expect.insert(expect.end(), {'a', 'b', 0});
    EXPECT_EQ(Bytes(b), expect);
    // The buffer's scratch value must end up undefined, so that no written element stays behind in
    // it once the call is over.
    EXPECT_EQ(RValue_Kind(b.m_Scratch), KIND_UNDEFINED);
    Release(a);
    Release(s);
}

TEST(ValueBuffer, RoundTripsKeepKindWordAndPayload)
{
    int target = 0;
    // The integers are picked to show lost bits: INT64_MIN + 3 has bits set in both 32-bit halves,
    // so a payload cut to 32 bits would not compare equal.
    const RValue values[] = {
        MakeReal(-2.25),          MakeBool(true),           MakeInt32(INT32_MIN),
        MakeInt64(INT64_MIN + 3), MakePtr(&target),         MakeKind(KIND_UNDEFINED),
        MakeKind(KIND_NULL),      MakeKind(KIND_UNSET),
    };
    for (const RValue& v : values) {
        SCOPED_TRACE(v.kind);
        RValue out = MakeKind(KIND_UNDEFINED);
        RoundTrip(v, &out);
        EXPECT_EQ(out.kind, v.kind);
        // Compares through the union member that the kind uses; a bool is kept as a double in val.
        // Kinds without a payload must read back with all 64 bits zero.
        switch (v.kind) {
        case KIND_REAL:
        case KIND_BOOL: EXPECT_EQ(out.val, v.val); break;
        case KIND_INT32: EXPECT_EQ(out.v32, v.v32); break;
        case KIND_INT64:
        case KIND_PTR: EXPECT_EQ(out.v64, v.v64); break;
        default: EXPECT_EQ(out.v64, 0); break;
        }
    }
}

TEST(ValueBuffer, StringsAndArraysComeBackAsFreshCopies)
{
    RValue s = MakeString("saved");
    RValue sOut = MakeKind(KIND_UNDEFINED);
    RoundTrip(s, &sOut);
    EXPECT_EQ(TextOf(sOut), "saved");
    // Different records with a count of 1 mean that the value read shares nothing with its source,
    // so both have to be released.
    EXPECT_NE(sOut.pRefString, s.pRefString);
    EXPECT_EQ(sOut.pRefString->refCount, 1);

    RValue inner = MakeKind(KIND_UNDEFINED);
    RValue_SetIndexed(&inner, &s, 3);
    RValue a = MakeKind(KIND_UNDEFINED);
    // Lands in row 2, column 1. This leaves rows 0 and 1 without elements and fills column 0 of
    // row 2, which is where the row count of 3 and the length of 2 below come from.
    RValue_SetIndexed(&a, &inner, ARRAY_ROW_STRIDE * 2 + 1);
    RValue aOut = MakeKind(KIND_UNDEFINED);
    RoundTrip(a, &aOut);
    ASSERT_EQ(RValue_Kind(aOut), KIND_ARRAY);
    EXPECT_NE(aOut.pArray, a.pArray);
    EXPECT_EQ(aOut.pArray->refCount, 1);
    EXPECT_EQ(aOut.pArray->owner, &aOut);
    ASSERT_EQ(aOut.pArray->rowCount, 3);
    EXPECT_EQ(aOut.pArray->rows[0].length, 0);
    ASSERT_EQ(aOut.pArray->rows[2].length, 2);
    RValue* e = &aOut.pArray->rows[2].values[1];
    ASSERT_EQ(RValue_Kind(*e), KIND_ARRAY);
    // The owner of a nested array must be the element slot it finally lives in, not some temporary
    // value used while reading.
    EXPECT_EQ(e->pArray->owner, e);
    RValue* text = Array_FindElement(e, 3);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(TextOf(*text), "saved");
    EXPECT_EQ(text->pRefString->refCount, 1);
    for (RValue* v : {&s, &sOut, &inner, &a, &aOut}) Release(*v);
}

// Starts the two sides with different flags, 7 and 2. Finding 2 afterwards shows both that the 7
// did not travel and that reading leaves the target's flags alone.
TEST(ValueBuffer, FlagsAreNeitherWrittenNorRead)
{
    RValue v = MakeReal(3);
    v.flags = 7;
    Buffer_Standard b(16, eBuffer_Grow, 1);
    RValue_WriteToBuffer(&v, &b);
    b.Seek(eBuffer_SeekStart, 0);
    RValue out = MakeKind(KIND_UNDEFINED);
    out.flags = 2;
    RValue_ReadFromBuffer(&out, &b);
    EXPECT_EQ(out.flags, 2u);
    EXPECT_EQ(out.val, 3.0);
}

TEST(ValueBuffer, MarkedValuesTravelWithTheirKindWordOnly)
{
    RValue m = MakeReal(5);
    // The mark sits in the kind word beside KIND_REAL. A plain real would take 12 bytes, 4 for the
    // kind and 8 for the number; with the mark the 5 is left out and reads back as zero.
    m.kind |= KIND_MARK_DS_MAP;
    Buffer_Standard b(16, eBuffer_Grow, 1);
    RValue_WriteToBuffer(&m, &b);
    EXPECT_EQ(b.m_Position, 4);
    RValue out = MakeKind(KIND_UNDEFINED);
    RoundTrip(m, &out);
    EXPECT_EQ(out.kind, KIND_MARK_DS_MAP | KIND_REAL);
    EXPECT_EQ(out.v64, 0);
}

TEST(ValueBuffer, EmptyStringAndRecordlessArrayKeepTheReaderInStep)
{
    // [string without record, array without record, 9]
    RValue a = MakeKind(KIND_UNDEFINED);
    // Neither value has a record, yet each must still write what the reader will look for: a
    // terminator for the text, a row count of 0 for the array. With either left out, the 9 after
    // them would be read from the wrong offset.
    RValue noText = MakeKind(KIND_STRING);
    RValue noRecord = MakeKind(KIND_ARRAY);
    RValue nine = MakeReal(9);
    RValue_SetIndexed(&a, &noText, 0);
    RValue_SetIndexed(&a, &noRecord, 1);
    RValue_SetIndexed(&a, &nine, 2);
    RValue out = MakeKind(KIND_UNDEFINED);
    RoundTrip(a, &out);
    ASSERT_EQ(RValue_Kind(out), KIND_ARRAY);
    ASSERT_EQ(out.pArray->rows[0].length, 3);
    RValue* e = out.pArray->rows[0].values;
    EXPECT_EQ(RValue_Kind(e[0]), KIND_STRING);
    EXPECT_EQ(TextOf(e[0]), "");
    ASSERT_EQ(RValue_Kind(e[1]), KIND_ARRAY);
    ASSERT_NE(e[1].pArray, nullptr);
    EXPECT_EQ(e[1].pArray->rowCount, 0);
    EXPECT_EQ(e[2].val, 9.0);
    Release(a);
    Release(out);
}

TEST(ValueBuffer, DamagedInputIsBoundedByTheBuffer)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> hugeRows, hugeRow, negative, truncated, deep;
    // The counts promise far more than follows: hugeRows ends right after its row count, and
    // hugeRow right after its row length.
    PutS32(hugeRows, KIND_ARRAY);
    PutS32(hugeRows, 0x7FFFFFFF);
    PutS32(hugeRow, KIND_ARRAY);
    PutS32(hugeRow, 1);
    PutS32(hugeRow, 0x10000000);
    PutS32(negative, KIND_ARRAY);
    PutS32(negative, -5);
    PutS32(truncated, KIND_ARRAY);
    PutS32(truncated, 1);
    PutS32(truncated, 3);
    PutS32(truncated, KIND_REAL);
    PutF64(truncated, 4.0);
    PutS32(truncated, KIND_INT32);  // its payload and the third element are missing
    // Each level takes 12 bytes and declares one row with one element, which is the next level.
    // The innermost level declares an element for which no bytes are left.
    for (int i = 0; i < 2000; ++i) {
        PutS32(deep, KIND_ARRAY);
        PutS32(deep, 1);
        PutS32(deep, 1);
    }
    const Case cases[] = {
        {"row count beyond the data", hugeRows},
        {"row length beyond the data", hugeRow},
        {"negative row count", negative},
        {"truncated", truncated},
        {"nested deeper than the reader follows", deep},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Buffer_Standard b(int32_t(c.bytes.size()), eBuffer_Fixed, 1);
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!c.bytes.empty()) std::memcpy(b.m_pData, c.bytes.data(), c.bytes.size());
        // The bytes were copied in directly and not through the buffer's write calls, so the used
        // size has to be set by hand.
        b.m_UsedSize = int32_t(c.bytes.size());
        RValue out = MakeKind(KIND_UNDEFINED);
        RValue_ReadFromBuffer(&out, &b);
        if (c.bytes.empty()) {
            EXPECT_EQ(RValue_Kind(out), KIND_UNDEFINED);
        } else {
            ASSERT_EQ(RValue_Kind(out), KIND_ARRAY);
            ASSERT_NE(out.pArray, nullptr);
            // Every row needs at least its 4-byte length, so a count above a quarter of the input
            // cannot be genuine. For hugeRows, 8 bytes allow at most 2 rows.
            EXPECT_LE(int64_t(out.pArray->rowCount), int64_t(c.bytes.size()) / 4);
        }
        Release(out);
    }
    // What a truncated array read before running out is kept.
    Buffer_Standard b(int32_t(truncated.size()), eBuffer_Fixed, 1);
    std::memcpy(b.m_pData, truncated.data(), truncated.size());
    b.m_UsedSize = int32_t(truncated.size());
    RValue out = MakeKind(KIND_UNDEFINED);
    RValue_ReadFromBuffer(&out, &b);
    // The row keeps its declared length of 3. Element 0 is complete, element 1 has its kind word
    // but no payload, and element 2, for which nothing was left, is a real.
    ASSERT_EQ(out.pArray->rows[0].length, 3);
    EXPECT_EQ(out.pArray->rows[0].values[0].val, 4.0);
    EXPECT_EQ(out.pArray->rows[0].values[1].kind, uint32_t(KIND_INT32));
    EXPECT_EQ(out.pArray->rows[0].values[2].kind, uint32_t(KIND_REAL));
    Release(out);
}

// A chain of arrays as deep as a game makes one (each node holding a number
// and the next node) goes through and back whole; an array that holds itself
// is written as having no rows where it recurs, as the data structures'
// text does, so that the writing ends.
TEST(ValueBuffer, DeepChainsRoundTripAndSelfContainingArraysEnd)
{
    // At this depth, code that called itself once per level would need 300000 nested calls to
    // write, read or release the chain.
    RValue chain = MakeArrayChain(300000);
    RValue out = MakeKind(KIND_UNDEFINED);
    RoundTrip(chain, &out);
    bool inOrder = false;
    EXPECT_EQ(ArrayChainDepth(out, &inOrder), 300000);
    EXPECT_TRUE(inOrder);
    Release(out);
    Release(chain);

    // [7, itself, [itself]]
    RValue self = MakeKind(KIND_UNDEFINED);
    RValue seven = MakeReal(7);
    RValue_SetIndexed(&self, &seven, 0);
    RValue holder = MakeKind(KIND_UNDEFINED);
    RValue_SetIndexed(&holder, &self, 0);
    RValue_SetIndexed(&self, &self, 1);
    RValue_SetIndexed(&self, &holder, 2);
    Buffer_Standard b(16, eBuffer_Grow, 1);
    RValue_WriteToBuffer(&self, &b);
    std::vector<uint8_t> expect;
    PutS32(expect, KIND_ARRAY);
    PutS32(expect, 1);
    PutS32(expect, 3);
    PutS32(expect, KIND_REAL);
    PutF64(expect, 7);
    // The array is still being written when it turns up as its own element 1, so the nested
    // occurrence is cut to a kind and a row count of 0.
    PutS32(expect, KIND_ARRAY);
    PutS32(expect, 0);
    // The holder is not itself being written yet, so it goes out in full; its single element leads
    // back to the outer array and is cut in the same way.
    PutS32(expect, KIND_ARRAY);
    PutS32(expect, 1);
    PutS32(expect, 1);
    PutS32(expect, KIND_ARRAY);
    PutS32(expect, 0);
    EXPECT_EQ(Bytes(b), expect);
    // (the cycle is broken by hand: released, it would keep itself)
    RValue none = MakeKind(KIND_UNDEFINED);
    // Both slots have to be cleared: slot 1 holds the array directly, and slot 2 leads back to it
    // through holder.
    RValue_SetIndexed(&self, &none, 1);
    RValue_SetIndexed(&self, &none, 2);
    Release(holder);
    Release(self);
}

}  // namespace
