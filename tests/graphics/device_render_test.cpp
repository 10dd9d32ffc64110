/*
 * Exercises the 2D device calls on a live OpenGL target. Results are checked in two ways: Screen,
 * At and Cover look at finished pixels, while GR_BatchKind, GR_BatchCount and GR_BatchMemory look
 * at vertices that still wait in the shared batch. A test that inspects the batch flushes first,
 * so that it sees just its own shape, and looks before the next flush. Tests that switch on alpha
 * testing, fog or lighting draw the pending shapes under that state and then switch it off again.
 */
#include "gl_test_fixture.h"

// Both corners belong to the shape: 10 to 20 is 11 columns and 11 rows, so 121 pixels. The draw
// colour carries no alpha of its own; the draw alpha supplies the top byte, and 0x0000FF reads
// back as 0xFF0000FF.
TEST_F(GLDeviceTest, FilledRectangleCoversElevenByElevenPixels)
{
    DrawClear(0xFF000000);
    DrawSetColour(0x0000FF);
    DrawRectangle(10, 10, 20, 20, false);
    auto s = Screen();
    auto c = Cover(s, 0xFF000000);
    EXPECT_EQ(c.left, 10);
    EXPECT_EQ(c.top, 10);
    EXPECT_EQ(c.right, 20);
    EXPECT_EQ(c.bottom, 20);
    EXPECT_EQ(c.count, 121);
    EXPECT_EQ(At(s, 15, 15), 0xFF0000FFu);
}

namespace {

// Mirrors a 16-byte batch vertex: three floats and a colour. The member order must match the
// batch, because the memory is only reinterpreted.
struct V16 {
    float x, y, z;
    uint32_t c;
};
// The same start followed by texture coordinates, 24 bytes in all.
struct V24 {
    float x, y, z;
    uint32_t c;
    float u, v;
};

// The cast checks nothing: it is meaningful only while the pending batch really holds 24-byte
// vertices.
const V24* Verts24() { return reinterpret_cast<const V24*>(GR_BatchMemory()); }

}  // namespace

TEST_F(GLDeviceTest, ClearFillsTheTargetWithTheColour)
{
    DrawClear(0x80FF8040);
    auto s = Screen();
    EXPECT_EQ(At(s, 0, 0), 0x80FF8040u);
    EXPECT_EQ(At(s, 63, 47), 0x80FF8040u);
    // The alpha is truncated, not rounded: 0.5 x 255 = 127.5 becomes 0x7F.
    DrawClearAlpha(0x123456, 0.5f);
    EXPECT_EQ(At(Screen(), 10, 10), 0x7F123456u);
}

// Red lies on row 10 and green on row 12, with background between them, so a block returned bottom
// row first would swap the two colours and fail.
TEST_F(GLDeviceTest, ReadBackReturnsTheTopRowFirst)
{
    DrawClear(0xFF000000);
    DrawSetColour(0x0000FF);
    DrawRectangle(4, 10, 6, 10, false);
    DrawSetColour(0x00FF00);
    DrawRectangle(4, 12, 6, 12, false);
    uint8_t* p = ScreenReadPixels(4, 10, 3, 3);
    ASSERT_NE(p, nullptr);
    // Builds the word byte by byte, so the result does not depend on the host's byte order. The
    // last byte is widened first because shifting a promoted int by 24 could reach its sign bit.
    auto word = [&](int row, int col) {
        const uint8_t* q = p + (row * 3 + col) * 4;
        return q[0] | (q[1] << 8) | (q[2] << 16) | (uint32_t{q[3]} << 24);
    };
    EXPECT_EQ(word(0, 0), 0xFF0000FFu);
    EXPECT_EQ(word(1, 1), 0xFF000000u);
    EXPECT_EQ(word(2, 2), 0xFF00FF00u);
    // The caller owns the returned buffer and releases it with MM_FREE.
    MM_FREE(p);
    EXPECT_EQ(DrawGetPixel(5, 12), 0xFF00FF00u);
    // An empty area gives null instead of an empty buffer.
    EXPECT_EQ(ScreenReadPixels(0, 0, 0, 5), nullptr);

    // Beyond the target there is nothing to read: those pixels are 0.
    DrawClear(0xFFFFFFFF);
    // Two pixels are asked for starting in the last column, so the second one falls outside the
    // target.
    p = ScreenReadPixels(kWidth - 1, 0, 2, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 0xFF);
    EXPECT_EQ(p[4] | p[5] | p[6] | p[7], 0);
    MM_FREE(p);
}

