// Positioned typed access, raw bytes and resizing of buffers.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "buffer_test_support.h"
#include "value/buffer/buffer.h"
#include "foundation/memory_manager.h"

namespace {

// Builds the buffer directly, not through the table, so the returned pointer owns it and it is
// gone when the test ends. The type picks the class: the fast type has its own, and the fixed,
// grow and wrap types share the standard one.
std::unique_ptr<IBuffer> Make(int32_t size, uint32_t type, int32_t alignment)
{
    if (type == eBuffer_Fast) return std::make_unique<Buffer_Fast>(size, type, alignment);
    return std::make_unique<Buffer_Standard>(size, type, alignment);
}

// Numbers go in as reals whatever the target type, so integer arguments pass through a double
// first. The result is the status of Write, which the tests read as 0 for success and a negative
// number for a refusal.
int WriteReal(IBuffer* b, int32_t type, double d)
{
    RValue v = MakeReal(d);
    return b->Write(type, &v);
}

int WriteText(IBuffer* b, int32_t type, const char* text)
{
    RValue v = MakeString(text);
    // The status is kept in a local because the string value has to be released after the write
    // and before the return.
    int r = b->Write(type, &v);
    Release(v);
    return r;
}

// Reads the storage directly, so it neither moves the position nor applies alignment or wrapping.
// It has no range check: offset + n must stay within the storage. A range that wraps is checked
// with two calls joined together.
std::string Hex(IBuffer* b, int32_t offset, int32_t n)
{
    std::string s;
    // Room for two hex digits and the terminating zero.
    char part[4];
    for (int32_t i = 0; i < n; ++i) {
        snprintf(part, sizeof part, "%02x", b->m_pData[offset + i]);
        s += part;
    }
    return s;
}

// A value read back, as kind and payload.
struct Got {
    // Tells which of the payload fields below was filled; the others stay 0 or empty. Both integer
    // kinds share the 64-bit field, so a test can compare the number without caring which width
    // came back.
    uint32_t kind;
    double real;
    int64_t integer;
    std::string text;
};

// Reads at the current position and moves it as Read does. The value starts undefined, so a kind
// other than that one was set by Read. A failed read still yields a Got, which is how the tests
// see the real that comes with an error status.
Got ReadOne(IBuffer* b, int32_t type, int* status = nullptr)
{
    RValue v = MakeKind(KIND_UNDEFINED);
    int r = b->Read(type, &v);
    if (status) *status = r;
    Got g{RValue_Kind(v), 0, 0, ""};
    if (g.kind == KIND_REAL) g.real = v.val;
    if (g.kind == KIND_INT32) g.integer = v.v32;
    if (g.kind == KIND_INT64) g.integer = v.v64;
    // The text is copied out before the release below, so Got does not depend on the lifetime of
    // the string record.
    if (g.kind == KIND_STRING) g.text = TextOf(v);
    Release(v);
    return g;
}

}  // namespace

