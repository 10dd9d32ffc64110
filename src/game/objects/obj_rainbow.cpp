// The sparkle: a rising, fading trail (explode 0) or a turning burst that
// plays its animation once (explode 1).
#include "game/objects/object_units.h"

// Animates one sparkle from creation until it has faded, left the room on the left or, as a burst,
// finished its frames. Create sets up the trail with explode 0; setting explode to 1 afterwards
// makes Step_0 take the burst branch. Step_0 tests for the end first and then changes alpha, scale
// and angle through AddToBuiltin.
GAME_EVENT(qnl_Object_obj_rainbow_Create_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_rainbow_Create_0);
    LN(1);
    SetBuiltinReal(self, BV_speed, -3);
    LN(2);
    SetBuiltinReal(self, BV_image_speed, 0.125);
    LN(3);
    SetReal(InstanceSlot(self, IV_explode), 0);
}

// var += delta on a built-in variable of self, through the value operations.
static void AddToBuiltin(CInstance* self, GameVariable var, RValue* delta) {
    UValue v;
    GetBuiltin(self, var, &v);
    // v is only a copy; the variable changes when it is set again below.
    ValueAddAssign(&v, delta);
    SetBuiltin(self, var, &v);
}

GAME_EVENT(qnl_Object_obj_rainbow_Step_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_rainbow_Step_0);
    UValue x, alpha, index, y, ystart, t0, t1, t2, t3;
    LN(1);
    // Alpha falls by 0.01 a step, so a trail starting at 1 lasts about 96 steps unless it leaves
    // first.
    if (Lt(SelfNum(self, BV_x, x), -3) || Lt(SelfNum(self, BV_image_alpha, alpha), 0.04)) {
        LN(2);
        DestroySelf(self, other);
    }
    LN(3);
    // A burst ends here, after about 34 steps at 0.3 frames a step. A trail gets here after about
    // 80 steps at 0.125 and holds its frame while it fades.
    if (Ge(SelfNum(self, BV_image_index, index), 10)) {
        LN(4);
        if (Truth(InstanceSlot(self, IV_explode))) {
            LN(5);
            DestroySelf(self, other);
        }
        LN(6);
        SetBuiltinReal(self, BV_image_speed, 0);
    }
    LN(7);
    if (Truth(InstanceSlot(self, IV_explode))) {
        LN(8);
        AddToBuiltin(self, BV_image_alpha, KFrac<-1, 100>());
        LN(9);
        AddToBuiltin(self, BV_image_xscale, KFrac<5, 100>());
        LN(10);
        AddToBuiltin(self, BV_image_yscale, KFrac<5, 100>());
        LN(11);
        AddToBuiltin(self, BV_image_angle, K<1>());
        LN(12);
        SetBuiltinReal(self, BV_image_speed, 0.3);
        LN(13);
        SetBuiltinReal(self, BV_speed, -4);
    } else {
        LN(15);
        AddToBuiltin(self, BV_image_alpha, KFrac<-1, 100>());
        LN(16);
        AddToBuiltin(self, BV_image_xscale, KFrac<4, 100>());
        LN(17);
        AddToBuiltin(self, BV_image_yscale, KFrac<4, 100>());
        LN(18);
        GetBuiltin(self, BV_ystart, &ystart);
        GetBuiltin(self, BV_y, &y);
        // The rise speeds up with the height gained: y drops by (ystart - y + 1) * 0.05. At the
        // start that is 0.05, and 19 above the start it is 1. Without the added 1 the sparkle
        // would never leave ystart.
        ValueSub(&t0, &ystart, &y);
        ValueAddInt(&t1, &t0, 1);
        ValueMulReal(&t2, &t1, 0.05);
        ValueSub(&t3, &y, &t2);
        SetBuiltin(self, BV_y, &t3);
        LN(19);
        // A new random angle each step makes the trail flicker, where the burst turns evenly.
        SetBuiltinReal(self, BV_image_angle, RandomDirect(360));
    }
}
