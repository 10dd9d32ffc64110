// The audio engine on SDL's dummy output: voices and stealing, fades, the
// channel count, emitters, sound lookups and run-time sounds.
#include <algorithm>
#include <cmath>

#include "audio/al/al.h"
#include "audio/al/al_device.h"
#include "audio/al/al_mixer.h"
#include "audio/audio_links.h"
#include "audio/engine/audio_group.h"
#include "audio/engine/audio_properties.h"
#include "audio/engine/audio_runtime_sounds.h"
#include "audio/legacy/wav_loader.h"
#include "audio/ogg/ogg_audio.h"
#include "audio_test_support.h"
#include "datafile/game_data_writer.h"
#include "tools/data_file_reader.h"
#include "foundation/mutex.h"
#include "value/buffer/buffer.h"
#include "value/buffer/buffer_table.h"
#include "value/async/request_context.h"
#include "value/ds/ds_entry.h"
#include "value/value_test_support.h"
#include "vm/constants.h"
#include "room/room.h"
#include "world/header_chunk.h"
#include "foundation/timing.h"

namespace {

std::vector<int16_t> Tone(size_t frames) { return std::vector<int16_t>(frames, 8000); }

TEST_F(AudioEngineFixture, StealingNeedsAStrictlyLowerPriority) {
    const int32_t s = AddWavSound("long", Tone(44100 * 4));
    std::vector<int32_t> ids;
    for (int i = 0; i < 128; ++i) ids.push_back(Audio_PlaySimpleSound(s, 1.0f, true));
    EXPECT_EQ(ids.front(), 400001);
    EXPECT_EQ(ids.back(), 400128);
    EXPECT_EQ(Audio_PlaySimpleSound(s, 1.0f, false), -1);
    // At priority 2 the first voice in table order is taken.
    const int32_t stolen = Audio_PlaySimpleSound(s, 2.0f, false);
    EXPECT_GT(stolen, 400128);
    EXPECT_FALSE(Audio_IsPlaying(ids[0]));
    EXPECT_TRUE(Audio_IsPlaying(ids[1]));
    // A soft-stopped voice has the lowest priority of all.
    Audio_StopSound(ids[50]);
    EXPECT_GT(Audio_PlaySimpleSound(s, 0.5f, false), 0);
    EXPECT_EQ(g_Audio.voices[50]->soundId, s);
    EXPECT_EQ(g_Audio.voices[50]->stopTicks, 0);
}

TEST_F(AudioEngineFixture, ChannelCountRoundsAndEveryVoiceGetsASource) {
    struct Case {
        int32_t request;
        int32_t count;
    };
    const Case cases[] = {{5, 6}, {7, 10}, {1, 4}, {4, 4}, {6, 8}, {100000, 8}};
    for (const Case& c : cases) {
        Audio_SetChannelCount(c.request);
        EXPECT_EQ(g_Audio.channelCount, c.count) << c.request;
        EXPECT_EQ(int32_t(g_Audio.sourceIds.size()), c.count) << c.request;
    }
    // Six voices: the streamed player serves all of them, 4 and 5 included.
    Audio_SetChannelCount(5);
    ASSERT_NE(g_Audio.ogg, nullptr);
    int32_t channels = 0;
    for (int32_t v = 0; v < 6; ++v) {
        g_Audio.ogg->StopSound(v);  // starts the voice's worker
        if (g_Audio.ogg->FindChannel(v, -1) != nullptr) ++channels;
    }
    EXPECT_EQ(channels, 6);
}

TEST_F(AudioEngineFixture, GainFadesCountTicksFromTheFrameRate) {
    const int32_t s = AddWavSound("s", Tone(1000));
    // No room: 30 frames a second, 33 ms a frame.
    Audio_SetGain(s, 0.0f, 1000);
    EXPECT_EQ(g_Audio.assets[size_t(s)]->fadeTicks, 30);
    Audio_SetGain(s, -3.0f, -5);  // a negative gain is 0, a negative time one tick
    EXPECT_EQ(g_Audio.assets[size_t(s)]->fadeTicks, 1);
    EXPECT_FLOAT_EQ(g_Audio.assets[size_t(s)]->gainStep, -1.0f);
    Audio_Tick();
    EXPECT_FLOAT_EQ(Audio_GetGain(s), 0.0f);
    Audio_SetPitch(s, 0.0f);
    EXPECT_FLOAT_EQ(Audio_GetPitch(s), 0.0039f);
    Audio_SetPitch(s, 1000.0f);
    EXPECT_FLOAT_EQ(Audio_GetPitch(s), 256.0f);
}

// The frame rate a fade counts its ticks by is at least 1: a room speed of
// 0 or a game speed below 1 fades by whole seconds.
TEST_F(AudioEngineFixture, FadesCountAtLeastOneFrameASecond) {
    const int32_t s = AddWavSound("s", Tone(1000));
    CRoom room;
    room.m_speed = 0;
    g_pCurrentRoom = &room;
    Audio_SetGain(s, 0.5f, 3000);
    EXPECT_EQ(g_Audio.assets[size_t(s)]->fadeTicks, 3);
    g_pCurrentRoom = nullptr;
    g_NewRuntime = true;
    g_GameTimer.target = 0.25;
    Audio_SetGain(s, 0.0f, 2000);
    EXPECT_EQ(g_Audio.assets[size_t(s)]->fadeTicks, 2);
    g_NewRuntime = false;
}

// Not-a-number and infinite positions and gains are refused where they
// would reach the library: the mix stays finite and the sound audible.
TEST_F(AudioEngineFixture, NonFiniteValuesNeverReachTheMix) {
    ConsoleCapture log;
    const int32_t s = AddWavSound("s", Tone(44100));
    const int32_t e = Audio_CreateEmitter();
    const int32_t v = Audio_PlaySound(e, s, true, 1.0f);
    CAudioVoice* voice = Audio_FindVoice(v);
    ASSERT_NE(voice, nullptr);
    CAudioEmitter* em = Audio_GetEmitter(e);
    em->x = NAN;
    em->vy = INFINITY;
    g_Audio.listener->y = NAN;
    g_Audio.listener->lookX = INFINITY;
    Audio_SetGain(v, NAN, 0);
    EXPECT_FLOAT_EQ(Audio_GetGain(v), 0.0f);
    Audio_SetGain(v, INFINITY, 0);
    EXPECT_FLOAT_EQ(Audio_GetGain(v), 1.0f);
    Audio_SetPitch(v, NAN);
    EXPECT_FLOAT_EQ(Audio_GetPitch(v), 0.0039f);
    Audio_SetPitch(v, 1.0f);
    Audio_Tick();
    EXPECT_TRUE(log.has("Error updating emitter")) << log.text();
    EXPECT_TRUE(log.has("Error setting listener position")) << log.text();
    ALCcontext* c = alcGetCurrentContext();
    c->mutex->Lock();
    const ALsource* src = AL_FindSource(c, Audio_VoiceSource(voice));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::isfinite(src->position[i]));
        EXPECT_TRUE(std::isfinite(src->velocity[i]));
        EXPECT_TRUE(std::isfinite(c->listenerPosition[i]));
        EXPECT_TRUE(std::isfinite(c->listenerAt[i]));
    }
    EXPECT_TRUE(std::isfinite(src->targetGain));
    c->mutex->Unlock();
    // A mix of the context on a stereo device of the test's own.
    ALCdevice_struct device;
    device.format = AL_FORMAT_STEREO_FLOAT32;
    ALC_SetupSpeakers(&device);
    std::vector<float> out(2 * 256);
    aluMixData(&device, out.data(), 256);
    float loudest = 0.0f;
    for (float x : out) {
        ASSERT_TRUE(std::isfinite(x));
        loudest = std::max(loudest, std::fabs(x));
    }
    EXPECT_GT(loudest, 0.0f);
}

