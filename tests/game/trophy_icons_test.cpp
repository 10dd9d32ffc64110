// The trophy room as a player sees it: the built data file played in
// process on an offscreen OpenGL device, the trophy room entered with a best
// score and a round count, a frame drawn and read back. Each of the eight
// trophy rows shows sprite 14's earned frame (gold) exactly where its flag
// is set, and the grey frame elsewhere.
#include <filesystem>

#include "game/game_fixture.h"
#include "graphics/frame.h"
#include "graphics/gl_test_fixture.h"
#include "graphics/gl/gl_device.h"
#include "graphics/gl/graphics_seams.h"
#include "graphics/texture_table.h"
#include "platform/engine_state.h"
#include "platform/offscreen_gl.h"
#include "room/room.h"
#include "runner/loop/main_loop.h"
#include "world/pending_room.h"
#include "sprite/background.h"
#include "sprite/sprite.h"

using namespace game_test;

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 320;

struct IconCase {
    const char* name;
    double highscore, round;
    // score10, orb, score20, snorl, score30, rounds20, score40, rounds40
    std::vector<int> earned;
};

class TrophyIconsTest : public GameTest, public ::testing::WithParamInterface<IconCase> {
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

    bool deviceOpen = false;
};

bool Near(uint32_t pixel, int r, int g, int b) {
    const int got[] = {static_cast<int>(pixel & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
                       static_cast<int>((pixel >> 16) & 0xFF)};
    const int want[] = {r, g, b};
    for (int i = 0; i < 3; ++i)
        if (got[i] - want[i] > 12 || want[i] - got[i] > 12) return false;
    return true;
}

}  // namespace

TEST_P(TrophyIconsTest, EachRowShowsTheEarnedIconExactlyWhereItsFlagIsSet) {
    const IconCase& c = GetParam();
    if (!std::filesystem::exists(DataFile())) GTEST_SKIP() << "no data file in this build: " << DataFile();
    for (int i = 0; i < GAME_CODE_COUNT; ++i) {
        if (g_GameCodeTable[i].function == nullptr) GTEST_SKIP() << g_GameCodeTable[i].name << " is not linked";
    }
    ASSERT_NE(Context(), nullptr) << "no offscreen OpenGL context";
    ASSERT_TRUE(OffscreenGL_MakeCurrent(Context()));
    GR_SetRenderSize(kWidth, kHeight);
    DisplaySetSize(kWidth, kHeight);
    ASSERT_TRUE(GR_D3D_Init(nullptr, kWidth, kHeight, 0));
    deviceOpen = true;
    // Loaded and started as -headless does; from here on frames are drawn,
    // with the data file's textures, as the windowed program draws them.
    // Without sound: the menu's music would stream while the test ends.
    StartFile(DataFile(), {"-noaudio"});
    ASSERT_TRUE(g_EngineFlags.running) << log.text;
    g_SwitchHeadless = false;
    Background_InitTextures();
    Sprite_InitTextures();

    SetReal(GlobalSlot(GV_highscore), c.highscore);
    SetReal(GlobalSlot(GV_lastscore), 3);
    SetReal(GlobalSlot(GV_game_round), c.round);
    SetReal(GlobalSlot(GV_is_spanish), 0);
    // The trophy room, entered as room_goto enters it; a few frames drawn.
    g_MainLoop.frameWait = false;
    g_MainLoopLinks.wait = [](int64_t) {};
    g_PendingRoomCode = 2;
    for (int i = 0; i < 4 && g_EngineFlags.running; ++i) MainLoopTick();
    ASSERT_EQ(g_CurrentRoomIndex, 2) << log.text;
    const std::vector<CInstance*> rooms = InstancesOf(20);
    ASSERT_EQ(rooms.size(), 1u);
    const double column = Num(InstanceSlot(rooms[0], IV_stats_string_width));
    const std::vector<uint32_t> screen = ReadBackBuffer(kWidth, kHeight);
    ASSERT_FALSE(g_ErrorAborted) << log.text;

    // Each icon is drawn 20 pixels left of the text column, one row of font
    // 0 (15 pixels) apart from y 84; its cup's middle lies 6 right and 4
    // down of its corner: gold when earned, grey when not.
    const GameSlot kFlags[] = {IV_score10, IV_orb, IV_score20, IV_snorl, IV_score30, IV_rounds20, IV_score40, IV_rounds40};
    ASSERT_EQ(c.earned.size(), 8u);
    for (int row = 0; row < 8; ++row) {
        EXPECT_EQ(Num(InstanceSlot(rooms[0], kFlags[row])), c.earned[row]) << "row " << row;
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
