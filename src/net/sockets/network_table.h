// The 64-slot socket table the game's socket ids index, the once-per-step
// poll, the networking event (Other 68) and the module-wide settings.
// Sockets and servers destroyed while the network dispatch is running (a
// game handler destroying the socket its event came from) are closed at once
// and freed only when the dispatch has unwound.
#pragma once
#include <cstdint>

class zrServer;
class zrSocket;

constexpr int32_t kNetworkSlotCount = 64;

struct NetworkSlot {
    bool used;
    bool accepted;
    zrSocket* socket;
    zrServer* server;
};
extern NetworkSlot g_NetworkSlots[kNetworkSlotCount];

// Settings: the connect time-out in milliseconds (50,000), the non-blocking
// connect switch, and "-networkdebug" (traffic dumps on the debug console).
extern int32_t g_NetworkConnectTimeout;
extern bool g_NetworkNonBlocking;
extern bool g_NetworkDebug;
// Counts every send of every socket: the poll learns from it whether the
// game sent anything (perhaps to its own sockets) while it ran.
extern uint64_t g_NetworkSends;

// Empties every slot and the settings (registration, game start).
void Network_Init();
void Network_Poll();
void Network_ProcessServers();
void Network_Shutdown();
int32_t NetworkSlot_Alloc();
// network_create_socket and its bound form: a new slot holding a socket of
// the kind (UDP and bound sockets get their descriptor now), or -1 after the
// run-time error.
int32_t Network_CreateSocket(int32_t kind, bool bind, int32_t port);
void Network_Destroy(int32_t slot);
int32_t Network_ReleaseSocket(zrSocket* socket);
int32_t Network_FindSocketSlot(const zrSocket* socket);
void Network_ClearSlots();

// A socket or server leaving the table: closed now, freed now or, inside the
// network dispatch, when it has unwound.
void Network_RetireSocket(zrSocket* socket);
void Network_RetireServer(zrServer* server);

// Bracket code that keeps socket or server pointers across game events.
void NetworkDispatch_Enter();
void NetworkDispatch_Leave();
struct NetworkDispatchScope {
    NetworkDispatchScope() { NetworkDispatch_Enter(); }
    ~NetworkDispatchScope() { NetworkDispatch_Leave(); }
    NetworkDispatchScope(const NetworkDispatchScope&) = delete;
    NetworkDispatchScope& operator=(const NetworkDispatchScope&) = delete;
};

// The networking event: the reused map filled with the type's keys, then the
// Other 68 event of every instance that has it.
void NetworkEvent_ResetMap();
void NetworkEvent_Connection(int32_t serverId, int32_t socketId, int32_t port, int32_t otherPort, const char* ip,
                             bool connected);
void NetworkEvent_NonBlockingConnect(int32_t socketId, bool succeeded);
void NetworkEvent_Data(int32_t socketId, int32_t buffer, int32_t size);

// network_send_udp_raw's work: the bytes as one datagram from the slot's
// socket (a server slot's listening socket); the size, or a negative code
// (-1 for a slot without a socket).
int Network_SendUdpRaw(int32_t slot, const char* host, int32_t port, const uint8_t* bytes, int32_t size);

// The slot's "ip" and "port" as events report them: its socket's, or its
// server's listening socket's.
zrSocket* Network_SlotSocket(int32_t slot);
