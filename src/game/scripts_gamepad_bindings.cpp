// Per-device gamepad bindings: for every slot from gamepad_devices down to 0
// the code that stands for each logical control.
#include "game/input_keys.h"

using namespace game_input;

namespace {

// Engine gamepad constants.
constexpr double kFace1 = 32769, kFace2 = 32770, kFace3 = 32771, kFace4 = 32772;
constexpr double kShoulderL = 32773, kShoulderR = 32774, kShoulderLB = 32775, kShoulderRB = 32776;
constexpr double kSelect = 32777, kStart = 32778;
// The numbering jumps over 32779 and 32780, the engine's stick clicks, which no control here uses.
constexpr double kPadU = 32781, kPadD = 32782, kPadL = 32783, kPadR = 32784;
constexpr double kAxisLH = 32785, kAxisLV = 32786, kAxisRH = 32787, kAxisRV = 32788;

}  // namespace

GAME_SCRIPT(qnl_Script_scr_remap_gamepads) {
    UNIT_SCRIPT_ENTER(qnl_Script_scr_remap_gamepads);
    UValue i, t;
    // One row per control: the number passed to LN, the global array to write into, and the code
    // stored there at the device's slot.
    struct Default {
        int32_t line;
        GameSlot binding;
        double code;
    };
    // The right stick's axes are left out on purpose of the table's reach: they are written
    // further down, only where gamepads are supported.
    static const Default kDefaults[] = {
        {9, GV_gp_face1_2, kFace1},          {10, GV_gp_face2_2, kFace2},
        {11, GV_gp_face3_2, kFace3},         {12, GV_gp_face4_2, kFace4},
        {13, GV_gp_padd_2, kPadD},           {14, GV_gp_padu_2, kPadU},
        {15, GV_gp_padl_2, kPadL},           {16, GV_gp_padr_2, kPadR},
        {17, GV_gp_shoulderl_2, kShoulderL}, {18, GV_gp_shoulderlb_2, kShoulderLB},
        {19, GV_gp_shoulderr_2, kShoulderR}, {20, GV_gp_shoulderrb_2, kShoulderRB},
        {21, GV_gp_start_2, kStart},         {22, GV_gp_select_2, kSelect},
        {23, GV_gp_axislh_2, kAxisLH},       {24, GV_gp_axislv_2, kAxisLV},
    };
    LN(7);
    // Starts at gamepad_devices itself, not one below it. With 2 devices slots 2, 1 and 0 are
    // filled, and with 0 devices slot 0 still gets its defaults.
    for (ValueAssign(&i, GlobalSlot(GV_gamepad_devices)); Ge(&i, 0); StepDown(&i)) {
        const double slot = Num(&i);
        for (const Default& d : kDefaults) {
            LN(d.line);
            ElementWriteReal(GlobalSlot(d.binding), slot, d.code);
        }
        LN(25);
        if (Truth(SC(&t, qnl_Script_gamepad_is_supported_2))) {
            LN(110);
            if (!Truth(SC(&t, qnl_Script_gamepad_is_connected_2, &i))) {
                LN(111);
                // This script only clears gp_ready for an absent device; it does not set it for a
                // connected one.
                ElementWriteReal(InstanceSlot(self, IV_gp_ready), slot, 0);
            }
            LN(116);
            ElementWriteReal(GlobalSlot(GV_gp_axisrh_2), slot, kAxisRH);
            LN(117);
            ElementWriteReal(GlobalSlot(GV_gp_axisrv_2), slot, kAxisRV);
            LN(120);
            // Replaces the kSelect that the table loop wrote for this slot, so it must stay after
            // that loop.
            ElementWriteReal(GlobalSlot(GV_gp_select_2), slot, 16);
        }
        LN(7);
    }
    LN(261);
    if (OsTypeIs(self, 1)) {
        LN(262);
        UValue count;
        // On OS_MACOSX the stored count is one above gamepad_devices, which equals the number of
        // slots the loop covered: 2 devices give 3, for slots 0 to 2.
        ValueAddInt(&count, GlobalSlot(GV_gamepad_devices), 1);
        ValueAssign(InstanceSlot(self, IV_old_gamepad_count), &count);
    }
    return result;
}
