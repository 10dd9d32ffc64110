// What the game can learn of the system it runs on: os_get_info, the
// language and region, the configuration, network reachability, the timer,
// and the fixed answers of the device queries other platforms back with
// hardware (tilt, keypad, permissions); and the platform constants.
#include "builtins/platform/os_device.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "value/abi/builtin_result.h"
#include "builtins/platform/zarn_sections.h"
#include "foundation/memory_manager.h"
#include "foundation/timing.h"
#include "graphics/gl/gl_device.h"
#include "platform/device_builtins.h"
#include "platform/device_id.h"
#include "platform/os_services.h"
#include "value/abi/function_registry.h"
#include "value/async/async_event_maps.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"
#include "vm/constants.h"
#include "world/header_chunk.h"

namespace {

// Gathers facts about the host system from environment variables, network interfaces, the graphics
// driver and the platform layer, and hands them to scripts as values or as a map. Language and
// region are worked out on first use and then served from file-level strings, while the network
// state is looked up on each call. Queries with nothing behind them share a few handlers that
// return a constant. The script constants are plain name and value tables that
// AddPlatformConstants walks, leaving some out depending on the age of the game data. Registration
// is split into several functions so each group can take its own place in the order of built-ins.
constexpr int kInfoTextLimit = 2047;
// The text GetDeviceIdString may give instead of an id. F_GetInfo compares against it exactly, so
// the two must stay identical.
constexpr const char* kNoDeviceId = "NOT YET SUPPORTED";

// OS_GetLanguage and OS_GetRegion hand out pointers into these strings, so changing one alters or
// invalidates what callers still hold. No lock guards them.
std::string s_language;
std::string s_region;
// Separate flags are needed because an empty region is a valid answer; testing the string for
// emptiness would read the environment again on each call.
bool s_languageRead = false;
bool s_regionRead = false;

// The user's locale name: LC_ALL, LC_MESSAGES, then LANG.
std::string LocaleName() {
    // The order is the POSIX precedence for messages. A variable that is set but empty is skipped
    // like an unset one: with LC_ALL="" and LANG="de_DE.UTF-8" the answer is "de_DE.UTF-8",
    // provided LC_MESSAGES is empty or unset too.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = getenv(name);
        if (v != nullptr && v[0] != '\0') return v;
    }
    return "";
}

// strnlen stops at the limit, so no more than 2047 bytes are looked at however long the text is.
// The text must not be null; callers with a pointer that may be null test it first.
std::string Cut(const char* text) { return std::string(text, strnlen(text, kInfoTextLimit)); }

// Builds a map and returns its id as a number; nothing here destroys the map afterwards. Keys
// whose source has no answer are left out rather than stored empty, so a script has to test for
// "udid" and "mon" before reading them.
void F_GetInfo(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // The lock covers only the work on the map. It is released around the device id and screen
    // queries, so other users of the async maps do not wait for them.
    AsyncMap_Lock();
    const int32_t map = AsyncMap_Create();
    AsyncMap_AddString(map, "gl_vendor_string", Cut(GR_DriverVendor()).c_str());
    AsyncMap_AddString(map, "gl_renderer_string", Cut(GR_DriverRenderer()).c_str());
    AsyncMap_AddString(map, "gl_version_string", Cut(GR_DriverVersion()).c_str());
    AsyncMap_Unlock();
    // Starts null so the test below can tell whether an id was delivered.
    char* id = nullptr;
    GetDeviceIdString(&id);
    // The null test must come first, because strcmp may not be given a null pointer.
    if (id != nullptr && strcmp(id, kNoDeviceId) != 0) {
        AsyncMap_Lock();
        AsyncMap_AddString(map, "udid", Cut(id).c_str());
        AsyncMap_Unlock();
    }
    // The id goes back through the engine's memory manager, while the screens text below goes back
    // through the C library's free. Each release has to match the allocator its text came from, so
    // the two must not be merged.
    MM_FREE(id);
    char* screens = GetScreensDescription();
    if (screens != nullptr) {
        AsyncMap_Lock();
        AsyncMap_AddString(map, "mon", Cut(screens).c_str());
        AsyncMap_Unlock();
    }
    // Outside the test on purpose: free accepts a null pointer.
    free(screens);
    Result_SetNumber(result, map);
}

