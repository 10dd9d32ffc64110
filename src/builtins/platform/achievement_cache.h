// The achievement cache: a persistent queue of achievement and score posts
// waiting for the platform's achievement service, loaded at start-up from
// the save area, advanced once a frame while the service is available, and
// written back after every change and at the game's end. This platform has
// no such service, so the cache only passes from its file into memory and
// back.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t ACHIEVEMENT_KIND_SCORE = 1;
constexpr int32_t ACHIEVEMENT_KIND_PROGRESS = 2;
constexpr int32_t ACHIEVEMENT_KIND_INCREMENT = 3;
// An entry is appended only while the list holds at most this many.
constexpr size_t ACHIEVEMENT_CACHE_LIMIT = 2048;
// Frames a failed or dropped post waits before the next one.
constexpr int32_t ACHIEVEMENT_RETRY_FRAMES = 600;
// "player" (the platform's player identifier) and "achievementcache.dat".
constexpr const char* ACHIEVEMENT_CACHE_FILE = "playerachievementcache.dat";

enum AchievementCacheState : int32_t {
    ACHIEVEMENT_IDLE = 0,
    ACHIEVEMENT_SENDING = 1,
    ACHIEVEMENT_SENT = 2,
    ACHIEVEMENT_FAILED = 3,
    ACHIEVEMENT_WAITING = 4,
};

struct AchievementCacheEntry {
    int32_t kind;
    std::string name;
    uint32_t value;  // the score, or the bits of a single-precision float
};

// What the service does with a post (nothing on this platform). A service
// answers through AchievementCache_Report.
struct AchievementService {
    bool (*available)();
    void (*postProgress)(int32_t kind, const char* name, float value);
    void (*postScore)(int32_t kind, const char* name, int32_t value);
};
extern AchievementService g_AchievementService;

// Empties the list, creates the cache's lock and asks the service whether it
// is available (the registration of the platform group).
void AchievementCache_Start();
// Empties the list and returns to the idle state (nothing is saved).
void AchievementCache_Clear();
// Reads the cache file into an empty list; the file is not written while
// it is read.
void AchievementCache_Load();
// Parses a cache file image into the list: records are kept up to the first
// one that does not fit the rest of the image. Nothing is saved.
void AchievementCache_Parse(const uint8_t* data, size_t size);
// Appends a post (while the list holds at most 2048) and saves.
void AchievementCache_Append(int32_t kind, const char* name, uint32_t value);
// Writes the list to the cache file; an empty list creates no file and cuts
// an existing one to nothing.
void AchievementCache_Save();
// The file image of the list.
std::vector<uint8_t> AchievementCache_Image();
// Once a frame: sends the oldest post while the service is available.
void AchievementCache_Step();
// The service's answer to the post being sent.
void AchievementCache_Report(bool sent);

bool AchievementCache_Available();
// For tests: the service's availability as registration found it.
void AchievementCache_SetAvailable(bool available);
const std::vector<AchievementCacheEntry>& AchievementCache_Entries();
int32_t AchievementCache_State();
