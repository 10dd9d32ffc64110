#include "net/sockets/zr_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/uio.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "foundation/timing.h"
#include "net/sockets/network_table.h"
#include "net/sockets/reliable_udp.h"
#include "net/sockets/zr_server.h"
#include "value/buffer/buffer.h"
#include "value/buffer/buffer_table.h"

namespace {

// A blocking handshake waits this long for each of its two messages.
constexpr int64_t kHandshakeWaitUs = 5000000;
// Datagrams read in one poll of one socket.
constexpr int kDatagramsPerPoll = 4096;
// Bytes of framed packets kept for a stream that does not take them; a
// packet beyond them is refused whole.
constexpr size_t kUnsentLimit = size_t(64) << 20;

uint32_t Word(const uint8_t* p, int index) {
    uint32_t w;
    std::memcpy(&w, p + 4 * index, 4);
    return w;
}

void PutWord(uint8_t* p, int index, uint32_t w) { std::memcpy(p + 4 * index, &w, 4); }

// Whether `count` bytes could begin one of the two headers: the magic and
// size words are known, the third word is anything.
bool CouldBeHeaderStart(const uint8_t* bytes, int32_t count) {
    static const uint8_t framed[8] = {0xDE, 0xC0, 0xAD, 0xDE, 12, 0, 0, 0};
    static const uint8_t debug[8] = {0xDE, 0xC0, 0x11, 0xBE, 44, 0, 0, 0};
    const int32_t n = count < 8 ? count : 8;
    return count > 0 && (std::memcmp(bytes, framed, static_cast<size_t>(n)) == 0 ||
                         std::memcmp(bytes, debug, static_cast<size_t>(n)) == 0);
}

int64_t TimeoutMs(int32_t ms) { return ms < 0 ? 0 : ms; }

int Poll1(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    int r;
    do {
        r = poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r > 0 ? p.revents : r;
}

// The peer has closed its side (or the connection failed): reads will only
// ever find what is already queued.
bool PeerClosed(int fd) {
    const int r = Poll1(fd, POLLIN | POLLRDHUP, 0);
    return r > 0 && (r & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

int g_lastResolveError = 0;

}  // namespace

// ------------------------------------------------------------- resolution

bool ResolveHostAddress(const char* text, sockaddr_in* out) {
    std::memset(out, 0, sizeof(*out));
    out->sin_family = AF_INET;
    // No text names no host; it is never handed to the resolver.
    if (text == nullptr || *text == '\0') {
        g_lastResolveError = -EAI_NONAME;
        return false;
    }
    if (std::strcmp(text, "localhost") == 0) text = "127.0.0.1";
    if (inet_pton(AF_INET, text, &out->sin_addr) == 1) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* list = nullptr;
    const int r = getaddrinfo(text, nullptr, &hints, &list);
    if (r != 0 || list == nullptr) {
        // The resolver's codes are negative here; the engine reports them positive.
        g_lastResolveError = r < 0 ? -r : (r > 0 ? r : -EAI_NONAME);
        if (list != nullptr) freeaddrinfo(list);
        return false;
    }
    for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            out->sin_addr = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr;
            freeaddrinfo(list);
            return true;
        }
    }
    freeaddrinfo(list);
    g_lastResolveError = -EAI_NONAME;
    return false;
}

char* ResolveHostText(const char* text) {
    sockaddr_in a;
    if (!ResolveHostAddress(text, &a)) return nullptr;
    char dotted[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, dotted, sizeof(dotted));
    const size_t n = std::strlen(dotted);
    auto* copy = static_cast<char*>(MM_ALLOC(n + 1));
    std::memcpy(copy, dotted, n + 1);
    return copy;
}

int Network_LastResolveError() { return g_lastResolveError; }

void NetworkHexDump(const uint8_t* bytes, int32_t length) {
    for (int32_t base = 0; base < length; base += 16) {
        char line[128];
        int n = std::snprintf(line, sizeof(line), "%08x :: ", static_cast<unsigned>(base));
        const int32_t end = base + 16 < length ? base + 16 : length;
        for (int32_t i = base; i < end; ++i) n += std::snprintf(line + n, sizeof(line) - n, " %02x", bytes[i]);
        n += std::snprintf(line + n, sizeof(line) - n, "\t");
        for (int32_t i = base; i < end; ++i) {
            const unsigned char c = bytes[i];
            n += std::snprintf(line + n, sizeof(line) - n, " %c", std::isalnum(c) ? c : '.');
        }
        DebugConsole->Output("%s\n", line);
    }
}

// ------------------------------------------------------------- lifetime

zrSocket::zrSocket(int32_t kind) : m_kind(kind) {}

zrSocket::zrSocket(int fd, int32_t kind, bool withReceiveBuffer) : m_fd(fd), m_kind(kind) {
    if (withReceiveBuffer) AllocReceiveBuffer(4096);
}

zrSocket::~zrSocket() {
    Close();
    delete m_pReplyBuffer;
}

void zrSocket::AllocReceiveBuffer(int32_t size) {
    MM_FREE(m_pReceive);
    m_pReceive = size > 0 ? static_cast<uint8_t*>(MM_ALLOC(static_cast<uint64_t>(size))) : nullptr;
    m_receiveCapacity = m_pReceive != nullptr ? size : 0;
}

int zrSocket::Create() {
    if (m_fd >= 0) return m_fd;
    const int family = m_ipv6 ? AF_INET6 : AF_INET;
    if (m_kind == kSocketUdp || m_kind == 4) {
        // Kind 4 reads like UDP; its descriptor is a stream one.
        m_fd = socket(family, (m_kind == kSocketUdp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
    } else {
        m_fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    }
    return m_fd;
}

void zrSocket::Close() {
    m_unsent.clear();
    MM_FREE(m_pReceive);
    m_pReceive = nullptr;
    m_receiveCapacity = 0;
    m_expected = 0;
    m_fill = 0;
    m_headerPartial = false;
    if (m_fd >= 0) {
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
        m_fd = -1;
    }
    if (m_broadcastFd >= 0) {
        shutdown(m_broadcastFd, SHUT_RDWR);
        close(m_broadcastFd);
        m_broadcastFd = -1;
    }
}

void zrSocket::Disconnect() {
    if (m_fd < 0) return;
    shutdown(m_fd, SHUT_RDWR);
    close(m_fd);
    m_fd = -1;
}

int zrSocket::Init() {
    if (m_kind != kSocketTcp && m_kind != kSocketUdp) return -1;
    if (m_fd < 0) {
        const int family = m_ipv6 ? AF_INET6 : AF_INET;
        m_fd = m_kind == kSocketTcp ? socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP)
                                    : socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        if (m_fd < 0) {
            DebugConsole->Output("Error: Can't create socket\n");
            return -1;
        }
    }
    if (m_kind == kSocketTcp) {
        int on = 1;
        int r = setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        if (r < 0) return r;
        linger l{m_debugger ? 1 : 0, 0};
        r = setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
        if (r < 0) return r;
        // A restarted game binds its port again while old connections linger.
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    }
    if (m_ipv6) {
        int off = 0;
        setsockopt(m_fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off));
    }
    const int flags = fcntl(m_fd, F_GETFL, 0);
    if (flags < 0 || fcntl(m_fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        DebugConsole->Output("Error: Can't put socket into ASYNC mode\n");
    }
    return SetTimeouts(m_readTimeout, m_writeTimeout);
}

int zrSocket::Bind(const sockaddr* address, socklen_t length) {
    const int r = bind(m_fd, address, length);
    if (r < 0) DebugConsole->Output("Error: Socket %d Can't bind port %d -- %d\n", m_fd, r, errno);
    return r;
}

int zrSocket::Listen(int backlog) {
    const int r = listen(m_fd, backlog);
    if (r < 0) DebugConsole->Output("Error: Can't listen to socket\n");
    return r;
}

int zrSocket::SetTimeouts(int32_t readMs, int32_t writeMs) {
    m_readTimeout = readMs;
    m_writeTimeout = writeMs;
    if (m_fd < 0) return 0;
    // A negative time-out would mean none at all; it waits the least instead.
    auto toTimeval = [](int32_t ms) {
        if (ms < 0) ms = 1;
        timeval t{ms / 1000, static_cast<suseconds_t>((ms % 1000) * 1000)};
        return t;
    };
    timeval r = toTimeval(readMs), w = toTimeval(writeMs);
    int result = setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof(r));
    if (result < 0) return result;
    result = setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &w, sizeof(w));
    return result < 0 ? result : 0;
}

