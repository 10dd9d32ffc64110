// Emitters (movable sound origins carrying their voices), the one listener,
// the falloff model and listener masks.
#pragma once
#include <cstdint>
#include <vector>

struct CAudioVoice;

struct CAudioEmitter {
    float x = 0, y = 0, z = 0;
    float vx = 0, vy = 0, vz = 0;
    bool active = false;
    float falloffRef = 100.0f;
    float falloffMax = 100000.0f;
    float falloffFactor = 1.0f;
    float gain = 1.0f;
    float pitch = 1.0f;
    uint32_t listenerMask = 1;
    std::vector<CAudioVoice*> voices;  // not owned; null slots are free
};

struct CAudioListener {
    float x = 0, y = 0, z = 0;
    float vx = 0, vy = 0, vz = 0;
    float lookX = 0, lookY = 0, lookZ = 1;
    float upX = 0, upY = 1, upZ = 0;
    float gain = 1.0f;
};

int32_t Audio_CreateEmitter();
void Audio_FreeEmitter(int32_t index);
// The active emitter of an index, or null.
CAudioEmitter* Audio_GetEmitter(int32_t index);
// The emitter record of an index whether active or not, or null.
CAudioEmitter* Audio_EmitterSlot(int32_t index);
void Audio_SetEmitterPitch(int32_t index, float pitch);
void Audio_SetEmitterFalloff(int32_t index, float ref, float max, float factor);
void Audio_AttachVoice(CAudioEmitter* emitter, CAudioVoice* voice);
void Audio_DetachVoice(CAudioVoice* voice);
// The emitter step of the tick.
void Audio_TickEmitters();
// The listener pushed to the library (start of the tick).
void Audio_UpdateListener();
// The library distance model of a falloff index; -1 (with the log line)
// for an unknown index.
int32_t Audio_FalloffModel();
void Audio_SetFalloffModel(int32_t model);
