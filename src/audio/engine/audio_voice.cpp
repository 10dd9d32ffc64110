/*
 * Keeps the pool of voices in g_Audio.voices and runs each playback from choice of voice to
 * release. The three play functions check the sound, get a voice through Audio_PlaySoundCore, fill
 * in its fields and source settings, and end in Audio_StartVoice. A hard stop ends a playback at
 * once; a soft stop mutes it and leaves the rest to Audio_TickVoices, which also steps fades and
 * pushes gains. Streamed voices are started, stopped, paused and resumed through g_Audio.ogg, the
 * others directly on their library source. Public ids from kFirstVoiceId up name one voice, lower
 * ones name a sound and so every voice playing it.
 */
#include "audio/engine/audio_voice.h"

#include "audio/al/al.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/audio_runtime_sounds.h"
#include "audio/ogg/ogg_audio.h"
#include "foundation/console.h"

namespace {

// Half-open range: kPlayQueueBase is a queue id, kStreamBase no longer is.
bool IsQueueId(int32_t id) { return id >= kPlayQueueBase && id < kStreamBase; }

// The state starts as AL_INITIAL, so a query that writes nothing reads as a source that never
// played.
int32_t SourceState(uint32_t source) {
    int32_t state = AL_INITIAL;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}

// A voice made free: inactive, its emitter and its source's buffer let go.
void ResetVoice(CAudioVoice* v) {
    v->active = false;
    v->stopTicks = 0;
    v->stopRequested = false;
    Audio_DetachVoice(v);
    // The queue gives up its buffers while the voice still carries its soundId, before the
    // source's buffer is cleared below.
    if (IsQueueId(v->soundId)) Audio_ProcessQueueBuffers(v, v->soundId, true);
    const uint32_t src = Audio_SourceId(v->source);
    if (src != 0) {
        // The library refuses a new AL_BUFFER on a playing or paused source, so the stop has to
        // come first.
        if (SourceState(src) != AL_INITIAL) alSourceStop(src);
        alSourcei(src, AL_BUFFER, 0);
    }
}

// A queue's source can run dry or not have started yet and still hold buffers. Such a voice counts
// as taken whatever its active flag says, and ChooseVoice passes over it when looking for a free
// one.
bool ServesBusyQueue(const CAudioVoice* v) {
    if (!IsQueueId(v->soundId)) return false;
    int32_t queued = 0;
    alGetSourcei(Audio_SourceId(v->source), AL_BUFFERS_QUEUED, &queued);
    return queued > 0;
}

// Voice fields of a new playback.
void SetUpVoice(CAudioVoice* v, int32_t soundId, bool loop, float priority) {
    // Every playback draws a new id from the counter, so an id kept from the voice's earlier
    // playback no longer finds it. The active flag is left alone here; Audio_StartVoice raises it
    // once the playback has begun.
    v->voiceId = g_Audio.nextVoiceId++;
    v->soundId = soundId;
    v->gain = 1.0f;
    v->fadeTicks = 0;
    v->loop = loop;
    v->priority = priority;
}

// The sound of a playback, after the group check; null (with the logs) when
// it cannot play. `missing` receives the result for a missing sound.
CAudioAsset* PlayableSound(int32_t soundId) {
    CAudioAsset* sound = Audio_GetSound(soundId);
    if (sound == nullptr) {
        DebugConsole->Output("Error: no sound exists for soundid %d\n", soundId);
        return nullptr;
    }
    if (!AudioGroup_IsLoaded(sound->group)) {
        DebugConsole->Output("%s: Audio Group %d is not loaded\n", Audio_NameOf(soundId), sound->group);
        return nullptr;
    }
    return sound;
}

}  // namespace

uint32_t Audio_VoiceSource(const CAudioVoice* v) { return v != nullptr ? Audio_SourceId(v->source) : 0; }

CAudioVoice* Audio_FindVoice(int32_t voiceId) {
    for (CAudioVoice* v : g_Audio.voices) {
        if (v->active && v->stopTicks == 0 && v->voiceId == voiceId) return v;
    }
    return nullptr;
}

bool Audio_VoiceIsPlaying(const CAudioVoice* v) {
    if (v == nullptr || !v->active || v->stopTicks != 0) return false;
    CAudioAsset* sound = Audio_GetSound(v->soundId);
    if (sound == nullptr) return false;
    // A streamed voice counts as playing for as long as it is active; its source state is not
    // asked.
    if (sound->IsStreamed()) return true;
    const int32_t state = SourceState(Audio_SourceId(v->source));
    return state == AL_PLAYING || state == AL_PAUSED;
}

