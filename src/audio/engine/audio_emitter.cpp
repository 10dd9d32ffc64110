/*
 * Keeps the emitter slots of g_Audio and carries their settings over to the library sources of the
 * voices they hold. Voice and emitter point at each other: Audio_AttachVoice and Audio_DetachVoice
 * set both ends, and Audio_TickEmitters cuts both once a voice has ended. Pitch and falloff
 * changes reach sounding voices at once, positions and velocities only with the tick. A freed
 * emitter keeps its record for reuse by a later Audio_CreateEmitter. The listener and the distance
 * model are pushed to the library from here too.
 */
#include "audio/engine/audio_emitter.h"

#include <algorithm>

#include "audio/al/al.h"
#include "audio/engine/audio_engine.h"
#include "foundation/console.h"

namespace {

// The position in this table is the falloff index stored in g_Audio.falloffModel. Both range
// checks below spell out 6 as the last index, so they must change together with the table.
const int32_t kFalloffModels[7] = {
    AL_NONE,
    AL_INVERSE_DISTANCE,
    AL_INVERSE_DISTANCE_CLAMPED,
    AL_LINEAR_DISTANCE,
    AL_LINEAR_DISTANCE_CLAMPED,
    AL_EXPONENT_DISTANCE,
    AL_EXPONENT_DISTANCE_CLAMPED,
};

// A voice whose stopTicks is running is already on its way to a stop and does not count as live.
bool LiveVoice(const CAudioVoice* v) { return v != nullptr && v->active && v->stopTicks == 0 && v->source >= 0; }

// No slot below this one is free (a free lowers it): a new emitter looks for
// the lowest free slot from here, so that thousands of them are not each
// made after a walk past all the others.
size_t s_noFreeBelow = 0;

}  // namespace

CAudioEmitter* Audio_EmitterSlot(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(g_Audio.emitters.size())) return nullptr;
    return g_Audio.emitters[static_cast<size_t>(index)];
}

CAudioEmitter* Audio_GetEmitter(int32_t index) {
    if (!Audio_IsEnabled()) return nullptr;
    CAudioEmitter* e = Audio_EmitterSlot(index);
    return (e != nullptr && e->active) ? e : nullptr;
}

int32_t Audio_CreateEmitter() {
    if (!Audio_IsEnabled()) return -1;
    // The table size stands for "nothing free found". With 8 active emitters slot stays 8, the
    // table grows to 16, and the new emitter gets index 8.
    size_t slot = g_Audio.emitters.size();
    // The hint can be larger than the table, because Audio_Reset empties the table without
    // touching it; the smaller of the two is the place to start.
    for (size_t i = std::min(s_noFreeBelow, g_Audio.emitters.size()); i < g_Audio.emitters.size(); ++i) {
        if (g_Audio.emitters[i] == nullptr || !g_Audio.emitters[i]->active) {
            slot = i;
            break;
        }
    }
    if (slot == g_Audio.emitters.size()) g_Audio.emitters.resize(g_Audio.emitters.size() + 8, nullptr);
    s_noFreeBelow = slot + 1;
    // This reference into the vector must be taken after the resize above, which may move the
    // elements.
    CAudioEmitter*& e = g_Audio.emitters[slot];
    if (e == nullptr) e = new CAudioEmitter();
    std::vector<CAudioVoice*> keep;  // the voices themselves are untouched
    keep.swap(e->voices);
    *e = CAudioEmitter{};
    // Set after the record was reset, since the struct's own default would ignore a changed
    // default mask.
    e->listenerMask = g_Audio.defaultListenerMask;
    e->active = true;
    return static_cast<int32_t>(slot);
}

void Audio_FreeEmitter(int32_t index) {
    CAudioEmitter* e = Audio_GetEmitter(index);
    if (e == nullptr) return;
    // Detaching only nulls slots and never erases them, so a detach during this loop does not
    // disturb the iteration.
    for (CAudioVoice* v : e->voices) {
        if (LiveVoice(v)) Audio_StopSound(v->voiceId);
    }
    e->active = false;
    s_noFreeBelow = std::min(s_noFreeBelow, static_cast<size_t>(index));
}

void Audio_AttachVoice(CAudioEmitter* e, CAudioVoice* v) {
    v->emitter = e;
    v->listenerMask = e->listenerMask;
    for (CAudioVoice*& slot : e->voices) {
        if (slot == nullptr || !slot->active || slot == v) {
            slot = v;
            return;
        }
    }
    e->voices.push_back(v);
}

