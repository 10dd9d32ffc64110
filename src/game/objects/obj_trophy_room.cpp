// The controller of the trophy room (room 2), the credits room (room 3) and
// the language room (room 1): its texts, its drawing and the way back.
#include "builtins/math/number_builtins.h"
#include "game/objects/object_units.h"
#include "sprite/drawing_builtins.h"

namespace {

// Both credits texts must end with the version number, because Create appends the 64-bit suffix
// and the year range straight after it.
const char* const kCreditsEnglish =
    "Skorvania#A jetpack flight through a sky of snorls and orbs.#Design and code: the Skorvania team#"
    "Art: drawn by the build from shapes#Sound: synthesised by the build##Font: DejaVu#Music: a loop made of sine waves#"
    "Thanks to everyone who played and tested.#Shoot, dodge, collect, repeat.#"
    "Press any button to go back.##Version: 2.7.0";
const char* const kCreditsSpanish =
    "Skorvania#Un vuelo en mochila propulsora entre snorls y orbes.#Diseño y código: el equipo de Skorvania#"
    "Arte: dibujado por la compilación con formas#Sonido: sintetizado por la compilación##Fuente: DejaVu#Música: un bucle de ondas senoidales#"
    "Gracias a todos los que jugaron y probaron.#Dispara, esquiva, recoge, repite.#"
    "Pulsa cualquier botón para volver.##Versión: 2.7.0";

// Eight entries separated by #, in the order of kFlags in Draw_0, which puts one icon beside each.
// A change of order or number here has to be made in the Spanish text and in kFlags too.
const char* const kTrophiesEnglish =
    "Score more than 10 points.#Collect an orb.#Score more than 20 points.#Defeat an quazzit snorl.#"
    "Score more than 30 points.#Play more than 20 rounds!#Score more than 40 points.#Play more than 40 rounds!";
const char* const kTrophiesSpanish =
    "Consigue más de 10 puntos.#Recoge un orbe.#Consigue más de 20 puntos.#Derrota a un snorl quazzit.#"
    "Consigue más de 30 puntos.#¡Juega más de 20 rondas!#Consigue más de 40 puntos.#¡Juega más de 40 rondas!";

bool InRoom(CInstance* self, int32_t n) {
    UValue room;
    GetBuiltin(self, BV_room, &room);
    return EqI(&room, n);
}

// string_width(text) as a value.
RValue* Width(CInstance* self, CInstance* other, UValue& out, RValue* text) {
    // The result lives in out, so widths that are compared together each need an out of their own.
    return FN(&out, FN_string_width, text);
}

}  // namespace

