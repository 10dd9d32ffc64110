#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "physics/physics_test_support.h"
#include "value/buffer/buffer.h"
#include "value/buffer/buffer_table.h"
#include "value/ds/ds_list.h"
#include "value/ds/ds_entry.h"
#include "value/ds/ds_native.h"

using namespace physics_test;

namespace {

class PhysicsParticleTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        writer.addObject(Obj("thing"));
        Start();
    }
    void TearDown() override {
        for (int32_t b : buffers) Buffer_Destroy(b);
        PhysicsTest::TearDown();
    }
    double Particle(double x, double y, double colour = 0, double alpha = 1, double category = 0, double flags = 0) {
        return CallReal("physics_particle_create", {R(flags), R(x), R(y), R(0), R(0), R(colour), R(alpha), R(category)});
    }
    double Count() { return CallReal("physics_particle_count", {}); }
    void Begin(double x, double y, double angle, double category = 0) {
        Call("physics_particle_group_begin", {R(0), R(0), R(x), R(y), R(angle), R(0), R(0), R(0), R(0xFF), R(1),
                                              R(1), R(category)});
    }
    double End() { return CallReal("physics_particle_group_end", {}); }
    int32_t NewBuffer(int32_t size, int32_t type, int32_t alignment) {
        const int32_t b = Buffer_Create(size, type, alignment);
        buffers.push_back(b);
        return b;
    }
    std::vector<int32_t> buffers;
};

TEST_F(PhysicsParticleTest, DeletedParticlesGoAtTheNextStep) {
    Particle(10, 10);
    Particle(20, 10);
    Particle(30, 10);
    Call("physics_particle_delete", {R(1)});
    Call("physics_particle_delete", {R(-1)});
    Call("physics_particle_delete", {R(3)});  // the count itself: no particle
    EXPECT_EQ(Count(), 3);
    World()->Update(60, false);
    EXPECT_EQ(Count(), 2);
    Call("physics_particle_delete_region_circle", {R(10), R(10), R(3)});
    EXPECT_EQ(Count(), 2);
    World()->Update(60, false);
    EXPECT_EQ(Count(), 1);
}

TEST_F(PhysicsParticleTest, RegionPolygonsUseWholePointsUpToEight) {
    World()->SetGravity(0, 0);
    // A row of particles along y = 5, from x = 5 to 95.
    for (int k = 0; k < 10; ++k) Particle(5 + 10 * k, 5);
    const int32_t list = NativeDsListCreate();
    // Five numbers: two points only, no polygon, nothing goes.
    for (double v : {0, 0, 100, 0, 100}) NativeDsListAddReal(list, v);
    Call("physics_particle_delete_region_poly", {R(list)});
    World()->Update(60, false);
    EXPECT_EQ(Count(), 10);
    // Twenty numbers: the first eight points, a square over x 0..50.
    NativeDsListClear(list);
    for (double v : {0, 0, 25, 0, 50, 0, 50, 5, 50, 10, 25, 10, 0, 10, 0, 5, 200, 200, 200, 0}) NativeDsListAddReal(list, v);
    Call("physics_particle_delete_region_poly", {R(list)});
    World()->Update(60, false);
    EXPECT_EQ(Count(), 5);
    ErrorCapture capture;
    const std::string report = capture.Run([&] { Call("physics_particle_delete_region_poly", {R(9999)}); });
    EXPECT_NE(report.find("Data structure with index does not exist."), std::string::npos);
    DsListDestroy(list);
}

TEST_F(PhysicsParticleTest, GroupIndicesAreTableSlotsThatComeBack) {
    Begin(100, 100, 0);
    Call("physics_particle_group_circle", {R(20), R(0)});
    EXPECT_EQ(End(), 0);
    EXPECT_EQ(End(), 1);  // the same definition again
    EXPECT_EQ(End(), 2);
    EXPECT_EQ(World()->GroupSlotCount(), 3);
    Call("physics_particle_group_delete", {R(1)});
    EXPECT_EQ(End(), 1);
    EXPECT_EQ(End(), 3);
    EXPECT_EQ(World()->GroupSlotCount(), 6);
}

