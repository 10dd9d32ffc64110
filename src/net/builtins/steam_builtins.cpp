// The 82 steam_* built-ins. Each asks SteamIsInitialised first and, when
// Steam did not start, answers without touching the library: -1 for most,
// 0 for a few, an empty text for text results, nothing for three. A built-in
// whose interface was not acquired answers the same way.
#include "net/builtins/builtin_values.h"
#include "net/builtins/steam_builtins.h"

#include "net/builtins/steam_ugc_builtins.h"

#include <string>
#include <vector>

#include "foundation/memory_manager.h"
#include "net/steam/steam_core.h"
#include "net/steam/steam_modules.h"
#include "value/abi/function_registry.h"
#include "value/rvalue_array.h"
#include "value/rvalue_convert.h"

namespace {

// A null text becomes an empty string here, so callers may hand over a library answer or a buffer
// without testing it first.
void SetText(RValue& result, const char* text) { RValue_SetString(&result, text != nullptr ? text : ""); }

// The parameter list has to match the function type that the rows of kSteamFunctions take. The two
// instance parameters stay unnamed because no body here uses them; argc is named, so each body has
// to mention it or cast it to void.
#define BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
// The last cast has no semicolon, so the place of use supplies it and the macro reads as one
// ordinary statement line.
#define UNUSED_ARGS \
    (void)argc;     \
    (void)args

// ------------------------------------------------------------- overlay, user, apps

BUILTIN(F_SteamInitialised) {
    UNUSED_ARGS;
    // This one has no -1 answer: Steam not having started is itself the answer, 0.
    SetReal(result, SteamIsInitialised() ? 1 : 0);
}

BUILTIN(F_SteamActivateOverlay) {
    (void)argc;
    // The script passes a position in this list, so the order is part of the interface: 0 opens
    // "Friends" and 3 opens "Settings". Reordering would change what existing scripts open.
    static const char* const kDialogs[] = {"Friends", "Community", "Players", "Settings", "OfficialGameGroup",
                                           "Achievements"};
    // SetReal gives no value, so returning its call sets the answer and leaves in one statement.
    // The built-ins below use the same form for their early exits.
    if (!SteamIsInitialised()) return SetReal(result, -1);
    const int32_t index = ZRGetInt32(args, 0);
    ISteamFriends* friends = SteamFriends();
    // The bound 5 is the last position of kDialogs and has to move with the list. Index 6 or -1
    // answers 0 before the array is read, as does a missing friends interface.
    if (index < 0 || index > 5 || friends == nullptr) return SetReal(result, 0);
    friends->ActivateGameOverlay(kDialogs[index]);
    SetReal(result, 1);
}

BUILTIN(F_SteamActivateOverlayBrowser) {
    (void)argc;
    ISteamFriends* friends = SteamFriends();
    // The interface pointer is the only test here, so the failure answer is 0 and not -1. The 1
    // below means that the request was handed over; the library call reports nothing back.
    if (friends == nullptr) return SetReal(result, 0);
    friends->ActivateGameOverlayToWebPage(ZRGetString(args, 0));
    SetReal(result, 1);
}

BUILTIN(F_SteamActivateOverlayUser) {
    (void)argc;
    ISteamFriends* friends = SteamFriends();
    if (friends == nullptr) return SetReal(result, 0);
    // The dialog name is argument 0 and the user is argument 1. The id is read as a signed 64-bit
    // integer and cast to unsigned, which keeps all its bits.
    friends->ActivateGameOverlayToUser(ZRGetString(args, 0), CSteamID(static_cast<uint64_t>(ZRGetInt64(args, 1))));
    SetReal(result, 1);
}

BUILTIN(F_SteamActivateOverlayStore) {
    (void)argc;
    ISteamFriends* friends = SteamFriends();
    if (friends == nullptr) return SetReal(result, 0);
    // The application id comes from the script, so the store page need not be that of the running
    // game. The flag asks for the page only and puts nothing in the cart.
    friends->ActivateGameOverlayToStore(static_cast<SteamAppId>(ZRGetInt32(args, 0)), k_EOverlayToStoreFlag_None);
    SetReal(result, 1);
}

BUILTIN(F_SteamIsOverlayEnabled) {
    UNUSED_ARGS;
    if (!SteamIsInitialised()) return SetReal(result, -1);
    ISteamUtils* utils = SteamUtils();
    // The && binds tighter than the ?:, so a missing utils interface gives 0, the same as a
    // disabled overlay. Only Steam not having started gives -1.
    SetReal(result, utils != nullptr && utils->IsOverlayEnabled() ? 1 : 0);
}

BUILTIN(F_SteamIsOverlayActivated) {
    UNUSED_ARGS;
    if (!SteamIsInitialised()) return SetReal(result, -1);
    // The state comes from the friends module and not from an interface pointer, so there is no
    // null case to handle here.
    SetReal(result, SteamFriends_OverlayActive() ? 1 : 0);
}

BUILTIN(F_SteamGetPersonaName) {
    UNUSED_ARGS;
    if (!SteamIsInitialised()) return SetText(result, "");
    ISteamFriends* friends = SteamFriends();
    // Two failures can be told apart: an empty text means Steam did not start, "Unknown" means it
    // started but the friends interface is absent.
    SetText(result, friends != nullptr ? friends->GetPersonaName() : "Unknown");
}

BUILTIN(F_SteamGetUserPersonaName) {
    (void)argc;
    // The failure answer is 0 here, where most of the built-ins give -1.
    if (!SteamIsInitialised() || SteamFriends() == nullptr) return SetReal(result, 0);
    // The script gets a number from the friends module, not the name itself. The user id goes
    // through the 64-bit read because a real could not hold it exactly.
    SetReal(result, SteamFriends_UserPersonaName(static_cast<uint64_t>(ZRGetInt64(args, 0))));
}

BUILTIN(F_SteamIsUserLoggedOn) {
    UNUSED_ARGS;
    // Both tests give the same -1, and their order matters: SteamUser is asked only once Steam is
    // known to have started.
    if (!SteamIsInitialised() || SteamUser() == nullptr) return SetReal(result, -1);
    SetReal(result, SteamUser()->BLoggedOn() ? 1 : 0);
}

BUILTIN(F_SteamGetUserSteamId) {
    UNUSED_ARGS;
    // The failure value is set as a 64-bit integer too, so the result has the same kind on both
    // paths.
    if (!SteamIsInitialised() || SteamUser() == nullptr) return SetInt64(result, -1);
    // A Steam id does not fit a real: a double is exact for whole numbers only up to
    // 9007199254740992, while individual public accounts start at 76561197960265728. Using SetReal
    // here would merge neighbouring ids.
    SetInt64(result, static_cast<int64_t>(SteamUser()->GetSteamID().ConvertToUint64()));
}

BUILTIN(F_SteamGetUserAccountId) {
    UNUSED_ARGS;
    if (!SteamIsInitialised() || SteamUser() == nullptr) return SetReal(result, -1);
    // The account id is the low 32 bits of the Steam id, so unlike the full id it fits a real
    // without loss.
    SetReal(result, SteamUser()->GetSteamID().GetAccountID());
}

BUILTIN(F_SteamGetAppId) {
    UNUSED_ARGS;
    if (!SteamIsInitialised() || SteamUtils() == nullptr) return SetReal(result, -1);
    // The id is the one the running library reports, not the value kept in g_Steam.
    SetReal(result, SteamUtils()->GetAppID());
}

BUILTIN(F_SteamCurrentGameLanguage) {
    UNUSED_ARGS;
    if (!SteamIsInitialised() || SteamApps() == nullptr) return SetText(result, "");
    // SetText also covers a null answer from the library, so the script receives a text in every
    // case.
    SetText(result, SteamApps()->GetCurrentGameLanguage());
}

BUILTIN(F_SteamAvailableLanguages) {
    UNUSED_ARGS;
    if (!SteamIsInitialised() || SteamApps() == nullptr) return SetText(result, "");
    // The library gives the languages as one comma-separated text, which is passed on unsplit.
    SetText(result, SteamApps()->GetAvailableGameLanguages());
}

// ------------------------------------------------------------- cloud and screenshots

ISteamRemoteStorage* Storage() { return SteamIsInitialised() ? SteamRemoteStorage() : nullptr; }

BUILTIN(F_SteamIsCloudEnabledForApp) {
    UNUSED_ARGS;
    // Storage is null both when Steam did not start and when the interface is absent, so one test
    // covers both. The cloud built-ins below rely on it in the same way before any call through
    // the pointer.
    if (Storage() == nullptr) return SetReal(result, -1);
    SetReal(result, Storage()->IsCloudEnabledForApp() ? 1 : 0);
}

BUILTIN(F_SteamIsCloudEnabledForAccount) {
    UNUSED_ARGS;
    if (Storage() == nullptr) return SetReal(result, -1);
    // This is the user's account-wide setting, separate from the setting for this application, so
    // the two answers can differ.
    SetReal(result, Storage()->IsCloudEnabledForAccount() ? 1 : 0);
}

BUILTIN(F_SteamFilePersisted) {
    (void)argc;
    if (Storage() == nullptr) return SetReal(result, -1);
    // The library's bool becomes 1 or 0, which keeps -1 free to mean that there is no storage
    // interface.
    SetReal(result, Storage()->FilePersisted(ZRGetString(args, 0)) ? 1 : 0);
}

// A quota the library cannot report is -1.
void Quota(RValue& result, bool total) {
    if (Storage() == nullptr) return SetReal(result, -1);
    // The library fills both numbers in one call, and the flag picks one afterwards. With 1000
    // bytes in total and 400 available, total gives 1000 and free gives 400.
    int32_t t = 0, available = 0;
    if (!Storage()->GetQuota(&t, &available)) return SetReal(result, -1);
    SetReal(result, total ? t : available);
}

BUILTIN(F_SteamGetQuotaTotal) {
    UNUSED_ARGS;
    // True selects the whole quota; F_SteamGetQuotaFree passes false for what is left of it.
    Quota(result, true);
}

BUILTIN(F_SteamGetQuotaFree) {
    UNUSED_ARGS;
    Quota(result, false);
}

BUILTIN(F_SteamFileWrite) {
    (void)argc;
    if (Storage() == nullptr) return SetReal(result, -1);
    const char* name = ZRGetString(args, 0);
    // A null argument becomes an empty text. The copy also gives data a known length, which the
    // size limit below is measured against.
    const std::string data = ZRGetString(args, 1) != nullptr ? ZRGetString(args, 1) : "";
    // For "hello" the limit is 6, five characters and the zero. A requested size of 100 is cut to
    // 6, while 3 stays 3 and writes only "hel". Without the limit the write would read past the
    // end of the copy.
    int32_t size = ZRGetInt32(args, 2);
    // The size is kept within the text and its terminating zero.
    if (size > static_cast<int32_t>(data.size()) + 1) size = static_cast<int32_t>(data.size()) + 1;
    SetReal(result, SteamCloud_Write(name, data.c_str(), size));
}

BUILTIN(F_SteamFileWriteFile) {
    (void)argc;
    if (Storage() == nullptr) return SetReal(result, -1);
    // The name is copied into its own string before the second argument is read, and null becomes
    // empty.
    const std::string name = ZRGetString(args, 0) != nullptr ? ZRGetString(args, 0) : "";
    SetReal(result, SteamCloud_WriteFile(name.c_str(), ZRGetString(args, 1)));
}

BUILTIN(F_SteamFileRead) {
    (void)argc;
    if (Storage() == nullptr) return SetText(result, "");
    // The buffer becomes this function's to release.
    char* text = SteamCloud_Read(ZRGetString(args, 0));
    // A null buffer gives the script an empty text, so a failed read looks the same as an empty
    // file.
    SetText(result, text);
    // The release has to follow SetText, which reads from the buffer; the other order would read
    // freed memory.
    MM_FREE(text);
}

BUILTIN(F_SteamFileDelete) {
    (void)argc;
    if (Storage() == nullptr) return SetReal(result, -1);
    // A delete that the library refuses gives 0, apart from the -1 for no storage.
    SetReal(result, Storage()->FileDelete(ZRGetString(args, 0)) ? 1 : 0);
}

BUILTIN(F_SteamFileExists) {
    (void)argc;
    if (Storage() == nullptr) return SetReal(result, -1);
    // This tells an absent file from an empty one, which a size or a read cannot do alone.
    SetReal(result, Storage()->FileExists(ZRGetString(args, 0)) ? 1 : 0);
}

BUILTIN(F_SteamFileSize) {
    (void)argc;
    if (Storage() == nullptr) return SetReal(result, -1);
    // The size is passed on as the library gives it, so on this path the result is a byte count
    // and not a 1 or 0 flag.
    SetReal(result, Storage()->GetFileSize(ZRGetString(args, 0)));
}

BUILTIN(F_SteamFileShare) {
    (void)argc;
    if (Storage() == nullptr) return SetReal(result, -1);
    // The answer is whatever number the cloud module returns; no conversion to 1 or 0 takes place.
    SetReal(result, SteamCloud_Share(ZRGetString(args, 0)));
}

BUILTIN(F_SteamPublishWorkshopFile) {
    (void)argc;
    if (Storage() == nullptr) return SetReal(result, -1);
    // The four strings live until the function ends, so the pointers given to SteamCloud_Publish
    // stay valid for the whole call.
    std::string texts[4];
    // Arguments 0 to 3 keep their order, and a null one becomes empty, so no null pointer reaches
    // the cloud module.
    for (int i = 0; i < 4; ++i) texts[i] = ZRGetString(args, i) != nullptr ? ZRGetString(args, i) : "";
    SetReal(result, SteamCloud_Publish(texts[0].c_str(), texts[1].c_str(), texts[2].c_str(), texts[3].c_str()));
}

BUILTIN(F_SteamIsScreenshotRequested) {
    UNUSED_ARGS;
    // Only the start of Steam is tested; the screenshot module is called without an interface
    // check here.
    if (!SteamIsInitialised()) return SetReal(result, -1);
    SetReal(result, SteamScreenshot_TakeRequest());
}

BUILTIN(F_SteamSendScreenshot) {
    (void)argc;
    if (!SteamIsInitialised()) return SetReal(result, -1);
    const std::string file = ZRGetString(args, 0) != nullptr ? ZRGetString(args, 0) : "";
    // Arguments 1 and 2 are whole numbers and are handed on in script order after the file name.
    SetReal(result, SteamScreenshot_Send(file.c_str(), ZRGetInt32(args, 1), ZRGetInt32(args, 2)));
}

// ------------------------------------------------------------- statistics and leaderboards

bool StatsOn() { return SteamIsInitialised() && SteamUserStats() != nullptr; }

BUILTIN(F_SteamStatsReady) {
    UNUSED_ARGS;
    // StatsOn joins the start test and the interface test, and it guards each built-in in this
    // section. A -1 therefore means no statistics at all, while 0 means they are not ready yet.
    if (!StatsOn()) return SetReal(result, -1);
    SetReal(result, SteamStats_Ready() ? 1 : 0);
}

BUILTIN(F_SteamSetAchievement) {
    (void)argc;
    if (!StatsOn()) return SetReal(result, -1);
    // The module's number is passed on unchanged, here and in the get and clear built-ins, so its
    // meaning is decided in SteamStats.
    SetReal(result, SteamStats_SetAchievement(ZRGetString(args, 0)));
}

BUILTIN(F_SteamGetAchievement) {
    (void)argc;
    if (!StatsOn()) return SetReal(result, -1);
    SetReal(result, SteamStats_GetAchievement(ZRGetString(args, 0)));
}

BUILTIN(F_SteamClearAchievement) {
    (void)argc;
    if (!StatsOn()) return SetReal(result, -1);
    SetReal(result, SteamStats_ClearAchievement(ZRGetString(args, 0)));
}

BUILTIN(F_SteamSetStatInt) {
    (void)argc;
    if (!StatsOn()) return SetReal(result, -1);
    // The copy keeps the name independent of the pointer returned by the argument read, and turns
    // null into an empty name. The other setters and the leaderboard built-ins do the same.
    const std::string name = ZRGetString(args, 0) != nullptr ? ZRGetString(args, 0) : "";
    SetReal(result, SteamStats_SetStatInt(name.c_str(), ZRGetInt32(args, 1)));
}

BUILTIN(F_SteamSetStatFloat) {
    (void)argc;
    if (!StatsOn()) return SetReal(result, -1);
    const std::string name = ZRGetString(args, 0) != nullptr ? ZRGetString(args, 0) : "";
    // The real is narrowed to float, so precision is lost: 16777217 is stored as 16777216.
    SetReal(result, SteamStats_SetStatFloat(name.c_str(), static_cast<float>(ZRGetReal(args, 1))));
}

BUILTIN(F_SteamSetStatAvgRate) {
    (void)argc;
    if (!StatsOn()) return SetReal(result, -1);
    const std::string name = ZRGetString(args, 0) != nullptr ? ZRGetString(args, 0) : "";
    // Only argument 1 is narrowed to float. Argument 2 stays a double, matching the count and
    // session length of Steam's average-rate statistics.
    SetReal(result, SteamStats_SetAvgRate(name.c_str(), static_cast<float>(ZRGetReal(args, 1)), ZRGetReal(args, 2)));
}

BUILTIN(F_SteamGetStatInt) {
    (void)argc;
    if (!StatsOn()) return SetReal(result, -1);
    SetReal(result, SteamStats_GetStatInt(ZRGetString(args, 0)));
}

BUILTIN(F_SteamGetStatFloat) {
    (void)argc;
    if (!StatsOn()) return SetReal(result, -1);
    // This also serves steam_get_stat_avg_rate, since Steam reads an average-rate statistic back
    // as a float.
    SetReal(result, SteamStats_GetStatFloat(ZRGetString(args, 0)));
}

// The resets answer 1 when the reset was made, 0 when it was not.
BUILTIN(F_SteamResetAllStats) {
    UNUSED_ARGS;
    // Leaving here writes nothing, so result keeps whatever the caller put in it.
    if (!StatsOn()) return;
    // False leaves the achievements alone; the next built-in makes the same call with true to
    // reset them as well.
    SetReal(result, SteamStats_ResetAll(false) ? 1 : 0);
}

BUILTIN(F_SteamResetAllStatsAchievements) {
    UNUSED_ARGS;
    if (!StatsOn()) return;
    SetReal(result, SteamStats_ResetAll(true) ? 1 : 0);
}

BUILTIN(F_SteamCreateLeaderboard) {
    (void)argc;
    if (!StatsOn()) return SetReal(result, -1);
    const std::string name = ZRGetString(args, 0) != nullptr ? ZRGetString(args, 0) : "";
    // Arguments 1 and 2 are passed as plain integers, and the leaderboard module decides what they
    // mean.
    SetReal(result, SteamStats_CreateLeaderboard(name.c_str(), ZRGetInt32(args, 1), ZRGetInt32(args, 2)));
}

// The four upload built-ins share this body, and the two flags describe which optional arguments
// the script form has: name, score, then the buffer if there is one, then the force flag if there
// is one.
void Upload(RValue& result, RValue* args, bool withBuffer, bool withForce) {
    if (!StatsOn()) return SetReal(result, -1);
    const std::string name = ZRGetString(args, 0) != nullptr ? ZRGetString(args, 0) : "";
    const int32_t score = ZRGetInt32(args, 1);
    // Without a buffer argument the module receives -1, so a form that lacks it never reads index
    // 2 as a buffer.
    const int32_t buffer = withBuffer ? ZRGetInt32(args, 2) : -1;
    // The flag's position depends on the buffer: index 3 after a buffer, index 2 without one. The
    // && keeps the argument from being read at all in the forms that do not have it.
    const bool force = withForce && ZRGetBool(args, withBuffer ? 3 : 2);
    SetReal(result, SteamStats_UploadScore(name.c_str(), score, buffer, force));
}

BUILTIN(F_SteamUploadScore) {
    (void)argc;
    Upload(result, args, false, false);
}
BUILTIN(F_SteamUploadScoreExt) {
    (void)argc;
    Upload(result, args, false, true);
}
BUILTIN(F_SteamUploadScoreBuffer) {
    (void)argc;
    Upload(result, args, true, false);
}
BUILTIN(F_SteamUploadScoreBufferExt) {
    (void)argc;
    Upload(result, args, true, true);
}

// The three download built-ins share this body: kind 0 takes a range, kind 1 a range around the
// user, and kind 2 friends' scores without a range.
void Download(RValue& result, RValue* args, int32_t kind) {
    if (!StatsOn()) return SetReal(result, -1);
    const std::string name = ZRGetString(args, 0) != nullptr ? ZRGetString(args, 0) : "";
    // The friends form is registered with one argument, so indexes 1 and 2 must not be read for
    // kind 2. Both ends are 0 there.
    const int32_t start = kind == 2 ? 0 : ZRGetInt32(args, 1);
    const int32_t end = kind == 2 ? 0 : ZRGetInt32(args, 2);
    SetReal(result, SteamStats_DownloadScores(name.c_str(), kind, start, end));
}

BUILTIN(F_SteamDownloadScores) {
    (void)argc;
    Download(result, args, 0);
}
BUILTIN(F_SteamDownloadScoresAroundUser) {
    (void)argc;
    Download(result, args, 1);
}
BUILTIN(F_SteamDownloadFriendsScores) {
    (void)argc;
    Download(result, args, 2);
}

}  // namespace

