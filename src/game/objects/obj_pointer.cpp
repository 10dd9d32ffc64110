// The menu cursor: keyboard and gamepad move a selection over the buttons of
// the main and language rooms, confirm runs the selected button's action,
// and the selection is kept in the save file and across rooms.
#include "game/objects/object_units.h"

namespace {

// The main room's layout: the button object at a selection index, by whether
// export/import (backup) and quit exist; -1 for none.
int32_t MainRoomButton(int32_t index, bool backup, bool canQuit) {
    // Each table's order is the order in which right and left walk the buttons. Its last index has
    // to agree with max_selection from Create, and the places of OBJ_start with DefaultIndex.
    static const int32_t withBoth[] = {OBJ_music, OBJ_language, OBJ_export, OBJ_import,
                                       OBJ_start, OBJ_quit_game, OBJ_about, OBJ_trophy};
    static const int32_t quitOnly[] = {OBJ_music, OBJ_language, OBJ_start, OBJ_quit_game, OBJ_about, OBJ_trophy};
    static const int32_t neither[] = {OBJ_music, OBJ_language, OBJ_start, OBJ_about, OBJ_trophy};
    // Backup is tested first, so canQuit matters only without it. Index 4 gives OBJ_start with
    // backup, OBJ_about with quit only and OBJ_trophy with neither.
    if (backup) return index >= 0 && index < 8 ? withBoth[index] : -1;
    if (canQuit) return index >= 0 && index < 6 ? quitOnly[index] : -1;
    return index >= 0 && index < 5 ? neither[index] : -1;
}

bool HasBackup(CInstance* self, CInstance* other) {
    UValue r;
    return Truth(SC(&r, qnl_Script_scr_has_backup));
}

bool CanQuit(CInstance* self, CInstance* other) {
    UValue r;
    return Truth(SC(&r, qnl_Script_device_can_quit_game));
}

// The selection truncated to a layout index; one that is not a number
// names no button (saturating it would name index 0).
int32_t SelectionIndex(RValue* selection) {
    const double d = Num(selection);
    // Only NaN differs from itself. The -1 lies outside the three layouts and matches neither 0
    // nor 1 in the language room.
    return d != d ? -1 : NumInt(selection);
}

// Room 0's default selection: the start button.
double DefaultIndex(CInstance* self, CInstance* other) { return HasBackup(self, other) ? 4 : 2; }

bool InRoom(CInstance* self, int32_t n) {
    UValue room;
    GetBuiltin(self, BV_room, &room);
    return EqI(&room, n);
}

}  // namespace

GAME_EVENT(qnl_Object_obj_pointer_Create_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_pointer_Create_0);
    RValue* max = InstanceSlot(self, IV_max_selection);
    LN(1);
    if (InRoom(self, 1)) {
        LN(2);
        // The language room has two choices, index 0 and index 1.
        SetReal(max, 1);
    } else {
        LN(4);
        // Builds the last valid index, not a count. With backup and quit it is 3 + 2 + 1 + 1 = 7,
        // with quit alone 5, with neither 4, each the end of its table.
        SetReal(max, 3);
        LN(5);
        if (HasBackup(self, other)) {
            LN(6);
            ValueAddAssignInt(max, 2);
        }
        LN(7);
        ValueAddAssignInt(max, 1);
        LN(8);
        if (CanQuit(self, other)) {
            LN(9);
            ValueAddAssignInt(max, 1);
        }
    }
    LN(10);
    SetReal(InstanceSlot(self, IV_can_goto_credits), 0);
    LN(11);
    // -1 means that nothing is selected; Step_0 then hides the pointer, and the next move picks
    // the default.
    SetReal(InstanceSlot(self, IV_selection), -1);
}

