// A listening endpoint with its accepted clients: a TCP server that greets
// clients with the connection handshake (unless raw) and watches them all
// with one zero-wait poll per step, or a UDP server receiving datagrams on
// one bound descriptor. Arrivals, packets and departures become networking
// events, or, on a debugger server, debugger requests.
#pragma once
#include <poll.h>

#include <cstdint>
#include <vector>

class zrSocket;

constexpr int32_t kServerWatchCapacity = 1024;
constexpr int32_t kServerMaxClients = 1014;
constexpr int32_t kServerReceiveSize = 65536;
constexpr int32_t kDebugReplyBufferSize = 131072;

class zrServer {
public:
    explicit zrServer(bool raw);
    // Closes and frees the listening socket; accepted clients stay open.
    ~zrServer();
    zrServer(const zrServer&) = delete;
    zrServer& operator=(const zrServer&) = delete;

    // 0, or a negative result (the failing call's).
    int Init(int32_t kind, int32_t port, int32_t maxClients, bool debugger);
    void SetId(int32_t id);
    void Process();
    // The poll of many: the server adds its descriptors to a shared set, and
    // after the one poll of the set processes with the answers at `ready`
    // (the first of its own entries).
    void Gather(std::vector<pollfd>& out);
    void ProcessGathered(const pollfd* ready);
    void ProcessClientData(zrSocket* socket, const uint8_t* bytes, int32_t length);
    // Drops the socket from the watch set and lowers the client count; false
    // when it was not in the set.
    bool RemoveClient(zrSocket* socket);
    // Takes the socket out of the watch set without counting it (its slot
    // goes on as an independent client).
    bool Detach(zrSocket* socket);
    bool Watches(const zrSocket* socket) const;

    zrSocket* m_pListen = nullptr;
    std::vector<zrSocket*> m_watch;  // entries; null is an empty entry
    uint8_t* m_pReceive = nullptr;
    int32_t m_receiveCapacity = 0;
    int32_t m_debugReplySize = kDebugReplyBufferSize;
    int32_t m_id = -1;
    bool m_raw = false;
    int32_t m_kind = 0;
    int32_t m_maxClients = kServerMaxClients;
    int32_t m_clientCount = 0;
    int32_t m_port = 0;
    // Destroyed while its own poll raised an event; freed afterwards.
    bool m_doomed = false;

private:
    void ProcessTCP();
    void ProcessUDP();
    void Accept();
    void Refuse(zrSocket* socket);
    void ClientClosed(zrSocket* socket);
    bool AddToWatch(zrSocket* socket);
    std::vector<pollfd> m_pollSet;
    std::vector<pollfd> m_pollAnswers;
    std::vector<zrSocket*> m_pollSockets;
    std::vector<zrSocket*> m_pollCopy;
    int m_processing = 0;
};
