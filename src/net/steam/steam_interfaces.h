// The interfaces of the Steam API library the runner calls, as the library's
// interface versions lay out their virtual tables (GCC and Clang on Linux
// and macOS: declaration order, overloads in the order declared). Every slot
// up to the last one the runner calls is here, in its place; a slot the
// runner never calls is a placeholder that only keeps the next ones in
// place. The number after each method is its slot. The library owns these
// objects; the runner only calls them.
#pragma once
#include <cstdint>

#include "net/steam/steam_records.h"
#include "net/steam/steam_types.h"

// A slot the runner never calls.
#define STEAM_UNUSED_SLOT(name) virtual void unused_##name() = 0

using SteamWarningHook = void (*)(int severity, const char* text);

// Describes foreign objects to the compiler: a call through one of these pointers loads a function
// address from the object's table at the position the declaration has here, with no check by name
// at link time or run time. ISteamClient is the entry point, and its getters hand out the other
// interfaces for a user, a pipe and a version string. Calls that return bool or a number answer at
// once, while those that return a SteamAPICall only start work whose result is delivered later.
// UGC work goes through handles that are created, filled in by setters and then sent.
class ISteamUser;
class ISteamFriends;
class ISteamUtils;
class ISteamUserStats;
class ISteamApps;
class ISteamRemoteStorage;
class ISteamScreenshots;
class ISteamUGC;

// "SteamClient017": each interface has its own getter; the utils one takes
// no user handle. Interfaces the runner asks for and never calls come back
// untyped.
class ISteamClient {
public:
    // The macro pastes the name onto unused_, giving each placeholder a distinct function that
    // takes one table entry. Its void() signature is not the library's, so a slot that is to be
    // called needs its real return type and parameters first, in the same position.
    STEAM_UNUSED_SLOT(CreateSteamPipe);                                                             // 0
    STEAM_UNUSED_SLOT(BReleaseSteamPipe);                                                           // 1
    STEAM_UNUSED_SLOT(ConnectToGlobalUser);                                                         // 2
    STEAM_UNUSED_SLOT(CreateLocalUser);                                                             // 3
    STEAM_UNUSED_SLOT(ReleaseUser);                                                                 // 4
    // The version string and the class must change together. The string selects which table the
    // library returns, and the class fixes how that table is read: with "SteamUser018" slot 2 is
    // GetSteamID, but another version may keep a different method there, and the compiler could
    // not tell.
    virtual ISteamUser* GetISteamUser(HSteamUser user, HSteamPipe pipe, const char* version) = 0;   // 5
    STEAM_UNUSED_SLOT(GetISteamGameServer);                                                         // 6
    STEAM_UNUSED_SLOT(SetLocalIPBinding);                                                           // 7
    virtual ISteamFriends* GetISteamFriends(HSteamUser user, HSteamPipe pipe, const char* version) = 0;  // 8
    // Keep the two-parameter form. An added user argument would push the pipe and the version
    // string one argument place along, and the library would read a handle where it expects a text
    // pointer.
    virtual ISteamUtils* GetISteamUtils(HSteamPipe pipe, const char* version) = 0;                        // 9
    // A void* result can be stored or compared with null, but no method can be called through it.
    // To use such an interface, declare a class for it in the layout of the version that is
    // requested, then change this return type; the slot stays the same.
    virtual void* GetISteamMatchmaking(HSteamUser user, HSteamPipe pipe, const char* version) = 0;        // 10
    virtual void* GetISteamMatchmakingServers(HSteamUser user, HSteamPipe pipe, const char* version) = 0;  // 11
    STEAM_UNUSED_SLOT(GetISteamGenericInterface);                                                         // 12
    virtual ISteamUserStats* GetISteamUserStats(HSteamUser user, HSteamPipe pipe, const char* version) = 0;  // 13
    STEAM_UNUSED_SLOT(GetISteamGameServerStats);                                                             // 14
    virtual ISteamApps* GetISteamApps(HSteamUser user, HSteamPipe pipe, const char* version) = 0;            // 15
    virtual void* GetISteamNetworking(HSteamUser user, HSteamPipe pipe, const char* version) = 0;            // 16
    virtual ISteamRemoteStorage* GetISteamRemoteStorage(HSteamUser user, HSteamPipe pipe, const char* version) = 0;  // 17
    virtual ISteamScreenshots* GetISteamScreenshots(HSteamUser user, HSteamPipe pipe, const char* version) = 0;      // 18
    STEAM_UNUSED_SLOT(RunFrame);                                                                                     // 19
    STEAM_UNUSED_SLOT(GetIPCCallCount);                                                                              // 20
    // Takes a plain function, not a member function, since the library passes no object back. The
    // function must stay loaded for as long as the hook is set.
    virtual void SetWarningMessageHook(SteamWarningHook hook) = 0;                                                   // 21
    STEAM_UNUSED_SLOT(BShutdownIfAllPipesClosed);                                                                    // 22
    virtual void* GetISteamHTTP(HSteamUser user, HSteamPipe pipe, const char* version) = 0;                          // 23
    virtual void* GetISteamUnifiedMessages(HSteamUser user, HSteamPipe pipe, const char* version) = 0;               // 24
    virtual void* GetISteamController(HSteamUser user, HSteamPipe pipe, const char* version) = 0;                    // 25
    virtual ISteamUGC* GetISteamUGC(HSteamUser user, HSteamPipe pipe, const char* version) = 0;                      // 26
    virtual void* GetISteamAppList(HSteamUser user, HSteamPipe pipe, const char* version) = 0;                       // 27
    virtual void* GetISteamMusic(HSteamUser user, HSteamPipe pipe, const char* version) = 0;                         // 28
    virtual void* GetISteamMusicRemote(HSteamUser user, HSteamPipe pipe, const char* version) = 0;                   // 29
    virtual void* GetISteamHTMLSurface(HSteamUser user, HSteamPipe pipe, const char* version) = 0;                   // 30
    // These three entries keep GetISteamInventory at 34. Without one of them it would become 33,
    // and a call to it would run the library's Set_SteamAPI_CCheckCallbackRegisteredInProcess with
    // the wrong arguments.
    STEAM_UNUSED_SLOT(Set_SteamAPI_CPostAPIResultInProcess);                                                         // 31
    STEAM_UNUSED_SLOT(Remove_SteamAPI_CPostAPIResultInProcess);                                                      // 32
    STEAM_UNUSED_SLOT(Set_SteamAPI_CCheckCallbackRegisteredInProcess);                                               // 33
    virtual void* GetISteamInventory(HSteamUser user, HSteamPipe pipe, const char* version) = 0;                     // 34
    virtual void* GetISteamVideo(HSteamUser user, HSteamPipe pipe, const char* version) = 0;                         // 35
};

