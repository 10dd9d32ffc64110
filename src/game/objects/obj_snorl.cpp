// The slow enemy's step and its bounces (its create and alarms live with the
// round's objects).
#include "game/objects/object_units.h"

GAME_EVENT(qnl_Object_obj_snorl_Step_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_snorl_Step_0);
    UValue x, y, vspeed, t0;
    LN(1);
    if (Lt(SelfNum(self, BV_x, x), -32) || Lt(InstanceSlot(self, IV_hp), 1)) {
        LN(2);
        DestroySelf(self, other);
        LN(3);
        if (Lt(InstanceSlot(self, IV_hp), 1)) {
            LN(4);
            IncBuiltin(self, BV_score);
            LN(5);
            const int32_t burst = CreateAt(OBJ_rainbow, SelfNum(self, BV_x, x) + 24, SelfNum(self, BV_y, y) + 18);
            LN(6);
            SetTargetSlot(burst, IV_explode, K<1.0>());
            LN(7);
            SC_DROP(qnl_Script_scr_play_snorl_sound);
            SAVE_ONE_KEY(8, "Trophies", "snorl", K<1.0>());
        }
    }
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