// Prepares the texts for whichever of the three rooms it is in, so that Draw_0 only has to place
// them. The room's own part comes first; the score lines and their column are then built in all
// three rooms, although only room 2 draws them.
GAME_EVENT(qnl_Object_obj_trophy_room_Create_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_trophy_room_Create_0);
    UValue name, year, yearText, text, t0, t1, width, rw, half, halfText, zero, left, path, w1, w2, w3, w4,
        widest, column;
    const bool spanish = Truth(GlobalSlot(GV_is_spanish));
    LN(1);
    SetReal(InstanceSlot(self, IV_old_gamepad_count), 0);
    LN(2);
    // The width of this text is measured at the end in every room, so it needs a string even where
    // there are no trophies to list.
    SetString(InstanceSlot(self, IV_str_trophies), "");
    LN(3);
    if (InRoom(self, 2)) {
        LN(4);
        SC_DROP(qnl_Script_open_savefile, Str(name, "Skorvania_Save"));
        LN(5);
        // Score and round trophies are worked out from globals each time; only orb and snorl are
        // read from the save file. The comparison is strict, so a highscore of 10 does not earn
        // this one and 11 does.
        SetReal(InstanceSlot(self, IV_score10), Gt(GlobalSlot(GV_highscore), 10) ? 1 : 0);
        LN(6);
        ReadClampedSetting(self, other, InstanceSlot(self, IV_orb), "Trophies", "orb", 0, K<0>(), K<1>());
        LN(7);
        SetReal(InstanceSlot(self, IV_score20), Gt(GlobalSlot(GV_highscore), 20) ? 1 : 0);
        LN(8);
        ReadClampedSetting(self, other, InstanceSlot(self, IV_snorl), "Trophies", "snorl", 0, K<0>(), K<1>());
        LN(9);
        SetReal(InstanceSlot(self, IV_score30), Gt(GlobalSlot(GV_highscore), 30) ? 1 : 0);
        LN(10);
        SetReal(InstanceSlot(self, IV_rounds20), Ge(GlobalSlot(GV_game_round), 21) ? 1 : 0);
        LN(11);
        SetReal(InstanceSlot(self, IV_score40), Gt(GlobalSlot(GV_highscore), 40) ? 1 : 0);
        LN(12);
        SetReal(InstanceSlot(self, IV_rounds40), Ge(GlobalSlot(GV_game_round), 41) ? 1 : 0);
        LN(13);
        // Passes 0 after reading only; the places that write to the save pass 1.
        SC_DROP(qnl_Script_close_savefile, K<0>());
        LN(14);
        SetString(InstanceSlot(self, IV_str_title), spanish ? "Trofeos y estadísticas" : "Trophies & Stats");
        LN(15);
        SetString(InstanceSlot(self, IV_str_trophies), spanish ? kTrophiesSpanish : kTrophiesEnglish);
    } else if (InRoom(self, 3)) {
        LN(17);
        const char* suffix = OsTypeIs(self, OS_MACOSX) ? " 64-BIT" : "";
        LN(18);
        SetString(&text, spanish ? kCreditsSpanish : kCreditsEnglish);
        ValueAddAssignCString(&text, suffix);
        ValueAddAssignCString(&text, " (2014-");
        // The year comes from a fixed date constant, so the range shown does not move with the
        // clock.
        FN(&year, FN_date_get_year, KFrac<45169180569741, 1000000000>());
        FN(&yearText, FN_string, &year);
        ValueAddAssign(&text, &yearText);
        ValueAddAssignCString(&text, ")");
        ValueAssign(InstanceSlot(self, IV_display_text), &text);
        LN(19);
        // The save location is added on these systems only. It has to be in the text before the
        // width is measured below.
        if (OsTypeIs(self, OS_WINDOWS) || OsTypeIs(self, OS_LINUX) || OsTypeIs(self, OS_MACOSX) ||
            OsTypeIs(self, OS_WIN8NATIVE) || OsTypeIs(self, OS_UWP)) {
            LN(20);
            ValueAddAssignCString(InstanceSlot(self, IV_display_text),
                                  spanish ? "##Ubicación del progreso: " : "##Save Location: ");
            FN(&path, FN_filename_path, Str(name, "Skorvania_Save"));
            ValueAddAssign(InstanceSlot(self, IV_display_text), &path);
        }
        LN(21);
        // string_width measures in the current font, so the font Draw_0 uses for this text must be
        // set first.
        SetFontDirect(0);
        LN(22);
        // Centres the text as a block while its lines stay left-aligned, and never starts left of
        // 0. In a room 480 wide, a text of 300 starts at 240 - 150 = 90, while one of 600 would
        // start at -60 and is moved to 0.
        GetBuiltin(self, BV_room_width, &rw);
        ValueDivReal(&half, &rw, 2);
        Width(self, other, width, InstanceSlot(self, IV_display_text));
        ValueDivReal(&halfText, &width, 2);
        ValueSub(&left, &half, &halfText);
        SetReal(&zero, 0);
        {
            RValue* args[] = {&zero, &left};
            MaxDirect(InstanceSlot(self, IV_display_text_x), 2, args);
        }
        // On a whole pixel: a text whose width is odd would start half a
        // pixel in, where the font's texels are sampled unevenly (letters
        // drop or double a column).
        SetReal(InstanceSlot(self, IV_display_text_x), std::floor(Num(InstanceSlot(self, IV_display_text_x))));
        LN(23);
        SetString(InstanceSlot(self, IV_str_title), spanish ? "Créditos y sobre" : "Credits & About");
    } else if (InRoom(self, 1)) {
        LN(25);
        // Arms alarm 1, which sets up the music two steps after the language room is created.
        SetBuiltinReal(self, BV_alarm, 2, 1);
        LN(26);
        SetString(InstanceSlot(self, IV_str_title), "Language/Idioma");
    }
    LN(27);
    SetReal(InstanceSlot(self, IV_old_width), -1);
    LN(28);
    SetReal(InstanceSlot(self, IV_old_height), -1);
    LN(29);
    SetBuiltinReal(self, BV_background_alpha, 0.5, 0);
    LN(30);
    // A highscore of -1 means that no round has been scored yet; 0 counts as a real score and is
    // shown.
    if (Gt(GlobalSlot(GV_highscore), -1)) {
        LN(31);
        ValueAssign(InstanceSlot(self, IV_str_highscore),
                    ConcatNumber(self, other, &t0, spanish ? "Puntuación más alta: " : "Highscore: ",
                                 GlobalSlot(GV_highscore)));
        LN(32);
        ValueAssign(InstanceSlot(self, IV_str_last_score),
                    ConcatNumber(self, other, &t1, spanish ? "Última puntuación: " : "Last Score: ",
                                 GlobalSlot(GV_lastscore)));
        LN(33);
        UValue rounds, played;
        // The round counter runs one ahead of the number shown: a game_round of 5 gives 4 times
        // played.
        ValueSubInt(&rounds, GlobalSlot(GV_game_round), 1);
        ValueAssign(InstanceSlot(self, IV_str_times_played),
                    ConcatNumber(self, other, &played, spanish ? "Veces jugados: " : "Times Played: ", &rounds));
    } else {
        LN(35);
        SetString(InstanceSlot(self, IV_str_highscore),
                  spanish ? "Puntuación más alta: ninguno todavía" : "Highscore: none yet");
        LN(36);
        SetString(InstanceSlot(self, IV_str_last_score),
                  spanish ? "Última puntuación: ninguno todavía" : "Last Score: none yet");
        LN(37);
        SetString(InstanceSlot(self, IV_str_times_played), spanish ? "Veces jugados: 0" : "Times Played: 0");
    }
    LN(38);
    {
        // The four results are compared by pointer, so w1 to w4 must all stay alive until the
        // maximum is taken.
        RValue* widths[] = {Width(self, other, w1, InstanceSlot(self, IV_str_highscore)),
                            Width(self, other, w2, InstanceSlot(self, IV_str_last_score)),
                            Width(self, other, w3, InstanceSlot(self, IV_str_times_played)),
                            Width(self, other, w4, InstanceSlot(self, IV_str_trophies))};
        MaxDirect(&widest, 4, widths);
    }
    GetBuiltin(self, BV_room_width, &rw);
    // Left edge of the statistics column, set back from the middle by 10 and a third of the widest
    // text. With a room width of 480 and a widest text of 300 it is 240 - 10 - 100 = 130.
    SetReal(&column, Num(&rw) / 2 - 10 - Num(&widest) / 3);
    ValueAssign(InstanceSlot(self, IV_stats_string_width), &column);
}

