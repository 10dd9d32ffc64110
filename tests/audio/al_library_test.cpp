// The audio library's entry points: parameters they accept, the errors they
// record, source and buffer lists, and the mixer driven block by block on a
// device that outputs nowhere.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/al/al.h"
#include "audio/al/al_device.h"
#include "audio/al/al_mixer.h"

namespace {

// A context current on a stereo float device at 44100 Hz with no output of
// its own: the tests call the mixer themselves.
class AlFixture : public ::testing::Test {
protected:
    void SetUp() override {
        device.format = AL_FORMAT_STEREO_FLOAT32;
        device.frequency = 44100;
        ALC_SetupSpeakers(&device);
        ctx = alcCreateContext(&device);
        alcMakeContextCurrent(ctx);
        g_ALLastMixTime = 0;
        g_ALPlayTimeStamp = 0;
    }
    void TearDown() override {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(ctx);
    }
    uint32_t Source() {
        uint32_t id = 0;
        alGenSources(1, &id);
        return id;
    }
    uint32_t Buffer(const void* data, int32_t size, int32_t format, int32_t rate = 44100) {
        uint32_t id = 0;
        alGenBuffers(1, &id);
        alBufferData(id, format, data, size, rate);
        EXPECT_EQ(alGetError(), AL_NO_ERROR);
        return id;
    }
    std::vector<float> Mix(int32_t frames) {
        std::vector<float> out(static_cast<size_t>(frames) * 2);
        aluMixData(&device, out.data(), frames);
        aluPostMix(&device, frames);
        return out;
    }
    ALCdevice_struct device;
    ALCcontext* ctx = nullptr;
};

TEST_F(AlFixture, SourceParametersAcceptTheirRangesAndRecordErrors) {
    const uint32_t s = Source();
    struct Case {
        int32_t param;
        float value;
        int32_t error;
    };
    const Case cases[] = {
        {AL_PITCH, 0.5f, AL_NO_ERROR},          {AL_PITCH, -1.0f, AL_INVALID_VALUE},
        {AL_GAIN, 2.0f, AL_NO_ERROR},           {AL_GAIN, -0.1f, AL_INVALID_VALUE},
        {AL_GAIN, NAN, AL_INVALID_VALUE},       {AL_GAIN, INFINITY, AL_INVALID_VALUE},
        {AL_MIN_GAIN, 1.5f, AL_INVALID_VALUE},  {AL_CONE_OUTER_GAIN, 0.5f, AL_NO_ERROR},
        {AL_CONE_INNER_ANGLE, 361.0f, AL_INVALID_VALUE}, {AL_SOURCE_DOPPLER, 1.5f, AL_INVALID_VALUE},
        {AL_REFERENCE_DISTANCE, 0.0f, AL_NO_ERROR}, {AL_BYTE_OFFSET, 3.0f, AL_NO_ERROR},
        {0x4242, 1.0f, AL_INVALID_ENUM},
    };
    for (const Case& c : cases) {
        alSourcef(s, c.param, c.value);
        EXPECT_EQ(alGetError(), c.error) << std::hex << c.param << " " << c.value;
        EXPECT_EQ(alGetError(), AL_NO_ERROR);  // read once, then cleared
    }
    float pitch = 0.0f;
    alGetSourcef(s, AL_PITCH, &pitch);
    EXPECT_FLOAT_EQ(pitch, 0.5f);  // the refused -1 kept the old pitch
    alSourcef(s, AL_PITCH, 0.0f);
    alGetSourcef(s, AL_PITCH, &pitch);
    EXPECT_FLOAT_EQ(pitch, 0.001f);
    // The gain query answers the current gain; the mixer moves it to the target.
    float gain = 0.0f;
    alSourcef(s, AL_GAIN, 0.5f);
    alGetSourcef(s, AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, 1.0f);
    alSource3f(s, AL_POSITION, NAN, 0, 0);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alGetSourcef(999, AL_GAIN, &gain);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME);
}

