// The overlay-activated callback and the persona-name requests of the
// friends interface.
#include "foundation/console.h"
#include "net/steam/steam_core.h"
#include "net/steam/steam_modules.h"
#include "value/async/request_context.h"
#include "value/ds/ds_native.h"

namespace {

// Keeps one flag, overlayActive, in step with Steam's overlay events, and answers persona-name
// requests through the async event map. The CCallback member ties its registration to the object's
// lifetime, so Init must run before the flag can change, and Shutdown stops the updates.
class CSteamFriendsCallbacks {
public:
    CSteamFriendsCallbacks() : m_overlay(this, &CSteamFriendsCallbacks::OnOverlay) {}
    bool overlayActive = false;

private:
    void OnOverlay(GameOverlayActivated_t* r) {
        overlayActive = r->m_bActive != 0;
        DebugConsole->Output(overlayActive ? "Steam overlay now active\n" : "Steam overlay now inactive\n");
    }
    CCallback<CSteamFriendsCallbacks, GameOverlayActivated_t> m_overlay;
};
CSteamFriendsCallbacks* s_friends = nullptr;

}  // namespace

void Steam_Friends_Init() { s_friends = new CSteamFriendsCallbacks(); }

void Steam_Friends_Shutdown() {
    delete s_friends;
    s_friends = nullptr;
}

bool SteamFriends_OverlayActive() { return s_friends != nullptr && s_friends->overlayActive; }

int32_t SteamFriends_UserPersonaName(uint64_t steamId) {
    ISteamFriends* friends = SteamFriends();
    // Every request takes its own id, so no later request can share it.
    const int32_t id = AsyncRequest_TakeId();
    // True means the name must still be fetched, so only the id goes back and no event is posted
    // here. On false the event is posted before the id is returned.
    if (friends == nullptr || friends->RequestUserInformation(CSteamID(steamId), true)) return id;
    const char* name = friends->GetFriendPersonaName(CSteamID(steamId));
    const int32_t map = SteamEvent_NewMap("user_persona_name");
    NativeDsMapAddReal(map, "id", id);
    NativeDsMapAddString(map, "persona_name", name != nullptr ? name : "");
    // Steam ids exceed 2^53, so a double would round them.
    NativeDsMapAddInt64(map, "steamid", static_cast<int64_t>(steamId));
    SteamEvent_Post(map);
    return id;
}
