// The slow enemy's step and its bounces (its create and alarms live with the
// round's objects).
#include "game/objects/object_units.h"

GAME_EVENT(qnl_Object_obj_snorl_Step_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_snorl_Step_0);
    UValue y, vspeed, t0;
    EnemyLeaveOrDie(self, other, scratch, unit_frame_, true);
    LN(11);
    if (Lt(SelfNum(self, BV_y, y), 0) || Gt(SelfNum(self, BV_y, y), 288)) {
        LN(12);
        GetBuiltin(self, BV_vspeed, &vspeed);
        ValueMulInt(&t0, &vspeed, -1);
        SetBuiltin(self, BV_vspeed, &t0);
    }
}

// Another slow enemy or a block: back to the previous y, vertical motion
// reversed.
static void BounceBack(CInstance* self, UnitFrame& unit_frame_) {
    UValue yprevious, vspeed, t0;
    LN(1);
    GetBuiltin(self, BV_yprevious, &yprevious);
    SetBuiltin(self, BV_y, &yprevious);
    LN(2);
    GetBuiltin(self, BV_vspeed, &vspeed);
    ValueMulInt(&t0, &vspeed, -1);
    SetBuiltin(self, BV_vspeed, &t0);
}

GAME_EVENT(qnl_Object_obj_snorl_Collision_4) {
    UNIT_EVENT_ENTER(qnl_Object_obj_snorl_Collision_4);
    BounceBack(self, unit_frame_);
}

GAME_EVENT(qnl_Object_obj_snorl_Collision_3) {
    UNIT_EVENT_ENTER(qnl_Object_obj_snorl_Collision_3);
    BounceBack(self, unit_frame_);
}
