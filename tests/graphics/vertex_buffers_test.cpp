/*
 * Tests the vertex format and vertex buffer functions by calling them under their registered
 * names, as a game would. A test builds a format, opens a buffer with vertex_begin, writes
 * elements, closes it with vertex_end, and then submits, freezes or copies it. Results are read
 * from the VertexBuffer and VertexFormat records, from draw call counts, from screen pixels and
 * from the text of the last run-time error. SetVertexAccessMode switches between checked
 * functions, which report misuse, and unchecked release-mode ones, which skip what they cannot
 * serve.
 */
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/texture_test_fixture.h"
#include "graphics/vertex_buffers.h"
#include "graphics/vertex_formats.h"
#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "world/pending_room.h"
#include "value/buffer/buffer.h"
#include "value/buffer/buffer_graphics_links.h"
#include "value/buffer/buffer_table.h"
#include "value/rvalue.h"
#include "vm/registered_call.h"

namespace {

using registered_call::Call;

RValue Real(double v) { return RValue_Real(v); }

// Prepares the global state that the vertex functions work on. Tests may leave buffers, formats,
// errors and the access mode behind: SetUp and TearDown between them bring these back to a known
// start.
class VertexBuffersTest : public TextureDeviceTest {
protected:
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        // The registered functions outlast a test, so they are registered once per process. The
        // formats are reset for each test instead, which is why a test can expect its first id to
        // be 0x1000000.
        static bool registered = false;
        if (!registered) {
            InitVertexFunctions();
            InitVertexFormatFunctions();
        }
        registered = true;
        // Checked mode is the default here. A test that turns it off and stops early at a failed
        // assertion does not affect the next one.
        SetVertexAccessMode(true);
        VertexFormats_ResetForTests();
        VertexFormats_Install();
        VertexBuffers_Install();
        // Fills the table through which the binary buffer code reaches formats and vertex buffers;
        // BufferConversionsSeeOnlyTheVerticesWritten calls through it directly.
        VertexFormats_LinkBuffers(g_BufferGraphicsLinks);
        VertexBuffers_LinkBuffers(g_BufferGraphicsLinks);
        savedNoErrors = g_SwitchNoErrors;
        g_SwitchNoErrors = true;
        // Run-time errors return as in a game launched by another one, so
        // that their texts can be read.
        savedLaunched = g_LaunchedByGame;
        g_LaunchedByGame = true;
        errors.saved = ErrorConsole.obj;
        ErrorConsole.obj = &errors.capture;
    }
    void TearDown() override
    {
        VertexBuffer_FreeAll();
        VertexFormats_ResetForTests();
        // The capture console is a member of the fixture, so the global pointer must be moved off
        // it before the test object is destroyed.
        ErrorConsole.obj = errors.saved;
        g_SwitchNoErrors = savedNoErrors;
        g_LaunchedByGame = savedLaunched;
        // Cleared, with the flag below, so that what a run-time error leaves behind does not reach
        // the next test.
        g_PendingRoomCode = ROOM_NONE;
        g_ErrorAborted = false;
        TextureDeviceTest::TearDown();
    }

    // The last error text, and the error state cleared for the next call.
    static std::string TakeError()
    {
        // Copied before the stored text is dropped. An error stays until it is taken, so a test
        // that leaves one behind may find the old message in its next check. With no error the
        // result is empty.
        std::string text = Error_GetLastText();
        Error_SetLastTextRef(nullptr);
        g_ErrorAborted = false;
        return text;
    }

    static double Num(const char* name, std::initializer_list<RValue> args) { return Call(name, args).val; }

    // begin, the adders named, end: the new format's id.
    static int Format(std::initializer_list<const char*> adders)
    {
        Call("vertex_format_begin", {});
        for (const char* a : adders) Call(a, {});
        return static_cast<int>(Num("vertex_format_end", {}));
    }

    // 12 bytes a vertex: two floats of position at 0 and the colour at 8.
    static int PositionColour() { return Format({"vertex_format_add_position", "vertex_format_add_colour"}); }

    // A quad of two triangles covering (x0, y0) .. (x1, y1) in one colour.
    static void Quad(int buffer, float x0, float y0, float x1, float y1, uint32_t colour)
    {
        const float pts[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x1, y1}, {x0, y1}, {x0, y0}};
        // Writes one position and one colour for each vertex, so the open format must consist of
        // just these two, as PositionColour makes it. A call adds six vertices, 72 bytes in that
        // format. Red is the lowest byte of the colour: 0x0000FF is red.
        for (auto& p : pts) {
            Call("vertex_position", {Real(buffer), Real(p[0]), Real(p[1])});
            Call("vertex_colour", {Real(buffer), Real(colour), Real(1)});
        }
    }

    struct {
        tagIConsole* saved;
        TErrStreamConsole capture;
    } errors;
    bool savedNoErrors = false;
    bool savedLaunched = false;
};

