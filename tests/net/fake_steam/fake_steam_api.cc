// The test double of the Steam API library, serving the runner's
// declarations: a client that hands out interfaces by version string, calls
// that answer with call handles, and callbacks and call results delivered
// only inside SteamAPI_RunCallbacks, as the runner expects of the library.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "fake_steam_control.h"

namespace {

FakeSteamControl g_control;

struct PendingResult {
    SteamAPICall call;
    int32_t id;
    std::string record;
    bool ioFailure;
};

std::vector<std::pair<SteamCallbackObject*, int32_t>> g_callbacks;
std::map<SteamAPICall, SteamCallbackObject*> g_callResults;
std::deque<PendingResult> g_results;
SteamAPICall g_nextCall = 1000;

void Log(const std::string& line) { g_control.calls.push_back(line); }

template <typename Record>
SteamAPICall Later(int32_t id, const Record& record) {
    const SteamAPICall call = g_nextCall++;
    g_results.push_back(PendingResult{call, id, std::string(reinterpret_cast<const char*>(&record), sizeof(record)),
                                      g_control.nextCallIoFailure});
    g_control.nextCallIoFailure = false;
    return call;
}

std::string Name(const char* text) { return text != nullptr ? text : "<null>"; }

class User final : public SteamUserInterface {
public:
    bool BLoggedOn() override { return g_control.loggedOn; }
    uint64_t GetSteamID() override { return g_control.steamId; }
};

class Friends final : public SteamFriendsInterface {
public:
    const char* GetPersonaName() override { return g_control.persona.c_str(); }
    const char* GetFriendPersonaName(uint64_t id) override {
        auto it = g_control.friendNames.find(id);
        return it != g_control.friendNames.end() ? it->second.c_str() : "";
    }
    bool RequestUserInformation(uint64_t id, bool) override { return g_control.namesToFetch.count(id) != 0; }
    void ActivateGameOverlay(const char* dialog) override { Log("ActivateGameOverlay " + Name(dialog)); }
    void ActivateGameOverlayToWebPage(const char* url) override { Log("ActivateGameOverlayToWebPage " + Name(url)); }
    void ActivateGameOverlayToUser(const char* dialog, uint64_t id) override {
        Log("ActivateGameOverlayToUser " + Name(dialog) + " " + std::to_string(id));
    }
    void ActivateGameOverlayToStore(SteamAppId app, int32_t flag) override {
        Log("ActivateGameOverlayToStore " + std::to_string(app) + " " + std::to_string(flag));
    }
};

class Utils final : public SteamUtilsInterface {
public:
    SteamAppId GetAppID() override { return g_control.appId; }
    bool IsOverlayEnabled() override { return g_control.overlayEnabled; }
};

class Apps final : public SteamAppsInterface {
public:
    const char* GetCurrentGameLanguage() override { return g_control.language.c_str(); }
    const char* GetAvailableGameLanguages() override { return g_control.languages.c_str(); }
};

FakeBoard* BoardByHandle(SteamLeaderboard handle) {
    for (auto& [name, board] : g_control.boards)
        if (board.handle == handle) return &board;
    return nullptr;
}

std::string BoardName(SteamLeaderboard handle) {
    for (auto& [name, board] : g_control.boards)
        if (board.handle == handle) return name;
    return "";
}

class UserStats final : public SteamUserStatsInterface {
public:
    bool RequestCurrentStats() override {
        Log("RequestCurrentStats");
        return true;
    }
    bool GetStat(const char* name, int32_t* value) override {
        auto it = g_control.intStats.find(Name(name));
        if (it == g_control.intStats.end()) return false;
        *value = it->second;
        return true;
    }
    bool GetStat(const char* name, float* value) override {
        auto it = g_control.floatStats.find(Name(name));
        if (it == g_control.floatStats.end()) return false;
        *value = it->second;
        return true;
    }
    bool SetStat(const char* name, int32_t value) override {
        g_control.intStats[Name(name)] = value;
        return true;
    }
    bool SetStat(const char* name, float value) override {
        g_control.floatStats[Name(name)] = value;
        return true;
    }
    bool UpdateAvgRateStat(const char* name, float count, double seconds) override {
        g_control.floatStats[Name(name)] = static_cast<float>(count / seconds);
        return true;
    }
    bool GetAchievement(const char* name, bool* achieved) override {
        auto it = g_control.achievements.find(Name(name));
        if (it == g_control.achievements.end()) return false;
        *achieved = it->second;
        return true;
    }
    bool SetAchievement(const char* name) override {
        if (g_control.achievements.count(Name(name)) == 0) return false;
        g_control.achievements[Name(name)] = true;
        return true;
    }
    bool ClearAchievement(const char* name) override {
        if (g_control.achievements.count(Name(name)) == 0) return false;
        g_control.achievements[Name(name)] = false;
        return true;
    }
    bool StoreStats() override {
        ++g_control.storeCalls;
        return g_control.storeAccepted;
    }
    bool ResetAllStats(bool achievementsToo) override {
        Log(std::string("ResetAllStats ") + (achievementsToo ? "1" : "0"));
        return true;
    }
    SteamAPICall FindOrCreateLeaderboard(const char* name, int32_t sort, int32_t display) override {
        Log("FindOrCreateLeaderboard " + Name(name) + " " + std::to_string(sort) + " " + std::to_string(display));
        FakeBoard& board = g_control.boards[Name(name)];
        if (board.handle == 0) board.handle = g_control.nextBoard++;
        return Later(kSteamLeaderboardFindResult, SteamLeaderboardFindResult{board.handle, 1});
    }
    SteamAPICall FindLeaderboard(const char* name) override {
        Log("FindLeaderboard " + Name(name));
        auto it = g_control.boards.find(Name(name));
        if (it == g_control.boards.end()) return Later(kSteamLeaderboardFindResult, SteamLeaderboardFindResult{0, 0});
        if (it->second.handle == 0) it->second.handle = g_control.nextBoard++;
        return Later(kSteamLeaderboardFindResult, SteamLeaderboardFindResult{it->second.handle, 1});
    }
    const char* GetLeaderboardName(SteamLeaderboard board) override {
        static std::string name;
        name = BoardName(board);
        return name.c_str();
    }
    SteamAPICall UploadLeaderboardScore(SteamLeaderboard board, int32_t method, int32_t score, const int32_t* details,
                                        int32_t count) override {
        std::string line = "UploadLeaderboardScore " + BoardName(board) + " " + std::to_string(method) + " " +
                           std::to_string(score) + " [";
        for (int32_t i = 0; i < count; ++i) {
            char word[16];
            std::snprintf(word, sizeof(word), "%s%08x", i > 0 ? " " : "", static_cast<uint32_t>(details[i]));
            line += word;
        }
        Log(line + "]");
        return Later(kSteamLeaderboardScoreUploaded, SteamLeaderboardScoreUploaded{1, board, score, 1});
    }
    SteamAPICall DownloadLeaderboardEntries(SteamLeaderboard board, int32_t kind, int32_t start, int32_t end) override {
        Log("DownloadLeaderboardEntries " + BoardName(board) + " " + std::to_string(kind) + " " +
            std::to_string(start) + " " + std::to_string(end));
        FakeBoard* b = BoardByHandle(board);
        const int32_t count = b != nullptr ? static_cast<int32_t>(b->entries.size()) : 0;
        return Later(kSteamLeaderboardScoresDownloaded, SteamLeaderboardScoresDownloaded{board, board, count});
    }
    bool GetDownloadedLeaderboardEntry(SteamLeaderboardEntries entries, int32_t index, SteamLeaderboardEntry* entry,
                                       int32_t* details, int32_t max) override {
        FakeBoard* b = BoardByHandle(entries);
        if (b == nullptr || index < 0 || index >= static_cast<int32_t>(b->entries.size())) return false;
        const FakeBoard::Entry& e = b->entries[static_cast<size_t>(index)];
        *entry = SteamLeaderboardEntry{e.steamId, e.rank, e.score, static_cast<int32_t>(e.details.size()), 0};
        for (int32_t i = 0; i < max && i < static_cast<int32_t>(e.details.size()); ++i) details[i] = e.details[i];
        return true;
    }
};

class RemoteStorage final : public SteamRemoteStorageInterface {
public:
    bool FileWrite(const char* name, const void* data, int32_t size) override {
        g_control.files[Name(name)] = std::string(static_cast<const char*>(data), static_cast<size_t>(size));
        return true;
    }
    int32_t FileRead(const char* name, void* data, int32_t size) override {
        auto it = g_control.files.find(Name(name));
        if (it == g_control.files.end()) return 0;
        const int32_t n = std::min(size, static_cast<int32_t>(it->second.size()));
        std::memcpy(data, it->second.data(), static_cast<size_t>(n));
        return n;
    }
    bool FileForget(const char* name) override {
        Log("FileForget " + Name(name));
        return true;
    }
    bool FileDelete(const char* name) override { return g_control.files.erase(Name(name)) != 0; }
    SteamAPICall FileShare(const char* name) override {
        Log("FileShare " + Name(name));
        if (g_control.shareGivesNoHandle) return 0;
        auto it = g_control.shareResults.find(Name(name));
        return Later(kSteamRemoteStorageFileShareResult,
                     SteamResultRecord{it != g_control.shareResults.end() ? it->second : 1});
    }
    bool SetSyncPlatforms(const char* name, uint32_t platforms) override {
        char line[128];
        std::snprintf(line, sizeof(line), "SetSyncPlatforms %s %08x", Name(name).c_str(), platforms);
        Log(line);
        return true;
    }
    bool FileExists(const char* name) override { return g_control.files.count(Name(name)) != 0; }
    bool FilePersisted(const char* name) override { return g_control.files.count(Name(name)) != 0; }
    int32_t GetFileSize(const char* name) override {
        auto it = g_control.files.find(Name(name));
        return it != g_control.files.end() ? static_cast<int32_t>(it->second.size()) : 0;
    }
    bool GetQuota(uint64_t* total, uint64_t* available) override {
        *total = g_control.quotaTotal;
        *available = g_control.quotaFree;
        return g_control.quotaOk;
    }
    bool IsCloudEnabledForAccount() override { return true; }
    bool IsCloudEnabledForApp() override { return false; }
    SteamAPICall PublishWorkshopFile(const char* file, const char* preview, SteamAppId app, const char* title,
                                     const char* description, int32_t, const char* const*, int32_t, int32_t) override {
        Log("PublishWorkshopFile " + Name(file) + " " + Name(preview) + " " + std::to_string(app) + " " + Name(title) +
            " " + Name(description));
        return Later(kSteamRemoteStoragePublishFileResult, SteamResultRecord{g_control.publishResult});
    }
    SteamAPICall UGCDownloadToLocation(SteamUGCHandle content, const char* path, uint32_t priority) override {
        Log("UGCDownloadToLocation " + std::to_string(content) + " " + Name(path) + " " + std::to_string(priority));
        SteamDownloadUGCResult r{};
        r.result = 1;
        r.content = content;
        std::snprintf(r.fileName, sizeof(r.fileName), "original_%llu.bin", static_cast<unsigned long long>(content));
        return Later(kSteamRemoteStorageDownloadUGCResult, r);
    }
};

class Screenshots final : public SteamScreenshotsInterface {
public:
    SteamScreenshotHandle AddScreenshotToLibrary(const char* file, const char*, int32_t w, int32_t h) override {
        Log("AddScreenshotToLibrary " + Name(file) + " " + std::to_string(w) + " " + std::to_string(h));
        return g_control.nextScreenshot++;
    }
    void HookScreenshots(bool hook) override { g_control.screenshotsHooked = hook; }
};

class UGC final : public SteamUGCInterface {
public:
    SteamUGCQueryHandle CreateQueryUserUGCRequest(uint32_t account, int32_t list, int32_t matching, int32_t sort,
                                                  SteamAppId creator, SteamAppId consumer, uint32_t page) override {
        Log("CreateQueryUserUGCRequest " + std::to_string(account) + " " + std::to_string(list) + " " +
            std::to_string(matching) + " " + std::to_string(sort) + " " + std::to_string(creator) + " " +
            std::to_string(consumer) + " " + std::to_string(page));
        return g_control.nextQuery++;
    }
    SteamUGCQueryHandle CreateQueryAllUGCRequest(int32_t type, int32_t matching, SteamAppId creator,
                                                 SteamAppId consumer, uint32_t page) override {
        Log("CreateQueryAllUGCRequest " + std::to_string(type) + " " + std::to_string(matching) + " " +
            std::to_string(creator) + " " + std::to_string(consumer) + " " + std::to_string(page));
        return g_control.nextQuery++;
    }
    SteamAPICall SendQueryUGCRequest(SteamUGCQueryHandle query) override {
        const uint32_t n = static_cast<uint32_t>(g_control.queryResults.size());
        return Later(kSteamUGCQueryCompleted, SteamUGCQueryCompleted{query, 1, n, n + 10, false});
    }
    bool GetQueryUGCResult(SteamUGCQueryHandle, uint32_t index, SteamUGCDetails* details) override {
        if (index >= g_control.queryResults.size() || g_control.queryResults[index].result != 1) return false;
        *details = g_control.queryResults[index];
        return true;
    }
    bool ReleaseQueryUGCRequest(SteamUGCQueryHandle query) override {
        g_control.releasedQueries.insert(query);
        return true;
    }
    bool AddRequiredTag(SteamUGCQueryHandle, const char* tag) override { return Logged("AddRequiredTag", tag); }
    bool AddExcludedTag(SteamUGCQueryHandle, const char* tag) override { return Logged("AddExcludedTag", tag); }
    bool SetReturnLongDescription(SteamUGCQueryHandle, bool) override { return true; }
    bool SetReturnTotalOnly(SteamUGCQueryHandle, bool) override { return true; }
    bool SetAllowCachedResponse(SteamUGCQueryHandle, uint32_t) override { return true; }
    bool SetCloudFileNameFilter(SteamUGCQueryHandle, const char* name) override {
        return Logged("SetCloudFileNameFilter", name);
    }
    bool SetMatchAnyTag(SteamUGCQueryHandle, bool) override { return true; }
    bool SetSearchText(SteamUGCQueryHandle, const char* text) override { return Logged("SetSearchText", text); }
    bool SetRankedByTrendDays(SteamUGCQueryHandle, uint32_t) override { return true; }
    SteamAPICall RequestUGCDetails(SteamPublishedFileId file, uint32_t) override {
        SteamUGCDetailsResult r{};
        auto it = g_control.items.find(file);
        if (it != g_control.items.end()) {
            r.details = it->second.details;
        } else {
            r.details.result = 9;
        }
        r.details.file = file;
        return Later(kSteamUGCRequestUGCDetailsResult, r);
    }
    SteamAPICall CreateItem(SteamAppId app, int32_t type) override {
        Log("CreateItem " + std::to_string(app) + " " + std::to_string(type));
        return Later(kSteamCreateItemResult, SteamCreateItemResult{1, 4242, true});
    }
    SteamUGCUpdateHandle StartItemUpdate(SteamAppId app, SteamPublishedFileId file) override {
        Log("StartItemUpdate " + std::to_string(app) + " " + std::to_string(file));
        return 0x1000000000ull + file;
    }
    bool SetItemTitle(SteamUGCUpdateHandle, const char* t) override { return Logged("SetItemTitle", t); }
    bool SetItemDescription(SteamUGCUpdateHandle, const char* t) override { return Logged("SetItemDescription", t); }
    bool SetItemVisibility(SteamUGCUpdateHandle, int32_t v) override {
        Log("SetItemVisibility " + std::to_string(v));
        return true;
    }
    bool SetItemTags(SteamUGCUpdateHandle, const char* const* tags, int32_t count) override {
        std::string line = "SetItemTags";
        for (int32_t i = 0; i < count; ++i) line += " " + Name(tags[i]);
        Log(line);
        return true;
    }
    bool SetItemContent(SteamUGCUpdateHandle, const char* folder) override { return Logged("SetItemContent", folder); }
    bool SetItemPreview(SteamUGCUpdateHandle, const char* file) override { return Logged("SetItemPreview", file); }
    SteamAPICall SubmitItemUpdate(SteamUGCUpdateHandle, const char* note) override {
        Log("SubmitItemUpdate " + Name(note));
        return Later(kSteamSubmitItemUpdateResult, SteamSubmitItemUpdateResult{1, false});
    }
    int32_t GetItemUpdateProgress(SteamUGCUpdateHandle, uint64_t* processed, uint64_t* total) override {
        *processed = 25;
        *total = 100;
        return g_control.updateStatus;
    }
    SteamAPICall SubscribeItem(SteamPublishedFileId file) override {
        return Later(kSteamRemoteStorageSubscribeResult, SteamPublishedFileResult{1, file});
    }
    SteamAPICall UnsubscribeItem(SteamPublishedFileId file) override {
        return Later(kSteamRemoteStorageUnsubscribeResult, SteamPublishedFileResult{1, file});
    }
    uint32_t GetNumSubscribedItems() override { return static_cast<uint32_t>(g_control.subscribed.size()); }
    uint32_t GetSubscribedItems(SteamPublishedFileId* files, uint32_t max) override {
        uint32_t n = 0;
        for (; n < max && n < g_control.subscribed.size(); ++n) files[n] = g_control.subscribed[n];
        return n;
    }
    uint32_t GetItemState(SteamPublishedFileId file) override {
        auto it = g_control.items.find(file);
        return it != g_control.items.end() ? it->second.state : 0;
    }
    bool GetItemInstallInfo(SteamPublishedFileId file, uint64_t* size, char* folder, uint32_t folderSize,
                            uint32_t* time) override {
        auto it = g_control.items.find(file);
        if (it == g_control.items.end() || it->second.folder.empty()) return false;
        *size = it->second.size;
        std::snprintf(folder, folderSize, "%s", it->second.folder.c_str());
        *time = 1;
        return true;
    }
    bool GetItemDownloadInfo(SteamPublishedFileId file, uint64_t* downloaded, uint64_t* total) override {
        auto it = g_control.items.find(file);
        if (it == g_control.items.end()) return false;
        *downloaded = it->second.downloaded;
        *total = it->second.total;
        return true;
    }

private:
    static bool Logged(const char* what, const char* text) {
        Log(std::string(what) + " " + Name(text));
        return true;
    }
};

User g_user;
Friends g_friends;
Utils g_utils;
Apps g_apps;
UserStats g_userStats;
RemoteStorage g_remoteStorage;
Screenshots g_screenshots;
UGC g_ugc;
int g_otherInterface;  // stands for the interfaces the runner asks for and does not use

class Client final : public SteamClientInterface {
public:
    void* GetInterface(HSteamUser, HSteamPipe, const char* version) override {
        const std::string v = Name(version);
        g_control.interfacesAsked.push_back(v);
        if (g_control.missingInterfaces.count(v) != 0) return nullptr;
        if (v == "SteamUser018") return static_cast<SteamUserInterface*>(&g_user);
        if (v == "SteamFriends015") return static_cast<SteamFriendsInterface*>(&g_friends);
        if (v == "SteamUtils007") return static_cast<SteamUtilsInterface*>(&g_utils);
        if (v == "STEAMUSERSTATS_INTERFACE_VERSION011") return static_cast<SteamUserStatsInterface*>(&g_userStats);
        if (v == "STEAMAPPS_INTERFACE_VERSION007") return static_cast<SteamAppsInterface*>(&g_apps);
        if (v == "STEAMREMOTESTORAGE_INTERFACE_VERSION013")
            return static_cast<SteamRemoteStorageInterface*>(&g_remoteStorage);
        if (v == "STEAMSCREENSHOTS_INTERFACE_VERSION002") return static_cast<SteamScreenshotsInterface*>(&g_screenshots);
        if (v == "STEAMUGC_INTERFACE_VERSION007") return static_cast<SteamUGCInterface*>(&g_ugc);
        return &g_otherInterface;
    }
    void SetWarningMessageHook(SteamWarningHook hook) override {
        g_control.warningHookSet = hook != nullptr;
        if (hook != nullptr) hook(0, "fake library warning\n");
    }
};
Client g_client;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) FakeSteamControl* FakeSteam_Control() { return &g_control; }

