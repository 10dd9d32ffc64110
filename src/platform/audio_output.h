// The system's sound output and microphone, over SDL's audio devices. The
// audio library's devices sit on top of this; nothing else of SDL's audio
// is seen outside the platform layer.
#pragma once
#include <cstdint>

// Called on the device's thread for every block: fill frames x channels
// interleaved floats.
using PlatformAudioRenderFn = void (*)(void* user, float* out, int32_t frames);
// Called on the device's thread with each block of recorded 16-bit mono
// samples.
using PlatformAudioCaptureFn = void (*)(void* user, const uint8_t* data, int32_t bytes);

struct PlatformAudioFormat {
    int32_t frequency;
    int32_t channels;
    int32_t frames;  // frames per callback block
};

// Opens the default output asking for 44100 Hz stereo float and takes the
// device's own rate and, when allowed, its channel count (written to
// *format). The device starts paused. 0 on failure, with the reason in
// *error.
uint32_t PlatformAudio_OpenOutput(PlatformAudioRenderFn render, void* user, bool takeDeviceChannels,
                                  PlatformAudioFormat* format, const char** error);
// Opens the default microphone for 16-bit mono at its own rate (asking for
// 48000 Hz); the rate goes to *frequency. Starts paused. 0 on failure.
uint32_t PlatformAudio_OpenCapture(PlatformAudioCaptureFn capture, void* user, int32_t* frequency,
                                   const char** error);
void PlatformAudio_Pause(uint32_t device, bool pause);
// Waits for a callback in progress to end; none follows.
void PlatformAudio_Close(uint32_t device);
