// Copy, assignment and release of tagged values; strings.
#include <gtest/gtest.h>

#include <cstring>

#include "value/rvalue.h"
#include "value/rvalue_array.h"
#include "value/rvalue_convert.h"
#include "value/script_object.h"
#include "value/value_test_support.h"

namespace {

// Eight different bytes, so a copy that moves only part of the payload can be told apart: the low
// half alone is 0x55667788.
constexpr int64_t kPattern = 0x1122334455667788;
// Preset for the destination; whatever part of it survives shows which bits the copy left alone.
constexpr int64_t kFill = int64_t(0xAAAAAAAAAAAAAAAAull);

struct CopyCase {
    uint32_t kind;
    // How much of the 64-bit payload must arrive: all of it, the low 32 bits with the upper half
    // of the destination untouched, or nothing.
    enum { kAll, kLow32, kNone } payload;
};

TEST(ValueCopy, CopiesKindFlagsAndThePayloadTheKindUses)
{
    // The last row puts a mark bit on top of KIND_REAL. The payload must be chosen by the base
    // kind beneath the mark, while the mark itself still has to reach the copy.
    const CopyCase cases[] = {
        {KIND_REAL, CopyCase::kAll},      {KIND_PTR, CopyCase::kAll},       {KIND_VEC3, CopyCase::kNone},
        {KIND_UNDEFINED, CopyCase::kNone}, {KIND_INT32, CopyCase::kLow32},  {KIND_VEC4, CopyCase::kNone},
        {KIND_VEC44, CopyCase::kNone},    {KIND_INT64, CopyCase::kAll},     {KIND_ACCESSOR, CopyCase::kAll},
        {KIND_NULL, CopyCase::kNone},     {KIND_BOOL, CopyCase::kAll},      {KIND_ITERATOR, CopyCase::kAll},
        {KIND_UNSET, CopyCase::kNone},    {KIND_MARK_DS_MAP | KIND_REAL, CopyCase::kAll},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.kind);
        // Fields are written directly, and neither value is released afterwards: under KIND_PTR
        // the pattern is only a number, not the address of an object.
        RValue src;
        src.v64 = kPattern;
        src.flags = 7;
        src.kind = c.kind;
        RValue dst;
        dst.v64 = kFill;
        dst.flags = 0;
        dst.kind = KIND_UNDEFINED;
        ValueCopy(&dst, &src);
        EXPECT_EQ(dst.kind, c.kind);
        EXPECT_EQ(dst.flags, 7u);
        switch (c.payload) {
        case CopyCase::kAll: EXPECT_EQ(dst.v64, kPattern); break;
        // The upper half keeps the fill and the lower half takes the pattern, so a full 64-bit
        // copy fails here just as a missing one does. The cast is needed because the expected
        // constant does not fit a signed 64-bit integer.
        case CopyCase::kLow32: EXPECT_EQ(uint64_t(dst.v64), 0xAAAAAAAA55667788ull); break;
        case CopyCase::kNone: EXPECT_EQ(dst.v64, kFill); break;
        }
    }
}

TEST(ValueCopy, StringGainsAReferenceAndTheLastReleaseFreesIt)
{
    // Taken before the first string exists, so the comparison at the end fails if either the
    // record or its text stays allocated.
    uint64_t before = MemoryManagerTrackedTotal();
    RValue a = MakeString("hello");
    EXPECT_EQ(a.pRefString->refCount, 1);
    EXPECT_EQ(a.pRefString->length, 5);
    RValue b;
    ValueCopy(&b, &a);
    EXPECT_EQ(b.pRefString, a.pRefString);
    EXPECT_EQ(a.pRefString->refCount, 2);
    // Drops the count from 2 to 1. From here on the record may only be reached through b, since a
    // has given up its share.
    Release(a);
    EXPECT_EQ(b.pRefString->refCount, 1);
    EXPECT_EQ(TextOf(b), "hello");
    Release(b);
    EXPECT_EQ(MemoryManagerTrackedTotal(), before);
}

