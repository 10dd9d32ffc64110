// The enemies' shot: flies left, gone when its animation ends.
#include "game/objects/object_units.h"

GAME_EVENT(qnl_Object_obj_fire_ball_Create_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_fire_ball_Create_0);
    LN(1);
    SetBuiltinReal(self, BV_speed, -6);
}

GAME_EVENT(qnl_Object_obj_fire_ball_Other_7) {
    UNIT_EVENT_ENTER(qnl_Object_obj_fire_ball_Other_7);
    LN(1);
    DestroySelf(self, other);
}
