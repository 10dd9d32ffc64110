#include "net/sockets/network_table.h"

#include <netinet/in.h>
#include <poll.h>

#include <cerrno>

#include <vector>

#include "net/sockets/reliable_udp.h"
#include "net/sockets/zr_server.h"
#include "net/sockets/zr_socket.h"
#include "value/abi/runtime_error.h"
#include "value/ds/ds_entry.h"
#include "value/ds/ds_map.h"
#include "value/ds/ds_native.h"
#include "value/ds/ds_pool.h"
#include "world/event/event.h"
#include "world/instance/instance.h"
#include "world/object/event_lists.h"
#include "world/object/object.h"

NetworkSlot g_NetworkSlots[kNetworkSlotCount];
int32_t g_NetworkConnectTimeout = 50000;
bool g_NetworkNonBlocking = false;
bool g_NetworkDebug = false;
uint64_t g_NetworkSends = 0;

namespace {

constexpr int32_t kNetworkingSubtype = 68;
constexpr int32_t kNetworkMapBuckets = 8;

int s_dispatchDepth = 0;
std::vector<zrSocket*> s_retiredSockets;
std::vector<zrServer*> s_retiredServers;

void FreeRetired() {
    // Freeing may not raise events, but take the lists first all the same.
    std::vector<zrSocket*> sockets;
    sockets.swap(s_retiredSockets);
    std::vector<zrServer*> servers;
    servers.swap(s_retiredServers);
    for (zrServer* s : servers) delete s;
    for (zrSocket* s : sockets) delete s;
}

// Makes the event map, or empties it for the next event.
int32_t EventMap() {
    if (NetworkEventMapIndex < 0 || DsMapFromIndex(NetworkEventMapIndex) == nullptr) {
        // Few keys: a small table empties quickly before every event.
        DsMutexLockScoped lock;
        NetworkEventMapIndex = DsMapAllocSlot();
        DsMapStoreSlot(NetworkEventMapIndex, new CDS_Map(kNetworkMapBuckets));
    } else {
        NativeDsMapClear(NetworkEventMapIndex);
    }
    return NetworkEventMapIndex;
}

// Other 68 for every instance of every object that has it; type 3 (data) is
// not held back by a pending room change. async_load names the map for the
// dispatch and then what it named before (a dispatch may run inside another
// event).
void Dispatch(bool ungated) {
    if (g_EventLists[EVENT_OTHER][kNetworkingSubtype].count <= 0) return;
    NetworkDispatchScope scope;
    const int32_t previous = g_AsyncLoadMapIndex;
    g_AsyncLoadMapIndex = NetworkEventMapIndex;
    Object_DispatchEvent(EVENT_OTHER, kNetworkingSubtype, ungated);
    g_AsyncLoadMapIndex = previous;
}

void AddSlotAddress(int32_t map, int32_t slot) {
    const zrSocket* s = Network_SlotSocket(slot);
    DsMapAddString(map, "ip", s != nullptr ? s->m_ip : "");
    DsMapAddReal(map, "port", s != nullptr ? s->m_port : 0);
}

}  // namespace

void NetworkDispatch_Enter() { ++s_dispatchDepth; }

void NetworkDispatch_Leave() {
    if (--s_dispatchDepth <= 0) {
        s_dispatchDepth = 0;
        FreeRetired();
    }
}

void Network_RetireSocket(zrSocket* socket) {
    if (socket == nullptr || socket->m_doomed) return;
    socket->m_doomed = true;
    // What a full socket kept of its packets goes as far as it now takes.
    socket->FlushUnsent();
    socket->Disconnect();
    socket->m_state = kStateClosed;
    if (s_dispatchDepth > 0) {
        s_retiredSockets.push_back(socket);
    } else {
        delete socket;
    }
}

void Network_RetireServer(zrServer* server) {
    if (server == nullptr || server->m_doomed) return;
    server->m_doomed = true;
    if (server->m_pListen != nullptr) server->m_pListen->Disconnect();
    if (s_dispatchDepth > 0) {
        s_retiredServers.push_back(server);
    } else {
        delete server;
    }
}

