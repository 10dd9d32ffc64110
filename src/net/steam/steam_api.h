// What the runner requires of the Steam API library it loads at run time:
// the entry points it looks up by name, the interfaces it asks the client for
// by version string, and the callback and call-result records it reads. The
// layouts and signatures here are this runner's own; a library that serves
// the runner implements them.
#pragma once
#include <cstdint>

using HSteamUser = int32_t;
using HSteamPipe = int32_t;
using SteamAPICall = uint64_t;  // 0: no call was made
using SteamLeaderboard = uint64_t;
using SteamLeaderboardEntries = uint64_t;
using SteamUGCHandle = uint64_t;
using SteamPublishedFileId = uint64_t;
using SteamUGCUpdateHandle = uint64_t;
using SteamUGCQueryHandle = uint64_t;
using SteamScreenshotHandle = uint32_t;
using SteamAppId = uint32_t;

// Callback ids.
enum SteamCallbackId : int32_t {
    kSteamGameOverlayActivated = 331,
    kSteamUserStatsReceived = 1101,
    kSteamUserStatsStored = 1102,
    kSteamUserAchievementStored = 1103,
    kSteamLeaderboardFindResult = 1104,
    kSteamLeaderboardScoresDownloaded = 1105,
    kSteamLeaderboardScoreUploaded = 1106,
    kSteamRemoteStorageFileShareResult = 1307,
    kSteamRemoteStoragePublishFileResult = 1309,
    kSteamRemoteStorageSubscribeResult = 1313,
    kSteamRemoteStorageUnsubscribeResult = 1315,
    kSteamRemoteStorageDownloadUGCResult = 1317,
    kSteamRemoteStoragePublishedFileSubscribed = 1321,
    kSteamRemoteStoragePublishedFileUnsubscribed = 1322,
    kSteamScreenshotRequested = 2302,
    kSteamUGCQueryCompleted = 3401,
    kSteamUGCRequestUGCDetailsResult = 3402,
    kSteamCreateItemResult = 3403,
    kSteamSubmitItemUpdateResult = 3404,
    kSteamItemInstalled = 3405,
};

// ------------------------------------------------------------- records

struct SteamGameOverlayActivated {
    uint8_t active;
};
struct SteamScreenshotRequested {
    uint8_t unused;
};
struct SteamUserStatsReceived {
    uint64_t gameId;
    int32_t result;
};
struct SteamUserStatsStored {
    uint64_t gameId;
    int32_t result;
};
struct SteamUserAchievementStored {
    uint64_t gameId;
};
struct SteamLeaderboardFindResult {
    SteamLeaderboard board;
    uint8_t found;
};
struct SteamLeaderboardScoresDownloaded {
    SteamLeaderboard board;
    SteamLeaderboardEntries entries;
    int32_t count;
};
struct SteamLeaderboardScoreUploaded {
    uint8_t success;
    SteamLeaderboard board;
    int32_t score;
    uint8_t changed;
};
struct SteamLeaderboardEntry {
    uint64_t steamId;
    int32_t globalRank;
    int32_t score;
    int32_t detailCount;
    SteamUGCHandle content;
};
struct SteamResultRecord {  // file share and publish results
    int32_t result;
};
struct SteamPublishedFileResult {  // subscribe and unsubscribe results
    int32_t result;
    SteamPublishedFileId file;
};
struct SteamPublishedFileNotice {  // subscribed and unsubscribed callbacks
    SteamPublishedFileId file;
    SteamAppId app;
};
struct SteamItemInstalled {
    SteamAppId app;
    SteamPublishedFileId file;
};
struct SteamDownloadUGCResult {
    int32_t result;
    SteamUGCHandle content;
    char fileName[260];
};
struct SteamUGCDetails {
    SteamPublishedFileId file;
    int32_t result;
    int32_t fileType;
    SteamAppId creatorApp;
    SteamAppId consumerApp;
    char title[129];
    char description[8000];
    uint64_t owner;
    uint32_t timeCreated;
    uint32_t timeUpdated;
    uint32_t timeAddedToUserList;
    int32_t visibility;
    bool banned;
    bool acceptedForUse;
    bool tagsTruncated;
    char tags[1025];
    SteamUGCHandle fileHandle;
    SteamUGCHandle previewHandle;
    char fileName[260];
    int32_t fileSize;
    int32_t previewFileSize;
    char url[256];
    uint32_t votesUp;
    uint32_t votesDown;
    float score;
    uint32_t children;
};
struct SteamUGCQueryCompleted {
    SteamUGCQueryHandle query;
    int32_t result;
    uint32_t returned;
    uint32_t totalMatching;
    bool cached;
};
struct SteamUGCDetailsResult {
    SteamUGCDetails details;
    bool cached;
};
struct SteamCreateItemResult {
    int32_t result;
    SteamPublishedFileId file;
    bool legalAgreementRequired;
};
struct SteamSubmitItemUpdateResult {
    int32_t result;
    bool legalAgreementRequired;
};

