/*
 * Keeps unsent posts in a list that is mirrored to a file in the save area and feeds them one at a
 * time to the achievement service. Start empties the list, reads the file and then asks the
 * service whether it is available. Step drives a small state machine: idle sends the head, Report
 * records the answer, and a later step removes the head or moves it to the back and waits. Append
 * and each such change to the list write the whole file again.
 */
#include "builtins/platform/achievement_cache.h"

#include <cstring>

#include "foundation/io/file_io.h"
#include "foundation/memory_manager.h"
#include "foundation/mutex.h"

namespace {

bool NoService() { return false; }
void IgnoreProgress(int32_t, const char*, float) {}
void IgnoreScore(int32_t, const char*, int32_t) {}

// The list in post order, oldest first; the entry being sent is the head.
std::vector<AchievementCacheEntry> s_entries;
// Set at start-up and by AchievementCache_SetAvailable; while it is false, Step does nothing and
// posts stay in the list.
bool s_available = false;
Mutex* s_mutex = nullptr;
int32_t s_state = ACHIEVEMENT_IDLE;
int32_t s_delay = 0;

// Reads the lowest byte first whatever the machine's byte order, matching PutU32: bytes 1, 2, 0, 0
// give 513.
uint32_t ReadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The size is tested before the push, so a list of 2048 still takes one more and 2049 is the most
// it holds.
bool Add(int32_t kind, std::string name, uint32_t value) {
    if (s_entries.size() > ACHIEVEMENT_CACHE_LIMIT) return false;
    s_entries.push_back({kind, std::move(name), value});
    return true;
}

void DropHead() {
    if (!s_entries.empty()) s_entries.erase(s_entries.begin());
}

}  // namespace

// Do-nothing callbacks stand in by default, so the pointers can be called without null tests; a
// replacement has to fill all three.
AchievementService g_AchievementService = {NoService, IgnoreProgress, IgnoreScore};

// Returning to idle also makes a late answer to an earlier post harmless, since Report ignores
// answers outside the sending state.
void AchievementCache_Clear() {
    s_entries.clear();
    s_state = ACHIEVEMENT_IDLE;
    s_delay = 0;
}

void AchievementCache_Start() {
    // Created once and kept, so a second start reuses the same lock.
    if (s_mutex == nullptr) s_mutex = new Mutex("comsachievementcache");
    AchievementCache_Clear();
    AchievementCache_Load();
    s_available = g_AchievementService.available();
}

// A list that already has entries is left alone, which keeps the file's records from being added
// twice.
void AchievementCache_Load() {
    if (!s_entries.empty()) return;
    if (!FileExistsInSaveArea(ACHIEVEMENT_CACHE_FILE)) return;
    int32_t length = 0;
    uint8_t* data = LoadFileFromSaveArea(ACHIEVEMENT_CACHE_FILE, &length);
    if (data == nullptr) return;
    // A negative length is turned into 0 before the cast, which would otherwise make it a huge
    // size.
    AchievementCache_Parse(data, length > 0 ? size_t(length) : 0);
    MM_FREE(data);
}

// A record for kind 2, name "win" and a value takes 4 + 3 + 1 + 4 = 12 bytes: the value starts at
// 8 and the next record at 12. The subtractions cannot wrap, because each offset has already been
// found to lie within the image.
void AchievementCache_Parse(const uint8_t* data, size_t size) {
    size_t offset = 0;
    while (offset < size) {
        // kind, the name up to its zero byte, then the value: a record that
        // does not fit ends the parse, keeping those before it.
        if (size - offset < 4) return;
        const int32_t kind = static_cast<int32_t>(ReadU32(data + offset));
        const uint8_t* name = data + offset + 4;
        const void* end = memchr(name, 0, size - offset - 4);
        if (end == nullptr) return;
        const size_t len = static_cast<size_t>(static_cast<const uint8_t*>(end) - name);
        const size_t valueAt = offset + 4 + len + 1;
        if (size - valueAt < 4) return;
        Add(kind, std::string(reinterpret_cast<const char*>(name), len), ReadU32(data + valueAt));
        offset = valueAt + 4;
    }
}