TEST_F(GLDeviceTest, ViewportAndScissorCountYFromTheTop)
{
    DrawClear(0xFF000000);
    SetViewPort(10, 5, 20, 8);
    // OpenGL clears ignore the viewport and obey only the scissor box, so this clear stays inside
    // only if SetViewPort sets both. The area is 20 x 8 = 160 pixels, rows 5 to 12.
    DrawClear(0xFF0000FF);
    auto c = Cover(Screen(), 0xFF000000);
    EXPECT_EQ(c.left, 10);
    EXPECT_EQ(c.top, 5);
    EXPECT_EQ(c.right, 29);
    EXPECT_EQ(c.bottom, 12);
    EXPECT_EQ(c.count, 160);
    int x, y, w, h;
    GetViewPort(&x, &y, &w, &h);
    EXPECT_EQ(y, 5);
    GR_GetViewportScissor(&x, &y, &w, &h);
    EXPECT_EQ(w, 20);
}

TEST_F(GLDeviceTest, PointsAndOutlinesHitThePixelsOfTheirCoordinates)
{
    DrawClear(0xFF000000);
    DrawSetColour(0xFFFFFF);
    DrawPoint(5, 7);
    auto s = Screen();
    auto c = Cover(s, 0xFF000000);
    EXPECT_EQ(c.count, 1);
    EXPECT_EQ(At(s, 5, 7), 0xFFFFFFFFu);

    DrawClear(0xFF000000);
    DrawRectangle(30, 30, 20, 20, true);  // corners in any order
    s = Screen();
    c = Cover(s, 0xFF000000);
    EXPECT_EQ(c.left, 20);
    EXPECT_EQ(c.top, 20);
    EXPECT_EQ(c.right, 30);
    EXPECT_EQ(c.bottom, 30);
    // Line rasterisation may leave out the final pixel of a line, so the four corners are checked
    // one by one.
    for (int x : {20, 30})
        for (int y : {20, 30}) EXPECT_EQ(At(s, x, y), 0xFFFFFFFFu) << x << "," << y;
    EXPECT_EQ(At(s, 25, 25), 0xFF000000u);
}

TEST_F(GLDeviceTest, OutlinedRectangleIsAStripAndFourCornerPoints)
{
    GR_FlushBatch();
    DrawSetColour(0x00FF00);
    DrawRectangle(10, 10, 20, 20, true);
    // Only the four corner points are still pending here; the strip is a different primitive kind
    // and cannot share their batch.
    EXPECT_EQ(GR_BatchKind(), 1);
    EXPECT_EQ(GR_BatchCount(), 4);
    const V24* v = Verts24();
    // A whole right or bottom coordinate is nudged by 0.01, so 20 becomes 20.01.
    EXPECT_FLOAT_EQ(v[2].x, 20.01f);
    EXPECT_FLOAT_EQ(v[2].y, 20.01f);
    GR_ResetBatch();
}

TEST_F(GLDeviceTest, ColoursTakeTheDrawAlpha)
{
    DrawSetAlpha(0.5f);
    DrawSetColour(0x332211);
    EXPECT_EQ(DrawGetColour(), 0x7F332211u);
    // The alpha is kept as a byte, so 0.5 comes back as 127 / 255, about 0.498.
    EXPECT_NEAR(DrawGetAlpha(), 127 * 0.003921569f, 1e-6f);
    // Alphas outside 0 to 1 are clamped: 7 gives 0xFF and -1 gives 0.
    DrawSetAlpha(7.0f);
    EXPECT_EQ(DrawGetColour(), 0xFF332211u);
    DrawSetAlpha(-1.0f);
    EXPECT_EQ(DrawGetColour() >> 24, 0u);
    // Here the first component lands in bits 16 to 23, whereas DrawMakeColour below puts its first
    // one in the low byte and cuts 0x1FF down to 0xFF.
    DrawSetColourComponents(0x11, 0x22, 0x33, 1.0f);
    EXPECT_EQ(DrawGetColour(), 0xFF112233u);
    EXPECT_EQ(DrawMakeColour(0x1FF, 2, 3), 0x0302FFu);
    EXPECT_EQ(AlphaToByte(0.999f), 254u);
    EXPECT_EQ(ColourWithAlpha(0xAB123456, 0x10), 0x10123456u);
}

