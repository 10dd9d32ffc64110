/*
 * Small queues with hand-picked priorities pin which entry answers a query and where a removal
 * leaves the rest in storage. Each test fills a queue, finds, changes or deletes entries, and in
 * places reads m_pValues and m_pPriorities directly, so it depends on the storage order as well as
 * the answers.
 */
#include "value/ds/ds_priority.h"

#include <gtest/gtest.h>

#include <string>

#include "value_test_support.h"

namespace {

// Releases its own string after the add, so the text that tests read later lives on the queue's
// reference; the caller still owns the priority.
void Add(CDS_Priority& p, const char* value, const RValue& priority)
{
    RValue v = MakeString(value);
    p.Add(&v, &priority);
    Release(v);
}

// A null result becomes text, so a wrongly empty answer fails the comparison instead of being
// dereferenced.
std::string Text(const RValue* v) { return v ? TextOf(*v) : "<null>"; }

}  // namespace

TEST(DsPriority, MinAndMaxTiesGoToTheEarliestEntry)
{
    CDS_Priority p;
    Add(p, "x", MakeReal(5));
    Add(p, "y", MakeReal(1));
    Add(p, "z", MakeReal(1));
    EXPECT_EQ(Text(p.FindMin()), "y");
    RValue out = MakeKind(KIND_UNDEFINED);
    p.DeleteMin(&out);
    EXPECT_EQ(TextOf(out), "y");
    // z moved into the hole at index 1.
    EXPECT_EQ(TextOf(p.m_pValues[1]), "z");
    Release(out);
    p.DeleteMin(&out);
    EXPECT_EQ(TextOf(out), "z");
    Release(out);
    EXPECT_EQ(p.Size(), 1);

    CDS_Priority q;
    Add(q, "x", MakeReal(1));
    Add(q, "y", MakeReal(1));
    EXPECT_EQ(Text(q.FindMax()), "x");
    q.DeleteMax(&out);
    EXPECT_EQ(TextOf(out), "x");
    Release(out);
}

TEST(DsPriority, EmptyQueueGivesNullAndTheRealZero)
{
    CDS_Priority p;
    EXPECT_EQ(p.FindMin(), nullptr);
    EXPECT_EQ(p.FindMax(), nullptr);
    // Starts undefined, so a real zero afterwards proves that DeleteMin wrote it.
    RValue out = MakeKind(KIND_UNDEFINED);
    p.DeleteMin(&out);
    EXPECT_EQ(out.kind, KIND_REAL);
    EXPECT_EQ(out.val, 0);
    p.DeleteMax(&out);
    EXPECT_EQ(out.kind, KIND_REAL);
}

TEST(DsPriority, RealsRankBelowStringsBothWays)
{
    CDS_Priority p;
    // Added first: if "3" and 3 tied, this earlier entry would answer FindMin too.
    RValue three = MakeString("3");
    Add(p, "string", three);
    Add(p, "real", MakeReal(3));
    EXPECT_EQ(Text(p.FindMin()), "real");
    EXPECT_EQ(Text(p.FindMax()), "string");
    Release(three);
}

TEST(DsPriority, ChangeFindAndDeleteActOnTheFirstMatch)
{
    CDS_Priority p;
    Add(p, "a", MakeReal(1));
    Add(p, "b", MakeReal(2));
    Add(p, "a", MakeReal(3));
    Add(p, "c", MakeReal(4));
    RValue a = MakeString("a");
    RValue nine = MakeReal(9);
    // "a" sits at indices 0 and 2; only index 0 goes from 1 to 9.
    p.ChangePriority(&a, &nine);
    EXPECT_EQ(p.m_pPriorities[0].val, 9);
    EXPECT_EQ(p.m_pPriorities[2].val, 3);
    EXPECT_EQ(p.FindPriority(&a)->val, 9);
    RValue absent = MakeString("none");
    EXPECT_EQ(p.FindPriority(&absent), nullptr);
    p.DeleteValue(&absent);
    EXPECT_EQ(p.Size(), 4);

    // Deleting the first entry moves the last one to the front.
    p.DeleteValue(&a);
    EXPECT_EQ(p.Size(), 3);
    EXPECT_EQ(TextOf(p.m_pValues[0]), "c");
    EXPECT_EQ(p.m_pPriorities[0].val, 4);
    // Deleting the last entry leaves the others in order.
    RValue c = MakeString("c");
    // Storage is now c, b, a, so the remaining "a" matches at index 2 and nothing fills its place.
    p.DeleteValue(&a);
    EXPECT_EQ(p.Size(), 2);
    EXPECT_EQ(TextOf(p.m_pValues[0]), "c");
    EXPECT_EQ(TextOf(p.m_pValues[1]), "b");
    Release(a);
    Release(c);
    Release(absent);
}

TEST(DsPriority, CopyAndClear)
{
    CDS_Priority p, q;
    for (int i = 0; i < 20; ++i) Add(p, "v", MakeReal(i));
    q.Copy(&p);
    EXPECT_EQ(q.Size(), 20);
    EXPECT_EQ(q.m_valueCapacity, p.m_valueCapacity);
    EXPECT_EQ(q.FindMax()->kind, KIND_STRING);
    EXPECT_EQ(q.m_pPriorities[19].val, 19);
    // Copying from null empties the queue and drops its storage.
    q.Copy(nullptr);
    EXPECT_TRUE(q.Empty());
    EXPECT_EQ(q.m_pValues, nullptr);
}
