/*
 * Checks the 3D primitive path from vertex list to screen, recording and model text. The tests
 * feed GR_D3D calls, and an observer copies each vertex list handed over into g_pieces, where
 * sizes, coordinates and colours are compared. The recorder test fills a GraphicsRecording
 * directly, and the model tests replay commands or turn them into text and back. g_pieces is
 * shared by the suite, so SetUp clears it, as do tests that count afresh.
 */
#include <string>
#include <vector>

#include "graphics/graphics_recorder.h"
#include "graphics/model3d.h"
#include "graphics/primitive3d.h"
#include "graphics/texture_test_fixture.h"
#include "value/buffer/buffer.h"

namespace {

struct Piece {
    int kind;
    std::vector<GRVertex36> v;
};
std::vector<Piece> g_pieces;

// Copies the vertices out, so a piece stays readable after the list it came from is filled again.
void Observe(int kind, int count, const GRVertex36* v) { g_pieces.push_back({kind, {v, v + count}}); }

class Primitive3DTest : public TextureDeviceTest {
protected:
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        g_pieces.clear();
        g_D3DHandOverObserver = Observe;
    }
    void TearDown() override
    {
        // The observer and the active recording are dropped first, so neither is live while the
        // models and the device are torn down.
        g_D3DHandOverObserver = nullptr;
        GR_D3D_SetActiveRecording(nullptr);
        Model_FreeAll();
        TextureDeviceTest::TearDown();
    }
    static void Vertices(int n)
    {
        // x carries the vertex's index, which shows which vertices were carried into the next
        // piece.
        for (int i = 0; i < n; ++i) GR_D3D_Vertex(static_cast<float>(i), 0, 0);
    }
};

TEST_F(Primitive3DTest, FullListsBreakKeepingWholePrimitivesAndCarryingVertices)
{
    // A list breaks at 1000 vertices, or for triangle lists at 999, the largest multiple of 3
    // below that. The strip of 1001 hands over 0 to 999 and goes on with 998, 999 and 1000;
    // carrying two after an even count keeps the winding. The fan of 1500 hands over 1000, then
    // sends centre 0, vertex 999 and the remaining 500: 502.
    struct Case {
        int kind, count;
        std::vector<int> sizes;         // vertices of each piece handed over
        std::vector<int> secondStarts;  // x of the second piece's first vertices
    } cases[] = {
        {4, 1000, {999, 1}, {999}},
        {2, 1001, {1000, 1}, {1000}},
        {5, 1001, {1000, 3}, {998, 999, 1000}},       // even count: the last two carry
        {6, 1500, {1000, 502}, {0, 999, 1000}},        // the centre and the last carry
        {3, 1001, {1000, 2}, {999, 1000}},
    };
    for (const Case& c : cases) {
        g_pieces.clear();
        GR_D3D_Primitive_Begin(c.kind, -1);
        Vertices(c.count);
        GR_D3D_Primitive_End();
        ASSERT_EQ(g_pieces.size(), c.sizes.size()) << "kind " << c.kind;
        for (size_t i = 0; i < c.sizes.size(); ++i) EXPECT_EQ(g_pieces[i].v.size(), size_t(c.sizes[i])) << c.kind;
        for (size_t i = 0; i < c.secondStarts.size(); ++i)
            EXPECT_EQ(g_pieces[1].v[i].x, c.secondStarts[i]) << "kind " << c.kind << " vertex " << i;
    }
    // A strip handed over at an odd count repeats the second-to-last vertex.
    g_pieces.clear();
    GR_D3D_Primitive_Begin(5, -1);
    Vertices(999);
    GR_D3D_Primitive_Begin(5, -1);
    Vertices(1000);
    // -1 marks the vertex after the full thousand. No End is called, so the open list can be read
    // in place: the carried 998 and 999, then this one.
    GR_D3D_Vertex(-1, 0, 0);
    EXPECT_EQ(GR_D3D_ListCount(), 3);
    EXPECT_EQ(GR_D3D_ListVertices()[0].x, 998);
    EXPECT_EQ(GR_D3D_ListVertices()[1].x, 999);
    EXPECT_EQ(GR_D3D_ListVertices()[2].x, -1);
}

