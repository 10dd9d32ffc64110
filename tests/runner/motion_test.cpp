// Instance motion: friction, gravity, added motion, path starts and path
// following with its end actions, and the motion phase of the step.
#include <cmath>

#include <gtest/gtest.h>

#include "runner/loop/step.h"
#include "runner/object_test_support.h"
#include "world/path/path.h"
#include "world/path/path_table.h"

namespace {

using object_test::ObjectTest;

// These tests drive the motion of instances made by Create, in a game built by the writer and
// loaded with LoadGame. The fixture brings up the path table after the base set-up and frees it
// before the base tear-down. Most tests call a single motion method, such as ApplyFrictionGravity
// or AdvancePath, and read the instance's fields. The phase tests run HandleInstanceMovement over
// the room's instances and also read the log of units that ran. Directions count in degrees with
// 90 pointing up, while y grows downwards, so upward motion has a negative i_vspeed.
class MotionTest : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        Path_Init();
    }
    void TearDown() override {
        Path_Free();
        ObjectTest::TearDown();
    }
    // A straight open path from (0, 0) to (100, 0): length 100.
    int32_t Line() {
        const int32_t p = Path_Add();
        CPath* path = Path_Get(p);
        path->SetClosed(false);
        // With a length of 100, a path speed of 4 moves the position by 4 / 100 = 0.04 an advance
        // at scale 1; the expected values of the path tests count on it.
        path->AddPoint(0, 0, 100);
        path->AddPoint(100, 0, 100);
        return p;
    }
};

TEST_F(MotionTest, FrictionSlowsToRestFromEitherSide) {
    ASSERT_TRUE(LoadGame());
    struct Case {
        float speed, friction;
        std::vector<float> steps;
    };
    // Friction of 0.5 takes 1.2 to 0.7 and 0.2; the next step would overshoot to -0.3, so it ends
    // at 0 and stays there. A negative speed is slowed towards 0 in the same way. Negative
    // friction speeds the instance up, and an instance at rest is not set moving.
    const Case cases[] = {
        {1.2f, 0.5f, {0.7f, 0.2f, 0.0f, 0.0f}},
        {-1.2f, 0.5f, {-0.7f, -0.2f, 0.0f, 0.0f}},
        {1.0f, -0.5f, {1.5f, 2.0f}},
        {0.0f, 0.5f, {0.0f}},
    };
    for (const Case& c : cases) {
        CInstance* i = Create(0);
        // The direction is set while the speed is still 0 and has to be kept, because SetSpeed
        // works out the components from it.
        i->SetDirection(90);
        i->SetSpeed(c.speed);
        i->i_friction = c.friction;
        for (float expected : c.steps) {
            i->ApplyFrictionGravity();
            EXPECT_NEAR(i->i_speed, expected, 1e-5) << c.speed << " " << c.friction;
            EXPECT_NEAR(i->i_vspeed, -expected, 1e-5);
        }
    }
}

TEST_F(MotionTest, GravityInEveryDirection) {
    ASSERT_TRUE(LoadGame());
    struct Case {
        float direction;
        float h, v;
    };
    // Each instance starts at rest, so one step of gravity 1 gives the unit vector of that
    // direction: at 45 degrees h is cos 45 = 0.7071 and v is its negative, as up is minus.
    const Case cases[] = {{0, 1, 0}, {90, 0, -1}, {180, -1, 0}, {270, 0, 1}, {45, 0.70710677f, -0.70710677f}};
    for (const Case& c : cases) {
        CInstance* i = Create(0);
        i->i_gravity = 1;
        i->i_gravitydir = c.direction;
        i->ApplyFrictionGravity();
        EXPECT_NEAR(i->i_hspeed, c.h, 1e-6) << c.direction;
        EXPECT_NEAR(i->i_vspeed, c.v, 1e-6) << c.direction;
        EXPECT_FLOAT_EQ(i->i_speed, 1.0f) << c.direction;
        EXPECT_FLOAT_EQ(i->i_direction, c.direction) << c.direction;
    }
    // Gravity down: the components are not snapped, speed and direction are.
    CInstance* down = Create(0);
    down->i_gravity = 1;
    down->i_gravitydir = 270;
    down->ApplyFrictionGravity();
    // The cosine of 270 degrees is not exactly 0 in floating point. This holds on to that tiny
    // remainder: snapping i_hspeed to 0 would fail here although the speed and the direction come
    // out exact.
    EXPECT_NE(down->i_hspeed, 0.0f);
    EXPECT_EQ(down->i_direction, 270.0f);
    EXPECT_EQ(down->i_speed, 1.0f);
}