TEST_F(GLDeviceTest, HalfAlphaBlendsOverTheBackground)
{
    DrawClear(0xFFFF0000);
    DrawSetColour(0x0000FF);
    DrawSetAlpha(0.5f);
    DrawRectangle(0, 0, 9, 9, false);
    GR_FlushBatch();
    // The source weight is 127 / 255, so red becomes 0x7F and blue keeps about 0x80; the tolerance
    // of 2 absorbs the rounding.
    uint32_t p = At(Screen(), 4, 4);
    // Alpha blends with the same factors: 0.5 x 0.5 + 1 x 0.5.
    EXPECT_TRUE(Near(p, 0xBF80007F, 2)) << std::hex << p;
}

TEST_F(GLDeviceTest, AlphaTestDiscardsFragmentsAtOrBelowTheReference)
{
    DrawClear(0xFF000000);
    SetAlphaTest(true);
    SetAlphaRef(128);
    DrawSetColour(0xFFFFFF);
    DrawSetAlpha(0.5f);  // 127
    DrawRectangle(0, 0, 9, 9, false);
    DrawSetAlpha(0.6f);  // 153
    DrawRectangle(20, 0, 29, 9, false);
    // The rectangles must be drawn while the alpha test is still on, so the batch is flushed
    // before the switch.
    GR_FlushBatch();
    SetAlphaTest(false);
    GR_FlushBatch();
    auto s = Screen();
    EXPECT_EQ(At(s, 4, 4), 0xFF000000u);
    // The surviving rectangle is blended at alpha 153, so it is only checked to differ from the
    // background.
    EXPECT_NE(At(s, 24, 4), 0xFF000000u);
}

TEST_F(GLDeviceTest, FogFarAwayTurnsEverythingIntoTheFogColour)
{
    DrawClear(0xFF000000);
    // The fog is complete at distance 1, so nothing of the red rectangle may remain.
    SetFog(true, 0x00FF00, 0, 1);  // the 2D eye is 16000 away
    DrawSetColour(0x0000FF);
    DrawRectangle(0, 0, 9, 9, false);
    GR_FlushBatch();
    SetFog(false, 0, 0, 1);
    GR_FlushBatch();
    EXPECT_EQ(At(Screen(), 4, 4), 0xFF00FF00u);
}

TEST_F(GLDeviceTest, DirectionalLightColoursALitTriangle)
{
    DrawClear(0xFF000000);
    // The light travels towards -z and the normals point to +z, so it hits head on and adds its
    // full red. The ambient light adds green 0x20, which gives 0x0020FF.
    DefineDirectionalLight(2, 0x0000FF, 0, 0, -1);
    EnableLight(2, true);
    SetAmbientLight(0x002000);
    SetLighting(true);
    struct V36 {
        float x, y, z, nx, ny, nz;
        uint32_t c;
        float u, v;
    };
    // The stride of 36 must equal the size of V36: six floats, a colour and two floats. The
    // vertices are filled in place before the flush.
    auto* v = static_cast<V36*>(GR_AllocVerts(4, nullptr, 36, 3));
    v[0] = V36{0, 0, 0, 0, 0, 1, 0xFFFFFFFF, 0, 0};
    v[1] = V36{40, 0, 0, 0, 0, 1, 0xFFFFFFFF, 0, 0};
    v[2] = V36{0, 40, 0, 0, 0, 1, 0xFFFFFFFF, 0, 0};
    GR_FlushBatch();
    SetLighting(false);
    GR_FlushBatch();
    EXPECT_TRUE(Near(At(Screen(), 5, 5), 0xFF0020FF, 1)) << std::hex << At(Screen(), 5, 5);
}

