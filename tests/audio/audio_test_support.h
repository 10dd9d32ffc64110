// An audio engine started on SDL's dummy output, and sounds made in memory.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/engine/audio_engine.h"
#include "audio/legacy/sound_hardware.h"

// A RIFF/WAVE file of 16-bit samples (mono or interleaved stereo).
inline std::vector<uint8_t> MakeWav(const std::vector<int16_t>& samples, int channels, int rate, int bits = 16) {
    std::vector<uint8_t> w;
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) w.push_back(uint8_t(v >> (8 * i))); };
    auto u16 = [&](uint16_t v) { w.push_back(uint8_t(v)); w.push_back(uint8_t(v >> 8)); };
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    w.insert(w.end(), {'R', 'I', 'F', 'F'});
    u32(36 + dataBytes);
    w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16);
    u16(1);
    u16(uint16_t(channels));
    u32(uint32_t(rate));
    u32(uint32_t(rate * channels * bits / 8));
    u16(uint16_t(channels * bits / 8));
    u16(uint16_t(bits));
    w.insert(w.end(), {'d', 'a', 't', 'a'});
    u32(dataBytes);
    for (int16_t s : samples) u16(uint16_t(s));
    return w;
}

class AudioEngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        Audio_Reset();
        Audio_SetNoAudio(false);
        Audio_SetEnabled(true);
        SoundHardware::Init();
        Audio_Init();
    }
    void TearDown() override {
        SoundHardware::Quit();
        Audio_Reset();
    }
    // A prepared WAV sound in the asset table; its index.
    int32_t AddWavSound(const char* name, const std::vector<int16_t>& samples, int channels = 1, int rate = 44100) {
        wavs.reserve(64);  // the sounds point into these bytes
        wavs.push_back(MakeWav(samples, channels, rate));
        CAudioAsset* a = new CAudioAsset();
        a->fileName = nullptr;
        a->data = wavs.back().data();
        a->dataLength = uint32_t(wavs.back().size());
        g_Audio.assets.push_back(a);
        g_Audio.names.push_back(strdupName(name));
        Audio_PrepareSound(a, 0);
        return int32_t(g_Audio.assets.size() - 1);
    }
    static char* strdupName(const char* name);
    std::vector<std::vector<uint8_t>> wavs{};
};

#include "foundation/memory_manager.h"
inline char* AudioEngineFixture::strdupName(const char* name) {
    char* c = static_cast<char*>(MM_ALLOC(strlen(name) + 1));
    memcpy(c, name, strlen(name) + 1);
    return c;
}
