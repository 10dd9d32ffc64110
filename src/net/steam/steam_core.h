// Steam start-up, the per-step callbacks and shutdown: where the application
// id comes from, finding and loading the library beside the program or the
// game file, the interfaces it serves, the flag every steam_* built-in asks
// first, and the asynchronous event (Other 69) through which results reach
// the game.
#pragma once
#include <cstdint>

#include "net/steam/steam_api.h"

// The library's name on this platform.
#if defined(__APPLE__)
#define STEAM_LIBRARY_FILE "libsteam_api.dylib"
#else
#define STEAM_LIBRARY_FILE "libsteam_api.so"
#endif
constexpr const char* kSteamLibraryName = STEAM_LIBRARY_FILE;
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
inline ISteamUser* SteamUser() { return SteamInterface<ISteamUser>(kSteamUser); }
inline ISteamFriends* SteamFriends() { return SteamInterface<ISteamFriends>(kSteamFriends); }
inline ISteamUtils* SteamUtils() { return SteamInterface<ISteamUtils>(kSteamUtils); }
inline ISteamUserStats* SteamUserStats() { return SteamInterface<ISteamUserStats>(kSteamUserStats); }
inline ISteamApps* SteamApps() { return SteamInterface<ISteamApps>(kSteamApps); }
inline ISteamRemoteStorage* SteamRemoteStorage() { return SteamInterface<ISteamRemoteStorage>(kSteamRemoteStorage); }
inline ISteamScreenshots* SteamScreenshots() { return SteamInterface<ISteamScreenshots>(kSteamScreenshots); }
inline ISteamUGC* SteamUGC() { return SteamInterface<ISteamUGC>(kSteamUGC); }

// The application id GetAppID reports (0 without the utils interface).
SteamAppId Steam_AppId();
bool Steam_LoggedOn();

// A callback bound to an owner's member: registered with its record's id
// when made, unregistered when released. The record id is set on the object
// before registering, whether or not the library writes it.
template <typename Owner, typename Record>
class CCallback final : public CCallbackBase {
public:
    using Handler = void (Owner::*)(Record* record);
    CCallback(Owner* owner, Handler handler) : m_owner(owner), m_handler(handler) {
        m_iCallback = Record::k_iCallback;
        if (g_Steam.registerCallback != nullptr) {
            g_Steam.registerCallback(this, Record::k_iCallback);
            m_registered = true;
        }
    }
    ~CCallback() {
        if (m_registered && g_Steam.unregisterCallback != nullptr) g_Steam.unregisterCallback(this);
    }
    void Run(void* record) override {
        if (record != nullptr) (m_owner->*m_handler)(static_cast<Record*>(record));
    }
    void Run(void* record, bool, SteamAPICall) override { Run(record); }
    int GetCallbackSizeBytes() override { return static_cast<int>(sizeof(Record)); }

private:
    Owner* m_owner;
    Handler m_handler;
    // Kept here, not read from the library's flag: what this object did.
    bool m_registered = false;
};

// A call result: armed for one call's handle (re-arming unregisters the old
// one first); the handle is cleared before the handler runs, since the
// library has dropped the registration by then.
template <typename Owner, typename Record>
class CCallResult final : public CCallbackBase {
public:
    using Handler = void (Owner::*)(Record* record, bool ioFailure);
    CCallResult(Owner* owner, Handler handler) : m_owner(owner), m_handler(handler) {
        m_iCallback = Record::k_iCallback;
    }
    ~CCallResult() { Cancel(); }
    // False when nothing was armed: the call gave no handle, or the library
    // has no way to register it (its result would never come).
    bool Set(SteamAPICall call) {
        Cancel();
        if (call == 0 || g_Steam.registerCallResult == nullptr) return false;
        m_call = call;
        g_Steam.registerCallResult(this, call);
        return true;
    }
    void Cancel() {
        if (m_call != 0 && g_Steam.unregisterCallResult != nullptr) g_Steam.unregisterCallResult(this, m_call);
        m_call = 0;
    }
    bool Armed() const { return m_call != 0; }
    // The one-argument form: the armed call's result, without an I/O failure.
    void Run(void* record) override { Run(record, false, m_call); }
    void Run(void* record, bool ioFailure, SteamAPICall call) override {
        if (m_call == 0 || call != m_call || record == nullptr) return;
        m_call = 0;
        (m_owner->*m_handler)(static_cast<Record*>(record), ioFailure);
    }
    int GetCallbackSizeBytes() override { return static_cast<int>(sizeof(Record)); }

private:
    Owner* m_owner;
    Handler m_handler;
    SteamAPICall m_call = 0;
};

// The Steam asynchronous event: the map filled by the caller, posted for the
// next step's asynchronous phase.
int32_t SteamEvent_NewMap(const char* eventType);
void SteamEvent_Post(int32_t map);
