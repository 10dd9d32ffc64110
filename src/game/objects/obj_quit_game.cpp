// The quit button: ends the game from the menu; in the language room it
// chooses Spanish. Where the game cannot quit it leaves the main room and
// the start button takes its place.
#include "game/objects/menu_button.h"

// Runs one button with two roles, told apart by the room: in room 0 it ends the game, elsewhere it
// sets language 1 and goes to room 0. A left press and the pointer's confirm both reach Other_10.
// Create removes the button from room 0 when the device cannot quit, after moving the start button
// 80 to the right, so OBJ_start must already exist then. Room start puts the label in str_quit,
// which Draw_0 reads.
GAME_EVENT(qnl_Object_obj_quit_game_Create_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_quit_game_Create_0);
    UValue canQuit, room, x, moved;
    LN(1);
    SetBuiltinReal(self, BV_image_speed, 0);
    LN(2);
    GetBuiltin(self, BV_room, &room);
    if (!Truth(SC(&canQuit, qnl_Script_device_can_quit_game)) && EqI(&room, 0)) {
        LN(3);
        ValueAddInt(&moved, ObjectBuiltin(x, OBJ_start, BV_x), 80);
        SetTargetBuiltin(OBJ_start, BV_x, &moved);
        LN(4);
        DestroySelf(self, other);
    }
}

GAME_EVENT(qnl_Object_obj_quit_game_Step_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_quit_game_Step_0);
    // 3, 5 and 1 are this button's indexes in the pointer's layouts: without backup, with backup
    // and in the language room.
    MenuButtonHighlight(self, other, unit_frame_, 3, 5, 1);
}

GAME_EVENT(qnl_Object_obj_quit_game_Mouse_4) {
    UNIT_EVENT_ENTER(qnl_Object_obj_quit_game_Mouse_4);
    LN(1);
    EventUserDirect(self, other, 0);
}

GAME_EVENT(qnl_Object_obj_quit_game_Other_10) {
    UNIT_EVENT_ENTER(qnl_Object_obj_quit_game_Other_10);
    UValue room, control;
    LN(1);
    GetBuiltin(self, BV_room, &room);
    if (EqI(&room, 0)) {
        LN(2);
        if (Truth(ObjectSlot(control, OBJ_hud, IV_control_menu))) {
            LN(3);
            SC_DROP(qnl_Script_scr_game_end);
        }
    } else {
        LN(5);
        // The language is set before the room changes, as labels are chosen at room start.
        SC_DROP(qnl_Script_scr_set_lang, K<1>());
        LN(6);
        FN_DROP(FN_room_goto, K<0>());
    }
}

GAME_EVENT(qnl_Object_obj_quit_game_Other_4) {
    UNIT_EVENT_ENTER(qnl_Object_obj_quit_game_Other_4);
    MenuButtonLabel(self, unit_frame_, IV_str_quit, "Quit", "Salir", "Español");
}

GAME_EVENT(qnl_Object_obj_quit_game_Draw_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_quit_game_Draw_0);
    MenuButtonDraw(self, other, scratch, unit_frame_, IV_str_quit);
}
