// The game's controller and head-up display: the start-up sequence, the
// per-room reset, the menu texts in the chosen language, the gamepad and
// window upkeep, and the score, title or game-over drawing.
#include "game/objects/object_units.h"
#include "graphics/gl/gl_device.h"
#include "graphics/shader_builtins.h"
#include "sprite/drawing_builtins.h"

// Ties the rooms, the saved settings and the screen texts together. At game start Other_2 loads
// the settings into globals and fixes the drawing state; at each room start Other_4 resets the
// room's values and calls user event 0 (Other_10), which builds the texts Draw_0 shows. Two flags
// pick the screen: viewing_menu parts the menu from play, and control_menu parts the title from
// the game-over text. This alarm sets control_menu, which brings the title back and lets the
// buttons that follow it show again.
GAME_EVENT(qnl_Object_obj_hud_Alarm_3) {
    UNIT_EVENT_ENTER(qnl_Object_obj_hud_Alarm_3);
    LN(1);
    SetReal(InstanceSlot(self, IV_control_menu), 1);
}

// Sets the button threshold of each known gamepad and then sets its own alarm again, so pads
// connected later are covered within 15 steps. Other_2 starts the chain; without gamepad support
// it ends here.
GAME_EVENT(qnl_Object_obj_hud_Alarm_2) {
    UNIT_EVENT_ENTER(qnl_Object_obj_hud_Alarm_2);
    UValue supported, i, ps;
    LN(1);
    if (Truth(SC(&supported, qnl_Script_gamepad_is_supported_2))) {
        LN(2);
        // Counts down over the device indexes: 2 devices give 1 and 0, and 0 devices start at -1
        // and skip the loop.
        for (ValueSubInt(&i, GlobalSlot(GV_gamepad_devices), 1); Ge(&i, 0);
             StepDown(&i)) {
            LN(3);
            if (Truth(SC(&ps, qnl_Script_scr_using_ps_controller, &i))) {
                LN(4);
                // Controllers the script reports as PS get 0.11, the others 0.5.
                SC_DROP(qnl_Script_gamepad_set_button_threshold_2, &i, KFrac<11, 100>());
            } else {
                LN(6);
                SC_DROP(qnl_Script_gamepad_set_button_threshold_2, &i, KFrac<1, 2>());
            }
            LN(2);
        }
        LN(7);
        SetBuiltinReal(self, BV_alarm, 15, 2);
    }
}

// Runs two steps after Other_2 has started the music at zero gain.
GAME_EVENT(qnl_Object_obj_hud_Alarm_1) {
    UNIT_EVENT_ENTER(qnl_Object_obj_hud_Alarm_1);
    LN(1);
    SC_DROP(qnl_Script_scr_setup_music);
}

GAME_EVENT(qnl_Object_obj_hud_Alarm_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_hud_Alarm_0);
}

GAME_EVENT(qnl_Object_obj_hud_Step_1) {
    UNIT_EVENT_ENTER(qnl_Object_obj_hud_Step_1);
    LN(1);
    SC_DROP(qnl_Script_scr_set_gamepad_count);
    LN(2);
    SC_DROP(qnl_Script_scr_remap_gamepads);
    LN(3);
    SC_DROP(qnl_Script_scr_display_size);
}

