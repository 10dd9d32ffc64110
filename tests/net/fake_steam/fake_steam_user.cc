// The stand-in's user, friends, utils, apps and user-stats interfaces.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fake_steam_internal.h"

namespace standin {

namespace {

// Set when a call opens the overlay and cleared by OverlayAfterRun, so the closing notification
// comes one run after the opening one. Several openings before the same run share a single close.
bool g_overlayOpened = false;
// The rows picked by each download, keyed by the handle sent in its result. They are copies, so a
// score uploaded later does not alter a download already made. They stay until ResetServices.
std::map<uint64_t, std::vector<FakeBoard::Entry>> g_downloads;
// Keeps counting across ResetServices, so a handle from before a reset finds nothing afterwards
// instead of matching a newer download.
uint64_t g_nextEntries = 9000;

void OpenOverlay() {
    // With overlayOpens off, the callers have still logged the request, but neither an opening nor
    // a closing notification follows.
    if (!g_control.overlayOpens) return;
    // Byte 0 is 1 for opened; OverlayAfterRun sends the same notification without writing that
    // byte.
    Notify(kOverlayActivated, Record(1).Put<uint8_t>(0, 1));
    g_overlayOpened = true;
}

// Null when no board carries the handle. Callers test for that and still answer the game, with an
// empty or unsuccessful result.
FakeBoard* BoardByHandle(uint64_t handle) {
    for (auto& [name, board] : g_control.boards)
        if (board.handle == handle) return &board;
    return nullptr;
}

std::string BoardName(uint64_t handle) {
    for (auto& [name, board] : g_control.boards)
        if (board.handle == handle) return name;
    return "";
}

// The handle sits at byte 0 and the found flag at byte 8. A failed search is reported with handle
// 0 and flag 0.
Record FindResult(uint64_t board, bool found) {
    return Record(12).Put<uint64_t>(0, board).Put<uint8_t>(8, found ? 1 : 0);
}

// Ranks follow the scores: highest first, or lowest first on an ascending board.
void Rerank(FakeBoard& board) {
    // The sort is stable, so equal scores keep the order they had, and a new entry, appended at
    // the end, lands behind older ones with its score. Scores 50, 80, 80 on a descending board
    // become 80, 80, 50.
    std::stable_sort(board.entries.begin(), board.entries.end(), [&](const auto& a, const auto& b) {
        return board.ascending ? a.score < b.score : a.score > b.score;
    });
    // Ties still get separate ranks, 1, 2, 3 in the example above. Counting from 1 leaves 0 free
    // for RankOf to mean that the user has no entry.
    for (size_t i = 0; i < board.entries.size(); ++i) board.entries[i].rank = static_cast<int32_t>(i + 1);
}

// Reads the stored rank and does not work it out, so entries must have been through Rerank, or
// been given ranks, before this is asked.
int32_t RankOf(const FakeBoard& board, uint64_t user) {
    for (const auto& e : board.entries)
        if (e.steamId == user) return e.rank;
    return 0;
}

// ------------------------------------------------------------- user, friends, utils, apps

bool BLoggedOn(void*) { return g_control.loggedOn; }
SteamId GetSteamID(void*) { return SteamId{g_control.steamId}; }

const char* GetPersonaName(void*) { return g_control.persona.c_str(); }
// The player's own id gives the persona without a look in friendNames. An unknown user gives an
// empty string, not null. The pointer leads into g_control's strings, so it holds only while they
// stay unchanged.
const char* GetFriendPersonaName(void*, SteamId user) {
    if (user.value == g_control.steamId) return g_control.persona.c_str();
    auto it = g_control.friendNames.find(user.value);
    return it != g_control.friendNames.end() ? it->second.c_str() : "";
}
void ActivateGameOverlay(void*, const char* dialog) {
    Log("ActivateGameOverlay " + Name(dialog));
    OpenOverlay();
}
void ActivateGameOverlayToUser(void*, const char* dialog, SteamId user) {
    Log("ActivateGameOverlayToUser " + Name(dialog) + " " + std::to_string(user.value));
    OpenOverlay();
}
void ActivateGameOverlayToWebPage(void*, const char* url) {
    Log("ActivateGameOverlayToWebPage " + Name(url));
    OpenOverlay();
}
void ActivateGameOverlayToStore(void*, uint32_t app, int32_t flag) {
    Log("ActivateGameOverlayToStore " + std::to_string(app) + " " + std::to_string(flag));
    OpenOverlay();
}
// True means the name has yet to be fetched, which holds just for ids in namesToFetch. No
// notification is queued here.
bool RequestUserInformation(void*, SteamId user, bool nameOnly) {
    Log("RequestUserInformation " + std::to_string(user.value) + " " + (nameOnly ? "1" : "0"));
    return g_control.namesToFetch.count(user.value) != 0;
}

uint32_t GetAppID(void*) { return g_control.appId; }
bool IsOverlayEnabled(void*) { return g_control.overlayEnabled; }

const char* GetCurrentGameLanguage(void*) { return g_control.language.c_str(); }
const char* GetAvailableGameLanguages(void*) { return g_control.languages.c_str(); }

// ------------------------------------------------------------- user stats

bool RequestCurrentStats(void*) {
    Log("RequestCurrentStats");
    // The request is accepted either way; with statsArrive off, the game gets true but no stats
    // notification, as when an answer does not come.
    if (g_control.statsArrive) {
        // App id at byte 0, result 1 at byte 8, user id at byte 12. The fields are packed without
        // padding, which gives 20 bytes.
        Notify(kStatsReceived,
               Record(20).Put<uint64_t>(0, g_control.appId).Put<int32_t>(8, 1).Put<uint64_t>(12, g_control.steamId));
    }
    return true;
}
bool GetStatInt32(void*, const char* name, int32_t* value) {
    auto it = g_control.intStats.find(Name(name));
    // An unknown name returns false and leaves the caller's value untouched. Integer and float
    // stats live in separate maps, so a stat set as one type is not found as the other.
    if (it == g_control.intStats.end()) return false;
    *value = it->second;
    return true;
}
bool GetStatFloat(void*, const char* name, float* value) {
    auto it = g_control.floatStats.find(Name(name));
    if (it == g_control.floatStats.end()) return false;
    *value = it->second;
    return true;
}
bool SetStatInt32(void*, const char* name, int32_t value) {
    // Creates the stat when it is missing, so setting a stat succeeds for a new name, unlike
    // setting an achievement.
    g_control.intStats[Name(name)] = value;
    return true;
}
bool SetStatFloat(void*, const char* name, float value) {
    g_control.floatStats[Name(name)] = value;
    return true;
}
bool UpdateAvgRateStat(void*, const char* name, float count, double seconds) {
    // Stores the rate of this call alone and replaces the old value: a count of 30 over 60 seconds
    // leaves 0.5, whatever was there before.
    g_control.floatStats[Name(name)] = static_cast<float>(count / seconds);
    return true;
}
bool GetAchievement(void*, const char* name, bool* achieved) {
    auto it = g_control.achievements.find(Name(name));
    if (it == g_control.achievements.end()) return false;
    *achieved = it->second;
    return true;
}
// Shared by SetAchievement and ClearAchievement. Names not already in the achievements map are
// refused, so a test has to list them first.
bool MarkAchievement(const char* name, bool achieved) {
    auto it = g_control.achievements.find(Name(name));
    if (it == g_control.achievements.end()) return false;
    // Compared before the new state is written, so repeating a state queues nothing. A name set
    // and then cleared again stays in the set and is still announced by StoreStats.
    if (it->second != achieved) g_control.changedAchievements.insert(it->first);
    it->second = achieved;
    return true;
}
bool SetAchievement(void*, const char* name) { return MarkAchievement(name, true); }
bool ClearAchievement(void*, const char* name) { return MarkAchievement(name, false); }
bool StoreStats(void*) {
    // Counted before the refusal below, so storeCalls includes rejected attempts.
    ++g_control.storeCalls;
    // A refused store keeps changedAchievements, and the next accepted one announces them.
    if (!g_control.storeAccepted) return false;
    // The notification for the stats goes first, followed by one for each changed achievement.
    Notify(kStatsStored, Record(12).Put<uint64_t>(0, g_control.appId).Put<int32_t>(8, 1));
    for (const std::string& name : g_control.changedAchievements) {
        Notify(kAchievementStored, Record(148).Put<uint64_t>(0, g_control.appId).Text(9, 128, name));
    }
    // Emptied so that the next store announces only what changes from here on.
    g_control.changedAchievements.clear();
    return true;
}
// The call is only logged; the stats and achievements in g_control keep their values.
bool ResetAllStats(void*, bool achievementsToo) {
    Log(std::string("ResetAllStats ") + (achievementsToo ? "1" : "0"));
    return true;
}
uint64_t FindOrCreateLeaderboard(void*, const char* name, int32_t sort, int32_t display) {
    Log("FindOrCreateLeaderboard " + Name(name) + " " + std::to_string(sort) + " " + std::to_string(display));
    // Indexing the map adds an empty board on first use, so this call does not report a missing
    // board.
    FakeBoard& board = g_control.boards[Name(name)];
    // A handle of 0 means the board has not been numbered yet. The sort order is taken only at
    // that moment, so a later call with another order leaves the board as it was.
    if (board.handle == 0) {
        board.handle = g_control.nextBoard++;
        board.ascending = sort == 1;
    }
    return Later(kLeaderboardFound, FindResult(board.handle, true));
}
uint64_t FindLeaderboard(void*, const char* name) {
    Log("FindLeaderboard " + Name(name));
    auto it = g_control.boards.find(Name(name));
    // A miss is also answered through Later, so the game learns of it from the call result and not
    // from the return value.
    if (it == g_control.boards.end()) return Later(kLeaderboardFound, FindResult(0, false));
    // A board listed in g_control without a handle is numbered on its first find. Its ascending
    // flag is kept, whereas FindOrCreateLeaderboard would set it from the sort argument.
    if (it->second.handle == 0) it->second.handle = g_control.nextBoard++;
    return Later(kLeaderboardFound, FindResult(it->second.handle, true));
}
const char* GetLeaderboardName(void*, uint64_t board) {
    // Static so that the returned pointer outlives the call. The next call overwrites the text, so
    // a caller that needs two names must copy the first.
    static std::string name;
    name = BoardName(board);
    return name.c_str();
}
uint64_t DownloadLeaderboardEntries(void*, uint64_t board, int32_t request, int32_t start, int32_t end) {
    Log("DownloadLeaderboardEntries " + BoardName(board) + " " + std::to_string(request) + " " +
        std::to_string(start) + " " + std::to_string(end));
    std::vector<FakeBoard::Entry> picked;
    if (FakeBoard* b = BoardByHandle(board)) {
        const int32_t mine = RankOf(*b, g_control.steamId);
        for (const auto& e : b->entries) {
            // Request 0 takes absolute ranks from start to end, both included. Request 1 takes a
            // window around the player: at rank 5, start -2 and end 2 pick ranks 3 to 7, and a
            // player without an entry gets nothing. Other values pick the player and the users in
            // friendNames, ignoring the range.
            const bool take = request == 0   ? e.rank >= start && e.rank <= end
                              : request == 1 ? mine > 0 && e.rank >= mine + start && e.rank <= mine + end
                                             : e.steamId == g_control.steamId || g_control.friendNames.count(e.steamId);
            if (take) picked.push_back(e);
        }
    }
    // An unknown board also gets a handle; its download simply has a count of 0.
    const uint64_t entries = g_nextEntries++;
    // Counted before the move below, which hands the rows over to g_downloads.
    const auto count = static_cast<int32_t>(picked.size());
    g_downloads[entries] = std::move(picked);
    return Later(kScoresDownloaded, Record(20).Put<uint64_t>(0, board).Put<uint64_t>(8, entries).Put<int32_t>(16, count));
}
bool GetDownloadedLeaderboardEntry(void*, uint64_t entries, int32_t index, void* entry, int32_t* details,
                                   int32_t maxDetails) {
    auto it = g_downloads.find(entries);
    if (it == g_downloads.end() || index < 0 || index >= static_cast<int32_t>(it->second.size())) return false;
    const FakeBoard::Entry& e = it->second[static_cast<size_t>(index)];
    PutAt<uint64_t>(entry, 0, e.steamId);
    PutAt<int32_t>(entry, 8, e.rank);
    PutAt<int32_t>(entry, 12, e.score);
    // The full number of details is reported even when maxDetails lets fewer be copied.
    PutAt<int32_t>(entry, 16, static_cast<int32_t>(e.details.size()));
    PutAt<uint64_t>(entry, 20, 0);
    // Copies the smaller of maxDetails and the stored count, and nothing for a null pointer: 5
    // stored details with room for 3 fill 3.
    for (int32_t i = 0; details != nullptr && i < maxDetails && i < static_cast<int32_t>(e.details.size()); ++i)
        details[i] = e.details[static_cast<size_t>(i)];
    return true;
}
uint64_t UploadLeaderboardScore(void*, uint64_t board, int32_t method, int32_t score, const int32_t* details,
                                int32_t count) {
    std::string line = "UploadLeaderboardScore " + BoardName(board) + " " + std::to_string(method) + " " +
                       std::to_string(score) + " [";
    for (int32_t i = 0; i < count; ++i) {
        char word[16];
        // Each detail is logged as eight hex digits, so -1 reads ffffffff. Space, digits and
        // terminator need 10 of the 16 bytes.
        std::snprintf(word, sizeof(word), "%s%08x", i > 0 ? " " : "", static_cast<uint32_t>(details[i]));
        line += word;
    }
    Log(line + "]");
    FakeBoard* b = BoardByHandle(board);
    // For an unknown board the handle and score are echoed, but the success byte at 0 is not
    // written.
    if (b == nullptr) return Later(kScoreUploaded, Record(28).Put<uint64_t>(4, board).Put<int32_t>(12, score));
    // Must be read before Rerank overwrites the ranks; it is 0 when the player had no entry.
    const int32_t before = RankOf(*b, g_control.steamId);
    auto mine = std::find_if(b->entries.begin(), b->entries.end(),
                             [](const auto& e) { return e.steamId == g_control.steamId; });
    // A first score counts as better. An equal score does not, so the old details stay with it.
    const bool better = mine == b->entries.end() || (b->ascending ? score < mine->score : score > mine->score);
    // Method 2 replaces the entry even with a worse score; other methods keep the best one. With
    // 80 stored on a descending board, 60 is written only by method 2.
    const bool changed = method == 2 || better;
    if (changed) {
        std::vector<int32_t> words(details, details + (details != nullptr ? count : 0));
        if (mine == b->entries.end()) {
            // Rank 0 is a placeholder until Rerank below. Appending may move the entries, so mine
            // must not be used after this.
            b->entries.push_back({g_control.steamId, 0, score, words});
        } else {
            mine->score = score;
            mine->details = words;
        }
        Rerank(*b);
    }
    return Later(kScoreUploaded, Record(28)
                                     .Put<uint8_t>(0, 1)
                                     .Put<uint64_t>(4, board)
                                     .Put<int32_t>(12, score)
                                     .Put<uint8_t>(16, changed ? 1 : 0)
                                     .Put<int32_t>(20, RankOf(*b, g_control.steamId))
                                     .Put<int32_t>(24, before));
}

}  // namespace

// Has to be called once per run, after it, for an opened overlay to be seen closing.
void OverlayAfterRun() {
    // Opened during the last step: the user closes it before the next one.
    if (g_overlayOpened) Notify(kOverlayActivated, Record(1));
    g_overlayOpened = false;
}

void ResetServices() {
    // Drops a pending close so that it cannot turn up after the reset. The settings in g_control
    // are not touched here.
    g_overlayOpened = false;
    g_downloads.clear();
    ResetWorkshop();
}

Interface& UserInterface() {
    static Interface user("SteamUser018", typeid(ISteamUser), 25);
    static bool filled = false;
    // The object is built on the first call and shared afterwards; the flag keeps the Set calls to
    // that first time. The other four accessors below work the same way.
    if (!filled) {
        filled = true;
        user.Set(1, "BLoggedOn", &BLoggedOn);
        user.Set(2, "GetSteamID", &GetSteamID);
    }
    return user;
}

Interface& FriendsInterface() {
    static Interface friends("SteamFriends015", typeid(ISteamFriends), 70);
    static bool filled = false;
    if (!filled) {
        filled = true;
        friends.Set(0, "GetPersonaName", &GetPersonaName);
        friends.Set(7, "GetFriendPersonaName", &GetFriendPersonaName);
        friends.Set(28, "ActivateGameOverlay", &ActivateGameOverlay);
        friends.Set(29, "ActivateGameOverlayToUser", &ActivateGameOverlayToUser);
        friends.Set(30, "ActivateGameOverlayToWebPage", &ActivateGameOverlayToWebPage);
        friends.Set(31, "ActivateGameOverlayToStore", &ActivateGameOverlayToStore);
        friends.Set(37, "RequestUserInformation", &RequestUserInformation);
    }
    return friends;
}

Interface& UtilsInterface() {
    static Interface utils("SteamUtils007", typeid(ISteamUtils), 26);
    static bool filled = false;
    if (!filled) {
        filled = true;
        utils.Set(9, "GetAppID", &GetAppID);
        utils.Set(17, "IsOverlayEnabled", &IsOverlayEnabled);
    }
    return utils;
}

Interface& AppsInterface() {
    static Interface apps("STEAMAPPS_INTERFACE_VERSION007", typeid(ISteamApps), 24);
    static bool filled = false;
    if (!filled) {
        filled = true;
        apps.Set(4, "GetCurrentGameLanguage", &GetCurrentGameLanguage);
        apps.Set(5, "GetAvailableGameLanguages", &GetAvailableGameLanguages);
    }
    return apps;
}

Interface& UserStatsInterface() {
    static Interface stats("STEAMUSERSTATS_INTERFACE_VERSION011", typeid(ISteamUserStats), 43);
    static bool filled = false;
    if (!filled) {
        filled = true;
        stats.Set(0, "RequestCurrentStats", &RequestCurrentStats);
        // GetStat and SetStat are overloaded on the value's type, so each overload has its own
        // number and function, and the type in the label tells them apart.
        stats.Set(1, "GetStat(int32)", &GetStatInt32);
        stats.Set(2, "GetStat(float)", &GetStatFloat);
        stats.Set(3, "SetStat(int32)", &SetStatInt32);
        stats.Set(4, "SetStat(float)", &SetStatFloat);
        stats.Set(5, "UpdateAvgRateStat", &UpdateAvgRateStat);
        stats.Set(6, "GetAchievement", &GetAchievement);
        stats.Set(7, "SetAchievement", &SetAchievement);
        stats.Set(8, "ClearAchievement", &ClearAchievement);
        // The numbers are given explicitly and have gaps, as here after 8. A method added in
        // between must not shift the others.
        stats.Set(10, "StoreStats", &StoreStats);
        stats.Set(21, "ResetAllStats", &ResetAllStats);
        stats.Set(22, "FindOrCreateLeaderboard", &FindOrCreateLeaderboard);
        stats.Set(23, "FindLeaderboard", &FindLeaderboard);
        stats.Set(24, "GetLeaderboardName", &GetLeaderboardName);
        stats.Set(28, "DownloadLeaderboardEntries", &DownloadLeaderboardEntries);
        stats.Set(30, "GetDownloadedLeaderboardEntry", &GetDownloadedLeaderboardEntry);
        stats.Set(31, "UploadLeaderboardScore", &UploadLeaderboardScore);
    }
    return stats;
}

}  // namespace standin
