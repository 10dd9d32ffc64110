// The plain types the Steam API library passes: handles, the 64-bit Steam id
// class and the enumerations, each as wide as the library has it (an
// enumeration is a 32-bit integer).
#pragma once
#include <cstdint>

using HSteamUser = int32_t;
using HSteamPipe = int32_t;
using SteamAPICall = uint64_t;  // 0: no call was made
using SteamLeaderboard = uint64_t;
using SteamLeaderboardEntries = uint64_t;
using SteamUGCHandle = uint64_t;  // all bits set: none
using SteamPublishedFileId = uint64_t;
using SteamUGCUpdateHandle = uint64_t;  // all bits set: none
using SteamUGCQueryHandle = uint64_t;   // all bits set: none
using SteamScreenshotHandle = uint32_t;  // 0: none
using SteamAppId = uint32_t;
using SteamAccountId = uint32_t;

// A Steam id: one 64-bit value whose low 32 bits are the account id. The
// library declares it byte-aligned and passes and returns it by value, as a
// class (on 32-bit Linux a returned one goes through a hidden result
// pointer, unlike a plain 64-bit integer), so it stays a class here.
#pragma pack(push, 1)
class CSteamID {
public:
    constexpr CSteamID() = default;
    constexpr explicit CSteamID(uint64_t id) : m_steamid(id) {}
    constexpr uint64_t ConvertToUint64() const { return m_steamid; }
    constexpr SteamAccountId GetAccountID() const { return static_cast<SteamAccountId>(m_steamid); }

private:
    uint64_t m_steamid = 0;
};
#pragma pack(pop)

enum EResult : int32_t {
    k_EResultOK = 1,
    k_EResultFail = 2,
    k_EResultInvalidParam = 8,  // a stored statistic failed to validate
};

enum ELeaderboardSortMethod : int32_t {};
enum ELeaderboardDisplayType : int32_t {};
enum ELeaderboardDataRequest : int32_t {
    k_ELeaderboardDataRequestGlobal = 0,
    k_ELeaderboardDataRequestGlobalAroundUser = 1,
    k_ELeaderboardDataRequestFriends = 2,
};
enum ELeaderboardUploadScoreMethod : int32_t {
    k_ELeaderboardUploadScoreMethodKeepBest = 1,
    k_ELeaderboardUploadScoreMethodForceUpdate = 2,
};
enum EOverlayToStoreFlag : int32_t { k_EOverlayToStoreFlag_None = 0 };
enum ERemoteStoragePlatform : int32_t { k_ERemoteStoragePlatformAll = -1 };  // every bit set
enum ERemoteStoragePublishedFileVisibility : int32_t { k_ERemoteStoragePublishedFileVisibilityPublic = 0 };
enum EWorkshopFileType : int32_t { k_EWorkshopFileTypeCommunity = 0 };
enum EUserUGCList : int32_t {};
enum EUGCMatchingUGCType : int32_t {};
enum EUserUGCListSortOrder : int32_t {};
enum EUGCQuery : int32_t {};
enum EItemUpdateStatus : int32_t {};

// Item state bits (GetItemState).
constexpr uint32_t k_EItemStateLegacyItem = 2;
constexpr uint32_t k_EItemStateInstalled = 4;
constexpr uint32_t k_EItemStateNeedsUpdate = 8;
constexpr uint32_t k_EItemStateDownloading = 16;
constexpr uint32_t k_EItemStateDownloadPending = 32;
