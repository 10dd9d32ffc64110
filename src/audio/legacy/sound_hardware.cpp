/*
 * Holds the legacy sound effects and one piece of MP3 music, and plays both through the audio
 * library. The SoundHardware_ functions give an effect a table slot and have Load turn its WAV
 * bytes into a buffer shared by four sources; Play, Stop and Playing then work on the
 * HardwareSound that the id leads to. Music is decoded whole with mpg123 into a buffer on a
 * separate source. SetVolume just records a fade, and Tick carries it out one step per call. Init
 * comes before any playing, and Quit gives back sounds and music before the library under them
 * closes.
 */
#include "audio/legacy/sound_hardware.h"

#include <mpg123.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/al/al.h"
#include "audio/al/al_device.h"
#include "audio/engine/audio_engine.h"
#include "audio/legacy/wav_loader.h"
#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "platform/bundle.h"
#include "platform/paths.h"

namespace {

// A used slot may have a null sound: entries of kind 1 made from memory, failed loads and released
// sounds look like this, so callers must expect it.
struct HardwareEntry {
    bool inUse = false;
    bool paused = false;
    int32_t kind = 0;
    HardwareSound* sound = nullptr;
};

// True only between a successful AudioLibraryInit and AudioLibraryExit, which lets Quit return at
// once when nothing was started.
bool s_started = false;
ALCcontext* s_context = nullptr;
float s_masterVolume = 1.0f;
std::vector<HardwareEntry> s_table;
// The pointer is kept, not the text, so the string must stay alive until the loads it labels are
// done.
const char* s_currentName = "";

// The music: one source of its own playing a whole decoded MP3.
struct Music {
    std::string name;  // current music name, empty when none was started
    // Compared with the next request to decide whether to decode again; empty forces a decode.
    std::string path;  // the file the buffer was made from
    uint32_t source = 0;
    uint32_t buffer = 0;
    float volume = 1.0f;
    // The running value of the fade. Tick copies it to volume, which is what the source gets as
    // gain; the master volume plays no part in it.
    float level = 1.0f;
    float step = 0.0f;
    int32_t steps = 0;
} s_music;

// Reading the error also clears it, so the next check starts fresh.
void LogALError() {
    const int32_t e = alGetError();
    if (e != AL_NO_ERROR) NullConsole->Output("AL Error : %08x(%d)\n", e, e);
}

// The sources stop and let go of the buffer first, because a buffer still attached to a source
// cannot be deleted.
void FreeHardwareSound(HardwareSound* s) {
    if (s == nullptr) return;
    for (uint32_t src : s->sources) {
        alSourceStop(src);
        alSourcei(src, AL_BUFFER, 0);
    }
    alDeleteSources(4, s->sources);
    alDeleteBuffers(1, &s->buffer);
    delete s;
}

// At least 1, because SetVolume divides by it.
int32_t FramesPerSecond() {
    int32_t fps = Audio_FrameRate();
    return fps < 1 ? 1 : fps;
}

// The whole MP3 file decoded into 16-bit samples; false when it is not one.
bool DecodeMP3(const std::string& path, std::vector<int16_t>* pcm, long* rate, int* channels) {
    mpg123_init();
    int err = 0;
    mpg123_handle* h = mpg123_new(nullptr, &err);
    if (h == nullptr) return false;
    // Keeps mpg123 from printing its own messages.
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    bool ok = false;
    int encoding = 0;
    if (mpg123_open(h, path.c_str()) == MPG123_OK && mpg123_getformat(h, rate, channels, &encoding) == MPG123_OK &&
        (*channels == 1 || *channels == 2) && *rate > 0) {
        // The accepted formats are cleared and just the file's own rate and channel count in
        // signed 16-bit are allowed, so the samples match the rate and channels handed back to the
        // caller.
        mpg123_format_none(h);
        mpg123_format(h, *rate, *channels, MPG123_ENC_SIGNED_16);
        unsigned char block[16384];
        size_t done = 0;
        int r;
        // The last samples can arrive together with MPG123_DONE, so that block is still stored
        // before the loop ends. MPG123_NEW_FORMAT may bring no bytes and then adds nothing.
        while ((r = mpg123_read(h, block, sizeof(block), &done)) == MPG123_OK || r == MPG123_NEW_FORMAT ||
               (r == MPG123_DONE && done > 0)) {
            const size_t n = done / 2;
            const size_t at = pcm->size();
            pcm->resize(at + n);
            memcpy(pcm->data() + at, block, n * 2);
            if (r == MPG123_DONE) break;
            if (pcm->size() > 0x3FFFFFF0) break;
        }
        // One decoded sample is enough: a file that breaks off with an error still plays up to
        // that point.
        ok = !pcm->empty();
    }
    mpg123_close(h);
    mpg123_delete(h);
    return ok;
}

void ApplyMusicVolume() {
    if (s_music.source != 0) alSourcef(s_music.source, AL_GAIN, s_music.volume);
}

// Finds the file, decodes it unless its buffer is still loaded, and starts it from the beginning.
// Replaying the same path skips the decoding and just restarts the source.
void PlayMusicFile(const std::string& name, bool loop) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    std::string path = std::string(GetBundleResourceDirectory() != nullptr ? GetBundleResourceDirectory() : "") +
                       "/" + lower;
    // Opened just to see whether it exists in the bundle. The fallback path is not tested, so a
    // file missing there too shows up as a failed decode. The game directory is joined without
    // adding a slash.
    if (FILE* f = fopen(path.c_str(), "rb")) {
        fclose(f);
    } else {
        const char* dir = GetGameFileDirectory();
        path = std::string(dir != nullptr ? dir : "") + lower;
    }
    if (s_music.path.empty() || strcasecmp(s_music.path.c_str(), path.c_str()) != 0) {
        // The old buffer must come off the source before it can be deleted.
        if (s_music.source != 0) {
            alSourceStop(s_music.source);
            alSourcei(s_music.source, AL_BUFFER, 0);
        }
        if (s_music.buffer != 0) alDeleteBuffers(1, &s_music.buffer);
        s_music.buffer = 0;
        std::vector<int16_t> pcm;
        long rate = 0;
        int channels = 0;
        if (DecodeMP3(path, &pcm, &rate, &channels)) {
            // Cut down to whole frames. A stereo frame is 4 bytes, so 5 samples (10 bytes) become
            // 8 bytes.
            const size_t bytes = pcm.size() * 2 - (pcm.size() * 2) % (channels * 2);
            uint8_t* block = static_cast<uint8_t*>(MM_ALLOC(bytes));
            memcpy(block, pcm.data(), bytes);
            alGenBuffers(1, &s_music.buffer);
            alBufferData(s_music.buffer, channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, block,
                         static_cast<int32_t>(bytes), static_cast<int32_t>(rate));
            if (alGetError() != AL_NO_ERROR) {
                MM_FREE(block);
                alDeleteBuffers(1, &s_music.buffer);
                s_music.buffer = 0;
            } else {
                // From here the block belongs to the buffer; it is freed by hand only on the
                // failure branch above.
                alBufferOwnsData(s_music.buffer);
                alBufferName(s_music.buffer, lower.c_str());
            }
        }
        if (s_music.buffer == 0) DebugConsole->Output("MP3 error - %s\n", path.c_str());
        s_music.path = path;
    }
    if (s_music.buffer == 0) {
        DebugConsole->Output("MP3 error - %s\n", path.c_str());
        // With the path cleared, the next request for this file tries to decode it again instead
        // of matching a path that has no buffer.
        s_music.path.clear();
        return;
    }
    // Made at the first successful load and kept until ForgetMusic, so these settings are needed
    // once.
    if (s_music.source == 0) {
        alGenSources(1, &s_music.source);
        alSourcei(s_music.source, AL_SOURCE_NONSPATIAL, 1);
        alSourcei(s_music.source, AL_SOURCE_DISTANCE_MODEL, 0);
    }
    // The source must be stopped before its buffer can be set.
    alSourceStop(s_music.source);
    alSourcei(s_music.source, AL_BUFFER, static_cast<int32_t>(s_music.buffer));
    ApplyMusicVolume();
    alSourcei(s_music.source, AL_LOOPING, loop ? 1 : 0);
    alSetPlayMask(1);
    alSourcePlay(s_music.source);
}

