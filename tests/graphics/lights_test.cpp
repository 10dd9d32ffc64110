/*
 * Checks a table of eight light slots held in one shared state, which GR_GetLights exposes by
 * reference. The define calls fill a slot's colour, vector, range and type, while EnableLight
 * changes the mask bits and recomputes the count. The state outlives a test, so the fixture resets
 * it before and after each one.
 */
#include <gtest/gtest.h>

#include "graphics/lights.h"

class Lights : public ::testing::Test {
protected:
    void SetUp() override { GR_ResetLights(); }
    void TearDown() override { GR_ResetLights(); }
};

TEST_F(Lights, StartValues)
{
    const GRLightState& L = GR_GetLights();
    EXPECT_EQ(L.ambient[3], 1.0f);
    EXPECT_EQ(L.colour[0][0], 1.0f);
    EXPECT_EQ(L.colour[0][3], 0.0f);
    EXPECT_EQ(L.colour[1][0], 0.0f);
    EXPECT_EQ(L.enableMask, 0);
    EXPECT_EQ(L.count, 0);
}

TEST_F(Lights, SlotsWrapModuloEight)
{
    // Slot numbers keep their low three bits: 9 lands in slot 1, and -1 below in slot 7, whose
    // mask bit is 0x80.
    DefineDirectionalLight(9, 0x0000FF, 1, 2, 3);
    const GRLightState& L = GR_GetLights();
    EXPECT_EQ(L.vector[1][0], 1.0f);
    EXPECT_EQ(L.vector[1][3], 0.0f);
    EXPECT_EQ(L.range[1], 1000000.0f);
    EXPECT_FLOAT_EQ(L.colour[1][0], 1.0f);
    EXPECT_EQ(L.colour[1][3], 1.0f);
    EnableLight(-1, true);
    EXPECT_EQ(L.enableMask, 0x80);
}

TEST_F(Lights, PointRangesBelowOrAtZeroBecomeATinyRange)
{
    const float cases[][2] = {{0, 0.001f}, {-5, 0.001f}, {7.5f, 7.5f}};
    for (auto c : cases) {
        DefinePointLight(4, 0x808080, 1, 2, 3, c[0]);
        EXPECT_EQ(GR_GetLights().range[4], c[1]);
        EXPECT_EQ(GR_GetLights().type[4], 1);
        EXPECT_EQ(GR_GetLights().vector[4][3], 1.0f);
    }
    EXPECT_FLOAT_EQ(GR_GetLights().colour[4][1], 128 * 0.003921569f);
}

TEST_F(Lights, CountIsTheLargerOfDirectionalAndPointLights)
{
    for (int s : {1, 2, 3}) DefinePointLight(s, 0xFFFFFF, 0, 0, 0, 10);
    DefineDirectionalLight(0, 0xFFFFFF, 0, 1, 0);
    for (int s : {0, 1, 2, 3}) EnableLight(s, true);
    // One directional and three point lights are on, giving max(1, 3) = 3.
    EXPECT_EQ(GR_GetLights().count, 3);
    // Redefining keeps the enable bit; the count follows at the next enable call.
    DefineDirectionalLight(1, 0xFFFFFF, 0, 1, 0);
    EXPECT_EQ(GR_GetLights().count, 3);
    EnableLight(7, false);
    // Slot 7 was already off, but the call still recounts: two of each kind give 2.
    EXPECT_EQ(GR_GetLights().count, 2);
    for (int s = 0; s < 8; ++s) EnableLight(s, false);
    EXPECT_EQ(GR_GetLights().count, 0);
    SetAmbientLight(0x0000FF);
    EXPECT_FLOAT_EQ(GR_GetLights().ambient[0], 1.0f);
    EXPECT_EQ(GR_GetLights().ambient[3], 1.0f);
}