// Rebuilds the texts from the globals, so it has to run again after the language or the scores
// change. Draw_0 reads the resulting strings and formats just the running score itself.
GAME_EVENT(qnl_Object_obj_hud_Other_10) {
    UNIT_EVENT_ENTER(qnl_Object_obj_hud_Other_10);
    UValue t0, t1, t2, rounds;
    const bool spanish = Truth(GlobalSlot(GV_is_spanish));
    LN(1);
    if (!spanish) {
        LN(2);
        // -1 is the value for no score yet, so a highscore of 0 still counts as a played game.
        if (Gt(GlobalSlot(GV_highscore), -1)) {
            LN(3);
            ValueAssign(InstanceSlot(self, IV_str_highscore),
                        ConcatNumber(self, other, &t0, "Highscore: ", GlobalSlot(GV_highscore)));
            LN(4);
            ValueAssign(InstanceSlot(self, IV_str_last_score),
                        ConcatNumber(self, other, &t1, "Last Score: ", GlobalSlot(GV_lastscore)));
            LN(5);
            // game_round starts at 1 before anything has been played, so one is taken off: a value
            // of 5 shows as 4.
            ValueAssign(InstanceSlot(self, IV_str_times_played),
                        ConcatNumber(self, other, &t2, "Times Played: ",
                                     ValueSubInt(&rounds, GlobalSlot(GV_game_round), 1)));
        } else {
            LN(7);
            SetString(InstanceSlot(self, IV_str_highscore), "Highscore: none yet");
            LN(8);
            SetString(InstanceSlot(self, IV_str_last_score), "Last Score: none yet");
            LN(9);
            SetString(InstanceSlot(self, IV_str_times_played), "Times Played: 0");
        }
        LN(10);
        SetString(InstanceSlot(self, IV_str_help_1), "Press to boost up with your jetpack.");
        LN(11);
        SetString(InstanceSlot(self, IV_str_help_2), "Shoot the snorls and blocks. Collect orbs to get extra points.");
        LN(12);
        SetString(InstanceSlot(self, IV_str_gameover), "GAME OVER!");
    } else {
        LN(14);
        if (Gt(GlobalSlot(GV_highscore), -1)) {
            LN(15);
            ValueAssign(InstanceSlot(self, IV_str_highscore),
                        ConcatNumber(self, other, &t0, "Puntuación más alta: ", GlobalSlot(GV_highscore)));
            LN(16);
            ValueAssign(InstanceSlot(self, IV_str_last_score),
                        ConcatNumber(self, other, &t1, "Última puntuación: ", GlobalSlot(GV_lastscore)));
            LN(17);
            ValueAssign(InstanceSlot(self, IV_str_times_played),
                        ConcatNumber(self, other, &t2, "Veces jugados: ",
                                     ValueSubInt(&rounds, GlobalSlot(GV_game_round), 1)));
        } else {
            LN(19);
            SetString(InstanceSlot(self, IV_str_highscore), "Puntuación más alta: ninguno todavía");
            LN(20);
            SetString(InstanceSlot(self, IV_str_last_score), "Última puntuación: ninguno todavía");
            LN(21);
            SetString(InstanceSlot(self, IV_str_times_played), "Veces jugados: 0");
        }
        LN(22);
        SetString(InstanceSlot(self, IV_str_help_1), "Pulsa para impulsarte con tu mochila propulsora.");
        LN(23);
        SetString(InstanceSlot(self, IV_str_help_2),
                  "Dispara a los snorls y bloques. Recoge orbes para conseguir puntos extra.");
        LN(24);
        SetString(InstanceSlot(self, IV_str_gameover), "¡JUEGO TERMINADO!");
    }
}

GAME_EVENT(qnl_Object_obj_hud_Other_4) {
    UNIT_EVENT_ENTER(qnl_Object_obj_hud_Other_4);
    LN(1);
    SetBuiltinReal(self, BV_alarm, 900, 0);
    LN(2);
    SetBuiltinReal(self, BV_score, 0);
    LN(3);
    FN_DROP(FN_tile_layer_delete, K<1000000>());
    LN(4);
    // No real window size is -1, so comparing the old size with the current one shows a difference
    // after each room start.
    SetReal(InstanceSlot(self, IV_old_width), -1);
    LN(5);
    SetReal(InstanceSlot(self, IV_old_height), -1);
    LN(6);
    SetReal(InstanceSlot(self, IV_control_menu), 1);
    LN(7);
    // Frame 0 of the music button stands for audio on and frame 1 for off, so the button agrees
    // with the saved setting in a new room.
    SetTargetBuiltin(OBJ_music, BV_image_index, Truth(GlobalSlot(GV_audio)) ? K<0>() : K<1>());
    LN(8);
    SetReal(InstanceSlot(self, IV_old_gamepad_count), 0);
    LN(9);
    // Comes with each room start because the language button restarts the room and counts on the
    // texts being built anew.
    EventUserDirect(self, other, 0);
}