TEST_F(VertexBuffersTest, FormatsLayTheirElementsOutWithoutGaps)
{
    // This adder is spelled textcoord and the ones below texcoord; both names work and add two
    // floats.
    const int a = Format({"vertex_format_add_position", "vertex_format_add_colour", "vertex_format_add_textcoord"});
    EXPECT_EQ(a, 0x1000000);
    VertexFormat* f = VertexFormat_Find(a);
    ASSERT_NE(f, nullptr);
    // 8 + 4 + 8 = 20, with each offset the sum of the sizes before it.
    EXPECT_EQ(f->size, 20);
    EXPECT_EQ(f->elements[1].offset, 8);
    EXPECT_EQ(f->elements[2].offset, 12);
    const int b = Format({"vertex_format_add_position_3d", "vertex_format_add_normal", "vertex_format_add_colour",
                          "vertex_format_add_texcoord", "vertex_format_add_texcoord"});
    EXPECT_EQ(b, 0x1000001);
    f = VertexFormat_Find(b);
    // 12 + 12 + 4 + 8 + 8 = 44.
    EXPECT_EQ(f->size, 44);
    const int offsets[5] = {0, 12, 24, 28, 36};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(f->elements[i].offset, offsets[i]);
    // The usage index counts elements of the same usage, not places in the format: the two texture
    // coordinates get 0 and 1 although they are elements 3 and 4.
    EXPECT_EQ(f->attributes[3].usageIndex, 0);
    EXPECT_EQ(f->attributes[4].usageIndex, 1);
}

// vertex_format_end numbered each element among those of its usage by
// looking at every element before it: seconds for a few hundred thousand.
TEST_F(VertexBuffersTest, EndingAFormatOfManyElementsIsQuick)
{
    Call("vertex_format_begin", {});
    const int n = 300000;
    // Calls the builder directly to save 300,000 calls by name. Each third element is two floats
    // of usage 4, the others single floats of usage 14, so two counters run side by side.
    for (int i = 0; i < n; ++i)
        VertexFormat_AddElement(i % 3 == 0 ? 2 : 1, i % 3 == 0 ? 4 : 14, true);
    // The clock starts after the elements are added, so only vertex_format_end is timed.
    const auto start = std::chrono::steady_clock::now();
    const int id = static_cast<int>(Num("vertex_format_end", {}));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 1.5);
    VertexFormat* f = VertexFormat_Find(id);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->attributes.size(), static_cast<size_t>(n));
    EXPECT_EQ(f->attributes[0].usageIndex, 0);
    EXPECT_EQ(f->attributes[2].usageIndex, 1);
    EXPECT_EQ(f->attributes[n - 3].usageIndex, n / 3 - 1);  // the last texcoord
    // The last element is one of usage 14, which takes two of each three places: 2 * 100000 - 1 =
    // 199999.
    EXPECT_EQ(f->attributes[n - 1].usageIndex, 2 * (n / 3) - 1);
}

TEST_F(VertexBuffersTest, FormatBuilderMisuseIsReported)
{
    struct Case {
        std::initializer_list<RValue> args;
        const char* name;
        const char* message;
    } cases[] = {
        {{}, "vertex_format_add_position", "vertex_format_add_position(): haven't started a new format."},
        {{}, "vertex_format_end", "vertex_format_end(): Can't end format, you haven't started one yet."},
    };
    for (const Case& c : cases) {
        Call(c.name, c.args);
        EXPECT_NE(TakeError().find(c.message), std::string::npos) << c.name;
    }
    Call("vertex_format_begin", {});
    // The second begin is refused and the first format stays open. The calls below all go on
    // building that one.
    Call("vertex_format_begin", {});
    EXPECT_NE(TakeError().find("still creating another one"), std::string::npos);
    // Type 7 is refused here and usage 15 below. Neither adds an element, as the final count of 32
    // shows.
    Call("vertex_format_add_custom", {Real(7), Real(1)});
    EXPECT_NE(TakeError().find("vertex_format_add_custom(): illegal types"), std::string::npos);
    Call("vertex_format_add_custom", {Real(1), Real(15)});
    EXPECT_NE(TakeError().find("vertex_format_add_custom(): illegal usage"), std::string::npos);
    for (int i = 0; i < 32; ++i) Call("vertex_format_add_position", {});
    // The 33rd element is refused, but the format is not spoilt: it can still be ended and keeps
    // its 32.
    Call("vertex_format_add_position", {});
    EXPECT_NE(TakeError().find("vertex_format_add_position(): Too many elements"), std::string::npos);
    EXPECT_EQ(VertexFormat_Find(static_cast<int>(Num("vertex_format_end", {})))->elements.size(), 32u);
}

