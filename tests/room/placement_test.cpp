// Contact, outside and bounce moves, snapping, wrapping and moving towards
// a point, on both the tree and the list path.
#include <chrono>
#include <cmath>

#include "room/collision/placement.h"
#include "room/collision_test_support.h"

namespace {

using collision_test::AddSprite;
using collision_test::CollisionTest;
using collision_test::Square;

class MoveTest : public CollisionTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        CollisionTest::SetUp();
        mover = writer.addObject(Obj("obj_mover"));
        datafile::GameObject w = Obj("obj_wall");
        w.solid = true;
        wall = writer.addObject(w);
        other = writer.addObject(Obj("obj_other"));
        Start(GetParam());
        box = AddSprite(Square(16));
    }
    CInstance* Mover(float x, float y) { return Make(mover, x, y, box); }
    CInstance* Wall(float x, float y) { return Make(wall, x, y, box); }
    int mover = -1, wall = -1, other = -1, box = -1;
};

TEST_P(MoveTest, ContactStepsUntilTouchingAtMostTheDistanceGiven) {
    Wall(100, 100);  // box 92..107
    CInstance* m = Mover(0, 100);
    MoveContact(m, false, 0, 0);
    EXPECT_EQ(m->i_x, 84.0f);  // box 76..91
    m->SetPosition(0, 100);
    MoveContact(m, false, 0, 2.5f);  // 2.5 rounds to 2
    EXPECT_EQ(m->i_x, 2.0f);
    m->SetPosition(0, 300);
    MoveContact(m, false, 0, 0);  // nothing in the way: 1000 steps
    EXPECT_EQ(m->i_x, 1000.0f);
    m->SetPosition(0, 300);
    MoveContact(m, false, 0, std::nanf(""));
    EXPECT_EQ(m->i_x, 1000.0f);
    // Already colliding: no move at all.
    m->SetPosition(95, 100);
    MoveContact(m, false, 0, 0);
    EXPECT_EQ(m->i_x, 95.0f);
    // A non-solid instance stops only the all-instances move.
    Make(other, 100, 300, box);
    m->SetPosition(0, 300);
    MoveContact(m, false, 0, 200);
    EXPECT_EQ(m->i_x, 200.0f);
    m->SetPosition(0, 300);
    MoveContact(m, true, 0, 200);
    EXPECT_EQ(m->i_x, 84.0f);
    // A direction that is not a number goes nowhere; a huge distance ends.
    MoveContact(m, true, std::nanf(""), 1e30f);
    EXPECT_EQ(m->i_x, 84.0f);
}

// A coordinate that is not a number never equals itself: the move still ends
// once a step changes nothing, instead of probing the same place a billion
// times (many seconds).
TEST_P(MoveTest, ContactEndsAtACoordinateThatIsNoNumber) {
    const float nan = std::nanf("");
    struct Case {
        float x, y, direction, endX;
    } cases[] = {
        {1e30f, nan, 0, 1e30f},      // the step changes neither coordinate
        {16777000.0f, nan, 0, 16777216.0f},  // x moves until a step no longer changes it
        {nan, nan, 90, nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " toward " << c.direction);
        CInstance* m = Mover(c.x, c.y);
        const auto start = std::chrono::steady_clock::now();
        MoveContact(m, true, c.direction, 1e9f);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 2.0);
        if (std::isnan(c.endX)) EXPECT_TRUE(std::isnan(m->i_x));
        else EXPECT_EQ(m->i_x, c.endX);
        EXPECT_TRUE(std::isnan(m->i_y));
        m->i_marked = true;
    }
}

TEST_P(MoveTest, OutsideStopsAtTheFirstFreePlace) {
    Wall(100, 100);
    CInstance* m = Mover(95, 100);
    MoveOutside(m, false, 180, 5);
    EXPECT_NEAR(m->i_x, 90.0f, 1e-3);
    MoveOutside(m, false, 180, 0);
    EXPECT_NEAR(m->i_x, 84.0f, 1e-3);  // box 76..91 is free
    EXPECT_NEAR(m->i_y, 100.0f, 1e-3);
    MoveOutside(m, false, 180, 0);  // free already: no step
    EXPECT_NEAR(m->i_x, 84.0f, 1e-3);
}

