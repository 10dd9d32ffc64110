/*
 * Loads the sounds of audio groups above 0 from their own files, has a thread prepare them and
 * later drops them again. AudioGroup_Load makes the groups and AudioGroup_AssignSounds then counts
 * their sounds; AudioGroup_LoadGroup refuses a group whose count is still 0, so the calls go in
 * that order. Load and unload requests only begin a change of state, and AudioGroup_Update
 * completes it. The loader shares its progress figure with the callers under the group's
 * termMutex.
 */
#include "audio/engine/audio_group.h"

#include <cstdio>
#include <cstring>

#include "audio/al/al.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/audio_properties.h"
#include "audio/ogg/ogg_audio.h"
#include "foundation/console.h"
#include "foundation/data_bytes.h"
#include "foundation/io/file_io.h"
#include "foundation/memory_manager.h"
#include "value/async/request_context.h"
#include "value/ds/ds_entry.h"

namespace {

// The order follows AudioGroupState, because SetState uses the state's value, 0 to 3, as the
// index.
const char* const kStateNames[4] = {"Unloaded", "Loading...", "Loaded", "Unloading..."};

CAudioGroup* GroupAt(int32_t g) {
    if (g < 0 || g >= static_cast<int32_t>(g_Audio.groups.size())) return nullptr;
    return g_Audio.groups[static_cast<size_t>(g)];
}

void SetState(CAudioGroup* group, int32_t state) {
    group->state = state;
    DebugConsole->Output("Audio group %d -> %s\n", group->index, kStateNames[state]);
}

// Runs on the loader thread, or on the caller's when the thread did not start. It walks
// g_Audio.assets without a lock, so that table must not grow or shrink until the thread is joined.
int LoadGroupSounds(CThread* thread) {
    CAudioGroup* group = static_cast<CAudioGroup*>(thread->userData);
    for (CAudioAsset* a : g_Audio.assets) {
        if (a == nullptr || a->group != group->index) continue;
        Audio_PrepareSound(a, group->index);
        group->loadedCounter++;
        group->termMutex->Lock();
        // Whole percent, rounded down: 3 of 8 sounds give 300 / 8 = 37.
        group->progress = group->soundCount > 0 ? group->loadedCounter * 100 / group->soundCount : 100;
        group->termMutex->Unlock();
    }
    return 0;
}

// A non-null function marks a thread that was started and not yet joined; clearing it makes a
// second call do nothing.
void JoinLoader(CAudioGroup* group) {
    if (group->thread != nullptr && group->thread->function != nullptr) {
        group->thread->Join();
        group->thread->function = nullptr;
    }
}

bool LoaderFinished(CAudioGroup* group) {
    if (group->thread == nullptr) return true;
    group->termMutex->Lock();
    const bool running = group->thread->running;
    group->termMutex->Unlock();
    return !running;
}

// Sounds of the group forget everything that pointed into its file.
void ReleaseGroupSounds(CAudioGroup* group) {
    for (CAudioAsset* a : group->sounds) {
        if (a->audioBuffer > 0 && alIsBuffer(static_cast<uint32_t>(a->audioBuffer))) {
            const uint32_t id = static_cast<uint32_t>(a->audioBuffer);
            alDeleteBuffers(1, &id);
        }
        a->audioBuffer = -1;
        a->data = nullptr;
        a->dataLength = 0;
        a->compressedData = nullptr;
        a->compressedLength = 0;
    }
}

// The loader uses the group, its mutex and its file data, so it is joined before these go.
void FreeGroup(CAudioGroup* group) {
    JoinLoader(group);
    delete group->thread;
    delete group->termMutex;
    MM_FREE(group->fileData);
    MM_FREE(group->name);
    delete group;
}

}  // namespace