int zrSocket::DisableLinger() {
    linger l{0, 0};
    return setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
}

// ------------------------------------------------------------- connecting

int zrSocket::Connect(const char* host, int32_t port) {
    m_port = port;
    if (!NetworkPortInRange(port)) {
        DebugConsole->Output("socket error connecting: no port %d\n", port);
        return kNetFailed;
    }
    sockaddr_in address;
    if (!ResolveHostAddress(host, &address)) return Network_LastResolveError();
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_ntop(AF_INET, &address.sin_addr, m_ip, sizeof(m_ip));
    if (m_fd < 0) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
        if (m_fd < 0) return kNetFailed;
    }
    // The time-outs set before the descriptor existed (network_set_timeout
    // ahead of the connect, or the defaults): without them a blocking send
    // to a peer that does not read, the game's own server among them, never
    // returns.
    SetTimeouts(m_readTimeout, m_writeTimeout);
    const int flags = fcntl(m_fd, F_GETFL, 0);
    fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
    if (connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) < 0 && errno != EINPROGRESS) {
        DebugConsole->Output("socket error connecting %d\n", errno);
        Disconnect();
        return kNetFailed;
    }
    if (g_NetworkNonBlocking) {
        m_connecting = true;
        m_connectStart = Timing_Time();
        return 0;
    }
    const int ready = Poll1(m_fd, POLLOUT, static_cast<int>(TimeoutMs(g_NetworkConnectTimeout)));
    if (ready > 0) {
        int error = 0;
        socklen_t length = sizeof(error);
        if (getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0 || error != 0) {
            Disconnect();
            return kNetFailed;
        }
        fcntl(m_fd, F_SETFL, flags);
        return 0;
    }
    if (ready == 0) {
        DebugConsole->Output("Socket timeout connecting\n");
        Disconnect();
        return kNetConnectTimeout;
    }
    DebugConsole->Output("Socket error selecting %d\n", errno);
    Disconnect();
    return kNetWaitFailed;
}

