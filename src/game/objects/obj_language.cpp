// The language button: stores the other language, keeps the background
// offsets and restarts the room, whose objects then speak the new language.
#include "game/objects/menu_button.h"

// Switches between the two languages by way of a room restart. A click leads to user event 0
// (Other_10), which stores the language and saves the two background positions in globals;
// Other_4, the room-start event, then puts the positions back and picks the matching button frame.
GAME_EVENT(qnl_Object_obj_language_Step_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_language_Step_0);
    MenuButtonFollowMenu(self, unit_frame_);
}

GAME_EVENT(qnl_Object_obj_language_Mouse_7) {
    UNIT_EVENT_ENTER(qnl_Object_obj_language_Mouse_7);
    LN(1);
    EventUserDirect(self, other, 0);
}

GAME_EVENT(qnl_Object_obj_language_Other_10) {
    UNIT_EVENT_ENTER(qnl_Object_obj_language_Other_10);
    UValue visible, offset;
    LN(1);
    GetBuiltin(self, BV_visible, &visible);
    if (!Truth(&visible)) return;
    LN(2);
    if (Truth(GlobalSlot(GV_is_spanish))) {
        LN(3);
        SC_DROP(qnl_Script_scr_set_lang, K<0>());
    } else {
        LN(5);
        SC_DROP(qnl_Script_scr_set_lang, K<1>());
    }
    LN(6);
    GetBuiltin(self, BV_background_x, &offset, 0);
    // Saved before the restart, which would otherwise make the scrolling background jump back to
    // its starting position.
    ValueAssign(GlobalSlot(GV_bg_x_1), &offset);
    LN(7);
    GetBuiltin(self, BV_background_x, &offset, 1);
    ValueAssign(GlobalSlot(GV_bg_x_2), &offset);
    LN(8);
    FN_DROP(FN_room_restart);
}

GAME_EVENT(qnl_Object_obj_language_Other_4) {
    UNIT_EVENT_ENTER(qnl_Object_obj_language_Other_4);
    LN(1);
    // Stops the animation, so the frame keeps showing the language.
    SetBuiltinReal(self, BV_image_speed, 0);
    LN(2);
    if (Truth(GlobalSlot(GV_is_spanish))) {
        LN(3);
        SetBuiltinReal(self, BV_image_index, 1);
    }
    LN(4);
    SetBuiltin(self, BV_background_x, GlobalSlot(GV_bg_x_1), 0);
    LN(5);
    SetBuiltin(self, BV_background_x, GlobalSlot(GV_bg_x_2), 1);
}