TEST(ValueCopy, MissingRecordOrTextReadsAsEmpty)
{
    // A string value with no record at all, as opposed to the case further down, where a record
    // exists but its text is null.
    RValue none = MakeKind(KIND_STRING);
    RValue copy;
    ValueCopy(&copy, &none);
    EXPECT_EQ(copy.pRefString, nullptr);
    EXPECT_EQ(TextOf(copy), "");
    RValue_Free(&copy);
    EXPECT_EQ(copy.v64, 0);

    RValue nullText = MakeKind(KIND_UNDEFINED);
    // A null text still creates a record, with length 0, so code that tests only pRefString cannot
    // assume there is text behind it.
    RValue_SetString(&nullText, nullptr);
    ASSERT_NE(nullText.pRefString, nullptr);
    EXPECT_EQ(nullText.pRefString->text, nullptr);
    EXPECT_EQ(nullText.pRefString->length, 0);
    EXPECT_EQ(TextOf(nullText), "");
    RValue args[1] = {nullText};
    // ZRGetString hands back the null itself, whereas TextOf turns it into an empty string;
    // callers of ZRGetString have to cope with null.
    EXPECT_EQ(ZRGetString(args, 0), nullptr);
    RValue_Free(&nullText);
    EXPECT_EQ(nullText.v64, 0);
}

TEST(ValueAssign, SelfAssignmentChangesNothing)
{
    // Both values hold the sole reference to their payload. An assignment that released the old
    // payload before taking the new one would free the very thing it is about to store.
    RValue s = MakeString("only");
    RValue a = MakeKind(KIND_UNDEFINED);
    RValue one = MakeReal(1);
    RValue_SetIndexed(&a, &one, 0);
    RValueArray* rec = a.pArray;
    ValueAssign(&s, &s);
    ValueAssign(&a, &a);
    EXPECT_EQ(s.pRefString->refCount, 1);
    EXPECT_EQ(TextOf(s), "only");
    EXPECT_EQ(a.pArray, rec);
    EXPECT_EQ(rec->refCount, 1);
    // The owner field holds the address of a value, not a count, so it has to be checked
    // separately from the reference count.
    EXPECT_EQ(rec->owner, &a);
    Release(s);
    Release(a);
}

TEST(ValueAssign, ElementOfTheLastReferencedArraySurvivesTheRelease)
{
    // a = [ "text", [7] ]; a is the only holder of the outer array.
    RValue a = MakeKind(KIND_UNDEFINED);
    RValue text = MakeString("text");
    RValue inner = MakeKind(KIND_UNDEFINED);
    RValue seven = MakeReal(7);
    RValue_SetIndexed(&inner, &seven, 0);
    RValue_SetIndexed(&a, &text, 0);
    RValue_SetIndexed(&a, &inner, 1);
    // The outer array has its own references to both elements by now, so dropping these leaves it
    // as their only holder.
    Release(text);
    Release(inner);

    RValue copy;
    ValueCopy(&copy, &a);  // keep a second holder for the second round
    // The source lies inside the array that a is about to let go. The element's payload must gain
    // its reference before that array is released.
    ValueAssign(&a, Array_FindElement(&a, 0));
    EXPECT_EQ(RValue_Kind(a), KIND_STRING);
    EXPECT_EQ(TextOf(a), "text");
    EXPECT_EQ(a.pRefString->refCount, 2);  // a and the element still in `copy`

    // Now the only holder of the outer array takes its array element.
    ValueAssign(&a, &copy);
    Release(copy);
    ASSERT_EQ(a.pArray->refCount, 1);
    // This time the outer array really dies, and its elements with it. The inner array goes from 1
    // to 2 when a takes it and back to 1 when the dying element lets go, and its owner becomes a.
    ValueAssign(&a, Array_FindElement(&a, 1));
    ASSERT_EQ(RValue_Kind(a), KIND_ARRAY);
    EXPECT_EQ(a.pArray->refCount, 1);
    EXPECT_EQ(a.pArray->owner, &a);
    EXPECT_EQ(RValue_ToReal(Array_FindElement(&a, 0)), 7.0);
    Release(a);
}

