/*
 * Plays animations on numbered tracks, each holding one current entry, a `next` chain of queued
 * entries and at most one `previous` entry being mixed out. Update advances the clocks and swaps
 * in queued entries; Apply then poses the skeleton track by track, reports events and completion
 * to listeners, and records `lastTime`. Update's hand-over and end-of-track tests read that
 * `lastTime`, so the two calls must alternate for the queue to move. Listeners may change tracks
 * while they run, so after a callback the code looks the track up again before touching its entry.
 */
#include "skeleton/animation/animation_state.h"

#include <cmath>
#include <cstring>

#include "skeleton/data/skeleton_data.h"
#include "skeleton/runtime/runtime_memory.h"

namespace {

// Frees a queue by following `next`. TrackEntry_Dispose follows only `previous`, so releasing a
// whole track takes both calls.
void DisposeAll(TrackEntry* entry) {
    while (entry != nullptr) {
        TrackEntry* next = entry->next;
        TrackEntry_Dispose(entry);
        entry = next;
    }
}

bool ValidTrack(int32_t index) { return index >= 0 && index < ANIMATION_STATE_MAX_TRACKS; }

// The track slot for an index, growing the array when needed; null for an
// index outside 0 .. ANIMATION_STATE_MAX_TRACKS - 1.
TrackEntry** ExpandToIndex(AnimationState* state, int32_t index) {
    if (!ValidTrack(index)) return nullptr;
    if (index < state->tracksCount) return &state->tracks[index];
    // Grows to exactly `index + 1` slots. Only the old pointers are copied, so the allocator must
    // hand over the new slots as null, which is how an empty track is marked. Growing frees the
    // old array, so a slot pointer obtained earlier is stale afterwards.
    TrackEntry** tracks = SKEL_NEW_ARRAY(TrackEntry*, index + 1);
    if (tracks == nullptr) return nullptr;
    if (state->tracksCount > 0) memcpy(tracks, state->tracks, sizeof(TrackEntry*) * static_cast<size_t>(state->tracksCount));
    SKEL_FREE(state->tracks);
    state->tracks = tracks;
    state->tracksCount = index + 1;
    return &state->tracks[index];
}

// The entry's own listener hears first, then the state's. Callers take the entry off its track
// beforehand, so the first listener cannot release it before the second one runs.
void Notify(AnimationState* state, TrackEntry* entry, int32_t index, EventType type, Event* event, int32_t loops) {
    if (entry != nullptr && entry->listener != nullptr) entry->listener(state, index, type, event, loops);
    if (state->listener != nullptr) state->listener(state, index, type, event, loops);
}

// Looks up a track without growing the array; an index out of range reads as an empty track.
TrackEntry* Current(const AnimationState* state, int32_t index) {
    return index >= 0 && index < state->tracksCount ? state->tracks[index] : nullptr;
}

// Takes ownership of `entry` and makes it current, sending ANIMATION_END for the old entry and
// ANIMATION_START for the new one. The old entry's queue must already be detached or freed, as
// nothing here releases `current->next`.
void SetCurrent(AnimationState* state, int32_t index, TrackEntry* entry) {
    TrackEntry** slot = ExpandToIndex(state, index);
    if (slot == nullptr) {
        TrackEntry_Dispose(entry);
        return;
    }
    TrackEntry* current = *slot;
    if (current != nullptr) {
        TrackEntry* previous = current->previous;
        // Cutting this link keeps the mix one level deep, and lets `current` be released without
        // taking `previous` along.
        current->previous = nullptr;
        // Listeners see the track empty while it changes; the entry being
        // replaced stays this function's to release.
        *slot = nullptr;
        Notify(state, current, index, ANIMATION_END, nullptr, 0);
        // Needs `current->animation`, so it has to come before either branch releases `current`.
        entry->mixDuration = AnimationStateData_GetMix(state->data, current->animation, entry->animation);
        TrackEntry* from = nullptr;  // what the new entry mixes out of
        if (entry->mixDuration > 0.0f) {
            entry->mixTime = 0.0f;
            // Mix from the closer pose.
            if (previous != nullptr && current->mixTime / current->mixDuration < 0.5f) {
                // The fade in progress is under half done, so the older pose is still the stronger
                // one. With a mix duration of 0.4, a mix time of 0.1 gives 0.25 and keeps
                // `previous`; 0.3 gives 0.75 and keeps `current`.
                from = previous;
                previous = nullptr;
                TrackEntry_Dispose(current);
            } else {
                from = current;
            }
        } else {
            TrackEntry_Dispose(current);
        }
        // Does nothing if `previous` was chosen above, since it was nulled there.
        TrackEntry_Dispose(previous);
        entry->previous = from;
        // A listener may have grown the track array or put an entry here;
        // that entry gives way.
        slot = ExpandToIndex(state, index);
        if (*slot != nullptr) {
            DisposeAll((*slot)->next);
            TrackEntry_Dispose(*slot);
        }
    }
    *slot = entry;
    if (entry->listener != nullptr) {
        entry->listener(state, index, ANIMATION_START, nullptr, 0);
        // The listener replaced or cleared the entry, which may be freed by now, so the state's
        // listener is not told of its start.
        if (Current(state, index) != entry) return;
    }
    if (state->listener != nullptr) state->listener(state, index, ANIMATION_START, nullptr, 0);
}

}  // namespace

