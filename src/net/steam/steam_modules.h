// The Steam modules' start-ups, shutdowns and the work the steam_* built-ins
// hand them. Every entry point here expects Steam to be started; the
// built-ins ask SteamIsInitialised before calling.
#pragma once
#include <cstdint>


// Statistics, achievements and leaderboards.
void Steam_UserStats_Init();
void Steam_UserStats_Process();
void Steam_UserStats_Shutdown();
bool SteamStats_Ready();
// 1 accepted (a store is now pending), else 0; 0 before the stats arrived.
int32_t SteamStats_SetAchievement(const char* name);
int32_t SteamStats_GetAchievement(const char* name);
int32_t SteamStats_ClearAchievement(const char* name);
int32_t SteamStats_SetStatInt(const char* name, int32_t value);
int32_t SteamStats_SetStatFloat(const char* name, float value);
int32_t SteamStats_SetAvgRate(const char* name, float count, double seconds);
int32_t SteamStats_GetStatInt(const char* name);
double SteamStats_GetStatFloat(const char* name);
// Stats ready and the interface present: the reset is made, a store pending.
bool SteamStats_ResetAll(bool achievementsToo);
// 1 when the user is logged on (the board is looked up or made), else 0.
int32_t SteamStats_CreateLeaderboard(const char* name, int32_t sortMethod, int32_t displayType);
// The post id, or -1 (not logged on).
int32_t SteamStats_UploadScore(const char* name, int32_t score, int32_t buffer, bool forceUpdate);
// The request id, or -1 (not logged on).
int32_t SteamStats_DownloadScores(const char* name, int32_t kind, int32_t start, int32_t end);

// Cloud files and screenshots.
void Steam_RemoteStorage_Init();
void Steam_RemoteStorage_Shutdown();
void Steam_Screenshots_Init();
void Steam_Screenshots_Shutdown();
int32_t SteamCloud_Write(const char* name, const void* data, int32_t size);
int32_t SteamCloud_WriteFile(const char* name, const char* localFile);
// The file's text (a memory-manager block the caller frees) or null.
char* SteamCloud_Read(const char* name);
int32_t SteamCloud_Share(const char* name);
int32_t SteamCloud_Publish(const char* file, const char* preview, const char* title, const char* description);
bool SteamCloud_PublishInProgress();
int32_t SteamScreenshot_TakeRequest();
double SteamScreenshot_Send(const char* localFile, int32_t width, int32_t height);

// Workshop items.
void Steam_UGC_Init();
void Steam_UGC_Shutdown();
void Steam_AddWorkshopFolder(uint64_t file);
int32_t SteamUGC_CreateItem(uint32_t consumerApp, int32_t fileType);
int32_t SteamUGC_SubmitItemUpdate(uint64_t update, const char* note);
int32_t SteamUGC_Subscribe(uint64_t file, bool subscribe);
int32_t SteamUGC_RequestDetails(uint64_t file, uint32_t maxAge);
int32_t SteamUGC_SendQuery(uint64_t query);
int32_t SteamUGC_Download(uint64_t content, const char* destination);
int32_t SteamUGC_SetItemContent(uint64_t update, const char* directory);
int32_t SteamUGC_SetItemPreview(uint64_t update, const char* file);
int32_t SteamUGC_GetItemUpdateProgress(uint64_t update, int32_t map);
int32_t SteamUGC_GetSubscribedItems(int32_t list);
int32_t SteamUGC_GetItemInstallInfo(uint64_t file, int32_t map);
int32_t SteamUGC_GetItemUpdateInfo(uint64_t file, int32_t map);
// The name of an update status (GetItemUpdateProgress).
const char* SteamUGC_StatusName(int32_t status);

// Overlay, friends and user.
void Steam_Friends_Init();
void Steam_Friends_Shutdown();
bool SteamFriends_OverlayActive();
// The request id; a known name posts its event at once.
int32_t SteamFriends_UserPersonaName(uint64_t steamId);
