/*
 * Reads and changes gain, pitch, length and position through one id that names either a voice,
 * from kFirstVoiceId up, or a sound. A change to a voice goes to that voice's source, while a
 * change of gain or pitch on a sound is stored there and passed on to its voices that are not
 * stopping. A timed gain change only stores a step and a tick count here. While the engine is
 * disabled the setters do nothing, but type, name and the existence of a sound can still be asked
 * for.
 */
#include "audio/engine/audio_properties.h"

#include <cmath>

#include "audio/al/al.h"
#include "audio/engine/audio_engine.h"
#include "audio/ogg/ogg_audio.h"
#include "foundation/console.h"

namespace {

bool IsVoiceId(int32_t id) { return id >= kFirstVoiceId; }

// Turns a fade time into ticks of whole milliseconds: at 60 frames a second a frame is 1000 / 60 =
// 16 ms, so 1000 ms take 62 ticks. The result is at least 1 because callers divide by it.
int32_t FadeTicks(int32_t ms) {
    int32_t rate = Audio_FrameRate();
    if (rate < 1) rate = 1;  // a frame rate of 0 never divides
    int32_t frame = 1000 / rate;
    if (frame < 1) frame = 1;
    int32_t ticks = ms / frame;
    return ticks < 1 ? 1 : ticks;
}

int32_t SourceState(const CAudioVoice* v) {
    // Stays AL_INITIAL when the query fails, so such a voice does not read as paused.
    int32_t state = AL_INITIAL;
    alGetSourcei(Audio_VoiceSource(v), AL_SOURCE_STATE, &state);
    return state;
}

}  // namespace

void Audio_SetGain(int32_t id, float gain, int32_t ms) {
    if (!Audio_IsEnabled()) return;
    if (!(gain >= 0.0f)) gain = 0.0f;  // NaN included
    if (std::isinf(gain)) gain = 1.0f;
    if (IsVoiceId(id)) {
        CAudioVoice* v = Audio_FindVoice(id);
        if (v == nullptr) return;
        if (ms != 0) {
            const int32_t ticks = FadeTicks(ms);
            // A fade from 1 to 0 over 500 ms at 60 frames a second gets 31 ticks of about -0.032
            // each.
            v->gainStep = (gain - v->gain) / ticks;
            v->fadeTicks = ticks;
        } else if (gain != v->gain || v->fadeTicks > 0) {
            v->gain = gain;
            v->fadeTicks = 0;
            Audio_PushVoiceGain(v);
        }
        return;
    }
    CAudioAsset* a = Audio_GetSound(id);
    if (a == nullptr) return;
    if (ms != 0) {
        const int32_t ticks = FadeTicks(ms);
        a->gainStep = (gain - a->gain) / ticks;
        a->fadeTicks = ticks;
    } else if (gain != a->gain || a->fadeTicks > 0) {
        a->gain = gain;
        a->fadeTicks = 0;
        // The voices keep their own gain; they are pushed again so that the sound's new gain
        // reaches their sources.
        for (CAudioVoice* v : g_Audio.voices) {
            if (v->active && v->stopTicks == 0 && v->soundId == id && v->source >= 0) Audio_PushVoiceGain(v);
        }
    }
}

// During a fade this is the stored gain and not the target, which SetGain does not keep.
float Audio_GetGain(int32_t id) {
    if (!Audio_IsEnabled()) return 0.0f;
    if (IsVoiceId(id)) {
        CAudioVoice* v = Audio_FindVoice(id);
        return v != nullptr ? v->gain : 0.0f;
    }
    CAudioAsset* a = Audio_GetSound(id);
    return a != nullptr ? a->gain : 0.0f;
}

void Audio_SetPitch(int32_t id, float pitch) {
    if (!Audio_IsEnabled()) return;
    // The negated test also turns NaN into the lower limit, which is about 1 / 256.
    if (!(pitch >= 0.0039f)) pitch = 0.0039f;
    if (pitch > 256.0f) pitch = 256.0f;
    if (IsVoiceId(id)) {
        CAudioVoice* v = Audio_FindVoice(id);
        if (v == nullptr) return;
        v->pitch = pitch;
        if (v->source >= 0) alSourcef(Audio_VoiceSource(v), AL_PITCH, pitch);
        return;
    }
    CAudioAsset* a = Audio_GetSound(id);
    if (a == nullptr) return;
    a->pitch = pitch;
    for (CAudioVoice* v : g_Audio.voices) {
        if (!v->active || v->stopTicks != 0 || v->soundId != id) continue;
        // A sound pitch of 1.5 on an emitter with pitch 2 plays at 3.
        const float p = v->emitter != nullptr ? pitch * v->emitter->pitch : pitch;
        alSourcef(Audio_VoiceSource(v), AL_PITCH, p);
    }
}