TEST_F(VertexBuffersTest, CheckedWritersPlaceElementsInAnyOrder)
{
    const int fmt = PositionColour();
    const int b = static_cast<int>(Num("vertex_create_buffer", {}));
    Call("vertex_begin", {Real(b), Real(fmt)});
    // The colour comes before the position although the format has them the other way round. Each
    // writer finds its element's own offset, and the vertex is complete once both are in.
    Call("vertex_colour", {Real(b), Real(0x123456), Real(1.5)});
    Call("vertex_position", {Real(b), Real(3), Real(4)});
    Call("vertex_colour", {Real(b), Real(0x0000FF), Real(-0.5)});
    // The second vertex already has its colour and still lacks its position. The call must fail
    // without changing the stored colour or closing the vertex, so the position below can finish
    // it.
    Call("vertex_colour", {Real(b), Real(0x0000FF), Real(0.999)});
    EXPECT_NE(TakeError().find("element already written, must write the whole vertex first"), std::string::npos);
    Call("vertex_position", {Real(b), Real(5), Real(6)});
    Call("vertex_end", {Real(b)});
    VertexBuffer* vb = GetVertexBuffer(b);
    EXPECT_EQ(vb->vertexCount, 2u);
    float xy[2];
    std::memcpy(xy, vb->data, 8);
    EXPECT_EQ(xy[0], 3.0f);
    EXPECT_EQ(xy[1], 4.0f);
    uint32_t c0, c1;
    std::memcpy(&c0, vb->data + 8, 4);
    // The second vertex starts at byte 12, and its colour lies 8 bytes further on.
    std::memcpy(&c1, vb->data + 20, 4);
    // An alpha of 1.5 is held at 1 and becomes 0xFF.
    EXPECT_EQ(c0, 0xFF123456u);
    EXPECT_EQ(c1, 0x000000FFu) << "alpha -0.5 stores 0; the second colour call was refused";
}

// Past 32 elements vertex_format_add_custom adds elements without a bit of
// the written mask: the checked writers completed a vertex after 32 writes,
// leaving the rest of each vertex unwritten.
TEST_F(VertexBuffersTest, FormatsOfMoreThan32ElementsAreWrittenInOrder)
{
    Call("vertex_format_begin", {});
    Call("vertex_format_add_position", {});
    for (int i = 0; i < 40; ++i) Call("vertex_format_add_custom", {Real(1), Real(14)});
    const int fmt = static_cast<int>(Num("vertex_format_end", {}));
    // Forty-one elements: one position of 8 bytes and forty floats, 168 bytes a vertex.
    ASSERT_EQ(VertexFormat_Size(fmt), 8 + 40 * 4);
    const int b = static_cast<int>(Num("vertex_create_buffer", {}));
    Call("vertex_begin", {Real(b), Real(fmt)});
    for (int v = 0; v < 2; ++v) {
        Call("vertex_position", {Real(b), Real(v), Real(v)});
        // The value carries both numbers, the vertex in the hundreds and the element below:
        // element 39 of vertex 1 is 139.
        for (int i = 0; i < 40; ++i) Call("vertex_float1", {Real(b), Real(v * 100 + i)});
    }
    Call("vertex_end", {Real(b)});
    EXPECT_EQ(TakeError(), "");
    const VertexBuffer* vb = GetVertexBuffer(b);
    EXPECT_EQ(vb->vertexCount, 2u);
    EXPECT_EQ(vb->writeOffset, 2u * 168u);
    float last;
    // Skips the first vertex, then the second one's position and its first 39 floats.
    std::memcpy(&last, vb->data + 168 + 8 + 39 * 4, 4);
    EXPECT_EQ(last, 139.0f);
    // Out of order: a float where the position goes.
    Call("vertex_begin", {Real(b), Real(fmt)});
    Call("vertex_float1", {Real(b), Real(1)});
    EXPECT_NE(TakeError().find("out of the order"), std::string::npos);
    // The refused float took no place, so the position is accepted as the first element. The
    // vertex then lacks forty floats, and vertex_end has to refuse it.
    Call("vertex_position", {Real(b), Real(0), Real(0)});
    Call("vertex_end", {Real(b)});
    EXPECT_NE(TakeError().find("Must finish writing vertex before end."), std::string::npos);
}

