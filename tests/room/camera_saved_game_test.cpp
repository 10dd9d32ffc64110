// Rooms and the camera table in saved games.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "world/pending_room.h"
#include "value/abi/runtime_error.h"
#include "value/buffer/buffer.h"
#include "room/camera/camera.h"
#include "room/camera/room_saved_game.h"
#include "room/room.h"
#include "room/room_table.h"
#include "world/instance/instance.h"
#include "world/instance/room_instance_lists.h"

namespace {

// Instance records of the test: id, x and depth.
void WriteInstance(CInstance* i, IBuffer* b) {
    // The record is three doubles in the order ReadInstance takes them. A double holds any 32-bit
    // id exactly, which a float would not.
    RValue r{};
    for (double d : {static_cast<double>(i->i_id), static_cast<double>(i->i_x), static_cast<double>(i->i_depth)}) {
        r.val = d;
        r.kind = KIND_REAL;
        b->Write(eBuffer_F64, &r);
    }
}
CInstance* ReadInstance(IBuffer* b) {
    // The three values are read before the instance is made, so a buffer that ends early returns
    // null and leaves nothing to free.
    double v[3];
    for (double& d : v) {
        RValue r;
        RValue_SetUndefined(&r);
        if (b->Read(eBuffer_F64, &r) != 0) return nullptr;
        d = r.val;
    }
    // The object index and y are not in the record, so they come back as -1 and 0.
    auto* i = new CInstance(static_cast<int32_t>(v[0]), -1, false, static_cast<float>(v[1]), 0);
    i->i_depth = static_cast<float>(v[2]);
    return i;
}

// Saves rooms into a buffer and loads them into new ones. SetUp links in the instance writer and
// reader above, which the room code calls for its instances. Rooms from NewRoom() belong to the
// fixture and are deleted in TearDown, so a test that deletes one itself must first take it out of
// the list.
class RoomSavedGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_SwitchHeadless = true;
        g_RoomSavedGameLinks = {WriteInstance, ReadInstance};
    }
    void TearDown() override {
        for (CRoom* r : rooms) {
            // The current room is unset before it is deleted, or the global pointer would be left
            // on freed memory.
            if (g_pCurrentRoom == r) Room_SetCurrent(nullptr, -1);
            delete r;
        }
        g_RoomSavedGameLinks = {};
        // The physics error ends the game: undo that for the next test.
        g_ErrorAborted = false;
        g_PendingRoomCode = ROOM_NONE;
        g_SwitchHeadless = false;
    }
    CRoom* NewRoom() {
        rooms.push_back(new CRoom());
        return rooms.back();
    }
    // Collects ids in list order, so comparing two results also checks that the order survived.
    static std::vector<int32_t> Ids(CInstance* first) {
        std::vector<int32_t> out;
        for (CInstance* i = first; i != nullptr; i = i->m_pNext) out.push_back(i->i_id);
        return out;
    }
    std::vector<CRoom*> rooms;
};

