// The display and window built-ins: fixed display answers, setters that ask
// for a display reset, the switches' ranges, and the window operations as
// they reach the window layer (recorded here through the window hooks).
#include <cstdlib>
#include <string>
#include <vector>

#include "builtins/builtin_call_support.h"
#include "graphics/gl/graphics_seams.h"
#include "graphics/window_module.h"
#include "platform/shell_window.h"
#include "sprite/builtins/display_window_builtins.h"
#include "sprite/builtins/graphics_functions.h"

namespace {

struct Recorded {
    std::vector<std::string> calls;
    std::string caption;
    int mouseX = 0, mouseY = 0;
};
// The hooks are free functions without an object argument, so they reach the current test's record
// through this pointer. They use it unchecked, so they may run only between SetUp and TearDown.
Recorded* s_rec = nullptr;

void RecordSize(int w, int h) { s_rec->calls.push_back("size " + std::to_string(w) + "x" + std::to_string(h)); }
void RecordPosition(int x, int y) { s_rec->calls.push_back("position " + std::to_string(x) + "," + std::to_string(y)); }
void RecordCentre() { s_rec->calls.push_back("centre"); }
void RecordCaption(const char* c) { s_rec->caption = c; }
void RecordMouseSet(int x, int y) { s_rec->calls.push_back("mouse " + std::to_string(x) + "," + std::to_string(y)); }
void RawMouse(int, int* x, int* y) {
    *x = s_rec->mouseX;
    *y = s_rec->mouseY;
}
// One 1920 x 1080 display at the origin.
int OneScreen(double x1, double y1, double x2, double y2, double** out) {
    const ShellScreen screen{0, 0, 1920, 1080};
    *out = static_cast<double*>(calloc(8, sizeof(double)));
    // Fills eight doubles: four for the part of the rectangle on the display, then four for the
    // display itself. The buffer is not freed here; it passes to the caller through out.
    Shell_ComputeScreenRects(&screen, 1, x1, y1, x2, y2, *out);
    return 1;
}

class DisplayWindowBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        int id;
        // SetUp runs before each test but the function registry outlives them, so one known name
        // tells whether registration has already happened.
        if (!Function_Find("window_set_size", &id)) InitGraphicsFunctions();
        s_rec = &rec;
        // The reset must come before the assignments below, or it would drop them.
        Window_ResetHooks();
        WindowHooks& h = Window_Hooks();
        h.setWindowSize = RecordSize;
        h.setWindowPosition = RecordPosition;
        h.centreWindow = RecordCentre;
        h.propagateGameName = RecordCaption;
        h.setMousePosition = RecordMouseSet;
        h.getRawMouse = RawMouse;
        h.getScreenRects = OneScreen;
    }
    void TearDown() override {
        // Hooks go back first, so that none of the recorders is still installed once the pointer
        // is null.
        Window_ResetHooks();
        s_rec = nullptr;
    }
    Recorded rec;
};

// Copies row 0 of an array value. A missing array or one without rows gives an empty list, so the
// comparison fails instead of reading through null.
std::vector<double> Reals(const RValue& array) {
    std::vector<double> values;
    if (array.pArray == nullptr || array.pArray->rowCount < 1) return values;
    for (int i = 0; i < array.pArray->rows[0].length; ++i) values.push_back(array.pArray->rows[0].values[i].val);
    return values;
}

}  // namespace

TEST_F(DisplayWindowBuiltins, SwitchesKeepTheirRanges)
{
    // The level is held to 0..1: 3 reads back as 1 and -1 as 0.
    CallVoid("draw_set_swf_aa_level", {MakeReal(3)});
    EXPECT_EQ(CallReal("draw_get_swf_aa_level", {}), 1.0);
    CallVoid("draw_set_swf_aa_level", {MakeReal(-1)});
    EXPECT_EQ(CallReal("draw_get_swf_aa_level", {}), 0.0);

    CallVoid("display_set_timing_method", {MakeReal(1)});
    EXPECT_EQ(CallReal("display_get_timing_method", {}), 1.0);
    CallVoid("display_set_timing_method", {MakeReal(0)});
    EXPECT_EQ(CallReal("display_get_timing_method", {}), 0.0);
    // 2 is outside the accepted methods, so the 0 set just before still reads back.
    CallVoid("display_set_timing_method", {MakeReal(2)});
    EXPECT_EQ(CallReal("display_get_timing_method", {}), 0.0);

    CallVoid("display_set_sleep_margin", {MakeReal(7)});
    EXPECT_EQ(CallReal("display_get_sleep_margin", {}), 7.0);

    CallVoid("draw_enable_drawevent", {MakeReal(0)});
    EXPECT_FALSE(DisplayWindow_DrawEventEnabled());
    CallVoid("draw_enable_drawevent", {MakeReal(1)});
    EXPECT_TRUE(DisplayWindow_DrawEventEnabled());
}

