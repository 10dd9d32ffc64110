// The Steam library's binary interface as the runner declares it, against
// the published layouts: every record's size and offsets (static checks),
// every called method's parameter types and slot, the same slot read from
// the stand-in library's tables, and the callback objects the library
// calls into (their table of three slots, flags byte and record id).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fake_steam/fake_steam_control.h"
#include "net/steam/steam_core.h"
#include "net/steam_layout_checks.h"

namespace {

// A virtual member function's slot: under the Itanium C++ ABI the pointer
// holds one plus the slot's byte offset in the table.
template <typename F>
size_t HeaderSlot(F method) {
    // HeaderSlot reads the pointer's raw words, so the two-word layout is checked at compile time.
    // The first word describes the function; the second, an adjustment to the object pointer, is
    // not needed.
    static_assert(sizeof(F) == 2 * sizeof(uintptr_t), "a member function pointer is two words");
    uintptr_t words[2];
    std::memcpy(words, &method, sizeof(words));
    // For a plain function the first word is its address, which is even. SIZE_MAX matches no
    // published slot, so a method that lost its virtual keyword fails the comparison instead of
    // passing by chance.
    if ((words[0] & 1) == 0) return SIZE_MAX;  // not a virtual function
    // With eight-byte pointers slot 5 lies at byte 40 of the table and the pointer holds 41, so
    // (41 - 1) / 8 gives 5 again.
    return (words[0] - 1) / sizeof(void*);
}

struct Slot {
    const char* version;
    const char* method;
    const char* standIn;  // the stand-in's name for the function
    size_t published;
    size_t header;
};

// The published parameter types are part of each row: a declaration with
// other types does not compile.
#define SLOT_AS(C, version, method, standIn, R, A, slot) \
    Slot { version, #method, standIn, slot, HeaderSlot(static_cast<R(C::*) A>(&C::method)) }
#define SLOT(C, version, method, R, A, slot) SLOT_AS(C, version, method, #method, R, A, slot)

constexpr const char* kClient = "SteamClient017";
constexpr const char* kUser = "SteamUser018";
constexpr const char* kFriends = "SteamFriends015";
constexpr const char* kUtils = "SteamUtils007";
constexpr const char* kStats = "STEAMUSERSTATS_INTERFACE_VERSION011";
constexpr const char* kApps = "STEAMAPPS_INTERFACE_VERSION007";
constexpr const char* kStorage = "STEAMREMOTESTORAGE_INTERFACE_VERSION013";
constexpr const char* kShots = "STEAMSCREENSHOTS_INTERFACE_VERSION002";
constexpr const char* kUGC = "STEAMUGC_INTERFACE_VERSION007";

using Getter = void*(HSteamUser, HSteamPipe, const char*);
using Text = const char*;

// Only methods that the runner calls have a row, so gaps in the numbers are normal: the client
// interface goes from 5 to 8. A new call needs a new row here, with its slot taken from the
// published interface. For an overloaded name the parameter list also chooses the overload, so
// GetStat with int32_t* yields slot 1 and with float* slot 2.
std::vector<Slot> CalledSlots() {
    return {
        SLOT(ISteamClient, kClient, GetISteamUser, ISteamUser*, (HSteamUser, HSteamPipe, Text), 5),
        SLOT(ISteamClient, kClient, GetISteamFriends, ISteamFriends*, (HSteamUser, HSteamPipe, Text), 8),
        SLOT(ISteamClient, kClient, GetISteamUtils, ISteamUtils*, (HSteamPipe, Text), 9),
        SLOT(ISteamClient, kClient, GetISteamMatchmaking, void*, (HSteamUser, HSteamPipe, Text), 10),
        SLOT(ISteamClient, kClient, GetISteamMatchmakingServers, void*, (HSteamUser, HSteamPipe, Text), 11),
        SLOT(ISteamClient, kClient, GetISteamUserStats, ISteamUserStats*, (HSteamUser, HSteamPipe, Text), 13),
        SLOT(ISteamClient, kClient, GetISteamApps, ISteamApps*, (HSteamUser, HSteamPipe, Text), 15),
        SLOT(ISteamClient, kClient, GetISteamNetworking, void*, (HSteamUser, HSteamPipe, Text), 16),
        SLOT(ISteamClient, kClient, GetISteamRemoteStorage, ISteamRemoteStorage*, (HSteamUser, HSteamPipe, Text), 17),
        SLOT(ISteamClient, kClient, GetISteamScreenshots, ISteamScreenshots*, (HSteamUser, HSteamPipe, Text), 18),
        SLOT(ISteamClient, kClient, SetWarningMessageHook, void, (void (*)(int, const char*)), 21),
        SLOT(ISteamClient, kClient, GetISteamHTTP, void*, (HSteamUser, HSteamPipe, Text), 23),
        SLOT(ISteamClient, kClient, GetISteamUnifiedMessages, void*, (HSteamUser, HSteamPipe, Text), 24),
        SLOT(ISteamClient, kClient, GetISteamController, void*, (HSteamUser, HSteamPipe, Text), 25),
        SLOT(ISteamClient, kClient, GetISteamUGC, ISteamUGC*, (HSteamUser, HSteamPipe, Text), 26),
        SLOT(ISteamClient, kClient, GetISteamAppList, void*, (HSteamUser, HSteamPipe, Text), 27),
        SLOT(ISteamClient, kClient, GetISteamMusic, void*, (HSteamUser, HSteamPipe, Text), 28),
        SLOT(ISteamClient, kClient, GetISteamMusicRemote, void*, (HSteamUser, HSteamPipe, Text), 29),
        SLOT(ISteamClient, kClient, GetISteamHTMLSurface, void*, (HSteamUser, HSteamPipe, Text), 30),
        SLOT(ISteamClient, kClient, GetISteamInventory, void*, (HSteamUser, HSteamPipe, Text), 34),
        SLOT(ISteamClient, kClient, GetISteamVideo, void*, (HSteamUser, HSteamPipe, Text), 35),

        SLOT(ISteamUser, kUser, BLoggedOn, bool, (), 1),
        SLOT(ISteamUser, kUser, GetSteamID, CSteamID, (), 2),

        SLOT(ISteamFriends, kFriends, GetPersonaName, Text, (), 0),
        SLOT(ISteamFriends, kFriends, GetFriendPersonaName, Text, (CSteamID), 7),
        SLOT(ISteamFriends, kFriends, ActivateGameOverlay, void, (Text), 28),
        SLOT(ISteamFriends, kFriends, ActivateGameOverlayToUser, void, (Text, CSteamID), 29),
        SLOT(ISteamFriends, kFriends, ActivateGameOverlayToWebPage, void, (Text), 30),
        SLOT(ISteamFriends, kFriends, ActivateGameOverlayToStore, void, (uint32_t, EOverlayToStoreFlag), 31),
        SLOT(ISteamFriends, kFriends, RequestUserInformation, bool, (CSteamID, bool), 37),

        SLOT(ISteamUtils, kUtils, GetAppID, uint32_t, (), 9),
        SLOT(ISteamUtils, kUtils, IsOverlayEnabled, bool, (), 17),

        SLOT(ISteamUserStats, kStats, RequestCurrentStats, bool, (), 0),
        SLOT_AS(ISteamUserStats, kStats, GetStat, "GetStat(int32)", bool, (Text, int32_t*), 1),
        SLOT_AS(ISteamUserStats, kStats, GetStat, "GetStat(float)", bool, (Text, float*), 2),
        SLOT_AS(ISteamUserStats, kStats, SetStat, "SetStat(int32)", bool, (Text, int32_t), 3),
        SLOT_AS(ISteamUserStats, kStats, SetStat, "SetStat(float)", bool, (Text, float), 4),
        SLOT(ISteamUserStats, kStats, UpdateAvgRateStat, bool, (Text, float, double), 5),
        SLOT(ISteamUserStats, kStats, GetAchievement, bool, (Text, bool*), 6),
        SLOT(ISteamUserStats, kStats, SetAchievement, bool, (Text), 7),
        SLOT(ISteamUserStats, kStats, ClearAchievement, bool, (Text), 8),
        SLOT(ISteamUserStats, kStats, StoreStats, bool, (), 10),
        SLOT(ISteamUserStats, kStats, ResetAllStats, bool, (bool), 21),
        SLOT(ISteamUserStats, kStats, FindOrCreateLeaderboard, uint64_t,
             (Text, ELeaderboardSortMethod, ELeaderboardDisplayType), 22),
        SLOT(ISteamUserStats, kStats, FindLeaderboard, uint64_t, (Text), 23),
        SLOT(ISteamUserStats, kStats, GetLeaderboardName, Text, (uint64_t), 24),
        SLOT(ISteamUserStats, kStats, DownloadLeaderboardEntries, uint64_t,
             (uint64_t, ELeaderboardDataRequest, int32_t, int32_t), 28),
        SLOT(ISteamUserStats, kStats, GetDownloadedLeaderboardEntry, bool,
             (uint64_t, int32_t, LeaderboardEntry_t*, int32_t*, int32_t), 30),
        SLOT(ISteamUserStats, kStats, UploadLeaderboardScore, uint64_t,
             (uint64_t, ELeaderboardUploadScoreMethod, int32_t, const int32_t*, int32_t), 31),

        SLOT(ISteamApps, kApps, GetCurrentGameLanguage, Text, (), 4),
        SLOT(ISteamApps, kApps, GetAvailableGameLanguages, Text, (), 5),

        SLOT(ISteamRemoteStorage, kStorage, FileWrite, bool, (Text, const void*, int32_t), 0),
        SLOT(ISteamRemoteStorage, kStorage, FileRead, int32_t, (Text, void*, int32_t), 1),
        SLOT(ISteamRemoteStorage, kStorage, FileForget, bool, (Text), 5),
        SLOT(ISteamRemoteStorage, kStorage, FileDelete, bool, (Text), 6),
        SLOT(ISteamRemoteStorage, kStorage, FileShare, uint64_t, (Text), 7),
        SLOT(ISteamRemoteStorage, kStorage, SetSyncPlatforms, bool, (Text, ERemoteStoragePlatform), 8),
        SLOT(ISteamRemoteStorage, kStorage, FileExists, bool, (Text), 13),
        SLOT(ISteamRemoteStorage, kStorage, FilePersisted, bool, (Text), 14),
        SLOT(ISteamRemoteStorage, kStorage, GetFileSize, int32_t, (Text), 15),
        SLOT(ISteamRemoteStorage, kStorage, GetQuota, bool, (int32_t*, int32_t*), 20),
        SLOT(ISteamRemoteStorage, kStorage, IsCloudEnabledForAccount, bool, (), 21),
        SLOT(ISteamRemoteStorage, kStorage, IsCloudEnabledForApp, bool, (), 22),
        SLOT(ISteamRemoteStorage, kStorage, PublishWorkshopFile, uint64_t,
             (Text, Text, uint32_t, Text, Text, ERemoteStoragePublishedFileVisibility, SteamParamStringArray_t*,
              EWorkshopFileType),
             30),
        SLOT(ISteamRemoteStorage, kStorage, UGCDownloadToLocation, uint64_t, (uint64_t, Text, uint32_t), 54),

        SLOT(ISteamScreenshots, kShots, AddScreenshotToLibrary, uint32_t, (Text, Text, int32_t, int32_t), 1),
        SLOT(ISteamScreenshots, kShots, HookScreenshots, void, (bool), 3),

        SLOT(ISteamUGC, kUGC, CreateQueryUserUGCRequest, uint64_t,
             (uint32_t, EUserUGCList, EUGCMatchingUGCType, EUserUGCListSortOrder, uint32_t, uint32_t, uint32_t), 0),
        SLOT(ISteamUGC, kUGC, CreateQueryAllUGCRequest, uint64_t,
             (EUGCQuery, EUGCMatchingUGCType, uint32_t, uint32_t, uint32_t), 1),
        SLOT(ISteamUGC, kUGC, SendQueryUGCRequest, uint64_t, (uint64_t), 3),
        SLOT(ISteamUGC, kUGC, GetQueryUGCResult, bool, (uint64_t, uint32_t, SteamUGCDetails_t*), 4),
        SLOT(ISteamUGC, kUGC, ReleaseQueryUGCRequest, bool, (uint64_t), 13),
        SLOT(ISteamUGC, kUGC, AddRequiredTag, bool, (uint64_t, Text), 14),
        SLOT(ISteamUGC, kUGC, AddExcludedTag, bool, (uint64_t, Text), 15),
        SLOT(ISteamUGC, kUGC, SetReturnLongDescription, bool, (uint64_t, bool), 17),
        SLOT(ISteamUGC, kUGC, SetReturnTotalOnly, bool, (uint64_t, bool), 21),
        SLOT(ISteamUGC, kUGC, SetAllowCachedResponse, bool, (uint64_t, uint32_t), 23),
        SLOT(ISteamUGC, kUGC, SetCloudFileNameFilter, bool, (uint64_t, Text), 24),
        SLOT(ISteamUGC, kUGC, SetMatchAnyTag, bool, (uint64_t, bool), 25),
        SLOT(ISteamUGC, kUGC, SetSearchText, bool, (uint64_t, Text), 26),
        SLOT(ISteamUGC, kUGC, SetRankedByTrendDays, bool, (uint64_t, uint32_t), 27),
        SLOT(ISteamUGC, kUGC, RequestUGCDetails, uint64_t, (uint64_t, uint32_t), 29),
        SLOT(ISteamUGC, kUGC, CreateItem, uint64_t, (uint32_t, EWorkshopFileType), 30),
        SLOT(ISteamUGC, kUGC, StartItemUpdate, uint64_t, (uint32_t, uint64_t), 31),
        SLOT(ISteamUGC, kUGC, SetItemTitle, bool, (uint64_t, Text), 32),
        SLOT(ISteamUGC, kUGC, SetItemDescription, bool, (uint64_t, Text), 33),
        SLOT(ISteamUGC, kUGC, SetItemVisibility, bool, (uint64_t, ERemoteStoragePublishedFileVisibility), 36),
        SLOT(ISteamUGC, kUGC, SetItemTags, bool, (uint64_t, const SteamParamStringArray_t*), 37),
        SLOT(ISteamUGC, kUGC, SetItemContent, bool, (uint64_t, Text), 38),
        SLOT(ISteamUGC, kUGC, SetItemPreview, bool, (uint64_t, Text), 39),
        SLOT(ISteamUGC, kUGC, SubmitItemUpdate, uint64_t, (uint64_t, Text), 42),
        SLOT(ISteamUGC, kUGC, GetItemUpdateProgress, EItemUpdateStatus, (uint64_t, uint64_t*, uint64_t*), 43),
        SLOT(ISteamUGC, kUGC, SubscribeItem, uint64_t, (uint64_t), 48),
        SLOT(ISteamUGC, kUGC, UnsubscribeItem, uint64_t, (uint64_t), 49),
        SLOT(ISteamUGC, kUGC, GetNumSubscribedItems, uint32_t, (), 50),
        SLOT(ISteamUGC, kUGC, GetSubscribedItems, uint32_t, (uint64_t*, uint32_t), 51),
        SLOT(ISteamUGC, kUGC, GetItemState, uint32_t, (uint64_t), 52),
        SLOT(ISteamUGC, kUGC, GetItemInstallInfo, bool, (uint64_t, uint64_t*, char*, uint32_t, uint32_t*), 53),
        SLOT(ISteamUGC, kUGC, GetItemDownloadInfo, bool, (uint64_t, uint64_t*, uint64_t*), 54),
    };
}

TEST(SteamAbiTest, EveryCalledMethodSitsInItsPublishedSlotInTheRunnerAndTheStandIn) {
    void* library = dlopen(FAKE_STEAM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    // The library exports two lookups: one gives the object for a version string, the other the
    // address of a named function within it. The test needs both to compare a table entry with the
    // function that should be there.
    auto object = reinterpret_cast<FakeSteamInterfaceFn>(dlsym(library, "FakeSteam_Interface"));
    auto function = reinterpret_cast<FakeSteamSlotFn>(dlsym(library, "FakeSteam_Slot"));
    ASSERT_NE(object, nullptr);
    ASSERT_NE(function, nullptr);
    for (const Slot& s : CalledSlots()) {
        SCOPED_TRACE(std::string(s.version) + " " + s.standIn);
        // The runner's side needs no object, since the slot comes from the declaration alone. An
        // inserted, removed or reordered virtual method shifts the ones after it and shows up
        // here.
        EXPECT_EQ(s.header, s.published) << "the runner's declaration";
        void* instance = object(s.version);
        ASSERT_NE(instance, nullptr);
        // The first word of an object with virtual methods points at its table. Reading the table
        // directly compares addresses without calling any of the methods.
        void* const* table = *static_cast<void* const* const*>(instance);
        // Checked on its own, because an unknown name and an empty table entry would both be null
        // and would pass the next comparison as equal.
        EXPECT_NE(function(s.version, s.standIn), nullptr);
        EXPECT_EQ(table[s.published], function(s.version, s.standIn)) << "the stand-in's table";
    }
    // The objects and tables belong to the library, so it may be unloaded only after the last row
    // has been compared.
    dlclose(library);
}

// ------------------------------------------------------------- the objects the library calls into

struct Owner {
    // The run count tells a delivery from a record that was ignored, even when the delivered
    // values equal the old ones.
    int runs = 0;
    bool ioFailure = false;
    int32_t score = 0;
    void Overlay(GameOverlayActivated_t* r) {
        ++runs;
        // The score field does double duty and holds the overlay flag here, so a test can see that
        // the record itself got through and not just the call.
        score = r->m_bActive;
    }
    void Uploaded(LeaderboardScoreUploaded_t* r, bool io) {
        ++runs;
        ioFailure = io;
        score = r->m_nScore;
    }
};

// The library's view: the object's first word points at its slots.
void* TableSlot(CCallbackBase* object, int slot) { return (*reinterpret_cast<void***>(object))[slot]; }
// The object goes in as an explicit first argument, the place where a virtual method expects its
// this pointer. That is how code knowing only the table would call it, so the declared order of
// the methods is put to the test as well.
void RunSlot0(CCallbackBase* object, void* record) {
    reinterpret_cast<void (*)(void*, void*)>(TableSlot(object, 0))(object, record);
}
// The call-result form adds the I/O failure flag and the handle of the finished call. The order
// and types of these arguments must match the runner's method, since the cast removes the
// compiler's check.
void RunSlot1(CCallbackBase* object, void* record, bool io, uint64_t call) {
    reinterpret_cast<void (*)(void*, void*, bool, uint64_t)>(TableSlot(object, 1))(object, record, io, call);
}
// The third slot returns the size in bytes of the record that the object expects.
int SizeSlot(CCallbackBase* object) { return reinterpret_cast<int (*)(void*)>(TableSlot(object, 2))(object); }
// Distance in bytes from the start of the object, used to check the fields against the layout the
// library reads.
ptrdiff_t OffsetIn(const void* object, const void* member) {
    return static_cast<const char*>(member) - static_cast<const char*>(object);
}

// Stands in for the library's own list of waiting call results. It is global because the lambdas
// that fill it capture nothing.
std::vector<std::pair<CCallbackBase*, uint64_t>> g_registered;

class SteamCallbackObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = g_Steam;
        // A fresh state keeps functions left by another test out of this one; only the two
        // registration functions are then put back, as fakes.
        g_Steam = SteamState{};
        g_registered.clear();
        g_Steam.registerCallResult = [](CCallbackBase* o, SteamAPICall call) { g_registered.emplace_back(o, call); };
        g_Steam.unregisterCallResult = [](CCallbackBase* o, SteamAPICall call) {
            // Removes only an entry in which both the object and the handle match, so giving up
            // the wrong handle would leave the old entry behind for the test to see.
            std::erase(g_registered, std::make_pair(o, call));
        };
    }
    // Objects local to a test body are destroyed before TearDown, so whatever they do at their end
    // still meets the fakes and not the restored state.
    void TearDown() override { g_Steam = saved; }
    SteamState saved;
};

TEST_F(SteamCallbackObjectTest, ACallbackTakesItsRecordThroughEitherRunSlot) {
    Owner owner;
    CCallback<Owner, GameOverlayActivated_t> callback(&owner, &Owner::Overlay);
    // From here on the test uses the base pointer, which is all that the library is given.
    CCallbackBase* object = &callback;
    // With eight-byte pointers the flags lie at byte 8, right after the table pointer, and the
    // record id at byte 12. The four bytes between them hold the single flags byte and its
    // padding.
    EXPECT_EQ(OffsetIn(object, &object->m_nCallbackFlags), static_cast<ptrdiff_t>(sizeof(void*)));
    EXPECT_EQ(OffsetIn(object, &object->m_iCallback), static_cast<ptrdiff_t>(sizeof(void*) + 4));
    EXPECT_EQ(object->m_nCallbackFlags, 0) << "starts with no flags";
    EXPECT_EQ(object->m_iCallback, 331) << "the id is set before anything is registered";
    // The overlay record is a single byte, so a record that grew through padding or a wider field
    // would fail here.
    EXPECT_EQ(SizeSlot(object), 1);
    GameOverlayActivated_t shown{1};
    RunSlot0(object, &shown);
    EXPECT_EQ(owner.runs, 1);
    EXPECT_EQ(owner.score, 1);
    GameOverlayActivated_t hidden{0};
    // The handle of 0 and the failure flag play no part for a callback: it runs whatever they are.
    // A call result, tested next, compares the handle first.
    RunSlot1(object, &hidden, false, 0);
    EXPECT_EQ(owner.runs, 2) << "a callback delivered with the call-result form";
    EXPECT_EQ(owner.score, 0);
}

TEST_F(SteamCallbackObjectTest, ACallResultRunsOnceForItsOwnHandle) {
    Owner owner;
    // Unlike a callback, this object waits for one handle at a time. Set arms it, a matching
    // delivery runs the owner's method and disarms it, and until it is armed again further
    // deliveries are ignored.
    CCallResult<Owner, LeaderboardScoreUploaded_t> result(&owner, &Owner::Uploaded);
    CCallbackBase* object = &result;
    EXPECT_EQ(object->m_iCallback, 1106);
    EXPECT_EQ(SizeSlot(object), 28);
    LeaderboardScoreUploaded_t record{};
    record.m_nScore = 40;
    // The rows share one object and run in order, so runs is a running total and ioSeen is the
    // value left by the latest delivery. For example, 77 stays armed through the delivery for 76,
    // runs once on its own with an I/O failure, and is then ignored when it comes again.
    struct Case {
        const char* what;
        uint64_t arm;  // 0: leave as it is
        int slot;
        uint64_t call;
        bool io;
        int runs;  // after the delivery
        bool ioSeen;
        bool armed;
    } cases[] = {
        {"another call's result", 77, 1, 76, false, 0, false, true},
        {"its own, with an I/O failure", 0, 1, 77, true, 1, true, false},
        {"once only", 0, 1, 77, false, 1, true, false},
        {"the one-argument form: no I/O failure", 78, 0, 0, false, 2, false, false},
        {"nothing armed", 0, 0, 0, false, 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.arm != 0) {
            EXPECT_TRUE(result.Set(c.arm));
            // Arming must register at once, with the base pointer and the same handle, since that
            // pair is what tells the library where to deliver.
            EXPECT_EQ(g_registered.back(), std::make_pair(object, c.arm));
        }
        // This form carries no handle, so there is nothing to compare: an armed object runs, and
        // one that is not armed must stay silent. The failure flag then reads false, which clears
        // the true left by the earlier row.
        if (c.slot == 0) {
            RunSlot0(object, &record);
        } else {
            RunSlot1(object, &record, c.io, c.call);
        }
        EXPECT_EQ(owner.runs, c.runs);
        EXPECT_EQ(owner.ioFailure, c.ioSeen);
        EXPECT_EQ(result.Armed(), c.armed);
    }
    EXPECT_EQ(owner.score, 40);
    // Re-arming gives up the old handle first; no handle arms nothing.
    g_registered.clear();
    ASSERT_TRUE(result.Set(90));
    ASSERT_TRUE(result.Set(91));
    // Only 91 is left, which shows that the second Set unregistered 90 with the same object and
    // handle that had been registered.
    EXPECT_EQ(g_registered, (std::vector<std::pair<CCallbackBase*, uint64_t>>{{object, 91}}));
    // Setting handle 0 serves as a cancel: it returns false, takes 91 out of the list and leaves
    // the object unarmed.
    EXPECT_FALSE(result.Set(0));
    EXPECT_TRUE(g_registered.empty());
    EXPECT_FALSE(result.Armed());
    // A library that cannot register call results arms nothing either.
    g_Steam.registerCallResult = nullptr;
    // With no function to register with, no result could ever be delivered, so Set has to report
    // failure and must not call through the null pointer.
    EXPECT_FALSE(result.Set(92));
}

}  // namespace
