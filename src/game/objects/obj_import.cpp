// The import button: takes a save file picked through the platform's storage
// extension, checks that it is one of this game's, asks, and on a yes puts it
// in place of the save file and restarts the game.
#include "game/objects/menu_button.h"

// Carries an import from click to restart over several events. User event 0 (Other_10) asks the
// extension for a file and sets alarm 0; Alarm_0 checks the text and opens a question; Other_63,
// the dialog event, takes the answer; user event 1 (Other_11) writes the file. Alarm_1 is a second
// way into user event 1. The events share result, the picked text, and dlgImport, the id of the
// open question or -1 for none.
GAME_EVENT(qnl_Object_obj_import_Create_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_import_Create_0);
    UValue backup;
    LN(1);
    if (!Truth(SC(&backup, qnl_Script_scr_has_backup))) {
        LN(2);
        DestroySelf(self, other);
    }
    LN(3);
    SetReal(InstanceSlot(self, IV_dlgImport), -1);
}

// The import-ready answer is kept in a local: the picked text in `result`
// is what user event 1 writes, so it must not be replaced by a status.
GAME_EVENT(qnl_Object_obj_import_Alarm_1) {
    UNIT_EVENT_ENTER(qnl_Object_obj_import_Alarm_1);
    UValue ready;
    LN(1);
    FN(&ready, FN_extension_stubfunc_real);
    LN(2);
    // -1 means not ready and checks again in two steps, 1 goes on to the write, and other values
    // end the polling.
    if (EqI(&ready, -1)) {
        LN(3);
        SetBuiltinReal(self, BV_alarm, 2, 1);
    } else if (EqI(&ready, 1)) {
        LN(5);
        EventUserDirect(self, other, 1);
    }
}

GAME_EVENT(qnl_Object_obj_import_Alarm_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_import_Alarm_0);
    UValue picked, decoded, opened, score, scoreText, question, placeholder, dialog, noSaf;
    RValue* result = InstanceSlot(self, IV_result);
    LN(1);
    FN(&picked, FN_extension_stubfunc_string);
    ValueAssign(result, &picked);
    LN(2);
    // These four words are answers about the picking, not file text. "empty" and "canceled" end
    // the event without a message; the other two are handled below.
    if (!TextIs(result, "empty") && !TextIs(result, "canceled") && !TextIs(result, "error") &&
        !TextIs(result, "noSAF")) {
        LN(3);
        // Only the local copy is decoded. result keeps the text as it was picked, because user
        // event 1 writes it to the save file in that form.
        FN(&decoded, FN_base64_decode, result);
        FN_DROP(FN_ini_open_from_string, &decoded);
        LN(4);
        const double mark = IniReadRealDirect("Other", "Skorvania", -99);
        // A file without the mark reads as the default -99, giving a difference of 0, and is
        // refused. The mark 1 written by obj_hud gives 100 and passes.
        if (!(std::fabs(mark - -99) > g_MathEpsilon)) {
            LN(5);
            SC_DROP(qnl_Script_show_message_async_2, InstanceSlot(self, IV_str_not_valid));
        } else {
            LN(7);
            // Read into a local, so the player's current highscore stays untouched while the
            // question is open. The lower limit of 0 keeps a -1 out of the question.
            ReadClampedSetting(self, other, &score, "Save", "Score", 0, K<0>(), K<1000000>());
            LN(8);
            FN(&scoreText, FN_string, &score);
            FN(&question, FN_string_replace, InstanceSlot(self, IV_str_to_import), Str(placeholder, "%%"),
               &scoreText);
            LN(9);
            // Returns at once with an id; the answer comes later in Other_63, which needs the id
            // to recognise it.
            FN(&dialog, FN_show_question_async, &question);
            ValueAssign(InstanceSlot(self, IV_dlgImport), &dialog);
        }
        LN(10);
        FN_DROP(FN_ini_close);
    }
    LN(11);
    if (TextIs(result, "error")) {
        LN(12);
        SC_DROP(qnl_Script_show_message_async_2, InstanceSlot(self, IV_str_cant_load_file));
    }
    LN(13);
    if (TextIs(result, "noSAF")) {
        LN(14);
        // The text belongs to the export button, so that object must exist and have had its room
        // start.
        FN_DROP(FN_show_message_async, ObjectSlot(noSaf, OBJ_export, IV_str_no_SAF));
    }
}

