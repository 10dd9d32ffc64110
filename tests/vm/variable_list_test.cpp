// The variable list: records found by id, name and value, the pool they come
// from and go back to, indexed access, copies, the buffer form that binds
// names on reading (and warns of unknown ones), and the dump text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "value/buffer/buffer.h"
#include "value/rvalue_array.h"
#include "vm/variable_list.h"

namespace {

// A naming of three variables; "gamma" is known only to the reading side of
// the tests that say so.
bool s_knowGamma = true;
// Knows "gamma" whatever s_knowGamma says, so the writing side can still store that name while
// IdOf refuses it. Null is the answer for an id without a name, which the dump then shows by its
// number alone.
const char* NameOf(int32_t id) {
    switch (id) {
        case 100000: return "alpha";
        case 100001: return "beta";
        case 100002: return "gamma";
        default: return nullptr;
    }
}
// The reverse of NameOf. -1 means the name is not known; ReadFromBuffer answers that with a
// warning and leaves the record out of the list.
int32_t IdOf(const char* name) {
    if (strcmp(name, "alpha") == 0) return 100000;
    if (strcmp(name, "beta") == 0) return 100001;
    if (s_knowGamma && strcmp(name, "gamma") == 0) return 100002;
    return -1;
}
const VariableNaming kNaming{NameOf, IdOf};

// The caller owns the reference in the returned value and frees it, unless it moves the value into
// a record, which then holds it.
RValue Text(const char* t) { return RValue_String(t); }

// Turns a value into its dump text, so that strings, arrays and numbers can be compared by one
// string comparison.
std::string DumpOf(const RValue& v) {
    TErrStreamConsole out;
    RValue_DumpText(&out, &v);
    return out.Text();
}

// Points the global debug console at its own text stream for as long as it lives. The destructor
// puts the old console back before the text member is destroyed, so the global pointer does not
// outlast its target.
struct DebugCapture {
    DebugCapture() : saved(DebugConsole.obj) { DebugConsole.obj = &text; }
    ~DebugCapture() { DebugConsole.obj = saved; }
    tagIConsole* saved;
    TErrStreamConsole text;
};

TEST(VariableList, RecordsAreFoundByIdNameAndValue) {
    CVariableList list;
    // Ids 100000..100005 share buckets (the id & 3) two by two.
    for (int32_t id = 100000; id < 100006; ++id) list.InsertId(id)->value = RValue_Real(id - 100000);
    list.InsertName("speed");
    list.InsertName("size");
    EXPECT_EQ(list.Count(), 8);
    for (int32_t id = 100000; id < 100006; ++id) {
        SVariableRecord* r = list.FindId(id);
        ASSERT_NE(r, nullptr) << id;
        EXPECT_EQ(r->value.val, id - 100000);
    }
    // 100006 & 3 is 2, the bucket where 100002 lies, so this miss has to compare ids and not just
    // find the bucket empty.
    EXPECT_EQ(list.FindId(100006), nullptr);
    EXPECT_EQ(list.FindId(100004 + 4), nullptr) << "same bucket as 100004";
    ASSERT_NE(list.FindName("size"), nullptr);
    // A prefix of a stored name is not a match, and a null name finds nothing instead of being
    // compared.
    EXPECT_EQ(list.FindName("siz"), nullptr);
    EXPECT_EQ(list.FindName(nullptr), nullptr);
    // A value finds the record whose key equals it: an id key by number, a
    // name key by text.
    const RValue number = RValue_Real(100003);
    EXPECT_EQ(list.FindValue(&number), list.FindId(100003));
    RValue name = Text("speed");
    EXPECT_EQ(list.FindValue(&name), list.FindName("speed"));
    RValue_Free(&name);
    const RValue other = RValue_Real(7);
    EXPECT_EQ(list.FindValue(&other), nullptr);
    // The newest record heads the list.
    EXPECT_EQ(list.First(), list.FindName("size"));
    // Find-or-create adds only what is missing.
    EXPECT_EQ(list.FindOrCreateId(100002), list.FindId(100002));
    EXPECT_EQ(list.Count(), 8);
    EXPECT_NE(list.FindOrCreateId(100009), nullptr);
    EXPECT_EQ(list.Count(), 9);
}

TEST(VariableList, ClearedRecordsGoBackToThePoolAndAreTakenAgain) {
    auto* list = new CVariableList;
    for (int32_t id = 0; id < 5; ++id) list->InsertId(100000 + id);
    list->InsertName("n");
    // Read after the six inserts, since the pool is shared and its level depends on what ran
    // before. The checks below count from this level: five id records and one name record make the
    // 6.
    const int32_t free = VariableList_PoolFreeCount();
    list->Clear();
    EXPECT_EQ(list->Count(), 0);
    EXPECT_EQ(list->First(), nullptr);
    EXPECT_EQ(list->FindId(100000), nullptr);
    EXPECT_EQ(list->FindName("n"), nullptr);
    EXPECT_EQ(VariableList_PoolFreeCount(), free + 6);
    list->InsertId(1);
    EXPECT_EQ(VariableList_PoolFreeCount(), free + 5) << "taken from the free list";
    delete list;
    EXPECT_EQ(VariableList_PoolFreeCount(), free + 6) << "the destructor gives its records back";
}

TEST(VariableList, IndexedWritesAndReads) {
    CVariableList list;
    const RValue three = RValue_Real(3);
    list.SetId(100000, ARRAY_NO_INDEX, &three);
    RValue x = Text("x");
    list.SetId(100001, 2, &x);
    RValue_Free(&x);
    RValue out = RValue_Real(0);
    EXPECT_TRUE(list.GetId(100000, ARRAY_NO_INDEX, &out));
    EXPECT_EQ(out.val, 3);
    // The test has already freed x, so the element is readable here only because the list took its
    // own reference on writing.
    EXPECT_TRUE(list.GetId(100001, 2, &out));
    EXPECT_EQ(DumpOf(out), "\"x\"");
    EXPECT_EQ(RValue_Kind(list.FindId(100001)->value), KIND_ARRAY);
    // A missing id reads as the real 0.
    EXPECT_FALSE(list.GetId(100002, ARRAY_NO_INDEX, &out));
    // The false return still overwrites out, which held the string "x" until now. A caller that
    // ignores the result therefore gets 0 and no stale value.
    EXPECT_EQ(RValue_Kind(out), KIND_REAL);
    EXPECT_EQ(out.val, 0);
}

TEST(VariableList, ACopyHoldsItsOwnReferences) {
    CVariableList a;
    RValue s = Text("shared");
    a.SetId(100000, ARRAY_NO_INDEX, &s);
    RValue e = RValue_Real(1);
    a.SetId(100001, 0, &e);
    a.InsertName("named")->value = RValue_Real(5);
    CVariableList b;
    b.InsertId(7);
    b.CopyFrom(a);
    ASSERT_EQ(b.Count(), 3);
    EXPECT_EQ(b.FindId(7), nullptr) << "the copy replaces what was there";
    // Same order as the original.
    SVariableRecord* ra = a.First();
    // Both lists are walked in step, newest record first. The counts were checked before, so a
    // null ra inside the loop would mean the original's chain is shorter than its count says.
    for (SVariableRecord* rb = b.First(); rb != nullptr; rb = rb->listNext, ra = ra->listNext) {
        ASSERT_NE(ra, nullptr);
        EXPECT_EQ(DumpOf(rb->key), DumpOf(ra->key));
        EXPECT_EQ(DumpOf(rb->value), DumpOf(ra->value));
    }
    EXPECT_EQ(s.pRefString->refCount, 3) << "the test's, a's and b's";
    RValue two = RValue_Real(2);
    // The array was copied along with the list, so a write through b has to reach b's elements
    // only. a must still show 1 at index 0, not 2.
    b.SetId(100001, 0, &two);
    EXPECT_EQ(DumpOf(a.FindId(100001)->value), "{ { 1},   }") << "a's array is untouched by b's write";
    a.Clear();
    EXPECT_EQ(DumpOf(b.FindId(100000)->value), "\"shared\"");
    RValue_Free(&s);
}

TEST(VariableList, BufferFormBindsNamesAndWarnsOfUnknownOnes) {
    CVariableList list;
    RValue text = Text("hello");
    list.SetId(100000, ARRAY_NO_INDEX, &text);
    RValue_Free(&text);
    // Only index 1 is written, so the array gets a 0 at index 0 and reads back as "0 ,4".
    RValue element = RValue_Real(4);
    list.SetId(100001, 1, &element);
    const RValue real = RValue_Real(2.5);
    list.SetId(100002, ARRAY_NO_INDEX, &real);
    list.InsertName("alpha");  // a name key written as it is; its value unset
    IBuffer b(16, eBuffer_Grow, 1);
    list.WriteToBuffer(&b, kNaming);
    const int32_t end = b.m_Position;

    // From here on "gamma" can be written but not bound, like a saved variable that the reading
    // program does not know. The flag goes back to true after the read, for the reads further
    // down.
    s_knowGamma = false;
    CVariableList read;
    read.InsertId(5);
    DebugCapture capture;
    b.Seek(eBuffer_SeekStart, 0);
    ASSERT_TRUE(read.ReadFromBuffer(&b, kNaming));
    s_knowGamma = true;
    // The value of the dropped "gamma" record has to be consumed too. Stopping short of it would
    // leave the position before end and misread any record that followed.
    EXPECT_EQ(b.m_Position, end);
    EXPECT_STREQ(capture.text.Text(), "WARNING: Load game failed to find variable \"gamma\"\n");
    EXPECT_EQ(read.FindId(5), nullptr) << "the list is cleared first";
    EXPECT_EQ(read.FindId(100002), nullptr);
    ASSERT_EQ(read.Count(), 3) << "alpha twice (id and name key) and beta";
    ASSERT_NE(read.FindId(100001), nullptr);
    EXPECT_EQ(DumpOf(read.FindId(100001)->value), "{ { 0 ,4},   }");
    EXPECT_EQ(read.FindName("alpha"), nullptr) << "names come back as ids";
    int alphas = 0;
    // Two records now carry the id 100000, one from the id key and one from the name key. FindId
    // gives back a single record, so the chain is walked to count them.
    for (SVariableRecord* r = read.First(); r != nullptr; r = r->listNext) {
        if (RValue_Kind(r->key) == KIND_INT32 && r->key.v32 == 100000) ++alphas;
    }
    EXPECT_EQ(alphas, 2);

    // Every cut of the records fails; a count beyond the bytes fails at once.
    std::vector<uint8_t> whole(b.m_pData, b.m_pData + end);
    for (int32_t cut = 0; cut < end; ++cut) {
        // A buffer of at least one byte is made even for the cut at 0; m_UsedSize then states how
        // many bytes count as data, here none.
        IBuffer part(cut > 0 ? cut : 1, eBuffer_Fixed, 1);
        std::memcpy(part.m_pData, whole.data(), static_cast<size_t>(cut));
        part.m_UsedSize = cut;
        CVariableList into;
        EXPECT_FALSE(into.ReadFromBuffer(&part, kNaming)) << "cut at " << cut;
    }
    IBuffer huge(16, eBuffer_Grow, 1);
    RValue n = RValue_Real(1000000);
    // The form begins with its record count, and this buffer holds nothing but that count of
    // 1000000. The read must refuse it and not go looking for the records.
    huge.Write(eBuffer_S32, &n);
    huge.Seek(eBuffer_SeekStart, 0);
    EXPECT_FALSE(read.ReadFromBuffer(&huge, kNaming));
}

TEST(VariableList, DumpLines) {
    CVariableList list;
    list.InsertName(nullptr)->value = RValue_Real(1);
    list.InsertName("local")->value = Text("s");
    list.InsertId(100001)->value = RValue_Real(0.25);
    list.InsertId(42)->value = RValue_Real(-3);  // no name
    TErrStreamConsole out;
    // The newest record is printed first, so the lines come in reverse order of the inserts. An id
    // shows its name and number, an id without a name only the number, and a null name the word
    // NULL.
    list.Dump(&out, kNaming);
    EXPECT_STREQ(out.Text(), "(42) = -3\nbeta(100001) = 0.250000\nlocal = \"s\"\nNULL = 1\n");
}

TEST(ValueDumpText, EveryKind) {
    // Builds a value of any kind straight from its bits, with no references taken. Kinds whose
    // payload is a double or a 32-bit int get it written into val or v32 afterwards.
    auto make = [](uint32_t kind, int64_t bits) {
        RValue v;
        v.v64 = bits;
        v.flags = 0;
        v.kind = kind;
        return v;
    };
    RValue b = make(KIND_BOOL, 0);
    // A bool keeps its truth value as a double in val, not as an integer in the raw bits.
    b.val = 1;
    RValue f = make(KIND_BOOL, 0);
    f.val = 0;
    RValue i32 = make(KIND_INT32, 0);
    i32.v32 = -12;
    const struct {
        RValue value;
        const char* text;
    } cases[] = {
        {RValue_Real(2.0), "2"},
        {RValue_Real(2.5), "2.500000"},
        {RValue_Real(-7), "-7"},
        {RValue_Real(1e20), "100000000000000000000.000000"},
        {make(KIND_UNDEFINED, 0), "undefined"},
        {i32, "-12"},
        {make(KIND_INT64, 1LL << 40), "1099511627776"},
        {b, "true"},
        {f, "false"},
        {make(KIND_ITERATOR, 0), "iterator"},
        {make(KIND_UNSET, 0), "unset"},
        {make(KIND_VEC3, 0), "UNKNOWN TYPE!!!"},
    };
    for (const auto& c : cases) EXPECT_EQ(DumpOf(c.value), c.text) << c.text;
    RValue s = Text("quote");
    EXPECT_EQ(DumpOf(s), "\"quote\"");
    RValue_Free(&s);
    char expected[64];
    RValue p = make(KIND_PTR, 0x1234);
    // The text that %p gives differs between C libraries, so the expected string is formatted here
    // in the same way and not spelled out.
    snprintf(expected, sizeof(expected), "%p", p.ptr);
    EXPECT_EQ(DumpOf(p), expected);
    // The address belongs to no object. The dump may print the pointer but must not follow it.
    RValue o = make(KIND_OBJECT, 0x5678);
    snprintf(expected, sizeof(expected), "[[Object %p]]", o.ptr);
    EXPECT_EQ(DumpOf(o), expected);
}

TEST(ValueDumpText, ArraysShowThirtyRowsOfThirty) {
    RValue a = RValue_Real(0);
    // One row of 31 elements: the row ends with " ... ".
    for (int32_t i = 0; i < 31; ++i) {
        RValue e = RValue_Real(i);
        RValue_SetIndexed(&a, &e, i);
    }
    std::string row = "{ ";
    // Only elements 0 to 29 are spelled out; the one at index 30 is replaced by the " ... " in the
    // expected text.
    for (int32_t i = 0; i < 30; ++i) row += (i > 0 ? " ," : "") + std::to_string(i);
    EXPECT_EQ(DumpOf(a), "{ " + row + " ... },   }");
    RValue_Free(&a);
    // 31 rows of one element: the rows end with " ... ".
    RValue g = RValue_Real(0);
    for (int32_t r = 0; r < 31; ++r) {
        RValue e = RValue_Real(r);
        // An index holds row and column together: r * ARRAY_ROW_STRIDE is column 0 of row r, so
        // every write opens a new row.
        RValue_SetIndexed(&g, &e, r * ARRAY_ROW_STRIDE);
    }
    std::string rows;
    for (int32_t r = 0; r < 30; ++r) rows += "{ " + std::to_string(r) + "},  ";
    EXPECT_EQ(DumpOf(g), "{ " + rows + " ...  }");
    RValue_Free(&g);
}

}  // namespace
