// The linear and potential-field planners: single steps, the order of
// tried directions, turning on the spot, and paths that leave the
// instance where it was.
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

}  // namespace