// Back to a fresh library: nothing registered, nothing pending.
__attribute__((visibility("default"))) void FakeSteam_Reset() {
    g_control = FakeSteamControl{};
    g_callbacks.clear();
    g_callResults.clear();
    g_results.clear();
}

__attribute__((visibility("default"))) bool SteamAPI_InitSafe() {
    ++g_control.initCalls;
    return g_control.initOk;
}

__attribute__((visibility("default"))) void SteamAPI_Shutdown() { ++g_control.shutdownCalls; }

__attribute__((visibility("default"))) SteamClientInterface* SteamClient() { return &g_client; }

__attribute__((visibility("default"))) HSteamUser SteamAPI_GetHSteamUser() { return 1; }

__attribute__((visibility("default"))) HSteamPipe SteamAPI_GetHSteamPipe() { return 2; }

__attribute__((visibility("default"))) void SteamAPI_RegisterCallback(SteamCallbackObject* object, int32_t id) {
    g_callbacks.emplace_back(object, id);
}

__attribute__((visibility("default"))) void SteamAPI_UnregisterCallback(SteamCallbackObject* object) {
    g_callbacks.erase(std::remove_if(g_callbacks.begin(), g_callbacks.end(),
                                     [&](const auto& c) { return c.first == object; }),
                      g_callbacks.end());
}

