// Ogg Vorbis sounds made at build time: decoding whole against the reference
// decoder's output, refusals of what cannot play, and streaming on the
// workers in real time.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "audio/al/al.h"
#include "audio/builtins/sound_builtins.h"
#include "audio/engine/audio_properties.h"
#include "audio/engine/audio_runtime_sounds.h"
#include "audio/ogg/ogg_audio.h"
#include "audio/ogg/ogg_decode.h"
#include "audio/ogg/ogg_sync_group.h"
#include "audio_test_support.h"
#include "builtins/builtin_call_support.h"
#include "foundation/mutex.h"
#include "foundation/timing.h"

namespace {

std::vector<uint8_t> ReadFile(const std::string& name) { return ReadTestSound(name); }

int OpenFileCount() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) n += e.exists() ? 1 : 0;
    return n;
}

// Ticks the engine until `done` holds or ten seconds have passed (a loaded
// machine may starve the workers).
template <class Done>
bool TickUntil(Done done) {
    const int64_t start = Timing_Time();
    while (!done() && Timing_Time() - start < 10000000) {
        Audio_Tick();
        Sleep_ms(5);
    }
    return done();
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
    ConsoleCapture log;
    const std::vector<uint8_t> six = ReadFile("six_channels.ogg");
    CAudioAsset a = CompressedAsset(six);
    EXPECT_EQ(DecompressOgg(&a), 0u);
    GetOggInfo(&a);  // no information about a sound that never plays
    EXPECT_FLOAT_EQ(a.length, -1.0f);
    EXPECT_TRUE(log.has("has 6 channels")) << log.text();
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

    // A length no buffer can hold, read from the last page's granule (of a
    // stream of several audio pages: the first one's fixes the start).
    std::vector<uint8_t> huge = ReadFile("stereo_44100.ogg");
    OggSetLastGranule(&huge, int64_t(1) << 40);
    CAudioAsset h = CompressedAsset(huge);
    EXPECT_EQ(DecompressOgg(&h), 0u);
    EXPECT_TRUE(log.has("unusable length")) << log.text();

    // Headers that open but no packet that decodes: the library refuses the
    // empty block, and nothing is left behind.
    std::vector<uint8_t> spoilt = ReadFile("mono_22050.ogg");
    OggSpoilAudioPackets(&spoilt);
    CAudioAsset e = CompressedAsset(spoilt);
    const int buffers = CountBuffers();
    EXPECT_EQ(DecompressOgg(&e), 0u);
    EXPECT_EQ(CountBuffers(), buffers);
}