TEST(ValueAssign, ReplacesAndReleasesTheOldPayload)
{
    // The second holder keeps the record alive after v is overwritten, so its count can be
    // inspected: 2 while v shares it, 1 afterwards.
    RValue keep = MakeString("old");
    RValue v;
    ValueCopy(&v, &keep);
    RValue n = MakeInt32(5);
    ValueAssign(&v, &n);
    EXPECT_EQ(RValue_Kind(v), KIND_INT32);
    EXPECT_EQ(v.v32, 5);
    EXPECT_EQ(keep.pRefString->refCount, 1);
    Release(keep);
}

TEST(RValueFree, ReleasingTheOwnerOfASharedArrayClearsTheOwner)
{
    RValue a = MakeKind(KIND_UNDEFINED);
    RValue one = MakeReal(1);
    RValue_SetIndexed(&a, &one, 0);
    RValueArray* rec = a.pArray;
    RValue b;
    ValueCopy(&b, &a);
    EXPECT_EQ(rec->refCount, 2);
    // Copying raises the count but does not move ownership; the owner is still the value through
    // which the array was built.
    EXPECT_EQ(rec->owner, &a);
    RValue_Free(&a);
    // The owner is an address, so it must not go on naming a value that has given up the array.
    // The remaining holder b does not become owner automatically.
    EXPECT_EQ(rec->owner, nullptr);
    EXPECT_EQ(rec->refCount, 1);
    EXPECT_EQ(a.pArray, rec);  // the surviving array is still named by the payload
    Release(b);
}

TEST(RValueFree, LastArrayReferenceReleasesEveryStringElement)
{
    uint64_t before = MemoryManagerTrackedTotal();
    RValue s = MakeString("shared");
    RValue a = MakeKind(KIND_UNDEFINED);
    // The indices are 0, ARRAY_ROW_STRIDE + 1 and 2 * ARRAY_ROW_STRIDE + 2, so each string lands a
    // stride or more from the one before, and the release has to reach all of them. The count
    // becomes 1 + 3 = 4.
    for (int32_t i = 0; i < 3; ++i) RValue_SetIndexed(&a, &s, i * ARRAY_ROW_STRIDE + i);
    EXPECT_EQ(s.pRefString->refCount, 4);
    RValue_Free(&a);
    // The payload is zeroed when the last reference goes, unlike the shared case above, where it
    // still names the array.
    EXPECT_EQ(a.v64, 0);
    EXPECT_EQ(s.pRefString->refCount, 1);
    Release(s);
    EXPECT_EQ(MemoryManagerTrackedTotal(), before);
}

TEST(RValueFree, OwnedPointerIsDeletedOncePerReleaseAndOnlyWhenFlagged)
{
    int deleted = 0;
    // Lives on the stack, so a delete through the unflagged value would be an error in itself,
    // besides raising the counter.
    CountedOwned notOwned(&deleted);
    RValue plain = MakePtr(&notOwned);
    RValue_Free(&plain);
    EXPECT_EQ(deleted, 0);

    RValue owned = MakePtr(new CountedOwned(&deleted), RVALUE_FLAG_OWNED);
    RValue_Free(&owned);
    EXPECT_EQ(deleted, 1);

    // The flag with a null pointer must not lead to a delete; the counter stays at the 1 from the
    // previous release.
    RValue nullOwned = MakePtr(nullptr, RVALUE_FLAG_OWNED);
    RValue_Free(&nullOwned);
    EXPECT_EQ(deleted, 1);
}

TEST(RValueFree, MarkedRealBehavesAsAReal)
{
    RValue m = MakeReal(4);
    m.kind = KIND_MARK_DS_MAP | KIND_REAL;
    // The decision to free looks through the mark at the base kind: a marked real needs nothing,
    // while a marked string, tested below, must still drop its reference.
    EXPECT_FALSE(RValue_NeedsFree(m));
    RValue copy;
    ValueCopy(&copy, &m);
    EXPECT_EQ(copy.kind, KIND_MARK_DS_MAP | KIND_REAL);
    EXPECT_EQ(RValue_ToReal(&copy), 4.0);
    EXPECT_STREQ(RValue_KindName(&copy), "number");

    RValue markedString = MakeString("x");
    markedString.kind |= KIND_MARK_DS_LIST;
    EXPECT_TRUE(RValue_NeedsFree(markedString));
    Release(markedString);
}

