// One playable sound of the audio engine: a sound of the game data, a buffer
// sound, a play queue or a stream.
#pragma once
#include <cstdint>

struct CAudioVoice;

struct CAudioAsset {
    char* fileName = nullptr;
    float gain = 1.0f;
    float pitch = 1.0f;
    // The sound's bytes (after the entry's length word) inside the game data
    // or a loaded group file; null until attached.
    const uint8_t* data = nullptr;
    uint32_t dataLength = 0;
    int32_t engineBuffer = -1;  // buffer sounds: the engine buffer they came from
    int32_t dataIndex = -1;
    int32_t audioBuffer = 0;  // library buffer of the decoded sound; 0 or -1: none
    float gainStep = 0.0f;
    int32_t fadeTicks = 0;
    bool streamedFromFile = false;
    bool compressed = false;
    bool decompressOnLoad = false;
    bool destroyed = false;  // streams only
    const uint8_t* compressedData = nullptr;
    uint32_t compressedLength = 0;
    char* resolvedPath = nullptr;
    float length = -1.0f;
    int32_t sampleRate = 0;
    int32_t channels = 1;
    int64_t totalSamples = 0;
    float startPosition = 0.0f;
    int32_t group = 0;
    int32_t queueFormat = 0;
    int32_t queueChannels = 0;
    CAudioVoice* queueVoice = nullptr;
    bool isPlayQueue = false;

    bool IsStreamed() const { return streamedFromFile || compressed; }
};

// Frees the record with its names and its library buffer (when the library
// still knows it).
void AudioAsset_Free(CAudioAsset* asset);
// Sets the three storage bytes from a SOND kind word.
void AudioAsset_SetKind(CAudioAsset* asset, int32_t kind);
