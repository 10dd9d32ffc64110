#include "value/ds/ds_text_format.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/io/memory_stream.h"
#include "foundation/memory_manager.h"
#include "value/ds/ds_grid.h"
#include "value/ds/ds_list.h"
#include "value/ds/ds_map.h"
#include "value/ds/ds_priority.h"
#include "value/ds/ds_queue.h"
#include "value/ds/ds_stack.h"
#include "value/rvalue_array.h"
#include "value_test_support.h"

namespace {

// Takes a text made by a writer.
std::string Take(char* text)
{
    std::string s = text ? text : "<null>";
    MM_FREE(text);
    return s;
}

// Little-endian hex of a 32-bit word, as the stream writes it.
std::string Word(uint32_t v)
{
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < 4; ++i) {
        const uint8_t b = uint8_t(v >> (8 * i));
        s += d[b >> 4];
        s += d[b & 15];
    }
    return s;
}

std::string CaptureOutput(const std::function<void()>& fn)
{
    Console_SetQuiet(false);
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(DsTextFormat, ListTextsByHand)
{
    CDS_List list;
    EXPECT_EQ(Take(list.WriteToString()), "2E01000000000000");
    RValue one = MakeReal(1);
    list.Add(&one);
    EXPECT_EQ(Take(list.WriteToString()), "2E0100000100000000000000000000000000F03F");
}

TEST(DsTextFormat, EachKindWritesItsLayout)
{
    // Stack (102): int32 7, then the string "ab".
    CDS_Stack stack;
    RValue seven = MakeInt32(7);
    RValue ab = MakeString("ab");
    stack.Push(&seven);
    stack.Push(&ab);
    EXPECT_EQ(Take(stack.WriteToString()), "66000000" "02000000" "07000000" "07000000" "01000000" "02000000" "6162");

    // Queue (202): one real 2 enqueued: end 1, start 0, capacity 16 and
    // all 16 slots, the unused ones as the real 0.
    CDS_Queue queue;
    RValue two = MakeReal(2);
    queue.Enqueue(&two);
    std::string q = "CA000000" "01000000" "00000000" "10000000" "00000000" "0000000000000040";
    for (int i = 1; i < 16; ++i) q += "00000000" "0000000000000000";
    EXPECT_EQ(Take(queue.WriteToString()), q);

    // Map (402): the string key "a" with the bool true.
    CDS_Map map;
    RValue a = MakeString("a");
    RValue yes = MakeBool(true);
    map.Add(&a, &yes);
    EXPECT_EQ(Take(map.WriteToString()), "92010000" "01000000" "01000000" "01000000" "61" "0D000000" "000000000000F03F");

    // Priority (502): priorities first, then values.
    CDS_Priority pq;
    RValue three = MakeReal(3);
    RValue undef = MakeKind(KIND_UNDEFINED);
    pq.Add(&undef, &three);
    EXPECT_EQ(Take(pq.WriteToString()), "F6010000" "01000000" "00000000" "0000000000000840" "05000000");

    // Grid (602): 2 x 1, an int64 5 and undefined, column by column.
    CDS_Grid grid(2, 1);
    RValue five = MakeInt64(5);
    DsGrid_SetCell(&grid, 0, 0, &five);
    DsGrid_SetCell(&grid, 1, 0, &undef);
    EXPECT_EQ(Take(grid.WriteToString()), "5A020000" "02000000" "01000000" "0A000000" "0500000000000000" "05000000");
    Release(ab);
    Release(a);
}

TEST(DsTextFormat, GridCellsGoColumnByColumn)
{
    CDS_Grid g(2, 3);
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 3; ++y) {
            RValue v = MakeInt32(x * 10 + y);
            DsGrid_SetCell(&g, x, y, &v);
        }
    std::string expected = "5A020000" "02000000" "03000000";
    for (int v : {0, 1, 2, 10, 11, 12}) expected += "07000000" + Word(uint32_t(v));
    EXPECT_EQ(Take(g.WriteToString()), expected);
}

