/*
 * Frames UDP datagrams with a checksum and, for data and acknowledgement packets, a sequence
 * number, and keeps each numbered packet until an acknowledgement names it. A send builds the
 * packet, hands it to the network table and files the copy; a receive checks the CRC, records the
 * number in the sender's ring, then drops the acknowledged copies or returns the payload. Resends
 * happen only in Reliable_Update, which must therefore run regularly.
 */
#include "net/sockets/reliable_udp.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "foundation/crc32.h"
#include "foundation/timing.h"
#include "net/sockets/network_table.h"
#include "value/buffer/buffer.h"
#include "value/buffer/buffer_table.h"

namespace {

// The ring keeps acknowledged numbers as well as pending ones. Entries from readIndex up to
// writeIndex await acknowledgement; equal indices mean none do.
struct ReliablePeer {
    std::string host;
    int32_t port;
    int32_t socket;
    uint32_t ring[kReliableRingSize];
    uint8_t readIndex;
    uint8_t writeIndex;
    int64_t lastAckTime;
};

struct ReliableResend {
    uint32_t number;
    std::vector<uint8_t> packet;
    std::string host;
    int32_t port;
    int32_t socket;
    int64_t sendTime;
};

std::vector<std::unique_ptr<ReliablePeer>> s_peers;
std::list<ReliableResend> s_resends;
uint32_t s_sequence = 1;
float s_resendTime = 3.0f;
float s_ackInterval = 1.0f;

uint32_t TakeSequence() { return s_sequence++; }

void PutWord(uint8_t* p, uint32_t w) { std::memcpy(p, &w, 4); }
uint32_t GetWord(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// After a wrap, readIndex 250 and writeIndex 3 differ by -247; adding 255 gives 8 pending, entries
// 250 to 254 and 0 to 2.
int32_t PendingCount(const ReliablePeer& peer) {
    int32_t n = int32_t(peer.writeIndex) - int32_t(peer.readIndex);
    if (n < 0) n += kReliableRingSize;
    return n;
}

// Times are in microseconds. Subtracting before the conversion keeps precision a float would lose
// on a large clock value.
float SecondsSince(int64_t then, int64_t now) { return static_cast<float>(now - then) * 0.000001f; }

// A whole packet: header {CRC, type, number} and the body, CRC filled in.
std::vector<uint8_t> MakePacket(uint8_t type, uint32_t number, const uint8_t* body, int32_t size) {
    std::vector<uint8_t> packet(static_cast<size_t>(kReliableHeaderSize + size), 0);
    packet[4] = type;
    PutWord(packet.data() + 8, number);
    if (size > 0) std::memcpy(packet.data() + kReliableHeaderSize, body, static_cast<size_t>(size));
    // The CRC comes last because it covers everything behind its own field: a 10-byte body makes a
    // 22-byte packet with 18 bytes checked.
    PutWord(packet.data(), Reliable_Crc(packet.data() + 4, static_cast<int32_t>(packet.size()) - 4));
    return packet;
}

int SendRaw(int32_t socket, const std::string& host, int32_t port, const std::vector<uint8_t>& packet) {
    return Network_SendUdpRaw(socket, host.c_str(), port, packet.data(), static_cast<int32_t>(packet.size()));
}

// Records join at the back with the current time, so the front has waited longest, or nearly so,
// and Reliable_Update need look only there.
void AddResend(uint32_t number, std::vector<uint8_t> packet, const char* host, int32_t port, int32_t socket) {
    // Kept packets are bounded: the oldest makes room.
    if (static_cast<int32_t>(s_resends.size()) >= kReliableMaxResends) s_resends.pop_front();
    s_resends.push_back(ReliableResend{number, std::move(packet), host, port, socket, Timing_Time()});
}

ReliablePeer* FindPeer(int32_t socket, const char* host, int32_t port) {
    for (auto& p : s_peers) {
        if (p->port == port && p->socket == socket && p->host == host) return p.get();
    }
    return nullptr;
}

// Copies the pending numbers, which may run past the ring's end, into one acknowledgement. Moving
// readIndex up empties only the pending range; the numbers stay in the ring so that repeats are
// still recognised.
void Flush(ReliablePeer* peer) {
    const int32_t pending = PendingCount(*peer);
    std::vector<uint32_t> list(static_cast<size_t>(pending));
    int32_t at = peer->readIndex;
    for (int32_t i = 0; i < pending; ++i) {
        list[static_cast<size_t>(i)] = peer->ring[at];
        at = (at + 1) % kReliableRingSize;
    }
    Reliable_SendAck(peer->socket, peer->host.c_str(), peer->port, list.data(), pending);
    peer->readIndex = peer->writeIndex;
    peer->lastAckTime = Timing_Time();
}

}  // namespace

uint32_t Reliable_Crc(const uint8_t* bytes, int32_t length) { return CRC32_Block(bytes, length); }

// A missing buffer returns before a number is used up. The result leaves out the header: 100
// payload bytes make a 112-byte datagram and return 100, while an empty payload is sent and kept
// but returns -4.
int Reliable_Send(int32_t socket, const char* host, int32_t port, int32_t buffer, int32_t size) {
    IBuffer* b = Buffer_Get(buffer);
    if (b == nullptr) return -1;
    if (size > b->m_Size) size = b->m_Size;
    if (size < 0) size = 0;
    const uint32_t number = TakeSequence();
    std::vector<uint8_t> packet = MakePacket(kReliableData, number, b->m_pData, size);
    const int d = Network_SendUdpRaw(socket, host, port, packet.data(), static_cast<int32_t>(packet.size()));
    // Kept also when the send failed: it goes again after the resend time.
    AddResend(number, std::move(packet), host != nullptr ? host : "", port, socket);
    if (d < 0) return d;
    return d > kReliableHeaderSize ? d - kReliableHeaderSize : -4;
}

// The result counts the 8-byte header, unlike Reliable_Send's.
int Reliable_SendUnreliable(int32_t socket, const char* host, int32_t port, const uint8_t* payload, int32_t size) {
    if (size < 0) size = 0;
    std::vector<uint8_t> packet(static_cast<size_t>(kReliableUnnumberedHeaderSize + size), 0);
    packet[4] = kReliableUnnumbered;
    if (size > 0) std::memcpy(packet.data() + kReliableUnnumberedHeaderSize, payload, static_cast<size_t>(size));
    PutWord(packet.data(), Reliable_Crc(packet.data() + 4, static_cast<int32_t>(packet.size()) - 4));
    return Network_SendUdpRaw(socket, host, port, packet.data(), static_cast<int32_t>(packet.size()));
}

// Acknowledgements draw on the same counter as data. A full batch of 254 numbers makes 12 + 1016 =
// 1028 bytes.
void Reliable_SendAck(int32_t socket, const char* host, int32_t port, const uint32_t* numbers, int32_t count) {
    if (count < 0) count = 0;
    std::vector<uint8_t> body(static_cast<size_t>(count) * 4);
    for (int32_t i = 0; i < count; ++i) PutWord(body.data() + 4 * i, numbers[i]);
    const uint32_t number = TakeSequence();
    std::vector<uint8_t> packet = MakePacket(kReliableAck, number, body.data(), count * 4);
    Network_SendUdpRaw(socket, host, port, packet.data(), static_cast<int32_t>(packet.size()));
    AddResend(number, std::move(packet), host != nullptr ? host : "", port, socket);
}

// A number among the peer's last 255 gives false and is not queued again: it is still pending, or
// the acknowledgement that named it was itself kept for resending. host must not be null, as it
// goes into a std::string.
bool Reliable_RecordReceived(int32_t socket, const char* host, int32_t port, uint32_t number) {
    ReliablePeer* peer = FindPeer(socket, host, port);
    if (peer != nullptr) {
        for (uint32_t seen : peer->ring) {
            if (seen == number) {
                DebugConsole->Output("Already received packet %d from %s:%d\n", static_cast<int>(number), host, port);
                return false;
            }
        }
    } else {
        // Peers are bounded: the oldest makes room.
        if (static_cast<int32_t>(s_peers.size()) >= kReliableMaxPeers) s_peers.erase(s_peers.begin());
        auto fresh = std::make_unique<ReliablePeer>();
        fresh->host = host;
        fresh->port = port;
        fresh->socket = socket;
        std::memset(fresh->ring, 0, sizeof(fresh->ring));
        fresh->readIndex = 0;
        fresh->writeIndex = 0;
        fresh->lastAckTime = Timing_Time();
        peer = fresh.get();
        s_peers.push_back(std::move(fresh));
    }
    peer->ring[peer->writeIndex] = number;
    peer->writeIndex = static_cast<uint8_t>((peer->writeIndex + 1) % kReliableRingSize);
    // At 254 pending the ring must be flushed: one more would bring writeIndex round to readIndex,
    // and 255 pending numbers would read as none.
    if (PendingCount(*peer) >= kReliableRingSize - 1) Flush(peer);
    return true;
}

// Null means nothing to deliver; an empty payload gives a non-null pointer with length 0. The
// pointer leads into the caller's bytes and lasts only as long as they do.
const uint8_t* Reliable_Receive(int32_t socket, const uint8_t* bytes, int32_t length, const char* host, int32_t port,
                                int32_t* payloadLength) {
    *payloadLength = 0;
    // Shorter than the smallest header: nothing to check or deliver.
    if (bytes == nullptr || length < kReliableUnnumberedHeaderSize) return nullptr;
    if (Reliable_Crc(bytes + 4, length - 4) != GetWord(bytes)) {
        DebugConsole->Output("RELY: crc on incoming packet from %s:%d does not match, discarding!\n", host, port);
        return nullptr;
    }
    switch (bytes[4]) {
    case kReliableAck: {
        if (length < kReliableHeaderSize) return nullptr;
        if (!Reliable_RecordReceived(socket, host, port, GetWord(bytes + 8))) return nullptr;
        // The count follows from the length, so 20 bytes carry two numbers; a remainder under 4
        // bytes is ignored.
        const int32_t count = (length - kReliableHeaderSize) / 4;
        for (int32_t i = 0; i < count; ++i) {
            const uint32_t number = GetWord(bytes + kReliableHeaderSize + 4 * i);
            for (auto it = s_resends.begin(); it != s_resends.end(); ++it) {
                if (it->number == number) {
                    s_resends.erase(it);
                    break;
                }
            }
        }
        return nullptr;
    }
    case kReliableData:
        if (length < kReliableHeaderSize) return nullptr;
        if (!Reliable_RecordReceived(socket, host, port, GetWord(bytes + 8))) return nullptr;
        *payloadLength = length - kReliableHeaderSize;
        return bytes + kReliableHeaderSize;
    case kReliableUnnumbered:
        *payloadLength = length - kReliableUnnumberedHeaderSize;
        return bytes + kReliableUnnumberedHeaderSize;
    default:
        DebugConsole->Output("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", host, port);
        return nullptr;
    }
}

void Reliable_Update() {
    if (s_peers.empty() && s_resends.empty()) return;
    const int64_t now = Timing_Time();
    for (size_t i = 0; i < s_peers.size(); ++i) {
        ReliablePeer* peer = s_peers[i].get();
        // Once a peer exists, only a flush moves lastAckTime, so a number arriving after a long
        // quiet spell is acknowledged at the next update.
        if (SecondsSince(peer->lastAckTime, now) > s_ackInterval && PendingCount(*peer) > 0) Flush(peer);
    }
    // One call resends at most one packet successfully, which then goes to the back with a new
    // time. A record whose send fails is dropped and the next due one is tried.
    while (!s_resends.empty()) {
        ReliableResend& head = s_resends.front();
        if (!(SecondsSince(head.sendTime, now) > s_resendTime)) break;
        // Moved out first because head refers to the node that pop_front destroys.
        ReliableResend record = std::move(head);
        s_resends.pop_front();
        if (SendRaw(record.socket, record.host, record.port, record.packet) < 0) continue;
        record.sendTime = now;
        s_resends.push_back(std::move(record));
        break;
    }
}

// A value above the limit leaves the setting as it was. Text that atof cannot read counts as 0,
// which is accepted.
void Reliable_SetConfig(const char* key, const char* value) {
    if (key == nullptr || value == nullptr) return;
    const float v = static_cast<float>(std::atof(value));
    if (strcasecmp(key, "resend_time") == 0) {
        if (v <= 30.0f) s_resendTime = v;
    } else if (strcasecmp(key, "ack_send_time") == 0) {
        if (v <= 10.0f) s_ackInterval = v;
    }
}

void Reliable_Reset() {
    s_peers.clear();
    s_resends.clear();
    s_sequence = 1;
    s_resendTime = 3.0f;
    s_ackInterval = 1.0f;
}

int32_t Reliable_PeerCount() { return static_cast<int32_t>(s_peers.size()); }
int32_t Reliable_ResendCount() { return static_cast<int32_t>(s_resends.size()); }
bool Reliable_Keeps(uint32_t number) {
    for (const ReliableResend& r : s_resends) {
        if (r.number == number) return true;
    }
    return false;
}
uint32_t Reliable_NextSequence() { return s_sequence; }
float Reliable_ResendTime() { return s_resendTime; }
float Reliable_AckInterval() { return s_ackInterval; }