TEST_F(RoomSavedGameTest, RecordRoundTrip) {
    CRoom* a = NewRoom();
    Room_SetCurrent(a, 0);
    a->m_width = 800;
    a->m_speed = 45;
    a->m_colour = 0x123456;
    a->m_persistent = true;
    a->m_backgrounds[3].visible = true;
    a->m_backgrounds[3].x = 12.5f;
    a->m_backgrounds[3].alpha = 0.25f;
    a->m_enableViews = true;
    CView& v = a->m_views[2];
    v.visible = true;
    // Rectangles are saved as whole numbers: 10.75 comes back as 10 and 320.9 as 320. The angle
    // keeps its fraction.
    v.viewX = 10.75f;
    v.viewY = 20.5f;
    v.viewW = 320.9f;
    v.viewH = 240;
    v.angle = 33.5f;
    v.cameraId = 7;
    v.follow = 100003;
    CInstance* deep = a->CreateInstance(-1, 1, 0);
    deep->i_depth = 10;
    CInstance* near = a->CreateInstance(-1, 2, 0);
    near->i_depth = -10;
    // Setting i_depth does not move an instance within the list. It has to be taken out and
    // inserted again for its place to match its new depth.
    RoomList_Unlink(&a->m_lists, deep);
    RoomList_InsertByDepth(&a->m_lists, deep);
    RoomList_Unlink(&a->m_lists, near);
    RoomList_InsertByDepth(&a->m_lists, near);
    const std::vector<int32_t> activeIds = Ids(a->m_lists.activeFirst);
    IBuffer buffer(64, eBuffer_Grow, 1);
    ASSERT_TRUE(Room_Serialise(a, &buffer));
    // The saved room goes away before the load, as in a real load.
    Room_SetCurrent(nullptr, -1);
    // This drops the fixture's pointer to the room, which TearDown would otherwise delete a second
    // time.
    rooms.clear();
    delete a;

    CRoom* b = NewRoom();
    Room_SetCurrent(b, 0);
    buffer.Seek(eBuffer_SeekStart, 0);
    // The last argument says whether the instances go into the id map: true here for the current
    // room, false for a room that is kept but not running.
    ASSERT_TRUE(Room_Deserialise(b, &buffer, true));
    EXPECT_EQ(b->m_width, 800);
    EXPECT_EQ(b->m_speed, 45);
    EXPECT_EQ(b->m_colour, 0x123456u);
    EXPECT_TRUE(b->m_persistent);
    EXPECT_TRUE(b->m_backgrounds[3].visible);
    EXPECT_EQ(b->m_backgrounds[3].x, 12.5f);
    EXPECT_EQ(b->m_backgrounds[3].alpha, 0.25f);
    EXPECT_TRUE(b->m_enableViews);
    const CView& w = b->m_views[2];
    EXPECT_EQ(w.viewX, 10.0f);
    EXPECT_EQ(w.viewY, 20.0f);
    EXPECT_EQ(w.viewW, 320.0f);
    EXPECT_EQ(w.viewH, 240.0f);
    EXPECT_EQ(w.angle, 33.5f);
    EXPECT_EQ(w.cameraId, 7);
    EXPECT_EQ(w.follow, 100003);
    EXPECT_EQ(Ids(b->m_lists.activeFirst), activeIds);
    // The current room's instances are in the id map.
    for (int32_t id : activeIds) EXPECT_NE(Instance_Find(id), nullptr) << id;
}

TEST_F(RoomSavedGameTest, ViewRectanglesOutOfRangeComeBackClampedAndNaNAsZero) {
    // A game that set view_yview to NaN or view_wview to 1e18 got
    // -2147483648 back from a save and load.
    struct Case {
        float saved, loaded;
    };
    const Case cases[] = {{std::nanf(""), 0.0f},
                          {1e18f, 2147483647.0f},
                          {-INFINITY, -2147483648.0f},
                          {INFINITY, 2147483647.0f},
                          {-2147483648.0f, -2147483648.0f},
                          {-7.9f, -7.0f},
                          {2147483520.0f, 2147483520.0f}};
    for (const Case& c : cases) {
        CRoom* a = NewRoom();
        CView& v = a->m_views[5];
        v.viewX = v.viewY = v.viewW = v.viewH = c.saved;
        IBuffer buffer(64, eBuffer_Grow, 1);
        ASSERT_TRUE(Room_Serialise(a, &buffer));
        CRoom* b = NewRoom();
        buffer.Seek(eBuffer_SeekStart, 0);
        ASSERT_TRUE(Room_Deserialise(b, &buffer, false));
        const CView& w = b->m_views[5];
        for (float loaded : {w.viewX, w.viewY, w.viewW, w.viewH}) EXPECT_EQ(loaded, c.loaded) << c.saved;
    }
}