__attribute__((visibility("default"))) void SteamAPI_RegisterCallResult(SteamCallbackObject* object,
                                                                        SteamAPICall call) {
    g_callResults[call] = object;
}

__attribute__((visibility("default"))) void SteamAPI_UnregisterCallResult(SteamCallbackObject* object,
                                                                          SteamAPICall call) {
    auto it = g_callResults.find(call);
    if (it != g_callResults.end() && it->second == object) g_callResults.erase(it);
}

__attribute__((visibility("default"))) void SteamAPI_RunCallbacks() {
    ++g_control.runCallbacksCalls;
    std::vector<std::pair<int32_t, std::string>> callbacks;
    callbacks.swap(g_control.pendingCallbacks);
    for (auto& [id, record] : callbacks) {
        // A handler may unregister others: deliver to a snapshot still registered.
        const auto snapshot = g_callbacks;
        for (const auto& [object, cid] : snapshot) {
            const bool still = std::find(g_callbacks.begin(), g_callbacks.end(), std::make_pair(object, cid)) !=
                               g_callbacks.end();
            if (still && cid == id) object->Run(record.data());
        }
    }
    std::deque<PendingResult> results;
    results.swap(g_results);
    for (PendingResult& r : results) {
        auto it = g_callResults.find(r.call);
        if (it == g_callResults.end()) continue;
        SteamCallbackObject* object = it->second;
        // Delivered once: the registration goes before the handler runs.
        g_callResults.erase(it);
        object->Run(r.record.data(), r.ioFailure, r.call);
    }
}

}  // extern "C"
