/*
 * Checks how a window module converts between window, surface, view and room coordinates, and how
 * it stores window settings, reads embedded image tables and flushes textures. Most tests run
 * against one global fake world: a test writes sizes, mouse position or room state into it, and
 * hooks installed before each test hand those values to the module when it asks. Settings that the
 * module forwards land in the same world, where the test reads them back. The flush test at the
 * end uses a graphics device fixture instead.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/texture_test_fixture.h"
#include "graphics/window_module.h"

namespace {

// What the fake shell, room and surfaces report.
struct FakeWorld {
    // Window and application surface start at the same size, so conversions run at scale 1 without
    // bars until a test changes one of them.
    int drawableW = 320, drawableH = 240;
    int appW = 320, appH = 240;
    bool room = false;
    int roomW = 0, roomH = 0;
    int mouseX = 0, mouseY = 0;
    bool cameras = false;
    bool haveCamera = true;
    // Sixteen floats handed out as they are; the camera test fills only the scale, translation and
    // last elements.
    float inverse[16] = {};
    std::string caption;
    int captionCalls = 0;
    bool cursorShown = true;
};
FakeWorld g_world;

// The lambdas capture nothing and read the global world at call time, so a test may change a size
// or the mouse after setup and the next conversion sees it. Resetting first keeps a hook set
// earlier from surviving among those not replaced here.
void InstallFakes()
{
    Window_ResetHooks();
    WindowHooks& h = Window_Hooks();
    h.getDrawableSize = [](int* w, int* hgt) {
        *w = g_world.drawableW;
        *hgt = g_world.drawableH;
    };
    h.getAppSurfaceSize = [](int* w, int* hgt) {
        *w = g_world.appW;
        *hgt = g_world.appH;
    };
    h.hasRoom = [] { return g_world.room; };
    h.getRoomSize = [](int* w, int* hgt) {
        *w = g_world.roomW;
        *hgt = g_world.roomH;
    };
    h.getRawMouse = [](int, int* x, int* y) {
        *x = g_world.mouseX;
        *y = g_world.mouseY;
    };
    h.usesCameras = [] { return g_world.cameras; };
    h.cameraViewProjection = [](int, bool, float out[16]) {
        // On failure the output stays unwritten, so the caller has to go by the return value.
        if (!g_world.haveCamera) return false;
        for (int i = 0; i < 16; ++i) out[i] = g_world.inverse[i];
        return true;
    };
    h.propagateGameName = [](const char* c) {
        g_world.caption = c;
        ++g_world.captionCalls;
    };
    h.showSystemCursor = [](bool show) { g_world.cursorShown = show; };
}

class WindowModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order matters: the world is fresh before the hooks can read it, and the hooks are in
        // place before the module's init might call them. Aspect and view scale are then set
        // explicitly, since tests change both.
        g_world = FakeWorld{};
        InstallFakes();
        WindowModuleInit();
        WindowSetKeepAspect(false);
        ViewSetScale(1.0f, 1.0f);
    }
    void TearDown() override
    {
        Window_ResetHooks();
        // Found entries point into the buffer that was loaded, which belongs to a test body, so
        // the table must not carry over into the next test.
        EmbeddedImages_Free();
    }
    // A slot whose port and view are the same rectangle unless given.
    static void Slot(int slot, float px, float py, float pw, float ph, float vx, float vy, float vw, float vh,
                     float angle = 0.0f)
    {
        // The second argument is the surface the view draws into; -1 means the window itself.
        ViewEnable(slot, -1, 0, px, py, pw, ph, vx, vy, vw, vh, angle);
    }
};

}  // namespace

TEST_F(WindowModuleTest, LetterboxKeepsTheSurfaceAspect)
{
    // The expected values are two corners, not a corner and a size. For the 320 x 240 surface in
    // 1000 x 600 the smaller scale is 600 / 240 = 2.5, giving 800 x 600 and bars of (1000 - 800) /
    // 2 = 100 at each side.
    struct Case {
        bool keep;
        int w, h;
        int x1, y1, x2, y2;
    } cases[] = {
        {true, 1000, 600, 100, 0, 900, 600},
        {true, 800, 800, 0, 100, 800, 700},
        {false, 1000, 600, 0, 0, 1000, 600},
        {true, 640, 480, 0, 0, 640, 480},
    };
    for (const Case& c : cases) {
        WindowSetKeepAspect(c.keep);
        g_world.drawableW = c.w;
        g_world.drawableH = c.h;
        int x1, y1, x2, y2;
        GetAppSurfaceRect(&x1, &y1, &x2, &y2);
        EXPECT_EQ(x1, c.x1) << c.w << "x" << c.h;
        EXPECT_EQ(y1, c.y1) << c.w << "x" << c.h;
        EXPECT_EQ(x2, c.x2) << c.w << "x" << c.h;
        EXPECT_EQ(y2, c.y2) << c.w << "x" << c.h;
    }
    // Without the application surface there is nothing to letterbox.
    WindowSetKeepAspect(true);
    // The height is still 480 from the last case, so a letterboxed surface would span 180 to 820;
    // 0 to 1000 shows that the aspect setting is ignored here.
    g_world.drawableW = 1000;
    WindowSetAppSurfaceEnabledLastFrame(false);
    int x1, y1, x2, y2;
    GetAppSurfaceRect(&x1, &y1, &x2, &y2);
    EXPECT_EQ(x1, 0);
    EXPECT_EQ(x2, 1000);
}

TEST_F(WindowModuleTest, BlackBarPointsLieLeftOfTheRoom)
{
    WindowSetKeepAspect(true);
    g_world.drawableW = 1000;
    g_world.drawableH = 600;
    g_world.room = true;
    Slot(0, 0, 0, 320, 240, 0, 0, 320, 240);
    int rx = 0, ry = 0;
    // The surface sits at x 100 with scale 2.5, so x becomes (50 - 100) / 2.5 = -20 and y becomes
    // 300 / 2.5 = 120. The result is not clamped to the room.
    WindowToRoom(50, 300, &rx, &ry);
    EXPECT_EQ(rx, -20);
    EXPECT_EQ(ry, 120);
    EXPECT_EQ(ViewAtWindowPoint(50, 300), -1);
    // (500 - 100) / 2.5 = 160 lies inside the port of slot 0, while the -20 above lies left of it.
    EXPECT_EQ(ViewAtWindowPoint(500, 300), 0);
    // Without a room only the letterbox offset is taken off.
    g_world.room = false;
    WindowToRoom(50, 300, &rx, &ry);
    EXPECT_EQ(rx, -50);
    EXPECT_EQ(ry, 300);
    // Slot 0 is still enabled, but without a room no view is reported.
    EXPECT_EQ(ViewAtWindowPoint(500, 300), -1);
}

TEST_F(WindowModuleTest, MouseFollowsTheHigherNumberedOfOverlappingViews)
{
    g_world.room = true;
    Slot(0, 0, 0, 320, 240, 0, 0, 320, 240);
    Slot(1, 0, 0, 160, 120, 1000, 1000, 160, 120);
    EXPECT_EQ(ViewActiveCount(), 2);
    g_world.mouseX = 50;
    g_world.mouseY = 40;
    // Both ports contain (50, 40); slot 1 wins, and its view origin of 1000 is added.
    EXPECT_EQ(ViewsMouseX(0), 1050);
    EXPECT_EQ(ViewsMouseY(0), 1040);
    // The fake mouse gives the same position whatever number it is asked for, so this 0 comes from
    // the module itself.
    EXPECT_EQ(ViewsMouseX(10), 0);
    // Outside the small port the lower view takes the point.
    g_world.mouseX = 200;
    EXPECT_EQ(ViewsMouseX(0), 200);
    // Asking for a slot by number skips the search: 200 is outside the port, 160 wide, and still
    // converts to 1000 + 200.
    EXPECT_EQ(WindowViewMouseX(1), 1200);
    // Views drawn into a surface are no candidates.
    ViewEnable(1, 5, 0, 0, 0, 160, 120, 1000, 1000, 160, 120, 0);
    g_world.mouseX = 50;
    EXPECT_EQ(ViewsMouseX(0), 50);
    ViewDisable(1);
    // Disabling a slot twice must lower the active count only once.
    ViewDisable(1);
    EXPECT_EQ(ViewActiveCount(), 1);
    // An inactive slot leaves the window position.
    EXPECT_EQ(WindowViewMouseX(7), 50);
    // A room with no candidate views scales to the room.
    ViewDisable(0);
    g_world.roomW = 640;
    g_world.roomH = 480;
    // 50 in a window 320 wide becomes 50 * 640 / 320 = 100 in the room.
    EXPECT_EQ(ViewsMouseX(0), 100);
}

TEST_F(WindowModuleTest, RotatedViewsConvertBothWays)
{
    g_world.drawableW = g_world.drawableH = g_world.appW = g_world.appH = 100;
    Slot(3, 0, 0, 100, 100, 0, 0, 100, 100, 90.0f);
    int px = 0, py = 0;
    // The turn is about the view's centre (50, 50): the point 25 to its right ends up 25 above it,
    // at (50, 25). The opposite conversion below has to undo exactly this.
    ViewRoomToWindow(3, 75, 50, &px, &py);
    EXPECT_EQ(px, 50);
    EXPECT_EQ(py, 25);
    int rx = 0, ry = 0;
    ViewWindowToRoom(3, 50, 25, &rx, &ry);
    EXPECT_EQ(rx, 75);
    EXPECT_EQ(ry, 50);
    // Scaled port, no rotation.
    Slot(4, 10, 20, 200, 100, 0, 0, 100, 50);
    // Port origin plus scaled offset: 10 + 30 * 200 / 100 = 70 and 20 + 10 * 100 / 50 = 40.
    ViewRoomToWindow(4, 30, 10, &px, &py);
    EXPECT_EQ(px, 70);
    EXPECT_EQ(py, 40);
    // An inactive slot leaves the outputs alone; room-to-window rounds.
    rx = ry = 7;
    ViewWindowToRoom(9, 50, 50, &rx, &ry);
    EXPECT_EQ(rx, 7);
    ViewRoomToWindow(9, 2.6f, 3.4f, &px, &py);
    EXPECT_EQ(px, 3);
    EXPECT_EQ(py, 3);
    // A port at the int limit: the mouse's distance from it is past the
    // range and ends at its end instead of overflowing.
    Slot(5, -2147483648.0f, 0, 100, 100, 0, 0, 100, 100);
    // The distance is 50 + 2147483648, which no int can hold, so x is clamped; y is unaffected.
    ViewWindowToRoom(5, 50, 50, &rx, &ry);
    EXPECT_EQ(rx, INT_MAX);
    EXPECT_EQ(ry, 50);
}

TEST_F(WindowModuleTest, CamerasConvertThroughTheInverseViewProjection)
{
    // Window x 80 of 320 is -0.5 in the -1 to 1 range, and 160 * -0.5 + 1160 = 1080. Likewise y 60
    // of 240 is -0.5, and 120 * -0.5 + 120 = 60, so y is not flipped.
    g_world.cameras = true;
    g_world.inverse[0] = 160.0f;
    g_world.inverse[5] = 120.0f;
    g_world.inverse[12] = 1160.0f;
    g_world.inverse[13] = 120.0f;
    g_world.inverse[15] = 1.0f;
    Slot(0, 0, 0, 320, 240, 0, 0, 320, 240);
    int rx = 0, ry = 0;
    ViewWindowToRoom(0, 80, 60, &rx, &ry);
    EXPECT_EQ(rx, 1080);
    EXPECT_EQ(ry, 60);
    // With no camera matrix the conversion falls back to the slot's port and view rectangles,
    // which are equal here.
    g_world.haveCamera = false;
    ViewWindowToRoom(0, 80, 60, &rx, &ry);
    EXPECT_EQ(rx, 80);
    EXPECT_EQ(ry, 60);
}

TEST_F(WindowModuleTest, DegenerateSizesConvertWithoutOverflow)
{
    g_world.drawableW = g_world.drawableH = 0;
    g_world.room = true;
    Slot(0, 0, 0, 320, 240, 0, 0, 320, 240);
    ViewSetScale(0.0f, 0.0f);
    int rx = 1, ry = 1;
    // The converted values are deliberately not compared; the calls only have to get through a
    // window and view scale of zero.
    WindowToRoom(50, 60, &rx, &ry);
    ViewDisable(0);
    g_world.roomW = 100;
    WindowToRoom(50, 60, &rx, &ry);
    EXPECT_EQ(ViewAtWindowPoint(1e30f, 1e30f), -1);
    int x1, y1, x2, y2;
    WindowSetKeepAspect(true);
    GetAppSurfaceRect(&x1, &y1, &x2, &y2);
    EXPECT_EQ(x2, 0);
}

TEST_F(WindowModuleTest, WishesAreStoredAndForwarded)
{
    EXPECT_EQ(WindowGetCaption(), std::string());
    WindowSetCaption("\"My Game\"");
    EXPECT_STREQ(WindowGetCaption(), "\"My Game\"");
    EXPECT_EQ(g_world.caption, "\"My Game\"");
    // A null caption is stored as an empty string and still forwarded, hence the count of two
    // calls.
    WindowSetCaption(nullptr);
    EXPECT_STREQ(WindowGetCaption(), "");
    EXPECT_EQ(g_world.captionCalls, 2);

    WindowSetColour(0x123456);
    EXPECT_EQ(WindowGetColour(), 0x123456u);

    // Clearing first ensures that the request seen below was raised by the fullscreen call.
    Window_ClearDisplayResetRequest();
    WindowSetFullscreen(true);
    EXPECT_TRUE(WindowGetFullscreen());
    EXPECT_TRUE(Window_DisplayResetRequested());
    WindowNoteFullscreen(false);
    EXPECT_FALSE(WindowGetFullscreen());

    // The cases alternate between hidden and shown, so a missed call to the hook would leave the
    // wrong state behind. The kind itself is kept as given.
    struct CursorCase {
        int kind;
        bool shown;
    } cursors[] = {{-1, false}, {0, true}, {-5, false}, {3, true}};
    for (const CursorCase& c : cursors) {
        WindowSetCursor(c.kind);
        EXPECT_EQ(WindowGetCursor(), c.kind);
        EXPECT_EQ(g_world.cursorShown, c.shown) << c.kind;
    }

    // The stand-in shell takes sizes as given.
    GR_CreateWindow(800, 600);
    EXPECT_EQ(WindowGetRequestedWidth(), 800);
    EXPECT_EQ(WindowGetRequestedHeight(), 600);
    WindowSetSize(0, 300);
    // The width of 300 would be valid alone; the width staying 800 shows that one bad side rejects
    // the whole call.
    WindowSetSize(300, -1);
    EXPECT_EQ(WindowGetWidth(), 800);
    WindowSetRectangle(5, 6, 320, 200);
    EXPECT_EQ(WindowGetX(), 5);
    EXPECT_EQ(WindowGetWidth(), 320);
    EXPECT_EQ(WindowGetHeight(), 200);

    WindowSetMinWidth(10);
    WindowSetMaxHeight(900);
    int a, b, c, d;
    WindowGetLimits(&a, &b, &c, &d);
    EXPECT_EQ(a, 10);
    // A limit that was not set reads as -1.
    EXPECT_EQ(b, -1);
    EXPECT_EQ(d, 900);
}

namespace {

// An EMBI chunk in a small file image: the chunk first, then the data.
struct EmbiFile {
    std::vector<uint8_t> bytes;
    // Writes the word low byte first and grows the buffer when needed, which can move it and
    // invalidate pointers taken before.
    void Word(size_t at, uint32_t w)
    {
        if (bytes.size() < at + 4) bytes.resize(at + 4);
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(w >> (8 * i));
    }
};

}  // namespace

// The chunk is a word that must be 1, a count, then pairs of name offset and entry offset from
// byte 8. Offsets count from the start of the file. Four pairs end at 8 + 4 * 8 = 40, the chunk
// size passed in.
TEST_F(WindowModuleTest, EmbeddedImagesAreFoundByNameWithinTheFile)
{
    EmbiFile f;
    f.bytes.resize(128);
    f.Word(0, 1);
    f.Word(4, 4);
    const char* names[] = {"pt_shape_pixel", "pt_shape_disk", "pt_shape_snow"};
    for (int i = 0; i < 3; ++i) std::strcpy(reinterpret_cast<char*>(&f.bytes[48 + 16 * i]), names[i]);
    f.Word(8, 48);
    f.Word(12, 96);
    f.Word(16, 64);
    f.Word(20, 1000000);  // entry past the end of the file
    f.Word(24, 80);
    f.Word(28, 96);
    f.Word(32, 7777777);  // name past the end
    f.Word(36, 96);
    // Taken after the buffer reached its full size; the later writes stay within it, so the
    // pointer remains valid.
    auto* data = f.bytes.data();
    ASSERT_TRUE(EmbeddedImages_Load(data, 40, data, f.bytes.size()));
    // Pairs with bad offsets still count; they just cannot be found.
    EXPECT_EQ(EmbeddedImages_Count(), 4);
    EXPECT_EQ(EmbeddedImages_Find("pt_shape_pixel", false), reinterpret_cast<ZRTPageEntry*>(data + 96));
    // With false the whole name must match; with true a part of it is enough.
    EXPECT_EQ(EmbeddedImages_Find("shape_pix", false), nullptr);
    EXPECT_EQ(EmbeddedImages_Find("shape_snow", true), reinterpret_cast<ZRTPageEntry*>(data + 96));
    EXPECT_EQ(EmbeddedImages_Find("pt_shape_disk", false), nullptr) << "its entry lies outside the file";

    // More images than the chunk holds: only those that fit are read.
    f.Word(4, 1000000);
    ASSERT_TRUE(EmbeddedImages_Load(data, 24, data, f.bytes.size()));
    // 24 bytes hold (24 - 8) / 8 = 2 pairs, whatever the count claims.
    EXPECT_EQ(EmbeddedImages_Count(), 2);

    f.Word(0, 2);
    EXPECT_FALSE(EmbeddedImages_Load(data, 40, data, f.bytes.size()));
    // A refused load also drops the table of the load before it.
    EXPECT_EQ(EmbeddedImages_Count(), 0);
    EXPECT_EQ(EmbeddedImages_Find("pt_shape_pixel", true), nullptr);
    // A chunk reaching past the file is not read.
    f.Word(0, 1);
    // 100 + 40 = 140 runs past the 128 bytes of the file.
    EXPECT_FALSE(EmbeddedImages_Load(data + 100, 40, data, f.bytes.size()));
}

class WindowTextureFlushTest : public TextureDeviceTest {};

// A GL name of -1 means the texture has none at the moment. The partial flush releases only the
// raw image, the full flush also the PNG one, and the render target keeps its framebuffer through
// both.
TEST_F(WindowTextureFlushTest, FlushSparesUploadedImagesUnlessAllAndRenderTargetsAlways)
{
    std::vector<uint8_t> png = EncodePng(Pattern(4, 4), 4, 4);
    std::vector<uint8_t> raw = RawData(2, 2, 1, std::vector<uint8_t>(8, 0xFF));
    DeviceConsoleCapture quiet;
    int imageId = TextureCreateFromFileImage(png.data(), static_cast<int32_t>(png.size()), false);
    GLTexture* image = TextureGetGL(imageId);
    GLTexture* fourBit = TextureGetGL(TextureCreateFromFileImage(raw.data(), static_cast<int32_t>(raw.size()), false));
    GLTexture* target = TextureGetGL(TextureCreateBlank(8, 8, true, 0));
    // Both images need a GL texture before the flush, or the -1 checked afterwards would prove
    // nothing.
    GR_Texture_Prefetch(image);
    GR_Texture_Prefetch(fourBit);
    ASSERT_GT(image->glName, 0);
    ASSERT_GT(fourBit->glName, 0);
    TextureFlush(false);
    EXPECT_GT(image->glName, 0);
    EXPECT_EQ(fourBit->glName, -1);
    EXPECT_GT(target->glName, 0);
    TextureFlush(true);
    EXPECT_EQ(image->glName, -1);
    EXPECT_GT(target->framebuffer, 0);
    // The next use makes it again from its source.
    DrawClear(0xFF000000u);
    DrawTexturedQuad(imageId, 0, 0);
    // The quad starts at (0, 0), so screen and texel positions agree; (1, 2) would also expose
    // swapped axes or a vertical flip.
    EXPECT_EQ(At(Screen(), 1, 2), Texel(1, 2));
}
