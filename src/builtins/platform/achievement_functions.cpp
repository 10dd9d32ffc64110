/*
 * Implements the achievement, cloud and social service functions that scripts can call, and
 * registers them in three tables. The posting functions check their arguments and pass the post to
 * the service's callbacks when it is available, whereas most other requests only read their
 * arguments and answer nothing or a fixed value. Cloud saves answer a request number, and
 * Cloud_Completed later turns an operation's outcome into a map and raises an asynchronous event
 * with it.
 */
#include "builtins/platform/achievement_functions.h"

#include <cstring>
#include <string>

#include "value/abi/builtin_result.h"
#include "builtins/platform/achievement_cache.h"
#include "foundation/console.h"
#include "foundation/io/file_io.h"
#include "foundation/io/file_paths.h"
#include "foundation/memory_manager.h"
#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "value/async/request_context.h"
#include "value/ds/ds_entry.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

// Gives every handler the signature the tables need. Only result, argc and args are named, so a
// body cannot reach the calling instances, and the attributes keep handlers that use none of them
// free of warnings.
#define PLATFORM_BUILTIN(name)                                                                                 \
    void name([[maybe_unused]] RValue& result, CInstance*, CInstance*, [[maybe_unused]] int argc, \
              [[maybe_unused]] RValue* args)

