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
        if (previous >= 0) EXPECT_EQ(id, previous + 1) << name << " follows the one before";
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

}  // namespace