TEST_F(PhysicsParticleTest, GroupsStartWhereTheyBeganAndFillTheirShape) {
    Begin(100, 200, 30);
    Call("physics_particle_group_box", {R(20), R(10), R(0)});
    const double g = End();
    ASSERT_EQ(g, 0);
    EXPECT_NEAR(CallReal("physics_particle_group_get_x", {R(g)}), 100, 1e-3);
    EXPECT_NEAR(CallReal("physics_particle_group_get_y", {R(g)}), 200, 1e-3);
    EXPECT_NEAR(CallReal("physics_particle_group_get_angle", {R(g)}), -30, 1e-3);
    const double n = CallReal("physics_particle_group_count", {R(g)});
    EXPECT_GT(n, 0);
    EXPECT_EQ(Count(), n);
    // Every particle lies in the rotated box.
    const b2Vec2* p = World()->Particles().Positions();
    const b2Transform xf(b2Vec2(10, 20), b2Rot(-30 * b2_pi / 180));
    for (int32_t i = 0; i < World()->Particles().Count(); ++i) {
        const b2Vec2 local = b2MulT(xf, p[i]);
        EXPECT_LE(std::fabs(local.x), 2.0f + 1e-4f);
        EXPECT_LE(std::fabs(local.y), 1.0f + 1e-4f);
    }
    EXPECT_NEAR(CallReal("physics_particle_group_get_centre_x", {R(g)}), 100, 5);
    EXPECT_EQ(CallReal("physics_particle_group_get_mass", {R(7)}), 0);  // no such group
}

TEST_F(PhysicsParticleTest, PolygonPointsAreTakenOnlyByAnEmptyPolygonOfUpToEight) {
    World()->Particles().SetRadius(0.05f);
    Begin(0, 0, 0);
    Call("physics_particle_group_circle", {R(10), R(0)});
    Call("physics_particle_group_add_point", {R(5), R(5), R(0)});  // after a circle: ignored
    EXPECT_TRUE(World()->PendingGroup().points.empty());
    Call("physics_particle_group_box", {R(0), R(0), R(0)});         // 0 becomes 1 pixel
    EXPECT_NEAR(World()->PendingGroup().points[1].x, 0.1f, 1e-6f);
    Call("physics_particle_group_add_point", {R(5), R(5), R(0)});  // after a box: ignored
    EXPECT_EQ(World()->PendingGroup().points.size(), 4u);
    Call("physics_particle_group_polygon", {R(0)});
    for (int k = 0; k < 9; ++k) {
        const double a = k * b2_pi / 4;
        Call("physics_particle_group_add_point", {R(30 * std::cos(a)), R(30 * std::sin(a)), R(0)});
    }
    EXPECT_EQ(World()->PendingGroup().points.size(), 8u);
    EXPECT_EQ(End(), 0);
    // Fewer than three points make no group.
    Call("physics_particle_group_polygon", {R(0)});
    Call("physics_particle_group_add_point", {R(5), R(5), R(0)});
    EXPECT_EQ(End(), -1);
}

// A group emptied by deleting its particles frees its slot by the next
// step; joining a group with itself does nothing.
TEST_F(PhysicsParticleTest, EmptiedGroupsFreeTheirSlotAndJoiningMovesParticles) {
    Begin(100, 100, 0);
    Call("physics_particle_group_circle", {R(10), R(0)});
    const double g0 = End();
    Begin(300, 100, 0);
    const double g1 = End();
    const double n0 = CallReal("physics_particle_group_count", {R(g0)});
    const double n1 = CallReal("physics_particle_group_count", {R(g1)});
    Call("physics_particle_group_join", {R(g0), R(g0)});
    EXPECT_EQ(CallReal("physics_particle_group_count", {R(g0)}), n0);
    Call("physics_particle_group_join", {R(g0), R(g1)});
    EXPECT_EQ(CallReal("physics_particle_group_count", {R(g0)}), n0 + n1);
    EXPECT_EQ(World()->GroupAt(static_cast<int32_t>(g1)), nullptr);
    // Delete every particle of g0 one by one: the layer discards the group.
    for (int32_t i = 0; i < static_cast<int32_t>(n0 + n1); ++i) Call("physics_particle_delete", {R(i)});
    World()->Update(60, false);
    EXPECT_EQ(World()->GroupAt(static_cast<int32_t>(g0)), nullptr);
    EXPECT_EQ(CallReal("physics_particle_get_group_flags", {R(g0)}), 0);
}