namespace {

// The event number that Cloud_Completed raises together with its result map.
constexpr int32_t kCloudEvent = 67;

// A service request: its arguments read as the service would take them
// ('s' text, 'i' 32-bit integer), then handed to a back end that does
// nothing here.
void ReadRequest(int argc, RValue* args, const char* shape) {
    for (int i = 0; shape[i] != '\0' && i < argc; ++i) {
        if (shape[i] == 's') {
            ZRGetString(args, i);
        } else {
            ZRGetInt32(args, i);
        }
    }
}

// The argument checks of the posting built-ins; false after the report.
bool CheckPost(int argc, RValue* args, bool secondIsText) {
    if (argc != 2) {
        Error_Show_Action("Illegal argument count", false);
        return false;
    }
    const uint32_t second = secondIsText ? KIND_STRING : KIND_REAL;
    if (args[0].kind != KIND_STRING || args[1].kind != second) {
        Error_Show_Action("Illegal argument type", false);
        return false;
    }
    return true;
}

// The 0 is written before the checks and is the answer on every path, so a script learns nothing
// from it about whether the post went out. The post goes straight to the service's callback and is
// not put in the cache's list.
PLATFORM_BUILTIN(F_AchievementPost) {
    Result_SetNumber(result, 0.0);
    if (!CheckPost(argc, args, false) || !AchievementCache_Available()) return;
    g_AchievementService.postProgress(ACHIEVEMENT_KIND_PROGRESS, ZRGetString(args, 0), ZRGetFloat(args, 1));
}

// Differs from posting progress only in the kind handed to the service, which is how the service
// tells an increment from an absolute value.
PLATFORM_BUILTIN(F_AchievementIncrement) {
    Result_SetNumber(result, 0.0);
    if (!CheckPost(argc, args, false) || !AchievementCache_Available()) return;
    g_AchievementService.postProgress(ACHIEVEMENT_KIND_INCREMENT, ZRGetString(args, 0), ZRGetFloat(args, 1));
}

// The score is read as a 32-bit integer, unlike the float of the two progress functions, and goes
// to the separate score callback.
PLATFORM_BUILTIN(F_AchievementPostScore) {
    Result_SetNumber(result, 0.0);
    if (!CheckPost(argc, args, false) || !AchievementCache_Available()) return;
    g_AchievementService.postScore(ACHIEVEMENT_KIND_SCORE, ZRGetString(args, 0), ZRGetInt32(args, 1));
}

PLATFORM_BUILTIN(F_AchievementAvailable) { Result_SetNumber(result, AchievementCache_Available() ? 1.0 : 0.0); }
// Answers 0 whatever the availability flag says; it also serves as the old online check in the
// OpenFeint table.
PLATFORM_BUILTIN(F_AchievementLoginStatus) { Result_SetNumber(result, 0.0); }
// Requests that return nothing.
PLATFORM_BUILTIN(F_ServiceRequest) {}
PLATFORM_BUILTIN(F_ServiceRequestText) { ReadRequest(argc, args, "s"); }
// Registered for both two and three arguments; one shape is enough because reading stops at argc.
PLATFORM_BUILTIN(F_ServiceRequestTexts) { ReadRequest(argc, args, "sss"); }
PLATFORM_BUILTIN(F_ServiceRequestShow) { ReadRequest(argc, args, "is"); }
PLATFORM_BUILTIN(F_ServiceRequestInts) { ReadRequest(argc, args, "iii"); }
// The integer is read only when exactly three arguments came; otherwise just the two texts are.
PLATFORM_BUILTIN(F_ServiceMapLeaderboard) { ReadRequest(argc, args, argc == 3 ? "ssi" : "ss"); }
PLATFORM_BUILTIN(F_ServiceSendResult) { ReadRequest(argc, args, "is"); }
// Requests that answer 0.
PLATFORM_BUILTIN(F_ServiceRequestZero) { Result_SetNumber(result, 0.0); }
PLATFORM_BUILTIN(F_ServiceTextZero) {
    ReadRequest(argc, args, "s");
    Result_SetNumber(result, 0.0);
}
PLATFORM_BUILTIN(F_AchievementLoadLeaderboard) {
    ReadRequest(argc, args, "siii");
    Result_SetNumber(result, 0.0);
}
PLATFORM_BUILTIN(F_AchievementSendChallenge) {
    ReadRequest(argc, args, "ssiis");
    Result_SetNumber(result, 0.0);
}
// The only request here that also writes a line to the error console, before its argument is read.
PLATFORM_BUILTIN(F_AchievementEvent) {
    ErrorConsole->Output("Calling F_Zarn_AchievementEvent\n");
    ReadRequest(argc, args, "s");
    Result_SetNumber(result, 0.0);
}
// Answers an empty text rather than a number, so scripts can go on treating the result as a
// string.
PLATFORM_BUILTIN(F_OpenFeintAcceptChallenge) { RValue_SetString(&result, ""); }

// ----------------------------------------------------------------- cloud

bool CheckCloud(int argc, RValue* args) {
    if (argc != 2) {
        Error_Show_Action("Illegal argument count", false);
        return false;
    }
    if (args[0].kind != KIND_STRING || args[1].kind != KIND_STRING) {
        Error_Show_Action("Illegal argument type", false);
        return false;
    }
    return true;
}

// The request number a cloud operation gets: the shared counter's current
// value, which the operation does not advance.
PLATFORM_BUILTIN(F_CloudStringSave) {
    // Set first so that a failed check leaves 0 as the answer; the request number replaces it only
    // on success.
    Result_SetNumber(result, 0.0);
    if (!CheckCloud(argc, args)) return;
    Result_SetNumber(result, AsyncRequest_CurrentId());
}

// Answers a request number only if the named file could be loaded, and 0 otherwise. The contents
// are not sent anywhere: loading them serves as the test that the file can be read.
PLATFORM_BUILTIN(F_CloudFileSave) {
    Result_SetNumber(result, 0.0);
    if (!CheckCloud(argc, args)) return;
    const char* name = ZRGetString(args, 0);
    char path[kPathAreaSize];
    // The save area is tried before the bundle, so a saved file hides a bundled one of the same
    // name. The resolved path is used only in the message for a failed load.
    if (FileExistsInSaveArea(name)) {
        ResolveSavePath(path, name, sizeof path);
    } else if (FileExistsInBundle(name)) {
        ResolveBundlePath(path, name, sizeof path);
    } else {
        DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", name != nullptr ? name : "");
        return;
    }
    int32_t length = 0;
    // Looks in the same order as above, so the file loaded is the one whose path was resolved.
    uint8_t* data = FileExistsInSaveArea(name) ? LoadFileFromSaveArea(name, &length) : LoadFileFromBundle(name, &length);
    if (data == nullptr) {
        DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", path);
        return;
    }
    Result_SetNumber(result, AsyncRequest_CurrentId());
    // The loader's buffer belongs to this function once returned, and the null case has already
    // left.
    MM_FREE(data);
}

// Takes no arguments, so there is nothing to check and it answers the current request number at
// once.
PLATFORM_BUILTIN(F_CloudSynchronise) { Result_SetNumber(result, AsyncRequest_CurrentId()); }

// Older and newer script names share handlers, so a change to F_AchievementPost affects both
// Zarn_PostAchievement and achievement_post. The third field has to agree with what the handler
// reads: achievement_send_challenge has 5 for the shape "ssiis".
const BuiltinEntry kAchievementFunctions[] = {
    {"Zarn_LoginAchievements", F_ServiceRequest, 0, 0},
    {"Zarn_LogoutAchievements", F_ServiceRequest, 0, 0},
    {"Zarn_PostAchievement", F_AchievementPost, 2, 0},
    {"Zarn_PostScore", F_AchievementPostScore, 2, 0},
    {"Zarn_AchievementsAvailable", F_AchievementAvailable, 0, 0},
    {"achievement_post", F_AchievementPost, 2, 0},
    {"achievement_increment", F_AchievementIncrement, 2, 0},
    {"achievement_post_score", F_AchievementPostScore, 2, 0},
    {"achievement_available", F_AchievementAvailable, 0, 0},
    {"achievement_login", F_ServiceRequest, 0, 0},
    {"achievement_logout", F_ServiceRequest, 0, 0},
    {"achievement_event", F_AchievementEvent, 1, 0},
    {"achievement_reset", F_ServiceRequest, 0, 0},
    {"achievement_show_achievements", F_ServiceRequest, 0, 0},
    {"achievement_show_leaderboards", F_ServiceRequest, 0, 0},
    {"achievement_show", F_ServiceRequestShow, 2, 0},
    {"achievement_load_friends", F_ServiceRequest, 0, 0},
    {"achievement_load_leaderboard", F_AchievementLoadLeaderboard, 4, 0},
    {"achievement_load_progress", F_ServiceRequestZero, 0, 0},
    {"achievement_get_pic", F_ServiceRequestText, 1, 0},
    {"achievement_get_info", F_ServiceTextZero, 1, 0},
    {"achievement_send_challenge", F_AchievementSendChallenge, 5, 0},
    {"achievement_get_challenges", F_ServiceRequest, 0, 0},
    {"achievement_show_challenge_notifications", F_ServiceRequestInts, 3, 0},
};

const BuiltinEntry kCloudFunctions[] = {
    {"cloud_string_save", F_CloudStringSave, 2, 0},
    {"cloud_file_save", F_CloudFileSave, 2, 0},
    {"cloud_synchronise", F_CloudSynchronise, 0, 0},
};

// Also holds achievement_login_status and the two achievement_map functions, which therefore exist
// only once InitOpenFeintFunctions has run, not after InitAchievementFunctions alone.
const BuiltinEntry kOpenFeintFunctions[] = {
    {"Zarn_OF_IsOnline", F_AchievementLoginStatus, 0, 0},
    {"Zarn_OF_AddAchievement", F_ServiceRequestTexts, 2, 0},
    {"Zarn_OF_AddLeaderboard", F_ServiceMapLeaderboard, 3, 0},
    {"Zarn_OF_StartDashboard", F_ServiceRequest, 0, 0},
    {"Zarn_OF_SendChallenge", F_ServiceRequestTexts, 3, 0},
    {"Zarn_OF_SendInvite", F_ServiceRequestText, 1, 0},
    {"Zarn_OF_SendSocial", F_ServiceRequestTexts, 3, 0},
    {"Zarn_OF_SetURL", F_ServiceRequestText, 1, 0},
    {"Zarn_OF_AcceptChallenge", F_OpenFeintAcceptChallenge, 0, 0},
    {"Zarn_OF_SendChallengeResult", F_ServiceSendResult, 2, 0},
    {"openfeint_start", F_ServiceRequest, 0, 0},
    {"openfeint_send_challenge", F_ServiceRequestTexts, 3, 0},
    {"openfeint_send_invite", F_ServiceRequestText, 1, 0},
    {"openfeint_send_social", F_ServiceRequestTexts, 3, 0},
    {"openfeint_set_url", F_ServiceRequestText, 1, 0},
    {"openfeint_accept_challenge", F_OpenFeintAcceptChallenge, 0, 0},
    {"openfeint_send_result", F_ServiceSendResult, 2, 0},
    {"achievement_login_status", F_AchievementLoginStatus, 0, 0},
    {"achievement_map_achievement", F_ServiceRequestTexts, 2, 0},
    {"achievement_map_leaderboard", F_ServiceMapLeaderboard, 3, 0},
};

}  // namespace