TEST_F(Primitive3DTest, ColoursMarkWhereTheyCameFrom)
{
    DrawSetColour(0x0000FF);
    DrawSetAlpha(1.0f);
    GR_D3D_Primitive_Begin(1, -1);
    GR_D3D_Vertex(0, 0, 0);
    GR_D3D_Vertex_Colour(0x00FF00, 0, 0, 0, 1.5f);
    GR_D3D_Vertex_Colour(0x00FF00, 0, 0, 0, -1.0f);
    // Bit 0 tells the colour's source: 0x0000FF ends in FE, 0x00FF00 in 01. Alpha 1.5 gives a top
    // byte of FF, and -1 gives 00.
    const GRVertex36* v = GR_D3D_ListVertices();
    EXPECT_EQ(v[0].colour, 0xFF0000FEu) << "draw colour with bit 0 cleared";
    EXPECT_EQ(v[1].colour, 0xFF00FF01u) << "explicit colour with bit 0 set, alpha clamped";
    EXPECT_EQ(v[2].colour, 0x0000FF01u);
}

TEST_F(Primitive3DTest, ShapesTessellateAsSpecifiedAndRestoreRepeat)
{
    SetTextureRepeatStage(0, false);
    // Stage 3 starts true, yet all eight stages must read false after the draw, the value stage 0
    // had before it.
    SetTextureRepeatStage(3, true);
    GR_D3D_Draw_Cylinder(-1, false, 2, 0, 0, 0, 10, 10, 5, 1, 1);
    ASSERT_EQ(g_pieces.size(), 1u);
    EXPECT_EQ(g_pieces[0].kind, 5);
    EXPECT_EQ(g_pieces[0].v.size(), 8u) << "steps 2 become 3: 2 x (3 + 1) vertices";
    for (int s = 0; s < 8; ++s) EXPECT_FALSE(GetTextureRepeatStage(s)) << s;
    g_pieces.clear();
    GR_D3D_Draw_Cylinder(-1, true, 500, 0, 0, 0, 10, 10, 5, 1, 1);
    ASSERT_EQ(g_pieces.size(), 3u);
    // 500 steps are cut to 128, so the strip has 2 x (128 + 1) vertices.
    EXPECT_EQ(g_pieces[1].v.size(), 2u * 129u);
    g_pieces.clear();
    GR_D3D_Draw_Ellipsoid(-1, 4, 0, 0, 0, 2, 2, 2, 1, 1);
    ASSERT_EQ(g_pieces.size(), 2u);
    // Four steps give two rings, each a strip of 2 x (4 + 1) vertices.
    EXPECT_EQ(g_pieces[0].v.size(), 10u);
    EXPECT_FLOAT_EQ(g_pieces[0].v[0].z, 2.0f) << "the first ring starts at the z2 pole";
    g_pieces.clear();
    // Both shapes are degenerate and hand over nothing: the wall starts and ends at x 1, y 1, and
    // the floor has x 1 on both sides.
    GR_D3D_Draw_Wall(-1, 1, 1, 0, 1, 1, 5, 1, 1);
    GR_D3D_Draw_Floor(-1, 1, 0, 3, 1, 9, 3, 1, 1);
    EXPECT_TRUE(g_pieces.empty());
    GR_D3D_Draw_Block(-1, 0, 0, 0, 1, 1, 1, 1, 1);
    ASSERT_EQ(g_pieces.size(), 1u);
    // Six faces of two triangles with no shared vertices: 6 x 2 x 3.
    EXPECT_EQ(g_pieces[0].v.size(), 36u);
}

TEST_F(Primitive3DTest, PageEntriesMapTextureCoordinates)
{
    std::vector<uint32_t> pixels(256 * 256, 0xFFFFFFFFu);
    DeviceConsoleCapture quiet;
    const int tex = TextureCreate(256, 256, pixels.data(), 256 * 256 * 4);
    // The entry's address is the texture handle. Static storage keeps it valid even if the ASSERT
    // below returns before the entry is unregistered.
    static ZRTPageEntry entry{64, 32, 32, 32, 0, 0, 32, 32, 32, 32, 0};
    entry.texture = static_cast<int16_t>(tex);
    TexturePageEntries_Register(&entry, 1);
    GR_D3D_Draw_Block(reinterpret_cast<int64_t>(&entry), 0, 0, 0, 1, 1, 1, 1, 1);
    ASSERT_EQ(g_pieces.size(), 1u);
    // The entry's rectangle on the 256-pixel page replaces the 0 to 1 range: it starts at 64 / 256
    // and 32 / 256 and ends at (64 + 32) / 256 and (32 + 32) / 256.
    EXPECT_FLOAT_EQ(g_pieces[0].v[0].u, 0.25f);
    EXPECT_FLOAT_EQ(g_pieces[0].v[0].v, 0.125f);
    EXPECT_FLOAT_EQ(g_pieces[0].v[2].u, 0.375f);
    EXPECT_FLOAT_EQ(g_pieces[0].v[2].v, 0.25f);
    TexturePageEntries_Unregister(&entry);
    // A handle that names nothing draws untextured and reads nothing.
    g_pieces.clear();
    GR_D3D_Draw_Block(0x12345678, 0, 0, 0, 1, 1, 1, 1, 1);
    ASSERT_EQ(g_pieces.size(), 1u);
    EXPECT_FLOAT_EQ(g_pieces[0].v[2].u, 1.0f);
}