// Every data type goes in little-endian at an aligned offset and comes back
// with the kind the type reads as.
TEST(BufferTyped, EveryTypeRoundTripsAlignedAndLittleEndian)
{
    struct Case {
        int32_t type;
        double value;
        const char* text;
        int32_t offset;      // where the value lands with alignment 4
        const char* bytes;   // its bytes there
        uint32_t kind;       // what Read gives
        double real;
        int64_t integer;
    };
    // Order matters, as an offset follows from the end of the entry before it, rounded up to 4.
    // The bool at 36 ends at 37, so the 64-bit value starts at 40; "hi" with its zero byte ends at
    // 51, so the text starts at 52. The 8-byte real sits at 28, which shows that alignment comes
    // from the buffer and not from the size of the type. The text stays last because it stores no
    // zero byte to end it.
    const Case cases[] = {
        {eBuffer_U8, 0xAB, nullptr, 0, "ab", KIND_INT32, 0, 0xAB},
        {eBuffer_S8, -5, nullptr, 4, "fb", KIND_INT32, 0, -5},
        {eBuffer_U16, 0xBEEF, nullptr, 8, "efbe", KIND_INT32, 0, 0xBEEF},
        {eBuffer_S16, -2, nullptr, 12, "feff", KIND_INT32, 0, -2},
        {eBuffer_U32, 4294967295.0, nullptr, 16, "ffffffff", KIND_INT64, 0, 4294967295LL},
        {eBuffer_S32, -1, nullptr, 20, "ffffffff", KIND_INT32, 0, -1},
        {eBuffer_F32, 1.5, nullptr, 24, "0000c03f", KIND_REAL, 1.5, 0},
        {eBuffer_F64, -2.25, nullptr, 28, "00000000000002c0", KIND_REAL, -2.25, 0},
        {eBuffer_Bool, 7, nullptr, 36, "01", KIND_INT32, 0, 1},
        {eBuffer_U64, 1099511627776.0 + 3, nullptr, 40, "0300000000010000", KIND_INT64, 0, 1099511627779LL},
        {eBuffer_String, 0, "hi", 48, "686900", KIND_STRING, 0, 0},
        {eBuffer_Text, 0, "yo", 52, "796f", KIND_STRING, 0, 0},
    };
    // Starting from one byte makes the buffer grow several times on the way to 54 bytes.
    auto b = Make(1, eBuffer_Grow, 4);
    for (const Case& c : cases) {
        int r = c.text ? WriteText(b.get(), c.type, c.text) : WriteReal(b.get(), c.type, c.value);
        ASSERT_EQ(r, 0) << c.type;
    }
    // The bytes are compared after the last write, so this also shows that growing kept the
    // earlier values.
    for (const Case& c : cases) {
        EXPECT_EQ(Hex(b.get(), c.offset, static_cast<int32_t>(strlen(c.bytes) / 2)), c.bytes) << c.type;
    }
    b->Seek(eBuffer_SeekStart, 0);
    for (const Case& c : cases) {
        int status = -9;
        int32_t type = c.type == eBuffer_Text ? eBuffer_Text : c.type;
        Got g = ReadOne(b.get(), type, &status);
        EXPECT_EQ(status, 0) << c.type;
        EXPECT_EQ(g.kind, c.kind) << c.type;
        if (c.kind == KIND_REAL) {
            EXPECT_EQ(g.real, c.real) << c.type;
        }
        if (c.kind == KIND_INT32 || c.kind == KIND_INT64) {
            EXPECT_EQ(g.integer, c.integer) << c.type;
        }
        if (c.kind == KIND_STRING) {
            EXPECT_EQ(g.text, c.text) << c.type;
        }
    }
}

// buffer_f16 is known but not supported: nothing is written or read.
TEST(BufferTyped, HalfFloatIsRefusedEverywhere)
{
    auto b = Make(8, eBuffer_Fixed, 1);
    EXPECT_EQ(WriteReal(b.get(), eBuffer_F16, 1.0), -1);
    EXPECT_EQ(b->m_Position, 0);
    int status = 0;
    Got g = ReadOne(b.get(), eBuffer_F16, &status);
    EXPECT_EQ(status, -1);
    // The refused read still sets a value, the real 0. That differs from a read past the end of a
    // standard buffer, which gives the real -3.
    EXPECT_EQ(g.kind, KIND_REAL);
    EXPECT_EQ(g.real, 0.0);
    RValue one = MakeReal(1.0);
    b->Poke(0, eBuffer_F16, &one);
    EXPECT_EQ(Hex(b.get(), 0, 8), "0000000000000000");
    RValue peeked = MakeKind(KIND_UNDEFINED);
    b->Peek(0, eBuffer_F16, &peeked);
    EXPECT_EQ(RValue_Kind(peeked), KIND_REAL);
    EXPECT_EQ(peeked.val, 0.0);
    // A type number that is not known gets the same status as the half float.
    EXPECT_EQ(WriteReal(b.get(), 99, 1.0), -1);
}

// Requests round up to a power of two, and the results fit a request cut to its low nine bits
// first: 520 leaves 8 and gives 8, 513 leaves 1 and gives 1, 512 and 1024 leave 0 and give 1. 511
// still rounds up to 512.
TEST(BufferTyped, AlignmentRequestRounding)
{
    const std::pair<int32_t, int32_t> cases[] = {{0, 1},   {1, 1},     {2, 2},     {3, 4},    {5, 8},  {16, 16},
                                                 {17, 32}, {100, 128}, {200, 256}, {300, 512}, {511, 512},
                                                 {512, 1}, {513, 1},   {520, 8},   {1024, 1}};
    for (auto [request, expected] : cases) EXPECT_EQ(BufferAlignmentFromRequest(request), expected) << request;
    auto b = Make(10, eBuffer_Fixed, 64);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b->m_pData) % 64, 0u);
    // The raw size is the requested size plus the alignment, which leaves room to move the data
    // start up to a multiple of 64.
    EXPECT_EQ(b->m_RawSize, 10u + 64u);
}

