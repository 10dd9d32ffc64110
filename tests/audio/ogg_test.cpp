// Ogg Vorbis sounds made at build time: decoding whole against the reference
// decoder's output, refusals of what cannot play, and streaming on the
// workers in real time.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "audio/al/al.h"
#include "audio/engine/audio_properties.h"
#include "audio/ogg/ogg_audio.h"
#include "audio/ogg/ogg_decode.h"
#include "audio/ogg/ogg_sync_group.h"
#include "audio_test_support.h"
#include "foundation/mutex.h"
#include "foundation/timing.h"

namespace {

std::vector<uint8_t> ReadFile(const std::string& name) {
    std::ifstream f(std::string(RUNNER_TEST_SOUNDS) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

CAudioAsset CompressedAsset(const std::vector<uint8_t>& bytes) {
    CAudioAsset a;
    a.compressed = true;
    a.compressedData = bytes.data();
    a.compressedLength = uint32_t(bytes.size());
    return a;
}

class OggFixture : public AudioEngineFixture {};

TEST_F(OggFixture, DecodedSoundsMatchTheReferenceDecoderWithinOneStep) {
    struct Case {
        const char* name;
        int32_t format;
        int32_t channels;
    };
    const Case cases[] = {{"mono_22050", AL_FORMAT_MONO16, 1}, {"stereo_44100", AL_FORMAT_STEREO16, 2}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> ogg = ReadFile(std::string(c.name) + ".ogg");
        const std::vector<uint8_t> ref = ReadFile(std::string(c.name) + ".ogg.raw");
        ASSERT_FALSE(ogg.empty()) << c.name;
        CAudioAsset a = CompressedAsset(ogg);
        const uint32_t id = DecompressOgg(&a);
        ASSERT_NE(id, 0u) << c.name;
        const ALbuffer* b = AL_FindBuffer(alcGetCurrentContext(), id);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->format, c.format);
        ASSERT_EQ(size_t(b->size), ref.size()) << c.name;
        int worst = 0;
        for (size_t i = 0; i + 1 < ref.size(); i += 2) {
            const int16_t x = int16_t(b->data[i] | b->data[i + 1] << 8);
            const int16_t y = int16_t(ref[i] | ref[i + 1] << 8);
            worst = std::max(worst, std::abs(x - y));
        }
        EXPECT_LE(worst, 1) << c.name;
        EXPECT_EQ(a.channels, c.channels);
        alDeleteBuffers(1, &id);
    }
}

TEST_F(OggFixture, OggsThatCannotPlayAreRefused) {
    const std::vector<uint8_t> six = ReadFile("six_channels.ogg");
    CAudioAsset a = CompressedAsset(six);
    EXPECT_EQ(DecompressOgg(&a), 0u);
    std::vector<uint8_t> corrupt = ReadFile("mono_22050.ogg");
    for (size_t i = 100; i < corrupt.size(); i += 7) corrupt[i] ^= 0x5A;
    CAudioAsset b = CompressedAsset(corrupt);
    const uint32_t id = DecompressOgg(&b);  // decodes what it can, or nothing
    if (id != 0) alDeleteBuffers(1, &id);
    std::vector<uint8_t> cut(corrupt.begin(), corrupt.begin() + 60);
    CAudioAsset c = CompressedAsset(cut);
    EXPECT_EQ(DecompressOgg(&c), 0u);
    GetOggInfo(&c);
    EXPECT_FLOAT_EQ(c.length, -1.0f);
}

TEST_F(OggFixture, InfoGivesRateChannelsAndLength) {
    const std::vector<uint8_t> ogg = ReadFile("stereo_44100.ogg");
    CAudioAsset a = CompressedAsset(ogg);
    GetOggInfo(&a);
    EXPECT_EQ(a.sampleRate, 44100);
    EXPECT_EQ(a.channels, 2);
    EXPECT_EQ(a.totalSamples, 88200);
    EXPECT_FLOAT_EQ(a.length, 2.0f);
}

// A compressed sound streams on a worker and frees its voice when it ends.
TEST_F(OggFixture, AStreamedSoundEndsOnTimeAndFreesItsVoice) {
    const std::vector<uint8_t> ogg = ReadFile("mono_22050.ogg");
    CAudioAsset* a = new CAudioAsset();
    a->compressed = true;
    a->data = ogg.data();
    a->dataLength = uint32_t(ogg.size());
    g_Audio.assets.push_back(a);
    g_Audio.names.push_back(strdupName("streamed"));
    Audio_PrepareSound(a, 0);
    const int64_t start = Timing_Time();
    const int32_t v = Audio_PlaySimpleSound(0, 1.0f, false);
    ASSERT_GT(v, 0);
    CAudioVoice* voice = Audio_FindVoice(v);
    ASSERT_NE(voice, nullptr);
    while (voice->active && Timing_Time() - start < 5000000) {
        Audio_Tick();
        Sleep_ms(10);
    }
    const double seconds = (Timing_Time() - start) / 1e6;
    EXPECT_FALSE(voice->active);
    EXPECT_GT(seconds, 0.9);
    // Not long after its end either; a loaded machine may run the device's
    // thread and this loop late, so the bound leaves room for that.
    EXPECT_LT(seconds, 3.0);
}

TEST_F(OggFixture, SyncGroupsRefuseTheThirtyThirdSoundAndMove) {
    const std::vector<uint8_t> a4 = ReadFile("layer_4s.ogg");
    CAudioAsset layer = CompressedAsset(a4);
    const int32_t g = g_Audio.ogg->CreateSyncGroup(true);
    EXPECT_EQ(g_Audio.ogg->PlaySound(-1, &layer, false, 1, g, 0.0f), 0);
    for (int i = 1; i < 32; ++i) g_Audio.ogg->PlaySound(-1, &layer, false, 1, g, 0.0f);
    EXPECT_EQ(g_Audio.ogg->PlaySound(-1, &layer, false, 1, g, 0.0f), 32);  // refused
    layer.gain = 1.0f;
    g_Audio.ogg->StartSyncGroup(g);
    EXPECT_TRUE(g_Audio.ogg->IsSyncGroupPlaying(g));
    // Thirty-two members decode on one thread: give a loaded machine time
    // (a sanitized build on a busy machine took more than five seconds).
    const int64_t start = Timing_Time();
    while (g_Audio.ogg->GetSyncGroupPosition(g) <= 0.1 && Timing_Time() - start < 30000000) Sleep_ms(20);
    EXPECT_GT(g_Audio.ogg->GetSyncGroupPosition(g), 0.1);
    g_Audio.ogg->StopSyncGroup(g);
    EXPECT_FALSE(g_Audio.ogg->IsSyncGroupPlaying(g));
    g_Audio.ogg->DestroySyncGroup(g);
    EXPECT_EQ(g_Audio.ogg->GetSyncGroupPosition(g), -1.0);
}

}  // namespace
