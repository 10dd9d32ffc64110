// scr_display_size: the application surface follows the window's shape, and
// a window side of 0 never reaches the surface as NaN or infinity.
#include <cmath>

#include "game/game_fixture.h"
#include "value/rvalue_convert.h"

using namespace game_test;

namespace {

// The pretend window and application surface that the replaced built-ins read and write, with a
// record of the resizes.
struct Screen {
    double width = 0, height = 0;
    bool surfaceOn = true;
    int resizes = 0;
    double resizedW = -1, resizedH = -1;
};

// The replacements are plain routines without captures, so they reach the shared state through
// this function.
Screen& Scr() {
    static Screen s;
    return s;
}

class GameDisplayTest : public GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        // Replace looks names up among the registered built-ins, so the game must be started
        // first.
        Start();
        // The static state outlives a test, so each one begins with a fresh copy.
        Scr() = Screen{};
        Replace("window_get_width", [](RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue_Real(Scr().width); });
        Replace("window_get_height",
                [](RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue_Real(Scr().height); });
        Replace("application_surface_is_enabled",
                [](RValue& r, CInstance*, CInstance*, int, RValue*) { r = RValue_Real(Scr().surfaceOn ? 1 : 0); });
        Replace("application_surface_enable",
                [](RValue&, CInstance*, CInstance*, int, RValue* a) { Scr().surfaceOn = RValue_ToReal(&a[0]) > 0.5; });
        // The first argument is not looked at; the next two are the new width and height.
        Replace("surface_resize", [](RValue&, CInstance*, CInstance*, int, RValue* a) {
            ++Scr().resizes;
            Scr().resizedW = RValue_ToReal(&a[1]);
            Scr().resizedH = RValue_ToReal(&a[2]);
        });
        self = Make(8);
    }
    CInstance* self = nullptr;
};

// A window size and surface switch before the run, and the surface size and switch expected after
// it.
struct SizeCase {
    double w, h;
    bool surfaceBefore;
    double expectW, expectH;
    bool surfaceAfter;
};

TEST_F(GameDisplayTest, TheSurfaceTakesTheBandsNearestRatio) {
    // The expected sizes put the band between the ratios 1.77 and 2.25. A 1280 by 1024 window has
    // ratio 1.25, so the width becomes 1024 * 1.77 = 1812.48; 3000 by 1000 has ratio 3, so it
    // becomes 1000 * 2.25 = 2250. The 300 by 200 window is widened to 354, then scaled to 566.4 by
    // 320.
    const SizeCase cases[] = {
        {1600, 900, true, 1600, 900, false},               // inside the band: drawn straight
        {1280, 1024, false, 1024 * 1.77, 1024, true},      // too narrow: widened, surface on
        {3000, 1000, true, 2250, 1000, true},              // too wide
        {400, 500, true, 500 * 1.77, 500, true},           // 885 is not below 600
        {300, 200, true, 354.0 / 200 * 320, 320, true},    // too low: scaled up to 320
        {100, 0, true, 1, 320, true},                      // a side of 0: finite sizes only
        {0, 0, true, 1, 1, false},                         // no ratio at all: the band's branch
        {0, 100, true, 600, 100.0 / 177 * 600, true},
    };
    for (const SizeCase& c : cases) {
        Scr().width = c.w;
        Scr().height = c.h;
        Scr().surfaceOn = c.surfaceBefore;
        SetReal(InstanceSlot(self, IV_old_width), -1);  // forces a refresh
        // Cleared for each case, so the check below proves that this run resized the surface
        // exactly once.
        Scr().resizes = 0;
        EXPECT_EQ(RunNum(qnl_Script_scr_display_size, self), 0);
        ASSERT_EQ(Scr().resizes, 1) << c.w << "x" << c.h;
        EXPECT_TRUE(std::isfinite(Scr().resizedW) && std::isfinite(Scr().resizedH)) << c.w << "x" << c.h;
        EXPECT_NEAR(Scr().resizedW, c.expectW, 1e-9) << c.w << "x" << c.h;
        EXPECT_NEAR(Scr().resizedH, c.expectH, 1e-9) << c.w << "x" << c.h;
        EXPECT_EQ(Scr().surfaceOn, c.surfaceAfter) << c.w << "x" << c.h;
        // The script remembers the window's own size, not the corrected surface size, since the
        // window is what it compares on the next run.
        EXPECT_EQ(Num(InstanceSlot(self, IV_old_width)), c.w);
        EXPECT_EQ(Num(InstanceSlot(self, IV_old_height)), c.h);
    }
}

// The resize count shows whether the script acted: the first run resizes, a repeat with the same
// window does not, and one pixel of height is enough to resize again.
TEST_F(GameDisplayTest, AnUnchangedWindowLeavesTheSurfaceAlone) {
    Scr().width = 1600;
    Scr().height = 900;
    RunNum(qnl_Script_scr_display_size, self);  // first run: old size undefined
    EXPECT_EQ(Scr().resizes, 1);
    RunNum(qnl_Script_scr_display_size, self);
    EXPECT_EQ(Scr().resizes, 1);
    Scr().height = 901;
    RunNum(qnl_Script_scr_display_size, self);
    EXPECT_EQ(Scr().resizes, 2);
}

}  // namespace
