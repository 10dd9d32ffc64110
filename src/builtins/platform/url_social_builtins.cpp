// url_open and its forms, and the advertising, rating, social-network and
// analytics built-ins. Only opening addresses does something here; the
// others read their arguments as the design does (so that wrong types are
// reported the same way) and give their fixed answers.
#include "builtins/platform/zarn_sections.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "value/abi/builtin_result.h"
#include "foundation/io/file_io.h"
#include "foundation/io/file_paths.h"
#include "platform/url_open.h"
#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {

// Valid slot numbers run from 0 to 4; SlotValid refuses anything else.
constexpr int kAdSlots = 5;

// Shared body of the url_open family. It checks the count, then the type, then decides whether the
// text names a game file or a full address. Each call hands at most one address to OS_OpenURL, and
// each failure is reported through Error_Show_Action with false as its second argument.
void OpenAddress(RValue& result, int argc, RValue* args) {
    // Set before the checks, so that each early return, as well as a successful open, leaves 0 as
    // the answer.
    Result_SetNumber(result, 0);
    if (argc != 1) {
        Error_Show_Action("Illegal argument count", false);
        return;
    }
    if (RValue_Kind(args[0]) != KIND_STRING) {
        Error_Show_Action("Illegal argument type", false);
        return;
    }
    const char* text = RValue_StringText(args[0]);
    if (text == nullptr) text = "";
    const char* colon = strchr(text, ':');
    if (colon == nullptr || colon - text == 1) {
        // A game file (a name without a scheme, or one with a drive letter).
        char resolved[kPathAreaSize] = {0};
        // The save area is asked first, so a saved file hides a bundled one of the same name.
        if (FileExistsInSaveArea(text)) {
            ResolveSavePath(resolved, text, sizeof resolved);
        } else if (FileExistsInBundle(text)) {
            ResolveBundlePath(resolved, text, sizeof resolved);
        } else {
            Error_Show_Action(
                "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included "
                "file.",
                false);
            return;
        }
        // An empty path means that resolving gave nothing; control then falls through and the text
        // is opened as it was given.
        if (resolved[0] != '\0') {
            OS_OpenURL(OS_FileUrl(resolved).c_str());
            return;
        }
    }
    // Compares six characters without regard to case, so "FILE:/x" is refused too. Game files
    // found above never get here with a resolved path, which is why their own file address is not
    // caught by this test.
    if (strncasecmp(text, "file:/", 6) == 0) {
        Error_Show_Action("file URI protocol not support.", false);
        return;
    }
    OS_OpenURL(text);
}

void F_UrlOpen(RValue& result, CInstance*, CInstance*, int argc, RValue* args) { OpenAddress(result, argc, args); }

// The target and options are not used: the same routine with at most one
// argument.
void F_UrlOpenExt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // Caps the count at 1 so that OpenAddress accepts the extra arguments; a count of 0 stays 0
    // and still gets the count error.
    OpenAddress(result, argc > 1 ? 1 : argc, args);
}

void F_UrlGetDomain(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_SetString(&result, "localhost"); }

// Reports a bad slot itself, so callers need only stop, or may ignore the answer when the report
// is all they want.
bool SlotValid(int32_t slot) {
    if (slot >= 0 && slot < kAdSlots) return true;
    Error_Show_Action("Illegal advertising slot number", false);
    return false;
}