// A queue that gets no voice (every voice busy at a higher priority) keeps
// nothing of the buffer it was given.
TEST_F(AudioEngineFixture, AQueueWithoutAVoiceFreesItsBufferSound) {
    const int32_t s = AddWavSound("long", Tone(44100));
    for (int i = 0; i < 128; ++i) ASSERT_GT(Audio_PlaySimpleSound(s, 50.0f, true), 0);
    const int32_t b = Buffer_Create(4410, 0, 1);
    Buffer_Get(b)->m_UsedSize = 4410;
    const int32_t q = Audio_CreatePlayQueue(4, 44100, 0);
    const int buffers = CountBuffers();
    EXPECT_EQ(Audio_QueueSound(q, b, 0, 0), -1);
    for (CAudioAsset* a : g_Audio.bufferSounds) EXPECT_EQ(a, nullptr);
    EXPECT_EQ(Buffer_Get(b)->m_Users, 0);
    EXPECT_EQ(CountBuffers(), buffers);
}

TEST_F(AudioEngineFixture, LengthsOfBufferedSounds) {
    const int32_t s = AddWavSound("st", std::vector<int16_t>(88200, 1), 2, 44100);
    EXPECT_FLOAT_EQ(Audio_GetSoundLength(s), 1.0f);
    // A buffer sound of 44100 bytes: 0.5 s mono, 0.25 s stereo.
    const int32_t b = Buffer_Create(44100, 0, 1);
    Buffer_Get(b)->m_UsedSize = 44100;
    EXPECT_FLOAT_EQ(Audio_GetSoundLength(Audio_CreateBufferSound(b, 4, 44100, 0, 0, 0)), 0.5f);
    EXPECT_FLOAT_EQ(Audio_GetSoundLength(Audio_CreateBufferSound(b, 4, 44100, 0, 0, 1)), 0.25f);
    EXPECT_EQ(Buffer_Get(b)->m_Users, 2);
}

