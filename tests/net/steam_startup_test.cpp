// Steam start-up from the bundle value or the game's header, finding the
// library, steam_appid.txt, failures, and the registration of every steam_*
// name with its answer while Steam is off.
#include "net/builtins/steam_builtins.h"
#include "steam_test_support.h"

using namespace net_test;

namespace {

class SteamStartupTest : public SteamTest {};

// The bundle is tried first and the header second. In the last row "0" logs 0 and starts nothing,
// then header 480 starts Steam and writes "480" to steam_appid.txt. A bundle start writes no file,
// and "-480" counts as an id because it is not zero.
TEST_F(SteamStartupTest, WhereTheIdComesFromDecidesTheFile) {
    struct Case {
        const char* bundle;       // null: no bundle key
        uint32_t header;
        const char* logged;       // the bundle's line
        bool started;
        const char* appidFile;    // null: none written
    } cases[] = {
        {"0", 0, "MacAppSteamInit 0\n", false, nullptr},
        {"abc", 0, "MacAppSteamInit 0\n", false, nullptr},
        {"480", 0, "MacAppSteamInit 480\n", true, nullptr},
        {"-480", 0, "MacAppSteamInit -480\n", true, nullptr},
        {nullptr, 480, nullptr, true, "480"},
        {"0", 480, "MacAppSteamInit 0\n", true, "480"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bundle != nullptr ? c.bundle : "<none>");
        // Without this the next case would meet "Steam already initialised" instead of making its
        // own attempt.
        Steam_Reset();
        // A file left by an earlier header case would otherwise be taken for this case's result.
        std::remove((exeDir + "/steam_appid.txt").c_str());
        PlaceLibrary(exeDir);
        // Clears the counters if the library is still mapped, so that initCalls counts this case
        // alone; it does nothing when no copy is loaded.
        ResetFake();
        log.text.clear();
        // A null bundle means the call is not made at all, which differs from passing "0": no line
        // is expected in the log.
        if (c.bundle != nullptr) MacAppSteamInit(c.bundle);
        InitSteamFunctions(static_cast<int32_t>(c.header));
        if (c.logged != nullptr) { EXPECT_TRUE(log.has(c.logged)) << log.text; }
        EXPECT_EQ(SteamIsInitialised(), c.started);
        // Fake() finds the control block through g_Steam.library, so it is asked only where a
        // start has loaded the library.
        if (c.started) { EXPECT_EQ(Fake().initCalls, 1); }
        if (c.appidFile != nullptr) {
            EXPECT_EQ(ReadText(exeDir + "/steam_appid.txt"), c.appidFile);
        } else {
            // ReadText gives an empty string for a missing file as well as an empty one, so
            // absence is checked by opening it.
            EXPECT_FALSE(std::ifstream(exeDir + "/steam_appid.txt").good());
        }
        // InitSteamFunctions registers the names again on the next pass, so the function table is
        // emptied first.
        Function_Free();
    }
}

TEST_F(SteamStartupTest, TheLibraryIsFoundBesideTheProgramElseBesideTheGame) {
    PlaceLibrary(gameDir);
    ResetFake();
    MacAppSteamInit("480");
    EXPECT_TRUE(SteamIsInitialised());
    // The failed first try beside the program is logged even though the start then succeeds with
    // the copy beside the game.
    EXPECT_TRUE(log.has("Error: Failed to load libsteam_api.so from  " + exeDir + "/libsteam_api.so"));
    EXPECT_TRUE(log.has("LoadSteamLib and _steamInit both ok\n"));
    EXPECT_TRUE(Fake().warningHookSet);
    EXPECT_TRUE(log.has("stand-in library warning")) << "the library's warnings reach the console";
    // Every interface is asked for, in order, each through its own getter.
    const std::vector<std::string> asked = {
        "GetISteamUser SteamUser018",
        "GetISteamFriends SteamFriends015",
        "GetISteamUtils SteamUtils007",
        "GetISteamMatchmaking SteamMatchMaking009",
        "GetISteamMatchmakingServers SteamMatchMakingServers002",
        "GetISteamUserStats STEAMUSERSTATS_INTERFACE_VERSION011",
        "GetISteamApps STEAMAPPS_INTERFACE_VERSION007",
        "GetISteamNetworking SteamNetworking005",
        "GetISteamRemoteStorage STEAMREMOTESTORAGE_INTERFACE_VERSION013",
        "GetISteamScreenshots STEAMSCREENSHOTS_INTERFACE_VERSION002",
        "GetISteamHTTP STEAMHTTP_INTERFACE_VERSION002",
        "GetISteamUnifiedMessages STEAMUNIFIEDMESSAGES_INTERFACE_VERSION001",
        "GetISteamController SteamController003",
        "GetISteamUGC STEAMUGC_INTERFACE_VERSION007",
        "GetISteamAppList STEAMAPPLIST_INTERFACE_VERSION001",
        "GetISteamMusic STEAMMUSIC_INTERFACE_VERSION001",
        "GetISteamMusicRemote STEAMMUSICREMOTE_INTERFACE_VERSION001",
        "GetISteamHTMLSurface STEAMHTMLSURFACE_INTERFACE_VERSION_003",
        "GetISteamInventory STEAMINVENTORY_INTERFACE_V001",
        "GetISteamVideo STEAMVIDEO_INTERFACE_V001",
    };
    // Comparing whole lists also catches an interface asked for twice, left out or moved.
    EXPECT_EQ(Fake().interfacesAsked, asked);
    for (int32_t i = 0; i < kSteamInterfaceCount; ++i) EXPECT_NE(g_Steam.interfaces[i], nullptr) << asked[i];
    // A second start only says so.
    log.text.clear();
    Steam_Init();
    EXPECT_TRUE(log.has("Steam already initialised\n"));
    EXPECT_EQ(Fake().initCalls, 1);
    // Shutdown leaves g_Steam.library loaded, which is what lets Fake() still read shutdownCalls
    // below.
    Steam_Shutdown();
    EXPECT_FALSE(SteamIsInitialised());
    EXPECT_EQ(Fake().shutdownCalls, 1);
    Steam_Shutdown();
    EXPECT_EQ(Fake().shutdownCalls, 1) << "nothing without a start";
}

// SetUp makes both directories empty, and no library is placed here, so both places fail.
TEST_F(SteamStartupTest, WithoutTheLibraryEveryBuiltinAnswersOff) {
    MacAppSteamInit("480");
    EXPECT_TRUE(log.has("Error: Failed to load libsteam_api.so from  " + exeDir + "/libsteam_api.so"));
    EXPECT_TRUE(log.has("Error: Failed to load libsteam_api.so: "));
    EXPECT_TRUE(log.has("SteamInit failed: Error loading libsteam_api.so\n"));
    log.text.clear();
    // Header 0 brings no id, yet the call still registers the names after the failed start; the
    // loop below depends on that.
    InitSteamFunctions(0);
    EXPECT_TRUE(log.has("Steam already initialised\n")) << "a failed start is final";
    ASSERT_EQ(kSteamFunctionCount, 82u);
    for (size_t i = 0; i < kSteamFunctionCount; ++i) {
        int id = -1;
        EXPECT_TRUE(Function_Find(kSteamFunctions[i].name, &id)) << kSteamFunctions[i].name;
        // Stops the test at a null routine, since the cases below call routines through the table.
        ASSERT_NE(kSteamFunctions[i].routine, nullptr) << kSteamFunctions[i].name;
    }
    // The answers while Steam is off, by kind.
    struct Case {
        const char* name;
        // CallValue frees the strings among these after its call, so a case can be run once only.
        std::initializer_list<RValue> args;
        uint32_t kind;
        // One field serves both number kinds; an int64 answer is cast back before comparing, which
        // is exact for values as small as -1.
        double real;  // or the int64 value
        const char* text;
    };
    const Case cases[] = {
        {"steam_initialised", {}, KIND_REAL, 0, nullptr},
        {"steam_activate_overlay", {Num(1)}, KIND_REAL, -1, nullptr},
        {"steam_activate_overlay_browser", {Str("x")}, KIND_REAL, 0, nullptr},
        {"steam_get_persona_name", {}, KIND_STRING, 0, ""},
        {"steam_get_user_persona_name", {Int64(5)}, KIND_REAL, 0, nullptr},
        {"steam_get_user_steam_id", {}, KIND_INT64, -1, nullptr},
        {"steam_file_read", {Str("a")}, KIND_STRING, 0, ""},
        {"steam_current_game_language", {Num(0)}, KIND_STRING, 0, ""},
        {"steam_ugc_create_query_all", {Num(0), Num(0), Num(1)}, KIND_INT64, -1, nullptr},
        {"steam_ugc_start_item_update", {Num(1), Int64(2)}, KIND_REAL, -12345, nullptr},  // no result written
        {"steam_reset_all_stats", {}, KIND_REAL, -12345, nullptr},
        {"steam_upload_score", {Str("b"), Num(1)}, KIND_REAL, -1, nullptr},
        {"steam_ugc_send_query", {Int64(1)}, KIND_REAL, -1, nullptr},
    };
    for (const Case& c : cases) {
        // CallValue fills the result with real -12345 beforehand, so a built-in that writes
        // nothing shows up as that number.
        RValue r = CallValue(c.name, c.args);
        EXPECT_EQ(RValue_Kind(r), c.kind) << c.name;
        if (c.kind == KIND_REAL) { EXPECT_EQ(r.val, c.real) << c.name; }
        if (c.kind == KIND_INT64) { EXPECT_EQ(r.v64, static_cast<int64_t>(c.real)) << c.name; }
        if (c.kind == KIND_STRING) { EXPECT_STREQ(RValue_StringText(r), c.text) << c.name; }
        // The result belongs to the caller, so a string answer is released here after its text was
        // compared.
        if (RValue_NeedsFree(r)) RValue_Free(&r);
    }
}

TEST_F(SteamStartupTest, ALibraryThatWillNotStartOrLacksAnInterface) {
    PlaceLibrary(exeDir);
    ResetFake();
    {
        // Opening the same path ahead of the runner gives access to the statics the runner will
        // use, so the refusal can be set before the start.
        void* lib = dlopen((exeDir + "/libsteam_api.so").c_str(), RTLD_LAZY);
        auto control = reinterpret_cast<FakeSteamControlFn>(dlsym(lib, "FakeSteam_Control"));
        control()->initOk = false;
        MacAppSteamInit("480");
        EXPECT_FALSE(SteamIsInitialised());
        EXPECT_TRUE(log.has("SteamInit failed: Steam must be running to play this game (SteamAPI_InitSafe() failed)"));
        // Gives up this test's own reference; the runner's handle is separate.
        dlclose(lib);
    }
    // The refused start is final until it is reset, so the second half could not start without
    // this.
    Steam_Reset();
    ResetFake();
    {
        void* lib = dlopen((exeDir + "/libsteam_api.so").c_str(), RTLD_LAZY);
        auto control = reinterpret_cast<FakeSteamControlFn>(dlsym(lib, "FakeSteam_Control"));
        // This interface is fourteenth in the asking order, and the failed request is itself
        // recorded, hence the 14 expected below.
        control()->missingInterfaces = {"STEAMUGC_INTERFACE_VERSION007"};
        log.text.clear();
        MacAppSteamInit("480");
        // The first interface the library does not serve ends the asking.
        EXPECT_EQ(control()->interfacesAsked.size(), 14u);
        dlclose(lib);
    }
    // A missing interface ends the asking but does not undo the start.
    EXPECT_TRUE(SteamIsInitialised());
    EXPECT_TRUE(log.has("SteamUGC is NULL, stopping init\n"));
    InitSteamFunctions(0);
    // The built-ins of a missing interface answer as when Steam is off.
    EXPECT_EQ(CallReal("steam_ugc_num_subscribed_items", {}), -1);
    EXPECT_EQ(CallReal("steam_stats_ready", {}), 0) << "present interfaces still work";
}

// Entry points a library of this generation may not export: without the
// "version-safe" start-up the start fails cleanly; without the user handle
// start-up goes on, the client serves no interface for user 0, and the
// built-ins answer as when Steam is off, except those that read only the
// runner's own flags or name a missing interface's answer themselves.
TEST_F(SteamStartupTest, ALibraryWithoutTheVersionSafeEntryPointsDoesNotStart) {
    PlaceLibrary(exeDir, FAKE_STEAM_LIBRARY_WITHOUT_VERSION_SAFE);
    ResetFake();
    MacAppSteamInit("480");
    // The match ends at ":error " because the text after it comes from the dynamic loader and
    // varies.
    EXPECT_TRUE(log.has("ERROR: Failed to find function SteamAPI_InitSafe :error ")) << log.text;
    EXPECT_TRUE(log.has("ERROR: Failed to find function SteamAPI_GetHSteamUser :error ")) << log.text;
    // A missing entry point ends in the same message as a library that refuses to start.
    EXPECT_TRUE(log.has("SteamInit failed: Steam must be running to play this game (SteamAPI_InitSafe() failed)\n"));
    EXPECT_FALSE(SteamIsInitialised());
    InitSteamFunctions(0);
    EXPECT_EQ(CallReal("steam_initialised", {}), 0);
    EXPECT_EQ(CallReal("steam_get_app_id", {}), -1);
}

TEST_F(SteamStartupTest, WithoutTheUserHandleNoInterfaceIsServedAndTheBuiltinsStayOff) {
    PlaceLibrary(exeDir, FAKE_STEAM_LIBRARY_WITHOUT_USER);
    ResetFake();
    // Having no id does not use up the one attempt, so MacAppSteamInit can still start Steam
    // further down.
    InitSteamFunctions(0);  // no id yet: registered, Steam off
    std::vector<RValue> off;
    for (size_t i = 0; i < kSteamFunctionCount; ++i) {
        // Passes as many zeros as the table declares; argc must not be negative, as the cast would
        // turn it into a huge size.
        std::vector<RValue> args(static_cast<size_t>(kSteamFunctions[i].argc), RValue_Real(0));
        RValue r = RValue_Real(-12345);
        kSteamFunctions[i].routine(r, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        // Any string in the result is now owned by this list and is kept until the second pass has
        // compared it.
        off.push_back(r);
    }
    MacAppSteamInit("480");
    ASSERT_TRUE(SteamIsInitialised());
    EXPECT_TRUE(log.has("ERROR: Failed to find function SteamAPI_GetHSteamUser :error ")) << log.text;
    // One entry, against twenty with a complete library: the first request already fails.
    EXPECT_EQ(Fake().interfacesAsked, std::vector<std::string>{"GetISteamUser SteamUser018"})
        << "the first interface not served ends the asking";
    for (void* i : g_Steam.interfaces) EXPECT_EQ(i, nullptr);
    EXPECT_TRUE(log.has("SteamUGC is NULL, stopping init\n"));
    // What differs from Steam that is off, and why.
    const std::map<std::string, std::string> started = {
        {"steam_initialised", "1"},              // it did start
        {"steam_activate_overlay", "0"},         // a missing friends interface answers 0
        {"steam_is_overlay_enabled", "0"},       // a missing utils interface answers 0
        {"steam_get_persona_name", "Unknown"},   // a missing friends interface gives this name
        {"steam_is_overlay_activated", "0"},     // the runner's own flag
        {"steam_is_screenshot_requested", "0"},  // the runner's own flag
    };
    for (size_t i = 0; i < kSteamFunctionCount; ++i) {
        const char* name = kSteamFunctions[i].name;
        std::vector<RValue> args(static_cast<size_t>(kSteamFunctions[i].argc), RValue_Real(0));
        RValue r = RValue_Real(-12345);
        kSteamFunctions[i].routine(r, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        // Turns an answer into comparable text: real -1 becomes "-1" and int64 -1 becomes "i:-1",
        // so a change between those kinds fails too.
        auto text = [](const RValue& v) {
            if (RValue_Kind(v) == KIND_STRING) return std::string(RValue_StringText(v));
            if (RValue_Kind(v) == KIND_INT64) return "i:" + std::to_string(v.v64);
            char t[32];
            std::snprintf(t, sizeof(t), "%g", v.val);
            return std::string(t);
        };
        auto it = started.find(name);
        // Names in the map must give the listed answer and the rest must repeat their first-pass
        // answer. For example, steam_activate_overlay goes from -1 to the listed 0, while an
        // unwritten result stays "-12345" in both passes.
        EXPECT_EQ(text(r), it != started.end() ? it->second : text(off[i])) << name;
        if (RValue_NeedsFree(r)) RValue_Free(&r);
        // Releases the first-pass answer, which the comparison above was the last to need.
        if (RValue_NeedsFree(off[i])) RValue_Free(&off[i]);
    }
}

}  // namespace
