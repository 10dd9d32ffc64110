// Servers: the handshake, client limits and refusals, departures, raw and
// UDP servers, and what survives a server or a socket being destroyed,
// also from inside the event it raised.
#include <sys/resource.h>

#include "net_test_support.h"

using namespace net_test;

namespace {

// Built from pointer and size, so a zero byte inside the greeting would not cut it short.
const std::string kGreetingBytes(kGreeting, kGreetingSize);
// The third word of the reply equals its own length, four words or 16 bytes; the confirmation's
// third word is likewise its 12 bytes.
const std::string kReplyBytes = Words({0xCAFEBABEu, 0xDEADB00Bu, 16u, 0u});
const std::string kConfirmBytes = Words({0xDEAFBEADu, 0xF00DBEEBu, 12u});

class ServerTest : public NetTest {
protected:
    // Port 0 lets the system choose a free port, which tests read back with BoundPort. Kind 0
    // gives the stream servers used by most tests here, and kind 1 the UDP server.
    int32_t Server(int maximum, bool raw = false, int kind = 0) {
        return static_cast<int32_t>(
            CallReal(raw ? "network_create_server_raw" : "network_create_server", {Num(kind), Num(0), Num(maximum)}));
    }
    // A plain client through the handshake; false when the server did not greet.
    bool Handshake(Peer& peer, int port) {
        if (!peer.ConnectTcp(port)) return false;
        std::string greeting;
        // Server and peer share this thread, so each short receive alternates with a poll that
        // lets the server accept and send. The bytes are gathered because a stream may deliver
        // them in pieces.
        PollUntil([&] {
            greeting += peer.Receive(5);
            return greeting.size() >= kGreetingBytes.size();
        });
        if (greeting != kGreetingBytes) return false;
        peer.Send(kReplyBytes);
        std::string confirm;
        PollUntil([&] {
            confirm += peer.Receive(5);
            return confirm.size() >= kConfirmBytes.size();
        });
        // True means the confirmation has reached the peer. Tests still wait for the connect event
        // separately before they rely on it.
        return confirm == kConfirmBytes;
    }
};

TEST_F(ServerTest, OwnServerAndBlockingConnectRaiseTheConnectEvent) {
    StartGame();
    const int32_t server = Server(4);
    ASSERT_GE(server, 0);
    const int32_t client = static_cast<int32_t>(CallReal("network_create_socket", {Num(0)}));
    // "localhost" is 127.0.0.1; the blocking handshake keeps the server served.
    EXPECT_EQ(CallReal("network_connect", {Num(client), Str("localhost"), Num(BoundPort(server))}), 0);
    ASSERT_EQ(EventsOf(1), 1u);
    // Taken as a copy, because the data exchanged below adds further entries to the event list.
    const NetEvent e = Events()[0];
    EXPECT_EQ(e.id, server);
    EXPECT_GE(e.socket, 0);
    // The accepted end has a slot of its own, apart from both the server's and the connecting
    // socket's. Later data events on that end carry this slot as their id.
    EXPECT_NE(e.socket, client);
    EXPECT_EQ(e.port, BoundPort(server));
    EXPECT_EQ(e.ip, "127.0.0.1");
    EXPECT_EQ(e.otherPort, BoundPort(client));
    // Framed data both ways.
    const int32_t buffer = BufferOf("ping!");
    // The count includes the 12-byte framing header: 12 + 5 = 17. Reliable UDP sends, by contrast,
    // report the payload alone.
    EXPECT_EQ(CallReal("network_send_packet", {Num(client), Num(buffer), Num(5)}), 17);
    ASSERT_TRUE(PollUntil([&] { return DataSeen().size() == 1; }));
    EXPECT_EQ(Events().back().id, e.socket);
    EXPECT_EQ(DataSeen()[0], "ping!");
    EXPECT_EQ(CallReal("network_send_packet", {Num(e.socket), Num(buffer), Num(5)}), 17);
    ASSERT_TRUE(PollUntil([&] { return DataSeen().size() == 2; }));
    EXPECT_EQ(Events().back().id, client);
}

TEST_F(ServerTest, AFullServerSaysByeAndKeepsItsClient) {
    StartGame();
    const int32_t server = Server(1);
    Peer first, second;
    ASSERT_TRUE(Handshake(first, BoundPort(server)));
    // Waiting for the event makes sure the only place is taken before the second peer asks for it.
    ASSERT_TRUE(PollUntil([&] { return EventsOf(1) == 1; }));
    ASSERT_TRUE(second.ConnectTcp(BoundPort(server)));
    std::string refusal;
    // Stops as soon as six bytes are in, the length of the refusal. The comparison is with the
    // whole text, so a greeting in its place would fail.
    PollUntil([&] {
        refusal += second.Receive(5);
        return refusal.size() >= 6;
    });
    EXPECT_EQ(refusal, "QN:BYE");
    EXPECT_TRUE(log.has("Client Refused: 127.0.0.1"));
    EXPECT_EQ(g_NetworkSlots[server].server->m_clientCount, 1) << "a refusal counts nobody";
    // The first client still talks.
    first.Send(Framed("still here"));
    ASSERT_TRUE(PollUntil([&] { return DataSeen().size() == 1; }));
    EXPECT_EQ(DataSeen()[0], "still here");
}

// Destroying an accepted client gives its place back: the next one is greeted.
TEST_F(ServerTest, DestroyingAClientFreesItsPlace) {
    StartGame();
    const int32_t server = Server(1);
    Peer first, second;
    ASSERT_TRUE(Handshake(first, BoundPort(server)));
    ASSERT_TRUE(PollUntil([&] { return EventsOf(1) == 1; }));
    const int32_t client = Events().back().socket;
    CallReal("network_destroy", {Num(client)});
    // Checked without a poll in between: the place must be free as soon as the destroy call
    // returns, although the peer's own end is still open.
    EXPECT_EQ(g_NetworkSlots[server].server->m_clientCount, 0);
    EXPECT_FALSE(g_NetworkSlots[client].used);
    EXPECT_TRUE(Handshake(second, BoundPort(server)));
    EXPECT_TRUE(PollUntil([&] { return EventsOf(1) == 2; }));
}

// A client that resets its connection before it is accepted cannot be
// greeted: it goes with its slot, and the server's one place stays free.
TEST_F(ServerTest, AClientThatCannotBeGreetedLeavesNothingBehind) {
    StartGame();
    const int32_t server = Server(1);
    Peer gone;
    // The kernel completes the connection from the listen queue, so the peer is connected although
    // the server has not yet polled or accepted it.
    ASSERT_TRUE(gone.ConnectTcp(BoundPort(server)));
    // With lingering on and a time of zero, close sends a reset instead of an orderly end. The
    // option must be set before Close, and no poll may come earlier, or the server would greet a
    // live client.
    const linger reset{1, 0};
    setsockopt(gone.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
    gone.Close();
    ASSERT_TRUE(PollUntil([&] { return log.has("send error"); }));
    EXPECT_EQ(g_NetworkSlots[server].server->m_clientCount, 0);
    int used = 0;
    // Counting over the whole slot table also catches a slot that was taken for the client and
    // never released.
    for (const NetworkSlot& slot : g_NetworkSlots) used += slot.used ? 1 : 0;
    EXPECT_EQ(used, 1) << "only the server's slot";
    Peer next;
    EXPECT_TRUE(Handshake(next, BoundPort(server))) << "greeted, not refused";
    EXPECT_TRUE(PollUntil([&] { return EventsOf(1) == 1; }));
}

// While no descriptor can be had, a waiting client is not taken: no record,
// slot or count is made for it, and it is accepted once one can.
TEST_F(ServerTest, AnAcceptWithoutADescriptorMakesNoRecord) {
    StartGame();
    // A raw server raises its connect event on the accept itself, so the peer needs no handshake
    // and the event shows directly whether the accept took place.
    const int32_t server = Server(4, true);
    Peer waiting;
    ASSERT_TRUE(waiting.ConnectTcp(BoundPort(server)));
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    const rlimit saved = limit;
    // A soft limit of at most 1024 keeps the filling below short. The hard limit is untouched, so
    // the saved value can be put back afterwards.
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 1024);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    std::vector<int> filler;
    // Opens until the process has no descriptor left, so that an accept has none to return.
    for (int fd = open("/dev/null", O_RDONLY); fd >= 0; fd = open("/dev/null", O_RDONLY)) filler.push_back(fd);
    for (int i = 0; i < 20; ++i) Network_Poll();
    // The readings are taken while the shortage lasts and are judged only after the descriptors
    // and the limit have been given back.
    const int accepted = g_NetworkSlots[server].server->m_clientCount;
    int used = 0;
    for (const NetworkSlot& slot : g_NetworkSlots) used += slot.used ? 1 : 0;
    for (int fd : filler) close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(accepted, 0);
    EXPECT_EQ(used, 1) << "only the server's slot";
    EXPECT_EQ(EventsOf(1), 0u);
    // The connection has stayed in the listen queue all along, so the first poll that can get a
    // descriptor takes it without a new attempt by the peer.
    EXPECT_TRUE(PollUntil([&] { return EventsOf(1) == 1; })) << "taken once a descriptor can be had";
    EXPECT_EQ(g_NetworkSlots[server].server->m_clientCount, 1);
}

TEST_F(ServerTest, DepartureRaisesOneEventOnlyAfterTheHandshake) {
    StartGame();
    const int32_t server = Server(4);
    for (bool handshaken : {false, true}) {
        Events().clear();
        Peer peer;
        if (handshaken) {
            ASSERT_TRUE(Handshake(peer, BoundPort(server)));
            ASSERT_TRUE(PollUntil([&] { return EventsOf(1) == 1; }));
        } else {
            ASSERT_TRUE(peer.ConnectTcp(BoundPort(server)));
            // Without this wait the peer could close before it was accepted, and the pass would
            // not test the departure of a counted client.
            ASSERT_TRUE(PollUntil([&] { return g_NetworkSlots[server].server->m_clientCount == 1; }));
        }
        peer.Close();
        EXPECT_TRUE(PollUntil([&] { return g_NetworkSlots[server].server->m_clientCount == 0; })) << handshaken;
        // Further polling gives a second or unwanted event time to show before the count is
        // checked.
        PollFor(30);
        EXPECT_EQ(EventsOf(2), handshaken ? 1u : 0u) << handshaken;
        if (handshaken) {
            // The departure is reported under the server's id, as the connect event is, and not
            // under the slot that has gone.
            EXPECT_EQ(Events().back().id, server);
            EXPECT_EQ(Events().back().ip, "127.0.0.1");
        }
    }
}

TEST_F(ServerTest, AWrongReplyEndsTheClientWithoutAnEvent) {
    StartGame();
    const int32_t server = Server(4);
    Peer peer;
    ASSERT_TRUE(peer.ConnectTcp(BoundPort(server)));
    PollUntil([&] { return peer.Receive(5).size() > 0; });
    // The same 16 bytes in length as a proper reply, so it is the content that must be rejected.
    peer.Send(Words({1, 2, 3, 4}));
    EXPECT_TRUE(PollUntil([&] { return log.has("ERROR: login failed"); }));
    PollFor(30);
    // The client never finished the handshake, so neither a connect nor a disconnect event may be
    // raised for it.
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(g_NetworkSlots[server].server->m_clientCount, 0);
    int used = 0;
    for (const NetworkSlot& s : g_NetworkSlots) used += s.used ? 1 : 0;
    EXPECT_EQ(used, 1) << "only the server's slot";
}

TEST_F(ServerTest, RawServerConnectsOnAcceptAndPassesDataAsItCame) {
    StartGame();
    const int32_t server = Server(4, true);
    Peer peer;
    ASSERT_TRUE(peer.ConnectTcp(BoundPort(server)));
    ASSERT_TRUE(PollUntil([&] { return EventsOf(1) == 1; }));
    // The connect event has already come by now, so a greeting would have been sent before this
    // read.
    EXPECT_EQ(peer.Receive(50), "") << "no greeting";
    peer.Send("raw bytes");
    ASSERT_TRUE(PollUntil([&] { return DataSeen().size() == 1; }));
    EXPECT_EQ(DataSeen()[0], "raw bytes");
}

TEST_F(ServerTest, UdpServerReportsEachSender) {
    StartGame();
    const int32_t server = Server(4, false, 1);
    ASSERT_GE(server, 0);
    Peer a, b;
    ASSERT_TRUE(a.BindUdp());
    ASSERT_TRUE(b.BindUdp());
    a.SendTo(BoundPort(server), "from a");
    b.SendTo(BoundPort(server), Framed("from b"));
    ASSERT_TRUE(PollUntil([&] { return DataSeen().size() == 2; }));
    std::vector<int> ports;
    // For datagrams the event's port is the sender's, which is how the two peers are told apart;
    // in a connect event it is the server's own port. The framing header of the second datagram is
    // removed, while the first, which has none, arrives whole.
    for (const NetEvent& e : Events()) {
        EXPECT_EQ(e.id, server);
        EXPECT_EQ(e.ip, "127.0.0.1");
        ports.push_back(e.port);
    }
    EXPECT_EQ(ports, (std::vector<int>{a.Port(), b.Port()}));
    EXPECT_EQ(DataSeen(), (std::vector<std::string>{"from a", "from b"}));
}

TEST_F(ServerTest, GreetingsOtherThanTheServersFailTheConnect) {
    StartGame();
    Peer listener;
    ASSERT_TRUE(listener.ListenTcp(4));
    // The first text has 17 characters, and the explicit length of 18 takes in the closing zero as
    // well. The second is the refusal a full server sends.
    for (const std::string& greeting : {std::string("QN:Vorkel-Connexx", 18), std::string("QN:BYE")}) {
        const int32_t client = static_cast<int32_t>(CallReal("network_create_socket", {Num(0)}));
        // The peer answers from a thread: the connect holds this one.
        std::thread answer([&] {
            const int fd = accept(listener.fd, nullptr, nullptr);
            // MSG_NOSIGNAL makes a send to a closed connection return an error instead of killing
            // the process with SIGPIPE.
            send(fd, greeting.data(), greeting.size(), MSG_NOSIGNAL);
            close(fd);
        });
        EXPECT_EQ(CallReal("network_connect", {Num(client), Str("127.0.0.1"), Num(listener.Port())}), -1);
        // The thread uses the loop's greeting by reference, so it must end before this pass does.
        answer.join();
        // A failed connect closes the descriptor but leaves the slot and its socket in place, so
        // the slot still has to be destroyed.
        EXPECT_EQ(g_NetworkSlots[client].socket->m_fd, -1) << "no descriptor left";
        CallReal("network_destroy", {Num(client)});
    }
}

// The server's connect event sends at once: the client's connect still
// completes, and the packet arrives after it.
TEST_F(ServerTest, ServerThatSendsInItsConnectEventDoesNotHoldTheConnect) {
    StartGame();
    const int32_t server = Server(4);
    const int32_t buffer = BufferOf("welcome");
    object_test::UnitBody(1) = [buffer](CInstance*, CInstance*) {
        RecordEvent();
        // The event has to be recorded first, since this reads it back from the end of the list.
        // The send runs inside the event, while the client's own connect call is still waiting.
        if (Events().back().type == 1) CallReal("network_send_packet", {Num(Events().back().socket), Num(buffer), Num(7)});
    };
    const int32_t client = static_cast<int32_t>(CallReal("network_create_socket", {Num(0)}));
    EXPECT_EQ(CallReal("network_connect", {Num(client), Str("127.0.0.1"), Num(BoundPort(server))}), 0);
    ASSERT_TRUE(PollUntil([&] { return DataSeen().size() == 1; }));
    EXPECT_EQ(DataSeen()[0], "welcome");
    EXPECT_EQ(Events().back().id, client);
}

TEST_F(ServerTest, DestroyingFromInsideTheEventStopsItsEvents) {
    StartGame();
    const int32_t server = Server(4, true);
    // Data events destroy their own socket; a connect event its server.
    object_test::UnitBody(1) = [](CInstance*, CInstance*) {
        RecordEvent();
        const NetEvent& e = Events().back();
        // For other event types the id passed is -1, which names no slot, so only data events
        // destroy anything.
        CallReal("network_destroy", {Num(e.type == 3 ? e.id : -1)});
    };
    Peer peer;
    ASSERT_TRUE(peer.ConnectTcp(BoundPort(server)));
    ASSERT_TRUE(PollUntil([&] { return EventsOf(1) == 1; }));
    // All three frames go out in one send and can arrive in one read. Those still waiting behind
    // the first must be dropped once its event has destroyed the socket.
    peer.Send(Framed("one") + Framed("two") + Framed("three"));
    ASSERT_TRUE(PollUntil([&] { return !DataSeen().empty(); }));
    PollFor(80);
    EXPECT_EQ(DataSeen(), (std::vector<std::string>{"one"})) << "nothing after its socket was destroyed";
    // A socket destroyed by the game itself raises no disconnect event.
    EXPECT_EQ(EventsOf(2), 0u);

    // The server destroyed by its own connect event.
    Events().clear();
    object_test::UnitBody(1) = [](CInstance*, CInstance*) {
        RecordEvent();
        // The id of a connect event is the server's, so this removes the server while it is still
        // accepting.
        CallReal("network_destroy", {Num(Events().back().id)});
    };
    const int32_t second = Server(4, true);
    Peer a, b;
    ASSERT_TRUE(a.ConnectTcp(BoundPort(second)));
    // Both peers are in the queue before the wait begins to poll, and the limit of 4 has room for
    // both. So one event in total means that accepting stopped with the server's destruction.
    ASSERT_TRUE(b.ConnectTcp(BoundPort(second)));
    ASSERT_TRUE(PollUntil([&] { return EventsOf(1) > 0; }));
    PollFor(80);
    EXPECT_EQ(EventsOf(1), 1u);
    EXPECT_FALSE(g_NetworkSlots[second].used && g_NetworkSlots[second].server != nullptr);
}

TEST_F(ServerTest, ClientsOutliveTheirServer) {
    StartGame();
    const int32_t server = Server(4);
    Peer peer;
    ASSERT_TRUE(Handshake(peer, BoundPort(server)));
    ASSERT_TRUE(PollUntil([&] { return EventsOf(1) == 1; }));
    const int32_t client = Events().back().socket;
    CallReal("network_destroy", {Num(server)});
    EXPECT_TRUE(g_NetworkSlots[client].used);
    // The slot stays in use but is no longer marked as accepted, because there is no server left
    // to hold a place for it. Data then arrives under the client's own slot as before.
    EXPECT_FALSE(g_NetworkSlots[client].accepted);
    peer.Send(Framed("after the server"));
    ASSERT_TRUE(PollUntil([&] { return DataSeen().size() == 1; }));
    EXPECT_EQ(Events().back().id, client);
}

// Descriptors above 1023 are watched like any other.
TEST_F(ServerTest, DescriptorsBeyond1024Work) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_max < 1200) GTEST_SKIP() << "the process may not hold 1200 descriptors";
    const rlimit saved = limit;
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 2048);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    std::vector<int> filler;
    while (true) {
        // The system hands out the lowest free number, so holding these open up to 1100 forces
        // each later descriptor above 1023. That is the highest number select can watch with the
        // usual set size.
        const int fd = open("/dev/null", O_RDONLY);
        if (fd < 0) break;
        filler.push_back(fd);
        if (fd >= 1100) break;
    }
    // Started only after the filling, so that the descriptors the game opens are high ones too.
    StartGame();
    const int32_t server = Server(4);
    EXPECT_GE(g_NetworkSlots[server].server->m_pListen->m_fd, 1024);
    const int32_t client = static_cast<int32_t>(CallReal("network_create_socket", {Num(0)}));
    EXPECT_EQ(CallReal("network_connect", {Num(client), Str("127.0.0.1"), Num(BoundPort(server))}), 0);
    const int32_t buffer = BufferOf("high");
    CallReal("network_send_packet", {Num(client), Num(buffer), Num(4)});
    EXPECT_TRUE(PollUntil([&] { return DataSeen().size() == 1; }));
    // The sockets are closed before the limit goes back down, since their numbers may lie above
    // the old one.
    Network_Shutdown();
    for (int fd : filler) close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
}

}  // namespace