// What the runner registers: the library calls Run with a callback's record,
// or with a call result's record, its I/O-failure flag and its call handle.
class SteamCallbackObject {
public:
    virtual ~SteamCallbackObject() = default;
    virtual void Run(void* record) = 0;
    virtual void Run(void* record, bool ioFailure, SteamAPICall call) = 0;
    virtual int32_t CallbackId() const = 0;
};

// ------------------------------------------------------------- interfaces

using SteamWarningHook = void (*)(int32_t severity, const char* text);

class SteamClientInterface {
public:
    virtual void* GetInterface(HSteamUser user, HSteamPipe pipe, const char* version) = 0;
    virtual void SetWarningMessageHook(SteamWarningHook hook) = 0;
};

class SteamUserInterface {
public:
    virtual bool BLoggedOn() = 0;
    virtual uint64_t GetSteamID() = 0;
};

class SteamFriendsInterface {
public:
    virtual const char* GetPersonaName() = 0;
    virtual const char* GetFriendPersonaName(uint64_t steamId) = 0;
    // True when the library must fetch the name first.
    virtual bool RequestUserInformation(uint64_t steamId, bool nameOnly) = 0;
    virtual void ActivateGameOverlay(const char* dialog) = 0;
    virtual void ActivateGameOverlayToWebPage(const char* url) = 0;
    virtual void ActivateGameOverlayToUser(const char* dialog, uint64_t steamId) = 0;
    virtual void ActivateGameOverlayToStore(SteamAppId app, int32_t flag) = 0;
};

class SteamUtilsInterface {
public:
    virtual SteamAppId GetAppID() = 0;
    virtual bool IsOverlayEnabled() = 0;
};

class SteamAppsInterface {
public:
    virtual const char* GetCurrentGameLanguage() = 0;
    virtual const char* GetAvailableGameLanguages() = 0;
};

class SteamUserStatsInterface {
public:
    virtual bool RequestCurrentStats() = 0;
    virtual bool GetStat(const char* name, int32_t* value) = 0;
    virtual bool GetStat(const char* name, float* value) = 0;
    virtual bool SetStat(const char* name, int32_t value) = 0;
    virtual bool SetStat(const char* name, float value) = 0;
    virtual bool UpdateAvgRateStat(const char* name, float countThisSession, double sessionLength) = 0;
    virtual bool GetAchievement(const char* name, bool* achieved) = 0;
    virtual bool SetAchievement(const char* name) = 0;
    virtual bool ClearAchievement(const char* name) = 0;
    virtual bool StoreStats() = 0;
    virtual bool ResetAllStats(bool achievementsToo) = 0;
    virtual SteamAPICall FindOrCreateLeaderboard(const char* name, int32_t sortMethod, int32_t displayType) = 0;
    virtual SteamAPICall FindLeaderboard(const char* name) = 0;
    virtual const char* GetLeaderboardName(SteamLeaderboard board) = 0;
    // method 1 keep best, 2 force update.
    virtual SteamAPICall UploadLeaderboardScore(SteamLeaderboard board, int32_t method, int32_t score,
                                                const int32_t* details, int32_t detailCount) = 0;
    // kind 0 global range, 1 around the user, 2 friends.
    virtual SteamAPICall DownloadLeaderboardEntries(SteamLeaderboard board, int32_t kind, int32_t start,
                                                    int32_t end) = 0;
    virtual bool GetDownloadedLeaderboardEntry(SteamLeaderboardEntries entries, int32_t index,
                                               SteamLeaderboardEntry* entry, int32_t* details, int32_t maxDetails) = 0;
};

class SteamRemoteStorageInterface {
public:
    virtual bool FileWrite(const char* name, const void* data, int32_t size) = 0;
    virtual int32_t FileRead(const char* name, void* data, int32_t size) = 0;
    virtual bool FileForget(const char* name) = 0;
    virtual bool FileDelete(const char* name) = 0;
    virtual SteamAPICall FileShare(const char* name) = 0;
    virtual bool SetSyncPlatforms(const char* name, uint32_t platforms) = 0;
    virtual bool FileExists(const char* name) = 0;
    virtual bool FilePersisted(const char* name) = 0;
    virtual int32_t GetFileSize(const char* name) = 0;
    virtual bool GetQuota(uint64_t* total, uint64_t* available) = 0;
    virtual bool IsCloudEnabledForAccount() = 0;
    virtual bool IsCloudEnabledForApp() = 0;
    virtual SteamAPICall PublishWorkshopFile(const char* file, const char* preview, SteamAppId consumerApp,
                                             const char* title, const char* description, int32_t visibility,
                                             const char* const* tags, int32_t tagCount, int32_t fileType) = 0;
    virtual SteamAPICall UGCDownloadToLocation(SteamUGCHandle content, const char* path, uint32_t priority) = 0;
};

class SteamScreenshotsInterface {
public:
    virtual SteamScreenshotHandle AddScreenshotToLibrary(const char* file, const char* thumbnail, int32_t width,
                                                         int32_t height) = 0;
    virtual void HookScreenshots(bool hook) = 0;
};

