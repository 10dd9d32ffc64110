// The streamed player: four worker threads keep the sources of voices that
// play compressed sounds fed with two 16 KB buffers each, and sync groups
// mix several compressed sounds in lock-step through one source of their
// own.
#pragma once
#include <cstdint>
#include <vector>

#include <tremor/ivorbisfile.h>

#include "audio/ogg/ogg_decode.h"
#include "foundation/mutex.h"

struct CAudioAsset;

constexpr int32_t kOggHalfBytes = 0x4000;

// Command bits of a channel.
constexpr uint8_t kOggPlay = 0x1;
constexpr uint8_t kOggLoop = 0x2;
constexpr uint8_t kOggStartPaused = 0x4;
constexpr uint8_t kOggStop = 0x8;
constexpr uint8_t kOggSeek = 0x10;

// Messages of a thread, printed by the main thread's update.
struct OggMessages {
    char text[2048];
    int32_t length = 0;
    bool pending = false;
    void Add(Mutex* mutex, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    void Print(Mutex* mutex, int32_t index);
};

struct SOggChannel {
    OggVorbis_File decoder;
    bool open = false;
    int32_t infoChannels = 0;
    int32_t infoRate = 0;
    uint8_t* decode = nullptr;  // 32 KB: two halves
    int32_t currentHalf = 0;
    uint32_t buffers[2] = {0, 0};
    uint32_t source = 0;  // 0 for sync group members
    int32_t voiceIndex = -1;
    CAudioAsset* current = nullptr;
    OggMemSource mem{};
    int32_t streamState = 0;  // 0 idle, 1 once, 2 looping, 3 ending
    bool playing = false;
    uint8_t command = 0;
    CAudioAsset* pending = nullptr;
    uint32_t mixMask = 1;
    int32_t buffersPlayed = 0;
    int32_t seekMs = 0;
    float startSeconds = 0.0f;
    float previousGain = 1.0f;
    int64_t totalSamples = INT64_MAX;

    bool Init(uint32_t sourceId);
    void Teardown();
    void Close();
    uint8_t* Half(int32_t h) const { return decode + h * kOggHalfBytes; }
};

struct SOggThread {
    OggMessages messages;
    bool stopRequest = false;
    bool running = false;
    bool suspended = false;
    std::vector<SOggChannel*> channels;
    int32_t firstVoice = 0;
    std::vector<uint8_t> commandCopies;
    Mutex* mutex = nullptr;
    CThread thread;
    Mutex termMutex{"TermMutex"};
};

struct SOggSyncGroup;

class COggAudio {
public:
    COggAudio();
    ~COggAudio();
    COggAudio(const COggAudio&) = delete;
    COggAudio& operator=(const COggAudio&) = delete;

    void Init(int32_t workers, int32_t voices);
    // The channel index, or -1 when a sound streamed from a file has none.
    int32_t PlaySound(int32_t voice, CAudioAsset* sound, bool loop, uint32_t mask, int32_t syncGroup,
                      float startSeconds);
    void StopSound(int32_t voice);
    void PauseSound(int32_t voice);
    void ResumeSound(int32_t voice);
    void SetPosition(int32_t voice, float seconds);
    void Update(int32_t voices);
    SOggChannel* FindChannel(int32_t voice, int32_t syncGroup);
    void EnsureSoundInfo(CAudioAsset* sound);
    // True while a channel plays the sound.
    bool IsPlayingSound(const CAudioAsset* sound);

    int32_t CreateSyncGroup(bool loop);
    void DestroySyncGroup(int32_t index);
    void StartSyncGroup(int32_t index);
    void StopSyncGroup(int32_t index);
    void PauseSyncGroup(int32_t index);
    void ResumeSyncGroup(int32_t index);
    bool IsSyncGroupPlaying(int32_t index);
    double GetSyncGroupPosition(int32_t index);
    void SetDebugGroup(int32_t index) { m_debugGroup = index; }
    int32_t DebugGroup() const { return m_debugGroup; }
    void DebugDraw();
    int32_t SyncGroupCount() const { return static_cast<int32_t>(m_syncGroups.size()); }
    SOggSyncGroup* SyncGroup(int32_t index);
    // True while a sync group reads the sound's data (from a start until
    // its thread has handled the stop).
    bool SyncGroupUsesSound(const CAudioAsset* sound);
    // True while a sync group has the sound among its members, stopped or
    // not started yet too: a start reads it.
    bool SyncGroupHoldsSound(const CAudioAsset* sound);

    int32_t WorkerCount() const { return static_cast<int32_t>(m_workers.size()); }
    SOggThread* Worker(int32_t i) { return m_workers[static_cast<size_t>(i)]; }

private:
    bool StartWorker(int32_t index);
    SOggThread* WorkerOf(int32_t voice, SOggChannel** channel, bool start);
    int32_t AddToSyncGroup(int32_t group, CAudioAsset* sound, bool loop, uint32_t mask, float startSeconds);
    bool SyncGroupRefersTo(const CAudioAsset* sound, bool onlyWhileReading);

    std::vector<SOggThread*> m_workers;
    std::vector<SOggSyncGroup*> m_syncGroups;
    int32_t m_voiceCount = 0;
    int32_t m_debugGroup = -1;
};

// The decoder's seek in milliseconds for a start position, held to what a
// seek can name (a position of 1e30 s converts to no integer).
inline int32_t Ogg_SeekMs(float seconds) {
    const double ms = static_cast<double>(seconds) * 1000.0;
    return ms > 0.0 ? (ms < 2147483647.0 ? static_cast<int32_t>(ms) : 2147483647) : 0;
}

// Decodes up to 16 KB into the channel's current half (reading across the
// end when looping); the byte count.
int32_t Ogg_DecodeHalf(SOggChannel* channel, OggMessages* messages, Mutex* mutex, bool loop);
// The overlay of the selected sync group (debug overlay, streamed flag).
void Audio_OggDebugDraw();