void InitAchievementFunctions() { Function_AddTable(kAchievementFunctions); }
void InitCloudFunctions() { Function_AddTable(kCloudFunctions); }
void InitOpenFeintFunctions() { Function_AddTable(kOpenFeintFunctions); }

// Status picks the texts: below 0 the data is the error, from 0 up it is the result, and exactly 0
// also brings a description. Status 0 with the 7 bytes "ok", a zero byte and "done" gives the
// result "ok" and the description "done".
void Cloud_Completed(int32_t id, int32_t status, const char* data, int32_t length) {
    // The data with two zero bytes after it: a description may follow the
    // first zero byte.
    std::string copy;
    // Null data or a length of 0 or less leaves the copy empty, so the texts chosen below are then
    // empty rather than null.
    if (data != nullptr && length > 0) copy.assign(data, size_t(length));
    copy.append(2, '\0');
    const char* error = status < 0 ? copy.c_str() : nullptr;
    const char* resultText = status >= 0 ? copy.c_str() : nullptr;
    // Starts one past the first zero byte. With plain "ok" that is the second of the two zeros
    // added, so the description is empty and the pointer still lies inside the copy.
    const char* description = status == 0 ? copy.c_str() + strlen(copy.c_str()) + 1 : nullptr;
    // Each of the 5 entries is a key, a number and a text, with a null text for the numeric ones;
    // adding an entry means raising the count too. The texts point into `copy`, which has to
    // outlive this call.
    const int32_t map = CreateDsMap(5, "id", double(id), nullptr, "errorString", 0.0, error, "resultString", 0.0,
                                    resultText, "status", double(status), nullptr, "description", 0.0, description);
    CreateAsyncEventWithDSMap(map, kCloudEvent);
}