// "SteamUser018".
class ISteamUser {
public:
    // None of these classes declares a virtual destructor, and none may be added. Under the GCC
    // and Clang ABI it takes two table entries, so one declared before this line would move
    // BLoggedOn from 1 to 3. It follows that these objects must not be deleted through these
    // pointers.
    STEAM_UNUSED_SLOT(GetHSteamUser);  // 0
    virtual bool BLoggedOn() = 0;      // 1
    // Returned by value, so the definition of CSteamID is part of the call. Whether the id comes
    // back in registers or through a hidden result pointer depends on its copy and move
    // constructors and destructor being trivial; changing those can break this call with no
    // compile error.
    virtual CSteamID GetSteamID() = 0;  // 2
};

// "SteamFriends015".
class ISteamFriends {
public:
    // The local user's own name, hence no id parameter. For another user there is
    // GetFriendPersonaName, whose answer may depend on a RequestUserInformation call made first.
    virtual const char* GetPersonaName() = 0;  // 0
    STEAM_UNUSED_SLOT(SetPersonaName);         // 1
    STEAM_UNUSED_SLOT(GetPersonaState);        // 2
    STEAM_UNUSED_SLOT(GetFriendCount);         // 3
    STEAM_UNUSED_SLOT(GetFriendByIndex);       // 4
    STEAM_UNUSED_SLOT(GetFriendRelationship);  // 5
    STEAM_UNUSED_SLOT(GetFriendPersonaState);  // 6
    // Never null; the name may not be known yet.
    virtual const char* GetFriendPersonaName(CSteamID user) = 0;  // 7
    // Twenty placeholders, 8 to 27, bridge the gap to ActivateGameOverlay. Dropping one would make
    // that call land on 27, which is SetInGameVoiceSpeaking in the library.
    STEAM_UNUSED_SLOT(GetFriendGamePlayed);                       // 8
    STEAM_UNUSED_SLOT(GetFriendPersonaNameHistory);               // 9
    STEAM_UNUSED_SLOT(GetFriendSteamLevel);                       // 10
    STEAM_UNUSED_SLOT(GetPlayerNickname);                         // 11
    STEAM_UNUSED_SLOT(GetFriendsGroupCount);                      // 12
    STEAM_UNUSED_SLOT(GetFriendsGroupIDByIndex);                  // 13
    STEAM_UNUSED_SLOT(GetFriendsGroupName);                       // 14
    STEAM_UNUSED_SLOT(GetFriendsGroupMembersCount);               // 15
    STEAM_UNUSED_SLOT(GetFriendsGroupMembersList);                // 16
    STEAM_UNUSED_SLOT(HasFriend);                                 // 17
    STEAM_UNUSED_SLOT(GetClanCount);                              // 18
    STEAM_UNUSED_SLOT(GetClanByIndex);                            // 19
    STEAM_UNUSED_SLOT(GetClanName);                               // 20
    STEAM_UNUSED_SLOT(GetClanTag);                                // 21
    STEAM_UNUSED_SLOT(GetClanActivityCounts);                     // 22
    STEAM_UNUSED_SLOT(DownloadClanActivityCounts);                // 23
    STEAM_UNUSED_SLOT(GetFriendCountFromSource);                  // 24
    STEAM_UNUSED_SLOT(GetFriendFromSourceByIndex);                // 25
    STEAM_UNUSED_SLOT(IsUserInSource);                            // 26
    STEAM_UNUSED_SLOT(SetInGameVoiceSpeaking);                    // 27
    // The overlay calls return nothing, so a caller can't learn from them whether a window opened.
    // The change is reported through the GameOverlayActivated_t callback, which steam_friends.cpp
    // turns into its overlayActive flag.
    virtual void ActivateGameOverlay(const char* dialog) = 0;     // 28
    // The dialog first, the user second.
    virtual void ActivateGameOverlayToUser(const char* dialog, CSteamID user) = 0;  // 29
    virtual void ActivateGameOverlayToWebPage(const char* url) = 0;                 // 30
    virtual void ActivateGameOverlayToStore(SteamAppId app, EOverlayToStoreFlag flag) = 0;  // 31
    STEAM_UNUSED_SLOT(SetPlayedWith);                                                     // 32
    STEAM_UNUSED_SLOT(ActivateGameOverlayInviteDialog);                                   // 33
    STEAM_UNUSED_SLOT(GetSmallFriendAvatar);                                              // 34
    STEAM_UNUSED_SLOT(GetMediumFriendAvatar);                                             // 35
    STEAM_UNUSED_SLOT(GetLargeFriendAvatar);                                              // 36
    // True when the library must fetch the data first.
    virtual bool RequestUserInformation(CSteamID user, bool nameOnly) = 0;  // 37
};