TEST_F(AlFixture, BufferDataNeedsWholeFramesOfAMonoOrStereoFormat) {
    uint32_t b = 0;
    alGenBuffers(1, &b);
    static const uint8_t bytes[16] = {};
    struct Case {
        int32_t format;
        int32_t size;
        int32_t error;
    };
    const Case cases[] = {
        {AL_FORMAT_MONO16, 3, AL_INVALID_VALUE}, {AL_FORMAT_QUAD8, 4, AL_INVALID_ENUM},
        {AL_FORMAT_MONO16, 0, AL_INVALID_VALUE}, {AL_FORMAT_STEREO16, 8, AL_NO_ERROR},
        {AL_FORMAT_STEREO_DOUBLE, 16, AL_NO_ERROR},
    };
    for (const Case& c : cases) {
        alBufferData(b, c.format, bytes, c.size, 22050);
        EXPECT_EQ(alGetError(), c.error) << std::hex << c.format << " " << c.size;
    }
    int32_t v = 0;
    alGetBufferi(b, AL_CHANNELS, &v);
    EXPECT_EQ(v, 2);
    alGetBufferi(b, AL_BITS, &v);
    EXPECT_EQ(v, 64);
    alGetBufferi(b, 0x2005, &v);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
}

TEST_F(AlFixture, DeletedSourcesComeBackMostRecentFirst) {
    uint32_t ids[4];
    alGenSources(4, ids);
    alDeleteSources(4, ids);
    uint32_t again[4];
    alGenSources(4, again);
    EXPECT_EQ(again[0], ids[3]);
    EXPECT_EQ(again[3], ids[0]);
}

TEST_F(AlFixture, AttachingABufferWhilePlayingIsRefused) {
    static const int16_t data[4] = {};
    const uint32_t b = Buffer(data, sizeof(data), AL_FORMAT_MONO16);
    const uint32_t s = Source();
    alSourcei(s, AL_BUFFER, static_cast<int32_t>(b));
    alSourcePlay(s);
    alSourcei(s, AL_BUFFER, 0);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alSourceStop(s);
    alSourcei(s, AL_BUFFER, static_cast<int32_t>(b));
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    uint32_t out[2];
    alSourceUnqueueBuffers(s, 1, out);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);  // nothing processed
    alDistanceModel(0xD007);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alDistanceModel(0);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

// A relative source at the listener: equal gains of 1/sqrt(2) on both sides.
TEST_F(AlFixture, Step16384ReproducesSamplesExactly) {
    std::vector<int16_t> data(600);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<int16_t>((i * 97) % 60000 - 30000);
    const uint32_t b = Buffer(data.data(), static_cast<int32_t>(data.size() * 2), AL_FORMAT_MONO16);
    const uint32_t s = Source();
    alSourcei(s, AL_BUFFER, static_cast<int32_t>(b));
    alSourcei(s, AL_SOURCE_RELATIVE, 1);
    alSourcePlay(s);
    const std::vector<float> out = Mix(512);
    const float g = 1.0f / std::sqrt(2.0f);
    for (int i = 0; i < 512; ++i) {
        ASSERT_FLOAT_EQ(out[2 * i], data[i] / 32768.0f * g) << i;
        ASSERT_FLOAT_EQ(out[2 * i + 1], data[i] / 32768.0f * g) << i;
    }
    int32_t offset = 0;
    alGetSourcei(s, AL_SAMPLE_OFFSET, &offset);
    EXPECT_EQ(offset, 512);
    // The rest of the data ends halfway through the next mix: silence after
    // it, and the source stops.
    const std::vector<float> tail = Mix(512);
    EXPECT_NE(tail[2 * 87], 0.0f);
    EXPECT_EQ(tail[2 * 88], 0.0f);
    EXPECT_EQ(tail[2 * 511], 0.0f);
    int32_t state = 0;
    alGetSourcei(s, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_STOPPED);
}

