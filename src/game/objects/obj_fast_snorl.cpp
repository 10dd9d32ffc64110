// The fast enemy: two hits, faster fire balls, no bounce; overlapping fast
// enemies part by moving the one with the greater id.
#include "game/objects/object_units.h"

// Gives the enemy its hit points, its leftward speed and a first shot after a random wait. From
// then on two alarms take turns: Alarm_0 fires, shows sprite 7 and sets both the next shot and
// Alarm_1, which goes back to sprite 6 after 15 steps. Leaving the room and dying are left to
// EnemyLeaveOrDie in each step.
GAME_EVENT(qnl_Object_obj_fast_snorl_Create_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_fast_snorl_Create_0);
    LN(1);
    SetReal(InstanceSlot(self, IV_hp), 2);
    LN(2);
    SetBuiltinReal(self, BV_speed, -8);
    LN(3);
    SetBuiltinReal(self, BV_alarm, RandomDirect(60), 0);
    LN(4);
    SetReal(InstanceSlot(self, IV_image_num), 0);
}

GAME_EVENT(qnl_Object_obj_fast_snorl_Alarm_1) {
    UNIT_EVENT_ENTER(qnl_Object_obj_fast_snorl_Alarm_1);
    UValue number, t0;
    LN(1);
    GetBuiltin(self, BV_image_number, &number);
    ValueSubInt(&t0, &number, 1);
    ValueAssign(InstanceSlot(self, IV_image_num), &t0);
    LN(2);
    SetBuiltinReal(self, BV_sprite_index, 6);
    LN(3);
    SetBuiltin(self, BV_image_index, InstanceSlot(self, IV_image_num));
}

GAME_EVENT(qnl_Object_obj_fast_snorl_Alarm_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_fast_snorl_Alarm_0);
    UValue x, y, number, t0, name;
    LN(1);
    // The added 30 steps keep the next shot clear of the 15-step sprite change below.
    SetBuiltinReal(self, BV_alarm, RandomDirect(60) + 30, 0);
    LN(2);
    const int32_t ball = CreateAt(OBJ_fire_ball, SelfNum(self, BV_x, x) + 2, SelfNum(self, BV_y, y) + 24);
    LN(3);
    // Replaces the -6 that the ball's own create event has just set, so this must follow CreateAt.
    SetTargetBuiltin(ball, BV_speed, K<-10>());
    LN(4);
    // Read before the sprite changes, because image_number counts the frames of the current
    // sprite: with 4 frames image_num is 3, and the new sprite starts from there.
    GetBuiltin(self, BV_image_number, &number);
    ValueSubInt(&t0, &number, 1);
    ValueAssign(InstanceSlot(self, IV_image_num), &t0);
    LN(5);
    SetBuiltinReal(self, BV_sprite_index, 7);
    LN(6);
    SetBuiltin(self, BV_image_index, InstanceSlot(self, IV_image_num));
    LN(7);
    SetBuiltinReal(self, BV_alarm, 15, 1);
    LN(8);
    if (EqI(GlobalSlot(GV_audio), 1)) {
        LN(9);
        SC_DROP(qnl_Script_audio_play_sound_2, K<5>(), K<1>(), K<0>(), Str(name, "snd_snort"));
    }
}

GAME_EVENT(qnl_Object_obj_fast_snorl_Step_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_fast_snorl_Step_0);
    EnemyLeaveOrDie(self, other, scratch, unit_frame_, false);
}

GAME_EVENT(qnl_Object_obj_fast_snorl_Collision_5) {
    UNIT_EVENT_ENTER(qnl_Object_obj_fast_snorl_Collision_5);
    UValue own, others, y, t0;
    LN(1);
    GetBuiltin(self, BV_id, &own);
    GetBuiltin(other, BV_id, &others);
    // Both enemies get this event, so moving just one of them keeps the pair from shifting
    // together and staying overlapped. At y = 40 it moves up to 8; at y = 32 it moves down to 64.
    if (UnitCompare(&own, &others) > 0) {
        LN(2);
        if (Gt(SelfNum(self, BV_y, y), 32)) {
            LN(3);
            ValueSubInt(&t0, &y, 32);
            SetBuiltin(self, BV_y, &t0);
        } else {
            LN(5);
            ValueAddInt(&t0, &y, 32);
            SetBuiltin(self, BV_y, &t0);
        }
    }
}
