/*
 * Runs the listening end of a server: it accepts stream clients or drains datagrams, and raises
 * the connection events. Process polls the server's own sockets; alternatively Gather adds them to
 * a caller's poll and ProcessGathered takes the answers. A stream client passes a greeting, a
 * checked reply and a confirmation before it counts as connected, unless the server is raw. Event
 * handlers may destroy sockets or the server itself, so the loops recheck both after steps that
 * can raise events.
 */
#include "net/sockets/zr_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "net/debugger/debug_link.h"
#include "net/sockets/network_table.h"
#include "net/sockets/zr_socket.h"
#include "value/buffer/buffer.h"

namespace {

// Datagrams one poll of a UDP server takes.
constexpr int kDatagramsPerPoll = 4096;

// The index counts words, so 2 reads bytes 8 to 11; callers check the length first.
uint32_t Word(const uint8_t* p, int index) {
    uint32_t w;
    std::memcpy(&w, p + 4 * index, 4);
    return w;
}

}  // namespace

zrServer::zrServer(bool raw) : m_raw(raw) {
    m_pReceive = static_cast<uint8_t*>(MM_ALLOC(kServerReceiveSize));
    m_receiveCapacity = kServerReceiveSize;
}

// Of the sockets, only the listening one is deleted here; clients still in the watch set are not
// touched.
zrServer::~zrServer() {
    if (m_pListen != nullptr) {
        m_pListen->Close();
        delete m_pListen;
        m_pListen = nullptr;
    }
    MM_FREE(m_pReceive);
    m_pReceive = nullptr;
}

