/*
 * Keeps the table of named constants in two parallel arrays, one of names and one of values, that
 * grow by one entry at a time. Code_Constant_Init fills it from the built-in list and then from
 * the platform hook, and Code_Constant_Prepare adds the names that the game's options declare.
 * Searches run from the newest entry to the oldest, so a later registration hides an earlier one
 * of the same name. The runtime flags and the platform hook have to be in place before
 * Code_Constant_Init, which reads them once. Code_Constant_Free empties the table but keeps the
 * installed callbacks.
 */
#include "vm/constants.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "value/abi/error_report.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "world/header_chunk.h"
#include "world/running_game.h"
#include "value/rvalue.h"

namespace {

// When a built-in constant is added, judged by the flags at Code_Constant_Init.
enum ConstantCondition : uint8_t {
    kAlways,
    kNewRuntimeOnly,  // only when the header marked the new runtime
    kClassicOnly,     // only without the new runtime
    kWithoutSteam,    // only while "-steam" was not given
};

// One row of the built-in list. Values are not unique (fa_left and fa_top are both 0), so a name
// can't be recovered from its value.
struct BuiltinConstant {
    const char* name;
    // Registered as a real whatever the constant means, so true becomes 1.0. Colours hold red in
    // the lowest byte: c_orange is 4235519, or 0x40A0FF, which is red 255, green 160, blue 64. The
    // entry for pi is the single-precision value widened to double, about 3.14159274 instead of
    // 3.14159265.
    double value;
    // Two spellings can differ here: ev_clean_up and ev_cleanup are both 12, but the second exists
    // only with the new runtime.
    ConstantCondition when;
};

// In registration order. The audio group appears twice, as it is registered
// twice; the later copy is the one lookups find.
const BuiltinConstant kBuiltinConstants[] = {
    {"self", -1, kAlways},
    {"other", -2, kAlways},
    {"all", -3, kAlways},
    {"noone", -4, kAlways},
    {"global", -5, kAlways},
    {"local", -7, kAlways},
    {"true", 1, kAlways},
    {"false", 0, kAlways},
    {"pi", 3.1415927410125732, kAlways},
    {"pr_pointlist", 1, kAlways},
    {"pr_linelist", 2, kAlways},
    {"pr_linestrip", 3, kAlways},
    {"pr_trianglelist", 4, kAlways},
    {"pr_trianglestrip", 5, kAlways},
    {"pr_trianglefan", 6, kAlways},
    {"c_aqua", 16776960, kAlways},
    {"c_black", 0, kAlways},
    {"c_blue", 16711680, kAlways},
    {"c_dkgray", 4210752, kAlways},
    {"c_fuchsia", 16711935, kAlways},
    {"c_gray", 8421504, kAlways},
    {"c_green", 32768, kAlways},
    {"c_lime", 65280, kAlways},
    {"c_ltgray", 12632256, kAlways},
    {"c_maroon", 128, kAlways},
    {"c_navy", 8388608, kAlways},
    {"c_olive", 32896, kAlways},
    {"c_purple", 8388736, kAlways},
    {"c_red", 255, kAlways},
    {"c_silver", 12632256, kAlways},
    {"c_teal", 8421376, kAlways},
    {"c_white", 16777215, kAlways},
    {"c_yellow", 65535, kAlways},
    {"c_orange", 4235519, kAlways},
    {"bm_normal", 0, kAlways},
    {"bm_add", 1, kAlways},
    {"bm_max", 2, kAlways},
    {"bm_subtract", 3, kAlways},
    {"bm_zero", 1, kAlways},
    {"bm_one", 2, kAlways},
    {"bm_src_color", 3, kAlways},
    {"bm_src_colour", 3, kAlways},
    {"bm_inv_src_color", 4, kAlways},
    {"bm_inv_src_colour", 4, kAlways},
    {"bm_src_alpha", 5, kAlways},
    {"bm_inv_src_alpha", 6, kAlways},
    {"bm_dest_alpha", 7, kAlways},
    {"bm_inv_dest_alpha", 8, kAlways},
    {"bm_dest_color", 9, kAlways},
    {"bm_dest_colour", 9, kAlways},
    {"bm_inv_dest_colour", 10, kAlways},
    {"bm_src_alpha_sat", 11, kAlways},
    {"tf_point", 0, kNewRuntimeOnly},
    {"tf_linear", 1, kNewRuntimeOnly},
    {"tf_anisotropic", 2, kNewRuntimeOnly},
    {"mip_off", 0, kNewRuntimeOnly},
    {"mip_on", 1, kNewRuntimeOnly},
    {"mip_markedonly", 2, kNewRuntimeOnly},
    {"audio_falloff_none", 0, kAlways},
    {"audio_falloff_inverse_distance", 1, kAlways},
    {"audio_falloff_inverse_distance_clamped", 2, kAlways},
    {"audio_falloff_linear_distance", 3, kAlways},
    {"audio_falloff_linear_distance_clamped", 4, kAlways},
    {"audio_falloff_exponent_distance", 5, kAlways},
    {"audio_falloff_exponent_distance_clamped", 6, kAlways},
    {"audio_old_system", 0, kAlways},
    {"audio_new_system", 1, kAlways},
    {"audio_mono", 0, kAlways},
    {"audio_stereo", 1, kAlways},
    {"audio_3d", 2, kAlways},
    {"fa_left", 0, kAlways},
    {"fa_center", 1, kAlways},
    {"fa_right", 2, kAlways},
    {"fa_top", 0, kAlways},
    {"fa_middle", 1, kAlways},
    {"fa_bottom", 2, kAlways},
    {"mb_any", -1, kAlways},
    {"mb_none", 0, kAlways},
    {"mb_left", 1, kAlways},
    {"mb_right", 2, kAlways},
    {"mb_middle", 3, kAlways},
    {"vk_nokey", 0, kAlways},
    {"vk_anykey", 1, kAlways},
    {"vk_enter", 13, kAlways},
    {"vk_return", 13, kAlways},
    {"vk_shift", 16, kAlways},
    {"vk_control", 17, kAlways},
    {"vk_alt", 18, kAlways},
    {"vk_escape", 27, kAlways},
    {"vk_space", 32, kAlways},
    {"vk_backspace", 8, kAlways},
    {"vk_tab", 9, kAlways},
    {"vk_pause", 19, kAlways},
    {"vk_printscreen", 44, kAlways},
    {"vk_left", 37, kAlways},
    {"vk_right", 39, kAlways},
    {"vk_up", 38, kAlways},
    {"vk_down", 40, kAlways},
    {"vk_home", 36, kAlways},
    {"vk_end", 35, kAlways},
    {"vk_delete", 46, kAlways},
    {"vk_insert", 45, kAlways},
    {"vk_pageup", 33, kAlways},
    {"vk_pagedown", 34, kAlways},
    {"vk_f1", 112, kAlways},
    {"vk_f2", 113, kAlways},
    {"vk_f3", 114, kAlways},
    {"vk_f4", 115, kAlways},
    {"vk_f5", 116, kAlways},
    {"vk_f6", 117, kAlways},
    {"vk_f7", 118, kAlways},
    {"vk_f8", 119, kAlways},
    {"vk_f9", 120, kAlways},
    {"vk_f10", 121, kAlways},
    {"vk_f11", 128, kAlways},
    {"vk_f12", 129, kAlways},
    {"vk_numpad0", 96, kAlways},
    {"vk_numpad1", 97, kAlways},
    {"vk_numpad2", 98, kAlways},
    {"vk_numpad3", 99, kAlways},
    {"vk_numpad4", 100, kAlways},
    {"vk_numpad5", 101, kAlways},
    {"vk_numpad6", 102, kAlways},
    {"vk_numpad7", 103, kAlways},
    {"vk_numpad8", 104, kAlways},
    {"vk_numpad9", 105, kAlways},
    {"vk_divide", 111, kAlways},
    {"vk_multiply", 106, kAlways},
    {"vk_subtract", 109, kAlways},
    {"vk_add", 107, kAlways},
    {"vk_decimal", 110, kAlways},
    {"vk_lshift", 160, kAlways},
    {"vk_lcontrol", 162, kAlways},
    {"vk_lalt", 164, kAlways},
    {"vk_rshift", 161, kAlways},
    {"vk_rcontrol", 163, kAlways},
    {"vk_ralt", 165, kAlways},
    {"gp_face1", 32769, kAlways},
    {"gp_face2", 32770, kAlways},
    {"gp_face3", 32771, kAlways},
    {"gp_face4", 32772, kAlways},
    {"gp_shoulderl", 32773, kAlways},
    {"gp_shoulderr", 32774, kAlways},
    {"gp_shoulderlb", 32775, kAlways},
    {"gp_shoulderrb", 32776, kAlways},
    {"gp_select", 32777, kAlways},
    {"gp_start", 32778, kAlways},
    {"gp_stickl", 32779, kAlways},
    {"gp_stickr", 32780, kAlways},
    {"gp_padu", 32781, kAlways},
    {"gp_padd", 32782, kAlways},
    {"gp_padl", 32783, kAlways},
    {"gp_padr", 32784, kAlways},
    {"gp_axislh", 32785, kAlways},
    {"gp_axislv", 32786, kAlways},
    {"gp_axisrh", 32787, kAlways},
    {"gp_axisrv", 32788, kAlways},
    {"ev_create", 0, kAlways},
    {"ev_destroy", 1, kAlways},
    {"ev_clean_up", 12, kAlways},
    {"ev_step", 3, kAlways},
    {"ev_alarm", 2, kAlways},
    {"ev_keyboard", 5, kAlways},
    {"ev_mouse", 6, kAlways},
    {"ev_collision", 4, kAlways},
    {"ev_other", 7, kAlways},
    {"ev_draw", 8, kAlways},
    {"ev_keypress", 9, kAlways},
    {"ev_keyrelease", 10, kAlways},
    {"ev_trigger", 11, kAlways},
    {"ev_cleanup", 12, kNewRuntimeOnly},
    {"ev_gesture", 13, kNewRuntimeOnly},
    {"ev_pre_create", 14, kNewRuntimeOnly},
    {"ev_left_button", 0, kAlways},
    {"ev_right_button", 1, kAlways},
    {"ev_middle_button", 2, kAlways},
    {"ev_no_button", 3, kAlways},
    {"ev_left_press", 4, kAlways},
    {"ev_right_press", 5, kAlways},
    {"ev_middle_press", 6, kAlways},
    {"ev_left_release", 7, kAlways},
    {"ev_right_release", 8, kAlways},
    {"ev_middle_release", 9, kAlways},
    {"ev_mouse_enter", 10, kAlways},
    {"ev_mouse_leave", 11, kAlways},
    {"ev_global_press", 12, kAlways},
    {"ev_global_release", 13, kAlways},
    {"ev_joystick1_left", 16, kAlways},
    {"ev_joystick1_right", 17, kAlways},
    {"ev_joystick1_up", 18, kAlways},
    {"ev_joystick1_down", 19, kAlways},
    {"ev_joystick1_button1", 21, kAlways},
    {"ev_joystick1_button2", 22, kAlways},
    {"ev_joystick1_button3", 23, kAlways},
    {"ev_joystick1_button4", 24, kAlways},
    {"ev_joystick1_button5", 25, kAlways},
    {"ev_joystick1_button6", 26, kAlways},
    {"ev_joystick1_button7", 27, kAlways},
    {"ev_joystick1_button8", 28, kAlways},
    {"ev_joystick2_left", 31, kAlways},
    {"ev_joystick2_right", 32, kAlways},
    {"ev_joystick2_up", 33, kAlways},
    {"ev_joystick2_down", 34, kAlways},
    {"ev_joystick2_button1", 36, kAlways},
    {"ev_joystick2_button2", 37, kAlways},
    {"ev_joystick2_button3", 38, kAlways},
    {"ev_joystick2_button4", 39, kAlways},
    {"ev_joystick2_button5", 40, kAlways},
    {"ev_joystick2_button6", 41, kAlways},
    {"ev_joystick2_button7", 42, kAlways},
    {"ev_joystick2_button8", 43, kAlways},
    {"ev_global_left_button", 50, kAlways},
    {"ev_global_right_button", 51, kAlways},
    {"ev_global_middle_button", 52, kAlways},
    {"ev_global_left_press", 53, kAlways},
    {"ev_global_right_press", 54, kAlways},
    {"ev_global_middle_press", 55, kAlways},
    {"ev_global_left_release", 56, kAlways},
    {"ev_global_right_release", 57, kAlways},
    {"ev_global_middle_release", 58, kAlways},
    {"ev_mouse_wheel_up", 60, kAlways},
    {"ev_mouse_wheel_down", 61, kAlways},
    {"ev_outside", 0, kAlways},
    {"ev_boundary", 1, kAlways},
    {"ev_game_start", 2, kAlways},
    {"ev_game_end", 3, kAlways},
    {"ev_room_start", 4, kAlways},
    {"ev_room_end", 5, kAlways},
    {"ev_no_more_lives", 6, kAlways},
    {"ev_animation_end", 7, kAlways},
    {"ev_end_of_path", 8, kAlways},
    {"ev_no_more_health", 9, kAlways},
    {"ev_user0", 10, kAlways},
    {"ev_user1", 11, kAlways},
    {"ev_user2", 12, kAlways},
    {"ev_user3", 13, kAlways},
    {"ev_user4", 14, kAlways},
    {"ev_user5", 15, kAlways},
    {"ev_user6", 16, kAlways},
    {"ev_user7", 17, kAlways},
    {"ev_user8", 18, kAlways},
    {"ev_user9", 19, kAlways},
    {"ev_user10", 20, kAlways},
    {"ev_user11", 21, kAlways},
    {"ev_user12", 22, kAlways},
    {"ev_user13", 23, kAlways},
    {"ev_user14", 24, kAlways},
    {"ev_user15", 25, kAlways},
    {"ev_close_button", 30, kAlways},
    {"ev_step_normal", 0, kAlways},
    {"ev_step_begin", 1, kAlways},
    {"ev_step_end", 2, kAlways},
    {"ev_gesture_tap", 0, kNewRuntimeOnly},
    {"ev_gesture_double_tap", 1, kNewRuntimeOnly},
    {"ev_gesture_drag_start", 2, kNewRuntimeOnly},
    {"ev_gesture_dragging", 3, kNewRuntimeOnly},
    {"ev_gesture_drag_end", 4, kNewRuntimeOnly},
    {"ev_gesture_flick", 5, kNewRuntimeOnly},
    {"ev_gesture_pinch_start", 6, kNewRuntimeOnly},
    {"ev_gesture_pinch_in", 7, kNewRuntimeOnly},
    {"ev_gesture_pinch_out", 8, kNewRuntimeOnly},
    {"ev_gesture_pinch_end", 9, kNewRuntimeOnly},
    {"ev_gesture_rotate_start", 10, kNewRuntimeOnly},
    {"ev_gesture_rotating", 11, kNewRuntimeOnly},
    {"ev_gesture_rotate_end", 12, kNewRuntimeOnly},
    {"ev_global_gesture_tap", 64, kNewRuntimeOnly},
    {"ev_global_gesture_double_tap", 65, kNewRuntimeOnly},
    {"ev_global_gesture_drag_start", 66, kNewRuntimeOnly},
    {"ev_global_gesture_dragging", 67, kNewRuntimeOnly},
    {"ev_global_gesture_drag_end", 68, kNewRuntimeOnly},
    {"ev_global_gesture_flick", 69, kNewRuntimeOnly},
    {"ev_global_gesture_pinch_start", 70, kNewRuntimeOnly},
    {"ev_global_gesture_pinch_in", 71, kNewRuntimeOnly},
    {"ev_global_gesture_pinch_out", 72, kNewRuntimeOnly},
    {"ev_global_gesture_pinch_end", 73, kNewRuntimeOnly},
    {"ev_global_gesture_rotate_start", 74, kNewRuntimeOnly},
    {"ev_global_gesture_rotating", 75, kNewRuntimeOnly},
    {"ev_global_gesture_rotate_end", 76, kNewRuntimeOnly},
    {"ev_async", 62, kAlways},
    {"ev_dialog", 63, kAlways},
    {"ev_gui", 64, kAlways},
    {"ev_cloud", 67, kAlways},
    {"ev_networking", 68, kAlways},
    {"ev_steam", 69, kAlways},
    {"ev_social", 70, kAlways},
    {"ev_push_notification", 71, kAlways},
    {"ev_save_load", 72, kAlways},
    {"ev_audio_recording", 73, kAlways},
    {"ev_audio_playback", 74, kAlways},
    {"ev_system_event", 75, kAlways},
    {"ty_real", 0, kAlways},
    {"ty_string", 1, kAlways},
    {"dll_cdecl", 0, kWithoutSteam},
    {"dll_stdcall", 1, kWithoutSteam},
    {"fa_readonly", 1, kAlways},
    {"fa_hidden", 2, kAlways},
    {"fa_sysfile", 4, kAlways},
    {"fa_volumeid", 8, kAlways},
    {"fa_directory", 16, kAlways},
    {"fa_archive", 32, kAlways},
    {"cr_default", 0, kAlways},
    {"cr_none", -1, kAlways},
    {"cr_arrow", -2, kAlways},
    {"cr_cross", -3, kAlways},
    {"cr_beam", -4, kAlways},
    {"cr_size_nesw", -6, kAlways},
    {"cr_size_ns", -7, kAlways},
    {"cr_size_nwse", -8, kAlways},
    {"cr_size_we", -9, kAlways},
    {"cr_uparrow", -10, kAlways},
    {"cr_hourglass", -11, kAlways},
    {"cr_drag", -12, kAlways},
    {"cr_nodrop", -13, kAlways},
    {"cr_hsplit", -14, kAlways},
    {"cr_vsplit", -15, kAlways},
    {"cr_multidrag", -16, kAlways},
    {"cr_sqlwait", -17, kAlways},
    {"cr_no", -18, kAlways},
    {"cr_appstart", -19, kAlways},
    {"cr_help", -20, kAlways},
    {"cr_handpoint", -21, kAlways},
    {"cr_size_all", -22, kAlways},
    {"pt_shape_pixel", 0, kAlways},
    {"pt_shape_disk", 1, kAlways},
    {"pt_shape_square", 2, kAlways},
    {"pt_shape_line", 3, kAlways},
    {"pt_shape_star", 4, kAlways},
    {"pt_shape_circle", 5, kAlways},
    {"pt_shape_ring", 6, kAlways},
    {"pt_shape_sphere", 7, kAlways},
    {"pt_shape_flare", 8, kAlways},
    {"pt_shape_spark", 9, kAlways},
    {"pt_shape_explosion", 10, kAlways},
    {"pt_shape_cloud", 11, kAlways},
    {"pt_shape_smoke", 12, kAlways},
    {"pt_shape_snow", 13, kAlways},
    {"ps_distr_linear", 0, kAlways},
    {"ps_distr_gaussian", 1, kAlways},
    {"ps_distr_invgaussian", 2, kAlways},
    {"ps_shape_rectangle", 0, kAlways},
    {"ps_shape_ellipse", 1, kAlways},
    {"ps_shape_diamond", 2, kAlways},
    {"ps_shape_line", 3, kAlways},
    {"ps_force_constant", 0, kAlways},
    {"ps_force_linear", 1, kAlways},
    {"ps_force_quadratic", 2, kAlways},
    {"ps_deflect_vertical", 0, kAlways},
    {"ps_deflect_horizontal", 1, kAlways},
    {"ps_change_all", 0, kAlways},
    {"ps_change_shape", 1, kAlways},
    {"ps_change_motion", 2, kAlways},
    {"ef_explosion", 0, kAlways},
    {"ef_ring", 1, kAlways},
    {"ef_ellipse", 2, kAlways},
    {"ef_firework", 3, kAlways},
    {"ef_smoke", 4, kAlways},
    {"ef_smokeup", 5, kAlways},
    {"ef_star", 6, kAlways},
    {"ef_spark", 7, kAlways},
    {"ef_flare", 8, kAlways},
    {"ef_cloud", 9, kAlways},
    {"ef_rain", 10, kAlways},
    {"ef_snow", 11, kAlways},
    {"display_landscape", 0, kAlways},
    {"display_portrait", 1, kAlways},
    {"display_landscape_flipped", 2, kAlways},
    {"display_portrait_flipped", 3, kAlways},
    {"os_unknown", -1, kAlways},
    {"os_win32", 0, kAlways},
    {"os_windows", 0, kAlways},
    {"os_macosx", 1, kAlways},
    {"os_psp", 2, kClassicOnly},
    {"os_ios", 3, kAlways},
    {"os_android", 4, kAlways},
    {"os_symbian", 5, kAlways},
    {"os_linux", 6, kAlways},
    {"os_winphone", 7, kAlways},
    {"os_tizen", 8, kAlways},
    {"os_win8native", 9, kAlways},
    {"os_wiiu", 10, kAlways},
    {"os_3ds", 11, kAlways},
    {"os_psvita", 12, kAlways},
    {"os_bb10", 13, kAlways},
    {"os_ps4", 14, kAlways},
    {"os_xboxone", 15, kAlways},
    {"os_ps3", 16, kAlways},
    {"os_xbox360", 17, kAlways},
    {"os_uwp", 18, kAlways},
    {"os_tvos", 20, kAlways},
    {"phy_joint_anchor_1_x", 0, kAlways},
    {"phy_joint_anchor_1_y", 1, kAlways},
    {"phy_joint_anchor_2_x", 2, kAlways},
    {"phy_joint_anchor_2_y", 3, kAlways},
    {"phy_joint_reaction_force_x", 4, kAlways},
    {"phy_joint_reaction_force_y", 5, kAlways},
    {"phy_joint_reaction_torque", 6, kAlways},
    {"phy_joint_angle", 8, kAlways},
    {"phy_joint_motor_speed", 7, kAlways},
    {"phy_joint_motor_torque", 9, kAlways},
    {"phy_joint_max_motor_torque", 10, kAlways},
    {"phy_joint_translation", 11, kAlways},
    {"phy_joint_speed", 12, kAlways},
    {"phy_joint_motor_force", 13, kAlways},
    {"phy_joint_max_motor_force", 14, kAlways},
    {"phy_joint_length_1", 15, kAlways},
    {"phy_joint_length_2", 16, kAlways},
    {"phy_joint_damping_ratio", 17, kAlways},
    {"phy_joint_frequency", 18, kAlways},
    {"phy_debug_render_shapes", 1, kAlways},
    {"phy_debug_render_joints", 2, kAlways},
    {"phy_debug_render_coms", 4, kAlways},
    {"phy_debug_render_aabb", 8, kAlways},
    {"phy_debug_render_obb", 16, kAlways},
    {"phy_debug_render_core_shapes", 32, kAlways},
    {"phy_debug_render_collision_pairs", 64, kAlways},
    {"matrix_view", 0, kAlways},
    {"matrix_projection", 1, kAlways},
    {"matrix_world", 2, kAlways},
    {"ov_friends", 0, kAlways},
    {"ov_community", 1, kAlways},
    {"ov_players", 2, kAlways},
    {"ov_settings", 3, kAlways},
    {"ov_gamegroup", 4, kAlways},
    {"ov_achievements", 5, kAlways},
    {"lb_sort_none", 0, kAlways},
    {"lb_sort_ascending", 1, kAlways},
    {"lb_sort_descending", 2, kAlways},
    {"lb_disp_none", 0, kAlways},
    {"lb_disp_numeric", 1, kAlways},
    {"lb_disp_time_sec", 2, kAlways},
    {"lb_disp_time_ms", 3, kAlways},
    {"ugc_result_success", 1, kAlways},
    {"ugc_filetype_community", 0, kAlways},
    {"ugc_filetype_microtrans", 1, kAlways},
    {"ugc_visibility_public", 0, kAlways},
    {"ugc_visibility_friends_only", 1, kAlways},
    {"ugc_visibility_private", 2, kAlways},
    {"ugc_query_RankedByVote", 0, kAlways},
    {"ugc_query_RankedByPublicationDate", 1, kAlways},
    {"ugc_query_AcceptedForGameRankedByAcceptanceDate", 2, kAlways},
    {"ugc_query_RankedByTrend", 3, kAlways},
    {"ugc_query_FavoritedByFriendsRankedByPublicationDate", 4, kAlways},
    {"ugc_query_CreatedByFriendsRankedByPublicationDate", 5, kAlways},
    {"ugc_query_RankedByNumTimesReported", 6, kAlways},
    {"ugc_query_CreatedByFollowedUsersRankedByPublicationDate", 7, kAlways},
    {"ugc_query_NotYetRated", 8, kAlways},
    {"ugc_query_RankedByTotalVotesAsc", 9, kAlways},
    {"ugc_query_RankedByVotesUp", 10, kAlways},
    {"ugc_query_RankedByTextSearch", 11, kAlways},
    {"ugc_sortorder_CreationOrderDesc", 0, kAlways},
    {"ugc_sortorder_CreationOrderAsc", 1, kAlways},
    {"ugc_sortorder_TitleAsc", 2, kAlways},
    {"ugc_sortorder_LastUpdatedDesc", 3, kAlways},
    {"ugc_sortorder_SubscriptionDateDesc", 4, kAlways},
    {"ugc_sortorder_VoteScoreDesc", 5, kAlways},
    {"ugc_sortorder_ForModeration", 6, kAlways},
    {"ugc_list_Published", 0, kAlways},
    {"ugc_list_VotedOn", 1, kAlways},
    {"ugc_list_VotedUp", 2, kAlways},
    {"ugc_list_VotedDown", 3, kAlways},
    {"ugc_list_WillVoteLater", 4, kAlways},
    {"ugc_list_Favorited", 5, kAlways},
    {"ugc_list_Subscribed", 6, kAlways},
    {"ugc_list_UsedOrPlayed", 7, kAlways},
    {"ugc_list_Followed", 8, kAlways},
    {"ugc_match_Items", 0, kAlways},
    {"ugc_match_Items_Mtx", 1, kAlways},
    {"ugc_match_Items_ReadyToUse", 2, kAlways},
    {"ugc_match_Collections", 3, kAlways},
    {"ugc_match_Artwork", 4, kAlways},
    {"ugc_match_Videos", 5, kAlways},
    {"ugc_match_Screenshots", 6, kAlways},
    {"ugc_match_AllGuides", 7, kAlways},
    {"ugc_match_WebGuides", 8, kAlways},
    {"ugc_match_IntegratedGuides", 9, kAlways},
    {"ugc_match_UsableInGame", 10, kAlways},
    {"ugc_match_ControllerBindings", 11, kAlways},
    {"audio_falloff_none", 0, kAlways},
    {"audio_falloff_inverse_distance", 1, kAlways},
    {"audio_falloff_inverse_distance_clamped", 2, kAlways},
    {"audio_falloff_linear_distance", 3, kAlways},
    {"audio_falloff_linear_distance_clamped", 4, kAlways},
    {"audio_falloff_exponent_distance", 5, kAlways},
    {"audio_falloff_exponent_distance_clamped", 6, kAlways},
    {"audio_old_system", 0, kAlways},
    {"audio_new_system", 1, kAlways},
    {"audio_mono", 0, kAlways},
    {"audio_stereo", 1, kAlways},
    {"audio_3d", 2, kAlways},
    {"timezone_local", 0, kAlways},
    {"timezone_utc", 1, kAlways},
    {"buffer_fixed", 0, kAlways},
    {"buffer_grow", 1, kAlways},
    {"buffer_wrap", 2, kAlways},
    {"buffer_fast", 3, kAlways},
    {"buffer_vbuffer", 4, kAlways},
    {"buffer_network", 5, kAlways},
    {"buffer_u8", 1, kAlways},
    {"buffer_s8", 2, kAlways},
    {"buffer_u16", 3, kAlways},
    {"buffer_s16", 4, kAlways},
    {"buffer_u32", 5, kAlways},
    {"buffer_s32", 6, kAlways},
    {"buffer_f16", 7, kAlways},
    {"buffer_f32", 8, kAlways},
    {"buffer_f64", 9, kAlways},
    {"buffer_bool", 10, kAlways},
    {"buffer_string", 11, kAlways},
    {"buffer_u64", 12, kAlways},
    {"buffer_text", 13, kAlways},
    {"buffer_seek_start", 0, kAlways},
    {"buffer_seek_relative", 1, kAlways},
    {"buffer_seek_end", 2, kAlways},
    {"buffer_surface_copy", 0, kAlways},
};

// Number of entries in use in both arrays, and the index the next one gets. There is no separate
// capacity, because each addition resizes the arrays to exactly one more.
int32_t s_count = 0;
// Each name is a heap copy owned by the table, and s_names[i] belongs to s_values[i]. Code that
// adds or removes an entry has to change both arrays together.
char** s_names = nullptr;
// Growing this array may move it, so a pointer to one of its elements is good only until the next
// addition or Code_Constant_Free.
RValue* s_values = nullptr;

// Indexed by AssetLookupKind, which also fixes the order in which Code_Constant_Find asks them. A
// null element means that kind has no lookup and is passed over.
int (*s_assetLookups[ASSET_LOOKUP_COUNT])(const char*) = {};
void (*s_addPlatformConstants)() = nullptr;

// Takes the length without a terminator, so it can copy the middle of a longer string. The caller
// owns the copy and releases it with MM_FREE; a length of 0 gives an empty string.
char* CopyText(const char* text, size_t len) {
    char* copy = static_cast<char*>(MM_ALLOC(len + 1));
    memcpy(copy, text, len);
    copy[len] = '\0';
    return copy;
}

// Accepts a letter or underscore followed by letters, digits or underscores: "_hp2" passes, "2hp"
// fails on its first character and "max hp" on the space. An empty string fails too, since its
// first character is the terminator.
bool IsIdentifier(const char* text) {
    // The character tests are defined only for unsigned char values and EOF. Where char is signed,
    // a byte from 128 up would otherwise reach them as a negative number.
    unsigned char first = static_cast<unsigned char>(text[0]);
    if (!(isalpha(first) || first == '_')) return false;
    // Starts at the second character, from where digits are allowed as well. The empty string has
    // already been turned down, so text + 1 is at most the terminator.
    for (const char* p = text + 1; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (!(isalnum(c) || c == '_')) return false;
    }
    return true;
}

// Reads the flags at the moment of the call and remembers nothing. A flag that changes after
// Code_Constant_Init neither adds nor removes a constant.
bool ConditionHolds(ConstantCondition when) {
    switch (when) {
        case kAlways: return true;
        case kNewRuntimeOnly: return g_NewRuntime;
        // The opposite of the case above, so for any row at most one of the two conditions holds:
        // os_psp is registered exactly when tf_point is not.
        case kClassicOnly: return !g_NewRuntime;
        case kWithoutSteam: return !g_UseSteam;
    }
    // Reached only by a value outside the enumeration; such a row would be left out.
    return false;
}

}  // namespace

