// Cameras made by the room reader for stored views, cloned for live rooms
// and destroyed with them.
#include <gtest/gtest.h>

#include "datafile/game_data_writer.h"
#include "room/camera/camera.h"
#include "room/room.h"
#include "room/room_table.h"
#include "runner/loader_test_util.h"

namespace {

// Builds game data holding two rooms with stored views, loads it and checks the ids and values of
// the cameras made from those views. The runtime version in the header decides whether cameras are
// made. TearDown resets the room table, camera manager, default camera and runtime flag, because a
// load changes global state and the ids expected here count from an empty manager.
class CameraRoomTest : public loader_test::LoaderTest {
protected:
    void TearDown() override {
        Room_Init();
        g_CameraManager.Clear();
        g_DefaultCamera = -1;
        g_NewRuntime = false;
        LoaderTest::TearDown();
    }
    bool LoadRooms(int32_t runtimeMajor) {
        datafile::GameDataWriter w;
        w.header().runtimeMajor = runtimeMajor;
        datafile::GameRoom a;
        a.name = "room_a";
        a.viewsEnabled = true;
        datafile::RoomView v;
        v.visible = true;
        v.viewX = 10;
        v.viewY = 20;
        v.viewW = 320;
        v.viewH = 240;
        v.speedH = 4;
        v.follow = 2;
        a.views = {v, v};
        // The two views are otherwise equal, so x 400 tells the second one's camera from the
        // first's.
        a.views[1].viewX = 400;
        datafile::GameRoom b;
        b.name = "room_b";
        b.views = {v};
        w.addRoom(a);
        w.addRoom(b);
        bytes = w.build();
        return Load(bytes);
    }
    std::vector<uint8_t> bytes;
};

TEST_F(CameraRoomTest, StoredViewsGetCamerasInLoadOrder) {
    ASSERT_TRUE(LoadRooms(2)) << log.text;
    EXPECT_EQ(g_DefaultCamera, 0);
    ASSERT_NE(g_CameraManager.GetCamera(0), nullptr);
    CRoom* a = Room_Data(0);
    CRoom* b = Room_Data(1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The default camera took id 0, so room_a's two views get 1 and 2 and room_b's view gets 3.
    EXPECT_EQ(a->m_views[0].cameraId, 1);
    EXPECT_EQ(a->m_views[1].cameraId, 2);
    EXPECT_EQ(b->m_views[0].cameraId, 3);
    // A view without stored data has no camera, shown by -1.
    EXPECT_EQ(a->m_views[2].cameraId, -1);
    CCamera* c = g_CameraManager.GetCamera(2);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetViewX(), 400);
    EXPECT_EQ(c->GetViewWidth(), 320);
    EXPECT_EQ(c->GetSpeedX(), 4);
    EXPECT_EQ(c->GetTarget(), 2);

    // A live room clones its definition's cameras and frees them with itself.
    {
        CRoom live;
        live.BuildFrom(a, false, false);
        // Ids 0 to 3 are in use, so the clones get 4 and 5.
        EXPECT_EQ(live.m_views[0].cameraId, 4);
        EXPECT_EQ(live.m_views[1].cameraId, 5);
        CCamera* clone = g_CameraManager.GetCamera(5);
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(clone->GetViewX(), 400);
        EXPECT_EQ(clone->GetSpeedX(), 4);
    }
    EXPECT_EQ(g_CameraManager.GetCamera(4), nullptr);
    EXPECT_EQ(g_CameraManager.GetCamera(5), nullptr);
    EXPECT_NE(g_CameraManager.GetCamera(2), nullptr);
}

TEST_F(CameraRoomTest, OlderGamesHaveNoCameras) {
    ASSERT_TRUE(LoadRooms(1)) << log.text;
    EXPECT_EQ(g_DefaultCamera, -1);
    EXPECT_EQ(g_CameraManager.GetCount(), 0);
    EXPECT_EQ(Room_Data(0)->m_views[0].cameraId, -1);
}

}  // namespace
