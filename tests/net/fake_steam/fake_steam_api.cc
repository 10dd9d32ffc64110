// The stand-in's entry points, its client and its dispatcher: callbacks and
// call results are delivered only inside SteamAPI_RunCallbacks, through the
// slots of the runner's callback objects, after the checks the library's
// side of the contract allows (record id and size, flags).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fake_steam_internal.h"

namespace standin {

// Plays the library's side of the contract: serves interface objects by version string and
// delivers queued records to the objects the runner registers. Service code queues callbacks with
// Notify and call results with Later; SteamAPI_RunCallbacks matches them against g_callbacks and
// g_callResults and runs the matching objects. A broken rule is added to g_control.abiErrors and
// the work goes on, so a test reads the list afterwards; only a call to an unfilled slot aborts.
// ClientInterface must have run before an interface can be looked up by version, which the lookup
// functions see to themselves.
FakeSteamControl g_control;

namespace {

// Holds its own copy of the record bytes, so the service that built the record may forget it. The
// I/O failure is fixed when the call is made, not when it is delivered.
struct PendingResult {
    uint64_t call;
    int32_t id;
    std::string record;
    bool ioFailure;
};

// Pairs of object and record id, in order of registration. The objects belong to the runner; one
// object may stand here under several ids.
std::vector<std::pair<void*, int32_t>> g_callbacks;
// Keyed by call handle, so a call has at most one object: registering a second one for the same
// call replaces the first.
std::map<uint64_t, void*> g_callResults;
std::deque<PendingResult> g_results;
// Starts above 0, since 0 means "no call" to the register function. FakeSteam_Reset leaves it
// alone, so a handle kept from before a reset never matches a later result.
uint64_t g_nextCall = 1000;
// The map is a local static, so it exists as soon as the first Interface constructor asks for it,
// whatever the order of initialization. It does not own the objects.
std::map<std::string, Interface*>& Registry() {
    static std::map<std::string, Interface*> interfaces;
    return interfaces;
}

constexpr int32_t kUser = 1;
constexpr int32_t kPipe = 2;

void AbiError(const std::string& text) { g_control.abiErrors.push_back(text); }

// Slots nobody filled: the runner called a slot it should not have.
template <int Slot>
void Trap(void* self) {
    const char* version = "an unknown interface";
    // A slot receives only the object pointer, so the version is found by comparing addresses. The
    // slot number comes from the template argument, which is why each slot needs a Trap of its
    // own.
    for (const auto& [name, object] : Registry())
        if (object == self) version = name.c_str();
    std::fprintf(stderr, "Steam stand-in: slot %d of %s called, which the runner never uses\n", Slot, version);
    std::abort();
}
// Writes Trap<0>, Trap<1> and so on through a fold over the indices. The element access is
// unchecked, so the vector must already hold as many slots as there are indices.
template <size_t... I>
void FillTraps(std::vector<void*>& slots, std::index_sequence<I...>) {
    ((slots[I] = reinterpret_cast<void*>(&Trap<static_cast<int>(I)>)), ...);
}
// Upper bound for the slot count of an interface. One built with more slots would have null
// entries after slot 71 instead of traps.
constexpr int kMostSlots = 72;

// The client's getters serve an interface only under its own version
// string and for the user and pipe start-up handed out.
Interface* Serve(const char* getter, int32_t user, int32_t pipe, const char* version, const char* expected,
                 Interface& object) {
    const std::string v = Name(version);
    // Logged before the check, so a refused request shows up as well.
    g_control.interfacesAsked.push_back(std::string(getter) + " " + v);
    // For example "SteamUser018" with user 1 and pipe 2 is served, while the same string with user
    // 2 gives null. A test lists a version in missingInterfaces to act as a library without it.
    if (user != kUser || pipe != kPipe || v != expected || g_control.missingInterfaces.count(v) != 0) return nullptr;
    return &object;
}

// The lambda captures nothing, so it converts to the plain function pointer a slot needs. The
// object expression sits in its body and is evaluated on each call, so an uncalled interface is
// first built when its getter is used.
#define STANDIN_GETTER(getter, version, object)                                                       \
    [](void*, int32_t user, int32_t pipe, const char* v) -> void* {                                   \
        return Serve(getter, user, pipe, v, version, object);                                         \
    }

// A failed check is only recorded; the record is delivered all the same, so one run can show
// several errors.
void DeliverCallback(void* object, int32_t id, std::string& record) {
    if ((ObjectFlags(object) & kFlagRegistered) == 0) AbiError("callback " + std::to_string(id) + " lost its flag");
    // With askCallbackSize off the object's size function is not called at all, because the
    // condition stops at its first half.
    if (g_control.askCallbackSize && RecordSizeOf(object) != static_cast<int>(record.size())) {
        AbiError("callback " + std::to_string(id) + " takes " + std::to_string(RecordSizeOf(object)) +
                 " bytes, the record has " + std::to_string(record.size()));
    }
    if (g_control.callbackRunForm == 3) {
        // A callback belongs to no call, so the longer form gets "no failure" and handle 0. Any
        // form other than 3 means record only.
        RunResult(object, record.data(), false, 0);
    } else {
        RunRecord(object, record.data());
    }
}

void DeliverResult(void* object, PendingResult& r) {
    if (ObjectRecordId(object) != r.id) {
        AbiError("call result object names record " + std::to_string(ObjectRecordId(object)) + ", the call gave " +
                 std::to_string(r.id));
    }
    // Call results have no switch like askCallbackSize: their size is checked each time.
    if (RecordSizeOf(object) != static_cast<int>(r.record.size())) {
        AbiError("call result " + std::to_string(r.id) + " takes " + std::to_string(RecordSizeOf(object)) +
                 " bytes, the record has " + std::to_string(r.record.size()));
    }
    // Cleared before the handler runs, so a handler that registers the same object for a new call
    // keeps the flag that registration sets. Clearing it afterwards would wipe it.
    ObjectFlags(object) &= static_cast<uint8_t>(~kFlagRegistered);
    if (g_control.callResultRunForm == 1) {
        RunRecord(object, r.record.data());
    } else {
        RunResult(object, r.record.data(), r.ioFailure, r.call);
    }
}

}  // namespace

void Log(const std::string& line) { g_control.calls.push_back(line); }

// Building a std::string from a null pointer is undefined, so null becomes a visible word in logs
// and lookups.
std::string Name(const char* text) { return text != nullptr ? text : "<null>"; }

uint64_t Later(int32_t id, const Record& record) {
    const uint64_t call = g_nextCall++;
    g_results.push_back(PendingResult{call, id, record.Bytes(), g_control.nextCallIoFailure});
    // The failure applies to one call: it has just been stored with this result, and the next call
    // succeeds unless the test sets it again.
    g_control.nextCallIoFailure = false;
    return call;
}

void Notify(int32_t id, const Record& record) { g_control.pendingCallbacks.emplace_back(id, record.Bytes()); }

Interface::Interface(const char* version, const std::type_info& type, int slots) : m_version(version) {
    // The traps are written for all 72 slots and the vector is then cut to the real count, because
    // FillTraps needs its size at compile time. The client keeps 36 of them.
    m_slots.assign(kMostSlots, nullptr);
    FillTraps(m_slots, std::make_index_sequence<kMostSlots>());
    m_slots.resize(static_cast<size_t>(slots));
    m_names.assign(static_cast<size_t>(slots), "");
    // Two words stand in front of the slots, as in an Itanium C++ ABI virtual table: the offset to
    // the top (null, so 0) and the type information. With 36 slots there are 38 words, and slot 8
    // is word 10.
    m_words.assign(2, nullptr);
    m_words[1] = const_cast<std::type_info*>(&type);
    m_words.insert(m_words.end(), m_slots.begin(), m_slots.end());
    // Taken after the insert, which may move the storage. From here on m_words must not grow, or
    // the table pointer would dangle; SetSlot only overwrites in place.
    m_table = m_words.data() + 2;
    Registry()[version] = this;
}

void Interface::SetSlot(int slot, const char* method, void* fn) {
    m_slots.at(static_cast<size_t>(slot)) = fn;
    // Callers through the table reach m_words, while Find reads m_slots, so both copies must
    // change together. The at() calls throw for a slot beyond the interface's count.
    m_words.at(static_cast<size_t>(slot) + 2) = fn;
    m_names.at(static_cast<size_t>(slot)) = method;
}

// Unfilled slots carry no method name, so asking for a method that was never set gives null, not
// the address of a trap.
void* Interface::Find(const char* method) const {
    for (size_t i = 0; i < m_names.size(); ++i)
        if (m_names[i] == method) return m_slots[i];
    return nullptr;
}

Interface& UncalledInterface(const char* version) {
    static std::map<std::string, std::unique_ptr<Interface>> objects;
    // One object per version, kept for the life of the library. The pointer in the map keeps its
    // address stable, which the registry and the runner rely on.
    std::unique_ptr<Interface>& object = objects[version];
    if (object == nullptr) object = std::make_unique<Interface>(version, typeid(Uncalled), kMostSlots);
    return *object;
}

// "SteamClient017".
Interface& ClientInterface() {
    static Interface client("SteamClient017", typeid(ISteamClient), 36);
    static bool filled = false;
    if (filled) return client;
    // The static object is built once, and the flag makes the filling below happen once too.
    filled = true;
    // Every interface exists from the start, so it can be looked up by version.
    UserInterface();
    FriendsInterface();
    UtilsInterface();
    AppsInterface();
    UserStatsInterface();
    RemoteStorageInterface();
    ScreenshotsInterface();
    UGCInterface();
    using Getter = void* (*)(void*, int32_t, int32_t, const char*);
    // The number is the position in the client's table and must match the published layout. Slots
    // not listed here stay traps, apart from 9 and 21, which are set below.
    const std::pair<int, std::pair<const char*, Getter>> getters[] = {
        {5, {"GetISteamUser", STANDIN_GETTER("GetISteamUser", "SteamUser018", UserInterface())}},
        {8, {"GetISteamFriends", STANDIN_GETTER("GetISteamFriends", "SteamFriends015", FriendsInterface())}},
        {10, {"GetISteamMatchmaking", STANDIN_GETTER("GetISteamMatchmaking", "SteamMatchMaking009",
                                                     UncalledInterface("SteamMatchMaking009"))}},
        {11, {"GetISteamMatchmakingServers",
              STANDIN_GETTER("GetISteamMatchmakingServers", "SteamMatchMakingServers002",
                             UncalledInterface("SteamMatchMakingServers002"))}},
        {13, {"GetISteamUserStats",
              STANDIN_GETTER("GetISteamUserStats", "STEAMUSERSTATS_INTERFACE_VERSION011", UserStatsInterface())}},
        {15, {"GetISteamApps", STANDIN_GETTER("GetISteamApps", "STEAMAPPS_INTERFACE_VERSION007", AppsInterface())}},
        {16, {"GetISteamNetworking", STANDIN_GETTER("GetISteamNetworking", "SteamNetworking005",
                                                    UncalledInterface("SteamNetworking005"))}},
        {17, {"GetISteamRemoteStorage", STANDIN_GETTER("GetISteamRemoteStorage",
                                                       "STEAMREMOTESTORAGE_INTERFACE_VERSION013",
                                                       RemoteStorageInterface())}},
        {18, {"GetISteamScreenshots", STANDIN_GETTER("GetISteamScreenshots", "STEAMSCREENSHOTS_INTERFACE_VERSION002",
                                                     ScreenshotsInterface())}},
        {23, {"GetISteamHTTP", STANDIN_GETTER("GetISteamHTTP", "STEAMHTTP_INTERFACE_VERSION002",
                                              UncalledInterface("STEAMHTTP_INTERFACE_VERSION002"))}},
        {24, {"GetISteamUnifiedMessages",
              STANDIN_GETTER("GetISteamUnifiedMessages", "STEAMUNIFIEDMESSAGES_INTERFACE_VERSION001",
                             UncalledInterface("STEAMUNIFIEDMESSAGES_INTERFACE_VERSION001"))}},
        {25, {"GetISteamController", STANDIN_GETTER("GetISteamController", "SteamController003",
                                                    UncalledInterface("SteamController003"))}},
        {26, {"GetISteamUGC", STANDIN_GETTER("GetISteamUGC", "STEAMUGC_INTERFACE_VERSION007", UGCInterface())}},
        {27, {"GetISteamAppList", STANDIN_GETTER("GetISteamAppList", "STEAMAPPLIST_INTERFACE_VERSION001",
                                                 UncalledInterface("STEAMAPPLIST_INTERFACE_VERSION001"))}},
        {28, {"GetISteamMusic", STANDIN_GETTER("GetISteamMusic", "STEAMMUSIC_INTERFACE_VERSION001",
                                               UncalledInterface("STEAMMUSIC_INTERFACE_VERSION001"))}},
        {29, {"GetISteamMusicRemote",
              STANDIN_GETTER("GetISteamMusicRemote", "STEAMMUSICREMOTE_INTERFACE_VERSION001",
                             UncalledInterface("STEAMMUSICREMOTE_INTERFACE_VERSION001"))}},
        {30, {"GetISteamHTMLSurface",
              STANDIN_GETTER("GetISteamHTMLSurface", "STEAMHTMLSURFACE_INTERFACE_VERSION_003",
                             UncalledInterface("STEAMHTMLSURFACE_INTERFACE_VERSION_003"))}},
        {34, {"GetISteamInventory", STANDIN_GETTER("GetISteamInventory", "STEAMINVENTORY_INTERFACE_V001",
                                                   UncalledInterface("STEAMINVENTORY_INTERFACE_V001"))}},
        {35, {"GetISteamVideo", STANDIN_GETTER("GetISteamVideo", "STEAMVIDEO_INTERFACE_V001",
                                               UncalledInterface("STEAMVIDEO_INTERFACE_V001"))}},
    };
    for (const auto& [slot, getter] : getters) client.Set(slot, getter.first, getter.second);
    // The utils getter takes the pipe and the version only.
    client.Set(9, "GetISteamUtils", +[](void*, int32_t pipe, const char* version) -> void* {
        const std::string v = Name(version);
        g_control.interfacesAsked.push_back("GetISteamUtils " + v);
        // There is no user argument to check here, so Serve cannot be used; the other conditions
        // are the same.
        if (pipe != kPipe || v != "SteamUtils007" || g_control.missingInterfaces.count(v) != 0) return nullptr;
        return &UtilsInterface();
    });
    client.Set(21, "SetWarningMessageHook", +[](void*, void (*hook)(int, const char*)) {
        g_control.warningHookSet = hook != nullptr;
        // The hook is called at once, from inside the setter, so a test sees that the runner's
        // function really can be called. A null hook only clears the flag.
        if (hook != nullptr) hook(1, "stand-in library warning\n");
    });
    return client;
}

}  // namespace standin