TEST_F(AlFixture, ASourcePlayedBetweenMixesStartsPartwayIntoTheNext) {
    std::vector<int16_t> data(44100, 16384);
    const uint32_t b = Buffer(data.data(), static_cast<int32_t>(data.size() * 2), AL_FORMAT_MONO16);
    const uint32_t s = Source();
    alSourcei(s, AL_BUFFER, static_cast<int32_t>(b));
    alSourcei(s, AL_SOURCE_RELATIVE, 1);
    g_ALLastMixTime = 1000000;
    g_ALPlayTimeStamp = 1005000;  // 5 ms after the last mix
    alSourcePlay(s);
    const std::vector<float> out = Mix(512);
    EXPECT_EQ(out[2 * 219], 0.0f);
    EXPECT_NE(out[2 * 220], 0.0f);
    int32_t offset = 0;
    alGetSourcei(s, AL_SAMPLE_OFFSET, &offset);
    EXPECT_EQ(offset, 292);
}

TEST_F(AlFixture, PanningPlacesASourceToTheRight) {
    std::vector<int16_t> data(2048, 16384);
    const uint32_t b = Buffer(data.data(), static_cast<int32_t>(data.size() * 2), AL_FORMAT_MONO16);
    const uint32_t s = Source();
    alSourcei(s, AL_BUFFER, static_cast<int32_t>(b));
    alSource3f(s, AL_POSITION, 10.0f, 0.0f, 0.0f);  // default listener looks down -z: +x is right
    alSourcef(s, AL_REFERENCE_DISTANCE, 1.0f);
    alSourcei(s, AL_SOURCE_DISTANCE_MODEL, AL_NONE);
    alSourcePlay(s);
    const std::vector<float> out = Mix(64);
    EXPECT_NEAR(out[2 * 10], 0.0f, 1e-6);
    EXPECT_NEAR(out[2 * 10 + 1], 0.5f, 1e-6);
}

