// The debugger's instance and graphics records: the physics block of an
// instance with a body (the body's facts and its phy_* variables) and of one
// without, and the 3D mode of the graphics state.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/gl/matrices.h"
#include "graphics/gl_test_fixture.h"
#include "net/debugger/vm_debug_writers.h"
#include "physics/physics_body_fixture.h"
#include "value/buffer/buffer.h"
#include "value/buffer/buffer_table.h"

namespace {

// The 4-byte fields written into a fresh buffer by `write`.
template <typename Write>
std::vector<uint32_t> Fields(Write write) {
    const int32_t index = Buffer_Create(64, eBuffer_Grow, 1);
    IBuffer* buffer = Buffer_Get(index);
    write(buffer);
    std::vector<uint32_t> out(static_cast<size_t>(buffer->m_Position / 4));
    std::memcpy(out.data(), buffer->m_pData, out.size() * 4);
    Buffer_Destroy(index);
    return out;
}

float AsFloat(uint32_t word) {
    float f;
    std::memcpy(&f, &word, 4);
    return f;
}

// A ball with a body in a room whose world has 0.1 metres a pixel.
using DebuggerPhysicsBlockTest = physics_test::PhysicsBodyFixture;

TEST_F(DebuggerPhysicsBlockTest, TheBlockCarriesTheBodyAndItsVariables) {
    body->SetLinearVelocity(b2Vec2(3, -1));
    body->SetAngularVelocity(2);
    body->SetTransform(body->GetPosition(), 0.5f);
    body->SetBullet(true);
    const std::vector<uint32_t> w = Fields([&](IBuffer* b) { VMDebug_WritePhysicsBlock(b, self); });
    ASSERT_EQ(w.size(), 18u);
    EXPECT_EQ(w[0], 1u) << "active";
    EXPECT_EQ(w[1], 0u) << "fixed rotation";
    EXPECT_FLOAT_EQ(AsFloat(w[2]), 2.0f * 57.29578f) << "angular velocity in degrees";
    const char* const variables[] = {"phy_linear_velocity_x", "phy_linear_velocity_y", "phy_speed_x",
                                     "phy_speed_y",           "phy_position_x",        "phy_position_y"};
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(AsFloat(w[3 + i]), static_cast<float>(GetNum(self, variables[i]))) << variables[i];
    EXPECT_FLOAT_EQ(AsFloat(w[3]), 30.0f) << "phy_linear_velocity_x in room pixels";
    EXPECT_FLOAT_EQ(AsFloat(w[7]), 30.0f) << "phy_position_x in room pixels";
    EXPECT_FLOAT_EQ(AsFloat(w[8]), 40.0f);
    EXPECT_FLOAT_EQ(AsFloat(w[9]), 0.5f * 57.29578f) << "angle in degrees";
    EXPECT_EQ(w[10], 1u) << "bullet";
    EXPECT_FLOAT_EQ(AsFloat(w[11]), static_cast<float>(GetNum(self, "phy_com_x")));
    EXPECT_FLOAT_EQ(AsFloat(w[12]), static_cast<float>(GetNum(self, "phy_com_y")));
    EXPECT_EQ(w[13], 1u) << "dynamic";
    EXPECT_EQ(w[14], 0u) << "kinematic";
    // A 1 x 1 m box of density 1 about its centre: 1 kg x (1 + 1) / 12.
    EXPECT_NEAR(AsFloat(w[15]), 1.0f / 6.0f, 1e-5f) << "inertia";
    EXPECT_FLOAT_EQ(AsFloat(w[16]), 1.0f) << "mass";
    EXPECT_EQ(w[17], 0u) << "awake";

    body->SetFixedRotation(true);
    body->SetAwake(false);
    const std::vector<uint32_t> held = Fields([&](IBuffer* b) { VMDebug_WritePhysicsBlock(b, self); });
    EXPECT_EQ(held[1], 1u) << "fixed rotation";
    EXPECT_EQ(held[17], 1u) << "asleep";

    CInstance* plain = Create(0, 5, 5);
    EXPECT_EQ(Fields([&](IBuffer* b) { VMDebug_WritePhysicsBlock(b, plain); }), std::vector<uint32_t>(18, 0u));
}

class DebuggerGraphicsStateTest : public GLDeviceTest {};

// The last field of the graphics state is the 3D mode.
TEST_F(DebuggerGraphicsStateTest, TheStateNamesThe3DMode) {
    for (bool mode : {true, false}) {
        Set3DMode(mode);
        const std::vector<uint32_t> w = Fields([](IBuffer* b) { VMDebug_WriteGraphicsState(b, true); });
        ASSERT_EQ(w.size(), 39u);
        EXPECT_EQ(w[0], 38u);
        EXPECT_EQ(w.back(), mode ? 1u : 0u);
    }
    EXPECT_EQ(Fields([](IBuffer* b) { VMDebug_WriteGraphicsState(b, false); }), std::vector<uint32_t>{0u});
}

}  // namespace