TEST_F(AudioEngineFixture, BufferSoundsKeepTheirBytesWhenTheBufferChanges) {
    const int32_t b = Buffer_Create(4000, 1, 1);
    IBuffer* buf = Buffer_Get(b);
    for (int i = 0; i < 4000; ++i) buf->m_pData[i] = uint8_t(i);
    buf->m_UsedSize = 4000;
    const int32_t id = Audio_CreateBufferSound(b, 4, 22050, 0, 0, 0);
    ASSERT_EQ(id, 100000);
    CAudioAsset* a = Audio_GetSound(id);
    ASSERT_NE(a, nullptr);
    ALbuffer* lb = AL_FindBuffer(alcGetCurrentContext(), uint32_t(a->audioBuffer));
    ASSERT_NE(lb, nullptr);
    EXPECT_NE(lb->data, buf->m_pData);
    buf->Resize(1 << 20);  // moves the buffer's bytes
    Buffer_Destroy(b);
    EXPECT_EQ(lb->data[3], 3);
    // A 3-byte 16-bit buffer has no frame: it makes a sound that never plays.
    const int32_t small = Buffer_Create(3, 0, 1);
    Buffer_Get(small)->m_UsedSize = 3;
    const int32_t tiny = Audio_CreateBufferSound(small, 4, 44100, 0, 0, 0);
    EXPECT_EQ(tiny, 100001);
    const int32_t v = Audio_PlaySimpleSound(tiny, 1.0f, true);
    EXPECT_GT(v, 0);
    // Looping it does not hold the mixer: the next mix stops it.
    for (int i = 0; i < 100 && Audio_IsPlaying(v); ++i) Sleep_ms(10);
    EXPECT_FALSE(Audio_IsPlaying(v));
}

TEST_F(AudioEngineFixture, ExistenceFollowsTheSoundLookup) {
    const int32_t s = AddWavSound("s", Tone(100));
    const int32_t b = Buffer_Create(100, 0, 1);
    Buffer_Get(b)->m_UsedSize = 100;
    const int32_t bs = Audio_CreateBufferSound(b, 4, 44100, 0, 0, 0);
    const int32_t q = Audio_CreatePlayQueue(4, 44100, 0);
    struct Case {
        int32_t id;
        bool exists;
    };
    const Case cases[] = {{s, true}, {s + 1, false}, {bs, true}, {bs + 1, false}, {q, true}, {q + 1, false},
                          {250000, false}, {-1, false}};
    for (const Case& c : cases) EXPECT_EQ(Audio_Exists(c.id), c.exists) << c.id;
    Audio_FreeBufferSound(bs);
    EXPECT_FALSE(Audio_Exists(bs));
}

TEST_F(AudioEngineFixture, EmittersReuseFreedSlotsAndGrowByEight) {
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Audio_CreateEmitter(), i);
    EXPECT_EQ(Audio_CreateEmitter(), 8);
    EXPECT_EQ(g_Audio.emitters.size(), 16u);
    Audio_FreeEmitter(3);
    EXPECT_EQ(Audio_CreateEmitter(), 3);
    EXPECT_EQ(Audio_PlaySound(40, 0, false, 1.0f), -1);
    Audio_FreeEmitter(5);
    EXPECT_EQ(Audio_PlaySound(5, 0, false, 1.0f), -1);
}

