// Static checks of the Steam library's records and value classes against
// their published layouts on Linux and macOS: every record's size, every
// field's offset, the Steam id class and the callback object. The same
// offsets hold for 32-bit and 64-bit programs except where a pointer is
// involved; those checks follow the pointer size. Included by the test
// program and compiled once more for a 32-bit target when the build can.
#pragma once
#include <cstddef>
#include <type_traits>

#include "net/steam/steam_api.h"

// The record, field and offset are stringised, so a failed check names the member that moved. An
// offset given as an expression, such as sizeof(void*), appears in the message as written and not
// as its value. The parentheses around the offset keep such an expression whole in the comparison.
#define STEAM_FIELD(record, field, offset) \
    static_assert(offsetof(record, field) == (offset), #record "::" #field " sits at " #offset)
// The record must declare k_iCallback as a compile-time constant. Structures checked without a
// record id therefore use a bare static_assert further down. The alignment test is an upper bound:
// a record made of single bytes passes with alignment 1, while one holding a 64-bit field at
// alignment 8 fails.
#define STEAM_RECORD(record, size, id)                                            \
    static_assert(sizeof(record) == (size), #record " is " #size " bytes");       \
    static_assert(alignof(record) <= 4, #record " is packed to 4 bytes");         \
    static_assert(record::k_iCallback == (id), #record " has record id " #id)

// Byte alignment means that an id inside a record never adds padding in front of itself.
static_assert(sizeof(CSteamID) == 8 && alignof(CSteamID) == 1, "the Steam id is 8 bytes, byte-aligned");
// Under the C++ ABI of Linux and macOS, a class with its own copy constructor or destructor is
// passed through a hidden pointer. Adding either here would change how calls taking an id exchange
// it.
static_assert(std::is_trivially_copyable_v<CSteamID>, "the Steam id passes by value like a plain 64-bit word");
// The upper half, 0x01100001, has to vanish from the result. The check also needs the constructor
// and GetAccountID to stay constexpr.
static_assert(CSteamID(0x0110000100ABCDEFull).GetAccountID() == 0x00ABCDEFu, "the account id is the low 32 bits");
static_assert(sizeof(EResult) == 4 && sizeof(ERemoteStoragePlatform) == 4 && sizeof(EItemUpdateStatus) == 4,
              "enumerations are 32-bit");
// The cast makes the comparison independent of the enumeration's sign: a value of -1 also becomes
// 0xFFFFFFFF.
static_assert(static_cast<uint32_t>(k_ERemoteStoragePlatformAll) == 0xFFFFFFFFu, "all platforms: every bit");

// The callback object: table pointer, flags byte, record id.
static_assert(sizeof(CCallbackBase) == (sizeof(void*) == 8 ? 16 : 12), "callback object size");
// The size above follows from this alignment. With 8-byte pointers it is 8 + 1 + 3 padding + 4 =
// 16, with 4-byte pointers 4 + 1 + 3 padding + 4 = 12.
static_assert(alignof(CCallbackBase) == alignof(void*), "callback object alignment");
// Virtual calls go by slot number, and this ABI gives a virtual destructor two slots. Declared
// first, it would shift the functions after it by two, and the library would call the wrong ones.
static_assert(!std::has_virtual_destructor_v<CCallbackBase>, "a virtual destructor would take slots 0 and 1");

STEAM_RECORD(GameOverlayActivated_t, 1, 331);
STEAM_FIELD(GameOverlayActivated_t, m_bActive, 0);

// No field is checked here. A C++ object takes at least one byte, so size 1 fits even a record
// without data.
STEAM_RECORD(ScreenshotRequested_t, 1, 2302);

// The 8-byte user id starts at 12 and ends at 20. With 8-byte alignment the size would round up to
// 24, so this record shows whether the packing is in force.
STEAM_RECORD(UserStatsReceived_t, 20, 1101);
STEAM_FIELD(UserStatsReceived_t, m_nGameID, 0);
STEAM_FIELD(UserStatsReceived_t, m_eResult, 8);
STEAM_FIELD(UserStatsReceived_t, m_steamIDUser, 12);

STEAM_RECORD(UserStatsStored_t, 12, 1102);
STEAM_FIELD(UserStatsStored_t, m_nGameID, 0);
STEAM_FIELD(UserStatsStored_t, m_eResult, 8);

// The name starts directly after the flag byte, with no padding. Bytes 9 to 139 hold it and
// whatever fills up to the next multiple of 4.
STEAM_RECORD(UserAchievementStored_t, 148, 1103);
STEAM_FIELD(UserAchievementStored_t, m_nGameID, 0);
STEAM_FIELD(UserAchievementStored_t, m_bGroupAchievement, 8);
STEAM_FIELD(UserAchievementStored_t, m_rgchAchievementName, 9);
STEAM_FIELD(UserAchievementStored_t, m_nCurProgress, 140);
STEAM_FIELD(UserAchievementStored_t, m_nMaxProgress, 144);

STEAM_RECORD(RemoteStoragePublishedFileSubscribed_t, 12, 1321);
STEAM_FIELD(RemoteStoragePublishedFileSubscribed_t, m_nPublishedFileId, 0);
STEAM_FIELD(RemoteStoragePublishedFileSubscribed_t, m_nAppID, 8);

// The layout equals that of the subscribed record, so only the id, 1322 against 1321, tells the
// two apart.
STEAM_RECORD(RemoteStoragePublishedFileUnsubscribed_t, 12, 1322);
STEAM_FIELD(RemoteStoragePublishedFileUnsubscribed_t, m_nPublishedFileId, 0);
STEAM_FIELD(RemoteStoragePublishedFileUnsubscribed_t, m_nAppID, 8);

// The application id comes first here, which puts the 8-byte item id at 4. Natural 64-bit
// alignment would move it to 8.
STEAM_RECORD(ItemInstalled_t, 12, 3405);
STEAM_FIELD(ItemInstalled_t, m_unAppID, 0);
STEAM_FIELD(ItemInstalled_t, m_nPublishedFileId, 4);

STEAM_RECORD(LeaderboardFindResult_t, 12, 1104);
STEAM_FIELD(LeaderboardFindResult_t, m_hSteamLeaderboard, 0);
STEAM_FIELD(LeaderboardFindResult_t, m_bLeaderboardFound, 8);

STEAM_RECORD(LeaderboardScoresDownloaded_t, 20, 1105);
STEAM_FIELD(LeaderboardScoresDownloaded_t, m_hSteamLeaderboard, 0);
STEAM_FIELD(LeaderboardScoresDownloaded_t, m_hSteamLeaderboardEntries, 8);
STEAM_FIELD(LeaderboardScoresDownloaded_t, m_cEntryCount, 16);

// Both flags are followed by three bytes of padding: 0 leads to the handle at 4, and 16 leads to
// the new rank at 20.
STEAM_RECORD(LeaderboardScoreUploaded_t, 28, 1106);
STEAM_FIELD(LeaderboardScoreUploaded_t, m_bSuccess, 0);
STEAM_FIELD(LeaderboardScoreUploaded_t, m_hSteamLeaderboard, 4);
STEAM_FIELD(LeaderboardScoreUploaded_t, m_nScore, 12);
STEAM_FIELD(LeaderboardScoreUploaded_t, m_bScoreChanged, 16);
STEAM_FIELD(LeaderboardScoreUploaded_t, m_nGlobalRankNew, 20);
STEAM_FIELD(LeaderboardScoreUploaded_t, m_nGlobalRankPrevious, 24);

STEAM_RECORD(RemoteStorageFileShareResult_t, 272, 1307);
STEAM_FIELD(RemoteStorageFileShareResult_t, m_eResult, 0);
STEAM_FIELD(RemoteStorageFileShareResult_t, m_hFile, 4);
STEAM_FIELD(RemoteStorageFileShareResult_t, m_rgchFilename, 12);

STEAM_RECORD(RemoteStoragePublishFileResult_t, 16, 1309);
STEAM_FIELD(RemoteStoragePublishFileResult_t, m_eResult, 0);
STEAM_FIELD(RemoteStoragePublishFileResult_t, m_nPublishedFileId, 4);
STEAM_FIELD(RemoteStoragePublishFileResult_t, m_bUserNeedsToAcceptWorkshopLegalAgreement, 12);

STEAM_RECORD(RemoteStorageSubscribePublishedFileResult_t, 12, 1313);
STEAM_FIELD(RemoteStorageSubscribePublishedFileResult_t, m_eResult, 0);
STEAM_FIELD(RemoteStorageSubscribePublishedFileResult_t, m_nPublishedFileId, 4);

STEAM_RECORD(RemoteStorageUnsubscribePublishedFileResult_t, 12, 1315);
STEAM_FIELD(RemoteStorageUnsubscribePublishedFileResult_t, m_eResult, 0);
STEAM_FIELD(RemoteStorageUnsubscribePublishedFileResult_t, m_nPublishedFileId, 4);

// The file name takes 280 - 20 = 260 bytes, and the owner's 8 bytes complete 288.
STEAM_RECORD(RemoteStorageDownloadUGCResult_t, 288, 1317);
STEAM_FIELD(RemoteStorageDownloadUGCResult_t, m_eResult, 0);
STEAM_FIELD(RemoteStorageDownloadUGCResult_t, m_hFile, 4);
STEAM_FIELD(RemoteStorageDownloadUGCResult_t, m_nAppID, 12);
STEAM_FIELD(RemoteStorageDownloadUGCResult_t, m_nSizeInBytes, 16);
STEAM_FIELD(RemoteStorageDownloadUGCResult_t, m_pchFileName, 20);
STEAM_FIELD(RemoteStorageDownloadUGCResult_t, m_ulSteamIDOwner, 280);

STEAM_RECORD(SteamUGCQueryCompleted_t, 24, 3401);
STEAM_FIELD(SteamUGCQueryCompleted_t, m_handle, 0);
STEAM_FIELD(SteamUGCQueryCompleted_t, m_eResult, 8);
STEAM_FIELD(SteamUGCQueryCompleted_t, m_unNumResultsReturned, 12);
STEAM_FIELD(SteamUGCQueryCompleted_t, m_unTotalMatchingResults, 16);
STEAM_FIELD(SteamUGCQueryCompleted_t, m_bCachedData, 20);

// The details structure is embedded whole, so its 9764 bytes fix the flag's offset. A change to
// SteamUGCDetails_t breaks this record too.
STEAM_RECORD(SteamUGCRequestUGCDetailsResult_t, 9768, 3402);
STEAM_FIELD(SteamUGCRequestUGCDetailsResult_t, m_details, 0);
STEAM_FIELD(SteamUGCRequestUGCDetailsResult_t, m_bCachedData, 9764);

STEAM_RECORD(CreateItemResult_t, 16, 3403);
STEAM_FIELD(CreateItemResult_t, m_eResult, 0);
STEAM_FIELD(CreateItemResult_t, m_nPublishedFileId, 4);
STEAM_FIELD(CreateItemResult_t, m_bUserNeedsToAcceptWorkshopLegalAgreement, 12);

STEAM_RECORD(SubmitItemUpdateResult_t, 8, 3404);
STEAM_FIELD(SubmitItemUpdateResult_t, m_eResult, 0);
STEAM_FIELD(SubmitItemUpdateResult_t, m_bUserNeedsToAcceptWorkshopLegalAgreement, 4);

static_assert(sizeof(LeaderboardEntry_t) == 28 && alignof(LeaderboardEntry_t) <= 4, "LeaderboardEntry_t");
STEAM_FIELD(LeaderboardEntry_t, m_steamIDUser, 0);
STEAM_FIELD(LeaderboardEntry_t, m_nGlobalRank, 8);
STEAM_FIELD(LeaderboardEntry_t, m_nScore, 12);
STEAM_FIELD(LeaderboardEntry_t, m_cDetails, 16);
STEAM_FIELD(LeaderboardEntry_t, m_hUGC, 20);

static_assert(sizeof(SteamUGCDetails_t) == 9764 && alignof(SteamUGCDetails_t) <= 4, "SteamUGCDetails_t");
STEAM_FIELD(SteamUGCDetails_t, m_nPublishedFileId, 0);
STEAM_FIELD(SteamUGCDetails_t, m_eResult, 8);
STEAM_FIELD(SteamUGCDetails_t, m_eFileType, 12);
STEAM_FIELD(SteamUGCDetails_t, m_nCreatorAppID, 16);
STEAM_FIELD(SteamUGCDetails_t, m_nConsumerAppID, 20);
STEAM_FIELD(SteamUGCDetails_t, m_rgchTitle, 24);
// The title before it takes 153 - 24 = 129 bytes. This text therefore starts at an odd offset, and
// the owner id follows at the next multiple of 4 after it.
STEAM_FIELD(SteamUGCDetails_t, m_rgchDescription, 153);
STEAM_FIELD(SteamUGCDetails_t, m_ulSteamIDOwner, 8156);
STEAM_FIELD(SteamUGCDetails_t, m_rtimeCreated, 8164);
STEAM_FIELD(SteamUGCDetails_t, m_rtimeUpdated, 8168);
STEAM_FIELD(SteamUGCDetails_t, m_rtimeAddedToUserList, 8172);
STEAM_FIELD(SteamUGCDetails_t, m_eVisibility, 8176);
STEAM_FIELD(SteamUGCDetails_t, m_bBanned, 8180);
STEAM_FIELD(SteamUGCDetails_t, m_bAcceptedForUse, 8181);
STEAM_FIELD(SteamUGCDetails_t, m_bTagsTruncated, 8182);
// Three flag bytes at 8180 to 8182 lead straight into the tags, which fill 9208 - 8183 = 1025
// bytes without padding.
STEAM_FIELD(SteamUGCDetails_t, m_rgchTags, 8183);
STEAM_FIELD(SteamUGCDetails_t, m_hFile, 9208);
STEAM_FIELD(SteamUGCDetails_t, m_hPreviewFile, 9216);
STEAM_FIELD(SteamUGCDetails_t, m_pchFileName, 9224);
STEAM_FIELD(SteamUGCDetails_t, m_nFileSize, 9484);
STEAM_FIELD(SteamUGCDetails_t, m_nPreviewFileSize, 9488);
STEAM_FIELD(SteamUGCDetails_t, m_rgchURL, 9492);
STEAM_FIELD(SteamUGCDetails_t, m_unVotesUp, 9748);
STEAM_FIELD(SteamUGCDetails_t, m_unVotesDown, 9752);
STEAM_FIELD(SteamUGCDetails_t, m_flScore, 9756);
STEAM_FIELD(SteamUGCDetails_t, m_unNumChildren, 9760);

// The tag list: a pointer, then the count.
static_assert(sizeof(SteamParamStringArray_t) == (sizeof(void*) == 8 ? 12 : 8), "SteamParamStringArray_t");
STEAM_FIELD(SteamParamStringArray_t, m_ppStrings, 0);
// The count follows the pointer, at 8 or at 4. The 64-bit size is 12 and not 16 because packing
// removes the tail padding.
STEAM_FIELD(SteamParamStringArray_t, m_nNumStrings, sizeof(void*));

#undef STEAM_FIELD
#undef STEAM_RECORD