TEST(DsTextFormat, RoundTripsEveryKindOfValue)
{
    // A list of every payload layout, arrays nested inside arrays.
    CDS_List list;
    RValue values[] = {MakeReal(-2.5), MakeBool(true), MakeString("text"), MakeString(""), MakePtr((void*)0x1234),
                       MakeInt64(-9), MakeInt32(-3), MakeKind(KIND_UNDEFINED)};
    for (RValue& v : values) list.Add(&v);
    RValue arr = MakeKind(KIND_UNDEFINED);
    RValue inner = MakeKind(KIND_UNDEFINED);
    RValue s = MakeString("deep");
    ValueAssign(Array_ElementForWrite(&inner, 32000 * 1 + 2), &s);
    ValueAssign(Array_ElementForWrite(&arr, 0), &values[0]);
    ValueAssign(Array_ElementForWrite(&arr, 1), &inner);
    list.Add(&arr);

    const std::string text = Take(list.WriteToString());
    CDS_List back;
    RValue old = MakeString("old");
    back.Add(&old);
    ASSERT_TRUE(back.ReadFromString(text.c_str(), false));
    ASSERT_EQ(back.Size(), list.Size());
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(back.m_pItems[i].kind, values[i].kind) << i;
        if (values[i].kind != KIND_STRING)
            EXPECT_EQ(back.m_pItems[i].v64, values[i].v64) << i;
        else
            EXPECT_EQ(TextOf(back.m_pItems[i]), TextOf(values[i]));
    }
    RValue* readArr = back.GetItem(8);
    ASSERT_EQ(readArr->kind, KIND_ARRAY);
    EXPECT_EQ(readArr->pArray->refCount, 1);
    EXPECT_EQ(readArr->pArray->owner, readArr);
    RValue* readInner = Array_FindElement(readArr, 1);
    ASSERT_NE(readInner, nullptr);
    RValue* deep = Array_FindElement(readInner, 32000 + 2);
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(TextOf(*deep), "deep");
    EXPECT_EQ(Take(back.WriteToString()), text);
    EXPECT_EQ(old.pRefString->refCount, 1);  // the old item was released

    // The other kinds read back to the same text.
    CDS_Stack st;
    CDS_Queue qu;
    CDS_Priority pq;
    CDS_Grid gr(3, 2);
    CDS_Map mp;
    for (int i = 0; i < 5; ++i) {
        st.Push(&values[i]);
        qu.Enqueue(&values[i]);
        pq.Add(&values[i], &values[4 - i]);
        DsGrid_SetCell(&gr, i % 3, i / 3, &values[i]);
        mp.Add(&values[i], &values[i]);
    }
    qu.Dequeue();
    const std::string texts[] = {Take(st.WriteToString()), Take(qu.WriteToString()), Take(pq.WriteToString()),
                                 Take(gr.WriteToString()), Take(mp.WriteToString())};
    CDS_Stack st2;
    CDS_Queue qu2;
    CDS_Priority pq2;
    CDS_Grid gr2(0, 0);
    CDS_Map mp2;
    ASSERT_TRUE(st2.ReadFromString(texts[0].c_str(), false));
    ASSERT_TRUE(qu2.ReadFromString(texts[1].c_str(), false));
    ASSERT_TRUE(pq2.ReadFromString(texts[2].c_str(), false));
    ASSERT_TRUE(gr2.ReadFromString(texts[3].c_str(), false));
    ASSERT_TRUE(mp2.ReadFromString(texts[4].c_str()));
    EXPECT_EQ(Take(st2.WriteToString()), texts[0]);
    EXPECT_EQ(Take(qu2.WriteToString()), texts[1]);
    EXPECT_EQ(Take(pq2.WriteToString()), texts[2]);
    EXPECT_EQ(Take(gr2.WriteToString()), texts[3]);
    EXPECT_EQ(Take(mp2.WriteToString()), texts[4]);
    EXPECT_EQ(qu2.m_start, 1);
    EXPECT_EQ(gr2.m_width, 3);

    for (RValue& v : values) Release(v);
    Release(arr);
    Release(inner);
    Release(s);
    Release(old);
}