TEST_F(GLDeviceTest, PointLightsLightOnlyWithinTheirRange)
{
    DrawClear(0xFF000000);
    // Above the near square's centre, 10 units out of the plane, range 13:
    // every corner of it is sqrt(150) = 12.25 away.
    DefinePointLight(0, 0x00FF00, 5, 5, 10, 13);
    EnableLight(0, true);
    SetLighting(true);
    auto square = [](float x) {
        auto* v = static_cast<GRVertex36*>(GR_AllocVerts(4, nullptr, 36, 6));
        const float xs[6] = {x, x + 10, x + 10, x + 10, x, x};
        const float ys[6] = {0, 0, 10, 10, 10, 0};
        for (int i = 0; i < 6; ++i) v[i] = GRVertex36{xs[i], ys[i], 0, 0, 0, 1, 0xFFFFFFFF, 0, 0};
    };
    square(0);
    square(40);
    GR_FlushBatch();
    SetLighting(false);
    GR_FlushBatch();
    // The pixel checked is at the square's centre, straight below the light, where lighting per
    // pixel would give full green. The expected 208 holds because light is computed at the corners
    // and interpolated.
    auto s = Screen();
    // Each corner gets 10 / 12.25 of the light: green 208.
    EXPECT_TRUE(Near(At(s, 5, 5), 0xFF00D000, 2)) << std::hex << At(s, 5, 5);
    // The nearest corners of this square are 35 units across from the light, far beyond its range
    // of 13, and there is no ambient light to show it.
    EXPECT_EQ(At(s, 45, 5), 0xFF000000u);
}

TEST_F(GLDeviceTest, CirclePrecisionAndTessellation)
{
    // The precision is rounded down to a multiple of 4 and kept within 4 to 64: 30 becomes 28, 100
    // becomes 64 and -5 becomes 4.
    const int cases[][2] = {{2, 4}, {4, 4}, {30, 28}, {64, 64}, {100, 64}, {-5, 4}};
    for (auto c : cases) {
        SetCirclePrecision(c[0]);
        EXPECT_EQ(GetCirclePrecision(), c[1]) << c[0];
    }
    SetCirclePrecision(16);
    GR_FlushBatch();
    DrawCircle(20, 20, 10, true);
    // Sixteen segments need 17 points in a line strip, the last one closing the ring; filled, they
    // are 16 separate triangles, so 48 vertices.
    EXPECT_EQ(GR_BatchCount(), 17);
    EXPECT_EQ(GR_BatchKind(), 3);
    GR_FlushBatch();
    DrawCircle(20, 20, 10, false);
    EXPECT_EQ(GR_BatchCount(), 48);
    EXPECT_EQ(GR_BatchKind(), 4);
    GR_FlushBatch();
    DrawEllipseColour(10, 10, 30, 20, 0x0000FF, 0x00FF00, false);
    const V16* v = reinterpret_cast<const V16*>(GR_BatchMemory());
    // Each triangle starts at the centre, (10 + 30) / 2 and (10 + 20) / 2, in the first colour;
    // the rim takes the second.
    EXPECT_EQ(v[0].x, 20.0f);
    EXPECT_EQ(v[0].y, 15.0f);
    EXPECT_EQ(v[0].c, 0xFF0000FFu);
    EXPECT_FLOAT_EQ(v[1].x, 30.0f);
    EXPECT_EQ(v[1].c, 0xFF00FF00u);
    GR_ResetBatch();
}

TEST_F(GLDeviceTest, ZeroLengthWideLinesAndArrowsDrawNothing)
{
    GR_FlushBatch();
    DrawLineWidth(5, 5, 5, 5, 3);
    DrawLineWidthColour(5, 5, 5, 5, 3, 0, 0);
    DrawArrow(7, 7, 7, 7, 4);
    // A kind of -1 means the batch is empty. A line without length has no direction to widen
    // across.
    EXPECT_EQ(GR_BatchKind(), -1);
    DrawLineWidth(0, 10, 20, 10, 4);
    EXPECT_EQ(GR_BatchKind(), 6);
    EXPECT_EQ(GR_BatchCount(), 4);
    const V16* v = reinterpret_cast<const V16*>(GR_BatchMemory());
    // Half the width goes to each side of y 10, giving 12 and 8, plus the 0.01 nudge.
    EXPECT_FLOAT_EQ(v[0].y, 12.01f);
    EXPECT_FLOAT_EQ(v[2].y, 8.01f);
    GR_ResetBatch();
}

TEST_F(GLDeviceTest, RoundRectangleRadiusIsLimitedByItsSize)
{
    SetCirclePrecision(8);
    GR_FlushBatch();
    DrawRoundRect(10, 10, 20, 30, 100, 4, false);
    EXPECT_EQ(GR_BatchKind(), 6);
    EXPECT_EQ(GR_BatchCount(), 14);
    const V24* v = Verts24();
    // right 20 is whole, so it is nudged to 20.01; rx' = W = 10.01 puts vertex 1 on the right edge.
    EXPECT_FLOAT_EQ(v[1].x, 20.01f);
    // Vertex 0 is the middle of the fan, (10 + 20.01) / 2, and the last vertex returns to the
    // first rim point to close the shape.
    EXPECT_FLOAT_EQ(v[0].x, 15.005f);
    EXPECT_EQ(v[13].x, v[1].x);
    GR_FlushBatch();
    DrawRoundRect(10, 10, 20, 30, 4, 4, true);
    EXPECT_EQ(GR_BatchKind(), 3);
    EXPECT_EQ(Verts24()[0].x, Verts24()[1].x);
    GR_ResetBatch();
}

