// The bottom of the legacy sound system: WAV sounds as library buffers with
// four sources each, their fades, one piece of MP3 music on a source of its
// own, and the start and end of the audio library for both sound systems.
#pragma once
#include <cstdint>

struct HardwareSound {
    uint32_t buffer = 0;
    uint32_t sources[4] = {0, 0, 0, 0};
    int32_t nextSource = 0;
    float volume = 1.0f;
    float fadeStep = 0.0f;
    int32_t fadeSteps = 0;
};

// Starts the audio library: the output device (the null device when no
// output opens), one context made current. False when already started.
bool AudioLibraryInit();
bool AudioLibraryExit();

namespace SoundHardware {
void Init();
void Quit();
HardwareSound* Load(const uint8_t* bytes, uint64_t length);
void Play(HardwareSound* sound, bool loop);
void Stop(HardwareSound* sound);
bool Playing(HardwareSound* sound);
// Starts a fade of a sound, or of the music when sound is null.
void SetVolume(HardwareSound* sound, int32_t ms, float volume);
void SetMasterVolume(float volume);
float MasterVolume();
void PlayMP3(const char* name, bool loop);
void PlayMIDI(const char* name, bool loop);
void StopMusic();
bool PlayingMP3();
void Tick();
// The name the next loaded sound's buffer is labelled with.
void SetCurrentSoundName(const char* name);
}  // namespace SoundHardware

// Hardware sound ids: indices into the table. Kind 3 is stored as 1; kinds
// 1 (and 3) get no hardware sound from memory.
int32_t SoundHardware_AllocId(int32_t kind);
int32_t SoundHardware_FromStream(const uint8_t* bytes, uint64_t length, int32_t kind);
// Stops and frees the id's hardware sound; the entry stays taken.
void SoundHardware_Release(int32_t id);
int32_t SoundHardware_Count();
int32_t SoundHardware_Kind(int32_t id);
HardwareSound* SoundHardware_Sound(int32_t id);
// Empties the table (start-up) and frees what it holds.
void SoundHardware_ClearTable();
// Loads the sound's data with its length checked against the block it lies
// in (length after the word).
int32_t SoundHardware_FromMemoryChecked(const uint8_t* data, uint32_t length, int32_t kind);