TEST(DsTextFormat, QueueWritesEverySlot)
{
    CDS_Queue q;
    for (int i = 0; i < 3; ++i) {
        RValue v = MakeReal(i);
        q.Enqueue(&v);
    }
    q.Dequeue();
    q.Dequeue();
    const std::string text = Take(q.WriteToString());
    EXPECT_EQ(text.substr(0, 32), "CA000000" "03000000" "02000000" "10000000");
    EXPECT_EQ(text.size(), 32 + 16 * 24u);
}

TEST(DsTextFormat, VersionsAndLayoutsOnReading)
{
    // Version 101: values in the x01 layout (a zero-length string has no
    // text; kinds without a payload keep their kind word).
    const std::string x01 = "65000000" "03000000" "01000000" "00000000" "00000000" "000000000000F03F" "0D000000";
    CDS_Stack s;
    ASSERT_TRUE(s.ReadFromString(x01.c_str(), false));
    ASSERT_EQ(s.Size(), 3);
    EXPECT_EQ(s.m_pItems[0].kind, KIND_STRING);
    EXPECT_EQ(RValue_StringText(s.m_pItems[0]), nullptr);
    EXPECT_EQ(s.m_pItems[1].val, 1.0);
    EXPECT_EQ(s.m_pItems[2].kind, KIND_BOOL);
    EXPECT_EQ(s.m_pItems[2].v64, 0);

    // Version 103 is refused and leaves the stack alone.
    const std::string v103 = "67000000" "00000000";
    EXPECT_FALSE(s.ReadFromString(v103.c_str(), false));
    EXPECT_EQ(s.Size(), 3);
    EXPECT_FALSE(s.ReadFromString(nullptr, false));
    EXPECT_FALSE(s.ReadFromString("", false));

    // The legacy layout: kind word, real and string for every value.
    const std::string legacy = "2E010000" "02000000"
                               "00000000" "0000000000000840" "00000000"
                               "01000000" "0000000000000000" "02000000" "6869";
    CDS_List l;
    ASSERT_TRUE(l.ReadFromString(legacy.c_str(), true));
    ASSERT_EQ(l.Size(), 2);
    EXPECT_EQ(l.m_pItems[0].val, 3.0);
    EXPECT_EQ(TextOf(l.m_pItems[1]), "hi");

    // Lower-case digits read too.
    CDS_List lower;
    EXPECT_TRUE(lower.ReadFromString("2e0100000100000000000000000000000000f03f", false));
    EXPECT_EQ(lower.m_pItems[0].val, 1.0);

    // A truncated text gives zeros.
    CDS_List cut;
    EXPECT_TRUE(cut.ReadFromString("2E010000010000000000000000", false));
    EXPECT_EQ(cut.Size(), 1);
    EXPECT_EQ(cut.m_pItems[0].kind, KIND_REAL);
    EXPECT_EQ(cut.m_pItems[0].val, 0);
}

TEST(DsTextFormat, MarksAreWrittenBareAndReadAsUndefined)
{
    CDS_List l;
    RValue mark = MakeReal(3);
    mark.kind |= KIND_MARK_DS_MAP;
    l.Add(&mark);
    std::string text;
    const std::string out = CaptureOutput([&] { text = Take(l.WriteToString()); });
    EXPECT_EQ(text, "2E010000" "01000000" "00000080");
    EXPECT_NE(out.find("Attempting to WriteValue for unsupported type -2147483648"), std::string::npos);

    CDS_List back;
    const std::string in = CaptureOutput([&] { EXPECT_TRUE(back.ReadFromString(text.c_str(), false)); });
    EXPECT_EQ(back.m_pItems[0].kind, KIND_UNDEFINED);
    EXPECT_NE(in.find("Attempting to ReadValue for unsupported type -2147483648"), std::string::npos);

    // In the x01 layout a marked kind word keeps no mark: the list never
    // comes to own map 0 through a text.
    CDS_List old;
    ASSERT_TRUE(old.ReadFromString("2D010000" "01000000" "00000080", false));
    EXPECT_EQ(old.m_pItems[0].kind, KIND_REAL);
}