// Gains of one parameter set on the stereo device: distance models, cones,
// gain limits, the listener's gain, panning and the share a source inside
// its reference distance spreads over both speakers.
TEST_F(AlFixture, SourceParametersPlaceAndAttenuate) {
    const float h = std::sqrt(0.5f);  // each side of a source straight ahead
    struct Case {
        const char* what;
        float x, z;  // listener space: +x right, -z ahead
        int32_t model;
        float ref, max, rolloff;
        float left, right;
    };
    const Case cases[] = {
        {"no model", 0, -4, AL_NONE, 1, 100, 1, h, h},
        {"inverse", 0, -4, AL_INVERSE_DISTANCE, 1, 100, 1, 0.25f * h, 0.25f * h},
        {"inverse clamped", 0, -4, AL_INVERSE_DISTANCE_CLAMPED, 1, 2, 1, 0.5f * h, 0.5f * h},
        {"linear", 0, -3, AL_LINEAR_DISTANCE, 1, 5, 1, 0.5f * h, 0.5f * h},
        {"linear clamped", 0, -4, AL_LINEAR_DISTANCE_CLAMPED, 1, 2, 1, 0, 0},
        {"exponent", 0, -2, AL_EXPONENT_DISTANCE, 1, 100, 2, 0.25f * h, 0.25f * h},
        {"exponent clamped", 0, -4, AL_EXPONENT_DISTANCE_CLAMPED, 1, 2, 1, 0.5f * h, 0.5f * h},
        {"right", 4, 0, AL_NONE, 1, 100, 1, 0, 1},
        {"left", -4, 0, AL_NONE, 1, 100, 1, 1, 0},
        {"behind", 0, 4, AL_NONE, 1, 100, 1, h, h},
        {"inside the reference distance", 0.5f, 0, AL_NONE, 1, 100, 1, 0.5f * h, 0.5f + 0.5f * h},
        {"at the listener", 0, 0, AL_NONE, 1, 100, 1, h, h},
    };
    const uint32_t id = Source();
    ctx->mutex->Lock();
    ALsource* s = AL_FindSource(ctx, id);
    for (const Case& c : cases) {
        s->position[0] = c.x;
        s->position[2] = c.z;
        s->distanceModel = c.model;
        s->referenceDistance = c.ref;
        s->maxDistance = c.max;
        s->rolloffFactor = c.rolloff;
        ALParameterSet set;
        aluSourceParams(s, ctx, &device, &set, 1.0f);
        EXPECT_NEAR(set.gains[0], c.left, 1e-5) << c.what;
        EXPECT_NEAR(set.gains[1], c.right, 1e-5) << c.what;
        EXPECT_FLOAT_EQ(set.pitch, 1.0f) << c.what;
    }
    // A cone facing away: the outer gain past the outer angle, halfway
    // between inner and outer angle halfway between the gains.
    s->position[0] = 0;
    s->position[2] = -4;
    s->distanceModel = AL_NONE;
    s->direction[2] = -1;
    s->coneInnerAngle = 90;
    s->coneOuterAngle = 180;
    s->coneOuterGain = 0.25f;
    ALParameterSet set;
    aluSourceParams(s, ctx, &device, &set, 1.0f);
    EXPECT_NEAR(set.gains[0], 0.25f * h, 1e-5);
    s->direction[0] = 1;  // 135 degrees from the listener
    aluSourceParams(s, ctx, &device, &set, 1.0f);
    EXPECT_NEAR(set.gains[0], 0.625f * h, 1e-4);
    s->direction[0] = s->direction[2] = 0;
    // Gain limits, then the listener's gain.
    s->maxGain = 0.5f;
    ctx->listenerGain = 0.5f;
    aluSourceParams(s, ctx, &device, &set, 4.0f);
    EXPECT_NEAR(set.gains[0], 0.25f * h, 1e-5);
    s->minGain = 0.4f;
    aluSourceParams(s, ctx, &device, &set, 0.0f);
    EXPECT_NEAR(set.gains[0], 0.2f * h, 1e-5);
    ctx->listenerGain = 1.0f;
    // Moving at 10 units a second towards the listener raises the pitch.
    s->velocity[2] = 10;
    aluSourceParams(s, ctx, &device, &set, 1.0f);
    EXPECT_NEAR(set.pitch, 343.3f / 333.3f, 1e-5);
    // Non-spatialised: the gain on every speaker and pitch 1.
    s->nonSpatial = true;
    s->pitch = 2.0f;
    s->minGain = 0.0f;
    aluSourceParams(s, ctx, &device, &set, 0.5f);
    EXPECT_FLOAT_EQ(set.gains[0], 0.5f);
    EXPECT_FLOAT_EQ(set.gains[1], 0.5f);
    EXPECT_FLOAT_EQ(set.pitch, 1.0f);
    ctx->mutex->Unlock();
}

TEST_F(AlFixture, RaisingTheGainRampsOverTheNextMix) {
    std::vector<int16_t> data(4096, 16384);
    const uint32_t b = Buffer(data.data(), static_cast<int32_t>(data.size() * 2), AL_FORMAT_MONO16);
    const uint32_t s = Source();
    alSourcei(s, AL_BUFFER, static_cast<int32_t>(b));
    alSourcei(s, AL_SOURCE_NONSPATIAL, 1);
    alSourcef(s, AL_GAIN, 0.0f);
    alSourcePlay(s);
    const std::vector<float> silent = Mix(100);
    EXPECT_EQ(silent[0], 0.0f);
    EXPECT_EQ(silent[198], 0.0f);
    alSourcef(s, AL_GAIN, 1.0f);
    const std::vector<float> ramp = Mix(100);
    EXPECT_FLOAT_EQ(ramp[0], 0.0f);
    EXPECT_NEAR(ramp[2 * 50], 0.25f, 1e-5);  // halfway up to 0.5
    EXPECT_NEAR(ramp[2 * 99], 0.5f * 99 / 100, 1e-5);
}