// Fifty thousand emitters are made without each walking past all the others
// (1.9 s when it did), and a freed slot is still the next one taken.
TEST_F(AudioEngineFixture, ThousandsOfEmittersAreMadeQuickly) {
    constexpr int32_t kEmitters = 50000;
    const int64_t start = Timing_Time();
    int32_t inOrder = 0;
    for (int32_t i = 0; i < kEmitters; ++i) inOrder += Audio_CreateEmitter() == i ? 1 : 0;
    EXPECT_LT(Timing_Time() - start, 1000000);
    EXPECT_EQ(inOrder, kEmitters);
    Audio_FreeEmitter(30000);
    Audio_FreeEmitter(20000);
    EXPECT_EQ(Audio_CreateEmitter(), 20000);
    EXPECT_EQ(Audio_CreateEmitter(), 30000);
    EXPECT_EQ(Audio_CreateEmitter(), kEmitters);
}

// Run-time sounds take the lowest free slot of their table (a new one no
// longer walks past every sound alive to find it): a freed slot is taken
// again before the table grows, the lowest first.
TEST_F(AudioEngineFixture, RunTimeSoundsTakeTheLowestFreeSlot) {
    constexpr int32_t kSounds = 5000;
    const int32_t b = Buffer_Create(4, 0, 1);
    Buffer_Get(b)->m_UsedSize = 4;
    int32_t inOrder = 0;
    for (int32_t i = 0; i < kSounds; ++i) inOrder += Audio_CreateBufferSound(b, 4, 44100, 0, 0, 0) == kBufferSoundBase + i;
    EXPECT_EQ(inOrder, kSounds);
    EXPECT_EQ(Audio_FreeBufferSound(kBufferSoundBase + 3000), 1);
    EXPECT_EQ(Audio_FreeBufferSound(kBufferSoundBase + 2000), 1);
    EXPECT_EQ(Audio_CreateBufferSound(b, 4, 44100, 0, 0, 0), kBufferSoundBase + 2000);
    EXPECT_EQ(Audio_CreateBufferSound(b, 4, 44100, 0, 0, 0), kBufferSoundBase + 3000);
    EXPECT_EQ(Audio_CreateBufferSound(b, 4, 44100, 0, 0, 0), kBufferSoundBase + kSounds);
    for (int32_t i = 0; i <= kSounds; ++i) Audio_FreeBufferSound(kBufferSoundBase + i);
    EXPECT_EQ(Buffer_Get(b)->m_Users, 0);
    EXPECT_EQ(Audio_CreateBufferSound(b, 4, 44100, 0, 0, 0), kBufferSoundBase);

    const int32_t queues[3] = {Audio_CreatePlayQueue(4, 44100, 0), Audio_CreatePlayQueue(4, 44100, 0),
                               Audio_CreatePlayQueue(4, 44100, 0)};
    EXPECT_EQ(queues[2], kPlayQueueBase + 2);
    EXPECT_EQ(Audio_FreePlayQueue(queues[1]), 1);
    EXPECT_EQ(Audio_CreatePlayQueue(4, 44100, 0), queues[1]);
    EXPECT_EQ(Audio_CreatePlayQueue(4, 44100, 0), kPlayQueueBase + 3);
}

// A voice soft-stopped on an emitter is let go by the next tick with its
// source stopped, so that its next playback starts from the new sound.
TEST_F(AudioEngineFixture, AVoiceLeavingItsEmitterStopsItsSource) {
    const int32_t s = AddWavSound("s", Tone(44100 * 2));
    const int32_t e = Audio_CreateEmitter();
    const int32_t v = Audio_PlaySound(e, s, true, 1.0f);
    ASSERT_GT(v, 0);
    CAudioVoice* voice = Audio_FindVoice(v);
    ASSERT_NE(voice, nullptr);
    Audio_StopSound(v);
    Audio_Tick();
    EXPECT_FALSE(voice->active);
    EXPECT_EQ(voice->emitter, nullptr);
    int32_t state = 0;
    alGetSourcei(Audio_VoiceSource(voice), AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_STOPPED);
}