TEST(DsTextFormat, ImpossibleCountsAreRefusedWithoutAllocating)
{
    struct Case {
        const char* name;
        std::string text;
    };
    const Case lists[] = {
        {"huge count", "2E010000" "FFFFFF7F" "00000000"},
        {"negative count", "2E010000" "FFFFFFFF"},
        {"count past the bytes", "2E010000" "03000000" "05000000" "05000000"},
        {"huge array rows", "2E010000" "01000000" "02000000" "FFFFFF7F"},
        {"negative array row length", "2E010000" "01000000" "02000000" "01000000" "F0FFFFFF"},
    };
    for (const Case& c : lists) {
        CDS_List l;
        RValue keep = MakeReal(8);
        l.Add(&keep);
        EXPECT_FALSE(l.ReadFromString(c.text.c_str(), false)) << c.name;
        ASSERT_EQ(l.Size(), 1) << c.name;
        EXPECT_EQ(l.m_pItems[0].val, 8) << c.name;
    }

    const Case grids[] = {
        {"negative width", "5A020000" "FFFFFFFF" "01000000"},
        {"huge area", "5A020000" "00000100" "00000100"},
        {"area past the bytes", "5A020000" "02000000" "02000000" "05000000"},
    };
    for (const Case& c : grids) {
        CDS_Grid g(1, 1);
        EXPECT_FALSE(g.ReadFromString(c.text.c_str(), false)) << c.name;
        EXPECT_EQ(g.m_width, 1) << c.name;
    }

    const Case queues[] = {
        {"start past end", "CA000000" "01000000" "02000000" "02000000" "05000000" "05000000"},
        {"end past capacity", "CA000000" "03000000" "00000000" "01000000" "05000000"},
        {"negative capacity", "CA000000" "00000000" "00000000" "FFFFFFFF"},
    };
    for (const Case& c : queues) {
        CDS_Queue q;
        EXPECT_FALSE(q.ReadFromString(c.text.c_str(), false)) << c.name;
        EXPECT_EQ(q.m_capacity, 0) << c.name;
    }

    CDS_Priority pq;
    EXPECT_FALSE(pq.ReadFromString("F6010000" "01000000" "05000000", false));
    CDS_Stack st;
    EXPECT_FALSE(st.ReadFromString("66000000" "00000080", false));
    CDS_Map m;
    EXPECT_FALSE(m.ReadFromString("92010000" "FFFFFF7F"));
    EXPECT_TRUE(m.Empty());

    // Arrays nested ever deeper until the text ends are refused.
    std::string deep = "2E010000" "01000000";
    for (int i = 0; i < 400; ++i) deep += "02000000" "01000000" "01000000";
    CDS_List l;
    EXPECT_FALSE(l.ReadFromString(deep.c_str(), false));
}

// A list holding a chain of arrays as deep as a game makes one (each node a
// number and the next node) reads back whole; an array holding itself is
// written as empty where it recurs, so that the writing ends.
TEST(DsTextFormat, DeepChainsRoundTripAndSelfContainingArraysEnd)
{
    RValue chain = MakeArrayChain(200000);
    CDS_List list;
    list.Add(&chain);
    Release(chain);
    const std::string text = Take(list.WriteToString());
    CDS_List back;
    ASSERT_TRUE(back.ReadFromString(text.c_str(), false));
    bool inOrder = false;
    EXPECT_EQ(ArrayChainDepth(*back.GetItem(0), &inOrder), 200000);
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(Take(back.WriteToString()), text);

    // [5, itself]
    RValue self = MakeKind(KIND_UNDEFINED);
    RValue five = MakeInt32(5);
    ValueAssign(Array_ElementForWrite(&self, 0), &five);
    ValueAssign(Array_ElementForWrite(&self, 1), &self);
    CDS_List holder;
    holder.Add(&self);
    EXPECT_EQ(Take(holder.WriteToString()), "2E010000" "01000000" "02000000" "01000000" "02000000"
                                            "07000000" "05000000" "02000000" "00000000");
    RValue none = MakeKind(KIND_UNDEFINED);
    ValueAssign(Array_ElementForWrite(&self, 1), &none);  // the cycle broken by hand
    Release(self);
}