// Waits (at most 5 s, keeping the game's own servers serviced) until `count`
// bytes are readable or the peer has closed; answers the readable count.
int zrSocket::WaitForBytes(int32_t count) {
    const int64_t start = Timing_Time();
    for (;;) {
        const int32_t available = BytesAvailable();
        if (available >= count || m_fd < 0) return available;
        if (PeerClosed(m_fd)) return BytesAvailable();
        if (Timing_Time() - start > kHandshakeWaitUs) return available;
        Network_ProcessServers();
        if (m_fd < 0 || m_doomed) return 0;
        Poll1(m_fd, POLLIN, 1);
    }
}

int zrSocket::ConnectHandshake(const char* host, int32_t port) {
    // The handshake is a stream's: over UDP no greeting ever comes, and the
    // wait for it held the game for seconds.
    if (m_kind == kSocketUdp) {
        DebugConsole->Output("socket error connecting: a handshake needs a TCP socket\n");
        return kNetFailed;
    }
    const int r = Connect(host, port);
    if (r != 0) return r;
    if (g_NetworkNonBlocking) {
        m_handshakePending = true;
        return 0;
    }
    // Exactly the greeting is read; whatever follows stays in the socket.
    if (WaitForBytes(kGreetingSize) < kGreetingSize || ReadAvailable(kGreetingSize) != kGreetingSize ||
        std::memcmp(m_pReceive, kGreeting, kGreetingSize) != 0) {
        Disconnect();
        return kNetFailed;
    }
    uint8_t reply[kReplySize];
    for (int i = 0; i < 4; ++i) PutWord(reply, i, kReplyWords[i]);
    if (Send(reply, kReplySize) != kReplySize) {
        Disconnect();
        return kNetFailed;
    }
    if (WaitForBytes(kConfirmSize) < kConfirmSize || ReadAvailable(kConfirmSize) != kConfirmSize ||
        Word(m_pReceive, 0) != kConfirmWords[0] || Word(m_pReceive, 1) != kConfirmWords[1] ||
        Word(m_pReceive, 2) != kConfirmWords[2]) {
        Disconnect();
        return kNetFailed;
    }
    DebugConsole->Output("Socket Connected.\n");
    return 0;
}

