// The "Sound.." group registers its 135 names in their fixed order.
#include <gtest/gtest.h>

#include <string>

#include "audio/builtins/sound_builtins.h"
#include "value/abi/function_registry.h"

// Registers the sound group once, then compares the growth of the function table and a sample of
// its slots with the expected names and argument counts. Slots are counted from the table's size
// before the call, so functions registered earlier in the same process do not shift them.
TEST(SoundRegistration, OneHundredAndThirtyFiveNamesInOrder) {
    const int first = the_numb;
    InitSoundFunctions();
    // A wrong count ends the test here, before the rows index slots that may not be filled.
    ASSERT_EQ(the_numb - first, 135);
    struct Row {
        int at;
        const char* name;
        int argc;
    };
    const Row rows[] = {
        {0, "sound_play", 1},          {22, "sound_3d_set_sound_cone", 7}, {41, "MCI_command", 1},
        {42, "audio_listener_position", 3}, {50, "audio_play_sound", 3}, {52, "audio_play_sound_at", 9},
        {69, "audio_play_music", 2},    {98, "audio_group_load", 1},      {105, "audio_create_buffer_sound", 6},
        {124, "audio_play_in_sync_group", 4}, {134, "audio_debug", 1},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(std::string(the_functions[first + r.at].name), r.name) << r.at;
        EXPECT_EQ(the_functions[first + r.at].argc, r.argc) << r.name;
    }
}