TEST_F(RoomSavedGameTest, RetainedRoomsKeepTheirInstancesOutOfTheIdMap) {
    CRoom* a = NewRoom();
    CInstance* i = a->CreateInstance(-1, 5, 5);
    const int32_t id = i->i_id;
    CInstance* off = a->CreateInstance(-1, 6, 6);
    CInstance* off2 = a->CreateInstance(-1, 7, 7);
    // Both lists are linked through m_pNext, so an instance has to leave the active list before it
    // joins the deactivated one. Two are moved so that their order can be compared after the load.
    for (CInstance* d : {off2, off}) {
        a->UnlinkInstance(d);
        d->i_deactivated = true;
        RoomList_AddDeactivated(&a->m_lists, d);
    }
    const std::vector<int32_t> deactivatedIds = Ids(a->m_lists.deactivatedFirst);
    IBuffer buffer(64, eBuffer_Grow, 1);
    ASSERT_TRUE(Room_Serialise(a, &buffer));
    rooms.clear();
    delete a;

    CRoom* b = NewRoom();
    buffer.Seek(eBuffer_SeekStart, 0);
    ASSERT_TRUE(Room_Deserialise(b, &buffer, false));
    EXPECT_EQ(Instance_Find(id), nullptr);
    ASSERT_NE(b->m_lists.activeFirst, nullptr);
    EXPECT_EQ(b->m_lists.activeFirst->i_id, id);
    EXPECT_EQ(Ids(b->m_lists.deactivatedFirst), deactivatedIds);
}

TEST_F(RoomSavedGameTest, InstancesWithoutRecordsAreNotSavedHalfway) {
    CRoom* a = NewRoom();
    a->CreateInstance(-1, 0, 0);
    // Without a writer the instance cannot be saved. The save must then fail with the buffer
    // position still at 0, so that no partial room is left in front of later data.
    g_RoomSavedGameLinks = {};
    IBuffer buffer(64, eBuffer_Grow, 1);
    EXPECT_FALSE(Room_Serialise(a, &buffer));
    EXPECT_EQ(buffer.m_Position, 0);
}

TEST_F(RoomSavedGameTest, PhysicsRoomsReportAndStillWriteEverything) {
    CRoom* a = NewRoom();
    a->m_physics = true;
    a->m_width = 333;
    IBuffer buffer(64, eBuffer_Grow, 1);
    // The save reports the physics error but still returns true, and the width of 333 read back
    // below shows that the record was written.
    EXPECT_TRUE(Room_Serialise(a, &buffer));
    EXPECT_NE(std::string(Error_GetLastText()).find("ERROR: game_save unavailable for rooms using physics"),
              std::string::npos);
    CRoom* b = NewRoom();
    buffer.Seek(eBuffer_SeekStart, 0);
    EXPECT_TRUE(Room_Deserialise(b, &buffer, false));
    EXPECT_EQ(b->m_width, 333);
}

