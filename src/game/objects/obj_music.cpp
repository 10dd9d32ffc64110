// The music button: pauses or resumes the music and keeps the setting in
// the save file.
#include "game/objects/menu_button.h"

// Toggles the pause state of snd_music and mirrors it in three places: the button's frame, the
// Audio key of the save file and the audio global. A left press on the button and a confirm from
// the menu pointer both end in Other_10, which asks the sound itself whether it is paused. The new
// state is thus the opposite of what the sound is doing, not of what was last saved.
GAME_EVENT(qnl_Object_obj_music_Create_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_music_Create_0);
    LN(1);
    SetBuiltinReal(self, BV_image_speed, 0);
}

GAME_EVENT(qnl_Object_obj_music_Step_0) {
    UNIT_EVENT_ENTER(qnl_Object_obj_music_Step_0);
    MenuButtonFollowMenu(self, unit_frame_);
}

GAME_EVENT(qnl_Object_obj_music_Mouse_4) {
    UNIT_EVENT_ENTER(qnl_Object_obj_music_Mouse_4);
    LN(1);
    EventUserDirect(self, other, 0);
}

GAME_EVENT(qnl_Object_obj_music_Other_10) {
    UNIT_EVENT_ENTER(qnl_Object_obj_music_Other_10);
    UValue visible, paused, name, file, section, key;
    LN(1);
    GetBuiltin(self, BV_visible, &visible);
    // A hidden button does nothing, whichever way the event was started.
    if (!Truth(&visible)) return;
    LN(2);
    if (Truth(SC(&paused, qnl_Script_audio_is_paused_2, K<0>(), Str(name, "snd_music")))) {
        LN(3);
        SC_DROP(qnl_Script_audio_resume_sound_2, K<0>(), Str(name, "snd_music"));
        LN(4);
        // Frame 0 stands for music on and frame 1 for paused; the image_speed of 0 set in Create
        // keeps the frame where it is put.
        SetBuiltinReal(self, BV_image_index, 0);
        LN(5);
        SC_DROP(qnl_Script_open_savefile, Str(file, "Skorvania_Save"));
        LN(6);
        SC_DROP(qnl_Script_ini_write_real2, Str(section, "Save"), Str(key, "Audio"), K<1>());
        LN(7);
        SetReal(GlobalSlot(GV_audio), 1);
        LN(8);
        SC_DROP(qnl_Script_close_savefile, K<1>());
    } else {
        LN(10);
        SC_DROP(qnl_Script_audio_pause_sound_2, K<0>(), Str(name, "snd_music"));
        LN(11);
        SetBuiltinReal(self, BV_image_index, 1);
        LN(12);
        SC_DROP(qnl_Script_open_savefile, Str(file, "Skorvania_Save"));
        LN(13);
        SC_DROP(qnl_Script_ini_write_real2, Str(section, "Save"), Str(key, "Audio"), K<0>());
        LN(14);
        SetReal(GlobalSlot(GV_audio), 0);
        LN(15);
        SC_DROP(qnl_Script_close_savefile, K<1>());
    }
}