TEST(StringSetters, SetStringReplacesReleasesAndClearsFlags)
{
    RValue v = MakeString("first");
    v.flags = 7;
    v.kind |= KIND_MARK_DS_MAP;
    // The whole kind word is replaced, so the mark bit disappears along with the old flags and the
    // old record.
    RValue_SetString(&v, "second");
    EXPECT_EQ(v.kind, uint32_t(KIND_STRING));
    EXPECT_EQ(v.flags, 0u);
    EXPECT_EQ(TextOf(v), "second");
    EXPECT_EQ(v.pRefString->length, 6);
    // Its own text as the new text: copied before the old record goes.
    RValue_SetString(&v, RValue_StringText(v));
    EXPECT_EQ(TextOf(v), "second");
    Release(v);

    // RValue_MakeString differs from RValue_SetString in leaving the flags as they were. It is
    // given a value that holds no payload needing release.
    RValue fresh = MakeKind(KIND_UNDEFINED);
    fresh.flags = 5;
    RValue_MakeString(&fresh, "made");
    EXPECT_EQ(fresh.flags, 5u);
    EXPECT_EQ(fresh.kind, uint32_t(KIND_STRING));
    EXPECT_EQ(fresh.pRefString->refCount, 1);
    Release(fresh);
}

// A text made of pieces longer than a string's 32-bit length holds is the
// empty string: its length wrapped round and the copy overran the record.
// (The pieces' bytes are not read past the limit, so a short buffer serves.)
TEST(StringSetters, PiecesLongerThanAStringHoldsMakeTheEmptyString)
{
    const char bytes[] = "abc";
    struct Case {
        size_t first, second;
        const char* text;
    };
    // The first case joins "ab" and "c". INT32_MAX alone is already refused. Two pieces of 2^30
    // each fit by themselves but add up to 2^31, one more than INT32_MAX, so the sum has to be
    // checked and not just each piece. The last pair comes close to the top of size_t.
    for (const Case c : {Case{2, 1, "abc"}, Case{size_t(INT32_MAX), 0, ""}, Case{size_t(1) << 30, size_t(1) << 30, ""},
                         Case{~size_t(0) / 2, ~size_t(0) / 2, ""}}) {
        SCOPED_TRACE(c.first);
        RValue v = MakeString("old");
        // The remainder keeps the second pointer inside the small buffer for the huge lengths too;
        // for a first length of 2 it points at "c".
        const TextPiece pieces[] = {{bytes, c.first}, {bytes + c.first % 3, c.second}};
        // Even when the pieces are refused, the old string is replaced and a record is returned,
        // the same one that v now holds.
        RefString* made = RValue_SetStringPieces(&v, pieces, 2);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(v.pRefString, made);
        EXPECT_EQ(TextOf(v), c.text);
        EXPECT_EQ(made->length, int32_t(std::strlen(c.text)));
        Release(v);
    }
}

TEST(StringSetters, ConstStringReleasesTheOldPayloadOnce)
{
    RValue a = MakeKind(KIND_UNDEFINED);
    RValue one = MakeReal(1);
    RValue_SetIndexed(&a, &one, 0);
    RValue b;
    ValueCopy(&b, &a);
    ASSERT_EQ(a.pArray->refCount, 2);
    // Exactly one reference may go. A second release would take the array's count to 0 and destroy
    // it while b still names it.
    ValueSetConstString(&a, "const");
    EXPECT_EQ(TextOf(a), "const");
    EXPECT_EQ(b.pArray->refCount, 1);  // b's reference is intact
    EXPECT_EQ(RValue_ToReal(Array_FindElement(&b, 0)), 1.0);

    int deleted = 0;
    // The same rule for an owned pointer, where a repeated release would show up as a second
    // deletion.
    RValue p = MakePtr(new CountedOwned(&deleted), RVALUE_FLAG_OWNED);
    ValueSetConstString(&p, "x");
    EXPECT_EQ(deleted, 1);
    Release(a);
    Release(b);
    Release(p);
}

