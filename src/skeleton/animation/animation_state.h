// Plays animations on numbered tracks: each track has a current entry (an
// animation with its own clock, loop flag and time scale), may still be
// mixing out of the previous entry and may hold a queue of entries that
// start after a delay. Listeners hear start, end, complete and user events.
#pragma once
#include <cstdint>

#include "skeleton/animation/animation.h"

struct AnimationStateData;
struct AnimationState;
struct Skeleton;
struct Animation;
struct Event;

enum EventType : int32_t { ANIMATION_START = 0, ANIMATION_END = 1, ANIMATION_COMPLETE = 2, ANIMATION_EVENT = 3 };

using AnimationStateListener = void (*)(AnimationState* state, int32_t trackIndex, EventType type, Event* event,
                                        int32_t loopCount);

struct TrackEntry {
    AnimationState* state;
    TrackEntry* next;
    TrackEntry* previous;  // owned
    Animation* animation;
    int32_t loop;
    float delay, time, lastTime, endTime, timeScale;
    AnimationStateListener listener;
    float mixTime, mixDuration, mix;
    void* rendererObject;
};

// Room for this many fired events per track and apply; more are dropped.
constexpr int32_t ANIMATION_STATE_EVENTS = 64;
// Track indices at and above this are refused (a track array of a sane size).
constexpr int32_t ANIMATION_STATE_MAX_TRACKS = 1024;

struct AnimationState {
    AnimationStateData* data;  // not owned
    float timeScale;
    AnimationStateListener listener;
    int32_t tracksCount;
    TrackEntry** tracks;
    void* rendererObject;
    Event** events;
};

AnimationState* AnimationState_Create(AnimationStateData* data);
void AnimationState_Dispose(AnimationState* state);
void AnimationState_Update(AnimationState* state, float delta);
void AnimationState_Apply(AnimationState* state, Skeleton* skeleton);
// Null for a negative track, one at or above the limit, or no animation.
TrackEntry* AnimationState_SetAnimation(AnimationState* state, int32_t trackIndex, Animation* animation, bool loop);
TrackEntry* AnimationState_SetAnimationByName(AnimationState* state, int32_t trackIndex, const char* name, bool loop);
TrackEntry* AnimationState_AddAnimation(AnimationState* state, int32_t trackIndex, Animation* animation, bool loop,
                                        float delay);
TrackEntry* AnimationState_AddAnimationByName(AnimationState* state, int32_t trackIndex, const char* name, bool loop,
                                              float delay);
void AnimationState_ClearTrack(AnimationState* state, int32_t trackIndex);
void AnimationState_ClearTracks(AnimationState* state);
TrackEntry* AnimationState_GetCurrent(const AnimationState* state, int32_t trackIndex);

TrackEntry* TrackEntry_Create(AnimationState* state);
void TrackEntry_Dispose(TrackEntry* entry);