TEST_F(RoomSavedGameTest, RuntimeTilesComeBackWithTheirIdsAndFields) {
    // The tile id counter is global, so its value is kept here and put back at the end of the
    // test.
    const int32_t lastTile = Room_GetMaxTileId();
    CRoom* a = NewRoom();
    SRoomTile t{};
    t.x = 10.5f;
    t.y = -3.25f;
    t.background = 4;
    t.left = 1;
    t.top = 2;
    t.width = 16;
    t.height = 24;
    t.depth = 7.5f;
    t.xscale = -1.0f;
    t.yscale = 2.0f;
    t.blend = 0x123456;
    t.alpha = 0.5f;
    t.visible = false;
    // A new tile gets the counter plus one. The gap between ids 3 and 40 shows that a load keeps
    // the saved ids and does not number the tiles afresh.
    Room_SetMaxTileId(2);
    a->AddRuntimeTile(t);  // id 3
    t.visible = true;
    t.depth = -100.0f;
    Room_SetMaxTileId(39);
    a->AddRuntimeTile(t);  // id 40
    // The counter now differs from the highest tile id, so a load that set it from the tiles would
    // leave 40 instead of 57.
    Room_SetMaxTileId(57);
    IBuffer buffer(64, eBuffer_Grow, 1);
    ASSERT_TRUE(Room_Serialise(a, &buffer));
    const int32_t end = buffer.m_Position;
    rooms.clear();
    delete a;

    CRoom* b = NewRoom();
    buffer.Seek(eBuffer_SeekStart, 0);
    ASSERT_TRUE(Room_Deserialise(b, &buffer, false));
    // The read ends where the write ended, so the two agree on the size of a tile record.
    EXPECT_EQ(buffer.m_Position, end);
    ASSERT_EQ(b->m_tileCount, 2);
    const SRoomTile& first = b->m_pTiles[0];
    EXPECT_EQ(first.id, 3);
    EXPECT_EQ(first.x, 10.5f);
    EXPECT_EQ(first.y, -3.25f);
    EXPECT_EQ(first.background, 4);
    EXPECT_EQ(first.left, 1);
    EXPECT_EQ(first.top, 2);
    EXPECT_EQ(first.width, 16);
    EXPECT_EQ(first.height, 24);
    EXPECT_EQ(first.depth, 7.5f);
    EXPECT_EQ(first.xscale, -1.0f);
    EXPECT_EQ(first.yscale, 2.0f);
    EXPECT_EQ(first.blend, 0x123456);
    EXPECT_EQ(first.alpha, 0.5f);
    EXPECT_FALSE(first.visible);
    EXPECT_EQ(b->m_pTiles[1].id, 40);
    EXPECT_EQ(b->m_pTiles[1].depth, -100.0f);
    EXPECT_TRUE(b->m_pTiles[1].visible);
    EXPECT_EQ(b->m_tileCache, 1) << "the last tile read";
    EXPECT_EQ(b->FindTile(3), 0);
    EXPECT_EQ(Room_GetMaxTileId(), 57) << "the saved game sets the counter, not the room";
    // The loaded array grows like any other.
    const int32_t added = b->AddRuntimeTile(t);
    // The counter stood at 57, so the next tile gets 58, clear of the loaded ids.
    EXPECT_EQ(b->m_pTiles[added].id, 58);
    EXPECT_EQ(b->m_tileCount, 3);

    // A room without tiles reads back without a tile array.
    CRoom* empty = NewRoom();
    IBuffer none(64, eBuffer_Grow, 1);
    ASSERT_TRUE(Room_Serialise(empty, &none));
    CRoom* c = NewRoom();
    none.Seek(eBuffer_SeekStart, 0);
    ASSERT_TRUE(Room_Deserialise(c, &none, false));
    EXPECT_EQ(c->m_tileCount, 0);
    EXPECT_EQ(c->m_pTiles, nullptr);
    Room_SetMaxTileId(lastTile);
}

TEST_F(RoomSavedGameTest, DamagedCountsStopTheRead) {
    CRoom* a = NewRoom();
    IBuffer buffer(64, eBuffer_Grow, 1);
    ASSERT_TRUE(Room_Serialise(a, &buffer));
    const int32_t full = buffer.m_UsedSize;
    // The tile count sits right after the views; overwrite it with a huge
    // value, then a negative one.
    const int32_t tileCountAt = full - 4 * 4;
    // Neither value may be used as a size or a loop bound; the load has to return false for both.
    for (int32_t bad : {0x7FFFFFFF, -5}) {
        RValue r{};
        r.val = bad;
        r.kind = KIND_REAL;
        buffer.Poke(tileCountAt, eBuffer_S32, &r);
        CRoom* b = NewRoom();
        buffer.Seek(eBuffer_SeekStart, 0);
        EXPECT_FALSE(Room_Deserialise(b, &buffer, false)) << bad;
    }
}

TEST_F(RoomSavedGameTest, DamagedCameraCountEndsAtTheBufferEnd) {
    // The manager is global, so it is emptied before and after the test. The one camera made here
    // is the one counted at the end.
    g_CameraManager.Clear();
    g_CameraManager.CreateCamera();
    IBuffer buffer(64, eBuffer_Grow, 1);
    g_CameraManager.Serialise(&buffer);
    RValue r{};
    r.val = 0x7FFFFFFF;
    r.kind = KIND_REAL;
    // The count is the first value in the block. It now claims 2147483647 cameras where the data
    // holds one, so the read has to stop when the buffer runs out.
    buffer.Poke(0, eBuffer_S32, &r);
    buffer.Seek(eBuffer_SeekStart, 0);
    g_CameraManager.Deserialise(&buffer);
    EXPECT_EQ(g_CameraManager.GetCount(), 1);
    g_CameraManager.Clear();
}

}  // namespace