namespace {

// A voice about to serve another sound stops serving its play queue, which
// would otherwise go on queueing buffers on (and, when freed, stopping) the
// other sound's source; the queue's next buffer finds it a voice anew.
void LeaveQueue(CAudioVoice* v) {
    if (!IsQueueId(v->soundId)) return;
    CAudioAsset* q = Audio_GetSound(v->soundId);
    // The queue may already have moved to another voice, so the link is cut only if it still
    // points at this one.
    if (q != nullptr && q->queueVoice == v) q->queueVoice = nullptr;
}

// The voice for a new playback: the queue's own, a free or finished one, a
// new one, or one stolen from a strictly lower priority; null when none.
CAudioVoice* ChooseVoice(int32_t soundId, float priority) {
    CAudioAsset* sound = Audio_GetSound(soundId);
    if (sound == nullptr) return nullptr;
    const bool streamed = sound->IsStreamed();
    if (sound->isPlayQueue) {
        for (CAudioVoice* v : g_Audio.voices) {
            // Matched even when inactive, because buffers already queued sit on this voice's
            // source and must be played from there.
            if (v->stopTicks == 0 && v->soundId == soundId) return v;
        }
    }
    for (CAudioVoice* v : g_Audio.voices) {
        if (ServesBusyQueue(v)) continue;
        if (!v->active) return v;
        if (v->streamed) {
            // A streamed voice is handed on only to another streamed sound, and only after a hard
            // stop was requested and no stop ticks remain. It is detached rather than reset, so
            // its source is not touched here.
            if (streamed && v->stopRequested && v->stopTicks == 0) {
                Audio_DetachVoice(v);
                return v;
            }
            continue;
        }
        // Nothing clears the active flag when a plain sound runs out, so finished voices are
        // recognised here by their source state and reset on the spot.
        const int32_t state = SourceState(Audio_SourceId(v->source));
        if (state == AL_INITIAL || state == AL_STOPPED) {
            ResetVoice(v);
            return v;
        }
    }
    // The new voice takes the source whose index equals the current voice count: with three voices
    // made, the fourth gets source 3. Both the channel count and the number of library sources
    // limit this.
    if (static_cast<int32_t>(g_Audio.voices.size()) < g_Audio.channelCount &&
        g_Audio.voices.size() < g_Audio.sourceIds.size()) {
        CAudioVoice* v = new CAudioVoice();
        v->source = static_cast<int32_t>(g_Audio.voices.size());
        v->listenerMask = g_Audio.defaultListenerMask;
        g_Audio.voices.push_back(v);
        return v;
    }
    CAudioVoice* chosen = nullptr;
    // The lowest priority below the new one loses, and the earliest voice wins a tie. With voices
    // at 5, 2 and 2, a sound of priority 3 takes the first 2, while one of priority 2 gets
    // nothing. Voices in a soft stop carry -1e9 and so go first.
    for (CAudioVoice* v : g_Audio.voices) {
        if (!streamed && v->streamed) continue;
        if (v->priority < priority && (chosen == nullptr || v->priority < chosen->priority)) chosen = v;
    }
    if (chosen == nullptr) return nullptr;
    Audio_StopVoice(chosen, true);
    return chosen;
}

}  // namespace

CAudioVoice* Audio_PlaySoundCore(int32_t soundId, float priority) {
    if (Audio_NoAudio()) return nullptr;
    CAudioVoice* v = ChooseVoice(soundId, priority);
    // This must happen before SetUpVoice overwrites soundId, which is the only record of the queue
    // being left.
    if (v != nullptr && v->soundId != soundId) LeaveQueue(v);
    return v;
}