TEST(StringSetters, ReleaseAtExitCanRunTwice)
{
    RValue s = MakeString("static");
    // The first call leaves the value undefined, which is what makes the second call find nothing
    // to release.
    ValueReleaseAtExit(&s);
    EXPECT_EQ(RValue_Kind(s), KIND_UNDEFINED);
    ValueReleaseAtExit(&s);
    EXPECT_EQ(RValue_Kind(s), KIND_UNDEFINED);
}

TEST(StringSetters, TaggedCopiesAndConcatenation)
{
    struct Case {
        const char* a;
        const char* b;
        const char* expect;  // null: null result
    };
    // Null and empty are distinct: null on one side yields a copy of the other, null on both sides
    // yields null, and two empty strings yield an allocated empty string.
    const Case cases[] = {
        {"ab", "cd", "abcd"}, {nullptr, "cd", "cd"}, {"ab", nullptr, "ab"}, {nullptr, nullptr, nullptr}, {"", "", ""},
    };
    for (const Case& c : cases) {
        char* joined = StrConcatTagged(c.a, c.b);
        if (c.expect) {
            ASSERT_NE(joined, nullptr);
            EXPECT_STREQ(joined, c.expect);
            // The result is a new block even when one side is null and nothing is joined, so the
            // caller must free it in every non-null case.
            EXPECT_NE(joined, c.a);
            EXPECT_NE(joined, c.b);
        } else {
            EXPECT_EQ(joined, nullptr);
        }
        MM_FREE(joined);
    }
    EXPECT_EQ(StrDupTagged(nullptr), nullptr);
    char* copy = StrDupTagged("dup");
    EXPECT_STREQ(copy, "dup");
    MM_FREE(copy);
}

TEST(NewObject, PlainAndFunctionObjectsWithTheGameSlotCount)
{
    // Both kinds of object take their slot count from this global at the time they are created.
    g_GameInstanceVariableCount = 9;
    RValue plain = MakeKind(KIND_UNDEFINED);
    plain.flags = 3;
    RValue_NewObject(&plain);
    EXPECT_EQ(plain.kind, uint32_t(KIND_OBJECT));
    EXPECT_EQ(plain.flags, 3u);
    ASSERT_NE(plain.pObj, nullptr);
    EXPECT_EQ(plain.pObj->m_kind, OBJECT_KIND_PLAIN);
    EXPECT_EQ(plain.pObj->m_slotCount, 9u);
    EXPECT_EQ(plain.pObj->m_defaultKind, uint32_t(KIND_UNSET));
    // Only the number of slots is recorded at creation; the slot storage is not there yet, so
    // m_slotCount alone does not permit reading m_slots.
    EXPECT_EQ(plain.pObj->m_slots, nullptr);
    EXPECT_GE(plain.pObj->m_tableIndex, 0);
    EXPECT_STREQ(RValue_KindName(&plain), "object");

    // Takes the same path as the plain object but gets the function kind, and it is this object
    // kind that turns the reported name into "method".
    RValue fn = MakeKind(KIND_UNDEFINED);
    RValue_NewScriptRef(&fn);
    EXPECT_EQ(fn.kind, uint32_t(KIND_OBJECT));
    ASSERT_NE(fn.pObj, nullptr);
    EXPECT_EQ(fn.pObj->m_kind, OBJECT_KIND_FUNCTION);
    EXPECT_EQ(fn.pObj->m_slotCount, 9u);
    EXPECT_GE(fn.pObj->m_tableIndex, 0);
    EXPECT_STREQ(RValue_KindName(&fn), "method");

    // Object values hold no reference: copy and release leave the object alone.
    RValue copy;
    ValueCopy(&copy, &plain);
    EXPECT_EQ(copy.pObj, plain.pObj);
    EXPECT_FALSE(RValue_NeedsFree(copy));
    // Two values name this object and neither counts, so it is freed explicitly and only once.
    FreeObject(plain.pObj);
    FreeObject(fn.pObj);
}

}  // namespace