void F_ZarnEnableAds(RValue&, CInstance*, CInstance*, int, RValue* args) {
    ZRGetInt32(args, 0);
    ZRGetInt32(args, 1);
}
void F_AdsEnable(RValue&, CInstance*, CInstance*, int, RValue* args) {
    ZRGetInt32(args, 0);
    ZRGetInt32(args, 1);
    ZRGetInt32(args, 2);
}
void F_AdsDisable(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    // The count is tested because this handler also serves Zarn_DisableAds, which is registered
    // with no arguments and so has no slot to read.
    if (argc > 0) SlotValid(ZRGetInt32(args, 0));
}
void F_AdsMove(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // The slot is the third argument but is checked first; with a bad slot the other two are not
    // read at all.
    if (!SlotValid(ZRGetInt32(args, 2))) return;
    ZRGetInt32(args, 0);
    ZRGetInt32(args, 1);
}
// The answer is 0 for both width and height, whether or not the slot is valid.
void F_AdsDisplaySize(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Result_SetNumber(result, 0);
    SlotValid(ZRGetInt32(args, 0));
}
// Reads the first argument only, also for ads_setup, which is registered with two.
void F_ReadText(RValue&, CInstance*, CInstance*, int, RValue* args) { ZRGetString(args, 0); }
// Leaves the result untouched, unlike F_Zero, which writes the number 0. Choosing between them in
// the tables changes what a script gets back.
void F_Nothing(RValue&, CInstance*, CInstance*, int, RValue*) {}
void F_Zero(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetNumber(result, 0); }
void F_EmptyText(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_SetString(&result, ""); }
void F_LeaveRating(RValue&, CInstance*, CInstance*, int, RValue* args) {
    for (int i = 0; i < 4; ++i) ZRGetString(args, i);
}

void F_FacebookStatus(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_SetString(&result, "IDLE"); }
void F_FacebookLogin(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    ZRGetInt32(args, 0);
    ZRGetInt32(args, 1);
    Result_SetNumber(result, 0);
}
void F_FacebookGraphRequest(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    ZRGetString(args, 0);
    ZRGetString(args, 1);
    ZRGetInt32(args, 2);
    ZRGetInt32(args, 3);
    Result_SetNumber(result, 0);
}
void F_FacebookDialog(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    ZRGetString(args, 0);
    ZRGetInt32(args, 1);
    ZRGetInt32(args, 2);
    Result_SetNumber(result, 0);
}
void F_FacebookPostMessage(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    for (int i = 0; i < 7; ++i) ZRGetString(args, i);
    Result_SetNumber(result, 0);
}
void F_FacebookSendInvite(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    for (int i = 0; i < 4; ++i) ZRGetString(args, i);
    ZRGetInt32(args, 4);
    Result_SetNumber(result, 0);
}

void F_AnalyticsEvent(RValue&, CInstance*, CInstance*, int, RValue* args) { Analytics_SendEvent(ZRGetString(args, 0), {}); }

// Takes a name followed by key and value pairs. One bad pair drops the whole event, not just that
// pair.
void F_AnalyticsEventExt(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    const char* name = argc > 0 ? ZRGetString(args, 0) : "";
    std::vector<std::pair<std::string, double>> pairs;
    bool malformed = false;
    // Needs both halves of a pair: with argc 4 only the arguments at 1 and 2 are read, and the
    // lone one at 3 is ignored without an error.
    for (int i = 1; i + 1 < argc; i += 2) {
        // The kinds are tested here rather than left to the ZRGet readers, so a number in text
        // form counts as malformed and is not converted.
        if (RValue_Kind(args[i]) != KIND_STRING || RValue_Kind(args[i + 1]) != KIND_REAL) {
            malformed = true;
            continue;
        }
        const char* key = RValue_StringText(args[i]);
        // A null text must not reach std::string, which cannot be built from a null pointer.
        pairs.emplace_back(key != nullptr ? key : "", ZRGetReal(args, i + 1));
    }
    // Tested after the loop, so several bad pairs give a single error.
    if (malformed) {
        Error_Show("malformed analytics parameter must be string, number pair", false);
        return;
    }
    Analytics_SendEvent(name, pairs);
}

// Each row gives the script name, its handler and the argument count. Several names share a
// handler, so a change to one handler affects each name that lists it.
const BuiltinEntry kAddressFunctions[] = {
    {"Zarn_OpenURL", F_UrlOpen, 1, 0},
    {"Zarn_OpenURL_ext", F_UrlOpenExt, 2, 0},
    {"Zarn_OpenURL_full", F_UrlOpenExt, 3, 0},
    {"url_open", F_UrlOpen, 1, 0},
    {"url_open_ext", F_UrlOpenExt, 2, 0},
    {"url_open_full", F_UrlOpenExt, 3, 0},
    {"url_get_domain", F_UrlGetDomain, 1, 0},
};

