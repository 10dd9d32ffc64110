// The platform group and the stand-ins of services this platform lacks:
// every name at its place in the registration order, the fixed answers and
// console lines of the stubs, the GUI space's conversions, opening addresses
// through a recording stand-in of xdg-open, and launching a game file that
// is nowhere.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "builtin_call_support.h"
#include "builtins/platform/display_gui.h"
#include "builtins/platform/platform_state.h"
#include "foundation/console.h"
#include "graphics/gl/graphics_seams.h"
#include "room/draw/application_surface.h"
#include "room/draw/room_draw.h"
#include "runner/function_groups.h"
#include "support/save_area_sandbox.h"
#include "value/abi/function_registry.h"
#include "value/ds/ds_grid.h"

namespace {

struct CaptureConsole : tagIConsole {
    bool Init() override { return true; }
    void Output(const char* fmt, ...) override
    {
        char line[512];
        va_list args;
        va_start(args, fmt);
        vsnprintf(line, sizeof line, fmt, args);
        va_end(args);
        text += line;
    }
    std::string text;
};

// Captures the debug and error consoles for the test's lifetime.
struct Consoles {
    Consoles() : debug(DebugConsole.obj), error(ErrorConsole.obj)
    {
        DebugConsole.obj = &debugText;
        ErrorConsole.obj = &errorText;
    }
    ~Consoles()
    {
        DebugConsole.obj = debug;
        ErrorConsole.obj = error;
    }
    tagIConsole* debug;
    tagIConsole* error;
    CaptureConsole debugText;
    CaptureConsole errorText;
};

// The whole table, registered into an empty one: a group an earlier test
// registered on its own would otherwise hold its names at lower ids. Only
// the table this fixture registered, unchanged since, is kept as it is (a
// test may have registered a group alone, then another all the rest).
void RegisterAll()
{
    static int s_registered = -1;
    int id;
    if (the_numb == s_registered && Function_Find("switch_theme_set", &id)) return;
    Function_Free();
    InitQNLFunctions();
    s_registered = the_numb;
}

int IdOf(const char* name)
{
    int id = -1;
    EXPECT_TRUE(Function_Find(name, &id)) << name;
    return id;
}

class PlatformGroup : public ::testing::Test {
protected:
    void SetUp() override { RegisterAll(); }
};

}  // namespace

// The Zarn group's sections follow each other in the group's order, and the
// tablet names come right after it; names inside a section are contiguous.
TEST_F(PlatformGroup, SectionsRegisterInTheGroupsOrder)
{
    const char* landmarks[] = {
        "virtual_key_add",  "achievement_post",   "cloud_synchronise",    "url_open",           "url_get_domain",       "ads_enable",
        "shop_leave_rating", "Zarn_GetTimer",     "get_timer",            "os_get_config",
        "code_is_compiled",  "display_get_dpi_x", "device_mouse_y_to_gui", "Zarn_OF_IsOnline",
        "achievement_map_leaderboard", "device_get_tilt_x",
        "device_is_keypad_open", "facebook_init", "os_is_paused",         "window_has_focus",
        "base64_encode",     "sha1_file",         "os_is_network_connected", "analytics_event_ext",
        "winphone_tile_title", "qnl_release_mode", "application_surface_enable", "application_get_position",
        "zrg_player_run",    "extension_stubfunc_real", "extension_stubfunc_string", "ps4_share_screenshot_enable",
        "xboxone_was_terminated", "xboxlive_user_is_signing_in", "uwp_was_terminated", "psn_user_for_pad",
        "matchmaking_tick_invites", "video_set_volume", "switch_theme_set", "win8_livetile_tile_notification",
        "win8_livetile_notification_end",
    };
    int previous = -1;
    for (const char* name : landmarks) {
        const int id = IdOf(name);
        EXPECT_GT(id, previous) << name;
        previous = id;
    }
    // The other platforms' families: 276 names from the first to the last.
    EXPECT_EQ(IdOf("switch_theme_set") - IdOf("ps4_share_screenshot_enable") + 1, 276);
    // The 33 tablet names, in a row.
    EXPECT_EQ(IdOf("win8_livetile_notification_end") - IdOf("win8_livetile_tile_notification") + 1, 33);
    // The push names in a row, after the Steam names and before the Zarn group.
    EXPECT_EQ(IdOf("push_cancel_local_notification") - IdOf("push_local_notification"), 3);
    EXPECT_LT(IdOf("push_cancel_local_notification"), IdOf("virtual_key_add"));
    // The variable-count names of the other platforms.
    for (const char* name : {"xboxone_fire_event", "xboxlive_matchmaking_find", "winphone_tile_cycle_images"}) {
        EXPECT_EQ(Function_GetArgCount(IdOf(name)), -1) << name;
    }
}