TEST_F(Primitive3DTest, RecordingsUnrollStripsAndFansAndRecolour)
{
    std::vector<GRVertex36> p(5);
    for (int i = 0; i < 5; ++i) p[i].x = static_cast<float>(i), p[i].colour = 0xFF0000FEu;
    GraphicsRecording r;
    r.colourTag = 0xFF0000FEu;
    GraphicsRecorder_Add(&r, 5, 5, p.data());
    GraphicsRecorder_Add(&r, 6, 4, p.data());
    GraphicsRecorder_Add(&r, 3, 3, p.data());
    GraphicsRecorder_Add(&r, 5, 2, p.data());
    // The 5-vertex strip gives three triangles, the middle one stored as 3, 2, 1 to keep the
    // winding of its neighbours. The 4-vertex fan adds 0, 1, 2 and 0, 2, 3. The last strip has two
    // vertices, too few for a triangle, and adds nothing.
    const float tris[] = {0, 1, 2, 3, 2, 1, 2, 3, 4, 0, 1, 2, 0, 2, 3};
    ASSERT_EQ(r.triangles.size(), 15u);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(r.triangles[i].x, tris[i]) << i;
    const float lines[] = {0, 1, 1, 2};
    ASSERT_EQ(r.lines.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.lines[i].x, lines[i]);
    // Vertices whose colour equals the tag take the new colour with bit 0 cleared, and the tag
    // follows, ready for the next recolour.
    GraphicsRecorder_Recolour(&r, 0xFF00FF01u);
    EXPECT_EQ(r.colourTag, 0xFF00FF00u);
    EXPECT_EQ(r.triangles[0].colour, 0xFF00FF00u);
    // No stored vertex has the colour 1, so this recolour must leave them alone.
    r.colourTag = 1;
    GraphicsRecorder_Recolour(&r, 0xFFFFFFFEu);
    EXPECT_EQ(r.triangles[0].colour, 0xFF00FF00u);
    GraphicsRecorder_Free(&r);
}

TEST_F(Primitive3DTest, ModelsRecordOncePerTextureAndRecolourOnDraw)
{
    const int id = Model_Create();
    CD3DModel* m = Model_Get(id);
    // Command 0 begins a primitive, here of kind 4, command 2 adds a vertex and command 1 ends it.
    const double begin[1] = {4}, a[3] = {20, 10, 0}, b[3] = {60, 10, 0}, c[3] = {20, 40, 0};
    m->AddCommand(0, begin, 1);
    for (auto* v : {a, b, c}) m->AddCommand(2, v, 3);
    m->AddCommand(1, nullptr, 0);
    DrawSetColour(0xFFFFFF);
    DrawClear(0xFF000000u);
    m->Draw(-1, 0, 0, 0);
    EXPECT_EQ(g_pieces.size(), 1u);
    std::vector<uint32_t> s = Screen();
    // (25, 15) lies inside the triangle near its corner at (20, 10). With the offset of 30 below
    // it is background, and (55, 15) takes its place.
    EXPECT_TRUE(Near(At(s, 25, 15), 0xFFFFFFFEu, 1));
    DrawSetColour(0x0000FF);
    DrawClear(0xFF000000u);
    m->Draw(-1, 0, 0, 0);
    EXPECT_EQ(g_pieces.size(), 1u) << "drawn again from the recording";
    s = Screen();
    EXPECT_TRUE(Near(At(s, 25, 15), 0xFF0000FEu, 1));
    // Offset by the draw position.
    DrawClear(0xFF000000u);
    m->Draw(-1, 30, 0, 0);
    s = Screen();
    EXPECT_EQ(At(s, 25, 15), 0xFF000000u);
    EXPECT_TRUE(Near(At(s, 55, 15), 0xFF0000FEu, 1));
    Model_Destroy(id);
    EXPECT_EQ(Model_Create(), id);
}