GAME_EVENT(qnl_Object_obj_trophy_room_Alarm_1) {
    UNIT_EVENT_ENTER(qnl_Object_obj_trophy_room_Alarm_1);
    LN(1);
    SC_DROP(qnl_Script_scr_setup_music);
}

// The shared way out, armed by Step_2 and Mouse_56. The language room has no menu to go back to,
// so there it ends the game.
GAME_EVENT(qnl_Object_obj_trophy_room_Alarm_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_trophy_room_Alarm_0);
    LN(1);
    if (InRoom(self, 1)) {
        LN(2);
        SC_DROP(qnl_Script_scr_game_end);
    } else {
        LN(4);
        FN_DROP(FN_room_goto, K<0>());
    }
}

GAME_EVENT(qnl_Object_obj_trophy_room_Step_2) {
    UNIT_EVENT_ENTER(qnl_Object_obj_trophy_room_Step_2);
    UValue back, act;
    LN(1);
    // In the language room act belongs to the pointer, which confirms a language with it, so only
    // back leads out there. Elsewhere either will do.
    if (TruthInt(SC(&back, qnl_Script_scr_navigate_back)) ||
        (!InRoom(self, 1) && TruthInt(SC(&act, qnl_Script_scr_navigate_act)))) {
        LN(2);
        // The exit comes two steps later through alarm 0; asking again before then restarts the
        // count.
        SetBuiltinReal(self, BV_alarm, 2, 0);
    }
}

GAME_EVENT(qnl_Object_obj_trophy_room_Step_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_trophy_room_Step_0);
    UValue supported, i, released, button;
    LN(1);
    if (Truth(SC(&supported, qnl_Script_gamepad_is_supported_2))) {
        LN(2);
        // The pad count is refreshed before the remapping, and both before the buttons are read
        // below. This also happens in the language room.
        SC_DROP(qnl_Script_scr_set_gamepad_count);
        LN(3);
        SC_DROP(qnl_Script_scr_remap_gamepads);
        LN(4);
        if (!InRoom(self, 1)) {
            // Each slot holds a list with one entry per pad, read below at the pad's index.
            static const GameSlot kButtons[] = {GV_gp_face1_2, GV_gp_face2_2, GV_gp_face3_2,
                                                GV_gp_face4_2, GV_gp_select_2, GV_gp_start_2};
            LN(5);
            // Walks the pads from the last to the first: two devices give 1, then 0. With no
            // devices it starts at -1 and the body never runs.
            for (ValueSubInt(&i, GlobalSlot(GV_gamepad_devices), 1); Ge(&i, 0);
                 StepDown(&i)) {
                LN(6);
                bool any = false;
                for (GameSlot binding : kButtons) {
                    ElementRead(button, GlobalSlot(binding), Num(&i));
                    if (TruthInt(SC(&released, qnl_Script_gamepad_button_check_released_2, &i, &button))) {
                        any = true;
                        break;
                    }
                }
                if (any) {
                    LN(7);
                    // A released pad button goes straight to room 0 without the alarm. The break
                    // keeps a second pad from asking for the same change again.
                    FN_DROP(FN_room_goto, K<0>());
                    LN(8);
                    break;
                }
                LN(5);
            }
        }
    }
    LN(9);
    SC_DROP(qnl_Script_scr_display_size);
}