bool AudioGroup_Load(const uint8_t* payload, uint32_t size, const uint8_t* file, uint64_t fileSize) {
    NullConsole->Output("AudioGroup_Load()\n");
    if (size < 4) return ReportBadChunk("AGRP", "%u bytes hold no group count", size);
    const uint32_t count = LoadU32(payload);
    // Dividing the room instead of multiplying the count keeps a huge count from overflowing: a
    // chunk of 20 bytes holds at most (20 - 4) / 4 = 4 groups.
    if (count > (size - 4) / 4) return ReportBadChunk("AGRP", "the list of %u groups runs past the chunk", count);
    // The old groups go after the count has passed its checks, so a damaged chunk leaves them as
    // they were.
    AudioGroup_FreeAll();
    for (uint32_t i = 0; i < count; ++i) {
        CAudioGroup* g = new CAudioGroup();
        g->index = static_cast<int32_t>(i);
        // The list entry is a file offset to a record that starts with the offset of the name.
        // When either offset does not fit, the group is still added, without a name, since its
        // position must equal its index.
        const uint32_t entry = LoadU32(payload + 4 + 4 * i);
        uint32_t nameOffset = 0;
        if (entry != 0 && ReadU32At(file, fileSize, entry, &nameOffset) && nameOffset != 0 &&
            TextFits(file, fileSize, nameOffset)) {
            const char* name = reinterpret_cast<const char*>(file + nameOffset);
            const size_t len = strlen(name);
            g->name = static_cast<char*>(MM_ALLOC(len + 1));
            memcpy(g->name, name, len + 1);
        }
        g_Audio.groups.push_back(g);
    }
    return true;
}

int32_t AudioGroup_Count() { return static_cast<int32_t>(g_Audio.groups.size()); }

// Starts from empty lists, so it can run again after the assets changed. A sound whose group
// number has no group is left out.
void AudioGroup_AssignSounds() {
    for (CAudioGroup* g : g_Audio.groups) {
        g->sounds.clear();
        g->soundCount = 0;
        g->listed = 0;
    }
    for (CAudioAsset* a : g_Audio.assets) {
        CAudioGroup* g = a != nullptr ? GroupAt(a->group) : nullptr;
        if (g != nullptr) g->soundCount++;
    }
    for (CAudioAsset* a : g_Audio.assets) {
        CAudioGroup* g = a != nullptr ? GroupAt(a->group) : nullptr;
        if (g == nullptr) continue;
        g->sounds.push_back(a);
        g->listed++;
    }
}

bool AudioGroup_LoadGroup(int32_t index) {
    CAudioGroup* g = index > 0 ? GroupAt(index) : nullptr;
    if (g == nullptr || g->soundCount == 0 || g->state != kGroupUnloaded) return false;
    char name[64];
    snprintf(name, sizeof(name), "audiogroup%d.dat", index);
    int32_t length = 0;
    uint8_t* data = LoadFileFromBundle(name, &length);
    if (data == nullptr) {
        DebugConsole->Output("Failed to load %s\n", name);
        return false;
    }
    uint32_t chunkSize = 0;
    // The chunk tag lies at byte 8, its size at 12 and its payload at 16. The length test comes
    // first so that tag and size are read inside the file.
    if (length < 16 || memcmp(data + 8, "AUDO", 4) != 0 || (chunkSize = LoadU32(data + 12)) == 0 ||
        !RangeFits(static_cast<uint64_t>(length), 16, chunkSize)) {
        DebugConsole->Output("Format error loading %s\n", name);
        MM_FREE(data);
        return false;
    }
    JoinLoader(g);
    // The group owns the file bytes until it is unloaded, because its sounds point into them.
    g->fileData = data;
    g->fileSize = length;
    if (g->state != kGroupLoading) SetState(g, kGroupLoading);
    g->loadedCounter = 0;
    g->progress = 0;
    // The chunk is read before the thread starts, so that the loader works on sounds that already
    // have their data.
    Audio_WAVs(data + 16, chunkSize, data, static_cast<uint64_t>(length), index);
    if (g->thread == nullptr) {
        g->termMutex = new Mutex("TermMutex");
        g->thread = new CThread();
        g->thread->termMutex = g->termMutex;
    }
    g->thread->stop = false;
    if (!g->thread->Start(LoadGroupSounds, g, 0)) {
        // Without a thread the sounds are prepared here.
        g->thread->function = nullptr;
        LoadGroupSounds(g->thread);
    }
    return true;
}