// Handles at most one of right, left, act and press in a step, in that order of priority, and then
// derives position and visibility from the resulting selection. Visibility is set last, so an
// Other_10 run from here still sees the value left by the previous step.
GAME_EVENT(qnl_Object_obj_pointer_Step_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_pointer_Step_0);
    UValue control, right, left, act, pressed, back, bx, by, moved;
    RValue* selection = InstanceSlot(self, IV_selection);
    RValue* max = InstanceSlot(self, IV_max_selection);
    LN(1);
    // The language room takes input at all times; elsewhere the hud must have control_menu set and
    // the menu must be showing.
    if (InRoom(self, 1) ||
        (TruthInt(ObjectSlot(control, OBJ_hud, IV_control_menu)) && TruthInt(GlobalSlot(GV_viewing_menu)))) {
        LN(2);
        if (Truth(SC(&right, qnl_Script_scr_navigate_right))) {
            LN(3);
            if (EqI(selection, -1)) {
                LN(4);
                // With nothing selected the first move only reveals the default button; stepping
                // starts with the next one.
                SetReal(selection, InRoom(self, 1) ? 0 : DefaultIndex(self, other));
            } else if (UnitCompare(selection, max) < 0) {
                LN(6);
                StepUp(selection);
            } else {
                LN(8);
                // Past the last button the selection wraps to the first: with a maximum of 5,
                // right goes from 5 to 0, and left below goes from 0 to 5.
                SetReal(selection, 0);
            }
            LN(9);
            SC_DROP(qnl_Script_scr_save_menu_pointer, selection);
        } else if (Truth(SC(&left, qnl_Script_scr_navigate_left))) {
            LN(11);
            if (EqI(selection, -1)) {
                LN(12);
                SetReal(selection, InRoom(self, 1) ? 0 : DefaultIndex(self, other));
            } else if (Gt(selection, 0)) {
                LN(14);
                StepDown(selection);
            } else {
                LN(16);
                ValueAssign(selection, max);
            }
            LN(17);
            SC_DROP(qnl_Script_scr_save_menu_pointer, selection);
        } else if (Truth(SC(&act, qnl_Script_scr_navigate_act))) {
            LN(19);
            if (EqI(selection, -1)) {
                LN(20);
                if (InRoom(self, 1)) {
                    LN(21);
                    SetReal(selection, 0);
                    LN(22);
                    SC_DROP(qnl_Script_scr_save_menu_pointer, selection);
                } else {
                    LN(24);
                    // A confirm with nothing selected only selects the default; it takes a second
                    // confirm to run an action.
                    SetReal(selection, DefaultIndex(self, other));
                }
            } else {
                LN(26);
                // User event 0 is this object's own Other_10, which maps the selection to a
                // button.
                EventUserDirect(self, other, 0);
            }
            LN(27);
            // Cleared after the action has read it, so each opening of the about or trophy button
            // needs a newly recorded press.
            SetReal(InstanceSlot(self, IV_can_goto_credits), 0);
        } else if (!Truth(InstanceSlot(self, IV_can_goto_credits)) &&
                   Truth(SC(&pressed, qnl_Script_scr_navigate_act_pressed))) {
            LN(29);
            // Records that the press was seen by this pointer. Other_10 demands the flag for about
            // and trophy, so an act whose press was never recorded here does not open them.
            SetReal(InstanceSlot(self, IV_can_goto_credits), 1);
        }
        LN(30);
        if (CanQuit(self, other) && Truth(SC(&back, qnl_Script_scr_navigate_back))) {
            LN(31);
            SC_DROP(qnl_Script_scr_game_end);
        }
    }
    // Position: under the selected button, in the main room while the menu
    // shows and in the language room.
    LN(32);
    // -1 leaves the pointer where it is.
    int32_t button = -1;
    if (InRoom(self, 0) && TruthInt(GlobalSlot(GV_viewing_menu))) {
        button = MainRoomButton(SelectionIndex(selection), HasBackup(self, other), CanQuit(self, other));
    } else if (InRoom(self, 1)) {
        const int32_t index = SelectionIndex(selection);
        button = index == 0 ? OBJ_start : index == 1 ? OBJ_quit_game : -1;
    }
    // The lookup fills bx as well as testing it, and bx is what gets written to x below. The test
    // of button comes first so that -1 is never looked up.
    if (button >= 0 && RValue_Kind(*ObjectBuiltin(bx, button, BV_x)) != KIND_UNDEFINED) {
        LN(33);
        SetBuiltin(self, BV_x, &bx);
        LN(34);
        // The pointer sits 24 below the button's y: a button at 100 puts it at 124.
        ValueAddInt(&moved, ObjectBuiltin(by, button, BV_y), 24);
        SetBuiltin(self, BV_y, &moved);
    }
    // Visibility.
    LN(35);
    // Other_10 refuses to act while the pointer is hidden, so this condition also decides when a
    // confirm counts.
    const bool hidden = EqI(selection, -1) || !Truth(GlobalSlot(GV_viewing_menu)) ||
                        (InRoom(self, 0) && !Truth(ObjectSlot(control, OBJ_hud, IV_control_menu)));
    SetBuiltinReal(self, BV_visible, hidden ? 0 : 1);
}