using namespace standin;

STANDIN_EXPORT FakeSteamControl* FakeSteam_Control() { return &g_control; }

// Back to a fresh library: nothing registered, nothing pending.
STANDIN_EXPORT void FakeSteam_Reset() {
    // Assigned in place, so a pointer a test got from FakeSteam_Control stays valid. Interface
    // objects and their registry entries also survive, as the runner may still hold them.
    g_control = FakeSteamControl{};
    g_callbacks.clear();
    g_callResults.clear();
    g_results.clear();
    ResetServices();
}

STANDIN_EXPORT void* FakeSteam_Slot(const char* version, const char* method) {
    // Fills the registry, so the lookup works before the runner has asked for the client. An
    // uncalled interface is found only after its getter has been used.
    ClientInterface();
    auto it = Registry().find(Name(version));
    return it != Registry().end() ? it->second->Find(method) : nullptr;
}

STANDIN_EXPORT void* FakeSteam_Interface(const char* version) {
    ClientInterface();
    auto it = Registry().find(Name(version));
    return it != Registry().end() ? it->second : nullptr;
}

STANDIN_EXPORT bool SteamAPI_InitSafe() {
    ++g_control.initCalls;
    // A program run from outside (no test to set the control block) may
    // have the user press the screenshot key right after the game hooks it.
    if (const char* presses = std::getenv("FAKE_STEAM_SCREENSHOT_KEY")) {
        // Replaces any count already in the control block. Text that is not a number counts as 0
        // presses.
        g_control.screenshotKeyPresses = std::atoi(presses);
    }
    return g_control.initOk;
}