// A game may raise the channel count into the thousands: every source that
// plays is mixed, the 300th as well as the first.
TEST_F(AlFixture, EveryPlayingSourceIsMixedHoweverManyPlay) {
    std::vector<int16_t> data(1024, 16384);
    const uint32_t b = Buffer(data.data(), static_cast<int32_t>(data.size() * 2), AL_FORMAT_MONO16);
    for (const int count : {1, 300}) {
        std::vector<uint32_t> sources(static_cast<size_t>(count));
        alGenSources(count, sources.data());
        for (const uint32_t s : sources) {
            alSourcei(s, AL_BUFFER, static_cast<int32_t>(b));
            alSourcei(s, AL_SOURCE_NONSPATIAL, 1);
            alSourcef(s, AL_GAIN, 0.01f);
            alSourcePlay(s);
        }
        const std::vector<float> out = Mix(64);
        EXPECT_NEAR(out[2 * 10], 0.5f * 0.01f * count, 1e-4) << count << " sources";
        alDeleteSources(count, sources.data());
    }
}
TEST_F(AlFixture, SixteenBitOutputClampsAndUnknownFormatsStaySilent) {
    device.format = AL_FORMAT_STEREO16;
    ALC_SetupSpeakers(&device);
    const float loud[4] = {1.5f, -1.5f, 1.5f, -1.5f};
    const uint32_t b = Buffer(loud, sizeof(loud), AL_FORMAT_MONO_FLOAT32);
    const uint32_t s = Source();
    alSourcei(s, AL_BUFFER, static_cast<int32_t>(b));
    alSourcei(s, AL_SOURCE_NONSPATIAL, 1);
    alSourcePlay(s);
    int16_t out[8] = {};
    aluMixData(&device, out, 4);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[2], -32768);
    aluPostMix(&device, 4);

    static const double doubles[64] = {0.5};
    const uint32_t db = Buffer(doubles, sizeof(doubles), AL_FORMAT_MONO_DOUBLE);
    const uint32_t ds = Source();
    alSourcei(ds, AL_BUFFER, static_cast<int32_t>(db));
    alSourcePlay(ds);
    aluMixData(&device, out, 4);
    EXPECT_EQ(out[0], 0);
    aluPostMix(&device, 4);
    int32_t offset = 0;
    alGetSourcei(ds, AL_SAMPLE_OFFSET, &offset);
    EXPECT_EQ(offset, 4);  // silent, but time goes on
}

TEST_F(AlFixture, ALoopingSourceWithoutFramesStops) {
    uint32_t b = 0;
    alGenBuffers(1, &b);
    static const uint8_t three[3] = {};
    alBufferData(b, AL_FORMAT_MONO16, three, 3, 44100);  // refused: no frames
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    const uint32_t s = Source();
    alSourcei(s, AL_BUFFER, static_cast<int32_t>(b));
    alSourcei(s, AL_LOOPING, 1);
    alSourcePlay(s);
    Mix(256);
    int32_t state = 0;
    alGetSourcei(s, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_STOPPED);
}

// A position set far past the end of a short loop wraps at once: the mix
// does not walk round the loop once per time it fits (two billion rounds of
// a two-frame loop held the mixer, and the game's next audio call, ~0.4 s).
TEST_F(AlFixture, ALoopingSourceSetFarPastItsEndWrapsAtOnce) {
    const int16_t two[2] = {1000, -1000};
    const uint32_t b = Buffer(two, 4, AL_FORMAT_MONO16);
    const uint32_t s = Source();
    alSourcei(s, AL_BUFFER, static_cast<int32_t>(b));
    alSourcei(s, AL_LOOPING, 1);
    alSourcei(s, AL_SOURCE_RELATIVE, 1);
    alSourcePlay(s);
    alSourcef(s, AL_SAMPLE_OFFSET, 2e9f);  // an even frame count: frame 0
    ASSERT_EQ(alGetError(), AL_NO_ERROR);
    const auto start = std::chrono::steady_clock::now();
    const std::vector<float> out = Mix(4);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    const float g = 1.0f / std::sqrt(2.0f);
    EXPECT_FLOAT_EQ(out[0], 1000 / 32768.0f * g);
    EXPECT_FLOAT_EQ(out[2], -1000 / 32768.0f * g);
    EXPECT_FLOAT_EQ(out[4], 1000 / 32768.0f * g);
}

