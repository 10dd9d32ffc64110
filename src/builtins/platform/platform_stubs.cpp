// The built-ins of services this platform lacks, registered so that games
// made for other platforms load and run: local push notifications, the
// tablet services' tiles, charms, sharing and search, the phone tiles, the
// extension placeholders and the other platforms' families. Each answers a
// fixed value and, where the design says so, a line on the debug console.
#include "builtins/platform/platform_stubs.h"

#include "value/abi/builtin_result.h"
#include "foundation/console.h"
#include "value/abi/function_registry.h"
#include "value/abi/runtime_error.h"
#include "value/rvalue.h"

namespace {

// Answers calls to services that do not exist here with constants, so a game's script can carry on
// past them. Handlers are shared as widely as possible: one function may stand behind a whole
// table, and what sets the groups apart is the constant returned, whether a console line is
// written and whether the arguments are looked at. Nothing is stored between calls, so a setter
// has no effect on a later getter. The tables carry the names and argument counts, and each is
// installed by its own registration function.
constexpr const char* kPhoneNotSupported = "Windows Phone functionality not supported on this platform\n";

// Ignores its four arguments: nothing is scheduled and no event follows. The script gets 0 and the
// console gets a line on every call, so a game that schedules in a loop fills the log.
void F_PushLocalNotification(RValue& result, CInstance*, CInstance*, int, RValue*) {
    DebugConsole->Output("Push notification functionality not supported on this platform\n");
    Result_SetNumber(result, 0);
}

// Shared by the two queries and the cancel call. Unlike the scheduling call it is silent, which
// suits a script that walks the notifications and may ask often.
void F_PushMinusOne(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetNumber(result, -1); }

// Stands behind every row of kWin8Functions, so its answer and message cannot name the function
// that was called. The arguments are not read, and getters such as
// win8_settingscharm_get_xaml_property also return the number 0 rather than a text.
void F_Win8NotSupported(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Result_SetNumber(result, 0);
    DebugConsole->Output("Windows8 functionality not supported\n");
}

// The shared answer of the console and online families, -1 without a console line. A script that
// polls one of these each step, such as psn_tick, therefore does not flood the log. Because the
// arguments are ignored, one signature fits names with very different parameters.
void PlatformNotSupported(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetNumber(result, -1); }

// The phone tile setters take one text; the message names the parameter.
void PhoneTile(RValue& result, int argc, RValue* args, const char* parameter) {
    // Set before the test, so that right and wrong arguments both give 0 and the outcome differs
    // only in the console line.
    Result_SetNumber(result, 0);
    // The count is tested first because args[0] may be read only when there is an argument. A
    // number is not converted to text here: passing 5 counts as incorrect.
    if (argc == 1 && RValue_Kind(args[0]) == KIND_STRING) {
        DebugConsole->Output("%s", kPhoneNotSupported);
    } else {
        // One handler serves several script names, so the name is taken from the call in progress
        // instead of being written here; a null name prints as empty. If it holds
        // winphone_tile_title, the line reads "incorrect arguments to winphone_tile_title( title
        // )".
        DebugConsole->Output("incorrect arguments to %s( %s )\n", CurrentBuiltinName != nullptr ? CurrentBuiltinName : "",
                             parameter);
    }
}

// The wrappers exist only to supply the parameter name for the message; the check and the answer
// are in PhoneTile. This one serves both the front and the back title.
void F_PhoneTileTitle(RValue& r, CInstance*, CInstance*, int argc, RValue* args) { PhoneTile(r, argc, args, "title"); }
// Serves the normal and the wide back content, which are told apart only by the running built-in's
// name in the message.
void F_PhoneTileContent(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    PhoneTile(r, argc, args, "content");
}
// Used by every image setter in the table that takes a single file. The file is not opened or
// looked for, so a wrong file name goes unreported.
void F_PhoneTileFilename(RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
    PhoneTile(r, argc, args, "filename");
}

// Not supported, without a test of the arguments and without a result.
void F_PhoneTileLine(RValue&, CInstance*, CInstance*, int, RValue*) { DebugConsole->Output("%s", kPhoneNotSupported); }

// Differs from the single text setters in that it does not test its arguments, so it prints the
// same line whatever was passed. Unlike F_PhoneTileLine it also sets a result.
void F_PhoneTileWideContent(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Result_SetNumber(result, 0);
    DebugConsole->Output("%s", kPhoneNotSupported);
}

// Accepts one to nine file names. Its table row gives -1 instead of a fixed count, so the range is
// checked here.
void F_PhoneTileCycleImages(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // Comes before the check so that the result is already defined when the error path below is
    // taken.
    Result_SetNumber(result, 0);
    // Only the first argument's type is looked at: a text followed by numbers passes. With no
    // arguments argc >= 1 fails first and args[0] is not read.
    if (argc >= 1 && argc <= 9 && RValue_Kind(args[0]) == KIND_STRING) {
        DebugConsole->Output("%s", kPhoneNotSupported);
        return;
    }
    // Reached with no arguments, with ten or more, or with a first argument that is not a text.
    // The console line gives the expected form before the error is raised.
    DebugConsole->Output(
        "incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n");
    // Here a wrong call is reported as an error as well as on the console, whereas PhoneTile stops
    // at the console line.
    Error_Show_Action("Illegal argument count", false);
}

// The number counterpart of the text placeholder below: 0, without a console line.
void F_ExtensionStubReal(RValue& result, CInstance*, CInstance*, int, RValue*) { Result_SetNumber(result, 0); }

// Returns an empty text instead of 0, so a script that goes on to use the result as a string gets
// the type it expects.
void F_ExtensionStubString(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_SetString(&result, "");
}

// The third field is the argument count for each name. Only the first row writes to the console;
// the other three share the silent -1, so moving a name between the two handlers changes both its
// answer and its logging.
const BuiltinEntry kPushFunctions[] = {
    {"push_local_notification", F_PushLocalNotification, 4, 0},
    {"push_get_first_local_notification", F_PushMinusOne, 1, 0},
    {"push_get_next_local_notification", F_PushMinusOne, 1, 0},
    {"push_cancel_local_notification", F_PushMinusOne, 1, 0},
};

// Every row uses the same handler, so the rows differ only in name and argument count. That count
// is the one thing here that describes the real function, as the handler does not look at what it
// is given. A new name in this family needs only a row.
const BuiltinEntry kWin8Functions[] = {
    {"win8_livetile_tile_notification", F_Win8NotSupported, 4, 0},
    {"win8_livetile_tile_clear", F_Win8NotSupported, 0, 0},
    {"win8_livetile_badge_notification", F_Win8NotSupported, 1, 0},
    {"win8_livetile_badge_clear", F_Win8NotSupported, 0, 0},
    {"win8_livetile_queue_enable", F_Win8NotSupported, 1, 0},
    {"win8_appbar_enable", F_Win8NotSupported, 1, 0},
    {"win8_appbar_add_element", F_Win8NotSupported, 6, 0},
    {"win8_appbar_remove_element", F_Win8NotSupported, 1, 0},
    {"win8_share_image", F_Win8NotSupported, 3, 0},
    {"win8_share_screenshot", F_Win8NotSupported, 2, 0},
    {"win8_share_file", F_Win8NotSupported, 3, 0},
    {"win8_share_url", F_Win8NotSupported, 3, 0},
    {"win8_share_text", F_Win8NotSupported, 3, 0},
    {"win8_settingscharm_add_entry", F_Win8NotSupported, 2, 0},
    {"win8_settingscharm_add_html_entry", F_Win8NotSupported, 3, 0},
    {"win8_settingscharm_add_xaml_entry", F_Win8NotSupported, 4, 0},
    {"win8_settingscharm_set_xaml_property", F_Win8NotSupported, 4, 0},
    {"win8_settingscharm_get_xaml_property", F_Win8NotSupported, 3, 0},
    {"win8_settingscharm_remove_entry", F_Win8NotSupported, 1, 0},
    {"win8_search_enable", F_Win8NotSupported, 1, 0},
    {"win8_search_disable", F_Win8NotSupported, 0, 0},
    {"win8_search_add_suggestions", F_Win8NotSupported, 1, 0},
    {"win8_device_touchscreen_available", F_Win8NotSupported, 0, 0},
    {"win8_secondarytile_pin", F_Win8NotSupported, 8, 0},
    {"win8_secondarytile_delete", F_Win8NotSupported, 1, 0},
    {"win8_secondarytile_badge_notification", F_Win8NotSupported, 2, 0},
    {"win8_livetile_notification_begin", F_Win8NotSupported, 1, 0},
    {"win8_livetile_notification_secondary_begin", F_Win8NotSupported, 2, 0},
    {"win8_livetile_notification_expiry", F_Win8NotSupported, 1, 0},
    {"win8_livetile_notification_tag", F_Win8NotSupported, 1, 0},
    {"win8_livetile_notification_text_add", F_Win8NotSupported, 1, 0},
    {"win8_livetile_notification_image_add", F_Win8NotSupported, 1, 0},
    {"win8_livetile_notification_end", F_Win8NotSupported, 0, 0},
};

// The handler chosen for a row decides how strict the call is: the title, content and filename
// handlers check for one text, the count and colour rows accept anything and leave the result
// alone, and the last two have handlers of their own. Both spellings of colour are listed because
// scripts are matched by name.
const BuiltinEntry kPhoneTileFunctions[] = {
    {"winphone_tile_title", F_PhoneTileTitle, 1, 0},
    {"winphone_tile_back_title", F_PhoneTileTitle, 1, 0},
    {"winphone_tile_back_content", F_PhoneTileContent, 1, 0},
    {"winphone_tile_back_content_wide", F_PhoneTileContent, 1, 0},
    {"winphone_tile_front_image", F_PhoneTileFilename, 1, 0},
    {"winphone_tile_front_image_small", F_PhoneTileFilename, 1, 0},
    {"winphone_tile_front_image_wide", F_PhoneTileFilename, 1, 0},
    {"winphone_tile_back_image", F_PhoneTileFilename, 1, 0},
    {"winphone_tile_back_image_wide", F_PhoneTileFilename, 1, 0},
    {"winphone_tile_icon_image", F_PhoneTileFilename, 1, 0},
    {"winphone_tile_small_icon_image", F_PhoneTileFilename, 1, 0},
    {"winphone_tile_small_background_image", F_PhoneTileFilename, 1, 0},
    {"winphone_tile_count", F_PhoneTileLine, 1, 0},
    {"winphone_tile_background_color", F_PhoneTileLine, 1, 0},
    {"winphone_tile_background_colour", F_PhoneTileLine, 1, 0},
    {"winphone_tile_wide_content", F_PhoneTileWideContent, 2, 0},
    {"winphone_tile_cycle_images", F_PhoneTileCycleImages, -1, 0},
};

// Two rows because the placeholders differ in the type they return, a number or a text. Neither
// takes arguments.
const BuiltinEntry kExtensionPlaceholders[] = {
    {"extension_stubfunc_real", F_ExtensionStubReal, 0, 0},
    {"extension_stubfunc_string", F_ExtensionStubString, 0, 0},
};

// In the families' order: ps4, xboxone, xboxlive, uwp, psn, matchmaking,
// video, switch.
const BuiltinEntry kOtherPlatformFunctions[] = {
    // ps4_
    {"ps4_share_screenshot_enable", PlatformNotSupported, 0, 1},
    {"ps4_share_video_enable", PlatformNotSupported, 0, 1},
    // xboxone_
    {"xboxone_achievements_set_progress", PlatformNotSupported, 0, 1},
    {"xboxone_agegroup_for_user", PlatformNotSupported, 0, 1},
    {"xboxone_appdisplayname_for_user", PlatformNotSupported, 0, 1},
    {"xboxone_chat_add_user_to_channel", PlatformNotSupported, 0, 1},
    {"xboxone_chat_remove_user_from_channel", PlatformNotSupported, 0, 1},
    {"xboxone_chat_set_muted", PlatformNotSupported, 0, 1},
    {"xboxone_check_privilege", PlatformNotSupported, 0, 1},
    {"xboxone_fire_event", PlatformNotSupported, -1, 1},
    {"xboxone_gamedisplayname_for_user", PlatformNotSupported, 0, 1},
    {"xboxone_gamerscore_for_user", PlatformNotSupported, 0, 1},
    {"xboxone_generate_player_session_id", PlatformNotSupported, 0, 1},
    {"xboxone_get_activating_user", PlatformNotSupported, 0, 1},
    {"xboxone_get_file_error", PlatformNotSupported, 0, 1},
    {"xboxone_get_savedata_user", PlatformNotSupported, 0, 1},
    {"xboxone_get_stats_for_user", PlatformNotSupported, -1, 1},
    {"xboxone_get_user", PlatformNotSupported, 0, 1},
    {"xboxone_get_user_count", PlatformNotSupported, 0, 1},
    {"xboxone_is_constrained", PlatformNotSupported, 0, 1},
    {"xboxone_is_suspending", PlatformNotSupported, 0, 1},
    {"xboxone_matchmaking_create", PlatformNotSupported, 0, 1},
    {"xboxone_matchmaking_find", PlatformNotSupported, 0, 1},
    {"xboxone_matchmaking_join_invite", PlatformNotSupported, 0, 1},
    {"xboxone_matchmaking_join_session", PlatformNotSupported, 0, 1},
    {"xboxone_matchmaking_send_invites", PlatformNotSupported, 0, 1},
    {"xboxone_matchmaking_session_get_users", PlatformNotSupported, 0, 1},
    {"xboxone_matchmaking_session_leave", PlatformNotSupported, 0, 1},
    {"xboxone_matchmaking_set_find_timeout", PlatformNotSupported, 0, 1},
    {"xboxone_matchmaking_set_joinable_session", PlatformNotSupported, 0, 1},
    {"xboxone_matchmaking_start", PlatformNotSupported, 0, 1},
    {"xboxone_matchmaking_stop", PlatformNotSupported, 0, 1},
    {"xboxone_pad_count_for_user", PlatformNotSupported, 0, 1},
    {"xboxone_pad_for_user", PlatformNotSupported, 0, 1},
    {"xboxone_read_player_leaderboard", PlatformNotSupported, 0, 1},
    {"xboxone_reputation_for_user", PlatformNotSupported, 0, 1},
    {"xboxone_set_rich_presence", PlatformNotSupported, 0, 1},
    {"xboxone_set_savedata_user", PlatformNotSupported, 0, 1},
    {"xboxone_set_service_configuration_id", PlatformNotSupported, 0, 1},
    {"xboxone_show_account_picker", PlatformNotSupported, 0, 1},
    {"xboxone_show_help", PlatformNotSupported, 0, 1},
    {"xboxone_show_profile_card_for_user", PlatformNotSupported, 0, 1},
    {"xboxone_sponsor_for_user", PlatformNotSupported, 0, 1},
    {"xboxone_sprite_add_from_gamerpicture", PlatformNotSupported, 0, 1},
    {"xboxone_stats_add_user", PlatformNotSupported, 0, 1},
    {"xboxone_stats_delete_stat", PlatformNotSupported, 0, 1},
    {"xboxone_stats_flush_user", PlatformNotSupported, 0, 1},
    {"xboxone_stats_get_leaderboard", PlatformNotSupported, 0, 1},
    {"xboxone_stats_get_social_leaderboard", PlatformNotSupported, 0, 1},
    {"xboxone_stats_get_stat", PlatformNotSupported, 0, 1},
    {"xboxone_stats_get_stat_names", PlatformNotSupported, 0, 1},
    {"xboxone_stats_remove_user", PlatformNotSupported, 0, 1},
    {"xboxone_stats_set_stat_int", PlatformNotSupported, 0, 1},
    {"xboxone_stats_set_stat_real", PlatformNotSupported, 0, 1},
    {"xboxone_stats_set_stat_string", PlatformNotSupported, 0, 1},
    {"xboxone_stats_setup", PlatformNotSupported, 0, 1},
    {"xboxone_suspend", PlatformNotSupported, 0, 1},
    {"xboxone_user_for_pad", PlatformNotSupported, 0, 1},
    {"xboxone_user_id_for_user", PlatformNotSupported, 0, 1},
    {"xboxone_user_is_active", PlatformNotSupported, 0, 1},
    {"xboxone_user_is_guest", PlatformNotSupported, 0, 1},
    {"xboxone_user_is_remote", PlatformNotSupported, 0, 1},
    {"xboxone_user_is_signed_in", PlatformNotSupported, 0, 1},
    {"xboxone_was_terminated", PlatformNotSupported, 0, 1},
    // xboxlive_
    {"xboxlive_achievements_set_progress", PlatformNotSupported, 0, 1},
    {"xboxlive_agegroup_for_user", PlatformNotSupported, 0, 1},
    {"xboxlive_appdisplayname_for_user", PlatformNotSupported, 0, 1},
    {"xboxlive_chat_add_user_to_channel", PlatformNotSupported, 0, 1},
    {"xboxlive_chat_remove_user_from_channel", PlatformNotSupported, 0, 1},
    {"xboxlive_chat_set_muted", PlatformNotSupported, 0, 1},
    {"xboxlive_fire_event", PlatformNotSupported, -1, 1},
    {"xboxlive_gamedisplayname_for_user", PlatformNotSupported, 0, 1},
    {"xboxlive_gamerscore_for_user", PlatformNotSupported, 0, 1},
    {"xboxlive_gamertag_for_user", PlatformNotSupported, -1, 1},
    {"xboxlive_generate_player_session_id", PlatformNotSupported, 0, 1},
    {"xboxlive_get_activating_user", PlatformNotSupported, 0, 1},
    {"xboxlive_get_file_error", PlatformNotSupported, 0, 1},
    {"xboxlive_get_savedata_user", PlatformNotSupported, 0, 1},
    {"xboxlive_get_stats_for_user", PlatformNotSupported, -1, 1},
    {"xboxlive_get_user", PlatformNotSupported, 0, 1},
    {"xboxlive_get_user_count", PlatformNotSupported, 0, 1},
    {"xboxlive_matchmaking_create", PlatformNotSupported, -1, 1},
    {"xboxlive_matchmaking_find", PlatformNotSupported, -1, 1},
    {"xboxlive_matchmaking_join_invite", PlatformNotSupported, 0, 1},
    {"xboxlive_matchmaking_join_session", PlatformNotSupported, 0, 1},
    {"xboxlive_matchmaking_send_invites", PlatformNotSupported, 0, 1},
    {"xboxlive_matchmaking_session_get_users", PlatformNotSupported, 0, 1},
    {"xboxlive_matchmaking_session_leave", PlatformNotSupported, 0, 1},
    {"xboxlive_matchmaking_set_find_timeout", PlatformNotSupported, 0, 1},
    {"xboxlive_matchmaking_set_joinable_session", PlatformNotSupported, 0, 1},
    {"xboxlive_matchmaking_start", PlatformNotSupported, 0, 1},
    {"xboxlive_matchmaking_stop", PlatformNotSupported, 0, 1},
    {"xboxlive_pad_count_for_user", PlatformNotSupported, 0, 1},
    {"xboxlive_pad_for_user", PlatformNotSupported, 0, 1},
    {"xboxlive_read_player_leaderboard", PlatformNotSupported, 0, 1},
    {"xboxlive_reputation_for_user", PlatformNotSupported, 0, 1},
    {"xboxlive_set_rich_presence", PlatformNotSupported, 0, 1},
    {"xboxlive_set_savedata_user", PlatformNotSupported, 0, 1},
    {"xboxlive_set_service_configuration_id", PlatformNotSupported, 0, 1},
    {"xboxlive_show_account_picker", PlatformNotSupported, 0, 1},
    {"xboxlive_show_profile_card_for_user", PlatformNotSupported, 0, 1},
    {"xboxlive_sponsor_for_user", PlatformNotSupported, 0, 1},
    {"xboxlive_sprite_add_from_gamerpicture", PlatformNotSupported, 0, 1},
    {"xboxlive_stats_add_user", PlatformNotSupported, 0, 1},
    {"xboxlive_stats_delete_stat", PlatformNotSupported, 0, 1},
    {"xboxlive_stats_flush_user", PlatformNotSupported, 0, 1},
    {"xboxlive_stats_get_leaderboard", PlatformNotSupported, 0, 1},
    {"xboxlive_stats_get_social_leaderboard", PlatformNotSupported, 0, 1},
    {"xboxlive_stats_get_stat", PlatformNotSupported, 0, 1},
    {"xboxlive_stats_get_stat_names", PlatformNotSupported, 0, 1},
    {"xboxlive_stats_remove_user", PlatformNotSupported, 0, 1},
    {"xboxlive_stats_set_stat_int", PlatformNotSupported, 0, 1},
    {"xboxlive_stats_set_stat_real", PlatformNotSupported, 0, 1},
    {"xboxlive_stats_set_stat_string", PlatformNotSupported, 0, 1},
    {"xboxlive_stats_setup", PlatformNotSupported, 0, 1},
    {"xboxlive_user_for_pad", PlatformNotSupported, 0, 1},
    {"xboxlive_user_id_for_user", PlatformNotSupported, 0, 1},
    {"xboxlive_user_is_active", PlatformNotSupported, 0, 1},
    {"xboxlive_user_is_guest", PlatformNotSupported, 0, 1},
    {"xboxlive_user_is_remote", PlatformNotSupported, 0, 1},
    {"xboxlive_user_is_signed_in", PlatformNotSupported, 0, 1},
    {"xboxlive_user_is_signing_in", PlatformNotSupported, 0, 1},
    // uwp_
    {"uwp_check_privilege", PlatformNotSupported, 0, 1},
    {"uwp_is_constrained", PlatformNotSupported, 0, 1},
    {"uwp_is_suspending", PlatformNotSupported, 0, 1},
    {"uwp_show_help", PlatformNotSupported, 0, 1},
    {"uwp_suspend", PlatformNotSupported, 0, 1},
    {"uwp_was_terminated", PlatformNotSupported, 0, 1},
    // psn_
    {"psn_check_free_space", PlatformNotSupported, 0, 1},
    {"psn_check_np_availability", PlatformNotSupported, 0, 1},
    {"psn_content_restriction_add", PlatformNotSupported, 0, 1},
    {"psn_default_user", PlatformNotSupported, 0, 1},
    {"psn_default_user_name", PlatformNotSupported, 0, 1},
    {"psn_delete_tus_data", PlatformNotSupported, 0, 1},
    {"psn_exit_np_libs", PlatformNotSupported, 0, 1},
    {"psn_get_avatar_url", PlatformNotSupported, 0, 1},
    {"psn_get_friends_scores", PlatformNotSupported, 0, 1},
    {"psn_get_leaderboard_score", PlatformNotSupported, 0, 1},
    {"psn_get_leaderboard_score_range", PlatformNotSupported, 0, 1},
    {"psn_get_trophy_unlock_state", PlatformNotSupported, 0, 1},
    {"psn_get_tus_data", PlatformNotSupported, 0, 1},
    {"psn_get_tus_variable", PlatformNotSupported, 0, 1},
    {"psn_init_np_libs", PlatformNotSupported, 0, 1},
    {"psn_init_trophy", PlatformNotSupported, 0, 1},
    {"psn_load_modules", PlatformNotSupported, 0, 1},
    {"psn_name_for_pad", PlatformNotSupported, 0, 1},
    {"psn_name_for_user", PlatformNotSupported, 0, 1},
    {"psn_net_check", PlatformNotSupported, 0, 1},
    {"psn_np_status", PlatformNotSupported, 0, 1},
    {"psn_post_leaderboard_score", PlatformNotSupported, 0, 1},
    {"psn_post_leaderboard_score_comment", PlatformNotSupported, 0, 1},
    {"psn_set_content_restriction", PlatformNotSupported, 0, 1},
    {"psn_set_tus_data", PlatformNotSupported, 0, 1},
    {"psn_set_tus_variable", PlatformNotSupported, 0, 1},
    {"psn_setup_trophies", PlatformNotSupported, 0, 1},
    {"psn_show_error_dialog", PlatformNotSupported, 0, 1},
    {"psn_tick", PlatformNotSupported, 0, 1},
    {"psn_tick_error_dialog", PlatformNotSupported, 0, 1},
    {"psn_unlock_trophy", PlatformNotSupported, 0, 1},
    {"psn_user_for_pad", PlatformNotSupported, 0, 1},
    // matchmaking_
    {"matchmaking_add_create_param", PlatformNotSupported, 0, 1},
    {"matchmaking_add_find_param", PlatformNotSupported, 0, 1},
    {"matchmaking_join_invite", PlatformNotSupported, 0, 1},
    {"matchmaking_reset_create_params", PlatformNotSupported, 0, 1},
    {"matchmaking_reset_find_params", PlatformNotSupported, 0, 1},
    {"matchmaking_send_invites", PlatformNotSupported, 0, 1},
    {"matchmaking_send_invites_no_ui", PlatformNotSupported, 0, 1},
    {"matchmaking_session_create", PlatformNotSupported, 0, 1},
    {"matchmaking_session_find", PlatformNotSupported, 0, 1},
    {"matchmaking_session_get_owner", PlatformNotSupported, 0, 1},
    {"matchmaking_session_get_users", PlatformNotSupported, 0, 1},
    {"matchmaking_session_invite_start", PlatformNotSupported, 0, 1},
    {"matchmaking_session_join", PlatformNotSupported, 0, 1},
    {"matchmaking_session_leave", PlatformNotSupported, 0, 1},
    {"matchmaking_session_set_closed", PlatformNotSupported, 0, 1},
    {"matchmaking_session_set_hidden", PlatformNotSupported, 0, 1},
    {"matchmaking_session_set_open", PlatformNotSupported, 0, 1},
    {"matchmaking_session_update", PlatformNotSupported, 0, 1},
    {"matchmaking_start", PlatformNotSupported, 0, 1},
    {"matchmaking_stop", PlatformNotSupported, 0, 1},
    {"matchmaking_tick_invites", PlatformNotSupported, 0, 1},
    // video_
    {"video_close", PlatformNotSupported, 0, 1},
    {"video_draw", PlatformNotSupported, 0, 1},
    {"video_open", PlatformNotSupported, 0, 1},
    {"video_set_volume", PlatformNotSupported, 0, 1},
    // switch_
    {"switch_accounts_close_user", PlatformNotSupported, 0, 1},
    {"switch_accounts_get_accounts", PlatformNotSupported, 0, 1},
    {"switch_accounts_get_nickname", PlatformNotSupported, 0, 1},
    {"switch_accounts_is_user_open", PlatformNotSupported, 0, 1},
    {"switch_accounts_login_user", PlatformNotSupported, 0, 1},
    {"switch_accounts_open_user", PlatformNotSupported, 0, 1},
    {"switch_accounts_select_account", PlatformNotSupported, 0, 1},
    {"switch_add_ssl_certificate", PlatformNotSupported, 0, 1},
    {"switch_bnvib_get_length", PlatformNotSupported, 0, 1},
    {"switch_bnvib_get_loop_end_position", PlatformNotSupported, 0, 1},
    {"switch_bnvib_get_loop_interval", PlatformNotSupported, 0, 1},
    {"switch_bnvib_get_loop_start_position", PlatformNotSupported, 0, 1},
    {"switch_bnvib_get_sampling_rate", PlatformNotSupported, 0, 1},
    {"switch_bnvib_get_value", PlatformNotSupported, 0, 1},
    {"switch_bnvib_is_looping", PlatformNotSupported, 0, 1},
    {"switch_bnvib_load", PlatformNotSupported, 0, 1},
    {"switch_bnvib_unload", PlatformNotSupported, 0, 1},
    {"switch_controller_acceleration", PlatformNotSupported, 0, 1},
    {"switch_controller_angle", PlatformNotSupported, 0, 1},
    {"switch_controller_angular_velocity", PlatformNotSupported, 0, 1},
    {"switch_controller_direction", PlatformNotSupported, 0, 1},
    {"switch_controller_get_handheld_activation_mode", PlatformNotSupported, 0, 1},
    {"switch_controller_get_supported_styles", PlatformNotSupported, 0, 1},
    {"switch_controller_is_at_rest", PlatformNotSupported, 0, 1},
    {"switch_controller_joycon_get_holdtype", PlatformNotSupported, 0, 1},
    {"switch_controller_joycon_left_connected", PlatformNotSupported, 0, 1},
    {"switch_controller_joycon_right_connected", PlatformNotSupported, 0, 1},
    {"switch_controller_joycon_set_holdtype", PlatformNotSupported, 0, 1},
    {"switch_controller_set_handheld_activation_mode", PlatformNotSupported, 0, 1},
    {"switch_controller_set_supported_styles", PlatformNotSupported, 0, 1},
    {"switch_controller_show_strap_guide", PlatformNotSupported, 0, 1},
    {"switch_controller_support_get_player_count", PlatformNotSupported, 0, 1},
    {"switch_controller_support_get_selected_id", PlatformNotSupported, 0, 1},
    {"switch_controller_support_set_all", PlatformNotSupported, 0, 1},
    {"switch_controller_support_set_defaults", PlatformNotSupported, 0, 1},
    {"switch_controller_support_set_explain_text", PlatformNotSupported, 0, 1},
    {"switch_controller_support_set_left_justify", PlatformNotSupported, 0, 1},
    {"switch_controller_support_set_maintain_connections", PlatformNotSupported, 0, 1},
    {"switch_controller_support_set_permit_joycon_dual", PlatformNotSupported, 0, 1},
    {"switch_controller_support_set_player_max", PlatformNotSupported, 0, 1},
    {"switch_controller_support_set_player_min", PlatformNotSupported, 0, 1},
    {"switch_controller_support_set_show_explain_text", PlatformNotSupported, 0, 1},
    {"switch_controller_support_set_show_identification_colors", PlatformNotSupported, 0, 1},
    {"switch_controller_support_set_show_identification_colours", PlatformNotSupported, 0, 1},
    {"switch_controller_support_set_singleplayer_only", PlatformNotSupported, 0, 1},
    {"switch_controller_support_show", PlatformNotSupported, 0, 1},
    {"switch_controller_vibrate_hd", PlatformNotSupported, 0, 1},
    {"switch_controller_vibration_permitted", PlatformNotSupported, 0, 1},
    {"switch_get_operation_mode", PlatformNotSupported, 0, 1},
    {"switch_get_performance_config", PlatformNotSupported, 0, 1},
    {"switch_get_performance_mode", PlatformNotSupported, 0, 1},
    {"switch_irsensor_cluster_config_set_defaults", PlatformNotSupported, 0, 1},
    {"switch_irsensor_cluster_config_set_external_light_filtering", PlatformNotSupported, 0, 1},
    {"switch_irsensor_cluster_config_set_object_intensity_min", PlatformNotSupported, 0, 1},
    {"switch_irsensor_cluster_config_set_object_pixel_count_max", PlatformNotSupported, 0, 1},
    {"switch_irsensor_cluster_config_set_object_pixel_count_min", PlatformNotSupported, 0, 1},
    {"switch_irsensor_cluster_config_set_window_of_interest", PlatformNotSupported, 0, 1},
    {"switch_irsensor_cluster_create_state_buffer", PlatformNotSupported, 0, 1},
    {"switch_irsensor_common_config_is_negative_image_used", PlatformNotSupported, 0, 1},
    {"switch_irsensor_common_config_set_all", PlatformNotSupported, 0, 1},
    {"switch_irsensor_common_config_set_exposure_time", PlatformNotSupported, 0, 1},
    {"switch_irsensor_common_config_set_gain", PlatformNotSupported, 0, 1},
    {"switch_irsensor_common_config_set_light_target", PlatformNotSupported, 0, 1},
    {"switch_irsensor_get_ambient_noise_level", PlatformNotSupported, 0, 1},
    {"switch_irsensor_hand_config_set_mode", PlatformNotSupported, 0, 1},
    {"switch_irsensor_hand_create_state_buffers", PlatformNotSupported, 0, 1},
    {"switch_irsensor_image_config_set_defaults", PlatformNotSupported, 0, 1},
    {"switch_irsensor_image_config_set_external_light_filtering", PlatformNotSupported, 0, 1},
    {"switch_irsensor_image_config_set_format", PlatformNotSupported, 0, 1},
    {"switch_irsensor_image_config_set_orig_format", PlatformNotSupported, 0, 1},
    {"switch_irsensor_image_config_set_trimming_format", PlatformNotSupported, 0, 1},
    {"switch_irsensor_image_config_set_trimming_start", PlatformNotSupported, 0, 1},
    {"switch_irsensor_image_create_state_buffers", PlatformNotSupported, 0, 1},
    {"switch_irsensor_moment_config_set_defaults", PlatformNotSupported, 0, 1},
    {"switch_irsensor_moment_config_set_preprocess", PlatformNotSupported, 0, 1},
    {"switch_irsensor_moment_config_set_preprocess_intensity_threshold", PlatformNotSupported, 0, 1},
    {"switch_irsensor_moment_config_set_window_of_interest", PlatformNotSupported, 0, 1},
    {"switch_irsensor_moment_create_state_buffer", PlatformNotSupported, 0, 1},
    {"switch_irsensor_set_mode", PlatformNotSupported, 0, 1},
    {"switch_language_get_desired_language", PlatformNotSupported, 0, 1},
    {"switch_recording_disable", PlatformNotSupported, 0, 1},
    {"switch_recording_enable", PlatformNotSupported, 0, 1},
    {"switch_save_data_commit", PlatformNotSupported, 0, 1},
    {"switch_save_data_mount", PlatformNotSupported, 0, 1},
    {"switch_save_data_unmount", PlatformNotSupported, 0, 1},
    {"switch_screenshot_disable", PlatformNotSupported, 0, 1},
    {"switch_screenshot_enable", PlatformNotSupported, 0, 1},
    {"switch_screenshot_set_orientation", PlatformNotSupported, 0, 1},
    {"switch_set_local_network_mode", PlatformNotSupported, 0, 1},
    {"switch_set_performance_config", PlatformNotSupported, 0, 1},
    {"switch_theme_set", PlatformNotSupported, 0, 1},
};

}  // namespace

// The start-up line goes to NullConsole, not to DebugConsole as the handlers' messages do.
void InitPushFunctions() {
    NullConsole->Output("InitPushFunctions...");
    Function_AddTable(kPushFunctions);
}

// Has nothing to do, because F_PushLocalNotification stores no notification that could fall due.
// It gives callers a function to link to and may be called at any time and any number of times.
void PushQueue_Process() {}

// Adds names only. No service is started and no state is set up, so this does not depend on the
// other registrations in the file; the same holds for the three functions below.
void InitWin8Functions() { Function_AddTable(kWin8Functions); }
void InitPhoneTileFunctions() { Function_AddTable(kPhoneTileFunctions); }
// Separate from the platform families so that the placeholders can take their own place in the
// registration order.
void InitExtensionPlaceholderFunctions() { Function_AddTable(kExtensionPlaceholders); }
// Registers the largest table in one call, so the families inside it keep the order of their rows.
// To place something between two families, the table would have to be split.
void InitOtherPlatformFunctions() { Function_AddTable(kOtherPlatformFunctions); }