TEST_F(VertexBuffersTest, ConversionsOfColoursAndBytes)
{
    const int fmt = Format({"vertex_format_add_colour"});
    // One element of type 6, four bytes in 4 bytes of memory, the same size as the colour format.
    const int ub = [] {
        Call("vertex_format_begin", {});
        Call("vertex_format_add_custom", {Real(6), Real(5)});
        return static_cast<int>(Call("vertex_format_end", {}).val);
    }();
    const int b = static_cast<int>(Num("vertex_create_buffer", {}));
    Call("vertex_begin", {Real(b), Real(fmt)});
    Call("vertex_colour", {Real(b), Real(0xFF), Real(0.999)});
    Call("vertex_argb", {Real(b), Real(static_cast<double>(0x80FF0000u))});
    Call("vertex_end", {Real(b)});
    // Kept for the second round of writes as well. That works because vertex_begin starts over at
    // the front of the same memory and 4 bytes do not make it grow.
    const uint8_t* d = GetVertexBuffer(b)->data;
    // 0.999 * 255 = 254.7, cut off rather than rounded.
    EXPECT_EQ(d[3], 254);
    // vertex_argb takes red from bits 16 to 23 but stores it as the first byte, so 0x80FF0000
    // becomes 255, 0, 0, 128.
    EXPECT_EQ(d[4], 255);
    EXPECT_EQ(d[5], 0);
    EXPECT_EQ(d[6], 0);
    EXPECT_EQ(d[7], 128);
    Call("vertex_begin", {Real(b), Real(ub)});
    Call("vertex_ubyte4", {Real(b), Real(1), Real(258), Real(-1), Real(7)});
    Call("vertex_end", {Real(b)});
    EXPECT_EQ(d[0], 1);
    // Values outside a byte wrap round: 258 becomes 2 and -1 becomes 255.
    EXPECT_EQ(d[1], 2);
    EXPECT_EQ(d[2], 255);
    EXPECT_EQ(d[3], 7);
}

TEST_F(VertexBuffersTest, CapacityGrowsAndSizesAreChecked)
{
    const int fmt = PositionColour();
    const int b = static_cast<int>(Num("vertex_create_buffer_ext", {Real(0)}));
    // A size of 0 is raised to the minimum of 256 bytes by the game function. VertexBuffer_Create
    // itself refuses 0, as checked below.
    EXPECT_EQ(Num("vertex_get_buffer_size", {Real(b)}), 256);
    Call("vertex_begin", {Real(b), Real(fmt)});
    // 25 quads of 6 vertices make 150 vertices or 1800 bytes, so the 256 bytes have to grow while
    // the buffer is being written.
    for (int i = 0; i < 25; ++i) Quad(b, 0, 0, 1, 1, 0xFFFFFF);
    Call("vertex_end", {Real(b)});
    EXPECT_EQ(Num("vertex_get_number", {Real(b)}), 150);
    EXPECT_GE(Num("vertex_get_buffer_size", {Real(b)}), 150 * 12);
    EXPECT_EQ(VertexBuffer_Create(0), -1);
    // Sizes past 32 bits must be refused and not cut down to a small number that would seem to
    // succeed.
    EXPECT_EQ(VertexBuffer_Create(int64_t{1} << 33), -1);
    EXPECT_EQ(Num("vertex_create_buffer_ext", {Real(4294967295.0)}), -1);
    TakeError();
}

