// The enemy's create event and its spitting: alarm 0 spits a fire ball,
// shows the spitting sprite and snorts; alarm 1 shows the normal sprite.
#include "builtins/instance/instance_commands.h"
#include "builtins/math/random_builtins.h"
#include "game/unit_form.h"

namespace {

// image_num := image_number - 1; sprite_index := sprite; image_index := image_num.
void SwitchSprite(UnitFrame& unit_frame_, CInstance* self, int32_t line, double sprite) {
    UValue count, last;
    LN(line);
    // Must be read before sprite_index changes, since image_number belongs to the sprite being
    // shown. An outgoing sprite of 4 frames gives image_num 3.
    GetBuiltin(self, BV_image_number, &count);
    ValueSubInt(&last, &count, 1);
    ValueAssign(InstanceSlot(self, IV_image_num), &last);
    LN(line + 1);
    SetBuiltinReal(self, BV_sprite_index, sprite);
    LN(line + 2);
    SetBuiltin(self, BV_image_index, InstanceSlot(self, IV_image_num));
}

}  // namespace

GAME_EVENT(qnl_Object_obj_snorl_Create_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_snorl_Create_0);
    LN(2);
    SetReal(InstanceSlot(self, IV_hp), 3);
    LN(3);
    // A column sets vspeed to 2 only after this event has run, so its enemies move left and down
    // together.
    SetBuiltinReal(self, BV_speed, -4);
    LN(4);
    // The first spit comes at a random moment within 60 steps, so enemies of one column do not
    // spit in unison.
    SetBuiltinReal(self, BV_alarm, RandomDirect(60), 0);
    LN(5);
    SetReal(InstanceSlot(self, IV_image_num), 0);
}

GAME_EVENT(qnl_Object_obj_snorl_Alarm_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_snorl_Alarm_0);
    UValue x, y, name;
    LN(3);
    // Gives 15 to 65 steps, so the next spit is never due sooner than the 15 steps alarm 1 waits
    // before restoring the sprite.
    SetBuiltinReal(self, BV_alarm, RandomDirect(50) + 15, 0);
    LN(4);
    GetBuiltin(self, BV_x, &x);
    GetBuiltin(self, BV_y, &y);
    InstanceCreateDirect(14, static_cast<float>(Num(&x) + 2), static_cast<float>(Num(&y) + 24));
    SwitchSprite(unit_frame_, self, 5, 7);
    LN(8);
    SetBuiltinReal(self, BV_alarm, 15, 1);
    LN(9);
    if (EqI(GlobalSlot(GV_audio), 1)) {
        SC_DROP(qnl_Script_audio_play_sound_2, K<5>(), K<1>(), K<0>(), Str(name, "snd_snort"));
    }
}

GAME_EVENT(qnl_Object_obj_snorl_Alarm_1) {
    UNIT_EVENT_ENTER(qnl_Object_obj_snorl_Alarm_1);
    SwitchSprite(unit_frame_, self, 3, 6);
}