TEST_F(PhysicsParticleTest, CategoryFlagsAndColourBytes) {
    Particle(10, 10, 0x0000FF, 1.5, 3);
    Particle(20, 10, 0, 1, 4);
    Call("physics_particle_set_category_flags", {R(3), R(4)});
    EXPECT_EQ(World()->Particles().Flags()[0], 4u);
    EXPECT_EQ(World()->Particles().Flags()[1], 0u);
    Call("physics_particle_set_category_flags", {R(0), R(8)});
    EXPECT_EQ(World()->Particles().Flags()[1], 8u);
    EXPECT_EQ(World()->Particles().Colours()[0].a, 126);  // 382 wrapped to eight bits
    EXPECT_EQ(World()->Particles().Colours()[0].r, 255);
}

TEST_F(PhysicsParticleTest, DataRecordsHoldTheAskedFieldsInOrder) {
    Particle(10, 20, 0x0000FF, 1, -7, 4);
    Particle(30, 40);
    const int32_t b = NewBuffer(64, 1, 1);  // grow, alignment 1
    IBuffer* buffer = Buffer_Get(b);
    buffer->Seek(0, 4);
    EXPECT_EQ(CallReal("physics_particle_get_data", {R(b), R(31)}), -1);
    EXPECT_EQ(buffer->m_Position, 4);  // left where it was
    ASSERT_GE(buffer->m_Size, 4 + 2 * 28);
    const uint8_t* d = buffer->m_pData + 4;
    uint32_t flags, colour;
    float x, y, vx;
    int32_t category;
    memcpy(&flags, d, 4);
    memcpy(&x, d + 4, 4);
    memcpy(&y, d + 8, 4);
    memcpy(&vx, d + 12, 4);
    memcpy(&colour, d + 20, 4);
    memcpy(&category, d + 24, 4);
    EXPECT_EQ(flags, 4u);
    EXPECT_NEAR(x, 10, 1e-4);
    EXPECT_NEAR(y, 20, 1e-4);
    EXPECT_EQ(vx, 0.0f);
    EXPECT_EQ(colour, 0xFFFF0000u);  // alpha on top, red in bits 16..23
    EXPECT_EQ(category, -7);
    memcpy(&x, d + 28 + 4, 4);
    EXPECT_NEAR(x, 30, 1e-4);

    // Nothing for no flags, for the count as index, or for a missing group.
    const int32_t small = NewBuffer(8, 0, 1);
    IBuffer* fixed = Buffer_Get(small);
    const std::vector<uint8_t> before(fixed->m_pData, fixed->m_pData + 8);
    Call("physics_particle_get_data", {R(small), R(0)});
    Call("physics_particle_get_data_particle", {R(2), R(small), R(31)});
    Call("physics_particle_group_get_data", {R(5), R(small), R(31)});
    EXPECT_EQ(std::vector<uint8_t>(fixed->m_pData, fixed->m_pData + 8), before);
    Call("physics_particle_get_data_particle", {R(1), R(small), R(2)});
    memcpy(&y, fixed->m_pData + 4, 4);
    EXPECT_NEAR(y, 40, 1e-4);
    ErrorCapture capture;
    EXPECT_NE(capture.Run([&] { Call("physics_particle_get_data", {R(-5), R(31)}); }).find("Illegal Buffer Index"),
              std::string::npos);
}