void F_GetLanguage(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_SetString(&result, OS_GetLanguage());
}

void F_GetRegion(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_SetString(&result, OS_GetRegion()); }

// The name comes from the game's header data; a header without one gives an empty string, so
// scripts can compare the result without a type test.
void F_GetConfig(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_SetString(&result, g_GameHeader.configName != nullptr ? g_GameHeader.configName : "");
}

// One handler serves several names, here Zarn_GetPlatform and code_is_compiled. To change the
// answer of a single name, give it a handler of its own.
void F_One(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetNumber(result, 1); }
// Also the answer of both permission built-ins, whichever permission the script names.
void F_Zero(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetNumber(result, 0); }
void F_MinusOne(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetNumber(result, -1); }

// Asks the system again on each call, so a script sees a connection come or go, at the cost of
// listing the interfaces every time.
void F_NetworkConnected(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Result_SetNumber(result, OS_IsNetworkConnected() ? 1 : 0);
}

// The time becomes a double, the form of script numbers, which holds whole numbers exactly up to 2
// to the power 53.
void F_GetTimer(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Result_SetNumber(result, static_cast<double>(Timing_Time()));
}

// Nothing on this platform tilts or opens a keypad.
void F_Tilt(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetNumber(result, 0.0f); }
void F_KeypadOpen(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetNumber(result, 0); }

// Zarn_GetTimer and get_timer share a handler, so they read the same clock and can be mixed in one
// script.
const BuiltinEntry kDeviceQueryFunctions[] = {
    {"Zarn_GetTimer", F_GetTimer, 0, 0},
    {"Zarn_GetPlatform", F_One, 0, 0},
    {"Zarn_GetDevice", F_MinusOne, 0, 0},
    {"Zarn_GetCPUDetails", F_Zero, 0, 0},
    {"Zarn_GetConfig", F_GetConfig, 0, 0},
    {"Zarn_GetSessionKey", F_Zero, 0, 0},
    {"get_timer", F_GetTimer, 0, 0},
};

const BuiltinEntry kOsInfoFunctions[] = {
    {"os_get_config", F_GetConfig, 0, 0},
    {"os_get_info", F_GetInfo, 0, 0},
    {"os_get_language", F_GetLanguage, 0, 0},
    {"os_get_region", F_GetRegion, 0, 0},
    {"code_is_compiled", F_One, 0, 0},
};

// Leaves the result untouched, unlike most handlers here, so the script sees whatever the caller
// put there beforehand.
void F_PowersaveEnable(RValue&, CInstance*, CInstance*, int, RValue* args) { OS_SetPowerSave(ZRGetBool(args, 0)); }

// A positive argument pins the screen to its present orientation; zero or a negative one restores
// the set allowed by the game's options. The result is 0 either way.
void F_LockOrientation(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Result_SetNumber(result, 0);
    if (ZRGetInt32(args, 0) > 0) {
        const int o = OS_GetOrientation();
        // Turns the orientation number into four flags, of which at most one is true. The order is
        // landscape, portrait, flipped landscape, flipped portrait, so o = 1 allows portrait
        // alone.
        OS_SetAllowedOrientations(o == 0, o == 1, o == 2, o == 3);
    } else {
        // Not initialised here: OS_GetOptionsOrientations has to fill all four before they are
        // passed on in the same order.
        bool landscape, portrait, landscapeFlipped, portraitFlipped;
        OS_GetOptionsOrientations(&landscape, &portrait, &landscapeFlipped, &portraitFlipped);
        OS_SetAllowedOrientations(landscape, portrait, landscapeFlipped, portraitFlipped);
    }
}