void zrSocket::PollConnect() {
    if (m_connecting) {
        const int ready = m_fd >= 0 ? Poll1(m_fd, POLLOUT, 0) : POLLERR;
        bool done = false, ok = false;
        if (ready > 0) {
            int error = 0;
            socklen_t length = sizeof(error);
            ok = m_fd >= 0 && getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
            done = true;
        } else if (Timing_Time() - m_connectStart > TimeoutMs(g_NetworkConnectTimeout) * 1000) {
            done = true;
        }
        if (done) {
            m_connectStart = 0;
            m_connecting = false;
            if (!ok) {
                Disconnect();
                m_handshakePending = false;
                NetworkEvent_NonBlockingConnect(m_id, false);
                return;
            }
            if (m_handshakePending) {
                m_handshakePending = false;
                m_clientHandshakeState = 0;
                m_handshaking = true;
            } else {
                NetworkEvent_NonBlockingConnect(m_id, true);
                return;
            }
        }
    }
    if (m_handshaking && !m_doomed) {
        const int r = HandshakeStep();
        if (r == 2 || r == 0) {
            m_handshaking = false;
            NetworkEvent_NonBlockingConnect(m_id, r == 2);
        }
    }
}

void zrSocket::FailHandshake() { Disconnect(); }

int zrSocket::HandshakeStep() {
    const int64_t now = Timing_Time();
    const bool expired = now - m_handshakeStart > TimeoutMs(g_NetworkConnectTimeout) * 1000;
    switch (m_clientHandshakeState) {
    case 0:
        m_handshakeStart = now;
        DebugConsole->Output("handshake start %lld\n", static_cast<long long>(now));
        m_clientHandshakeState = 1;
        return 1;
    case 1: {
        const int32_t count = BytesAvailable();
        DebugConsole->Output("handshake wait1 peek %d\n", count);
        if (count < kGreetingSize) {
            // A peer that has gone (a refusal) sends nothing more.
            if (expired || m_fd < 0 || PeerClosed(m_fd)) {
                DebugConsole->Output("handshake wait1 time_expired %lld %lld\n",
                                     static_cast<long long>(m_handshakeStart), static_cast<long long>(now));
                FailHandshake();
                return 0;
            }
            DebugConsole->Output("handshake wait1 %d < %d\n", count, kGreetingSize);
            return 1;
        }
        const int32_t got = ReadAvailable(kGreetingSize);
        DebugConsole->Output("handshake wait1 read %d\n", got);
        if (got != kGreetingSize || std::memcmp(m_pReceive, kGreeting, kGreetingSize) != 0) {
            FailHandshake();
            return 0;
        }
        uint8_t reply[kReplySize];
        for (int i = 0; i < 4; ++i) PutWord(reply, i, kReplyWords[i]);
        if (Send(reply, kReplySize) != kReplySize) {
            FailHandshake();
            return 0;
        }
        m_handshakeStart = now;
        m_clientHandshakeState = 3;
        return 1;
    }
    case 3: {
        const int32_t count = BytesAvailable();
        DebugConsole->Output("handshake wait2 peek %d\n", count);
        if (count < kConfirmSize) {
            if (expired || m_fd < 0 || PeerClosed(m_fd)) {
                FailHandshake();
                return 0;
            }
            return 1;
        }
        if (ReadAvailable(kConfirmSize) != kConfirmSize || Word(m_pReceive, 0) != kConfirmWords[0] ||
            Word(m_pReceive, 1) != kConfirmWords[1] || Word(m_pReceive, 2) != kConfirmWords[2]) {
            FailHandshake();
            return 0;
        }
        DebugConsole->Output("Socket Connected.\n");
        return 2;
    }
    default:
        return 1;
    }
}

