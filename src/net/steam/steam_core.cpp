/*
 * Loads the Steam library at run time, starts it, hands out its interfaces and shuts it down
 * again, with all state held in g_Steam. Steam_Init settles the application id, has LoadSteamLib
 * open the library and fill the entry-point slots, starts the API, fetches the interfaces and then
 * starts the feature modules. Once the initialised flag is set, Steam_Process pumps callbacks;
 * Steam_Shutdown undoes the start but keeps the library loaded, and Steam_Reset drops that too. A
 * failed start is remembered, and further attempts are refused until a reset.
 */
#include "net/steam/steam_core.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/console.h"
#include "foundation/io/file_io.h"
#include "foundation/memory_manager.h"
#include "net/steam/steam_modules.h"
#include "value/async/request_context.h"
#include "value/ds/ds_native.h"

// Zero-filled at start, so every entry point is null until LookUpEntryPoints runs. Code that calls
// one tests it first, because a library may lack some of the names.
SteamState g_Steam{};
SteamPaths g_SteamPaths{};

namespace {

// Size of the path buffer in LoadSteamLib; snprintf cuts a longer path short but still terminates
// it.
constexpr size_t kPathSize = 2048;

// The path with everything after its last '/' replaced by the library's name
// (the whole text when it has no '/').
void LibraryBeside(const char* path, char* out, size_t size) {
    // A null path becomes empty text, so the result is the bare library name, which dlopen looks
    // for in the system's search path instead of in one directory.
    std::snprintf(out, size, "%s", path != nullptr ? path : "");
    char* slash = std::strrchr(out, '/');
    char* at = slash != nullptr ? slash + 1 : out;
    // Only the space after the last slash may be written. On Linux "/opt/game/runner" keeps its 10
    // characters up to that slash, leaving 2038 of 2048 bytes, and becomes
    // "/opt/game/libsteam_api.so".
    const size_t room = size - static_cast<size_t>(at - out);
    std::snprintf(at, room, "%s", kSteamLibraryName);
}

template <typename Fn>
void LookUp(Fn* slot, const char* name) {
    // Clears any older error, so that the text read below belongs to this lookup.
    dlerror();
    *slot = reinterpret_cast<Fn>(dlsym(g_Steam.library, name));
    // A missing name is logged and leaves the slot null; the lookup itself does not fail the load.
    if (*slot == nullptr) {
        const char* error = dlerror();
        DebugConsole->Output("ERROR: Failed to find function %s :error %s\n", name, error != nullptr ? error : "");
    }
}

// Needs g_Steam.library to be set already, since each lookup goes through that handle.
void LookUpEntryPoints() {
    LookUp(&g_Steam.initSafe, "SteamAPI_InitSafe");
    LookUp(&g_Steam.shutdown, "SteamAPI_Shutdown");
    LookUp(&g_Steam.runCallbacks, "SteamAPI_RunCallbacks");
    LookUp(&g_Steam.client, "SteamClient");
    LookUp(&g_Steam.getUser, "SteamAPI_GetHSteamUser");
    LookUp(&g_Steam.getPipe, "SteamAPI_GetHSteamPipe");
    LookUp(&g_Steam.registerCallback, "SteamAPI_RegisterCallback");
    LookUp(&g_Steam.unregisterCallback, "SteamAPI_UnregisterCallback");
    LookUp(&g_Steam.registerCallResult, "SteamAPI_RegisterCallResult");
    LookUp(&g_Steam.unregisterCallResult, "SteamAPI_UnregisterCallResult");
}

// Latches the failure, which makes later Steam_Init calls return at once. Set errorText before
// calling, as it is printed here.
void FailureEnd() {
    g_Steam.startFailed = true;
    if (g_Steam.errorText != nullptr) {
        DebugConsole->Output("SteamInit failed: %s\n", g_Steam.errorText);
    } else {
        DebugConsole->Output("SteamInit failed with no msg\n");
    }
}

// The interfaces in the order they are asked for, each through its own
// getter on the client (the utils one takes no user handle).
struct InterfaceRequest {
    const char* version;
    void* (*get)(ISteamClient* client, HSteamUser user, HSteamPipe pipe, const char* version);
};
#define STEAM_GETTER(method) \
    [](ISteamClient* c, HSteamUser u, HSteamPipe p, const char* v) -> void* { return c->method(u, p, v); }
// The position in this table is the index into g_Steam.interfaces, so the order must agree with
// SteamInterfaceSlot: entry 8 is remote storage and entry 13 is UGC. Inserting or moving a row
// would make the typed accessors cast the wrong pointer.
const InterfaceRequest kInterfaceRequests[kSteamInterfaceCount] = {
    {"SteamUser018", STEAM_GETTER(GetISteamUser)},
    {"SteamFriends015", STEAM_GETTER(GetISteamFriends)},
    {"SteamUtils007",
     [](ISteamClient* c, HSteamUser, HSteamPipe p, const char* v) -> void* { return c->GetISteamUtils(p, v); }},
    {"SteamMatchMaking009", STEAM_GETTER(GetISteamMatchmaking)},
    {"SteamMatchMakingServers002", STEAM_GETTER(GetISteamMatchmakingServers)},
    {"STEAMUSERSTATS_INTERFACE_VERSION011", STEAM_GETTER(GetISteamUserStats)},
    {"STEAMAPPS_INTERFACE_VERSION007", STEAM_GETTER(GetISteamApps)},
    {"SteamNetworking005", STEAM_GETTER(GetISteamNetworking)},
    {"STEAMREMOTESTORAGE_INTERFACE_VERSION013", STEAM_GETTER(GetISteamRemoteStorage)},
    {"STEAMSCREENSHOTS_INTERFACE_VERSION002", STEAM_GETTER(GetISteamScreenshots)},
    {"STEAMHTTP_INTERFACE_VERSION002", STEAM_GETTER(GetISteamHTTP)},
    {"STEAMUNIFIEDMESSAGES_INTERFACE_VERSION001", STEAM_GETTER(GetISteamUnifiedMessages)},
    {"SteamController003", STEAM_GETTER(GetISteamController)},
    {"STEAMUGC_INTERFACE_VERSION007", STEAM_GETTER(GetISteamUGC)},
    {"STEAMAPPLIST_INTERFACE_VERSION001", STEAM_GETTER(GetISteamAppList)},
    {"STEAMMUSIC_INTERFACE_VERSION001", STEAM_GETTER(GetISteamMusic)},
    {"STEAMMUSICREMOTE_INTERFACE_VERSION001", STEAM_GETTER(GetISteamMusicRemote)},
    {"STEAMHTMLSURFACE_INTERFACE_VERSION_003", STEAM_GETTER(GetISteamHTMLSurface)},
    {"STEAMINVENTORY_INTERFACE_V001", STEAM_GETTER(GetISteamInventory)},
    {"STEAMVIDEO_INTERFACE_V001", STEAM_GETTER(GetISteamVideo)},
};
#undef STEAM_GETTER

void AcquireInterfaces() {
    // Shutdown leaves the old pointers in place, so a restart clears them before asking again.
    for (void*& slot : g_Steam.interfaces) slot = nullptr;
    ISteamClient* client = g_Steam.client != nullptr ? g_Steam.client() : nullptr;
    if (client == nullptr) return;
    const HSteamUser user = g_Steam.getUser != nullptr ? g_Steam.getUser() : 0;
    const HSteamPipe pipe = g_Steam.getPipe != nullptr ? g_Steam.getPipe() : 0;
    for (int32_t i = 0; i < kSteamInterfaceCount; ++i) {
        const InterfaceRequest& request = kInterfaceRequests[i];
        g_Steam.interfaces[i] = request.get(client, user, pipe, request.version);
        // Later slots stay null after a refusal. If entry 5 is not served, user, friends and utils
        // still work, while stats, apps, remote storage, screenshots and UGC all read as null.
        if (g_Steam.interfaces[i] == nullptr) break;
    }
}

}  // namespace