TEST_F(PlatformGroup, StubsGiveTheirValuesAndLines)
{
    Consoles consoles;
    EXPECT_EQ(CallReal("push_local_notification", {MakeReal(0), MakeString("a"), MakeString("b"), MakeString("c")}),
              0.0);
    EXPECT_NE(consoles.debugText.text.find("Push notification functionality not supported on this platform\n"),
              std::string::npos);
    for (const char* name :
         {"push_get_first_local_notification", "push_get_next_local_notification", "push_cancel_local_notification"}) {
        EXPECT_EQ(CallReal(name, {MakeReal(3)}), -1.0) << name;
    }

    consoles.debugText.text.clear();
    EXPECT_EQ(CallReal("win8_device_touchscreen_available", {}), 0.0);
    EXPECT_EQ(CallReal("win8_device_touchscreen_available", {}), 0.0);
    EXPECT_EQ(consoles.debugText.text, "Windows8 functionality not supported\nWindows8 functionality not supported\n");

    // Any of the other platforms' names: -1 whatever the arguments.
    EXPECT_EQ(CallReal("xboxone_get_user", {MakeString("x"), MakeReal(1)}), -1.0);
    EXPECT_EQ(CallReal("psn_tick", {}), -1.0);
    EXPECT_EQ(CallReal("switch_theme_set", {MakeReal(1), MakeReal(2), MakeReal(3)}), -1.0);

    EXPECT_EQ(CallReal("extension_stubfunc_real", {MakeReal(5)}), 0.0);
    EXPECT_EQ(CallText("extension_stubfunc_string", {}), "");
    EXPECT_EQ(CallReal("os_is_paused", {}), 0.0);
    EXPECT_EQ(CallReal("window_has_focus", {}), 1.0);
}

TEST_F(PlatformGroup, PhoneTilesCheckTheirArguments)
{
    Consoles consoles;
    EXPECT_EQ(CallReal("winphone_tile_title", {MakeReal(5)}), 0.0);
    EXPECT_EQ(consoles.debugText.text, "incorrect arguments to winphone_tile_title( title )\n");
    consoles.debugText.text.clear();
    EXPECT_EQ(CallReal("winphone_tile_back_content", {MakeString("a")}), 0.0);
    EXPECT_EQ(consoles.debugText.text, "Windows Phone functionality not supported on this platform\n");
    consoles.debugText.text.clear();
    EXPECT_EQ(CallReal("winphone_tile_icon_image", {}), 0.0);
    EXPECT_EQ(consoles.debugText.text, "incorrect arguments to winphone_tile_icon_image( filename )\n");

    consoles.debugText.text.clear();
    EXPECT_EQ(CallReal("winphone_tile_cycle_images", {}), 0.0);
    EXPECT_NE(consoles.debugText.text.find(
                  "incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n"),
              std::string::npos);
    EXPECT_NE(std::string(consoles.errorText.text).find("Illegal argument count"), std::string::npos);

    RValue r = CallWith("winphone_tile_count", {MakeReal(1)}, nullptr, nullptr, MakeKind(KIND_UNDEFINED));
    EXPECT_EQ(r.kind, uint32_t(KIND_UNDEFINED));
}

// The GUI space against the window: size mode over the whole window,
// maximise mode with and without offsets.
TEST_F(PlatformGroup, GuiSizeAndMaximiseConvertWindowPoints)
{
    struct Case {
        int windowW, windowH;
        bool maximise;
        int argc;  // maximise arguments
        double a[4];
        float x, y, gx, gy;
        double guiWidth;
    } cases[] = {
        {1280, 720, false, 2, {640, 360}, 640, 360, 320, 180, 640},
        {1024, 768, true, 0, {}, 300, 200, 300, 200, 1024},
        {800, 600, true, 4, {2, 2, 100, 50}, 300, 250, 100, 100, 800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowW);
        GR_SetRenderSize(c.windowW, c.windowH);
        if (c.maximise) {
            std::vector<RValue> args;
            for (int i = 0; i < c.argc; ++i) args.push_back(MakeReal(c.a[i]));
            RValue result = MakeReal(0);
            RoutineOf("display_set_gui_maximise")(result, nullptr, nullptr, c.argc, args.data());
            EXPECT_EQ(result.kind, uint32_t(KIND_UNDEFINED));
        } else {
            EXPECT_EQ(CallReal("display_set_gui_size", {MakeReal(c.a[0]), MakeReal(c.a[1])}), 0.0);
        }
        // Outside a GUI pass the settings reach the transform at the next pass.
        UpdateGUIMatrix();
        float gx = 0, gy = 0;
        WindowToGUI(c.x, c.y, &gx, &gy);
        EXPECT_FLOAT_EQ(gx, c.gx);
        EXPECT_FLOAT_EQ(gy, c.gy);
        EXPECT_EQ(CallReal("display_get_gui_width", {}), c.guiWidth);
    }
    GUI_Reset();
}

