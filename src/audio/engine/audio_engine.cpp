/*
 * Owns the shared state g_Audio and runs the engine from loading to shutdown. Audio_Load builds
 * one record per sound, Audio_WAVs then points the records at their bytes, and Audio_Prepare turns
 * those into library buffers where the storage kind asks for it; each step works on what the one
 * before left. Audio_Init makes the sources, and Audio_Tick drives streams, fades, voices,
 * emitters, recorders and queues in a fixed order. Teardown has its own order, because sources,
 * voices, emitters and assets refer to each other by plain ids and pointers.
 */
#include "audio/engine/audio_engine.h"

#include <cstring>

#include "audio/al/al.h"
#include "audio/engine/audio_runtime_sounds.h"
#include "audio/legacy/wav_loader.h"
#include "audio/ogg/ogg_audio.h"
#include "audio/ogg/ogg_decode.h"
#include "foundation/console.h"
#include "foundation/data_bytes.h"
#include "foundation/memory_manager.h"
#include "value/rvalue.h"
#include "foundation/timing.h"
#include "room/room.h"
#include "world/header_chunk.h"

AudioEngineState g_Audio;

namespace {

// Kept outside g_Audio and not cleared by Audio_Reset, so the choice outlives a reset of the
// engine.
bool s_noAudio = false;
constexpr int32_t kMaxChannels = 4096;


// The text at a file offset, when it ends inside the file.
const char* TextAt(const uint8_t* file, uint64_t fileSize, uint32_t offset) {
    // Offset 0 stands for "no text" and gives null, like an offset whose text does not fit in the
    // file.
    if (offset == 0 || !TextFits(file, fileSize, offset)) return nullptr;
    return reinterpret_cast<const char*>(file + offset);
}

void FreeTable(std::vector<CAudioAsset*>* table) {
    for (CAudioAsset* a : *table) AudioAsset_Free(a);
    table->clear();
}

// One step of a gain fade, counted in ticks and not in time. Gain 1.0 with a step of -0.25 and 4
// ticks goes 0.75, 0.5, 0.25, 0.0; after that the gain stays where it is.
void AdvanceFade(CAudioAsset* a) {
    if (a == nullptr || a->fadeTicks <= 0) return;
    a->gain += a->gainStep;
    if (a->gain < 0.0f) a->gain = 0.0f;
    if (a->gain > 1.0f) a->gain = 1.0f;
    a->fadeTicks--;
}

void DeleteSources() {
    for (uint32_t id : g_Audio.sourceIds) {
        alSourceStop(id);
        // Unbinding matters for what follows: OpenAL refuses to delete a buffer that is still
        // attached to a source.
        alSourcei(id, AL_BUFFER, 0);
    }
    if (!g_Audio.sourceIds.empty()) {
        alDeleteSources(static_cast<int32_t>(g_Audio.sourceIds.size()), g_Audio.sourceIds.data());
    }
    g_Audio.sourceIds.clear();
}

// Emitters and play queues hold plain pointers to these records, so those must be cleared first,
// or go away without being used again.
void FreeVoices() {
    for (CAudioVoice* v : g_Audio.voices) delete v;
    g_Audio.voices.clear();
}

}  // namespace

void AudioAsset_Free(CAudioAsset* a) {
    if (a == nullptr) return;
    MM_FREE(a->fileName);
    MM_FREE(a->resolvedPath);
    // Both "none" values, 0 and -1, fail the first test, so a sound whose decoding failed never
    // reaches the library here.
    if (a->audioBuffer > 0 && alIsBuffer(static_cast<uint32_t>(a->audioBuffer))) {
        const uint32_t id = static_cast<uint32_t>(a->audioBuffer);
        alDeleteBuffers(1, &id);
    }
    delete a;
}

// Kinds 1 to 100 set two flags at once, 102 and 103 one each. Any other kind, such as 0 or 101,
// leaves all three false, and Audio_PrepareSound then treats the data as WAV.
void AudioAsset_SetKind(CAudioAsset* a, int32_t kind) {
    a->streamedFromFile = false;
    a->compressed = false;
    a->decompressOnLoad = false;
    if ((kind >= 1 && kind <= 99) || kind == 100) {
        a->streamedFromFile = true;
        a->compressed = true;
    } else if (kind == 102) {
        a->compressed = true;
    } else if (kind == 103) {
        a->decompressOnLoad = true;
    }
}

