// The legacy sound system: sounds of the SOND and AUDO chunks (and added from
// files) played through the sound hardware, MP3 music by file name; the
// Sound_Prepare step and the per-tick sound update for both sound systems.
#pragma once
#include <cstdint>

class CStream;

class CSound {
public:
    CSound();
    ~CSound();
    CSound(const CSound&) = delete;
    CSound& operator=(const CSound&) = delete;

    void Reset();
    bool InitFromChunk(const uint8_t* entry, const uint8_t* file, uint64_t fileSize);
    bool LoadFromFile(const char* path, int32_t kind, bool preload);
    void Prepare();
    void PrepareIfPreload();
    int32_t GetSoundId();
    void Discard();

    int32_t m_kind = -1;
    char* m_extension = nullptr;
    char* m_fileName = nullptr;
    CStream* m_stream = nullptr;
    bool m_preload = true;
    int32_t m_effects = 0;
    double m_volume = 1.0;
    double m_pan = 0.0;
    int32_t m_hardwareId = -1;
    const uint8_t* m_data = nullptr;  // the AUDO entry's bytes (after its length)
    uint32_t m_dataLength = 0;
    int32_t m_dataIndex = -1;
};

// Chunk readers; false when the chunk is damaged.
bool Sound_Init(const uint8_t* payload, uint32_t size, const uint8_t* file, uint64_t fileSize);
bool Wave_Init(const uint8_t* payload, uint32_t size, const uint8_t* file, uint64_t fileSize);

int32_t Sound_Count();
bool Sound_Exists(int32_t index);
const char* Sound_GetName(int32_t index);
int32_t Sound_Find(const char* name);
CSound* Sound_Data(int32_t index);
int32_t Sound_Add(const char* path, int32_t kind, bool preload);
bool Sound_Replace(int32_t index, const char* path, int32_t kind, bool preload);
bool Sound_Delete(int32_t index);
void Sound_Reset();
void Sound_Release();

void Sound_Play(const char* fileName, int32_t id, bool loop);
void Sound_Stop(const char* fileName, int32_t id);
bool Sound_IsPlaying(const char* fileName, int32_t id);
void Sound_StopAll();
void Sound_SetVolume(int32_t id, int32_t ms, double volume);
void Sound_SetGlobalVolume(double volume);

// The Sound_Prepare step: the sound hardware and audio library, the legacy
// sounds, then the audio engine. Always succeeds.
bool Sound_Prepare();
// Once per runner tick, also while paused.
void SoundTick();
// Game end: the engine and the library shut down.
void SoundHardwareShutdown();
