// What the stand-in's parts share: the control block, the call log, call
// handles with their pending results, callbacks to deliver, and the
// interface objects the client serves.
#pragma once
#include <cstdint>
#include <string>

#include "fake_steam_abi.h"
#include "fake_steam_control.h"

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

// The interfaces' published class names, for the type information in front
// of each table (the stand-in has nothing else of these classes).
#define STANDIN_INTERFACE_TYPE(name)                    \
    struct __attribute__((visibility("hidden"))) name { \
        virtual ~name() = default;                      \
    }
STANDIN_INTERFACE_TYPE(ISteamClient);
STANDIN_INTERFACE_TYPE(ISteamUser);
STANDIN_INTERFACE_TYPE(ISteamFriends);
STANDIN_INTERFACE_TYPE(ISteamUtils);
STANDIN_INTERFACE_TYPE(ISteamUserStats);
STANDIN_INTERFACE_TYPE(ISteamApps);
STANDIN_INTERFACE_TYPE(ISteamRemoteStorage);
STANDIN_INTERFACE_TYPE(ISteamScreenshots);
STANDIN_INTERFACE_TYPE(ISteamUGC);
namespace standin {
STANDIN_INTERFACE_TYPE(Uncalled);
}
#undef STANDIN_INTERFACE_TYPE

namespace standin {

extern FakeSteamControl g_control;

void Log(const std::string& line);
std::string Name(const char* text);
// A call whose result record (id, bytes) the next RunCallbacks delivers; its
// handle.
uint64_t Later(int32_t id, const Record& record);
// A callback record the next RunCallbacks delivers.
void Notify(int32_t id, const Record& record);

// Record ids.
constexpr int32_t kOverlayActivated = 331;
constexpr int32_t kStatsReceived = 1101;
constexpr int32_t kStatsStored = 1102;
constexpr int32_t kAchievementStored = 1103;
constexpr int32_t kLeaderboardFound = 1104;
constexpr int32_t kScoresDownloaded = 1105;
constexpr int32_t kScoreUploaded = 1106;
constexpr int32_t kFileShared = 1307;
constexpr int32_t kFilePublished = 1309;
constexpr int32_t kSubscribeResult = 1313;
constexpr int32_t kUnsubscribeResult = 1315;
constexpr int32_t kDownloadResult = 1317;
constexpr int32_t kItemSubscribed = 1321;
constexpr int32_t kItemUnsubscribed = 1322;
constexpr int32_t kScreenshotRequested = 2302;
constexpr int32_t kQueryCompleted = 3401;
constexpr int32_t kDetailsResult = 3402;
constexpr int32_t kItemCreated = 3403;
constexpr int32_t kItemUpdateSubmitted = 3404;
constexpr int32_t kItemInstalled = 3405;

// The interfaces (slot counts as published).
Interface& UserInterface();
Interface& FriendsInterface();
Interface& UtilsInterface();
Interface& AppsInterface();
Interface& UserStatsInterface();
Interface& RemoteStorageInterface();
Interface& ScreenshotsInterface();
Interface& UGCInterface();
Interface& ClientInterface();
// Interfaces the runner asks for and never calls: no slot filled.
Interface& UncalledInterface(const char* version);

// The overlay closes one RunCallbacks after it opened.
void OverlayAfterRun();
// Back to an empty workshop and leaderboard state (the control block is
// reset by the caller).
void ResetServices();
void ResetWorkshop();

}  // namespace standin
