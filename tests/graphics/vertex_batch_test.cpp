/*
 * Tests the vertex batch behind GR_AllocVerts on a GL device, checking it through counters, the
 * batch memory and screen pixels. A test reserves vertices under a kind, a texture and a format,
 * fills the memory it gets back and calls GR_FlushBatch to draw what has piled up. The batch is
 * state shared by all these calls, so many tests flush first and compare GR_DrawCallCount with a
 * value taken beforehand. The later tests draw rectangles as quads, as loose triangles or in bulk,
 * and check that the pixels come out the same.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "gl_test_fixture.h"
#include "graphics/gl/gl_api.h"

namespace {

struct V16 {
    float x, y, z;
    uint32_t c;
};

// Two distinct made-up addresses. No GLTexture lies behind them, so they can act as batch keys but
// must not be dereferenced.
GLTexture* const kTexA = reinterpret_cast<GLTexture*>(0x1000);
GLTexture* const kTexB = reinterpret_cast<GLTexture*>(0x2000);

// Reserves one group of six zeroed 24-byte vertices. They all fall on one point, so its users look
// at counts and draw calls, not at pixels.
void Quad24(GLTexture* tex)
{
    auto* v = static_cast<uint8_t*>(GR_AllocVerts(4, tex, 24, 6));
    std::memset(v, 0, 6 * 24);
}

// Writes a strip whose vertices carry their own number in x.
void Strip(int n, float first)
{
    auto* v = static_cast<V16*>(GR_AllocVerts(5, nullptr, 16, n));
    for (int i = 0; i < n; ++i) v[i] = V16{first + static_cast<float>(i), 0, 0, 0};
}

// Also used after a flush, which works as long as flushing leaves the bytes in place.
float XAt(int i) { return reinterpret_cast<const V16*>(GR_BatchMemory())[i].x; }

}  // namespace

using VertexBatch = GLDeviceTest;

TEST_F(VertexBatch, QuadsOfOneTextureShareADraw)
{
    GR_FlushBatch();
    uint64_t before = GR_DrawCallCount();
    Quad24(kTexA);
    Quad24(kTexA);
    EXPECT_EQ(GR_BatchCount(), 12);
    GR_FlushBatch();
    EXPECT_EQ(GR_DrawCallCount() - before, 1u);

    // A change of texture ends the batch, and going back to kTexA does not reopen the earlier one:
    // A, B, A makes three draws.
    before = GR_DrawCallCount();
    Quad24(kTexA);
    Quad24(kTexB);
    Quad24(kTexA);
    GR_FlushBatch();
    EXPECT_EQ(GR_DrawCallCount() - before, 3u);
}

TEST_F(VertexBatch, TriangleStripsAreJoinedByDegenerateTriangles)
{
    GR_FlushBatch();
    Strip(4, 100);
    Strip(4, 200);
    // 4 + 2 + 4 = 10. The join repeats the last vertex of the first strip and the first of the
    // second, 103 and 200, which gives triangles without area.
    EXPECT_EQ(GR_BatchCount(), 10);
    GR_FlushBatch();
    const float even[10] = {100, 101, 102, 103, 103, 200, 200, 201, 202, 203};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(XAt(i), even[i]) << i;

    Strip(5, 100);
    Strip(3, 200);
    // After an odd number of vertices the join takes three, 5 + 3 + 3 = 11, so that the second
    // strip starts at an even index, here 8, and keeps its winding.
    EXPECT_EQ(GR_BatchCount(), 11);
    GR_FlushBatch();
    const float odd[11] = {100, 101, 102, 103, 104, 104, 200, 200, 200, 201, 202};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(XAt(i), odd[i]) << i;
}

// The second half of a join copies the new strip's first vertex, which the caller writes only
// after GR_AllocVerts has returned. It therefore has to be filled in later, by the next
// reservation or by the flush.
TEST_F(VertexBatch, AJoinIsCompletedBeforeTheNextStripIsReserved)
{
    GR_FlushBatch();
    Strip(4, 100);
    Strip(4, 200);
    Strip(4, 300);
    EXPECT_EQ(GR_BatchCount(), 16);
    // The first join is already in place before any flush.
    EXPECT_EQ(XAt(4), 103.0f);
    EXPECT_EQ(XAt(5), 200.0f);
    GR_FlushBatch();
    // No reservation followed the third strip, so its join is read after the flush.
    EXPECT_EQ(XAt(10), 203.0f);
    EXPECT_EQ(XAt(11), 300.0f);
}

TEST_F(VertexBatch, LineStripsAndFansAreNeverMerged)
{
    for (int kind : {3, 6}) {
        GR_FlushBatch();
        uint64_t before = GR_DrawCallCount();
        // Joining vertices would draw a visible line between two line strips, and the triangles of
        // a fan all hang on its first vertex. So the second reservation flushes the first, and the
        // count is 3, not 6.
        GR_AllocVerts(kind, nullptr, 16, 3);
        GR_AllocVerts(kind, nullptr, 16, 3);
        EXPECT_EQ(GR_BatchCount(), 3);
        GR_FlushBatch();
        EXPECT_EQ(GR_DrawCallCount() - before, 2u) << "kind " << kind;
    }
}

TEST_F(VertexBatch, TheVertexLimitFlushesAbove16381)
{
    GR_FlushBatch();
    GR_AllocVerts(4, nullptr, 16, 16000);
    GR_AllocVerts(4, nullptr, 16, 381);
    // 16000 + 381 = 16381 still fits. Below, 16000 + 382 = 16382 does not, so the 16000 are
    // flushed and the count starts again at 382.
    EXPECT_EQ(GR_BatchCount(), 16381);
    GR_FlushBatch();
    GR_AllocVerts(4, nullptr, 16, 16000);
    GR_AllocVerts(4, nullptr, 16, 382);
    EXPECT_EQ(GR_BatchCount(), 382);
    GR_ResetBatch();
}

TEST_F(VertexBatch, ZeroVerticesWithANewKeyFlushAndTakeTheKey)
{
    GR_FlushBatch();
    uint64_t before = GR_DrawCallCount();
    GR_AllocVerts(4, kTexA, 24, 6);
    // Asks for no room, yet still closes the batch of six and leaves its own kind, texture and
    // format as the current ones.
    GR_AllocVerts(2, kTexB, 16, 0);
    EXPECT_EQ(GR_DrawCallCount() - before, 1u);
    EXPECT_EQ(GR_BatchKind(), 2);
    EXPECT_EQ(GR_BatchTexture(), kTexB);
    EXPECT_EQ(GR_BatchFormat(), 16);
    EXPECT_EQ(GR_BatchCount(), 0);
    int batches = GR_BatchesThisFrame();
    GR_FlushBatch();
    EXPECT_EQ(GR_DrawCallCount() - before, 1u);  // an empty batch draws nothing
    // The empty batch counts as a batch of the frame all the same, so this counter and the draw
    // calls part here.
    EXPECT_EQ(GR_BatchesThisFrame(), batches + 1);
}

TEST_F(VertexBatch, ReturnedVerticesAreNotDrawn)
{
    GR_FlushBatch();
    GR_AllocVerts(4, nullptr, 16, 12);
    GR_ReturnVerts(6);
    EXPECT_EQ(GR_BatchCount(), 6);
    // Returning more than the batch holds stops at zero.
    GR_ReturnVerts(100);
    EXPECT_EQ(GR_BatchCount(), 0);
    EXPECT_EQ(GR_GetBatchCapacity(), 16384);
    // 16384 vertices of 36 bytes, the size of GRVertex36.
    EXPECT_EQ(GR_GetBatchBytes(), 589824);
}

TEST_F(VertexBatch, APendingProgramChangeFlushesFirst)
{
    GR_FlushBatch();
    GR_AllocVerts(4, nullptr, 16, 3);
    // The request is only noted. The three vertices reserved before it belong to the old program,
    // so the next reservation draws them first and then switches.
    ShaderProgram_Request(0);
    EXPECT_TRUE(ShaderProgram_ChangePending());
    uint64_t before = GR_DrawCallCount();
    GR_AllocVerts(4, nullptr, 16, 3);
    EXPECT_EQ(GR_DrawCallCount() - before, 1u);
    EXPECT_FALSE(ShaderProgram_ChangePending());
    EXPECT_EQ(ShaderProgram_GetApplied(), 0);
    GR_ResetBatch();
    // Puts program -1 back for the tests that follow. The batch is empty, so this also shows that
    // a flush applies a request without vertices.
    ShaderProgram_Request(-1);
    GR_FlushBatch();
    EXPECT_EQ(ShaderProgram_GetApplied(), -1);
}

namespace {

// 12 + 8 = 20 bytes and no colour element, which is what the next test turns on.
const GRVertexElement kPosTex[] = {{1, 0, GL_FLOAT, 3, false, 0}, {4, 0, GL_FLOAT, 2, false, 12}};
const GRVertexFormatDesc kPosTexFormat = {20, 2, kPosTex};
// The elements end at byte 16 but the stride is 64, so the memory is full at 589,824 / 64 = 9216
// vertices, well before the vertex limit.
const GRVertexElement kWide[] = {{1, 0, GL_FLOAT, 3, false, 0}, {2, 0, GL_UNSIGNED_BYTE, 4, true, 12}};
const GRVertexFormatDesc kWideFormat = {64, 2, kWide};

const GRVertexFormatDesc* FindTestFormat(int id)
{
    if (id == 0x1000001) return &kPosTexFormat;
    if (id == 0x1000002) return &kWideFormat;
    return nullptr;
}

}  // namespace

TEST_F(VertexBatch, ACustomFormatWithoutColourNeedsAGameShader)
{
    GR_Seams().findVertexFormat = FindTestFormat;
    DrawClear(0xFF000000);
    struct P {
        float x, y, z, u, v;
    };
    auto draw = []() {
        auto* v = static_cast<P*>(GR_AllocVerts(4, nullptr, 0x1000001, 3));
        v[0] = P{0, 0, 0, 0, 0};
        v[1] = P{40, 0, 0, 0, 0};
        v[2] = P{0, 40, 0, 0, 0};
        GR_FlushBatch();
    };
    uint64_t before = GR_DrawCallCount();
    // No game program is applied yet, so the batch is dropped: no draw is counted and a pixel
    // inside the triangle stays black.
    draw();
    EXPECT_EQ(GR_DrawCallCount(), before);
    EXPECT_EQ(At(Screen(), 5, 5), 0xFF000000u);

    const char* vs =
        "#version 120\nattribute vec3 in_Position;\nattribute vec2 in_TextureCoord;\nuniform mat4 qn_Matrices[5];\n"
        "void main() { gl_Position = qn_Matrices[4] * vec4(in_Position, 1.0); }\n";
    const char* fs = "#version 120\nvoid main() { gl_FragColor = vec4(1.0, 1.0, 0.0, 1.0); }\n";
    const char* names[] = {"in_Position", "in_TextureCoord"};
    int id = ShaderProgram_Create(vs, fs, nullptr, 2, names);
    ASSERT_GE(id, 0);
    ShaderProgram_Request(id);
    // The request takes effect here. The matrices go up afterwards so that they reach the new
    // program.
    GR_FlushBatch();
    ShaderProgram_UploadMatricesToUser(GR_GetMatrixStore());
    draw();
    EXPECT_EQ(GR_DrawCallCount(), before + 1);
    // Yellow, with red in the lowest byte: the colour set by the fragment shader.
    EXPECT_EQ(At(Screen(), 5, 5), 0xFF00FFFFu);
    ShaderProgram_Request(-1);
    GR_FlushBatch();
}

TEST_F(VertexBatch, AnUnknownCustomFormatIsReportedAndGetsAStrideOfOne)
{
    DeviceConsoleCapture capture;
    GR_FlushBatch();
    auto* a = static_cast<uint8_t*>(GR_AllocVerts(4, nullptr, 0x1000005, 3));
    auto* b = static_cast<uint8_t*>(GR_AllocVerts(4, nullptr, 0x1000005, 3));
    // At a stride of one, three vertices take three bytes. Both calls land in the same batch and
    // the message appears once.
    EXPECT_EQ(b - a, 3);
    EXPECT_EQ(capture.Text(), "Invalid vertex format: 0x1000005\n");
    GR_FlushBatch();
}

TEST_F(VertexBatch, WideCustomFormatsNeverRunPastTheBatchMemory)
{
    GR_Seams().findVertexFormat = FindTestFormat;
    GR_FlushBatch();
    GR_AllocVerts(4, nullptr, 0x1000002, 9000);
    EXPECT_EQ(GR_BatchCount(), 9000);
    // 9,300 vertices of 64 bytes would pass the 589,824 bytes.
    auto* v = static_cast<uint8_t*>(GR_AllocVerts(4, nullptr, 0x1000002, 300));
    EXPECT_EQ(GR_BatchCount(), 300);
    EXPECT_EQ(v, GR_BatchMemory());
    GR_ResetBatch();
    DeviceConsoleCapture capture;
    // 9217 * 64 = 589,888, which is 64 bytes too many even for an empty batch, so the caller gets
    // null.
    EXPECT_EQ(GR_AllocVerts(4, nullptr, 0x1000002, 9217), nullptr);
    GR_ResetBatch();
}

TEST_F(VertexBatch, AFrozenBufferDrawsFromItsOpenGLBuffer)
{
    DrawClear(0xFF000000);
    const V16 quad[4] = {{0, 0, 0, 0xFF0000FF}, {0, 10, 0, 0xFF0000FF}, {10, 0, 0, 0xFF0000FF}, {10, 10, 0, 0xFF0000FF}};
    GLuint name = 0;
    glGenBuffers(1, &name);
    glBindBuffer(GL_ARRAY_BUFFER, name);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    uint32_t cell = name;
    // The object points at the cell that holds the buffer's name, so the cell must outlive the
    // draws.
    VertexBufferObject vbo = {&cell, 16, 16, 4, 0};
    uint64_t before = GR_DrawCallCount();
    // None of these three calls may draw: no vertices, no object, and an object without a buffer
    // name.
    GR_DrawVertexBufferObject(5, 0, 16, nullptr, &vbo);
    GR_DrawVertexBufferObject(5, 4, 16, nullptr, nullptr);
    VertexBufferObject none = {nullptr, 16, 16, 4, 0};
    GR_DrawVertexBufferObject(5, 4, 16, nullptr, &none);
    EXPECT_EQ(GR_DrawCallCount(), before);
    GR_DrawVertexBufferObject(5, 4, 16, nullptr, &vbo);
    EXPECT_EQ(GR_DrawCallCount(), before + 1);
    GLint bound = -1;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
    // A buffer left bound would make OpenGL read later client array pointers as offsets into it.
    EXPECT_EQ(bound, 0);
    auto c = Cover(Screen(), 0xFF000000);
    EXPECT_EQ(c.count, 100);
    EXPECT_EQ(c.right, 9);
    glDeleteBuffers(1, &name);
}

TEST_F(VertexBatch, EveryPrimitiveKindReachesItsOpenGLMode)
{
    // Kinds 0 and 7 have no mode of their own and fall back to triangles.
    const uint32_t modes[] = {GL_TRIANGLES, GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP,
                              GL_TRIANGLE_FAN, GL_TRIANGLES};
    for (int kind = 0; kind < 8; ++kind) EXPECT_EQ(GR_PrimitiveMode(kind), modes[kind]) << kind;
}

TEST(QuadLayout, CornerIdsAreCarriedInTheLowBitsOfRedAndBlue)
{
    const uint32_t colour = 0x80FFFFFF;
    const uint32_t expected[4] = {0x80FEFFFE, 0x80FEFFFF, 0x80FFFFFE, 0x80FFFFFF};
    for (int corner = 0; corner < 4; ++corner) {
        // Bit 0 of the corner replaces bit 0 of the colour and bit 1 replaces bit 16. Corner 2 on
        // 0x80FFFFFF clears bit 0 and keeps bit 16, giving 0x80FFFFFE.
        uint32_t c = GR_CornerIdColour(colour, corner);
        EXPECT_EQ(c, expected[corner]) << corner;
        EXPECT_EQ((c & 1) | ((c >> 15) & 2), static_cast<uint32_t>(corner));
    }
    EXPECT_EQ(GR_CornerIdColour(0x00000000, GR_CORNER_BOTTOM_LEFT), 0x00010001u);
    EXPECT_EQ(sizeof(GRVertex16), 16u);
    EXPECT_EQ(sizeof(GRVertex24), 24u);
    EXPECT_EQ(sizeof(GRVertex36), 36u);
}

namespace {

// A rectangle as the batch's quads are written (top-left, top-right,
// bottom-right, bottom-right, bottom-left, top-left), each corner its own
// colour; `loose` writes the same two triangles starting at other corners,
// so that the six vertices are not the quad pattern.
void Rectangle16(float x1, float y1, float x2, float y2, bool loose)
{
    const V16 tl{x1, y1, 0, 0xFF0000FF}, tr{x2, y1, 0, 0xFF00FF00}, br{x2, y2, 0, 0xFFFF0000},
        bl{x1, y2, 0, 0xFFFFFFFF};
    auto* v = static_cast<V16*>(GR_AllocVerts(4, nullptr, 16, 6));
    const V16 quad[6] = {tl, tr, br, br, bl, tl};
    // Both triangles are rotated, not reversed, so area and winding stay. What goes is the
    // pattern: vertex 3 no longer repeats vertex 2, nor vertex 5 vertex 0.
    const V16 other[6] = {tr, br, tl, bl, tl, br};
    std::memcpy(v, loose ? other : quad, sizeof quad);
}

}  // namespace

TEST_F(VertexBatch, BatchesOfQuadsDrawTheSamePixelsAsLooseTriangles)
{
    // Cases: which of the three rectangles are written loose; the rest are quads.
    const bool cases[][3] = {{false, false, false}, {true, false, false}, {false, false, true}, {true, true, true}};
    std::vector<uint32_t> first;
    for (const auto& loose : cases) {
        DrawClear(0xFF000000);
        const uint64_t before = GR_DrawCallCount();
        Rectangle16(2, 2, 12, 12, loose[0]);
        Rectangle16(20, 4, 40, 14, loose[1]);
        Rectangle16(5, 20, 60, 40, loose[2]);
        GR_FlushBatch();
        EXPECT_EQ(GR_DrawCallCount() - before, 1u);
        GLint bound = -1;
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
        EXPECT_EQ(bound, 0);
        const std::vector<uint32_t> s = Screen();
        EXPECT_EQ(Cover(s, 0xFF000000).count, 100 + 200 + 1100);
        if (first.empty()) {
            first = s;
        } else {
            // Corner colours interpolated over triangles given from other
            // corners may round apart by a step.
            int apart = 0;
            for (size_t i = 0; i < s.size(); ++i) apart += Near(s[i], first[i], 2) ? 0 : 1;
            EXPECT_EQ(apart, 0) << "loose " << loose[0] << loose[1] << loose[2];
        }
    }
    // A batch that is not a whole number of six-vertex groups draws as written.
    DrawClear(0xFF000000);
    Rectangle16(2, 2, 12, 12, false);
    // Nine vertices in all, so the quad before these three must come out right without the
    // six-vertex pattern.
    auto* v = static_cast<V16*>(GR_AllocVerts(4, nullptr, 16, 3));
    v[0] = V16{20, 20, 0, 0xFF0000FF};
    v[1] = V16{30, 20, 0, 0xFF0000FF};
    v[2] = V16{20, 30, 0, 0xFF0000FF};
    GR_FlushBatch();
    const std::vector<uint32_t> s = Screen();
    EXPECT_EQ(At(s, 5, 5), first[5 * kWidth + 5]);
    EXPECT_EQ(At(s, 22, 22), 0xFF0000FFu);
    EXPECT_EQ(At(s, 29, 29), 0xFF000000u);
}

// The stream buffer is written round and round: batch after batch of quads
// goes through it several times over, and every draw still shows the
// vertices it was given, not those a later batch wrote in its place.
TEST_F(VertexBatch, BatchesWrappingTheStreamBufferKeepTheirOwnVertices)
{
    DrawClear(0xFF000000);
    const int batches = 100, quads = GR_BATCH_CAPACITY / 6;
    // Scatters the batch number over the colour bits. The last OR keeps each channel at 0x40 or
    // more, so no batch is black: batch 0 gives 0xFF404040.
    auto colour = [](int b) { return 0xFF000000u | ((static_cast<uint32_t>(b) * 2654435761u) & 0xFFFFFFu) | 0x404040u; };
    for (int b = 0; b < batches; ++b) {
        const float x = static_cast<float>(b % kWidth);
        for (int q = 0; q < quads; ++q) {
            const float y = static_cast<float>(q % kHeight);
            auto* v = static_cast<V16*>(GR_AllocVerts(4, nullptr, 16, 6));
            ASSERT_NE(v, nullptr);
            const V16 tl{x, y, 0, colour(b)}, tr{x + 1, y, 0, colour(b)}, br{x + 1, y + 1, 0, colour(b)},
                bl{x, y + 1, 0, colour(b)};
            v[0] = tl; v[1] = tr; v[2] = br; v[3] = br; v[4] = bl; v[5] = tl;
        }
        GR_FlushBatch();
    }
    const std::vector<uint32_t> s = Screen();
    int wrong = 0;
    for (int x = 0; x < kWidth; ++x) {
        // Batch b paints column b % kWidth, so the later batch, x + kWidth, wins where there is
        // one. This holds while batches is at most twice kWidth.
        const int last = x + kWidth < batches ? x + kWidth : x;
        for (int y = 0; y < kHeight; ++y) wrong += Near(At(s, x, y), colour(last), 1) ? 0 : 1;
    }
    EXPECT_EQ(wrong, 0);
}

// Small batches go as client arrays; a batch of hundreds of quads is big
// enough to be streamed, four corners a quad, and must still draw the same.
TEST_F(VertexBatch, StreamedQuadBatchesDrawTheSamePixelsAsLooseTriangles)
{
    std::vector<uint32_t> screens[2];
    for (int loose = 0; loose < 2; ++loose) {
        DrawClear(0xFF000000);
        for (int i = 0; i < 300; ++i) {
            // Twenty columns and fifteen rows at a step of 3, each rectangle 2 by 2 pixels, so
            // none overlap and 300 * 4 pixels are covered.
            const float x = 1.0f + 3.0f * static_cast<float>(i % 20), y = 1.0f + 3.0f * static_cast<float>(i / 20);
            // One loose rectangle makes the whole batch go as written.
            Rectangle16(x, y, x + 2, y + 2, loose == 1 && i == 299);
        }
        const uint64_t before = GR_DrawCallCount();
        GR_FlushBatch();
        EXPECT_EQ(GR_DrawCallCount() - before, 1u);
        screens[loose] = Screen();
        EXPECT_EQ(Cover(screens[loose], 0xFF000000).count, 300 * 4);
    }
    int apart = 0;
    for (size_t i = 0; i < screens[0].size(); ++i) apart += Near(screens[0][i], screens[1][i], 2) ? 0 : 1;
    EXPECT_EQ(apart, 0);
}