TrackEntry* TrackEntry_Create(AnimationState* state) {
    TrackEntry* e = SKEL_NEW(TrackEntry);
    e->state = state;
    e->timeScale = 1.0f;
    // Lies before time 0, so that the first Apply counts as coming from before the start: even an
    // animation of zero length then passes its end and completes.
    e->lastTime = -1.0f;
    e->mix = 1.0f;
    return e;
}

// Releases the entry together with the one it mixes out of, but not its queue. The animation is
// left alone.
void TrackEntry_Dispose(TrackEntry* entry) {
    if (entry == nullptr) return;
    TrackEntry_Dispose(entry->previous);
    SKEL_FREE(entry);
}

AnimationState* AnimationState_Create(AnimationStateData* data) {
    AnimationState* s = SKEL_NEW(AnimationState);
    s->data = data;
    s->timeScale = 1.0f;
    s->events = SKEL_NEW_ARRAY(Event*, ANIMATION_STATE_EVENTS);
    return s;
}

// Frees the entries without notifying listeners, and leaves `data` to its owner.
void AnimationState_Dispose(AnimationState* state) {
    if (state == nullptr) return;
    SKEL_FREE(state->events);
    for (int32_t i = 0; i < state->tracksCount; ++i) {
        TrackEntry* current = state->tracks[i];
        if (current == nullptr) continue;
        DisposeAll(current->next);
        TrackEntry_Dispose(current);
    }
    SKEL_FREE(state->tracks);
    SKEL_FREE(state);
}

void AnimationState_Update(AnimationState* state, float delta) {
    delta *= state->timeScale;
    for (int32_t i = 0; i < state->tracksCount; ++i) {
        TrackEntry* current = state->tracks[i];
        if (current == nullptr) continue;
        current->time += delta * current->timeScale;
        if (current->previous != nullptr) {
            const float d = delta * current->previous->timeScale;
            current->previous->time += d;
            // The fade runs at the outgoing entry's speed: with a delta of 0.1 and a `timeScale`
            // of 0.5 on `previous`, it advances by 0.05.
            current->mixTime += d;
        }
        TrackEntry* next = current->next;
        if (next != nullptr) {
            // Carries the overshoot into the queued entry: a `lastTime` of 1.2 and a delay of 1.0
            // start it at 0.2. A negative result means it is not due yet.
            next->time = current->lastTime - next->delay;
            if (next->time >= 0.0f) {
                // Detached first, because SetCurrent may free `current`, and `next` now belongs to
                // the track.
                current->next = nullptr;
                SetCurrent(state, i, next);
            }
        } else if (!current->loop && current->lastTime >= current->endTime) {
            // Reached only with an empty queue, and only once an Apply has recorded a time at or
            // past the end, so the final pose has been shown before the track is cleared.
            AnimationState_ClearTrack(state, i);
        }
    }
}

