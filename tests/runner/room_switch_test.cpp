// Room switching: room end events, persistent instances carried to the next
// room, persistent rooms kept and entered again, the switch asked for by the
// first room's events, and the game end.
#include "builtins/builtin_call_support.h"
#include "room/live_rooms.h"
#include "runner/loop_test_support.h"
#include "value/script_object.h"

using namespace loop_test;
using namespace object_test;

namespace {

class RoomSwitchTest : public LoopTest {
protected:
    // Runs a tick with a room code.
    void Go(int32_t room) {
        g_PendingRoomCode = room;
        Tick();
    }
};

// Units: 1 create, 2 destroy, 3 room start, 4 room end, 5 game end, 6 clean-up.
std::vector<ObjectEvent> Events() {
    return {{EVENT_CREATE, 0, 1}, {EVENT_DESTROY, 0, 2}, {EVENT_OTHER, 4, 3},
            {EVENT_OTHER, 5, 4},  {EVENT_OTHER, 3, 5},   {EVENT_CLEANUP, 0, 6}};
}

}  // namespace

TEST_F(RoomSwitchTest, APersistentInstanceTravelsWithItsIdPositionAndVariables) {
    auto p = Obj("P", -1, Events());
    p.persistent = true;
    const int po = writer.addObject(p);
    const int o = writer.addObject(Obj("O", -1, Events()));
    writer.addRoom(Room("r0", {At(po, 100001, 5, 6), At(o, 100002)}));
    writer.addRoom(Room("r1", {At(o, 100003)}));
    writer.instanceVariable("hp");
    ASSERT_TRUE(Start());
    CInstance* before = Instance_Find(100001);
    ASSERT_NE(before, nullptr);
    before->i_x = 40;
    before->i_timer[2] = 9;
    ASSERT_GE(before->m_slotCount, 1u);
    before->m_slots[0].kind = KIND_REAL;
    before->m_slots[0].val = 17.5;
    Take();
    Go(1);
    // Room end for both, then only the new room's own instance is created;
    // the carried one gets no create or destroy event, and both see room
    // start (in the active list's order: equal depths as they joined).
    EXPECT_EQ(Take(), (std::vector<std::pair<int, int32_t>>{
                          {4, 100001}, {4, 100002}, {1, 100003}, {3, 100003}, {3, 100001}}));
    CInstance* after = Instance_Find(100001);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->i_objindex, po);
    EXPECT_EQ(after->i_x, 40.0f);
    EXPECT_EQ(after->i_y, 6.0f);
    EXPECT_EQ(after->i_timer[2], 9);
    ASSERT_GE(after->m_slotCount, 1u);
    EXPECT_EQ(after->m_slots[0].kind, KIND_REAL);
    EXPECT_EQ(after->m_slots[0].val, 17.5) << "the game's slot variables travel too";
    EXPECT_EQ(Instance_Find(100002), nullptr);
    EXPECT_EQ(ActiveCount(), 2);
    EXPECT_EQ(g_CarriedCount, 0);
    ASSERT_NE(Object_Get(po)->m_instances.m_pFirst, nullptr);
    EXPECT_EQ(Object_Get(po)->m_instances.m_pFirst->m_pItem, after);
    EXPECT_EQ(Object_Get(po)->m_instances.m_pFirst->m_pNext, nullptr) << "one instance in its object's list";
}

