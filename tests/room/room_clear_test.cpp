// A room going with its instances: the active and deactivated lists go
// whole, the instance-id table loses the room's instances (and only those),
// and the collision lists an instance was in no longer reach it.
#include <gtest/gtest.h>

#include <vector>

#include "room/collision/collision_tree.h"
#include "room/room.h"
#include "room/room_table.h"
#include "value/script_object.h"
#include "world/instance/instance.h"
#include "world/instance/instance_links.h"
#include "world/header_chunk.h"
#include "world/instance/room_instance_lists.h"

namespace {

// Checks that instances going away leave no trace in the global instance-id table or the global
// collision lists. The fixture saves the global links, runtime flag and current room, gives each
// test reset links with the collision tree model on, and puts the old values back afterwards. One
// test fills a room, makes the id table differ from it in a chosen way, clears the room and then
// reuses it. The other links two instances into the collision lists and deletes one. Both loop
// over cases on the same globals, so each pass has to leave them empty for the next.
class RoomClearTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedLinks = g_InstanceLinks;
        savedRuntime = g_NewRuntime;
        savedRoom = g_pCurrentRoom;
        savedIndex = g_CurrentRoomIndex;
        // Resetting the links keeps wiring installed by an earlier test in the same process from
        // carrying over into this one.
        g_InstanceLinks = {};
        g_NewRuntime = true;  // the collision tree model on
    }
    void TearDown() override {
        // Comes before the restores, so the tree is freed under the same links and runtime flag
        // the test ran with.
        CollisionTree_Free();
        Room_SetCurrent(savedRoom, savedIndex);
        g_NewRuntime = savedRuntime;
        g_InstanceLinks = savedLinks;
    }
    InstanceLinks savedLinks{};
    bool savedRuntime = false;
    CRoom* savedRoom = nullptr;
    int32_t savedIndex = -1;
};

TEST_F(RoomClearTest, TheIdTableKeepsOnlyWhatWasNotTheRooms) {
    // Each twist changes how the table's entries compare with the room's five instances: the same
    // five, six entries, four entries, or five entries of which one has a foreign key.
    enum Twist { kNone, kOneMoreInTable, kOneNotInTable, kUnderAnotherId };
    const struct {
        const char* name;
        Twist twist;
    } cases[] = {
        {"the table holds exactly the room's instances", kNone},
        {"the table holds one more", kOneMoreInTable},
        {"a room instance is not in the table", kOneNotInTable},
        {"a room instance is in it under another id", kUnderAnotherId},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is global, so an entry left by the previous case would spoil the counts below.
        ASSERT_EQ(GetInstanceIdTable()->m_count, 0);
        auto* room = new CRoom();
        Room_SetCurrent(room, 0);
        std::vector<int32_t> ids;
        for (int32_t k = 0; k < 5; ++k) {
            auto* i = new CInstance(100001 + k, -1, false, 0.0f, 0.0f);
            // Gives depths 0, 1, 2, 0, 1, so the room holds several depths and some instances
            // share one.
            i->i_depth = static_cast<float>(k % 3);
            room->AddInstance(i);
            ids.push_back(i->i_id);
        }
        // Two wait in the deactivated list.
        room->m_lists.activeFirst->i_deactivated = true;
        room->m_lists.activeFirst->m_pNext->i_deactivated = true;
        // The flags alone move nothing; this call takes the two flagged instances over to the
        // deactivated list, leaving three active. Clear then has both lists to empty, and
        // activeFirst is still valid for the twists below.
        room->UpdateActiveLists();
        ASSERT_NE(room->m_lists.deactivatedFirst, nullptr);
        CInstance* outside = nullptr;
        if (c.twist == kOneMoreInTable) {
            outside = new CInstance(100100, -1, false, 0.0f, 0.0f);
            InstanceIdTable_Insert(outside);
        }
        if (c.twist == kOneNotInTable) InstanceIdTable_Remove(room->m_lists.activeFirst);
        // The table still has five entries for five instances here, so matching counts do not
        // prove that the contents match. The id is changed only around the insert, which files the
        // instance under 100200, and is then put back so that the room sees its usual id.
        if (c.twist == kUnderAnotherId) {
            CInstance* moved = room->m_lists.activeFirst;
            const int32_t own = moved->i_id;
            InstanceIdTable_Remove(moved);
            moved->i_id = 100200;
            InstanceIdTable_Insert(moved);
            moved->i_id = own;
            ids.push_back(100200);
        }

        room->Clear();
        EXPECT_EQ(room->m_lists.activeFirst, nullptr);
        EXPECT_EQ(room->m_lists.activeLast, nullptr);
        EXPECT_EQ(room->m_lists.activeCount, 0);
        EXPECT_EQ(room->m_lists.deactivatedFirst, nullptr);
        EXPECT_TRUE(room->m_lists.firstAtDepth.Empty());
        for (int32_t id : ids) {
            // (the entry under another id stays: the room does not know it)
            if (c.twist == kUnderAnotherId && id == 100200) continue;
            EXPECT_EQ(Instance_Find(id), nullptr) << id;
        }
        // This instance was never added to the room, so Clear must leave its entry alone, and the
        // test itself has to unregister and delete it.
        if (outside != nullptr) {
            EXPECT_EQ(Instance_Find(outside->i_id), outside);
            InstanceIdTable_Remove(outside);
            delete outside;
        }
        if (c.twist == kUnderAnotherId) {
            EXPECT_EQ(GetInstanceIdTable()->m_count, 1);
            // The entry under 100200 outlives Clear, so the table is emptied by hand; otherwise
            // the zero count expected next, and at the start of the next case, would fail.
            GetInstanceIdTable()->Clear(CHASH_KEEP);
        }
        EXPECT_EQ(GetInstanceIdTable()->m_count, 0);
        // The emptied room takes instances again, in depth order.
        auto* later = new CInstance(100300, -1, false, 0.0f, 0.0f);
        auto* earlier = new CInstance(100301, -1, false, 0.0f, 0.0f);
        // The deeper instance is added first on purpose: finding the other one at the front shows
        // that depth decides the place, not the order of adding.
        later->i_depth = 1.0f;
        room->AddInstance(later);
        room->AddInstance(earlier);
        EXPECT_EQ(room->m_lists.activeFirst, earlier);
        EXPECT_EQ(room->m_lists.activeCount, 2);
        // Deleting the room, without a Clear first, must also take its instances out of the id
        // table.
        delete room;
        EXPECT_EQ(Instance_Find(100300), nullptr);
        Room_SetCurrent(nullptr, -1);
    }
}

