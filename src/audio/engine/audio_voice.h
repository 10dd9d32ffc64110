// Voices: one playback of a sound on one library source (voice k plays on
// source k), found by reuse, a free voice, a new voice or stealing by
// priority; the three ways to start a sound; stopping, pausing, resuming.
#pragma once
#include <cstdint>

struct CAudioAsset;
struct CAudioEmitter;

constexpr int32_t kFirstVoiceId = 400000;

struct CAudioVoice {
    bool loop = false;
    bool active = false;
    int32_t stopTicks = 0;
    bool streamed = false;
    bool stopRequested = false;
    int32_t source = -1;
    int32_t voiceId = 0;
    int32_t soundId = -1;
    float priority = 1.0f;
    float pitch = 1.0f;
    float gain = 1.0f;
    float gainStep = 0.0f;
    int32_t fadeTicks = 0;
    uint32_t listenerMask = 1;
    CAudioEmitter* emitter = nullptr;
};

CAudioVoice* Audio_PlaySoundCore(int32_t soundId, float priority);
int32_t Audio_PlaySimpleSound(int32_t soundId, float priority, bool loop);
int32_t Audio_PlaySoundAt(int32_t soundId, float x, float y, float z, float falloffRef, float falloffMax,
                          float falloffFactor, bool loop, float priority);
int32_t Audio_PlaySound(int32_t emitter, int32_t soundId, bool loop, float priority);
bool Audio_StartVoice(CAudioAsset* sound, CAudioVoice* voice);
void Audio_StopVoice(CAudioVoice* voice, bool hard);
void Audio_StopSound(int32_t id);
void Audio_StopAll(bool hard);
void Audio_ReleaseVoice(CAudioVoice* voice);
void Audio_PauseVoice(CAudioVoice* voice);
void Audio_ResumeVoice(CAudioVoice* voice);
void Audio_PauseSound(int32_t id);
void Audio_ResumeSound(int32_t id);
void Audio_PauseAll();
void Audio_ResumeAll();

// The first active voice with this id that is not counting a soft stop.
CAudioVoice* Audio_FindVoice(int32_t voiceId);
// The library source id a voice plays on (0 when it has none).
uint32_t Audio_VoiceSource(const CAudioVoice* voice);
// Active, not counting stop ticks, its sound exists, and it is streamed or
// its source plays or is paused.
bool Audio_VoiceIsPlaying(const CAudioVoice* voice);
// Pushes sound gain x voice gain x emitter gain to the voice's source.
void Audio_PushVoiceGain(CAudioVoice* voice);
// The voice step of the tick.
void Audio_TickVoices();