// Back in a kept persistent room: no create events and no creation code
// again, only the room start; its instances were out of reach meanwhile.
TEST_F(RoomSwitchTest, AKeptPersistentRoomIsEnteredAgainAsItWasLeft) {
    const int o = writer.addObject(Obj("O", -1, Events()));
    GameRoom r0 = Room("r0", {At(o, 100001)}, true);
    r0.creationCode = 7;
    writer.addRoom(r0);
    writer.addRoom(Room("r1", {At(o, 100002)}));
    ASSERT_TRUE(Start());
    EXPECT_EQ(TakeUnits(), (std::vector<int>{1, 7, 3}));
    Instance_Find(100001)->i_x = 77;
    Go(1);
    EXPECT_EQ(Take(), (std::vector<std::pair<int, int32_t>>{{4, 100001}, {1, 100002}, {3, 100002}}));
    EXPECT_EQ(Instance_Find(100001), nullptr) << "the kept room's instance is out of the id table";
    EXPECT_EQ(Object_Get(o)->m_instances.m_pFirst->m_pItem, Instance_Find(100002));
    Go(0);
    EXPECT_EQ(Take(), (std::vector<std::pair<int, int32_t>>{{4, 100002}, {3, 100001}}));
    ASSERT_NE(Instance_Find(100001), nullptr);
    EXPECT_EQ(Instance_Find(100001)->i_x, 77.0f);
    EXPECT_EQ(Instance_Find(100002), nullptr);
    EXPECT_EQ(ActiveCount(), 1);
}

// A persistent instance that comes back to the room whose asset made it takes
// the place of the asset's new instance with its id, which gets no events.
TEST_F(RoomSwitchTest, ACarriedInstanceTakesThePlaceOfTheAssetsInstanceWithItsId) {
    auto p = Obj("P", -1, Events());
    p.persistent = true;
    const int po = writer.addObject(p);
    writer.addRoom(Room("r0", {At(po, 100001, 1, 1)}));
    writer.addRoom(Room("r1"));
    ASSERT_TRUE(Start());
    Go(1);
    Instance_Find(100001)->i_x = 50;
    Take();
    Go(0);
    EXPECT_EQ(Take(), (std::vector<std::pair<int, int32_t>>{{4, 100001}, {3, 100001}}));
    EXPECT_EQ(ActiveCount(), 1);
    EXPECT_EQ(Instance_Find(100001)->i_x, 50.0f);
    EXPECT_FALSE(Instance_Find(100001)->i_carried);
}

// A persistent instance entering a kept persistent room that still holds an
// instance with its id updates that instance.
TEST_F(RoomSwitchTest, ACarriedInstanceUpdatesTheKeptRoomsInstanceWithItsId) {
    const int o = writer.addObject(Obj("O", -1, Events()));
    writer.addRoom(Room("r0", {At(o, 100001)}, true));
    writer.addRoom(Room("r1"));
    ASSERT_TRUE(Start());
    Go(1);
    // The game gives an instance of the second room the first room's id
    // and makes it persistent.
    CInstance* traveller = g_pCurrentRoom->CreateInstance(o, 0, 0);
    InstanceIdTable_Remove(traveller);
    traveller->i_id = 100001;
    InstanceIdTable_Insert(traveller);
    traveller->i_persistent = true;
    traveller->i_x = 123;
    Take();
    Go(0);
    EXPECT_EQ(ActiveCount(), 1);
    ASSERT_NE(Instance_Find(100001), nullptr);
    EXPECT_EQ(Instance_Find(100001)->i_x, 123.0f);
    EXPECT_TRUE(Instance_Find(100001)->i_persistent);
}

// A kept room's deactivated instance is out of reach from another room, as
// its active ones are: activated there by its id, it had its flag cleared
// where only its own room's lists could move it and was lost to both rooms.
// Back in its room it is found by id and activated as usual.
TEST_F(RoomSwitchTest, AKeptRoomsDeactivatedInstanceWaitsInItsRoom) {
    const int o = writer.addObject(Obj("O", -1, Events()));
    writer.addRoom(Room("r0", {At(o, 100001), At(o, 100002)}, true));
    writer.addRoom(Room("r1"));
    ASSERT_TRUE(Start());
    CallVoid("instance_deactivate_object", {MakeReal(100001)});
    Go(1);
    EXPECT_EQ(Instance_Find(100001), nullptr);
    CallVoid("instance_activate_object", {MakeReal(100001)});
    EXPECT_EQ(CallReal("instance_exists", {MakeReal(100001)}), 0.0);
    Tick();
    Go(0);
    EXPECT_EQ(ActiveCount(), 1) << "it is still deactivated in its room";
    ASSERT_NE(Instance_Find(100001), nullptr);
    EXPECT_TRUE(Instance_Find(100001)->i_deactivated);
    CallVoid("instance_activate_object", {MakeReal(100001)});
    Tick();
    EXPECT_EQ(ActiveCount(), 2);
    EXPECT_FALSE(Instance_Find(100001)->i_deactivated);
    EXPECT_EQ(CallReal("instance_number", {MakeReal(o)}), 2.0);
}