// The byte leaves the position at 1. The word is first moved up to 4, fills 4 to 7 and leaves the
// position at 8.
TEST(BufferTyped, ByteThenWordIsAlignedToFour)
{
    auto b = Make(16, eBuffer_Fixed, 4);
    ASSERT_EQ(WriteReal(b.get(), eBuffer_U8, 1), 0);
    ASSERT_EQ(WriteReal(b.get(), eBuffer_U32, 0x01020304), 0);
    EXPECT_EQ(Hex(b.get(), 4, 4), "04030201");
    EXPECT_EQ(b->m_Position, 8);
}

TEST(BufferTyped, GrowDoublesWhileFixedRefuses)
{
    auto grow = Make(8, eBuffer_Grow, 1);
    auto fixed = Make(8, eBuffer_Fixed, 1);
    RValue marker = MakeReal(0x11223344);
    // Poke leaves the position alone, so the marker can be placed before the seek. It shows later
    // that growing copies the old contents.
    grow->Poke(0, eBuffer_U32, &marker);
    fixed->Poke(0, eBuffer_U32, &marker);
    grow->Seek(eBuffer_SeekStart, 8);
    fixed->Seek(eBuffer_SeekStart, 8);

    // The write needs 8 + 4 = 12 bytes; doubling 8 once gives 16, which is enough. The position
    // ends at 12, the end of the data and not of the storage.
    EXPECT_EQ(WriteReal(grow.get(), eBuffer_U32, 7), 0);
    EXPECT_EQ(grow->m_Size, 16);
    EXPECT_EQ(Hex(grow.get(), 0, 4), "44332211");
    EXPECT_EQ(Hex(grow.get(), 8, 4), "07000000");
    EXPECT_EQ(grow->m_Position, 12);

    EXPECT_EQ(WriteReal(fixed.get(), eBuffer_U32, 7), -2);
    EXPECT_EQ(fixed->m_Size, 8);
    EXPECT_EQ(fixed->m_Position, 8);
    // The position equals the size, so even one byte has no room.
    EXPECT_EQ(WriteReal(fixed.get(), eBuffer_U8, 7), -2);
}

// A grow buffer resized to nothing has no size to double: it still grows.
TEST(BufferTyped, EmptyGrowBufferGrowsOnWrite)
{
    for (int32_t type : {eBuffer_U8, eBuffer_U32, eBuffer_F64, eBuffer_String}) {
        auto b = Make(4, eBuffer_Grow, 1);
        b->Resize(0);
        ASSERT_EQ(b->m_Size, 0);
        int r = type == eBuffer_String ? WriteText(b.get(), type, "abcdefghij") : WriteReal(b.get(), type, 9);
        EXPECT_EQ(r, 0) << type;
        // Ten characters and the zero byte need 11 bytes. The test asks for at least the needed
        // size and leaves the exact growth from 0 open.
        EXPECT_GE(b->m_Size, type == eBuffer_String ? 11 : BufferTypeSize(type)) << type;
        b->Seek(eBuffer_SeekStart, 0);
        Got g = ReadOne(b.get(), type);
        if (type == eBuffer_String) {
            EXPECT_EQ(g.text, "abcdefghij");
        } else if (type == eBuffer_F64) {
            EXPECT_EQ(g.real, 9.0);
        } else {
            EXPECT_EQ(g.integer, 9) << type;
        }
    }
    Buffer_Standard empty;  // the empty construction: grow, alignment 1
    EXPECT_EQ(empty.m_Type, static_cast<uint32_t>(eBuffer_Grow));
    EXPECT_EQ(WriteReal(&empty, eBuffer_U16, 0x0102), 0);
    EXPECT_EQ(Hex(&empty, 0, 2), "0201");
}

