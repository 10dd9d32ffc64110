// The player's shot: flies right, lowers the hit points of what it hits and
// leaves an impact there.
#include "game/objects/object_units.h"

// Sets a shot moving at 10 pixels a step and settles what it meets. All four collision events end
// the shot and leave an impact; three of them also go through HitOther, while Collision_2 leaves
// the other's hit points alone. Collision_5 also raises the score, and Collision_3 gives the
// struck object another sprite. Other_0, the outside-room event, ends the shot with no impact.
GAME_EVENT(qnl_Object_obj_blast_Create_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_blast_Create_0);
    LN(1);
    SetBuiltinReal(self, BV_speed, 10);
}

// other.hp -= 1
static void HitOther(CInstance* other) {
    // No floor is applied, so hp can reach 0 or less; nothing here reacts to that.
    RValue* hp = InstanceSlot(other, IV_hp);
    UValue t0;
    ValueSubInt(&t0, hp, 1);
    ValueAssign(hp, &t0);
}

// An obj_blasted at the shot's own position.
static void Impact(CInstance* self) {
    UValue x, y;
    CreateAt(OBJ_blasted, SelfNum(self, BV_x, x), SelfNum(self, BV_y, y));
}

GAME_EVENT(qnl_Object_obj_blast_Collision_5) {
    UNIT_EVENT_ENTER(qnl_Object_obj_blast_Collision_5);
    LN(1);
    DestroySelf(self, other);
    LN(2);
    HitOther(other);
    LN(3);
    Impact(self);
    LN(4);
    IncBuiltin(self, BV_score);
}

GAME_EVENT(qnl_Object_obj_blast_Collision_4) {
    UNIT_EVENT_ENTER(qnl_Object_obj_blast_Collision_4);
    LN(1);
    DestroySelf(self, other);
    LN(2);
    HitOther(other);
    LN(3);
    Impact(self);
}

GAME_EVENT(qnl_Object_obj_blast_Collision_3) {
    UNIT_EVENT_ENTER(qnl_Object_obj_blast_Collision_3);
    LN(1);
    DestroySelf(self, other);
    LN(2);
    HitOther(other);
    LN(3);
    SetBuiltin(other, BV_sprite_index, K<5>());
    LN(4);
    Impact(self);
}

GAME_EVENT(qnl_Object_obj_blast_Collision_2) {
    UNIT_EVENT_ENTER(qnl_Object_obj_blast_Collision_2);
    LN(1);
    DestroySelf(self, other);
    LN(2);
    Impact(self);
}

GAME_EVENT(qnl_Object_obj_blast_Other_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_blast_Other_0);
    LN(1);
    DestroySelf(self, other);
}
