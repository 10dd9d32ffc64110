// The trophy and credits rooms as a player sees them: the built data file
// played in process on an offscreen OpenGL device, the room entered as
// room_goto enters it, frames drawn and read back. Each of the eight trophy
// rows shows sprite 14's earned frame (gold) exactly where its flag is set,
// and the grey frame elsewhere; the credits text starts on a whole pixel.
#include <cmath>
#include <filesystem>

#include "game/game_fixture.h"
#include "graphics/frame.h"
#include "graphics/gl_test_fixture.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/graphics_seams.h"
#include "platform/engine_state.h"
#include "platform/offscreen_gl.h"
#include "room/room.h"
#include "runner/loop/main_loop.h"
#include "sprite/background.h"
#include "sprite/sprite.h"
#include "world/pending_room.h"

using namespace game_test;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 320;

class DrawnRoomTest : public GameTest {
protected:
    static std::string DataFile() { return std::string(RUNNER_BINARY_DIR) + "/game/skorvania.ios"; }
    static OffscreenGL* Context() {
        static OffscreenGL* gl = OffscreenGL_Create(kWidth, kHeight);
        return gl;
    }
    void TearDown() override {
        g_SwitchHeadless = true;
        GameTest::TearDown();
        if (deviceOpen) {
            GR_OpenGL_Shutdown();
            GR_D3D_End();
        }
    }

    // False (and skipped) in a build without the data file or the units.
    bool Playable() {
        if (!std::filesystem::exists(DataFile())) return false;
        for (int i = 0; i < GAME_CODE_COUNT; ++i)
            if (g_GameCodeTable[i].function == nullptr) return false;
        return true;
    }

    // The device opened and the data file loaded and started as -headless
    // does; from then on frames are drawn, with the data file's textures, as
    // the windowed program draws them.
    void OpenAndStart() {
        ASSERT_NE(Context(), nullptr) << "no offscreen OpenGL context";
        ASSERT_TRUE(OffscreenGL_MakeCurrent(Context()));
        GR_SetRenderSize(kWidth, kHeight);
        DisplaySetSize(kWidth, kHeight);
        ASSERT_TRUE(GR_D3D_Init(nullptr, kWidth, kHeight, 0));
        deviceOpen = true;
        // Without sound: the menu's music would stream while the test ends.
        StartFile(DataFile(), {"-noaudio"});
        ASSERT_TRUE(g_EngineFlags.running) << log.text;
        g_SwitchHeadless = false;
        Background_InitTextures();
        Sprite_InitTextures();
        g_MainLoop.frameWait = false;
        g_MainLoopLinks.wait = [](int64_t) {};
    }

    // The room entered as room_goto enters it, and a few frames drawn; its
    // controller.
    CInstance* Enter(int32_t room) {
        g_PendingRoomCode = room;
        for (int i = 0; i < 4 && g_EngineFlags.running; ++i) MainLoopTick();
        EXPECT_EQ(g_CurrentRoomIndex, room) << log.text;
        const std::vector<CInstance*> controllers = InstancesOf(20);
        EXPECT_EQ(controllers.size(), 1u);
        return controllers.empty() ? nullptr : controllers[0];
    }

    bool deviceOpen = false;
};

struct IconCase {
    const char* name;
    double highscore, round;
    // score10, orb, score20, snorl, score30, rounds20, score40, rounds40
    std::vector<int> earned;
};

class TrophyIconsTest : public DrawnRoomTest, public ::testing::WithParamInterface<IconCase> {};
using CreditsDrawnTest = DrawnRoomTest;