TEST_F(MotionTest, AddMotionSumsVectors) {
    ASSERT_TRUE(LoadGame());
    CInstance* i = Create(0);
    // The first push gives (2, 0) and the second adds (0, -2). The sum (2, -2) has length sqrt(8)
    // = 2.828 and points half way between right and up, at 45 degrees.
    i->AddMotion(0, 2);
    i->AddMotion(90, 2);
    EXPECT_FLOAT_EQ(i->i_hspeed, 2.0f);
    EXPECT_NEAR(i->i_vspeed, -2.0f, 1e-6);
    EXPECT_NEAR(i->i_speed, 2.828427f, 1e-5);
    EXPECT_NEAR(i->i_direction, 45.0f, 1e-4);
}

// Added motion, gravity or friction that is not a number leaves the motion
// as it was, as the setters of speed and direction do: once NaN, speed = 0
// could not stop the instance (its direction stayed NaN).
TEST_F(MotionTest, PushesThatAreNoNumbersLeaveTheMotion) {
    ASSERT_TRUE(LoadGame());
    const float nan = std::nanf("");
    // Every row spoils one input and leaves the unrelated ones at 0, so a changed motion points to
    // the input named in the row.
    const struct {
        const char* what;
        float addDirection, addLength, gravity, gravityDirection, friction;
    } cases[] = {
        {"added direction", nan, 5, 0, 0, 0},  {"added length", 45, nan, 0, 0, 0},
        {"added infinite direction", INFINITY, 5, 0, 0, 0},
        {"gravity", 0, 0, nan, 270, 0},       {"gravity direction", 0, 0, 1, nan, 0},
        {"friction", 0, 0, 0, 0, nan},
    };
    for (const auto& c : cases) {
        CInstance* i = Create(0);
        i->SetDirection(90);
        i->SetSpeed(3);
        // Rows with no added length skip the call. NaN compares unequal to 0, so the "added
        // length" row still makes it.
        if (c.addLength != 0) i->AddMotion(c.addDirection, c.addLength);
        i->i_gravity = c.gravity;
        i->i_gravitydir = c.gravityDirection;
        i->i_friction = c.friction;
        i->ApplyFrictionGravity();
        EXPECT_FLOAT_EQ(i->i_speed, 3.0f) << c.what;
        EXPECT_FLOAT_EQ(i->i_direction, 90.0f) << c.what;
        EXPECT_NEAR(i->i_hspeed, 0.0f, 1e-6) << c.what;
        EXPECT_FLOAT_EQ(i->i_vspeed, -3.0f) << c.what;
        i->SetSpeed(0);
        EXPECT_EQ(i->i_hspeed, 0.0f) << c.what;
        EXPECT_EQ(i->i_vspeed, 0.0f) << c.what;
    }
}

TEST_F(MotionTest, StartPathPlacesAndRejects) {
    ASSERT_TRUE(LoadGame());
    const int32_t line = Line();
    CInstance* i = Create(0, 500, 500);
    // The arguments after the path are: start from the instance's own place, end action, speed,
    // scale and orientation. A negative speed runs the path backwards, so the position starts at 1
    // rather than 0.
    i->StartPath(line, false, 0, -4, 1, 0);
    EXPECT_EQ(i->i_pathindex, line);
    EXPECT_EQ(i->i_pathposition, 1.0f);
    EXPECT_EQ(i->i_x, 100.0f);  // absolute: on the path's last point
    EXPECT_EQ(i->i_pathxstart, 0.0f);

    CInstance* r = Create(0, 30, 40);
    r->StartPath(line, true, 1, 4, 1, 0);
    EXPECT_EQ(r->i_pathposition, 0.0f);
    EXPECT_EQ(r->i_x, 30.0f);
    EXPECT_EQ(r->i_pathxstart, 30.0f);
    EXPECT_EQ(r->i_pathend, 1);

    const int32_t empty = Path_Add();
    struct Case {
        int32_t path;
        float scale;
        int32_t index;
    };
    // A negative path index is stored as given, so -5 stays -5. A path without points, an index
    // that is not in the table, and a negative or NaN scale all leave -1, meaning no path is
    // followed.
    const Case cases[] = {{-5, 1, -5}, {empty, 1, -1}, {99, 1, -1}, {line, -1, -1}, {line, NAN, -1}};
    for (const Case& c : cases) {
        r->StartPath(c.path, true, 0, 4, c.scale, 0);
        EXPECT_EQ(r->i_pathindex, c.index) << c.path << " " << c.scale;
    }
}

