// The button to the trophy room: shown with the menu, acts on a left release or when
// the pointer arms its alarm.
#include "game/objects/menu_button.h"

GAME_EVENT(qnl_Object_obj_trophy_Create_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_trophy_Create_0);
}

GAME_EVENT(qnl_Object_obj_trophy_Alarm_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_trophy_Alarm_0);
    LN(1);
    EventUserDirect(self, other, 0);
}

GAME_EVENT(qnl_Object_obj_trophy_Step_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_trophy_Step_0);
    MenuButtonFollowMenu(self, unit_frame_);
}

GAME_EVENT(qnl_Object_obj_trophy_Mouse_7) {
    UNIT_EVENT_ENTER(qnl_Object_obj_trophy_Mouse_7);
    LN(1);
    EventUserDirect(self, other, 0);
}

GAME_EVENT(qnl_Object_obj_trophy_Other_10) {
    UNIT_EVENT_ENTER(qnl_Object_obj_trophy_Other_10);
    UValue visible;
    LN(1);
    GetBuiltin(self, BV_visible, &visible);
    if (Truth(&visible)) {
        LN(2);
        FN_DROP(FN_room_goto, K<2>());
    }
}
