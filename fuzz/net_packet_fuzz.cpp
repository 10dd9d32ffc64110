// libFuzzer target for what peers send: a stream cut into pieces read by a
// client socket and by a server's client (the handshake reply included),
// datagrams read plainly and through the reliable layer, reliable packets
// handed over directly (their CRC made right half the time, so the checks
// behind it are reached), and the client side of the handshake.
//   net_packet_fuzz CORPUS_DIR
// Input: byte 0 picks what is fed; the rest is split into pieces, each
// preceded by its length byte.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "net/sockets/network_table.h"
#include "net/sockets/reliable_udp.h"
#include "net/sockets/zr_server.h"
#include "net/sockets/zr_socket.h"
#include "value/abi/runtime_error.h"
#include "value/buffer/buffer_table.h"
#include "silent_consoles.h"

namespace {

std::vector<std::vector<uint8_t>> Pieces(const uint8_t* data, size_t size) {
    std::vector<std::vector<uint8_t>> pieces;
    size_t at = 0;
    while (at < size && pieces.size() < 64) {
        const size_t n = data[at++];
        const size_t take = n < size - at ? n : size - at;
        pieces.emplace_back(data + at, data + at + take);
        at += take;
    }
    return pieces;
}

// A socket of the kind over one end of a connected pair; the peer end is
// where the fuzz bytes come from.
struct Pair {
    int peer = -1;
    zrSocket* socket = nullptr;
    explicit Pair(int type, int32_t kind) {
        int fds[2];
        if (socketpair(AF_UNIX, type | SOCK_NONBLOCK, 0, fds) != 0) return;
        peer = fds[0];
        socket = new zrSocket(fds[1], kind, false);
        socket->AllocReceiveBuffer(4096);
        // A slot number no table entry holds: releasing it is a no-op.
        socket->m_id = 0;
    }
    ~Pair() {
        delete socket;
        if (peer >= 0) close(peer);
    }
    void Feed(const std::vector<uint8_t>& bytes) const {
        if (peer >= 0) (void)!send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
};

void FixCrc(std::vector<uint8_t>& packet) {
    if (packet.size() < 8) return;
    const uint32_t crc = Reliable_Crc(packet.data() + 4, static_cast<int32_t>(packet.size()) - 4);
    std::memcpy(packet.data(), &crc, 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SilenceConsoles();
    g_SwitchHeadless = true;
    Error_SetCaughtMode(true);
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    const std::vector<std::vector<uint8_t>> pieces = Pieces(data + 1, size - 1);
    switch (mode % 5) {
    case 0: {  // a client's stream
        Pair p(SOCK_STREAM, kSocketTcp);
        if (p.socket == nullptr) break;
        for (const auto& piece : pieces) {
            p.Feed(piece);
            p.socket->ReadStream(nullptr);
        }
        break;
    }
    case 1: {  // a server's client, awaiting its handshake reply or connected
        Pair p(SOCK_STREAM, kSocketTcp);
        if (p.socket == nullptr) break;
        zrServer server(false);
        p.socket->m_state = (mode & 0x80) != 0 ? kStateAwaitingReply : kStateConnected;
        for (const auto& piece : pieces) {
            p.Feed(piece);
            p.socket->ReadStream(&server);
        }
        break;
    }
    case 2: {  // datagrams, plain or reliable
        Pair p(SOCK_DGRAM, kSocketUdp);
        if (p.socket == nullptr) break;
        p.socket->m_reliable = (mode & 0x80) != 0;
        for (auto piece : pieces) {
            if (p.socket->m_reliable && (piece.size() & 1) != 0) FixCrc(piece);
            p.Feed(piece);
        }
        p.socket->ReadDatagrams();
        break;
    }
    case 3: {  // reliable packets directly, and the timers
        for (auto piece : pieces) {
            if ((piece.size() & 1) != 0) FixCrc(piece);
            int32_t length = 0;
            const uint8_t* payload =
                Reliable_Receive(0, piece.data(), static_cast<int32_t>(piece.size()), "127.0.0.1", 9, &length);
            if (payload != nullptr && (payload < piece.data() || payload + length > piece.data() + piece.size())) {
                __builtin_trap();
            }
        }
        Reliable_Update();
        break;
    }
    case 4: {  // the client side of the handshake
        Pair p(SOCK_STREAM, kSocketTcp);
        if (p.socket == nullptr) break;
        p.socket->m_clientHandshakeState = 0;
        for (const auto& piece : pieces) {
            p.Feed(piece);
            if (p.socket->HandshakeStep() != 1) break;
        }
        break;
    }
    }
    Reliable_Reset();
    Buffer_DeleteAll();
    return 0;
}