TEST_F(AudioEngineFixture, PlayingAtAPositionGivesTheDefaultListenerMask) {
    const int32_t s = AddWavSound("s", Tone(1000));
    const int32_t e = Audio_CreateEmitter();
    Audio_EmitterSlot(e)->listenerMask = 4;
    const int32_t first = Audio_PlaySound(e, s, false, 1.0f);
    Audio_StopVoice(Audio_FindVoice(first), true);
    const int32_t second = Audio_PlaySoundAt(s, 1, 2, 3, 100, 1000, 1, false, 1.0f);
    EXPECT_EQ(Audio_FindVoice(second)->listenerMask, 1u);
}

TEST_F(AudioEngineFixture, UnknownFalloffModelIsKeptAndLogged) {
    Audio_SetFalloffModel(9);
    EXPECT_EQ(g_Audio.falloffModel, 9);
    EXPECT_EQ(Audio_FalloffModel(), -1);
    Audio_SetFalloffModel(2);
    EXPECT_EQ(Audio_FalloffModel(), AL_INVERSE_DISTANCE_CLAMPED);
}

TEST_F(AudioEngineFixture, TheLastOfTwoEqualNamesIsFound) {
    AddWavSound("snd", Tone(10));
    AddWavSound("other", Tone(10));
    AddWavSound("snd", Tone(10));
    EXPECT_EQ(Audio_FindSound("snd"), 2);
    EXPECT_EQ(Audio_FindSound("none"), -1);
    EXPECT_STREQ(Audio_GetName(1), "other");
    EXPECT_STREQ(Audio_GetName(100000), "<undefined>");
}

// The sound chunks of a game file the tools wrote, then damaged: counts,
// entry offsets, data indices and data lengths that do not fit are refused
// without reading outside the file.
TEST_F(AudioEngineFixture, ChunkReadersCheckEveryOffsetCountAndIndex) {
    datafile::GameDataWriter w;
    w.addAudioGroup("audiogroup_default");
    w.addAudioGroup("other");
    datafile::GameSound s;
    s.name = "snd_ok";
    s.audio = w.addAudio(MakeWav({1, 2, 3, 4}, 1, 22050));
    w.addSound(s);
    s.name = "snd_index_beyond";
    s.audio = 7;
    w.addSound(s);
    s.name = "snd_negative_index";
    s.audio = -3;
    w.addSound(s);
    const std::vector<uint8_t> good = w.build();
    const datafile_test::DataFileReader r(good);
    const uint32_t sond = r.chunk("SOND").payload, agrp = r.chunk("AGRP").payload, audo = r.chunk("AUDO").payload;
    // Reads the three chunks of a (changed) copy of the file; false when a
    // reader refused its chunk.
    const auto read = [&](const std::vector<uint8_t>& f) {
        Audio_Reset();
        Audio_SetEnabled(true);
        const uint64_t n = f.size();
        return Audio_Load(f.data() + sond, r.chunk("SOND").size, f.data(), n) &&
               AudioGroup_Load(f.data() + agrp, r.chunk("AGRP").size, f.data(), n) &&
               Audio_WAVs(f.data() + audo, r.chunk("AUDO").size, f.data(), n, 0);
    };
    const auto put = [](std::vector<uint8_t> f, uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + uint32_t(i)] = uint8_t(v >> (8 * i));
        return f;
    };
    ASSERT_TRUE(read(good));
    ASSERT_EQ(g_Audio.assets.size(), 3u);
    EXPECT_NE(g_Audio.assets[0]->data, nullptr);
    EXPECT_EQ(g_Audio.assets[0]->dataLength, MakeWav({1, 2, 3, 4}, 1, 22050).size());
    EXPECT_EQ(g_Audio.assets[1]->data, nullptr);
    EXPECT_EQ(g_Audio.assets[2]->data, nullptr);
    EXPECT_STREQ(AudioGroup_Name(1), "other");

    const uint32_t size = uint32_t(good.size());
    EXPECT_FALSE(read(put(good, sond, 0x40000000)));                 // more entries than the chunk holds
    EXPECT_FALSE(read(put(good, sond + 4, size - 8)));               // an entry running past the end
    EXPECT_TRUE(read(put(good, r.u32(sond + 4), size + 100)));       // a name past the end: no name
    EXPECT_EQ(Audio_SoundName(0), nullptr);
    EXPECT_STREQ(Audio_GetName(0), "<undefined>");
    EXPECT_FALSE(read(put(good, agrp, 0x40000000)));
    EXPECT_TRUE(read(put(good, r.u32(agrp + 8), size * 2)));         // a group name past the end
    EXPECT_STREQ(AudioGroup_Name(1), "");
    EXPECT_FALSE(read(put(good, audo, 0x40000000)));
    const uint32_t entry = r.u32(audo + 4);
    EXPECT_TRUE(read(put(good, entry, size)));                       // data longer than the file
    EXPECT_EQ(g_Audio.assets[0]->data, nullptr);
    EXPECT_TRUE(read(put(good, audo + 4, size - 2)));                // data whose length word does not fit
    EXPECT_EQ(g_Audio.assets[0]->data, nullptr);
}

