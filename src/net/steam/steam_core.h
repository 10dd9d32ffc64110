// Steam start-up, the per-step callbacks and shutdown: where the application
// id comes from, finding and loading the library beside the program or the
// game file, the interfaces it serves, the flag every steam_* built-in asks
// first, and the asynchronous event (Other 69) through which results reach
// the game.
#pragma once
#include <cstdint>

#include "net/steam/steam_api.h"

constexpr const char* kSteamLibraryName = "libsteam_api.so";
constexpr int32_t kSteamEventSubtype = 69;

struct SteamState {
    bool initialised = false;
    bool startFailed = false;
    // 0 none; negative: from the bundle (its magnitude is the id); positive:
    // from the game data file's header.
    int32_t applicationId = 0;
    bool idSeen = false;
    const char* errorText = nullptr;
    void* library = nullptr;
    void* interfaces[kSteamInterfaceCount] = {};
    SteamInitSafeFn initSafe = nullptr;
    SteamShutdownFn shutdown = nullptr;
    SteamRunCallbacksFn runCallbacks = nullptr;
    SteamClientFn client = nullptr;
    SteamGetHSteamUserFn getUser = nullptr;
    SteamGetHSteamPipeFn getPipe = nullptr;
    SteamRegisterCallbackFn registerCallback = nullptr;
    SteamUnregisterCallbackFn unregisterCallback = nullptr;
    SteamRegisterCallResultFn registerCallResult = nullptr;
    SteamUnregisterCallResultFn unregisterCallResult = nullptr;
};
extern SteamState g_Steam;

// Where the library is looked for: the program's path and the game file's
// (installed by the runner; unset ones are not tried).
struct SteamPaths {
    const char* (*executable)();
    const char* (*gameFile)();
};
extern SteamPaths g_SteamPaths;

void MacAppSteamInit(const char* text);
void Steam_Init();
bool LoadSteamLib();
bool SteamIsInitialised();
void Steam_Process();
void Steam_Shutdown();
void Steam_WarningHook(int32_t severity, const char* text);
// Forgets everything, the library included (tests; a process start).
void Steam_Reset();

// An interface of the set, or null when it was not acquired (every built-in
// that needs one then answers as when Steam is off).
template <typename T>
T* SteamInterface(SteamInterfaceSlot slot) {
    return g_Steam.initialised ? static_cast<T*>(g_Steam.interfaces[slot]) : nullptr;
}
inline SteamUserInterface* SteamUser() { return SteamInterface<SteamUserInterface>(kSteamUser); }
inline SteamFriendsInterface* SteamFriends() { return SteamInterface<SteamFriendsInterface>(kSteamFriends); }
inline SteamUtilsInterface* SteamUtils() { return SteamInterface<SteamUtilsInterface>(kSteamUtils); }
inline SteamUserStatsInterface* SteamUserStats() { return SteamInterface<SteamUserStatsInterface>(kSteamUserStats); }
inline SteamAppsInterface* SteamApps() { return SteamInterface<SteamAppsInterface>(kSteamApps); }
inline SteamRemoteStorageInterface* SteamRemoteStorage() {
    return SteamInterface<SteamRemoteStorageInterface>(kSteamRemoteStorage);
}
inline SteamScreenshotsInterface* SteamScreenshots() {
    return SteamInterface<SteamScreenshotsInterface>(kSteamScreenshots);
}
inline SteamUGCInterface* SteamUGC() { return SteamInterface<SteamUGCInterface>(kSteamUGC); }

// The application id GetAppID reports (0 without the utils interface).
SteamAppId Steam_AppId();
bool Steam_LoggedOn();

// A callback bound to an owner's member: registered with its id when made,
// unregistered when released.
template <typename Owner, typename Record>
class SteamCallback final : public SteamCallbackObject {
public:
    using Handler = void (Owner::*)(Record* record);
    SteamCallback(Owner* owner, Handler handler, int32_t id) : m_owner(owner), m_handler(handler), m_id(id) {
        if (g_Steam.registerCallback != nullptr) g_Steam.registerCallback(this, id);
    }
    ~SteamCallback() override {
        if (g_Steam.unregisterCallback != nullptr) g_Steam.unregisterCallback(this);
    }
    void Run(void* record) override { (m_owner->*m_handler)(static_cast<Record*>(record)); }
    void Run(void* record, bool, SteamAPICall) override { Run(record); }
    int32_t CallbackId() const override { return m_id; }

private:
    Owner* m_owner;
    Handler m_handler;
    int32_t m_id;
};

// A call result: armed for one call's handle (re-arming unregisters the old
// one first); the handle is cleared before the handler runs.
template <typename Owner, typename Record>
class SteamCallResult final : public SteamCallbackObject {
public:
    using Handler = void (Owner::*)(Record* record, bool ioFailure);
    SteamCallResult(Owner* owner, Handler handler, int32_t id) : m_owner(owner), m_handler(handler), m_id(id) {}
    ~SteamCallResult() override { Cancel(); }
    // False when the call gave no handle: nothing was armed.
    bool Set(SteamAPICall call) {
        Cancel();
        if (call == 0) return false;
        m_call = call;
        if (g_Steam.registerCallResult != nullptr) g_Steam.registerCallResult(this, call);
        return true;
    }
    void Cancel() {
        if (m_call != 0 && g_Steam.unregisterCallResult != nullptr) g_Steam.unregisterCallResult(this, m_call);
        m_call = 0;
    }
    bool Armed() const { return m_call != 0; }
    void Run(void* record) override { Run(record, false, m_call); }
    void Run(void* record, bool ioFailure, SteamAPICall call) override {
        if (call != m_call) return;
        m_call = 0;
        (m_owner->*m_handler)(static_cast<Record*>(record), ioFailure);
    }
    int32_t CallbackId() const override { return m_id; }

private:
    Owner* m_owner;
    Handler m_handler;
    int32_t m_id;
    SteamAPICall m_call = 0;
};

// The Steam asynchronous event: the map filled by the caller, posted for the
// next step's asynchronous phase.
int32_t SteamEvent_NewMap(const char* eventType);
void SteamEvent_Post(int32_t map);
