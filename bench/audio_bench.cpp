// Audio: one block of the mixer (aluMixData + aluPostMix) with 128 voices,
// mono and stereo, at varied pitches and places, against the block's playing
// time (the "load" counter must stay under 0.10); and decoding a 60-second
// stereo Ogg whole with DecompressOgg, side by side with the reference
// decoder (`oggdec --raw -o /dev/null`) on the same file in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/al/al.h"
#include "audio/al/al_device.h"
#include "audio/al/al_mixer.h"
#include "audio/engine/audio_asset.h"
#include "audio/ogg/ogg_decode.h"

namespace {

constexpr int32_t kBlock = 1024;
constexpr int32_t kRate = 44100;

struct MixScene {
    ALCdevice_struct device;
    ALCcontext* ctx = nullptr;
    std::vector<int16_t> mono, stereo;
    std::vector<float> out;

    MixScene() {
        device.format = AL_FORMAT_STEREO_FLOAT32;
        device.frequency = kRate;
        ALC_SetupSpeakers(&device);
        ctx = alcCreateContext(&device);
        alcMakeContextCurrent(ctx);
        mono.resize(kRate * 2);
        stereo.resize(kRate * 4);
        for (size_t i = 0; i < mono.size(); ++i) mono[i] = int16_t(10000 * std::sin(i * 0.05));
        for (size_t i = 0; i < stereo.size(); ++i) stereo[i] = int16_t(10000 * std::sin(i * 0.031));
        uint32_t buffers[2];
        alGenBuffers(2, buffers);
        alBufferData(buffers[0], AL_FORMAT_MONO16, mono.data(), int32_t(mono.size() * 2), 22050);
        alBufferData(buffers[1], AL_FORMAT_STEREO16, stereo.data(), int32_t(stereo.size() * 2), kRate);
        for (int i = 0; i < 128; ++i) {
            uint32_t s = 0;
            alGenSources(1, &s);
            alSourcei(s, AL_BUFFER, int32_t(buffers[i % 2]));
            alSourcei(s, AL_LOOPING, 1);
            alSourcef(s, AL_PITCH, 0.5f + 1.5f * float(i) / 127.0f);
            const float angle = float(i) * 0.37f;
            alSource3f(s, AL_POSITION, 20.0f * std::cos(angle), 0.0f, 20.0f * std::sin(angle));
            alSourcef(s, AL_GAIN, 0.5f + 0.5f * float(i % 3) / 2.0f);
            alSourcePlay(s);
        }
        out.resize(size_t(kBlock) * 2);
    }
    ~MixScene() {
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(ctx);
    }
};

void BM_Mix128Voices(benchmark::State& state) {
    MixScene scene;
    for (auto _ : state) {
        aluMixData(&scene.device, scene.out.data(), kBlock);
        aluPostMix(&scene.device, kBlock);
        benchmark::DoNotOptimize(scene.out.data());
    }
    // Seconds of mixing per second of sound; the counter inverts the rate.
    state.counters["load"] = benchmark::Counter(double(state.iterations()) * kBlock / kRate,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Mix128Voices)->Unit(benchmark::kMicrosecond);

std::string LongOgg() { return std::string(RUNNER_TEST_SOUNDS) + "/long_60s.ogg"; }

void BM_DecompressOgg60s(benchmark::State& state) {
    std::ifstream f(LongOgg(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
    ALCdevice_struct device;
    ALCcontext* ctx = alcCreateContext(&device);
    alcMakeContextCurrent(ctx);
    for (auto _ : state) {
        CAudioAsset a;
        a.compressedData = bytes.data();
        a.compressedLength = uint32_t(bytes.size());
        uint32_t id = DecompressOgg(&a);
        if (id == 0) state.SkipWithError("the sound did not decode");
        alDeleteBuffers(1, &id);
    }
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(ctx);
}
BENCHMARK(BM_DecompressOgg60s)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference decoder on the same file, timed as a whole process.
void BM_OggdecReference60s(benchmark::State& state) {
    const std::string command = std::string(RUNNER_OGGDEC) + " -Q --raw -o /dev/null " + LongOgg();
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("oggdec failed");
    }
}
BENCHMARK(BM_OggdecReference60s)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
