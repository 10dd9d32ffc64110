// Audio groups: sounds whose data lives in "audiogroup%d.dat" files, loaded
// on a loader thread on demand and unloaded once their voices are gone.
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/mutex.h"

struct CAudioAsset;

enum AudioGroupState : int32_t {
    kGroupUnloaded = 0,
    kGroupLoading = 1,
    kGroupLoaded = 2,
    kGroupUnloading = 3,
};

struct CAudioGroup {
    int32_t state = kGroupUnloaded;
    int32_t index = 0;
    int32_t soundCount = 0;
    int32_t listed = 0;
    int32_t loadedCounter = 0;
    int32_t progress = 0;
    uint8_t* fileData = nullptr;
    int32_t fileSize = 0;
    char* name = nullptr;
    CThread* thread = nullptr;
    Mutex* termMutex = nullptr;
    std::vector<CAudioAsset*> sounds;
};

// The AGRP chunk reader. False when the chunk is damaged.
bool AudioGroup_Load(const uint8_t* payload, uint32_t size, const uint8_t* file, uint64_t fileSize);
int32_t AudioGroup_Count();
void AudioGroup_AssignSounds();
bool AudioGroup_LoadGroup(int32_t group);
bool AudioGroup_UnloadGroup(int32_t group);
bool AudioGroup_IsLoaded(int32_t group);
int32_t AudioGroup_GetProgress(int32_t group);
const char* AudioGroup_Name(int32_t group);
void AudioGroup_Update();
// Stops every loader thread and frees every group.
void AudioGroup_FreeAll();
void Audio_StopGroup(int32_t group);
void Audio_SetGroupGain(int32_t group, float gain, int32_t ms);
bool Audio_GroupIsIdle(int32_t group);