TEST_F(MotionTest, EndActions) {
    ASSERT_TRUE(LoadGame());
    const int32_t line = Line();
    struct Case {
        const char* what;
        int32_t end;
        float speed, start;
        bool result;
        int32_t index;  // path index afterwards (line = still following)
        float position, x, y, xstart, pathspeed;
    };
    const float L = static_cast<float>(line);
    // The forward rows go from 0.98 to 1.02, past the end. Stopping clamps to 1, restarting wraps
    // to 0.02, and reversing reflects to 0.98 and flips the path speed. Continuing wraps too but
    // moves the path's start by its span of 100, so x is 100 + 2 = 102; backwards it is -100 + 98
    // = -2. An unknown action ends the path like a stop.
    const Case cases[] = {
        {"stop forward", 0, 4, 0.98f, true, -1, 1.0f, 100, 0, 0, 4},
        {"stop backward", 0, -4, 0.02f, true, -1, 0.0f, 0, 0, 0, -4},
        {"restart", 1, 4, 0.98f, true, line, 0.02f, 2, 0, 0, 4},
        {"continue", 2, 4, 0.98f, true, line, 0.02f, 102, 0, 100, 4},
        {"continue backward", 2, -4, 0.02f, true, line, 0.98f, -2, 0, -100, -4},
        {"reverse", 3, 4, 0.98f, true, line, 0.98f, 98, 0, 0, -4},
        {"reverse at the start", 3, -4, 0.02f, true, line, 0.02f, 2, 0, 0, 4},
        {"unknown action", 7, 4, 0.98f, true, -1, 1.0f, 100, 0, 0, 4},
        {"no end yet", 0, 4, 0.5f, false, line, 0.54f, 54, 0, 0, 4},
    };
    (void)L;
    for (const Case& c : cases) {
        CInstance* i = Create(0, 0, 0);
        i->StartPath(line, true, c.end, c.speed, 1, 0);
        // The position is written directly to put the instance just short of an end, so that a
        // single advance crosses it.
        i->i_pathposition = c.start;
        // The result tells that an end was reached, not that the path was left: it is also true
        // for the actions that keep following.
        EXPECT_EQ(i->AdvancePath(), c.result) << c.what;
        EXPECT_EQ(i->i_pathindex, c.index) << c.what;
        EXPECT_NEAR(i->i_pathposition, c.position, 1e-4) << c.what;
        EXPECT_NEAR(i->i_x, c.x, 1e-3) << c.what;
        EXPECT_NEAR(i->i_y, c.y, 1e-3) << c.what;
        EXPECT_NEAR(i->i_pathxstart, c.xstart, 1e-3) << c.what;
        EXPECT_EQ(i->i_pathspeed, c.pathspeed) << c.what;
        // The path moves the instance, not its speed.
        EXPECT_EQ(i->i_speed, 0.0f) << c.what;
    }
}

TEST_F(MotionTest, PathOrientationScaleAndDirection) {
    ASSERT_TRUE(LoadGame());
    const int32_t line = Line();
    CInstance* i = Create(0, 10, 10);
    i->StartPath(line, true, 0, 10, 2, 90);
    i->AdvancePath();
    // Scale 2 halves the advance; rotated 90 degrees the path runs up.
    EXPECT_NEAR(i->i_pathposition, 0.05f, 1e-6);
    // The advance is 10 / 100 / 2 = 0.05, which is 5 along the path. Scale makes that 10, and the
    // rotation turns it upwards, so the instance goes from (10, 10) to (10, 0).
    EXPECT_NEAR(i->i_x, 10.0f, 1e-4);
    EXPECT_NEAR(i->i_y, 0.0f, 1e-4);
    // The advance turns the instance along the path even though its own speed stays 0.
    EXPECT_NEAR(i->i_direction, 90.0f, 1e-3);
    EXPECT_EQ(i->i_speed, 0.0f);
}