// ------------------------------------------------------------- sending

int zrSocket::Send(const void* bytes, int32_t length) {
    if (m_fd < 0 || length < 0) return -1;
    // Nothing overtakes the rest of a packet.
    if (!FlushUnsent()) {
        errno = EAGAIN;
        return -1;
    }
    ++g_NetworkSends;
    return static_cast<int>(send(m_fd, bytes, static_cast<size_t>(length), m_ioFlags | MSG_NOSIGNAL));
}

// Header and payload leave in one system call, gathered from where they lie.
int zrSocket::SendParts(const char* host, int32_t port, const void* header, int32_t headerLength, const void* bytes,
                        int32_t length) {
    iovec parts[2] = {{const_cast<void*>(header), static_cast<size_t>(headerLength)},
                      {const_cast<void*>(bytes), static_cast<size_t>(length)}};
    msghdr message{};
    message.msg_iov = headerLength > 0 ? parts : parts + 1;
    message.msg_iovlen = headerLength > 0 ? 2 : 1;
    sockaddr_in address;
    if (host != nullptr) {
        if (!NetworkPortInRange(port)) return kNetSendFailed;
        if (!ResolveHostAddress(host, &address)) return kNetUnresolved;
        address.sin_port = htons(static_cast<uint16_t>(port));
        message.msg_name = &address;
        message.msg_namelen = sizeof(address);
    }
    if (m_fd < 0) return host != nullptr ? kNetSendFailed : -1;
    ++g_NetworkSends;
    const ssize_t r = sendmsg(m_fd, &message, m_ioFlags | MSG_NOSIGNAL);
    if (host == nullptr) return static_cast<int>(r);
    if (r < 0) return kNetSendFailed;
    if (r < int64_t(headerLength) + length) return kNetSendPartial;
    return 0;
}

int zrSocket::WritePacket(const void* bytes, int32_t length) {
    if (length < 0) return -1;
    if (g_NetworkDebug) {
        DebugConsole->Output("WRI : ");
        NetworkHexDump(static_cast<const uint8_t*>(bytes), length);
    }
    const uint32_t header[3] = {kPacketMagic, kPacketHeaderSize, static_cast<uint32_t>(length)};
    // A packet cut short on a stream would make the peer read the packets
    // after it as the rest of it: what the socket does not take is kept.
    const bool stream = m_kind != kSocketUdp;
    const int64_t total = int64_t(kPacketHeaderSize) + length;
    auto keep = [&](int64_t from) {
        const auto* h = reinterpret_cast<const uint8_t*>(header);
        const auto* b = static_cast<const uint8_t*>(bytes);
        if (from < kPacketHeaderSize) m_unsent.insert(m_unsent.end(), h + from, h + kPacketHeaderSize);
        const int64_t skip = from > kPacketHeaderSize ? from - kPacketHeaderSize : 0;
        if (length > skip) m_unsent.insert(m_unsent.end(), b + skip, b + length);
    };
    if (stream && !FlushUnsent()) {
        if (m_fd < 0 || m_unsent.size() + static_cast<size_t>(total) > kUnsentLimit) return -1;
        keep(0);
        return static_cast<int>(total);
    }
    const int r = SendParts(nullptr, 0, header, static_cast<int32_t>(kPacketHeaderSize), bytes, length);
    if (!stream || r < 0 || r >= total) return r;
    keep(r);
    return static_cast<int>(total);
}

