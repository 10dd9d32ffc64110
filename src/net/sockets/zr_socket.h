// The engine's socket: one TCP or UDP endpoint over POSIX sockets, driven
// from the main thread. Reads follow a readable count or run until the
// descriptor has no more, so no read blocks the frame; every readiness test
// waits zero time. Packets sent with the framing header arrive whole, one
// event each; unframed stream data arrives in the pieces that came.
#pragma once
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <vector>

class IBuffer;
class zrServer;

// The framing header: three little-endian words in front of a payload.
constexpr uint32_t kPacketMagic = 0xDEADC0DEu;
constexpr uint32_t kPacketHeaderSize = 12;
// The first two words of a debugger request; its third is the total length.
constexpr uint32_t kDebugMagic = 0xBE11C0DEu;
constexpr uint32_t kDebugHeaderWord = 44;
constexpr int32_t kDebugRequestMinimum = 16;

// The connection handshake.
constexpr char kGreeting[] = "QN:Vorkel-Connect";  // 18 bytes with its zero
constexpr int32_t kGreetingSize = 18;
constexpr uint32_t kReplyWords[4] = {0xCAFEBABEu, 0xDEADB00Bu, 16u, 0u};
constexpr int32_t kReplySize = 16;
constexpr uint32_t kConfirmWords[3] = {0xDEAFBEADu, 0xF00DBEEBu, 12u};
constexpr int32_t kConfirmSize = 12;
constexpr char kRefusal[] = "QN:BYE";  // 6 bytes, no terminator
constexpr int32_t kRefusalSize = 6;

// Result codes of the socket operations.
constexpr int kNetFailed = -1;
constexpr int kNetSendFailed = -2;
constexpr int kNetSendPartial = -3;
constexpr int kNetReliableEmpty = -4;
constexpr int kNetConnectTimeout = -5;
constexpr int kNetWaitFailed = -6;
// A host that cannot be resolved when sending to it (the resolver's own code
// is positive and would read as bytes sent).
constexpr int kNetUnresolved = -7;

enum SocketKind : int32_t { kSocketTcp = 0, kSocketUdp = 1, kSocketBluetooth = 2 };
enum SocketState : int32_t { kStateNew = 0, kStateAwaitingReply = 1, kStateConnected = 2, kStateClosed = 3 };

class zrSocket {
public:
    explicit zrSocket(int32_t kind);
    // An accepted descriptor; with a 4,096-byte receive buffer when asked.
    zrSocket(int fd, int32_t kind, bool withReceiveBuffer);
    ~zrSocket();
    zrSocket(const zrSocket&) = delete;
    zrSocket& operator=(const zrSocket&) = delete;

    // Descriptors and configuration.
    int Create();
    void Close();
    void Disconnect();
    int Init();
    int Bind(const sockaddr* address, socklen_t length);
    int Listen(int backlog);
    int SetTimeouts(int32_t readMs, int32_t writeMs);
    int DisableLinger();
    void AllocReceiveBuffer(int32_t size);

    // Connecting (client side).
    int Connect(const char* host, int32_t port);
    int ConnectHandshake(const char* host, int32_t port);
    void PollConnect();
    int HandshakeStep();

    // Sending. Over a stream a framed packet goes whole: what the socket does
    // not take at once is kept (up to a limit) and goes ahead of anything
    // sent later, FlushUnsent sending it on (true once nothing is left).
    int Send(const void* bytes, int32_t length);
    int WritePacket(const void* bytes, int32_t length);
    bool FlushUnsent();
    int SendTo(const char* host, int32_t port, const void* bytes, int32_t length, bool withHeader);
    int SendToAddress(const char* host, int32_t port, const void* bytes, int32_t length);
    int Broadcast(int32_t port, const void* bytes, int32_t length);

    // Receiving.
    bool ReadStream(zrServer* server);
    void ReadDatagrams();
    void ProcessData(int32_t length, const uint8_t* bytes);
    int32_t ReadAvailable(int32_t count);
    int RecvFrom(uint8_t* buffer, int32_t size, char* hostOut, int32_t hostSize, int32_t* portOut);
    int32_t BytesAvailable() const;
    void GetPeerName();

    int m_fd = -1;
    int m_broadcastFd = -1;
    int32_t m_kind = 0;
    int32_t m_ioFlags = 0;
    socklen_t m_peerLength = 0;
    sockaddr_storage m_peer{};
    int32_t m_state = kStateNew;
    bool m_debugger = false;
    bool m_connecting = false;
    bool m_handshakePending = false;
    bool m_handshaking = false;
    bool m_reliable = false;
    int32_t m_clientHandshakeState = 0;
    int64_t m_handshakeStart = 0;
    int64_t m_connectStart = 0;
    IBuffer* m_pReplyBuffer = nullptr;
    uint8_t* m_pReceive = nullptr;
    int32_t m_receiveCapacity = 0;
    int32_t m_id = -1;
    char m_ip[64] = {};
    int32_t m_port = 0;
    int32_t m_otherPort = 0;
    int32_t m_readTimeout = 120;
    int32_t m_writeTimeout = 120;
    // The packet being assembled from a stream: 0 none yet, -1 unframed,
    // otherwise its total bytes with any header.
    int64_t m_expected = 0;
    int32_t m_fill = 0;
    // The bytes of framed packets the stream has yet to take.
    std::vector<uint8_t> m_unsent;
    // The first bytes of a header arrived; the rest is awaited before the
    // packet is framed or passed on.
    bool m_headerPartial = false;
    bool m_ipv6 = false;
    // Destroyed while an event that may still use it was running; freed once
    // the network dispatch has unwound.
    bool m_doomed = false;
    // A packet of this socket is being delivered: its bytes, which the event's
    // buffer shows, stay put, so the socket is not read until it returns.
    bool m_delivering = false;

private:
    bool ReadHeader();
    void Consume(int32_t count);
    void Deliver(zrServer* server, const uint8_t* bytes, int32_t length);
    bool EnsureReceive(int64_t capacity);
    int SendParts(const char* host, int32_t port, const void* header, int32_t headerLength, const void* bytes,
                  int32_t length);
    void FailHandshake();
    int WaitForBytes(int32_t count);
};

// Resolution: "localhost" is 127.0.0.1, dotted text converts directly, other
// names go through the resolver. The resolver's code (positive) goes to
// Network_LastResolveError.
bool ResolveHostAddress(const char* text, sockaddr_in* out);
// Dotted text of the address (a memory-manager copy), or null.
char* ResolveHostText(const char* text);
int Network_LastResolveError();

// A port a socket can bind, connect or send to (0 binds to one the system
// picks). Others would be cut to 16 bits and name some other port.
inline bool NetworkPortInRange(int32_t port) { return port >= 0 && port <= 65535; }

// The "-networkdebug" dump: per 16 bytes "%08x :: ", " %02x" per byte, a tab,
// " %c" per byte (letters and digits as they are, others "."), newline.
void NetworkHexDump(const uint8_t* bytes, int32_t length);
