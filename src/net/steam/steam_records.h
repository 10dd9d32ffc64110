// The records the Steam API library hands over (callbacks and call results,
// each with its id) and the structures its methods read and write. On Linux
// and macOS the library packs them to 4 bytes: a 64-bit member may sit at
// any multiple of 4 and no record is padded to a multiple of 8, the same for
// 32-bit and 64-bit programs (only pointers differ in size).
#pragma once
#include <cstdint>

#include "net/steam/steam_types.h"

#pragma pack(push, 4)

// ------------------------------------------------------------- callbacks

struct GameOverlayActivated_t {
    static constexpr int32_t k_iCallback = 331;
    uint8_t m_bActive;  // not 0 while the overlay is shown
};

struct ScreenshotRequested_t {
    static constexpr int32_t k_iCallback = 2302;
};

struct UserStatsReceived_t {
    static constexpr int32_t k_iCallback = 1101;
    uint64_t m_nGameID;
    EResult m_eResult;
    CSteamID m_steamIDUser;
};

struct UserStatsStored_t {
    static constexpr int32_t k_iCallback = 1102;
    uint64_t m_nGameID;
    EResult m_eResult;
};

struct UserAchievementStored_t {
    static constexpr int32_t k_iCallback = 1103;
    uint64_t m_nGameID;
    bool m_bGroupAchievement;
    char m_rgchAchievementName[128];
    uint32_t m_nCurProgress;
    uint32_t m_nMaxProgress;
};

struct RemoteStoragePublishedFileSubscribed_t {
    static constexpr int32_t k_iCallback = 1321;
    SteamPublishedFileId m_nPublishedFileId;
    SteamAppId m_nAppID;
};

struct RemoteStoragePublishedFileUnsubscribed_t {
    static constexpr int32_t k_iCallback = 1322;
    SteamPublishedFileId m_nPublishedFileId;
    SteamAppId m_nAppID;
};

struct ItemInstalled_t {
    static constexpr int32_t k_iCallback = 3405;
    SteamAppId m_unAppID;
    SteamPublishedFileId m_nPublishedFileId;
};

// ------------------------------------------------------------- call results

struct LeaderboardFindResult_t {
    static constexpr int32_t k_iCallback = 1104;
    SteamLeaderboard m_hSteamLeaderboard;
    uint8_t m_bLeaderboardFound;
};

struct LeaderboardScoresDownloaded_t {
    static constexpr int32_t k_iCallback = 1105;
    SteamLeaderboard m_hSteamLeaderboard;
    SteamLeaderboardEntries m_hSteamLeaderboardEntries;
    int32_t m_cEntryCount;
};

struct LeaderboardScoreUploaded_t {
    static constexpr int32_t k_iCallback = 1106;
    uint8_t m_bSuccess;
    SteamLeaderboard m_hSteamLeaderboard;
    int32_t m_nScore;
    uint8_t m_bScoreChanged;
    int32_t m_nGlobalRankNew;
    int32_t m_nGlobalRankPrevious;
};

struct RemoteStorageFileShareResult_t {
    static constexpr int32_t k_iCallback = 1307;
    EResult m_eResult;
    SteamUGCHandle m_hFile;
    char m_rgchFilename[260];
};

struct RemoteStoragePublishFileResult_t {
    static constexpr int32_t k_iCallback = 1309;
    EResult m_eResult;
    SteamPublishedFileId m_nPublishedFileId;
    bool m_bUserNeedsToAcceptWorkshopLegalAgreement;
};

struct RemoteStorageSubscribePublishedFileResult_t {
    static constexpr int32_t k_iCallback = 1313;
    EResult m_eResult;
    SteamPublishedFileId m_nPublishedFileId;
};

struct RemoteStorageUnsubscribePublishedFileResult_t {
    static constexpr int32_t k_iCallback = 1315;
    EResult m_eResult;
    SteamPublishedFileId m_nPublishedFileId;
};

struct RemoteStorageDownloadUGCResult_t {
    static constexpr int32_t k_iCallback = 1317;
    EResult m_eResult;
    SteamUGCHandle m_hFile;
    SteamAppId m_nAppID;
    int32_t m_nSizeInBytes;
    char m_pchFileName[260];  // the text itself, not a pointer
    uint64_t m_ulSteamIDOwner;
};

struct SteamUGCQueryCompleted_t {
    static constexpr int32_t k_iCallback = 3401;
    SteamUGCQueryHandle m_handle;
    EResult m_eResult;
    uint32_t m_unNumResultsReturned;
    uint32_t m_unTotalMatchingResults;
    bool m_bCachedData;
};

// One workshop item as a query or a details request gives it.
struct SteamUGCDetails_t {
    SteamPublishedFileId m_nPublishedFileId;
    EResult m_eResult;
    EWorkshopFileType m_eFileType;
    SteamAppId m_nCreatorAppID;
    SteamAppId m_nConsumerAppID;
    char m_rgchTitle[129];
    char m_rgchDescription[8000];
    uint64_t m_ulSteamIDOwner;
    uint32_t m_rtimeCreated;
    uint32_t m_rtimeUpdated;
    uint32_t m_rtimeAddedToUserList;
    ERemoteStoragePublishedFileVisibility m_eVisibility;
    bool m_bBanned;
    bool m_bAcceptedForUse;
    bool m_bTagsTruncated;
    char m_rgchTags[1025];
    SteamUGCHandle m_hFile;
    SteamUGCHandle m_hPreviewFile;
    char m_pchFileName[260];  // the text itself, not a pointer
    int32_t m_nFileSize;
    int32_t m_nPreviewFileSize;
    char m_rgchURL[256];
    uint32_t m_unVotesUp;
    uint32_t m_unVotesDown;
    float m_flScore;
    uint32_t m_unNumChildren;
};

struct SteamUGCRequestUGCDetailsResult_t {
    static constexpr int32_t k_iCallback = 3402;
    SteamUGCDetails_t m_details;
    bool m_bCachedData;
};

struct CreateItemResult_t {
    static constexpr int32_t k_iCallback = 3403;
    EResult m_eResult;
    SteamPublishedFileId m_nPublishedFileId;
    bool m_bUserNeedsToAcceptWorkshopLegalAgreement;
};

struct SubmitItemUpdateResult_t {
    static constexpr int32_t k_iCallback = 3404;
    EResult m_eResult;
    bool m_bUserNeedsToAcceptWorkshopLegalAgreement;
};

// ------------------------------------------------------------- structures the methods take

// One downloaded leaderboard entry (GetDownloadedLeaderboardEntry).
struct LeaderboardEntry_t {
    CSteamID m_steamIDUser;
    int32_t m_nGlobalRank;
    int32_t m_nScore;
    int32_t m_cDetails;
    SteamUGCHandle m_hUGC;
};

// A list of texts (tags): one pointer to the text pointers and their count.
struct SteamParamStringArray_t {
    const char** m_ppStrings;
    int32_t m_nNumStrings;
};

#pragma pack(pop)