TEST_F(VertexBuffersTest, EndingAndSubmittingInTheWrongStateFails)
{
    const int fmt = PositionColour();
    const int b = static_cast<int>(Num("vertex_create_buffer", {}));
    // The buffer has never been ended, so there is no format to draw it with.
    Call("vertex_submit", {Real(b), Real(4), Real(-1)});
    EXPECT_NE(TakeError().find("vertex_submit: Must finish with vertex_end() before submitting."), std::string::npos);
    Call("vertex_begin", {Real(b), Real(fmt)});
    // Only the position is written, 8 of the 12 bytes, which leaves the vertex open.
    Call("vertex_position", {Real(b), Real(1), Real(1)});
    Call("vertex_end", {Real(b)});
    EXPECT_NE(TakeError().find("Must finish writing vertex before end."), std::string::npos);
    // Release mode: the half vertex stays uncounted.
    SetVertexAccessMode(false);
    Call("vertex_begin", {Real(b), Real(fmt)});
    Call("vertex_position", {Real(b), Real(1), Real(1)});
    Call("vertex_end", {Real(b)});
    EXPECT_EQ(GetVertexBuffer(b)->vertexCount, 0u);
    EXPECT_EQ(GetVertexBuffer(b)->endedFormat, fmt);
    // The unchecked set skips calls it cannot serve instead of crashing.
    for (double id : {-1.0, 9999.0, static_cast<double>(b)}) {
        Call("vertex_position", {Real(id), Real(1), Real(1)});
        Call("vertex_colour", {Real(id), Real(1), Real(1)});
        Call("vertex_submit", {Real(id), Real(4), Real(-1)});
        // Freezing b would be served; only the ids it cannot serve here.
        if (id != b) Call("vertex_freeze", {Real(id)});
    }
    SetVertexAccessMode(true);
    // The buffer holds no whole vertex, but the kind is checked all the same: 6, a fan, passes
    // while the data is not frozen and is refused below once it is.
    Call("vertex_submit", {Real(b), Real(6), Real(-1)});
    EXPECT_EQ(TakeError(), "") << "a fan is fine unfrozen";
    const int frozen = static_cast<int>(Num("vertex_create_buffer", {}));
    Call("vertex_begin", {Real(frozen), Real(fmt)});
    Quad(frozen, 0, 0, 1, 1, 0);
    Call("vertex_end", {Real(frozen)});
    Call("vertex_freeze", {Real(frozen)});
    Call("vertex_submit", {Real(frozen), Real(6), Real(-1)});
    EXPECT_NE(TakeError().find("vertex_submit: Primitive type error."), std::string::npos);
}

TEST_F(VertexBuffersTest, DeletingAFormatClosesItsBuilders)
{
    const int fmt = PositionColour();
    const int b = static_cast<int>(Num("vertex_create_buffer", {}));
    Call("vertex_begin", {Real(b), Real(fmt)});
    Call("vertex_format_delete", {Real(fmt)});
    // Deleting the format reaches into buffers still being built with it; otherwise the writers
    // would go on using a format that is gone.
    EXPECT_EQ(GetVertexBuffer(b)->buildingFormat, -1);
    Call("vertex_position", {Real(b), Real(1), Real(1)});
    // Checked mode treats the buffer as if it had never been opened. Release mode below drops the
    // write silently and leaves the offset at 0.
    EXPECT_NE(TakeError().find("Must use vertex_begin() before writing"), std::string::npos);
    SetVertexAccessMode(false);
    Call("vertex_position", {Real(b), Real(1), Real(1)});
    EXPECT_EQ(GetVertexBuffer(b)->writeOffset, 0u);
    SetVertexAccessMode(true);
    // Ended after its format went, the buffer has no format to draw with.
    Call("vertex_end", {Real(b)});
    EXPECT_EQ(GetVertexBuffer(b)->endedFormat, -1);
}

TEST_F(VertexBuffersTest, ASecondVertexEndKeepsTheBufferDrawable)
{
    const int fmt = PositionColour();
    const int b = static_cast<int>(Num("vertex_create_buffer", {}));
    Call("vertex_begin", {Real(b), Real(fmt)});
    Quad(b, 0, 0, kWidth, kHeight, 0x00FF00);
    Call("vertex_end", {Real(b)});
    // Nothing is open any more. The second end must not replace the ended format with the -1 that
    // marks no open format, or the submit below would have nothing to draw with.
    Call("vertex_end", {Real(b)});
    EXPECT_EQ(TakeError(), "");
    EXPECT_EQ(GetVertexBuffer(b)->endedFormat, fmt);
    DrawClear(kBlack);
    Call("vertex_submit", {Real(b), Real(4), Real(-1)});
    EXPECT_EQ(TakeError(), "");
    GR_FlushBatch();
    EXPECT_EQ(At(Screen(), 5, 5), 0xFF00FF00u);
}

TEST_F(VertexBuffersTest, LargeListsAndStripsGoInPieces)
{
    const int fmt = PositionColour();
    const int b = static_cast<int>(Num("vertex_create_buffer", {}));
    Call("vertex_begin", {Real(b), Real(fmt)});
    // Only the writes run unchecked, to keep 40,000 calls quick. The begin and the end stay
    // checked.
    SetVertexAccessMode(false);
    for (int i = 0; i < 20000; ++i) {
        // Off the screen, as only the number of draws matters here.
        Call("vertex_position", {Real(b), Real(-10), Real(-10)});
        Call("vertex_colour", {Real(b), Real(0), Real(1)});
    }
    SetVertexAccessMode(true);
    Call("vertex_end", {Real(b)});
    GR_FlushBatch();
    uint64_t before = GR_DrawCallCount();
    Call("vertex_submit", {Real(b), Real(4), Real(-1)});
    GR_FlushBatch();
    // 20,000 vertices are more than the 16,384 a batch holds, so a list takes two pieces, and so
    // does the strip below.
    EXPECT_EQ(GR_DrawCallCount() - before, 2u);
    before = GR_DrawCallCount();
    Call("vertex_submit", {Real(b), Real(5), Real(-1)});
    GR_FlushBatch();
    EXPECT_EQ(GR_DrawCallCount() - before, 2u);
}