// Deactivated by its room end event, after the step settled its changes:
// the instance goes to its kept room's deactivated instances there and then.
// Left pending, it stayed in its object's list while the room was away, came
// back into it a second time, and the next room's step applied the change to
// lists that did not hold it.
TEST_F(RoomSwitchTest, AnInstanceDeactivatedAtRoomEndStaysInItsKeptRoomOnce) {
    const int o = writer.addObject(Obj("O", -1, Events()));
    writer.addRoom(Room("r0", {At(o, 100001), At(o, 100002)}, true));
    writer.addRoom(Room("r1"));
    ASSERT_TRUE(Start());
    UnitBody(4) = [](CInstance* self, CInstance*) {
        if (self->i_id == 100001) CallVoid("instance_deactivate_object", {MakeReal(100001)});
    };
    Go(1);
    UnitBody(4) = nullptr;
    EXPECT_EQ(Instance_Find(100001), nullptr);
    EXPECT_EQ(Object_Get(o)->m_instances.m_pFirst, nullptr) << "the kept room's instances are out of reach";
    Go(0);
    EXPECT_EQ(ActiveCount(), 1);
    EXPECT_EQ(CallReal("instance_number", {MakeReal(o)}), 1.0);
    CallVoid("instance_activate_all", {});
    Tick();
    EXPECT_EQ(ActiveCount(), 2);
    int listed = 0;
    for (auto* node = Object_Get(o)->m_instances.m_pFirst; node != nullptr; node = node->m_pNext) ++listed;
    EXPECT_EQ(listed, 2) << "each instance once in its object's list";
    EXPECT_EQ(CallReal("instance_number", {MakeReal(o)}), 2.0);
}

// room_goto from a game start event: one more switch at the end of the
// game start, before the main loop's first tick.
TEST_F(RoomSwitchTest, ARoomChangeAskedForByTheGameStartHappensAtOnce) {
    const int o = writer.addObject(Obj("O", -1, {{EVENT_OTHER, 2, 1}, {EVENT_OTHER, 4, 3}, {EVENT_OTHER, 5, 4}}));
    writer.addRoom(Room("r0", {At(o, 100001)}));
    writer.addRoom(Room("r1", {At(o, 100002)}));
    UnitBody(1) = [](CInstance*, CInstance*) { g_PendingRoomCode = 1; };
    ASSERT_TRUE(Start());
    // The room start of the first room is gated by the pending change.
    EXPECT_EQ(Take(), (std::vector<std::pair<int, int32_t>>{{1, 100001}, {4, 100001}, {3, 100002}}));
    EXPECT_EQ(g_CurrentRoomIndex, 1);
    EXPECT_EQ(g_PendingRoomCode, ROOM_NONE);
}

