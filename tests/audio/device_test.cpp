// The audio library on SDL's devices: the disk driver's output file read back,
// its input file as a microphone, and the fall-back to the null device.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/al/al.h"
#include "audio/al/al_device.h"
#include "audio/legacy/sound_hardware.h"
#include "foundation/memory_manager.h"
#include "foundation/mutex.h"
#include "foundation/ring_buffer.h"
#include "foundation/timing.h"

namespace {

// One file a process: two runs of the audio tests at once (two build trees,
// or a whole run beside ctest) must not write into each other's.
std::string TempPath(const char* name) {
    return std::string(RUNNER_BINARY_DIR) + "/" + name + "." + std::to_string(getpid());
}

uint64_t FileSize(const std::string& path) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    return f ? static_cast<uint64_t>(f.tellg()) : 0;
}

uint32_t PlayConstant(std::vector<int16_t>* data, int16_t value, size_t frames, int rate) {
    data->assign(frames, value);
    uint32_t b = 0, s = 0;
    alGenBuffers(1, &b);
    alBufferData(b, AL_FORMAT_MONO16, data->data(), int32_t(frames * 2), rate);
    alGenSources(1, &s);
    alSourcei(s, AL_BUFFER, int32_t(b));
    alSourcei(s, AL_SOURCE_RELATIVE, 1);
    alSourcePlay(s);
    return s;
}

TEST(AudioDevice, CentredMonoPlaysAtItsLevelOnBothChannels) {
    const std::string out = TempPath("disk_output.raw");
    std::remove(out.c_str());
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    ASSERT_TRUE(AudioLibraryInit());
    std::vector<int16_t> data;
    const uint32_t s = PlayConstant(&data, 16384, 22050, 44100);
    const int64_t start = Timing_Time();
    int32_t state = AL_PLAYING;
    while (state == AL_PLAYING && Timing_Time() - start < 10000000) {
        Sleep_ms(10);
        alGetSourcei(s, AL_SOURCE_STATE, &state);
    }
    EXPECT_EQ(state, AL_STOPPED);
    // Stopped means the mixer took the last frames; the driver writes the
    // buffer holding them afterwards. Closing at once may drop it on a busy
    // machine, so wait until the file holds the sound and a few buffers of
    // silence after it (8 bytes a stereo float frame).
    const uint64_t enough = 8u * (22050 + 4 * 4096);
    while (FileSize(out) < enough && Timing_Time() - start < 20000000) Sleep_ms(10);
    ASSERT_TRUE(AudioLibraryExit());
    std::ifstream f(out, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), {});
    std::remove(out.c_str());
    ASSERT_GT(bytes.size(), 8u * 22050);
    std::vector<float> samples(bytes.size() / 4);
    memcpy(samples.data(), bytes.data(), samples.size() * 4);
    size_t loud = 0;
    for (size_t i = 0; i + 1 < samples.size(); i += 2) {
        if (samples[i] == 0.0f) continue;
        EXPECT_NEAR(samples[i], 0.35355f, 1e-4) << i;
        EXPECT_NEAR(samples[i + 1], 0.35355f, 1e-4) << i;
        ++loud;
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_EQ(loud, 22050u);  // exactly the sound's frames, nothing more
}

TEST(AudioDevice, AnUnknownDriverFallsBackToTheNullDeviceAndKeepsTime) {
    setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
    ASSERT_TRUE(AudioLibraryInit());
    std::vector<int16_t> data;
    const uint32_t s = PlayConstant(&data, 1000, 13230, 44100);  // 0.3 s
    const int64_t start = Timing_Time();
    int32_t state = AL_PLAYING;
    while (state == AL_PLAYING && Timing_Time() - start < 10000000) {
        Sleep_ms(5);
        alGetSourcei(s, AL_SOURCE_STATE, &state);
    }
    const double seconds = (Timing_Time() - start) / 1e6;
    EXPECT_EQ(state, AL_STOPPED);
    // Not before its 0.3 s; after it within a few of the null device's
    // blocks, or later when its thread is starved on a loaded machine.
    EXPECT_GT(seconds, 0.25);
    EXPECT_LT(seconds, 3.0);
    EXPECT_TRUE(AudioLibraryExit());
}

// The microphone is a 48 kHz ramp: read back at 16 kHz each sample is the
// running average of three, so output k (from 1) is 3k - 2.
TEST(AudioDevice, RecordingAveragesTheHardwareRateDown) {
    const std::string in = TempPath("disk_input.raw");
    {
        std::ofstream f(in, std::ios::binary);
        for (int i = 0; i < 96000; ++i) {
            const int16_t v = int16_t(i % 30000);
            f.write(reinterpret_cast<const char*>(&v), 2);
        }
    }
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILEIN", in.c_str(), 1);
    setenv("SDL_DISKAUDIOFILE", TempPath("disk_output2.raw").c_str(), 1);
    ALCdevice_struct* d = alcCaptureOpenDevice("default", 16000, AL_FORMAT_MONO16, 32000);
    alcCaptureStart(d);
    auto* cap = static_cast<ALCdevice_capture_system*>(d);
    ASSERT_NE(cap->unit, 0u);
    EXPECT_FLOAT_EQ(cap->ratio, 3.0f);
    const int64_t start = Timing_Time();
    while (d->AvailableSamples() < 4000 && Timing_Time() - start < 10000000) Sleep_ms(10);
    ASSERT_GE(d->AvailableSamples(), 4000);
    std::vector<int16_t> out(4000);
    alcCaptureSamples(d, out.data(), 4000);
    EXPECT_EQ(out[0], 0);
    for (int k = 1; k < 4000; ++k) {
        ASSERT_EQ(out[size_t(k)], 3 * k - 2) << k;
    }
    alcCaptureCloseDevice(d);
    std::remove(in.c_str());
    std::remove(TempPath("disk_output2.raw").c_str());
}

// A backlog longer than the one-second work buffer (here 2.5 s of a 48 kHz
// ramp) is read in pieces: every output sample comes from the ring, none
// from past the buffer, and each piece starts over like a read of its own.
TEST(AudioDevice, ABacklogLongerThanASecondIsReadInPieces) {
    ALCdevice_capture_system d;
    d.ratio = 3.0f;
    d.hardwareRate = 48000;
    d.tempBytes = 48000 * 2;
    d.temp = static_cast<uint8_t*>(MM_ALLOC_CLEAR(static_cast<uint64_t>(d.tempBytes)));
    d.ring = new RingBuffer();
    ASSERT_TRUE(d.ring->Create(static_cast<uint64_t>(d.tempBytes) * 32));
    std::vector<int16_t> ramp(120000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t(i % 30000);
    d.ring->Write(ramp.data(), ramp.size() * 2);
    EXPECT_EQ(d.AvailableSamples(), 40000);
    std::vector<int16_t> out(40000, -1);
    d.CaptureSamples(out.data(), 40000);
    // Pieces of 16000 output samples (one second at the hardware rate).
    for (int piece = 0; piece < 3; ++piece) {
        const int first = piece * 16000;
        const int base = first * 3;
        EXPECT_EQ(out[size_t(first)], int16_t(base % 30000)) << piece;
        const int end = std::min(first + 16000, 40000);
        for (int k = first + 1; k < end; ++k) {
            const int i = base + 3 * (k - first) - 2;  // the averaged middle sample
            if ((i - 1) / 30000 != (i + 1) / 30000) continue;  // the ramp starts over inside
            ASSERT_EQ(out[size_t(k)], int16_t(i % 30000)) << k;
        }
    }
    EXPECT_EQ(d.AvailableSamples(), 0);
    d.CloseCapture();
}

}  // namespace