void Network_ClearSlots() {
    for (NetworkSlot& slot : g_NetworkSlots) slot = NetworkSlot{false, false, nullptr, nullptr};
}

void Network_Init() {
    Network_ClearSlots();
    g_NetworkConnectTimeout = 50000;
    g_NetworkNonBlocking = false;
}

int32_t NetworkSlot_Alloc() {
    for (int32_t i = 0; i < kNetworkSlotCount; ++i) {
        if (!g_NetworkSlots[i].used) {
            g_NetworkSlots[i] = NetworkSlot{true, false, nullptr, nullptr};
            return i;
        }
    }
    return -1;
}

int32_t Network_FindSocketSlot(const zrSocket* socket) {
    for (int32_t i = 0; i < kNetworkSlotCount; ++i) {
        if (g_NetworkSlots[i].used && g_NetworkSlots[i].socket == socket) return i;
    }
    return -1;
}

int32_t Network_ReleaseSocket(zrSocket* socket) {
    const int32_t i = Network_FindSocketSlot(socket);
    if (i < 0) return -1;
    NetworkSlot& slot = g_NetworkSlots[i];
    zrServer* server = slot.server;
    slot = NetworkSlot{false, false, nullptr, nullptr};
    Network_RetireSocket(socket);
    Network_RetireServer(server);
    return i;
}

zrSocket* Network_SlotSocket(int32_t slot) {
    if (slot < 0 || slot >= kNetworkSlotCount || !g_NetworkSlots[slot].used) return nullptr;
    if (g_NetworkSlots[slot].socket != nullptr) return g_NetworkSlots[slot].socket;
    return g_NetworkSlots[slot].server != nullptr ? g_NetworkSlots[slot].server->m_pListen : nullptr;
}

void Network_Destroy(int32_t index) {
    if (index < 0 || index >= kNetworkSlotCount || !g_NetworkSlots[index].used) return;
    NetworkSlot slot = g_NetworkSlots[index];
    g_NetworkSlots[index] = NetworkSlot{false, false, nullptr, nullptr};
    if (slot.server != nullptr) {
        // Its accepted clients stay open in their own slots and are read as
        // independent clients from now on.
        for (NetworkSlot& other : g_NetworkSlots) {
            if (other.used && other.accepted && other.socket != nullptr && slot.server->Detach(other.socket)) {
                other.accepted = false;
            }
        }
        Network_RetireServer(slot.server);
    }
    if (slot.socket != nullptr) {
        // An accepted client leaves its server's count as well as its set.
        for (NetworkSlot& other : g_NetworkSlots) {
            if (other.used && other.server != nullptr) other.server->RemoveClient(slot.socket);
        }
        Network_RetireSocket(slot.socket);
    }
}

void Network_ProcessServers() {
    NetworkDispatchScope scope;
    for (int32_t i = 0; i < kNetworkSlotCount; ++i) {
        if (g_NetworkSlots[i].used && g_NetworkSlots[i].server != nullptr) g_NetworkSlots[i].server->Process();
    }
}

namespace {

// A client socket the poll reads: it has a descriptor and a receive buffer,
// is its own (not read by a server), and is not still connecting.
bool ReadableClient(const NetworkSlot& slot) {
    const zrSocket* socket = slot.socket;
    if (socket == nullptr || slot.accepted || slot.server != nullptr) return false;
    if (socket->m_doomed || socket->m_delivering || socket->m_fd < 0 || socket->m_pReceive == nullptr) return false;
    if (socket->m_connecting || socket->m_handshaking) return false;
    return socket->m_kind >= 0 && socket->m_kind <= 4 && socket->m_kind != kSocketBluetooth;
}

}  // namespace

