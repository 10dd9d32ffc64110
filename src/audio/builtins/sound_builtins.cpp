/*
 * Script-callable sound functions, bound by name in the table at the end, which InitSoundFunctions
 * hands to the function registry. A handler typically tests whether audio is off, converts its
 * arguments by position, calls the legacy sound layer or the audio engine, and writes a number
 * through SetReal. The legacy sound_ playback handlers also stand down while the audio engine is
 * enabled. Handlers keep no state of their own: listener, default mask and ogg player live in
 * g_Audio, and volumes on the sounds. An early return leaves result as the caller passed it in.
 */
#include "audio/builtins/sound_builtins.h"

#include "audio/al/al.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/audio_properties.h"
#include "audio/engine/audio_runtime_sounds.h"
#include "audio/legacy/sound.h"
#include "audio/ogg/ogg_audio.h"
#include "foundation/console.h"
#include "graphics/debug_overlay.h"
#include "value/abi/builtin.h"
#include "value/abi/runtime_error.h"
#include "value/ds/ds_entry.h"
#include "value/rvalue.h"
#include "value/rvalue_convert.h"

namespace {

// The two instance parameters stay unnamed because no handler here uses them. The (void) casts in
// the bodies only silence warnings about unused parameters.
#define BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)

// Turns result into a plain number. The old value has to be released first, because once val and
// kind are overwritten nothing records what it held. Calling it twice on the same result is fine,
// which F_SoundIsPlaying relies on.
void SetReal(RValue& r, double d) {
    if (RValue_NeedsFree(r)) RValue_Free(&r);
    r.val = d;
    r.flags = 0;
    r.kind = KIND_REAL;
}

int32_t I(RValue* args, int i) { return ZRGetInt32(args, i); }
float F(RValue* args, int i) { return static_cast<float>(ZRGetReal(args, i)); }
// Handlers that return on this do so before converting any argument, so a bad argument goes
// unnoticed while audio is off.
bool Off() { return Audio_NoAudio(); }
// Divides the two systems: legacy handlers return when this is true, while stop, pause and resume
// in the audio engine return when it is false.
bool Engine() { return Audio_IsEnabled(); }

// ---- Legacy sound functions ----

// The legacy sound of the first argument, or null after "Sound does not
// exist." (the audio engine's games have no legacy sounds).
CSound* LegacySound(RValue* args) {
    // Reports a bad index and still hands back null, so callers wrap the call in an if and do
    // nothing more in that case.
    CSound* s = Sound_Data(I(args, 0));
    if (s == nullptr) Error_Show_Action("Sound does not exist.", false);
    return s;
}

// Starts the sound from its file name and id, then reapplies the volume stored on it, so a level
// set earlier by F_SoundVolume carries over to each new start.
BUILTIN(F_SoundPlay) {
    (void)argc; (void)result;
    if (Off() || Engine()) return;
    if (CSound* s = LegacySound(args)) {
        const int32_t id = s->GetSoundId();
        Sound_Play(s->m_fileName, id, false);
        // The middle argument is the slot that F_SoundFade fills from the script's third argument;
        // here it is fixed at 1.
        Sound_SetVolume(id, 1, s->m_volume);
    }
}
// Differs from F_SoundPlay only in the true passed to Sound_Play.
BUILTIN(F_SoundLoop) {
    (void)argc; (void)result;
    if (Off() || Engine()) return;
    if (CSound* s = LegacySound(args)) {
        const int32_t id = s->GetSoundId();
        Sound_Play(s->m_fileName, id, true);
        Sound_SetVolume(id, 1, s->m_volume);
    }
}
BUILTIN(F_SoundStop) {
    (void)argc; (void)result;
    if (Off() || Engine()) return;
    if (CSound* s = LegacySound(args)) Sound_Stop(s->m_fileName, s->GetSoundId());
}
// Looks up no sound, so it can never raise the missing-sound error.
BUILTIN(F_SoundStopAll) {
    (void)argc; (void)result; (void)args;
    if (Off() || Engine()) return;
    Sound_StopAll();
}
BUILTIN(F_SoundIsPlaying) {
    (void)argc;
    if (Off()) return;
    // Zero is written before the remaining tests, so the script gets a definite "not playing" when
    // the audio engine runs or the index is unknown.
    SetReal(result, 0);
    if (Engine()) return;
    // Uses Sound_Data directly instead of LegacySound, so asking about a missing sound answers 0
    // without showing an error.
    CSound* s = Sound_Data(I(args, 0));
    if (s != nullptr) SetReal(result, Sound_IsPlaying(s->m_fileName, s->GetSoundId()) ? 1 : 0);
}
BUILTIN(F_SoundVolume) {
    (void)argc; (void)result;
    if (Off() || Engine()) return;
    if (CSound* s = LegacySound(args)) {
        // Kept on the sound as well as applied below, because F_SoundPlay and F_SoundLoop read it
        // back at the next start. The value is not clamped here.
        s->m_volume = ZRGetReal(args, 1);
        Sound_SetVolume(s->GetSoundId(), 0, s->m_volume);
    }
}
BUILTIN(F_SoundFade) {
    (void)argc; (void)result;
    if (Off() || Engine()) return;
    // The script passes value then time slot, and Sound_SetVolume takes them the other way round.
    // m_volume is left alone: a sound stored at 0.8 and faded to 0 goes back to 0.8 at its next
    // sound_play.
    if (CSound* s = LegacySound(args)) Sound_SetVolume(s->GetSoundId(), I(args, 2), ZRGetReal(args, 1));
}
// Legacy settings with no audible effect here: the sound is still looked up.
BUILTIN(F_SoundLookupOnly) {
    (void)argc; (void)result;
    if (Off() || Engine()) return;
    // The id is dropped; what remains for the script is the error on an index that does not exist.
    if (CSound* s = LegacySound(args)) s->GetSoundId();
}
// The three 3D settings that look the sound up whichever system runs.
BUILTIN(F_SoundLookupAlways) {
    (void)argc; (void)result;
    // There is no Engine() test here, so a bad index is reported even in games that run on the
    // audio engine.
    if (Off()) return;
    if (CSound* s = LegacySound(args)) s->GetSoundId();
}
BUILTIN(F_SoundPan) {
    (void)argc; (void)result;
    if (Off() || Engine()) return;
    // Only records the pan on the sound; no call is made to the playback layer.
    if (CSound* s = LegacySound(args)) s->m_pan = ZRGetReal(args, 1);
}
BUILTIN(F_SoundBackgroundTempo) {
    (void)argc; (void)result;
    if (Off() || Engine()) return;
    // The argument is converted and the number dropped, so a value the conversion objects to is
    // treated as in the other handlers.
    ZRGetReal(args, 0);
}
BUILTIN(F_SoundGlobalVolume) {
    (void)argc; (void)result;
    if (Off() || Engine()) return;
    // Takes no sound index: the level is handed to the legacy layer as a whole and no sound's own
    // m_volume changes.
    Sound_SetGlobalVolume(ZRGetReal(args, 0));
}
BUILTIN(F_SoundSetSearchDirectory) {
    (void)argc; (void)result;
    if (Off() || Engine()) return;
    ZRGetString(args, 0);
}

// ---- CD and MCI ----

BUILTIN(F_CdOne) { (void)argc; (void)args; SetReal(result, 1); }
// Backs the cd_ queries other than cd_present, so scripts read track 0, length 0 and not playing.
// The CD handlers have no Off() test and answer the same with audio off.
BUILTIN(F_CdZero) { (void)argc; (void)args; SetReal(result, 0); }
// Serves the cd_ commands such as cd_play, which leave result untouched.
BUILTIN(F_CdNothing) { (void)argc; (void)args; (void)result; }
BUILTIN(F_MCICommand) { (void)argc; (void)args; RValue_SetString(&result, ""); }

// ---- Playback ----

BUILTIN(F_AudioListenerPosition) {
    (void)argc; (void)result;
    // The listener is reached through a pointer that can be null, so this test has to precede the
    // writes. The coordinates are only stored; unlike F_AudioMasterGain, no AL call is made here.
    if (Off() || g_Audio.listener == nullptr) return;
    g_Audio.listener->x = F(args, 0);
    g_Audio.listener->y = F(args, 1);
    g_Audio.listener->z = F(args, 2);
}
BUILTIN(F_AudioListenerVelocity) {
    (void)argc; (void)result;
    if (Off() || g_Audio.listener == nullptr) return;
    g_Audio.listener->vx = F(args, 0);
    g_Audio.listener->vy = F(args, 1);
    g_Audio.listener->vz = F(args, 2);
}
// Copies six consecutive arguments, the look-at vector and then the up vector, beginning at index
// first. The older call starts at 0, and the form with a leading listener index starts at 1. The
// listener is not tested here, so callers must have ruled out null.
void SetOrientation(RValue* args, int first) {
    CAudioListener* l = g_Audio.listener;
    l->lookX = F(args, first);
    l->lookY = F(args, first + 1);
    l->lookZ = F(args, first + 2);
    l->upX = F(args, first + 3);
    l->upY = F(args, first + 4);
    l->upZ = F(args, first + 5);
}
BUILTIN(F_AudioListenerOrientation) {
    (void)argc; (void)result;
    if (Off() || g_Audio.listener == nullptr) return;
    SetOrientation(args, 0);
}
BUILTIN(F_AudioEmitterPosition) {
    (void)argc; (void)result;
    if (Off()) return;
    // An id with no emitter is ignored silently. Argument 0 is the emitter, so the coordinates
    // start at 1.
    if (CAudioEmitter* e = Audio_GetEmitter(I(args, 0))) {
        e->x = F(args, 1);
        e->y = F(args, 2);
        e->z = F(args, 3);
    }
}
BUILTIN(F_AudioEmitterVelocity) {
    (void)argc; (void)result;
    if (Off()) return;
    if (CAudioEmitter* e = Audio_GetEmitter(I(args, 0))) {
        e->vx = F(args, 1);
        e->vy = F(args, 2);
        e->vz = F(args, 3);
    }
}
// Answers 1 when the audio engine runs and 0 when the legacy system does; with audio off nothing
// is written.
BUILTIN(F_AudioSystem) { (void)argc; (void)args; if (Off()) return; SetReal(result, Engine() ? 1 : 0); }
BUILTIN(F_AudioEmitterCreate) { (void)argc; (void)args; if (Off()) return; SetReal(result, Audio_CreateEmitter()); }
BUILTIN(F_AudioEmitterFree) { (void)argc; (void)result; if (Off()) return; Audio_FreeEmitter(I(args, 0)); }
BUILTIN(F_AudioPlaySound) {
    (void)argc;
    if (Off()) return;
    // The last argument becomes a flag by a greater-than-zero test, so 0 and -1 both count as
    // false, where a plain nonzero test would take -1 as true.
    SetReal(result, Audio_PlaySimpleSound(I(args, 0), F(args, 1), I(args, 2) > 0));
}
BUILTIN(F_AudioPlaySoundOn) {
    (void)argc;
    if (Off()) return;
    SetReal(result, Audio_PlaySound(I(args, 0), I(args, 1), I(args, 2) > 0, F(args, 3)));
}
BUILTIN(F_AudioPlaySoundAt) {
    (void)argc;
    if (Off()) return;
    // Arguments go on in script order: the sound, six floats, a flag that is true above zero, and
    // a final float.
    SetReal(result, Audio_PlaySoundAt(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                                      F(args, 6), I(args, 7) > 0, F(args, 8)));
}
BUILTIN(F_AudioFalloffSetModel) { (void)argc; (void)result; if (Off()) return; Audio_SetFalloffModel(I(args, 0)); }
// The stop, pause and resume handlers, single and for all sounds, also need the audio engine to be
// enabled; otherwise they return quietly.
BUILTIN(F_AudioStopSound) { (void)argc; (void)result; if (Off() || !Engine()) return; Audio_StopSound(I(args, 0)); }
BUILTIN(F_AudioPauseSound) { (void)argc; (void)result; if (Off() || !Engine()) return; Audio_PauseSound(I(args, 0)); }
BUILTIN(F_AudioResumeSound) { (void)argc; (void)result; if (Off() || !Engine()) return; Audio_ResumeSound(I(args, 0)); }
BUILTIN(F_AudioPauseAll) { (void)argc; (void)result; (void)args; if (Off() || !Engine()) return; Audio_PauseAll(); }
BUILTIN(F_AudioResumeAll) { (void)argc; (void)result; (void)args; if (Off() || !Engine()) return; Audio_ResumeAll(); }
// Has no Engine() test, unlike the stop and pause handlers, so with audio on the script always
// gets a 0 or 1.
BUILTIN(F_AudioIsPlaying) { (void)argc; if (Off()) return; SetReal(result, Audio_IsPlaying(I(args, 0)) ? 1 : 0); }
BUILTIN(F_AudioIsPaused) { (void)argc; if (Off()) return; SetReal(result, Audio_IsPaused(I(args, 0)) ? 1 : 0); }
BUILTIN(F_AudioExists) { (void)argc; if (Off()) return; SetReal(result, Audio_Exists(I(args, 0)) ? 1 : 0); }
BUILTIN(F_AudioMasterGain) {
    (void)argc; (void)result;
    if (Off() || g_Audio.listener == nullptr) return;
    float g = F(args, 0);
    // Written as a negated comparison so that NaN, which fails every comparison, also becomes 0.
    // So -0.5 and NaN give 0, while 1.5 passes unchanged because there is no upper limit.
    if (!(g >= 0.0f)) g = 0.0f;
    // Stored as well as sent to AL, because F_AudioGetMasterGain reads this copy. The two must be
    // changed together.
    g_Audio.listener->gain = g;
    alListenerf(AL_GAIN, g);
}
BUILTIN(F_AudioEmitterExists) { (void)argc; if (Off()) return; SetReal(result, Audio_GetEmitter(I(args, 0)) ? 1 : 0); }
BUILTIN(F_AudioGetType) { (void)argc; if (Off()) return; SetReal(result, Audio_GetType(I(args, 0))); }
BUILTIN(F_AudioEmitterGain) {
    (void)argc; (void)result;
    if (Off()) return;
    CAudioEmitter* e = Audio_GetEmitter(I(args, 0));
    const float g = F(args, 1);
    // A negative or NaN gain is rejected, not clamped: sending -1 to an emitter at 0.5 leaves it
    // at 0.5, where F_AudioMasterGain would turn the same value into 0.
    if (e != nullptr && g >= 0.0f) e->gain = g;
}
// Goes through an engine call with the emitter's id, where F_AudioEmitterGain writes the field
// directly.
BUILTIN(F_AudioEmitterPitch) { (void)argc; (void)result; if (Off()) return; Audio_SetEmitterPitch(I(args, 0), F(args, 1)); }
BUILTIN(F_AudioEmitterFalloff) {
    (void)argc; (void)result;
    if (Off()) return;
    Audio_SetEmitterFalloff(I(args, 0), F(args, 1), F(args, 2), F(args, 3));
}
BUILTIN(F_AudioChannelNum) { (void)argc; (void)result; if (Off()) return; Audio_SetChannelCount(I(args, 0)); }

// Retired music functions: a log line and nothing else.
#define RETIRED(fn, text, answers)                        \
    BUILTIN(fn) {                                         \
        (void)argc; (void)args;                           \
        if (Off()) return;                                \
        DebugConsole->Output("%s", text);                 \
        if (answers) SetReal(result, 0);                  \
    }
// The last macro argument decides whether a 0 is written. Only audio_music_is_playing passes true,
// being a query whose answer scripts use; the others leave result alone.
RETIRED(F_AudioPlayMusic, "audio_play_music :: deprecated function\n", false)
RETIRED(F_AudioStopMusic, "audio_stop_music :: deprecated function\n", false)
RETIRED(F_AudioPauseMusic, "audio_pause_music :: deprecated function\n", false)
RETIRED(F_AudioResumeMusic, "audio_resume_music :: deprecated function\n", false)
RETIRED(F_AudioMusicIsPlaying, "audio_music_is_playing :: deprecated function\n", true)
RETIRED(F_AudioMusicGain, "audio_music_gain :: deprecated function\n", false)

BUILTIN(F_AudioSoundGain) {
    (void)argc; (void)result;
    if (Off()) return;
    // Gain and the integer after it are passed on as given, with no clamping here.
    Audio_SetGain(I(args, 0), F(args, 1), I(args, 2));
}
BUILTIN(F_AudioSoundPitch) { (void)argc; (void)result; if (Off()) return; Audio_SetPitch(I(args, 0), F(args, 1)); }
BUILTIN(F_AudioStopAll) { (void)argc; (void)result; (void)args; if (Off() || !Engine()) return; Audio_StopAll(false); }
BUILTIN(F_AudioSoundLength) { (void)argc; if (Off()) return; SetReal(result, Audio_GetSoundLength(I(args, 0))); }

// Takes a pointer to a float member, so one body serves all the emitter getters. When the id has
// no emitter the script gets the value in missing instead of an error.
double EmitterField(RValue* args, float CAudioEmitter::*field, double missing) {
    CAudioEmitter* e = Audio_GetEmitter(I(args, 0));
    return e != nullptr ? static_cast<double>(e->*field) : missing;
}
// Builds a whole handler from a member name, which must be a float member of CAudioEmitter for the
// pointer to convert.
#define EMITTER_GETTER(fn, field, missing) \
    BUILTIN(fn) { (void)argc; if (Off()) return; SetReal(result, EmitterField(args, &CAudioEmitter::field, missing)); }
// The fallback is 0 for gain, position and velocity but 1 for pitch, so a missing emitter reads as
// unchanged pitch. Asking for the pitch of an unknown id gives 1, its gain 0.
EMITTER_GETTER(F_AudioEmitterGetGain, gain, 0.0)
EMITTER_GETTER(F_AudioEmitterGetPitch, pitch, 1.0)
EMITTER_GETTER(F_AudioEmitterGetX, x, 0.0)
EMITTER_GETTER(F_AudioEmitterGetY, y, 0.0)
EMITTER_GETTER(F_AudioEmitterGetZ, z, 0.0)
EMITTER_GETTER(F_AudioEmitterGetVX, vx, 0.0)
EMITTER_GETTER(F_AudioEmitterGetVY, vy, 0.0)
EMITTER_GETTER(F_AudioEmitterGetVZ, vz, 0.0)

BUILTIN(F_AudioListenerSetPosition) {
    (void)argc; (void)result;
    // The set_ forms take a listener index first and accept only 0; any other index is ignored
    // without a message. The remaining arguments therefore sit one place later than in
    // F_AudioListenerPosition.
    if (Off() || g_Audio.listener == nullptr || I(args, 0) != 0) return;
    g_Audio.listener->x = F(args, 1);
    g_Audio.listener->y = F(args, 2);
    g_Audio.listener->z = F(args, 3);
}
BUILTIN(F_AudioListenerSetVelocity) {
    (void)argc; (void)result;
    if (Off() || g_Audio.listener == nullptr || I(args, 0) != 0) return;
    g_Audio.listener->vx = F(args, 1);
    g_Audio.listener->vy = F(args, 2);
    g_Audio.listener->vz = F(args, 3);
}
BUILTIN(F_AudioListenerSetOrientation) {
    (void)argc; (void)result;
    if (Off() || g_Audio.listener == nullptr || I(args, 0) != 0) return;
    // Starts at 1 to step over the listener index already checked above.
    SetOrientation(args, 1);
}
BUILTIN(F_AudioListenerGetData) {
    (void)argc;
    if (Off()) return;
    const CAudioListener* l = g_Audio.listener;
    // The null test comes first and covers the reads through l further down. Both a missing
    // listener and an index other than 0 answer -1 in place of a map.
    if (l == nullptr || I(args, 0) != 0) {
        SetReal(result, -1);
        return;
    }
    // Each entry is a key, a number and a string, with a null string for numeric entries. The
    // leading 12 has to match the number of entries, so adding a field means raising it too. A new
    // map is made on each call and nothing here destroys it, so its release is left to the script.
    SetReal(result, CreateDsMap(12, "x", double(l->x), nullptr, "y", double(l->y), nullptr, "z", double(l->z), nullptr,
                                "vx", double(l->vx), nullptr, "vy", double(l->vy), nullptr, "vz", double(l->vz),
                                nullptr, "lookat_x", double(l->lookX), nullptr, "lookat_y", double(l->lookY), nullptr,
                                "lookat_z", double(l->lookZ), nullptr, "up_x", double(l->upX), nullptr, "up_y",
                                double(l->upY), nullptr, "up_z", double(l->upZ), nullptr));
}
BUILTIN(F_AudioSetMasterGain) {
    (void)argc; (void)result;
    if (Off() || g_Audio.listener == nullptr || I(args, 0) != 0) return;
    float g = F(args, 1);
    // Same rule as F_AudioMasterGain: negative and NaN become 0, and there is no upper limit.
    if (!(g >= 0.0f)) g = 0.0f;
    g_Audio.listener->gain = g;
    alListenerf(AL_GAIN, g);
}
BUILTIN(F_AudioGetMasterGain) {
    (void)argc;
    if (Off()) return;
    // Returns the copy saved by the two master gain setters, not a value read from AL. An index
    // other than 0 or a missing listener gives 0, which a script cannot tell from a real gain of
    // 0.
    SetReal(result, (I(args, 0) == 0 && g_Audio.listener != nullptr) ? g_Audio.listener->gain : 0.0);
}
BUILTIN(F_AudioSoundGetGain) { (void)argc; if (Off()) return; SetReal(result, Audio_GetGain(I(args, 0))); }
BUILTIN(F_AudioSoundGetPitch) { (void)argc; if (Off()) return; SetReal(result, Audio_GetPitch(I(args, 0))); }
BUILTIN(F_AudioGetName) { (void)argc; if (Off()) return; RValue_SetString(&result, Audio_GetName(I(args, 0))); }
BUILTIN(F_AudioSoundSetTrackPosition) {
    (void)argc; (void)result;
    if (Off()) return;
    // The position is narrowed to float on the way, so very large positions lose fine precision.
    Audio_SetTrackPosition(I(args, 0), F(args, 1));
}
BUILTIN(F_AudioSoundGetTrackPosition) { (void)argc; if (Off()) return; SetReal(result, Audio_GetTrackPos(I(args, 0))); }

// ---- Groups, run-time sounds, recording ----

BUILTIN(F_AudioGroupLoad) { (void)argc; if (Off()) return; SetReal(result, AudioGroup_LoadGroup(I(args, 0)) ? 1 : 0); }
// True and false become 1 and 0 for the script, as in the load and is-loaded handlers; the reason
// for a 0 is not passed on.
BUILTIN(F_AudioGroupUnload) { (void)argc; if (Off()) return; SetReal(result, AudioGroup_UnloadGroup(I(args, 0)) ? 1 : 0); }
BUILTIN(F_AudioGroupIsLoaded) { (void)argc; if (Off()) return; SetReal(result, AudioGroup_IsLoaded(I(args, 0)) ? 1 : 0); }
// Unlike its neighbours this passes the progress number through as it is, not as a 0 or 1.
BUILTIN(F_AudioGroupLoadProgress) { (void)argc; if (Off()) return; SetReal(result, AudioGroup_GetProgress(I(args, 0))); }
BUILTIN(F_AudioGroupName) { (void)argc; if (Off()) return; RValue_SetString(&result, AudioGroup_Name(I(args, 0))); }
BUILTIN(F_AudioGroupStopAll) { (void)argc; (void)result; if (Off()) return; Audio_StopGroup(I(args, 0)); }
BUILTIN(F_AudioGroupSetGain) {
    (void)argc; (void)result;
    if (Off()) return;
    // The id is an audio group's, not a sound's; gain and the integer after it are forwarded
    // unclamped.
    Audio_SetGroupGain(I(args, 0), F(args, 1), I(args, 2));
}
BUILTIN(F_AudioCreateBufferSound) {
    (void)argc;
    if (Off()) return;
    // All six arguments are converted to integers and forwarded in script order; whatever the call
    // returns becomes the answer.
    SetReal(result, Audio_CreateBufferSound(I(args, 0), I(args, 1), I(args, 2), I(args, 3), I(args, 4), I(args, 5)));
}
BUILTIN(F_AudioFreeBufferSound) { (void)argc; if (Off()) return; SetReal(result, Audio_FreeBufferSound(I(args, 0))); }
BUILTIN(F_AudioCreatePlayQueue) {
    (void)argc;
    if (Off()) return;
    SetReal(result, Audio_CreatePlayQueue(I(args, 0), I(args, 1), I(args, 2)));
}
BUILTIN(F_AudioFreePlayQueue) { (void)argc; if (Off()) return; SetReal(result, Audio_FreePlayQueue(I(args, 0))); }
BUILTIN(F_AudioQueueSound) {
    (void)argc;
    if (Off()) return;
    // Argument 0 reaches the queue call first, followed by three more integers in script order,
    // with no range check at this level.
    SetReal(result, Audio_QueueSound(I(args, 0), I(args, 1), I(args, 2), I(args, 3)));
}
BUILTIN(F_AudioStartRecording) { (void)argc; if (Off()) return; SetReal(result, Audio_StartRecording(I(args, 0))); }
BUILTIN(F_AudioStopRecording) { (void)argc; SetReal(result, Audio_StopRecording(I(args, 0))); }
BUILTIN(F_AudioGetRecorderCount) { (void)argc; (void)args; if (Off()) return; SetReal(result, Audio_EnumerateRecorders()); }
BUILTIN(F_AudioGetRecorderInfo) { (void)argc; if (Off()) return; SetReal(result, Audio_GetRecorderInfo(I(args, 0))); }

BUILTIN(F_AudioSoundGetListenerMask) {
    (void)argc;
    if (Off()) return;
    const int32_t id = I(args, 0);
    // Ids below kFirstVoiceId do not name voices, so they skip the search and count as not found,
    // as does a voice id that no longer resolves.
    CAudioVoice* v = id >= kFirstVoiceId ? Audio_FindVoice(id) : nullptr;
    // The fallback 1 is the mask F_AudioGetListenerInfo reports for the default listener.
    SetReal(result, v != nullptr ? v->listenerMask : 1);
}
BUILTIN(F_AudioSoundSetListenerMask) {
    (void)argc; (void)result;
    if (Off()) return;
    const int32_t id = I(args, 0);
    CAudioVoice* v = id >= kFirstVoiceId ? Audio_FindVoice(id) : nullptr;
    if (v == nullptr) return;
    // The cast keeps the bit pattern, so -1 from a script sets all 32 bits.
    v->listenerMask = static_cast<uint32_t>(I(args, 1));
    // Pushed to the voice's source at once, since storing the mask on the voice alone would not
    // tell the mixer about it.
    alSourceMixMask(Audio_VoiceSource(v), v->listenerMask);
}
BUILTIN(F_AudioEmitterGetListenerMask) {
    (void)argc;
    if (Off()) return;
    CAudioEmitter* e = Audio_GetEmitter(I(args, 0));
    // An unknown emitter answers 1, the same fallback as for a voice that is not found.
    SetReal(result, e != nullptr ? e->listenerMask : 1);
}
BUILTIN(F_AudioEmitterSetListenerMask) {
    (void)argc; (void)result;
    if (Off()) return;
    // Only the emitter's own field changes; unlike the voice version, no AL source is updated
    // here.
    if (CAudioEmitter* e = Audio_GetEmitter(I(args, 0))) e->listenerMask = static_cast<uint32_t>(I(args, 1));
}
BUILTIN(F_AudioGetListenerMask) { (void)argc; (void)args; if (Off()) return; SetReal(result, g_Audio.defaultListenerMask); }
BUILTIN(F_AudioSetListenerMask) {
    (void)argc; (void)result;
    if (Off()) return;
    // Replaces the default only. No existing voice or emitter is touched by this handler.
    g_Audio.defaultListenerMask = static_cast<uint32_t>(I(args, 0));
}
BUILTIN(F_AudioGetListenerInfo) {
    (void)argc;
    if (Off()) return;
    // Index 0 is the one valid listener, in step with F_AudioGetListenerCount, which answers 1.
    if (I(args, 0) != 0) {
        SetReal(result, -1);
        return;
    }
    // A fixed description, not read from g_Audio. The name entry carries its value in the string
    // slot, so its 0.0 is a filler; the other two leave the string null. As with
    // F_AudioListenerGetData, a new map is made on every call.
    SetReal(result, CreateDsMap(3, "name", 0.0, "default", "mask", 1.0, nullptr, "index", 0.0, nullptr));
}
BUILTIN(F_AudioGetListenerCount) { (void)argc; (void)args; if (Off()) return; SetReal(result, 1); }

// ---- Sync groups and debug switches ----

BUILTIN(F_AudioCreateSyncGroup) {
    (void)argc;
    // When the audio engine is disabled or there is no ogg player, result stays untouched;
    // F_AudioPlayInSyncGroup answers -1 in the same situation.
    if (Off() || !Engine() || g_Audio.ogg == nullptr) return;
    SetReal(result, g_Audio.ogg->CreateSyncGroup(I(args, 0) > 0));
    // Has to follow the creation call directly, so that an AL error it finds is reported under
    // this label.
    Audio_CheckALError("Audio_CreateSyncGroup");
}
BUILTIN(F_AudioDestroySyncGroup) {
    (void)argc; (void)result;
    if (!Off() && g_Audio.ogg != nullptr) g_Audio.ogg->DestroySyncGroup(I(args, 0));
}
// Runs a chain of checks and starts nothing unless all pass. Each failure answers -1, and those
// concerning the sound or a group also write a log line naming the cause.
BUILTIN(F_AudioPlayInSyncGroup) {
    (void)argc;
    if (Off()) return;
    const int32_t group = I(args, 0), id = I(args, 1);
    // This check comes before the others because the sync group lookup below goes through
    // g_Audio.ogg.
    if (!Engine() || g_Audio.ogg == nullptr) {
        SetReal(result, -1);
        return;
    }
    CAudioAsset* s = Audio_GetSound(id);
    // Must stay ahead of the streamed and audio group checks, which read through s.
    if (s == nullptr) {
        DebugConsole->Output("Error: no sound exists for soundid %d\n", id);
        SetReal(result, -1);
        return;
    }
    // (group -1 would otherwise play the sound on no voice at all, and any
    // other missing group add it nowhere, both answering as a first member)
    if (g_Audio.ogg->SyncGroup(group) == nullptr) {
        DebugConsole->Output("Error: no sync group %d\n", group);
        SetReal(result, -1);
        return;
    }
    // Sync groups are played by the ogg player, so a sound held uncompressed is turned away here.
    if (!s->IsStreamed()) {
        DebugConsole->Output("Error: cannot play uncompressed sounds in a sync group\n");
        SetReal(result, -1);
        return;
    }
    // s->group is the audio group the asset is loaded with, unrelated to the local group, which is
    // the sync group id.
    if (!AudioGroup_IsLoaded(s->group)) {
        DebugConsole->Output("%s: Audio Group %d is not loaded\n", Audio_NameOf(id), s->group);
        SetReal(result, -1);
        return;
    }
    // Only the sound and the sync group vary; the other arguments are fixed. The player's return
    // value goes straight to the script.
    SetReal(result, g_Audio.ogg->PlaySound(-1, s, false, 1, group, 0.0f));
}
// The four sync group controls, like the destroy call, depend on the ogg player existing and do
// not test Engine(). Without a player they do nothing and report nothing.
BUILTIN(F_AudioStartSyncGroup) { (void)argc; (void)result; if (!Off() && g_Audio.ogg) g_Audio.ogg->StartSyncGroup(I(args, 0)); }
BUILTIN(F_AudioPauseSyncGroup) { (void)argc; (void)result; if (!Off() && g_Audio.ogg) g_Audio.ogg->PauseSyncGroup(I(args, 0)); }
BUILTIN(F_AudioResumeSyncGroup) { (void)argc; (void)result; if (!Off() && g_Audio.ogg) g_Audio.ogg->ResumeSyncGroup(I(args, 0)); }
BUILTIN(F_AudioStopSyncGroup) { (void)argc; (void)result; if (!Off() && g_Audio.ogg) g_Audio.ogg->StopSyncGroup(I(args, 0)); }
BUILTIN(F_AudioSyncGroupGetTrackPos) {
    (void)argc;
    if (Off()) return;
    // With no ogg player the answer is -1, which keeps it apart from a group at position 0.
    SetReal(result, g_Audio.ogg != nullptr ? g_Audio.ogg->GetSyncGroupPosition(I(args, 0)) : -1.0);
}
BUILTIN(F_AudioSyncGroupDebug) {
    (void)argc; (void)result;
    if (Off()) return;
    const int32_t g = I(args, 0);
    // Group -1 passes 0 as the overlay flags, and any other number asks for the streamed audio
    // view, even if no such group exists.
    DebugOverlaySetFlags(g != -1 ? DEBUG_OVERLAY_STREAMED_AUDIO : 0);
    // The group is handed on even when it is -1, so the player's debug selection follows the
    // overlay.
    if (g_Audio.ogg != nullptr) g_Audio.ogg->SetDebugGroup(g);
}
BUILTIN(F_AudioSyncGroupIsPlaying) {
    (void)argc;
    if (Off()) return;
    // The order of the tests matters: the player is called only after it is known not to be null.
    // If any test fails the script gets 0.
    SetReal(result, (Engine() && g_Audio.ogg != nullptr && g_Audio.ogg->IsSyncGroupPlaying(I(args, 0))) ? 1 : 0);
}
BUILTIN(F_AudioCreateStream) { (void)argc; if (Off()) return; SetReal(result, Audio_CreateStream(ZRGetString(args, 0))); }
BUILTIN(F_AudioDestroyStream) { (void)argc; if (Off()) return; SetReal(result, Audio_DestroyStream(I(args, 0))); }
BUILTIN(F_AudioDebug) {
    (void)argc; (void)result;
    if (Off()) return;
    // Values above zero show the audio overlay; zero and negative values pass no flags.
    DebugOverlaySetFlags(I(args, 0) > 0 ? DEBUG_OVERLAY_AUDIO : 0);
}

// Rows hold the script name, its handler and an argument count. Handlers read args by fixed
// position without looking at argc, so the count must cover the highest index read:
// audio_play_sound_at reads up to index 8 and is listed with 9. Several names may share a handler,
// as the effect and CD functions do.
const BuiltinEntry kSoundFunctions[] = {
    {"sound_play", F_SoundPlay, 1, 0},
    {"sound_loop", F_SoundLoop, 1, 0},
    {"sound_stop", F_SoundStop, 1, 0},
    {"sound_stop_all", F_SoundStopAll, 0, 0},
    {"sound_isplaying", F_SoundIsPlaying, 1, 0},
    {"sound_volume", F_SoundVolume, 2, 0},
    {"sound_fade", F_SoundFade, 3, 0},
    {"sound_pan", F_SoundPan, 2, 0},
    {"sound_background_tempo", F_SoundBackgroundTempo, 1, 0},
    {"sound_global_volume", F_SoundGlobalVolume, 1, 0},
    {"sound_set_search_directory", F_SoundSetSearchDirectory, 1, 0},
    {"sound_effect_set", F_SoundLookupOnly, 2, 1},
    {"sound_effect_chorus", F_SoundLookupOnly, 8, 1},
    {"sound_effect_compressor", F_SoundLookupOnly, 7, 1},
    {"sound_effect_echo", F_SoundLookupOnly, 6, 1},
    {"sound_effect_flanger", F_SoundLookupOnly, 8, 1},
    {"sound_effect_gargle", F_SoundLookupOnly, 3, 1},
    {"sound_effect_equalizer", F_SoundLookupOnly, 4, 1},
    {"sound_effect_reverb", F_SoundLookupOnly, 5, 1},
    {"sound_3d_set_sound_position", F_SoundLookupOnly, 4, 1},
    {"sound_3d_set_sound_velocity", F_SoundLookupAlways, 4, 1},
    {"sound_3d_set_sound_distance", F_SoundLookupAlways, 3, 1},
    {"sound_3d_set_sound_cone", F_SoundLookupAlways, 7, 1},
    {"cd_init", F_CdNothing, 0, 1},
    {"cd_present", F_CdOne, 0, 1},
    {"cd_number", F_CdZero, 0, 1},
    {"cd_playing", F_CdZero, 0, 1},
    {"cd_paused", F_CdZero, 0, 1},
    {"cd_track", F_CdZero, 0, 1},
    {"cd_length", F_CdZero, 0, 1},
    {"cd_track_length", F_CdZero, 1, 1},
    {"cd_position", F_CdZero, 0, 1},
    {"cd_track_position", F_CdZero, 0, 1},
    {"cd_play", F_CdNothing, 2, 1},
    {"cd_stop", F_CdNothing, 0, 1},
    {"cd_pause", F_CdNothing, 0, 1},
    {"cd_resume", F_CdNothing, 0, 1},
    {"cd_set_position", F_CdNothing, 1, 1},
    {"cd_set_track_position", F_CdNothing, 1, 1},
    {"cd_open_door", F_CdNothing, 0, 1},
    {"cd_close_door", F_CdNothing, 0, 1},
    {"MCI_command", F_MCICommand, 1, 1},
    {"audio_listener_position", F_AudioListenerPosition, 3, 1},
    {"audio_listener_velocity", F_AudioListenerVelocity, 3, 1},
    {"audio_listener_orientation", F_AudioListenerOrientation, 6, 1},
    {"audio_emitter_position", F_AudioEmitterPosition, 4, 1},
    {"audio_emitter_velocity", F_AudioEmitterVelocity, 4, 1},
    {"audio_system", F_AudioSystem, 0, 1},
    {"audio_emitter_create", F_AudioEmitterCreate, 0, 1},
    {"audio_emitter_free", F_AudioEmitterFree, 1, 1},
    {"audio_play_sound", F_AudioPlaySound, 3, 1},
    {"audio_play_sound_on", F_AudioPlaySoundOn, 4, 1},
    {"audio_play_sound_at", F_AudioPlaySoundAt, 9, 1},
    {"audio_falloff_set_model", F_AudioFalloffSetModel, 1, 1},
    {"audio_stop_sound", F_AudioStopSound, 1, 1},
    {"audio_pause_sound", F_AudioPauseSound, 1, 1},
    {"audio_resume_sound", F_AudioResumeSound, 1, 1},
    {"audio_pause_all", F_AudioPauseAll, 0, 1},
    {"audio_resume_all", F_AudioResumeAll, 0, 1},
    {"audio_is_playing", F_AudioIsPlaying, 1, 1},
    {"audio_is_paused", F_AudioIsPaused, 1, 1},
    {"audio_exists", F_AudioExists, 1, 1},
    {"audio_master_gain", F_AudioMasterGain, 1, 1},
    {"audio_emitter_exists", F_AudioEmitterExists, 1, 1},
    {"audio_get_type", F_AudioGetType, 1, 1},
    {"audio_emitter_gain", F_AudioEmitterGain, 2, 1},
    {"audio_emitter_pitch", F_AudioEmitterPitch, 2, 1},
    {"audio_emitter_falloff", F_AudioEmitterFalloff, 4, 1},
    {"audio_channel_num", F_AudioChannelNum, 1, 1},
    {"audio_play_music", F_AudioPlayMusic, 2, 0},
    {"audio_stop_music", F_AudioStopMusic, 0, 1},
    {"audio_pause_music", F_AudioPauseMusic, 0, 1},
    {"audio_resume_music", F_AudioResumeMusic, 0, 1},
    {"audio_music_is_playing", F_AudioMusicIsPlaying, 0, 1},
    {"audio_music_gain", F_AudioMusicGain, 2, 1},
    {"audio_sound_gain", F_AudioSoundGain, 3, 1},
    {"audio_sound_pitch", F_AudioSoundPitch, 2, 1},
    {"audio_stop_all", F_AudioStopAll, 0, 1},
    {"audio_sound_length", F_AudioSoundLength, 1, 1},
    {"audio_emitter_get_gain", F_AudioEmitterGetGain, 1, 1},
    {"audio_emitter_get_pitch", F_AudioEmitterGetPitch, 1, 1},
    {"audio_emitter_get_x", F_AudioEmitterGetX, 1, 1},
    {"audio_emitter_get_y", F_AudioEmitterGetY, 1, 1},
    {"audio_emitter_get_z", F_AudioEmitterGetZ, 1, 1},
    {"audio_emitter_get_vx", F_AudioEmitterGetVX, 1, 1},
    {"audio_emitter_get_vy", F_AudioEmitterGetVY, 1, 1},
    {"audio_emitter_get_vz", F_AudioEmitterGetVZ, 1, 1},
    {"audio_listener_set_position", F_AudioListenerSetPosition, 4, 1},
    {"audio_listener_set_velocity", F_AudioListenerSetVelocity, 4, 1},
    {"audio_listener_set_orientation", F_AudioListenerSetOrientation, 7, 1},
    {"audio_listener_get_data", F_AudioListenerGetData, 1, 1},
    {"audio_set_master_gain", F_AudioSetMasterGain, 2, 1},
    {"audio_get_master_gain", F_AudioGetMasterGain, 1, 1},
    {"audio_sound_get_gain", F_AudioSoundGetGain, 1, 1},
    {"audio_sound_get_pitch", F_AudioSoundGetPitch, 1, 1},
    {"audio_get_name", F_AudioGetName, 1, 1},
    {"audio_sound_set_track_position", F_AudioSoundSetTrackPosition, 2, 1},
    {"audio_sound_get_track_position", F_AudioSoundGetTrackPosition, 1, 1},
    {"audio_group_load", F_AudioGroupLoad, 1, 0},
    {"audio_group_unload", F_AudioGroupUnload, 1, 0},
    {"audio_group_is_loaded", F_AudioGroupIsLoaded, 1, 0},
    {"audio_group_load_progress", F_AudioGroupLoadProgress, 1, 0},
    {"audio_group_name", F_AudioGroupName, 1, 0},
    {"audio_group_stop_all", F_AudioGroupStopAll, 1, 0},
    {"audio_group_set_gain", F_AudioGroupSetGain, 3, 0},
    {"audio_create_buffer_sound", F_AudioCreateBufferSound, 6, 0},
    {"audio_free_buffer_sound", F_AudioFreeBufferSound, 1, 0},
    {"audio_create_play_queue", F_AudioCreatePlayQueue, 3, 0},
    {"audio_free_play_queue", F_AudioFreePlayQueue, 1, 0},
    {"audio_queue_sound", F_AudioQueueSound, 4, 0},
    {"audio_start_recording", F_AudioStartRecording, 1, 0},
    {"audio_stop_recording", F_AudioStopRecording, 1, 0},
    {"audio_get_recorder_count", F_AudioGetRecorderCount, 0, 0},
    {"audio_get_recorder_info", F_AudioGetRecorderInfo, 1, 0},
    {"audio_sound_get_listener_mask", F_AudioSoundGetListenerMask, 1, 1},
    {"audio_sound_set_listener_mask", F_AudioSoundSetListenerMask, 2, 1},
    {"audio_emitter_get_listener_mask", F_AudioEmitterGetListenerMask, 1, 1},
    {"audio_emitter_set_listener_mask", F_AudioEmitterSetListenerMask, 2, 1},
    {"audio_get_listener_mask", F_AudioGetListenerMask, 0, 1},
    {"audio_set_listener_mask", F_AudioSetListenerMask, 1, 1},
    {"audio_get_listener_info", F_AudioGetListenerInfo, 1, 1},
    {"audio_get_listener_count", F_AudioGetListenerCount, 0, 1},
    {"audio_create_sync_group", F_AudioCreateSyncGroup, 1, 0},
    {"audio_destroy_sync_group", F_AudioDestroySyncGroup, 1, 0},
    {"audio_play_in_sync_group", F_AudioPlayInSyncGroup, 4, 0},
    {"audio_start_sync_group", F_AudioStartSyncGroup, 1, 0},
    {"audio_pause_sync_group", F_AudioPauseSyncGroup, 1, 0},
    {"audio_resume_sync_group", F_AudioResumeSyncGroup, 1, 0},
    {"audio_stop_sync_group", F_AudioStopSyncGroup, 1, 0},
    {"audio_sync_group_get_track_pos", F_AudioSyncGroupGetTrackPos, 1, 0},
    {"audio_sync_group_debug", F_AudioSyncGroupDebug, 1, 0},
    {"audio_sync_group_is_playing", F_AudioSyncGroupIsPlaying, 1, 0},
    {"audio_create_stream", F_AudioCreateStream, 1, 0},
    {"audio_destroy_stream", F_AudioDestroyStream, 1, 0},
    {"audio_debug", F_AudioDebug, 1, 0},
};

}  // namespace

// The table sits in an unnamed namespace, so other sources can reach these handlers only through
// this registration.
void InitSoundFunctions() { Function_AddTable(kSoundFunctions); }

// Worked out from the array itself, so adding or removing a row needs no second edit.
size_t SoundFunctionCount() { return sizeof(kSoundFunctions) / sizeof(kSoundFunctions[0]); }