GAME_EVENT(qnl_Object_obj_hud_Other_2) {
    UNIT_EVENT_ENTER(qnl_Object_obj_hud_Other_2);
    UValue name, section, key, compiled;
    LN(1);
    SetReal(GlobalSlot(GV_viewing_menu), 1);
    LN(2);
    DrawSetColour(0xFFFFFF);
    LN(3);
    // obj_language puts these offsets on the backgrounds at room start, which follows game start,
    // so they need a value by then.
    SetReal(GlobalSlot(GV_bg_x_1), 0);
    LN(4);
    SetReal(GlobalSlot(GV_bg_x_2), 0);
    LN(5);
    FN_DROP(FN_device_mouse_dbclick_enable, K<0>());
    LN(6);
    // With the alpha test on and a reference value of 1, fully transparent pixels are dropped.
    FN_DROP(FN_draw_set_alpha_test, K<1>());
    LN(7);
    FN_DROP(FN_draw_set_alpha_test_ref_value, K<1>());
    LN(8);
    // Without the application surface, drawing goes straight to the back buffer.
    FN_DROP(FN_application_surface_enable, K<0>());
    LN(9);
    FN_DROP(FN_application_surface_draw_enable, K<0>());
    LN(10);
    FN_DROP(FN_qnl_release_mode, K<1>());
    LN(11);
    SetBuiltinReal(self, BV_alarm, 1, 2);
    LN(12);
    FN_DROP(FN_window_set_min_width, K<600>());
    LN(13);
    FN_DROP(FN_window_set_min_height, K<300>());
    LN(14);
    SetReal(GlobalSlot(GV_can_nav_left), 1);
    LN(15);
    SetReal(GlobalSlot(GV_can_nav_right), 1);
    LN(16);
    // Has to be set before Alarm_2 first runs, as its loop starts from this count.
    SetReal(GlobalSlot(GV_gamepad_devices), 0);
    LN(17);
    SetFontDirect(0);
    LN(18);
    // The settings below are read between opening and closing the save file, so new ones belong
    // before the close.
    SC_DROP(qnl_Script_open_savefile, Str(name, "Skorvania_Save"));
    LN(19);
    ReadClampedSetting(self, other, GlobalSlot(GV_audio), "Save", "Audio", 1, K<0>(), K<1>());
    LN(20);
    // After the key come the default and the two limits: a missing score gives -1, and a stored
    // 2000000 is read as 1000000.
    ReadClampedSetting(self, other, GlobalSlot(GV_highscore), "Save", "Score", -1, K<-1>(), K<1000000>());
    LN(21);
    ReadClampedSetting(self, other, GlobalSlot(GV_lastscore), "Save", "RecentScore", -1, K<-1>(),
                       K<1000000>());
    LN(22);
    ReadClampedSetting(self, other, GlobalSlot(GV_game_round), "Save", "Plays", 1, K<1>(), K<100000>());
    LN(23);
    // 0 is English and 1 Spanish; -1 means no language has been chosen, which the end of this
    // event relies on.
    ReadClampedSetting(self, other, GlobalSlot(GV_is_spanish), "Save", "Lang", -1, K<-1>(), K<1>());
    LN(24);
    if (OsTypeIs(self, OS_ANDROID)) {
        LN(25);
        FN_DROP(FN_extension_stubfunc_real, GlobalSlot(GV_is_spanish));
    }
    LN(26);
    // Leaves the mark that obj_import looks for in a picked file; a save without it is refused
    // there.
    SC_DROP(qnl_Script_ini_write_real2, Str(section, "Other"), Str(key, "Skorvania"), K<1>());
    LN(27);
    SC_DROP(qnl_Script_close_savefile, K<1>());
    LN(28);
    SC_DROP(qnl_Script_audio_play_sound_2, K<0>(), K<1>(), K<1>(), Str(name, "snd_music"));
    LN(29);
    // Silences the music just started until Alarm_1 runs the music set-up.
    SC_DROP(qnl_Script_audio_sound_gain_2, K<0>(), K<0>(), K<0>(), Str(name, "snd_music"));
    LN(30);
    SetBuiltinReal(self, BV_alarm, 2, 1);
    LN(31);
    FN_DROP(FN_d3d_set_culling, K<1>());
    LN(32);
    FN_DROP(FN_randomize);
    LN(33);
    if (OsTypeIs(self, OS_MACOSX)) {
        LN(34);
        FN_DROP(FN_window_set_cursor, K<0>());
    }
    LN(35);
    FN_DROP(FN_d3d_set_shading, K<0>());
    LN(36);
    FN_DROP(FN_d3d_set_lighting, K<0>());
    LN(37);
    FN_DROP(FN_d3d_set_depth, K<0>());
    LN(38);
    FN_DROP(FN_d3d_set_hidden, K<0>());
    LN(39);
    FN_DROP(FN_d3d_set_perspective, K<0>());
    LN(40);
    FN_DROP(FN_d3d_set_zwriteenable, K<0>());
    LN(41);
    // Red, green and blue are written but alpha is not, so drawing leaves the target's alpha as it
    // was.
    FN_DROP(FN_draw_set_colour_write_enable, K<1>(), K<1>(), K<1>(), K<0>());
    LN(42);
    FN_DROP(FN_texture_set_repeat, K<0>());
    LN(43);
    FN_DROP(FN_display_set_gui_size, K<1>(), K<1>());
    LN(44);
    SetReal(GlobalSlot(GV_old_selection), -1);
    LN(45);
    if (!OsTypeIs(self, OS_UWP) && !OsTypeIs(self, OS_WIN8NATIVE) && !OsTypeIs(self, OS_WINPHONE)) {
        LN(46);
        // The shader is set only if it compiled on this device, and never on the three Windows
        // platforms tested above. Nothing in this event resets it.
        if (Truth(FN(&compiled, FN_shader_is_compiled, K<0>()))) {
            LN(47);
            Shader_SetByIndex(0);
        }
    }
    LN(48);
    // With no stored language the player is sent to room 1, the language choice, first.
    if (EqI(GlobalSlot(GV_is_spanish), -1)) {
        LN(49);
        FN_DROP(FN_room_goto, K<1>());
    }
}

