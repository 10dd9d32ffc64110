// A block of a column: drifts left, and goes when it has left the room or
// its hits ran out (then with a point, a burst and its sound).
#include "builtins/instance/instance_commands.h"
#include "builtins/math/random_builtins.h"
#include "game/unit_form.h"

GAME_EVENT(qnl_Object_obj_block_Create_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_block_Create_0);
    LN(2);
    SetReal(InstanceSlot(self, IV_hp), 2);
    LN(3);
    SetBuiltinReal(self, BV_speed, -4);
    LN(4);
    SetBuiltinReal(self, BV_image_speed, 0);
    LN(5);
    UValue frame;
    RValue* choices[] = {K<0>(), K<1>(), K<2>(), K<3>(), nullptr};
    ChooseDirect(&frame, 4, choices);
    SetBuiltin(self, BV_image_index, &frame);
}

GAME_EVENT(qnl_Object_obj_block_Step_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_block_Step_0);
    UValue x, y, name;
    LN(2);
    GetBuiltin(self, BV_x, &x);
    if (Lt(&x, -32) || Lt(InstanceSlot(self, IV_hp), 1)) {
        LN(4);
        InstanceDestroyDirect(self, other, 0, nullptr);
        LN(5);
        if (Lt(InstanceSlot(self, IV_hp), 1)) {
            LN(6);
            IncBuiltin(self, BV_score);
            LN(8);
            GetBuiltin(self, BV_x, &x);
            GetBuiltin(self, BV_y, &y);
            const int32_t id = InstanceCreateDirect(10, static_cast<float>(Num(&x) + 16), static_cast<float>(Num(&y) + 16));
            SetTargetSlot(id, IV_explode, K<1>());
            LN(9);
            if (EqI(GlobalSlot(GV_audio), 1)) {
                SC_DROP(qnl_Script_audio_play_sound_2, K<1>(), K<1>(), K<0>(), Str(name, "snd_block"));
            }
        }
    }
}