// "SteamUtils007".
class ISteamUtils {
public:
    STEAM_UNUSED_SLOT(GetSecondsSinceAppActive);       // 0
    STEAM_UNUSED_SLOT(GetSecondsSinceComputerActive);  // 1
    STEAM_UNUSED_SLOT(GetConnectedUniverse);           // 2
    STEAM_UNUSED_SLOT(GetServerRealTime);              // 3
    STEAM_UNUSED_SLOT(GetIPCountry);                   // 4
    STEAM_UNUSED_SLOT(GetImageSize);                   // 5
    STEAM_UNUSED_SLOT(GetImageRGBA);                   // 6
    STEAM_UNUSED_SLOT(GetCSERIPPort);                  // 7
    STEAM_UNUSED_SLOT(GetCurrentBatteryPower);         // 8
    virtual SteamAppId GetAppID() = 0;                 // 9
    STEAM_UNUSED_SLOT(SetOverlayNotificationPosition);  // 10
    // Slots 11 to 13 are the library's way to poll a SteamAPICall. As placeholders they can't
    // serve that purpose here, so the outcome of such a call has to arrive by another route.
    STEAM_UNUSED_SLOT(IsAPICallCompleted);              // 11
    STEAM_UNUSED_SLOT(GetAPICallFailureReason);         // 12
    STEAM_UNUSED_SLOT(GetAPICallResult);                // 13
    // The same placeholder names occur in ISteamClient without a clash, because each class has a
    // table of its own. Here RunFrame is slot 14, there it is 19, so positions can't be copied
    // from one class to the other.
    STEAM_UNUSED_SLOT(RunFrame);                        // 14
    STEAM_UNUSED_SLOT(GetIPCCallCount);                 // 15
    STEAM_UNUSED_SLOT(SetWarningMessageHook);           // 16
    // Tells whether the overlay is available, not whether it is on screen now. The overlay
    // attaches some time after the game starts, so an early false may later become true and should
    // not be cached.
    virtual bool IsOverlayEnabled() = 0;                // 17
};

