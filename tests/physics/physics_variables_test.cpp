/*
 * Checks the built-in variable rows from async_load to webgl_enabled: their place in the table,
 * which of them are writable, and what they read and accept. The first group runs without a body
 * or a world, so it covers fallback values, undefined reads and error reports, with kRowOrder and
 * kWritable as its shared expectations. The second group runs over a body and compares what the
 * variables say in pixels and degrees with the library's own state in metres and radians.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "physics/builtins/physics_variables.h"
#include "physics/physics_body_fixture.h"
#include "physics/physics_fixture.h"
#include "physics/physics_object.h"
#include "physics/physics_runtime.h"
#include "physics/physics_world.h"
#include "room/room.h"
#include "value/ds/ds_entry.h"
#include "physics/physics_error_capture.h"
#include "vm/bvar_test_support.h"
#include "world/instance/instance_links.h"

using namespace bvar_test;
using physics_test::ErrorCapture;

namespace {

const char* const kRowOrder[] = {
    "async_load",          "event_data",           "phy_rotation",          "phy_position_x",
    "phy_position_y",      "phy_angular_velocity", "phy_linear_velocity_x", "phy_linear_velocity_y",
    "phy_speed_x",         "phy_speed_y",          "phy_angular_damping",   "phy_linear_damping",
    "phy_bullet",          "phy_fixed_rotation",   "phy_active",            "phy_mass",
    "phy_inertia",         "phy_com_x",            "phy_com_y",             "phy_speed",
    "phy_dynamic",         "phy_kinematic",        "phy_sleeping",          "phy_position_xprevious",
    "phy_position_yprevious", "phy_collision_points", "phy_collision_x",    "phy_collision_y",
    "phy_col_normal_x",    "phy_col_normal_y",     "display_aa",            "delta_time",
    "webgl_enabled",
};

// Rows of kRowOrder that are not named here must be marked read-only, such as phy_mass. The set
// also drives the failing writes below, so a name added here is tried without a body too.
const std::set<std::string> kWritable = {
    "phy_rotation",         "phy_position_x",       "phy_position_y",    "phy_angular_velocity",
    "phy_linear_velocity_x", "phy_linear_velocity_y", "phy_speed_x",     "phy_speed_y",
    "phy_angular_damping",  "phy_linear_damping",   "phy_bullet",        "phy_fixed_rotation",
    "phy_active",
};

using PhysicsVariablesTest = physics_test::PhysicsVariablesFixture;

TEST_F(PhysicsVariablesTest, RowsFollowTheTimelineRowsInOrderAndLayerComesLast) {
    // Rows are counted from timeline_loop, so rows added before it do not disturb the test. With
    // timeline_loop at row t, the 33 names fill t + 1 to t + 33, layer is t + 34 and the globals
    // begin at t + 35.
    const int first = Variable_BuiltIn_Find("timeline_loop") + 1;
    const int n = static_cast<int>(sizeof kRowOrder / sizeof kRowOrder[0]);
    for (int i = 0; i < n; ++i) {
        EXPECT_STREQ(Variable_BuiltIn_GetName(first + i), kRowOrder[i]) << i;
        EXPECT_EQ(g_BuiltinVariables[first + i].writable, kWritable.count(kRowOrder[i]) == 1) << kRowOrder[i];
    }
    EXPECT_STREQ(Variable_BuiltIn_GetName(first + n), "layer");
    EXPECT_EQ(g_FirstGlobalBuiltinVariable, first + n + 1);
}

TEST_F(PhysicsVariablesTest, EventMapsReadMinusOneOutsideTheirEventsAndTheIndexInside) {
    CInstance* self = Create(0);
    EXPECT_EQ(GetNum(self, "async_load"), -1);
    EXPECT_EQ(GetNum(self, "event_data"), -1);
    g_AsyncLoadMapIndex = 4;
    g_EventDataMapIndex = 7;
    EXPECT_EQ(GetNum(self, "async_load"), 4);
    EXPECT_EQ(GetNum(self, "event_data"), 7);
}

TEST_F(PhysicsVariablesTest, FrameRowsReadTheFrameDeltaAndFixedDisplayAnswers) {
    CInstance* self = Create(0);
    EXPECT_EQ(GetNum(self, "delta_time"), 0);  // no main loop linked
    g_BuiltinVariableLinks.frameDelta = [] { return static_cast<int64_t>(16667); };
    EXPECT_EQ(GetNum(self, "delta_time"), 16667);
    EXPECT_EQ(GetNum(self, "webgl_enabled"), 1);
    EXPECT_EQ(GetNum(self, "display_aa"), 0);
}

TEST_F(PhysicsVariablesTest, BodyValuesReadUndefinedWithoutABody) {
    CInstance* self = Create(0);
    for (const char* name : kRowOrder) {
        const std::string n = name;
        // This keeps 23 of the 33 names: rows without the phy_ prefix do not describe a body, and
        // the collision rows belong to a collision event. phy_com_x stays in, as it contains _com
        // and not _col.
        if (n.rfind("phy_", 0) != 0 || n == "phy_collision_points" || n.find("_col") != std::string::npos) continue;
        RValue r = Get(self, n);
        EXPECT_EQ(RValue_Kind(r), KIND_UNDEFINED) << n;
        Drop(r);
    }
}

// Writes without a world ask for the world first when they convert with its
// scale; the others name the object that has no body.
TEST_F(PhysicsVariablesTest, WritesWithoutBodyOrWorldReportAndChangeNothing) {
    ErrorCapture capture;
    CInstance* self = Create(0);
    const std::string noWorld = "Can not set any physics properties as physics has not been in this room.";
    const std::string noBody =
        "Can not set the physics property for object \"ball\", as physics have not been enabled for this object.";
    // Six of the thirteen writable names convert from pixels. World and body are both missing
    // here, yet phy_position_x must report the world and phy_bullet the body.
    const std::set<std::string> scaled = {"phy_position_x", "phy_position_y", "phy_linear_velocity_x",
                                          "phy_linear_velocity_y", "phy_speed_x", "phy_speed_y"};
    for (const std::string& name : kWritable) {
        bool ok = true;
        // Run returns the reported text, so the result of Set leaves the lambda through ok.
        const std::string report = capture.Run([&] { ok = Set(self, name, Real(2)); });
        EXPECT_FALSE(ok) << name;
        EXPECT_NE(report.find(scaled.count(name) ? noWorld : noBody), std::string::npos) << name << ": " << report;
    }
}

}  // namespace

namespace {

// The same rows over a body in a room with a world of 0.1 metres per pixel.
using PhysicsBodyVariablesTest = physics_test::PhysicsBodyFixture;

TEST_F(PhysicsBodyVariablesTest, PositionsAndSpeedsReadAndWriteInRoomUnits) {
    EXPECT_NEAR(GetNum(self, "phy_position_x"), 30, 1e-4);
    EXPECT_NEAR(GetNum(self, "phy_position_y"), 40, 1e-4);
    EXPECT_TRUE(Set(self, "phy_position_x", Real(50)));
    EXPECT_NEAR(body->GetPosition().x, 5.0f, 1e-6f);
    // Writing one coordinate must keep the other: y is still 4 metres after x went to 5.
    EXPECT_NEAR(body->GetPosition().y, 4.0f, 1e-6f);

    body->SetLinearVelocity(b2Vec2(3, 0));
    // 3 metres a second are 30 pixels a second; phy_speed_x divides that by the room speed and
    // reads 1 pixel a step.
    EXPECT_NEAR(GetNum(self, "phy_linear_velocity_x"), 30, 1e-4);
    EXPECT_NEAR(GetNum(self, "phy_speed_x"), 1, 1e-6);  // room speed 30
    EXPECT_NEAR(GetNum(self, "phy_speed"), 1, 1e-6);
    EXPECT_TRUE(Set(self, "phy_speed_y", Real(2)));
    // The way back: 2 pixels a step, times 0.1 metres, times 30 steps, make 6 metres a second.
    EXPECT_NEAR(body->GetLinearVelocity().y, 2 * 0.1f * 30, 1e-5f);

    EXPECT_TRUE(Set(self, "phy_rotation", Real(90)));
    EXPECT_NEAR(body->GetAngle(), b2_pi / 2, 1e-5f);
    EXPECT_NEAR(GetNum(self, "phy_rotation"), 90, 1e-4);
}

// The limit itself counts as off: 0.51 switches phy_bullet on and 0.5 switches it off again. Each
// name is written with both outcomes, so a row that ignored writes would fail one of its two
// cases.
TEST_F(PhysicsBodyVariablesTest, SwitchesTakeValuesAboveOneHalf) {
    const struct {
        const char* name;
        double value;
        double reads;
    } cases[] = {
        {"phy_bullet", 0.51, 1}, {"phy_bullet", 0.5, 0}, {"phy_fixed_rotation", 1, 1},
        {"phy_fixed_rotation", 0, 0}, {"phy_active", 0, 0}, {"phy_active", 0.6, 1},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Set(self, c.name, Real(c.value)));
        EXPECT_EQ(GetNum(self, c.name), c.reads) << c.name << " " << c.value;
    }
}

TEST_F(PhysicsBodyVariablesTest, BodyFactsReadFromTheLibrary) {
    EXPECT_EQ(GetNum(self, "phy_dynamic"), 1);
    EXPECT_EQ(GetNum(self, "phy_kinematic"), 0);
    EXPECT_NEAR(GetNum(self, "phy_mass"), 1.0, 1e-5);  // 1 m x 1 m at density 1
    // The centre of mass reads in room pixels like the position, and equals it here because the
    // box is centred on the body.
    EXPECT_NEAR(GetNum(self, "phy_com_x"), 30, 1e-4);
    EXPECT_EQ(GetNum(self, "phy_collision_points"), 0);  // not inside a collision event
    // Damping refuses what would grow speeds.
    EXPECT_TRUE(Set(self, "phy_linear_damping", Real(-1)));
    EXPECT_EQ(GetNum(self, "phy_linear_damping"), 0);
    EXPECT_TRUE(Set(self, "phy_linear_damping", Real(0.25)));
    EXPECT_EQ(GetNum(self, "phy_linear_damping"), 0.25);
    roomRecord.m_pPhysicsWorld->Update(30, false);
    // The previous position is the one from before the update, so it stays at 40 while gravity
    // takes the body to a larger y.
    EXPECT_NEAR(GetNum(self, "phy_position_yprevious"), 40, 1e-4);
    EXPECT_GT(GetNum(self, "phy_position_y"), 40);
}

}  // namespace
