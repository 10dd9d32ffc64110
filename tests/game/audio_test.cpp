// The audio wrappers and the game's two sound scripts on the engine's audio
// (SDL's dummy device): the enemy sound plays one of three when sound is on,
// and the music setting pauses the music once.
#include <cstdlib>

#include "datafile/wav_file.h"
#include "game/game_fixture.h"

using namespace game_test;

namespace {

// Builds a game with six sounds on top of the base fixture, then starts it and makes one instance
// for the scripts to run on.
class GameAudioTest : public GameTest {
protected:
    void SetUp() override {
        // Set before the game starts, because SDL reads the variable when it opens its audio.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        GameTest::SetUp();
        datafile::GameOptions options;
        options.newAudio = true;
        writer.setOptions(options);
        std::vector<int16_t> samples(44100, 0);
        // One second of a mono ramp that climbs from 0 to 9900 every 100 samples.
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i % 100) * 100);
        // The order fixes the sound numbers used in the tests: 0 is the music and 2 to 4 are the
        // three enemy sounds.
        const char* names[] = {"snd_music", "snd_block", "snd_snorl", "snd_snorl_2", "snd_snorl_3", "snd_snort"};
        for (const char* n : names) {
            datafile::GameSound s;
            s.name = n;
            s.extension = ".wav";
            s.fileName = std::string(n) + ".wav";
            s.audio = writer.addAudio(datafile::MakeWav(samples, 1, 44100));
            writer.addSound(s);
        }
        // Start writes the data file, so the sounds have to be in the writer by now.
        Start();
        self = Make(8);
    }
    bool Playing(int sound) { return RunNum(qnl_Script_audio_is_playing_2, self, {RValue_Real(sound)}) > 0.5; }
    CInstance* self = nullptr;
};

TEST_F(GameAudioTest, TheEnemySoundIsOneOfThreeWhenSoundIsOn) {
    SetReal(GlobalSlot(GV_audio), 0);
    RunNum(qnl_Script_scr_play_snorl_sound, self);
    for (int s = 0; s < 6; ++s) EXPECT_FALSE(Playing(s)) << s;
    SetString(GlobalSlot(GV_audio), "1");  // not the number 1: off as well
    RunNum(qnl_Script_scr_play_snorl_sound, self);
    for (int s = 0; s < 6; ++s) EXPECT_FALSE(Playing(s)) << s;
    SetReal(GlobalSlot(GV_audio), 1);
    RunNum(qnl_Script_scr_play_snorl_sound, self);
    // Each bool adds 0 or 1, so the sum demands exactly one of the three, whichever was picked.
    EXPECT_EQ(Playing(2) + Playing(3) + Playing(4), 1);
    EXPECT_FALSE(Playing(0) || Playing(1) || Playing(5));
}

TEST_F(GameAudioTest, MusicOffPausesTheMusicOnce) {
    // The music has to be playing first, or there would be nothing for the script to pause.
    const double voice =
        RunNum(qnl_Script_audio_play_sound_2, self, {RValue_Real(0), RValue_Real(10), RValue_Real(1), RValue_String("snd_music")});
    EXPECT_GE(voice, 0);
    SetReal(GlobalSlot(GV_audio), 0);
    RunNum(qnl_Script_scr_setup_music, self);
    EXPECT_GT(RunNum(qnl_Script_audio_is_paused_2, self, {RValue_Real(0), RValue_String("snd_music")}), 0.5);
    RunNum(qnl_Script_scr_setup_music, self);
    EXPECT_GT(RunNum(qnl_Script_audio_is_paused_2, self, {RValue_Real(0), RValue_String("snd_music")}), 0.5);
    // One resume is enough after two runs of the script, so the second run must not have stacked
    // another pause.
    RunNum(qnl_Script_audio_resume_sound_2, self, {RValue_Real(0), RValue_String("snd_music")});
    EXPECT_LT(RunNum(qnl_Script_audio_is_paused_2, self, {RValue_Real(0), RValue_String("snd_music")}), 0.5);
    RunNum(qnl_Script_audio_stop_all_2, self);
    EXPECT_FALSE(Playing(0));
}

}  // namespace