class SteamUGCInterface {
public:
    virtual SteamUGCQueryHandle CreateQueryUserUGCRequest(uint32_t account, int32_t listType, int32_t matchingType,
                                                          int32_t sortOrder, SteamAppId creatorApp,
                                                          SteamAppId consumerApp, uint32_t page) = 0;
    virtual SteamUGCQueryHandle CreateQueryAllUGCRequest(int32_t queryType, int32_t matchingType,
                                                         SteamAppId creatorApp, SteamAppId consumerApp,
                                                         uint32_t page) = 0;
    virtual SteamAPICall SendQueryUGCRequest(SteamUGCQueryHandle query) = 0;
    virtual bool GetQueryUGCResult(SteamUGCQueryHandle query, uint32_t index, SteamUGCDetails* details) = 0;
    virtual bool ReleaseQueryUGCRequest(SteamUGCQueryHandle query) = 0;
    virtual bool AddRequiredTag(SteamUGCQueryHandle query, const char* tag) = 0;
    virtual bool AddExcludedTag(SteamUGCQueryHandle query, const char* tag) = 0;
    virtual bool SetReturnLongDescription(SteamUGCQueryHandle query, bool on) = 0;
    virtual bool SetReturnTotalOnly(SteamUGCQueryHandle query, bool on) = 0;
    virtual bool SetAllowCachedResponse(SteamUGCQueryHandle query, uint32_t maxAgeSeconds) = 0;
    virtual bool SetCloudFileNameFilter(SteamUGCQueryHandle query, const char* name) = 0;
    virtual bool SetMatchAnyTag(SteamUGCQueryHandle query, bool any) = 0;
    virtual bool SetSearchText(SteamUGCQueryHandle query, const char* text) = 0;
    virtual bool SetRankedByTrendDays(SteamUGCQueryHandle query, uint32_t days) = 0;
    virtual SteamAPICall RequestUGCDetails(SteamPublishedFileId file, uint32_t maxAgeSeconds) = 0;
    virtual SteamAPICall CreateItem(SteamAppId consumerApp, int32_t fileType) = 0;
    virtual SteamUGCUpdateHandle StartItemUpdate(SteamAppId consumerApp, SteamPublishedFileId file) = 0;
    virtual bool SetItemTitle(SteamUGCUpdateHandle update, const char* title) = 0;
    virtual bool SetItemDescription(SteamUGCUpdateHandle update, const char* text) = 0;
    virtual bool SetItemVisibility(SteamUGCUpdateHandle update, int32_t visibility) = 0;
    virtual bool SetItemTags(SteamUGCUpdateHandle update, const char* const* tags, int32_t count) = 0;
    virtual bool SetItemContent(SteamUGCUpdateHandle update, const char* folder) = 0;
    virtual bool SetItemPreview(SteamUGCUpdateHandle update, const char* file) = 0;
    virtual SteamAPICall SubmitItemUpdate(SteamUGCUpdateHandle update, const char* note) = 0;
    virtual int32_t GetItemUpdateProgress(SteamUGCUpdateHandle update, uint64_t* processed, uint64_t* total) = 0;
    virtual SteamAPICall SubscribeItem(SteamPublishedFileId file) = 0;
    virtual SteamAPICall UnsubscribeItem(SteamPublishedFileId file) = 0;
    virtual uint32_t GetNumSubscribedItems() = 0;
    virtual uint32_t GetSubscribedItems(SteamPublishedFileId* files, uint32_t max) = 0;
    virtual uint32_t GetItemState(SteamPublishedFileId file) = 0;
    virtual bool GetItemInstallInfo(SteamPublishedFileId file, uint64_t* sizeOnDisk, char* folder, uint32_t folderSize,
                                    uint32_t* timeStamp) = 0;
    virtual bool GetItemDownloadInfo(SteamPublishedFileId file, uint64_t* downloaded, uint64_t* total) = 0;
};

// The interfaces, by version string, in the order they are asked for.
constexpr int32_t kSteamInterfaceCount = 20;
extern const char* const kSteamInterfaceVersions[kSteamInterfaceCount];
enum SteamInterfaceSlot : int32_t {
    kSteamUser = 0,
    kSteamFriends = 1,
    kSteamUtils = 2,
    kSteamUserStats = 5,
    kSteamApps = 6,
    kSteamRemoteStorage = 8,
    kSteamScreenshots = 9,
    kSteamUGC = 13,
};

// The entry points by name.
extern "C" {
using SteamInitSafeFn = bool (*)();
using SteamShutdownFn = void (*)();
using SteamRunCallbacksFn = void (*)();
using SteamClientFn = SteamClientInterface* (*)();
using SteamGetHSteamUserFn = HSteamUser (*)();
using SteamGetHSteamPipeFn = HSteamPipe (*)();
using SteamRegisterCallbackFn = void (*)(SteamCallbackObject* object, int32_t id);
using SteamUnregisterCallbackFn = void (*)(SteamCallbackObject* object);
using SteamRegisterCallResultFn = void (*)(SteamCallbackObject* object, SteamAPICall call);
using SteamUnregisterCallResultFn = void (*)(SteamCallbackObject* object, SteamAPICall call);
}