void Network_Poll() {
    NetworkDispatchScope scope;
    // One zero-wait poll covers every server and every client socket that is
    // not still connecting; slot by slot, connects advance and what the poll
    // found ready is read. A client the poll found idle is read all the same
    // when something was sent since the poll: events of earlier slots (the
    // game's own server answering) may have sent it data, which then arrives
    // in this step rather than the next.
    static std::vector<pollfd> set;
    int32_t first[kNetworkSlotCount];
    set.clear();
    zrServer* servers[kNetworkSlotCount];
    zrSocket* sockets[kNetworkSlotCount];
    for (int32_t i = 0; i < kNetworkSlotCount; ++i) {
        first[i] = -1;
        const NetworkSlot& slot = g_NetworkSlots[i];
        // Packets a full socket kept go on as it takes them.
        if (slot.used && slot.socket != nullptr && !slot.socket->m_unsent.empty()) slot.socket->FlushUnsent();
        servers[i] = slot.used ? slot.server : nullptr;
        sockets[i] = slot.used ? slot.socket : nullptr;
        if (!slot.used) continue;
        if (slot.server != nullptr) {
            first[i] = static_cast<int32_t>(set.size());
            slot.server->Gather(set);
            continue;
        }
        if (!ReadableClient(slot)) continue;
        first[i] = static_cast<int32_t>(set.size());
        set.push_back(pollfd{slot.socket->m_fd, POLLIN, 0});
    }
    int ready = 0;
    if (!set.empty()) {
        do {
            ready = poll(set.data(), set.size(), 0);
        } while (ready < 0 && errno == EINTR);
    }
    const uint64_t sendsBefore = g_NetworkSends;
    // Events may change the table (and poll again, nested): the answers are
    // this poll's own copy.
    static int s_depth = 0;
    static std::vector<pollfd> s_answers;
    std::vector<pollfd> nested;
    std::vector<pollfd>& answers = s_depth == 0 ? s_answers : nested;
    answers.assign(set.begin(), set.end());
    ++s_depth;
    for (int32_t i = 0; i < kNetworkSlotCount; ++i) {
        // The slot must still hold what was looked at for it.
        if (!g_NetworkSlots[i].used) continue;
        zrSocket* socket = sockets[i];
        if (socket != nullptr && g_NetworkSlots[i].socket == socket && !socket->m_doomed &&
            (socket->m_connecting || socket->m_handshaking)) {
            socket->PollConnect();
            continue;
        }
        if (first[i] < 0) continue;
        if (servers[i] != nullptr) {
            if (ready > 0 && g_NetworkSlots[i].server == servers[i]) servers[i]->ProcessGathered(&answers[first[i]]);
            continue;
        }
        if (g_NetworkSlots[i].socket != socket || !ReadableClient(g_NetworkSlots[i])) continue;
        const bool found = ready > 0 && (answers[first[i]].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        if (!found && g_NetworkSends == sendsBefore) continue;
        if (socket->m_kind == kSocketTcp || socket->m_kind == 3) {
            socket->ReadStream(nullptr);
        } else {
            socket->ReadDatagrams();
        }
    }
    --s_depth;
    Reliable_Update();
}

void Network_Shutdown() {
    for (int32_t i = 0; i < kNetworkSlotCount; ++i) Network_Destroy(i);
    FreeRetired();
}

int Network_SendUdpRaw(int32_t slot, const char* host, int32_t port, const uint8_t* bytes, int32_t size) {
    zrSocket* socket = Network_SlotSocket(slot);
    if (socket == nullptr) return -1;
    return socket->SendTo(host, port, bytes, size, false);
}

int32_t Network_CreateSocket(int32_t kind, bool bind, int32_t port) {
    if (kind == kSocketBluetooth) Error_Show_Action("Error: Bluetooth not yet implemented", false);
    // Kinds nothing in the runtime names are refused.
    if (kind < 0 || kind > kSocketBluetooth) return -1;
    if (bind && !NetworkPortInRange(port)) {
        Error_Show_Action("Socket port is not a port (0 to 65535)", false);
        return -1;
    }
    const int32_t slot = NetworkSlot_Alloc();
    if (slot < 0) {
        Error_Show_Action("Cannot allocate any more sockets", false);
        return -1;
    }
    auto* socket = new zrSocket(kind);
    socket->m_id = slot;
    socket->AllocReceiveBuffer(65536);
    g_NetworkSlots[slot].socket = socket;
    if (kind == kSocketUdp || bind) socket->Create();
    if (bind) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(static_cast<uint16_t>(port));
        if (socket->m_fd < 0 || socket->Bind(reinterpret_cast<sockaddr*>(&address), sizeof(address)) < 0) {
            Network_Destroy(slot);
            return -1;
        }
    }
    return slot;
}

