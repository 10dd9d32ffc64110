// The game's flow between playing and the menu: game over, the stored menu
// position, the platform's backup and quit permissions, and quitting.
#include "builtins/game/room_commands.h"
#include "builtins/instance/instance_commands.h"
#include "builtins/misc/event_builtins.h"
#include "game/unit_form.h"

namespace {

// instance_destroy(object): every instance, each destroy event run.
void DestroyAll(CInstance* self, CInstance* other, RValue* object) {
    // One argument aims the call at the given object. DestroySelf in object_units.h passes none
    // and so destroys self.
    RValue* args[] = {object, nullptr};
    InstanceDestroyDirect(self, other, 1, args);
}

}  // namespace

GAME_SCRIPT(qnl_Script_scr_goto_menu) {
    UNIT_SCRIPT_ENTER(qnl_Script_scr_goto_menu);
    UValue score, name, section, key, t;
    LN(0);
    // Saving and clearing are skipped once the menu is being viewed. Without this test a second
    // call would store the score of 0 left by the first as RecentScore. The return to the start
    // position at the end runs either way.
    if (!Truth(GlobalSlot(GV_viewing_menu))) {
        LN(11);
        SC_DROP(qnl_Script_open_savefile, Str(name, "Skorvania_Save"));
        LN(12);
        GetBuiltin(self, BV_score, &score);
        // Only a strictly higher score counts: with a highscore of 12, a 12 writes nothing and a
        // 13 updates both the file and the global, keeping the two in step.
        if (UnitCompare(&score, GlobalSlot(GV_highscore)) > 0) {
            LN(13);
            SC_DROP(qnl_Script_ini_write_real2, Str(section, "Save"), Str(key, "Score"), &score);
            LN(14);
            ValueAssign(GlobalSlot(GV_highscore), &score);
        }
        LN(16);
        // The score has to be saved and copied to lastscore before it is reset to 0 further down.
        GetBuiltin(self, BV_score, &score);
        SC_DROP(qnl_Script_ini_write_real2, Str(section, "Save"), Str(key, "RecentScore"), &score);
        LN(17);
        SC_DROP(qnl_Script_ini_write_real2, Str(section, "Save"), Str(key, "Plays"), GlobalSlot(GV_game_round));
        LN(18);
        GetBuiltin(self, BV_score, &score);
        ValueAssign(GlobalSlot(GV_lastscore), &score);
        LN(19);
        SC_DROP(qnl_Script_close_savefile, K<1>());
        LN(20);
        // Object 8 is OBJ_hud in GameObjectIndex; its user event 0 runs while the level's objects
        // still exist.
        WITH(8) { EventUserDirect(self, other, 0); }
        LN(22);
        // By GameObjectIndex the calls clear, in order, wall, block, control, candy, snorl, fast
        // snorl, fire ball and rainbow. Objects 12 and 13, activated afterwards, are the start and
        // quit entries.
        DestroyAll(self, other, K<2>());
        LN(23);
        DestroyAll(self, other, K<3>());
        LN(24);
        DestroyAll(self, other, K<1>());
        LN(25);
        DestroyAll(self, other, K<9>());
        LN(26);
        DestroyAll(self, other, K<4>());
        LN(27);
        DestroyAll(self, other, K<5>());
        LN(28);
        DestroyAll(self, other, K<14>());
        LN(29);
        DestroyAll(self, other, K<10>());
        LN(31);
        FN_DROP(FN_instance_activate_object, K<12>());
        LN(32);
        FN_DROP(FN_instance_activate_object, K<13>());
        LN(33);
        SetBuiltinReal(self, BV_score, 0);
        LN(34);
        SetBuiltinReal(self, BV_speed, 0);
        LN(35);
        SetBuiltinReal(self, BV_gravity, 0);
        LN(36);
        SetBuiltinReal(self, BV_visible, 0);
    }
    LN(38);
    GetBuiltin(self, BV_xstart, &t);
    SetBuiltin(self, BV_x, &t);
    LN(39);
    GetBuiltin(self, BV_ystart, &t);
    SetBuiltin(self, BV_y, &t);
    return result;
}

GAME_SCRIPT(qnl_Script_scr_save_menu_pointer) {
    UNIT_SCRIPT_ENTER(qnl_Script_scr_save_menu_pointer);
    UValue mp, room, t, name, section, key;
    LN(1);
    ValueAssign(&mp, args[0]);
    LN(2);
    GetBuiltin(self, BV_room, &room);
    // An argument of -1 is stored as it is, in whatever room. In room 1 any other value is
    // replaced by 4 with a backup or 2 without one, so a call with 0 and no backup stores 2. In
    // other rooms the argument is stored unchanged.
    if (!EqI(args[0], -1) && EqI(&room, 1)) {
        LN(3);
        if (Truth(SC(&t, qnl_Script_scr_has_backup))) {
            LN(4);
            SetReal(&mp, 4);
        } else {
            LN(6);
            SetReal(&mp, 2);
        }
    }
    LN(9);
    SC_DROP(qnl_Script_open_savefile, Str(name, "Skorvania_Save"));
    LN(10);
    SC_DROP(qnl_Script_ini_write_real2, Str(section, "State"), Str(key, "MenuPointer"), &mp);
    LN(11);
    SC_DROP(qnl_Script_close_savefile, K<1>());
    return result;
}

GAME_SCRIPT(qnl_Script_scr_has_backup) {
    UNIT_SCRIPT_ENTER(qnl_Script_scr_has_backup);
    UValue t;
    LN(0);
    // The extension is called only when os_type is 4 (OS_ANDROID); elsewhere the answer is false
    // without touching it.
    return ReturnBool(result, OsTypeIs(self, 4) && Truth(FN(&t, FN_extension_stubfunc_real)));
}

GAME_SCRIPT(qnl_Script_device_can_quit_game) {
    UNIT_SCRIPT_ENTER(qnl_Script_device_can_quit_game);
    LN(0);
    // The three refused values are OS_WIN8NATIVE, OS_UWP and OS_IOS. Every other os_type answers
    // true.
    return ReturnBool(result, !(OsTypeIs(self, 9) || OsTypeIs(self, 18) || OsTypeIs(self, 3)));
}

GAME_SCRIPT(qnl_Script_scr_game_end) {
    UNIT_SCRIPT_ENTER(qnl_Script_scr_game_end);
    LN(2);
    // Does not consult device_can_quit_game, so a caller that cares about the platform has to ask
    // first.
    GameEndDirect();
    return result;
}