// The position wraps at 10 but alignment follows the unwrapped stream. The third word starts at 8,
// takes 8, 9, 0 and 1, and ends at stream offset 12, which is position 2. The phase is 10 mod 4 =
// 2, and 2 + 2 is a multiple of 4, so the fourth word starts right there. Aligning the bare
// position would move it to 4.
TEST(BufferTyped, WrapBufferWrapsWithStreamAlignment)
{
    auto b = Make(10, eBuffer_Wrap, 4);
    ASSERT_EQ(WriteReal(b.get(), eBuffer_U32, 0x11111111), 0);
    ASSERT_EQ(WriteReal(b.get(), eBuffer_U32, 0x22222222), 0);
    ASSERT_EQ(WriteReal(b.get(), eBuffer_U32, 0x04030201), 0);
    EXPECT_EQ(b->m_pData[8], 0x01);
    EXPECT_EQ(b->m_pData[9], 0x02);
    EXPECT_EQ(b->m_pData[0], 0x03);
    EXPECT_EQ(b->m_pData[1], 0x04);
    EXPECT_EQ(b->m_Position, 2);
    EXPECT_EQ(b->m_AlignPhase, 2);
    ASSERT_EQ(WriteReal(b.get(), eBuffer_U32, 0x0D0C0B0A), 0);
    EXPECT_EQ(Hex(b.get(), 2, 4), "0a0b0c0d");  // stream offset 12
    EXPECT_EQ(b->m_Position, 6);

    // Reading follows the same wrap: from stream offset 8 the bytes at 8, 9, 0, 1.
    b->Seek(eBuffer_SeekStart, 8);
    // The seek from the start put the phase back to 0. With the old phase of 2, position 8 would
    // count as stream offset 10 and the read would skip ahead to 12.
    Got g = ReadOne(b.get(), eBuffer_U32);
    EXPECT_EQ(g.integer, 0x04030201);
    EXPECT_EQ(b->m_Position, 2);
    EXPECT_EQ(b->m_AlignPhase, 2);
}