// What the WAV loader takes, and what it refuses leaving no library buffer.
TEST_F(AudioEngineFixture, WavLoaderAcceptsPcmAndRefusesTheRest) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
    };
    std::vector<uint8_t> good = MakeWav({1, 2, 3, 4}, 1, 22050);
    std::vector<uint8_t> odd = good;  // a LIST chunk of odd length before data
    odd.insert(odd.begin() + 36, {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0});
    std::vector<uint8_t> float32 = good;
    float32[20] = 3;
    std::vector<uint8_t> noChannels = good;
    noChannels[22] = 0;
    std::vector<uint8_t> noRate = good;
    noRate[24] = noRate[25] = noRate[26] = noRate[27] = 0;
    std::vector<uint8_t> truncated(good.begin(), good.end() - 3);
    std::vector<uint8_t> bits24 = MakeWav({1, 2, 3}, 1, 22050, 24);
    std::vector<uint8_t> dataFirst = good;
    std::rotate(dataFirst.begin() + 12, dataFirst.begin() + 36, dataFirst.end());
    std::vector<uint8_t> longFormat = good;  // an 18-byte "fmt " with its 2-byte extension
    longFormat[16] = 18;
    longFormat.insert(longFormat.begin() + 36, {0, 0});
    std::vector<uint8_t> oddData = MakeWav({1, 2, 3, 4}, 2, 22050);  // half a stereo frame too many
    oddData[40] = 6;
    const Case cases[] = {
        {"pcm", good, true},
        {"odd LIST", odd, true},
        {"18-byte fmt", longFormat, true},
        {"8-bit stereo", MakeWav({1, 2, 3, 4}, 2, 8000, 8), true},
        {"float", float32, false},
        {"0 channels", noChannels, false},
        {"0 rate", noRate, false},
        {"truncated", truncated, false},
        {"24-bit", bits24, false},
        {"4 channels", MakeWav({1, 2, 3, 4}, 4, 22050), false},
        {"data first", dataFirst, false},
        {"not RIFF", std::vector<uint8_t>(good.begin() + 4, good.end()), false},
        {"3 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 3), false},
    };
    for (const Case& c : cases) {
        WavInfo info{};
        EXPECT_EQ(ParseWAV(c.bytes.data(), c.bytes.size(), &info), c.ok) << c.what;
        const int buffers = CountBuffers();
        uint32_t id = LoadWAVBuffer(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(id != 0, c.ok) << c.what;
        EXPECT_EQ(CountBuffers(), buffers + (c.ok ? 1 : 0)) << c.what;
        if (id != 0) alDeleteBuffers(1, &id);
    }
    // A data chunk without whole frames: parsed, but the library takes no
    // part-frame, so no buffer is left.
    const int buffers = CountBuffers();
    EXPECT_EQ(LoadWAVBuffer(oddData.data(), oddData.size()), 0u);
    EXPECT_EQ(CountBuffers(), buffers);
}

}  // namespace