TEST_F(Primitive3DTest, ModelTextRoundTripsByteForByte)
{
    CD3DModel m;
    const double cyl[10] = {0, 0, 0, 10, 10, 5, 1, 2, 1, 24};
    m.AddCommand(11, cyl, 10);
    const double colour[5] = {1.5, -2.25, 3, 16777215, 0.5};
    m.AddCommand(3, colour, 5);
    const std::string text = m.FileText();
    // Values are padded to ten characters after a space. 16777215.0000 has 13 and must widen its
    // column, not lose digits.
    EXPECT_NE(text.find("\n11     0.0000"), std::string::npos);
    EXPECT_NE(text.find("    1.0000    24.0000\n"), std::string::npos);
    EXPECT_NE(text.find("16777215.0000"), std::string::npos);
    CD3DModel back;
    ASSERT_TRUE(back.LoadFromText(text.data(), text.size()));
    EXPECT_EQ(back.FileText(), text);
    ASSERT_EQ(back.commands.size(), 2u);
    // Slot 9 of command 11 holds the integer 24 itself, not the bits of 24.0f.
    EXPECT_EQ(static_cast<int32_t>(back.commands[0].slots[9]), 24);
}

TEST_F(Primitive3DTest, ModelTextReaderToleratesBadText)
{
    // The second line of the text is only an upper limit on the commands: with 1000000000 the one
    // line present is read, with -5 none is. Blank lines do not count as commands.
    struct Case {
        std::string text;
        bool loads;
        size_t commands;
    } cases[] = {
        {"100\n0\n", true, 0},
        {"101\n1\n2 1 2 3\n", false, 0},
        {"", false, 0},
        {"100\r\n2\r\n2 1 2 3\r\n\r\n2 4 5 6", true, 2},  // last line without a line break
        {"100\n1000000000\n2 1 2 3\n", true, 1},             // the count sizes nothing
        {"100\n-5\n2 1 2 3\n", true, 0},
        {"100\n2\n2 1 2 3 4 5 6 7 8 9 10\n2 1\n", true, 2},
        {"100\n1\n11 0 0 0 1 1 1 1 1 1e300 nan\n", true, 1},
        {"100\n1\n99999999999999999999 1\n", true, 1},
    };
    for (const Case& c : cases) {
        CD3DModel m;
        EXPECT_EQ(m.LoadFromText(c.text.data(), c.text.size()), c.loads) << c.text;
        EXPECT_EQ(m.commands.size(), c.commands) << c.text;
    }
    CD3DModel m;
    const std::string t = "100\n2\n2 1 2 3 4 5 6 7 8 9 10\n2 1\n";
    m.LoadFromText(t.data(), t.size());
    EXPECT_EQ(m.commands[1].slots[1], 0u) << "a short line's missing slots are 0";
    const std::string sat = "100\n1\n11 0 0 0 1 1 1 1 1 1e300 nan\n";
    m.LoadFromText(sat.data(), sat.size());
    // Integer slots saturate: 1e300 becomes the largest int32, and nan becomes 0. Index 0 finds
    // the new command because loading replaces the old ones.
    EXPECT_EQ(static_cast<int32_t>(m.commands[0].slots[8]), 2147483647);
    EXPECT_EQ(static_cast<int32_t>(m.commands[0].slots[9]), 0);
    const std::string big = "100\n1\n99999999999999999999 1\n";
    m.LoadFromText(big.data(), big.size());
    EXPECT_EQ(m.commands[0].code, 2147483647);
}

TEST_F(Primitive3DTest, ModelBufferTextIsBufferStrings)
{
    CD3DModel m;
    const double v[3] = {1, 2, 3};
    m.AddCommand(2, v, 3);
    Buffer_Standard buffer(64, eBuffer_Grow, 1);
    ASSERT_TRUE(m.SaveToBuffer(&buffer));
    // Saving leaves the position at the start, where LoadFromBuffer below begins to read.
    EXPECT_EQ(buffer.m_Position, 0);
    // Each line is a string of its own, with a zero after the line feed and no padding between
    // values. The zeros are appended as characters, since a literal would be cut at the first one.
    const std::string expected = std::string("100\n") + '\0' + "1\n" + '\0' +
                                 "2 1.0000 2.0000 3.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000 0.0000\n" + '\0';
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.m_pData), expected.size()), expected);
    CD3DModel back;
    ASSERT_TRUE(back.LoadFromBuffer(&buffer));
    ASSERT_EQ(back.commands.size(), 1u);
    EXPECT_EQ(back.FileText(), m.FileText());
}

}  // namespace
