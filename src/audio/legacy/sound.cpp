/*
 * Holds the program's list of sounds and turns each into a hardware sound when it is needed.
 * Sound_Init builds the records from one chunk of the data file, then Wave_Init points them at
 * their bytes in another, so the order of the two matters. Sound_Prepare brings up the back ends
 * and prepares the preloaded sounds; the rest are prepared by CSound::GetSoundId on first use. The
 * playback functions at the end take a file name and a hardware id: music goes by name, everything
 * else by id.
 */
#include "audio/legacy/sound.h"

#include <cstring>
#include <vector>

#include "audio/engine/audio_engine.h"
#include "audio/legacy/sound_hardware.h"
#include "foundation/profile_sections.h"
#include "foundation/console.h"
#include "foundation/data_bytes.h"
#include "foundation/io/file_io.h"
#include "foundation/io/memory_stream.h"
#include "foundation/memory_manager.h"
#include "value/rvalue.h"

namespace {

// s_sounds and s_names run in parallel and always have the same length. A deleted or absent sound
// leaves a null in its slot, so the indexes of the others never shift.
std::vector<CSound*> s_sounds;
std::vector<char*> s_names;
// Borrowed from the caller of Sound_Play, not a copy; DeleteSound clears it when the name's owner
// goes.
const char* s_currentMusic = nullptr;
// True between Sound_Prepare and SoundHardwareShutdown; SoundTick ticks the hardware only then.
bool s_hardwareMade = false;


// Offset 0 stands for no text. The result points into the file image, so callers that keep it make
// a copy.
const char* TextAt(const uint8_t* file, uint64_t fileSize, uint32_t offset) {
    if (offset == 0 || !TextFits(file, fileSize, offset)) return nullptr;
    return reinterpret_cast<const char*>(file + offset);
}

bool EndsWith(const char* text, const char* tail) {
    const size_t a = strlen(text), b = strlen(tail);
    // The length test comes first because a - b would wrap for a text shorter than the tail. The
    // comparison is case-sensitive.
    return a >= b && strcmp(text + a - b, tail) == 0;
}

void DeleteSound(size_t i) {
    // Compares pointers, not text, and must run before the delete, which frees the name.
    if (s_sounds[i] != nullptr && s_currentMusic == s_sounds[i]->m_fileName) s_currentMusic = nullptr;
    delete s_sounds[i];
    s_sounds[i] = nullptr;
}

}  // namespace

// ---- CSound ----

CSound::CSound() = default;

CSound::~CSound() { Reset(); }

void CSound::Reset() {
    // The hardware sound goes with the record: a loop it plays stops.
    SoundHardware_Release(m_hardwareId);
    m_hardwareId = -1;
    m_kind = -1;
    MM_FREE(m_extension);
    m_extension = nullptr;
    MM_FREE(m_fileName);
    m_fileName = nullptr;
    delete m_stream;
    m_stream = nullptr;
    m_preload = true;
    m_effects = 0;
    m_volume = 1.0;
    m_pan = 0.0;
}

// Reads the words at offsets 4 to 32 of an entry; the word at 0 is the name, which Sound_Init
// reads itself. The caller must have checked that all 36 bytes lie inside the file.
bool CSound::InitFromChunk(const uint8_t* e, const uint8_t* file, uint64_t fileSize) {
    Reset();
    m_kind = static_cast<int32_t>(LoadU32(e + 4));
    m_extension = StrDupTagged(TextAt(file, fileSize, LoadU32(e + 8)));
    m_fileName = StrDupTagged(TextAt(file, fileSize, LoadU32(e + 12)));
    m_effects = static_cast<int32_t>(LoadU32(e + 16));
    float f;
    uint32_t w = LoadU32(e + 20);
    memcpy(&f, &w, 4);
    // Only NaN differs from itself, so a volume that is not a number becomes 1.0, and likewise a
    // pan below becomes 0.0.
    m_volume = f == f ? f : 1.0;
    w = LoadU32(e + 24);
    memcpy(&f, &w, 4);
    m_pan = f == f ? f : 0.0;
    m_preload = LoadU32(e + 28) != 0;
    m_dataIndex = static_cast<int32_t>(LoadU32(e + 32));
    return true;
}