// "STEAMUSERSTATS_INTERFACE_VERSION011". The integer forms of GetStat and
// SetStat come before the float forms; do not reorder them.
class ISteamUserStats {
public:
    // True means only that the request went out. The values arrive later, which is why the module
    // in steam_modules.h has SteamStats_Ready and its setters return 0 before then.
    virtual bool RequestCurrentStats() = 0;                                                   // 0
    // The pointer type alone chooses the slot: an int32_t* calls slot 1 and a float* calls slot 2.
    // The stat's own type must match the form chosen, and the returned bool must be checked before
    // the value is used.
    virtual bool GetStat(const char* name, int32_t* value) = 0;                               // 1
    virtual bool GetStat(const char* name, float* value) = 0;                                 // 2
    // The argument's type chooses the overload: 1 goes to this slot and 1.0f to the next. A plain
    // 1.0 is a double, which converts equally well to both, so the compiler rejects it as
    // ambiguous; cast it to the stat's type.
    virtual bool SetStat(const char* name, int32_t value) = 0;                                // 3
    virtual bool SetStat(const char* name, float value) = 0;                                  // 4
    // The count is a float and the session length a double. Both types belong to the binary call,
    // so making them alike would hand the library misread bits.
    virtual bool UpdateAvgRateStat(const char* name, float countThisSession, double sessionLength) = 0;  // 5
    // There are two answers here: the return value says whether the lookup worked, and *achieved
    // holds the state. A false return must not be read as a locked achievement.
    virtual bool GetAchievement(const char* name, bool* achieved) = 0;                        // 6
    virtual bool SetAchievement(const char* name) = 0;                                        // 7
    virtual bool ClearAchievement(const char* name) = 0;                                      // 8
    STEAM_UNUSED_SLOT(GetAchievementAndUnlockTime);                                           // 9
    // Setting a stat or an achievement changes the local copy, and this call sends the changes to
    // Steam. One store can cover several changes, which lets the stats module mark a store as
    // pending instead of sending one per change.
    virtual bool StoreStats() = 0;                                                            // 10
    STEAM_UNUSED_SLOT(GetAchievementIcon);                                                    // 11
    STEAM_UNUSED_SLOT(GetAchievementDisplayAttribute);                                        // 12
    STEAM_UNUSED_SLOT(IndicateAchievementProgress);                                           // 13
    STEAM_UNUSED_SLOT(GetNumAchievements);                                                    // 14
    STEAM_UNUSED_SLOT(GetAchievementName);                                                    // 15
    STEAM_UNUSED_SLOT(RequestUserStats);                                                      // 16
    STEAM_UNUSED_SLOT(GetUserStatInt32);                                                      // 17
    STEAM_UNUSED_SLOT(GetUserStatFloat);                                                      // 18
    STEAM_UNUSED_SLOT(GetUserAchievement);                                                    // 19
    STEAM_UNUSED_SLOT(GetUserAchievementAndUnlockTime);                                       // 20
    // With false only the stats are reset; with true the achievements go as well. As with the
    // setters, a StoreStats call is needed to pass the reset on.
    virtual bool ResetAllStats(bool achievementsToo) = 0;                                     // 21
    // The board handle is not returned here but comes with the call's result, and uploads and
    // downloads need that handle. The sort and display types matter only when the board is
    // created; an existing board keeps its own.
    virtual SteamAPICall FindOrCreateLeaderboard(const char* name, ELeaderboardSortMethod sortMethod,
                                                 ELeaderboardDisplayType displayType) = 0;   // 22
    // Does not create a missing board, so the result must be checked for a found board before its
    // handle is used.
    virtual SteamAPICall FindLeaderboard(const char* name) = 0;                               // 23
    // Leads back from a handle to the name, so a result that carries only the handle can be
    // matched to the name the game asked for.
    virtual const char* GetLeaderboardName(SteamLeaderboard board) = 0;                       // 24
    STEAM_UNUSED_SLOT(GetLeaderboardEntryCount);                                              // 25
    STEAM_UNUSED_SLOT(GetLeaderboardSortMethod);                                              // 26
    STEAM_UNUSED_SLOT(GetLeaderboardDisplayType);                                             // 27
    // Both ends of the range are included, and the request kind decides what they count from. For
    // global ranks 1 to 10 asks for the top ten; around the user they are offsets, so -2 to 2 asks
    // for up to five rows. The result brings an entries handle, which
    // GetDownloadedLeaderboardEntry reads by index.
    virtual SteamAPICall DownloadLeaderboardEntries(SteamLeaderboard board, ELeaderboardDataRequest request,
                                                    int32_t rangeStart, int32_t rangeEnd) = 0;  // 28
    STEAM_UNUSED_SLOT(DownloadLeaderboardEntriesForUsers);                                      // 29
    // details may be null; maxDetails is its capacity in words.
    virtual bool GetDownloadedLeaderboardEntry(SteamLeaderboardEntries entries, int32_t index,
                                               LeaderboardEntry_t* entry, int32_t* details,
                                               int32_t maxDetails) = 0;  // 30
    // details may be null; at most 64 words.
    virtual SteamAPICall UploadLeaderboardScore(SteamLeaderboard board, ELeaderboardUploadScoreMethod method,
                                                int32_t score, const int32_t* details, int32_t detailCount) = 0;  // 31
};