// Thousands of buffers, each filled as it is made and deleted oldest first
// (run-time sounds made and freed in turn): each look-up finds its buffer
// near an end of the list (50,000 took 4 s when every look-up walked
// from the oldest).
TEST_F(AlFixture, ManyBuffersMadeFilledAndDeletedInTurnAreFoundQuickly) {
    constexpr int kBuffers = 50000;
    const int16_t frame[1] = {100};
    std::vector<uint32_t> ids(kBuffers);
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t& id : ids) {
        alGenBuffers(1, &id);
        alBufferData(id, AL_FORMAT_MONO16, frame, 2, 44100);
    }
    ASSERT_EQ(alGetError(), AL_NO_ERROR);
    const uint32_t s = Source();
    alSourcei(s, AL_BUFFER, static_cast<int32_t>(ids[kBuffers / 2]));  // one from the middle
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    alSourcei(s, AL_BUFFER, 0);
    for (uint32_t id : ids) alDeleteBuffers(1, &id);
    // A walk of the buffer list per look-up takes seconds even in a plain
    // build; found by id, well under a second in a sanitized build on a
    // loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    for (uint32_t id : {ids.front(), ids[kBuffers / 2], ids.back()}) EXPECT_FALSE(alIsBuffer(id));
}

// A game that keeps tens of thousands of run-time sounds plays them in any
// order: every play finds its buffer without walking past the others (50,000
// look-ups from the middle of the list took about 3 s).
TEST_F(AlFixture, BuffersHeldByTheThousandAreFoundQuicklyInAnyOrder) {
    constexpr int kBuffers = 50000;
    const int16_t frame[1] = {100};
    std::vector<uint32_t> ids(kBuffers);
    for (uint32_t& id : ids) {
        alGenBuffers(1, &id);
        alBufferData(id, AL_FORMAT_MONO16, frame, 2, 44100);
    }
    const uint32_t s = Source();
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < kBuffers; ++k) {
        // Spread over the list, most of them far from both ends.
        alSourcei(s, AL_BUFFER, static_cast<int32_t>(ids[(kBuffers / 4 + (k * 7919) % (kBuffers / 2))]));
    }
    // A walk of the buffer list per look-up takes seconds even in a plain
    // build; found by id, well under a second in a sanitized build on a
    // loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    int32_t attached = 0;
    alGetSourcei(s, AL_BUFFER, &attached);
    EXPECT_EQ(attached, 1);
    alSourcei(s, AL_BUFFER, 0);
    alDeleteBuffers(kBuffers, ids.data());
    for (uint32_t id : {ids.front(), ids[kBuffers / 2], ids.back()}) EXPECT_FALSE(alIsBuffer(id));
}

TEST_F(AlFixture, AQueuedSourceCountsEachFinishedBuffer) {
    std::vector<int16_t> a(100, 1000), c(100, 2000);
    const uint32_t ids[2] = {Buffer(a.data(), 200, AL_FORMAT_MONO16), Buffer(c.data(), 200, AL_FORMAT_MONO16)};
    const uint32_t s = Source();
    alSourceQueueBuffers(s, 2, ids);
    alSourcei(s, AL_SOURCE_RELATIVE, 1);
    alSourcePlay(s);
    const std::vector<float> out = Mix(150);
    const float g = 1.0f / std::sqrt(2.0f);
    EXPECT_FLOAT_EQ(out[2 * 99], 1000 / 32768.0f * g);
    EXPECT_FLOAT_EQ(out[2 * 100], 2000 / 32768.0f * g);  // carried into the next buffer
    int32_t processed = 0;
    alGetSourcei(s, AL_BUFFERS_PROCESSED, &processed);
    EXPECT_EQ(processed, 1);
    Mix(150);
    alGetSourcei(s, AL_BUFFERS_PROCESSED, &processed);
    EXPECT_EQ(processed, 2);
    uint32_t out2[2];
    alSourceUnqueueBuffers(s, 2, out2);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(out2[0], ids[0]);
}