TEST_F(GLDeviceTest, HealthBarAmountsAndDirections)
{
    // Clears before each bar, so the returned screens can be compared whole.
    auto bar = [&](float amount, int direction) {
        DrawClear(0xFF000000);
        DrawHealthbar(10, 10, 29, 13, amount, 0x404040, 0x0000FF, 0x00FFFF, 0x00FF00, direction, true, false);
        GR_FlushBatch();
        return Screen();
    };
    auto empty = bar(0, 0);
    EXPECT_EQ(At(empty, 10, 10), 0xFF404040u);
    EXPECT_EQ(At(empty, 29, 13), 0xFF404040u);
    EXPECT_EQ(Cover(empty, 0xFF000000).count, 20 * 4);

    // Amounts above 100 are clamped, so 150 and 100 give identical screens.
    auto full = bar(150, 0);
    EXPECT_EQ(full, bar(100, 0));
    EXPECT_EQ(At(full, 29, 13), 0xFF00FF00u);

    auto half = bar(50, 0);
    // At exactly 50 the fill has the middle colour, 0x00FFFF, with no share of the two end
    // colours.
    EXPECT_EQ(At(half, 10, 10), 0xFF00FFFFu);
    EXPECT_EQ(At(half, 29, 10), 0xFF404040u);
    // An unknown direction behaves like direction 0; direction 1 fills from the right.
    EXPECT_EQ(bar(50, 7), half);
    auto fromRight = bar(50, 1);
    EXPECT_EQ(At(fromRight, 29, 10), 0xFF00FFFFu);
    EXPECT_EQ(At(fromRight, 10, 10), 0xFF404040u);
}

TEST_F(GLDeviceTest, ButtonTrianglesAndFace)
{
    DrawClear(0xFF000000);
    DrawSetColour(0x0000FF);
    DrawButton(10, 10, 30, 30, true);
    GR_FlushBatch();
    auto s = Screen();
    // The raised button is white along its top-left edges and grey along the bottom-right ones,
    // with the draw colour on its face.
    EXPECT_EQ(At(s, 11, 11), 0xFFFFFFFFu);
    EXPECT_EQ(At(s, 29, 29), 0xFF808080u);
    EXPECT_EQ(At(s, 20, 20), 0xFF0000FFu);
}

TEST_F(GLDeviceTest, PrimitiveListLimitsAndCounts)
{
    PrimitiveBegin(4, -1);
    for (int i = 0; i < 1005; ++i) PrimitiveVertex(0, 0);
    // The list stops growing at 1001 vertices; the other four are dropped.
    EXPECT_EQ(PrimitiveVertexCount(), 1001);

    GR_FlushBatch();
    PrimitiveBegin(4, -1);
    PrimitiveVertex(0, 0);
    PrimitiveVertex(10, 0);
    // Two vertices do not make a triangle, so the end adds nothing to the batch.
    PrimitiveEnd();
    EXPECT_EQ(GR_BatchKind(), -1);

    DrawClear(0xFF000000);
    DrawSetColour(0x00FF00);
    PrimitiveBegin(5, -1);
    PrimitiveVertex(0, 0);
    PrimitiveVertexColour(10, 0, 0x0000FF, 1.0f);
    PrimitiveVertex(0, 10);
    PrimitiveVertexTextureColour(10, 10, 0.5f, 0.5f, 0x0000FF, 1.0f);
    PrimitiveEnd();
    EXPECT_EQ(GR_BatchCount(), 4);
    const V24* v = Verts24();
    EXPECT_EQ(v[1].c, 0xFF0000FFu);
    EXPECT_EQ(v[3].u, 0.5f);
    GR_FlushBatch();
    // The strip's coordinates are not nudged, so 0 to 10 covers 10 pixels each way, not the 11 of
    // DrawRectangle.
    EXPECT_EQ(Cover(Screen(), 0xFF000000).count, 100);
}