bool zrSocket::FlushUnsent() {
    // What the stream takes leaves the front once, after the sends: erased
    // at each send, megabytes kept were moved again for every piece taken.
    size_t sent = 0;
    while (sent < m_unsent.size() && m_fd >= 0) {
        const ssize_t r =
            send(m_fd, m_unsent.data() + sent, m_unsent.size() - sent, m_ioFlags | MSG_DONTWAIT | MSG_NOSIGNAL);
        if (r > 0) {
            ++g_NetworkSends;
            sent += static_cast<size_t>(r);
            continue;
        }
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            m_unsent.erase(m_unsent.begin(), m_unsent.begin() + static_cast<std::ptrdiff_t>(sent));
            return false;
        }
        break;  // the connection has gone: nothing more can arrive
    }
    m_unsent.clear();
    return true;
}

int zrSocket::SendTo(const char* host, int32_t port, const void* bytes, int32_t length, bool withHeader) {
    if (length < 0) return -1;
    const uint32_t header[3] = {kPacketMagic, kPacketHeaderSize, static_cast<uint32_t>(length)};
    const int32_t headerLength = withHeader ? static_cast<int32_t>(kPacketHeaderSize) : 0;
    const int r = SendParts(host, port, header, headerLength, bytes, length);
    return r >= 0 ? length + headerLength : r;
}

int zrSocket::SendToAddress(const char* host, int32_t port, const void* bytes, int32_t length) {
    return SendParts(host != nullptr ? host : "", port, nullptr, 0, bytes, length < 0 ? 0 : length);
}

int zrSocket::Broadcast(int32_t port, const void* bytes, int32_t length) {
    if (!NetworkPortInRange(port)) return kNetSendFailed;
    if (m_broadcastFd < 0) {
        m_broadcastFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (m_broadcastFd < 0) return -1;
        int on = 1;
        if (setsockopt(m_broadcastFd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) < 0) {
            DebugConsole->Output("Error setting SO_BROADCAST\n");
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    ++g_NetworkSends;
    const ssize_t r = sendto(m_broadcastFd, bytes, static_cast<size_t>(length < 0 ? 0 : length), MSG_NOSIGNAL,
                             reinterpret_cast<sockaddr*>(&address), sizeof(address));
    if (r < 0) return kNetSendFailed;
    if (r < length) return kNetSendPartial;
    return 0;
}

// ------------------------------------------------------------- receiving

int32_t zrSocket::BytesAvailable() const {
    if (m_fd < 0) return 0;
    int n = 0;
    if (ioctl(m_fd, FIONREAD, &n) < 0) return 0;
    return n < 0 ? 0 : n;
}

void zrSocket::GetPeerName() {
    sockaddr_storage peer{};
    socklen_t length = sizeof(peer);
    if (m_fd < 0 || getpeername(m_fd, reinterpret_cast<sockaddr*>(&peer), &length) < 0) return;
    if (peer.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&peer);
        inet_ntop(AF_INET, &a->sin_addr, m_ip, sizeof(m_ip));
        m_otherPort = ntohs(a->sin_port);
    } else if (peer.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&peer);
        inet_ntop(AF_INET6, &a->sin6_addr, m_ip, sizeof(m_ip));
        m_otherPort = ntohs(a->sin6_port);
    }
}

bool zrSocket::EnsureReceive(int64_t capacity) {
    if (capacity <= m_receiveCapacity) return true;
    if (capacity > INT32_MAX) return false;
    m_pReceive = static_cast<uint8_t*>(MM_REALLOC(m_pReceive, static_cast<uint64_t>(capacity)));
    m_receiveCapacity = static_cast<int32_t>(capacity);
    return true;
}

int32_t zrSocket::ReadAvailable(int32_t count) {
    int32_t available = BytesAvailable();
    if (available > count) available = count;
    if (available <= 0) return 0;
    if (available > m_receiveCapacity && !EnsureReceive(int64_t(available) + 16384)) return 0;
    const ssize_t r = recv(m_fd, m_pReceive, static_cast<size_t>(available), m_ioFlags | MSG_DONTWAIT);
    return r > 0 ? static_cast<int32_t>(r) : 0;
}

