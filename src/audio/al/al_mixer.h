// The audio library's software mixer: every playing source of the current
// context resampled, placed in 3D and added into the device's block, then
// the sources advanced. Called on the device's mixing thread.
#pragma once
#include <cstdint>

struct ALCcontext;
struct ALCdevice_struct;
struct ALsource;

// Nine per-slot gains and the effective pitch.
struct ALParameterSet {
    float gains[9];
    float pitch;
};

// Mixes `frames` frames of every playing source into `out` in the device's
// format (floats, or 16-bit for 2-byte formats).
void aluMixData(ALCdevice_struct* device, void* out, int32_t frames);
// Advances the playing sources by what the last mix consumed.
void aluPostMix(ALCdevice_struct* device, int32_t frames);
// One parameter set for a source at a gain.
void aluSourceParams(const ALsource* source, const ALCcontext* context, const ALCdevice_struct* device,
                     ALParameterSet* set, float gain);
// Adds one source's resampled samples into the mix buffer, ramping each
// channel pair's gain from the current to the target set over `ramp` frames.
void aluMixSourceChannels(int32_t sourceChannels, const float* samples, int32_t deviceChannels, float* mix,
                          const float* currentGains, const float* targetGains, int32_t ramp, int32_t frames);
// Resamples up to `count` frames of the source's buffers at its step from its
// position (a copy; the source is not moved) into `out`; returns the frames
// produced.
int32_t ALU_Resample(float* out, int32_t count, const ALsource* source, uint32_t step);

// The overlay of playing sources (debug overlay, audio flag).
void AudioDebugDraw();