STANDIN_EXPORT void SteamAPI_Shutdown() {
    ++g_control.shutdownCalls;
    // Only callbacks are reported; call results still registered are dropped without an error.
    for (const auto& [object, id] : g_callbacks) AbiError("callback " + std::to_string(id) + " still registered at shutdown");
    g_callbacks.clear();
    g_callResults.clear();
    g_results.clear();
    g_control.pendingCallbacks.clear();
}

STANDIN_EXPORT void* SteamClient() { return &ClientInterface(); }

STANDIN_EXPORT int32_t SteamAPI_GetHSteamUser() { return kUser; }

STANDIN_EXPORT int32_t SteamAPI_GetHSteamPipe() { return kPipe; }

STANDIN_EXPORT void SteamAPI_RegisterCallback(void* object, int id) {
    if ((ObjectFlags(object) & kFlagGameServer) != 0) AbiError("callback " + std::to_string(id) + " is a game server's");
    // Comes before the check below: with the switch on, the check compares the id just written;
    // with it off, the object must already carry the right id.
    if (g_control.writeIdOnRegister) SetObjectRecordId(object, id);
    if (ObjectRecordId(object) != id) {
        AbiError("callback object names record " + std::to_string(ObjectRecordId(object)) + ", registered for " +
                 std::to_string(id));
    }
    ObjectFlags(object) |= kFlagRegistered;
    // Duplicates are kept, so an object registered twice for one id receives each such record
    // twice.
    g_callbacks.emplace_back(object, id);
}