// A wrap buffer resized to 0 has nowhere to wrap to: every operation is a
// refusal, none divides by zero or loops.
TEST(BufferTyped, WrapBufferOfSizeZeroRefusesEverything)
{
    auto b = Make(8, eBuffer_Wrap, 4);
    b->Resize(0);
    EXPECT_EQ(b->m_Size, 0);
    EXPECT_EQ(WriteReal(b.get(), eBuffer_U8, 1), -2);
    EXPECT_EQ(WriteReal(b.get(), eBuffer_U32, 1), -2);
    int status = 0;
    Got g = ReadOne(b.get(), eBuffer_U32, &status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(g.real, -3.0);
    EXPECT_EQ(b->Seek(eBuffer_SeekRelative, -5), 0);
    // With no size to wrap by, the position moves freely upwards and is still held at 0 from
    // below.
    EXPECT_EQ(b->Seek(eBuffer_SeekRelative, 5), 5);
    RValue v = MakeReal(1);
    b->Poke(3, eBuffer_U8, &v);
    RValue peeked = MakeKind(KIND_UNDEFINED);
    b->Peek(3, eBuffer_U8, &peeked);
    // The peek left the value as it was, unlike the failed read above, which set the real -3.
    EXPECT_EQ(RValue_Kind(peeked), KIND_UNDEFINED);
    uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(b->WriteBytes(bytes, 1, 4), 0);
    EXPECT_EQ(b->ReadBytes(bytes, 1, 4), 0);
    // Nothing is compared after this call; the check is that it returns at all with a size of 0.
    b->Fill(0, -1, eBuffer_U8, &v, -1, true);
    RValue digest = MakeKind(KIND_UNDEFINED);
    b->MD5(&digest, 0, -1);
    EXPECT_EQ(RValue_Kind(digest), KIND_UNDEFINED);
}

TEST(BufferTyped, StringsAndTexts)
{
    auto b = Make(16, eBuffer_Fixed, 1);
    ASSERT_EQ(WriteText(b.get(), eBuffer_String, "abc"), 0);
    EXPECT_EQ(b->m_Position, 4);
    // A text is written without a zero byte, so three characters move the position by 3, from 4 to
    // 7.
    ASSERT_EQ(WriteText(b.get(), eBuffer_Text, "def"), 0);
    EXPECT_EQ(b->m_Position, 7);
    b->Seek(eBuffer_SeekStart, 0);
    EXPECT_EQ(ReadOne(b.get(), eBuffer_String).text, "abc");
    EXPECT_EQ(b->m_Position, 4);
    b->Seek(eBuffer_SeekStart, 0);
    // A text read stops at the zero byte and steps over it, so here it gives the same text and
    // position as the string read.
    EXPECT_EQ(ReadOne(b.get(), eBuffer_Text).text, "abc");
    EXPECT_EQ(b->m_Position, 4);

    // A text runs to the used size when no zero byte ends it first.
    auto t = Make(16, eBuffer_Grow, 1);
    t->Resize(0);
    ASSERT_EQ(WriteText(t.get(), eBuffer_Text, "xyz"), 0);
    EXPECT_EQ(t->m_UsedSize, 3);
    t->Seek(eBuffer_SeekStart, 0);
    EXPECT_EQ(ReadOne(t.get(), eBuffer_Text).text, "xyz");
    // The position ends one past the three stored bytes, just as if a zero byte had been read.
    EXPECT_EQ(t->m_Position, 4);

    // A string value without a record has no text to write.
    RValue none = MakeKind(KIND_STRING);
    none.pRefString = nullptr;
    EXPECT_EQ(b->Write(eBuffer_String, &none), -1);
}

// For standard buffers a read that does not fit returns -1 and sets the real -3, both when the
// value crosses the end and when the position is already beyond it.
TEST(BufferTyped, ReadFailuresAndKinds)
{
    auto fixed = Make(2, eBuffer_Fixed, 1);
    int status = 0;
    Got g = ReadOne(fixed.get(), eBuffer_U32, &status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(g.kind, KIND_REAL);
    EXPECT_EQ(g.real, -3.0);
    fixed->Seek(eBuffer_SeekStart, 5);
    g = ReadOne(fixed.get(), eBuffer_U8, &status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(g.real, -3.0);

    // The same byte reads back as a 32-bit integer from a standard buffer and as a real from a
    // fast one.
    auto standard = Make(2, eBuffer_Fixed, 1);
    auto fast = Make(2, eBuffer_Fast, 1);
    RValue v = MakeReal(200);
    standard->Poke(0, eBuffer_U8, &v);
    fast->Poke(0, eBuffer_U8, &v);
    EXPECT_EQ(ReadOne(standard.get(), eBuffer_U8).kind, KIND_INT32);
    Got f = ReadOne(fast.get(), eBuffer_U8);
    EXPECT_EQ(f.kind, KIND_REAL);
    EXPECT_EQ(f.real, 200.0);

    // The same four 0xFF bytes are read at 0 and then at 4. The unsigned reading, 4294967295, does
    // not fit a signed 32-bit integer and comes back as a 64-bit one; the signed reading fits and
    // gives -1.
    auto words = Make(8, eBuffer_Fixed, 1);
    memset(words->m_pData, 0xFF, 8);
    Got u = ReadOne(words.get(), eBuffer_U32);
    EXPECT_EQ(u.kind, KIND_INT64);
    EXPECT_EQ(u.integer, 4294967295LL);
    Got s = ReadOne(words.get(), eBuffer_S32);
    EXPECT_EQ(s.kind, KIND_INT32);
    EXPECT_EQ(s.integer, -1);
}

// Fast buffers take unsigned bytes; the other types tried here, even the one-byte signed type, get
// -4. No room gives -2 for writes and for reads, where a standard buffer's read gives -1.
TEST(BufferTyped, FastBufferAccessors)
{
    auto b = Make(2, eBuffer_Fast, 8);
    EXPECT_EQ(WriteReal(b.get(), eBuffer_U16, 1), -4);
    EXPECT_EQ(WriteReal(b.get(), eBuffer_U8, 0x1FF), 0);  // low byte
    EXPECT_EQ(WriteReal(b.get(), eBuffer_U8, 2), 0);      // no alignment
    EXPECT_EQ(WriteReal(b.get(), eBuffer_U8, 3), -2);
    EXPECT_EQ(Hex(b.get(), 0, 2), "ff02");
    int status = 0;
    ReadOne(b.get(), eBuffer_S8, &status);
    EXPECT_EQ(status, -4);
    // The position is still 2 after the writes, so the type is accepted and the read fails for
    // lack of data.
    ReadOne(b.get(), eBuffer_U8, &status);
    EXPECT_EQ(status, -2);
    RValue peeked = MakeKind(KIND_UNDEFINED);
    b->Peek(1, eBuffer_U8, &peeked);
    EXPECT_EQ(RValue_Kind(peeked), KIND_REAL);
    EXPECT_EQ(peeked.val, 2.0);
    b->Peek(2, eBuffer_U8, &peeked);
    // A peek past the end of a fast buffer stores the real 0 over the earlier 2. A standard buffer
    // leaves the value untouched in that case.
    EXPECT_EQ(peeked.val, 0.0);
    RValue nine = MakeReal(9);
    b->Poke(1, eBuffer_U8, &nine);
    b->Poke(2, eBuffer_U8, &nine);
    // Two bytes would fit at 0, so this poke is dropped because of its type.
    b->Poke(0, eBuffer_U16, &nine);
    EXPECT_EQ(Hex(b.get(), 0, 2), "ff09");
}

TEST(BufferTyped, PeekAndPoke)
{
    auto b = Make(8, eBuffer_Grow, 4);
    RValue v = MakeReal(0x0A0B);
    b->Poke(1, eBuffer_U16, &v);  // no alignment
    EXPECT_EQ(Hex(b.get(), 0, 4), "000b0a00");
    EXPECT_EQ(b->m_Position, 0);

    RValue peeked = MakeKind(KIND_UNDEFINED);
    b->Peek(1, eBuffer_U16, &peeked);
    EXPECT_EQ(RValue_Kind(peeked), KIND_INT32);
    EXPECT_EQ(peeked.v32, 0x0A0B);

    // Strings peek as the real 0; past the end nothing happens and a grow
    // buffer does not grow.
    b->Peek(0, eBuffer_String, &peeked);
    EXPECT_EQ(RValue_Kind(peeked), KIND_REAL);
    EXPECT_EQ(peeked.val, 0.0);
    b->Poke(6, eBuffer_U32, &v);
    EXPECT_EQ(b->m_Size, 8);
    // The value would have covered 6 to 9. Bytes 6 and 7 lie inside the buffer and are still 0, so
    // a poke that does not fit is dropped whole.
    EXPECT_EQ(Hex(b.get(), 4, 4), "00000000");
    RValue untouched = MakeKind(KIND_UNDEFINED);
    b->Peek(6, eBuffer_U32, &untouched);
    EXPECT_EQ(RValue_Kind(untouched), KIND_UNDEFINED);
    b->Peek(-1, eBuffer_U8, &untouched);
    EXPECT_EQ(RValue_Kind(untouched), KIND_UNDEFINED);

    // Offsets near the top of the 32-bit range are refused, not wrapped
    // into the storage.
    for (int32_t offset : {INT32_MAX, INT32_MAX - 1, INT32_MAX - 3}) {
        // Adding the value's size to such an offset overflows 32 bits: INT32_MAX + 4 would turn
        // negative and pass a plain comparison with the size.
        b->Poke(offset, eBuffer_U32, &v);
        b->Poke(offset, eBuffer_F64, &v);
        b->Peek(offset, eBuffer_U64, &untouched);
        EXPECT_EQ(RValue_Kind(untouched), KIND_UNDEFINED) << offset;
    }
    EXPECT_EQ(Hex(b.get(), 0, 8), "000b0a0000000000");

    // A string poke writes its zero byte; a text poke does not.
    RValue s = MakeString("ab");
    b->Poke(4, eBuffer_String, &s);
    EXPECT_EQ(Hex(b.get(), 4, 3), "616200");
    b->Poke(0, eBuffer_Text, &s);
    // The third byte is still the 0a of the first poke, which shows that no zero byte followed the
    // text.
    EXPECT_EQ(Hex(b.get(), 0, 3), "61620a");
    Release(s);
}

TEST(BufferTyped, WrapPeekAndPokeAreCyclic)
{
    auto b = Make(10, eBuffer_Wrap, 1);
    RValue v = MakeReal(0x04030201);
    b->Poke(18, eBuffer_U32, &v);  // 18 mod 10 = 8
    EXPECT_EQ(Hex(b.get(), 8, 2) + Hex(b.get(), 0, 2), "01020304");
    RValue peeked = MakeKind(KIND_UNDEFINED);
    b->Peek(8, eBuffer_U32, &peeked);
    // An unsigned 32-bit value peeks as a 64-bit integer, hence the wide field.
    EXPECT_EQ(peeked.v64, 0x04030201);
    EXPECT_EQ(b->m_Position, 0);
}

TEST(BufferTyped, SeekModes)
{
    auto b = Make(10, eBuffer_Fixed, 1);
    // Seeking from the end subtracts the offset: 10 - 3 = 7. The result is held between 0 and the
    // size, so -4 gives 10 and 40 gives 0.
    EXPECT_EQ(b->Seek(eBuffer_SeekEnd, 3), 7);
    EXPECT_EQ(b->Seek(eBuffer_SeekEnd, -4), 10);
    EXPECT_EQ(b->Seek(eBuffer_SeekEnd, 40), 0);
    EXPECT_EQ(b->Seek(eBuffer_SeekStart, -3), 0);
    EXPECT_EQ(b->Seek(eBuffer_SeekStart, 25), 25);  // no upper limit
    EXPECT_EQ(b->Seek(eBuffer_SeekRelative, -100), 0);
    EXPECT_EQ(b->Seek(eBuffer_SeekRelative, 4), 4);
    // An unknown mode leaves the position alone and returns it.
    EXPECT_EQ(b->Seek(7, 100), 4);
    b->Seek(eBuffer_SeekStart, INT32_MAX - 1);
    EXPECT_EQ(b->Seek(eBuffer_SeekRelative, 10), INT32_MAX);  // no overflow

    // A wrap buffer keeps its position inside and the phase counts the
    // stream: 10 mod 4 = 2 per turn forwards, the reverse backwards.
    auto w = Make(10, eBuffer_Wrap, 4);
    EXPECT_EQ(w->Seek(eBuffer_SeekRelative, 23), 3);
    EXPECT_EQ(w->m_AlignPhase, 0);  // two turns of 2
    EXPECT_EQ(w->Seek(eBuffer_SeekRelative, 7), 0);
    EXPECT_EQ(w->m_AlignPhase, 2);
    EXPECT_EQ(w->Seek(eBuffer_SeekRelative, -1), 9);
    EXPECT_EQ(w->m_AlignPhase, 0);
    EXPECT_EQ(w->Seek(eBuffer_SeekRelative, -INT32_MAX), 2);  // 9 - 2147483647 + 214748364 turns of 10
    w->Seek(eBuffer_SeekStart, 12);
    // Position 12 lies past one turn, which would add 2 if it were counted. A seek from the start
    // sets the phase to 0 instead.
    EXPECT_EQ(w->m_AlignPhase, 0);
}

TEST(BufferTyped, WriteAndReadBytes)
{
    const uint8_t src[6] = {1, 2, 3, 4, 5, 6};
    uint8_t dst[6] = {};

    auto grow = Make(2, eBuffer_Grow, 4);
    grow->Seek(eBuffer_SeekStart, 1);  // no alignment for raw bytes
    // The result counts bytes, not elements: 3 elements of 2 bytes give 6.
    EXPECT_EQ(grow->WriteBytes(src, 2, 3), 6);
    // Raw writes grow to 1 + 6 = 7, where doubling from 2 would have given 8.
    EXPECT_EQ(grow->m_Size, 7);  // exactly what was needed
    EXPECT_EQ(grow->m_Position, 7);
    EXPECT_EQ(Hex(grow.get(), 1, 6), "010203040506");

    auto fixed = Make(4, eBuffer_Fixed, 1);
    fixed->Seek(eBuffer_SeekStart, 2);
    // A raw write into a fixed buffer stores what fits and returns that count, while a typed write
    // that does not fit stores nothing.
    EXPECT_EQ(fixed->WriteBytes(src, 1, 6), 2);
    EXPECT_EQ(Hex(fixed.get(), 0, 4), "00000102");
    EXPECT_EQ(fixed->m_Position, 4);
    EXPECT_EQ(fixed->WriteBytes(src, 1, 1), 0);
    EXPECT_EQ(fixed->WriteBytes(nullptr, 1, 1), 0);
    EXPECT_EQ(fixed->WriteBytes(src, -1, 3), 0);
    fixed->Seek(eBuffer_SeekStart, 1);
    EXPECT_EQ(fixed->ReadBytes(dst, 1, 6), 3);
    EXPECT_EQ(dst[0], 0);
    EXPECT_EQ(dst[1], 1);
    EXPECT_EQ(dst[2], 2);
    EXPECT_EQ(fixed->ReadBytes(dst, 1, 6), 0);

    auto wrap = Make(4, eBuffer_Wrap, 1);
    wrap->Seek(eBuffer_SeekStart, 3);
    EXPECT_EQ(wrap->WriteBytes(src, 1, 6), 6);
    // 1 at 3, then 2..5 at 0..3 overwrite, 6 at 0... in order: 3:1 0:2 1:3 2:4 3:5 0:6
    EXPECT_EQ(Hex(wrap.get(), 0, 4), "06030405");
    // 3 + 6 = 9 bytes along the stream, and 9 mod 4 = 1.
    EXPECT_EQ(wrap->m_Position, 1);
    wrap->Seek(eBuffer_SeekStart, 2);
    // Reading more than the size goes round again: from 2 the bytes are 04, 05, 06, 03 and then 04
    // a second time.
    EXPECT_EQ(wrap->ReadBytes(dst, 1, 5), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dst), 5), std::string("\x04\x05\x06\x03\x04", 5));
    EXPECT_EQ(wrap->m_Position, 3);
}

TEST(BufferTyped, ResizeKeepsBytesAndResetsPosition)
{
    auto b = Make(4, eBuffer_Fixed, 16);
    memcpy(b->m_pData, "\x01\x02\x03\x04", 4);
    b->Seek(eBuffer_SeekStart, 3);
    b->Resize(8);
    EXPECT_EQ(b->m_Size, 8);
    EXPECT_EQ(b->m_RawSize, 8u + 16u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b->m_pData) % 16, 0u);
    EXPECT_EQ(Hex(b.get(), 0, 8), "0102030400000000");
    // The position survives a resize as long as it still lies inside; the resize to 2 below leaves
    // 3 outside and puts it back to 0.
    EXPECT_EQ(b->m_Position, 3);
    b->Resize(2);
    EXPECT_EQ(b->m_Position, 0);
    EXPECT_EQ(b->m_UsedSize, 2);
    EXPECT_EQ(Hex(b.get(), 0, 2), "0102");
    b->Resize(-1);
    // A negative size is ignored and the buffer stays as it was.
    EXPECT_EQ(b->m_Size, 2);

    // Caller memory is not freed by a buffer that does not own it; after a
    // resize the buffer owns its new storage.
    uint8_t outside[4] = {9, 9, 9, 9};
    Buffer_Standard over(outside, 4, eBuffer_Fixed, 1, false);
    EXPECT_EQ(over.m_pData, outside);
    // The array lives on the stack, so the resize has to copy from it without freeing it. From
    // then on the ownership flag is set, because the new storage is the buffer's to free.
    over.Resize(6);
    EXPECT_NE(over.m_pData, outside);
    EXPECT_EQ(over.m_OwnsStorage, 1);
    EXPECT_EQ(Hex(&over, 0, 6), "090909090000");
}

