/*
 * Holds the behaviour that menu buttons share: highlighting, drawing, visibility and the choice of
 * caption. The caption travels through an instance slot, which MenuButtonLabel fills and
 * MenuButtonDraw reads, so both need the same labelSlot. The rest depends on the room, the
 * pointer's selection and the menu flags, all read anew at each call.
 */
#include "game/objects/menu_button.h"

#include "sprite/drawing_builtins.h"

void MenuButtonHighlight(CInstance* self, CInstance* other, UnitFrame& unit_frame_, int32_t noBackup,
                         int32_t withBackup, int32_t inLanguageRoom) {
    UValue visible, selection, room, backup;
    LN(1);
    bool selected = false;
    if (TruthInt(ObjectBuiltin(visible, OBJ_pointer, BV_visible))) {
        ObjectSlot(selection, OBJ_pointer, IV_selection);
        GetBuiltin(self, BV_room, &room);
        // A button's place in the menu depends on whether a backup exists. With noBackup 2 and
        // withBackup 3, selection 3 highlights it only when there is one; inLanguageRoom counts in
        // room 1 alone.
        selected = (EqI(&selection, noBackup) && !Truth(SC(&backup, qnl_Script_scr_has_backup))) ||
                   (EqI(&selection, withBackup) && Truth(SC(&backup, qnl_Script_scr_has_backup))) ||
                   (EqI(&room, 1) && EqI(&selection, inLanguageRoom));
    }
    if (selected) {
        LN(2);
        // Advances one frame about every six steps (6 * 0.1667 is about 1).
        SetBuiltinReal(self, BV_image_speed, 0.1667);
    } else {
        LN(4);
        SetBuiltinReal(self, BV_image_speed, 0);
        LN(5);
        // Stopping the animation alone would freeze the button on whatever frame the highlight had
        // reached.
        SetBuiltinReal(self, BV_image_index, 1);
    }
}

void MenuButtonDraw(CInstance* self, CInstance* other, RValue* scratch, UnitFrame& unit_frame_, int32_t labelSlot) {
    UValue room, control, x, y, top;
    LN(1);
    GetBuiltin(self, BV_room, &room);
    if (EqI(&room, 1) || TruthInt(ObjectSlot(control, OBJ_hud, IV_control_menu))) {
        LN(2);
        DrawSelfDirect(self);
        LN(3);
        SetValignDirect(1);
        LN(4);
        SetHalignDirect(1);
        LN(5);
        SetFontDirect(2);
        LN(6);
        GetBuiltin(self, BV_x, &x);
        GetBuiltin(self, BV_y, &y);
        ValueSubInt(&top, &y, 1);
        FN_DROP(FN_draw_text, &x, &top, InstanceSlot(self, labelSlot));
        LN(7);
        // Alignment is drawing state that outlasts this call, so it goes back to 0 for later text.
        // The font stays at 2.
        SetValignDirect(0);
        LN(8);
        SetHalignDirect(0);
    }
}

void MenuButtonFollowMenu(CInstance* self, UnitFrame& unit_frame_) {
    UValue control;
    LN(1);
    // Both flags must hold; with viewing_menu off, the hud is not consulted.
    const bool shown = TruthInt(GlobalSlot(GV_viewing_menu)) && TruthInt(ObjectSlot(control, OBJ_hud, IV_control_menu));
    SetBuiltinReal(self, BV_visible, shown ? 1 : 0);
}

void MenuButtonLabel(CInstance* self, UnitFrame& unit_frame_, int32_t labelSlot, const char* english,
                     const char* spanish, const char* elsewhere) {
    UValue room;
    LN(1);
    GetBuiltin(self, BV_room, &room);
    // The language matters only in room 0; other rooms get one fixed text.
    if (EqI(&room, 0)) {
        LN(2);
        SetString(InstanceSlot(self, labelSlot), Truth(GlobalSlot(GV_is_spanish)) ? spanish : english);
    } else {
        LN(4);
        SetString(InstanceSlot(self, labelSlot), elsewhere);
    }
}
