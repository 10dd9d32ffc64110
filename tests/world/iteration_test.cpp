// Instance iteration over self, other, all, instance ids and objects with
// their descendants, the pending change lists and the deactivated list.
#include <algorithm>

#include "world/instance/instance_iterator.h"
#include "runner/object_test_support.h"

using namespace object_test;

namespace {

std::vector<CInstance*> Walk(int32_t target, CInstance* self, CInstance* other, bool includeDeactivated) {
    std::vector<CInstance*> out;
    CInstanceIterator it;
    it.Init(target, self, other, includeDeactivated);
    for (CInstance* i; (i = it.Current()) != nullptr && out.size() < 100; it.Next()) out.push_back(i);
    return out;
}

using List = std::vector<CInstance*>;

}  // namespace

class IterationTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        writer.addObject(Obj("P"));        // 0
        writer.addObject(Obj("K", 0));     // 1
        writer.addObject(Obj("G", 1));     // 2
        writer.addObject(Obj("Other"));    // 3
        writer.addObject(Obj("Empty", 0)); // 4
        ASSERT_TRUE(LoadGame()) << log.text;
    }
};

TEST_F(IterationTest, IterationOfSingleTargets) {
    CInstance* a = Create(0);
    CInstance* b = Create(3);
    EXPECT_EQ(Walk(TARGET_SELF, a, b, false), List{a});
    EXPECT_EQ(Walk(TARGET_OTHER, a, b, false), List{b});
    EXPECT_EQ(Walk(TARGET_SELF, nullptr, b, false), List{});
    EXPECT_EQ(Walk(b->i_id, a, a, false), List{b});
    EXPECT_EQ(Walk(199999, a, a, false), List{});
    EXPECT_EQ(Walk(TARGET_NOONE, a, b, false), List{});
    EXPECT_EQ(Walk(-5, a, b, false), List{});
    EXPECT_EQ(Walk(77, a, b, true), List{});  // no such object
    // A single deactivated instance is given: callers test the flags.
    Deactivate(b);
    EXPECT_EQ(Walk(b->i_id, a, a, false), List{b});
}

// All instances: the room's active list in depth order, never the
// deactivated ones.
TEST_F(IterationTest, IterationOfAllWalksOnlyTheActiveList) {
    CInstance* a = Create(0);
    CInstance* b = Create(3);
    b->i_depth = -1;
    RoomList_Unlink(&room, b);
    RoomList_InsertByDepth(&room, b);
    CInstance* c = Create(2);
    Deactivate(c);
    EXPECT_EQ(Walk(TARGET_ALL, nullptr, nullptr, false), (List{b, a}));
    EXPECT_EQ(Walk(TARGET_ALL, nullptr, nullptr, true), (List{b, a}));
    g_pCurrentRoomLists = nullptr;
    EXPECT_EQ(Walk(TARGET_ALL, nullptr, nullptr, true), List{});
    g_pCurrentRoomLists = &room;
}

// An object target: its instances with those of its descendants, oldest
// first; then the object changes of this step whose object is the target
// itself; then activation changes; then, when asked, the deactivated
// instances of the object and its descendants.
TEST_F(IterationTest, IterationOfAnObjectWithDescendantsAndPendingChanges) {
    CInstance* g1 = Create(2);
    CInstance* p1 = Create(0);
    CInstance* o1 = Create(3);
    CInstance* k1 = Create(1);
    CInstance* asleepG = Create(2);
    CInstance* asleepO = Create(3);
    CInstance* asleepP = Create(0);
    Deactivate(asleepG);
    Deactivate(asleepO);
    Deactivate(asleepP);
    EXPECT_EQ(Walk(0, nullptr, nullptr, false), (List{g1, p1, k1}));
    EXPECT_EQ(Walk(1, nullptr, nullptr, false), (List{g1, k1}));
    EXPECT_EQ(Walk(1, nullptr, nullptr, true), (List{g1, k1, asleepG}));
    EXPECT_EQ(Walk(0, nullptr, nullptr, true), (List{g1, p1, k1, asleepG, asleepP}));  // as they were set aside

    // o1 becomes a K during this step: given for K from the change list, not
    // for K's parent.
    o1->ChangeObject(1);
    EXPECT_EQ(Walk(1, nullptr, nullptr, false), (List{g1, k1, o1}));
    EXPECT_EQ(Walk(0, nullptr, nullptr, false), (List{g1, p1, k1}));
    EXPECT_EQ(Walk(3, nullptr, nullptr, false), (List{o1}));  // still in Other's list until the flush

    // An instance deactivated during the step is still in the object's list
    // and also in the activation change list.
    ChangeList_Add(&g_ActivationChangeList, k1);
    k1->SetDeactivated(true);
    EXPECT_EQ(Walk(1, nullptr, nullptr, false), (List{g1, k1, o1, k1}));
    ChangeList_Clear(&g_ActivationChangeList);
    ChangeList_Clear(&g_ObjectChangeList);
    ChangeList_Clear(&g_DepthChangeList);
    k1->SetDeactivated(false);
}

TEST_F(IterationTest, IterationOfAnObjectWithoutInstancesGoesToTheChangeLists) {
    CInstance* o1 = Create(3);
    EXPECT_EQ(Walk(4, nullptr, nullptr, true), List{});
    o1->ChangeObject(4);
    EXPECT_EQ(Walk(4, nullptr, nullptr, false), List{o1});
    ChangeList_Clear(&g_ObjectChangeList);
}

// A parent changed at run time (object_set_parent): at the next safe point
// the object's existing instances are met through their new ancestors and no
// longer through the old ones; an instance that goes before then leaves every
// list, so that no walk of the old ancestor meets a record that is gone.
TEST_F(IterationTest, ExistingInstancesFollowAParentChangedAtRunTime) {
    CInstance* k = Create(1);
    CInstance* other = Create(3);
    CInstance* g = Create(2);
    Object_Get(1)->SetParent(3, Object_Get(3));
    Object_FreeDeleted();
    EXPECT_EQ(Walk(3, nullptr, nullptr, false), (List{k, other, g}));
    EXPECT_EQ(Walk(0, nullptr, nullptr, false), List{});
    EXPECT_EQ(Walk(1, nullptr, nullptr, false), (List{k, g}));

    Object_Get(1)->SetParent(-1, nullptr);
    const CInstance* gone = g;
    Remove(g);
    const List before = Walk(3, nullptr, nullptr, false);
    EXPECT_EQ(std::count(before.begin(), before.end(), gone), 0);
    Object_FreeDeleted();
    EXPECT_EQ(Walk(3, nullptr, nullptr, false), List{other});
    EXPECT_EQ(Walk(1, nullptr, nullptr, false), List{k});
}
