// The test double of the Steam API library: what a test sets and reads. The
// double is built as a shared library from the runner's own declarations
// (net/steam/steam_api.h); a test finds this block through the exported
// "FakeSteam_Control" of the loaded library.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "net/steam/steam_api.h"

struct FakeBoard {
    SteamLeaderboard handle = 0;
    struct Entry {
        uint64_t steamId;
        int32_t rank;
        int32_t score;
        std::vector<int32_t> details;
    };
    std::vector<Entry> entries;
};

struct FakeItem {
    uint32_t state = 0;
    std::string folder;
    uint64_t size = 0;
    uint64_t downloaded = 0;
    uint64_t total = 0;
    SteamUGCDetails details{};
};

struct FakeSteamControl {
    // Start-up and identity.
    bool initOk = true;
    int initCalls = 0;
    int shutdownCalls = 0;
    bool loggedOn = true;
    uint64_t steamId = 0x0110000100ABCDEFull;
    SteamAppId appId = 480;
    bool overlayEnabled = true;
    std::string persona = "Player One";
    std::map<uint64_t, std::string> friendNames;
    std::set<uint64_t> namesToFetch;  // RequestUserInformation answers true for these
    std::string language = "english";
    std::string languages = "english,german";
    std::set<std::string> missingInterfaces;
    std::vector<std::string> interfacesAsked;
    bool warningHookSet = false;
    std::vector<std::string> calls;  // every method called, by name and arguments

    // Statistics.
    std::map<std::string, int32_t> intStats;
    std::map<std::string, float> floatStats;
    std::map<std::string, bool> achievements;
    bool storeAccepted = true;
    int storeCalls = 0;

    // Leaderboards: known boards by name; a find of another name is "not found"
    // unless created.
    std::map<std::string, FakeBoard> boards;
    SteamLeaderboard nextBoard = 7000;

    // Cloud files.
    std::map<std::string, std::string> files;
    uint64_t quotaTotal = 1000000, quotaFree = 600000;
    bool quotaOk = true;
    std::map<std::string, int32_t> shareResults;  // result per file (default 1)
    bool shareGivesNoHandle = false;
    int32_t publishResult = 1;

    // Screenshots.
    bool screenshotsHooked = false;
    SteamScreenshotHandle nextScreenshot = 90;

    // Workshop.
    std::map<uint64_t, FakeItem> items;
    std::vector<uint64_t> subscribed;
    std::vector<SteamUGCDetails> queryResults;
    std::set<uint64_t> releasedQueries;
    SteamUGCQueryHandle nextQuery = 500;
    int32_t updateStatus = 3;

    // The next call result fails with an I/O failure.
    bool nextCallIoFailure = false;
    // Callbacks (id, record bytes) the next RunCallbacks delivers.
    std::vector<std::pair<int32_t, std::string>> pendingCallbacks;
    int runCallbacksCalls = 0;
};

extern "C" FakeSteamControl* FakeSteam_Control();
using FakeSteamControlFn = FakeSteamControl* (*)();
using FakeSteamResetFn = void (*)();