// Returns 0 or a negative code. Kind 0 listens for connections, while the other accepted kinds are
// read as datagrams. m_pListen is set only once everything has succeeded, so each failure path
// closes and deletes the local socket itself.
int zrServer::Init(int32_t kind, int32_t port, int32_t maxClients, bool debugger) {
    m_kind = kind;
    m_maxClients = maxClients;
    if (kind > 4 || kind == 2) return -1;
    auto* listen = new zrSocket(kind);
    listen->m_debugger = debugger;
    listen->Init();
    if (listen->m_fd < 0) {
        DebugConsole->Output("Error: Can't open main server socket\n");
        listen->Close();
        delete listen;
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    int r = listen->Bind(reinterpret_cast<sockaddr*>(&address), sizeof(address));
    if (r < 0) {
        DebugConsole->Output("cannot bind port ");
        listen->Close();
        delete listen;
        return r;
    }
    if (kind == 0) {
        r = listen->Listen(5);
        if (r < 0) {
            DebugConsole->Output("cannot listen on selected port");
            listen->Close();
            delete listen;
            return r;
        }
    } else {
        listen->m_pReplyBuffer = new IBuffer(m_debugReplySize, eBuffer_Grow, 1);
    }
    // A port of 0 asks the system for one: the server reports the port it got.
    sockaddr_in bound{};
    socklen_t length = sizeof(bound);
    if (getsockname(listen->m_fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0) port = ntohs(bound.sin_port);
    m_pListen = listen;
    m_port = port;
    listen->m_port = port;
    m_watch.assign(1, listen);
    return 0;
}

// Has to follow Init, which creates the listening socket but does not pass the id on.
void zrServer::SetId(int32_t id) {
    m_id = id;
    if (m_pListen != nullptr) m_pListen->m_id = id;
}

bool zrServer::AddToWatch(zrSocket* socket) {
    for (zrSocket*& entry : m_watch) {
        if (entry == nullptr) {
            entry = socket;
            return true;
        }
    }
    if (static_cast<int32_t>(m_watch.size()) >= kServerWatchCapacity) return false;
    m_watch.push_back(socket);
    return true;
}

// Empties the entry instead of erasing it, so the others keep their places and AddToWatch can
// reuse it. The listening socket is never detached.
bool zrServer::Detach(zrSocket* socket) {
    for (zrSocket*& entry : m_watch) {
        if (entry == socket && socket != m_pListen) {
            entry = nullptr;
            return true;
        }
    }
    return false;
}

// Counts down only if the socket was still watched, so a second call for the same client changes
// nothing.
bool zrServer::RemoveClient(zrSocket* socket) {
    if (!Detach(socket)) return false;
    --m_clientCount;
    return true;
}

bool zrServer::Watches(const zrSocket* socket) const {
    for (const zrSocket* entry : m_watch) {
        if (entry == socket) return true;
    }
    return false;
}

void zrServer::Process() {
    if (m_pListen == nullptr || m_doomed) return;
    // Keeps sockets and servers destroyed by a handler in memory until this call has unwound.
    NetworkDispatchScope scope;
    if (m_kind == 0) {
        ProcessTCP();
    } else {
        // Datagrams are read until the descriptor has no more.
        ProcessUDP();
    }
}

// Meant for sockets not yet in a slot or the watch set: it deletes at once, without going through
// the retire step.
void zrServer::Refuse(zrSocket* socket) {
    socket->GetPeerName();
    DebugConsole->Output("Client Refused: %s\n", socket->m_ip);
    if (socket->Send(kRefusal, kRefusalSize) < kRefusalSize) DebugConsole->Output("send error");
    socket->Close();
    delete socket;
}

// Takes one connection per call. The limit is checked after accepting, so that a client over it
// can be sent the refusal: with m_maxClients 2 and two clients present, the third is accepted,
// told and closed. Debugger clients get no slot and keep the id -1.
void zrServer::Accept() {
    sockaddr_storage peer{};
    socklen_t length = sizeof(peer);
    const int fd = accept4(m_pListen->m_fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // Nothing was accepted: no record is made for it.
    if (fd < 0) return;
    auto* socket = new zrSocket(fd, m_kind, true);
    if (m_clientCount >= m_maxClients) {
        Refuse(socket);
        return;
    }
    int32_t slot = -1;
    if (m_pListen->m_debugger) {
        socket->m_debugger = true;
        socket->m_id = -1;
    } else {
        slot = NetworkSlot_Alloc();
        if (slot < 0) {
            Refuse(socket);
            return;
        }
        g_NetworkSlots[slot].accepted = true;
        g_NetworkSlots[slot].socket = socket;
    }
    // Counted and watched before the greeting, so that RemoveClient can undo both if the send
    // fails.
    ++m_clientCount;
    AddToWatch(socket);
    socket->GetPeerName();
    DebugConsole->Output("Client(%d) Connected: %s\n", slot, socket->m_ip);
    socket->m_port = m_port;
    socket->m_id = slot;
    if (!m_raw) {
        socket->m_state = kStateAwaitingReply;
        if (socket->Send(kGreeting, kGreetingSize) < kGreetingSize) {
            // The client never heard the greeting: it goes, with its slot.
            DebugConsole->Output("send error");
            RemoveClient(socket);
            if (slot >= 0) {
                Network_ReleaseSocket(socket);
            } else {
                Network_RetireSocket(socket);
            }
            return;
        }
    }
    if (socket->m_debugger) socket->m_pReplyBuffer = new IBuffer(m_debugReplySize, eBuffer_Grow, 1);
    // A raw server has no handshake, so the connection is reported here; otherwise
    // ProcessClientData reports it after the reply.
    if (m_raw) {
        socket->m_state = kStateConnected;
        NetworkEvent_Connection(m_id, slot, m_port, socket->m_otherPort, socket->m_ip, true);
    }
}

// Port and address are copied first because releasing the socket may free it. The event comes
// last, after the release, and only for a client that had been connected; one lost during the
// handshake leaves without an event.
void zrServer::ClientClosed(zrSocket* socket) {
    DebugConsole->Output("Client(%d) Disconnected: %s\n", socket->m_id, socket->m_ip);
    const int32_t port = socket->m_port, otherPort = socket->m_otherPort;
    char ip[64];
    std::memcpy(ip, socket->m_ip, sizeof(ip));
    if (socket->m_debugger) Debug_ClientDisconnected();
    RemoveClient(socket);
    socket->Disconnect();
    const bool wasConnected = socket->m_state == kStateConnected;
    socket->m_state = kStateClosed;
    if (socket->m_debugger) {
        Network_RetireSocket(socket);
        return;
    }
    const int32_t slot = Network_ReleaseSocket(socket);
    if (wasConnected) NetworkEvent_Connection(m_id, slot, port, otherPort, ip, false);
}

// Appends to out without clearing it, so several servers can share one poll. m_pollSockets matches
// the appended entries one for one, so ProcessGathered must be given the address of this server's
// first: if another server added three before it, that is index 3.
void zrServer::Gather(std::vector<pollfd>& out) {
    m_pollSockets.clear();
    for (zrSocket* entry : m_watch) {
        if (entry == nullptr || entry->m_fd < 0 || entry->m_doomed) continue;
        if (m_kind != 0 && entry != m_pListen) continue;
        out.push_back(pollfd{entry->m_fd, POLLIN, 0});
        m_pollSockets.push_back(entry);
    }
}

void zrServer::ProcessGathered(const pollfd* ready) {
    if (m_pListen == nullptr || m_doomed) return;
    NetworkDispatchScope scope;
    if (m_kind != 0) {
        if (!m_pollSockets.empty() && (ready[0].revents & (POLLIN | POLLERR)) != 0) ProcessUDP();
        return;
    }
    // The list is this poll's own: events may add to the watch set, or poll
    // this server again, meanwhile.
    std::vector<zrSocket*> nested;
    // A nested call from an event gets its own list, because the outer one is still walking
    // m_pollCopy. Depth counts back down on every return path.
    std::vector<zrSocket*>& sockets = m_processing == 0 ? m_pollCopy : nested;
    sockets.assign(m_pollSockets.begin(), m_pollSockets.end());
    struct Depth {
        int& d;
        explicit Depth(int& depth) : d(depth) { ++d; }
        ~Depth() { --d; }
    } depth(m_processing);
    for (size_t k = 0; k < sockets.size(); ++k) {
        if (m_doomed) return;
        zrSocket* socket = sockets[k];
        // Hang-ups and errors count as ready too, so that a closed connection is read and its end
        // noticed.
        if ((ready[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        // Events may have destroyed or released it since the poll.
        if (!Watches(socket) || socket->m_doomed || socket->m_fd < 0 || socket->m_delivering) continue;
        if (socket == m_pListen) {
            Accept();
            continue;
        }
        const bool read = socket->ReadStream(this);
        if (m_doomed) return;
        if (socket->m_doomed || !Watches(socket)) continue;
        if (!read) ClientClosed(socket);
    }
}

void zrServer::ProcessTCP() {
    m_pollSet.clear();
    Gather(m_pollSet);
    if (m_pollSet.empty()) return;
    int ready;
    do {
        ready = poll(m_pollSet.data(), m_pollSet.size(), 0);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return;
    // The answers are copied because a nested Process clears and refills m_pollSet while they are
    // still being read.
    std::vector<pollfd> nested;
    std::vector<pollfd>& set = m_processing == 0 ? m_pollAnswers : nested;
    set.assign(m_pollSet.begin(), m_pollSet.end());
    ProcessGathered(set.data());
}

void zrServer::ProcessUDP() {
    zrSocket* listen = m_pListen;
    // Its last datagram is still being delivered (a nested poll).
    if (listen->m_delivering) return;
    for (int k = 0; k < kDatagramsPerPoll && !m_doomed; ++k) {
        char host[64] = {};
        int32_t port = 0;
        // Read until the descriptor has no more, so an empty datagram never
        // stands in front of the next ones.
        const int r = listen->RecvFrom(m_pReceive, m_receiveCapacity, host, sizeof(host), &port);
        if (r < 0) break;
        if (r == 0) continue;
        // The listening socket takes on the sender's address and port for the delivery; the
        // server's own port stays in the server's m_port.
        std::memcpy(listen->m_ip, host, sizeof(listen->m_ip));
        listen->m_port = port;
        listen->m_otherPort = port;
        ProcessClientData(listen, m_pReceive, r);
    }
}

// Handles one block according to the client's state. While a reply is awaited, anything but the
// three expected words in the first 12 bytes drops the client, without an event since its
// connection was never reported.
void zrServer::ProcessClientData(zrSocket* socket, const uint8_t* bytes, int32_t length) {
    if (socket->m_state == kStateAwaitingReply) {
        if (length >= 12 && Word(bytes, 0) == kReplyWords[0] && Word(bytes, 1) == kReplyWords[1] &&
            Word(bytes, 2) == kReplyWords[2]) {
            uint8_t confirm[kConfirmSize];
            for (int i = 0; i < 3; ++i) std::memcpy(confirm + 4 * i, &kConfirmWords[i], 4);
            socket->Send(confirm, kConfirmSize);
            socket->m_state = kStateConnected;
            if (socket->m_debugger) {
                Debug_DestroyPingSocket();
                Debug_SetConnected(true);
            } else {
                NetworkEvent_Connection(m_id, socket->m_id, socket->m_port, socket->m_otherPort, socket->m_ip, true);
            }
            // Bytes that came right behind the reply are the client's first data.
            if (length > kReplySize && !socket->m_doomed && !m_doomed) {
                // The state is connected by now, so the inner call skips the handshake: of
                // kReplySize + 20 bytes, the last 20 are passed on as data.
                ProcessClientData(socket, bytes + kReplySize, length - kReplySize);
            }
            return;
        }
        DebugConsole->Output("ERROR: login failed\n");
        RemoveClient(socket);
        if (socket->m_id >= 0) {
            Network_ReleaseSocket(socket);
        } else {
            Network_RetireSocket(socket);
        }
        return;
    }
    // Kind 1 goes through no handshake, so its data passes without the connected state.
    if (socket->m_state != kStateConnected && m_kind != 1) return;
    if (length >= 8 && socket->m_debugger && Word(bytes, 0) == kDebugMagic && Word(bytes, 1) == kDebugHeaderWord) {
        if (socket->m_pReplyBuffer != nullptr) {
            // Rewound so that each debug packet starts at the front of the reused buffer.
            socket->m_pReplyBuffer->Seek(0, 0);
            ProcessDebugPacket(socket, socket->m_pReplyBuffer, bytes, length);
        }
        return;
    }
    socket->ProcessData(length, bytes);
}
