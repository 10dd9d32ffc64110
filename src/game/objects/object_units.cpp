/*
 * Holds the small helpers that object events share: text building, bounded settings, text drawing
 * and the enemies' exit step. The value helpers work in local UValues and return a result pointer,
 * so a call can stand as an argument of another, while the enemy step acts on the instance itself.
 */
#include "game/objects/object_units.h"

RValue* ConcatNumber(CInstance* self, CInstance* other, RValue* out, const char* prefix, RValue* value) {
    UValue head, text;
    FN(&text, FN_string, value);
    SetString(&head, prefix);
    return ValueAdd(out, &head, &text);
}

RValue* ReadClampedSetting(CInstance* self, CInstance* other, RValue* out, const char* section, const char* key,
                           double def, RValue* low, RValue* high) {
    UValue read, clamped;
    SetReal(&read, IniReadRealDirect(section, key, def));
    FN(&clamped, FN_clamp, &read, low, high);
    return FN(out, FN_round, &clamped);
}

void DrawTextAt(CInstance* self, CInstance* other, RValue* scratch, double x, double y, RValue* text) {
    UValue vx, vy;
    SetReal(&vx, x);
    SetReal(&vy, y);
    FN_DROP(FN_draw_text, &vx, &vy, text);
}

void EnemyLeaveOrDie(CInstance* self, CInstance* other, RValue* scratch, UnitFrame& unit_frame_, bool scores) {
    UValue x, y;
    LN(1);
    if (Lt(SelfNum(self, BV_x, x), -32) || Lt(InstanceSlot(self, IV_hp), 1)) {
        LN(2);
        DestroySelf(self, other);
        LN(3);
        // An enemy that only went past x = -32 with hp of 1 or more stops here, with no burst,
        // point or trophy.
        if (Lt(InstanceSlot(self, IV_hp), 1)) {
            if (scores) {
                LN(4);
                IncBuiltin(self, BV_score);
            }
            LN(5);
            // An enemy at (100, 50) puts the burst at (124, 68).
            const int32_t burst = CreateAt(OBJ_rainbow, SelfNum(self, BV_x, x) + 24, SelfNum(self, BV_y, y) + 18);
            LN(6);
            SetTargetSlot(burst, IV_explode, K<1>());
            LN(7);
            SC_DROP(qnl_Script_scr_play_snorl_sound);
            SAVE_ONE_KEY(8, "Trophies", "snorl", K<1>());
        }
    }
}