// On a missing file the record is left reset and the result is false. Otherwise the file is kept
// in m_stream, so a sound that is not preloaded can be prepared later.
bool CSound::LoadFromFile(const char* path, int32_t kind, bool preload) {
    Reset();
    if (path == nullptr || (!FileExistsInSaveArea(path) && !FileExistsInBundle(path))) return false;
    const char* dot = strrchr(path, '.');
    const char* slash = strrchr(path, '/');
    const char* back = strrchr(path, '\\');
    if (back != nullptr && (slash == nullptr || back > slash)) slash = back;
    // A dot counts only after the last separator of either kind: "sfx/hit.wav" gives ".wav", while
    // "set.one/hit" gives an empty extension because its dot belongs to the folder.
    m_extension = StrDupTagged(dot != nullptr && (slash == nullptr || dot > slash) ? dot : "");
    m_fileName = StrDupTagged(slash != nullptr ? slash + 1 : path);
    m_stream = new CStream();
    m_stream->LoadFromFile(path, 0);
    m_kind = kind;
    m_preload = preload;
    if (preload) Prepare();
    return true;
}

// Makes the hardware sound from whichever source the record has, the chunk's bytes before the
// loaded stream. With a negative kind, or with neither source, the id stays -1.
void CSound::Prepare() {
    SoundHardware::SetCurrentSoundName(m_fileName);
    // A new hardware sound replaces the old one, which is let go.
    const int32_t old = m_hardwareId;
    m_hardwareId = -1;
    SoundHardware_Release(old);
    if (m_kind != 0 && m_extension != nullptr && strncmp(m_extension, ".mp3", 4) == 0) {
        // Music plays by file name: no hardware sound.
        m_hardwareId = SoundHardware_AllocId(1);
        return;
    }
    if (m_kind == 3) {
        m_hardwareId = SoundHardware_AllocId(3);
    } else if (m_kind < 0) {
        return;
    } else if (m_data != nullptr) {
        m_hardwareId = SoundHardware_FromMemoryChecked(m_data, m_dataLength, m_kind);
    } else if (m_stream != nullptr) {
        m_hardwareId = SoundHardware_FromStream(static_cast<const uint8_t*>(m_stream->GetMemory()),
                                                static_cast<uint64_t>(m_stream->GetSize()), m_kind);
    } else {
        return;
    }
    // A new hardware sound does not know the record's volume; 0 ms applies it without a fade.
    Sound_SetVolume(m_hardwareId, 0, m_volume);
}

void CSound::PrepareIfPreload() {
    if (m_preload) Prepare();
}

// Prepares on demand. After a failed attempt the id is still negative, so the next call tries
// again.
int32_t CSound::GetSoundId() {
    if (m_hardwareId >= 0) return m_hardwareId;
    Prepare();
    return m_hardwareId;
}

// Drops only the hardware sound. The data stays, so GetSoundId can make it again.
void CSound::Discard() {
    SoundHardware_Release(m_hardwareId);
    m_hardwareId = -1;
}

// ---- The list ----

bool Sound_Init(const uint8_t* payload, uint32_t size, const uint8_t* file, uint64_t fileSize) {
    NullConsole->Output("Sound_Init()\n");
    if (size < 4) return ReportBadChunk("SOND", "%u bytes hold no sound count", size);
    const uint32_t count = LoadU32(payload);
    // Dividing the size avoids the wrap that 4 * count could suffer. A chunk of 44 bytes has room
    // for (44 - 4) / 4 = 10 offsets.
    if (count > (size - 4) / 4) return ReportBadChunk("SOND", "the list of %u sounds runs past the chunk", count);
    // The old list goes only after the header has passed, so a bad count leaves it in place.
    Sound_Reset();
    s_sounds.assign(count, nullptr);
    s_names.assign(count, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = LoadU32(payload + 4 + 4 * i);
        // An empty entry keeps its null slot, so list indexes match the file's numbering.
        if (entry == 0) continue;
        // Entries before the bad one stay loaded when this fails.
        if (!RangeFits(fileSize, entry, 36)) return ReportBadChunk("SOND", "sound %u lies outside the file", i);
        CSound* s = new CSound();
        s->InitFromChunk(file + entry, file, fileSize);
        s_sounds[i] = s;
        s_names[i] = StrDupTagged(TextAt(file, fileSize, LoadU32(file + entry)));
    }
    return true;
}

