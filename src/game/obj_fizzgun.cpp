// The player: falls under gravity, flaps on the jetpack input or a left
// press anywhere, fires every 9 steps, leaves a trail, and dies on touching
// the level's objects or leaving the play band.
#include "builtins/instance/instance_commands.h"
#include "builtins/math/random_builtins.h"
#include "builtins/misc/event_builtins.h"
#include "game/unit_form.h"

namespace {

// Every instance of the object gets visible := v.
void ShowAll(CInstance*& self, CInstance*& other, int32_t object, double v) {
    // Inside the loop self is the visited instance, so visible lands on each of them. Step_0 goes
    // on using its own self after the call.
    WITH(object) { SetBuiltinReal(self, BV_visible, v); }
}

double BuiltinNum(CInstance* self, GameVariable var) {
    UValue v;
    GetBuiltin(self, var, &v);
    return Num(&v);
}

// The five deaths by contact.
void Die(UnitFrame& unit_frame_, CInstance* self, CInstance* other) {
    LN(3);
    // User event 1 is Other_11 below, so a contact ends the round exactly as leaving the play band
    // does.
    EventUserDirect(self, other, 1);
}

}  // namespace

GAME_EVENT(qnl_Object_obj_fizzgun_Create_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_fizzgun_Create_0);
    LN(2);
    // The value comes before the alarm index: alarm 0 runs in 10 steps, and from then on it
    // re-arms itself with 9.
    SetBuiltinReal(self, BV_alarm, 10, 0);
}

GAME_EVENT(qnl_Object_obj_fizzgun_Alarm_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_fizzgun_Alarm_0);
    LN(3);
    SetBuiltinReal(self, BV_alarm, 9, 0);
    LN(4);
    // The menu is not tested here, so shots are created behind it too; Step_0 hides object 6 while
    // the menu shows.
    InstanceCreateDirect(6, static_cast<float>(BuiltinNum(self, BV_x)), static_cast<float>(BuiltinNum(self, BV_y)));
}

GAME_EVENT(qnl_Object_obj_fizzgun_Step_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_fizzgun_Step_0);
    UValue t;
    LN(2);
    const double y = BuiltinNum(self, BV_y);
    // Both bounds are exclusive: a y of 304 or 0 is still in play, 305 or -1 is not.
    if (Gt(y, 304) || Lt(y, 0)) {
        LN(4);
        EventUserDirect(self, other, 1);
    }
    LN(6);
    // Read after the death check, so a change the death event makes to viewing_menu already counts
    // in this step.
    if (Truth(GlobalSlot(GV_viewing_menu))) {
        LN(14);
        SetBuiltinReal(self, BV_visible, 0);
        LN(15);
        ShowAll(self, other, 6, 0);
        LN(16);
        ShowAll(self, other, 10, 0);
    } else {
        LN(8);
        // Set again on every step outside the menu; direction 270 points down the screen.
        SetBuiltinReal(self, BV_gravity, 0.6);
        LN(9);
        SetBuiltinReal(self, BV_gravity_direction, 270);
        LN(10);
        SetBuiltinReal(self, BV_visible, 1);
        LN(11);
        ShowAll(self, other, 6, 1);
        LN(12);
        ShowAll(self, other, 10, 1);
    }
    LN(18);
    // The draw lies between 0 and 100, so about 40 steps in 100 leave a trail piece.
    if (Gt(RandomDirect(100), 60)) {
        LN(19);
        InstanceCreateDirect(10, static_cast<float>(BuiltinNum(self, BV_x) - 9),
                             static_cast<float>(BuiltinNum(self, BV_y) + 12));
    }
    LN(25);
    // The menu test comes first, so the input script is not called at all while the menu shows.
    if (!Truth(GlobalSlot(GV_viewing_menu)) && Truth(SC(&t, qnl_Script_scr_input_jetpack))) {
        LN(26);
        EventUserDirect(self, other, 0);
    }
}

GAME_EVENT(qnl_Object_obj_fizzgun_Step_2) {
    UNIT_EVENT_ENTER(qnl_Object_obj_fizzgun_Step_2);
    UValue t;
    LN(3);
    if (!Truth(GlobalSlot(GV_viewing_menu)) && Truth(SC(&t, qnl_Script_scr_input_exit_level))) {
        LN(4);
        // Goes to the menu without user event 1, so leaving this way neither raises game_round nor
        // sets the 30-step alarm of object 8.
        SC_DROP(qnl_Script_scr_goto_menu);
    }
}

// The number in a collision event's name is the object touched: 14 is what the enemy spits, 4 the
// enemy and 3 the block.
GAME_EVENT(qnl_Object_obj_fizzgun_Collision_14) {
    UNIT_EVENT_ENTER(qnl_Object_obj_fizzgun_Collision_14);
    Die(unit_frame_, self, other);
}

GAME_EVENT(qnl_Object_obj_fizzgun_Collision_5) {
    UNIT_EVENT_ENTER(qnl_Object_obj_fizzgun_Collision_5);
    Die(unit_frame_, self, other);
}

GAME_EVENT(qnl_Object_obj_fizzgun_Collision_4) {
    UNIT_EVENT_ENTER(qnl_Object_obj_fizzgun_Collision_4);
    Die(unit_frame_, self, other);
}

GAME_EVENT(qnl_Object_obj_fizzgun_Collision_3) {
    UNIT_EVENT_ENTER(qnl_Object_obj_fizzgun_Collision_3);
    Die(unit_frame_, self, other);
}

GAME_EVENT(qnl_Object_obj_fizzgun_Collision_2) {
    UNIT_EVENT_ENTER(qnl_Object_obj_fizzgun_Collision_2);
    Die(unit_frame_, self, other);
}

GAME_EVENT(qnl_Object_obj_fizzgun_Mouse_53) {
    UNIT_EVENT_ENTER(qnl_Object_obj_fizzgun_Mouse_53);
    LN(2);
    EventUserDirect(self, other, 0);
}

GAME_EVENT(qnl_Object_obj_fizzgun_Other_10) {
    UNIT_EVENT_ENTER(qnl_Object_obj_fizzgun_Other_10);
    LN(3);
    // Mouse_53 raises this event without looking at the menu, so the test is needed here although
    // Step_0 has already made it.
    if (!Truth(GlobalSlot(GV_viewing_menu))) {
        LN(5);
        // Replaces the vertical speed instead of adding to it, so quick flaps do not pile up.
        // Under a gravity of 0.6 the climb ends after 12 steps: -7 + 12 * 0.6 = 0.2.
        SetBuiltinReal(self, BV_vspeed, -7);
    }
}

GAME_EVENT(qnl_Object_obj_fizzgun_Other_11) {
    UNIT_EVENT_ENTER(qnl_Object_obj_fizzgun_Other_11);
    LN(3);
    {
        UValue sum;
        ValueAddInt(&sum, GlobalSlot(GV_game_round), 1);
        ValueAssign(GlobalSlot(GV_game_round), &sum);
    }
    LN(4);
    SetTargetSlot(8, IV_control_menu, K<0>());
    LN(5);
    // Sets alarm 3, not alarm 30: the value 30 comes first and the index last.
    SetTargetBuiltin(8, BV_alarm, K<30>(), 3);
    LN(6);
    SC_DROP(qnl_Script_scr_goto_menu);
}