TEST_F(PlatformGroup, DeviceOutsideTheRangeLeavesTheResultAndDrawFlagNeedsMoreThanAHalf)
{
    for (double device : {10.0, -1.0}) {
        RValue r = CallWith("device_mouse_x_to_gui", {MakeReal(device)}, nullptr, nullptr, MakeKind(KIND_UNDEFINED));
        EXPECT_EQ(r.kind, uint32_t(KIND_UNDEFINED)) << device;
    }
    CallVoid("application_surface_draw_enable", {MakeReal(1)});
    EXPECT_TRUE(AppSurface_DrawAutomatically());
    CallVoid("application_surface_draw_enable", {MakeReal(0.5)});
    EXPECT_FALSE(AppSurface_DrawAutomatically());
    CallVoid("application_surface_draw_enable", {MakeReal(1)});
}

// A launch of a game file that exists nowhere would end the game for
// nothing: it is logged and dropped.
TEST_F(PlatformGroup, LaunchOfAGameFoundNowhereIsDropped)
{
    SaveAreaSandbox sandbox;
    Consoles consoles;
    PlayerLaunch_Clear();
    CallVoid("zrg_player_run", {MakeString("nowhere.ios"), MakeString("dir"), MakeReal(0), MakeReal(0)});
    EXPECT_EQ(g_PlayerLaunch.game, nullptr);
    EXPECT_NE(consoles.debugText.text.find("nowhere.ios"), std::string::npos);
    EXPECT_EQ(consoles.debugText.text.find("Launching game"), std::string::npos);

    // A game in the save area is queued with its resolved path.
    sandbox.Put("other.ios", "x");
    CallVoid("zrg_player_run", {MakeString("other.ios"), MakeString("dir"), MakeReal(0), MakeReal(0)});
    ASSERT_NE(g_PlayerLaunch.game, nullptr);
    EXPECT_TRUE(std::filesystem::equivalent(g_PlayerLaunch.game, std::filesystem::path(sandbox.save()) / "other.ios"));
    EXPECT_NE(consoles.debugText.text.find("Launching game from zrg_player_run..\n"), std::string::npos);
    PlayerLaunch_Clear();
}