void MacAppSteamInit(const char* text) {
    const long v = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    DebugConsole->Output("MacAppSteamInit %d\n", static_cast<int>(v));
    if (v == 0) return;
    // A bundle's id is kept negated until start-up; ids past 32 bits are cut.
    const long id = v > INT32_MAX ? INT32_MAX : (v < -INT32_MAX ? -INT32_MAX : v);
    // Either sign ends up negative: "1234" is stored as -1234, and Steam_Init turns it back to
    // 1234 without writing the id file. Text with no leading number gives 0 and has already
    // returned above.
    g_Steam.applicationId = static_cast<int32_t>(id > 0 ? -id : id);
    Steam_Init();
}

void Steam_Init() {
    if (g_Steam.initialised || g_Steam.startFailed) {
        DebugConsole->Output("Steam already initialised\n");
        return;
    }
    if (g_Steam.applicationId != 0) {
        char path[1024];
        const char* executable = g_SteamPaths.executable != nullptr ? g_SteamPaths.executable() : nullptr;
        char* directory = GetFileDirectory(executable != nullptr ? executable : "");
        std::snprintf(path, sizeof(path), "%s/steam_appid.txt", directory != nullptr ? directory : "");
        // The directory text belongs to this function and is freed once it has been copied into
        // path.
        MM_FREE(directory);
        DebugConsole->Output("steamfile:%s\n", path);
        g_Steam.idSeen = true;
        if (g_Steam.applicationId < 0) {
            // The most negative word stays as it is (it has no positive twin).
            g_Steam.applicationId = static_cast<int32_t>(0u - static_cast<uint32_t>(g_Steam.applicationId));
            DebugConsole->Output("Steam being initialised with appId %d\n", g_Steam.applicationId);
        } else if (FILE* f = std::fopen(path, "wb")) {
            // A positive id is written as plain decimal text beside the program, replacing what
            // the file held. Failing to open the file is only logged, and the start carries on.
            std::fprintf(f, "%d", g_Steam.applicationId);
            std::fclose(f);
        } else {
            DebugConsole->Output("Failed to open %s\n", path);
        }
    }
    // Without an id this is not a failed start: startFailed stays false, so a later call can still
    // succeed once an id is set.
    if (!g_Steam.idSeen) return;
    DebugConsole->Output("Steam_Init\n");
    if (!LoadSteamLib()) {
        DebugConsole->Output("Failed LoadSteamLib() call: %s\n", g_Steam.errorText != nullptr ? g_Steam.errorText : "");
        FailureEnd();
        return;
    }
    DebugConsole->Output("Steam - SteamAPI_InitSafe\n");
    // A library that does not export it cannot be started: a failed start.
    if (g_Steam.initSafe == nullptr || !g_Steam.initSafe()) {
        DebugConsole->Output("SteamAPI_InitSafe() failed\n");
        g_Steam.errorText = "Steam must be running to play this game (SteamAPI_InitSafe() failed)";
        DebugConsole->Output("Steam_Init\n");
        FailureEnd();
        return;
    }
    // Comes after the API has started, because the client, user and pipe are obtained from the
    // running library.
    AcquireInterfaces();
    DebugConsole->Output("Steam - SteamClient()->SetWarningMessageHook()\n");
    if (ISteamClient* client = g_Steam.client != nullptr ? g_Steam.client() : nullptr) {
        client->SetWarningMessageHook(Steam_WarningHook);
    }
    // The modules read the interfaces through the gate, which opens now;
    // a failure below leaves it open as start-up did.
    g_Steam.initialised = true;
    DebugConsole->Output("Steam - Steam_UserStats_Init()\n");
    Steam_UserStats_Init();
    DebugConsole->Output("Steam - Steam_RemoteStorage_Init()\n");
    Steam_RemoteStorage_Init();
    DebugConsole->Output("Steam - Steam_Screenshots_Init()\n");
    Steam_Screenshots_Init();
    DebugConsole->Output("Steam - Steam_Friends_Init()\n");
    Steam_Friends_Init();
    DebugConsole->Output("Steam - Steam_UGC_Init()\n");
    Steam_UGC_Init();
    DebugConsole->Output("g_bSteamInitialised being set to true");
    DebugConsole->Output("Steam_Init\n");
    DebugConsole->Output("LoadSteamLib and _steamInit both ok\n");
}