STANDIN_EXPORT void SteamAPI_UnregisterCallback(void* object) {
    // Removes the object under every id it was registered for. An object that is not in the list
    // changes nothing here.
    g_callbacks.erase(std::remove_if(g_callbacks.begin(), g_callbacks.end(),
                                     [&](const auto& c) { return c.first == object; }),
                      g_callbacks.end());
    ObjectFlags(object) &= static_cast<uint8_t>(~kFlagRegistered);
}

STANDIN_EXPORT void SteamAPI_RegisterCallResult(void* object, uint64_t call) {
    if (call == 0) AbiError("call result registered for no call");
    ObjectFlags(object) |= kFlagRegistered;
    g_callResults[call] = object;
}

STANDIN_EXPORT void SteamAPI_UnregisterCallResult(void* object, uint64_t call) {
    auto it = g_callResults.find(call);
    // Erased only while the call still belongs to this object, so a late unregister cannot remove
    // another object's registration. The flag is cleared in either case.
    if (it != g_callResults.end() && it->second == object) g_callResults.erase(it);
    ObjectFlags(object) &= static_cast<uint8_t>(~kFlagRegistered);
}

STANDIN_EXPORT void SteamAPI_RunCallbacks() {
    ++g_control.runCallbacksCalls;
    // Presses become callbacks before the queue is taken, so they arrive in this same run. While
    // nothing is hooked the count is kept for later.
    if (g_control.screenshotsHooked) {
        for (; g_control.screenshotKeyPresses > 0; --g_control.screenshotKeyPresses)
            Notify(kScreenshotRequested, Record(1));
    }
    std::vector<std::pair<int32_t, std::string>> callbacks;
    // Taking the whole queue first means that records queued by a handler, or by OverlayAfterRun
    // below, wait for the next run.
    callbacks.swap(g_control.pendingCallbacks);
    OverlayAfterRun();
    for (auto& [id, record] : callbacks) {
        // A handler may unregister others: deliver to a snapshot still registered.
        const auto snapshot = g_callbacks;
        for (const auto& [object, cid] : snapshot) {
            // An object unregistered by an earlier handler may already be destroyed, so the live
            // list is searched before each call. An object registered meanwhile misses this record
            // but gets the following ones, as each record takes a new snapshot.
            const bool still = std::find(g_callbacks.begin(), g_callbacks.end(), std::make_pair(object, cid)) !=
                               g_callbacks.end();
            if (still && cid == id) DeliverCallback(object, id, record);
        }
    }
    std::deque<PendingResult> results;
    // Taken after the callbacks, so a call made by a callback handler can still complete in this
    // run, while one made by a result handler waits for the next.
    results.swap(g_results);
    for (PendingResult& r : results) {
        auto it = g_callResults.find(r.call);
        // A result without a registered object is dropped, not kept: the runner must register for
        // a call before the next run.
        if (it == g_callResults.end()) continue;
        void* object = it->second;
        // Delivered once: the registration goes before the handler runs.
        g_callResults.erase(it);
        DeliverResult(object, r);
    }
}
