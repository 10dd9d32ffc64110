// Destroyed instances leaving their room while a deactivation waits for the
// step's flush: the instance's flag already says "set aside" but the room's
// active list still holds it. The removal takes it out of the list that
// holds it, and the room's lists stay whole for the instances that remain.
#include <gtest/gtest.h>

#include <vector>

#include "room/collision/collision_tree.h"
#include "room/room.h"
#include "room/room_table.h"
#include "world/header_chunk.h"
#include "world/instance/instance.h"
#include "world/instance/instance_links.h"
#include "world/instance/room_instance_lists.h"
#include "world/instance/undestroyed_walk.h"

namespace {

class RoomMarkedRemovalTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedLinks = g_InstanceLinks;
        savedRoom = g_pCurrentRoom;
        savedIndex = g_CurrentRoomIndex;
        g_InstanceLinks = {};
        room = new CRoom();
        Room_SetCurrent(room, 0);
    }
    void TearDown() override {
        delete room;
        g_MarkedInstanceCount = 0;
        CollisionTree_Free();
        Room_SetCurrent(savedRoom, savedIndex);
        g_InstanceLinks = savedLinks;
    }
    // Three instances at depths 0, 1 and 2: that order in the active list.
    std::vector<CInstance*> MakeThree() {
        std::vector<CInstance*> out;
        for (int32_t k = 0; k < 3; ++k) {
            auto* i = new CInstance(100001 + k, -1, false, 0.0f, 0.0f);
            i->i_depth = static_cast<float>(k);
            room->AddInstance(i);
            out.push_back(i);
        }
        return out;
    }
    // The active list walked both ways, its count and ends, and the walk
    // that passes over destroyed instances, all give `want`.
    void ExpectActive(const std::vector<CInstance*>& want) {
        const RoomInstanceLists& l = room->m_lists;
        ASSERT_EQ(l.activeCount, static_cast<int32_t>(want.size()));
        std::vector<CInstance*> forward;
        const CInstance* prev = nullptr;
        for (CInstance* i = l.activeFirst; i != nullptr && forward.size() <= want.size(); i = i->m_pNext) {
            ASSERT_EQ(i->m_pPrev, prev);
            forward.push_back(i);
            prev = i;
        }
        ASSERT_EQ(forward, want);
        ASSERT_EQ(l.activeLast, prev);
        std::vector<CInstance*> walked;
        RoomList_WalkUndestroyed(&room->m_lists, [&](CInstance* i) {
            walked.push_back(i);
            return walked.size() <= want.size();
        });
        ASSERT_EQ(walked, want);
    }
    InstanceLinks savedLinks{};
    CRoom* savedRoom = nullptr;
    int32_t savedIndex = -1;
    CRoom* room = nullptr;
};

// Its destroy event set the instance aside (instance_deactivate_object(id)),
// then it was marked, and the room end removed the marked instances before
// the flush. The removal took it for an entry of the deactivated list: the
// active list kept its count and, at either end, a link to the deleted
// record, which the room's later walks followed (a hang in the flush, with a
// negative count). Where it stands in the list made the damage differ.
TEST_F(RoomMarkedRemovalTest, ASetAsideInstanceDestroyedBeforeTheFlushLeavesTheActiveList) {
    const struct {
        const char* name;
        int position;
    } cases[] = {{"first", 0}, {"between two", 1}, {"last", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CInstance*> all = MakeThree();
        CInstance* gone = all[c.position];
        const int32_t goneId = gone->i_id;
        gone->SetDeactivated(true);
        Instance_MarkForRemoval(gone);
        room->RemoveMarkedInstances();
        all.erase(all.begin() + c.position);
        ASSERT_NO_FATAL_FAILURE(ExpectActive(all));
        EXPECT_EQ(room->m_lists.deactivatedFirst, nullptr);
        EXPECT_EQ(room->m_lists.deactivatedLast, nullptr);
        EXPECT_EQ(room->m_deactivatedCount, 0);
        EXPECT_EQ(Instance_Find(goneId), nullptr);
        // New instances find their places at both ends.
        auto* front = new CInstance(100010, -1, false, 0.0f, 0.0f);
        front->i_depth = -1.0f;
        auto* back = new CInstance(100011, -1, false, 0.0f, 0.0f);
        back->i_depth = 5.0f;
        room->AddInstance(back);
        room->AddInstance(front);
        all.insert(all.begin(), front);
        all.push_back(back);
        ASSERT_NO_FATAL_FAILURE(ExpectActive(all));
        room->Clear();
    }
}

// The same instance in the step, where the flush comes before the removal:
// the flush moved it to the deactivated list, which the removal does not
// walk, and there it stayed, destroyed, in memory and in the id table for as
// long as its room lived (a kept room: the whole game), one more for every
// instance the game destroyed so.
TEST_F(RoomMarkedRemovalTest, ASetAsideInstanceDestroyedBeforeTheFlushIsNotKeptAside) {
    std::vector<CInstance*> all = MakeThree();
    CInstance* aside = all[0];
    CInstance* gone = all[1];
    const int32_t goneId = gone->i_id;
    aside->SetDeactivated(true);  // set aside as usual, next to it
    gone->SetDeactivated(true);
    Instance_MarkForRemoval(gone);
    room->UpdateActiveLists();
    room->RemoveMarkedInstances();
    EXPECT_EQ(Instance_Find(goneId), nullptr);
    EXPECT_EQ(room->m_lists.deactivatedFirst, aside);
    EXPECT_EQ(room->m_lists.deactivatedLast, aside);
    EXPECT_EQ(room->m_deactivatedCount, 1);
    ASSERT_NO_FATAL_FAILURE(ExpectActive({all[2]}));
}

}  // namespace