// A left press anywhere in the room drops the keyboard selection. The test for -1 avoids saving
// again when there was nothing to drop.
GAME_EVENT(qnl_Object_obj_pointer_Mouse_53) {
    UNIT_EVENT_ENTER(qnl_Object_obj_pointer_Mouse_53);
    RValue* selection = InstanceSlot(self, IV_selection);
    LN(1);
    if (!EqI(selection, -1)) {
        LN(2);
        SetReal(selection, -1);
        LN(3);
        SC_DROP(qnl_Script_scr_save_menu_pointer, K<-1>());
    }
}

GAME_EVENT(qnl_Object_obj_pointer_Other_10) {
    UNIT_EVENT_ENTER(qnl_Object_obj_pointer_Other_10);
    UValue visible;
    RValue* selection = InstanceSlot(self, IV_selection);
    LN(1);
    GetBuiltin(self, BV_visible, &visible);
    if (!Truth(&visible)) return;
    LN(2);
    if (InRoom(self, 0)) {
        // Both answers are taken once, so the layout lookup and the branch for the about button
        // work from the same values.
        const bool backup = HasBackup(self, other);
        const bool canQuit = CanQuit(self, other);
        const int32_t button = MainRoomButton(SelectionIndex(selection), backup, canQuit);
        const bool credits = Truth(InstanceSlot(self, IV_can_goto_credits));
        LN(3);
        if (button == OBJ_about) {
            LN(4);
            if (!backup && !canQuit) {
                if (credits) {
                    LN(5);
                    WITH(OBJ_about) { EventUserDirect(self, other, 0); }
                }
            } else if (credits) {
                LN(7);
                // Sets alarm 0 of the button to 2 instead of running its event at once, so the
                // action comes two steps later. In obj_trophy that alarm runs the button's user
                // event 0.
                SetTargetBuiltin(OBJ_about, BV_alarm, K<2>(), 0);
            }
        } else if (button == OBJ_trophy) {
            LN(9);
            if (credits) {
                LN(10);
                SetTargetBuiltin(OBJ_trophy, BV_alarm, K<2>(), 0);
            }
        } else if (button >= 0) {
            LN(12);
            // The remaining buttons run their own user event 0 directly and need no recorded
            // press.
            WITH(button) { EventUserDirect(self, other, 0); }
        }
    } else {
        LN(14);
        const int32_t index = SelectionIndex(selection);
        if (index == 0) {
            LN(15);
            WITH(OBJ_start) { EventUserDirect(self, other, 0); }
        } else if (index == 1) {
            LN(17);
            WITH(OBJ_quit_game) { EventUserDirect(self, other, 0); }
        }
        LN(18);
        if (Ge(selection, 0)) {
            LN(19);
            // The language room's index means nothing in the main room. The default put here is
            // copied to old_selection by Other_5 at room end and picked up by Other_4 in the next
            // room.
            SetReal(selection, DefaultIndex(self, other));
        }
    }
}

GAME_EVENT(qnl_Object_obj_pointer_Other_5) {
    UNIT_EVENT_ENTER(qnl_Object_obj_pointer_Other_5);
    LN(1);
    // A global carries the selection over the room change, where the next pointer's Other_4 reads
    // it.
    ValueAssign(GlobalSlot(GV_old_selection), InstanceSlot(self, IV_selection));
}

GAME_EVENT(qnl_Object_obj_pointer_Other_4) {
    UNIT_EVENT_ENTER(qnl_Object_obj_pointer_Other_4);
    UValue name, stored;
    LN(1);
    // The language room keeps the -1 that Create set.
    if (InRoom(self, 1)) return;
    RValue* selection = InstanceSlot(self, IV_selection);
    LN(2);
    SC_DROP(qnl_Script_open_savefile, Str(name, "Skorvania_Save"));
    LN(3);
    // The limits passed are -1 and max_selection, so Create must have run first; room start comes
    // after the create events.
    ReadClampedSetting(self, other, &stored, "State", "MenuPointer", -1, K<-1>(), InstanceSlot(self, IV_max_selection));
    ValueAssign(selection, &stored);
    LN(4);
    SC_DROP(qnl_Script_close_savefile, K<0>());
    LN(5);
    // The stored value only decides whether something is selected, while old_selection or the
    // default decides what. Stored 3 with old_selection 5 gives 5; stored 3 with old_selection -1
    // gives the default; stored -1 stays -1.
    if (!EqI(selection, -1)) {
        LN(6);
        if (!EqI(GlobalSlot(GV_old_selection), -1)) {
            LN(7);
            ValueAssign(selection, GlobalSlot(GV_old_selection));
        } else {
            LN(9);
            SetReal(selection, DefaultIndex(self, other));
        }
    }
    LN(10);
    // The carried value is used once; Other_5 writes a new one when the room ends.
    SetReal(GlobalSlot(GV_old_selection), -1);
}