void Audio_SetNoAudio(bool on) { s_noAudio = on; }
bool Audio_NoAudio() { return s_noAudio; }
// Sets both flags together, but they can part later: Audio_Init under no-audio clears only
// enabled, so Audio_UsesNewAudio may be true while Audio_IsEnabled is false.
void Audio_SetEnabled(bool on) {
    g_Audio.enabled = on;
    g_Audio.newAudio = on;
}
bool Audio_UsesNewAudio() { return g_Audio.newAudio; }
bool Audio_IsEnabled() { return g_Audio.enabled && !s_noAudio; }

// Reading the error also clears it in the library, so a call here both reports an earlier failure
// and gives the next check a fresh start.
bool Audio_CheckALError(const char* step) {
    const int32_t e = alGetError();
    if (e == AL_NO_ERROR) return false;
    if (step != nullptr) {
        DebugConsole->Output("OpenAL error: %d (%s)\n", e, step);
    } else {
        DebugConsole->Output("OpenAL error: %d\n", e);
    }
    return true;
}

int32_t Audio_FrameRate() {
    if (g_NewRuntime && g_GameTimer.target > 0.0) {
        const double fps = g_GameTimer.target;
        // Fractions are cut off, so 59.94 gives 59. Targets below 1 or too large for an int give
        // 1, which keeps this branch from ever answering zero.
        return fps >= 1.0 && fps < 2147483647.0 ? static_cast<int32_t>(fps) : 1;
    }
    if (g_pCurrentRoom != nullptr) return g_pCurrentRoom->m_speed;
    return 30;
}

// Answers 0 for an index outside the table; Audio_SetChannelCount relies on that when it looks for
// the last source.
uint32_t Audio_SourceId(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(g_Audio.sourceIds.size())) return 0;
    return g_Audio.sourceIds[static_cast<size_t>(index)];
}

// ---- Chunks ----

bool Audio_Load(const uint8_t* payload, uint32_t size, const uint8_t* file, uint64_t fileSize) {
    NullConsole->Output("Audio_Load()\n");
    if (size < 4) return ReportBadChunk("SOND", "%u bytes hold no sound count", size);
    const uint32_t count = LoadU32(payload);
    // Dividing the size avoids multiplying the count, which could wrap in 32 bits: a count of
    // 0x40000001 times 4 would come out as 4. A chunk of 12 bytes has room for 2 entries.
    if (count > (size - 4) / 4) return ReportBadChunk("SOND", "the list of %u sounds runs past the chunk", count);
    // The old sounds are dropped only after the header has passed. A bad entry further down
    // returns false with the records made so far left in the tables.
    FreeTable(&g_Audio.assets);
    for (char* n : g_Audio.names) MM_FREE(n);
    g_Audio.names.clear();
    g_Audio.assets.assign(count, nullptr);
    g_Audio.names.assign(count, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = LoadU32(payload + 4 + 4 * i);
        // An empty entry leaves null in both tables, so sound indices keep matching the positions
        // in the file.
        if (entry == 0) continue;
        // The last field read below starts at byte 32 and takes 4 bytes, hence 36.
        if (!RangeFits(fileSize, entry, 36)) return ReportBadChunk("SOND", "sound %u lies outside the file", i);
        const uint8_t* e = file + entry;
        CAudioAsset* a = new CAudioAsset();
        a->fileName = StrDupTagged(TextAt(file, fileSize, LoadU32(e + 12)));
        float volume;
        const uint32_t v = LoadU32(e + 20);
        memcpy(&volume, &v, 4);
        // Only NaN differs from itself, so an unreadable volume becomes full gain.
        a->gain = volume == volume ? volume : 1.0f;
        a->dataIndex = static_cast<int32_t>(LoadU32(e + 32));
        a->group = static_cast<int32_t>(LoadU32(e + 28));
        AudioAsset_SetKind(a, static_cast<int32_t>(LoadU32(e + 4)));
        g_Audio.assets[i] = a;
        g_Audio.names[i] = StrDupTagged(TextAt(file, fileSize, LoadU32(e)));
    }
    return true;
}

