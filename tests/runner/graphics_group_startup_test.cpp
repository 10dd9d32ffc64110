// Start-up wiring: after the first phase of Runner_Init the built-in
// variables and the graphics group resolve through their registries, the
// window module knows the header's window size and the debug overlay sits in
// the device seams; the second phase hands the command line's overlay flags
// to the overlay and, reading the game, starts FreeType.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "vm/builtin_variables.h"
#include "vm/debug_builtins.h"
#include "value/abi/function_registry.h"
#include "graphics/debug_overlay.h"
#include "graphics/gl/graphics_seams.h"
#include "graphics/window_module.h"
#include "runner/object_test_support.h"
#include "runner/room_start.h"
#include "runner/startup.h"
#include "runner/startup_test_support.h"
#include "sprite/font.h"

using namespace object_test;

namespace {

void IgnoreHeadlessExit() {}

class GraphicsGroupStartupTest : public StartupFixture {
protected:
    void SetUp() override {
        StartupFixture::SetUp();
        RoomStart_SetHeadlessExit(IgnoreHeadlessExit);
        char pattern[] = "/tmp/graphics_group_startupXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        Runner_Shutdown();
        RoomStart_SetHeadlessExit(nullptr);
        g_RoomChangeDone = false;
        DebugOverlaySetFlags(0);
        GR_Seams_Reset();
        Window_ResetHooks();
        WindowModuleInit();
        GR_CreateWindow(640, 480);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        StartupFixture::TearDown();
    }
};

}  // namespace

TEST_F(GraphicsGroupStartupTest, TheFirstPhaseRegistersVariablesAndDrawingBuiltins) {
    writer.header().windowWidth = 800;
    writer.header().windowHeight = 600;
    DebugOverlaySetFlags(0);
    StartWith({"-headless", "-audiodebug"});
    ASSERT_FALSE(g_RunnerFirstPhase) << log.text;

    // Instance, game and room rows of the built-in variables.
    for (const char* name : {"x", "image_index", "fps", "room_speed", "argument0"})
        EXPECT_GE(Variable_BuiltIn_Find(name), 0) << name;
    EXPECT_LT(Variable_BuiltIn_Find("no_such_variable"), 0);

    int id = -1;
    for (const char* name : {"draw_rectangle", "draw_text", "draw_sprite", "draw_background", "texture_get_uvs",
                             "draw_skeleton", "surface_create", "part_type_create"})
        EXPECT_TRUE(Function_Find(name, &id)) << name;

    // "Create Window" told the window module the header's size.
    EXPECT_EQ(WindowGetRequestedWidth(), 800);
    EXPECT_EQ(WindowGetRequestedHeight(), 600);

    // The overlay is in the device seams and behind show_debug_overlay, but
    // takes the command line's flags only when graphics start.
    EXPECT_EQ(GR_Seams().debugPrepare, &DebugOverlayInit);
    EXPECT_EQ(GR_Seams().debugDrawBars, &DebugOverlayDraw);
    EXPECT_EQ(g_DebugBuiltinLinks.setOverlay, &DebugOverlayShow);
    EXPECT_EQ(DebugOverlayGetFlags(), 0);

    Runner_Init();  // the second phase
    EXPECT_EQ(DebugOverlayGetFlags(), DEBUG_OVERLAY_AUDIO);
}

// Reading the game data starts FreeType, so a font file beside the game
// loads at run time.
TEST_F(GraphicsGroupStartupTest, LoadingTheGameStartsFreeType) {
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", dir + "/dejavusans.ttf");
    StartWith({"-headless"});
    Runner_Init();
    ASSERT_TRUE(log.has("PrepareGame()\n")) << log.text;
    log.text.clear();
    const int font = Font_Add("dejavusans.ttf", 12, false, false, 32, 127);
    EXPECT_GE(font, 0);
    EXPECT_FALSE(log.has("FreeType :: ")) << log.text;
    Font_FreeAll();
}