const BuiltinEntry kSystemRequestFunctions[] = {
    {"os_is_network_connected", F_NetworkConnected, 0, 0},
    {"os_powersave_enable", F_PowersaveEnable, 1, 0},
    {"os_lock_orientation", F_LockOrientation, 1, 0},
    {"os_request_permission", F_Zero, 1, 0},
    {"os_check_permission", F_Zero, 1, 0},
};

// The tilt and keypad names follow the device mouse names in each half of
// the section (the Zarn_ forms, then the device_ forms).
const BuiltinEntry kZarnTiltFunctions[] = {
    {"Zarn_GetTiltX", F_Tilt, 0, 0},
    {"Zarn_GetTiltY", F_Tilt, 0, 0},
    {"Zarn_GetTiltZ", F_Tilt, 0, 0},
    {"Zarn_IsKeypadOpen", F_KeypadOpen, 0, 0},
};

// A table apart from the Zarn_ forms, because the device mouse names are registered between the
// two.
const BuiltinEntry kDeviceTiltFunctions[] = {
    {"device_get_tilt_x", F_Tilt, 0, 0},
    {"device_get_tilt_y", F_Tilt, 0, 0},
    {"device_get_tilt_z", F_Tilt, 0, 0},
    {"device_is_keypad_open", F_KeypadOpen, 0, 0},
};

// Holds only a pointer to the name, so the text must outlive the table; the tables below use
// string literals, which last for the whole program.
struct NamedValue {
    const char* name;
    double value;
};

// Kept apart from the other constants because AddPlatformConstants filters this table by name.
// Values may repeat: os_win32 and os_windows are both 0, so a value does not lead back to one
// name.
const NamedValue kOsTypes[] = {
    {"os_unknown", -1}, {"os_win32", 0},    {"os_windows", 0},   {"os_macosx", 1},   {"os_psp", 2},
    {"os_ios", 3},      {"os_android", 4},  {"os_symbian", 5},   {"os_linux", 6},    {"os_winphone", 7},
    {"os_tizen", 8},    {"os_win8native", 9}, {"os_wiiu", 10},   {"os_3ds", 11},     {"os_psvita", 12},
    {"os_bb10", 13},    {"os_ps4", 14},     {"os_xboxone", 15},  {"os_ps3", 16},     {"os_xbox360", 17},
    {"os_uwp", 18},     {"os_amazon", 19},
};