// Assigning a fresh Music puts the ids back to 0 and the volume and level back to 1, so a later
// start cannot touch the deleted source or buffer.
void ForgetMusic() {
    if (s_music.source != 0) {
        alSourceStop(s_music.source);
        alSourcei(s_music.source, AL_BUFFER, 0);
        alDeleteSources(1, &s_music.source);
    }
    if (s_music.buffer != 0) alDeleteBuffers(1, &s_music.buffer);
    s_music = Music{};
}

}  // namespace

// A step that fails undoes the ones before it, so s_started is set only when both device and
// context exist.
bool AudioLibraryInit() {
    if (s_started) return false;
    ALCdevice_struct* device = alcOpenDevice(nullptr);
    if (device == nullptr) return false;
    ALCcontext* context = alcCreateContext(device);
    if (context == nullptr) {
        alcCloseDevice(device);
        return false;
    }
    if (!alcMakeContextCurrent(context)) {
        alcDestroyContext(context);
        alcCloseDevice(device);
        return false;
    }
    s_context = context;
    s_started = true;
    return true;
}

// An early false leaves s_started set and the device open, so the call can be repeated. The device
// is fetched from the context while that still exists.
bool AudioLibraryExit() {
    if (!s_started) return false;
    if (!alcMakeContextCurrent(nullptr)) return false;
    ALCdevice_struct* device = alcGetContextsDevice(s_context);
    if (alcGetError(device) != ALC_NO_ERROR) return false;
    // The device (and its mixing thread) goes before the context it mixes.
    alcCloseDevice(device);
    alcDestroyContext(s_context);
    s_context = nullptr;
    s_started = false;
    return true;
}