TEST(BufferTyped, StringHelpersAndCountedStrings)
{
    auto b = Make(4, eBuffer_Grow, 1);
    EXPECT_EQ(b->WriteString("hello"), 0);
    // A null text counts as a success and reads back below as a string holding one byte of value
    // 4, which keeps it apart from an empty string.
    EXPECT_EQ(b->WriteString(nullptr), 0);
    // The scratch value is undefined again after a call, so it holds on to no text between calls.
    EXPECT_EQ(RValue_Kind(b->m_Scratch), KIND_UNDEFINED);
    b->Seek(eBuffer_SeekStart, 0);
    char* a = b->ReadString();
    char* c = b->ReadString();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(a, "hello");
    EXPECT_STREQ(c, "\x04");
    // The strings from ReadString belong to the caller and go back through the memory manager that
    // MM_FREE stands for.
    MM_FREE(a);
    MM_FREE(c);
    EXPECT_EQ(RValue_Kind(b->m_Scratch), KIND_UNDEFINED);

    auto p = Make(1, eBuffer_Grow, 1);
    p->Resize(0);
    WriteCountedString(p.get(), "ab");
    // The count is a 32-bit number that includes the zero byte, so "ab" is stored as 3 and takes 4
    // + 3 = 7 bytes.
    EXPECT_EQ(Hex(p.get(), 0, 7), "03000000616200");
    WriteCountedString(p.get(), nullptr);
    EXPECT_EQ(Hex(p.get(), 7, 4), "07000000");
    // A null pointer is stored as the text <null>, six characters and a zero byte. The explicit
    // length of 7 makes the comparison include that zero.
    EXPECT_EQ(BytesOf(p.get(), 11, 7), std::string("<null>\0", 7));
}