// Saves only when the entry was taken, so a full list causes no write; a null name is stored as
// empty text.
void AchievementCache_Append(int32_t kind, const char* name, uint32_t value) {
    if (Add(kind, name != nullptr ? name : "", value)) AchievementCache_Save();
}

std::vector<uint8_t> AchievementCache_Image() {
    std::vector<uint8_t> image;
    for (const AchievementCacheEntry& e : s_entries) {
        PutU32(image, static_cast<uint32_t>(e.kind));
        image.insert(image.end(), e.name.begin(), e.name.end());
        image.push_back(0);
        PutU32(image, e.value);
    }
    return image;
}

void AchievementCache_Save() {
    const std::vector<uint8_t> image = AchievementCache_Image();
    if (image.empty()) {
        // No records: no file, or an existing one emptied.
        if (FileExistsInSaveArea(ACHIEVEMENT_CACHE_FILE)) SaveFileToSaveArea(ACHIEVEMENT_CACHE_FILE, "", 0);
        return;
    }
    // A failed write leaves the list as it is; the next change writes again.
    SaveFileToSaveArea(ACHIEVEMENT_CACHE_FILE, image.data(), static_cast<int32_t>(image.size()));
}

void AchievementCache_Step() {
    if (!s_available || s_entries.empty()) return;
    if (s_mutex != nullptr) s_mutex->Lock();
    switch (s_state) {
    case ACHIEVEMENT_IDLE: {
        const AchievementCacheEntry& e = s_entries.front();
        // Set before the service is called, because Report accepts an answer only in this state
        // and the service may answer from within the call.
        s_state = ACHIEVEMENT_SENDING;
        if (e.kind == ACHIEVEMENT_KIND_PROGRESS || e.kind == ACHIEVEMENT_KIND_INCREMENT) {
            float value;
            // The entry holds the float's bits, so they are copied, not converted: 0x3F800000
            // becomes 1.0.
            memcpy(&value, &e.value, 4);
            g_AchievementService.postProgress(e.kind, e.name.c_str(), value);
        } else if (e.kind == ACHIEVEMENT_KIND_SCORE) {
            g_AchievementService.postScore(1, e.name.c_str(), static_cast<int32_t>(e.value));
        } else {
            // An unknown kind can come from the file; it is removed so that it does not block the
            // entries behind it.
            DropHead();
            AchievementCache_Save();
            s_delay = ACHIEVEMENT_RETRY_FRAMES;
            s_state = ACHIEVEMENT_WAITING;
        }
        break;
    }
    case ACHIEVEMENT_SENT:
        DropHead();
        AchievementCache_Save();
        s_state = ACHIEVEMENT_IDLE;
        break;
    case ACHIEVEMENT_FAILED: {
        // Retried later, behind every other waiting post.
        s_delay = ACHIEVEMENT_RETRY_FRAMES;
        s_state = ACHIEVEMENT_WAITING;
        // Moved out into a local first, since dropping the head destroys the entry it came from.
        AchievementCacheEntry failed = s_entries.front();
        DropHead();
        s_entries.push_back(std::move(failed));
        AchievementCache_Save();
        break;
    }
    case ACHIEVEMENT_WAITING:
        // With a delay of 600 the state turns idle on the 600th waiting step and the next post
        // goes out on the one after. The count stands still while the list is empty or the service
        // unavailable.
        if (s_delay > 0) --s_delay;
        if (s_delay == 0) s_state = ACHIEVEMENT_IDLE;
        break;
    default:
        break;  // sending: the service answers through AchievementCache_Report
    }
    if (s_mutex != nullptr) s_mutex->Unlock();
}

// Only records the answer; the list and the file change in the next Step.
void AchievementCache_Report(bool sent) {
    if (s_state == ACHIEVEMENT_SENDING) s_state = sent ? ACHIEVEMENT_SENT : ACHIEVEMENT_FAILED;
}

bool AchievementCache_Available() { return s_available; }
void AchievementCache_SetAvailable(bool available) { s_available = available; }
const std::vector<AchievementCacheEntry>& AchievementCache_Entries() { return s_entries; }
int32_t AchievementCache_State() { return s_state; }