// Starts the playback in the way the sound needs: a play queue plays what is already queued, a
// streamed sound goes to the ogg player, and a plain one gets its buffer attached. Gain, pitch and
// position must be on the source already. The voice's flags change only on success, so an inactive
// voice that fails to start stays free for ChooseVoice.
bool Audio_StartVoice(CAudioAsset* sound, CAudioVoice* v) {
    if (Audio_NoAudio() || sound == nullptr) return false;
    const uint32_t src = Audio_SourceId(v->source);
    bool started = false;
    if (sound->isPlayQueue) {
        // alSetPlayMask takes no source, so it is called right before the play call it is meant
        // for.
        alSetPlayMask(v->listenerMask);
        alSourcePlay(src);
        started = true;
    } else if (sound->IsStreamed()) {
        if (g_Audio.ogg != nullptr) {
            started = g_Audio.ogg->PlaySound(v->source, sound, v->loop, v->listenerMask, -1, sound->startPosition) >= 0;
        }
    } else {
        if (sound->audioBuffer <= 0) return false;
        alSourcei(src, AL_BUFFER, sound->audioBuffer);
        alBufferName(static_cast<uint32_t>(sound->audioBuffer), sound->fileName != nullptr ? sound->fileName : "");
        if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error setting sample buffer\n");
        alSourcei(src, AL_LOOPING, v->loop ? 1 : 0);
        // The offset goes in after the buffer is attached and before the play call, so that
        // playback begins there.
        if (sound->startPosition > 0.0f) {
            alSourcef(src, AL_SEC_OFFSET, sound->startPosition);
            Audio_CheckALError("set track position offset failed");
        }
        alSetPlayMask(v->listenerMask);
        alSourcePlay(src);
        started = true;
    }
    if (started) {
        v->stopRequested = false;
        v->streamed = sound->IsStreamed();
        v->active = true;
    }
    return started;
}