TEST_F(MotionTest, ZeroSpeedAndZeroScale) {
    ASSERT_TRUE(LoadGame());
    const int32_t line = Line();
    CInstance* i = Create(0);
    i->StartPath(line, true, 1, 0, 1, 0);
    // Position 0 counts as the end: the end branch runs without the result.
    EXPECT_FALSE(i->AdvancePath());
    // With the restart action the position alternates: 0 becomes -1, and the next advance brings
    // it back to 0. Neither call reports an end.
    EXPECT_EQ(i->i_pathposition, -1.0f);
    EXPECT_FALSE(i->AdvancePath());
    EXPECT_EQ(i->i_pathposition, 0.0f);

    CInstance* z = Create(0);
    // The advance is divided by the scale, so a scale of 0 has no usable step; StartPath accepts
    // it, and the first advance ends the path.
    z->StartPath(line, true, 0, 4, 0, 0);
    EXPECT_TRUE(z->AdvancePath());
    EXPECT_EQ(z->i_pathindex, -1);
}

class MotionPhaseTest : public MotionTest {};

TEST_F(MotionPhaseTest, MovesByFrictionGravityAndPathsAndRaisesEndOfPath) {
    const int obj = writer.addObject(Obj("A", -1, {{EVENT_OTHER, 8, 3}}));
    ASSERT_TRUE(LoadGame());
    Object_Prepare();
    const int32_t line = Line();
    CInstance* mover = Create(obj, 0, 0);
    mover->SetHSpeed(3);
    mover->i_gravity = 1;
    mover->i_gravitydir = 270;
    CInstance* follower = Create(obj, 0, 0);
    follower->StartPath(line, true, 0, 60, 1, 0);
    // Made after this phase took its pass: moves, but gets no end-of-path event.
    g_DispatchPass = 10;
    CInstance* late = Create(obj, 0, 0);
    // 100 lies well above the dispatch pass of 10, so the instance still counts as new when the
    // second phase raises the event.
    late->i_creationpass = 100;
    late->StartPath(line, true, 0, 60, 1, 0);

    EXPECT_FALSE(HandleInstanceMovement(false));
    // Gravity joins the speed before the position moves: one phase takes the mover by (3, 1), not
    // (3, 0).
    EXPECT_NEAR(mover->i_x, 3.0f, 1e-5);
    EXPECT_NEAR(mover->i_y, 1.0f, 1e-5);
    EXPECT_NEAR(follower->i_x, 60.0f, 1e-4);
    EXPECT_TRUE(UnitsRun().empty());

    // The follower goes from 0.6 to 1.2, which stops it at the last point and raises the event;
    // the first phase left it at 60, short of the end.
    HandleInstanceMovement(false);
    EXPECT_NEAR(follower->i_x, 100.0f, 1e-4);
    EXPECT_EQ(follower->i_pathindex, -1);
    EXPECT_NEAR(late->i_x, 100.0f, 1e-4);
    EXPECT_EQ(SelvesRun(), std::vector<int32_t>{follower->i_id});
    EXPECT_EQ(object_test::Runs()[0].context.type, EVENT_OTHER);
    EXPECT_EQ(object_test::Runs()[0].context.subtype, 8);
}

bool s_worldStepped = false;
// The value of the assignment is the result: the call is noted and the world reports that it did
// the moving, so the instances' own motion is left out.
bool FakeWorld(bool) { return s_worldStepped = true; }

TEST_F(MotionPhaseTest, APhysicsWorldMovesInstead) {
    ASSERT_TRUE(LoadGame());
    CInstance* i = Create(0);
    i->SetHSpeed(3);
    g_StepRoomPhysicsWorld = FakeWorld;
    EXPECT_TRUE(HandleInstanceMovement(false));
    // The hook is global; left set, it would take over the motion in later tests.
    g_StepRoomPhysicsWorld = nullptr;
    EXPECT_TRUE(s_worldStepped);
    EXPECT_EQ(i->i_x, 0.0f);
}

}  // namespace