int zrSocket::RecvFrom(uint8_t* buffer, int32_t size, char* hostOut, int32_t hostSize, int32_t* portOut) {
    sockaddr_storage from{};
    socklen_t length = sizeof(from);
    const ssize_t r = recvfrom(m_fd, buffer, static_cast<size_t>(size), m_ioFlags | MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &length);
    if (r < 0) return -1;
    if (from.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&from);
        inet_ntop(AF_INET, &a->sin_addr, hostOut, static_cast<socklen_t>(hostSize));
        *portOut = ntohs(a->sin_port);
    } else if (from.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&from);
        inet_ntop(AF_INET6, &a->sin6_addr, hostOut, static_cast<socklen_t>(hostSize));
        *portOut = ntohs(a->sin6_port);
    }
    return static_cast<int>(r);
}

// What the buffered bytes say about the packet that starts them: framed
// (its total known), a debugger request, or unframed data. False while the
// bytes could still be a header's start and more are needed; a request
// shorter than its own header loses its header and decides nothing.
bool zrSocket::ReadHeader() {
    if (m_fill < static_cast<int32_t>(kPacketHeaderSize)) {
        m_headerPartial = m_fill > 0 && CouldBeHeaderStart(m_pReceive, m_fill);
        if (m_fill > 0 && !m_headerPartial) m_expected = -1;
        return !m_headerPartial && m_fill > 0;
    }
    m_headerPartial = false;
    const uint32_t w0 = Word(m_pReceive, 0), w1 = Word(m_pReceive, 1), w2 = Word(m_pReceive, 2);
    if (w0 == kPacketMagic && w1 == kPacketHeaderSize) {
        m_expected = int64_t(w2) + kPacketHeaderSize;
        // A length no buffer can hold is passed on unframed.
        if (m_expected > INT32_MAX) m_expected = -1;
    } else if (w0 == kDebugMagic && w1 == kDebugHeaderWord) {
        if (w2 < static_cast<uint32_t>(kDebugRequestMinimum) || w2 > INT32_MAX) {
            // A request shorter than its own header: its header is dropped.
            Consume(kPacketHeaderSize);
            m_expected = 0;
        } else {
            m_expected = w2;
        }
    } else {
        m_expected = -1;
    }
    return true;
}

void zrSocket::Consume(int32_t count) {
    if (count >= m_fill) {
        m_fill = 0;
        return;
    }
    std::memmove(m_pReceive, m_pReceive + count, static_cast<size_t>(m_fill - count));
    m_fill -= count;
}

void zrSocket::Deliver(zrServer* server, const uint8_t* bytes, int32_t length) {
    if (server != nullptr) {
        server->ProcessClientData(this, bytes, length);
    } else {
        ProcessData(length, bytes);
    }
}

