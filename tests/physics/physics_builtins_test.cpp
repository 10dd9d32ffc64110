/*
 * Calls the physics_* built-ins by name and checks what they return, what they report and what
 * they leave in the world. One test walks the function table. Another runs rows of failing calls,
 * first without a current room and then with a room that has no world. The rest begin with Start()
 * and work on live bodies, reading results back through the world, the fixture descriptions and
 * the instances. Calls that name no target object rely on the self and other instances passed
 * along with the arguments.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "physics/physics_test_support.h"

using namespace physics_test;

namespace {

class PhysicsBuiltinsTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        // The order fixes the object indices used below: "thing" is 0 and "empty" is 1. The world
        // test needs index 1 to have no instances, while the overlap test makes its wall from it.
        writer.addObject(Obj("thing"));
        writer.addObject(Obj("empty"));
    }
    // Returns the text reported while fn runs, so a test can look for a message in it or compare
    // it with "" to show that a call stayed silent.
    std::string Report(const std::function<void()>& fn) { return capture.Run(fn); }
    ErrorCapture capture;
};

// Ids are expected to be handed out in one unbroken run, so the first and last names bound the
// whole set: a difference of 97 means 98 entries, both ends included. A built-in registered in
// between shifts that figure, and one with flag 0 must also join the set below.
TEST_F(PhysicsBuiltinsTest, RegistersNinetyEightNamesInOrderWithTheirCountsAndFlags) {
    ASSERT_TRUE(LoadGame());
    int first = -1, last = -1;
    ASSERT_TRUE(Function_Find("physics_world_create", &first));
    ASSERT_TRUE(Function_Find("physics_particle_set_gravity_scale", &last));
    EXPECT_EQ(last - first, 97);
    // Names in this set must carry flag 0, and every other name in the range must carry flag 1.
    const std::set<std::string> flagZero = {
        "physics_joint_friction_create", "physics_particle_delete_region_circle",
        "physics_particle_delete_region_box", "physics_particle_delete_region_poly", "physics_particle_set_flags",
        "physics_particle_set_category_flags", "physics_particle_group_get_mass",
        "physics_particle_group_get_inertia", "physics_particle_group_get_centre_x",
        "physics_particle_group_get_centre_y", "physics_particle_group_get_vel_x", "physics_particle_group_get_vel_y",
        "physics_particle_group_get_ang_vel", "physics_particle_group_get_x", "physics_particle_group_get_y",
        "physics_particle_group_get_angle", "physics_particle_set_group_flags", "physics_particle_get_group_flags",
        "physics_particle_get_max_count", "physics_particle_get_radius", "physics_particle_get_density",
        "physics_particle_get_damping", "physics_particle_get_gravity_scale", "physics_particle_set_max_count",
        "physics_particle_set_radius", "physics_particle_set_density", "physics_particle_set_damping",
        "physics_particle_set_gravity_scale"};
    int zeros = 0;
    for (int id = first; id <= last; ++id) {
        const char* name;
        BuiltinRoutine routine;
        int argc;
        uint8_t flag;
        Function_GetInfo(id, &name, &routine, &argc, &flag);
        // rfind with start position 0 can match only at the beginning, so this is a prefix test.
        EXPECT_EQ(std::string(name).rfind("physics_", 0), 0u) << name;
        EXPECT_EQ(flag, flagZero.count(name) ? 0 : 1) << name;
        zeros += flag == 0;
    }
    // The loop looks up only names that are registered, so a listed name missing from the range
    // would go unnoticed there; it shows here as a total below 28.
    EXPECT_EQ(zeros, 28);
    const struct {
        const char* name;
        int argc;
    } counts[] = {{"physics_fixture_set_edge_shape", 5}, {"physics_joint_prismatic_create", 13},
                  {"physics_particle_group_begin", 12}, {"physics_particle_draw_ext", 9},
                  {"physics_draw_debug", 0}};
    for (const auto& c : counts) {
        int id;
        ASSERT_TRUE(Function_Find(c.name, &id));
        EXPECT_EQ(Function_GetArgCount(id), c.argc) << c.name;
    }
}

// Each failed check reports once and leaves the result it started with.
TEST_F(PhysicsBuiltinsTest, FailedChecksReportAndKeepTheStartingResult) {
    ASSERT_TRUE(LoadGame());
    Object_BuildEventLists();
    CInstance* self = Create(0, 0, 0);
    // A fixture description can be made without a room or world. Its id lets rows below get past
    // the fixture lookup and reach the world check.
    const int32_t fixture = static_cast<int32_t>(CallReal("physics_fixture_create", {}));
    const std::string noWorld = "The current room does not have a physics world representation";
    const struct {
        const char* name;
        std::vector<double> args;
        std::string message;
        double result;  // -99: none expected
    } cases[] = {
        {"physics_world_gravity", {0, 1}, "No room is available to create a physics world for", -99},
        {"physics_world_create", {0.1}, "No room is available to create a physics world for", -99},
    };
    for (const auto& c : cases) {
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(R(a));
        RValue r;
        // The message is matched as a substring, so text around it does not matter.
        const std::string report = Report([&] { r = Call(c.name, args, self, self); });
        EXPECT_NE(report.find(c.message), std::string::npos) << c.name << ": " << report;
    }

    // With a room but no world.
    g_pCurrentRoom = &roomRecord;
    // The rows also pin the order of the checks. Fixture 999 is reported as missing although there
    // is no world either, while a valid fixture gets the world message. For the distance joint,
    // the first instance (-3) is looked up before the second (-4), and the world comes last,
    // reached only when both are -1. Message texts are matched as they stand:
    // physics_particle_get_radius reports as physics_particle_radius().
    const struct {
        const char* name;
        std::vector<double> args;
        std::string message;
        double result;
    } noWorldCases[] = {
        {"physics_world_gravity", {0, 1}, noWorld, -99},
        {"physics_pause_enable", {1}, "physics_pause_enable() " + noWorld, -99},
        {"physics_fixture_set_box_shape", {static_cast<double>(fixture), 5, 5}, noWorld, -99},
        {"physics_fixture_set_box_shape", {999, 5, 5}, "The physics fixture does not exist", -99},
        {"physics_fixture_bind", {999, -1}, "The physics fixture does not exist", -1},
        {"physics_fixture_bind", {static_cast<double>(fixture), -1},
         "Cannot bind a fixture if no physics world exists for the current room", -1},
        {"physics_remove_fixture", {-1, 0}, "Cannot bind a fixture if no physics world exists for the current room", -1},
        {"physics_get_friction", {0}, "The instance does not have an associated physics representation", -1},
        {"physics_set_friction", {0, 1}, "The instance does not have an associated physics representation", 0},
        {"physics_test_overlap", {0, 0, 0, -1}, "The instance does not have an associated physics representation", 0},
        {"physics_joint_delete", {1}, noWorld, -99},
        {"physics_joint_get_value", {5, 0}, "A joint does not exist", 0},
        {"physics_joint_distance_create", {-3, -1, 0, 0, 0, 0, 0}, "Unable to find instance: -3", -1},
        {"physics_joint_distance_create", {-1, -4, 0, 0, 0, 0, 0}, "Unable to find instance: -4", -1},
        {"physics_joint_distance_create", {-1, -1, 0, 0, 0, 0, 0}, noWorld, -1},
        {"physics_particle_count", {}, "physics_particle_count() " + noWorld, -1},
        {"physics_particle_get_radius", {}, "physics_particle_radius() " + noWorld, -1},
        {"physics_particle_get_data", {0, 31}, "physics_particle_data() " + noWorld, -1},
        {"physics_particle_draw", {0, 0, 0, 0}, "physics_particles_draw() " + noWorld, -99},
        {"physics_particle_get_group_flags", {0}, "physics_particle_get_group_flags() " + noWorld, -1},
    };
    for (const auto& c : noWorldCases) {
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(R(a));
        RValue r;
        // Starting from undefined means the KIND_REAL check can pass only if the call really
        // handed back a number.
        RValue_SetUndefined(&r);
        const std::string report = Report([&] { r = Call(c.name, args, self, self); });
        EXPECT_NE(report.find(c.message), std::string::npos) << c.name << ": " << report;
        // A row with -99 checks the message alone; the other results are small whole numbers, so
        // exact comparison is fine.
        if (c.result != -99) {
            EXPECT_EQ(RValue_Kind(r), KIND_REAL) << c.name;
            EXPECT_EQ(r.val, c.result) << c.name;
        }
    }
    // The global must not go on pointing at this test's room record once the test is over.
    g_pCurrentRoom = nullptr;
}

TEST_F(PhysicsBuiltinsTest, WorldAndFixtureBuiltinsReachTheWorld) {
    Start();
    CInstance* self = Create(0, 100, 100);
    Create(0, 200, 100);
    // A second create only changes the scale and update speed.
    Call("physics_world_create", {R(0.5)});
    // 0.5 has an exact float form, so equality is reliable here.
    EXPECT_EQ(World()->m_pixelToMetres, 0.5f);
    Call("physics_world_create", {R(0.1)});

    const double f = CallReal("physics_fixture_create", {});
    Call("physics_fixture_set_box_shape", {R(f), R(8), R(4)});
    Call("physics_fixture_set_density", {R(f), R(2)});
    Call("physics_fixture_set_collision_group", {R(f), R(70000)});
    // The group index is kept in 16 bits, so 70000 wraps to 70000 - 65536 = 4464.
    EXPECT_EQ(PhysicsFixture_Find(static_cast<int32_t>(f))->m_def.filter.groupIndex, 4464);
    // An object target binds every instance; the result is the last one's id.
    EXPECT_EQ(CallReal("physics_fixture_bind", {R(f), R(0)}, self, self), 0);
    // One body for each of the two instances of object 0 created above.
    EXPECT_EQ(World()->m_pWorld->GetBodyCount(), 2);
    // An object without instances binds nothing and says nothing.
    EXPECT_EQ(Report([&] { EXPECT_EQ(CallReal("physics_fixture_bind", {R(f), R(1)}, self, self), -1); }), "");
    // Index 0 is the fixture just bound, with the density of 2 set on its description. Index 7
    // does not exist on the body and reads as 0.
    EXPECT_EQ(CallReal("physics_get_density", {R(0)}, self), 2);
    EXPECT_EQ(CallReal("physics_get_density", {R(7)}, self), 0);
    // Removing a missing index returns 0 and leaves fixture 0 in place, so the next call can still
    // remove it and return 1. The description f outlives the bound fixture and is used again
    // below.
    EXPECT_EQ(CallReal("physics_remove_fixture", {R(-1), R(7)}, self), 0);
    EXPECT_EQ(CallReal("physics_remove_fixture", {R(-1), R(0)}, self), 1);
    // A point on a box description is refused with the polygon message.
    const std::string report = Report([&] { Call("physics_fixture_add_point", {R(f), R(1), R(1)}); });
    EXPECT_NE(report.find("The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 "
                          "points"),
              std::string::npos);
    // Deleting an unknown id is silent, unlike setting a shape on one, which reports that the
    // fixture does not exist.
    EXPECT_EQ(Report([&] { Call("physics_fixture_delete", {R(12345)}); }), "");
    // Damping that would grow speeds, or is no number, is refused.
    for (const char* name : {"physics_fixture_set_linear_damping", "physics_fixture_set_angular_damping"}) {
        // The valid 0.5 goes in first, so a refused value shows as 0.5 still being there after the
        // loop; an accepted one would have overwritten it.
        Call(name, {R(f), R(0.5)});
        for (double bad : {-1.0, std::nan(""), std::numeric_limits<double>::infinity()}) Call(name, {R(f), R(bad)});
    }
    EXPECT_EQ(PhysicsFixture_Find(static_cast<int32_t>(f))->m_linearDamping, 0.5f);
    EXPECT_EQ(PhysicsFixture_Find(static_cast<int32_t>(f))->m_angularDamping, 0.5f);
}

// The keyword other binds the caller's real other instance.
TEST_F(PhysicsBuiltinsTest, BindingToOtherBindsTheOtherInstance) {
    Start();
    CInstance* self = Create(0, 0, 0);
    CInstance* other = Create(0, 100, 0);
    const double f = CallReal("physics_fixture_create", {});
    Call("physics_fixture_set_circle_shape", {R(f), R(4)});
    // Target -2 is resolved through the other instance passed with the call. Both instances are of
    // object 0, so only the body pointers checked next tell which one was bound.
    EXPECT_EQ(CallReal("physics_fixture_bind", {R(f), R(-2)}, self, other), 0);
    EXPECT_EQ(self->m_pPhysicsBody, nullptr);
    EXPECT_NE(other->m_pPhysicsBody, nullptr);
}

// Box takes half sizes in pixels, so the wall at x = 100 covers 95 to 105. Placed at 95, self
// covers 90 to 100 and overlaps it by 5; placed at 50, it ends at 55 and stays 40 clear.
TEST_F(PhysicsBuiltinsTest, OverlapTestPlacesSelfsFixturesAtThePosition) {
    Start();
    CInstance* self = Body(0, 0, 0, Box(5, 5, 1));
    CInstance* wall = Body(1, 100, 0, Box(5, 5, 0));
    EXPECT_EQ(CallReal("physics_test_overlap", {R(95), R(0), R(0), R(wall->i_id)}, self), 1);
    EXPECT_EQ(CallReal("physics_test_overlap", {R(50), R(0), R(0), R(wall->i_id)}, self), 0);
    // Target -1 means self, which is not left out of the test: its box placed at x = 3 and turned
    // by 45 still covers part of its own body, which spans -5 to 5.
    EXPECT_EQ(CallReal("physics_test_overlap", {R(3), R(0), R(45), R(-1)}, self), 1);  // self against itself
}

}  // namespace