// Attaches the bytes of one data file to the sounds of one group, or to all sounds when there are
// no groups. The records point straight into file, so that memory must outlive them.
bool Audio_WAVs(const uint8_t* payload, uint32_t size, const uint8_t* file, uint64_t fileSize, int32_t groupKey) {
    NullConsole->Output("Audio_WAVs()\n");
    if (size < 4) return ReportBadChunk("AUDO", "%u bytes hold no count of sound data", size);
    const uint32_t count = LoadU32(payload);
    if (count > (size - 4) / 4) return ReportBadChunk("AUDO", "the list of %u sound data runs past the chunk", count);
    const bool noGroups = g_Audio.groups.empty();
    for (CAudioAsset* a : g_Audio.assets) {
        if (a == nullptr) continue;
        if (noGroups) {
            a->group = 0;
        } else if (a->group != groupKey) {
            continue;
        }
        // Cleared before the checks, so that each early continue below leaves the sound without
        // data and Audio_PrepareSound passes over it.
        a->data = nullptr;
        a->dataLength = 0;
        // The data index is checked against the entry count like every other
        // index of the file.
        if (a->dataIndex < 0 || static_cast<uint32_t>(a->dataIndex) >= count) continue;
        const uint32_t off = LoadU32(payload + 4 + 4 * static_cast<uint32_t>(a->dataIndex));
        if (off == 0) continue;
        uint32_t length = 0;
        // The sum is made in 64 bits because an offset close to the 32-bit limit would wrap when 4
        // is added.
        if (!ReadU32At(file, fileSize, off, &length) || !RangeFits(fileSize, uint64_t(off) + 4, length)) {
            DebugConsole->Output("Audio_WAVs: the data of %s lies outside the file\n",
                                 a->fileName != nullptr ? a->fileName : "");
            continue;
        }
        a->data = file + off + 4;
        a->dataLength = length;
    }
    return true;
}

void Audio_PrepareSound(CAudioAsset* a, int32_t group) {
    if (a == nullptr || a->data == nullptr) return;
    if (!g_Audio.groups.empty()) {
        if (a->group != group) return;
    } else {
        a->group = 0;
    }
    // This test must come before the one for compressed, since AudioAsset_SetKind sets both flags
    // for sounds streamed from a file.
    if (a->streamedFromFile) {
        MM_FREE(a->resolvedPath);
        a->resolvedPath = nullptr;
    } else if (a->decompressOnLoad) {
        a->compressedData = a->data;
        a->compressedLength = a->dataLength;
        const uint32_t id = DecompressOgg(a);
        a->audioBuffer = id != 0 ? static_cast<int32_t>(id) : -1;
    } else if (a->compressed) {
        // No library buffer is made for this kind; the record only remembers where its compressed
        // bytes lie.
        a->compressedData = a->data;
        a->compressedLength = a->dataLength;
    } else {
        const uint32_t id = LoadWAVBuffer(a->data, a->dataLength);
        if (id != 0 && !Audio_CheckALError("Audio_Prepare")) {
            a->audioBuffer = static_cast<int32_t>(id);
        } else {
            a->audioBuffer = -1;
            DebugConsole->Output("Audio_Prepare: %s is not playable WAV data\n", a->fileName ? a->fileName : "");
        }
    }
}

void Audio_Prepare() {
    if (!Audio_IsEnabled()) return;
    AudioGroup_AssignSounds();
    // With groups present this prepares only group 0; other groups need their own
    // Audio_PrepareSound calls with their number.
    for (CAudioAsset* a : g_Audio.assets) Audio_PrepareSound(a, 0);
}

// ---- Start-up, channels, tick, shutdown ----