// Appends without looking for an existing entry of that name. A duplicate therefore takes a new
// index and hides the older one from searches, while both still count and can be read by index. A
// null name adds nothing; a null value adds an entry that is undefined.
void Code_Constant_Add(const char* name, const RValue* value) {
    if (name == nullptr) return;
    // The new length, widened to 64 bits before the byte sizes are computed from it. s_count
    // itself keeps the old length for now, because the lines below use it as the index of the new
    // entry.
    const uint64_t count = static_cast<uint64_t>(s_count) + 1;
    s_names = static_cast<char**>(MM_REALLOC(s_names, count * sizeof(char*)));
    s_values = static_cast<RValue*>(MM_REALLOC(s_values, count * sizeof(RValue)));
    // The table needs its own copy: Code_Constant_Define, for one, frees its name right after
    // adding it.
    s_names[s_count] = CopyText(name, strlen(name));
    RValue& slot = s_values[s_count];
    // The element that the resize added holds no valid value yet. Making it undefined gives
    // ValueCopy a proper destination, and is also what remains when no value was passed.
    RValue_SetUndefined(&slot);
    if (value != nullptr) ValueCopy(&slot, value);
    // Raised last, when name and value are both in place at the old count.
    ++s_count;
}

// Builds the real on the stack and passes its address. That is enough because Code_Constant_Add
// copies the value into the table before it returns.
void Code_Constant_AddReal(const char* name, double value) {
    RValue v;
    v.val = value;
    v.flags = 0;
    v.kind = KIND_REAL;
    Code_Constant_Add(name, &v);
}