// Stops the voices but frees nothing: AudioGroup_Update drops the file once Audio_GroupIsIdle
// agrees. A group still loading is refused.
bool AudioGroup_UnloadGroup(int32_t index) {
    CAudioGroup* g = index > 0 ? GroupAt(index) : nullptr;
    if (g == nullptr || g->state != kGroupLoaded) return false;
    SetState(g, kGroupUnloading);
    Audio_StopGroup(index);
    return true;
}

bool AudioGroup_IsLoaded(int32_t index) {
    if (index == 0 || g_Audio.groups.empty()) return true;
    CAudioGroup* g = GroupAt(index);
    return g != nullptr && g->state == kGroupLoaded;
}

int32_t AudioGroup_GetProgress(int32_t index) {
    if (index == 0 || g_Audio.groups.empty()) return 100;
    CAudioGroup* g = GroupAt(index);
    if (g == nullptr) return 0;
    if (g->state == kGroupLoaded) return 100;
    // The mutex is made together with the thread, so the thread test also guards the lock below.
    // The figure can reach 100 before AudioGroup_Update sets the loaded state.
    if (g->state != kGroupLoading || g->thread == nullptr) return 0;
    g->termMutex->Lock();
    const int32_t p = g->progress;
    g->termMutex->Unlock();
    return p;
}

const char* AudioGroup_Name(int32_t index) {
    CAudioGroup* g = GroupAt(index);
    if (g == nullptr) return "<undefined>";
    return g->name != nullptr ? g->name : "";
}

void AudioGroup_Update() {
    if (g_Audio.groups.size() < 2) return;
    for (size_t i = 1; i < g_Audio.groups.size(); ++i) {
        CAudioGroup* g = g_Audio.groups[i];
        if (g == nullptr) continue;
        if (g->state == kGroupLoading && LoaderFinished(g)) {
            JoinLoader(g);
            SetState(g, kGroupLoaded);
            const int32_t map = CreateDsMap(2, "type", 0.0, "audiogroup_load", "group_id", double(g->index), nullptr);
            CreateAsyncEventWithDSMap(map, 72);
        } else if (g->state == kGroupUnloading && Audio_GroupIsIdle(g->index)) {
            // The sounds drop their pointers into the file before its bytes are freed, and the
            // state changes last because it lets a new load begin.
            ReleaseGroupSounds(g);
            MM_FREE(g->fileData);
            g->fileData = nullptr;
            g->fileSize = 0;
            SetState(g, kGroupUnloaded);
        }
    }
}

void AudioGroup_FreeAll() {
    for (CAudioGroup* g : g_Audio.groups) {
        if (g != nullptr) FreeGroup(g);
    }
    g_Audio.groups.clear();
}

void Audio_StopGroup(int32_t group) {
    if (!Audio_IsEnabled()) return;
    for (CAudioVoice* v : g_Audio.voices) {
        if (!v->active || v->stopTicks != 0) continue;
        CAudioAsset* sound = Audio_GetSound(v->soundId);
        if (sound != nullptr && sound->group == group) Audio_StopVoice(v, false);
    }
}

void Audio_SetGroupGain(int32_t group, float gain, int32_t ms) {
    for (size_t i = 0; i < g_Audio.assets.size(); ++i) {
        CAudioAsset* a = g_Audio.assets[i];
        if (a != nullptr && a->group == group) Audio_SetGain(static_cast<int32_t>(i), gain, ms);
    }
}

// A voice that is still stopping counts as busy for as long as it is active.
bool Audio_GroupIsIdle(int32_t group) {
    for (CAudioVoice* v : g_Audio.voices) {
        if (!v->active) continue;
        CAudioAsset* sound = Audio_GetSound(v->soundId);
        if (sound != nullptr && sound->group == group) return false;
    }
    // Sync group members read the group's file on their own threads.
    if (g_Audio.ogg != nullptr) {
        for (size_t i = 0; i < g_Audio.assets.size(); ++i) {
            CAudioAsset* a = g_Audio.assets[i];
            if (a != nullptr && a->group == group && g_Audio.ogg->SyncGroupUsesSound(a)) return false;
        }
    }
    return true;
}