float Audio_GetPitch(int32_t id) {
    if (!Audio_IsEnabled()) return 1.0f;
    if (IsVoiceId(id)) {
        CAudioVoice* v = Audio_FindVoice(id);
        return v != nullptr ? v->pitch : 1.0f;
    }
    CAudioAsset* a = Audio_GetSound(id);
    return a != nullptr ? a->pitch : 1.0f;
}

float Audio_GetSoundLength(int32_t id) {
    if (!Audio_IsEnabled()) return -1.0f;
    if (IsVoiceId(id)) {
        CAudioVoice* v = Audio_FindVoice(id);
        if (v == nullptr) return -1.0f;
        id = v->soundId;
    }
    CAudioAsset* a = Audio_GetSound(id);
    if (a == nullptr) return -1.0f;
    // A negative length means not yet known; a length once worked out is kept in the sound.
    if (a->length >= 0.0f) return a->length;
    if (a->IsStreamed()) {
        if (g_Audio.ogg != nullptr) g_Audio.ogg->EnsureSoundInfo(a);
        return a->length;
    }
    if (a->audioBuffer <= 0) return -1.0f;
    const uint32_t buf = static_cast<uint32_t>(a->audioBuffer);
    int32_t size = 0, channels = 0, bits = 0, freq = 0;
    // Clears an older error so that the check below judges these four queries alone.
    alGetError();
    alGetBufferi(buf, AL_SIZE, &size);
    alGetBufferi(buf, AL_CHANNELS, &channels);
    alGetBufferi(buf, AL_BITS, &bits);
    alGetBufferi(buf, AL_FREQUENCY, &freq);
    if (alGetError() != AL_NO_ERROR || channels <= 0 || bits < 8 || freq <= 0) return -1.0f;
    // A size of 176400 bytes with 2 channels of 16 bits gives 44100 frames, one second at 44100
    // Hz. The test above keeps the divisors from being 0.
    const uint32_t frames = static_cast<uint32_t>(size) / static_cast<uint32_t>(channels) / static_cast<uint32_t>(bits / 8);
    a->length = static_cast<float>(frames) / static_cast<float>(freq);
    return a->length;
}

float Audio_GetTrackPos(int32_t id) {
    if (!Audio_IsEnabled()) return 0.0f;
    CAudioVoice* v = nullptr;
    if (IsVoiceId(id)) {
        v = Audio_FindVoice(id);
    } else {
        CAudioAsset* a = Audio_GetSound(id);
        if (a == nullptr) return 0.0f;
        // A plain sound has just its stored start position to report; a queue answers with the
        // position of the voice that serves it.
        if (!a->isPlayQueue) return a->startPosition;
        for (CAudioVoice* q : g_Audio.voices) {
            if (q->stopTicks == 0 && q->soundId == id) {
                v = q;
                break;
            }
        }
    }
    if (v == nullptr) return 0.0f;
    CAudioAsset* sound = Audio_GetSound(v->soundId);
    const uint32_t src = Audio_VoiceSource(v);
    if (sound == nullptr || !sound->IsStreamed()) {
        float offset = 0.0f;
        alGetSourcef(src, AL_SEC_OFFSET, &offset);
        return offset;
    }
    if (v->stopRequested) return 0.0f;
    if (sound->sampleRate < 1 && g_Audio.ogg != nullptr) g_Audio.ogg->EnsureSoundInfo(sound);
    int32_t sampleOffset = 0;
    alGetSourcei(src, AL_SAMPLE_OFFSET, &sampleOffset);
    Audio_CheckALError("Audio_GetTrackPos");
    SOggChannel* c = g_Audio.ogg != nullptr ? g_Audio.ogg->FindChannel(v->source, -1) : nullptr;
    if (c == nullptr || sound->sampleRate <= 0) return 0.0f;
    int32_t processed = 0;
    alGetSourcei(src, AL_BUFFERS_PROCESSED, &processed);
    const int32_t channels = sound->channels > 0 ? sound->channels : 1;
    // Buffers already played and those processed but still queued count in full: 16384 bytes hold
    // 4096 stereo frames of 16-bit samples. With 12 such buffers and an offset of 1000, 50152
    // frames at 44100 Hz are about 1.14 seconds past the start position.
    const double frames = double(c->buffersPlayed + processed) * (16384 / (channels * 2)) + sampleOffset;
    double pos = frames / sound->sampleRate + c->startSeconds;
    const double length = sound->length;
    // With a length of 10, position 23 becomes 3 for a looping voice and 10 for one that does not
    // loop.
    if (length > 0.0 && pos > length) pos = v->loop ? std::fmod(pos, length) : length;
    return static_cast<float>(pos);
}