// Each os_llvm_ value is 65536 plus the value of the matching os_ constant: os_linux is 6 and
// os_llvm_linux is 65542. A new entry should keep that relation. Unlike the table above, this one
// is added whole for every game.
const NamedValue kOtherConstants[] = {
    {"os_llvm_win32", 65536}, {"os_llvm_macosx", 65537}, {"os_llvm_psp", 65538}, {"os_llvm_ios", 65539},
    {"os_llvm_android", 65540}, {"os_llvm_symbian", 65541}, {"os_llvm_linux", 65542}, {"os_llvm_winphone", 65543},
    {"device_ios_unknown", -1}, {"device_ios_iphone", 0}, {"device_ios_iphone_retina", 1}, {"device_ios_ipad", 2},
    {"device_ios_ipad_retina", 3}, {"device_ios_iphone5", 4}, {"device_tablet", 2}, {"device_emulator", 256},
    {"browser_not_a_browser", -1}, {"browser_unknown", 0}, {"browser_ie", 1}, {"browser_firefox", 2},
    {"browser_chrome", 3}, {"browser_safari", 4}, {"browser_safari_mobile", 5}, {"browser_opera", 6},
    {"browser_android_default", 7}, {"browser_windows_store", 8}, {"browser_tizen", 9}, {"browser_ie_mobile", 10},
    {"of_challenge_win", 0}, {"of_challenge_lose", 1}, {"of_challenge_tie", 2},
    {"leaderboard_type_number", 0}, {"leaderboard_type_time_mins_secs", 1},
    {"achievement_our_info", 1002}, {"achievement_friends_info", 1003}, {"achievement_leaderboard_info", 1004},
    {"achievement_achievement_info", 1005}, {"achievement_pic_loaded", 1006},
    {"achievement_challenge_completed", 1007}, {"achievement_challenge_completed_by_remote", 1008},
    {"achievement_challenge_received", 1009}, {"achievement_challenge_list_received", 1010},
    {"achievement_challenge_launched", 1011}, {"achievement_stat_event", 1015},
    {"achievement_filter_all_players", 0}, {"achievement_filter_friends_only", 1},
    {"achievement_filter_favorites_only", 2}, {"achievement_filter_friends_alt", 3},
    {"achievement_type_achievement_challenge", 0}, {"achievement_type_achievement_score", 1},
    {"asset_unknown", -1}, {"asset_object", 0}, {"asset_sprite", 1}, {"asset_sound", 2}, {"asset_room", 3},
    {"asset_background", 4}, {"asset_path", 5}, {"asset_script", 6}, {"asset_font", 7}, {"asset_timeline", 8},
    {"ds_type_map", 1}, {"ds_type_list", 2}, {"ds_type_stack", 3}, {"ds_type_queue", 4}, {"ds_type_grid", 5},
    {"ds_type_priority", 6},
    {"fb_login_default", 0}, {"fb_login_fallback_to_webview", 1}, {"fb_login_no_fallback_to_webview", 2},
    {"fb_login_forcing_webview", 3}, {"fb_login_use_system_account", 4}, {"fb_login_forcing_safari", 5},
};

// Three families that each count from 0, so a number means something only together with the
// setting it is passed to.
const NamedValue kKeyboardViewConstants[] = {
    {"kbv_type_default", 0}, {"kbv_type_ascii", 1}, {"kbv_type_url", 2}, {"kbv_type_email", 3},
    {"kbv_type_numbers", 4}, {"kbv_type_phone", 5}, {"kbv_type_phone_name", 6},
    {"kbv_returnkey_default", 0}, {"kbv_returnkey_go", 1}, {"kbv_returnkey_google", 2}, {"kbv_returnkey_join", 3},
    {"kbv_returnkey_next", 4}, {"kbv_returnkey_route", 5}, {"kbv_returnkey_search", 6}, {"kbv_returnkey_send", 7},
    {"kbv_returnkey_yahoo", 8}, {"kbv_returnkey_done", 9}, {"kbv_returnkey_continue", 10},
    {"kbv_returnkey_emergency", 11},
    {"kbv_autocapitalize_none", 0}, {"kbv_autocapitalize_words", 1}, {"kbv_autocapitalize_sentences", 2},
    {"kbv_autocapitalize_characters", 3},
};

}  // namespace

// Looks at LANGUAGE first, then the locale variables, and settles on "en" when neither names a
// language. Later changes to the environment go unnoticed until OS_ForgetLanguageAndRegion is
// called. The returned pointer belongs to this code and must not be freed.
const char* OS_GetLanguage() {
    if (!s_languageRead) {
        s_languageRead = true;
        // The first of the preferred languages, else the locale's.
        std::string preferred;
        const char* list = getenv("LANGUAGE");
        // LANGUAGE is a list separated by colons, so "de:en" gives "de". Without a colon find
        // returns npos and substr takes the whole text. A list that starts with a colon gives an
        // empty text, which sends the next line to the locale.
        if (list != nullptr && list[0] != '\0') preferred = std::string(list).substr(0, std::string(list).find(':'));
        if (preferred.empty()) preferred = LocaleName();
        // "C" and "POSIX" name the neutral locale, not a language. The rfind call with position 0
        // is a prefix test that also catches forms such as "C.UTF-8".
        if (preferred.empty() || preferred == "C" || preferred == "POSIX" || preferred.rfind("C.", 0) == 0) {
            preferred = "en";
        }
        // Drops the country and encoding: "en_GB.UTF-8" becomes "en". A shorter text is kept as it
        // is, because substr stops at the end.
        s_language = preferred.substr(0, 2);
    }
    return s_language.c_str();
}