// Adds to whatever the table holds and doesn't clear it first. To register afresh, for example
// after a flag has changed, call Code_Constant_Free before it; otherwise every accepted row is
// added a second time.
void Code_Constant_Init() {
    for (const BuiltinConstant& c : kBuiltinConstants) {
        if (ConditionHolds(c.when)) Code_Constant_AddReal(c.name, c.value);
    }
    // Runs after the built-in list, so a platform constant that reuses a built-in name is the one
    // that searches find.
    if (s_addPlatformConstants != nullptr) s_addPlatformConstants();
}

// Trims the text, checks that what is left is an identifier and registers it with the value 0. The
// whole text is taken as the name: " lives " defines lives, while "lives=3" is refused because of
// the equals sign. A bad name is reported to the user and gives false, and the table stays as it
// was.
bool Code_Constant_Define(const char* definition) {
    // Null is handled as empty text, which then fails the identifier check and is reported like
    // any other bad name.
    if (definition == nullptr) definition = "";
    // Every byte up to 32 counts as blank, so tabs and line ends go as well as spaces. The
    // comparison is made on unsigned values; with a signed char, bytes from 128 up would look
    // negative and be trimmed away too.
    const char* start = definition;
    while (*start != '\0' && static_cast<unsigned char>(*start) <= 32) ++start;
    // Measured after the leading blanks are skipped. For text of blanks alone, start is already at
    // the terminator, so the length is 0 and the trailing loop doesn't run.
    size_t len = strlen(start);
    while (len > 0 && static_cast<unsigned char>(start[len - 1]) <= 32) --len;
    // The trimmed part may be followed by blanks instead of a terminator, and the input is const,
    // so the checks below need a terminated copy.
    char* name = CopyText(start, len);
    bool valid = IsIdentifier(name);
    if (valid) {
        // A game constant named like a built-in one hides it: defining c_red here would make
        // searches return 0 and not 255.
        Code_Constant_AddReal(name, 0.0);
    } else {
        char message[1024];
        // A name too long for the buffer is cut off; snprintf keeps the message within 1024 bytes,
        // terminator included.
        snprintf(message, sizeof(message), "Constant name %s  is not valid.", name);
        // The error window is a link that may not be installed. The console takes the message in
        // that case, with a line end added.
        if (g_ErrorPathLinks.showErrorWindow != nullptr) {
            g_ErrorPathLinks.showErrorWindow(message);
        } else {
            ErrorConsole->Output("%s\n", message);
        }
    }
    // Reached for valid and refused names alike, and only after the message, which still reads the
    // name, has been built.
    MM_FREE(name);
    return valid;
}