// Particles fall under gravity and pile in a container without passing
// through its floor or walls, and wall particles stay where they are.
TEST_F(PhysicsParticleTest, ParticlesFallAndRestOnFixtures) {
    World()->Particles().SetRadius(0.2f);
    const struct {
        float x, y, hw, hh;
    } sides[] = {{320, 400, 100, 10}, {210, 300, 10, 110}, {430, 300, 10, 110}};
    for (const auto& side : sides) World()->BindFixture(Box(side.hw, side.hh, 0), Create(0, side.x, side.y), 0, 0);
    Begin(320, 300, 0);
    Call("physics_particle_group_box", {R(40), R(20), R(0)});
    End();
    Particle(100, 100, 0, 1, 0, PARTICLE_WALL);
    const int32_t wall = World()->Particles().Count() - 1;
    // The landing splashes up the walls before the water settles.
    for (int i = 0; i < 480; ++i) World()->Update(60, false);
    const b2Vec2* p = World()->Particles().Positions();
    for (int32_t i = 0; i < World()->Particles().Count(); ++i) {
        if (i == wall) continue;
        EXPECT_LT(p[i].y, 39.0f) << i;  // above the floor's top (390 px)
        EXPECT_GT(p[i].y, 33.0f) << i;  // and came down
        EXPECT_GT(p[i].x, 22.0f) << i;  // between the walls (220 and 420 px)
        EXPECT_LT(p[i].x, 42.0f) << i;
    }
    EXPECT_EQ(p[wall].y, 10.0f);
}

// A fixture far taller than the particles' cells (here twenty million cells)
// is searched only in the rows that hold particles: every row of its box was
// searched at every step, seconds a frame. The particles still rest on it.
TEST_F(PhysicsParticleTest, ATallFixtureCostsOnlyTheRowsWithParticles) {
    World()->Particles().SetRadius(0.05f);
    constexpr float kHalfHeight = 1.0e7f;  // pixels; the top is at y = 400
    World()->BindFixture(Box(300, kHalfHeight, 0), Create(0, 320, 400 + kHalfHeight), 0, 0);
    for (int i = 0; i < 20; ++i) Particle(300 + i, 390);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 60; ++i) World()->Update(60, false);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 1.5);  // (room for the sanitizers on a loaded machine)
    const b2Vec2* p = World()->Particles().Positions();
    for (int32_t i = 0; i < World()->Particles().Count(); ++i) {
        EXPECT_LT(p[i].y, 40.0f) << i;  // on the top (400 px), not through it
        EXPECT_GT(p[i].y, 39.0f) << i;
    }
}

TEST_F(PhysicsParticleTest, RigidGroupsMoveAsOne) {
    World()->Particles().SetRadius(0.1f);
    Call("physics_particle_group_begin", {R(0), R(PARTICLE_GROUP_RIGID), R(100), R(100), R(0), R(50), R(0), R(90),
                                          R(0), R(1), R(1), R(0)});
    Call("physics_particle_group_box", {R(10), R(10), R(0)});
    const double g = End();
    const ParticleSystem& ps = World()->Particles();
    const b2Vec2 a0 = ps.Positions()[0], b0 = ps.Positions()[ps.Count() - 1];
    for (int i = 0; i < 30; ++i) World()->Update(60, false);
    const b2Vec2 a1 = ps.Positions()[0], b1 = ps.Positions()[ps.Count() - 1];
    EXPECT_NEAR((a1 - b1).Length(), (a0 - b0).Length(), 1e-3f);  // shape kept
    EXPECT_GT(CallReal("physics_particle_group_get_x", {R(g)}), 110);    // moved right
    EXPECT_GT(std::fabs(CallReal("physics_particle_group_get_angle", {R(g)})), 1);  // and turned
}

TEST_F(PhysicsParticleTest, SystemParametersRefuseWhatWouldBreakTheStep) {
    Call("physics_particle_set_radius", {R(5)});
    EXPECT_NEAR(CallReal("physics_particle_get_radius", {}), 5, 1e-5);
    for (double bad : {0.0, -1.0, std::nan("")}) {
        Call("physics_particle_set_radius", {R(bad)});
        Call("physics_particle_set_density", {R(bad)});
    }
    EXPECT_NEAR(CallReal("physics_particle_get_radius", {}), 5, 1e-5);
    EXPECT_EQ(CallReal("physics_particle_get_density", {}), 1);
    Call("physics_particle_set_max_count", {R(2)});
    Particle(1, 1);
    Particle(2, 1);
    EXPECT_EQ(Particle(3, 1), -1);
}

}  // namespace
