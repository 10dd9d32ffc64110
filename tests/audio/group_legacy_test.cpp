// Audio groups loaded from "audiogroup%d.dat" next to the game file, and the
// legacy sound system: sounds added from files, discarding, and MP3 music.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "audio/al/al.h"
#include "audio/engine/audio_properties.h"
#include "audio/legacy/sound.h"
#include "audio_test_support.h"
#include "foundation/mutex.h"
#include "foundation/timing.h"
#include "platform/paths.h"

namespace {

namespace fs = std::filesystem;

class GameDirFixture : public AudioEngineFixture {
protected:
    void SetUp() override {
        dir = fs::path(RUNNER_BINARY_DIR) / ("audio_game_" + std::to_string(getpid()));
        fs::create_directories(dir);
        Shell_SetGameFilePath((dir / "game.ios").c_str());
        SetWorkingDirectory((dir.string() + "/").c_str());
        AudioEngineFixture::SetUp();
    }
    void TearDown() override {
        AudioEngineFixture::TearDown();
        SetWorkingDirectory(nullptr);
        Shell_SetGameFilePath(nullptr);
        fs::remove_all(dir);
    }
    void Write(const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream f(dir / name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    fs::path dir;
};

void Put32(std::vector<uint8_t>* v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) (*v)[at + size_t(i)] = uint8_t(x >> (8 * i));
}

// A group file holding the given entries.
std::vector<uint8_t> GroupFile(const std::vector<std::vector<uint8_t>>& entries) {
    std::vector<uint8_t> f(16 + 4 + 4 * entries.size());
    memcpy(f.data(), "FORM", 4);
    memcpy(f.data() + 8, "AUDO", 4);
    Put32(&f, 16, uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        Put32(&f, 20 + 4 * i, uint32_t(f.size()));
        std::vector<uint8_t> len(4);
        Put32(&len, 0, uint32_t(entries[i].size()));
        f.insert(f.end(), len.begin(), len.end());
        f.insert(f.end(), entries[i].begin(), entries[i].end());
    }
    Put32(&f, 12, uint32_t(f.size() - 16));
    return f;
}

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
    EXPECT_FALSE(AudioGroup_LoadGroup(0));
    EXPECT_TRUE(AudioGroup_IsLoaded(0));
    EXPECT_EQ(AudioGroup_GetProgress(0), 100);
    EXPECT_FALSE(AudioGroup_LoadGroup(1));  // no file yet
    Write("audiogroup1.dat", {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'U', 'D', 'X', 1, 0, 0, 0, 0});
    EXPECT_FALSE(AudioGroup_LoadGroup(1));  // not an AUDO file
    const std::vector<int16_t> tone(44100, 3000);
    Write("audiogroup1.dat", GroupFile({MakeWav(tone, 1, 44100), MakeWav(tone, 1, 22050), MakeWav(tone, 2, 44100)}));
    EXPECT_EQ(Audio_PlaySimpleSound(0, 1.0f, false), -1);  // not loaded
    ASSERT_TRUE(AudioGroup_LoadGroup(1));
    EXPECT_FALSE(AudioGroup_LoadGroup(1));  // already loading
    const int64_t start = Timing_Time();
    while (!AudioGroup_IsLoaded(1) && Timing_Time() - start < 3000000) {
        Audio_Tick();
        Sleep_ms(5);
    }
    ASSERT_TRUE(AudioGroup_IsLoaded(1));
    EXPECT_EQ(AudioGroup_GetProgress(1), 100);
    EXPECT_FLOAT_EQ(Audio_GetSoundLength(1), 2.0f);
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

TEST_F(GameDirFixture, DiscardingALegacySoundStopsItsLoop) {
    Write("beep.wav", MakeWav(std::vector<int16_t>(44100, 2000), 1, 44100));
    const int32_t index = Sound_Add("beep.wav", 0, true);
    ASSERT_EQ(index, 0);
    CSound* s = Sound_Data(index);
    const int32_t first = s->GetSoundId();
    Sound_Play(s->m_fileName, first, true);
    EXPECT_TRUE(Sound_IsPlaying(s->m_fileName, first));
    s->Discard();
    EXPECT_FALSE(Sound_IsPlaying(s->m_fileName, first));
    // The next use prepares a fresh hardware sound.
    EXPECT_GE(s->GetSoundId(), 0);
    EXPECT_EQ(Sound_Add("missing.wav", 0, true), -1);
    EXPECT_EQ(Sound_Count(), 2);
    EXPECT_FALSE(Sound_Replace(5, "beep.wav", 0, true));
    EXPECT_TRUE(Sound_Delete(0));
    EXPECT_STREQ(Sound_GetName(0), "<undefined>");
}

TEST_F(GameDirFixture, MidiNamesPlayTheirMp3AndMusicFadesStayInRange) {
    std::ifstream in(std::string(RUNNER_TEST_SOUNDS) + "/music.mp3", std::ios::binary);
    Write("theme.mp3", std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {}));
    SoundHardware::PlayMIDI("Theme.mid", false);
    EXPECT_TRUE(SoundHardware::PlayingMP3());
    SoundHardware::SetVolume(nullptr, 1000, 3.0f);
    for (int i = 0; i < 40; ++i) SoundHardware::Tick();
    float gain = -1.0f;
    ALCcontext* ctx = alcGetCurrentContext();
    for (ALsource* src = ctx->firstSource; src != nullptr; src = src->next) {
        if (src->nonSpatial) gain = src->targetGain;
    }
    EXPECT_FLOAT_EQ(gain, 1.0f);
    SoundHardware::StopMusic();
    EXPECT_FALSE(SoundHardware::PlayingMP3());
}

}  // namespace

TEST(NoAudio, NeitherSystemStartsAndSoundCallsDoNothing) {
    Audio_Reset();
    Audio_SetNoAudio(true);
    Audio_SetEnabled(true);
    EXPECT_TRUE(Sound_Prepare());
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    EXPECT_FALSE(Audio_IsEnabled());
    EXPECT_EQ(Audio_PlaySimpleSound(0, 1.0f, false), -1);
    EXPECT_EQ(Audio_CreateEmitter(), -1);
    SoundTick();
    SoundHardwareShutdown();
    Audio_SetNoAudio(false);
}