// Strips and fans too long for one batch go in pieces; the primitive that
// joins two pieces (here the only one on screen, every other vertex lying
// off it) must still be drawn.
TEST_F(VertexBuffersTest, LongStripsAndFansDrawAcrossTheirPieces)
{
    // The row is set on a pixel centre, so that the line strip lights row kHeight / 2 clearly.
    const float w = kWidth, h = kHeight, row = kHeight / 2 + 0.5f;
    const int last = GR_BATCH_CAPACITY - 1;  // the first piece's last vertex
    struct Point {
        float x, y;
    };
    struct Case {
        const char* name;
        int kind;
        Point before, after;              // every vertex outside the window
        std::vector<Point> window;        // from vertex `last + first`
        int first;
        bool wholeScreen;                 // else the middle row only
    };
    // The line's only segment on screen runs from the first piece's last vertex to the next one.
    // The strip's four corners sit at last - 1 to last + 2, so both triangles of the rectangle
    // reach across the cut. The fan hangs on vertex 0 at the origin; its one triangle with area
    // uses last and last + 1, so the second piece needs the hub again as well as the vertex before
    // the cut.
    const Case cases[] = {
        {"line strip", 3, {-1000, row}, {w + 1000, row}, {{0, row}, {w, row}}, 0, false},
        {"triangle strip", 5, {-1000, -1000}, {-1000, -1000}, {{0, 0}, {w, 0}, {0, h}, {w, h}}, -1, true},
        {"triangle fan", 6, {0, 0}, {0, 0}, {{2 * w, 0}, {0, 2 * h}}, 0, true},
    };
    const int fmt = PositionColour();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int b = static_cast<int>(Num("vertex_create_buffer", {}));
        Call("vertex_begin", {Real(b), Real(fmt)});
        SetVertexAccessMode(false);
        const int start = last + c.first;
        for (int i = 0; i < 40000; ++i) {
            const int k = i - start;
            // With the strip, start is last - 1, so vertex last - 1 has k = 0 and takes the first
            // window point; smaller numbers use before, and those past the window use after.
            const Point p = k < 0 ? c.before : k < static_cast<int>(c.window.size()) ? c.window[k] : c.after;
            Call("vertex_position", {Real(b), Real(p.x), Real(p.y)});
            Call("vertex_colour", {Real(b), Real(0x0000FF), Real(1)});
        }
        SetVertexAccessMode(true);
        Call("vertex_end", {Real(b)});
        DrawClear(kBlack);
        Call("vertex_submit", {Real(b), Real(c.kind), Real(-1)});
        GR_FlushBatch();
        const std::vector<uint32_t> shot = Screen();
        // Counts pixels that are not red, so a gap at the cut shows up as a number above zero.
        int unlit = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if ((c.wholeScreen || y == kHeight / 2) && At(shot, x, y) != 0xFF0000FFu) ++unlit;
        EXPECT_EQ(unlit, 0);
        Call("vertex_delete_buffer", {Real(b)});
    }
}

// Release-mode vertex_submit passes its primitive kind on unchecked: -1, the
// batch's mark for "empty", left each submit's vertices counted and the next
// written past the batch's memory.
TEST_F(VertexBuffersTest, ReleaseModeSubmitsOfNoPrimitiveDrawNothing)
{
    const int fmt = PositionColour();
    const int b = static_cast<int>(Num("vertex_create_buffer", {}));
    Call("vertex_begin", {Real(b), Real(fmt)});
    Quad(b, 0, 0, kWidth, kHeight, 0x00FF00);
    Call("vertex_end", {Real(b)});
    SetVertexAccessMode(false);
    DrawClear(kBlack);
    GR_FlushBatch();
    const uint64_t before = GR_DrawCallCount();
    // Each submit would add six vertices. 5,000 of them make 30,000, enough to pass the batch
    // capacity if they were counted and never flushed.
    for (double kind : {-1.0, 0.0, -7.0, 8.0, 99.0})
        for (int i = 0; i < 5000; ++i) {
            Call("vertex_submit", {Real(b), Real(kind), Real(-1)});
            ASSERT_LE(GR_BatchCount(), GR_BATCH_CAPACITY) << kind;
        }
    GR_FlushBatch();
    EXPECT_EQ(GR_DrawCallCount(), before);
    EXPECT_EQ(At(Screen(), 5, 5), kBlack);
    // The same buffer with a real kind must still draw, which shows that the odd kinds left the
    // batch usable.
    Call("vertex_submit", {Real(b), Real(4), Real(-1)});
    GR_FlushBatch();
    EXPECT_EQ(At(Screen(), 5, 5), 0xFF00FF00u);
    SetVertexAccessMode(true);
}