// Stops at the first name that is refused. With "a", "2b", "c" the result is false: a has been
// added and stays in the table, and c is never tried. A game without constants gives true.
bool Code_Constant_Prepare() {
    const int32_t count = Options_GetConstantCount();
    for (int32_t i = 0; i < count; ++i) {
        if (!Code_Constant_Define(Options_GetConstantName(i))) return false;
    }
    return true;
}

// Resolves an exact, case-sensitive name, trying assets before constants, so an asset hides a
// constant of the same name. The value must be a valid RValue on entry, because its old content is
// examined and released. On failure it holds the real -1, also for a null name.
bool Code_Constant_Find(const char* name, RValue* value) {
    // Has to come before the fields are overwritten; afterwards nothing would refer to what the
    // old value held, and it could no longer be released.
    if (RValue_NeedsFree(*value)) RValue_Free(value);
    value->val = -1.0;
    value->flags = 0;
    value->kind = KIND_REAL;
    if (name == nullptr) return false;
    for (auto* lookup : s_assetLookups) {
        // A missing lookup counts as no match. Since 0 is a valid asset index, the test below is
        // for a negative number and not for zero.
        int index = lookup != nullptr ? lookup(name) : -1;
        if (index >= 0) {
            // Kind and flags were already set to a real above, so only the number has to change.
            value->val = index;
            return true;
        }
    }
    // Goes from the newest entry down, which is what lets later registrations win. For audio_mono,
    // listed twice, the search ends at the second copy and never reaches the first.
    for (int32_t i = s_count - 1; i >= 0; --i) {
        if (strcmp(s_names[i], name) == 0) {
            // The caller gets a value of its own through ValueCopy, unlike Code_Constant_Lookup,
            // which hands out a pointer into the table.
            ValueCopy(value, &s_values[i]);
            return true;
        }
    }
    return false;
}