void Audio_SetTrackPosition(int32_t id, float seconds) {
    if (!Audio_IsEnabled()) return;
    // No position lies at infinity: refused, as the library refuses it for
    // a sound in memory (a stream took it and then reported NaN).
    if (std::isinf(seconds) && seconds > 0.0f) return;
    if (!(seconds >= 0.0f)) seconds = 0.0f;
    if (!IsVoiceId(id)) {
        CAudioAsset* a = Audio_GetSound(id);
        if (a == nullptr) return;
        if (a->isPlayQueue) {
            DebugConsole->Output("Error: audio_sound_set_track_position not supported on sound queues.\n");
            return;
        }
        // While the length is unknown, -1, no position passes this test, not even 0.
        if (seconds < Audio_GetSoundLength(id)) a->startPosition = seconds;
        return;
    }
    CAudioVoice* v = Audio_FindVoice(id);
    if (v == nullptr) return;
    CAudioAsset* sound = Audio_GetSound(v->soundId);
    if (sound != nullptr && sound->IsStreamed()) {
        if (g_Audio.ogg != nullptr) g_Audio.ogg->SetPosition(v->source, seconds);
        return;
    }
    if (Audio_VoiceIsPlaying(v)) {
        alSourcef(Audio_VoiceSource(v), AL_SEC_OFFSET, seconds);
        Audio_CheckALError("Set track position failed");
    }
}

bool Audio_IsPlaying(int32_t id) {
    if (!Audio_IsEnabled()) return false;
    if (IsVoiceId(id)) return Audio_VoiceIsPlaying(Audio_FindVoice(id));
    for (CAudioVoice* v : g_Audio.voices) {
        if (v->soundId == id && Audio_VoiceIsPlaying(v)) return true;
    }
    return false;
}

bool Audio_IsPaused(int32_t id) {
    if (!Audio_IsEnabled()) return false;
    if (IsVoiceId(id)) {
        CAudioVoice* v = Audio_FindVoice(id);
        return v != nullptr && SourceState(v) == AL_PAUSED;
    }
    // One paused voice is enough, even when other voices of the sound are playing.
    for (CAudioVoice* v : g_Audio.voices) {
        if (v->active && v->soundId == id && SourceState(v) == AL_PAUSED) return true;
    }
    return false;
}

bool Audio_Exists(int32_t id) {
    if (IsVoiceId(id)) return Audio_IsEnabled() && Audio_VoiceIsPlaying(Audio_FindVoice(id));
    // Follows the sound lookup: live buffer sounds, queues and streams exist,
    // free slots do not.
    return Audio_GetSound(id) != nullptr;
}

// Gives 1 for a sound streamed from a file, 0 for other sounds and -1 for a voice or an unknown
// id.
int32_t Audio_GetType(int32_t id) {
    if (IsVoiceId(id)) return -1;
    CAudioAsset* a = Audio_GetSound(id);
    if (a == nullptr) return -1;
    return a->streamedFromFile ? 1 : 0;
}

const char* Audio_GetName(int32_t id) {
    if (IsVoiceId(id)) {
        CAudioVoice* v = Audio_FindVoice(id);
        if (v == nullptr) return "<undefined>";
        id = v->soundId;
    }
    return Audio_NameOf(id);
}
