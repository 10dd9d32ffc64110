/*
 * Checks the GPUState record, which holds 36 render states and 10 sampler states for each of 8
 * stages, and how it drives OpenGL. Setters change the record and mark a state dirty while it
 * differs from the applied copy; GR_FlushBatch sends what is dirty. Push and pop save and restore
 * the whole set on a stack of 32 entries. The GPUStateRecord tests work with no device, while the
 * GPUStateDevice tests compare with what OpenGL reports or draws. The engine's setters share the
 * process-wide g_GPUState, so tests return it to its defaults.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "gl_test_fixture.h"
#include "graphics/gl/gl_api.h"

namespace {

// Returns one static record, put back to its defaults by each call, so a test must not hold two at
// once. The defaults mark every state dirty; clearing the marks lets a test see just its own
// changes.
GPUState& Fresh()
{
    static GPUState s;
    GPUStateDefaults(&s);
    // Start from a clean slate: nothing pending.
    s.renderDirty = 0;
    std::memset(s.samplerDirty, 0, sizeof s.samplerDirty);
    return s;
}

}  // namespace

TEST(GPUStateRecord, DefaultsFillBothSetsAndMarkEverythingDirty)
{
    GPUState s;
    GPUStateDefaults(&s);
    // One bit a state: bits 0 to 35 are set and the higher ones are clear.
    EXPECT_EQ(s.renderDirty, (uint64_t{1} << 36) - 1);
    for (bool d : s.samplerDirty) EXPECT_TRUE(d);
    EXPECT_EQ(s.depth, 0);
    // Spot checks of the defaults. State 18 holds a float, so 1.0f appears as its bit pattern
    // 0x3F800000. The applied copy must start with the same values.
    const struct {
        int id;
        uint32_t value;
    } renderCases[] = {{2, 3}, {3, 2}, {4, 1}, {6, 5}, {7, 6}, {9, 4}, {11, 5}, {12, 1}, {16, 1}, {18, 0x3F800000},
                       {23, 3}, {24, 15}, {26, 1}, {29, 8}, {31, 0xFFFFFFFF}, {32, 0xFFFFFFFF}, {34, 5}, {35, 6}};
    for (auto c : renderCases) {
        EXPECT_EQ(s.render[c.id], c.value) << "render state " << c.id;
        EXPECT_EQ(s.appliedRender[c.id], c.value) << "render state " << c.id;
    }
    float maxMip;
    // This sampler state is a float kept as raw bits, so the word is copied into a float before
    // comparing.
    uint32_t bits = GPUGetSamplerState(&s, 3, 6);
    std::memcpy(&maxMip, &bits, sizeof maxMip);
    EXPECT_EQ(maxMip, 16.0f);
    EXPECT_EQ(GPUGetSamplerState(&s, 7, 8), 16u);
    EXPECT_EQ(GPUGetSamplerState(&s, 0, 9), 2u);
}

TEST(GPUStateRecord, ChangingAStateAndBackLeavesNothingDirty)
{
    GPUState& s = Fresh();
    // State 12 is 1 by default. A write is compared with the applied value, so 0 sets bit 12 and
    // going back to 1 clears it again.
    GPUSetState(&s, 12, 0);
    EXPECT_EQ(s.renderDirty, uint64_t{1} << 12);
    EXPECT_TRUE(GPUStateIsDirty(&s));
    GPUSetState(&s, 12, 1);
    EXPECT_EQ(s.renderDirty, 0u);
    EXPECT_FALSE(GPUStateIsDirty(&s));

    GPUSetSamplerState(&s, 7, 1, 0);
    // The sampler states lie in one array, 10 to a stage: stage 7, state 1 is 7 * 10 + 1 = 71.
    EXPECT_TRUE(s.samplerDirty[71]);
    int dirty = 0;
    for (bool d : s.samplerDirty) dirty += d ? 1 : 0;
    EXPECT_EQ(dirty, 1);
    GPUSetSamplerState(&s, 7, 1, 1);
    EXPECT_FALSE(GPUStateIsDirty(&s));
}

TEST(GPUStateRecord, OutOfRangeIdsAreIgnoredAndReadAsZero)
{
    GPUState& s = Fresh();
    // 36, 8 and 10 are the first values past each range. Without the check a stage of 8 or a state
    // of 10 would land on another state's place or beyond the array.
    GPUSetState(&s, 36, 9);
    GPUSetState(&s, -1, 9);
    GPUSetSamplerState(&s, 8, 0, 9);
    GPUSetSamplerState(&s, 0, 10, 9);
    EXPECT_FALSE(GPUStateIsDirty(&s));
    EXPECT_EQ(GPUGetState(&s, 36), 0u);
    EXPECT_EQ(GPUGetSamplerState(&s, 8, 0), 0u);
    EXPECT_EQ(GPUGetSamplerState(&s, 0, 10), 0u);
}

TEST(GPUStateRecord, ThirtyTwoPushesFitAndTheNextIsRefused)
{
    GPUState& s = Fresh();
    DeviceConsoleCapture capture;
    for (uint32_t i = 0; i < 32; ++i) {
        // Each level gets its own number in state 30, so every stack entry can be recognised
        // later.
        GPUSetState(&s, 30, i);
        GPUPushState(&s);
    }
    EXPECT_EQ(s.depth, 32);
    EXPECT_EQ(capture.Text(), "");
    // 99 would show up in an entry if the 33rd push wrote one. The push is refused with a message
    // and the 32 saved entries stay as they were.
    GPUSetState(&s, 30, 99);
    GPUPushState(&s);
    EXPECT_EQ(s.depth, 32);
    EXPECT_EQ(capture.Text(), "GPU state stack has run out of space\n");
    for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(s.stack[i].render[30], i);
    // Pops restore in reverse order.
    GPUPopState(&s);
    EXPECT_EQ(GPUGetState(&s, 30), 31u);
    GPUPopState(&s);
    EXPECT_EQ(GPUGetState(&s, 30), 30u);
}

TEST(GPUStateRecord, PopOnAnEmptyStackRestoresTheBottomEntry)
{
    GPUState& s = Fresh();
    GPUSetState(&s, 6, 2);
    GPUSetSamplerState(&s, 2, 3, 1);
    // The pop brings the depth back to 0 but leaves the saved values in the bottom entry, and it
    // is those that the second pop finds.
    GPUPushState(&s);
    GPUPopState(&s);
    GPUSetState(&s, 6, 9);
    GPUSetSamplerState(&s, 2, 3, 0);
    DeviceConsoleCapture capture;
    // At depth 0 the pop reports the problem, restores the bottom entry again and keeps the depth
    // at 0, not -1.
    GPUPopState(&s);
    EXPECT_EQ(capture.Text(), "Attempting to drop below bottom of GPU state stack\n");
    EXPECT_EQ(s.depth, 0);
    EXPECT_EQ(GPUGetState(&s, 6), 2u);
    EXPECT_EQ(GPUGetSamplerState(&s, 2, 3), 1u);
}

// A record that was never pushed (its stack memory zeroed, as a new
// process has it) pops back to the defaults, never to zeros.
TEST(GPUStateRecord, PopBeforeAnyPushRestoresTheDefaults)
{
    static GPUState defaults;
    GPUStateDefaults(&defaults);
    static GPUState s;
    // Zeroing gives the stack known contents, so any saved value that the defaults do not fill in
    // would pop as 0.
    std::memset(&s, 0, sizeof s);
    GPUStateDefaults(&s);
    GPUSetState(&s, 12, 0);   // blending off
    GPUSetState(&s, 24, 1);   // colour mask red only
    GPUSetSamplerState(&s, 0, 0, 0);
    DeviceConsoleCapture capture;
    GPUPopState(&s);
    EXPECT_EQ(capture.Text(), "Attempting to drop below bottom of GPU state stack\n");
    for (int i = 0; i < GPU_RENDER_STATES; ++i) EXPECT_EQ(GPUGetState(&s, i), defaults.render[i]) << "state " << i;
    for (int i = 0; i < GPU_SAMPLER_STATES; ++i)
        EXPECT_EQ(s.sampler[i], defaults.sampler[i]) << "sampler state " << i;
    // Both defaults are spelled out as numbers, because zeros here would mean no blending and no
    // colour written.
    EXPECT_EQ(GPUGetState(&s, 12), 1u);
    EXPECT_EQ(GPUGetState(&s, 24), 15u);
}

TEST(GPUStateRecord, PopMarksOnlyRealChangesDirty)
{
    GPUState& s = Fresh();
    GPUPushState(&s);
    // The change is never flushed, so the popped value equals the applied one and there is nothing
    // to send.
    GPUSetState(&s, 4, 0);
    GPUPopState(&s);
    EXPECT_FALSE(GPUStateIsDirty(&s));
}

TEST(GPUStateRecord, WritesRenderStatesOneToThirtyFiveLittleEndian)
{
    GPUState& s = Fresh();
    GPUSetState(&s, 1, 0x11223344);
    GPUSetState(&s, 35, 7);
    // 35 states of 4 bytes make 140. State 0 is left out, so state n starts at 4 * (n - 1): state
    // 35 at byte 136 and state 24 at 92. The low byte comes first, which is why 0x11223344 begins
    // with 0x44.
    uint8_t out[140];
    EXPECT_EQ(GPUWriteStateWords(&s, out), 35);
    EXPECT_EQ(out[0], 0x44);
    EXPECT_EQ(out[3], 0x11);
    EXPECT_EQ(out[136], 7);
    EXPECT_EQ(out[4 * (24 - 1)], 15);
}

TEST(GPUStateRecord, CompareBlendAndStencilTables)
{
    // The array is indexed by the state's value. Values 1 to 8 have an entry of their own; 0 and 9
    // fall back to GL_ALWAYS.
    const uint32_t compares[] = {GL_ALWAYS, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL,
                                 GL_GEQUAL, GL_ALWAYS, GL_ALWAYS};
    for (uint32_t v = 0; v < 10; ++v) EXPECT_EQ(GR_CompareFunc(v), compares[v]) << v;
    EXPECT_EQ(GR_BlendFactor(1), static_cast<uint32_t>(GL_ZERO));
    EXPECT_EQ(GR_BlendFactor(11), static_cast<uint32_t>(GL_SRC_ALPHA_SATURATE));
    // Factors just outside 1 to 11 fall back to GL_ZERO.
    EXPECT_EQ(GR_BlendFactor(12), static_cast<uint32_t>(GL_ZERO));
    EXPECT_EQ(GR_BlendFactor(0), static_cast<uint32_t>(GL_ZERO));
    // Values 4 and 7 both give GL_INCR, 5 and 8 both GL_DECR, and values outside 1 to 8 keep the
    // stencil.
    const uint32_t ops[] = {GL_KEEP, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR, GL_DECR, GL_KEEP};
    for (uint32_t v = 0; v < 10; ++v) EXPECT_EQ(GR_StencilOp(v), ops[v]) << v;
}

TEST(GPUStateRecord, EngineSettersWriteTheirStates)
{
    GPUStateDefaults(&g_GPUState);
    // States 6 and 7 are the source and destination factors for colour, 34 and 35 the same pair
    // for alpha. One call sets all four.
    SetBlendMode(3);
    EXPECT_EQ(GPUGetState(&g_GPUState, 6), 1u);
    EXPECT_EQ(GPUGetState(&g_GPUState, 7), 4u);
    EXPECT_EQ(GPUGetState(&g_GPUState, 34), 1u);
    EXPECT_EQ(GPUGetState(&g_GPUState, 35), 4u);
    SetBlendMode(1);
    EXPECT_EQ(GPUGetState(&g_GPUState, 7), 2u);
    // An unknown mode gives the factors of the normal mode, 5 and 6.
    SetBlendMode(42);
    EXPECT_EQ(GPUGetState(&g_GPUState, 6), 5u);
    EXPECT_EQ(GPUGetState(&g_GPUState, 7), 6u);

    SetColourWriteMask(true, false, true, false);
    // One bit a channel: red 1 and blue 4 make 5.
    EXPECT_EQ(GPUGetState(&g_GPUState, 24), 5u);
    SetCulling(true);
    EXPECT_EQ(GPUGetState(&g_GPUState, 8), 2u);
    SetShading(false);
    EXPECT_EQ(GPUGetState(&g_GPUState, 3), 1u);

    SetFog(true, 0x00FF00, 10, 200);
    EXPECT_EQ(GPUGetState(&g_GPUState, 13), 1u);
    EXPECT_EQ(GPUGetState(&g_GPUState, 16), 3u);
    // The fog colour is stored with a full alpha byte in front: 0x00FF00 becomes 0xFF00FF00.
    EXPECT_EQ(GPUGetState(&g_GPUState, 15), 0xFF00FF00u);
    float start, end;
    uint32_t b17 = GPUGetState(&g_GPUState, 17), b18 = GPUGetState(&g_GPUState, 18);
    std::memcpy(&start, &b17, 4);
    std::memcpy(&end, &b18, 4);
    EXPECT_EQ(start, 10.0f);
    EXPECT_EQ(end, 200.0f);
    // Switching fog off clears just the enable state; the colour passed along is ignored and the
    // old one stays.
    SetFog(false, 0x0000FF, 1, 2);
    EXPECT_EQ(GPUGetState(&g_GPUState, 13), 0u);
    EXPECT_EQ(GPUGetState(&g_GPUState, 15), 0xFF00FF00u);

    // Depth testing needs 3D mode as well as the request.
    SetDepthTest(true);
    EXPECT_TRUE(GetDepthTestRequest());
    EXPECT_EQ(GPUGetState(&g_GPUState, 1), 0u);

    SetTextureInterpolation(false);
    for (int stage = 0; stage < 8; ++stage) {
        EXPECT_EQ(GPUGetSamplerState(&g_GPUState, stage, 0), 0u);
        EXPECT_EQ(GPUGetSamplerState(&g_GPUState, stage, 1), 0u);
    }
    // A single stage can differ from the rest: the question without a stage still answers false.
    SetTextureInterpolationStage(3, true);
    EXPECT_TRUE(GetTextureInterpolationStage(3));
    EXPECT_FALSE(GetTextureInterpolation());
    SetTextureRepeat(false);
    SetTextureRepeatStage(2, true);
    // The stored value is the reverse of the request: 0 repeats the texture and 1 does not.
    EXPECT_EQ(GPUGetSamplerState(&g_GPUState, 2, 2), 0u);
    EXPECT_EQ(GPUGetSamplerState(&g_GPUState, 1, 2), 1u);
    EXPECT_TRUE(GetTextureRepeatStage(2));
    EXPECT_FALSE(GetTextureRepeat());
    // Outside 0..7: interpolation reads 1, repeat 0.
    EXPECT_TRUE(GetTextureInterpolationStage(8));
    EXPECT_FALSE(GetTextureRepeatStage(-1));
    // Stage 8 does not exist; the call must simply do nothing.
    SetTextureInterpolationStage(8, false);
    GPUStateDefaults(&g_GPUState);
}

TEST(GPUStateRecord, AlphaTestNeedsAnOpenDevice)
{
    ASSERT_FALSE(GR_DeviceReady());
    GPUStateDefaults(&g_GPUState);
    // The request is dropped while no device is open, but the reference value below is stored all
    // the same.
    SetAlphaTest(true);
    EXPECT_FALSE(GetAlphaTest());
    SetAlphaRef(40);
    EXPECT_EQ(GetAlphaRef(), 40);
    GPUStateDefaults(&g_GPUState);
}

using GPUStateDevice = GLDeviceTest;

TEST_F(GPUStateDevice, BlendingOffAndOnAgainNeitherSplitsTheBatchNorReachesOpenGL)
{
    // Empties the batch and applies what is pending, so that the count and the OpenGL state below
    // depend on this test alone.
    GR_FlushBatch();
    GR_AllocVerts(4, nullptr, 16, 6);
    glDisable(GL_BLEND);  // stands for what OpenGL last received being changed behind our back
    SetBlendMode(0);
    // Off and on again ends at the applied value, so nothing is dirty when the next vertices are
    // allocated and no flush is forced.
    GPUSetState(&g_GPUState, 12, 0);
    GPUSetState(&g_GPUState, 12, 1);
    GR_AllocVerts(4, nullptr, 16, 6);
    // Four vertices take up 6 in the batch, two triangles, so 12 means that both allocations are
    // still together.
    EXPECT_EQ(GR_BatchCount(), 12);
    GR_FlushBatch();
    // Still off, as the flush had no blend state to send. It is then switched on by hand so that
    // OpenGL matches the record again.
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    glEnable(GL_BLEND);
}

TEST_F(GPUStateDevice, BlendModeSubtractReachesOpenGL)
{
    SetBlendMode(3);
    GR_FlushBatch();
    GLint src = 0, dst = 0, srcA = 0, dstA = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &src);
    glGetIntegerv(GL_BLEND_DST_RGB, &dst);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &srcA);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &dstA);
    // Factor 1 became GL_ZERO and factor 4 GL_ONE_MINUS_SRC_COLOR, for colour and alpha alike.
    EXPECT_EQ(src, GL_ZERO);
    EXPECT_EQ(dst, GL_ONE_MINUS_SRC_COLOR);
    EXPECT_EQ(srcA, GL_ZERO);
    EXPECT_EQ(dstA, GL_ONE_MINUS_SRC_COLOR);
}

namespace {
std::vector<int> g_samplerCalls;
void RecordSampler(int stage, int id, uint32_t value)
{
    // Packs a call into one number that can be read by eye: stage 7, state 1, value 2 gives 7012.
    g_samplerCalls.push_back(stage * 1000 + id * 10 + static_cast<int>(value));
}
}  // namespace

TEST_F(GPUStateDevice, AStageSevenFilterChangeSendsOnlyThatSamplerState)
{
    // Flushes first, so that sampler states still pending from the device's start are not recorded
    // as this test's calls.
    GR_FlushBatch();
    g_samplerCalls.clear();
    GR_Seams().samplerStateChanged = RecordSampler;
    GPUSetSamplerState(&g_GPUState, 7, 1, 2);
    GR_FlushBatch();
    EXPECT_EQ(g_samplerCalls, std::vector<int>{7012});
}

TEST_F(GPUStateDevice, CullModeFrontFaceFollowsTheTarget)
{
    const struct {
        uint32_t mode;
        float flip;
        GLint front;
    } cases[] = {{1, 1.0f, GL_CCW}, {1, -1.0f, GL_CW}, {2, 1.0f, GL_CW}, {2, -1.0f, GL_CCW}};
    for (auto c : cases) {
        GR_SetRenderTargetFlip(c.flip);
        // Going through 0 makes the mode dirty again. Two cases in a row use the same mode with
        // another flip, and without this step the second would send nothing.
        GPUSetState(&g_GPUState, 8, 0);
        GR_FlushBatch();
        GPUSetState(&g_GPUState, 8, c.mode);
        GR_FlushBatch();
        GLint front = 0;
        glGetIntegerv(GL_FRONT_FACE, &front);
        EXPECT_EQ(front, c.front) << "mode " << c.mode << " flip " << c.flip;
        EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    }
    // A projection change re-sends the cull mode (2) with the new flip.
    GR_SetRenderTargetFlip(1.0f);
    float p[16];
    GetMatrix(MATRIX_PROJECTION, p);
    // The matrix is unchanged; setting it is what matters. The last case left mode 2 with flip -1
    // and GL_CCW, so GL_CW shows that the mode was sent again.
    SetMatrix(MATRIX_PROJECTION, p);
    GLint front = 0;
    glGetIntegerv(GL_FRONT_FACE, &front);
    EXPECT_EQ(front, GL_CW);
    GPUSetState(&g_GPUState, 8, 0);
    GR_FlushBatch();
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
}

TEST_F(GPUStateDevice, StencilStatesResendTheirWholeCall)
{
    GPUSetState(&g_GPUState, 26, 3);
    GR_FlushBatch();
    // OpenGL takes the three stencil operations in one call, so changing state 28 must send state
    // 26 again with its earlier value of 3. The function and the reference share a call in the
    // same way.
    GPUSetState(&g_GPUState, 28, 6);
    GPUSetState(&g_GPUState, 29, 3);
    GPUSetState(&g_GPUState, 30, 7);
    GR_FlushBatch();
    GLint fail = 0, depthFail = 0, pass = 0, func = 0, ref = 0;
    glGetIntegerv(GL_STENCIL_FAIL, &fail);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_FAIL, &depthFail);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &pass);
    glGetIntegerv(GL_STENCIL_FUNC, &func);
    glGetIntegerv(GL_STENCIL_REF, &ref);
    EXPECT_EQ(fail, GL_REPLACE);
    EXPECT_EQ(depthFail, GL_KEEP);
    EXPECT_EQ(pass, GL_INVERT);
    EXPECT_EQ(func, GL_EQUAL);
    EXPECT_EQ(ref, 7);
}

TEST_F(GPUStateDevice, ForceApplyResendsEveryRenderState)
{
    GR_FlushBatch();
    // Changed behind the record's back: nothing is dirty, so the next flush sends nothing and
    // blending stays off. Forcing sends the states whether dirty or not.
    glDisable(GL_BLEND);
    glDepthMask(GL_FALSE);
    GR_FlushBatch();
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    GPUForceApplyState(&g_GPUState);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    GLboolean mask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_TRUE(mask);
}

TEST_F(GPUStateDevice, AStateChangeBetweenTwoQuadsDrawsTheFirstWithTheOldState)
{
    DrawClear(0xFF000000);
    DrawSetColour(0x0000FF);
    DrawRectangle(2, 2, 9, 9, false);
    // The first quad is still waiting in the batch. It has to be drawn before the mask applies, or
    // it would vanish like the second one.
    SetColourWriteMask(false, false, false, false);
    DrawRectangle(20, 20, 29, 29, false);
    GR_FlushBatch();
    SetColourWriteMask(true, true, true, true);
    GR_FlushBatch();
    auto s = Screen();
    EXPECT_EQ(At(s, 5, 5), 0xFF0000FFu);
    EXPECT_EQ(At(s, 25, 25), 0xFF000000u);
}

TEST_F(GPUStateDevice, PushAndPopRestoreWhatIsDrawn)
{
    DrawClear(0xFF000000);
    DrawSetColour(0x00FF00);
    GPUPushState(&g_GPUState);
    SetColourWriteMask(false, true, false, true);
    SetBlendMode(1);
    GPUPopState(&g_GPUState);
    DrawRectangle(0, 0, 9, 9, false);
    GR_FlushBatch();
    auto s = Screen();
    // Green on black looks the same under the popped mask and blend mode, so the two states are
    // checked as numbers as well.
    EXPECT_EQ(At(s, 4, 4), 0xFF00FF00u);
    EXPECT_EQ(GPUGetState(&g_GPUState, 24), 15u);
    EXPECT_EQ(GPUGetState(&g_GPUState, 7), 6u);
}

// Each blend mode over a known background, read back from the screen:
// normal s*a + d*(1-a), add s*a + d, max s*a + d*(1-s), subtract d*(1-s).
TEST_F(GPUStateDevice, BlendModesMixWhatIsDrawnWithTheBackground)
{
    // Channels are in the order red, green, blue, which is from the low byte up in both colours.
    const int src[3] = {0xC0, 0x80, 0x20};   // engine colour 0x2080C0
    const int dst[3] = {0x80, 0x60, 0x40};   // background 0xFF406080
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(mode);
        SetBlendMode(0);
        DrawClear(0xFF406080u);
        SetBlendMode(mode);
        DrawSetColour(0x2080C0);
        DrawSetAlpha(0.5f);
        DrawRectangle(2, 2, 9, 9, false);
        GR_FlushBatch();
        uint32_t got = At(Screen(), 5, 5);
        for (int c = 0; c < 3; ++c) {
            double s = src[c], d = dst[c], a = 0.5;
            // For red, with s = 192, d = 128 and a = 0.5: normal 96 + 64 = 160, add 96 + 128 =
            // 224, max 96 + 31.6 = 127.6, subtract 31.6. The tolerance of 2 leaves room for
            // rounding to bytes.
            const double expected[4] = {s * a + d * (1 - a), std::min(255.0, s * a + d), s * a + d * (1 - s / 255),
                                        d * (1 - s / 255)};
            int channel = static_cast<int>((got >> (8 * c)) & 0xFF);
            EXPECT_NEAR(channel, expected[mode], 2.0) << "channel " << c << " of " << std::hex << got;
        }
        // Outside the rectangle the background is untouched.
        EXPECT_EQ(At(Screen(), 20, 20), 0xFF406080u);
    }
    DrawSetAlpha(1.0f);
    SetBlendMode(0);
}