// "STEAMAPPS_INTERFACE_VERSION007".
class ISteamApps {
public:
    STEAM_UNUSED_SLOT(BIsSubscribed);                        // 0
    STEAM_UNUSED_SLOT(BIsLowViolence);                       // 1
    STEAM_UNUSED_SLOT(BIsCybercafe);                         // 2
    STEAM_UNUSED_SLOT(BIsVACBanned);                         // 3
    virtual const char* GetCurrentGameLanguage() = 0;        // 4
    // One text; handed to the game as it is.
    virtual const char* GetAvailableGameLanguages() = 0;     // 5
};

// "STEAMREMOTESTORAGE_INTERFACE_VERSION013".
class ISteamRemoteStorage {
public:
    // The name is a name in the cloud store, not a local path, so a local file has to be loaded
    // into memory first. The signed 32-bit size limits what one call can even express to
    // 2147483647 bytes.
    virtual bool FileWrite(const char* name, const void* data, int32_t size) = 0;  // 0
    // Returns the number of bytes copied into the caller's buffer. GetFileSize gives the size to
    // allocate; the data is raw, so a caller that wants text must allocate one byte more and write
    // the ending zero itself.
    virtual int32_t FileRead(const char* name, void* data, int32_t size) = 0;      // 1
    STEAM_UNUSED_SLOT(FileWriteAsync);                                              // 2
    STEAM_UNUSED_SLOT(FileReadAsync);                                               // 3
    STEAM_UNUSED_SLOT(FileReadAsyncComplete);                                       // 4
    // Forgetting a file takes it out of the cloud but leaves the local copy, while FileDelete
    // below removes both. Exchanging the two neighbours would compile, as their signatures are
    // equal, and could lose the player's data.
    virtual bool FileForget(const char* name) = 0;                                  // 5
    virtual bool FileDelete(const char* name) = 0;                                  // 6
    // The result, delivered later, holds the content handle by which others can fetch the file.
    // UGCDownloadToLocation takes a handle of this kind.
    virtual SteamAPICall FileShare(const char* name) = 0;                           // 7
    virtual bool SetSyncPlatforms(const char* name, ERemoteStoragePlatform platforms) = 0;  // 8
    STEAM_UNUSED_SLOT(FileWriteStreamOpen);                                               // 9
    STEAM_UNUSED_SLOT(FileWriteStreamWriteChunk);                                         // 10
    STEAM_UNUSED_SLOT(FileWriteStreamClose);                                              // 11
    STEAM_UNUSED_SLOT(FileWriteStreamCancel);                                             // 12
    virtual bool FileExists(const char* name) = 0;                                        // 13
    // A file can exist and yet not be persisted: it may have been written locally and not have
    // reached the cloud.
    virtual bool FilePersisted(const char* name) = 0;                                     // 14
    virtual int32_t GetFileSize(const char* name) = 0;                                    // 15
    STEAM_UNUSED_SLOT(GetFileTimestamp);                                                  // 16
    STEAM_UNUSED_SLOT(GetSyncPlatforms);                                                  // 17
    STEAM_UNUSED_SLOT(GetFileCount);                                                      // 18
    STEAM_UNUSED_SLOT(GetFileNameAndSize);                                                // 19
    // Both outputs are 32-bit in this interface version.
    virtual bool GetQuota(int32_t* totalBytes, int32_t* availableBytes) = 0;  // 20
    // The account setting and the app setting below are independent. Files are synchronised only
    // when both are on, so neither answer is enough alone.
    virtual bool IsCloudEnabledForAccount() = 0;                              // 21
    virtual bool IsCloudEnabledForApp() = 0;                                  // 22
    STEAM_UNUSED_SLOT(SetCloudEnabledForApp);                                 // 23
    STEAM_UNUSED_SLOT(UGCDownload);                                           // 24
    STEAM_UNUSED_SLOT(GetUGCDownloadProgress);                                // 25
    STEAM_UNUSED_SLOT(GetUGCDetails);                                         // 26
    STEAM_UNUSED_SLOT(UGCRead);                                               // 27
    STEAM_UNUSED_SLOT(GetCachedUGCCount);                                     // 28
    STEAM_UNUSED_SLOT(GetCachedUGCHandle);                                    // 29
    // The tags are one list record (or null), not a pointer and a count.
    virtual SteamAPICall PublishWorkshopFile(const char* file, const char* previewFile, SteamAppId consumerApp,
                                             const char* title, const char* description,
                                             ERemoteStoragePublishedFileVisibility visibility,
                                             SteamParamStringArray_t* tags, EWorkshopFileType fileType) = 0;  // 30
    // Twenty-three placeholders, 31 to 53, lead to UGCDownloadToLocation at 54. With 8-byte
    // pointers that entry lies 54 * 8 = 432 bytes into the table, and one line too few would give
    // 424, the entry of EnumeratePublishedWorkshopFiles.
    STEAM_UNUSED_SLOT(CreatePublishedFileUpdateRequest);          // 31
    STEAM_UNUSED_SLOT(UpdatePublishedFileFile);                   // 32
    STEAM_UNUSED_SLOT(UpdatePublishedFilePreviewFile);            // 33
    STEAM_UNUSED_SLOT(UpdatePublishedFileTitle);                  // 34
    STEAM_UNUSED_SLOT(UpdatePublishedFileDescription);            // 35
    STEAM_UNUSED_SLOT(UpdatePublishedFileVisibility);             // 36
    STEAM_UNUSED_SLOT(UpdatePublishedFileTags);                   // 37
    STEAM_UNUSED_SLOT(CommitPublishedFileUpdate);                 // 38
    STEAM_UNUSED_SLOT(GetPublishedFileDetails);                   // 39
    STEAM_UNUSED_SLOT(DeletePublishedFile);                       // 40
    STEAM_UNUSED_SLOT(EnumerateUserPublishedFiles);               // 41
    STEAM_UNUSED_SLOT(SubscribePublishedFile);                    // 42
    STEAM_UNUSED_SLOT(EnumerateUserSubscribedFiles);              // 43
    STEAM_UNUSED_SLOT(UnsubscribePublishedFile);                  // 44
    STEAM_UNUSED_SLOT(UpdatePublishedFileSetChangeDescription);   // 45
    STEAM_UNUSED_SLOT(GetPublishedItemVoteDetails);               // 46
    STEAM_UNUSED_SLOT(UpdateUserPublishedItemVote);               // 47
    STEAM_UNUSED_SLOT(GetUserPublishedItemVoteDetails);           // 48
    STEAM_UNUSED_SLOT(EnumerateUserSharedWorkshopFiles);          // 49
    STEAM_UNUSED_SLOT(PublishVideo);                              // 50
    STEAM_UNUSED_SLOT(SetUserPublishedFileAction);                // 51
    STEAM_UNUSED_SLOT(EnumeratePublishedFilesByUserAction);       // 52
    STEAM_UNUSED_SLOT(EnumeratePublishedWorkshopFiles);           // 53
    // priority 0: now.
    virtual SteamAPICall UGCDownloadToLocation(SteamUGCHandle content, const char* path, uint32_t priority) = 0;  // 54
};