bool Near(uint32_t pixel, int r, int g, int b) {
    const int got[] = {static_cast<int>(pixel & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
                       static_cast<int>((pixel >> 16) & 0xFF)};
    const int want[] = {r, g, b};
    for (int i = 0; i < 3; ++i)
        if (got[i] - want[i] > 12 || want[i] - got[i] > 12) return false;
    return true;
}

// A registered built-in called with the arguments; its result as a number.
double CallBuiltin(const char* name, std::vector<RValue> args) {
    int id = -1;
    if (!Function_Find(name, &id)) return -1;
    const char* n;
    BuiltinRoutine routine;
    int count;
    uint8_t flag;
    Function_GetInfo(id, &n, &routine, &count, &flag);
    RValue result = RValue_Real(0);
    routine(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
    const double d = Num(&result);
    if (RValue_NeedsFree(result)) RValue_Free(&result);
    return d;
}

}  // namespace

TEST_P(TrophyIconsTest, EachRowShowsTheEarnedIconExactlyWhereItsFlagIsSet) {
    const IconCase& c = GetParam();
    if (!Playable()) GTEST_SKIP() << "no data file or units in this build: " << DataFile();
    ASSERT_NO_FATAL_FAILURE(OpenAndStart());
    SetReal(GlobalSlot(GV_highscore), c.highscore);
    SetReal(GlobalSlot(GV_lastscore), 3);
    SetReal(GlobalSlot(GV_game_round), c.round);
    SetReal(GlobalSlot(GV_is_spanish), 0);
    CInstance* room = Enter(2);
    ASSERT_NE(room, nullptr);
    const double column = Num(InstanceSlot(room, IV_stats_string_width));
    const std::vector<uint32_t> screen = ReadBackBuffer(kWidth, kHeight);
    ASSERT_FALSE(g_ErrorAborted) << log.text;

    // Each icon is drawn 20 pixels left of the text column, one row of font
    // 0 (15 pixels) apart from y 84; its cup's middle lies 6 right and 4
    // down of its corner: gold when earned, grey when not.
    const GameSlot kFlags[] = {IV_score10, IV_orb, IV_score20, IV_snorl, IV_score30, IV_rounds20, IV_score40, IV_rounds40};
    ASSERT_EQ(c.earned.size(), 8u);
    for (int row = 0; row < 8; ++row) {
        EXPECT_EQ(Num(InstanceSlot(room, kFlags[row])), c.earned[row]) << "row " << row;
        const int x = static_cast<int>(column) - 20 + 6;
        const int y = 84 + 15 * row + 4;
        ASSERT_TRUE(x >= 0 && x < kWidth) << x;
        const uint32_t cup = screen[static_cast<size_t>(y) * kWidth + x];
        if (c.earned[row] != 0)
            EXPECT_TRUE(Near(cup, 250, 200, 40)) << "row " << row << std::hex << " pixel " << cup;
        else
            EXPECT_TRUE(Near(cup, 110, 110, 120)) << "row " << row << std::hex << " pixel " << cup;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TrophyIconsTest,
    ::testing::Values(IconCase{"BestTenTwentyRounds", 10, 20, {0, 0, 0, 0, 0, 0, 0, 0}},
                      IconCase{"BestElevenTwentyOneRounds", 11, 21, {1, 0, 0, 0, 0, 1, 0, 0}},
                      IconCase{"BestFortyOneFortyOneRounds", 41, 41, {1, 0, 1, 0, 1, 1, 1, 1}}),
    [](const ::testing::TestParamInfo<IconCase>& info) { return std::string(info.param.name); });

// The credits text is centred on the room in font 0 but starts on a whole
// pixel, also when its width is odd, in both languages. (The width follows
// the save location's folder, a temporary one here.)
TEST_F(CreditsDrawnTest, TheCreditsTextStartsOnAWholePixel) {
    if (!Playable()) GTEST_SKIP() << "no data file or units in this build: " << DataFile();
    ASSERT_NO_FATAL_FAILURE(OpenAndStart());
    std::vector<double> widths;
    for (double spanish : {0.0, 1.0}) {
        SetReal(GlobalSlot(GV_is_spanish), spanish);
        CInstance* room = Enter(3);
        ASSERT_NE(room, nullptr);
        ASSERT_FALSE(g_ErrorAborted) << log.text;
        CallBuiltin("draw_set_font", {RValue_Real(0)});
        const double width = CallBuiltin("string_width", {*InstanceSlot(room, IV_display_text)});
        ASSERT_GT(width, 0);
        widths.push_back(width);
        const double x = Num(InstanceSlot(room, IV_display_text_x));
        EXPECT_EQ(x, std::floor(std::max(0.0, kWidth / 2 - width / 2))) << width;
    }
    RecordProperty("widths", ::testing::PrintToString(widths));
}
