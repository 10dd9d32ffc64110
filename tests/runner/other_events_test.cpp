// The other events about position: outside the room once per leave, the
// boundary on every step while crossing, and the views' outside and
// boundary events, unrotated and rotated.
#include "loop_test_support.h"
#include "room/collision/collision_tree.h"
#include "room/collision_test_support.h"

using namespace loop_test;

namespace {

enum Unit { kOutside = 1, kBoundary = 2, kOutsideView = 3, kBoundaryView = 4 };

class OtherEventTest : public LoopTest {
protected:
    void SetUp() override {
        LoopTest::SetUp();
        Sprite_LinkInstances(g_InstanceLinks);
        Collision_LinkInstances(g_InstanceLinks);
        Collision_LinkBuiltinVariables(g_BuiltinVariableLinks);
    }
    void TearDown() override {
        LoopTest::TearDown();
        Sprite_FreeAll();
    }
    // obj_shape (a 16 x 16 box, origin in the middle) and obj_point (no
    // sprite), both with the four events, one instance each.
    void Game(bool views) {
        const std::vector<datafile::ObjectEvent> events = {
            {EVENT_OTHER, 0, kOutside}, {EVENT_OTHER, 1, kBoundary}, {EVENT_OTHER, 40, kOutsideView},
            {EVENT_OTHER, 50, kBoundaryView}};
        writer.addObject(Obj("obj_shape", -1, events));
        writer.addObject(Obj("obj_point", -1, events));
        GameRoom r = Room("r0", {At(0, 100001, 320, 240), At(1, 100002, 320, 240)});
        r.viewsEnabled = views;
        datafile::RoomView v;
        v.visible = true;
        v.viewX = 100;
        v.viewY = 100;
        v.viewW = 200;
        v.viewH = 200;
        r.views = {v};
        writer.addRoom(r);
        ASSERT_TRUE(LoadGame());
        Object_Get(0)->m_spriteIndex = collision_test::AddSprite(collision_test::Square(16));
        g_SwitchHeadless = false;
        g_SwitchNoErrors = true;
        ASSERT_TRUE(Script_Prepare() && Object_Prepare() && TimeLine_Prepare());
        g_EngineFlags.running = true;
        ASSERT_TRUE(GameStart());
        Take();
        shape = Instance_Find(100001);
        point = Instance_Find(100002);
    }
    // The units the phase ran for one instance.
    std::vector<int> For(int32_t id) {
        HandleOther();
        std::vector<int> units;
        for (const auto& [unit, self] : Take())
            if (self == id) units.push_back(unit);
        return units;
    }
    CInstance* shape = nullptr;
    CInstance* point = nullptr;
};

TEST_F(OtherEventTest, OutsideTheRoomOncePerLeaveAndTheBoundaryEveryStep) {
    Game(false);
    EXPECT_TRUE(For(100001).empty());
    // A point at the room's width is inside; half a pixel more is outside.
    point->SetPosition(640, 240);
    EXPECT_TRUE(For(100002).empty());
    point->SetPosition(640.5f, 240);
    EXPECT_EQ(For(100002), (std::vector<int>{kOutside, kBoundary}));
    EXPECT_EQ(For(100002), (std::vector<int>{kBoundary}));
    point->SetPosition(320, 240);
    EXPECT_TRUE(For(100002).empty());
    point->SetPosition(-1, 240);
    EXPECT_EQ(For(100002), (std::vector<int>{kOutside, kBoundary}));

    // The box: crossing the edge is the boundary, leaving it whole is outside.
    struct Step {
        float x;
        std::vector<int> units;
    } steps[] = {{632, {}},                     // box 624..639
                 {640, {kBoundary}},            // 632..647
                 {648, {kBoundary}},            // 640..655: still touching the edge column
                 {649, {kOutside, kBoundary}},  // 641..656
                 {700, {kBoundary}},
                 {320, {}},
                 {700, {kOutside, kBoundary}}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.x);
        shape->SetPosition(s.x, 240);
        EXPECT_EQ(For(100001), s.units);
    }
}

TEST_F(OtherEventTest, ViewsOutsideAndBoundaryUnrotated) {
    Game(true);
    // The view covers 100..300 both ways; a view with a negative angle
    // counts as unrotated.
    g_pCurrentRoom->m_views[0].angle = -10;
    point->SetPosition(200, 200);
    shape->SetPosition(200, 200);
    EXPECT_TRUE(For(100002).empty());
    EXPECT_TRUE(For(100001).empty());
    point->SetPosition(301, 200);
    EXPECT_EQ(For(100002), (std::vector<int>{kOutsideView}));
    // Crossing the view's edge: only instances with a shape.
    point->SetPosition(300, 200);
    EXPECT_TRUE(For(100002).empty());
    shape->SetPosition(300, 200);  // box 292..307
    EXPECT_EQ(For(100001), (std::vector<int>{kBoundaryView}));
    EXPECT_EQ(For(100001), (std::vector<int>{kBoundaryView}));
    shape->SetPosition(320, 200);  // 312..327: apart from the view
    EXPECT_EQ(For(100001), (std::vector<int>{kOutsideView}));
    // Views that are off raise nothing.
    g_pCurrentRoom->m_views[0].visible = false;
    EXPECT_TRUE(For(100001).empty());
}

TEST_F(OtherEventTest, ARotatedViewTestsItsEdges) {
    Game(true);
    g_pCurrentRoom->m_views[0].angle = 45;  // a diamond around (200, 200)
    point->SetPosition(200, 200);
    EXPECT_TRUE(For(100002).empty());
    // Inside the enclosing rectangle (58..341) but beyond an edge.
    point->SetPosition(70, 70);
    EXPECT_EQ(For(100002), (std::vector<int>{kOutsideView}));
    // A box over the diamond's edge crosses it; one beyond the edge is outside.
    shape->SetPosition(129, 129);  // box 121..136 straddles x + y = 258.6
    EXPECT_EQ(For(100001), (std::vector<int>{kBoundaryView}));
    shape->SetPosition(90, 90);
    EXPECT_EQ(For(100001), (std::vector<int>{kOutsideView}));
    shape->SetPosition(200, 200);
    EXPECT_TRUE(For(100001).empty());
}

}  // namespace