void Audio_DetachVoice(CAudioVoice* v) {
    CAudioEmitter* e = v->emitter;
    if (e != nullptr) {
        // Runs through all slots without stopping at the first match, so no second entry for the
        // voice can stay behind.
        for (CAudioVoice*& slot : e->voices) {
            if (slot == v) slot = nullptr;
        }
    }
    v->emitter = nullptr;
}

void Audio_SetEmitterPitch(int32_t index, float pitch) {
    CAudioEmitter* e = Audio_GetEmitter(index);
    // Written as a negation so that NaN is refused along with negative pitches.
    if (e == nullptr || !(pitch >= 0.0f)) return;
    e->pitch = pitch;
    for (CAudioVoice* v : e->voices) {
        if (!LiveVoice(v)) continue;
        CAudioAsset* sound = Audio_GetSound(v->soundId);
        // The source gets the product of both pitches: an emitter at 2.0 playing a sound at 0.5
        // sounds at 1.0.
        if (sound != nullptr) alSourcef(Audio_SourceId(v->source), AL_PITCH, pitch * sound->pitch);
    }
}

void Audio_SetEmitterFalloff(int32_t index, float ref, float max, float factor) {
    CAudioEmitter* e = Audio_GetEmitter(index);
    if (e == nullptr) return;
    e->falloffRef = ref;
    e->falloffMax = max;
    e->falloffFactor = factor;
    for (CAudioVoice* v : e->voices) {
        if (!Audio_VoiceIsPlaying(v)) continue;
        const uint32_t src = Audio_SourceId(v->source);
        alSourcef(src, AL_MAX_DISTANCE, max);
        alSourcef(src, AL_REFERENCE_DISTANCE, ref);
        alSourcef(src, AL_ROLLOFF_FACTOR, factor);
        if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error updating emitter\n");
    }
}

void Audio_TickEmitters() {
    for (CAudioEmitter* e : g_Audio.emitters) {
        if (e == nullptr || !e->active) continue;
        for (CAudioVoice*& slot : e->voices) {
            CAudioVoice* v = slot;
            if (v == nullptr) continue;
            if (Audio_VoiceIsPlaying(v)) {
                const uint32_t src = Audio_SourceId(v->source);
                alSource3f(src, AL_POSITION, e->x, e->y, e->z);
                alSource3f(src, AL_VELOCITY, e->vx, e->vy, e->vz);
                if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error updating emitter\n");
                continue;
            }
            // A voice that no longer plays (ended, or soft-stopped) is let go
            // fully: its source or stream stopped, so that the next playback
            // on it starts clean.
            slot = nullptr;
            // Both links are cut before the voice is stopped, so the stop no longer finds this
            // emitter through the voice.
            v->emitter = nullptr;
            if (v->active) Audio_StopVoice(v, true);
            if (!v->streamed) {
                v->active = false;
                v->stopTicks = 0;
                v->stopRequested = false;
            }
        }
    }
}

void Audio_UpdateListener() {
    // The listener record exists only after Audio_Init has made it, and the calls below need a
    // current context.
    if (alcGetCurrentContext() == nullptr || g_Audio.listener == nullptr) return;
    const CAudioListener& l = *g_Audio.listener;
    alListener3f(AL_POSITION, l.x, l.y, l.z);
    if (int32_t err = alGetError()) DebugConsole->Output("Error setting listener position %d\n", err);
    alListener3f(AL_VELOCITY, l.vx, l.vy, l.vz);
    if (int32_t err = alGetError()) DebugConsole->Output("Error setting listener velocity %d\n", err);
    // The library expects the look direction first and the up vector after it, as six consecutive
    // floats.
    const float orientation[6] = {l.lookX, l.lookY, l.lookZ, l.upX, l.upY, l.upZ};
    alListenerfv(AL_ORIENTATION, orientation);
    if (int32_t err = alGetError()) DebugConsole->Output("Error setting listener orientation %d\n", err);
}

int32_t Audio_FalloffModel() {
    const int32_t m = g_Audio.falloffModel;
    if (m < 0 || m > 6) {
        DebugConsole->Output("Audio falloff is an unknown model\n");
        return -1;
    }
    return kFalloffModels[m];
}

void Audio_SetFalloffModel(int32_t model) {
    if (Audio_NoAudio()) return;
    // The index is stored before it is checked. After an unknown one the library keeps its
    // previous model, while Audio_FalloffModel answers -1.
    g_Audio.falloffModel = model;
    if (model >= 0 && model <= 6) {
        alDistanceModel(kFalloffModels[model]);
    } else {
        DebugConsole->Output("Attempting to set audio falloff to unknown model\n");
    }
}