namespace {

// A stand-in "xdg-open" first on PATH that records each argument on a line.
class RecordingOpener {
public:
    RecordingOpener()
    {
        char pattern[] = "/tmp/runner-open-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            ADD_FAILURE() << "no temporary directory";
            return;
        }
        m_dir = pattern;
        m_record = m_dir + "/record";
        const std::string script = m_dir + "/xdg-open";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" << m_record
                              << ".tmp'\nmv '" << m_record << ".tmp' '" << m_record << "'\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        if (const char* p = getenv("PATH")) m_oldPath = p;
        setenv("PATH", (m_dir + ":" + m_oldPath).c_str(), 1);
    }
    ~RecordingOpener()
    {
        setenv("PATH", m_oldPath.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    // What the stand-in was given, once it has run (waits up to 60 s).
    std::string Wait() const
    {
        for (int i = 0; i < 6000 && !std::filesystem::exists(m_record); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return Read();
    }
    std::string Read() const
    {
        std::ifstream in(m_record);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void Forget() const { std::filesystem::remove(m_record); }

private:
    std::string m_dir, m_record, m_oldPath;
};

}  // namespace

// The address reaches xdg-open as one argument, untouched by any shell.
TEST_F(PlatformGroup, UrlOpenHandsTheAddressToXdgOpenAlone)
{
    SaveAreaSandbox sandbox;
    RecordingOpener opener;
    Consoles consoles;
    const std::string address = "https://example.com/a?x=1;echo$HOME`id`&y='z'|cat";
    EXPECT_EQ(CallReal("url_open_ext", {MakeString(address.c_str()), MakeString("_blank")}), 0.0);
    EXPECT_EQ(opener.Wait(), address + "\n");
    opener.Forget();

    // A file of the bundle opens as a file URL of its absolute path.
    std::ofstream(sandbox.game() + "manual.txt") << "x";
    EXPECT_EQ(CallReal("url_open", {MakeString("manual.txt")}), 0.0);
    const std::string opened = opener.Wait();
    EXPECT_EQ(opened.rfind("file://", 0), 0u) << opened;
    EXPECT_NE(opened.find("/manual.txt\n"), std::string::npos) << opened;
    opener.Forget();

    struct Refused {
        const char* text;
        const char* error;
    } refused[] = {
        {"missing.txt", "Protocol missing from URL."},
        {"FILE:///etc/passwd", "file URI protocol not support."},
    };
    ErrorCapture errors;
    for (const Refused& r : refused) {
        std::string report = errors.Run([&] { EXPECT_EQ(CallReal("url_open", {MakeString(r.text)}), 0.0); });
        EXPECT_NE(report.find(r.error), std::string::npos) << r.text << ": " << report;
    }
    std::string report = errors.Run([&] { EXPECT_EQ(CallReal("url_open", {}), 0.0); });
    EXPECT_NE(report.find("Illegal argument count"), std::string::npos) << report;
    // An address that could pass for an option is no URL: nothing starts.
    EXPECT_EQ(CallReal("url_open", {MakeString("--help:x")}), 0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(opener.Read(), "");
}

// Without a graphics device the driver's texts are empty, never missing; the
// device identifier is there; every call makes a map of its own.
TEST_F(PlatformGroup, OsInfoWithoutAGraphicsDeviceHasEmptyDriverTexts)
{
    const double a = CallReal("os_get_info", {});
    const double b = CallReal("os_get_info", {});
    EXPECT_NE(a, b);
    for (const char* key : {"gl_vendor_string", "gl_renderer_string", "gl_version_string"}) {
        EXPECT_EQ(CallText("ds_map_find_value", {MakeReal(a), MakeString(key)}), "") << key;
    }
    EXPECT_EQ(CallText("ds_map_find_value", {MakeReal(a), MakeString("udid")}).size(), 40u);
    CallVoid("ds_map_destroy", {MakeReal(a)});
    CallVoid("ds_map_destroy", {MakeReal(b)});
}

// qnl_release_mode(true) puts the fast forms of the grid accessors and of the
// 14 vertex writers under their names and clears the grid's checking flag;
// false (or a NaN) puts the checked forms back. Registering the table again,
// as a chained game does, starts checked whatever the game before chose.
TEST_F(PlatformGroup, ReleaseModeSwapsTheAccessorsAndStoresTheCheckingFlag)
{
    const char* const names[] = {"ds_grid_set",    "ds_grid_get",     "vertex_position", "vertex_position_3d",
                                 "vertex_colour",  "vertex_color",    "vertex_argb",     "vertex_texcoord",
                                 "vertex_normal",  "vertex_float1",   "vertex_float2",   "vertex_float3",
                                 "vertex_float4",  "vertex_ubyte4",   "vertex_submit",   "vertex_freeze"};
    std::vector<BuiltinRoutine> checked;
    for (const char* name : names) checked.push_back(RoutineOf(name));
    ASSERT_TRUE(g_DsCheckingFlag);
    const auto expectForms = [&](bool fast, const char* when) {
        for (size_t i = 0; i < checked.size(); ++i) {
            if (fast)
                EXPECT_NE(RoutineOf(names[i]), checked[i]) << names[i] << " " << when;
            else
                EXPECT_EQ(RoutineOf(names[i]), checked[i]) << names[i] << " " << when;
        }
        EXPECT_EQ(g_DsCheckingFlag, !fast) << when;
        EXPECT_EQ(ReleaseModeOn(), fast) << when;
    };
    const struct {
        double argument;
        bool fast;
    } cases[] = {{1, true}, {0, false}, {1, true}, {std::nan(""), false}};
    for (const auto& c : cases) {
        CallVoid("qnl_release_mode", {MakeReal(c.argument)});
        expectForms(c.fast, std::to_string(c.argument).c_str());
    }

    CallVoid("qnl_release_mode", {MakeReal(1)});
    Function_Free();
    InitQNLFunctions();
    expectForms(false, "registered again");
}