GAME_EVENT(qnl_Object_obj_trophy_room_Mouse_56) {
    UNIT_EVENT_ENTER(qnl_Object_obj_trophy_room_Mouse_56);
    LN(1);
    // Saves an empty selection, so after leaving by mouse or touch the main room's pointer starts
    // with nothing selected.
    SC_DROP(qnl_Script_scr_save_menu_pointer, K<-1>());
    LN(2);
    if (!InRoom(self, 1)) {
        LN(3);
        SetBuiltinReal(self, BV_alarm, 2, 0);
    }
}

GAME_EVENT(qnl_Object_obj_trophy_room_Other_5) {
    UNIT_EVENT_ENTER(qnl_Object_obj_trophy_room_Other_5);
    LN(1);
    if (!InRoom(self, 1)) {
        LN(2);
        // Undoes the request made at room start in Other_4. The two events must exclude the same
        // room, or the setting would outlast the room that asked for it.
        SC_DROP(qnl_Script_keep_screen_on, K<0>());
    }
}

GAME_EVENT(qnl_Object_obj_trophy_room_Other_4) {
    UNIT_EVENT_ENTER(qnl_Object_obj_trophy_room_Other_4);
    LN(1);
    if (!InRoom(self, 1)) {
        LN(2);
        SC_DROP(qnl_Script_keep_screen_on, K<1>());
    }
}

// Font and alignment are global drawing state. The title is drawn centred in font 1; each branch
// then returns to font 0 and left alignment, for its body text and for whatever draws next.
GAME_EVENT(qnl_Object_obj_trophy_room_Draw_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_trophy_room_Draw_0);
    UValue rw, half, column, frame;
    GetBuiltin(self, BV_room_width, &rw);
    ValueDivReal(&half, &rw, 2);
    LN(1);
    SetFontDirect(1);
    LN(2);
    SetHalignDirect(1);
    if (InRoom(self, 2)) {
        LN(3);
        DrawTextAt(self, other, scratch, Num(&half), 8, InstanceSlot(self, IV_str_title));
        LN(4);
        SetFontDirect(0);
        LN(5);
        SetHalignDirect(0);
        ValueAssign(&column, InstanceSlot(self, IV_stats_string_width));
        // One left edge serves the trophy list and the three score lines; the icons stand 20 to
        // its left.
        const double x = Num(&column);
        LN(6);
        DrawTextAt(self, other, scratch, x, 84, InstanceSlot(self, IV_str_trophies));
        LN(7);
        DrawTextAt(self, other, scratch, x, 224, InstanceSlot(self, IV_str_highscore));
        LN(8);
        DrawTextAt(self, other, scratch, x, 244, InstanceSlot(self, IV_str_last_score));
        LN(9);
        DrawTextAt(self, other, scratch, x, 264, InstanceSlot(self, IV_str_times_played));
        static const GameSlot kFlags[] = {IV_score10, IV_orb,  IV_score20, IV_snorl,
                                          IV_score30, IV_rounds20, IV_score40, IV_rounds40};
        // Starts level with the trophy text and goes down 15 per entry, so the eighth icon is at
        // 84 + 7 * 15 = 189. The icons line up only while the text's lines are 15 apart.
        double y = 84;
        int32_t line = 10;
        for (GameSlot slot : kFlags) {
            LN(line++);
            // Limits the flag to 0 or 1, the two frames of sprite 14 used here for missing and
            // earned.
            FN(&frame, FN_clamp, InstanceSlot(self, slot), K<0>(), K<1>());
            DrawSpriteDirect(self, 14, NumInt(&frame), static_cast<float>(x - 20), static_cast<float>(y));
            // frame is used again on the next pass, so its value is released and reset before the
            // clamp writes a new one.
            if (RValue_NeedsFree(frame)) RValue_Free(&frame);
            RValue_SetUndefined(&frame);
            y += 15;
        }
    } else if (InRoom(self, 3)) {
        LN(19);
        DrawTextAt(self, other, scratch, Num(&half), 8, InstanceSlot(self, IV_str_title));
        LN(20);
        SetFontDirect(0);
        LN(21);
        SetHalignDirect(0);
        LN(22);
        ValueAssign(&column, InstanceSlot(self, IV_display_text_x));
        // Left-aligned at the x worked out in Create, which has already centred the block.
        DrawTextAt(self, other, scratch, Num(&column), 64, InstanceSlot(self, IV_display_text));
    } else {
        LN(24);
        // The language room draws only its title here; its two choices are the start and quit
        // buttons, which draw themselves.
        DrawTextAt(self, other, scratch, Num(&half), 80, InstanceSlot(self, IV_str_title));
        LN(25);
        SetFontDirect(0);
        LN(26);
        SetHalignDirect(0);
    }
}
