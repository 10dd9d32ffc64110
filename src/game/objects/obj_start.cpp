// The start button: starts a round from the menu; in the language room it
// chooses English.
#include "game/objects/menu_button.h"

// Runs one button with two roles: in room 0 it begins a round, elsewhere it sets language 0 and
// goes to room 0. A left press and the pointer's confirm both reach Other_10. Room start puts the
// label in str_start, which Draw_0 reads.
GAME_EVENT(qnl_Object_obj_start_Create_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_start_Create_0);
    LN(1);
    SetBuiltinReal(self, BV_image_speed, 0);
}

GAME_EVENT(qnl_Object_obj_start_Step_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_start_Step_0);
    // 2, 4 and 0 are this button's indexes in the pointer's layouts: without backup, with backup
    // and in the language room.
    MenuButtonHighlight(self, other, unit_frame_, 2, 4, 0);
}

GAME_EVENT(qnl_Object_obj_start_Mouse_4) {
    UNIT_EVENT_ENTER(qnl_Object_obj_start_Mouse_4);
    LN(1);
    EventUserDirect(self, other, 0);
}

GAME_EVENT(qnl_Object_obj_start_Other_10) {
    UNIT_EVENT_ENTER(qnl_Object_obj_start_Other_10);
    UValue room, control, x, y;
    LN(1);
    GetBuiltin(self, BV_room, &room);
    if (EqI(&room, 0)) {
        LN(2);
        if (Truth(ObjectSlot(control, OBJ_hud, IV_control_menu))) {
            LN(3);
            if (Truth(GlobalSlot(GV_viewing_menu))) {
                LN(4);
                // The round's control object takes the button's own position, and is created only
                // while the menu shows.
                CreateAt(OBJ_control, SelfNum(self, BV_x, x), SelfNum(self, BV_y, y));
            }
            LN(5);
            // Deactivated instances stay in the room but get no events until they are activated
            // again. This happens whether or not the menu was showing.
            FN_DROP(FN_instance_deactivate_object, K<12>());
            LN(6);
            FN_DROP(FN_instance_deactivate_object, K<13>());
        }
    } else {
        LN(8);
        SC_DROP(qnl_Script_scr_set_lang, K<0>());
        LN(9);
        FN_DROP(FN_room_goto, K<0>());
    }
}

GAME_EVENT(qnl_Object_obj_start_Other_4) {
    UNIT_EVENT_ENTER(qnl_Object_obj_start_Other_4);
    MenuButtonLabel(self, unit_frame_, IV_str_start, "Start", "Jugar", "English");
}

GAME_EVENT(qnl_Object_obj_start_Draw_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_start_Draw_0);
    MenuButtonDraw(self, other, scratch, unit_frame_, IV_str_start);
}