void Audio_CreateSources(int32_t n) {
    g_Audio.channelCount = n;
    // The ids start as zeros, so sources that could not be made can be recognised later by an id
    // of 0.
    g_Audio.sourceIds.assign(static_cast<size_t>(n), 0);
    alGenSources(n, g_Audio.sourceIds.data());
    if (alGetError() != AL_NO_ERROR) DebugConsole->Output("Error creating audio sources %d\n", n);
    if (g_Audio.ogg == nullptr) g_Audio.ogg = new COggAudio();
    g_Audio.ogg->Init(4, n);
    Audio_CheckALError("Audio_CreateSources");
}

void Audio_Init() {
    if (s_noAudio) {
        g_Audio.enabled = false;
        return;
    }
    // Audio_SetEnabled must have run before this, or no listener and no sources are made.
    if (!g_Audio.enabled) return;
    if (g_Audio.listener == nullptr) g_Audio.listener = new CAudioListener();
    Audio_CreateSources(128);
    alDistanceModel(AL_INVERSE_DISTANCE);
    *g_Audio.listener = CAudioListener{};
    Audio_UpdateListener();
    Audio_CheckALError("Audio_Init");
}

void Audio_SetChannelCount(int32_t n) {
    if (!Audio_IsEnabled()) return;
    if (n < 2) n = 2;
    if (n > kMaxChannels) {
        // More sources than can be had: the old count stays.
        DebugConsole->Output("Audio channel count %d is too large; keeping %d\n", n, g_Audio.channelCount);
        return;
    }
    n = n + (n % 4);
    if (n == g_Audio.channelCount) return;
    DebugConsole->Output("Audio setting channel count to %d\n", n);
    const int32_t old = g_Audio.channelCount;
    // Everything that refers to voices or sources has to let go before they are deleted: playback
    // stops first, then the stream object goes, then emitters and queues drop their voice
    // pointers. The voices are all gone afterwards, so a change of the channel count silences
    // every sound.
    Audio_StopAll(true);
    delete g_Audio.ogg;
    g_Audio.ogg = nullptr;
    for (CAudioEmitter* e : g_Audio.emitters) {
        if (e != nullptr) e->voices.clear();
    }
    for (CAudioAsset* q : g_Audio.playQueues) {
        if (q != nullptr) q->queueVoice = nullptr;
    }
    DeleteSources();
    FreeVoices();
    Audio_CreateSources(n);
    if (static_cast<int32_t>(g_Audio.sourceIds.size()) != n || Audio_SourceId(n - 1) == 0) {
        // Not every source could be made: keep the old count.
        DeleteSources();
        // The stream object made by the failed attempt is still there, so this call only
        // initialises it again for the old count.
        Audio_CreateSources(old);
    }
}

// Fades advance before Audio_TickVoices, so the voices see this tick's gain, and emitters follow
// the voices, so that those which ended in this tick can be let go at once.
void Audio_Tick() {
    if (!Audio_IsEnabled()) return;
    const int64_t now = Timing_Time();
    // Zero means that nothing was mixed yet; the first tick starts the clock at the present time.
    if (g_ALLastMixTime == 0) g_ALLastMixTime = now;
    g_ALPlayTimeStamp = now;
    AudioGroup_Update();
    Audio_UpdateListener();
    Audio_CheckALError("Audio_Tick Start");
    if (g_Audio.ogg != nullptr) g_Audio.ogg->Update(static_cast<int32_t>(g_Audio.voices.size()));
    for (CAudioAsset* a : g_Audio.assets) AdvanceFade(a);
    for (CAudioAsset* a : g_Audio.bufferSounds) AdvanceFade(a);
    for (CAudioAsset* a : g_Audio.playQueues) AdvanceFade(a);
    for (CAudioAsset* a : g_Audio.streams) AdvanceFade(a);
    Audio_TickVoices();
    Audio_TickEmitters();
    Audio_TickRecorders();
    Audio_TickPlayQueues();
    Audio_CheckALError("Audio_Tick End");
}