// Which collision lists hold an instance is kept beside the links; the
// instance going leaves every list it is in, and only those.
TEST_F(RoomClearTest, CollisionListsAnInstanceIsInAreLeftWhenItGoes) {
    // The mask is the value expected just before the deletion, with one bit per list. In the last
    // case both bits are set by linking, and unlinking from the stale list leaves only the to-test
    // bit.
    const struct {
        const char* name;
        bool stale, toTest, unlinkStale;
        uint8_t mask;
    } cases[] = {
        {"in none", false, false, false, 0},
        {"stale", true, false, false, 1u << COLLISION_LINK_STALE},
        {"to test", false, true, false, 1u << COLLISION_LINK_TO_TEST},
        {"both", true, true, false, (1u << COLLISION_LINK_STALE) | (1u << COLLISION_LINK_TO_TEST)},
        {"stale, then out again", true, true, true, 1u << COLLISION_LINK_TO_TEST},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CollisionList_Clear(&g_CollisionStale);
        CollisionList_Clear(&g_CollisionToTest);
        auto* kept = new CInstance(100001, -1, false, 0.0f, 0.0f);
        auto* gone = new CInstance(100002, -1, false, 0.0f, 0.0f);
        // This instance is in both lists in every case, so after the deletion each list must still
        // lead to it, whether or not the deleted one was its neighbour.
        CollisionList_Link(&g_CollisionStale, kept);
        CollisionList_Link(&g_CollisionToTest, kept);
        if (c.stale) CollisionList_Link(&g_CollisionStale, gone);
        if (c.toTest) CollisionList_Link(&g_CollisionToTest, gone);
        if (c.unlinkStale) CollisionList_Unlink(&g_CollisionStale, gone);
        EXPECT_EQ(gone->i_collisionlists, c.mask);
        delete gone;
        EXPECT_EQ(CollisionList_First(&g_CollisionStale), kept);
        EXPECT_EQ(CollisionList_First(&g_CollisionToTest), kept);
        // Clearing a list must also reset its bit in the members' masks, which the check for 0
        // confirms while the instance still exists.
        CollisionList_Clear(&g_CollisionStale);
        CollisionList_Clear(&g_CollisionToTest);
        EXPECT_EQ(kept->i_collisionlists, 0);
        delete kept;
    }
}

}  // namespace