namespace {

// The maps of the play-queue events posted so far.
std::vector<double> PostedQueueEvents() {
    std::vector<double> marks;
    HttpMutexLock();
    for (HTTP_REQ_CONTEXT* c = g_pHttpHead; c != nullptr; c = c->m_pNext) {
        auto* e = static_cast<SAsyncEventData*>(c->m_pUserData);
        if (e == nullptr || e->subtype != 74) continue;
        marks.push_back(e->map);
    }
    HttpMutexUnlock();
    return marks;
}

TEST_F(AudioEngineFixture, APlayQueuePostsOneEventPerFinishedBuffer) {
    const int32_t b = Buffer_Create(4410, 0, 1);  // 0.05 s of 16-bit mono
    Buffer_Get(b)->m_UsedSize = 4410;
    const int32_t q = Audio_CreatePlayQueue(4, 44100, 0);
    const int32_t v1 = Audio_QueueSound(q, b, 0, 0);
    const int32_t v2 = Audio_QueueSound(q, b, 0, 0);
    const int32_t v3 = Audio_QueueSound(q, b, 0, 0);
    EXPECT_EQ(v1, v2);
    EXPECT_EQ(v2, v3);
    EXPECT_GT(Audio_PlaySimpleSound(q, 1.0f, false), v1);  // the queue's one voice, a new playback
    EXPECT_EQ(Audio_PlaySimpleSound(q, 1.0f, false), -1);  // it plays already
    const int64_t start = Timing_Time();
    while (PostedQueueEvents().size() < 2 && Timing_Time() - start < 3000000) {
        Audio_Tick();
        Sleep_ms(5);
    }
    EXPECT_GE(PostedQueueEvents().size(), 2u);
    // Freeing the queue reports what it still held, and every buffer sound
    // goes with it.
    Audio_FreePlayQueue(q);
    EXPECT_EQ(PostedQueueEvents().size(), 3u);
    for (CAudioAsset* a : g_Audio.bufferSounds) EXPECT_EQ(a, nullptr);
    EXPECT_EQ(Buffer_Get(b)->m_Users, 0);
}

// A play queue's voice that goes to another sound (taken at a higher
// priority, or reused once the queue ran dry) is no longer the queue's: its
// next buffer finds a voice of its own, and freeing the queue leaves the
// other sound playing.
TEST_F(AudioEngineFixture, AQueueLetsGoOfAVoiceThatAnotherSoundTakes) {
    const int32_t s = AddWavSound("long", Tone(44100 * 4));
    const int32_t b = Buffer_Create(882, 0, 1);  // 10 ms of 16-bit mono
    Buffer_Get(b)->m_UsedSize = 882;
    auto checkQueueAfter = [&](int32_t q, int32_t other, const char* how) {
        SCOPED_TRACE(how);
        ASSERT_GT(other, 0);
        CAudioVoice* taken = Audio_FindVoice(other);
        ASSERT_NE(taken, nullptr);
        EXPECT_NE(Audio_GetSound(q)->queueVoice, taken);
        EXPECT_NE(Audio_QueueSound(q, b, 0, 0), other);
        Audio_FreePlayQueue(q);
        EXPECT_TRUE(Audio_IsPlaying(other));
        EXPECT_EQ(taken->soundId, s);
        Audio_StopAll(true);
    };

    Audio_SetChannelCount(4);
    int32_t q = Audio_CreatePlayQueue(4, 44100, 0);
    ASSERT_GT(Audio_QueueSound(q, b, 0, 0), 0);
    for (int i = 0; i < 3; ++i) ASSERT_GT(Audio_PlaySimpleSound(s, 50.0f, true), 0);
    int32_t other = Audio_PlaySimpleSound(s, 100.0f, true);  // the queue's voice is the lowest
    checkQueueAfter(q, other, "stolen");

    q = Audio_CreatePlayQueue(4, 44100, 0);
    ASSERT_GT(Audio_QueueSound(q, b, 0, 0), 0);
    ASSERT_GT(Audio_PlaySimpleSound(q, 1.0f, false), 0);
    const size_t before = PostedQueueEvents().size();
    const int64_t start = Timing_Time();
    while (PostedQueueEvents().size() == before && Timing_Time() - start < 3000000) {
        Audio_Tick();
        Sleep_ms(5);
    }
    ASSERT_GT(PostedQueueEvents().size(), before);  // the buffer has played
    const CAudioVoice* queueVoice = Audio_GetSound(q)->queueVoice;
    other = Audio_PlaySimpleSound(s, 1.0f, true);
    ASSERT_EQ(Audio_FindVoice(other), queueVoice);  // the finished voice is reused first
    checkQueueAfter(q, other, "reused when dry");
}

TEST_F(AudioEngineFixture, SoundNamesResolveAsConstants) {
    AddWavSound("snd_jump", Tone(10));
    AddWavSound("snd_land", Tone(10));
    Audio_InstallLinks();
    RValue value = MakeReal(0);
    EXPECT_TRUE(Code_Constant_Find("snd_land", &value));
    EXPECT_EQ(value.val, 1.0);
    Release(value);
}

}  // namespace