GAME_EVENT(qnl_Object_obj_import_Step_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_import_Step_0);
    MenuButtonFollowMenu(self, unit_frame_);
}

GAME_EVENT(qnl_Object_obj_import_Mouse_7) {
    UNIT_EVENT_ENTER(qnl_Object_obj_import_Mouse_7);
    LN(1);
    EventUserDirect(self, other, 0);
}

GAME_EVENT(qnl_Object_obj_import_Other_63) {
    UNIT_EVENT_ENTER(qnl_Object_obj_import_Other_63);
    UValue map, key, id, status;
    LN(1);
    GetBuiltin(self, BV_async_load, &map);
    FN(&id, FN_ds_map_find_value, &map, Str(key, "id"));
    // The event also arrives for other dialogs, such as the messages shown above, so only the
    // stored id counts. It is cleared after a yes and a no alike.
    if (UnitCompare(&id, InstanceSlot(self, IV_dlgImport)) == 0) {
        LN(2);
        if (Truth(FN(&status, FN_ds_map_find_value, &map, Str(key, "status")))) {
            LN(3);
            EventUserDirect(self, other, 1);
        }
        LN(4);
        SetReal(InstanceSlot(self, IV_dlgImport), -1);
    }
}

// The order matters: the file is written and closed before the restart, since obj_hud reads it
// again at game start. Opening for writing replaces the old save whole. The sounds are stopped
// because the music is started anew.
GAME_EVENT(qnl_Object_obj_import_Other_11) {
    UNIT_EVENT_ENTER(qnl_Object_obj_import_Other_11);
    UValue name, file;
    LN(1);
    FN(&file, FN_file_text_open_write, Str(name, "Skorvania_Save"));
    LN(2);
    FN_DROP(FN_file_text_write_string, &file, InstanceSlot(self, IV_result));
    LN(3);
    FN_DROP(FN_file_text_close, &file);
    LN(4);
    SetString(InstanceSlot(self, IV_result), "");
    LN(5);
    SC_DROP(qnl_Script_audio_stop_all_2);
    LN(6);
    GameRestartDirect();
}

GAME_EVENT(qnl_Object_obj_import_Other_10) {
    UNIT_EVENT_ENTER(qnl_Object_obj_import_Other_10);
    UValue visible, name;
    LN(1);
    GetBuiltin(self, BV_visible, &visible);
    // Covers the click on a hidden button, which Mouse_7 passes on untested.
    if (!Truth(&visible)) return;
    LN(2);
    if (OsTypeIs(self, OS_ANDROID)) {
        LN(3);
        FN_DROP(FN_extension_stubfunc_real, Str(name, "Skorvania_Save"), GlobalSlot(GV_is_spanish));
    } else {
        LN(5);
        FN_DROP(FN_extension_stubfunc_real, GlobalSlot(GV_is_spanish));
    }
    LN(6);
    SetBuiltinReal(self, BV_alarm, 2, 0);
}

GAME_EVENT(qnl_Object_obj_import_Other_4) {
    UNIT_EVENT_ENTER(qnl_Object_obj_import_Other_4);
    const bool spanish = Truth(GlobalSlot(GV_is_spanish));
    LN(1);
    SetBuiltinReal(self, BV_image_speed, 0);
    LN(2);
    SetString(InstanceSlot(self, IV_str_not_valid),
              spanish ? "¡El archivo no es un archivo guardado válido para este juego! No se realizaron cambios."
                      : "The file is not a valid save file for this game! No changes made.");
    LN(3);
    SetString(InstanceSlot(self, IV_str_cant_load_file),
              spanish ? "No se pudo cargar el archivo." : "The file could not be loaded.");
    LN(4);
    // Both texts need the %%, which Alarm_0 replaces with the score. The replaced text goes to a
    // local, so this one can serve again for another import.
    SetString(InstanceSlot(self, IV_str_to_import),
              spanish ? "El archivo que seleccionó tiene una puntuación más alta de %%. La importación de este "
                        "archivo guardado sobrescribirá el actual. ¿Quieres importarlo?"
                      : "The save file you selected has a highscore of %%. Importing this save file will "
                        "overwrite your current one. Do you want to import it?");
    LN(5);
    if (spanish) {
        LN(6);
        SetBuiltinReal(self, BV_image_index, 1);
    }
}