// The built-ins sit in an unnamed namespace, so scripts reach them only through a row here. The
// number follows the arguments a function reads: F_SteamFileWrite reads indexes 0 to 2 and has 3.
// The extern declaration in the header gives this const array external linkage.
const BuiltinEntry kSteamFunctions[] = {
    {"steam_activate_overlay", F_SteamActivateOverlay, 1, 0},
    {"steam_is_overlay_enabled", F_SteamIsOverlayEnabled, 0, 0},
    {"steam_is_overlay_activated", F_SteamIsOverlayActivated, 0, 0},
    {"steam_get_persona_name", F_SteamGetPersonaName, 0, 0},
    {"steam_initialised", F_SteamInitialised, 0, 0},
    {"steam_is_cloud_enabled_for_app", F_SteamIsCloudEnabledForApp, 0, 0},
    {"steam_is_cloud_enabled_for_account", F_SteamIsCloudEnabledForAccount, 0, 0},
    {"steam_file_persisted", F_SteamFilePersisted, 1, 0},
    {"steam_get_quota_total", F_SteamGetQuotaTotal, 0, 0},
    {"steam_get_quota_free", F_SteamGetQuotaFree, 0, 0},
    {"steam_file_write", F_SteamFileWrite, 3, 0},
    {"steam_file_write_file", F_SteamFileWriteFile, 2, 0},
    {"steam_file_read", F_SteamFileRead, 1, 0},
    {"steam_file_delete", F_SteamFileDelete, 1, 0},
    {"steam_file_exists", F_SteamFileExists, 1, 0},
    {"steam_file_size", F_SteamFileSize, 1, 0},
    {"steam_file_share", F_SteamFileShare, 1, 0},
    {"steam_publish_workshop_file", F_SteamPublishWorkshopFile, 4, 0},
    {"steam_is_screenshot_requested", F_SteamIsScreenshotRequested, 0, 0},
    {"steam_send_screenshot", F_SteamSendScreenshot, 3, 0},
    {"steam_is_user_logged_on", F_SteamIsUserLoggedOn, 0, 0},
    {"steam_get_user_steam_id", F_SteamGetUserSteamId, 0, 0},
    {"steam_current_game_language", F_SteamCurrentGameLanguage, 1, 0},
    {"steam_available_languages", F_SteamAvailableLanguages, 1, 0},
    {"steam_activate_overlay_browser", F_SteamActivateOverlayBrowser, 1, 0},
    {"steam_activate_overlay_user", F_SteamActivateOverlayUser, 2, 0},
    {"steam_activate_overlay_store", F_SteamActivateOverlayStore, 1, 0},
    {"steam_get_user_persona_name", F_SteamGetUserPersonaName, 1, 0},
    {"steam_set_achievement", F_SteamSetAchievement, 1, 0},
    {"steam_get_achievement", F_SteamGetAchievement, 1, 0},
    {"steam_clear_achievement", F_SteamClearAchievement, 1, 0},
    {"steam_set_stat_int", F_SteamSetStatInt, 2, 0},
    {"steam_set_stat_float", F_SteamSetStatFloat, 2, 0},
    {"steam_set_stat_avg_rate", F_SteamSetStatAvgRate, 3, 0},
    {"steam_get_stat_int", F_SteamGetStatInt, 1, 0},
    {"steam_get_stat_float", F_SteamGetStatFloat, 1, 0},
    {"steam_get_stat_avg_rate", F_SteamGetStatFloat, 1, 0},
    {"steam_reset_all_stats", F_SteamResetAllStats, 0, 0},
    {"steam_reset_all_stats_achievements", F_SteamResetAllStatsAchievements, 0, 0},
    {"steam_stats_ready", F_SteamStatsReady, 0, 0},
    {"steam_create_leaderboard", F_SteamCreateLeaderboard, 3, 0},
    {"steam_upload_score", F_SteamUploadScore, 2, 0},
    {"steam_download_scores_around_user", F_SteamDownloadScoresAroundUser, 3, 0},
    {"steam_download_scores", F_SteamDownloadScores, 3, 0},
    {"steam_download_friends_scores", F_SteamDownloadFriendsScores, 1, 0},
    {"steam_upload_score_buffer", F_SteamUploadScoreBuffer, 3, 0},
    {"steam_upload_score_ext", F_SteamUploadScoreExt, 3, 0},
    {"steam_upload_score_buffer_ext", F_SteamUploadScoreBufferExt, 4, 0},
    {"steam_get_app_id", F_SteamGetAppId, 0, 0},
    {"steam_get_user_account_id", F_SteamGetUserAccountId, 0, 0},
    {"steam_ugc_download", F_SteamUGCDownload, 2, 0},
    {"steam_ugc_create_item", F_SteamUGCCreateItem, 2, 0},
    {"steam_ugc_start_item_update", F_SteamUGCStartItemUpdate, 2, 0},
    {"steam_ugc_set_item_title", F_SteamUGCSetItemTitle, 2, 0},
    {"steam_ugc_set_item_description", F_SteamUGCSetItemDescription, 2, 0},
    {"steam_ugc_set_item_visibility", F_SteamUGCSetItemVisibility, 2, 0},
    {"steam_ugc_set_item_tags", F_SteamUGCSetItemTags, 2, 0},
    {"steam_ugc_set_item_content", F_SteamUGCSetItemContent, 2, 0},
    {"steam_ugc_set_item_preview", F_SteamUGCSetItemPreview, 2, 0},
    {"steam_ugc_submit_item_update", F_SteamUGCSubmitItemUpdate, 2, 0},
    {"steam_ugc_get_item_update_progress", F_SteamUGCGetItemUpdateProgress, 2, 0},
    {"steam_ugc_subscribe_item", F_SteamUGCSubscribeItem, 1, 0},
    {"steam_ugc_unsubscribe_item", F_SteamUGCUnsubscribeItem, 1, 0},
    {"steam_ugc_num_subscribed_items", F_SteamUGCNumSubscribedItems, 0, 0},
    {"steam_ugc_get_subscribed_items", F_SteamUGCGetSubscribedItems, 1, 0},
    {"steam_ugc_get_item_install_info", F_SteamUGCGetItemInstallInfo, 2, 0},
    {"steam_ugc_get_item_update_info", F_SteamUGCGetItemUpdateInfo, 2, 0},
    {"steam_ugc_request_item_details", F_SteamUGCRequestItemDetails, 2, 0},
    {"steam_ugc_create_query_user", F_SteamUGCCreateQueryUser, 4, 0},
    {"steam_ugc_create_query_user_ex", F_SteamUGCCreateQueryUserEx, 7, 0},
    {"steam_ugc_create_query_all", F_SteamUGCCreateQueryAll, 3, 0},
    {"steam_ugc_create_query_all_ex", F_SteamUGCCreateQueryAllEx, 5, 0},
    {"steam_ugc_query_set_cloud_filename_filter", F_SteamUGCQuerySetCloudFilenameFilter, 2, 0},
    {"steam_ugc_query_set_match_any_tag", F_SteamUGCQuerySetMatchAnyTag, 2, 0},
    {"steam_ugc_query_set_search_text", F_SteamUGCQuerySetSearchText, 2, 0},
    {"steam_ugc_query_set_ranked_by_trend_days", F_SteamUGCQuerySetRankedByTrendDays, 2, 0},
    {"steam_ugc_query_add_required_tag", F_SteamUGCQueryAddRequiredTag, 2, 0},
    {"steam_ugc_query_add_excluded_tag", F_SteamUGCQueryAddExcludedTag, 2, 0},
    {"steam_ugc_query_set_return_long_description", F_SteamUGCQuerySetReturnLongDescription, 2, 0},
    {"steam_ugc_query_set_return_total_only", F_SteamUGCQuerySetReturnTotalOnly, 2, 0},
    {"steam_ugc_query_set_allow_cached_response", F_SteamUGCQuerySetAllowCachedResponse, 2, 0},
    {"steam_ugc_send_query", F_SteamUGCSendQuery, 1, 0},
};
// The count has to be taken here, where the array's length is known. The header declares the array
// without a length, so sizeof would not compile for its users.
const size_t kSteamFunctionCount = sizeof(kSteamFunctions) / sizeof(kSteamFunctions[0]);

// An id that is already set wins over the header's: with 0 set and 480 in the header, 480 is used,
// and with both 0 it stays 0.
void InitSteamFunctions(int32_t headerAppId) {
    // The header's id starts Steam when the bundle did not.
    if (g_Steam.applicationId == 0 && headerAppId != 0) g_Steam.applicationId = headerAppId;
    // This has to come after the id is chosen. Its outcome is not tested, because the built-ins
    // check the state of Steam themselves on each call.
    Steam_Init();
    Function_AddTable(kSteamFunctions);
}