// At game end persistent instances get their clean-up event before every
// instance's game end event; every room goes.
TEST_F(RoomSwitchTest, GameEndCleansUpPersistentInstancesFirst) {
    auto p = Obj("P", -1, Events());
    p.persistent = true;
    const int po = writer.addObject(p);
    const int o = writer.addObject(Obj("O", -1, Events()));
    writer.addRoom(Room("r0", {At(o, 100001), At(po, 100002)}, true));
    writer.addRoom(Room("r1"));
    ASSERT_TRUE(Start());
    Take();
    GameEnd();
    EXPECT_EQ(Take(), (std::vector<std::pair<int, int32_t>>{
                          {4, 100001}, {4, 100002}, {6, 100002}, {5, 100001}, {5, 100002}}));
    EXPECT_EQ(g_pCurrentRoom, nullptr);
    EXPECT_EQ(g_RoomArrayCount, 0);
    EXPECT_EQ(Instance_Find(100001), nullptr);
    EXPECT_EQ(Object_Get(o)->m_instances.m_pFirst, nullptr);
    EXPECT_EQ(Object_Get(po)->m_instances.m_pFirst, nullptr);
}

// The room end events run with no change pending; the switch under way wins
// over one they ask for, and the room start leaves none pending.
TEST_F(RoomSwitchTest, TheSwitchUnderWayWinsOverOneAskedForAtRoomEnd) {
    const int o = writer.addObject(Obj("O", -1, Events()));
    writer.addRoom(Room("r0", {At(o, 100001)}));
    writer.addRoom(Room("r1", {At(o, 100002)}));
    writer.addRoom(Room("r2", {At(o, 100003)}));
    ASSERT_TRUE(Start());
    static int32_t seen = 0;
    UnitBody(4) = [](CInstance*, CInstance*) {
        seen = g_PendingRoomCode;
        g_PendingRoomCode = 2;
    };
    Go(1);
    EXPECT_EQ(seen, ROOM_NONE) << "room end events run as if no change were pending";
    EXPECT_EQ(g_CurrentRoomIndex, 1);
    UnitBody(4) = nullptr;
    EXPECT_EQ(g_PendingRoomCode, ROOM_NONE) << "the room start sets it to none";
}

// In camera-and-layer games the instances that go with their room get their
// clean-up event, once each, whenever the room goes: at a room change, and at
// the game end for the current room and for a kept persistent one. Persistent
// instances travel instead (they are cleaned up at the game end only).
TEST_F(RoomSwitchTest, CameraAndLayerRoomsCleanUpTheInstancesThatGoWithThem) {
    writer.header().runtimeMajor = 2;
    auto p = Obj("P", -1, Events());
    p.persistent = true;
    const int po = writer.addObject(p);
    const int o = writer.addObject(Obj("O", -1, Events()));
    writer.addRoom(Room("r0", {At(o, 100001), At(po, 100002)}));
    writer.addRoom(Room("r1", {At(o, 100003)}, true));
    writer.addRoom(Room("r2", {At(o, 100004)}));
    ASSERT_TRUE(Start());
    ASSERT_TRUE(g_NewRuntime);
    const auto cleanUps = [&] {
        std::vector<int32_t> ids;
        for (const auto& [unit, self] : Take())
            if (unit == 6) ids.push_back(self);
        return ids;
    };
    cleanUps();
    Go(1);
    EXPECT_EQ(cleanUps(), (std::vector<int32_t>{100001})) << "the left room's own instance only";
    Go(2);
    EXPECT_EQ(cleanUps(), (std::vector<int32_t>{})) << "the kept room's instance stays";
    GameEnd();
    // The persistent instance first (game end), then the current room's, then
    // the kept room's with the room array.
    EXPECT_EQ(cleanUps(), (std::vector<int32_t>{100002, 100004, 100003}));
    EXPECT_EQ(g_pCurrentRoom, nullptr);
}

// Released with the game's modules, rooms go without any event.
TEST_F(RoomSwitchTest, RoomsReleasedQuietlyRunNoCleanUp) {
    writer.header().runtimeMajor = 2;
    const int o = writer.addObject(Obj("O", -1, Events()));
    writer.addRoom(Room("r0", {At(o, 100001)}));
    ASSERT_TRUE(Start());
    Take();
    RoomArray_FreeQuietly();
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(g_pCurrentRoom, nullptr);
}
