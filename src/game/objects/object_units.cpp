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
    double d = IniReadRealDirect(section, key, def);
    if (d != d) d = def;
    SetReal(&read, d);
    FN(&clamped, FN_clamp, &read, low, high);
    return FN(out, FN_round, &clamped);
}

void DrawTextAt(CInstance* self, CInstance* other, RValue* scratch, double x, double y, RValue* text) {
    UValue vx, vy;
    SetReal(&vx, x);
    SetReal(&vy, y);
    FN_DROP(FN_draw_text, &vx, &vy, text);
}
