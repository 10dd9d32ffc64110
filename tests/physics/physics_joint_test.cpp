/*
 * Calls the joint built-ins by name and checks the values read back as well as the motion that
 * follows. The fixture sets up a static body a and a dynamic body b 100 pixels apart with gravity
 * off, so b stays put until a test adds gravity or a joint pulls on it. Joint() puts the two
 * instance ids ahead of the given values and returns the new joint's id, or -1 when creation is
 * refused; Get() and SetValue() take that id. Lengths go in and out in pixels, at 0.1 metres a
 * pixel.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "physics/physics_test_support.h"

using namespace physics_test;

namespace {

class PhysicsJointTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        writer.addObject(Obj("anchor"));
        writer.addObject(Obj("weight"));
        Start();
        World()->SetGravity(0, 0);
        a = Body(0, 100, 100, Box(5, 5, 0));
        b = Body(1, 200, 100, Box(5, 5, 1));
    }
    // physics_joint_*_create with the two instances and the given values.
    double Joint(const char* kind, std::vector<double> values, CInstance* self = nullptr) {
        // The values must follow in the order the built-in takes them. Without a self, the call
        // runs as a.
        std::vector<RValue> args = {R(a->i_id), R(b->i_id)};
        for (double v : values) args.push_back(R(v));
        return CallReal((std::string("physics_joint_") + kind + "_create").c_str(), std::move(args),
                        self != nullptr ? self : a, b);
    }
    double Get(double joint, int id) { return CallReal("physics_joint_get_value", {R(joint), R(id)}); }
    void SetValue(double joint, int id, double v) { Call("physics_joint_set_value", {R(joint), R(id), R(v)}); }

    CInstance* a = nullptr;
    CInstance* b = nullptr;
    ErrorCapture capture;
};

// The counter lives as long as the process (1 for its first joint).
TEST_F(PhysicsJointTest, IdsCountUpAndNeverComeBack) {
    const double first = Joint("distance", {100, 100, 200, 100, 0});
    EXPECT_GE(first, 1);
    Call("physics_joint_delete", {R(first)});
    EXPECT_EQ(Joint("distance", {100, 100, 200, 100, 0}), first + 1);
    // An object index stands for that object's first instance.
    EXPECT_EQ(CallReal("physics_joint_distance_create", {R(0), R(1), R(0), R(0), R(10), R(0), R(0)}), first + 2);
}

TEST_F(PhysicsJointTest, DistanceJointStartsRigidAndTakesItsLengthInPixels) {
    // No length is passed: it comes from the two anchors, 200 - 100 = 100 pixels. In Box2D a
    // frequency of 0 means a rigid joint, not a soft spring.
    const double j = Joint("distance", {100, 100, 200, 100, 0});
    EXPECT_NEAR(Get(j, JOINT_LENGTH_1), 100, 1e-3);
    EXPECT_EQ(Get(j, JOINT_FREQUENCY), 0);
    EXPECT_EQ(Get(j, JOINT_DAMPING_RATIO), 0);
    SetValue(j, JOINT_LENGTH_1, 150);
    EXPECT_NEAR(Get(j, JOINT_LENGTH_1), 150, 1e-3);
    // The pendulum keeps its length while it swings.
    World()->SetGravity(0, 10);
    for (int i = 0; i < 120; ++i) World()->Update(60, false);
    // The anchors were set at the centres of the bodies, so the distance between the centres is
    // the joint's length; dividing by 0.1 turns metres back into pixels.
    const b2Vec2 d = BodyOf(b)->m_pBody->GetPosition() - BodyOf(a)->m_pBody->GetPosition();
    EXPECT_NEAR(d.Length() / 0.1f, 150, 1.0);
}

TEST_F(PhysicsJointTest, ValuesOutsideAKindReadZeroAndWritesChangeNothing) {
    const double j = Joint("distance", {100, 100, 200, 100, 0});
    EXPECT_EQ(Get(j, 25), 0);
    EXPECT_EQ(Get(j, JOINT_MOTOR_SPEED), 0);
    const double before = Get(j, JOINT_ANCHOR_2_X);
    // 777 is far from the values in use, so a write that got through to the anchor or the length
    // would show in the two reads below.
    for (int id : {0, 1, 2, 3, 4, 5, 6, 8, 9, 11, 12, 13, 16}) SetValue(j, id, 777);
    EXPECT_EQ(Get(j, JOINT_ANCHOR_2_X), before);
    EXPECT_NEAR(Get(j, JOINT_LENGTH_1), 100, 1e-3);
}

TEST_F(PhysicsJointTest, RevoluteLimitsReadInDegreesAndRefuseCrossedBounds) {
    const double j = Joint("revolute", {100, 100, -45, 45, 1, 10, 2, 1, 0});
    EXPECT_NEAR(Get(j, JOINT_LOWER_ANGLE), -45, 1e-3);
    EXPECT_NEAR(Get(j, JOINT_UPPER_ANGLE), 45, 1e-3);
    EXPECT_EQ(Get(j, JOINT_LIMITS_ENABLED), 1);
    EXPECT_EQ(Get(j, JOINT_MOTOR_SPEED), 2);
    // 60 lies above the upper limit of 45, so the old -45 stays. Raising the upper limit to 90
    // keeps the order and is taken. Crossed limits at creation make no joint at all.
    SetValue(j, JOINT_LOWER_ANGLE, 60);  // above the upper limit: refused
    EXPECT_NEAR(Get(j, JOINT_LOWER_ANGLE), -45, 1e-3);
    SetValue(j, JOINT_UPPER_ANGLE, 90);
    EXPECT_NEAR(Get(j, JOINT_UPPER_ANGLE), 90, 1e-3);
    EXPECT_EQ(Joint("revolute", {100, 100, 45, -45, 1, 0, 0, 0, 0}), -1);
}

TEST_F(PhysicsJointTest, WeldReferenceAngleIsGivenInDegrees) {
    // The angle goes in as 90 degrees but reads back in radians, pi / 2, unlike the revolute
    // limits, which read in degrees.
    const double j = Joint("weld", {150, 100, 90, 0, 0, 0});
    EXPECT_NEAR(Get(j, JOINT_ANGLE), b2_pi / 2, 1e-5);
}

TEST_F(PhysicsJointTest, RopeMaximumLengthReadsAndWritesPixels) {
    const double j = Joint("rope", {100, 100, 200, 100, 120, 0});
    EXPECT_NEAR(Get(j, JOINT_ROPE_MAX_LENGTH), 120, 1e-3);
    // The bodies are 100 pixels apart, so a rope of 120 is slack and one of 80 is taut. A rope
    // sets only a maximum, hence a check from above, with a pixel to spare.
    SetValue(j, JOINT_ROPE_MAX_LENGTH, 80);
    EXPECT_NEAR(Get(j, JOINT_ROPE_MAX_LENGTH), 80, 1e-3);
    // The rope pulls the weight in to its length.
    for (int i = 0; i < 60; ++i) World()->Update(60, false);
    const b2Vec2 d = BodyOf(b)->m_pBody->GetPosition() - BodyOf(a)->m_pBody->GetPosition();
    EXPECT_LE(d.Length() / 0.1f, 81.0f);
}

TEST_F(PhysicsJointTest, ValuesTheLibraryWouldRefuseMakeNoJoint) {
    const struct {
        const char* kind;
        std::vector<double> values;
    } cases[] = {
        {"pulley", {100, 0, 200, 0, 0, 0, 0, 0, 0, 0}},            // ratio 0
        {"friction", {150, 100, -1, 1, 0}},                        // negative maximum force
        {"prismatic", {150, 100, 1, 0, 10, -10, 1, 0, 0, 0, 0}},   // lower above upper
        {"wheel", {150, 100, 0, 1, 0, 0, 0, -1, 0, 0}},            // negative frequency
        {"distance", {std::nan(""), 100, 200, 100, 0}},            // not a number
    };
    for (const auto& c : cases) EXPECT_EQ(Joint(c.kind, c.values), -1) << c.kind;
    // Both bodies the same instance.
    EXPECT_EQ(CallReal("physics_joint_distance_create", {R(a->i_id), R(a->i_id), R(0), R(0), R(10), R(0), R(0)}), -1);
    // A refused creation must leave nothing registered, so after all six attempts the count is
    // still 0.
    EXPECT_EQ(PhysicsJoint_Count(), 0);
}

TEST_F(PhysicsJointTest, GearsJoinOnlyRevoluteAndPrismaticJoints) {
    CInstance* c = Body(1, 300, 100, Box(5, 5, 1));
    const double revolute = Joint("revolute", {100, 100, 0, 0, 0, 0, 0, 0, 0});
    const double distance = Joint("distance", {100, 100, 200, 100, 0});
    // Joint() always links a and b, so this call is written out to link a and c. The revolute and
    // the prismatic joint both start at the static a, and the gear then ties b to c.
    std::vector<RValue> args = {R(a->i_id), R(c->i_id), R(0), R(0), R(1), R(0), R(0), R(0), R(0), R(0), R(0), R(0), R(0)};
    const double prismatic = CallReal("physics_joint_prismatic_create", std::move(args));
    ASSERT_GT(prismatic, 0);
    auto gear = [&](double j1, double j2) {
        return CallReal("physics_joint_gear_create", {R(b->i_id), R(c->i_id), R(j1), R(j2), R(1)});
    };
    EXPECT_EQ(gear(revolute, distance), -1);
    const double g = gear(revolute, prismatic);
    EXPECT_GT(g, prismatic);
    // A gear goes before the joints it is built on.
    Call("physics_joint_delete", {R(revolute)});
    // Only the revolute joint was deleted by name, yet the gear's id is gone too: Box2D needs a
    // gear destroyed before the joints it refers to.
    const std::string report = capture.Run([&] { Get(g, 0); });
    EXPECT_NE(report.find("A joint does not exist"), std::string::npos);
    World()->Update(60, false);  // nothing points at the deleted joints
}

TEST_F(PhysicsJointTest, DestroyingABodyDeletesItsJoints) {
    const double j = Joint("distance", {100, 100, 200, 100, 0});
    const double w = Joint("wheel", {150, 100, 0, 1, 1, 10, 1, 2, 0.7, 0});
    EXPECT_NEAR(Get(w, JOINT_FREQUENCY), 2, 1e-6);
    EXPECT_NEAR(Get(w, JOINT_DAMPING_RATIO), 0.7, 1e-6);
    // Both joints hang on b. Box2D destroys a body's joints along with it, so their ids have to be
    // dropped as well, or a later read would follow a dead pointer.
    Remove(b);
    EXPECT_EQ(PhysicsJoint_Count(), 0);
    const std::string report = capture.Run([&] { Get(j, 0); });
    EXPECT_NE(report.find("A joint does not exist"), std::string::npos);
}

TEST_F(PhysicsJointTest, MissingBodiesNameTheBuiltIn) {
    // Created but never bound to a fixture, so it has no body.
    CInstance* plain = Create(0, 0, 0);
    const struct {
        const char* kind;
        // The rope's report uses the name physics_rope_distance_create, although the built-in
        // called is physics_joint_rope_create; the text is matched as it stands.
        std::string message;
    } cases[] = {
        {"distance", "physics_joint_distance_create: An instance does not have an associated physics representation"},
        {"rope", "physics_rope_distance_create: An instance does not have an associated physics representation"},
    };
    for (const auto& c : cases) {
        std::vector<RValue> args = {R(plain->i_id), R(b->i_id)};
        // Six zeros are enough for either kind: the other tests pass five values for a distance
        // joint and six for a rope.
        for (int k = 0; k < 6; ++k) args.push_back(R(0));
        const std::string report = capture.Run(
            [&] { Call((std::string("physics_joint_") + c.kind + "_create").c_str(), std::move(args), a, b); });
        EXPECT_NE(report.find(c.message), std::string::npos) << report;
    }
}

}  // namespace