void AnimationState_Apply(AnimationState* state, Skeleton* skeleton) {
    // All tracks share this one buffer; the count is reset for each, so listeners get only their
    // own track's events.
    FiredEvents fired{state->events, 0, ANIMATION_STATE_EVENTS};
    for (int32_t i = 0; i < state->tracksCount; ++i) {
        TrackEntry* current = state->tracks[i];
        if (current == nullptr) continue;
        fired.count = 0;
        float time = current->time;
        // Holds the last pose while the entry waits for a queued one whose delay runs past the
        // end.
        if (!current->loop && time > current->endTime) time = current->endTime;

        TrackEntry* previous = current->previous;
        if (previous != nullptr) {
            float alpha = current->mixTime / current->mixDuration * current->mix;
            float previousTime = previous->time;
            if (!previous->loop && previousTime > previous->endTime) previousTime = previous->endTime;
            // The outgoing pose goes in at full strength, and the current animation is then
            // blended over it by `alpha`. Without an event buffer, the outgoing animation reports
            // no events.
            Animation_Apply(previous->animation, skeleton, previousTime, previousTime, previous->loop, nullptr);
            // A mix duration and mix time of zero divide to NaN, which counts as a finished fade.
            // `previous` is released only now, after giving its pose one last time.
            if (alpha >= 1.0f || std::isnan(alpha)) {
                alpha = 1.0f;
                TrackEntry_Dispose(current->previous);
                current->previous = nullptr;
            }
            Animation_Mix(current->animation, skeleton, current->lastTime, time, current->loop, &fired, alpha);
        } else if (current->mix == 1.0f) {
            Animation_Apply(current->animation, skeleton, current->lastTime, time, current->loop, &fired);
        } else {
            Animation_Mix(current->animation, skeleton, current->lastTime, time, current->loop, &fired,
                          current->mix);
        }

        // A listener that changes the track ends this track's work (the
        // entry may be gone: it is compared, never read, afterwards).
        bool changed = false;
        for (int32_t e = 0; e < fired.count && !changed; ++e) {
            Event* event = fired.events[e];
            if (current->listener != nullptr) {
                current->listener(state, i, ANIMATION_EVENT, event, 0);
                if (Current(state, i) != current) changed = true;
            }
            if (!changed && state->listener != nullptr) {
                state->listener(state, i, ANIMATION_EVENT, event, 0);
                if (Current(state, i) != current) changed = true;
            }
        }
        if (changed) continue;

        bool complete;
        if (current->loop) {
            // A smaller remainder means the loop wrapped: with an end time of 1.0, going from 1.9
            // to 2.1 compares 0.9 with 0.1. The zero test keeps `fmod` from returning NaN.
            complete = current->endTime != 0.0f &&
                       std::fmod(current->lastTime, current->endTime) > std::fmod(time, current->endTime);
        } else {
            // True only on the step that crosses the end; later steps find `lastTime` already past
            // it.
            complete = current->lastTime < current->endTime && time >= current->endTime;
        }
        if (complete) {
            const float loops = current->endTime != 0.0f ? time / current->endTime : 0.0f;
            // Converting a float outside the int32_t range is undefined, and 2147483520 is the
            // largest float below 2^31. Infinite, NaN or larger values are reported as 0 loops.
            const int32_t count = std::isfinite(loops) && std::fabs(loops) < 2147483520.0f ? static_cast<int32_t>(loops) : 0;
            if (current->listener != nullptr) {
                current->listener(state, i, ANIMATION_COMPLETE, nullptr, count);
                if (Current(state, i) != current) continue;
            }
            if (state->listener != nullptr) {
                state->listener(state, i, ANIMATION_COMPLETE, nullptr, count);
                if (Current(state, i) != current) continue;
            }
        }
        // Stores the unclamped time, so that a queued entry with a delay beyond the end time still
        // comes due.
        current->lastTime = current->time;
    }
}