TEST_F(VertexBuffersTest, FrozenAndUnfrozenBuffersDrawTheSamePixels)
{
    const int fmt = PositionColour();
    int ids[2];
    // Two buffers with the same contents, of which only the second is frozen. The second quad
    // overlaps the first, so the order of drawing counts too.
    for (int& id : ids) {
        id = static_cast<int>(Num("vertex_create_buffer", {}));
        Call("vertex_begin", {Real(id), Real(fmt)});
        Quad(id, 4, 4, 30, 20, 0x00FF00);
        Quad(id, 10, 10, 50, 40, 0x0000FF);
        Call("vertex_end", {Real(id)});
    }
    Call("vertex_freeze", {Real(ids[1])});
    ASSERT_TRUE(GetVertexBuffer(ids[1])->frozen);
    // Freezing gives up the memory copy, so from here on data must not be read.
    EXPECT_EQ(GetVertexBuffer(ids[1])->data, nullptr);
    std::vector<uint32_t> shots[2];
    for (int i = 0; i < 2; ++i) {
        DrawClear(0xFF000000u);
        Call("vertex_submit", {Real(ids[i]), Real(4), Real(-1)});
        GR_FlushBatch();
        shots[i] = Screen();
    }
    // Whole screens are compared without tolerance: both paths must agree to the last bit. The two
    // pixels below lie in one quad each and show that something was drawn at all.
    EXPECT_EQ(shots[0], shots[1]);
    EXPECT_EQ(At(shots[0], 5, 5), 0xFF00FF00u);
    EXPECT_EQ(At(shots[0], 45, 35), 0xFF0000FFu);
    // The device drops buffer objects at its end; the next submit freezes again.
    FreeVertexBufferObjects();
    EXPECT_EQ(GetVertexBuffer(ids[1])->bufferObject, nullptr);
    // Frozen now describes the buffer's state, not whether an OpenGL object exists. The submit has
    // to make a new one before it can draw.
    Call("vertex_submit", {Real(ids[1]), Real(4), Real(-1)});
    EXPECT_NE(GetVertexBuffer(ids[1])->bufferObject, nullptr);
}

TEST_F(VertexBuffersTest, ReopenedWithASmallerFormatDrawsOnlyWhatFits)
{
    const int big = Format({"vertex_format_add_position_3d", "vertex_format_add_colour"});
    const int small = Format({"vertex_format_add_colour"});
    const int b = static_cast<int>(Num("vertex_create_buffer", {}));
    Call("vertex_begin", {Real(b), Real(big)});
    Call("vertex_position_3d", {Real(b), Real(0), Real(0), Real(0)});
    Call("vertex_colour", {Real(b), Real(0), Real(1)});
    Call("vertex_end", {Real(b)});
    Call("vertex_begin", {Real(b), Real(small)});
    for (int i = 0; i < 3; ++i) Call("vertex_colour", {Real(b), Real(0), Real(1)});
    // Still ended with the 16-byte format: 12 bytes written hold no whole vertex.
    GR_FlushBatch();
    const uint64_t before = GR_DrawCallCount();
    // Points, since one whole vertex would then be enough to cause a draw.
    Call("vertex_submit", {Real(b), Real(1), Real(-1)});
    GR_FlushBatch();
    EXPECT_EQ(GR_DrawCallCount(), before);
}