// "STEAMSCREENSHOTS_INTERFACE_VERSION002".
class ISteamScreenshots {
public:
    STEAM_UNUSED_SLOT(WriteScreenshot);  // 0
    // Takes the path of a picture already on disk and its size in pixels, so the file must be
    // written before the call. Once HookScreenshots(true) is set, this is how the game answers a
    // press of the screenshot key.
    virtual SteamScreenshotHandle AddScreenshotToLibrary(const char* file, const char* thumbnail, int32_t width,
                                                         int32_t height) = 0;  // 1
    STEAM_UNUSED_SLOT(TriggerScreenshot);                                      // 2
    // True: the library reports the screenshot key instead of taking the picture.
    virtual void HookScreenshots(bool hook) = 0;  // 3
};

// "STEAMUGC_INTERFACE_VERSION007".
class ISteamUGC {
public:
    // The returned handle goes through a fixed order: create, set options, send, wait for the
    // result, read the rows, release. The account is the 32-bit account part of a Steam id, not
    // the whole CSteamID. Creator and consumer app share one type, so swapping them compiles.
    // Pages count from 1.
    virtual SteamUGCQueryHandle CreateQueryUserUGCRequest(SteamAccountId account, EUserUGCList listType,
                                                          EUGCMatchingUGCType matchingType,
                                                          EUserUGCListSortOrder sortOrder, SteamAppId creatorApp,
                                                          SteamAppId consumerApp, uint32_t page) = 0;  // 0
    virtual SteamUGCQueryHandle CreateQueryAllUGCRequest(EUGCQuery queryType, EUGCMatchingUGCType matchingType,
                                                         SteamAppId creatorApp, SteamAppId consumerApp,
                                                         uint32_t page) = 0;  // 1
    STEAM_UNUSED_SLOT(CreateQueryUGCDetailsRequest);                          // 2
    // Options must be set before this call, since they shape the request being sent. The handle
    // has to stay alive until the result has arrived and its rows have been read.
    virtual SteamAPICall SendQueryUGCRequest(SteamUGCQueryHandle query) = 0;  // 3
    // Index counts from 0 within the returned page, so a page of 3 rows has indices 0 to 2. The
    // library fills the caller's record, which makes the layout of SteamUGCDetails_t as binding as
    // the slot order.
    virtual bool GetQueryUGCResult(SteamUGCQueryHandle query, uint32_t index, SteamUGCDetails_t* details) = 0;  // 4
    STEAM_UNUSED_SLOT(GetQueryUGCPreviewURL);                       // 5
    STEAM_UNUSED_SLOT(GetQueryUGCMetadata);                         // 6
    STEAM_UNUSED_SLOT(GetQueryUGCChildren);                         // 7
    STEAM_UNUSED_SLOT(GetQueryUGCStatistic);                        // 8
    STEAM_UNUSED_SLOT(GetQueryUGCNumAdditionalPreviews);            // 9
    STEAM_UNUSED_SLOT(GetQueryUGCAdditionalPreview);                // 10
    STEAM_UNUSED_SLOT(GetQueryUGCNumKeyValueTags);                  // 11
    STEAM_UNUSED_SLOT(GetQueryUGCKeyValueTag);                      // 12
    // Frees the query and the rows held with it, so copy what is needed first. It is due for a
    // query that failed or was never sent too, or the handle leaks.
    virtual bool ReleaseQueryUGCRequest(SteamUGCQueryHandle query) = 0;                   // 13
    virtual bool AddRequiredTag(SteamUGCQueryHandle query, const char* tag) = 0;          // 14
    virtual bool AddExcludedTag(SteamUGCQueryHandle query, const char* tag) = 0;          // 15
    STEAM_UNUSED_SLOT(SetReturnKeyValueTags);                                             // 16
    virtual bool SetReturnLongDescription(SteamUGCQueryHandle query, bool on) = 0;        // 17
    STEAM_UNUSED_SLOT(SetReturnMetadata);                                                 // 18
    STEAM_UNUSED_SLOT(SetReturnChildren);                                                 // 19
    STEAM_UNUSED_SLOT(SetReturnAdditionalPreviews);                                       // 20
    // Asks for the number of matches without the rows, so GetQueryUGCResult has nothing to read
    // afterwards.
    virtual bool SetReturnTotalOnly(SteamUGCQueryHandle query, bool on) = 0;              // 21
    STEAM_UNUSED_SLOT(SetLanguage);                                                       // 22
    virtual bool SetAllowCachedResponse(SteamUGCQueryHandle query, uint32_t maxAgeSeconds) = 0;  // 23
    // This filter belongs to queries for one user's items. The next three options belong to
    // queries over all items, so which create call made the handle decides which of them can work.
    virtual bool SetCloudFileNameFilter(SteamUGCQueryHandle query, const char* name) = 0;        // 24
    virtual bool SetMatchAnyTag(SteamUGCQueryHandle query, bool any) = 0;                        // 25
    virtual bool SetSearchText(SteamUGCQueryHandle query, const char* text) = 0;                 // 26
    virtual bool SetRankedByTrendDays(SteamUGCQueryHandle query, uint32_t days) = 0;             // 27
    STEAM_UNUSED_SLOT(AddRequiredKeyValueTag);                                                   // 28
    // Looks up a single item without a query handle, so there is nothing to release afterwards.
    virtual SteamAPICall RequestUGCDetails(SteamPublishedFileId file, uint32_t maxAgeSeconds) = 0;  // 29
    // Makes an empty item. Its file id arrives with the call's result, and only then can
    // StartItemUpdate be called to give it a title and content.
    virtual SteamAPICall CreateItem(SteamAppId consumerApp, EWorkshopFileType fileType) = 0;       // 30
    // Opens a set of edits for an existing item. The setters that take this handle only collect
    // changes, and nothing reaches the Workshop until SubmitItemUpdate is called with it.
    virtual SteamUGCUpdateHandle StartItemUpdate(SteamAppId consumerApp, SteamPublishedFileId file) = 0;  // 31
    virtual bool SetItemTitle(SteamUGCUpdateHandle update, const char* title) = 0;                        // 32
    virtual bool SetItemDescription(SteamUGCUpdateHandle update, const char* description) = 0;            // 33
    STEAM_UNUSED_SLOT(SetItemUpdateLanguage);                                                             // 34
    STEAM_UNUSED_SLOT(SetItemMetadata);                                                                   // 35
    virtual bool SetItemVisibility(SteamUGCUpdateHandle update,
                                   ERemoteStoragePublishedFileVisibility visibility) = 0;  // 36
    // One list record, not a pointer and a count.
    virtual bool SetItemTags(SteamUGCUpdateHandle update, const SteamParamStringArray_t* tags) = 0;  // 37
    // Names a folder whose whole contents become the item, whereas SetItemPreview names one
    // picture file. The upload reads the folder after the submit, so the files must remain in
    // place until that call has finished.
    virtual bool SetItemContent(SteamUGCUpdateHandle update, const char* folder) = 0;                // 38
    virtual bool SetItemPreview(SteamUGCUpdateHandle update, const char* file) = 0;                  // 39
    STEAM_UNUSED_SLOT(RemoveItemKeyValueTags);                                                       // 40
    STEAM_UNUSED_SLOT(AddItemKeyValueTag);                                                           // 41
    // Ends the editing: set every field before it, and begin further changes with a new
    // StartItemUpdate. The same handle still serves GetItemUpdateProgress while the upload runs.
    virtual SteamAPICall SubmitItemUpdate(SteamUGCUpdateHandle update, const char* changeNote) = 0;  // 42
    // The status is the return value and the byte counts come through the pointers. 25 of 100
    // bytes is 25 percent, but the total can be 0 in a stage with no known size, so test it before
    // dividing.
    virtual EItemUpdateStatus GetItemUpdateProgress(SteamUGCUpdateHandle update, uint64_t* bytesProcessed,
                                                    uint64_t* bytesTotal) = 0;  // 43
    STEAM_UNUSED_SLOT(SetUserItemVote);                                         // 44
    STEAM_UNUSED_SLOT(GetUserItemVote);                                         // 45
    STEAM_UNUSED_SLOT(AddItemToFavorites);                                      // 46
    STEAM_UNUSED_SLOT(RemoveItemFromFavorites);                                 // 47
    virtual SteamAPICall SubscribeItem(SteamPublishedFileId file) = 0;          // 48
    virtual SteamAPICall UnsubscribeItem(SteamPublishedFileId file) = 0;        // 49
    // Sizes the array for GetSubscribedItems: for 3 items allocate 3 ids and pass 3 as maxEntries.
    // Then use the count that call returns, as the list may have changed in between.
    virtual uint32_t GetNumSubscribedItems() = 0;                               // 50
    // The number of ids written.
    virtual uint32_t GetSubscribedItems(SteamPublishedFileId* files, uint32_t maxEntries) = 0;  // 51
    // The result is a set of flags, so test single bits rather than compare the whole. An item
    // both subscribed (1) and installed (4) gives 5, which equals neither.
    virtual uint32_t GetItemState(SteamPublishedFileId file) = 0;                               // 52
    // folderSize is the capacity of the folder buffer in bytes, including the ending zero. When
    // the call returns false, for example for an item not installed, the outputs must not be used.
    virtual bool GetItemInstallInfo(SteamPublishedFileId file, uint64_t* sizeOnDisk, char* folder,
                                    uint32_t folderSize, uint32_t* timeStamp) = 0;  // 53
    // Both counts are 64-bit, unlike those of GetQuota, so pass uint64_t variables. As with an
    // upload, the total may still be 0.
    virtual bool GetItemDownloadInfo(SteamPublishedFileId file, uint64_t* bytesDownloaded,
                                     uint64_t* bytesTotal) = 0;  // 54
};

#undef STEAM_UNUSED_SLOT
