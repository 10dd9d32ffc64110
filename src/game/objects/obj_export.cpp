// The export button: hands the save file's text to the platform's storage
// extension, which offers it as a file; only where that extension exists.
#include "game/objects/menu_button.h"

// Runs an export as a short chain of events. A click goes to user event 0 (Other_10), which reads
// the save file, passes its text to the extension and sets alarm 0; Alarm_0 then looks at the
// outcome two steps later. Other_4, the room-start event, must have run before that, since it
// fills the file name and the message used by the other two.
GAME_EVENT(qnl_Object_obj_export_Create_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_export_Create_0);
    UValue backup;
    LN(1);
    if (!Truth(SC(&backup, qnl_Script_scr_has_backup))) {
        LN(2);
        DestroySelf(self, other);
    }
}

GAME_EVENT(qnl_Object_obj_export_Alarm_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_export_Alarm_0);
    UValue check, message;
    LN(1);
    if (OsTypeIs(self, OS_ANDROID)) {
        LN(2);
        // On Android the one answer acted on is "noSAF"; with other answers the event ends without
        // a message.
        if (TextIs(FN(&check, FN_extension_stubfunc_string), "noSAF")) {
            LN(3);
            FN_DROP(FN_show_message_async, InstanceSlot(self, IV_str_no_SAF));
        }
    } else {
        LN(5);
        RValue* status = InstanceSlot(self, IV_hmtl_export_success);
        FN(&check, FN_extension_stubfunc_real);
        ValueAssign(status, &check);
        LN(6);
        if (EqI(status, 0)) {
            LN(7);
            FN(&message, FN_extension_stubfunc_string, GlobalSlot(GV_is_spanish));
            SC_DROP(qnl_Script_show_message_async_2, &message);
        } else if (EqI(status, -1)) {
            // -1 means no outcome yet, so the alarm is set again and the check repeats every two
            // steps. A 0 shows the message, and other values end the polling quietly.
            LN(9);
            SetBuiltinReal(self, BV_alarm, 2, 0);
        }
    }
}

GAME_EVENT(qnl_Object_obj_export_Step_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_export_Step_0);
    MenuButtonFollowMenu(self, unit_frame_);
}

GAME_EVENT(qnl_Object_obj_export_Mouse_7) {
    UNIT_EVENT_ENTER(qnl_Object_obj_export_Mouse_7);
    LN(1);
    EventUserDirect(self, other, 0);
}

GAME_EVENT(qnl_Object_obj_export_Other_10) {
    UNIT_EVENT_ENTER(qnl_Object_obj_export_Other_10);
    UValue visible, text, name, exists, file, eof, line, count, encoded;
    LN(1);
    GetBuiltin(self, BV_visible, &visible);
    // Mouse_7 calls this event without a test of its own, so a click on a hidden button is stopped
    // here.
    if (!Truth(&visible)) return;
    LN(2);
    // Lines are appended to this, so it needs a string to start from; with no save file, the empty
    // text is what gets exported.
    SetString(&text, "");
    LN(3);
    if (Truth(FN(&exists, FN_file_exists, Str(name, "Skorvania_Save")))) {
        LN(4);
        FN(&file, FN_file_text_open_read, Str(name, "Skorvania_Save"));
        LN(5);
        SetReal(&count, 0);
        LN(6);
        while (!Truth(FN(&eof, FN_file_text_eof, &file))) {
            LN(7);
            FN(&line, FN_file_text_readln, &file);
            ValueAddAssign(&text, &line);
            LN(8);
            StepUp(&count);
            LN(9);
            // Limits a very long file: the test comes after the line is added, so reading stops
            // with 10001 lines in the text.
            if (Gt(&count, 10000)) break;
            LN(6);
        }
        LN(10);
        FN_DROP(FN_file_text_close, &file);
    }
    LN(11);
    if (OsTypeIs(self, OS_ANDROID)) {
        LN(12);
        FN_DROP(FN_extension_stubfunc_real, &text, InstanceSlot(self, IV_str_export_file_name),
                GlobalSlot(GV_is_spanish));
    } else {
        LN(14);
        // Android gets the text as read, the other platforms get it Base64 encoded.
        FN(&encoded, FN_base64_encode, &text);
        FN_DROP(FN_extension_stubfunc_real, &encoded, InstanceSlot(self, IV_str_export_file_name),
                GlobalSlot(GV_is_spanish));
    }
    LN(15);
    SetBuiltinReal(self, BV_alarm, 2, 0);
}

GAME_EVENT(qnl_Object_obj_export_Other_4) {
    UNIT_EVENT_ENTER(qnl_Object_obj_export_Other_4);
    UValue named;
    const bool spanish = Truth(GlobalSlot(GV_is_spanish));
    LN(1);
    SetBuiltinReal(self, BV_image_speed, 0);
    LN(2);
    SetString(InstanceSlot(self, IV_str_no_SAF),
              spanish ? "La función de exportación / importación no es compatible con su dispositivo.## Su "
                        "dispositivo no tiene Storage Access Framework."
                      : "The export/import feature is not supported on your device.##Your device doesn't have "
                        "the Storage Access Framework.");
    LN(3);
    // A negative highscore means none is recorded, so the name carries no number. From 0 up it
    // does: 42 gives "Skorvania Save File (Highscore 42)".
    if (Lt(GlobalSlot(GV_highscore), 0)) {
        LN(4);
        SetString(InstanceSlot(self, IV_str_export_file_name),
                  spanish ? "Skorvania archivo guardado" : "Skorvania Save File");
    } else {
        LN(6);
        ConcatNumber(self, other, &named,
                     spanish ? "Skorvania archivo guardado (Puntuación " : "Skorvania Save File (Highscore ",
                     GlobalSlot(GV_highscore));
        ValueAddAssignCString(&named, ")");
        ValueAssign(InstanceSlot(self, IV_str_export_file_name), &named);
    }
    LN(7);
    if (spanish) {
        LN(8);
        SetBuiltinReal(self, BV_image_index, 1);
    }
}