const BuiltinEntry kAdvertisingFunctions[] = {
    {"Zarn_EnableAds", F_ZarnEnableAds, 5, 0},
    {"Zarn_DisableAds", F_AdsDisable, 0, 0},
    {"ads_enable", F_AdsEnable, 3, 0},
    {"ads_disable", F_AdsDisable, 1, 0},
    {"ads_setup", F_ReadText, 2, 0},
    {"ads_engagement_launch", F_Nothing, 1, 0},
    {"ads_engagement_available", F_Zero, 1, 0},
    {"ads_engagement_active", F_Zero, 1, 0},
    {"ads_event", F_ReadText, 1, 0},
    {"ads_event_preload", F_ReadText, 1, 0},
    {"ads_set_reward_callback", F_Nothing, 1, 0},
    {"ads_get_display_height", F_AdsDisplaySize, 1, 0},
    {"ads_get_display_width", F_AdsDisplaySize, 1, 0},
    {"ads_move", F_AdsMove, 3, 0},
    {"ads_interstitial_available", F_Zero, 0, 0},
    {"ads_interstitial_display", F_Zero, 0, 0},
    {"clickable_add", F_Nothing, 6, 0},
    {"clickable_add_ext", F_Nothing, 8, 0},
    {"clickable_change", F_Nothing, 4, 0},
    {"clickable_change_ext", F_Nothing, 5, 0},
    {"clickable_delete", F_Nothing, 1, 0},
    {"clickable_exists", F_Nothing, 1, 0},
    {"clickable_set_style", F_Nothing, 2, 0},
    {"shop_leave_rating", F_LeaveRating, 4, 0},
    {"Zarn_LeaveRating", F_LeaveRating, 4, 0},
};

const BuiltinEntry kSocialFunctions[] = {
    {"facebook_init", F_Zero, 0, 0},
    {"facebook_login", F_FacebookLogin, 2, 0},
    {"facebook_status", F_FacebookStatus, 0, 0},
    {"facebook_graph_request", F_FacebookGraphRequest, 4, 0},
    {"facebook_dialog", F_FacebookDialog, 3, 0},
    {"facebook_logout", F_Zero, 0, 0},
    {"facebook_user_id", F_EmptyText, 0, 0},
    {"facebook_accesstoken", F_EmptyText, 0, 0},
    {"facebook_launch_offerwall", F_Zero, 1, 0},
    {"facebook_post_message", F_FacebookPostMessage, 7, 0},
    {"facebook_send_invite", F_FacebookSendInvite, 5, 0},
    {"facebook_check_permission", F_Zero, 1, 0},
    {"facebook_request_read_permissions", F_Zero, 1, 0},
    {"facebook_request_publish_permissions", F_Zero, 1, 0},
};

// The count of -1 goes with a handler that works from argc, since the number of pairs varies.
const BuiltinEntry kAnalyticsFunctions[] = {
    {"analytics_event", F_AnalyticsEvent, 1, 0},
    {"analytics_event_ext", F_AnalyticsEventExt, -1, 0},
};

// While this is null, events are dropped silently.
AnalyticsSendFn s_analytics = nullptr;

}  // namespace

// Replaces the previous back end; passing null turns sending off again.
void Analytics_SetBackEnd(AnalyticsSendFn fn) { s_analytics = fn; }

// The pairs are passed by reference and may be a temporary, as in F_AnalyticsEvent, so a back end
// must copy whatever it keeps after returning.
void Analytics_SendEvent(const char* name, const std::vector<std::pair<std::string, double>>& pairs) {
    // No analytics service on this platform: a back end exists only in tests.
    if (s_analytics != nullptr) s_analytics(name != nullptr ? name : "", pairs);
}

void InitAddressFunctions() { Function_AddTable(kAddressFunctions); }
void InitAdvertisingFunctions() { Function_AddTable(kAdvertisingFunctions); }
void InitSocialFunctions() { Function_AddTable(kSocialFunctions); }
void InitAnalyticsFunctions() { Function_AddTable(kAnalyticsFunctions); }
