// Audio groups loaded from "audiogroup%d.dat" next to the game file, and the
// legacy sound system: sounds added from files, discarding, and MP3 music.
#include "audio/al/al.h"
#include "audio/engine/audio_properties.h"
#include "audio/ogg/ogg_audio.h"
#include "audio/legacy/sound.h"
#include "audio_test_support.h"
#include "datafile/game_data_writer.h"
#include "foundation/mutex.h"
#include "foundation/timing.h"
#include "platform/paths.h"

namespace {

// The group file the tools write for group 1 with the given entries.
std::vector<uint8_t> GroupFile(const std::vector<std::vector<uint8_t>>& entries) {
    datafile::GameDataWriter w;
    // The writer is expected to keep the order of the entries, since the tests reach them by
    // position: an asset with dataIndex 1 must find the second one.
    for (const std::vector<uint8_t>& e : entries) w.addAudio(e, 1);
    return w.buildAudioGroupFile(1);
}

// Follows one group through its whole life: refused loads, a load under way, playing, an unload
// held up by a voice, and the unloaded state.
TEST_F(GameDirFixture, AGroupLoadsOnItsThreadPlaysAndUnloadsOnceIdle) {
    g_Audio.groups.push_back(new CAudioGroup());
    g_Audio.groups.push_back(new CAudioGroup());
    g_Audio.groups[1]->index = 1;
    for (int i = 0; i < 3; ++i) {
        CAudioAsset* a = new CAudioAsset();
        a->group = 1;
        a->dataIndex = i;
        AudioAsset_SetKind(a, 101);
        g_Audio.assets.push_back(a);
        g_Audio.names.push_back(strdupName("g"));
    }
    Audio_Prepare();
    // Group 0 needs no file: a load is refused, yet it counts as loaded at 100 percent.
    EXPECT_FALSE(AudioGroup_LoadGroup(0));
    EXPECT_TRUE(AudioGroup_IsLoaded(0));
    EXPECT_EQ(AudioGroup_GetProgress(0), 100);
    EXPECT_FALSE(AudioGroup_LoadGroup(1));  // no file yet
    // The chunk is named AUDX where AUDO is wanted. The refusal must leave the group loadable,
    // because the same file name gets a good file next.
    Write("audiogroup1.dat", {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'U', 'D', 'X', 1, 0, 0, 0, 0});
    EXPECT_FALSE(AudioGroup_LoadGroup(1));  // not an AUDO file
    const std::vector<int16_t> tone(44100, 3000);
    Write("audiogroup1.dat", GroupFile({MakeWav(tone, 1, 44100), MakeWav(tone, 1, 22050), MakeWav(tone, 2, 44100)}));
    EXPECT_EQ(Audio_PlaySimpleSound(0, 1.0f, false), -1);  // not loaded
    ASSERT_TRUE(AudioGroup_LoadGroup(1));
    EXPECT_FALSE(AudioGroup_LoadGroup(1));  // already loading
    const int64_t start = Timing_Time();
    // Timing_Time counts microseconds, so this waits three seconds at most. A load that never ends
    // then fails the assert below instead of hanging the run.
    while (!AudioGroup_IsLoaded(1) && Timing_Time() - start < 3000000) {
        Audio_Tick();
        Sleep_ms(5);
    }
    ASSERT_TRUE(AudioGroup_IsLoaded(1));
    EXPECT_EQ(AudioGroup_GetProgress(1), 100);
    // 44100 samples at 22050 Hz last 2 s. The other mono entry would give 1 s, so this also shows
    // that asset 1 took the entry its dataIndex names.
    EXPECT_FLOAT_EQ(Audio_GetSoundLength(1), 2.0f);
    // Looped, so the voice cannot end by itself before the unload is asked for.
    const int32_t v = Audio_PlaySimpleSound(0, 1.0f, true);
    ASSERT_GT(v, 0);
    EXPECT_TRUE(Audio_IsPlaying(v));
    ASSERT_TRUE(AudioGroup_UnloadGroup(1));
    Audio_Tick();
    EXPECT_EQ(g_Audio.groups[1]->state, kGroupUnloading);  // its voice is still stopping
    for (int i = 0; i < 5; ++i) Audio_Tick();
    EXPECT_EQ(g_Audio.groups[1]->state, kGroupUnloaded);
    // Nothing points into the freed file any more.
    EXPECT_EQ(g_Audio.assets[0]->data, nullptr);
    EXPECT_EQ(g_Audio.assets[0]->audioBuffer, -1);
}

// Group 1 holds one Ogg kept compressed: its data is read by a sync group's
// thread, so an unload waits until that group has stopped.
TEST_F(GameDirFixture, UnloadingWaitsForASyncGroupThatReadsTheGroup) {
    g_Audio.groups.push_back(new CAudioGroup());
    g_Audio.groups.push_back(new CAudioGroup());
    g_Audio.groups[1]->index = 1;
    // The asset outlives the unload, which clears its data pointers but keeps the object; that is
    // why the checks at the end may still read it.
    CAudioAsset* a = new CAudioAsset();
    a->group = 1;
    a->dataIndex = 0;
    AudioAsset_SetKind(a, 102);
    g_Audio.assets.push_back(a);
    g_Audio.names.push_back(strdupName("layer"));
    Audio_Prepare();
    Write("audiogroup1.dat", GroupFile({ReadTestSound("layer_4s.ogg")}));
    ASSERT_TRUE(AudioGroup_LoadGroup(1));
    auto tickUntil = [](auto done) {
        const int64_t start = Timing_Time();
        // The condition is asked once more after the loop, so one that comes true right at the
        // time limit still counts.
        while (!done() && Timing_Time() - start < 5000000) {
            Audio_Tick();
            Sleep_ms(5);
        }
        return done();
    };
    ASSERT_TRUE(tickUntil([] { return AudioGroup_IsLoaded(1); }));
    const int32_t g = g_Audio.ogg->CreateSyncGroup(true);
    g_Audio.ogg->PlaySound(-1, a, false, 1, g, 0.0f);
    g_Audio.ogg->StartSyncGroup(g);
    // A position past 0.1 s shows the group has really begun to play the data before the unload is
    // requested.
    ASSERT_TRUE(tickUntil([&] { return g_Audio.ogg->GetSyncGroupPosition(g) > 0.1; }));
    ASSERT_TRUE(AudioGroup_UnloadGroup(1));
    // In the test above a voice let its group go within six ticks. Ten ticks without a change show
    // that the sync group holds the unload, not that it is merely slow.
    for (int i = 0; i < 10; ++i) {
        Audio_Tick();
        Sleep_ms(5);
    }
    EXPECT_EQ(g_Audio.groups[1]->state, kGroupUnloading);
    EXPECT_NE(a->compressedData, nullptr);
    g_Audio.ogg->StopSyncGroup(g);
    // Stopping is enough to release the data: the sync group itself still exists here and is
    // destroyed only after the unload.
    EXPECT_TRUE(tickUntil([] { return g_Audio.groups[1]->state == kGroupUnloaded; }));
    EXPECT_EQ(a->compressedData, nullptr);
    EXPECT_EQ(a->data, nullptr);
    g_Audio.ogg->DestroySyncGroup(g);
}

// The engine shuts down while a group's loader thread still decodes: the
// thread is waited for, so nothing it makes outlives the engine's tables.
TEST_F(GameDirFixture, ShutdownWaitsForALoaderThread) {
    g_Audio.groups.push_back(new CAudioGroup());
    g_Audio.groups.push_back(new CAudioGroup());
    g_Audio.groups[1]->index = 1;
    for (int i = 0; i < 2; ++i) {
        CAudioAsset* a = new CAudioAsset();
        a->group = 1;
        // Both assets name entry 0, so the loader has two sounds to make from the one Ogg in the
        // file.
        a->dataIndex = 0;
        AudioAsset_SetKind(a, 103);
        g_Audio.assets.push_back(a);
        g_Audio.names.push_back(strdupName("long"));
    }
    Audio_Prepare();
    Write("audiogroup1.dat", GroupFile({ReadTestSound("long_60s.ogg")}));
    ASSERT_TRUE(AudioGroup_LoadGroup(1));
    // Called straight after the load starts, with no tick or sleep between, to catch the loader
    // while it still works.
    Audio_Shutdown();
    EXPECT_TRUE(g_Audio.groups.empty());
    EXPECT_TRUE(g_Audio.assets.empty());
    EXPECT_EQ(CountBuffers(), 0);
}

TEST_F(GameDirFixture, DiscardingALegacySoundStopsItsLoop) {
    Write("beep.wav", MakeWav(std::vector<int16_t>(44100, 2000), 1, 44100));
    const int32_t index = Sound_Add("beep.wav", 0, true);
    ASSERT_EQ(index, 0);
    CSound* s = Sound_Data(index);
    const int32_t first = s->GetSoundId();
    Sound_Play(s->m_fileName, first, true);
    EXPECT_TRUE(Sound_IsPlaying(s->m_fileName, first));
    // Read after GetSoundId, so the slot of the first id is already counted. The discard does not
    // give that slot back, hence ids + 1 further down.
    const int32_t ids = SoundHardware_Count();
    s->Discard();
    EXPECT_FALSE(Sound_IsPlaying(s->m_fileName, first));
    EXPECT_EQ(CountPlayingSources(), 0);
    // The next use prepares a fresh hardware sound under a new id; the old id
    // stays taken and names nothing.
    EXPECT_EQ(s->GetSoundId(), first + 1);
    EXPECT_EQ(SoundHardware_Count(), ids + 1);
    EXPECT_EQ(SoundHardware_Sound(first), nullptr);
    EXPECT_EQ(Sound_Add("missing.wav", 0, true), -1);
    // The add that failed still took a slot, so the count is 2 with one usable sound.
    EXPECT_EQ(Sound_Count(), 2);
    EXPECT_FALSE(Sound_Replace(5, "beep.wav", 0, true));
    EXPECT_TRUE(Sound_Delete(0));
    EXPECT_STREQ(Sound_GetName(0), "<undefined>");
}

// Every way a legacy sound's hardware sound is replaced or dropped lets the
// old one go: a loop it was playing stops.
TEST_F(GameDirFixture, ReplacedLegacySoundsStopTheirOldLoops) {
    Write("beep.wav", MakeWav(std::vector<int16_t>(44100, 2000), 1, 44100));
    struct Case {
        const char* what;
        // The lambdas capture nothing, so a plain function pointer holds them. Each gets the index
        // of a sound whose loop is already playing.
        void (*change)(int32_t index);
    };
    const Case cases[] = {
        {"restore", [](int32_t i) { Sound_Data(i)->Prepare(); }},
        {"replace", [](int32_t i) { EXPECT_TRUE(Sound_Replace(i, "beep.wav", 0, true)); }},
        {"delete", [](int32_t i) { EXPECT_TRUE(Sound_Delete(i)); }},
    };
    for (const Case& c : cases) {
        const int32_t index = Sound_Add("beep.wav", 0, true);
        // Only the sign is checked, because sounds from earlier rounds may still hold the lower
        // indices.
        ASSERT_GE(index, 0) << c.what;
        CSound* s = Sound_Data(index);
        Sound_Play(s->m_fileName, s->GetSoundId(), true);
        EXPECT_EQ(CountPlayingSources(), 1) << c.what;
        c.change(index);
        EXPECT_EQ(CountPlayingSources(), 0) << c.what;
    }
}

TEST_F(GameDirFixture, MusicThatIsNotMp3IsLoggedAndSilent) {
    ConsoleCapture log;
    std::vector<uint8_t> garbage(5000);
    // The bytes run 7, 138, 13 and so on, the same in every run. A 255 is always followed by 130,
    // which lacks the set top bits of an MPEG frame sync, so no frame header can turn up by
    // chance.
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 131 + 7);
    Write("broken.mp3", garbage);
    SoundHardware::PlayMP3("broken.mp3", true);
    EXPECT_FALSE(SoundHardware::PlayingMP3());
    EXPECT_TRUE(log.has("MP3 error - ")) << log.text();
    EXPECT_EQ(CountPlayingSources(), 0);
    SoundHardware::PlayMP3("missing.mp3", false);
    EXPECT_FALSE(SoundHardware::PlayingMP3());
}