// Reads only the locale variables, not LANGUAGE, so the two answers can come from different
// settings: LANGUAGE=de with LANG=en_GB gives "de" and "GB".
const char* OS_GetRegion() {
    if (!s_regionRead) {
        s_regionRead = true;
        // "en_GB.UTF-8@euro": the part after "_", up to "." or "@".
        const std::string name = LocaleName();
        const size_t under = name.find('_');
        // A locale without an underscore, such as "C", has no country part. The string is then not
        // written at all and stays empty.
        if (under != std::string::npos) {
            const size_t end = name.find_first_of(".@", under + 1);
            // The length excludes the underscore. In "en_GB.UTF-8" under is 2 and end is 5, so 5 -
            // 2 - 1 = 2 characters from position 3 give "GB". With no suffix, as in "pt_BR", the
            // rest of the name is taken.
            s_region = name.substr(under + 1, end == std::string::npos ? std::string::npos : end - under - 1);
        }
    }
    return s_region.c_str();
}

// Tells whether a usable interface exists, not whether any host can be reached through it. A
// machine that has only IPv6 addresses counts as not connected.
bool OS_IsNetworkConnected() {
    ifaddrs* list = nullptr;
    // On failure there is no list to release, so returning here skips freeifaddrs rightly.
    if (getifaddrs(&list) != 0) return false;
    bool connected = false;
    for (ifaddrs* a = list; a != nullptr && !connected; a = a->ifa_next) {
        // An entry may carry no address, so the pointer is tested before its family is read. The
        // list can hold several entries for one interface, one for each address family.
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
        const unsigned flags = a->ifa_flags;
        // IFF_UP says the interface is switched on and IFF_RUNNING that it is operational; a
        // plugged-out cable typically leaves the first without the second. The first match ends
        // the loop through its condition.
        connected = (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
    }
    // Frees the whole list from its head, which is why the loop walks with its own pointer.
    freeifaddrs(list);
    return connected;
}

// Clearing the strings matters as well as the flags: OS_GetRegion does not write its string for a
// locale without a country, so the old region would otherwise come back. Texts handed out earlier
// must not be used after this.
void OS_ForgetLanguageAndRegion() {
    s_languageRead = s_regionRead = false;
    s_language.clear();
    s_region.clear();
}

// The runtime flag must be set from the game data before this runs, since it decides which names
// exist for scripts.
void AddPlatformConstants() {
    for (const NamedValue& c : kOsTypes) {
        // The handheld of the older games only for data older than version 2.
        if (strcmp(c.name, "os_psp") == 0 && g_NewRuntime) continue;
        Code_Constant_AddReal(c.name, c.value);
    }
    for (const NamedValue& c : kOtherConstants) Code_Constant_AddReal(c.name, c.value);
    // With older data these names stay undefined, so they cannot clash with names of the game's
    // own.
    if (g_NewRuntime) {
        for (const NamedValue& c : kKeyboardViewConstants) Code_Constant_AddReal(c.name, c.value);
    }
}

void InitDeviceQueryFunctions() { Function_AddTable(kDeviceQueryFunctions); }
void InitOsInfoFunctions() { Function_AddTable(kOsInfoFunctions); }
void InitSystemRequestFunctions() { Function_AddTable(kSystemRequestFunctions); }
// Order matters here: the Zarn_ mouse names, the Zarn_ tilt names, the device_ mouse names, then
// the device_ tilt names. Joining the two tilt tables would move names to other places in the
// registration order.
void InitDeviceInputFunctions() {
    InitDeviceMouseZarnFunctions();
    Function_AddTable(kZarnTiltFunctions);
    InitDeviceMouseFunctions();
    Function_AddTable(kDeviceTiltFunctions);
}