// draw_primitive_end closes the list: a second end, or vertices given after
// it without a new begin, draw nothing (not the last shape once more).
TEST_F(GLDeviceTest, PrimitiveEndClosesTheList)
{
    PrimitiveBegin(4, -1);
    PrimitiveVertex(0, 0);
    PrimitiveVertex(10, 0);
    PrimitiveVertex(0, 10);
    PrimitiveEnd();
    EXPECT_EQ(GR_BatchCount(), 3);
    GR_FlushBatch();
    PrimitiveEnd();
    EXPECT_EQ(GR_BatchKind(), -1);
    PrimitiveVertex(20, 20);
    PrimitiveVertex(30, 20);
    PrimitiveVertex(20, 30);
    PrimitiveEnd();
    EXPECT_EQ(GR_BatchKind(), -1);
    PrimitiveBegin(4, -1);
    // Vertices given while the list was closed must not show up in the next one.
    EXPECT_EQ(PrimitiveVertexCount(), 0);
}

TEST_F(GLDeviceTest, TheProbeKeepsTheVersionPairOfADesktopContext)
{
    // The capture must exist before the probe runs, since the log is what gets checked.
    DeviceConsoleCapture capture;
    GR_OpenGL_Probe();
    const GRDeviceCaps& caps = GR_GetDeviceCaps();
    EXPECT_EQ(caps.versionMajor, 1);
    EXPECT_EQ(caps.versionMinor, 0);
    EXPECT_EQ(caps.maxMipBias, 4.0f);
    EXPECT_GT(caps.maxTextureSize, 0);
    ASSERT_NE(caps.glslVersion, nullptr);
    std::string log = capture.Text();
    // Finding the text at position 0 means that the log starts with it.
    EXPECT_EQ(log.rfind("OpenGL: version string ", 0), 0u);
    EXPECT_NE(log.find("OpenGL GLSL: version string "), std::string::npos);
    EXPECT_EQ(log.find("OpenGL: VBOs supported\n"), std::string::npos);
    EXPECT_EQ(log.find("Non-power-of-two textures supported\n"), std::string::npos);
    EXPECT_NE(log.find("Extensions:\n"), std::string::npos);
    EXPECT_TRUE(GR_ShadersSupported());
}

TEST_F(GLDeviceTest, SceneHooksOpenOnceAndEndTheBatch)
{
    int frame = GR_FrameCounter();
    GR_BeginScene();  // already open from SetUp
    EXPECT_EQ(GR_FrameCounter(), frame);
    // Leaves three vertices pending, so that ending the frame has a batch to finish.
    GR_AllocVerts(4, nullptr, 16, 3);
    EXPECT_TRUE(End_Frame(true));
    EXPECT_FALSE(GR_SceneOpen());
    EXPECT_TRUE(GR_PresentRequested());
    EXPECT_EQ(GR_BatchKind(), -1);
    EXPECT_TRUE(Start_Frame());
    // The counter moves once for each scene really opened, and opening one also clears the present
    // request.
    EXPECT_EQ(GR_FrameCounter(), frame + 1);
    EXPECT_FALSE(GR_PresentRequested());
}

TEST_F(GLDeviceTest, DisplayAnswersAreFixed)
{
    EXPECT_EQ(DisplayGetWidth(), 1024);
    EXPECT_EQ(DisplayGetHeight(), 768);
    EXPECT_EQ(DisplayGetFrequency(), 60);
    EXPECT_EQ(DisplayGetColourDepth(), 32);
    EXPECT_TRUE(DisplayTestAll());
    EXPECT_TRUE(DisplaySetMode());
    EXPECT_TRUE(DisplaySetVsync(true));
    EXPECT_TRUE(DisplayGetVsync());
    DisplaySetVsync(false);
    // These setters report success but change nothing: the size and frequency read the same
    // afterwards. Vsync, above, is remembered.
    EXPECT_TRUE(DisplaySetRequestedSize(800, 600));
    EXPECT_TRUE(DisplaySetFrequency(75));
    EXPECT_TRUE(DisplaySetColourDepth(16));
    DisplayMouseSet(5, 5);
    EXPECT_EQ(DisplayMouseGetX(), 0);
    EXPECT_EQ(DisplayMouseGetY(), 0);
    EXPECT_EQ(DisplayGetWidth(), 1024);
    EXPECT_EQ(DisplayGetFrequency(), 60);
}
