/*
 * Exercises the camera manager and its cameras: id allocation, destruction, view and projection
 * matrices, following an instance, cloning, and saving to a buffer. The manager, the default
 * camera id, the current room and the instance id table are process-wide, so the fixture resets or
 * detaches them around each test. Tests that follow an instance register it by id, set a view,
 * target and speed, then call Update and read the resulting position. Tests of rebuilding mark the
 * camera dirty first and let Update do the work.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "value/buffer/buffer.h"
#include "room/camera/camera.h"
#include "room/room.h"
#include "world/instance/instance.h"

namespace {

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clearing restarts the id counter as well as emptying the list, which is why tests can
        // expect the first camera to have id 0.
        g_CameraManager.Clear();
        g_DefaultCamera = -1;
        Room_SetCurrent(&room, 0);
    }
    // Each instance leaves the id table before it is deleted, so the table never holds a dangling
    // pointer. The room is detached last because it is a member of the fixture and dies right
    // after this.
    void TearDown() override {
        for (CInstance* i : instances) {
            InstanceIdTable_Remove(i);
            delete i;
        }
        g_CameraManager.RoomEnd();
        g_CameraManager.Clear();
        Room_SetCurrent(nullptr, -1);
    }
    // The fixture keeps ownership. The table entry is what lets a camera find the instance from
    // the id passed to SetTarget; the instance is not added to the room.
    CInstance* Instance(int32_t id, float x, float y) {
        auto* i = new CInstance(id, -1, false, x, y);
        InstanceIdTable_Insert(i);
        instances.push_back(i);
        return i;
    }
    CRoom room;
    std::vector<CInstance*> instances;
};

TEST_F(CameraTest, IdsAreNeverReusedAndTheListGrows) {
    std::vector<int32_t> ids;
    for (int i = 0; i < 10; ++i) ids.push_back(g_CameraManager.CreateCamera()->GetID());
    for (int i = 0; i < 10; ++i) EXPECT_EQ(ids[i], i);
    g_CameraManager.DestroyCamera(3);
    EXPECT_EQ(g_CameraManager.GetCamera(3), nullptr);
    // The freed id 3 is not handed out again. The count is back at 10: ten made, one destroyed,
    // one made.
    EXPECT_EQ(g_CameraManager.CreateCamera()->GetID(), 10);
    EXPECT_EQ(g_CameraManager.GetCount(), 10);
    // Every remaining camera is found, in increasing id order.
    for (int id : {0, 1, 2, 4, 9, 10}) ASSERT_NE(g_CameraManager.GetCamera(id), nullptr) << id;
    for (int i = 1; i < g_CameraManager.GetCount(); ++i)
        EXPECT_LT(g_CameraManager.GetAt(i - 1)->GetID(), g_CameraManager.GetAt(i)->GetID());
    EXPECT_EQ(g_CameraManager.GetCamera(-1), nullptr);
    EXPECT_EQ(g_CameraManager.GetCamera(55), nullptr);
}

TEST_F(CameraTest, DestroyingTheActiveOrDefaultCamera) {
    g_DefaultCamera = g_CameraManager.CreateCamera()->GetID();
    CCamera* view0 = g_CameraManager.CreateCamera();
    room.m_views[0].cameraId = view0->GetID();
    g_CameraManager.RoomStart();
    g_CameraManager.SetActiveCamera(view0->GetID());
    ASSERT_EQ(g_CameraManager.GetActiveCamera(), view0);
    g_CameraManager.DestroyCamera(view0->GetID());
    EXPECT_EQ(g_CameraManager.GetActiveCamera(), nullptr);
    EXPECT_EQ(g_CameraManager.GetCamera(1), nullptr);

    // The default camera was created first and has id 0, so the global reads 0 although no camera
    // with that id is left.
    g_CameraManager.DestroyCamera(g_DefaultCamera);
    EXPECT_EQ(g_DefaultCamera, 0);
    EXPECT_EQ(g_CameraManager.GetCamera(0), nullptr);
}

TEST_F(CameraTest, MatrixInverse) {
    // The translation sits in elements 12 to 14. Undoing a scale of 2 and 4 also scales the
    // inverse translation: -10 / 2 = -5 and -20 / 4 = -5, while z stays at -30.
    float m[16] = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
    ASSERT_TRUE(MatrixInverse(m));
    const float want[16] = {0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 1, 0, -5, -5, -30, 1};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m[i], want[i]) << i;
    // The second row is twice the first, so there is no inverse. A failed call must leave its
    // argument untouched, hence the copy.
    float singular[16] = {1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1};
    float copy[16];
    std::memcpy(copy, singular, sizeof copy);
    EXPECT_FALSE(MatrixInverse(singular));
    EXPECT_EQ(std::memcmp(copy, singular, sizeof copy), 0);
}

TEST_F(CameraTest, NewCameraDefaults) {
    CCamera* c = g_CameraManager.CreateCamera();
    float vp[16], zero[16] = {};
    c->GetViewProjMat(vp);
    // The matrices stay all zero until something builds them, and a new camera is not marked
    // dirty.
    EXPECT_EQ(std::memcmp(vp, zero, sizeof vp), 0);
    EXPECT_TRUE(c->Is2D());
    EXPECT_FALSE(c->IsDirty());
    EXPECT_EQ(c->GetSpeedX(), 0.0f);
    EXPECT_EQ(c->GetTarget(), -1);
}

// Following an instance: view 400 x 300 in a room, instance by id.
TEST_F(CameraTest, FollowingAnInstance) {
    // A speed of -1 means no limit. Centring floors the instance first: 500.9 becomes 500, less
    // the border 200 gives 300. With border 32 a view at 0 keeps still up to 400 - 32 = 368, so
    // 300.7 does not move it. In a room 300 wide the right limit, 300 - 400 = -100, wins over the
    // left limit 0.
    struct Case {
        const char* what;
        int32_t roomWidth;
        float startX, border, speed, instanceX;
        float wantX;
    } cases[] = {
        {"clamped at the left edge", 1000, 200, 100, -1, 30, 0},
        {"room narrower than the view", 300, 0, 100, -1, 30, -100},
        {"speed 0 holds the camera", 1000, 200, 100, 0, 900, 200},
        {"speed limits the move", 1000, 200, 32, 5, 900, 205},
        {"right border", 1000, 0, 32, -1, 300.7f, 0},
        {"border at half the width centres", 1000, 0, 200, -1, 500.9f, 300},
        {"inside the borders stays", 1000, 100, 32, -1, 300, 100},
    };
    CInstance* target = Instance(100001, 0, 150);
    for (const Case& k : cases) {
        room.m_width = k.roomWidth;
        // The room is as high as the view and the target stays at y 150, so the cases differ in x
        // alone.
        room.m_height = 300;
        CCamera c;
        c.SetViewWidth(400);
        c.SetViewHeight(300);
        c.SetViewX(k.startX);
        c.SetBorderX(k.border);
        c.SetBorderY(0);
        c.SetSpeedX(k.speed);
        c.SetSpeedY(-1);
        c.SetTarget(100001);
        target->i_x = k.instanceX;
        c.Update();
        EXPECT_FLOAT_EQ(c.GetViewX(), k.wantX) << k.what;
        float pos[3];
        c.GetPosition(pos);
        // The camera position is the centre of the view, half of 400 to the right of its left
        // edge.
        EXPECT_NEAR(pos[0], k.wantX + 200, 1e-3) << k.what;
    }
}

TEST_F(CameraTest, MissingOrDeactivatedTargetLeavesTheCamera) {
    room.m_width = 1000;
    room.m_height = 1000;
    CCamera c;
    c.SetViewWidth(100);
    c.SetViewHeight(100);
    c.SetViewX(50);
    c.SetSpeedX(-1);
    c.SetTarget(123456);
    c.Update();
    EXPECT_EQ(c.GetViewX(), 50);
    // Far outside the 100 x 100 view, so following it would visibly move the camera.
    CInstance* off = Instance(100002, 900, 900);
    off->i_deactivated = true;
    c.SetTarget(100002);
    c.Update();
    EXPECT_EQ(c.GetViewX(), 50);
    // A pending rebuild still happens.
    c.SetDirty();
    c.Update();
    EXPECT_FALSE(c.IsDirty());
}

TEST_F(CameraTest, PerspectiveProjectionIsKeptOnRebuild) {
    CCamera* c = g_CameraManager.CreateCamera();
    c->SetViewWidth(320);
    c->SetViewHeight(240);
    c->Rebuild();
    EXPECT_TRUE(c->IsOrthographic());
    float pos[3];
    c->GetPosition(pos);
    EXPECT_NEAR(pos[2], -16000.0f, 1e-2);
    // Element 11 is 1 and element 15 is 0, so w comes from z, which makes this a perspective
    // projection.
    float p[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, -1, 0};
    c->SetProjMat(p);
    EXPECT_FALSE(c->Is2D());
    c->SetViewX(10);
    c->SetDirty();
    c->Update();
    EXPECT_FALSE(c->IsOrthographic());
    c->GetPosition(pos);
    // The centre is 10 + 320 / 2 = 170, which shows that the rebuild used the new view x while
    // keeping the projection.
    EXPECT_NEAR(pos[0], 170.0f, 1e-3);
    EXPECT_NEAR(pos[2], -320.0f, 1e-2);
}

TEST_F(CameraTest, CloneAndCreateFromView) {
    CView v;
    v.viewX = 10;
    v.viewY = 20;
    v.viewW = 320;
    v.viewH = 240;
    v.speedH = 4;
    v.speedV = -1;
    v.borderH = 16;
    v.borderV = 8;
    v.follow = 3;
    CCamera* a = g_CameraManager.CreateCameraFromView(&v);
    EXPECT_EQ(a->GetViewWidth(), 320);
    EXPECT_EQ(a->GetSpeedX(), 4);
    EXPECT_EQ(a->GetBorderY(), 8);
    EXPECT_EQ(a->GetTarget(), 3);
    // Set after creation, so the clone can get it from the camera itself and not from the view.
    a->SetBeginScript(7);
    CCamera* b = g_CameraManager.CloneCamera(a->GetID());
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b->GetID(), a->GetID());
    EXPECT_EQ(b->GetBeginScript(), 7);
    float ma[16], mb[16];
    a->GetViewProjMat(ma);
    b->GetViewProjMat(mb);
    EXPECT_EQ(std::memcmp(ma, mb, sizeof ma), 0);
    EXPECT_EQ(g_CameraManager.CloneCamera(999), nullptr);
}

TEST_F(CameraTest, SavedTableRestoresIdsAndRaisesTheCounter) {
    for (int i = 0; i < 8; ++i) g_CameraManager.CreateCamera();
    // Leaves ids 0, 4 and 7, so the saved table has gaps that loading must preserve.
    for (int id : {1, 2, 3, 5, 6}) g_CameraManager.DestroyCamera(id);
    CCamera* c4 = g_CameraManager.GetCamera(4);
    c4->SetViewWidth(123.25f);
    c4->SetViewHeight(77);
    c4->SetAngle(12.5f);
    // Builds the matrices from the size and angle just set, before the inverse is read for
    // comparison.
    c4->Rebuild();
    c4->SetTarget(100005);
    c4->SetEndScript(9);
    float saved[16];
    c4->GetInverseViewProjection(saved);

    IBuffer buffer(64, eBuffer_Grow, 1);
    g_CameraManager.Serialise(&buffer);

    // A fresh run whose counter is below the saved ids.
    g_CameraManager.Clear();
    // This camera takes id 0 and leaves the counter at 1. Loading replaces it instead of merging,
    // so the count afterwards is 3, not 4.
    g_CameraManager.CreateCamera();
    // Writing left the position at the end of the data; reading has to begin at the start.
    buffer.Seek(eBuffer_SeekStart, 0);
    g_CameraManager.Deserialise(&buffer);
    ASSERT_EQ(g_CameraManager.GetCount(), 3);
    EXPECT_EQ(g_CameraManager.GetAt(0)->GetID(), 0);
    EXPECT_EQ(g_CameraManager.GetAt(1)->GetID(), 4);
    EXPECT_EQ(g_CameraManager.GetAt(2)->GetID(), 7);
    CCamera* r4 = g_CameraManager.GetCamera(4);
    ASSERT_NE(r4, nullptr);
    float loaded[16];
    r4->GetInverseViewProjection(loaded);
    EXPECT_EQ(std::memcmp(saved, loaded, sizeof saved), 0);
    EXPECT_EQ(r4->GetViewWidth(), 123.25f);
    EXPECT_EQ(r4->GetAngle(), 12.5f);
    EXPECT_EQ(r4->GetTarget(), 100005);
    EXPECT_EQ(r4->GetEndScript(), 9);
    EXPECT_EQ(g_CameraManager.GetActiveCamera(), nullptr);
    // The next camera does not collide with a loaded id.
    EXPECT_EQ(g_CameraManager.CreateCamera()->GetID(), 8);
    EXPECT_NE(g_CameraManager.GetCamera(7), nullptr);
}

}  // namespace