TrackEntry* AnimationState_SetAnimation(AnimationState* state, int32_t trackIndex, Animation* animation, bool loop) {
    if (animation == nullptr || !ValidTrack(trackIndex)) return nullptr;
    TrackEntry* current = Current(state, trackIndex);
    if (current != nullptr) {
        // The queue goes first, since SetCurrent does not release it. Queued entries never
        // started, so no ANIMATION_END is sent for them.
        DisposeAll(current->next);
        current->next = nullptr;
    }
    TrackEntry* entry = TrackEntry_Create(state);
    entry->animation = animation;
    entry->loop = loop ? 1 : 0;
    entry->endTime = animation->duration;
    SetCurrent(state, trackIndex, entry);
    return entry;
}

TrackEntry* AnimationState_SetAnimationByName(AnimationState* state, int32_t trackIndex, const char* name, bool loop) {
    return AnimationState_SetAnimation(state, trackIndex, SkeletonData_FindAnimation(state->data->skeletonData, name),
                                       loop);
}

TrackEntry* AnimationState_AddAnimation(AnimationState* state, int32_t trackIndex, Animation* animation, bool loop,
                                        float delay) {
    if (animation == nullptr || !ValidTrack(trackIndex)) return nullptr;
    // On an empty track the entry becomes current at once, with no ANIMATION_START and no wait, as
    // Update reads the delay only of queued entries.
    TrackEntry** slot = ExpandToIndex(state, trackIndex);
    if (slot == nullptr) return nullptr;
    TrackEntry* entry = TrackEntry_Create(state);
    entry->animation = animation;
    entry->loop = loop ? 1 : 0;
    entry->endTime = animation->duration;
    TrackEntry* last = *slot;
    if (last != nullptr) {
        while (last->next != nullptr) last = last->next;
        last->next = entry;
    } else {
        *slot = entry;
    }
    if (delay <= 0.0f) {
        // Zero or less counts back from the point where the last entry must hand over for the mix
        // to finish at its end. With an end time of 2.0 and a mix of 0.3, a delay of 0 becomes 1.7
        // and -0.5 becomes 1.2.
        if (last != nullptr) delay += last->endTime - AnimationStateData_GetMix(state->data, last->animation, animation);
        else delay = 0.0f;
    }
    entry->delay = delay;
    return entry;
}

TrackEntry* AnimationState_AddAnimationByName(AnimationState* state, int32_t trackIndex, const char* name, bool loop,
                                              float delay) {
    return AnimationState_AddAnimation(state, trackIndex, SkeletonData_FindAnimation(state->data->skeletonData, name),
                                       loop, delay);
}

void AnimationState_ClearTrack(AnimationState* state, int32_t trackIndex) {
    TrackEntry* current = Current(state, trackIndex);
    if (current == nullptr) return;
    // Off the track first, so that a listener sees it empty.
    state->tracks[trackIndex] = nullptr;
    Notify(state, current, trackIndex, ANIMATION_END, nullptr, 0);
    // Works from the saved pointer, so an entry that a listener has just put on the track
    // survives.
    DisposeAll(current->next);
    TrackEntry_Dispose(current);
}

void AnimationState_ClearTracks(AnimationState* state) {
    for (int32_t i = 0; i < state->tracksCount; ++i) AnimationState_ClearTrack(state, i);
    // The array is kept; the next ExpandToIndex replaces and frees it, or AnimationState_Dispose
    // does.
    state->tracksCount = 0;
}

TrackEntry* AnimationState_GetCurrent(const AnimationState* state, int32_t trackIndex) {
    return Current(state, trackIndex);
}
