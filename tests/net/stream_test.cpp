// Packets from a TCP stream: framed packets arrive whole, one event each,
// however the bytes are cut; unframed data arrives as it came; lying or
// partial headers never allocate ahead of the bytes nor deliver garbage.
#include "net_test_support.h"

using namespace net_test;

namespace {

class StreamTest : public NetTest {
protected:
    // A raw server and a plain client connected to it; the client's slot.
    int32_t ConnectPeerToServer(Peer& peer) {
        const int32_t server = static_cast<int32_t>(CallReal("network_create_server_raw", {Num(0), Num(0), Num(4)}));
        EXPECT_GE(server, 0);
        EXPECT_TRUE(peer.ConnectTcp(BoundPort(server)));
        EXPECT_TRUE(PollUntil([&] { return EventsOf(1) == 1; }));
        return Events().empty() ? -1 : Events().back().socket;
    }
    // A game client socket connected (raw) to a plain listening peer; the
    // peer's side of the connection goes to `accepted`.
    int32_t ConnectClientToPeer(Peer& accepted) {
        Peer listener;
        listener.fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(listener.fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
        listen(listener.fd, 1);
        const int32_t client = static_cast<int32_t>(CallReal("network_create_socket", {Num(0)}));
        EXPECT_EQ(CallReal("network_connect_raw", {Num(client), Str("127.0.0.1"), Num(listener.Port())}), 0);
        accepted.fd = accept(listener.fd, nullptr, nullptr);
        return client;
    }
};

struct StreamCase {
    const char* name;
    std::vector<std::string> pieces;  // sent with a poll after each
    std::vector<std::string> expected;
};

std::vector<StreamCase> Cases() {
    const std::string big(70000, 'u');
    const std::string payload = "0123456789abcdefghij";
    const std::string framed = Framed(payload);
    // many small packets in one send, more than a buffer holds, so that
    // reads end inside packets
    std::string many;
    std::vector<std::string> manyPayloads;
    for (int k = 0; k < 5000; ++k) {
        manyPayloads.push_back("p" + std::to_string(k));
        many += Framed(manyPayloads.back());
    }
    return {
        {"header in one piece, payload over three polls",
         {framed.substr(0, 12), framed.substr(12, 5), framed.substr(17, 7), framed.substr(24)},
         {payload}},
        {"two framed packets in one read", {Framed("first") + Framed("second")}, {"first", "second"}},
        {"fewer than 12 bytes that begin no header go as they are", {"hello"}, {"hello"}},
        {"a header's first bytes wait for the rest",
         {framed.substr(0, 6), framed.substr(6, 4), framed.substr(10)},
         {payload}},
        {"unframed data beyond the first buffer arrives as one piece", {big}, {big}},
        {"a request shorter than its own header is dropped",
         {Words({kDebugMagic, kDebugHeaderWord, 8}) + Framed("after")},
         {"after"}},
        {"an empty framed packet raises nothing", {Framed("") + Framed("x")}, {"x"}},
        {"packets of one read, the last cut short and finished by the next",
         {Framed("a") + Framed("b") + framed.substr(0, 15), framed.substr(15)},
         {"a", "b", payload}},
        {"thousands of small packets in one send", {many}, manyPayloads},
    };
}

TEST_F(StreamTest, PacketsArriveWholeWhateverTheCuts) {
    StartGame();
    for (bool viaServer : {true, false}) {
        for (const StreamCase& c : Cases()) {
            Events().clear();
            Peer peer;
            const int32_t slot = viaServer ? ConnectPeerToServer(peer) : ConnectClientToPeer(peer);
            ASSERT_GE(slot, 0) << c.name;
            Events().clear();
            for (const std::string& piece : c.pieces) {
                peer.Send(piece);
                PollFor(30);
            }
            PollUntil([&] { return DataSeen().size() >= c.expected.size(); });
            PollFor(30);
            EXPECT_EQ(DataSeen(), c.expected) << c.name << (viaServer ? " (server)" : " (client)");
            for (const NetEvent& e : Events()) {
                if (e.type != 3) continue;
                EXPECT_EQ(e.id, slot) << c.name;
                EXPECT_EQ(e.size, static_cast<int>(e.data.size())) << c.name;
            }
            CallReal("network_destroy", {Num(slot)});
        }
    }
}

// A header that promises more than ever comes: nothing is delivered and the
// receive buffer has grown only with what arrived.
TEST_F(StreamTest, LengthsFromThePeerNeverAllocateAhead) {
    StartGame();
    Peer peer;
    const int32_t slot = ConnectPeerToServer(peer);
    Events().clear();
    peer.Send(Words({kPacketMagic, kPacketHeaderSize, 0x7FFFFF00u}) + std::string(100, 'p'));
    zrSocket* s = Network_SlotSocket(slot);
    ASSERT_NE(s, nullptr);
    // Once every byte has been read, the packet still waits for the rest.
    EXPECT_TRUE(PollUntil([&] { return s->m_fill == 112; }));
    PollFor(30);
    EXPECT_TRUE(DataSeen().empty());
    EXPECT_LE(s->m_receiveCapacity, 65536);
    // A length beyond what any buffer holds is not awaited: what came is
    // delivered, its payload cut to the bytes present.
    Peer other;
    const int32_t second = ConnectPeerToServer(other);
    Events().clear();
    other.Send(Words({kPacketMagic, kPacketHeaderSize, 0xFFFFFFF8u}) + "rest");
    PollUntil([&] { return !DataSeen().empty(); });
    ASSERT_EQ(DataSeen().size(), 1u);
    EXPECT_EQ(DataSeen()[0], "rest");
    CallReal("network_destroy", {Num(slot)});
    CallReal("network_destroy", {Num(second)});
}

// A long stream of small packets whose sends end inside packets: every
// packet arrives, in order, and the buffer keeps its size (the delivered
// bytes make room for the next read).
TEST_F(StreamTest, ALongStreamOfSmallPacketsKeepsTheBufferItsSize) {
    StartGame();
    Peer peer;
    const int32_t slot = ConnectPeerToServer(peer);
    Events().clear();
    std::string stream;
    std::vector<std::string> want;
    for (int k = 0; k < 20000; ++k) {
        want.push_back("m" + std::to_string(k));
        stream += Framed(want.back());
    }
    for (size_t at = 0; at < stream.size(); at += 9999) {
        peer.Send(stream.substr(at, 9999));
        PollFor(5);
    }
    PollUntil([&] { return DataSeen().size() >= want.size(); });
    EXPECT_EQ(DataSeen(), want);
    zrSocket* s = Network_SlotSocket(slot);
    ASSERT_NE(s, nullptr);
    EXPECT_LE(s->m_receiveCapacity, 65536);
    CallReal("network_destroy", {Num(slot)});
}

TEST_F(StreamTest, DatagramsLoseTheirHeaderAndEmptyOnesBlockNothing) {
    StartGame();
    const int32_t udp = static_cast<int32_t>(CallReal("network_create_socket_ext", {Num(1), Num(0)}));
    ASSERT_GE(udp, 0);
    Peer peer;
    ASSERT_TRUE(peer.BindUdp());
    peer.SendTo(BoundPort(udp), "");
    peer.SendTo(BoundPort(udp), Framed("framed"));
    peer.SendTo(BoundPort(udp), "plain");
    ASSERT_TRUE(PollUntil([&] { return DataSeen().size() == 2; }));
    EXPECT_EQ(DataSeen(), (std::vector<std::string>{"framed", "plain"}));
    EXPECT_EQ(Events().back().ip, "127.0.0.1");
    EXPECT_EQ(Events().back().port, peer.Port()) << "the sender's port";
}

}  // namespace