// Packets of a stream: as many bytes as the buffer takes are read at once
// and every whole packet among them is delivered in order; a framed packet
// still short of its length, or the first bytes of a header, wait for the
// next poll; unframed data goes as it is once the descriptor runs dry.
bool zrSocket::ReadStream(zrServer* server) {
    bool any = false;
    bool dry = false;
    while (!m_doomed && !m_delivering && m_fd >= 0) {
        if (m_expected == 0 && m_fill > 0) {
            ReadHeader();
            // A dropped header leaves the next packet's bytes to decide on.
            if (m_expected == 0 && m_fill > 0 && !m_headerPartial) continue;
        }
        if (m_expected > 0 && m_fill >= m_expected) {
            const int32_t length = static_cast<int32_t>(m_expected);
            m_expected = 0;
            Deliver(server, m_pReceive, length);
            if (m_doomed || m_fd < 0) break;
            Consume(length);
            continue;
        }
        if (dry) {
            if (m_expected < 0 && m_fill > 0) {
                const int32_t length = m_fill;
                m_expected = 0;
                Deliver(server, m_pReceive, length);
                if (m_doomed || m_fd < 0) break;
                Consume(length);
            }
            break;
        }
        if (!EnsureReceive(4096)) break;
        if (m_fill >= m_receiveCapacity) {
            if (m_expected > 0) {
                // A packet longer than the buffer: it grows with the bytes
                // that have arrived, never ahead of them.
                const int32_t available = BytesAvailable();
                if (available <= 0) {
                    dry = true;
                    continue;
                }
                int64_t capacity = m_receiveCapacity;
                while (capacity < int64_t(m_fill) + available) capacity *= 2;
                if (!EnsureReceive(capacity)) break;
            } else if (!EnsureReceive(int64_t(m_receiveCapacity) * 2)) {
                break;
            }
        }
        const size_t space = static_cast<size_t>(m_receiveCapacity - m_fill);
        const ssize_t r = recv(m_fd, m_pReceive + m_fill, space, m_ioFlags | MSG_DONTWAIT);
        if (r <= 0) {
            // Nothing more now (or the peer has closed): a framed packet or a
            // header's start waits; unframed data goes.
            dry = true;
            continue;
        }
        m_fill += static_cast<int32_t>(r);
        any = true;
        // A short read took all there was.
        if (static_cast<size_t>(r) < space) dry = true;
    }
    return any;
}

void zrSocket::ReadDatagrams() {
    // Room for the largest datagram, so none is cut.
    if (m_receiveCapacity < 65536 && !EnsureReceive(65536 + 32768)) return;
    for (int k = 0; k < kDatagramsPerPoll && !m_doomed && !m_delivering && m_fd >= 0; ++k) {
        char host[64] = {};
        int32_t port = 0;
        // Read until the descriptor has no more: an empty datagram is taken
        // off the queue like any other.
        const int r = RecvFrom(m_pReceive, m_receiveCapacity, host, sizeof(host), &port);
        if (r < 0) break;
        if (r == 0) continue;
        std::memcpy(m_ip, host, sizeof(m_ip));
        m_port = port;
        if (m_reliable) {
            int32_t payloadLength = 0;
            const uint8_t* payload = Reliable_Receive(m_id, m_pReceive, r, m_ip, m_port, &payloadLength);
            if (payload != nullptr) ProcessData(payloadLength, payload);
        } else {
            ProcessData(r, m_pReceive);
        }
    }
}

void zrSocket::ProcessData(int32_t length, const uint8_t* bytes) {
    if (bytes == nullptr) bytes = m_pReceive;
    if (bytes == nullptr || length <= 0) return;
    if (g_NetworkDebug) {
        DebugConsole->Output("RCV : ");
        NetworkHexDump(bytes, length);
    }
    const uint8_t* payload = bytes;
    int64_t size = length;
    if (length >= static_cast<int32_t>(kPacketHeaderSize) && Word(bytes, 0) == kPacketMagic &&
        Word(bytes, 1) == kPacketHeaderSize) {
        // The payload never reaches beyond the bytes that came.
        const int64_t present = length - int64_t(kPacketHeaderSize);
        size = Word(bytes, 2) < present ? int64_t(Word(bytes, 2)) : present;
        payload = bytes + kPacketHeaderSize;
    }
    // No buffer holds an empty payload, and a socket without a slot (a
    // debugger's) has no id to report: neither raises an event.
    if (size <= 0 || m_id < 0) return;
    // The event's buffer shows the bytes where they lie; the socket is not
    // read again until the event is over, so they stay put meanwhile.
    const int32_t index = Buffer_CreateFromMemory(const_cast<uint8_t*>(payload), static_cast<int32_t>(size), false);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) return;
    const bool wasDelivering = m_delivering;
    m_delivering = true;
    NetworkEvent_Data(m_id, index, static_cast<int32_t>(size));
    m_delivering = wasDelivering;
    // The buffer lives only during the event; one the game deleted is gone.
    if (Buffer_Get(index) == buffer) Buffer_Destroy(index);
}