// Needs the list from Sound_Init. The data is not copied: m_data points into the file image, which
// must outlive its use by the sounds. A sound whose index or data range does not fit is left
// without data, and the others go on.
bool Wave_Init(const uint8_t* payload, uint32_t size, const uint8_t* file, uint64_t fileSize) {
    NullConsole->Output("Wave_Init()\n");
    if (size < 4) return ReportBadChunk("AUDO", "%u bytes hold no count of sound data", size);
    const uint32_t count = LoadU32(payload);
    if (count > (size - 4) / 4) return ReportBadChunk("AUDO", "the list of %u sound data runs past the chunk", count);
    for (CSound* s : s_sounds) {
        if (s == nullptr) continue;
        s->m_data = nullptr;
        s->m_dataLength = 0;
        if (s->m_dataIndex < 0 || static_cast<uint32_t>(s->m_dataIndex) >= count) continue;
        const uint32_t off = LoadU32(payload + 4 + 4 * static_cast<uint32_t>(s->m_dataIndex));
        uint32_t length = 0;
        // A 4-byte length precedes the bytes: with offset 1000 and length 200 the data runs from
        // 1004 to 1203. The sum is made in 64 bits so a large offset cannot wrap past the check.
        if (off == 0 || !ReadU32At(file, fileSize, off, &length) || !RangeFits(fileSize, uint64_t(off) + 4, length)) {
            continue;
        }
        s->m_data = file + off + 4;
        s->m_dataLength = length;
    }
    return true;
}

int32_t Sound_Count() { return static_cast<int32_t>(s_sounds.size()); }

bool Sound_Exists(int32_t index) { return Sound_Data(index) != nullptr; }

// Null for an index out of range and for a deleted slot alike.
CSound* Sound_Data(int32_t index) {
    if (index < 0 || index >= Sound_Count()) return nullptr;
    return s_sounds[static_cast<size_t>(index)];
}

const char* Sound_GetName(int32_t index) {
    if (!Sound_Exists(index) || s_names[static_cast<size_t>(index)] == nullptr) return "<undefined>";
    return s_names[static_cast<size_t>(index)];
}