bool LoadSteamLib() {
    // The handle outlives Steam_Shutdown, so a second start reuses it and only refreshes the entry
    // points.
    if (g_Steam.library != nullptr) {
        LookUpEntryPoints();
        return true;
    }
    char path[kPathSize];
    LibraryBeside(g_SteamPaths.executable != nullptr ? g_SteamPaths.executable() : "", path, sizeof(path));
    // First try: beside the program. The game file's directory is tried only if this fails.
    g_Steam.library = dlopen(path, RTLD_LAZY);
    if (g_Steam.library != nullptr) {
        LookUpEntryPoints();
        return true;
    }
    DebugConsole->Output("Error: Failed to load %s from  %s\n", kSteamLibraryName, path);
    if (const char* error = dlerror()) DebugConsole->Output("dlerror:%s\n", error);
    const char* game = g_SteamPaths.gameFile != nullptr ? g_SteamPaths.gameFile() : nullptr;
    // With no game path there is no second place to look, so the load fails here, and Steam_Init
    // then records a failed start.
    if (game == nullptr || game[0] == '\0') {
        DebugConsole->Output("GameName not set at this point\n");
        g_Steam.errorText = "Error loading " STEAM_LIBRARY_FILE;
        return false;
    }
    LibraryBeside(game, path, sizeof(path));
    g_Steam.library = dlopen(path, RTLD_LAZY);
    if (g_Steam.library == nullptr) {
        const char* error = dlerror();
        DebugConsole->Output("Error: Failed to load %s: %s\n", kSteamLibraryName, error != nullptr ? error : "");
        g_Steam.errorText = "Error loading " STEAM_LIBRARY_FILE;
        return false;
    }
    LookUpEntryPoints();
    return true;
}

