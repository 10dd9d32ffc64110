// The round spawner: while it lives, a column every 80 steps (the first after
// 60) with a further object behind it; its life is the playing state.
#include "builtins/instance/instance_commands.h"
#include "builtins/math/random_builtins.h"
#include "game/unit_form.h"

GAME_EVENT(qnl_Object_obj_control_Create_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_control_Create_0);
    LN(3);
    SetBuiltinReal(self, BV_alarm, 60, 0);
    LN(4);
    SetReal(GlobalSlot(GV_viewing_menu), 0);
}

GAME_EVENT(qnl_Object_obj_control_Destroy_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_control_Destroy_0);
    LN(2);
    SetReal(GlobalSlot(GV_viewing_menu), 1);
}

GAME_EVENT(qnl_Object_obj_control_Alarm_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_control_Alarm_0);
    UValue width, x;
    LN(3);
    GetBuiltin(self, BV_room_width, &width);
    InstanceCreateDirect(2, static_cast<float>(Num(&width)), 0.0f);
    LN(4);
    GetBuiltin(self, BV_room_width, &width);
    ValueAddInt(&x, &width, 100);
    const float fx = static_cast<float>(Num(&x));
    InstanceCreateDirect(9, fx, static_cast<float>(RandomDirect(304)));
    LN(5);
    SetBuiltinReal(self, BV_alarm, 80, 0);
}
