/*
 * Pins down the matrix builders, the current world, view and projection matrices with their
 * transform stack, and the clearing of buffers. Matrices are 16 floats meant for row vectors, with
 * the translation in elements 12 to 14, so a product applies its left factor first. The builder
 * tests work on plain arrays. The device tests change shared state through GLDeviceTest, then read
 * it back with GetMatrix or GPUGetState, or draw, flush the batch and inspect the pixels.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "gl_test_fixture.h"
#include "graphics/gl/gl_api.h"

namespace {

void ExpectMatrixNear(const float* a, const float* b, float tol = 1e-5f)
{
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], tol) << "element " << i;
}

// Compares exactly, without a tolerance, so a matrix that is only close to the identity after
// rounding does not pass.
bool IsIdentity(const float* m)
{
    float id[16];
    MatrixIdentity(id);
    for (int i = 0; i < 16; ++i)
        if (m[i] != id[i]) return false;
    return true;
}

}  // namespace

TEST(MatrixBuilders, OrthoOf640By480)
{
    float m[16];
    // The scales are 2 / width and 2 / height, so 2 / 640 = 0.003125. Depth runs from 0 to 1,
    // which scales z by 1 / (32000 - 1) and shifts it by -near / (far - near).
    MatrixOrtho(m, 640, 480, 1, 32000);
    EXPECT_FLOAT_EQ(m[0], 0.003125f);
    EXPECT_FLOAT_EQ(m[5], 0.0041666669f);
    EXPECT_FLOAT_EQ(m[10], 1.0f / 31999.0f);
    EXPECT_FLOAT_EQ(m[14], -1.0f / 31999.0f);
    EXPECT_EQ(m[15], 1.0f);
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 11, 12, 13}) EXPECT_EQ(m[i], 0.0f) << i;
}

TEST(MatrixBuilders, PerspectiveMapsNearAndFarOntoDepthZeroToOne)
{
    float m[16];
    // Width and height are measured at the near plane, so the x scale is 2 * near / width = 2 * 1
    // / 2 = 1.
    MatrixPerspective(m, 2, 2, 1, 100);
    EXPECT_FLOAT_EQ(m[0], 1.0f);
    EXPECT_FLOAT_EQ(m[5], 1.0f);
    EXPECT_EQ(m[11], 1.0f);
    EXPECT_EQ(m[15], 0.0f);
    // A point at view z = near lands on depth 0, at far on depth 1 (after w).
    for (float z : {1.0f, 100.0f}) {
        // Here m[10] is 100 / 99 and m[14] is -100 / 99. For z = 100 the clip depth is 9900 / 99 =
        // 100, and dividing by w = 100 gives 1.
        float clipZ = z * m[10] + m[14];
        float w = z * m[11];
        EXPECT_NEAR(clipZ / w, z == 1.0f ? 0.0f : 1.0f, 1e-6f);
    }
    float f[16];
    // The angle is in radians: a quarter turn gives a vertical scale of 1 / tan(45 degrees) = 1,
    // and the aspect ratio of 2 halves the horizontal scale.
    MatrixPerspectiveFov(f, 1.5707963f, 2.0f, 1, 100);
    EXPECT_NEAR(f[0], 0.5f, 1e-6f);
    EXPECT_NEAR(f[5], 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(f[10], m[10]);
    EXPECT_FLOAT_EQ(f[14], m[14]);
}

TEST(MatrixBuilders, DegenerateProjectionsAreTheIdentity)
{
    float m[16];
    // A zero width, a zero height and near equal to far would each cause a division by zero.
    // MatrixPerspectiveFov takes the first two numbers as angle and aspect ratio, where a zero is
    // just as unusable.
    const float cases[][4] = {{0, 480, 1, 100}, {640, 0, 1, 100}, {640, 480, 5, 5}};
    for (const auto& c : cases) {
        MatrixOrtho(m, c[0], c[1], c[2], c[3]);
        EXPECT_TRUE(IsIdentity(m));
        MatrixPerspective(m, c[0], c[1], c[2], c[3]);
        EXPECT_TRUE(IsIdentity(m));
        MatrixPerspectiveFov(m, c[0], c[1], c[2], c[3]);
        EXPECT_TRUE(IsIdentity(m));
    }
}

TEST(MatrixBuilders, LookAtAlongPlusZ)
{
    float m[16];
    // The up vector has length 3 to show that it gets normalised. The view looks along +z without
    // turning, so its last row is simply the negated eye position: -5, -6, 10.
    const float eye[3] = {5, 6, -10}, target[3] = {5, 6, 0}, up[3] = {0, 3, 0};
    MatrixLookAt(m, eye, target, up);
    const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -5, -6, 10, 1};
    ExpectMatrixNear(m, expected);
}

TEST(MatrixBuilders, RotationsAndProductOrder)
{
    float rz[16], t[16], out[16];
    MatrixRotationZ(rz, 90);
    EXPECT_NEAR(rz[0], 0.0f, 1e-6f);
    // Element 1 holds -sin and element 4 holds +sin, so a positive angle of 90 turns a row vector
    // on +x towards -y.
    EXPECT_NEAR(rz[1], -1.0f, 1e-6f);
    EXPECT_NEAR(rz[4], 1.0f, 1e-6f);
    MatrixRotationX(out, 90);
    EXPECT_NEAR(out[6], -1.0f, 1e-6f);
    EXPECT_NEAR(out[9], 1.0f, 1e-6f);
    MatrixRotationY(out, 90);
    EXPECT_NEAR(out[2], 1.0f, 1e-6f);
    EXPECT_NEAR(out[8], -1.0f, 1e-6f);
    // Translate then rotate: a x b applies a first.
    MatrixTranslation(t, 10, 0, 0);
    MatrixMultiply(out, t, rz);
    EXPECT_NEAR(out[12], 0.0f, 1e-5f);
    EXPECT_NEAR(out[13], -10.0f, 1e-5f);
}

TEST(MatrixBuilders, RotationAboutAnAxis)
{
    float axis[3] = {0, 0, 5}, m[16], rz[16];
    // MatrixRotationAxis turns the opposite way from MatrixRotationZ, hence -30 here against 30
    // below.
    MatrixRotationAxis(m, axis, -30);
    EXPECT_FLOAT_EQ(axis[2], 1.0f);  // normalised in place
    MatrixRotationZ(rz, 30);
    ExpectMatrixNear(m, rz);
    // No axis means no rotation rather than a matrix of NaNs.
    float none[3] = {0, 0, 0};
    MatrixRotationAxis(m, none, 45);
    EXPECT_TRUE(IsIdentity(m));
}

using MatrixDevice = GLDeviceTest;

TEST_F(MatrixDevice, SettingTheProjectionRecomputesOnlyWorldViewProjection)
{
    float world[16], view[16], proj[16], wv[16], wvp[16], expected[16];
    MatrixTranslation(world, 3, 4, 5);
    MatrixScaling(view, 2, 2, 2);
    SetMatrices(world, view, nullptr);
    GetMatrix(MATRIX_WORLD_VIEW, wv);
    MatrixMultiply(expected, world, view);
    ExpectMatrixNear(wv, expected);

    MatrixOrtho(proj, 100, 50, 1, 10);
    SetMatrix(MATRIX_PROJECTION, proj);
    float wvAfter[16];
    GetMatrix(MATRIX_WORLD_VIEW, wvAfter);
    // A tolerance of zero demands that the world-view product has not changed at all.
    ExpectMatrixNear(wvAfter, wv, 0.0f);
    GetMatrix(MATRIX_WORLD_VIEW_PROJECTION, wvp);
    MatrixMultiply(expected, wv, proj);
    ExpectMatrixNear(wvp, expected);
}

TEST_F(MatrixDevice, TransformStackLimitsAndRestores)
{
    TransformSetTranslation(1, 2, 3);
    // Exactly 51 pushes fit; the next one must report failure.
    for (int i = 0; i < 51; ++i) EXPECT_TRUE(TransformStackPush()) << i;
    EXPECT_FALSE(TransformStackPush());
    TransformStackClear();
    EXPECT_TRUE(TransformStackEmpty());

    float before[16], after[16];
    TransformSetScaling(2, 2, 2);
    GetMatrix(MATRIX_WORLD, before);
    // On an empty stack all three calls return false and must leave the world matrix alone.
    EXPECT_FALSE(TransformStackPop());
    EXPECT_FALSE(TransformStackTop());
    EXPECT_FALSE(TransformStackDiscard());
    GetMatrix(MATRIX_WORLD, after);
    ExpectMatrixNear(after, before, 0.0f);

    EXPECT_TRUE(TransformStackPush());
    TransformSetIdentity();
    // TransformStackTop copies the saved matrix back and keeps the entry, whereas the pop below
    // also removes it. Setting the identity before each call makes the restore visible.
    EXPECT_TRUE(TransformStackTop());
    EXPECT_FALSE(TransformStackEmpty());
    GetMatrix(MATRIX_WORLD, after);
    ExpectMatrixNear(after, before, 0.0f);
    TransformSetIdentity();
    EXPECT_TRUE(TransformStackPop());
    EXPECT_TRUE(TransformStackEmpty());
    GetMatrix(MATRIX_WORLD, after);
    ExpectMatrixNear(after, before, 0.0f);
}

TEST_F(MatrixDevice, AddedRotationTurnsTheTranslatedObjectAboutTheOrigin)
{
    TransformSetIdentity();
    TransformAddTranslation(10, 0, 0);
    // The rotation is appended after the translation, so the origin first moves to (10, 0, 0) and
    // then swings round to (0, -10, 0).
    TransformAddRotationZ(90);
    float x = 0, y = 0, z = 0;
    TransformVertex(&x, &y, &z);
    EXPECT_NEAR(x, 0.0f, 1e-4f);
    EXPECT_NEAR(y, -10.0f, 1e-4f);
    EXPECT_NEAR(z, 0.0f, 1e-4f);
    // Axis rotation uses the negated angle, so about +z it matches rotation z.
    float a[16], b[16];
    TransformSetRotationAxis(0, 0, 1, 30);
    GetMatrix(MATRIX_WORLD, a);
    TransformSetRotationZ(30);
    GetMatrix(MATRIX_WORLD, b);
    ExpectMatrixNear(a, b);
    TransformSetIdentity();
}

TEST_F(MatrixDevice, DepthIsClampedIn3DAndZeroIn2DWithoutTheNewerFormat)
{
    // Depth is limited to -16000..16000. In 2D mode it is forced to 0 unless g_NewRuntime is set,
    // and then the same limits apply as in 3D.
    const struct {
        bool mode3d;
        bool newer;
        float in;
        float out;
    } cases[] = {{true, false, 20000, 16000}, {true, false, -20000, -16000}, {true, false, 12.5f, 12.5f},
                 {false, false, 20000, 0},    {false, true, 20000, 16000},   {false, true, -3, -3}};
    for (auto c : cases) {
        Set3DMode(c.mode3d);
        g_NewRuntime = c.newer;
        SetDepth(c.in);
        EXPECT_EQ(GetDepth(), c.out) << c.mode3d << c.newer << " " << c.in;
    }
}

TEST_F(MatrixDevice, ThreeDModeSwitchesPerspectiveAndDepthTesting)
{
    EXPECT_TRUE(Set3DMode(true));
    EXPECT_TRUE(GetPerspective());
    EXPECT_EQ(GPUGetState(&g_GPUState, 1), 1u);
    EXPECT_TRUE(Set3DMode(false));
    EXPECT_FALSE(GetPerspective());
    EXPECT_EQ(GPUGetState(&g_GPUState, 1), 0u);
}

TEST_F(MatrixDevice, OrthoProjectionSetsTheTwoDViewFlag)
{
    SetProjectionPerspective(0, 0, 64, 48, 0);
    EXPECT_FALSE(GR_Get2DView());
    SetProjectionOrtho(0, 0, 64, 48, 0);
    EXPECT_TRUE(GR_Get2DView());
    EXPECT_TRUE(ViewBoundsDirty());
}

TEST_F(MatrixDevice, WorldTranslationMovesWhatIsDrawn)
{
    DrawClear(0xFF000000);
    DrawSetColour(0xFFFFFF);
    TransformSetTranslation(30, 5, 0);
    DrawRectangle(0, 0, 3, 3, false);
    GR_FlushBatch();
    TransformSetIdentity();
    auto c = Cover(Screen(), 0xFF000000);
    // The far corner is drawn too, so corners 0 and 3 cover four pixels each way. The bounds are
    // inclusive: 30..33 and 5..8.
    EXPECT_EQ(c.left, 30);
    EXPECT_EQ(c.top, 5);
    EXPECT_EQ(c.right, 33);
    EXPECT_EQ(c.bottom, 8);
}

TEST_F(MatrixDevice, OrthoProjectionOfARoomRectangleScalesIt)
{
    // The room area 0..32 x 0..24 fills the whole 64 x 48 target.
    DrawClear(0xFF000000);
    DrawSetColour(0x00FF00);
    SetProjectionOrtho(0, 0, 32, 24, 0);
    DrawRectangle(0, 0, 1, 1, false);  // covers 0..2 x 0..2 room units
    GR_FlushBatch();
    auto c = Cover(Screen(), 0xFF000000);
    // 64 pixels for 32 units doubles the size, so two units fill pixels 0..3.
    EXPECT_EQ(c.left, 0);
    EXPECT_EQ(c.top, 0);
    EXPECT_EQ(c.right, 3);
    EXPECT_EQ(c.bottom, 3);
}

namespace {

// OpenGL counts rows from the bottom, so the top row of the 48-row target is read at y = 47. The
// start value of -1 lies outside the depth range and exposes a read that wrote nothing.
float ReadDepth(int x, int yFromTop)
{
    float d = -1.0f;
    glReadPixels(x, 48 - 1 - yFromTop, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
    return d;
}

int ReadStencil(int x, int yFromTop)
{
    uint8_t s = 0;
    glReadPixels(x, 48 - 1 - yFromTop, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &s);
    return s;
}

// Fills the window with opaque blue, depth 0.25 and stencil 9, so that later checks can tell an
// untouched buffer from a cleared one. glClear obeys the scissor test and the write masks, which
// is why these are all opened first.
void SeedBuffers()
{
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 1, 1);
    glClearDepth(0.25);
    glClearStencil(9);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
}

}  // namespace

TEST_F(MatrixDevice, ClearWithOpenGLByFlags)
{
    GR_FlushBatch();
    SeedBuffers();
    // The third argument picks what is cleared: 2 takes depth and stencil, 1 takes colour, 0 takes
    // nothing. Packed colours keep red in the low byte, so the seeded blue reads back as
    // 0xFFFF0000.
    GR_ClearByQuad(0xFF0000FF, 5, 2, 1.0f);
    EXPECT_EQ(At(Screen(), 10, 10), 0xFFFF0000u);  // colour kept
    EXPECT_FLOAT_EQ(ReadDepth(10, 10), 1.0f);
    EXPECT_EQ(ReadStencil(10, 10), 5);

    SeedBuffers();
    GR_ClearByQuad(0x800000FF, 5, 1, 1.0f);
    // The alpha of 0x80 arrives as given: the clear replaces the colour and does not blend it with
    // the blue.
    EXPECT_EQ(At(Screen(), 63, 47), 0x800000FFu);
    EXPECT_FLOAT_EQ(ReadDepth(10, 10), 0.25f);
    EXPECT_EQ(ReadStencil(10, 10), 9);

    SeedBuffers();
    GR_ClearByQuad(0xFF0000FF, 5, 0, 1.0f);
    EXPECT_EQ(At(Screen(), 10, 10), 0xFFFF0000u);
    // The clear leaves the render state as it found it.
    EXPECT_EQ(GPUGetState(&g_GPUState, 12), 1u);
    EXPECT_EQ(g_GPUState.depth, 0);
}

TEST_F(MatrixDevice, ClearByQuadWritesDepthWithoutTouchingColourOrStencil)
{
    // This flag sends the clear down the path that draws a quad. It is global and must be put back
    // at the end; the EXPECT checks let the test reach that line even after a failure.
    g_CommandLine.intel = true;
    GR_FlushBatch();
    SeedBuffers();
    GR_ClearByQuad(0xFF0000FF, 5, 2, 0.0f);
    EXPECT_EQ(At(Screen(), 10, 10), 0xFFFF0000u);
    // The value 0.5 cannot be confused with the seeded 0.25, and the two corners show that the
    // quad covers the whole target. Unlike the other path, this one leaves the stencil at 9.
    EXPECT_NEAR(ReadDepth(10, 10), 0.5f, 1e-4f);
    EXPECT_NEAR(ReadDepth(0, 0), 0.5f, 1e-4f);
    EXPECT_NEAR(ReadDepth(63, 47), 0.5f, 1e-4f);
    EXPECT_EQ(ReadStencil(10, 10), 9);

    SeedBuffers();
    GR_ClearByQuad(0xFF00FF00, 5, 1, 0.0f);
    auto s = Screen();
    EXPECT_EQ(At(s, 0, 0), 0xFF00FF00u);
    EXPECT_EQ(At(s, 63, 47), 0xFF00FF00u);
    EXPECT_FLOAT_EQ(ReadDepth(10, 10), 0.25f);

    // The matrices and the state are restored afterwards.
    float world[16];
    GetMatrix(MATRIX_WORLD, world);
    EXPECT_TRUE(IsIdentity(world));
    float proj[16];
    GetMatrix(MATRIX_PROJECTION, proj);
    EXPECT_FALSE(IsIdentity(proj));
    EXPECT_EQ(GPUGetState(&g_GPUState, 24), 15u);
    EXPECT_EQ(GPUGetState(&g_GPUState, 12), 1u);
    g_CommandLine.intel = false;
}

TEST_F(MatrixDevice, ClearingWithAFullStateStackKeepsTheGamesEntries)
{
    for (bool quad : {false, true}) {
        g_CommandLine.intel = quad;
        GPUStateDefaults(&g_GPUState);
        // Fills all 32 stack entries, each tagged with its own index in state 30, so an
        // overwritten entry would show: the last one must still hold 31.
        for (uint32_t i = 0; i < 32; ++i) {
            GPUSetState(&g_GPUState, 30, i);
            GPUPushState(&g_GPUState);
        }
        SetBlendMode(1);
        DeviceConsoleCapture capture;
        // With no free entry to save into, either path must still restore the live states, without
        // console output and without dropping an entry.
        GR_ClearByQuad(0xFF000000, 0, 3, 1.0f);
        EXPECT_EQ(capture.Text(), "") << quad;
        EXPECT_EQ(g_GPUState.depth, 32);
        EXPECT_EQ(g_GPUState.stack[31].render[30], 31u);
        EXPECT_EQ(GPUGetState(&g_GPUState, 7), 2u);
        EXPECT_EQ(GPUGetState(&g_GPUState, 12), 1u);
        EXPECT_EQ(GPUGetState(&g_GPUState, 24), 15u);
    }
    g_CommandLine.intel = false;
    // Empties the stack again for the tests that follow.
    GPUStateDefaults(&g_GPUState);
}