// Plays without an emitter or a place in the world. A missing sound gives 0; disabled audio, an
// unloaded group, no voice to be had or a queue that is already playing gives -1.
int32_t Audio_PlaySimpleSound(int32_t soundId, float priority, bool loop) {
    if (!Audio_IsEnabled()) return -1;
    if (Audio_GetSound(soundId) == nullptr) {
        DebugConsole->Output("Error: no sound exists for soundid %d\n", soundId);
        return 0;
    }
    CAudioAsset* sound = PlayableSound(soundId);
    if (sound == nullptr) return -1;
    CAudioVoice* v = Audio_PlaySoundCore(soundId, priority);
    if (v == nullptr) return -1;
    const uint32_t src = Audio_SourceId(v->source);
    // Playing a source that already plays would restart it from its first buffer. Leaving before
    // SetUpVoice also lets the running playback keep its voice id and gain.
    if (sound->isPlayQueue && SourceState(src) == AL_PLAYING) return -1;
    // Reading the error also clears it, so the check at the end reports only what this playback
    // caused.
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error before playing sample %d\n", soundId);
    SetUpVoice(v, soundId, loop, priority);
    v->listenerMask = g_Audio.defaultListenerMask;
    alSourcef(src, AL_MAX_DISTANCE, kDefaultMaxDistance);
    alSourcef(src, AL_GAIN, sound->gain);
    alSourcef(src, AL_PITCH, sound->pitch);
    // A relative source at the origin sits on the listener itself, so the sound does not change as
    // the listener moves.
    alSourcei(src, AL_SOURCE_RELATIVE, 1);
    alSource3f(src, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSource3f(src, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    Audio_StartVoice(sound, v);
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error playing simple sound %d\n", soundId);
    return v->voiceId;
}

// Plays at a fixed point: no emitter is attached, so position and falloff are written to the
// source once, here.
int32_t Audio_PlaySoundAt(int32_t soundId, float x, float y, float z, float falloffRef, float falloffMax,
                          float falloffFactor, bool loop, float priority) {
    if (!Audio_IsEnabled()) return -1;
    CAudioAsset* sound = PlayableSound(soundId);
    if (sound == nullptr) return 0;
    CAudioVoice* v = Audio_PlaySoundCore(soundId, priority);
    if (v == nullptr) return -1;
    SetUpVoice(v, soundId, loop, priority);
    // The default mask, as for every other playback (a reused voice would
    // otherwise keep the mask of its last one).
    v->listenerMask = g_Audio.defaultListenerMask;
    const uint32_t src = Audio_SourceId(v->source);
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error prior to playing sample\n");
    alSourcei(src, AL_SOURCE_RELATIVE, 0);
    alSourcef(src, AL_GAIN, sound->gain);
    alSourcef(src, AL_PITCH, sound->pitch);
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error setting sample buffer\n");
    alSourcef(src, AL_MAX_DISTANCE, falloffMax);
    alSourcei(src, AL_SOURCE_DISTANCE_MODEL, Audio_FalloffModel());
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error playing sample\n");
    alSourcef(src, AL_REFERENCE_DISTANCE, falloffRef);
    alSourcef(src, AL_ROLLOFF_FACTOR, falloffFactor);
    alSource3f(src, AL_POSITION, x, y, z);
    alSource3f(src, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error updating sample position\n");
    Audio_StartVoice(sound, v);
    return v->voiceId;
}

int32_t Audio_PlaySound(int32_t emitterIndex, int32_t soundId, bool loop, float priority) {
    if (!Audio_IsEnabled()) return -1;
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error prior to playing sample 2 %d\n", soundId);
    CAudioEmitter* e = Audio_EmitterSlot(emitterIndex);
    if (emitterIndex < 0 || emitterIndex >= static_cast<int32_t>(g_Audio.emitters.size())) return -1;
    if (e == nullptr || !e->active) {
        DebugConsole->Output("Audio_PlaySound Attempting to play sound on inactive emitter %d\n", emitterIndex);
        return -1;
    }
    CAudioAsset* sound = PlayableSound(soundId);
    if (sound == nullptr) return 0;
    CAudioVoice* v = Audio_PlaySoundCore(soundId, priority);
    if (v == nullptr) return -1;
    SetUpVoice(v, soundId, loop, priority);
    // Attached before the start, so that Audio_PushVoiceGain finds the emitter and includes its
    // gain from the first tick on.
    Audio_AttachVoice(e, v);
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error prior to playing sample %d\n", soundId);
    const uint32_t src = Audio_SourceId(v->source);
    alSourcei(src, AL_SOURCE_RELATIVE, 0);
    alSourcef(src, AL_MAX_DISTANCE, e->falloffMax);
    alSourcei(src, AL_SOURCE_DISTANCE_MODEL, Audio_FalloffModel());
    // The voice gain is 1 after SetUpVoice, so this equals the product Audio_PushVoiceGain sends
    // later and the volume does not jump on the next tick. A sound at 0.5 on an emitter at 0.8
    // starts at 0.4.
    alSourcef(src, AL_GAIN, sound->gain * e->gain);
    alSourcef(src, AL_PITCH, e->pitch * sound->pitch);
    alSourcef(src, AL_REFERENCE_DISTANCE, e->falloffRef);
    alSourcef(src, AL_ROLLOFF_FACTOR, e->falloffFactor);
    alSource3f(src, AL_POSITION, e->x, e->y, e->z);
    alSource3f(src, AL_VELOCITY, e->vx, e->vy, e->vz);
    Audio_StartVoice(sound, v);
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error playing sample %d\n", soundId);
    return v->voiceId;
}

void Audio_ReleaseVoice(CAudioVoice* v) {
    if (v == nullptr) return;
    ResetVoice(v);
}

void Audio_StopVoice(CAudioVoice* v, bool hard) {
    if (v == nullptr || Audio_NoAudio()) return;
    // An inactive voice of a play queue still goes through, as its source may hold queued buffers.
    if (!v->active && !IsQueueId(v->soundId)) return;
    if (hard) {
        v->stopRequested = true;
        // The ogg player takes the source index, not the library id. The voice is not reset here:
        // it stays active with stopRequested set, the state in which ChooseVoice gives it to the
        // next streamed sound.
        if (v->streamed) {
            if (g_Audio.ogg != nullptr) g_Audio.ogg->StopSound(v->source);
            return;
        }
        alSourceStop(Audio_SourceId(v->source));
        if (int32_t e = alGetError()) DebugConsole->Output("Error stopping sound %d error code %d\n", v->soundId, e);
        ResetVoice(v);
        return;
    }
    // A second soft stop must not restart the countdown.
    if (v->stopTicks != 0) return;
    // The soft stop silences the source now and leaves the hard stop to Audio_TickVoices. From
    // here on Audio_FindVoice no longer finds the voice, and the very low priority makes it the
    // first to be stolen.
    v->stopTicks = 1;
    v->gain = 0.0f;
    v->priority = -1e9f;
    alSourcef(Audio_SourceId(v->source), AL_GAIN, 0.0f);
}

void Audio_StopSound(int32_t id) {
    if (id >= kFirstVoiceId) {
        Audio_StopVoice(Audio_FindVoice(id), false);
        return;
    }
    for (CAudioVoice* v : g_Audio.voices) {
        // Voices already stopping are passed over, so one call acts once on each playback of the
        // sound.
        if (v->soundId != id || v->stopRequested || v->stopTicks != 0) continue;
        if (v->active || IsQueueId(id)) Audio_StopVoice(v, false);
    }
}

void Audio_StopAll(bool hard) {
    for (CAudioVoice* v : g_Audio.voices) Audio_StopVoice(v, hard);
}

void Audio_PauseVoice(CAudioVoice* v) {
    if (v == nullptr || Audio_NoAudio() || !v->active || Audio_GetSound(v->soundId) == nullptr) return;
    if (v->streamed) {
        if (g_Audio.ogg != nullptr) g_Audio.ogg->PauseSound(v->source);
        return;
    }
    const uint32_t src = Audio_SourceId(v->source);
    if (SourceState(src) == AL_PLAYING) alSourcePause(src);
    if (int32_t e = alGetError()) DebugConsole->Output("Error pausing sound %d error code %d\n", v->soundId, e);
}

void Audio_ResumeVoice(CAudioVoice* v) {
    if (v == nullptr || Audio_NoAudio() || !v->active || Audio_GetSound(v->soundId) == nullptr) return;
    if (v->streamed) {
        if (g_Audio.ogg != nullptr) g_Audio.ogg->ResumeSound(v->source);
        return;
    }
    const uint32_t src = Audio_SourceId(v->source);
    // Only a paused source is played again: the same call would restart a playing source and
    // replay a finished one.
    if (SourceState(src) == AL_PAUSED) {
        alSetPlayMask(v->listenerMask);
        alSourcePlay(src);
    }
    if (int32_t e = alGetError()) DebugConsole->Output("Error resuming sound %d error code %d\n", v->soundId, e);
}

void Audio_PauseSound(int32_t id) {
    if (id >= kFirstVoiceId) {
        Audio_PauseVoice(Audio_FindVoice(id));
        return;
    }
    for (CAudioVoice* v : g_Audio.voices) {
        if (v->soundId == id) Audio_PauseVoice(v);
    }
}

void Audio_ResumeSound(int32_t id) {
    if (id >= kFirstVoiceId) {
        Audio_ResumeVoice(Audio_FindVoice(id));
        return;
    }
    for (CAudioVoice* v : g_Audio.voices) {
        if (v->soundId == id) Audio_ResumeVoice(v);
    }
}

void Audio_PauseAll() {
    for (CAudioVoice* v : g_Audio.voices) {
        if (v->active) Audio_PauseVoice(v);
    }
}

void Audio_ResumeAll() {
    for (CAudioVoice* v : g_Audio.voices) {
        if (v->active) Audio_ResumeVoice(v);
    }
}

// The factors are multiplied afresh on each call, so a change to any of them is heard at the next
// push. A sound at 0.5, a voice at 0.5 and an emitter at 0.8 give 0.2; a missing sound or emitter
// counts as 1.
void Audio_PushVoiceGain(CAudioVoice* v) {
    const uint32_t src = Audio_SourceId(v->source);
    if (src == 0) return;
    CAudioAsset* sound = Audio_NoAudio() ? nullptr : Audio_GetSound(v->soundId);
    float g = (sound != nullptr ? sound->gain : 1.0f) * v->gain;
    if (v->emitter != nullptr) g *= v->emitter->gain;
    alSourcef(src, AL_GAIN, g);
}

void Audio_TickVoices() {
    for (size_t i = 0; i < g_Audio.voices.size(); ++i) {
        CAudioVoice* v = g_Audio.voices[i];
        if (!v->active) continue;
        // A soft stop sets the count to 1. The first tick makes it 2, the second makes it 3 and
        // stops the voice hard. A plain voice is reset by that; a streamed one that is still
        // active has its count put back to 0 on the third tick, which opens it for reuse.
        if (v->stopTicks != 0) {
            const int32_t old = v->stopTicks;
            v->stopTicks = old + 1;
            if (old >= 3) {
                v->stopTicks = 0;
            } else if (v->stopTicks == 3) {
                Audio_StopVoice(v, true);
            }
            continue;
        }
        // A fade adds gainStep once per tick: from 1.0 with a step of -0.25, four ticks reach 0.
        // The clamp keeps rounding from leaving the range 0 to 1. Reaching 0 does not stop the
        // voice.
        if (v->fadeTicks > 0) {
            v->gain += v->gainStep;
            if (v->gain < 0.0f) v->gain = 0.0f;
            if (v->gain > 1.0f) v->gain = 1.0f;
            v->fadeTicks--;
        }
        Audio_PushVoiceGain(v);
    }
}
