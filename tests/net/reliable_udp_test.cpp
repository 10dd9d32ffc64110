// Reliable datagrams between two game sockets and against a plain peer that
// speaks the packet format by hand: exact bytes delivered once, CRC and type
// checks, acknowledgements that end resends, batching and bounded state.
#include "net_test_support.h"

using namespace net_test;

namespace {

// The header is 12 bytes: the CRC in bytes 0 to 3, the type in byte 4, zeros in 5 to 7 and the
// number in 8 to 11, so the body starts at byte 12. Both words are copied in the machine's own
// byte order.
std::string Packet(uint8_t type, uint32_t number, const std::string& body) {
    std::string p(12, '\0');
    p[4] = static_cast<char>(type);
    std::memcpy(&p[8], &number, 4);
    p += body;
    // The CRC covers all bytes from 4 to the end, so it has to be computed after the type, number
    // and body are in place. Changing a byte afterwards makes the packet fail its check.
    const uint32_t crc = Reliable_Crc(reinterpret_cast<const uint8_t*>(p.data()) + 4, static_cast<int32_t>(p.size()) - 4);
    std::memcpy(&p[0], &crc, 4);
    return p;
}

// Type 0 packets carry their CRC over bytes 4 on as well.
std::string Sealed(std::string datagram) {
    // Callers use this after cutting or extending a packet, when the CRC that Packet stored no
    // longer fits. The argument is a copy, and it must hold at least the four CRC bytes.
    const uint32_t crc =
        Reliable_Crc(reinterpret_cast<const uint8_t*>(datagram.data()) + 4, static_cast<int32_t>(datagram.size()) - 4);
    std::memcpy(&datagram[0], &crc, 4);
    return datagram;
}

// Copies rather than casts, so the offset need not be aligned. There is no bounds check: callers
// test the size first.
uint32_t WordAt(const std::string& s, size_t at) {
    uint32_t w = 0;
    std::memcpy(&w, s.data() + at, 4);
    return w;
}

class ReliableTest : public NetTest {
protected:
    int32_t ReliableSocket() {
        const int32_t slot = static_cast<int32_t>(CallReal("network_create_socket_ext", {Num(1), Num(0)}));
        CallReal("network_set_config", {Num(2), Num(slot)});
        return slot;
    }
    double Send(int32_t from, int port, const std::string& bytes) {
        const int32_t buffer = BufferOf(bytes);
        return CallReal("network_send_udp",
                        {Num(from), Str("127.0.0.1"), Num(port), Num(buffer), Num(static_cast<double>(bytes.size()))});
    }
};

TEST_F(ReliableTest, DataArrivesOnceAndItsAcknowledgementEndsTheResends) {
    StartGame();
    const int32_t a = ReliableSocket(), b = ReliableSocket();
    // Resent many times before b's first acknowledgement goes out.
    Reliable_SetConfig("resend_time", "0.01");
    // Read before the send, because this is the number the next packet will take; Reliable_Keeps
    // then looks up that packet's record.
    const uint32_t number = Reliable_NextSequence();
    EXPECT_EQ(Send(a, BoundPort(b), "0123456789"), 10) << "the payload bytes sent";
    EXPECT_EQ(Reliable_ResendCount(), 1);
    EXPECT_TRUE(Reliable_Keeps(number));
    ASSERT_TRUE(PollUntil([&] { return DataSeen().size() == 1; }));
    EXPECT_EQ(DataSeen()[0], "0123456789");
    EXPECT_EQ(Events().back().id, b);
    // The acknowledgement interval is still at its default of 1 here, so a goes on resending
    // during this wait and b has to drop each repeat by its number.
    PollFor(100);
    // b acknowledges within the interval; a's record goes, and the
    // acknowledgement is itself acknowledged.
    Reliable_SetConfig("ack_send_time", "0.02");
    ASSERT_TRUE(PollUntil([&] { return !Reliable_Keeps(number); }));
    PollFor(100);
    EXPECT_EQ(DataSeen().size(), 1u) << "one delivery";
    // An acknowledgement is numbered and kept like data, so the count need not come down to zero.
    // What may remain is one from each side.
    EXPECT_LE(Reliable_ResendCount(), 2) << "only acknowledgements still in flight";
}

TEST_F(ReliableTest, ReceivingChecksEveryPacket) {
    StartGame();
    const int32_t b = ReliableSocket();
    Peer peer;
    ASSERT_TRUE(peer.BindUdp());
    std::string flipped = Packet(1, 7, "payload");
    // Byte 14 is the third byte of the body, the "y" of "payload". The CRC is left as it was, so
    // the two no longer agree.
    flipped[14] ^= 0x01;
    struct Case {
        const char* name;
        std::string datagram;
        std::vector<std::string> delivered;
        const char* logged;
    } cases[] = {
        {"a flipped byte fails the CRC", flipped, {}, "does not match, discarding!"},
        {"new data", Packet(1, 8, "fresh"), {"fresh"}, nullptr},
        {"the same number again", Packet(1, 8, "fresh"), {}, "Already received packet 8 from 127.0.0.1:"},
        {"unnumbered, every time", Packet(0, 0, "") .substr(0, 8) + "once", {"once"}, nullptr},
        {"unnumbered again", Packet(0, 0, "").substr(0, 8) + "once", {"once"}, nullptr},
        {"an unknown type", Packet(9, 1, "x"), {}, "(unknown type).  discarding!"},
        {"shorter than a header", std::string("\x01\x02\x03\x04\x01", 5), {}, nullptr},
        {"numbered but shorter than its header", Sealed(Packet(1, 11, "").substr(0, 10)), {}, nullptr},
        {"an acknowledgement shorter than its header", Sealed(Packet(2, 12, "").substr(0, 11)), {}, nullptr},
        {"a payload with a framing header loses it too", Packet(1, 9, Framed("inner")), {"inner"}, nullptr},
    };
    // The socket and the numbers it has seen carry over from case to case, so the order matters:
    // the second packet 8 is a repeat only because the row before it was delivered.
    for (Case& c : cases) {
        // Unnumbered packets are built by cutting the header to 8 bytes and adding text, so their
        // CRC is stale until here. Numbered cases are left alone, which keeps the flipped packet
        // wrong.
        if (c.datagram.size() >= 8 && c.datagram[4] == 0) c.datagram = Sealed(c.datagram);
        Events().clear();
        log.text.clear();
        peer.SendTo(BoundPort(b), c.datagram);
        // An unnumbered packet behind it shows when the case has been read.
        peer.SendTo(BoundPort(b), Sealed(Packet(0, 0, "").substr(0, 8) + "marker"));
        ASSERT_TRUE(PollUntil([&] {
            const std::vector<std::string> seen = DataSeen();
            return !seen.empty() && seen.back() == "marker";
        })) << c.name;
        std::vector<std::string> seen = DataSeen();
        // The last entry is the marker, so what is left is exactly what the case itself delivered,
        // or nothing.
        seen.pop_back();
        EXPECT_EQ(seen, c.delivered) << c.name;
        if (c.logged != nullptr) { EXPECT_TRUE(log.has(c.logged)) << c.name << "\n" << log.text; }
    }
}

TEST_F(ReliableTest, UnacknowledgedPacketsGoAgainUntilAcknowledged) {
    StartGame();
    const int32_t a = ReliableSocket();
    Peer peer;
    ASSERT_TRUE(peer.BindUdp());
    Reliable_SetConfig("resend_time", "0.05");
    ASSERT_EQ(Send(a, peer.Port(), "again"), 5);
    const std::string first = peer.ReceiveDatagram();
    // 12 bytes of header and 5 of payload, although the send reported only the 5.
    ASSERT_EQ(first.size(), 17u);
    const uint32_t number = WordAt(first, 8);
    // Nothing acknowledges it: it comes again, byte for byte.
    std::string resent;
    // Each turn waits only briefly for a datagram, so that the polling that sends the repeats
    // keeps running.
    PollUntil([&] {
        resent = peer.ReceiveDatagram(1);
        return !resent.empty();
    });
    EXPECT_EQ(resent, first);
    // The acknowledgement (with its own number) ends it; a's acknowledgement
    // of it shows that it has been taken. Resends sent before that arrive
    // before it.
    Reliable_SetConfig("ack_send_time", "0.02");
    peer.SendTo(BoundPort(a), Packet(2, 500, Words({number})));
    bool taken = false;
    ASSERT_TRUE(PollUntil([&] {
        // Resent data may be queued ahead of the acknowledgement, so this reads on past it. The
        // size test comes before WordAt, which needs bytes 12 to 15.
        for (std::string d = peer.ReceiveDatagram(1); !d.empty() && !taken; d = peer.ReceiveDatagram(1)) {
            taken = static_cast<uint8_t>(d[4]) == kReliableAck && d.size() >= 16 && WordAt(d, 12) == 500;
        }
        return taken;
    }));
    PollFor(150);
    std::string after = peer.ReceiveDatagram(20);
    // What still comes is a's acknowledgement of the acknowledgement, never the data.
    while (!after.empty()) {
        EXPECT_EQ(static_cast<uint8_t>(after[4]), kReliableAck);
        after = peer.ReceiveDatagram(20);
    }
}

TEST_F(ReliableTest, AFullRingIsAcknowledgedAtOnceInArrivalOrder) {
    StartGame();
    const int32_t b = ReliableSocket();
    Peer peer;
    ASSERT_TRUE(peer.BindUdp());
    std::vector<uint32_t> numbers;
    for (uint32_t i = 0; i < 254; ++i) {
        // 7919 and 5000 have no common factor, so all 254 numbers differ, and they are out of
        // order: 1000, 3919, 1838 and so on. A list sorted by number would therefore fail the last
        // check.
        const uint32_t number = 1000 + (i * 7919u) % 5000u;
        numbers.push_back(number);
        peer.SendTo(BoundPort(b), Packet(1, number, "d"));
        // Reading after every 32 packets keeps the burst from overrunning the socket's receive
        // buffer. The last 30 are read by the wait below.
        if (i % 32 == 31) PollFor(5);
    }
    PollUntil([&] { return DataSeen().size() == 254; });
    const std::string ack = peer.ReceiveDatagram(500);
    // One datagram lists all 254 numbers at 4 bytes each, 1028 bytes with the header.
    ASSERT_EQ(ack.size(), 12u + 254u * 4u);
    EXPECT_EQ(static_cast<uint8_t>(ack[4]), kReliableAck);
    std::vector<uint32_t> listed;
    for (size_t i = 0; i < 254; ++i) listed.push_back(WordAt(ack, 12 + 4 * i));
    EXPECT_EQ(listed, numbers);
}

// A send that fails reports the send's own code, not one lowered by the header.
TEST_F(ReliableTest, FailedSendReturnsTheSendsCode) {
    StartGame();
    const int32_t a = ReliableSocket();
    // The broadcast address without the broadcast option: the send is refused.
    const int32_t buffer = BufferOf("abc");
    // Lowering the code by the 12 header bytes would give -14 here.
    EXPECT_EQ(CallReal("network_send_udp", {Num(a), Str("255.255.255.255"), Num(9), Num(buffer), Num(3)}), -2);
    EXPECT_EQ(Reliable_ResendCount(), 1) << "kept for a later try";
}

TEST_F(ReliableTest, PeersAndKeptPacketsAreBounded) {
    StartGame();
    const int32_t b = ReliableSocket();
    // The address stays the same and the port changes, so each call names a new peer. The last
    // five go beyond the limit and must not raise the count.
    for (int32_t p = 0; p < kReliableMaxPeers + 5; ++p) Reliable_RecordReceived(b, "10.0.0.1", p + 1, 1);
    EXPECT_EQ(Reliable_PeerCount(), kReliableMaxPeers);
    Peer sink;
    ASSERT_TRUE(sink.BindUdp());
    for (int32_t i = 0; i < kReliableMaxResends + 10; ++i) Send(b, sink.Port(), "z");
    EXPECT_EQ(Reliable_ResendCount(), kReliableMaxResends);
    // Numbers start at 1 and a send takes one even when the store is full, so the limit plus 10
    // sends leave the limit plus 11 as the next. The loop does not poll, so no acknowledgement
    // takes a number in between.
    EXPECT_EQ(Reliable_NextSequence(), static_cast<uint32_t>(kReliableMaxResends + 11));
}

TEST_F(ReliableTest, ConfigTakesOnlyValuesWithinTheirLimits) {
    struct Case {
        const char* key;
        const char* value;
        float resend, ack;
    } cases[] = {
        {"resend_time", "12", 12, 1}, {"RESEND_TIME", "31", 12, 1}, {"ack_send_time", "10", 12, 10},
        {"Ack_Send_Time", "10.5", 12, 10}, {"other", "1", 12, 10},
    };
    // The rows build on each other: a refused value must leave what an earlier row set. After 12
    // is taken, 31 is refused and the resend time stays 12; likewise 10 is taken and 10.5 is not.
    for (const Case& c : cases) {
        Reliable_SetConfig(c.key, c.value);
        EXPECT_EQ(Reliable_ResendTime(), c.resend) << c.key << c.value;
        EXPECT_EQ(Reliable_AckInterval(), c.ack) << c.key << c.value;
    }
}

}  // namespace