TEST(DsTextFormat, MapReadingRules)
{
    CDS_Map m;
    RValue k = MakeReal(1);
    m.Add(&k, &k);
    EXPECT_FALSE(m.ReadFromString("9"));
    EXPECT_TRUE(m.Empty());
    m.Add(&k, &k);
    EXPECT_FALSE(m.ReadFromString("93010000" "00000000"));
    EXPECT_TRUE(m.Empty());

    // Version 401 reads like 402; a repeated key keeps its first value.
    const std::string v401 = "91010000" "02000000"
                             "00000000" "000000000000F03F" "00000000" "0000000000000040"
                             "07000000" "01000000" "00000000" "0000000000000840";
    ASSERT_TRUE(m.ReadFromString(v401.c_str()));
    ASSERT_EQ(m.Size(), 1);
    EXPECT_EQ(m.Find(&k)->value.val, 2.0);
}

TEST(DsTextFormat, ColonTextOfOlderMaps)
{
    CDS_Map m;
    ASSERT_TRUE(m.ReadFromString("1:41:3FF0000000000000"));
    RValue a = MakeString("A");
    ASSERT_EQ(m.Size(), 1);
    EXPECT_EQ(m.Find(&a)->value.val, 1.0);

    // Several entries: a real key with a string value, a short real field
    // (missing low bytes are 0), repeated keys both kept, extra pairs ignored.
    ASSERT_TRUE(m.ReadFromString("2:4000:6869,0:4008:3FF8,1:41:40,1:41:4000000000000000AAAA,"));
    EXPECT_EQ(m.Size(), 4);
    RValue two = MakeReal(2);
    EXPECT_EQ(TextOf(m.Find(&two)->value), "hi");
    RValue three = MakeReal(3);
    EXPECT_EQ(m.Find(&three)->value.val, 1.5);
    EXPECT_EQ(m.Find(&a)->value.val, 2.0);
    int keysA = 0;
    for (CHashNode* n = m.m_pTable->First(); n; n = m.m_pTable->Next(n))
        keysA += CHash<MapEntry>::ValueOf(n)->key.kind == KIND_STRING;
    EXPECT_EQ(keysA, 2);

    // Odd and cut texts stay inside the text.
    for (const char* text : {"1:", "1:4", "3:41:", "0::,", "1:41:42:43", "7:4:4,9"}) {
        CDS_Map t;
        EXPECT_TRUE(t.ReadFromString(text)) << text;
    }
    Release(a);
}

TEST(DsTextFormat, CyclicArraysAreWrittenOnce)
{
    RValue arr = MakeKind(KIND_UNDEFINED);
    RValue one = MakeReal(1);
    ValueAssign(Array_ElementForWrite(&arr, 0), &one);
    // The array as its own element, in place through its owner.
    RValue* slot = Array_ElementForWrite(&arr, 1);
    ValueAssign(slot, &arr);
    ASSERT_EQ(slot->pArray, arr.pArray);
    CStream s(0);
    WriteValue(&s, &arr);
    // kind 2, 1 row of 2: the real 1, then the array again as empty.
    char* hex = s.ConvertToHex();
    EXPECT_EQ(Take(hex), "02000000" "01000000" "02000000" "00000000" "000000000000F03F" "02000000" "00000000");
    // Break the cycle before releasing.
    RValue_SetUndefined(slot);
    --arr.pArray->refCount;
    Release(arr);
}