// The buffer conversions copy vertexCount vertices of the ended format from
// the vertex data: a count larger than the bytes written read past them.
TEST_F(VertexBuffersTest, BufferConversionsSeeOnlyTheVerticesWritten)
{
    const int big = Format({"vertex_format_add_position_3d", "vertex_format_add_colour"});  // 16 bytes
    const int small = Format({"vertex_format_add_colour"});                                   // 4 bytes
    Call("vertex_format_begin", {});
    for (int i = 0; i < 2; ++i) Call("vertex_format_add_custom", {Real(4), Real(14)});
    // Two elements of four floats each, 16 bytes apiece.
    const int twoFloat4 = static_cast<int>(Num("vertex_format_end", {}));  // 32 bytes
    struct Case {
        const char* name;
        int writes;        // vertex_colour into a reopened buffer, or vertex_float1 in release mode
        bool releaseMode;
        int32_t expected;  // whole vertices of the ended format written
    };
    const Case cases[] = {
        {"reopened with a smaller format", 9, false, 2},  // 36 bytes: two of 16
        {"release-mode writes smaller than the format", 20, true, 2},  // 80 bytes, counted as 10 of 32
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int b = static_cast<int>(Num("vertex_create_buffer_ext", {Real(256)}));
        // Both branches make the count and the bytes disagree. The first ends the buffer with
        // 16-byte vertices and then writes 9 colours of 4 bytes without ending it again. The
        // second writes single floats where four belong, so each write passes for a whole element.
        if (!c.releaseMode) {
            Call("vertex_begin", {Real(b), Real(big)});
            Call("vertex_position_3d", {Real(b), Real(0), Real(0), Real(0)});
            Call("vertex_colour", {Real(b), Real(0), Real(1)});
            Call("vertex_end", {Real(b)});
            Call("vertex_begin", {Real(b), Real(small)});
            for (int i = 0; i < c.writes; ++i) Call("vertex_colour", {Real(b), Real(0), Real(1)});
        } else {
            Call("vertex_begin", {Real(b), Real(twoFloat4)});
            SetVertexAccessMode(false);
            for (int i = 0; i < c.writes; ++i) Call("vertex_float1", {Real(b), Real(7)});
            SetVertexAccessMode(true);
            Call("vertex_end", {Real(b)});
        }
        BufferVertexSource source{};
        ASSERT_TRUE(g_BufferGraphicsLinks.getVertexBuffer(b, &source));
        EXPECT_EQ(source.vertexCount, c.expected);
        // Ties the count to the bytes really written: 2 * 16 = 32 of 36 in the first case, 2 * 32
        // = 64 of 80 in the second.
        EXPECT_LE(static_cast<uint32_t>(source.vertexCount) * g_BufferGraphicsLinks.vertexFormatSize(source.formatId),
                  GetVertexBuffer(b)->writeOffset);
    }
}

TEST_F(VertexBuffersTest, BuffersFromBinaryBuffers)
{
    const int fmt = Format({"vertex_format_add_position_3d"});
    const int bin = Buffer_Create(30, eBuffer_Fixed, 1);
    IBuffer* src = Buffer_Get(bin);
    for (int i = 0; i < 30; ++i) src->m_pData[i] = static_cast<uint8_t>(i);
    // The bytes were stored straight into the memory, so the used size has to be set by hand.
    src->m_UsedSize = 30;
    const int v = static_cast<int>(Num("vertex_create_buffer_from_buffer", {Real(bin), Real(fmt)}));
    VertexBuffer* vb = GetVertexBuffer(v);
    ASSERT_NE(vb, nullptr);
    // 30 bytes hold two vertices of 12 with 6 left over. All 30 are copied, but only whole
    // vertices are counted, and the capacity is raised to the 256-byte minimum.
    EXPECT_EQ(vb->vertexCount, 2u);
    EXPECT_EQ(vb->writeOffset, 30u);
    EXPECT_EQ(vb->capacity, 256u);
    // Two vertices from offset 24 ask for 24 bytes where the source has only 6 left, its values 24
    // to 29. Here the capacity is exactly what was asked for.
    const int w = static_cast<int>(Num("vertex_create_buffer_from_buffer_ext", {Real(bin), Real(fmt), Real(24), Real(2)}));
    vb = GetVertexBuffer(w);
    ASSERT_NE(vb, nullptr);
    EXPECT_EQ(vb->capacity, 24u);
    EXPECT_EQ(vb->data[0], 24);
    EXPECT_EQ(vb->data[5], 29);
    EXPECT_EQ(vb->data[6], 0) << "past the source's end stays zero";
    // Zero, a negative count, and one whose 12 * 1e9 bytes pass 32 bits. Each must give -1 and an
    // error, not a buffer of a wrong size.
    for (double count : {0.0, -3.0, 1e9}) {
        EXPECT_EQ(Num("vertex_create_buffer_from_buffer_ext", {Real(bin), Real(fmt), Real(0), Real(count)}), -1);
        EXPECT_NE(TakeError().find("could not create vertex buffer"), std::string::npos) << count;
    }
    Buffer_Destroy(bin);
}

}  // namespace