// Does nothing when audio is disabled. Emitter records and the listener survive it and are deleted
// by Audio_Reset.
void Audio_Shutdown() {
    if (!Audio_IsEnabled()) return;
    Audio_StopAllRecorders();
    Audio_StopAll(true);
    delete g_Audio.ogg;
    g_Audio.ogg = nullptr;
    AudioGroup_FreeAll();
    for (CAudioEmitter* e : g_Audio.emitters) {
        if (e != nullptr) e->voices.clear();
    }
    // Sources go before the assets, so that no buffer is still bound when FreeTable deletes it.
    DeleteSources();
    FreeTable(&g_Audio.assets);
    FreeVoices();
    for (char* n : g_Audio.names) MM_FREE(n);
    g_Audio.names.clear();
    // Buffer sounds give their engine buffers' use back.
    for (size_t i = 0; i < g_Audio.bufferSounds.size(); ++i) {
        if (g_Audio.bufferSounds[i] != nullptr) Audio_FreeBufferSound(kBufferSoundBase + static_cast<int32_t>(i));
    }
    g_Audio.bufferSounds.clear();
    FreeTable(&g_Audio.playQueues);
    FreeTable(&g_Audio.streams);
}

// Repeats much of Audio_Shutdown because that returns early when audio is disabled. After a full
// shutdown the tables are already empty and the second pass finds nothing to free.
void Audio_Reset() {
    Audio_Shutdown();
    AudioGroup_FreeAll();
    FreeTable(&g_Audio.assets);
    for (char* n : g_Audio.names) MM_FREE(n);
    g_Audio.names.clear();
    for (CAudioEmitter* e : g_Audio.emitters) delete e;
    g_Audio.emitters.clear();
    for (char* n : g_Audio.recordingDevices) MM_FREE(n);
    g_Audio.recordingDevices.clear();
    for (CAudioRecorder* r : g_Audio.recorders) delete r;
    g_Audio.recorders.clear();
    delete g_Audio.listener;
    g_Audio.listener = nullptr;
    delete g_Audio.ogg;
    g_Audio.ogg = nullptr;
    FreeVoices();
    g_Audio.sourceIds.clear();
    g_Audio.channelCount = 128;
    g_Audio.falloffModel = 0;
    g_Audio.defaultListenerMask = 1;
    g_Audio.nextVoiceId = 400001;
    g_Audio.enabled = false;
    g_Audio.newAudio = false;
}

// ---- Lookup ----

CAudioAsset* Audio_GetSound(int32_t id) {
    auto slot = [](std::vector<CAudioAsset*>& table, int64_t k) -> CAudioAsset* {
        if (k < 0 || k >= static_cast<int64_t>(table.size())) return nullptr;
        return table[static_cast<size_t>(k)];
    };
    if (id >= 0 && id < static_cast<int32_t>(g_Audio.assets.size())) return g_Audio.assets[static_cast<size_t>(id)];
    if (CAudioAsset* a = slot(g_Audio.bufferSounds, int64_t(id) - kBufferSoundBase)) return a;
    if (CAudioAsset* a = slot(g_Audio.playQueues, int64_t(id) - kPlayQueueBase)) return a;
    CAudioAsset* s = slot(g_Audio.streams, int64_t(id) - kStreamBase);
    // A destroyed stream may keep its slot for a while but is no longer found by id.
    if (s != nullptr && !s->destroyed) return s;
    return nullptr;
}

int32_t Audio_FindSound(const char* name) {
    if (name == nullptr) return -1;
    // Searches from the end, so of two sounds with the same name the higher index wins: entries 1
    // and 4 give 4.
    for (int32_t i = static_cast<int32_t>(g_Audio.names.size()) - 1; i >= 0; --i) {
        const char* n = g_Audio.names[static_cast<size_t>(i)];
        if (n != nullptr && strcmp(n, name) == 0) return i;
    }
    return -1;
}

int32_t Audio_SoundCount() { return static_cast<int32_t>(g_Audio.names.size()); }

// The index must lie between 0 and Audio_SoundCount() - 1, and an empty entry gives null.
// Audio_NameOf accepts any id and never returns null.
const char* Audio_SoundName(int32_t index) { return g_Audio.names[static_cast<size_t>(index)]; }

const char* Audio_NameOf(int32_t soundId) {
    if (soundId >= 0 && soundId < static_cast<int32_t>(g_Audio.names.size())) {
        const char* n = g_Audio.names[static_cast<size_t>(soundId)];
        if (n != nullptr) return n;
    }
    return "<undefined>";
}