int32_t Sound_Find(const char* name) {
    if (name == nullptr) return -1;
    for (size_t i = 0; i < s_sounds.size(); ++i) {
        if (s_sounds[i] != nullptr && s_names[i] != nullptr && strcmp(s_names[i], name) == 0) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// The sound is named after its path. The slot is added before the load, so a failed load returns
// -1 and still lengthens the list by one empty record.
int32_t Sound_Add(const char* path, int32_t kind, bool preload) {
    const size_t index = s_sounds.size();
    s_sounds.push_back(new CSound());
    s_names.push_back(StrDupTagged(path != nullptr ? path : ""));
    return s_sounds[index]->LoadFromFile(path, kind, preload) ? static_cast<int32_t>(index) : -1;
}

// The index and the name stay as they were; only the record is replaced. The old one is gone even
// if the new file fails to load.
bool Sound_Replace(int32_t index, const char* path, int32_t kind, bool preload) {
    if (index < 0 || index >= Sound_Count()) return false;
    DeleteSound(static_cast<size_t>(index));
    CSound* s = new CSound();
    s_sounds[static_cast<size_t>(index)] = s;
    return s->LoadFromFile(path, kind, preload);
}

bool Sound_Delete(int32_t index) {
    if (!Sound_Exists(index)) return false;
    DeleteSound(static_cast<size_t>(index));
    MM_FREE(s_names[static_cast<size_t>(index)]);
    s_names[static_cast<size_t>(index)] = nullptr;
    return true;
}

void Sound_Reset() {
    for (size_t i = 0; i < s_sounds.size(); ++i) DeleteSound(i);
    for (char* n : s_names) MM_FREE(n);
    s_sounds.clear();
    s_names.clear();
    s_currentMusic = nullptr;
}

void Sound_Release() { Sound_Reset(); }

// ---- Back ends ----

void Sound_Play(const char* fileName, int32_t id, bool loop) {
    if (Audio_NoAudio()) return;
    if (fileName != nullptr && EndsWith(fileName, ".mp3")) {
        // Set so that Sound_Stop and Sound_IsPlaying can tell the current music from other files.
        s_currentMusic = fileName;
        SoundHardware::PlayMP3(fileName, loop);
        return;
    }
    if (fileName != nullptr && (EndsWith(fileName, ".mid") || EndsWith(fileName, ".midi"))) {
        s_currentMusic = fileName;
        SoundHardware::PlayMIDI(fileName, loop);
        return;
    }
    if (id >= 0 && id < SoundHardware_Count()) SoundHardware::Play(SoundHardware_Sound(id), loop);
}

// Music stops only if the name matches the current piece by its text; any other name falls through
// to the id.
void Sound_Stop(const char* fileName, int32_t id) {
    if (Audio_NoAudio()) return;
    if (fileName != nullptr && s_currentMusic != nullptr && strcmp(fileName, s_currentMusic) == 0) {
        SoundHardware::StopMusic();
        s_currentMusic = nullptr;
        return;
    }
    if (id >= 0 && id < SoundHardware_Count()) SoundHardware::Stop(SoundHardware_Sound(id));
}

bool Sound_IsPlaying(const char* fileName, int32_t id) {
    if (Audio_NoAudio()) return false;
    if (fileName != nullptr && s_currentMusic != nullptr && strcmp(fileName, s_currentMusic) == 0) {
        return SoundHardware::PlayingMP3();
    }
    if (id >= 0 && id < SoundHardware_Count()) return SoundHardware::Playing(SoundHardware_Sound(id));
    return false;
}

void Sound_StopAll() {
    if (Audio_NoAudio()) return;
    for (int32_t i = 0; i < SoundHardware_Count(); ++i) SoundHardware::Stop(SoundHardware_Sound(i));
    SoundHardware::StopMusic();
}

void Sound_SetVolume(int32_t id, int32_t ms, double volume) {
    if (Audio_NoAudio() || id < 0 || id >= SoundHardware_Count()) return;
    // Ids of kind 1 stand for music, which has no hardware sound of its own, so its volume is set
    // with a null sound.
    if (SoundHardware_Kind(id) == 1) {
        SoundHardware::SetVolume(nullptr, ms, static_cast<float>(volume));
    } else {
        HardwareSound* s = SoundHardware_Sound(id);
        if (s != nullptr) SoundHardware::SetVolume(s, ms, static_cast<float>(volume));
    }
}

void Sound_SetGlobalVolume(double volume) { SoundHardware::SetMasterVolume(static_cast<float>(volume)); }

// ---- Start-up and tick ----

bool Sound_Prepare() {
    s_hardwareMade = true;
    SoundHardware::SetMasterVolume(1.0f);
    SoundHardware::Init();
    // The table must be cleared before the loop below, which fills it with the ids of the
    // preloaded sounds.
    SoundHardware_ClearTable();
    Audio_Init();
    for (CSound* s : s_sounds) {
        if (s != nullptr && !Audio_NoAudio()) s->PrepareIfPreload();
    }
    Audio_Prepare();
    return true;
}

void SoundTick() {
    const ProfilerSectionScope section(kSectionSoundTick);
    if (Audio_NoAudio()) return;
    if (s_hardwareMade) SoundHardware::Tick();
    Audio_Tick();
}

void SoundHardwareShutdown() {
    SoundHardware::Quit();
    s_hardwareMade = false;
}
