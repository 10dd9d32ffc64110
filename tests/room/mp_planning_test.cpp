// The linear and potential-field planners: single steps, the order of
// tried directions, turning on the spot, and paths that leave the
// instance where it was.
#include <chrono>
#include <cmath>

#include "room/motion/mp_planning.h"
#include "room/collision_test_support.h"
#include "world/instance/instance_iterator.h"
#include "world/path/path.h"

namespace {

using collision_test::AddSprite;
using collision_test::CollisionTest;
using collision_test::Square;

class PlannerTest : public CollisionTest {
protected:
    void SetUp() override {
        CollisionTest::SetUp();
        mover = writer.addObject(Obj("obj_mover"));
        datafile::GameObject w = Obj("obj_wall");
        w.solid = true;
        wall = writer.addObject(w);
        Start(true);
        box = AddSprite(Square(16));
        path = new CPath();
        MpPotentialSettings(30, 10, 3, true);
    }
    void TearDown() override {
        delete path;
        CollisionTest::TearDown();
    }
    int mover = -1, wall = -1, box = -1;
    CPath* path = nullptr;
};

TEST_F(PlannerTest, LinearStepsReachBlockOrStop) {
    CInstance* m = Make(mover, 100, 100, box);
    EXPECT_TRUE(MpLinearStep(m, TARGET_ALL, false, 100, 100, 4));  // already there
    EXPECT_EQ(m->i_x, 100.0f);
    EXPECT_FALSE(MpLinearStep(m, TARGET_ALL, false, 110, 100, 4));
    EXPECT_EQ(m->i_x, 104.0f);
    EXPECT_EQ(m->i_direction, 0.0f);
    m->SetPosition(107, 100);
    EXPECT_TRUE(MpLinearStep(m, TARGET_ALL, false, 110, 100, 4));
    EXPECT_EQ(m->i_x, 110.0f);
    // A goal within one step that is occupied: true, and no move.
    Make(wall, 130, 100, box);
    m->SetPosition(127, 100);
    EXPECT_TRUE(MpLinearStep(m, TARGET_ALL, false, 130, 100, 4));
    EXPECT_EQ(m->i_x, 127.0f);
    // Blocked half way: false, no move; by object only when it is that object.
    m->SetPosition(100, 100);
    EXPECT_FALSE(MpLinearStep(m, TARGET_ALL, false, 200, 100, 20));
    EXPECT_EQ(m->i_x, 100.0f);
    EXPECT_FALSE(MpLinearStep(m, mover, true, 200, 100, 20));
    EXPECT_EQ(m->i_x, 120.0f);
}

TEST_F(PlannerTest, PathsNeverMoveTheInstance) {
    CInstance* m = Make(mover, 100, 100, box);
    m->SetDirection(45);
    ASSERT_TRUE(MpLinearPath(m, path, TARGET_ALL, false, 130, 100, 4));
    EXPECT_EQ(m->i_x, 100.0f);
    EXPECT_EQ(m->i_direction, 45.0f);
    EXPECT_EQ(path->GetPoint(0).x, 100.0f);
    EXPECT_EQ(path->GetPoint(path->GetCount() - 1).x, 130.0f);
    EXPECT_FALSE(path->GetClosed());
    EXPECT_FALSE(MpLinearPath(m, path, TARGET_ALL, false, 130, 100, 0));
    EXPECT_FALSE(MpLinearPath(m, nullptr, TARGET_ALL, false, 130, 100, 4));

    Make(wall, 200, 100, box);  // box 192..207 on the straight line
    EXPECT_FALSE(MpLinearPath(m, path, TARGET_ALL, false, 300, 100, 4));
    EXPECT_EQ(m->i_x, 100.0f);
    ASSERT_TRUE(MpPotentialPath(m, path, TARGET_ALL, false, 300, 100, 4, 4));
    EXPECT_EQ(m->i_x, 100.0f);
    EXPECT_EQ(m->i_y, 100.0f);
    EXPECT_EQ(m->i_direction, 45.0f);
    EXPECT_EQ(path->GetPoint(path->GetCount() - 1).x, 300.0f);
    // Around the wall, never through it.
    bool offLine = false;
    for (int32_t k = 0; k < path->GetCount(); ++k) offLine = offLine || path->GetPoint(k).y != 100.0f;
    EXPECT_TRUE(offLine);
    // A factor below 1 fails at once and leaves the path alone.
    const int32_t count = path->GetCount();
    EXPECT_FALSE(MpPotentialPath(m, path, TARGET_ALL, false, 300, 100, 4, 0.5f));
    EXPECT_EQ(path->GetCount(), count);
    // A goal walled in: the length limit ends the search.
    EXPECT_FALSE(MpPotentialPath(m, path, TARGET_ALL, false, 200, 100, 4, 1.5f));
}

TEST_F(PlannerTest, PotentialStepsTryDirectionsNearestTheGoalFirst) {
    CInstance* m = Make(mover, 100, 100, box);
    m->SetDirection(0);
    EXPECT_FALSE(MpPotentialStep(m, TARGET_ALL, false, 200, 100, 4));
    EXPECT_EQ(m->i_x, 104.0f);
    // A wall ahead (probed three steps out): every direction within the
    // maximum rotation of 30 degrees is blocked, so the instance turns on
    // the spot by 30.
    Make(wall, 124, 100, box);  // box 116..131
    m->SetPosition(100, 100);
    m->SetDirection(0);
    EXPECT_FALSE(MpPotentialStep(m, TARGET_ALL, false, 200, 100, 4));
    EXPECT_EQ(m->i_x, 100.0f);
    EXPECT_NEAR(m->i_direction, 30.0f, 1e-4);
    // From 30 degrees it may turn to 60: 0, 0, -10, 10, -20, 20, (-30), 30,
    // (-40), 40 are blocked or refused, 50 is the first free one.
    EXPECT_FALSE(MpPotentialStep(m, TARGET_ALL, false, 200, 100, 4));
    EXPECT_NEAR(m->i_direction, 50.0f, 1e-4);
    EXPECT_LT(m->i_y, 100.0f);
    // A direction beyond the maximum rotation is never taken, even when free.
    m->SetPosition(100, 100);
    m->SetDirection(180);
    EXPECT_FALSE(MpPotentialTryDirection(m, TARGET_ALL, false, 0, 4));
    EXPECT_EQ(m->i_x, 100.0f);
    // Without turning on the spot a blocked step leaves the direction.
    MpPotentialSettings(30, 10, 3, false);
    m->SetDirection(0);
    EXPECT_FALSE(MpPotentialStep(m, TARGET_ALL, false, 200, 100, 4));
    EXPECT_EQ(m->i_x, 100.0f);
    EXPECT_EQ(m->i_direction, 0.0f);
}

TEST_F(PlannerTest, SettingsBelowOneOrNotNumbersBecomeOne) {
    CInstance* m = Make(mover, 100, 100, box);
    MpPotentialSettings(0, std::nanf(""), -5, false);
    // A maximum rotation of 1: a direction 5 degrees away is refused.
    m->SetDirection(0);
    EXPECT_FALSE(MpPotentialTryDirection(m, TARGET_ALL, false, 5, 4));
    EXPECT_TRUE(MpPotentialTryDirection(m, TARGET_ALL, false, 1, 4));
}

// A goal, position or step that is not a number, or a goal out at infinity,
// is never reached: the steps leave the instance where it was (no move to a
// position that is not a number, no jump to the goal past the step; the
// potential step heads for a goal at infinity by one step), and the paths end
// at once instead of adding points for ever.
TEST_F(PlannerTest, GoalsPositionsAndStepsThatAreNoNumbersAreNeverReached) {
    const float nan = std::nanf(""), inf = INFINITY;
    const struct {
        float x, y, xg, yg, step;
        bool infinite;
    } cases[] = {
        {100, 100, nan, 100, 4, false}, {100, 100, 100, nan, 4, false}, {100, 100, 130, 100, nan, false},
        {100, 100, inf, 100, 4, true},  {100, 100, -inf, inf, 4, true},  {nan, 100, 130, 100, 4, false},
        {100, nan, 130, 100, 4, false},
    };
    CInstance* m = Make(mover, 100, 100, box);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " -> " << c.xg << "," << c.yg << " by " << c.step);
        auto stayed = [&] {
            EXPECT_EQ(std::isnan(m->i_x), std::isnan(c.x));
            EXPECT_EQ(std::isnan(m->i_y), std::isnan(c.y));
            if (!std::isnan(c.x)) EXPECT_EQ(m->i_x, c.x);
            if (!std::isnan(c.y)) EXPECT_EQ(m->i_y, c.y);
        };
        m->SetPosition(c.x, c.y);
        EXPECT_FALSE(MpLinearStep(m, TARGET_ALL, false, c.xg, c.yg, c.step));
        stayed();
        EXPECT_FALSE(MpPotentialStep(m, TARGET_ALL, false, c.xg, c.yg, c.step));
        if (c.infinite) {
            EXPECT_NEAR(std::hypot(m->i_x - c.x, m->i_y - c.y), c.step, 1e-3);
            m->SetPosition(c.x, c.y);
        }
        stayed();
        EXPECT_FALSE(MpLinearPath(m, path, TARGET_ALL, false, c.xg, c.yg, c.step));
        EXPECT_LE(path->GetCount(), 1);
        stayed();
        EXPECT_FALSE(MpPotentialPath(m, path, TARGET_ALL, false, c.xg, c.yg, c.step, 2));
        stayed();
    }
}

// The potential path keeps its length as it grows: a way of a hundred
// thousand steps takes a moment, where asking the path for its length after
// each point (a walk over all of them) took about half a minute.
TEST_F(PlannerTest, PotentialPathOverALongWayIsLinear) {
    CInstance* m = Make(mover, 0, 0, box);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(MpPotentialPath(m, path, TARGET_ALL, false, 100000, 0, 1, 2));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(path->GetCount(), 100001);
    EXPECT_EQ(path->GetPoint(path->GetCount() - 1).x, 100000.0f);
    // (far above a linear search on a loaded machine and under the
    // sanitizers, far below the quadratic one)
    EXPECT_LT(elapsed, std::chrono::seconds(10)) << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    // A search the factor cuts short still stops at the limit.
    Make(wall, 200, 0, box);
    m->SetPosition(0, 0);
    EXPECT_FALSE(MpPotentialPath(m, path, TARGET_ALL, false, 200, 0, 1, 1.5f));
    EXPECT_LT(path->GetCount(), 400);
}

}  // namespace
