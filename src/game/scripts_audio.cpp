// The audio wrappers, each forwarding its first arguments to the built-in of
// the same name (a trailing sound name is never read), and the two game
// scripts built on them.
#include "builtins/math/random_builtins.h"
#include "game/unit_form.h"

// Wrappers that return the built-in's answer.
#define AUDIO_RETURNS(unit, fn, count)                       \
    GAME_SCRIPT(unit) {                                      \
        UNIT_SCRIPT_ENTER(unit);                             \
        LN(2);                                               \
        return ForwardToBuiltin(self, other, result, fn, count, args); \
    }
// Wrappers that drop it and return 0.
#define AUDIO_DROPS(unit, fn, count)                \
    GAME_SCRIPT(unit) {                             \
        UNIT_SCRIPT_ENTER(unit);                    \
        LN(2);                                      \
        CallFn(self, other, scratch, fn, count, args); \
        DropValue(scratch);                         \
        return result;                              \
    }

// The last number is how many leading arguments go on to the built-in, so a caller has to supply
// at least that many. Pairs such as audio_stop_sound_2 and audio_stop_sound_id_2 share one
// built-in and behave alike.
AUDIO_RETURNS(qnl_Script_audio_play_sound_2, FN_audio_play_sound, 3)
AUDIO_RETURNS(qnl_Script_audio_is_playing_2, FN_audio_is_playing, 1)
AUDIO_RETURNS(qnl_Script_audio_is_playing_id_2, FN_audio_is_playing, 1)
AUDIO_DROPS(qnl_Script_audio_sound_gain_2, FN_audio_sound_gain, 3)
AUDIO_DROPS(qnl_Script_audio_stop_sound_2, FN_audio_stop_sound, 1)
AUDIO_DROPS(qnl_Script_audio_stop_sound_id_2, FN_audio_stop_sound, 1)
AUDIO_DROPS(qnl_Script_audio_pause_sound_2, FN_audio_pause_sound, 1)
AUDIO_DROPS(qnl_Script_audio_pause_sound_id_2, FN_audio_pause_sound, 1)
AUDIO_DROPS(qnl_Script_audio_resume_sound_2, FN_audio_resume_sound, 1)
AUDIO_DROPS(qnl_Script_audio_resume_sound_id_2, FN_audio_resume_sound, 1)
AUDIO_RETURNS(qnl_Script_audio_is_paused_2, FN_audio_is_paused, 1)
AUDIO_RETURNS(qnl_Script_audio_is_paused_id_2, FN_audio_is_paused, 1)
AUDIO_DROPS(qnl_Script_audio_master_gain_2, FN_audio_master_gain, 1)
AUDIO_DROPS(qnl_Script_audio_pause_all_2, FN_audio_pause_all, 0)
AUDIO_DROPS(qnl_Script_audio_resume_all_2, FN_audio_resume_all, 0)
AUDIO_DROPS(qnl_Script_audio_stop_all_2, FN_audio_stop_all, 0)

// The voice's gain changes at once.
GAME_SCRIPT(qnl_Script_audio_sound_gain_id_2) {
    UNIT_SCRIPT_ENTER(qnl_Script_audio_sound_gain_id_2);
    LN(2);
    // The time is fixed at 0 and a third argument from the caller is ignored.
    // qnl_Script_audio_sound_gain_2 forwards the caller's own time instead.
    FN_DROP(FN_audio_sound_gain, args[0], args[1], K<0>());
    return result;
}

GAME_SCRIPT(qnl_Script_scr_play_snorl_sound) {
    UNIT_SCRIPT_ENTER(qnl_Script_scr_play_snorl_sound);
    UValue r, sound, name;
    LN(1);
    // The setting has to equal 1. Otherwise the script leaves before the random draw, so a muted
    // game does not advance the random sequence here.
    if (!EqI(GlobalSlot(GV_audio), 1)) return result;
    LN(2);
    // The upper bound of irandom is inclusive, so r is 0, 1 or 2 and selects sound r + 2: 0 gives
    // 2, 1 gives 3, and 2 falls through to the last branch and gives 4.
    SetReal(&r, IRandomDirect(2));
    LN(4);
    if (EqI(&r, 0)) {
        LN(5);
        SetReal(&sound, 2);
        LN(6);
        SetString(&name, "snd_snorl");
    } else if (LN(7), EqI(&r, 1)) {
        LN(8);
        SetReal(&sound, 3);
        LN(9);
        SetString(&name, "snd_snorl_2");
    } else {
        LN(11);
        SetReal(&sound, 4);
        LN(12);
        SetString(&name, "snd_snorl_3");
    }
    LN(14);
    // The sound index, priority 1 and loop flag 0 reach the built-in. The name is the fourth
    // argument, and the wrapper forwards three.
    SC_DROP(qnl_Script_audio_play_sound_2, &sound, K<1>(), K<0>(), &name);
    return result;
}

GAME_SCRIPT(qnl_Script_scr_setup_music) {
    UNIT_SCRIPT_ENTER(qnl_Script_scr_setup_music);
    UValue paused, name;
    LN(1);
    // The paused state is asked for only when the setting is 0, and a sound that is already paused
    // is not paused again. Nothing here resumes it when the setting is on.
    if (EqI(GlobalSlot(GV_audio), 0) &&
        !Truth(SC(&paused, qnl_Script_audio_is_paused_2, K<0>(), Str(name, "snd_music")))) {
        LN(3);
        SC_DROP(qnl_Script_audio_pause_sound_2, K<0>(), Str(name, "snd_music"));
    }
    LN(5);
    // Runs on both paths, so sound 0 gets half gain with a time of 0 even when it has just been
    // paused.
    SC_DROP(qnl_Script_audio_sound_gain_2, K<0>(), KFrac<1, 2>(), K<0>(), Str(name, "snd_music"));
    return result;
}
