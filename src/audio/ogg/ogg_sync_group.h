// A sync group: compressed sounds decoded and mixed on the group's own
// thread into 16-bit blocks, every member kept at the group's position
// modulo its length, played through one source of the group.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "audio/ogg/ogg_audio.h"
#include "foundation/mutex.h"

struct SOggSyncGroup {
    OggMessages messages;
    bool failed = false;
    bool endRequest = false;
    // Wakes the thread from its wait between rounds to end it at once (a
    // destroy would otherwise wait out the rest of the round's 16 ms).
    std::mutex wakeMutex;
    std::condition_variable wake;
    bool woken = false;
    bool started = false;
    std::vector<SOggChannel*> members;
    int32_t capacity = 32;
    int32_t added = 0;
    int32_t index = 0;
    volatile int64_t playPosition = 0;
    int64_t decodePosition = 0;
    int32_t fails = 0;
    std::vector<uint8_t> commandCopies;
    Mutex mutex{"OggMutex"};
    CThread thread;
    Mutex termMutex{"TermMutex"};
    bool running = false;
    bool suspended = false;
    uint8_t stopRequest = 0, playRequest = 0, pauseRequest = 0, resumeRequest = 0;
    bool loop = false;
    bool isPlaying = false;
    // Set with a start request and cleared by the thread once a stop has
    // closed every member: while set, the members' sound data is in use.
    bool busy = false;
    uint8_t* mixArea = nullptr;
    int16_t* halves[2] = {nullptr, nullptr};
    uint32_t buffers[2] = {0, 0};
    uint32_t source = 0;
    int32_t currentHalf = 0;
    // The block format, from the first opened member: channels and rate.
    int32_t channels = 0;
    int32_t rate = 0;
    int32_t activeMembers = 0;
};

// The update's part for sync groups: their messages printed, failed groups
// destroyed.
void UpdateSyncGroups(COggAudio* player);
