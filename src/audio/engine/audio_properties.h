// Properties of sounds and voices: gain with timed fades, pitch, length,
// track position and the playback queries.
#pragma once
#include <cstdint>

void Audio_SetGain(int32_t id, float gain, int32_t ms);
float Audio_GetGain(int32_t id);
void Audio_SetPitch(int32_t id, float pitch);
float Audio_GetPitch(int32_t id);
float Audio_GetSoundLength(int32_t id);
float Audio_GetTrackPos(int32_t id);
void Audio_SetTrackPosition(int32_t id, float seconds);
bool Audio_IsPlaying(int32_t id);
bool Audio_IsPaused(int32_t id);
bool Audio_Exists(int32_t id);
int32_t Audio_GetType(int32_t id);
const char* Audio_GetName(int32_t id);
