// The orb: drifts left bouncing between the top and the bottom; touching it
// records the orb trophy and gives two points.
#include "game/objects/object_units.h"

// Starts the orb at a vertical speed of -5 or 5 and a steady -3 across. The step event removes it
// past the left edge and turns it at the limits, and the collision event pays out and then removes
// it.
GAME_EVENT(qnl_Object_obj_candy_Create_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_candy_Create_0);
    UValue picked;
    LN(1);
    RValue* choices[] = {K<-5>(), K<5>()};
    ChooseDirect(&picked, 2, choices);
    SetBuiltin(self, BV_vspeed, &picked);
    LN(2);
    SetBuiltinReal(self, BV_hspeed, -3);
}

GAME_EVENT(qnl_Object_obj_candy_Step_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_candy_Step_0);
    UValue x, y, vspeed, t0;
    LN(1);
    if (Lt(SelfNum(self, BV_x, x), 0)) {
        LN(2);
        DestroySelf(self, other);
    }
    LN(3);
    if (Le(SelfNum(self, BV_y, y), 0) || Gt(&y, 304)) {
        LN(4);
        GetBuiltin(self, BV_vspeed, &vspeed);
        // Only the sign changes: at y = 307 a speed of 5 becomes -5, and the next move to 302 is
        // back inside.
        ValueMulInt(&t0, &vspeed, -1);
        SetBuiltin(self, BV_vspeed, &t0);
    }
}

GAME_EVENT(qnl_Object_obj_candy_Collision_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_candy_Collision_0);
    UValue score, t0;
    SAVE_ONE_KEY(1, "Trophies", "orb", K<1>());
    LN(4);
    GetBuiltin(self, BV_score, &score);
    ValueAddInt(&t0, &score, 2);
    SetBuiltin(self, BV_score, &t0);
    LN(5);
    DestroySelf(self, other);
}
