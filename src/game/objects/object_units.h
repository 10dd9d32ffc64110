// What the object events of the menus, enemies and effects share on top of
// the unit form: the game's fixed object, sprite, sound and room numbers,
// reads into a unit's own temporaries, and the engine's direct entries.
#pragma once
#include <cmath>

#include "builtins/file/ini_builtins.h"
#include "builtins/game/room_commands.h"
#include "builtins/instance/instance_commands.h"
#include "builtins/math/random_builtins.h"
#include "builtins/misc/event_builtins.h"
#include "game/unit_form.h"

// Object indices of the game data.
enum GameObjectIndex : int32_t {
    OBJ_fizzgun = 0,
    OBJ_control = 1,
    OBJ_wall = 2,
    OBJ_block = 3,
    OBJ_snorl = 4,
    OBJ_fast_snorl = 5,
    OBJ_blast = 6,
    OBJ_blasted = 7,
    OBJ_hud = 8,
    OBJ_candy = 9,
    OBJ_rainbow = 10,
    OBJ_music = 11,
    OBJ_start = 12,
    OBJ_quit_game = 13,
    OBJ_fire_ball = 14,
    OBJ_trophy = 15,
    OBJ_about = 16,
    OBJ_export = 17,
    OBJ_import = 18,
    OBJ_language = 19,
    OBJ_trophy_room = 20,
    OBJ_pointer = 21,
};

// os_type values the units test.
constexpr int32_t OS_WINDOWS = 0;
constexpr int32_t OS_MACOSX = 1;
constexpr int32_t OS_IOS = 3;
constexpr int32_t OS_ANDROID = 4;
constexpr int32_t OS_LINUX = 6;
constexpr int32_t OS_WINPHONE = 7;
constexpr int32_t OS_WIN8NATIVE = 9;
constexpr int32_t OS_UWP = 18;

// A built-in variable of self read into tmp, as a number.
inline double SelfNum(CInstance* self, GameVariable var, UValue& tmp, int32_t index = INT32_MIN) {
    GetBuiltin(self, var, &tmp, index);
    return Num(&tmp);
}

// (object).slot: the first instance's value, or undefined (0 as a number)
// when the object has no instance.
inline RValue* ObjectSlot(UValue& tmp, int32_t object, int32_t slot) {
    if (RValue_NeedsFree(tmp)) RValue_Free(&tmp);
    RValue_SetUndefined(&tmp);
    GetTargetSlot(object, slot, &tmp);
    return &tmp;
}
inline RValue* ObjectBuiltin(UValue& tmp, int32_t object, GameVariable var, int32_t index = INT32_MIN) {
    if (RValue_NeedsFree(tmp)) RValue_Free(&tmp);
    RValue_SetUndefined(&tmp);
    GetTargetBuiltin(object, var, &tmp, index);
    return &tmp;
}

// instance_destroy() on self: marks it; the event goes on.
inline void DestroySelf(CInstance* self, CInstance* other) { InstanceDestroyDirect(self, other, 0, nullptr); }

// instance_create at a unit's double coordinates (single precision, as the
// direct entry takes them).
inline int32_t CreateAt(int32_t object, double x, double y) {
    return InstanceCreateDirect(object, static_cast<float>(x), static_cast<float>(y));
}

// Lines l, l + 1, l + 2: open_savefile("Skorvania_Save");
// ini_write_real2(section, key, value); close_savefile(1). The one-key save
// of the trophies, the settings and the menu pointer.
#define SAVE_ONE_KEY(l, section, key, value)                                               \
    do {                                                                                    \
        UValue save_name_, save_section_, save_key_;                                        \
        LN(l);                                                                              \
        SC_DROP(qnl_Script_open_savefile, Str(save_name_, "Skorvania_Save"));               \
        LN((l) + 1);                                                                        \
        SC_DROP(qnl_Script_ini_write_real2, Str(save_section_, section), Str(save_key_, key), \
                (value));                                                                   \
        LN((l) + 2);                                                                        \
        SC_DROP(qnl_Script_close_savefile, K<1>());                                         \
    } while (0)

// Step 1 of both enemies: past x = -32 or out of hit points, the enemy is
// destroyed; out of hit points it also leaves a burst sparkle, plays an
// enemy sound and records the snorl trophy, and the slow one (`scores`)
// gives a point.
void EnemyLeaveOrDie(CInstance* self, CInstance* other, RValue* scratch, UnitFrame& unit_frame_, bool scores);

// A string value that holds exactly this text.
inline bool TextIs(const RValue* v, const char* text) {
    if ((v->kind & KIND_MASK) != KIND_STRING) return false;
    const char* s = RValue_StringText(*v);
    return __builtin_strcmp(s != nullptr ? s : "", text) == 0;
}

// draw_text(x, y, text) with plain-number coordinates; its result is
// discarded into the unit's scratch value.
void DrawTextAt(CInstance* self, CInstance* other, RValue* scratch, double x, double y, RValue* text);

// prefix + string(value) into out (which holds nothing).
RValue* ConcatNumber(CInstance* self, CInstance* other, RValue* out, const char* prefix, RValue* value);

// round(clamp(ini_read_real(section, key, def), low, high)) into out: a saved
// value of any text, "nan" and "inf" among them, loads within its bounds (the
// direct entry answers the default for a value that reads as not-a-number).
RValue* ReadClampedSetting(CInstance* self, CInstance* other, RValue* out, const char* section, const char* key,
                           double def, RValue* low, RValue* high);