// Ignores case, so "C_RED" finds c_red, and doesn't ask the asset lookups. Names that differ only
// in case count as the same here, and the newest of them wins. The result belongs to the table:
// use it before another constant is added or the table is freed. Null means that no entry matches.
const RValue* Code_Constant_Lookup(const char* name) {
    if (name == nullptr) return nullptr;
    for (int32_t i = s_count - 1; i >= 0; --i) {
        if (strcasecmp(s_names[i], name) == 0) return &s_values[i];
    }
    return nullptr;
}

// Releases what each entry owns, then the two arrays, and returns the table to its initial state.
// The asset lookups and the platform hook stay installed, so Code_Constant_Init can fill the table
// again without a new set-up.
void Code_Constant_Free() {
    for (int32_t i = 0; i < s_count; ++i) {
        // A value may hold something of its own that freeing the array would not release, so this
        // has to happen while the array still exists.
        if (RValue_NeedsFree(s_values[i])) RValue_Free(&s_values[i]);
        RValue_SetUndefined(&s_values[i]);
        // Pairs with the allocation in CopyText, and must come before the array holding these
        // pointers is freed.
        MM_FREE(s_names[i]);
    }
    MM_FREE(s_names);
    MM_FREE(s_values);
    // With null arrays and a count of 0, the next addition starts from nothing, just as the first
    // one did.
    s_names = nullptr;
    s_values = nullptr;
    s_count = 0;
}

