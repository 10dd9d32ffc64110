// The network_* built-ins: the 64 slots, argument checks, send results,
// configuration, non-blocking connects and the event map.
#include "net/builtins/network_builtins.h"
#include "net_test_support.h"

using namespace net_test;

namespace {

class NetworkBuiltinsTest : public NetTest {};

TEST_F(NetworkBuiltinsTest, RegisteredInTheirOrder) {
    const char* names[] = {"network_create_socket", "network_create_socket_ext", "network_create_server",
                           "network_create_server_raw", "network_connect", "network_connect_raw",
                           "network_send_packet", "network_send_raw", "network_send_udp", "network_send_udp_raw",
                           "network_send_broadcast", "network_resolve", "network_destroy", "network_set_timeout",
                           "network_set_config"};
    ASSERT_EQ(kNetworkFunctionCount, 15u);
    StartGame();
    int previous = -1;
    for (const char* name : names) {
        int id = -1;
        ASSERT_TRUE(Function_Find(name, &id)) << name;
        if (previous >= 0) { EXPECT_EQ(id, previous + 1) << name << " follows the one before"; }
        previous = id;
    }
}

TEST_F(NetworkBuiltinsTest, SixtyFourSlotsAndTheFirstFreeIsReused) {
    StartGame();
    for (int i = 0; i < kNetworkSlotCount; ++i) EXPECT_EQ(CallReal("network_create_socket", {Num(1)}), i);
    EXPECT_EQ(CallReal("network_create_socket", {Num(1)}), -1);
    EXPECT_TRUE(log.has("Cannot allocate any more sockets"));
    EXPECT_EQ(CallReal("network_create_server", {Num(0), Num(0), Num(1)}), -1);
    EXPECT_TRUE(log.has("Cannot allocate anymore sockets"));
    CallReal("network_destroy", {Num(17)});
    EXPECT_EQ(CallReal("network_create_socket", {Num(0)}), 17);
}

// Kinds 3 and 4 name nothing a game can use: neither sockets nor servers
// are made of them, and no slot is taken.
TEST_F(NetworkBuiltinsTest, KindsBeyondTheKnownOnesAreRefused) {
    StartGame();
    for (double kind : {3.0, 4.0, 5.0, -1.0}) {
        EXPECT_EQ(CallReal("network_create_socket", {Num(kind)}), -1) << kind;
        EXPECT_EQ(CallReal("network_create_socket_ext", {Num(kind), Num(0)}), -1) << kind;
        EXPECT_EQ(CallReal("network_create_server", {Num(kind), Num(0), Num(2)}), -1) << kind;
        EXPECT_EQ(CallReal("network_create_server_raw", {Num(kind), Num(0), Num(2)}), -1) << kind;
    }
    for (const NetworkSlot& slot : g_NetworkSlots) EXPECT_FALSE(slot.used);
    EXPECT_EQ(CallReal("network_create_socket", {Num(1)}), 0) << "the first slot is still free";
}

// A send to a host that cannot be resolved fails with its own negative code
// (the resolver's positive code would read as bytes sent); connecting keeps
// the resolver's positive code. No name is looked up: an empty host text is
// no host.
TEST_F(NetworkBuiltinsTest, AnUnresolvableHostFailsSendsAndConnects) {
    StartGame();
    const int32_t udp = static_cast<int32_t>(CallReal("network_create_socket", {Num(1)}));
    const int32_t buffer = BufferOf("abc");
    for (const char* name : {"network_send_udp", "network_send_udp_raw"}) {
        EXPECT_EQ(CallReal(name, {Num(udp), Str(""), Num(9), Num(buffer), Num(3)}), kNetUnresolved) << name;
    }
    CallReal("network_set_config", {Num(2), Num(udp)});
    EXPECT_EQ(CallReal("network_send_udp", {Num(udp), Str(""), Num(9), Num(buffer), Num(3)}), kNetUnresolved)
        << "reliable";
    EXPECT_LT(kNetUnresolved, 0);
    const int32_t tcp = static_cast<int32_t>(CallReal("network_create_socket", {Num(0)}));
    EXPECT_GT(CallReal("network_connect_raw", {Num(tcp), Str(""), Num(9)}), 0);
    EXPECT_EQ(CallText("network_resolve", {Str("")}), "");
}

// The client's reply to the greeting is exactly four words, the fourth 0.
TEST_F(NetworkBuiltinsTest, TheClientsReplyIsFourWordsEndingInZero) {
    StartGame();
    Peer listener;
    ASSERT_TRUE(listener.ListenTcp(1));
    std::string reply;
    // A hand-made server on its own thread: the connect holds this one.
    std::thread server([&] {
        Peer accepted;
        accepted.fd = accept(listener.fd, nullptr, nullptr);
        accepted.Send(std::string(kGreeting, kGreetingSize));
        reply = accepted.Receive(20000, 16);
        accepted.Send(Words({0xDEAFBEADu, 0xF00DBEEBu, 12u}));
        accepted.Receive(20000, 1);  // until the client goes
    });
    const int32_t client = static_cast<int32_t>(CallReal("network_create_socket", {Num(0)}));
    EXPECT_EQ(CallReal("network_connect", {Num(client), Str("127.0.0.1"), Num(listener.Port())}), 0);
    CallReal("network_destroy", {Num(client)});
    server.join();
    EXPECT_EQ(reply, Words({0xCAFEBABEu, 0xDEADB00Bu, 16u, 0u}));
}

TEST_F(NetworkBuiltinsTest, ServerLimitsAreChecked) {
    StartGame();
    struct Case {
        int maximum;
        const char* message;
    } cases[] = {
        {1015, "Maximum number of clients for server must be less than 1014 on this platform"},
        {0, "Maximum number of clients for server cannot be less than 1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CallReal("network_create_server", {Num(0), Num(0), Num(c.maximum)}), -1);
        EXPECT_TRUE(log.has(c.message)) << c.maximum;
    }
    EXPECT_GE(CallReal("network_create_server", {Num(0), Num(0), Num(1014)}), 0);
}

TEST_F(NetworkBuiltinsTest, ConnectNeedsAClientSocket) {
    StartGame();
    const int32_t server = static_cast<int32_t>(CallReal("network_create_server", {Num(0), Num(0), Num(2)}));
    for (double socket : {-1.0, 64.0, 1000.0, 30.0, static_cast<double>(server)}) {
        for (const char* name : {"network_connect", "network_connect_raw"}) {
            log.text.clear();
            EXPECT_EQ(CallReal(name, {Num(socket), Str("127.0.0.1"), Num(1)}), 0) << name << socket;
            EXPECT_TRUE(log.has("Illegal socket index")) << name << socket;
        }
    }
    log.text.clear();
    int id = -1;
    Function_Find("network_connect", &id);
    RValue result = RValue_Real(0);
    RValue args[2] = {Num(0), Num(0)};
    the_functions[id].routine(result, nullptr, nullptr, 2, args);
    EXPECT_TRUE(log.has("Illegal argument count"));
}

TEST_F(NetworkBuiltinsTest, SendResultsCountTheirHeader) {
    StartGame();
    const int32_t udp = static_cast<int32_t>(CallReal("network_create_socket", {Num(1)}));
    Peer peer;
    ASSERT_TRUE(peer.BindUdp());
    const int32_t buffer = BufferOf("0123456789");
    struct Case {
        const char* name;
        double size;
        double result;
        size_t wire;  // bytes in the datagram
    } cases[] = {
        {"network_send_udp", 10, 22, 22},
        {"network_send_udp_raw", 10, 10, 10},
        {"network_send_udp_raw", 500, 10, 10},  // cut to the buffer
        {"network_send_udp", -3, 12, 12},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CallReal(c.name, {Num(udp), Str("127.0.0.1"), Num(peer.Port()), Num(buffer), Num(c.size)}), c.result)
            << c.name << c.size;
        EXPECT_EQ(peer.ReceiveDatagram().size(), c.wire) << c.name << c.size;
    }
    // Over TCP, to the game's own server.
    const int32_t server = static_cast<int32_t>(CallReal("network_create_server_raw", {Num(0), Num(0), Num(2)}));
    const int32_t tcp = static_cast<int32_t>(CallReal("network_create_socket", {Num(0)}));
    ASSERT_EQ(CallReal("network_connect_raw", {Num(tcp), Str("127.0.0.1"), Num(BoundPort(server))}), 0);
    EXPECT_EQ(CallReal("network_send_packet", {Num(tcp), Num(buffer), Num(10)}), 22);
    EXPECT_EQ(CallReal("network_send_raw", {Num(tcp), Num(buffer), Num(10)}), 10);
    for (const char* name : {"network_send_packet", "network_send_raw"}) {
        EXPECT_EQ(CallReal(name, {Num(tcp), Num(9999), Num(10)}), -1) << name << ": no such buffer";
        EXPECT_EQ(CallReal(name, {Num(63), Num(buffer), Num(10)}), -1) << name << ": free slot";
        EXPECT_EQ(CallReal(name, {Num(64), Num(buffer), Num(10)}), -1) << name << ": outside the table";
    }
    EXPECT_EQ(CallReal("network_send_broadcast", {Num(udp), Num(1), Num(9999), Num(1)}), -1);
    EXPECT_TRUE(log.has("Illegal Buffer ID"));
}

TEST_F(NetworkBuiltinsTest, ConfigOptions) {
    StartGame();
    const int32_t udp = static_cast<int32_t>(CallReal("network_create_socket", {Num(1)}));
    EXPECT_EQ(CallReal("network_set_config", {Num(7), Num(1)}), -1);
    EXPECT_TRUE(log.has("network_set_config : unknown parameter"));
    EXPECT_EQ(CallReal("network_set_config", {Num(0), Num(1234)}), 0);
    EXPECT_EQ(g_NetworkConnectTimeout, 1234);
    EXPECT_EQ(CallReal("network_set_config", {Num(1), Num(1)}), 0);
    EXPECT_TRUE(g_NetworkNonBlocking);
    EXPECT_EQ(CallReal("network_set_config", {Num(2), Num(udp)}), 0);
    EXPECT_TRUE(g_NetworkSlots[udp].socket->m_reliable);
    EXPECT_EQ(CallReal("network_set_config", {Num(3), Num(udp)}), 0);
    EXPECT_FALSE(g_NetworkSlots[udp].socket->m_reliable);
    for (double bad : {-1.0, 64.0, 40.0}) EXPECT_EQ(CallReal("network_set_config", {Num(2), Num(bad)}), 0) << bad;
    EXPECT_EQ(CallReal("network_set_timeout", {Num(50), Num(10), Num(10)}), 0);
    EXPECT_EQ(CallReal("network_set_timeout", {Num(udp), Num(-5), Num(250)}), 0);
    EXPECT_EQ(g_NetworkSlots[udp].socket->m_readTimeout, -5);
}

// A negative connect time-out waits no time at all: a connect that cannot
// complete at once (the listener's queue is full) times out instead of
// waiting for ever.
TEST_F(NetworkBuiltinsTest, ANegativeConnectTimeOutNeverBlocks) {
    StartGame();
    Peer listener;
    listener.fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener.fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    listen(listener.fd, 0);
    socklen_t n = sizeof(a);
    getsockname(listener.fd, reinterpret_cast<sockaddr*>(&a), &n);
    Peer filler;
    filler.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(filler.fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    pollfd p{filler.fd, POLLOUT, 0};
    ASSERT_EQ(poll(&p, 1, 20000), 1) << "the queue's one place is taken";
    EXPECT_EQ(CallReal("network_set_config", {Num(0), Num(-100)}), 0);
    for (const char* name : {"network_connect_raw", "network_connect"}) {
        const int32_t client = static_cast<int32_t>(CallReal("network_create_socket", {Num(0)}));
        EXPECT_EQ(CallReal(name, {Num(client), Str("127.0.0.1"), Num(listener.Port())}), kNetConnectTimeout) << name;
        EXPECT_TRUE(log.has("Socket timeout connecting")) << name;
        CallReal("network_destroy", {Num(client)});
    }
}

TEST_F(NetworkBuiltinsTest, ResolveGivesDottedText) {
    StartGame();
    EXPECT_EQ(CallText("network_resolve", {Str("localhost")}), "127.0.0.1");
    EXPECT_EQ(CallText("network_resolve", {Str("10.1.2.3")}), "10.1.2.3");
    EXPECT_EQ(CallText("network_resolve", {Str("255.255.255.255")}), "255.255.255.255");
}

TEST_F(NetworkBuiltinsTest, NonBlockingConnectEndsWithExactlyOneEvent) {
    StartGame();
    const int32_t server = static_cast<int32_t>(CallReal("network_create_server", {Num(0), Num(0), Num(2)}));
    // A port nobody listens on: a closed one, found by binding and closing.
    Peer closed;
    ASSERT_TRUE(closed.BindUdp());
    const int refusedPort = closed.Port();
    closed.Close();
    CallReal("network_set_config", {Num(1), Num(1)});
    struct Case {
        const char* name;
        int port;
        int succeeded;
    } cases[] = {{"network_connect_raw", refusedPort, 0},
                 {"network_connect", BoundPort(server), 1},
                 {"network_connect_raw", BoundPort(server), 1}};
    for (const Case& c : cases) {
        Events().clear();
        const int32_t client = static_cast<int32_t>(CallReal("network_create_socket", {Num(0)}));
        EXPECT_EQ(CallReal(c.name, {Num(client), Str("127.0.0.1"), Num(c.port)}), 0) << c.name;
        PollUntil([&] { return EventsOf(4) > 0; });
        PollFor(50);
        ASSERT_EQ(EventsOf(4), 1u) << c.name << c.port;
        for (const NetEvent& e : Events()) {
            if (e.type != 4) continue;
            EXPECT_EQ(e.succeeded, c.succeeded) << c.name;
            EXPECT_EQ(e.socket, client);
            EXPECT_EQ(e.id, client);
            EXPECT_EQ(e.ip, "127.0.0.1");
            EXPECT_EQ(e.port, c.port);
        }
        CallReal("network_destroy", {Num(client)});
    }
}

// The non-blocking handshake: a server that sends in its connect event puts
// its packet right behind the confirmation, and the connect still completes
// (the packet then arrives as data); a greeting that stops short expires.
TEST_F(NetworkBuiltinsTest, NonBlockingHandshakeKeepsWhatFollowsAndExpiresWhatStopsShort) {
    StartGame();
    const int32_t server = static_cast<int32_t>(CallReal("network_create_server", {Num(0), Num(0), Num(2)}));
    const int32_t buffer = BufferOf("welcome");
    object_test::UnitBody(1) = [buffer](CInstance*, CInstance*) {
        RecordEvent();
        if (Events().back().type == 1) CallReal("network_send_packet", {Num(Events().back().socket), Num(buffer), Num(7)});
    };
    CallReal("network_set_config", {Num(1), Num(1)});
    const int32_t client = static_cast<int32_t>(CallReal("network_create_socket", {Num(0)}));
    EXPECT_EQ(CallReal("network_connect", {Num(client), Str("127.0.0.1"), Num(BoundPort(server))}), 0);
    ASSERT_TRUE(PollUntil([&] { return EventsOf(4) == 1 && DataSeen().size() == 1; }));
    for (const NetEvent& e : Events()) {
        if (e.type == 4) { EXPECT_EQ(e.succeeded, 1); }
        if (e.type == 3) { EXPECT_EQ(e.id, client); }
    }
    EXPECT_EQ(DataSeen()[0], "welcome");

    // Part of a greeting, then silence: the wait ends at the time-out.
    Events().clear();
    Peer listener;
    ASSERT_TRUE(listener.ListenTcp(1));
    CallReal("network_set_config", {Num(0), Num(300)});
    const int32_t second = static_cast<int32_t>(CallReal("network_create_socket", {Num(0)}));
    EXPECT_EQ(CallReal("network_connect", {Num(second), Str("127.0.0.1"), Num(listener.Port())}), 0);
    Peer accepted;
    accepted.fd = accept(listener.fd, nullptr, nullptr);
    accepted.Send(std::string(kGreeting, 5));
    ASSERT_TRUE(PollUntil([&] { return EventsOf(4) == 1; }));
    EXPECT_EQ(Events().back().succeeded, 0);
    EXPECT_EQ(Events().back().socket, second);
}

TEST_F(NetworkBuiltinsTest, AsyncLoadIsSetOnlyDuringTheEvent) {
    StartGame(2);
    std::vector<int32_t> seen;
    object_test::UnitBody(1) = [&](CInstance*, CInstance*) {
        seen.push_back(g_AsyncLoadMapIndex);
        RecordEvent();
    };
    const int32_t udp = static_cast<int32_t>(CallReal("network_create_socket_ext", {Num(1), Num(0)}));
    Peer peer;
    ASSERT_TRUE(peer.BindUdp());
    peer.SendTo(BoundPort(udp), "x");
    ASSERT_TRUE(PollUntil([&] { return seen.size() == 2; }));
    EXPECT_GE(seen[0], 0);
    EXPECT_EQ(seen[0], seen[1]) << "one map for both instances";
    EXPECT_EQ(g_AsyncLoadMapIndex, -1);
    EXPECT_TRUE(Events()[0].bufferExisted);
    EXPECT_EQ(Events()[0].data, "x");
}

// The time-outs reach the descriptor the connect makes, whether the game set
// them ahead of the connect or kept the defaults: a blocking send to a peer
// that does not read (here the game's own server, read only when the game
// polls) gives up after the write time-out instead of holding the game for
// ever.
TEST_F(NetworkBuiltinsTest, TimeOutsSetBeforeTheConnectBoundABlockedSend) {
    StartGame();
    const int32_t server = static_cast<int32_t>(CallReal("network_create_server_raw", {Num(0), Num(0), Num(2)}));
    constexpr int32_t kBig = 64 << 20;  // more than the socket buffers on both sides hold
    const int32_t big = Buffer_Create(kBig, eBuffer_Fixed, 1);
    struct Case {
        bool set;
        int writeMs;
    } cases[] = {{true, 200}, {false, 120}};
    for (const Case& c : cases) {
        const int32_t client = static_cast<int32_t>(CallReal("network_create_socket", {Num(0)}));
        if (c.set) { EXPECT_EQ(CallReal("network_set_timeout", {Num(client), Num(50), Num(c.writeMs)}), 0); }
        ASSERT_EQ(CallReal("network_connect_raw", {Num(client), Str("127.0.0.1"), Num(BoundPort(server))}), 0);
        timeval t{};
        socklen_t n = sizeof(t);
        ASSERT_EQ(getsockopt(g_NetworkSlots[client].socket->m_fd, SOL_SOCKET, SO_SNDTIMEO, &t, &n), 0);
        ASSERT_NEAR(t.tv_sec * 1000 + t.tv_usec / 1000, c.writeMs, 5) << "set " << c.set;
        const auto start = std::chrono::steady_clock::now();
        const double sent = CallReal("network_send_raw", {Num(client), Num(big), Num(kBig)});
        EXPECT_LT(sent, kBig) << "set " << c.set;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "set " << c.set;
        CallReal("network_destroy", {Num(client)});
    }
    Buffer_Destroy(big);
}

// Ports are 16 bits: one outside 0 to 65535 is refused, never cut to some
// other port (70000 to 4464) and used.
TEST_F(NetworkBuiltinsTest, PortsOutsideSixteenBitsAreRefused) {
    StartGame();
    const int32_t server = static_cast<int32_t>(CallReal("network_create_server_raw", {Num(0), Num(0), Num(2)}));
    const int wrapped = BoundPort(server) + 65536;
    for (const char* name : {"network_connect_raw", "network_connect"}) {
        const int32_t tcp = static_cast<int32_t>(CallReal("network_create_socket", {Num(0)}));
        EXPECT_EQ(CallReal(name, {Num(tcp), Str("127.0.0.1"), Num(wrapped)}), kNetFailed) << name;
        CallReal("network_destroy", {Num(tcp)});
    }
    Peer peer;
    ASSERT_TRUE(peer.BindUdp());
    const int32_t udp = static_cast<int32_t>(CallReal("network_create_socket", {Num(1)}));
    const int32_t buffer = BufferOf("abc");
    for (const char* name : {"network_send_udp", "network_send_udp_raw"}) {
        EXPECT_LT(CallReal(name, {Num(udp), Str("127.0.0.1"), Num(peer.Port() + 65536), Num(buffer), Num(3)}), 0)
            << name;
    }
    EXPECT_EQ(peer.ReceiveDatagram(200), "");

    Peer probe;  // a free port, found by binding and closing
    ASSERT_TRUE(probe.BindUdp());
    const int freePort = probe.Port();
    probe.Close();
    for (double port : {freePort + 65536.0, -1.0}) {
        for (const char* name : {"network_create_server", "network_create_server_raw"}) {
            log.text.clear();
            EXPECT_EQ(CallReal(name, {Num(1), Num(port), Num(2)}), -1) << name << port;
            EXPECT_TRUE(log.has("is not a port")) << name << port;
        }
        EXPECT_EQ(CallReal("network_create_socket_ext", {Num(1), Num(port)}), -1) << port;
    }
    int used = 0;
    for (const NetworkSlot& slot : g_NetworkSlots) used += slot.used ? 1 : 0;
    EXPECT_EQ(used, 2) << "the server and the UDP socket";
}

// The handshake of network_connect needs a stream: on a UDP socket it fails
// at once (no greeting ever comes; the wait for one held the game 5 s).
TEST_F(NetworkBuiltinsTest, AHandshakeOnAUdpSocketFailsAtOnce) {
    StartGame();
    Peer peer;
    ASSERT_TRUE(peer.BindUdp());
    const int32_t udp = static_cast<int32_t>(CallReal("network_create_socket", {Num(1)}));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CallReal("network_connect", {Num(udp), Str("127.0.0.1"), Num(peer.Port())}), kNetFailed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_TRUE(log.has("a handshake needs a TCP socket"));
}

// Over a stream a packet goes whole or not at all: what a full socket does
// not take at once is kept and goes on ahead of what follows as the peer
// reads, so a peer that reads late finds packet after packet (a packet cut
// short made it read the packets after it as the rest of that one).
TEST_F(NetworkBuiltinsTest, PacketsToAPeerThatReadsLateArriveWhole) {
    StartGame();
    Peer listener;
    ASSERT_TRUE(listener.ListenTcp(1));
    const int32_t client = static_cast<int32_t>(CallReal("network_create_socket", {Num(0)}));
    ASSERT_EQ(CallReal("network_connect_raw", {Num(client), Str("127.0.0.1"), Num(listener.Port())}), 0);
    Peer peer;
    peer.fd = accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(peer.fd, 0);

    constexpr int32_t kPayload = 1 << 20;
    constexpr int kPackets = 40;  // far more than the socket buffers hold
    std::vector<int> sent;        // the fill byte of each packet taken
    for (int i = 0; i < kPackets; ++i) {
        const int32_t buffer = Buffer_Create(kPayload, eBuffer_Fixed, 1);
        std::memset(Buffer_Get(buffer)->m_pData, i, kPayload);
        const double r = CallReal("network_send_packet", {Num(client), Num(buffer), Num(kPayload)});
        Buffer_Destroy(buffer);
        if (r > 0) {
            EXPECT_EQ(r, kPayload + 12) << i;
            sent.push_back(i);
        }
    }
    ASSERT_FALSE(sent.empty());
    const size_t expected = sent.size() * (kPayload + 12u);
    std::string stream;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (stream.size() < expected && std::chrono::steady_clock::now() < end) {
        Network_Poll();
        stream += peer.Receive(5);
    }
    ASSERT_EQ(stream.size(), expected);
    for (size_t k = 0; k < sent.size(); ++k) {
        const std::string frame = stream.substr(k * (kPayload + 12u), kPayload + 12u);
        ASSERT_EQ(frame.substr(0, 12), Words({kPacketMagic, 12u, static_cast<uint32_t>(kPayload)})) << "packet " << k;
        ASSERT_EQ(frame.find_first_not_of(static_cast<char>(sent[k]), 12), std::string::npos) << "packet " << k;
    }
    CallReal("network_destroy", {Num(client)});
}

}  // namespace