TEST_P(MoveTest, PlainBouncesReverseTheBlockedComponents) {
    struct Case {
        float wallX, wallY;
        float hspeed, vspeed;
    } cases[] = {
        {66, 66, -5, -5},   // only the diagonal place is blocked: both reverse
        {66, 50, -5, 5},    // blocked to the right
        {50, 66, 5, -5},    // blocked below
        {300, 300, 5, 5},   // nothing in the way
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wallX << "," << c.wallY);
        CInstance* w = Wall(c.wallX, c.wallY);
        CInstance* m = Mover(50, 50);
        m->SetHSpeed(5);
        m->SetVSpeed(5);
        MoveBounce(m, false, false);
        EXPECT_EQ(m->i_hspeed, c.hspeed);
        EXPECT_EQ(m->i_vspeed, c.vspeed);
        w->i_marked = true;
        m->i_marked = true;
    }
}

TEST_P(MoveTest, AdvancedBouncesTurnByTheFreeDirectionsAround) {
    Wall(70, 100);
    CInstance* m = Mover(50, 100);
    m->SetDirection(0);
    m->SetSpeed(10);
    MoveBounce(m, true, false);
    EXPECT_NEAR(m->i_direction, 180.0f, 1e-3);
    // Free all round: the direction stays.
    CInstance* free = Mover(400, 400);
    free->SetDirection(37);
    free->SetSpeed(4);
    MoveBounce(free, true, false);
    EXPECT_NEAR(free->i_direction, 37.0f, 1e-3);
    // Colliding where it stands, it first goes back to its previous place.
    CInstance* stuck = Mover(72, 100);
    stuck->i_xprevious = 40;
    stuck->i_yprevious = 100;
    stuck->SetHSpeed(2);
    MoveBounce(stuck, false, false);
    EXPECT_EQ(stuck->i_x, 40.0f);
}

TEST_P(MoveTest, SnapWrapAndTowardsAPoint) {
    CInstance* m = Mover(37, 45);
    MoveSnap(m, 16, 0);
    EXPECT_EQ(m->i_x, 32.0f);
    EXPECT_EQ(m->i_y, 45.0f);  // a grid of 0 leaves the axis alone
    MoveSnap(m, -4, 10);
    EXPECT_EQ(m->i_x, 32.0f);
    EXPECT_EQ(m->i_y, 40.0f);  // 4.5 rounds to 4
    // More cells than an int counts: the position stays on its grid, not at
    // the int range's last cell.
    const struct {
        float x, grid, snapped;
    } far[] = {{3.0f, 1e-30f, 3.0f}, {3e7f, 0.001f, 3e7f}, {-3e7f, 0.001f, -3e7f}, {1e12f, 2.0f, 1e12f},
               {5.0f, INFINITY, 5.0f}};
    for (const auto& f : far) {
        m->SetPosition(f.x, 45);
        MoveSnap(m, f.grid, f.grid);
        EXPECT_FLOAT_EQ(m->i_x, f.snapped) << f.x << " on " << f.grid;
    }
    m->SetPosition(32, 40);

    m->SetPosition(640, 100);
    m->SetHSpeed(3);
    MoveWrapAround(m, true, false);
    EXPECT_EQ(m->i_x, -16.0f);  // by the sprite's width
    m->SetHSpeed(-3);
    MoveWrapAround(m, true, false);
    EXPECT_EQ(m->i_x, 640.0f);
    m->SetPosition(100, -1);
    m->SetVSpeed(-1);
    MoveWrapAround(m, false, true);
    EXPECT_EQ(m->i_y, 495.0f);

    m->SetPosition(0, 0);
    MoveTowardsPoint(m, 30, 40, 5);
    EXPECT_NEAR(m->i_hspeed, 3.0f, 1e-4);
    EXPECT_NEAR(m->i_vspeed, 4.0f, 1e-4);
    EXPECT_NEAR(m->i_speed, 5.0f, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(TreeAndLists, MoveTest, ::testing::Bool());

}  // namespace