// Valid indexes for Code_Constant_Name and Code_Constant_Value run from 0 to one below this.
// Hidden duplicates are included, so the twelve audio names listed twice count as 24.
int32_t Code_Constant_Count() { return s_count; }

// The text stays the table's own. Growing the table moves the array of pointers but not the names
// themselves, so the result remains valid until Code_Constant_Free. An index out of range gives
// null.
const char* Code_Constant_Name(int32_t index) {
    if (index < 0 || index >= s_count) return nullptr;
    return s_names[index];
}

// Points straight into the array, so, unlike a name, the result may be left dangling by the next
// addition. It can also differ from what a search by the same name returns, when a newer entry
// hides this one.
const RValue* Code_Constant_Value(int32_t index) {
    if (index < 0 || index >= s_count) return nullptr;
    return &s_values[index];
}

// The function must return the asset's index, or a negative number when it doesn't know the name.
// A later call for the same kind replaces the earlier one, and null switches that kind off. A kind
// outside the enumeration's range is ignored, since it would index past the array.
void Code_Constant_SetAssetLookup(AssetLookupKind kind, int (*find)(const char*)) {
    if (kind < 0 || kind >= ASSET_LOOKUP_COUNT) return;
    s_assetLookups[kind] = find;
}

// Takes effect at the next Code_Constant_Init, so install it before that call. The hook receives
// nothing and is expected to add its constants through the functions above; null means there are
// none to add.
void Code_Constant_SetPlatformRegistration(void (*addPlatformConstants)()) {
    s_addPlatformConstants = addPlatformConstants;
}