GAME_EVENT(qnl_Object_obj_hud_Draw_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_hud_Draw_0);
    UValue width, height, half, halfHeight, title, score, text;
    GetBuiltin(self, BV_room_width, &width);
    // Middle of the room, used with the centred alignment: a room 600 wide puts the texts at x =
    // 300.
    ValueDivReal(&half, &width, 2);
    LN(1);
    SetFontDirect(1);
    LN(2);
    if (Truth(GlobalSlot(GV_viewing_menu))) {
        LN(3);
        if (Truth(InstanceSlot(self, IV_control_menu))) {
            LN(4);
            SetHalignDirect(1);
            LN(5);
            DrawTextAt(self, other, scratch, Num(&half), 70, Str(title, "Skorvania"));
            LN(6);
            SetFontDirect(0);
            LN(7);
            DrawTextAt(self, other, scratch, Num(&half), 186, InstanceSlot(self, IV_str_help_1));
            LN(8);
            DrawTextAt(self, other, scratch, Num(&half), 208, InstanceSlot(self, IV_str_help_2));
            LN(9);
            SetValignDirect(0);
            LN(10);
            SetHalignDirect(1);
            LN(11);
            DrawTextAt(self, other, scratch, Num(&half), 116, InstanceSlot(self, IV_str_highscore));
            LN(12);
            DrawTextAt(self, other, scratch, Num(&half), 136, InstanceSlot(self, IV_str_last_score));
            LN(13);
            DrawTextAt(self, other, scratch, Num(&half), 156, InstanceSlot(self, IV_str_times_played));
        } else {
            LN(15);
            SetHalignDirect(1);
            LN(16);
            SetValignDirect(1);
            LN(17);
            GetBuiltin(self, BV_room_height, &height);
            ValueDivReal(&halfHeight, &height, 2);
            DrawTextAt(self, other, scratch, Num(&half), Num(&halfHeight), InstanceSlot(self, IV_str_gameover));
            LN(18);
            // Alignment outlives this event, and the title and score branches draw without setting
            // the vertical one first, so it is put back here.
            SetValignDirect(0);
        }
    } else {
        LN(20);
        SetHalignDirect(2);
        LN(21);
        GetBuiltin(self, BV_score, &score);
        FN(&text, FN_string, &score);
        // Aligned to the right, so a longer score grows to the left and its end stays 30 from the
        // edge.
        DrawTextAt(self, other, scratch, Num(&width) - 30, 30, &text);
    }
    LN(22);
    // Other objects draw with the same alignment state, so the horizontal one is left at its left
    // setting.
    SetHalignDirect(0);
}
