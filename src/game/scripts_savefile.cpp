// The save file "Skorvania_Save": one line holding the Base64 form of an ini
// text. open_savefile makes it the open ini, close_savefile writes it back.
#include "game/unit_form.h"

GAME_SCRIPT(qnl_Script_open_savefile) {
    UNIT_SCRIPT_ENTER(qnl_Script_open_savefile);
    UValue lines, text, t, handle, line, decoded;
    RValue* name = args[0];
    LN(2);
    SetReal(&lines, 0);
    LN(3);
    SetString(&text, "");
    LN(4);
    ValueAssign(GlobalSlot(GV_current_file), name);
    LN(5);
    if (!Truth(FN(&t, FN_file_exists, name))) {
        LN(6);
        FN(InstanceSlot(self, IV_file_encoded2), FN_file_text_open_write, name);
        LN(7);
        FN_DROP(FN_file_text_close, InstanceSlot(self, IV_file_encoded2));
    }
    LN(10);
    FN(&handle, FN_file_text_open_read, name);
    // Only the first line is decoded (Base64 ends at the "#" after it), so
    // only the first line is read: a file of any length opens in bounded time
    // and keeps its save.
    LN(11);
    if (!Truth(FN(&t, FN_file_text_eof, &handle))) {
        LN(13);
        FN(&line, FN_file_text_readln, &handle);
        if ((line.kind & KIND_MASK) == KIND_STRING) ValueAddAssign(&text, &line);
        ValueAddAssignCString(&text, "#");
        LN(14);
        ValueAddAssignInt(&lines, 1);
    }
    LN(20);
    FN_DROP(FN_file_text_close, &handle);
    LN(21);
    FN(&decoded, FN_base64_decode, &text);
    FN_DROP(FN_ini_open_from_string, &decoded);
    return result;
}

GAME_SCRIPT(qnl_Script_close_savefile) {
    UNIT_SCRIPT_ENTER(qnl_Script_close_savefile);
    UValue text, encoded, handle;
    LN(2);
    if (Truth(args[0])) {
        LN(4);
        FN(&text, FN_ini_close);
        LN(5);
        FN(&encoded, FN_base64_encode, &text);
        ValueAssign(&text, &encoded);
        LN(6);
        FN(&handle, FN_file_text_open_write, GlobalSlot(GV_current_file));
        LN(7);
        FN_DROP(FN_file_text_write_string, &handle, &text);
        LN(8);
        FN_DROP(FN_file_text_close, &handle);
        LN(9);
        SetString(GlobalSlot(GV_current_file), "");
    } else {
        LN(14);
        FN_DROP(FN_ini_close);
    }
    return result;
}

GAME_SCRIPT(qnl_Script_ini_write_real2) {
    UNIT_SCRIPT_ENTER(qnl_Script_ini_write_real2);
    UValue text;
    LN(1);
    FN(&text, FN_string, args[2]);
    FN_DROP(FN_ini_write_string, args[0], args[1], &text);
    return result;
}

GAME_SCRIPT(qnl_Script_scr_set_lang) {
    UNIT_SCRIPT_ENTER(qnl_Script_scr_set_lang);
    UValue name, section, key;
    LN(1);
    ValueAssign(GlobalSlot(GV_is_spanish), args[0]);
    LN(2);
    if (OsTypeIs(self, 4)) FN_DROP(FN_extension_stubfunc_real, args[0]);
    LN(3);
    SC_DROP(qnl_Script_open_savefile, Str(name, "Skorvania_Save"));
    LN(4);
    SC_DROP(qnl_Script_ini_write_real2, Str(section, "Save"), Str(key, "Lang"), GlobalSlot(GV_is_spanish));
    LN(5);
    SC_DROP(qnl_Script_close_savefile, K<1>());
    return result;
}
