// The audio engine: the game's sounds (SOND and AUDO), the pool of library
// sources with the voices on them, emitters, the listener, groups, run-time
// sounds and recorders, advanced once per runner tick.
#pragma once
#include <cstdint>
#include <vector>

#include "audio/engine/audio_asset.h"
#include "audio/engine/audio_emitter.h"
#include "audio/engine/audio_group.h"
#include "audio/engine/audio_voice.h"

class COggAudio;
struct ALCdevice_struct;

constexpr int32_t kBufferSoundBase = 100000;
constexpr int32_t kPlayQueueBase = 200000;
constexpr int32_t kStreamBase = 300000;
constexpr float kDefaultMaxDistance = 100000.0f;

struct CAudioRecorder {
    int32_t sampleRate = 16000;
    int32_t format = 0;
    char* deviceName = nullptr;
    bool recording = false;
    ALCdevice_struct* device = nullptr;
};

struct AudioEngineState {
    bool newAudio = false;  // the options' new-audio setting, as read
    bool enabled = false;  // the new-audio setting, cleared under "-noaudio"
    int32_t channelCount = 128;
    std::vector<uint32_t> sourceIds;
    std::vector<CAudioVoice*> voices;
    std::vector<CAudioEmitter*> emitters;
    std::vector<CAudioAsset*> assets;
    std::vector<char*> names;
    std::vector<CAudioAsset*> bufferSounds;
    std::vector<CAudioAsset*> playQueues;
    std::vector<CAudioAsset*> streams;
    std::vector<CAudioRecorder*> recorders;
    std::vector<char*> recordingDevices;
    std::vector<CAudioGroup*> groups;
    CAudioListener* listener = nullptr;
    int32_t falloffModel = 0;
    uint32_t defaultListenerMask = 1;
    int32_t nextVoiceId = 400001;
    COggAudio* ogg = nullptr;
};

extern AudioEngineState g_Audio;

// "-noaudio": both sound systems off.
void Audio_SetNoAudio(bool on);
bool Audio_NoAudio();
// The options chunk's new-audio setting (before Audio_Init).
void Audio_SetEnabled(bool on);
bool Audio_IsEnabled();
// The setting as the game data chose it, whether or not "-noaudio" switched
// the engine off: it decides which sound system's tables the game's sound
// indices name.
bool Audio_UsesNewAudio();

// Chunk readers (offsets count from `file`). False when the chunk is damaged.
bool Audio_Load(const uint8_t* payload, uint32_t size, const uint8_t* file, uint64_t fileSize);
bool Audio_WAVs(const uint8_t* payload, uint32_t size, const uint8_t* file, uint64_t fileSize, int32_t groupKey);
void Audio_Prepare();
// Prepares one sound for a group (also on group loader threads).
void Audio_PrepareSound(CAudioAsset* sound, int32_t group);
void Audio_Init();
void Audio_CreateSources(int32_t n);
void Audio_SetChannelCount(int32_t n);
void Audio_Tick();
void Audio_Shutdown();
// Frees every table and restores the start-up state (tests, game restart).
void Audio_Reset();

// The sound of an id (assets, buffer sounds, play queues, live streams).
CAudioAsset* Audio_GetSound(int32_t id);
int32_t Audio_FindSound(const char* name);
int32_t Audio_SoundCount();
const char* Audio_SoundName(int32_t index);
// The name-table entry of a sound id, "<undefined>" otherwise.
const char* Audio_NameOf(int32_t soundId);
// Reads and clears the library's error; logs it with the step's text.
bool Audio_CheckALError(const char* step);
// The game's frame rate for fades: the game speed when set, else the room's
// speed, else 30.
int32_t Audio_FrameRate();
// The library source of a voice's source index.
uint32_t Audio_SourceId(int32_t index);