void NetworkEvent_ResetMap() { EventMap(); }

void NetworkEvent_Connection(int32_t serverId, int32_t socketId, int32_t port, int32_t otherPort, const char* ip,
                             bool connected) {
    const int32_t map = EventMap();
    DsMapAddReal(map, "type", connected ? 1 : 2);
    DsMapAddReal(map, "id", serverId);
    DsMapAddReal(map, "socket", socketId);
    DsMapAddReal(map, "port", port);
    DsMapAddReal(map, "other_port", otherPort);
    DsMapAddString(map, "ip", ip != nullptr ? ip : "");
    Dispatch(false);
}

void NetworkEvent_NonBlockingConnect(int32_t socketId, bool succeeded) {
    const int32_t map = EventMap();
    DsMapAddReal(map, "type", 4);
    DsMapAddReal(map, "socket", socketId);
    DsMapAddReal(map, "id", socketId);
    DsMapAddReal(map, "succeeded", succeeded ? 1 : 0);
    AddSlotAddress(map, socketId);
    Dispatch(false);
}

// The data event's keys, kept as values so that a map that already holds
// exactly them takes the new values in place (what emptying and filling it
// would give, without the allocations, for the most frequent event).
struct DataKeys {
    RValue keys[6];
    DataKeys() {
        const char* names[6] = {"type", "id", "buffer", "size", "ip", "port"};
        for (int i = 0; i < 6; ++i) keys[i] = RValue_String(names[i]);
    }
};

bool RefillDataEvent(int32_t socketId, int32_t buffer, int32_t size) {
    static DataKeys* s_keys = new DataKeys();
    DsMutexLockScoped lock;
    CDS_Map* map = DsMapFromIndex(NetworkEventMapIndex);
    if (map == nullptr || map->Size() != 6) return false;
    MapEntry* entries[6];
    for (int i = 0; i < 6; ++i) {
        entries[i] = map->Find(&s_keys->keys[i]);
        // A value the game made a nested structure goes the long way, which
        // destroys what it names.
        if (entries[i] == nullptr || (entries[i]->value.kind & (KIND_MARK_DS_LIST | KIND_MARK_DS_MAP)) != 0)
            return false;
    }
    const zrSocket* s = Network_SlotSocket(socketId);
    const double reals[6] = {3, static_cast<double>(socketId), static_cast<double>(buffer), static_cast<double>(size),
                             0, s != nullptr ? static_cast<double>(s->m_port) : 0};
    for (int i = 0; i < 6; ++i) {
        RValue value = i == 4 ? RValue_String(s != nullptr ? s->m_ip : "") : RValue_Real(reals[i]);
        if (RValue_NeedsFree(entries[i]->value)) RValue_Free(&entries[i]->value);
        entries[i]->value = value;
    }
    return true;
}

void NetworkEvent_Data(int32_t socketId, int32_t buffer, int32_t size) {
    if (NetworkEventMapIndex < 0 || !RefillDataEvent(socketId, buffer, size)) {
        const int32_t map = EventMap();
        DsMapAddReal(map, "type", 3);
        DsMapAddReal(map, "id", socketId);
        DsMapAddReal(map, "buffer", buffer);
        DsMapAddReal(map, "size", size);
        AddSlotAddress(map, socketId);
    }
    Dispatch(true);
}