TEST_F(DisplayWindowBuiltins, FixedAnswersAndResetRequests)
{
    EXPECT_EQ(CallReal("window_get_showborder", {}), 0.0);
    EXPECT_EQ(CallReal("window_get_sizeable", {}), 0.0);
    EXPECT_EQ(CallReal("window_get_visible", {}), 1.0);
    EXPECT_EQ(CallReal("display_get_orientation", {}), 0.0);
    EXPECT_EQ(CallReal("display_test_all", {MakeReal(1), MakeReal(2), MakeReal(3), MakeReal(4)}), 1.0);

    // Cleared before each setter, so a request seen afterwards can only come from that call.
    Window_ClearDisplayResetRequest();
    CallVoid("display_reset", {MakeReal(0), MakeReal(1)});
    EXPECT_TRUE(Window_DisplayResetRequested());
    Window_ClearDisplayResetRequest();
    CallVoid("window_set_fullscreen", {MakeReal(1)});
    EXPECT_TRUE(Window_DisplayResetRequested());
    EXPECT_EQ(CallReal("window_get_fullscreen", {}), 1.0);
    CallVoid("window_set_fullscreen", {MakeReal(0)});
    Window_ClearDisplayResetRequest();
}

TEST_F(DisplayWindowBuiltins, WindowOperationsReachTheWindowLayer)
{
    // One bad dimension is enough to stop the whole call: neither 0 x 100 nor 640 x -1 reaches the
    // hook.
    CallVoid("window_set_size", {MakeReal(0), MakeReal(100)});
    CallVoid("window_set_size", {MakeReal(640), MakeReal(-1)});
    EXPECT_TRUE(rec.calls.empty());
    // Arrives as two operations, position before size, and the last two arguments are a width and
    // height, not a corner.
    CallVoid("window_set_rectangle", {MakeReal(10), MakeReal(20), MakeReal(320), MakeReal(240)});
    CallVoid("window_center", {});
    CallVoid("window_mouse_set", {MakeReal(5), MakeReal(6)});
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"position 10,20", "size 320x240", "centre", "mouse 5,6"}));

    CallVoid("window_set_caption", {MakeString("Hello")});
    EXPECT_EQ(rec.caption, "Hello");
    EXPECT_EQ(CallText("window_get_caption", {}), "Hello");

    rec.mouseX = 33;
    rec.mouseY = 44;
    EXPECT_EQ(CallReal("window_mouse_get_x", {}), 33.0);
    EXPECT_EQ(CallReal("window_mouse_get_y", {}), 44.0);
}

// A rectangle wholly on the one display: the rectangle, then the display.
TEST_F(DisplayWindowBuiltins, VisibleRectsOfOneDisplay)
{
    RValue r = CallWith("window_get_visible_rects", {MakeReal(100), MakeReal(50), MakeReal(300), MakeReal(200)});
    ASSERT_EQ(r.kind, uint32_t(KIND_ARRAY));
    EXPECT_EQ(Reals(r), (std::vector<double>{100, 50, 300, 200, 0, 0, 1920, 1080}));
    // Released before r is reused for the second result.
    Release(r);
    // A rectangle off the display: zeros for the part on it.
    r = CallWith("window_get_visible_rects", {MakeReal(2000), MakeReal(0), MakeReal(2100), MakeReal(10)});
    EXPECT_EQ(Reals(r), (std::vector<double>{0, 0, 0, 0, 0, 0, 1920, 1080}));
    Release(r);
}
