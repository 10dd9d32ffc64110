// The stand-in for the Steam API library: what a test sets and reads. The
// stand-in is a shared library written from the library's published binary
// interface alone (its own slot tables, record offsets and calls into the
// runner's callback objects; it shares no declaration with the runner), so
// the runner's layouts are checked against it. A test finds this block
// through the exported "FakeSteam_Control" of the loaded library.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct FakeBoard {
    uint64_t handle = 0;
    bool ascending = false;  // a lower score ranks higher
    struct Entry {
        uint64_t steamId;
        int32_t rank;
        int32_t score;
        std::vector<int32_t> details;
    };
    std::vector<Entry> entries;  // in rank order
};

struct FakeItem {
    uint32_t state = 0;
    std::string folder;
    uint64_t size = 0;
    uint64_t downloaded = 0;
    uint64_t total = 0;
    // What a query or a details request reports.
    int32_t result = 1;
    uint32_t consumerApp = 480;
    std::string title, description, tags;  // tags comma-separated
    uint64_t owner = 0;
    int32_t visibility = 0;
    std::string fileName;
    uint64_t fileHandle = 0;
    float score = 0;
    bool listed = false;  // found by queries
};

struct FakeSteamControl {
    // Start-up and identity.
    bool initOk = true;
    int initCalls = 0;
    int shutdownCalls = 0;
    bool loggedOn = true;
    uint64_t steamId = 0x0110000100ABCDEFull;
    uint32_t appId = 480;
    bool overlayEnabled = true;
    std::string persona = "Player One";
    std::map<uint64_t, std::string> friendNames;
    std::set<uint64_t> namesToFetch;  // RequestUserInformation answers true for these
    std::string language = "english";
    std::string languages = "english,german";
    std::set<std::string> missingInterfaces;
    std::vector<std::string> interfacesAsked;  // "<getter> <version>"
    bool warningHookSet = false;
    std::vector<std::string> calls;  // methods called, by name and arguments

    // How the library treats the objects the runner registers (what the
    // published interface leaves open): whether registering writes the
    // record id into the object, which Run form a callback and a call result
    // are delivered with (1: record only; 3: record, I/O failure, handle),
    // and whether the record size is asked before a callback is delivered.
    bool writeIdOnRegister = false;
    int callbackRunForm = 1;
    int callResultRunForm = 3;
    bool askCallbackSize = true;
    // What the runner did that the library would not accept (a record size
    // or id that does not match, a flag it should not set, a callback still
    // registered at shutdown).
    std::vector<std::string> abiErrors;

    // Statistics: RequestCurrentStats answers with the user's stats when
    // statsArrive; StoreStats reports the store and each changed achievement.
    bool statsArrive = true;
    std::map<std::string, int32_t> intStats;
    std::map<std::string, float> floatStats;
    std::map<std::string, bool> achievements = {{"ACH_WIN", false}};  // the game's, locked
    std::set<std::string> changedAchievements;
    bool storeAccepted = true;
    int storeCalls = 0;

    // Leaderboards: known boards by name; a find of another name is "not found"
    // unless created.
    std::map<std::string, FakeBoard> boards;
    uint64_t nextBoard = 7000;

    // Cloud files.
    std::map<std::string, std::string> files;
    int32_t quotaTotal = 1000000, quotaFree = 600000;
    bool quotaOk = true;
    std::map<std::string, int32_t> shareResults;  // result per file (default 1)
    bool shareGivesNoHandle = false;
    int32_t publishResult = 1;
    int32_t lastPublishTagCount = -1;  // -1: no tag list given

    // Screenshots: key presses are reported while hooked.
    bool screenshotsHooked = false;
    int screenshotKeyPresses = 0;  // delivered by the next RunCallbacks
    uint32_t nextScreenshot = 90;

    // Overlay: an activation opens it (reported by the next RunCallbacks)
    // and the user closes it one RunCallbacks later.
    bool overlayOpens = true;

    // Workshop.
    std::map<uint64_t, FakeItem> items;
    std::vector<uint64_t> subscribed;
    std::set<uint64_t> releasedQueries;
    uint64_t nextQuery = 500;
    uint64_t nextItem = 4242;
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
// The stand-in's own function in a slot of one of its interfaces (by the
// version string the client serves it under), null when it has none there.
using FakeSteamSlotFn = void* (*)(const char* version, const char* method);
// The object the client serves under a version string (the client itself
// for "SteamClient017").
using FakeSteamInterfaceFn = void* (*)(const char* version);