bool SteamIsInitialised() { return g_Steam.initialised; }

void Steam_Process() {
    if (!g_Steam.initialised) return;
    // Registered CCallback and CCallResult objects have their Run methods called from inside this
    // call, so handlers finish before the stats step below.
    if (g_Steam.runCallbacks != nullptr) g_Steam.runCallbacks();
    Steam_UserStats_Process();
}

void Steam_Shutdown() {
    if (!g_Steam.initialised) return;
    DebugConsole->Output("Steam_Shutdown\n");
    // The modules go first, while the library is still running and initialised is still true, so
    // they can still reach their interfaces and unregister callbacks. The flag drops last, which
    // makes a repeated call do nothing.
    Steam_UserStats_Shutdown();
    Steam_RemoteStorage_Shutdown();
    Steam_Screenshots_Shutdown();
    Steam_Friends_Shutdown();
    Steam_UGC_Shutdown();
    if (g_Steam.shutdown != nullptr) g_Steam.shutdown();
    g_Steam.initialised = false;
}

void Steam_WarningHook(int32_t, const char* text) {
    // The text is passed as an argument, not as the format, so a percent sign in it is printed as
    // it stands.
    if (text != nullptr) DebugConsole->Output("%s", text);
}

void Steam_Reset() {
    Steam_Shutdown();
    // Closed only after shutdown, which calls into the library. Replacing the state then nulls the
    // entry points that pointed into it, so a callback object destroyed later skips its unregister
    // call. The installed g_SteamPaths are kept.
    if (g_Steam.library != nullptr) dlclose(g_Steam.library);
    g_Steam = SteamState{};
}

SteamAppId Steam_AppId() {
    // Asks the library, not g_Steam.applicationId, so the answer is 0 until Steam has started,
    // whatever id was set.
    ISteamUtils* utils = SteamUtils();
    return utils != nullptr ? utils->GetAppID() : 0;
}

bool Steam_LoggedOn() {
    ISteamUser* user = SteamUser();
    // Also false when Steam is off or the user interface was not served.
    return user != nullptr && user->BLoggedOn();
}

// First half of an event: the caller adds its own keys to the returned map, then passes it to
// SteamEvent_Post.
int32_t SteamEvent_NewMap(const char* eventType) {
    const int32_t map = NativeDsMapCreate();
    NativeDsMapAddString(map, "event_type", eventType);
    return map;
}

void SteamEvent_Post(int32_t map) { CreateAsyncEventWithDSMap(map, kSteamEventSubtype); }