// A buffer deleted while a source holds it (a game freeing a sound that a
// play queue still holds): the queue goes on with the buffers after it and
// counts only the buffers it still holds; a source left with nothing stops.
TEST_F(AlFixture, DeletingAHeldBufferLeavesTheSourceConsistent) {
    std::vector<int16_t> a(100, 1000), b(100, 2000), c(100, 3000);
    uint32_t ids[3] = {Buffer(a.data(), 200, AL_FORMAT_MONO16), Buffer(b.data(), 200, AL_FORMAT_MONO16),
                       Buffer(c.data(), 200, AL_FORMAT_MONO16)};
    const uint32_t s = Source();
    alSourceQueueBuffers(s, 3, ids);
    alSourcei(s, AL_SOURCE_NONSPATIAL, 1);
    alSourcePlay(s);
    Mix(50);
    alDeleteBuffers(1, &ids[0]);  // the one playing
    alDeleteBuffers(1, &ids[2]);  // one still to come
    int32_t queued = 0, processed = 0, state = 0;
    alGetSourcei(s, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(s, AL_BUFFERS_PROCESSED, &processed);
    EXPECT_EQ(queued, 1);
    EXPECT_EQ(processed, 0);
    const std::vector<float> out = Mix(150);
    EXPECT_FLOAT_EQ(out[0], 2000 / 32768.0f);
    EXPECT_FLOAT_EQ(out[2 * 99], 2000 / 32768.0f);
    EXPECT_EQ(out[2 * 100], 0.0f);
    alGetSourcei(s, AL_SOURCE_STATE, &state);
    alGetSourcei(s, AL_BUFFERS_PROCESSED, &processed);
    EXPECT_EQ(state, AL_STOPPED);
    EXPECT_EQ(processed, 1);
    uint32_t back = 0;
    alSourceUnqueueBuffers(s, 1, &back);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(back, ids[1]);

    const uint32_t single = Buffer(a.data(), 200, AL_FORMAT_MONO16);
    alSourcei(s, AL_BUFFER, static_cast<int32_t>(single));
    alSourcePlay(s);
    alDeleteBuffers(1, &single);
    alGetSourcei(s, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_STOPPED);
}

TEST(AlDevice, PanningTableFollowsTheSpeakerAngles) {
    ALCdevice_struct d;
    d.format = AL_FORMAT_STEREO_FLOAT32;
    ALC_SetupSpeakers(&d);
    EXPECT_NEAR(d.panning[0][kFrontLeft], std::cos(0.7853982f), 1e-5);  // straight ahead
    EXPECT_NEAR(d.panning[128][kFrontRight], 1.0f, 1e-6);
    EXPECT_NEAR(d.panning[384][kFrontLeft], 1.0f, 1e-6);
    d.format = AL_FORMAT_51CHN32;
    ALC_SetupSpeakers(&d);
    EXPECT_EQ(d.outputChannels, 5);
    EXPECT_EQ(d.deviceChannels, 6);
    EXPECT_NEAR(d.panning[0][kFrontCentre], 1.0f, 1e-6);
}

TEST(AlDevice, DeviceQueriesAnswerFixedTexts) {
    EXPECT_STREQ(alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER), "default");
    ALCdevice_struct d;
    EXPECT_STREQ(alcGetString(&d, ALC_DEVICE_SPECIFIER), "ZEDaveDU Device");
    int32_t out = 77;
    alcGetIntegerv(&d, ALC_CAPTURE_SAMPLES, 0, &out);
    EXPECT_EQ(out, 77);
}

}  // namespace