namespace SoundHardware {

void Init() {
    // With audio off the library never starts, so s_started stays false and Quit does nothing.
    if (Audio_NoAudio()) return;
    s_music = Music{};
    AudioLibraryInit();
    LogALError();
}

void Quit() {
    if (!s_started) return;
    // The engine goes first, then the table and the music hand back their sources and buffers
    // while the context is still current, and the library closes last.
    Audio_Shutdown();
    SoundHardware_ClearTable();
    ForgetMusic();
    AudioLibraryExit();
}

// Returns null on failure, which the table stores as an entry without sound. The four sources
// share one buffer, so a sound can overlap itself four times without a second copy of its samples.
HardwareSound* Load(const uint8_t* bytes, uint64_t length) {
    if (Audio_NoAudio()) return nullptr;
    const uint32_t buffer = LoadWAVBuffer(bytes, length);
    if (buffer == 0) {
        NullConsole->Output("error on loading sfx\n");
        return nullptr;
    }
    if (const int32_t e = alGetError()) {
        NullConsole->Output("AL error on load %08x(%d)\n", e, e);
        return nullptr;
    }
    HardwareSound* s = new HardwareSound();
    s->buffer = buffer;
    alGenSources(4, s->sources);
    LogALError();
    for (uint32_t src : s->sources) {
        alSourcei(src, AL_BUFFER, static_cast<int32_t>(buffer));
        alBufferName(buffer, s_currentName);
    }
    LogALError();
    return s;
}

// Takes the sources in turn: the index runs 0, 1, 2, 3 and back to 0, so a fifth Play while four
// are sounding restarts the one started first. The gain is set anew here, which picks up volume
// changes made while the source was silent.
void Play(HardwareSound* s, bool loop) {
    if (Audio_NoAudio() || s == nullptr) return;
    const uint32_t src = s->sources[s->nextSource];
    s->nextSource = (s->nextSource + 1) & 3;
    alSourcef(src, AL_GAIN, s_masterVolume * s->volume);
    alSourcei(src, AL_LOOPING, loop ? 1 : 0);
    // Relative to the listener, so moving the listener does not change how the sound is heard.
    alSourcei(src, AL_SOURCE_RELATIVE, 1);
    alSourcePlay(src);
    LogALError();
}

void Stop(HardwareSound* s) {
    if (Audio_NoAudio() || s == nullptr) return;
    for (uint32_t src : s->sources) alSourceStop(src);
    LogALError();
}

bool Playing(HardwareSound* s) {
    if (Audio_NoAudio() || s == nullptr) return false;
    for (uint32_t src : s->sources) {
        int32_t state = 0;
        alGetSourcei(src, AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING) return true;
    }
    LogALError();
    return false;
}

// Splits the change into equal steps, one per Tick. At 60 frames per second a frame is 1000 / 60 =
// 16 ms, so 500 ms makes 31 steps, and going from 1 to 0 takes about 0.032 off per tick. A time of
// 0 still gives one step, so the change lands on the next Tick. A new fade replaces a running one
// and starts from the volume reached so far.
void SetVolume(HardwareSound* s, int32_t ms, float volume) {
    if (Audio_NoAudio()) return;
    int32_t frame = 1000 / FramesPerSecond();
    if (frame < 1) frame = 1;
    int32_t steps = ms / frame;
    if (steps < 1) steps = 1;
    // NaN is the one value not equal to itself; it becomes silence so it cannot spread into the
    // volume.
    if (!(volume == volume)) volume = 0.0f;
    if (s == nullptr) {
        s_music.step = (volume - s_music.level) / steps;
        s_music.steps = steps;
        return;
    }
    s->fadeStep = (volume - s->volume) / steps;
    s->fadeSteps = steps;
}

// Just stores the value: a source hears it at its next Play or fade step. NaN becomes 1.
void SetMasterVolume(float volume) { s_masterVolume = volume == volume ? volume : 1.0f; }
float MasterVolume() { return s_masterVolume; }

void PlayMP3(const char* name, bool loop) {
    if (Audio_NoAudio() || name == nullptr) return;
    // Must run before the name is set, because StopMusic clears it.
    if (!s_music.name.empty()) StopMusic();
    s_music.name = name;
    PlayMusicFile(s_music.name, loop);
}

// Plays an MP3 of the same base name: "theme.mid" becomes "theme.mp3", and a name without a dot
// just gets the ending. The music name stays as the caller gave it.
void PlayMIDI(const char* name, bool loop) {
    if (Audio_NoAudio() || name == nullptr) return;
    std::string n = name;
    const size_t dot = n.rfind('.');
    if (dot != std::string::npos) n = n.substr(0, dot);
    n += ".mp3";
    if (!s_music.name.empty()) StopMusic();
    s_music.name = name;
    PlayMusicFile(n, loop);
}

// The source and its buffer are kept, so the same file can start again without decoding.
void StopMusic() {
    if (Audio_NoAudio()) return;
    s_music.name.clear();
    if (s_music.source != 0) alSourceStop(s_music.source);
}

// Asks the source rather than the name, which stays set after the music has run out.
bool PlayingMP3() {
    if (Audio_NoAudio() || s_music.source == 0) return false;
    int32_t state = 0;
    alGetSourcei(s_music.source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

// Takes one step of each running fade. SetVolume counted its steps from Audio_FrameRate, so a fade
// lasts its requested time only when this is called at that rate.
void Tick() {
    if (Audio_NoAudio()) return;
    Audio_CheckALError("SoundHardware::Tick");
    for (HardwareEntry& e : s_table) {
        HardwareSound* s = e.sound;
        if (!e.inUse || s == nullptr || s->fadeSteps <= 0) continue;
        s->volume += s->fadeStep;
        if (s->volume < 0.0f) s->volume = 0.0f;
        if (s->volume > 1.0f) s->volume = 1.0f;
        s->fadeSteps--;
        for (uint32_t src : s->sources) {
            int32_t state = 0;
            alGetSourcei(src, AL_SOURCE_STATE, &state);
            // Silent sources are skipped, since Play sets their gain from the same volume.
            if (state == AL_PLAYING) alSourcef(src, AL_GAIN, s_masterVolume * s->volume);
        }
    }
    // The fade runs even without a source; the volume it reaches is applied when music next
    // starts.
    if (s_music.steps > 0) {
        s_music.level += s_music.step;
        // The level is a volume: it stays within 0 .. 1.
        if (s_music.level < 0.0f) s_music.level = 0.0f;
        if (s_music.level > 1.0f) s_music.level = 1.0f;
        s_music.steps--;
        s_music.volume = s_music.level;
        ApplyMusicVolume();
    }
    LogALError();
}

void SetCurrentSoundName(const char* name) { s_currentName = name != nullptr ? name : ""; }

}  // namespace SoundHardware

// No function clears inUse short of ClearTable dropping the entries, so ids count upwards. Adding
// an entry can move the table, so references into it must not be held across this call.
int32_t SoundHardware_AllocId(int32_t kind) {
    size_t i = 0;
    while (i < s_table.size() && s_table[i].inUse) ++i;
    if (i == s_table.size()) s_table.emplace_back();
    HardwareEntry& e = s_table[i];
    e.inUse = true;
    e.paused = false;
    e.kind = kind == 3 ? 1 : kind;
    e.sound = nullptr;
    return static_cast<int32_t>(i);
}

int32_t SoundHardware_FromMemoryChecked(const uint8_t* data, uint32_t length, int32_t kind) {
    const int32_t id = SoundHardware_AllocId(kind);
    // Tests the stored kind, so a kind of 3, stored as 1, is skipped too. The id is returned even
    // when nothing was loaded; Play and Stop ignore the null sound.
    if (s_table[static_cast<size_t>(id)].kind != 1 && data != nullptr) {
        s_table[static_cast<size_t>(id)].sound = SoundHardware::Load(data, length);
    }
    return id;
}

// Loads whatever the kind is, unlike SoundHardware_FromMemoryChecked.
int32_t SoundHardware_FromStream(const uint8_t* bytes, uint64_t length, int32_t kind) {
    const int32_t id = SoundHardware_AllocId(kind);
    s_table[static_cast<size_t>(id)].sound = SoundHardware::Load(bytes, length);
    return id;
}

void SoundHardware_Release(int32_t id) {
    if (id < 0 || id >= static_cast<int32_t>(s_table.size())) return;
    // The sound goes (a loop it plays stops with it); the id is never handed
    // out again, so an old id held elsewhere names nothing instead of
    // another sound.
    HardwareEntry& e = s_table[static_cast<size_t>(id)];
    FreeHardwareSound(e.sound);
    e.sound = nullptr;
}

// Released ids are counted too, as their entries stay.
int32_t SoundHardware_Count() { return static_cast<int32_t>(s_table.size()); }

int32_t SoundHardware_Kind(int32_t id) {
    if (id < 0 || id >= static_cast<int32_t>(s_table.size())) return -1;
    return s_table[static_cast<size_t>(id)].kind;
}

HardwareSound* SoundHardware_Sound(int32_t id) {
    if (id < 0 || id >= static_cast<int32_t>(s_table.size())) return nullptr;
    return s_table[static_cast<size_t>(id)].sound;
}

// Ids start again from 0 afterwards, so ids handed out earlier must not be used any more.
void SoundHardware_ClearTable() {
    for (HardwareEntry& e : s_table) FreeHardwareSound(e.sound);
    s_table.clear();
}