// A stream of six channels on a voice: refused on its worker with a line,
// and the voice goes free without a sound.
TEST_F(OggFixture, AStreamOfMoreThanTwoChannelsEndsAtOnce) {
    ConsoleCapture log;
    const std::vector<uint8_t> six = ReadFile("six_channels.ogg");
    CAudioAsset* a = new CAudioAsset();
    AudioAsset_SetKind(a, 102);
    a->data = six.data();
    a->dataLength = uint32_t(six.size());
    g_Audio.assets.push_back(a);
    g_Audio.names.push_back(strdupName("six"));
    Audio_PrepareSound(a, 0);
    const int32_t v = Audio_PlaySimpleSound(0, 1.0f, true);
    CAudioVoice* voice = Audio_FindVoice(v);
    ASSERT_NE(voice, nullptr);
    EXPECT_TRUE(TickUntil([&] { return !voice->active; }));
    EXPECT_TRUE(log.has("neither mono nor stereo")) << log.text();
    int32_t queued = -1;
    alGetSourcei(Audio_VoiceSource(voice), AL_BUFFERS_QUEUED, &queued);
    EXPECT_EQ(queued, 0);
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
    while (voice->active && Timing_Time() - start < 10000000) {
        Audio_Tick();
        Sleep_ms(10);
    }
    const double seconds = (Timing_Time() - start) / 1e6;
    EXPECT_FALSE(voice->active);
    // Never before its second of sound; after it, as soon as the workers and
    // the tick come round (late on a loaded machine).
    EXPECT_GT(seconds, 0.9);
    EXPECT_LT(seconds, 6.0);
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

// Destroying a sync group ends its thread at once rather than after the
// rest of the thread's 16 ms round (sixty groups took about half a second;
// the bound leaves a loaded machine's thread wake-ups room).
TEST_F(OggFixture, DestroyingSyncGroupsDoesNotWaitOutTheirRounds) {
    std::vector<int32_t> groups;
    for (int i = 0; i < 60; ++i) groups.push_back(g_Audio.ogg->CreateSyncGroup(false));
    Sleep_ms(40);  // every thread waits between rounds
    const int64_t start = Timing_Time();
    for (int32_t g : groups) g_Audio.ogg->DestroySyncGroup(g);
    EXPECT_LT(Timing_Time() - start, 240000);
    for (int32_t g : groups) EXPECT_EQ(g_Audio.ogg->SyncGroup(g), nullptr);
}

// Member 0 of six channels drops out with a line; the group plays in the
// format of the first member that opened.
TEST_F(OggFixture, ASyncGroupPlaysOnWithoutAMemberItCannotMix) {
    ConsoleCapture log;
    const std::vector<uint8_t> six = ReadFile("six_channels.ogg"), mono = ReadFile("layer_4s.ogg");
    CAudioAsset bad = CompressedAsset(six), good = CompressedAsset(mono);
    const int32_t g = g_Audio.ogg->CreateSyncGroup(true);
    g_Audio.ogg->PlaySound(-1, &bad, false, 1, g, 0.0f);
    g_Audio.ogg->PlaySound(-1, &good, false, 1, g, 0.0f);
    g_Audio.ogg->StartSyncGroup(g);
    EXPECT_TRUE(TickUntil([&] { return g_Audio.ogg->GetSyncGroupPosition(g) > 0.2; }));
    // The group's thread may note the member and play past 0.2 s between two
    // ticks; the next tick prints what it noted.
    Audio_Tick();
    EXPECT_TRUE(log.has("member 0 is neither mono nor stereo")) << log.text();
    g_Audio.ogg->DestroySyncGroup(g);
}

class OggFileFixture : public GameDirFixture {};

// Starting a group again after a stop opens its members afresh without
// keeping the earlier streams (their files) open.
TEST_F(OggFileFixture, ASyncGroupStartedAgainKeepsNoOldStreamOpen) {
    Write("layer.ogg", ReadFile("layer_4s.ogg"));
    const int32_t id = Audio_CreateStream("layer.ogg");
    ASSERT_EQ(id, 300000);
    CAudioAsset* stream = Audio_GetSound(id);
    const int32_t g = g_Audio.ogg->CreateSyncGroup(true);
    g_Audio.ogg->PlaySound(-1, stream, false, 1, g, 0.0f);
    g_Audio.ogg->PlaySound(-1, stream, false, 1, g, 0.0f);
    SOggSyncGroup* group = g_Audio.ogg->SyncGroup(g);
    auto busy = [&] {
        group->mutex.Lock();
        const bool b = group->busy;
        group->mutex.Unlock();
        return b;
    };
    const int before = OpenFileCount();
    for (int round = 0; round < 4; ++round) {
        g_Audio.ogg->StartSyncGroup(g);
        ASSERT_TRUE(TickUntil([&] {
            int32_t state = 0;
            alGetSourcei(group->source, AL_SOURCE_STATE, &state);
            return state == AL_PLAYING;
        })) << round;
        g_Audio.ogg->StopSyncGroup(g);
        ASSERT_TRUE(TickUntil([&] { return !busy(); })) << round;
    }
    EXPECT_LE(OpenFileCount(), before);
    g_Audio.ogg->DestroySyncGroup(g);
}

// A streamed voice refuses a position at infinity (it reported NaN after
// it), and a seek past what milliseconds hold is held to the largest.
TEST_F(OggFileFixture, AStreamKeepsAFinitePositionWhenSetToInfinity) {
    const std::pair<float, int32_t> seeks[] = {{2.5f, 2500}, {0.0f, 0}, {-3.0f, 0}, {NAN, 0}, {1e30f, 2147483647},
                                               {INFINITY, 2147483647}};
    for (const auto& [seconds, ms] : seeks) EXPECT_EQ(Ogg_SeekMs(seconds), ms) << seconds;
    Write("layer.ogg", ReadFile("layer_4s.ogg"));
    const int32_t stream = Audio_CreateStream("layer.ogg");
    const int32_t v = Audio_PlaySimpleSound(stream, 1.0f, true);
    ASSERT_GT(v, 0);
    ASSERT_TRUE(TickUntil([&] { return Audio_GetTrackPos(v) > 0.1f; }));
    Audio_SetTrackPosition(v, INFINITY);
    for (int i = 0; i < 5; ++i) {
        Audio_Tick();
        Sleep_ms(10);
    }
    const float pos = Audio_GetTrackPos(v);
    EXPECT_TRUE(std::isfinite(pos)) << pos;
    EXPECT_GT(pos, 0.1f);
    EXPECT_LT(pos, 4.0f);
    Audio_StopAll(true);
}

// A destroyed stream a sync group still holds (added, not started yet) is
// freed with the group, not before: a start would read it.
TEST_F(OggFileFixture, ADestroyedStreamLastsAsLongAsTheSyncGroupHoldingIt) {
    Write("layer.ogg", ReadFile("layer_4s.ogg"));
    const int32_t stream = Audio_CreateStream("layer.ogg");
    ASSERT_EQ(stream, 300000);
    const int32_t g = g_Audio.ogg->CreateSyncGroup(false);
    ASSERT_EQ(g_Audio.ogg->PlaySound(-1, Audio_GetSound(stream), false, 1, g, 0.0f), 0);
    EXPECT_EQ(Audio_DestroyStream(stream), 1);
    for (int i = 0; i < 3; ++i) Audio_Tick();
    EXPECT_EQ(Audio_GetSound(stream), nullptr);  // gone for the game
    ASSERT_EQ(g_Audio.streams.size(), 1u);
    EXPECT_NE(g_Audio.streams[0], nullptr);  // held for the group
    g_Audio.ogg->StartSyncGroup(g);
    EXPECT_TRUE(TickUntil([&] { return g_Audio.ogg->GetSyncGroupPosition(g) > 0.05; }));
    g_Audio.ogg->DestroySyncGroup(g);
    Audio_Tick();
    EXPECT_EQ(g_Audio.streams[0], nullptr);
}

// What is not there answers -1: a sync group never made (-1 included, which
// would play the stream on no voice) and a stream destroyed already.
TEST_F(OggFileFixture, MissingSyncGroupsAndDestroyedStreamsAnswerMinusOne) {
    int id = -1;
    if (!Function_Find("audio_play_in_sync_group", &id)) InitSoundFunctions();
    Write("layer.ogg", ReadFile("layer_4s.ogg"));
    const int32_t stream = Audio_CreateStream("layer.ogg");
    ASSERT_EQ(stream, 300000);
    const int32_t g = g_Audio.ogg->CreateSyncGroup(false);
    struct Case {
        double group;
        double answer;
    };
    const Case cases[] = {{-1, -1}, {double(g + 1), -1}, {2147483647.0, -1}, {double(g), 0}, {double(g), 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(CallReal("audio_play_in_sync_group", {MakeReal(c.group), MakeReal(stream)}), c.answer) << c.group;
    }
    g_Audio.ogg->DestroySyncGroup(g);
    EXPECT_EQ(Audio_DestroyStream(stream), 1);
    EXPECT_EQ(Audio_DestroyStream(stream), -1);
}

}  // namespace