TEST_F(GameDirFixture, MidiNamesPlayTheirMp3AndMusicFadesStayInRange) {
    std::ifstream in(std::string(RUNNER_TEST_SOUNDS) + "/music.mp3", std::ios::binary);
    Write("theme.mp3", std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {}));
    // The file on disk is theme.mp3, so the lookup has to swap the extension and get past the
    // capital T.
    SoundHardware::PlayMIDI("Theme.mid", false);
    EXPECT_TRUE(SoundHardware::PlayingMP3());
    SoundHardware::SetVolume(nullptr, 1000, 3.0f);
    for (int i = 0; i < 40; ++i) SoundHardware::Tick();
    // Starts at a value no check accepts, so the test fails if no non-spatial source is found.
    float gain = -1.0f;
    ALCcontext* ctx = alcGetCurrentContext();
    for (ALsource* src = ctx->firstSource; src != nullptr; src = src->next) {
        if (src->nonSpatial) gain = src->targetGain;
    }
    // The volume asked for was 3.0; the gain has to end at 1.0.
    EXPECT_FLOAT_EQ(gain, 1.0f);
    SoundHardware::StopMusic();
    EXPECT_FALSE(SoundHardware::PlayingMP3());
}

}  // namespace

TEST(NoAudio, NeitherSystemStartsAndSoundCallsDoNothing) {
    Audio_Reset();
    Audio_SetNoAudio(true);
    // Enabling after the no-audio flag must not override it, as the check of Audio_IsEnabled
    // shows.
    Audio_SetEnabled(true);
    // Preparing reports success although no context was made: running without audio is not an
    // error.
    EXPECT_TRUE(Sound_Prepare());
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    EXPECT_FALSE(Audio_IsEnabled());
    EXPECT_EQ(Audio_PlaySimpleSound(0, 1.0f, false), -1);
    EXPECT_EQ(Audio_CreateEmitter(), -1);
    SoundTick();
    SoundHardwareShutdown();
    // The flag outlasts this test, so it is cleared for later ones in the same process. The checks
    // above are EXPECTs, which do not return early, so a failed one still lets this line run.
    Audio_SetNoAudio(false);
}
